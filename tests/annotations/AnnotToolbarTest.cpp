// The properties tool bar of an editor: its buttons and menu items by kind, the play time,
// and the delete confirmation driven by real clicks offscreen.
#include "DrawerTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "annotations/editors/QYLAnnotationCommentController.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "widgets/QYLActionSheet.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <cmath>
#include <memory>

using namespace DrawerTest;

namespace {

struct Installed {
    explicit Installed(bool comments)
    {
        if (comments)
            QYLAnnotationCommentController::setMaker([](const QYLPDFPagePtr &p, const QYLPDFAnnotationPtr &a) {
                return new QYLAnnotationCommentController(p, a);
            });
    }
    ~Installed() { QYLAnnotationCommentController::setMaker(nullptr); }
};

QList<int> tagsOf(QYLAnnotToolbarController &toolbar)
{
    QList<int> tags;
    for (int tag : { 15, 16, 17, 18, 20, 27, 32 })
        if (toolbar.findToolbarButtonWithTag(tag)) tags << tag;
    return tags;
}

TEST(AnnotToolbar, ButtonsAndMenuItemsFollowTheKindAndWhatIsInstalled)
{
    // `isNew`: a new annotation (a new sound has nothing to play yet).
    struct Case { const char *subtype; QVariantMap entries; bool comments; bool isNew; QList<int> tags; QStringList items; };
    const QVariantMap signature { { QStringLiteral("InkSignature"), QVariant(true) } };
    const Case cases[] = {
        { "Square", {}, true, false, { 17, 18 }, { QStringLiteral("Note & Comments...") } },
        { "FreeText", {}, true, false, { 17, 18, 27 }, { QStringLiteral("Note & Comments..."), QStringLiteral("Edit...") } },
        { "Sound", {}, true, false, { 17, 18, 20 }, { QStringLiteral("Note & Comments..."), QStringLiteral("Play") } },
        { "Sound", {}, false, false, { 17, 20 }, { QStringLiteral("Play") } },
        { "Sound", {}, false, true, { 17 }, {} },
        { "Ink", {}, true, false, { 15, 16, 17, 18 }, { QStringLiteral("Note & Comments...") } },
        { "Ink", signature, true, false, { 15, 16, 17 }, {} },
        { "Link", {}, true, false, { 17 }, {} },
    };
    for (const Case &c : cases) {
        Installed installed(c.comments);
        std::unique_ptr<QYLAnnotationEditor> editor(
            QYLEditorFactory::editorForAnnot(annot(c.subtype, QRectF(10, 10, 40, 40), c.entries), QRectF(0, 0, 100, 100), nullptr, c.isNew));
        QYLAnnotToolbarController toolbar(editor.get(), 20);
        EXPECT_FALSE(toolbar.findToolbarButtonWithTag(17)) << "no buttons before the bar is made";
        toolbar.view();
        EXPECT_EQ(tagsOf(toolbar), c.tags) << c.subtype;
        QObject owner;
        QStringList titles;
        for (QAction *item : toolbar.menuItemsWhenHideToolBar(&owner)) {
            EXPECT_EQ(item->parent(), &owner);
            titles << item->text();
        }
        EXPECT_EQ(titles, c.items) << c.subtype;
        if (QAbstractButton *undo = toolbar.findToolbarButtonWithTag(15)) {
            EXPECT_FALSE(undo->isEnabled());
            toolbar.updateToolBarLayoutEnableUndoButton(true);
            EXPECT_TRUE(undo->isEnabled());
            toolbar.updateToolBarLayoutEnableRedoButton(true);
            EXPECT_TRUE(toolbar.findToolbarButtonWithTag(16)->isEnabled());
        }
        if (QAbstractButton *play = toolbar.findToolbarButtonWithTag(20)) {
            // No sound to play: the button stays clear and the label at 00:00.
            play->click();
            EXPECT_FALSE(play->isChecked());
            ASSERT_TRUE(toolbar.playTimer());
            EXPECT_EQ(toolbar.playTimer()->text(), QStringLiteral("00:00"));
        }
    }
}

TEST(AnnotToolbar, PlayTimeIsMinutesAndSeconds)
{
    struct Case { double seconds; const char *text; };
    const Case cases[] = { { 0, "00:00" }, { 75.9, "01:15" }, { 59.9, "00:59" }, { 125.7, "02:05" }, { 3600, "60:00" }, { -3, "00:00" }, { NAN, "00:00" } };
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
        TestSupport::freshHome();
        AppPaths::ensureFolders();
        PdfFixtures::DocumentSpec spec;
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /NM (sq) >>";
        const QString path = AppPaths::documents() + QStringLiteral("/toolbar.pdf");
        ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
        doc = QYLPDFDocument::create(path);
        page = doc->loadPage(0);
        ASSERT_TRUE(page);
        square = page->annotations().value(0);
        ASSERT_TRUE(square);
        square->setPage(page);
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        editor = QYLEditorFactory::editorForAnnot(square, QRectF(0, 0, 800, 600), nullptr, false);
        editor->setParent(window.get());
        toolbar = std::make_unique<QYLAnnotToolbarController>(editor.data(), 30);
        toolbar->showToolbarInView(window.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        toolbar.reset();
        window.reset();
        DeviceProfile::resetToMachine();
    }
    static QYLActionSheet *shownSheet()
    {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *s = qobject_cast<QYLActionSheet *>(w); s && s->objectName() == QLatin1String("DeleteAnnotationSheet")) return s;
        return nullptr;
    }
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
    QPointer<QYLAnnotationEditor> editor;
    std::unique_ptr<QYLAnnotToolbarController> toolbar;
};

TEST_F(DeleteConfirmation, DeleteAsksFirstAndDeletesOnlyOnDelete)
{
    EXPECT_EQ(toolbar->view()->geometry(), QRect(0, 30, 800, QYLAnnotToolbarController::kToolbarHeight));
    QAbstractButton *remove = toolbar->findToolbarButtonWithTag(QYLAnnotToolbarController::kDeleteTag);
    ASSERT_TRUE(remove && remove->isVisible());
    QTest::mouseClick(remove, Qt::LeftButton);
    QPointer<QYLActionSheet> sheet = shownSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet, toolbar->deleteSheet());
    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("Do you want to delete this annotation?"));
    ASSERT_EQ(sheet->numberOfItems(), 1);
    EXPECT_EQ(sheet->items()[0]->title(), QStringLiteral("Delete"));
    EXPECT_TRUE(page->annotations().contains(square)) << "nothing is deleted before the answer";
    QYLActionSheetCell *cell = sheet->cellAt(0);
    ASSERT_TRUE(cell);
    QTest::mouseClick(cell, Qt::LeftButton, Qt::NoModifier, cell->rect().center());
    settle();
    EXPECT_FALSE(page->annotations().contains(square));
    EXPECT_TRUE(editor.isNull()) << "the editor went with its annotation";
}

TEST_F(DeleteConfirmation, CancelOnAPhoneKeepsTheAnnotation)
{
    DeviceProfile phone = DeviceProfile::current();
    phone.idiom = DeviceProfile::Idiom::Phone;
    DeviceProfile::setCurrent(phone);
    QTest::mouseClick(toolbar->findToolbarButtonWithTag(QYLAnnotToolbarController::kDeleteTag), Qt::LeftButton);
    QPointer<QYLActionSheet> sheet = shownSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->parentWidget(), window.get()) << "on a phone it slides up over the window";
    ASSERT_TRUE(sheet->cancelButton());
    EXPECT_EQ(sheet->cancelButton()->text(), QStringLiteral("Cancel"));
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(page->annotations().contains(square));
    EXPECT_FALSE(editor.isNull());
}

} // namespace
