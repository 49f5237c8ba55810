#pragma once
// Image views whose content scale factor is pinned.
//  - QYLImageView shows an image stretched over its bounds and carries the bitmap drawer
//    that other code paints its content through.
//  - QYLCustomImageView draws one image scaled to cover its bounds from the top-left corner.
// A scale factor other than the pinned one (as a move to another screen would set) is ignored.
#include "widgets/QYLBitmapImageDrawer.h"
#include <QImage>
#include <QWidget>
#include <memory>

class QYLImageView : public QWidget {
    Q_OBJECT
public:
    explicit QYLImageView(QWidget *parent = nullptr);
    explicit QYLImageView(const QImage &image, QWidget *parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    double scaleFactor() const { return m_scaleFactor; }
    void setScaleFactor(double factor);
    double contentScaleFactor() const { return m_contentScaleFactor; }
    void setContentScaleFactor(double factor);
    std::shared_ptr<QYLBitmapImageDrawer> imageDrawer() const { return m_imageDrawer; }
    void setImageDrawer(std::shared_ptr<QYLBitmapImageDrawer> drawer) { m_imageDrawer = std::move(drawer); }

protected:
    void paintEvent(QPaintEvent *) override;
    bool event(QEvent *) override;

private:
    QImage m_image;
    double m_scaleFactor;
    double m_contentScaleFactor;
    std::shared_ptr<QYLBitmapImageDrawer> m_imageDrawer;
};

class QYLCustomImageView : public QWidget {
    Q_OBJECT
public:
    explicit QYLCustomImageView(QWidget *parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage &image) { m_image = image; update(); }
    double scaleFactor() const { return m_scaleFactor; }
    void setScaleFactor(double factor);
    double contentScaleFactor() const { return m_contentScaleFactor; }
    void setContentScaleFactor(double factor);
    // Where the image is drawn: from the origin, scaled by the larger of the two ratios.
    QRectF imageRect() const;

protected:
    void paintEvent(QPaintEvent *) override;
    bool event(QEvent *) override;

private:
    QImage m_image;
    double m_scaleFactor = 0;
    double m_contentScaleFactor;
};
