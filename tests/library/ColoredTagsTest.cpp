// The colour tag picker, clicked with the mouse: its eight colours in order with the clear
// colour last, the tags it writes for a browser's whole selection and reads back, the clear
// colour taking every tag away, the popover on tablets and the "Colors" sheet on phones, and a
// grab of the popover showing all eight buttons with the crossed-out circle's red diagonal.
#include "TestSupport.h"
#include "frame/QYLFlipNavigationController.h"
#include "frame/QYLNavigationController.h"
#include "library/QYLColoredTagsViewController.h"
#include "library/QYLFileEditingData.h"
#include "library/QYLFileViewController.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/UserDefaults.h"
#include "store/QYLFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "widgets/QYLActionSheet.h"
#include "widgets/QYLPopoverController.h"
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
// With no name this is the folder itself, without a trailing slash; with one it is the path of an
// entry directly inside it.
QString documents(const QString &name = {})
{
    return name.isEmpty() ? AppPaths::documents() : AppPaths::documents() + QLatin1Char('/') + name;
}

// Each test starts from four small files in a fresh home and looks at a pick from two sides: the
// entries the browser shows and the tags the library gives back for the paths. The device profile
// is shared by the whole process, so a test that changes it relies on TearDown to put it back.
class ColoredTagsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        UserDefaults::resetStandard();
        UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), 0);
        QDir().mkpath(documents());
        // The tests look only at names and tags, so one byte of content is enough. Left.pdf is
        // never selected: it is the entry that must stay untagged when the others are tagged.
        for (const char *name : {"One.pdf", "Two.pdf", "Three.pdf", "Left.pdf"})
            ASSERT_TRUE(TestSupport::writeFile(documents(QString::fromLatin1(name)), "x"));
    }
    void TearDown() override
    {
        // The browser was handed to the navigation controller in this window, so it is not deleted
        // on its own. A test that opened no browser leaves the pointer null, which delete accepts.
        // The window goes before the profile is reset, so it never lives on under another device's
        // profile.
        delete window;
        DeviceProfile::resetToMachine();
        QApplication::processEvents();
    }
    static std::shared_ptr<QYLFileManager> library() { return QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeLocal); }
    // Opens a browser on the local library and selects the named entries. A test that needs a
    // certain device must set the profile before calling this. The names must be entries of the
    // listing, because the row found for a name goes straight to itemAt().
    void showBrowserWithSelection(const QStringList &selected)
    {
        browser = new QYLFileViewController(library(), nullptr);
        window = new QYLFlipNavigationController(new QYLNavigationController(browser));
        window->resize(900, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QApplication::processEvents();
        // The rows must be loaded before names can be looked up in the model below.
        browser->loadDirectoryContent();
        browser->setEditing(true);
        QYLEntityFileList chosen;
        for (const QString &name : selected) chosen << browser->model()->itemAt(browser->model()->rowOfName(name));
        browser->editingData()->setSelectedFiles(chosen);
    }
    // Reads the tag from the library by path, not from the browser's rows, so it shows what was
    // really stored. An entry without a tag gives an invalid QColor. The toRgb() matters because
    // QColor's comparison also compares the colour model, and the expected values are built as
    // RGB.
    static QColor tagOf(const QString &name)
    {
        QYLEntityFilePtr file = library()->fileWithPath(documents(name));
        const QYLColor tag = library()->coloredTagForFileAtPath(*file);
        return tag.isValid() ? tag.toQColor().toRgb() : QColor();
    }
    QYLFileViewController *browser = nullptr;
    QWidget *window = nullptr;
};
}

// Runs the picker alone, without a browser, so that only its own order and callback are tested.
TEST_F(ColoredTagsTest, EachButtonReportsItsColourInOrderAndTheEighthTheClearColour)
{
    // Only seven values: the eighth button is checked with isClearColor() and not against an RGB
    // value.
    const QColor expected[] = {QColor(255, 161, 157), QColor(252, 202, 144), QColor(249, 226, 146), QColor(167, 224, 150),
                               QColor(147, 213, 249), QColor(227, 184, 238), QColor(200, 200, 202)};
    QYLColoredTagsViewController picker;
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    QList<QYLColor> picked;
    picker.setColoredTagsDidSelect([&](QYLColoredTagsViewController *, const QYLColor &color) { picked << color; });
    ASSERT_EQ(picker.numberOfItems(), 8);
    for (int i = 0; i < 8; ++i) QTest::mouseClick(picker.buttonAt(i), Qt::LeftButton);
    // One report for each click is what lets picked.at(i) stand for button i below.
    ASSERT_EQ(picked.size(), 8);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(picked.at(i).toQColor().toRgb(), expected[i]);
        // This is QYLColor's own alpha, where opaque is 1.0; QColor's integer alpha would give
        // 255.
        EXPECT_EQ(picked.at(i).alpha(), 1.0);
    }
    EXPECT_TRUE(QYLColoredTagsViewController::isClearColor(picked.at(7)));
    EXPECT_TRUE(picker.isVisible());   // the picker never closes itself
}

// Two rounds on one browser: the first tags three entries, the second clears two of them. The
// third must keep its tag, which shows that clearing follows the current selection and not the
// earlier pick.
TEST_F(ColoredTagsTest, APickTagsEverySelectedEntryAndTheClearColourTakesTheTagsAway)
{
    showBrowserWithSelection({QStringLiteral("One.pdf"), QStringLiteral("Two.pdf"), QStringLiteral("Three.pdf")});
    browser->setColoredTagForSelectedFiles(browser->sortToolbar());
    QYLColoredTagsViewController *picker = browser->coloredTagsPicker();
    ASSERT_TRUE(picker);
    // A simulated click needs a button that is on screen, and the picker may take some turns of
    // the event loop to appear.
    ASSERT_TRUE(TestSupport::waitFor([&] { return picker->buttonAt(3)->isVisible(); }));
    QTest::mouseClick(picker->buttonAt(3), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(TestSupport::waitFor([&] { return !browser->coloredTagsPicker(); }));   // closed by the browser
    for (const char *name : {"One.pdf", "Two.pdf", "Three.pdf"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(tagOf(QString::fromLatin1(name)), QColor(167, 224, 150));
        const QYLEntityFilePtr shown = browser->model()->itemAt(browser->model()->rowOfName(QString::fromLatin1(name)));
        // The entry held by the model must carry the new tag as well; a tag that was only stored
        // would leave the visible row out of date.
        EXPECT_EQ(shown->coloredTag().toQColor().toRgb(), QColor(167, 224, 150));
    }
    EXPECT_FALSE(tagOf(QStringLiteral("Left.pdf")).isValid());

    // The rows are looked up again instead of reusing the entries from the first round, and
    // Three.pdf is left out on purpose.
    browser->editingData()->setSelectedFiles({browser->model()->itemAt(browser->model()->rowOfName(QStringLiteral("One.pdf"))),
                                              browser->model()->itemAt(browser->model()->rowOfName(QStringLiteral("Two.pdf")))});
    browser->setColoredTagForSelectedFiles(browser->sortToolbar());
    picker = browser->coloredTagsPicker();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(TestSupport::waitFor([&] { return picker->buttonAt(7)->isVisible(); }));
    QTest::mouseClick(picker->buttonAt(7), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(tagOf(QStringLiteral("One.pdf")).isValid());
    EXPECT_FALSE(tagOf(QStringLiteral("Two.pdf")).isValid());
    EXPECT_EQ(tagOf(QStringLiteral("Three.pdf")), QColor(167, 224, 150));
}

TEST_F(ColoredTagsTest, TheTabletPopoverShowsAllEightButtonsAndTheCrossedCircle)
{
    // Copies the current profile and changes only the idiom. This has to come before the browser
    // is built and the picker opened.
    DeviceProfile profile = DeviceProfile::current();
    profile.idiom = DeviceProfile::Idiom::Tablet;
    DeviceProfile::setCurrent(profile);
    showBrowserWithSelection({QStringLiteral("One.pdf")});
    browser->setColoredTagForSelectedFiles(browser->sortToolbar());
    QYLColoredTagsViewController *picker = browser->coloredTagsPicker();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(TestSupport::waitFor([&] { return picker->buttonAt(7)->isVisible(); }));
    QApplication::processEvents();
    // Eight buttons of 50 by 50 fill this exactly: four across make 200 and two down make 100.
    EXPECT_EQ(picker->size(), QSize(200, 100));
    // Every button lies inside the visible grid: nothing needs scrolling.
    const QRect visible = picker->collectionView()->viewport()->rect();
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        // A button's own position is relative to its parent, so it is mapped into the viewport
        // before being compared with the visible rectangle.
        const QRect button(picker->buttonAt(i)->mapTo(picker->collectionView()->viewport(), QPoint(0, 0)), picker->buttonAt(i)->size());
        EXPECT_TRUE(visible.contains(button));
        EXPECT_EQ(button.size(), QSize(50, 50));
    }
    EXPECT_EQ(picker->collectionView()->verticalScrollBar()->maximum(), 0);

    const QImage grab = picker->window()->grab().toImage();
    // This picture is for a person to look at. The checks below use a separate grab of the picker
    // alone.
    grab.save(QDir::tempPath() + QStringLiteral("/folivex-colored-tags.png"));
    const QImage image = picker->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    // Takes a point in a button's own coordinates and returns the grabbed colour there. The image
    // is in device pixels, so with a ratio of 2 the picker's point (25, 25) is read at pixel (50,
    // 50).
    const auto pixel = [&](int button, QPoint at) {
        const QPoint p = picker->buttonAt(button)->mapTo(picker, at);
        return image.pixelColor(int(p.x() * ratio), int(p.y() * ratio));
    };
    // The first circle is filled with its colour; the clear colour's circle has the red
    // diagonal through its middle and none in the corner beside it.
    EXPECT_EQ(pixel(0, QPoint(25, 25)).toRgb(), QColor(255, 161, 157));
    const QColor middle = pixel(7, QPoint(25, 25));
    // Bounds instead of one exact red leave room for blending at the edges of the line.
    EXPECT_GT(middle.red(), 200);
    EXPECT_LT(middle.green(), 90);
    EXPECT_LT(middle.blue(), 90);
    // A line from top left to bottom right would cross (20, 20) as well as the middle, so this
    // point also fixes which way the diagonal runs. A white or grey pixel passes, since its green
    // is as high as its red.
    const QColor offDiagonal = pixel(7, QPoint(20, 20));
    EXPECT_FALSE(offDiagonal.red() > 200 && offDiagonal.green() < 90);
}

TEST_F(ColoredTagsTest, OnAPhoneThePickerIsTheColorsSheetsCustomView)
{
    DeviceProfile profile = DeviceProfile::current();
    profile.idiom = DeviceProfile::Idiom::Phone;
    DeviceProfile::setCurrent(profile);
    showBrowserWithSelection({QStringLiteral("Two.pdf")});
    browser->setColoredTagForSelectedFiles(nullptr);
    QYLColoredTagsViewController *picker = browser->coloredTagsPicker();
    ASSERT_TRUE(picker);
    QYLActionSheet *found = nullptr;
    // Climbs from the picker through its parents. The loop does not stop at the first match, so
    // with nested sheets the outermost one would be kept.
    for (QWidget *w = picker; w; w = w->parentWidget())
        if (auto *s = qobject_cast<QYLActionSheet *>(w)) found = s;
    ASSERT_TRUE(found);
    EXPECT_EQ(found->titleLabel()->text(), QStringLiteral("Colors"));
    ASSERT_TRUE(TestSupport::waitFor([&] { return picker->buttonAt(1)->isVisible(); }));
    QTest::mouseClick(picker->buttonAt(1), Qt::LeftButton);
    QApplication::processEvents();
    // Button 1 is the second colour of the order checked in the first test.
    EXPECT_EQ(tagOf(QStringLiteral("Two.pdf")), QColor(252, 202, 144));
}
