#pragma once
// A speech bubble that points at a rectangle of a container: a rounded rectangle with a
// triangular pointer above or below it, filled with a glossy gradient of its colour,
// holding a wrapped message or a caller's widget. A tap dismisses it (unless that is
// turned off) and tells the delegate. Once dismissed, the tip deletes itself.
#include "widgets/QYLWidgetSupport.h"
#include <QColor>
#include <QFont>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QVariant>
#include <QWidget>

class QYLPopTipView;

class QYLPopTipViewDelegate {
public:
    virtual ~QYLPopTipViewDelegate() = default;
    virtual void popTipViewWasDismissedByUser(QYLPopTipView *) {}
};

class QYLPopTipView : public QWidget {
    Q_OBJECT
public:
    enum Animation : qint32 { AnimationSlide = 0, AnimationPop = 1 };
    enum PointDirection : qint32 { PointUp = 0, PointDown = 1 };

    explicit QYLPopTipView(QWidget *parent = nullptr);
    explicit QYLPopTipView(const QString &message, QWidget *parent = nullptr);
    // The tip owns `customView`.
    explicit QYLPopTipView(QWidget *customView, QWidget *parent);

    // Places the tip in `container` pointing at `rect` (container coordinates) and shows it.
    void presentPointingAtRect(const QRectF &rect, QWidget *container, bool animated);
    // Records a bar button (a tool button in a tool bar or navigation bar) as the target;
    // it neither places nor shows the tip.
    void presentPointingAtBarButtonItem(QWidget *barButton, bool animated);
    void dismissAnimated(bool animated);
    void finaliseDismiss();

    qint32 getPointDirection() const { return m_pointDirection; }
    QRectF bubbleFrame() const;
    QRectF contentFrame() const;

    QColor bubbleColor() const { return m_bubbleColor; }   // the design's backgroundColor
    void setBubbleColor(const QColor &c) { m_bubbleColor = c; update(); }
    void setDelegate(QYLPopTipViewDelegate *d) { m_delegate.set(d); }
    QYLPopTipViewDelegate *delegate() const { return m_delegate.get(); }
    QString message() const { return m_message; }
    void setMessage(const QString &m) { m_message = m; update(); }
    QVariant targetObject() const { return m_targetObject; }
    void setTargetObject(const QVariant &v) { m_targetObject = v; }
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &c) { m_textColor = c; }
    QFont textFont() const { return m_textFont; }
    void setTextFont(const QFont &f) { m_textFont = f; }
    qint32 animation() const { return m_animation; }
    void setAnimation(qint32 a) { m_animation = a; }
    QSizeF bubbleSize() const { return m_bubbleSize; }
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal r) { m_cornerRadius = r; }
    bool highlight() const { return m_highlight; }
    void setHighlight(bool h) { m_highlight = h; }
    qreal sidePadding() const { return m_sidePadding; }
    void setSidePadding(qreal p) { m_sidePadding = p; }
    qreal topMargin() const { return m_topMargin; }
    void setTopMargin(qreal m) { m_topMargin = m; }
    qreal pointerSize() const { return m_pointerSize; }
    void setPointerSize(qreal s) { m_pointerSize = s; }
    QPointF targetPoint() const { return m_targetPoint; }
    bool disableTapToDismiss() const { return m_disableTapToDismiss; }
    void setDisableTapToDismiss(bool d) { m_disableTapToDismiss = d; }
    QWidget *customView() const { return m_customView; }
    Qt::Alignment textAlignment() const { return m_textAlignment; }
    void setTextAlignment(Qt::Alignment a) { m_textAlignment = a; }
    qreal maxWidth() const { return m_maxWidth; }
    void setMaxWidth(qreal w) { m_maxWidth = w; }
    // Opacity of the drawn bubble (animated on show and dismiss).
    qreal bubbleAlpha() const { return m_alpha; }
    void setBubbleAlpha(qreal a) { m_alpha = a; update(); }
    Q_PROPERTY(qreal bubbleAlpha READ bubbleAlpha WRITE setBubbleAlpha)

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    bool event(QEvent *) override;

private:
    void init();
    void tapped();
    QPainterPath outline() const;

    QColor m_bubbleColor = QColor(62, 60, 154);
    QYLWeakDelegate<QYLPopTipViewDelegate> m_delegate;
    QString m_message;
    QVariant m_targetObject;
    QColor m_textColor = Qt::white;
    QFont m_textFont;
    qint32 m_animation = AnimationSlide;
    QSizeF m_bubbleSize;
    qreal m_cornerRadius = 10;
    bool m_highlight = false;
    qreal m_sidePadding = 2;
    qreal m_topMargin = 2;
    qint32 m_pointDirection = PointUp;
    qreal m_pointerSize = 12;
    QPointF m_targetPoint;
    bool m_disableTapToDismiss = false;
    QPointer<QWidget> m_customView;
    Qt::Alignment m_textAlignment = Qt::AlignCenter;
    qreal m_maxWidth = 0;
    qreal m_alpha = 1.0;
    bool m_dismissing = false;
};
