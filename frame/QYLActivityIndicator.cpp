/*
 * A timer moves m_step on every 80 ms and asks for a repaint, and paintEvent turns m_step into the
 * opacity of the spokes, so a full turn takes 12 x 80 = 960 ms. The running timer is itself the
 * animating state. The widget starts hidden, and startAnimating() shows it.
 */
#include "frame/QYLActivityIndicator.h"
#include <QPainter>
#include <QTimer>

QYLActivityIndicator::QYLActivityIndicator(Style style, QWidget *parent)
    : QWidget(parent), m_timer(new QTimer(this)),
      m_color(style == Style::Gray ? QColor(128, 128, 128) : QColor(Qt::white)),
      m_side(style == Style::WhiteLarge ? 37 : 20)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(m_side, m_side);
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this]() {
        m_step = (m_step + 1) % 12;
        update();
    });
    setVisible(false);
}

void QYLActivityIndicator::startAnimating()
{
    m_timer->start();
    setVisible(true);
}

void QYLActivityIndicator::stopAnimating()
{
    m_timer->stop();
    if (m_hidesWhenStopped) setVisible(false);
}

bool QYLActivityIndicator::isAnimating() const { return m_timer->isActive(); }

void QYLActivityIndicator::setHidesWhenStopped(bool hides)
{
    m_hidesWhenStopped = hides;
    // Applied at once when stopped: passing false then shows a motionless indicator. While the
    // timer runs, the choice waits for stopAnimating().
    if (!isAnimating()) setVisible(!hides);
}

void QYLActivityIndicator::setColor(const QColor &color)
{
    m_color = color;
    update();
}

QSize QYLActivityIndicator::sizeHint() const { return {m_side, m_side}; }

void QYLActivityIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = qMin(width(), height());
    p.translate(width() / 2.0, height() / 2.0);
    const double inner = side * 0.22, outer = side * 0.48;
    QPen pen(m_color, qMax(1.5, side / 10.0), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < 12; ++i) {
        QColor c = m_color;
        // The spoke at m_step is the faintest and the one before it is opaque. With m_step 3,
        // spoke 3 gives 0 / 11, alpha 0.15, and spoke 2 gives 11 / 11, alpha 1.0. Adding 12 keeps
        // the remainder from going negative.
        c.setAlphaF(0.15 + 0.85 * (((i - m_step + 12) % 12) / 11.0));
        pen.setColor(c);
        p.setPen(pen);
        p.save();
        p.rotate(i * 30.0);
        p.drawLine(QPointF(0, -inner), QPointF(0, -outer));
        p.restore();
    }
}
