#include "platform/QYLContainerProvider.h"
#include <mutex>

namespace {
std::mutex &providerMutex()
{
    static auto *mutex = new std::mutex;
    return *mutex;
}

std::shared_ptr<QYLContainerProvider> &installed()
{
    static auto *slot = new std::shared_ptr<QYLContainerProvider>;
    return *slot;
}
}

std::shared_ptr<QYLContainerProvider> QYLContainerProvider::current()
{
    std::lock_guard<std::mutex> lock(providerMutex());
    if (!installed()) installed() = std::make_shared<QYLSignedOutContainerProvider>();
    return installed();
}

void QYLContainerProvider::install(std::shared_ptr<QYLContainerProvider> provider)
{
    std::lock_guard<std::mutex> lock(providerMutex());
    installed() = std::move(provider);
}
