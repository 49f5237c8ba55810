/*
 * Draws through a QPainter with the state calls of a 2-D drawing library, on a painter lent by the
 * caller or on one the context owns for a bitmap, a scaled image or a PDF. Drawing calls do
 * nothing while the context is not valid. The PDF context starts a further Qt page whenever
 * Multiply blending goes on or off; close() then appends an update to the finished document that
 * joins those pages into one again, each part placed as a form. Pages must be begun before
 * drawing, and data() gives bytes only after close().
 */
#include "platform/graphics/QYLDrawingContext.h"
#include "platform/DeviceProfile.h"
#include "platform/graphics/CGGeometry.h"
#include <QBuffer>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <cmath>

namespace {
// Run when an owned painter begins and again for each PDF page. A borrowed painter keeps the pen,
// brush and hints its owner gave it.
void applyDefaults(QPainter *p)
{
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The drawing library's initial state: black fill and stroke, width 1, butt caps, miter joins.
    QPen pen(Qt::black, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    p->setPen(pen);
    p->setBrush(Qt::black);
}
}

// ---- QYLDrawingContext

QYLDrawingContext::QYLDrawingContext(QPainter *painter, const QSizeF &size, Origin origin)
    : m_painter(painter), m_size(size), m_origin(origin)
{
    // The save is paired with the restore in the destructor. The flip is combined with the
    // transform already set, so the caller's own placement still applies.
    if (!m_painter) return;
    m_painter->save();
    ++m_externalSaves;
    if (origin == Origin::BottomLeft) m_painter->setTransform(flipTransform(size.height()), true);
}

QYLDrawingContext::~QYLDrawingContext()
{
    // Gives a borrowed painter back in the state the constructor found, provided saveGState() and
    // restoreGState() were balanced. The painter must therefore outlive the context.
    if (!m_ownedPainter && m_painter) {
        while (m_externalSaves-- > 0) m_painter->restore();
    }
    endPainting();
}

// Starts painting on a device that a subclass holds. The device has to stay alive until
// endPainting(). `base` replaces the painter's transform instead of being combined with it. On
// failure no painter is left, so m_painter is null.
bool QYLDrawingContext::beginOwned(QPaintDevice *device, const QSizeF &size, Origin origin, const QTransform &base)
{
    m_ownedPainter = std::make_unique<QPainter>();
    m_size = size;
    m_origin = origin;
    if (!device || !m_ownedPainter->begin(device)) {
        m_ownedPainter.reset();
        m_painter = nullptr;
        return false;
    }
    m_painter = m_ownedPainter.get();
    applyDefaults(m_painter);
    m_painter->setTransform(base);
    return true;
}

void QYLDrawingContext::endPainting()
{
    // The isActive() test lets close(), a subclass destructor and the base destructor each call
    // this; only the first call ends the painter.
    if (m_ownedPainter && m_ownedPainter->isActive()) m_ownedPainter->end();
}

void QYLDrawingContext::saveGState()
{
    if (!isValid()) return;
    m_painter->save();
    // QPainter knows the dash only in multiples of the pen width, so the lengths in user units
    // need a stack of their own, kept in step with the painter's.
    m_dashStack.append(m_dash);
}

void QYLDrawingContext::restoreGState()
{
    if (!isValid()) return;
    m_painter->restore();
    // A restore without a matching save leaves the current dash as it is.
    if (!m_dashStack.isEmpty()) m_dash = m_dashStack.takeLast();
    // The restored state may carry another composition mode, and the PDF context has to hear of
    // it.
    blendModeChanged();
}
void QYLDrawingContext::translateCTM(qreal tx, qreal ty) { if (isValid()) m_painter->translate(tx, ty); }
void QYLDrawingContext::scaleCTM(qreal sx, qreal sy) { if (isValid()) m_painter->scale(sx, sy); }

void QYLDrawingContext::rotateCTM(qreal radians)
{
    // For a quarter turn c is 0 and s is 1, so (1, 0) maps to (0, 1): counter-clockwise to the eye
    // where y grows up, clockwise where it grows down.
    if (!isValid()) return;
    // The rotation matrix of the drawing library ([cos sin -sin cos]), whatever way y runs.
    const qreal c = std::cos(radians), s = std::sin(radians);
    m_painter->setTransform(QTransform(c, s, -s, c, 0, 0), true);
}

void QYLDrawingContext::concatCTM(const QTransform &transform)
{
    // Combined in front of the current matrix: points go through `transform` first, then through
    // what was set before.
    if (isValid()) m_painter->setTransform(transform, true);
}

QTransform QYLDrawingContext::CTM() const
{
    // Includes the base transform, such as the scale of an image context.
    return isValid() ? m_painter->combinedTransform() : QTransform();
}

void QYLDrawingContext::setFillColor(const QYLColor &color)
{
    if (isValid()) m_painter->setBrush(color.toQColor());
}

void QYLDrawingContext::setStrokeColor(const QYLColor &color)
{
    if (!isValid()) return;
    // The pen is read, changed in one property and set again, so width, cap, join and dash survive
    // a colour change.
    QPen pen = m_painter->pen();
    pen.setColor(color.toQColor());
    m_painter->setPen(pen);
}

void QYLDrawingContext::setLineWidth(qreal width)
{
    if (!isValid()) return;
    QPen pen = m_painter->pen();
    // A negative width becomes 0, which Qt draws as a line one device pixel wide.
    pen.setWidthF(std::max<qreal>(0, width));
    m_painter->setPen(pen);
    // The pattern was divided by the old width. Lengths 6 and 3 are stored in the pen as 6 and 3
    // at width 1, but must be 2 and 1 at width 3.
    if (!m_dash.lengths.isEmpty()) applyDash();
}

qreal QYLDrawingContext::lineWidth() const
{
    return isValid() ? m_painter->pen().widthF() : 0;
}

// A negative or non-finite length, a non-finite phase, an empty list or lengths that add up to 0
// all give a solid line.
void QYLDrawingContext::setLineDash(qreal phase, const QList<qreal> &lengths)
{
    if (!isValid()) return;
    Dash dash;
    qreal sum = 0;
    bool usable = std::isfinite(phase);
    for (qreal l : lengths) {
        if (!std::isfinite(l) || l < 0) usable = false;
        sum += l;
    }
    // An odd list is doubled: 1, 2, 3 becomes 1, 2, 3, 1, 2, 3, so the second round starts with a
    // gap of 1.
    if (usable && sum > 0 && std::isfinite(sum)) {
        dash.phase = phase;
        dash.lengths = lengths;
        // PDF repeats an odd array; Qt wants on/off pairs.
        if (dash.lengths.size() % 2) dash.lengths += lengths;
    }
    m_dash = dash;
    applyDash();
}

void QYLDrawingContext::applyDash()
{
    QPen pen = m_painter->pen();
    const qreal width = pen.widthF();
    // A zero width cannot divide the lengths, so the line is solid for now. m_dash is kept, and a
    // later setLineWidth() above 0 brings the dashes back.
    if (m_dash.lengths.isEmpty() || !(width > 0)) {
        pen.setStyle(Qt::SolidLine);
    } else {
        QList<qreal> pattern;
        pattern.reserve(m_dash.lengths.size());
        for (qreal l : m_dash.lengths) pattern.append(l / width);
        pen.setDashPattern(pattern);
        pen.setDashOffset(m_dash.phase / width);
    }
    m_painter->setPen(pen);
}

QRectF QYLDrawingContext::clipBoundingBox() const
{
    if (!isValid()) return CGRectNull();
    // Already in user space, so it needs no mapping, unlike the device rectangle below.
    if (m_painter->hasClipping()) return m_painter->clipBoundingRect();
    const QPaintDevice *device = m_painter->device();
    if (!device) return CGRectNull();
    // Device pixels of the whole device, back to user space.
    const QRectF deviceRect(0, 0, device->width(), device->height());
    // In an image context of 100 by 50 points at scale 2 the device is 200 by 100 pixels, and the
    // inverse gives 100 by 50 again. A matrix scaled to 0 on an axis has no inverse and gives the
    // null rectangle.
    bool invertible = false;
    const QTransform inverse = m_painter->deviceTransform().inverted(&invertible);
    if (!invertible) return CGRectNull();
    return inverse.mapRect(deviceRect);
}

void QYLDrawingContext::setLineCap(Qt::PenCapStyle cap)
{
    if (!isValid()) return;
    QPen pen = m_painter->pen();
    pen.setCapStyle(cap);
    m_painter->setPen(pen);
}

void QYLDrawingContext::setLineJoin(Qt::PenJoinStyle join)
{
    if (!isValid()) return;
    QPen pen = m_painter->pen();
    pen.setJoinStyle(join);
    m_painter->setPen(pen);
}

void QYLDrawingContext::setAlpha(qreal alpha) { if (isValid()) m_painter->setOpacity(std::clamp<qreal>(alpha, 0, 1)); }
void QYLDrawingContext::setBlendMode(QPainter::CompositionMode mode)
{
    if (!isValid()) return;
    m_painter->setCompositionMode(mode);
    // Called after the mode is set, because the PDF context reads the new mode from the painter.
    blendModeChanged();
}
void QYLDrawingContext::setShouldAntialias(bool on) { if (isValid()) m_painter->setRenderHint(QPainter::Antialiasing, on); }

void QYLDrawingContext::fillRect(const QRectF &rect)
{
    if (!isValid() || CGRectIsNull(rect)) return;
    m_painter->fillRect(CGRectStandardize(rect), m_painter->brush());
}

void QYLDrawingContext::strokeRect(const QRectF &rect)
{
    if (!isValid() || CGRectIsNull(rect)) return;
    // Stroked as a path, since QPainter::drawRect would also fill it with the current brush.
    QPainterPath path;
    path.addRect(CGRectStandardize(rect));
    m_painter->strokePath(path, m_painter->pen());
}

void QYLDrawingContext::clearRect(const QRectF &rect)
{
    if (!isValid() || CGRectIsNull(rect)) return;
    // Uses the painter's own save and restore, not saveGState(), so the temporary mode starts no
    // new part in a PDF. Opacity is set to 1 because a lower one would clear only partly.
    m_painter->save();
    m_painter->setCompositionMode(QPainter::CompositionMode_Clear);
    m_painter->setOpacity(1.0);
    m_painter->fillRect(CGRectStandardize(rect), Qt::transparent);
    m_painter->restore();
}

void QYLDrawingContext::fillEllipseInRect(const QRectF &rect)
{
    if (!isValid() || CGRectIsNull(rect)) return;
    QPainterPath path;
    path.addEllipse(CGRectStandardize(rect));
    m_painter->fillPath(path, m_painter->brush());
}

void QYLDrawingContext::strokeEllipseInRect(const QRectF &rect)
{
    if (!isValid() || CGRectIsNull(rect)) return;
    QPainterPath path;
    path.addEllipse(CGRectStandardize(rect));
    m_painter->strokePath(path, m_painter->pen());
}

void QYLDrawingContext::fillPath(const QPainterPath &path) { if (isValid()) m_painter->fillPath(path, m_painter->brush()); }
void QYLDrawingContext::strokePath(const QPainterPath &path) { if (isValid()) m_painter->strokePath(path, m_painter->pen()); }

void QYLDrawingContext::clipToRect(const QRectF &rect)
{
    if (!isValid()) return;
    // The null rectangle's infinite origin is no usable clip, so an empty rectangle stands in.
    // Clips only narrow; a wider one returns through restoreGState().
    m_painter->setClipRect(CGRectIsNull(rect) ? QRectF() : CGRectStandardize(rect), Qt::IntersectClip);
}

void QYLDrawingContext::clipToPath(const QPainterPath &path)
{
    if (isValid()) m_painter->setClipPath(path, Qt::IntersectClip);
}

void QYLDrawingContext::drawImage(const QRectF &rect, const QImage &image)
{
    if (!isValid() || image.isNull() || CGRectIsEmpty(rect)) return;
    // For a rectangle from y 10 to 30 the matrix below maps y to 40 - y, so the image's first row,
    // drawn at 10, lands on 30. That is upright where y grows up.
    const QRectF r = CGRectStandardize(rect);
    m_painter->save();
    // Mirror about the rect's middle line, so row 0 lands on max-y.
    m_painter->setTransform(QTransform(1, 0, 0, -1, 0, r.top() + r.bottom()), true);
    m_painter->drawImage(r, image);
    m_painter->restore();
}

// Without the mirroring of drawImage(): row 0 lies at min-y, which is upright where y grows down.
void QYLDrawingContext::drawImageInRect(const QRectF &rect, const QImage &image)
{
    if (!isValid() || image.isNull() || CGRectIsEmpty(rect)) return;
    m_painter->drawImage(CGRectStandardize(rect), image);
}

// ---- QYLBitmapContext

QYLBitmapContext::QYLBitmapContext(const QSize &pixelSize, QImage::Format format)
{
    // An empty size, or an image that cannot be allocated, leaves the context without a painter.
    if (pixelSize.isEmpty()) return;
    m_image = QImage(pixelSize, format);
    if (m_image.isNull()) return;
    m_image.fill(m_image.hasAlphaChannel() ? QColor(Qt::transparent) : QColor(Qt::black));
    // QImage counts rows from the top, so the base transform flips y for a bottom-left origin.
    beginOwned(&m_image, QSizeF(pixelSize), Origin::BottomLeft, flipTransform(pixelSize.height()));
}

QYLBitmapContext::~QYLBitmapContext()
{
    // m_image is destroyed before the base destructor runs, so the painter has to end here, while
    // its device still exists.
    endPainting();
}

QImage QYLBitmapContext::image() const
{
    // A deep copy: later drawing does not change it, and the painter goes on using m_image.
    return m_image.copy();
}

// ---- QYLImageContext

QYLImageContext::QYLImageContext(const QSizeF &size, bool opaque, qreal scale)
{
    // A scale of 0 or less asks for the device's screen scale, and 1 is used if that is not
    // positive either.
    m_scale = scale > 0 ? scale : DeviceProfile::current().screenScale;
    if (!(m_scale > 0)) m_scale = 1.0;
    // Rounded up so that a partly covered pixel is kept: 10.3 points at scale 2 are 20.6 pixels
    // and become 21.
    const QSize pixels(int(std::ceil(size.width() * m_scale)), int(std::ceil(size.height() * m_scale)));
    if (pixels.isEmpty()) return;
    m_image = QImage(pixels, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (m_image.isNull()) return;
    m_image.fill(opaque ? QColor(Qt::black) : QColor(Qt::transparent));
    // m_size stays in points; the scale in the base transform turns points into pixels.
    beginOwned(&m_image, size, Origin::TopLeft, QTransform::fromScale(m_scale, m_scale));
}

QYLImageContext::~QYLImageContext()
{
    endPainting();
}

QImage QYLImageContext::image() const
{
    QImage copy = m_image.copy();
    // Makes 200 pixels at scale 2 measure 100 points when drawn. It is set on the copy, since the
    // painter's transform already applies the scale to m_image.
    copy.setDevicePixelRatio(m_scale);
    return copy;
}

// ---- QYLPDFContext

QYLPDFContext::QYLPDFContext(const QString &path, const QRectF &defaultMediaBox) : m_defaultBox(defaultMediaBox), m_path(path)
{
    // An empty path selects the in-memory document, written through a buffer over m_bytes.
    if (path.isEmpty()) {
        m_buffer = std::make_unique<QBuffer>(&m_bytes);
        m_buffer->open(QIODevice::WriteOnly);
        m_writer = std::make_unique<QPdfWriter>(m_buffer.get());
    } else {
        m_writer = std::make_unique<QPdfWriter>(path);
    }
    // At 72 units to the inch, one unit of user space is one PDF point.
    m_writer->setResolution(72);
    m_writer->setCreator(QString());
}

std::unique_ptr<QYLPDFContext> QYLPDFContext::createInMemory(const QRectF &defaultMediaBox)
{
    return std::unique_ptr<QYLPDFContext>(new QYLPDFContext(QString(), defaultMediaBox));
}

std::unique_ptr<QYLPDFContext> QYLPDFContext::createWithFile(const QString &path, const QRectF &defaultMediaBox)
{
    // Refused here because the constructor would take an empty path as a request for memory.
    if (path.isEmpty()) return nullptr;
    return std::unique_ptr<QYLPDFContext>(new QYLPDFContext(path, defaultMediaBox));
}

QYLPDFContext::~QYLPDFContext()
{
    close();
}

bool QYLPDFContext::beginPage(const QRectF &mediaBox)
{
    if (m_closed) return false;
    // A page still open is ended first, so callers may begin pages one after another.
    if (m_inPage) endPage();
    QRectF box = CGRectStandardize(mediaBox.isEmpty() ? m_defaultBox : mediaBox);
    if (box.isEmpty()) box = QRectF(0, 0, 612, 792);
    const QPageLayout layout(QPageSize(box.size(), QPageSize::Point, QString(), QPageSize::ExactMatch),
                             QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
    // Set before the page starts, because a layout applies to the next page begun.
    m_writer->setPageLayout(layout);
    // Beginning the painter opens the first page by itself; each later one needs newPage(). If the
    // painter cannot begin, m_pages stays 0 and the next call tries again.
    if (m_pages == 0) {
        if (!beginOwned(m_writer.get(), box.size(), Origin::TopLeft, QTransform())) return false;
    } else if (!m_writer->newPage()) {
        return false;
    }
    // A fresh graphics state per page.
    painter()->save();
    // Pen, brush, matrix and mode would otherwise carry over from the previous page. The save
    // above is undone by endPage().
    applyDefaults(painter());
    painter()->resetTransform();
    painter()->setCompositionMode(QPainter::CompositionMode_SourceOver);
    ++m_pages;
    // m_pages counts the caller's pages, m_physicalPages the pages Qt writes. Each page starts
    // with one part that is not Multiply.
    m_segments.append({ Segment { m_physicalPages++, false } });
    m_inPage = true;
    return true;
}

void QYLPDFContext::blendModeChanged()
{
    if (!m_inPage || !isValid() || m_segments.isEmpty()) return;
    const bool multiply = painter()->compositionMode() == QPainter::CompositionMode_Multiply;
    // Only the change into or out of Multiply matters; other modes count as normal. Normal,
    // Multiply, normal gives three Qt pages for one page of the caller.
    if (multiply == m_segments.last().last().multiply) return;
    // The drawing from here on goes onto a page of Qt's own, which close() places as a form.
    if (!m_writer->newPage()) return;
    m_segments.last().append(Segment { m_physicalPages++, multiply });
    m_anyMultiply = m_anyMultiply || multiply;
}

void QYLPDFContext::endPage()
{
    if (!m_inPage) return;
    painter()->restore();
    m_inPage = false;
}

// The order matters: ending the painter makes Qt write the end of the document, and only then can
// the buffer close and composeBlendGroups() read complete bytes. Without any Multiply part the
// document stays as Qt wrote it.
bool QYLPDFContext::close()
{
    if (m_closed) return m_pages > 0;
    endPage();
    endPainting();
    m_closed = true;
    if (m_buffer) m_buffer->close();
    if (m_pages > 0 && m_anyMultiply && !composeBlendGroups()) {
        m_bytes.clear();
        return false;
    }
    return m_pages > 0;
}

namespace {

// Qt's PDF writer: one classic cross-reference table, no object streams, every object
// "N 0 obj" at the offset its row gives; page and resource dictionaries name their parts by
// reference, and stream lengths are objects of their own.
struct QtPdf {
    QByteArray bytes;
    QMap<int, QByteArray> objects;   // the text after "N 0 obj\n", up to the next object
    int size = 0;
    qint64 startxref = -1;
    int root = 0, info = 0;

    bool parse()
    {
        // The number after this last keyword is the table's offset; the 9 below skips the keyword
        // itself.
        const qsizetype sx = bytes.lastIndexOf("startxref");
        if (sx < 0) return false;
        startxref = bytes.mid(sx + 9).trimmed().split('\n').value(0).trimmed().toLongLong();
        if (startxref <= 0 || startxref >= sx || !bytes.mid(startxref).startsWith("xref")) return false;
        const qsizetype tr = bytes.indexOf("trailer", startxref);
        if (tr < 0 || tr > sx) return false;
        // The one classic table Qt writes: "xref", "0 n", then n rows of 20 bytes.
        const QList<QByteArray> lines = bytes.mid(startxref, tr - startxref).split('\n');
        if (lines.size() < 2) return false;
        const QList<QByteArray> section = lines[1].trimmed().split(' ');
        if (section.size() != 2 || section[0] != "0") return false;
        const int count = section[1].toInt();
        QMap<qint64, int> byOffset;
        for (int n = 1; n < count && n + 2 < lines.size(); ++n) {
            const QByteArray row = lines[n + 2].trimmed();
            if (!row.endsWith('n')) continue;
            byOffset.insert(row.left(10).toLongLong(), n);
        }
        // Marks where the last object ends. With objects at 15 and 200 and the table at 350, the
        // bodies run from 15 to 200 and from 200 to 350. Sorting by offset is needed because
        // object numbers need not follow file order.
        byOffset.insert(startxref, 0);
        for (auto it = byOffset.constBegin(); it != byOffset.constEnd(); ++it) {
            if (it.value() == 0) continue;
            const auto following = std::next(it);
            const qint64 start = it.key(), end = following == byOffset.constEnd() ? startxref : following.key();
            const QByteArray whole = bytes.mid(start, end - start);
            const QByteArray head = QByteArray::number(it.value()) + " 0 obj\n";
            // A header that does not match its row stops the parse, so no wrong bytes are copied
            // into the update.
            if (!whole.startsWith(head)) return false;
            objects.insert(it.value(), whole.mid(head.size()));
        }
        const QString trailer = QString::fromLatin1(bytes.mid(tr, sx - tr));
        size = QRegularExpression(QStringLiteral("/Size (\\d+)")).match(trailer).captured(1).toInt();
        root = QRegularExpression(QStringLiteral("/Root (\\d+) 0 R")).match(trailer).captured(1).toInt();
        info = QRegularExpression(QStringLiteral("/Info (\\d+) 0 R")).match(trailer).captured(1).toInt();
        return size > 0 && root > 0;
    }
    // The object number that `key` refers to, from the first match in `body`. 0 means none, as
    // object 0 is not an ordinary object.
    static int ref(const QByteArray &body, const char *key)
    {
        const QRegularExpression re(QStringLiteral("/%1 (\\d+) 0 R").arg(QLatin1String(key)));
        const QRegularExpressionMatch m = re.match(QString::fromLatin1(body));
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    }
    // The array with its brackets, up to the first closing one, so it suits flat arrays such as
    // Kids and MediaBox.
    static QByteArray array(const QByteArray &body, const char *key)
    {
        const QRegularExpression re(QStringLiteral("/%1\\s*(\\[[^\\]]*\\])").arg(QLatin1String(key)));
        const QRegularExpressionMatch m = re.match(QString::fromLatin1(body));
        return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
    }
    // A stream's dictionary entries and raw (still encoded) data.
    bool stream(int number, QByteArray *dict, QByteArray *data) const
    {
        const QByteArray body = objects.value(number);
        const qsizetype at = body.indexOf("\nstream\n");
        if (at < 0) return false;
        // The length is looked up in its own object, whose first line is the number.
        const int lengthObject = ref(body.left(at), "Length");
        bool ok = false;
        const qint64 length = objects.value(lengthObject).split('\n').value(0).trimmed().toLongLong(&ok);
        if (!ok) return false;
        // "\nstream\n" is 8 bytes long. The length is then checked against the body before the
        // data is cut out.
        const qsizetype dataStart = at + 8;
        if (length < 0 || dataStart + length > body.size()) return false;
        *dict = body.left(at);
        *data = body.mid(dataStart, length);
        return true;
    }
};

} // namespace

// Rewrites the pages through an incremental update: Qt's bytes stay in place and new objects, a
// table and a trailer are added behind them. Each part's content becomes a form, and the caller's
// page draws its forms in order. All checks and building come before the first write, so a failure
// there leaves the document unchanged by this method.
bool QYLPDFContext::composeBlendGroups()
{
    QtPdf pdf;
    if (m_buffer) {
        pdf.bytes = m_bytes;
    } else {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly)) return false;
        pdf.bytes = file.readAll();
    }
    if (!pdf.parse()) return false;
    const int pagesObject = QtPdf::ref(pdf.objects.value(pdf.root), "Pages");
    const QByteArray kids = QtPdf::array(pdf.objects.value(pagesObject), "Kids");
    QList<int> physical;
    {
        const QRegularExpression re(QStringLiteral("(\\d+) 0 R"));
        auto it = re.globalMatch(QString::fromLatin1(kids));
        while (it.hasNext()) physical << it.next().captured(1).toInt();
    }
    // Segments refer to Qt's pages by index in this list, so the counts must agree.
    if (pagesObject == 0 || physical.size() != m_physicalPages) return false;

    QByteArray update;
    QMap<int, qint64> offsets;
    // /Size is one above the highest object number, so new objects start there.
    int next = pdf.size;
    const qint64 base = pdf.bytes.size();
    const auto add = [&](int number, const QByteArray &body) {
        // Noted before the object is appended: with 5000 bytes in the document and 120 in the
        // update, the object lies at 5120.
        offsets.insert(number, base + update.size());
        update += QByteArray::number(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    const int multiplyState = next++;
    add(multiplyState, "<< /Type /ExtGState /BM /Multiply >>");

    QList<int> logicalPages;
    for (const QList<Segment> &segments : std::as_const(m_segments)) {
        // The joined page takes over the number of its first Qt page. The other Qt pages drop out
        // of the page list below, though their resources are still used by the forms.
        const int first = physical.value(segments.first().physicalPage);
        const QByteArray firstPage = pdf.objects.value(first);
        const QByteArray box = QtPdf::array(firstPage, "MediaBox");
        QByteArray content, xobjects;
        int index = 0;
        for (const Segment &segment : segments) {
            const QByteArray page = pdf.objects.value(physical.value(segment.physicalPage));
            QByteArray dict, data;
            if (!pdf.stream(QtPdf::ref(page, "Contents"), &dict, &data)) return false;
            // The data is copied still compressed, so the form has to name the same filter.
            const bool deflated = dict.contains("/FlateDecode");
            const int form = next++;
            add(form, "<< /Type /XObject /Subtype /Form /BBox " + box + " /Resources "
                          + QByteArray::number(QtPdf::ref(page, "Resources")) + " 0 R"
                          + (deflated ? " /Filter /FlateDecode" : "") + " /Length " + QByteArray::number(data.size())
                          + " >>\nstream\n" + data + "\nendstream");
            const QByteArray name = "/QYLFm" + QByteArray::number(index++);
            xobjects += name + " " + QByteArray::number(form) + " 0 R ";
            // q and Q keep the Multiply state to this one form, so the next part starts from the
            // normal state.
            content += segment.multiply ? "q /QYLBM gs " + name + " Do Q\n" : "q " + name + " Do Q\n";
        }
        const int contents = next++;
        add(contents, "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream");
        const int resources = next++;
        add(resources, "<< /XObject << " + xobjects + ">> /ExtGState << /QYLBM " + QByteArray::number(multiplyState) + " 0 R >> >>");
        QByteArray page = "<< /Type /Page /Parent " + QByteArray::number(pagesObject) + " 0 R /Contents "
            + QByteArray::number(contents) + " 0 R /Resources " + QByteArray::number(resources) + " 0 R /MediaBox " + box;
        if (const int annots = QtPdf::ref(firstPage, "Annots")) page += " /Annots " + QByteArray::number(annots) + " 0 R";
        add(first, page + " >>");
        logicalPages << first;
    }
    QByteArray kidsList;
    for (int p : logicalPages) kidsList += QByteArray::number(p) + " 0 R ";
    // Replaces the page tree under its old number, so the catalog and each page's /Parent still
    // point to it.
    add(pagesObject, "<< /Type /Pages /Kids [ " + kidsList + "] /Count " + QByteArray::number(logicalPages.size()) + " >>");

    const qint64 xref = base + update.size();
    update += "xref\n0 1\n0000000000 65535 f \n";
    // Each object gets a section of its own, since rewritten and new numbers leave gaps. A row is
    // 20 bytes: offset 5120 is written as 0000005120, then the generation and n.
    for (auto it = offsets.constBegin(); it != offsets.constEnd(); ++it)
        update += QByteArray::number(it.key()) + " 1\n" + QByteArray::number(it.value()).rightJustified(10, '0') + " 00000 n \n";
    update += "trailer\n<< /Size " + QByteArray::number(next) + " /Root " + QByteArray::number(pdf.root) + " 0 R";
    if (pdf.info) update += " /Info " + QByteArray::number(pdf.info) + " 0 R";
    // /Prev leads to Qt's table, where readers find the objects that were not replaced.
    update += " /Prev " + QByteArray::number(pdf.startxref) + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";

    if (m_buffer) {
        m_bytes += update;
        return true;
    }
    QFile file(m_path);
    // Opened for appending, because the offsets count on the update starting right behind the
    // bytes read above.
    if (!file.open(QIODevice::Append)) return false;
    return file.write(update) == update.size() && file.flush();
}

QByteArray QYLPDFContext::data() const
{
    // Before close() the bytes lack their end. A document written to a file leaves m_bytes empty.
    return m_closed ? m_bytes : QByteArray();
}
