#pragma once
// A row of page dots. A click or tap left of the current dot goes one page back, right
// of it one page on, and reports valueChanged.
#include <QColor>
#include <QWidget>

class QYLPageControl : public QWidget {
    Q_OBJECT
public:
    explicit QYLPageControl(QWidget *parent = nullptr);
    int numberOfPages() const { return m_pages; }
    void setNumberOfPages(int pages);
    int currentPage() const { return m_current; }
    void setCurrentPage(int page);
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &c) { m_background = c; update(); }

signals:
    void valueChanged();

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    QRectF dotRect(int index) const;
    int m_pages = 0;
    int m_current = 0;
    QColor m_background;
};
