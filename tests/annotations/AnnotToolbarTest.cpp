// The properties tool bar of an editor: its items by kind, state and idiom, the ink edit modes,
// its place and slides on the manual clock, the ink buttons' fades, the colour swatch, the
// remembered and favourite styles it applies, the play time, and the delete confirmation,
// driven by real clicks offscreen.
#include "DrawerTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLInkAnnotationEditor.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/QYLColorArchive.h"
#include "model/QYLAnnotationHelpers.h"
#include "widgets/QYLPopoverController.h"
#include "platform/DeviceProfile.h"
#include "widgets/QYLActionSheet.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QToolBar>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <cmath>
#include <memory>

using namespace DrawerTest;

namespace {

// The bar's items left to right: "more", each view's tag (an untagged button by its title,
// a hidden item in brackets), "|" at the second flexible space, between the middle and right groups.
QStringList itemsOf(QYLAnnotToolbarController &bar)
{
    // Reads the bar through its actions, so the result follows the order on the bar and not the
    // order in which the widgets were created.
    QStringList items;
    // Counts the flexible spaces. The first is passed over, and only the second adds the dividing
    // bar.
    int spaces = 0;
    QToolBar *toolbar = bar.toolbar();
    for (QAction *action : toolbar->actions()) {
        QWidget *w = toolbar->widgetForAction(action);
        // An action without a widget adds nothing to the list.
        if (!w) continue;
        // Filled by the first test that fits: object name, then tag, then button text. A widget
        // without the tag property reads as 0 and so falls through to its text, which is how Pen,
        // Lasso and Eraser appear by name.
        QString item;
        if (w->objectName() == QLatin1String("AnnotToolbarMore")) item = QStringLiteral("more");
        else if (w->objectName() == QLatin1String("AnnotToolbarSpace")) {
            if (++spaces == 2) items << QStringLiteral("|");
            continue;
        } else if (const int tag = w->property(QYLAnnotToolbarController::kTagProperty).toInt(); tag > 0)
            item = QString::number(tag);
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            item = b->text();
        // Asks the action and not the widget, since a widget also counts as invisible while its
        // window is not shown. A free text's edit button comes out as "(27)".
        items << (action->isVisible() ? item : QStringLiteral("(%1)").arg(item));
    }
    return items;
}

// Holds an idiom for one scope. Leaving it restores the machine's profile and not an earlier
// override, so these should not be nested.
struct Idiom {
    explicit Idiom(DeviceProfile::Idiom idiom)
    {
        DeviceProfile profile = DeviceProfile::current();
        profile.idiom = idiom;
        DeviceProfile::setCurrent(profile);
    }
    ~Idiom() { DeviceProfile::resetToMachine(); }
};

constexpr auto kPhone = DeviceProfile::Idiom::Phone;
constexpr auto kTablet = DeviceProfile::Idiom::Tablet;

TEST(AnnotToolbar, TheBarFollowsTheKindTheStateAndTheIdiom)
{
    // Three tools share the Ink subtype; these entries are what make an ink a highlighter or a
    // signature.
    const QVariantMap highlighter { { QStringLiteral("InkHighlighter"), QVariant(true) } };
    const QVariantMap signature { { QStringLiteral("InkSignature"), QVariant(true) } };
    struct Case {
        const char *label;
        const char *subtype;
        QVariantMap entries;
        bool isNew;
        DeviceProfile::Idiom idiom;
        // The text itemsOf() gives, joined by single spaces.
        const char *items;
        // Null means the plain 32 by 32 button without a label.
        const char *moreTitle;   // on a tablet
        QStringList menu;        // the hidden bar's menu items
    };
    const QStringList none;
    // Reading one row: a new ink on a phone has undo (15) and redo (16), the three mode buttons,
    // then 34 and Done (37) at the right. A tablet adds 35, and a signature has no mode buttons.
    // Existing annotations have delete (17) and comment (18) in place of undo and redo.
    const Case cases[] = {
        { "new square", "Square", {}, true, kPhone, "more 32 | 37", nullptr, { QStringLiteral("Appearance...") } },
        { "new square, tablet", "Square", {}, true, kTablet, "more 32 | 37", "Rectangle", { QStringLiteral("Appearance...") } },
        { "new ink, phone", "Ink", {}, true, kPhone, "more 32 15 16 Pen Lasso Eraser | 34 37", nullptr, { QStringLiteral("Appearance...") } },
        { "new ink, tablet", "Ink", {}, true, kTablet, "more 32 15 16 Pen Lasso Eraser | 34 35 37", "Pen", { QStringLiteral("Appearance...") } },
        { "new highlighter", "Ink", highlighter, true, kTablet, "more 32 15 16 Pen Lasso Eraser | 34 35 37", "Highlighter",
          { QStringLiteral("Appearance...") } },
        { "new signature", "Ink", signature, true, kPhone, "more 32 15 16 | 34 37", nullptr, { QStringLiteral("Appearance...") } },
        { "new lasso", "LassoInk", {}, true, kPhone, "more 32 28 29 31 15 16 | 37", nullptr, { QStringLiteral("Appearance...") } },
        { "new page eraser", "EraseInk", {}, true, kPhone, "more 15 16 | 37", nullptr, none },
        { "existing sound", "Sound", {}, false, kTablet, "more 32 20 33 17 18 | 37", "Record",
          { QStringLiteral("Appearance..."), QStringLiteral("Play"), QStringLiteral("Note & Comments...") } },
        { "existing link", "Link", {}, false, kPhone, "more 32 27 17 18 | 37", nullptr,
          { QStringLiteral("Appearance..."), QStringLiteral("Edit..."), QStringLiteral("Note & Comments...") } },
        { "existing free text", "FreeText", {}, false, kPhone, "more 32 (27) 17 18 | 37", nullptr,
          { QStringLiteral("Appearance..."), QStringLiteral("Edit..."), QStringLiteral("Note & Comments...") } },
        { "existing highlight", "Highlight", {}, false, kPhone, "more 32 17 18 | 37", nullptr,
          { QStringLiteral("Appearance..."), QStringLiteral("Note & Comments...") } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Set before the editor and the bar are made, because the items depend on the idiom.
        Idiom idiom(c.idiom);
        // Created without a parent, so the unique_ptr owns the editor. It is declared before the
        // bar that points to it and therefore outlives it.
        std::unique_ptr<QYLAnnotationEditor> editor(
            QYLEditorFactory::editorForAnnot(annot(c.subtype, QRectF(10, 10, 40, 40), c.entries), QRectF(0, 0, 100, 100), nullptr, c.isNew));
        QYLAnnotToolbarController toolbar(editor.get(), 20);
        // The buttons are made only when the view is first needed, so a search by tag before that
        // must cope with an empty bar and answer null.
        EXPECT_FALSE(toolbar.findToolbarButtonWithTag(37)) << "no buttons before the bar is made";
        QWidget window;
        window.resize(900, 600);
        toolbar.showToolbarInView(&window);
        window.show();
        EXPECT_EQ(itemsOf(toolbar).join(QLatin1Char(' ')), QLatin1String(c.items));
        QAbstractButton *more = toolbar.moreButton();
        ASSERT_TRUE(more);
        if (c.moreTitle) {
            EXPECT_EQ(more->width(), 120);
            ASSERT_TRUE(toolbar.moreTitleLabel());
            EXPECT_EQ(toolbar.moreTitleLabel()->text(), QLatin1String(c.moreTitle));
        } else {
            EXPECT_EQ(more->size(), QSize(32, 32));
            EXPECT_FALSE(toolbar.moreTitleLabel());
        }
        // Becomes the parent of the menu actions, so they are freed with it at the end of each
        // round.
        QObject owner;
        QStringList titles;
        for (QAction *item : toolbar.menuItemsWhenHideToolBar(&owner)) {
            EXPECT_EQ(item->parent(), &owner);
            titles << item->text();
        }
        EXPECT_EQ(titles, c.menu);
        // Only the rows with undo and redo come in here. Nothing has been drawn yet, so both start
        // disabled.
        if (QAbstractButton *undo = toolbar.findToolbarButtonWithTag(15)) {
            EXPECT_FALSE(undo->isEnabled());
            EXPECT_FALSE(toolbar.findToolbarButtonWithTag(16)->isEnabled());
        }
        // A new signature counts as a pen here as well: the condition excludes only the
        // highlighter, even though the signature's bar has no Pen button.
        const bool pen = QLatin1String(c.subtype) == QLatin1String("Ink") && c.isNew && !c.entries.contains(QStringLiteral("InkHighlighter"));
        EXPECT_EQ(toolbar.realisticModeEnable(), pen) << "only a new ink that is no highlighter offers the pen style";
        // Tag 20 occurs only in the sound row, which is the one row with a play button and a
        // timer.
        if (QAbstractButton *play = toolbar.findToolbarButtonWithTag(20)) {
            EXPECT_FALSE(play->isChecked());
            ASSERT_TRUE(toolbar.playTimer());
            EXPECT_EQ(toolbar.playTimer()->text(), QStringLiteral("00:00"));
            EXPECT_EQ(toolbar.playTimer()->size(), c.idiom == kTablet ? QSize(60, 40) : QSize(60, 36));
        }
        // The link has tag 27 too, and there it is shown, so the subtype has to be checked as
        // well.
        if (QAbstractButton *edit = toolbar.findToolbarButtonWithTag(27); edit && QLatin1String(c.subtype) == QLatin1String("FreeText")) {
            EXPECT_FALSE(edit->isVisible()) << "a free text's edit button is in the bar but hidden";
        }
        // Done while the window still exists: it was declared after the bar and so is destroyed
        // before it.
        toolbar.hideToolbarInView(&window);
    }
}

TEST(AnnotToolbar, AnInksPenLassoAndEraserSwitchTheEditorsMode)
{
    std::unique_ptr<QYLAnnotationEditor> editor(
        QYLEditorFactory::editorForAnnot(annot("Ink", QRectF(10, 10, 40, 40)), QRectF(0, 0, 100, 100), nullptr, true));
    // The mode is known only to the ink editor, so the factory's result is cast; a null here would
    // mean the factory chose another class.
    auto *ink = qobject_cast<QYLInkAnnotationEditor *>(editor.get());
    ASSERT_TRUE(ink);
    QYLAnnotToolbarController toolbar(editor.get(), 0);
    QWidget window;
    window.resize(900, 600);
    toolbar.showToolbarInView(&window);
    window.show();
    // The mode buttons carry no tag, so they are found by their text. The search runs anew for
    // each step and gives null when no text matches.
    const auto button = [&](const char *title) -> QAbstractButton * {
        for (QAction *a : toolbar.toolbar()->actions())
            if (auto *b = qobject_cast<QAbstractButton *>(toolbar.toolbar()->widgetForAction(a)); b && b->text() == QLatin1String(title))
                return b;
        return nullptr;
    };
    struct Step { const char *click; int mode; };
    // Pen comes last, so it is entered from the eraser mode and the check cannot pass merely
    // because the editor started there.
    const Step steps[] = { { "Lasso", QYLInkAnnotationEditor::LassoMode }, { "Eraser", QYLInkAnnotationEditor::EraseMode },
                           { "Pen", QYLInkAnnotationEditor::PenMode } };
    for (const Step &s : steps) {
        QAbstractButton *b = button(s.click);
        ASSERT_TRUE(b) << s.click;
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_EQ(ink->inkMode(), s.mode) << s.click;
        EXPECT_TRUE(b->isChecked()) << s.click;
    }
}

// An editor that counts what the bar asks of it.
class CountingEditor : public QYLAnnotationEditor {
public:
    // Takes the annotation directly and bypasses the factory, so the same counting class can stand
    // in for an ink or a square.
    CountingEditor(const QYLPDFAnnotationPtr &annotation) : QYLAnnotationEditor(QRectF(0, 0, 100, 100), annotation, nullptr, false)
    {
        setEditorState(1);
    }
    // Reads the flag at the moment of the call, so a test can set it after construction as long as
    // that happens before the bar asks.
    bool canUndo() const override { return undoable; }
    bool canRedo() const override { return redoable; }
    // The overrides count and do nothing else. The annotation stays as it is, and a counter shows
    // exactly which action a click reached.
    void doUndo(QObject *) override { ++undos; }
    void doRedo(QObject *) override { ++redos; }
    void doShowComment(QObject *) override { ++comments; }
    void doDelete(QObject *) override { ++deletes; }
    bool undoable = false, redoable = false;
    int undos = 0, redos = 0, comments = 0, deletes = 0;
};

// Searches all widgets by object name, since the sheet need not be a child of the test's window.
// Hidden ones are passed over, so a dismissed sheet still awaiting deletion does not count as an
// answer.
QYLActionSheet *shownDeleteSheet()
{
    for (QWidget *w : QApplication::allWidgets())
        if (auto *s = qobject_cast<QYLActionSheet *>(w); s && s->objectName() == QLatin1String("DeleteAnnotationSheet") && s->isVisible())
            return s;
    return nullptr;
}

TEST(AnnotToolbar, InkEditModesTurnDeleteAndCommentIntoUndoAndRedoAndBack)
{
    struct Case { bool canUndo, canRedo; };
    // Exactly one of the two flags is set in each case, so buttons wired the wrong way round would
    // show up both in the enabled states and in the counters.
    for (const Case c : { Case { true, false }, Case { false, true } }) {
        SCOPED_TRACE(testing::Message() << "canUndo " << c.canUndo << " canRedo " << c.canRedo);
        CountingEditor editor(annot("Ink", QRectF(10, 10, 40, 40)));
        editor.undoable = c.canUndo;
        editor.redoable = c.canRedo;
        QYLAnnotToolbarController toolbar(&editor, 0);
        QWidget window;
        window.resize(900, 600);
        toolbar.showToolbarInView(&window);
        window.show();
        // Both pointers are kept to the end, to show that the same two widgets change their tag
        // and action and are not replaced by new ones.
        QAbstractButton *remove = toolbar.findToolbarButtonWithTag(17);
        QAbstractButton *comment = toolbar.findToolbarButtonWithTag(18);
        ASSERT_TRUE(remove && comment);
        ASSERT_FALSE(toolbar.findToolbarButtonWithTag(15));

        // Mode 1 turns delete (17) into undo (15) and comment (18) into redo (16). The old tags
        // must vanish from the search, or other code would still find a delete button.
        toolbar.updateToolbarLayoutWithEditMode(1);
        EXPECT_EQ(toolbar.findToolbarButtonWithTag(15), remove);
        EXPECT_EQ(toolbar.findToolbarButtonWithTag(16), comment);
        EXPECT_FALSE(toolbar.findToolbarButtonWithTag(17));
        EXPECT_FALSE(toolbar.findToolbarButtonWithTag(18));
        EXPECT_EQ(remove->isEnabled(), c.canUndo);
        EXPECT_EQ(comment->isEnabled(), c.canRedo);
        // Clicks whichever button is enabled, because a disabled one ignores the mouse and its
        // counter would prove nothing.
        QTest::mouseClick(c.canUndo ? remove : comment, Qt::LeftButton);
        EXPECT_EQ(editor.undos, c.canUndo ? 1 : 0);
        EXPECT_EQ(editor.redos, c.canRedo ? 1 : 0);
        EXPECT_EQ(editor.comments, 0);
        EXPECT_FALSE(shownDeleteSheet()) << "the old action is gone";
        // A second swap in the same direction finds nothing to swap.
        toolbar.updateToolbarLayoutWithEditMode(2);
        EXPECT_EQ(toolbar.findToolbarButtonWithTag(15), remove);

        // Mode 4 swaps back.
        toolbar.updateToolbarLayoutWithEditMode(4);
        EXPECT_EQ(toolbar.findToolbarButtonWithTag(17), remove);
        EXPECT_EQ(toolbar.findToolbarButtonWithTag(18), comment);
        // Both are enabled again whatever canUndo and canRedo say; in each case one of the two
        // buttons was disabled a moment ago.
        EXPECT_TRUE(remove->isEnabled());
        EXPECT_TRUE(comment->isEnabled());
        QTest::mouseClick(comment, Qt::LeftButton);
        EXPECT_EQ(editor.comments, 1);
        // The total of 1 comes from the click made before the swap back, so the comment click has
        // added nothing to it.
        EXPECT_EQ(editor.undos + editor.redos, 1) << "undo and redo are no longer reached";
        QTest::mouseClick(remove, Qt::LeftButton);
        // A QPointer, because the sheet may be deleted once it is dismissed.
        QPointer<QYLActionSheet> sheet = shownDeleteSheet();
        ASSERT_TRUE(sheet) << "delete asks first again";
        EXPECT_EQ(editor.deletes, 0);
        sheet->dismiss();
        toolbar.hideToolbarInView(&window);
    }
}

TEST(AnnotToolbar, OtherKindsAndModesLeaveTheBarAsItIs)
{
    struct Case { const char *subtype; int mode; };
    // A square is left alone in each of these modes, including 1 and 4, which do change an ink.
    // For an ink, 5 and -1 lie outside the modes that swap its buttons.
    const Case cases[] = { { "Square", 0 }, { "Square", 1 }, { "Square", 3 }, { "Square", 4 }, { "Ink", 5 }, { "Ink", -1 } };
    for (const Case &c : cases) {
        CountingEditor editor(annot(c.subtype, QRectF(10, 10, 40, 40)));
        editor.undoable = editor.redoable = true;
        QYLAnnotToolbarController toolbar(&editor, 0);
        // Asking for the view builds the bar, so no window is needed to compare its items.
        toolbar.view();
        // The list holds tags and visibility, so a changed tag or a hidden item would show as well
        // as a missing one. The pointer check below adds that the button itself was not replaced.
        const QStringList before = itemsOf(toolbar);
        QAbstractButton *remove = toolbar.findToolbarButtonWithTag(17);
        ASSERT_TRUE(remove);
        toolbar.updateToolbarLayoutWithEditMode(c.mode);
        EXPECT_EQ(itemsOf(toolbar), before) << c.subtype << " " << c.mode;
        EXPECT_EQ(toolbar.findToolbarButtonWithTag(17), remove) << c.subtype << " " << c.mode;
    }
}

// The bar's geometry and slides, on the manual clock.
class ToolbarPlacement : public ::testing::Test {
protected:
    // With the manual clock a slide moves only when the test advances time, so positions halfway
    // through do not depend on the speed of the machine.
    void SetUp() override { Clock::setManual(true); }
    // Runs after a failed assertion too, so later tests get the real clock and the machine's
    // profile back.
    void TearDown() override
    {
        Clock::setManual(false);
        DeviceProfile::resetToMachine();
    }
    // The events are handled after each step so that the widgets have taken up their new place
    // before they are checked.
    static void advance(int ms) { Clock::advance(ms); QApplication::processEvents(); }
};

TEST_F(ToolbarPlacement, HeightWidthAndPlaceFollowTheWindowAndTheIdiom)
{
    struct Case { DeviceProfile::Idiom idiom; QSize window; int height; };
    // Only a phone in a wide window gets the low bar of 32; a tablet keeps 44 either way.
    const Case cases[] = { { kPhone, QSize(800, 400), 32 }, { kPhone, QSize(400, 800), 44 },
                           { kTablet, QSize(800, 400), 44 }, { kTablet, QSize(400, 800), 44 } };
    for (const Case &c : cases) {
        Idiom idiom(c.idiom);
        std::unique_ptr<QYLAnnotationEditor> editor(
            QYLEditorFactory::editorForAnnot(annot("Square", QRectF(10, 10, 40, 40)), QRectF(0, 0, 100, 100), nullptr, true));
        QWidget window;
        window.resize(c.window);
        // A host narrower than its window: the bar is as wide as the window, on the host's right edge.
        auto *host = new QWidget(&window);
        // The host starts at x 100 and reaches the window's right edge. In the window 800 wide it
        // is 700 wide, so the bar lies at 700 - 800 = -100 in the host, which is the window's left
        // edge.
        host->setGeometry(100, 0, c.window.width() - 100, c.window.height());
        window.show();
        QYLAnnotToolbarController toolbar(editor.get(), 20);
        toolbar.showToolbarInView(host);
        // A little more than the whole slide, so the geometry is checked at rest.
        advance(QYLAnnotToolbarController::kSlideMs + 20);
        EXPECT_EQ(toolbar.view()->geometry(), QRect(host->width() - c.window.width(), 20, c.window.width(), c.height))
            << c.window.width() << "x" << c.window.height();
        EXPECT_DOUBLE_EQ(toolbar.alpha(), 1.0);
        // The window turns: the viewer passes the rotation on and lays the bar out again.
        window.resize(c.window.transposed());
        // Only the size changes and the host stays at x 100. For the turned 400 by 800 window it
        // is 300 wide, and the bar is again at 300 - 400 = -100.
        host->resize(c.window.height() - 100, c.window.width());
        // The rotation is announced first and the layout follows, after both widgets already have
        // their new sizes.
        toolbar.willAnimateRotationToInterfaceOrientation();
        toolbar.layoutToolbar();
        // Judged after the turn: a window that was higher than wide is now wide, so the phone's
        // 400 by 800 case goes from 44 to 32.
        const bool phoneLandscape = c.idiom == kPhone && c.window.height() > c.window.width();
        EXPECT_EQ(toolbar.view()->geometry(),
                  QRect(host->width() - c.window.height(), 20, c.window.height(), phoneLandscape ? 32 : 44));
    }
}

TEST_F(ToolbarPlacement, ShowingSlidesInAndCollapsingLeavesFifteenPointsAtHalfAlpha)
{
    std::unique_ptr<QYLAnnotationEditor> editor(
        QYLEditorFactory::editorForAnnot(annot("Square", QRectF(10, 10, 40, 40)), QRectF(0, 0, 100, 100), nullptr, true));
    QWidget window;
    window.resize(800, 600);
    window.show();
    QYLAnnotToolbarController toolbar(editor.get(), 30);
    toolbar.showToolbarInView(&window);
    const int h = toolbar.view()->height();
    // The bar moves up by all but 15 points of its height. With a height of 44 the top is at 30 -
    // 29 = 1 and the bottom edge at 45, which is 15 below the padding of 30.
    const int collapsedY = 30 - (h - 15);
    EXPECT_EQ(toolbar.view()->y(), collapsedY) << "it starts collapsed";
    // The bar starts in the collapsed place, but only as the beginning of its slide; the flag
    // already says that it is open.
    EXPECT_FALSE(toolbar.isCollapse());
    // 150 ms falls inside the slide and the following 170 ms pass its end. Checking only that the
    // bar is between its two places leaves the shape of the movement free.
    advance(150);
    EXPECT_GT(toolbar.view()->y(), collapsedY);
    EXPECT_LT(toolbar.view()->y(), 30);
    advance(170);
    EXPECT_EQ(toolbar.view()->y(), 30);
    EXPECT_DOUBLE_EQ(toolbar.alpha(), 1.0);

    toolbar.collapseToolbar();
    EXPECT_TRUE(toolbar.isCollapse());
    advance(150);
    // Position and alpha change in the same slide, so alpha too must be between its end values
    // here.
    EXPECT_GT(toolbar.alpha(), 0.5);
    EXPECT_LT(toolbar.alpha(), 1.0);
    advance(170);
    EXPECT_EQ(toolbar.view()->y(), collapsedY);
    EXPECT_DOUBLE_EQ(toolbar.alpha(), 0.5);
    toolbar.layoutToolbar();
    EXPECT_EQ(toolbar.view()->y(), collapsedY) << "a collapsed bar stays up when laid out";
    toolbar.collapseToolbar();
    // Time enough for another full slide, so that a second upward move of the same distance would
    // show.
    advance(320);
    EXPECT_EQ(toolbar.view()->y(), collapsedY) << "collapsing twice moves it once";

    toolbar.uncollapseToolbar();
    EXPECT_FALSE(toolbar.isCollapse());
    // The viewer drops the padding while the bar slides: it goes on to the new place.
    advance(100);
    // The padding changes 100 ms into the slide. The remaining 220 ms complete 320 ms from its
    // start, so the bar must reach the new target without a fresh full slide.
    toolbar.setTopPadding(0);
    toolbar.layoutToolbar();
    advance(220);
    EXPECT_EQ(toolbar.view()->y(), 0);
    EXPECT_DOUBLE_EQ(toolbar.alpha(), 1.0);
}

TEST_F(ToolbarPlacement, ZoomPadFadesTheInkButtons)
{
    // A phone has only button 34; a tablet has 35 beside it, and both must fade together.
    struct Case { DeviceProfile::Idiom idiom; QList<int> tags; };
    for (const Case &c : { Case { kPhone, { 34 } }, Case { kTablet, { 34, 35 } } }) {
        SCOPED_TRACE(c.idiom == kPhone ? "phone" : "tablet");
        Idiom idiom(c.idiom);
        std::unique_ptr<QYLAnnotationEditor> editor(
            QYLEditorFactory::editorForAnnot(annot("Ink", QRectF(10, 10, 40, 40)), QRectF(0, 0, 100, 100), nullptr, true));
        QWidget window;
        window.resize(900, 600);
        window.show();
        QYLAnnotToolbarController toolbar(editor.get(), 0);
        toolbar.showToolbarInView(&window);
        // Lets the slide finish, so that only the fade is running in the checks below.
        advance(320);
        QList<QAbstractButton *> buttons;
        for (int tag : c.tags) buttons << toolbar.findToolbarButtonWithTag(tag);
        ASSERT_FALSE(buttons.contains(nullptr));
        // No effect counts as fully opaque, because the buttons are expected to drop the effect
        // when their fade is over.
        const auto opacity = [](QWidget *w) {
            auto *effect = qobject_cast<QGraphicsOpacityEffect *>(w->graphicsEffect());
            return effect ? effect->opacity() : 1.0;
        };
        toolbar.updateToolbarForInk(true);
        if (c.idiom == kPhone) {
            EXPECT_FALSE(buttons[0]->isVisible()) << "a phone hides the zoom-in button at once";
            advance(350);
        } else {
            // 180 ms is still inside the delay of 200 ms, so nothing may have changed yet.
            advance(180);
            for (QAbstractButton *b : buttons) {
                EXPECT_TRUE(b->isVisible());
                EXPECT_DOUBLE_EQ(opacity(b), 1.0) << "the fade waits 0.2 s";
            }
            // 350 ms in all: 150 of the 300 ms fade have passed, so the opacity should be well
            // away from both ends.
            advance(170);
            for (QAbstractButton *b : buttons) {
                EXPECT_TRUE(b->isVisible());
                EXPECT_LT(opacity(b), 0.9);
                EXPECT_GT(opacity(b), 0.1);
            }
        }
        // Both branches have used 350 ms, so this makes 550, beyond the 500 at which delay and
        // fade end.
        advance(200);
        for (QAbstractButton *b : buttons) {
            EXPECT_FALSE(b->isVisible()) << "hidden once 0.2 + 0.3 s have passed";
            EXPECT_FALSE(b->graphicsEffect()) << "alpha back to 1";
        }

        toolbar.updateToolbarForInk(false);
        if (c.idiom == kPhone) {
            EXPECT_TRUE(buttons[0]->isVisible()) << "shown at once, fading in";
            // The button is visible at once but almost transparent; if it appeared at full
            // strength there would be no fade in. Half of the 300 ms later it must be between the
            // two.
            EXPECT_LT(opacity(buttons[0]), 0.1);
            advance(150);
            EXPECT_GT(opacity(buttons[0]), 0.2);
            EXPECT_LT(opacity(buttons[0]), 0.8);
            advance(170);
        } else {
            advance(320);
        }
        for (QAbstractButton *b : buttons) {
            EXPECT_TRUE(b->isVisible()) << "in again after 0.3 s, without delay";
            EXPECT_FALSE(b->graphicsEffect());
        }
        toolbar.hideToolbarInView(&window);
    }
}

// The pixel of a point of the swatch.
QColor swatchPixel(const QImage &image, const QPointF &point)
{
    // Converts points to device pixels: at a ratio of 2 the point (12, 12) is pixel (24, 24).
    // Without this the checks would hold only at a ratio of 1.
    return image.pixelColor((point * image.devicePixelRatio()).toPoint());
}

TEST(AnnotToolbar, TheSwatchIsADiscOfTheColourInAWhiteRing)
{
    std::unique_ptr<QYLAnnotationEditor> editor(
        QYLEditorFactory::editorForAnnot(annot("Square", QRectF(10, 10, 40, 40)), QRectF(0, 0, 100, 100), nullptr, true));
    QYLAnnotToolbarController toolbar(editor.get(), 0);
    // Builds the bar first, so that there is a button to take the swatch.
    toolbar.view();
    // An absent colour and a fully transparent one are separate inputs, and both must leave the
    // centre empty.
    struct Case { const char *label; std::optional<QYLColor> color; QColor centre; };
    const Case cases[] = {
        { "no colour", std::nullopt, QColor(0, 0, 0, 0) },
        { "clear", QYLColor::rgb(1, 0, 0, 0), QColor(0, 0, 0, 0) },
        { "red", QYLColor::rgb(1, 0, 0), QColor(255, 0, 0) },
        { "grey", QYLColor::gray(0.5), QColor(128, 128, 128) },
    };
    for (const Case &c : cases) {
        toolbar.createAnnotPropertiesButton(c.color);
        // One known format with alpha, whatever format the bar painted in.
        const QImage swatch = toolbar.appearanceImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(swatch.isNull());
        const QSizeF points = QSizeF(swatch.size()) / swatch.devicePixelRatio();
        EXPECT_EQ(points, QSizeF(24, 24)) << "as large as btn_color";
        const QColor centre = swatchPixel(swatch, QPointF(points.width() / 2, points.height() / 2));
        EXPECT_EQ(centre.alpha(), c.centre.alpha()) << c.label;
        // A transparent pixel has no meaningful colour, so the channels are compared only where
        // the centre is filled.
        if (c.centre.alpha()) {
            // Leaves room for rounding: half grey is 127.5 and may be stored as 127 or 128.
            EXPECT_NEAR(centre.red(), c.centre.red(), 2) << c.label;
            EXPECT_NEAR(centre.green(), c.centre.green(), 2) << c.label;
            EXPECT_NEAR(centre.blue(), c.centre.blue(), 2) << c.label;
        }
        // This point is 0.4 below the top edge, on the ring itself. Its edge is smoothed, so the
        // limits are loose and do not ask for pure white.
        const QColor ring = swatchPixel(swatch, QPointF(points.width() / 2, 0.4));
        EXPECT_GT(ring.alpha(), 150) << c.label;
        EXPECT_GT(ring.red(), 200) << c.label;
        EXPECT_GT(ring.green(), 200) << c.label;
        EXPECT_GT(ring.blue(), 200) << c.label;
        // The point (1, 1) is about 15.6 from the centre at (12, 12), farther than the disc's
        // radius of 12.
        EXPECT_EQ(swatchPixel(swatch, QPointF(1, 1)).alpha(), 0) << "outside the disc: " << c.label;
    }
}

TEST(AnnotToolbar, LoadingANewBarAppliesTheRememberedStyleThenTheFavouriteAndShowsTheResult)
{
    const QYLColor blue = QYLColor::rgb(0, 0, 1), red = QYLColor::rgb(1, 0, 0);
    struct Case { const char *label; QVariantMap favourite; QYLColor color; double width; };
    // Both rows start from a remembered blue of width 3. The second favourite carries red and
    // width 2, so each value shows which style was applied last.
    const Case cases[] = {
        { "remembered", {}, blue, 3 },
        { "favourite over it", { { QStringLiteral("C"), QYLAnnotationColorArray(red) }, { QStringLiteral("BS"), border(2) } }, red, 2 },
    };
    for (const Case &c : cases) {
        // The remembered style sits in the defaults under the tool's name, with the colour in its
        // archived form. It has to be there before the bar loads.
        UserDefaults::standard().setObject(QStringLiteral("Toolbar-Square"),
                                           QVariantMap { { QStringLiteral("BorderColor"), QYLArchivedColor::archivedColor(blue) },
                                                         { QStringLiteral("BorderThickness"), 3.0 } });
        const QYLPDFAnnotationPtr square = annot("Square", QRectF(10, 10, 40, 40));
        square->setSavedFavoriteDict(c.favourite);
        std::unique_ptr<QYLAnnotationEditor> editor(QYLEditorFactory::editorForAnnot(square, QRectF(0, 0, 100, 100), nullptr, true));
        QYLAnnotToolbarController toolbar(editor.get(), 0);
        // Loading the view is the step that applies the styles, so everything above must be set up
        // before it. The annotation itself changes, not just the swatch.
        toolbar.view();
        EXPECT_EQ(square->borderColor().toQColor(), c.color.toQColor()) << c.label;
        EXPECT_DOUBLE_EQ(square->borderWidth(), c.width) << c.label;
        const QImage swatch = toolbar.appearanceImage();
        // The middle of the swatch, which is 24 points wide and high.
        const QColor centre = swatchPixel(swatch, QPointF(12, 12));
        EXPECT_EQ(centre.rgb(), c.color.toQColor().rgb()) << c.label;
        // Other tests open new squares as well and would pick up this style.
        UserDefaults::standard().removeObject(QStringLiteral("Toolbar-Square"));
    }
}

TEST(AnnotToolbar, TheToolbarPopoverClosesOnAPressOutsideAndDoneClearsIt)
{
    std::unique_ptr<QYLAnnotationEditor> editor(
        QYLEditorFactory::editorForAnnot(annot("Square", QRectF(10, 10, 40, 40)), QRectF(0, 0, 100, 100), nullptr, true));
    QYLAnnotToolbarController toolbar(editor.get(), 0);
    QWidget window;
    window.resize(900, 600);
    toolbar.showToolbarInView(&window);
    window.show();
    // The popover's visibility is checked below, and that needs a window really on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *popover = new QYLPopoverController(new QWidget);
    popover->setPopoverContentSize(QSize(200, 200));
    toolbar.setPopover(popover);
    popover->presentPopoverFromRect(toolbar.findToolbarButtonWithTag(32)->geometry(), toolbar.view(), QYLPopoverController::ArrowUp, false);
    ASSERT_TRUE(popover->isPopoverVisible());
    // The bar is asked for its consent first; a refusal would keep the popover open on a press
    // outside.
    EXPECT_TRUE(toolbar.popoverControllerShouldDismissPopover(popover));
    popover->userDismiss();
    EXPECT_FALSE(popover->isPopoverVisible()) << "a press outside closes it";

    // Done may delete the popover, not just hide it. The QPointer turns null in that case, and the
    // last check accepts either outcome.
    QPointer<QYLPopoverController> second = new QYLPopoverController(new QWidget);
    toolbar.setPopover(second);
    second->presentPopoverFromRect(QRect(10, 10, 10, 10), &window, QYLPopoverController::ArrowAny, false);
    ASSERT_TRUE(second->isPopoverVisible());
    QTest::mouseClick(toolbar.findToolbarButtonWithTag(37), Qt::LeftButton);
    EXPECT_FALSE(toolbar.popover()) << "Done clears it";
    EXPECT_TRUE(!second || !second->isPopoverVisible());
}

TEST(AnnotToolbar, PlayTimeIsMinutesAndSeconds)
{
    struct Case { double seconds; const char *text; };
    // Fractions are cut off and not rounded: 75.9 becomes 75 seconds, or 01:15, and 59.9 stays
    // below a minute. Minutes run on past the hour, so 3600 gives 60:00. Negative and NaN input
    // both give 00:00.
    const Case cases[] = { { 0, "00:00" }, { 75.9, "01:15" }, { 59.9, "00:59" }, { 125.7, "02:05" }, { 3600, "60:00" }, { -3, "00:00" }, { NAN, "00:00" } };
    // There is no editor and no view has been built, so the text has to be available without
    // either.
    QYLAnnotToolbarController toolbar(nullptr, 0);
    for (const Case &c : cases) {
        toolbar.updatePlayTime(c.seconds);
        EXPECT_EQ(toolbar.playTimeText(), QLatin1String(c.text)) << c.seconds;
    }
}

class DeleteConfirmation : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts in a home folder of its own, so the document written below does not
        // meet one from another test.
        TestSupport::freshHome();
        AppPaths::ensureFolders();
        PdfFixtures::DocumentSpec spec;
        // A real document with one square on its first page, so that a deletion can be seen in the
        // page's own list of annotations.
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /NM (sq) >>";
        const QString path = AppPaths::documents() + QStringLiteral("/toolbar.pdf");
        ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
        doc = QYLPDFDocument::create(path);
        page = doc->loadPage(0);
        ASSERT_TRUE(page);
        square = page->annotations().value(0);
        ASSERT_TRUE(square);
        // Links the annotation to the page it was read from before an editor is opened on it.
        square->setPage(page);
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        editor = QYLEditorFactory::editorForAnnot(square, QRectF(0, 0, 800, 600), nullptr, false);
        // The window becomes the editor's owner, which is why the fixture keeps only a QPointer to
        // it.
        editor->setParent(window.get());
        toolbar = std::make_unique<QYLAnnotToolbarController>(editor.data(), 30);
        toolbar->showToolbarInView(window.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // The order matters: the bar holds a plain pointer to the editor, and destroying the
        // window destroys the editor if it is still there.
        toolbar.reset();
        window.reset();
        // Takes back the phone idiom that one of the tests sets.
        DeviceProfile::resetToMachine();
    }
    // Looks by name alone and does not ask whether the sheet is visible, so a sheet still on its
    // way in is found too.
    static QYLActionSheet *shownSheet()
    {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *s = qobject_cast<QYLActionSheet *>(w); s && s->objectName() == QLatin1String("DeleteAnnotationSheet")) return s;
        return nullptr;
    }
    // Handling events can queue more events and deferred deletions, so both are run repeatedly.
    // One pass could stop before the deletion has finished.
    static void settle()
    {
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    std::shared_ptr<QYLPDFDocument> doc;
    QYLPDFPagePtr page;
    QYLPDFAnnotationPtr square;
    std::unique_ptr<QWidget> window;
    // Turns null when the editor is deleted, which is how the tests tell whether it is still
    // alive.
    QPointer<QYLAnnotationEditor> editor;
    std::unique_ptr<QYLAnnotToolbarController> toolbar;
};

TEST_F(DeleteConfirmation, DeleteAsksFirstAndDeletesOnlyOnDelete)
{
    // The bar slides in from its collapsed place first.
    ASSERT_TRUE(TestSupport::waitFor([&] { return toolbar->view()->y() == 30; }, 3000));
    // Waiting for y 30 comes first, since the bar is still on its way before that and both this
    // check and the click need it in place.
    EXPECT_EQ(toolbar->view()->geometry(), QRect(0, 30, 800, QYLAnnotToolbarController::kToolbarHeight));
    QAbstractButton *remove = toolbar->findToolbarButtonWithTag(QYLAnnotToolbarController::kDeleteTag);
    ASSERT_TRUE(remove && remove->isVisible());
    QTest::mouseClick(remove, Qt::LeftButton);
    QPointer<QYLActionSheet> sheet = shownSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet, toolbar->deleteSheet());
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Do you want to delete this annotation?"));
    // Only Delete is an item; cancelling is a separate button of the sheet, so it is not counted
    // here.
    ASSERT_EQ(sheet->numberOfItems(), 1);
    EXPECT_EQ(sheet->items()[0]->title(), QStringLiteral("Delete"));
    EXPECT_TRUE(page->annotations().contains(square)) << "nothing is deleted before the answer";
    QYLActionSheetCell *cell = sheet->cellAt(0);
    ASSERT_TRUE(cell);
    QTest::mouseClick(cell, Qt::LeftButton, Qt::NoModifier, cell->rect().center());
    // The effects of the click may be deferred, so they are given time before the page and the
    // editor are checked.
    settle();
    EXPECT_FALSE(page->annotations().contains(square));
    EXPECT_TRUE(editor.isNull()) << "the editor went with its annotation";
}

TEST_F(DeleteConfirmation, CancelOnAPhoneKeepsTheAnnotation)
{
    DeviceProfile phone = DeviceProfile::current();
    phone.idiom = DeviceProfile::Idiom::Phone;
    // Changed after the bar was built but before delete is clicked, so the sheet is opened under
    // the phone idiom.
    DeviceProfile::setCurrent(phone);
    QTest::mouseClick(toolbar->findToolbarButtonWithTag(QYLAnnotToolbarController::kDeleteTag), Qt::LeftButton);
    QPointer<QYLActionSheet> sheet = shownSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->parentWidget(), window.get()) << "on a phone it slides up over the window";
    ASSERT_TRUE(sheet->cancelButton());
    EXPECT_EQ(sheet->cancelButton()->text(), QStringLiteral("Cancel"));
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    // Needed here as well, where nothing should happen: a late deletion would otherwise escape the
    // checks that follow.
    settle();
    EXPECT_TRUE(page->annotations().contains(square));
    EXPECT_FALSE(editor.isNull());
}

} // namespace
