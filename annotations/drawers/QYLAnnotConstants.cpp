/*
 * Gives the three dash patterns by passing their numbers to QYLDashArrayForPattern, so no array is
 * written out here.
 */
#include "annotations/drawers/QYLAnnotConstants.h"

#include "model/QYLAnnotationHelpers.h"

QVariantList QYLAnnotConstants::dashPattern1() { return QYLDashArrayForPattern(1); }
QVariantList QYLAnnotConstants::dashPattern2() { return QYLDashArrayForPattern(2); }
QVariantList QYLAnnotConstants::dashPattern3() { return QYLDashArrayForPattern(3); }
