// The editor base, the editor factory and the eight-handle editor, on annotations of a page
// the test writes, driven by real mouse events offscreen. Without a page view an editor's
// coordinates are page units (one view point per page unit, y growing downwards).
#include "DrawerTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "annotations/editors/QYLControlPoint.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLUndoManager.h"
#include "widgets/BBMenuItem.h"
#include "model/QYLDatabaseManager.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "platform/AppPaths.h"

#include <QClipboard>
#include <QPointer>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <gtest/gtest.h>
#include <cmath>
#include <memory>
#include <typeinfo>

using namespace DrawerTest;

namespace {

// Reads the entry anew on each call, so a test sees the annotation's rectangle as it stands at
// that moment, not as it was when an editor was opened.
QRectF rectOf(const QYLPDFAnnotationPtr &a) { return QYLRectFromNumberArray(a->objectForKey(QStringLiteral("Rect"))); }

// Each test gets its own document of two pages: page 0 carries one Square whose Rect has its
// corners at (100, 100) and (200, 200), and the second page has the default spec. The tests work
// on page 0 only.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
        PdfFixtures::DocumentSpec spec;
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /NM (sq) >>";
        // The spec already holds page 0, as the line above uses it, so this append makes the
        // second page.
        spec.pages << PdfFixtures::PageSpec();
        path = AppPaths::documents() + QStringLiteral("/editor.pdf");
        ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
        doc = QYLPDFDocument::create(path);
        ASSERT_TRUE(doc);
        page = doc->loadPage(0);
        ASSERT_TRUE(page);
        // Finds the annotation by its subtype and not by its position in the list. Without a match
        // the pointer stays null and the assertion below stops the setup.
        for (const QYLPDFAnnotationPtr &a : page->annotations())
            if (a->subtypeName() == QLatin1String("Square")) square = a;
        ASSERT_TRUE(square);
    }

    // An editor over a shown window of 600 × 800 points.
    QYLAnnotationEditor *open(const QYLPDFAnnotationPtr &annotation, bool isNew)
    {
        // Assigning a new window deletes the earlier one together with the editor parented to it,
        // so a plain editor pointer from a previous call must not be used after this.
        window = std::make_unique<QWidget>();
        window->resize(600, 800);
        QYLAnnotationEditor *editor = QYLEditorFactory::editorForAnnot(annotation, QRectF(0, 0, 600, 800), nullptr, isNew);
        // The window owns the editor from here on. Parenting before show() also lets the editor
        // appear together with its window.
        editor->setParent(window.get());
        editor->setGeometry(0, 0, 600, 800);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Runs once the geometry is final and the window exposed, because tests read handle
        // positions straight after this returns.
        editor->updateControlPointLocation();
        return editor;
    }

    // Sends the moves in equal steps and not as one jump, so the editor gets a series of small
    // changes as from a real mouse. From (100, 400) to (200, 520) each of the ten steps adds (10,
    // 12), and the last lands exactly on the release point.
    static void drag(QWidget *w, QPoint from, QPoint to, int steps = 10)
    {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= steps; ++i) QTest::mouseMove(w, from + (to - from) * i / steps);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
    }

    QString path;
    std::shared_ptr<QYLPDFDocument> doc;
    QYLPDFPagePtr page;
    QYLPDFAnnotationPtr square;
    // Declared last and so destroyed first: the window and its editor go while the page, the
    // document and the square are still held.
    std::unique_ptr<QWidget> window;
};

TEST(EditorFactory, PicksTheClassBySubtypeThenByTypeNumberAndSetsTheState)
{
    struct Case { const char *subtype; const char *editorClass; };
    const Case cases[] = {
        { "Square", "QYLShapeAnnotationEditor" },     { "Circle", "QYLShapeAnnotationEditor" },
        { "Highlight", "QYLTextMarkAnnotationEditor" }, { "Underline", "QYLTextMarkAnnotationEditor" },
        { "StrikeOut", "QYLTextMarkAnnotationEditor" }, { "Squiggly", "QYLTextMarkAnnotationEditor" },
        { "Ink", "QYLInkAnnotationEditor" },          { "Line", "QYLLineAnnotationEditor" },
        { "Polygon", "QYLPolyAnnotationEditor" },     { "PolyLine", "QYLPolyAnnotationEditor" },
        { "FreeText", "QYLFreeTextAnnotationEditor" }, { "Text", "QYLStickyNoteEditor" },
        { "Stamp", "QYLStampEditor" },                { "Sound", "QYLSoundAnnotationEditor" },
        { "Link", "QYLLinkAnnotationEditor" },        { "LassoInk", "QYLGlobalLasso" },
        { "EraseInk", "QYLGlobalErase" },             { "Caret", "QYLAnnotationEditor" },
        { "Widget", "QYLAnnotationEditor" },
    };
    // Each subtype is opened both as new and as existing, since the starting state depends on that
    // flag: 0 for a new annotation, 1 for one that is already there.
    for (const Case &c : cases) {
        for (bool isNew : { true, false }) {
            const QYLPDFAnnotationPtr a = annot(c.subtype, QRectF(10, 10, 50, 50));
            std::unique_ptr<QYLAnnotationEditor> editor(QYLEditorFactory::editorForAnnot(a, QRectF(0, 0, 100, 100), nullptr, isNew));
            // metaObject() is virtual, so this names the class that was really built and not the
            // declared pointer type. The Caret and Widget rows expect the plain base editor.
            EXPECT_STREQ(editor->metaObject()->className(), c.editorClass) << c.subtype;
            EXPECT_EQ(editor->editorState(), isNew ? 0 : 1) << c.subtype;
            EXPECT_EQ(editor->isNew(), isNew) << c.subtype;
            EXPECT_EQ(editor->isCreated(), !isNew) << c.subtype;
        }
    }
    // The lasso and eraser are told by their type number: no Subtype row names them.
    EXPECT_EQ(QYLPDFAnnotation::create(QStringLiteral("LassoInk"))->type(), QYLAnnotType::LassoInk);
}

TEST_F(EditorTest, CreationDragStartsWithAFourteenUnitRectAndFollowsTheMouse)
{
    const QYLPDFAnnotationPtr fresh = annot("Square", QRectF());
    // Removes the entry altogether, so the rectangle checked below can only have been written by
    // the drag.
    fresh->removeObjectForKey(QStringLiteral("Rect"));
    fresh->setIsEmpty(true);
    fresh->setPage(page);
    auto *editor = static_cast<QYLEightControlPointAnnotationEditor *>(open(fresh, true));
    // The first step alone: the 2-point box up and to the left of the touch, padding removed.
    editor->dragging(QYLAnnotationEditor::PanPhase::Began, QPointF(300, 300), QPointF());
    // The box spans 298 to 300 on each axis. Taking 8 from both sides moves its edges past each
    // other, to 306 and 292; put in order they give an origin of 292 and a size of 14.
    EXPECT_EQ(rectOf(fresh), QRectF(292, 292, 14, 14));
    EXPECT_TRUE(editor->shouldAddAnnotationWhenDone());
    EXPECT_FALSE(fresh->isEmpty());
    // A cancelled pan neither finishes the creation nor changes the state.
    editor->dragging(QYLAnnotationEditor::PanPhase::Cancelled, QPointF(320, 330), QPointF(20, 30));
    EXPECT_EQ(editor->editorState(), 0);

    // Real mouse: press, drag, release gives the dragged box less the padding and state 1.
    drag(editor, QPoint(100, 400), QPoint(200, 520));
    // The drag spans 100 to 200 across and 400 to 520 down. With 8 off every side that leaves 108
    // to 192 and 408 to 512, hence 84 by 104.
    EXPECT_EQ(rectOf(fresh), QRectF(108, 408, 84, 104));
    EXPECT_EQ(editor->editorState(), 1);
    EXPECT_TRUE(editor->isNew()) << "the commit still adds it";
    for (QYLControlPoint *point : editor->controlPoints()) EXPECT_TRUE(point->isVisible());

    // Commit: added to its page once.
    editor->doDone(nullptr);
    EXPECT_TRUE(page->annotations().contains(fresh));
}

TEST_F(EditorTest, BottomHandleDraggedPastTheTopSwapsAndThenMovesTheTopEdge)
{
    auto *editor = static_cast<QYLEightControlPointAnnotationEditor *>(open(square, false));
    // Slots 3 and 7 are the middle handles of the bottom and top edges. Their centres sit 8 units
    // outside the rectangle: 200 + 8 = 208 and 100 - 8 = 92.
    QYLControlPoint *bottom = editor->controlPoints()[3];
    QYLControlPoint *top = editor->controlPoints()[7];
    ASSERT_TRUE(bottom->isVisible());
    EXPECT_EQ(bottom->center(), QPointF(150, 208));
    EXPECT_EQ(top->center(), QPointF(150, 92));
    const QPoint grab(bottom->width() / 2, bottom->height() / 2);
    QTest::mousePress(bottom, Qt::LeftButton, Qt::NoModifier, grab);
    // The handle moves along with the drag, so its local coordinates shift under the mouse.
    // Mapping from the parent at every step keeps the pointer on the intended line, from 198 up to
    // 58 at x = 150.
    for (int y = 198; y >= 58; y -= 10) QTest::mouseMove(bottom, bottom->mapFromParent(QPoint(150, y)));
    QTest::mouseRelease(bottom, Qt::LeftButton, Qt::NoModifier, bottom->mapFromParent(QPoint(150, 58)));
    // The two widgets trade slots instead of the drag passing to another widget, so the handle
    // that received the press stays the one being dragged after the edges cross.
    EXPECT_EQ(editor->controlPoints()[7], bottom);
    EXPECT_EQ(editor->controlPoints()[3], top);
    // The old top edge (100) is now the bottom; the finger moved the new top edge to 58 + 8.
    EXPECT_EQ(rectOf(square), QRectF(100, 66, 100, 34));
    EXPECT_TRUE(square->hasChange());
}

TEST_F(EditorTest, RectMovedPastThePageEdgeComesBackInsideWithItsSize)
{
    square->setPage(page);
    auto *editor = open(square, false);
    // The shift of (-400, -10) would put the origin at (-300, 90). Only x is out of bounds, so it
    // becomes 0 while y keeps its 90.
    drag(editor, QPoint(150, 150), QPoint(-250, 140));
    EXPECT_EQ(rectOf(square), QRectF(0, 90, 100, 100));
    // The press must hit the square where the first drag left it, and (50, 140) is its new centre.
    // A shift of 1260 down would give y = 1350; it stops at 692, where the bottom edge is at 792.
    drag(editor, QPoint(50, 140), QPoint(50, 1400));
    EXPECT_EQ(rectOf(square), QRectF(0, 692, 100, 100));
}

TEST_F(EditorTest, LockedEditorHidesItsHandlesAndIgnoresDrags)
{
    auto *editor = static_cast<QYLEightControlPointAnnotationEditor *>(open(square, false));
    // The call is a toggle: this one sets the Lock entry and hides the handles, and the same call
    // further down reverses both.
    editor->doLockAnnotation();
    EXPECT_TRUE(square->objectForKey(QStringLiteral("Lock")).toBool());
    for (QYLControlPoint *point : editor->controlPoints()) {
        EXPECT_FALSE(point->isVisible());
        EXPECT_FALSE(point->dragEnabled());
    }
    // The same press on an unlocked square would move it, so an unchanged Rect shows that the lock
    // also covers drags on the body, not just on the handles.
    drag(editor, QPoint(150, 150), QPoint(250, 250));
    EXPECT_EQ(rectOf(square), QRectF(100, 100, 100, 100));
    editor->doLockAnnotation();
    EXPECT_FALSE(square->objectForKey(QStringLiteral("Lock")).toBool());
    for (QYLControlPoint *point : editor->controlPoints()) EXPECT_TRUE(point->isVisible());
}

TEST_F(EditorTest, CancelRestoresAnEditedAnnotationAndRemovesANewOne)
{
    auto *editor = open(square, false);
    // A copy by value, so later edits of the square do not reach it.
    const QVariantMap before = square->dictionary();
    drag(editor, QPoint(150, 150), QPoint(190, 170));
    square->setObject(QStringLiteral("changed"), QStringLiteral("Contents"));
    // Makes sure there is something to restore; otherwise the comparison after the cancel would
    // pass even if cancelling did nothing.
    ASSERT_FALSE(QYLPDFValue::equals(square->dictionary(), before));
    editor->doCancel(nullptr);
    EXPECT_TRUE(QYLPDFValue::equals(square->dictionary(), before))
        << QYLPDFValue::describe(square->dictionary()).toStdString() << " / " << QYLPDFValue::describe(before).toStdString();

    const QYLPDFAnnotationPtr fresh = annot("Circle", QRectF());
    fresh->setPage(page);
    // Counted before the editor opens, so the check holds only if creating and then cancelling
    // leaves no trace on the page.
    const int count = int(page->annotations().size());
    auto *second = open(fresh, true);
    drag(second, QPoint(300, 300), QPoint(350, 380));
    second->doCancel(nullptr);
    EXPECT_EQ(page->annotations().size(), count);
    EXPECT_FALSE(page->annotations().contains(fresh));
}

TEST_F(EditorTest, AnEmptyNewAnnotationIsNotCommitted)
{
    const QYLPDFAnnotationPtr fresh = annot("Square", QRectF());
    fresh->setIsEmpty(true);
    fresh->setPage(page);
    const int count = int(page->annotations().size());
    // No drag takes place, so the annotation is still marked empty when doDone() runs and the page
    // keeps its count. In the creation test above the first drag step clears that mark.
    open(fresh, true)->doDone(nullptr);
    EXPECT_EQ(page->annotations().size(), count);
}

// A delegate that writes down what a handle reports.
struct RecordingDelegate : QYLControlPointDelegate {
    QWidget *view = nullptr;
    // Calls are kept as text in one list, so a single comparison checks their number, their order
    // and the reported positions.
    QStringList calls;
    QWidget *controlPointView() override { return view; }
    void controlPointBegan(QYLControlPoint *) override { calls << QStringLiteral("began"); }
    void controlPointMoved(QYLControlPoint *, const QPointF &p) override
    {
        calls << QStringLiteral("moved %1,%2").arg(p.x()).arg(p.y());
    }
    void controlPointEnded(QYLControlPoint *) override { calls << QStringLiteral("ended"); }
};

TEST(ControlPoint, ZeroDragMovesOnlyAtTheEndAndACancelStillEnds)
{
    QWidget host;
    host.resize(300, 300);
    RecordingDelegate delegate;
    delegate.view = &host;
    auto *point = new QYLControlPoint(&host);
    point->setDelegate(&delegate);
    EXPECT_EQ(point->size(), QYLControlPoint::controlPointImage().size() + QSize(20, 20));
    // Dragging follows visibility: off before the handle is first shown, on once shown, and off
    // again after hide().
    EXPECT_FALSE(point->dragEnabled());
    point->setPoint(QPointF(100, 120));
    point->show();
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    EXPECT_TRUE(point->dragEnabled());
    // NaN stands for "no touch in progress". It compares unequal even to itself, which is why
    // isnan() is used here and not an equality check.
    EXPECT_TRUE(std::isnan(point->touchdownPoint().x()));

    const QPoint mid(point->width() / 2, point->height() / 2);
    QTest::mousePress(point, Qt::LeftButton, Qt::NoModifier, mid);
    EXPECT_EQ(delegate.calls, QStringList { QStringLiteral("began") });
    // Pressing the middle of the widget records the handle's own point, the one given to
    // setPoint().
    EXPECT_EQ(point->touchdownPoint(), QPointF(100, 120));
    QTest::mouseRelease(point, Qt::LeftButton, Qt::NoModifier, mid);
    // A press and release without movement still reports one move, to the unchanged point, before
    // the end. A delegate therefore gets a position even from a plain click.
    EXPECT_EQ(delegate.calls, (QStringList { QStringLiteral("began"), QStringLiteral("moved 100,120"), QStringLiteral("ended") }));
    EXPECT_TRUE(std::isnan(point->touchdownPoint().y()));

    // Hidden during a drag: the drag is cancelled, which still reports ended.
    delegate.calls.clear();
    QTest::mousePress(point, Qt::LeftButton, Qt::NoModifier, mid);
    point->hide();
    EXPECT_EQ(delegate.calls, (QStringList { QStringLiteral("began"), QStringLiteral("ended") }));
    EXPECT_FALSE(point->dragEnabled());
    // Pairs with the press above, so the simulated button is not left held down.
    QTest::mouseRelease(point, Qt::LeftButton, Qt::NoModifier, mid);
}

TEST_F(EditorTest, UndoManagerKeepsAnUnrelatedRecordWhenAnEditorReRegisters)
{
    QYLUndoManager undo;
    const QYLPDFAnnotationPtr other = annot("Circle", QRectF(300, 300, 40, 40));
    // The action number is 1 for an add and 0 for a delete; the last argument is true for records
    // that come from an editor.
    undo.registerUndoWithObject(other, page, 1, false);
    // An editor's delete of the square through the editor: the circle's add survives.
    undo.registerUndoWithObject(square, page, 0, true);
    ASSERT_EQ(undo.undoRecords().size(), 2);
    EXPECT_EQ(undo.undoRecords()[0].target, other);
    // Its own earlier record is replaced.
    undo.registerUndoWithObject(square, page, 1, true);
    // The count stays at two because the square's delete record gave way to its add record, while
    // the circle's remained in front.
    ASSERT_EQ(undo.undoRecords().size(), 2);
    EXPECT_EQ(undo.undoRecords()[1].action, 1);

    // Undo and redo through the page: the add of a page annotation is taken back and repeated.
    QYLUndoManager steps;
    const QYLPDFAnnotationPtr added = annot("Square", QRectF(20, 20, 30, 30));
    ASSERT_TRUE(page->addAnnotation(added));
    // Registering only notes a step that has already happened, so the annotation is added to the
    // page first. Undo then removes it and redo adds it again.
    steps.registerUndoWithObject(added, page, 1, false);
    steps.undo();
    EXPECT_FALSE(page->annotations().contains(added));
    EXPECT_TRUE(steps.canRedo());
    steps.redo();
    EXPECT_TRUE(page->annotations().contains(added));
}

TEST_F(EditorTest, MenusByKindAndCopyPutsTheIndirectObjectOnTheClipboard)
{
    struct Case { const char *subtype; QVariantMap entries; QStringList titles; };
    QVariantMap uri { { QStringLiteral("S"), name("URI") }, { QStringLiteral("URI"), QStringLiteral("https://example.org/") } };
    QVariantMap goTo { { QStringLiteral("S"), name("GoTo") } };
    // Titles are compared in order. An ink signature offers no copy or cut, and a link gets its
    // copy entry only when its action is of kind URI, not GoTo.
    const Case cases[] = {
        { "Ink", { { QStringLiteral("InkSignature"), QVariant(true) } }, { QStringLiteral("Signature"), QStringLiteral("Delete") } },
        { "Link", { { QStringLiteral("A"), uri } }, { QStringLiteral("Delete"), QStringLiteral("Copy Link(URL)") } },
        { "Link", { { QStringLiteral("A"), goTo } }, { QStringLiteral("Delete") } },
        { "Square", {}, { QStringLiteral("Delete"), QStringLiteral("Copy"), QStringLiteral("Cut") } },
    };
    for (const Case &c : cases) {
        std::unique_ptr<QYLAnnotationEditor> editor(
            QYLEditorFactory::editorForAnnot(annot(c.subtype, QRectF(10, 10, 40, 40), c.entries), QRectF(0, 0, 100, 100), nullptr, false));
        EXPECT_EQ(editor->menuItemTitles(), c.titles) << c.subtype;
    }

    auto *editor = open(square, false);
    editor->showMenu();
    QStringList shown;
    for (QAction *item : QYLEditMenu::sharedMenuController().menuItems()) shown << item->text();
    EXPECT_EQ(shown.size(), 3);
    // Index 1 is Copy, following the Delete, Copy, Cut order of the Square row above. The item's
    // selector goes through the shared menu, the way a user's choice would.
    ASSERT_TRUE(QYLEditMenu::sharedMenuController().perform(
        static_cast<BBMenuItem *>(QYLEditMenu::sharedMenuController().menuItems()[1])->customSelector()));
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    // Exactly one format is expected, so no plain text or image travels along with the annotation.
    EXPECT_EQ(data->formats(), QStringList { QString::fromLatin1(QYLAnnotationEditor::kAnnotationMimeType) });
    const QYLPDFAnnotationPtr decoded = QYLPDFAnnotation::createWithData(data->data(QString::fromLatin1(QYLAnnotationEditor::kAnnotationMimeType)));
    ASSERT_TRUE(decoded);
    // The object number has to survive the round trip as well as the dictionary, since the
    // clipboard data holds the whole indirect object.
    EXPECT_EQ(decoded->num(), square->num());
    EXPECT_TRUE(QYLPDFValue::equals(decoded->dictionary(), square->dictionary()));
    // Cut: the same on the clipboard, and the square leaves its page.
    square->setPage(page);
    // A QPointer turns null if cutting ends up deleting the editor, where a raw pointer would
    // dangle.
    QPointer<QYLAnnotationEditor> cutting = open(square, false);
    cutting->cutAnnotation();
    EXPECT_FALSE(page->annotations().contains(square));
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasFormat(QString::fromLatin1(QYLAnnotationEditor::kAnnotationMimeType)));
}

} // namespace

namespace {

TEST_F(EditorTest, ATapOnATinyAnnotationEnlargesItToTheHandleSizeAndFinishes)
{
    square->setPage(page);
    square->setObject(QYLRectToNumberArray(QRectF(100, 100, 5, 3)), QStringLiteral("Rect"));
    // Clears the flag after the Rect was set up by hand, so that a change found later stems from
    // the tap.
    square->setHasChange(false);
    QPointer<QYLAnnotationEditor> editor = open(square, false);
    // The point lies inside the tiny square, which covers only 100 to 105 across and 100 to 103
    // down.
    QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(102, 101));
    // This is the size of the handle image, not of the handle widget, which is 20 larger in each
    // direction.
    const QSize handle = QYLControlPoint::controlPointImage().size();
    ASSERT_FALSE(handle.isEmpty());
    // The top left corner stays in place; the rectangle grows only to the right and downwards.
    EXPECT_EQ(rectOf(square), QRectF(100, 100, handle.width(), handle.height()));
    // Committed as a change of the page: the cache holds the enlarged Rect.
    ASSERT_TRUE(doc->dbManager());
    const QList<QYLPDFAnnotationPtr> updated = doc->dbManager()->updatedAnnotationsAtPage(0);
    ASSERT_EQ(updated.size(), 1);
    EXPECT_EQ(rectOf(updated[0]), QRectF(100, 100, handle.width(), handle.height()));
    // Objects passed to deleteLater() are freed by the event loop, which the test does not return
    // to here. Delivering those events by hand lets the QPointer below show whether the editor is
    // gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(editor.isNull()) << "the tap finished the editing";
}

} // namespace
