// Saving: the replay of the cache database into the engine, the write, and the appearance
// block the engine calls for every annotation it writes.
#include "model/QYLPDFDocument.h"

#include "PDFEngines/QYLURLAdditions.h"
#include "foundation/QYLStringAdditions.h"
#include "model/QYLAnnotationHelpers.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFValue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kDocumentErrorDomain = QStringLiteral("QYLPDFDocument");
const QString kOutlineName = QStringLiteral("Outline");
const QString kBookmarkName = QStringLiteral("Bookmark");
const QString kAcroFormName = QStringLiteral("AcroForm");

void setError(QYLError *error, int code, const QString &message)
{
    QYLError::set(error, kDocumentErrorDomain, code, message);
}

void setSystemError(QYLError *error, const QString &what, int err)
{
    setError(error, err ? err : EIO, QStringLiteral("%1: %2").arg(what, QString::fromLocal8Bit(std::strerror(err ? err : EIO))));
}

// Flushes a file (or folder) to the disk; errno on failure.
int syncPath(const QString &path, bool folder)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return errno;
    int result = 0;
    if (::fsync(fd) != 0) result = errno;
    ::close(fd);
    return result;
}

QString annotationKey(qint64 page, const QYLPDFAnnotation &a)
{
    if (!a.objectID().isEmpty()) return QStringLiteral("%1:%2").arg(page).arg(a.objectID());
    return QStringLiteral("%1:%2-%3").arg(page).arg(a.num()).arg(a.gen());
}

} // namespace

// Saving ----------------------------------------------------------------------------------

bool QYLPDFDocument::saveChange(qint32 option, QYLError *error)
{
    if (isOnAccessQueue()) {
        // The body would wait for the queue it is blocking.
        setError(error, 2, QStringLiteral("A document cannot be saved from its own access queue"));
        return false;
    }
    bool result = false;
    QYLError failure;
    const DispatchQueuePtr global = DispatchQueue::global();
    const auto body = [&] { result = saveChangeBody(option, &failure); };
    if (DispatchQueue::current() == global.get()) body();
    else global->sync(body);
    if (!result) QYLError::set(error, failure);
    return result;
}

bool QYLPDFDocument::saveChangeBody(qint32 option, QYLError *error)
{
    // A second save waits for the first to end (cache emptied) and replays what is left.
    std::lock_guard<std::mutex> saving(m_saveMutex);
    m_savingChange.store(true);
    struct Done {
        std::atomic<bool> &flag;
        ~Done() { flag.store(false); }
    } done { m_savingChange };

    if (!m_engine) {
        setError(error, 3, QStringLiteral("The document is not open"));
        return false;
    }
    // The rows of a cache that cannot be opened are still changes: nothing is written
    // (and nothing deleted) until it opens.
    QYLDatabaseManagerPtr db;
    if (!cacheForChange(&db, error)) return false;

    const bool wholeFile = option != 0;
    if (!wholeFile) {
        if (!saveAs(m_filePath, false, error)) return false;
    } else {
        const QFileInfo info(m_filePath);
        const QString folder = info.absolutePath();
        const QString temporary =
            folder + QStringLiteral("/.") + QYLExtension::stringWithNewUUID() + QStringLiteral(".pdf");
        bool ok = saveAs(temporary, false, error);
        if (ok) {
            if (const int err = syncPath(temporary, false)) {
                setSystemError(error, QStringLiteral("The saved copy cannot be flushed"), err);
                ok = false;
            }
        }
        if (ok && ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0) {
            setSystemError(error, QStringLiteral("The saved copy cannot replace the document"), errno);
            ok = false;
        }
        if (!ok) {
            QFile::remove(temporary);
            return false;
        }
        // The rename is durable once the folder is; the document is saved either way.
        syncPath(folder, true);
        // The engine describes the replaced file: it reads the new one before anything
        // more is written into it.
        performQueued([&] {
            m_engine->reopenDocument();
            m_applied.clear();
            m_apPages.clear();
        });
        dropPageCache();
    }

    NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLPDFDocumentDidSaved), m_filePath);
    clearCacheManager();
    createCacheManager();
    // The pages hold row copies and new annotations without their numbers in the file:
    // they load again from the file as written.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLPDFEngineReloadedNotification), notificationObject());
    return true;
}

bool QYLPDFDocument::saveChangeAndReopen(qint32 option, QYLError *error)
{
    const bool saved = saveChange(option, error);
    // A failed save keeps its changes in the open engine (page edits among them), which a
    // reopen would drop.
    if (!saved) return false;
    inPDFEngineThreadSafe([&](QYLPDFEngine &engine) {
        engine.reopenDocument();
        m_applied.clear();
        m_apPages.clear();
    });
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLPDFEngineReloadedNotification), notificationObject());
    return true;
}

void QYLPDFDocument::reloadDocument()
{
    if (!m_engine) return;
    std::weak_ptr<QYLPDFDocument> weak = weak_from_this();
    m_accessQueue->async([weak] {
        const QYLPDFDocumentPtr doc = weak.lock();
        if (!doc || !doc->m_engine) return;
        doc->m_engine->reloadDocument();
        dispatchMainAsync([weak] {
            if (const QYLPDFDocumentPtr d = weak.lock())
                NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLPDFEngineReloadedNotification),
                                                         d->notificationObject());
        });
    });
}

void QYLPDFDocument::downloadStreamFileIfNeeded(const QString &path)
{
    if (path.isEmpty()) return;
    const QUrl url = QUrl::fromLocalFile(path);
    if (iCloudExtension::isUbiquitous(url) && !iCloudExtension::isDownloaded(url)) iCloudExtension::readCoordinated(url);
}

bool QYLPDFDocument::saveAs(const QString &path, bool, const std::function<void(double)> &, QYLError *error)
{
    if (!m_engine) {
        setError(error, 3, QStringLiteral("The document is not open"));
        return false;
    }
    bool ok = false;
    performQueued([&] { ok = replay(*m_engine, path, error); });
    return ok;
}

bool QYLPDFDocument::replay(QYLPDFEngine &engine, const QString &dest, QYLError *error)
{
    const qint64 count = pageCount();
    const QYLDatabaseManagerPtr db = dbManager();
    // A list that cannot be read would be a change left out: the save stops before the
    // write.
    QYLError readError;
    const auto failed = [&] {
        if (readError.isNull()) return false;
        QYLError::set(error, readError);
        return true;
    };
    bool acroFormWritten = false;
    if (db) {
        QList<qint64> cached;
        for (qint64 i = 0; i < count; ++i) {
            const bool isCached = db->isPageCached(i, &readError);
            if (failed()) return false;
            if (isCached) cached << i;
        }
        if (!cached.isEmpty()) {
            const QList<QYLStreamObjectPtr> streams = db->allStreams(&readError);
            if (failed()) return false;
            const QString resources = resourcePath();
            for (const QYLStreamObjectPtr &s : streams) {
                if (!s || m_applied.streams.contains(s->objectID())) continue;
                if (s->streamData().isEmpty()) {
                    s->setStreamRelativePath(resources);
                    downloadStreamFileIfNeeded(s->streamFullPath());
                }
                engine.addStream(s);
                m_applied.streams.insert(s->objectID());
            }
        }
        for (const qint64 i : cached) {
            const QList<QYLPDFAnnotationPtr> deleted = db->deletedAnnotationsAtPage(i, &readError);
            if (failed()) return false;
            const QList<QYLPDFAnnotationPtr> updated = db->updatedAnnotationsAtPage(i, &readError);
            if (failed()) return false;
            const QList<QYLPDFAnnotationPtr> added = db->addedAnnotationsAtPage(i, &readError);
            if (failed()) return false;

            for (const QYLPDFAnnotationPtr &a : deleted) {
                const QString key = annotationKey(i, *a);
                const auto it = m_applied.annotations.constFind(key);
                if (it != m_applied.annotations.constEnd() && it->state == QYLCacheState::Deleted) continue;
                engine.removeAnnotInPage(i, { a->annotRef() });
                m_applied.annotations.insert(key, { QYLCacheState::Deleted, i, a->annotRef() });
            }
            // An update writes the whole dictionary again, so applying one twice does no
            // harm: what a failed save applied is applied again with the row as it is now.
            for (const QYLPDFAnnotationPtr &a : updated) {
                engine.updateChange(i, a->annotRef());
                m_applied.annotations.insert(annotationKey(i, *a), { QYLCacheState::Updated, i, a->annotRef() });
            }
            QSet<QString> stillAdded;
            for (const QYLPDFAnnotationPtr &a : added) {
                const QString key = annotationKey(i, *a);
                stillAdded.insert(key);
                // Added by a replay whose write failed, the engine holds it already: it takes
                // the row's last content.
                if (m_applied.annotations.contains(key)) engine.updateChange(i, a->annotRef());
                else engine.addAnnot(i, { a->annotRef() });
                m_applied.annotations.insert(key, { QYLCacheState::Added, i, a->annotRef() });
            }
            // Added by a failed save's replay, deleted since.
            for (auto it = m_applied.annotations.begin(); it != m_applied.annotations.end();) {
                if (it->page == i && it->state == QYLCacheState::Added && !stillAdded.contains(it.key())) {
                    engine.removeAnnotInPage(i, { it->ref });
                    it = m_applied.annotations.erase(it);
                } else {
                    ++it;
                }
            }
        }
        if (!db->attributeWithName(kOutlineName, &readError).isNull()) {
            if (const QYLOutlinePtr outline = loadOutline()) {
                const QByteArray archived = QYLOutline::archive(outline);
                if (archived != m_applied.outline) {
                    engine.updateOutline(outline);
                    m_applied.outline = archived;
                }
            }
        }
        if (failed()) return false;
        if (!db->attributeWithName(kBookmarkName, &readError).isNull()) {
            if (const QYLOutlinePtr bookmarks = loadBookmark()) {
                const QByteArray archived = QYLOutline::archive(bookmarks);
                if (archived != m_applied.bookmark) {
                    engine.updateBookmark(bookmarks);
                    m_applied.bookmark = archived;
                }
            }
        }
        if (failed()) return false;
        const QByteArray acroForm = db->attributeWithName(kAcroFormName, &readError);
        if (failed()) return false;
        if (!acroForm.isNull()) {
            if (const QYLFormPtr form = getAcroForm()) {
                if (acroForm != m_applied.acroForm) {
                    engine.updateChangeToAcroForm(form->acroFormObject());
                    if (form->isXFAForm()) {
                        const QYLObjectRef datasets = form->xfaDatasetsIndirect();
                        auto stream = QYLStreamObject::create(datasets.num, datasets.gen, QVariantMap());
                        stream->setStreamData(form->xfaDatasets());
                        engine.updateStream(stream);
                    }
                    m_applied.acroForm = acroForm;
                }
                acroFormWritten = true;
            }
        }
    }

    if (!engine.writePDFFile(dest, error)) return false;
    // Written: nothing applied waits in the engine any more.
    m_applied.clear();
    if (acroFormWritten) {
        m_apPages.clear();
        if (db) db->clearAllData();
    }
    setDocumentDataChanged(false);
    return true;
}

// The appearance block ------------------------------------------------------------------------

void QYLPDFDocument::setupGenerateAP()
{
    if (!m_engine || m_engine->generateAPBlock()) return;
    std::weak_ptr<QYLPDFDocument> weakDocument = weak_from_this();
    std::weak_ptr<QYLPDFEngine> weakEngine = m_engine;
    m_engine->setGenerateAPBlock([weakDocument, weakEngine](qint64 page, const QYLIndirectObjectPtr &ref) {
        const QYLPDFDocumentPtr document = weakDocument.lock();
        const QYLPDFEnginePtr engine = weakEngine.lock();
        if (document && engine && ref) document->generateAppearance(*engine, page, ref);
    });
}

std::shared_ptr<QYLPDFPage> QYLPDFDocument::appearancePage(qint64 index)
{
    const auto it = m_apPages.constFind(index);
    if (it != m_apPages.constEnd()) return it.value();
    std::shared_ptr<QYLPDFPage> page = loadPage(index);
    if (page) m_apPages.insert(index, page);
    return page;
}

void QYLPDFDocument::generateAppearance(QYLPDFEngine &engine, qint64 index, const QYLIndirectObjectPtr &ref)
{
    const std::shared_ptr<QYLPDFPage> page = appearancePage(index);
    const QYLPDFAnnotationPtr annotation = QYLPDFAnnotation::create(ref);
    if (!annotation) return;
    annotation->setPageNo(index);
    annotation->setPage(page);
    annotation->setDocument(shared_from_this());
    annotation->setInPDFFile(annotation->num() >= 1 && annotation->num() < engine.documentXRefEntryLength());

    QYLFormWidgetPtr widget;
    QYLAnnotationDrawerPtr drawer;
    if (annotation->type() == QYLAnnotType::Widget) {
        widget = page ? page->getPageWidgetByWidgetObject(ref) : nullptr;
        const auto *button = dynamic_cast<QYLFormWidgetButton *>(widget.get());
        // A push button, check box or radio button without an icon keeps its appearance.
        if (button && !button->isIconButton()) return;
    } else {
        drawer = QYLDrawerFactory::drawerForAnnot(annotation);
        if (drawer) drawer->setRenderAnnotationInsideBounds(true);
    }
    // Nothing to draw with: the stored appearance (a reply's, an attachment's) stays.
    if (!widget && !drawer) return;

    const QRectF rect = QYLRectFromNumberArray(annotation->objectForKey(QStringLiteral("Rect")));
    const QYLStreamObjectPtr stream = engine.createAppearanceStreamForRect(rect, [&](QYLDrawingContext *context) {
        if (widget) {
            widget->setRenderInAPContext(true);
            widget->drawInContext(context, false, true);
            widget->setRenderInAPContext(false);
        } else {
            drawer->drawInContext(context);
        }
    });
    if (!stream) return;
    const QVariant streamValue = QYLPDFValue::fromObject(stream);
    ref->setValueForKey(QStringLiteral("AP"), QVariantMap { { QStringLiteral("N"), streamValue } });
    const auto *button = dynamic_cast<QYLFormWidgetButton *>(widget.get());
    if (button && button->isIconButton()) {
        QVariantMap mk = QYLPDFValue::resolved(ref->objectForKey(QStringLiteral("MK"))).toMap();
        if (mk.contains(QStringLiteral("I"))) {
            mk.insert(QStringLiteral("I"), streamValue);
            ref->setValueForKey(QStringLiteral("MK"), mk);
        }
    }
}
