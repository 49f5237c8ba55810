// The text screen of a sticky note, opened by a note editor in a shown window (no viewer:
// one view point per page unit): the keyboard on each idiom, a press outside its popover,
// and the font it sets the text in.
#include "TestSupport.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLStickyNoteEditor.h"
#include "foundation/QYLFontLineHeight.h"
#include "model/QYLPDFAnnotation.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/UserDefaults.h"
#include "tools/QYLTextEditorController.h"
#include "widgets/QYLPopoverController.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Opens a sticky note's text screen under a chosen device idiom and checks its focus, layout, font
// and what it writes back to the note. The idiom is process-wide, so a guard sets it for one scope
// and must be in place before the editor is built; its destructor returns to the machine's own
// profile. The fixture builds the window and editor first, then opens the screen by a click or a
// call. Table tests run the fixture's tear-down and set-up themselves after each row, so no window
// or setting carries over.
struct Idiom {
    explicit Idiom(DeviceProfile::Idiom idiom)
    {
        // A copy of the current profile is changed in its idiom only; the other fields keep their
        // values.
        DeviceProfile profile = DeviceProfile::current();
        profile.idiom = idiom;
        DeviceProfile::setCurrent(profile);
    }
    ~Idiom() { DeviceProfile::resetToMachine(); }
};

class TextScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fresh home comes first, so the folders and the defaults that follow belong to this
        // run.
        TestSupport::freshHome();
        AppPaths::ensureFolders();
        UserDefaults::resetStandard();
    }
    void TearDown() override
    {
        // Deletes the editor too, as a child of the window; raw editor pointers from open() dangle
        // from here on.
        window.reset();
        // A text screen presented as its own window is not a child of `window`, so it has to be
        // closed here.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible()) w->close();
        // Outside a running event loop processEvents() leaves deleteLater() requests pending; they
        // must be sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    // A note editor over a shown, active window whose line edit holds the keyboard.
    QYLStickyNoteEditor *open(bool isNew, const QString &contents = QString())
    {
        window = std::make_unique<QWidget>();
        window->resize(800, 800);
        // Holds the focus beforehand, so a screen that does not take the keyboard can be told from
        // one that does.
        auto *field = new QLineEdit(window.get());
        field->setGeometry(0, 0, 100, 20);
        QYLPDFAnnotationPtr note = QYLPDFAnnotation::create(QStringLiteral("Text"));
        // A new note has no Rect yet, as the click in editText() places it; an existing one gets a
        // 24 × 24 box.
        if (isNew) note->setIsEmpty(true);
        else note->setObject(QVariantList { 100.0, 100.0, 124.0, 124.0 }, QStringLiteral("Rect"));
        // Tests for null, not empty: a null string leaves Contents unset, while an empty one would
        // be stored.
        if (!contents.isNull()) note->setObject(contents, QStringLiteral("Contents"));
        auto *editor = qobject_cast<QYLStickyNoteEditor *>(QYLEditorFactory::editorForAnnot(note, QRectF(0, 0, 800, 800), nullptr, isNew));
        EXPECT_TRUE(editor);
        editor->setParent(window.get());
        editor->setGeometry(0, 30, 800, 770);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Qt reports a focus widget only for the active window, so activation comes before
        // setFocus().
        QApplication::setActiveWindow(window.get());
        field->setFocus();
        QApplication::processEvents();
        return editor;
    }
    // Opens the text screen as a user does: a click places a new note, Edit an existing one.
    static QYLTextEditorController *editText(QYLStickyNoteEditor *editor)
    {
        if (editor->editorState() == 0) QTest::mouseClick(editor, Qt::LeftButton, {}, QPoint(300, 300));
        else editor->doEditText(nullptr);
        QApplication::processEvents();
        QYLTextEditorController *screen = editor->textEditorController();
        if (screen && screen->window() != editor->window()) {
            // Presented on its own (a phone without a viewer): its window is the one in front.
            QApplication::setActiveWindow(screen->window());
            QApplication::processEvents();
        }
        return screen;
    }

    // Owns the line edit and the editor; each open() replaces it and so destroys the previous
    // pair.
    std::unique_ptr<QWidget> window;
};

} // namespace

// Walks the four combinations of idiom and note age; cancelling at the end of a row leaves the
// screen before the fixture is rebuilt.
TEST_F(TextScreen, ANewNoteGetsTheKeyboardOnBothIdiomsAnExistingOneOnThePhoneOnly)
{
    struct Case {
        const char *label;
        DeviceProfile::Idiom idiom;
        bool isNew;
        bool keyboard;
    };
    const Case cases[] = {
        { "new, tablet", DeviceProfile::Idiom::Tablet, true, true },
        { "existing, tablet", DeviceProfile::Idiom::Tablet, false, false },
        { "new, phone", DeviceProfile::Idiom::Phone, true, true },
        { "existing, phone", DeviceProfile::Idiom::Phone, false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Lives until the end of the pass, so the tear-down below still runs under this row's
        // idiom.
        Idiom idiom(c.idiom);
        QYLStickyNoteEditor *editor = open(c.isNew, QStringLiteral("old text"));
        QPointer<QYLTextEditorController> screen = editText(editor);
        ASSERT_TRUE(screen);
        EXPECT_TRUE(screen->isVisible());
        // The flag follows the note's age, not the outcome: in the last row it is false and the
        // text still has the focus.
        EXPECT_EQ(screen->showKeyboardWhenVisible(), c.isNew);
        EXPECT_EQ(screen->textview()->toPlainText(), QStringLiteral("old text")) << "it starts from the note's text";
        EXPECT_EQ(QApplication::focusWidget() == screen->textview(), c.keyboard);
        if (c.idiom == DeviceProfile::Idiom::Tablet) {
            EXPECT_EQ(screen->size(), QSize(500, 250));
            EXPECT_EQ(screen->topPadding(), 0);
            // The bar sits at the bottom, the text above it.
            EXPECT_EQ(screen->toolbar()->geometry().bottom(), screen->height() - 1);
            EXPECT_LE(screen->textview()->geometry().bottom(), screen->toolbar()->y());
        } else {
            // No on-screen keyboard here: the bar sits at the bottom of the screen.
            EXPECT_EQ(screen->toolbar()->geometry().bottom(), screen->height() - 1);
            EXPECT_EQ(screen->textview()->y(), 20);
        }
        QTest::mouseClick(screen->cancelButton(), Qt::LeftButton);
        QApplication::processEvents();
        // GoogleTest calls these once per test, so each row does it by hand; the last SetUp() is
        // paired with GoogleTest's own TearDown().
        TearDown();
        SetUp();
    }
}

// Types into a new note, presses beside the popover and expects the text in the note without any
// button being used.
TEST_F(TextScreen, OnATabletAPressOutsideThePopoverKeepsTheTextAsDoneDoes)
{
    Idiom idiom(DeviceProfile::Idiom::Tablet);
    QPointer<QYLStickyNoteEditor> editor = open(true);
    QPointer<QYLTextEditorController> screen = editText(editor);
    ASSERT_TRUE(screen);
    QTest::keyClicks(screen->textview(), QStringLiteral("kept text"));
    EXPECT_TRUE(screen->tapOutsidePopover());
    QWidget *layer = nullptr;
    // The layer has no accessor here; it is recognised as the child widget for which
    // popoverOfLayer() finds a popover.
    for (QWidget *w : window->findChildren<QWidget *>())
        if (QYLPopoverController::popoverOfLayer(w)) layer = w;
    ASSERT_TRUE(layer);
    const QRect frame = QYLPopoverController::popoverOfLayer(layer)->popoverFrameInWindow();
    QPoint outside(780, 780);
    ASSERT_FALSE(frame.contains(outside));
    // mouseClick() takes coordinates of the widget it is given, so the window point is mapped into
    // the layer first.
    QTest::mouseClick(layer, Qt::LeftButton, {}, layer->mapFrom(window.get(), outside));
    QApplication::processEvents();
    ASSERT_TRUE(editor) << "the note stays in its editor";
    EXPECT_EQ(editor->annotation()->objectForKey(QStringLiteral("Contents")).toString(), QStringLiteral("kept text"));
    EXPECT_EQ(editor->editorState(), 1);
    EXPECT_FALSE(editor->textEditorController());
    // The screen is deleted later, not at once; without this the pointer could still be set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(screen.isNull()) << "the screen goes with its popover";
}

// Asks fontconfig itself for the expected family, because a machine without Helvetica substitutes
// another one.
TEST_F(TextScreen, TheTextIsSetInTheStoredFamilyOrHelveticaAsFontconfigMatchesIt)
{
    QProcess match;
    match.start(QStringLiteral("fc-match"), { QStringLiteral("-f"), QStringLiteral("%{family[0]}"), QStringLiteral("Helvetica") });
    ASSERT_TRUE(match.waitForFinished(10000));
    const QString helvetica = QString::fromUtf8(match.readAllStandardOutput()).trimmed();
    ASSERT_FALSE(helvetica.isEmpty());
    // The font of an untouched text edit is what a screen that ignores an unknown family should
    // show.
    const QString defaultFamily = QPlainTextEdit().font().family();
    struct Case {
        const char *label;
        QString stored;     // null: unset
        QString family;
        bool sixteen;
    };
    const Case cases[] = {
        { "unset: Helvetica as fontconfig matches it", QString(), helvetica, true },
        { "a family that exists", QStringLiteral("DejaVu Serif"), QStringLiteral("DejaVu Serif"), true },
        { "a family that does not exist leaves the default font", QStringLiteral("No Such Family Xyzzy"), defaultFamily, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The unset row removes the key instead of storing an empty string, so the fallback is
        // what gets tested.
        if (!c.stored.isNull()) UserDefaults::standard().setString(QStringLiteral("QYLStickyNoteFont"), c.stored);
        else UserDefaults::standard().removeObject(QStringLiteral("QYLStickyNoteFont"));
        QYLStickyNoteEditor *editor = open(true);
        QYLTextEditorController *screen = editText(editor);
        ASSERT_TRUE(screen);
        const QFont font = screen->textview()->font();
        EXPECT_EQ(font.family(), c.family);
        // Size is checked only where a family was applied; the default font keeps whatever size
        // the machine gives it.
        if (c.sixteen) {
            EXPECT_NEAR(LineHeight::fontSize(font), 16.0, 0.01);
        }
        QTest::mouseClick(screen->cancelButton(), Qt::LeftButton);
        TearDown();
        SetUp();
    }
}
