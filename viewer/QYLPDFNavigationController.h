#pragma once
// The navigation controller the document tab container is shown in: a dark opaque bar
// (tint RGB(40, 52, 66), white controls). The tab container shows a bar of its own with the
// document's items (it slides away in full-screen mode), so this bar stays hidden while the
// tab container is its top screen.
#include "frame/NavigationController.h"

class QYLPDFNavigationController : public NavigationController {
    Q_OBJECT
public:
    explicit QYLPDFNavigationController(QWidget *rootViewController = nullptr, QWidget *parent = nullptr);
    bool disablesAutomaticKeyboardDismissal() const { return false; }
};
