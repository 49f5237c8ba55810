#pragma once
// The translucent highlight of a page's text selection: the delegate's rectangles painted
// into one image over the page. A hit view narrower than the page at its zoom paints at
// reduced size and its image view stretches the image back.
#include "widgets/QYLImageView.h"
#include "widgets/ViewGeometry.h"
#include <QColor>
#include <QPointer>

class QYLHitView;

class QYLHitViewDelegate {
public:
    virtual ~QYLHitViewDelegate() = default;
    // The size, in points, of the whole page at the zoom the rectangles are given in.
    virtual QSizeF originalSizeHitView(QYLHitView *hitView) = 0;
    virtual int numberOfRectInHitView(QYLHitView *hitView) = 0;
    virtual QRectF hitView(QYLHitView *hitView, int rectAtIndex) = 0;
    // The fill colour; an invalid colour when the delegate has none.
    virtual QColor hitColorInHitView(QYLHitView *) { return QColor(); }
};

class QYLHitView : public LogicalView {
    Q_OBJECT
public:
    explicit QYLHitView(const QRectF &frame, QWidget *parent = nullptr);

    void refresh();
    // Held weakly when the delegate is a QObject.
    void setDelegate(QYLHitViewDelegate *delegate);
    QYLHitViewDelegate *delegate() const;
    QYLImageView *imageView() const { return _imageView; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QYLImageView *_imageView = nullptr;
    QYLHitViewDelegate *_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
};
