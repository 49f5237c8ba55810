#include "pdfkit/rendering/QYLPDFOSPageRenderer.h"
#include "pdfkit/annotations/QYLPDFOSAnnotation.h"
#include "pdfkit/helpers/QYLPDFOSGeometry.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "platform/pdf/PDFReaderRenderer.h"

#include <QPainter>
#include <QRegion>
#include <QStringDecoder>
#include <cmath>
#include <numbers>

namespace {


// Nearest whole number, halves away from zero, in single precision.
float kitRound(float v) { return std::round(v); }

bool boolOption(const QVariantMap &options, const QString &key, bool fallback)
{
    const auto it = options.constFind(key);
    return it == options.constEnd() || !it->isValid() ? fallback : it->toBool();
}

std::optional<QYLColor> colorOption(const QVariantMap &options, const QString &key)
{
    const auto it = options.constFind(key);
    if (it == options.constEnd() || !it->isValid()) return std::nullopt;
    if (it->metaType() == QMetaType::fromType<QYLColor>()) return it->value<QYLColor>();
    if (it->metaType() == QMetaType::fromType<QColor>()) return QYLColor::fromQColor(it->value<QColor>());
    return std::nullopt;
}

bool isClearColor(const QYLColor &c) { return c.alpha() <= 0; }

// A page's edges within a thousandth of a pixel of a pixel's border lie on it. The kit's zoom is
// a float: a page of a whole number of pixels at a zoom no float holds (150 dpi is 150 / 72)
// ends a ten-thousandth of a pixel short of its last row, which drawn covers that row to within
// a level as well.
QRectF snappedToPixels(const QRectF &r)
{
    const auto snap = [](double v) {
        const double whole = std::round(v);
        return std::abs(v - whole) < 1e-3 ? whole : v;
    };
    return QRectF(QPointF(snap(r.left()), snap(r.top())), QPointF(snap(r.right()), snap(r.bottom())));
}

PDFReaderBox boxOption(const QVariantMap &options)
{
    bool ok = false;
    const int box = options.value(kQYLPDFOSPDFBox).toInt(&ok);
    return ok && box >= 0 && box <= 4 ? PDFReaderBox(box) : PDFReaderBox::Crop;
}

// The clip's bounding box in user space, within the device's bounds (as the drawing
// library answers it).
QRectF clipBoundingBox(QYLDrawingContext *context)
{
    QPainter *p = context->painter();
    QPaintDevice *d = p->device();
    const QRectF deviceRect(0, 0, d ? d->width() : context->size().width(), d ? d->height() : context->size().height());
    QRectF bounds = p->deviceTransform().inverted().mapRect(deviceRect);
    if (p->hasClipping()) bounds &= p->clipBoundingRect();
    return bounds;
}

void applyQuality(QYLDrawingContext *context, const QVariantMap &options, bool antialias)
{
    const int quality = std::max(options.value(kQYLPDFOSInterpolationQuality, 3).toInt(), 3);
    context->painter()->setRenderHint(QPainter::SmoothPixmapTransform, quality >= 3);
    context->setShouldAntialias(antialias);
}

// The steps after the page content: the kit annotations, then the page colour and the
// inversion over the drawn area.
void finishPage(QYLDrawingContext *context, const QYLPDFOSAnnotationList *annotations, const QVariantMap &options,
                float opacity, bool antialias)
{
    if (annotations) {
        const bool overlays = boolOption(options, kQYLPDFOSRenderOverlayAnnotations, false);
        context->saveGState();
        applyQuality(context, options, antialias);
        context->setShouldAntialias(true);
        const QRectF clip = clipBoundingBox(context);
        for (const auto &annotation : *annotations) {
            if (!annotation || annotation->isDeleted()) continue;
            if (annotation->isOverlay() && !overlays) continue;
            if (!QYLStandardizedRect(annotation->boundingBox()).intersects(clip)) continue;
            annotation->drawInContextWithOptions(context, options);
        }
        context->restoreGState();
    }

    const QRectF clip = clipBoundingBox(context);
    if (const auto pageColor = colorOption(options, kQYLPDFOSPageColor)) {
        context->setBlendMode(QPainter::CompositionMode_Multiply);
        context->setFillColor(*pageColor);
        context->setAlpha(opacity);
        context->fillRect(clip);
        context->setAlpha(1);
    }
    if (boolOption(options, kQYLPDFOSInvertRendering, false)) {
        context->setBlendMode(QPainter::CompositionMode_Difference);
        context->setFillColor(QYLColor::gray(1, 1));
        context->fillRect(clip);
    }
}

float contentOpacity(const QVariantMap &options)
{
    const float opacity = options.value(kQYLPDFOSContentOpacity).toFloat();
    return opacity == 0 ? 1 : opacity;
}

// The page's box and rotation: from its page info when there is one, else from the page.
void pageGeometry(const PDFReaderPage &page, const QYLPDFOSPageInfo *pageInfo, PDFReaderBox box, QRectF *rect,
                  qint64 *rotation)
{
    if (pageInfo) {
        *rect = pageInfo->pageRect();
        *rotation = qint64(pageInfo->pageRotation());
    } else {
        *rect = page.boxRect(box);
        *rotation = QYLNormalizedRotation(page.rotationAngle());
    }
}

} // namespace

QPointF QYLPDFOSFitPageOrigin(qint64 rotation, float *zoom, const QRectF &rect, const QSizeF &pageSize)
{
    if (rect.width() == 0 || rect.height() == 0) return QPointF(0, 0);
    float pw = float(pageSize.width()), ph = float(pageSize.height());
    if (rotation == 90 || rotation == 270 || rotation == -90) std::swap(pw, ph);
    const float rw = float(rect.width()), rh = float(rect.height());
    const float z = std::min(rw / pw, rh / ph);
    if (zoom) *zoom = z;
    float ox = 0, oy = 0;
    if (pw / ph >= rw / rh) oy = (rh - ph * z) / 2.0f;
    else ox = (rw - pw * z) / 2.0f;
    return QPointF(kitRound(ox + float(rect.x())), kitRound(oy + float(rect.y())));
}

std::shared_ptr<PDFReaderDocument> QYLOpenCGPDFDocument(const QString &path, const QString &password)
{
    auto document = PDFReaderDocument::openFile(path);
    if (!document) return nullptr;
    if (document->isEncrypted() && !document->isUnlocked()) {
        if (!document->unlockWithPassword(QByteArray()) && !password.isEmpty()) {
            const QByteArray utf8 = password.toUtf8();
            // The password buffer of the reader holds 125 bytes and the terminator.
            bool unlocked = utf8.size() <= 125 && document->unlockWithPassword(utf8);
            if (!unlocked) {
                auto encoder = QStringEncoder(QStringEncoder::Latin1);
                const QByteArray latin1 = encoder.encode(password);
                if (!encoder.hasError() && latin1 != utf8 && latin1.size() <= 125) document->unlockWithPassword(latin1);
            }
        }
    }
    return document->isUnlocked() ? document : nullptr;
}

void QYLPDFOSPageRenderer::setupGraphicsContext(QYLDrawingContext *context, const QRectF &rect,
                                                const QYLPDFOSPageInfo &pageInfo)
{
    float zoom = 1;
    const qint64 rotation = qint64(pageInfo.pageRotation());
    const QPointF origin = QYLPDFOSFitPageOrigin(rotation, &zoom, rect, pageInfo.pageRect().size());
    setupGraphicsContext(context, origin, zoom * 100.0f, pageInfo.pageRect(), true, rotation);
}

QSizeF QYLPDFOSPageRenderer::setupGraphicsContext(QYLDrawingContext *context, const QPointF &point, float zoom,
                                                  const QRectF &cropBox, bool clipCropBox, qint64 pageRotation)
{
    if (!context || !context->isValid()) return QSizeF();
    const float z = zoom / 100.0f;
    context->translateCTM(point.x(), point.y());
    context->scaleCTM(z, z);
    const float W = float(cropBox.width()), H = float(cropBox.height());
    // Lengths land on whole context units at this zoom; in the scaled space that is
    // round(z * length) / z.
    const float zw = kitRound(z * W), zh = kitRound(z * H);
    const qreal w = z > 0 ? zw / z : 0, h = z > 0 ? zh / z : 0;
    constexpr double pi = std::numbers::pi;
    QSizeF size;
    switch (pageRotation) {
    case 0:
        context->translateCTM(0, h);
        context->scaleCTM(1, -1);
        size = QSizeF(zw, zh);
        break;
    case 180:
    case -180:
        context->scaleCTM(1, -1);
        context->translateCTM(w, 0);
        context->rotateCTM(pi);
        size = QSizeF(zw, zh);
        break;
    case 90:
        context->scaleCTM(1, -1);
        context->rotateCTM(-pi / 2);
        size = QSizeF(zh, zw);
        break;
    case 270:
    case -90:
        context->translateCTM(h, w);
        context->rotateCTM(pi / 2);
        context->scaleCTM(-1, 1);
        size = QSizeF(zh, zw);
        break;
    default:
        size = QSizeF(0, 0);
        break;
    }
    if (clipCropBox) context->clipToRect(QRectF(0, 0, W, H));
    return size;
}

QRectF QYLPDFOSPageRenderer::renderPageRef(const PDFReaderPage &page, QYLDrawingContext *context, const QRectF &rect,
                                           const QYLPDFOSPageInfo *pageInfo, const QYLPDFOSAnnotationList *annotations,
                                           const QVariantMap &options)
{
    QSizeF pageSize;
    qint64 rotation = 0;
    if (pageInfo) {
        pageSize = pageInfo->pageRect().size();
        rotation = qint64(pageInfo->pageRotation());
    } else {
        pageSize = page.boxRect(boxOption(options)).size();
        rotation = QYLNormalizedRotation(page.rotationAngle());
    }
    float zoom = 1;
    const QPointF origin = QYLPDFOSFitPageOrigin(rotation, &zoom, rect, pageSize);
    const QSizeF drawn = renderPage(page, context, origin, zoom * 100.0f, pageInfo, annotations, options);
    return QRectF(origin, drawn);
}

QSizeF QYLPDFOSPageRenderer::renderPage(const PDFReaderPage &page, QYLDrawingContext *context, const QPointF &point,
                                        float zoom, const QYLPDFOSPageInfo *pageInfo,
                                        const QYLPDFOSAnnotationList *annotations, const QVariantMap &options)
{
    if (!context || !context->isValid()) return QSizeF();
    const PDFReaderBox box = boxOption(options);
    QRectF B;
    qint64 rotation = 0;
    pageGeometry(page, pageInfo, box, &B, &rotation);
    const bool antialias = boolOption(options, kQYLPDFOSAllowAntiAliasing, true);

    context->saveGState();
    applyQuality(context, options, antialias);
    const QSizeF size = setupGraphicsContext(context, point, zoom, B, !boolOption(options, kQYLPDFOSIgnorePageClip, false),
                                             rotation);

    const QYLColor fill = colorOption(options, kQYLPDFOSBackgroundFillColor).value_or(QYLColor::gray(1, 1));
    if (!isClearColor(fill)) {
        context->setFillColor(fill);
        context->fillRect(QRectF(0, 0, B.width(), B.height()));
    }
    context->translateCTM(kitRound(float(-B.x())), kitRound(float(-B.y())));

    const float opacity = contentOpacity(options);
    context->setAlpha(opacity);
    if (!boolOption(options, kQYLPDFOSDisablePageRendering, false) && page.isValid()) {
        PDFReaderRenderOptions drawOptions;
        drawOptions.box = box;
        drawOptions.antialias = antialias;
        PDFReaderRenderer::drawPage(context->painter(), page, drawOptions);
    }
    context->setAlpha(1);

    finishPage(context, annotations, options, opacity, antialias);
    context->restoreGState();
    return size;
}

QImage QYLPDFOSPageRenderer::renderPageRefImage(const PDFReaderPage &page, const QSize &pixels, const QTransform &base,
                                                const QRectF &clip, const QRectF &rect, const QYLPDFOSPageInfo *pageInfo,
                                                const QYLPDFOSAnnotationList *annotations, const QVariantMap &options)
{
    if (pixels.isEmpty() || !page.isValid()) return QImage();
    // What renderPageRef() and renderPage() would take.
    const PDFReaderBox box = boxOption(options);
    QRectF B;
    qint64 rotation = 0;
    pageGeometry(page, pageInfo, box, &B, &rotation);
    float fitZoom = 1;
    const QPointF origin = QYLPDFOSFitPageOrigin(rotation, &fitZoom, rect, B.size());
    const float zoom = fitZoom * 100.0f;
    const bool antialias = boolOption(options, kQYLPDFOSAllowAntiAliasing, true);
    const bool clipPage = !boolOption(options, kQYLPDFOSIgnorePageClip, false);
    const QYLColor fill = colorOption(options, kQYLPDFOSBackgroundFillColor).value_or(QYLColor::gray(1, 1));
    const float opacity = contentOpacity(options);
    // The page content must be drawn, fully opaque, onto an opaque background.
    if (fill.alpha() < 1 || opacity != 1 || boolOption(options, kQYLPDFOSDisablePageRendering, false)) return QImage();

    // The same context set-up as renderPage() makes, on a painter of its own (a probe of one
    // pixel: only its transform and clip are read).
    const auto setUp = [&](QYLDrawingContext *context) {
        context->clipToRect(clip);
        context->saveGState();
        applyQuality(context, options, antialias);
        setupGraphicsContext(context, origin, zoom, B, clipPage, rotation);
    };
    const QRectF imageRect(QPointF(0, 0), QSizeF(pixels));
    // A page of a size that is not whole covers its last row and column of pixels in part.
    const auto covers = [&imageRect](const QRectF &r) {
        constexpr double slack = 1e-3;
        return r.left() < 1 - slack && r.top() < 1 - slack && r.right() >= imageRect.right() - 1 - slack
            && r.bottom() >= imageRect.bottom() - 1 - slack;
    };
    QTransform pageToDevice;
    QRectF covered;   // what the background covers, in image pixels
    bool turned = false;
    {
        QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&probe);
        painter.setTransform(base);
        QYLDrawingContext context(&painter, QSizeF(pixels));
        setUp(&context);
        const QTransform toDevice = painter.deviceTransform();
        // The background fills every pixel of the image fully, and no clip keeps any out.
        covered = toDevice.mapRect(QRectF(0, 0, B.width(), B.height()));
        if (painter.hasClipping()) covered &= toDevice.mapRect(painter.clipBoundingRect());
        covered = snappedToPixels(covered);
        context.translateCTM(kitRound(float(-B.x())), kitRound(float(-B.y())));
        pageToDevice = painter.deviceTransform();
        context.restoreGState();
        if (!covers(covered)) return QImage();
        // A turned page clips its edge pixels by a clip path, whose coverage of a pixel comes
        // on top of the background's own.
        turned = std::abs(toDevice.m12()) > 1e-9 || std::abs(toDevice.m21()) > 1e-9;
    }

    PDFReaderRenderOptions drawOptions;
    drawOptions.box = box;
    drawOptions.antialias = antialias;
    QImage image = PDFReaderRenderer::renderPageImage(page, pageToDevice, pixels, fill.toQColor(), drawOptions);
    if (image.isNull()) return QImage();
    // Pixels the page covers only in part (a size that is not whole): they keep as much of
    // the raster as the background drawn into an image context covers of them.
    const QRect inner(QPoint(int(std::ceil(covered.left() - 1e-6)), int(std::ceil(covered.top() - 1e-6))),
                      QPoint(int(std::floor(covered.right() + 1e-6)) - 1, int(std::floor(covered.bottom() + 1e-6)) - 1));
    // A strip is drawn a few rows at a time, on one mask cleared for each: the raster engine
    // hands a fill of many rows to its thread pool, whose threads cost more to start than the
    // rows of a strip do to fill.
    constexpr int kRowsAPiece = 64;
    const QRegion partial = QRegion(QRect(QPoint(0, 0), pixels)) - QRegion(inner);
    // Every pixel covered fully: the raster is opaque (the paper is), which its format tells
    // the painters that show it. Only the format changes; the memory stays the raster's.
    if (partial.isEmpty()) image.reinterpretAsFormat(QImage::Format_RGB32);
    for (const QRect &strip : partial) {
        QImage mask(QSize(strip.width(), std::min(kRowsAPiece, strip.height())), QImage::Format_Alpha8);
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing, true);
        for (int top = strip.top(); top <= strip.bottom(); top += kRowsAPiece) {
            const QRect piece(strip.left(), top, strip.width(), std::min(kRowsAPiece, strip.bottom() + 1 - top));
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(mask.rect(), Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.save();
            painter.setTransform(base * QTransform::fromTranslate(-piece.x(), -piece.y()));
            {
                QYLDrawingContext context(&painter, QSizeF(pixels));
                setUp(&context);
                context.setFillColor(QYLColor::gray(0, 1));
                context.fillRect(QRectF(0, 0, B.width(), B.height()));
                context.restoreGState();
            }
            painter.restore();
            for (int y = 0; y < piece.height(); ++y) {
                QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(piece.y() + y)) + piece.x();
                const uchar *alpha = mask.constScanLine(y);
                for (int x = 0; x < piece.width(); ++x) {
                    // On a turned page the drawing road's clip path covers the pixel as much
                    // as the background does, once more.
                    const int f = turned ? (alpha[x] * alpha[x] + 127) / 255 : alpha[x];
                    const QRgb c = line[x];
                    const auto part = [f](int v) { return (v * f + 127) / 255; };
                    line[x] = qRgba(part(qRed(c)), part(qGreen(c)), part(qBlue(c)), part(qAlpha(c)));
                }
            }
        }
    }

    const bool finishing = (annotations && !annotations->isEmpty()) || colorOption(options, kQYLPDFOSPageColor)
        || boolOption(options, kQYLPDFOSInvertRendering, false);
    if (finishing) {
        QPainter painter(&image);
        // The drawing library's initial state, as an image context starts with.
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.setPen(QPen(Qt::black, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.setBrush(Qt::black);
        painter.setTransform(base);
        QYLDrawingContext context(&painter, QSizeF(pixels));
        setUp(&context);
        context.setFillColor(fill);
        context.translateCTM(kitRound(float(-B.x())), kitRound(float(-B.y())));
        finishPage(&context, annotations, options, opacity, antialias);
        context.restoreGState();
    }
    return image;
}
