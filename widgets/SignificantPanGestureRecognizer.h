#pragma once
// A pan recogniser that begins as soon as one finger touches down (or the left mouse
// button is pressed), before any movement, and that other recognisers cannot stop.
// Two fingers landing together do not begin it.
#include "widgets/GestureRecognizer.h"

class SignificantPanGestureRecognizer : public GestureRecognizer {
    Q_OBJECT
public:
    explicit SignificantPanGestureRecognizer(QWidget *view);

    // Where the pan is now and how far it moved since it began (view coordinates).
    QPointF locationInView() const { return GestureRecognizer::locationInView(view()); }
    QPointF translationInView() const;

    bool canBePreventedByGestureRecognizer(const GestureRecognizer *) const override { return false; }
    bool canPreventGestureRecognizer(const GestureRecognizer *) const override { return true; }

protected:
    void touchesBegan(const std::vector<GestureTouch> &touches) override;
    void touchesMoved(const std::vector<GestureTouch> &touches) override;
    void touchesEnded(const std::vector<GestureTouch> &touches) override;

private:
    QPointF m_start;
};
