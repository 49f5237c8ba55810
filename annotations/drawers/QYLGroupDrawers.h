#pragma once
// Several drawers drawn as one (the lasso's strokes being moved): each of `drawers` in
// order, then `mainDrawer` when set.
#include "model/QYLAnnotationDrawer.h"

#include <vector>

class QYLGroupDrawers : public QYLAnnotationDrawer {
public:
    QYLGroupDrawers(QYLPDFAnnotationPtr annotation, std::vector<QYLAnnotationDrawerPtr> drawers);
    void drawInContext(QYLDrawingContext *context) override;
    const std::vector<QYLAnnotationDrawerPtr> &drawers() const { return m_drawers; }
    QYLAnnotationDrawerPtr mainDrawer() const { return m_mainDrawer; }
    void setMainDrawer(QYLAnnotationDrawerPtr drawer) { m_mainDrawer = std::move(drawer); }

private:
    std::vector<QYLAnnotationDrawerPtr> m_drawers;
    QYLAnnotationDrawerPtr m_mainDrawer;
};
