/*
 * Lets the user pick one colour by swatch, slider, hex text or a "No Color" switch, and keeps a
 * short list of colours used before. The inputs work on the list view's m_color: a handler sets
 * it, brings other rows into line through refreshRow where needed, and reports it to the enclosing
 * screen, which passes it to its own delegate. Turning "No Color" on is the exception: a
 * transparent colour is reported while m_color keeps its value. The recent colours are loaded
 * before the rows are built, because the rows are filled from them, and are saved when the screen
 * is first hidden or destroyed.
 */
#include "annotations/editors/QYLColorPickerViewController.h"

#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "widgets/QYLSwitch.h"

#include <QFont>
#include <QGuiApplication>
#include <QHideEvent>
#include <QInputMethod>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>

namespace {
const QString kColorKey = QStringLiteral("Color_Key");
constexpr int kRowHeight = 40;
constexpr int kRows = 9;
constexpr int kRecentShown = 5;
// One more than is shown: the sixth colour has no button, but it stays in the stored list until a
// newer colour pushes it out.
constexpr int kRecentKept = 6;
const QString kHexDigits = QStringLiteral("0123456789ABCDEF");
const QColor kLabelGrey(119, 119, 119);

// A row of the list: its children are placed by hand from the row's width, as the cells
// place theirs from their content width.
class PickerRow : public QWidget {
public:
    explicit PickerRow(QWidget *parent) : QWidget(parent) { setFixedHeight(kRowHeight); }
    // Left empty by the swatch rows, whose buttons sit at fixed positions, so resizeEvent must
    // test it before calling.
    std::function<void(int width)> place;

protected:
    void resizeEvent(QResizeEvent *) override
    {
        if (place) place(width());
    }
};

QLabel *rowLabel(QWidget *row, const QString &text, bool largeFont)
{
    auto *label = new QLabel(text, row);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, kLabelGrey);
    label->setPalette(palette);
    if (largeFont) {
        // The family by name; fontconfig gives the nearest installed face.
        QFont font(QStringLiteral("HelveticaNeue"));
        font.setPixelSize(16);
        label->setFont(font);
    }
    return label;
}

QString swatchStyle(const QColor &color)
{
    // HexArgb writes #AARRGGBB, so a half-transparent colour keeps its alpha in the style sheet.
    // An invalid colour has no usable name and draws as an empty frame.
    const QString fill = color.isValid() ? color.name(QColor::HexArgb) : QStringLiteral("transparent");
    return QStringLiteral("QToolButton { background: %1; border: 1px solid rgb(179, 179, 179); border-radius: 2px; }"
                          "QToolButton:pressed { border: 1px solid white; }")
        .arg(fill);
}

// Covers both forms of "no colour": a default-made QColor and a colour whose alpha is 0, whatever
// its red, green and blue are.
bool isClear(const QColor &color) { return !color.isValid() || color.alpha() == 0; }

// Returns 0 to 15, or -1 for anything else. Lower case is accepted here, although isValidHexValue
// refuses it.
int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}
}

// ---- hex colours --------------------------------------------------------------------------------

QString QYLColorPickerView::hexValueFromRgbColor(const QYLColorComponents &c)
{
    // Each component is held to 0..255 first, so the result has exactly six digits: 300 gives "FF"
    // and -4 gives "00", where an unbounded value would print more than two.
    return QString::asprintf("%02X%02X%02X", unsigned(qBound(0, c.r, 255)), unsigned(qBound(0, c.g, 255)),
                             unsigned(qBound(0, c.b, 255)));
}

QString QYLColorPickerView::hexValueFromColor(const QColor &color) { return hexValueFromRgbColor(Util::rgbColorFromColor(color)); }

// Does no validation, so it also takes partial text. "FF8000" gives 255, 128 and 0; "12" gives 18,
// 0 and 0; "4G" in a pair stops at the G and counts as 4; an empty text gives opaque black.
// Callers that must refuse such input test isValidHexValue first.
QColor QYLColorPickerView::colorFromHexValue(const QString &hex)
{
    float components[3] = { 0, 0, 0 };
    for (int pair = 0; pair < 3; ++pair) {
        int value = 0;
        // Read as far as the pair's hex digits go; a pair without a leading digit is 0.
        for (int i = pair * 2; i < pair * 2 + 2 && i < hex.size(); ++i) {
            const int d = hexDigit(hex.at(i));
            if (d < 0) break;
            value = value * 16 + d;
        }
        components[pair] = float(value) / 255.0f;
    }
    return QColor::fromRgbF(components[0], components[1], components[2], 1.0f);
}

bool QYLColorPickerView::stringIsValid(const QString &value, const QString &characterSet)
{
    for (QChar c : value)
        if (!characterSet.contains(c)) return false;
    return true;
}

bool QYLColorPickerView::isValidHexValue(const QString &value)
{
    const QString trimmed = value.trimmed();
    // The length test is needed because stringIsValid accepts an empty text. The digit set holds
    // capitals, so "ff0000" fails here unless the caller has made it upper case.
    return trimmed.size() == 6 && stringIsValid(trimmed, kHexDigits);
}

// The position in this list is the button's tag: 0 to 4 fill the first row and 5 to 9 the second.
// chooseColorButton looks the colour up again by that tag, so reordering the list changes both
// together.
QList<QColor> QYLColorPickerView::standardColor()
{
    return { QColor::fromRgbF(1, 0, 0),           QColor::fromRgbF(0, 122 / 255.0f, 1),      QColor::fromRgbF(0.99f, 0.93f, 0.55f),
             QColor::fromRgbF(0.81f, 0.96f, 0.65f), QColor::fromRgbF(0.76f, 0.87f, 1),        QColor::fromRgbF(1, 0.75f, 1),
             QColor::fromRgbF(20 / 255.0f, 70 / 255.0f, 148 / 255.0f), QColor::fromRgbF(51 / 255.0f, 58 / 255.0f, 67 / 255.0f),
             QColor::fromRgbF(0, 0, 0),           QColor::fromRgbF(1, 1, 1) };
}

// ---- the list -----------------------------------------------------------------------------------

QYLColorPickerView::QYLColorPickerView(const QColor &color, const QRect &frame, QWidget *parent) : QWidget(parent), m_color(color)
{
    setGeometry(frame);
    setAttribute(Qt::WA_TranslucentBackground);
    // Must come before buildRows, which ends by filling the recent buttons from m_recentColors.
    loadRecentColosWithKey();
    buildRows();
    // On a phone the on-screen keyboard may cover the hex row: it is scrolled into view.
    if (DeviceProfile::current().isPhone())
        if (QInputMethod *input = QGuiApplication::inputMethod())
            m_keyboardConnection = connect(input, &QInputMethod::keyboardRectangleChanged, this,
                                           [this] { keyboardRectangleChanged(); });
}

QYLColorPickerView::~QYLColorPickerView()
{
    // The connected lambda reads m_actifText and m_rows, so it is cut off here, before those
    // members are destroyed; QObject's own disconnecting comes later. On other devices the
    // connection was not made and the test is false.
    if (m_keyboardConnection) disconnect(m_keyboardConnection);
}

void QYLColorPickerView::loadRecentColosWithKey()
{
    UserDefaults &defaults = UserDefaults::standard();
    m_colorKey = defaults.stringForKey(kColorKey);
    m_recentColors.clear();
    // With no key the list stays empty, and saveColors later writes nothing either.
    if (m_colorKey.isEmpty()) return;
    const QVariant stored = defaults.objectForKey(m_colorKey);
    // A value of another type under the key is treated as an empty list.
    if (stored.typeId() != QMetaType::QVariantList && stored.typeId() != QMetaType::QStringList) return;
    for (const QVariant &entry : defaults.arrayForKey(m_colorKey)) {
        const QString hex = entry.toString();
        // The text is trimmed before the duplicate test and before storing, so " FF0000" and
        // "FF0000" count as one entry. Entries in lower case or of another length are dropped.
        if (isValidHexValue(hex) && !m_recentColors.contains(hex.trimmed())) m_recentColors << hex.trimmed();
    }
}

void QYLColorPickerView::buildRows()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_tableview = new QScrollArea(this);
    m_tableview->setObjectName(QStringLiteral("ColorPickerTable"));
    m_tableview->setFrameShape(QFrame::NoFrame);
    // The column follows the viewport's width, and that is what makes each row resize and run its
    // place function.
    m_tableview->setWidgetResizable(true);
    m_tableview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableview->viewport()->setAutoFillBackground(false);
    outer->addWidget(m_tableview);
    auto *column = new QWidget(m_tableview);
    column->setAutoFillBackground(false);
    auto *rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    // Appends five buttons to the given list and numbers them from firstTag. They are 30 wide with
    // 5 between them, at x = 15, 50, 85, 120 and 155.
    const auto swatches = [this](PickerRow *row, int firstTag, QList<QToolButton *> &into, bool enabled) {
        for (int i = 0; i < 5; ++i) {
            auto *button = new QToolButton(row);
            const int tag = firstTag + i;
            button->setObjectName(QStringLiteral("ColorButton%1").arg(tag));
            button->setProperty("tag", tag);
            button->setGeometry(15 + 35 * i, 5, 30, 30);
            button->setEnabled(enabled);
            // A click leaves the focus where it is, so pressing a swatch does not end editing in
            // the hex field.
            button->setFocusPolicy(Qt::NoFocus);
            connect(button, &QToolButton::clicked, this, [this, tag] { chooseColorButton(tag); });
            into << button;
        }
    };
    for (int r = 0; r < kRows; ++r) {
        auto *row = new PickerRow(column);
        row->setObjectName(QStringLiteral("ColorPickerRow%1").arg(r));
        m_rows << row;
        rows->addWidget(row);
        switch (r) {
        case 0:
        case 1: {
            // Read before swatches appends to the list: 0 for the first row and 5 for the second,
            // so it serves as both the first tag and the first colour index.
            const int first = int(m_paletteButtons.size());
            swatches(row, first, m_paletteButtons, true);
            for (int i = 0; i < 5; ++i) {
                const QColor c = standardColor().value(first + i);
                m_paletteButtons[first + i]->setStyleSheet(swatchStyle(c));
                m_paletteButtons[first + i]->setToolTip(hexValueFromColor(c));
            }
            break;
        }
        case 2: {
            QLabel *label = rowLabel(row, QYLLocalized("No Color"), true);
            m_nocolorSwitch = new QYLSwitch(row);
            m_nocolorSwitch->setObjectName(QStringLiteral("NoColorSwitch"));
            connect(m_nocolorSwitch, &QYLSwitch::valueChanged, this, [this](bool on) { switchChanged(on); });
            QYLSwitch *sw = m_nocolorSwitch;
            // At a width of 320 and a switch s wide, the label ends at 305 - s and the switch
            // starts at 310 - s. qMax keeps the label's width from going negative in a very narrow
            // row.
            row->place = [label, sw](int w) {
                label->setGeometry(15, 0, qMax(0, w - sw->width() - 30), kRowHeight);
                sw->move(w - sw->width() - 10, (kRowHeight - sw->height()) / 2);
            };
            break;
        }
        case 3:
        case 4:
        case 5: {
            // Indexes the literal by row: 3 gives R, 4 gives G and 5 gives B. The slider's tag is
            // the same row number, which slider() and sliderValueChanged turn back into 0 to 2.
            QLabel *label = rowLabel(row, QString(QLatin1Char("RGB"[r - 3])), false);
            auto *slider = new QSlider(Qt::Horizontal, row);
            slider->setObjectName(QStringLiteral("ColorSlider%1").arg(r));
            slider->setProperty("tag", r);
            slider->setRange(0, 255);
            // Values arrive during the drag, not just on release, so the delegate sees the colour
            // change live.
            slider->setTracking(true);
            const int tag = r;
            connect(slider, &QSlider::valueChanged, this, [this, tag](int value) { sliderValueChanged(tag, value); });
            m_sliders << slider;
            row->place = [label, slider](int w) {
                label->setGeometry(15, 0, 30, kRowHeight);
                slider->setGeometry(50, 0, qMax(0, w - 55), kRowHeight);
            };
            break;
        }
        case 6: {
            QLabel *label = rowLabel(row, QYLLocalized("Hex"), false);
            m_actifText = new QLineEdit(row);
            m_actifText->setObjectName(QStringLiteral("HexField"));
            m_actifText->setInputMethodHints(Qt::ImhPreferUppercase | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
            QPalette palette = m_actifText->palette();
            palette.setColor(QPalette::Text, kLabelGrey);
            m_actifText->setPalette(palette);
            m_actifText->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid rgb(179, 179, 179); border-radius: 6px; padding: 0 4px; }"));
            // Letters become upper case as they are typed.
            QLineEdit *field = m_actifText;
            // textEdited is sent for the user's edits and not for setText, so the call below does
            // not come back here. setText moves the cursor to the end, which is why its position
            // is put back; otherwise typing in the middle of the text would jump.
            connect(field, &QLineEdit::textEdited, this, [field](const QString &text) {
                const QString upper = text.toUpper();
                if (upper == text) return;
                const int cursor = field->cursorPosition();
                field->setText(upper);
                field->setCursorPosition(cursor);
            });
            connect(field, &QLineEdit::editingFinished, this, [this] { textFieldDidEndEditing(); });
            m_preview = new QLabel(row);
            m_preview->setObjectName(QStringLiteral("HexPreview"));
            m_preview->setAutoFillBackground(true);
            QLabel *preview = m_preview;
            // At a width of 320 the field covers 50 to 265 and the preview 270 to 315.
            row->place = [label, field, preview](int w) {
                label->setGeometry(15, 0, 35, kRowHeight);
                field->setGeometry(50, 5, qMax(0, w - 105), 30);
                preview->setGeometry(w - 50, 5, 45, 30);
            };
            break;
        }
        case 7: {
            QLabel *label = rowLabel(row, QYLLocalized("Recent Used Colors"), true);
            row->place = [label](int w) { label->setGeometry(15, 0, qMax(0, w - 20), kRowHeight); };
            break;
        }
        case 8:
            swatches(row, 10, m_recentButtons, false);
            break;
        default:
            break;
        }
    }
    // Takes up the spare height when the viewport is taller than the nine rows, so they stay
    // together at the top.
    rows->addStretch(1);
    m_tableview->setWidget(column);
    // Done after the loop, when the controls that refreshRow touches all exist.
    for (int r = 0; r < kRows; ++r) refreshRow(r);
}

// Returns null for a tag outside both groups. Recent buttons start at 10, so tag 12 is the third
// of them.
QToolButton *QYLColorPickerView::colorButton(int tag) const
{
    if (tag >= 0 && tag < m_paletteButtons.size()) return m_paletteButtons[tag];
    if (tag >= 10 && tag - 10 < m_recentButtons.size()) return m_recentButtons[tag - 10];
    return nullptr;
}

// QList::value gives null for a tag outside 3 to 5.
QSlider *QYLColorPickerView::slider(int tag) const { return m_sliders.value(tag - 3); }

void QYLColorPickerView::refreshRow(int row)
{
    const QYLColorComponents c = Util::rgbColorFromColor(m_color);
    switch (row) {
    case 2:
        // A transparent colour turns "No Color" on; nothing here turns it off.
        if (isClear(m_color) && m_nocolorSwitch) {
            m_nocolorSwitch->setOn(true);
            m_noColor = true;
        }
        break;
    case 3:
    case 4:
    case 5:
        if (QSlider *s = slider(row)) {
            // Without the blocker, setValue would call sliderValueChanged, which turns "No Color"
            // off, rebuilds m_color from the slider and reports it, all in the middle of a
            // refresh.
            const QSignalBlocker blocker(s);
            s->setValue(row == 3 ? c.r : row == 4 ? c.g : c.b);
        }
        break;
    case 6:
        if (m_actifText) {
            const QString hex = hexValueFromColor(m_color);
            m_actifText->setText(hex);
            QPalette palette = m_preview->palette();
            // Painted from the hex text and not from m_color, so the preview is opaque even when
            // the colour is partly transparent.
            palette.setColor(QPalette::Window, colorFromHexValue(hex));
            m_preview->setPalette(palette);
        }
        break;
    case 8:
        for (int i = 0; i < m_recentButtons.size(); ++i) {
            QToolButton *b = m_recentButtons[i];
            // Buttons past the end of the list become empty and disabled, so they cannot be
            // clicked.
            const bool has = i < m_recentColors.size() && i < kRecentShown;
            const QColor c2 = has ? colorFromHexValue(m_recentColors[i]) : QColor();
            b->setStyleSheet(swatchStyle(c2));
            b->setToolTip(has ? m_recentColors[i] : QString());
            b->setEnabled(has);
        }
        break;
    default:
        break;
    }
}

void QYLColorPickerView::reloadRows(int first, int last)
{
    for (int r = first; r <= last; ++r) refreshRow(r);
}

void QYLColorPickerView::report()
{
    if (QYLColorPickerViewDelegate *d = m_delegate.get()) d->colorPickerDidChangeSelection(m_color);
}

// Called by the handlers before they set m_color, so that whatever the switch does in response
// cannot overwrite the new colour.
void QYLColorPickerView::turnNoColorOff()
{
    if (m_nocolorSwitch && m_nocolorSwitch->isOn()) m_nocolorSwitch->setOn(false, true);
    m_noColor = false;
}

// Tags below 10 index the standard colours and the rest index the recent ones: 12 picks
// m_recentColors[2]. A tag beyond the recent list returns without a refresh or a report.
void QYLColorPickerView::chooseColorButton(int tag)
{
    turnNoColorOff();
    if (tag < 10) m_color = standardColor().value(tag);
    else if (tag - 10 < m_recentColors.size()) m_color = colorFromHexValue(m_recentColors[tag - 10]);
    else return;
    // Rows 3 to 6 are the sliders and the hex field, the ones that show the chosen colour.
    reloadRows(3, 6);
    report();
}

void QYLColorPickerView::switchChanged(bool on)
{
    if (on) {
        // The colour in use is kept: it is what the recent list gets.
        m_noColor = true;
        if (QYLColorPickerViewDelegate *d = m_delegate.get()) d->colorPickerDidChangeSelection(QColor(Qt::transparent));
        return;
    }
    // The colour comes back from the hex field, not from m_color, and is therefore opaque: even a
    // clear m_color becomes one that saveColors will keep. Incomplete text is read as far as it
    // goes.
    m_color = colorFromHexValue(m_actifText ? m_actifText->text().trimmed().toUpper() : QString());
    report();
    m_noColor = false;
}

// Replaces one component and keeps the other two from m_color. Moving the green slider (tag 4) to
// 128 sets rgb[1] to about 0.502.
void QYLColorPickerView::sliderValueChanged(int tag, int value)
{
    turnNoColorOff();
    const QYLColorComponents c = Util::rgbColorFromColor(m_color);
    double rgb[3] = { c.red, c.green, c.blue };
    rgb[qBound(0, tag - 3, 2)] = value / 255.0;
    // A slider moved over no colour at all makes a colour that shows.
    const double alpha = isClear(m_color) ? 1.0 : c.alpha;
    m_color = QColor::fromRgbF(float(rgb[0]), float(rgb[1]), float(rgb[2]), float(alpha));
    // The moved slider already shows its value and the other two have not changed, so the hex row
    // alone is refreshed.
    reloadRows(6, 6);
    report();
}

// Runs when the field loses focus or Return is pressed. Text is normalised first, so " ff8000 " is
// accepted as "FF8000". Text that still is not valid changes nothing and is not reported.
void QYLColorPickerView::textFieldDidEndEditing()
{
    if (!m_actifText) return;
    // Return leaves the focus in the field, so it is given up here.
    m_actifText->clearFocus();
    const QString text = m_actifText->text().trimmed().toUpper();
    m_actifText->setText(text);
    if (!isValidHexValue(text)) {
        // The unchanged colour's hex goes back into the field.
        reloadRows(6, 6);
        return;
    }
    turnNoColorOff();
    m_color = colorFromHexValue(text);
    reloadRows(3, 6);
    report();
}

void QYLColorPickerView::keyboardRectangleChanged()
{
    QInputMethod *input = QGuiApplication::inputMethod();
    // An empty rectangle means the keyboard is hidden, and the scroll position is then left alone.
    if (!input || input->keyboardRectangle().isEmpty() || !m_actifText || !m_rows.value(6)) return;
    // The hex row at the bottom of the visible area.
    QWidget *hexRow = m_rows[6];
    QScrollBar *bar = m_tableview->verticalScrollBar();
    // QRect's bottom() is the last row of pixels inside it, hence the + 1. The hex row spans 240
    // to 280, so a viewport 200 high scrolls to 80, and one 280 or higher stays at 0.
    bar->setValue(qMax(0, hexRow->geometry().bottom() + 1 - m_tableview->viewport()->height()));
}

// Uses m_color, which still holds the last real colour while "No Color" is on, so that colour is
// the one remembered.
void QYLColorPickerView::saveColors()
{
    // No colour has no form in the list: nothing is added for it.
    if (isClear(m_color) || m_colorKey.isEmpty()) return;
    const QString hex = hexValueFromColor(m_color);
    if (m_recentColors.contains(hex)) return;
    // Measured before the insertion: a list of six grows to seven and then loses its oldest entry,
    // while a list of five simply becomes six.
    const bool full = m_recentColors.size() >= kRecentKept;
    m_recentColors.insert(0, hex);
    if (full) m_recentColors.removeLast();
    QVariantList stored;
    for (const QString &h : m_recentColors) stored << h;
    UserDefaults::standard().setObject(m_colorKey, stored);
    UserDefaults::standard().synchronize();
    refreshRow(8);
}

// ---- the screen ---------------------------------------------------------------------------------

QYLColorPickerViewController::QYLColorPickerViewController(const QColor &color, QWidget *parent) : QWidget(parent), m_color(color)
{
    setObjectName(QStringLiteral("QYLColorPickerViewController"));
    resize(320, 480);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tableview = new QYLColorPickerView(color, QRect(0, 0, 320, 480), this);
    // Set after the list is constructed, so nothing that happens while its rows are first filled
    // reaches this screen's delegate.
    m_tableview->setDelegate(this);
    layout->addWidget(m_tableview);
}

// The list view is a child widget, deleted later by the QWidget destructor, so it can still save
// its colours here.
QYLColorPickerViewController::~QYLColorPickerViewController() { wentAway(); }

void QYLColorPickerViewController::setContentSizeForViewInPopover(const QSize &size)
{
    m_contentSize = size;
    // sizeHint returns the stored size, so a layout holding this screen has to be told that the
    // hint changed.
    updateGeometry();
}

void QYLColorPickerViewController::colorPickerDidChangeSelection(const QColor &color)
{
    if (QYLColorPickerDelegate *d = m_delegate.get()) d->colorPickerDidChangeColor(this, color);
}

void QYLColorPickerViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_shown = true;
}

void QYLColorPickerViewController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, such as minimising, and does not count as
    // leaving. A hide before the first show is ignored too.
    if (m_shown && !event->spontaneous()) wentAway();
}

void QYLColorPickerViewController::wentAway()
{
    // Hiding is usually followed by destruction, and both lead here; m_saved makes the second call
    // do nothing. It is not reset, so a screen shown again after being hidden does not save again.
    if (m_saved || !m_tableview) return;
    m_saved = true;
    m_tableview->saveColors();
}
