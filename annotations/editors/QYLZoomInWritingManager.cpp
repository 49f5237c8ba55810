/*
 * Runs a magnified handwriting mode: a focus box over the PDF page marks a small region, and a pad
 * at the bottom of the viewer shows that region enlarged for ink. The toolbar, the pad and a palm
 * rest form a stack that m_toolbarTop positions; stackFrames() derives the frames and
 * moveZoomArea() or animate() applies them. m_focusPoint (the box's top-left corner in page
 * coordinates) and m_scale tie box and pad together, and a change of the box comes back through
 * focusedViewDidChangeFocusRect(), which updates both and then the pad. Opening needs a page, then
 * an ink editor, then the box, then the pad, because each step reads what the one before it
 * stored. The nested Host object watches the viewer's widgets, so that scrolling and resizing
 * place the box and the stack again.
 */
#include "annotations/editors/QYLZoomInWritingManager.h"

#include "VUQLib/Common/VUQImageExtra.h"
#include "annotations/editors/QYLAnnotationEditor.h"
#include "annotations/editors/QYLInkAnnotationEditor.h"
#include "frame/AnalyticsHelper.h"
#include "frame/QYLToast.h"
#include "model/QYLPDFPage.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLScrollView.h"
#include "annotations/layers/QYLInkEditingOverlayLayer.h"
#include "viewer/QYLPageOverlayView.h"
#include "viewer/QYLTiledView.h"
#include "frame/QYLProgressOverlay.h"
#include "platform/Clock.h"
#include "widgets/QYLNamedImage.h"
#include "widgets/QYLViewDisplay.h"
#include "foundation/QYLGeometry.h"
#include "widgets/QYLToolbarBackgroundView.h"
#include "widgets/ViewGeometry.h"

#include <QAbstractButton>
#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QResizeEvent>
#include <QVariantAnimation>
#include <cmath>

namespace {
// These two settings are written when the toolbar is removed and read back when it is next shown,
// so the mode and the palm rest survive between sessions.
const QString kZoomInMode = QStringLiteral("ZoomInMode");
const QString kPalmRestHeight = QStringLiteral("PalmRestHeight");
const QColor kStackColor = QColor(40, 52, 66);
// Shared by every manager in the process, so the usage tip appears at most once per run unless the
// testing hook resets it.
bool g_tipShown = false;

// A 35 x 35 button that shows its image tinted white (faded while disabled).
class StackButton : public QAbstractButton {
public:
    StackButton(const QImage &image, QWidget *parent) : QAbstractButton(parent), m_image(image) { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Disabled is tested first, so a disabled button stays at 35% even while it counts as
        // pressed.
        if (!isEnabled()) p.setOpacity(0.35);
        else if (isDown()) p.setOpacity(0.6);
        // The inset of 5 on each side leaves a 25 x 25 image inside a 35 x 35 button, while the
        // whole button still takes the touch.
        const QRectF area = QRectF(rect()).adjusted(5, 5, -5, -5);
        p.drawImage(area, m_image);
    }

private:
    QImage m_image;
};

// Renders the image at device resolution: a 35-point button on a screen scale of 2 gives a
// 70-pixel image, and the device pixel ratio set at the end makes it count as 35 points again. A
// name without a file yields a null image, which returns before tinting.
QImage whiteImage(const QString &name)
{
    const double scale = std::max(1.0, DeviceProfile::current().screenScale);
    const int side = int(std::lround(QYLZoomInManager::kButtonSize * scale));
    QImage image;
    const QString path = QYLNamedImage::pathForName(name);
    if (!path.isEmpty()) image = QIcon(path).pixmap(QSize(side, side)).toImage();
    if (image.isNull()) return image;
    image = VUQExtra::imageWithOverlayColor(image.convertToFormat(QImage::Format_ARGB32_Premultiplied), Qt::white);
    image.setDevicePixelRatio(scale);
    return image;
}

// A palm rest with a plain translucent colour.
void paintStack(QWidget *w, double alpha)
{
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    QColor c = kStackColor;
    c.setAlphaF(alpha);
    p.setColor(QPalette::Window, c);
    w->setPalette(p);
}
}

// Follows the viewer's view: a resize stands for the rotation.
class QYLZoomInManager::Host : public QObject {
public:
    explicit Host(QYLZoomInManager *manager) : m_manager(manager) { }
    void watch(QWidget *view)
    {
        // Returning early for the same view keeps the filter installed once; a new view first
        // releases the old one, so events from a former view cannot move the stack.
        if (m_view == view) return;
        if (m_view) m_view->removeEventFilter(this);
        m_view = view;
        if (view) view->installEventFilter(this);
    }
    // The box follows the page image: every widget from `from` up to, not including, `upTo`
    // (the box's parent) is watched for moves and resizes, so a scroll of the page view (which
    // moves the image host) or of the canvas (which moves the page view's holder) places it again.
    void watchChain(QWidget *from, QWidget *upTo)
    {
        QList<QPointer<QWidget>> chain;
        for (QWidget *w = from; w && w != upTo; w = w->parentWidget()) chain << QPointer<QWidget>(w);
        // Without an end widget the walk would run up to the window and watch widgets that have
        // nothing to do with the box, so the chain is dropped.
        if (!upTo) chain.clear();
        if (chain == m_chain) return;
        // The main view keeps its filter even when it was part of the old chain, since its resize
        // events drive the layout of the whole stack.
        for (const QPointer<QWidget> &w : std::as_const(m_chain))
            if (w && w != m_view) w->removeEventFilter(this);
        m_chain = chain;
        for (const QPointer<QWidget> &w : std::as_const(m_chain))
            if (w) w->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The main view is excluded here, so its resize reaches the branch below and gets the full
        // layout instead of only moving the box.
        if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && watched != m_view
            && m_chain.contains(QPointer<QWidget>(qobject_cast<QWidget *>(watched)))) {
            m_manager->followPageView();
            return false;
        }
        // The stack is shifted first, because updateLayout() measures content size, scrolling and
        // limits against the stack's new position. Returning false lets the view handle the event
        // as well.
        if (watched == m_view && event->type() == QEvent::Resize) {
            auto *e = static_cast<QResizeEvent *>(event);
            m_manager->followResize(e->oldSize());
            m_manager->updateLayout();
        }
        return false;
    }

private:
    QYLZoomInManager *m_manager;
    QPointer<QWidget> m_view;
    // Guarded pointers, because page views and their holders can be destroyed while they are still
    // listed here.
    QList<QPointer<QWidget>> m_chain;
};

// Gives the box's frame in the coordinates of its parent. In the continuous layout that is the
// page view's own rectangle; otherwise it is the image host's, which already includes scrolling
// and zoom. An empty rectangle means there is nothing to follow.
QRect QYLZoomInManager::focusViewFrame(QYLPDFPageView *pv, QWidget *parent, bool continuous)
{
    if (!pv || !parent) return QRect();
    if (continuous) return ViewGeometry::convertRect(QRectF(pv->rect()), pv, parent).toRect();
    // The image host's pixels, which the page view's offset and zoom have placed.
    QWidget *host = pv->imageViewHost();
    if (!host) return pv->imageViewFrame().toRect();
    return QRect(host->mapTo(parent, QPoint(0, 0)), host->size());
}

// Lays the box over the page again after the page has moved. It runs for each watched move or
// resize event, so it sets the geometry only when the frame differs, and it keeps the old one when
// the new frame is empty.
void QYLZoomInManager::followPageView()
{
    QYLPDFDocumentController *c = controller();
    QYLPDFPageView *pv = focusPageView();
    if (!c || !pv || !m_focusView || !m_focusView->parentWidget()) return;
    const QRect frame = focusViewFrame(pv, m_focusView->parentWidget(), c->pageTurningType() == 2);
    if (!frame.isEmpty() && frame != m_focusView->geometry()) m_focusView->setGeometry(frame);
}

void QYLZoomInManager::resetTipForTesting() { g_tipShown = false; }

QYLZoomInManager::QYLZoomInManager(QYLPDFDocumentController *controller)
    : m_controller(controller), m_host(std::make_unique<Host>(this))
{
    UserDefaults &defaults = UserDefaults::standard();
    m_isRTL = defaults.boolForKey(QStringLiteral("QYLUseRTLWriting"));
    m_enableTips = !defaults.boolForKey(QStringLiteral("kQYLDisablePopupTips"));
    if (controller && controller->activeAnnotationEditor()) {
        // The recognizer is attached to the editor that is active at construction. Whether it may
        // start is decided later in gestureRecognizerShouldBegin(), which is why this object
        // becomes its delegate.
        m_longPress = new LongPressGestureRecognizer(controller->activeAnnotationEditor());
        m_longPress->setDelegate(this);
        QObject::connect(m_longPress, &GestureRecognizer::action, m_host.get(),
                         [this](GestureRecognizer *r) { onLongPressEditor(r); });
    }
}

QYLZoomInManager::~QYLZoomInManager()
{
    // The delegates are cleared before deletion, so neither view can call back into a manager that
    // is being torn down.
    if (m_zoomView) m_zoomView->setDelegate(nullptr);
    if (m_focusView) m_focusView->setDelegate(nullptr);
    delete m_zoomView.data();
    delete m_focusView.data();
    delete m_zoomToolbar.data();
    delete m_transparentView.data();
    delete m_longPress.data();
}

QYLPDFDocumentController *QYLZoomInManager::controller() const
{
    return static_cast<QYLPDFDocumentController *>(m_controller.data());
}

QWidget *QYLZoomInManager::hostView() const { return controller() ? controller()->rootView() : nullptr; }

QYLPDFPageView *QYLZoomInManager::focusPageView() const { return static_cast<QYLPDFPageView *>(m_pageView.data()); }

QYLAnnotationEditor *QYLZoomInManager::inkEditor() const { return static_cast<QYLAnnotationEditor *>(m_inkEditor.data()); }

// Asks the controller for the editor active right now, whereas inkEditor() returns the one
// remembered when the pad opened or the editor was changed. The result is null when the active
// editor is not an ink editor.
QYLInkAnnotationEditor *QYLZoomInManager::activeInkEditor() const
{
    return controller() ? qobject_cast<QYLInkAnnotationEditor *>(controller()->activeAnnotationEditor()) : nullptr;
}

// Looks a button up by its "tag" property in the toolbar and then in the palm rest. Callers must
// expect null: undo, redo, palm rest and resize exist in the toolbar only on tablets.
QAbstractButton *QYLZoomInManager::button(int tag) const
{
    for (QWidget *parent : { m_zoomToolbar.data(), m_transparentView.data() }) {
        if (!parent) continue;
        for (QAbstractButton *b : parent->findChildren<QAbstractButton *>())
            if (b->property("tag").toInt() == tag) return b;
    }
    return nullptr;
}

double QYLZoomInManager::stackBottom() const
{
    QWidget *host = hostView();
    return host ? host->height() : 0;
}

// The pad counts only while m_padInStack is set, so changing that flag changes the computed palm
// rest height too. Code that needs the old height has to read it before touching the flag.
double QYLZoomInManager::palmRestTop() const { return m_toolbarTop + kToolbarHeight + (m_padInStack ? kPadHeight : 0); }

// The palm rest has no stored height; it is whatever remains between its top and the host's
// bottom. Raising the toolbar by 50 therefore makes the rest 50 higher, and the result never goes
// below zero.
double QYLZoomInManager::palmRestHeight() const
{
    return m_transparentView ? std::max(0.0, stackBottom() - palmRestTop()) : 0;
}

// The frames of the stack: the pad's top at the toolbar's bottom, the palm rest from the pad's
// bottom (the toolbar's without a pad) down to H.
QList<QPair<QWidget *, QRect>> QYLZoomInManager::stackFrames() const
{
    QList<QPair<QWidget *, QRect>> frames;
    // Only the frame is rounded, m_toolbarTop keeps its fraction. Small drags add up this way:
    // from 500, three moves of 0.4 give 500.4, 500.8 and 501.2, and the toolbar is drawn at 500,
    // 501 and 501.
    const int top = int(std::lround(m_toolbarTop));
    if (m_zoomToolbar) frames << qMakePair<QWidget *, QRect>(m_zoomToolbar, QRect(m_zoomToolbar->x(), top, m_zoomToolbar->width(), int(kToolbarHeight)));
    if (m_zoomView && m_padInStack)
        frames << qMakePair<QWidget *, QRect>(m_zoomView, QRect(0, top + int(kToolbarHeight), m_zoomView->width(), int(kPadHeight)));
    if (m_transparentView) {
        const int palmTop = int(std::lround(palmRestTop()));
        frames << qMakePair<QWidget *, QRect>(m_transparentView, QRect(0, palmTop, m_transparentView->width(),
                                                                       std::max(0, int(stackBottom()) - palmTop)));
    }
    return frames;
}

// Shifts the whole stack; a negative delta raises it. m_toolbarTop takes the final value at once
// even when animated, so palmRestHeight() and updatePageContentSize() called right afterwards
// already work with the target while the widgets are still travelling.
void QYLZoomInManager::moveZoomArea(double delta, bool animated)
{
    m_toolbarTop += delta;
    const QList<QPair<QWidget *, QRect>> frames = stackFrames();
    if (animated) {
        animate(frames, nullptr);
    } else {
        for (const auto &f : frames) f.first->setGeometry(f.second);
    }
    layoutToolbarButtons();
}

// Geometry ----------------------------------------------------------------------------------

QSizeF QYLZoomInManager::sizeOfZoomInView() const
{
    QWidget *host = hostView();
    return QSizeF(host ? host->width() : 0, kPadHeight);
}

// The pad's frame at the very bottom of the host, used when the pad is created. The opening
// animation then moves it to its place in the stack.
QRectF QYLZoomInManager::zoomedOverlayFrame() const
{
    QWidget *host = hostView();
    const double H = host ? host->height() : 0;
    return QRectF(QPointF(0, H - kPadHeight), sizeOfZoomInView());
}

// The box has the pad's shape divided by the magnification: on a host 800 wide, scale 4 gives a
// box 200 wide. A larger scale means a smaller box. The origin is the focus point converted at the
// page's current zoom; without a page, or with a scale of zero or less, the result is empty.
QRectF QYLZoomInManager::focusRectAtScale(double x) const
{
    QYLPDFPageView *pv = focusPageView();
    if (!pv || !pv->page() || x <= 0) return QRectF();
    const QPointF origin = pv->page()->convertFromPagePoint(m_focusPoint, pv->realZoom());
    const QSizeF size = sizeOfZoomInView();
    return QRectF(origin, QSizeF(size.width() / x, size.height() / x));
}

// The page region under the box, which is what the pad displays. It needs both the remembered ink
// editor and the box and is empty without either, so the pad must be created after them.
QRectF QYLZoomInManager::tileRect() const
{
    QYLAnnotationEditor *editor = inkEditor();
    if (!editor || !m_focusView) return QRectF();
    return editor->convertToPageRect(ViewGeometry::convertRect(focusRectAtScale(m_scale), m_focusView, editor));
}

// The pad's magnification relative to the page itself: a box magnified 4 times over an editor at
// scale 1.5 gives 6. Without an editor the box's scale is used alone.
double QYLZoomInManager::scaleWithPage() const
{
    QYLAnnotationEditor *editor = inkEditor();
    return m_scale * (editor ? editor->scale() : 1);
}

// The stack ---------------------------------------------------------------------------------

QAbstractButton *QYLZoomInManager::makeButton(int tag, const QString &image, QWidget *parent)
{
    auto *b = new StackButton(whiteImage(image), parent);
    b->setProperty("tag", tag);
    b->setProperty("imageName", image);
    b->setObjectName(QStringLiteral("ZoomInButton%1").arg(tag));
    b->resize(int(kButtonSize), int(kButtonSize));
    if (tag == Resize || tag == PalmRestResize) {
        // A press that moves drags the stack; it is no click then.
        auto *pan = new PanGestureRecognizer(b);
        pan->setMaximumNumberOfTouches(1);
        // Both connections use m_host as their context, so they end with the manager even if the
        // button should outlive it.
        QObject::connect(pan, &GestureRecognizer::action, m_host.get(), [this, b, pan] {
            if (pan->state() == GestureRecognizer::Began) b->setProperty("dragged", true);
            onHandleDragging(pan);
        });
        // Each press starts with a clean flag, so a drag that was not followed by a click cannot
        // swallow the next real click.
        QObject::connect(b, &QAbstractButton::pressed, m_host.get(), [b] { b->setProperty("dragged", false); });
    }
    // The release that ends a drag can also arrive as a click. The flag set when the pan began
    // makes that click do nothing, otherwise dragging the stack would also collapse it.
    QObject::connect(b, &QAbstractButton::clicked, m_host.get(), [this, b, tag] {
        if (b->property("dragged").toBool()) {
            b->setProperty("dragged", false);
            return;
        }
        switch (tag) {
        case ShowPad: doShowZoomInkView(b); break;
        case GoLeft: doGoLeft(b); break;
        case GoRight: doGoRight(b); break;
        case GoDown: doGoDown(b); break;
        case Undo: doUndo(b); break;
        case Redo: doRedo(b); break;
        case PalmRest: doTuneOnOffPalmRest(b); break;
        case Resize:
        case PalmRestResize: doTurnOnOffZoomView(b); break;
        default: break;
        }
    });
    return b;
}

void QYLZoomInManager::layoutToolbarButtons()
{
    if (!m_zoomToolbar) return;
    const int W = m_zoomToolbar->width();
    const int y = int((kToolbarHeight - kButtonSize) / 2);
    if (QAbstractButton *b = button(ShowPad)) b->move(0, y);
    // The right group, right-aligned in the order of its tags.
    QList<QAbstractButton *> group;
    for (int tag : { GoLeft, GoRight, GoDown, Undo, Redo, PalmRest, Resize })
        if (QAbstractButton *b = button(tag)) group << b;
    // Works from the right edge inwards, so missing or hidden buttons need no special case for the
    // ones created. With W = 800 and 35-wide buttons, the last tag lands at x = 760 and the one
    // before it at 721, leaving gaps of 4.
    int x = W - 5;
    for (auto it = group.rbegin(); it != group.rend(); ++it) {
        x -= int(kButtonSize);
        (*it)->move(x, y);
        x -= 4;
    }
    if (m_toolbarBackground) m_toolbarBackground->setGeometry(-1, 2, W + 2, int(kToolbarHeight) - 2);
    if (m_transparentView)
        if (QAbstractButton *b = button(PalmRestResize)) b->move(m_transparentView->width() - 50, 5);
}

// Builds the toolbar and the palm rest at the bottom of the host and restores the state saved by
// removeZoomInToolbar(). A second call does nothing while a toolbar exists.
void QYLZoomInManager::showZoomInToolbar()
{
    QWidget *host = hostView();
    if (!host || m_zoomToolbar) return;
    m_host->watch(host);
    const int W = host->width(), H = host->height();
    auto *bar = new QWidget(host);
    bar->setObjectName(QStringLiteral("ZoomInToolbar"));
    bar->setGeometry(0, H - int(kToolbarHeight), W, int(kToolbarHeight));
    m_toolbarBackground = new QYLToolbarBackgroundView(QRect(-1, 2, W + 2, int(kToolbarHeight) - 2), kStackColor, true, bar);
    m_zoomToolbar = bar;
    makeButton(ShowPad, QStringLiteral("arrowDown"), bar);
    makeButton(GoLeft, QStringLiteral("ink_left"), bar);
    makeButton(GoRight, QStringLiteral("ink_right"), bar);
    makeButton(GoDown, QStringLiteral("ink_down"), bar);
    if (DeviceProfile::current().isTablet()) {
        makeButton(Undo, QStringLiteral("btn_edit_undo"), bar)->setEnabled(false);
        makeButton(Redo, QStringLiteral("btn_edit_redo"), bar)->setEnabled(false);
        makeButton(PalmRest, QStringLiteral("ink_palm_rest"), bar);
        makeButton(Resize, QStringLiteral("ink_resize"), bar);
    }
    bar->show();

    // m_toolbarTop must match the frame just given to the bar, since every later position is
    // computed from it and not read back from the widget.
    m_toolbarTop = H - kToolbarHeight;
    m_padInStack = false;
    auto *palm = new QWidget(host);
    palm->setObjectName(QStringLiteral("ZoomInPalmRest"));
    paintStack(palm, 0.7);
    // The bar's bottom() is H - 1, so the palm rest starts at H with a height of zero and only
    // appears once the stack is raised.
    palm->setGeometry(0, bar->geometry().bottom() + 1, W, H - (bar->geometry().bottom() + 1));
    m_transparentView = palm;
    makeButton(PalmRestResize, QStringLiteral("ink_resize"), palm);
    palm->show();
    layoutToolbarButtons();
    bar->raise();
    palm->raise();

    UserDefaults &defaults = UserDefaults::standard();
    // A height that is negative or not finite counts as none.
    const double stored = defaults.doubleForKey(kPalmRestHeight);
    // Held here because opening the pad adds this height below it. The value has to be loaded
    // before doShowZoomInkView() is called further down.
    m_savedPalmRestHeight = (std::isfinite(stored) && stored > 0) ? float(stored) : 0.0f;
    const bool zoomInMode = defaults.boolForKey(kZoomInMode);
    setToolBarViewMode(false);
    if (zoomInMode) {
        doShowZoomInkView(nullptr);
        validateZoomInArea();
    } else if (m_savedPalmRestHeight > 0) {
        // The toggle reads its target height from m_previousPalmRestHeight. As the rest is still
        // at zero, the call opens it to the saved height.
        m_previousPalmRestHeight = m_savedPalmRestHeight;
        doTuneOnOffPalmRest(nullptr);
        validateZoomInArea();
    }
    // Cleared whichever way was taken, so a later opening of the pad does not add the restored
    // height a second time.
    m_savedPalmRestHeight = 0;
}

void QYLZoomInManager::removeZoomInToolbar()
{
    UserDefaults &defaults = UserDefaults::standard();
    // The height is read and stored first: hiding the pad clears m_padInStack, and deleting the
    // palm rest makes the height zero. Whether the pad is open must likewise be recorded before it
    // is removed.
    defaults.setDouble(kPalmRestHeight, float(palmRestHeight()));
    defaults.setBool(kZoomInMode, m_zoomView != nullptr);
    defaults.synchronize();
    hideZoomViewAndFocusView();
    delete m_zoomToolbar.data();
    delete m_transparentView.data();
    m_pageView = nullptr;
    m_inkEditor = nullptr;
}

// Switches between pad open (true) and pad closed (false). With the pad closed the whole toolbar
// is hidden and the palm rest shows its own resize button; with it open that button gives way to
// the toolbar.
void QYLZoomInManager::setToolBarViewMode(bool m)
{
    for (int tag : { GoLeft, GoRight, GoDown })
        if (QAbstractButton *b = button(tag)) b->setVisible(m);
    if (QWidget *host = hostView(); host && m_zoomToolbar)
        m_zoomToolbar->move(host->width() - m_zoomToolbar->width(), m_zoomToolbar->y());
    if (m_zoomToolbar) m_zoomToolbar->setVisible(m);
    if (QAbstractButton *b = button(PalmRestResize)) b->setVisible(!m);
    if (controller()) controller()->updateToolbarInk(m);
}

void QYLZoomInManager::animate(const QList<QPair<QWidget *, QRect>> &frames, std::function<void()> completion)
{
    // The start frames are captured once, and the widgets are held by guarded pointers because the
    // box, pad or toolbar may be deleted before the animation ends.
    struct Step { QPointer<QWidget> w; QRect from, to; };
    auto steps = std::make_shared<QList<Step>>();
    for (const auto &f : frames)
        if (f.first) steps->append({ f.first, f.first->geometry(), f.second });
    auto *animation = new QVariantAnimation(m_host.get());
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(kAnimationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    QObject::connect(animation, &QVariantAnimation::valueChanged, m_host.get(), [steps](const QVariant &v) {
        const double t = v.toDouble();
        for (const Step &s : *steps) {
            if (!s.w) continue;
            // Linear mix of two coordinates; the easing is already in t. From 100 to 40 at t =
            // 0.25 this gives 85.
            auto mix = [t](int a, int b) { return int(std::lround(a + (b - a) * t)); };
            s.w->setGeometry(mix(s.from.x(), s.to.x()), mix(s.from.y(), s.to.y()), mix(s.from.width(), s.to.width()),
                             mix(s.from.height(), s.to.height()));
        }
    });
    ++m_animating;
    QObject::connect(animation, &QVariantAnimation::finished, m_host.get(), [this, steps, completion] {
        // The exact target is set again at the end, so the resting frames do not depend on the
        // last interpolated step. The completion runs after that and may delete the widgets.
        for (const Step &s : *steps)
            if (s.w) s.w->setGeometry(s.to);
        --m_animating;
        if (completion) completion();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Showing and hiding the pad ----------------------------------------------------------------

void QYLZoomInManager::doShowZoomInkView(QObject *)
{
    // The presence of the pad decides the direction. m_previousZoomViewVisible records the state
    // before the toggle, which the resize button uses later to decide whether to bring the pad
    // back.
    if (m_zoomView) {
        updateToolbarAndHideZoomView();
        m_previousZoomViewVisible = true;
    } else {
        updateToolbarAndShowZoomView();
        m_previousZoomViewVisible = false;
    }
}

// Only ever opens: with the pad already there updateToolbarAndShowZoomView() returns at once,
// unlike the toggle above.
void QYLZoomInManager::actionShowZoomInkView()
{
    updateToolbarAndShowZoomView();
    m_previousZoomViewVisible = false;
}

// Opens the pad in a fixed order: choose the page, choose the focus point, fix the page at zoom 1,
// switch the ink editor to zoom mode, create box and pad, then slide the stack in. It does nothing
// when the pad is already open or the controller or host is gone.
void QYLZoomInManager::updateToolbarAndShowZoomView()
{
    QYLPDFDocumentController *c = controller();
    QWidget *host = hostView();
    if (m_zoomView || !c || !host) return;
    QYLAnnotationEditor *active = c->activeAnnotationEditor();
    // The page.
    if (active && active->pageView()) {
        m_pageView = active->pageView();
    } else {
        if (!m_pageView) m_pageView = c->mostVisiblePageView();
        // The editor is bound to that page.
        if (QYLPDFPageView *pv = focusPageView(); active && pv) active->changePageView(pv);
    }
    QYLPDFPageView *pv = focusPageView();
    if (!pv || !pv->page()) return;
    // The start point: the top left, or the top right in right-to-left writing.
    if (m_focusPoint.isNull()) {
        if (!m_isRTL) {
            m_focusPoint = pv->page()->convertToPagePoint(QPointF(2, 44), 1);
        } else {
            // The box's width in page units, needed because the focus point is the left edge even
            // in right-to-left writing. With a host 800 wide, scale 4 and zoom 1 the box is 200
            // wide, so on a page 612 wide it starts at 612 - 2 - 200 = 410. The lower bound on the
            // zoom avoids a division by zero.
            const double rectWidth = sizeOfZoomInView().width() / m_scale / std::max(1e-9, pv->realZoom());
            const double right = pv->page()->convertFromPageRect(pv->page()->pageMediabox(), 1).right();
            m_focusPoint = pv->page()->convertToPagePoint(QPointF(right - 2 - rectWidth, 44), 1);
        }
    }
    // The page at zoom 1, held still.
    if (c->pageTurningType() == 2) {
        c->setKeepPageViewState(true);
        if (c->canvas()) {
            c->canvas()->setZoomScale(1, false);
            c->canvas()->setLockZoom(true);
        }
        // Not animated: the focus box is placed over the page where it then lies.
        c->gotoPage(pv->pageNumber(), false);
        c->setKeepPageViewState(false);
    } else {
        c->gotoPage(pv->pageNumber(), false);
        // The zoom is set before the lock goes on. Scrolling of the canvas is then switched off
        // and comes back when the pad is hidden.
        pv->setZoomScale(1, false);
        pv->setContentOffset(QPointF(0, 0));
        pv->setLockZoom(true);
        if (c->canvas()) c->canvas()->setScrollEnabled(false);
    }
    QYLInkAnnotationEditor *ink = activeInkEditor();
    if (!ink) return;
    // Must be stored before the box and pad are built, because scaleWithPage() and tileRect() read
    // the remembered editor and not the active one.
    m_inkEditor = ink;
    ink->setZoomMode(true);
    // The box comes first, since the pad's viewport is computed from it.
    showFocusView();
    showZoomInView();
    if (!m_zoomView) return;

    // Slide in from below, the palm rest kept (or restored) beneath the pad.
    const int H = host->height();
    // Read while m_padInStack is still false; once the pad counts as part of the stack the same
    // call would give a height smaller by the pad.
    const double P = palmRestHeight();
    const double s = m_savedPalmRestHeight;
    m_savedPalmRestHeight = 0;
    const double Y0 = H - kPadHeight;
    // The pad starts 256 below its resting place when no height is being restored, with the
    // toolbar directly on top of it, so both rise together.
    m_zoomView->move(0, int(std::lround(Y0 - P + 256)));
    if (m_zoomToolbar) m_zoomToolbar->move(m_zoomToolbar->x(), m_zoomView->y() - int(kToolbarHeight));
    m_padInStack = true;
    // With the pad in the stack this puts the palm rest's top at H - P - s, so its height becomes
    // P + s. Reopening with a saved height of 120 and no current rest gives a palm rest of 120.
    m_toolbarTop = Y0 - P - s - kToolbarHeight;
    const QList<QPair<QWidget *, QRect>> frames = stackFrames();
    setToolBarViewMode(true);
    if (m_zoomToolbar) m_zoomToolbar->raise();
    if (m_transparentView) m_transparentView->raise();
    animate(frames, [this] { didShowZoomView(); });
}

// Runs when the slide-in has ended. Only then is the box aligned once more and the page's content
// extended to match the stack.
void QYLZoomInManager::didShowZoomView()
{
    followPageView();
    updatePageContentSize();
    AnalyticsHelper::trackEvent(QStringLiteral("ActiveZoomInMode"));
    if (m_enableTips && !g_tipShown && hostView()) {
        g_tipShown = true;
        QYLToastSettings &settings = QYLToastSettings::shared();
        // The toast settings are shared by the whole program, so the longer duration for the tip
        // is put back right after the call.
        const QYLToastSettings before = settings;
        settings.durationMs = kTipDurationMs;
        QYLToast::showMessage(hostView(), QYLLocalized("Touch the Focus Box & drag to move. Use Pinch-To-Zoom to resize it. "
                                                       "Touch & Drag outside the Focus Box to scroll the document."));
        settings = before;
    }
}

void QYLZoomInManager::showFocusView()
{
    QYLPDFDocumentController *c = controller();
    QYLPDFPageView *pv = focusPageView();
    if (!c || !pv || m_focusView) return;
    const bool continuous = c->pageTurningType() == 2;
    // In the continuous layout the box lies over the canvas (in its parent: the canvas's own
    // children count as scrolled content there) on the page view's frame, which it follows.
    QWidget *parent = continuous ? (c->canvas() ? c->canvas()->parentWidget() : nullptr) : static_cast<QWidget *>(pv);
    if (!parent) return;
    auto *box = new QYLFocusedView(QRectF(focusViewFrame(pv, parent, continuous)), parent);
    // Watches the widgets whose movement shifts the page inside the box's parent: from the page
    // view upwards in the continuous layout, from the image host up to the page view otherwise.
    m_host->watchChain(continuous ? static_cast<QWidget *>(pv) : pv->imageViewHost(), parent);
    box->setObjectName(QStringLiteral("ZoomInFocusBox"));
    box->setDelegate(this);
    m_focusView = box;
    // Scale and box size run opposite ways, so scale 8 gives the smallest box and scale 3 the
    // largest. On a host 800 wide that is a width between 100 and about 267.
    box->setMinHeight(focusRectAtScale(8).height());
    box->setMaxHeight(focusRectAtScale(3).height());
    m_focusTap = new TapGestureRecognizer(box);
    QObject::connect(m_focusTap, &GestureRecognizer::action, m_host.get(), [this](GestureRecognizer *r) { onTapEditor(r); });
    box->setFocusRect(focusRectAtScale(m_scale));
    box->show();
    box->raise();
}

void QYLZoomInManager::showZoomInView()
{
    QWidget *host = hostView();
    if (m_zoomView || !host || !focusPageView()) return;
    // Reads the page view, the editor and the box that were set up before it. Scale, editor and
    // viewport are all handed over before the first refresh, so the pad never draws with half of
    // its state.
    auto *pad = new QYLZoomedView(zoomedOverlayFrame(), focusPageView(), m_isRTL, host);
    pad->setDelegate(this);
    pad->setZoomScale(scaleWithPage());
    pad->setInkEditor(qobject_cast<QYLInkAnnotationEditor *>(inkEditor()));
    pad->setViewPort(tileRect());
    m_zoomView = pad;
    pad->show();
    pad->raise();
    pad->refreshView();
}

void QYLZoomInManager::updateToolbarAndHideZoomView()
{
    QYLPDFDocumentController *c = controller();
    QWidget *host = hostView();
    if (!m_zoomView || !host) return;
    const int H = host->height();
    // Taken before the flag is cleared. Without the pad the toolbar's top is then H - P - toolbar
    // height, which leaves the palm rest exactly P high.
    const double P = palmRestHeight();
    // The toolbar ends just above the palm rest, which keeps its height.
    m_padInStack = false;
    m_toolbarTop = H - P - kToolbarHeight;
    QList<QPair<QWidget *, QRect>> frames = stackFrames();
    // stackFrames() no longer lists the pad once the flag is off, so its exit is added by hand: it
    // sinks to a point below the toolbar's new position.
    frames << qMakePair<QWidget *, QRect>(m_zoomView, QRect(0, int(std::lround(H + kToolbarHeight - P)), m_zoomView->width(),
                                                            m_zoomView->height()));
    QPointer<QYLZoomedView> pad = m_zoomView;
    animate(frames, [this, pad] {
        if (pad != m_zoomView) return;   // shown again meanwhile
        // The pad, the box and the visible toolbar must last until the slide-out is over, so they
        // are removed or hidden in the completion.
        hideZoomViewAndFocusView();
        setToolBarViewMode(false);
    });
    // The editor leaves zoom mode immediately, without waiting for the animation.
    if (QYLAnnotationEditor *e = inkEditor(); auto *ink = qobject_cast<QYLInkAnnotationEditor *>(e)) ink->setZoomMode(false);
    if (c && c->pageTurningType() == 2) {
        if (c->canvas()) c->canvas()->setLockZoom(false);
    } else if (c) {
        if (QYLPDFPageView *pv = focusPageView()) {
            pv->setLockZoom(false);
            pv->setContentSize(pageViewContentSize());
        }
        if (c->canvas()) c->canvas()->setScrollEnabled(true);
    }
}

// Removes pad and box without animation and undoes what opening did to the page: zoom lock,
// extended content size and canvas scrolling. It is the end of the animated hide and also serves
// removeZoomInToolbar() directly, so it has to release the page by itself.
void QYLZoomInManager::hideZoomViewAndFocusView()
{
    QYLPDFDocumentController *c = controller();
    if (c && c->pageTurningType() == 2) {
        if (c->canvas()) c->canvas()->setLockZoom(false);
    } else if (c) {
        if (QYLPDFPageView *pv = focusPageView()) {
            pv->setLockZoom(false);
            pv->setContentSize(pageViewContentSize());
            pv->loadTile();
        }
        if (c->canvas()) c->canvas()->setScrollEnabled(true);
    }
    removePadAndBox();
}

// Deletes only the two views and leaves the toolbar, focus point and page untouched, so the pad
// can be reopened on another page. Delegates are cleared first, so deletion cannot report back
// here.
void QYLZoomInManager::removePadAndBox()
{
    if (m_zoomView) {
        m_zoomView->setDelegate(nullptr);
        delete m_zoomView.data();
    }
    if (m_focusView) {
        m_focusView->setDelegate(nullptr);
        delete m_focusView.data();
    }
    m_padInStack = false;
}

// Palm rest and stack operations ------------------------------------------------------------

void QYLZoomInManager::actionShowPalmRestView() { doTuneOnOffPalmRest(nullptr); }

// Toggles the palm rest, with m_previousPalmRestHeight as memory for the other state. At height
// 120 a press lowers the stack by 120 and remembers 120; the next press finds height 0, raises it
// by 120 and remembers 0. If nothing is remembered when opening, the default height is used.
void QYLZoomInManager::doTuneOnOffPalmRest(QObject *)
{
    if (!m_transparentView) return;
    const double h = palmRestHeight();
    if (h <= 0) {
        if (m_previousPalmRestHeight <= 0) m_previousPalmRestHeight = float(kDefaultPalmRestHeight);
        moveZoomArea(-m_previousPalmRestHeight, true);
    } else {
        moveZoomArea(h, true);
    }
    // h is the height before the move, so this must follow the move that still needs the old
    // remembered value.
    m_previousPalmRestHeight = float(h);
    if (!m_zoomView) m_previousZoomViewVisible = false;
    updatePageContentSize();
}

// Collapses the whole stack or brings it back. With the pad open over a rest of 120, the first
// press lowers the stack by 120, remembers it and hides the pad; the next one raises it by 120 and
// shows the pad again above the same rest. With only the palm rest open, the pad stays closed
// throughout.
void QYLZoomInManager::doTurnOnOffZoomView(QObject *)
{
    if (!m_transparentView) return;
    // Captured before anything changes, because the last line stores it as the state to return to
    // on the next press.
    const bool Z = m_zoomView != nullptr;
    const double h = palmRestHeight();
    if (Z && m_previousZoomViewVisible) m_previousZoomViewVisible = false;
    if (h > 0) {
        m_previousZoomViewVisible = false;
        moveZoomArea(h, true);
        m_previousPalmRestHeight = float(h);
    } else if (Z) {
        m_previousPalmRestHeight = 0;
    } else {
        // With neither a remembered height nor a pad to bring back, the press would have no
        // effect, so the default palm rest opens. When a pad is to return, a remembered height of
        // zero is kept.
        if (m_previousPalmRestHeight == 0 && !m_previousZoomViewVisible) m_previousPalmRestHeight = float(kDefaultPalmRestHeight);
        moveZoomArea(-m_previousPalmRestHeight, true);
    }
    if (m_previousZoomViewVisible) updateToolbarAndShowZoomView();
    else updateToolbarAndHideZoomView();
    m_previousZoomViewVisible = Z;
}

// The greatest height the stack may reach, measured from the host's bottom to the toolbar's top.
// It depends on the window's shape, and without the pad in the stack the pad's height is taken
// off.
double QYLZoomInManager::stackLimit() const
{
    QWidget *host = hostView();
    QWidget *window = host ? host->window() : nullptr;
    const bool landscape = window && window->width() > window->height();
    return (landscape ? kLandscapeStackLimit : kPortraitStackLimit) - (m_padInStack ? 0 : kPadHeight);
}

// Moves the stack with the finger and, when the drag ends, springs it back within its limits. A
// null recognizer skips the movement and only applies the limits, which is how
// validateZoomInArea() uses it.
void QYLZoomInManager::onHandleDragging(PanGestureRecognizer *recognizer)
{
    if (!m_zoomToolbar) return;
    double dy = 0;
    if (recognizer) {
        dy = recognizer->translationInView(m_zoomToolbar).y();
        // Resetting the translation makes each event deliver just the distance since the last one;
        // otherwise the moves would be counted repeatedly.
        recognizer->setTranslation(QPointF(), m_zoomToolbar);
        if (dy != 0) moveZoomArea(dy, false);
    }
    if (recognizer && recognizer->state() != GestureRecognizer::Ended) return;
    const double H = stackBottom();
    const double L = stackLimit();
    const double p = m_padInStack ? kPadHeight : 0;
    const double bottom = m_toolbarTop + kToolbarHeight;
    double d = 0;
    // The first case lifts a stack whose toolbar and pad reach below the host, the second lowers
    // one that is too tall. With H = 1000 and a limit of 600 the toolbar's top may not rise above
    // 400, so a top at 350 gives d = 50.
    if (bottom + p > H) d = H - bottom - p;
    else if (m_toolbarTop < H - L) d = H - L - m_toolbarTop;
    if (d != 0) moveZoomArea(d, true);
    updatePageContentSize();
    if (m_zoomView) scrollPageToVisibleForcusRect();
}

void QYLZoomInManager::validateZoomInArea() { onHandleDragging(nullptr); }

QSizeF QYLZoomInManager::pageViewContentSize() const
{
    QYLPDFPageView *pv = focusPageView();
    return pv ? pv->imageViewFrame().size() : QSizeF();
}

// Adds the height covered by the stack to the page's scrollable height, so the bottom of the page
// can be scrolled clear of the toolbar. A page 1000 high in a host of 800 with the toolbar at 500
// gets 1000 + 800 - 500 = 1300. The continuous layout is left alone, and so is a page with no palm
// rest or pad.
void QYLZoomInManager::updatePageContentSize()
{
    QYLPDFDocumentController *c = controller();
    if (!c || c->pageTurningType() == 2) return;
    if (palmRestHeight() <= 0 && !m_padInStack) return;
    // Before the pad first shows, the page is the one mostly in view.
    if (!m_pageView) m_pageView = c->mostVisiblePageView();
    QYLPDFPageView *pv = focusPageView();
    if (!pv) return;
    const QSizeF size = pageViewContentSize();
    pv->setContentSize(QSizeF(size.width(), size.height() + stackBottom() - m_toolbarTop));
}

// Brings the box into the free area above the toolbar. The scroll view is the canvas in the
// continuous layout and the page view otherwise, and both rectangles are converted into it so they
// can be compared.
void QYLZoomInManager::scrollPageToVisibleForcusRect()
{
    QYLPDFDocumentController *c = controller();
    if (!c || !m_focusView || !m_zoomToolbar) return;
    ZoomScrollView *S = c->pageTurningType() == 2 ? static_cast<ZoomScrollView *>(c->canvas())
                                                  : static_cast<ZoomScrollView *>(focusPageView());
    if (!S) return;
    const QRectF rS = ViewGeometry::convertRect(m_focusView->focusRect(), m_focusView, S);
    const QRectF tS = ViewGeometry::convertRect(QRectF(m_zoomToolbar->rect()), m_zoomToolbar, S);
    const double o = rS.bottom() - tS.top();
    // A box whose bottom is 120 below the toolbar's top scrolls the content by 120. This has
    // precedence over the check at the top edge.
    if (o > 0) {
        S->setContentOffset(S->contentOffset() + QPointF(0, o), true);
        return;
    }
    const double y = ViewGeometry::convertPoint(rS.topLeft(), S, hostView()).y();
    // Here y is negative, so adding it scrolls back up until the box's top meets the host's. The
    // slack avoids a scroll for a small overhang.
    if (y < -kScrollSlack) S->setContentOffset(S->contentOffset() + QPointF(0, y), true);
}

// Focus navigation ----------------------------------------------------------------------------

void QYLZoomInManager::setAndNotify(const QRectF &r)
{
    if (!m_focusView) return;
    m_focusView->setFocusRect(r);
    focusedViewDidChangeFocusRect(m_focusView, r);
}

// Moves the box left so that writing continues next to the leftmost stroke. Past the left edge it
// changes line: up in left-to-right writing, down in right-to-left, where left is the reading
// direction.
void QYLZoomInManager::doGoLeft(QObject *)
{
    if (!m_focusView || !m_zoomView || !focusPageView()) return;
    const QRectF r = m_focusView->focusRect();
    const QRectF B = QRectF(m_focusView->rect());
    const float z = float(focusPageView()->realZoom());
    const float w = float(r.width());
    float step = 0;
    const bool hasLeft = m_zoomView->leftMostDrawPoint().has_value();
    if (hasLeft) {
        const float d = float(m_zoomView->leftMostDrawPointOnPage().x()) - float(m_focusPoint.x());
        const float dz = d * z;
        // The stroke's distance from the box's left edge is converted to view units and taken from
        // the width, which puts the stroke at the right edge of the moved box. With a box 200 wide
        // and a stroke 60 in, the step is 140.
        step = w - dz;
    }
    // Without a usable stroke the box moves by nine tenths of its width, so a tenth of the old
    // region stays visible.
    if (!hasLeft || step <= 0 || step > w) step = 0.9f * w;
    QRectF n = r.translated(-step, 0);
    // The line changes only when at least half of the box would lie outside; otherwise the box
    // stops at the edge. With a width of 200 and a step of 180, a box at 100 stops at 0, while one
    // at 30 would be centred at -50 and changes line.
    if (n.center().x() <= B.left()) {
        if (m_isRTL) doGoDown();
        else doGoUp();
        return;
    }
    if (n.x() < B.left()) n.moveLeft(B.left());
    setAndNotify(n);
}

void QYLZoomInManager::doGoRight(QObject *)
{
    if (!m_focusView || !m_zoomView || !focusPageView()) return;
    const QRectF r = m_focusView->focusRect();
    const QRectF B = QRectF(m_focusView->rect());
    const float z = float(focusPageView()->realZoom());
    const float w = float(r.width());
    // The 5 page units are subtracted so the new position starts slightly before the rightmost
    // stroke. A stroke 150 units right of the focus point at zoom 1 gives a step of 145.
    const float d = float(m_zoomView->rightMostDrawPointOnPage().x()) - float(m_focusPoint.x()) - 5.0f;
    float step = d * z;
    if (step <= 0 || step > w) step = 0.9f * w;
    // The line changes only when the box already touches the right edge. A step that would
    // overshoot first stops there, so the end of the line can still be written on.
    if (r.right() >= B.right()) {
        if (m_isRTL) doGoUp();
        else doGoDown();
        return;
    }
    QRectF n = r.translated(step, 0);
    if (n.right() > B.right()) n.moveLeft(B.right() - r.width());
    setAndNotify(n);
}

// Moves to the start of the next line: the left edge, or the right edge in right-to-left writing.
// When no line fits below it goes on to the top of the next page.
void QYLZoomInManager::doGoDown(QObject *)
{
    if (!m_focusView || !focusPageView()) return;
    const QRectF r = m_focusView->focusRect();
    const QRectF B = QRectF(m_focusView->rect());
    QRectF n(m_isRTL ? B.right() - r.width() : 0, r.y() + r.height(), r.width(), r.height());
    if (n.bottom() > B.bottom()) {
        // A box not yet within 10 of the bottom is first placed on the last full line. On a page
        // 800 high, a box 60 high at 700 moves to 740; from there its bottom is at 800 and the
        // next call turns the page.
        if (r.bottom() > B.bottom() - 10) {
            gotoHandwritingOnPage(focusPageView()->pageNumber() + 1, false);
            return;
        }
        n.moveTop(B.bottom() - r.height());
    }
    if (n == r) {
        gotoHandwritingOnPage(focusPageView()->pageNumber() + 1, false);
        return;
    }
    setAndNotify(n);
    scrollPageToVisibleForcusRect();
}

// The reverse of doGoDown(): goes to the end of the line above, and from within 10 of the top to
// the bottom of the previous page.
void QYLZoomInManager::doGoUp(QObject *)
{
    if (!m_focusView || !focusPageView()) return;
    const QRectF r = m_focusView->focusRect();
    const QRectF B = QRectF(m_focusView->rect());
    QRectF n(m_isRTL ? B.left() : B.right() - r.width(), r.y() - r.height(), r.width(), r.height());
    if (n.top() < B.top()) {
        if (r.top() < B.top() + 10) {
            gotoHandwritingOnPage(focusPageView()->pageNumber() - 1, true);
            return;
        }
        n.moveTop(B.top());
    }
    setAndNotify(n);
    scrollPageToVisibleForcusRect();
}

// Moves the writing mode to another page by removing pad and box and opening them anew. A negative
// number, or a page without a loaded page view, changes nothing, so the box simply stays at the
// first or last page.
void QYLZoomInManager::gotoHandwritingOnPage(qint64 page, bool focusAtBottom)
{
    QYLPDFDocumentController *c = controller();
    if (!c || !m_focusView || page < 0) return;
    QYLPDFPageView *pv = c->pageViewForPageNumber(page);
    if (!pv || !pv->page() || !pv->pageIsLoaded()) return;
    m_focusPoint = QPointF();
    // Copied now because the box is deleted below, while its size is still needed to place it at
    // the bottom of the new page.
    const QRectF r = m_focusView->focusRect();
    if (QYLPDFPageView *old = focusPageView(); old && old != pv && c->pageTurningType() != 2) {
        old->setLockZoom(false);
        // pageViewContentSize() measures the page in m_pageView, so the old page must be restored
        // before that pointer moves on.
        old->setContentSize(pageViewContentSize());
    }
    m_pageView = pv;
    removePadAndBox();
    // The editor has to be moved before reopening, since updateToolbarAndShowZoomView() takes its
    // page from the active editor.
    if (QYLAnnotationEditor *editor = c->activeAnnotationEditor()) editor->changePageView(pv);
    if (focusAtBottom) {
        const QRectF pr = pv->page()->convertToPageRect(r, pv->realZoom());
        const QRectF media = pv->page()->pageMediabox();
        // Page coordinates grow upwards, so top() of the media box is the page's lower edge, and
        // the focus point is the upper left corner of the box. On a page of 612 x 792 from the
        // origin, a box of 150 x 60 gets the point (452, 70) and covers heights 10 to 70.
        m_focusPoint = QPointF(media.right() - pr.width() - 10, media.top() + pr.height() + 10);
        doShowZoomInkView(nullptr);
        validateZoomInArea();
    } else {
        doShowZoomInkView(nullptr);
    }
}

// Called by the pad to advance the box to a given page point. The point ends up 15 inside the
// box's leading edge, left or right depending on the writing direction, and a box already within 1
// of the far edge goes to the next line instead.
void QYLZoomInManager::zoomedViewNeedMoveFocusViewToPagePoint(QYLZoomedView *, const QPointF &p)
{
    QYLPDFPageView *pv = focusPageView();
    if (!m_focusView || !pv || !pv->page()) return;
    const QRectF r = m_focusView->focusRect();
    const QRectF B = QRectF(m_focusView->rect());
    const double vx = pv->page()->convertFromPagePoint(p, pv->virtualZoom()).x();
    double x;
    if (!m_isRTL) {
        if (r.right() + 1 >= B.right()) {
            doGoDown();
            return;
        }
        x = vx - 15;
        if (x + r.width() > B.right()) x = B.right() - r.width();
    } else {
        if (r.left() - 1 <= B.left()) {
            doGoDown();
            return;
        }
        x = vx + 15 - r.width();
        if (x < B.left()) x = B.left();
    }
    setAndNotify(QRectF(x, r.y(), r.width(), r.height()));
}

// Starts or moves writing at a page point, opening the pad if there is no box yet. The box's left
// edge goes to the point and its height is centred on it.
void QYLZoomInManager::beginZoomInWritingAtPoint(const QPointF &point, QYLPDFPageView *pageView)
{
    if (!pageView || !pageView->page()) return;
    m_pageView = pageView;
    m_focusPoint = point;
    if (!m_focusView) {
        doShowZoomInkView(nullptr);
        if (!m_focusView) return;
    }
    QRectF t = tileRect();
    t.moveLeft(point.x());
    // A region 150 x 60 for a touch at (300, 400) covers heights 370 to 430. After being kept
    // within the page, its bottom() is the upper edge in upward page coordinates, so the focus
    // point becomes (300, 430).
    t.moveTop(point.y() - t.height() / 2);
    const QRectF c = QYLClampRectInRect(t, pageView->page()->pageMediabox());
    m_focusPoint = QPointF(c.left(), c.bottom());
    m_focusView->setFocusRect(focusRectAtScale(m_scale));
    focusedViewDidChangeFocusRect(m_focusView, m_focusView->focusRect());
    validateZoomInArea();
}

// Handles a touch on the current page directly. Otherwise it looks for the page under the touch,
// binds the editor to it and starts there.
void QYLZoomInManager::startWritingAtTouch(GestureRecognizer *recognizer, bool tap)
{
    QYLPDFDocumentController *c = controller();
    if (!c || !recognizer) return;
    if (QYLPDFPageView *pv = focusPageView()) {
        const QPointF l = recognizer->locationInView(pv);
        if (QRectF(pv->rect()).contains(l)) {
            beginZoomInWritingAtPoint(pv->convertPointToPage(l), pv);
            return;
        }
    }
    // The progress notice is shown only for taps that leave the current page, not for a long
    // press.
    QWidget *cover = tap && c->canvas() ? Display::topMostView(c->canvas()) : nullptr;
    if (cover) {
        if (QYLProgressOverlay *overlay = QYLProgressOverlay::showAddedTo(cover, true))
            overlay->setDetailsLabelText(QYLLocalized("Processing..."));
    }
    QWidget *holder = c->pageViewHolder();
    QYLPDFPageView *pv = holder ? c->pageViewAtPoint(recognizer->locationInView(holder)) : nullptr;
    if (!pv) {
        // With no page under the touch the notice is taken away at once, as the timer below is
        // never started.
        if (cover) QYLProgressOverlay::hideFor(cover, false);
        return;
    }
    // Box and pad belong to the old page, so they are removed and then created again by
    // beginZoomInWritingAtPoint() for the new one.
    if (m_pageView) removePadAndBox();
    m_pageView = pv;
    if (QYLAnnotationEditor *editor = c->activeAnnotationEditor()) editor->changePageView(pv);
    beginZoomInWritingAtPoint(pv->convertPointToPage(recognizer->locationInView(pv)), pv);
    if (cover) {
        // The cover may be destroyed before the timer fires, so the callback holds a guarded
        // pointer to it.
        QPointer<QWidget> target(cover);
        ClockTimer::singleShot(kNoticeMs, cover, [target] {
            if (target) QYLProgressOverlay::hideFor(target, true);
        });
    }
}

void QYLZoomInManager::onLongPressEditor(GestureRecognizer *recognizer)
{
    if (recognizer && recognizer->state() == GestureRecognizer::Began) startWritingAtTouch(recognizer, false);
}

void QYLZoomInManager::onTapEditor(GestureRecognizer *recognizer)
{
    if (recognizer && recognizer->state() == GestureRecognizer::Recognized) startWritingAtTouch(recognizer, true);
}

// Vetoes the long press unless its ink editor is in zoom mode, so that ordinary drawing is not
// interrupted by it. Other recognizers may begin.
bool QYLZoomInManager::gestureRecognizerShouldBegin(GestureRecognizer *recognizer)
{
    // The editor's long press belongs to zoom-in writing only.
    if (recognizer == m_longPress) {
        auto *ink = qobject_cast<QYLInkAnnotationEditor *>(recognizer->view());
        return ink && ink->isZoomMode();
    }
    return true;
}

// Editor, undo and redo ---------------------------------------------------------------------

void QYLZoomInManager::changeInkEditor(QYLAnnotationEditor *editor)
{
    // Stored even when the pad is closed or the editor is not an ink editor, since the coordinate
    // conversions go through this pointer.
    m_inkEditor = editor;
    auto *ink = qobject_cast<QYLInkAnnotationEditor *>(editor);
    if (m_zoomView) {
        m_zoomView->setInkEditor(ink);
        if (ink) ink->setZoomMode(true);
    }
    // The buttons reflected the previous editor's history, so both are disabled until the pad
    // reports a state through the two callbacks below.
    zoomedViewRedoEnable(m_zoomView, false);
    zoomedViewUndoEnable(m_zoomView, false);
    if (m_zoomView) m_zoomView->refreshView();
}

void QYLZoomInManager::doUndo(QObject *)
{
    if (m_zoomView) m_zoomView->doUndo();
}

void QYLZoomInManager::doRedo(QObject *)
{
    if (m_zoomView) m_zoomView->doRedo();
}

void QYLZoomInManager::zoomedViewUndoEnable(QYLZoomedView *, bool enable)
{
    if (QAbstractButton *b = button(Undo)) b->setEnabled(enable);
}

void QYLZoomInManager::zoomedViewRedoEnable(QYLZoomedView *, bool enable)
{
    if (QAbstractButton *b = button(Redo)) b->setEnabled(enable);
}

// The focus box -----------------------------------------------------------------------------

void QYLZoomInManager::focusedViewWillChangeFocusRect(QYLFocusedView *)
{
    // In force while the box is being moved; focusedViewDidFinishChangeFocusRect() switches it off
    // again and refreshes the pad.
    if (m_zoomView) m_zoomView->setUsePageViewImage(true);
}

// The central update after the box has moved or changed size. It derives focus point and scale
// from the box's rectangle and passes the matching page region to the pad. An empty rectangle is
// ignored, which also rules out a division by zero.
void QYLZoomInManager::focusedViewDidChangeFocusRect(QYLFocusedView *box, const QRectF &r)
{
    QYLAnnotationEditor *editor = inkEditor();
    if (!editor || !box || r.width() <= 0) return;
    // The box is aligned with the page first, because the conversions that follow depend on where
    // it lies.
    followPageView();
    const QRectF viewport = editor->convertToPageRect(ViewGeometry::convertRect(r, box, editor));
    // Pinching changes the box's width and thereby the magnification: a pad 800 wide over a box
    // 160 wide gives 5. It must be set before scaleWithPage() is read below.
    if (m_zoomView) m_scale = m_zoomView->width() / r.width();
    m_focusPoint = editor->convertToPagePoint(ViewGeometry::convertPoint(r.topLeft(), box, editor));
    if (!m_zoomView) return;
    m_zoomView->setViewPort(viewport);
    m_zoomView->setZoomScale(scaleWithPage());
    m_zoomView->refreshView();
}

void QYLZoomInManager::focusedViewDidFinishChangeFocusRect(QYLFocusedView *)
{
    if (!m_zoomView) return;
    m_zoomView->setUsePageViewImage(false);
    m_zoomView->refreshView();
    // Scrolling waits until the gesture is over, so the page does not move under the finger.
    scrollPageToVisibleForcusRect();
}

// Layout ------------------------------------------------------------------------------------

// The stack keeps its distances from the bottom and stretches with the width.
void QYLZoomInManager::followResize(const QSize &oldSize)
{
    QWidget *host = hostView();
    // The first resize of a widget carries an invalid old size, from which no shift can be
    // computed.
    if (!host || !oldSize.isValid()) return;
    const int W = host->width(), dy = host->height() - oldSize.height();
    for (QWidget *w : { static_cast<QWidget *>(m_zoomToolbar.data()), static_cast<QWidget *>(m_zoomView.data()),
                        static_cast<QWidget *>(m_transparentView.data()) })
        if (w) w->resize(W, w->height());
    // Going from a height of 1000 to 700 moves the toolbar's top from 800 to 500, so the distance
    // to the bottom, and with it the palm rest's height, stays the same.
    m_toolbarTop += dy;
    // A move by zero reapplies the frames and the button layout. The widths must be set before it,
    // because stackFrames() takes them from the widgets.
    moveZoomArea(0, false);
}

void QYLZoomInManager::updateLayout()
{
    QYLPDFDocumentController *c = controller();
    QYLPDFPageView *pv = focusPageView();
    if (c && pv) {
        pv->update();
        followPageView();
    }
    // The scale is kept and the box is resized: when the host grows from 800 to 1200 at scale 4,
    // the box goes from 200 to 300 wide. The pad's viewport is computed after this, from the same
    // focus point and scale.
    if (m_focusView) m_focusView->setFocusRect(focusRectAtScale(m_scale));
    if (m_zoomView) {
        m_zoomView->setZoomScale(scaleWithPage());
        m_zoomView->setViewPort(tileRect());
        m_zoomView->refreshView();
    }
    updatePageContentSize();
    if (m_zoomView) scrollPageToVisibleForcusRect();
    // Comes last because the limit depends on the window's orientation: a stack that fitted in
    // portrait may be too tall after a rotation.
    validateZoomInArea();
}
