#pragma once
// Drawing contexts over QPainter with the phone platform's two conventions.
//
//  - QYLBitmapContext: a raw bitmap of whole pixels that starts y-UP: user space (0,0) is the
//    bottom-left corner of the bitmap and y grows upward; one unit is one pixel. Code written
//    for the platform's bitmap contexts flips it itself when it wants y-down, e.g.
//        ctx.translateCTM(0, height); ctx.scaleCTM(1, -1);
//  - QYLImageContext (an image of a size in points at a scale) and QYLPDFContext (PDF pages in
//    points) start y-DOWN: (0,0) is the top-left corner and y grows downward.
//
// Images follow the platform's rule in drawImage(): the image's first row goes to the
// rectangle's max-y edge in user space. In a y-up context that is the visual top, so the
// image comes out upright; in a y-down context it comes out upside down unless the caller
// flips first, exactly as the drawing library behaves (so flips written for it apply as
// written). drawImageInRect() is the image view/UI rule instead: first row at the
// rectangle's min-y edge, upright in a y-down context.
//
// The graphics state (transform, clip, fill and stroke colour, line width, alpha, blend mode)
// is saved and restored as a stack with saveGState()/restoreGState(). CTM() maps user space
// to device pixels. painter() is available for anything not wrapped here; it must be left
// balanced (every save() restored). A context is used by one thread at a time.
#include "platform/graphics/QYLColor.h"
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QTransform>
#include <memory>

class QBuffer;
class QPdfWriter;

class QYLDrawingContext {
public:
    enum class Origin { BottomLeft /* y up */, TopLeft /* y down */ };

    // Wraps a painter that someone else began (a widget's paint event, say), without taking
    // it over. `origin` says how its user space runs: TopLeft as Qt paints, or BottomLeft
    // after flipping it in place for a user space of height `size.height()`.
    QYLDrawingContext(QPainter *painter, const QSizeF &size, Origin origin = Origin::TopLeft);
    virtual ~QYLDrawingContext();
    QYLDrawingContext(const QYLDrawingContext &) = delete;
    QYLDrawingContext &operator=(const QYLDrawingContext &) = delete;

    bool isValid() const { return m_painter && m_painter->isActive(); }
    QPainter *painter() const { return m_painter; }
    Origin origin() const { return m_origin; }
    // The user-space size the context started with (pixels for bitmaps, points otherwise).
    QSizeF size() const { return m_size; }

    void saveGState();
    void restoreGState();
    void translateCTM(qreal tx, qreal ty);
    void scaleCTM(qreal sx, qreal sy);
    void rotateCTM(qreal radians);   // counter-clockwise in a y-up space
    void concatCTM(const QTransform &transform);
    QTransform CTM() const;
    QPointF convertPointToDeviceSpace(const QPointF &p) const { return CTM().map(p); }

    void setFillColor(const QYLColor &color);
    void setStrokeColor(const QYLColor &color);
    void setLineWidth(qreal width);
    void setLineCap(Qt::PenCapStyle cap);
    void setLineJoin(Qt::PenJoinStyle join);
    void setAlpha(qreal alpha);
    // On a PDF context only multiply reaches the page (see QYLPDFContext); other modes
    // draw as source-over there.
    void setBlendMode(QPainter::CompositionMode mode);
    void setShouldAntialias(bool on);
    // Dashes as PDF gives them: lengths in user-space units (Qt counts pen widths), an odd
    // count repeated, from `phase`. No lengths, or lengths that are not all finite and
    // non-negative with a positive sum, stroke solid. Kept in the graphics state, and across
    // later line-width changes.
    void setLineDash(qreal phase, const QList<qreal> &lengths);
    QList<qreal> lineDashLengths() const { return m_dash.lengths; }
    qreal lineDashPhase() const { return m_dash.phase; }
    qreal lineWidth() const;
    // The clip's bounding box in user space: the device's bounds when nothing is clipped;
    // the null rectangle for an invalid context.
    QRectF clipBoundingBox() const;

    void fillRect(const QRectF &rect);
    void strokeRect(const QRectF &rect);
    // Makes the rectangle fully transparent.
    void clearRect(const QRectF &rect);
    void fillEllipseInRect(const QRectF &rect);
    void strokeEllipseInRect(const QRectF &rect);
    void fillPath(const QPainterPath &path);
    void strokePath(const QPainterPath &path);
    // Intersects the clip with the rectangle / path.
    void clipToRect(const QRectF &rect);
    void clipToPath(const QPainterPath &path);

    // First row at the rect's max-y edge (the drawing library's rule, see above).
    void drawImage(const QRectF &rect, const QImage &image);
    // First row at the rect's min-y edge (upright in a y-down context).
    void drawImageInRect(const QRectF &rect, const QImage &image);

protected:
    QYLDrawingContext() = default;
    // Begins painting on `device` with `base` as the transform of user space; for
    // subclasses that own their device.
    bool beginOwned(QPaintDevice *device, const QSizeF &size, Origin origin, const QTransform &base);
    void endPainting();
    static QTransform flipTransform(qreal height) { return QTransform(1, 0, 0, -1, 0, height); }
    // Called after the blend mode may have changed (set, or a state restored).
    virtual void blendModeChanged() { }

private:
    std::unique_ptr<QPainter> m_ownedPainter;
    QPainter *m_painter = nullptr;
    QSizeF m_size;
    Origin m_origin = Origin::TopLeft;
    int m_externalSaves = 0;   // saves made on a borrowed painter, undone at destruction
    struct Dash {
        qreal phase = 0;
        QList<qreal> lengths;
    };
    void applyDash();
    Dash m_dash;
    QList<Dash> m_dashStack;
};

// A bitmap of `pixelSize` pixels, y-up, starting fully transparent (or opaque black for a
// format without alpha).
class QYLBitmapContext : public QYLDrawingContext {
public:
    explicit QYLBitmapContext(const QSize &pixelSize, QImage::Format format = QImage::Format_ARGB32_Premultiplied);
    ~QYLBitmapContext() override;
    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }
    // A copy of the pixels drawn so far (row 0 is the visual top).
    QImage image() const;

private:
    QImage m_image;
};

// An image of `size` points at `scale` pixels per point (0 or less: the device's screen
// scale), y-down with one unit a point. Starts transparent, or opaque black when `opaque`.
class QYLImageContext : public QYLDrawingContext {
public:
    QYLImageContext(const QSizeF &size, bool opaque = false, qreal scale = 1.0);
    ~QYLImageContext() override;
    qreal scale() const { return m_scale; }
    // A copy of the image so far, its device pixel ratio set to the scale.
    QImage image() const;

private:
    QImage m_image;
    qreal m_scale = 1.0;
};

// PDF pages drawn into memory or into a file, y-down, one unit a point (page sizes are
// whole points). Draw between beginPage() and endPage(); close() finishes the document.
//
// Blend modes: Qt's PDF engine writes no /BM. What is drawn while the blend mode is
// multiply goes into a form XObject of its own, painted under an ExtGState with /BM
// /Multiply at its place in the page (the page's drawing before and after it become form
// XObjects too, in order). close() writes this as an update appended to Qt's file.
class QYLPDFContext : public QYLDrawingContext {
public:
    // `defaultMediaBox`: the page box used by beginPage() without a box.
    static std::unique_ptr<QYLPDFContext> createInMemory(const QRectF &defaultMediaBox);
    static std::unique_ptr<QYLPDFContext> createWithFile(const QString &path, const QRectF &defaultMediaBox);
    ~QYLPDFContext() override;

    // Starts a page of `mediaBox` (its size; the origin is the page's top-left corner).
    // Each page starts with a fresh graphics state. Answers false once closed.
    bool beginPage(const QRectF &mediaBox = QRectF());
    void endPage();
    // Ends the last page and the document. Answers false when nothing could be written.
    bool close();
    int pageCount() const { return m_pages; }
    // The document bytes of an in-memory context, after close().
    QByteArray data() const;

protected:
    void blendModeChanged() override;

private:
    QYLPDFContext(const QString &path, const QRectF &defaultMediaBox);
    // Rewrites Qt's pages into the logical pages with their multiply groups.
    bool composeBlendGroups();
    struct Segment {
        int physicalPage;   // from 0, in Qt's order
        bool multiply;
    };
    QRectF m_defaultBox;
    QString m_path;
    QList<QList<Segment>> m_segments;   // per logical page
    int m_physicalPages = 0;
    bool m_anyMultiply = false;
    QByteArray m_bytes;
    std::unique_ptr<QBuffer> m_buffer;
    std::unique_ptr<QPdfWriter> m_writer;
    int m_pages = 0;
    bool m_inPage = false;
    bool m_closed = false;
};
