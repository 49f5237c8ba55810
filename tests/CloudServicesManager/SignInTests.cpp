// Sign-in through the system browser against the fake OAuth server, and where the token goes.
#include "CloudTestSupport.h"
#include "CloudServicesManager/QYLSecretStore.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "TestSupport.h"
#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>

using SignInTest = CloudFakesTest;

// Follows a whole sign-in: the browser opens the authorisation page, its redirect brings the code
// to the listener, and the code is exchanged for tokens. With S256 the page gets only a hash of
// the verifier; the verifier itself goes with the exchange, where the server compares the two.
TEST_F(SignInTest, CodeIsExchangedWithTheMatchingVerifier)
{
    QYLCloudSignIn s(service);
    ASSERT_TRUE(signIn(s));
    EXPECT_TRUE(s.isAuthorized());
    EXPECT_EQ(s.accessToken(), oauth->lastAccessToken());
    EXPECT_EQ(s.accountId(), QStringLiteral("account-1"));
    EXPECT_EQ(oauth->codeExchanges(), 1);
    EXPECT_TRUE(oauth->verifiersMatched());
    // The browser was sent to the authorisation page with a challenge, and the answer came
    // back to the loopback listener.
    const QUrlQuery asked(browser->lastOpened());
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    EXPECT_FALSE(asked.queryItemValue(QStringLiteral("code_challenge")).isEmpty());
    // The value is a URL percent-encoded inside another URL, so it is fully decoded before QUrl
    // splits it into host and path.
    const QUrl redirect(asked.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    EXPECT_EQ(redirect.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(redirect.path(), QStringLiteral("/"));
    // The listener took its one answer and is closed.
    EXPECT_FALSE(s.isSigningIn());
}

TEST_F(SignInTest, AnAnswerWithAnotherStateIsRefused)
{
    browser->setForgedState(QStringLiteral("forged-state"));
    QYLCloudSignIn s(service);
    QYLError failure;
    QObject::connect(&s, &QYLCloudSignIn::signInFailed, [&](const QYLError &e) { failure = e; });
    EXPECT_FALSE(signIn(s));
    // Shows that the forged answer was delivered and then refused, rather than lost on the way.
    EXPECT_EQ(browser->redirectsDelivered(), 1);
    EXPECT_FALSE(failure.isNull());
    EXPECT_FALSE(s.isAuthorized());
    EXPECT_EQ(oauth->codeExchanges(), 0);
    // Beyond the count of exchanges, the log shows that the code was not even sent to the token
    // route.
    EXPECT_TRUE(oauth->http().log(QStringLiteral("/token")).isEmpty());
}

TEST_F(SignInTest, WithoutAClientIdTheErrorComesAndNoBrowserOpens)
{
    // The client id is looked up in the user defaults, so removing it before the sign-in is enough
    // to make the service unconfigured.
    UserDefaults::standard().removeObject(QStringLiteral("QYLCloudDropboxClientID"));
    QYLCloudSignIn s(service);
    QYLError failure;
    QObject::connect(&s, &QYLCloudSignIn::signInFailed, [&](const QYLError &e) { failure = e; });
    EXPECT_FALSE(signIn(s));
    EXPECT_EQ(failure.message(), QStringLiteral("Dropbox is not set up: its client id is missing in the settings."));
    EXPECT_EQ(browser->opened(), 0);
    EXPECT_TRUE(oauth->http().log().isEmpty());
}

TEST_F(SignInTest, NoFileUnderTheHomeHoldsTheToken)
{
    QYLCloudSignIn s(service);
    ASSERT_TRUE(signIn(s));
    const QByteArray access = oauth->lastAccessToken();
    const QByteArray refresh = oauth->lastRefreshToken();
    // An empty byte array counts as contained in any other, so an empty token would make every
    // search below report a false find.
    ASSERT_FALSE(access.isEmpty());
    ASSERT_FALSE(refresh.isEmpty());
    // Writes pending settings to disk, so that the search sees what would be left there.
    UserDefaults::standard().synchronize();
    int files = 0;
    QDirIterator it(AppPaths::home(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        // Files that cannot be opened are skipped and not counted.
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = f.readAll();
        ++files;
        EXPECT_FALSE(bytes.contains(access)) << path.toStdString();
        EXPECT_FALSE(bytes.contains(refresh)) << path.toStdString();
        EXPECT_FALSE(bytes.contains("secretbytes")) << path.toStdString();
    }
    // Without this, a walk that found no files would pass without checking anything.
    EXPECT_GT(files, 0);   // the settings file at least
}

TEST_F(SignInTest, WithoutASecretServiceTheTokenWorksFromMemoryAndTheNoticeComesOnce)
{
    {
        // The inner scope destroys the first wrapper, so the token that the next one finds must
        // come from the shared store.
        QYLCloudSignIn s(service);
        ASSERT_TRUE(signIn(s));
    }
    EXPECT_TRUE(QYLSecretStore::shared().isMemoryOnly());
    // A later session of the service (a new wrapper) reads the token once, from memory.
    QYLCloudSignIn again(service);
    // Construction only starts the read; the token becomes available later, once events have run.
    EXPECT_FALSE(again.isTokenRead());
    ASSERT_TRUE(TestSupport::waitFor([&] { return again.isTokenRead(); }));
    EXPECT_TRUE(again.isAuthorized());
    EXPECT_EQ(again.accessToken(), oauth->lastAccessToken());
    // Further reads and writes post nothing more.
    QYLCloudSignIn third(service);
    ASSERT_TRUE(signIn(third));
    // Gives notices still waiting in the event queue a chance to arrive before they are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(secretStoreUnavailableNotices(), 1);
}

TEST_F(SignInTest, SignOutForgetsTheStoredToken)
{
    QYLCloudSignIn s(service);
    ASSERT_TRUE(signIn(s));
    int signedOut = 0;
    QObject::connect(&s, &QYLCloudSignIn::signedOut, [&] { ++signedOut; });
    s.signOut();
    EXPECT_EQ(signedOut, 1);
    EXPECT_FALSE(s.isAuthorized());
    // A new wrapper has no state from s, so it shows whether the stored copy is gone and not just
    // the one in memory of s.
    QYLCloudSignIn later(service);
    ASSERT_TRUE(TestSupport::waitFor([&] { return later.isTokenRead(); }));
    EXPECT_FALSE(later.isAuthorized());
}

TEST_F(SignInTest, CancelEndsTheSignInWithoutAnError)
{
    // The browser opens the page but does not answer, which keeps the sign-in pending until it is
    // cancelled.
    browser->setIgnore(true);
    QYLCloudSignIn s(service);
    ASSERT_TRUE(TestSupport::waitFor([&] { return s.isTokenRead(); }));
    int failures = 0;
    // Starts as a real error, so that a null value below can only come from the signal.
    QYLError failure(QStringLiteral("x"), 1);
    QObject::connect(&s, &QYLCloudSignIn::signInFailed, [&](const QYLError &e) { ++failures; failure = e; });
    s.signIn();
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->opened() == 1; }));
    EXPECT_TRUE(s.isSigningIn());
    s.cancelSignIn();
    // A cancel is reported through signInFailed as well, once and before cancelSignIn() returns.
    // Handlers must check for a null error to tell it from a real failure.
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(failure.isNull());
    EXPECT_FALSE(s.isSigningIn());
}

TEST_F(SignInTest, ARefusedCodeExchangeEndsTheSignInWithTheServersError)
{
    // A single 400 is lined up for the token route. The first attempt uses it up, which is why the
    // second one at the end can succeed.
    oauth->http().failWith(QStringLiteral("/token"), 400, -1, 1);
    QYLCloudSignIn s(service);
    QYLError failure;
    QObject::connect(&s, &QYLCloudSignIn::signInFailed, [&](const QYLError &e) { failure = e; });
    EXPECT_FALSE(signIn(s));
    EXPECT_FALSE(failure.isNull());
    EXPECT_EQ(failure.code(), 400);
    EXPECT_FALSE(s.isAuthorized());
    EXPECT_FALSE(s.isSigningIn());
    // Signing in again works.
    EXPECT_TRUE(signIn(s));
}
