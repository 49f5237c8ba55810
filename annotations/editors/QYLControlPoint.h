#pragma once
// A draggable handle of an editor: the "ControlPoint" knob with a touch target reaching 10
// points beyond it on every side. Its drag (mouse or first touch) is reported to its delegate
// in the delegate's coordinates; the drag is enabled only while the handle is visible.
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QWidget>

class QYLControlPoint;

class QYLControlPointDelegate {
public:
    virtual ~QYLControlPointDelegate() = default;
    virtual QWidget *controlPointView() = 0;
    virtual void controlPointBegan(QYLControlPoint *point) = 0;
    virtual void controlPointMoved(QYLControlPoint *point, const QPointF &targetPosition) = 0;
    virtual void controlPointEnded(QYLControlPoint *point) = 0;
};

class QYLControlPoint : public QWidget {
    Q_OBJECT
public:
    enum class Phase { Began, Changed, Ended, Cancelled };
    explicit QYLControlPoint(QWidget *parent = nullptr);

    void setDelegate(QYLControlPointDelegate *delegate) { m_delegate = delegate; }
    QYLControlPointDelegate *delegate() const { return m_delegate; }
    // Centres the handle on a point of its parent.
    void setPoint(const QPointF &point);
    QPointF center() const;
    QPointF touchdownPoint() const { return m_touchdownPoint; }
    void setVisible(bool visible) override;
    bool dragEnabled() const { return m_dragEnabled; }
    static QImage controlPointImage();

    // Begins the handle's drag with a press at `local` (its own coordinates), as a press
    // event does; for a press the gesture layer held back and then dropped.
    void takeHeldPress(const QPointF &local);
    // One callback of the handle's pan, translation in the delegate's view.
    void dragged(Phase phase, const QPointF &translation);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // A point of this handle in the delegate view.
    QPointF delegatePoint(const QPointF &local) const;

    QYLControlPointDelegate *m_delegate = nullptr;
    QImage m_image;
    QPointF m_touchdownPoint;
    // The exact centre (the widget's position is rounded to whole points).
    QPointF m_center;
    bool m_dragEnabled = false;
    bool m_pressed = false;
    QPointF m_pressInDelegate;
};
