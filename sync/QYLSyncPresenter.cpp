/*
 * Keeps one presenter in a process-wide slot and passes alerts to it. The mutex is held only while
 * the pointer is replaced or copied; presentAlert() works on its own copy with no lock held, so a
 * showAlert() may itself call install().
 */
#include "sync/QYLSyncPresenter.h"
#include "platform/DispatchQueue.h"
#include <QDebug>
#include <mutex>

namespace {
std::mutex &presenterMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<QYLSyncPresenter> &presenterSlot()
{
    static std::shared_ptr<QYLSyncPresenter> presenter;
    return presenter;
}
} // namespace

void QYLSyncPresenter::install(std::shared_ptr<QYLSyncPresenter> presenter)
{
    std::lock_guard<std::mutex> lock(presenterMutex());
    presenterSlot() = std::move(presenter);
}

std::shared_ptr<QYLSyncPresenter> QYLSyncPresenter::installed()
{
    std::lock_guard<std::mutex> lock(presenterMutex());
    return presenterSlot();
}

void QYLSyncPresenter::presentAlert(const QString &title, const QString &message)
{
    const std::shared_ptr<QYLSyncPresenter> presenter = installed();
    if (!presenter) {
        qInfo().noquote() << "Sync:" << (title.isEmpty() ? message : title + QStringLiteral(": ") + message);
        return;
    }
    if (isMainThread()) {
        presenter->showAlert(title, message);
        return;
    }
    // The captured pointer keeps this presenter alive until the alert is shown, even if another is
    // installed meanwhile.
    dispatchMainAsync([presenter, title, message]() { presenter->showAlert(title, message); });
}
