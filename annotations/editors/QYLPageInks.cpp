/*
 * Collects a page's ink annotations for a tool, tests their strokes against an eraser path or a
 * lasso loop, and keeps the data needed to undo and store changes. reset() comes first: it fills
 * the annotation list and the arrival snapshots, which are matched by index. record() captures a
 * later state and restore() brings it back, marking what now differs from the page. saveChange()
 * then stores the marked annotations. m_stored outlives page changes and holds the data last
 * stored, against which restores are compared.
 */
#include "annotations/editors/QYLPageInks.h"

#include "annotations/drawers/QYLInkDrawer.h"
#include "foundation/QYLGeometry.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"

#include <cmath>

namespace {
const QString kInkList = QStringLiteral("InkList");
const QString kInkWidthList = QStringLiteral("InkWidthList");

bool isFinite(const QPointF &p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// Unlike QRectF::contains(), the right and bottom edges are outside: for a 10 by 10 box at the
// origin, (0, 0) is in and (10, 5) is out.
bool rectContains(const QRectF &r, const QPointF &p)
{
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

bool erasable(const QYLPageInks::AnnotationPtr &a)
{
    return a && a->type() == QYLAnnotType::Ink && QYLPDFValue::isArray(QYLPDFValue::resolved(a->objectForKey(kInkList)));
}
}

QList<QYLPageInks::AnnotationPtr> QYLPageInks::gather(const std::shared_ptr<QYLPDFPage> &page, bool *hasMarkupInks, Tool tool)
{
    QList<AnnotationPtr> out;
    // The flag reports erasable annotations taken from the markup list, so it stays false for the
    // lasso.
    bool markup = false;
    if (page && tool == Tool::Lasso) {
        for (const AnnotationPtr &a : page->graphicAnnotations())
            if (a && a->type() == QYLAnnotType::Ink && !a->isInkHighlighterAnnotation()) out << a;
    } else if (page) {
        for (const AnnotationPtr &a : page->graphicAnnotations())
            if (erasable(a) && !a->isInkSignatureAnnotation()) out << a;
        for (const AnnotationPtr &a : page->markupAnnotations()) {
            if (!erasable(a)) continue;
            out << a;
            markup = true;
        }
    }
    if (hasMarkupInks) *hasMarkupInks = markup;
    return out;
}

void QYLPageInks::strokePoints(const QVariant &stroke, std::vector<QPointF> *out)
{
    // Clearing keeps the vector's capacity, which lets eraseStrokes() reuse one buffer for all
    // strokes. The array [1 2 3] yields the single point (1, 2).
    out->clear();
    const QVariantList n = QYLPDFValue::arrayOf(stroke);
    out->reserve(size_t(n.size() / 2));
    const auto number = [](const QVariant &v) {
        const QVariant r = QYLPDFValue::resolved(v);
        return QYLPDFValue::isNumber(r) ? double(float(r.toDouble())) : 0.0;
    };
    for (qsizetype i = 0; i + 1 < n.size(); i += 2) out->emplace_back(number(n[i]), number(n[i + 1]));
}

bool QYLPageInks::strokeHitsPath(const QPointF *stroke, qsizetype count, const QPointF *path, qsizetype n,
                                 const QRectF &bounds, float width)
{
    // A path needs two points to have a segment, so a single tap point hits nothing.
    if (n < 2) return false;
    const QPointF *prev = nullptr;
    for (qsizetype k = 0; k < count; ++k) {
        const QPointF &p = stroke[k];
        if (!isFinite(p)) {
            // The next finite point starts afresh as its own previous point.
            prev = nullptr;
            continue;
        }
        if (!prev) prev = &p;
        // The bounds test comes first to spare the costlier polyline test. The previous point
        // advances even when a point lies outside, so the first point inside is tested with the
        // segment that enters the bounds.
        if (rectContains(bounds, p) && QYLPolylineHitTest(path, int(n), *prev, p, width)) return true;
        prev = &p;
    }
    return false;
}

bool QYLPageInks::eraseStrokes(const AnnotationPtr &annotation, const QPointF *path, qsizetype n, const QRectF &bounds)
{
    if (!annotation || n < 2) return false;
    const QVariant inkValue = QYLPDFValue::resolved(annotation->objectForKey(kInkList));
    if (!QYLPDFValue::isArray(inkValue)) return false;
    const QVariantList ink = inkValue.toList();
    const QVariant widthValue = QYLPDFValue::resolved(annotation->objectForKey(kInkWidthList));
    const QVariantList widthList = QYLPDFValue::isArray(widthValue) ? widthValue.toList() : QVariantList();
    const bool widths = !widthList.isEmpty();

    QVariantList keptStrokes, keptWidths;
    keptStrokes.reserve(100);
    if (widths) keptWidths.reserve(100);
    bool dropped = false;
    std::vector<QPointF> points;
    for (qsizetype i = 0; i < ink.size(); ++i) {
        strokePoints(ink[i], &points);
        if (strokeHitsPath(points.data(), qsizetype(points.size()), path, n, bounds, 8)) {
            dropped = true;
            continue;
        }
        // The original value is kept rather than the points read from it, so surviving strokes are
        // not rewritten in single precision.
        keptStrokes << ink[i];
        // With strokes A, B, C and widths [1, 2], erasing A keeps B and C with widths [2]: B still
        // has its own width and C still has none.
        if (widths && i < widthList.size()) keptWidths << widthList[i];
    }
    // Nothing has been written up to here, so a false result means the annotation is unchanged.
    if (!dropped) return false;
    // Entry i belongs to stroke i: the kept entries stay a prefix in step with the kept
    // strokes, and entries past the last stroke go.
    annotation->setObject(keptStrokes, kInkList);
    if (widths) annotation->setObject(keptWidths, kInkWidthList);
    // The drawer is built after the lists are replaced, so the box covers the remaining strokes.
    // If every stroke was hit, the annotation itself stays, with an empty "InkList".
    const QRectF box = QYLInkDrawer(annotation).drawBoundingBox();
    annotation->setObject(QVariantList { QYLNumberValue(box.left()), QYLNumberValue(box.top()), QYLNumberValue(box.right()),
                                         QYLNumberValue(box.bottom()) },
                          QStringLiteral("Rect"));
    return true;
}

QPainterPath QYLPageInks::lassoPath(const QList<QPointF> &points)
{
    QPainterPath path;
    if (points.isEmpty()) return path;
    // With winding fill, an area the loop circles twice in the same direction counts as inside;
    // the default odd-even rule would leave a hole there.
    path.setFillRule(Qt::WindingFill);
    path.moveTo(points.first());
    for (qsizetype i = 1; i < points.size(); ++i) path.lineTo(points[i]);
    path.closeSubpath();
    return path;
}

bool QYLPageInks::strokeInsideLasso(const QPointF *stroke, qsizetype count, const QPainterPath &loop, const QRectF &box)
{
    for (qsizetype k = 0; k < count; ++k) {
        const QPointF &p = stroke[k];
        // The box test is cheap and runs before the path test, whose cost grows with the length of
        // the loop.
        if (!isFinite(p) || !rectContains(box, p) || !loop.contains(p)) return false;
    }
    return true;
}

bool QYLPageInks::strokeInsideLasso(const QVariant &stroke, const QPainterPath &loop, const QRectF &box)
{
    const QVariantList n = QYLPDFValue::arrayOf(stroke);
    const auto number = [](const QVariant &v) {
        const QVariant r = QYLPDFValue::resolved(v);
        return QYLPDFValue::isNumber(r) ? double(float(r.toDouble())) : 0.0;
    };
    for (qsizetype i = 0; i + 1 < n.size(); i += 2) {
        const QPointF p(number(n[i]), number(n[i + 1]));
        if (!isFinite(p) || !rectContains(box, p) || !loop.contains(p)) return false;
    }
    return true;
}

QYLPDFPageView *QYLPageInks::pageViewShowing(QYLPDFDocumentController *controller, const std::shared_ptr<QYLPDFPage> &page,
                                             QYLPDFPageView *current)
{
    if (!page) return nullptr;
    QYLPDFPageView *view = nullptr;
    if (controller) {
        for (QYLPDFPageView *v : controller->loadedPageViews())
            if (v->page() == page) view = v;
        if (!view) {
            // The page is scrolled out of the loaded views: go there, which loads it.
            const std::shared_ptr<QYLPDFDocument> doc = page->document();
            const qint64 number = page->pageNumber();
            if (doc && number >= 0 && number < doc->pageCount()) {
                // Going to the page changes which views are loaded, so the list has to be searched
                // again afterwards.
                controller->gotoPage(number, false);
                for (QYLPDFPageView *v : controller->loadedPageViews())
                    if (v->page() == page) view = v;
            }
        }
    }
    if (!view && current && current->page() == page) view = current;
    return view;
}

void QYLPageInks::reset(const std::shared_ptr<QYLPDFPage> &page)
{
    m_page = page;
    m_annotations = gather(page, &m_hasMarkupInks, m_tool);
    m_originals.clear();
    m_originals.reserve(std::max<qsizetype>(10, m_annotations.size()));
    // The snapshots are appended in list order, so entry i of m_originals belongs to entry i of
    // m_annotations.
    for (const AnnotationPtr &a : std::as_const(m_annotations)) {
        const QByteArray data = a->saveAnnotation();
        m_originals << data;
        // An existing entry is left alone on a return to the page, because the annotation's
        // current data may differ from what was stored. The entry also holds a shared pointer,
        // which keeps the annotation alive so that its address stays a valid key.
        if (!m_stored.contains(a.get())) m_stored.insert(a.get(), { a, data });
    }
}

QYLPageInks::Record QYLPageInks::record() const
{
    Record r;
    r.page = m_page;
    r.inkAnnotations = m_annotations;
    r.originalAnnotList = m_originals;
    r.snapshot.reserve(m_annotations.size());
    // The snapshots are taken now, in list order, while originalAnnotList carries over the arrival
    // data.
    for (const AnnotationPtr &a : m_annotations) r.snapshot << a->saveAnnotation();
    return r;
}

void QYLPageInks::markIfUnlikeStored(const AnnotationPtr &a)
{
    const auto it = m_stored.constFind(a.get());
    // The flag is set both ways: a restore that lands on the stored data also clears it. An
    // annotation without an entry keeps its flag.
    if (it != m_stored.constEnd()) a->setHasChange(it->second != a->saveAnnotation());
}

void QYLPageInks::restore(const Record &record)
{
    m_page = record.page;
    m_annotations = record.inkAnnotations;
    m_originals = record.originalAnnotList;
    // The record does not carry this flag, so it is worked out again from the page's markup list.
    m_hasMarkupInks = false;
    const QList<AnnotationPtr> markup = m_page ? m_page->markupAnnotations() : QList<AnnotationPtr>();
    for (qsizetype i = 0; i < m_annotations.size(); ++i) {
        const AnnotationPtr &a = m_annotations[i];
        if (markup.contains(a)) m_hasMarkupInks = true;
        if (i >= record.snapshot.size()) continue;
        a->restoreAnnotation(record.snapshot[i]);
        markIfUnlikeStored(a);
    }
}

void QYLPageInks::restoreOriginals()
{
    // Appended annotations sit beyond the end of m_originals, so the loop never reaches them.
    for (qsizetype i = 0; i < m_originals.size() && i < m_annotations.size(); ++i) {
        const AnnotationPtr &a = m_annotations[i];
        a->restoreAnnotation(m_originals[i]);
        a->setHasChange(false);
        const auto it = m_stored.constFind(a.get());
        // If the arrival data was A and a store wrote B, the page still holds B after A is
        // restored; the mark makes saveChange() below write A back.
        if (it != m_stored.constEnd() && it->second != m_originals[i]) a->setHasChange(true);
    }
    saveChange();
}

void QYLPageInks::saveChange()
{
    if (!m_page) return;
    for (const AnnotationPtr &a : std::as_const(m_annotations)) {
        if (!a->hasChange()) continue;
        // When the page refuses the update, the old entry stays, so later comparisons still use
        // what the page really holds.
        if (m_page->updateAnnotation(a)) m_stored.insert(a.get(), { a, a->saveAnnotation() });
    }
}

bool QYLPageInks::store(const AnnotationPtr &a)
{
    // Unlike saveChange(), this does not look at the change flag.
    if (!m_page || !a || !m_page->updateAnnotation(a)) return false;
    m_stored.insert(a.get(), { a, a->saveAnnotation() });
    return true;
}

void QYLPageInks::append(const AnnotationPtr &a)
{
    if (!a || m_annotations.contains(a)) return;
    // m_originals is deliberately not extended, which keeps its indexes matched to the gathered
    // annotations at the front of the list.
    m_annotations << a;
    m_stored.insert(a.get(), { a, a->saveAnnotation() });
}

QByteArray QYLPageInks::originalOf(const AnnotationPtr &a) const
{
    const qsizetype i = m_annotations.indexOf(a);
    // The index is -1 for an unknown annotation and past the snapshots for an appended one; both
    // give an empty array.
    return i >= 0 && i < m_originals.size() ? m_originals[i] : QByteArray();
}
