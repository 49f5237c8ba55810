#pragma once
// The first responder of a window: the one object that edit-menu actions go to. A widget
// takes part by also deriving from QYLResponder. Keyboard focus is Qt's own and is left
// as it is.
#include <QPointer>
#include <QString>
#include <QWidget>

class QYLResponder {
public:
    virtual ~QYLResponder();

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    // Becomes its window's first responder once the current one resigned.
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    bool isFirstResponder() const;

    virtual bool canPerformAction(const QString &action, QObject *sender) const;
    virtual void performAction(const QString &action, QObject *sender);

    static QYLResponder *firstResponder(const QWidget *window);

protected:
    // The widget this responder is (its window is where it answers).
    virtual QWidget *responderWidget() = 0;
};
