#pragma once
// How the sync subsystem speaks to the user: the launch installs a presenter that shows an
// alert over the window; without one the texts are only logged. Texts are shown as given
// (callers localise them).
#include <QString>
#include <memory>

class QYLSyncPresenter {
public:
    virtual ~QYLSyncPresenter() = default;
    // Shows an alert of the title and message with one button that dismisses it. Main thread.
    virtual void showAlert(const QString &title, const QString &message) = 0;

    // The process's presenter; none until the launch installs one.
    static void install(std::shared_ptr<QYLSyncPresenter> presenter);
    static std::shared_ptr<QYLSyncPresenter> installed();
    // To the installed presenter on the main thread (from any thread), else to the log.
    static void presentAlert(const QString &title, const QString &message);
};
