/*
 * Steers the zoom and offset of the base scroll view. smartZoomToRect() compares the block with
 * the visible area, then either calls zoomOut() or picks a target for zoomToRect(), flashing the
 * hint first when there is a block. The flash is a temporary child of the zooming view that fades
 * and deletes itself. The zoom lock works by narrowing the base class's zoom range to 1 and
 * keeping the real range in maxZoom and minZoom.
 */
#include "viewer/QYLScrollView.h"
#include "platform/DeviceProfile.h"
#include <QPainter>
#include <QVariantAnimation>
#include <cmath>

namespace {
// The yellow flash over the text block a smart zoom goes to. It lets every touch through.
class FlashView : public LogicalView {
public:
    explicit FlashView(QWidget *parent = nullptr) : LogicalView(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        setObjectName(QStringLiteral("QYLScrollViewFlash"));
    }
    double alpha = 0.05;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QColor c(Qt::yellow);
        c.setAlphaF(float(alpha));
        p.setBrush(c);
        const double r = 5 * pixelScale();
        p.drawRoundedRect(QRectF(rect()), r, r);
    }
};
}

QYLScrollView::QYLScrollView(QWidget *parent) : ZoomScrollView(parent) { setCanCancelContentTouches(false); }

void QYLScrollView::setLockZoom(bool lock)
{
    // Without this return a second lock would save the narrowed range of 1 to 1 over the real one,
    // and unlocking could not bring it back.
    if (lock == m_lockZoom) return;
    if (lock) {
        maxZoom = float(maximumZoomScale());
        minZoom = float(minimumZoomScale());
        m_lockZoom = true;
        setMaximumZoomScale(1);
        setMinimumZoomScale(1);
    } else {
        m_lockZoom = false;
        setMaximumZoomScale(maxZoom);
        setMinimumZoomScale(minZoom);
    }
}

void QYLScrollView::zoomToPoint(const QPointF &point, double scale, bool animated)
{
    const double w = bounds().width() / scale, h = bounds().height() / scale;
    // Dividing by the current zoom gives coordinates at zoom 1. With bounds of 400 x 600, zoom 2,
    // point (300, 200) and scale 4, the centre is (150, 100) and the rectangle (100, 25, 100,
    // 150). The scale must not be zero.
    const QPointF c = point / zoomScale();
    zoomToRect(QRectF(c.x() - w / 2, c.y() - h / 2, w, h), animated);
}

QPointF QYLScrollView::validateContentOffset(const QPointF &p) const
{
    const QSizeF content = contentSize(), b = bounds().size();
    // Clamps the far edge first and zero last, so content smaller than the bounds ends at 0. For
    // content 1000 wide in bounds of 400, an offset of 700 becomes 600; for content 300 wide, the
    // result is -100 and then 0.
    double x = b.width() > content.width() - p.x() ? content.width() - b.width() : p.x();
    double y = b.height() > content.height() - p.y() ? content.height() - b.height() : p.y();
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    return QPointF(x, y);
}

void QYLScrollView::invalidateContentOffsetAnimate(bool animated)
{
    setContentOffset(validateContentOffset(contentOffset()), animated);
}

void QYLScrollView::zoomOut()
{
    if (zoomScale() > 1) setZoomScale(1, true);
}

void QYLScrollView::smartZoomToRect(const QRectF &rect, const QPointF &touchPoint, const QRectF &hintRect)
{
    const float inverse = float(1.0 / zoomScale());
    // The visible area at zoom 1, to match rect: zoom 2, offset (200, 100) and bounds of 400 x 600
    // give (100, 50, 200, 300).
    const QRectF visible(contentOffset() * inverse, bounds().size() * inverse);
    const QRectF inView = rect & visible;
    if (zoomScale() > 1.1) {
        if (rect.isEmpty()) {
            zoomOut();
            return;
        }
        // A 200 x 400 block with 180 x 250 in view has 90% of its width and 62.5% of its height
        // showing, so the view zooms out; otherwise it goes on to zoom to the block.
        if (inView.width() > 0 && inView.height() > 0 && inView.width() > 0.8 * rect.width()
            && inView.height() > 0.6 * rect.height()) {
            zoomOut();
            return;
        }
    }
    QRectF target;
    // Reached only at a zoom of 1.1 or less, as the empty case above has returned. On a phone a
    // touch at (130.6, 30) gives the square (80, 0, 100, 100).
    if (rect.isEmpty()) {
        const bool phone = DeviceProfile::current().isPhone();
        const double half = phone ? 50 : 175, side = phone ? 100 : 350;
        const double x = touchPoint.x() < half ? 0 : std::trunc(touchPoint.x() - half);
        const double y = touchPoint.y() < half ? 0 : std::trunc(touchPoint.y() - half);
        target = QRectF(x, y, side, side);
    } else {
        target = rect;
        // Runs before the zoom because hintRect is converted with the scroll view's present
        // geometry.
        flashRect(hintRect);
    }
    zoomToRect(target, true);
}

void QYLScrollView::flashRect(const QRectF &hintRect)
{
    QObject *zooming = delegate() ? delegate()->viewForZoomingInScrollView(this) : nullptr;
    if (!zooming) return;
    const QRectF frame = ViewGeometry::convertRect(hintRect, this, zooming);
    FlashView *flash = nullptr;
    if (auto *content = qobject_cast<ZoomContentView *>(zooming)) {
        flash = new FlashView;
        content->addSubview(flash);
    } else if (auto *view = qobject_cast<QWidget *>(zooming)) {
        flash = new FlashView(view);
    } else {
        return;
    }
    flash->setFrame(frame);
    flash->show();
    flash->raise();
    // Held for the delay, then faded: one animation with a key value at the end of the
    // delay (a pause animation would run on Qt's own timer rather than the clock).
    auto *fade = new QVariantAnimation(flash);
    const int total = kFlashDelayMs + kFlashFadeMs;
    fade->setDuration(total);
    fade->setStartValue(0.05);
    // The cast keeps the division from truncating to 0: 250 / 500 puts the key at 0.5. From there
    // the alpha falls evenly, to 0.025 at 375 ms.
    fade->setKeyValueAt(double(kFlashDelayMs) / total, 0.05);
    fade->setEndValue(0.0);
    connect(fade, &QVariantAnimation::valueChanged, flash, [flash](const QVariant &v) {
        flash->alpha = v.toDouble();
        flash->update();
    });
    // The animation is a child of the flash, so this one deletion frees both.
    connect(fade, &QAbstractAnimation::finished, flash, &QObject::deleteLater);
    fade->start();
}
