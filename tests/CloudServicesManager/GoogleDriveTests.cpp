// The Google Drive wrapper and the process's Drive client against the fake Drive and the fake
// OAuth server, signed in through the browser road.
#include "CloudTestSupport.h"
#include "CloudServicesManager/QYLDriveClient.h"
#include "CloudServicesManager/QYLSecretStore.h"
#include "CloudServicesManager/VUQCloudServiceFactory.h"
#include "CloudServicesManager/VUQGoogleDriveService.h"
#include "QYLFakeDrive.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "TestSupport.h"
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

namespace {

// Drives the Google Drive wrapper and the shared Drive client against local fake servers and
// compares the call-backs, the files and the requests that result. A recorder set as the wrapper's
// delegate turns the call-backs into a list of event names, which the tests wait on and compare.
// The fixture writes the fakes' addresses into the settings before a test signs in, and afterwards
// signs the shared client out and removes its stored secret, because that client outlives the
// test. The last test leaves the wrapper aside and sends raw requests to the fake Drive.
class Recorder : public VUQCloudServicesManagerDelegate {
public:
    QStringList events;
    QList<QYLError> errors;
    QList<QStringList> downloadEnds, downloadFails, uploadEnds;
    QList<QPair<float, float>> uploadProgress;

    // Events and errors grow together, so the same index in both lists belongs to one call-back. A
    // failure that carries an error is stored as "failDownload(error)" and one without as
    // "failDownload", which lets a test tell the two apart by name alone.
    void add(const QString &e, const QYLError &error = QYLError())
    {
        events.append(error.isNull() ? e : e + QStringLiteral("(error)"));
        errors.append(error);
    }
    bool has(const QString &e) const { return events.contains(e); }
    int count(const QString &e) const { return int(events.count(e)); }
    // Matching by prefix finds an event with or without the "(error)" ending. The first match
    // wins, and a null error comes back when there is none. The index is only right if both lists
    // were cleared together.
    QYLError errorOf(const QString &prefix) const
    {
        for (int i = 0; i < events.size(); ++i) {
            if (events[i].startsWith(prefix)) return errors[i];
        }
        return {};
    }
    void cloudServicesManagerDidBeginAuthorizing(VUQCloudServicesManager *) override { add("beginAuth"); }
    void cloudServicesManagerDidEndAuthorizing(VUQCloudServicesManager *) override { add("endAuth"); }
    void cloudServicesManagerDidErrorWhenAuthorizing(VUQCloudServicesManager *, const QYLError &e) override { add("errorAuth", e); }
    void cloudServicesManagerBeginDownloadFile(VUQCloudServicesManager *, const QString &, const QString &, const QString &) override { add("beginDownload"); }
    void cloudServicesManagerEndDownloadFile(VUQCloudServicesManager *, const QString &n, const QString &s, const QString &d) override
    {
        add("endDownload");
        downloadEnds.append({n, s, d});
    }
    void cloudServicesManagerDidFailToDownLoad(VUQCloudServicesManager *, const QYLError &e, const QString &n, const QString &s, const QString &d) override
    {
        add("failDownload", e);
        downloadFails.append({n, s, d});
    }
    void cloudServicesManagerBeginUploadFile(VUQCloudServicesManager *, const QString &, const QString &, const QString &) override { add("beginUpload"); }
    // Progress goes into its own list and not into the events, so the number of progress steps
    // does not disturb tests that compare the whole event list.
    void cloudServicesManagerUpdateUploadFile(VUQCloudServicesManager *, const QString &, const QString &, const QString &, float size, float done) override
    {
        uploadProgress.append({size, done});
    }
    void cloudServicesManagerEndUploadFile(VUQCloudServicesManager *, const QString &n, const QString &s, const QString &d) override
    {
        add("endUpload");
        uploadEnds.append({n, s, d});
    }
    void cloudServicesManagerDidFailToUpLoad(VUQCloudServicesManager *, const QYLError &e, const QString &, const QString &, const QString &) override { add("failUpload", e); }
    void cloudServicesManagerDidChangeData(VUQCloudServicesManager *) override { add("changeData"); }
    void cloudServicesManagerDidBeginLoadDirectory(VUQCloudServicesManager *) override { add("beginLoad"); }
    void cloudServicesManagerDidEndLoadDirectory(VUQCloudServicesManager *) override { add("endLoad"); }
    void cloudServicesManagerDidErrorWhenLoadDirectory(VUQCloudServicesManager *, const QYLError &e) override { add("errorLoad", e); }
    void cloudServicesManagerDidBeginDeletePath(VUQCloudServicesManager *, const QString &) override { add("beginDelete"); }
    void cloudServicesManagerDidEndDeletePath(VUQCloudServicesManager *, const QString &) override { add("endDelete"); }
    void cloudServicesManagerDidErrorWhenDeletePath(VUQCloudServicesManager *, const QYLError &e) override { add("errorDelete", e); }
};

// Builds content that is the same on every run but differs by seed: byte 0 is 7 for seed 1 and 14
// for seed 2. The i / 4096 term shifts the pattern by one in each further block of 4096 bytes, so
// neighbouring blocks that were swapped or repeated would not compare equal.
QByteArray bytesOf(qint64 size, int seed)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) b[i] = char((i * 131 + seed * 7 + i / 4096) & 0xff);
    return b;
}

QStringList namesOf(const QList<QVariantMap> &records)
{
    QStringList names;
    for (const QVariantMap &r : records) names.append(r.value(kCloudDataSourceFileName).toString());
    return names;
}

// Looks in the application's temporary folder for files left by downloads. Tests expect none once
// a download has ended, whether it succeeded or failed.
QStringList partialFiles()
{
    return QDir(AppPaths::tmp()).entryList({QStringLiteral("GoogleDriveDownload*")}, QDir::Files);
}

}

class GoogleDriveTest : public CloudFakesTest {
protected:
    // The base set-up has to run first, because the fake Drive is built on its OAuth server and
    // the settings take their addresses from both. Tests reach the fakes only through these
    // settings, so they must be written before a request goes out.
    void SetUp() override
    {
        CloudFakesTest::SetUp();
        drive = std::make_unique<QYLFakeDrive>(oauth.get());
        UserDefaults &d = UserDefaults::standard();
        d.setString(QStringLiteral("QYLCloudGoogleDriveClientID"), QStringLiteral("test-client"));
        d.setString(QStringLiteral("QYLCloudGoogleDriveClientSecret"), QStringLiteral("test-secret"));
        d.setString(QStringLiteral("QYLCloudGoogleDriveAuthorizeURL"), oauth->authorizeUrl().toString());
        d.setString(QStringLiteral("QYLCloudGoogleDriveTokenURL"), oauth->tokenUrl().toString());
        d.setString(QStringLiteral("QYLCloudGoogleDriveAPIURL"), drive->apiUrl().toString());
        d.setString(QStringLiteral("QYLCloudGoogleDriveUploadURL"), drive->uploadUrl().toString());
        ASSERT_TRUE(local.isValid());
    }
    // The recorders are locals of the test bodies and are already gone here, so the wrappers that
    // point to them are dropped before the shared client signs out. The fake Drive goes only after
    // that, and the base class takes down its own part last.
    void TearDown() override
    {
        wrappers.clear();
        QYLDriveClient::shared().signOut();
        drive.reset();
        bool removed = false;
        // The removal reports back through a call-back that sets a local variable, so the method
        // waits for it before going on. Without the wait, the next test could still find this
        // test's token.
        QYLSecretStore::shared().remove(QYLSecretStore::keyForService(QStringLiteral("Google Drive")), [&] { removed = true; });
        TestSupport::waitFor([&] { return removed; });
        CloudFakesTest::TearDown();
    }
    // Signs the process's client in through the browser road.
    bool signIn()
    {
        QYLDriveClient &c = QYLDriveClient::shared();
        if (!TestSupport::waitFor([&] { return c.signIn().isTokenRead(); })) return false;
        bool done = false;
        auto conn = QObject::connect(&c, &QYLDriveClient::signedIn, [&] { done = true; });
        c.startSignIn();
        TestSupport::waitFor([&] { return done; }, 10000);
        QObject::disconnect(conn);
        return done && c.isAuthorized();
    }
    // The fixture owns the wrapper, and the returned pointer stays valid until TearDown clears the
    // vector. Adding another wrapper moves only the owning pointers and not the objects.
    VUQGoogleDriveService *wrapper(Recorder &r)
    {
        wrappers.push_back(VUQGoogleDriveService::create());
        wrappers.back()->setDelegate(&r);
        return wrappers.back().get();
    }
    // Looks at everything recorded so far, so an event from an earlier step satisfies it at once.
    // Clear the events before waiting for the same event a second time.
    bool waitEvent(Recorder &r, const QString &e, int ms = 10000)
    {
        return TestSupport::waitFor([&] { return r.has(e); }, ms);
    }
    // Lists the folder and waits for the answer.
    QList<QVariantMap> listed(VUQGoogleDriveService *w, Recorder &r, const QString &folder)
    {
        r.events.clear();
        r.errors.clear();
        w->listFilesWithFolder(folder);
        EXPECT_TRUE(TestSupport::waitFor([&] { return r.has("endLoad") || r.has("errorLoad(error)") || r.has("errorLoad"); }));
        return w->dataList();
    }
    // Returns the full path, or an empty string if the file could not be written.
    QString writeLocal(const QString &name, const QByteArray &bytes)
    {
        const QString path = local.filePath(name);
        return TestSupport::writeFile(path, bytes) ? path : QString();
    }

    std::unique_ptr<QYLFakeDrive> drive;
    std::vector<std::unique_ptr<VUQGoogleDriveService>> wrappers;
    // Each test gets its own folder, which is removed with its contents when the fixture is
    // destroyed.
    QTemporaryDir local;
};

// Follows one account through the whole life of a wrapper, where each step uses what the one
// before left: the listing gives the download link, and the id of the listed folder is the target
// of the upload.
TEST_F(GoogleDriveTest, ASignedInAccountListsDownloadsUploadsAndDeletesThroughTheWrapper)
{
    drive->setAccount(QStringLiteral("perm-42"), QStringLiteral("ada@example.com"));
    const QString docs = drive->addFolder(drive->rootId(), QStringLiteral("Docs"));
    const QString report = drive->addFile(docs, QStringLiteral("Report.pdf"), "%PDF-1.4 report");
    drive->addFile(drive->rootId(), QStringLiteral("notes.txt"), "text", QStringLiteral("text/plain"));

    Recorder r;
    // Made through the factory to show that the type number leads to this wrapper class. It is
    // declared after the recorder and so destroyed before it.
    auto made = VUQCloudServiceFactory::cloudServiceManagerWithType(VUQCloudServiceFactory::GoogleDrive);
    ASSERT_TRUE(made);
    auto *w = dynamic_cast<VUQGoogleDriveService *>(made.get());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->serviceName(), QStringLiteral("Google Drive"));
    EXPECT_EQ(w->trackerList(), QStringList{QStringLiteral("root")});
    EXPECT_EQ(w->kKeychainItemName(), QStringLiteral("Qylantha: Google Drive"));
    w->setDelegate(&r);
    w->setExtensions(QStringList{QStringLiteral("pdf")});
    // Waits until the client has looked for a stored token, so that the "not authorized" below is
    // a settled answer and not just an early one.
    ASSERT_TRUE(TestSupport::waitFor([&] { return QYLDriveClient::shared().signIn().isTokenRead(); }));
    EXPECT_FALSE(w->isAuthorized());

    // After the sign-in the wrapper lists its current folder by itself, so waiting for the end of
    // that listing covers both steps. The events show the order: the authorization ends before the
    // load begins.
    w->authorizeInViewController(nullptr);
    ASSERT_TRUE(waitEvent(r, "endLoad"));
    EXPECT_TRUE(w->isAuthorized());
    EXPECT_EQ(r.events.mid(0, 2), (QStringList{"endAuth", "beginLoad"}));
    EXPECT_TRUE(oauth->verifiersMatched());
    // The browser was sent to the Drive's full scope with the client id of the settings.
    const QUrlQuery opened(browser->lastOpened());
    EXPECT_EQ(opened.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded), QStringLiteral("https://www.googleapis.com/auth/drive"));
    EXPECT_EQ(opened.queryItemValue(QStringLiteral("client_id")), QStringLiteral("test-client"));
    EXPECT_EQ(w->ownerDisplayName(), QStringLiteral("ada@example.com"));
    EXPECT_EQ(w->userID(), QStringLiteral("perm-42"));
    EXPECT_EQ(w->getDriveService()->rootId(), drive->rootId());
    // notes.txt lies in the same folder but is left out, because only "pdf" is among the
    // extensions. Folders are listed whatever the extensions are.
    ASSERT_EQ(namesOf(w->dataList()), QStringList{QStringLiteral("Docs")});
    const QVariantMap folder = w->dataList().first();
    EXPECT_EQ(folder.value(kCloudDataSourceFileType).toString(), kCloudDataSourceFolderType);
    // Drive addresses items by id, so a folder's path and its upload link both hold the same id
    // and not a readable path.
    EXPECT_EQ(folder.value(kCloudDataSourceFilePath).toString(), docs);
    EXPECT_EQ(folder.value(kCloudDataSourceFileUploadLink).toString(), docs);

    // The listing asks the v3 way: children by a parents query, with the fields it reads.
    const auto lists = drive->http().log(QStringLiteral("/drive/v3/files"));
    ASSERT_FALSE(lists.isEmpty());
    // The wrapper starts at "root", Drive's alias for the top folder, and puts it into the query
    // as it stands, although the real id is known by now.
    EXPECT_EQ(lists.last().query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded), QStringLiteral("'root' in parents"));
    EXPECT_TRUE(lists.last().query.queryItemValue(QStringLiteral("fields"), QUrl::FullyDecoded).contains(QStringLiteral("headRevisionId")));

    const QList<QVariantMap> inDocs = listed(w, r, docs);
    ASSERT_EQ(namesOf(inDocs), QStringList{QStringLiteral("Report.pdf")});
    const QVariantMap file = inDocs.first();
    EXPECT_EQ(file.value(kCloudDataSourceFileType).toString(), QStringLiteral("pdf"));
    // "%PDF-1.4 report" is 8 characters, a space and 6 more, which makes 15 bytes.
    EXPECT_EQ(file.value(kCloudDataSourceFileSize).toLongLong(), 15);
    EXPECT_EQ(file.value(kCloudDataSourceFileID).toString(), report);
    const QString link = file.value(kCloudDataSourceFileDownloadLink).toString();
    EXPECT_EQ(QUrl(link).path(), QStringLiteral("/drive/v3/files/") + report);
    // With alt=media Drive answers with the content of the file; without it the same address
    // returns the metadata.
    EXPECT_EQ(QUrl(link).query(), QStringLiteral("alt=media"));

    w->downloadFile(QStringLiteral("Report.pdf"), link, local.path());
    ASSERT_TRUE(waitEvent(r, "endDownload"));
    EXPECT_EQ(TestSupport::readFile(local.filePath(QStringLiteral("Report.pdf"))), QByteArray("%PDF-1.4 report"));
    EXPECT_TRUE(partialFiles().isEmpty());

    const QString up = writeLocal(QStringLiteral("new.pdf"), "%PDF-1.4 new");
    w->uploadFile(QStringLiteral("new.pdf"), up, docs);
    ASSERT_TRUE(waitEvent(r, "endUpload"));
    const QStringList made1 = drive->idsNamed(QStringLiteral("new.pdf"));
    ASSERT_EQ(made1.size(), 1);
    EXPECT_EQ(drive->fileData(made1.first()), QByteArray("%PDF-1.4 new"));
    EXPECT_EQ(drive->mimeType(made1.first()), QStringLiteral("application/pdf"));
    EXPECT_EQ(r.uploadEnds.value(0), (QStringList{QStringLiteral("new.pdf"), up, docs}));
    ASSERT_FALSE(r.uploadProgress.isEmpty());
    // "%PDF-1.4 new" has 12 bytes, so the last report must show a size of 12 and 12 done.
    EXPECT_EQ(r.uploadProgress.last(), qMakePair(12.0f, 12.0f));

    w->deleteFileAtPath(report);
    ASSERT_TRUE(waitEvent(r, "endDelete"));
    EXPECT_FALSE(drive->exists(report));
    // Every call carried the bearer token.
    for (const auto &req : drive->http().log()) EXPECT_TRUE(req.header("authorization").startsWith("Bearer ")) << req.path.toStdString();

    // Signing out through the wrapper signs the shared client out.
    r.events.clear();
    // The same call that signed in now signs out, because the wrapper is authorized. The checks
    // follow without a wait, so the sign-out, the emptied list and the call-back must all have
    // happened before the call returns. The call-back is errorAuth without an error.
    w->authorizeInViewController(nullptr);
    EXPECT_FALSE(w->isAuthorized());
    EXPECT_FALSE(QYLDriveClient::shared().isAuthorized());
    EXPECT_TRUE(w->dataList().isEmpty());
    EXPECT_EQ(r.events, QStringList{"errorAuth"});
    EXPECT_TRUE(w->ownerDisplayName().isEmpty());
}

TEST_F(GoogleDriveTest, TrashedNativeAndOtherCaseExtensionsAreNotListed)
{
    ASSERT_TRUE(signIn());
    const QString root = drive->rootId();
    // Six items go in and two come out. The trashed file and folder, the native document and
    // "Upper.PDF" are dropped, the last because extensions are compared with their case.
    drive->addFile(root, QStringLiteral("kept.pdf"), "pdf");
    drive->setTrashed(drive->addFile(root, QStringLiteral("trashed.pdf"), "pdf"), true);
    drive->addNativeDocument(root, QStringLiteral("Native document"));
    drive->addFile(root, QStringLiteral("Upper.PDF"), "pdf");
    drive->setTrashed(drive->addFolder(root, QStringLiteral("Old folder")), true);
    drive->addFolder(root, QStringLiteral("Folder"));
    Recorder r;
    VUQGoogleDriveService *w = wrapper(r);
    w->setExtensions(QStringList{QStringLiteral("pdf")});
    EXPECT_EQ(namesOf(listed(w, r, QStringLiteral("root"))), (QStringList{QStringLiteral("kept.pdf"), QStringLiteral("Folder")}));
    EXPECT_EQ(r.events, (QStringList{"beginLoad", "changeData", "endLoad"}));

    // Without extensions set, the library's are taken: "pdf" among them, never "PDF".
    w->setExtensions(std::nullopt);
    EXPECT_EQ(namesOf(listed(w, r, QStringLiteral("root"))), (QStringList{QStringLiteral("kept.pdf"), QStringLiteral("Folder")}));
    ASSERT_TRUE(w->extensions());
    EXPECT_TRUE(w->extensions()->contains(QStringLiteral("pdf")));

    // No folder, or no extensions: an error without one, and nothing asked.
    const int before = int(drive->http().log().size());
    w->setExtensions(QStringList{});
    listed(w, r, QStringLiteral("root"));
    EXPECT_EQ(r.events, QStringList{"errorLoad"});
    listed(w, r, QString());
    EXPECT_EQ(r.events, QStringList{"errorLoad"});
    EXPECT_EQ(int(drive->http().log().size()), before);
}

TEST_F(GoogleDriveTest, AFolderOfFourHundredFiftyChildrenIsListedWholeInOrder)
{
    ASSERT_TRUE(signIn());
    // With at most 200 items on a page, 450 children need three requests, of 200, 200 and 50.
    drive->setMaxPageSize(200);
    const QString big = drive->addFolder(drive->rootId(), QStringLiteral("Big"));
    QStringList names;
    for (int i = 0; i < 450; ++i) {
        // The numbers are padded to three digits, from file-000.pdf to file-449.pdf, so that
        // sorting by name and by number gives the same order.
        names.append(QStringLiteral("file-%1.pdf").arg(i, 3, 10, QLatin1Char('0')));
        drive->addFile(big, names.last(), QByteArray::number(i));
    }
    // Drops the requests made so far, so that the pages counted below belong to this listing
    // alone.
    drive->http().clearLog();
    Recorder r;
    VUQGoogleDriveService *w = wrapper(r);
    w->setExtensions(QStringList{QStringLiteral("pdf")});
    EXPECT_EQ(namesOf(listed(w, r, big)), names);
    const auto pages = drive->http().log(QStringLiteral("/drive/v3/files"));
    ASSERT_EQ(pages.size(), 3);
    EXPECT_FALSE(pages[0].query.hasQueryItem(QStringLiteral("pageToken")));
    // The fake uses the position of the next child as its page token: the first request has none
    // and the third starts at 400.
    EXPECT_EQ(pages[2].query.queryItemValue(QStringLiteral("pageToken")), QStringLiteral("400"));
}

TEST_F(GoogleDriveTest, DownloadsWithoutNameOrFolderLandAsNewFilePdfInTheDocumentsFolder)
{
    ASSERT_TRUE(signIn());
    const QString id = drive->addFile(drive->rootId(), QStringLiteral("a.pdf"), "%PDF-1.4 a");
    const QString link = QYLDriveClient::shared().mediaUrl(id).toString();
    Recorder r;
    VUQGoogleDriveService *w = wrapper(r);
    w->downloadFile(QString(), link, local.path());
    ASSERT_TRUE(waitEvent(r, "endDownload"));
    EXPECT_EQ(TestSupport::readFile(local.filePath(QStringLiteral("NewFile.pdf"))), QByteArray("%PDF-1.4 a"));
    // The report names the file as it was really saved, with the substituted name, and not the
    // empty name that was passed in.
    EXPECT_EQ(r.downloadEnds.value(0), (QStringList{QStringLiteral("NewFile.pdf"), link, local.path()}));

    r.events.clear();
    QDir().mkpath(AppPaths::documents());
    // A file left from an earlier run would make the content check pass without a download, so it
    // is removed first. The documents folder is not the test's temporary one, which is why the
    // file is removed again at the end.
    QFile::remove(QDir(AppPaths::documents()).filePath(QStringLiteral("b.pdf")));
    w->downloadFile(QStringLiteral("b.pdf"), link, QString());
    ASSERT_TRUE(waitEvent(r, "endDownload"));
    EXPECT_EQ(TestSupport::readFile(QDir(AppPaths::documents()).filePath(QStringLiteral("b.pdf"))), QByteArray("%PDF-1.4 a"));
    QFile::remove(QDir(AppPaths::documents()).filePath(QStringLiteral("b.pdf")));

    // No address: a failure without an error, and nothing asked.
    r.events.clear();
    drive->http().clearLog();
    w->downloadFile(QStringLiteral("c.pdf"), QString(), local.path());
    // Checked without a wait, so the failure has to be reported before downloadFile returns. There
    // is no beginDownload before it either.
    EXPECT_EQ(r.events, QStringList{"failDownload"});
    EXPECT_TRUE(drive->http().log().isEmpty());
}

TEST_F(GoogleDriveTest, TwoDownloadsAtOnceBothArriveIntact)
{
    ASSERT_TRUE(signIn());
    // The two contents differ in length and in seed, so bytes that ended up in the wrong file
    // would show in the comparison.
    const QByteArray one = bytesOf(300000, 1), two = bytesOf(200000, 2);
    const QString a = drive->addFile(drive->rootId(), QStringLiteral("one.pdf"), one);
    const QString b = drive->addFile(drive->rootId(), QStringLiteral("two.pdf"), two);
    // Holding back both answers for 300 milliseconds keeps the first download open while the
    // second one starts.
    drive->http().delay(QStringLiteral("/drive/v3/files/") + a, 300);
    drive->http().delay(QStringLiteral("/drive/v3/files/") + b, 300);
    Recorder r;
    VUQGoogleDriveService *w = wrapper(r);
    w->downloadFile(QStringLiteral("one.pdf"), QYLDriveClient::shared().mediaUrl(a).toString(), local.path());
    w->downloadFile(QStringLiteral("two.pdf"), QYLDriveClient::shared().mediaUrl(b).toString(), local.path());
    ASSERT_TRUE(TestSupport::waitFor([&] { return r.count("endDownload") == 2; }, 10000));
    EXPECT_EQ(TestSupport::readFile(local.filePath(QStringLiteral("one.pdf"))), one);
    EXPECT_EQ(TestSupport::readFile(local.filePath(QStringLiteral("two.pdf"))), two);
    // Each report names its own download.
    QStringList ended{r.downloadEnds.value(0).value(0), r.downloadEnds.value(1).value(0)};
    // Either download may finish first, so the names are sorted before they are compared.
    ended.sort();
    EXPECT_EQ(ended, (QStringList{QStringLiteral("one.pdf"), QStringLiteral("two.pdf")}));
    EXPECT_TRUE(partialFiles().isEmpty());
}

TEST_F(GoogleDriveTest, ADownloadWhoseNameIsTakenByAFolderFailsAndLeavesNoPartialFile)
{
    ASSERT_TRUE(signIn());
    const QString id = drive->addFile(drive->rootId(), QStringLiteral("Taken.pdf"), "%PDF-1.4 t");
    // A folder already has the name the download needs. The content can be fetched but not put in
    // its place, so the failure must carry an error, the folder must stay and the partial file
    // must be gone.
    ASSERT_TRUE(QDir(local.path()).mkdir(QStringLiteral("Taken.pdf")));
    Recorder r;
    VUQGoogleDriveService *w = wrapper(r);
    w->downloadFile(QStringLiteral("Taken.pdf"), QYLDriveClient::shared().mediaUrl(id).toString(), local.path());
    ASSERT_TRUE(waitEvent(r, "failDownload(error)"));
    EXPECT_FALSE(r.has("endDownload"));
    EXPECT_TRUE(QFileInfo(local.filePath(QStringLiteral("Taken.pdf"))).isDir());
    EXPECT_TRUE(partialFiles().isEmpty());

    // A failed fetch reports its error and leaves nothing either.
    r.events.clear();
    // Both lists are cleared because errorOf uses the position of the event to find its error.
    // With only the events cleared, it would return an error of the first download.
    r.errors.clear();
    drive->removeItem(id);
    w->downloadFile(QStringLiteral("gone.pdf"), QYLDriveClient::shared().mediaUrl(id).toString(), local.path());
    ASSERT_TRUE(waitEvent(r, "failDownload(error)"));
    // The code of the error is the HTTP status, here 404 because the item was removed before the
    // fetch.
    EXPECT_EQ(r.errorOf("failDownload").code(), 404);
    EXPECT_FALSE(QFileInfo::exists(local.filePath(QStringLiteral("gone.pdf"))));
    EXPECT_TRUE(partialFiles().isEmpty());
}

TEST_F(GoogleDriveTest, TheTokenIsNeverSentToTheHostARedirectNames)
{
    ASSERT_TRUE(signIn());
    // A second server plays the host that the redirect leads to and keeps its own log, so the
    // headers that reach each of the two can be checked apart.
    QYLFakeHttpServer elsewhere;
    elsewhere.route("GET", QStringLiteral("/blob"), [](const QYLFakeHttpRequest &) {
        QYLFakeHttpResponse resp;
        resp.body = "%PDF-1.4 from the blob store";
        return resp;
    });
    const QString id = drive->addFile(drive->rootId(), QStringLiteral("r.pdf"), "unused");
    drive->setMediaRedirect(elsewhere.url(QStringLiteral("/blob")));
    Recorder r;
    VUQGoogleDriveService *w = wrapper(r);
    w->downloadFile(QStringLiteral("r.pdf"), QYLDriveClient::shared().mediaUrl(id).toString(), local.path());
    ASSERT_TRUE(waitEvent(r, "endDownload"));
    EXPECT_EQ(TestSupport::readFile(local.filePath(QStringLiteral("r.pdf"))), QByteArray("%PDF-1.4 from the blob store"));
    ASSERT_EQ(elsewhere.log().size(), 1);
    // The redirected request must arrive without the authorization header, while the one to the
    // Drive before it carried the token. The content still comes from the second server.
    EXPECT_TRUE(elsewhere.log().first().header("authorization").isEmpty());
    EXPECT_TRUE(drive->http().log(QStringLiteral("/drive/v3/files/") + id).first().header("authorization").startsWith("Bearer "));
}

TEST_F(GoogleDriveTest, CancellingTheOperationsLetsADownloadFinishAndReport)
{
    ASSERT_TRUE(signIn());
    const QString id = drive->addFile(drive->rootId(), QStringLiteral("slow.pdf"), "%PDF-1.4 slow");
    // The delay keeps the request unanswered when cancelAllOperations is called; otherwise the
    // download might already be over.
    drive->http().delay(QStringLiteral("/drive/v3/files/") + id, 400);
    Recorder r;
    VUQGoogleDriveService *w = wrapper(r);
    w->downloadFile(QStringLiteral("slow.pdf"), QYLDriveClient::shared().mediaUrl(id).toString(), local.path());
    w->cancelAllOperations();
    ASSERT_TRUE(waitEvent(r, "endDownload"));
    EXPECT_EQ(TestSupport::readFile(local.filePath(QStringLiteral("slow.pdf"))), QByteArray("%PDF-1.4 slow"));
}

TEST_F(GoogleDriveTest, UploadsCarryTheirMimeTypeAndGoIntoTheRootWithoutAFolder)
{
    ASSERT_TRUE(signIn());
    Recorder r;
    VUQGoogleDriveService *w = wrapper(r);
    w->setExtensions(QStringList{QStringLiteral("pdf")});
    const QString docx = writeLocal(QStringLiteral("letter.docx"), "PK fake word file");
    // With no name given, the name of the local file is used, and with no folder, "root". The
    // report further down holds these substituted values.
    w->uploadFile(QString(), docx, QString());
    ASSERT_TRUE(waitEvent(r, "endUpload"));
    const QStringList ids = drive->idsNamed(QStringLiteral("letter.docx"));
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(drive->mimeType(ids.first()), QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"));
    EXPECT_EQ(drive->fileData(ids.first()), QByteArray("PK fake word file"));
    EXPECT_EQ(r.uploadEnds.value(0), (QStringList{QStringLiteral("letter.docx"), docx, QStringLiteral("root")}));
    // The session was opened on the upload address with the name, the root as parent and the type.
    const auto starts = drive->http().log(QStringLiteral("/upload/drive/v3/files"));
    // A resumable upload takes two requests on this path: the first opens the session with the
    // metadata, the second sends the bytes.
    ASSERT_EQ(starts.size(), 2);
    EXPECT_EQ(starts[0].query.queryItemValue(QStringLiteral("uploadType")), QStringLiteral("resumable"));
    EXPECT_TRUE(starts[0].body.contains("\"parents\":[\"root\"]"));
    // The upload lists the current folder again (the root, once the upload ended).
    EXPECT_TRUE(TestSupport::waitFor([&] { return r.has("endLoad"); }));

    // A file of no known type goes as octet-stream; one given a name keeps that name.
    r.events.clear();
    const QString odd = writeLocal(QStringLiteral("data.zzqq"), "bytes");
    // The root is named here by its real id and not by the alias, and the given name replaces that
    // of the local file.
    w->uploadFile(QStringLiteral("renamed.zzqq"), odd, drive->rootId());
    ASSERT_TRUE(waitEvent(r, "endUpload"));
    ASSERT_EQ(drive->idsNamed(QStringLiteral("renamed.zzqq")).size(), 1);
    EXPECT_EQ(drive->mimeType(drive->idsNamed(QStringLiteral("renamed.zzqq")).first()), QStringLiteral("application/octet-stream"));
}

// Covers a path that does not exist and one that is a folder. Both are refused before uploadFile
// returns, as the events are compared without a wait, and both report a failure without an error.
TEST_F(GoogleDriveTest, UploadingAMissingFileFailsWithoutAnErrorAndSendsNothing)
{
    ASSERT_TRUE(signIn());
    drive->http().clearLog();
    Recorder r;
    VUQGoogleDriveService *w = wrapper(r);
    w->uploadFile(QStringLiteral("nothing.pdf"), local.filePath(QStringLiteral("nothing.pdf")), QStringLiteral("root"));
    EXPECT_EQ(r.events, (QStringList{"beginUpload", "failUpload"}));
    w->uploadFile(QStringLiteral("folder"), local.path(), QStringLiteral("root"));
    EXPECT_EQ(r.events, (QStringList{"beginUpload", "failUpload", "beginUpload", "failUpload"}));
    // Leaves time for a request sent by mistake to reach the fake, so that the empty log below
    // means something.
    QTest::qWait(100);
    EXPECT_TRUE(drive->http().log().isEmpty());
    EXPECT_EQ(drive->itemCount(), 0);
}

TEST_F(GoogleDriveTest, AResumableUploadWhoseConnectionDropsFailsAndLeavesNoFile)
{
    ASSERT_TRUE(signIn());
    // The file has 256 KiB and the connection is cut after 16 KiB, so the cut falls into the
    // content and not into the much smaller request that opens the session.
    const QString path = writeLocal(QStringLiteral("big.pdf"), bytesOf(256 * 1024, 3));
    drive->http().dropRequestAfter(QStringLiteral("/upload/drive/v3/files"), 16 * 1024);
    Recorder r;
    VUQGoogleDriveService *w = wrapper(r);
    w->uploadFile(QStringLiteral("big.pdf"), path, QStringLiteral("root"));
    ASSERT_TRUE(waitEvent(r, "failUpload(error)"));
    drive->http().dropRequestAfter(QStringLiteral("/upload/drive/v3/files"), -1);
    EXPECT_FALSE(r.has("endUpload"));
    EXPECT_TRUE(drive->idsNamed(QStringLiteral("big.pdf")).isEmpty());
    // Counts all items and not just those with this name, so a half-made entry under another name
    // would show too.
    EXPECT_EQ(drive->itemCount(), 0);
}

TEST_F(GoogleDriveTest, ARefreshRefusedOtherwiseThanInvalidGrantKeepsTheSignIn)
{
    // Tokens that are stale at once: every request refreshes first.
    oauth->setExpiresIn(30);
    ASSERT_TRUE(signIn());
    Recorder r;
    VUQGoogleDriveService *w = wrapper(r);
    w->setExtensions(QStringList{QStringLiteral("pdf")});
    ASSERT_TRUE(w->isAuthorized());
    // A 500 from the token address says that the server failed and not that the grant was refused.
    // The listing therefore ends with an error, but the sign-in stays.
    oauth->http().failWith(QStringLiteral("/token"), 500, -1, 1);
    listed(w, r, QStringLiteral("root"));
    EXPECT_TRUE(r.has("errorLoad(error)"));
    EXPECT_FALSE(r.has("errorAuth"));
    EXPECT_TRUE(w->isAuthorized());

    // The next refresh goes through again.
    listed(w, r, QStringLiteral("root"));
    EXPECT_TRUE(r.has("endLoad"));

    // A refused grant signs out, with the error call-back and no error.
    oauth->setRefuseRefresh(true);
    listed(w, r, QStringLiteral("root"));
    // The listing helper waits only for the load to end, so the report of the sign-out gets its
    // own wait.
    ASSERT_TRUE(waitEvent(r, "errorAuth"));
    EXPECT_FALSE(w->isAuthorized());
    EXPECT_FALSE(QYLDriveClient::shared().isAuthorized());
}

TEST_F(GoogleDriveTest, ASignInNeverAnsweredReportsNothingAndDeleteWithoutIdReportsNoError)
{
    // The browser takes the address but does not go on with it, so the sign-in stays open until it
    // is cancelled below.
    browser->setIgnore(true);
    ASSERT_TRUE(TestSupport::waitFor([&] { return QYLDriveClient::shared().signIn().isTokenRead(); }));
    Recorder r;
    VUQGoogleDriveService *w = wrapper(r);
    w->authorizeInViewController(nullptr);
    ASSERT_TRUE(QYLDriveClient::shared().signIn().isSigningIn());
    QYLDriveClient::shared().signIn().cancelSignIn();
    // Gives a late call-back time to arrive, so that the empty event list shows that cancelling
    // really reports nothing.
    QTest::qWait(50);
    EXPECT_TRUE(r.events.isEmpty());
    EXPECT_FALSE(w->isAuthorized());

    w->deleteFileAtPath(QString());
    // The failure comes at once and without a beginDelete before it, since there is no id to send.
    EXPECT_EQ(r.events, QStringList{"errorDelete"});

    // tryToAuthorize without a stored token: begin, then an error without one.
    r.events.clear();
    w->tryToAuthorize();
    // The second event may come later than the call, so the test waits for two events before
    // comparing their order.
    EXPECT_TRUE(TestSupport::waitFor([&] { return r.events.size() == 2; }));
    EXPECT_EQ(r.events, (QStringList{"beginAuth", "errorAuth"}));
}

// The fake's calls that the sync operations send, straight through an HTTP client.
TEST_F(GoogleDriveTest, TheFakeDriveAnswersMultipartResumableAndChanges)
{
    ASSERT_TRUE(signIn());
    // This client is separate from the shared one but uses its sign-in, so its requests carry the
    // same token.
    QYLCloudHttpClient http(QStringLiteral("Google Drive"), &QYLDriveClient::shared().signIn());
    // Sends one request, waits for the answer and returns the status with the body as a JSON
    // object. An answer without a body, such as a 204, gives an empty object. The reply may still
    // be read after deleteLater, because it is destroyed only when control returns to the event
    // loop.
    auto call = [&](const QByteArray &method, const QString &path, const QString &query, const QByteArray &body = {},
                    const QList<QPair<QByteArray, QByteArray>> &headers = {}) {
        QYLCloudRequest r;
        r.method = method;
        r.url = drive->http().url(path);
        r.url.setQuery(query);
        r.body = body;
        r.headers = headers;
        QYLCloudReply *reply = sendAndWait(http, r);
        reply->deleteLater();
        return qMakePair(reply->status(), QJsonDocument::fromJson(reply->body()).object());
    };
    // The token is taken before anything is changed, so that the list of changes further down
    // covers all that this test does.
    const auto start = call("GET", QStringLiteral("/drive/v3/changes/startPageToken"), QString());
    ASSERT_EQ(start.first, 200);
    const QString token = start.second.value(QStringLiteral("startPageToken")).toString();

    // A multipart create: the metadata part, then the media part.
    const QByteArray multipart = "--b1\r\nContent-Type: application/json\r\n\r\n{\"name\":\"m.pdf\",\"parents\":[\"root\"]}\r\n"
                                 "--b1\r\nContent-Type: application/pdf\r\n\r\n%PDF-1.4 m\r\n--b1--\r\n";
    const auto created = call("POST", QStringLiteral("/upload/drive/v3/files"), QStringLiteral("uploadType=multipart"), multipart,
                              {{"Content-Type", "multipart/related; boundary=b1"}});
    ASSERT_EQ(created.first, 200);
    const QString id = created.second.value(QStringLiteral("id")).toString();
    EXPECT_EQ(drive->fileData(id), QByteArray("%PDF-1.4 m"));
    EXPECT_EQ(created.second.value(QStringLiteral("md5Checksum")).toString(),
              QString::fromLatin1(QCryptographicHash::hash("%PDF-1.4 m", QCryptographicHash::Md5).toHex()));
    const QString firstRevision = drive->headRevisionId(id);

    // A resumable update in two pieces, with the status query between them.
    QYLCloudRequest open;
    // A PATCH on an existing id replaces the content of that file, where a POST would create a new
    // one. The answer has no session in its body; its address comes in the Location header and is
    // the target of the PUTs below.
    open.method = "PATCH";
    open.url = drive->http().url(QStringLiteral("/upload/drive/v3/files/") + id);
    open.url.setQuery(QStringLiteral("uploadType=resumable"));
    open.body = "{}";
    QYLCloudReply *opened = sendAndWait(http, open);
    ASSERT_EQ(opened->status(), 200);
    const QUrl session = QUrl::fromEncoded(opened->header("Location"));
    opened->deleteLater();
    // Sends one piece to the session and returns the status with the Range header, which tells how
    // much the server holds so far.
    auto put = [&](const QByteArray &body, const QByteArray &range) {
        QYLCloudRequest r;
        r.method = "PUT";
        r.url = session;
        r.body = body;
        r.headers = {{"Content-Range", range}};
        QYLCloudReply *reply = sendAndWait(http, r);
        reply->deleteLater();
        return qMakePair(reply->status(), reply->header("Range"));
    };
    // 308 is a redirect status to the client, without a Location it is the answer itself.
    EXPECT_EQ(put("%PDF-1.4 ", "bytes 0-8/15"), qMakePair(308, QByteArray("bytes=0-8")));
    // An empty body with "*" in place of a range only asks how far the upload has come. The answer
    // must be the same as after the first piece.
    EXPECT_EQ(put(QByteArray(), "bytes */15"), qMakePair(308, QByteArray("bytes=0-8")));
    EXPECT_EQ(put("second", "bytes 9-14/15").first, 200);
    EXPECT_EQ(drive->fileData(id), QByteArray("%PDF-1.4 second"));
    // Replacing the content must give the file a new head revision, or a change could not be told
    // from the revision id.
    EXPECT_NE(drive->headRevisionId(id), firstRevision);

    // A copy, and the deletion of the original; the changes list pages and shows the removal.
    const auto copied = call("POST", QStringLiteral("/drive/v3/files/%1/copy").arg(id), QString(), "{\"name\":\"c.pdf\"}");
    ASSERT_EQ(copied.first, 200);
    const QString copyId = copied.second.value(QStringLiteral("id")).toString();
    // The copy is compared before the original is deleted, and it must hold the updated content
    // and not that of the first revision.
    EXPECT_EQ(drive->fileData(copyId), QByteArray("%PDF-1.4 second"));
    EXPECT_EQ(call("DELETE", QStringLiteral("/drive/v3/files/") + id, QString()).first, 204);
    EXPECT_FALSE(drive->exists(id));
    QStringList seen;
    QString page = token, newStart;
    // A page carries either a token for the next one or, at the end, the new start token that
    // stops the loop. With two changes on a page, four changes take two rounds; the limit of ten
    // keeps a wrong answer from looping for ever.
    for (int guard = 0; guard < 10 && newStart.isEmpty(); ++guard) {
        const auto changes = call("GET", QStringLiteral("/drive/v3/changes"), QStringLiteral("pageSize=2&pageToken=") + page);
        ASSERT_EQ(changes.first, 200);
        for (const QJsonValue &c : changes.second.value(QStringLiteral("changes")).toArray())
            seen.append(c.toObject().value(QStringLiteral("fileId")).toString()
                        + (c.toObject().value(QStringLiteral("removed")).toBool() ? QStringLiteral(":removed") : QString()));
        page = changes.second.value(QStringLiteral("nextPageToken")).toString();
        newStart = changes.second.value(QStringLiteral("newStartPageToken")).toString();
    }
    // The four entries are the creation, the update, the copy and the deletion. All three for the
    // original are marked as removed, because an entry shows the state of the file when the list
    // is asked for and not when the change was made.
    EXPECT_EQ(seen, (QStringList{id + QStringLiteral(":removed"), id + QStringLiteral(":removed"), copyId, id + QStringLiteral(":removed")}));
    // Asking again from the new start token must give nothing, since no change came after it.
    EXPECT_EQ(call("GET", QStringLiteral("/drive/v3/changes"), QStringLiteral("pageToken=") + newStart).second.value(QStringLiteral("changes")).toArray().size(), 0);

    // The name and trashed forms of the query.
    drive->setTrashed(copyId, true);
    // The query holds spaces, quotes and an equals sign, so it is percent-encoded before it goes
    // into the address. The copy is in the trash by now: the first form must find nothing and the
    // second exactly one file.
    const auto named = call("GET", QStringLiteral("/drive/v3/files"), QStringLiteral("q=") + QString::fromLatin1(QUrl::toPercentEncoding(
                                                                          QStringLiteral("name = 'c.pdf' and trashed = false"))));
    EXPECT_EQ(named.second.value(QStringLiteral("files")).toArray().size(), 0);
    const auto trashed = call("GET", QStringLiteral("/drive/v3/files"), QStringLiteral("q=") + QString::fromLatin1(QUrl::toPercentEncoding(
                                                                            QStringLiteral("name = 'c.pdf' and trashed = true"))));
    EXPECT_EQ(trashed.second.value(QStringLiteral("files")).toArray().size(), 1);
}
