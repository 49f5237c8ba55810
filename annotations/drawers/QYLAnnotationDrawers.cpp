/*
 * Chooses a drawer object for an annotation by its kind and plugs that choice into the model
 * through static hooks. install() must run before the model can get drawers, watermarks or hit
 * paths from these classes. The drawer factory and the hit-path provider both use drawerForAnnot,
 * so a kind added to its switch serves both.
 */
#include "annotations/drawers/QYLAnnotationDrawers.h"

#include "annotations/drawers/QYLFreeTextDrawer.h"
#include "annotations/drawers/QYLIconDrawers.h"
#include "annotations/drawers/QYLInkDrawer.h"
#include "annotations/drawers/QYLLineDrawer.h"
#include "annotations/drawers/QYLPolygonAndPolylineDrawer.h"
#include "annotations/drawers/QYLStampDrawer.h"
#include "annotations/drawers/QYLSquareAndCycleDrawer.h"
#include "annotations/drawers/QYLTextMarkUpDrawer.h"
#include "annotations/drawers/QYLWatermarkDrawer.h"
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
    case Kind::StickyNote: return std::make_shared<QYLStickyNoteDrawer>(annotation);
    case Kind::Stamp: return std::make_shared<QYLStampDrawer>(annotation);
    case Kind::Sound: return std::make_shared<QYLSoundDrawer>(annotation);
    case Kind::Link: return std::make_shared<QYLLinkDrawer>(annotation);
    case Kind::Ink: return std::make_shared<QYLInkDrawer>(annotation);
    // None is listed instead of a default label, so a compiler can warn when a new Kind has no
    // case here.
    case Kind::None:
        break;
    }
    return nullptr;
}

void install()
{
    QYLDrawerFactory::setFactory(&drawerForAnnot);
    QYLDrawerFactory::setWatermarkFactory([](const QVariantMap &settings) -> std::unique_ptr<QYLDrawerFactory::Watermark> {
        return std::make_unique<QYLWatermarkDrawer>(settings);
    });
    // The hook gets a plain reference while drawers take a shared pointer, so the pointer built
    // here has a deleter that does nothing and leaves ownership with the caller.
    QYLAnnotationHitPath::setProvider([](const QYLPDFAnnotation &annotation) -> std::optional<QPainterPath> {
        // The drawer reads the annotation only while the call lasts.
        const QYLPDFAnnotationPtr borrowed(const_cast<QYLPDFAnnotation *>(&annotation), [](QYLPDFAnnotation *) { });
        const QYLAnnotationDrawerPtr drawer = drawerForAnnot(borrowed);
        // An annotation whose kind has no drawer still gets a hit path, the base one.
        if (!drawer) return QYLAnnotationHitPath::basePath(annotation);
        QPainterPath path = drawer->newHitPathRef();
        // With the winding rule, overlapping parts that run the same way stay filled; the odd-even
        // default of QPainterPath would cut holes in them.
        path.setFillRule(Qt::WindingFill);
        return path;
    });
}

} // namespace QYLAnnotationDrawers
