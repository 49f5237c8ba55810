// The stamp chooser: the stamp rectangles, the predefined names, the previews and their cache
// per author, the picture list of Library/stamps, and what clicks on the grid, the tabs, the
// add sheet and the delete badges report.
#include "tools/QYLStampStyleController.h"

#include "../common/TestSupport.h"
#include "annotations/drawers/QYLStampDrawer.h"
#include "annotations/drawers/QYLStampStyle.h"
#include "foundation/Util.h"
#include "model/QYLAnnotationBuilder.h"
#include "platform/graphics/QYLColor.h"
#include "frame/QYLNavigationController.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "widgets/AlertView.h"
#include "widgets/QYLActionSheet.h"
#include "widgets/QYLSegmentedControl.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Stands in for the presenter and keeps what the chooser reports, in the order it arrives. Tests
// declare it before the chooser, so it is still alive when the chooser is destroyed.
struct Recorder : QYLStampStyleControllerDelegate {
    QStringList names;
    QList<QImage> images;
    struct PhotoRequest {
        bool camera;
        QRect position;
        bool save;
    };
    QList<PhotoRequest> photos;
    // Optional hook, run after the answer is stored. It lets a test look at other state at the
    // very moment of the answer, such as whether the chooser had already asked to be closed.
    std::function<void()> onAnswer;
    void createStampAnnotationWithName(const QString &name) override
    {
        names << name;
        if (onAnswer) onAnswer();
    }
    void createCustomStampAnnotationWithImage(const QImage &image) override
    {
        images << image;
        if (onAnswer) onAnswer();
    }
    void createCustomStampAnnotationWithImageByTakePhoto(bool camera, const QRect &position, bool save) override
    {
        photos << PhotoRequest { camera, position, save };
        if (onAnswer) onAnswer();
    }
};

// Atomic because the previews are drawn during the chooser's build, which runs on a queue, while
// the tests reset and read the count on the main thread.
std::atomic<int> g_drawn { 0 };

// Runs the event loop's pending work, deferred deletions included (as a running loop does).
void settle()
{
    // One round can post new events or deletions, so a few rounds follow each other. processEvents
    // alone does not deliver deferred deletions requested outside a running loop, hence the
    // explicit send.
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Gives each quarter its own colour: red top left, green bottom left, blue top right, yellow
// bottom right. One pixel is then enough to tell which part of the picture was kept and which way
// up it is.
QImage fourColours(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, x < w / 2 ? (y < h / 2 ? qRgb(255, 0, 0) : qRgb(0, 255, 0)) : (y < h / 2 ? qRgb(0, 0, 255) : qRgb(255, 255, 0)));
    return image;
}

class StampChooser : public ::testing::Test {
protected:
    // The home is replaced first, so that the paths reset and the folders created afterwards
    // belong to this test alone. The author has to be set before a chooser is shown, since the
    // preview cache depends on it.
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::reset();
        AppPaths::ensureFolders();
        setIdiom(DeviceProfile::Idiom::Tablet, false);
        setAuthor(QStringLiteral("Anna Tester"));
        g_drawn = 0;
        // A drawer that counts what it draws, then draws as the chooser does.
        QYLStampStyleController::setPreviewDrawer([](const QYLPDFAnnotationPtr &annotation, QYLDrawingContext *context) {
            // The drawer is shared by all choosers, so it stays installed until TearDown takes it
            // out again.
            ++g_drawn;
            QYLStampDrawer(annotation).drawInContext(context);
        });
    }
    void TearDown() override
    {
        // Alerts and sheets can be windows of their own and so outlive the navigation controller
        // of a test. They are only marked for deletion here; the settle below carries it out,
        // before the shared hooks and the device profile are put back.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<AlertView *>(w) || qobject_cast<QYLActionSheet *>(w)) w->deleteLater();
        settle();
        QYLStampStyleController::setPreviewDrawer(nullptr);
        QYLStampStyleController::setTextMeasure(nullptr);
        DeviceProfile::resetToMachine();
    }
    // Changes a copy of the current profile and installs it, so the other fields keep their
    // values. It has to run before the chooser it is meant for is created.
    static void setIdiom(DeviceProfile::Idiom idiom, bool camera)
    {
        DeviceProfile profile = DeviceProfile::current();
        profile.idiom = idiom;
        profile.cameraAvailable = camera;
        DeviceProfile::setCurrent(profile);
    }
    static void setAuthor(const QString &author)
    {
        UserDefaults::standard().setObject(QString::fromLatin1(Util::kAnnotationAuthorKey), author);
        UserDefaults::standard().synchronize();
    }
    static QString stampsFolder() { return QYLStampStyleController::customStampFolder(); }
    // Creates the parent folders too, so a name such as "sub/y.png" works. The format follows the
    // suffix without regard to case: "Photo.JPG" is written as a JPEG. A failed ASSERT leaves only
    // this helper; the calling test runs on.
    static void writePicture(const QString &name, const QImage &image = fourColours(300, 200))
    {
        const QString path = QDir(stampsFolder()).filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QImageWriter writer(path, QFileInfo(path).suffix().toLower() == QLatin1String("png") ? "png" : "jpg");
        ASSERT_TRUE(writer.write(image)) << name.toStdString();
    }

    // A chooser in its navigation controller, shown, its build ended.
    struct Shown {
        // Holds the chooser's window. The tests never delete the chooser separately, so the plain
        // pointer beside it may be used only as long as this object lives.
        std::unique_ptr<QYLNavigationController> navigation;
        QYLStampStyleController *chooser = nullptr;
    };
    // Sets the delegate before showing, since showing starts the build, and returns only when the
    // build has ended; a caller can then read the lists and the draw count at once. The checks are
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    static Shown showChooser(Recorder *delegate, int width = 320)
    {
        Shown shown;
        auto *chooser = new QYLStampStyleController;
        chooser->setDelegate(delegate);
        shown.chooser = chooser;
        shown.navigation = std::make_unique<QYLNavigationController>(chooser);
        shown.navigation->resize(width, 504);
        shown.navigation->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(shown.navigation.get()));
        EXPECT_TRUE(TestSupport::waitFor([&] { return chooser->isBuilt(); }, 30000));
        settle();
        return shown;
    }
    // Scrolls first because visualRect is in viewport coordinates and an item outside the viewport
    // could not be hit. The settle between the two lets the scrolling take effect before the
    // rectangle is read.
    static void clickItem(QYLStampStyleController *chooser, int position)
    {
        QYLReorderableGridView *grid = chooser->gridView();
        const QModelIndex index = grid->model()->index(position, 0);
        grid->scrollTo(index);
        settle();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
        settle();
    }
    // Tab 0 is Standard and tab 1 is Custom.
    static void clickTab(QYLStampStyleController *chooser, int tab)
    {
        QTest::mouseClick(chooser->segmentControl()->buttonAtIndex(tab), Qt::LeftButton);
        settle();
    }
    // Searches all widgets, not just windows, so the sheet is found even when it is embedded in
    // another widget. The object name keeps other action sheets out, and the visibility test skips
    // one that is already closed.
    static QYLActionSheet *openSheet()
    {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *sheet = qobject_cast<QYLActionSheet *>(w); sheet && sheet->isVisible() && sheet->objectName() == QLatin1String("StampChooserAddSheet"))
                return sheet;
        return nullptr;
    }
    // Returns the first visible alert, so a test that expects a second one must dismiss the first
    // before waiting.
    static AlertView *openAlert()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *alert = qobject_cast<AlertView *>(w); alert && alert->isVisible()) return alert;
        return nullptr;
    }
};

// ---- stamp rectangles ----------------------------------------------------------------------------

TEST_F(StampChooser, StampRectanglesFitTheTextsProportionsIntoTheRectangleLessFivePoints)
{
    const QVariantMap style { { QStringLiteral("Font"), QStringLiteral("DejaVu Sans-Bold") },
                              { QStringLiteral("Font_Size"), 18.0 },
                              { QStringLiteral("Padding"), 10.0 },
                              { QStringLiteral("text"), QStringLiteral("X") } };
    struct Case {
        const char *what;
        QSizeF text;
        bool signHere;
        QRectF expected;
    };
    // The text plus the padding of 10 gives the proportions. Wide text: 110 by 30 fitted into 190
    // by 70 gives a height of 190 * 30 / 110 = 51.82, centred at (80 - 51.82) / 2 = 14.09. Tall
    // text: 60 by 70 is limited by the height and is centred at (200 - 60) / 2 = 70. Sign here
    // uses wider proportions for the same text: 190 / 42.22 = 4.5 instead of 3.67.
    const Case cases[] = {
        { "wide text", { 100, 20 }, false, { 5, 14.09, 190, 51.82 } },
        { "sign here", { 100, 20 }, true, { 5, 18.89, 190, 42.22 } },
        { "tall text", { 50, 60 }, false, { 70, 5, 60, 70 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fixed size keeps the expected numbers independent of the installed fonts. The lambda
        // refers to the loop variable, so it must be replaced before anything is measured after
        // the loop.
        QYLStampStyleController::setTextMeasure([&](const QString &, const QFont &) { return c.text; });
        const QRectF r = QYLStampStyleController::rectForStampWithStyle(QRectF(0, 0, 200, 80), style, c.signHere, false,
                                                                        QStringLiteral("Anna"), QDateTime::currentDateTime());
        EXPECT_NEAR(r.x(), c.expected.x(), 0.01);
        EXPECT_NEAR(r.y(), c.expected.y(), 0.01);
        EXPECT_NEAR(r.width(), c.expected.width(), 0.01);
        EXPECT_NEAR(r.height(), c.expected.height(), 0.01);
    }
    // No record, or a record without proportions: the rectangle less five points.
    QYLStampStyleController::setTextMeasure([](const QString &, const QFont &) { return QSizeF(0, 0); });
    // With an empty text, no padding and a measure of 0 by 0 there is nothing to divide by, so the
    // fitting has to be skipped.
    const QVariantMap empty { { QStringLiteral("text"), QString() } };
    for (const QVariantMap &s : { QVariantMap(), empty })
        EXPECT_EQ(QYLStampStyleController::rectForStampWithStyle(QRectF(0, 0, 200, 80), s, false, false, QString(), QDateTime()),
                  QRectF(5, 5, 190, 70));
    // An unknown name finds no style record and ends in the same fallback.
    EXPECT_EQ(QYLStampStyleController::rectForStampWithOriginalRect(QRectF(0, 0, 200, 80), QStringLiteral("NoSuchStamp"), false, false),
              QRectF(5, 5, 190, 70));
}

TEST_F(StampChooser, ADynamicStampMeasuresItsSecondLineWithTheAuthorAndTheDrawersTimeFormat)
{
    // The record is looked up by the plain name; the annotation further down carries the same name
    // with the "#D" prefix.
    const QVariantMap style = QYLStampStyle().styleForStamp(QStringLiteral("Revised"));
    ASSERT_FALSE(style.isEmpty());
    QStringList measured;
    // Ten points a character of the longest line, twenty a line.
    QYLStampStyleController::setTextMeasure([&](const QString &text, const QFont &) {
        measured << text;
        // A made-up but exact measure: a text of two lines whose longer one has 33 characters
        // comes out as 330 by 40, whatever the font.
        qsizetype longest = 0;
        for (const QString &line : text.split(QLatin1Char('\n'))) longest = std::max(longest, line.size());
        return QSizeF(10.0 * double(longest), 20.0 * double(text.count(QLatin1Char('\n')) + 1));
    });
    const QDateTime when(QDate(2026, 3, 4), QTime(9, 5));
    // The two calls differ only in the dynamic flag. Their order matters, because measured[0] is
    // then the plain text and measured[1] the one with the author's line.
    const QRectF plain = QYLStampStyleController::rectForStampWithStyle(QRectF(0, 0, 2000, 800), style, false, false,
                                                                        QStringLiteral("Anna"), when);
    const QRectF dynamic = QYLStampStyleController::rectForStampWithStyle(QRectF(0, 0, 2000, 800), style, false, true,
                                                                          QStringLiteral("Anna"), when);
    // One measurement per rectangle; indexing measured below relies on it.
    ASSERT_EQ(measured.size(), 2);
    // The line uses the default locale just as the expected text must. In English it reads "By
    // Anna at 09:05 AM, Mar 04, 2026", which is 33 characters.
    const QString byLine = QStringLiteral("By Anna at ") + QLocale().toString(when, QStringLiteral("HH:mm AP, MMM dd, yyyy"));
    EXPECT_EQ(measured[1], style.value(QStringLiteral("text")).toString() + QLatin1Char('\n') + byLine);
    const double padding = style.value(QStringLiteral("Padding")).toDouble();
    const double width = 10.0 * double(std::max(byLine.size(), style.value(QStringLiteral("text")).toString().size()));
    // Two lines make the measured height 40, and the padding is added to both sides of the ratio.
    // The ratio is compared rather than the size, as fitting into the large rectangle scales both
    // lengths alike.
    EXPECT_NEAR(dynamic.width() / dynamic.height(), (padding + width) / (40 + padding), 1e-3);
    EXPECT_NE(dynamic.height(), plain.height());

    // The drawer draws the text the measure saw, from the annotation's T and CreationDate.
    const QYLPDFAnnotationPtr stamp =
        QYLAnnotationBuilder::stampAnnotationWithRect(QRectF(0, 0, 100, 40), QYLColor::rgb(1, 1, 0), QStringLiteral("#DRevised"));
    // The date goes into the annotation in UTC, while the measured text holds the local time. The
    // texts can only match if the drawer converts the date back, and if they differed the stamp's
    // rectangle would be sized for another text than the one drawn.
    stamp->setObject(QStringLiteral("Anna"), QStringLiteral("T"));
    stamp->setObject(Util::PDFDateStringFromDate(when.toUTC()), QStringLiteral("CreationDate"));
    EXPECT_EQ(QYLStampDrawer(stamp).labelText(), measured[1]);
}

// ---- names ------------------------------------------------------------------------------------------

TEST_F(StampChooser, GridPositionsNameTwentyOneStampsEachWithAStyleRecord)
{
    // The positions sit on the borders between the groups: 13 and 14, 16 and 17, and 20 with the
    // first position past the end. Positions outside 0 to 20 give an empty name.
    const struct {
        int position;
        const char *name;
    } cases[] = { { 0, "Approved" }, { 13, "TopSecret" }, { 14, "Witness" }, { 16, "SignHere" }, { 17, "#DRevised" },
                  { 20, "#DApproved" }, { 21, "" }, { -1, "" } };
    for (const auto &c : cases) EXPECT_EQ(QYLStampStyleController::stampNameAtPosition(c.position), QString::fromLatin1(c.name)) << c.position;
    EXPECT_EQ(QYLStampStyleController::stampNames().size(), 21);
    const QYLStampStyle styles;
    // Style records are found by the exact plain name: neither the "#D" prefix nor another case
    // matches. A name taken from the grid must lose its prefix before it is looked up.
    EXPECT_TRUE(styles.styleForStamp(QStringLiteral("#DRevised")).isEmpty());
    EXPECT_TRUE(styles.styleForStamp(QStringLiteral("revised")).isEmpty());
    EXPECT_FALSE(styles.styleForStamp(QStringLiteral("Revised")).isEmpty());
    // dynamicArr holds its names without the prefix, which is why they pass here although
    // "#DRevised" has no record.
    for (const QStringList *list : { &QYLStampStyleController::arrData(), &QYLStampStyleController::signHereArr(),
                                     &QYLStampStyleController::dynamicArr() })
        for (const QString &name : *list) EXPECT_FALSE(styles.styleForStamp(name).isEmpty()) << name.toStdString();
}

// ---- previews and their cache ---------------------------------------------------------------------

TEST_F(StampChooser, PreviewsAreDrawnOncePerAuthorAndKeptInItsCacheFolder)
{
    Recorder delegate;
    {
        // The inner scope destroys this chooser before the cache folder is examined and a second
        // chooser is shown.
        Shown shown = showChooser(&delegate);
        EXPECT_EQ(g_drawn.load(), 21);
        const QList<QImage> previews = shown.chooser->currentStandardStampNameData();
        ASSERT_EQ(previews.size(), 21);
        ASSERT_EQ(shown.chooser->annotationList().size(), 21);
        // Previews at the view's width: (320 - 55) / 2 by (320 - 55) / 5 points, in colour.
        EXPECT_EQ(previews[0].size(), QSize(133, 53));
        EXPECT_EQ(previews[0].format(), QImage::Format_ARGB32_Premultiplied);
        // Counts the pixels that are not fully transparent, out of 133 * 53 = 7049. An image
        // nobody drew on gives 0, and the low threshold of 500 leaves room for differences between
        // fonts.
        int inked = 0;
        for (int y = 0; y < previews[0].height(); ++y)
            for (int x = 0; x < previews[0].width(); ++x) inked += qAlpha(previews[0].pixel(x, y)) > 0;
        EXPECT_GT(inked, 500) << "Approved is drawn";
        // The text reads upright: the label's box is inside the image, not flipped out of it.
        EXPECT_EQ(QYLPDFValue::content(QYLPDFValue::resolved(shown.chooser->annotationList()[17]->objectForKey(QStringLiteral("Name")))),
                  QStringLiteral("#DRevised"));
        EXPECT_EQ(shown.chooser->gridView()->model()->rowCount(), 21);
    }
    // Files only inside the author's namespace folder, named by the key's digest, written
    // once the chooser has its lists.
    DispatchQueue::drainGlobalQueues();
    // The namespace is derived from the author's name, so the previews of two authors never share
    // a folder.
    const QString nameSpace = QYLStampStyleController::cacheNamespaceForAuthor(QStringLiteral("Anna Tester"));
    const QDir folder(QDir(AppPaths::caches()).filePath(nameSpace));
    // The digest is worked out here on its own, from a slash and the stamp's name as the grid
    // gives it. A change to the key or to the file naming would make previews already on disk
    // impossible to find, and fails here.
    for (const char *key : { "/Approved", "/#DRevised" })
        EXPECT_TRUE(folder.exists(QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex()) + QStringLiteral(".png")))
            << key;
    EXPECT_EQ(folder.entryList(QDir::Files).size(), 21);
    // The namespace folder is the only entry, so nothing is written directly into the shared
    // caches folder.
    EXPECT_EQ(QDir(AppPaths::caches()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { nameSpace });

    // A second chooser draws nothing, even with the memory forgotten.
    QYLDiskImageCache(nameSpace).clearMemory();
    // Reset before the chooser is shown, because its build starts counting straight away.
    g_drawn = 0;
    {
        Shown again = showChooser(&delegate);
        EXPECT_EQ(g_drawn.load(), 0);
        EXPECT_EQ(again.chooser->currentStandardStampNameData().size(), 21);
        EXPECT_FALSE(again.chooser->currentStandardStampNameData()[5].isNull());
    }
    // A damaged file is drawn again, and only that one.
    {
        QYLDiskImageCache cache(nameSpace);
        // The memory goes first; a copy kept there would be used in place of the file and hide the
        // damage.
        cache.clearMemory();
        QFile damaged(cache.cachePathForKey(QStringLiteral("/Draft")));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("not a picture");
    }
    // Work still queued could touch the cache while the next chooser reads it, so it is finished
    // before the count restarts.
    DispatchQueue::drainGlobalQueues();
    g_drawn = 0;
    // The returned chooser is destroyed at the end of this statement. The count is complete all
    // the same, as showChooser waits for the build.
    showChooser(&delegate);
    EXPECT_EQ(g_drawn.load(), 1);

    // Another author name: another namespace, every preview drawn again.
    setAuthor(QStringLiteral("Bruno"));
    // The first author's files are still on disk; all 21 previews are drawn again only because the
    // new namespace has none.
    g_drawn = 0;
    showChooser(&delegate);
    EXPECT_EQ(g_drawn.load(), 21);
    EXPECT_NE(QYLStampStyleController::cacheNamespaceForAuthor(QStringLiteral("Bruno")), nameSpace);
}

TEST_F(StampChooser, AChooserClosedDuringItsBuildTakesNoResults)
{
    Recorder delegate;
    auto *chooser = new QYLStampStyleController;
    QYLNavigationController navigation(chooser);
    // Becomes null if the chooser is deleted. The ASSERT on it below shows that closing kept the
    // chooser alive, so the checks after it may use the plain pointer.
    QPointer<QYLStampStyleController> watched(chooser);
    int taken = 0;
    // Connected before the window is shown, so that no end of a build can be missed.
    QObject::connect(chooser, &QYLStampStyleController::built, [&] { ++taken; });
    navigation.show();
    // No event has been processed since the window was shown, so the close is certain to come
    // before the build's answer. That makes the order fixed instead of a race.
    navigation.close();
    // The build ends on its queue; its answer reaches the main thread only now.
    DispatchQueue::drainGlobalQueues();
    settle();
    ASSERT_TRUE(watched);
    // The answer has been delivered by now and was dropped: no signal, no lists, and the chooser
    // does not count as built.
    EXPECT_EQ(taken, 0);
    EXPECT_FALSE(chooser->isBuilt());
    EXPECT_TRUE(chooser->currentStandardStampNameData().isEmpty());
    // Shown again, it builds again.
    navigation.show();
    EXPECT_TRUE(TestSupport::waitFor([&] { return chooser->isBuilt(); }, 30000));
    // Exactly one: the second build reports once and the dropped answer of the first does not turn
    // up late.
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(chooser->currentStandardStampNameData().size(), 21);

    // Deleted during its build: the answer finds no chooser.
    auto *gone = new QYLStampStyleController;
    // There is nothing to check afterwards. The draining lets the build finish without its chooser
    // and settle delivers what it posted; the test passes if neither touches the deleted object.
    gone->show();
    delete gone;
    DispatchQueue::drainGlobalQueues();
    settle();
}

// ---- the picture list ------------------------------------------------------------------------------

TEST_F(StampChooser, CustomListsTheFoldersOwnPngAndJpgFilesThatDecode)
{
    // Each file tries one rule. The suffix is compared without case, so "Photo.JPG" counts, but
    // "jpeg" is not accepted. Files whose name begins with a dot and files in subfolders are left
    // out.
    writePicture(QStringLiteral("stamp_1.000.png"));
    writePicture(QStringLiteral("Photo.JPG"));
    writePicture(QStringLiteral("scan.jpeg"));
    writePicture(QStringLiteral(".x.png"));
    writePicture(QStringLiteral("sub/y.png"));
    ASSERT_TRUE(TestSupport::writeFile(QDir(stampsFolder()).filePath(QStringLiteral("notes.txt")), "text"));
    // Has an accepted suffix but cannot be decoded, so the suffix alone does not get a file into
    // the list.
    ASSERT_TRUE(TestSupport::writeFile(QDir(stampsFolder()).filePath(QStringLiteral("broken.png")), "\x89PNG broken"));

    // A namespace of its own, so no thumbnail from a chooser can influence what is listed.
    QYLDiskImageCache cache(QStringLiteral("pictures"));
    QStringList listed;
    for (const QVariantMap &entry : QYLStampStyleController::loadImageData(cache, stampsFolder()))
        listed << QFileInfo(entry.value(QStringLiteral("ImagePath")).toString()).fileName();
    // Sorted so that the test does not depend on the order of the list. Capitals sort before small
    // letters, which puts "Photo.JPG" first.
    listed.sort();
    EXPECT_EQ(listed, (QStringList { QStringLiteral("Photo.JPG"), QStringLiteral("stamp_1.000.png") }));
    // Thumbnails of at most 100 points under the file name.
    const QImage thumbnail = cache.imageForKey(QStringLiteral("stamp_1.000.png"));
    ASSERT_FALSE(thumbnail.isNull());
    // Pixels are divided by the device pixel ratio because the limit is in points; on a screen
    // with ratio 2 the longer side may have 200 pixels. The small addition absorbs rounding in the
    // division.
    EXPECT_LE(std::max(thumbnail.width(), thumbnail.height()) / thumbnail.devicePixelRatio(), 100.0 + 1e-6);
    EXPECT_TRUE(cache.diskImageExistsWithKey(QStringLiteral("Photo.JPG")));

    // A listed file whose thumbnail is cached is listed without being read again.
    ASSERT_TRUE(TestSupport::writeFile(QDir(stampsFolder()).filePath(QStringLiteral("Photo.JPG")), "damaged since"));
    // Reading the file again would fail to decode it and leave one entry, so a count of 2 shows
    // that the cached thumbnail was enough.
    EXPECT_EQ(QYLStampStyleController::loadImageData(cache, stampsFolder()).size(), 2);
}

TEST_F(StampChooser, WithoutAStampsFolderCustomIsEmptyAndStandardStillShowsAllStamps)
{
    QDir(stampsFolder()).removeRecursively();
    Recorder delegate;
    Shown shown = showChooser(&delegate);
    EXPECT_EQ(shown.chooser->gridView()->model()->rowCount(), 21);
    // The list of pictures is empty, yet the switch to Custom still takes place.
    clickTab(shown.chooser, 1);
    EXPECT_EQ(shown.chooser->stamGroup(), 1);
    EXPECT_EQ(shown.chooser->gridView()->model()->rowCount(), 0);
    EXPECT_TRUE(shown.chooser->currentImageData().isEmpty());
}

TEST_F(StampChooser, DeleteRemovesFileThumbnailAndItemAndEditingStaysOnUntilStandard)
{
    // Two pictures, so that one is left after the deletion to check the list, the grid and the
    // badges with.
    writePicture(QStringLiteral("stamp_1.000.png"));
    writePicture(QStringLiteral("stamp_2.000.png"), fourColours(40, 40));
    Recorder delegate;
    Shown shown = showChooser(&delegate);
    QYLStampStyleController *chooser = shown.chooser;
    clickTab(chooser, 1);
    ASSERT_EQ(chooser->gridView()->model()->rowCount(), 2);
    ASSERT_TRUE(chooser->editButton() && chooser->addButton());
    EXPECT_EQ(chooser->editButton()->text(), QStringLiteral("Edit"));
    QTest::mouseClick(chooser->editButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(chooser->isEditing());
    EXPECT_EQ(chooser->editButton()->text(), QStringLiteral("Done"));

    // In the editing mode a tap on a picture picks nothing.
    const QModelIndex second = chooser->gridView()->model()->index(1, 0);
    // Aims near the lower right corner instead of the centre, to hit the picture itself and not a
    // delete badge.
    QTest::mouseClick(chooser->gridView()->viewport(), Qt::LeftButton, {}, chooser->gridView()->visualRect(second).bottomRight() - QPoint(5, 5));
    settle();
    // A picked picture is reported with a delay, through a queue. Without draining it, the empty
    // list below could just mean that the answer had not arrived yet.
    DispatchQueue::drainGlobalQueues();
    settle();
    EXPECT_TRUE(delegate.images.isEmpty());

    // Path and key are noted now because the entry is gone after the deletion. The thumbnail's key
    // is the bare file name.
    const QString path = chooser->currentImageData()[0].value(QStringLiteral("ImagePath")).toString();
    const QString key = QFileInfo(path).fileName();
    ASSERT_TRUE(chooser->imageCache().diskImageExistsWithKey(key));
    QToolButton *badge = chooser->deleteBadgeAt(0);
    ASSERT_TRUE(badge);
    ASSERT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->size(), QSize(30, 30));
    QTest::mouseClick(badge, Qt::LeftButton);
    settle();
    AlertView *alert = openAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), QStringLiteral("Folivex 4"));
    EXPECT_EQ(alert->message(), QStringLiteral("Are you sure you want to delete this item?"));
    EXPECT_EQ(chooser->lastDeleteItemIndexAsked(), 0);
    // "Cancel" keeps everything.
    QTest::mouseClick(alert->buttonAtIndex(alert->cancelButtonIndex()), Qt::LeftButton);
    settle();
    EXPECT_TRUE(QFile::exists(path));
    // The badge is fetched anew for the second press instead of reusing the pointer from before
    // the alert.
    ASSERT_TRUE(chooser->deleteBadgeAt(0));
    QTest::mouseClick(chooser->deleteBadgeAt(0), Qt::LeftButton);
    settle();
    alert = openAlert();
    ASSERT_TRUE(alert);
    // Button 1 confirms the deletion.
    QTest::mouseClick(alert->buttonAtIndex(1), Qt::LeftButton);
    settle();
    EXPECT_FALSE(QFile::exists(path));
    // The thumbnail has to leave both memory and disk. Since a cached thumbnail is enough for a
    // file to be listed unread, a later picture of the same name would otherwise appear with the
    // old image.
    EXPECT_TRUE(chooser->imageCache().imageFromMemoryCacheForKey(key).isNull());
    EXPECT_FALSE(chooser->imageCache().diskImageExistsWithKey(key));
    // The list and the grid's model shrink together; positions index both, so they must stay in
    // step.
    EXPECT_EQ(chooser->currentImageData().size(), 1);
    EXPECT_EQ(chooser->gridView()->model()->rowCount(), 1);
    EXPECT_TRUE(chooser->isEditing());
    // The remaining picture has moved up to position 0 and has a badge there, as editing is still
    // on.
    EXPECT_TRUE(chooser->deleteBadgeAt(0));

    // Standard ends the editing mode; back in Custom the badges are gone.
    clickTab(chooser, 0);
    EXPECT_FALSE(chooser->isEditing());
    EXPECT_EQ(chooser->gridView()->model()->rowCount(), 21);
    clickTab(chooser, 1);
    EXPECT_FALSE(chooser->isEditing());
    // In Custom a badge exists only in the editing mode, so none is returned here.
    EXPECT_FALSE(chooser->deleteBadgeAt(0));
    EXPECT_EQ(chooser->editButton()->text(), QStringLiteral("Edit"));
}

// ---- picks ---------------------------------------------------------------------------------------

TEST_F(StampChooser, ClicksOnStandardStampsReportTheirNames)
{
    // The idiom decides who closes the chooser: on a phone it closes itself, on a tablet that is
    // left to the presenter.
    for (const DeviceProfile::Idiom idiom : { DeviceProfile::Idiom::Tablet, DeviceProfile::Idiom::Phone }) {
        const bool phone = idiom == DeviceProfile::Idiom::Phone;
        SCOPED_TRACE(phone ? "phone" : "tablet");
        setIdiom(idiom, false);
        Recorder delegate;
        Shown shown = showChooser(&delegate, phone ? 390 : 320);
        int closes = 0;
        bool closedBeforeAnswer = false;
        // The handler only counts, so the chooser stays open and can take the second click.
        shown.chooser->setDismissHandler([&] { ++closes; });
        // Takes note, at the time of each answer, whether a close has already been requested. On a
        // phone the close comes first, so the delegate is free to show something of its own.
        delegate.onAnswer = [&] { closedBeforeAnswer = closes > 0; };
        // Item sizes: two stamps a row at 5 : 2.
        const QSize item = shown.chooser->itemSize();
        // The tolerance allows for whole-number sizes: 133 by 53, for example, gives 2.51.
        EXPECT_NEAR(double(item.width()) / item.height(), 2.5, 0.1);
        if (phone) {
            EXPECT_TRUE(shown.chooser->cancelButton());
        }
        clickItem(shown.chooser, 14);
        clickItem(shown.chooser, 17);
        // Dynamic stamps are reported with their "#D" prefix, which is the name the annotation
        // needs.
        EXPECT_EQ(delegate.names, (QStringList { QStringLiteral("Witness"), QStringLiteral("#DRevised") }));
        EXPECT_EQ(closes, phone ? 2 : 0) << "on a tablet the presenter closes its popover";
        EXPECT_EQ(closedBeforeAnswer, phone);
    }
}

TEST_F(StampChooser, TheAddSheetAsksForAPhotoOnlyWithACameraAndCancelAsksNothing)
{
    // Each pass pairs an idiom with a camera setting: tablet with camera, phone without. The phone
    // pass ends at Cancel; the tablet pass goes on to both photo requests.
    for (const bool camera : { true, false }) {
        SCOPED_TRACE(camera ? "camera" : "no camera");
        // The sheet's Cancel button is a phone's (a tablet's sheet closes by a press outside).
        setIdiom(camera ? DeviceProfile::Idiom::Tablet : DeviceProfile::Idiom::Phone, camera);
        Recorder delegate;
        Shown shown = showChooser(&delegate, camera ? 320 : 390);
        QYLStampStyleController *chooser = shown.chooser;
        if (camera) chooser->setPopupPosition(QRect(40, 50, 10, 12));
        clickTab(chooser, 1);
        ASSERT_TRUE(chooser->addButton());
        QTest::mouseClick(chooser->addButton(), Qt::LeftButton);
        settle();
        QYLActionSheet *sheet = chooser->addSheet();
        // The sheet the chooser holds must be the very one on screen.
        ASSERT_TRUE(sheet && sheet == openSheet());
        EXPECT_FALSE(chooser->segmentControl()->isEnabled()) << "the tabs wait while the sheet is up";
        QStringList titles;
        for (const QYLActionSheetItemPtr &item : sheet->items()) titles << item->title();
        if (!camera) {
            // Without a camera the entry for taking a photo is missing, not just disabled.
            EXPECT_EQ(titles, QStringList { QStringLiteral("Choose Existing") });
            ASSERT_TRUE(sheet->cancelButton());
            QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
            // Once the sheet has slid away, the tabs are back and nothing was asked.
            EXPECT_TRUE(TestSupport::waitFor([&] { return chooser->segmentControl()->isEnabled(); }));
            EXPECT_TRUE(delegate.photos.isEmpty());
            // The rest of the loop presses the entry for taking a photo, which this pass does not
            // have.
            continue;
        }
        ASSERT_EQ(titles, (QStringList { QStringLiteral("Choose Existing"), QStringLiteral("Take a photo") }));
        QTest::mouseClick(sheet->cellAt(1), Qt::LeftButton);
        settle();
        // ASSERT, because the lines below index the list.
        ASSERT_EQ(delegate.photos.size(), 1);
        EXPECT_TRUE(delegate.photos[0].camera);
        // The rectangle set by the presenter is handed on unchanged.
        EXPECT_EQ(delegate.photos[0].position, QRect(40, 50, 10, 12));
        EXPECT_TRUE(delegate.photos[0].save);
        EXPECT_TRUE(chooser->segmentControl()->isEnabled());

        // Without a position from the presenter: the zero rectangle; "Choose Existing" asks for no camera.
        chooser->setPopupPosition(QRect());
        QTest::mouseClick(chooser->addButton(), Qt::LeftButton);
        settle();
        // The sheet is asked for again, since the pointer from the first opening belongs to a
        // sheet that has been used.
        sheet = chooser->addSheet();
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(sheet->cellAt(0)) << sheet->numberOfItems() << " " << sheet->isVisible();
        QTest::mouseClick(sheet->cellAt(0), Qt::LeftButton);
        settle();
        ASSERT_EQ(delegate.photos.size(), 2);
        EXPECT_FALSE(delegate.photos[1].camera);
        EXPECT_EQ(delegate.photos[1].position, QRect());
    }
}

TEST_F(StampChooser, APictureIsReportedAndOneThatCanNoLongerBeReadAlertsAndReportsNothing)
{
    writePicture(QStringLiteral("stamp_1.000.png"), fourColours(64, 48));
    Recorder delegate;
    Shown shown = showChooser(&delegate);
    QYLStampStyleController *chooser = shown.chooser;
    clickTab(chooser, 1);
    ASSERT_EQ(chooser->gridView()->model()->rowCount(), 1);
    clickItem(chooser, 0);
    ASSERT_TRUE(TestSupport::waitFor([&] { return !delegate.images.isEmpty(); }));
    EXPECT_EQ(delegate.images[0].size(), QSize(64, 48)) << "the full picture, not its thumbnail";
    // In a picture of 64 by 48 the pixel (60, 44) lies right of 32 and below 24, so it is yellow.
    // PNG keeps colours exactly, which allows an exact comparison.
    EXPECT_EQ(delegate.images[0].pixel(60, 44), qRgb(255, 255, 0));

    // Damaged since it was listed, then over the allocation limit.
    ASSERT_TRUE(TestSupport::writeFile(QDir(stampsFolder()).filePath(QStringLiteral("stamp_1.000.png")), "no longer a picture"));
    // The item is still in the grid because the list was made before the damage; the failure shows
    // only when the full picture is read.
    clickItem(chooser, 0);
    ASSERT_TRUE(TestSupport::waitFor([&] { return openAlert() != nullptr; }));
    EXPECT_EQ(openAlert()->message(), QStringLiteral("The image cannot be opened."));
    // This alert has to go first, or the next wait would find it and succeed without a new one.
    openAlert()->dismissWithClickedButtonIndex(0, false);
    settle();
    // 1200 * 1000 pixels at 4 bytes are 4.8 million bytes, well over the limit of 1 MB set below,
    // so a valid picture is refused for its size alone.
    writePicture(QStringLiteral("stamp_1.000.png"), fourColours(1200, 1000));
    const int limit = QYLStampDrawer::imageAllocationLimitMB();
    QYLStampDrawer::setImageAllocationLimitMB(1);
    clickItem(chooser, 0);
    const bool alerted = TestSupport::waitFor([&] { return openAlert() != nullptr; });
    // The limit is shared, so it is restored before the ASSERT: a failure there leaves the test at
    // once and would keep 1 MB in force for the tests that follow.
    QYLStampDrawer::setImageAllocationLimitMB(limit);
    ASSERT_TRUE(alerted);
    EXPECT_EQ(openAlert()->message(), QStringLiteral("The image cannot be opened."));
    settle();
    // Still only the picture from the first click; neither failed read sent the delegate an empty
    // image.
    EXPECT_EQ(delegate.images.size(), 1);
}

} // namespace
