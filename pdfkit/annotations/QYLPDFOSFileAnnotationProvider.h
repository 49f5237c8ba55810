#pragma once
// QYLPDFOSFileAnnotationProvider: the kit annotations of one document provider (one PDF file of
// a kit document), page by page.
//
// A page's /Annots is read the first time the page is asked for: one annotation per element
// that is a dictionary (elements of another kind are skipped, so indexOnPage is always the
// element's position), made with the class of its subtype (Stamp, FreeText and Widget have
// their own classes, everything else is a QYLPDFOSAnnotation), after the kit document's class
// overrides. A page without annotations is kept as an empty list and not read again. Freshly
// read annotations are clean.
//
// Saving follows the kit document's annotationSaveMode: 0 nothing, 1 the external archive, 2
// embedding into the PDF file (the document parser's annotation writer), 3 both (embedding
// first; the archive when embedding is impossible or fails). In mode 3 an embedding also writes
// every annotation that has no place in the file yet (indexOnPage -1, such as those the archive
// brought), and after it the archive file of this provider is removed, so that what is now in
// the file is what the next opening reads; when an annotation still has no place (a kind the
// kit cannot write), the archive is written anew instead and kept.
//
// External archive: a keyed archive (platform/KeyedArchiver) with the root key "root": a map
// page index -> list of annotations (deleted ones left out), each recorded under its class
// name with the model coding (QYLPDFOSModel). It lies in the document's cache folder:
// "annotations_<n>.qylpdfkit" with n the provider's position among the document's providers;
// an existing "annotations.qylpdfkit" there (the name of older archives) is read by the first
// provider only. An explicit annotationsPath replaces both. The archive is written to a
// temporary file and renamed into place (QSaveFile), so an interrupted save leaves the old
// archive intact. The archive is loaded when the provider is made (when the save mode includes
// it); the loaded pages count as read and their annotations are clean.
//
// Errors (domain "com.QYLPDFOSKit.error"): 400 "Failed to load file." (underlying: the read
// error), 400 "Failed to load annotations: ..." for an archive that does not decode, 410
// "Failed to write annotations: ..." when the archive cannot be written.
//
// Threads: any thread may call. A reader-writer lock guards the page cache; every list handed
// out is a copy taken under it. Reading a page that is not cached is serialised by a per-provider
// lock with a second look-up under it, so each page is read once even when several threads ask
// at the same time. The annotations' own fields are not guarded.
#include "pdfkit/annotations/QYLPDFOSAnnotationProvider.h"

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>

inline const QString QYLPDFOSAnnotationAddedNotification = QStringLiteral("QYLPDFOSAnnotationAddedNotification");

class QYLPDFOSFileAnnotationProvider : public QYLPDFOSAnnotationProvider,
                                       public std::enable_shared_from_this<QYLPDFOSFileAnnotationProvider> {
public:
    static constexpr char ClassName[] = "QYLPDFOSFileAnnotationProvider";
    // A factory that makes the annotation of a dictionary.
    using AnnotationFactory = std::function<QYLPDFOSAnnotationPtr()>;

    // Stores the provider weakly and loads the archive (errors are not kept).
    explicit QYLPDFOSFileAnnotationProvider(const std::weak_ptr<QYLPDFOSDocumentProvider> &documentProvider);
    ~QYLPDFOSFileAnnotationProvider() override;
    QYLPDFOSFileAnnotationProvider(const QYLPDFOSFileAnnotationProvider &) = delete;
    QYLPDFOSFileAnnotationProvider &operator=(const QYLPDFOSFileAnnotationProvider &) = delete;

    // Through the kit's class registry (and the document's overrides).
    static std::shared_ptr<QYLPDFOSFileAnnotationProvider> create(const std::shared_ptr<QYLPDFOSDocumentProvider> &provider);

    bool respondsTo(Operation operation) const override;

    // ---- pages
    QYLPDFOSAnnotationPtrList annotationsForPage(quint64 page) override;
    QYLPDFOSAnnotationPtrList annotationsForPage(quint64 page, const PDFReaderPage &pageRef) override;
    bool hasLoadedAnnotationsForPage(quint64 page) override;
    // Lets go of the records of `page` read from the file, when it has some and none of them
    // was changed, added or deleted: the next request reads the page again. False when the
    // page's records stay.
    bool releaseAnnotationsForPage(quint64 page);
    // Reads the page's /Annots (a page reference given is not given back).
    virtual QYLPDFOSAnnotationPtrList parseAnnotationsForPage(quint64 page, const PDFReaderPage &pageRef);
    // Always true.
    bool addAnnotations(const QYLPDFOSAnnotationPtrList &annotations, quint64 page) override;
    // With a list: ties every annotation to the page and the provider and stores a copy; with
    // nothing (std::nullopt): the page counts as not read.
    void setAnnotations(const std::optional<QYLPDFOSAnnotationPtrList> &annotations, quint64 page);
    void updateAnnotationsPageAndDocumentReference(const QYLPDFOSAnnotationPtrList &annotations, quint64 page);
    // A copy of the cache.
    QYLPDFOSAnnotationPageMap annotations() const;
    QYLPDFOSAnnotationPageMap dirtyAnnotations() override;
    // Takes the deleted annotations out of every list; answers how many.
    quint64 removeDeletedAnnotations();
    void clearCache();

    // ---- changes
    bool shouldChangeAnnotation(const QYLPDFOSAnnotation &annotation) const;
    void didChangeAnnotation(const QYLPDFOSAnnotationPtr &annotation, const QYLPDFOSAnnotationPtr &original,
                             const QStringList &keyPaths, const QVariantMap &options) override;

    // ---- saving and the archive
    bool shouldEmbedAnnotations() const;
    bool shouldLoadSaveAnnotationExternally() const;
    bool saveAnnotationsWithError(QYLError *error) override;
    // Without an error slot a loaded archive replaces the cache; with one only the error is told.
    bool tryLoadAnnotationsFromFileWithError(QYLError *error);
    // The archive's pages (annotations clean and tied to this provider); std::nullopt when
    // nothing was loaded.
    std::optional<QYLPDFOSAnnotationPageMap> loadAnnotationsWithError(QYLError *error);
    QString annotationsPath() const;
    void setAnnotationsPath(const QString &path);

    // ---- classes
    // The factory of the class for a subtype name, after the document's class overrides, and
    // that class's name.
    AnnotationFactory annotationClassForType(const QString &subtype, QString *className = nullptr) const;
    // "Link" 2, "Highlight" 4, anything else 1.
    static quint64 annotationTypeForDictionary(const PDFReaderDictionary &dictionary);
    // Subtype name -> class name of the kit's own annotation classes.
    static const QHash<QString, QString> &subtypeClassTable();

    // ---- accessors
    std::shared_ptr<QYLPDFOSAnnotationProviderChangeNotifier> providerDelegate() const override;
    void setProviderDelegate(const std::weak_ptr<QYLPDFOSAnnotationProviderChangeNotifier> &delegate) override;
    std::shared_ptr<QYLPDFOSDocumentProvider> documentProvider() const { return m_documentProvider.lock(); }
    QString defaultAnnotationUsername() const;
    void setDefaultAnnotationUsername(const QString &name);
    QString protocolString() const;
    // A different string forgets every page.
    void setProtocolString(const QString &protocolString);
    QVariantMap namedDestinations() const;
    QString description() const;

private:
    qint64 saveMode() const;
    QString cacheDirectory() const;

    mutable std::shared_mutex m_cacheLock;   // guards m_annotationCache
    QYLPDFOSAnnotationPageMap m_annotationCache;
    std::mutex m_parseLock;                  // one page read at a time
    mutable std::mutex m_fieldLock;          // the settings below
    std::weak_ptr<QYLPDFOSAnnotationProviderChangeNotifier> m_providerDelegate;
    std::weak_ptr<QYLPDFOSDocumentProvider> m_documentProvider;
    QString m_defaultAnnotationUsername;
    QString m_protocolString = QStringLiteral("qylpdfkit://");
    QString m_annotationsPath;
    QVariantMap m_namedDestinations;
};
using QYLPDFOSFileAnnotationProviderPtr = std::shared_ptr<QYLPDFOSFileAnnotationProvider>;
