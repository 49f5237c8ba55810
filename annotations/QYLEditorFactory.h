#pragma once
// Makes the on-page editor of an annotation: the class by the annotation's Subtype (then its
// type number for the ink eraser and lasso), in the creating state for a new annotation and
// the editing state for an existing one.
#include "annotations/QYLEightControlPointAnnotationEditor.h"
#include "annotations/QYLFreeTextAnnotationEditor.h"
#include "annotations/QYLInkAnnotationEditor.h"
#include "annotations/QYLLinkAnnotationEditor.h"
#include "annotations/QYLLineAnnotationEditor.h"
#include "annotations/QYLSoundAnnotationEditor.h"
#include "annotations/QYLStampAnnotationEditor.h"
#include "annotations/QYLStickyNoteEditor.h"
#include "annotations/QYLTextMarkAnnotationEditor.h"

#include <QRectF>
#include <memory>

class QYLPDFAnnotation;
class QYLPDFPageView;

// The editors of the other kinds. So far each behaves as its base.
class QYLPolyAnnotationEditor : public QYLAnnotationEditor {
    Q_OBJECT
public:
    using QYLAnnotationEditor::QYLAnnotationEditor;
};
class QYLGlobalLasso : public QYLAnnotationEditor {
    Q_OBJECT
public:
    using QYLAnnotationEditor::QYLAnnotationEditor;
};
class QYLGlobalErase : public QYLAnnotationEditor {
    Q_OBJECT
public:
    using QYLAnnotationEditor::QYLAnnotationEditor;
};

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
