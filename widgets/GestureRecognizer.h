#pragma once
// The gesture layer: recognisers attached to widgets, fed from mouse, touch and tablet
// events. It is the one place that reads raw pointer input for page views, editors and
// handles. A touch sequence (first finger down to last finger up) goes to the enabled
// recognisers of the widget under its first touch and of that widget's ancestors,
// innermost first. Once one begins (or, for a discrete gesture, is recognised) the others
// fail, unless a delegate lets the two recognise together.
//
// Mouse and pen: the left button is one touch, a double click two taps, a right click a
// long press (at once), a middle click a two-finger tap; a tablet pen is one touch with
// its own timestamps. Mouse events that Qt makes from touch or tablet input are ignored,
// so no recogniser sees a touch twice. Mouse events still reach the widget itself.
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <vector>

class GestureRecognizer;

struct GestureTouch {
    enum class Kind { Finger, Mouse, Pen, SecondaryClick };
    int id = 0;
    QPointF windowPos;     // in the window's pixels
    qint64 timestampMs = 0;
    Kind kind = Kind::Finger;
    QPointer<QWidget> window;
};

class GestureRecognizerDelegate {
public:
    virtual ~GestureRecognizerDelegate() = default;
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer *) { return true; }
    virtual bool gestureRecognizerShouldRecognizeSimultaneously(GestureRecognizer *, GestureRecognizer *)
    {
        return false;
    }
};

class GestureRecognizer : public QObject {
    Q_OBJECT
public:
    enum State { Possible, Began, Changed, Ended, Cancelled, Failed, Recognized = Ended };

    explicit GestureRecognizer(QWidget *view);
    ~GestureRecognizer() override;

    QWidget *view() const { return m_view; }
    State state() const { return m_state; }
    bool isEnabled() const { return m_enabled; }
    // A disabled recogniser sees no touches; disabling one in the middle cancels it.
    void setEnabled(bool enabled);
    void setDelegate(GestureRecognizerDelegate *delegate) { m_delegate = delegate; }
    GestureRecognizerDelegate *delegate() const { return m_delegate; }
    // This recogniser recognises only once `other` has failed, and fails when it recognises.
    void requireGestureRecognizerToFail(GestureRecognizer *other);
    // While this recogniser may still recognise, a mouse press is held back from the
    // widget; it reaches the widget once the recogniser fails, never when it recognises.
    void setDelaysTouchesBegan(bool delays) { m_delaysTouchesBegan = delays; }
    bool delaysTouchesBegan() const { return m_delaysTouchesBegan; }
    // The widget a mouse press is being held back from, or null.
    static QWidget *heldPressTarget();

    int numberOfTouches() const { return int(m_touches.size()); }
    // The centroid of the touches (or where they last were), in `view`'s coordinates
    // (null: the window's).
    QPointF locationInView(const QObject *view) const;
    QPointF locationOfTouch(int index, const QObject *view) const;

    virtual bool canBePreventedByGestureRecognizer(const GestureRecognizer *) const { return true; }
    virtual bool canPreventGestureRecognizer(const GestureRecognizer *) const { return true; }
    // Recognisers that take a right click (as a long press); the others never see one.
    virtual bool takesSecondaryClicks() const { return false; }

signals:
    // Every change to began, changed, ended (recognised) or cancelled.
    void action(GestureRecognizer *recognizer);
    void stateChanged(GestureRecognizer::State state);

protected:
    virtual void touchesBegan(const std::vector<GestureTouch> &touches);
    virtual void touchesMoved(const std::vector<GestureTouch> &touches);
    virtual void touchesEnded(const std::vector<GestureTouch> &touches);
    virtual void touchesCancelled(const std::vector<GestureTouch> &touches);
    // Back to possible: forget what the gesture saw.
    virtual void reset() {}

    // Asks for a state; the layer decides (a failed requirement, another recogniser).
    void setState(State state);
    const std::vector<GestureTouch> &touches() const { return m_touches; }
    // A point or a vector of window pixels in `view`'s coordinates.
    static QPointF windowToView(const QPointF &windowPos, const QObject *view);
    QPointF vectorToView(const QPointF &windowVector, const QObject *view) const;
    // Distance between two window points, in points of the recogniser's view.
    double distanceInView(const QPointF &a, const QPointF &b) const;
    QPointF centroid() const;

private:
    friend class GestureDispatcher;
    void applyState(State state);

    QPointer<QWidget> m_view;
    State m_state = Possible;
    bool m_enabled = true;
    bool m_delaysTouchesBegan = false;
    GestureRecognizerDelegate *m_delegate = nullptr;
    std::vector<QPointer<GestureRecognizer>> m_requiredToFail;
    std::vector<GestureTouch> m_touches;
    QPointF m_lastCentroid;
    State m_pending = Possible;   // a state waiting for a required recogniser to fail
};

// A tap: the touches go down and up without moving over 10 points, as often as required,
// each tap within 0.35 s of the one before.
class TapGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
public:
    explicit TapGestureRecognizer(QWidget *view, int taps = 1, int touches = 1);
    int numberOfTapsRequired() const { return m_tapsRequired; }
    void setNumberOfTapsRequired(int taps) { m_tapsRequired = taps; }
    int numberOfTouchesRequired() const { return m_touchesRequired; }
    void setNumberOfTouchesRequired(int touches) { m_touchesRequired = touches; }
    static constexpr int kTapWindowMs = 350;

protected:
    void touchesBegan(const std::vector<GestureTouch> &touches) override;
    void touchesMoved(const std::vector<GestureTouch> &touches) override;
    void touchesEnded(const std::vector<GestureTouch> &touches) override;
    void touchesCancelled(const std::vector<GestureTouch> &) override { setState(Failed); }
    void reset() override;

private:
    int m_tapsRequired;
    int m_touchesRequired;
    int m_taps = 0;
    int m_maxTouches = 0;
    std::vector<GestureTouch> m_starts;
    class ClockTimer *m_window = nullptr;
};

// A long press: a touch held 0.5 s without moving over 10 points begins it, a move
// changes it, lifting ends it. A right click begins it at once.
class LongPressGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
public:
    explicit LongPressGestureRecognizer(QWidget *view);
    int minimumPressDurationMs() const { return m_durationMs; }
    void setMinimumPressDurationMs(int ms) { m_durationMs = ms; }
    double allowableMovement() const { return m_allowable; }
    void setAllowableMovement(double points) { m_allowable = points; }
    bool takesSecondaryClicks() const override { return true; }

protected:
    void touchesBegan(const std::vector<GestureTouch> &touches) override;
    void touchesMoved(const std::vector<GestureTouch> &touches) override;
    void touchesEnded(const std::vector<GestureTouch> &touches) override;
    void touchesCancelled(const std::vector<GestureTouch> &) override;
    void reset() override;

private:
    int m_durationMs = 500;
    double m_allowable = 10;
    QPointF m_start;
    class ClockTimer *m_timer = nullptr;
};

// A pan: begins once the touches (within the touch range) moved over 10 points.
// Translation and velocity in any view's coordinates; velocity from the event timestamps
// of the last 100 ms.
class PanGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
public:
    explicit PanGestureRecognizer(QWidget *view);
    int minimumNumberOfTouches() const { return m_minTouches; }
    void setMinimumNumberOfTouches(int n) { m_minTouches = n; }
    int maximumNumberOfTouches() const { return m_maxTouches; }
    void setMaximumNumberOfTouches(int n) { m_maxTouches = n; }

    QPointF translationInView(const QObject *view) const;
    void setTranslation(const QPointF &translation, const QObject *view);
    QPointF velocityInView(const QObject *view) const;
    // The movement so far in window pixels (before and after beginning).
    QPointF windowTranslation() const { return centroid() - m_start; }
    static constexpr double kHysteresis = 10;

protected:
    void touchesBegan(const std::vector<GestureTouch> &touches) override;
    void touchesMoved(const std::vector<GestureTouch> &touches) override;
    void touchesEnded(const std::vector<GestureTouch> &touches) override;
    void touchesCancelled(const std::vector<GestureTouch> &) override;
    void reset() override;

private:
    void sample();
    void rebase();

    int m_minTouches = 1;
    int m_maxTouches = 1000;
    QPointF m_start;          // window pixels; translation = centroid - start
    struct Sample { qint64 ms; QPointF pos; };
    std::vector<Sample> m_samples;
    int m_lastCount = 0;
    QPointF m_lastCentroidBeforeChange;
};

// A swipe: a quick stroke of at least 50 points in one of the allowed directions,
// within 0.5 s, that strays no more than half as far sideways.
class SwipeGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
public:
    enum Direction { Right = 1, Left = 2, Up = 4, Down = 8 };
    explicit SwipeGestureRecognizer(QWidget *view, int directions = Right);
    int direction() const { return m_directions; }
    void setDirection(int directions) { m_directions = directions; }
    int numberOfTouchesRequired() const { return m_touchesRequired; }
    void setNumberOfTouchesRequired(int n) { m_touchesRequired = n; }

protected:
    void touchesBegan(const std::vector<GestureTouch> &touches) override;
    void touchesMoved(const std::vector<GestureTouch> &touches) override;
    void touchesEnded(const std::vector<GestureTouch> &touches) override;
    void touchesCancelled(const std::vector<GestureTouch> &) override { setState(Failed); }
    void reset() override { m_startMs = -1; }

private:
    void judge(bool final);
    int m_directions;
    int m_touchesRequired = 1;
    QPointF m_start;
    qint64 m_startMs = -1;
    qint64 m_lastMs = 0;
};

// A pinch of two touches: scale is the distance between them over the distance when the
// pinch began; the location is their centroid. With setTakesWheel, Ctrl+wheel over the view
// pinches too: each notch scales by 1.1 (up grows), and the pinch ends 150 ms after the
// last notch, as the zooming scroll view's wheel zoom does (which has its own wheel road).
class PinchGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
public:
    explicit PinchGestureRecognizer(QWidget *view);
    double scale() const { return m_scale; }
    void setScale(double scale);
    bool takesWheel() const { return m_takesWheel; }
    void setTakesWheel(bool takes) { m_takesWheel = takes; }
    static constexpr double kWheelNotchScale = 1.1;
    static constexpr int kWheelEndMs = 150;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    void touchesBegan(const std::vector<GestureTouch> &touches) override;
    void touchesMoved(const std::vector<GestureTouch> &touches) override;
    void touchesEnded(const std::vector<GestureTouch> &touches) override;
    void touchesCancelled(const std::vector<GestureTouch> &) override;
    void reset() override;

private:
    double spread() const;
    void endWheelPinch();
    double m_startSpread = 0;
    double m_scale = 1;
    bool m_wheelPinch = false;
    bool m_takesWheel = false;
    class ClockTimer *m_wheelEnd = nullptr;
};
