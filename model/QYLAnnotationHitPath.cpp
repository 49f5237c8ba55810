#include "model/QYLAnnotationHitPath.h"

#include "model/QYLAnnotationHelpers.h"
#include "model/QYLPDFAnnotation.h"

#include <mutex>

namespace {

std::mutex &providerMutex()
{
    static std::mutex m;
    return m;
}

QYLAnnotationHitPath::Provider &installedProvider()
{
    static QYLAnnotationHitPath::Provider p;
    return p;
}

} // namespace

namespace QYLAnnotationHitPath {

bool hasDrawer(const QYLPDFAnnotation &annotation)
{
    switch (annotation.type()) {
    case QYLAnnotType::Ink:
    case QYLAnnotType::Square:
    case QYLAnnotType::Circle:
    case QYLAnnotType::Highlight:
    case QYLAnnotType::Underline:
    case QYLAnnotType::Squiggly:
    case QYLAnnotType::StrikeOut:
    case QYLAnnotType::Line:
    case QYLAnnotType::Polygon:
    case QYLAnnotType::PolyLine:
    case QYLAnnotType::FreeText:
    case QYLAnnotType::Stamp:
    case QYLAnnotType::Sound:
    case QYLAnnotType::Link:
        return true;
    case QYLAnnotType::Text:
        return !annotation.isIRTAnnotation();
    default:
        return false;
    }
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
