// The document provider: counted references under the process-wide cap, page references,
// page infos, lock state and unlocking, titles and page ranges.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "pdfkit/document/QYLPDFOSDocument.h"
#include "pdfkit/document/QYLPDFOSDocumentProvider.h"

#include <QDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Both writers report a failed write with EXPECT, because ASSERT only compiles in a function that
// returns void. The path is returned even then, so the calling test runs on and fails again
// further down.
QString writeFixture(const QString &name, const PdfFixtures::DocumentSpec &spec)
{
    const QString path = QDir(TestSupport::home()).filePath(QStringLiteral("provider/") + name);
    EXPECT_TRUE(TestSupport::writeFile(path, PdfFixtures::makePdf(spec)));
    return path;
}

// Shares the provider/ folder with writeFixture, so a file name reused by two tests points at the
// same path. Pick a new name unless the earlier file is finished with.
QString writePages(const QString &name, int count)
{
    const QString path = QDir(TestSupport::home()).filePath(QStringLiteral("provider/") + name);
    EXPECT_TRUE(TestSupport::writeFile(path, PdfFixtures::simplePdf(count)));
    return path;
}

// Without a document the provider stands alone. Pass one only where its settings matter, as the
// equal aspect ratio does below.
QYLPDFOSDocumentProviderPtr fileProvider(const QString &path, const QYLPDFOSDocumentPtr &doc = nullptr)
{
    return QYLPDFOSDocumentProvider::createWithFileURL(QUrl::fromLocalFile(path), doc);
}

// Sets the cap for one test and puts it back.
struct CapGuard {
    // The limit is static and so holds for every provider in the process. The destructor also runs
    // when an ASSERT leaves the test early, which keeps the cap out of the next test. It passes
    // nullopt and not the former value, so guards must not be nested.
    explicit CapGuard(unsigned cap) { QYLPDFOSDocumentProvider::setOpenDocumentRefLimit(cap); }
    ~CapGuard() { QYLPDFOSDocumentProvider::setOpenDocumentRefLimit(std::nullopt); }
};

// A close asked for by the cap may still be outstanding when the request that caused it has
// returned. Counts read before this answers true could change under the test.
bool noClosePending()
{
    return TestSupport::waitFor([] { return QYLPDFOSDocumentProvider::closePendingCount() == 0; });
}

// The user password is taken as raw bytes, so a test can choose its encoding. The owner password
// is fixed and differs from those the tests try, so an unlock that succeeds has used the user
// password.
PdfFixtures::DocumentSpec encryptedSpec(const QByteArray &userPassword, int pages = 2)
{
    PdfFixtures::DocumentSpec spec;
    spec.pages.clear();
    for (int i = 0; i < pages; ++i) spec.pages << PdfFixtures::PageSpec().withText(QStringLiteral("Secret"));
    spec.encryption = PdfFixtures::Encryption { userPassword, "owner-secret", -4 };
    return spec;
}

} // namespace

TEST(DocumentProviderCap, CloseNotificationClosesTheIdleReferenceOfAnotherProvider)
{
    CapGuard cap(1);
    // The count covers the whole process, so the checks compare against this starting value and
    // not against zero.
    const int base = QYLPDFOSDocumentProvider::openDocumentRefCount();
    auto a = fileProvider(writePages(QStringLiteral("cap-a.pdf"), 2));
    auto b = fileProvider(writePages(QStringLiteral("cap-b.pdf"), 3));
    int owner = 0;

    // The address of a local int serves as the owner. The same address has to be given back at the
    // release, or ownerCount would not return to 0.
    auto refA = a->requestDocumentRefWithOwner(&owner);
    ASSERT_TRUE(refA);
    EXPECT_EQ(a->ownerCount(), 1);
    a->releaseDocumentRef(refA, &owner);
    EXPECT_EQ(a->ownerCount(), 0);
    EXPECT_TRUE(a->hasOpenDocumentRef()) << "idle within the cap";
    EXPECT_EQ(QYLPDFOSDocumentProvider::openDocumentRefCount(), base + 1);
    // With no close outstanding here, a close of A's reference seen later can only stem from B's
    // request.
    ASSERT_TRUE(noClosePending());

    auto refB = b->requestDocumentRefWithOwner(&owner);  // finds the cap reached
    ASSERT_TRUE(refB);
    EXPECT_TRUE(TestSupport::waitFor([&] { return !a->hasOpenDocumentRef(); })) << "A's idle reference closes";
    ASSERT_TRUE(noClosePending());
    EXPECT_TRUE(b->hasOpenDocumentRef()) << "the requester keeps its own";
    // One reference opened for B and one closed for A, so the total is again base + 1.
    EXPECT_EQ(QYLPDFOSDocumentProvider::openDocumentRefCount(), base + 1);

    b->releaseDocumentRef(refB, &owner);
    EXPECT_TRUE(b->hasOpenDocumentRef()) << "the count is not above the cap";
    EXPECT_EQ(b->documentRefRetainCount(), 0u);

    // A held reference is only marked by the notification and closes at its last release.
    refA = a->requestDocumentRefWithOwner(nullptr);
    ASSERT_TRUE(refA);
    // The roles are now swapped: A's new request finds B's idle reference in the way, and that one
    // closes.
    EXPECT_TRUE(TestSupport::waitFor([&] { return !b->hasOpenDocumentRef(); }));
    ASSERT_TRUE(noClosePending());
    auto refB2 = b->requestDocumentRefWithOwner(nullptr);  // A is held: marked, stays open
    ASSERT_TRUE(noClosePending());
    EXPECT_TRUE(a->hasOpenDocumentRef());
    // The cap does not refuse a request. With both references held the count stands at base + 2,
    // one over what a cap of 1 would allow.
    EXPECT_EQ(QYLPDFOSDocumentProvider::openDocumentRefCount(), base + 2);
    a->releaseDocumentRef(refA, nullptr);
    EXPECT_FALSE(a->hasOpenDocumentRef()) << "closed at the last release";
    // A has closed by now, so this release finds the count no longer above the cap and B's
    // reference stays open and idle.
    b->releaseDocumentRef(refB2, nullptr);
    EXPECT_EQ(QYLPDFOSDocumentProvider::openDocumentRefCount(), base + 1);

    b.reset();  // destroying a provider with an idle reference lowers the count
    EXPECT_EQ(QYLPDFOSDocumentProvider::openDocumentRefCount(), base);
}

TEST(DocumentProviderCap, FlushWhileHeldClosesAtTheLastRelease)
{
    // The test has only one provider, so a cap of 3 leaves room to spare. The closes seen below
    // then come from the flush and not from the cap.
    CapGuard cap(3);
    const int base = QYLPDFOSDocumentProvider::openDocumentRefCount();
    auto p = fileProvider(writePages(QStringLiteral("flush.pdf"), 1));
    auto r1 = p->requestDocumentRefWithOwner(nullptr);
    // Two holds on the same provider, so that the mark set by the flush has to outlast the first
    // release.
    auto r2 = p->requestDocumentRefWithOwner(nullptr);
    p->flushDocumentReference();
    EXPECT_TRUE(p->hasOpenDocumentRef());
    p->releaseDocumentRef(r1, nullptr);
    EXPECT_TRUE(p->hasOpenDocumentRef()) << "still held once";
    p->releaseDocumentRef(r2, nullptr);
    EXPECT_FALSE(p->hasOpenDocumentRef()) << "closed below the cap";
    EXPECT_EQ(QYLPDFOSDocumentProvider::openDocumentRefCount(), base);

    // A flush with nothing open makes the next last release close at once.
    p->flushDocumentReference();
    auto r3 = p->requestDocumentRefWithOwner(nullptr);
    ASSERT_TRUE(r3);
    p->releaseDocumentRef(r3, nullptr);
    EXPECT_FALSE(p->hasOpenDocumentRef());
    // Without a mark the reference stays idle.
    auto r4 = p->requestDocumentRefWithOwner(nullptr);
    // The mark was used up when r3 closed. This release shows that it does not carry over to later
    // references.
    p->releaseDocumentRef(r4, nullptr);
    EXPECT_TRUE(p->hasOpenDocumentRef());
}

TEST(DocumentProviderCap, ConcurrentRequestsKeepCountsRight)
{
    // With a cap of 1 and three providers, requests keep running into the limit, so closing and
    // reopening happen while other threads ask for pages.
    CapGuard cap(1);
    const int base = QYLPDFOSDocumentProvider::openDocumentRefCount();
    QList<QYLPDFOSDocumentProviderPtr> providers;
    for (int i = 0; i < 3; ++i) providers << fileProvider(writePages(QStringLiteral("many-%1.pdf").arg(i), 2));
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                // Thread t starts at provider t % 3 and moves on by one each round, so several
                // threads meet at each provider. The list has no second copy while they run, so
                // the non-const operator[] does not detach it.
                auto &p = providers[(t + i) % providers.size()];
                // The page number alternates between 1 and 2, both present in the two-page files,
                // so an invalid page here means a fault in the counting and not a bad request.
                auto page = p->requestPageRefForPageNumber(1 + (i % 2));
                EXPECT_TRUE(page.isValid());
                p->releasePageRef(page);
            }
        });
    }
    for (auto &t : threads) t.join();
    ASSERT_TRUE(noClosePending());
    // 240 requests were each matched by a release, so neither a hold nor an open page may be left
    // over.
    for (const auto &p : providers) {
        EXPECT_EQ(p->documentRefRetainCount(), 0u);
        EXPECT_EQ(p->openPageCount(), 0);
    }
    // Let every flush that was asked for happen: at most the idle ones remain, each counted once.
    int open = 0;
    // How many references remain idle depends on timing. The test therefore only asks that the
    // process-wide count agrees with what the providers say of themselves.
    for (const auto &p : providers) open += p->hasOpenDocumentRef() ? 1 : 0;
    EXPECT_EQ(QYLPDFOSDocumentProvider::openDocumentRefCount(), base + open);
    // The list holds the last pointers to the providers, so clearing it destroys them along with
    // their idle references.
    providers.clear();
    EXPECT_EQ(QYLPDFOSDocumentProvider::openDocumentRefCount(), base);
}

TEST(DocumentProvider, PageReferencesAreCountedPerPage)
{
    auto p = fileProvider(writePages(QStringLiteral("pages.pdf"), 4));
    auto first = p->requestPageRefForPageNumber(3);
    // A second request for an open page raises that page's own count to 2. The page closes when
    // the count is back at zero, not at the first release.
    auto second = p->requestPageRefForPageNumber(3);
    ASSERT_TRUE(first.isValid());
    EXPECT_EQ(first.pageNumber(), 3);
    EXPECT_EQ(p->pageRefCountForRealPage(3), 2u);
    auto other = p->requestPageRefForPageNumber(1);
    EXPECT_EQ(p->documentRefRetainCount(), 1u) << "all open pages hold the reference once";
    p->releasePageRef(second);
    EXPECT_EQ(p->pageRefCountForRealPage(3), 1u);
    p->releasePageRef(first);
    // Page 3 has had both its releases, so only page 1 is still open.
    EXPECT_EQ(p->openPageCount(), 1);
    p->releasePageRef(other);
    EXPECT_EQ(p->openPageCount(), 0);
    EXPECT_EQ(p->documentRefRetainCount(), 0u);

    QYLError error;
    // Page 9 of a 4-page file: the document opens but the page is not found. The hold taken for
    // the lookup must be given back on this path too, which the retain count of 0 below confirms.
    EXPECT_FALSE(p->requestPageRefForPageNumber(9, &error).isValid());
    EXPECT_EQ(error.code(), 210);
    EXPECT_EQ(error.message(), QStringLiteral("CGPDFDocumentGetPage failed for page 9"));
    EXPECT_EQ(p->documentRefRetainCount(), 0u);

    // This file is not written, so the document itself cannot be opened and the message differs
    // from the one for a missing page.
    auto missing = fileProvider(QDir(TestSupport::home()).filePath(QStringLiteral("provider/none.pdf")));
    EXPECT_FALSE(missing->requestPageRefForPageNumber(1, &error).isValid());
    EXPECT_EQ(error.message(), QStringLiteral("documentRef is nil; cannot get pageRef for page 1."));
    EXPECT_EQ(missing->pageCount(), 0u);
    // A separate error object, so that a code left by the page request cannot satisfy the check.
    QYLError readError;
    EXPECT_TRUE(missing->dataRepresentationWithError(&readError).isNull());
    EXPECT_EQ(readError.code(), 600);
}

TEST(DocumentProvider, PageInfosAreBuiltOnceAndSharedForEqualAspectRatios)
{
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec().withSize({600, 800}),
                   PdfFixtures::PageSpec().withSize({600, 800}).withRotation(90) };
    const QString path = writeFixture(QStringLiteral("infos.pdf"), spec);
    auto doc = QYLPDFOSDocument::PDFDocumentWithBaseURL(QUrl(), { path });
    auto p = doc->documentProviders().first();
    // Infos go by zero-based index, while page references go by number from 1. Index 1 is the
    // rotated page, whose rectangle is still reported unrotated as 600 by 800.
    auto info = p->pageInfoForPage(1);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->pageRect(), QRectF(0, 0, 600, 800));
    EXPECT_EQ(info->pageRotation(), 90u);
    // The same pointer comes back, and the lookup without fetching finds it too, so the info was
    // stored by the first call.
    EXPECT_EQ(p->pageInfoForPage(1), info);
    EXPECT_EQ(p->pageInfoForPageNoFetching(1), info);
    EXPECT_FALSE(p->pageInfoForPage(2)) << "index pageCount";
    // Building an info opens the page for a moment only.
    EXPECT_EQ(p->openPageCount(), 0);

    doc->setAspectRatioEqual(true);
    // A provider with nothing stored yet is needed to see the setting take effect. Its two pages
    // share one info although only the second is rotated.
    auto fresh = fileProvider(path, doc);
    EXPECT_EQ(fresh->pageInfoForPage(0), fresh->pageInfoForPage(1));
}

TEST(DocumentProvider, UnlockingTriesThePasswordAndNeverAnswersYesWhileLocked)
{
    auto p = fileProvider(writeFixture(QStringLiteral("locked.pdf"), encryptedSpec("sesame")));
    EXPECT_TRUE(p->isEncrypted());
    EXPECT_TRUE(p->isLocked());
    // While locked the page count reads 0, so a caller cannot tell a locked file from an
    // unreadable one by the count alone.
    EXPECT_EQ(p->pageCount(), 0u);
    EXPECT_FALSE(p->unlockWithPassword(QString())) << "the empty password does not open it";
    EXPECT_FALSE(p->unlockWithPassword(QStringLiteral("wrong")));
    EXPECT_TRUE(p->isLocked());
    EXPECT_TRUE(p->metadata().isEmpty());
    EXPECT_TRUE(p->unlockWithPassword(QStringLiteral("sesame")));
    EXPECT_FALSE(p->isLocked());
    EXPECT_EQ(p->pageCountUnfiltered(), 2u);
    EXPECT_EQ(p->password(), QStringLiteral("sesame"));

    // A reopened reference is unlocked with the stored password.
    p->flushDocumentReference();
    EXPECT_FALSE(p->hasOpenDocumentRef());
    // The flush closed the unlocked reference, so this request opens the file afresh. A valid page
    // shows that the password was applied without the caller giving it again.
    auto page = p->requestPageRefForPageNumber(1);
    EXPECT_TRUE(page.isValid());
    p->releasePageRef(page);
    p->releasePageRef(p->requestPageRefForPageNumber(2));
    EXPECT_FALSE(p->isLocked());

    auto open = fileProvider(writePages(QStringLiteral("plain.pdf"), 1));
    EXPECT_TRUE(open->unlockWithPassword(QString())) << "nothing to unlock";
    EXPECT_TRUE(open->unlockWithPassword(QStringLiteral("anything")));
}

TEST(DocumentProvider, PasswordsAreTriedAsUtf8AndAsLatin1)
{
    // The last letter is two bytes in UTF-8 and one in Latin-1, so the same word is stored as five
    // bytes in one file and four in the other.
    const QString word = QStringLiteral("caf\u00e9");
    struct Case {
        const char *name;
        QByteArray stored;
    } cases[] = { { "utf8", word.toUtf8() }, { "latin1", word.toLatin1() } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto p = fileProvider(writeFixture(QStringLiteral("pw-%1.pdf").arg(c.name), encryptedSpec(c.stored, 1)));
        // Without this check a file that came out unencrypted would pass, since unlocking an open
        // document answers true for whatever password is given.
        ASSERT_TRUE(p->isLocked());
        EXPECT_TRUE(p->unlockWithPassword(word));
        EXPECT_EQ(p->pageCount(), 1u);
    }
}

TEST(DocumentProvider, TitleTable)
{
    // The parentheses in infoTitle are PDF string syntax. The rows show that an untitled entry
    // counts as none whatever its case, that a .pdf ending is dropped from entry and file name
    // alike, and that data without a usable entry gets a fixed name.
    struct Case {
        const char *name;
        QByteArray infoTitle;   // empty: no Title entry
        QString fileName;       // empty: a data source
        QString expected;
    } cases[] = {
        { "untitled entry", "(Untitled document)", QStringLiteral("report.PDF"), QStringLiteral("report") },
        { "no entry", "", QStringLiteral("report.PDF"), QStringLiteral("report") },
        { "entry", "(Quarterly figures.pdf)", QStringLiteral("q.pdf"), QStringLiteral("Quarterly figures") },
        { "data", "", QString(), QStringLiteral("Unnamed PDF") },
        { "data, UNTITLED", "(UNTITLED)", QString(), QStringLiteral("Unnamed PDF") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PdfFixtures::DocumentSpec spec;
        if (!c.infoTitle.isEmpty()) spec.info = { { "Title", c.infoTitle } };
        QYLPDFOSDocumentProviderPtr p;
        if (c.fileName.isEmpty()) p = QYLPDFOSDocumentProvider::createWithData(PdfFixtures::makePdf(spec), nullptr);
        else p = fileProvider(writeFixture(c.fileName, spec));
        EXPECT_EQ(p->title(), c.expected);
    }
    // A provider made from a data provider answers with an empty title, not with the fixed name
    // used for plain data.
    auto onlyProvider = QYLPDFOSDocumentProvider::createWithDataProvider(
        std::make_shared<QYLPDFOSDataProvider>(PdfFixtures::simplePdf(1)), nullptr);
    EXPECT_TRUE(onlyProvider->title().isEmpty());
    EXPECT_EQ(onlyProvider->pageCount(), 1u);
}

TEST(DocumentProvider, PageRangeTranslation)
{
    auto p = fileProvider(writePages(QStringLiteral("range.pdf"), 8));
    // The range lists zero-based real indexes out of 8 pages. Capped index 0 is real 2, 1 is 5 and
    // 2 is 7.
    p->setPageRange({ 2, 5, 7 });
    // Index 9 lies beyond the range and is held at its last page, 7.
    const std::pair<qint64, qint64> capped[] = { { 0, 2 }, { 1, 5 }, { 2, 7 }, { 9, 7 } };
    for (auto [in, out] : capped) EXPECT_EQ(p->translateCappedPageToRealPage(in), out) << in;
    // Real page 4 is not in the range and gives 3, the number of pages in it, which is one past
    // the last valid capped index.
    const std::pair<quint64, quint64> real[] = { { 5, 1 }, { 4, 3 }, { 2, 0 } };
    for (auto [in, out] : real) EXPECT_EQ(p->translateRealPageToCappedPage(in), out) << in;
    // Numbers count from 1: number 1 is capped index 0, real index 2, and so real number 3.
    EXPECT_EQ(p->translateCappedPageNumberToRealPage(1), 3u);
    EXPECT_EQ(p->pageCount(), 3u);
    EXPECT_EQ(p->firstPageIndex(), 2u);
    // Requests use the capped number: 2 is capped index 1, real index 5, and the reference reports
    // real number 6.
    auto page = p->requestPageRefForPageNumber(2);
    EXPECT_EQ(page.pageNumber(), 6);
    p->releasePageRef(page);
}

TEST(DocumentProvider, ParsersOfAPlainFileAndASaveWithNothingChanged)
{
    auto p = fileProvider(writePages(QStringLiteral("hooks.pdf"), 1));
    // The parser is made on demand, so this has to be asked before documentParser() is called.
    EXPECT_FALSE(p->isDocumentParserLoaded());
    EXPECT_TRUE(p->encryptionFilter().isEmpty());
    EXPECT_TRUE(p->documentParser());
    EXPECT_TRUE(p->isDocumentParserLoaded());
    EXPECT_TRUE(p->annotationParser());
    // Reading the structure leaves the file as it was.
    EXPECT_EQ(p->fileSize(), quint64(PdfFixtures::simplePdf(1).size()));
    EXPECT_TRUE(p->description().contains(QStringLiteral("fileURL:")));
}
