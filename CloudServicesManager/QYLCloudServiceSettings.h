#pragma once
// What the application knows of each cloud service, from the settings: client id and secret
// (nothing is built in), the loopback redirect port of the sign-in, and every base address
// (defaults: the services' published addresses). Keys: "QYLCloud<Service>ClientID",
// "QYLCloud<Service>ClientSecret", "QYLCloud<Service>RedirectPort" and
// "QYLCloud<Service><Role>URL", <Service> being the service's name without spaces.
#include <QString>
#include <QStringList>
#include <QUrl>

namespace QYLCloudServiceSettings {
// "Dropbox", "Google Drive", "OneDrive", "Box".
QStringList services();
// The service's name as the keys carry it ("GoogleDrive").
QString keyName(const QString &service);
QString clientId(const QString &service);
QString clientSecret(const QString &service);
// 0: any free port.
quint16 redirectPort(const QString &service);
// The roles of the service's addresses the bearer token may go to (API, Content, Upload…).
QStringList apiRoles(const QString &service);
// The address of a role ("API", "Authorize", "Token"…): the setting, else the default.
QUrl url(const QString &service, const QString &role);
// The scope the service's sign-in asks for.
QString scope(const QString &service);

// True when FOLIVEX_CLOUD_LOOPBACK_ONLY=1 (the tests) and the URL's host is not 127.0.0.1:
// nothing may be sent there.
bool refusedHost(const QUrl &url);
}
