#pragma once
// The colour screen of the annotation tools, shown in a popover: the colour list
// (`QYLColorPickerView`) of nine rows 40 high in a scrolling column: two rows of the ten
// standard colours, a "No Color" switch, red, green and blue sliders, a hex field with a
// preview, and the five newest colours of the current recent list. Every change is reported at
// once; the colour in use when the screen goes away is added to the recent list.
//
// The recent list is named by the user default "Color_Key" (callers write "Border-Color" before
// they make the screen) and stored under that name: six-digit upper-case hex texts, newest
// first, no two equal, at most six. It is read when the list is made and written once, when
// the screen goes away.
#include "foundation/Util.h"
#include "widgets/QYLWidgetSupport.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QScrollArea;
class QSlider;
class QToolButton;
class QYLColorPickerViewController;
class QYLSwitch;

class QYLColorPickerViewDelegate {
public:
    virtual ~QYLColorPickerViewDelegate() = default;
    // Every change; the clear colour stands for "No Color".
    virtual void colorPickerDidChangeSelection(const QColor &color) = 0;
};

class QYLColorPickerView : public QWidget {
    Q_OBJECT
public:
    // `color` may be invalid (no colour). Reads the recent list named by "Color_Key".
    QYLColorPickerView(const QColor &color, const QRect &frame, QWidget *parent = nullptr);
    ~QYLColorPickerView() override;

    QColor color() const { return m_color; }
    // Plain setter: the rows are not refreshed.
    void setColor(const QColor &color) { m_color = color; }
    QString colorKey() const { return m_colorKey; }
    void setColorKey(const QString &key) { m_colorKey = key; }
    void setDelegate(QYLColorPickerViewDelegate *delegate) { m_delegate.set(delegate); }
    QYLColorPickerViewDelegate *delegate() const { return m_delegate.get(); }

    // Reads "Color_Key" into colorKey and the valid entries of the list stored under it.
    void loadRecentColosWithKey();
    // Adds `color` at the front of the recent list (a colour already there, or no colour at
    // all, leaves the list as it is and unwritten) and writes it.
    void saveColors();

    QStringList recentColors() const { return m_recentColors; }
    bool noColor() const { return m_noColor; }
    static QList<QColor> standardColor();

    // The controls: palette buttons have tags 0..9, recent buttons 10..14; sliders 3, 4 and 5.
    QScrollArea *tableview() const { return m_tableview; }
    QToolButton *colorButton(int tag) const;
    QSlider *slider(int tag) const;
    QYLSwitch *nocolorSwitch() const { return m_nocolorSwitch; }
    QLineEdit *actifText() const { return m_actifText; }
    QLabel *preview() const { return m_preview; }
    QWidget *row(int index) const { return m_rows.value(index); }

    // Hex colours: six upper-case hexadecimal digits RRGGBB, components cut toward zero; no
    // colour, and any colour neither grey nor RGB, gives "000000"; alpha is dropped.
    static QString hexValueFromColor(const QColor &color);
    static QString hexValueFromRgbColor(const QYLColorComponents &components);
    // Each pair of characters read as a hexadecimal number (a pair not beginning with a hex
    // digit, or missing, counts as 0); opaque; nothing past the text's end is read.
    static QColor colorFromHexValue(const QString &hex);
    // Six characters of "0123456789ABCDEF" once blanks and line breaks at both ends are trimmed.
    static bool isValidHexValue(const QString &value);
    // Every character of `value` is one of `characterSet`; YES for an empty text.
    static bool stringIsValid(const QString &value, const QString &characterSet);

private:
    void buildRows();
    void refreshRow(int row);
    void reloadRows(int first, int last);
    void report();
    void turnNoColorOff();
    void chooseColorButton(int tag);
    void switchChanged(bool on);
    void sliderValueChanged(int tag, int value);
    void textFieldDidEndEditing();
    void keyboardRectangleChanged();

    QYLWeakDelegate<QYLColorPickerViewDelegate> m_delegate;
    QColor m_color;
    QStringList m_recentColors;
    QString m_colorKey;
    bool m_noColor = false;
    QScrollArea *m_tableview = nullptr;
    QList<QWidget *> m_rows;
    QList<QToolButton *> m_paletteButtons;
    QList<QToolButton *> m_recentButtons;
    QList<QSlider *> m_sliders;
    QYLSwitch *m_nocolorSwitch = nullptr;
    QLineEdit *m_actifText = nullptr;
    QLabel *m_preview = nullptr;
    QMetaObject::Connection m_keyboardConnection;
};

class QYLColorPickerDelegate {
public:
    virtual ~QYLColorPickerDelegate() = default;
    // The clear colour means "No Color".
    virtual void colorPickerDidChangeColor(QYLColorPickerViewController *picker, const QColor &color) = 0;
};

// The screen holding the colour list: a 320 x 480 view whose popover size decides what shows.
// Each colour the list reports goes to the delegate (held weakly); when the screen goes away
// (the popover's dismissal, a modal screen closing, or its destruction) the list saves its
// recent colours.
class QYLColorPickerViewController : public QWidget, public QYLColorPickerViewDelegate {
    Q_OBJECT
public:
    explicit QYLColorPickerViewController(const QColor &color, QWidget *parent = nullptr);
    ~QYLColorPickerViewController() override;

    void setDelegate(QYLColorPickerDelegate *delegate) { m_delegate.set(delegate); }
    QYLColorPickerDelegate *delegate() const { return m_delegate.get(); }
    // Does nothing: the screen keeps the colour it was made with.
    void setColor(const QColor &) { }
    QColor color() const { return m_color; }
    void setContentSizeForViewInPopover(const QSize &size);
    QSize contentSizeForViewInPopover() const { return m_contentSize; }
    QSize sizeHint() const override { return m_contentSize; }
    QYLColorPickerView *tableview() const { return m_tableview; }

    void colorPickerDidChangeSelection(const QColor &color) override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void wentAway();

    QYLWeakDelegate<QYLColorPickerDelegate> m_delegate;
    QColor m_color;
    QYLColorPickerView *m_tableview = nullptr;
    QSize m_contentSize = QSize(200, 360);
    bool m_shown = false;
    bool m_saved = false;
};
