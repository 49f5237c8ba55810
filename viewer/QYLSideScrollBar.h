#pragma once
// QYLSideScrollBar: a thin transparent strip along an edge of the viewer that draws one
// short line as a handle hint. While a new annotation is being drawn the editor takes the
// touches over the page; dragging along a strip moves the page instead (the viewer turns
// the strip's pan into content-offset changes). Its alpha is its own: the viewer fades it.
#include <QWidget>

class QYLSideScrollBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kThickness = 32;

    explicit QYLSideScrollBar(QWidget *parent = nullptr);

    // YES for the strip along the bottom edge, NO for the one along a side.
    bool isHorizontalSideView() const { return m_isHorizontalSideView; }
    void setIsHorizontalSideView(bool horizontal);
    // 0 (invisible) to 1; the hint line is drawn at this opacity.
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_isHorizontalSideView = false;
    double m_alpha = 1;
};
