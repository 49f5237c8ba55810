#pragma once
// The drawer factory: which drawer kind an annotation gets (the one table of rules), and
// one installable factory that makes the drawers, which live above the model. Until a
// factory is installed no annotation has a drawer, and the appearance block leaves every
// stored appearance as it is; the UI layer installs its factory at start-up.
#include "model/QYLAnnotationDrawer.h"

#include <QRectF>
#include <QVariantMap>
#include <functional>
#include <memory>

class QYLPDFAnnotation;
using QYLPDFAnnotationPtr = std::shared_ptr<QYLPDFAnnotation>;

namespace QYLDrawerFactory {

// The drawer kinds of the rules table, first matching rule first.
enum class Kind {
    None,            // anything else: replies, Popup, Widget, ...
    Ink,             // 15
    SquareAndCircle, // 5, 6
    TextMarkUp,      // 9 to 12
    Line,            // 4
    PolygonAndPolyline, // 7, 8
    FreeText,        // 3
    StickyNote,      // 1 that is no reply
    Stamp,           // 13
    Sound,           // 18
    Link,            // 2
};
Kind kindForAnnot(const QYLPDFAnnotation &annotation);

using Factory = std::function<QYLAnnotationDrawerPtr(const QYLPDFAnnotationPtr &annotation)>;

// The installed factory's drawer for the annotation; nullptr without a factory or when it
// has none for it. Any thread.
QYLAnnotationDrawerPtr drawerForAnnot(const QYLPDFAnnotationPtr &annotation);
// Installs the factory (an empty one removes it). Thread-safe.
void setFactory(Factory factory);

// The watermark of a flattened export, drawn by the UI layer's watermark drawer.
class Watermark {
public:
    virtual ~Watermark() = default;
    // 0: behind the page content; 1: in front of everything.
    virtual int location() const = 0;
    // Whether there is neither text nor an image to draw.
    virtual bool isEmpty() const = 0;
    // Paints over the context's clip box (a page in its own y-down space).
    virtual void drawInContext(QYLDrawingContext *context) = 0;
};
using WatermarkFactory = std::function<std::unique_ptr<Watermark>(const QVariantMap &settings)>;
// The installed watermark factory's watermark for the settings; nullptr without one. Any
// thread.
std::unique_ptr<Watermark> watermarkForDict(const QVariantMap &settings);
// Installs the watermark factory (an empty one removes it). Thread-safe.
void setWatermarkFactory(WatermarkFactory factory);

} // namespace QYLDrawerFactory
