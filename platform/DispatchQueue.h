#pragma once
// Dispatch queues as the design uses them.
//  - Serial queues run one block at a time in order; concurrent queues run several,
//    and barrier blocks run alone, after everything queued before them.
//  - sync() runs the block on the calling thread once the queue lets it, and is
//    re-entrant: when the calling thread already executes on that queue (directly or
//    further down a chain of sync calls, A→A or A→B→A), the block runs inline.
//  - Queue-specific values are looked up along the chain of queues the current thread
//    executes on, innermost first.
//  - Blocks that touch widgets send that work to the main thread with dispatchMainAsync.
// A queue's worker threads are made on demand and end when the queue is destroyed;
// blocks still queued then are run first.
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <mutex>

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    using Block = std::function<void()>;
    enum class Priority { High, Default, Low, Background };

    static std::shared_ptr<DispatchQueue> createSerial(const QString &label);
    // width: how many blocks may run at once (0: the number of cores).
    static std::shared_ptr<DispatchQueue> createConcurrent(const QString &label, int width = 0);
    // The process-wide concurrent queues.
    static std::shared_ptr<DispatchQueue> global(Priority priority = Priority::Default);
    // Waits until the global queues have run everything queued on them so far. On the main
    // thread it runs meanwhile the dispatchMainSync calls their blocks wait for. Also done
    // as the application object goes.
    static void drainGlobalQueues();

    ~DispatchQueue();

    QString label() const;
    bool isSerial() const;

    void async(Block block);
    void sync(const Block &block);
    void barrierAsync(Block block);
    void barrierSync(const Block &block);
    // Runs `block` after `ms` milliseconds (through the main thread's timers).
    void after(int ms, Block block);

    void setSpecific(const void *key, const QVariant &value);
    QVariant specific(const void *key) const;
    // The value for `key` of the innermost queue on the current thread's chain that has one.
    static QVariant currentSpecific(const void *key);

    // True when the current thread executes on this queue (anywhere in its chain).
    bool isCurrent() const;
    // The innermost queue the current thread executes on, or nullptr.
    static DispatchQueue *current();
    // Waits until everything queued so far has run (tests, shutdown).
    void drain();

    class Impl;
private:
    explicit DispatchQueue(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

using DispatchQueuePtr = std::shared_ptr<DispatchQueue>;

// The main thread (the thread of the QCoreApplication instance).
bool isMainThread();
// Queues `block` on the main thread's event loop. Safe from any thread.
void dispatchMainAsync(std::function<void()> block);
// Runs `block` on the main thread and waits; inline when already on the main thread.
// Never call it from a block that the main thread may be waiting on.
void dispatchMainSync(const std::function<void()> &block);
// Runs `block` on the main thread after `ms` milliseconds.
void dispatchMainAfter(int ms, std::function<void()> block);

// Once-only execution, as dispatch_once.
class DispatchOnce {
public:
    void operator()(const std::function<void()> &block) { std::call_once(m_flag, block); }
private:
    std::once_flag m_flag;
};
