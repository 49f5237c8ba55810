#pragma once
// The interface through which the left panel (QYLLeftToolBarController) reaches the viewer.
#include "model/QYLTextItem.h"
#include <QVariantMap>
#include <QWidget>

class QYLLeftToolBarController;

// What the panel sends its delegate (the viewer); every operation is optional.
class QYLLeftToolBarViewDelegate {
public:
    virtual ~QYLLeftToolBarViewDelegate() = default;
    virtual void thumbnailScrollViewDidSelectPage(qint64 page) { (void)page; }
    virtual void leftToolBarViewDidSelectAnnotation(const QVariantMap &annotation) { (void)annotation; }
    virtual void searchViewDidSelectSearchResult(const QYLTextItemPtr &hit) { (void)hit; }
    virtual void beginEditingPages(QYLLeftToolBarController *panel) { (void)panel; }
    virtual void presentModalControllerView(QWidget *screen) { delete screen; }
    virtual void leftToolBarControllerShowDialogWithControllerView(QWidget *screen) { delete screen; }
    virtual qint64 getCurrentPage() const { return 0; }
    virtual void bookmarkControllerRegisterForUndoPage() {}
    virtual void leftBarVisibleStateChanged(bool visible) { (void)visible; }
    // The save before a page insert failed: nothing was inserted.
    virtual void leftToolBarSavingFailed() {}
};

