// Starts a block on the default global queue, lets the application object go while the
// block still runs, and exits 0 only when the block had ended by then. With "main-call"
// the block also waits for a call on the main thread on its way.
#include "platform/DispatchQueue.h"
#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {
// 0 queued, 1 running, 2 ended.
std::atomic<int> g_state{0};
}

int main(int argc, char **argv)
{
    const bool mainCall = argc > 1 && std::strcmp(argv[1], "main-call") == 0;
    {
        QCoreApplication app(argc, argv);
        DispatchQueue::global()->async([mainCall] {
            g_state = 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (mainCall) dispatchMainSync([] {});
            g_state = 2;
        });
        while (g_state.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return g_state.load() == 2 ? 0 : 1;
}
