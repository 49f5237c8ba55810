#pragma once
// The drawers of the drawer factory's table (model/QYLDrawerFactory.h): the class that
// draws each kind, installed behind the model's factory and hit-path hooks at start-up.
#include "model/QYLDrawerFactory.h"

namespace QYLAnnotationDrawers {

// A new drawer for the annotation, or nullptr.
QYLAnnotationDrawerPtr drawerForAnnot(const QYLPDFAnnotationPtr &annotation);
// Installs drawerForAnnot as the model's drawer factory, QYLWatermarkDrawer as its
// watermark factory and the drawers' newHitPathRef as the page's hit-path provider.
void install();

} // namespace QYLAnnotationDrawers
