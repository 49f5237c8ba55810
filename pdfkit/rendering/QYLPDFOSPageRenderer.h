#pragma once
// QYLPDFOSPageRenderer: draws a page of the PDF reader into a drawing context. It fits the
// page into a rectangle, turns it by its rotation, fills the background, draws the page
// content and the kit annotations of the page, and tints or inverts the result when asked.
//
// The transforms suit a context whose y axis points down (an image or screen context): the
// page shows upright, turned clockwise by its rotation. Zoom is a percentage: 100 draws one
// PDF unit as one context unit. Rotations are 0, 90, 180, 270, -90 and -180.
//
// Render options (a QVariantMap; absent keys take the defaults):
//   "kQYLPDFOSPDFBox"                    int, a page box (PDFReaderBox), default 1 (crop box)
//   "kQYLPDFOSAllowAntiAliasing"         bool, default true
//   "kQYLPDFOSInterpolationQuality"      int, default 3 (high); values below 3 count as 3
//   "kQYLPDFOSIgnorePageClip"            bool, default false
//   "kQYLPDFOSBackgroundFillColor"       QYLColor, default white; the clear colour fills nothing
//   "kQYLPDFOSContentOpacity"            double, default 1; 0 counts as 1
//   "kQYLPDFOSDisablePageRendering"      bool, default false: skips the page content only
//   "kQYLPDFOSRenderOverlayAnnotations"  bool, default false: also draws overlay annotations
//   "kQYLPDFOSPageColor"                 QYLColor, multiplied over the drawn area at the end
//   "kQYLPDFOSInvertRendering"           bool, default false: inverts the drawn area at the end
// The whole dictionary goes on to every annotation's drawInContextWithOptions().
//
// The renderer takes no lock; the caller keeps the page open (holds a page reference from the
// page's provider) for the call. Both render operations leave the context's state as they
// found it; the setup operations leave its transform and clip changed.
#include "pdfkit/document/QYLPDFOSPageInfo.h"
#include "platform/pdf/PDFReaderDocument.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QSize>
#include <QString>
#include <QTransform>
#include <QVariantMap>
#include <memory>

class QYLDrawingContext;
class QYLPDFOSAnnotation;

inline const QString kQYLPDFOSPDFBox = QStringLiteral("kQYLPDFOSPDFBox");
inline const QString kQYLPDFOSAllowAntiAliasing = QStringLiteral("kQYLPDFOSAllowAntiAliasing");
inline const QString kQYLPDFOSInterpolationQuality = QStringLiteral("kQYLPDFOSInterpolationQuality");
inline const QString kQYLPDFOSIgnorePageClip = QStringLiteral("kQYLPDFOSIgnorePageClip");
inline const QString kQYLPDFOSBackgroundFillColor = QStringLiteral("kQYLPDFOSBackgroundFillColor");
inline const QString kQYLPDFOSContentOpacity = QStringLiteral("kQYLPDFOSContentOpacity");
inline const QString kQYLPDFOSDisablePageRendering = QStringLiteral("kQYLPDFOSDisablePageRendering");
inline const QString kQYLPDFOSRenderOverlayAnnotations = QStringLiteral("kQYLPDFOSRenderOverlayAnnotations");
inline const QString kQYLPDFOSPageColor = QStringLiteral("kQYLPDFOSPageColor");
inline const QString kQYLPDFOSInvertRendering = QStringLiteral("kQYLPDFOSInvertRendering");
// Read by the kit document's rendering: images at scale 1 instead of the screen's.
inline const QString kQYLPDFOSIgnoreDisplaySettings = QStringLiteral("kQYLPDFOSIgnoreDisplaySettings");

using QYLPDFOSAnnotationList = QList<std::shared_ptr<QYLPDFOSAnnotation>>;

// The origin of a page of `pageSize` (unrotated) fitted and centred into `rect` with
// `rotation`; `zoom` (preset to 1 by the caller) receives the scale factor. A rectangle of
// zero width or height gives (0, 0) and leaves the zoom as it is.
QPointF QYLPDFOSFitPageOrigin(qint64 rotation, float *zoom, const QRectF &rect, const QSizeF &pageSize);

// Opens a PDF file; an encrypted one is unlocked with the empty password, else with
// `password` (tried as UTF-8, then as Latin-1). nullptr when it does not open or stays locked.
std::shared_ptr<PDFReaderDocument> QYLOpenCGPDFDocument(const QString &path, const QString &password = QString());

class QYLPDFOSPageRenderer {
public:
    QYLPDFOSPageRenderer() = delete;

    // Fits the page of `pageInfo` into `rect` and sets the context up for it, with clipping.
    static void setupGraphicsContext(QYLDrawingContext *context, const QRectF &rect, const QYLPDFOSPageInfo &pageInfo);
    // Sets the context up so that page coordinates relative to the box's origin draw upright
    // at `point` with `zoom` (percent); answers the size the rotated page covers, (0, 0) for
    // an unknown rotation.
    static QSizeF setupGraphicsContext(QYLDrawingContext *context, const QPointF &point, float zoom,
                                       const QRectF &cropBox, bool clipCropBox, qint64 pageRotation);

    // Draws the page fitted and centred into `rect`; answers the rectangle covered.
    static QRectF renderPageRef(const PDFReaderPage &page, QYLDrawingContext *context, const QRectF &rect,
                                const QYLPDFOSPageInfo *pageInfo, const QYLPDFOSAnnotationList *annotations,
                                const QVariantMap &options);
    // What renderPageRef() draws into a context over a new transparent image of `pixels`,
    // whose user space goes to pixels by `base` and is clipped to `clip` (user space), made
    // without that second image when the page covers the whole image upright and opaque on
    // an opaque background: the rasteriser lays the page onto the background in the image's
    // own memory, then the annotations, page colour and inversion are drawn over it. An image
    // whose every pixel the page covers fully is opaque and says so (Format_RGB32, the same
    // memory): whoever paints it copies its pixels rather than blending them, and what lies
    // under it need not be painted. One with pixels covered in part (a size that is not
    // whole) keeps their coverage in alpha (Format_ARGB32_Premultiplied). A null
    // image when that does not apply; the caller then draws with renderPageRef().
    static QImage renderPageRefImage(const PDFReaderPage &page, const QSize &pixels, const QTransform &base,
                                     const QRectF &clip, const QRectF &rect, const QYLPDFOSPageInfo *pageInfo,
                                     const QYLPDFOSAnnotationList *annotations, const QVariantMap &options);
    // Draws the page at `point` and `zoom` (percent); answers the size covered.
    static QSizeF renderPage(const PDFReaderPage &page, QYLDrawingContext *context, const QPointF &point, float zoom,
                             const QYLPDFOSPageInfo *pageInfo, const QYLPDFOSAnnotationList *annotations,
                             const QVariantMap &options);
};
