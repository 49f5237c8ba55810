#pragma once
// Logical view geometry. Every view has a frame (in its superview's coordinates) and
// bounds (its own coordinates: an origin, which a scroll view moves as its content
// offset, and a size), in points that zooming does not change; scaling lives only in
// the ratio of frame size to bounds size. A widget's pixels follow from the chain of
// logical geometry up to its window: a view's widget is placed at its frame times the
// accumulated zoom, minus every offset on the way, and is as large as the zoomed frame.
// A view of content that is only logical (ZoomContentView) has no widget at all, so no
// widget ever grows to the content's size: its children are widgets of the scroll view.
//
// Plain QWidgets take part too: their geometry, in their parent's pixels, is their
// frame, and their bounds are their rect. The window's pixels are the root coordinates.
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QTransform>
#include <QWidget>
#include <vector>

class ZoomContentView;
class ZoomScrollView;

// The logical frame and bounds of one view.
struct LogicalGeometry {
    QRectF frame;
    QPointF boundsOrigin;
    QSizeF boundsSize;
    bool boundsSizeSet = false;   // otherwise the bounds size follows the frame size

    QSizeF size() const { return boundsSizeSet ? boundsSize : frame.size(); }
    QRectF bounds() const { return QRectF(boundsOrigin, size()); }
    // Own coordinates to the superview's.
    QTransform toSuperview() const;
};

// A widget with logical geometry.
class LogicalView : public QWidget {
    Q_OBJECT
public:
    explicit LogicalView(QWidget *parent = nullptr);
    ~LogicalView() override;

    QRectF frame() const { return m_geometry.frame; }
    // Also sets the bounds size unless setBoundsSize gave one.
    void setFrame(const QRectF &frame);
    QRectF bounds() const { return m_geometry.bounds(); }
    void setBoundsOrigin(const QPointF &origin);
    void setBoundsSize(const QSizeF &size);
    const LogicalGeometry &logicalGeometry() const { return m_geometry; }

    // The logical superview: a content view, or else the parent widget.
    QObject *superview() const;
    // Makes this view a child of `content`: its widget becomes a child of the content's
    // scroll view, shown while it meets the scroll view's rect. Null: back to the parent widget.
    void setContentSuperview(ZoomContentView *content);
    ZoomContentView *contentSuperview() const { return m_content; }

    // Widget pixels per logical point (the accumulated zoom).
    double pixelScale() const;
    QTransform logicalToWidget() const;
    QPointF pointFromWidget(const QPointF &widgetPoint) const;
    QPointF pointToWidget(const QPointF &point) const;

    // Places this widget from its logical geometry, then its logical children.
    void updateWidgetGeometry();

protected:
    // The logical geometry (or a superview's zoom or offset) changed; the default places
    // the widgets of the logical children.
    virtual void layoutLogicalChildren();
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Every LogicalView child widget whose superview is this view.
    std::vector<LogicalView *> logicalChildren() const;

private:
    friend class ZoomContentView;
    void syncFromWidget();

    LogicalGeometry m_geometry;
    QPointer<ZoomContentView> m_content;
    bool m_placing = false;
};

// Content of a scroll view that exists only in logical coordinates: a frame in the scroll
// view's coordinates, bounds of its own, and children that are widgets of the scroll view.
class ZoomContentView : public QObject {
    Q_OBJECT
public:
    explicit ZoomContentView(ZoomScrollView *scrollView);
    ~ZoomContentView() override;

    ZoomScrollView *scrollView() const;
    QRectF frame() const { return m_geometry.frame; }
    void setFrame(const QRectF &frame);
    QRectF bounds() const { return m_geometry.bounds(); }
    void setBoundsSize(const QSizeF &size);
    const LogicalGeometry &logicalGeometry() const { return m_geometry; }

    void addSubview(LogicalView *view) { view->setContentSuperview(this); }
    std::vector<LogicalView *> subviews() const;
    // Places the widgets of every child.
    void layoutSubviews();

private:
    friend class LogicalView;
    QPointer<ZoomScrollView> m_scrollView;
    LogicalGeometry m_geometry;
    std::vector<QPointer<LogicalView>> m_subviews;
};

namespace ViewGeometry {
// Logical geometry of any view (a LogicalView, a ZoomContentView or a plain widget).
LogicalGeometry geometryOf(const QObject *view);
QObject *superviewOf(const QObject *view);
// A view's coordinates to its window's pixels.
QTransform toWindow(const QObject *view);
// Between two views of one window; a null view stands for the window.
QPointF convertPoint(const QPointF &point, const QObject *from, const QObject *to);
QRectF convertRect(const QRectF &rect, const QObject *from, const QObject *to);
// The widget's pixel rect of a rect of widget pixels as doubles: whole edges.
QRect pixelRect(const QRectF &rect);
}
