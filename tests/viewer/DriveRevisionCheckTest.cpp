// The viewer's newer-revision check through the built-in metadata service: the headRevisionId
// comes from the fake Drive through the process's Drive client, signed in at the fake OAuth
// server through the browser road. Only the mirror's side (its item of the file) is the test's.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "CloudServicesManager/QYLDriveClient.h"
#include "CloudServicesManager/QYLSecretStore.h"
#include "QYLFakeDrive.h"
#include "QYLFakeOAuthServer.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLDriveMetadataService.h"
#include "widgets/AlertView.h"
#include <QDir>

using namespace PdfFixtures;

namespace {
// The built-in service with the mirror's item given by the test.
class MirrorOfTest : public QYLDriveMetadataService {
public:
    // The test sets this before the service is installed, and every lookup returns it.
    QYLDriveMirrorItem item;
    QString storedRevision;
    bool handlesFileManager(const std::shared_ptr<QYLFileManager> &) const override { return true; }
    // The id asked for is ignored: one item stands for any file, so the test alone decides which
    // revision the mirror reports.
    std::optional<QYLDriveMirrorItem> fileItemByID(const QString &) override { return item; }
    bool updateFileItemRevision(const QString &, const QString &revision) override
    {
        storedRevision = revision;
        return true;
    }
};
}

class DriveRevisionCheckTest : public ViewerFixture {
protected:
    void SetUp() override
    {
        // No secret service: the tokens stay in this process's memory.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/folivex-test-bus");
        // The bus address is set before the base fixture and the Drive client are touched, because
        // a process reads its environment when it first needs it.
        ViewerFixture::SetUp();
        oauth = std::make_unique<QYLFakeOAuthServer>();
        // The fake Drive gets a plain pointer to the OAuth server, so the server is made first and
        // has to outlive it; TearDown resets them in that order.
        drive = std::make_unique<QYLFakeDrive>(oauth.get());
        browser = std::make_unique<QYLFakeBrowser>();
        UserDefaults &d = UserDefaults::standard();
        // The client id and endpoints must be in the defaults before the client signs in, or its
        // requests would not go to the two fakes.
        d.setString(QStringLiteral("QYLCloudGoogleDriveClientID"), QStringLiteral("test-client"));
        d.setString(QStringLiteral("QYLCloudGoogleDriveAuthorizeURL"), oauth->authorizeUrl().toString());
        d.setString(QStringLiteral("QYLCloudGoogleDriveTokenURL"), oauth->tokenUrl().toString());
        d.setString(QStringLiteral("QYLCloudGoogleDriveAPIURL"), drive->apiUrl().toString());
        d.setString(QStringLiteral("QYLCloudGoogleDriveUploadURL"), drive->uploadUrl().toString());
        QYLDriveClient &c = QYLDriveClient::shared();
        // The client is a process-wide object that reads its stored token asynchronously, so
        // sign-in starts only once that read has ended.
        ASSERT_TRUE(TestSupport::waitFor([&] { return c.signIn().isTokenRead(); }));
        bool done = false;
        // The lambda writes to a local of this method while the shared client lives on, so the
        // connection is cut before the method returns.
        auto conn = QObject::connect(&c, &QYLDriveClient::signedIn, [&] { done = true; });
        c.startSignIn();
        // The result of the wait is not looked at: after a timeout of ten seconds the assertion on
        // isAuthorized below fails the test.
        TestSupport::waitFor([&] { return done; }, 10000);
        QObject::disconnect(conn);
        ASSERT_TRUE(c.isAuthorized());
    }
    void TearDown() override
    {
        closeAlerts();
        // The metadata service and the Drive client are process-wide, so both are put back before
        // the fakes go; otherwise the next test would start with this one's mirror and sign-in.
        QYLDriveMetadataService::setShared(nullptr);
        QYLDriveClient::shared().signOut();
        drive.reset();
        browser.reset();
        oauth.reset();
        // Removing by prefix takes away the five keys SetUp wrote and whatever else is stored
        // under the same prefix.
        for (const QString &k : UserDefaults::standard().storedKeys()) {
            if (k.startsWith(QLatin1String("QYLCloud"))) UserDefaults::standard().removeObject(k);
        }
        ViewerFixture::TearDown();
    }
    // Opens a mirror document whose Drive file has the id, with the mirror's revision given.
    RecordingViewer *openMirrorDocument(const QString &driveId, const QString &mirrorRevision)
    {
        DocumentSpec spec;
        spec.pages = {PageSpec().withText(QStringLiteral("Drive page"))};
        const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("drive.pdf"));
        EXPECT_TRUE(writePdf(path, spec));
        mirror = std::make_shared<MirrorOfTest>();
        mirror->item = QYLDriveMirrorItem{driveId, mirrorRevision, false};
        // The service is installed before the viewer opens, since opening is what sets off the
        // revision check.
        QYLDriveMetadataService::setShared(mirror);
        QYLEntityFilePtr entity = entityFor(path);
        // The entity carries the same id as the mirror's item, which ties the local file to the
        // one in the fake Drive.
        entity->setFileID(driveId);
        RecordingViewer *viewer = open(entity, QYLFileManager::create<FakeStore>());
        EXPECT_TRUE(waitReady(viewer));
        return viewer;
    }
    // The files.get requests of the id the fake Drive answered so far.
    int getsOf(const QString &id) const { return int(drive->http().log(QStringLiteral("/drive/v3/files/") + id).size()); }

    // Members are destroyed in reverse order, so the Drive goes before the OAuth server it points
    // to even if TearDown did not reset them.
    std::unique_ptr<QYLFakeOAuthServer> oauth;
    std::unique_ptr<QYLFakeDrive> drive;
    std::unique_ptr<QYLFakeBrowser> browser;
    std::shared_ptr<MirrorOfTest> mirror;
};

TEST_F(DriveRevisionCheckTest, ADocumentWhoseDriveRevisionMovedOnGetsTheNewerRevisionAlert)
{
    const QString id = drive->addFile(drive->rootId(), QStringLiteral("drive.pdf"), "%PDF-1.4 first");
    // The head revision is read before the content changes, so the mirror is exactly one change
    // behind when the document opens.
    const QString synced = drive->headRevisionId(id);
    drive->changeContent(id, "%PDF-1.4 second");
    ASSERT_NE(drive->headRevisionId(id), synced);
    openMirrorDocument(id, synced);
    ASSERT_TRUE(TestSupport::waitFor([&] { return alertWithMessage(QStringLiteral("newer version")) != nullptr; }));
    EXPECT_EQ(alertWithMessage(QStringLiteral("newer version"))->numberOfButtons(), 2);
    // One opening costs one metadata request, even though the alert was awaited in between.
    EXPECT_EQ(getsOf(id), 1);
    EXPECT_TRUE(drive->http().log(QStringLiteral("/drive/v3/files/") + id).first().header("authorization").startsWith("Bearer "));
}

TEST_F(DriveRevisionCheckTest, ADocumentInStepWithTheDriveGetsNoAlert)
{
    const QString id = drive->addFile(drive->rootId(), QStringLiteral("drive.pdf"), "%PDF-1.4 first");
    openMirrorDocument(id, drive->headRevisionId(id));
    // The answer came, and no alert followed it.
    ASSERT_TRUE(TestSupport::waitFor([&] { return getsOf(id) == 1; }));
    // An alert that never comes cannot be waited for, so the events run for a moment after the
    // answer before its absence is checked.
    processEvents(200);
    EXPECT_EQ(alertWithMessage(QStringLiteral("newer version")), nullptr);
    EXPECT_EQ(alertWithMessage(QStringLiteral("NEWER version")), nullptr);
}

TEST_F(DriveRevisionCheckTest, SignedOutTheCheckAsksNothingAndShowsNothing)
{
    const QString id = drive->addFile(drive->rootId(), QStringLiteral("drive.pdf"), "%PDF-1.4 first");
    QYLDriveClient::shared().signOut();
    // The log is emptied after the sign-out, so the count below covers only what the opening asks.
    drive->http().clearLog();
    // The mirror's revision is a made-up one, so the missing alert cannot be put down to matching
    // revisions.
    openMirrorDocument(id, QStringLiteral("old-revision"));
    processEvents(200);
    EXPECT_EQ(getsOf(id), 0);
    EXPECT_EQ(alertWithMessage(QStringLiteral("newer version")), nullptr);
}
