// In the launched application, with clicks on the page: on a phone a combo box's wheel slides up
// over the viewer, a click on a row picks it, and Next goes on to the text field below with the
// wheel gone; on a tablet a rich-text field opens the rich-text screen, whose Done stores the
// text and a rich value that the file keeps when it is opened again from the home screen.
#include "FormWidgetLookup.h"
#include "../annotations/FakeRichTextPage.h"
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "app/launch/QYLAppDelegate.h"
#include "forms/QYLFormField.h"
#include "forms/QYLFormWidgets.h"
#include "formscreens/QYLFormChoiceController.h"
#include "formscreens/QYLFormChoiceWheel.h"
#include "formscreens/QYLFormInteractive.h"
#include "formscreens/QYLFormRichTextController.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/QYLLocalized.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/ViewGeometry.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QToolBar>

namespace {

using PdfFixtures::ref;

// Fills in a small PDF form through clicks and checks both the screens that appear and the values
// that end up in the fields. writeForm() puts the document in place before the launch, and the
// fixture loads the default string table for the time of a test. The phone test follows one combo
// box from the click through the choice wheel to the next field. The other test swaps the web page
// of the rich-text screen for a fake, plays the user's edit into it, and compares the stored
// values before and after the file is reopened.
class FormChoiceRichTextLaunchTest : public LaunchFixture {
protected:
    void SetUp() override
    {
        LaunchFixture::SetUp();
        QYLLocalization::loadDefaultTable();
    }
    void TearDown() override
    {
        LaunchFixture::TearDown();
        // Emptied after the base class has torn down, so the table does not carry over to later
        // tests in this process.
        QYLLocalization::setTable({});
    }
};

// An editable combo box "colour" (red, green, blue) at (100, 600)-(300, 630), a text field
// "name" at (100, 550)-(300, 580) and a multi-line rich-text field "notes" at (100, 400)-(300, 500).
void writeForm()
{
    PdfFixtures::PdfBuilder b;
    // The fields name this font as /Helv in their /DA strings; the /DR entry of the form below
    // ties that name to the object.
    const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const QByteArray widget = "/Type /Annot /Subtype /Widget /F 4 /DA (/Helv 12 Tf 0 g) /MK << /BC [0 0 0] >> ";
    // The flags are 131072 for a combo box plus 262144 for editable text, together 393216.
    const int colour = b.add("<< " + widget + "/FT /Ch /T (colour) /Ff 393216 /Opt [(red) (green) (blue)] /V (red) /Rect [100 600 300 630] >>");
    const int name = b.add("<< " + widget + "/FT /Tx /T (name) /Rect [100 550 300 580] >>");
    // The flags are 4096 for multi-line plus 33554432 for rich text, together 33558528.
    const int notes = b.add("<< " + widget + "/FT /Tx /T (notes) /Ff 33558528 /Rect [100 400 300 500] >>");
    // Field and widget are one dictionary here, so the same references serve as the page's
    // annotations and the form's fields. The order matters: the phone test expects Next to go from
    // colour to name.
    const QByteArray list = ref(colour) + ' ' + ref(name) + ' ' + ref(notes);
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec().withText(QStringLiteral("Order form")).withExtraEntries("/Annots [" + list + "]") };
    spec.extraCatalogEntries = "/AcroForm << /Fields [" + list + "] /DR << /Font << /Helv " + ref(font) + " >> >> >>";
    EXPECT_TRUE(PdfFixtures::writePdf(QDir(AppPaths::documents()).filePath(QStringLiteral("Order.pdf")), spec, b));
}

void saveGrab(QWidget *top, const QString &name)
{
    if (qEnvironmentVariableIsSet("FOLIVEX_TEST_GRABS")) top->grab().save(qEnvironmentVariable("FOLIVEX_TEST_GRABS") + "/" + name);
}

} // namespace

TEST_F(FormChoiceRichTextLaunchTest, OnAPhoneAComboBoxWheelTakesAClickedRowAndNextGoesOnToTheTextField)
{
    writeForm();
    // Set before the launch, so that the application comes up as a phone from the start.
    useIdiom(DeviceProfile::Idiom::Phone);
    launch();
    ASSERT_TRUE(openFromHome(QStringLiteral("Order.pdf")));
    QYLPDFPageView *pv = settledPageView(0, true);
    QYLPDFDocumentController *viewer = openedViewer();
    ASSERT_TRUE(pv && viewer);

    clickPagePoint(pv, { 200, 615 });
    QYLFormInteractive *filler = viewer->formInteractive();
    // The form filler may not exist yet right after the click, so it is asked for again until it
    // does.
    ASSERT_TRUE(TestSupport::waitFor([&] { return filler || (filler = viewer->formInteractive()); }));
    ASSERT_TRUE(TestSupport::waitFor([&] { return filler->pickerController() && filler->pickerController()->pickerView(); }));
    QPointer<QYLFormChoiceWheel> wheel = filler->pickerController()->pickerView();
    // The positions below hold once the slide has ended; read earlier, they would be those of a
    // wheel on its way.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !wheel->isSliding(); }));
    processEvents(100);
    // The wheel lies on the viewer's bottom edge with the bar above it, both in the window.
    QWidget *top = viewer->window();
    const QRect wheelInWindow(wheel->mapTo(top, QPoint(0, 0)), wheel->size());
    // QRect::bottom() is the last row inside the rectangle, hence height() - 1. In a viewer 800
    // high at the top of the window, the wheel covers rows 620 to 799.
    EXPECT_EQ(wheelInWindow.bottom(), viewer->mapTo(top, QPoint(0, viewer->height() - 1)).y());
    EXPECT_EQ(wheel->height(), 180);
    QToolBar *bar = filler->widgetToolBar();
    // Mapping height(), not height() - 1, gives the first row below the bar, which must be the
    // wheel's top row: no gap and no overlap.
    EXPECT_EQ(bar->mapTo(top, QPoint(0, bar->height())).y(), wheelInWindow.top());
    // Three options make four rows, with the options starting at row 1, so blue is row 3.
    ASSERT_EQ(wheel->numberOfRows(), 4);
    QAbstractButton *blue = wheel->rowButton(3);
    ASSERT_TRUE(blue);
    // What the window shows at the row is the row.
    const QPoint blueInWindow = blue->mapTo(top, blue->rect().center());
    // childAt() gives the topmost widget at that point, so the check fails if something covers the
    // row.
    QWidget *under = top->childAt(blueInWindow);
    EXPECT_TRUE(under == blue || blue->isAncestorOf(under)) << (under ? under->metaObject()->className() : "nothing");
    saveGrab(top, QStringLiteral("form-wheel.png"));

    // The click goes to whatever the window shows there, as a user's would, and falls back to the
    // button if nothing was found.
    QTest::mouseClick(under ? under : blue, Qt::LeftButton, {}, under ? under->mapFrom(top, blueInWindow) : blue->rect().center());
    processEvents(50);
    auto *colour = dynamic_cast<QYLFormWidgetChoice *>(widgetNamed(pv, "colour").get());
    ASSERT_TRUE(colour);
    EXPECT_EQ(colour->selectedChoice(), "blue");
    EXPECT_FALSE(wheel->rowButton(3)->findChild<QLabel *>(QStringLiteral("checkmark"))->pixmap().isNull());

    QWidget *next = bar->widgetForAction(bar->findChild<QAction *>(QStringLiteral("Next")));
    ASSERT_TRUE(next);
    QTest::mouseClick(next, Qt::LeftButton);
    processEvents(50);
    EXPECT_EQ(filler->selectedWidget(), widgetNamed(pv, "name"));
    ASSERT_TRUE(filler->activeTextField());
    EXPECT_TRUE(filler->activeTextField()->isVisible());
    EXPECT_FALSE(filler->pickerController());
    // At this point the wheel may be deleted already or just hidden, and either will do.
    EXPECT_TRUE(!wheel || !wheel->isVisible()) << "taken away at once";
    // Carries out pending deleteLater() calls, so the next check can tell a deleted wheel from a
    // hidden one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(wheel.isNull());
    processEvents(400);
    // The bar stood on top of the wheel before, so it has to come down once the wheel is gone.
    EXPECT_EQ(bar->geometry().bottom(), viewer->height() - 1) << "the bar rests on the bottom edge";
    saveGrab(top, QStringLiteral("form-wheel-next.png"));
}

TEST_F(FormChoiceRichTextLaunchTest, ARichTextFieldOpensTheRichTextScreenWhoseDoneIsKeptInTheFile)
{
    FakeRichTextPage::install();
    // The destructor runs on every way out of the test body, including the early return of a
    // failed ASSERT, so the fake does not stay installed.
    struct Uninstall {
        ~Uninstall() { FakeRichTextPage::uninstall(); }
    } uninstall;
    writeForm();
    QYLAppDelegate *delegate = launch();
    ASSERT_TRUE(openFromHome(QStringLiteral("Order.pdf")));
    QYLPDFPageView *pv = settledPageView(0, true);
    QYLPDFDocumentController *viewer = openedViewer();
    ASSERT_TRUE(pv && viewer);

    clickPagePoint(pv, { 200, 450 });
    QPointer<QYLFormRichTextController> screen;
    // The filler and its screen are looked up anew on each try, since both appear some time after
    // the click.
    ASSERT_TRUE(TestSupport::waitFor([&] {
        screen = viewer->formInteractive() ? viewer->formInteractive()->richTextController() : nullptr;
        return screen && screen->isVisible();
    }));
    EXPECT_TRUE(screen->isWindow());
    EXPECT_EQ(screen->widget(), widgetNamed(pv, "notes"));
    // Waits for the screen's first script to reach the fake page, so the content set next comes
    // after it.
    ASSERT_TRUE(TestSupport::waitFor([&] { return FakeRichTextPage::last && !FakeRichTextPage::last->scripts.isEmpty(); }));
    // Stands in for the user's editing. The markup and the plain text are set separately because
    // Done stores both, one as the rich value and the other as the field's content.
    FakeRichTextPage::last->innerHTML = QStringLiteral("Dear <font color=\"#ff0000\">Sir</font>,<br>yes&nbsp;please");
    FakeRichTextPage::last->textContent = QStringLiteral("Dear Sir,yes please");
    saveGrab(screen, QStringLiteral("form-richtext.png"));
    QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
    // The QPointer turns null when the screen is deleted, which marks the end of Done.
    ASSERT_TRUE(TestSupport::waitFor([&] { return screen.isNull(); }));
    // The rich value is XML, so the markup changes on the way: the font tag becomes a span with a
    // style, br is closed, and nbsp, which plain XML does not define, becomes the number 160.
    const QString expected = QStringLiteral("<?xml version=\"1.0\"?>") + QYLFormRichTextController::defaultBodyTag() +
                             QStringLiteral("Dear <span style=\"color:#ff0000;\">Sir</span>,<br/>yes&#160;please</body>");
    auto *notes = dynamic_cast<QYLFormWidgetText *>(widgetNamed(pv, "notes").get());
    ASSERT_TRUE(notes);
    EXPECT_EQ(notes->richTextContent(), expected);
    EXPECT_EQ(notes->content(), "Dear Sir,yes please");
    EXPECT_EQ(viewer->formInteractive()->selectedWidget(), widgetNamed(pv, "notes"));

    QTest::mouseClick(viewer->libraryButton(), Qt::LeftButton);
    // Waits until the viewer is gone as well as for the home screen, so the file is not opened
    // again while the first viewer still has it.
    ASSERT_TRUE(TestSupport::waitFor([&] { return delegate->homeVC()->isVisible() && !openedViewer(); }, 15000));
    ASSERT_TRUE(openFromHome(QStringLiteral("Order.pdf")));
    QYLPDFPageView *again = settledPageView(0, true);
    ASSERT_TRUE(again);
    // The field is looked up on the new page view, so the values compared are those read from the
    // file.
    auto *reopened = dynamic_cast<QYLFormWidgetText *>(widgetNamed(again, "notes").get());
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->richTextContent(), expected);
    EXPECT_EQ(reopened->content(), "Dear Sir,yes please");
}
