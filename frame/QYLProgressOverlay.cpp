#include "frame/QYLProgressOverlay.h"
#include "frame/QYLActivityIndicator.h"
#include <QEvent>
#include <QLabel>
#include <QPainter>

QYLProgressOverlay::QYLProgressOverlay(QWidget *view)
    : QWidget(view), m_spinner(new QYLActivityIndicator(QYLActivityIndicator::Style::WhiteLarge, this)),
      m_label(new QLabel(this))
{
    setObjectName(QStringLiteral("QYLProgressOverlay"));
    m_label->setAlignment(Qt::AlignCenter);
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    m_label->setPalette(pal);
    view->installEventFilter(this);
    setGeometry(view->rect());
    m_spinner->startAnimating();
    layoutContents();
}

QYLProgressOverlay *QYLProgressOverlay::overlayFor(const QWidget *view)
{
    return view ? view->findChild<QYLProgressOverlay *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QYLProgressOverlay *QYLProgressOverlay::showAddedTo(QWidget *view, bool)
{
    if (!view) return nullptr;
    QYLProgressOverlay *overlay = overlayFor(view);
    if (!overlay) overlay = new QYLProgressOverlay(view);
    overlay->show();
    overlay->raise();
    return overlay;
}

bool QYLProgressOverlay::hideFor(QWidget *view, bool)
{
    QYLProgressOverlay *overlay = overlayFor(view);
    if (!overlay) return false;
    overlay->hide();
    overlay->setParent(nullptr);
    overlay->deleteLater();
    return true;
}

QString QYLProgressOverlay::labelText() const { return m_label->text(); }

void QYLProgressOverlay::setLabelText(const QString &text)
{
    m_label->setText(text);
    layoutContents();
}

bool QYLProgressOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        layoutContents();
    }
    return QWidget::eventFilter(watched, event);
}

void QYLProgressOverlay::layoutContents()
{
    const QPoint c = rect().center();
    m_spinner->move(c.x() - m_spinner->width() / 2, c.y() - m_spinner->height() / 2 - 12);
    m_label->adjustSize();
    m_label->move(c.x() - m_label->width() / 2, c.y() + m_spinner->height() / 2);
}

void QYLProgressOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 60));
    const QPoint c = rect().center();
    const int side = qMax(110, m_label->width() + 30);
    p.setBrush(QColor(0, 0, 0, 200));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRect(c.x() - side / 2, c.y() - 55, side, 110), 10, 10);
}
