#pragma once
// QYLPDFOSAnnotationParser: the annotation store of one document provider. It owns a chain of
// annotation providers (here one: the provider's QYLPDFOSFileAnnotationProvider), merges what
// they answer, filters by kind, ties every annotation it hands out to its document provider,
// forwards change notifications about annotations of its own document, collects the changed
// annotations and saves them.
//
// The document provider makes its parser on first use through the kit's class registry
// ("QYLPDFOSAnnotationParser", after the document's class overrides). registerClasses() puts
// the kit's annotation classes, the file annotation provider, this parser and the provider's
// hooks (saving, the default author, loading a page) into the registry; it runs once per
// process, before main() and again (doing nothing) from every entry of this module.
//
// Page arguments are 0-based within the document provider; type arguments are kind masks
// (QYLPDFOSAnnotationTypeAll for every kind).
//
// Threads: the parser keeps no annotations; its member list is guarded by a mutex and handed
// out as a copy. Notifications arrive on the poster's thread.
#include "pdfkit/annotations/QYLPDFOSAnnotationProvider.h"
#include "pdfkit/annotations/QYLPDFOSFileAnnotationProvider.h"
#include "platform/NotificationCenter.h"

#include <QList>
#include <QString>
#include <memory>
#include <mutex>

class QYLPDFOSAnnotationParser : public QYLPDFOSAnnotationProviderChangeNotifier,
                                 public std::enable_shared_from_this<QYLPDFOSAnnotationParser> {
public:
    static constexpr char ClassName[] = "QYLPDFOSAnnotationParser";

    // Registers the module's classes and hooks (idempotent).
    static void registerClasses();

    // A parser with its file annotation provider as the only member, observing the change
    // notification.
    static std::shared_ptr<QYLPDFOSAnnotationParser> create(const std::weak_ptr<QYLPDFOSDocumentProvider> &provider);
    explicit QYLPDFOSAnnotationParser(const std::weak_ptr<QYLPDFOSDocumentProvider> &provider);
    // Makes the file annotation provider and starts observing; create() calls it.
    virtual void initWithDocumentProvider();
    ~QYLPDFOSAnnotationParser() override;
    QYLPDFOSAnnotationParser(const QYLPDFOSAnnotationParser &) = delete;
    QYLPDFOSAnnotationParser &operator=(const QYLPDFOSAnnotationParser &) = delete;

    // ---- members
    QList<QYLPDFOSAnnotationProviderPtr> annotationProviders() const;
    // The parser becomes the delegate of the new members; the old ones lose theirs.
    void setAnnotationProviders(const QList<QYLPDFOSAnnotationProviderPtr> &providers);
    static void setProviderDelegate(const std::weak_ptr<QYLPDFOSAnnotationProviderChangeNotifier> &delegate,
                                    const QList<QYLPDFOSAnnotationProviderPtr> &providers);
    QYLPDFOSFileAnnotationProviderPtr fileAnnotationProvider() const { return m_fileAnnotationProvider; }
    std::shared_ptr<QYLPDFOSDocumentProvider> documentProvider() const;
    void setDocumentProvider(const std::weak_ptr<QYLPDFOSDocumentProvider> &provider);
    std::shared_ptr<QYLPDFOSDocumentProvider> parentDocumentProvider() const override { return documentProvider(); }
    QString description() const;

    // ---- reading
    QYLPDFOSAnnotationPtrList annotationsForPage(quint64 page, quint64 type, const PDFReaderPage &pageRef = PDFReaderPage());
    // Page -> non-empty list, for the provider's pages firstPageIndex() .. pageCount() - 1.
    QYLPDFOSAnnotationPageMap allAnnotationsOfType(quint64 type);
    bool hasLoadedAnnotationsForPage(quint64 page) const;
    QYLPDFOSAnnotationPageMap dirtyAnnotations() const;
    // The first member's class, else defaultAnnotationViewClassForAnnotation(), after the
    // document's class overrides; "" for none.
    QString annotationViewClassForAnnotation(const QYLPDFOSAnnotation &annotation) const;
    virtual QString defaultAnnotationViewClassForAnnotation(const QYLPDFOSAnnotation &annotation) const;

    // ---- writing
    bool addAnnotations(const QYLPDFOSAnnotationPtrList &annotations, quint64 page);
    bool saveAnnotationsWithError(QYLError *error);
    void setAnnotations(const std::optional<QYLPDFOSAnnotationPtrList> &annotations, quint64 page);
    void clearCache();
    QString protocolString() const;
    void setProtocolString(const QString &protocolString);
    QString annotationsPath() const;
    void setAnnotationsPath(const QString &path);

    // ---- changes
    void annotationsChanged(const QYLNotification &notification);
    void didChangeAnnotation(const QYLPDFOSAnnotationPtr &annotation, const QYLPDFOSAnnotationPtr &original,
                             const QStringList &keyPaths, const QVariantMap &options);
    void updateAnnotations(const QYLPDFOSAnnotationPtrList &annotations,
                           const QYLPDFOSAnnotationPtrList &originalAnnotations, bool animated) override;

private:
    mutable std::mutex m_lock;   // m_annotationProviders, m_documentProvider
    QList<QYLPDFOSAnnotationProviderPtr> m_annotationProviders;
    QYLPDFOSFileAnnotationProviderPtr m_fileAnnotationProvider;
    std::weak_ptr<QYLPDFOSDocumentProvider> m_documentProvider;
    QYLObserverToken m_changeObserver;
};
using QYLPDFOSAnnotationParserPtr = std::shared_ptr<QYLPDFOSAnnotationParser>;
