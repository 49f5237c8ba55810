#pragma once
// URL additions (iCloudExtension): whether a file lies in the cloud document container and
// whether its contents are on this machine. Asked before any read of a file that might be
// only a placeholder.
//
// Linux has no cloud document container of its own: the values come from a stand-in installed
// here when there is one, otherwise from the installed container provider
// (QYLContainerProvider), whose product form holds no URL: every URL is then "not ubiquitous"
// and "downloaded".
#include <QUrl>
#include <functional>
#include <optional>

namespace iCloudExtension {

// The downloading status of a container item, as the resource value names it.
enum class DownloadingStatus { NotDownloaded, Downloaded, Current };

// What a container stand-in answers for a URL; std::nullopt when it cannot read the value.
struct ResourceValueProvider {
    std::function<std::optional<bool>(const QUrl &)> isUbiquitousItem;
    std::function<std::optional<DownloadingStatus>(const QUrl &)> downloadingStatus;
    // A coordinated read of the item: returns once its contents are on this machine (the
    // container downloads a placeholder first); false when it could not be read.
    std::function<bool(const QUrl &)> coordinatedRead;
};

// Installs (or, with an empty provider, removes) the container stand-in. Thread-safe.
void setResourceValueProvider(ResourceValueProvider provider);

// The URL's "is ubiquitous item" value; false when it cannot be read. Any thread.
bool isUbiquitous(const QUrl &url);
// True for a URL that is not ubiquitous; otherwise whether its downloading status is
// current, and true when the status cannot be read. Any thread.
bool isDownloaded(const QUrl &url);
// A blocking coordinated read of the item through the installed stand-in; true at once
// without one (no file is then a placeholder). Any thread but the main one.
bool readCoordinated(const QUrl &url);

} // namespace iCloudExtension
