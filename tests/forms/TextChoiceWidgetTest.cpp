// What text and choice widgets draw, by their layout records and by pixel probes of y-up
// bitmaps of page space: automatic sizes, password stars, comb cells, list box scrolling, the
// combo arrow on screen only, read-only widgets refusing changes, and rich text that draws
// images only from data: addresses.
#include "FormTestSupport.h"
#include "platform/graphics/QYLDrawingContext.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <cmath>

using namespace FormTest;

namespace {

// Builds a one-field form in memory and checks how its text or choice widget lays out, draws and
// takes changes. widget() makes the form and answers its widget. A test then either hands
// stateOf() to a layout function and compares the record, or paints with draw() and reads pixels
// with at(). Those two must agree on page area and zoom, or the probes land on other points. Each
// call of widget() replaces m_form, so a test finishes with one widget before it asks for the
// next.
class TextChoiceWidgetTest : public FormTestBase {
protected:
    // A one-widget field over `extra` entries; its widget.
    QYLFormWidget *widget(const QString &type, const QVariantMap &extra, double w = 200, double h = 20)
    {
        QVariantMap dict { { "Type", name("Annot") }, { "Subtype", name("Widget") }, { "FT", name(type) }, { "T", QString("f") },
                           { "Rect", rect(100, 100, w, h) } };
        // Inserted after the defaults, and QVariantMap::insert replaces an existing key, so a test
        // can override any default entry as well as add new ones.
        for (auto it = extra.begin(); it != extra.end(); ++it) dict.insert(it.key(), it.value());
        // The form is kept in the member because the answer is a plain pointer into it. A missing
        // form or field gives null, which the callers check before use.
        m_form = formOf({ object(1, dict) });
        QYLFormField *field = m_form ? m_form->findFieldByName("f") : nullptr;
        return field ? field->getWidgetAtIndex(0).get() : nullptr;
    }
    QImage draw(QYLFormWidget *w, bool flatten = false, double zoom = 4)
    {
        // Leaves 10 points to the left of and below the widget's corner at 100,100. At zoom 4 the
        // bitmap is 960 by 640 pixels.
        const QRectF area(90, 90, 240, 160);
        QYLBitmapContext context(QSize(int(area.width() * zoom), int(area.height() * zoom)));
        // Scaling goes first so that the move is counted in page points and 90,90 lands on the
        // bitmap's origin. The other way round the page would shift by 90 pixels instead of 360.
        context.scaleCTM(zoom, zoom);
        context.translateCTM(-area.x(), -area.y());
        w->drawInContext(&context, false, flatten);
        return context.image();
    }
    // The pixel of a page point in a drawing of draw().
    static QColor at(const QImage &image, double x, double y, double zoom = 4)
    {
        // 250 is the top of the drawn area, 90 + 160. Image rows count downwards while page y
        // grows upwards, so page point 294,110 is pixel (294 - 90) * 4 = 816 across and (250 -
        // 110) * 4 = 560 down.
        return image.pixelColor(int((x - 90) * zoom), int((250 - y) * zoom));
    }
    std::shared_ptr<QYLAcroForm> m_form;
};

// A null widget, or one that is not a field widget, gives a default state instead of a null
// dereference.
QYLWidgetDrawState stateOf(QYLFormWidget *w)
{
    auto *f = dynamic_cast<QYLFieldWidget<QYLFormWidget> *>(w);
    return f ? f->drawState() : QYLWidgetDrawState();
}

} // namespace

TEST_F(TextChoiceWidgetTest, AutomaticSizesStayInTheirBoundsAndASingleLineIsCentred)
{
    // A font size of 0 in DA asks for an automatic size, so the layout has to choose one from the
    // box height.
    QYLFormWidget *single = widget("Tx", { { "DA", QString("/Helv 0 Tf 0 g") }, { "V", QString("Short") } }, 200, 20);
    ASSERT_TRUE(single);
    const QRectF r(100, 100, 200, 20);
    const QYLWidgetTextLayout one = QYLFormWidgetText::layoutText(stateOf(single), r);
    EXPECT_GT(one.fontSize, 5);
    EXPECT_LE(one.fontSize, 20);
    // Compares middles, not edges, so the check holds whatever size the installed font leads to.
    EXPECT_NEAR(one.textRect.center().y(), r.center().y(), 0.01);
    EXPECT_EQ(one.drawn, "Short");

    // 4096 is the multi-line flag of a PDF text field. The box is ten times as high as the one
    // above, so a size taken from the height alone would go far beyond 12.
    QYLFormWidget *multi = widget("Tx", { { "DA", QString("/Helv 0 Tf 0 g") }, { "V", QString("Short") }, { "Ff", 4096 } }, 200, 200);
    ASSERT_TRUE(multi);
    const QYLWidgetTextLayout many = QYLFormWidgetText::layoutText(stateOf(multi), QRectF(100, 100, 200, 200));
    EXPECT_EQ(many.fontSize, 12) << "a roomy multi-line box still draws at 12 at most";
}

TEST_F(TextChoiceWidgetTest, PasswordsShowStarsAndCombsOneCharacterPerCell)
{
    QYLFormWidget *password = widget("Tx", { { "DA", QString("/Helv 12 Tf 0 g") }, { "V", QString("abcde") }, { "Ff", 8192 } });
    ASSERT_TRUE(password);
    // One star for each of the five characters, and the value itself does not appear in the drawn
    // text.
    EXPECT_EQ(QYLFormWidgetText::layoutText(stateOf(password), QRectF(100, 100, 200, 20)).drawn, "*****");

    // The comb flag with MaxLen 6 splits the width of 120 into six cells of 20. The value has
    // eight characters, so the last two must be dropped.
    QYLFormWidget *comb = widget("Tx", { { "DA", QString("/Helv 12 Tf 0 g") }, { "V", QString("12345678") }, { "Ff", 16777216 }, { "MaxLen", 6 } },
                                 120, 20);
    ASSERT_TRUE(comb);
    const QYLWidgetTextLayout cells = QYLFormWidgetText::layoutText(stateOf(comb), QRectF(100, 100, 120, 20));
    EXPECT_EQ(cells.drawn, "123456");
    // Has to stop the test on a mismatch, because the loop below indexes six cells.
    ASSERT_EQ(cells.cells.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(cells.cells[i].x(), 100 + 20 * i, 1e-4);
        EXPECT_NEAR(cells.cells[i].width(), 20, 1e-4);
    }
    // Each digit is inked inside its own cell only.
    const QImage image = draw(comb);
    for (int i = 0; i < 6; ++i) {
        int inked = 0;
        // Leaves out 2 points at each side of the cell, so ink on a cell border is not counted. A
        // step of 0.25 point is one pixel at zoom 4, which makes 64 by 64 probes for each cell.
        for (double x = 100 + 20 * i + 2; x < 100 + 20 * i + 18; x += 0.25)
            for (double y = 102; y < 118; y += 0.25)
                if (at(image, x, y).alpha() > 128) ++inked;
        EXPECT_GT(inked, 10) << "cell " << i;
    }
}

TEST_F(TextChoiceWidgetTest, AListBoxScrollsToItsFirstSelectedRow)
{
    QVariantList options;
    for (int i = 0; i < 10; ++i) options << QString("Option %1").arg(i);
    struct Case {
        const char *what;
        QVariant value;
        int row;            // the row whose bottom is checked
        double gapRows;     // the box's bottom minus that row's bottom, in rows of lh + 3
        double gapExtra;    // and points
    };
    const QList<Case> cases = {
        { "the eighth selected ends at the bottom", QString("Option 7"), 7, 0, 0 },
        { "the first selected does not scroll", QString("Option 0"), 0, -1, 0 },
        { "none selected leaves one row and 3 blank", QVariant(), 9, 0, 0 },
    };
    for (const Case &c : cases) {
        // An invalid value leaves V out of the field altogether, which is how the case with no
        // selection is made.
        QVariantMap extra { { "DA", QString("/Helv 12 Tf 0 g") }, { "Opt", options } };
        if (c.value.isValid()) extra.insert("V", c.value);
        QYLFormWidget *list = widget("Ch", extra);
        ASSERT_TRUE(list) << c.what;
        const QYLWidgetDrawState s = stateOf(list);
        // The line height depends on the font, so a first layout in a box of arbitrary height
        // measures it, and the real box is then built from it.
        const double lh = QYLFormWidgetChoice::layoutListBox(s, QRectF(0, 0, 200, 100)).lineHeight;
        ASSERT_GT(lh, 0);
        // Exactly three rows high. With a line height of 12, for example, a row takes 15 and the
        // box runs from 100 to 145.
        const QRectF box(100, 100, 200, 3 * (lh + 3));
        const QYLWidgetTextLayout layout = QYLFormWidgetChoice::layoutListBox(s, box);
        // Rows outside the box are laid out too: ten records for a box that shows three.
        ASSERT_EQ(layout.rows.size(), 10) << c.what;
        // The opening words of the label choose the check, so rewording a label can send its case
        // to another branch.
        if (QString(c.what).startsWith("the first")) {
            EXPECT_EQ(layout.scrollOffset, 0) << c.what;
            EXPECT_NEAR(layout.rows[0].top(), box.top() + 3, 1e-6) << c.what;
        } else if (QString(c.what).startsWith("none")) {
            // With a line height of 12 the last row ends at 130, one row of 15 above the box's
            // bottom at 145.
            EXPECT_NEAR(box.bottom() - layout.rows[9].bottom(), lh + 3, 1e-6) << c.what;
        } else {
            // QRectF::bottom() is exactly top plus height, unlike that of QRect, so the edges can
            // be compared without a correction of one. At a line height of 12 the selected row
            // ends at 145.
            EXPECT_NEAR(layout.rows[c.row].bottom(), box.bottom(), 1e-6) << c.what;
        }
    }
}

TEST_F(TextChoiceWidgetTest, TheComboArrowShowsOnScreenAndNotWhenFlattened)
{
    // No value is set, so the one option is not selected.
    QYLFormWidget *combo = widget("Ch", { { "DA", QString("/Helv 12 Tf 0 g") }, { "Ff", 131072 }, { "Opt", QVariantList { QString("x") } } });
    ASSERT_TRUE(combo);
    // The arrow's middle: 6 from the right edge, at the box's middle height.
    const QColor screen = at(draw(combo, false), 294, 110);
    // The same widget and the same point, with only the flatten argument changed, so a difference
    // can come only from that.
    const QColor flat = at(draw(combo, true), 294, 110);
    EXPECT_GT(screen.alpha(), 200);
    EXPECT_LT(screen.red(), 60);
    EXPECT_LT(flat.alpha(), 50);
}

TEST_F(TextChoiceWidgetTest, ReadOnlyWidgetsIgnoreChanges)
{
    // Ff 1 is the read-only flag. The setter is called directly, so the refusal must come from the
    // widget itself.
    auto *text = dynamic_cast<QYLFormWidgetText *>(widget("Tx", { { "V", QString("kept") }, { "Ff", 1 } }));
    ASSERT_TRUE(text);
    text->setContent("changed");
    EXPECT_EQ(text->content(), "kept");
    auto *combo = dynamic_cast<QYLFormWidgetChoice *>(
        widget("Ch", { { "Ff", 1 | 131072 | 262144 }, { "V", QString("a") }, { "Opt", QVariantList { QString("a"), QString("b") } } }));
    ASSERT_TRUE(combo);
    // The field is an editable combo box apart from the read-only flag. The same call succeeds
    // further down where that flag is left out.
    combo->setEditedChoice("typed");
    combo->selectChoiceAtIndex(1);
    EXPECT_EQ(combo->selectedChoice(), "a");
    // Indexes outside the two options, past the end or negative, are answered with false and a
    // null choice.
    EXPECT_FALSE(combo->isSelectedChoiceAtIndex(7));
    EXPECT_TRUE(combo->choiceAtIndex(-1).isNull());
    // An editable field that is not read-only takes the edited text; a list out of range nothing.
    auto *editable = dynamic_cast<QYLFormWidgetChoice *>(
        widget("Ch", { { "Ff", 131072 | 262144 }, { "Opt", QVariantList { QString("a"), QString("b") } } }));
    ASSERT_TRUE(editable);
    editable->setEditedChoice("typed");
    EXPECT_EQ(editable->selectedChoice(), "typed");
    editable->selectChoiceAtIndex(5);
    EXPECT_EQ(editable->selectedChoice(), "typed");
}

TEST_F(TextChoiceWidgetTest, RichTextDrawsImagesOnlyFromDataAddresses)
{
    QImage red(8, 8, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QByteArray png;
    // QBuffer writes straight into the byte array, so png holds the encoded picture after save().
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    const QString file = QDir(AppPaths::documents()).filePath("red.png");
    // The same picture goes to disk, and the test stops if it cannot be written. A count of 0 for
    // the file address then cannot come from a missing file.
    ASSERT_TRUE(red.save(file));
    const auto redPixels = [&](const QString &src) {
        QYLFormWidget *w = widget("Tx", { { "Ff", 33554432 }, { "V", QString("x") },
                                          { "RV", QString("<html><body><img src=\"%1\" width=\"16\" height=\"16\"/></body></html>").arg(src) } },
                                  100, 40);
        // -1 satisfies neither the check for more than 100 nor the one for 0, so a widget that was
        // not made cannot pass as one that drew nothing.
        if (!w) return -1;
        const QImage image = draw(w);
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Counts nearly opaque, clearly red pixels. A picture of 16 by 16 points covers up
                // to 64 by 64 = 4096 pixels at zoom 4, so the limit of 100 leaves room for scaling
                // and clipping.
                if (c.alpha() > 200 && c.red() > 200 && c.green() < 60) ++n;
            }
        return n;
    };
    EXPECT_GT(redPixels("data:image/png;base64," + QString::fromLatin1(png.toBase64())), 100) << "a small data: PNG draws";
    EXPECT_EQ(redPixels(QUrl::fromLocalFile(file).toString()), 0) << "a file address draws nothing";
    EXPECT_EQ(redPixels("file:///etc/hosts"), 0);
}
