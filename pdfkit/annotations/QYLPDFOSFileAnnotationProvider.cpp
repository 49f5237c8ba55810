/*
 * Keeps the annotations of one source in a cache by page, filled from an external archive when the
 * provider is made or from a page's /Annots when the page is first asked for. A page with a cache
 * entry, even an empty one, is not read from the file again until that entry is released, removed
 * or cleared. Parsing is serialised by m_parseLock, the cache is guarded by m_cacheLock and the
 * small settings by m_fieldLock. Saving tries the PDF first and then the archive, as the
 * document's save mode allows, and deletes the archive once the file holds everything.
 */
#include "pdfkit/annotations/QYLPDFOSFileAnnotationProvider.h"

#include "pdfkit/annotations/QYLPDFOSAnnotationParser.h"
#include "pdfkit/document/QYLPDFOSConversion.h"
#include "pdfkit/document/QYLPDFOSDocument.h"
#include "pdfkit/document/QYLPDFOSDocumentProvider.h"
#include "pdfkit/helpers/QYLPDFOSError.h"
#include "pdfkit/annotations/QYLPDFOSFreeTextAnnotation.h"
#include "pdfkit/helpers/QYLPDFOSKitHelpers.h"
#include "pdfkit/annotations/QYLPDFOSStampAnnotation.h"
#include "pdfkit/annotations/QYLPDFOSWidgetAnnotation.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/KeyedArchiver.h"
#include "platform/NotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <exception>

namespace {

const QString kArchiveFormat = QString::fromLatin1(QYLPDFOSModelKeyedArchiveFormat);
const QString kBaseClass = QStringLiteral("QYLPDFOSAnnotation");

QYLPDFOSAnnotationPtr makeAnnotation(const QString &className)
{
    const std::any factory = QYLPDFOSClassFactory(className);
    using Factory = std::function<QYLPDFOSAnnotationPtr()>;
    // The pointer form of any_cast gives null instead of throwing, so an unknown class name, a
    // factory of another type and an empty function all end in nullptr.
    if (const Factory *f = std::any_cast<Factory>(&factory); f && *f) return (*f)();
    return nullptr;
}

QYLPDFOSClassOverrides overridesOf(const std::shared_ptr<QYLPDFOSDocumentProvider> &provider)
{
    const auto doc = provider ? provider->document() : nullptr;
    // Without a provider or a document there are no overrides, and the kit's own classes are used.
    return doc ? doc->overrideClassNames() : QYLPDFOSClassOverrides();
}

// An archived annotation of a kit class made again as the class the document puts in its place.
QYLPDFOSAnnotationPtr asOverrideClass(const QYLPDFOSAnnotationPtr &annotation, const QYLPDFOSClassOverrides &overrides)
{
    const QString name = annotation->modelClass().className();
    const QString target = QYLPDFOSOverrideClass(name, overrides);
    if (target == name) return annotation;
    // The content is carried over through the external representation. If the class cannot be made
    // or does not accept that form, the original object is kept, so an override never costs an
    // annotation.
    const QYLPDFOSAnnotationPtr replacement = makeAnnotation(target);
    if (!replacement) return annotation;
    if (!replacement->initWithExternalRepresentation(annotation->externalRepresentationInFormat(kArchiveFormat),
                                                     kArchiveFormat))
        return annotation;
    return replacement;
}

QString exceptionText(const std::exception &e) { return QString::fromLocal8Bit(e.what()); }

} // namespace

// ---------------------------------------------------------------- making

QYLPDFOSFileAnnotationProvider::QYLPDFOSFileAnnotationProvider(const std::weak_ptr<QYLPDFOSDocumentProvider> &documentProvider)
    : m_documentProvider(documentProvider)
{
    QYLPDFOSAnnotationParser::registerClasses();
    // The result is ignored on purpose: without a readable archive the cache stays empty and pages
    // come from /Annots when asked for. The classes must be registered before this, as decoding
    // makes annotations by class name.
    tryLoadAnnotationsFromFileWithError(nullptr);
}

QYLPDFOSFileAnnotationProvider::~QYLPDFOSFileAnnotationProvider() = default;

std::shared_ptr<QYLPDFOSFileAnnotationProvider> QYLPDFOSFileAnnotationProvider::create(
    const std::shared_ptr<QYLPDFOSDocumentProvider> &provider)
{
    QYLPDFOSAnnotationParser::registerClasses();
    const std::weak_ptr<QYLPDFOSDocumentProvider> weak = provider;
    // A class the document puts in place of this one is tried first; the plain class is the
    // fallback, so a provider is made either way. Both receive only a weak pointer to the document
    // provider.
    if (auto made = QYLPDFOSCreateObject<QYLPDFOSFileAnnotationProvider>(QString::fromLatin1(ClassName),
                                                                          overridesOf(provider), weak))
        return made;
    return std::make_shared<QYLPDFOSFileAnnotationProvider>(weak);
}

bool QYLPDFOSFileAnnotationProvider::respondsTo(Operation operation) const
{
    return operation != Operation::AnnotationViewClassForAnnotation;
}

// ---------------------------------------------------------------- classes

const QHash<QString, QString> &QYLPDFOSFileAnnotationProvider::subtypeClassTable()
{
    // Built once, on first use, and then shared; the language makes this initialisation
    // thread-safe.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        auto take = [&t](const QStringList &types, const QYLPDFOSModelClass &cls) {
            if (!cls.isSubclassOf(QYLPDFOSAnnotation::staticModelClass())) return;
            // A subtype claimed by two classes goes to the one taken later, because an insert
            // replaces the earlier entry.
            for (const QString &type : types) t.insert(type, cls.className());
        };
        take(QYLPDFOSStampAnnotation::supportedTypes(), QYLPDFOSStampAnnotation::staticModelClass());
        take(QYLPDFOSFreeTextAnnotation::supportedTypes(), QYLPDFOSFreeTextAnnotation::staticModelClass());
        take(QYLPDFOSWidgetAnnotation::supportedTypes(), QYLPDFOSWidgetAnnotation::staticModelClass());
        return t;
    }();
    return table;
}

QYLPDFOSFileAnnotationProvider::AnnotationFactory QYLPDFOSFileAnnotationProvider::annotationClassForType(
    const QString &subtype, QString *className) const
{
    QYLPDFOSAnnotationParser::registerClasses();
    // A subtype missing from the table gets the base class, so the annotation is still loaded and
    // keeps its place.
    const QString base = subtypeClassTable().value(subtype, kBaseClass);
    QString chosen = QYLPDFOSOverrideClass(base, overridesOf(documentProvider()));
    // An override naming an unregistered class is dropped here, as its factory could only return
    // nullptr and the annotation would be skipped while parsing.
    if (chosen.isEmpty() || !QYLPDFOSIsClassRegistered(chosen)) chosen = base;
    if (className) *className = chosen;
    return [chosen] { return makeAnnotation(chosen); };
}

quint64 QYLPDFOSFileAnnotationProvider::annotationTypeForDictionary(const PDFReaderDictionary &dictionary)
{
    const QString subtype = QYLPDFOSStringForName(dictionary, "Subtype");
    if (subtype == QLatin1String("Link")) return QYLPDFOSAnnotationTypeLink;
    if (subtype == QLatin1String("Highlight")) return QYLPDFOSAnnotationTypeHighlight;
    // Any other subtype, and a dictionary without one, counts as plain.
    return QYLPDFOSAnnotationTypePlain;
}

// ---------------------------------------------------------------- pages

QYLPDFOSAnnotationPtrList QYLPDFOSFileAnnotationProvider::annotationsForPage(quint64 page)
{
    return annotationsForPage(page, PDFReaderPage());
}

QYLPDFOSAnnotationPtrList QYLPDFOSFileAnnotationProvider::annotationsForPage(quint64 page, const PDFReaderPage &pageRef)
{
    // Once the document provider is gone the answer is empty, even for a page still in the cache.
    if (!documentProvider()) return {};
    {
        std::shared_lock lock(m_cacheLock);
        const auto it = m_annotationCache.constFind(page);
        if (it != m_annotationCache.constEnd()) return it.value();
    }
    // Lets one thread parse at a time, while pages already cached are served above without waiting
    // for it. It is taken before the cache lock, and that order must be kept.
    std::lock_guard reading(m_parseLock);
    {
        // Looks again, since another thread may have read the page during the wait. A second parse
        // would replace objects already handed out, and changes made to those would drop out of
        // the cache.
        std::shared_lock lock(m_cacheLock);
        const auto it = m_annotationCache.constFind(page);
        if (it != m_annotationCache.constEnd()) return it.value();
    }
    // Runs without the cache lock, so other pages can be read from the cache meanwhile.
    const QYLPDFOSAnnotationPtrList list = parseAnnotationsForPage(page, pageRef);
    std::unique_lock lock(m_cacheLock);
    // An empty list is stored as well, which keeps a page without annotations from being parsed on
    // each request.
    m_annotationCache.insert(page, list);
    return list;
}

bool QYLPDFOSFileAnnotationProvider::hasLoadedAnnotationsForPage(quint64 page)
{
    std::shared_lock lock(m_cacheLock);
    // True for a page known to have no annotations, since its empty list is an entry too.
    return m_annotationCache.contains(page);
}

bool QYLPDFOSFileAnnotationProvider::releaseAnnotationsForPage(quint64 page)
{
    std::unique_lock lock(m_cacheLock);
    const auto it = m_annotationCache.find(page);
    if (it == m_annotationCache.end()) return false;
    // Unsaved changes and deletions exist only in these objects, so one such annotation keeps the
    // whole page. The test and the removal share one exclusive lock, so no other thread can alter
    // the cached list in between.
    for (const QYLPDFOSAnnotationPtr &a : it.value())
        if (a && (a->isDirty() || a->isDeleted())) return false;
    m_annotationCache.erase(it);
    return true;
}

QYLPDFOSAnnotationPtrList QYLPDFOSFileAnnotationProvider::parseAnnotationsForPage(quint64 page, const PDFReaderPage &pageRef)
{
    QYLPDFOSAnnotationPtrList list;
    const auto provider = documentProvider();
    if (!provider) return list;
    PDFReaderPage ref = pageRef;
    // Only a reference requested here is released at the end; one passed in still belongs to the
    // caller.
    const bool ownRef = !ref.isValid();
    if (ownRef) ref = provider->requestPageRefForPageNumber(page + 1);
    if (ref.isValid()) {
        const PDFReaderArray annots = ref.dictionary().array("Annots");
        const int count = annots.isValid() ? annots.count() : 0;
        for (int i = 0; i < count; ++i) {
            const PDFReaderDictionary dictionary = annots.object(i).toDictionary();
            if (!dictionary.isValid()) continue;
            const AnnotationFactory factory = annotationClassForType(QYLPDFOSStringForName(dictionary, "Subtype"));
            const QYLPDFOSAnnotationPtr a = factory ? factory() : nullptr;
            if (!a) continue;
            a->initWithAnnotationDictionary(dictionary, PDFReaderArray());
            a->setPage(page);
            // The index is the place in /Annots, with skipped entries counted: if the second of
            // three cannot be read, the others get 0 and 2. Drawing finds the entry again by this
            // number.
            a->setIndexOnPage(i);
            a->setDocumentProvider(std::weak_ptr<QYLPDFOSDocumentProvider>(provider));
            // Comes after the page, index and provider are set, so that parsing can rely on them.
            a->parse();
            list.append(a);
        }
    }
    if (ownRef) provider->releasePageRef(ref);
    // Filling in the properties may have marked the annotations as changed; just read from the
    // file, they must count as unchanged or the next save would write them all.
    for (const auto &a : list) a->setDirty(false);
    return list;
}

bool QYLPDFOSFileAnnotationProvider::addAnnotations(const QYLPDFOSAnnotationPtrList &annotations, quint64 page)
{
    if (annotations.isEmpty()) return true;
    // Loads the page first. Otherwise the append below would create an entry holding only the new
    // annotations, and the page's own /Annots would no longer be read.
    annotationsForPage(page);
    const QString user = defaultAnnotationUsername();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const auto &a : annotations) {
        if (!a) continue;
        // Fills gaps only: an author or creation date already present stays. The annotations of
        // one call share the same UTC time.
        if (a->user().isEmpty() && !user.isEmpty()) a->setUser(user);
        if (!a->creationDate().isValid()) a->setCreationDate(now);
    }
    // Tying the annotations to the page asks the document provider for page infos, which is
    // done before the cache is locked.
    updateAnnotationsPageAndDocumentReference(annotations, page);
    {
        std::unique_lock lock(m_cacheLock);
        QYLPDFOSAnnotationPtrList &list = m_annotationCache[page];
        for (const auto &a : annotations)
            if (a) list.append(a);
    }
    // Posted after the cache lock is released, so an observer may call back into this provider;
    // the lock is not recursive and would block it.
    for (const auto &a : annotations)
        if (a) NotificationCenter::defaultCenter().post(QYLPDFOSAnnotationAddedNotification, QVariant::fromValue(a));
    return true;
}

void QYLPDFOSFileAnnotationProvider::setAnnotations(const std::optional<QYLPDFOSAnnotationPtrList> &annotations,
                                                    quint64 page)
{
    // No value and an empty list differ: no value removes the entry, so the page is read from the
    // file at the next request, while an empty list stays as a page without annotations.
    if (annotations) {
        updateAnnotationsPageAndDocumentReference(*annotations, page);
        std::unique_lock lock(m_cacheLock);
        m_annotationCache.insert(page, *annotations);
    } else {
        std::unique_lock lock(m_cacheLock);
        m_annotationCache.remove(page);
    }
}

void QYLPDFOSFileAnnotationProvider::updateAnnotationsPageAndDocumentReference(const QYLPDFOSAnnotationPtrList &annotations,
                                                                               quint64 page)
{
    const std::weak_ptr<QYLPDFOSDocumentProvider> provider = m_documentProvider;
    for (const auto &a : annotations) {
        if (!a) continue;
        a->setPage(page);
        a->setDocumentProvider(provider);
    }
}

QYLPDFOSAnnotationPageMap QYLPDFOSFileAnnotationProvider::annotations() const
{
    std::shared_lock lock(m_cacheLock);
    // The map is a copy, so callers can walk it without the lock, but the annotation objects in it
    // are the cached ones and changes to them show everywhere.
    return m_annotationCache;
}

QYLPDFOSAnnotationPageMap QYLPDFOSFileAnnotationProvider::dirtyAnnotations()
{
    QYLPDFOSAnnotationPageMap out;
    // Looks only at pages already in the cache and parses none, as a page that was not loaded has
    // nothing changed.
    const QYLPDFOSAnnotationPageMap cache = annotations();
    for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
        QYLPDFOSAnnotationPtrList dirty;
        for (const auto &a : it.value())
            if (a && a->isDirty()) dirty.append(a);
        // Pages without changes are left out, so an empty result means there is nothing to save.
        if (!dirty.isEmpty()) out.insert(it.key(), dirty);
    }
    return out;
}

quint64 QYLPDFOSFileAnnotationProvider::removeDeletedAnnotations()
{
    quint64 removed = 0;
    std::unique_lock lock(m_cacheLock);
    // Null entries go too and are counted. A page emptied this way keeps its entry, so its deleted
    // annotations are not read back from the file.
    for (auto it = m_annotationCache.begin(); it != m_annotationCache.end(); ++it)
        removed += quint64(it.value().removeIf([](const QYLPDFOSAnnotationPtr &a) { return !a || a->isDeleted(); }));
    return removed;
}

void QYLPDFOSFileAnnotationProvider::clearCache()
{
    // Unlike releaseAnnotationsForPage(), this has no test for unsaved changes; dirty annotations
    // are dropped with the rest.
    std::unique_lock lock(m_cacheLock);
    m_annotationCache.clear();
}

// ---------------------------------------------------------------- changes

bool QYLPDFOSFileAnnotationProvider::shouldChangeAnnotation(const QYLPDFOSAnnotation &) const { return true; }

void QYLPDFOSFileAnnotationProvider::didChangeAnnotation(const QYLPDFOSAnnotationPtr &, const QYLPDFOSAnnotationPtr &,
                                                         const QStringList &, const QVariantMap &)
{
}

// ---------------------------------------------------------------- saving and the archive

qint64 QYLPDFOSFileAnnotationProvider::saveMode() const
{
    const auto provider = documentProvider();
    const auto doc = provider ? provider->document() : nullptr;
    // The two tests below read the mode like flags: 1 is the archive, 2 the file, 3 both and 0
    // neither. Without a document both are allowed.
    return doc ? doc->annotationSaveMode() : 3;
}

bool QYLPDFOSFileAnnotationProvider::shouldEmbedAnnotations() const
{
    const qint64 mode = saveMode();
    return mode == 2 || mode == 3;
}

bool QYLPDFOSFileAnnotationProvider::shouldLoadSaveAnnotationExternally() const
{
    const qint64 mode = saveMode();
    return mode == 1 || mode == 3;
}

QString QYLPDFOSFileAnnotationProvider::cacheDirectory() const
{
    const auto provider = documentProvider();
    const auto doc = provider ? provider->document() : nullptr;
    return doc ? doc->cacheDirectory() : QString();
}

QString QYLPDFOSFileAnnotationProvider::annotationsPath() const
{
    QString explicitPath;
    {
        // Held only to copy the path, so the document is asked without the lock.
        std::lock_guard lock(m_fieldLock);
        explicitPath = m_annotationsPath;
    }
    const auto provider = documentProvider();
    const auto doc = provider ? provider->document() : nullptr;
    const QString dir = doc ? doc->cacheDirectory() : QString();
    qsizetype position = 0;
    if (doc) {
        const QList<QYLPDFOSDocumentProviderPtr> providers = doc->documentProviders();
        position = providers.indexOf(provider);
        // A provider being made is appended right after it is prepared.
        if (position < 0) position = providers.size();
    }
    // The older single name belongs to the document's first file only.
    const QString candidate = !explicitPath.isEmpty()
                                  ? explicitPath
                                  : (position == 0 && !dir.isEmpty() ? QDir(dir).filePath(QStringLiteral("annotations.qylpdfkit"))
                                                                     : QString());
    // A set path wins whether or not it exists, while the older name counts only if that file is
    // there. Otherwise the name follows the source's position: the second source of a document
    // gets "annotations_1.qylpdfkit", and the first gets "annotations_0.qylpdfkit" when no older
    // file is found.
    if (!candidate.isEmpty() && QFileInfo::exists(candidate)) return candidate;
    if (!explicitPath.isEmpty()) return explicitPath;
    if (dir.isEmpty()) return QString();
    return QDir(dir).filePath(QStringLiteral("annotations_%1.qylpdfkit").arg(qulonglong(position)));
}

void QYLPDFOSFileAnnotationProvider::setAnnotationsPath(const QString &path)
{
    std::lock_guard lock(m_fieldLock);
    m_annotationsPath = path;
}

bool QYLPDFOSFileAnnotationProvider::tryLoadAnnotationsFromFileWithError(QYLError *error)
{
    QYLError loadError;
    const std::optional<QYLPDFOSAnnotationPageMap> loaded = loadAnnotationsWithError(&loadError);
    if (!error && loaded) {
        std::unique_lock lock(m_cacheLock);
        m_annotationCache = *loaded;
    }
    if (error) *error = loadError;
    // Also true when the save mode uses no archive, because nothing is loaded then and no error is
    // set.
    return loadError.isNull();
}

std::optional<QYLPDFOSAnnotationPageMap> QYLPDFOSFileAnnotationProvider::loadAnnotationsWithError(QYLError *error)
{
    // No value without an error: the mode simply does not use an archive, which differs from one
    // that could not be read.
    if (!shouldLoadSaveAnnotationExternally()) return std::nullopt;
    const QString path = annotationsPath();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        const QYLError readError(QStringLiteral("NSCocoaErrorDomain"), 260,
                                 QStringLiteral("The file %1 could not be read: %2").arg(path, file.errorString()));
        QYLPDFOSErrorWithUnderlyingError(400, QStringLiteral("Failed to load file."), &readError, error);
        return std::nullopt;
    }
    const QByteArray data = file.readAll();
    file.close();

    const auto provider = documentProvider();
    const QYLPDFOSClassOverrides overrides = overridesOf(provider);
    try {
        QYLPDFOSAnnotationParser::registerClasses();
        // Lists the classes the archive may contain: the value classes, the kit's annotation
        // classes and the base class. Going through the table yields its values, the class names,
        // not the PDF subtypes.
        QSet<QString> allowed = QYLPDFValue::archiveClasses();
        for (const QString &name : subtypeClassTable()) allowed.insert(name);
        allowed.insert(kBaseClass);
        bool ok = false;
        QYLError decodeError;
        const QVariant root = KeyedUnarchiver::unarchivedValue(data, allowed, &ok, QStringLiteral("root"), &decodeError);
        if (!ok || root.typeId() != QMetaType::QVariantMap) {
            const QString reason = decodeError.isNull() ? QStringLiteral("the archive has no page dictionary")
                                                        : decodeError.message();
            QYLPDFOSErrorWithUnderlyingError(400, QStringLiteral("Failed to load annotations: %1").arg(reason),
                                             decodeError.isNull() ? nullptr : &decodeError, error);
            return std::nullopt;
        }
        QYLPDFOSAnnotationPageMap pages;
        const QVariantMap map = root.toMap();
        const std::weak_ptr<QYLPDFOSDocumentProvider> weak = provider;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            bool isNumber = false;
            // Keys are page numbers written as decimal text, the way saving writes them; a key
            // that is no number is passed over and the rest still loads.
            const quint64 page = it.key().toULongLong(&isNumber);
            if (!isNumber) continue;
            QYLPDFOSAnnotationPtrList list;
            for (const QVariant &item : it.value().toList()) {
                auto a = std::dynamic_pointer_cast<QYLPDFOSAnnotation>(item.value<QYLPDFOSModelPtr>());
                if (!a) continue;
                // Replaced before the page and provider are set, so that these land on the object
                // that is kept.
                a = asOverrideClass(a, overrides);
                a->setPage(page);
                a->setDocumentProvider(weak);
                // Follows the setters, so that an annotation from the archive starts out
                // unchanged.
                a->setDirty(false);
                list.append(a);
            }
            // An empty list is kept: a page whose annotations were all deleted was archived that
            // way, and the entry stops its /Annots from being read again.
            pages.insert(page, list);
        }
        return pages;
    } catch (const std::exception &e) {
        QYLPDFOSErrorWithCode(400, QStringLiteral("Failed to load annotations: %1").arg(exceptionText(e)), error);
        return std::nullopt;
    }
}

bool QYLPDFOSFileAnnotationProvider::saveAnnotationsWithError(QYLError *error)
{
    // Collects an error that need not stop the save; it can reach the caller even with a true
    // result.
    QYLError e;
    const auto provider = documentProvider();
    if (!provider) {
        QYLError::set(error, e);
        return false;
    }
    if (shouldEmbedAnnotations() && provider->canEmbedAnnotations()) {
        const QYLPDFOSDocumentParserPtr parser = provider->documentParser();
        const bool withArchive = shouldLoadSaveAnnotationExternally();
        QYLPDFOSAnnotationsByPage byPage;
        // Annotations that have no place in the file (those the archive brought, clean) are
        // written too: once the file holds everything, the archive can go.
        QYLPDFOSAnnotationPtrList unplaced;
        const QYLPDFOSAnnotationPageMap cache = annotations();
        for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
            QList<QYLPDFOSWritableAnnotationPtr> list;
            for (const auto &a : it.value()) {
                if (!a) continue;
                // Picked only when an archive is in use, and only if clean and without an index:
                // changed ones count as dirty already, and deleted ones must not be written.
                if (withArchive && !a->isDeleted() && !a->isDirty() && a->indexOnPage() < 0) unplaced.append(a);
                // Deleted annotations are passed on too, since the parser has to learn what to
                // take out of the file.
                list.append(a);
            }
            byPage.insert(qint64(it.key()), list);
        }
        // Marked as changed so that the parser writes them; the mark is taken back below from
        // those that still have no index.
        for (const auto &a : unplaced) a->setDirty(true);
        if (parser && parser->saveAnnotations(byPage, &e)) {
            // Only after a successful write: removed earlier, the deletions would be unknown to
            // the parser and the entries would stay in the file.
            removeDeletedAnnotations();
            // What the file now holds is what the next opening must read: an archive left
            // behind would stand in for the page's /Annots. An annotation the file still has
            // no place for (a kind the kit cannot write) keeps the archive, brought up to date
            // below.
            bool everythingPlaced = true;
            // An annotation counts as placed once it has an index on its page, so this relies on
            // the save having set the indexes.
            for (const auto &list : annotations())
                for (const auto &a : list)
                    if (a && !a->isDeleted() && a->indexOnPage() < 0) everythingPlaced = false;
            if (!withArchive || everythingPlaced) {
                if (withArchive) {
                    const QString path = annotationsPath();
                    if (!path.isEmpty() && QFileInfo::exists(path)) QFile::remove(path);
                }
                if (!e.isNull()) QYLError::set(error, e);
                return true;
            }
        }
        // Not written: they are as clean as they were (the archive keeps them).
        for (const auto &a : unplaced)
            if (a->indexOnPage() < 0) a->setDirty(false);
    }
    // Reached when the file may not be written, when writing it failed, or when it left something
    // without a place.
    if (shouldLoadSaveAnnotationExternally()) {
        try {
            const auto doc = provider->document();
            QYLError directoryError;
            // A directory that cannot be made is only noted here; whether the save fails is
            // decided by the write itself.
            if (doc && !doc->ensureCacheDirectoryExistsWithError(&directoryError)) e = directoryError;
            // Deleted annotations leave the cache first. A page that loses all of them still gets
            // an empty list in the archive, which loading turns back into an empty page.
            removeDeletedAnnotations();
            QVariantMap root;
            const QYLPDFOSAnnotationPageMap cache = annotations();
            for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
                QVariantList list;
                for (const auto &a : it.value())
                    if (a && !a->isDeleted()) list.append(QVariant::fromValue(std::static_pointer_cast<QYLPDFOSModel>(a)));
                root.insert(QString::number(it.key()), list);
            }
            QYLError archiveError;
            const QByteArray bytes = KeyedArchiver::archivedValue(root, QStringLiteral("root"), &archiveError);
            const QString path = annotationsPath();
            // QSaveFile writes to a temporary file and replaces the target only at commit(), so a
            // failed write leaves the previous archive as it was.
            QSaveFile file(path);
            QString failure;
            // The order matters: with nothing to archive or no path the file is not even opened,
            // and the first cause found is the one reported.
            if (bytes.isEmpty()) failure = archiveError.isNull() ? QStringLiteral("nothing to archive") : archiveError.message();
            else if (path.isEmpty()) failure = QStringLiteral("no archive path");
            else if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
                failure = file.errorString();
            if (!failure.isEmpty()) {
                QYLPDFOSErrorWithCode(410, QStringLiteral("Failed to write annotations: %1").arg(failure), error);
                return false;
            }
            if (!e.isNull()) QYLError::set(error, e);
            return true;
        } catch (const std::exception &ex) {
            QYLPDFOSErrorWithCode(410, QStringLiteral("Failed to write annotations: %1").arg(exceptionText(ex)), error);
            return false;
        }
    }
    // No archive is allowed and the file was not written, as in mode 0 or after a failed write in
    // mode 2, so the changes are still unsaved.
    if (!e.isNull()) QYLError::set(error, e);
    return false;
}

// ---------------------------------------------------------------- accessors

std::shared_ptr<QYLPDFOSAnnotationProviderChangeNotifier> QYLPDFOSFileAnnotationProvider::providerDelegate() const
{
    std::lock_guard lock(m_fieldLock);
    // Held weakly, so the result is null once the notifier is gone, and callers must test it.
    return m_providerDelegate.lock();
}

void QYLPDFOSFileAnnotationProvider::setProviderDelegate(const std::weak_ptr<QYLPDFOSAnnotationProviderChangeNotifier> &delegate)
{
    std::lock_guard lock(m_fieldLock);
    m_providerDelegate = delegate;
}

QString QYLPDFOSFileAnnotationProvider::defaultAnnotationUsername() const
{
    {
        // The lock ends with this block, before the document is asked for its name.
        std::lock_guard lock(m_fieldLock);
        if (!m_defaultAnnotationUsername.isEmpty()) return m_defaultAnnotationUsername;
    }
    // A provider made before the name reached it takes the document's.
    const auto provider = documentProvider();
    const auto doc = provider ? provider->document() : nullptr;
    return doc ? doc->defaultAnnotationUsername() : QString();
}

void QYLPDFOSFileAnnotationProvider::setDefaultAnnotationUsername(const QString &name)
{
    std::lock_guard lock(m_fieldLock);
    m_defaultAnnotationUsername = name;
}

QString QYLPDFOSFileAnnotationProvider::protocolString() const
{
    std::lock_guard lock(m_fieldLock);
    return m_protocolString;
}

void QYLPDFOSFileAnnotationProvider::setProtocolString(const QString &protocolString)
{
    {
        // The lock ends with this block, so clearCache() takes the cache lock without holding this
        // one.
        std::lock_guard lock(m_fieldLock);
        m_protocolString = protocolString;
    }
    // Every new setting counts as a different one: the pages are read again.
    clearCache();
}

QVariantMap QYLPDFOSFileAnnotationProvider::namedDestinations() const
{
    std::lock_guard lock(m_fieldLock);
    return m_namedDestinations;
}

QString QYLPDFOSFileAnnotationProvider::description() const
{
    // Works on a copy of the cache and lists loaded pages only, for example "0 = (2 annotations);
    // 4 = (1 annotations)". It takes the cache lock, so it must not be called by code that holds
    // that lock exclusively.
    const QYLPDFOSAnnotationPageMap cache = annotations();
    QStringList pages;
    for (auto it = cache.cbegin(); it != cache.cend(); ++it)
        pages << QStringLiteral("%1 = (%2 annotations)").arg(it.key()).arg(it.value().size());
    return QStringLiteral("<%1: %2 {%3}>")
        .arg(QString::fromLatin1(ClassName), QString::asprintf("%p", static_cast<const void *>(this)),
             pages.join(QStringLiteral("; ")));
}
