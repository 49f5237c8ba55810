#pragma once
// The shared network-activity indicator of the HTTP client package: a process-wide count of
// running network activities. Work that uses the network raises the count while it runs; the
// indicator is visible while it is enabled ("automatic") and the count is above 0. Nothing
// draws it on this system; screens that want to show activity may read it. Thread-safe.
#include <atomic>

class NetworkActivityIndicator {
public:
    static NetworkActivityIndicator &sharedManager();

    bool isEnabled() const { return m_enabled.load(); }
    void setEnabled(bool enabled) { m_enabled.store(enabled); }

    void incrementActivityCount();
    // Never takes the count below 0.
    void decrementActivityCount();
    int activityCount() const { return m_count.load(); }
    bool isNetworkActivityIndicatorVisible() const { return isEnabled() && activityCount() > 0; }

private:
    NetworkActivityIndicator() = default;
    std::atomic<bool> m_enabled{false};
    std::atomic<int> m_count{0};
};
