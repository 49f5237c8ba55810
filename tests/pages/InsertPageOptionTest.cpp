// The insert-page options: seven tiles in their order and sizes, the blank tile's white
// box, what a click hands the delegate, and the templates found in the resources.
#include "TestSupport.h"
#include "model/QYLPDFDocument.h"
#include "pages/QYLInsertPageOptionController.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "widgets/QYLPopoverController.h"

#include <QApplication>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Keeps the paper names in the order they arrive and counts the blank choices apart, so a test can
// tell which callback a click reached and how often.
struct RecordingDelegate : QYLInsertPageOptionControllerDelegate {
    int blanks = 0;
    QStringList papers;
    void insertPageOptionControllerDidChooseBlankPage() override { ++blanks; }
    void insertPageOptionControllerDidChooseImagePaperWithName(const QString &name) override { papers << name; }
};

// Answers the blank page only.
struct BlankOnlyDelegate : QYLInsertPageOptionControllerDelegate {
    int blanks = 0;
    void insertPageOptionControllerDidChooseBlankPage() override { ++blanks; }
};

// The device profile is shared by the whole process, so SetUp keeps a copy and TearDown puts it
// back. A test may therefore change the idiom freely without affecting the next one.
class InsertPageOptionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
        saved = DeviceProfile::current();
    }
    void TearDown() override { DeviceProfile::setCurrent(saved); }
    void setIdiom(DeviceProfile::Idiom idiom)
    {
        // Works on a copy of the current profile, so the fields other than the idiom keep their
        // values.
        DeviceProfile profile = DeviceProfile::current();
        profile.idiom = idiom;
        DeviceProfile::setCurrent(profile);
    }
    static void click(QYLInsertPageOptionController &options, int row)
    {
        // visualRect answers in viewport coordinates, which is why the click goes to the viewport
        // and not to the view itself. The window must be shown and the row in sight, or the point
        // does not lie on a tile.
        QListView *grid = options.gmGridView();
        const QRect rect = grid->visualRect(grid->model()->index(row, 0));
        ASSERT_TRUE(rect.isValid()) << row;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
    }
    DeviceProfile saved;
};

TEST_F(InsertPageOptionTest, SevenTilesInTheirOrderWithTheirPreviewsAndTemplates)
{
    QYLInsertPageOptionController options;
    EXPECT_EQ(options.windowTitle(), QStringLiteral("New Page"));
    ASSERT_EQ(options.numberOfItems(), 7);
    ASSERT_EQ(options.gmGridView()->model()->rowCount(), 7);
    const QStringList names = { "Blank Page", "Ruled", "Music", "Squared", "Ruled Slide", "Music Slide", "Squared Slide" };
    // Thumbnail and template share a stem and differ in the extension, .png or .pdf. Row 0 has
    // neither and is checked apart in the loop.
    const QStringList stems = { "", "ruled-paper-w", "musical-paper-w", "squared-paper-w", "ruled-paper-landscape-w",
                                "musical-paper-landscape-w", "squared-paper-landscape-w" };
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(options.gmGridView()->model()->index(i, 0).data().toString(), names[i]);
        EXPECT_EQ(options.bgNames()[i], names[i]);
        if (i == 0) {
            EXPECT_TRUE(options.bgThumbs()[i].isEmpty());
            EXPECT_TRUE(options.pdfBackgrounds()[i].isEmpty());
            continue;
        }
        EXPECT_EQ(options.bgThumbs()[i], stems[i] + ".png");
        EXPECT_EQ(options.pdfBackgrounds()[i], stems[i] + ".pdf");
        // Both are resources of the application; the template is a one-page PDF.
        EXPECT_FALSE(QImage(AppPaths::resource("images/" + options.bgThumbs()[i])).isNull());
        const QString pdf = QYLPDFDocument::templateResourcePath(options.pdfBackgrounds()[i]);
        // The lines below open this path, so an empty one ends the test here.
        ASSERT_FALSE(pdf.isEmpty());
        EXPECT_EQ(QYLPDFDocument::create(pdf, false)->pageCount(), 1);
        // The slides are the landscape forms.
        const QRectF box = QYLPDFDocument::create(pdf, false)->pageMediaBox(0);
        // Comparing the two truth values checks both directions: rows 4 to 6 must be wider than
        // high, and rows 1 to 3 must not be.
        EXPECT_EQ(box.width() > box.height(), i >= 4);
    }
}

TEST_F(InsertPageOptionTest, TilesAreAThirdOfTheGridWidth)
{
    struct Case {
        DeviceProfile::Idiom idiom;
        double width;
        QSizeF tile;
        QSize view;
    };
    // Three phone tiles of 95 take 285 of the 300 points and leave 15 for gaps; three tablet tiles
    // of 125 take 375 of 400 and leave 25. The tile height is half the grid width in both cases,
    // 150 and 200.
    const Case cases[] = { { DeviceProfile::Idiom::Phone, 300, { 95, 150 }, { 300, 250 } },
                           { DeviceProfile::Idiom::Tablet, 400, { 125, 200 }, { 400, 450 } } };
    for (const Case &c : cases) {
        // The idiom has to be set before the sizes are asked for and before the controller is
        // built, because both depend on it.
        setIdiom(c.idiom);
        EXPECT_EQ(QYLInsertPageOptionController::itemSizeForGridWidth(c.width), c.tile);
        EXPECT_EQ(QYLInsertPageOptionController::preferredContentSize(), c.view);
        QYLInsertPageOptionController options;
        EXPECT_EQ(options.size(), c.view);
        EXPECT_EQ(options.itemSize(), c.tile);
    }
}

TEST_F(InsertPageOptionTest, AClickHandsTheDelegateTheChoice)
{
    setIdiom(DeviceProfile::Idiom::Tablet);
    QYLInsertPageOptionController options;
    RecordingDelegate delegate;
    options.setDelegate(&delegate);
    options.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&options));
    // Row 5 is "Music Slide". The delegate receives the template's file name, not the title or the
    // thumbnail's name.
    click(options, 5);
    EXPECT_EQ(delegate.papers, QStringList { QStringLiteral("musical-paper-landscape-w.pdf") });
    click(options, 0);
    EXPECT_EQ(delegate.blanks, 1);
    EXPECT_EQ(delegate.papers.size(), 1);
    // The screen never closes itself.
    EXPECT_TRUE(options.isVisible());
}

TEST_F(InsertPageOptionTest, ADelegateAnsweringOnlyTheBlankPageGetsNothingForAPaper)
{
    setIdiom(DeviceProfile::Idiom::Tablet);
    QYLInsertPageOptionController options;
    BlankOnlyDelegate delegate;
    options.setDelegate(&delegate);
    options.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&options));
    // Row 2 is a paper, so the call ends in the base class's own version of the paper callback,
    // which this delegate does not override. The blank count must stay at 0.
    click(options, 2);
    EXPECT_EQ(delegate.blanks, 0);
    click(options, 0);
    EXPECT_EQ(delegate.blanks, 1);
}

TEST_F(InsertPageOptionTest, TheBlankTileIsAnEmptyWhiteBoxAndPaperTilesShowTheirPattern)
{
    setIdiom(DeviceProfile::Idiom::Tablet);
    QWidget window;
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QYLPopoverController *popover = QYLInsertPageOptionController::presentFromRect(
        QRect(380, 10, 40, 30), &window, nullptr, QYLPopoverController::ArrowUp);
    ASSERT_TRUE(popover);
    auto *options = qobject_cast<QYLInsertPageOptionController *>(popover->contentWidget());
    ASSERT_TRUE(options);
    // Runs the event loop for a moment so the popover is laid out and painted before it is
    // grabbed.
    QTest::qWait(50);
    QListView *grid = options->gmGridView();
    const QImage shot = grid->viewport()->grab().toImage();
    const QSizeF tile = options->itemSize();
    // Counts the pixels of a tile's preview box that are not white.
    auto inked = [&](int row) {
        const QRect cell = grid->visualRect(grid->model()->index(row, 0));
        // Cuts 8 off the left, top and right and 48 off the bottom. A tablet tile of 125 by 200
        // leaves a box of 109 by 144.
        const QRect box(cell.left() + 8, cell.top() + 8, int(tile.width()) - 16, int(tile.height()) - 56);
        // The grabbed image is measured in device pixels. At a ratio of 2 the box of 109 by 144
        // covers 218 by 288 of them.
        const QRect pixels(box.topLeft() * shot.devicePixelRatio(), box.size() * shot.devicePixelRatio());
        int count = 0;
        // QRect's bottom and right are the last row and column inside the rectangle, hence the
        // inclusive comparisons. Lightness runs to 255, so near-white pixels from 245 up do not
        // count as ink.
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x <= pixels.right(); ++x)
                if (QColor(shot.pixel(x, y)).lightness() < 245) ++count;
        return count;
    };
    EXPECT_EQ(inked(0), 0);
    for (int row = 1; row < 7; ++row) EXPECT_GT(inked(row), 20) << row;
    // Drawn once more after scrolling and back, the blank tile is still empty.
    grid->scrollToBottom();
    grid->scrollToTop();
    EXPECT_EQ(inked(0), 0);
    popover->dismissPopoverAnimated(false);
}

} // namespace
