// What button and signature widgets draw, probed pixel by pixel on small y-up bitmaps of
// page space: the check mark only when selected and upright, the radio dot, highlight and
// required fills on screen against the background of a flattened drawing, hidden widgets,
// turned widgets kept inside their rectangle, captions in their strip and upright, icons only
// with /TP, the pressed alpha; signatures placed on the widget, removed, and degenerate ones
// kept without NaN; image-picker buttons by their script.
#include "FormFixtures.h"
#include "FormTestSupport.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "platform/DeviceProfile.h"
#include "platform/graphics/QYLDrawingContext.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace FormTest;
using FormFixtures::widgetEntries;
using PdfFixtures::ref;

namespace {

// A bitmap of `area` (page space) at `zoom` pixels per point.
struct Probe {
    // In points with y up, so area.y() is the lower edge on the page and area.bottom() the upper
    // one.
    QRectF area;
    double zoom;
    QImage image;

    // The pixel at a page point.
    QColor at(double x, double y) const
    {
        // Image rows run down while page y runs up, so rows count from area.bottom(). With area
        // (90, 90, 60, 60) at zoom 4, the point (100, 100) is pixel (40, 200). Points on the right
        // or lower edge of the area already fall outside the image, so probes must stay inside
        // them.
        const int px = int(std::floor((x - area.x()) * zoom)), py = int(std::floor((area.bottom() - y) * zoom));
        return image.pixelColor(px, py);
    }
    // Page-space bounding box of the pixels `test` accepts.
    template <class Test> QRectF boundsOf(Test test) const
    {
        // The extremes start reversed, so the first accepted pixel sets all four of them.
        int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (test(image.pixelColor(x, y))) {
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
        // With no accepted pixel x1 is still -1; the null rectangle returned is what the tests
        // check with isNull().
        if (x1 < 0) return {};
        // Adding 1 turns the last pixel's index into its outer edge: 640 accepted columns at zoom
        // 8 give 639 - 0 + 1 = 640, or 80 points. In the result top() is the lowest page y and
        // bottom() the highest.
        return QRectF(area.x() + x0 / zoom, area.bottom() - (y1 + 1) / zoom, (x1 - x0 + 1) / zoom, (y1 - y0 + 1) / zoom);
    }
};

// The alpha limit drops faint antialiased edges, and the three channel limits drop the coloured
// fills the tests use.
bool dark(const QColor &c) { return c.alpha() > 128 && c.red() < 90 && c.green() < 90 && c.blue() < 90; }
// Accepts a pixel of any colour; up to alpha 20 it still counts as empty.
bool inked(const QColor &c) { return c.alpha() > 20; }

// Draws one widget on a fresh bitmap, so that no ink of an earlier draw can reach a probe. The
// area times the zoom should give whole pixels, because the size is cut to int.
Probe draw(QYLFormWidget *widget, const QRectF &area, double zoom, bool highlight, bool flatten)
{
    QYLBitmapContext context(QSize(int(area.width() * zoom), int(area.height() * zoom)));
    // Scaling comes first so that the translation after it is in page points: (x, y) lands at ((x
    // - area.x()) * zoom, (y - area.y()) * zoom). In the other order the offset would be taken in
    // pixels.
    context.scaleCTM(zoom, zoom);
    context.translateCTM(-area.x(), -area.y());
    widget->drawInContext(&context, highlight, flatten);
    return { area, zoom, context.image() };
}

// Each test writes its own small PDF, opens it through open() and then draws single widgets with
// draw(). Calling open() comes first, since pageWidget() reads the page from m_document.
class FormWidgetDrawingTest : public FormTestBase {
protected:
    std::shared_ptr<QYLAcroForm> open(const FormFixtures::FormPdf &pdf)
    {
        const QString file = path("drawing.pdf");
        EXPECT_TRUE(pdf.write(file));
        m_document = QYLPDFDocument::create(file);
        // An ASSERT macro can only return from a void function, so a failure is recorded here and
        // null is returned for the caller's own ASSERT.
        EXPECT_TRUE(m_document);
        if (!m_document) return nullptr;
        // The cast yields null when the document has no form or one of another type, so callers
        // check the result before use.
        return std::dynamic_pointer_cast<QYLAcroForm>(m_document->getAcroForm());
    }
    // The page's own widget of the field (it knows its page).
    QYLFormWidgetPtr pageWidget(QYLFormField *field)
    {
        // A null field gives a null widget, so a failed lookup by name ends in the caller's ASSERT
        // and not in a crash.
        const QYLFormWidgetPtr w = field ? field->getWidgetAtIndex(0) : nullptr;
        const auto widgets = m_document->loadPage(0)->getPageWidget();
        if (!w || !widgets) return nullptr;
        // Compares pointers, not contents: the page has to list the very object that the field
        // holds.
        for (const QYLFormWidgetPtr &p : *widgets)
            if (p == w) return p;
        return nullptr;
    }
    // Held by the fixture so that the document stays open after open() returns; another open()
    // replaces it.
    QYLPDFDocumentPtr m_document;
};

// Null for a missing field or a widget of another kind. The raw pointer owns nothing, so the form
// has to stay alive while it is used.
QYLFormButtonWidget *button(QYLFormField *field, int i = 0)
{
    return field ? dynamic_cast<QYLFormButtonWidget *>(field->getWidgetAtIndex(i).get()) : nullptr;
}

} // namespace

// Draws the same widget off, on and off again, and judges the mark's direction from where its dark
// pixels lie.
TEST_F(FormWidgetDrawingTest, ACheckBoxDrawsAnUprightMarkOnlyWhenSelected)
{
    FormFixtures::FormPdf pdf;
    const int box = pdf.add("<< /FT /Btn /T (agree) /V /Off /AS /Off /AP " + FormFixtures::onOffAppearance(pdf, "Yes") + ' ' +
                            widgetEntries(pdf, 100, 100, 40, 40) + " >>");
    // One dictionary is both the field and its widget, so the same number is registered in both
    // places.
    pdf.root(box);
    pdf.widget(box);
    auto form = open(pdf);
    ASSERT_TRUE(form);
    QYLFormButtonWidget *w = button(form->findFieldByName("agree"));
    ASSERT_TRUE(w);
    // Both /V and /AS say Off here, so the name Yes can only come from the appearance dictionary.
    EXPECT_EQ(w->onStr(), "Yes");
    // Ten points of margin on each side, so that ink straying out of the box would be seen.
    const QRectF area(90, 90, 60, 60);
    EXPECT_TRUE(draw(w, area, 4, false, false).boundsOf(dark).isNull()) << "no mark while off";

    w->setState(true);
    const Probe on = draw(w, area, 4, false, false);
    const QRectF mark = on.boundsOf(dark);
    ASSERT_FALSE(mark.isNull()) << "the mark once selected";
    // Half a point, two pixels at zoom 4, is left for antialiasing.
    EXPECT_TRUE(QRectF(100, 100, 40, 40).adjusted(-0.5, -0.5, 0.5, 0.5).contains(mark)) << "inside the box";
    EXPECT_GT(mark.width(), 16);
    // ✓: its long stroke rises to the upper right, the short one starts at the left below it.
    // In the top quarter of the mark only its right half is inked; upside down or mirrored
    // it would be the left.
    const QRectF top(mark.x(), mark.bottom() - mark.height() / 4, mark.width(), mark.height() / 4);
    int left = 0, right = 0;
    // At zoom 4 a pixel is 0.25 points wide, so this steps pixel by pixel; the offset of 0.125 in
    // x hits the middle of each column. The conditional picks the counter to raise, and dark()
    // adds 0 or 1 to it.
    for (double y = top.top() + 0.25; y < top.bottom(); y += 0.25)
        for (double x = top.left() + 0.125; x < top.right(); x += 0.25)
            (x < mark.center().x() ? left : right) += dark(on.at(x, y));
    EXPECT_GT(right, 10);
    EXPECT_EQ(left, 0) << "upright and not mirrored";

    w->setState(false);
    EXPECT_TRUE(draw(w, area, 4, false, false).boundsOf(dark).isNull());
}

// Two kids of one group are drawn separately, first with /V naming the first one, then after the
// second is chosen.
TEST_F(FormWidgetDrawingTest, ARadioButtonDrawsItsRingAndTheDotOfTheSelectedChoice)
{
    FormFixtures::FormPdf pdf;
    // The kids name their parent and the group names its kids, so the group's number is reserved
    // first and its dictionary is set once both kids exist.
    const int group = pdf.reserve();
    const int a = pdf.add("<< /Parent " + ref(group) + " /AS /A /AP " + FormFixtures::onOffAppearance(pdf, "A") + ' ' +
                          widgetEntries(pdf, 100, 100, 40, 40) + " >>");
    const int b = pdf.add("<< /Parent " + ref(group) + " /AS /Off /AP " + FormFixtures::onOffAppearance(pdf, "B") + ' ' +
                          widgetEntries(pdf, 200, 100, 40, 40) + " >>");
    // 32768 is the radio flag among the button flags. /V /A selects the first kid, whose on state
    // is named A.
    pdf.set(group, "<< /FT /Btn /Ff 32768 /T (pick) /V /A /Kids [" + ref(a) + ' ' + ref(b) + "] >>");
    // Only the group is a root field; the kids are reached through /Kids and are the widgets on
    // the page.
    pdf.root(group);
    pdf.widget(a);
    pdf.widget(b);
    auto form = open(pdf);
    ASSERT_TRUE(form);
    QYLFormField *root = form->findFieldByName("pick");
    ASSERT_TRUE(root && root->children().size() == 2);
    QYLFormButtonWidget *first = button(root->children()[0].get());
    QYLFormButtonWidget *second = button(root->children()[1].get());
    ASSERT_TRUE(first && second);

    // The box spans 100 to 140, so its centre is (120, 120) and its half width 20. A dot over the
    // inner half reaches x = 130: 129 is inside it, 134 in the gap, and 139.8 in the last pixel
    // column before the box's edge.
    Probe p = draw(first, QRectF(95, 95, 50, 50), 4, false, false);
    EXPECT_TRUE(dark(p.at(120, 120))) << "the dot";
    EXPECT_TRUE(dark(p.at(129, 120))) << "the dot fills the inner half";
    EXPECT_FALSE(inked(p.at(134, 120))) << "between dot and ring";
    EXPECT_TRUE(dark(p.at(139.8, 120))) << "the ring";
    // This corner is about 27.6 points from the centre, well outside a circle of radius 20, so
    // only a square outline would ink it.
    EXPECT_FALSE(inked(p.at(100.5, 100.5))) << "no square for a radio button";
    p = draw(second, QRectF(195, 95, 50, 50), 4, false, false);
    EXPECT_FALSE(inked(p.at(220, 120))) << "no dot off";
    EXPECT_TRUE(dark(p.at(239.8, 120)));

    // Choosing the second moves the dot: the snapshots follow the group's value.
    second->setState(true);
    EXPECT_FALSE(inked(draw(first, QRectF(95, 95, 50, 50), 4, false, false).at(120, 120)));
    EXPECT_TRUE(dark(draw(second, QRectF(195, 95, 50, 50), 4, false, false).at(220, 120)));
}

// All three boxes have a green background, so a probe at the middle tells which fill was used.
TEST_F(FormWidgetDrawingTest, HighlightRequiredAndFlattenedFillsAndHiddenWidgets)
{
    FormFixtures::FormPdf pdf;
    // Field flag 2 marks the field as required.
    const int required = pdf.add("<< /FT /Btn /Ff 2 /T (req) /V /Off /AS /Off /MK << /BG [0 1 0] >> /AP " +
                                 FormFixtures::onOffAppearance(pdf, "Yes") + ' ' + widgetEntries(pdf, 100, 100, 20, 20) + " >>");
    const int plain = pdf.add("<< /FT /Btn /T (plain) /V /Off /AS /Off /MK << /BG [0 1 0] >> /AP " +
                              FormFixtures::onOffAppearance(pdf, "Yes") + ' ' + widgetEntries(pdf, 200, 100, 20, 20) + " >>");
    // Annotation flag 2 means hidden. The box is selected and has a background, so both would show
    // if the flag were ignored.
    const int hidden = pdf.add("<< /FT /Btn /T (hidden) /F 2 /V /Yes /AS /Yes /MK << /BG [0 1 0] >> /AP " +
                               FormFixtures::onOffAppearance(pdf, "Yes") + ' ' + widgetEntries(pdf, 300, 100, 20, 20) + " >>");
    for (int n : { required, plain, hidden }) {
        pdf.root(n);
        pdf.widget(n);
    }
    auto form = open(pdf);
    ASSERT_TRUE(form);
    QYLFormButtonWidget *req = button(form->findFieldByName("req"));
    QYLFormButtonWidget *pl = button(form->findFieldByName("plain"));
    QYLFormButtonWidget *hid = button(form->findFieldByName("hidden"));
    ASSERT_TRUE(req && pl && hid);
    // Compares 8-bit channels as plain integers, whatever way QColor stores the colour.
    const auto rgb = [](const QColor &c) { return std::make_tuple(c.red(), c.green(), c.blue(), c.alpha()); };

    // On screen with highlighting: the required colour; the plain box the highlight colour
    // (0.4, 0.6, 1.0 at 0.3, stored premultiplied).
    EXPECT_EQ(rgb(draw(req, QRectF(95, 95, 30, 30), 2, true, false).at(110, 110)), std::make_tuple(254, 211, 217, 255));
    const QColor highlight = draw(pl, QRectF(195, 95, 30, 30), 2, true, false).at(210, 110);
    // 0.3 * 255 is 76.5, hence 77 with one step of tolerance.
    EXPECT_NEAR(highlight.alpha(), 77, 1);
    // Premultiplied in 8 bits, red 0.4 is kept as 31 and reads back as 31 / 77, about 0.403, so
    // the comparison cannot be exact.
    EXPECT_NEAR(highlight.redF(), 0.4, 0.02);
    EXPECT_NEAR(highlight.blueF(), 1.0, 0.02);
    // A flattened copy, drawn without highlighting: the background colour.
    EXPECT_EQ(rgb(draw(req, QRectF(95, 95, 30, 30), 2, false, true).at(110, 110)), std::make_tuple(0, 255, 0, 255));
    EXPECT_EQ(rgb(draw(pl, QRectF(195, 95, 30, 30), 2, false, true).at(210, 110)), std::make_tuple(0, 255, 0, 255));
    // Hidden: nothing at all, highlighted or not.
    for (const bool h : { true, false })
        EXPECT_TRUE(draw(hid, QRectF(290, 90, 40, 40), 2, h, !h).boundsOf(inked).isNull());
}

// Four push buttons, far apart on the page, each drawn alone: icon with caption, caption only,
// pressed, and turned.
TEST_F(FormWidgetDrawingTest, PushButtonsPlaceCaptionAndIconByTPAndShowThePress)
{
    FormFixtures::FormPdf pdf;
    // The form is empty, because only the presence of /I matters here; the picture itself is set
    // on the annotation further down.
    const int xobject = pdf.addStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "");
    const QByteArray icon = " /I " + ref(xobject);
    // 65536 is the push button flag, and /TP 2 puts the caption below the icon.
    const int below = pdf.add("<< /FT /Btn /Ff 65536 /T (below) /MK << /TP 2 /CA (L) " + icon + " >> " +
                              widgetEntries(pdf, 100, 100, 80, 60) + " >>");
    const int noTP = pdf.add("<< /FT /Btn /Ff 65536 /T (noTP) /MK << /CA (L) " + icon + " >> " + widgetEntries(pdf, 100, 300, 80, 60) + " >>");
    const int pressed = pdf.add("<< /FT /Btn /Ff 65536 /T (pressed) /isHighlight true /MK << /BG [0 0 1] >> " +
                                widgetEntries(pdf, 100, 500, 80, 60) + " >>");
    // The rectangle is 30 wide and 90 high, so after the quarter turn the content has 90 points
    // for its line of text.
    const int turned = pdf.add("<< /FT /Btn /Ff 65536 /T (turned) /MK << /R 90 /BG [1 0 0] /CA (Turned) >> " +
                               widgetEntries(pdf, 300, 100, 30, 90) + " >>");
    for (int n : { below, noTP, pressed, turned }) {
        pdf.root(n);
        pdf.widget(n);
    }
    auto form = open(pdf);
    ASSERT_TRUE(form);
    QYLFormButtonWidget *b = button(form->findFieldByName("below"));
    QYLFormButtonWidget *n = button(form->findFieldByName("noTP"));
    QYLFormButtonWidget *p = button(form->findFieldByName("pressed"));
    QYLFormButtonWidget *t = button(form->findFieldByName("turned"));
    ASSERT_TRUE(b && n && p && t);
    // Red appears in no other part of these two buttons, so every red pixel comes from the icon.
    QImage red(80, 60, QImage::Format_ARGB32_Premultiplied);
    red.fill(Qt::red);
    for (QYLFormButtonWidget *w : { b, n }) {
        // The icon is set on the annotation directly, so refreshDrawState() has to follow before
        // the widget is drawn.
        w->annot()->annotRef()->setIcon(red);
        w->refreshDrawState();
    }
    const auto isRed = [](const QColor &c) { return c.alpha() > 200 && c.red() > 200 && c.green() < 60 && c.blue() < 60; };

    // /TP 2: the icon over the whole rectangle, the caption in the bottom strip, one
    // caption line high, upright.
    const double lh = QYLFormWidgetDrawing::captionLineHeight();
    // Keeps the strip checks below meaningful: a line height near 0 or near the 60 points of the
    // button would make them fail or pass for the wrong reason.
    ASSERT_GT(lh, 9);
    ASSERT_LT(lh, 16);
    Probe probe = draw(b, QRectF(100, 100, 80, 60), 8, false, false);
    // A bounding box only needs red at the outer edges, so the caption drawn over the icon does
    // not disturb it.
    EXPECT_EQ(probe.boundsOf(isRed), QRectF(100, 100, 80, 60)) << "the icon fills the rectangle";
    const QRectF caption = probe.boundsOf(dark);
    ASSERT_FALSE(caption.isNull());
    EXPECT_GE(caption.top(), 100);
    EXPECT_LE(caption.bottom(), 100 + lh) << "within the bottom strip";
    EXPECT_NEAR(caption.center().x(), 140, 1.5) << "centred";
    // "L": the foot of the letter is in its lowest rows, its stem alone at the top.
    int footWidth = 0, headWidth = 0;
    // One step is one pixel at zoom 8. The rows are taken 0.3 points, or 2.4 pixels, inside the
    // caption's bounds, to miss the blended outermost row.
    for (double x = caption.left(); x < caption.right(); x += 1 / 8.0) {
        footWidth += dark(probe.at(x, caption.top() + 0.3));
        headWidth += dark(probe.at(x, caption.bottom() - 0.3));
    }
    EXPECT_GT(footWidth, headWidth * 2) << "upright";
    int leftOfStem = 0;
    // Scans only the left half of the upper row; a mirrored L would have its stem in the right
    // half.
    for (double x = caption.left(); x < caption.left() + caption.width() / 2; x += 1 / 8.0) leftOfStem += dark(probe.at(x, caption.bottom() - 0.3));
    EXPECT_GT(leftOfStem, 0) << "the stem is on the left: not mirrored";

    // Without /TP the button is caption-only, whatever /MK /I says.
    EXPECT_FALSE(n->isIconButton());
    probe = draw(n, QRectF(100, 300, 80, 60), 4, false, false);
    EXPECT_TRUE(probe.boundsOf(isRed).isNull()) << "no icon";
    const QRectF centred = probe.boundsOf(dark);
    ASSERT_FALSE(centred.isNull());
    // The button spans y 300 to 360, so its middle is 330.
    EXPECT_NEAR(centred.center().y(), 330, 3) << "the caption in the middle";

    // The press: the fill at alpha 0.8.
    EXPECT_NEAR(draw(p, QRectF(100, 500, 80, 60), 2, false, false).at(140, 530).alpha(), 204, 1);
    // The value comes first and the key second. Only this entry changes before the redraw, so the
    // full alpha that follows is due to it.
    p->annot()->setObject(false, QStringLiteral("isHighlight"));
    p->refreshDrawState();
    EXPECT_EQ(draw(p, QRectF(100, 500, 80, 60), 2, false, false).at(140, 530).alpha(), 255);

    // /MK /R 90: the content turned inside the widget's own rectangle.
    probe = draw(t, QRectF(280, 80, 70, 130), 4, false, false);
    // Exact equality works because the widget's edges fall on whole pixels at zoom 4.
    EXPECT_EQ(probe.boundsOf(inked), QRectF(300, 100, 30, 90));
    EXPECT_FALSE(probe.boundsOf(dark).isNull()) << "the caption is drawn";
    EXPECT_GT(probe.boundsOf(dark).height(), probe.boundsOf(dark).width()) << "and runs up the turned button";
}

// The same method call is looked for in a script stream, an empty stream and a script string.
TEST_F(FormWidgetDrawingTest, ImagePickersAreKnownByTheirScript)
{
    FormFixtures::FormPdf pdf;
    const int picker = pdf.addStream("", "event.target.buttonImportIcon();");
    const int empty = pdf.addStream("", "");
    const int a = pdf.add("<< /FT /Btn /Ff 65536 /T (picker) /MK << /TP 1 >> /A << /S /JavaScript /JS " + ref(picker) + " >> " +
                          widgetEntries(pdf, 100, 100, 40, 40) + " >>");
    const int b = pdf.add("<< /FT /Btn /Ff 65536 /T (empty) /MK << /TP 1 >> /A << /S /JavaScript /JS " + ref(empty) + " >> " +
                          widgetEntries(pdf, 200, 100, 40, 40) + " >>");
    // The doubled backslashes leave \( and \) in the file, which a PDF string reads as plain
    // parentheses. This button has no /TP, so the script alone has to decide.
    const int c = pdf.add("<< /FT /Btn /Ff 65536 /T (text) /A << /S /JavaScript /JS (this.buttonImportIcon\\(\\)) >> " +
                          widgetEntries(pdf, 300, 100, 40, 40) + " >>");
    for (int n : { a, b, c }) {
        pdf.root(n);
        pdf.widget(n);
    }
    auto form = open(pdf);
    ASSERT_TRUE(form);
    EXPECT_TRUE(button(form->findFieldByName("picker"))->isImagePicker());
    EXPECT_FALSE(button(form->findFieldByName("empty"))->isImagePicker());
    EXPECT_TRUE(button(form->findFieldByName("text"))->isImagePicker());

    // Highlighted on screen, an image picker without an icon shows the placeholder; not
    // in an appearance stream.
    QYLFormButtonWidget *w = button(form->findFieldByName("picker"));
    // The highlight fill has an alpha of about 77, so a limit of 200 finds the placeholder and not
    // the highlight.
    EXPECT_FALSE(draw(w, QRectF(100, 100, 40, 40), 1, true, false).boundsOf([](const QColor &c) { return c.alpha() > 200; }).isNull());
    w->setRenderInAPContext(true);
    EXPECT_TRUE(draw(w, QRectF(100, 100, 40, 40), 1, true, false).boundsOf([](const QColor &c) { return c.alpha() > 200; }).isNull());
    // The setting stays on the widget until it is changed, so it is put back after the draw.
    w->setRenderInAPContext(false);
}

// Follows one widget from unsigned to signed and back, then gives a second one a drawing without
// height.
TEST_F(FormWidgetDrawingTest, ASignatureRestsOnTheWidgetAsTallAsItAndDeletingShowsThePlaceholder)
{
    FormFixtures::FormPdf pdf;
    const int sign = pdf.add("<< /FT /Sig /T (sign) " + widgetEntries(pdf, 100, 100, 120, 20) + " >>");
    const int flat = pdf.add("<< /FT /Sig /T (flat) " + widgetEntries(pdf, 100, 300, 120, 20) + " >>");
    for (int n : { sign, flat }) {
        pdf.root(n);
        pdf.widget(n);
    }
    auto form = open(pdf);
    ASSERT_TRUE(form);
    // pageWidget() loads page 0 and finds the widget there, which the check for a page below
    // depends on.
    auto *w = dynamic_cast<QYLFormWidgetSign *>(pageWidget(form->findFieldByName("sign")).get());
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->annot()->page()) << "the page's own widget";
    EXPECT_FALSE(w->hasSign());
    // Opaque and clearly more blue than red: black ink fails on the colour and the translucent
    // highlight on the alpha.
    const auto placeholder = [](const QColor &c) { return c.alpha() > 200 && c.blue() > c.red() + 40; };
    EXPECT_FALSE(draw(w, QRectF(90, 90, 140, 40), 1, true, false).boundsOf(placeholder).isNull()) << "the placeholder";
    EXPECT_TRUE(draw(w, QRectF(90, 90, 140, 40), 1, false, true).boundsOf(placeholder).isNull()) << "none flattened";

    // A pad drawing 3 times wider than high (pad coordinates, y down): a diagonal from its
    // top-left corner to its bottom-right one.
    const QVariantMap ink { { "Rect", QVariantList { 0.0, 0.0, 300.0, 100.0 } },
                            { "InkList", QVariantList { QVariant(QVariantList { 0.0, 0.0, 300.0, 100.0 }) } },
                            { "C", QVariantList { 0.0, 0.0, 0.0 } },
                            { "BS", QVariantMap { { "W", 2.0 } } } };
    // The scale is the widget's height over the drawing's, 20 / 100 = 0.2, so 300 x 100 becomes 60
    // x 20. Centred between x 100 and 220, it runs from 130 to 190.
    w->saveSignatureWithData(ink);
    EXPECT_TRUE(w->hasSign());
    const QVariantMap placed = w->signData().toMap();
    const QRectF r = QYLRectFromNumberArray(placed.value("Rect"));
    EXPECT_NEAR(r.height(), 20, 1e-4) << "as tall as the widget";
    EXPECT_NEAR(r.width(), 60, 1e-4);
    EXPECT_NEAR(r.center().x(), 160, 1e-4) << "centred";
    // In page space top() is the smaller y, which is the lower edge.
    EXPECT_NEAR(r.top(), 100, 1e-4) << "on the lower edge";
    const QVariantList stroke = QYLPDFValue::arrayOf(QYLPDFValue::arrayOf(placed.value("InkList")).value(0));
    ASSERT_EQ(stroke.size(), 4);
    // The pad's corner (0, 0) goes to x = 130 + 0 * 0.2 and y = 100 + (100 - 0) * 0.2 = 120; (300,
    // 100) goes to (190, 100).
    EXPECT_NEAR(stroke[0].toDouble(), 130, 1e-3);
    EXPECT_NEAR(stroke[1].toDouble(), 120, 1e-3) << "the pad's top is the page's top";
    EXPECT_NEAR(stroke[2].toDouble(), 190, 1e-3);
    EXPECT_NEAR(stroke[3].toDouble(), 100, 1e-3);
    // The mark, not a placeholder signature value.
    EXPECT_TRUE(w->annot()->objectForKey(QStringLiteral("QYLSigned")).toBool());
    EXPECT_FALSE(w->annot()->objectForKey(QStringLiteral("V")).isValid());
    // Neither the annotation nor the field may carry a /V, or the file would claim a signature
    // value that does not exist.
    EXPECT_FALSE(w->field()->getFieldValue().isValid());
    EXPECT_TRUE(w->isModified());
    const Probe signedProbe = draw(w, QRectF(90, 90, 140, 40), 4, true, false);
    const QRectF inkBounds = signedProbe.boundsOf(dark);
    // The bounds of the stroke's points take no account of line width or antialiasing, hence 1.5
    // points around them.
    EXPECT_TRUE(r.adjusted(-1.5, -1.5, 1.5, 1.5).contains(inkBounds)) << "the ink where it was placed";
    // Halfway between (130, 120) and (190, 100).
    EXPECT_TRUE(dark(signedProbe.at(160, 110))) << "the diagonal's middle";
    EXPECT_TRUE(signedProbe.boundsOf(placeholder).isNull());

    // Has to undo every trace of saving: the ink, the mark and the appearance, and it must not
    // leave a /V behind.
    w->deleteSign();
    EXPECT_FALSE(w->hasSign());
    EXPECT_FALSE(w->signData().isValid());
    EXPECT_FALSE(w->annot()->objectForKey(QStringLiteral("QYLSigned")).isValid());
    EXPECT_FALSE(w->annot()->objectForKey(QStringLiteral("V")).isValid());
    EXPECT_FALSE(w->field()->getFieldValue().isValid());
    EXPECT_TRUE(w->removedAP());
    const Probe after = draw(w, QRectF(90, 90, 140, 40), 1, true, false);
    EXPECT_FALSE(after.boundsOf(placeholder).isNull()) << "the placeholder again";
    EXPECT_TRUE(after.boundsOf(dark).isNull());

    // A signature whose /Rect has no height stays as drawn, with no NaN in it.
    auto *f = dynamic_cast<QYLFormWidgetSign *>(pageWidget(form->findFieldByName("flat")).get());
    ASSERT_TRUE(f);
    QVariantMap degenerate = ink;
    // Both y values are 50, so the height is 0. Scaling by 20 / 0 would give infinity, and 0 times
    // infinity is NaN.
    degenerate.insert("Rect", QVariantList { 0.0, 50.0, 300.0, 50.0 });
    // The QVariant around the stroke keeps it as one element of the outer list; without it the
    // braces could be read as a copy of the stroke's own four numbers.
    degenerate.insert("InkList", QVariantList { QVariant(QVariantList { 0.0, 50.0, 300.0, 50.0 }) });
    f->saveSignatureWithData(degenerate);
    const QVariantMap kept = f->signData().toMap();
    // The numbers stay in pad coordinates, exactly as they were passed in.
    EXPECT_EQ(kept.value("InkList"), degenerate.value("InkList"));
    EXPECT_EQ(kept.value("Rect"), degenerate.value("Rect"));
    for (const QVariant &v : QYLPDFValue::arrayOf(QYLPDFValue::arrayOf(kept.value("InkList")).value(0))) EXPECT_TRUE(std::isfinite(v.toDouble()));
}

// Nothing is saved or drawn here, so hasSign() has only /V to go by: a signature dictionary
// counts, a text string does not.
TEST_F(FormWidgetDrawingTest, ASignatureValueInTheFileCountsAsSigned)
{
    FormFixtures::FormPdf pdf;
    const int value = pdf.add("<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 10 20 30] /Contents <0011> >>");
    const int sign = pdf.add("<< /FT /Sig /T (real) /V " + ref(value) + ' ' + widgetEntries(pdf, 100, 100, 120, 20) + " >>");
    const int other = pdf.add("<< /FT /Sig /T (text) /V (not a signature) " + widgetEntries(pdf, 100, 200, 120, 20) + " >>");
    for (int n : { sign, other }) {
        pdf.root(n);
        pdf.widget(n);
    }
    auto form = open(pdf);
    ASSERT_TRUE(form);
    auto *real = dynamic_cast<QYLFormWidgetSign *>(form->findFieldByName("real")->getWidgetAtIndex(0).get());
    auto *text = dynamic_cast<QYLFormWidgetSign *>(form->findFieldByName("text")->getWidgetAtIndex(0).get());
    ASSERT_TRUE(real && text);
    EXPECT_TRUE(real->hasSign());
    EXPECT_FALSE(text->hasSign());
}

// A tile render draws the widgets on its own thread while the main thread switches the
// check box and signs and unsigns the signature (run it under ThreadSanitizer to see the
// snapshots keep the threads apart).
TEST_F(FormWidgetDrawingTest, WidgetsDrawOnAnotherThreadWhileTheirValuesChange)
{
    FormFixtures::FormPdf pdf;
    const int box = pdf.add("<< /FT /Btn /T (agree) /V /Off /AS /Off /AP " + FormFixtures::onOffAppearance(pdf, "Yes") + ' ' +
                            widgetEntries(pdf, 10, 10, 20, 20) + " >>");
    const int sign = pdf.add("<< /FT /Sig /T (sign) " + widgetEntries(pdf, 40, 10, 120, 20) + " >>");
    for (int n : { box, sign }) {
        pdf.root(n);
        pdf.widget(n);
    }
    auto form = open(pdf);
    ASSERT_TRUE(form);
    QYLFormButtonWidget *check = button(form->findFieldByName("agree"));
    auto *signature = dynamic_cast<QYLFormWidgetSign *>(pageWidget(form->findFieldByName("sign")).get());
    ASSERT_TRUE(check && signature);
    const auto widgets = m_document->loadPage(0)->getPageWidget();
    ASSERT_TRUE(widgets);

    // The two threads share these atomics for control: the main thread sets stop, the drawing
    // thread counts finished frames.
    std::atomic<bool> stop { false };
    std::atomic<int> frames { 0 };
    // The lambda captures by reference, so the locals must outlive the thread. Do not put an
    // ASSERT between here and join(): its early return would destroy a running std::thread and end
    // the process.
    std::thread tile([&] {
        while (!stop.load()) {
            // Each frame has its own context, so the widgets are the only drawing objects both
            // threads touch. 170 x 40 covers both of them, the wider one ending at x = 160.
            QYLBitmapContext context(QSize(170, 40));
            for (const QYLFormWidgetPtr &w : *widgets) w->drawInContext(&context, true, false);
            frames.fetch_add(1);
        }
    });
    const QVariantMap ink { { "Rect", QVariantList { 0.0, 0.0, 30.0, 10.0 } },
                            { "InkList", QVariantList { QVariant(QVariantList { 0.0, 0.0, 30.0, 10.0 }) } } };
    // Goes on until there have been at least 200 changes and 20 frames. Without the second
    // condition the changes could be over before the other thread had drawn much.
    for (int i = 0; i < 200 || frames.load() < 20; ++i) {
        // Even rounds select the box and sign, odd rounds undo both, so each round really changes
        // the state.
        check->setState(i % 2 == 0);
        if (i % 2 == 0) signature->saveSignatureWithData(ink);
        else signature->deleteSign();
    }
    // Must come before join(), which would otherwise wait for a loop that never ends.
    stop.store(true);
    tile.join();
    EXPECT_GE(frames.load(), 20);
}

// A widget whose /Rect or /MK /R is not finite draws nothing (and does not turn the context
// by NaN degrees); the same widget with finite numbers draws.
TEST_F(FormWidgetDrawingTest, NonFiniteRectanglesAndRotationsDrawNothing)
{
    // Built in memory because PDF number syntax cannot write infinity or NaN. An invalid QVariant
    // as rotation leaves /R out.
    const auto checkBox = [](int num, const QVariantList &r, const QVariant &rotation) {
        QVariantMap mk { { "BG", QVariantList { 0.0, 0.0, 1.0 } } };
        if (rotation.isValid()) mk.insert("R", rotation);
        return object(num, { { "FT", name("Btn") }, { "T", QStringLiteral("b%1").arg(num) }, { "Type", name("Annot") },
                             { "Subtype", name("Widget") }, { "Rect", r }, { "MK", mk } });
    };
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const auto good = checkBox(1, { 10.0, 10.0, 30.0, 30.0 }, qint64(90));
    // Each of the three bad boxes has a single non-finite number, so a failure points to one
    // check: the right edge, the lower edge or the rotation.
    const auto infinite = checkBox(2, { 10.0, 10.0, inf, 30.0 }, QVariant());
    const auto notANumber = checkBox(3, { 10.0, nan, 30.0, 30.0 }, QVariant());
    const auto turnedByNaN = checkBox(4, { 10.0, 10.0, 30.0, 30.0 }, nan);
    auto form = formOf({ good, infinite, notANumber, turnedByNaN });
    ASSERT_TRUE(form);
    // A missing widget returns -1, which matches neither 400 nor 0, so it cannot pass for one that
    // draws nothing.
    const auto drawnPixels = [&](const char *fieldName) {
        QYLFormButtonWidget *w = button(form->findFieldByName(fieldName));
        EXPECT_TRUE(w) << fieldName;
        if (!w) return -1;
        QYLBitmapContext context(QSize(40, 40));
        // Flattened and without highlight, so the blue background fills the box and its pixels can
        // be counted.
        w->drawInContext(&context, false, true);
        const QImage image = context.image();
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y).alpha() > 0;
        return n;
    };
    // At one pixel per point the 20 x 20 box covers 400 pixels, and a quarter turn about its
    // centre maps the square onto itself.
    EXPECT_EQ(drawnPixels("b1"), 400) << "the turned box stays on its own 20 x 20 points";
    EXPECT_EQ(drawnPixels("b2"), 0);
    EXPECT_EQ(drawnPixels("b3"), 0);
    EXPECT_EQ(drawnPixels("b4"), 0);
}

// An imported picture becomes an icon of the widget's size at the screen's scale, on the
// background colour, leaving the caption's strip free; clearing the icon stores the widget
// without /MK /I on its page.
TEST_F(FormWidgetDrawingTest, IconsAreComposedForTheCaptionAndClearedIconsAreStored)
{
    FormFixtures::FormPdf pdf;
    // Gives /MK an /I entry in the file, so that clearing the icon has something to remove.
    const int xobject = pdf.addStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "");
    const int below = pdf.add("<< /FT /Btn /Ff 65536 /T (below) /MK << /TP 2 /BG [0 1 0] /CA (Go) /I " + ref(xobject) + " >> " +
                              widgetEntries(pdf, 100, 100, 80, 60) + " >>");
    pdf.root(below);
    pdf.widget(below);
    const QString file = path("drawing.pdf");
    {
        auto form = open(pdf);
        ASSERT_TRUE(form);
        auto *w = dynamic_cast<QYLFormButtonWidget *>(pageWidget(form->findFieldByName("below")).get());
        ASSERT_TRUE(w);
        // A fixed scale makes the expected size independent of the machine. The profile is shared,
        // so it is reset right after the call and before the first ASSERT, which could leave the
        // test early.
        DeviceProfile profile = DeviceProfile::current();
        profile.screenScale = 2;
        DeviceProfile::setCurrent(profile);
        QImage picture(50, 50, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::red);
        const QImage icon = w->iconImageFromOriginalImage(picture);
        DeviceProfile::resetToMachine();
        ASSERT_EQ(icon.size(), QSize(160, 120)) << "80 x 60 points at scale 2";
        EXPECT_EQ(icon.devicePixelRatio(), 2);
        // In icon pixels the strip is lh * 2 rows high. The probes 2 rows before and 4 rows after
        // its edge stay clear of rows where the two colours may blend.
        const double lh = QYLFormWidgetDrawing::captionLineHeight();
        // The strip of one caption line at the top stays background; the picture fits below.
        EXPECT_EQ(icon.pixelColor(80, int(lh * 2) - 2), QColor(0, 255, 0)) << "the caption's strip";
        EXPECT_EQ(icon.pixelColor(80, int(lh * 2) + 4), QColor(255, 0, 0)) << "the picture";
        // The square picture can be no wider than the rows left to it, fewer than 120 of the 160
        // columns, so background remains at the sides and column 2 lies in it.
        EXPECT_EQ(icon.pixelColor(2, 110), QColor(0, 255, 0)) << "aspect fit: background beside the square picture";

        // A picture of any size gives an icon of the widget's size.
        const QImage huge = w->iconImageFromOriginalImage(QImage(6000, 100, QImage::Format_RGB32));
        // The machine's own scale applies again, so only the upper limit is checked and not an
        // exact size.
        EXPECT_LE(std::max(huge.width(), huge.height()), QYLFormWidgetDrawing::kMaxPictureSide);

        w->clearButtonIcon();
        EXPECT_FALSE(QYLPDFValue::entry(w->annot()->objectForKey(QStringLiteral("MK")), QStringLiteral("I")).isValid());
        // Whether this is an icon button follows from /TP, which clearing leaves alone, so a new
        // picture can still be set.
        EXPECT_TRUE(w->isIconButton()) << "/TP stays";
        // Lets go of the document here, and the end of the scope lets go of the form, so the
        // second opening starts without these objects.
        m_document.reset();
    }
    // The page stored the change: the document opened again reads it from its cache.
    m_document = QYLPDFDocument::create(file);
    ASSERT_TRUE(m_document && m_document->getAcroForm());
    const auto widgets = m_document->loadPage(0)->getPageWidget();
    ASSERT_TRUE(widgets && widgets->size() == 1);
    // /MK may be a reference, so it is resolved before its entries are read.
    const QVariant mk = QYLPDFValue::resolved(widgets->at(0)->annot()->objectForKey(QStringLiteral("MK")));
    EXPECT_FALSE(QYLPDFValue::entry(mk, QStringLiteral("I")).isValid());
    // Shows that /MK was stored without /I and not lost as a whole.
    EXPECT_TRUE(QYLPDFValue::entry(mk, QStringLiteral("BG")).isValid());
}
