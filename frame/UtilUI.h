#pragma once
// Util's operations that present something, on the main thread: the standard alerts and
// confirmations, the top-most screen they are shown over, and the feedback mail hand-off.
#include "widgets/AlertView.h"
#include <QString>

class QWidget;

// How a feedback mail hand-off ended.
enum class QYLMailComposeResult {
    Cancelled,
    Saved,
    Sent,
    Failed,
    // The draft went to the desktop mail client, which sends it (or not) itself.
    HandedOff,
};

class QYLMailComposeDelegate {
public:
    virtual ~QYLMailComposeDelegate() = default;
    virtual void mailComposeControllerDidFinishWithResult(QYLMailComposeResult result)
    {
        (void)result;
    }
};

class UtilUI {
public:
    // Alerts. Each is shown at once without blocking and answered (it deletes itself
    // once dismissed). The cancel button has index 0, the second button index 1.
    static AlertView *displayAlertWithMessage(const QString &message, const QString &title, int tag);
    static AlertView *displayAlertWithMessage(const QString &message, int tag);
    static AlertView *displayAlertWithMessage(const QString &message, AlertViewDelegate *delegate, int tag);
    // "Yes" is the cancel button (index 0), "No" index 1.
    static AlertView *displayConfirmWithMessage(const QString &message, AlertViewDelegate *delegate, int tag);
    // The same two with a closure in place of the delegate.
    static AlertView *displayAlertWithMessage(const QString &message, int tag, AlertView::ButtonHandler handler);
    static AlertView *displayConfirmWithMessage(const QString &message, int tag, AlertView::ButtonHandler handler);

    // The main window, followed through the dialogs it shows to the last one.
    static QWidget *topMostController();
    // Hands a feedback mail to the desktop mail client (a mailto: URL through
    // QDesktopServices); nothing is sent by the application. Answers whether the hand-off
    // worked; the delegate hears HandedOff or Failed.
    static bool sendEmailFeedbackWithDelegate(QYLMailComposeDelegate *delegate, QWidget *fromController);
};
