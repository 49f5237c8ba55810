#pragma once
// The sync subsystem's alerts as alerts over the main window with one "OK" button.
#include "sync/QYLSyncPresenter.h"
#include <QPointer>
#include <QWidget>

class QYLSyncAlertPresenter : public QYLSyncPresenter {
public:
    explicit QYLSyncAlertPresenter(QWidget *window = nullptr) : m_window(window) {}
    void showAlert(const QString &title, const QString &message) override;

private:
    QPointer<QWidget> m_window;
};
