/*
 * Moves the child widgets into place on a resize, when a child comes or goes and on a layout
 * request, reading their sizes without changing them.
 */
#include "pages/QYLHorizontalLayoutView.h"
#include <QEvent>
#include <cmath>

QYLHorizontalLayoutView::QYLHorizontalLayoutView(QWidget *parent) : QWidget(parent) {}

void QYLHorizontalLayoutView::layoutSubviews()
{
    double x = 0;
    for (QObject *object : children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (!child || child->isWindow()) continue;
        // A row 44 high puts a child 31 high at y 6 (6.5 cut); a child 10 taller than the row gets
        // y -5 and sticks out equally above and below.
        const int y = int(std::trunc((height() - child->height()) / 2.0));
        child->move(int(std::trunc(x)), y);
        x += child->width();
    }
}

int QYLHorizontalLayoutView::contentWidth() const
{
    int width = 0;
    for (QObject *object : children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (child && !child->isWindow()) width += child->width();
    }
    return width;
}

void QYLHorizontalLayoutView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}

bool QYLHorizontalLayoutView::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved || event->type() == QEvent::LayoutRequest)
        layoutSubviews();
    return handled;
}
