#pragma once
// The annotation drawers as the model sees them: an interface the drawers (which live
// above the model) implement, and one installable factory that answers the drawer of an
// annotation. Until a factory is installed no annotation has a drawer, and the appearance
// block leaves every stored appearance as it is.
#include <QRectF>
#include <functional>
#include <memory>

class QYLDrawingContext;
class QYLPDFAnnotation;
using QYLPDFAnnotationPtr = std::shared_ptr<QYLPDFAnnotation>;

class QYLAnnotationDrawer {
public:
    virtual ~QYLAnnotationDrawer() = default;
    // Draws the annotation in page space.
    virtual void drawInContext(QYLDrawingContext *context) = 0;
    // YES: the drawing stays inside the annotation's Rect (appearance streams).
    virtual void setRenderAnnotationInsideBounds(bool inside) = 0;
    virtual void setFlattenning(bool flattening) = 0;
    virtual void setSmoothType(int type) = 0;
    virtual bool isMarkupDrawer() const = 0;
    virtual bool isNeedDisplayInRect(const QRectF &rect) const = 0;
};
using QYLAnnotationDrawerPtr = std::shared_ptr<QYLAnnotationDrawer>;

namespace QYLDrawerFactory {

using Factory = std::function<QYLAnnotationDrawerPtr(const QYLPDFAnnotationPtr &annotation)>;

// The installed factory's drawer for the annotation; nullptr without a factory or when it
// has none for it. Any thread.
QYLAnnotationDrawerPtr drawerForAnnot(const QYLPDFAnnotationPtr &annotation);
// Installs the factory (an empty one removes it). Thread-safe.
void setFactory(Factory factory);

} // namespace QYLDrawerFactory
