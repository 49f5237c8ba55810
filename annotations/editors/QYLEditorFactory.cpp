/*
 * Chooses the editor class for an annotation, creates it and sets its starting state. The subtype
 * name decides first, and the type number is consulted only when no name matched; anything left
 * over gets the plain base editor, so the result is never null.
 */
#include "annotations/editors/QYLEditorFactory.h"

#include "model/QYLPDFAnnotation.h"

QYLAnnotationEditor *QYLEditorFactory::editorForAnnot(const std::shared_ptr<QYLPDFAnnotation> &annotation, const QRectF &frame,
                                                      QYLPDFPageView *pageView, bool isNew)
{
    // A null annotation is accepted: its subtype stays empty and matches none of the names below.
    const QString subtype = annotation ? annotation->subtypeName() : QString();
    const int type = annotation ? annotation->type() : 0;
    // Compares whole names, case included. A new subtype needs its own branch ahead of the final
    // else, or it gets the base editor.
    const auto is = [&subtype](std::initializer_list<const char *> names) {
        for (const char *n : names)
            if (subtype == QLatin1String(n)) return true;
        return false;
    };
    QYLAnnotationEditor *editor = nullptr;
    if (is({ "Square", "Circle" })) editor = new QYLShapeAnnotationEditor(frame, annotation, pageView, isNew);
    else if (is({ "Highlight", "Underline", "StrikeOut", "Squiggly" })) editor = new QYLTextMarkAnnotationEditor(frame, annotation, pageView, isNew);
    else if (is({ "Ink" })) editor = new QYLInkAnnotationEditor(frame, annotation, pageView, isNew);
    else if (is({ "Line" })) editor = new QYLLineAnnotationEditor(frame, annotation, pageView, isNew);
    else if (is({ "Polygon", "PolyLine" })) editor = new QYLPolyAnnotationEditor(frame, annotation, pageView, isNew);
    else if (is({ "FreeText" })) editor = new QYLFreeTextAnnotationEditor(frame, annotation, pageView, isNew);
    else if (is({ "Text" })) editor = new QYLStickyNoteEditor(frame, annotation, pageView, isNew);
    else if (is({ "Stamp" })) editor = new QYLStampEditor(frame, annotation, pageView, isNew);
    else if (is({ "Sound" })) editor = new QYLSoundAnnotationEditor(frame, annotation, pageView, isNew);
    else if (is({ "Link" })) editor = new QYLLinkAnnotationEditor(frame, annotation, pageView, isNew);
    else if (type == QYLAnnotType::LassoInk) editor = new QYLGlobalLasso(frame, annotation, pageView, isNew);
    else if (type == QYLAnnotType::EraseInk) editor = new QYLGlobalErase(frame, annotation, pageView, isNew);
    else editor = new QYLAnnotationEditor(frame, annotation, pageView, isNew);
    // The state decides what a drag does: in the eight-handle editors, 0 draws a new rectangle and
    // 1 moves the existing one.
    editor->setEditorState(isNew ? 0 : 1);
    return editor;
}
