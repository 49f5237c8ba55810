#pragma once
// What the annotation model needs of the kit annotation that draws an annotation's
// appearance (the apAnnotation of its indirect object): whether it has an appearance
// stream, placing and drawing it, and the image of a stamp.
//
// The kit annotations of pdfkit (QYLPDFOSAnnotation and its subclasses) are reached
// directly. Another kind of object can be given an appearance through an adapter
// (setAdapter), asked first; an object neither knows has no appearance: hasAP answers NO
// and nothing is drawn.
#include "platform/KeyedArchiver.h"
#include <QImage>
#include <QRectF>
#include <functional>
#include <memory>

class QYLDrawingContext;

class QYLAnnotationAppearance {
public:
    virtual ~QYLAnnotationAppearance() = default;
    // The dictionary had an /AP /N appearance stream when it was parsed.
    virtual bool hasAppearanceStream() const = 0;
    // Places the appearance at a page-space rectangle.
    virtual void setBoundingBox(const QRectF &rect) = 0;
    // Draws the appearance into a context whose transform maps page space.
    virtual void drawInContext(QYLDrawingContext *context) = 0;
    // The image a kit stamp annotation draws; a null image for every other kind.
    virtual QImage stampImage() const = 0;
};
using QYLAnnotationAppearancePtr = std::shared_ptr<QYLAnnotationAppearance>;

namespace QYLAnnotationAppearances {

using Adapter = std::function<QYLAnnotationAppearancePtr(const KeyedArchivablePtr &apAnnotation)>;

// The appearance behind an apAnnotation, or nullptr.
QYLAnnotationAppearancePtr appearanceFor(const KeyedArchivablePtr &apAnnotation);
// Replaces the adapter (an empty one removes it). Thread-safe.
void setAdapter(Adapter adapter);

} // namespace QYLAnnotationAppearances
