/*
 * Connects the concrete drawers to the generic drawer factory and hit-path code. Both hooks are
 * set by install, which therefore has to run before either can reach these drawers; the hit-path
 * hook builds a temporary drawer for each query.
 */
#include "annotations/QYLAnnotationDrawers.h"

#include "annotations/QYLFreeTextDrawer.h"
#include "annotations/QYLInkDrawer.h"
#include "annotations/QYLLineDrawer.h"
#include "annotations/QYLPolygonAndPolylineDrawer.h"
#include "annotations/QYLSquareAndCycleDrawer.h"
#include "annotations/QYLTextMarkUpDrawer.h"
#include "model/QYLAnnotationHitPath.h"
#include "model/QYLPDFAnnotation.h"

namespace QYLAnnotationDrawers {

QYLAnnotationDrawerPtr drawerForAnnot(const QYLPDFAnnotationPtr &annotation)
{
    if (!annotation) return nullptr;
    using Kind = QYLDrawerFactory::Kind;
    switch (QYLDrawerFactory::kindForAnnot(*annotation)) {
    case Kind::SquareAndCircle: return std::make_shared<QYLSquareAndCycleDrawer>(annotation);
    case Kind::TextMarkUp: return std::make_shared<QYLTextMarkUpDrawer>(annotation);
    case Kind::Line: return std::make_shared<QYLLineDrawer>(annotation);
    case Kind::PolygonAndPolyline: return std::make_shared<QYLPolygonAndPolylineDrawer>(annotation);
    case Kind::FreeText: return std::make_shared<QYLFreeTextDrawer>(annotation);
    case Kind::Ink: return std::make_shared<QYLInkDrawer>(annotation);
    // These kinds are named instead of using a default label, so a compiler can warn when a new
    // kind is left out.
    case Kind::StickyNote:
    case Kind::Stamp:
    case Kind::Sound:
    case Kind::Link:
    case Kind::None:
        break;
    }
    return nullptr;
}

void install()
{
    QYLDrawerFactory::setFactory(&drawerForAnnot);
    QYLAnnotationHitPath::setProvider([](const QYLPDFAnnotation &annotation) -> std::optional<QPainterPath> {
        // The drawer reads the annotation only while the call lasts.
        const QYLPDFAnnotationPtr borrowed(const_cast<QYLPDFAnnotation *>(&annotation), [](QYLPDFAnnotation *) { });
        // The pointer's empty deleter leaves ownership with the caller, so releasing the drawer
        // does not delete the annotation.
        const QYLAnnotationDrawerPtr drawer = drawerForAnnot(borrowed);
        if (!drawer) return QYLAnnotationHitPath::basePath(annotation);
        QPainterPath path = drawer->newHitPathRef();
        // With the odd-even rule, QPainterPath's default, places where two parts of the outline
        // overlap could count as outside.
        path.setFillRule(Qt::WindingFill);
        return path;
    });
}

} // namespace QYLAnnotationDrawers
