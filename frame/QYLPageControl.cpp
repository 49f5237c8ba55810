/*
 * Draws the dots and turns a click into a step of one page. The setters keep the current page
 * within the page count and stay silent; only a click emits valueChanged.
 */
#include "frame/QYLPageControl.h"
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr qreal kDot = 7, kGap = 9;
}

QYLPageControl::QYLPageControl(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_AcceptTouchEvents); }

void QYLPageControl::setNumberOfPages(int pages)
{
    m_pages = std::max(0, pages);
    // Fewer pages can pull the current one back: page 4 of 5 becomes page 2 when 3 remain. With no
    // pages the upper bound is 0, as clamp needs low <= high.
    m_current = std::clamp(m_current, 0, std::max(0, m_pages - 1));
    update();
}

void QYLPageControl::setCurrentPage(int page)
{
    m_current = std::clamp(page, 0, std::max(0, m_pages - 1));
    update();
}

QRectF QYLPageControl::dotRect(int index) const
{
    // Three dots take 3 * 7 + 2 * 9 = 39, so in a width of 100 they start at 30.5 and dot 1 at
    // 46.5.
    const qreal total = m_pages * kDot + std::max(0, m_pages - 1) * kGap;
    const qreal x0 = (width() - total) / 2;
    return QRectF(x0 + index * (kDot + kGap), (height() - kDot) / 2, kDot, kDot);
}

void QYLPageControl::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_background.isValid()) p.fillRect(rect(), m_background);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < m_pages; ++i) {
        p.setBrush(i == m_current ? QColor(255, 255, 255) : QColor(255, 255, 255, 90));
        p.drawEllipse(dotRect(i));
    }
}

void QYLPageControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_pages <= 1 || !rect().contains(event->position().toPoint())) return;
    const qreal mid = dotRect(m_current).center().x();
    const int next = event->position().x() < mid ? m_current - 1 : m_current + 1;
    if (next < 0 || next >= m_pages) return;
    // Set before the signal, because the receiver reads currentPage() to learn the target.
    m_current = next;
    update();
    emit valueChanged();
}
