#pragma once
// A popover of our own: a rounded panel with an arrow that points at a rectangle of a
// view, laid over that view's window. A press outside the panel dismisses it and tells
// the delegate; dismissAnimated() closes it without telling. While it is shown, a
// resize of the window places it again (the delegate may move the target first).
// The popover lives on a transparent layer of the window; dismissing it deletes that
// layer, the popover controller and the content widget.
#include "widgets/QYLWidgetSupport.h"
#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

class QWidget;
class QYLPopoverController;
class QYLPopoverLayer;
class QYLPopoverFrame;

class QYLPopoverControllerDelegate {
public:
    virtual ~QYLPopoverControllerDelegate() = default;
    // Lets the delegate change the rectangle (in `*view`) and the view the popover points into.
    virtual void popoverControllerWillRepositionPopoverToRect(QYLPopoverController *, QRect *, QWidget **) {}
    // Asked before a press outside the popover dismisses it; NO keeps it up.
    virtual bool popoverControllerShouldDismissPopover(QYLPopoverController *) { return true; }
    // The user dismissed the popover by pressing outside it.
    virtual void popoverControllerDidDismissPopover(QYLPopoverController *) {}
};

class QYLPopoverController : public QObject {
    Q_OBJECT
public:
    enum ArrowDirection { ArrowUp = 1, ArrowDown = 2, ArrowLeft = 4, ArrowRight = 8, ArrowAny = 15 };

    // `content` becomes the popover's content (and is deleted with it).
    explicit QYLPopoverController(QWidget *content);
    ~QYLPopoverController() override;

    QWidget *contentWidget() const { return m_content; }
    void setBackgroundColor(const QColor &color);
    QColor backgroundColor() const { return m_background; }
    void setPopoverContentSize(const QSize &size);
    QSize popoverContentSize() const { return m_contentSize; }

    // Views that take their own presses while the popover is up (the layer leaves them out).
    void setPassthroughViews(const QList<QWidget *> &views);
    void setDelegate(QYLPopoverControllerDelegate *delegate) { m_delegate.set(delegate); }
    QYLPopoverControllerDelegate *delegate() const { return m_delegate.get(); }

    // Shows the popover pointing at `rect` (coordinates of `view`).
    void presentPopoverFromRect(const QRect &rect, QWidget *view, int arrowDirections = ArrowAny, bool animated = true);
    void dismissPopoverAnimated(bool animated);
    bool isPopoverVisible() const;
    // The direction the arrow points once shown.
    ArrowDirection arrowDirection() const { return m_arrow; }
    // The panel, in the window's coordinates (tests, callers that place things beside it).
    QRect popoverFrameInWindow() const;
    // Closes the popover as a press outside it does: the delegate may keep it up, and is
    // told when it went. (The Escape key closes a popover this way.)
    void userDismiss();
    // The popover whose transparent layer over the window `widget` is; null for any other.
    static QYLPopoverController *popoverOfLayer(QWidget *widget);

signals:
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class QYLPopoverLayer;
    void place();
    void updatePassthroughMask();

    QPointer<QWidget> m_content;
    QPointer<QYLPopoverLayer> m_layer;
    QYLPopoverFrame *m_frame = nullptr;
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_window;
    QRect m_rect;
    QColor m_background = QColor(255, 255, 255);
    QSize m_contentSize = QSize(320, 480);
    int m_allowed = ArrowAny;
    ArrowDirection m_arrow = ArrowUp;
    bool m_dismissing = false;
    QYLWeakDelegate<QYLPopoverControllerDelegate> m_delegate;
    QList<QPointer<QWidget>> m_passthrough;
};
