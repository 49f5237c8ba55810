#pragma once
// A glossy push button in a tint colour: a rounded body with a lighter upper half.
#include <QColor>
#include <QPushButton>
class QYLGlossyButton : public QPushButton {
    Q_OBJECT
public:
    explicit QYLGlossyButton(QWidget *parent = nullptr);
    QColor tintColor() const { return m_tint; }
    void setTintColor(const QColor &c) { m_tint = c; update(); }
    QColor labelColor() const { return m_label; }
    void setLabelColor(const QColor &c) { m_label = c; update(); }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_tint = Qt::red;
    QColor m_label = Qt::white;
};
