#pragma once
// The hit path of an annotation: the page-space outline in which a tap selects it, as the
// annotation's drawer gives it. The page model's hit test asks it through one installable
// provider, so the drawers (which live above the model) plug in their own shapes at
// start-up; until then the built-in provider answers the drawers' base path, the
// annotation's Rect, for every kind of the drawer factory's table (QYLDrawerFactory):
//   Ink, Square, Circle, Highlight, Underline, Squiggly, StrikeOut, Line, Polygon,
//   PolyLine, FreeText, Text without "IRT" (sticky notes), Stamp, Sound, Link.
// Every other annotation (widgets and replies among them) has no drawer and no hit path.
#include <QPainterPath>
#include <functional>
#include <optional>

class QYLPDFAnnotation;

namespace QYLAnnotationHitPath {

using Provider = std::function<std::optional<QPainterPath>(const QYLPDFAnnotation &annotation)>;

// Whether the drawer factory's table names a drawer for the annotation.
bool hasDrawer(const QYLPDFAnnotation &annotation);
// The built-in provider: the Rect as a closed path for annotations with a drawer.
std::optional<QPainterPath> basePath(const QYLPDFAnnotation &annotation);
// The installed provider's path (the built-in one when none is installed).
std::optional<QPainterPath> hitPath(const QYLPDFAnnotation &annotation);
// Installs the provider (an empty one restores the built-in provider). Install it at
// start-up, before the first hit test.
void setProvider(Provider provider);

} // namespace QYLAnnotationHitPath
