/*
 * Makes a small tool button that paints itself from an image and runs a closure on a click. The
 * factory hands back a plain QToolButton, so callers never see the painting class.
 */
#include "widgets/QYLBarButtonItemImageButton.h"
#include <QPainter>
#include <QRadialGradient>

namespace {
class GlowImageButton : public QToolButton {
public:
    GlowImageButton(const QImage &image, QWidget *parent) : QToolButton(parent), m_image(image)
    {
        setFixedSize(32, 32);
        setAutoRaise(true);
        setAttribute(Qt::WA_AcceptTouchEvents);
    }
protected:
    // The base paintEvent is not called, so a title or icon set on the button is not drawn here.
    // The glow goes down first, beneath the image, and shows even when the image is null.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (isDown()) {
            QRadialGradient glow(rect().center(), width() / 2.0);
            glow.setColorAt(0, QColor(255, 255, 255, 200));
            glow.setColorAt(1, QColor(255, 255, 255, 0));
            p.fillRect(rect(), glow);
        }
        if (m_image.isNull()) return;
        // A button widened for a title beside the image keeps the image at its left edge.
        const QRectF box = width() > height() ? QRectF(0, 4, height() - 8, height() - 8) : QRectF(rect()).adjusted(4, 4, -4, -4);
        QSizeF s = m_image.size();
        // A 48 by 24 image in the 24 by 24 box of a 32-point button becomes 24 by 12, drawn at (4,
        // 10).
        s.scale(box.size(), Qt::KeepAspectRatio);
        const QRectF target(box.center().x() - s.width() / 2, box.center().y() - s.height() / 2, s.width(), s.height());
        p.drawImage(target, m_image);
    }
private:
    QImage m_image;
};
}

namespace ImageButton {
QToolButton *barButtonItemWithImage(const QImage &image, std::function<void()> action, QWidget *parent)
{
    auto *button = new GlowImageButton(image, parent);
    // An empty std::function throws when called, so it is left unconnected.
    if (action) QObject::connect(button, &QToolButton::clicked, button, [action] { action(); });
    return button;
}
}
