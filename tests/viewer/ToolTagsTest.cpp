// The tool tags: their titles, the tool buttons made for them, and the tag of an existing
// annotation's subtype.
#include "tools/QYLAnnotButtonManagerControler.h"
#include "tools/QYLRightToolBarView.h"

#include <QIcon>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace {
// One row of expectations for a tool. The title and the image name are kept apart because they can
// differ: tag 19 is titled "Custom Signature" but its image is "Customer-Signature".
struct Tool {
    int tag;
    const char *title;
    const char *image;
};

// Tags run from -4 to 20 with gaps at 10, 11 and 18, which the test of tags without a tool covers.
// A new tool needs a row here, and its tag must not remain in that other list.
const Tool kTools[] = {
    { -4, "Highlight", "Highlight" },  { -3, "Underline", "Underline" }, { -2, "Strikeout", "Strikeout" },
    { -1, "Squiggly", "Squiggly" },    { 0, "Line", "Line" },            { 1, "Rectangle", "Rectangle" },
    { 2, "Oval", "Oval" },             { 3, "Pen", "Pen" },              { 4, "Freetext", "Freetext" },
    { 5, "Sticky Notes", "Sticky Notes" }, { 6, "Record", "Record" },    { 7, "Polygon", "Polygon" },
    { 8, "Polyline", "Polyline" },     { 9, "Link", "Link" },            { 12, "Signature", "Signature" },
    { 13, "Eraser", "Eraser" },        { 14, "Lasso", "Lasso" },         { 15, "Call-out", "Call-out" },
    { 16, "Stamp", "Stamp" },          { 17, "Image", "Image" },         { 19, "Custom Signature", "Customer-Signature" },
    { 20, "Highlighter", "Highlighter" },
};
}

// Turns each row of the table into a test of its own, so one wrong tool does not hide the results
// of the others.
class ToolTags : public ::testing::TestWithParam<Tool> { };

TEST_P(ToolTags, EveryToolHasItsTitleAndAFreshFlatButtonWithItsOwnImage)
{
    const Tool &t = GetParam();
    EXPECT_EQ(QYLAnnotButtonManagerControler::titleAnnotByTag(t.tag), QString::fromUtf8(t.title));
    // The caller owns the returned button, so the smart pointer deletes it at the end of the test.
    std::unique_ptr<QToolButton> button(QYLRightToolBarView::buttonWithTag(t.tag));
    ASSERT_TRUE(button) << t.tag;
    EXPECT_EQ(button->property("toolTag").toInt(), t.tag);
    EXPECT_EQ(button->property("imageName").toString(), QString::fromUtf8(t.image));
    // The image is drawn (not a text stand-in), for the normal state only.
    EXPECT_FALSE(button->icon().pixmap(24, 24).isNull()) << t.image;
    EXPECT_TRUE(button->icon().pixmap(24, 24, QIcon::Normal).toImage().pixelColor(12, 12).isValid());
    EXPECT_TRUE(button->text().isEmpty());
    EXPECT_TRUE(button->autoRaise());
    // Nothing is shared: the same tool can sit in several bars.
    std::unique_ptr<QToolButton> second(QYLRightToolBarView::buttonWithTag(t.tag));
    // The first button is still alive here, so different addresses really mean two objects; had it
    // been deleted, its address could have been used again.
    EXPECT_NE(second.get(), button.get());
}

// Test names may hold only letters, digits and underscores, so the minus sign must go. Adding 4
// maps -4 to "Tag0" and 20 to "Tag24"; a tag below -4 would bring the sign back.
INSTANTIATE_TEST_SUITE_P(All, ToolTags, ::testing::ValuesIn(kTools),
                         [](const auto &info) { return "Tag" + std::to_string(info.param.tag + 4); });

TEST(ToolTagsOutside, TagsWithoutAToolHaveNoTitleAndNoButton)
{
    // Covers the gaps inside the range and the values just past either end.
    for (int tag : { 10, 11, 18, -5, 21 }) {
        EXPECT_EQ(QYLAnnotButtonManagerControler::titleAnnotByTag(tag), QString()) << tag;
        EXPECT_EQ(QYLRightToolBarView::buttonWithTag(tag), nullptr) << tag;
    }
}

// The answer 0 is shared: it is the tag of Line and also the reply for a subtype without a tool,
// so the result alone cannot tell them apart. Spelling decides: "StrikeOut" gives -2, while
// "Strikeout", which is the tool's title, gives 0.
TEST(ToolTagsOutside, TheToolTagOfASubtypeComparesExactly)
{
    const std::pair<const char *, int> cases[] = {
        { "Text", 5 },     { "Link", 9 },       { "FreeText", 4 },  { "Line", 0 },       { "Square", 1 },
        { "Circle", 2 },   { "Polygon", 7 },    { "PolyLine", 8 },  { "Highlight", -4 }, { "Underline", -3 },
        { "Squiggly", -1 }, { "StrikeOut", -2 }, { "Stamp", 16 },   { "Ink", 3 },        { "Sound", 6 },
        { "EraseInk", 13 }, { "LassoInk", 14 },
        // Case matters, and kinds without a tool answer 0.
        { "Strikeout", 0 }, { "strikeout", 0 }, { "Caret", 0 },     { "Popup", 0 },      { "Widget", 0 },
        { "FileAttachment", 0 }, { "", 0 },
    };
    for (const auto &[subtype, tag] : cases)
        EXPECT_EQ(QYLAnnotButtonManagerControler::annotTypeFromSubtype(QString::fromLatin1(subtype)), tag) << subtype;
}
