/*
 * Slides a centre panel sideways to uncover a left panel. One number, the centre's offset, drives
 * the whole picture: buttons, animation steps and drags all change it, and the layout derives
 * panel positions and visibility from it. The state records where the panel is heading, not where
 * it is, so it changes when a slide starts. Two invisible child widgets catch the mouse, a strip
 * at the left edge while closed and a cover over the centre while open, and their events are
 * handled in the event filter.
 */
#include "frame/QYLSidePanelController.h"
#include "frame/QYLTemplateImageButton.h"
#include <QMouseEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QToolButton>

QYLSidePanelController::QYLSidePanelController(QWidget *parent)
    : QWidget(parent), m_edge(new QWidget(this)), m_tapCatcher(new QWidget(this)),
      m_animation(new QPropertyAnimation(this, "centerOffset", this))
{
    m_edge->setObjectName(QStringLiteral("SidePanelEdge"));
    m_tapCatcher->setObjectName(QStringLiteral("SidePanelTapCatcher"));
    m_edge->installEventFilter(this);
    m_tapCatcher->installEventFilter(this);
    m_edge->setVisible(false);
    m_tapCatcher->setVisible(false);
    m_animation->setDuration(200);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
}

void QYLSidePanelController::setCenterPanel(QWidget *panel)
{
    // Without this return, setting the same panel again would schedule the panel in use for
    // deletion.
    if (panel == m_center) return;
    if (m_center) m_center->deleteLater();
    m_center = panel;
    if (panel) {
        panel->setParent(this);
        // Changing a widget's parent hides it, so it has to be shown again.
        panel->show();
    }
    layoutPanels();
}

void QYLSidePanelController::setLeftPanel(QWidget *panel)
{
    if (panel == m_left) return;
    if (m_left) m_left->deleteLater();
    m_left = panel;
    if (panel) {
        panel->setParent(this);
        panel->show();
    } else if (m_state == State::LeftVisible) {
        // With the left panel gone there is nothing to uncover, so the centre goes back at once,
        // without a slide.
        showCenterPanel(false);
    }
    layoutPanels();
}

void QYLSidePanelController::setLeftFixedWidth(int width)
{
    m_leftWidth = qMax(0, width);
    // An open panel follows the new width immediately: at offset 260, a width of 300 moves the
    // centre to 300.
    if (m_state == State::LeftVisible) m_offset = maxOffset();
    layoutPanels();
}

void QYLSidePanelController::setRecognizesPanGesture(bool pan)
{
    m_pan = pan;
    layoutPanels();
}

void QYLSidePanelController::setShouldResizeLeftPanel(bool resize)
{
    m_resizeLeft = resize;
    layoutPanels();
}

int QYLSidePanelController::maxOffset() const { return m_left ? m_leftWidth : 0; }

// Does nothing, and sends no signal, without a left panel. With animation, stateChanged is sent as
// the slide begins, not when it ends.
void QYLSidePanelController::showLeftPanel(bool animated)
{
    if (!m_left) return;
    m_state = State::LeftVisible;
    slideTo(maxOffset(), animated);
    emit stateChanged(m_state);
}

void QYLSidePanelController::showCenterPanel(bool animated)
{
    m_state = State::CenterVisible;
    slideTo(0, animated);
    emit stateChanged(m_state);
}

void QYLSidePanelController::toggleLeftPanel(bool animated)
{
    if (m_state == State::LeftVisible) showCenterPanel(animated);
    else showLeftPanel(animated);
}

bool QYLSidePanelController::isAnimating() const { return m_animation->state() == QAbstractAnimation::Running; }

void QYLSidePanelController::slideTo(int offset, bool animated)
{
    // A slide still running would go on overwriting the offset, so it is stopped before either
    // branch.
    m_animation->stop();
    if (!animated || !isVisible()) {
        setCenterOffset(offset);
        return;
    }
    // Starting from the current offset lets a toggle in mid-slide turn back from where the panel
    // stands.
    m_animation->setStartValue(m_offset);
    m_animation->setEndValue(offset);
    m_animation->start();
}

void QYLSidePanelController::setCenterOffset(int offset)
{
    m_offset = offset;
    layoutPanels();
}

// The search starts at the parent, so a container passed in finds the one around it, not itself.
// With nested containers the nearest wins.
QYLSidePanelController *QYLSidePanelController::of(const QWidget *widget)
{
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *c = qobject_cast<QYLSidePanelController *>(w)) return c;
    }
    return nullptr;
}

QToolButton *QYLSidePanelController::leftButtonForCenterPanel(QWidget *screen, QWidget *parent)
{
    auto *button = new QYLTemplateImageButton(QStringLiteral("side_panel_menu"), QSize(24, 24), parent);
    button->setObjectName(QStringLiteral("SidePanelLeftButton"));
    button->setAccessibleName(QStringLiteral("Menu"));
    // The guarded pointer turns null if the screen is destroyed before the button; the lookup then
    // finds no container and a click does nothing.
    QPointer<QWidget> target = screen;
    QObject::connect(button, &QToolButton::clicked, button, [target] {
        if (QYLSidePanelController *panel = of(target)) panel->toggleLeftPanel(true);
    });
    return button;
}

void QYLSidePanelController::resizeEvent(QResizeEvent *) { layoutPanels(); }

// Derives all geometry from the offset. The centre keeps its full width and runs past the right
// edge: in a container 800 wide at offset 260 it spans 260 to 1060, and the cover takes the
// visible 540. The raise order matters, since the cover and the strip must lie above the centre to
// get the mouse.
void QYLSidePanelController::layoutPanels()
{
    const QRect r = rect();
    if (m_left) {
        m_left->setGeometry(0, 0, m_resizeLeft ? m_leftWidth : r.width(), r.height());
        m_left->setVisible(m_offset > 0);
    }
    if (m_center) {
        m_center->setGeometry(m_offset, 0, r.width(), r.height());
        m_center->raise();
    }
    const bool open = m_offset > 0;
    m_tapCatcher->setVisible(open && m_center);
    if (open) {
        m_tapCatcher->setGeometry(m_offset, 0, r.width() - m_offset, r.height());
        m_tapCatcher->raise();
    }
    const bool edge = !open && m_pan && m_left && m_center;
    m_edge->setVisible(edge);
    if (edge) {
        m_edge->setGeometry(0, 0, 16, r.height());
        m_edge->raise();
    }
}

bool QYLSidePanelController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_edge && watched != m_tapCatcher) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        m_dragging = m_pan && m_left;
        // Positions are taken in the container's coordinates, because the cover moves along with
        // the panel during a drag.
        m_dragStartX = int(mapFromGlobal(e->globalPosition()).x());
        m_dragStartOffset = m_offset;
        m_animation->stop();
        return true;
    }
    case QEvent::MouseMove: {
        if (!m_dragging) return true;
        auto *e = static_cast<QMouseEvent *>(event);
        // A press at x 5 with offset 0, then a move to x 125, gives offset 120. The clamp below
        // stops it at 0 and at the left panel's width, or at the full width if overpan is allowed.
        int offset = m_dragStartOffset + int(mapFromGlobal(e->globalPosition()).x()) - m_dragStartX;
        const int limit = m_allowLeftOverpan ? width() : maxOffset();
        setCenterOffset(qBound(0, offset, limit));
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        const int x = int(mapFromGlobal(e->globalPosition()).x());
        // Movement of up to 4 pixels still counts as a tap, as does any release while panning is
        // off.
        const bool moved = m_dragging && qAbs(x - m_dragStartX) > 4;
        m_dragging = false;
        if (!moved) {
            // A tap: on the covered centre it closes the panel.
            if (watched == m_tapCatcher) showCenterPanel(true);
            return true;
        }
        // The nearer end wins: with a width of 260, offset 131 opens and 130 closes. A panel
        // dragged past its width slides back to it.
        if (m_offset > maxOffset() / 2) showLeftPanel(true);
        else showCenterPanel(true);
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}
