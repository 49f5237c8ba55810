#pragma once
// A handle of the page's text selection: a caret bar with a round knob, above the bar for
// the start handle and below it for the end handle. It is placed by the caret rectangle it
// attaches to (in its delegate's view) and reports its drag, through the gesture layer, as
// a beginning, moves to a target position (the middle of the bar carried by the drag, in
// the delegate's view) and an end. A hidden handle takes no drag.
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

class PanGestureRecognizer;
class QYLTextThumb;

class QYLTextThumbDelegate {
public:
    virtual ~QYLTextThumbDelegate() = default;
    // The view the caret rectangle and the targets are given in.
    virtual QWidget *textThumbDelegateView() = 0;
    virtual void textThumbDidBeginDragging(QYLTextThumb *) {}
    virtual void textThumbDidMove(QYLTextThumb *, const QPointF &) {}
    virtual void textThumbDidEndDragging(QYLTextThumb *) {}
};

class QYLTextThumb : public QWidget {
    Q_OBJECT
public:
    static constexpr double kKnobDiameter = 12;
    // Room beside the bar that still takes the drag.
    static constexpr double kTouchMargin = 12;

    QYLTextThumb(bool isEndThumb, QWidget *parent = nullptr);

    bool isEndThumb() const { return m_isEnd; }
    void setDelegate(QYLTextThumbDelegate *delegate) { m_delegate = delegate; }
    QYLTextThumbDelegate *delegate() const { return m_delegate; }
    // The caret bar, in the delegate's view; the handle's frame follows it.
    QRectF caretRect() const { return m_caretRect; }
    void setCaretRect(const QRectF &rect);
    bool isDragging() const { return m_dragging; }
    PanGestureRecognizer *panRecognizer() const { return m_pan; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void onPan();
    QWidget *delegateView() const;

    bool m_isEnd;
    QYLTextThumbDelegate *m_delegate = nullptr;
    QRectF m_caretRect;
    PanGestureRecognizer *m_pan = nullptr;
    bool m_dragging = false;
    QPointF m_dragOrigin;
};
