/*
 * Paints the delegate's selection rectangles into a single image and hands it to a child image
 * view that fills this view. The image is made only in refresh(), so the owner calls it after the
 * selection, its colour or the zoom changes; a resize just stretches the image already made.
 */
#include "viewer/QYLHitView.h"
#include "platform/DeviceProfile.h"
#include <QPainter>
#include <cmath>

QYLHitView::QYLHitView(const QRectF &frame, QWidget *parent) : LogicalView(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _imageView = new QYLImageView(this);
    _imageView->setAttribute(Qt::WA_TranslucentBackground);
    setFrame(frame);
    _imageView->setGeometry(rect());
}

void QYLHitView::setDelegate(QYLHitViewDelegate *delegate)
{
    _delegate = delegate;
    m_delegateObject = dynamic_cast<QObject *>(delegate);
    // Remembers that there was an object to watch, so delegate() can tell a destroyed QObject, for
    // which it answers null, from a delegate that never was one.
    m_delegateIsObject = m_delegateObject != nullptr;
}

QYLHitViewDelegate *QYLHitView::delegate() const
{
    if (m_delegateIsObject && !m_delegateObject) return nullptr;
    return _delegate;
}

void QYLHitView::resizeEvent(QResizeEvent *event)
{
    LogicalView::resizeEvent(event);
    _imageView->setGeometry(rect());   // scale to fill, flexible width and height
}

void QYLHitView::refresh()
{
    QYLHitViewDelegate *d = delegate();
    const int n = d ? d->numberOfRectInHitView(this) : 0;
    if (n < 1) {
        _imageView->setImage(QImage());
        return;
    }
    QColor colour = d->hitColorInHitView(this);
    if (!colour.isValid()) colour = QColor::fromRgbF(0, 121 / 255.0f, 235 / 255.0f, 0.2f);
    const QSizeF size = d->originalSizeHitView(this);
    const double width = bounds().width();
    // k is how far the page exceeds this view: a page of 1200 by 1600 points in a view 600 wide
    // gives 2, so at a screen scale of 2 the image has 1200 by 1600 pixels instead of 2400 by
    // 3200. The painter shrinks the rectangles by the same k.
    const double k = width > 0 ? std::max(1.0, size.width() / width) : 1.0;
    const double screen = DeviceProfile::current().screenScale;
    const QSize pixels(int(std::ceil(size.width() / k * screen)), int(std::ceil(size.height() / k * screen)));
    if (pixels.isEmpty()) {
        _imageView->setImage(QImage());
        return;
    }
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(screen);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.scale(1 / k, 1 / k);
    for (int i = 0; i < n; ++i) p.fillRect(d->hitView(this, i), colour);
    p.end();
    _imageView->setImage(image);
}
