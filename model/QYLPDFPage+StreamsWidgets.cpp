// The page's new and existing streams, its form widgets and its annotations' appearance
// images.
#include "model/QYLPDFPage.h"

#include "foundation/QYLStringAdditions.h"
#include "model/QYLPDFDocument.h"
#include "pdfkit/values/QYLPDFValue.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Every new stream shares the placeholder number QYLNewObjectNumber with generation 0, so the
// fresh UUID is what tells them apart and serves as their key in the database. File name and
// folder start empty; only addStreamObjectWithDataAtPath fills them in.
QYLStreamObjectPtr newStreamObject(const QVariant &streamDic)
{
    auto stream = QYLStreamObject::create(QYLNewObjectNumber, 0, streamDic);
    stream->setObjectID(QYLExtension::stringWithNewUUID());
    stream->setStreamFileName(QString(QLatin1String("")));
    stream->setStreamRelativePath(QString(QLatin1String("")));
    return stream;
}

// Resolves symbolic links, "." and "..", so that two spellings of one folder compare equal. A
// folder that does not exist gives an empty string.
QString canonicalFolder(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

// Streams ------------------------------------------------------------------------------------

QByteArray QYLPDFPage::extractStreamData(const QYLIndirectObjectPtr &stream)
{
    const QYLPDFDocumentPtr doc = document();
    if (!doc || !stream) return {};
    auto asStream = std::dynamic_pointer_cast<QYLStreamObject>(stream);
    // A plain reference is wrapped in a stream object for the document call. The object ID is
    // carried over along with the numbers, because new streams all have the same number.
    if (!asStream) {
        asStream = QYLStreamObject::create(stream->num(), stream->gen());
        asStream->setObjectID(stream->objectID());
    }
    return doc->extractStreamData(asStream);
}

QString QYLPDFPage::extractStream(const QYLIndirectObjectPtr &stream)
{
    const QYLPDFDocumentPtr doc = document();
    if (!doc || !stream) return {};
    // The database is asked first, by object ID, so a recorded stream takes precedence over the
    // engine. The folder is set from the document's current resource path, whatever folder the row
    // had before.
    if (const QYLDatabaseManagerPtr db = doc->dbManager()) {
        if (const QYLStreamObjectPtr row = db->streamWithID(stream->objectID())) {
            row->setStreamRelativePath(doc->resourcePath());
            return row->streamFullPath();
        }
    }
    QString path;
    // Only numbers from 1 up to just below QYLNewObjectNumber are passed to the engine. A new
    // stream that has no row in the database therefore ends here with an empty path.
    if (stream->num() <= 0 || stream->num() >= QYLNewObjectNumber) return path;
    doc->inPDFEngineThreadSafe([&](QYLPDFEngine &engine) {
        if (const QYLStreamObjectPtr extracted = engine.extractStreamDataWithNum(int(stream->num()), int(stream->gen())))
            path = extracted->streamFullPath();
    });
    return path;
}

QYLStreamObjectPtr QYLPDFPage::addStreamObjectWithData(const QByteArray &data, const QVariant &streamDic)
{
    const QYLPDFDocumentPtr doc = document();
    // Declared outside the condition so that the lock is held until the method returns, covering
    // both the insertion and the update of the modified date.
    std::shared_lock<std::shared_mutex> gate;
    if (doc) gate = doc->lockForChange();
    const QYLDatabaseManagerPtr db = doc ? doc->dbManager() : nullptr;
    if (!db) return nullptr;
    QYLStreamObjectPtr stream = newStreamObject(streamDic);
    stream->setStreamData(data);
    // A recording that the cache does not hold would be gone at the save without a word.
    if (!db->addStreamWithID(stream->objectID(), stream)) return nullptr;
    // The bytes reach the database through this same object, so they may be dropped only after the
    // add has succeeded. The caller gets a stream without data in it.
    stream->setStreamData(QByteArray());
    doc->updateModifiedDateForDocument();
    return stream;
}

QYLStreamObjectPtr QYLPDFPage::addStreamObjectWithDataAtPath(const QString &path, const QVariant &streamDic)
{
    if (path.isEmpty()) return nullptr;
    const QYLPDFDocumentPtr doc = document();
    std::shared_lock<std::shared_mutex> gate;
    if (doc) gate = doc->lockForChange();
    const QYLDatabaseManagerPtr db = doc ? doc->dbManager() : nullptr;
    if (!db) return nullptr;
    const QFileInfo file(path);
    // A path ending in a slash has an empty file name, and one ending in "/.." has the name "..".
    // Neither names a file that could be recorded.
    const QString name = file.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return nullptr;
    // Only the name is recorded, and the save looks for it in the resource folder.
    const QString folder = canonicalFolder(file.absolutePath());
    // The empty test comes first because two missing folders would both resolve to an empty string
    // and pass as equal. With the resource folder /data/res, /data/res/a.wav is accepted and
    // /data/res/sub/a.wav is refused.
    if (folder.isEmpty() || folder != canonicalFolder(doc->resourcePath())) return nullptr;
    QYLStreamObjectPtr stream = newStreamObject(streamDic);
    stream->setStreamFileName(name);
    stream->setStreamRelativePath(file.absolutePath());
    if (!db->addStreamWithID(stream->objectID(), stream)) return nullptr;
    doc->updateModifiedDateForDocument();
    return stream;
}

void QYLPDFPage::deleteStreamObject(const QYLStreamObjectPtr &stream)
{
    const QYLPDFDocumentPtr doc = document();
    std::shared_lock<std::shared_mutex> gate;
    if (doc) gate = doc->lockForChange();
    const QYLDatabaseManagerPtr db = doc ? doc->dbManager() : nullptr;
    if (db && stream) db->deleteStreamWithID(stream->objectID());
}

// Describes one channel of 8-bit samples, so a sample takes one byte: 3 seconds at 8000 samples
// per second make a length of 24000. The caller's data must match this, as nothing here checks it.
QVariantMap QYLPDFPage::soundDictionaryWithLength(qint64 length, const QString &encoding, qint64 sampleRate)
{
    return {
        { QStringLiteral("Type"), QYLPDFValue::name(QStringLiteral("Sound")) },
        { QStringLiteral("E"), QYLPDFValue::name(encoding) },
        { QStringLiteral("C"), qint64(1) },
        { QStringLiteral("B"), qint64(8) },
        { QStringLiteral("Length"), length },
        { QStringLiteral("R"), sampleRate },
    };
}

// Form widgets ---------------------------------------------------------------------------------

std::optional<QList<QYLFormWidgetPtr>> QYLPDFPage::getPageWidget()
{
    {
        // A list already built is returned without going through the engine queue.
        std::lock_guard<std::mutex> guard(m_widgetLock);
        if (m_pageWidgets) return m_pageWidgets;
    }
    const QYLPDFDocumentPtr doc = document();
    if (!doc) return std::nullopt;
    std::optional<QList<QYLFormWidgetPtr>> result;
    // Built on the access queue, so that the form filling on the main thread and the save
    // there never build it twice; the lock is only ever taken inside the queue or briefly.
    doc->inPDFEngineThreadSafe([&](QYLPDFEngine &) {
        std::lock_guard<std::mutex> guard(m_widgetLock);
        // Another caller may have built the list while this one waited for the queue, so the test
        // is repeated under the lock.
        if (m_pageWidgets) {
            result = m_pageWidgets;
            return;
        }
        const QList<QYLPDFAnnotationPtr> widgets = widgetAnnotations();
        QYLFormPtr form = doc->getAcroForm();
        // A form is created only if the page has widgets. With neither form nor widgets the result
        // stays nullopt and nothing is cached, so a later call tries again; an existing form with
        // no widgets here gives a cached empty list.
        if (!widgets.isEmpty() && !form) form = doc->createEmptyFormIfNeeded();
        if (!form) return;
        const QYLIndirectObjectPtr pageRef = doc->lookupPageRefFromPageNumber(m_pageNoInFile);
        QList<QYLFormWidgetPtr> list;
        list.reserve(widgets.size());
        for (const QYLPDFAnnotationPtr &annotation : widgets) {
            if (pageRef && !QYLPDFValue::indirectObject(annotation->objectForKey(QStringLiteral("P")))) {
                // The page the widget lies on, derived, is no change of the widget: an
                // unchanged field keeps its stored appearance (and is not written back).
                const bool changed = annotation->hasChange();
                annotation->setObject(QYLPDFValue::fromObject(pageRef), QStringLiteral("P"));
                annotation->setHasChange(changed);
            }
            // A field the form already knows takes over the annotation's data, and otherwise a new
            // one is appended. An annotation for which the form returns no widget is left out, so
            // the list can be shorter than the page's annotations.
            if (QYLFormWidgetPtr widget = form->findWidgetByIndirectObject(annotation->annotRef())) {
                widget->mergeDataWithAnnot(annotation);
                list << widget;
            } else if (QYLFormWidgetPtr made = form->appendFieldWidget(annotation)) {
                list << made;
            }
        }
        m_pageWidgets = list;
        result = list;
    });
    return result;
}

QYLFormWidgetPtr QYLPDFPage::getPageWidgetByWidgetObject(const QYLIndirectObjectPtr &object)
{
    if (!object) return nullptr;
    const std::optional<QList<QYLFormWidgetPtr>> widgets = getPageWidget();
    if (!widgets) return nullptr;
    for (const QYLFormWidgetPtr &widget : *widgets) {
        const QYLPDFAnnotationPtr annotation = widget ? widget->annot() : nullptr;
        // Only the object number is compared; the generation plays no part.
        if (!annotation || !annotation->annotRef() || annotation->annotRef()->num() != object->num()) continue;
        // An icon on the caller's reference is handed on to the annotation's own reference, while
        // a null icon leaves the present one alone.
        if (!object->icon().isNull()) annotation->annotRef()->setIcon(object->icon());
        return widget;
    }
    return nullptr;
}

bool QYLPDFPage::updateFormChangeIntoDatabase(QYLError *error)
{
    QList<QYLFormWidgetPtr> widgets;
    {
        // The list is copied and the lock released before the queue is used below. getPageWidget
        // takes this lock inside the queue, so waiting for the queue while holding it could
        // deadlock.
        std::lock_guard<std::mutex> guard(m_widgetLock);
        if (!m_pageWidgets) return true;
        widgets = *m_pageWidgets;
    }
    const QYLPDFDocumentPtr doc = document();
    if (!doc) return true;
    bool handed = false;
    for (const QYLFormWidgetPtr &widget : widgets) {
        if (!widget || !widget->isModified()) continue;
        const QYLPDFAnnotationPtr annotation = widget->annot();
        if (!annotation) continue;
        doc->inPDFEngineThreadSafe([&](QYLPDFEngine &engine) { engine.updateChange(m_pageNumber, annotation->annotRef()); });
        widget->setModified(false);
        handed = true;
    }
    // The form is updated once, after the loop, and only if some widget was handed over: with two
    // of five widgets modified, the engine gets two changes and the form one update.
    return !handed || doc->updateAcroForm(error);
}

// Appearance images -----------------------------------------------------------------------------

QImage QYLPDFPage::extractImageDataFromAppearanceStream(const QYLPDFAnnotationPtr &annotation, const QYLPDFPagePtr &page,
                                                       double zoom)
{
    const QYLPDFDocumentPtr doc = document();
    if (!doc || !annotation || !page) return {};
    QImage image;
    // The page number comes from the page passed in, not from this object, which supplies only the
    // document.
    doc->inPDFEngineThreadSafe([&](QYLPDFEngine &engine) {
        image = engine.extractImageDataFromAppearanceStream(annotation->annotRef(), page->pageNoInFile(), zoom);
    });
    return image;
}
