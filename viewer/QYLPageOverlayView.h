#pragma once
// QYLPageOverlayView: a transparent view over a page image (search hits, a tile's form
// widgets, the signature pad) that draws a list of drawables under its overlay transform
// (page space to the view's points). What it shows is a persistent backing image of its
// frame at its content scale: setNeedsDisplay (redisplay) paints the backing again — the
// overlay image stretched over the bounds, then, when the first drawable only changed in
// part, the previous backing, then every drawable and the red outline of those that ask for
// one — and the widget's paint only draws that backing, never the view itself.
//
// Key input: while it has focus, space posts "SELECT_SPACE_ON_KEYBOARD", Return or Enter
// "SELECT_ENTER_ON_KEYBOARD" and Tab "PAGE_FIRST_RESPONDER" (Tab is taken before Qt's focus
// chain moves on); the form filler observes them. Any other key is ignored.
#include "widgets/QYLDrawable.h"

#include <QImage>
#include <QRectF>
#include <QTransform>
#include <QWidget>
#include <memory>
#include <vector>

class QYLPageOverlayView : public QWidget {
    Q_OBJECT
public:
    explicit QYLPageOverlayView(const QRectF &frame, QWidget *parent = nullptr);
    ~QYLPageOverlayView() override;

    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF &frame) { m_frame = frame; }
    QTransform overlayCTM() const { return m_overlayCTM; }
    void setOverlayCTM(const QTransform &ctm) { m_overlayCTM = ctm; }
    std::vector<std::shared_ptr<QYLDrawable>> drawables() const { return m_drawables; }
    void setDrawables(std::vector<std::shared_ptr<QYLDrawable>> drawables) { m_drawables = std::move(drawables); }
    QImage overlayImage() const { return m_overlayImage; }
    void setOverlayImage(const QImage &image) { m_overlayImage = image; }

    double scaleFactor() const { return m_scaleFactor; }
    // Stores the scale, makes it the content scale and paints the backing again.
    void setScaleFactor(double factor);
    double contentScaleFactor() const { return m_contentScaleFactor; }
    // Taken only when it equals the scale factor; any other value is ignored.
    void setContentScaleFactor(double factor);

    // Paints the backing again and updates the widget.
    void setNeedsDisplay();
    void redisplay() { setNeedsDisplay(); }
    // The backing as last painted (null before the first paint).
    QImage backing() const { return m_backing; }
    // The content painted now into a new image of the frame at the content scale.
    QImage renderedImage() const;

    // Text typed on a hardware keyboard: " ", "\n" and "\t" post their notifications.
    void insertText(const QString &text);
    bool hasText() const { return false; }
    void deleteBackward() { }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *) override;

private:
    void drawContent(QPainter &painter, const QImage &previous) const;

    QRectF m_frame;
    QTransform m_overlayCTM;
    std::vector<std::shared_ptr<QYLDrawable>> m_drawables;
    QImage m_overlayImage;
    QImage m_backing;
    double m_scaleFactor = 1;
    double m_contentScaleFactor = 1;
};

// PortraitViewController: an empty, invisible view (alpha 0, no background) that a screen
// shows to hold the device in portrait. The orientation lock has no desktop counterpart and
// does nothing here.
class PortraitViewController : public QWidget {
    Q_OBJECT
public:
    explicit PortraitViewController(QWidget *parent = nullptr);
    bool prefersStatusBarHidden() const { return true; }
    bool shouldAutorotateToInterfaceOrientation(int orientation) const { return orientation == 1; }
    int supportedInterfaceOrientations() const { return 2; }
    double alpha() const { return 0; }
};
