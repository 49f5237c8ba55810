/*
 * Forwards one paint call to each held drawer in list order, skipping null entries, and paints the
 * main drawer last, on top.
 */
#include "annotations/drawers/QYLGroupDrawers.h"

QYLGroupDrawers::QYLGroupDrawers(QYLPDFAnnotationPtr annotation, std::vector<QYLAnnotationDrawerPtr> drawers)
    : QYLAnnotationDrawer(std::move(annotation)), m_drawers(std::move(drawers))
{
}

void QYLGroupDrawers::drawInContext(QYLDrawingContext *context)
{
    for (const QYLAnnotationDrawerPtr &d : m_drawers)
        if (d) d->drawInContext(context);
    if (m_mainDrawer) m_mainDrawer->drawInContext(context);
}
