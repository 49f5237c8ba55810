// The platform-document adapter: opening plain and container files, handing out documents,
// closing, saves that write nothing, unsaved changes and the state flags.
#include "ContainerFake.h"
#include "PDFEngines/QYLURLAdditions.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "model/QYLDocumentModel.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace PdfFixtures;

// Runs a QYLDocumentModel against PDF files written into a fresh home folder and compares its
// state flags, the documents it hands out and the bytes on disk. A test writes its file, builds a
// model on the file's URL and opens it before asking for a document. Work on the file-access queue
// ends at a time of its own, so those tests wait on atomics. The container tests install a
// ContainerFake before they build the model, because the provider is shared by the whole process,
// and TearDown takes it out again.
class DocumentModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The new home comes first, so that the folders are made inside it and not in the one
        // before.
        TestSupport::freshHome();
        AppPaths::ensureFolders();
    }
    // A fake left installed would answer the next test's questions; the last test here relies on
    // getting the product's own provider.
    void TearDown() override { QYLContainerProvider::install(nullptr); }

    // EXPECT and not ASSERT: a fatal assertion returns without a value, so it compiles only in
    // void functions.
    static QString writeDocument(const QString &name)
    {
        const QString path = AppPaths::documents() + QLatin1Char('/') + name;
        EXPECT_TRUE(writePdf(path, DocumentSpec()));
        return path;
    }
    // Requires the completion to have run exactly once by the time the call returns. That makes it
    // usable as a plain synchronous open, and it matters for the captures too: both are locals
    // taken by reference. An open that never answers counts as false.
    static bool open(QYLDocumentModel &model)
    {
        bool result = false;
        int calls = 0;
        model.openWithCompletionHandler([&](bool ok) {
            ++calls;
            result = ok;
        });
        EXPECT_EQ(calls, 1);
        return result;
    }
    // Rect holds two opposite corners, so this is 50 by 50 units. The annotation belongs to no
    // page until a test adds it.
    static QYLPDFAnnotationPtr square()
    {
        QYLPDFAnnotationPtr a = QYLPDFAnnotation::create(QStringLiteral("Square"));
        a->setObject(QVariantList { 100, 100, 150, 150 }, QStringLiteral("Rect"));
        return a;
    }
};

TEST_F(DocumentModelTest, ReopeningAfterClosePDFFileMakesANewDocumentButNotAfterClosing)
{
    QYLDocumentModel model(QUrl::fromLocalFile(writeDocument(QStringLiteral("a.pdf"))));
    EXPECT_EQ(model.documentState(), QYLDocumentModel::Closed);
    EXPECT_FALSE(model.openPDFFile());   // not opened yet
    ASSERT_TRUE(open(model));
    EXPECT_EQ(model.documentState(), QYLDocumentModel::Normal);
    std::shared_ptr<QYLPDFDocument> first = model.openPDFFile();
    ASSERT_TRUE(first);
    EXPECT_EQ(model.openPDFFile(), first);

    // Only the document is let go; the model itself stays open, so the next openPDFFile builds
    // another. Holding on to the old one in first keeps its address from being reused, which makes
    // the comparison of pointers below meaningful.
    model.closePDFFile();
    const std::shared_ptr<QYLPDFDocument> second = model.openPDFFile();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    // The controller lets go of the old one while the new one lives: their shared cache stays.
    ASSERT_TRUE(first->loadPage(0));
    // Taken while the old document is still there to be asked for its folder.
    const QString database = first->resourcePath() + QStringLiteral("/cache.sqlite");
    ASSERT_TRUE(QFileInfo::exists(database));
    std::weak_ptr<QYLPDFDocument> old = first;
    first.reset();
    // Shows that the model kept no reference of its own, so the old document's destructor has
    // already run when the file is looked for.
    ASSERT_TRUE(old.expired());
    EXPECT_TRUE(QFileInfo::exists(database));
    // Leaves a change pending, so the close below is one with unsaved changes; it still reports
    // success.
    ASSERT_TRUE(second->loadPage(0)->addAnnotation(square()));
    EXPECT_TRUE(second->hasChange());

    int stateChanges = 0;
    // Connected only after the open, so the count covers the close alone.
    QObject::connect(&model, &QYLDocumentModel::documentStateChanged, [&]() { ++stateChanges; });
    bool closed = false;
    model.closeWithCompletionHandler([&](bool ok) { closed = ok; });
    EXPECT_TRUE(closed);
    EXPECT_EQ(stateChanges, 1);
    EXPECT_EQ(model.documentState(), QYLDocumentModel::Closed);
    EXPECT_FALSE(model.openPDFFile());
}

TEST_F(DocumentModelTest, AutosaveWritesNothingAndCallsItsCompletion)
{
    const QString path = writeDocument(QStringLiteral("b.pdf"));
    // The reference for both saves: the autosave must leave exactly these bytes, and the real save
    // must not.
    const QByteArray bytes = TestSupport::readFile(path);
    QYLDocumentModel model(QUrl::fromLocalFile(path));
    ASSERT_TRUE(open(model));
    const std::shared_ptr<QYLPDFDocument> document = model.openPDFFile();
    EXPECT_FALSE(model.hasUnsavedChanges());
    ASSERT_TRUE(document->loadPage(0)->addAnnotation(square()));
    EXPECT_TRUE(model.hasUnsavedChanges());

    std::atomic<int> completions{0};
    std::atomic<bool> result{false};
    model.autosaveWithCompletionHandler([&](bool ok) {
        // The result is stored before the count goes up, so whoever sees a count of 1 also sees
        // the result that belongs to it.
        result = ok;
        ++completions;
    });
    ASSERT_TRUE(TestSupport::waitFor([&] { return completions.load() == 1; }));
    EXPECT_TRUE(result);
    EXPECT_EQ(TestSupport::readFile(path), bytes);
    // Success from an autosave does not mean that the changes are on disk, so the flag has to
    // stay.
    EXPECT_TRUE(model.hasUnsavedChanges());

    // The document's own save, run on the file-access queue, is what clears the changes.
    std::atomic<bool> saved{false};
    // The assignment yields the saved value, so the same answer goes to the waiting test and back
    // to the queue as the outcome of the access.
    model.performAsynchronousFileAccess([&]() { return saved = document->saveChange(0); });
    ASSERT_TRUE(TestSupport::waitFor([&] { return saved.load(); }));
    EXPECT_FALSE(model.hasUnsavedChanges());
    EXPECT_NE(TestSupport::readFile(path), bytes);
}

TEST_F(DocumentModelTest, AFailedSaveSetsTheSavingErrorUntilASaveSucceeds)
{
    QYLDocumentModel model(QUrl::fromLocalFile(writeDocument(QStringLiteral("c.pdf"))));
    ASSERT_TRUE(open(model));
    std::atomic<int> changes{0};
    QObject::connect(&model, &QYLDocumentModel::documentStateChanged, [&]() { ++changes; });
    // The second failure finds the flag already set and the success clears it: three accesses, but
    // only the first and the third change the state.
    for (const bool answer : {false, false, true}) {
        std::atomic<bool> ran{false};
        model.performAsynchronousFileAccess([&, answer]() {
            ran = true;
            return answer;
        });
        // The flag alone would not do: in the second round it is still set from the first, so only
        // ran shows that this access took place. The state is masked because it is a set of flags,
        // with 4 for the saving error.
        ASSERT_TRUE(TestSupport::waitFor([&] { return ran.load() && (model.documentState() & 4) == (answer ? 0 : 4); }));
    }
    EXPECT_EQ(changes.load(), 2);   // on at the first failure, off at the success
}

TEST_F(DocumentModelTest, AnOpenWaitsForTheFileAccessQueuedBeforeIt)
{
    const QString path = writeDocument(QStringLiteral("d.pdf"));
    QYLDocumentModel model(QUrl::fromLocalFile(path));
    // The access rewrites the file slowly: the open must read what it leaves, not a torn file.
    const QByteArray good = TestSupport::readFile(path);
    std::atomic<bool> done{false};
    model.performAsynchronousFileAccess([&] {
        // Leaves half a file in place for 150 ms. The test sleeps only 20 ms before it opens, so
        // an open that did not wait its turn would find the torn half.
        TestSupport::writeFile(path, good.left(good.size() / 2));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        const bool ok = TestSupport::writeFile(path, good);
        done = true;
        return ok;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(open(model));
    // The open has already returned here, so a finished access proves that the open stood behind
    // it.
    EXPECT_TRUE(done.load());
    ASSERT_TRUE(model.openPDFFile());
    EXPECT_GE(model.openPDFFile()->pageCount(), 1);
}

TEST_F(DocumentModelTest, WhatIsNotAPDFFailsTheOpen)
{
    const QString path = AppPaths::documents() + QStringLiteral("/notes.pdf");
    ASSERT_TRUE(TestSupport::writeFile(path, "plain text, not a PDF"));
    // Two ways to fail: a file with the wrong contents and no file at all. Both must still call
    // the completion, once, with false, and leave the model closed.
    for (const QString &file : {path, AppPaths::documents() + QStringLiteral("/missing.pdf")}) {
        SCOPED_TRACE(file.toStdString());
        QYLDocumentModel model(QUrl::fromLocalFile(file));
        EXPECT_FALSE(open(model));
        EXPECT_EQ(model.documentState(), QYLDocumentModel::Closed);
        EXPECT_FALSE(model.openPDFFile());
    }
}

TEST_F(DocumentModelTest, AContainerPlaceholderOpensAfterItsDownload)
{
    const QString container = QDir(TestSupport::home()).filePath(QStringLiteral("Container"));
    auto fake = std::make_shared<ContainerFake>(container);
    QYLContainerProvider::install(fake);
    const QString source = writeDocument(QStringLiteral("source.pdf"));
    // The bytes given here are what the download will bring; until then the file in the container
    // is empty, as the size check shows.
    ASSERT_TRUE(fake->makePlaceholder(QStringLiteral("Remote.pdf"), TestSupport::readFile(source)));
    const QUrl url = QUrl::fromLocalFile(fake->documents() + QStringLiteral("/Remote.pdf"));
    EXPECT_FALSE(fake->isLocal(url));
    EXPECT_EQ(QFileInfo(url.toLocalFile()).size(), 0);

    QYLDocumentModel model(url);
    // The test asks for no download itself: the open has to fetch the contents before it reads
    // them.
    ASSERT_TRUE(open(model));
    EXPECT_TRUE(fake->isLocal(url));
    EXPECT_EQ(fake->downloadPercent(url), 100);
    EXPECT_EQ(TestSupport::readFile(url.toLocalFile()), TestSupport::readFile(source));
    ASSERT_TRUE(model.openPDFFile());
    EXPECT_EQ(model.openPDFFile()->pageCount(), 1);

    // The engines' container queries ask the installed provider too.
    ASSERT_TRUE(fake->makePlaceholder(QStringLiteral("Asked.pdf"), TestSupport::readFile(source)));
    const QUrl asked = QUrl::fromLocalFile(fake->documents() + QStringLiteral("/Asked.pdf"));
    EXPECT_TRUE(iCloudExtension::isUbiquitous(asked));
    EXPECT_FALSE(iCloudExtension::isDownloaded(asked));
    // The source lies in the app's documents folder, outside the container, so having a provider
    // installed does not make a file ubiquitous.
    EXPECT_FALSE(iCloudExtension::isUbiquitous(QUrl::fromLocalFile(source)));
    // A coordinated read fetches the placeholder as the open did, with no document model involved.
    EXPECT_TRUE(iCloudExtension::readCoordinated(asked));
    EXPECT_TRUE(iCloudExtension::isDownloaded(asked));
    EXPECT_EQ(TestSupport::readFile(asked.toLocalFile()), TestSupport::readFile(source));

    // A placeholder that cannot come down does not open.
    ASSERT_TRUE(fake->makePlaceholder(QStringLiteral("Broken.pdf"), TestSupport::readFile(source)));
    // Set only now, since the two downloads above had to succeed.
    fake->setFailDownloads(true);
    QYLDocumentModel broken(QUrl::fromLocalFile(fake->documents() + QStringLiteral("/Broken.pdf")));
    EXPECT_FALSE(open(broken));
    EXPECT_FALSE(broken.openPDFFile());
}

TEST_F(DocumentModelTest, ConflictVersionsFromTheProviderMarkTheDocumentInConflict)
{
    const QString container = QDir(TestSupport::home()).filePath(QStringLiteral("Container"));
    auto fake = std::make_shared<ContainerFake>(container);
    QYLContainerProvider::install(fake);
    const QString path = fake->documents() + QStringLiteral("/Shared.pdf");
    ASSERT_TRUE(writePdf(path, DocumentSpec()));
    QYLDocumentModel model(QUrl::fromLocalFile(path));
    ASSERT_TRUE(open(model));
    int changes = 0;
    QObject::connect(&model, &QYLDocumentModel::documentStateChanged, [&]() { ++changes; });

    // The version carries names only, no contents: being told of it is enough to put the document
    // in conflict.
    QYLFileVersion other;
    other.localizedName = QStringLiteral("Shared.pdf");
    other.localizedNameOfSavingComputer = QStringLiteral("Laptop");
    fake->addConflictVersion(QUrl::fromLocalFile(fake->documents() + QStringLiteral("/Other.pdf")), other);
    EXPECT_EQ(changes, 0);   // another file's conflict
    fake->addConflictVersion(QUrl::fromLocalFile(path), other);
    EXPECT_EQ(changes, 1);
    // Compared whole and not by one bit, so no other flag may be set along with the conflict.
    EXPECT_EQ(model.documentState(), QYLDocumentModel::InConflict);
}

TEST_F(DocumentModelTest, ResolvingTheConflictVersionsClearsTheConflict)
{
    const QString container = QDir(TestSupport::home()).filePath(QStringLiteral("Container"));
    auto fake = std::make_shared<ContainerFake>(container);
    QYLContainerProvider::install(fake);
    const QString path = fake->documents() + QStringLiteral("/Shared.pdf");
    ASSERT_TRUE(writePdf(path, DocumentSpec()));
    const QUrl url = QUrl::fromLocalFile(path);
    QYLDocumentModel model(url);
    ASSERT_TRUE(open(model));
    int changes = 0;
    QObject::connect(&model, &QYLDocumentModel::documentStateChanged, [&]() { ++changes; });

    const QDateTime date = QDateTime::currentDateTimeUtc();
    // Both versions carry the same date, so the date cannot tell them apart.
    const QYLFileVersion laptop = fake->addConflictVersion(url, "laptop's bytes", QStringLiteral("Laptop"), date);
    const QYLFileVersion tablet = fake->addConflictVersion(url, "tablet's bytes", QStringLiteral("Tablet"), date);
    ASSERT_TRUE(laptop.isValid() && tablet.isValid());
    EXPECT_FALSE(laptop.URL.toLocalFile().startsWith(fake->documents()));   // kept outside the store
    // Two versions but one notice: the second finds the document already in conflict.
    EXPECT_EQ(changes, 1);

    // One of two resolved: still in conflict, and no notice.
    EXPECT_TRUE(fake->markVersionResolved(url, laptop));
    // A version can be resolved once; the second try finds nothing to mark and says so.
    EXPECT_FALSE(fake->markVersionResolved(url, laptop));
    EXPECT_EQ(model.documentState(), QYLDocumentModel::InConflict);
    EXPECT_EQ(changes, 1);

    // The file takes a version's contents whole; the others go with their files.
    EXPECT_TRUE(fake->replaceItemAtURL(url, laptop, nullptr));
    EXPECT_EQ(TestSupport::readFile(path), QByteArray("laptop's bytes"));
    // Takes the tablet's version away although it was never marked resolved. With no unresolved
    // version left the conflict ends, which is the second change of state.
    EXPECT_TRUE(fake->removeOtherVersionsOfItemAtURL(url, nullptr));
    EXPECT_TRUE(fake->otherVersions(url).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(laptop.URL.toLocalFile()));
    EXPECT_FALSE(QFileInfo::exists(tablet.URL.toLocalFile()));
    EXPECT_EQ(model.documentState(), QYLDocumentModel::Normal);
    EXPECT_EQ(changes, 2);

    // A version that is not the file's replaces nothing.
    QYLError error;
    // The tablet's version was valid until the removal above, so a version held from earlier can
    // go stale; the refusal must leave the file's bytes alone.
    EXPECT_FALSE(fake->replaceItemAtURL(url, tablet, &error));
    EXPECT_EQ(error.code(), 4);
    EXPECT_EQ(TestSupport::readFile(path), QByteArray("laptop's bytes"));
}

TEST_F(DocumentModelTest, OutsideAContainerAFileHasNoOtherVersions)
{
    const QUrl url = QUrl::fromLocalFile(writeDocument(QStringLiteral("a.pdf")));
    // No fake is installed in this test, so this is the provider the product uses by itself.
    const std::shared_ptr<QYLContainerProvider> product = QYLContainerProvider::current();
    EXPECT_TRUE(product->currentVersion(url).isValid());
    EXPECT_TRUE(product->unresolvedConflictVersions(url).isEmpty());
    EXPECT_TRUE(product->replaceItemAtURL(url, product->currentVersion(url), nullptr));   // itself
    // A valid version, but of another file: the provider must check whose version it gets, not
    // only that it is one.
    QYLFileVersion elsewhere = product->currentVersion(QUrl::fromLocalFile(writeDocument(QStringLiteral("b.pdf"))));
    QYLError error;
    EXPECT_FALSE(product->replaceItemAtURL(url, elsewhere, &error));
    EXPECT_FALSE(error.domain().isEmpty());
    // Having nothing to remove counts as success, while marking the current version resolved
    // fails, because it is no conflict version.
    EXPECT_TRUE(product->removeOtherVersionsOfItemAtURL(url, nullptr));
    EXPECT_FALSE(product->markVersionResolved(url, product->currentVersion(url)));
}

} // namespace
