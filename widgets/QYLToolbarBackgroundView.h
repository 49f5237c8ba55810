#pragma once
// The translucent bordered backing of floating tool bars: a colour layer at 95 %
// opacity with a one-pixel gray border along the view's edges.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>

class QYLToolbarBackgroundView : public QWidget {
    Q_OBJECT
public:
    explicit QYLToolbarBackgroundView(QWidget *parent = nullptr);
    QYLToolbarBackgroundView(const QRect &frame, const QColor &backgroundColor, bool shadow, QWidget *parent = nullptr);

    qint32 style() const { return m_style; }
    void setStyle(qint32) {}   // stays 0
    QImage topImage() const { return m_top; }
    void setTopImage(const QImage &i) { m_top = i; }
    QImage centerImage() const { return m_center; }
    void setCenterImage(const QImage &i) { m_center = i; }
    QImage bottomImage() const { return m_bottom; }
    void setBottomImage(const QImage &i) { m_bottom = i; }

    // The content layer: its frame, colour and border.
    QRect contentLayerFrame() const { return rect(); }
    QColor contentColor() const { return m_color; }
    static QColor borderColor() { return QColor(179, 179, 179); }
    qreal borderWidth() const;
    static constexpr qreal kOpacity = 0.95;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_color;
    qint32 m_style = 0;
    QImage m_top, m_center, m_bottom;
};
