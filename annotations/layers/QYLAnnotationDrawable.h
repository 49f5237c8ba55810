#pragma once
// QYLAnnotationDrawable: an annotation's drawer as the layers see it. The bitmap drawers
// and overlays draw QYLDrawable objects; the drawers (QYLAnnotationDrawer, made by
// QYLDrawerFactory) are held by the engine layer's base class, which cannot know the UI
// layer's interface. This adapter carries the drawer together with its annotation and
// answers the interface from the drawer.
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFAnnotation.h"
#include "widgets/QYLBitmapImageDrawer.h"

#include <memory>

class QYLAnnotationDrawable : public QYLDrawable {
public:
    QYLAnnotationDrawable(QYLAnnotationDrawerPtr drawer, QYLPDFAnnotationPtr annotation)
        : m_drawer(std::move(drawer)), m_annotation(std::move(annotation))
    {
    }
    // The factory's drawer for the annotation; nullptr when it has none.
    static std::shared_ptr<QYLAnnotationDrawable> forAnnotation(const QYLPDFAnnotationPtr &annotation);

    const QYLAnnotationDrawerPtr &drawer() const { return m_drawer; }
    const QYLPDFAnnotationPtr &annotation() const { return m_annotation; }

    // Draws in the context's current space, which is page space.
    void drawInContext(QYLDrawingContext &context) override;
    bool isDrawBorder() const override { return m_drawer && m_drawer->isDrawBorder(); }
    bool isMarkupDrawer() const override { return m_drawer && m_drawer->isMarkupDrawer(); }
    QPainterPath newDrawBorderPathRef() const override
    {
        return m_drawer ? m_drawer->newDrawBorderPathRef() : QPainterPath();
    }
    bool isNeedDisplayInRect() const override { return m_drawer && m_drawer->isNeedDisplayInRect(QRectF()); }

private:
    QYLAnnotationDrawerPtr m_drawer;
    QYLPDFAnnotationPtr m_annotation;
};
using QYLAnnotationDrawablePtr = std::shared_ptr<QYLAnnotationDrawable>;
