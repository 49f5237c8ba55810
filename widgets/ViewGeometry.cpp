/*
 * Maps coordinates between nested views by multiplying each view's transform up to the window, and
 * places widgets from the result. geometryOf and superviewOf give the three kinds of view one
 * common form, so toWindow can walk a mixed chain. Setters change m_geometry and call
 * updateWidgetGeometry, which sets the pixels and continues to the children; widget moves and
 * resizes come back through syncFromWidget. m_placing keeps these two directions from feeding each
 * other.
 */
#include "widgets/ViewGeometry.h"
#include "widgets/ZoomScrollView.h"
#include <QMoveEvent>
#include <QResizeEvent>
#include <cmath>

QTransform LogicalGeometry::toSuperview() const
{
    // QTransform products apply from left to right: remove the bounds origin, scale, then move to
    // the frame. With frame (10, 20, 200, 100), origin (5, 0) and bounds size 100 x 50, the point
    // (15, 10) becomes (10, 10), then (20, 20), then (30, 40). An empty side uses scale 1 to avoid
    // dividing by zero.
    const QSizeF s = size();
    const double sx = s.width() > 0 ? frame.width() / s.width() : 1.0;
    const double sy = s.height() > 0 ? frame.height() / s.height() : 1.0;
    return QTransform::fromTranslate(-boundsOrigin.x(), -boundsOrigin.y()) * QTransform::fromScale(sx, sy)
         * QTransform::fromTranslate(frame.x(), frame.y());
}

// --- free functions ---

LogicalGeometry ViewGeometry::geometryOf(const QObject *view)
{
    if (auto *v = qobject_cast<const LogicalView *>(view)) return v->logicalGeometry();
    if (auto *c = qobject_cast<const ZoomContentView *>(view)) return c->logicalGeometry();
    LogicalGeometry g;
    if (auto *w = qobject_cast<const QWidget *>(view)) {
        if (w->isWindow()) {
            g.frame = QRectF(QPointF(0, 0), QSizeF(w->size()));
        } else {
            // A plain widget's pixels, seen from its parent's logical coordinates.
            const QWidget *parent = w->parentWidget();
            const QRectF px(QPointF(w->pos()), QSizeF(w->size()));
            QRectF f = px;
            // The frame is in the parent's points while the bounds stay in pixels, so the parent's
            // zoom cancels out. At a parent scale of 2 and origin 0, a widget of 100 x 50 pixels
            // gets a 50 x 25 frame, hence a factor of 0.5 that the zoom brings back to 1.
            if (auto *lp = qobject_cast<const LogicalView *>(parent)) f = lp->logicalToWidget().inverted().mapRect(px);
            g.frame = f;
            g.boundsSize = QSizeF(w->size());
            g.boundsSizeSet = true;
        }
    }
    return g;
}

QObject *ViewGeometry::superviewOf(const QObject *view)
{
    if (auto *v = qobject_cast<const LogicalView *>(view)) return v->superview();
    if (auto *c = qobject_cast<const ZoomContentView *>(view)) return c->scrollView();
    if (auto *w = qobject_cast<const QWidget *>(view)) return w->isWindow() ? nullptr : w->parentWidget();
    return nullptr;
}

QTransform ViewGeometry::toWindow(const QObject *view)
{
    QTransform t;
    for (const QObject *v = view; v; v = superviewOf(v)) {
        // A plain window's pixels are already the root coordinates, so it adds nothing to the
        // transform.
        if (auto *w = qobject_cast<const QWidget *>(v); w && w->isWindow() && !qobject_cast<const LogicalView *>(v)) break;
        if (auto *w = qobject_cast<const QWidget *>(v); w && w->isWindow()) {
            // A logical view that is a window: its frame is where the window is, not inside it.
            const LogicalGeometry g = geometryOf(v);
            LogicalGeometry own = g;
            // Drops the window's position but keeps its bounds origin and its scale from frame to
            // bounds.
            own.frame.moveTopLeft(QPointF(0, 0));
            t = t * own.toSuperview();
            break;
        }
        // The superview's transform goes on the right because it applies after those of the views
        // below it.
        t = t * geometryOf(v).toSuperview();
    }
    return t;
}

QPointF ViewGeometry::convertPoint(const QPointF &point, const QObject *from, const QObject *to)
{
    // Both conversions go through window pixels, the one system that the two views share.
    const QPointF window = from ? toWindow(from).map(point) : point;
    return to ? toWindow(to).inverted().map(window) : window;
}

QRectF ViewGeometry::convertRect(const QRectF &rect, const QObject *from, const QObject *to)
{
    const QRectF window = from ? toWindow(from).mapRect(rect) : rect;
    return to ? toWindow(to).inverted().mapRect(window) : window;
}

QRect ViewGeometry::pixelRect(const QRectF &r)
{
    // Rounds the edges, not the size, so that neighbours still meet: spans 0 to 10.5 and 10.5 to
    // 21 share edge 11 and become 11 and 10 pixels wide.
    const int left = int(std::lround(r.left())), top = int(std::lround(r.top()));
    const int right = int(std::lround(r.right())), bottom = int(std::lround(r.bottom()));
    return QRect(QPoint(left, top), QSize(std::max(0, right - left), std::max(0, bottom - top)));
}

// --- LogicalView ---

LogicalView::LogicalView(QWidget *parent) : QWidget(parent)
{
    m_geometry.frame = QRectF(QPointF(pos()), QSizeF(size()));
}

LogicalView::~LogicalView()
{
    // A content view that dies first clears m_content, so this runs only while the list still
    // exists. Entries whose view is already gone are removed as well.
    if (m_content) {
        auto &v = m_content->m_subviews;
        v.erase(std::remove_if(v.begin(), v.end(), [this](const QPointer<LogicalView> &p) { return !p || p == this; }),
                v.end());
    }
}

QObject *LogicalView::superview() const
{
    if (m_content) return m_content;
    return isWindow() ? nullptr : parentWidget();
}

void LogicalView::setFrame(const QRectF &frame)
{
    m_geometry.frame = frame;
    updateWidgetGeometry();
}

void LogicalView::setBoundsOrigin(const QPointF &origin)
{
    m_geometry.boundsOrigin = origin;
    updateWidgetGeometry();
}

void LogicalView::setBoundsSize(const QSizeF &size)
{
    m_geometry.boundsSize = size;
    m_geometry.boundsSizeSet = true;
    updateWidgetGeometry();
}

void LogicalView::setContentSuperview(ZoomContentView *content)
{
    if (m_content == content) return;
    // Leaves the old content's list before joining the new one, so a view is listed in one content
    // at most.
    if (m_content) {
        auto &v = m_content->m_subviews;
        v.erase(std::remove(v.begin(), v.end(), QPointer<LogicalView>(this)), v.end());
    }
    m_content = content;
    if (content) {
        content->m_subviews.push_back(this);
        // setParent hides a widget; updateWidgetGeometry below shows it again if it meets the
        // scroll view. With null content the widget keeps its current parent.
        if (parentWidget() != content->scrollView()) setParent(content->scrollView());
    }
    updateWidgetGeometry();
}

double LogicalView::pixelScale() const
{
    const QTransform t = ViewGeometry::toWindow(this);
    // A unit step along x maps to (m11, m12), whose length is the pixels per point; nested zooms
    // of 2 and 1.5 give 3. logicalToWidget uses this number for both axes.
    return std::hypot(t.m11(), t.m12());
}

QTransform LogicalView::logicalToWidget() const
{
    const double s = pixelScale();
    return QTransform::fromTranslate(-m_geometry.boundsOrigin.x(), -m_geometry.boundsOrigin.y()) * QTransform::fromScale(s, s);
}

QPointF LogicalView::pointFromWidget(const QPointF &p) const { return logicalToWidget().inverted().map(p); }
QPointF LogicalView::pointToWidget(const QPointF &p) const { return logicalToWidget().map(p); }

void LogicalView::updateWidgetGeometry()
{
    QWidget *host = parentWidget();
    if (host && !isWindow()) {
        // The bounds in the host's logical coordinates, then in its pixels.
        const QTransform toHost = ViewGeometry::toWindow(this) * ViewGeometry::toWindow(host).inverted();
        QRectF inHost = toHost.mapRect(bounds());
        // A logical host's coordinates are points, so its own zoom and offset must still be
        // applied; a plain host's are already pixels.
        if (auto *lh = qobject_cast<LogicalView *>(host)) inHost = lh->logicalToWidget().mapRect(inHost);
        const QRect px = ViewGeometry::pixelRect(inHost);
        if (m_content) {
            // A child of logical content lives while it meets the scroll view.
            const bool live = px.intersects(host->rect()) && !px.isEmpty();
            // setGeometry sends move and resize events, and syncFromWidget would write these
            // pixels back as the logical frame. A hidden widget can receive them only when shown,
            // so setVisible is inside the guard too.
            m_placing = true;
            if (live) setGeometry(px);
            setVisible(live);
            m_placing = false;
        } else if (px != geometry()) {
            m_placing = true;
            setGeometry(px);
            m_placing = false;
        }
    } else if (isWindow()) {
        // Only the frame's size is applied to a window, not its position, and an empty size is
        // ignored.
        const QSize want = ViewGeometry::pixelRect(QRectF(QPointF(), m_geometry.frame.size())).size();
        if (want != size() && !want.isEmpty()) {
            m_placing = true;
            resize(want);
            m_placing = false;
        }
    }
    // Runs even when this widget's pixels did not change, because a new offset or zoom still moves
    // the children.
    layoutLogicalChildren();
}

std::vector<LogicalView *> LogicalView::logicalChildren() const
{
    std::vector<LogicalView *> out;
    // Skips children that belong to a content view, since ZoomContentView::layoutSubviews places
    // those.
    for (QObject *o : children())
        if (auto *v = qobject_cast<LogicalView *>(o); v && !v->isWindow() && !v->m_content) out.push_back(v);
    return out;
}

void LogicalView::layoutLogicalChildren()
{
    for (LogicalView *child : logicalChildren()) child->updateWidgetGeometry();
}

void LogicalView::syncFromWidget()
{
    // A view under a plain widget (or a window) may be moved and sized as a widget.
    if (m_placing || m_content) return;
    // Below a logical view the pixels are derived from the frame, and reading them back would mix
    // in the zoom and rounding.
    if (parentWidget() && qobject_cast<LogicalView *>(parentWidget())) return;
    // A window keeps its frame's top left, so moving it on the screen does not count as a change.
    const QRectF now = isWindow() ? QRectF(m_geometry.frame.topLeft(), QSizeF(size())) : QRectF(QPointF(pos()), QSizeF(size()));
    if (now == m_geometry.frame) return;
    // Only the frame changes; if a bounds size was set, resizing the widget therefore changes the
    // zoom.
    m_geometry.frame = now;
    layoutLogicalChildren();
}

void LogicalView::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    syncFromWidget();
}

void LogicalView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    syncFromWidget();
}

// --- ZoomContentView ---

ZoomContentView::ZoomContentView(ZoomScrollView *scrollView) : QObject(scrollView), m_scrollView(scrollView) {}

ZoomScrollView *ZoomContentView::scrollView() const { return m_scrollView.data(); }

ZoomContentView::~ZoomContentView()
{
    // The children are widgets of the scroll view and may outlive this object, so their link to it
    // is cleared.
    for (auto &v : m_subviews)
        if (v) v->m_content = nullptr;
}

void ZoomContentView::setFrame(const QRectF &frame)
{
    // Changing the frame against fixed bounds is what zooms: a frame 400 wide over bounds 200 wide
    // draws the children at twice the size.
    m_geometry.frame = frame;
    layoutSubviews();
}

void ZoomContentView::setBoundsSize(const QSizeF &size)
{
    m_geometry.boundsSize = size;
    m_geometry.boundsSizeSet = true;
    layoutSubviews();
}

std::vector<LogicalView *> ZoomContentView::subviews() const
{
    // Returns a copy without dead entries, so m_subviews may change while layoutSubviews goes
    // through the children.
    std::vector<LogicalView *> out;
    for (const auto &v : m_subviews)
        if (v) out.push_back(v);
    return out;
}

void ZoomContentView::layoutSubviews()
{
    for (LogicalView *v : subviews()) v->updateWidgetGeometry();
}
