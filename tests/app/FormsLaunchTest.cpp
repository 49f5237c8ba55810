// A form file opened from the home screen in the launched application: the page's widgets
// come from the live form, show the file's values, and the page draws their appearances.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "forms/QYLAcroForm.h"
#include "forms/QYLFormWidgets.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/ViewGeometry.h"

#include <QDir>
#include <QImage>

namespace {

using PdfFixtures::ref;

// Writes a form with a text field, a check box and a combo box, opens it from the home screen and
// checks it twice: first through the widget and field objects, then through the pixels of the
// window. The objects come from the page's widget list, whose order follows the page's
// annotations. The pixel check counts dark pixels, which the blue, red and green fills of the
// stored appearances do not add to, so text is what it finds.
class FormsLaunchTest : public LaunchFixture { };

// A text field, a checked check box and a combo box, each with a stored appearance.
QString writeForm()
{
    PdfFixtures::PdfBuilder b;
    const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const QByteArray res = "/Resources << /Font << /Helv " + ref(font) + " >> >>";
    // The /BBox has the size of the field's rectangle, 200 by 30, so the appearance is placed
    // without scaling.
    const int textAP = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 200 30] " + res,
                                   "0 0 1 rg 0 0 200 30 re f 0 g BT /Helv 18 Tf 6 8 Td (Ann Smith) Tj ET");
    const int onAP = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 30 30]", "1 0 0 rg 0 0 30 30 re f");
    const int offAP = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 30 30]", "0 0 30 30 re S");
    const int comboAP = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 200 30] " + res,
                                    "0 1 0 rg 0 0 200 30 re f 0 g BT /Helv 18 Tf 6 8 Td (Green) Tj ET");
    const int text = b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ann Smith) /DA (/Helv 18 Tf 0 g) "
                           "/Rect [100 600 300 630] /F 4 /AP << /N " + ref(textAP) + " >> >>");
    // /V is the field's value and /AS the state its widget shows. Both name the /Yes key under /N,
    // which is the name onStr() must answer.
    const int box = b.add("<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Yes /AS /Yes /Rect [100 540 130 570] /F 4 "
                          "/AP << /N << /Yes " + ref(onAP) + " /Off " + ref(offAP) + " >> >> >>");
    // Flag 131072 makes the choice field a combo box. In [(g) (Green)] the first text is the
    // stored value and the second the one shown, so /V (g) must be reported as "Green".
    const int combo = b.add("<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (color) /Opt [(red) [(g) (Green)]] /V (g) "
                            "/DA (/Helv 18 Tf 0 g) /Rect [100 480 300 510] /F 4 /AP << /N " + ref(comboAP) + " >> >>");
    PdfFixtures::DocumentSpec spec;
    const QByteArray list = ref(text) + ' ' + ref(box) + ' ' + ref(combo);
    spec.pages = { PdfFixtures::PageSpec().withText(QStringLiteral("Application form")).withExtraEntries("/Annots [" + list + "]") };
    spec.extraCatalogEntries = "/AcroForm << /Fields [" + list + "] >>";
    const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Form.pdf"));
    EXPECT_TRUE(PdfFixtures::writePdf(path, spec, b));
    return path;
}

} // namespace

TEST_F(FormsLaunchTest, AFormOpenedFromHomeShowsItsFieldsThroughTheLiveForm)
{
    writeForm();
    launch();
    ASSERT_TRUE(openFromHome(QStringLiteral("Form.pdf")));
    QYLPDFPageView *pv = settledPageView(0, true);
    ASSERT_TRUE(pv);
    QYLPDFDocumentController *viewer = openedViewer();
    ASSERT_TRUE(viewer);
    // The cast answers null for a form of any other class, so this checks the type as well as the
    // presence of a form.
    EXPECT_TRUE(std::dynamic_pointer_cast<QYLAcroForm>(viewer->document()->getAcroForm())) << "the form is the live one";

    const auto widgets = pv->page()->getPageWidget();
    ASSERT_TRUE(widgets);
    ASSERT_EQ(widgets->size(), 3);
    // The indexes follow the /Annots order of writeForm(). A widget of the wrong class becomes
    // null here and stops the test before it is dereferenced.
    auto *text = dynamic_cast<QYLFormWidgetText *>((*widgets)[0].get());
    auto *box = dynamic_cast<QYLFormButtonWidget *>((*widgets)[1].get());
    auto *combo = dynamic_cast<QYLFormWidgetChoice *>((*widgets)[2].get());
    ASSERT_TRUE(text && box && combo);
    EXPECT_EQ(dynamic_cast<QYLFormFieldText *>(text->field())->formattedContent(), "Ann Smith");
    EXPECT_EQ(box->onStr(), "Yes");
    EXPECT_TRUE(box->isSelected());
    EXPECT_EQ(dynamic_cast<QYLFormFieldChoice *>(combo->field())->selectedChoice(), "Green");
    // The file stores corners, [100 600 300 630], and the widget answers origin and size: 300 -
    // 100 = 200 wide and 630 - 600 = 30 high.
    EXPECT_EQ(text->Rect(), QRectF(100, 600, 200, 30));

    // The widgets draw their fields' values on the page: the text field's name and the combo
    // box's selected option, in the DA's black.
    processEvents(200);
    QWidget *top = pv->window();
    const QImage shot = top->grab().toImage();
    if (qEnvironmentVariableIsSet("FOLIVEX_TEST_GRABS")) shot.save(qEnvironmentVariable("FOLIVEX_TEST_GRABS") + "/forms-launch.png");
    // Counts the nearly black pixels of a page rectangle in the window's picture. The rectangle is
    // rounded outwards to whole pixels and cut to the picture, so a part outside the window is
    // never read; with nothing left the loops don't run and the count is 0.
    const auto darkIn = [&](const QRectF &pageRect) {
        const QRect r = ViewGeometry::convertRect(pv->convertRectFromPage(pageRect), pv, top).toAlignedRect() & shot.rect();
        int n = 0;
        // QRect's bottom() and right() are the last row and column inside the rectangle, hence the
        // inclusive comparisons.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // All three channels must be low. The pure blue fill has red and green at 0 but
                // blue at 255, so it does not count.
                if (c.red() < 90 && c.green() < 90 && c.blue() < 90) ++n;
            }
        return n;
    };
    // Both areas start 1 point inside the field and cover its left part, where the text begins.
    EXPECT_GT(darkIn(QRectF(101, 601, 120, 28)), 30) << "the text field's value";
    EXPECT_GT(darkIn(QRectF(101, 481, 100, 28)), 30) << "the combo box's option";
}
