/*
 * Turns PDF font names into installed fonts and measures and draws wrapped text in user units.
 * Measuring and drawing share layOut(), so the same text, font and size break into the same lines
 * in both. Family lookups are cached for the whole process under a mutex, while the layout device
 * exists once per thread.
 */
#include "pdfkit/annotations/QYLPDFOSAnnotationText.h"

#include <QFontDatabase>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>
#include <mutex>

namespace {

// The name is in lower case because it is compared with a lowered key; the candidates are in order
// of preference.
struct FamilyList {
    const char *name;
    QStringList candidates;
};

const QList<FamilyList> &familyLists()
{
    static const QList<FamilyList> lists{
        {"helvetica", {"Helvetica", "Nimbus Sans", "Nimbus Sans L", "Liberation Sans", "Arial", "DejaVu Sans"}},
        {"arial", {"Arial", "Liberation Sans", "Nimbus Sans", "Helvetica", "DejaVu Sans"}},
        {"courier", {"Courier", "Nimbus Mono PS", "Liberation Mono", "Courier New", "DejaVu Sans Mono"}},
        {"times", {"Times", "Nimbus Roman", "Liberation Serif", "Times New Roman", "DejaVu Serif"}},
        {"noteworthy", {"Noteworthy", "Comic Neue", "Comic Sans MS", "DejaVu Sans"}},
    };
    return lists;
}

// Guards g_familyCache. Misses are cached too, as empty strings, so a family installed later is
// not noticed while the process runs.
std::mutex g_familyLock;
QHash<QString, QString> g_familyCache;

// The name without its style part ("Helvetica-BoldOblique" -> "Helvetica"), and the style.
void splitName(const QString &name, QString *family, bool *bold, bool *italic)
{
    // The first hyphen takes precedence and a comma counts only without one: "Arial,Bold" gives
    // "Arial" and bold.
    qsizetype cut = name.indexOf(QLatin1Char('-'));
    if (cut < 0) cut = name.indexOf(QLatin1Char(','));
    *family = cut < 0 ? name : name.left(cut);
    const QString style = cut < 0 ? QString() : name.mid(cut + 1);
    *bold = style.contains(QLatin1String("Bold"), Qt::CaseInsensitive);
    *italic = style.contains(QLatin1String("Oblique"), Qt::CaseInsensitive)
           || style.contains(QLatin1String("Italic"), Qt::CaseInsensitive);
}

// A 72 dpi device for layout, so that a font of n points is n user units high.
QPaintDevice *layoutDevice()
{
    // One image per thread, so threads laying out text do not share a paint device. 2835 dots per
    // metre times 0.0254 is about 72 dpi.
    thread_local QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(2835);
        image.setDotsPerMeterY(2835);
        return image;
    }();
    return &device;
}

QString lineText(const QString &text)
{
    QString t = text;
    // The pair has to go first; replaced separately, its two characters would make two breaks and
    // an extra blank line. QTextLayout breaks at the separator, not at a plain newline.
    t.replace(QStringLiteral("\r\n"), QString(QChar::LineSeparator));
    t.replace(QLatin1Char('\n'), QChar::LineSeparator);
    t.replace(QLatin1Char('\r'), QChar::LineSeparator);
    return t;
}

struct LaidOut {
    std::unique_ptr<QTextLayout> layout;
    // The layout can hold one more line than this, the one that did not fit and was never
    // positioned, so drawing must stop at this count.
    int fittingLines = 0;
    qreal width = 0;
    qreal height = 0;
};

LaidOut layOut(const QString &text, const QFont &font, const QSizeF &frame)
{
    LaidOut out;
    out.layout = std::make_unique<QTextLayout>(lineText(text), font, layoutDevice());
    QTextOption option;
    // A word wider than the frame is broken inside rather than running past the edge.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setUseDesignMetrics(true);
    out.layout->setTextOption(option);
    out.layout->beginLayout();
    qreal y = 0;
    const qreal width = std::max<qreal>(frame.width(), 0);
    for (;;) {
        QTextLine line = out.layout->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (y + line.height() > frame.height() + 1e-6) break;
        line.setPosition(QPointF(0, y));
        y += line.height();
        out.width = std::max(out.width, line.naturalTextWidth());
        ++out.fittingLines;
    }
    out.layout->endLayout();
    out.height = y;
    return out;
}

} // namespace

namespace QYLPDFOSAnnotationText {

QString familyForName(const QString &name)
{
    QString family;
    bool bold = false, italic = false;
    splitName(name, &family, &bold, &italic);
    // The style is not part of the key, so "Helvetica" and "Helvetica-Bold" share one entry.
    const QString key = family.toLower();
    // Held during the font database query as well, so each key is looked up only once.
    std::lock_guard lock(g_familyLock);
    const auto cached = g_familyCache.constFind(key);
    if (cached != g_familyCache.constEnd()) return cached.value();
    QString found;
    for (const FamilyList &list : familyLists()) {
        if (key != QLatin1String(list.name)) continue;
        const QStringList installed = QFontDatabase::families();
        for (const QString &candidate : list.candidates) {
            if (installed.contains(candidate, Qt::CaseInsensitive)) {
                found = candidate;
                break;
            }
        }
        break;
    }
    g_familyCache.insert(key, found);
    return found;
}

QFont fontForName(const QString &name, qreal pointSize)
{
    QString family;
    bool bold = false, italic = false;
    splitName(name, &family, &bold, &italic);
    const QString mapped = familyForName(name);
    // A family without a list or an installed candidate is passed to Qt under its own name.
    QFont font(mapped.isEmpty() ? family : mapped);
    // The negated test also catches NaN; zero, negative and infinite sizes become 12 too.
    if (!(pointSize > 0) || !std::isfinite(pointSize)) pointSize = 12;
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    font.setItalic(italic);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    return font;
}

QSizeF suggestFrameSize(const QString &text, const QFont &font, const QSizeF &constraint)
{
    if (text.isEmpty()) return QSizeF(0, 0);
    const LaidOut laid = layOut(text, font, constraint);
    // The width is that of the widest line, not the constraint, and the height covers only lines
    // that fit. It is zero if not even the first fits.
    return QSizeF(laid.width, laid.height);
}

void drawTextInRect(QPainter *painter, const QString &text, const QFont &font, const QColor &color,
                    const QRectF &rect)
{
    if (!painter || text.isEmpty() || !(rect.width() > 0) || !(rect.height() > 0)) return;
    const LaidOut laid = layOut(text, font, rect.size());
    if (laid.fittingLines == 0) return;
    painter->save();
    // Expects a painter whose y axis points up. The origin moves to the top edge and y is flipped
    // for Qt's downward layout: for y 20 and height 50, layout y 14 lands at 56.
    painter->translate(rect.x(), rect.y() + rect.height());
    painter->scale(1, -1);
    painter->setPen(color);
    for (int i = 0; i < laid.fittingLines; ++i) laid.layout->lineAt(i).draw(painter, QPointF(0, 0));
    painter->restore();
}

} // namespace QYLPDFOSAnnotationText
