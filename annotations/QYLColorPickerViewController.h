#pragma once
// The colour picker of the annotation screens: a small grid of colours for a popover, with a
// row of the colours chosen recently. Every press of a swatch is reported to the delegate;
// closing the popover is the caller's business. The recent row is the list of RRGGBB texts
// stored under the user-defaults key that "Color_Key" holds (for example "Border-Color"),
// newest first, at most five.
#include "widgets/QYLWidgetSupport.h"

#include <QColor>
#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

class QToolButton;
class QYLColorPickerViewController;

class QYLColorPickerDelegate {
public:
    virtual ~QYLColorPickerDelegate() = default;
    virtual void colorPickerDidChangeColor(QYLColorPickerViewController *picker, const QColor &color) = 0;
};

class QYLColorPickerView {
public:
    // Six hexadecimal digits RRGGBB of the colour's red, green and blue times 255.
    static QString hexValueFromColor(const QColor &color);
    // The reverse; a text shorter than six characters gives an invalid colour.
    static QColor colorFromHexValue(const QString &hex);
};

class QYLColorPickerViewController : public QWidget {
    Q_OBJECT
public:
    explicit QYLColorPickerViewController(const QColor &color, QWidget *parent = nullptr);

    void setDelegate(QYLColorPickerDelegate *delegate) { m_delegate.set(delegate); }
    QYLColorPickerDelegate *delegate() const { return m_delegate.get(); }
    void setContentSizeForViewInPopover(const QSize &size);
    QSize contentSizeForViewInPopover() const { return m_contentSize; }
    QSize sizeHint() const override { return m_contentSize; }

    QColor color() const { return m_color; }
    // The colours offered, in order: the recent ones first, then the standard grid.
    QList<QColor> recentColors() const { return m_recent; }
    static QList<QColor> standardColors();
    // The swatch of a colour, for tests and callers that point at one.
    QToolButton *buttonForColor(const QColor &color) const;

    // Chooses a colour as a press of its swatch does.
    void chooseColor(const QColor &color);

private:
    QString recentKey() const;
    QYLWeakDelegate<QYLColorPickerDelegate> m_delegate;
    QColor m_color;
    QList<QColor> m_recent;
    QList<QToolButton *> m_buttons;
    QSize m_contentSize = QSize(200, 360);
};
