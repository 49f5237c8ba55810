#pragma once
// QYLPDFOSDocument: the kit's document, one logical PDF over one or more sources (files named
// relative to a base folder URL, in-memory data blocks, a data provider). It owns one
// QYLPDFOSDocumentProvider per source and shows the pages of all of them as one run numbered
// from 0. It carries the settings (page box, page range, password, annotation and render
// settings, class overrides), its identity (UID), its cache folder
// Library/PrivateDocuments/QYLPDFOSKit/<UID>, and archiving and copying.
//
// The cache folder remembers which file it belongs to: a "fingerprint" file in it holds the
// size and modification time of every source file. When the document first uses its folder
// and the files differ (another file now lies at the same path), the old folder is moved
// aside ("<UID>.replaced-<time>", kept) and a fresh one is started, so that a new file never
// inherits another file's annotation archive and caches. The document renews the
// fingerprint when it writes into its folder, when its caches are cleared (the engines clear
// them after saving the file) and when it goes away, so the application's own saves do not
// count as a new file.
//
// Threads: a serial "com.QYLPDFOSKit.documentProviderQueue", entered re-entrantly, guards the
// provider list, the page count, the data list and the file-URL cache. Render calls may come
// from any thread (see QYLPDFOSDocument+Rendering.cpp).
#include "pdfkit/annotations/QYLPDFOSAnnotationDocumentProvider.h"
#include "pdfkit/document/QYLPDFOSDocumentProvider.h"
#include "pdfkit/helpers/QYLPDFOSKitHelpers.h"
#include "pdfkit/document/QYLPDFOSPageInfo.h"
#include "pdfkit/rendering/QYLPDFOSPageRenderer.h"
#include "platform/KeyedArchiver.h"
#include "platform/graphics/QYLColor.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>

class QYLDrawingContext;

// Optional operations of the document's delegate (annotation settings use it).
class QYLPDFOSDocumentDelegate {
public:
    virtual ~QYLPDFOSDocumentDelegate() = default;
};

class QYLPDFOSDocument : public std::enable_shared_from_this<QYLPDFOSDocument>,
                         public KeyedArchivable,
                         public QYLPDFOSAnnotationDocument,
                         public QYLPDFOSDocumentProviderDelegate {
public:
    static constexpr char ClassName[] = "QYLPDFOSDocument";
    using Ptr = std::shared_ptr<QYLPDFOSDocument>;
    static constexpr quint64 PageCountNotComputed = std::numeric_limits<quint64>::max();

    // ---- creation
    static Ptr PDFDocument();
    static Ptr PDFDocumentWithData(const QByteArray &data);
    static Ptr PDFDocumentWithDataArray(const QList<QByteArray> &dataArray);
    static Ptr PDFDocumentWithURL(const QUrl &url);
    // `baseURL` may be empty: the file names are then full paths.
    static Ptr PDFDocumentWithBaseURL(const QUrl &baseURL, const QStringList &files);
    // The files made from `fileTemplate` with every number from startPage to endPage for its
    // page-number placeholder "%[0-9]*d" (any other "%" stays as written); nullptr when the
    // template has no placeholder.
    static Ptr PDFDocumentWithBaseURL(const QUrl &baseURL, const QString &fileTemplate, qint32 startPage, qint32 endPage);
    // The file names a template gives (also used by the template creation).
    static QStringList filesFromTemplate(const QString &fileTemplate, qint32 startPage, qint32 endPage, bool *ok = nullptr);

    QYLPDFOSDocument();
    ~QYLPDFOSDocument() override;
    QYLPDFOSDocument(const QYLPDFOSDocument &) = delete;
    QYLPDFOSDocument &operator=(const QYLPDFOSDocument &) = delete;

    // ---- sources
    QUrl basePath() const;
    void setBasePath(const QUrl &basePath);
    QStringList files() const;
    // Keeps only strings (a QVariantList may hold anything); "file://localhost/..." becomes its path.
    void setFiles(const QVariantList &files);
    void setFiles(const QStringList &files);
    QUrl fileURL() const;
    void setFileURL(const QVariant &url);
    QList<QByteArray> dataArray() const;
    void setDataArray(const QList<QByteArray> &dataArray);
    QByteArray data() const;
    QYLPDFOSDataProviderPtr dataProvider() const;
    void setDataProvider(const QYLPDFOSDataProviderPtr &dataProvider);
    void appendFile(const QString &path);
    QUrl fileURLWithFileName(const QString &fileName);
    QList<QUrl> filesWithBasePath();
    QUrl URLForFileIndex(qint64 index);
    qint64 fileIndexForPage(quint64 page);
    QUrl pathForPage(quint64 page);
    QString fileNameForPage(quint64 page);
    QString fileNameForIndex(qint64 index);
    // File name -> bytes of every source, in source order.
    QYLPDFOSOrderedDictionary<QString, QByteArray> fileNamesWithDataDictionary();

    // ---- providers
    QList<QYLPDFOSDocumentProviderPtr> documentProviders();
    void createDocumentProviders();
    void destroyDocumentProviders();
    QYLPDFOSDocumentProviderPtr documentProviderForPage(quint64 page);
    QYLPDFOSDocumentProviderPtr didCreateDocumentProvider(const QYLPDFOSDocumentProviderPtr &provider);
    void clearCache();
    void didReceiveMemoryWarning();
    std::function<void(const QYLPDFOSDocumentProviderPtr &)> didCreateDocumentProviderBlock() const;
    void setDidCreateDocumentProviderBlock(std::function<void(const QYLPDFOSDocumentProviderPtr &)> block);

    // ---- pages
    quint64 pageCount();
    void invalidatePageCount();
    QYLPDFOSIndexSet pageRange() const;
    void setPageRange(const QYLPDFOSIndexSet &pageRange);
    quint64 pageOffsetForPage(quint64 page);
    quint64 pageOffsetForDocumentProvider(const QYLPDFOSDocumentProvider *provider);
    quint64 pageNumberForPage(quint64 page);
    quint64 compensatedPageForPage(quint64 page);
    QYLPDFOSPageInfoPtr pageInfoForPage(quint64 page, const PDFReaderPage &pageRef = PDFReaderPage());
    QYLPDFOSPageInfoPtr pageInfoForPageNoFetching(quint64 page);
    bool hasPageInfoForPage(quint64 page);
    QYLPDFOSPageInfoPtr nearestPageInfoForPage(quint64 page);
    QRectF rectBoxForPage(quint64 page);
    quint64 rotationForPage(quint64 page);
    int PDFBox() const { return m_PDFBox.load(); }
    void setPDFBox(int box);
    bool isAspectRatioEqual() const { return m_aspectRatioEqual.load(); }
    void setAspectRatioEqual(bool equal) { m_aspectRatioEqual = equal; }
    double aspectRatioVariance();
    void fillPageInfoCache();
    // Loads the metadata and the page infos, and the annotations of page 0 through the first
    // provider's annotation parser when there is one.
    void fillCache();
    bool isValid() { return pageCount() != 0; }

    // ---- PDF properties (of the first provider unless a page is named)
    QVariantMap metadata();
    bool isTitleLoaded();
    QString title();
    void setTitle(const QString &title);
    bool isEncrypted();
    QString encryptionFilter();
    bool isLocked();
    bool allowsPrinting();
    bool canEmbedAnnotations();
    bool allowsCopying();
    void setAllowsCopying(bool allowsCopying);
    bool allowsCopyingForPage(quint64 page);
    QYLPDFOSDocumentParserPtr documentParserForPage(quint64 page);

    // ---- password
    QString password();
    void setPassword(const QString &password);
    bool unlockWithPassword(const QString &password);

    // ---- identity
    QString UID();
    void setUID(const QString &uid);
    QString generateUID();
    size_t hash();
    bool isEqualToDocument(QYLPDFOSDocument &other);
    bool isEqual(QYLPDFOSDocument *other);
    QString description();

    // ---- cache folder
    QString cacheDirectory();
    void setCacheDirectory(const QString &cacheDirectory);
    bool ensureCacheDirectoryExistsWithError(QYLError *error = nullptr);
    // The default parent of the cache folders: <Library>/PrivateDocuments/QYLPDFOSKit.
    static QString defaultCacheDirectory();
    // The fingerprint text of the current source files ("" for a document without files).
    QString sourceFingerprint();
    qint64 cacheStrategy() const { return m_cacheStrategy; }
    void setCacheStrategy(qint64 strategy) { m_cacheStrategy = strategy; }
    std::shared_ptr<void> displayingPdfController() const { return m_displayingPdfController.lock(); }
    void setDisplayingPdfController(const std::weak_ptr<void> &controller) { m_displayingPdfController = controller; }
    quint64 displayingPage() const { return m_displayingPage; }
    void setDisplayingPage(quint64 page) { m_displayingPage = page; }

    // ---- annotation settings
    bool isAnnotationsEnabled() const { return m_annotationsEnabled; }
    void setAnnotationsEnabled(bool enabled) { m_annotationsEnabled = enabled; }
    QStringList editableAnnotationTypes() const;
    void setEditableAnnotationTypes(const QStringList &types);
    qint64 annotationSaveMode() const { return m_annotationSaveMode; }
    void setAnnotationSaveMode(qint64 mode) { m_annotationSaveMode = mode; }
    QString defaultAnnotationUsername() const;
    void setDefaultAnnotationUsername(const QString &name);
    std::shared_ptr<QYLPDFOSDocumentDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::weak_ptr<QYLPDFOSDocumentDelegate> &delegate) { m_delegate = delegate; }

    // ---- class overrides
    QYLPDFOSClassOverrides overrideClassNames() const;
    // Throws std::invalid_argument for a value that is not a subclass of its key.
    void setOverrideClassNames(const QYLPDFOSClassOverrides &overrides);
    QString classForClass(const QString &className) const;

    // ---- rendering
    QVariantMap renderOptions() const;
    void setRenderOptions(const QVariantMap &options);
    QYLColor backgroundColor() const;
    void setBackgroundColor(const QYLColor &color);
    QYLColor backgroundColorForPage(quint64 page) const;
    // An image of `clip` (the null rectangle: the whole page) of the page drawn at `size`; a
    // null image for an empty size.
    QImage renderImageForPage(quint64 page, const QSizeF &size, const QRectF &clip,
                              const QYLPDFOSAnnotationList *annotations, const QVariantMap &options);
    void renderPage(quint64 page, QYLDrawingContext *context, const QSizeF &size, const QRectF &clip,
                    const QYLPDFOSAnnotationList *annotations, const QVariantMap &options);
    virtual QUrl cachedImageURLForPage(quint64 page, const QSizeF &size);
    virtual void drawOverlayRect(const QRectF &rect, QYLDrawingContext *context, quint64 page, double zoomScale,
                                 const QSizeF &size);
    virtual QVariant pageContentForPage(quint64 page);

    // ---- coding and copying
    QString archiveClassName() const override { return QString::fromLatin1(ClassName); }
    void encodeWithCoder(KeyedArchiver &coder) const override;
    static std::shared_ptr<QYLPDFOSDocument> decode(KeyedUnarchiver &coder);
    static void registerArchiveClass();
    Ptr copy();

    // The kit's own append keeps the cache folder this file's: the fingerprint is renewed.
    void documentProviderDidAppendData(QYLPDFOSDocumentProvider *provider, const QByteArray &data) override;

    // ---- what annotations ask
    QString annotationDocumentUID() const override;
    qint64 annotationPageOffset(const QYLPDFOSAnnotationDocumentProvider *provider) const override;

private:
    static Ptr make();
    void startObserving();
    void initWithBaseURLFiles(const QUrl &baseURL, const QStringList &files);
    void setFilesInternal(const QStringList &files);
    void validateCacheDirectoryOnce();
    void writeFingerprint();
    QList<QYLPDFOSDocumentProviderPtr> providersSnapshot();

    std::atomic<quint64> m_pageCount{PageCountNotComputed};
    QHash<QString, QUrl> m_fileURLCache;
    DispatchQueuePtr m_documentProviderQueue;
    std::optional<QList<QYLPDFOSDocumentProviderPtr>> m_purgingDocumentProvider;
    std::atomic<bool> m_annotationsEnabled{true};
    std::atomic<bool> m_aspectRatioEqual{false};
    std::atomic<int> m_PDFBox{1};
    std::optional<QList<QYLPDFOSDocumentProviderPtr>> m_documentProviders;
    QYLPDFOSDataProviderPtr m_dataProvider;
    QUrl m_basePath;
    QStringList m_files;
    QString m_title;
    QString m_password;
    std::weak_ptr<QYLPDFOSDocumentDelegate> m_delegate;
    QList<QByteArray> m_dataArray;
    QString m_UID;
    QStringList m_editableAnnotationTypes;
    std::atomic<qint64> m_annotationSaveMode{3};
    QString m_defaultAnnotationUsername;
    QYLPDFOSIndexSet m_pageRange;
    QString m_cacheDirectory;
    std::atomic<qint64> m_cacheStrategy{-1};
    std::weak_ptr<void> m_displayingPdfController;
    std::atomic<quint64> m_displayingPage{0};
    QVariantMap m_renderOptions;
    QYLColor m_backgroundColor = QYLColor::gray(1, 1);
    QYLPDFOSClassOverrides m_overrideClassNames;
    std::function<void(const QYLPDFOSDocumentProviderPtr &)> m_didCreateDocumentProviderBlock;
    bool m_cacheValidated = false;
    QYLObserverToken m_memoryObserver;
    mutable std::recursive_mutex m_fieldLock;  // settings read from any thread
};
using QYLPDFOSDocumentPtr = QYLPDFOSDocument::Ptr;
Q_DECLARE_METATYPE(std::shared_ptr<QYLPDFOSDocument>)
