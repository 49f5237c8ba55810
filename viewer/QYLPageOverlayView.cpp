/*
 * Paints a list of drawables into an off-screen image and lets the widget show only that image.
 * setNeedsDisplay() calls renderedImage(), which hands the old m_backing to drawContent() and
 * returns the new image that replaces it; paintEvent() then draws the result. The header's setters
 * for frame, transform, drawables and overlay image only store their values, so a change shows
 * after setNeedsDisplay() or setScaleFactor(). Unmodified space, Return, Enter and Tab presses go
 * from event() through insertText() to the notification centre.
 */
#include "viewer/QYLPageOverlayView.h"

#include "platform/NotificationCenter.h"
#include "platform/graphics/QYLColor.h"
#include "platform/graphics/QYLDrawingContext.h"

#include <QKeyEvent>
#include <QPainter>
#include <cmath>

QYLPageOverlayView::QYLPageOverlayView(const QRectF &frame, QWidget *parent) : QWidget(parent), m_frame(frame)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    // It takes focus only when asked (setFocus), as the form filler does.
    setFocusPolicy(Qt::NoFocus);
    m_scaleFactor = devicePixelRatioF();
    m_contentScaleFactor = m_scaleFactor;
}

QYLPageOverlayView::~QYLPageOverlayView() = default;

void QYLPageOverlayView::setScaleFactor(double factor)
{
    m_scaleFactor = factor;
    setContentScaleFactor(factor);
    setNeedsDisplay();
}

void QYLPageOverlayView::setContentScaleFactor(double factor)
{
    // setScaleFactor() stores m_scaleFactor before it calls this, so its own factor passes the
    // test; with those two steps swapped, a new factor would be ignored here.
    if (factor == m_scaleFactor) m_contentScaleFactor = factor;
}

void QYLPageOverlayView::drawContent(QPainter &painter, const QImage &previous) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(QPointF(0, 0), m_frame.size());
    if (!m_overlayImage.isNull()) painter.drawImage(bounds, m_overlayImage);
    const std::shared_ptr<QYLDrawable> &first = m_drawables.empty() ? nullptr : m_drawables.front();
    // The previous backing goes over the overlay image and under the drawables, so earlier drawing
    // stays visible wherever this pass paints nothing.
    if (first && first->isNeedDisplayInRect() && !previous.isNull()) painter.drawImage(bounds, previous);
    QYLDrawingContext context(&painter, m_frame.size());
    context.saveGState();
    context.concatCTM(m_overlayCTM);
    for (const auto &d : m_drawables) {
        if (!d) continue;
        d->drawInContext(context);
        if (!d->isDrawBorder()) continue;
        // Saved for each border, so that the red stroke settings do not carry over to the next
        // drawable.
        context.saveGState();
        const QPainterPath border = d->newDrawBorderPathRef();
        context.setStrokeColor(QYLColor::rgb(1, 0, 0));
        context.setLineWidth(1);
        context.strokePath(border);
        context.restoreGState();
    }
    context.restoreGState();
}

QImage QYLPageOverlayView::renderedImage() const
{
    const double s = m_contentScaleFactor;
    // Rounded up so that a fractional edge still gets a pixel: 100.3 points at scale 1.5 make
    // 150.45, hence 151 pixels. The device pixel ratio set below lets drawContent() keep working
    // in points.
    const int w = int(std::ceil(m_frame.width() * s)), h = int(std::ceil(m_frame.height() * s));
    if (w <= 0 || h <= 0 || !(s > 0)) return QImage();
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(s);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawContent(painter, m_backing);
    return image;
}

void QYLPageOverlayView::setNeedsDisplay()
{
    m_backing = renderedImage();
    update();
}

void QYLPageOverlayView::paintEvent(QPaintEvent *)
{
    // The backing only: the view never renders itself inside its own paint.
    if (m_backing.isNull()) return;
    QPainter painter(this);
    painter.drawImage(QRectF(rect()), m_backing);
}

void QYLPageOverlayView::insertText(const QString &text)
{
    const char *name = nullptr;
    if (text == QLatin1String(" ")) name = "SELECT_SPACE_ON_KEYBOARD";
    else if (text == QLatin1String("\n")) name = "SELECT_ENTER_ON_KEYBOARD";
    else if (text == QLatin1String("\t")) name = "PAGE_FIRST_RESPONDER";
    if (name) NotificationCenter::defaultCenter().post(QString::fromLatin1(name));
}

bool QYLPageOverlayView::event(QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Enter on the keypad carries KeypadModifier, so that flag is masked out; with any other
        // modifier, as in Shift+Space, the key goes to QWidget.
        if (key->modifiers() & ~Qt::KeypadModifier) return QWidget::event(event);
        switch (key->key()) {
        case Qt::Key_Tab: insertText(QStringLiteral("\t")); return true;
        case Qt::Key_Space: insertText(QStringLiteral(" ")); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: insertText(QStringLiteral("\n")); return true;
        default: return QWidget::event(event);
        }
    }
    return QWidget::event(event);
}

PortraitViewController::PortraitViewController(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(false);
    // Window opacity acts on top-level widgets only; as a child the view is invisible because it
    // paints nothing and has no background.
    setWindowOpacity(0);
}
