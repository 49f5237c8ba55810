/*
 * Asks without blocking: ask returns once the alert is shown, and the answer callback receives the
 * button's index later.
 */
#include "app/launch/QYLCopyFileAlertPrompter.h"
#include "widgets/AlertView.h"
#include <QApplication>

void QYLCopyFileAlertPrompter::ask(const QString &title, const QString &message, const QStringList &buttons,
                                   std::function<void(int buttonIndex)> answer)
{
    // The window is tracked weakly; if it is gone, the active window takes its place.
    QWidget *parent = m_window ? m_window.data() : QApplication::activeWindow();
    auto *alert = new AlertView(title, message, nullptr, QString(), buttons, parent);
    alert->setObjectName(QStringLiteral("QYLCopyFileAlert"));
    QObject::connect(alert, &AlertView::dismissed, alert, &QObject::deleteLater);
    alert->setButtonHandler([answer](AlertView *, int index) { answer(index); });
    alert->show();
}
