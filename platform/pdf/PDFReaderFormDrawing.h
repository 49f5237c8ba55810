#pragma once
// Drawing a form XObject (an annotation's appearance stream, say) through a QPainter with
// Poppler's raster output.
//
// The form's content is drawn in the painter's current user space, which is taken as the
// form's own space: its /Matrix is NOT applied (callers that want it concatenate it
// themselves), its /BBox clips, and it runs with the resource dictionary given. The content is
// rasterised at the resolution of the painter's device for exactly the device pixels the box
// covers inside the painter's clip, on transparent paper, and put onto the device with the
// painter's opacity and composition mode. A transparency group (/Group /S /Transparency) is
// honoured. Poppler's lock of the stream's document is held while it draws.
#include "platform/pdf/PDFReaderObject.h"

class QPainter;

class PDFReaderFormDrawing {
public:
    // Answers false for an invalid stream, an inactive painter or a transform that cannot be
    // inverted; true otherwise (also when nothing of the box lies inside the clip).
    static bool drawForm(QPainter *painter, const PDFReaderStream &form, const PDFReaderDictionary &resources,
                         bool antialias = true);
};
