/*
 * Turns mouse, touch and pen input into a common stream of touches, feeds it to the recognisers on
 * the widget hit and its ancestors, and arbitrates between competing gestures. An application-wide
 * event filter collects the recognisers when the first touch lands and keeps that set until the
 * last one lifts. The recognisers judge the touches and ask for a state through setState, which
 * the dispatcher may grant, postpone or turn into a failure. Finished recognisers go back to
 * Possible once the outermost dispatcher call has ended and no touch is down.
 */
#include "widgets/GestureRecognizer.h"
#include "platform/Clock.h"
#include "widgets/ViewGeometry.h"
#include <QApplication>
#include <QMouseEvent>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace {
// The middle button uses this id and the next one; the pen's offset of 16 keeps it clear of both.
constexpr int kMouseTouchId = 1 << 24;
constexpr int kPenTouchId = (1 << 24) + 16;

double length(const QPointF &v) { return std::hypot(v.x(), v.y()); }
bool live(GestureRecognizer::State s) { return s == GestureRecognizer::Began || s == GestureRecognizer::Changed; }
bool terminal(GestureRecognizer::State s)
{
    return s == GestureRecognizer::Ended || s == GestureRecognizer::Cancelled || s == GestureRecognizer::Failed;
}
}

// Routes pointer input to recognisers and arbitrates between them.
class GestureDispatcher : public QObject {
public:
    static GestureDispatcher &instance()
    {
        // Created with the first recogniser, so the QApplication must exist by then. A filter on
        // the application sees input before the widgets do.
        static GestureDispatcher *d = [] {
            auto *g = new GestureDispatcher;
            qApp->installEventFilter(g);
            return g;
        }();
        return *d;
    }

    void add(GestureRecognizer *r) { m_all.push_back(r); }
    // Called from the recogniser's destructor, where the guarded pointers still compare equal to
    // it. Entries that are already null go out too.
    void remove(GestureRecognizer *r)
    {
        auto drop = [r](std::vector<QPointer<GestureRecognizer>> &v) {
            v.erase(std::remove_if(v.begin(), v.end(), [r](const QPointer<GestureRecognizer> &p) { return !p || p == r; }),
                    v.end());
        };
        drop(m_all);
        drop(m_participants);
    }

    QWidget *heldPressTarget() const { return m_holding ? m_heldTarget.data() : nullptr; }
    void request(GestureRecognizer *r, GestureRecognizer::State s);
    void fail(GestureRecognizer *r);
    void resetIfIdle();
    // Ends a recogniser from outside: a live one is cancelled, one still Possible fails, which
    // lets those waiting for it go on. The live branch opens no Scope here, hence the explicit
    // reset.
    void cancel(GestureRecognizer *r)
    {
        if (live(r->m_state)) r->applyState(GestureRecognizer::Cancelled);
        else if (r->m_state == GestureRecognizer::Possible) fail(r);
        resetIfIdle();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Counts nested entries: end() calls touchesEnded, which may call setState and so request().
    // The reset waits for the outermost Scope to close, so a recogniser that has finished keeps
    // its terminal state for the rest of the event and the others can still react to it.
    struct Scope {
        explicit Scope(GestureDispatcher *d) : d(d) { ++d->m_depth; }
        ~Scope()
        {
            if (--d->m_depth == 0) d->resetIfIdle();
        }
        GestureDispatcher *d;
    };

    std::vector<GestureRecognizer *> chain(QWidget *target, GestureTouch::Kind kind) const;
    bool begin(QWidget *target, const std::vector<GestureTouch> &touches);
    void move(const std::vector<GestureTouch> &touches);
    void end(const std::vector<GestureTouch> &touches, bool cancelled);
    bool simultaneous(GestureRecognizer *a, GestureRecognizer *b) const;
    std::vector<GestureRecognizer *> participants() const
    {
        std::vector<GestureRecognizer *> out;
        for (const auto &p : m_participants)
            if (p) out.push_back(p);
        return out;
    }
    bool mouse(QWidget *w, QMouseEvent *e);
    void releaseHeldPress();
    bool anyDelayingPossible() const;

    std::vector<QPointer<GestureRecognizer>> m_all;
    std::vector<QPointer<GestureRecognizer>> m_participants;
    std::map<int, GestureTouch> m_active;
    int m_depth = 0;
    bool m_recognizedInSequence = false;
    // Mouse
    Qt::MouseButton m_button = Qt::NoButton;
    std::vector<int> m_mouseIds;
    // A press held back from its widget while a delaying recogniser may still recognise.
    std::unique_ptr<QMouseEvent> m_heldPress;
    QPointer<QWidget> m_heldTarget;
    bool m_holding = false;
    bool m_replaying = false;
    // Identifies a mouse event across its trips through the filter. The scene position is used
    // because it stays the same from child to parent, while the widget position changes.
    struct MouseKey {
        QEvent::Type type = QEvent::None;
        quint64 timestamp = 0;
        QPointF scenePos;
        Qt::MouseButton button = Qt::NoButton;
        Qt::MouseButtons buttons;
        bool operator==(const MouseKey &o) const
        {
            return type == o.type && timestamp == o.timestamp && scenePos == o.scenePos && button == o.button
                && buttons == o.buttons;
        }
    } m_lastMouse;
};

// Walks from the touched widget up to its window, so recognisers of inner views come first; within
// one view they keep the order of their creation.
std::vector<GestureRecognizer *> GestureDispatcher::chain(QWidget *target, GestureTouch::Kind kind) const
{
    std::vector<GestureRecognizer *> out;
    for (QWidget *w = target; w; w = w->isWindow() ? nullptr : w->parentWidget())
        for (const auto &r : m_all)
            if (r && r->m_view == w && r->m_enabled
                && (kind != GestureTouch::Kind::SecondaryClick || r->takesSecondaryClicks()))
                out.push_back(r);
    return out;
}

bool GestureDispatcher::simultaneous(GestureRecognizer *a, GestureRecognizer *b) const
{
    return (a->m_delegate && a->m_delegate->gestureRecognizerShouldRecognizeSimultaneously(a, b))
        || (b->m_delegate && b->m_delegate->gestureRecognizerShouldRecognizeSimultaneously(b, a));
}

// The first touch picks the participants; later touches join them whichever widget they land on.
// With no participant nothing is recorded and the answer is false.
bool GestureDispatcher::begin(QWidget *target, const std::vector<GestureTouch> &touches)
{
    Scope scope(this);
    if (m_active.empty()) {
        m_participants.clear();
        m_recognizedInSequence = false;
        for (GestureRecognizer *r : chain(target, touches.front().kind)) m_participants.push_back(r);
        if (m_participants.empty()) return false;
    }
    for (const GestureTouch &t : touches) m_active[t.id] = t;
    for (GestureRecognizer *r : participants()) {
        if (terminal(r->m_state)) continue;
        // Added before the callback, so numberOfTouches() already counts the new touches. A
        // recogniser left Possible by the previous sequence enters with its counters intact, which
        // is how a double tap gets its second tap.
        for (const GestureTouch &t : touches) r->m_touches.push_back(t);
        r->m_lastCentroid = r->centroid();
        r->touchesBegan(touches);
    }
    return true;
}

void GestureDispatcher::move(const std::vector<GestureTouch> &touches)
{
    Scope scope(this);
    std::vector<GestureTouch> known;
    for (const GestureTouch &t : touches)
        if (m_active.count(t.id)) {
            m_active[t.id] = t;
            known.push_back(t);
        }
    if (known.empty()) return;
    for (GestureRecognizer *r : participants()) {
        if (terminal(r->m_state)) continue;
        for (GestureTouch &mine : r->m_touches)
            for (const GestureTouch &t : known)
                if (mine.id == t.id) mine = t;
        r->m_lastCentroid = r->centroid();
        r->touchesMoved(known);
    }
}

void GestureDispatcher::end(const std::vector<GestureTouch> &touches, bool cancelled)
{
    Scope scope(this);
    std::vector<GestureTouch> known;
    for (const GestureTouch &t : touches)
        if (m_active.count(t.id)) known.push_back(t);
    if (known.empty()) return;
    // The lifted touches stay in m_touches while touchesEnded runs, with their last positions.
    // Handlers therefore compare numberOfTouches() with the number ended to learn whether fingers
    // remain.
    for (GestureRecognizer *r : participants()) {
        if (!terminal(r->m_state)) {
            for (GestureTouch &mine : r->m_touches)
                for (const GestureTouch &t : known)
                    if (mine.id == t.id) mine = t;
            r->m_lastCentroid = r->centroid();
            if (cancelled) r->touchesCancelled(known);
            else r->touchesEnded(known);
        }
        auto &v = r->m_touches;
        v.erase(std::remove_if(v.begin(), v.end(), [&](const GestureTouch &m) {
                    return std::any_of(known.begin(), known.end(), [&](const GestureTouch &t) { return t.id == m.id; });
                }), v.end());
    }
    // Must happen before the Scope closes, because resetIfIdle does nothing while a touch is
    // active.
    for (const GestureTouch &t : known) m_active.erase(t.id);
}

// Grants, parks or refuses a wish for a new state. Starting means leaving Possible for Began or
// Recognized, and has to pass the delegate, the required failures and the other live recognisers,
// in that order. From a live state Changed, Ended and Cancelled pass straight through; other
// combinations are dropped without notice.
void GestureDispatcher::request(GestureRecognizer *r, GestureRecognizer::State s)
{
    using S = GestureRecognizer;
    Scope scope(this);
    if (s == S::Failed) {
        fail(r);
        return;
    }
    const bool starting = r->m_state == S::Possible && (s == S::Began || s == S::Recognized);
    if (!starting) {
        if (live(r->m_state) && (s == S::Changed || s == S::Ended || s == S::Cancelled)) r->applyState(s);
        return;
    }
    if (r->m_delegate && !r->m_delegate->gestureRecognizerShouldBegin(r)) {
        fail(r);
        return;
    }
    // A requirement that is gone or has failed is met. One still Possible parks the wish in
    // m_pending while m_state stays Possible. When a single tap requires a double tap to fail, the
    // first lift parks Recognized, and the double tap's timeout brings it back through fail().
    for (const auto &req : r->m_requiredToFail) {
        if (!req || req->m_state == S::Failed) continue;
        if (req->m_state == S::Possible && req->m_enabled) {
            r->m_pending = s;   // decided when the other one fails or recognises
            return;
        }
        fail(r);
        return;
    }
    // Looks through the whole list and not just the participants, because a pinch driven by the
    // wheel is live without any touch.
    for (const auto &o : m_all)
        if (o && o != r && live(o->m_state) && !simultaneous(r, o) && o->canPreventGestureRecognizer(r)
            && r->canBePreventedByGestureRecognizer(o)) {
            fail(r);
            return;
        }
    r->m_pending = S::Possible;
    m_recognizedInSequence = true;
    if (m_holding) {
        m_holding = false;   // the held press never reaches its widget
        m_heldPress.reset();
    }
    r->applyState(s);
    // The winner fails rivals that are still Possible. A recogniser that requires r to fail is hit
    // even outside this sequence; a participant is spared when either delegate allows both, or
    // when one of the two prevention methods says no.
    for (const auto &o : m_all) {
        if (!o || o == r || o->m_state != S::Possible) continue;
        const bool requiresR = std::any_of(o->m_requiredToFail.begin(), o->m_requiredToFail.end(),
                                           [r](const QPointer<GestureRecognizer> &q) { return q == r; });
        const bool competing = std::any_of(m_participants.begin(), m_participants.end(),
                                           [&](const QPointer<GestureRecognizer> &q) { return q == o; });
        if (requiresR || (competing && !simultaneous(r, o) && r->canPreventGestureRecognizer(o)
                          && o->canBePreventedByGestureRecognizer(r)))
            fail(o);
    }
}

// Gives up a recogniser: Failed when it was Possible, Cancelled when it was live, no change when
// it had already finished.
void GestureDispatcher::fail(GestureRecognizer *r)
{
    using S = GestureRecognizer;
    if (terminal(r->m_state)) return;
    Scope scope(this);
    if (live(r->m_state)) {
        r->applyState(S::Cancelled);
        return;
    }
    r->m_pending = S::Possible;
    r->applyState(S::Failed);
    // Recognisers that waited for this one.
    for (const auto &x : std::vector<QPointer<GestureRecognizer>>(m_all)) {
        if (!x || x->m_pending == S::Possible) continue;
        const bool waitsForR = std::any_of(x->m_requiredToFail.begin(), x->m_requiredToFail.end(),
                                           [r](const QPointer<GestureRecognizer> &q) { return q == r; });
        if (!waitsForR) continue;
        const S::State wanted = x->m_pending;
        // Cleared first, since request() runs its checks again and may park the wish for another
        // requirement.
        x->m_pending = S::Possible;
        request(x, wanted);
    }
    // Once no delaying recogniser is left undecided, the widget can have its press.
    if (m_holding && !anyDelayingPossible()) releaseHeldPress();
}

// Returns finished recognisers to Possible without emitting stateChanged. Those still Possible are
// left alone, so a tap count or a parked wish outlives the touches.
void GestureDispatcher::resetIfIdle()
{
    if (m_depth > 0 || !m_active.empty()) return;
    for (const auto &r : std::vector<QPointer<GestureRecognizer>>(m_all)) {
        if (!r || !terminal(r->m_state)) continue;
        // A failed recogniser that others still wait on keeps its state until they decide.
        r->m_state = GestureRecognizer::Possible;
        r->m_pending = GestureRecognizer::Possible;
        r->m_touches.clear();
        r->reset();
    }
}

bool GestureDispatcher::anyDelayingPossible() const
{
    for (const auto &p : m_participants)
        if (p && p->m_delaysTouchesBegan && p->m_state == GestureRecognizer::Possible) return true;
    return false;
}

void GestureDispatcher::releaseHeldPress()
{
    // Flag and press are taken away before the event is sent, so a nested call finds nothing held.
    // m_replaying lets the press pass the filter. If the target has been deleted meanwhile, the
    // press is dropped.
    m_holding = false;
    std::unique_ptr<QMouseEvent> press = std::move(m_heldPress);
    if (press && m_heldTarget) {
        m_replaying = true;
        QCoreApplication::sendEvent(m_heldTarget, press.get());
        m_replaying = false;
    }
}

// Answers true to keep the event from the widget. A sequence starts with a press that finds at
// least one participant, and belongs to that button until it is released.
bool GestureDispatcher::mouse(QWidget *w, QMouseEvent *e)
{
    if (e->source() != Qt::MouseEventNotSynthesized) return false;   // made from touch or pen input
    // An event a widget ignored goes on to its parent as a copy: it is still the same event.
    const MouseKey key{e->type(), e->timestamp(), e->scenePosition(), e->button(), e->buttons()};
    if (key == m_lastMouse) return false;
    m_lastMouse = key;
    const QPointF at = w->mapTo(w->window(), e->position());
    auto touchesAt = [&](GestureTouch::Kind kind) {
        std::vector<GestureTouch> out;
        for (int id : m_mouseIds) {
            GestureTouch t;
            t.id = id;
            t.windowPos = at;
            t.timestampMs = qint64(e->timestamp());
            t.kind = kind;
            t.window = w->window();
            out.push_back(t);
        }
        return out;
    };
    const GestureTouch::Kind kind =
        m_button == Qt::RightButton ? GestureTouch::Kind::SecondaryClick : GestureTouch::Kind::Mouse;
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        if (!m_mouseIds.empty()) return m_holding;   // the second press of a double click came already
        if (!m_active.empty()) return false;         // fingers are down
        const Qt::MouseButton b = e->button();
        // The middle button stands for two touches at one point. Recognisers that need two touches
        // can thus be driven by a mouse, while a pinch sees a spread of 0 and stays idle.
        if (b == Qt::LeftButton) m_mouseIds = {kMouseTouchId};
        else if (b == Qt::RightButton) m_mouseIds = {kMouseTouchId};
        else if (b == Qt::MiddleButton) m_mouseIds = {kMouseTouchId, kMouseTouchId + 1};
        else return false;
        m_button = b;
        const GestureTouch::Kind k = b == Qt::RightButton ? GestureTouch::Kind::SecondaryClick : GestureTouch::Kind::Mouse;
        if (!begin(w, touchesAt(k))) {
            m_mouseIds.clear();
            m_button = Qt::NoButton;
            return false;
        }
        // The press is kept as a clone, because the event itself belongs to its sender and does
        // not outlive the delivery. A double click is not held.
        if (e->type() == QEvent::MouseButtonPress && anyDelayingPossible()) {
            m_heldPress.reset(static_cast<QMouseEvent *>(e->clone()));
            m_heldTarget = w;
            m_holding = true;
            return true;
        }
        return false;
    }
    case QEvent::MouseMove:
        if (m_mouseIds.empty() || !(e->buttons() & m_button)) return false;
        move(touchesAt(kind));
        return m_holding;
    case QEvent::MouseButtonRelease: {
        if (m_mouseIds.empty() || e->button() != m_button) return false;
        const bool held = m_holding;
        if (held && !m_recognizedInSequence) releaseHeldPress();
        end(touchesAt(kind), false);
        m_mouseIds.clear();
        m_button = Qt::NoButton;
        return held && m_recognizedInSequence;
    }
    default: return false;
    }
}

// The application filter also sees events of objects that are not widgets; those pass. Touch is
// ignored while a mouse button is tracked, and a mouse or pen press starts nothing while touches
// are active.
bool GestureDispatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (m_replaying || !watched->isWidgetType()) return false;
    auto *w = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: return mouse(w, static_cast<QMouseEvent *>(event));
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto *te = static_cast<QTouchEvent *>(event);
        if (!m_mouseIds.empty()) return false;
        // One event can carry all three kinds. Presses are handled first so that the finger count
        // is right when the moves are judged; points that stand still go with the moved ones.
        std::vector<GestureTouch> pressed, moved, released;
        QPointF first;
        for (const QEventPoint &p : te->points()) {
            GestureTouch t;
            t.id = p.id();
            t.windowPos = w->mapTo(w->window(), p.position());
            t.timestampMs = qint64(te->timestamp());
            t.kind = GestureTouch::Kind::Finger;
            t.window = w->window();
            if (p.state() == QEventPoint::Pressed) {
                if (pressed.empty()) first = p.position();
                pressed.push_back(t);
            } else if (p.state() == QEventPoint::Released || event->type() == QEvent::TouchEnd
                       || event->type() == QEvent::TouchCancel) {
                released.push_back(t);
            } else {
                moved.push_back(t);
            }
        }
        bool handled = !m_active.empty();
        if (!pressed.empty()) {
            if (m_active.empty()) {
                // Qt hands the event to a widget that accepts touches, so the innermost child
                // under the first finger is looked up to start the chain there.
                QWidget *deep = w->childAt(first.toPoint());
                handled = begin(deep ? deep : w, pressed);
            } else {
                begin(w, pressed);
            }
        }
        if (!handled) return false;
        if (!moved.empty()) move(moved);
        if (!released.empty()) end(released, event->type() == QEvent::TouchCancel);
        event->accept();
        return true;
    }
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease: {
        auto *te = static_cast<QTabletEvent *>(event);
        GestureTouch t;
        t.id = kPenTouchId;
        t.windowPos = w->mapTo(w->window(), te->position());
        t.timestampMs = qint64(te->timestamp());
        t.kind = GestureTouch::Kind::Pen;
        t.window = w->window();
        bool handled = false;
        if (event->type() == QEvent::TabletPress) {
            if (!m_active.empty() || !m_mouseIds.empty()) return false;
            handled = begin(w, {t});
        } else if (m_active.count(kPenTouchId)) {
            handled = true;
            if (event->type() == QEvent::TabletMove) move({t});
            else end({t}, false);
        }
        if (handled) event->accept();   // so that Qt makes no mouse events of it
        return handled;
    }
    default: return false;
    }
}

// --- GestureRecognizer ---

GestureRecognizer::GestureRecognizer(QWidget *view) : QObject(view), m_view(view)
{
    // Without this attribute Qt sends the view no touch events.
    if (view) view->setAttribute(Qt::WA_AcceptTouchEvents);
    GestureDispatcher::instance().add(this);
}

GestureRecognizer::~GestureRecognizer() { GestureDispatcher::instance().remove(this); }

void GestureRecognizer::setEnabled(bool enabled)
{
    if (m_enabled == enabled) return;
    m_enabled = enabled;
    if (!enabled) GestureDispatcher::instance().cancel(this);
}

void GestureRecognizer::requireGestureRecognizerToFail(GestureRecognizer *other)
{
    if (other && other != this) m_requiredToFail.push_back(other);
}

// A wish, not an assignment: afterwards the state may be unchanged, or Failed. A subclass that
// depends on the outcome has to read state() again.
void GestureRecognizer::setState(State state) { GestureDispatcher::instance().request(this, state); }

QWidget *GestureRecognizer::heldPressTarget() { return GestureDispatcher::instance().heldPressTarget(); }

void GestureRecognizer::applyState(State state)
{
    // Set before the signals so that listeners see the new state. The action signal goes out for
    // Began, Changed, Ended and Cancelled but not for Failed, since a failed gesture has reported
    // nothing that needs undoing.
    m_state = state;
    emit stateChanged(state);
    if (state != Failed && state != Possible) emit action(this);
}

void GestureRecognizer::touchesBegan(const std::vector<GestureTouch> &) {}
void GestureRecognizer::touchesMoved(const std::vector<GestureTouch> &) {}
void GestureRecognizer::touchesEnded(const std::vector<GestureTouch> &) {}
void GestureRecognizer::touchesCancelled(const std::vector<GestureTouch> &)
{
    if (live(m_state)) setState(Cancelled);
    else setState(Failed);
}

QPointF GestureRecognizer::centroid() const
{
    // With no touch left the last known centroid answers, so a location can still be read after
    // the last finger has lifted.
    if (m_touches.empty()) return m_lastCentroid;
    QPointF sum;
    for (const GestureTouch &t : m_touches) sum += t.windowPos;
    return sum / double(m_touches.size());
}

QPointF GestureRecognizer::windowToView(const QPointF &windowPos, const QObject *view)
{
    return ViewGeometry::convertPoint(windowPos, nullptr, view);
}

// Converts a distance and not a place: subtracting the mapped origin removes the translation and
// leaves scale and rotation. For a view shown at twice its size, (20, 0) in the window becomes
// (10, 0).
QPointF GestureRecognizer::vectorToView(const QPointF &v, const QObject *view) const
{
    if (!view) return v;
    const QTransform t = ViewGeometry::toWindow(view).inverted();
    return t.map(v) - t.map(QPointF(0, 0));
}

double GestureRecognizer::distanceInView(const QPointF &a, const QPointF &b) const
{
    return length(vectorToView(b - a, m_view));
}

QPointF GestureRecognizer::locationInView(const QObject *view) const { return windowToView(centroid(), view); }

QPointF GestureRecognizer::locationOfTouch(int index, const QObject *view) const
{
    if (index < 0 || index >= int(m_touches.size())) return locationInView(view);
    return windowToView(m_touches[size_t(index)].windowPos, view);
}

// --- Tap ---

TapGestureRecognizer::TapGestureRecognizer(QWidget *view, int taps, int touches)
    : GestureRecognizer(view), m_tapsRequired(taps), m_touchesRequired(touches)
{
    // Bounds the pause between two taps. When it runs out the gesture fails, which lets
    // recognisers waiting for this one go on.
    m_window = new ClockTimer(this);
    m_window->setSingleShot(true);
    connect(m_window, &ClockTimer::timeout, this, [this] {
        if (state() == Possible) setState(Failed);
    });
}

void TapGestureRecognizer::touchesBegan(const std::vector<GestureTouch> &touches)
{
    m_window->stop();
    for (const GestureTouch &t : touches) m_starts.push_back(t);
    m_maxTouches = std::max(m_maxTouches, numberOfTouches());
    if (numberOfTouches() > m_touchesRequired) setState(Failed);
}

// Each finger is measured from its own start, so two fingers moving apart fail even if their
// centroid rests.
void TapGestureRecognizer::touchesMoved(const std::vector<GestureTouch> &touches)
{
    for (const GestureTouch &t : touches)
        for (const GestureTouch &s : m_starts)
            if (s.id == t.id && distanceInView(s.windowPos, t.windowPos) > 10) {
                setState(Failed);
                return;
            }
}

// The tap counts when the last finger lifts. In a two-finger tap the first lift has 2 touches
// against 1 ended and returns; the second has 1 against 1, and m_maxTouches of 2 meets the
// requirement.
void TapGestureRecognizer::touchesEnded(const std::vector<GestureTouch> &ended)
{
    touchesMoved(ended);
    if (state() != Possible || numberOfTouches() > int(ended.size())) return;
    const bool complete = m_maxTouches == m_touchesRequired;
    m_maxTouches = 0;
    m_starts.clear();
    if (!complete) {
        setState(Failed);
        return;
    }
    // Short of the required taps the state stays Possible, so the dispatcher does not reset
    // m_taps.
    if (++m_taps >= m_tapsRequired) setState(Recognized);
    else m_window->start(kTapWindowMs);
}

void TapGestureRecognizer::reset()
{
    m_taps = 0;
    m_maxTouches = 0;
    m_starts.clear();
    m_window->stop();
}

// --- Long press ---

LongPressGestureRecognizer::LongPressGestureRecognizer(QWidget *view) : GestureRecognizer(view)
{
    m_timer = new ClockTimer(this);
    m_timer->setSingleShot(true);
    // A failure through movement does not stop the timer before reset(), hence the test of the
    // state when it fires.
    connect(m_timer, &ClockTimer::timeout, this, [this] {
        if (state() == Possible && numberOfTouches() == 1) setState(Began);
    });
}

void LongPressGestureRecognizer::touchesBegan(const std::vector<GestureTouch> &touches)
{
    // A second finger fails a press that is waiting and cancels one that has begun, because fail()
    // turns a live state into Cancelled.
    if (numberOfTouches() > 1) {
        setState(Failed);
        return;
    }
    m_start = centroid();
    if (touches.front().kind == GestureTouch::Kind::SecondaryClick) setState(Began);
    else m_timer->start(m_durationMs);
}

void LongPressGestureRecognizer::touchesMoved(const std::vector<GestureTouch> &)
{
    // Drift matters until the press begins; after that movement is reported as Changed, however
    // far it goes.
    if (state() == Possible) {
        if (distanceInView(m_start, centroid()) > m_allowable) setState(Failed);
    } else {
        setState(Changed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const std::vector<GestureTouch> &)
{
    m_timer->stop();
    setState(state() == Possible ? Failed : Ended);
}

void LongPressGestureRecognizer::touchesCancelled(const std::vector<GestureTouch> &)
{
    m_timer->stop();
    setState(state() == Possible ? Failed : Cancelled);
}

void LongPressGestureRecognizer::reset() { m_timer->stop(); }

// --- Pan ---

PanGestureRecognizer::PanGestureRecognizer(QWidget *view) : GestureRecognizer(view) {}

void PanGestureRecognizer::rebase()
{
    // A touch more or less moves the centroid; the translation stays where it was.
    const int count = numberOfTouches();
    if (m_lastCount == 0) {
        m_start = centroid();
    } else if (count != m_lastCount) {
        // With m_start at 0 and the last centroid at 30, a second finger at 130 moves the centroid
        // to 80; m_start becomes 80 - 30 = 50 and the translation stays 30. The dispatcher has
        // already overwritten m_lastCentroid by now, so the pan keeps its own copy of the earlier
        // value.
        m_start = centroid() - (m_lastCentroidBeforeChange - m_start);
    }
    m_lastCount = count;
    m_samples.clear();
}

// Keeps the recent path for the velocity: samples at least 100 ms old go, except for the newest of
// them. At 250 ms the times 100, 140, 200, 250 become 140, 200, 250.
void PanGestureRecognizer::sample()
{
    const qint64 ms = touches().empty() ? 0 : touches().front().timestampMs;
    m_samples.push_back({ms, centroid()});
    while (m_samples.size() > 2 && m_samples[1].ms <= ms - 100) m_samples.erase(m_samples.begin());
    m_lastCentroidBeforeChange = centroid();
}

void PanGestureRecognizer::touchesBegan(const std::vector<GestureTouch> &)
{
    if (state() == Possible && numberOfTouches() > m_maxTouches) {
        setState(Failed);
        return;
    }
    rebase();
    sample();
}

void PanGestureRecognizer::touchesMoved(const std::vector<GestureTouch> &)
{
    sample();
    if (state() == Possible) {
        // m_start is left alone, so the first translation reported includes the distance covered
        // up to the threshold.
        if (numberOfTouches() >= m_minTouches && distanceInView(m_start, centroid()) > kHysteresis) setState(Began);
    } else {
        setState(Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const std::vector<GestureTouch> &ended)
{
    const int remaining = numberOfTouches() - int(ended.size());
    if (state() == Possible) {
        if (remaining == 0) setState(Failed);
        else m_lastCount = 0;   // starts again from the touches that stay
        return;
    }
    if (remaining < m_minTouches) {
        setState(Ended);
        return;
    }
    // Continue from the remaining touches' centroid.
    QPointF sum;
    int n = 0;
    for (const GestureTouch &t : touches()) {
        const bool gone = std::any_of(ended.begin(), ended.end(), [&](const GestureTouch &e) { return e.id == t.id; });
        if (!gone) {
            sum += t.windowPos;
            ++n;
        }
    }
    // centroid() still includes the lifted fingers here. With m_start at 50, the centroid at 80
    // and one finger staying at 30, the translation is 30 and m_start becomes 0.
    const QPointF translation = centroid() - m_start;
    m_start = sum / double(n) - translation;
    m_lastCount = n;
    m_samples.clear();
}

void PanGestureRecognizer::touchesCancelled(const std::vector<GestureTouch> &)
{
    setState(state() == Possible ? Failed : Cancelled);
}

void PanGestureRecognizer::reset()
{
    m_samples.clear();
    m_lastCount = 0;
}

QPointF PanGestureRecognizer::translationInView(const QObject *view) const
{
    return vectorToView(centroid() - m_start, view);
}

// Shifts m_start so that translationInView gives the value asked for and later moves add to it. A
// caller that applies the movement in steps can set zero after each one. The samples restart with
// a single entry, so the velocity reads zero until the next move.
void PanGestureRecognizer::setTranslation(const QPointF &translation, const QObject *view)
{
    const QTransform t = view ? ViewGeometry::toWindow(view) : QTransform();
    const QPointF inWindow = t.map(translation) - t.map(QPointF(0, 0));
    m_start = centroid() - inWindow;
    m_samples.clear();
    m_samples.push_back({touches().empty() ? 0 : touches().front().timestampMs, centroid()});
}

// Average speed over the last 100 ms, scaled to a second: 30 units in 60 ms give 30 * 1000 / 60 =
// 500. Fewer than two usable samples, or equal timestamps, give zero.
QPointF PanGestureRecognizer::velocityInView(const QObject *view) const
{
    if (m_samples.size() < 2) return QPointF();
    const Sample &last = m_samples.back();
    const Sample *first = nullptr;
    for (const Sample &s : m_samples)
        if (s.ms >= last.ms - 100) {
            first = &s;
            break;
        }
    if (!first || first == &last || last.ms <= first->ms) return QPointF();
    const QPointF perSecond = (last.pos - first->pos) * (1000.0 / double(last.ms - first->ms));
    return vectorToView(perSecond, view);
}

// --- Swipe ---

SwipeGestureRecognizer::SwipeGestureRecognizer(QWidget *view, int directions)
    : GestureRecognizer(view), m_directions(directions)
{
}

void SwipeGestureRecognizer::touchesBegan(const std::vector<GestureTouch> &touches)
{
    if (numberOfTouches() > m_touchesRequired) {
        setState(Failed);
        return;
    }
    m_start = centroid();
    m_startMs = touches.front().timestampMs;
    m_lastMs = m_startMs;
}

void SwipeGestureRecognizer::touchesMoved(const std::vector<GestureTouch> &touches)
{
    m_lastMs = touches.front().timestampMs;
    judge(false);
}

void SwipeGestureRecognizer::touchesEnded(const std::vector<GestureTouch> &touches)
{
    m_lastMs = touches.front().timestampMs;
    judge(numberOfTouches() == int(touches.size()));
}

void SwipeGestureRecognizer::judge(bool final)
{
    if (state() != Possible) return;
    // A missing finger may still land, so a wrong count fails at the final lift or after 500 ms,
    // not before.
    if (m_lastMs - m_startMs > 500 || numberOfTouches() != m_touchesRequired) {
        if (final || m_lastMs - m_startMs > 500) setState(Failed);
        return;
    }
    // One axis must cover 50 units of the view and at least twice the other. (60, 20) is Right;
    // (60, 40) is no direction yet. A clear movement in a direction not asked for fails at once.
    const QPointF d = vectorToView(centroid() - m_start, view());
    const double ax = std::abs(d.x()), ay = std::abs(d.y());
    int dir = 0;
    if (ax >= 50 && ay <= ax / 2) dir = d.x() > 0 ? Right : Left;
    else if (ay >= 50 && ax <= ay / 2) dir = d.y() > 0 ? Down : Up;
    if (dir) setState((m_directions & dir) ? Recognized : Failed);
    else if (final) setState(Failed);
}

// --- Pinch ---

PinchGestureRecognizer::PinchGestureRecognizer(QWidget *view) : GestureRecognizer(view)
{
    m_wheelEnd = new ClockTimer(this);
    m_wheelEnd->setSingleShot(true);
    connect(m_wheelEnd, &ClockTimer::timeout, this, [this] { endWheelPinch(); });
    // Wheel input reaches the pinch through this filter on the view and not through the
    // dispatcher.
    if (view) view->installEventFilter(this);
}

bool PinchGestureRecognizer::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_takesWheel || watched != view() || event->type() != QEvent::Wheel || !isEnabled()) return false;
    auto *wheel = static_cast<QWheelEvent *>(event);
    if (!(wheel->modifiers() & Qt::ControlModifier) || numberOfTouches() > 0) return false;
    // An angle of 120 makes one notch. The scale is a power of the notches, so one up and one down
    // lead back to the same scale.
    const double notches = wheel->angleDelta().y() / 120.0;
    if (notches == 0) return false;
    if (!m_wheelPinch) {
        if (state() != Possible) return false;
        m_wheelPinch = true;
        m_scale = std::pow(kWheelNotchScale, notches);
        setState(Began);
        if (state() != Began) {   // refused: the wheel goes on to the widgets beneath
            m_wheelPinch = false;
            return false;
        }
    } else {
        m_scale *= std::pow(kWheelNotchScale, notches);
        // A pinch cancelled meanwhile reports nothing, yet its notches are still consumed until
        // the timer runs out.
        if (live(state())) setState(Changed);
    }
    // Restarted by each notch: a wheel has no release, so a pause ends the pinch.
    m_wheelEnd->start(kWheelEndMs);
    wheel->accept();
    return true;
}

void PinchGestureRecognizer::endWheelPinch()
{
    m_wheelEnd->stop();
    if (!m_wheelPinch) return;
    m_wheelPinch = false;
    if (live(state())) setState(Ended);
}

double PinchGestureRecognizer::spread() const
{
    if (touches().size() < 2) return 0;
    return length(touches()[1].windowPos - touches()[0].windowPos);
}

// Moves the baseline so that later movement continues from the given scale: with the fingers 200
// apart, setScale(1) makes the baseline 200, and 300 apart then reads 1.5. A scale of 0 or less is
// stored without touching the baseline.
void PinchGestureRecognizer::setScale(double scale)
{
    m_scale = scale;
    if (scale > 0) m_startSpread = spread() / scale;
}

void PinchGestureRecognizer::touchesBegan(const std::vector<GestureTouch> &)
{
    if (m_wheelPinch) endWheelPinch();
    if (numberOfTouches() == 2) m_startSpread = spread() / m_scale;
}

void PinchGestureRecognizer::touchesMoved(const std::vector<GestureTouch> &)
{
    // A baseline of 0, from two touches at one point, would divide by zero below.
    if (numberOfTouches() != 2 || m_startSpread <= 0) return;
    const double s = spread();
    if (state() == Possible) {
        // The spread is measured in window coordinates. From a baseline of 100, a spread of 106
        // exceeds the 5 and starts the pinch at 1.06.
        if (std::abs(s - m_startSpread) > 5) {
            m_scale = s / m_startSpread;
            setState(Began);
        }
    } else {
        m_scale = s / m_startSpread;
        setState(Changed);
    }
}

void PinchGestureRecognizer::touchesEnded(const std::vector<GestureTouch> &ended)
{
    // One finger lifting early leaves an undecided pinch Possible, while a pinch under way ends
    // with the first finger that lifts.
    if (state() == Possible) {
        if (numberOfTouches() == int(ended.size())) setState(Failed);
        return;
    }
    setState(Ended);
}

void PinchGestureRecognizer::touchesCancelled(const std::vector<GestureTouch> &)
{
    setState(state() == Possible ? Failed : Cancelled);
}

void PinchGestureRecognizer::reset()
{
    m_scale = 1;
    m_startSpread = 0;
}
