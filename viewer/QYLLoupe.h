#pragma once
// The magnifying loupe of text selection: a round view that shows its subject (the page
// view) magnified around the touch point. Modes: 0 hidden, 1 following a long press, 2
// following a dragged selection handle. It lives in the topmost view below the window and
// takes no input; the touch point is in that view's coordinates.
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QWidget>

class QYLLoupe : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDiameter = 110;
    static constexpr double kMagnification = 1.6;
    // The loupe's centre stands this far above the touch point.
    static constexpr int kLift = 72;

    explicit QYLLoupe(QWidget *parent = nullptr);

    int mode() const { return m_mode; }
    void setMode(int mode);
    QPointF touchPoint() const { return m_touchPoint; }
    void setTouchPoint(const QPointF &point);
    QWidget *subject() const { return m_subject; }
    void setSubject(QWidget *subject) { m_subject = subject; }
    // What the loupe shows now (for its paint and for tests).
    QImage magnifiedImage() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void place();

    int m_mode = 0;
    QPointF m_touchPoint;
    QPointer<QWidget> m_subject;
    QImage m_image;
};
