#pragma once
// The base of the annotation editors: a transparent view over a page view (or over the
// canvas) through which one annotation is created or edited. It keeps the backup snapshot of
// the annotation (for cancel and for the undo step of an edit), converts between its own
// coordinates and page space, and commits, cancels, deletes and locks the annotation. The
// kinds add their handles and drags by overriding the geometry operations below.
//
// The editor's one-finger pan comes from the mouse or the first touch: press, moves and
// release become the began, changed and ended phases of dragging(); a press and release
// without a move is a tap (onTap). A touch refused by gestureShouldBegin reaches nothing.
#include "annotations/editors/QYLAnnotationCommentController.h"
#include "annotations/layers/QYLAnnotationDrawable.h"

#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QWidget>
#include <memory>

class QAbstractButton;
class QYLAnnotToolbarController;
class QYLError;
class QYLPDFAnnotation;
class QYLPDFDocumentController;
class QYLPopoverController;
class QYLPDFPage;
class QYLPDFPageView;

class QYLAnnotationEditor : public QWidget, public QYLAnnotationCommentControllerDelegate {
    Q_OBJECT
public:
    enum class PanPhase { Began, Changed, Ended, Cancelled };

    explicit QYLAnnotationEditor(QWidget *parent = nullptr);
    // initWithFrame:annotation:page:isNew:. `pageView` may be null: the editor then takes the
    // page view under the first touch.
    QYLAnnotationEditor(const QRectF &frame, const std::shared_ptr<QYLPDFAnnotation> &annotation, QYLPDFPageView *pageView,
                        bool isNew, QWidget *parent = nullptr);
    ~QYLAnnotationEditor() override;

    // Editor state: 0 creating, 1 editing. 1 also marks the annotation created and no longer new.
    int editorState() const { return m_editorState; }
    virtual void setEditorState(int state);

    const std::shared_ptr<QYLPDFAnnotation> &annotation() const { return m_annotation; }
    QByteArray backupAnnotation() const { return m_backupAnnotation; }
    QYLPDFPageView *pageView() const;
    // The page view's page; without a page view the page the annotation belongs to.
    std::shared_ptr<QYLPDFPage> page() const;
    // Page units to the page image view (the page view's real zoom; 1 without a page view).
    double scale() const;
    double pdfScale() const;
    // This view's units per page unit: the real zoom times every zoom between the page view
    // and this view (1 without a page view). Lengths the kinds keep in view units (the border
    // padding, the smallest size) go to page space through it.
    double viewScale() const;
    virtual double borderPadding() const { return 8.0; }
    bool isNew() const { return m_isNew; }
    bool isCreated() const { return m_isCreated; }
    bool isLocked() const { return m_isLocked; }
    bool shouldAddAnnotationWhenDone() const { return m_shouldAddAnnotationWhenDone; }
    bool forcePageRedrawWhenDone() const { return m_forcePageRedrawWhenDone; }
    void setForcePageRedrawWhenDone(bool force) { m_forcePageRedrawWhenDone = force; }
    bool allowContinueDraw() const { return m_allowContinueDraw; }
    void setAllowContinueDraw(bool allow) { m_allowContinueDraw = allow; }
    QYLPDFDocumentController *documentController() const;
    // The properties tool bar made at presentation; null before and after.
    QYLAnnotToolbarController *annotPropertiesToolbar() const { return m_annotPropertiesToolbar.get(); }
    bool wantToShowMenuWhenHide() const { return m_wantToShowMenuWhenHide; }
    bool wantToShowMenuOnCreated() const { return m_wantToShowMenuOnCreated; }
    void setWantToShowMenuOnCreated(bool want) { m_wantToShowMenuOnCreated = want; }
    bool isRedrawGraphicsLayer() const { return m_isRedrawGraphicsLayer; }
    // The annotation's drawer for the page view's editing overlay, its border drawn while editing.
    virtual QYLAnnotationDrawablePtr editingDrawer() const;

    // Conversions between this view and page space, through the page view's image view.
    QPointF convertToPagePoint(const QPointF &point) const;
    QRectF convertToPageRect(const QRectF &rect) const;
    QPointF convertFromPagePoint(const QPointF &point) const;
    QRectF convertFromPageRect(const QRectF &rect) const;
    // The annotation's Rect grown by the border padding, in this view.
    QRectF annotRectOnView() const;
    QRectF menuRect() const { return annotRectOnView(); }
    // A rectangle of this view in page space, the border padding removed.
    QRectF rectFromViewBounds(const QRectF &rect) const;
    // A Rect of four numbers rewritten as [min x, min y, max x, max y].
    static void correctAnnotationRect(const std::shared_ptr<QYLPDFAnnotation> &annotation);

    // Presentation over the viewer's current page view (or the canvas in the vertical
    // continuous layout), and dismissal.
    virtual void presentEditorInDocument(QYLPDFDocumentController *controller);
    virtual void dismissEditor();
    // Re-fits the editor to its host after the canvas moved or zoomed.
    virtual void updateFrame();

    // Commits the annotation and closes the editor.
    virtual void doDone(QObject *sender);
    // Drops the changes and closes the editor.
    virtual void doCancel(QObject *sender);
    // Tool bar actions of the kinds that have them.
    virtual void doEditText(QObject *) {}
    virtual void doUndo(QObject *) {}
    virtual void doRedo(QObject *) {}
    virtual bool canUndo() const { return false; }
    virtual bool canRedo() const { return false; }
    // A lasso's copy, cut and paste of strokes (the page-wide lasso's).
    virtual void copyLasso() {}
    virtual void cutLasso() {}
    virtual void pasteLasso() {}
    // Removes the annotation from its page (an undo step unless it is new).
    virtual void doDelete(QObject *sender);
    void doDelete(QObject *sender, bool keepSoundStream);
    // Flips the annotation's "Lock" entry; locked hides the handles.
    virtual void doLockAnnotation();
    virtual void showMenu();
    // Hides the menu for good (a menu hidden by anyone else comes back, see menuDidHide).
    virtual void hideMenu();
    // Shows the menu when editing and wanted after a move, a popover or the comment screen.
    void showMenuIfNeed();
    // The shared menu was hidden: while wanted and the viewer presents nothing, it comes
    // back on the next turn of the event loop.
    void menuDidHide();
    // The edit menu's titles for this annotation, untranslated, in order.
    QStringList menuItemTitles() const;
    // Menu actions. Copy puts the annotation's indirect object (cloneAnnotData) on the
    // clipboard under kAnnotationMimeType; cut also removes it from its page, but keeps a
    // sound's stream so that the copy still names audio that exists.
    static const char *const kAnnotationMimeType;
    void copyAnnotation();
    void cutAnnotation();
    void deleteAnnotation() { doDelete(nullptr); }
    void copyLink();
    void signatureInfo();
    // The tool bar's entries of the menu: its buttons 18, 27, 20 and 32, and delete with
    // the tool bar's confirmation.
    void addCommentAnnotation();
    void showProperties();
    void showEdit();
    void playAudio();
    void doDeleteWithConfirm();
    void ignoreMenu() { hideMenu(); }

    // Opens the note and comments screen of the annotation (nothing while none can be made).
    virtual void doShowComment(QObject *sender);
    QYLAnnotationCommentController *commentController() const { return m_commentController; }
    // The comment screen deleted the annotation.
    void annotationCommentDidDeleteAnnotation(QYLAnnotationCommentController *controller) override;

    // Geometry of the kind: handles and the write-back of the annotation's data.
    virtual void createControlPoint() {}
    virtual void updateControlPointLocation() {}
    virtual void showControlPoint() {}
    virtual void hideControlPoint() {}
    virtual void updateAnnotationData() {}
    virtual void updateAnnotationCGRectWhenFinish(const QRectF &) {}
    virtual bool shouldContinuousAnnotating() const { return true; }

    // The pan of the editor (location and translation in this view) and its tap.
    virtual void dragging(PanPhase phase, const QPointF &location, const QPointF &translation);
    virtual void onTap(const QPointF &location);
    // Whether the editor's pan or tap may begin at a point: takes the page view under it.
    virtual bool gestureShouldBegin(const QPointF &location);

    // The delegate interface, answered by the editor itself.
    virtual void editorDidCreateAnnotation(QYLAnnotationEditor *editor);
    virtual void editorDidUpdateAnnotation(QYLAnnotationEditor *editor, int action);
    virtual void editorDidFinishEditing(QYLAnnotationEditor *editor, bool dismiss = true);
    virtual void editorDidDeleteAnnotation(QYLAnnotationEditor *editor);
    virtual void editorDidCancel(QYLAnnotationEditor *editor);
    virtual double editorPageScale() const;
    virtual void editorDidUpdateToolBarLayoutWithEditInkNormalMode();
    virtual void editorDidUpdateToolBarLayoutEnableUndoButton(bool enable);
    virtual void editorDidUpdateToolBarLayoutEnableRedoButton(bool enable);
    // A new link's rectangle is drawn: the viewer presents the create-link screen for the
    // reporting editor's annotation on its page view.
    virtual void editorDidShowViewForCreateLink(QYLAnnotationEditor *editor);
    // A style change from the tool bar.
    virtual void didUpdateAnnotationProperties();
    // Coalesces quick style changes into one redraw of the editing overlay.
    void doRedrawAnnotation(QObject *sender);

    // The move and resize cycle.
    virtual void beginResizeOrMoving();
    void resizeOrMovingAnnotation() { resizeOrMovingAnnotation(true); }
    virtual void resizeOrMovingAnnotation(bool updateHandles);
    virtual void endResizeOrMoving();

    // Continuous annotating: commits the current annotation and takes a fresh copy of it.
    bool shouldCreateNewAnnot() const;
    void createNewAnnot();
    virtual void changePageView(QYLPDFPageView *pageView);

    // The alert's text when the page refused to store a change (with the error's text).
    static QString refusedChangeMessage(const QYLError &error);

protected:
    // The popover the editor holds (a comment screen's, a text screen's); a new one replaces
    // the reference only, the caller dismisses the old one.
    QYLPopoverController *defaultPopoverController() const;
    void setDefaultPopoverController(QYLPopoverController *popover);
    // The page refused to store the commit or the removal: no step to undo, the annotation
    // shows as its page holds it, and an alert gives the error; then the editor closes when
    // `dismiss` says so.
    void changeWasRefused(const QYLError &error, bool dismiss);
    bool assignPageViewAtTouchPoint(const QPointF &point);
    // Starts the editor's mouse pan with a press at `location` (this view's coordinates), as
    // a press event does; the editor's drag claim calls it for a press the gesture layer held
    // back and then dropped. Whether the pan goes on. Kinds that take no mouse pan answer NO.
    virtual bool takeHeldPress(const QPointF &location);
    virtual void changeAnnot(const std::shared_ptr<QYLPDFAnnotation> &next);
    // Goes on with `next` as changeAnnot does, but leaves the current annotation uncommitted:
    // nothing is added to the page and no undo step is recorded.
    void takeNextAnnotWithoutCommit(const std::shared_ptr<QYLPDFAnnotation> &next);
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Where a point of this view lies in the page view's coordinates, through every zoom and
    // offset between the two.
    QPointF toImageView(const QPointF &point) const;
    QPointF fromImageView(const QPointF &point) const;

    int m_editorState = 0;
    bool m_isNew = false;
    bool m_isCreated = false;
    bool m_isLocked = false;
    bool m_beingDismiss = false;
    bool m_shouldAddAnnotationWhenDone = false;
    bool m_forcePageRedrawWhenDone = false;
    bool m_isRedrawGraphicsLayer = false;
    bool m_allowContinueDraw = false;
    bool m_menuShown = false;
    bool m_wantToShowMenuWhenHide = false;
    bool m_wantToShowMenuOnCreated = true;

private:
    std::shared_ptr<QYLPDFAnnotation> m_annotation;
    QByteArray m_backupAnnotation;
    // Weak: the page view and the viewer (a QObject pointer, cast back by the accessors).
    QPointer<QObject> m_pageViewObject;
    QPointer<QObject> m_documentControllerObject;
    std::unique_ptr<QYLAnnotToolbarController> m_annotPropertiesToolbar;
    QPointer<QYLAnnotationCommentController> m_commentController;
    QPointer<QYLPopoverController> m_defaultPopoverController;
    QMetaObject::Connection m_menuHideConnection;
    bool m_redrawPending = false;
    // The mouse pan in progress.
    bool m_panPressed = false;
    bool m_panActive = false;
    QPointF m_panStart;
    // Claims a one-finger drag the editor took, so the canvas under it does not scroll too.
    class DragClaim;
    void claimDrags();
    std::unique_ptr<DragClaim> m_dragClaim;
};
