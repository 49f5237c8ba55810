#pragma once
// Two alert builders of the cloud services. The texts are shown as given (not localised);
// the delegate argument is accepted for the callers' sake and not used.
#include <QString>

class AlertView;
class AlertViewDelegate;

class VUQCloudServiceUtilities {
public:
    VUQCloudServiceUtilities() = delete;

    // The next one with an empty message.
    static AlertView *showLoadingMessageWithTitle(const QString &title, AlertViewDelegate *delegate);
    // Shows and returns an alert with the title and message, no buttons, and a large white
    // activity indicator (30 by 30 at 125, 50), already spinning. The caller dismisses it.
    static AlertView *showLoadingMessageWithTitle(const QString &title, const QString &message,
                                                  AlertViewDelegate *delegate);
    // Shows an alert with the title, the message and one button "Dismiss".
    static void showErrorMessageWithTitle(const QString &title, const QString &message, AlertViewDelegate *delegate);
};
