/*
 * Builds alerts over the topmost controller and sets them to delete themselves on closing, so
 * callers do not free them.
 */
#include "cloudscreens/VUQCloudServiceUtilities.h"
#include "frame/QYLActivityIndicator.h"
#include "frame/UtilUI.h"
#include "widgets/AlertView.h"

AlertView *VUQCloudServiceUtilities::showLoadingMessageWithTitle(const QString &title, AlertViewDelegate *delegate)
{
    return showLoadingMessageWithTitle(title, QString(), delegate);
}

AlertView *VUQCloudServiceUtilities::showLoadingMessageWithTitle(const QString &title, const QString &message,
                                                                 AlertViewDelegate *)
{
    auto *alert = new AlertView(title, message, nullptr, QString(), {}, UtilUI::topMostController());
    alert->setObjectName(QStringLiteral("CloudLoadingAlert"));
    // The returned pointer dangles once the alert has been closed and deleted, so a caller must
    // not use it after that.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    auto *spinner = new QYLActivityIndicator(QYLActivityIndicator::Style::WhiteLarge, alert);
    spinner->setGeometry(125, 50, 30, 30);
    spinner->startAnimating();
    alert->show();
    // Raised once the alert is shown, so that no sibling widget inside the alert covers the
    // spinner.
    spinner->raise();
    return alert;
}

void VUQCloudServiceUtilities::showErrorMessageWithTitle(const QString &title, const QString &message, AlertViewDelegate *)
{
    auto *alert = new AlertView(title, message, nullptr, QStringLiteral("Dismiss"), {}, UtilUI::topMostController());
    alert->setObjectName(QStringLiteral("CloudErrorAlert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->show();
}
