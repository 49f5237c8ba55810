// The viewer's keyboard: the canvas holds the keyboard focus (from the opening of the
// document on, and again after a tool bar button or an editor), scrolling and zooming keys
// go to the page that scrolls, and the desktop's standard keys trigger what the screens
// offer already.
#include "viewer/QYLPDFDocumentController.h"

#include "annotations/editors/QYLAnnotToolbarController.h"
#include "model/QYLPDFPage.h"
#include "viewer/QYLScrollView.h"
#include "widgets/BBMenuItem.h"
#include "widgets/QYLActionSheet.h"
#include "widgets/QYLPopoverController.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QToolButton>

void QYLPDFDocumentController::installKeyboardShortcuts()
{
    // Window shortcuts of a viewer that is not shown do nothing; a text field that has the
    // focus keeps its own undo, redo and copy.
    const auto bind = [this](const QList<QKeySequence> &keys, const char *name, std::function<void()> run) {
        auto *action = new QAction(this);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, std::move(run));
        addAction(action);
    };
    bind(QKeySequence::keyBindings(QKeySequence::Undo), "ViewerUndoKey", [this] { undoKeyPressed(false); });
    bind(QKeySequence::keyBindings(QKeySequence::Redo), "ViewerRedoKey", [this] { undoKeyPressed(true); });
    bind(QKeySequence::keyBindings(QKeySequence::Copy), "ViewerCopyKey", [this] { copyKeyPressed(); });
    bind(QKeySequence::keyBindings(QKeySequence::Close), "ViewerCloseKey", [this] {
        if (m_ready && !m_closed) doCancelReading();
    });
    bind({ QKeySequence(Qt::Key_Escape) }, "ViewerEscapeKey", [this] { escapeKeyPressed(); });
}

void QYLPDFDocumentController::focusPage()
{
    if (m_canvas && !m_closed) m_canvas->setFocus(Qt::OtherFocusReason);
}

void QYLPDFDocumentController::focusPageOnToolBarButtons(QWidget *bar)
{
    if (!bar) return;
    // Before the button's action, which may give the focus to a screen of its own.
    for (QAbstractButton *button : bar->findChildren<QAbstractButton *>())
        connect(button, &QAbstractButton::pressed, this, [this] { focusPage(); });
}

bool QYLPDFDocumentController::canvasKeyPressed(QKeyEvent *event)
{
    // In the paging layouts the current page scrolls (and zooms) itself first; what it
    // cannot use turns the pages.
    if (m_pageTurningType == 2) return false;
    QYLPDFPageView *page = currentPageView();
    // Home and End go to the first and the last page, then to the page's own ends.
    if ((event->key() == Qt::Key_Home || event->key() == Qt::Key_End) && m_canvas->handleKey(event)) return true;
    return page && page->handleKey(event);
}

void QYLPDFDocumentController::undoKeyPressed(bool redo)
{
    // An editor's own undo and redo (ink, polygon) while it is on screen; otherwise the tool
    // bar's, which are disabled while an editor is.
    if (m_annotToolbar) {
        QAbstractButton *button = m_annotToolbar->findToolbarButtonWithTag(redo ? QYLAnnotToolbarController::kRedoTag
                                                                                : QYLAnnotToolbarController::kUndoTag);
        if (button && button->isEnabled()) button->click();
        return;
    }
    if (redo ? m_redoButtonEnabled : m_undoButtonEnabled) {
        if (redo) rightToolBarDidTapRedoButton();
        else rightToolBarDidTapUndoButton();
    }
}

void QYLPDFDocumentController::copyKeyPressed()
{
    for (QYLPDFPageView *view : loadedPageViews()) {
        if (view->page() && view->page()->hasSelection()) {
            view->copyText();
            return;
        }
    }
}

bool QYLPDFDocumentController::closeTopOverlay()
{
    QWidget *win = window();
    if (!win) return false;
    const QObjectList children = win->children();
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        auto *widget = qobject_cast<QWidget *>(*it);
        if (!widget || !widget->isVisible()) continue;
        if (auto *sheet = qobject_cast<QYLActionSheet *>(widget)) {
            sheet->cancel();
            return true;
        }
        if (QYLPopoverController *popover = QYLPopoverController::popoverOfLayer(widget)) {
            // As a press outside it: the popover's delegate is asked and told.
            popover->userDismiss();
            return true;
        }
        if (qobject_cast<QYLEditMenuPanel *>(widget)) {
            QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
            bool editorMenu = false;
            for (QAction *item : menu.menuItems()) editorMenu = editorMenu || (item->parent() && item->parent() == m_activeAnnotationEditor);
            // An editor's menu comes back while its editor is open: Escape cancels the editor.
            if (editorMenu) return false;
            menu.setMenuVisible(false);
            return true;
        }
    }
    return false;
}

void QYLPDFDocumentController::escapeKeyPressed()
{
    if (closeTopOverlay()) return;
    if (m_activeAnnotationEditor) m_activeAnnotationEditor->doCancel(nullptr);
}
