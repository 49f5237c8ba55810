#pragma once
// A button of the page screen's tool bar: an icon and, on tablets only, a title to its
// right, on a white ground. Its width follows its content (content insets of 5 points on
// each side, 3 points before the title), never under `minWidth`; its height is 32.
#include <QImage>
#include <QPushButton>

class QYLPageToolbarButton : public QPushButton {
    Q_OBJECT
public:
    // At (x, y), 5 × 5 until the content sizes it.
    QYLPageToolbarButton(int x, int y, const QString &title, const QImage &icon, QWidget *parent = nullptr);

    double minWidth() const { return m_minWidth; }
    void setMinWidth(double minWidth);
    void adjustFrame();
    double titleWidth() const;
    // No title on phones.
    void setTitleButton(const QString &title);
    void setIconButton(const QImage &icon);
    QImage iconImage() const { return m_icon; }

    static constexpr int kContentInset = 5;
    static constexpr int kTitleInset = 3;
    static constexpr int kHeight = 32;

    // A named image of the application (SVG, else PNG) drawn at `size` points for a screen
    // of `scale` device pixels a point; null when there is none.
    static QImage namedImage(const QString &name, const QSizeF &size, double scale);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_icon;
    double m_minWidth = 0;
};
