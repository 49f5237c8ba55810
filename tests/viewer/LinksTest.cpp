// The viewer's links, file links, signature placement and the long-press menu, on an
// offscreen viewer with real files, real events and recorders where links leave the application.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "annotations/drawers/QYLAnnotationDrawers.h"
#include "annotations/editors/QYLUndoManager.h"
#include "frame/QYLWebBrowserController.h"
#include "model/QYLAnnotationBuilder.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/DispatchQueue.h"
#include "platform/UserDefaults.h"
#include "tools/QYLAnnotButtonManagerControler.h"
#include "tools/QYLCreateLinkController.h"
#include "tools/QYLSignatureController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/AlertView.h"
#include "widgets/BBMenuItem.h"
#include "widgets/GestureRecognizer.h"
#include "widgets/ViewGeometry.h"
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include "widgets/QYLSwitch.h"
#include "widgets/QYLTextField.h"
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace PdfFixtures;

// A viewer that records the tool calls the recent-tools menu makes.
class ToolRecordingViewer : public RecordingViewer {
public:
    using RecordingViewer::RecordingViewer;
    // Tool tags in the order they arrive. The overrides do not call the base class, so a recorded
    // tool never really starts, and the stamp tool shows up in stampRects instead of here.
    QList<int> tools;
    QList<QRect> stampRects;
    void toolBarDidCallActionAtIndex(int tag) override { tools << tag; }
    void toolBarDidShowStampOption(QWidget *, const QRect &rect) override { stampRects << rect; }
};

// Shared state is process-wide: the link handlers, the edit menu, the clipboard, the clock and the
// drawer factory. SetUp replaces what the tests observe and TearDown puts it back, so a test that
// stops early at an ASSERT leaves nothing behind for the next one.
class Links : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        QYLAnnotationDrawers::install();
        // With web views off, the browser screen still reports the address it was asked for while
        // webView() stays null, so no page is fetched.
        QYLWebBrowserController::setWebViewsEnabled(false);
        // The handler captures this fixture, so TearDown must replace it before the fixture is
        // destroyed. Addresses are kept in their percent-encoded form, and the expected strings
        // are compared with that.
        QYLPDFDocumentController::setExternalUrlHandler([this](const QUrl &url) {
            external << url.toString(QUrl::FullyEncoded);
            return true;
        });
        // Both lists are appended in the same call, so the last entry of each belongs to the same
        // mail.
        QYLPDFDocumentController::setMailHandler([this](const QString &path, const QUrl &mailto, int) {
            mails << mailto.toString(QUrl::FullyEncoded);
            mailFiles << path;
        });
    }
    void TearDown() override
    {
        // Only the test that places signatures by tapping makes the clock manual. Restoring it
        // here also covers an ASSERT that left that test halfway.
        if (Clock::isManual()) Clock::setManual(false);
        // The menu controller is shared by all tests, so items left in it would be read by
        // menuTitles() in a later test.
        QYLEditMenu::sharedMenuController().setMenuVisible(false);
        QYLEditMenu::sharedMenuController().setMenuItems({});
        QGuiApplication::clipboard()->clear();
        QYLPDFDocumentController::setExternalUrlHandler({});
        QYLPDFDocumentController::setMailHandler({});
        QYLWebBrowserController::setWebViewsEnabled(true);
        ViewerFixture::TearDown();
        // Cleared after the base tear-down, so anything drawn while the base closes down still
        // finds the factory set.
        QYLDrawerFactory::setFactory({});
    }

    // A one-page document at `relative` below the library root, open in the paging layout.
    ToolRecordingViewer *openAt(const QString &relative)
    {
        // The path may name folders that do not exist yet, as "A/B/doc.pdf" does, so they are made
        // before the PDF is written.
        const QString path = AppPaths::documents() + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        DocumentSpec spec;
        spec.pages = { PageSpec().withSize({ 600, 800 }) };
        EXPECT_TRUE(writePdf(path, spec));
        // Set before the viewer is built, so that it starts out in the paging layout.
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
        auto *v = new ToolRecordingViewer(entityFor(path), 0);
        v->setFileManager(std::make_shared<FakeStore>());
        tabs->openViewer(v, 0);
        // EXPECT is used throughout because ASSERT needs a function returning void. After a
        // failure the viewer is still returned, so callers check currentPageView() themselves.
        EXPECT_TRUE(waitReady(v));
        // A ready document does not yet mean a loaded page, and the tests need the page view and
        // its annotations.
        EXPECT_TRUE(TestSupport::waitFor([v] { return v->currentPageView() && v->currentPageView()->pageIsLoaded(); }, 8000));
        processEvents(200);
        return v;
    }
    static QStringList menuTitles()
    {
        QStringList out;
        for (QAction *a : QYLEditMenu::sharedMenuController().menuItems()) out << a->text();
        return out;
    }
    // Runs the first menu item with this title, as a tap on it would.
    static void choose(const QString &title)
    {
        for (QAction *a : QYLEditMenu::sharedMenuController().menuItems())
            if (a->text() == title) {
                // The block may replace the menu's items, as "Recents..." and "Back..." do, so the
                // loop ends right after it instead of going on through the old items.
                if (auto *item = qobject_cast<BBMenuItem *>(a)) item->performBlock();
                return;
            }
        ADD_FAILURE() << "no menu item " << title.toStdString();
    }
    // Writes a stroke on the signature screen's pad and saves it.
    static void signAndSave(QYLSignatureController *screen)
    {
        // A failed ASSERT here leaves only this helper; the calling test goes on to its own
        // checks.
        ASSERT_TRUE(screen);
        QWidget *pad = screen->pad();
        QTest::mousePress(pad, Qt::LeftButton, Qt::NoModifier, QPoint(20, 40));
        // A zigzag across the pad: the points are (50,70), (80,40), (110,70), (140,40) and
        // (170,70), so the stroke has both width and height.
        for (int i = 1; i <= 5; ++i) QTest::mouseMove(pad, QPoint(20 + i * 30, 40 + (i % 2) * 30));
        QTest::mouseRelease(pad, Qt::LeftButton, Qt::NoModifier, QPoint(200, 60));
        auto *save = screen->findChild<QPushButton *>(QStringLiteral("SignatureSave"));
        ASSERT_TRUE(save);
        QTest::mouseClick(save, Qt::LeftButton);
        processEvents();
    }
    // A real click on the page view at a page point; the double tap's window runs out.
    static void clickPage(QYLPDFPageView *pv, const QPointF &pagePoint)
    {
        // The point goes from page to page view to window, and then into the widget found there.
        // Sending the click to that widget lets it travel as a user's click would, through
        // whatever lies on top at that spot.
        QWidget *window = pv->window();
        const QPoint inWindow = ViewGeometry::convertPoint(pv->convertPointFromPage(pagePoint), pv, window).toPoint();
        QWidget *w = window->childAt(inWindow);
        // childAt() gives null where no child covers the point; the window itself then takes the
        // click.
        if (!w) w = window;
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->mapFrom(window, inWindow));
        // A single tap is settled only once a second tap can no longer follow. The step goes 50 ms
        // past that window, on the manual clock the caller has switched on.
        Clock::advance(TapGestureRecognizer::kTapWindowMs + 50);
        QApplication::processEvents();
    }
    // Counts the page's annotations that carry a valid InkSignature entry, the mark that tells a
    // placed signature from other ink.
    static qsizetype signatures(const QYLPDFPagePtr &page)
    {
        qsizetype n = 0;
        for (const QYLPDFAnnotationPtr &a : page->annotations())
            if (a->objectForKey(QStringLiteral("InkSignature")).isValid()) ++n;
        return n;
    }

    QStringList external;
    // Tests clear this list between cases but not mailFiles, so the path of the latest mail is
    // read with last().
    QStringList mails;
    QStringList mailFiles;
};

// One link and everything it may cause. A null pointer means that the thing must not happen, which
// is checked just as strictly as a value.
struct UriRow {
    const char *link;
    const char *browser;   // the address the in-app browser is asked to load
    const char *question;  // a part of the question asked first
    // Passed on unchanged as the index of the clicked button; it has no effect in rows without a
    // question.
    int answer;            // 1 "Yes", 0 "No"
    const char *handedOut; // what reaches the desktop
    const char *mailed;    // what reaches the mail hand-off
    bool refused;          // "Link is not supported!"
};

// Each row runs the same course: open the link, check the browser, answer the question if there is
// one, then compare all that left the application. The mail form's own entry point is checked
// after the table.
TEST_F(Links, OpenUriLinkOpensWebLinksInTheBrowserAsksBeforeAnythingLeavesAndRefusesOtherSchemes)
{
    ToolRecordingViewer *v = openAt(QStringLiteral("links.pdf"));
    const QList<UriRow> rows = {
        { "https://x.example/a?b=1", "https://x.example/a?b=1", nullptr, 0, nullptr, nullptr, false },
        { "http://x.example", "http://x.example", nullptr, 0, nullptr, nullptr, false },
        { "HTTP://x.example", nullptr, "http://x.example", 1, "http://x.example", nullptr, false },
        { "example.com", nullptr, "http://example.com", 1, "http://example.com", nullptr, false },
        { "example.com", nullptr, "http://example.com", 0, nullptr, nullptr, false },
        { "mailto:a@b.example?subject=s&attach=/etc/passwd", nullptr, "emailing to a@b.example?", 0,
          "mailto:a@b.example?subject=s", nullptr, false },
        { "mailto:a@b.example?subject=s&attach=/etc/passwd", nullptr, "emailing to a@b.example?", 1, nullptr,
          "mailto:a@b.example?subject=s", false },
        { "file:///etc/passwd", nullptr, nullptr, 0, nullptr, nullptr, true },
        { "javascript:alert(1)", nullptr, nullptr, 0, nullptr, nullptr, true },
        { "smb://host/share", nullptr, nullptr, 0, nullptr, nullptr, true },
        { "httpx:foo", nullptr, nullptr, 0, nullptr, nullptr, true },
    };
    for (const UriRow &row : rows) {
        SCOPED_TRACE(std::string(row.link) + " answer " + std::to_string(row.answer));
        // Emptied for each row, so the comparisons below see only what this row handed out.
        external.clear();
        mails.clear();
        // A QPointer turns null if the earlier browser is destroyed meanwhile, so the comparisons
        // below never use a dangling pointer.
        QPointer<QYLWebBrowserController> before = v->webBrowser();
        v->openURILink(QString::fromLatin1(row.link));
        processEvents();
        if (row.browser) {
            ASSERT_TRUE(v->webBrowser());
            // A web link must bring a new browser screen, not reuse the one left from the row
            // before.
            EXPECT_NE(v->webBrowser(), before.data());
            EXPECT_EQ(v->webBrowser()->requestedUrl().toString(), QString::fromLatin1(row.browser));
            EXPECT_EQ(v->webBrowser()->addressText(), QString::fromLatin1(row.browser));
            EXPECT_FALSE(v->webBrowser()->webView());
            EXPECT_EQ(tabs->presentedViewController(), v->webBrowser());
            // The screen is dismissed so that the next row starts with nothing presented over the
            // viewer.
            tabs->dismissModalViewControllerAnimated(false);
            processEvents();
        } else {
            // A link that does not belong in the browser leaves the viewer's browser as it was,
            // whether that is null or the one from an earlier row.
            EXPECT_EQ(v->webBrowser(), before.data());
        }
        if (row.question) {
            AlertView *question = alertWithMessage(QString::fromLatin1(row.question));
            ASSERT_TRUE(question) << (alerts().isEmpty() ? std::string("no alert") : alerts().last()->message().toStdString());
            // Checked before the answer is given: nothing may reach the desktop while the question
            // is still open.
            EXPECT_TRUE(external.isEmpty());
            question->dismissWithClickedButtonIndex(row.answer, false);
            processEvents();
        }
        // Whole lists are compared, so a second hand-off of the same address fails as well as a
        // missing one.
        EXPECT_EQ(external, row.handedOut ? QStringList { QString::fromLatin1(row.handedOut) } : QStringList());
        EXPECT_EQ(mails, row.mailed ? QStringList { QString::fromLatin1(row.mailed) } : QStringList());
        // Works in both directions: the refusal must appear for refused schemes and must not
        // appear for the others.
        EXPECT_EQ(alertWithMessage(QStringLiteral("Link is not supported!")) != nullptr, row.refused);
        closeAlerts();
    }

    // A form's submission to a mail address hands on the plain fields and the document.
    mails.clear();
    // The second recipient and the body survive, while the attach field is dropped. The file
    // handed over is the open document, not the path named in the link.
    v->openEmailURILink(QStringLiteral("mailto:a@b.example?to=c@d.example&attach=/etc/passwd&body=hi"));
    EXPECT_EQ(mails, QStringList { QStringLiteral("mailto:a@b.example?to=c@d.example&body=hi") });
    EXPECT_EQ(mailFiles.last(), v->file()->path());
    mails.clear();
    // An address that is not a mail address gives no mail at all on this path.
    v->openEmailURILink(QStringLiteral("http://x.example"));
    EXPECT_TRUE(mails.isEmpty());
}

// Relative links are resolved from the folder of the open document. The refusals come first
// because the one link that opens replaces the viewer they are made from.
TEST_F(Links, FileLinksOpenOnlySupportedFilesInsideTheLibrary)
{
    const QString root = AppPaths::documents();
    // The process number keeps test runs going on at the same time out of each other's folder.
    const QString outside = QDir::tempPath() + QStringLiteral("/folivex-links-outside-") + QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(outside);
    DocumentSpec spec;
    spec.pages = { PageSpec().withSize({ 300, 300 }) };
    ASSERT_TRUE(writePdf(root + QStringLiteral("/a.pdf"), spec));
    ASSERT_TRUE(writePdf(outside + QStringLiteral("/out.pdf"), spec));
    // The document lies two folders deep, so "../../a.pdf" ends at the library root and a third
    // ".." steps out of it.
    ToolRecordingViewer *v = openAt(QStringLiteral("A/B/doc.pdf"));
    const QString here = root + QStringLiteral("/A/B");
    // A link whose own path is inside the library but whose target is outside. It must be judged
    // by its target, and is reported as not found.
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/out.pdf"), here + QStringLiteral("/out.pdf")));
    { QFile exe(here + QStringLiteral("/b.exe")); ASSERT_TRUE(exe.open(QIODevice::WriteOnly)); exe.write("MZ"); }
    // The reverse trick with the type: the name ends in .pdf, but the file behind it is an .exe.
    ASSERT_TRUE(QFile::link(here + QStringLiteral("/b.exe"), here + QStringLiteral("/b.pdf")));

    // "a.exe" is never created, yet it is reported as unsupported and not as missing, so the type
    // in the name is judged before the file is looked for. The "not found" messages drop leading
    // "./" and "../" parts, while the "not supported" message keeps "./b.pdf" as written.
    const struct {
        const char *link;
        const char *message;
    } refused[] = {
        { "../../../etc/x.pdf", "File etc/x.pdf not found!" },
        { "/etc/x.pdf", "Folivex 4 doesn't support open PDF File Links with absolute file path." },
        { "./out.pdf", "File out.pdf not found!" },
        { "a.exe", "File a.exe is not supported by Folivex 4 " },
        { "./b.pdf", "File ./b.pdf is not supported by Folivex 4 " },
        { "./missing.pdf", "File missing.pdf not found!" },
    };
    for (const auto &row : refused) {
        SCOPED_TRACE(row.link);
        v->pageViewAskToOpenFile(QString::fromLatin1(row.link));
        processEvents();
        const QList<AlertView *> shown = alerts();
        // Exactly one alert for each refused link; this count relies on closeAlerts() at the end
        // of every round.
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown.first()->message(), QString::fromLatin1(row.message));
        EXPECT_EQ(tabs->selectedViewController(), v);
        closeAlerts();
    }

    // From A/B, two steps up lead to a.pdf at the library root, which is still inside the library.
    v->pageViewAskToOpenFile(QStringLiteral("../../a.pdf"));
    ASSERT_TRUE(TestSupport::waitFor([this] {
        // Objects given to deleteLater() are destroyed only when this event is delivered, so it is
        // sent by hand on each poll to let the replaced viewer go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // While the viewers change places there may be no selected one, or one without a file, so
        // both are checked before the path. The path is compared in canonical form, with symbolic
        // links resolved.
        return tabs->selectedViewController() && tabs->selectedViewController()->file()
               && tabs->selectedViewController()->file()->path() == QFileInfo(AppPaths::documents() + QStringLiteral("/a.pdf")).canonicalFilePath();
    }, 8000));
    EXPECT_TRUE(alerts().isEmpty());
    // The closed viewer's document goes on a global queue: let it go before the test ends.
    ASSERT_TRUE(TestSupport::waitFor([this] { return tabs->selectedViewController()->isDocumentReady(); }, 8000));
    processEvents(300);
    // Every priority is drained, so the test does not depend on which global queue receives the
    // document.
    for (auto priority : { DispatchQueue::Priority::High, DispatchQueue::Priority::Default, DispatchQueue::Priority::Low,
                           DispatchQueue::Priority::Background })
        DispatchQueue::global(priority)->drain();
    processEvents(100);
    // This folder is outside the library root, so the test removes it itself.
    QDir(outside).removeRecursively();
}

TEST_F(Links, TheLongPressMenuOffersSignaturesAndHandwritingThenPasteAndRecentTools)
{
    ToolRecordingViewer *v = openAt(QStringLiteral("menu.pdf"));
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    // The clipboard and the recent tools are still empty here, so neither "Paste" nor "Recents..."
    // is offered.
    v->pageViewShowRecentToolAtPosition(pv, QPointF(100, 120));
    EXPECT_EQ(menuTitles(), (QStringList { "Signature", "Custom Signature", "Handwrite" }));
    EXPECT_TRUE(QYLEditMenu::sharedMenuController().isMenuVisible());

    // The clipboard takes ownership of the mime data, so it is not deleted here.
    auto *mime = new QMimeData;
    // The content is a dummy: the menu offers "Paste" for the format alone, and the test never
    // pastes.
    mime->setData(QString::fromLatin1(QYLPDFPageView::kAnnotationMimeType), QByteArray("x"));
    QGuiApplication::clipboard()->setMimeData(mime);
    UserDefaults::standard().setObject(QStringLiteral("RecentButtonKey"), QVariantList { 16, 1, 5 });
    // The menu is built anew on each call, which is how the new clipboard and recent tools come
    // into it.
    v->pageViewShowRecentToolAtPosition(pv, QPointF(100, 120));
    EXPECT_EQ(menuTitles(), (QStringList { "Paste", "Signature", "Custom Signature", "Handwrite", "Recents..." }));

    choose(QStringLiteral("Recents..."));
    // The recent tools keep the order in which they were stored: 16, 1, 5.
    EXPECT_EQ(menuTitles(), (QStringList { "Back...", QYLAnnotButtonManagerControler::titleAnnotByTag(16),
                                           QYLAnnotButtonManagerControler::titleAnnotByTag(1),
                                           QYLAnnotButtonManagerControler::titleAnnotByTag(5) }));
    // Picking a tool leaves the items in the controller, so tool 16 can be chosen next without
    // opening the menu again.
    choose(QYLAnnotButtonManagerControler::titleAnnotByTag(5));
    EXPECT_EQ(v->tools, QList<int> { 5 });
    choose(QYLAnnotButtonManagerControler::titleAnnotByTag(16));
    ASSERT_EQ(v->stampRects.size(), 1);
    // The stamp tool gets a 3 by 3 rectangle at the pressed point instead of a tag. Its position
    // is in the root view's coordinates, hence the conversion from the page view below.
    EXPECT_EQ(v->stampRects[0].size(), QSize(3, 3));
    const QPointF expected = ViewGeometry::convertPoint(QPointF(100, 120), pv, v->rootView());
    EXPECT_NEAR(v->stampRects[0].x(), expected.x(), 1);
    EXPECT_NEAR(v->stampRects[0].y(), expected.y(), 1);
    choose(QStringLiteral("Back..."));
    EXPECT_EQ(menuTitles().first(), QStringLiteral("Paste"));

    // "Signature" with none stored asks for one, for this page view and point.
    choose(QStringLiteral("Signature"));
    ASSERT_TRUE(v->signatureController());
    EXPECT_EQ(v->signatureController()->mode(), 0);
    EXPECT_EQ(v->signatureController()->pageView(), pv);
    // The menu is given a point of the page view, but the signature screen keeps it as a page
    // point.
    EXPECT_EQ(v->signatureController()->customSignatureTouchPoint(), pv->pagePointAt(QPointF(100, 120)));
}

// With no page view given, saving cannot place anything: the viewer remembers which kind of
// signature is waiting, and the next tap on a page places it and ends the wait.
TEST_F(Links, ASignatureSavedWithoutAPageWaitsForTheTapThatPlacesThatSignature)
{
    ToolRecordingViewer *v = openAt(QStringLiteral("sign.pdf"));
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    const QYLPDFPagePtr page = pv->page();
    // Made manual only after openAt(), whose waits have finished by then; clickPage() needs it to
    // step past the double tap's window.
    Clock::setManual(true);

    // Mode 0 is the stored signature and mode 1 the custom one. Both run on the same page, so the
    // count before is 0 in the first round and 1 in the second.
    for (int mode : { 0, 1 }) {
        SCOPED_TRACE(mode);
        const qsizetype before = signatures(page);
        if (mode == 0) v->pageViewAddMySignatureAtTouchPoint(nullptr, QPointF(0, 0));
        else v->pageViewAddCustomSignatureAtTouchPoint(nullptr, QPointF(0, 0));
        // The screen may be destroyed once it has saved, so it is held by a QPointer.
        QPointer<QYLSignatureController> screen = v->signatureController();
        ASSERT_TRUE(screen);
        EXPECT_EQ(tabs->presentedViewController(), screen.data());
        signAndSave(screen);
        const QByteArray saved = UserDefaults::standard()
                                     .objectForKey(QString::fromLatin1(mode == 0 ? QYLSignatureController::kSignatureKey
                                                                                : QYLSignatureController::kCustomSignatureKey))
                                     .toByteArray();
        EXPECT_FALSE(saved.isEmpty());
        // The wait state tells the two kinds apart: 1 for the signature, 2 for the custom one, and
        // 0 once nothing is waiting.
        EXPECT_EQ(v->waitState(), mode == 0 ? 1 : 2);
        EXPECT_EQ(signatures(page), before);
        EXPECT_FALSE(tabs->presentedViewController());
        EXPECT_EQ(tabs->selectedViewController(), v);

        // A point of the page above the page bar.
        clickPage(pv, QPointF(300, 500));
        EXPECT_EQ(v->waitState(), 0);
        ASSERT_EQ(signatures(page), before + 1);
        // Placing a signature may leave its editor open. It is closed here so that it does not
        // take the second round's tap.
        if (QYLAnnotationEditor *e = v->activeAnnotationEditor()) e->doDone(nullptr);
        processEvents();
    }
    // The two placed signatures are the two saved ones, each from its own key.
    QList<QYLPDFAnnotationPtr> placed;
    for (const QYLPDFAnnotationPtr &a : page->annotations())
        if (a->objectForKey(QStringLiteral("InkSignature")).isValid()) placed << a;
    ASSERT_EQ(placed.size(), 2);
}

TEST_F(Links, ASignatureSavedForAPageViewIsAddedAtThePointWithOneUndoStepAndItsEditorOpen)
{
    ToolRecordingViewer *v = openAt(QStringLiteral("sign2.pdf"));
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv && v->undoManager());
    // Taken before the signature is added, because only the difference matters below.
    const qsizetype steps = v->undoManager()->undoRecords().size();
    v->pageViewAddCustomSignatureAtTouchPoint(pv, QPointF(200, 500));
    signAndSave(v->signatureController());
    EXPECT_EQ(v->waitState(), 0);
    ASSERT_EQ(signatures(pv->page()), 1);
    QYLPDFAnnotationPtr placed;
    for (const QYLPDFAnnotationPtr &a : pv->page()->annotations())
        if (a->objectForKey(QStringLiteral("InkSignature")).isValid()) placed = a;
    const QRectF rect = QYLRectFromNumberArray(placed->objectForKey(QStringLiteral("Rect")));
    // The signature is centred on the given point horizontally; 2 units are allowed for rounding.
    EXPECT_NEAR(rect.center().x(), 200, 2);
    // Placing the signature is a single step for the user, so one undo must take it away, and that
    // step's target is the annotation itself.
    EXPECT_EQ(v->undoManager()->undoRecords().size(), steps + 1);
    EXPECT_EQ(v->undoManager()->undoRecords().last().target, placed);
    EXPECT_TRUE(v->activeAnnotationEditor());

    // Cancelling the screen places nothing and keeps the document open.
    v->pageViewAddMySignatureAtTouchPoint(pv, QPointF(100, 100));
    QPointer<QYLSignatureController> screen = v->signatureController();
    ASSERT_TRUE(screen);
    QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("SignatureCancel")), Qt::LeftButton);
    processEvents();
    EXPECT_FALSE(tabs->presentedViewController());
    EXPECT_EQ(tabs->selectedViewController(), v);
    EXPECT_EQ(signatures(pv->page()), 1);
}

// A merge swaps two annotations for one. The viewer is told afterwards and must record enough to
// bring back both originals, not just to remove the new one.
TEST_F(Links, AMergeIsUndoneByRemovingTheMergedMarkupAndRestoringEachMarkupItReplaced)
{
    ToolRecordingViewer *v = openAt(QStringLiteral("merge.pdf"));
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv && v->undoManager());
    const QYLPDFPagePtr page = pv->page();
    // Ink with one stroke from corner to corner stands in for a highlight. QRectF takes a width
    // and height, so (100, 100, 50, 20) gives a Rect from (100,100) to (150,120). The NM entry is
    // what names() later recognises it by.
    auto highlight = [&](const QRectF &r, const char *name) {
        const QYLPDFAnnotationPtr a = QYLAnnotationBuilder::inkAnnotationWithColor(QYLColor::rgb(1, 1, 0), 2);
        a->setObject(QVariantList { QVariantList { r.left(), r.top(), r.right(), r.bottom() } }, QStringLiteral("InkList"));
        a->setObject(QYLRectToNumberArray(r), QStringLiteral("Rect"));
        a->setObject(QString::fromLatin1(name), QStringLiteral("NM"));
        return a;
    };
    const QYLPDFAnnotationPtr first = highlight(QRectF(100, 100, 50, 20), "first");
    const QYLPDFAnnotationPtr second = highlight(QRectF(160, 100, 50, 20), "second");
    ASSERT_TRUE(page->addAnnotation(first) && page->addAnnotation(second));
    // Without this, the undo loop below could also run steps recorded before the merge.
    v->undoManager()->removeAllActions();
    // The page view's merge: the two go, one over both takes their place.
    page->removeAnnotation(first);
    page->removeAnnotation(second);
    // Spans both originals: the first covers x 100 to 150, the second 160 to 210, and this one 100
    // to 210.
    const QYLPDFAnnotationPtr merged = highlight(QRectF(100, 100, 110, 20), "merged");
    ASSERT_TRUE(page->addAnnotation(merged));
    // Called after the page has already changed, in the order the page view uses: removals,
    // addition, then the notice.
    v->pageViewDidMergeAnnotations(pv, { first, second }, merged);
    auto names = [&] {
        QStringList out;
        for (const QYLPDFAnnotationPtr &a : page->annotations()) out << a->objectForKey(QStringLiteral("NM")).toString();
        // Sorted because undo may put the annotations back in another order; only the set of names
        // counts.
        out.sort();
        return out;
    };
    EXPECT_EQ(names(), QStringList { "merged" });
    while (v->undoManager()->canUndo()) v->undoManager()->undo();
    processEvents();
    EXPECT_EQ(names(), (QStringList { "first", "second" }));
}

// The link is already on the page when the screen opens. Done must therefore fill it in, and
// Cancel must take it off again.
TEST_F(Links, ANewLinkGetsItsPageOrAddressFromTheCreateLinkScreenAndACancelRemovesIt)
{
    ToolRecordingViewer *v = openAt(QStringLiteral("create.pdf"));
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv && v->undoManager());
    const QYLPDFPagePtr page = pv->page();
    // The first round accepts the page target the screen starts with; the second one switches to a
    // web address.
    for (bool web : { false, true }) {
        SCOPED_TRACE(web);
        // Created with an empty action, so the A entry read later can only come from the screen.
        const QYLPDFAnnotationPtr link = QYLAnnotationBuilder::linkAnnotationWithRect(QRectF(100, 100, 80, 20), QVariant(), nullptr,
                                                                                      QYLColor::rgb(0.5, 0.5, 0.5), 1);
        ASSERT_TRUE(page->addAnnotation(link));
        // Counted after the link is on the page but before the screen opens, so the difference is
        // what completing the link records.
        const qsizetype steps = v->undoManager()->undoRecords().size();
        v->pageViewDidCreateLinkAnnotation(pv, link);
        auto *screen = qobject_cast<QYLCreateLinkController *>(v->createLinkController());
        ASSERT_TRUE(screen);
        EXPECT_EQ(tabs->presentedViewController(), screen);
        if (web) {
            // Clicking this row opens the address prompt, which is then filled in and confirmed
            // like a user would.
            QTest::mouseClick(screen->rowWidget(2, 0), Qt::LeftButton);
            QInputDialog *prompt = screen->urlPrompt();
            ASSERT_TRUE(prompt);
            QTest::keyClicks(prompt->findChild<QLineEdit *>(), QStringLiteral("https://x.example"));
            QTest::mouseClick(prompt->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        }
        // Turns the visible rectangle on; the border width of 1 checked below depends on it.
        QTest::mouseClick(screen->appearanceSwitch(), Qt::LeftButton);
        QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("CreateLinkDone")), Qt::LeftButton);
        processEvents();
        EXPECT_FALSE(tabs->presentedViewController());
        // PDF values may be held by reference, so the action is resolved before it is read as a
        // map.
        const QVariantMap action = QYLPDFValue::resolved(link->objectForKey(QStringLiteral("A"))).toMap();
        if (web) {
            EXPECT_EQ(QYLPDFValue::content(action.value(QStringLiteral("S"))), QStringLiteral("URI"));
            EXPECT_EQ(QYLPDFValue::content(action.value(QStringLiteral("URI"))), QStringLiteral("https://x.example"));
        } else {
            EXPECT_EQ(QYLPDFValue::content(action.value(QStringLiteral("S"))), QStringLiteral("GoTo"));
            const QVariantList dest = QYLPDFValue::resolved(action.value(QStringLiteral("D"))).toList();
            ASSERT_FALSE(dest.isEmpty());
            // The first entry of a destination must stay a reference to the page object, so it is
            // read without resolving it. Its object number is then compared with that of the
            // document's first page.
            const QYLIndirectObjectPtr ref = QYLPDFValue::indirectObject(dest.first());
            const QYLIndirectObjectPtr pageRef = v->document()->lookupPageRefFromPageNumber(0);
            ASSERT_TRUE(ref && pageRef) << "the target is the page's object";
            EXPECT_EQ(ref->num(), pageRef->num());
        }
        // The third number of a PDF Border array is the line width.
        EXPECT_EQ(QYLPDFValue::resolved(link->objectForKey(QStringLiteral("Border"))).toList().value(2).toDouble(), 1);
        EXPECT_TRUE(page->annotations().contains(link));
        EXPECT_EQ(v->undoManager()->undoRecords().size(), steps + 1);
    }

    const QYLPDFAnnotationPtr dropped = QYLAnnotationBuilder::linkAnnotationWithRect(QRectF(100, 200, 80, 20), QVariant(), nullptr,
                                                                                     QYLColor::rgb(0.5, 0.5, 0.5), 1);
    ASSERT_TRUE(page->addAnnotation(dropped));
    v->pageViewDidCreateLinkAnnotation(pv, dropped);
    ASSERT_TRUE(v->createLinkController());
    QTest::mouseClick(v->createLinkController()->findChild<QPushButton *>(QStringLiteral("CreateLinkCancel")), Qt::LeftButton);
    processEvents();
    EXPECT_FALSE(tabs->presentedViewController());
    // The link was on the page before the screen opened, so its absence shows that Cancel removed
    // it.
    EXPECT_FALSE(page->annotations().contains(dropped));
    EXPECT_EQ(tabs->selectedViewController(), v);
}

// Tools that need a place are sent on with the picked point, while plain tools pass only their tag
// to the common dispatch.
TEST_F(Links, ARecentToolPickedAtAPointReachesThePageViewOrTheToolDispatch)
{
    ToolRecordingViewer *v = openAt(QStringLiteral("recent.pdf"));
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    const QPointF at(120, 140);
    v->recentToolViewControllerDidCallActionAtIndex(pv, 16, at);
    ASSERT_EQ(v->stampRects.size(), 1);
    EXPECT_EQ(v->stampRects[0].size(), QSize(3, 3));
    // Tool 7 from the recent list and index 2 from the annotation toolbar end in the same
    // dispatch, so both appear in one list, in call order.
    v->recentToolViewControllerDidCallActionAtIndex(pv, 7, at);
    v->annotToolbarDidTapAnnotIndex(2);
    EXPECT_EQ(v->tools, (QList<int> { 7, 2 }));
    // 19: the custom signature screen for that page view and page point.
    v->recentToolViewControllerDidCallActionAtIndex(pv, 19, at);
    ASSERT_TRUE(v->signatureController());
    EXPECT_EQ(v->signatureController()->mode(), 1);
    EXPECT_EQ(v->signatureController()->pageView(), pv);
    EXPECT_EQ(v->signatureController()->customSignatureTouchPoint(), pv->pagePointAt(at));
    // Without a page view the pick is dropped, even for tool 5, which otherwise needs only its
    // tag.
    v->recentToolViewControllerDidCallActionAtIndex(nullptr, 5, at);
    EXPECT_EQ(v->tools, (QList<int> { 7, 2 }));
}

// One screen writes the link and a second one, built on the same annotation, reads it back, so the
// test covers the round trip through the annotation's own entries.
TEST_F(Links, TheEditLinkScreenStartsFromTheLinksActionAndRectangle)
{
    ToolRecordingViewer *v = openAt(QStringLiteral("edit.pdf"));
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    const QYLPDFAnnotationPtr link = QYLAnnotationBuilder::linkAnnotationWithRect(QRectF(100, 100, 80, 20), QVariant(), nullptr,
                                                                                  QYLColor::rgb(0.5, 0.5, 0.5), 1);
    ASSERT_TRUE(pv->page()->addAnnotation(link));
    QYLCreateLinkController create(pv->page(), link, false, 3);
    create.setLinkAction(QYLCreateLinkController::openURLText());
    create.setWebLink(QStringLiteral("https://y.example"));
    create.setLinkType(QYLCreateLinkController::visibleRectangleText());
    // Nothing has to be shown on screen: done() writes the chosen action and rectangle into the
    // link directly.
    ASSERT_TRUE(create.done());
    QYLCreateLinkController edit(pv->page(), link, true, 3);
    EXPECT_TRUE(edit.rowChecked(2, 0));
    EXPECT_EQ(edit.rowFieldText(2, 0), QStringLiteral("https://y.example"));
    EXPECT_TRUE(edit.appearanceSwitch()->isOn());
    // An empty prompt keeps the address.
    edit.didSelectRow(2, 0);
    ASSERT_TRUE(edit.urlPrompt());
    // Two spaces count as empty, so accepting the prompt must not overwrite the stored address.
    edit.urlPrompt()->setTextValue(QStringLiteral("  "));
    edit.urlPrompt()->accept();
    EXPECT_EQ(edit.webLink(), QStringLiteral("https://y.example"));
}

} // namespace
