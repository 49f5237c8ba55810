// The kit's image additions: scaling by fit and fill methods, resolution-dependent files,
// animated GIFs, tinting, cropping, orientation transforms and preloading from files.
#include "pdfkit/helpers/QYLPDFOSColorAdditions.h"
#include "pdfkit/helpers/QYLPDFOSImageAdditions.h"
#include "platform/DeviceProfile.h"
#include "TestSupport.h"

#include <QDir>
#include <QPainter>
#include <gtest/gtest.h>

using namespace QYLPDFOSKitAdditions;

namespace {

// An image of `size` pixels whose columns (or rows, `vertical`) are painted in bands of the
// given colours, each band equally wide.
QImage bands(QSize size, const QList<QColor> &colours, bool vertical = false)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    const int n = int(colours.size());
    for (int i = 0; i < n; ++i) {
        // Integer division places the bands: 200 pixels in 4 colours start at 0, 50, 100 and 150,
        // each 50 wide. The size must be divisible by the number of colours, because the image
        // starts uninitialised and a remainder would stay unpainted.
        if (vertical) p.fillRect(QRect(0, size.height() * i / n, size.width(), size.height() / n), colours[i]);
        else p.fillRect(QRect(size.width() * i / n, 0, size.width() / n, size.height()), colours[i]);
    }
    return image;
}

// Each channel may differ by up to 39, which absorbs blending from scaling while still telling the
// pure test colours apart.
bool near(QColor a, QColor b) { return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40; }

// Holds the current device profile at a given screen scale for as long as the object lives, so a
// test that leaves early through an ASSERT still cleans up.
struct ScreenScale {
    explicit ScreenScale(double scale)
    {
        // Starts from the current profile so that only the scale changes and its other values stay
        // as they are.
        DeviceProfile p = DeviceProfile::current();
        p.screenScale = scale;
        DeviceProfile::setCurrent(p);
    }
    // Goes back to the machine's profile, not to the one found on construction, so nested objects
    // would not restore the outer scale.
    ~ScreenScale() { DeviceProfile::resetToMachine(); }
};

// A GIF of `frames` 1 × 1 frames without any delay information.
QByteArray gifWithFrames(int frames)
{
    QByteArray gif("GIF89a");
    gif += QByteArray::fromHex("01000100800000000000ffffff");   // 1 × 1, two-colour table
    // Every frame is the same block, so the animations differ only in their frame count.
    for (int i = 0; i < frames; ++i) gif += QByteArray::fromHex("2c0000000001000100000202440100");
    gif += ';';
    return gif;
}

} // namespace

TEST(KitImageAdditions, FitAndFillMethodsCropTheRightPart)
{
    // At scale 1 a point is a pixel, so the expected sizes below can be compared with the targets
    // directly.
    ScreenScale scale(1);
    // Filling 40 × 40 scales this to 80 × 40; the centred crop then takes x 20 to 60, which is x
    // 50 to 150 of the source, exactly the two green bands. Fitting scales by 0.2 and gives 40 ×
    // 20 with both ends kept.
    const QImage wide = bands({200, 100}, {Qt::red, Qt::green, Qt::green, Qt::blue});
    // Filling 50 × 50 scales this to 50 × 100, so the crop is all red at the top or all blue at
    // the bottom.
    const QImage tall = bands({100, 200}, {Qt::red, Qt::blue}, true);
    struct Case {
        const char *name;
        QImage image;
        int method;
        QSize target, expected;
        QColor topLeft, bottomRight;
    } cases[] = {
        {"fit keeps the whole wide image", wide, 3, {40, 40}, {40, 20}, Qt::red, Qt::blue},
        {"centred fill shows the middle", wide, 0, {40, 40}, {40, 40}, Qt::green, Qt::green},
        {"far-end fill shows the bottom", tall, 2, {50, 50}, {50, 50}, Qt::blue, Qt::blue},
        {"origin fill shows the top", tall, 1, {50, 50}, {50, 50}, Qt::red, Qt::red},
        {"unknown methods fill from the origin", tall, 7, {50, 50}, {50, 50}, Qt::red, Qt::red},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QImage out = qylpdf_imageToFitSize(c.image, QSizeF(c.target), c.method, true, true);
        ASSERT_FALSE(out.isNull());
        EXPECT_EQ(out.size(), c.expected);
        // Samples one pixel in from the corner, away from the outermost edge where scaling may
        // blend.
        EXPECT_TRUE(near(out.pixelColor(1, 1), c.topLeft)) << out.pixelColor(1, 1).name().toStdString();
        EXPECT_TRUE(near(out.pixelColor(out.width() - 2, out.height() - 2), c.bottomRight));
    }
}

TEST(KitImageAdditions, ScaleFactorOfResultFollowsTheScreenWhenHonoured)
{
    ScreenScale scale(2);
    QImage image = bands({200, 100}, {Qt::red});
    image.setDevicePixelRatio(2);   // 100 × 50 points
    const QImage honoured = qylpdf_imageToFitSize(image, {50, 25}, 3, true, false);
    // The fitted size is 50 × 25 points, which at screen scale 2 takes 100 × 50 pixels.
    EXPECT_EQ(honoured.size(), QSize(100, 50));
    EXPECT_DOUBLE_EQ(honoured.devicePixelRatio(), 2);
    // With the screen scale not honoured, the same fit gives one pixel per point although the
    // source has ratio 2.
    const QImage plain = qylpdf_imageToFitSize(image, {50, 25}, 3, false, false);
    EXPECT_EQ(plain.size(), QSize(50, 25));
    EXPECT_DOUBLE_EQ(plain.devicePixelRatio(), 1);
}

TEST(KitImageAdditions, ZeroSizedImageOrTargetGivesNoImage)
{
    const QImage image = bands({20, 10}, {Qt::red});
    EXPECT_TRUE(qylpdf_imageToFitSize(image, {0, 0}, 0, true, true).isNull());
    // One zero side is enough to give a null image, here also with the fit method.
    EXPECT_TRUE(qylpdf_imageToFitSize(image, {10, 0}, 3, true, true).isNull());
    EXPECT_TRUE(qylpdf_imageToFitSize(QImage(), {10, 10}, 3, true, true).isNull());
    EXPECT_TRUE(qylpdf_imageToFitSize(QImage(QSize(0, 5), QImage::Format_RGB32), {10, 10}, 0, true, true).isNull());
}

TEST(KitImageAdditions, ResolutionIndependentFilePicksTheDoubleFileOnDoubleScreens)
{
    const QString dir = QDir(TestSupport::home()).filePath("rirur");
    QDir().mkpath(dir);
    // Size and colour differ between the two icon files, so the size of a loaded image tells which
    // one was read.
    ASSERT_TRUE(bands({10, 10}, {Qt::red}).save(dir + "/icon.png"));
    ASSERT_TRUE(bands({20, 20}, {Qt::blue}).save(dir + "/icon@2x.png"));
    ASSERT_TRUE(bands({10, 10}, {Qt::green}).save(dir + "/single.png"));
    {
        // The inner scope ends this scale before the next one is set; its destructor would
        // otherwise reset the profile too late.
        ScreenScale scale(2);
        const QImage doubled = initWithContentsOfResolutionIndependentFile_rirur(dir + "/icon");   // ".png" added
        EXPECT_EQ(doubled.size(), QSize(20, 20));
        EXPECT_DOUBLE_EQ(doubled.devicePixelRatio(), 2);
        // There is no double file beside this one, so the plain file is loaded even on a double
        // screen.
        EXPECT_EQ(initWithContentsOfResolutionIndependentFile_rirur(dir + "/single.png").size(), QSize(10, 10));
    }
    ScreenScale scale(1);
    // At scale 1 the plain file is chosen although the double one exists.
    EXPECT_EQ(initWithContentsOfResolutionIndependentFile_rirur(dir + "/icon.png").size(), QSize(10, 10));
}

TEST(KitImageAdditions, AnimatedGIFWithoutDelaysTakesATenthOfASecondPerFrame)
{
    const QYLPDFOSAnimatedImage animation = qylpdf_animatedGIFWithData(gifWithFrames(5));
    ASSERT_EQ(animation.images.size(), 5);
    // Five frames at the default of 0.1 s each make 0.5 s.
    EXPECT_NEAR(animation.duration, 0.5, 1e-6);

    // A path that cannot be read falls back to the still image of the same name.
    const QString dir = QDir(TestSupport::home()).filePath("gif");
    QDir().mkpath(dir);
    ASSERT_TRUE(TestSupport::writeFile(dir + "/spin.gif", gifWithFrames(3)));
    // The path has no extension; the file is found with ".gif" added.
    EXPECT_EQ(qylpdf_animatedGIFWithPath(dir + "/spin").images.size(), 3);
    EXPECT_TRUE(qylpdf_animatedGIFWithPath(dir + "/missing").isNull());
}

TEST(KitImageAdditions, TintingWithoutColourReturnsTheImageItself)
{
    ScreenScale scale(1);
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The temporary painter ends with this statement, so painting is finished before the image is
    // used. Columns 0 to 4 become opaque, 5 to 9 stay transparent.
    QPainter(&image).fillRect(0, 0, 5, 10, Qt::black);
    // Equal cache keys mean that the result shares the image's data: no colour means no redrawing,
    // whatever the last argument.
    EXPECT_EQ(qylpdf_imageTintedWithColor(image, qylpdf_noColor(), 0.5).cacheKey(), image.cacheKey());

    const QImage tinted = qylpdf_imageTintedWithColor(image, QYLColor::rgb(1, 0, 0), 0);
    EXPECT_EQ(tinted.pixelColor(2, 5), QColor(Qt::red));      // opaque part takes the colour
    EXPECT_EQ(tinted.pixelColor(8, 5).alpha(), 0);            // transparent part stays clear
}

TEST(KitImageAdditions, OrientationTransformsAndCropping)
{
    const QSizeF size(40, 30);
    // Down is a half turn, so the origin lands on the opposite corner.
    EXPECT_EQ(qylpdf_transformSize(size, QYLPDFOSImageOrientation::Down).map(QPointF(0, 0)), QPointF(40, 30));
    // A mirrored orientation gets the identity here; this transform does not do the mirroring.
    EXPECT_EQ(qylpdf_transformSize(size, QYLPDFOSImageOrientation::UpMirrored), QTransform());
    const QPointF right = qylpdf_transformSize(size, QYLPDFOSImageOrientation::Right).map(QPointF(0, 0));
    // Compared with a tolerance because a quarter turn may leave rounding errors. The origin moves
    // by the width, 40, not the height.
    EXPECT_NEAR(right.x(), 0, 1e-9);
    EXPECT_NEAR(right.y(), 40, 1e-9);

    // The right half of a red/blue image fitted into a wide box: centred, grey beside it.
    const QImage image = bands({100, 100}, {Qt::red, Qt::blue});
    // The 50 × 100 crop is scaled by 0.2 to 10 × 20 and centred at x 15 to 25, so x 20 samples the
    // blue and x 2 the grey fill.
    const QImage crop = qylpdf_cropImageWithCropRect(image, QRectF(50, 0, 50, 100), {40, 20}, QYLColor::gray(0.5));
    ASSERT_EQ(crop.size(), QSize(40, 20));
    EXPECT_TRUE(near(crop.pixelColor(20, 10), Qt::blue));
    EXPECT_TRUE(near(crop.pixelColor(2, 10), QColor(128, 128, 128)));
}

TEST(KitImageAdditions, PreloadingFromFilesDecodesByExtension)
{
    ScreenScale scale(2);
    const QString dir = QDir(TestSupport::home()).filePath("preload");
    QDir().mkpath(dir);
    ASSERT_TRUE(bands({16, 8}, {Qt::green}).save(dir + "/page.jpg", "JPEG"));
    const QImage decoded = qylpdf_preloadedImageWithContentsOfFile(dir + "/page.jpg");
    ASSERT_FALSE(decoded.isNull());
    // The pixel size is unchanged by the screen scale, which only sets the ratio checked below, so
    // the image measures 8 × 4 points.
    EXPECT_EQ(decoded.size(), QSize(16, 8));
    EXPECT_EQ(decoded.format(), QImage::Format_RGB32);
    EXPECT_DOUBLE_EQ(decoded.devicePixelRatio(), 2);

    ASSERT_TRUE(TestSupport::writeFile(dir + "/broken.jpg", "not an image"));
    // The extension picks the decoder, but contents that do not decode still give a null image,
    // just as an absent file does.
    EXPECT_TRUE(qylpdf_preloadedImageWithContentsOfFile(dir + "/broken.jpg").isNull());
    EXPECT_TRUE(qylpdf_preloadedImageWithContentsOfFile(dir + "/absent.png").isNull());
    // Preloading an image already in memory converts it to premultiplied ARGB even when it is
    // opaque, unlike the JPEG file above, which stays RGB32.
    EXPECT_EQ(qylpdf_preloadedImage(bands({4, 4}, {Qt::red})).format(), QImage::Format_ARGB32_Premultiplied);
}
