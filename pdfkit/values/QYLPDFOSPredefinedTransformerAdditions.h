#pragma once
// Predefined value transformers of the kit.
//
// Registered under their names before the first lookup of a named transformer:
// - "QYLPDFOSURLValueTransformerName" (reversible): a string becomes the URL parsed from it, a
//   URL becomes its full text; anything else (or a text that is no valid URL) is nothing.
// - "QYLPDFOSBooleanValueTransformerName" (one closure both ways): a number or boolean becomes
//   true or false by its truth value; anything else is nothing.
#include "pdfkit/values/QYLPDFOSValueTransformer.h"
#include <QString>

class QYLPDFOSModelClass;

inline constexpr char QYLPDFOSURLValueTransformerName[] = "QYLPDFOSURLValueTransformerName";
inline constexpr char QYLPDFOSBooleanValueTransformerName[] = "QYLPDFOSBooleanValueTransformerName";

namespace QYLPDFOSPredefinedTransformerAdditions {

// Registers the two named transformers; runs once per process (later calls do nothing).
void load();

// A reversible transformer nesting models of `modelClass`: forward, a representation becomes
// the model made with modelWithExternalRepresentation() in `format` (nothing when refused);
// reverse, a model becomes its externalRepresentationInFormat(format).
QYLPDFOSValueTransformerPtr qylpdf_externalRepresentationTransformerWithModelClass(const QYLPDFOSModelClass &modelClass,
                                                                                  const QString &format);

} // namespace QYLPDFOSPredefinedTransformerAdditions
