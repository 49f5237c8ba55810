/*
 * The pad shows a magnified rectangle of a PDF page and turns strokes and taps on it into
 * page-space ink through the attached ink editor. View port and zoom together define one matrix,
 * which places the tile, converts touch points and feeds the gesture proxies, so both are set
 * before a refresh. A refresh paints a quick snapshot of the page view, then a background queue
 * renders a sharp tile that is shown if the geometry is still the same. Strokes that reach the
 * side margin start a timer, and its expiry asks the delegate to move the focus box on.
 */
#include "annotations/editors/QYLZoomedView.h"

#include "annotations/drawers/QYLInkDrawer.h"
#include "annotations/editors/QYLInkAnnotationEditor.h"
#include "annotations/layers/QYLAnnotationDrawable.h"
#include "annotations/layers/QYLInkEditingOverlayLayer.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "platform/Clock.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLPageOverlayView.h"
#include "viewer/QYLTiledView.h"
#include "widgets/QYLImageView.h"
#include "widgets/QYLNamedImage.h"
#include "widgets/ViewGeometry.h"

#include <QAbstractButton>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

namespace {

// Guards the renderer below, which is set by one function and read from the background queue.
std::mutex g_rendererLock;
QYLZoomedView::TileRenderer g_renderer;

QYLTileImagePtr renderPadTile(const std::shared_ptr<QYLPDFPage> &page, const QRectF &rect, double zoom)
{
    QYLZoomedView::TileRenderer renderer;
    {
        // The lock covers just the copy. Rendering runs outside it, so a slow tile does not block
        // setTileRenderer, and a renderer replaced meanwhile stays alive in this copy until its
        // call returns.
        std::lock_guard<std::mutex> guard(g_rendererLock);
        renderer = g_renderer;
    }
    // An installed renderer takes precedence and is called even with a null page; without one the
    // page renders itself, and a null page yields a null tile, which the caller counts as dropped.
    if (renderer) return renderer(page, rect, zoom);
    return page ? page->newTileImage(rect, zoom, true, {}) : nullptr;
}

// The margin's handle: its image, and its press, drag and release reported in pad points.
class MarginHandle : public QAbstractButton {
public:
    MarginHandle(QYLZoomedView *pad) : QAbstractButton(pad), m_pad(pad)
    {
        setObjectName(QStringLiteral("ZoomedViewMarginHandle"));
        setCursor(Qt::SizeHorCursor);
        const QString path = QYLNamedImage::pathForName(QStringLiteral("ink_slide_handle"));
        // The pixmap is requested in device pixels and then tagged with the ratio, so it stays
        // sharp while painting works in points. At scale 2 the request is 100 by 80 pixels.
        const double scale = std::max(1.0, DeviceProfile::current().screenScale);
        if (!path.isEmpty()) m_image = QIcon(path).pixmap(QSize(int(50 * scale), int(40 * scale))).toImage();
        m_image.setDevicePixelRatio(scale);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The image sits 22 points above the button's top, 1 in from its left.
        const QRectF area = QRectF(rect()).adjusted(1, -22, 0, 0);
        if (m_image.isNull()) return;
        const QSizeF size = m_image.deviceIndependentSize().scaled(area.size(), Qt::KeepAspectRatio);
        p.drawImage(QRectF(area.center() - QPointF(size.width(), size.height()) / 2, size), m_image);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        QAbstractButton::mousePressEvent(e);
        if (e->button() == Qt::LeftButton) m_pad->draggedEnter();
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        QAbstractButton::mouseMoveEvent(e);
        // The position arrives in the button's own coordinates. It is mapped to the pad because
        // the button moves under the pointer during the drag.
        if (e->buttons() & Qt::LeftButton) m_pad->draggedOut(mapTo(m_pad, e->position()));
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        QAbstractButton::mouseReleaseEvent(e);
        if (e->button() == Qt::LeftButton) m_pad->draggedExit();
    }

private:
    QYLZoomedView *m_pad;
    QImage m_image;
};

}

void QYLZoomedView::setTileRenderer(TileRenderer renderer)
{
    std::lock_guard<std::mutex> guard(g_rendererLock);
    g_renderer = std::move(renderer);
}

QYLZoomedView::QYLZoomedView(const QRectF &frame, QYLPDFPageView *pageView, bool rtl, QWidget *parent)
    : QWidget(parent), m_pageView(pageView), m_isRTLWriting(rtl), m_mirror(std::make_shared<Mirror>())
{
    setObjectName(QStringLiteral("ZoomedView"));
    setGeometry(frame.toRect());
    // The page is held by shared pointer, so a background render can go on using it after the page
    // view is gone.
    if (pageView) m_page = pageView->page();
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    const double W = frame.width(), H = frame.height();

    m_pageImageLayer = new QYLImageView(this);
    m_pageImageLayer->setGeometry(rect());
    m_inkLayer = new QYLInkEditingOverlayLayer(this);
    m_inkLayer->setGeometry(rect());
    m_inkLayer->raise();

    m_panGesture = new PanGestureRecognizer(this);
    m_panGesture->setMaximumNumberOfTouches(1);
    m_panGesture->setDelegate(this);
    connect(m_panGesture, &GestureRecognizer::action, this, [this] { onDragging(); });
    m_draggingProxy = new QYLPanGestureProxy(m_panGesture);
    m_draggingProxy->setParent(this);
    m_draggingProxy->setHostedView(this);
    m_tapGesture = new TapGestureRecognizer(this);
    m_tapGesture->setDelegate(this);
    // A stroke must not also count as a tap, so the tap waits until the pan has failed.
    m_tapGesture->requireGestureRecognizerToFail(m_panGesture);
    connect(m_tapGesture, &GestureRecognizer::action, this, [this] {
        if (m_tapGesture->state() == GestureRecognizer::Recognized) onTap();
    });
    m_tapProxy = new QYLTapGestureProxy(m_tapGesture);
    m_tapProxy->setParent(this);
    m_tapProxy->setHostedView(this);

    // A stored width outside (0, W/2] counts as missing.
    double m = UserDefaults::standard().doubleForKey(kAutoAdvanceWidthKey);
    // With W = 600 and nothing stored, the margin is 100 wide. Left to right it covers x from 500
    // to 600, and the handle is centred on its inner edge, from 475 to 525. Right to left it
    // covers 0 to 100. The comparison is written so that NaN also falls back to the default.
    if (!(m > 0 && m <= W / 2)) m = W / 6;
    m_marginView = new QWidget(this);
    m_marginView->setObjectName(QStringLiteral("ZoomedViewMargin"));
    // The margin is just a tint: touches pass through it to the pad, so one can write inside it.
    // That is what triggers the advance.
    m_marginView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_marginView->setAutoFillBackground(true);
    QPalette mp = m_marginView->palette();
    mp.setColor(QPalette::Window, QColor::fromRgbF(0, 0.5, 1, 0.2));
    m_marginView->setPalette(mp);
    m_marginView->setGeometry(QRectF(m_isRTLWriting ? 0 : W - m, 0, m, H).toRect());
    m_draggableButton = new MarginHandle(this);
    const double c = m_isRTLWriting ? m : W - m;
    m_draggableButton->setGeometry(QRectF(c - 25, 1, 50, 40).toRect());
    m_draggableButton->raise();

    // One timer serves each advance. It reads the pending page point when it fires, so a later
    // request replaces the target of an earlier one.
    m_advanceTimer = new ClockTimer(this);
    m_advanceTimer->setSingleShot(true);
    connect(m_advanceTimer, &ClockTimer::timeout, this, [this] { moveFocusviewToPagePoint(m_pendingAdvance); });

    NotificationCenter &nc = NotificationCenter::defaultCenter();
    m_redoObserver = QYLObserverToken(nc.addObserverOnMain(
        QStringLiteral("MainInkViewRedo"), QVariant(), [this](const QYLNotification &) { onMainInkViewRedo(); }, this));
    m_undoObserver = QYLObserverToken(nc.addObserverOnMain(
        QStringLiteral("MainInkViewUndo"), QVariant(), [this](const QYLNotification &) { onMainInkViewUndo(); }, this));
}

QYLZoomedView::~QYLZoomedView()
{
    // The observer callbacks capture this, so they are dropped before the rest of the pad is taken
    // down.
    m_undoObserver.reset();
    m_redoObserver.reset();
    // The ink layer is a child of the pad and dies with it, so the editor must let go of it. The
    // comparison leaves the editor alone if it has been given another layer in the meantime.
    if (QYLInkAnnotationEditor *editor = inkEditor(); editor && editor->zoomedInkLayer() == m_inkLayer)
        editor->setZoomedInkLayer(nullptr);
}

QYLInkAnnotationEditor *QYLZoomedView::inkEditor() const { return qobject_cast<QYLInkAnnotationEditor *>(m_inkEditor.data()); }

// Just the reference changes here. The ink layer's drawable and the undo and redo buttons follow
// at the next refreshView.
void QYLZoomedView::setInkEditor(QYLInkAnnotationEditor *editor)
{
    if (m_inkEditor == editor) return;
    m_inkEditor = editor;
}

// Geometry ----------------------------------------------------------------------------------

QTransform QYLZoomedView::tileCTM() const
{
    // Without a page the matrix is the identity, and pad points pass through unchanged.
    if (!m_page) return QTransform();
    const QTransform page = m_page->pageCTM(m_zoomScale, 0);
    // The corner is taken after mapping the whole rectangle, because a page matrix that flips or
    // rotates can turn another corner of the view port into the top left one. If the mapped
    // rectangle starts at (400, 300), the shift is (-400, -300), and the view port's visible
    // corner lands on the pad's (0, 0).
    const QPointF origin = page.mapRect(m_viewPort).topLeft();
    return page * QTransform::fromTranslate(-origin.x(), -origin.y());
}

QPointF QYLZoomedView::convertToPagePoint(const QPointF &padPoint) const { return tileCTM().inverted().map(padPoint); }

QPointF QYLZoomedView::leftMostDrawPointOnPage() const
{
    return m_leftMostDrawPoint ? convertToPagePoint(*m_leftMostDrawPoint) : QPointF();
}

QPointF QYLZoomedView::rightMostDrawPointOnPage() const { return convertToPagePoint(m_rightMostDrawPoint); }

// The proxies turn pad positions into page positions with this inverse. It has to be renewed
// whenever view port or zoom changes, or strokes would land where the previous view port was.
void QYLZoomedView::updateProxiesCtm()
{
    const QTransform inverse = tileCTM().inverted();
    m_draggingProxy->setCtm(inverse);
    m_tapProxy->setCtm(inverse);
}

// Copies the geometry to where the background queue may read it under the lock. The members
// themselves belong to the main thread, so each setter that changes them has to call this.
void QYLZoomedView::updateMirror()
{
    std::lock_guard<std::mutex> guard(m_mirror->lock);
    m_mirror->viewPort = m_viewPort;
    m_mirror->zoom = m_zoomScale;
}

void QYLZoomedView::setViewPort(const QRectF &viewPort)
{
    m_viewPort = viewPort;
    updateMirror();
    if (m_page) {
        // The size is taken after conversion from page space, so that a rotated page gives its
        // displayed proportions. Image and ink layer then fill the pad's height and keep that
        // ratio: a 100 by 50 result on a pad 210 high makes both 420 wide. A zero height falls
        // back to the pad's width.
        const QSizeF s = m_page->convertFromPageRect(viewPort, 1).size();
        const double h = height();
        const double w = s.height() > 0 ? s.width() * h / s.height() : width();
        const QPoint origin = m_pageImageLayer->pos();
        m_pageImageLayer->setGeometry(QRectF(origin, QSizeF(w, h)).toRect());
        m_inkLayer->setGeometry(QRectF(origin, QSizeF(w, h)).toRect());
    }
    updateProxiesCtm();
}

void QYLZoomedView::setZoomScale(double zoom)
{
    // Zero, negative, infinite and NaN zooms become 1, since the matrix built from the zoom is
    // inverted to convert touches.
    m_zoomScale = (zoom > 0 && std::isfinite(zoom)) ? zoom : 1;
    updateMirror();
    updateProxiesCtm();
}

QYLZoomedView::TileCounts QYLZoomedView::tileCounts() const
{
    // A tile that was rendered but arrived too late counts as both rendered and dropped, so the
    // two do not add up to the number of requests.
    TileCounts c;
    c.rendered = m_mirror->rendered.load();
    c.dropped = m_mirror->dropped.load();
    c.shown = m_shown;
    return c;
}

// Drawing -----------------------------------------------------------------------------------

QImage QYLZoomedView::imageFromImageView() const
{
    QYLInkAnnotationEditor *editor = inkEditor();
    QWidget *imageView = m_pageView ? static_cast<QWidget *>(m_pageView->imageView()) : nullptr;
    if (!editor || !imageView) return QImage();
    // The view port goes from page space to the editor's coordinates and from there to the image
    // view's, because the snapshot below is painted by the image view.
    const QRectF r = ViewGeometry::convertRect(editor->convertFromPageRect(m_viewPort), editor, imageView);
    const double scale = DeviceProfile::current().screenScale;
    // Rounding up keeps a partly covered last pixel, and the minimum of 1 avoids an empty image
    // that could not be painted on. At scale 2, a width of 10.2 points gives 21 pixels.
    const QSize px(std::max(1, int(std::ceil(r.width() * scale))), std::max(1, int(std::ceil(r.height() * scale))));
    QImage image(px, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(-r.topLeft());
    imageView->render(&painter, QPoint(), QRegion(r.toAlignedRect()), QWidget::DrawChildren);
    return image;
}

// Runs at the start of each stroke and at each tap, so a colour, opacity or width changed on the
// annotation since the last one applies to the live ink.
void QYLZoomedView::applyInkStyle()
{
    QYLInkAnnotationEditor *editor = inkEditor();
    if (!editor || !editor->annotation()) return;
    const auto &a = editor->annotation();
    m_inkLayer->setStrokeColor(a->borderColor().withAlpha(a->opacity()));
    m_inkLayer->setLineWidth(a->borderWidth());
}

void QYLZoomedView::refreshView()
{
    // Clearing the marks also disarms an advance that is still waiting: moveFocusviewToPagePoint
    // does nothing while the right mark's x is 0.
    m_rightMostDrawPoint = QPointF();
    m_leftMostDrawPoint = QPointF();
    QYLInkAnnotationEditor *editor = inkEditor();
    if (m_usePageViewImage) {
        m_pageImageLayer->setImage(imageFromImageView());
        // In this mode the snapshot is the whole picture, so no tile is requested and the ink
        // layer stays out of sight.
        m_inkLayer->hide();
    } else {
        // Fills the pad at once, at the page view's resolution, so it does not show the old area
        // while the tile renders. With no page or an empty view port the snapshot stays.
        m_pageImageLayer->setImage(imageFromImageView());
        const QRectF V = m_viewPort;
        const double Z = m_zoomScale;
        // The worker checks the shared mirror instead of the pad, which may be deleted while the
        // job waits. The mirror lives as long as a job holds it.
        const std::shared_ptr<Mirror> mirror = m_mirror;
        const std::shared_ptr<QYLPDFPage> page = m_page;
        QPointer<QYLZoomedView> self(this);
        if (page && !V.isEmpty()) {
            DispatchQueue::global()->async([mirror, page, V, Z, self] {
                {
                    std::lock_guard<std::mutex> guard(mirror->lock);
                    // Fast moves of the box can queue many jobs. Those whose geometry is already
                    // outdated end here, before the costly rendering.
                    if (mirror->viewPort != V || mirror->zoom != Z) {
                        ++mirror->dropped;
                        return;
                    }
                }
                QYLTileImagePtr tile = renderPadTile(page, V, Z);
                ++mirror->rendered;
                dispatchMainAsync([mirror, self, tile, V, Z] {
                    // The second check is needed because the view port can move, or the pad can
                    // go, during the render. It runs on the main thread, so it can compare with
                    // the pad's own members. A failed render also ends here and leaves the
                    // snapshot in place.
                    if (!self || self->m_viewPort != V || self->m_zoomScale != Z || !tile || tile->isNull()) {
                        ++mirror->dropped;
                        return;
                    }
                    self->m_pageImageLayer->setImage(*tile);
                    ++self->m_shown;
                    self->m_shownTileRect = V;
                    self->m_shownTileZoom = Z;
                });
            });
        }
        // The ink layer gets the same matrix as the tile, which keeps the strokes lined up with
        // the page content under them.
        m_inkLayer->setFrame(QRectF(m_inkLayer->geometry()), DeviceProfile::current().screenScale, tileCTM());
        if (editor && editor->annotation()) {
            const auto annotation = editor->annotation();
            m_inkLayer->setDrawable(std::make_shared<QYLAnnotationDrawable>(std::make_shared<QYLInkDrawer>(annotation), annotation));
        }
        m_inkLayer->show();
        // Stacking order from the bottom: page image, ink, margin tint, handle. The handle must
        // end on top to receive its presses.
        m_inkLayer->raise();
        m_marginView->raise();
        m_draggableButton->raise();
    }
    if (m_delegate) {
        m_delegate->zoomedViewUndoEnable(this, editor && editor->canUndo());
        m_delegate->zoomedViewRedoEnable(this, editor && editor->canRedo());
    }
}

// Writing -----------------------------------------------------------------------------------

bool QYLZoomedView::gestureRecognizerShouldBegin(GestureRecognizer *recognizer)
{
    QPointF start = recognizer->locationInView(this);
    // A pan is recognised after some movement, when the pointer may have left the handle.
    // Subtracting the translation gives the press point: pressed at 520 and moved by 12, the
    // pointer is at 532, outside a handle that spans 475 to 525, yet the drag belongs to the
    // handle.
    if (recognizer == m_panGesture) start -= m_panGesture->translationInView(this);
    if ((recognizer == m_panGesture || recognizer == m_tapGesture) && m_draggableButton->isVisible()
        && QRectF(m_draggableButton->geometry()).contains(start))
        return false;
    return true;
}

bool QYLZoomedView::hasPendingAdvance() const { return m_advanceTimer->isActive(); }

void QYLZoomedView::requestAdvance(const QPointF &padPoint)
{
    // Converted at once, with the matrix the stroke was written under. The page point stays right
    // even if view port or zoom changes before the timer fires.
    m_pendingAdvance = convertToPagePoint(padPoint);
    m_advanceTimer->start(kAutoAdvanceMs);
}

void QYLZoomedView::cancelAdvance() { m_advanceTimer->stop(); }

void QYLZoomedView::moveFocusviewToPagePoint(const QPointF &pagePoint)
{
    // A direct call replaces a waiting advance, so the box does not move twice.
    m_advanceTimer->stop();
    // An x of 0 stands for nothing written since the last refresh, or for a tap that cleared the
    // mark.
    if (m_rightMostDrawPoint.x() == 0) return;
    if (m_delegate) m_delegate->zoomedViewNeedMoveFocusViewToPagePoint(this, pagePoint);
}

void QYLZoomedView::onDragging()
{
    QYLInkAnnotationEditor *editor = inkEditor();
    if (!editor) return;
    using Phase = QYLAnnotationEditor::PanPhase;
    const QPointF position = m_panGesture->locationInView(this);
    const QRectF margin = QRectF(m_marginView->geometry());
    // The editor draws live ink into the pad's layer just for the length of this call. Every path
    // through the switch reaches the reset at the end, so a new case must not return early.
    editor->setZoomedInkLayer(m_inkLayer);
    switch (m_panGesture->state()) {
    case GestureRecognizer::Began:
        applyInkStyle();
        if (m_delegate) {
            // A new stroke makes undo possible and ends the redo chain, so the buttons change as
            // it begins, without waiting for the editor.
            m_delegate->zoomedViewRedoEnable(this, false);
            m_delegate->zoomedViewUndoEnable(this, true);
        }
        editor->dragging(Phase::Began, m_draggingProxy->locationInView(editor), *m_draggingProxy);
        m_lastTouchMs = Clock::nowMs();
        m_leftMostDrawPoint = position;
        m_rightMostDrawPoint = position;
        // The previous stroke may have started the timer. Without this the box could move while
        // the new stroke is being written.
        cancelAdvance();
        break;
    case GestureRecognizer::Ended:
        editor->dragging(Phase::Ended, m_draggingProxy->locationInView(editor), *m_draggingProxy);
        if (!m_isRTLWriting) {
            // The furthest point decides, not the last one. With the margin starting at 500, a
            // stroke that reaches 520 and ends at 450 still advances, and the target is the point
            // at 520. A stroke that stays below 500 cancels.
            if (m_rightMostDrawPoint.x() > margin.left()) requestAdvance(m_rightMostDrawPoint);
            else cancelAdvance();
        } else {
            if (m_leftMostDrawPoint && m_leftMostDrawPoint->x() < margin.right()) requestAdvance(*m_leftMostDrawPoint);
            else cancelAdvance();
        }
        break;
    case GestureRecognizer::Changed:
    case GestureRecognizer::Cancelled: {
        const bool cancelled = m_panGesture->state() == GestureRecognizer::Cancelled;
        // Only moves are thinned out; a cancel always reaches the editor, so the stroke closes.
        // In whole milliseconds: a difference of two large times in seconds can fall just
        // short of the threshold and drop a move that came exactly 30 ms later.
        if (!cancelled && Clock::nowMs() - m_lastTouchMs < kThrottleMs) break;
        m_lastTouchMs = Clock::nowMs();
        editor->dragging(cancelled ? Phase::Cancelled : Phase::Changed, m_draggingProxy->locationInView(editor),
                         *m_draggingProxy);
        // The marks grow from the start point and from the moves that pass the throttle. The
        // release point is not added to them. A cancelled stroke starts no advance.
        if (!m_leftMostDrawPoint || position.x() < m_leftMostDrawPoint->x()) m_leftMostDrawPoint = position;
        if (position.x() > m_rightMostDrawPoint.x()) m_rightMostDrawPoint = position;
        break;
    }
    default: break;
    }
    editor->setZoomedInkLayer(nullptr);
}

void QYLZoomedView::onTap()
{
    QYLInkAnnotationEditor *editor = inkEditor();
    if (!editor) return;
    const QPointF position = m_tapGesture->locationInView(this);
    const QRectF margin = QRectF(m_marginView->geometry());
    editor->setZoomedInkLayer(m_inkLayer);
    applyInkStyle();
    cancelAdvance();
    editor->onTap(m_tapProxy->locationInView(editor));
    if (m_isRTLWriting) {
        m_leftMostDrawPoint = position.x() < margin.right() ? std::optional<QPointF>(position) : std::nullopt;
    } else {
        // With the margin starting at 500, a tap at 520 sets the mark and starts the timer, while
        // a tap at 450 resets the mark to (0, 0), so no advance follows.
        m_rightMostDrawPoint = position.x() > margin.left() ? position : QPointF();
        if (m_rightMostDrawPoint.x() != 0) requestAdvance(m_rightMostDrawPoint);
    }
    editor->setZoomedInkLayer(nullptr);
}

// Undo and redo -----------------------------------------------------------------------------

void QYLZoomedView::doUndo()
{
    QYLInkAnnotationEditor *editor = inkEditor();
    if (!editor) return;
    // The editor goes first, since canUndo below must describe the state after the step. The pad's
    // layer then repeats the step on its own copy of the live ink.
    editor->undoNow();
    m_inkLayer->undo();
    if (m_delegate) {
        m_delegate->zoomedViewRedoEnable(this, true);
        if (!editor->canUndo()) m_delegate->zoomedViewUndoEnable(this, false);
    }
}

void QYLZoomedView::doRedo()
{
    QYLInkAnnotationEditor *editor = inkEditor();
    if (!editor) return;
    editor->redoNow();
    m_inkLayer->redo();
    if (m_delegate) {
        m_delegate->zoomedViewUndoEnable(this, true);
        if (!editor->canRedo()) m_delegate->zoomedViewRedoEnable(this, false);
    }
}

// Follows an undo announced by notification. In contrast to doUndo it does not call the editor's
// undo, which would take back a second step; just the pad's layer and the buttons catch up.
// Without an editor the undo button is switched off.
void QYLZoomedView::onMainInkViewUndo()
{
    m_inkLayer->undo();
    QYLInkAnnotationEditor *editor = inkEditor();
    if (m_delegate) {
        m_delegate->zoomedViewRedoEnable(this, true);
        if (!editor || !editor->canUndo()) m_delegate->zoomedViewUndoEnable(this, false);
    }
}

// The counterpart for redo: the layer repeats the step, and the editor is asked just whether more
// can be redone.
void QYLZoomedView::onMainInkViewRedo()
{
    m_inkLayer->redo();
    QYLInkAnnotationEditor *editor = inkEditor();
    if (m_delegate) {
        m_delegate->zoomedViewUndoEnable(this, true);
        if (!editor || !editor->canRedo()) m_delegate->zoomedViewRedoEnable(this, false);
    }
}

// The margin's handle -----------------------------------------------------------------------

void QYLZoomedView::draggedEnter() { m_panGesture->setEnabled(false); }

void QYLZoomedView::draggedOut(const QPointF &padPoint)
{
    const float x = float(padPoint.x());
    const double W = width();
    QRect handle = m_draggableButton->geometry();
    QRectF margin = QRectF(m_marginView->geometry());
    if (!m_isRTLWriting) {
        // Positions outside the open range are ignored, not clamped, so the handle stays at the
        // last accepted place. The margin thus takes up less than about half the pad, in line with
        // the range the constructor accepts for a stored width.
        if (!(W / 2 < x && x < W - kHandleEdgeStop)) return;
        // The outer edge stays fixed and the inner edge follows the pointer. With W = 600 and x =
        // 450 the margin is 150 wide, and a handle 50 wide moves to 425, centred on that edge.
        margin = QRectF(x, margin.y(), W - x, margin.height());
    } else {
        if (!(kHandleEdgeStop < x && x < W / 2)) return;
        margin.setWidth(x);
    }
    handle.moveLeft(int(std::lround(x - handle.width() / 2.0)));
    m_draggableButton->setGeometry(handle);
    m_marginView->setGeometry(margin.toRect());
}

void QYLZoomedView::draggedExit()
{
    m_panGesture->setEnabled(true);
    // The width is stored, not the position, so it fits either writing direction. It is written at
    // each release, even when the handle has not moved.
    UserDefaults::standard().setDouble(kAutoAdvanceWidthKey, m_marginView->width());
    UserDefaults::standard().synchronize();
}
