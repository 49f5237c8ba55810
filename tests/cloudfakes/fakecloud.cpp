// fakecloud: the cloud services' fakes on fixed loopback ports, for trying the application's
// cloud screens by hand without an account. Prints the setting lines that point the
// application at them; add them to the [General] section of
// $FOLIVEX_HOME/Library/Preferences.ini (or ~/.local/share/folivex/Library/Preferences.ini)
// and start ./run.sh. The authorisation pages agree at once. Dropbox is served whole (an
// empty account with a Documents folder). Ctrl-C ends it.
#include "QYLFakeDropbox.h"
#include "QYLFakeOAuthServer.h"
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <memory>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    quint16 base = 18700;
    const QStringList args = app.arguments();
    const int at = args.indexOf(QStringLiteral("--base-port"));
    if (at >= 0 && at + 1 < args.size()) base = quint16(args.at(at + 1).toUInt());

    const QStringList services = {QStringLiteral("Dropbox"), QStringLiteral("Google Drive"), QStringLiteral("OneDrive"),
                                  QStringLiteral("Box")};
    std::vector<std::unique_ptr<QYLFakeOAuthServer>> servers;
    std::unique_ptr<QYLFakeDropbox> dropbox;
    std::printf("[General]\n");
    for (int i = 0; i < services.size(); ++i) {
        const quint16 port = quint16(base + i * 10);
        auto server = std::make_unique<QYLFakeOAuthServer>(port);
        if (server->http().port() == 0) {
            std::fprintf(stderr, "fakecloud: port %u is taken (try --base-port N)\n", unsigned(port));
            return 1;
        }
        QString key = services[i];
        key.remove(QLatin1Char(' '));
        std::printf("QYLCloud%sClientID=fakecloud\n", qPrintable(key));
        std::printf("QYLCloud%sClientSecret=fakecloud\n", qPrintable(key));
        std::printf("QYLCloud%sAuthorizeURL=%s\n", qPrintable(key), qPrintable(server->authorizeUrl().toString()));
        std::printf("QYLCloud%sTokenURL=%s\n", qPrintable(key), qPrintable(server->tokenUrl().toString()));
        if (services[i] == QLatin1String("Dropbox")) {
            // The Dropbox API itself: its API, content and notify addresses on the next ports.
            dropbox = std::make_unique<QYLFakeDropbox>(server.get(), quint16(port + 1), quint16(port + 2), quint16(port + 3));
            if (!dropbox->api().port() || !dropbox->content().port() || !dropbox->notify().port()) {
                std::fprintf(stderr, "fakecloud: ports %u to %u are taken (try --base-port N)\n", unsigned(port + 1),
                             unsigned(port + 3));
                return 1;
            }
            dropbox->makeFolder(QStringLiteral("/Documents"));
            std::printf("QYLCloudDropboxAPIURL=%s\n", qPrintable(dropbox->api().baseUrl().toString()));
            std::printf("QYLCloudDropboxContentURL=%s\n", qPrintable(dropbox->content().baseUrl().toString()));
            std::printf("QYLCloudDropboxNotifyURL=%s\n", qPrintable(dropbox->notify().baseUrl().toString()));
        }
        servers.push_back(std::move(server));
    }
    std::fflush(stdout);
    return app.exec();
}
