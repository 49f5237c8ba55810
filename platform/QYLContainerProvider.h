#pragma once
// The cloud document container, behind a provider of our own: Linux has no such service, so
// the application's container logic asks the provider installed here. The product's provider
// is signed out: it reports no container, so storing in the container stays unavailable.
#include "platform/QYLError.h"
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QUrl>
#include <memory>

// One version of a container file.
struct QYLFileVersion {
    QString localizedName;
    QString localizedNameOfSavingComputer;
    QDateTime modificationDate;
    QUrl URL;   // where its contents can be read

    // A version the provider found (an unreadable file has none).
    bool isValid() const { return !URL.isEmpty(); }
    // Versions are told apart by where their contents are.
    bool operator==(const QYLFileVersion &other) const { return URL == other.URL; }
};

// Coordinated access to container items. A read blocks until the item's contents are on this
// machine or the download failed; cancel() fails every read the coordinator runs or will run.
class QYLContainerCoordinator {
public:
    virtual ~QYLContainerCoordinator() = default;
    virtual bool coordinateReadingItemAtURL(const QUrl &url, QYLError *error) = 0;
    virtual void cancel() = 0;
};

// One document of the container, as a query finds it.
struct QYLContainerItem {
    QUrl URL;
    QString name;
    QString path;
    bool downloaded = false;
    bool downloading = false;
    double percentDownloaded = 0;
};

// A query over the container's documents. Its signals come on the thread that started it.
class QYLContainerQuery : public QObject {
    Q_OBJECT
public:
    ~QYLContainerQuery() override = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isStarted() const = 0;
    virtual QList<QYLContainerItem> results() const = 0;

signals:
    void gatheringFinished();   // the first results after a start
    void updated();             // the results changed since
};

class QYLContainerProvider : public QObject {
    Q_OBJECT
public:
    ~QYLContainerProvider() override = default;

    // The container's location; empty when no one is signed in.
    virtual QUrl containerURL() const = 0;
    // Whether the URL names an item of the container, and whether its contents are here.
    virtual bool isInContainer(const QUrl &url) const = 0;
    virtual bool isLocal(const QUrl &url) const = 0;
    // The share of the item's contents downloaded, 0 to 100.
    virtual double downloadPercent(const QUrl &url) const = 0;
    virtual std::shared_ptr<QYLContainerCoordinator> newCoordinator() = 0;
    // The file's current version, and the conflicting versions not resolved yet.
    virtual QYLFileVersion currentVersion(const QUrl &url) const = 0;
    virtual QList<QYLFileVersion> unresolvedConflictVersions(const QUrl &url) const = 0;
    // Replaces the file's contents by those of one of its versions; false with an error when the
    // version is not one of the file's or its contents cannot be written.
    virtual bool replaceItemAtURL(const QUrl &url, const QYLFileVersion &version, QYLError *error) = 0;
    // Removes every version of the file but the current one; true when none is left.
    virtual bool removeOtherVersionsOfItemAtURL(const QUrl &url, QYLError *error) = 0;
    // Marks a conflict version of the file resolved: it is no longer among the unresolved ones.
    // False when it was not an unresolved conflict version of the file.
    virtual bool markVersionResolved(const QUrl &url, const QYLFileVersion &version) = 0;
    // Asks for the item to be brought down; returns at once.
    virtual void startDownloadingItemAtURL(const QUrl &url) = 0;
    // A new, unstarted query over the container's documents; none when signed out.
    virtual std::unique_ptr<QYLContainerQuery> newDocumentsQuery() = 0;

    // The provider in use: the one installed, else the signed-out one. Any thread.
    static std::shared_ptr<QYLContainerProvider> current();
    // Installs a provider (none puts the signed-out one back). Any thread.
    static void install(std::shared_ptr<QYLContainerProvider> provider);

signals:
    // The signed-in identity changed (signed in, out, or another account).
    void identityChanged();
    // The versions of a container file changed (a conflict came in or was resolved).
    void versionsChanged(const QUrl &url);
};

// Relays the identity changes of whichever provider is installed, so that objects living for
// the whole process follow a provider installed after they were made. Installing a provider
// counts as an identity change. Emitted on the thread of the provider's signal (or of the
// install call).
class QYLContainerProviderRelay : public QObject {
    Q_OBJECT
public:
    static QYLContainerProviderRelay &shared();

signals:
    void identityChanged();
};

// The product's provider: no one is signed in, nothing is in a container, every file is here.
class QYLSignedOutContainerProvider : public QYLContainerProvider {
    Q_OBJECT
public:
    QUrl containerURL() const override { return QUrl(); }
    bool isInContainer(const QUrl &) const override { return false; }
    bool isLocal(const QUrl &) const override { return true; }
    double downloadPercent(const QUrl &) const override { return 100; }
    std::shared_ptr<QYLContainerCoordinator> newCoordinator() override;
    QYLFileVersion currentVersion(const QUrl &url) const override;
    QList<QYLFileVersion> unresolvedConflictVersions(const QUrl &) const override { return {}; }
    bool replaceItemAtURL(const QUrl &url, const QYLFileVersion &version, QYLError *error) override;
    bool removeOtherVersionsOfItemAtURL(const QUrl &, QYLError *) override { return true; }
    bool markVersionResolved(const QUrl &, const QYLFileVersion &) override { return false; }
    void startDownloadingItemAtURL(const QUrl &) override {}
    std::unique_ptr<QYLContainerQuery> newDocumentsQuery() override { return nullptr; }
};
