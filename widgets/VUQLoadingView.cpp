/*
 * Builds three forms of alert on top of AlertView: a spinner, a bar with a percent readout, and a
 * bare bar that the caller drives. The static functions create the alert and then lay the extra
 * widgets over it as its direct children. Only the percent form sets m_isProgress, which lets
 * updateProgress and layoutSubviews act; the latter runs after each show and resize to keep the
 * readout and bar at the bottom. The spinner redraws itself from its own timer, independent of the
 * alert.
 */
#include "widgets/VUQLoadingView.h"
#include "platform/QYLLocalized.h"
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <mutex>

namespace {
// The alert's fixed width, as the positions below expect.
constexpr int kAlertWidth = 284;
constexpr int kProgressMax = 1000;

// An empty title becomes an empty list, so the alert is not handed an entry for a button without
// text.
QStringList oneTitle(const QString &t)
{
    return t.isEmpty() ? QStringList() : QStringList{t};
}
}

VUQActivityIndicatorView::VUQActivityIndicatorView(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setFixedSize(20, 20);
    // Twelve steps of 80 ms make one full turn in 960 ms.
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this]() {
        m_step = (m_step + 1) % 12;
        update();
    });
}

void VUQActivityIndicatorView::startAnimating() { m_timer->start(); }
void VUQActivityIndicatorView::stopAnimating() { m_timer->stop(); }
bool VUQActivityIndicatorView::isAnimating() const { return m_timer->isActive(); }

void VUQActivityIndicatorView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(width() / 2.0, height() / 2.0);
    const double r = qMin(width(), height()) / 2.0;
    for (int i = 0; i < 12; ++i) {
        QColor c(Qt::white);
        // Opacity follows each spoke's distance from m_step, and adding 12 keeps the remainder
        // from going negative. With m_step 3, spoke 3 gives 0 and alpha 0.25, spoke 2 gives 11 and
        // alpha 1.0, and spoke 1 gives 10 and about 0.93, so a fading tail trails the brightest
        // spoke clockwise.
        c.setAlphaF(0.25 + 0.75 * double((i + 12 - m_step) % 12) / 11.0);
        p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(0, -r * 0.45), QPointF(0, -r * 0.95));
        // Turns the painter for the next spoke; twelve turns of 30 degrees close the circle.
        p.rotate(30);
    }
}

VUQLoadingView::VUQLoadingView(const QString &title, const QString &message, AlertViewDelegate *delegate,
                               const QString &cancelButtonTitle, const QStringList &others, QWidget *parent)
    : AlertView(title, message, delegate, cancelButtonTitle, others, parent)
{
    setFixedWidth(kAlertWidth);
}

VUQLoadingView *VUQLoadingView::defaultLoadingView()
{
    // The pointer is checked twice: once without the lock for the common case, and again under it
    // so that two first callers cannot both create an alert. The release store pairs with the
    // acquire load, so whoever sees the pointer also sees the finished object. Under the lock a
    // relaxed load is enough, because the mutex already orders it.
    static std::atomic<VUQLoadingView *> shared{nullptr};
    static std::mutex lock;
    VUQLoadingView *view = shared.load(std::memory_order_acquire);
    if (!view) {
        std::lock_guard<std::mutex> guard(lock);
        view = shared.load(std::memory_order_relaxed);
        if (!view) {
            view = initWithActivityIndicatorTitle(QYLLocalized("Loading..."));
            shared.store(view, std::memory_order_release);
        }
    }
    return view;
}

VUQLoadingView *VUQLoadingView::initWithActivityIndicator(const QString &title, const QString &message,
                                                          AlertViewDelegate *delegate,
                                                          const QString &cancelButtonTitle,
                                                          const QString &otherButtonTitle, QWidget *parent)
{
    auto *view = new VUQLoadingView(title, message, delegate, cancelButtonTitle, oneTitle(otherButtonTitle), parent);
    // Reserves height in the alert for the spinner, which is a child of the alert itself and not
    // of the accessory area.
    view->accessoryArea()->setMinimumHeight(36);
    view->m_indicator = new VUQActivityIndicatorView(view);
    view->m_indicator->setObjectName(QStringLiteral("activityIndicator"));
    view->m_indicator->move(129, 50);
    // Puts the spinner above the sibling widgets that the base class created earlier.
    view->m_indicator->raise();
    view->m_indicator->startAnimating();
    return view;
}

VUQLoadingView *VUQLoadingView::initWithActivityIndicatorTitle(const QString &title, QWidget *parent)
{
    return initWithActivityIndicator(title, QString(), nullptr, QString(), QString(), parent);
}

VUQLoadingView *VUQLoadingView::initWithProgressViewTitle(const QString &title, const QString &message,
                                                          QWidget *parent)
{
    auto *view = new VUQLoadingView(title, message, nullptr, QString(), {}, parent);
    // Turns on updateProgress and layoutSubviews for this alert.
    view->m_isProgress = true;
    view->m_progressView = new QProgressBar(view);
    view->m_progressView->setObjectName(QStringLiteral("progressView"));
    view->m_progressView->setRange(0, kProgressMax);
    view->m_progressView->setValue(0);
    view->m_progressView->setTextVisible(false);
    view->m_progressLabel = new QLabel(formatPercent(0), view);
    view->m_progressLabel->setObjectName(QStringLiteral("progressLabel"));
    view->m_progressLabel->setAlignment(Qt::AlignCenter);
    QFont f = view->m_progressLabel->font();
    f.setPixelSize(13);
    view->m_progressLabel->setFont(f);
    view->m_progressLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    // A starting position only: layoutSubviews later replaces the top edges but keeps x, widths
    // and heights. The 200 wide widgets at x 42 are centred, as 42 + 200 + 42 is the alert's 284.
    const int y = message.isEmpty() ? 50 : 120;
    view->m_progressLabel->setGeometry(42, y, 200, 18);
    view->m_progressView->setGeometry(42, y, 200, view->m_progressView->sizeHint().height());
    // Room for the readout and the bar under the texts.
    view->accessoryArea()->setMinimumHeight(18 + 5 + view->m_progressView->height() + 20);
    return view;
}

VUQLoadingView *VUQLoadingView::initWithProgressViewTitle(const QString &title, const QString &message,
                                                          AlertViewDelegate *delegate,
                                                          const QString &cancelButtonTitle,
                                                          const QString &otherButtonTitle, QWidget *parent)
{
    auto *view = new VUQLoadingView(title, QStringLiteral("%1\n\n").arg(message), delegate, cancelButtonTitle,
                                    oneTitle(otherButtonTitle), parent);
    // m_isProgress is left false here, so layoutSubviews does not move this bar and updateProgress
    // ignores it. The caller sets values from 0 to 1000 on the bar directly.
    view->m_progressView = new QProgressBar(view);
    view->m_progressView->setObjectName(QStringLiteral("progressView"));
    view->m_progressView->setRange(0, kProgressMax);
    view->m_progressView->setTextVisible(false);
    view->m_progressView->setGeometry(12, 80, 260, 30);
    view->m_progressView->raise();
    return view;
}

void VUQLoadingView::close()
{
    dismissWithClickedButtonIndex(0, true);
}

void VUQLoadingView::updateProgress(float fraction)
{
    if (!m_isProgress || !m_progressView) return;
    // Rounds to the nearest thousandth and clamps, so 0.4567 gives 457 and 1.2 stays at 1000.
    m_progressView->setValue(qBound(0, int(std::lround(double(fraction) * kProgressMax)), kProgressMax));
    if (m_progressLabel) m_progressLabel->setText(formatPercent(fraction));
    update();
}

VUQLoadingView *VUQLoadingView::loadingTitle(const QString &title)
{
    setTitle(title);
    return this;
}

QString VUQLoadingView::formatPercent(double fraction)
{
    // A default-constructed QLocale is the application's default locale, which supplies both the
    // digits and the percent sign.
    const QLocale locale;
    return locale.toString(fraction * 100.0, 'f', 0) + locale.percent();
}

void VUQLoadingView::layoutSubviews()
{
    // The pointer tests also cover events that arrive before the static function has added the bar
    // and label.
    if (!m_isProgress || !m_progressView || !m_progressLabel) return;
    QRect bar = m_progressView->geometry();
    // The bar goes first because the label hangs from its top edge. In an alert 200 high with a
    // bar of 20, the bar's top is 160 and the 18 high label's top is 160 - 18 - 5 = 137.
    bar.moveTop(height() - bar.height() - 20);
    m_progressView->setGeometry(bar);
    QRect label = m_progressLabel->geometry();
    label.moveTop(bar.top() - label.height() - 5);
    m_progressLabel->setGeometry(label);
    m_progressView->raise();
    m_progressLabel->raise();
}

void VUQLoadingView::resizeEvent(QResizeEvent *event)
{
    // The base class handles the event first, so the readout and bar are placed and raised after
    // whatever it arranges.
    AlertView::resizeEvent(event);
    layoutSubviews();
}

void VUQLoadingView::showEvent(QShowEvent *event)
{
    AlertView::showEvent(event);
    layoutSubviews();
}
