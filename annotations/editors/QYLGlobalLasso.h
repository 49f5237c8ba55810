#pragma once
// The page-wide ink lasso: a free-hand loop drawn on a page selects every stroke lying wholly
// inside it, whichever ink annotation of the page holds it (never a signature's, never
// highlighter ink). The selection pulses inside eight handles; a drag inside the loop moves
// it, a handle stretches it. The lasso keeps its own undo and redo lists while open, stores
// the changed annotations when done, and puts them back on cancel. Its pseudo-annotation
// stays empty and is never committed.
#include "annotations/editors/QYLAnnotationEditor.h"
#include "annotations/editors/QYLControlPoint.h"
#include "annotations/editors/QYLPageInks.h"
#include "widgets/GestureRecognizer.h"
#include "widgets/QYLResponder.h"

#include <QList>
#include <QPainterPath>
#include <QVariantList>
#include <memory>

class QYLLassoDrawer;
class VUQActivityIndicatorView;

// One ink annotation under the lasso: its strokes split into those inside the loop and
// those outside, with their "InkWidthList" entries. The lists hold the annotation's own
// stroke values.
class QYLLassoElement {
public:
    explicit QYLLassoElement(std::shared_ptr<QYLPDFAnnotation> annotation);
    virtual ~QYLLassoElement();
    const std::shared_ptr<QYLPDFAnnotation> &annotation() const { return m_annotation; }
    void resetData();
    // An ignored element never selects: all its strokes stay outside.
    virtual bool ignored() const { return false; }
    // A new element of the same kind for the same annotation, with empty lists.
    virtual std::shared_ptr<QYLLassoElement> emptyCopy() const;

    QVariantList insideLassoInkVertices;
    QVariantList insideLassoInkWidthList;
    QVariantList outsideLassoInkVertices;
    QVariantList outsideLassoInkWidthList;

private:
    std::shared_ptr<QYLPDFAnnotation> m_annotation;
};

// An ink signature under the lasso: offered, never selected.
class QYLLassoSignatureElement : public QYLLassoElement {
public:
    using QYLLassoElement::QYLLassoElement;
    bool ignored() const override { return true; }
    std::shared_ptr<QYLLassoElement> emptyCopy() const override;
};

class QYLGlobalLasso : public QYLAnnotationEditor,
                       public QYLControlPointDelegate,
                       public GestureRecognizerDelegate,
                       public QYLResponder {
    Q_OBJECT
public:
    using ElementPtr = std::shared_ptr<QYLLassoElement>;
    static constexpr const char *kPasteAction = "pasteLassoByMenuAction:";

    QYLGlobalLasso(const QRectF &frame, const std::shared_ptr<QYLPDFAnnotation> &annotation, QYLPDFPageView *pageView,
                   bool isNew, QWidget *parent = nullptr);
    ~QYLGlobalLasso() override;

    const QList<std::shared_ptr<QYLPDFAnnotation>> &inkAnnotations() const { return m_inks.annotations(); }
    const QList<ElementPtr> &lassoElementArray() const { return m_lassoElementArray; }
    const QList<QPointF> &lassoPointArrayOnPage() const { return m_lassoPointArrayOnPage; }
    const QList<QYLControlPoint *> &lassoControlPoints() const { return m_lassoControlPoints; }
    bool isMoveLasso() const { return m_isMoveLasso; }
    bool needRedrawWhenCancel() const { return m_needRedrawWhenCancel; }
    VUQActivityIndicatorView *activityIndicator() const { return m_activityIndicator; }
    LongPressGestureRecognizer *longPressRecognizer() const { return m_longPress; }
    QPointF longPressTouchPoint() const { return m_longPressTouchPoint; }

    bool shouldContinuousAnnotating() const override { return true; }
    bool gestureShouldBegin(const QPointF &location) override;
    void changePageView(QYLPDFPageView *pageView) override;
    QYLAnnotationDrawablePtr editingDrawer() const override { return nullptr; }
    void onTap(const QPointF &location) override;
    void dragging(PanPhase phase, const QPointF &location, const QPointF &translation) override;
    void processInkLasso(PanPhase phase, const QPointF &location);

    // Selection.
    QPainterPath createPathFromPointArray(const QList<QPointF> &points, bool needConvertToPageView) const;
    bool checkPointInsideLassoShape(const QPointF &pagePoint) const;
    void calculateInterceptLassoAndInk();
    static void calculateInterceptLassoAndInkElement(QYLLassoElement &element, const QPainterPath &lassoPath,
                                                     const QRectF &lassoBounds);
    void resetAllLassoElement();
    void updateLassoControlPoint();
    void showLassoControlPoint();
    void hideLassoControlPoint();
    void beginMoveLasso();
    std::shared_ptr<QYLLassoDrawer> lassoDrawer();
    // The loop's drawing: on the editing border layer while a selection is displayed,
    // otherwise as the page view's editing drawer.
    void showLassoPath();
    void stopLassoMode();

    // Moving and stretching.
    void moveLassoPathByDeltaDistance(const QPointF &delta);
    void moveInkVerticesInsideLassoPathByDeltaDistance(const QPointF &delta);
    static void moveInkVerticesInsideLassoPathByDeltaDistance(const QPointF &delta, QYLLassoElement &element);
    QWidget *controlPointView() override { return this; }
    void controlPointBegan(QYLControlPoint *) override { }
    void controlPointMoved(QYLControlPoint *point, const QPointF &targetPosition) override;
    void controlPointEnded(QYLControlPoint *) override { }
    QVariantList transformInkVerticesArray(const QVariantList &strokes, const QRectF &from, const QRectF &to,
                                           bool needScaleOnPage) const;
    void endMoveLasso() { }

    // The long-press menu.
    void longPress();
    bool canBecomeFirstResponder() const override { return true; }
    bool canPerformAction(const QString &action, QObject *sender) const override;
    void performAction(const QString &action, QObject *sender) override;
    // The menu's "Paste": at the long press's point, when the clipboard holds strokes.
    void pasteLassoByMenuAction();

    // The clipboard, kept for the editor's life across page changes: one archived clone
    // (cloneAnnotData) per element that had selected strokes, then the loop's points (a
    // QList<QPointF> in page coordinates). Fewer than two entries paste nothing.
    const QVariantList &copiedLasso() const { return m_copiedLasso; }
    // A deep copy of the element's annotation holding only its selected strokes (and their
    // widths, or the annotation's own when the element has none), "Rect" from its drawer.
    static std::shared_ptr<QYLPDFAnnotation> cloneOfElement(const QYLLassoElement &element);
    void copyLasso() override;
    void cutLasso() override;
    // Pastes at the middle of the lasso's view.
    void pasteLasso() override;
    // Pastes the clipboard centred on the point (lasso view coordinates), selected.
    void pasteLassoAtTouchPoint(const QPointF &point);
    // The pseudo-annotation's colour ("C") and border width go to the selected strokes: an
    // annotation partly selected splits, its selected strokes going to a new annotation.
    void didUpdateAnnotationProperties() override;

    // History, done and cancel.
    void registerDataForUndo(bool clearRedo);
    void registerDataForRedo();
    void doUndo(QObject *sender) override;
    void doRedo(QObject *sender) override;
    bool canUndo() const override { return !m_undoList.isEmpty(); }
    bool canRedo() const override { return !m_redoList.isEmpty(); }
    void editorDidUpdateAnnotation(QYLAnnotationEditor *editor, int action) override;
    void saveChange();
    void doDone(QObject *sender) override;
    void doCancel(QObject *sender) override;

signals:
    // The selection has been displayed (the indicator stopped).
    void lassoDisplayed();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    QWidget *responderWidget() override { return this; }
    bool gestureRecognizerShouldBegin(GestureRecognizer *recognizer) override;

private:
    struct Record {
        QYLPageInks::Record inks;
        QList<ElementPtr> elements;
    };
    // Takes the page view's page: gathers its ink annotations, one element each.
    void arriveAt(QYLPDFPageView *view);
    Record record() const;
    // Restores the newest record of `from`; false when its page is gone.
    bool restoreNewest(QList<Record> &from, int action);
    void layoutHandles(const QRectF &viewBox);
    // Gives the selection drawers the elements' inside strokes and redraws the border layers.
    void refreshSelectionDrawers();

    // An annotation the lasso added to a page (a paste, or the part a colour change split
    // off `source`), recorded in the document's history when the lasso finishes.
    struct Added {
        std::shared_ptr<QYLPDFAnnotation> annotation;
        std::shared_ptr<QYLPDFPage> page;
        std::shared_ptr<QYLPDFAnnotation> source;
    };
    // An annotation split by a colour change, with its data when the lasso reached it.
    struct Split {
        std::shared_ptr<QYLPDFAnnotation> annotation;
        std::shared_ptr<QYLPDFPage> page;
        QByteArray arrival;
    };
    // A new annotation on the current page: stored, redrawn, and one of the lasso's inks.
    bool addToPage(const std::shared_ptr<QYLPDFAnnotation> &annotation, const std::shared_ptr<QYLPDFAnnotation> &source);
    // Records in the document's history, once the lasso finishes: an add for each
    // annotation the lasso added that is still on its page, in the order they were added;
    // then an edit for each split annotation whose data are no longer those of its arrival,
    // holding that earlier state.
    void registerAddedInDocument();

    QYLPageInks m_inks { QYLPageInks::Tool::Lasso };
    QVariantList m_copiedLasso;
    QList<ElementPtr> m_copiedOriginalElement;
    QList<Added> m_added;
    QList<Split> m_splits;
    QList<ElementPtr> m_lassoElementArray;
    QList<Record> m_redoList;
    QList<Record> m_undoList;
    bool m_needRedrawWhenCancel = false;
    QList<QYLControlPoint *> m_lassoControlPoints;
    QList<QPointF> m_lassoPointArrayOnPage;
    QPointF m_lassoMoveTouchPoint;
    bool m_isMoveLasso = false;
    bool m_drawingLoop = false;
    VUQActivityIndicatorView *m_activityIndicator = nullptr;
    std::shared_ptr<QYLLassoDrawer> m_lassoDrawer;
    QYLAnnotationDrawablePtr m_lassoDrawable;
    QPointF m_longPressTouchPoint;
    LongPressGestureRecognizer *m_longPress = nullptr;
    bool m_longPressed = false;
    // Bumped by every stop, so a pending display of a forgotten loop does nothing.
    int m_loopGeneration = 0;
};
