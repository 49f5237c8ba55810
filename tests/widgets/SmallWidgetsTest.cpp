/*
 * Checks a set of small widgets and helpers, one test per subject and independent of each other.
 * Drawing is judged by rendering into an image and reading single pixels, chosen where a wrong
 * scale, position or opacity would give another colour. The caches are judged by identity: equal
 * image cache keys mean shared data, and a callback that runs before the call returns means an
 * answer from memory. Loads from disk are asynchronous, so those tests wait for their callback.
 */
#include "WidgetTestSupport.h"
#include "TestSupport.h"
#include "widgets/KEWIconImageGenerator.h"
#include "widgets/QYLImageCache.h"
#include "widgets/QYLImageView.h"
#include "widgets/QYLTextField.h"
#include "widgets/QYLToolbarBackgroundView.h"
#include "widgets/SGTheme.h"
#include "widgets/SignificantPanGestureRecognizer.h"
#include "widgets/UTPlaceholderTextView.h"
#include "platform/MemoryWarning.h"
#include <QBuffer>
#include <QPainter>

namespace {
TEST(Theme, OnceFontsAreSharedAndOthersAreFreshButEqual)
{
    // Compares addresses, so it demands one shared font object; the next check asks only for equal
    // values.
    EXPECT_EQ(&SGTheme::textFontSizeNormal(), &SGTheme::textFontSizeNormal());
    EXPECT_EQ(SGTheme::textFontSizeSmall(), SGTheme::textFontSizeSmall());
    EXPECT_EQ(SGTheme::textColorScheduled(), SGTheme::textColorApp());
    EXPECT_EQ(SGTheme::backgroundColorDark(), QColor(33, 45, 60));
    EXPECT_EQ(SGTheme::accentColor(), QColor(255, 133, 0));
}

TEST(ToolbarBackgroundView, WhiteTranslucentWithAHairlineBorderAfterResize)
{
    QYLToolbarBackgroundView view;
    view.setStyle(3);
    // The style passed in is not kept: it still reads 0 after setting 3.
    EXPECT_EQ(view.style(), 0);
    EXPECT_EQ(view.contentColor(), QColor(Qt::white));
    view.resize(120, 40);
    EXPECT_EQ(view.contentLayerFrame(), QRect(0, 0, 120, 40));
    QImage shot(view.size(), QImage::Format_ARGB32_Premultiplied);
    // A transparent ground leaves only the view's own opacity in the picture: 0.95 * 255 is about
    // 242.
    shot.fill(Qt::transparent);
    view.render(&shot);
    EXPECT_NEAR(qAlpha(shot.pixel(60, 20)), 242, 2);   // 95 % opaque
    EXPECT_LT(qRed(shot.pixel(0, 20)), 200);            // the gray border along the edge
}

TEST(TextField, InsetsShapeTheTextRectangle)
{
    QYLTextField field;
    field.setEdgeInsets(QMarginsF(10, 5, 10, 5));
    // The insets come off both sides: 200 - 10 - 10 = 180 wide and 40 - 5 - 5 = 30 high.
    EXPECT_EQ(field.textRectForBounds(QRectF(0, 0, 200, 40)), QRectF(10, 5, 180, 30));
    EXPECT_FALSE(field.editable());
}

TEST(PlaceholderTextView, ShowsThePlaceholderUntilEditingBegins)
{
    UTPlaceholderTextView view;
    view.setTextColor(Qt::black);
    view.setPlaceholder(QStringLiteral("Add a comment"));
    EXPECT_TRUE(view.showsPlaceholder());
    // The placeholder is not handed out as the user's text.
    EXPECT_TRUE(view.text().isNull());
    EXPECT_EQ(view.drawnTextColor(), QColor::fromRgbF(0.7f, 0.7f, 0.7f));
    view.setTextColor(Qt::blue);   // kept for when the real text returns
    EXPECT_EQ(view.drawnTextColor(), QColor::fromRgbF(0.7f, 0.7f, 0.7f));
    // Editing removes the placeholder and brings in the blue set above, not the black from before
    // it.
    view.didBeginEditing();
    EXPECT_FALSE(view.showsPlaceholder());
    EXPECT_TRUE(view.toPlainText().isEmpty());
    EXPECT_EQ(view.drawnTextColor(), QColor(Qt::blue));
    UTPlaceholderTextView empty;
    empty.setPlaceholder(QString());
    EXPECT_FALSE(empty.showsPlaceholder());
}

TEST(ImageViews, PinnedScaleAndCoverFromTheOrigin)
{
    QYLImageView view;
    view.setScaleFactor(2);
    view.setContentScaleFactor(1);
    // The view's scale factor wins over the content scale asked for, in both directions: asking
    // for 1 at factor 2 still gives 2.
    EXPECT_EQ(view.contentScaleFactor(), 2);
    view.setScaleFactor(1);
    EXPECT_EQ(view.contentScaleFactor(), 1);

    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::blue);
    // The temporary painter ends with this statement, so the image is finished before the view
    // gets it.
    QPainter(&image).fillRect(0, 0, 5, 5, Qt::red);
    QYLCustomImageView custom;
    custom.resize(100, 50);
    custom.setImage(image);
    // Covering 100 x 50 with a 10 x 10 image takes the larger factor, 10, which gives 100 x 100;
    // the lower half falls outside the view.
    EXPECT_EQ(custom.imageRect(), QRectF(0, 0, 100, 100));
    QImage shot(custom.size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    custom.render(&shot);
    // The red quarter covers 0 to 50 in both directions. A centred image would be shifted up by 25
    // and show blue at this point, so red proves the drawing starts at the origin.
    EXPECT_EQ(QColor(shot.pixel(40, 40)), QColor(Qt::red));
    EXPECT_EQ(QColor(shot.pixel(60, 40)), QColor(Qt::blue));
}

TEST(SignificantPan, OneFingerBeginsOnTouchDownTwoDoNot)
{
    QWidget view;
    view.resize(200, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    SignificantPanGestureRecognizer pan(&view);
    static QPointingDevice *device = QTest::createTouchDevice();
    QTest::touchEvent(&view, device).press(0, QPoint(50, 50));
    // One finger starts the pan on contact, before it has moved at all.
    EXPECT_EQ(pan.state(), SignificantPanGestureRecognizer::Began);
    QTest::touchEvent(&view, device).move(0, QPoint(80, 50));
    EXPECT_EQ(pan.state(), SignificantPanGestureRecognizer::Changed);
    QTest::touchEvent(&view, device).release(0, QPoint(80, 50));
    EXPECT_EQ(pan.state(), SignificantPanGestureRecognizer::Possible);
    // Both presses travel in one event, so the recognizer sees two fingers at once and has no
    // single-finger moment to begin on.
    QTest::touchEvent(&view, device).press(0, QPoint(50, 50)).press(1, QPoint(90, 90));
    EXPECT_EQ(pan.state(), SignificantPanGestureRecognizer::Possible);
    // The device is static, so both points are lifted to leave it with no finger down.
    QTest::touchEvent(&view, device).release(0, QPoint(50, 50)).release(1, QPoint(90, 90));
}

QImage inkExtent(const QImage &icon, int *minX, int *maxX)
{
    *minX = icon.width();
    *maxX = -1;
    // Finds the leftmost and rightmost columns whose alpha is above 40, in device pixels; fainter
    // edge pixels are ignored. A blank icon leaves the maximum at -1, which the caller checks
    // before using the width.
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            if (qAlpha(icon.pixel(x, y)) > 40) {
                *minX = std::min(*minX, x);
                *maxX = std::max(*maxX, x);
            }
    return icon;
}

TEST(FileTypeIcons, TextStylesAndWholeSizeCaching)
{
    EXPECT_EQ(KEWIconImageGenerator::iconTextFromExtension(QStringLiteral("key.zip")), QStringLiteral("KEY.ZIP"));
    EXPECT_EQ(KEWIconImageGenerator::keyForIconText(QStringLiteral("PDF"), QSizeF(120, 160)),
              QStringLiteral("PDF-120.000000-160.000000"));
    const QImage a = KEWIconImageGenerator::imageForThumbViewWithExtension(QStringLiteral("pdf"), QSizeF(120.7, 160.2));
    const QImage b = KEWIconImageGenerator::imageForThumbViewWithExtension(QStringLiteral("pdf"), QSizeF(120.2, 160.9));
    // Both sizes are cut down to 120 x 160 and share one cached image. Rounding would give 121 x
    // 160 and 120 x 161, and thus two.
    EXPECT_EQ(a.cacheKey(), b.cacheKey());
    EXPECT_EQ(a.deviceIndependentSize(), QSizeF(120, 160));
    const QImage tile = KEWIconImageGenerator::imageForFileExtension(QStringLiteral("pdf"), QSizeF(120, 160));
    // The tile must not share the thumbnail's entry, though text and size match: its corner is
    // orange, the thumbnail's is transparent.
    EXPECT_NE(tile.cacheKey(), a.cacheKey());
    EXPECT_EQ(QColor(tile.pixel(2, 2)), KEWIconImageGenerator::orange());
    EXPECT_EQ(qAlpha(a.pixel(2, 2)), 0);

    // A long extension in a narrow icon shrinks to fit the width less the margin.
    const QImage narrow = KEWIconImageGenerator::imageForThumbViewWithExtension(QStringLiteral("numbers.zip"), QSizeF(60, 80));
    int minX = 0, maxX = 0;
    inkExtent(narrow, &minX, &maxX);
    const double scale = narrow.devicePixelRatio();
    ASSERT_GE(maxX, 0);
    // Dividing by the pixel ratio brings the width back to the icon's units. The limit is 60 less
    // the margin of 4, with 1 allowed for the edge pixels, so 57.
    EXPECT_LE((maxX - minX + 1) / scale, 60 - 4 + 1);
    // The lower bound catches text that was shrunk far more than needed.
    EXPECT_GT((maxX - minX + 1) / scale, 30);
}

TEST(ImageCache, LoadsOnceKeepsByNameAndForgetsOnMemoryWarning)
{
    const QString path = TestSupport::home() + QStringLiteral("/cache-test.png");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    ASSERT_TRUE(TestSupport::writeFile(path, png));

    QYLImageCache cache;
    QImage got;
    bool called = false;
    cache.imageWithPath(path, QStringLiteral("thumb"), [&](const QImage &i) { got = i; called = true; });
    // A first load does not call back before the call returns.
    EXPECT_FALSE(called);
    ASSERT_TRUE(TestSupport::waitFor([&] { return called; }));
    EXPECT_EQ(got.size(), QSize(8, 8));
    EXPECT_TRUE(cache.contains(QStringLiteral("thumb")));
    bool hit = false;
    // The path does not exist, so an image can only come from the entry kept under the name
    // "thumb".
    cache.imageWithPath(QStringLiteral("/nonexistent"), QStringLiteral("thumb"), [&](const QImage &i) { hit = !i.isNull(); });
    EXPECT_TRUE(hit);   // answered at once from memory

    bool missingCalled = false;
    // Starts as a real image, so a null one afterwards must have come from the callback.
    QImage missing(1, 1, QImage::Format_RGB32);
    cache.imageWithPath(QStringLiteral("/nonexistent.png"), QStringLiteral("gone"), [&](const QImage &i) {
        missing = i;
        missingCalled = true;
    });
    ASSERT_TRUE(TestSupport::waitFor([&] { return missingCalled; }));
    EXPECT_TRUE(missing.isNull());
    // A failed load still calls back, but leaves no entry behind.
    EXPECT_FALSE(cache.contains(QStringLiteral("gone")));

    MemoryWarning::post();
    // The cache is emptied before post() returns; no wait is needed.
    EXPECT_EQ(cache.count(), 0);
    EXPECT_GT(cache.costLimitBytes(), 0);
    EXPECT_LE(cache.costLimitBytes(), 256ll * 1024 * 1024);
}
}
