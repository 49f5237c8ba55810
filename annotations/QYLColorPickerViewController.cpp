/*
 * Builds a grid of colour swatches, recent ones above the standard set, and handles their presses.
 * Each press runs chooseColor, which updates the stored recent list and then informs the delegate.
 * The constructor reads that list once, so a new choice appears in the recent row only when
 * another picker is built. A swatch's tooltip holds its hex text, which is also how buttonForColor
 * finds it.
 */
#include "annotations/QYLColorPickerViewController.h"

#include "foundation/Util.h"
#include "platform/UserDefaults.h"

#include <QGridLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
const QString kColorKey = QStringLiteral("Color_Key");
constexpr int kColumns = 5;
constexpr int kMaxRecent = 5;

QString styleFor(const QColor &color)
{
    return QStringLiteral("QToolButton { background: %1; border: 1px solid #999999; border-radius: 3px; }")
        .arg(color.name(QColor::HexRgb));
}
}

QString QYLColorPickerView::hexValueFromColor(const QColor &color)
{
    const QColor c = color.isValid() ? color.toRgb() : QColor(Qt::black);
    // The product is truncated, not rounded: 0.5 gives 127, written "7F". The clamp keeps the
    // result within two hexadecimal digits.
    const auto byte = [](double v) { return int(std::clamp(v, 0.0, 1.0) * 255); };
    return QString::asprintf("%02X%02X%02X", byte(c.redF()), byte(c.greenF()), byte(c.blueF()));
}

QColor QYLColorPickerView::colorFromHexValue(const QString &hex) { return Util::colorFromHexValue(hex); }

QList<QColor> QYLColorPickerViewController::standardColors()
{
    static const char *const names[] = {
        "#000000", "#555555", "#AAAAAA", "#FFFFFF", "#FF0000", "#FF8500", "#FFFF00", "#00FF00", "#008000", "#00FFFF",
        "#0000FF", "#000080", "#FF00FF", "#800080", "#8B4513",
    };
    QList<QColor> out;
    for (const char *n : names) out << QColor(QString::fromLatin1(n));
    return out;
}

QString QYLColorPickerViewController::recentKey() const
{
    // The stored value is itself the name of another key, looked up afresh on each call. When it
    // is empty, recent colours are neither loaded nor saved.
    return UserDefaults::standard().stringForKey(kColorKey);
}

QYLColorPickerViewController::QYLColorPickerViewController(const QColor &color, QWidget *parent)
    : QWidget(parent), m_color(color)
{
    const QString key = recentKey();
    if (!key.isEmpty()) {
        for (const QVariant &v : UserDefaults::standard().arrayForKey(key)) {
            const QColor c = QYLColorPickerView::colorFromHexValue(v.toString());
            // Unreadable, fully transparent and repeated entries are dropped, so the row may be
            // shorter than the stored list.
            if (c.isValid() && c.alpha() > 0 && !m_recent.contains(c)) m_recent << c;
        }
    }
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    const auto addGrid = [this, outer](const QList<QColor> &colors) {
        auto *grid = new QGridLayout;
        grid->setSpacing(6);
        for (qsizetype i = 0; i < colors.size(); ++i) {
            auto *button = new QToolButton(this);
            button->setFixedSize(30, 30);
            button->setStyleSheet(styleFor(colors[i]));
            button->setToolTip(QYLColorPickerView::hexValueFromColor(colors[i]));
            // The handler needs its own copy, because the list passed to addGrid may be a
            // temporary that is gone by the time of a click.
            const QColor c = colors[i];
            connect(button, &QToolButton::clicked, this, [this, c] { chooseColor(c); });
            // Fills row by row: index 7 lands in row 1, column 2.
            grid->addWidget(button, int(i / kColumns), int(i % kColumns));
            m_buttons << button;
        }
        outer->addLayout(grid);
    };
    if (!m_recent.isEmpty()) addGrid(m_recent);
    addGrid(standardColors());
    outer->addStretch(1);
}

void QYLColorPickerViewController::setContentSizeForViewInPopover(const QSize &size)
{
    m_contentSize = size;
    // sizeHint returns this size, so the surrounding layout has to be told to ask again.
    updateGeometry();
}

QToolButton *QYLColorPickerViewController::buttonForColor(const QColor &color) const
{
    const QString hex = QYLColorPickerView::hexValueFromColor(color);
    // Recent swatches were added first, so a colour present in both grids yields its recent
    // button.
    for (QToolButton *b : m_buttons)
        if (b->toolTip() == hex) return b;
    return nullptr;
}

void QYLColorPickerViewController::chooseColor(const QColor &color)
{
    m_color = color;
    const QString key = recentKey();
    if (!key.isEmpty()) {
        QVariantList list { QYLColorPickerView::hexValueFromColor(color) };
        // The chosen colour leads and its older entry is skipped. From A, B, C, D, E, choosing C
        // stores C, A, B, D, E, while choosing F stores F, A, B, C, D.
        for (const QVariant &v : UserDefaults::standard().arrayForKey(key))
            if (v.toString() != list.first().toString() && list.size() < kMaxRecent) list << v;
        UserDefaults::standard().setObject(key, list);
        UserDefaults::standard().synchronize();
    }
    // Comes after saving, so a delegate that reads the defaults finds the new list.
    if (QYLColorPickerDelegate *d = m_delegate.get()) d->colorPickerDidChangeColor(this, color);
}
