#pragma once
// A spinning activity indicator: twelve spokes, drawn white (or in a colour), turning
// while animating.
#include <QColor>
#include <QWidget>

class QTimer;

class QYLActivityIndicator : public QWidget {
    Q_OBJECT
public:
    enum class Style { White, WhiteLarge, Gray };
    explicit QYLActivityIndicator(Style style = Style::White, QWidget *parent = nullptr);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;
    // Hidden whenever it is not animating (the default).
    void setHidesWhenStopped(bool hides);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer *m_timer;
    QColor m_color;
    int m_step = 0;
    int m_side;
    bool m_hidesWhenStopped = true;
};
