#pragma once
// QYLSmoothView: a background image with a drawing layer over it that draws its drawables
// through the overlay transform (identity at start), clipped to the view. Setting the
// drawables or the transform redisplays the drawing at once (one pass of the event loop).
// Nothing in the application creates one yet. The drawing layer's delegate is folded into
// the view: the platform's drawing context already carries the name it would have.
#include <QImage>
#include <QTransform>
#include <QWidget>
#include <memory>
#include <vector>

class QYLDrawable;

class QYLSmoothView : public QWidget {
    Q_OBJECT
public:
    using DrawableList = std::vector<std::shared_ptr<QYLDrawable>>;
    explicit QYLSmoothView(QWidget *parent = nullptr);
    // A view of the image's size.
    explicit QYLSmoothView(const QImage &backgroundImage, QWidget *parent = nullptr);

    QImage backgroundImage() const { return m_backgroundImage; }
    void setBackgroundImage(const QImage &image);
    DrawableList drawables() const { return m_drawables; }
    void setDrawables(const DrawableList &drawables);
    QTransform overlayCTM() const { return m_overlayCTM; }
    void setOverlayCTM(const QTransform &ctm);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void redisplay();

    QImage m_backgroundImage;
    DrawableList m_drawables;
    QTransform m_overlayCTM;
};
