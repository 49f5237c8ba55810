/*
 * Turns what Qt's network information backend reports into one of three states and announces
 * changes. The backend's signals lead to readBackend(), which reads everything anew, maps it
 * through statusFrom() and compares it with the stored status. setStatus() cuts those connections
 * and sets the status by hand until followBackend() is called again. Both ways announce a change
 * by the Qt signal first and then through the notification centre.
 */
#include "platform/Reachability.h"
#include "platform/NotificationCenter.h"
#include <QNetworkInformation>

Reachability &Reachability::shared()
{
    static Reachability *monitor = new Reachability;   // lives for the process, as the platform's
    return *monitor;
}

Reachability::Reachability()
{
    followBackend();
}

Reachability::Status Reachability::statusFrom(bool backendLoaded, int reachability, int transportMedium, bool metered)
{
    if (!backendLoaded) return Status::ReachableViaWiFi;
    const auto r = QNetworkInformation::Reachability(reachability);
    // Tested before the medium, so a disconnected cellular link is not reachable rather than
    // cellular.
    if (r == QNetworkInformation::Reachability::Disconnected) return Status::NotReachable;
    // Unknown is taken as reachable: the backend could not tell, and refusing the network on
    // a guess would stop work that can run.
    if (QNetworkInformation::TransportMedium(transportMedium) == QNetworkInformation::TransportMedium::Cellular ||
        metered)
        return Status::ReachableViaWWAN;
    return Status::ReachableViaWiFi;
}

void Reachability::followBackend()
{
    // Old connections are dropped first, as a second call would otherwise make each backend change
    // arrive twice.
    for (const QMetaObject::Connection &c : std::as_const(m_connections)) disconnect(c);
    m_connections.clear();
    m_following = true;
    QNetworkInformation::loadDefaultBackend();
    if (QNetworkInformation *info = QNetworkInformation::instance()) {
        m_connections << connect(info, &QNetworkInformation::reachabilityChanged, this, [this] { readBackend(); });
        m_connections << connect(info, &QNetworkInformation::transportMediumChanged, this, [this] { readBackend(); });
        m_connections << connect(info, &QNetworkInformation::isMeteredChanged, this, [this] { readBackend(); });
    }
    // The signals report only later changes, so the present state is read once here.
    readBackend();
}

void Reachability::readBackend()
{
    if (!m_following) return;
    QNetworkInformation *info = QNetworkInformation::instance();
    const Status status = info ? statusFrom(true, int(info->reachability()), int(info->transportMedium()), info->isMetered())
                               : statusFrom(false, 0, 0, false);
    if (status == m_status) return;
    // Stored before the announcement, so a listener that asks for the status gets the new one.
    m_status = status;
    emit reachabilityChanged(status);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLReachabilityChangedNotification),
                                             NotificationCenter::objectFor(this));
}

void Reachability::setStatus(Status status)
{
    for (const QMetaObject::Connection &c : std::as_const(m_connections)) disconnect(c);
    m_connections.clear();
    m_following = false;
    if (status == m_status) return;
    m_status = status;
    emit reachabilityChanged(status);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLReachabilityChangedNotification),
                                             NotificationCenter::objectFor(this));
}
