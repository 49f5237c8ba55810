/*
 * Keeps one table, from window to first responder, shared by the lookup, become and resign calls.
 * Taking the role first makes the current holder resign, and a lookup drops an entry whose widget
 * has died or moved to another window.
 */
#include "widgets/QYLResponder.h"
#include <QHash>

namespace {
struct Entry {
    QPointer<QWidget> widget;
    QYLResponder *responder = nullptr;
};
QHash<const QWidget *, Entry> &firstResponders()
{
    static QHash<const QWidget *, Entry> h;
    return h;
}
}

QYLResponder::~QYLResponder()
{
    // The pure virtual responderWidget() cannot be called from this destructor, so entries are
    // found by responder pointer across the whole table.
    auto &h = firstResponders();
    for (auto it = h.begin(); it != h.end();) {
        if (it->responder == this) it = h.erase(it);
        else ++it;
    }
}

QYLResponder *QYLResponder::firstResponder(const QWidget *window)
{
    if (!window) return nullptr;
    auto &h = firstResponders();
    auto it = h.find(window->window());
    if (it == h.end()) return nullptr;
    if (!it->widget || it->widget->window() != window->window()) {
        h.erase(it);
        return nullptr;
    }
    return it->responder;
}

bool QYLResponder::isFirstResponder() const
{
    auto *self = const_cast<QYLResponder *>(this);
    QWidget *w = self->responderWidget();
    return w && firstResponder(w->window()) == this;
}

bool QYLResponder::becomeFirstResponder()
{
    QWidget *w = responderWidget();
    if (!w || !canBecomeFirstResponder()) return false;
    QYLResponder *current = firstResponder(w->window());
    if (current == this) return true;
    // A holder that refuses to resign keeps the role, and the table stays as it was.
    if (current && !current->resignFirstResponder()) return false;
    firstResponders()[w->window()] = Entry{w, this};
    return true;
}

bool QYLResponder::resignFirstResponder()
{
    if (!canResignFirstResponder()) return false;
    QWidget *w = responderWidget();
    // Resigning without holding the role leaves the table alone and still returns true.
    if (w && firstResponder(w->window()) == this) firstResponders().remove(w->window());
    return true;
}

bool QYLResponder::canPerformAction(const QString &, QObject *) const { return false; }
void QYLResponder::performAction(const QString &, QObject *) {}
