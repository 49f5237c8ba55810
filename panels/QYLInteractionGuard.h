#pragma once
// Ignoring interaction events, application-wide: while at least one guard lives, an event
// filter on the application drops every mouse, wheel, key, touch and tablet event before
// it reaches a window. The guard's end gives input back. Main thread.
#include <memory>

class QYLInteractionGuard {
public:
    QYLInteractionGuard();
    ~QYLInteractionGuard();
    QYLInteractionGuard(const QYLInteractionGuard &) = delete;
    QYLInteractionGuard &operator=(const QYLInteractionGuard &) = delete;

    static std::unique_ptr<QYLInteractionGuard> beginIgnoringInteractionEvents();
    static bool isIgnoringInteractionEvents();
};
