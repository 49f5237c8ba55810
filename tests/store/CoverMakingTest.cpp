// Making covers: which files get one, requests sharing one operation, sizes and names by the
// device, the lock for locked files, the frame, renewal after a save and cancelling.
#include "ContainerFake.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "VUQLib/Common/VUQStringExtension.h"
#include "model/QYLPDFDocument.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include "platform/NotificationCenter.h"
#include "platform/QYLContainerProvider.h"
#include "store/QYLThumbnailQueue.h"
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <thread>

namespace {

// A page filled with one colour, so that the cover's pixels are known.
QByteArray filledPdf(QSizeF size = {612, 792}, const char *rgb = "0 0 1")
{
    PdfFixtures::DocumentSpec spec;
    // The rectangle starts at the page's origin and has its full size. With the defaults the
    // content reads "0 0 1 rg 0 0 612 792 re f", a page blue from edge to edge.
    spec.pages = {PdfFixtures::PageSpec().withSize(size).withContent(
        QByteArray(rgb) + " rg 0 0 " + QByteArray::number(size.width()) + " " + QByteArray::number(size.height()) + " re f")};
    return PdfFixtures::makePdf(spec);
}

// All tests work on the one shared queue, so each must leave it empty, with the container provider
// and the device put back. The observer collects the path of every finished cover, in order.
class CoverMakingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        // At scale 1.0 a point is a pixel, so tests that keep this device can state sizes and
        // positions in pixels.
        useDevice(DeviceProfile::Idiom::Tablet, 1.0);
        notices = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(QYLThumbnailQueueDidFinishGenerateThumnailNotification), QVariant(),
            [this](const QYLNotification &n) {
                EXPECT_TRUE(isMainThread());
                EXPECT_EQ(n.object, NotificationCenter::objectFor(&queue));
                noticed << n.userInfo.value(QStringLiteral("Path")).toString();
            }));
    }
    void TearDown() override
    {
        // Cancelled first and then waited for, so that no operation of this test is still at work
        // when the container and the device change under it.
        queue.cancelAllOperations();
        TestSupport::waitFor([this] { return queue.operationCount() == 0; });
        QYLContainerProvider::install(nullptr);
        DeviceProfile::resetToMachine();
        QYLThumbnailQueue::forgetScreenScale();
    }
    static void useDevice(DeviceProfile::Idiom idiom, double scale)
    {
        DeviceProfile profile = DeviceProfile::fromMachine();
        profile.idiom = idiom;
        profile.screenScale = scale;
        DeviceProfile::setCurrent(profile);
        // Comes after the profile is set: forgotten any earlier, the old scale could be taken up
        // again.
        QYLThumbnailQueue::forgetScreenScale();
    }
    static QString document(const QString &name, const QByteArray &bytes)
    {
        // Depends on the current home, so a test that calls freshHome() again must do so before
        // making its documents.
        const QString path = AppPaths::documents() + QLatin1Char('/') + name;
        EXPECT_TRUE(TestSupport::writeFile(path, bytes));
        return path;
    }
    // Requests the cover and waits for its completion.
    struct Result {
        // Kept apart from the image, because a null image is a valid answer and would look the
        // same as no answer yet.
        bool called = false;
        QImage image;
    };
    Result coverOf(const QString &path)
    {
        // Shared with the completion: if the wait runs out and this method returns, a late call
        // still writes to a living object.
        auto result = std::make_shared<Result>();
        queue.enqueueThumbnailGenerationForFileAtPath(path, [result](const QImage &image) {
            result->called = true;
            result->image = image;
        });
        EXPECT_TRUE(TestSupport::waitFor([&] { return result->called; }, 20000)) << path.toStdString();
        return *result;
    }
    // The size in pixels divided by the image's pixel ratio: 256 pixels at ratio 2 are 128 points.
    static QSizeF points(const QImage &image) { return image.deviceIndependentSize(); }

    QYLThumbnailQueue &queue = QYLThumbnailQueue::shareQueue();
    QYLObserverToken notices;
    QStringList noticed;
};

} // namespace

TEST_F(CoverMakingTest, OnlyPdfFilesAreTakenWhateverTheCaseOfTheirExtension)
{
    const QString report = document(QStringLiteral("Report.PDF"), filledPdf());
    const Result made = coverOf(report);
    ASSERT_FALSE(made.image.isNull());
    EXPECT_TRUE(queue.thumbnailExistForPath(report));
    EXPECT_FALSE(queue.isPending(report));
    EXPECT_EQ(noticed, QStringList{report});

    // Another kind of file: none, at once, and no notice.
    const QString notes = document(QStringLiteral("notes.txt"), "plain words");
    bool called = false;
    queue.enqueueThumbnailGenerationForFileAtPath(notes, [&](const QImage &image) {
        called = true;
        EXPECT_TRUE(image.isNull());
    });
    // Checked without any wait: for a file that is not taken, the completion runs before the
    // request returns.
    EXPECT_TRUE(called);
    EXPECT_FALSE(queue.isPending(notes));
    EXPECT_EQ(queue.operationCount(), 0);
    // Gives a wrong notice time to arrive. The single one counted next is that of Report.PDF.
    TestSupport::waitFor([] { return false; }, 50);
    EXPECT_EQ(noticed.size(), 1);
    EXPECT_FALSE(queue.thumbnailExistForPath(notes));
}

TEST_F(CoverMakingTest, RequestsForAPendingFileShareOneOperation)
{
    const QString path = document(QStringLiteral("a.pdf"), filledPdf());
    QList<int> order;
    QList<QImage> images;
    queue.enqueueThumbnailGenerationForFileAtPath(path, [&](const QImage &i) { order << 1; images << i; });
    // The same file spelt another way, and from another thread (it hops to the main thread).
    queue.enqueueThumbnailGenerationForFileAtPath(AppPaths::documents() + QStringLiteral("/./a.pdf"),
                                                  [&](const QImage &i) { order << 2; images << i; });
    // The main thread stands still in join(), so a request from another thread must not wait for
    // it. Its hop is queued and is taken up once waitFor lets the main thread go on.
    std::thread([&] {
        queue.enqueueThumbnailGenerationForFileAtPath(path, [&](const QImage &i) {
            EXPECT_TRUE(isMainThread());
            order << 3;
            images << i;
        });
    }).join();
    EXPECT_EQ(queue.operationCount(), 1);
    EXPECT_TRUE(queue.isPending(path));
    ASSERT_TRUE(TestSupport::waitFor([&] { return order.size() == 3; }, 20000));
    // Completions are called in the order of the requests, the one from the other thread last.
    EXPECT_EQ(order, (QList<int>{1, 2, 3}));
    ASSERT_FALSE(images[0].isNull());
    // Copies of a QImage share their cache key, while a cover drawn or loaded a second time would
    // have a new one. Equal keys show that all three received the same picture.
    EXPECT_EQ(images[0].cacheKey(), images[1].cacheKey());
    EXPECT_EQ(images[0].cacheKey(), images[2].cacheKey());
    // One notice for three requests, with the path as the first request spelt it.
    EXPECT_EQ(noticed, QStringList{path});
    EXPECT_FALSE(queue.isPending(path));
}

TEST_F(CoverMakingTest, FilesWithoutAPictureGetNone)
{
    // An empty file: none at once, no operation, not pending.
    const QString empty = document(QStringLiteral("empty.pdf"), QByteArray());
    // As with a file of another kind, the answer comes within the call itself, so nothing is
    // waited for here.
    bool called = false;
    queue.enqueueThumbnailGenerationForFileAtPath(empty, [&](const QImage &image) {
        called = true;
        EXPECT_TRUE(image.isNull());
    });
    EXPECT_TRUE(called);
    EXPECT_FALSE(queue.isPending(empty));
    EXPECT_EQ(queue.operationCount(), 0);

    // A file the engine does not take, and a container item that is not on this machine.
    const QString broken = document(QStringLiteral("broken.pdf"), "not a PDF at all, only words");
    auto fake = std::make_shared<ContainerFake>(QDir(TestSupport::home()).filePath(QStringLiteral("Container")));
    ASSERT_TRUE(fake->makePlaceholder(QStringLiteral("Remote.pdf"), filledPdf()));
    const QString remote = QDir(fake->documents()).filePath(QStringLiteral("Remote.pdf"));
    // The placeholder holds bytes (so only the container's answer refuses it).
    ASSERT_TRUE(TestSupport::writeFile(remote, filledPdf()));
    QYLContainerProvider::install(fake);
    // Unlike the empty file, these two go through coverOf, which allows the answer to come later.
    for (const QString &path : {broken, remote}) {
        SCOPED_TRACE(path.toStdString());
        const Result result = coverOf(path);
        EXPECT_TRUE(result.image.isNull());
        EXPECT_FALSE(queue.thumbnailExistForPath(path));
        EXPECT_FALSE(queue.isPending(path));
    }
    // Asking for a cover must not bring a remote file down.
    EXPECT_EQ(fake->downloadsStarted(), 0);
    EXPECT_TRUE(noticed.isEmpty());
}

TEST_F(CoverMakingTest, SizeAndNameFollowTheDevice)
{
    struct Case {
        DeviceProfile::Idiom idiom;
        double scale;
        // The longest side of the cover in points. At scale 2.0 the 64 of the phone make an image
        // of up to 128 pixels.
        double side;
        const char *suffix;
    };
    for (const Case &c : {Case{DeviceProfile::Idiom::Tablet, 1.0, 128, ".thumb"},
                          Case{DeviceProfile::Idiom::Phone, 2.0, 64, "@2x.thumb"},
                          Case{DeviceProfile::Idiom::Tablet, 2.0, 128, "@2x.thumb"}}) {
        SCOPED_TRACE(c.side);
        SCOPED_TRACE(c.scale);
        // The file name is the same in each case, so a new home keeps a cover made for the
        // previous device from being found.
        TestSupport::freshHome();
        useDevice(c.idiom, c.scale);
        // A wide page: its width fills the cover.
        const QString path = document(QStringLiteral("wide.pdf"), filledPdf({792, 612}));
        const Result made = coverOf(path);
        ASSERT_FALSE(made.image.isNull());
        // Fitted in whole points.
        EXPECT_LE(points(made.image).width(), c.side);
        // Rounding may cost a few points, but no more than 3 of the full width.
        EXPECT_GE(points(made.image).width(), c.side - 3);
        // The page's proportions are kept: 128 × 612 / 792 is about 99, well below the side.
        EXPECT_LT(points(made.image).height(), c.side);
        EXPECT_EQ(made.image.devicePixelRatio(), c.scale);
        const QString file = queue.thumbnailPathForPDFPath(path);
        EXPECT_TRUE(file.endsWith(QLatin1String(c.suffix)));
        // "@2x.thumb" ends with ".thumb" as well, so the check above cannot tell the two names
        // apart at scale 1.0.
        if (c.scale == 1.0) {
            EXPECT_FALSE(file.endsWith(QLatin1String("@2x.thumb")));
        }
        // The file is the cover as PNG, in device pixels.
        EXPECT_TRUE(TestSupport::readFile(file).startsWith("\x89PNG"));
        // size() counts pixels whatever the pixel ratio, so the stored file and the image in
        // memory can be compared directly.
        const QImage stored(file);
        EXPECT_EQ(stored.size(), made.image.size());
    }
}

TEST_F(CoverMakingTest, CornersAreTransparentAndTheBorderLightGrey)
{
    // A square page fills the cover on both sides, which puts the frame on the outermost pixels.
    const QString path = document(QStringLiteral("blue.pdf"), filledPdf({600, 600}));
    // This format holds colours not multiplied by their alpha, so the channels can be read as they
    // are.
    const QImage cover = coverOf(path).image.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(cover.size(), QSize(128, 128));
    const int last = cover.width() - 1;
    for (const QPoint corner : {QPoint(0, 0), QPoint(last, 0), QPoint(0, last), QPoint(last, last)})
        EXPECT_EQ(qAlpha(cover.pixel(corner)), 0) << corner.x() << "," << corner.y();
    // The middle of each side, well away from the transparent corners.
    for (const QPoint edge : {QPoint(0, 64), QPoint(last, 64), QPoint(64, 0), QPoint(64, last)}) {
        const QColor c = cover.pixelColor(edge);
        EXPECT_EQ(c.alpha(), 255);
        EXPECT_NEAR(c.red(), 170, 3);
        EXPECT_NEAR(c.green(), 170, 3);
        EXPECT_NEAR(c.blue(), 170, 3);
    }
    // Inside the frame, the page.
    const QColor inside = cover.pixelColor(64, 64);
    EXPECT_LT(inside.red(), 20);
    EXPECT_GT(inside.blue(), 230);
    // The second column already has the page's colour, so the frame is exactly one pixel wide at
    // this scale.
    EXPECT_EQ(cover.pixelColor(1, 64), inside);
}

TEST_F(CoverMakingTest, ALockedFileShowsTheLock)
{
    PdfFixtures::DocumentSpec spec;
    // Blue on purpose: any part of the page that was drawn would stand out against the grey lock.
    spec.pages = {PdfFixtures::PageSpec().withContent("0 0 1 rg 0 0 612 792 re f")};
    spec.encryption = PdfFixtures::Encryption{"secret", "owner"};
    const QString path = document(QStringLiteral("locked.pdf"), PdfFixtures::makePdf(spec));
    const Result made = coverOf(path);
    ASSERT_FALSE(made.image.isNull());
    // A canvas 3/4 of the cover wide and as high as the cover.
    EXPECT_EQ(points(made.image), QSizeF(96, 128));
    const QImage cover = made.image.convertToFormat(QImage::Format_ARGB32);
    // The lock's body, grey, in the middle; none of the page's blue anywhere.
    const QColor body = cover.pixelColor(24, 100);
    EXPECT_EQ(body.alpha(), 255);
    // Red and blue close together make a grey, and the limit below makes it a dark one.
    EXPECT_NEAR(body.red(), body.blue(), 10);
    EXPECT_LT(body.red(), 150);
    bool blue = false;
    for (int y = 0; y < cover.height(); ++y)
        for (int x = 0; x < cover.width(); ++x) {
            const QColor c = cover.pixelColor(x, y);
            // Only a pixel more than half opaque counts, and only if blue leads red by over 60.
            // Pure blue does, with 255 against 0; a grey with nearly equal channels does not.
            blue = blue || (c.alpha() > 128 && c.blue() > c.red() + 60);
        }
    EXPECT_FALSE(blue);
    // The lock counts as a finished cover and is announced like any other.
    EXPECT_EQ(noticed, QStringList{path});
}

TEST_F(CoverMakingTest, ASaveRenewsTheCoverAndTellsTheLibrary)
{
    const QString path = document(QStringLiteral("Turned.pdf"), filledPdf());
    const QImage before = coverOf(path).image;
    ASSERT_FALSE(before.isNull());
    // The page is 612 by 792, so the first cover is higher than wide; after the turn this has to
    // be the other way round.
    EXPECT_GT(before.height(), before.width());
    // Emptied so that the wait below can only be ended by the notice of the renewal.
    noticed.clear();

    const std::shared_ptr<QYLPDFDocument> doc = QYLPDFDocument::create(path);
    doc->rotatePage(0, 90);
    ASSERT_TRUE(doc->saveChange(0));
    // The test asks for no cover here; the save alone has to bring the new one about.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !noticed.isEmpty(); }, 20000));
    EXPECT_EQ(noticed, QStringList{VUQStringExtension::standardizedPath(path)});
    // Read from disk, not requested again, so it shows that the stored cover itself was replaced.
    const QImage after(queue.thumbnailPathForPDFPath(path));
    ASSERT_FALSE(after.isNull());
    EXPECT_GT(after.width(), after.height()) << "the cover shows the turned page";
}

TEST_F(CoverMakingTest, CancellingCallsNoCompletion)
{
    int completions = 0;
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        paths << document(QStringLiteral("c%1.pdf").arg(i), filledPdf());
        queue.enqueueThumbnailGenerationForFileAtPath(paths.last(), [&](const QImage &) { ++completions; });
    }
    EXPECT_EQ(queue.operationCount(), 3);
    queue.cancelAllOperations();
    // The files stop being pending at once, although the operations may take longer to leave the
    // queue; their count is waited for further down.
    for (const QString &path : paths) EXPECT_FALSE(queue.isPending(path));
    // The one already drawing ends its thread (what the application's quit waits for) and
    // keeps its cover; the others never start.
    EXPECT_TRUE(QYLThumbnailGeneratorOperation::waitForRunningThreads(20000));
    EXPECT_TRUE(queue.thumbnailExistForPath(paths[0]));
    // The second operation had not begun while the first was drawing, so it left no file.
    EXPECT_FALSE(queue.thumbnailExistForPath(paths[1]));
    ASSERT_TRUE(TestSupport::waitFor([&] { return queue.operationCount() == 0; }, 20000));
    // Time for a completion or notice that should not come. The cover kept for the first file is
    // not announced either.
    TestSupport::waitFor([] { return false; }, 100);
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(noticed.isEmpty());
    // The queue goes on afterwards.
    EXPECT_FALSE(coverOf(paths.first()).image.isNull());
    // The new request was for the first of the cancelled files, yet its old completion stays
    // uncalled: a cancelled request is not revived by a later one.
    EXPECT_EQ(completions, 0);
}
