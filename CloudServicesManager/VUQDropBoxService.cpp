/*
 * Drives Dropbox for the application by turning requests into calls on a REST client and the
 * client's replies into delegate reports. The sign-in lives in a session shared by the wrappers,
 * while the client is made on demand and dropped when the account changes. One kind of metadata
 * reply serves three purposes, and two flags set before the request tell which one is meant. An
 * upload first asks for the metadata of its target and starts only when that answer, or a failure
 * other than 401, comes in. The names of the current transfer are kept in fields, because several
 * client replies do not carry them.
 */
#include "CloudServicesManager/VUQDropBoxService.h"
#include "CloudServicesManager/QYLCloudLocalName.h"
#include "CloudServicesManager/QYLDropboxSession.h"
#include "platform/UserDefaults.h"
#include <QFileInfo>

VUQDropBoxService::VUQDropBoxService()
{
    // The observer captures this wrapper directly, so its token must not outlive the wrapper; the
    // destructor resets it.
    m_linkObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kQYLDropboxDidLinkNotification), {},
        [this](const QYLNotification &n) { dropboxDidLinked(n); }));
    // The session is shared and may become ready after this wrapper is gone, hence the guarded
    // pointer.
    QPointer<VUQDropBoxService> self(this);
    QYLDropboxSession::shared().whenReady([self] {
        if (self && self->isAuthorized()) self->restClient()->loadAccountInfo();
    });
}

VUQDropBoxService::~VUQDropBoxService()
{
    // The observer goes first, so no link notice can reach a wrapper that is being taken apart;
    // the client, which has this wrapper as its delegate, follows.
    m_linkObserver.reset();
    m_restClient.reset();
}

// With no linked user, value(0) answers a default value instead of reading past the end of the
// list.
QString VUQDropBoxService::userID() const { return QYLDropboxSession::shared().userIds().value(0); }

// Makes the client on first use and again after dropClient() has emptied the pointer. Go through
// here to send a request, and do not keep the returned pointer, since a change of account retires
// it.
QYLDropboxClient *VUQDropBoxService::restClient()
{
    if (!m_restClient) m_restClient = std::make_unique<QYLDropboxClient>(QYLDropboxSession::shared(), this);
    return m_restClient.get();
}

// Read from the user defaults, where restClientLoadedAccountInfo() puts it, so the name of a
// linked account is there before the account request is answered.
QString VUQDropBoxService::ownerDisplayName() const
{
    return UserDefaults::standard().stringForKey(kQYLDropBoxSavedDisplayName);
}

// Asks the shared session and not the flag of the base class, so setIsAuthorized() does not change
// what this answers.
bool VUQDropBoxService::isAuthorized() const { return QYLDropboxSession::shared().isLinked(); }

namespace {
// A client may be dropped from inside one of its own reports: it goes once that report is over.
void dropClient(std::unique_ptr<QYLDropboxClient> &client)
{
    if (!client) return;
    // Releasing empties the caller's pointer at once, so the next restClient() builds a new
    // client. The delegate is cleared before cancelAll(), so that nothing reported during the
    // cancelling comes back to the wrapper.
    QYLDropboxClient *c = client.release();
    c->setDelegate(nullptr);
    c->cancelAll();
    c->deleteLater();
}
}

void VUQDropBoxService::authorizeInViewController(QObject *controller)
{
    setController(controller);
    // With an account linked this call only signs out; signing in again takes a second call.
    if (isAuthorized()) {
        unlinkAutorizedAccount();
        return;
    }
    setIsAuthorized(false);
    setDataList({});
    // Nothing is reported from here: success comes back through the link notification, handled in
    // dropboxDidLinked().
    QYLDropboxSession::shared().link();
}

void VUQDropBoxService::unlinkAutorizedAccount()
{
    // The session is shared, so this signs out every wrapper that uses it. The saved name goes
    // too, or ownerDisplayName() would go on showing the old account.
    QYLDropboxSession::shared().unlinkAll();
    setIsAuthorized(false);
    UserDefaults &defaults = UserDefaults::standard();
    defaults.removeObject(kQYLDropBoxSavedDisplayName);
    defaults.synchronize();
    m_accountInfo.reset();
    dropClient(m_restClient);
}

// Runs on the session's link notice. The old client must be dropped before refresh(), which then
// gets a new one through restClient() and lists the top folder for the new account.
void VUQDropBoxService::dropboxDidLinked(const QYLNotification &)
{
    // The session is shared: the new credentials are already this wrapper's.
    dropClient(m_restClient);
    setIsAuthorized(true);
    notifyDelegate([this](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidEndAuthorizing(this); });
    refresh();
}

// Takes up a sign-in the session already holds and never starts an interactive one. The beginning
// is reported at once, but the outcome waits until the session is ready; finding no linked account
// is reported with a null error.
void VUQDropBoxService::tryToAuthorize()
{
    notifyDelegate([this](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidBeginAuthorizing(this); });
    QPointer<VUQDropBoxService> self(this);
    QYLDropboxSession::shared().whenReady([self] {
        if (!self) return;
        if (self->isAuthorized()) {
            self->setIsAuthorized(true);
            self->refresh();
            self->notifyDelegate([s = self.data()](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidEndAuthorizing(s); });
        } else {
            self->setIsAuthorized(false);
            self->setDataList({});
            self->notifyDelegate([s = self.data()](VUQCloudServicesManagerDelegate &d) {
                d.cloudServicesManagerDidErrorWhenAuthorizing(s, QYLError());
            });
        }
    });
}

// Reloads the account details as well, which keeps the saved display name current, then lets the
// base class list the top folder.
void VUQDropBoxService::refresh()
{
    restClient()->loadAccountInfo();
    VUQCloudServicesManager::refresh();
}

void VUQDropBoxService::listFilesWithFolder(const QString &folder)
{
    // Marks the coming reply as a folder listing; a flag left from an item request would turn it
    // into a single record.
    m_loadMetadataOnly = false;
    if (folder.isEmpty()) {
        notifyDelegate([this](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidErrorWhenLoadDirectory(this, QYLError()); });
        return;
    }
    notifyDelegate([this](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidBeginLoadDirectory(this); });
    restClient()->loadMetadata(folder);
}

// Builds the record for one entry. The path also serves as its ID and download link. `listing`
// matters for files only: a listing gives the lower-case extension as the type, a single item
// request gives an empty type. For folders the type is the folder marker and the size is 0.
QVariantMap VUQDropBoxService::recordOf(const QYLDropboxMetadata &m, bool listing)
{
    QVariantMap r;
    const QString ext = QFileInfo(m.path).suffix().toLower();
    if (m.isDir) {
        r.insert(kCloudDataSourceFileSize, qint64(0));
        r.insert(kCloudDataSourceFileType, kCloudDataSourceFolderType);
        r.insert(kCloudDataSourceFileDownloadLink, m.path);
        r.insert(kCloudDataSourceFileUploadLink, m.path);
    } else {
        r.insert(kCloudDataSourceFileSize, m.bytes);
        r.insert(kCloudDataSourceFileType, listing ? ext : QString());
        r.insert(kCloudDataSourceFileDownloadLink, m.path);
        r.insert(kCloudDataSourceFileUploadLink, QString());
    }
    // For "/Docs/Report.PDF" the last slash is at index 5, so the name is "Report.PDF"; a path
    // without a slash is used whole.
    const int slash = m.path.lastIndexOf(QLatin1Char('/'));
    r.insert(kCloudDataSourceFileName, slash >= 0 ? m.path.mid(slash + 1) : m.path);
    r.insert(kCloudDataSourceFileID, m.path);
    r.insert(kCloudDataSourceFileCount, 0);
    r.insert(kCloudDataSourceFilePath, m.path);
    r.insert(kCloudDataSourceFileIcon, m.icon);
    r.insert(kCloudDataSourceFileStatus, 0);
    // The modification time and the revision are left out when unknown, so readers must allow for
    // a missing key.
    if (m.modified.isValid()) r.insert(kCloudDataSourceFileMofified, m.modified);
    if (!m.rev.isEmpty()) r.insert(kCloudDataSourceFileRev, m.rev);
    return r;
}

// Sorts a metadata reply by purpose: the check before an upload, a single item, or else a folder
// listing.
void VUQDropBoxService::restClientLoadedMetadata(const QYLDropboxMetadata &metadata)
{
    // This test must come first: uploadFile() asks through loadMetadataForItemAtPath(), so both
    // flags are set during its check, and the other order would report an item and never start the
    // upload.
    if (m_continueUploadAfterLoadingMetadata) {
        m_continueUploadAfterLoadingMetadata = false;
        m_loadMetadataOnly = false;
        m_loadingMetadata.clear();
        // A file already at the target passes its revision on as the parent revision; a folder
        // there passes none.
        startUpload(metadata.isDir ? std::optional<QString>() : std::optional<QString>(metadata.rev));
        return;
    }
    if (m_loadMetadataOnly) {
        const QVariantMap record = recordOf(metadata, false);
        // The path is copied and the state cleared before the report, because the delegate may ask
        // for another item from inside it, and clearing afterwards would wipe that new request.
        const QString path = m_loadingMetadata;
        m_loadingMetadata.clear();
        m_loadMetadataOnly = false;
        notifyDelegate([this, path, record](VUQCloudServicesManagerDelegate &d) {
            d.cloudServicesManagerDidEndLoadItem(this, path, record, QYLError());
        });
        return;
    }
    setDataList({});
    // Extensions never set default to "pdf" and stay set from then on. A list that was set but is
    // empty counts as an error, with the data list already emptied.
    if (!extensions()) setExtensions(QStringList{QStringLiteral("pdf")});
    const QStringList exts = *extensions();
    if (exts.isEmpty()) {
        notifyDelegate([this](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidErrorWhenLoadDirectory(this, QYLError()); });
        return;
    }
    QList<QVariantMap> list;
    for (const QYLDropboxMetadata &entry : metadata.contents) {
        const QString ext = QFileInfo(entry.path).suffix().toLower();
        // Folders stay whatever their name. The entry's extension is lower-cased but the wanted
        // ones are not, so those must be in lower case: with "pdf" wanted, "Report.PDF" is kept
        // and "notes.txt" is dropped.
        if (!entry.isDir && !exts.contains(ext)) continue;
        list.append(recordOf(entry, true));
    }
    // Stored before the three reports below, so a delegate that reads dataList() from one of them
    // finds the new entries.
    setDataList(list);
    const QString path = metadata.path;
    notifyDelegate([this](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidChangeData(this); });
    notifyDelegate([this](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidEndLoadDirectory(this); });
    notifyDelegate([this, path, list](VUQCloudServicesManagerDelegate &d) {
        d.cloudServicesManagerDidEndLoadDirectoryAtPath(this, path, list);
    });
}

void VUQDropBoxService::restClientMetadataUnchanged(const QString &) { m_loadMetadataOnly = false; }

// A failed metadata request is read by the same flags as a reply, except that a 401 is looked at
// first, since it ends the authorization whatever the request was for.
void VUQDropBoxService::restClientLoadMetadataFailed(const QYLError &error)
{
    if (error.code() == 401) {
        setIsAuthorized(false);
        // Remembered before the flags are cleared, because the upload's failure is reported only
        // after the authorization error.
        const bool uploading = m_continueUploadAfterLoadingMetadata;
        m_continueUploadAfterLoadingMetadata = false;
        m_loadMetadataOnly = false;
        m_loadingMetadata.clear();
        notifyDelegate([this, error](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidErrorWhenAuthorizing(this, error); });
        if (uploading) {
            // The upload waiting on its pre-check is over too: a screen waiting for it moves on.
            const QString name = m_filename, src = m_srcPath, dest = m_desPath;
            notifyDelegate([this, error, name, src, dest](VUQCloudServicesManagerDelegate &d) {
                d.cloudServicesManagerDidFailToUpLoad(this, error, name, src, dest);
            });
        }
        return;
    }
    // Any other failure of the check, such as nothing being found at the target, does not stop the
    // upload; it goes ahead without a parent revision.
    if (m_continueUploadAfterLoadingMetadata) {
        m_continueUploadAfterLoadingMetadata = false;
        m_loadMetadataOnly = false;
        m_loadingMetadata.clear();
        startUpload(std::nullopt);
        return;
    }
    if (m_loadMetadataOnly) {
        const QString path = m_loadingMetadata;
        m_loadingMetadata.clear();
        m_loadMetadataOnly = false;
        notifyDelegate([this, path, error](VUQCloudServicesManagerDelegate &d) {
            d.cloudServicesManagerDidEndLoadItem(this, path, QVariantMap(), error);
        });
    }
    notifyDelegate([this, error](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidErrorWhenLoadDirectory(this, error); });
}

// Here `fromDirectory` is the remote path of the file itself, as it goes to the client unchanged,
// and `toDirectory` is the local folder. Reports repeat the caller's three values, not the local
// path worked out below.
void VUQDropBoxService::downloadFile(const QString &fileName, const QString &fromDirectory, const QString &toDirectory)
{
    m_filename = fileName;
    m_srcPath = fromDirectory;
    m_desPath = toDirectory;
    notifyDelegate([this, fileName, fromDirectory, toDirectory](VUQCloudServicesManagerDelegate &d) {
        d.cloudServicesManagerBeginDownloadFile(this, fileName, fromDirectory, toDirectory);
    });
    QYLError error;
    const QString local = QYLCloudLocalName::localPath(toDirectory, fileName, &error);
    // An empty local path means none could be made, and `error` holds the reason. The failure is
    // reported after the beginning, and no request is sent.
    if (local.isEmpty()) {
        notifyDelegate([this, error, fileName, fromDirectory, toDirectory](VUQCloudServicesManagerDelegate &d) {
            d.cloudServicesManagerDidFailToDownLoad(this, error, fileName, fromDirectory, toDirectory);
        });
        return;
    }
    restClient()->loadFile(fromDirectory, local);
}

// Takes `toPath` as the complete local path. No beginning is reported, and the file name is
// cleared so that later reports do not carry the name of an earlier transfer.
void VUQDropBoxService::downloadFileFromPath(const QString &fromPath, const QString &toPath)
{
    m_filename.clear();
    m_srcPath = fromPath;
    m_desPath = toPath;
    restClient()->loadFile(fromPath, toPath);
}

void VUQDropBoxService::restClientLoadProgress(float progress, const QString &)
{
    // Copied into the report because it may be queued, and the fields may belong to another
    // transfer by the time it runs.
    const QString name = m_filename, src = m_srcPath, dest = m_desPath;
    notifyDelegate([this, name, src, dest, progress](VUQCloudServicesManagerDelegate &d) {
        // A size of 0 marks the last value as a fraction: 0.25 means a quarter done, not a number
        // of bytes.
        d.cloudServicesManagerUpdateDownloadFile(this, name, src, dest, 0, progress);
    });
}

void VUQDropBoxService::restClientLoadedFile(const QString &, const QYLDropboxMetadata &)
{
    const QString name = m_filename, src = m_srcPath, dest = m_desPath;
    notifyDelegate([this, name, src, dest](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerEndDownloadFile(this, name, src, dest); });
}

void VUQDropBoxService::restClientLoadFileFailed(const QYLError &error)
{
    const QString name = m_filename, src = m_srcPath, dest = m_desPath;
    notifyDelegate([this, error, name, src, dest](VUQCloudServicesManagerDelegate &d) {
        d.cloudServicesManagerDidFailToDownLoad(this, error, name, src, dest);
    });
}

// Only prepares the upload: the file is sent by startUpload() once the metadata of the target is
// answered. The three fields must stay unchanged until then, as startUpload() reads them.
// `fromDirectory` is the local source and `toDirectory` the remote folder.
void VUQDropBoxService::uploadFile(const QString &fileName, const QString &fromDirectory, const QString &toDirectory)
{
    m_filename = fileName;
    m_srcPath = fromDirectory;
    m_desPath = toDirectory;
    notifyDelegate([this, fileName, fromDirectory, toDirectory](VUQCloudServicesManagerDelegate &d) {
        d.cloudServicesManagerBeginUploadFile(this, fileName, fromDirectory, toDirectory);
    });
    // Must be set before the request goes out, so that its answer is taken as the check and not as
    // an item request.
    m_continueUploadAfterLoadingMetadata = true;
    // Both "/Docs" and "/Docs/" with "a.pdf" give "/Docs/a.pdf". The slash is added for the check
    // only; the upload gets the folder as the caller wrote it.
    const QString folder = toDirectory.endsWith(QLatin1Char('/')) ? toDirectory : toDirectory + QLatin1Char('/');
    loadMetadataForItemAtPath(folder + fileName);
}

void VUQDropBoxService::startUpload(const std::optional<QString> &parentRev)
{
    restClient()->uploadFile(m_filename, m_desPath, parentRev, m_srcPath);
}

// The client names the destination first and the delegate expects the source first, so the two
// paths change places here and in restClientUploadedFile().
void VUQDropBoxService::restClientUploadProgress(float progress, const QString &destPath, const QString &srcPath)
{
    const QString name = m_filename;
    notifyDelegate([this, name, destPath, srcPath, progress](VUQCloudServicesManagerDelegate &d) {
        d.cloudServicesManagerUpdateUploadFile(this, name, srcPath, destPath, 0, progress);
    });
}

void VUQDropBoxService::restClientUploadedFile(const QString &destPath, const QString &srcPath, const QYLDropboxMetadata &)
{
    const QString name = m_filename;
    notifyDelegate([this, name, destPath, srcPath](VUQCloudServicesManagerDelegate &d) {
        d.cloudServicesManagerEndUploadFile(this, name, srcPath, destPath);
    });
}

// Unlike the progress and success replies, a failure brings no paths, so the kept fields supply
// them.
void VUQDropBoxService::restClientUploadFileFailed(const QYLError &error)
{
    const QString name = m_filename, src = m_srcPath, dest = m_desPath;
    notifyDelegate([this, error, name, src, dest](VUQCloudServicesManagerDelegate &d) {
        d.cloudServicesManagerDidFailToUpLoad(this, error, name, src, dest);
    });
}

void VUQDropBoxService::deleteFileAtPath(const QString &path)
{
    // An empty path is refused with a null error and no report of a beginning, so a delegate may
    // get this error on its own.
    if (path.isEmpty()) {
        notifyDelegate([this](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidErrorWhenDeletePath(this, QYLError()); });
        return;
    }
    notifyDelegate([this, path](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidBeginDeletePath(this, path); });
    restClient()->deletePath(path);
}

void VUQDropBoxService::restClientDeletedPath(const QString &path)
{
    notifyDelegate([this, path](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidEndDeletePath(this, path); });
}

void VUQDropBoxService::restClientDeletePathFailed(const QYLError &error)
{
    notifyDelegate([this, error](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidErrorWhenDeletePath(this, error); });
}

// No beginning is reported; the delegate hears only of the outcome, through the two handlers
// below.
void VUQDropBoxService::createNewFolder(const QString &path) { restClient()->createFolder(path); }

void VUQDropBoxService::restClientCreatedFolder(const QYLDropboxMetadata &folder)
{
    const QString path = folder.path;
    notifyDelegate([this, path](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidAddNewFolder(this, path); });
}

void VUQDropBoxService::restClientCreateFolderFailed(const QYLError &error)
{
    notifyDelegate([this, error](VUQCloudServicesManagerDelegate &d) {
        // The client's error does not say which folder was asked for, so the path is reported
        // empty.
        d.cloudServicesManagerDidErrorWhenAddNewFolder(this, QString(), error);
    });
}

void VUQDropBoxService::moveFileFromPath(const QString &fromPath, const QString &toPath)
{
    restClient()->moveFrom(fromPath, toPath);
}

// The destination reported is the path in the returned metadata, not the one the caller asked for.
void VUQDropBoxService::restClientMovedPath(const QString &from, const QYLDropboxMetadata &to)
{
    const QString dest = to.path;
    notifyDelegate([this, from, dest](VUQCloudServicesManagerDelegate &d) { d.cloudServicesManagerDidMoveFile(this, from, dest); });
}

void VUQDropBoxService::restClientMovePathFailed(const QYLError &error)
{
    notifyDelegate([this, error](VUQCloudServicesManagerDelegate &d) {
        // Both paths are empty because the failure carries neither; a delegate that needs them
        // must remember its own request.
        d.cloudServicesManagerDidErrorWhenMoveFile(this, QString(), QString(), error);
    });
}

void VUQDropBoxService::copyFileFromPath(const QString &fromPath, const QString &toPath)
{
    restClient()->copyFrom(fromPath, toPath);
}

// Serves outside callers as well as the check in uploadFile(). The path is kept so that the final
// report can name the item exactly as it was asked for, whether the request succeeds or fails.
void VUQDropBoxService::loadMetadataForItemAtPath(const QString &path)
{
    m_loadingMetadata = path;
    m_loadMetadataOnly = true;
    restClient()->loadMetadata(path);
}

void VUQDropBoxService::cancelAllOperations()
{
    // Uses the field and not restClient(), which would create a client just to cancel nothing.
    if (m_restClient) m_restClient->cancelAll();
}

// Runs after each successful account request, so the saved name follows the linked account. The
// delegate is not told; ownerDisplayName() gives the new name the next time it is asked.
void VUQDropBoxService::restClientLoadedAccountInfo(const QYLDropboxAccountInfo &info)
{
    m_accountInfo = info;
    UserDefaults &defaults = UserDefaults::standard();
    defaults.setString(kQYLDropBoxSavedDisplayName, info.displayName);
    defaults.synchronize();
}
