#pragma once
// A container provider on a folder the test names: its "Documents" is the store's root. A
// placeholder is an empty file marked not local, its contents kept in ".contents" beside
// "Documents"; a coordinated read downloads them in steps that raise the percent, then marks
// the item local; running queries report an update at every step. No folder means signed
// out; changing it is an identity change. Conflict versions "from another device" keep their
// contents in ".versions", also outside "Documents".
#include "platform/QYLContainerProvider.h"
#include <QHash>
#include <QSet>
#include <atomic>
#include <mutex>

class ContainerFake : public QYLContainerProvider {
    Q_OBJECT
public:
    explicit ContainerFake(QString folder = QString());

    void setFolder(const QString &folder);   // emits identityChanged
    QString documents() const;
    // Writes the contents aside and an empty placeholder at Documents/relative.
    bool makePlaceholder(const QString &relative, const QByteArray &contents);
    void setPace(int steps, int msPerStep);
    void setFailDownloads(bool fail);
    // Every replace by a version fails (as a full disk would), changing nothing.
    void setFailReplace(bool fail);
    void addConflictVersion(const QUrl &url, const QYLFileVersion &version);   // emits versionsChanged
    // A conflicting version saved on another computer: its contents are kept in ".versions"
    // beside "Documents". Emits versionsChanged; an invalid version when they cannot be written.
    QYLFileVersion addConflictVersion(const QUrl &url, const QByteArray &contents, const QString &computer,
                                      const QDateTime &date);
    // Every version of the file kept besides the current one, resolved or not.
    QList<QYLFileVersion> otherVersions(const QUrl &url) const;
    int downloadsStarted() const;
    // What another device does: an item arrives as a placeholder, or goes. Running queries
    // report an update.
    bool addRemoteItem(const QString &relative, const QByteArray &contents);
    bool removeRemoteItem(const QString &relative);
    // The URLs startDownloadingItemAtURL was asked for, in order.
    QList<QUrl> downloadRequests() const;
    int queriesStarted() const;

    QUrl containerURL() const override;
    bool isInContainer(const QUrl &url) const override;
    bool isLocal(const QUrl &url) const override;
    double downloadPercent(const QUrl &url) const override;
    std::shared_ptr<QYLContainerCoordinator> newCoordinator() override;
    QYLFileVersion currentVersion(const QUrl &url) const override;
    QList<QYLFileVersion> unresolvedConflictVersions(const QUrl &url) const override;
    bool replaceItemAtURL(const QUrl &url, const QYLFileVersion &version, QYLError *error) override;
    bool removeOtherVersionsOfItemAtURL(const QUrl &url, QYLError *error) override;
    bool markVersionResolved(const QUrl &url, const QYLFileVersion &version) override;
    void startDownloadingItemAtURL(const QUrl &url) override;
    std::unique_ptr<QYLContainerQuery> newDocumentsQuery() override;
    QList<QYLContainerItem> items() const;

    // The download of one item, as a coordinated read runs it; false with an error on failure.
    bool download(const QString &path, const std::atomic<bool> &cancelled, QYLError *error);

signals:
    void itemsChanged();

private:
    QString contentsPath(const QString &path) const;

    mutable std::mutex m_mutex;
    QString m_folder;
    QSet<QString> m_placeholders;
    QHash<QString, double> m_percent;
    QHash<QString, QList<QYLFileVersion>> m_conflicts;
    QHash<QString, QList<QYLFileVersion>> m_resolved;   // kept until the other versions are removed
    int m_versionsMade = 0;
    int m_steps = 4;
    int m_msPerStep = 5;
    bool m_fail = false;
    bool m_failReplace = false;
    int m_downloads = 0;
    QList<QUrl> m_requests;
    std::atomic<int> m_queriesStarted{0};
    friend class FakeQuery;
};
