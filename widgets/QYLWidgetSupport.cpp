/*
 * Supplies shared helpers for fonts, hairlines, plain images and touch scrolling. Screen scale and
 * phone checks are read from the device profile on each call, while the list of installed font
 * families is read once. Touch scrolling works through an event filter on the viewport that turns
 * one-finger movement into scroll bar values.
 */
#include "widgets/QYLWidgetSupport.h"
#include "platform/DeviceProfile.h"
#include <QApplication>
#include <QFontDatabase>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTouchEvent>
#include <QWidget>

namespace {
// Parented to its scroll area, so it dies with it and `m_area` needs no check.
class TouchScrollFilter : public QObject {
public:
    explicit TouchScrollFilter(QAbstractScrollArea *area) : QObject(area), m_area(area) {}
protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate: {
            auto *t = static_cast<QTouchEvent *>(event);
            if (t->points().size() != 1) return false;
            const QPointF at = t->points().first().position();
            if (event->type() == QEvent::TouchUpdate) {
                const QPointF d = at - m_last;
                // `m_last` stays at the touch point until the drag starts, so slow movement adds
                // up: steps of 3 and 3 pixels give 6, pass the threshold of 4, and scroll by the
                // full 6.
                if (!m_dragging && (std::abs(d.x()) > 4 || std::abs(d.y()) > 4)) m_dragging = true;
                if (m_dragging) {
                    // Subtracting makes the content follow the finger: a move 10 down lowers the
                    // vertical value by 10. The scroll bar clamps the result to its range.
                    m_area->horizontalScrollBar()->setValue(m_area->horizontalScrollBar()->value() - int(d.x()));
                    m_area->verticalScrollBar()->setValue(m_area->verticalScrollBar()->value() - int(d.y()));
                    m_last = at;
                }
            } else {
                m_last = at;
                m_dragging = false;
            }
            return false;   // taps still reach the content as clicks
        }
        case QEvent::TouchEnd:
        case QEvent::TouchCancel: m_dragging = false; return false;
        default: return false;
        }
    }
private:
    QAbstractScrollArea *m_area;
    QPointF m_last;
    bool m_dragging = false;
};
}

namespace QYLWidgetSupport {

// The result can be nullptr, so callers must check it.
QWidget *keyWindow()
{
    if (QWidget *w = QApplication::activeWindow()) return w;
    const auto tops = QApplication::topLevelWidgets();
    for (QWidget *w : tops) {
        if (w->isVisible() && w->isWindow() && !(w->windowFlags() & Qt::Popup) && !(w->windowFlags() & Qt::ToolTip))
            return w;
    }
    return nullptr;
}

QFont fontNamed(const QString &name, qreal pointSize)
{
    // Splits at the first dash: "HelveticaNeue-LightItalic" gives the base "HelveticaNeue" and the
    // style "LightItalic". Without a dash the style is empty, which ends as normal weight,
    // upright.
    const int dash = name.indexOf(QLatin1Char('-'));
    const QString base = dash < 0 ? name : name.left(dash);
    const QString style = dash < 0 ? QString() : name.mid(dash + 1);

    // "HelveticaNeue" → "Helvetica Neue".
    QString family;
    for (int i = 0; i < base.size(); ++i) {
        // A space goes in only where a capital follows a small letter, so a run of capitals stays
        // together.
        if (i > 0 && base.at(i).isUpper() && base.at(i - 1).isLower()) family += QLatin1Char(' ');
        family += base.at(i);
    }
    // Read on the first call and kept; a family installed later is not noticed here.
    static const QStringList installed = QFontDatabase::families();
    QFont font;
    if (installed.contains(family, Qt::CaseInsensitive)) {
        font.setFamily(family);
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setStyleHint(QFont::SansSerif);
    }
    font.setPointSizeF(pointSize);
    QFont::Weight weight = QFont::Normal;
    // The weight is matched at the start of the style and the slant anywhere in it, so
    // "LightItalic" sets both. An unknown weight stays Normal.
    if (style.startsWith(QLatin1String("UltraLight"))) weight = QFont::ExtraLight;
    else if (style.startsWith(QLatin1String("Light"))) weight = QFont::Light;
    else if (style.startsWith(QLatin1String("Medium"))) weight = QFont::Medium;
    else if (style.startsWith(QLatin1String("Bold"))) weight = QFont::Bold;
    font.setWeight(weight);
    font.setItalic(style.contains(QLatin1String("Italic")));
    return font;
}

QFont boldSystemFont(qreal pointSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(pointSize);
    font.setBold(true);
    return font;
}

qreal onePixelBorderWidth()
{
    const double scale = DeviceProfile::current().screenScale;
    // A scale of 2 gives 0.5; a zero or negative scale falls back to 1.0 instead of dividing by
    // it.
    return scale > 0 ? 1.0 / scale : 1.0;
}

QImage imageWithColor(const QColor &color)
{
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

void enableTouchScrolling(QAbstractScrollArea *area)
{
    if (!area) return;
    area->viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    // Call this once per scroll area: each call adds another filter, and two filters would scroll
    // twice the distance.
    area->viewport()->installEventFilter(new TouchScrollFilter(area));
}

bool isPhone() { return DeviceProfile::current().isPhone(); }

} // namespace QYLWidgetSupport
