#pragma once
// The navigation controller of the home screen's tabs and the link screens: on phones
// a dark bar with white title and controls, on every device an opaque bar.
#include "frame/NavigationController.h"

class QYLNavigationController : public NavigationController {
    Q_OBJECT
public:
    explicit QYLNavigationController(QWidget *rootViewController = nullptr, QWidget *parent = nullptr);

    // A text input in a presented form sheet loses the keyboard when it resigns.
    bool disablesAutomaticKeyboardDismissal() const { return false; }

private:
    void setupNavigationBar();
};
