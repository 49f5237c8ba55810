/*
 * Passes a document's annotation requests on to the annotation parsers of its sources, translating
 * between the document's page numbers and those of each source. Requests for one page go through
 * annotationParserForPage(), which respects the annotations switch, while requests for the whole
 * document walk the providers in order. Every operation first has the annotation classes
 * registered. Saving collects what has changed, lets each provider write, then drops the providers
 * and tells the delegate.
 */
#include "pdfkit/annotations/QYLPDFOSDocument+Annotations.h"

#include "platform/DispatchQueue.h"

#include <mutex>

namespace QYLPDFOSDocumentAnnotations {

QYLPDFOSAnnotationParserPtr annotationParserForPage(const QYLPDFOSDocumentPtr &document, quint64 page)
{
    QYLPDFOSAnnotationParser::registerClasses();
    if (!document || !document->isAnnotationsEnabled()) return nullptr;
    const auto provider = document->documentProviderForPage(page);
    return provider ? provider->annotationParser() : nullptr;
}

QYLPDFOSAnnotationParserPtr annotationParser(const QYLPDFOSDocumentPtr &document)
{
    // Stands for the source that holds page 0 only; in a document of several sources the others
    // have their own parsers.
    return annotationParserForPage(document, 0);
}

std::optional<QYLPDFOSAnnotationPtrList> annotationsForPage(const QYLPDFOSDocumentPtr &document, quint64 page,
                                                            quint64 type)
{
    const auto parser = annotationParserForPage(document, page);
    if (!parser) return std::nullopt;
    // The document's page number picks the parser, but the parser is asked with the number inside
    // its own source.
    return parser->annotationsForPage(document->compensatedPageForPage(page), type);
}

void addAnnotations(const QYLPDFOSDocumentPtr &document, const QYLPDFOSAnnotationPtrList &annotations, quint64 page)
{
    const auto parser = annotationParserForPage(document, page);
    if (parser) parser->addAnnotations(annotations, document->compensatedPageForPage(page));
}

QYLPDFOSAnnotationPageMap allAnnotationsOfType(const QYLPDFOSDocumentPtr &document, quint64 type)
{
    QYLPDFOSAnnotationParser::registerClasses();
    QYLPDFOSAnnotationPageMap out;
    if (!document) return out;
    // Counts the pages of the sources already passed. With sources of 3 and 5 pages, page 1 of the
    // second comes out as 1 + 3 = 4.
    quint64 offset = 0;
    for (const auto &provider : document->documentProviders()) {
        if (const auto parser = provider->annotationParser()) {
            const QYLPDFOSAnnotationPageMap pages = parser->allAnnotationsOfType(type);
            for (auto it = pages.cbegin(); it != pages.cend(); ++it) out.insert(it.key() + offset, it.value());
        }
        // Advanced for a provider without a parser too, or the pages of later sources would be
        // numbered too low.
        offset += provider->pageCount();
    }
    return out;
}

bool hasDirtyAnnotations(const QYLPDFOSDocumentPtr &document)
{
    QYLPDFOSAnnotationParser::registerClasses();
    if (!document) return false;
    for (const auto &provider : document->documentProviders())
        if (const auto parser = provider->annotationParser(); parser && !parser->dirtyAnnotations().isEmpty()) return true;
    return false;
}

bool saveChangedAnnotationsWithError(const QYLPDFOSDocumentPtr &document, QYLError *error)
{
    QYLPDFOSAnnotationParser::registerClasses();
    if (!document || document->annotationSaveMode() == 0) return false;
    bool result = true;
    bool anyDirty = false;
    QYLError kept;
    QYLPDFOSAnnotationPtrList saved;
    for (const auto &provider : document->documentProviders()) {
        const auto parser = provider->annotationParser();
        // Taken before the save, because this list is what the delegate is told about and a saved
        // annotation may no longer count as dirty.
        const QYLPDFOSAnnotationPageMap dirty = parser ? parser->dirtyAnnotations() : QYLPDFOSAnnotationPageMap();
        if (dirty.isEmpty()) continue;
        anyDirty = true;
        QYLError providerError;
        const bool ok = provider->saveChangedAnnotationsWithError(&providerError);
        // One failure does not stop the loop. The last error reported is the one kept, and a
        // single failed provider makes the whole result false.
        if (!providerError.isNull()) kept = providerError;
        for (const auto &list : dirty) saved += list;
        result = ok && result;
    }
    if (!anyDirty) return true;
    // Done only after the loop over the providers, and after failed saves as well; the annotations
    // live on in the saved list.
    document->destroyDocumentProviders();

    const auto delegate = std::dynamic_pointer_cast<QYLPDFOSDocumentAnnotationsDelegate>(document->delegate());
    if (delegate) {
        // Everything is captured by value, since the call may run on the main thread after this
        // function has returned.
        auto tell = [delegate, document, saved, result, kept] {
            if (result) delegate->pdfDocumentDidSaveAnnotations(document, saved);
            else delegate->pdfDocumentFailedToSaveAnnotations(document, saved, kept);
        };
        if (isMainThread()) tell();
        else dispatchMainAsync(tell);
    }
    if (error) *error = kept;
    return result;
}

void setDefaultAnnotationUsername(const QYLPDFOSDocumentPtr &document, const QString &name)
{
    QYLPDFOSAnnotationParser::registerClasses();
    if (!document) return;
    static std::mutex serial;
    std::lock_guard lock(serial);
    // An empty name equals a null one in Qt, so the null test lets a first empty name through;
    // repeating a stored name does nothing.
    if (document->defaultAnnotationUsername() == name && !document->defaultAnnotationUsername().isNull()) return;
    document->setDefaultAnnotationUsername(name);
    for (const auto &provider : document->documentProviders())
        if (const auto parser = provider->annotationParser())
            if (const auto file = parser->fileAnnotationProvider()) file->setDefaultAnnotationUsername(name);
}

} // namespace QYLPDFOSDocumentAnnotations
