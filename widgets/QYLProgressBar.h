#pragma once
// A rounded progress bar: an outer track colour, an inner fill colour and a progress
// from 0 to 1 (values outside are kept as given and drawn clamped).
#include <QColor>
#include <QWidget>

class QYLProgressBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultHeight = 20;
    explicit QYLProgressBar(QWidget *parent = nullptr);
    float progress() const { return m_progress; }
    void setProgress(float progress);
    QColor outerColor() const { return m_outer; }
    void setOuterColor(const QColor &c) { m_outer = c; update(); }
    QColor innerColor() const { return m_inner; }
    void setInnerColor(const QColor &c) { m_inner = c; update(); }
    QSize sizeHint() const override { return QSize(200, kDefaultHeight); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    float m_progress = 0;
    QColor m_outer = Qt::gray;
    QColor m_inner = Qt::lightGray;
};

