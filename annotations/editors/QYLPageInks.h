#pragma once
// The ink annotations of one page as the page-wide ink tools (eraser, lasso) see them: the
// erasable annotations gathered in page order, their snapshots, the tools' undo records,
// restoring a record through a page view, storing the changed annotations, and the data
// the page last stored of each annotation (so that a restore the screen shows is also
// what the page keeps). Also the stroke hit rule shared with the ink editor's own eraser.
#include <QByteArray>
#include <QHash>
#include <QPainterPath>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QVariantList>
#include <memory>
#include <utility>
#include <vector>

class QYLPDFAnnotation;
class QYLPDFDocumentController;
class QYLPDFPage;
class QYLPDFPageView;

class QYLPageInks {
public:
    using AnnotationPtr = std::shared_ptr<QYLPDFAnnotation>;

    // One step of a tool's history: the page, the annotations' data at that step, the
    // annotation list and the snapshots taken when the tool reached the page.
    struct Record {
        std::shared_ptr<QYLPDFPage> page;
        QList<QByteArray> snapshot;
        QList<AnnotationPtr> inkAnnotations;
        QList<QByteArray> originalAnnotList;
    };

    // Which annotations a tool works on.
    enum class Tool {
        // The graphic list's Ink annotations that are not signatures, then the markup
        // list's (ink highlighters). An "InkList" that is not an array makes an annotation
        // not erasable.
        Eraser,
        // The graphic list's Ink annotations, signatures included (never selected);
        // highlighters are not offered.
        Lasso,
    };
    explicit QYLPageInks(Tool tool = Tool::Eraser) : m_tool(tool) { }

    static QList<AnnotationPtr> gather(const std::shared_ptr<QYLPDFPage> &page, bool *hasMarkupInks, Tool tool = Tool::Eraser);

    // The points of a stroke: numbers that are not numbers read as 0, an odd count ignores
    // its last number.
    static void strokePoints(const QVariant &stroke, std::vector<QPointF> *out);
    // True when the stroke touches the path (`width` wide): a point is tested only inside
    // `bounds` (minimum edges inclusive, maximum exclusive), with the segment from its
    // previous point (the first point is its own). Points that are not finite hit nothing.
    static bool strokeHitsPath(const QPointF *stroke, qsizetype count, const QPointF *path, qsizetype n,
                               const QRectF &bounds, float width);
    // Drops the annotation's strokes that the path touches, each with its "InkWidthList"
    // entry (entry i belongs to stroke i; entries past the last stroke go when the list is
    // rewritten), and writes "InkList", "InkWidthList" and "Rect" back when any went.
    static bool eraseStrokes(const AnnotationPtr &annotation, const QPointF *path, qsizetype n, const QRectF &bounds);

    // The closed loop through the points, non-zero winding; an empty path without points.
    static QPainterPath lassoPath(const QList<QPointF> &points);
    // True when every point of the stroke lies inside `box` (minimum edges inclusive,
    // maximum exclusive) and inside the loop; the first point outside ends the test. A
    // stroke without points is inside; a point that is not finite is outside.
    static bool strokeInsideLasso(const QPointF *stroke, qsizetype count, const QPainterPath &loop, const QRectF &box);
    // The same over a stroke value, read point by point (the number rule of strokePoints), so
    // that a stroke whose first point lies outside the box costs one point.
    static bool strokeInsideLasso(const QVariant &stroke, const QPainterPath &loop, const QRectF &box);

    // The loaded page view that shows `page` (the last in the list wins). When none does
    // and the page still belongs to its document, the viewer first goes to it, which loads
    // its view. Null only when the page is gone.
    static QYLPDFPageView *pageViewShowing(QYLPDFDocumentController *controller, const std::shared_ptr<QYLPDFPage> &page,
                                           QYLPDFPageView *current);

    // The gathered state of the current page.
    void reset(const std::shared_ptr<QYLPDFPage> &page);
    const std::shared_ptr<QYLPDFPage> &page() const { return m_page; }
    const QList<AnnotationPtr> &annotations() const { return m_annotations; }
    const QList<QByteArray> &originals() const { return m_originals; }
    bool hasMarkupInks() const { return m_hasMarkupInks; }

    Record record() const;
    // Takes the record's lists and restores every annotation to its snapshot; an annotation
    // whose data then differ from what the page last stored is marked changed.
    void restore(const Record &record);
    // Puts the annotations back to the snapshots taken on arrival. Those whose stored data
    // differ (an earlier store kept another state) are marked changed and stored.
    void restoreOriginals();
    // Stores the changed annotations in the page and remembers what was stored.
    void saveChange();
    // Stores one annotation in the page now and remembers what was stored.
    bool store(const AnnotationPtr &annotation);
    // Takes an annotation just added to the page (stored as it is) after the gathered ones,
    // without a snapshot of arrival: a cancel leaves it as it is.
    void append(const AnnotationPtr &annotation);
    // The snapshot taken of the annotation on arrival; empty for one appended since.
    QByteArray originalOf(const AnnotationPtr &annotation) const;

private:
    void markIfUnlikeStored(const AnnotationPtr &annotation);

    Tool m_tool = Tool::Eraser;
    std::shared_ptr<QYLPDFPage> m_page;
    QList<AnnotationPtr> m_annotations;
    QList<QByteArray> m_originals;
    bool m_hasMarkupInks = false;
    // The data the page last stored of each annotation the tool reached.
    QHash<const QYLPDFAnnotation *, std::pair<AnnotationPtr, QByteArray>> m_stored;
};
