#include "model/QYLDrawerFactory.h"

#include <mutex>

namespace QYLDrawerFactory {
namespace {
std::mutex &factoryMutex()
{
    static std::mutex m;
    return m;
}
Factory &installedFactory()
{
    static Factory f;
    return f;
}
} // namespace

QYLAnnotationDrawerPtr drawerForAnnot(const QYLPDFAnnotationPtr &annotation)
{
    Factory factory;
    {
        std::lock_guard<std::mutex> guard(factoryMutex());
        factory = installedFactory();
    }
    return factory && annotation ? factory(annotation) : nullptr;
}

void setFactory(Factory factory)
{
    std::lock_guard<std::mutex> guard(factoryMutex());
    installedFactory() = std::move(factory);
}

} // namespace QYLDrawerFactory
