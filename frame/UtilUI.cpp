/*
 * Builds the application's alerts, finds the window they belong over and hands feedback mail to
 * the desktop. The alert and confirm variants differ in title, buttons and who hears the answer,
 * and all end in showAlert(), which parents the alert to the window topMostController() finds.
 * Showing does not block, so callers get the alert back while it is still open and the answer
 * arrives later.
 */
#include "frame/UtilUI.h"
#include "foundation/Util.h"
#include "platform/QYLLocalized.h"
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QWindow>

namespace {

AlertView *showAlert(const QString &title, const QString &message, AlertViewDelegate *delegate,
                     const QString &cancel, const QStringList &others, int tag)
{
    auto *alert = new AlertView(title, message, delegate, cancel, others, UtilUI::topMostController());
    // The alert is deleted when it closes, so a caller must not use the returned pointer after
    // that.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setTag(tag);
    alert->show();
    return alert;
}

} // namespace

AlertView *UtilUI::displayAlertWithMessage(const QString &message, const QString &title, int tag)
{
    return showAlert(title, message, nullptr, QYLLocalized("OK"), {}, tag);
}

AlertView *UtilUI::displayAlertWithMessage(const QString &message, int tag)
{
    return displayAlertWithMessage(message, Util::productTitle(), tag);
}

AlertView *UtilUI::displayAlertWithMessage(const QString &message, AlertViewDelegate *delegate, int tag)
{
    return showAlert(Util::productTitle(), message, delegate, QYLLocalized("OK"), {}, tag);
}

AlertView *UtilUI::displayConfirmWithMessage(const QString &message, AlertViewDelegate *delegate, int tag)
{
    return showAlert(Util::productTitle(), message, delegate, QYLLocalized("Yes"), {QYLLocalized("No")}, tag);
}

AlertView *UtilUI::displayAlertWithMessage(const QString &message, int tag, AlertView::ButtonHandler handler)
{
    // The typed null picks the delegate overload. Setting the handler after the alert is shown is
    // early enough, because a press is only handled once control is back in the event loop.
    AlertView *alert = displayAlertWithMessage(message, static_cast<AlertViewDelegate *>(nullptr), tag);
    alert->setButtonHandler(std::move(handler));
    return alert;
}

AlertView *UtilUI::displayConfirmWithMessage(const QString &message, int tag, AlertView::ButtonHandler handler)
{
    AlertView *alert = displayConfirmWithMessage(message, static_cast<AlertViewDelegate *>(nullptr), tag);
    alert->setButtonHandler(std::move(handler));
    return alert;
}

QWidget *UtilUI::topMostController()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app) return nullptr;
    // Works in two steps: find the first visible ordinary window, then walk down its dialogs. With
    // a main window showing dialog A, and A showing alert B, the walk goes main, A, B and returns
    // B. Null means there is no widget application or no such window.
    const QWidgetList widgets = QApplication::topLevelWidgets();
    auto isCandidate = [](QWidget *w) {
        const Qt::WindowType type = w->windowType();
        return w->isVisible() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen &&
               !qobject_cast<QDialog *>(w);
    };
    QWidget *root = nullptr;
    // The first window in the order the windows were made.
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        for (QWidget *w : widgets)
            if (w->windowHandle() == window && isCandidate(w)) {
                root = w;
                break;
            }
        if (root) break;
    }
    if (!root) return nullptr;
    // Follow the dialogs each window shows.
    for (;;) {
        QWidget *next = nullptr;
        // A dialog counts as shown by root when its parent is root or a widget anywhere inside it,
        // hence the comparison with the parent's window(). Hidden dialogs are passed over.
        for (QWidget *w : widgets)
            if (w != root && w->parentWidget() && w->parentWidget()->window() == root && w->isVisible() &&
                qobject_cast<QDialog *>(w))
                next = w;
        if (!next) {
            const QList<QDialog *> dialogs = root->findChildren<QDialog *>(QString(), Qt::FindDirectChildrenOnly);
            for (QDialog *d : dialogs)
                if (d->isVisible() && d->isWindow()) next = d;
        }
        if (!next || next == root) break;
        root = next;
    }
    return root;
}

bool UtilUI::sendEmailFeedbackWithDelegate(QYLMailComposeDelegate *delegate, QWidget *fromController)
{
    (void)fromController;   // the desktop mail client opens its own window
    // The result tells only whether the desktop accepted the address. The delegate is called
    // before this function returns.
    const bool ok = QDesktopServices::openUrl(Util::feedbackMailUrl());
    if (delegate)
        delegate->mailComposeControllerDidFinishWithResult(ok ? QYLMailComposeResult::HandedOff
                                                              : QYLMailComposeResult::Failed);
    return ok;
}
