/*
 * Shows a sync message without blocking the caller. Nothing is reported back, and the alert
 * deletes itself through deleteLater once dismissed.
 */
#include "app/launch/QYLSyncAlertPresenter.h"
#include "platform/QYLLocalized.h"
#include "widgets/AlertView.h"
#include <QApplication>

void QYLSyncAlertPresenter::showAlert(const QString &title, const QString &message)
{
    QWidget *parent = m_window ? m_window.data() : QApplication::activeWindow();
    auto *alert = new AlertView(title, message, nullptr, QString(), {QYLLocalized("OK")}, parent);
    alert->setObjectName(QStringLiteral("QYLSyncAlert"));
    QObject::connect(alert, &AlertView::dismissed, alert, &QObject::deleteLater);
    alert->show();
}
