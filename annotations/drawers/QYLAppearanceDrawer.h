#pragma once
// Annotations of the kinds the page does not list (a file attachment, a caret, …) that carry
// an appearance stream: the stream is all there is to draw, placed on Rect as a reader
// places it. Such annotations are shown on the page's graphic layer and never edited.
#include "model/QYLAnnotationDrawer.h"

class QYLAppearanceDrawer : public QYLAnnotationDrawer {
public:
    explicit QYLAppearanceDrawer(QYLPDFAnnotationPtr annotation) : QYLAnnotationDrawer(std::move(annotation)) { }
    void drawContent(QYLDrawingContext &context) override;
};
