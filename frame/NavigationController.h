#pragma once
// A navigation controller: a bar with a back button and the top screen's title over a
// stack of screens. A screen's title is its windowTitle(). Screens are owned by the
// controller while they are on its stack.
//
// appearanceTintColor() is the tint that every bar made afterwards starts with (the
// platform's appearance proxy); setTintColor() changes one bar.
//
// A screen may have its own item at the left of the bar (the platform's navigation
// item), shown while that screen is on top: setLeftBarItem().
#include <QColor>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QStackedWidget;
class QToolButton;
class QHBoxLayout;

class NavigationBar : public QWidget {
    Q_OBJECT
public:
    explicit NavigationBar(QWidget *parent = nullptr);

    // The back chevron, drawn in `color` at 10 x 18 points (twice as dense).
    static QIcon backChevronIcon(const QColor &color);

    QColor barTintColor() const { return m_barTint; }   // invalid: the default bar colour
    void setBarTintColor(const QColor &color);
    QColor tintColor() const { return m_tint; }
    void setTintColor(const QColor &color);
    QColor titleColor() const { return m_titleColor; }   // invalid: the default text colour
    void setTitleColor(const QColor &color);
    bool isTranslucent() const { return m_translucent; }
    void setTranslucent(bool translucent);
    // A plain background image; a null image uses the bar tint.
    void setBackgroundImage(const QImage &image);
    QImage backgroundImage() const { return m_background; }
    void setShadowHidden(bool hidden);
    bool isShadowHidden() const { return m_shadowHidden; }

    QString title() const;
    void setTitle(const QString &title);
    QToolButton *backButton() const { return m_back; }
    // Puts `widget` at the right end of the bar (nullptr removes it).
    void setRightWidget(QWidget *widget);
    void setLeftWidget(QWidget *widget);
    // Shows the top screen's own left item after the back button (nullptr: none). The
    // bar does not own it; an item it no longer shows is hidden.
    void setLeftItem(QWidget *item);
    QWidget *leftItem() const { return m_leftItem; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyColors();
    void tintItem(QWidget *item) const;
    QColor m_barTint, m_tint, m_titleColor;
    bool m_translucent = true;
    bool m_shadowHidden = false;
    QImage m_background;
    QToolButton *m_back;
    QLabel *m_title;
    QHBoxLayout *m_layout;
    QPointer<QWidget> m_left, m_right, m_leftItem;
};

class NavigationController : public QWidget {
    Q_OBJECT
public:
    explicit NavigationController(QWidget *rootViewController = nullptr, QWidget *parent = nullptr);

    static QColor appearanceTintColor();
    static void setAppearanceTintColor(const QColor &color);

    NavigationBar *navigationBar() const { return m_bar; }
    void setNavigationBarHidden(bool hidden);
    bool isNavigationBarHidden() const;

    void pushViewController(QWidget *controller, bool animated);
    // Removes and deletes the top screen; the root stays. Answers false when only the root is left.
    bool popViewController(bool animated);
    void popToRootViewController(bool animated);
    QList<QWidget *> viewControllers() const;
    QWidget *topViewController() const;
    QWidget *rootViewController() const;

    // The navigation controller whose stack holds `widget` (or one of its ancestors).
    static NavigationController *of(const QWidget *widget);

    // The item `controller` shows at the left of the bar while it is the top screen.
    // The screen owns the item (it is deleted with the screen); nullptr removes it.
    static void setLeftBarItem(QWidget *controller, QWidget *item);
    static QWidget *leftBarItem(const QWidget *controller);

signals:
    void didShowViewController(QWidget *controller);

private:
    void showTop();
    NavigationBar *m_bar;
    QStackedWidget *m_stack;
};
