/*
 * Builds the appearance settings panel of an annotation, a scrolling column with one section for
 * each number in the constructor's list, and the colour screen it can push. The sliders, palettes
 * and strips are made first, then moved into the rows of the listed types; the unlisted ones stay
 * as hidden children, so the setters work whatever the list holds. A user's pick updates the
 * control and goes to the delegate, while setting a slider from code blocks its signals and
 * reports nothing. Recent colours live in parallel lists of hex texts and buttons. Inside a
 * NavigationController, that controller's bar replaces the panel's own.
 */
#include "tools/QYLAppearancePickerViewController.h"

#include "annotations/editors/QYLColorPickerViewController.h"
#include "frame/NavigationController.h"
#include "frame/QYLFlipNavigationController.h"
#include "frame/QYLFormSheet.h"
#include "platform/DeviceProfile.h"
#include "platform/UserDefaults.h"
#include "widgets/QYLSegmentedControl.h"
#include "widgets/QYLShrinkToFitLabel.h"
#include "widgets/QYLSwitch.h"
#include "widgets/QYLWidgetSupport.h"

#include <QColorDialog>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QWheelEvent>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor kCellText(85, 85, 85);
const QColor kOpacityFill(40, 52, 66);

QFont boldLabelFont()
{
    QFont font;
    font.setBold(true);
    font.setPixelSize(17);
    return font;
}

// The label has no parent yet. buildSections later moves it into a row or, if its type is not
// listed, makes it a hidden child of the picker.
QLabel *makeValueLabel(const QRect &frame)
{
    // The text shrinks to fit the label's width.
    auto *label = new QYLShrinkToFitLabel;
    label->setGeometry(frame);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setFont(boldLabelFont());
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

QSlider *makeSlider(const QRect &frame, int minimum, int maximum, int value)
{
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setGeometry(frame);
    // The range goes in before the value because setValue clamps to it: the opacity slider's 100
    // would be cut to 99 by a new slider's default range.
    slider->setRange(minimum, maximum);
    slider->setValue(value);
    // Reports only when released.
    slider->setTracking(false);
    QPalette palette = slider->palette();
    palette.setColor(QPalette::Highlight, QYLAppearancePickerViewController::highlightColor());
    slider->setPalette(palette);
    return slider;
}

// Draws a line style picture: a horizontal stroke across the middle.
QImage drawLineStyle(int style)
{
    // Styles 1 to 3 are dashes, 4 is the cloud, and other numbers give a solid stroke. The button
    // that shows the picture stretches it to its own size.
    QImage image(QSize(80, 30), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(60, 60, 60), 3, Qt::SolidLine, Qt::FlatCap);
    if (style >= 1 && style <= 3) {
        // Dash lengths count in pen widths, so with a pen of 3 the pattern {3, 1} draws 9 pixels
        // and skips 3. The flat caps keep the gaps at full length; square or round ones would grow
        // into them.
        static const QList<qreal> patterns[3] = {{3, 1}, {1, 1}, {3, 1, 1, 1}};
        pen.setDashPattern(patterns[style - 1]);
    }
    painter.setPen(pen);
    if (style == 4) {
        // Cloudy: a row of arcs bulging upward.
        QPainterPath path;
        // Half circles 12 wide start at x = 6, 18, 30, 42 and 54, and the last ends at 66, since
        // one more would reach 78. A sweep of -180 from the left end goes clockwise over the top,
        // which makes the bulge point up. Starting at (6, 18), where the first arc begins, avoids
        // a stray joining line.
        const qreal r = 6;
        path.moveTo(6, 18);
        for (qreal x = 6; x + 2 * r <= 74.01; x += 2 * r)
            path.arcTo(QRectF(x, 18 - r, 2 * r, 2 * r), 180, -180);
        painter.setPen(QPen(QColor(60, 60, 60), 2));
        painter.drawPath(path);
    } else {
        painter.drawLine(QPointF(6, 15), QPointF(74, 15));
    }
    return image;
}

// Draws a line ending picture: a stroke with nothing, an open arrow, a closed arrow or a
// circle at its right end.
QImage drawArrowStyle(int style)
{
    QImage image(QSize(80, 30), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink(60, 60, 60);
    painter.setPen(QPen(ink, 2));
    // With an ending the stroke stops at 66, inside the area of the head, so its blunt end does
    // not show beyond the tip of a triangle or circle. The open arrow has no filled body and draws
    // the missing piece up to 74 itself.
    painter.drawLine(QPointF(6, 15), QPointF(style == 0 ? 74 : 66, 15));
    if (style == 1) {
        painter.drawLine(QPointF(74, 15), QPointF(64, 8));
        painter.drawLine(QPointF(74, 15), QPointF(64, 22));
        painter.drawLine(QPointF(66, 15), QPointF(74, 15));
    } else if (style == 2) {
        QPainterPath head;
        head.moveTo(74, 15);
        head.lineTo(62, 8);
        head.lineTo(62, 22);
        head.closeSubpath();
        painter.setBrush(ink);
        painter.drawPath(head);
    } else if (style == 3) {
        painter.setBrush(ink);
        painter.drawEllipse(QPointF(69, 15), 5, 5);
    }
    return image;
}

// A strip of recent colours: scrolls sideways, also with an upright wheel.
class RecentStrip : public QScrollArea {
public:
    RecentStrip()
    {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The content keeps the size that layoutRecentButtons gives it. If it were resized to the
        // viewport, there would be nothing to scroll.
        setWidgetResizable(false);
        setAttribute(Qt::WA_TranslucentBackground);
        viewport()->setAutoFillBackground(false);
        auto *content = new QWidget;
        setWidget(content);
        // The strip shows the row behind its buttons (setWidget turned the fill on).
        content->setAutoFillBackground(false);
    }

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        const QPoint delta = event->angleDelta();
        // A sideways movement wins over an upright one. A usual wheel notch of 120 moves the strip
        // by 30 pixels, and the scroll bar stops the value at both ends.
        const int step = delta.x() != 0 ? delta.x() : delta.y();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - step / 4);
        // Taking the event keeps the column of sections, which is itself a scroll area, from
        // scrolling along with the strip.
        event->accept();
    }
};

// The "More" row of a colour section: the word centred in the highlight orange, a disclosure
// chevron at the right, grey while pressed.
class MoreRow : public QAbstractButton {
public:
    explicit MoreRow(QWidget *parent) : QAbstractButton(parent)
    {
        // The text is looked up in the picker's translation context; this class has no Q_OBJECT
        // and so no context of its own.
        setText(QYLAppearancePickerViewController::tr("More"));
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    QSize sizeHint() const override { return QSize(320, 44); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isDown())
            painter.fillRect(rect(), QColor(217, 217, 217));
        QFont font(QStringLiteral("HelveticaNeue"));
        font.setPixelSize(16);
        painter.setFont(font);
        painter.setPen(QYLAppearancePickerViewController::highlightColor());
        painter.drawText(rect(), Qt::AlignCenter, text());
        // Disclosure chevron.
        const qreal x = width() - 20, y = height() / 2.0;
        painter.setPen(QPen(QColor(199, 199, 204), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF chevron[3] = {QPointF(x - 4, y - 6), QPointF(x + 2, y), QPointF(x - 4, y + 6)};
        painter.drawPolyline(chevron, 3);
    }
};

QImage plainImage(const QColor &color)
{
    QImage image(QSize(8, 8), QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// Both tests are needed: an invalid QColor reports full alpha, so the alpha test alone would take
// it for a visible colour.
bool isClear(const QColor &color) { return !color.isValid() || color.alpha() == 0; }

} // namespace

QYLAppearanceStyleButton::QYLAppearanceStyleButton(QWidget *parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void QYLAppearanceStyleButton::setBorder(const QColor &color, qreal width)
{
    m_borderColor = color;
    m_borderWidth = width;
    update();
}

// Paints in layers, and the order matters. The picture and the title cover the fill, the press
// flash darkens all three, the border stays clear above the flash, and the white veil comes last
// so that a disabled button fades as a whole, border included.
void QYLAppearanceStyleButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    if (m_fill.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawRoundedRect(bounds, m_cornerRadius, m_cornerRadius);
    }
    if (!m_image.isNull())
        painter.drawImage(bounds, m_image);
    if (!m_title.isEmpty()) {
        QFont font = painter.font();
        font.setPixelSize(35);
        painter.setFont(font);
        painter.setPen(Qt::red);
        painter.drawText(bounds, Qt::AlignCenter, m_title);
    }
    // Flash while pressed.
    if (isDown())
        painter.fillRect(bounds, QColor(0, 0, 0, 40));
    if (m_borderWidth > 0 && m_borderColor.alpha() > 0) {
        // A pen is centred on its path, so the outline is drawn half a width inside the bounds. A
        // border of 2 is inset by 1; without that its outer half would be cut off at the widget's
        // edge.
        const qreal half = m_borderWidth / 2;
        painter.setPen(QPen(m_borderColor, m_borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(bounds.adjusted(half, half, -half, -half), m_cornerRadius, m_cornerRadius);
    }
    if (!isEnabled())
        painter.fillRect(bounds, QColor(255, 255, 255, 120));
}

QColor QYLAppearancePickerViewController::highlightColor() { return QColor(255, 133, 0); }
QColor QYLAppearancePickerViewController::plainBorderColor() { return QColor(119, 119, 119); }

// The slider's value is an index into this list: 1 stands for 0.5 and 12 for 11. The values must
// stay in rising order, because setLineWidth takes the first one that is large enough.
const QList<float> &QYLAppearancePickerViewController::lineWidths()
{
    static const QList<float> widths = {0, 0.5f, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    return widths;
}

// The names are keys, not files: each known one is drawn on the spot. An unknown name gives a null
// image, which the button's painting skips.
QImage QYLAppearancePickerViewController::styleImage(const QString &name)
{
    if (name == QLatin1String("linestyle-solid.png"))
        return drawLineStyle(0);
    for (int i = 1; i <= 3; ++i)
        if (name == QStringLiteral("linestyle-dash%1.png").arg(i))
            return drawLineStyle(i);
    if (name == QLatin1String("linestyle-cloud.png"))
        return drawLineStyle(4);
    for (int i = 0; i <= 3; ++i)
        if (name == QStringLiteral("arrow-style%1.png").arg(i))
            return drawArrowStyle(i);
    return {};
}

static int screenWidth()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a screen the width falls back to 320, the same as the tablet's content width.
    return screen ? screen->geometry().width() : 320;
}

int QYLAppearancePickerViewController::contentWidth()
{
    return DeviceProfile::current().isTablet() ? 320 : screenWidth();
}

int QYLAppearancePickerViewController::stripWidth()
{
    // The total width of a row of five buttons. Four gaps and two margins of 20 take the other
    // 120, so on a phone 390 wide this is 270: buttons of 54, the last one from 316 to 370, and a
    // margin of 20 after it.
    return DeviceProfile::current().isTablet() ? 200 : screenWidth() - 120;
}

QYLAppearancePickerViewController::QYLAppearancePickerViewController(const QList<int> &appearanceTypes, QWidget *parent)
    : QWidget(parent), m_types(appearanceTypes)
{
    // Must come before buildSections, which copies the window title into the label of the picker's
    // bar.
    setWindowTitle(tr("Appearance"));
    // The controls have to exist before buildSections, which only moves them into rows.
    customInit();
    buildSections();
}

QYLAppearancePickerViewController::~QYLAppearancePickerViewController() = default;

void QYLAppearancePickerViewController::customInit()
{
    const int w = contentWidth();
    // The scale must be set before the first updateThicknessLabel, which multiplies by it.
    m_lineWidthScale = 1.0f;
    m_thicknessLabel = makeValueLabel(QRect(20, 0, 50, 44));
    // The minimum of 1 leaves out index 0, the zero width, until allowZeroThickness lets it in.
    m_thicknessSlider = makeSlider(QRect(75, 8, w - 95, 30), 1, int(lineWidths().size()) - 1, 1);
    connect(m_thicknessSlider, &QSlider::valueChanged, this, [this] { thicknessChanged(m_thicknessSlider); });
    // The slider got its value before it was connected, so the first text, "0.5 pt" for index 1,
    // is written by hand. The opacity label below needs the same.
    updateThicknessLabel();

    m_lineStyleButtons = addLineStyleButtons();
    m_arrowStyleButtons = addArrowStyleButtons();
    m_transparencyButtons = addTransparencyButtons();

    // The label and its slider sit in the lower half of the 88-high opacity row, under the preset
    // buttons at the top.
    m_transparencyLabel = makeValueLabel(QRect(20, 44, 50, 44));
    m_transparencySlider = makeSlider(QRect(75, 52, w - 95, 30), 0, 100, 100);
    connect(m_transparencySlider, &QSlider::valueChanged, this, [this] { transparencyChanged(m_transparencySlider); });
    m_transparencyLabel->setText(QStringLiteral("%1%").arg(m_transparencySlider->value()));

    m_realistic = new QYLSegmentedControl(QStringList{tr("Outline"), tr("Write")});
    m_realistic->setGeometry(20, 8, w - 40, 27);
    // Selected before the connection is made, so the delegate hears nothing. With segment 1
    // chosen, the opacity controls start switched off whenever type 7 is listed.
    m_realistic->setSelectedSegmentIndex(1);
    connect(m_realistic, &QYLSegmentedControl::valueChanged, this, [this] { doRealisticInk(m_realistic); });

    // The palettes, the recent strips and the lists they show.
    m_forecolorButtons = addColorButtons();
    m_backgroundButtons = addBackgroundColorButtons();
    m_recentLineColorScrollView = makeRecentStrip();
    m_recentBackgroundColorScrollView = makeRecentStrip();
    // The strips must exist by now, because loading puts its buttons into their content widgets.
    loadRecentColors(kRecentLineColorsKey, QColor(0, 122, 255));
    loadRecentColors(kRecentBackgroundColorsKey, QColor(Qt::transparent));
}

const QString QYLAppearancePickerViewController::kRecentLineColorsKey = QStringLiteral("RecentLineColors");
const QString QYLAppearancePickerViewController::kRecentBackgroundColorsKey = QStringLiteral("RecentBackgroundColors");

// The order matters: a palette button's tag is an index into this list, and
// standardBackgroundColor removes black by its position.
QList<QColor> QYLAppearancePickerViewController::standardColor()
{
    return {QColor::fromRgbF(1, 0, 0),       QColor(0, 122, 255),           QColor::fromRgbF(0.99f, 0.93f, 0.55f),
            QColor::fromRgbF(0.81f, 0.96f, 0.65f), QColor::fromRgbF(0.76f, 0.87f, 1), QColor::fromRgbF(1, 0.75f, 1),
            QColor(20, 70, 148),             QColor(51, 58, 67),            QColor(Qt::black),
            QColor(Qt::white)};
}

QList<QColor> QYLAppearancePickerViewController::standardBackgroundColor()
{
    QList<QColor> colors = standardColor();
    // Index 8 is black in standardColor and has to follow any change of order there. The nine
    // colours left, with the clear button in front, fill two lines of five.
    colors.removeAt(8);   // no black fill
    return colors;
}

QList<QYLAppearanceStyleButton *> QYLAppearancePickerViewController::addColorButtons()
{
    const int s = stripWidth();
    const QList<QColor> colors = standardColor();
    QList<QYLAppearanceStyleButton *> buttons;
    for (int i = 0; i < colors.size(); ++i) {
        auto *button = new QYLAppearanceStyleButton;
        // Two lines of five inside an 88-high row. On a tablet, where s is 200, button 7 falls in
        // column 2 of the second line: x = 20 + 2 * 60 = 140, y = 51, width 40.
        button->setGeometry(20 + (i % 5) * (s / 5 + 20), i < 5 ? 7 : 51, s / 5, 30);
        button->setFill(colors[i]);
        button->setCornerRadius(2);
        button->setBorder(plainBorderColor(), QYLWidgetSupport::onePixelBorderWidth());
        button->setProperty("tag", i);
        connect(button, &QAbstractButton::clicked, this, [this, button] { chooseLineColor(button); });
        buttons.append(button);
    }
    return buttons;
}

QList<QYLAppearanceStyleButton *> QYLAppearancePickerViewController::addBackgroundColorButtons()
{
    const int s = stripWidth();
    const QList<QColor> colors = standardBackgroundColor();
    QList<QYLAppearanceStyleButton *> buttons;
    // Runs one step past the colours because button 0 is the clear choice. Every colour therefore
    // sits one tag higher than its index, and chooseBackgroundColor takes the one off again.
    for (int i = 0; i <= colors.size(); ++i) {
        auto *button = new QYLAppearanceStyleButton;
        button->setGeometry(20 + (i % 5) * (s / 5 + 20), i < 5 ? 7 : 51, s / 5, 30);
        if (i == 0)
            button->setTitle(QStringLiteral("\u2715"));
        else
            button->setFill(colors[i - 1]);
        button->setCornerRadius(2);
        button->setBorder(plainBorderColor(), QYLWidgetSupport::onePixelBorderWidth());
        button->setProperty("tag", i);
        connect(button, &QAbstractButton::clicked, this, [this, button] { chooseBackgroundColor(button); });
        buttons.append(button);
    }
    return buttons;
}

QScrollArea *QYLAppearancePickerViewController::makeRecentStrip()
{
    auto *strip = new RecentStrip;
    // At 225 wide the strip shows five recent buttons, which stand 45 apart, and it ends 10 before
    // the right edge.
    strip->setGeometry(contentWidth() - 235, 5, 225, 30);
    return strip;
}

// The tag holds the colour type, 0 for line and 1 for background, unlike a palette button's tag,
// which is an index. selectRecentColor hands it on to the delegate. The button has no parent yet;
// the caller puts it into the strip.
QYLAppearanceStyleButton *QYLAppearancePickerViewController::recentColorButtonWithColor(const QColor &color, int type)
{
    auto *button = new QYLAppearanceStyleButton;
    button->setFill(color);
    button->setCornerRadius(2);
    button->setBorder(plainBorderColor(), QYLWidgetSupport::onePixelBorderWidth());
    if (isClear(color))
        button->setTitle(QStringLiteral("\u2715"));
    button->setProperty("tag", type);
    connect(button, &QAbstractButton::clicked, this, [this, button] { selectRecentColor(button); });
    return button;
}

// Fills one strip from the user defaults, keeping the stored order. Any key other than the line
// colour key is treated as the background one.
void QYLAppearancePickerViewController::loadRecentColors(const QString &key, const QColor &fallback)
{
    const int type = key == kRecentLineColorsKey ? 0 : 1;
    QStringList &list = type == 0 ? m_recentLineColors : m_recentBackgroundColors;
    QList<QYLAppearanceStyleButton *> &buttons = type == 0 ? m_recentLineColorButtons : m_recentBackgroundColorButtons;
    UserDefaults &defaults = UserDefaults::standard();
    const QVariant stored = defaults.contains(key) ? defaults.objectForKey(key) : QVariant();
    // A list can come back in either of these two forms. Any other type, such as a lone string,
    // counts as nothing stored.
    const bool isList = stored.typeId() == QMetaType::QVariantList || stored.typeId() == QMetaType::QStringList;
    if (!isList) {
        // Absent, or not a list: the default colour is the first entry.
        saveColor(fallback, key);
        // saveColor has already filled the strip and tried to store the list. A transparent
        // fallback is not written, so the next start takes this path again.
        return;
    }
    QWidget *content = (type == 0 ? m_recentLineColorScrollView : m_recentBackgroundColorScrollView)->widget();
    // A stored list with no valid entry leaves the strip empty; the code that reads the first
    // button checks for that.
    for (const QVariant &entry : defaults.arrayForKey(key)) {
        const QString hex = entry.toString().trimmed();
        if (!QYLColorPickerView::isValidHexValue(hex))
            continue;
        // The text and its button are added together, and skipped entries add neither. saveColor
        // and writeRecentColors rely on both lists matching index by index.
        list.append(hex);
        QYLAppearanceStyleButton *button = recentColorButtonWithColor(QYLColorPickerView::colorFromHexValue(hex), type);
        button->setParent(content);
        buttons.append(button);
    }
    layoutRecentButtons(type);
}

void QYLAppearancePickerViewController::layoutRecentButtons(int type)
{
    const QList<QYLAppearanceStyleButton *> &buttons = type == 0 ? m_recentLineColorButtons : m_recentBackgroundColorButtons;
    QScrollArea *strip = type == 0 ? m_recentLineColorScrollView : m_recentBackgroundColorScrollView;
    for (int i = 0; i < buttons.size(); ++i) {
        // Buttons of 30 with gaps of 15, placed by list position, so the first entry is at the
        // left end.
        buttons[i]->setGeometry(45 * i, 0, 30, 30);
        // A child added to a parent that is already on screen stays hidden until it is shown.
        buttons[i]->show();
    }
    // The content's width sets how far the strip can scroll: three buttons give 135, which fits
    // into 225, and six give 270.
    strip->widget()->resize(45 * int(buttons.size()), 30);
}

void QYLAppearancePickerViewController::writeRecentColors(int type)
{
    const QStringList &list = type == 0 ? m_recentLineColors : m_recentBackgroundColors;
    const QList<QYLAppearanceStyleButton *> &buttons = type == 0 ? m_recentLineColorButtons : m_recentBackgroundColorButtons;
    // A transparent colour has no six-digit form (it would come back as black): it is left out.
    QVariantList stored;
    // The text cannot tell a transparent entry from black, so the fill of the button at the same
    // index decides. The second bound keeps that lookup inside the button list.
    for (int i = 0; i < list.size() && i < buttons.size(); ++i)
        if (!isClear(buttons[i]->fill()))
            stored << list[i];
    // With nothing that can be stored, the value already in the defaults is left untouched rather
    // than replaced by an empty list.
    if (stored.isEmpty())
        return;
    UserDefaults::standard().setObject(type == 0 ? kRecentLineColorsKey : kRecentBackgroundColorsKey, stored);
    UserDefaults::standard().synchronize();
}

// Moves the colour to the front of its recent list, or adds it there, then lays out the strip and
// stores the list. Each step is done on the texts and on the buttons alike, so that they stay in
// step. The delegate is not told; that is left to the callers.
void QYLAppearancePickerViewController::saveColor(const QColor &color, const QString &key)
{
    const int type = key == kRecentLineColorsKey ? 0 : 1;
    QStringList &list = type == 0 ? m_recentLineColors : m_recentBackgroundColors;
    QList<QYLAppearanceStyleButton *> &buttons = type == 0 ? m_recentLineColorButtons : m_recentBackgroundColorButtons;
    QScrollArea *strip = type == 0 ? m_recentLineColorScrollView : m_recentBackgroundColorScrollView;
    const QString hex = QYLColorPickerView::hexValueFromColor(color);
    // A colour already listed is taken out first, so choosing it again moves it to the front
    // instead of showing it twice.
    const qsizetype at = list.indexOf(hex);
    if (at >= 0) {
        list.removeAt(at);
        if (at < buttons.size())
            delete buttons.takeAt(at);
    }
    // Counted before the insertion, so the list can grow to 11 entries: from 10 it becomes 11 with
    // nothing removed, and from 11 the oldest goes. One entry at most is dropped in a call.
    const qsizetype n = list.size();
    list.insert(0, hex);
    if (n > 10) {
        list.removeLast();
        if (!buttons.isEmpty())
            delete buttons.takeLast();
    }
    // Made from the colour itself: a transparent one shows its "✕".
    QYLAppearanceStyleButton *button = recentColorButtonWithColor(color, type);
    button->setParent(strip->widget());
    // The text went in at index 0 above; the button has to take the same place before the lists
    // are laid out and written.
    buttons.insert(0, button);
    layoutRecentButtons(type);
    writeRecentColors(type);
}

// Shows the annotation's colour on the first recent button, whose fill later serves as the start
// colour of the colour screen. The list of texts and the user defaults are not changed, and an
// invalid colour or an empty strip makes this do nothing.
void QYLAppearancePickerViewController::setCurrentLineColor(const QColor &color)
{
    if (!color.isValid() || m_recentLineColorButtons.isEmpty())
        return;
    m_recentLineColorButtons.first()->setFill(color);
    if (color.alpha() == 0)
        m_recentLineColorButtons.first()->setTitle(QStringLiteral("\u2715"));
}

// The background counterpart of setCurrentLineColor, with the same limits: it changes the look of
// the first button and stores nothing.
void QYLAppearancePickerViewController::setCurrentBackgroundColor(const QColor &color)
{
    if (!color.isValid() || m_recentBackgroundColorButtons.isEmpty())
        return;
    m_recentBackgroundColorButtons.first()->setFill(color);
    if (color.alpha() == 0)
        m_recentBackgroundColorButtons.first()->setTitle(QStringLiteral("\u2715"));
}

void QYLAppearancePickerViewController::chooseLineColor(QAbstractButton *button)
{
    const QList<QColor> colors = standardColor();
    const int tag = button->property("tag").toInt();
    // The tag is checked against the colours before it is used as an index, so a button without a
    // fitting tag is ignored.
    if (tag < 0 || tag >= colors.size())
        return;
    const QColor color = colors[tag];
    saveColor(color, kRecentLineColorsKey);
    if (m_delegate)
        m_delegate->appearancePickerViewControllerdidSelectColor(color, 0);
}

void QYLAppearancePickerViewController::chooseBackgroundColor(QAbstractButton *button)
{
    const QList<QColor> colors = standardBackgroundColor();
    const int tag = button->property("tag").toInt();
    // A tag equal to the number of colours is valid here, because tag 0 is the clear choice: tag 9
    // means colors[8], the white one.
    if (tag < 0 || tag > colors.size())
        return;
    const QColor color = tag == 0 ? QColor(Qt::transparent) : colors[tag - 1];
    saveColor(color, kRecentBackgroundColorsKey);
    if (m_delegate)
        m_delegate->appearancePickerViewControllerdidSelectColor(color, 1);
}

// Reports the colour without moving it to the front. saveColor deletes the old button of a colour
// at once, and here that would be the very button whose click is being handled.
void QYLAppearancePickerViewController::selectRecentColor(QAbstractButton *button)
{
    auto *recent = qobject_cast<QYLAppearanceStyleButton *>(button);
    if (recent && m_delegate)
        m_delegate->appearancePickerViewControllerdidSelectColor(recent->fill(), recent->property("tag").toInt());
}

// Answers for the type in m_editingColorType, so that has to be set first. The first recent button
// stands for the current colour, and an empty strip gives transparent.
QColor QYLAppearancePickerViewController::colorSelectionControllerSelectedColor() const
{
    const QList<QYLAppearanceStyleButton *> &buttons = m_editingColorType == 0 ? m_recentLineColorButtons : m_recentBackgroundColorButtons;
    return buttons.isEmpty() ? QColor(Qt::transparent) : buttons.first()->fill();
}

// Pushes the colour screen for line (0) or background (1). It works only inside a
// NavigationController; without one a click on "More" does nothing.
void QYLAppearancePickerViewController::showColorScreen(int type)
{
    if (type != 0 && type != 1)
        return;
    NavigationController *navigation = qobject_cast<NavigationController *>(m_navigation.data());
    if (!navigation)
        return;
    // Has to be set before the start colour is read on the next line, and it stays set so that
    // setSelectedColor knows which list the saved colour belongs to.
    m_editingColorType = type;
    QColor start = colorSelectionControllerSelectedColor();
    // A transparent current colour is replaced by an opaque orange as the dialog's starting point.
    if (isClear(start))
        start = QColor::fromRgbF(1, 0.5f, 0);
    auto *screen = new QYLAppearanceColorViewController(this, start, type);
    navigation->setNavigationBarHidden(false);
    navigation->navigationBar()->setTranslucent(false);
    navigation->pushViewController(screen, true);
}

// Called by the colour screen's save. The type comes from m_editingColorType, as showColorScreen
// left it, and the colour goes to the front of that list before the delegate hears of it.
void QYLAppearancePickerViewController::setSelectedColor(const QColor &color)
{
    if (m_editingColorType != 0 && m_editingColorType != 1)
        return;
    const int type = m_editingColorType;
    saveColor(color, type == 0 ? kRecentLineColorsKey : kRecentBackgroundColorsKey);
    if (m_delegate)
        m_delegate->appearancePickerViewControllerdidSelectColor(color, type);
}

QPushButton *QYLAppearancePickerViewController::doneButton() const { return m_doneButton.data(); }

// The key is the section's position in the column, not its type; a section without a "More" row
// gives null.
QAbstractButton *QYLAppearancePickerViewController::moreButton(int section) const
{
    return m_moreButtons.value(section, nullptr);
}

// The picker learns here that it has been put into a controller, since the controller is not known
// when the picker is built. The base class handles the event first.
bool QYLAppearancePickerViewController::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange)
        attachToNavigation();
    return handled;
}

void QYLAppearancePickerViewController::attachToNavigation()
{
    NavigationController *navigation = NavigationController::of(this);
    // Stopping for the same controller matters: a further reparenting would otherwise connect its
    // signal again and run navigationDidShow twice for one screen.
    if (!navigation || navigation == m_navigation)
        return;
    m_navigation = navigation;
    // The controller's bar takes the place of the picker's own.
    if (m_ownBar) {
        m_ownBar->hide();
        m_ownBar->deleteLater();
        m_ownBar = nullptr;
        // The button is a child of the bar, which is deleted later from the event loop. Clearing
        // the pointer now keeps doneButton() from returning a button that is about to go.
        m_doneButton = nullptr;
    }
    if (DeviceProfile::current().isTablet())
        navigation->navigationBar()->setBackgroundImage(plainImage(QColor(0xec, 0xec, 0xec)));
    connect(navigation, &NavigationController::didShowViewController, this,
            [this](QWidget *top) { navigationDidShow(top); });
}

// Sets the right side of the controller's bar for the screen now on top: "Done" on a phone or
// nothing on a tablet for the picker, "Save" for the colour screen. Other screens leave the bar as
// it is.
void QYLAppearancePickerViewController::navigationDidShow(QWidget *top)
{
    NavigationController *navigation = qobject_cast<NavigationController *>(m_navigation.data());
    if (!navigation)
        return;
    NavigationBar *bar = navigation->navigationBar();
    if (top == this) {
        if (DeviceProfile::current().isPhone()) {
            auto *done = new QPushButton(tr("Done"));
            done->setDefault(true);
            done->setFlat(true);
            connect(done, &QPushButton::clicked, this, &QYLAppearancePickerViewController::doDone);
            bar->setRightWidget(done);
            m_doneButton = done;
        } else {
            // Takes away the "Save" of the colour screen when the user comes back to the picker on
            // a device that has no "Done".
            bar->setRightWidget(nullptr);
        }
    } else if (auto *screen = qobject_cast<QYLAppearanceColorViewController *>(top)) {
        auto *save = new QPushButton(tr("Save"));
        save->setObjectName(QStringLiteral("AppearanceColorSave"));
        save->setFlat(true);
        QPointer<QYLAppearanceColorViewController> target(screen);
        // With the screen as context the connection ends when the screen is destroyed, so a "Save"
        // button that outlives it does nothing.
        connect(save, &QPushButton::clicked, screen, [target] {
            if (target)
                target->save();
        });
        bar->setRightWidget(save);
    }
}

QYLAppearanceColorViewController::QYLAppearanceColorViewController(QYLAppearancePickerViewController *picker,
                                                                   const QColor &color, int type, QWidget *parent)
    : QWidget(parent), m_picker(picker)
{
    setWindowTitle(type == 0 ? tr("Color") : tr("Background Color"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    m_dialog = new QColorDialog(color);
    // The dialog's own buttons are left out because the "Save" in the navigation bar does their
    // work. It must be Qt's own dialog, since a native one cannot be placed inside another widget.
    m_dialog->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
    // Makes the dialog an ordinary child widget instead of a window, so that it can sit in the
    // scroll area.
    m_dialog->setWindowFlags(Qt::Widget);
    m_dialog->setCurrentColor(color);
    scroll->setWidget(m_dialog);
    layout->addWidget(scroll);
    // Changing the window flags and the parent hides a widget, so the dialog is shown explicitly
    // once it is in place.
    m_dialog->show();
}

QColor QYLAppearanceColorViewController::currentColor() const { return m_dialog->currentColor(); }

// Hands the colour to the picker, which stores and reports it, and then leaves the screen. If the
// picker is gone, the screen is still popped.
void QYLAppearanceColorViewController::save()
{
    const QColor color = currentColor();
    NavigationController *navigation = NavigationController::of(this);
    if (m_picker)
        m_picker->setSelectedColor(color);
    if (navigation)
        navigation->popViewController(true);
}

QList<QYLAppearanceStyleButton *> QYLAppearancePickerViewController::addLineStyleButtons()
{
    const int s = stripWidth();
    // The order fixes the style numbers: a button's position here is its tag and the index
    // reported to the delegate. The cloud must stay last, because highlightCurrentLineStyle takes
    // it off the end.
    const QStringList names = {QStringLiteral("linestyle-solid.png"), QStringLiteral("linestyle-dash1.png"),
                               QStringLiteral("linestyle-dash2.png"), QStringLiteral("linestyle-dash3.png"),
                               QStringLiteral("linestyle-cloud.png")};
    QList<QYLAppearanceStyleButton *> buttons;
    for (int i = 0; i < names.size(); ++i) {
        auto *button = new QYLAppearanceStyleButton;
        button->setGeometry(20 + i * (s / 5 + 20), 7, s / 5, 30);
        button->setImage(styleImage(names[i]));
        button->setProperty("tag", i);
        connect(button, &QAbstractButton::clicked, this, [this, button] { chooseLineStyle(button); });
        buttons.append(button);
    }
    return buttons;
}

QList<QYLAppearanceStyleButton *> QYLAppearancePickerViewController::addArrowStyleButtons()
{
    // Four buttons share what three gaps and two margins of 20 leave over. On a tablet 4 * 55 +
    // 100 gives exactly 320.
    const int a = DeviceProfile::current().isTablet() ? 55 : (screenWidth() - 100) / 4;
    QList<QYLAppearanceStyleButton *> buttons;
    for (int i = 0; i < 4; ++i) {
        auto *button = new QYLAppearanceStyleButton;
        button->setGeometry(20 + i * (a + 20), 7, a, 30);
        button->setImage(styleImage(QStringLiteral("arrow-style%1.png").arg(i)));
        button->setProperty("tag", i);
        connect(button, &QAbstractButton::clicked, this, [this, button] { chooseArrowStyle(button); });
        buttons.append(button);
    }
    return buttons;
}

QList<QYLAppearanceStyleButton *> QYLAppearancePickerViewController::addTransparencyButtons()
{
    const int s = stripWidth();
    QList<QYLAppearanceStyleButton *> buttons;
    for (int i = 0; i < 5; ++i) {
        auto *button = new QYLAppearanceStyleButton;
        button->setGeometry(20 + i * (s / 5 + 20), 7, s / 5, 30);
        QColor fill = kOpacityFill;
        // The presets stand for 0, 25, 50, 75 and 100 percent, so a tag times 25 is the opacity.
        // The first is fully clear and shows nothing but its border.
        fill.setAlphaF(i * 25 / 100.0f);
        button->setFill(fill);
        button->setCornerRadius(2);
        button->setBorder(plainBorderColor(), QYLWidgetSupport::onePixelBorderWidth());
        button->setProperty("tag", i);
        connect(button, &QAbstractButton::clicked, this, [this, button] { chooseTransparency(button); });
        buttons.append(button);
    }
    return buttons;
}

QWidget *QYLAppearancePickerViewController::makeRow(int height)
{
    auto *row = new QWidget;
    // A fixed height also sets the maximum height, which is what rowHeights reads back.
    row->setFixedHeight(height);
    QPalette palette = row->palette();
    palette.setColor(QPalette::WindowText, kCellText);
    row->setPalette(palette);
    return row;
}

// Lays out the bar and then one section for each listed type, in list order. Each control exists
// once and is moved into its row, so for a type listed twice the later section would hold it. It
// runs once, after customInit.
void QYLAppearancePickerViewController::buildSections()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The bar above the sections: the title, and on a phone the "Done" button that closes
    // the picker; a tablet's popover is closed by its owner.
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("AppearancePickerBar"));
    bar->setFixedHeight(44);
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, DeviceProfile::current().isTablet() ? QColor(0xec, 0xec, 0xec) : QColor(247, 247, 247));
    bar->setPalette(barPalette);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(12, 0, 12, 0);
    auto *title = new QLabel(windowTitle(), bar);
    title->setAlignment(Qt::AlignCenter);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    barLayout->addWidget(title, 1);
    if (DeviceProfile::current().isPhone()) {
        m_doneButton = new QPushButton(tr("Done"), bar);
        m_doneButton->setDefault(true);
        connect(m_doneButton, &QPushButton::clicked, this, &QYLAppearancePickerViewController::doDone);
        barLayout->addWidget(m_doneButton);
    }
    outer->addWidget(bar);
    // Remembered so that attachToNavigation can remove this bar when a controller brings its own.
    m_ownBar = bar;
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(m_scroll);
    m_column = new QWidget;
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(0);
    if (DeviceProfile::current().isPhone()) {
        QPalette palette = m_column->palette();
        palette.setColor(QPalette::Window, Qt::white);
        m_column->setPalette(palette);
        m_column->setAutoFillBackground(true);
    }

    // Indexed by type number. Type 6 has no header because its row carries the "Locked" text
    // itself.
    static const char *const headers[] = {"Color", "Background Color", "Thickness", "Line Style",
                                          "Arrow Style", "Opacity", nullptr, "Pen Style"};
    // setParent moves a widget to the parent's corner, so the frame chosen when the control was
    // made is saved and put back.
    auto place = [](QWidget *row, QWidget *control) {
        if (control) {
            const QRect frame = control->geometry();
            control->setParent(row);
            control->setGeometry(frame);
        }
    };
    for (int type : m_types) {
        Section section;
        // A number outside 0 to 7 still gets an empty row without a header, so section indices
        // keep matching positions in m_types.
        const bool known = type >= 0 && type <= 7;
        if (known && headers[type]) {
            section.header = new QLabel(tr(headers[type]));
            section.header->setContentsMargins(20, 12, 20, 4);
            m_columnLayout->addWidget(section.header);
        }
        QList<int> heights;
        // The colour types have three rows: recents, two lines of palette buttons, and "More".
        // Opacity needs 88 for its buttons with the slider beneath them; the others take a single
        // row of 44.
        switch (type) {
        case 0:
        case 1: heights = {44, 88, 44}; break;
        case 5: heights = {88}; break;
        default: heights = {44}; break;
        }
        for (int h : heights) {
            QWidget *row = makeRow(h);
            section.rows.append(row);
            m_columnLayout->addWidget(row);
        }
        QWidget *first = section.rows.first();
        switch (type) {
        case 0:
        case 1: {
            auto *recents = new QLabel(tr("Recents"), first);
            QFont font(QStringLiteral("HelveticaNeue"));
            font.setPixelSize(14);
            recents->setFont(font);
            recents->setGeometry(20, 0, 100, 44);
            place(first, type == 0 ? m_recentLineColorScrollView : m_recentBackgroundColorScrollView);
            for (auto *b : type == 0 ? m_forecolorButtons : m_backgroundButtons)
                place(section.rows[1], b);
            QWidget *moreRow = section.rows[2];
            auto *more = new MoreRow(moreRow);
            auto *moreLayout = new QHBoxLayout(moreRow);
            moreLayout->setContentsMargins(0, 0, 0, 0);
            moreLayout->addWidget(more);
            connect(more, &QAbstractButton::clicked, this, [this, type] { showColorScreen(type); });
            // The section is appended at the end of this pass, so the current count is the index
            // it is about to get.
            m_moreButtons.insert(int(m_sections.size()), more);
            break;
        }
        case 2:
            place(first, m_thicknessLabel);
            place(first, m_thicknessSlider);
            break;
        case 3:
            for (auto *b : m_lineStyleButtons)
                place(first, b);
            break;
        case 4:
            for (auto *b : m_arrowStyleButtons)
                place(first, b);
            break;
        case 5:
            for (auto *b : m_transparencyButtons)
                place(first, b);
            place(first, m_transparencyLabel);
            place(first, m_transparencySlider);
            // Kept so that updateOpacityRow can switch the whole row on and off; it stays unset
            // when type 5 is not listed.
            m_opacityRow = first;
            break;
        case 6: {
            auto *text = new QLabel(tr("Locked"), first);
            text->setGeometry(20, 0, 200, 44);
            m_lockSwitch = new QYLSwitch(first);
            // 71 is the switch's width of 51 plus a right margin of 20.
            m_lockSwitch->setGeometry(contentWidth() - 71, 7, 51, 31);
            // Set before the connection, so that showing the starting state is not reported as the
            // user's change.
            m_lockSwitch->setOn(m_isLock);
            connect(m_lockSwitch, &QYLSwitch::valueChanged, this, [this] { lockAnnotation(m_lockSwitch); });
            break;
        }
        case 7: place(first, m_realistic); break;
        default: break;
        }
        m_sections.append(section);
    }
    m_columnLayout->addStretch(1);
    m_scroll->setWidget(m_column);
    // Controls of types not listed belong to the picker and go with it.
    for (QWidget *control : std::initializer_list<QWidget *>{m_thicknessLabel, m_thicknessSlider, m_transparencyLabel,
                                                             m_transparencySlider, m_realistic, m_recentLineColorScrollView,
                                                             m_recentBackgroundColorScrollView})
        if (!control->parentWidget())
            control->setParent(this), control->hide();
    // These buttons cannot simply be dropped: updateOpacityRow and the highlight methods go
    // through the lists whether or not the section is shown.
    for (const auto *list : {&m_lineStyleButtons, &m_arrowStyleButtons, &m_transparencyButtons, &m_forecolorButtons,
                             &m_backgroundButtons})
        for (auto *b : *list)
            if (!b->parentWidget())
                b->setParent(this), b->hide();
    // Runs last because it needs m_opacityRow and the chosen segment to bring the opacity controls
    // into their first state.
    updateOpacityRow();
}

// Gives null for an index out of range as well as for a section that has no header.
QLabel *QYLAppearancePickerViewController::sectionHeader(int section) const
{
    return section >= 0 && section < m_sections.size() ? m_sections[section].header : nullptr;
}

QList<int> QYLAppearancePickerViewController::rowHeights(int section) const
{
    QList<int> heights;
    if (section >= 0 && section < m_sections.size())
        for (const QWidget *row : m_sections[section].rows)
            heights.append(row->maximumHeight());
    return heights;
}

QWidget *QYLAppearancePickerViewController::row(int section, int index) const
{
    if (section < 0 || section >= m_sections.size() || index < 0 || index >= m_sections[section].rows.size())
        return nullptr;
    return m_sections[section].rows[index];
}

void QYLAppearancePickerViewController::allowZeroThickness(bool allow)
{
    // Raising the minimum back to 1 while the slider is at 0 moves it to 1. Signals are not
    // blocked here, so that move is reported to the delegate like a pick.
    m_thicknessSlider->setMinimum(allow ? 0 : 1);
    updateThicknessLabel();
}

int QYLAppearancePickerViewController::sliderIndex() const
{
    // Kept inside the list, so the result can be used as an index without a further check.
    return qBound(0, m_thicknessSlider->value(), int(lineWidths().size()) - 1);
}

void QYLAppearancePickerViewController::updateThicknessLabel()
{
    // The list holds unscaled widths. With a scale of 2, index 3 stands for 2 and is shown as "4.0
    // pt".
    const double shown = double(lineWidths()[sliderIndex()]) * double(m_lineWidthScale);
    m_thicknessLabel->setText(QString::asprintf("%.1f pt", shown));
}

// Sets the slider without telling the delegate. Turning tracking off does not silence changes made
// from code, so the signals are blocked. The slider clamps the index to its range, and the label
// is read back from the slider, so both agree.
void QYLAppearancePickerViewController::setThicknessIndex(int index)
{
    QSignalBlocker block(m_thicknessSlider);
    m_thicknessSlider->setValue(index);
    updateThicknessLabel();
}

// Shows the first listed width that is not below the given one, after dividing by the scale, and
// reports nothing. With a scale of 1, 2.5 picks index 4, which is 3 pt.
void QYLAppearancePickerViewController::setLineWidth(float width)
{
    const QList<float> &widths = lineWidths();
    // The start value covers widths above the whole list: 20 at a scale of 1 is shown as 11.
    int index = int(widths.size()) - 1;
    // A width that is not a number, or below every value, lands on the slider's minimum.
    if (std::isfinite(width) && m_lineWidthScale != 0.0f) {
        const float v = width / m_lineWidthScale;
        for (int i = 0; i < widths.size(); ++i) {
            if (widths[i] >= v) {
                index = i;
                break;
            }
        }
    } else {
        // Index 0 is raised to 1 by the slider itself unless zero thickness is allowed.
        index = 0;
    }
    setThicknessIndex(index);
}

// Acts as if the user had let go of the slider at this value. The value is rounded, so 3.6 becomes
// 4, and the delegate is called even when the slider was there already.
void QYLAppearancePickerViewController::releaseThicknessSliderAt(double value)
{
    const int index = qBound(m_thicknessSlider->minimum(), int(std::lround(value)), m_thicknessSlider->maximum());
    {
        // Without the block a changed value would run thicknessChanged through the signal and then
        // again through the call below, reporting twice.
        QSignalBlocker block(m_thicknessSlider);
        m_thicknessSlider->setValue(index);
    }
    thicknessChanged(m_thicknessSlider);
}

void QYLAppearancePickerViewController::thicknessChanged(QSlider *slider)
{
    setThicknessIndex(slider->value());
    // The delegate gets the real width, scale included, and not the slider's index.
    if (m_delegate)
        m_delegate->appearancePickerViewControllerdidSelectLineWidth(lineWidths()[sliderIndex()] * m_lineWidthScale);
}

// Draws the border alone: nothing is reported, and a border already on another button stays until
// chooseArrowStyle clears it.
void QYLAppearancePickerViewController::highlightCurrentArrowStyle(int index)
{
    if (index >= 0 && index < m_arrowStyleButtons.size())
        m_arrowStyleButtons[index]->setBorder(highlightColor(), 2);
}

// Marks the current style and, when clouds are not allowed, removes the cloud button and spreads
// the others out. The button is taken by its position at the end, so this may be called with false
// once for a picker; a second such call would remove a dash style.
void QYLAppearancePickerViewController::highlightCurrentLineStyle(int index, bool allowCloudStyle)
{
    if (index >= 0 && index < m_lineStyleButtons.size())
        m_lineStyleButtons[index]->setBorder(highlightColor(), 2);
    if (!allowCloudStyle && m_lineStyleButtons.size() > 1) {
        QYLAppearanceStyleButton *cloud = m_lineStyleButtons.takeLast();
        cloud->hide();
        cloud->deleteLater();
        // The freed space is shared by moving each button a little further than the one before it.
        // With four left, 50 / 3 gives 16, so they move by 0, 16, 32 and 48.
        const int q = 50 / int(m_lineStyleButtons.size() - 1);
        for (int p = 1; p < m_lineStyleButtons.size(); ++p)
            m_lineStyleButtons[p]->move(m_lineStyleButtons[p]->pos() + QPoint(p * q, 0));
    }
}

// Marks the clicked style, clears the borders of the rest and reports the style's position. Tags
// and positions agree because a button is only ever removed from the end. Clicking the marked
// style reports it again.
void QYLAppearancePickerViewController::chooseLineStyle(QAbstractButton *button)
{
    const int tag = button->property("tag").toInt();
    for (int i = 0; i < m_lineStyleButtons.size(); ++i) {
        QYLAppearanceStyleButton *b = m_lineStyleButtons[i];
        if (b->property("tag").toInt() == tag) {
            b->setBorder(highlightColor(), 2);
            if (m_delegate)
                m_delegate->appearancePickerViewControllerdidSelectLineStyle(i);
        } else {
            b->setBorder(Qt::transparent, 0);
        }
    }
}

// Works like chooseLineStyle, on the four line endings.
void QYLAppearancePickerViewController::chooseArrowStyle(QAbstractButton *button)
{
    const int tag = button->property("tag").toInt();
    for (int i = 0; i < m_arrowStyleButtons.size(); ++i) {
        QYLAppearanceStyleButton *b = m_arrowStyleButtons[i];
        if (b->property("tag").toInt() == tag) {
            b->setBorder(highlightColor(), 2);
            if (m_delegate)
                m_delegate->appearancePickerViewControllerdidSelectArrowStyle(i);
        } else {
            b->setBorder(Qt::transparent, 0);
        }
    }
}

void QYLAppearancePickerViewController::setOpacity(float percent)
{
    // Fractions are cut off, so 49.9 gives 49. A value that is not a number or is infinite counts
    // as fully opaque.
    const int value = std::isfinite(percent) ? qBound(0, int(percent), 100) : 100;
    QSignalBlocker block(m_transparencySlider);
    m_transparencySlider->setValue(value);
    // The label is written through updateOpacityRow, so that it keeps saying "N/A" while opacity
    // is switched off.
    updateOpacityRow();
}

void QYLAppearancePickerViewController::borderTransparencyButtons(int value)
{
    for (QYLAppearanceStyleButton *b : m_transparencyButtons) {
        // The value must match a preset exactly: 50 marks the third button, while 60 marks none
        // and gives all five the plain border.
        if (b->property("tag").toInt() * 25 == value)
            b->setBorder(highlightColor(), 2);
        else
            b->setBorder(plainBorderColor(), QYLWidgetSupport::onePixelBorderWidth());
    }
}

void QYLAppearancePickerViewController::chooseTransparency(QAbstractButton *button)
{
    const int v = 25 * button->property("tag").toInt();
    // A preset equal to the current value is not reported again.
    if (v != m_transparencySlider->value()) {
        {
            // Otherwise the slider's signal would run transparencyChanged and the delegate would
            // hear of the same click twice.
            QSignalBlocker block(m_transparencySlider);
            m_transparencySlider->setValue(v);
        }
        m_transparencyLabel->setText(QStringLiteral("%1%").arg(v));
        if (m_delegate)
            m_delegate->appearancePickerViewControllerdidSelectOpacity(float(v));
    }
    // Outside the test on purpose of the border: setOpacity does not mark a preset, so clicking 50
    // while the slider is already at 50 still has to draw it.
    borderTransparencyButtons(v);
}

// Acts like a release of the opacity slider and reports even an unchanged value. Here the fraction
// is cut off instead of rounded, so 74.9 becomes 74.
void QYLAppearancePickerViewController::releaseOpacitySliderAt(double value)
{
    {
        QSignalBlocker block(m_transparencySlider);
        m_transparencySlider->setValue(qBound(0, int(value), 100));
    }
    transparencyChanged(m_transparencySlider);
}

void QYLAppearancePickerViewController::transparencyChanged(QSlider *slider)
{
    const int v = slider->value();
    m_transparencyLabel->setText(QStringLiteral("%1%").arg(v));
    borderTransparencyButtons(v);
    if (m_delegate)
        m_delegate->appearancePickerViewControllerdidSelectOpacity(float(v));
}

void QYLAppearancePickerViewController::setLockAnnotation(bool locked)
{
    // The flag is kept even when type 6 is not listed and there is no switch to show it.
    m_isLock = locked;
    if (m_lockSwitch)
        m_lockSwitch->setOn(locked);
}

void QYLAppearancePickerViewController::lockAnnotation(QYLSwitch *sw)
{
    m_isLock = sw->isOn();
    if (m_delegate)
        m_delegate->appearancePickerViewControllerdidLockAnnotation(m_isLock);
}

void QYLAppearancePickerViewController::setRealisticModeEnable(bool enable)
{
    m_realistic->setEnabled(enable);
}

void QYLAppearancePickerViewController::setRealisticModeIndex(int index)
{
    m_realistic->setSelectedSegmentIndex(index);
    // The chosen segment decides whether opacity can be set, so the row is refreshed here as well
    // as after a user's click.
    updateOpacityRow();
}

void QYLAppearancePickerViewController::doRealisticInk(QYLSegmentedControl *control)
{
    if (m_delegate)
        m_delegate->appearancePickerViewControllerdidChangeRealisticMode(control->selectedSegmentIndex());
    updateOpacityRow();
}

// Opacity can be set unless type 7 is listed and its control is off segment 0. The slider keeps
// its value while it is disabled, so going back to segment 0 brings the earlier percentage back in
// place of "N/A".
void QYLAppearancePickerViewController::updateOpacityRow()
{
    const bool enabled = !m_types.contains(7) || m_realistic->selectedSegmentIndex() == 0;
    if (m_opacityRow)
        m_opacityRow->setEnabled(enabled);
    // The buttons and the slider are switched one by one as well, because without a type 5 section
    // there is no row to pass the state on to them.
    for (QYLAppearanceStyleButton *b : m_transparencyButtons)
        b->setEnabled(enabled);
    m_transparencySlider->setEnabled(enabled);
    m_transparencyLabel->setText(enabled ? QStringLiteral("%1%").arg(m_transparencySlider->value()) : tr("N/A"));
}

void QYLAppearancePickerViewController::doDone()
{
    // The closure may end the picker: it is kept aside.
    const std::function<void()> didHide = m_didHide;
    // Inside a controller it is the controller that was presented, so that is what has to be
    // closed and not the picker within it.
    QWidget *presented = m_navigation ? static_cast<QWidget *>(m_navigation.data()) : this;
    // Three ways to close are tried in order: popping from a flip controller that has this widget
    // on top, dismissing a form sheet, and, if neither applies, a plain close.
    QYLFlipNavigationController *flip = QYLFlipNavigationController::of(presented);
    if (flip && flip->topViewController() == presented)
        flip->popViewController(true);
    else if (!QYLFormSheet::dismiss(presented, true))
        presented->close();
    presented->hide();
    // This call comes last because no member may be touched once the closure has run.
    if (didHide)
        didHide();
}
