/*
 * Holds the panel's widget and places it from the shown flag and the top padding. The widget
 * starts hidden and without a parent, so showToolBarInView() has to give it one before showing or
 * hiding has a visible effect; the flags and the delegate's notice work without it.
 */
#include "viewer/QYLLeftToolBarController.h"
#include <QPalette>

QYLLeftToolBarController::QYLLeftToolBarController(const std::shared_ptr<QYLPDFDocument> &document)
    : m_view(new QWidget), m_document(document)
{
    m_view->setObjectName(QStringLiteral("QYLLeftToolBarView"));
    m_view->setAutoFillBackground(true);
    m_view->hide();
}

QYLLeftToolBarController::~QYLLeftToolBarController()
{
    // The panel's view goes with the panel, wherever it was shown.
    delete m_view.data();
}

void QYLLeftToolBarController::updateLayout()
{
    if (!m_view || !m_view->parentWidget()) return;
    QWidget *p = m_view->parentWidget();
    // In a parent 800 high with a padding of 40 the panel starts at 40 and is 760 high; a padding
    // beyond the parent's height gives 0, not a negative height.
    const int top = int(m_topPadding);
    // Slid out, the panel waits beyond the left edge.
    m_view->setGeometry(m_shown ? 0 : -kWidth, top, kWidth, qMax(0, p->height() - top));
    m_view->setVisible(m_shown);
    if (m_shown) m_view->raise();
}

void QYLLeftToolBarController::showToolBarInView(QWidget *view)
{
    if (!m_view || !view) return;
    m_view->setParent(view);
    m_visible = true;
    updateLayout();
}

void QYLLeftToolBarController::showToolBar(bool)
{
    m_visible = true;
    // Compared before the flag is set, so a repeated call does not notify the delegate again.
    const bool changed = !m_shown;
    m_shown = true;
    updateLayout();
    if (changed && m_delegate) m_delegate->leftBarVisibleStateChanged(true);
}

void QYLLeftToolBarController::hideToolBar(bool)
{
    m_visible = false;
    const bool changed = m_shown;
    m_shown = false;
    updateLayout();
    if (changed && m_delegate) m_delegate->leftBarVisibleStateChanged(false);
}

void QYLLeftToolBarController::closeAndCleanUp()
{
    m_delegate = nullptr;
    m_document.reset();
    m_cleanedUp = true;
}
