/*
 * Maps annotations to drawer kinds and passes requests for drawers and watermarks to installed
 * callbacks. Both callbacks live in function-local statics guarded by one mutex. A request copies
 * the callback under the lock and calls it afterwards; with none installed the answer is nullptr.
 */
#include "model/QYLDrawerFactory.h"

#include "model/QYLPDFAnnotation.h"

#include <mutex>

namespace QYLDrawerFactory {
namespace {
std::mutex &factoryMutex()
{
    // Built on first use, so installing a factory does not depend on the initialization order of
    // other statics.
    static std::mutex m;
    return m;
}
Factory &installedFactory()
{
    static Factory f;
    return f;
}
WatermarkFactory &installedWatermarkFactory()
{
    static WatermarkFactory f;
    return f;
}
} // namespace

Kind kindForAnnot(const QYLPDFAnnotation &annotation)
{
    const int type = annotation.type();
    if (type == QYLAnnotType::Ink) return Kind::Ink;
    if (type == QYLAnnotType::Square || type == QYLAnnotType::Circle) return Kind::SquareAndCircle;
    // Asked before the remaining types, so whatever isMarkupAnnotation accepts never reaches the
    // tests below.
    if (annotation.isMarkupAnnotation()) return Kind::TextMarkUp;
    if (type == QYLAnnotType::Line) return Kind::Line;
    if (type == QYLAnnotType::Polygon || type == QYLAnnotType::PolyLine) return Kind::PolygonAndPolyline;
    if (type == QYLAnnotType::FreeText) return Kind::FreeText;
    if (type == QYLAnnotType::Text && !annotation.isIRTAnnotation()) return Kind::StickyNote;
    if (type == QYLAnnotType::Stamp) return Kind::Stamp;
    if (type == QYLAnnotType::Sound) return Kind::Sound;
    if (type == QYLAnnotType::Link) return Kind::Link;
    return Kind::None;
}

QYLAnnotationDrawerPtr drawerForAnnot(const QYLPDFAnnotationPtr &annotation)
{
    Factory factory;
    {
        std::lock_guard<std::mutex> guard(factoryMutex());
        factory = installedFactory();
    }
    // Called without the lock, so a factory may itself call drawerForAnnot or setFactory without
    // deadlocking.
    return factory && annotation ? factory(annotation) : nullptr;
}

void setFactory(Factory factory)
{
    std::lock_guard<std::mutex> guard(factoryMutex());
    installedFactory() = std::move(factory);
}

std::unique_ptr<Watermark> watermarkForDict(const QVariantMap &settings)
{
    WatermarkFactory factory;
    {
        std::lock_guard<std::mutex> guard(factoryMutex());
        factory = installedWatermarkFactory();
    }
    return factory ? factory(settings) : nullptr;
}

void setWatermarkFactory(WatermarkFactory factory)
{
    std::lock_guard<std::mutex> guard(factoryMutex());
    installedWatermarkFactory() = std::move(factory);
}

} // namespace QYLDrawerFactory
