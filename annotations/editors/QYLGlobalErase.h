#pragma once
// The page-wide ink eraser: a drag across a page removes, a moment after the finger lifts,
// every ink stroke of that page the drag touched, whichever ink annotation holds it (pen
// and highlighter ink; never a signature). The eraser keeps its own undo and redo lists
// while open, stores the changed annotations when done, and puts them back on cancel. Its
// pseudo-annotation stays empty and is never committed.
#include "annotations/editors/QYLAnnotationEditor.h"
#include "annotations/editors/QYLPageInks.h"

#include <QImage>
#include <QList>

class VUQActivityIndicatorView;

class QYLGlobalErase : public QYLAnnotationEditor {
    Q_OBJECT
public:
    QYLGlobalErase(const QRectF &frame, const std::shared_ptr<QYLPDFAnnotation> &annotation, QYLPDFPageView *pageView,
                   bool isNew, QWidget *parent = nullptr);
    ~QYLGlobalErase() override;

    const QList<std::shared_ptr<QYLPDFAnnotation>> &inkAnnotations() const { return m_inks.annotations(); }
    bool hasMarkupInks() const { return m_inks.hasMarkupInks(); }
    bool needRedrawWhenCancel() const { return m_needRedrawWhenCancel; }
    const QList<QPointF> &erasePoints() const { return m_earasePoints; }
    bool hasErasePath() const { return m_hasPath; }
    QRectF eraseBoundingBox() const { return m_earaseBoundingBox; }
    QPointF prevPoint() const { return m_prevPoint; }
    QPointF prevPoint2() const { return m_prevPoint2; }
    VUQActivityIndicatorView *activityIndicator() const { return m_activityIndicator; }
    // The trail's backing image (null between drags).
    const QImage &trail() const { return m_trail; }

    bool shouldContinuousAnnotating() const override { return true; }
    bool gestureShouldBegin(const QPointF &location) override;
    void changePageView(QYLPDFPageView *pageView) override;
    void onTap(const QPointF &) override { }
    void dragging(PanPhase phase, const QPointF &location, const QPointF &translation) override;
    void processInkErase(PanPhase phase, const QPointF &location);

    void eraseNow(const QPointF &point);
    bool calculateAndEraseInk();
    static bool calculateAndEraseInk(const std::shared_ptr<QYLPDFAnnotation> &annotation, const QPointF *points, qint64 count,
                                     const QRectF &eraseBounds)
    {
        return QYLPageInks::eraseStrokes(annotation, points, count, eraseBounds);
    }

    void registerDataForUndo(bool clearRedo);
    void registerDataForRedo();
    void doUndo(QObject *sender) override;
    void doRedo(QObject *sender) override;
    bool canUndo() const override { return !m_undoList.isEmpty(); }
    bool canRedo() const override { return !m_redoList.isEmpty(); }
    void saveChange();
    void doDone(QObject *sender) override;
    void doCancel(QObject *sender) override;

signals:
    // An erase pass has run (the indicator stopped).
    void eraseFinished();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Takes the page view's page: gathers its erasable annotations.
    void arriveAt(QYLPDFPageView *view);
    // Restores the newest record of `from`; false when its page is gone.
    bool restoreNewest(QList<QYLPageInks::Record> &from);
    void redrawPageLayers(QYLPDFPageView *view) const;
    void strokeTrailSegment();

    QList<QPointF> m_earasePoints;
    bool m_hasPath = false;
    QRectF m_earaseBoundingBox;
    QPointF m_prevPoint;
    QPointF m_prevPoint2;
    QYLPageInks m_inks;
    QList<QYLPageInks::Record> m_redoList;
    QList<QYLPageInks::Record> m_undoList;
    bool m_needRedrawWhenCancel = false;
    VUQActivityIndicatorView *m_activityIndicator = nullptr;
    QImage m_trail;
};
