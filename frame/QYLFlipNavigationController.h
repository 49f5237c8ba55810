#pragma once
// The page-flip navigation container: a stack of screens where a push folds the top
// screen away like a turned page and a pop folds it back. Screens are owned by the
// container while they are on its stack.
#include <QColor>
#include <QList>
#include <QWidget>

class QStackedWidget;
class QVariantAnimation;

class QYLFlipNavigationController : public QWidget {
    Q_OBJECT
public:
    explicit QYLFlipNavigationController(QWidget *rootViewController, QWidget *parent = nullptr);

    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color);

    void pushViewController(QWidget *controller, bool animated);
    // Removes and deletes the top screen; the root stays. Answers false when only the root is left.
    bool popViewController(bool animated);
    QList<QWidget *> viewControllers() const;
    QWidget *topViewController() const;
    QWidget *rootViewController() const;
    bool isAnimating() const;

    static QYLFlipNavigationController *of(const QWidget *widget);

signals:
    // A push or pop has ended: its fold finished, or at once for one made without animation.
    void transitionFinished();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class FlipOverlay;
    void flip(const QPixmap &from, const QPixmap &to, bool forward);
    QStackedWidget *m_stack;
    FlipOverlay *m_overlay = nullptr;
    QVariantAnimation *m_animation;
    QColor m_background;
};
