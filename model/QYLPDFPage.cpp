/*
 * Serves one page's annotations, geometry, tiles and text selection on behalf of the document that
 * the page points to weakly. Loading runs on the document's access queue, takes the annotations
 * from the cache database or else from the engine, and publishes the sorted lists in one step
 * under the page's lock. A change takes the document's change gate, then the page's lock, writes
 * the database, edits the lists, lets both go and only then posts its notices. Tiles draw from
 * copies taken under that lock, so the slow drawing does not hold it. Selection calls go to the
 * document's selection object, and this page compares or filters its rectangles.
 */
#include "model/QYLPDFPage.h"

#include "foundation/Util.h"
#include "model/QYLAnnotationHelpers.h"
#include "model/QYLAnnotationHitPath.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFDocument.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "foundation/QYLStringAdditions.h"
#include "platform/graphics/QYLDrawingContext.h"

#include <QPainter>

#include <QDateTime>
#include <QSet>
#include <algorithm>

namespace {

const QString kIRT = QStringLiteral("IRT");

// The list an annotation is filed in. The values exclude one another, so the order of the tests in
// kindOf decides when several would fit.
enum class Kind { Comment, Markup, Widget, Link, Graphic };

// The filing rule of a loaded annotation; `adding` files widgets with the graphics, as an
// annotation added through the page is filed.
Kind kindOf(const QYLPDFAnnotation &a, bool adding)
{
    // Tested first, so a highlight that answers another annotation is filed as a comment and not
    // as markup.
    if (a.isIRTAnnotation()) return Kind::Comment;
    if (a.isMarkupAnnotation() || a.isInkHighlighterAnnotation()) return Kind::Markup;
    if (a.isWidget() && !adding) return Kind::Widget;
    if (a.isLink()) return Kind::Link;
    return Kind::Graphic;
}

// The list as a hash set, for the lookup made for each loaded annotation. It is built once from
// supportedAnnots, so the two cannot drift apart.
const QSet<QString> &supportedSet()
{
    static const QSet<QString> set = [] {
        const QStringList &l = QYLPDFPage::supportedAnnots();
        return QSet<QString>(l.begin(), l.end());
    }();
    return set;
}

// The sort key of loadCommentForAnnotation, kept as text and not parsed into a date.
QString creationDateText(const QYLPDFAnnotation &a)
{
    return QYLPDFValue::content(a.objectForKey(QStringLiteral("CreationDate")));
}

} // namespace

const QStringList &QYLPDFPage::supportedAnnots()
{
    static const QStringList list {
        QStringLiteral("Square"),   QStringLiteral("Circle"),   QStringLiteral("Highlight"), QStringLiteral("Underline"),
        QStringLiteral("StrikeOut"), QStringLiteral("Squiggly"), QStringLiteral("Ink"),       QStringLiteral("Line"),
        QStringLiteral("Polygon"),  QStringLiteral("FreeText"), QStringLiteral("PolyLine"),  QStringLiteral("Text"),
        QStringLiteral("Stamp"),    QStringLiteral("Sound"),    QStringLiteral("Link"),      QStringLiteral("Widget"),
    };
    return list;
}

// Creation ------------------------------------------------------------------------------

std::shared_ptr<QYLPDFPage> QYLPDFPage::create(const std::shared_ptr<QYLPDFDocument> &document, qint64 pageNo,
                                               qint64 pageNoInFile)
{
    // The page has to be owned by a shared_ptr before it is used, because loading, adding and
    // drawing call shared_from_this. PrivateTag keeps other code from constructing a page in
    // another way.
    auto page = std::make_shared<QYLPDFPage>(document, pageNo, pageNoInFile, PrivateTag());
    if (document) {
        // The observer's token is a member of the page, so a strong pointer in the callback could
        // keep the page alive through its own registration. With a weak one, a notice that comes
        // after the page is gone does nothing.
        std::weak_ptr<QYLPDFPage> weak = page;
        page->m_reloadObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(kQYLPDFEngineReloadedNotification), page->m_documentObject,
            [weak](const QYLNotification &) {
                if (auto p = weak.lock()) p->reloadAnnotations();
            }));
    }
    return page;
}

QYLPDFPage::QYLPDFPage(const std::shared_ptr<QYLPDFDocument> &document, qint64 pageNo, qint64 pageNoInFile, PrivateTag)
    : m_document(document), m_pageNoInFile(pageNoInFile), m_pageNumber(pageNo)
{
    // Without a document the page keeps its default geometry: an empty media box and rotation 0.
    if (!document) return;
    m_directManipulation = document->directManipulatePDF();
    m_documentObject = document->notificationObject();
    // Read on the access queue: a page edit running there changes the engine's pages. The
    // page is made without holding any lock the queue waits for.
    document->inPDFEngineThreadSafe([this](QYLPDFEngine &engine) {
        // The engine is asked by the page's number in the file, while database rows and notices
        // use m_pageNumber. The two can differ, so they must not be swapped.
        m_pageMediabox = engine.pageMediaBox(m_pageNoInFile);
        m_pageRotate = engine.pageRotate(m_pageNoInFile);
    });
}

QYLPDFPage::~QYLPDFPage() = default;

// Null once the document is gone, as the page does not keep it alive.
QYLDatabaseManagerPtr QYLPDFPage::dbManager() const
{
    const std::shared_ptr<QYLPDFDocument> d = document();
    return d ? d->dbManager() : nullptr;
}

// Loading -------------------------------------------------------------------------------

bool QYLPDFPage::isLoaded() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_lists.has_value();
}

// Checks for loaded lists three times: here, to spare the queue; on the queue, because another
// caller may have loaded while this one waited; and under the lock that stores the result.
// newTileImage calls this from inside its own queue block, so inPDFEngineThreadSafe has to accept
// nested calls.
void QYLPDFPage::loadAnnotationsAndCache(bool record)
{
    if (isLoaded()) return;
    const std::shared_ptr<QYLPDFDocument> doc = document();
    if (!doc) return;
    // Never entered while holding the page's lock: the access queue may be waiting for it.
    doc->inPDFEngineThreadSafe([&](QYLPDFEngine &engine) {
        if (isLoaded()) return;
        const QYLDatabaseManagerPtr db = doc->dbManager();
        QList<QYLPDFAnnotationPtr> source;
        bool fromCache = false;
        // Turned off when the database reports the page as cached but its rows cannot be read. The
        // file's annotations are then shown for now, and the unread rows stay untouched.
        bool mayRecord = record;
        if (db) {
            QYLError error;
            if (db->isPageCached(m_pageNumber, &error)) {
                if (error.isNull()) {
                    source = db->annotationsAtPage(m_pageNumber, &error);
                    fromCache = error.isNull();
                }
                // Rows that could not be read are never overwritten by the file's list.
                if (!fromCache) mayRecord = false;
            }
        }
        if (!fromCache) {
            // A read that failed halfway may have left some annotations here, and they would
            // otherwise be mixed with the file's.
            source.clear();
            const std::optional<QList<QYLIndirectObjectPtr>> objects = engine.annotationsFromPage(m_pageNoInFile);
            if (objects) {
                source.reserve(objects->size());
                for (const QYLIndirectObjectPtr &o : *objects)
                    if (QYLPDFAnnotationPtr a = QYLPDFAnnotation::create(o)) source.append(a);
            }
        }
        // Tells objects of the file from later ones: with an xref length of 120, numbers 1 to 119
        // count as in the file, while 0 and 120 do not.
        const int xref = doc->xrefLength();
        const std::shared_ptr<QYLPDFPage> self = shared_from_this();

        // Filled as a local without the lock and moved into m_lists whole, so a reader finds
        // either no lists or complete ones.
        Lists lists;
        lists.all.reserve(source.size());
        for (const QYLPDFAnnotationPtr &a : source) {
            a->setPage(self);
            a->setPageNo(m_pageNumber);
            a->setInPDFFile(a->num() >= 1 && a->num() < xref);
            // An unlisted annotation already has its page and number set here. It gets no place in
            // `all`, so it does not shift the positions of the listed ones.
            if (!supportedSet().contains(a->subtypeName())) {
                lists.unlisted.append(a);
                continue;
            }
            lists.all.append(a);
            switch (kindOf(*a, false)) {
            case Kind::Comment: lists.comment.append(a); break;
            case Kind::Markup: lists.markup.append(a); break;
            case Kind::Widget: lists.widget.append(a); break;
            case Kind::Link: lists.link.append(a); break;
            case Kind::Graphic: lists.graphic.append(a); break;
            }
        }
        // Without a database there is nothing to write later, so the page counts as recorded.
        // After a failed cache read this is false, and ensureRecorded asks the database again
        // before the next change.
        lists.recorded = fromCache || !db;

        // Stays held while ensureRecorded runs, which locks it again; this works because the mutex
        // is recursive.
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Lists stored meanwhile win. Callers may already hold their annotations, and changes find
        // an annotation by its pointer, so replacing the lists would make those unknown to the
        // page.
        if (m_lists) return;
        m_lists = std::move(lists);
        // A page without annotations writes no rows, so it is loaded from the file again.
        if (mayRecord && db && !m_lists->recorded && !source.isEmpty()) ensureRecorded(db, nullptr);
    });
}

// Has to succeed before a single row is changed: if only an added annotation were written, the
// page's rows would lack all that was loaded from the file. True means the change may go on, also
// when there is nothing to record. After a failure `recorded` stays false, so the next change
// tries again.
bool QYLPDFPage::ensureRecorded(const QYLDatabaseManagerPtr &db, QYLError *error)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_lists || m_lists->recorded || !db) return true;
    // Kept apart from `error`, because a failed question does not fail this call and the caller
    // should not see an error beside a true answer.
    QYLError question;
    if (db->isPageCached(m_pageNumber, &question)) {
        // Rows exist (or could not be asked about): they are the page's record, and
        // nothing is written over them.
        m_lists->recorded = true;
        return true;
    }
    const QYLDatabaseQueuePtr queue = db->databaseQueue();
    // One transaction for the whole page: a row that fails makes the block answer false, so a
    // half-written page is not left to pass for the full record.
    const bool ok = queue && queue->inTransaction(
                                 [&](QYLDatabase &connection, QYLError *e) {
                                     // Must run in step with the index in `all`, since later
                                     // updates and removals name a row by that index. Three listed
                                     // annotations and one unlisted get 0, 1, 2 and -1.
                                     qint64 position = 0;
                                     for (const QYLPDFAnnotationPtr &a : m_lists->all)
                                         if (!db->insertOrReplaceAnnotation(*a, m_pageNumber, QYLCacheState::Cached,
                                                                            position++, connection, e))
                                             return false;
                                     for (const QYLPDFAnnotationPtr &a : m_lists->unlisted)
                                         if (!db->insertOrReplaceAnnotation(*a, m_pageNumber, QYLCacheState::Cached, -1,
                                                                            connection, e))
                                             return false;
                                     return true;
                                 },
                                 error);
    // With no queue the transaction never ran and nobody filled in the error, so it is set here. A
    // transaction that did run was given `error` itself.
    if (!ok && !queue)
        QYLError::set(error, QYLDatabase::errorDomain(), 21, QStringLiteral("the database is closed"));
    if (ok) m_lists->recorded = true;
    return ok;
}

// Annotations already handed out live on through their shared pointers. After the next load, a
// change accepts one of them only if the new lists hold that same object.
void QYLPDFPage::reloadAnnotations()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_lists.reset();
}

// Loads before taking the lock, since loading may wait for the access queue and that queue may
// need the lock. A reload can slip in between the two steps, so the lists are tested again and the
// answer may be empty.
QList<QYLPDFAnnotationPtr> QYLPDFPage::listAfterLoading(QList<QYLPDFAnnotationPtr> Lists::*list)
{
    loadAnnotations();
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_lists ? (*m_lists).*list : QList<QYLPDFAnnotationPtr>();
}

QList<QYLPDFAnnotationPtr> QYLPDFPage::annotations() { return listAfterLoading(&Lists::all); }
QList<QYLPDFAnnotationPtr> QYLPDFPage::markupAnnotations() { return listAfterLoading(&Lists::markup); }
QList<QYLPDFAnnotationPtr> QYLPDFPage::graphicAnnotations() { return listAfterLoading(&Lists::graphic); }
QList<QYLPDFAnnotationPtr> QYLPDFPage::widgetAnnotations() { return listAfterLoading(&Lists::widget); }

QList<QYLPDFAnnotationPtr> QYLPDFPage::linkAnnotations() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_lists ? m_lists->link : QList<QYLPDFAnnotationPtr>();
}

QList<QYLPDFAnnotationPtr> QYLPDFPage::commentAnnotations() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_lists ? m_lists->comment : QList<QYLPDFAnnotationPtr>();
}

QList<QYLPDFAnnotationPtr> QYLPDFPage::loadedMarkupAnnotations() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_lists ? m_lists->markup : QList<QYLPDFAnnotationPtr>();
}

namespace {
// Text and Sound annotations (the icons) after the others, each group in page order.
QList<QYLPDFAnnotationPtr> iconsLast(const QList<QYLPDFAnnotationPtr> &graphics)
{
    // Square, Text, Ink, Sound becomes Square, Ink, Text, Sound. annotationsAtPoint searches from
    // the end, so an icon is found before a shape it lies on.
    QList<QYLPDFAnnotationPtr> result;
    QList<QYLPDFAnnotationPtr> icons;
    result.reserve(graphics.size());
    for (const QYLPDFAnnotationPtr &a : graphics) {
        if (a->type() == QYLAnnotType::Text || a->type() == QYLAnnotType::Sound) icons.append(a);
        else result.append(a);
    }
    result.append(icons);
    return result;
}
}

QList<QYLPDFAnnotationPtr> QYLPDFPage::loadedOrderedGraphicAnnots() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_lists ? iconsLast(m_lists->graphic) : QList<QYLPDFAnnotationPtr>();
}

// Returns the page's own annotation objects, not copies. newTileImage copies them before drawing.
QList<QYLPDFAnnotationPtr> QYLPDFPage::appearanceOnlyAnnotations() const
{
    // Bit values of /F, tested together: a value of 4 has neither bit and passes, while 6 contains
    // 2 and 36 contains 32, so both are left out.
    constexpr qint64 kHidden = 2, kNoView = 32;
    QList<QYLPDFAnnotationPtr> shown;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_lists) return shown;
    for (const QYLPDFAnnotationPtr &a : m_lists->unlisted) {
        if (!a || a->type() == QYLAnnotType::Popup) continue;
        // A missing /F, or one that is not a number, hides nothing.
        const QVariant flags = QYLPDFValue::resolved(a->objectForKey(QStringLiteral("F")));
        if (QYLPDFValue::isNumber(flags) && (flags.toLongLong() & (kHidden | kNoView))) continue;
        if (a->hasAP()) shown.append(a);
    }
    return shown;
}

// Changes -------------------------------------------------------------------------------

void QYLPDFPage::post(const char *name) const
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(name), m_documentObject,
                                             { { QStringLiteral("page"), static_cast<int>(m_pageNumber) } });
}

// The order is fixed: gate, load, page lock, database, lists, notices. Loading cannot move under
// the page's lock, because it may wait for the access queue.
bool QYLPDFPage::addAnnotation(const QYLPDFAnnotationPtr &a, QYLError *error)
{
    if (!a) return false;
    const std::shared_ptr<QYLPDFDocument> doc = document();
    // Loaded under the gate: a save ending in between has the page drop its lists.
    std::shared_lock<std::shared_mutex> gate;
    // A shared lock, so changes do not shut each other out here; the page's lock puts those on one
    // page in order.
    if (doc) gate = doc->lockForChange();
    loadAnnotations();
    QYLDatabaseManagerPtr cache;
    // Without a document `cache` stays null, and the change is made in the lists alone.
    if (doc && !doc->cacheForChange(&cache, error)) return false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Compares pointers: adding the same object twice is refused, while a copy of it would
        // pass as another annotation.
        if (!m_lists || m_lists->all.contains(a)) return false;
        // Given before the row is written, so that the row carries the identity. An annotation
        // that already has an id, such as one added again after its removal, keeps its id, number
        // and generation.
        if (a->objectID().isEmpty()) {
            a->setObjectID(QYLExtension::stringWithNewUUID());
            a->setNum(QYLNewObjectNumber);
            a->setGen(0);
        }
        if (const QYLDatabaseManagerPtr &db = cache) {
            if (!ensureRecorded(db, error)) return false;
            // The current size is the index the annotation is about to get: with three listed at 0
            // to 2, the new row is written at position 3.
            if (!db->addNewAnnotation(*a, m_pageNumber, m_lists->all.size(), error)) return false;
        }
        // From here on nothing can refuse the change, so the page and the lists are touched only
        // after the row is stored.
        a->setPage(shared_from_this());
        m_lists->all.append(a);
        // With `adding` set kindOf never answers Widget, so a new widget lands in the graphic list
        // through the default case. A later load files it with the widgets.
        switch (kindOf(*a, true)) {
        case Kind::Comment: m_lists->comment.append(a); break;
        case Kind::Markup: m_lists->markup.append(a); break;
        case Kind::Link: m_lists->link.append(a); break;
        default: m_lists->graphic.append(a); break;
        }
        // The row now matches the annotation. updateAnnotation will refuse it until something
        // marks it as changed again.
        a->setIsNew(false);
        a->setHasChange(false);
        a->setPageNo(m_pageNumber);
    }
    // Released before the notices, so an observer that needs the gate for itself does not wait for
    // this very call. Without a document the lock owns nothing, and unlocking it would throw.
    if (gate.owns_lock()) gate.unlock();
    if (doc) doc->updateModifiedDateForDocument();
    if (m_pageNumber == 0 && doc) doc->markFirstPageChanged();
    post(kQYLPDFPageDidAddAnnotationNotification);
    return true;
}

// Does not load: an annotation can only be known to the page through lists that exist, so a page
// without lists refuses. The caller changes the annotation first, and this call stamps, records
// and announces it.
bool QYLPDFPage::updateAnnotation(const QYLPDFAnnotationPtr &a, QYLError *error)
{
    if (!a) return false;
    const std::shared_ptr<QYLPDFDocument> doc = document();
    std::shared_lock<std::shared_mutex> gate;
    if (doc) gate = doc->lockForChange();
    QYLDatabaseManagerPtr cache;
    if (doc && !doc->cacheForChange(&cache, error)) return false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (!m_lists || !a->hasChange()) return false;
        const qsizetype i = m_lists->all.indexOf(a);
        if (i < 0) return false;
        // Read before stamping, so that a refused write can put both values back.
        const QVariant oldAuthor = a->objectForKey(QStringLiteral("T"));
        const QVariant oldDate = a->objectForKey(QStringLiteral("M"));
        // In a widget's dictionary /T is the name of the form field, not an author, so stamping it
        // would rename the field.
        const bool stamped = a->type() != QYLAnnotType::Widget;
        if (stamped) {
            a->setObject(Util::getAuthor(), QStringLiteral("T"));
            a->setObject(Util::PDFDateStringFromDate(QDateTime::currentDateTimeUtc()), QStringLiteral("M"));
        }
        if (const QYLDatabaseManagerPtr &db = cache) {
            // If the page's rows cannot be written, the update is not tried. On either failure the
            // change flag stays set, so the same update can be asked for again.
            if (!ensureRecorded(db, error) || !db->updateAnnotation(*a, m_pageNumber, i, error)) {
                // The annotation stays as it was before the refused change.
                if (stamped) {
                    a->setObject(oldAuthor, QStringLiteral("T"));
                    a->setObject(oldDate, QStringLiteral("M"));
                }
                return false;
            }
        }
        a->setHasChange(false);
        a->setPageNo(m_pageNumber);
    }
    if (gate.owns_lock()) gate.unlock();
    if (doc) doc->updateModifiedDateForDocument();
    post(kQYLPageAnnotationChanged);
    if (m_pageNumber == 0 && doc) doc->markFirstPageChanged();
    return true;
}

// Works on the loaded lists only, like updateAnnotation, but needs no change flag. The caller's
// pointer keeps the annotation alive after it leaves the lists, so it can be added again.
bool QYLPDFPage::removeAnnotation(const QYLPDFAnnotationPtr &a, QYLError *error)
{
    if (!a) return false;
    const std::shared_ptr<QYLPDFDocument> doc = document();
    std::shared_lock<std::shared_mutex> gate;
    if (doc) gate = doc->lockForChange();
    QYLDatabaseManagerPtr cache;
    if (doc && !doc->cacheForChange(&cache, error)) return false;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (!m_lists) return false;
        const qsizetype i = m_lists->all.indexOf(a);
        if (i < 0) return false;
        if (const QYLDatabaseManagerPtr &db = cache) {
            if (!ensureRecorded(db, error)) return false;
            // Written while `i` is still the annotation's index. Once B is removed from A, B, C,
            // the page refers to C by 1 instead of 2, so the stored positions have to follow the
            // same shift.
            if (!db->deleteAnnotation(*a, m_pageNumber, i, error)) return false;
        }
        m_lists->all.removeAt(i);
        // Cleared from each kind list without asking kindOf, whose answer need not name the list
        // in use: an added widget sits among the graphics. Where the annotation is absent,
        // removeAll does nothing.
        m_lists->comment.removeAll(a);
        m_lists->markup.removeAll(a);
        m_lists->link.removeAll(a);
        m_lists->graphic.removeAll(a);
        m_lists->widget.removeAll(a);
    }
    if (gate.owns_lock()) gate.unlock();
    if (doc) doc->updateModifiedDateForDocument();
    post(kQYLPageAnnotationChanged);
    post(kQYLPDFPageDidRemoveAnnotationNotification);
    if (m_pageNumber == 0 && doc) doc->markFirstPageChanged();
    return true;
}

// Order, hit test and replies ---------------------------------------------------------------

QList<QYLPDFAnnotationPtr> QYLPDFPage::orderedGraphicAnnots() { return iconsLast(graphicAnnotations()); }

// Loads through the graphic list, so it must not be called with the page's lock held. The lists
// are copies, and the search itself runs without the lock.
QList<QYLPDFAnnotationPtr> QYLPDFPage::annotationsAtPoint(const QPointF &point)
{
    // The links are read before the graphics load the page.
    const QList<QYLPDFAnnotationPtr> links = linkAnnotations();
    const QList<QYLPDFAnnotationPtr> graphics = orderedGraphicAnnots();
    const QList<QYLPDFAnnotationPtr> markup = markupAnnotations();
    QList<QYLPDFAnnotationPtr> hits;
    const auto search = [&](const QList<QYLPDFAnnotationPtr> &group) {
        // Backwards, so that later annotations of a group come first in the answer.
        for (qsizetype k = group.size() - 1; k >= 0; --k) {
            const QYLPDFAnnotation &a = *group.at(k);
            // Normalized because the corners may be stored in either order, and a rectangle of
            // negative size would be grown the wrong way.
            const QRectF rect = QYLRectFromNumberArray(a.objectForKey(QStringLiteral("Rect"))).normalized();
            // A cheap test that spares building a path for distant annotations. The margin leaves
            // room for paths that reach past the Rect: one from x = 100 to 200 is still examined
            // for points from 70 to 230.
            if (!rect.adjusted(-30, -30, 30, 30).contains(point)) continue;
            std::optional<QPainterPath> path = QYLAnnotationHitPath::hitPath(a);
            if (!path) continue;
            // With Qt's default odd-even rule, the places where an outline crosses or overlaps
            // itself would count as holes and miss the point.
            path->setFillRule(Qt::WindingFill);
            if (path->contains(point)) hits.append(group.at(k));
        }
    };
    search(links);
    search(graphics);
    search(markup);
    return hits;
}

// Searches the loaded replies only, so the answer is empty before the first load. If B and D
// answer A, and C answers B, the walk collects B, C, D before the sort.
QList<QYLPDFAnnotationPtr> QYLPDFPage::loadCommentForAnnotation(const QYLPDFAnnotationPtr &annotation) const
{
    QList<QYLPDFAnnotationPtr> rest = commentAnnotations();
    if (!annotation || rest.isEmpty()) return {};
    QList<QYLPDFAnnotationPtr> result;
    // Depth first: each reply's own replies follow it. `rest` shrinks at every step, so a
    // loop of replies ends.
    std::function<void(const QString &)> collect = [&](const QString &parentID) {
        QList<QYLPDFAnnotationPtr> direct;
        QList<QYLPDFAnnotationPtr> others;
        for (const QYLPDFAnnotationPtr &c : rest) {
            const QYLIndirectObjectPtr irt = QYLPDFValue::indirectObject(c->objectForKey(kIRT));
            // An empty id matches nothing; otherwise an annotation without an id would collect
            // replies whose target has none either.
            if (irt && !parentID.isEmpty() && irt->objectID() == parentID) direct.append(c);
            else others.append(c);
        }
        // Set before going deeper, so that a reply already taken cannot be found again by its own
        // descendants.
        rest = others;
        for (const QYLPDFAnnotationPtr &d : direct) {
            result.append(d);
            collect(d->objectID());
        }
    };
    collect(annotation->objectID());
    // Compares the dates as text, which follows time for PDF dates of the same form and zone
    // because they run from the year down to the second. The sort has to be stable to keep thread
    // order among equal dates.
    std::stable_sort(result.begin(), result.end(), [](const QYLPDFAnnotationPtr &x, const QYLPDFAnnotationPtr &y) {
        return creationDateText(*x) < creationDateText(*y);
    });
    return result;
}

// Geometry --------------------------------------------------------------------------------

QTransform QYLPDFPage::pageCTM(double zoom, int rotate) const
{
    return QYLPDFEngine::pageTransform(m_pageMediabox.normalized(), static_cast<int>(m_pageRotate), zoom, rotate);
}

QPointF QYLPDFPage::convertFromPagePoint(const QPointF &point, double zoom) const
{
    return pageCTM(zoom, 0).map(point);
}

QPointF QYLPDFPage::convertToPagePoint(const QPointF &point, double zoom) const
{
    // Qt answers the identity for a matrix that cannot be inverted, so in that case the point
    // comes back unchanged.
    return pageCTM(zoom, 0).inverted().map(point);
}

QRectF QYLPDFPage::convertFromPageRect(const QRectF &rect, double zoom) const
{
    return pageCTM(zoom, 0).mapRect(rect.normalized());
}

QRectF QYLPDFPage::convertToPageRect(const QRectF &rect, double zoom) const
{
    return pageCTM(zoom, 0).inverted().mapRect(rect.normalized());
}

QRectF QYLPDFPage::textBlockAtPoint(const QPointF &point)
{
    // Filled through a reference, which relies on the queue call returning only after the block
    // has run. It stays empty when the document is gone.
    QRectF block;
    if (const std::shared_ptr<QYLPDFDocument> doc = document())
        doc->inPDFEngineThreadSafe([&](QYLPDFEngine &engine) { block = engine.textBlockAtPoint(point, m_pageNoInFile); });
    return block;
}

// Tiles -----------------------------------------------------------------------------------

QList<QYLPDFAnnotationPtr> QYLPDFPage::snapshotForDrawing(QList<QYLPDFAnnotationPtr> Lists::*list)
{
    const std::shared_ptr<QYLPDFPage> self = shared_from_this();
    QList<QYLPDFAnnotationPtr> copies;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_lists) return copies;
    // A reference into m_lists, valid only while the lock is held.
    const QList<QYLPDFAnnotationPtr> &source = (*m_lists).*list;
    copies.reserve(source.size());
    for (const QYLPDFAnnotationPtr &a : source) {
        // The drawing copy keeps what the kit draws a file's appearance stream through.
        QYLPDFAnnotationPtr c = a->snapshotCopy();
        if (!c) continue;
        // The copy is given the original's id, number, generation and page, so that drawing code
        // can tell which object of the file it stands for.
        c->setObjectID(a->objectID());
        c->setNum(a->num());
        c->setGen(a->gen());
        c->setPage(self);
        c->setPageNo(m_pageNumber);
        copies.append(c);
    }
    return copies;
}

QYLTileImagePtr QYLPDFPage::newTileImage(const QRectF &tileRect, double zoom, bool renderAnnotation,
                                         const QList<QYLPDFAnnotationPtr> &extra)
{
    const std::shared_ptr<QYLPDFDocument> doc = document();
    // The caller still gets a tile, with a null image, and not a null pointer.
    if (!doc) return QYLTileImage::create(QImage(), tileRect, zoom);
    QImage image;
    // Page content and annotations are both handled inside one queue block, so a page edit on that
    // queue cannot fall between them.
    doc->inPDFEngineThreadSafe([&](QYLPDFEngine &engine) {
        image = engine.newTileImageWithPageNo(m_pageNoInFile, tileRect, zoom, 0);
        if (!renderAnnotation || image.isNull()) return;
        // Asks for no recording, so making a picture writes no rows; ensureRecorded makes up for
        // it before the first change.
        loadAnnotationsAndCache(false);
        const QList<QYLPDFAnnotationPtr> markups = snapshotForDrawing(&Lists::markup);
        QList<QYLPDFAnnotationPtr> graphics = snapshotForDrawing(&Lists::graphic);
        for (const QYLPDFAnnotationPtr &a : appearanceOnlyAnnotations())
            if (QYLPDFAnnotationPtr c = a->snapshotCopy()) graphics.append(c);

        QTransform t = pageCTM(1, 0);
        const QRectF b = t.mapRect(tileRect.normalized());
        // Applied from left to right: page to view at zoom 1, the tile's corner to the origin,
        // then the zoom. On an unturned 600 x 800 page, the tile (0, 0, 300, 400) lies at y 400 to
        // 800 in the view. At zoom 2 its page point (300, 0) goes to (300, 800), then (300, 400),
        // then (600, 800).
        t = t * QTransform::fromTranslate(-b.x(), -b.y()) * QTransform::fromScale(zoom, zoom);
        const QRectF output = t.mapRect(tileRect.normalized());
        // Either side is enough: 300 x 300 is still small, 301 x 10 is large.
        const bool large = output.width() > 300 || output.height() > 300;

        // A format with alpha that QPainter can draw on, whatever format the engine's image has.
        QImage canvas = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        {
            // The inner block ends the painter before the canvas is assigned to `image`, so the
            // image is not shared while it is still being painted.
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::Antialiasing);
            // QPainter works in logical units, so the pixel size is divided by the device pixel
            // ratio.
            QYLDrawingContext context(&painter, QSizeF(canvas.size()) / canvas.devicePixelRatio());
            context.concatCTM(t);
            drawAnnotationsOnTile(&context, markups, graphics, extra, large);
            context.saveGState();
            if (const std::optional<QList<QYLFormWidgetPtr>> widgets = getPageWidget())
                for (const QYLFormWidgetPtr &w : *widgets)
                    if (w) w->drawInContext(&context);
            context.restoreGState();
        }
        image = canvas;
    });
    return QYLTileImage::create(image, tileRect, zoom);
}

QYLTileImagePtr QYLPDFPage::newPageImageInZoom(double zoom, bool renderAnnotation)
{
    return newTileImage(m_pageMediabox, zoom, renderAnnotation, {});
}

void QYLPDFPage::drawAnnotationsOnTile(QYLDrawingContext *context, const QList<QYLPDFAnnotationPtr> &markups,
                                       const QList<QYLPDFAnnotationPtr> &graphics,
                                       const QList<QYLPDFAnnotationPtr> &extra, bool large)
{
    const auto draw = [context](const QYLPDFAnnotationPtr &a, bool smooth) {
        // Needed although links and replies have lists of their own, because `extra` comes from
        // the caller unfiltered. Null entries are passed over too.
        if (!a || a->isLink() || a->isIRTAnnotation()) return;
        const QYLAnnotationDrawerPtr drawer = QYLDrawerFactory::drawerForAnnot(a);
        if (!drawer) {
            // A kind no drawer draws (the appearance-only annotations) shows its appearance.
            if (QYLDrawerFactory::kindForAnnot(*a) == QYLDrawerFactory::Kind::None && a->hasAP()) {
                context->saveGState();
                a->drawInContext(context);
                context->restoreGState();
            }
            return;
        }
        if (smooth) drawer->setSmoothType(2);
        drawer->drawInContext(context);
    };
    for (const QYLPDFAnnotationPtr &a : markups) draw(a, false);
    // The null test comes before type(), since the arguments are evaluated before `draw` makes its
    // own test.
    for (const QYLPDFAnnotationPtr &a : graphics) draw(a, !large && a && a->type() == QYLAnnotType::Ink);
    for (const QYLPDFAnnotationPtr &a : extra) draw(a, false);
}

// Selection -------------------------------------------------------------------------------

namespace {

// One end of the selection, for comparing before and after a call. Page -1 with an empty rectangle
// stands for no selection, and two such ends are equal, so going from nothing to nothing is no
// change. QRectF compares with a small tolerance.
struct SelectionEnd {
    int page = -1;
    QRectF rect;
    bool operator==(const SelectionEnd &o) const { return page == o.page && rect == o.rect; }
};

SelectionEnd selectionEnd(const QYLTextSelectionPtr &s, bool last)
{
    if (!s) return {};
    const TextSel &r = s->selectionResult();
    if (r.len < 1 || r.rects.isEmpty()) return {};
    // For three rectangles the start is index 0 and the last end index 2.
    const qsizetype i = last ? r.rects.size() - 1 : 0;
    return { r.pages.value(i, -1), r.rects.at(i) };
}

} // namespace

// Builds a new result on each call, with the indexes counted anew. If the selection's pages are 2,
// 2, 3, the page with number 3 in the file gets one rectangle, index 2 of the whole, as its index
// 0.
TextSel QYLPDFPage::selectionResult() const
{
    TextSel mine;
    const std::shared_ptr<QYLPDFDocument> doc = document();
    const QYLTextSelectionPtr s = doc ? doc->selection() : nullptr;
    if (!s) return mine;
    const TextSel &all = s->selectionResult();
    // Runs to the end of the shorter list, so a rectangle without a page number is left out.
    for (qsizetype i = 0; i < all.rects.size() && i < all.pages.size(); ++i) {
        if (all.pages.at(i) != m_pageNoInFile) continue;
        mine.pages.append(all.pages.at(i));
        mine.rects.append(all.rects.at(i));
    }
    mine.len = static_cast<int>(mine.rects.size());
    return mine;
}

int QYLPDFPage::numberOfSelectionRect() const
{
    return selectionResult().len;
}

QRectF QYLPDFPage::selectionRectAtIndex(int index) const
{
    const TextSel r = selectionResult();
    if (index < 0 || index >= r.len) return QRectF();
    return r.rects.at(index);
}

QRectF QYLPDFPage::boundSelectionRect() const
{
    const TextSel r = selectionResult();
    if (r.len < 1) return QRectF();
    // Each rectangle is normalized first, since the minimum and maximum below need left <= right
    // and top <= bottom. x 10 to 30, y 10 to 15 joined with x 5 to 15, y 20 to 25 gives x 5 to 30,
    // y 10 to 25.
    QRectF bound = r.rects.at(0).normalized();
    for (int i = 1; i < r.len; ++i) {
        const QRectF n = r.rects.at(i).normalized();
        bound.setCoords(std::min(bound.left(), n.left()), std::min(bound.top(), n.top()),
                        std::max(bound.right(), n.right()), std::max(bound.bottom(), n.bottom()));
    }
    return bound;
}

bool QYLPDFPage::isOverGlyphAtPoint(const QPointF &point) const
{
    const std::shared_ptr<QYLPDFDocument> doc = document();
    const QYLTextSelectionPtr s = doc ? doc->selection() : nullptr;
    return s && s->isOverGlyphOnPage(static_cast<int>(m_pageNoInFile), point);
}

void QYLPDFPage::postSelectionChange() const
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLSelectionChange), m_documentObject);
}

void QYLPDFPage::selectStartAtPoint(const QPointF &point)
{
    const std::shared_ptr<QYLPDFDocument> doc = document();
    const QYLTextSelectionPtr s = doc ? doc->selection() : nullptr;
    if (!s) return;
    // A copy of the end taken before the call, because selectionResult returns a reference to data
    // the call may change. A drag that stays on the same first rectangle then posts nothing.
    const SelectionEnd before = selectionEnd(s, false);
    s->startOnPage(static_cast<int>(m_pageNoInFile), point);
    if (!(selectionEnd(s, false) == before)) postSelectionChange();
}

void QYLPDFPage::selectUpToPoint(const QPointF &point)
{
    const std::shared_ptr<QYLPDFDocument> doc = document();
    const QYLTextSelectionPtr s = doc ? doc->selection() : nullptr;
    if (!s) return;
    // Compares the last rectangle here, the end that moves while a selection is extended.
    const SelectionEnd before = selectionEnd(s, true);
    s->selectUpTo(static_cast<int>(m_pageNoInFile), point);
    if (!(selectionEnd(s, true) == before)) postSelectionChange();
}

void QYLPDFPage::selectWordAtPoint(const QPointF &point)
{
    const std::shared_ptr<QYLPDFDocument> doc = document();
    if (const QYLTextSelectionPtr s = doc ? doc->selection() : nullptr)
        s->selectWordOnPage(static_cast<int>(m_pageNoInFile), point);
    // Outside the condition, so the notice goes out even when there is no selection object to
    // change.
    postSelectionChange();
}

void QYLPDFPage::selectUpToWordAtPoint(const QPointF &point)
{
    const std::shared_ptr<QYLPDFDocument> doc = document();
    if (const QYLTextSelectionPtr s = doc ? doc->selection() : nullptr)
        s->selectUpToWordOnPage(static_cast<int>(m_pageNoInFile), point);
    postSelectionChange();
}

void QYLPDFPage::clearSelection()
{
    if (const std::shared_ptr<QYLPDFDocument> doc = document()) doc->clearSelection();
    postSelectionChange();
}

QString QYLPDFPage::extractSelectionText() const { return extractSelectionText(QString()); }

QString QYLPDFPage::extractSelectionText(const QString &lineSeparator) const
{
    const std::shared_ptr<QYLPDFDocument> doc = document();
    const QYLTextSelectionPtr s = doc ? doc->selection() : nullptr;
    return s ? s->extractText(lineSeparator) : QString();
}
