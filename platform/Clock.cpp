#include "platform/Clock.h"
#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace {
// Qt's animations run on this driver once a manual clock was first asked for: its time is
// the clock's, and it ticks every frame by a timer of its own in real time, or when the
// manual clock is advanced.
class ClockAnimationDriver : public QAnimationDriver {
public:
    ClockAnimationDriver()
    {
        m_ticker.setTimerType(Qt::PreciseTimer);
        m_ticker.setInterval(Clock::kFrameMs);
        QObject::connect(&m_ticker, &QTimer::timeout, this, [this] { advance(); });
    }
    qint64 elapsed() const override { return Clock::nowMs() - m_startMs; }
    void step()
    {
        if (isRunning()) advance();
    }
    void modeChanged()
    {
        if (isRunning() && !Clock::isManual()) m_ticker.start();
        else m_ticker.stop();
    }

protected:
    void start() override
    {
        m_startMs = Clock::nowMs();
        QAnimationDriver::start();
        modeChanged();
    }
    void stop() override
    {
        m_ticker.stop();
        QAnimationDriver::stop();
    }

private:
    qint64 m_startMs = 0;
    QTimer m_ticker;
};

QElapsedTimer &monotonic()
{
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t;
}
}

class ClockPrivate {
public:
    static ClockPrivate &instance()
    {
        static ClockPrivate p;
        return p;
    }
    bool manual = false;
    qint64 manualNowMs = 0;
    qint64 lastFrameMs = 0;
    quint64 nextOrder = 0;
    std::vector<ClockTimer *> timers;   // every live timer
    ClockAnimationDriver *driver = nullptr;
    qint64 realOffsetMs = 0;   // keeps time running on from where manual mode left it

    ClockTimer *nextDue(qint64 limitMs) const
    {
        ClockTimer *best = nullptr;
        for (ClockTimer *t : timers) {
            if (!t->m_active || t->m_dueMs > limitMs) continue;
            if (!best || t->m_dueMs < best->m_dueMs || (t->m_dueMs == best->m_dueMs && t->m_order < best->m_order))
                best = t;
        }
        return best;
    }
};

qint64 Clock::nowMs()
{
    const ClockPrivate &p = ClockPrivate::instance();
    return p.manual ? p.manualNowMs : monotonic().elapsed() + p.realOffsetMs;
}

bool Clock::isManual() { return ClockPrivate::instance().manual; }

void Clock::setManual(bool manual)
{
    ClockPrivate &p = ClockPrivate::instance();
    if (p.manual == manual) return;
    const qint64 now = nowMs();
    p.manual = manual;
    p.manualNowMs = now;
    p.lastFrameMs = now;
    if (!manual) p.realOffsetMs = now - monotonic().elapsed();
    if (manual && !p.driver) {
        p.driver = new ClockAnimationDriver;
        p.driver->install();
    }
    if (p.driver) p.driver->modeChanged();
    // Active timers keep their remaining time in the new mode.
    for (ClockTimer *t : p.timers)
        if (t->m_active) {
            const qint64 left = std::max<qint64>(0, t->m_dueMs - now);
            t->m_dueMs = nowMs() + left;
            t->arm();
        }
}

void Clock::advance(qint64 ms)
{
    ClockPrivate &p = ClockPrivate::instance();
    if (!p.manual || ms < 0) return;
    const qint64 target = p.manualNowMs + ms;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    while (true) {
        const qint64 frame = std::min(target, p.lastFrameMs + kFrameMs);
        if (ClockTimer *t = p.nextDue(frame)) {
            p.manualNowMs = std::max(p.manualNowMs, t->m_dueMs);
            t->fire();
            continue;
        }
        p.manualNowMs = frame;
        if (frame == p.lastFrameMs + kFrameMs) {
            p.lastFrameMs = frame;
            // Qt starts the driver of a new animation through a queued call.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            if (p.driver) p.driver->step();
        }
        if (frame >= target) break;
    }
}

ClockTimer::ClockTimer(QObject *parent) : QObject(parent) { ClockPrivate::instance().timers.push_back(this); }

ClockTimer::~ClockTimer()
{
    auto &v = ClockPrivate::instance().timers;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

void ClockTimer::start(int ms)
{
    m_intervalMs = std::max(0, ms);
    m_active = true;
    m_dueMs = Clock::nowMs() + m_intervalMs;
    m_order = ClockPrivate::instance().nextOrder++;
    arm();
}

void ClockTimer::stop()
{
    m_active = false;
    if (m_realTimer) m_realTimer->stop();
}

void ClockTimer::arm()
{
    if (Clock::isManual()) {
        if (m_realTimer) m_realTimer->stop();
        return;
    }
    if (!m_realTimer) {
        m_realTimer = new QTimer(this);
        m_realTimer->setSingleShot(true);
        m_realTimer->setTimerType(Qt::PreciseTimer);
        connect(m_realTimer, &QTimer::timeout, this, &ClockTimer::fire);
    }
    m_realTimer->start(int(std::max<qint64>(0, m_dueMs - Clock::nowMs())));
}

void ClockTimer::fire()
{
    if (!m_active) return;
    if (m_singleShot) {
        m_active = false;
    } else {
        // A repeating timer keeps its rhythm; one that fell behind does not fire twice.
        m_dueMs = std::max(m_dueMs + std::max(1, m_intervalMs), Clock::nowMs() + (m_intervalMs ? 0 : 1));
        m_order = ClockPrivate::instance().nextOrder++;
        arm();
    }
    emit timeout();
}

void ClockTimer::singleShot(int ms, QObject *context, std::function<void()> block)
{
    // Owned by the context, so it goes with it and never fires for a context that is gone.
    auto *t = new ClockTimer(context);
    t->setSingleShot(true);
    QObject::connect(t, &ClockTimer::timeout, t, [t, block = std::move(block)] {
        block();
        t->deleteLater();
    });
    t->start(ms);
}
