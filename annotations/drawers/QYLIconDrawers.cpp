/*
 * Turns note, sound and link annotations and the lasso selection into marks on the page. The
 * constructors read the dictionary entries, and painting then works from those cached values.
 * Notes and sounds compute their icon rectangle from the context while they paint and store it for
 * the bounds and hit paths, which therefore answer for Rect until a paint has stored one. The icon
 * images are loaded once per process and shared by the drawers. Rectangles and lasso points are
 * checked for finite values before they are drawn.
 */
#include "annotations/drawers/QYLIconDrawers.h"

#include "annotations/drawers/QYLDrawerSupport.h"
#include "foundation/Util.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/QYLDrawingContext.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <mutex>

using namespace QYLDrawerSupport;

namespace {

// `once` and `image` belong together and must outlive the call, so each caller passes its own pair
// of statics. Concurrent first calls wait for a single load. A file that cannot be read leaves a
// null image, which is kept and not tried again, so callers test isNull().
QImage loadOnce(std::once_flag &once, QImage &image, const char *name)
{
    std::call_once(once, [&image, name] {
        image = QImage(AppPaths::resource(QStringLiteral("images/%1.png").arg(QLatin1String(name))))
                    .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    });
    return image;
}

// Whether the context's transform can place anything: finite and invertible.
bool usableTransform(QYLDrawingContext &context)
{
    if (!context.isValid()) return false;
    const QTransform t = context.CTM();
    const double values[] = { t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy() };
    // An infinite entry could still give a determinant above the limit, so the entries are tested
    // on their own first. A scale of 0.5 on both axes gives 0.25 and passes; a zero scale on one
    // axis gives 0 and fails.
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return std::abs(t.determinant()) > 1e-12;
}

// The device pixels a rectangle of page space covers (at least 1, at most 1024 a side).
QSize pixelSizeOf(QYLDrawingContext &context, const QRectF &rect)
{
    const QRectF device = context.CTM().mapRect(rect);
    // Rounds up so that a partly covered pixel counts: 23.2 gives 24, 0 gives 1 and 5000 gives
    // 1024. A NaN or infinite side counts as 1. The upper limit bounds the memory of the icon and
    // shadow images at high zoom.
    auto side = [](double v) { return std::clamp(int(std::ceil(std::isfinite(v) ? v : 1)), 1, 1024); };
    return QSize(side(device.width()), side(device.height()));
}

QPainterPath rectPath(const QRectF &r)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // A rectangle with a non-finite number gives an empty path, which contains no point.
    if (isFinite(r)) path.addRect(CGRectStandardize(r));
    return path;
}

QString nameEntry(const QYLPDFAnnotationPtr &annotation, const char *key)
{
    return annotation ? nameOf(annotation->objectForKey(QString::fromLatin1(key))) : QString();
}

} // namespace

// ---- notes ----------------------------------------------------------------------------

QYLStickyNoteDrawer::QYLStickyNoteDrawer(QYLPDFAnnotationPtr annotation) : QYLAnnotationDrawer(std::move(annotation))
{
    m_Name = nameEntry(m_annot, "Name");
    if (m_Name.isEmpty()) m_Name = QStringLiteral("Note");
    m_State = nameEntry(m_annot, "State");
    m_StateModel = nameEntry(m_annot, "StateModel");
    m_nonZoomBound = m_Rect;
}

QImage QYLStickyNoteDrawer::commentImage()
{
    static std::once_flag once;
    static QImage image;
    return loadOnce(once, image, "comment");
}

QImage QYLStickyNoteDrawer::commentOverlayImage()
{
    static std::once_flag once;
    static QImage image;
    return loadOnce(once, image, "commentOverlay");
}

QColor QYLStickyNoteDrawer::tintColor(const QYLColor &c)
{
    // Invalid and fully transparent colours take the default. Any other alpha is replaced by 1,
    // because a translucent tint would let the bubble's own colours show through in tintedIcon.
    if (!c.isValid() || c.alpha() == 0) return QColor::fromRgbF(0.99f, 0.93f, 0.55f);
    QColor rgb = c.toQColor().toRgb();
    rgb.setAlphaF(1);
    return rgb;
}

QColor QYLStickyNoteDrawer::overlayColor(const QColor &tint)
{
    const float r = tint.redF(), g = tint.greenF(), b = tint.blueF();
    // One dark component is enough for white lines: pure yellow has blue 0 and gets white. The
    // default tint (0.99, 0.93, 0.55) passes the test and gives about (0.35, 0.33, 0.19).
    if (r < 0.5f || g < 0.5f || b < 0.5f) return QColor(Qt::white);
    return QColor::fromRgbF(r * 0.35f, g * 0.35f, b * 0.35f, 1.0f);
}

QImage QYLStickyNoteDrawer::tintedIcon(const QColor &tint, const QSize &pixelSize)
{
    const QImage bubble = commentImage();
    QImage icon(pixelSize, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    // Without a bubble the result is a transparent image of the requested size, not a null one.
    if (bubble.isNull() || pixelSize.isEmpty()) return icon;
    QPainter p(&icon);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF whole(QPointF(0, 0), QSizeF(pixelSize));
    p.drawImage(whole, bubble);
    // Source-atop: the tint over the bubble's own pixels only, its shape kept.
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    p.fillRect(whole, tint);
    // Back to normal blending, or the lines below would be clipped to the bubble's pixels.
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QImage lines = commentOverlayImage();
    if (!lines.isNull()) {
        // The lines are coloured in an image of their own: source-in keeps the fill only where the
        // target already has alpha, and on `icon` that would be the whole bubble.
        QImage coloured(pixelSize, QImage::Format_ARGB32_Premultiplied);
        coloured.fill(Qt::transparent);
        QPainter q(&coloured);
        q.setRenderHint(QPainter::SmoothPixmapTransform);
        q.drawImage(whole, lines);
        q.setCompositionMode(QPainter::CompositionMode_SourceIn);
        q.fillRect(whole, overlayColor(tint));
        q.end();
        p.drawImage(0, 0, coloured);
    }
    return icon;
}

QImage QYLStickyNoteDrawer::noteIcon() const
{
    const QImage bubble = commentImage();
    QImage icon(bubble.size(), QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    if (bubble.isNull()) return icon;
    const QColor t = tintColor(m_C);
    auto clamp = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
    const float r = t.redF(), g = t.greenF(), b = t.blueF();
    // The gradient runs from the bottom edge (position 0) to the top (position 1), as image y
    // points down. With the default tint the bottom is about (1, 0.83, 0.45) and the top (1, 1,
    // 0.85); the clamp keeps the sums within what fromRgbF accepts.
    QLinearGradient gradient(0, bubble.height(), 0, 0);
    gradient.setColorAt(0, QColor::fromRgbF(clamp(r + 0.05f), clamp(g - 0.1f), clamp(b - 0.1f)));
    gradient.setColorAt(1, QColor::fromRgbF(clamp(r + 0.3f), clamp(g + 0.3f), clamp(b + 0.3f)));
    QPainter p(&icon);
    p.drawImage(0, 0, bubble);
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    p.fillRect(icon.rect(), gradient);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QImage lines = commentOverlayImage();
    if (!lines.isNull()) p.drawImage(QRectF(icon.rect()), lines);
    return icon;
}

void QYLStickyNoteDrawer::drawContent(QYLDrawingContext &context)
{
    const QImage bubble = commentImage();
    if (bubble.isNull()) return;
    const QRectF rect = nonZoomRectWithContext(context, bubble);
    // Stored before the flattening and transform tests, so the bounds and hit paths follow this
    // paint even when no icon is drawn.
    m_nonZoomBound = rect;
    if (m_flattenning) return;
    // A transform that flattens the page (or is not finite) places no icon and no shadow.
    if (!usableTransform(context) || !isFinite(rect) || rect.isEmpty()) return;
    const QSize pixels = pixelSizeOf(context, rect);
    const QImage icon = tintedIcon(tintColor(m_C), pixels);

    // The shadow: the icon's shape in dark grey, blurred by about one device pixel.
    const int pad = 2;
    // The blur spreads the shape by one pixel, so the padding of two keeps it clear of the image's
    // edge.
    QImage shadow(pixels + QSize(2 * pad, 2 * pad), QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        // The inner block ends this painter before the pixels are read below.
        QPainter p(&shadow);
        p.drawImage(pad, pad, icon);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(shadow.rect(), QColor(64, 64, 64));
    }
    // The average goes to a second image, because writing in place would feed pixels already
    // blurred into their neighbours.
    QImage blurred(shadow.size(), QImage::Format_ARGB32_Premultiplied);
    blurred.fill(Qt::transparent);
    for (int y = 0; y < shadow.height(); ++y) {
        QRgb *out = reinterpret_cast<QRgb *>(blurred.scanLine(y));
        for (int x = 0; x < shadow.width(); ++x) {
            int a = 0, n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int sx = x + dx, sy = y + dy;
                    // Neighbours outside the image are left out of both sum and count: a corner
                    // averages 4 pixels, an edge 6, the inside 9.
                    if (sx < 0 || sy < 0 || sx >= shadow.width() || sy >= shadow.height()) continue;
                    a += qAlpha(reinterpret_cast<const QRgb *>(shadow.constScanLine(sy))[sx]);
                    ++n;
                }
            a /= std::max(n, 1);
            // The format is premultiplied, so the grey has to shrink with the alpha: alpha 255
            // gives 64, alpha 128 gives 32.
            const int grey = 64 * a / 255;
            out[x] = qRgba(grey, grey, grey, a);
        }
    }
    // Page units per icon pixel. A rectangle 24 units wide drawn with 48 pixels gives 0.5, so the
    // padding of 2 pixels widens the shadow by 1 unit on each side and its pixels line up with the
    // icon's.
    const double px = rect.width() / pixels.width(), py = rect.height() / pixels.height();
    const QRectF shadowRect = rect.adjusted(-pad * px, -pad * py, pad * px, pad * py);

    context.saveGState();
    context.painter()->setRenderHint(QPainter::SmoothPixmapTransform);
    context.drawImage(shadowRect, blurred);
    context.drawImage(rect, icon);
    context.restoreGState();
}

QPainterPath QYLStickyNoteDrawer::newDrawingPathRef() const
{
    return rectPath(m_nonZoomBound);
}

QPainterPath QYLStickyNoteDrawer::newDrawBorderPathRef() const
{
    return rectPath(CGRectInset(m_nonZoomBound, -2, -2));
}

QPainterPath QYLStickyNoteDrawer::newHitPathRef() const
{
    return rectPath(CGRectInset(m_nonZoomBound, -2, -2));
}

// ---- sounds ---------------------------------------------------------------------------

QYLSoundDrawer::QYLSoundDrawer(QYLPDFAnnotationPtr annotation) : QYLAnnotationDrawer(std::move(annotation))
{
    m_Name = nameEntry(m_annot, "Name");
    if (m_Name.isEmpty()) m_Name = QStringLiteral("Speaker");
    m_nonZoomBound = m_Rect;
}

QImage QYLSoundDrawer::speakerImage()
{
    static std::once_flag once;
    static QImage image;
    return loadOnce(once, image, "Speaker");
}

void QYLSoundDrawer::drawContent(QYLDrawingContext &context)
{
    // Unlike a note, a sound leaves its stored rectangle alone when flattening, and also when Rect
    // lies outside the clip or the image is missing.
    if (m_flattenning) return;
    const QRectF r = CGRectStandardize(m_Rect);
    if (!isFinite(r) || r.isEmpty() || !meetsClip(r, usableClip(context))) return;
    const QImage speaker = speakerImage();
    if (speaker.isNull() || !usableTransform(context)) return;
    context.saveGState();
    m_nonZoomBound = nonZoomRectWithContext(context, speaker);
    context.painter()->setRenderHint(QPainter::SmoothPixmapTransform);
    drawImageUpright(context, m_annot, m_nonZoomBound, speaker);
    context.restoreGState();
}

QPainterPath QYLSoundDrawer::newDrawingPathRef() const
{
    return rectPath(m_nonZoomBound);
}

QPainterPath QYLSoundDrawer::newDrawBorderPathRef() const
{
    return rectPath(CGRectInset(m_nonZoomBound, -2, -2));
}

QPainterPath QYLSoundDrawer::newHitPathRef() const
{
    return rectPath(CGRectInset(m_nonZoomBound, -2, -2));
}

// ---- links ----------------------------------------------------------------------------

QYLLinkDrawer::QYLLinkDrawer(QYLPDFAnnotationPtr annotation) : QYLAnnotationDrawer(std::move(annotation))
{
    if (m_annot) {
        const QList<qreal> quad = numbers(m_annot->objectForKey(QStringLiteral("QuadPoints")));
        // Numbers are taken in pairs; an odd one at the end is dropped.
        for (int i = 0; i + 1 < quad.size(); i += 2) m_arrayCGPoints.append(QPointF(float(quad[i]), float(quad[i + 1])));
        const QList<qreal> border = numbers(m_annot->objectForKey(QStringLiteral("Border")));
        // The third Border number is the width, cut to a whole number: 1.5 becomes 1 and 0.5
        // becomes 0, which counts as no border. The clamp comes first because converting a double
        // outside the range of int is undefined.
        if (border.size() > 2 && std::isfinite(border[2])) m_borderWidth = float(int(std::clamp(border[2], -1e6, 1e6)));
    }
    const UserDefaults &defaults = UserDefaults::standard();
    const QString key = QStringLiteral("QYLHighlightLinks");
    m_hilightLinks = defaults.contains(key) ? defaults.boolForKey(key) : true;
}

void QYLLinkDrawer::drawContent(QYLDrawingContext &context)
{
    if (!m_hilightLinks && m_borderWidth == 0) return;
    const QRectF clip = usableClip(context);
    context.saveGState();
    context.setStrokeColor(m_C);
    context.setFillColor(QYLColor::rgb(68 / 255.0, 68 / 255.0, 68 / 255.0));
    context.setAlpha(0.1);
    setLineWidth(context, m_borderWidth);
    // The fill is faint and the outline opaque, so the alpha is set again for each box; otherwise
    // the second box would be filled at full strength.
    auto paintBox = [&](const QRectF &box) {
        context.setAlpha(0.1);
        context.fillRect(box);
        context.setAlpha(1);
        strokePath(context, rectPath(box));
    };
    if (!m_arrayCGPoints.isEmpty()) {
        // Multiply darkens the page under the box instead of veiling the text.
        context.setBlendMode(QPainter::CompositionMode_Multiply);
        for (int i = 0; i + 3 < m_arrayCGPoints.size(); i += 4) {
            // Each group of four points becomes its upright bounding box: corners (10, 20), (60,
            // 20), (10, 8) and (60, 8) give x 10, y 8, 50 by 12. The null rectangle as a start
            // lets the first point set the box without pulling in the origin. Points left over
            // after the last full group draw nothing.
            QRectF box = CGRectNull();
            for (int k = 0; k < 4; ++k) box = CGRectUnion(box, QRectF(m_arrayCGPoints[i + k], QSizeF(0, 0)));
            box = CGRectStandardize(box);
            if (isFinite(box) && meetsClip(box, clip)) paintBox(box);
        }
    } else {
        const QRectF r = CGRectStandardize(m_Rect);
        if (isFinite(r) && meetsClip(r, clip)) paintBox(r);
    }
    context.restoreGState();
}

// ---- lasso ----------------------------------------------------------------------------

void QYLLassoDrawer::drawInContext(QYLDrawingContext *context)
{
    if (!context || !context->isValid() || m_lassoPoints.size() < 4) return;
    const QTransform t = context->CTM();
    // Device pixels per page unit for a transform that scales evenly, also when rotated. Dividing
    // by it cancels the zoom: at zoom 2 with a pixel ratio of 2, the width is 1 page unit, or 2
    // device pixels, and a dash is 5 units, or 10 device pixels.
    const float k = std::sqrt(float(t.m11() * t.m11() + t.m21() * t.m21()));
    // A transform that collapses the x axis has no screen width to keep.
    if (!(k > 0) || !std::isfinite(k)) return;
    for (const QPointF &p : m_lassoPoints)
        if (!isFinite(p)) return;
    qreal S = 1;
    // Screens belong to the GUI thread, so a paint on any other thread uses a ratio of 1.
    if (qGuiApp && QThread::currentThread() == qGuiApp->thread()) {
        if (const QScreen *screen = QGuiApplication::primaryScreen()) S = screen->devicePixelRatio();
    }
    context->saveGState();
    context->setLineWidth(S / k);
    context->setLineDash(0, { 5 * S / k, 5 * S / k });
    context->setStrokeColor(QYLColor::rgb(0, 122 / 255.0, 1));
    context->setAlpha(0.7f);
    QPainterPath path;
    path.moveTo(m_lassoPoints.first());
    for (int i = 1; i < m_lassoPoints.size(); ++i) path.lineTo(m_lassoPoints[i]);
    path.closeSubpath();
    context->strokePath(path);
    context->restoreGState();
}
