#pragma once
// Shared pieces of the page image cache tests: kit documents over PDF files the tests write,
// and a delegate that records what the cache tells it (on the main thread).
#include "pdfkit/document/QYLPDFOSDocument.h"
#include "pdfkit/rendering/QYLPDFOSPageImageCache.h"
#include "tests/common/PdfFixtures.h"
#include "tests/common/TestSupport.h"

#include <QDir>
#include <QList>
#include <QPair>
#include <QUrl>
#include <memory>

namespace PageCacheTest {

// A kit document over a new file of `pages` small pages (200 × 260 points each).
inline QYLPDFOSDocumentPtr writeDocument(const QString &name, int pages,
                                         const std::optional<PdfFixtures::Encryption> &encryption = std::nullopt)
{
    PdfFixtures::DocumentSpec spec;
    spec.pages.clear();
    for (int i = 0; i < pages; ++i)
        spec.pages << PdfFixtures::PageSpec().withSize({200, 260}).withText(QStringLiteral("P%1").arg(i));
    spec.encryption = encryption;
    const QString path = QDir(TestSupport::home()).filePath(name);
    if (!PdfFixtures::writePdf(path, spec)) return nullptr;
    return QYLPDFOSDocument::PDFDocumentWithURL(QUrl::fromLocalFile(path));
}

inline QYLPDFOSDocumentPtr openDocument(const QString &name)
{
    return QYLPDFOSDocument::PDFDocumentWithURL(QUrl::fromLocalFile(QDir(TestSupport::home()).filePath(name)));
}

struct Recorder : QYLPDFOSCacheDelegate {
    QList<QPair<quint64, qint64>> pages;   // (page, size) in the order told
    QList<QImage> images;
    int finished = 0;
    void didCachePageForDocument(const QYLPDFOSDocumentPtr &, quint64 page, const QImage &image, qint64 size) override
    {
        pages << qMakePair(page, size);
        images << image;
    }
    void didFinishCachingDocument(const QYLPDFOSDocumentPtr &) override { ++finished; }
    QList<quint64> pagesOfSize(qint64 size) const
    {
        QList<quint64> out;
        for (const auto &p : pages)
            if (p.second == size) out << p.first;
        return out;
    }
};

// A cache of its own with no timer, its disk index read.
inline std::shared_ptr<QYLPDFOSCache> makeCache(const QString &folder)
{
    QYLPDFOSCache::Options options;
    options.scheduleTimer = false;
    options.loadDiskIndex = false;
    auto cache = QYLPDFOSCache::create(options);
    cache->setCacheDirectory(folder);
    cache->loadCachedFilesArray();
    TestSupport::waitFor([&] { return cache->isCacheFileDictLoaded(); });
    return cache;
}

} // namespace PageCacheTest
