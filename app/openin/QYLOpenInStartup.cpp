#include "app/openin/QYLOpenInStartup.h"
#include "app/launch/QYLAppDelegate.h"
#include "app/launch/QYLMainWindow.h"
#include "app/openin/QYLOpenInImporter.h"
#include "platform/AppPaths.h"
#include <QFile>
#include <cstdio>

namespace {
void bringWindowForward()
{
    QYLAppDelegate *delegate = QYLAppDelegate::applicationDelegate();
    if (delegate && delegate->window()) delegate->window()->bringToFront();
}

void tell(const QString &text)
{
    std::fprintf(stderr, "folivex: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}
}

QYLOpenInStartup::Outcome QYLOpenInStartup::begin(const QStringList &arguments, QObject *owner, int timeoutMs)
{
    const QList<QUrl> urls = QYLOpenInChannel::urlsFromArguments(arguments);
    auto *channel = new QYLOpenInChannel(owner);
    channel->listen();
    if (channel->ownsHome()) {
        if (!channel->isListening())
            tell(QStringLiteral("cannot listen on %1; files opened later will start no hand-over")
                     .arg(QYLOpenInChannel::serverName()));
        // Before any hand-over is taken: what is there now was left by a run that ended abruptly.
        QYLOpenInImporter::removeLeftOverFolders();
        QObject::connect(channel, &QYLOpenInChannel::urlsReceived, channel, [](const QList<QUrl> &received) {
            bringWindowForward();
            QYLOpenInImporter::shared().handOverURLs(received);
        });
        QObject::connect(channel, &QYLOpenInChannel::activationRequested, channel, &bringWindowForward);
        // Copied at once: the home screen offers the first of them when it is built.
        for (const QUrl &url : urls) QYLOpenInImporter::shared().applicationHandleOpenURL(url);
        return Outcome::Launch;
    }
    const bool another = channel->anotherInstanceRuns();
    delete channel;

    int taken = 0;
    const bool answered = urls.isEmpty() ? QYLOpenInChannel::activateRunningInstance(timeoutMs)
                                         : QYLOpenInChannel::sendToRunningInstance(urls, timeoutMs, &taken);
    if (answered) return Outcome::HandedOver;
    const QString home = AppPaths::home();
    if (!another) {
        // The home's lock cannot be made (a home that cannot be written): run as before,
        // without taking hand-overs.
        tell(QStringLiteral("cannot lock %1; running without taking files from later launches").arg(home));
        for (const QUrl &url : urls) QYLOpenInImporter::shared().applicationHandleOpenURL(url);
        return Outcome::Launch;
    }
    // What was sent unacknowledged may still be taken when the instance comes to it;
    // nothing is opened here, so nothing is opened twice.
    if (urls.isEmpty() || taken == 0)
        tell(QStringLiteral("Folivex is running for %1 but does not answer; no second instance is started").arg(home));
    else
        tell(QStringLiteral("Folivex is running for %1 but acknowledged only %2 of %3 files; no second instance is "
                            "started")
                 .arg(home)
                 .arg(taken)
                 .arg(urls.size()));
    return Outcome::Failed;
}
