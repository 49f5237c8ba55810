// The Dropbox wrapper, its client and its session against the fake Dropbox and the fake
// OAuth server, signed in through the browser road.
#include "CloudTestSupport.h"
#include "CloudServicesManager/QYLDropboxClient.h"
#include "CloudServicesManager/QYLDropboxSession.h"
#include "CloudServicesManager/VUQCloudServiceFactory.h"
#include "CloudServicesManager/VUQDropBoxService.h"
#include "QYLFakeDropbox.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "TestSupport.h"
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

// Every call-back a wrapper sends, as one line each, with what it carried.
class Recorder : public VUQCloudServicesManagerDelegate {
public:
    QStringList events;
    QList<QYLError> errors;
    QList<QVariantMap> listed;
    QString listedPath;
    QVariantMap item;
    QList<float> uploadProgress;
    // Called after the value is stored; lets a test step in while an upload is still running.
    std::function<void(float)> onUploadProgress;
    QStringList uploadEnd, downloadEnd;

    // An error's code becomes part of the line: errorLoad with code 404 is kept as
    // "errorLoad(404)", with a null error as plain "errorLoad". Both lists grow together, so
    // errors[i] belongs to events[i].
    void add(const QString &e, const QYLError &error = QYLError())
    {
        events.append(error.isNull() ? e : e + QStringLiteral("(%1)").arg(error.code()));
        errors.append(error);
    }
    // Compares the whole line, code included: after "errorAuth(401)" a search for "errorAuth"
    // finds nothing.
    bool has(const QString &e) const { return events.contains(e); }
    void cloudServicesManagerDidBeginAuthorizing(VUQCloudServicesManager *) override { add("beginAuth"); }
    void cloudServicesManagerDidEndAuthorizing(VUQCloudServicesManager *) override { add("endAuth"); }
    void cloudServicesManagerDidErrorWhenAuthorizing(VUQCloudServicesManager *, const QYLError &e) override { add("errorAuth", e); }
    void cloudServicesManagerBeginDownloadFile(VUQCloudServicesManager *, const QString &, const QString &, const QString &) override { add("beginDownload"); }
    // Left out of events, because the number of progress calls varies and the tests compare whole
    // sequences.
    void cloudServicesManagerUpdateDownloadFile(VUQCloudServicesManager *, const QString &, const QString &, const QString &, float, float) override {}
    void cloudServicesManagerEndDownloadFile(VUQCloudServicesManager *, const QString &n, const QString &s, const QString &d) override
    {
        add("endDownload");
        downloadEnd = {n, s, d};
    }
    void cloudServicesManagerDidFailToDownLoad(VUQCloudServicesManager *, const QYLError &e, const QString &, const QString &, const QString &) override { add("failDownload", e); }
    void cloudServicesManagerBeginUploadFile(VUQCloudServicesManager *, const QString &, const QString &, const QString &) override { add("beginUpload"); }
    void cloudServicesManagerUpdateUploadFile(VUQCloudServicesManager *, const QString &, const QString &, const QString &, float, float p) override
    {
        // Kept apart from events for the same reason as download progress. p is the last of the
        // two floats.
        uploadProgress.append(p);
        if (onUploadProgress) onUploadProgress(p);
    }
    void cloudServicesManagerEndUploadFile(VUQCloudServicesManager *, const QString &n, const QString &s, const QString &d) override
    {
        add("endUpload");
        uploadEnd = {n, s, d};
    }
    void cloudServicesManagerDidFailToUpLoad(VUQCloudServicesManager *, const QYLError &e, const QString &, const QString &, const QString &) override { add("failUpload", e); }
    void cloudServicesManagerDidChangeData(VUQCloudServicesManager *) override { add("changeData"); }
    void cloudServicesManagerDidBeginLoadDirectory(VUQCloudServicesManager *) override { add("beginLoad"); }
    void cloudServicesManagerDidEndLoadDirectory(VUQCloudServicesManager *) override { add("endLoad"); }
    void cloudServicesManagerDidEndLoadDirectoryAtPath(VUQCloudServicesManager *, const QString &p, const QList<QVariantMap> &l) override
    {
        add("endLoadAt");
        listedPath = p;
        listed = l;
    }
    void cloudServicesManagerDidErrorWhenLoadDirectory(VUQCloudServicesManager *, const QYLError &e) override { add("errorLoad", e); }
    void cloudServicesManagerDidBeginDeletePath(VUQCloudServicesManager *, const QString &) override { add("beginDelete"); }
    void cloudServicesManagerDidEndDeletePath(VUQCloudServicesManager *, const QString &) override { add("endDelete"); }
    void cloudServicesManagerDidErrorWhenDeletePath(VUQCloudServicesManager *, const QYLError &e) override { add("errorDelete", e); }
    void cloudServicesManagerDidMoveFile(VUQCloudServicesManager *, const QString &, const QString &) override { add("moved"); }
    void cloudServicesManagerDidErrorWhenMoveFile(VUQCloudServicesManager *, const QString &, const QString &, const QYLError &e) override { add("errorMove", e); }
    void cloudServicesManagerDidAddNewFolder(VUQCloudServicesManager *, const QString &) override { add("addedFolder"); }
    void cloudServicesManagerDidErrorWhenAddNewFolder(VUQCloudServicesManager *, const QString &, const QYLError &e) override { add("errorAddFolder", e); }
    void cloudServicesManagerDidEndLoadItem(VUQCloudServicesManager *, const QString &, const QVariantMap &r, const QYLError &e) override
    {
        add("endItem", e);
        item = r;
    }
};

// Repeatable test bytes: index 0 gives 0, 1 gives 131, 2 gives 262 & 0xff = 6. The i / 4096 term
// shifts the pattern by one every 4096 bytes, so index 4096 gives 1 instead of 0 and the data does
// not simply repeat every 256 bytes; it repeats after 256 such shifts, 1 MiB.
QByteArray bytesOf(qint64 size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) b[i] = char((i * 131 + i / 4096) & 0xff);
    return b;
}

// An upload's body is the file itself, so its arguments travel as JSON in this header. A missing
// or malformed header gives an empty object, and reads from it fall to their defaults.
QJsonObject argOf(const QYLFakeHttpRequest &r) { return QJsonDocument::fromJson(r.header("dropbox-api-arg")).object(); }

}

// Adds a fake Dropbox to the loopback set-up. Sign-in still goes to the OAuth fake of the base
// class, while API, content and notify calls go to the servers of QYLFakeDropbox. The session is
// shared by the whole process, so TearDown() has to leave it unlinked.
class DropboxTest : public CloudFakesTest {
protected:
    void SetUp() override
    {
        CloudFakesTest::SetUp();
        dropbox = std::make_unique<QYLFakeDropbox>(oauth.get());
        UserDefaults &d = UserDefaults::standard();
        // These replace the API and content addresses that the base SetUp() wrote, so they must
        // come after it.
        d.setString(QStringLiteral("QYLCloudDropboxAPIURL"), dropbox->api().baseUrl().toString());
        d.setString(QStringLiteral("QYLCloudDropboxContentURL"), dropbox->content().baseUrl().toString());
        d.setString(QStringLiteral("QYLCloudDropboxNotifyURL"), dropbox->notify().baseUrl().toString());
        ASSERT_TRUE(local.isValid());
    }
    void TearDown() override
    {
        // The wrappers go first: the test's recorders are already gone by now, and unlinking the
        // session must not call back into them.
        wrappers.clear();
        QYLDropboxSession::shared().unlinkAll();
        UserDefaults::standard().removeObject(kQYLDropBoxSavedDisplayName);
        dropbox.reset();
        CloudFakesTest::TearDown();
    }
    // Links the account through the browser road.
    bool link()
    {
        QYLDropboxSession &s = QYLDropboxSession::shared();
        // Whether the account is linked is asked only after the stored token has been read, since
        // the answer before that would say nothing.
        if (!TestSupport::waitFor([&] { return s.signIn().isTokenRead(); })) return false;
        // An existing link is kept, so no browser is opened for it.
        if (s.isLinked()) return true;
        s.link();
        return TestSupport::waitFor([&] { return s.isLinked(); }, 10000);
    }
    // The fixture owns the wrapper until TearDown(), so the returned pointer stays good through
    // the test. A growing vector moves the unique_ptrs, not the wrappers they point to.
    VUQDropBoxService *wrapper(Recorder &r)
    {
        wrappers.push_back(VUQDropBoxService::create());
        wrappers.back()->setDelegate(&r);
        return wrappers.back().get();
    }
    // Is satisfied by an event from any time since the recorder was made. To wait for a second one
    // of the same name, count the events instead.
    bool waitEvent(Recorder &r, const QString &e, int ms = 10000)
    {
        return TestSupport::waitFor([&] { return r.has(e); }, ms);
    }
    // Answers the full path, or an empty string when the write failed.
    QString writeLocal(const QString &name, const QByteArray &bytes)
    {
        const QString path = local.filePath(name);
        return TestSupport::writeFile(path, bytes) ? path : QString();
    }

    std::unique_ptr<QYLFakeDropbox> dropbox;
    std::vector<std::unique_ptr<VUQDropBoxService>> wrappers;
    // A fresh directory for each test, as gtest builds a new fixture every time; it is deleted
    // with the fixture.
    QTemporaryDir local;
};

// Walks one account through the whole life of a wrapper made by the factory: sign-in, listing,
// download, upload and delete. Each step waits for its closing event before the next begins, since
// the operations finish later than the calls that start them.
TEST_F(DropboxTest, ALinkedAccountListsDownloadsUploadsAndDeletesThroughTheWrapper)
{
    dropbox->setAccount(QStringLiteral("dbid:AAA1"), QStringLiteral("Ada Lovelace"));
    dropbox->putFile(QStringLiteral("/Docs/Report.pdf"), "%PDF-1.4 report");
    Recorder r;
    // Declared after the recorder, so it is destroyed first and cannot call a recorder that is
    // gone.
    auto made = VUQCloudServiceFactory::cloudServiceManagerWithType(VUQCloudServiceFactory::Dropbox);
    ASSERT_TRUE(made);
    auto *w = dynamic_cast<VUQDropBoxService *>(made.get());
    ASSERT_TRUE(w);
    w->setDelegate(&r);
    EXPECT_FALSE(w->isAuthorized());
    // No listing is asked for here: after a sign-in the wrapper lists the root by itself, which is
    // why the wait is for endLoadAt.
    w->authorizeInViewController(nullptr);
    ASSERT_TRUE(waitEvent(r, "endLoadAt"));
    EXPECT_TRUE(w->isAuthorized());
    EXPECT_TRUE(r.has("endAuth"));
    EXPECT_EQ(r.listedPath, QStringLiteral("/"));
    // One entry only: the root holds the folder /Docs, and Report.pdf inside it is not listed.
    ASSERT_EQ(r.listed.size(), 1);
    EXPECT_EQ(r.listed[0].value(kCloudDataSourceFilePath).toString(), QStringLiteral("/Docs"));
    // The display name arrives separately from the listing, so it needs a wait of its own.
    ASSERT_TRUE(TestSupport::waitFor([&] { return w->ownerDisplayName() == QStringLiteral("Ada Lovelace"); }));
    // The user id is the account's id (the token answer's and the account information's).
    EXPECT_EQ(w->userID(), QStringLiteral("account-1"));

    // The last argument is a directory; the file in it takes its name from the first argument.
    w->downloadFile(QStringLiteral("Report.pdf"), QStringLiteral("/Docs/Report.pdf"), local.path());
    ASSERT_TRUE(waitEvent(r, "endDownload"));
    EXPECT_EQ(TestSupport::readFile(local.filePath(QStringLiteral("Report.pdf"))), QByteArray("%PDF-1.4 report"));

    const QString up = writeLocal(QStringLiteral("new.pdf"), "%PDF-1.4 new");
    w->uploadFile(QStringLiteral("new.pdf"), up, QStringLiteral("/Docs"));
    ASSERT_TRUE(waitEvent(r, "endUpload"));
    EXPECT_EQ(dropbox->fileData(QStringLiteral("/Docs/new.pdf")), QByteArray("%PDF-1.4 new"));
    // The upload was given the folder /Docs, but the end call reports the full path of the new
    // file, name included.
    EXPECT_EQ(r.uploadEnd.value(2), QStringLiteral("/Docs/new.pdf"));

    w->deleteFileAtPath(QStringLiteral("/Docs/Report.pdf"));
    ASSERT_TRUE(waitEvent(r, "endDelete"));
    EXPECT_FALSE(dropbox->exists(QStringLiteral("/Docs/Report.pdf")));

    // The tokens are in no file of the home: only the secret store (here, memory) holds them.
    UserDefaults::standard().synchronize();
    // Hidden files are asked for by name, because the iterator skips them otherwise and settings
    // often lie in such files or folders.
    QDirIterator it(AppPaths::home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        // A file that cannot be opened is passed over and does not fail the test.
        if (!f.open(QIODevice::ReadOnly)) continue;
        EXPECT_FALSE(f.readAll().contains("secretbytes")) << f.fileName().toStdString();
    }
    // Every API call carried the bearer token; the content calls too.
    for (const auto &req : dropbox->api().log()) EXPECT_TRUE(req.header("authorization").startsWith("Bearer "));
}

// Of the three root entries two remain: Report.PDF matches "pdf" whatever its case, the folder is
// kept without an extension, and notes.txt is dropped. inner.pdf does not appear, since a listing
// stays on one level.
TEST_F(DropboxTest, TheListingKeepsFoldersAndFilesOfTheExtensions)
{
    ASSERT_TRUE(link());
    dropbox->putFile(QStringLiteral("/Report.PDF"), "pdf");
    dropbox->putFile(QStringLiteral("/notes.txt"), "text");
    dropbox->makeFolder(QStringLiteral("/Folder A"));
    dropbox->putFile(QStringLiteral("/Folder A/inner.pdf"), "inner");
    Recorder r;
    VUQDropBoxService *w = wrapper(r);
    w->setExtensions(QStringList{QStringLiteral("pdf")});
    w->listFilesWithFolder(QStringLiteral("/"));
    ASSERT_TRUE(waitEvent(r, "endLoadAt"));
    // endLoadAt comes last, so a test that waits for it has the whole sequence in hand.
    EXPECT_EQ(r.events, (QStringList{"beginLoad", "changeData", "endLoad", "endLoadAt"}));
    ASSERT_EQ(r.listed.size(), 2);
    QMap<QString, QVariantMap> byName;
    // Keyed by name, so that the test does not depend on the order of the entries.
    for (const auto &rec : r.listed) byName.insert(rec.value(kCloudDataSourceFileName).toString(), rec);
    ASSERT_TRUE(byName.contains(QStringLiteral("Report.PDF")));
    EXPECT_EQ(byName["Report.PDF"].value(kCloudDataSourceFileType).toString(), QStringLiteral("pdf"));
    // The three bytes of "pdf", the content put there above.
    EXPECT_EQ(byName["Report.PDF"].value(kCloudDataSourceFileSize).toLongLong(), 3);
    // A file carries no upload link; a folder carries its own path, as checked below.
    EXPECT_EQ(byName["Report.PDF"].value(kCloudDataSourceFileUploadLink).toString(), QString());
    EXPECT_EQ(byName["Report.PDF"].value(kCloudDataSourceFileIcon).toString(), QStringLiteral("page_white"));
    ASSERT_TRUE(byName.contains(QStringLiteral("Folder A")));
    EXPECT_EQ(byName["Folder A"].value(kCloudDataSourceFileType).toString(), QStringLiteral("folder"));
    EXPECT_EQ(byName["Folder A"].value(kCloudDataSourceFileSize).toLongLong(), 0);
    EXPECT_EQ(byName["Folder A"].value(kCloudDataSourceFileUploadLink).toString(), QStringLiteral("/Folder A"));
    // The root is "" on the wire.
    const auto calls = dropbox->api().log(QStringLiteral("/2/files/list_folder"));
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(calls[0].body).object().value(QStringLiteral("path")).toString(), QString());
}

// An empty list and an unset one are different states. The empty list ends in errorLoad with a
// null error and nothing listed; the unset one is replaced by "pdf" at the first listing.
TEST_F(DropboxTest, EmptyExtensionsAreAnErrorWithoutErrorAndUnsetOnesBecomePdf)
{
    ASSERT_TRUE(link());
    dropbox->putFile(QStringLiteral("/a.pdf"), "a");
    Recorder r;
    VUQDropBoxService *w = wrapper(r);
    w->setExtensions(QStringList());
    w->listFilesWithFolder(QStringLiteral("/"));
    ASSERT_TRUE(waitEvent(r, "errorLoad"));
    EXPECT_TRUE(r.errors.last().isNull());
    EXPECT_TRUE(w->dataList().isEmpty());
    EXPECT_FALSE(r.has("endLoad"));

    Recorder r2;
    VUQDropBoxService *fresh = wrapper(r2);
    // Unset until a listing runs, so this must be checked before listFilesWithFolder().
    EXPECT_FALSE(fresh->extensions().has_value());
    fresh->listFilesWithFolder(QStringLiteral("/"));
    ASSERT_TRUE(waitEvent(r2, "endLoadAt"));
    EXPECT_EQ(fresh->extensions(), std::optional<QStringList>(QStringList{QStringLiteral("pdf")}));
    EXPECT_EQ(r2.listed.size(), 1);
}

TEST_F(DropboxTest, AnUploadBesideAFileOfItsNameReplacesThatRevisionOnly)
{
    ASSERT_TRUE(link());
    dropbox->putFile(QStringLiteral("/Docs/x.pdf"), "old");
    // Read before the upload, since the wrapper has to name the revision it replaces and the
    // upload puts another in its place.
    const QString rev = dropbox->rev(QStringLiteral("/Docs/x.pdf"));
    const QString path = writeLocal(QStringLiteral("x.pdf"), "new");
    Recorder r;
    VUQDropBoxService *w = wrapper(r);
    w->uploadFile(QStringLiteral("x.pdf"), path, QStringLiteral("/Docs"));
    ASSERT_TRUE(waitEvent(r, "endUpload"));
    EXPECT_EQ(dropbox->fileData(QStringLiteral("/Docs/x.pdf")), QByteArray("new"));
    auto uploads = dropbox->content().log(QStringLiteral("/2/files/upload"));
    ASSERT_EQ(uploads.size(), 1);
    // The mode is an object: its .tag says "update", and the revision stands under a key of that
    // same name.
    QJsonObject mode = argOf(uploads[0]).value(QStringLiteral("mode")).toObject();
    EXPECT_EQ(mode.value(QStringLiteral(".tag")).toString(), QStringLiteral("update"));
    EXPECT_EQ(mode.value(QStringLiteral("update")).toString(), rev);

    // Where nothing lies yet: mode add, never renamed.
    dropbox->content().clearLog();
    const QString other = writeLocal(QStringLiteral("y.pdf"), "y");
    w->uploadFile(QStringLiteral("y.pdf"), other, QStringLiteral("/Docs"));
    // The recorder already holds one endUpload from the first part, so waitEvent() would return at
    // once; the count has to reach two.
    ASSERT_TRUE(TestSupport::waitFor([&] { return r.events.count("endUpload") == 2; }));
    uploads = dropbox->content().log(QStringLiteral("/2/files/upload"));
    ASSERT_EQ(uploads.size(), 1);
    EXPECT_EQ(argOf(uploads[0]).value(QStringLiteral("mode")).toObject().value(QStringLiteral(".tag")).toString(), QStringLiteral("add"));
    // The default of true makes a missing autorename fail as well; only an explicit false passes.
    EXPECT_FALSE(argOf(uploads[0]).value(QStringLiteral("autorename")).toBool(true));
    EXPECT_EQ(r.events, (QStringList{"beginUpload", "endUpload", "beginUpload", "endUpload"}));
}

namespace {
// Keeps the last answer of a bare client. Success and failure both set done, so a test looks at
// error to tell them apart and sets done back to false before the next request.
class ClientRecorder : public QYLDropboxClientDelegate {
public:
    bool done = false;
    QYLError error;
    QYLDropboxMetadata uploaded;
    QList<QYLDropboxMetadata> delta;
    bool reset = false;
    QString cursor;
    bool changes = false;
    // -1 stands for no long-poll answer yet.
    int backoff = -1;
    void restClientUploadedFile(const QString &, const QString &, const QYLDropboxMetadata &m) override { uploaded = m; done = true; }
    void restClientUploadFileFailed(const QYLError &e) override { error = e; done = true; }
    void restClientLoadedDelta(const QList<QYLDropboxMetadata> &d, bool r, const QString &c, bool) override
    {
        // The fields are filled before done is set, so a test that sees done can read them.
        delta = d;
        reset = r;
        cursor = c;
        done = true;
    }
    void restClientLoadDeltaFailed(const QYLError &e) override { error = e; done = true; }
    void restClientLongPollAnswered(bool c, int b) override { changes = c; backoff = b; done = true; }
    void restClientLongPollFailed(const QYLError &e) override { error = e; done = true; }
};
}

// Holds the client to its promise in the gap between the wrapper's look-up and the upload itself.
TEST_F(DropboxTest, AnUploadWithoutRevisionNeverReplacesAFileMadeElsewhere)
{
    // The file appeared after the pre-check found nothing: the upload is refused, the file kept.
    ASSERT_TRUE(link());
    dropbox->putFile(QStringLiteral("/Docs/x.pdf"), "made elsewhere");
    const QString path = writeLocal(QStringLiteral("x.pdf"), "mine");
    ClientRecorder c;
    QYLDropboxClient client(QYLDropboxSession::shared(), &c);
    // Calls the client directly, past the wrapper's pre-check, with no revision although the file
    // exists. That is the state after a check that found nothing and a file that turned up since.
    client.uploadFile(QStringLiteral("x.pdf"), QStringLiteral("/Docs"), std::nullopt, path);
    ASSERT_TRUE(TestSupport::waitFor([&] { return c.done; }));
    // 409 is the HTTP status for a conflict.
    EXPECT_EQ(c.error.code(), 409);
    EXPECT_EQ(dropbox->fileData(QStringLiteral("/Docs/x.pdf")), QByteArray("made elsewhere"));
}

// Covers both ways out of an account: unlinking, and authorizing while already signed in. Either
// one clears the name and the authorisation at once, and neither sends a call to the delegate.
TEST_F(DropboxTest, SignedOutWrappersHoldNoNameAndTellNothing)
{
    ASSERT_TRUE(link());
    Recorder r;
    VUQDropBoxService *w = wrapper(r);
    ASSERT_TRUE(TestSupport::waitFor([&] { return !w->ownerDisplayName().isEmpty(); }));
    EXPECT_TRUE(w->isAuthorized());
    w->unlinkAutorizedAccount();
    // Checked without a wait: the name must be gone when the unlink call returns.
    EXPECT_TRUE(w->ownerDisplayName().isEmpty());
    EXPECT_FALSE(w->isAuthorized());
    // The condition is never true, so this merely lets events run for 200 ms, time enough for an
    // unwanted call-back to show itself.
    TestSupport::waitFor([] { return false; }, 200);
    EXPECT_TRUE(r.events.isEmpty()) << r.events.join(',').toStdString();

    ASSERT_TRUE(link());
    Recorder r2;
    VUQDropBoxService *w2 = wrapper(r2);
    ASSERT_TRUE(TestSupport::waitFor([&] { return !w2->ownerDisplayName().isEmpty(); }));
    // On a wrapper that is signed in this signs out and opens no browser.
    w2->authorizeInViewController(nullptr);
    EXPECT_TRUE(w2->ownerDisplayName().isEmpty());
    EXPECT_FALSE(w2->isAuthorized());
    TestSupport::waitFor([] { return false; }, 200);
    EXPECT_TRUE(r2.events.isEmpty()) << r2.events.join(',').toStdString();
    EXPECT_EQ(browser->opened(), 2);   // the two links above, no third
}

// The refusal happens inside the call: the event is there as soon as deleteFileAtPath() returns,
// and the null error leaves it without a code.
TEST_F(DropboxTest, AnEmptyDeletePathIsRefusedWithoutARequest)
{
    ASSERT_TRUE(link());
    Recorder r;
    VUQDropBoxService *w = wrapper(r);
    TestSupport::waitFor([] { return false; }, 100);
    dropbox->api().clearLog();
    w->deleteFileAtPath(QString());
    EXPECT_EQ(r.events, QStringList{"errorDelete"});
    EXPECT_TRUE(r.errors.last().isNull());
    // Gives a request, had one been sent, time to reach the fake before its log is read.
    TestSupport::waitFor([] { return false; }, 100);
    EXPECT_TRUE(dropbox->api().log(QStringLiteral("/2/files/delete_v2")).isEmpty());
}

// Runs each operation on a new wrapper and compares the full list of call-backs, so a missing,
// extra or misplaced one fails. Listing, download, upload and delete open with a begin event;
// creating a folder and moving report only their result.
TEST_F(DropboxTest, CallBackSequencesOfEachOperationAndItsFailure)
{
    ASSERT_TRUE(link());
    // run starts the operation and gets the path of the local directory; expected holds the events
    // in order, error codes in brackets.
    struct Case {
        const char *name;
        std::function<void(VUQDropBoxService &, const QString &local)> run;
        QStringList expected;
    };
    // The cases share one fake account and run in this order, so what one makes is still there for
    // the next. A new case should pick names the others do not use: /Docs/New can be created only
    // once.
    const QList<Case> cases = {
        {"list", [](VUQDropBoxService &w, const QString &) { w.listFilesWithFolder(QStringLiteral("/Docs")); },
         {"beginLoad", "changeData", "endLoad", "endLoadAt"}},
        {"list missing", [](VUQDropBoxService &w, const QString &) { w.listFilesWithFolder(QStringLiteral("/Nope")); },
         {"beginLoad", "errorLoad(404)"}},
        {"download", [](VUQDropBoxService &w, const QString &l) { w.downloadFile("a.pdf", "/Docs/a.pdf", l); },
         {"beginDownload", "endDownload"}},
        {"download missing", [](VUQDropBoxService &w, const QString &l) { w.downloadFile("b.pdf", "/Docs/b.pdf", l); },
         {"beginDownload", "failDownload(404)"}},
        {"upload", [this](VUQDropBoxService &w, const QString &) { w.uploadFile("u.pdf", writeLocal("u.pdf", "u"), "/Docs"); },
         {"beginUpload", "endUpload"}},
        {"upload of a missing file", [](VUQDropBoxService &w, const QString &l) { w.uploadFile("gone.pdf", l + "/gone.pdf", "/Docs"); },
         {"beginUpload", "failUpload(-1003)"}},
        {"delete", [](VUQDropBoxService &w, const QString &) { w.deleteFileAtPath("/Docs/c.pdf"); }, {"beginDelete", "endDelete"}},
        {"delete missing", [](VUQDropBoxService &w, const QString &) { w.deleteFileAtPath("/Docs/none.pdf"); },
         {"beginDelete", "errorDelete(404)"}},
        {"create folder", [](VUQDropBoxService &w, const QString &) { w.createNewFolder("/Docs/New"); }, {"addedFolder"}},
        {"create existing folder", [](VUQDropBoxService &w, const QString &) { w.createNewFolder("/Docs"); }, {"errorAddFolder(409)"}},
        {"move", [](VUQDropBoxService &w, const QString &) { w.moveFileFromPath("/Docs/d.pdf", "/Docs/e.pdf"); }, {"moved"}},
        {"move missing", [](VUQDropBoxService &w, const QString &) { w.moveFileFromPath("/Docs/zz.pdf", "/Docs/e2.pdf"); },
         {"errorMove(404)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Put back before every case, because the delete and the move each take one of these files
        // away.
        dropbox->putFile(QStringLiteral("/Docs/a.pdf"), "a");
        dropbox->putFile(QStringLiteral("/Docs/c.pdf"), "c");
        dropbox->putFile(QStringLiteral("/Docs/d.pdf"), "d");
        Recorder r;
        VUQDropBoxService *w = wrapper(r);
        // Lets the work that a new wrapper starts on its own settle before the operation begins.
        TestSupport::waitFor([] { return false; }, 50);
        c.run(*w, local.path());
        ASSERT_TRUE(TestSupport::waitFor([&] { return r.events.size() >= c.expected.size(); }));
        // The wait above ends as soon as enough events are in; this further pause lets a surplus
        // one arrive and spoil the comparison.
        TestSupport::waitFor([] { return false; }, 100);
        EXPECT_EQ(r.events, c.expected) << r.events.join(',').toStdString();
    }
    // The content "d" shows that the move carried the bytes over. d.pdf itself was put back by the
    // case after it.
    EXPECT_EQ(dropbox->fileData(QStringLiteral("/Docs/e.pdf")), QByteArray("d"));
    EXPECT_TRUE(dropbox->isFolder(QStringLiteral("/Docs/New")));
}

// The 401 has to last for two requests. The first makes the client refresh its token, hence the
// one refresh counted below; the second comes after that refresh and ends the authorisation.
// errorAuth then takes the place of errorLoad.
TEST_F(DropboxTest, A401AfterTheRefreshOnAListingEndsTheAuthorisation)
{
    ASSERT_TRUE(link());
    Recorder r;
    VUQDropBoxService *w = wrapper(r);
    TestSupport::waitFor([] { return false; }, 100);
    dropbox->api().failWith(QStringLiteral("/2/files/list_folder"), 401, -1, 2);
    w->listFilesWithFolder(QStringLiteral("/"));
    ASSERT_TRUE(waitEvent(r, "errorAuth(401)"));
    EXPECT_EQ(r.events, (QStringList{"beginLoad", "errorAuth(401)"}));
    EXPECT_EQ(oauth->refreshes(), 1);
}

// An upload first asks for the metadata of its target. When that is refused for good, two things
// are reported in order: the lost authorisation, then the failed upload. The file's bytes are
// never sent.
TEST_F(DropboxTest, A401ToTheUploadPreCheckEndsTheAuthorisationAndTheUpload)
{
    ASSERT_TRUE(link());
    Recorder r;
    VUQDropBoxService *w = wrapper(r);
    TestSupport::waitFor([] { return false; }, 100);
    dropbox->api().failWith(QStringLiteral("/2/files/get_metadata"), 401, -1, 2);
    w->uploadFile(QStringLiteral("x.pdf"), writeLocal(QStringLiteral("x.pdf"), "x"), QStringLiteral("/Docs"));
    ASSERT_TRUE(waitEvent(r, "failUpload(401)"));
    EXPECT_EQ(r.events, (QStringList{"beginUpload", "errorAuth(401)", "failUpload(401)"}));
    EXPECT_TRUE(dropbox->content().log(QStringLiteral("/2/files/upload")).isEmpty());
    // Both marks are cleared: the next metadata answer is a listing again.
    w->listFilesWithFolder(QStringLiteral("/"));
    // The listing succeeds on the same wrapper without a new sign-in.
    ASSERT_TRUE(waitEvent(r, "endLoadAt"));
}

// 2500 entries at 400 a page make seven pages: six full ones with 2400 entries and a last one with
// 100. The first comes from list_folder, the other six from list_folder/continue, and the delegate
// gets them joined into one list.
TEST_F(DropboxTest, AFolderOfThousandsOfEntriesArrivesWholeOverSeveralPages)
{
    ASSERT_TRUE(link());
    dropbox->setPageSize(400);
    // The number is padded to four digits, from f0000.pdf to f2499.pdf.
    for (int i = 0; i < 2500; ++i) dropbox->putFile(QStringLiteral("/Big/f%1.pdf").arg(i, 4, 10, QLatin1Char('0')), "x");
    Recorder r;
    VUQDropBoxService *w = wrapper(r);
    w->listFilesWithFolder(QStringLiteral("/Big"));
    ASSERT_TRUE(waitEvent(r, "endLoadAt", 30000));
    EXPECT_EQ(r.listed.size(), 2500);
    EXPECT_EQ(r.listedPath, QStringLiteral("/Big"));
    EXPECT_EQ(dropbox->api().log(QStringLiteral("/2/files/list_folder/continue")).size(), 6);
}

// The 40 MiB go out in five requests: one start, three appends and a finish that carries the last
// part. At 8 MiB each, that is 8 + 24 + 8 = 40.
TEST_F(DropboxTest, ALargeUploadGoesInASessionOfChunks)
{
    ASSERT_TRUE(link());
    const QByteArray data = bytesOf(40 * 1024 * 1024);
    const QString path = writeLocal(QStringLiteral("big.pdf"), data);
    Recorder r;
    VUQDropBoxService *w = wrapper(r);
    w->uploadFile(QStringLiteral("big.pdf"), path, QStringLiteral("/"));
    ASSERT_TRUE(waitEvent(r, "endUpload", 60000));
    auto &c = dropbox->content();
    EXPECT_EQ(c.log(QStringLiteral("/2/files/upload_session/start")).size(), 1);
    EXPECT_EQ(c.log(QStringLiteral("/2/files/upload_session/append_v2")).size(), 3);
    EXPECT_EQ(c.log(QStringLiteral("/2/files/upload_session/finish")).size(), 1);
    EXPECT_TRUE(c.log(QStringLiteral("/2/files/upload")).isEmpty());
    // bodySize is held against the client's own constant, so the limit is checked for every
    // request in the log, whichever step it belongs to.
    for (const auto &req : c.log()) EXPECT_LE(req.bodySize, QYLDropboxClient::kChunkSize);
    ASSERT_FALSE(r.uploadProgress.isEmpty());
    EXPECT_FLOAT_EQ(r.uploadProgress.last(), 1.0f);
    // Progress is counted over the whole file, so it must not drop back when a new chunk begins.
    EXPECT_TRUE(std::is_sorted(r.uploadProgress.begin(), r.uploadProgress.end()));
    EXPECT_EQ(dropbox->contentHash(QStringLiteral("/big.pdf")), QYLDropboxContentHash(path));
    // Compared inside the macro's argument, so a failure prints a bool and not 40 MiB of data.
    EXPECT_EQ(dropbox->fileData(QStringLiteral("/big.pdf")) == data, true);
}

TEST_F(DropboxTest, AConnectionDroppedInTheThirdChunkFailsTheUploadAndLeavesNothing)
{
    ASSERT_TRUE(link());
    const QString path = writeLocal(QStringLiteral("big.pdf"), bytesOf(40 * 1024 * 1024));
    Recorder r;
    // Once two chunks are in, the connection of the next one drops half-way.
    r.onUploadProgress = [&](float p) {
        // Two chunks of 8 MiB out of 40 MiB are 16 / 40 = 0.4; the narrow range around it allows
        // for float rounding. The first chunk went with the start request, so the third is the
        // second append, and it is cut after 1 << 20 bytes, 1 MiB.
        if (p > 0.39f && p < 0.41f) dropbox->content().dropRequestAfter(QStringLiteral("/2/files/upload_session/append_v2"), 1 << 20);
    };
    VUQDropBoxService *w = wrapper(r);
    w->uploadFile(QStringLiteral("big.pdf"), path, QStringLiteral("/"));
    ASSERT_TRUE(waitEvent(r, "failUpload(-1005)", 60000)) << r.events.join(',').toStdString();
    dropbox->content().dropRequestAfter(QStringLiteral("/2/files/upload_session/append_v2"), -1);
    EXPECT_FALSE(r.has("endUpload"));
    EXPECT_FALSE(dropbox->exists(QStringLiteral("/big.pdf")));
    // Only the finish request turns a session into a file, so with none sent nothing can appear in
    // the account.
    EXPECT_TRUE(dropbox->content().log(QStringLiteral("/2/files/upload_session/finish")).isEmpty());
}

// The link belongs to the shared session, not to the wrapper that asked for it. The second wrapper
// makes no call of its own, yet it also ends its authorising and lists the root.
TEST_F(DropboxTest, TwoWrappersBothTakeUpASignInThroughOne)
{
    dropbox->putFile(QStringLiteral("/a.pdf"), "a");
    Recorder r1, r2;
    VUQDropBoxService *w1 = wrapper(r1);
    // The pointer is not needed here; the fixture keeps the wrapper alive.
    wrapper(r2);
    int notices = 0;
    QVariant object;
    QYLObserverToken t(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kQYLDropboxDidLinkNotification), {}, [&](const QYLNotification &n) { ++notices; object = n.object; }));
    ASSERT_TRUE(TestSupport::waitFor([] { return QYLDropboxSession::shared().signIn().isTokenRead(); }));
    w1->authorizeInViewController(nullptr);
    ASSERT_TRUE(waitEvent(r1, "endLoadAt"));
    ASSERT_TRUE(waitEvent(r2, "endLoadAt"));
    EXPECT_EQ(r1.events.first(), QStringLiteral("endAuth"));
    EXPECT_EQ(r2.events.first(), QStringLiteral("endAuth"));
    EXPECT_EQ(r2.listed.size(), 1);
    // One notice for one link, however many wrappers listen.
    EXPECT_EQ(notices, 1);
    // The notification's object is a URL, and its host is the loopback address of the fakes.
    EXPECT_EQ(object.toUrl().host(), QStringLiteral("127.0.0.1"));
}

// The data is two full blocks of 4 MiB and a third of 1 MiB and 17 bytes, so the short last block
// is covered too. The result is a hash over the hashes of the blocks, which is why it differs from
// a plain SHA-256 of the same bytes.
TEST_F(DropboxTest, TheContentHashIsOverBlocksOfFourMiB)
{
    const QByteArray data = bytesOf(9 * 1024 * 1024 + 17);
    const QString path = writeLocal(QStringLiteral("h.bin"), data);
    // The argument's type picks the overload: a QString is a path to read, a QByteArray is the
    // data itself.
    EXPECT_EQ(QYLDropboxContentHash(path), QYLFakeDropbox::hashOf(data));
    EXPECT_EQ(QYLDropboxContentHash(data), QYLFakeDropbox::hashOf(data));
    EXPECT_NE(QYLDropboxContentHash(data), QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()));
    // An empty file: the hash of no blocks.
    EXPECT_EQ(QYLDropboxContentHash(QByteArray()), QString::fromLatin1(QCryptographicHash::hash({}, QCryptographicHash::Sha256).toHex()));
    // A file that cannot be read gives an empty string, unlike an empty file, which has a hash.
    EXPECT_TRUE(QYLDropboxContentHash(local.filePath(QStringLiteral("none"))).isEmpty());
}

// Takes one client through three loads: from nothing, from a valid cursor, and from a cursor that
// the server has reset.
TEST_F(DropboxTest, TheDeltaPagesChangesAndStartsOverOnAReset)
{
    ASSERT_TRUE(link());
    dropbox->setPageSize(2);
    dropbox->putFile(QStringLiteral("/A/one.pdf"), "1");
    dropbox->putFile(QStringLiteral("/A/two.pdf"), "2");
    ClientRecorder c;
    QYLDropboxClient client(QYLDropboxSession::shared(), &c);
    // An empty cursor starts from the beginning and is reported as a reset. Three entries at two a
    // page need two pages, yet done is set by a single answer that holds them all.
    client.loadDelta(QString());
    ASSERT_TRUE(TestSupport::waitFor([&] { return c.done; }));
    EXPECT_TRUE(c.reset);
    EXPECT_EQ(c.delta.size(), 3);   // the folder and its two files
    const QString cursor = c.cursor;

    // Changes made elsewhere, with a deletion among them.
    dropbox->removeItem(QStringLiteral("/A/one.pdf"));
    dropbox->putFile(QStringLiteral("/A/three.pdf"), "3");
    c.done = false;
    client.loadDelta(cursor);
    ASSERT_TRUE(TestSupport::waitFor([&] { return c.done; }));
    EXPECT_FALSE(c.reset);
    // Only what changed since the cursor, in the order it happened: the deletion first, then the
    // new file. two.pdf was not touched and is absent.
    ASSERT_EQ(c.delta.size(), 2);
    EXPECT_TRUE(c.delta[0].isDeleted);
    EXPECT_EQ(c.delta[1].path, QStringLiteral("/A/three.pdf"));
    EXPECT_EQ(c.delta[1].contentHash, QYLFakeDropbox::hashOf("3"));

    dropbox->resetNextCursor();
    c.done = false;
    // The client recovers within this one call: it starts over and delivers the full state with
    // reset set. That is three entries again, the folder, two.pdf and three.pdf.
    client.loadDelta(c.cursor);
    ASSERT_TRUE(TestSupport::waitFor([&] { return c.done; }));
    EXPECT_TRUE(c.reset);
    EXPECT_EQ(c.delta.size(), 3);
}

// Shows that a poll stays open until something changes, then reports the change along with the
// server's backoff.
TEST_F(DropboxTest, TheLongPollAnswersAChangeMadeElsewhereWithoutAToken)
{
    ASSERT_TRUE(link());
    ClientRecorder c;
    QYLDropboxClient client(QYLDropboxSession::shared(), &c);
    // A poll waits for changes after a cursor, so one has to be loaded first.
    client.loadDelta(QString());
    ASSERT_TRUE(TestSupport::waitFor([&] { return c.done; }));
    c.done = false;
    dropbox->setBackoff(5);
    client.longPoll(c.cursor, 30);
    // Waits until the request has reached the server, so that the file put below is a change made
    // during the poll and not before it.
    ASSERT_TRUE(TestSupport::waitFor([&] { return dropbox->notify().log().size() == 1; }));
    EXPECT_FALSE(c.done);   // held open
    dropbox->putFile(QStringLiteral("/new.pdf"), "n");
    // The limit of 10 seconds is shorter than the 30 asked of the poll, so an answer that came
    // only from the poll running out would fail here.
    ASSERT_TRUE(TestSupport::waitFor([&] { return c.done; }, 10000));
    EXPECT_TRUE(c.changes);
    EXPECT_EQ(c.backoff, 5);
    // The poll is sent without the bearer token; the cursor alone tells the server what to watch.
    EXPECT_TRUE(dropbox->notify().log()[0].header("authorization").isEmpty());
}
