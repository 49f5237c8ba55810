/*
 * Starts a pan on the first touch and reports movement as the distance of the touch centroid from
 * where it started.
 */
#include "widgets/SignificantPanGestureRecognizer.h"

SignificantPanGestureRecognizer::SignificantPanGestureRecognizer(QWidget *view) : GestureRecognizer(view) {}

QPointF SignificantPanGestureRecognizer::translationInView() const
{
    return vectorToView(centroid() - m_start, view());
}

void SignificantPanGestureRecognizer::touchesBegan(const std::vector<GestureTouch> &touches)
{
    // A finger that joins a running pan neither restarts it nor moves its start point.
    if (state() != Possible) return;
    m_start = centroid();
    // Fingers that land together leave it possible (and idle) until they lift.
    if (numberOfTouches() == 1 && touches.size() == 1) setState(Began);
}

void SignificantPanGestureRecognizer::touchesMoved(const std::vector<GestureTouch> &)
{
    if (state() == Began || state() == Changed) setState(Changed);
}

void SignificantPanGestureRecognizer::touchesEnded(const std::vector<GestureTouch> &ended)
{
    // The pan ends only with the last fingers: with two counted and one lifting, 2 > 1 keeps it
    // running.
    if (numberOfTouches() > int(ended.size())) return;
    if (state() == Began || state() == Changed) setState(Ended);
}
