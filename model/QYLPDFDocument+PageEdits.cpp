// Page edits: each goes into the engine at once; the document's counts, caches and
// selection follow only an edit the engine made.
#include "model/QYLPDFDocument.h"

#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/pdf/PDFReaderDocument.h"

#include <QFileInfo>

namespace {

// Moves, rotates, deletes, inserts and extracts pages. An edit runs inside performQueued and asks
// the engine first; a refused move, rotation, deletion or single insertion changes nothing else.
// After an edit that shifts indexes, the cache rows, the applied changes, the media boxes and the
// page count are brought to the new numbering before the queued block ends. Observers are told
// only after that block, so they find the new state.
bool isQuarterTurn(int rotation)
{
    return rotation == 90 || rotation == 270;
}

// Swaps width and height for a quarter turn and keeps the origin: 612 by 792 at 90 becomes 792 by
// 612. The rotation must be normalized first, since 450 or -90 would not count as a quarter turn.
QRectF displayed(const QRectF &box, int rotation)
{
    return isQuarterTurn(rotation) ? QRectF(box.x(), box.y(), box.height(), box.width()) : box;
}

} // namespace

// The cache rows are keyed by page index: after an edit the engine made, the rows of every
// page follow it to its new index (`moved` answers it, -1 for a page that went), so that a
// save puts each change on the page that showed it.
void QYLPDFDocument::keepRowsWithTheirPages(const std::function<bool(QYLDatabaseManager &, QYLError *)> &renumber,
                                            const std::function<qint64(qint64)> &moved)
{
    if (const QYLDatabaseManagerPtr db = dbManager()) {
        // The engine has already made the edit, so a failed renumbering is logged and the edit
        // goes on.
        QYLError error;
        if (!renumber(*db, &error))
            qWarning("The cache rows could not follow a page edit: %s", qPrintable(error.description()));
    }
    // What an earlier, failed save put into the engine moved with the engine's pages.
    QHash<QString, AppliedChanges::Annotation> annotations;
    // The keys begin with the page index, so the table is built anew: "3:abc" on a page that moved
    // to 2 becomes "2:abc". Changing keys in place could overwrite an entry not yet visited.
    for (auto it = m_applied.annotations.cbegin(); it != m_applied.annotations.cend(); ++it) {
        AppliedChanges::Annotation applied = it.value();
        applied.page = moved(applied.page);
        // What was applied to a deleted page went with it.
        if (applied.page < 0) continue;
        const QString key = it.key();
        annotations.insert(QString::number(applied.page) + key.mid(key.indexOf(QLatin1Char(':'))), applied);
    }
    m_applied.annotations = annotations;
}

void QYLPDFDocument::postPageCountChanged(bool atOnceOnMain)
{
    const QString name = QString::fromLatin1(kQYLPDFDocumentPageCountChangedNotification);
    if (atOnceOnMain && isMainThread()) {
        NotificationCenter::defaultCenter().post(name, notificationObject());
        return;
    }
    // Held weakly, so a waiting notification neither keeps a closed document alive nor is posted
    // for it.
    std::weak_ptr<QYLPDFDocument> weak = weak_from_this();
    dispatchMainAsync([weak, name] {
        if (const QYLPDFDocumentPtr d = weak.lock()) NotificationCenter::defaultCenter().post(name, d->notificationObject());
    });
}

// Rounds down to a quarter turn in 0 to 270. The remainder of a negative number is negative, hence
// the added 360: -90 gives 270, 450 gives 90 and 135 gives 90.
int QYLPDFDocument::normalizeRotation(qint64 degrees)
{
    qint64 r = degrees % 360;
    if (r < 0) r += 360;
    if (r < 90) return 0;
    if (r < 180) return 90;
    if (r < 270) return 180;
    return 270;
}

void QYLPDFDocument::pushPagesFrom(qint64 from, qint64 to)
{
    const qint64 count = pageCount();
    // A move onto itself or outside the document is silently ignored.
    if (from == to || from < 0 || to < 0 || from >= count || to >= count) return;
    bool made = false;
    performQueued([&] {
        if (!m_engine || !m_engine->pushPagesFrom(from, to)) return;
        made = true;
        keepRowsWithTheirPages([&](QYLDatabaseManager &db, QYLError *e) { return db.movePageRows(from, to, e); },
                               [&](qint64 p) {
                                   // The pages between the two places close the gap. Moving 1 to 3
                                   // sends 2 to 1 and 3 to 2; moving 3 to 1 sends 1 to 2 and 2 to
                                   // 3.
                                   if (p == from) return to;
                                   if (from < to && p > from && p <= to) return p - 1;
                                   if (to < from && p >= to && p < from) return p + 1;
                                   return p;
                               });
        {
            std::lock_guard<std::mutex> guard(m_mediaBoxMutex);
            // The box list may not exist or may be shorter than the document, so both indexes are
            // checked against it.
            if (m_mediaBoxes && from < m_mediaBoxes->size() && to < m_mediaBoxes->size())
                m_mediaBoxes->move(from, to);
        }
        dropPageCache();
        // Page 0 shows something else only when the move starts or ends there.
        if (from == 0 || to == 0) markFirstPageChanged();
        updateModifiedDateForDocument();
        updateTextSelection();
    });
    if (made) postPageCountChanged(false);
}

// Sets the page's rotation to the normalized angle; it is not added to the present one. No index
// changes, so the cache rows stay as they are.
void QYLPDFDocument::rotatePage(qint64 page, qint64 rotation)
{
    if (page < 0 || page >= pageCount()) return;
    const int angle = normalizeRotation(rotation);
    bool made = false;
    performQueued([&] {
        if (!m_engine || !m_engine->rotatePageAtIndex(page, angle)) return;
        made = true;
        if (page == 0) markFirstPageChanged();
        updateModifiedDateForDocument();
        updateTextSelection();
        // The list holds boxes as displayed, so the engine's box is turned by the new angle.
        const QRectF box = displayed(m_engine->pageMediaBox(page), angle);
        {
            std::lock_guard<std::mutex> guard(m_mediaBoxMutex);
            if (m_mediaBoxes && page < m_mediaBoxes->size()) (*m_mediaBoxes)[page] = box;
        }
        dropPageCache();
    });
    if (!made) return;
    std::weak_ptr<QYLPDFDocument> weak = weak_from_this();
    dispatchMainAsync([weak, page] {
        if (const QYLPDFDocumentPtr d = weak.lock())
            NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLPDFDocumentPageRotationChanged),
                                                     d->notificationObject(),
                                                     { { QStringLiteral("page"), static_cast<qlonglong>(page) } });
    });
}

void QYLPDFDocument::deletePage(qint64 page)
{
    if (page < 0 || page >= pageCount()) return;
    bool made = false;
    performQueued([&] {
        if (!m_engine || !m_engine->deletePage(page)) return;
        made = true;
        // Deleting page 2 answers -1 for 2, sends 3 to 2 and leaves 0 and 1 alone.
        keepRowsWithTheirPages([&](QYLDatabaseManager &db, QYLError *e) { return db.removePageRows(page, e); },
                               [&](qint64 p) { return p == page ? -1 : p > page ? p - 1 : p; });
        {
            std::lock_guard<std::mutex> guard(m_mediaBoxMutex);
            if (m_mediaBoxes && page < m_mediaBoxes->size()) m_mediaBoxes->removeAt(page);
        }
        dropPageCache();
        m_pageCount.fetch_sub(1);
        updateTextSelection();
        updateModifiedDateForDocument();
    });
    if (!made) return;
    if (page == 0) markFirstPageChanged();
    // On the main thread the observers run before this call returns.
    postPageCountChanged(true);
}

QString QYLPDFDocument::templateResourcePath(const QString &name)
{
    // A name, never a path: templates come from the application's resources only.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
        return {};
    const QString path = AppPaths::resource(name);
    return QFileInfo(path).isFile() ? path : QString();
}

// Index -1 inserts before the first page. The new page takes its box and rotation from the page at
// the index, or from page 0 for -1, unless a PDF template supplies its own. Answers null when
// nothing was inserted.
std::shared_ptr<QYLPDFPage> QYLPDFDocument::insertNewPageAfter(qint64 index, const QString &templateName)
{
    std::shared_ptr<QYLPDFPage> answer;
    bool made = false;
    performQueued([&] {
        if (!m_engine) return;
        const std::shared_ptr<QYLPDFPage> reference = loadPage(index == -1 ? 0 : index);
        if (!reference) return;
        const qint32 at = static_cast<qint32>(index + 1);
        QRectF box = reference->pageMediabox();
        int rotation = static_cast<int>(reference->pageRotate());
        QString path;
        if (!templateName.isEmpty()) {
            path = templateResourcePath(templateName);
            // The ending is compared case-sensitively. Any other template, or one that is not
            // found, leaves the reference page's box and rotation in force.
            if (path.endsWith(QLatin1String("pdf"))) {
                if (const auto pdf = PDFReaderDocument::openFile(path)) {
                    const PDFReaderPage first = pdf->page(1);
                    if (first.isValid()) {
                        box = first.boxRect(PDFReaderBox::Media);
                        rotation = first.rotationAngle();
                    }
                }
            }
        }
        if (!m_engine->insertPageWithPDFTemplateAtPath(path, box, rotation, at)) return;
        made = true;
        // With index 4 the new page is 5, and the old pages from 5 on move up by one.
        keepRowsWithTheirPages([&](QYLDatabaseManager &db, QYLError *e) { return db.insertPageRows(at, 1, e); },
                               [&](qint64 p) { return p >= at ? p + 1 : p; });
        {
            std::lock_guard<std::mutex> guard(m_mediaBoxMutex);
            // An index equal to the size is allowed, since it appends.
            if (m_mediaBoxes && at <= m_mediaBoxes->size()) m_mediaBoxes->insert(at, displayed(box, normalizeRotation(rotation)));
        }
        dropPageCache();
        m_pageCount.fetch_add(1);
        // Loaded only now, when the page cache is dropped and the count includes the new page.
        answer = loadPage(at);
        updateTextSelection();
        updateModifiedDateForDocument();
    });
    if (made) postPageCountChanged(false);
    return answer;
}

// Answers how many pages the engine inserted from the file, which go in behind the given index; -1
// puts them at the front.
qint64 QYLPDFDocument::insertNewPagesAfter(qint64 index, const QString &path)
{
    qint64 inserted = 0;
    bool ran = false;
    performQueued([&] {
        if (!m_engine) return;
        ran = true;
        const qint32 at = static_cast<qint32>(index + 1);
        // A negative position must not reach the unsigned cast, where it would become a huge
        // index.
        inserted = at < 0 ? 0 : static_cast<qint64>(m_engine->insertPagesFromPDFFileAtPath(path, static_cast<quint64>(at)));
        if (inserted > 0)
            keepRowsWithTheirPages([&](QYLDatabaseManager &db, QYLError *e) { return db.insertPageRows(at, inserted, e); },
                                   [&](qint64 p) { return p >= at ? p + inserted : p; });
        {
            std::lock_guard<std::mutex> guard(m_mediaBoxMutex);
            // Going upwards puts each box at its final index: three pages inserted at 2 fill 2, 3
            // and 4. The loop ends at the first index beyond the list.
            for (qint64 j = at; j < at + inserted; ++j) {
                if (!m_mediaBoxes || j > m_mediaBoxes->size()) break;
                m_mediaBoxes->insert(j, displayed(m_engine->pageMediaBox(j), normalizeRotation(m_engine->pageRotate(j))));
            }
        }
        dropPageCache();
        m_pageCount.fetch_add(inserted);
        updateTextSelection();
        updateModifiedDateForDocument();
    });
    // Posted whenever there was an engine, even if no page was inserted.
    if (ran) postPageCountChanged(true);
    return inserted;
}

// Hands the page list and the path to the engine unchecked. The document's count, rows and caches
// are not touched.
bool QYLPDFDocument::extractPages(const QList<qint64> &pages, const QString &outputPath, QYLError *error)
{
    bool ok = false;
    inPDFEngineThreadSafe([&](QYLPDFEngine &engine) { ok = engine.extractPages(pages, outputPath, error); });
    return ok;
}
