/*
 * Turns requests on Google Drive into calls on the shared QYLDriveClient and reports how they went
 * through delegate notifications. The session belongs to that client, so its signals also arrive
 * for sign-ins and sign-outs begun elsewhere; m_signingIn and m_unlinking mark the ones begun
 * here. Listing produces records whose links feed the other calls: a folder's Drive id goes back
 * into a listing or an upload, a file's media address into a download. Client callbacks hold the
 * wrapper through a QPointer and skip its notifications once it is gone.
 */
#include "CloudServicesManager/VUQGoogleDriveService.h"
#include "CloudServicesManager/QYLCloudLocalName.h"
#include "CloudServicesManager/QYLCloudServiceSettings.h"
#include "platform/AppPaths.h"
#include "store/QYLFileManager.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUuid>
#include <algorithm>

namespace {
// The key for looking up the client id and secret in the settings; its text equals serviceName().
const QString kService = QStringLiteral("Google Drive");

// The MIME type Drive should show for a file of this name.
QString mimeTypeOfName(const QString &name)
{
    // MatchExtension goes by the name alone and never opens the file: "report.pdf" gives
    // application/pdf whatever its bytes are. A name Qt cannot place gets its default type and so
    // ends at the literal below.
    const QMimeType t = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    return t.isValid() && !t.isDefault() ? t.name() : QStringLiteral("application/octet-stream");
}
}

VUQGoogleDriveService::VUQGoogleDriveService()
{
    QYLDriveClient &client = QYLDriveClient::shared();
    m_connections.append(connect(&client, &QYLDriveClient::signedIn, this, &VUQGoogleDriveService::signedIn));
    m_connections.append(connect(&client, &QYLDriveClient::signInFailed, this, &VUQGoogleDriveService::signInFailed));
    // This slot runs for every signedOut of the shared client, including one caused by
    // unlinkAutorizedAccount(), which is why it checks m_unlinking first.
    m_connections.append(connect(&client, &QYLDriveClient::signedOut, this, &VUQGoogleDriveService::accessTokenRefreshFailed));
}

VUQGoogleDriveService::~VUQGoogleDriveService()
{
    for (const auto &c : m_connections) disconnect(c);
    // A download is not held by this ticket. Its callback still puts the finished file into place
    // after the wrapper is destroyed, then stops at its null check.
    if (m_serviceTicket) m_serviceTicket->cancel();
}

QString VUQGoogleDriveService::ownerDisplayName() const
{
    return isAuthorized() ? QYLDriveClient::shared().emailAddress() : QString();
}

QString VUQGoogleDriveService::userID() const { return QYLDriveClient::shared().userID(); }

bool VUQGoogleDriveService::isAuthorized() const { return QYLDriveClient::shared().isAuthorized(); }

QString VUQGoogleDriveService::kClientId() const { return QYLCloudServiceSettings::clientId(kService); }

QString VUQGoogleDriveService::kClientSecret() const { return QYLCloudServiceSettings::clientSecret(kService); }

void VUQGoogleDriveService::tryToAuthorize()
{
    notifyDelegate([this](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidBeginAuthorizing(this); });
    QPointer<VUQGoogleDriveService> self(this);
    // The session is only examined once the client says it is ready; the QPointer covers the
    // wrapper being destroyed before then.
    QYLDriveClient::shared().whenReady([self] {
        if (!self) return;
        if (self->isAuthorized()) {
            self->isAuthorizedWithAuthentication();
            return;
        }
        self->setIsAuthorized(false);
        // The null error tells the delegate that there is simply no session, as opposed to a
        // sign-in that failed for a stated reason.
        self->notifyDelegate([s = self.data()](VUQCloudServicesManagerDelegate &d) {
            d.cloudServicesManagerDidErrorWhenAuthorizing(s, QYLError());
        });
    });
}

void VUQGoogleDriveService::isAuthorizedWithAuthentication()
{
    // Both ways in end here: a session found by tryToAuthorize() and a browser sign-in answered
    // through signedIn(). The flag is set first, so a delegate that reacts to the end of
    // authorizing already sees it.
    setIsAuthorized(true);
    notifyDelegate([this](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidEndAuthorizing(this); });
    refresh();
}

void VUQGoogleDriveService::authorizeInViewController(QObject *controller)
{
    setController(controller);
    // The call works as a toggle: made while signed in, it signs out and opens no browser.
    if (isAuthorized()) {
        unlinkAutorizedAccount();
        return;
    }
    // The browser stands in for the sign-in screen.
    m_signingIn = true;
    // m_signingIn is set before this call, so an answer signalled from within it is already
    // accepted.
    QYLDriveClient::shared().startSignIn();
}

void VUQGoogleDriveService::signedIn()
{
    // The client signals every wrapper alive; one that did not ask for the sign-in ignores it.
    // Clearing the flag makes each request take one answer only.
    if (!m_signingIn) return;
    m_signingIn = false;
    setController(nullptr);
    isAuthorizedWithAuthentication();
}

void VUQGoogleDriveService::signInFailed(const QYLError &error)
{
    if (!m_signingIn) return;
    m_signingIn = false;
    // The controller is released before the error is looked at, so a cancelled sign-in lets go of
    // it too.
    setController(nullptr);
    // Cancelled, or never answered: nothing to report.
    if (error.isNull()) return;
    notifyDelegate([this, error](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidErrorWhenAuthorizing(this, error); });
}

void VUQGoogleDriveService::accessTokenRefreshFailed()
{
    // Signed out through this wrapper: reported there.
    if (m_unlinking) return;
    setIsAuthorized(false);
    notifyDelegate([this](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidErrorWhenAuthorizing(this, QYLError()); });
}

void VUQGoogleDriveService::unlinkAutorizedAccount()
{
    setIsAuthorized(false);
    // The flag spans signOut() alone. A signedOut emitted inside that call reaches
    // accessTokenRefreshFailed(), which returns at once, so the delegate hears of this sign-out a
    // single time, from the notification below.
    m_unlinking = true;
    QYLDriveClient::shared().signOut();
    m_unlinking = false;
    notifyDelegate([this](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidErrorWhenAuthorizing(this, QYLError()); });
    setDataList({});
}

QVariantMap VUQGoogleDriveService::recordOf(const QYLDriveFile &f, const QString &mediaUrl)
{
    QVariantMap r;
    r.insert(kCloudDataSourceFileName, f.name);
    if (f.isFolder()) {
        r.insert(kCloudDataSourceFileSize, qint64(0));
        r.insert(kCloudDataSourceFileType, kCloudDataSourceFolderType);
        // Both links of a folder are its id, which listFilesWithFolder() accepts as the folder and
        // uploadFile() as the destination.
        r.insert(kCloudDataSourceFileDownloadLink, f.id);
        r.insert(kCloudDataSourceFileUploadLink, f.id);
    } else {
        r.insert(kCloudDataSourceFileSize, f.size);
        r.insert(kCloudDataSourceFileType, f.fileExtension);
        // This address is what downloadFile() expects as its fromDirectory. The upload link stays
        // empty because a file cannot receive uploads.
        r.insert(kCloudDataSourceFileDownloadLink, mediaUrl);
        r.insert(kCloudDataSourceFileUploadLink, QString());
    }
    r.insert(kCloudDataSourceFileID, f.id);
    r.insert(kCloudDataSourceFileCount, 0);
    // Drive addresses items by id, not by name or place, so the id serves as the path;
    // deleteFileAtPath() passes it straight to the client.
    r.insert(kCloudDataSourceFilePath, f.id);
    r.insert(kCloudDataSourceFileIcon, QString());
    r.insert(kCloudDataSourceFileStatus, 0);
    return r;
}

void VUQGoogleDriveService::listFilesWithFolder(const QString &folder)
{
    if (folder.isEmpty()) {
        notifyDelegate([this](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidErrorWhenLoadDirectory(this, QYLError()); });
        return;
    }
    // An unset filter means every supported extension, and the sorted result is stored for later
    // listings. A filter that is set but empty is different: it ends in the error below.
    if (!extensions()) {
        QStringList all = QYLFileManager::supportedExtensions().values();
        std::sort(all.begin(), all.end());
        setExtensions(all);
    }
    if (extensions()->isEmpty()) {
        notifyDelegate([this](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidErrorWhenLoadDirectory(this, QYLError()); });
        return;
    }
    notifyDelegate([this](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidBeginLoadDirectory(this); });
    // Emptied before the request, so a listing that fails leaves no entries of the previous folder
    // under the new one.
    setDataList({});
    QPointer<VUQGoogleDriveService> self(this);
    QYLDriveClient &client = QYLDriveClient::shared();
    // Listing, upload and delete share this one ticket field, which holds the latest of them. The
    // captured client reference names the shared object itself, so it stays usable after this
    // function returns.
    m_serviceTicket = client.listChildren(folder, [self, &client](const QList<QYLDriveFile> &files, const QYLError &error) {
        if (!self) return;
        if (!error.isNull()) {
            self->notifyDelegate([s = self.data(), error](VUQCloudServicesManagerDelegate &d) {
                d.cloudServicesManagerDidErrorWhenLoadDirectory(s, error);
            });
            return;
        }
        // The filter is read when the reply arrives, so a change made while the request was
        // running already applies.
        const QStringList exts = self->extensions().value_or(QStringList());
        QList<QVariantMap> list;
        // With the filter {"pdf"}, a folder, a file with extension "pdf", one with "PDF", a
        // trashed "pdf" file and a native document give two records: the folder and the first
        // file.
        for (const QYLDriveFile &f : files) {
            if (f.trashed) continue;
            // Exact comparison: "PDF" is not "pdf". Native documents have no extension.
            if (!f.isFolder() && (f.fileExtension.isEmpty() || !exts.contains(f.fileExtension))) continue;
            // FullyEncoded keeps the percent-encoding intact, as downloadFile() parses this text
            // again in strict mode.
            list.append(recordOf(f, client.mediaUrl(f.id).toString(QUrl::FullyEncoded)));
        }
        // The list is stored before either notification, so a delegate that reads it on
        // DidChangeData gets the new entries.
        self->setDataList(list);
        self->notifyDelegate([s = self.data()](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidChangeData(s); });
        self->notifyDelegate([s = self.data()](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidEndLoadDirectory(s); });
    });
}

void VUQGoogleDriveService::downloadFile(const QString &fileName, const QString &fromDirectory, const QString &toDirectory)
{
    if (fromDirectory.isEmpty()) {
        notifyDelegate([this, fileName, fromDirectory, toDirectory](VUQCloudServicesManagerDelegate &d) {
            d.cloudServicesManagerDidFailToDownLoad(this, QYLError(), fileName, fromDirectory, toDirectory);
        });
        return;
    }
    const QString folder = toDirectory.isEmpty() ? AppPaths::documents() : toDirectory;
    if (folder.isEmpty()) return;
    const QString name = fileName.isEmpty() ? QStringLiteral("NewFile.pdf") : fileName;
    const QString url = fromDirectory;
    // The next download or upload overwrites these fields. The callbacks below therefore use their
    // own captured name, address and folder, which keeps the reports of parallel downloads apart.
    m_filename = name;
    m_srcPath = url;
    m_desPath = folder;
    notifyDelegate([this, name, url, folder](VUQCloudServicesManagerDelegate &d) {
        d.cloudServicesManagerBeginDownloadFile(this, name, url, folder);
    });
    // Each download has a partial file of its own: downloads run side by side.
    QDir().mkpath(AppPaths::tmp());
    const QString partial = QDir(AppPaths::tmp()).filePath(
        QStringLiteral("GoogleDriveDownload-%1.partial").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    QFile::remove(partial);
    QPointer<VUQGoogleDriveService> self(this);
    auto progress = [self, name, url, folder](qint64 done, qint64 total) {
        if (!self) return;
        self->notifyDelegate([s = self.data(), name, url, folder, done, total](VUQCloudServicesManagerDelegate &d) {
            // A negative total, as for an unknown length, is passed on as 0, so a delegate must
            // not divide by it unchecked.
            d.cloudServicesManagerUpdateDownloadFile(s, name, url, folder, float(std::max<qint64>(total, 0)), float(done));
        });
    };
    // Not the service ticket: cancelling the wrapper's operations lets a download finish.
    QYLDriveClient::shared().download(QUrl(url, QUrl::StrictMode), partial, progress,
                                      [self, name, url, folder, partial](const QYLError &error) {
        QYLError failure = error;
        // This step needs only captured values, so it runs whether or not the wrapper still
        // exists. The file reaches its folder only after the whole transfer succeeded.
        // QFile::rename does not replace an existing file, so a target already present ends as a
        // file error.
        if (failure.isNull()) {
            QYLError nameError;
            const QString target = QYLCloudLocalName::localPath(folder, name, &nameError);
            if (target.isEmpty()) failure = nameError;
            else if (!QFile::rename(partial, target))
                failure = QYLError(kQYLCloudErrorDomain, QYLCloudErrorFile,
                                   QStringLiteral("The file \"%1\" cannot be put into its folder.").arg(QFileInfo(target).fileName()));
        }
        // A failed download leaves no partial file behind.
        QFile::remove(partial);
        // The work on disk is finished here; what remains is reporting, which needs a living
        // wrapper.
        if (!self) return;
        if (!failure.isNull()) {
            self->notifyDelegate([s = self.data(), failure, name, url, folder](VUQCloudServicesManagerDelegate &d) {
                d.cloudServicesManagerDidFailToDownLoad(s, failure, name, url, folder);
            });
            return;
        }
        self->notifyDelegate([s = self.data(), name, url, folder](VUQCloudServicesManagerDelegate &d) {
            d.cloudServicesManagerEndDownloadFile(s, name, url, folder);
        });
    });
}

void VUQGoogleDriveService::downloadedDataChanged(const QByteArray &data, qint64 expectedLength, qint64 downloadedLength)
{
    // Without a usable local path the chunk is dropped, and no progress is reported for it.
    const QString path = QYLCloudLocalName::localPath(m_desPath, m_filename);
    if (path.isEmpty()) return;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append)) f.write(data);
    const QString name = m_filename, src = m_srcPath, dest = m_desPath;
    notifyDelegate([this, name, src, dest, expectedLength, downloadedLength](VUQCloudServicesManagerDelegate &d) {
        d.cloudServicesManagerUpdateDownloadFile(this, name, src, dest, float(expectedLength), float(downloadedLength));
    });
}

void VUQGoogleDriveService::uploadFile(const QString &fileName, const QString &fromDirectory, const QString &toDirectory)
{
    // Sent before any check and with the caller's own arguments, so even an upload refused at once
    // has a begin before its failure.
    notifyDelegate([this, fileName, fromDirectory, toDirectory](VUQCloudServicesManagerDelegate &d) {
        d.cloudServicesManagerBeginUploadFile(this, fileName, fromDirectory, toDirectory);
    });
    // Despite its name, fromDirectory is the full path of the file to send. Opening it briefly
    // shows that it can be read, and isFile() rules out folders, before a request is made.
    QFile probe(fromDirectory);
    if (fromDirectory.isEmpty() || !QFileInfo(fromDirectory).isFile() || !probe.open(QIODevice::ReadOnly)) {
        notifyDelegate([this, fileName, fromDirectory, toDirectory](VUQCloudServicesManagerDelegate &d) {
            d.cloudServicesManagerDidFailToUpLoad(this, QYLError(), fileName, fromDirectory, toDirectory);
        });
        return;
    }
    probe.close();
    // Empty arguments are filled in here: no name, source "/a/b.pdf" and no destination become
    // "b.pdf" and "root". Progress and results carry these values, while the begin notification
    // carried the empty ones.
    const QString folder = toDirectory.isEmpty() ? QStringLiteral("root") : toDirectory;
    const QString name = fileName.isEmpty() ? QFileInfo(fromDirectory).fileName() : fileName;
    const QString src = fromDirectory;
    m_filename = name;
    m_srcPath = src;
    m_desPath = folder;
    QPointer<VUQGoogleDriveService> self(this);
    auto progress = [self, name, src, folder](qint64 done, qint64 total) {
        if (!self) return;
        self->notifyDelegate([s = self.data(), name, src, folder, done, total](VUQCloudServicesManagerDelegate &d) {
            d.cloudServicesManagerUpdateUploadFile(s, name, src, folder, float(total), float(done));
        });
    };
    m_serviceTicket = QYLDriveClient::shared().upload(
        name, folder, mimeTypeOfName(name), src, progress,
        [self, name, src, folder](const std::optional<QYLDriveFile> &, const QYLError &error) {
            if (!self) return;
            if (!error.isNull()) {
                self->notifyDelegate([s = self.data(), error, name, src, folder](VUQCloudServicesManagerDelegate &d) {
                    d.cloudServicesManagerDidFailToUpLoad(s, error, name, src, folder);
                });
                return;
            }
            // The current folder is asked for again before the delegate hears of the end, so the
            // new file can appear without the delegate requesting a listing.
            self->refresh();
            self->notifyDelegate([s = self.data(), name, src, folder](VUQCloudServicesManagerDelegate &d) {
                d.cloudServicesManagerEndUploadFile(s, name, src, folder);
            });
        });
}

void VUQGoogleDriveService::deleteFileAtPath(const QString &path)
{
    if (path.isEmpty()) {
        notifyDelegate([this](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidErrorWhenDeletePath(this, QYLError()); });
        return;
    }
    notifyDelegate([this, path](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidBeginDeletePath(this, path); });
    QPointer<VUQGoogleDriveService> self(this);
    m_serviceTicket = QYLDriveClient::shared().deleteFile(path, [self, path](const QYLError &error) {
        if (!self) return;
        if (!error.isNull()) {
            self->notifyDelegate([s = self.data(), error](VUQCloudServicesManagerDelegate &d) {
                d.cloudServicesManagerDidErrorWhenDeletePath(s, error);
            });
            return;
        }
        // Unlike an upload, a delete does not call refresh() or change the data list itself; the
        // deleted item's record goes with the next listing.
        self->notifyDelegate([s = self.data(), path](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidEndDeletePath(s, path); });
    });
}

void VUQGoogleDriveService::cancelAllOperations()
{
    // The QPointer turns null when its ticket object is destroyed, so an operation already over
    // and freed is skipped.
    if (m_serviceTicket) m_serviceTicket->cancel();
    m_serviceTicket = nullptr;
}
