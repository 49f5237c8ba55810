// The signature pad on a real GL context: strokes written with the mouse paint its live ink
// layer, and a colour pick repaints every stroke, old and new, in the new colour.
#include "annotations/editors/QYLColorPickerViewController.h"
#include "annotations/layers/QYLInkEditingOverlayLayer.h"
#include "annotations/layers/QYLPaintingLayer.h"
#include "platform/DeviceProfile.h"
#include "tools/QYLSignatureController.h"

#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Pixels of the row band that are mostly blue, and that are inked at all.
struct Band {
    // Subset of inked: a pixel is tested for blue after it has passed the alpha test, so blue
    // can't exceed inked and the two can be compared as a share.
    int blue = 0;
    int inked = 0;
};

// Counts over whole rows, top and bottom included. The limits are clamped to the image, so a band
// that lies wholly outside it gives zero for both counts instead of reading past the edge.
Band probe(const QImage &image, int top, int bottom)
{
    Band band;
    for (int y = std::max(0, top); y <= std::min(image.height() - 1, bottom); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) < 128) continue;
            ++band.inked;
            if (qBlue(p) > 150 && qRed(p) < 100 && qGreen(p) < 100) ++band.blue;
        }
    return band;
}

} // namespace

TEST(SignaturePadLive, APickRecoloursEveryStrokeOnTheLiveLayer)
{
    ASSERT_TRUE(QYLPaintingLayer::isOpenGLAvailable());
    DeviceProfile profile = DeviceProfile::current();
    // The idiom is set before the controller is built, so the pad is constructed as on a tablet.
    // The profile is process-wide, which is why the test puts the machine's own back at its end.
    profile.idiom = DeviceProfile::Idiom::Tablet;
    DeviceProfile::setCurrent(profile);
    QYLSignatureController pad(1);
    pad.resize(900, 700);
    pad.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pad));
    QYLPaintingLayer *layer = pad.paintingLayer()->paintLayer();
    ASSERT_TRUE(layer);
    for (int i = 0; i < 100 && !layer->isInitialized(); ++i) QTest::qWait(20);
    ASSERT_TRUE(layer->isInitialized());

    QWidget *surface = pad.pad();
    for (int row : { 100, 300 }) {
        QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, QPoint(100, row));
        for (int i = 1; i <= 40; ++i) QTest::mouseMove(surface, QPoint(100 + i * 10, row), 20);
        QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, QPoint(510, row), 20);
    }
    ASSERT_EQ(pad.inkList().size(), 2);
    // The backing is measured in its own pixels and the mouse rows in widget points. At a scale of
    // 2, row 100 is probed from 184 to 216.
    const double scale = double(layer->backingWidth()) / surface->width();
    const auto band = [&](int row) { return probe(layer->backingImage(), int((row - 8) * scale), int((row + 8) * scale)); };
    for (int row : { 100, 300 }) {
        const Band before = band(row);
        EXPECT_GT(before.inked, 200) << row;
        EXPECT_EQ(before.blue, 0) << "grey before the pick";
    }

    QTest::mouseClick(pad.appearanceButton(), Qt::LeftButton);
    QYLColorPickerViewController *picker = pad.borderColorPicker();
    ASSERT_TRUE(picker);
    picker->colorPickerDidChangeSelection(QColor(0, 0, 255));
    QTest::qWait(50);
    for (int row : { 100, 300 }) {
        const Band after = band(row);
        EXPECT_GT(after.blue, 200) << row;
        // Integer form of "more than 80 percent": with 400 inked pixels at least 321 must be blue.
        // The slack leaves room for edge pixels that miss the colour thresholds.
        EXPECT_GT(after.blue * 10, after.inked * 8) << "every stroke is blue now";
    }
    DeviceProfile::resetToMachine();
}
