/*
 * Presents a data provider, data blocks and files as one document with pages numbered from 0. Each
 * source has a document provider, built on first use and kept in source order; page requests go to
 * the provider holding the page, with the number made relative to it, and document-wide ones to
 * the first. Provider list, page count and URL cache change on the provider queue; base path, file
 * list, title and password are guarded by m_fieldLock. Queue blocks take that lock, so waiting for
 * the queue while holding it can deadlock. A fingerprint of the files guards the cache folder.
 */
#include "pdfkit/document/QYLPDFOSDocument.h"
#include "platform/AppPaths.h"
#include "platform/MemoryWarning.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString kFingerprintFileName = QStringLiteral("fingerprint");

QString readSmallFile(const QString &path, bool *exists)
{
    QFile f(path);
    *exists = f.open(QIODevice::ReadOnly);
    return *exists ? QString::fromUtf8(f.readAll()) : QString();
}

// printf's "%[0-9]*d" for one number: a leading 0 pads with zeros, else with spaces.
QString formatPlaceholder(const QString &placeholder, qint32 number)
{
    // Traced for "%04d" and -5: digits is "04", width 4 and room 4 - 1 - 1 = 2, so the zeros go in
    // before the sign and the result is "-005". For "%4d" the sign goes first and two spaces
    // before it.
    const QString digits = placeholder.mid(1, placeholder.size() - 2);
    const int width = digits.isEmpty() ? 0 : digits.toInt();
    const bool zeros = digits.startsWith(QLatin1Char('0'));
    // Widened to 64 bits first, because the absolute value of the smallest qint32 does not fit in
    // 32.
    QString text = QString::number(qAbs(qint64(number)));
    const bool negative = number < 0;
    const int room = width - int(text.size()) - (negative ? 1 : 0);
    if (zeros) {
        if (room > 0) text.prepend(QString(room, QLatin1Char('0')));
        if (negative) text.prepend(QLatin1Char('-'));
    } else {
        if (negative) text.prepend(QLatin1Char('-'));
        if (room > 0) text.prepend(QString(room, QLatin1Char(' ')));
    }
    return text;
}

} // namespace

// ---------------------------------------------------------------- creation

QYLPDFOSDocument::QYLPDFOSDocument()
{
    m_documentProviderQueue = QYLPDFOSCreateTaggedQueue("com.QYLPDFOSKit.documentProviderQueue");
    m_editableAnnotationTypes = { QStringLiteral("Highlight"), QStringLiteral("Underline"), QStringLiteral("StrikeOut"),
                                  QStringLiteral("Text"),      QStringLiteral("FreeText"),  QStringLiteral("Ink"),
                                  QStringLiteral("Square"),    QStringLiteral("Circle"),    QStringLiteral("Signature"),
                                  QStringLiteral("Stamp"),     QStringLiteral("Image") };
    registerArchiveClass();
}

QYLPDFOSDocument::~QYLPDFOSDocument()
{
    m_memoryObserver.reset();
    m_dataProvider.reset();
}

QYLPDFOSDocument::Ptr QYLPDFOSDocument::make()
{
    // Construction has two steps because weak_from_this() is empty until a shared_ptr owns the
    // object. A document built without one gets no memory warnings, and shared_from_this() throws
    // when its providers are created.
    auto d = std::make_shared<QYLPDFOSDocument>();
    d->startObserving();
    return d;
}

void QYLPDFOSDocument::startObserving()
{
    // A strong pointer in the handler would let the notification centre keep the document alive
    // for as long as it observes.
    const std::weak_ptr<QYLPDFOSDocument> weak = weak_from_this();
    m_memoryObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kQYLMemoryWarningNotification), {}, [weak](const QYLNotification &) {
            if (auto self = weak.lock()) self->didReceiveMemoryWarning();
        }));
}

QYLPDFOSDocument::Ptr QYLPDFOSDocument::PDFDocument() { return make(); }

QYLPDFOSDocument::Ptr QYLPDFOSDocument::PDFDocumentWithData(const QByteArray &data)
{
    if (data.isNull()) return make();
    return PDFDocumentWithDataArray({ data });
}

QYLPDFOSDocument::Ptr QYLPDFOSDocument::PDFDocumentWithDataArray(const QList<QByteArray> &dataArray)
{
    auto d = make();
    d->m_dataArray = dataArray;
    d->m_UID = d->generateUID();
    return d;
}

QYLPDFOSDocument::Ptr QYLPDFOSDocument::PDFDocumentWithURL(const QUrl &url)
{
    auto d = make();
    d->setFileURL(QVariant::fromValue(url));
    return d;
}

QYLPDFOSDocument::Ptr QYLPDFOSDocument::PDFDocumentWithBaseURL(const QUrl &baseURL, const QStringList &files)
{
    auto d = make();
    d->initWithBaseURLFiles(baseURL, files);
    return d;
}

void QYLPDFOSDocument::initWithBaseURLFiles(const QUrl &baseURL, const QStringList &files)
{
    {
        // The base path goes in before the files, since generateUID() hashes it together with the
        // file names. The UID is then set outright, where setFiles() would fill it in only while
        // it is empty.
        std::lock_guard lock(m_fieldLock);
        m_basePath = baseURL;
    }
    setFiles(files);
    const QString uid = generateUID();
    std::lock_guard lock(m_fieldLock);
    m_UID = uid;
}

QStringList QYLPDFOSDocument::filesFromTemplate(const QString &fileTemplate, qint32 startPage, qint32 endPage, bool *ok)
{
    static const QRegularExpression placeholder(QStringLiteral("%[0-9]*d"));
    // Every placeholder in the template receives the same number: "p%03d.pdf" from 9 to 10 gives
    // "p009.pdf" and "p010.pdf". An end before the start gives no files but still reports ok,
    // since ok speaks of the template alone.
    QList<QRegularExpressionMatch> matches;
    for (auto it = placeholder.globalMatch(fileTemplate); it.hasNext();) matches << it.next();
    if (ok) *ok = !matches.isEmpty();
    QStringList files;
    if (matches.isEmpty()) return files;
    // The 64-bit counter can pass the largest qint32, so a range that ends there still finishes.
    for (qint64 n = startPage; n <= endPage; ++n) {
        QString name;
        qsizetype at = 0;
        for (const auto &m : matches) {
            name += fileTemplate.mid(at, m.capturedStart() - at);
            name += formatPlaceholder(m.captured(), qint32(n));
            at = m.capturedEnd();
        }
        name += fileTemplate.mid(at);
        files << name;
    }
    return files;
}

QYLPDFOSDocument::Ptr QYLPDFOSDocument::PDFDocumentWithBaseURL(const QUrl &baseURL, const QString &fileTemplate,
                                                               qint32 startPage, qint32 endPage)
{
    bool ok = false;
    const QStringList files = filesFromTemplate(fileTemplate, startPage, endPage, &ok);
    if (!ok) return nullptr;
    return PDFDocumentWithBaseURL(baseURL, files);
}

// ---------------------------------------------------------------- sources

QUrl QYLPDFOSDocument::basePath() const
{
    std::lock_guard lock(m_fieldLock);
    return m_basePath;
}

void QYLPDFOSDocument::setBasePath(const QUrl &basePath)
{
    {
        std::lock_guard lock(m_fieldLock);
        if (basePath == m_basePath) return;
        // The UID is left as it is, so the document keeps its cache folder name, while
        // clearCache() drops the URLs joined with the old base.
        m_basePath = basePath;
    }
    clearCache();
}

QStringList QYLPDFOSDocument::files() const
{
    std::lock_guard lock(m_fieldLock);
    return m_files;
}

void QYLPDFOSDocument::setFiles(const QVariantList &files)
{
    QStringList strings;
    for (const QVariant &v : files) {
        if (v.metaType() == QMetaType::fromType<QString>()) strings << v.toString();
    }
    setFilesInternal(strings);
}

void QYLPDFOSDocument::setFiles(const QStringList &files) { setFilesInternal(files); }

void QYLPDFOSDocument::setFilesInternal(const QStringList &list)
{
    {
        std::lock_guard lock(m_fieldLock);
        // Compares storage, not contents: passing back the very list that is held changes nothing,
        // whereas an equal list built separately drops the providers. Empty lists are let through.
        if (list.isSharedWith(m_files) && !list.isEmpty()) return;
    }
    QStringList kept = list;
    // The mutable loop detaches kept from the caller's storage, so it runs only when a name needs
    // rewriting; otherwise the stored list goes on sharing with the caller's and the test above
    // can recognise it.
    if (std::any_of(kept.cbegin(), kept.cend(), QYLPDFOSIsLocalhostFileURLString)) {
        for (QString &s : kept) {
            if (QYLPDFOSIsLocalhostFileURLString(s)) s = QYLPDFOSPathFromFileURLString(s);
        }
    }
    {
        std::lock_guard lock(m_fieldLock);
        m_files = kept;
    }
    // Called with the lock released, because it waits for the provider queue and blocks there take
    // m_fieldLock.
    clearCache();
    std::lock_guard lock(m_fieldLock);
    // Needs m_fieldLock to be recursive, as generateUID() takes it again. A UID that is already
    // set survives a change of files.
    if (m_UID.isEmpty()) m_UID = generateUID();
}

QUrl QYLPDFOSDocument::fileURL() const
{
    std::lock_guard lock(m_fieldLock);
    if (m_files.isEmpty() || m_basePath.isEmpty()) return QUrl();
    return QUrl::fromLocalFile(QDir(m_basePath.toLocalFile()).filePath(m_files.first()));
}

void QYLPDFOSDocument::setFileURL(const QVariant &url)
{
    // A valid variant of another type is ignored; an invalid one passes and clears the caches but
    // leaves the files in place.
    if (url.isValid() && url.metaType() != QMetaType::fromType<QUrl>()) return;
    if (url.isValid()) {
        const QUrl u = url.toUrl();
        {
            std::lock_guard lock(m_fieldLock);
            m_basePath = u.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash);
        }
        setFilesInternal(QStringList { u.fileName() });
        std::lock_guard lock(m_fieldLock);
        if (m_UID.isEmpty()) m_UID = generateUID();
    }
    clearCache();
}

QList<QByteArray> QYLPDFOSDocument::dataArray() const
{
    QList<QByteArray> list;
    QYLPDFOSDispatchSyncReentrant(m_documentProviderQueue, [&] { list = m_dataArray; });
    return list;
}

void QYLPDFOSDocument::setDataArray(const QList<QByteArray> &dataArray)
{
    QYLPDFOSDispatchSyncReentrant(m_documentProviderQueue, [&] {
        if (dataArray != m_dataArray) m_dataArray = dataArray;
    });
}

QByteArray QYLPDFOSDocument::data() const
{
    const QList<QByteArray> list = dataArray();
    return list.isEmpty() ? QByteArray() : list.first();
}

QYLPDFOSDataProviderPtr QYLPDFOSDocument::dataProvider() const
{
    std::lock_guard lock(m_fieldLock);
    return m_dataProvider;
}

void QYLPDFOSDocument::setDataProvider(const QYLPDFOSDataProviderPtr &dataProvider)
{
    std::lock_guard lock(m_fieldLock);
    m_dataProvider = dataProvider;
}

void QYLPDFOSDocument::appendFile(const QString &path)
{
    if (path.isNull()) return;
    QString name = path;
    const QString base = basePath().toLocalFile();
    // With base /docs, "/docs/b.pdf" is stored as "b.pdf"; a path elsewhere stays absolute, and
    // QDir::filePath() later returns it unchanged.
    if (!base.isEmpty()) name.remove(base + QLatin1Char('/'));
    setFilesInternal(files() << name);
    clearCache();
}

QUrl QYLPDFOSDocument::fileURLWithFileName(const QString &fileName)
{
    QUrl url;
    QYLPDFOSDispatchSyncReentrant(m_documentProviderQueue, [&] {
        auto it = m_fileURLCache.constFind(fileName);
        if (it != m_fileURLCache.constEnd()) {
            url = *it;
            return;
        }
        const QUrl base = basePath();
        url = base.isEmpty() ? QUrl::fromLocalFile(fileName)
                             : QUrl::fromLocalFile(QDir(base.toLocalFile()).filePath(fileName));
        m_fileURLCache.insert(fileName, url);
    });
    return url;
}

QList<QUrl> QYLPDFOSDocument::filesWithBasePath()
{
    QList<QUrl> urls;
    for (const QString &f : files()) urls << fileURLWithFileName(f);
    return urls;
}

QUrl QYLPDFOSDocument::URLForFileIndex(qint64 index)
{
    const QStringList list = files();
    if (index < 0 || index >= list.size()) return QUrl();
    return fileURLWithFileName(list.at(index));
}

qint64 QYLPDFOSDocument::fileIndexForPage(quint64 page)
{
    const auto provider = documentProviderForPage(page);
    if (!provider) return -1;
    // This is a position among the providers. It equals the position in files() as long as no data
    // provider or data blocks come before the files.
    return providersSnapshot().indexOf(provider);
}

QUrl QYLPDFOSDocument::pathForPage(quint64 page) { return URLForFileIndex(fileIndexForPage(page)); }
QString QYLPDFOSDocument::fileNameForPage(quint64 page) { return fileNameForIndex(fileIndexForPage(page)); }

QString QYLPDFOSDocument::fileNameForIndex(qint64 index)
{
    const QStringList list = files();
    // Names beyond the list come from the title plus a number: with no files and the title "Doc",
    // index 0 gives "Doc.pdf" and index 2 gives "Doc_3.pdf". The extension is added before the
    // number so that the replacement finds it.
    const bool inList = index >= 0 && index < list.size();
    QString name = inList ? list.at(index) : title();
    if (name.isEmpty()) name = QStringLiteral("Untitled");
    if (!name.toLower().endsWith(QStringLiteral(".pdf"))) name += QStringLiteral(".pdf");
    if (index != 0 && !inList)
        name.replace(QStringLiteral(".pdf"), QStringLiteral("_%1.pdf").arg(index + 1), Qt::CaseInsensitive);
    return name;
}

QYLPDFOSOrderedDictionary<QString, QByteArray> QYLPDFOSDocument::fileNamesWithDataDictionary()
{
    QYLPDFOSOrderedDictionary<QString, QByteArray> result;
    qint64 counter = 0;
    for (const auto &provider : providersSnapshot()) {
        const QByteArray bytes = provider->dataRepresentationWithError(nullptr);
        if (bytes.isNull()) continue;
        QString name;
        // Two files named "a.pdf" would share one key, so the second moves on: index 1 repeats
        // "a.pdf", and index 2 lies beyond the list and gives "Doc_3.pdf" for the title "Doc".
        // Past the list each index has its own number, so the search ends.
        do {
            name = fileNameForIndex(counter++);
        } while (result.contains(name));
        result.setObject(bytes, name);
    }
    return result;
}

// ---------------------------------------------------------------- providers

QList<QYLPDFOSDocumentProviderPtr> QYLPDFOSDocument::documentProviders()
{
    QList<QYLPDFOSDocumentProviderPtr> list;
    QYLPDFOSDispatchSyncReentrant(m_documentProviderQueue, [&] {
        if (!m_documentProviders) createDocumentProviders();
        if (m_documentProviders) list = *m_documentProviders;
    });
    return list;
}

QList<QYLPDFOSDocumentProviderPtr> QYLPDFOSDocument::providersSnapshot() { return documentProviders(); }

void QYLPDFOSDocument::createDocumentProviders()
{
    QYLPDFOSDispatchSyncReentrant(m_documentProviderQueue, [&] {
        destroyDocumentProviders();
        validateCacheDirectoryOnce();
        // An engaged empty list marks the build as running: a hook that asks for the providers
        // meanwhile gets those added so far instead of starting another build.
        m_documentProviders = QList<QYLPDFOSDocumentProviderPtr>();
        // Providers put aside by destroyDocumentProviders() are taken again when their source is
        // unchanged, which keeps the state they hold.
        const QList<QYLPDFOSDocumentProviderPtr> purging = m_purgingDocumentProvider.value_or(QList<QYLPDFOSDocumentProviderPtr>());
        const QYLPDFOSClassOverrides overrides = overrideClassNames();
        const Ptr self = shared_from_this();
        QList<QYLPDFOSDocumentProviderPtr> built;
        QList<QYLPDFOSDocumentProviderPtr> reused;

        // The order data provider, data blocks, files decides the page numbers, since the page
        // lookups add up the page counts in list order.
        if (const auto dp = dataProvider()) {
            QYLPDFOSDocumentProviderPtr provider;
            for (const auto &p : purging)
                if (p->dataProvider() == dp && p->data().isNull()) { provider = p; break; }
            if (provider) reused << provider;
            else provider = QYLPDFOSDocumentProvider::createWithDataProvider(dp, self, overrides);
            built << provider;
        }
        for (const QByteArray &block : m_dataArray) {
            QYLPDFOSDocumentProviderPtr provider;
            // A provider already in built is passed over, so two equal blocks get two providers
            // and their pages count twice.
            for (const auto &p : purging)
                if (!p->data().isNull() && p->data() == block && !built.contains(p)) { provider = p; break; }
            if (provider) reused << provider;
            else provider = QYLPDFOSDocumentProvider::createWithData(block, self, overrides);
            built << provider;
        }
        for (const QString &name : files()) {
            const QUrl url = fileURLWithFileName(name);
            QYLPDFOSDocumentProviderPtr provider;
            for (const auto &p : purging)
                if (!p->fileURL().isEmpty() && p->fileURL().path() == url.path() && !built.contains(p)) { provider = p; break; }
            if (provider) reused << provider;
            else provider = QYLPDFOSDocumentProvider::createWithFileURL(url, self, overrides);
            built << provider;
        }
        for (const auto &provider : built) {
            if (reused.contains(provider)) provider->setDelegate(std::weak_ptr<QYLPDFOSDocumentProviderDelegate>(self));
            m_documentProviders->append(didCreateDocumentProvider(provider));
        }
        // An empty list is turned back into none, so that the next request looks at the sources
        // again.
        if (m_documentProviders->isEmpty()) m_documentProviders.reset();
        m_purgingDocumentProvider.reset();
    });
}

void QYLPDFOSDocument::destroyDocumentProviders()
{
    QYLPDFOSDispatchSyncReentrant(m_documentProviderQueue, [&] {
        if (!m_documentProviders) return;
        // The old list is kept until the next build so that createDocumentProviders() can reuse
        // it; without a delegate those providers no longer reach the document. A second call in a
        // row returns above and leaves the kept list alone.
        m_purgingDocumentProvider = *m_documentProviders;
        for (const auto &p : *m_documentProviders) p->setDelegate({});
        m_documentProviders.reset();
    });
}

QYLPDFOSDocumentProviderPtr QYLPDFOSDocument::didCreateDocumentProvider(const QYLPDFOSDocumentProviderPtr &provider)
{
    if (!provider) return provider;
    provider->setDelegate(std::weak_ptr<QYLPDFOSDocumentProviderDelegate>(shared_from_this()));
    QString pw;
    QYLPDFOSIndexSet range;
    QString username;
    {
        // Copied under the lock and used after its release, so the provider calls and the client's
        // block below run without this scope holding m_fieldLock.
        std::lock_guard lock(m_fieldLock);
        pw = m_password;
        range = m_pageRange;
        username = m_defaultAnnotationUsername;
    }
    if (!pw.isNull()) provider->setPassword(pw);
    if (!range.empty()) provider->setPageRange(range);
    if (!username.isEmpty()) {
        const auto setName = QYLPDFOSDocumentProvider::annotationParserHooks().setDefaultAnnotationUsername;
        if (setName) {
            if (auto parser = provider->annotationParser()) setName(*parser, username);
        }
    }
    if (auto block = didCreateDocumentProviderBlock()) block(provider);
    return provider;
}

QYLPDFOSDocumentProviderPtr QYLPDFOSDocument::documentProviderForPage(quint64 page)
{
    QYLPDFOSDocumentProviderPtr found;
    QYLPDFOSDispatchSyncReentrant(m_documentProviderQueue, [&] {
        const auto list = documentProviders();
        if (list.isEmpty()) return;
        // Page 0 goes to the first provider even when it reports no pages, so metadata, lock state
        // and permissions stay reachable for a file whose count is 0.
        if (page == 0) {
            found = list.first();
            return;
        }
        // With providers of 3 and 5 pages, page 4 fails 4 < 3, sum becomes 3, and 4 < 8 picks the
        // second. Page 8 matches none and gives null.
        quint64 sum = 0;
        for (const auto &p : list) {
            const quint64 count = p->pageCount();
            if (page < sum + count) {
                found = p;
                return;
            }
            sum += count;
        }
    });
    return found;
}

void QYLPDFOSDocument::clearCache()
{
    QYLPDFOSDispatchSyncReentrant(m_documentProviderQueue, [&] {
        m_fileURLCache.clear();
        destroyDocumentProviders();
        m_pageCount = PageCountNotComputed;
    });
    // The engines clear the caches after they have written the file: it is still this document.
    writeFingerprint();
}

void QYLPDFOSDocument::didReceiveMemoryWarning()
{
    // A displayed document keeps its providers. Otherwise they are dropped while the page count
    // stays, because the sources have not changed.
    if (!displayingPdfController()) destroyDocumentProviders();
}

std::function<void(const QYLPDFOSDocumentProviderPtr &)> QYLPDFOSDocument::didCreateDocumentProviderBlock() const
{
    std::lock_guard lock(m_fieldLock);
    return m_didCreateDocumentProviderBlock;
}

void QYLPDFOSDocument::setDidCreateDocumentProviderBlock(std::function<void(const QYLPDFOSDocumentProviderPtr &)> block)
{
    std::lock_guard lock(m_fieldLock);
    m_didCreateDocumentProviderBlock = std::move(block);
}

// ---------------------------------------------------------------- pages

quint64 QYLPDFOSDocument::pageCount()
{
    if (m_pageCount.load() == PageCountNotComputed) {
        QYLPDFOSDispatchSyncReentrant(m_documentProviderQueue, [&] {
            // Tested again inside the queue, since another thread may have finished the count
            // while this one waited.
            if (m_pageCount.load() != PageCountNotComputed) return;
            quint64 sum = 0;
            for (const auto &p : documentProviders()) sum += p->pageCount();
            m_pageCount = sum;
        });
    }
    const quint64 count = m_pageCount.load();
    // The value can be reset between the block above and this load; the marker is then reported as
    // 0 and not handed out as a page count.
    return count == PageCountNotComputed ? 0 : count;
}

void QYLPDFOSDocument::invalidatePageCount()
{
    QYLPDFOSDispatchSyncReentrant(m_documentProviderQueue, [&] { m_pageCount = PageCountNotComputed; });
}

QYLPDFOSIndexSet QYLPDFOSDocument::pageRange() const
{
    std::lock_guard lock(m_fieldLock);
    return m_pageRange;
}

void QYLPDFOSDocument::setPageRange(const QYLPDFOSIndexSet &pageRange)
{
    {
        std::lock_guard lock(m_fieldLock);
        if (pageRange == m_pageRange) return;
        m_pageRange = pageRange;
    }
    // Providers receive the range in didCreateDocumentProvider(), so they are rebuilt, and the
    // count they add up to is taken anew.
    invalidatePageCount();
    destroyDocumentProviders();
}

quint64 QYLPDFOSDocument::pageOffsetForPage(quint64 page)
{
    const auto provider = documentProviderForPage(page);
    quint64 sum = 0;
    for (const auto &p : providersSnapshot()) {
        // With 3 and 5 pages, page 4 lies in the second provider and gives offset 3. A page past
        // the end has a null provider, matches nothing and gives the total, 8.
        if (p == provider) return sum;
        sum += p->pageCount();
    }
    return sum;
}

quint64 QYLPDFOSDocument::pageOffsetForDocumentProvider(const QYLPDFOSDocumentProvider *provider)
{
    if (!provider) return 0;
    quint64 sum = 0;
    for (const auto &p : providersSnapshot()) {
        if (p.get() == provider) return sum;
        sum += p->pageCount();
    }
    return sum;
}

// Counted from 1 within the page's own provider: page 4 with offset 3 gives 2, and
// compensatedPageForPage() gives 1, the index from 0 that providers are asked with.
quint64 QYLPDFOSDocument::pageNumberForPage(quint64 page) { return page - pageOffsetForPage(page) + 1; }
quint64 QYLPDFOSDocument::compensatedPageForPage(quint64 page) { return pageNumberForPage(page) - 1; }

QYLPDFOSPageInfoPtr QYLPDFOSDocument::pageInfoForPage(quint64 page, const PDFReaderPage &pageRef)
{
    const auto provider = documentProviderForPage(page);
    return provider ? provider->pageInfoForPage(compensatedPageForPage(page), pageRef) : nullptr;
}

QYLPDFOSPageInfoPtr QYLPDFOSDocument::pageInfoForPageNoFetching(quint64 page)
{
    const auto provider = documentProviderForPage(page);
    return provider ? provider->pageInfoForPageNoFetching(compensatedPageForPage(page)) : nullptr;
}

bool QYLPDFOSDocument::hasPageInfoForPage(quint64 page) { return bool(pageInfoForPageNoFetching(page)); }

QYLPDFOSPageInfoPtr QYLPDFOSDocument::nearestPageInfoForPage(quint64 page)
{
    // The counter is signed because an unsigned one would never fall below 0 and the loop could
    // run on past page 0.
    for (qint64 p = qint64(page); p >= 0; --p) {
        if (auto info = pageInfoForPageNoFetching(quint64(p))) return info;
    }
    return nullptr;
}

QRectF QYLPDFOSDocument::rectBoxForPage(quint64 page)
{
    const auto info = pageInfoForPage(page);
    return info ? info->rotatedPageRect() : QRectF(0, 0, 0, 0);
}

quint64 QYLPDFOSDocument::rotationForPage(quint64 page)
{
    const auto info = pageInfoForPage(page);
    return info ? info->pageRotation() : 0;
}

void QYLPDFOSDocument::setPDFBox(int box)
{
    m_PDFBox = box;
    clearCache();
}

double QYLPDFOSDocument::aspectRatioVariance()
{
    // The result is the spread between the largest and smallest ratio of width to height, not a
    // statistical variance: pages of 600 x 800 and 800 x 600 give 1.333 - 0.75 = 0.583. Pages
    // without height are skipped, which avoids dividing by zero.
    const quint64 count = pageCount();
    if (count == 0) return 0;
    float minimum = 0, maximum = 0;
    const QRectF first = rectBoxForPage(0);
    if (first.height() > 0) minimum = maximum = float(first.width() / first.height());
    for (quint64 p = 1; p < count; ++p) {
        const QRectF r = rectBoxForPage(p);
        if (!(r.height() > 0)) continue;
        const float ratio = float(r.width() / r.height());
        minimum = std::min(minimum, ratio);
        maximum = std::max(maximum, ratio);
    }
    return double(maximum - minimum);
}

void QYLPDFOSDocument::fillPageInfoCache()
{
    for (const auto &p : providersSnapshot()) p->fillPageInfoCache();
}

void QYLPDFOSDocument::fillCache()
{
    metadata();
    fillPageInfoCache();
    const auto list = providersSnapshot();
    if (list.isEmpty()) return;
    const auto load = QYLPDFOSDocumentProvider::annotationParserHooks().loadAnnotationsOfPage;
    if (!load) return;
    if (auto parser = list.first()->annotationParser()) load(*parser, 0);
}

// ---------------------------------------------------------------- PDF properties

QVariantMap QYLPDFOSDocument::metadata()
{
    const auto p = documentProviderForPage(0);
    return p ? p->metadata() : QVariantMap();
}

bool QYLPDFOSDocument::isTitleLoaded()
{
    {
        std::lock_guard lock(m_fieldLock);
        if (!m_title.isEmpty()) return true;
    }
    QYLPDFOSDocumentProviderPtr first;
    QYLPDFOSDispatchSyncReentrant(m_documentProviderQueue, [&] {
        // Reads the member directly, because documentProviders() would build the providers just to
        // answer whether something is loaded.
        if (m_documentProviders && !m_documentProviders->isEmpty()) first = m_documentProviders->first();
    });
    return first && first->isMetadataLoaded();
}

QString QYLPDFOSDocument::title()
{
    {
        std::lock_guard lock(m_fieldLock);
        // Tests for null rather than empty: a title set to "" hides the one in the file, and a
        // null title lets it through.
        if (!m_title.isNull()) return m_title;
    }
    const auto list = providersSnapshot();
    return list.isEmpty() ? QString() : list.first()->title();
}

void QYLPDFOSDocument::setTitle(const QString &title)
{
    std::lock_guard lock(m_fieldLock);
    // QString treats null and empty as equal, so the null state is compared as well; otherwise a
    // change from null to "" would be lost.
    if (title == m_title && title.isNull() == m_title.isNull()) return;
    m_title = title;
    // Comes after the assignment, since the title is hashed into the UID when there is no data.
    // Later titles leave a set UID alone.
    if (m_UID.isEmpty()) m_UID = generateUID();
}

bool QYLPDFOSDocument::isEncrypted()
{
    const auto p = documentProviderForPage(0);
    return p && p->isEncrypted();
}

QString QYLPDFOSDocument::encryptionFilter()
{
    const auto p = documentProviderForPage(0);
    return p ? p->encryptionFilter() : QString();
}

bool QYLPDFOSDocument::isLocked()
{
    // Asks the first provider on behalf of the whole document. With no provider the answer is
    // false, here and in the permission checks below, so an empty document allows neither printing
    // nor copying.
    const auto p = documentProviderForPage(0);
    return p && p->isLocked();
}

bool QYLPDFOSDocument::allowsPrinting()
{
    const auto p = documentProviderForPage(0);
    return p && p->allowsPrinting();
}

bool QYLPDFOSDocument::canEmbedAnnotations()
{
    const auto p = documentProviderForPage(0);
    return p && p->canEmbedAnnotations();
}

bool QYLPDFOSDocument::allowsCopying()
{
    const auto p = documentProviderForPage(0);
    return p && p->allowsCopying();
}

void QYLPDFOSDocument::setAllowsCopying(bool allowsCopying)
{
    if (const auto p = documentProviderForPage(0)) p->setAllowsCopying(allowsCopying);
}

bool QYLPDFOSDocument::allowsCopyingForPage(quint64 page)
{
    const auto p = documentProviderForPage(page);
    return p && p->allowsCopying();
}

QYLPDFOSDocumentParserPtr QYLPDFOSDocument::documentParserForPage(quint64 page)
{
    const auto p = documentProviderForPage(page);
    return p ? p->documentParser() : nullptr;
}

// ---------------------------------------------------------------- password

QString QYLPDFOSDocument::password()
{
    const auto list = providersSnapshot();
    if (!list.isEmpty()) {
        const QString pw = list.first()->password();
        if (!pw.isEmpty()) return pw;
    }
    std::lock_guard lock(m_fieldLock);
    return m_password;
}

void QYLPDFOSDocument::setPassword(const QString &password)
{
    {
        std::lock_guard lock(m_fieldLock);
        m_password = password;
    }
    // Runs without the lock, as it waits for the provider queue. The page count is reset
    // afterwards because it may differ once an encrypted file opens.
    for (const auto &p : providersSnapshot()) p->setPassword(password);
    invalidatePageCount();
}

bool QYLPDFOSDocument::unlockWithPassword(const QString &password)
{
    bool unlocked = false;
    for (const auto &p : providersSnapshot()) {
        if (p->unlockWithPassword(password)) unlocked = true;
    }
    if (unlocked) {
        bool changed = false;
        {
            std::lock_guard lock(m_fieldLock);
            // An empty password equals a null one in QString's comparison, so the null test
            // catches a first unlock with "". It is stored as "" because
            // didCreateDocumentProvider() skips a null password and rebuilt providers would not
            // receive it.
            if (password != m_password || m_password.isNull()) {
                m_password = password.isNull() ? QStringLiteral("") : password;
                changed = true;
            }
        }
        if (changed) invalidatePageCount();
    }
    return unlocked;
}

// ---------------------------------------------------------------- identity

QString QYLPDFOSDocument::UID()
{
    std::lock_guard lock(m_fieldLock);
    if (m_UID.isEmpty()) m_UID = generateUID();
    return m_UID;
}

void QYLPDFOSDocument::setUID(const QString &uid)
{
    std::lock_guard lock(m_fieldLock);
    m_UID = uid;
}

QString QYLPDFOSDocument::generateUID()
{
    std::lock_guard lock(m_fieldLock);
    QString text = m_title;
    // Without data blocks or a data provider the hash covers title, base path and file names but
    // no file contents, so a file replaced at the same path keeps its UID; the fingerprint notices
    // that case.
    if (!m_files.isEmpty()) {
        if (!m_basePath.isEmpty()) text += m_basePath.toString(QUrl::FullyEncoded);
        text += m_files.join(QString());
    }
    QByteArray input;
    const QByteArray first = m_dataArray.isEmpty() ? QByteArray() : m_dataArray.first();
    // The first data block is preferred, then the data provider, then the text. Only the first
    // 5000 bytes count, so blocks that differ further on share a hash.
    if (!first.isNull()) {
        input = first.left(5000);
    } else if (m_dataProvider) {
        input = m_dataProvider->copyData().left(5000);
    } else if (!text.isEmpty()) {
        input = text.toUtf8();
    }
    if (input.isNull()) return QString();
    QString uid = QString::fromLatin1(QCryptographicHash::hash(input, QCryptographicHash::Md5).toHex());
    if (!m_files.isEmpty()) {
        // Letters and digits of the first file's name go in front of the hash: "My Report-2" gives
        // "myreport2_" before the 32 hex digits.
        const QString name = QYLPDFOSStringByRemovingPDFExtension(m_files.first());
        QString prefix;
        for (const QChar c : name) {
            if (c.isLetterOrNumber()) prefix += c;
        }
        uid.prepend(prefix.toLower() + QLatin1Char('_'));
    }
    return uid;
}

// Follows the UID like isEqual(), so equal documents have equal hashes. Setting another UID
// changes the hash, which must not happen while the document is a key in a hash container.
size_t QYLPDFOSDocument::hash() { return qHash(UID()); }

bool QYLPDFOSDocument::isEqualToDocument(QYLPDFOSDocument &other)
{
    if (&other == this) return true;
    const QString a = UID(), b = other.UID();
    return (a.isEmpty() && b.isEmpty()) || a == b;
}

bool QYLPDFOSDocument::isEqual(QYLPDFOSDocument *other)
{
    if (other == this) return true;
    return other && isEqualToDocument(*other);
}

QString QYLPDFOSDocument::description()
{
    // Has side effects even for a log line: it can generate the UID, build the providers and count
    // the pages.
    return QStringLiteral("<%1 UID:%2 files:%3 pageCount:%4>")
        .arg(QString::fromLatin1(ClassName), UID())
        .arg(files().size())
        .arg(pageCount());
}

// ---------------------------------------------------------------- cache folder

QString QYLPDFOSDocument::defaultCacheDirectory()
{
    return QDir(AppPaths::library()).filePath(QStringLiteral("PrivateDocuments/QYLPDFOSKit"));
}

QString QYLPDFOSDocument::cacheDirectory()
{
    QString base;
    {
        std::lock_guard lock(m_fieldLock);
        base = m_cacheDirectory;
    }
    if (base.isEmpty()) base = defaultCacheDirectory();
    // With an empty UID this is the shared base folder itself, which is why the fingerprint
    // functions return before using it.
    return QDir(base).filePath(UID());
}

void QYLPDFOSDocument::setCacheDirectory(const QString &cacheDirectory)
{
    std::lock_guard lock(m_fieldLock);
    m_cacheDirectory = cacheDirectory;
}

QString QYLPDFOSDocument::sourceFingerprint()
{
    QString text;
    // One line per file with path, size and modification time, or two dashes for a file that is
    // not there. A document without files gives an empty text, which callers take as nothing to
    // compare.
    for (const QUrl &url : filesWithBasePath()) {
        const QFileInfo info(url.toLocalFile());
        if (info.exists())
            text += QStringLiteral("%1\t%2\t%3\n")
                        .arg(info.absoluteFilePath())
                        .arg(info.size())
                        .arg(info.lastModified().toMSecsSinceEpoch());
        else
            text += QStringLiteral("%1\t-\t-\n").arg(info.absoluteFilePath());
    }
    return text;
}

void QYLPDFOSDocument::validateCacheDirectoryOnce()
{
    {
        std::lock_guard lock(m_fieldLock);
        // Without a UID there is no folder to check yet, so the flag stays unset and a later call
        // tries again.
        if (m_cacheValidated || m_UID.isEmpty()) return;
        m_cacheValidated = true;
    }
    // No lock is held from here on: the fingerprint reads the file list on the provider queue.
    const QString fingerprint = sourceFingerprint();
    if (fingerprint.isEmpty()) return;
    const QString dir = cacheDirectory();
    if (!QFileInfo(dir).isDir()) return;
    bool exists = false;
    const QString stored = readSmallFile(QDir(dir).filePath(kFingerprintFileName), &exists);
    if (!exists || stored == fingerprint) return;
    // Another file lies at this path now: keep its predecessor's folder aside, start afresh.
    const QString aside =
        dir + QStringLiteral(".replaced-") + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    // Renaming keeps the old contents and leaves the path free for a new folder; the milliseconds
    // in the name keep repeated replacements apart.
    QDir().rename(dir, aside);
}

void QYLPDFOSDocument::writeFingerprint()
{
    // Must come first: writing the new fingerprint before the stored one is compared would make a
    // folder that belongs to another file look current.
    validateCacheDirectoryOnce();
    {
        std::lock_guard lock(m_fieldLock);
        if (m_UID.isEmpty()) return;
    }
    const QString fingerprint = sourceFingerprint();
    if (fingerprint.isEmpty()) return;
    const QString dir = cacheDirectory();
    if (!QFileInfo(dir).isDir()) return;
    const QString path = QDir(dir).filePath(kFingerprintFileName);
    bool exists = false;
    if (readSmallFile(path, &exists) == fingerprint && exists) return;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(fingerprint.toUtf8());
}

bool QYLPDFOSDocument::ensureCacheDirectoryExistsWithError(QYLError *error)
{
    // The check may move a stale folder away, so it runs before the test for existence; the
    // fingerprint needs the folder and is written last.
    validateCacheDirectoryOnce();
    const QString dir = cacheDirectory();
    if (!QFileInfo(dir).isDir() && !QDir().mkpath(dir)) {
        QYLError::set(error, QStringLiteral("NSCocoaErrorDomain"), 513,
                      QStringLiteral("The folder %1 could not be created.").arg(dir));
        return false;
    }
    writeFingerprint();
    return true;
}

// ---------------------------------------------------------------- annotation settings

QStringList QYLPDFOSDocument::editableAnnotationTypes() const
{
    std::lock_guard lock(m_fieldLock);
    return m_editableAnnotationTypes;
}

void QYLPDFOSDocument::setEditableAnnotationTypes(const QStringList &types)
{
    QStringList unique;
    for (const QString &t : types)
        if (!unique.contains(t)) unique << t;
    std::lock_guard lock(m_fieldLock);
    m_editableAnnotationTypes = unique;
}

QString QYLPDFOSDocument::defaultAnnotationUsername() const
{
    std::lock_guard lock(m_fieldLock);
    return m_defaultAnnotationUsername;
}

void QYLPDFOSDocument::setDefaultAnnotationUsername(const QString &name)
{
    std::lock_guard lock(m_fieldLock);
    m_defaultAnnotationUsername = name;
}

// ---------------------------------------------------------------- class overrides

QYLPDFOSClassOverrides QYLPDFOSDocument::overrideClassNames() const
{
    std::lock_guard lock(m_fieldLock);
    return m_overrideClassNames;
}

void QYLPDFOSDocument::setOverrideClassNames(const QYLPDFOSClassOverrides &overrides)
{
    if (overrides == overrideClassNames()) return;
    QYLPDFOSValidateClassOverrides(overrides);
    std::lock_guard lock(m_fieldLock);
    m_overrideClassNames = overrides;
}

QString QYLPDFOSDocument::classForClass(const QString &className) const
{
    return QYLPDFOSOverrideClass(className, overrideClassNames());
}

// ---------------------------------------------------------------- coding and copying

void QYLPDFOSDocument::encodeWithCoder(KeyedArchiver &coder) const
{
    // The password, data provider and class overrides are not archived, so the owner has to set
    // them again after decoding.
    std::lock_guard lock(m_fieldLock);
    QVariantList files;
    for (const QString &f : m_files) files << f;
    coder.encodeValue(QStringLiteral("files"), files);
    coder.encodeString(QStringLiteral("basePath"), m_basePath.toString());
    QVariantList data;
    for (const QByteArray &d : m_dataArray) data << d;
    coder.encodeValue(QStringLiteral("dataArray"), data);
    coder.encodeString(QStringLiteral("UID"), m_UID);
    coder.encodeString(QStringLiteral("title"), m_title);
    coder.encodeBool(QStringLiteral("isAspectRatioEqual"), m_aspectRatioEqual);
    coder.encodeBool(QStringLiteral("isAnnotationsEnabled"), m_annotationsEnabled);
    QVariantList range;
    for (quint64 i : m_pageRange) range << qint64(i);
    coder.encodeValue(QStringLiteral("pageRange"), range);
}

std::shared_ptr<QYLPDFOSDocument> QYLPDFOSDocument::decode(KeyedUnarchiver &coder)
{
    auto d = make();
    // The fields are written directly: the setters would clear caches and could make a new UID,
    // whereas this document has no providers to drop yet and needs the archived UID to find its
    // cache folder.
    std::lock_guard lock(d->m_fieldLock);
    for (const QVariant &v : coder.decodeValue(QStringLiteral("files")).toList())
        if (v.metaType() == QMetaType::fromType<QString>()) d->m_files << v.toString();
    const QString base = coder.decodeString(QStringLiteral("basePath"));
    d->m_basePath = base.isEmpty() ? QUrl() : QUrl(base);
    for (const QVariant &v : coder.decodeValue(QStringLiteral("dataArray")).toList()) d->m_dataArray << v.toByteArray();
    d->m_UID = coder.decodeString(QStringLiteral("UID"));
    if (coder.containsValue(QStringLiteral("title"))) d->m_title = coder.decodeString(QStringLiteral("title"));
    // The archive may give an empty title where none was set; as null it lets title() fall back to
    // the file's own.
    if (d->m_title.isEmpty()) d->m_title = QString();
    d->m_aspectRatioEqual = coder.decodeBool(QStringLiteral("isAspectRatioEqual"));
    d->m_annotationsEnabled = coder.decodeBool(QStringLiteral("isAnnotationsEnabled"));
    for (const QVariant &v : coder.decodeValue(QStringLiteral("pageRange")).toList()) d->m_pageRange.insert(v.toULongLong());
    return d;
}

void QYLPDFOSDocument::registerArchiveClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        KeyedArchiver::registerClass(QString::fromLatin1(ClassName),
                                     [](KeyedUnarchiver &coder) -> KeyedArchivablePtr { return decode(coder); });
        KeyedArchiver::registerVariantType<QYLPDFOSDocument>(QString::fromLatin1(ClassName));
    });
}

QYLPDFOSDocument::Ptr QYLPDFOSDocument::copy()
{
    const QList<QByteArray> data = dataArray();
    Ptr d = data.isEmpty() ? PDFDocumentWithBaseURL(basePath(), files()) : PDFDocumentWithDataArray(data);
    {
        std::lock_guard lock(m_fieldLock);
        // The setters lock the copy's own m_fieldLock, not this one. The raw m_title is passed so
        // that an unset title stays null, and setUID() replaces the generated UID, which makes the
        // copy equal to the original and gives it the same cache folder name.
        d->setTitle(m_title);
        d->setUID(m_UID);
        d->setAspectRatioEqual(m_aspectRatioEqual);
        d->setAnnotationsEnabled(m_annotationsEnabled);
        d->setDisplayingPdfController(m_displayingPdfController);
    }
    d->setPageRange(pageRange());
    // password() waits for the provider queue, so it is called after the lock is released.
    const QString pw = password();
    if (!pw.isNull()) d->setPassword(pw);
    d->setOverrideClassNames(overrideClassNames());
    return d;
}

QString QYLPDFOSDocument::annotationDocumentUID() const { return const_cast<QYLPDFOSDocument *>(this)->UID(); }

qint64 QYLPDFOSDocument::annotationPageOffset(const QYLPDFOSAnnotationDocumentProvider *provider) const
{
    // A provider of another type casts to null and gets offset 0.
    const auto *p = dynamic_cast<const QYLPDFOSDocumentProvider *>(provider);
    return qint64(const_cast<QYLPDFOSDocument *>(this)->pageOffsetForDocumentProvider(p));
}

void QYLPDFOSDocument::documentProviderDidAppendData(QYLPDFOSDocumentProvider *, const QByteArray &)
{
    // Appending changes the file's size and time; without a new fingerprint the next document
    // opened on it would set the cache folder aside as another file's.
    writeFingerprint();
}
