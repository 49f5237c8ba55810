/*
 * Walks a widget tree and passes each displayed text through QYLLocalized. The QObject overload
 * only picks the overload for the real type; the widget overload handles known classes and
 * recurses into the children of others, while actions can lead back to widgets. The shown text is
 * itself the key, so a second run looks up the already translated text.
 */
#include "widgets/VUQLocalizable.h"
#include "platform/QYLLocalized.h"
#include <QAbstractButton>
#include <QAction>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTextEdit>
#include <QToolBar>
#include <QWidgetAction>

namespace UIKitLocalizable {

void displayLocalized(QObject *object)
{
    if (!object) return;
    if (auto *w = qobject_cast<QWidget *>(object)) return displayLocalized(w);
    if (auto *a = qobject_cast<QAction *>(object)) return displayLocalized(a);
}

void displayLocalized(QAction *action)
{
    if (!action) return;
    if (!action->text().isEmpty()) action->setText(QYLLocalized(action->text()));
    // The default widget may be null; the widget overload returns at once then.
    if (auto *wa = qobject_cast<QWidgetAction *>(action)) displayLocalized(wa->defaultWidget());
}

void displayLocalized(QWidget *widget)
{
    if (!widget) return;
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        if (!label->text().isEmpty()) label->setText(QYLLocalized(label->text()));
        return;
    }
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        if (!button->text().isEmpty()) button->setText(QYLLocalized(button->text()));
        return;
    }
    if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        if (!edit->text().isEmpty()) edit->setText(QYLLocalized(edit->text()));
        if (!edit->placeholderText().isEmpty()) edit->setPlaceholderText(QYLLocalized(edit->placeholderText()));
        return;
    }
    if (auto *text = qobject_cast<QTextEdit *>(widget)) {
        const QString t = text->toPlainText();
        // setPlainText drops any rich formatting and the undo history, even when the lookup
        // returns the same text.
        if (!t.isEmpty()) text->setPlainText(QYLLocalized(t));
        return;
    }
    if (auto *text = qobject_cast<QPlainTextEdit *>(widget)) {
        const QString t = text->toPlainText();
        if (!t.isEmpty()) text->setPlainText(QYLLocalized(t));
        return;
    }
    // Stops here because the editor contains an inner line edit; recursion would reach it and use
    // the shown date as a key.
    if (qobject_cast<QDateTimeEdit *>(widget)) return;
    if (auto *tabs = qobject_cast<QTabBar *>(widget)) {
        for (int i = 0; i < tabs->count(); ++i)
            if (!tabs->tabText(i).isEmpty()) tabs->setTabText(i, QYLLocalized(tabs->tabText(i)));
        return;
    }
    if (qobject_cast<QToolBar *>(widget) || qobject_cast<QMenuBar *>(widget) || qobject_cast<QMenu *>(widget)) {
        for (QAction *a : widget->actions()) displayLocalized(a);
        // A menu's title belongs to its own menuAction(), which is not among actions(), so it
        // needs a separate step.
        if (auto *menu = qobject_cast<QMenu *>(widget))
            if (!menu->title().isEmpty()) menu->setTitle(QYLLocalized(menu->title()));
        return;
    }
    // Direct children only, since each call descends by itself; a recursive search would visit
    // deeper widgets repeatedly.
    const QList<QWidget *> children = widget->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) displayLocalized(child);
}

}
