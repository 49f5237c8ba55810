// The user ticks a check box and picks a radio button with clicks in the launched
// application; the page shows the marks, and after the viewer closes (saving) and the file
// is opened again from the home screen the same boxes are on.
#include "LaunchTestSupport.h"
#include "PageGrabPixels.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "app/launch/QYLAppDelegate.h"
#include "forms/QYLFormField.h"
#include "forms/QYLFormWidgets.h"
#include "formscreens/QYLFormInteractive.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/QYLLocalized.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/ViewGeometry.h"

#include <QAbstractButton>
#include <QDir>
#include <QTest>

namespace {

using PdfFixtures::ref;

class FormButtonsLaunchTest : public LaunchFixture {
protected:
    void SetUp() override
    {
        LaunchFixture::SetUp();
        QYLLocalization::loadDefaultTable();
    }
    void TearDown() override
    {
        LaunchFixture::TearDown();
        QYLLocalization::setTable({});
    }
};

// A check box "agree" at (100, 700) and a radio group "size" with kids S at (100, 640) and
// L at (160, 640), each 24 x 24, all off, with appearances that fill the box when on.
void writeForm()
{
    PdfFixtures::PdfBuilder b;
    const auto onOff = [&b](const QByteArray &on) {
        const int onStream = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 24 24]", "0 g 0 0 24 24 re f");
        const int offStream = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 24 24]", "");
        return "/AP << /N << /" + on + ' ' + ref(onStream) + " /Off " + ref(offStream) + " >> >>";
    };
    const auto rect = [](int x, int y) {
        return "/Rect [" + QByteArray::number(x) + ' ' + QByteArray::number(y) + ' ' + QByteArray::number(x + 24) + ' ' +
               QByteArray::number(y + 24) + "] /F 4 /Type /Annot /Subtype /Widget /MK << /BC [0 0 0] >>";
    };
    const int agree = b.add("<< /FT /Btn /T (agree) /V /Off /AS /Off " + onOff("Yes") + ' ' + rect(100, 700) + " >>");
    const int size = b.reserve();
    const int s = b.add("<< /Parent " + ref(size) + " /AS /Off " + onOff("S") + ' ' + rect(100, 640) + " >>");
    const int l = b.add("<< /Parent " + ref(size) + " /AS /Off " + onOff("L") + ' ' + rect(160, 640) + " >>");
    b.set(size, "<< /FT /Btn /Ff 32768 /T (size) /Kids [" + ref(s) + ' ' + ref(l) + "] >>");
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec().withText(QStringLiteral("Order form")).withExtraEntries(
        "/Annots [" + ref(agree) + ' ' + ref(s) + ' ' + ref(l) + "]") };
    spec.extraCatalogEntries = "/AcroForm << /Fields [" + ref(agree) + ' ' + ref(size) + "] >>";
    EXPECT_TRUE(PdfFixtures::writePdf(QDir(AppPaths::documents()).filePath(QStringLiteral("Boxes.pdf")), spec, b));
}

// Which of the page's buttons are on, by the page point at their centre.
QList<QPointF> onButtons(QYLPDFPageView *pv)
{
    QList<QPointF> on;
    const auto widgets = pv->page()->getPageWidget();
    if (!widgets) return on;
    for (const QYLFormWidgetPtr &w : *widgets)
        if (auto *button = dynamic_cast<QYLFormButtonWidget *>(w.get()); button && button->isSelected()) on << w->rect().center();
    return on;
}

} // namespace

TEST_F(FormButtonsLaunchTest, ClicksTickACheckBoxAndPickARadioButtonAndTheyAreSavedAndReopened)
{
    writeForm();
    QYLAppDelegate *delegate = launch();
    ASSERT_TRUE(openFromHome(QStringLiteral("Boxes.pdf")));
    QYLPDFPageView *pv = settledPageView(0, true);
    ASSERT_TRUE(pv);
    QYLPDFDocumentController *viewer = openedViewer();
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(onButtons(pv).isEmpty());
    // The inside of the boxes, clear of their borders.
    const QRectF agreeInside(104, 704, 16, 16), largeInside(168, 648, 8, 8);
    const int agreeBefore = darkPixels(pv, agreeInside, "form-buttons-before.png");

    clickPagePoint(pv, { 112, 712 });
    ASSERT_TRUE(TestSupport::waitFor([&] { return onButtons(pv).size() == 1; }, 5000)) << "a click ticks the check box";
    clickPagePoint(pv, { 112, 652 });
    ASSERT_TRUE(TestSupport::waitFor([&] { return onButtons(pv).size() == 2; }, 5000));
    clickPagePoint(pv, { 172, 652 });
    // The group moves its mark from S to L.
    ASSERT_TRUE(TestSupport::waitFor([&] { return onButtons(pv) == QList<QPointF>({ { 112, 712 }, { 172, 652 } }); }, 5000))
        << "the other radio button of the group goes off";
    processEvents(200);
    EXPECT_GT(darkPixels(pv, agreeInside, "form-buttons-ticked.png"), agreeBefore + 20) << "the tick is drawn on the page";
    EXPECT_GT(darkPixels(pv, largeInside, "form-buttons-ticked-l.png"), 20);
    EXPECT_EQ(darkPixels(pv, QRectF(108, 648, 8, 8), "form-buttons-ticked-s.png"), 0) << "the mark left S";

    QTest::mouseClick(viewer->libraryButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return delegate->homeVC()->isVisible() && !openedViewer(); }, 15000));
    ASSERT_TRUE(openFromHome(QStringLiteral("Boxes.pdf")));
    QYLPDFPageView *again = settledPageView(0, true);
    ASSERT_TRUE(again);
    EXPECT_EQ(onButtons(again), QList<QPointF>({ { 112, 712 }, { 172, 652 } }));
    processEvents(200);
    EXPECT_GT(darkPixels(again, agreeInside, "form-buttons-reopened.png"), agreeBefore + 20);
}
