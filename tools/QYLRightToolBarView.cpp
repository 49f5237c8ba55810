#include "tools/QYLRightToolBarView.h"
#include "platform/QYLLocalized.h"
#include <QToolButton>
#include <QVBoxLayout>

QYLRightToolBarView::QYLRightToolBarView(const QRect &frame, QWidget *parent)
    : QWidget(parent), m_undo(new QToolButton(this)), m_redo(new QToolButton(this))
{
    setObjectName(QStringLiteral("QYLRightToolBarView"));
    setGeometry(frame);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_undo->setObjectName(QStringLiteral("RightToolBarUndo"));
    m_undo->setText(QYLLocalized("Undo"));
    m_undo->setEnabled(false);
    m_redo->setObjectName(QStringLiteral("RightToolBarRedo"));
    m_redo->setText(QYLLocalized("Redo"));
    m_redo->setEnabled(false);
    layout->addWidget(m_undo);
    layout->addWidget(m_redo);
    layout->addStretch(1);
    connect(m_undo, &QToolButton::clicked, this, [this] { if (m_delegate) m_delegate->rightToolBarDidUndo(); });
    connect(m_redo, &QToolButton::clicked, this, [this] { if (m_delegate) m_delegate->rightToolBarDidRedo(); });
    QWidget::setVisible(false);
}

void QYLRightToolBarView::updateLayout()
{
    QWidget *p = parentWidget();
    if (!p) return;
    const int top = int(m_topPadding);
    setGeometry(p->width() - kWidth, top, kWidth, qMax(0, p->height() - top));
    raise();
}

void QYLRightToolBarView::setVisible(bool visible)
{
    m_visible = visible;
    QWidget::setVisible(visible);
}

void QYLRightToolBarView::showToolBar() { setVisible(true); updateLayout(); }
void QYLRightToolBarView::hideToolBar() { if (!m_pinned) setVisible(false); }
void QYLRightToolBarView::forceShowToolBar() { setVisible(true); updateLayout(); }
void QYLRightToolBarView::forceHideToolBar() { setVisible(false); }
void QYLRightToolBarView::refreshContent() { updateLayout(); }
