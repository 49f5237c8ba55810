/*
 * Sets tool buttons in a row on a strip and marks the one under a given point. Adding or removing
 * a button works out the strip's frame anew from its current geometry, and that in turn places the
 * buttons and the background. Buttons are children of the strip while they are on it, so deleting
 * the strip with buttons still on it would delete them too.
 */
#include "tools/QYLRightToolBarExtendView.h"
#include "platform/DeviceProfile.h"
#include "widgets/QYLToolbarBackgroundView.h"
#include <QToolButton>

namespace {
int stripHeight() { return DeviceProfile::current().isTablet() ? 68 : 64; }

QString buttonStyle(int border)
{
    // The factory's look (no chrome, the touch glow), with the marking border when given.
    return QStringLiteral("QToolButton { border: %1px solid %2; background: transparent; }"
                          "QToolButton:pressed { background: rgba(255, 255, 255, 170); border-radius: 6px; }")
        .arg(border)
        .arg(border > 0 ? QStringLiteral("#555555") : QStringLiteral("transparent"));
}
}

QYLRightToolBarExtendView::QYLRightToolBarExtendView(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("QYLRightToolBarExtendView"));
    setGeometry(frame);
    addBackground();
}

QYLRightToolBarExtendView::QYLRightToolBarExtendView(const QRect &frame, const QList<QToolButton *> &buttons, QWidget *parent)
    : QYLRightToolBarExtendView(frame, parent)
{
    // addButtons places the strip from the opening point; placing it a second time from the
    // same point would move it by its own width again.
    addButtons(buttons);
}

void QYLRightToolBarExtendView::addBackground()
{
    // A widget draws only inside its own rectangle: the strip clips its children.
    setAutoFillBackground(false);
    m_background = new QYLToolbarBackgroundView(this);
    m_background->setObjectName(QStringLiteral("ExtendViewBackground"));
    m_background->setGeometry(0, 0, 0, 0);
    m_background->lower();
}

void QYLRightToolBarExtendView::addButtons(const QList<QToolButton *> &buttons)
{
    for (QToolButton *b : buttons) {
        if (!b) continue;
        b->setParent(this);
        // setParent hides a widget, so the button has to be shown again.
        b->show();
        m_buttons << b;
    }
    updateFrameWithFrame(geometry());
}

void QYLRightToolBarExtendView::addButton(QToolButton *button) { addButtons({ button }); }

void QYLRightToolBarExtendView::removeButton(QToolButton *button)
{
    if (!m_buttons.contains(button)) return;
    button->setParent(nullptr);
    m_buttons.removeAll(button);
    updateFrameWithFrame(geometry());
}

void QYLRightToolBarExtendView::removeAllButtons()
{
    for (QToolButton *b : std::as_const(m_buttons)) b->setParent(nullptr);
    m_buttons.clear();
}

// The old width is taken out of the shift, so the right edge ends 5 left of where it was. An empty
// strip opened at (300, 200) and given four buttons is 25 + 4 * 39 = 181 wide, and goes to x 300 -
// 186 = 114 and y 185.
void QYLRightToolBarExtendView::updateFrameWithFrame(const QRect &r)
{
    const int h = stripHeight();
    float w = 25.0f;
    for (QToolButton *b : std::as_const(m_buttons)) {
        b->resize(kButtonSize, kButtonSize);
        w += float(b->width()) + 5.0f;
    }
    const int width = int(w);
    setGeometry(r.x() - (width - this->width() + 5), r.y() - 15, width, h);
    // Called directly because Qt sends no resize event when the size stays the same, and puts it
    // off while the strip is hidden.
    layoutButtons();
}

void QYLRightToolBarExtendView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutButtons();
}

void QYLRightToolBarExtendView::layoutButtons()
{
    int x = kFirstX;
    for (QToolButton *b : std::as_const(m_buttons)) {
        // Centred in the height: 17 in a strip of 68, 15 in one of 64.
        const float y = (float(height()) - float(b->height())) / 2.0f;
        b->setGeometry(x, int(y), b->width(), b->height());
        x += b->width() + kGap;
    }
    // Inset 10 on the left, top and bottom, and running past the right edge, which clips it.
    if (m_background) m_background->setGeometry(10, 10, width() + 20, height() - 20);
}

int QYLRightToolBarExtendView::borderWidthOfButton(const QToolButton *button)
{
    return button ? button->property("stripBorderWidth").toInt() : 0;
}

void QYLRightToolBarExtendView::setBorderOfButton(QToolButton *button, int width)
{
    if (!button) return;
    // An unset property also reads as 0, so isValid lets a button's first call through to get its
    // style sheet. Later calls with the same width skip the restyling while the finger moves.
    if (borderWidthOfButton(button) == width && button->property("stripBorderWidth").isValid()) return;
    button->setProperty("stripBorderWidth", width);
    button->setStyleSheet(buttonStyle(width));
}

QToolButton *QYLRightToolBarExtendView::activeButtonAtPosition(const QPoint &point)
{
    QToolButton *found = nullptr;
    // The loop does not stop at a hit, because the buttons after it must still lose their border.
    for (QToolButton *b : std::as_const(m_buttons)) {
        if (b->geometry().contains(point)) {
            setBorderOfButton(b, 2);
            found = b;
        } else {
            setBorderOfButton(b, 0);
        }
    }
    return found;
}
