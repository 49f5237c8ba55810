#pragma once
// Time for everything that moves on screen: a monotonic clock, single-shot and repeating
// timers, and a manual mode in which time stands still until advance() moves it (tests
// advance the clock instead of sleeping). Time never runs backwards: leaving manual mode
// goes on from the time it reached. From the first switch to manual mode on, Qt's
// animations (QVariantAnimation, QPropertyAnimation) run on this clock through an
// animation driver: one frame every 16 ms, of real time or of advanced time. Main thread only.
#include <QObject>
#include <functional>

class Clock {
public:
    // Milliseconds of a monotonic clock (no meaning of its own; compare two readings).
    static qint64 nowMs();
    static double now() { return double(nowMs()) / 1000.0; }

    // Manual mode stops time at its current reading; leaving it lets time run again.
    static void setManual(bool manual);
    static bool isManual();
    // Manual mode only: moves time forward by `ms`, firing every timer that falls due on
    // the way (in order, each at its own time) and stepping animations frame by frame.
    static void advance(qint64 ms);

    static constexpr int kFrameMs = 16;
};

class ClockTimer : public QObject {
    Q_OBJECT
public:
    explicit ClockTimer(QObject *parent = nullptr);
    ~ClockTimer() override;

    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }
    void setInterval(int ms) { m_intervalMs = ms < 0 ? 0 : ms; }
    int interval() const { return m_intervalMs; }
    void start(int ms);
    void start() { start(m_intervalMs); }
    void stop();
    bool isActive() const { return m_active; }

    // Runs `block` once after `ms`, unless `context` is gone by then.
    static void singleShot(int ms, QObject *context, std::function<void()> block);

signals:
    void timeout();

private:
    friend class ClockPrivate;
    friend class Clock;
    void arm();
    void fire();

    bool m_singleShot = false;
    bool m_active = false;
    int m_intervalMs = 0;
    qint64 m_dueMs = 0;
    quint64 m_order = 0;
    class QTimer *m_realTimer = nullptr;
};
