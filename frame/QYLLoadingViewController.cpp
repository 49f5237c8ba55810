/*
 * Paints a plain dark background and keeps a spinner, started in the constructor, horizontally
 * centred. Its place depends on the widget's size, so resizeEvent sets it anew each time.
 */
#include "frame/QYLLoadingViewController.h"
#include "frame/QYLActivityIndicator.h"
#include <QPainter>

QYLLoadingViewController::QYLLoadingViewController(QWidget *parent)
    : QWidget(parent), m_activityIndicator(new QYLActivityIndicator(QYLActivityIndicator::Style::White, this))
{
    setObjectName(QStringLiteral("QYLLoadingViewController"));
    m_activityIndicator->startAnimating();
}

QString QYLLoadingViewController::backgroundImage(bool tablet, bool landscape)
{
    if (tablet) return landscape ? QStringLiteral("Default-Landscape") : QStringLiteral("Default-Portrait");
    return landscape ? QStringLiteral("Default-iPhone-Landscape") : QStringLiteral("Default");
}

void QYLLoadingViewController::resizeEvent(QResizeEvent *)
{
    // For a 320 x 480 widget c is (159, 239), so a spinner 20 high gets its top at 239 + 20 - 10 =
    // 249.
    const QPoint c = rect().center();
    m_activityIndicator->move(c.x() - m_activityIndicator->width() / 2,
                              c.y() + 20 - m_activityIndicator->height() / 2);
    updateBackground();
}

void QYLLoadingViewController::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(33, 45, 60));
}
