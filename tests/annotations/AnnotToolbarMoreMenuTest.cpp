// The properties tool bar's more menu: the favourite toggle and the family entries by the
// edited annotation's tool, the style a favourite keeps, and "UnStar" taking out the
// favourite that matched, driven by real clicks on the bar and the sheet offscreen.
#include "DrawerTestSupport.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLAnnotationEditor.h"
#include "model/QYLPDFAnnotation.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/DeviceProfile.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "tools/QYLAnnotButtonFavoritesController.h"
#include "tools/QYLRightToolBarView.h"
#include "tools/QYLAnnotButtonManagerControler.h"
#include "widgets/QYLActionSheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace DrawerTest;

namespace {

// Switches the device idiom for the length of a scope. The destructor goes back to the machine's
// own profile, not to the one found on entry, so nesting two of these does not bring the outer
// idiom back.
struct Idiom {
    explicit Idiom(DeviceProfile::Idiom idiom)
    {
        // Starts from the current profile so that only the idiom changes.
        DeviceProfile profile = DeviceProfile::current();
        profile.idiom = idiom;
        DeviceProfile::setCurrent(profile);
    }
    ~Idiom() { DeviceProfile::resetToMachine(); }
};

// An editor of the annotation with its bar shown in a window.
struct Editing {
    // The bar receives a plain pointer to the editor, so the editor must be built first; the order
    // of the members below sees to that. The bar goes into the window before the window is shown,
    // and the events are run so that clicks find widgets already laid out.
    Editing(const QYLPDFAnnotationPtr &annotation, bool isNew = true)
        : editor(QYLEditorFactory::editorForAnnot(annotation, QRectF(0, 0, 100, 100), nullptr, isNew)),
          toolbar(std::make_unique<QYLAnnotToolbarController>(editor.get(), 20))
    {
        window.resize(900, 600);
        toolbar->showToolbarInView(&window);
        window.show();
        QApplication::processEvents();
    }
    ~Editing()
    {
        // The sheet is dismissed while the bar that opened it still exists; the members are
        // destroyed after this body.
        if (QYLActionSheet *sheet = toolbar ? toolbar->moreSheet() : nullptr) sheet->dismiss();
        QApplication::processEvents();
        // processEvents alone leaves deleteLater objects waiting when no event loop is running, so
        // their deletion is forced here. Otherwise an old sheet could live on into the next case.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Clicks the more item and answers the sheet it opened.
    QYLActionSheet *openMore()
    {
        // A sheet left open by an earlier call is closed and deleted first, so that the pointer
        // returned below belongs to the sheet this click opened.
        if (QYLActionSheet *old = toolbar->moreSheet()) {
            old->dismiss();
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QTest::mouseClick(toolbar->moreButton(), Qt::LeftButton);
        QApplication::processEvents();
        return toolbar->moreSheet();
    }
    // Opens a new sheet on each call and leaves it open, so a test can go on to inspect
    // toolbar->moreSheet(). If no sheet appears the list is empty, so calling first() on it needs
    // a sheet with at least one item.
    QStringList titles()
    {
        QStringList out;
        QYLActionSheet *sheet = openMore();
        if (!sheet) return out;
        for (const QYLActionSheetItemPtr &item : sheet->items()) out << item->title();
        return out;
    }
    // Chooses an entry by its title, as a user would. The fatal assertions need a void function
    // and end only this method, so the calling test carries on after a failure here.
    void tap(const QString &title)
    {
        QYLActionSheet *sheet = openMore();
        ASSERT_TRUE(sheet);
        // The item at index i and the cell at index i belong to the same entry, which is how a
        // title leads to the widget to click.
        for (int i = 0; i < sheet->numberOfItems(); ++i)
            if (sheet->items()[size_t(i)]->title() == title) {
                ASSERT_TRUE(sheet->cellAt(i));
                QTest::mouseClick(sheet->cellAt(i), Qt::LeftButton);
                QApplication::processEvents();
                return;
            }
        // Reached only if no title matched, since a match returns from inside the loop.
        ADD_FAILURE() << "no entry " << title.toStdString();
    }
    // Members are destroyed in reverse order: the bar goes first, then the editor it points to,
    // then the window. Reordering them would also change the order of construction that the
    // constructor relies on.
    QWidget window;
    std::unique_ptr<QYLAnnotationEditor> editor;
    std::unique_ptr<QYLAnnotToolbarController> toolbar;
};

// Builds the expected list from the titles the program itself gives for the tags. A wrong title
// would therefore agree with itself, which is why the first test also compares one list with
// literal words.
QStringList titlesOf(std::initializer_list<int> tags)
{
    QStringList out { QStringLiteral("Star") };
    for (int tag : tags) out << QYLAnnotButtonManagerControler::titleAnnotByTag(tag);
    return out;
}

class MoreMenu : public ::testing::Test {
protected:
    // Favourites are kept in the shared defaults, so they are emptied before each test, and again
    // afterwards to leave none behind for other tests.
    void SetUp() override { QYLAnnotButtonFavoritesController::saveFavAnnotList({}); }
    void TearDown() override { QYLAnnotButtonFavoritesController::saveFavAnnotList({}); }
};

TEST_F(MoreMenu, TheSheetListsTheStarThenTheToolsFamilyWithoutTheCurrentTool)
{
    // These entries separate tools that share a subtype: a FreeText with this IT counts as the
    // call-out, and a Stamp with this Name counts as the image.
    const QVariantMap callout { { QStringLiteral("IT"), name("FreeTextCallout") } };
    const QVariantMap picture { { QStringLiteral("Name"), name("CustomStamp") } };
    struct Case {
        const char *label;
        const char *subtype;
        QVariantMap entries;
        QStringList titles;
    };
    // The drawing family is 0, 1, 2, 7, 4, 15, 17, 16. The rectangle leaves out 1, the call-out 15
    // and the image 17, while the polyline has no tag of its own there and gets all eight. Sound
    // and highlight share a second family and drop 6 and -4 from it; the pen drops 3 from the ink
    // family.
    const Case cases[] = {
        { "rectangle", "Square", {}, titlesOf({ 0, 2, 7, 4, 15, 17, 16 }) },
        { "callout", "FreeText", callout, titlesOf({ 0, 1, 2, 7, 4, 17, 16 }) },
        { "image stamp", "Stamp", picture, titlesOf({ 0, 1, 2, 7, 4, 15, 16 }) },
        { "polyline", "PolyLine", {}, titlesOf({ 0, 1, 2, 7, 4, 15, 17, 16 }) },
        { "sound", "Sound", {}, titlesOf({ -4, -3, -2, -1, 5, 9 }) },
        { "highlight", "Highlight", {}, titlesOf({ -3, -2, -1, 5, 6, 9 }) },
        { "pen", "Ink", {}, titlesOf({ 20, 12, 19, 13, 14 }) },
    };
    for (DeviceProfile::Idiom idiom : { DeviceProfile::Idiom::Tablet, DeviceProfile::Idiom::Phone }) {
        // Must be a named object: a temporary would reset the profile at the end of this
        // statement, before the bar is built.
        Idiom set(idiom);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.label) + (idiom == DeviceProfile::Idiom::Phone ? ", phone" : ", tablet"));
            // The sound is opened as an existing annotation, the others as new ones.
            Editing editing(annot(c.subtype, QRectF(10, 10, 40, 40), c.entries), QLatin1String(c.subtype) != QLatin1String("Sound"));
            EXPECT_EQ(editing.titles(), c.titles);
            // The call to titles() just above left its sheet open, so it is examined without
            // another click.
            QYLActionSheet *sheet = editing.toolbar->moreSheet();
            ASSERT_TRUE(sheet);
            EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("More"));
            EXPECT_EQ(bool(sheet->popoverController()), idiom == DeviceProfile::Idiom::Tablet)
                << "a popover on a tablet, the window's sheet on a phone";
            for (const QYLActionSheetItemPtr &item : sheet->items()) {
                EXPECT_FALSE(item->image().isNull()) << item->title().toStdString();
                // Only the entry titled "Highlight" is expected in render mode 1; the rest use 0.
                EXPECT_EQ(item->renderMode(), item->title() == QLatin1String("Highlight") ? 1 : 0) << item->title().toStdString();
            }
        }
    }
    // The literal titles of the drawing family.
    EXPECT_EQ(titlesOf({ 0, 2, 7, 4, 15, 17, 16 }),
              (QStringList { "Star", "Line", "Oval", "Polygon", "Freetext", "Call-out", "Image", "Stamp" }));
}

TEST_F(MoreMenu, AFamilyBuilderAddsItsEntriesInOrderAndATagOutsideAddsTheWholeFamily)
{
    // A sheet made by hand and not shown: the builders add to whatever sheet they are given, so
    // their output can be read without a click.
    QYLActionSheet sheet(QStringLiteral("More"), QStringLiteral("Cancel"));
    Editing editing(annot("Square", QRectF(10, 10, 40, 40)));
    // Tag 10 is not in the ink family, so nothing is left out and tag 3 leads the list. Tag 6 is
    // in the markup family, so the next call omits it.
    editing.toolbar->addInkButton(&sheet, 10);
    editing.toolbar->addMarkupButton(&sheet, 6);
    QStringList titles;
    for (const QYLActionSheetItemPtr &item : sheet.items()) titles << item->title();
    QStringList expected;
    // Both families in one list, the ink entries first because that builder ran first; the second
    // call appends and does not replace.
    for (int tag : { 3, 20, 12, 19, 13, 14, -4, -3, -2, -1, 5, 9 }) expected << QYLAnnotButtonManagerControler::titleAnnotByTag(tag);
    EXPECT_EQ(titles, expected);
}

TEST_F(MoreMenu, EachOpeningPostsTheEditorMenuNotificationOnceWithoutObject)
{
    int posted = 0;
    bool withObject = false;
    // The lambda captures local variables by reference, so the observer has to be removed before
    // this test returns.
    auto token = NotificationCenter::defaultCenter().addObserver(QStringLiteral("kQYLShowMenuInEditorNotification"), QVariant(),
                                                                 [&](const QYLNotification &n) {
                                                                     ++posted;
                                                                     // Once true it stays true, so a single posting with
                                                                     // an object is enough to fail the check at the end.
                                                                     withObject = withObject || n.object.isValid();
                                                                 });
    Editing editing(annot("Square", QRectF(10, 10, 40, 40)));
    editing.openMore();
    EXPECT_EQ(posted, 1);
    // openMore() dismisses the first sheet before it clicks. A count of exactly two also shows
    // that dismissing posts nothing.
    editing.openMore();
    EXPECT_EQ(posted, 2);
    EXPECT_FALSE(withObject);
    NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(MoreMenu, AStarredPenShowsUnStarUntilItsStyleChanges)
{
    // A red pen of width 2 at half opacity. Its style mixes plain values with a dictionary, BS,
    // which the favourite stores in a different form.
    const QYLPDFAnnotationPtr pen = annot("Ink", QRectF(10, 10, 40, 40),
                                          { { QStringLiteral("C"), nums({ 1, 0, 0 }) }, { QStringLiteral("BS"), border(2) },
                                            { QStringLiteral("CA"), QYLNumberValue(0.5) } });
    Editing editing(pen);
    EXPECT_EQ(editing.titles().first(), QStringLiteral("Star"));
    editing.tap(QStringLiteral("Star"));
    const QVariantList list = QYLAnnotButtonFavoritesController::getFavAnnotList();
    ASSERT_EQ(list.size(), 1);
    const QVariantMap entry = list.first().toMap();
    // 3 is the pen's tag, the one its own more menu leaves out.
    EXPECT_EQ(entry.value(QStringLiteral("annotType")).toInt(), 3);
    const QVariantMap data = entry.value(QStringLiteral("annotData")).toMap();
    // Whichever of the seven keys the pen's dictionary holds (the editor may add some).
    QStringList held;
    // The keys are listed alphabetically, the order in which QVariantMap returns its own, so the
    // two lists can be compared directly.
    for (const char *key : { "BE", "BS", "Border", "C", "CA", "IC", "LE" })
        if (pen->objectForKey(QString::fromLatin1(key)).isValid()) held << QString::fromLatin1(key);
    // Guards the comparison that follows: C and BS were set above and IC was not, so the list of
    // held keys can be neither empty nor simply complete.
    EXPECT_TRUE(held.contains(QStringLiteral("BS")) && held.contains(QStringLiteral("C")) && !held.contains(QStringLiteral("IC")));
    EXPECT_EQ(QStringList(data.keys()), held);
    EXPECT_EQ(data.value(QStringLiteral("C")), QVariant(nums({ 1, 0, 0 })));
    // Fatal, because the bytes are unarchived next.
    ASSERT_EQ(data.value(QStringLiteral("BS")).typeId(), QMetaType::QByteArray) << "BS is archived";
    bool ok = false;
    const QVariant bs = QYLPDFValue::unarchive(data.value(QStringLiteral("BS")).toByteArray(), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(bs.toMap().value(QStringLiteral("W")).toDouble(), 2);

    EXPECT_TRUE(editing.toolbar->isFavoriteAnnot());
    EXPECT_EQ(editing.titles().first(), QStringLiteral("UnStar"));
    // Also after the defaults were read back from their file.
    UserDefaults::standard().synchronize();
    // Dropping the object in memory forces the next read to come from the file. The synchronize
    // call must come first, or the new favourite would not be there to read.
    UserDefaults::resetStandard();
    EXPECT_EQ(editing.titles().first(), QStringLiteral("UnStar"));
    // Width 5 no longer equals the stored 2. The match is worked out from the current style, so
    // the title turns back without another tap.
    pen->applyBorderThickness(5);
    EXPECT_FALSE(editing.toolbar->isFavoriteAnnot());
    EXPECT_EQ(editing.titles().first(), QStringLiteral("Star"));
}

TEST_F(MoreMenu, UnStarRemovesTheFavouriteThatMatchedNotTheFirstOfItsTool)
{
    // The two pens differ only in colour, so a search by tool alone cannot tell their favourites
    // apart.
    auto penOf = [](std::initializer_list<double> colour) {
        return annot("Ink", QRectF(10, 10, 40, 40), { { QStringLiteral("C"), nums(colour) }, { QStringLiteral("BS"), border(2) } });
    };
    const QYLPDFAnnotationPtr red = penOf({ 1, 0, 0 }), blue = penOf({ 0, 0, 1 });
    auto colourOf = [](const QVariant &entry) {
        return entry.toMap().value(QStringLiteral("annotData")).toMap().value(QStringLiteral("C"));
    };
    struct Case {
        const char *label;
        bool unstarRed;
    };
    // Taking out each pen in turn covers both places in the list. Code that removed whichever pen
    // favourite came first would pass one case and fail the other.
    for (const Case &c : { Case { "the blue pen, the newest", false }, Case { "the red pen, behind the blue one", true } }) {
        SCOPED_TRACE(c.label);
        // SetUp runs once per test, not once per case, so the list is emptied here for each round.
        QYLAnnotButtonFavoritesController::saveFavAnnotList({});
        {
            // The inner scope closes this editor, its bar and its sheet before the second pen is
            // starred.
            Editing starring(red);
            starring.tap(QStringLiteral("Star"));
        }
        {
            Editing starring(blue);
            starring.tap(QStringLiteral("Star"));
        }
        ASSERT_EQ(QYLAnnotButtonFavoritesController::getFavAnnotList().size(), 2);
        Editing editing(c.unstarRed ? red : blue);
        editing.tap(QStringLiteral("UnStar"));
        const QVariantList left = QYLAnnotButtonFavoritesController::getFavAnnotList();
        ASSERT_EQ(left.size(), 1);
        // The survivor must be the other pen: removing red leaves blue, { 0, 0, 1 }.
        EXPECT_EQ(colourOf(left.first()), QVariant(c.unstarRed ? nums({ 0, 0, 1 }) : nums({ 1, 0, 0 })));
    }
}

TEST_F(MoreMenu, AFreeTextIsStarredWithAnEmptyStyle)
{
    // The annotation does carry a colour and a border, so the empty result below comes from its
    // kind and not from missing data.
    Editing editing(annot("FreeText", QRectF(10, 10, 40, 40),
                          { { QStringLiteral("C"), nums({ 1, 0, 0 }) }, { QStringLiteral("BS"), border(2) } }));
    EXPECT_TRUE(editing.toolbar->getAnnotData().isEmpty());
    editing.tap(QStringLiteral("Star"));
    const QVariantList list = QYLAnnotButtonFavoritesController::getFavAnnotList();
    ASSERT_EQ(list.size(), 1);
    // 4 is the free text's tag; the favourite records the tool even though it holds no style.
    EXPECT_EQ(list.first().toMap().value(QStringLiteral("annotType")).toInt(), 4);
    EXPECT_TRUE(list.first().toMap().value(QStringLiteral("annotData")).toMap().isEmpty());
}

TEST_F(MoreMenu, ALineKeepsAllSevenStyleKeysWithTheDictionaryKeysArchived)
{
    const QVariantMap effect { { QStringLiteral("S"), name("C") }, { QStringLiteral("I"), QYLNumberValue(1) } };
    // Sets all seven style keys, so that none can be missing from the result merely because the
    // annotation lacked it.
    Editing editing(annot("Line", QRectF(10, 10, 40, 40),
                          { { QStringLiteral("C"), nums({ 0, 1, 0 }) }, { QStringLiteral("IC"), nums({ 0, 0, 1 }) },
                            { QStringLiteral("CA"), QYLNumberValue(0.8) }, { QStringLiteral("BE"), effect },
                            { QStringLiteral("BS"), border(3) }, { QStringLiteral("LE"), names({ "OpenArrow", "None" }) },
                            { QStringLiteral("Border"), nums({ 0, 0, 3 }) } }));
    const QVariantMap data = editing.toolbar->getAnnotData();
    EXPECT_EQ(QStringList(data.keys()), (QStringList { "BE", "BS", "Border", "C", "CA", "IC", "LE" }));
    // LE and Border are arrays, yet they are archived like the dictionaries BE and BS. The colours
    // and the opacity keep their plain values.
    for (const char *key : { "BE", "BS", "LE", "Border" })
        EXPECT_EQ(data.value(QString::fromLatin1(key)).typeId(), QMetaType::QByteArray) << key;
    for (const char *key : { "C", "IC", "CA" })
        EXPECT_NE(data.value(QString::fromLatin1(key)).typeId(), QMetaType::QByteArray) << key;
    // The same style archives to the same bytes.
    Editing again(annot("Line", QRectF(20, 20, 40, 40),
                        { { QStringLiteral("Border"), nums({ 0, 0, 3 }) }, { QStringLiteral("LE"), names({ "OpenArrow", "None" }) },
                          { QStringLiteral("BS"), border(3) }, { QStringLiteral("BE"), effect },
                          { QStringLiteral("CA"), QYLNumberValue(0.8) }, { QStringLiteral("IC"), nums({ 0, 0, 1 }) },
                          { QStringLiteral("C"), nums({ 0, 1, 0 }) } }));
    // The second line lies elsewhere on the page, so equality also shows that the rectangle is no
    // part of the style.
    EXPECT_EQ(again.toolbar->getAnnotData(), data);
}

} // namespace
