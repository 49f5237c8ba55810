/*
 * Covers a view with a child widget that paints the dimming, a dark panel and, in determinate
 * mode, the ring, while the spinner and the two labels are children of its own. The overlay is
 * kept nowhere but in the view's child list, where overlayFor looks it up. It follows the view's
 * size through an event filter, and a change of text or size goes through layoutContents.
 */
#include "frame/QYLProgressOverlay.h"
#include "frame/QYLActivityIndicator.h"
#include <QEvent>
#include <QLabel>
#include <QPainter>

QYLProgressOverlay::QYLProgressOverlay(QWidget *view)
    : QWidget(view), m_spinner(new QYLActivityIndicator(QYLActivityIndicator::Style::WhiteLarge, this)),
      m_label(new QLabel(this)), m_details(new QLabel(this))
{
    setObjectName(QStringLiteral("QYLProgressOverlay"));
    // Plain text keeps markup in a message from being interpreted; it appears as typed.
    m_label->setTextFormat(Qt::PlainText);
    m_details->setTextFormat(Qt::PlainText);
    m_label->setAlignment(Qt::AlignCenter);
    QPalette pal = m_label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    m_label->setPalette(pal);
    m_details->setAlignment(Qt::AlignCenter);
    m_details->setPalette(pal);
    QFont small = m_details->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_details->setFont(small);
    m_details->hide();
    // Qt does not resize children along with a parent that has no layout for them, so the overlay
    // watches the view's resize events.
    view->installEventFilter(this);
    setGeometry(view->rect());
    m_spinner->startAnimating();
    layoutContents();
}

QYLProgressOverlay *QYLProgressOverlay::overlayFor(const QWidget *view)
{
    // Only direct children count, so an overlay on a nested view is not taken for this view's own.
    return view ? view->findChild<QYLProgressOverlay *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QYLProgressOverlay *QYLProgressOverlay::showAddedTo(QWidget *view, bool)
{
    if (!view) return nullptr;
    QYLProgressOverlay *overlay = overlayFor(view);
    // An existing overlay is reused with its texts, mode and progress as they were.
    if (!overlay) overlay = new QYLProgressOverlay(view);
    // A child created under a view already on screen stays hidden until shown; raise puts it above
    // its siblings.
    overlay->show();
    overlay->raise();
    return overlay;
}

bool QYLProgressOverlay::hideFor(QWidget *view, bool)
{
    QYLProgressOverlay *overlay = overlayFor(view);
    if (!overlay) return false;
    overlay->hide();
    // Detaching at once means overlayFor no longer finds it, so a showAddedTo right after this
    // builds a fresh overlay although the deletion waits for the event loop.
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

QString QYLProgressOverlay::detailsLabelText() const { return m_details->text(); }

void QYLProgressOverlay::setDetailsLabelText(const QString &text)
{
    m_details->setText(text);
    m_details->setVisible(!text.isEmpty());
    layoutContents();
}

void QYLProgressOverlay::setMode(Mode mode)
{
    if (m_mode == mode) return;
    m_mode = mode;
    if (mode == Mode::Indeterminate) m_spinner->startAnimating();
    else m_spinner->stopAnimating();
    update();
}

void QYLProgressOverlay::setProgress(float progress)
{
    m_progress = qBound(0.0f, progress, 1.0f);
    update();
}

bool QYLProgressOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // Once hideFor has detached the overlay, parentWidget() is null and the old view's resizes are
    // ignored.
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
    m_details->adjustSize();
    m_details->move(c.x() - m_details->width() / 2, m_label->geometry().bottom() + 2);
}

void QYLProgressOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 60));
    const QPoint c = rect().center();
    // The panel is at least 110 wide, otherwise the wider visible text plus 30: a label of 150
    // gives 180.
    const int side = qMax(110, qMax(m_label->width(), m_details->isVisible() ? m_details->width() : 0) + 30);
    const int height = m_details->isVisible() ? 130 : 110;
    p.setBrush(QColor(0, 0, 0, 200));
    p.setPen(Qt::NoPen);
    // The top stays 55 above the centre; with details the extra 20 go to the bottom.
    p.drawRoundedRect(QRect(c.x() - side / 2, c.y() - 55, side, height), 10, 10);
    if (m_mode == Mode::AnnularDeterminate) {
        // The ring: a faint track and the done part from twelve o'clock, clockwise.
        const int d = m_spinner->height() - 4;
        const QRect ring(m_spinner->geometry().center().x() - d / 2, m_spinner->geometry().center().y() - d / 2, d, d);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255, 60), 3));
        p.drawEllipse(ring);
        p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree and negative spans run clockwise: progress 0.25
        // gives -1440, ending at three o'clock.
        p.drawArc(ring, 90 * 16, -int(360 * 16 * m_progress));
    }
}
