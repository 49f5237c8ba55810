// The kit document: sources, page mapping over several files, names, identity, archiving,
// unlocking and the cache folder that belongs to one file.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "pdfkit/document/QYLPDFOSDocument.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// The tests in this file share one folder below the test home, so two tests that pass the same
// name get the same file. Each test therefore uses names of its own.
QString fixturePath(const QString &name) { return QDir(TestSupport::home()).filePath(QStringLiteral("kitdoc/") + name); }

// A failed write is recorded with EXPECT_TRUE because the fatal ASSERT macros need a function
// returning void. The path is returned either way.
QString writePages(const QString &name, int count)
{
    const QString path = fixturePath(name);
    EXPECT_TRUE(TestSupport::writeFile(path, PdfFixtures::simplePdf(count)));
    return path;
}

} // namespace

// Document pages count from 0 over all files, page numbers from 1 within one file. With files of 3
// and 4 pages, pages 0 to 2 belong to the first provider and 3 to 6 to the second; 7 is the first
// index past the end.
TEST(KitDocument, PagesMapAcrossFiles)
{
    const QString a = writePages(QStringLiteral("three.pdf"), 3), b = writePages(QStringLiteral("four.pdf"), 4);
    auto doc = QYLPDFOSDocument::PDFDocumentWithBaseURL(QUrl(), { a, b });
    ASSERT_EQ(doc->pageCount(), 7u);
    const auto providers = doc->documentProviders();
    // This has to be fatal, since the loop below indexes the list with 0 and 1.
    ASSERT_EQ(providers.size(), 2);
    struct Case {
        quint64 page;
        int provider;      // -1: none
        // Equals page - offset + 1: page 6 gives 6 - 3 + 1 = 4. The row without a provider does
        // not read it.
        quint64 number;    // pageNumberForPage
        // Counts the pages in the files before the one holding the page. Past the end all 7 pages
        // count.
        quint64 offset;    // pageOffsetForPage
    } cases[] = { { 0, 0, 1, 0 }, { 2, 0, 3, 0 }, { 3, 1, 1, 3 }, { 6, 1, 4, 3 }, { 7, -1, 1, 7 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.page);
        const auto p = doc->documentProviderForPage(c.page);
        // Only the chosen branch of the conditional is evaluated, so the list is not indexed with
        // -1.
        EXPECT_EQ(p, c.provider < 0 ? nullptr : providers[c.provider]);
        EXPECT_EQ(doc->pageOffsetForPage(c.page), c.offset);
        if (c.provider >= 0) {
            EXPECT_EQ(doc->pageNumberForPage(c.page), c.number);
            EXPECT_EQ(doc->fileIndexForPage(c.page), c.provider);
        } else {
            // A page past the end is answered with -1, no info and a zero rectangle, so callers
            // can test the result instead of the range.
            EXPECT_EQ(doc->fileIndexForPage(c.page), -1);
            EXPECT_FALSE(doc->pageInfoForPage(c.page));
            EXPECT_EQ(doc->rectBoxForPage(c.page), QRectF(0, 0, 0, 0));
        }
    }
    EXPECT_EQ(doc->pageOffsetForDocumentProvider(providers[1].get()), 3u);
    // A null provider gives 0, the same offset that pages of the first file have, so 0 alone does
    // not tell the two apart.
    EXPECT_EQ(doc->pageOffsetForDocumentProvider(nullptr), 0u);
    EXPECT_EQ(doc->rectBoxForPage(5), QRectF(0, 0, 612, 792));
    EXPECT_EQ(doc->pathForPage(4), QUrl::fromLocalFile(b));
    EXPECT_TRUE(doc->isValid());
    // The fixture pages share one size, so an exact comparison with zero works here.
    EXPECT_EQ(doc->aspectRatioVariance(), 0.0);
}

TEST(KitDocument, AppendFileKeepsTheProvidersOfPresentSources)
{
    const QString a = writePages(QStringLiteral("base.pdf"), 2), b = writePages(QStringLiteral("inserted.pdf"), 3);
    auto doc = QYLPDFOSDocument::PDFDocumentWithBaseURL(QUrl(), { a });
    ASSERT_EQ(doc->pageCount(), 2u);
    // Read before the append: the UID must not change when the list of files grows, although a
    // document made from paths derives it from a path.
    const QString uid = doc->UID();
    const auto first = doc->documentProviderForPage(0);
    doc->appendFile(b);
    EXPECT_EQ(doc->pageCount(), 5u);
    EXPECT_EQ(doc->documentProviderForPage(0), first);
    // Page 2 is the first one after the two pages of the base file, so its number starts again at
    // 1.
    EXPECT_EQ(doc->pageNumberForPage(2), 1u);
    EXPECT_EQ(doc->UID(), uid);
}

// A listed file keeps its own name and gains .pdf only when it has no such ending in either case.
// Without a file for the index, the name is built from the title, or from Untitled when there is
// none.
TEST(KitDocument, FileNameForIndexTable)
{
    auto untitled = QYLPDFOSDocument::PDFDocument();
    auto titled = QYLPDFOSDocument::PDFDocument();
    titled->setTitle(QStringLiteral("Report"));
    auto files = QYLPDFOSDocument::PDFDocumentWithBaseURL(QUrl::fromLocalFile(QStringLiteral("/books")),
                                                          { QStringLiteral("a.PDF"), QStringLiteral("b") });
    struct Case {
        // Not owned: the three documents above outlive the table.
        QYLPDFOSDocument *doc;
        qint64 index;
        // A name built from the title carries index + 1 as its suffix, and index 0 carries none:
        // index 2 gives Report_3.pdf, index -1 gives a_0.pdf.
        QString expected;
    } cases[] = {
        { untitled.get(), 0, QStringLiteral("Untitled.pdf") },  { untitled.get(), 1, QStringLiteral("Untitled_2.pdf") },
        { titled.get(), 0, QStringLiteral("Report.pdf") },      { titled.get(), 2, QStringLiteral("Report_3.pdf") },
        { files.get(), 0, QStringLiteral("a.PDF") },            { files.get(), 1, QStringLiteral("b.pdf") },
        { files.get(), -1, QStringLiteral("a_0.pdf") },  // the title comes from the first file
    };
    for (const auto &c : cases) EXPECT_EQ(c.doc->fileNameForIndex(c.index), c.expected) << c.index;
}

TEST(KitDocument, IdentityFromPathsOrLeadingBytes)
{
    auto doc = QYLPDFOSDocument::PDFDocumentWithBaseURL(QUrl(), { QStringLiteral("/a/My Report.pdf") });
    // The readable part of the UID is the file name in lower case without its space and extension.
    // The hash covers the untouched path, so files of the same name in different folders still get
    // different UIDs.
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash("/a/My Report.pdf", QCryptographicHash::Md5).toHex());
    EXPECT_EQ(doc->UID(), QStringLiteral("amyreport_") + md5);
    // A document built from a list of paths has no file URL of its own, even when the list holds a
    // single absolute path.
    EXPECT_TRUE(doc->fileURL().isEmpty());
    EXPECT_EQ(doc->filesWithBasePath(), QList<QUrl> { QUrl::fromLocalFile(QStringLiteral("/a/My Report.pdf")) });
    auto same = QYLPDFOSDocument::PDFDocumentWithBaseURL(QUrl(), { QStringLiteral("/a/My Report.pdf") });
    EXPECT_TRUE(doc->isEqual(same.get()));
    // Equal documents must have equal hashes, or hashed containers would keep both.
    EXPECT_EQ(doc->hash(), same->hash());
    auto e1 = QYLPDFOSDocument::PDFDocument(), e2 = QYLPDFOSDocument::PDFDocument();
    EXPECT_TRUE(e1->UID().isEmpty());
    EXPECT_TRUE(e1->isEqual(e2.get()));

    QByteArray bytes = PdfFixtures::simplePdf(1);
    // The padding makes the data long enough for an index of 5500 to exist. A change there leaves
    // the UID alone while a change at byte 20 alters it, so the bytes that count end somewhere
    // between the two.
    bytes.append(QByteArray(6000, ' '));
    auto data = QYLPDFOSDocument::PDFDocumentWithData(bytes);
    // QByteArray copies on write, so editing this copy leaves the bytes given to the first
    // document as they were.
    QByteArray tail = bytes;
    tail[5500] = 'x';
    QByteArray head = bytes;
    head[20] = 'x';
    EXPECT_EQ(QYLPDFOSDocument::PDFDocumentWithData(tail)->UID(), data->UID());
    EXPECT_NE(QYLPDFOSDocument::PDFDocumentWithData(head)->UID(), data->UID());
    const QString before = data->UID();
    // For data without a path, the title is a label and takes no part in the identity.
    data->setTitle(QStringLiteral("Named"));
    EXPECT_EQ(data->UID(), before);
}

TEST(KitDocument, FilesKeepOnlyStringsAndLocalhostURLsBecomePaths)
{
    auto doc = QYLPDFOSDocument::PDFDocument();
    // The number 42 is dropped without an error, and the strings around it keep their order.
    doc->setFiles(QVariantList { QStringLiteral("file://localhost/tmp/a.pdf"), 42, QStringLiteral("b.pdf") });
    EXPECT_EQ(doc->files(), (QStringList { QStringLiteral("/tmp/a.pdf"), QStringLiteral("b.pdf") }));
    doc->setFileURL(QVariant(17));  // not a URL: ignored
    EXPECT_EQ(doc->files().size(), 2);
    // A file URL replaces the whole list: only the last path component becomes the file, and the
    // full location can still be read back through fileURL().
    doc->setFileURL(QVariant::fromValue(QUrl::fromLocalFile(QStringLiteral("/x/y/z.pdf"))));
    EXPECT_EQ(doc->files(), QStringList { QStringLiteral("z.pdf") });
    EXPECT_EQ(doc->fileURL(), QUrl::fromLocalFile(QStringLiteral("/x/y/z.pdf")));
}

TEST(KitDocument, TemplateSubstitutesOnlyThePageNumber)
{
    struct Case {
        QString pattern;
        // Both ends are included, so 9 to 10 gives two names. A start above the end gives an empty
        // list.
        qint32 start, end;
        QStringList expected;
    } cases[] = {
        { QStringLiteral("page%03d.pdf"), 1, 3,
          { QStringLiteral("page001.pdf"), QStringLiteral("page002.pdf"), QStringLiteral("page003.pdf") } },
        { QStringLiteral("100%_%s_p%d.pdf"), 9, 10, { QStringLiteral("100%_%s_p9.pdf"), QStringLiteral("100%_%s_p10.pdf") } },
        { QStringLiteral("p%3d.pdf"), 7, 7, { QStringLiteral("p  7.pdf") } },
        { QStringLiteral("p%d.pdf"), 3, 2, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pattern.toStdString());
        auto doc = QYLPDFOSDocument::PDFDocumentWithBaseURL(QUrl::fromLocalFile(QStringLiteral("/scans")), c.pattern,
                                                             c.start, c.end);
        // Holds for the row from 3 to 2 as well: an empty range still makes a document, unlike a
        // pattern with no place for the number.
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->files(), c.expected);
    }
    // The %s is not a page number conversion, so there is nowhere to put the number and no
    // document is made.
    EXPECT_FALSE(QYLPDFOSDocument::PDFDocumentWithBaseURL(QUrl(), QStringLiteral("scan%s.pdf"), 1, 2));
}

TEST(KitDocument, ArchiveKeepsSourcesIdentityAndFlags)
{
    auto doc = QYLPDFOSDocument::PDFDocumentWithBaseURL(QUrl::fromLocalFile(QStringLiteral("/lib")),
                                                        { QStringLiteral("one.pdf"), QStringLiteral("two.pdf") });
    doc->setTitle(QStringLiteral("Pair"));
    doc->setAspectRatioEqual(true);
    doc->setAnnotationsEnabled(false);
    doc->setPageRange({ 1, 3 });
    // Set so that the two ways of duplicating can be told apart: the archive must drop the
    // password, while copy() must carry it over.
    doc->setPassword(QStringLiteral("not archived"));
    QYLError error;
    const QByteArray bytes = KeyedArchiver::archivedData(doc, QStringLiteral("root"), &error);
    ASSERT_FALSE(bytes.isEmpty()) << error.message().toStdString();
    // The key has to match the one used for writing.
    auto back = KeyedUnarchiver::unarchivedObjectOfClass<QYLPDFOSDocument>(
        bytes, { QString::fromLatin1(QYLPDFOSDocument::ClassName) }, QStringLiteral("root"), &error);
    ASSERT_TRUE(back) << error.message().toStdString();
    EXPECT_EQ(back->files(), doc->files());
    EXPECT_EQ(back->basePath(), doc->basePath());
    EXPECT_EQ(back->UID(), doc->UID());
    EXPECT_EQ(back->title(), QStringLiteral("Pair"));
    EXPECT_TRUE(back->isAspectRatioEqual());
    EXPECT_FALSE(back->isAnnotationsEnabled());
    EXPECT_EQ(back->pageRange(), (QYLPDFOSIndexSet { 1, 3 }));
    EXPECT_TRUE(back->password().isEmpty());

    auto copy = doc->copy();
    EXPECT_EQ(copy->UID(), doc->UID());
    EXPECT_EQ(copy->pageRange(), doc->pageRange());
    EXPECT_EQ(copy->password(), QStringLiteral("not archived"));
}

TEST(KitDocument, UnlockingAnEncryptedFile)
{
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec(), PdfFixtures::PageSpec() };
    spec.encryption = PdfFixtures::Encryption { "sesame", "boss", -4 };
    const QString path = fixturePath(QStringLiteral("locked.pdf"));
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    auto doc = QYLPDFOSDocument::PDFDocumentWithBaseURL(QUrl(), { path });
    EXPECT_TRUE(doc->isLocked());
    EXPECT_EQ(doc->pageCount(), 0u);
    // A failed attempt must leave the document locked but usable, since the next line tries again
    // on the same object.
    EXPECT_FALSE(doc->unlockWithPassword(QString()));
    EXPECT_TRUE(doc->unlockWithPassword(QStringLiteral("sesame")));
    EXPECT_FALSE(doc->isLocked());
    // The count was already read as 0 while the file was locked, so unlocking must not leave that
    // answer in place.
    EXPECT_EQ(doc->pageCount(), 2u);
    EXPECT_EQ(doc->password(), QStringLiteral("sesame"));

    // A password set on the document reaches providers made later.
    auto again = QYLPDFOSDocument::PDFDocumentWithBaseURL(QUrl(), { path });
    again->setPassword(QStringLiteral("sesame"));
    // The password is set first and the cache cleared after it, so the count below comes from
    // providers made with the password in place.
    again->clearCache();
    EXPECT_EQ(again->pageCount(), 2u);

    auto plain = QYLPDFOSDocument::PDFDocumentWithBaseURL(QUrl(), { writePages(QStringLiteral("open.pdf"), 1) });
    EXPECT_TRUE(plain->unlockWithPassword(QString()));
    // Unlocking a file that needs no password succeeds even with a null string, and what is stored
    // is empty but not null. Qt strings keep those two states apart.
    EXPECT_FALSE(plain->password().isNull());
    EXPECT_TRUE(plain->password().isEmpty());
}

// The folder name follows from the path, so a different file put at the same path would inherit
// the old file's notes. Each block below ends its document before the next one opens the path.
TEST(KitDocument, CacheFolderOfAnotherFileAtTheSamePathIsMovedAside)
{
    const QString path = writePages(QStringLiteral("swapped.pdf"), 1);
    QString folder;
    {
        auto doc = QYLPDFOSDocument::PDFDocumentWithBaseURL(QUrl(), { path });
        folder = doc->cacheDirectory();
        EXPECT_TRUE(folder.startsWith(QYLPDFOSDocument::defaultCacheDirectory()));
        // The folder has to exist before the test can put a file into it.
        ASSERT_TRUE(doc->ensureCacheDirectoryExistsWithError());
        ASSERT_TRUE(TestSupport::writeFile(QDir(folder).filePath(QStringLiteral("annotations.qylpdfkit")), "old notes"));
    }
    {
        // The same file again: its folder is kept.
        auto doc = QYLPDFOSDocument::PDFDocumentWithBaseURL(QUrl(), { path });
        // Reading the page count first makes the document look at the file, so the folder is
        // checked after that has happened.
        EXPECT_EQ(doc->pageCount(), 1u);
        EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("annotations.qylpdfkit"))));
        // The kit's own writes keep the folder this file's.
        ASSERT_TRUE(TestSupport::writeFile(path, PdfFixtures::simplePdf(1) + "\n% appended\n"));
        // The file on disk has just changed. This call tells the document that the kit did it, and
        // the next block relies on that when it expects the notes to be still there.
        doc->documentProviderDidAppendData(nullptr, {});
    }
    {
        auto doc = QYLPDFOSDocument::PDFDocumentWithBaseURL(QUrl(), { path });
        EXPECT_EQ(doc->pageCount(), 1u);
        EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("annotations.qylpdfkit"))));
    }
    // Another file at that path.
    QThread::msleep(20);
    // Three pages instead of one, written after a pause, so this file differs from the last in
    // content and in time. No document is told about the write.
    ASSERT_TRUE(TestSupport::writeFile(path, PdfFixtures::simplePdf(3)));
    auto doc = QYLPDFOSDocument::PDFDocumentWithBaseURL(QUrl(), { path });
    EXPECT_EQ(doc->cacheDirectory(), folder) << "the UID stays as it is defined";
    EXPECT_EQ(doc->pageCount(), 3u);
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("annotations.qylpdfkit"))));
    const QDir parent = QFileInfo(folder).dir();
    // The old folder becomes a sibling with .replaced- and a varying suffix after its name, hence
    // the wildcard.
    const QStringList aside =
        parent.entryList({ QFileInfo(folder).fileName() + QStringLiteral(".replaced-*") }, QDir::Dirs);
    // Must be fatal, as first() below needs an entry. Exactly one match also means that the
    // earlier openings moved nothing aside.
    ASSERT_EQ(aside.size(), 1);
    // The notes are moved with their folder, not deleted.
    EXPECT_EQ(TestSupport::readFile(parent.filePath(aside.first() + QStringLiteral("/annotations.qylpdfkit"))),
              QByteArray("old notes"));
    ASSERT_TRUE(doc->ensureCacheDirectoryExistsWithError());
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("fingerprint"))));
}
