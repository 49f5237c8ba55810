// A pen stroke through the ink editor paints the live ink layer on a real GL context as the
// mouse moves, before the button is released.
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLInkAnnotationEditor.h"
#include "annotations/layers/QYLInkEditingOverlayLayer.h"
#include "annotations/layers/QYLPaintingLayer.h"
#include "model/QYLAnnotationBuilder.h"
#include "model/QYLPDFAnnotation.h"
#include "platform/graphics/QYLColor.h"

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

int opaqueIn(const QImage &image, const QRect &area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += qAlpha(image.pixel(x, y)) > 128;
    return n;
}

} // namespace

TEST(InkEditorLive, StrokePaintsTheLayerWhileTheFingerMoves)
{
    ASSERT_TRUE(QYLPaintingLayer::isOpenGLAvailable());
    QWidget window;
    window.resize(400, 300);
    auto *ink = new QYLInkEditingOverlayLayer(&window);
    ink->setGeometry(0, 0, 400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QYLPaintingLayer *layer = ink->paintLayer();
    ASSERT_TRUE(layer);
    for (int i = 0; i < 100 && !layer->isInitialized(); ++i) QTest::qWait(20);
    ASSERT_TRUE(layer->isInitialized());
    // Without a page view the editor works in page units; the layer maps them y up.
    ink->setFrame(QRectF(0, 0, 400, 300), 1, QTransform(1, 0, 0, -1, 0, 300));
    ink->setLineWidth(6);
    ink->setStrokeColor(QYLColor::rgb(0, 0, 1));

    QYLPDFAnnotationPtr a = QYLAnnotationBuilder::inkAnnotationWithColor(QYLColor::rgb(0, 0, 1), 6);
    a->setIsNew(true);
    auto *editor = dynamic_cast<QYLInkAnnotationEditor *>(QYLEditorFactory::editorForAnnot(a, QRectF(0, 0, 400, 300), nullptr, true));
    ASSERT_TRUE(editor);
    editor->setParent(&window);
    editor->setGeometry(0, 0, 400, 300);
    editor->show();
    editor->raise();
    editor->setZoomedInkLayer(ink);

    QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, QPoint(50, 150));
    for (int i = 1; i <= 30; ++i) QTest::mouseMove(editor, QPoint(50 + i * 10, 150), 5);
    // Painted along the way, in the layer's pixels (page y 150 is row 150 here).
    EXPECT_TRUE(ink->isDrawing());
    EXPECT_GT(opaqueIn(layer->backingImage(), QRect(100, 140, 150, 20)), 300);
    QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, QPoint(350, 150), 5);
    EXPECT_FALSE(ink->isDrawing());
    EXPECT_EQ(ink->actionList().size(), 1);
    EXPECT_EQ(a->objectForKey(QStringLiteral("InkList")).toList().size(), 1);
    EXPECT_EQ(opaqueIn(layer->backingImage(), QRect(100, 20, 150, 60)), 0);
    delete editor;
}
