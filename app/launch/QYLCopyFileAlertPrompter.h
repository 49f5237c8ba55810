#pragma once
// The copy manager's question on a name clash, as an alert over the main window: its buttons
// in order, no cancel button. The answer is the index of the button tapped; an alert that
// goes away otherwise (Escape, the close button) answers -1, which asks again.
#include "store/QYLCopyFileManager.h"
#include <QPointer>
#include <QWidget>

class QYLCopyFileAlertPrompter : public QYLCopyFilePrompter {
public:
    explicit QYLCopyFileAlertPrompter(QWidget *window = nullptr) : m_window(window) { }
    void ask(const QString &title, const QString &message, const QStringList &buttons,
             std::function<void(int buttonIndex)> answer) override;

private:
    QPointer<QWidget> m_window;
};
