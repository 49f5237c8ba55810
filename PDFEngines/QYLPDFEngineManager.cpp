/*
 * Creates document engines directly, and display engines through a replaceable function shared by
 * the whole process.
 */
#include "PDFEngines/QYLPDFEngineManager.h"

#include "PDFEngines/QYLPDFHybridEngine.h"
#include "PDFEngines/QYLPSPDFEngine.h"

#include <mutex>

namespace {
std::mutex factoryLock;
QYLPDFEngineManager::KitEngineFactory &kitFactory()
{
    // Built on first use, so it exists even for callers running during static initialisation.
    static QYLPDFEngineManager::KitEngineFactory factory;
    return factory;
}
} // namespace

QYLPDFEnginePtr QYLPDFEngineManager::newEngineWithPath(const QString &path)
{
    return QYLPDFHybridEngine::create(path);
}

QYLPDFKitEnginePtr QYLPDFEngineManager::newKitEngineWithPath(const QString &path)
{
    KitEngineFactory factory;
    {
        // Copied under the lock but called outside it, so a factory calling back into this class
        // does not deadlock on factoryLock.
        std::lock_guard<std::mutex> guard(factoryLock);
        factory = kitFactory();
    }
    if (factory) return factory(path);
    return std::make_shared<QYLPSPDFEngine>(path);
}

void QYLPDFEngineManager::setKitEngineFactory(KitEngineFactory factory)
{
    std::lock_guard<std::mutex> guard(factoryLock);
    kitFactory() = std::move(factory);
}
