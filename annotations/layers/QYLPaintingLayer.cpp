/*
 * Turns arriving points into brush stamps, draws them into a retained framebuffer and shows that
 * picture at one opacity when Qt repaints the widget. A point goes through convertToGL into the
 * stamp generator, whose callback hands coordinates to renderStamps; paintGL later copies the
 * result to the widget. Until initializeGL has run, the setters only store values, which initGL
 * and setupShaders pick up. m_initialized says that set-up has run, m_glReady that the backing is
 * usable, and bindForDrawing checks both. The generator's bounds, the backing size and the
 * projection have to follow the same scale.
 */
#include "annotations/layers/QYLPaintingLayer.h"

#include "annotations/layers/QYLShaderUtil.h"

#include <QHash>
#include <QImage>
#include <QMatrix4x4>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLTextureBlitter>
#include <QResizeEvent>
#include <QSurfaceFormat>
#include <algorithm>
#include <cmath>

namespace {

const char *const kUnit = "Views/QYLPaintingLayer";

// These values index both ProgramRecord::uniforms and the uniformNames array in setupShaders, so
// the two orders must change together.
enum Uniform { kMVP, kPointSize, kVertexColor, kTexture, kUniformCount };

// The GL program of one context: its uniforms' locations and its name. Kept per context,
// since a program name means nothing in another context.
struct ProgramRecord {
    // -1 is GL's own answer for a uniform it cannot find, and glUniform calls on that location are
    // silently ignored.
    GLint uniforms[kUniformCount] = { -1, -1, -1, -1 };
    // 0 means no usable program; renderStamps then draws nothing.
    GLuint program = 0;
};

QHash<QOpenGLContext *, ProgramRecord> &programRecords()
{
    // Keyed by address, so an entry has to go when its context does: a later context may be
    // allocated at the same address and would inherit a dead program name.
    static QHash<QOpenGLContext *, ProgramRecord> records;
    return records;
}

bool &forcedUnavailable()
{
    static bool off = false;
    return off;
}

constexpr GLenum kProgramPointSize = 0x8642;
constexpr GLenum kPointSprite = 0x8861;

} // namespace

bool QYLPaintingLayer::isOpenGLAvailable()
{
    if (forcedUnavailable()) return false;
    QOpenGLContext context;
    if (!context.create()) return false;
    // A context needs a surface to be made current, and this one takes the format the context
    // actually got, so the two are compatible.
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) return false;
    context.doneCurrent();
    return true;
}

void QYLPaintingLayer::setOpenGLForcedUnavailable(bool off)
{
    forcedUnavailable() = off;
}

QYLPaintingLayer *QYLPaintingLayer::create(QWidget *parent)
{
    if (!isOpenGLAvailable()) return nullptr;
    return new QYLPaintingLayer(parent);
}

QYLPaintingLayer::QYLPaintingLayer(QWidget *parent)
    : QOpenGLWidget(parent)
{
    // Without this attribute Qt composes the GL widget beneath the other widgets' content, and its
    // transparent areas would not show the page below.
    setAttribute(Qt::WA_AlwaysStackOnTop);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setAlphaBufferSize(8);
    // The format counts only if set before the context is made; the alpha bits let cleared pixels
    // stay transparent.
    setFormat(format);
}

QYLPaintingLayer::~QYLPaintingLayer()
{
    // The base destructor takes the context down after this class's members are gone, so the
    // aboutToBeDestroyed handler must not be able to run by then.
    if (context()) disconnect(context(), nullptr, this, nullptr);
    if (m_initialized && context()) {
        makeCurrent();
        releaseGL();
        doneCurrent();
    }
}

// Needs the widget's context current, as both callers arrange, because the GL names are deleted in
// whichever context is current. Names are zeroed and pointers reset afterwards, so a second call
// finds nothing to delete and initGL can start afresh.
void QYLPaintingLayer::releaseGL()
{
    QOpenGLContext *ctx = context();
    m_fbo.reset();
    if (m_blitter) m_blitter->destroy();
    m_blitter.reset();
    if (m_vboId) glDeleteBuffers(1, &m_vboId);
    m_vboId = 0;
    if (m_brushTexture.name) glDeleteTextures(1, &m_brushTexture.name);
    m_brushTexture = {};
    const auto it = programRecords().find(ctx);
    if (it != programRecords().end()) {
        if (it->program) glDeleteProgram(it->program);
        programRecords().erase(it);
    }
    m_glReady = false;
}

// Zero, negative, infinite and NaN scales are ignored and the previous one stays. The backing is
// not resized here; that waits for setupGLViewPort or initGL.
void QYLPaintingLayer::setContentsScale(qreal scale)
{
    if (scale > 0 && std::isfinite(scale)) m_contentsScale = scale;
}

// Flips y, since GL counts rows from the bottom, and scales to backing pixels. With height 100 and
// scale 2, the point (10, 30) becomes (20, 140).
QPointF QYLPaintingLayer::convertToGL(const QPointF &point) const
{
    const qreal s = m_contentsScale > 0 ? m_contentsScale : devicePixelRatioF();
    return QPointF(point.x() * s, (height() - point.y()) * s);
}

void QYLPaintingLayer::initializeGL()
{
    initializeOpenGLFunctions();
    QOpenGLContext *ctx = context();
    // The direct connection runs the handler while the context still exists, the last moment at
    // which its objects can be deleted.
    connect(ctx, &QOpenGLContext::aboutToBeDestroyed, this, [this, ctx] {
        // Reparented into another window: a new context comes, and initializeGL again.
        makeCurrent();
        releaseGL();
        programRecords().remove(ctx);
        doneCurrent();
        m_initialized = false;
        m_surfaceSize = QSize();
    }, Qt::DirectConnection);
    // The widget's framebuffer is made at its size as GL comes up.
    m_surfaceSize = size() * devicePixelRatio();
    m_glReady = initGL();
    m_initialized = true;
    // Emitted after both flags are set, so an owner that repaints from its slot gets past
    // bindForDrawing.
    emit initializedChanged();
}

void QYLPaintingLayer::resizeGL(int, int)
{
}

// Qt composites a GL widget whose framebuffer was made again at the size it already had from
// the texture it dropped: the window shows black over the widget's whole area, the page below
// included, until its size changes. The owner empties this layer while the page's tiles are
// laid out again and gives it back the same size (with the page's end in view), so a
// framebuffer that already has the size is kept, and an empty size keeps it too.
void QYLPaintingLayer::resizeEvent(QResizeEvent *event)
{
    const QSize device = event->size() * devicePixelRatio();
    // Returning without the base call is what keeps the framebuffer. At ratio 2 a 400x300 widget
    // records 800x600; emptied and then given 400x300 again, it matches the record both times and
    // only repaints.
    if (m_initialized && (event->size().isEmpty() || device == m_surfaceSize)) {
        update();
        return;
    }
    QOpenGLWidget::resizeEvent(event);
    if (m_initialized && !event->size().isEmpty()) m_surfaceSize = device;
}

bool QYLPaintingLayer::initGL()
{
    const qreal s = m_contentsScale > 0 ? m_contentsScale : devicePixelRatioF();
    // Rounded to whole pixels, so 101 points at scale 1.5 give 152, and at least 1, because a
    // framebuffer without area is not complete.
    m_backingWidth = std::max(1, int(std::lround(width() * s)));
    m_backingHeight = std::max(1, int(std::lround(height() * s)));
    m_fbo = std::make_unique<QOpenGLFramebufferObject>(QSize(m_backingWidth, m_backingHeight));
    if (!m_fbo->isValid()) return false;
    m_fbo->bind();
    glViewport(0, 0, m_backingWidth, m_backingHeight);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glGenBuffers(1, &m_vboId);
    m_brushTexture = textureFromName(QStringLiteral("brushtool1.png"));
    // Desktop compatibility contexts size and texture points only when asked to.
    if (!context()->isOpenGLES() && format().profile() != QSurfaceFormat::CoreProfile) {
        glEnable(kProgramPointSize);
        glEnable(kPointSprite);
    }
    setupShaders();
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    m_fbo->release();
    m_blitter = std::make_unique<QOpenGLTextureBlitter>();
    // Without a blitter the backing still collects stamps, but paintGL only clears the widget.
    if (!m_blitter->create()) m_blitter.reset();
    return true;
}

// Uploads the image as premultiplied RGBA, which the GL_ONE, GL_ONE_MINUS_SRC_ALPHA blending
// expects. A missing or unreadable image gives the name 0 and a zero size.
QYLPaintingLayer::Texture QYLPaintingLayer::textureFromName(const QString &name)
{
    const QImage image(QYLBundleResourcePath(name));
    if (image.isNull()) return {};
    const QImage pixels = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    Texture t { 0, pixels.width(), pixels.height() };
    glGenTextures(1, &t.name);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, t.name);
    // The default minifying filter wants mipmaps, and none are uploaded, so the texture would be
    // incomplete without this.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.constBits());
    return t;
}

// Builds the program for the current context and loads its starting uniforms. If a source is
// missing or the build fails, the record keeps program 0. The backing size must already be set, as
// the projection is made from it.
void QYLPaintingLayer::setupShaders()
{
    const QByteArray vertex = QYLReadFile(QYLBundleResourcePath(QStringLiteral("point.vsh")));
    const QByteArray fragment = QYLReadFile(QYLBundleResourcePath(QStringLiteral("point.fsh")));
    ProgramRecord &record = programRecords()[context()];
    if (!vertex.isNull() && !fragment.isNull()) {
        // The sources serve GLSL ES 1.00 and desktop GLSL 1.20 alike.
        const QByteArray version = context()->isOpenGLES() ? "#version 100\n" : "#version 120\n";
        // GLSL requires the version directive ahead of everything but comments and white space, so
        // it is prepended.
        const QByteArray vsh = version + vertex, fsh = version + fragment;
        const bool hasVertex = vertex.contains("inVertex");
        const GLchar *attributeNames[] = { "inVertex" };
        const GLint attributeLocations[] = { 0 };
        const GLchar *uniformNames[] = { "MVP", "pointSize", "vertexColor", "texture" };
        GLuint program = 0;
        if (QYLShaderCreateProgram(vsh.constData(), fsh.constData(), hasVertex ? 1 : 0, attributeNames, attributeLocations,
                                   kUniformCount, uniformNames, record.uniforms, &program))
            record.program = program;
    }
    glUseProgram(record.program);
    if (record.program) {
        glUniform1i(record.uniforms[kTexture], 0);
        QMatrix4x4 projection;
        // Maps backing pixels to clip space: x = 0 lands on -1 and x = m_backingWidth on 1, so
        // stamp coordinates can stay in pixels.
        projection.ortho(0, m_backingWidth, 0, m_backingHeight, -1, 1);
        glUniformMatrix4fv(record.uniforms[kMVP], 1, GL_FALSE, projection.constData());
        // Only a starting value, by integer division (a 70 pixel texture gives 17); renderStamps
        // sets the size again for its own stamps.
        glUniform1f(record.uniforms[kPointSize], float(m_brushTexture.width / 4));
        glUniform4fv(record.uniforms[kVertexColor], 1, m_brushColor.data());
    }
    QYLPrintGLError(kUnit, 382);
}

// Builds the new framebuffer before giving up the old one, so on failure the old backing and its
// recorded size remain. The new one's contents are undefined until setupGLViewPort erases it.
bool QYLPaintingLayer::resizeFromLayer()
{
    makeCurrent();
    const qreal s = m_contentsScale > 0 ? m_contentsScale : devicePixelRatioF();
    const int w = std::max(1, int(std::lround(width() * s))), h = std::max(1, int(std::lround(height() * s)));
    auto fbo = std::make_unique<QOpenGLFramebufferObject>(QSize(w, h));
    if (!fbo->isValid()) return false;
    m_fbo = std::move(fbo);
    m_backingWidth = w;
    m_backingHeight = h;
    const ProgramRecord &record = programRecords()[context()];
    glUseProgram(record.program);
    if (record.program) {
        // The program still holds the projection of the old size, which would stretch and misplace
        // the stamps.
        QMatrix4x4 projection;
        projection.ortho(0, m_backingWidth, 0, m_backingHeight, -1, 1);
        glUniformMatrix4fv(record.uniforms[kMVP], 1, GL_FALSE, projection.constData());
    }
    glViewport(0, 0, m_backingWidth, m_backingHeight);
    return true;
}

void QYLPaintingLayer::setupGLViewPort()
{
    m_generator.setBounds(QRectF(0, 0, width() * (m_contentsScale > 0 ? m_contentsScale : devicePixelRatioF()),
                                 height() * (m_contentsScale > 0 ? m_contentsScale : devicePixelRatioF())));
    if (!m_initialized) return;   // initializeGL sets the backing up at the first frame
    makeCurrent();
    m_glReady = resizeFromLayer() && m_vboId;
    erase();
}

void QYLPaintingLayer::setBrushColor(const QYLColor &color)
{
    const QColor c = color.toQColor();
    // Alpha goes to the shader as 1 and is kept in m_opacity instead. At alpha 0.5, two
    // overlapping opaque stamps still show at 0.5; blended one by one they would reach 0.75.
    m_brushColor = { float(c.redF()), float(c.greenF()), float(c.blueF()), 1.0f };
    m_opacity = std::clamp<qreal>(color.alpha(), 0, 1);
    if (!m_initialized) return;
    makeCurrent();
    const ProgramRecord &record = programRecords()[context()];
    glUseProgram(record.program);
    if (record.program) glUniform4fv(record.uniforms[kVertexColor], 1, m_brushColor.data());
    update();
}

// On true the layer's framebuffer is bound and the caller must release it. The bind has to follow
// makeCurrent, which binds the widget's own framebuffer.
bool QYLPaintingLayer::bindForDrawing()
{
    if (!m_initialized || !m_glReady || !m_fbo) return false;
    makeCurrent();
    m_fbo->bind();
    return true;
}

void QYLPaintingLayer::startNewLineFrom(const QPointF &point, float size)
{
    m_generator.startNewLineFrom(convertToGL(point), size, [this](const float *xy, int n, float ps) { renderStamps(xy, n, ps); });
}

void QYLPaintingLayer::addPoint(const QPointF &point, float size)
{
    m_generator.addPoint(convertToGL(point), size, [this](const float *xy, int n, float ps) { renderStamps(xy, n, ps); });
}

// Unlike the other two, this passes no callback, so it draws no stamps itself.
void QYLPaintingLayer::endLineAt(const QPointF &point, float size)
{
    m_generator.endLineAt(convertToGL(point), size);
}

// Draws count stamps from xy, which holds x, y pairs in backing pixels. It sets the whole GL state
// again because paintGL changes the viewport, blending and textures in the same context.
void QYLPaintingLayer::renderStamps(const float *xy, int count, float pointSize)
{
    if (count <= 0 || !bindForDrawing()) return;
    const ProgramRecord &record = programRecords()[context()];
    if (!record.program) {
        m_fbo->release();
        return;
    }
    glViewport(0, 0, m_backingWidth, m_backingHeight);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, m_brushTexture.name);
    glUseProgram(record.program);
    glUniform1f(record.uniforms[kPointSize], pointSize);
    glBindBuffer(GL_ARRAY_BUFFER, m_vboId);
    // Eight bytes a stamp, two 4-byte floats: 3 stamps upload 24 bytes.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count) * 8, xy, GL_DYNAMIC_DRAW);
    glEnableVertexAttribArray(0);
    // Attribute 0 is where setupShaders binds inVertex; the null pointer means offset 0 in the
    // bound buffer.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    GLfloat current[4] = { 0, 0, 0, 0 };
    glGetUniformfv(record.program, record.uniforms[kVertexColor], current);
    if (current[0] != m_brushColor[0] || current[1] != m_brushColor[1] || current[2] != m_brushColor[2] || current[3] != m_brushColor[3])
        glUniform4fv(record.uniforms[kVertexColor], 1, m_brushColor.data());
    glDrawArrays(GL_POINTS, 0, count);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    m_fbo->release();
    m_stamps += count;
}

// The count is reset and a repaint asked for even when GL is not up, so it can be called at any
// time.
void QYLPaintingLayer::erase()
{
    if (bindForDrawing()) {
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        m_fbo->release();
    }
    m_stamps = 0;
    if (!m_skipDisplayRenderBuffer) update();
}

void QYLPaintingLayer::draw()
{
    if (!m_skipDisplayRenderBuffer) update();
}

QImage QYLPaintingLayer::backingImage()
{
    if (!m_initialized || !m_fbo) return QImage();
    makeCurrent();
    return m_fbo->toImage(true);
}

void QYLPaintingLayer::paintGL()
{
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    if (m_fbo && m_blitter) {
        // The whole picture, every channel (it is premultiplied) scaled by the opacity.
        glEnable(GL_BLEND);
        glBlendColor(0, 0, 0, GLfloat(m_opacity));
        // Replaces the destination with source times opacity: at 0.5 a premultiplied (0.8, 0, 0,
        // 0.8) becomes (0.4, 0, 0, 0.4), still premultiplied.
        glBlendFunc(GL_CONSTANT_ALPHA, GL_ZERO);
        glViewport(0, 0, int(std::lround(width() * devicePixelRatioF())), int(std::lround(height() * devicePixelRatioF())));
        m_blitter->bind();
        const QRect target(QPoint(0, 0), size());
        m_blitter->blit(m_fbo->texture(), QOpenGLTextureBlitter::targetTransform(QRectF(target), target),
                        QOpenGLTextureBlitter::OriginBottomLeft);
        m_blitter->release();
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    emit painted();
}
