// Rendering of the kit document: a page, or a clip of it, drawn into an image or into a
// drawing context through the page renderer. Render calls may come from any thread; each
// opens and gives back its own page reference.
#include "pdfkit/document/QYLPDFOSDocument.h"
#include "platform/DeviceProfile.h"
#include "platform/graphics/QYLDrawingContext.h"

#include <cmath>

// Answers a copy taken under m_fieldLock, so a render can walk the options without holding the
// lock while another thread replaces them.
QVariantMap QYLPDFOSDocument::renderOptions() const
{
    std::lock_guard lock(m_fieldLock);
    return m_renderOptions;
}

void QYLPDFOSDocument::setRenderOptions(const QVariantMap &options)
{
    std::lock_guard lock(m_fieldLock);
    m_renderOptions = options;
}

QYLColor QYLPDFOSDocument::backgroundColor() const
{
    std::lock_guard lock(m_fieldLock);
    return m_backgroundColor;
}

void QYLPDFOSDocument::setBackgroundColor(const QYLColor &color)
{
    std::lock_guard lock(m_fieldLock);
    m_backgroundColor = color;
}

// The fill colour in the render options wins, whether stored as a QYLColor or a QColor; a missing
// value or one of another type falls back to the document's own colour. The page number plays no
// part.
QYLColor QYLPDFOSDocument::backgroundColorForPage(quint64 page) const
{
    Q_UNUSED(page);
    const QVariant fill = renderOptions().value(kQYLPDFOSBackgroundFillColor);
    if (fill.metaType() == QMetaType::fromType<QYLColor>()) return fill.value<QYLColor>();
    if (fill.metaType() == QMetaType::fromType<QColor>()) return QYLColor::fromQColor(fill.value<QColor>());
    return backgroundColor();
}

// Tries the direct path first and falls back to an image context plus renderPage() when there is
// no provider, no valid page, an empty page box or a null image from the renderer. A null QImage
// is the answer for an unusable size or clip.
QImage QYLPDFOSDocument::renderImageForPage(quint64 page, const QSizeF &size, const QRectF &clip,
                                            const QYLPDFOSAnnotationList *annotations, const QVariantMap &options)
{
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // sizes.
    if (!(size.width() > 0) || !(size.height() > 0)) return QImage();
    // A null clip (both sides 0) means the whole image; a clip with just one side at 0 is not null
    // but empty, and ends in the null image below.
    const QRectF area = clip.isNull() ? QRectF(QPointF(0, 0), size) : clip;
    if (area.isEmpty()) return QImage();
    const bool ignoreDisplay = options.value(kQYLPDFOSIgnoreDisplaySettings).toBool();

    // When the page covers the whole image, upright and opaque, the image comes straight
    // from the rasteriser: the image context renderPage() would draw into (its scale, its
    // whole pixels, its transform and clip) is only worked out, not made.
    qreal scale = ignoreDisplay ? 1.0 : DeviceProfile::current().screenScale;
    if (!(scale > 0)) scale = 1.0;
    // Rounded up so that a partly covered pixel still gets a place: an area 100.5 wide at scale 1
    // gives 101 pixels, at scale 2 exactly 201.
    const QSize pixels(int(std::ceil(area.width() * scale)), int(std::ceil(area.height() * scale)));
    if (pixels.isEmpty()) return QImage();
    if (const auto provider = documentProviderForPage(page)) {
        const PDFReaderPage pageRef = provider->requestPageRefForPageNumber(pageNumberForPage(page));
        QImage image;
        if (pageRef.isValid()) {
            QVariantMap effective = options;
            const QVariantMap own = renderOptions();
            // insert() replaces existing keys, so the document's own options win over those passed
            // by the caller.
            for (auto it = own.constBegin(); it != own.constEnd(); ++it) effective.insert(it.key(), it.value());
            const QYLPDFOSPageInfoPtr info = pageInfoForPage(page, pageRef);
            const QRectF rotated = info ? info->rotatedPageRect()
                                        : pageRef.boxRect(PDFReaderBox(std::clamp(PDFBox(), 0, 4)));
            if (rotated.width() > 0 && rotated.height() > 0) {
                // The larger ratio makes the zoomed page cover the size in both directions: a
                // 600x800 page into 300x500 gives max(0.5, 0.625) = 0.625, a rectangle of 375x500.
                const float zoom = std::max(float(size.width() / rotated.width()), float(size.height() / rotated.height()));
                QTransform base = QTransform::fromScale(scale, scale);
                // Qt applies this shift before the scale set above: with scale 2 and area.x() 10,
                // x = 15 lands on pixel (15 - 10) * 2 = 10.
                base.translate(-area.x(), -area.y());
                image = QYLPDFOSPageRenderer::renderPageRefImage(
                    pageRef, pixels, base, QRectF(0, 0, rotated.width() * zoom, rotated.height() * zoom),
                    QRectF(QPointF(0, 0), size), info.get(), annotations, effective);
            }
        }
        // Given back before the image is looked at, so success and fallback both release it;
        // renderPage() requests a reference of its own.
        if (pageRef.isValid()) provider->releasePageRef(pageRef);
        if (!image.isNull()) {
            // Makes the image report its size in points: 200 pixels at scale 2 count as 100.
            image.setDevicePixelRatio(scale);
            return image;
        }
    }

    QYLImageContext context(area.size(), false, ignoreDisplay ? 1.0 : 0.0);
    if (!context.isValid()) return QImage();
    // Takes the caller's options, not the merged ones, because renderPage() does the same merge
    // itself.
    renderPage(page, &context, size, area, annotations, options);
    return context.image();
}

// Draws the part of the page under `clip` with the clip's top-left corner at the context's origin.
// Without a valid context, a provider or a valid page it returns silently and leaves the context
// untouched.
void QYLPDFOSDocument::renderPage(quint64 page, QYLDrawingContext *context, const QSizeF &size, const QRectF &clip,
                                  const QYLPDFOSAnnotationList *annotations, const QVariantMap &options)
{
    if (!context || !context->isValid()) return;
    QVariantMap effective = options;
    const QVariantMap own = renderOptions();
    for (auto it = own.constBegin(); it != own.constEnd(); ++it) effective.insert(it.key(), it.value());

    const auto provider = documentProviderForPage(page);
    if (!provider) return;
    const PDFReaderPage pageRef = provider->requestPageRefForPageNumber(pageNumberForPage(page));
    if (!pageRef.isValid()) return;
    const QYLPDFOSPageInfoPtr info = pageInfoForPage(page, pageRef);
    const QRectF rotated = info ? info->rotatedPageRect() : pageRef.boxRect(PDFReaderBox(std::clamp(PDFBox(), 0, 4)));
    if (rotated.width() > 0 && rotated.height() > 0) {
        const float zoom = std::max(float(size.width() / rotated.width()), float(size.height() / rotated.height()));
        context->saveGState();
        // Comes before the clipping, so that the clip rectangle and the renderer both work in the
        // coordinates of the full-size page.
        context->translateCTM(-clip.x(), -clip.y());
        context->clipToRect(QRectF(0, 0, rotated.width() * zoom, rotated.height() * zoom));
        // This second save keeps the renderer's state changes apart from the shift and clip set
        // above; each save needs its own restore below.
        context->saveGState();
        QYLPDFOSPageRenderer::renderPageRef(pageRef, context, QRectF(QPointF(0, 0), size), info.get(), annotations,
                                            effective);
        context->restoreGState();
        context->restoreGState();
    }
    // Reached for an empty page box too; a return added after the validity check would have to
    // release the page first.
    provider->releasePageRef(pageRef);
}

QUrl QYLPDFOSDocument::cachedImageURLForPage(quint64 page, const QSizeF &size)
{
    Q_UNUSED(page);
    Q_UNUSED(size);
    return QUrl();
}

void QYLPDFOSDocument::drawOverlayRect(const QRectF &, QYLDrawingContext *, quint64, double, const QSizeF &) {}

QVariant QYLPDFOSDocument::pageContentForPage(quint64 page)
{
    Q_UNUSED(page);
    return QVariant();
}
