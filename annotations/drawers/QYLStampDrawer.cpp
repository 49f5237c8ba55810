#include "annotations/drawers/QYLStampDrawer.h"

#include "annotations/drawers/QYLDrawerSupport.h"
#include "annotations/drawers/QYLStampStyle.h"
#include "foundation/Util.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/graphics/CGGeometry.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "platform/graphics/QYLPathAdditions.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QImageReader>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <algorithm>
#include <atomic>
#include <cmath>

using namespace QYLDrawerSupport;

namespace {

std::atomic<int> g_imageLimitMB { 64 };

QString textOf(const QYLPDFAnnotationPtr &annotation, const char *key)
{
    if (!annotation) return QString();
    const QVariant v = QYLPDFValue::resolved(annotation->objectForKey(QString::fromLatin1(key)));
    if (QYLPDFValue::isString(v) || QYLPDFValue::isName(v)) return nameOf(v);
    if (QYLPDFValue::isBinaryString(v)) return QString::fromUtf8(v.toByteArray());
    return QString();
}

double numberOf(const QVariantMap &style, const char *key, double fallback)
{
    const QVariant v = style.value(QString::fromLatin1(key));
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok && std::isfinite(d) ? d : fallback;
}

// "#RRGGBB": the colour of the digits after the first character; black when unreadable.
QYLColor styleColor(const QVariantMap &style, const char *key)
{
    const QString text = style.value(QString::fromLatin1(key)).toString();
    const QColor c = Util::colorFromHexValue(text.mid(1));
    return c.isValid() ? QYLColor::fromQColor(c) : QYLColor::rgb(0, 0, 0);
}

} // namespace

QYLStampDrawer::QYLStampDrawer(QYLPDFAnnotationPtr annotation) : QYLAnnotationDrawer(std::move(annotation))
{
    const QYLStampStyle styles;
    const QString fullName = textOf(m_annot, "Name");
    if (fullName.isEmpty()) {
        m_Name = QStringLiteral("Draft");
    } else {
        m_Name = fullName.section(QLatin1Char('/'), -1);
        const QString head = m_Name.left(2);
        if (m_Name.size() >= 2 && (head == QLatin1String("SB") || head == QLatin1String("SH") || head == QLatin1String("#D"))) {
            m_prefix = head;
            m_Name = m_Name.mid(2);
        }
    }
    m_stampStyle = styles.styleForStamp(m_Name);
    if (m_stampStyle.isEmpty()) {
        const QString subject = textOf(m_annot, "Subj").remove(QLatin1Char(' '));
        if (!subject.isEmpty()) {
            m_Name = subject;
            m_stampStyle = styles.styleForStamp(m_Name);
        }
    }
}

int QYLStampDrawer::imageAllocationLimitMB()
{
    return g_imageLimitMB.load();
}

void QYLStampDrawer::setImageAllocationLimitMB(int megabytes)
{
    g_imageLimitMB.store(std::max(megabytes, 0));
}

QImage QYLStampDrawer::decodeStampImage(const QByteArray &bytes)
{
    if (bytes.isEmpty()) return QImage();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readImageWithinLimit(reader);
}

QImage QYLStampDrawer::readImageWithinLimit(QImageReader &reader)
{
    int limit = imageAllocationLimitMB();
    if (QImageReader::allocationLimit() > 0) limit = std::min(limit, QImageReader::allocationLimit());
    const QSize size = reader.size();
    // The header's size first: a picture larger than the limit is never decoded.
    if (!size.isValid() || size.isEmpty()) return QImage();
    if (double(size.width()) * double(size.height()) * 4.0 > double(limit) * 1024.0 * 1024.0) return QImage();
    QImage image;
    if (!reader.read(&image)) return QImage();
    return image;
}

QFont QYLStampDrawer::fontOfStyle(const QString &name, qreal size)
{
    QString family = name;
    bool bold = false, italic = false;
    const int dash = name.lastIndexOf(QLatin1Char('-'));
    if (dash > 0) {
        const QString face = name.mid(dash + 1).toLower();
        if (face == QLatin1String("bold") || face == QLatin1String("bolditalic") || face == QLatin1String("italic")
            || face == QLatin1String("oblique") || face == QLatin1String("boldoblique")) {
            family = name.left(dash);
            bold = face.startsWith(QLatin1String("bold"));
            italic = face.contains(QLatin1String("italic")) || face.contains(QLatin1String("oblique"));
        }
    }
    QFont font(family.isEmpty() ? QStringLiteral("DejaVu Sans") : family);
    font.setBold(bold);
    font.setItalic(italic);
    font.setPointSizeF(std::clamp<qreal>(std::isfinite(size) ? size : 1, 0.1, 4000));
    return font;
}

QSizeF QYLStampDrawer::textSize(const QString &text, const QFont &font, QPaintDevice *device)
{
    if (text.isEmpty()) return QSizeF(0, 0);
    const QFontMetricsF metrics = device ? QFontMetricsF(font, device) : QFontMetricsF(font);
    return metrics.size(0, text);
}

qreal QYLStampDrawer::cornerRadius(qreal r, qreal h)
{
    if (h <= 5) return 0;
    if (h <= 15) return r / 3;
    if (h <= 25) return r / 2;
    return r;
}

void QYLStampDrawer::QYLAddStampRoundedRectPath(QPainterPath &path, const QRectF &rect, qreal radius)
{
    const qreal x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    const qreal r = cornerRadius(radius, h);
    path.moveTo(x, y + r);
    QYLPathAdditions::addArcToPoint(path, QPointF(x, y), QPointF(x + w, y), r);
    QYLPathAdditions::addArcToPoint(path, QPointF(x + w, y), QPointF(x + w, y + h), r);
    QYLPathAdditions::addArcToPoint(path, QPointF(x + w, y + h), QPointF(x, y + h), r);
    QYLPathAdditions::addArcToPoint(path, QPointF(x, y + h), QPointF(x, y), r);
    path.closeSubpath();
}

void QYLStampDrawer::QYLAddStampArrowPath(QPainterPath &path, const QRectF &rect, qreal radius, qreal tip)
{
    const qreal x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    const qreal r = cornerRadius(radius, h);
    path.moveTo(x, y + h);
    path.lineTo(x - tip, y + h / 2);
    path.lineTo(x, y);
    QYLPathAdditions::addArcToPoint(path, QPointF(x + w, y), QPointF(x + w, y + r), r);
    QYLPathAdditions::addArcToPoint(path, QPointF(x + w, y + h), QPointF(x + w - r, y + h), r);
    path.closeSubpath();
}

QString QYLStampDrawer::labelText() const
{
    const QString text = m_stampStyle.value(QStringLiteral("text")).toString();
    if (m_prefix != QLatin1String("#D")) return text;
    const QDateTime created = Util::dateFromPDFString(textOf(m_annot, "CreationDate"));
    const QString when = created.isValid() ? QLocale().toString(created.toLocalTime(), QStringLiteral("HH:mm AP, MMM dd, yyyy"))
                                           : QString();
    return text + QLatin1Char('\n') + QStringLiteral("By %1 at %2").arg(textOf(m_annot, "T"), when);
}

void QYLStampDrawer::drawContent(QYLDrawingContext &context)
{
    if (!m_annot) return;
    QRectF R = CGRectStandardize(m_Rect);
    const double theta = rotateOf(*m_annot);
    QTransform undoRotation;
    if (theta != 0) {
        const double a = QYLDegreesToRadians(theta);
        context.rotateCTM(a);
        const double c = std::cos(-a), s = std::sin(-a);
        R = CGRectStandardize(QTransform(c, s, -s, c, 0, 0).mapRect(R));
        undoRotation = QTransform(std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0).inverted();
    }
    const QRectF clip = usableClip(context);
    if (!isFinite(R) || CGRectIsEmpty(R) || !meetsClip(R, clip)) return;

    auto drawPicture = [&](const QImage &image) {
        context.saveGState();
        context.setAlpha(m_CA);
        context.painter()->setRenderHint(QPainter::SmoothPixmapTransform);
        context.drawImage(R, image);
        context.restoreGState();
    };

    const bool hasAP = m_annot->hasAP();
    // An image stamp not saved yet: its picture is a stream of the page (or the document).
    const QVariant imageEntry = m_annot->objectForKey(QStringLiteral("Image"));
    if (!m_annot->isInPDFFile() && !hasAP && imageEntry.metaType().id() == QMetaType::QImage) {
        // A picture stamp being made holds its picture itself until a page stores it.
        const QImage image = imageEntry.value<QImage>();
        if (!image.isNull()) drawPicture(image);
        return;
    }
    if (!m_annot->isInPDFFile() && !hasAP && imageEntry.isValid()) {
        const std::shared_ptr<QYLPDFPage> page = m_annot->page();
        const std::shared_ptr<QYLPDFDocument> document = page ? page->document() : m_annot->document();
        if (page || document) {
            QByteArray bytes;
            if (page) bytes = page->extractStreamData(QYLPDFValue::indirectObject(imageEntry));
            else if (const QYLStreamObjectPtr stream = QYLPDFValue::streamObject(imageEntry)) bytes = document->extractStreamData(stream);
            const QImage image = decodeStampImage(bytes);
            if (!image.isNull()) drawPicture(image);
            return;
        }
    }
    if (hasAP) {
        context.saveGState();
        if (theta != 0) context.concatCTM(undoRotation);
        const bool drawn = m_annot->drawInContext(&context);
        context.restoreGState();
        if (drawn) return;
    } else {
        const QImage attached = m_annot->attachedStampImage();
        if (!attached.isNull()) {
            drawPicture(attached);
            return;
        }
    }

    // The label.
    if (m_stampStyle.isEmpty()) return;
    const QYLColor background = styleColor(m_stampStyle, "BgColor");
    const QYLColor textColor = styleColor(m_stampStyle, "Color");
    const double padding = numberOf(m_stampStyle, "Padding", 0);
    const double opacity = numberOf(m_stampStyle, "Opacity", 1);
    const double fontSize = numberOf(m_stampStyle, "Font_Size", 12);
    const QString fontName = m_stampStyle.value(QStringLiteral("Font")).toString();
    if (m_prefix.isEmpty()
        && (m_Name == QLatin1String("Witness") || m_Name == QLatin1String("InitialHere") || m_Name == QLatin1String("SignHere")))
        m_prefix = QStringLiteral("SH");
    const bool signHere = isSignHere();
    const bool dynamic = m_prefix == QLatin1String("#D");
    const QString text = labelText();
    QPaintDevice *device = context.painter()->device();

    context.setAlpha(std::min(opacity, m_CA));
    context.setFillColor(background);
    context.setStrokeColor(textColor);

    const QFont styleFont = fontOfStyle(fontName, fontSize);
    const QSizeF measured = textSize(text, styleFont, device);
    // A label without any text to measure has no proportions to fit.
    if (!(measured.width() > 0) && !(measured.height() > 0)) return;
    const double W0 = padding + measured.width();
    const double H0 = padding + measured.height();
    if (!(W0 > 0) || !(H0 > 0) || !std::isfinite(W0) || !std::isfinite(H0)) return;
    const double Wt = signHere ? 1.25 * W0 : W0;
    QRectF label = R;
    if (Wt / R.width() != H0 / R.height()) {
        const float s = float(R.height() / H0);
        const double w = Wt * s;
        label = QRectF(R.center().x() - w / 2, R.y(), w, R.height());
    }
    const float s2 = float(label.height() / H0);
    QRectF textBox = label;
    double tip = 0;
    if (signHere) {
        const double width = W0 * s2;
        textBox = QRectF(label.right() - width, label.y(), width, label.height());
        tip = label.width() - width;
    }
    const QFont fitted = fontOfStyle(fontName, s2 * fontSize);
    const QSizeF fittedSize = textSize(text, fitted, device);
    const QRectF textRect(textBox.center().x() - fittedSize.width() / 2, textBox.center().y() - fittedSize.height() / 2,
                          fittedSize.width(), fittedSize.height());
    const QRectF frame = CGRectStandardize(CGRectInset(textBox, 0.25, 0.25));
    if (CGRectIsEmpty(frame) || !isFinite(frame)) return;

    // Background.
    context.saveGState();
    QPainterPath shape;
    shape.setFillRule(Qt::WindingFill);
    if (signHere) QYLAddStampArrowPath(shape, frame, 5, tip);
    else QYLAddStampRoundedRectPath(shape, label, 5);
    context.clipToPath(shape);
    {
        const double mid = frame.center().y();
        QLinearGradient gradient(QPointF(frame.left() - tip, mid), QPointF(frame.right(), mid));
        gradient.setColorAt(0, Qt::white);
        gradient.setColorAt(0.5, background.toQColor());
        gradient.setColorAt(1, background.toQColor());
        context.painter()->fillPath(shape, gradient);
    }
    context.restoreGState();

    // Outline.
    context.setLineWidth(0.5);
    QPainterPath outline;
    if (signHere) QYLAddStampArrowPath(outline, frame, 5, tip);
    else QYLAddStampRoundedRectPath(outline, frame, 5);
    context.strokePath(outline);

    // Text, upright.
    context.setAlpha(m_CA);
    const QColor ink = signHere ? QColor(Qt::black) : textColor.toQColor();
    context.saveGState();
    QPainter *painter = context.painter();
    painter->translate(textRect.left(), textRect.bottom());
    painter->scale(1, -1);
    painter->setPen(ink);
    const QRectF box(0, 0, textRect.width(), textRect.height());
    if (dynamic) {
        const QString title = m_stampStyle.value(QStringLiteral("text")).toString();
        const QString byLine = text.section(QLatin1Char('\n'), 1);
        painter->setFont(fontOfStyle(fontName, s2 * fontSize * 1.5));
        painter->drawText(QRectF(0, 0, box.width(), box.height() * 2 / 3), int(Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap), title);
        painter->setFont(fitted);
        painter->drawText(QRectF(0, box.height() * 3 / 5, box.width(), box.height() / 3),
                          int(Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap), byLine);
    } else {
        painter->setFont(fitted);
        painter->drawText(box, int(Qt::AlignCenter | Qt::TextWordWrap), text);
    }
    context.restoreGState();
}
