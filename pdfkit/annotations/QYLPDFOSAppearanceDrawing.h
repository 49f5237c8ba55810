#pragma once
// Drawing a kit annotation's normal appearance stream (/AP /N) into its bounding box.
//
// The annotation's entry is looked up again in its page's /Annots (at indexOnPage, or at
// previousIndexOnPage for a changed copy not yet written), through a page reference of its
// document provider. With R the annotation's box and T the stream's /BBox mapped by its
// /Matrix, T is mapped onto R (T's origin onto R's, each axis scaled by R's side over T's,
// at most tenfold) and the /Matrix concatenated, as PDF readers place an appearance; the
// form is then drawn with its own resources, clipped to its /BBox.
//
// When that draws nothing, a second way copies the file (at most 2 MiB, and only when the
// page object does not lie in an object stream), replaces the page in an incremental update
// by a page whose content is the appearance stream, and draws that page into the box.
//
// The call changes the context's transform and leaves it changed (callers save the state).
// It takes no lock of its own; the page stays open through its page reference while it draws.
#include <QtGlobal>

class QYLDrawingContext;
class QYLPDFOSAnnotation;

// True when something was drawn.
bool QYLPDFOSRenderAppearanceStream(QYLPDFOSAnnotation *annotation, QYLDrawingContext *context);

// The largest file the second way copies.
inline constexpr quint64 QYLPDFOSAppearanceFallbackSizeLimit = 2097152;
