#pragma once
// Makes the on-page editor of an annotation: the class by the annotation's Subtype (then its
// type number for the ink eraser and lasso), in the creating state for a new annotation and
// the editing state for an existing one.
#include "annotations/editors/QYLEightControlPointAnnotationEditor.h"
#include "annotations/editors/QYLFreeTextAnnotationEditor.h"
#include "annotations/editors/QYLGlobalErase.h"
#include "annotations/editors/QYLGlobalLasso.h"
#include "annotations/editors/QYLInkAnnotationEditor.h"
#include "annotations/editors/QYLLinkAnnotationEditor.h"
#include "annotations/editors/QYLLineAnnotationEditor.h"
#include "annotations/editors/QYLPolyAnnotationEditor.h"
#include "annotations/editors/QYLSoundAnnotationEditor.h"
#include "annotations/editors/QYLStampAnnotationEditor.h"
#include "annotations/editors/QYLStickyNoteEditor.h"
#include "annotations/editors/QYLTextMarkAnnotationEditor.h"

#include <QRectF>
#include <memory>

class QYLPDFAnnotation;
class QYLPDFPageView;

class QYLEditorFactory {
public:
    static QYLAnnotationEditor *editorForAnnot(const std::shared_ptr<QYLPDFAnnotation> &annotation, const QRectF &frame,
                                               QYLPDFPageView *pageView, bool isNew);
    static QYLAnnotationEditor *editorForAnnot(const std::shared_ptr<QYLPDFAnnotation> &annotation, const QRectF &frame,
                                               QYLPDFPageView *pageView)
    {
        return editorForAnnot(annotation, frame, pageView, false);
    }
};
