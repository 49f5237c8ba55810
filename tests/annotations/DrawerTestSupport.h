#pragma once
// Annotations built in memory and drawn on small contexts in page space (y up): a bitmap
// of one pixel per point, and a PDF page rasterised back through the platform PDF reader.
#include "model/QYLAnnotationDrawer.h"
#include "model/QYLPDFAnnotation.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderRenderer.h"

#include <QImage>
#include <QPainter>
#include <QVariantMap>
#include <functional>
#include <initializer_list>

namespace DrawerTest {

inline QVariantList nums(std::initializer_list<double> values)
{
    QVariantList out;
    for (double v : values) out.append(QYLNumberValue(v));
    return out;
}
inline QVariant name(const char *n) { return QYLPDFValue::name(QString::fromLatin1(n)); }
inline QVariantList names(std::initializer_list<const char *> list)
{
    QVariantList out;
    for (const char *n : list) out.append(name(n));
    return out;
}

// An annotation of the subtype with Rect and the given entries.
inline QYLPDFAnnotationPtr annot(const char *subtype, const QRectF &rect, const QVariantMap &entries = {})
{
    QYLPDFAnnotationPtr a = QYLPDFAnnotation::create(QString::fromLatin1(subtype));
    a->setObject(QYLRectToNumberArray(rect), QStringLiteral("Rect"));
    for (auto it = entries.begin(); it != entries.end(); ++it) a->setObject(it.value(), it.key());
    return a;
}

inline QVariantMap border(double width, const char *style = "S", const QVariant &dash = QVariant())
{
    QVariantMap bs { { QStringLiteral("W"), QYLNumberValue(width) }, { QStringLiteral("S"), name(style) } };
    if (dash.isValid()) bs.insert(QStringLiteral("D"), dash);
    return bs;
}

using Paint = std::function<void(QYLDrawingContext &)>;

// A y-up bitmap of `size` pixels (one per point unless `scale`), on a white or a clear ground.
inline QImage onImage(const QSize &size, const Paint &paint, bool white = false, qreal scale = 1)
{
    QYLBitmapContext context(QSize(int(size.width() * scale), int(size.height() * scale)));
    if (white) {
        context.setFillColor(QYLColor::rgb(1, 1, 1));
        context.fillRect(QRectF(0, 0, size.width() * scale, size.height() * scale));
        context.setFillColor(QYLColor::rgb(0, 0, 0));
    }
    context.scaleCTM(scale, scale);
    paint(context);
    return context.image().convertToFormat(QImage::Format_ARGB32);
}

// The same drawing on a PDF page of `size` points, y up, rasterised at one pixel per point.
inline QImage onPDF(const QSize &size, const Paint &paint, bool white = false, QByteArray *pdf = nullptr)
{
    auto context = QYLPDFContext::createInMemory(QRectF(QPointF(0, 0), QSizeF(size)));
    if (!context || !context->beginPage()) return QImage();
    context->scaleCTM(1, -1);
    context->translateCTM(0, -size.height());
    if (white) {
        context->setFillColor(QYLColor::rgb(1, 1, 1));
        context->fillRect(QRectF(0, 0, size.width(), size.height()));
        context->setFillColor(QYLColor::rgb(0, 0, 0));
    }
    paint(*context);
    if (!context->close()) return QImage();
    if (pdf) *pdf = context->data();
    const auto document = PDFReaderDocument::openData(context->data());
    if (!document) return QImage();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setTransform(QTransform(1, 0, 0, -1, 0, size.height()));
    PDFReaderRenderer::drawPage(&p, document->page(1));
    p.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

inline Paint drawing(const QYLAnnotationDrawerPtr &drawer)
{
    return [drawer](QYLDrawingContext &c) {
        if (drawer) drawer->drawInContext(&c);
    };
}

// The pixel that covers page point (x, y) of a y-up image at the scale.
inline QColor at(const QImage &image, double x, double y, double scale = 1)
{
    const int px = int(x * scale), py = image.height() - 1 - int(y * scale);
    if (px < 0 || py < 0 || px >= image.width() || py >= image.height()) return QColor(0, 0, 0, 0);
    return image.pixelColor(px, py);
}
inline bool inked(const QImage &image, double x, double y) { return at(image, x, y).alpha() > 128; }

// Page-space bounding box of the pixels whose alpha is above half (null when none).
inline QRect inkBox(const QImage &image, const std::function<bool(const QColor &)> &ink = {})
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (ink ? ink(c) : c.alpha() > 128) box |= QRect(x, image.height() - 1 - y, 1, 1);
        }
    return box;
}

// The largest difference of any channel between two images of one size (255 for sizes that differ).
inline int maxDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size()) return 255;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            worst = std::max({ worst, std::abs(p.red() - q.red()), std::abs(p.green() - q.green()),
                               std::abs(p.blue() - q.blue()), std::abs(p.alpha() - q.alpha()) });
        }
    return worst;
}

// The count of pixels that differ by more than `tolerance` in some channel.
inline int differingPixels(const QImage &a, const QImage &b, int tolerance)
{
    if (a.size() != b.size()) return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            if (std::abs(p.red() - q.red()) > tolerance || std::abs(p.green() - q.green()) > tolerance
                || std::abs(p.blue() - q.blue()) > tolerance || std::abs(p.alpha() - q.alpha()) > tolerance)
                ++n;
        }
    return n;
}

// Curve elements (quadratic and cubic pieces) of a path.
inline int curveCount(const QPainterPath &path)
{
    int n = 0;
    for (int i = 0; i < path.elementCount(); ++i) n += path.elementAt(i).type == QPainterPath::CurveToElement;
    return n;
}

} // namespace DrawerTest
