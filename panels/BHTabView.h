#pragma once
// One tab of the tab strip: the document's name, a body in the style's selected or
// unselected colour, a thin bar in the document's colour while selected, and a close cross.
// A click that starts in the tab rectangle (less its leftmost 10 points) and ends on the
// close button closes the tab; one that ends elsewhere selects it. The tab only reports
// to its delegate (the strip), which decides.
#include "panels/BHTabStyle.h"
#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <memory>

class QLabel;
class QToolButton;
class BHTabView;

class BHTabViewDelegate {
public:
    virtual ~BHTabViewDelegate() = default;
    virtual void didTapTabView(BHTabView *tab) = 0;
    virtual void didTapDeleteButton(BHTabView *tab) { (void)tab; }
};

class BHTabView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kCloseButtonWidth = 30;
    static constexpr double kInactiveLeftWidth = 10;

    BHTabView(const QRectF &frame, const std::shared_ptr<BHTabStyle> &style, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_titleLabel; }
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    BHTabViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(BHTabViewDelegate *delegate) { m_delegate = delegate; }
    bool selected() const { return m_selected; }
    void setSelected(bool selected);
    QColor activeColor() const { return m_activeColor; }
    void setActiveColor(const QColor &color) { m_activeColor = color; update(); }
    std::shared_ptr<BHTabStyle> style() const { return m_style; }
    QToolButton *closeButton() const { return m_closeButton; }

    // The geometry of a tab of width w and height h (p: one device pixel).
    static QRectF tabRect(double w, double h, double p);
    static QRectF activeBarRect(double w, double p);
    static QRectF crossRect(const QRectF &tabRect);
    QRectF tabRect() const;
    QRectF closeButtonFrame() const;

    // The close button's action: tells the delegate.
    void deleteTap();
    // Whether a touch starting at `point` (tab coordinates) is one of the tab's.
    bool shouldReceiveTouchAt(const QPointF &point) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void layoutTitle();
    QLabel *m_titleLabel;
    QToolButton *m_closeButton;
    BHTabViewDelegate *m_delegate = nullptr;
    std::shared_ptr<BHTabStyle> m_style;
    QString m_title;
    QColor m_activeColor;
    bool m_selected = false;
    bool m_pressed = false;
};
