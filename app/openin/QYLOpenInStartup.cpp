#include "app/openin/QYLOpenInStartup.h"
#include "app/openin/QYLOpenInChannel.h"
#include "app/openin/QYLOpenInImporter.h"

bool QYLOpenInStartup::begin(const QStringList &arguments, QObject *owner)
{
    const QList<QUrl> urls = QYLOpenInChannel::urlsFromArguments(arguments);
    if (!urls.isEmpty() && QYLOpenInChannel::sendToRunningInstance(urls)) return false;
    auto *channel = new QYLOpenInChannel(owner);
    channel->listen();
    QObject::connect(channel, &QYLOpenInChannel::urlsReceived, channel, [](const QList<QUrl> &received) {
        for (const QUrl &url : received) QYLOpenInImporter::shared().applicationHandleOpenURL(url);
    });
    for (const QUrl &url : urls) QYLOpenInImporter::shared().applicationHandleOpenURL(url);
    return true;
}
