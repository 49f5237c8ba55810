#pragma once
// The editor of links. A new link is a rectangle dragged out with one finger; when the drag
// ends the viewer presents the create-link screen for it, whose Done gives the link its target
// and commits it through this editor, and whose Cancel drops it. The tool bar's edit button
// presents the screen again, in editing mode, for the link being edited; after either answer
// the edit menu comes back when it is wanted. An existing link is moved and
// resized with the eight handles; a link made from selected text (one with "QuadPoints") keeps
// its shape: drags do nothing and no handles show. A new link that has no target when the
// editor commits (the screen never answered) is not added: a link that leads nowhere is not
// saved.
#include "annotations/editors/QYLEightControlPointAnnotationEditor.h"

class QYLLinkAnnotationEditor : public QYLEightControlPointAnnotationEditor {
    Q_OBJECT
public:
    QYLLinkAnnotationEditor(const QRectF &frame, const std::shared_ptr<QYLPDFAnnotation> &annotation, QYLPDFPageView *pageView,
                            bool isNew, QWidget *parent = nullptr);

    bool isTextLink() const { return m_isTextLink; }
    // Whether the link leads somewhere: an action dictionary ("A") or a destination ("Dest").
    static bool hasTarget(const std::shared_ptr<QYLPDFAnnotation> &link);

    void dragging(PanPhase phase, const QPointF &location, const QPointF &translation) override;
    void showControlPoint() override;
    // The end of the drag that drew a new link: the create-link screen, on the next turn of
    // the event loop (after the release has been handled).
    void didFinishCreatingAnnotation() override;
    void editorDidFinishEditing(QYLAnnotationEditor *editor, bool dismiss = true) override;
    // The tool bar's edit button: the viewer presents the create-link screen for this link in
    // editing mode.
    void doEditLink(QObject *sender);
    // The create-link screen answered for this editor's link (confirmed or cancelled).
    void createLinkScreenDidAnswer(bool editingMode);

private:
    bool m_isTextLink = false;
};
