/*
 * Paints bars entirely from their own paint events, without calling the base class: one fills
 * itself with a plain colour, the other two share a background image read through a common loader.
 */
#include "widgets/QYLToolbar.h"
#include "widgets/QYLWidgetSupport.h"
#include "platform/AppPaths.h"
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QPaintEvent>

QYLToolbar::QYLToolbar(QWidget *parent) : QToolBar(parent) {}

void QYLToolbar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_background);
}

void QYLToolbar::addBottomShadow()
{
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(179, 179, 179));
    // With no blur the shadow is a hard-edged copy of the bar, so only the strip pushed out by the
    // offset shows.
    shadow->setBlurRadius(0);
    shadow->setOffset(0, QYLWidgetSupport::onePixelBorderWidth());
    setGraphicsEffect(shadow);
    m_shadow = true;
}

QImage QYLNavigationBackgroundImage()
{
    // The first call decides for the whole run: a failed load stays a null image, and the bars
    // then draw nothing.
    static const QImage image(AppPaths::resource(QStringLiteral("UI/nav_bg.png")));
    return image;
}

CustomNavigationBar::CustomNavigationBar(QWidget *parent) : QWidget(parent) {}

void CustomNavigationBar::paintEvent(QPaintEvent *event)
{
    const QImage image = QYLNavigationBackgroundImage();
    if (image.isNull()) return;
    QPainter p(this);
    p.drawImage(QRect(QPoint(0, 0), event->rect().size()), image);
}

CustomToolBar::CustomToolBar(QWidget *parent) : QToolBar(parent) {}

void CustomToolBar::paintEvent(QPaintEvent *event)
{
    const QImage image = QYLNavigationBackgroundImage();
    if (image.isNull()) return;
    QPainter p(this);
    p.drawImage(QRect(QPoint(0, 0), event->rect().size()), image);
}
