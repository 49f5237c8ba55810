#pragma once
// A pan recogniser that begins as soon as one finger touches down (or the left mouse
// button is pressed), before any movement, and that other recognisers cannot stop.
// Two fingers landing together do not begin it. Install it on a widget; it follows the
// widget's events: mouse events pass on to the widget; touches
// drive the recogniser (as the view's touch handler).
#include <QObject>
#include <QPointF>
#include <QPointer>

class QWidget;

class SignificantPanGestureRecognizer : public QObject {
    Q_OBJECT
public:
    enum State { Possible, Began, Changed, Ended, Cancelled, Failed };

    explicit SignificantPanGestureRecognizer(QWidget *view);
    ~SignificantPanGestureRecognizer() override;

    State state() const { return m_state; }
    QWidget *view() const { return m_view; }
    // Where the pan is now and how far it moved since it began (view coordinates).
    QPointF locationInView() const { return m_location; }
    QPointF translationInView() const { return m_location - m_start; }
    int numberOfTouches() const { return m_touches; }

    // No touch is ever ignored.
    void ignoreTouch() {}
    bool canBePreventedByGestureRecognizer(const QObject *) const { return false; }
    bool canPreventGestureRecognizer(const QObject *) const { return true; }

signals:
    void stateChanged(SignificantPanGestureRecognizer::State state);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setState(State s);
    void begin(const QPointF &at, int touches);
    void move(const QPointF &at);
    void end(bool cancelled);

    QPointer<QWidget> m_view;
    State m_state = Possible;
    QPointF m_start;
    QPointF m_location;
    int m_touches = 0;
    bool m_touchActive = false;
};
