/*
 * Shows a stack of screens below one shared bar that carries the top screen's title, left item and
 * a back button. Pushing and popping change the stack and then call showTop, which brings the bar
 * into line with the new top screen and emits didShowViewController last. Each screen keeps its
 * left item in a NavigationItem child; the bar borrows that widget while the screen is on top and
 * hands the place over when another screen takes its turn. The stack keeps its last screen, so the
 * root cannot be popped.
 */
#include "frame/NavigationController.h"
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// One colour for the whole process; a bar copies it when it is constructed, so a change reaches
// bars made afterwards.
QColor &appearanceTint()
{
    static QColor tint;
    return tint;
}

// A screen's navigation item: a child of the screen that owns the screen's bar item
// while the bar shows it (the item widget then sits in the bar).
class NavigationItem : public QObject {
public:
    explicit NavigationItem(QObject *screen) : QObject(screen) { setObjectName(QStringLiteral("NavigationItem")); }
    // While shown, the item is a child of the bar and would outlive its screen, so it is deleted
    // here; the QPointer is null if it has already gone.
    ~NavigationItem() override { delete left.data(); }
    QPointer<QWidget> left;
};

NavigationItem *navigationItem(const QWidget *screen)
{
    // Only direct children are searched, so a screen nested inside this one does not lend its
    // item. NavigationItem has no Q_OBJECT, so the object name is what identifies it.
    return screen ? screen->findChild<NavigationItem *>(QStringLiteral("NavigationItem"), Qt::FindDirectChildrenOnly)
                  : nullptr;
}
}

QIcon NavigationBar::backChevronIcon(const QColor &color)
{
    const QSize points(10, 18);
    // The pixmap is 20 by 36 pixels with a ratio of 2, so the drawing below works in 10 by 18
    // units and stays sharp on dense screens.
    QPixmap pixmap(points * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath chevron;
    chevron.moveTo(8.5, 1.5);
    chevron.lineTo(1.5, 9);
    chevron.lineTo(8.5, 16.5);
    p.setPen(QPen(color.isValid() ? color : QColor(0, 122, 255), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(chevron);
    p.end();
    QIcon icon(pixmap);
    return icon;
}

NavigationBar::NavigationBar(QWidget *parent)
    : QWidget(parent), m_tint(NavigationController::appearanceTintColor()), m_back(new QToolButton(this)),
      m_title(new QLabel(this)), m_layout(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("NavigationBar"));
    m_layout->setContentsMargins(8, 0, 8, 0);
    m_back->setIconSize(QSize(10, 18));
    m_back->setAutoRaise(true);
    m_back->setObjectName(QStringLiteral("NavigationBackButton"));
    m_back->setVisible(false);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    QFont f = m_title->font();
    f.setBold(true);
    m_title->setFont(f);
    m_layout->addWidget(m_back);
    m_layout->addWidget(m_title, 1);
    applyColors();
}

void NavigationBar::setBarTintColor(const QColor &color) { m_barTint = color; applyColors(); }
void NavigationBar::setTintColor(const QColor &color) { m_tint = color; applyColors(); }
void NavigationBar::setTitleColor(const QColor &color) { m_titleColor = color; applyColors(); }
void NavigationBar::setTranslucent(bool translucent) { m_translucent = translucent; update(); }
void NavigationBar::setBackgroundImage(const QImage &image) { m_background = image; update(); }
void NavigationBar::setShadowHidden(bool hidden) { m_shadowHidden = hidden; update(); }
QString NavigationBar::title() const { return m_title->text(); }
void NavigationBar::setTitle(const QString &title) { m_title->setText(title); }

void NavigationBar::setRightWidget(QWidget *widget)
{
    if (m_right) m_right->deleteLater();
    m_right = widget;
    if (widget) m_layout->addWidget(widget);
}

void NavigationBar::setLeftWidget(QWidget *widget)
{
    if (m_left) m_left->deleteLater();
    m_left = widget;
    if (widget) m_layout->insertWidget(1, widget);
}

// Unlike setLeftWidget, this does not delete the item it replaces: the item belongs to its screen
// and comes back when that screen is on top again.
void NavigationBar::setLeftItem(QWidget *item)
{
    if (m_leftItem == item) return;
    if (m_leftItem) {
        m_layout->removeWidget(m_leftItem);
        m_leftItem->hide();
    }
    m_leftItem = item;
    if (item) {
        item->setParent(this);
        tintItem(item);
        m_layout->insertWidget(1, item);
        // setParent hides a widget, so it must be shown again.
        item->show();
    }
}

QSize NavigationBar::sizeHint() const { return {320, 44}; }

void NavigationBar::applyColors()
{
    QPalette pal = m_title->palette();
    if (m_titleColor.isValid()) pal.setColor(QPalette::WindowText, m_titleColor);
    else pal = palette();
    m_title->setPalette(pal);
    QPalette bp = m_back->palette();
    if (m_tint.isValid()) bp.setColor(QPalette::ButtonText, m_tint);
    m_back->setPalette(bp);
    // The chevron is painted, not coloured by the palette, so a new tint needs a new icon.
    m_back->setIcon(backChevronIcon(bp.color(QPalette::ButtonText)));
    if (m_leftItem) tintItem(m_leftItem);
    update();
}

void NavigationBar::tintItem(QWidget *item) const
{
    // The bar's controls take its tint, as the back button does.
    QPalette pal = item->palette();
    if (m_tint.isValid()) pal.setColor(QPalette::ButtonText, m_tint);
    item->setPalette(pal);
}

void NavigationBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!m_background.isNull()) {
        p.drawImage(rect(), m_background);
    } else {
        QColor c = m_barTint.isValid() ? m_barTint : palette().color(QPalette::Window);
        if (m_translucent) c.setAlphaF(0.9);
        p.fillRect(rect(), c);
    }
    if (!m_shadowHidden) {
        p.setPen(QColor(0, 0, 0, 60));
        p.drawLine(0, height() - 1, width(), height() - 1);
    }
}

NavigationController::NavigationController(QWidget *rootViewController, QWidget *parent)
    : QWidget(parent), m_bar(new NavigationBar(this)), m_stack(new QStackedWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_bar->setFixedHeight(44);
    layout->addWidget(m_bar);
    layout->addWidget(m_stack, 1);
    connect(m_bar->backButton(), &QToolButton::clicked, this, [this]() { popViewController(true); });
    if (rootViewController) pushViewController(rootViewController, false);
}

QColor NavigationController::appearanceTintColor() { return appearanceTint(); }
void NavigationController::setAppearanceTintColor(const QColor &color) { appearanceTint() = color; }

void NavigationController::setNavigationBarHidden(bool hidden) { m_bar->setVisible(!hidden); }
// isHidden looks at the bar's own state; isVisible would also be false while the window is not yet
// shown.
bool NavigationController::isNavigationBarHidden() const { return m_bar->isHidden(); }

void NavigationController::pushViewController(QWidget *controller, bool)
{
    if (!controller) return;
    m_stack->addWidget(controller);
    showTop();
}

bool NavigationController::popViewController(bool)
{
    if (m_stack->count() <= 1) return false;
    QWidget *top = m_stack->widget(m_stack->count() - 1);
    // The screen leaves the stack before showTop, so that the one below counts as the top. It is
    // deleted later, since the pop may have been called from one of its own signal handlers.
    m_stack->removeWidget(top);
    top->deleteLater();
    showTop();
    return true;
}

void NavigationController::popToRootViewController(bool animated)
{
    // Each pass goes through showTop, so going from three screens to the root emits
    // didShowViewController twice.
    while (popViewController(animated)) {
    }
}

QList<QWidget *> NavigationController::viewControllers() const
{
    QList<QWidget *> list;
    for (int i = 0; i < m_stack->count(); ++i) list << m_stack->widget(i);
    return list;
}

QWidget *NavigationController::topViewController() const
{
    return m_stack->count() ? m_stack->widget(m_stack->count() - 1) : nullptr;
}

QWidget *NavigationController::rootViewController() const { return m_stack->count() ? m_stack->widget(0) : nullptr; }

NavigationController *NavigationController::of(const QWidget *widget)
{
    // The search begins at the parent, so a navigation controller asked about itself finds an
    // enclosing one.
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *nav = qobject_cast<NavigationController *>(w)) return nav;
    }
    return nullptr;
}

void NavigationController::setLeftBarItem(QWidget *controller, QWidget *item)
{
    if (!controller) return;
    NavigationItem *navItem = navigationItem(controller);
    if (!navItem) navItem = new NavigationItem(controller);
    if (navItem->left == item) return;
    if (navItem->left) {
        navItem->left->hide();
        navItem->left->deleteLater();
    }
    navItem->left = item;
    if (item) {
        item->setParent(controller);   // the screen's until a bar shows it
        item->hide();
    }
    // A screen that is covered or not yet pushed keeps the item until showTop reaches it; only for
    // the top screen is the bar updated at once.
    if (NavigationController *nav = of(controller); nav && nav->topViewController() == controller) nav->showTop();
}

QWidget *NavigationController::leftBarItem(const QWidget *controller)
{
    NavigationItem *navItem = navigationItem(controller);
    return navItem ? navItem->left.data() : nullptr;
}

void NavigationController::showTop()
{
    QWidget *top = topViewController();
    if (!top) return;
    m_stack->setCurrentWidget(top);
    m_bar->setTitle(top->windowTitle());
    m_bar->backButton()->setVisible(m_stack->count() > 1);
    // A screen without an item passes null, which takes the previous screen's item off the bar.
    m_bar->setLeftItem(leftBarItem(top));
    emit didShowViewController(top);
}
