// Button and signature widgets in the launched application, opened from the home screen:
// the page shows them as the widgets draw them (the check mark, the chosen radio button's
// dot, the push button's caption on its background, the signature placeholder under the
// form highlighting), and a page link on the same page still goes to its page.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "forms/QYLFormWidgets.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/ViewGeometry.h"

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QTest>

namespace {

using PdfFixtures::ref;

// Writes a five-page PDF with a check box, a radio pair, a push button, a signature field and a
// link on its first page, then judges the drawing from a screenshot of the window. Page points are
// converted to window coordinates before a pixel is read or a click is sent, so the checks don't
// depend on where the page sits in the window. The screenshot is taken once, before the link is
// clicked, because following the link leaves the page.
class FormWidgetsLaunchTest : public LaunchFixture { };

void writeForm()
{
    PdfFixtures::PdfBuilder b;
    // The stored "on" appearance is solid red, which fails the `dark` test below, so dark pixels
    // in a button cannot come from this stream.
    const int onAP = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 30 30]", "1 0 0 rg 0 0 30 30 re f");
    const int offAP = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 30 30]", "");
    // The key beside /Off names a button's on state. The radio buttons use A and B, so the group's
    // value /A selects the first.
    const auto onOff = [&](const char *on) {
        return QByteArray("/AP << /N << /") + on + ' ' + ref(onAP) + " /Off " + ref(offAP) + " >> >>";
    };
    const int box = b.add("<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Yes /AS /Yes /F 4 /Rect [100 600 130 630] "
                          "/MK << /BC [0 0 0] >> " + onOff("Yes") + " >>");
    // The buttons name the group as /Parent and the group lists them in /Kids, so its number is
    // reserved first and its content set once both exist.
    const int group = b.reserve();
    const int a = b.add("<< /Type /Annot /Subtype /Widget /Parent " + ref(group) + " /AS /A /F 4 /Rect [200 600 230 630] " + onOff("A") + " >>");
    const int c = b.add("<< /Type /Annot /Subtype /Widget /Parent " + ref(group) + " /AS /Off /F 4 /Rect [250 600 280 630] " + onOff("B") + " >>");
    // Flag 32768 makes the /Btn field a radio group; 65536 on the next field makes that one a push
    // button. The kids inherit the field type from here.
    b.set(group, "<< /FT /Btn /Ff 32768 /T (pick) /V /A /Kids [" + ref(a) + ' ' + ref(c) + "] >>");
    const int press = b.add("<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (press) /F 4 /Rect [100 500 220 540] "
                            "/MK << /CA (Press me) /BG [0.8 0.8 0.8] /BC [0 0 0] >> >>");
    const int sign = b.add("<< /Type /Annot /Subtype /Widget /FT /Sig /T (sign) /F 4 /Rect [100 400 300 440] /MK << /BC [0 0 0] >> >>");
    // The destination counts pages from 0: index 3 is offered as "Go to page 4" and is what
    // currentPage() must answer.
    const int link = b.add("<< /Type /Annot /Subtype /Link /Rect [300 300 400 340] /Border [0 0 0] /Dest [3 /Fit] >>");
    PdfFixtures::DocumentSpec spec;
    // This order decides the widget indexes the test uses, with the signature at 4. The link is an
    // annotation but no form widget, so five widgets are expected from six entries.
    const QByteArray annots = ref(box) + ' ' + ref(a) + ' ' + ref(c) + ' ' + ref(press) + ' ' + ref(sign) + ' ' + ref(link);
    spec.pages = { PdfFixtures::PageSpec().withExtraEntries("/Annots [" + annots + "]") };
    for (int i = 0; i < 4; ++i) spec.pages << PdfFixtures::PageSpec();
    spec.extraCatalogEntries = "/AcroForm << /Fields [" + ref(box) + ' ' + ref(group) + ' ' + ref(press) + ' ' + ref(sign) + "] >>";
    EXPECT_TRUE(PdfFixtures::writePdf(QDir(AppPaths::documents()).filePath(QStringLiteral("Widgets.pdf")), spec, b));
}

} // namespace

TEST_F(FormWidgetsLaunchTest, ButtonsAndSignaturesShowAsTheirWidgetsDrawThemAndALinkStillGoesToItsPage)
{
    writeForm();
    launch();
    ASSERT_TRUE(openFromHome(QStringLiteral("Widgets.pdf")));
    QYLPDFPageView *pv = settledPageView(0, true);
    ASSERT_TRUE(pv);
    const auto widgets = pv->page()->getPageWidget();
    ASSERT_TRUE(widgets);
    ASSERT_EQ(widgets->size(), 5);
    ASSERT_TRUE(dynamic_cast<QYLFormWidgetSign *>(widgets->at(4).get()));

    processEvents(300);
    QWidget *top = pv->window();
    const QImage shot = top->grab().toImage();
    if (qEnvironmentVariableIsSet("FOLIVEX_TEST_GRABS")) shot.save(qEnvironmentVariable("FOLIVEX_TEST_GRABS") + "/form-widgets-launch.png");
    const auto pixel = [&](const QPointF &pagePoint) {
        return shot.pixelColor(ViewGeometry::convertPoint(pv->convertPointFromPage(pagePoint), pv, top).toPoint());
    };
    // Pixels of a page rectangle that pass `test`, sampled every half point.
    const auto count = [&](const QRectF &r, auto test) {
        int n = 0;
        for (double y = r.top() + 0.25; y < r.bottom(); y += 0.5)
            for (double x = r.left() + 0.25; x < r.right(); x += 0.5) n += test(pixel({ x, y }));
        return n;
    };
    const auto dark = [](const QColor &c) { return c.red() < 80 && c.green() < 80 && c.blue() < 80; };
    // White and grey have equal channels and so fail the first condition; only a clear blue cast
    // counts.
    const auto bluish = [](const QColor &c) { return c.blue() > c.red() + 40 && c.blue() > 120; };

    // The square is inset 4 points from the box on each side, which keeps the black border out of
    // the count.
    EXPECT_GT(count(QRectF(104, 604, 22, 22), dark), 20) << "the check mark";
    EXPECT_TRUE(dark(pixel({ 215, 615 }))) << "the chosen radio button's dot";
    EXPECT_FALSE(dark(pixel({ 265, 615 }))) << "no dot on the other";
    // 4 points in from the corner lies inside the border and away from the caption. The /BG grey
    // of 0.8 is 0.8 * 255 = 204 per channel.
    const QColor background = pixel({ 104, 504 });
    EXPECT_NEAR(background.red(), 204, 12) << "the push button's background";
    EXPECT_GT(count(QRectF(110, 510, 100, 20), dark), 20) << "its caption";
    EXPECT_GT(count(QRectF(160, 405, 80, 30), bluish), 20) << "the signature placeholder";

    // The link beside them goes to page 4.
    QWidget *window = pv->window();
    const QPoint inWindow = ViewGeometry::convertPoint(pv->convertPointFromPage(QPointF(350, 320)), pv, window).toPoint();
    // childAt() answers null where no child covers the point, and then the window itself takes the
    // click. The position is mapped again because mouseClick() expects the receiver's own
    // coordinates.
    QWidget *w = window->childAt(inWindow);
    if (!w) w = window;
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->mapFrom(window, inWindow));
    QAbstractButton *go = nullptr;
    // Clicking the link only brings up a button; the jump follows when that button is clicked.
    ASSERT_TRUE(TestSupport::waitFor([&] { return (go = menuButton(QStringLiteral("Go to page 4"))) != nullptr; }, 3000));
    QTest::mouseClick(go, Qt::LeftButton);
    EXPECT_TRUE(TestSupport::waitFor([&] { return openedViewer()->currentPage() == 3; }, 5000));
}
