// Opening, locking and unlocking documents, pages and their boxes, permissions.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderGlobalParams.h"

#include <QDir>
#include <gtest/gtest.h>
#include <thread>

using namespace PdfFixtures;

namespace {

// Makes a two-page document with a title and separate user and owner passwords. The default of -4
// has all permission bits set except the lowest two, so nothing the tests ask about is denied.
QByteArray encryptedPdf(qint32 permissions = -4)
{
    DocumentSpec spec;
    spec.pages = { PageSpec().withText(QStringLiteral("Secret")), PageSpec {} };
    spec.info = { { "Title", literalString("Quarterly (draft)") } };
    spec.encryption = Encryption { "user-pw", "owner-pw", permissions };
    return makePdf(spec);
}

// The title lookup may find nothing, so it is tested before use and a missing title becomes a null
// QString.
QString infoTitle(const PDFReaderDocument &doc)
{
    auto title = doc.info().string("Title");
    return title ? title->text() : QString();
}

} // namespace

TEST(PDFReaderDocument, OpensFromPathAndFromBytesAlike)
{
    const QString path = TestSupport::home() + "/three.pdf";
    ASSERT_TRUE(TestSupport::writeFile(path, simplePdf(3)));
    auto fromPath = PDFReaderDocument::openFile(path);
    auto fromBytes = PDFReaderDocument::openData(simplePdf(3));
    // Both ways of opening get the same checks, so a difference between file and memory input
    // shows up here.
    for (const auto &doc : { fromPath, fromBytes }) {
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->pageCount(), 3);
        EXPECT_FALSE(doc->isEncrypted());
        EXPECT_TRUE(doc->isUnlocked());
        EXPECT_TRUE(doc->allowsPrinting());
        EXPECT_TRUE(doc->allowsCopying());
        EXPECT_TRUE(doc->page(1).isValid());
        EXPECT_TRUE(doc->page(3).isValid());
        // Pages count from 1. With three pages, 0 and 4 lie just outside and give an invalid page
        // instead of a failure.
        EXPECT_FALSE(doc->page(0).isValid());
        EXPECT_FALSE(doc->page(4).isValid());
        EXPECT_EQ(doc->catalog().name("Type"), QByteArray("Catalog"));
    }
    EXPECT_EQ(fromPath->path(), path);
}

TEST(PDFReaderDocument, RefusesWhatIsNoPdf)
{
    QYLError error;
    // A file that cannot be opened gives a null document, with the reason in the error.
    EXPECT_FALSE(PDFReaderDocument::openFile(TestSupport::home() + "/missing.pdf", {}, &error));
    EXPECT_EQ(error.domain(), "PDFReader");
    EXPECT_EQ(error.code(), PDFReaderDocument::ErrorOpenFile);
    EXPECT_FALSE(PDFReaderDocument::openData("this is not a PDF at all", {}, &error));
    EXPECT_FALSE(PDFReaderDocument::openData({}, {}, &error));
}

TEST(PDFReaderDocument, EncryptedDocumentIsLockedUntilTheRightPassword)
{
    auto doc = PDFReaderDocument::openData(encryptedPdf());
    // A missing password is not an opening error: the caller gets a document that is locked and
    // can be unlocked later.
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->isEncrypted());
    EXPECT_FALSE(doc->isUnlocked());
    // While locked, the document shows no pages, no info and no permissions, so callers can ask
    // without checking the lock first.
    EXPECT_EQ(doc->pageCount(), 0);
    EXPECT_FALSE(doc->page(1).isValid());
    EXPECT_FALSE(doc->info().isValid());
    EXPECT_FALSE(doc->allowsPrinting());

    EXPECT_FALSE(doc->unlockWithPassword("wrong"));
    EXPECT_FALSE(doc->unlockWithPassword(""));
    // Failed attempts leave the document locked and usable for another try.
    EXPECT_FALSE(doc->isUnlocked());
    EXPECT_EQ(doc->pageCount(), 0);

    EXPECT_TRUE(doc->unlockWithPassword("user-pw"));
    EXPECT_TRUE(doc->isUnlocked());
    // Being encrypted describes the file and stays true; only the locked state changes.
    EXPECT_TRUE(doc->isEncrypted());
    EXPECT_EQ(doc->pageCount(), 2);
    // Strings decrypt: the Info title reads as written.
    EXPECT_EQ(infoTitle(*doc), "Quarterly (draft)");
}

TEST(PDFReaderDocument, PasswordAtOpenAndOwnerPassword)
{
    const QString path = TestSupport::home() + "/locked.pdf";
    // Neither printing (bit 3) nor copying (bit 5) is allowed to the user.
    ASSERT_TRUE(TestSupport::writeFile(path, encryptedPdf(-4 & ~4 & ~16)));

    auto asUser = PDFReaderDocument::openFile(path, "user-pw");
    ASSERT_TRUE(asUser);
    EXPECT_TRUE(asUser->isUnlocked());
    EXPECT_EQ(asUser->pageCount(), 2);
    // Bit 3 has the value 4 and bit 5 the value 16, so -4 with both cleared is -24, and both
    // questions are answered with no.
    EXPECT_FALSE(asUser->allowsPrinting());
    EXPECT_FALSE(asUser->allowsCopying());

    auto asOwner = PDFReaderDocument::openFile(path, "owner-pw");
    ASSERT_TRUE(asOwner);
    EXPECT_TRUE(asOwner->isUnlocked());
    // The same file and the same bits, but the owner password sets the limits aside.
    EXPECT_TRUE(asOwner->allowsPrinting());
    EXPECT_TRUE(asOwner->allowsCopying());
    EXPECT_EQ(infoTitle(*asOwner), "Quarterly (draft)");

    // The owner password also unlocks a document opened as user, lifting the limits.
    EXPECT_TRUE(asUser->unlockWithPassword("owner-pw"));
    EXPECT_TRUE(asUser->allowsPrinting());
}

TEST(PDFReaderDocument, OwnerOnlyProtectionOpensWithoutPassword)
{
    DocumentSpec spec;
    // Clears the copying bit alone, making -20, so printing stays allowed below.
    spec.encryption = Encryption { "", "owner-only", -4 & ~16 };
    auto doc = PDFReaderDocument::openData(makePdf(spec));
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->isEncrypted());
    // Unlocked straight after opening, though no password was passed, yet the user's limits still
    // apply.
    EXPECT_TRUE(doc->isUnlocked());
    EXPECT_EQ(doc->pageCount(), 1);
    EXPECT_TRUE(doc->allowsPrinting());
    EXPECT_FALSE(doc->allowsCopying());
}

TEST(PDFReaderDocument, HandlesOfTheOldDocumentOutliveAnUnlock)
{
    DocumentSpec spec;
    spec.encryption = Encryption { "", "owner", -4 };
    spec.info = { { "Title", literalString("Kept") } };
    auto doc = PDFReaderDocument::openData(makePdf(spec));
    ASSERT_TRUE(doc);
    // These handles are taken while the document is open as user, before the owner password makes
    // it swap its core.
    const PDFReaderPage oldPage = doc->page(1);
    const PDFReaderDictionary oldInfo = doc->info();
    const auto oldCore = oldPage.core();
    ASSERT_TRUE(doc->unlockWithPassword("owner"));
    EXPECT_NE(doc->core(), oldCore);  // swapped
    doc.reset();                      // even the document may go
    // The handles must keep the old core alive by themselves. If they relied on the document,
    // these reads would touch freed memory.
    EXPECT_EQ(oldPage.boxRect(PDFReaderBox::Media), QRectF(0, 0, 612, 792));
    EXPECT_EQ(oldPage.dictionary().name("Type"), QByteArray("Page"));
    EXPECT_EQ(oldInfo.string("Title")->text(), "Kept");
}

TEST(PDFReaderPage, NumberRotationAndFiveBoxes)
{
    struct Case {
        PageSpec spec;
        int rotation;
        // The rectangles are x, y, width and height, not two corners.
        QRectF media, crop, bleed, trim, art;
    };
    const QRectF letter(0, 0, 612, 792);
    // Rotations are brought into the range 0 to 270: -90 becomes 270, and 450 becomes 90. In the
    // last row the bleed box spans -100 to 200 on both axes; cut at the media box's edge of -50 it
    // runs from -50 to 200, which is 250 wide and high.
    const std::vector<Case> cases = {
        { PageSpec {}, 0, letter, letter, letter, letter, letter },
        { PageSpec().withRotation(90), 90, letter, letter, letter, letter, letter },
        { PageSpec().withRotation(-90), 270, letter, letter, letter, letter, letter },
        { PageSpec().withRotation(450), 90, letter, letter, letter, letter, letter },
        // The crop box defaults the other three and lies within the media box.
        { PageSpec().withSize({ 600, 800 }).withCropBox(QRectF(10, 20, 500, 700)), 0, QRectF(0, 0, 600, 800),
          QRectF(10, 20, 500, 700), QRectF(10, 20, 500, 700), QRectF(10, 20, 500, 700), QRectF(10, 20, 500, 700) },
        // The boxes are clipped to the media box.
        { PageSpec()
              .withMediaBox(QRectF(-50, -50, 700, 900))
              .withCropBox(QRectF(0, 0, 650, 850))
              .withBleedBox(QRectF(-100, -100, 300, 300))
              .withTrimBox(QRectF(10, 10, 590, 790))
              .withArtBox(QRectF(20, 20, 100, 100)),
          0, QRectF(-50, -50, 700, 900), QRectF(0, 0, 650, 850), QRectF(-50, -50, 250, 250),
          QRectF(10, 10, 590, 790), QRectF(20, 20, 100, 100) },
    };
    DocumentSpec spec;
    // A fresh spec already holds one page, as the owner-only test shows. Without clearing it, page
    // i + 1 would not belong to case i.
    spec.pages.clear();
    for (const auto &c : cases) spec.pages << c.spec;
    auto doc = PDFReaderDocument::openData(makePdf(spec));
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->pageCount(), int(cases.size()));
    for (int i = 0; i < int(cases.size()); ++i) {
        SCOPED_TRACE(i);
        const auto &c = cases[i];
        const PDFReaderPage page = doc->page(i + 1);
        ASSERT_TRUE(page.isValid());
        EXPECT_EQ(page.pageNumber(), i + 1);
        EXPECT_EQ(page.rotationAngle(), c.rotation);
        EXPECT_EQ(page.boxRect(PDFReaderBox::Media), c.media);
        EXPECT_EQ(page.boxRect(PDFReaderBox::Crop), c.crop);
        EXPECT_EQ(page.boxRect(PDFReaderBox::Bleed), c.bleed);
        EXPECT_EQ(page.boxRect(PDFReaderBox::Trim), c.trim);
        EXPECT_EQ(page.boxRect(PDFReaderBox::Art), c.art);
        EXPECT_TRUE(page.ref().isValid());
        EXPECT_EQ(page.dictionary().name("Type"), QByteArray("Page"));
        // The page and its dictionary must name the same object in the file.
        EXPECT_EQ(page.dictionary().ref(), page.ref());
    }
}

TEST(PDFReaderDocument, ManyThreadsReadOneDocument)
{
    PdfBuilder b;
    DocumentSpec spec;
    spec.pages.clear();
    for (int i = 0; i < 20; ++i) spec.pages << PageSpec().withText(QStringLiteral("P%1").arg(i));
    auto doc = PDFReaderDocument::openData(makePdf(spec, b));
    ASSERT_TRUE(doc);
    // Atomic because six threads count into it.
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        // t is captured by value, since the loop changes it while the threads run. The rest is
        // captured by reference and must outlive the threads, which the join below ensures.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 30; ++round) {
                // Threads start on neighbouring pages and wrap around: thread 5 in round 29 reads
                // page 1 + 34 % 20 = 15. Thirty rounds take each thread over all 20 pages, so the
                // same pages are read by several threads.
                const PDFReaderPage page = doc->page(1 + (t + round) % 20);
                const PDFReaderStream contents = page.dictionary().stream("Contents");
                bool ok = false;
                const QByteArray data = contents.data(nullptr, &ok);
                // Tj is the PDF operator that shows text. Each page has text, so a decoded stream
                // without it is wrong even when ok is true.
                if (!ok || !data.contains("Tj")) ++failures;
            }
        });
    }
    // All threads must finish before the count is read and the document goes away.
    for (auto &t : threads) t.join();
    EXPECT_EQ(failures, 0);
}

TEST(PDFReaderGlobalParams, MadeOnceWithTheResourceDataFolder)
{
    // The second call must do no harm, as setup may be asked for more than once.
    setupGlobalParams();
    setupGlobalParams();
    const QString folder = globalParamsDataFolder();
    // Either the shipped data folder or Poppler's own default when it is not shipped.
    if (!folder.isEmpty()) {
        EXPECT_TRUE(QDir(folder).exists()) << folder.toStdString();
    }
    EXPECT_TRUE(folder.isEmpty() || folder.endsWith("PDFData"));
}
