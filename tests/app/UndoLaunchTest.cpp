// Undo and redo in the launched application: squares drawn, moved and deleted, each in an
// editor of its own, are taken back one step at a time by the viewer's Undo button and
// brought back by Redo; a merge of highlights goes back in one step; a highlight made from a
// text selection takes the colour remembered for its tool.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "annotations/editors/QYLAnnotationEditor.h"
#include "annotations/editors/QYLUndoManager.h"
#include "foundation/QYLOperationQueue.h"
#include "frame/QYLFlipNavigationController.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/QYLColorArchive.h"
#include "tools/QYLRightToolBarView.h"
#include "ToolPickerDriver.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/QYLActionSheet.h"
#include "widgets/ViewGeometry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QToolButton>
#include <QWindow>

namespace {
class UndoLaunchTest : public LaunchFixture {
protected:
    QYLPDFDocumentController *v = nullptr;
    QYLPDFPageView *pv = nullptr;

    void openDocument()
    {
        launch();
        PdfFixtures::PageSpec page;
        page.size = { 600, 800 };
        page.content = PdfFixtures::textContent(
            { PdfFixtures::TextRun { 72, 700, 20, "Hello brave new world" }, PdfFixtures::TextRun { 72, 660, 20, "second line here" } });
        PdfFixtures::DocumentSpec spec;
        spec.pages = { page };
        ASSERT_TRUE(PdfFixtures::writePdf(QDir(AppPaths::documents()).filePath(QStringLiteral("Undo.pdf")), spec));
        QYLHomeViewController *home = delegate->homeVC();
        ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible(); }));
        ASSERT_TRUE(openFromHome(QStringLiteral("Undo.pdf")));
        v = openedViewer();
        pv = settledPageView(0, true);
        ASSERT_TRUE(pv);
        QYLFlipNavigationController *flip = QYLFlipNavigationController::of(home);
        ASSERT_TRUE(TestSupport::waitFor([&] { return flip && !flip->isAnimating(); }, 10000));
        processEvents(100);
    }

    QPoint onEditor(QYLAnnotationEditor *editor, const QPointF &pagePoint) const
    {
        return ViewGeometry::convertPoint(pv->convertPointFromPage(pagePoint), pv, editor).toPoint();
    }
    static void drag(QWidget *w, const QPoint &from, const QPoint &to)
    {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 10; ++i) QTest::mouseMove(w, from + (to - from) * i / 10);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to);
        processEvents();
    }
    static void clickThroughWindow(QWidget *button)
    {
        QWidget *win = button->window();
        QTest::mouseClick(win->windowHandle(), Qt::LeftButton, Qt::NoModifier, button->mapTo(win, button->rect().center()));
        processEvents();
    }
    static QAbstractButton *toolbarButton(QYLAnnotationEditor *editor, const QString &title)
    {
        for (QAbstractButton *b : editor->annotPropertiesToolbar()->view()->findChildren<QAbstractButton *>())
            if (b->text() == title) return b;
        return nullptr;
    }
    void done(QYLAnnotationEditor *editor)
    {
        QAbstractButton *button = toolbarButton(editor, QStringLiteral("Done"));
        ASSERT_TRUE(button);
        // An existing annotation's bar stands behind its menu: its buttons still take clicks.
        if (button->isVisible()) clickThroughWindow(button);
        else QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(TestSupport::waitFor([&] { return !v->activeAnnotationEditor(); }, 3000));
    }
    // The open editor of an existing annotation (its bar hidden behind its menu) is committed by
    // a click away from it, on blank page.
    void commitByClickingAway()
    {
        QYLAnnotationEditor *editor = v->activeAnnotationEditor();
        if (!editor) return;
        QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, onEditor(editor, QPointF(500, 120)));
        processEvents(400);
        ASSERT_TRUE(TestSupport::waitFor([&] { return !v->activeAnnotationEditor(); }, 3000));
    }
    // A square drawn with the tool picker's Rectangle over a page rectangle.
    QYLPDFAnnotationPtr drawSquare(const QRectF &r)
    {
        const bool picked = ToolPickerDriver::pickTool(v, 1);
        EXPECT_TRUE(picked);
        if (!picked) return nullptr;
        QPointer<QYLAnnotationEditor> editor = v->activeAnnotationEditor();
        EXPECT_TRUE(editor);
        if (!editor) return nullptr;
        processEvents(100);
        drag(editor, onEditor(editor, r.bottomLeft()), onEditor(editor, r.topRight()));
        const QYLPDFAnnotationPtr a = editor->annotation();
        done(editor);
        return a;
    }
    QList<QYLPDFAnnotationPtr> squares() const
    {
        QList<QYLPDFAnnotationPtr> out;
        for (const QYLPDFAnnotationPtr &a : pv->page()->annotations())
            if (a->subtypeName() == QLatin1String("Square")) out << a;
        return out;
    }
    static QRectF rectOf(const QYLPDFAnnotationPtr &a)
    {
        return QYLRectFromNumberArray(QYLPDFValue::resolved(a->objectForKey(QStringLiteral("Rect"))));
    }
};
}

TEST_F(UndoLaunchTest, TheUndoButtonTakesBackDrawMoveAndDeleteOneByOneAndRedoBringsThemBack)
{
    UserDefaults::standard().removeObject(QStringLiteral("QYLMaxUndoSteps"));
    openDocument();
    ASSERT_TRUE(pv);
    // The viewer's undo and redo show their drawn images, not text.
    EXPECT_FALSE(v->undoButton()->icon().isNull());
    EXPECT_TRUE(v->undoButton()->text().isEmpty());

    const QYLPDFAnnotationPtr first = drawSquare(QRectF(100, 480, 150, 100));
    const QYLPDFAnnotationPtr second = drawSquare(QRectF(350, 480, 150, 100));
    ASSERT_TRUE(first && second);
    ASSERT_EQ(squares(), (QList<QYLPDFAnnotationPtr> { first, second }));
    const QRectF firstDrawn = rectOf(first);

    // The first is moved in an editor of its own: a click on its outline opens it, a drag
    // inside moves it.
    clickPagePoint(pv, QPointF(firstDrawn.left() + 1, firstDrawn.center().y()));
    processEvents(400);
    QPointer<QYLAnnotationEditor> editor = v->activeAnnotationEditor();
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->annotation(), first);
    drag(editor, onEditor(editor, firstDrawn.center()), onEditor(editor, firstDrawn.center() + QPointF(60, -60)));
    commitByClickingAway();
    const QRectF firstMoved = rectOf(first);
    ASSERT_GT(QLineF(firstMoved.center(), firstDrawn.center()).length(), 40);

    // The second is deleted from its editor's tool bar, after the question.
    clickPagePoint(pv, QPointF(rectOf(second).left() + 1, rectOf(second).center().y()));
    processEvents(400);
    editor = v->activeAnnotationEditor();
    ASSERT_TRUE(editor);
    ASSERT_EQ(editor->annotation(), second);
    // "Delete" from the annotation's menu, then the question's "Delete".
    QAbstractButton *remove = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (remove = menuButton(QStringLiteral("Delete"))) != nullptr; }, 3000));
    QTest::mouseClick(remove, Qt::LeftButton);
    processEvents(200);
    QPointer<QYLActionSheet> sheet;
    for (QWidget *top : QApplication::topLevelWidgets())
        for (QYLActionSheet *s : top->findChildren<QYLActionSheet *>())
            if (s->isVisible() && s->objectName() == QLatin1String("DeleteAnnotationSheet")) sheet = s;
    if (sheet) {
        ASSERT_TRUE(sheet->cellAt(0));
        QTest::mouseClick(sheet->cellAt(0), Qt::LeftButton, Qt::NoModifier, sheet->cellAt(0)->rect().center());
        processEvents(200);
    }
    ASSERT_EQ(squares(), QList<QYLPDFAnnotationPtr> { first });
    ASSERT_EQ(v->undoManager()->undoRecords().size(), 4);

    // Undo, four times: the second comes back, the first moves back, the second goes, the first goes.
    const auto undo = [&] {
        ASSERT_TRUE(v->undoButton()->isEnabled());
        QTest::mouseClick(v->undoButton(), Qt::LeftButton);
        processEvents(100);
    };
    undo();
    EXPECT_EQ(squares().size(), 2);
    EXPECT_EQ(rectOf(first), firstMoved);
    undo();
    EXPECT_EQ(rectOf(first), firstDrawn);
    EXPECT_EQ(squares().size(), 2);
    undo();
    EXPECT_EQ(squares(), QList<QYLPDFAnnotationPtr> { first });
    undo();
    EXPECT_TRUE(squares().isEmpty());
    EXPECT_FALSE(v->undoButton()->isEnabled());

    // Redo, four times, brings each step back in order.
    const auto redo = [&] {
        ASSERT_TRUE(v->redoButton()->isEnabled());
        QTest::mouseClick(v->redoButton(), Qt::LeftButton);
        processEvents(100);
    };
    redo();
    EXPECT_EQ(squares(), QList<QYLPDFAnnotationPtr> { first });
    redo();
    EXPECT_EQ(squares().size(), 2);
    redo();
    EXPECT_EQ(rectOf(first), firstMoved);
    redo();
    EXPECT_EQ(squares(), QList<QYLPDFAnnotationPtr> { first });
    EXPECT_FALSE(v->redoButton()->isEnabled());

    // The limit the manager found absent was written to the settings file.
    QFile settings(UserDefaults::standard().filePath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains("QYLMaxUndoSteps=10"));
}

TEST_F(UndoLaunchTest, ASelectionsHighlightTakesTheRememberedColourAndAMergeGoesBackInOneUndo)
{
    openDocument();
    ASSERT_TRUE(pv);
    UserDefaults::standard().setObject(QStringLiteral("Toolbar-Highlight"),
                                       QVariantMap { { QStringLiteral("BorderColor"),
                                                       QYLArchivedColor::archivedColor(QYLColor::rgb(0, 0.8, 0.2)) } });
    const QYLPDFPagePtr page = pv->page();
    const auto highlightWord = [&](const QPointF &word) {
        page->selectWordAtPoint(word);
        pv->performAction(QStringLiteral("highlight:"), nullptr);
        processEvents(100);
        commitByClickingAway();
        return page->annotations().isEmpty() ? nullptr : page->annotations().last();
    };
    const QYLPDFAnnotationPtr hello = highlightWord(QPointF(95, 707));
    const QYLPDFAnnotationPtr brave = highlightWord(QPointF(145, 707));
    ASSERT_TRUE(hello && brave && hello != brave);
    const QVariantList colour = QYLPDFValue::resolved(hello->objectForKey(QStringLiteral("C"))).toList();
    ASSERT_EQ(colour.size(), 3);
    EXPECT_NEAR(colour[0].toDouble(), 0, 0.01);
    EXPECT_NEAR(colour[1].toDouble(), 0.8, 0.01);
    EXPECT_NEAR(colour[2].toDouble(), 0.2, 0.01);

    // One selection over both, extended: they merge into one.
    page->selectWordAtPoint(QPointF(95, 707));
    page->selectUpToWordAtPoint(QPointF(145, 707));
    pv->performAction(QStringLiteral("extendHighlight:"), nullptr);
    processEvents(100);
    commitByClickingAway();
    const auto highlightContents = [&] {
        QStringList out;
        for (const QYLPDFAnnotationPtr &a : page->annotations())
            if (a->subtypeName() == QLatin1String("Highlight")) out << a->objectForKey(QStringLiteral("Contents")).toString().simplified();
        return out;
    };
    ASSERT_FALSE(page->annotations().contains(hello));
    ASSERT_FALSE(page->annotations().contains(brave));
    ASSERT_EQ(highlightContents().size(), 1);

    QTest::mouseClick(v->undoButton(), Qt::LeftButton);
    processEvents(100);
    EXPECT_EQ(highlightContents(), (QStringList { "Hello", "brave" }));
}
