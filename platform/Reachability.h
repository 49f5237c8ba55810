#pragma once
// Network reachability: whether the machine can reach the network and over what medium.
// It follows Qt's network information backend: a cellular medium or a metered connection
// counts as cellular, any other reachable medium as Wi-Fi. Without a backend (a machine
// whose platform offers none) the network counts as reachable and not cellular. A change
// posts kQYLReachabilityChangedNotification (object: the monitor, through objectFor) on the
// main thread; the status may be read from any thread. Tests set the status themselves with
// setStatus().
#include <QObject>
#include <atomic>
#include <functional>
#include <memory>

inline constexpr const char *kQYLReachabilityChangedNotification = "kQYLReachabilityChangedNotification";

class Reachability : public QObject {
    Q_OBJECT
public:
    enum class Status { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

    // The process-wide monitor (main thread).
    static Reachability &shared();

    Status currentReachabilityStatus() const { return m_status.load(); }
    bool isReachable() const { return currentReachabilityStatus() != Status::NotReachable; }
    bool isReachableViaWiFi() const { return currentReachabilityStatus() == Status::ReachableViaWiFi; }
    bool isReachableViaWWAN() const { return currentReachabilityStatus() == Status::ReachableViaWWAN; }

    // What the backend reports, as a status; a test's fake sets the status itself.
    static Status statusFrom(bool backendLoaded, int reachability, int transportMedium, bool metered);

    // Replaces what the monitor follows (tests): the status now, and nothing from the
    // backend afterwards. setStatus() then changes it as the network would.
    void setStatus(Status status);
    // Follows Qt's backend again.
    void followBackend();

signals:
    void reachabilityChanged(Reachability::Status status);

private:
    Reachability();
    void readBackend();
    // Written on the main thread; the sync operations read it on theirs.
    std::atomic<Status> m_status{Status::ReachableViaWiFi};
    bool m_following = true;
    QList<QMetaObject::Connection> m_connections;
};
