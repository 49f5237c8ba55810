// The live ink surface on a real GL context (Xvfb, Mesa): stamps drawn into the retained
// backing as points arrive, the stroke colour's alpha applied to the whole picture, erasing,
// the stamps' bounds, and the shader helpers' diagnostics.
#include "annotations/layers/QYLPaintingLayer.h"
#include "annotations/layers/QYLShaderUtil.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

class PaintingLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QYLPaintingLayer::isOpenGLAvailable());
        window = std::make_unique<QWidget>();
        window->resize(300, 200);
        layer = QYLPaintingLayer::create(window.get());
        ASSERT_TRUE(layer);
        layer->setGeometry(0, 0, 300, 200);
        layer->setContentsScale(1);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        for (int i = 0; i < 100 && !layer->isInitialized(); ++i) QTest::qWait(20);
        ASSERT_TRUE(layer->isInitialized());
        layer->setupGLViewPort();
        ASSERT_EQ(layer->backingWidth(), 300);
        ASSERT_EQ(layer->backingHeight(), 200);
    }
    void stroke(std::initializer_list<QPointF> points, float size)
    {
        bool first = true;
        for (const QPointF &p : points) {
            if (first) {
                layer->startNewLineFrom(p, size);
                first = false;
            }
            layer->addPoint(p, size);
        }
    }
    std::unique_ptr<QWidget> window;
    QYLPaintingLayer *layer = nullptr;
};

int opaquePixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 128;
    return n;
}

} // namespace

// Half-transparent blue: the stamps themselves are opaque blue, and the layer's opacity is
// 0.5, so overlapping stamps share one tint.
TEST_F(PaintingLayerTest, StampsAreOpaqueAndTheLayerCarriesTheAlpha)
{
    layer->setBrushColor(QYLColor::rgb(0, 0, 1, 0.5));
    EXPECT_DOUBLE_EQ(layer->opacity(), 0.5);
    stroke({ QPointF(40, 100), QPointF(150, 100), QPointF(260, 100), QPointF(270, 100) }, 12);
    const QImage picture = layer->backingImage();
    ASSERT_EQ(picture.size(), QSize(300, 200));
    EXPECT_GT(layer->stampsSinceErase(), 100);
    // Painted from the first point to the midpoint of the last two, not beyond.
    EXPECT_EQ(picture.pixel(150, 100), qRgba(0, 0, 255, 255));
    EXPECT_EQ(qAlpha(picture.pixel(150, 130)), 0);
    EXPECT_EQ(qAlpha(picture.pixel(280, 100)), 0);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            if (qAlpha(p) > 128) {
                ASSERT_LE(qRed(p) + qGreen(p), 2) << x << "," << y;
                ASSERT_GE(qBlue(p), qAlpha(p) - 2) << x << "," << y;
            }
        }
    // Composited at half the alpha.
    const QImage shown = layer->grabFramebuffer().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(shown.isNull());
    EXPECT_NEAR(qAlpha(shown.pixel(150, 100)), 128, 3);
    EXPECT_NEAR(qBlue(shown.pixel(150, 100)), 128, 3);
}

TEST_F(PaintingLayerTest, EraseEmptiesTheRetainedPicture)
{
    layer->setBrushColor(QYLColor::rgb(1, 0, 0, 1));
    stroke({ QPointF(20, 20), QPointF(120, 120), QPointF(200, 50) }, 8);
    const int before = opaquePixels(layer->backingImage());
    EXPECT_GT(before, 100);
    // Later points paint on top of what is there.
    layer->addPoint(QPointF(280, 180), 8);
    EXPECT_GT(opaquePixels(layer->backingImage()), before);
    layer->erase();
    EXPECT_EQ(opaquePixels(layer->backingImage()), 0);
    EXPECT_EQ(layer->stampsSinceErase(), 0);
}

// A stroke that runs far outside asks for no more stamps than the bounds hold.
TEST_F(PaintingLayerTest, StampsKeepToTheLayer)
{
    layer->setBrushColor(QYLColor::rgb(0, 1, 0, 1));
    stroke({ QPointF(-90000, 100), QPointF(-80000, 100), QPointF(90000, 100), QPointF(95000, 100) }, 10);
    EXPECT_LT(layer->stampsSinceErase(), 400);
    EXPECT_GT(opaquePixels(layer->backingImage()), 300 * 8);
}

TEST_F(PaintingLayerTest, ShaderHelpersPrintGLErrorsAndLogs)
{
    layer->makeCurrent();
    ASSERT_TRUE(QOpenGLContext::currentContext());
    const GLchar *source = "void main() { gl_FragColor = vec4(1.0); }";
    GLuint shader = 0;
    testing::internal::CaptureStdout();
    QYLShaderCompile(0, 1, &source, &shader);   // no such shader type: GL_INVALID_ENUM
    const std::string invalid = testing::internal::GetCapturedStdout();
    EXPECT_NE(invalid.find("glError: 0500 caught at Views/shaderUtil:86\n"), std::string::npos) << invalid;

    const GLchar *broken = "#version 100\nvoid main() { gl_Position = nonsense; }";
    const GLchar *fragment = "#version 100\nvoid main() { gl_FragColor = vec4(1.0); }";
    const GLchar *uniformNames[] = { "MVP" };
    GLint locations[] = { -7 };
    GLuint program = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(QYLShaderCreateProgram(broken, fragment, 0, nullptr, nullptr, 1, uniformNames, locations, &program), 0);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Failed to compile shader:\n#version 100\nvoid main() { gl_Position = nonsense; }"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed to link program"), std::string::npos) << log;
    EXPECT_EQ(program, 0u);
    EXPECT_EQ(locations[0], -7);
    layer->doneCurrent();
}

#include "TestSupport.h"
#include "annotations/layers/QYLEditingOverlayLayer.h"
#include "annotations/layers/QYLInkEditingOverlayLayer.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include <QPalette>
#include <QScreen>

// The live ink layer over the surface: strokes paint as they arrive, undo repaints from
// empty, redo paints on top, and a frame change repaints the finished strokes only.
class InkLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        window->resize(300, 200);
        ink = new QYLInkEditingOverlayLayer(window.get());
        ink->setGeometry(0, 0, 300, 200);
        ASSERT_TRUE(ink->paintLayer());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        for (int i = 0; i < 100 && !ink->paintLayer()->isInitialized(); ++i) QTest::qWait(20);
        ASSERT_TRUE(ink->paintLayer()->isInitialized());
        // Page space (y up, 300 x 200) onto the layer's points.
        ink->setFrame(QRectF(0, 0, 300, 200), 1, QTransform(1, 0, 0, -1, 0, 200));
        ink->setLineWidth(4);
    }
    void stroke(const QList<QPointF> &points)
    {
        ink->beganWithPoint(points.first());
        for (qsizetype i = 1; i + 1 < points.size(); ++i) ink->movedWithPoint(points[i]);
        ink->endedWithPoint(points.last());
    }
    // The picture's alpha at a page point.
    int alphaAt(double x, double y) { return qAlpha(ink->paintLayer()->backingImage().pixel(int(x), int(200 - y))); }
    std::unique_ptr<QWidget> window;
    QYLInkEditingOverlayLayer *ink = nullptr;
};

TEST_F(InkLayerTest, PaintsUndoesRedoesAndRepaintsOnAFrameChange)
{
    stroke({ { 20, 50 }, { 100, 50 }, { 180, 50 }, { 260, 50 }, { 280, 50 } });
    EXPECT_EQ(alphaAt(100, 50), 255);
    stroke({ { 20, 150 }, { 100, 150 }, { 180, 150 }, { 260, 150 }, { 280, 150 } });
    EXPECT_EQ(alphaAt(100, 150), 255);
    ASSERT_TRUE(ink->undo());
    EXPECT_EQ(alphaAt(100, 150), 0);
    EXPECT_EQ(alphaAt(100, 50), 255);
    ASSERT_TRUE(ink->redo());
    EXPECT_EQ(alphaAt(100, 150), 255);

    // A stroke in progress is not repainted by a frame change; finished ones are.
    ink->beganWithPoint(QPointF(50, 100));
    ink->movedWithPoint(QPointF(150, 100));
    ink->movedWithPoint(QPointF(250, 100));
    EXPECT_EQ(alphaAt(100, 100), 255);
    const int before = ink->redrawCount();
    ink->setFrame(QRectF(0, 0, 300, 200), 1, QTransform(1, 0, 0, -1, 0, 200));
    EXPECT_EQ(ink->redrawCount(), before);
    ink->setFrame(QRectF(0, 0, 300, 200), 1, QTransform(1, 0, 0, -1, 0, 201));
    EXPECT_EQ(ink->redrawCount(), before + 1);
    EXPECT_EQ(alphaAt(100, 100), 0);
    EXPECT_GT(alphaAt(100, 51), 200);
    ink->endedWithPoint(QPointF(260, 100));
}

TEST_F(InkLayerTest, PredefinedStrokesPaintOnRedraw)
{
    ink->setPredefinePointWithPDFPoint({ QVariant(QVariantList { QYLNumberValue(20), QYLNumberValue(100), QYLNumberValue(150),
                                                                 QYLNumberValue(100), QYLNumberValue(280), QYLNumberValue(100),
                                                                 QYLNumberValue(290), QYLNumberValue(100) }) },
                                       {});
    EXPECT_EQ(alphaAt(150, 100), 0);
    ink->redrawPaintingLayer();
    EXPECT_EQ(alphaAt(150, 100), 255);
    ink->clearPoints();
    EXPECT_EQ(alphaAt(150, 100), 0);
}

// The page's tiled view empties its editing overlay while it lays its tiles out again and then
// gives it its place back, often at the same size. The window shows the page through the live
// surface afterwards (as the X server shows it, not as the widgets would paint themselves), and
// the surface still paints.
TEST(InkLayerOverThePage, ShowsThePageAfterItsFrameWasEmptied)
{
    struct Case {
        const char *name;
        QList<QSize> sizes;   // the overlay's sizes after its first, in order
    };
    const QList<Case> cases = {
        { "emptied and given back its size", { QSize(0, 0), QSize(300, 150) } },
        { "emptied twice", { QSize(0, 0), QSize(300, 150), QSize(0, 0), QSize(300, 150) } },
        { "emptied, then another size", { QSize(0, 0), QSize(300, 120) } },
        { "another size, then back", { QSize(300, 120), QSize(300, 150) } },
    };
    const QColor paper(200, 255, 200);
    for (const Case &c : cases) {
        QWidget window;
        window.resize(300, 200);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, paper);
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        auto *ink = new QYLInkEditingOverlayLayer(&window);
        ink->setGeometry(0, 0, 300, 150);
        ASSERT_TRUE(ink->paintLayer()) << c.name;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << c.name;
        ASSERT_TRUE(TestSupport::waitFor([&] { return ink->paintLayer()->isInitialized(); }, 3000)) << c.name;
        const QTransform pageToLayer(1, 0, 0, -1, 0, 150);
        ink->setFrame(QRectF(0, 0, 300, 150), 1, pageToLayer);
        QTest::qWait(100);
        for (const QSize &size : c.sizes) {
            ink->setGeometry(QRect(QPoint(0, 0), size));
            ink->setFrame(QRectF(QPointF(0, 0), size), 1, size.isEmpty() ? QTransform() : pageToLayer);
            QTest::qWait(100);
        }
        ink->setStrokeColor(QYLColor::rgb(0, 0, 1));
        ink->setLineWidth(6);
        ink->beganWithPoint(QPointF(20, 50));
        for (int x = 40; x <= 280; x += 20) ink->movedWithPoint(QPointF(x, 50));
        ink->endedWithPoint(QPointF(280, 50));
        QTest::qWait(300);
        const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
        const QRgb page = shown.pixel(150, 40), inked = shown.pixel(150, 100);
        EXPECT_EQ(QColor(page).name(), paper.name()) << c.name << ": the page shows through the surface";
        EXPECT_LT(qRed(inked) + qGreen(inked), 80) << c.name << ": the stroke shows";
        EXPECT_GT(qBlue(inked), 200) << c.name << ": the stroke shows";
    }
}
