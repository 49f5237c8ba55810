#pragma once
// QYLPaintingLayer: the live ink surface, a transparent QOpenGLWidget stacked on top of its
// parent that takes no input. Stamps of the live brush (QYLInkStampGenerator) are drawn,
// under makeCurrent() as each point arrives, into a framebuffer object of the layer's pixel
// size that keeps its contents (retained backing); "present" is update(), and paintGL
// composites that picture with the layer's opacity (the stroke colour's alpha) applied to
// the whole of it, so overlapping stamps keep one tint.
//
// GL objects and the program belong to the widget's own context; the program record is
// kept per context. Before the widget's context exists (it is made when the widget is
// first shown) painting does nothing; `initializedChanged` tells the owner to repaint.
// create() answers nullptr when no OpenGL context can be made or made current.
#include "annotations/layers/QYLInkStampGenerator.h"
#include "platform/graphics/QYLColor.h"

#include <QColor>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <array>
#include <memory>

class QOpenGLFramebufferObject;
class QOpenGLTextureBlitter;

class QYLPaintingLayer : public QOpenGLWidget, protected QOpenGLFunctions {
    Q_OBJECT
public:
    static QYLPaintingLayer *create(QWidget *parent = nullptr);
    ~QYLPaintingLayer() override;

    // Whether an OpenGL context can be made and made current here.
    static bool isOpenGLAvailable();
    // Makes isOpenGLAvailable answer false (tests of the road without OpenGL).
    static void setOpenGLForcedUnavailable(bool off);

    // After a size change: the backing follows the widget's pixel size, then erase.
    void setupGLViewPort();
    bool isInitialized() const { return m_initialized; }
    // GL pixels per layer point (the device pixel ratio until set).
    qreal contentsScale() const { return m_contentsScale; }
    void setContentsScale(qreal scale);
    void setBrushColor(const QYLColor &color);
    std::array<float, 4> brushColor() const { return m_brushColor; }
    // The stroke colour's alpha, applied to the whole picture.
    qreal opacity() const { return m_opacity; }

    // Points in layer points (y down), brush sizes in pixels.
    void startNewLineFrom(const QPointF &point, float size);
    void addPoint(const QPointF &point, float size);
    void endLineAt(const QPointF &point, float size);
    void erase();
    void draw();
    QPointF convertToGL(const QPointF &point) const;

    bool skipDisplayRenderBuffer() const { return m_skipDisplayRenderBuffer; }
    void setSkipDisplayRenderBuffer(bool skip) { m_skipDisplayRenderBuffer = skip; }
    QPointF location() const { return m_location; }
    void setLocation(const QPointF &p) { m_location = p; }
    QPointF previousLocation() const { return m_previousLocation; }
    void setPreviousLocation(const QPointF &p) { m_previousLocation = p; }

    int backingWidth() const { return m_backingWidth; }
    int backingHeight() const { return m_backingHeight; }
    // The retained picture as it is (premultiplied, first row the top); null before GL.
    QImage backingImage();
    // How many stamps were drawn since the last erase.
    qint64 stampsSinceErase() const { return m_stamps; }
    QYLInkStampGenerator &generator() { return m_generator; }

Q_SIGNALS:
    // GL is set up (the first frame) and the picture is empty: time to repaint it.
    void initializedChanged();
    // paintGL composited the picture.
    void painted();

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    explicit QYLPaintingLayer(QWidget *parent);
    bool initGL();
    struct Texture {
        GLuint name = 0;
        int width = 0, height = 0;
    };
    Texture textureFromName(const QString &name);
    void setupShaders();
    bool resizeFromLayer();
    void renderStamps(const float *xy, int count, float pointSize);
    bool bindForDrawing();
    void releaseGL();

    int m_backingWidth = 0, m_backingHeight = 0;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
    std::unique_ptr<QOpenGLTextureBlitter> m_blitter;
    std::array<float, 4> m_brushColor { 1, 0, 0, 1 };
    qreal m_opacity = 1;
    GLuint m_vboId = 0;
    QYLInkStampGenerator m_generator;
    bool m_initialized = false;
    bool m_glReady = false;
    Texture m_brushTexture;
    bool m_skipDisplayRenderBuffer = false;
    QPointF m_location, m_previousLocation;
    qint64 m_stamps = 0;
    qreal m_contentsScale = 0;
    QSize m_surfaceSize;   // device pixels of the widget's own framebuffer, once GL is up
};
