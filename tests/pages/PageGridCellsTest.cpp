// The page grid's painted cells, the tool bar button and the row view.
#include "TestSupport.h"
#include "pages/QYLHorizontalLayoutView.h"
#include "pages/QYLPageCommandViewCell.h"
#include "pages/QYLPageThumbItemView.h"
#include "pages/QYLPageToolbarButton.h"
#include "platform/DeviceProfile.h"
#include "widgets/QYLWidgetSupport.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// The device profile is shared by the whole process, so an idiom set by one test has to be undone
// before the next.
class PageCells : public ::testing::Test {
protected:
    void TearDown() override { DeviceProfile::resetToMachine(); }
    // Changes the idiom alone and keeps the other values of the current profile. Call it before
    // making a cell or button that is to follow the idiom.
    void useIdiom(DeviceProfile::Idiom idiom)
    {
        DeviceProfile p = DeviceProfile::current();
        p.idiom = idiom;
        DeviceProfile::setCurrent(p);
    }
};

// The blue fill has a red part of 20, far below the 230 that the checkmark test asks of an orange
// pixel, so the thumbnail is not counted as part of the mark.
QImage solid(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(20, 90, 200));
    return image;
}

TEST_F(PageCells, APageCellShowsThePageCountedFromOne)
{
    QYLPageThumbItemView cell(QRectF(0, 0, 178, 234));
    // Page numbers are stored from zero and shown from one; 9 and 2999 cover texts of two and four
    // digits.
    for (auto [page, text] : {std::pair<qint64, const char *>{0, "1"}, {9, "10"}, {2999, "3000"}}) {
        cell.setPageNo(page);
        EXPECT_EQ(cell.pageNo(), page);
        EXPECT_EQ(cell.pageNoText(), QString::fromLatin1(text));
    }
}

TEST_F(PageCells, TheThumbnailFillsTheWidthCentredOrIsLimitedToTheHeight)
{
    struct Case {
        const char *name;
        DeviceProfile::Idiom idiom;
        QSize cell;
        QSize image;
        QRectF frame;
        QRectF label;
    };
    // The height follows from the full width: 200 x 100 in a cell 178 wide gives 89, and (234 -
    // 89) / 2 = 72.5 is rounded up to 73. At 100 x 1000 the height would be 1780, so it is cut to
    // 234 while the width stays 178. The label is centred 5 above the bottom edge: (178 - 48) / 2
    // = 65 and 234 - 18 - 5 = 211.
    const std::vector<Case> cases = {
        {"no image fills the cell", DeviceProfile::Idiom::Tablet, {178, 234}, {}, {0, 0, 178, 234}, {65, 211, 48, 18}},
        {"a wide page is full width, centred vertically", DeviceProfile::Idiom::Tablet, {178, 234}, {200, 100},
         {0, 73, 178, 89}, {65, 211, 48, 18}},
        {"a very tall page is limited to the cell's height", DeviceProfile::Idiom::Tablet, {178, 234}, {100, 1000},
         {0, 0, 178, 234}, {65, 211, 48, 18}},
        {"a phone cell", DeviceProfile::Idiom::Phone, {92, 120}, {100, 50}, {0, 37, 92, 46}, {26, 97, 40, 18}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        useIdiom(c.idiom);
        QYLPageThumbItemView cell(QRectF(QPointF(0, 0), QSizeF(c.cell)));
        // A size left at its default counts as empty, so the first case gives the cell no image at
        // all.
        if (!c.image.isEmpty()) cell.setThumbImage(solid(c.image.width(), c.image.height()));
        EXPECT_EQ(cell.imageThumbFrame(), c.frame);
        EXPECT_EQ(cell.pageNoLabelFrame(), c.label);
    }
}

TEST_F(PageCells, ASelectedCellShowsTheCheckmarkAtItsTopRight)
{
    for (auto idiom : {DeviceProfile::Idiom::Tablet, DeviceProfile::Idiom::Phone}) {
        const bool phone = idiom == DeviceProfile::Idiom::Phone;
        SCOPED_TRACE(phone ? "phone" : "tablet");
        useIdiom(idiom);
        const QSize size = phone ? QSize(92, 120) : QSize(178, 234);
        QYLPageThumbItemView cell(QRectF(QPointF(0, 0), QSizeF(size)));
        cell.setThumbImage(solid(300, 400));
        // The frame is optional and has no value until the cell is selected, so it must be tested
        // before it is dereferenced.
        EXPECT_FALSE(cell.checkmarkFrame());
        cell.setSelected(true);
        ASSERT_TRUE(cell.checkmarkFrame());
        const QRectF image = cell.imageThumbFrame();
        const QRectF mark = *cell.checkmarkFrame();
        // On a phone the mark rises 10 above the image; on a tablet it starts level with the
        // image's top. Both end at the image's right edge.
        if (phone) EXPECT_EQ(mark, QRectF(image.right() - 30, image.top() - 10, 30, 30));
        else EXPECT_EQ(mark, QRectF(image.right() - 60, image.top(), 60, 59));
        cell.setPageNo(4);

        // A grab: the mark's orange shows in the top right corner and nowhere at the left.
        QImage grab(size + QSize(0, 20), QImage::Format_ARGB32_Premultiplied);
        grab.fill(Qt::white);
        QPainter painter(&grab);
        painter.translate(0, 10);
        cell.paint(&painter);
        painter.end();
        // Ranges instead of one exact colour, because smoothed edges and scaling change single
        // pixels.
        auto orange = [](QColor c) { return c.red() > 230 && c.green() > 110 && c.green() < 160 && c.blue() < 40; };
        int topRight = 0, left = 0;
        for (int y = 0; y < grab.height(); ++y)
            for (int x = 0; x < grab.width(); ++x) {
                if (!orange(grab.pixelColor(x, y))) continue;
                // The added 10 makes up for the shifted painter. On a tablet the region is x above
                // 89 and y below 88. Any orange pixel outside it counts as `left`, even one at the
                // lower right.
                if (x > size.width() / 2 && y < 10 + size.height() / 3) ++topRight;
                else ++left;
            }
        EXPECT_GT(topRight, phone ? 20 : 80);
        EXPECT_EQ(left, 0);
        cell.prepareForReuse();
        EXPECT_FALSE(cell.isSelected());
    }
}

TEST_F(PageCells, TheCommandCountWidensItsLabelByTheTextPlusSixteen)
{
    for (auto idiom : {DeviceProfile::Idiom::Tablet, DeviceProfile::Idiom::Phone}) {
        useIdiom(idiom);
        QYLPageCommandViewCell cell(QRectF(0, 0, 178, 234));
        cell.setNumberPendingCommands(12);
        const QFont font = idiom == DeviceProfile::Idiom::Phone
                               ? QYLWidgetSupport::fontNamed(QStringLiteral("HelveticaNeue"), 13)
                               : QYLWidgetSupport::fontNamed(QStringLiteral("HelveticaNeue-Medium"), 15);
        // Measured at run time because the advance depends on the fonts installed. The width is
        // rounded up before 16 is added, so a text of 14.2 gives a label of 31.
        const double text = std::ceil(QFontMetricsF(font).horizontalAdvance(QStringLiteral("12")));
        EXPECT_EQ(cell.commandCountText(), QStringLiteral("12"));
        EXPECT_EQ(cell.commandCountFrame(), QRectF(4, 4, text + 16, 24));
        // The tap text ends at the middle, the move text starts there.
        EXPECT_EQ(cell.instructionTapFrame().bottom(), 117);
        EXPECT_EQ(cell.instructionMoveFrame().top(), 117);
        EXPECT_EQ(cell.instructionTapText(), QStringLiteral("Tap to insert page here"));
        EXPECT_EQ(cell.instructionMoveText(), QStringLiteral("Long-press and drag to reorder"));
    }
}

TEST_F(PageCells, TheCommandCellSendsItsCloseIconAndItsTapToTheDelegate)
{
    struct Delegate : QYLPageCommandViewCellDelegate {
        QStringList calls;
        void pageCommandCellDidPressCancel(QYLPageCommandViewCell *) override { calls << "cancel"; }
        void pageCommandCellDidDidTap(QYLPageCommandViewCell *) override { calls << "tap"; }
    } delegate;
    // Placed away from the origin to show that the frame and the tap points are in the cell's own
    // coordinates: the icon starts at 178 - 40 = 138 and not at 238.
    QYLPageCommandViewCell cell(QRectF(100, 50, 178, 234));
    cell.setDelegate(&delegate);
    EXPECT_EQ(cell.deleteButtonFrame(), QRectF(138, 0, 40, 40));
    // The three points lie in the icon, elsewhere in the cell, and beyond its width of 178. The
    // last one is reported as not handled and reaches no delegate method.
    EXPECT_TRUE(cell.handleTapAtPoint(QPointF(160, 20)));
    EXPECT_TRUE(cell.handleTapAtPoint(QPointF(90, 120)));
    EXPECT_FALSE(cell.handleTapAtPoint(QPointF(200, 20)));
    EXPECT_EQ(delegate.calls, (QStringList{"cancel", "tap"}));
    // Reuse drops the delegate, so a tap on a cell in that state has to cope with having none.
    cell.prepareForReuse();
    cell.handleTap();
    EXPECT_EQ(delegate.calls.size(), 2) << "a reused cell has no delegate";
}

TEST_F(PageCells, AToolbarButtonSizesToItsContentAndHasNoTitleOnPhones)
{
    const QImage icon = QYLPageToolbarButton::namedImage(QStringLiteral("page-toolbar-delete"), QSizeF(24, 24), 2);
    ASSERT_FALSE(icon.isNull());
    {
        useIdiom(DeviceProfile::Idiom::Phone);
        QYLPageToolbarButton button(7, 3, QStringLiteral("Delete"), icon);
        EXPECT_TRUE(button.text().isEmpty());
        // Without a title the width is 5 + 5 + 3 + 24 = 37, so the minimum of 39 set next does
        // widen the button.
        EXPECT_EQ(button.geometry(), QRect(7, 3, 5 + 5 + 3 + 24, 32));
        button.setMinWidth(39);
        EXPECT_EQ(button.width(), 39);
        // Setting a title later must not bring it back on a phone, nor change the width.
        button.setTitleButton(QStringLiteral("Delete"));
        EXPECT_TRUE(button.text().isEmpty());
        EXPECT_EQ(button.width(), 39);
    }
    {
        useIdiom(DeviceProfile::Idiom::Tablet);
        QYLPageToolbarButton button(0, 0, QStringLiteral("Delete"), icon);
        EXPECT_EQ(button.text(), QStringLiteral("Delete"));
        EXPECT_GT(button.titleWidth(), 10);
        // The 13 is the same 5 + 5 + 3 as on the phone; here the measured title is added to it and
        // the sum is rounded up.
        EXPECT_EQ(button.width(), int(std::ceil(13 + 24 + button.titleWidth())));
        button.setMinWidth(300);
        EXPECT_EQ(button.width(), 300);
        EXPECT_EQ(button.height(), 32);
    }
}

TEST_F(PageCells, TheRowPlacesItsChildrenLeftToRightCentredOnWholePoints)
{
    QYLHorizontalLayoutView row;
    row.resize(400, 41);
    // The children belong to the row, which deletes them when it goes out of scope.
    auto *a = new QWidget(&row);
    a->resize(1, 20);
    auto *b = new QWidget(&row);
    b->resize(50, 32);
    auto *c = new QWidget(&row);
    c->resize(30, 10);
    // Called directly because the row is not shown in this test.
    row.layoutSubviews();
    // Halves are rounded down here: (41 - 20) / 2 = 10.5 gives 10, and 4.5 and 15.5 give 4 and 15.
    // There is no gap between children, so they start at 0, 1 and 51, and the width is 1 + 50 + 30
    // = 81.
    EXPECT_EQ(a->pos(), QPoint(0, 10));
    EXPECT_EQ(b->pos(), QPoint(1, 4));
    EXPECT_EQ(c->pos(), QPoint(51, 15));
    EXPECT_EQ(row.contentWidth(), 81);
}
} // namespace
