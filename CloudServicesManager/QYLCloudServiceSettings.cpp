/*
 * Answers what the HTTP client and the sign-in need to know of a service, by laying the user's
 * settings over a built-in table. Stored values are read through setting(), which builds the key
 * from the service's name and a suffix; url() falls back to the table, while roles and scope come
 * from the table alone. Values read from the settings are not kept here. A service missing from
 * the table gives empty results, not an error.
 */
#include "CloudServicesManager/QYLCloudServiceSettings.h"
#include "platform/UserDefaults.h"
#include <QMap>

namespace QYLCloudServiceSettings {

namespace {
// table() fills the fields by position, so their order must match its entries. Each role in
// apiRoles needs an address in urls; "Authorize" and "Token" are left out of apiRoles.
struct Defaults {
    QStringList apiRoles;
    QMap<QString, QString> urls;
    QString scope;
};

const QMap<QString, Defaults> &table()
{
    static const QMap<QString, Defaults> t = {
        {QStringLiteral("Dropbox"),
         {{QStringLiteral("API"), QStringLiteral("Content"), QStringLiteral("Notify")},
          {{QStringLiteral("API"), QStringLiteral("https://api.dropboxapi.com")},
           {QStringLiteral("Content"), QStringLiteral("https://content.dropboxapi.com")},
           {QStringLiteral("Notify"), QStringLiteral("https://notify.dropboxapi.com")},
           {QStringLiteral("Authorize"), QStringLiteral("https://www.dropbox.com/oauth2/authorize")},
           {QStringLiteral("Token"), QStringLiteral("https://api.dropboxapi.com/oauth2/token")}},
          QString()}},
        {QStringLiteral("Google Drive"),
         {{QStringLiteral("API"), QStringLiteral("Upload")},
          {{QStringLiteral("API"), QStringLiteral("https://www.googleapis.com")},
           {QStringLiteral("Upload"), QStringLiteral("https://www.googleapis.com/upload")},
           {QStringLiteral("Authorize"), QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")},
           {QStringLiteral("Token"), QStringLiteral("https://oauth2.googleapis.com/token")}},
          QStringLiteral("https://www.googleapis.com/auth/drive")}},
        {QStringLiteral("OneDrive"),
         {{QStringLiteral("Graph")},
          {{QStringLiteral("Graph"), QStringLiteral("https://graph.microsoft.com")},
           {QStringLiteral("Authorize"), QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/authorize")},
           {QStringLiteral("Token"), QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/token")}},
          QStringLiteral("offline_access Files.ReadWrite User.Read")}},
        {QStringLiteral("Box"),
         {{QStringLiteral("API"), QStringLiteral("Upload")},
          {{QStringLiteral("API"), QStringLiteral("https://api.box.com")},
           {QStringLiteral("Upload"), QStringLiteral("https://upload.box.com")},
           {QStringLiteral("Authorize"), QStringLiteral("https://account.box.com/api/oauth2/authorize")},
           {QStringLiteral("Token"), QStringLiteral("https://api.box.com/oauth2/token")}},
          QString()}},
    };
    return t;
}

QString setting(const QString &service, const QString &suffix)
{
    // "Google Drive" with "ClientID" reads "QYLCloudGoogleDriveClientID". After trimming, a value
    // of spaces alone counts as unset.
    return UserDefaults::standard().stringForKey(QStringLiteral("QYLCloud") + keyName(service) + suffix).trimmed();
}
}

// These names are the lookup keys of table(), so a new service needs an entry in both places.
QStringList services() { return {QStringLiteral("Dropbox"), QStringLiteral("Google Drive"), QStringLiteral("OneDrive"), QStringLiteral("Box")}; }

QString keyName(const QString &service)
{
    QString k = service;
    k.remove(QLatin1Char(' '));
    return k;
}

QString clientId(const QString &service) { return setting(service, QStringLiteral("ClientID")); }
QString clientSecret(const QString &service) { return setting(service, QStringLiteral("ClientSecret")); }

quint16 redirectPort(const QString &service)
{
    bool ok = false;
    const uint port = setting(service, QStringLiteral("RedirectPort")).toUInt(&ok);
    // Empty, negative or non-numeric text fails in toUInt() and gives 0. So does 70000, which the
    // cast alone would wrap to 4464.
    return ok && port <= 65535 ? quint16(port) : 0;
}

QStringList apiRoles(const QString &service) { return table().value(service).apiRoles; }

QUrl url(const QString &service, const QString &role)
{
    const QString set = setting(service, role + QStringLiteral("URL"));
    const QUrl u(set, QUrl::StrictMode);
    // The role "API" is read from the suffix "APIURL". A malformed address or another scheme, such
    // as ftp, counts as unset, and the default applies.
    if (!set.isEmpty() && u.isValid() && (u.scheme() == QLatin1String("https") || u.scheme() == QLatin1String("http")))
        return u;
    return QUrl(table().value(service).urls.value(role));
}

QString scope(const QString &service) { return table().value(service).scope; }

bool refusedHost(const QUrl &url)
{
    if (qEnvironmentVariable("FOLIVEX_CLOUD_LOOPBACK_ONLY") != QLatin1String("1")) return false;
    // The text must match exactly, so "localhost" is refused as well.
    return url.host() != QLatin1String("127.0.0.1");
}

}
