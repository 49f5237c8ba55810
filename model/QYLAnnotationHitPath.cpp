/*
 * Gives the outline that a tap on an annotation is tested against, from one process-wide provider
 * kept under a mutex, or from the annotation's Rect while no provider is set.
 */
#include "model/QYLAnnotationHitPath.h"

#include "model/QYLAnnotationHelpers.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFAnnotation.h"

#include <mutex>

namespace {

std::mutex &providerMutex()
{
    static std::mutex m;
    return m;
}

// Built on first use, so it exists whenever it is asked for. Hold providerMutex() while using the
// reference.
QYLAnnotationHitPath::Provider &installedProvider()
{
    static QYLAnnotationHitPath::Provider p;
    return p;
}

} // namespace

namespace QYLAnnotationHitPath {

bool hasDrawer(const QYLPDFAnnotation &annotation)
{
    return QYLDrawerFactory::kindForAnnot(annotation) != QYLDrawerFactory::Kind::None;
}

std::optional<QPainterPath> basePath(const QYLPDFAnnotation &annotation)
{
    if (!hasDrawer(annotation)) return std::nullopt;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    path.addRect(QYLRectFromNumberArray(annotation.objectForKey(QStringLiteral("Rect"))).normalized());
    return path;
}

std::optional<QPainterPath> hitPath(const QYLPDFAnnotation &annotation)
{
    Provider provider;
    {
        // The provider is copied under the lock and called after it, so it may take its time or
        // call setProvider without a deadlock.
        std::lock_guard<std::mutex> guard(providerMutex());
        provider = installedProvider();
    }
    return provider ? provider(annotation) : basePath(annotation);
}

void setProvider(Provider provider)
{
    std::lock_guard<std::mutex> guard(providerMutex());
    installedProvider() = std::move(provider);
}

} // namespace QYLAnnotationHitPath
