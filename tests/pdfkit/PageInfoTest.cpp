// Page infos: rotation normalising, rotated boxes and transforms, equality, copies, archives.
#include "pdfkit/helpers/QYLPDFOSGeometry.h"
#include "pdfkit/document/QYLPDFOSPageInfo.h"

#include <gtest/gtest.h>

TEST(PageInfo, RotationAndRotatedRectTable)
{
    struct Case {
        qint64 rotation;
        QRectF rect;
        quint64 expectedRotation;
        QRectF expectedRotated;
    };
    // The constructor brings angles to a quarter turn from 0 to 270: -90 becomes 270, 450 becomes
    // 90 and 100 falls to 90. At 90 and 270 the rotated rect swaps the origin as well as the size,
    // so (10, 20, 100, 200) becomes (20, 10, 200, 100), while 180 leaves it alone.
    const std::vector<Case> cases = {
        { 0, QRectF(0, 0, 612, 792), 0, QRectF(0, 0, 612, 792) },
        { 90, QRectF(0, 0, 612, 792), 90, QRectF(0, 0, 792, 612) },
        { 90, QRectF(10, 20, 100, 200), 90, QRectF(20, 10, 200, 100) },
        { 180, QRectF(10, 20, 100, 200), 180, QRectF(10, 20, 100, 200) },
        { -90, QRectF(10, 20, 100, 200), 270, QRectF(20, 10, 200, 100) },
        { 450, QRectF(0, 0, 612, 792), 90, QRectF(0, 0, 792, 612) },
        { 100, QRectF(0, 0, 612, 792), 90, QRectF(0, 0, 792, 612) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rotation);
        QYLPDFOSPageInfo info(3, c.rect, c.rotation);
        EXPECT_EQ(info.page(), 3u);
        EXPECT_EQ(info.pageRotation(), c.expectedRotation);
        EXPECT_EQ(info.rotatedPageRect(), c.expectedRotated);
        // The expected transform is built from the normalised angle and the rect that is already
        // rotated, not from the values given to the constructor.
        EXPECT_EQ(info.pageRotationTransform(),
                  QYLPageRotationTransform(qint64(c.expectedRotation), c.expectedRotated));
    }
}

TEST(PageInfo, SetRotationKeepsTheValueAndUpdatesTheTransform)
{
    QYLPDFOSPageInfo info(0, QRectF(0, 0, 612, 792), 0);
    EXPECT_TRUE(info.pageRotationTransform().isIdentity());
    // Unlike the constructor, the setter stores 450 unchanged. The rotated rect and the transform
    // still treat it as 90, so code that compares pageRotation() with 90 would miss this page.
    info.setPageRotation(450);
    EXPECT_EQ(info.pageRotation(), 450u);
    EXPECT_EQ(info.rotatedPageRect(), QRectF(0, 0, 792, 612));
    EXPECT_EQ(info.pageRotationTransform(), QYLPageRotationTransform(90, QRectF(0, 0, 792, 612)));
}

TEST(PageInfo, SetRectLeavesTheTransformUntilUpdated)
{
    QYLPDFOSPageInfo info(0, QRectF(0, 0, 612, 792), 90);
    const QTransform before = info.pageRotationTransform();
    // Only the rect changes here; the transform goes on describing the 612 x 792 page until
    // updatePageTransform() is called. Whoever sets a rect has to make that call before using the
    // transform.
    info.setPageRect(QRectF(0, 0, 300, 400));
    EXPECT_EQ(info.pageRotationTransform(), before);
    info.updatePageTransform();
    // The rect passed in is the new one after the turn, 300 x 400 becoming 400 x 300.
    EXPECT_EQ(info.pageRotationTransform(), QYLPageRotationTransform(90, QRectF(0, 0, 400, 300)));
    EXPECT_NE(info.pageRotationTransform(), before);
}

TEST(PageInfo, EqualityHashAndCopies)
{
    QYLPDFOSPageInfo a(2, QRectF(0, 0, 612, 792), 90);
    QYLPDFOSPageInfo b(2, QRectF(0, 0, 612, 792), 90);
    EXPECT_TRUE(a.isEqualToPageInfo(b));
    EXPECT_EQ(a.hash(), b.hash());
    // Each of the three comparisons changes one thing only, the page, the height by a single
    // point, or the rotation, so each must count on its own.
    EXPECT_FALSE(a.isEqualToPageInfo(QYLPDFOSPageInfo(3, QRectF(0, 0, 612, 792), 90)));
    EXPECT_FALSE(a.isEqualToPageInfo(QYLPDFOSPageInfo(2, QRectF(0, 0, 612, 791), 90)));
    EXPECT_FALSE(a.isEqualToPageInfo(QYLPDFOSPageInfo(2, QRectF(0, 0, 612, 792), 180)));
    // The hash: page + (x ^ y ^ w ^ h) of the values truncated to 32 bits.
    EXPECT_EQ(QYLPDFOSPageInfo(5, QRectF(1.9, 2, 612.7, 792), 0).hash(), 5u + quint64(1 ^ 2 ^ 612 ^ 792));
    // The negative value keeps its sign when widened to 64 bits, so the unsigned sum wraps round:
    // 5 plus -3 gives 2.
    EXPECT_EQ(QYLPDFOSPageInfo(5, QRectF(-3, 0, 0, 0), 0).hash(), 5u + quint64(qint64(-3)));
    // A value too large for 32 bits stops at the largest one, 2147483647, and does not wrap.
    EXPECT_EQ(QYLPDFOSPageInfo(0, QRectF(1e20, 0, 0, 0), 0).hash(), quint64(2147483647));

    QYLPDFOSPageInfo turned(1, QRectF(0, 0, 10, 20), 0);
    // The raw 450 is what makes this copy worth checking: a copy made only through the constructor
    // would come back with 90.
    turned.setPageRotation(450);
    const auto copy = turned.copy();
    EXPECT_TRUE(copy->isEqualToPageInfo(turned));
    EXPECT_EQ(copy->pageRotation(), 450u);
    EXPECT_EQ(copy->pageRotationTransform(), turned.pageRotationTransform());
}

TEST(PageInfo, ArchiveRoundTripHasNoProvider)
{
    // A fractional and a negative coordinate show that the archive keeps the rect exactly and does
    // not round it.
    auto info = std::make_shared<QYLPDFOSPageInfo>(7, QRectF(0.5, -10, 612, 792.25), 270);
    QYLError error;
    const QByteArray data = KeyedArchiver::archivedData(info, QStringLiteral("root"), &error);
    ASSERT_FALSE(data.isEmpty()) << error.description().toStdString();
    // Decoding needs the class name in the allowed list as well as the type asked for; the empty
    // list at the end of the test shows the refusal.
    auto back = KeyedUnarchiver::unarchivedObjectOfClass<QYLPDFOSPageInfo>(
        data, { QString::fromLatin1(QYLPDFOSPageInfo::ClassName) }, QStringLiteral("root"), &error);
    ASSERT_TRUE(back) << error.description().toStdString();
    EXPECT_TRUE(back->isEqualToPageInfo(*info));
    EXPECT_EQ(back->pageRotationTransform(), info->pageRotationTransform());
    // The provider is held weakly and is not part of the archive, so an unarchived info has none
    // until someone sets it.
    EXPECT_TRUE(back->documentProvider().expired());
    // Archives without the class in the allowed set are refused.
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObject(data, {}, QStringLiteral("root")));
}

TEST(PageInfo, RectTextAndDescription)
{
    // Whole numbers are written without a decimal point, and fractions keep theirs, as the next
    // line shows when reading.
    EXPECT_EQ(QYLPDFOSPageInfo::stringFromRect(QRectF(0, 0, 612, 792)), "{{0, 0}, {612, 792}}");
    EXPECT_EQ(QYLPDFOSPageInfo::rectFromString("{{0.5, -10}, {612, 792.25}}"), QRectF(0.5, -10, 612, 792.25));
    // Text that cannot be parsed gives an empty rect at the origin, with no error to tell it from
    // a real "{{0, 0}, {0, 0}}".
    EXPECT_EQ(QYLPDFOSPageInfo::rectFromString("garbage"), QRectF(0, 0, 0, 0));
    const QYLPDFOSPageInfo info(0, QRectF(0, 0, 612, 792), 90);
    // The description shows the rect as it was given and again after the turn, with the sides
    // swapped for 90.
    EXPECT_EQ(info.description(),
              "<QYLPDFOSPageInfo rect:{{0, 0}, {612, 792}} rotation:90 rotatedPageRect:{{0, 0}, {792, 612}}>");
}
