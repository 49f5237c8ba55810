#include "platform/DispatchQueue.h"
#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>

namespace {
// Calls to the main thread that a worker waits for. While the main thread waits at exit
// for the global queues it runs them itself, so that a block waiting for one can end.
struct MainCall {
    std::function<void()> block;
    bool taken = false;
    bool done = false;
};
std::mutex g_mainCallsMutex;
std::condition_variable g_mainCallsCv;   // a call arrived, one finished, or a queue went idle
std::deque<std::shared_ptr<MainCall>> g_mainCalls;

// Runs `call` unless the main thread's event loop or its wait at exit already did.
void runMainCall(const std::shared_ptr<MainCall> &call)
{
    {
        std::lock_guard<std::mutex> lock(g_mainCallsMutex);
        if (call->taken) return;
        call->taken = true;
    }
    call->block();
    std::lock_guard<std::mutex> lock(g_mainCallsMutex);
    call->done = true;
    g_mainCalls.erase(std::remove(g_mainCalls.begin(), g_mainCalls.end(), call), g_mainCalls.end());
    g_mainCallsCv.notify_all();
}

// The queues the current thread executes on, outermost first.
thread_local std::vector<const DispatchQueue *> t_chain;

struct ChainEntry {
    explicit ChainEntry(const DispatchQueue *q) { t_chain.push_back(q); }
    ~ChainEntry() { t_chain.pop_back(); }
};

struct SyncWait {
    bool granted = false;
    std::condition_variable cv;
};

struct Item {
    DispatchQueue::Block block;
    bool barrier = false;
    std::shared_ptr<SyncWait> sync;
};

// Shared by the queue and its worker threads, so that a worker can outlive the queue
// object when the queue's last owner lets go from inside one of its own blocks.
struct State {
    QString label;
    bool serial = true;
    int width = 1;
    const DispatchQueue *owner = nullptr;

    std::mutex mutex;
    std::condition_variable workCv;
    std::deque<Item> pending;   // not yet started, in order
    std::deque<Item> ready;     // started, waiting for a worker
    int running = 0;            // started and not finished (ready, on a worker, or a sync caller)
    bool barrierRunning = false;
    int idleWorkers = 0;
    bool stopping = false;
    std::vector<std::thread> workers;
    std::vector<std::thread::id> workerIds;
    QHash<const void *, QVariant> specifics;

    bool canStartFront() const
    {
        if (pending.empty()) return false;
        const Item &front = pending.front();
        if (front.barrier) return running == 0;
        return !barrierRunning && running < width;
    }

    // Starts what may start. Called with the mutex held.
    void pump(const std::shared_ptr<State> &self)
    {
        while (canStartFront()) {
            Item item = std::move(pending.front());
            pending.pop_front();
            ++running;
            if (item.barrier) barrierRunning = true;
            if (item.sync) {
                item.sync->granted = true;
                item.sync->cv.notify_one();
                continue;
            }
            ready.push_back(std::move(item));
            // An idle worker counts until it wakes: each ready block needs one of its own, so
            // blocks made ready together run side by side rather than one after another.
            if (int(ready.size()) <= idleWorkers) {
                workCv.notify_one();
            } else if (int(workers.size()) < width) {
                workers.emplace_back([self] { workerLoop(self); });
                workerIds.push_back(workers.back().get_id());
            }
        }
    }

    void finish(bool barrier)
    {
        --running;
        if (barrier) barrierRunning = false;
    }

    bool idle() const { return pending.empty() && ready.empty() && running == 0; }

    static void workerLoop(std::shared_ptr<State> self)
    {
        std::unique_lock<std::mutex> lock(self->mutex);
        for (;;) {
            ++self->idleWorkers;
            self->workCv.wait(lock, [&] { return !self->ready.empty() || (self->stopping && self->idle()); });
            --self->idleWorkers;
            if (self->ready.empty()) break;   // stopping and nothing left
            Item item = std::move(self->ready.front());
            self->ready.pop_front();
            lock.unlock();
            {
                ChainEntry chain(self->owner);
                item.block();
                item.block = nullptr;   // release captures before taking the lock again
            }
            lock.lock();
            self->finish(item.barrier);
            self->pump(self);
            if (self->stopping && self->idle()) self->workCv.notify_all();
        }
    }
};
}

class DispatchQueue::Impl {
public:
    std::shared_ptr<State> state = std::make_shared<State>();

    void enqueue(Block block, bool barrier)
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->pending.push_back(Item{std::move(block), barrier, nullptr});
        state->pump(state);
    }

    void runSync(const DispatchQueue *owner, const Block &block, bool barrier)
    {
        auto wait = std::make_shared<SyncWait>();
        std::unique_lock<std::mutex> lock(state->mutex);
        state->pending.push_back(Item{nullptr, barrier, wait});
        state->pump(state);
        wait->cv.wait(lock, [&] { return wait->granted; });
        lock.unlock();
        struct Finish {
            State *s;
            bool barrier;
            std::shared_ptr<State> keep;
            ~Finish()
            {
                std::lock_guard<std::mutex> l(s->mutex);
                s->finish(barrier);
                s->pump(keep);
                if (s->stopping && s->idle()) s->workCv.notify_all();
            }
        } finish{state.get(), barrier, state};
        ChainEntry chain(owner);
        block();
    }
};

DispatchQueue::DispatchQueue(std::unique_ptr<Impl> impl) : d(std::move(impl))
{
    d->state->owner = this;
}

DispatchQueue::~DispatchQueue()
{
    std::vector<std::thread> workers;
    bool onOwnWorker = false;
    {
        std::lock_guard<std::mutex> lock(d->state->mutex);
        d->state->stopping = true;
        d->state->owner = nullptr;
        workers.swap(d->state->workers);
        const auto self = std::this_thread::get_id();
        onOwnWorker = std::find(d->state->workerIds.begin(), d->state->workerIds.end(), self) != d->state->workerIds.end();
        d->state->workCv.notify_all();
    }
    for (auto &t : workers) {
        if (onOwnWorker) t.detach();   // the workers keep the shared state alive and end on their own
        else t.join();
    }
}

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(const QString &label)
{
    auto impl = std::make_unique<Impl>();
    impl->state->label = label;
    impl->state->serial = true;
    impl->state->width = 1;
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(std::move(impl)));
}

std::shared_ptr<DispatchQueue> DispatchQueue::createConcurrent(const QString &label, int width)
{
    auto impl = std::make_unique<Impl>();
    impl->state->label = label;
    impl->state->serial = false;
    impl->state->width = width > 0 ? width : std::max(2, QThread::idealThreadCount());
    return std::shared_ptr<DispatchQueue>(new DispatchQueue(std::move(impl)));
}

namespace {
std::shared_ptr<DispatchQueue> *globalQueues()
{
    // Never destroyed, so that a block queued while the process exits finds its queue.
    static auto *queues = new std::shared_ptr<DispatchQueue>[4]{
        DispatchQueue::createConcurrent(QStringLiteral("global.high")),
        DispatchQueue::createConcurrent(QStringLiteral("global.default")),
        DispatchQueue::createConcurrent(QStringLiteral("global.low")),
        DispatchQueue::createConcurrent(QStringLiteral("global.background"))};
    return queues;
}

std::atomic<bool> g_exitHooked{false};

// Run as the application object goes: the blocks on the global queues use what the
// application and the process's statics hold, so they end before those go.
void finishGlobalQueuesAtExit()
{
    g_exitHooked = false;   // a later application object hooks again
    DispatchQueue::drainGlobalQueues();
}
}

void DispatchQueue::drainGlobalQueues()
{
    const bool servesMainCalls = isMainThread() || !QCoreApplication::instance();
    for (int i = 0; i < 4; ++i) {
        const std::shared_ptr<DispatchQueue> queue = globalQueues()[i];
        if (!servesMainCalls) {
            queue->drain();
            continue;
        }
        // The main thread runs the calls the blocks wait for while it waits for them.
        std::atomic<bool> drained{false};
        std::thread waiter([&] {
            queue->drain();
            std::lock_guard<std::mutex> lock(g_mainCallsMutex);
            drained = true;
            g_mainCallsCv.notify_all();
        });
        for (;;) {
            std::shared_ptr<MainCall> call;
            {
                std::unique_lock<std::mutex> lock(g_mainCallsMutex);
                g_mainCallsCv.wait(lock, [&] {
                    return drained.load() || std::any_of(g_mainCalls.begin(), g_mainCalls.end(),
                                                         [](const auto &c) { return !c->taken; });
                });
                if (drained.load()) break;
                call = *std::find_if(g_mainCalls.begin(), g_mainCalls.end(), [](const auto &c) { return !c->taken; });
            }
            runMainCall(call);
        }
        waiter.join();
    }
}

std::shared_ptr<DispatchQueue> DispatchQueue::global(Priority priority)
{
    if (!g_exitHooked.load() && QCoreApplication::instance() && !g_exitHooked.exchange(true))
        qAddPostRoutine(&finishGlobalQueuesAtExit);
    return globalQueues()[int(priority)];
}

QString DispatchQueue::label() const { return d->state->label; }
bool DispatchQueue::isSerial() const { return d->state->serial; }

void DispatchQueue::async(Block block) { d->enqueue(std::move(block), false); }

void DispatchQueue::sync(const Block &block)
{
    if (isCurrent()) {
        block();
        return;
    }
    d->runSync(this, block, false);
}

void DispatchQueue::barrierAsync(Block block) { d->enqueue(std::move(block), !d->state->serial); }

void DispatchQueue::barrierSync(const Block &block)
{
    if (isCurrent()) {
        block();
        return;
    }
    d->runSync(this, block, !d->state->serial);
}

void DispatchQueue::after(int ms, Block block)
{
    auto self = shared_from_this();
    dispatchMainAfter(ms, [self, block = std::move(block)]() mutable { self->async(std::move(block)); });
}

void DispatchQueue::setSpecific(const void *key, const QVariant &value)
{
    std::lock_guard<std::mutex> lock(d->state->mutex);
    if (value.isValid()) d->state->specifics.insert(key, value);
    else d->state->specifics.remove(key);
}

QVariant DispatchQueue::specific(const void *key) const
{
    std::lock_guard<std::mutex> lock(d->state->mutex);
    return d->state->specifics.value(key);
}

QVariant DispatchQueue::currentSpecific(const void *key)
{
    for (auto it = t_chain.rbegin(); it != t_chain.rend(); ++it) {
        if (!*it) continue;
        QVariant v = (*it)->specific(key);
        if (v.isValid()) return v;
    }
    return {};
}

bool DispatchQueue::isCurrent() const
{
    return std::find(t_chain.begin(), t_chain.end(), this) != t_chain.end();
}

DispatchQueue *DispatchQueue::current()
{
    return t_chain.empty() ? nullptr : const_cast<DispatchQueue *>(t_chain.back());
}

void DispatchQueue::drain()
{
    barrierSync([] {});
}

bool isMainThread()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void dispatchMainAsync(std::function<void()> block)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        block();   // no event loop exists (command-line tools): run in place
        return;
    }
    QMetaObject::invokeMethod(app, std::move(block), Qt::QueuedConnection);
}

void dispatchMainSync(const std::function<void()> &block)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || isMainThread()) {
        block();
        return;
    }
    // Waited for here rather than through a blocking queued call, so that the main
    // thread can also run it while it waits for the global queues at exit.
    auto call = std::make_shared<MainCall>();
    call->block = block;
    {
        std::lock_guard<std::mutex> lock(g_mainCallsMutex);
        g_mainCalls.push_back(call);
        g_mainCallsCv.notify_all();
    }
    // An event dropped unrun (its application goes) lets the caller go on, as a
    // blocking queued call does.
    struct Release {
        explicit Release(std::shared_ptr<MainCall> c) : call(std::move(c)) {}
        Release(const Release &) = delete;
        std::shared_ptr<MainCall> call;
        ~Release()
        {
            std::lock_guard<std::mutex> lock(g_mainCallsMutex);
            if (call->taken) return;
            call->taken = call->done = true;
            g_mainCalls.erase(std::remove(g_mainCalls.begin(), g_mainCalls.end(), call), g_mainCalls.end());
            g_mainCallsCv.notify_all();
        }
    };
    auto release = std::make_shared<Release>(call);
    QMetaObject::invokeMethod(app, [call, release] { runMainCall(call); }, Qt::QueuedConnection);
    release.reset();
    std::unique_lock<std::mutex> lock(g_mainCallsMutex);
    g_mainCallsCv.wait(lock, [&] { return call->done; });
}

void dispatchMainAfter(int ms, std::function<void()> block)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        QThread::msleep(ms);
        block();
        return;
    }
    auto start = [ms, block = std::move(block)]() mutable {
        QTimer::singleShot(ms, QCoreApplication::instance(), std::move(block));
    };
    if (isMainThread()) start();
    else QMetaObject::invokeMethod(app, std::move(start), Qt::QueuedConnection);
}
