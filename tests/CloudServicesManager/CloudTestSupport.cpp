/*
 * Points the cloud service at loopback fakes and clears up afterwards. SetUp() creates the fakes
 * and writes their addresses into the shared settings, where signIn() and sendAndWait() rely on
 * them; TearDown() removes those settings and the service's secret. A global environment diverts
 * the secret store for the whole program.
 */
#include "CloudTestSupport.h"
#include "CloudServicesManager/QYLSecretStore.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "TestSupport.h"

namespace {
std::atomic<int> g_notices{0};

// No secret service for these tests: the session bus address leads nowhere, so that no test
// writes into a developer's own keyring, and the memory fallback is what runs (as on CI).
class NoSecretServiceEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/folivex-test-bus");
        NotificationCenter::defaultCenter().addObserver(kQYLSecretStoreUnavailableNotification, {},
                                                        [](const QYLNotification &) { ++g_notices; });
    }
};
// Registered while statics are built, so it is in place before gtest runs a test; gtest owns the
// object.
const auto *g_environment = ::testing::AddGlobalTestEnvironment(new NoSecretServiceEnvironment);
}

int secretStoreUnavailableNotices() { return g_notices; }

void CloudFakesTest::SetUp()
{
    oauth = std::make_unique<QYLFakeOAuthServer>();
    api = std::make_unique<QYLFakeHttpServer>();
    content = std::make_unique<QYLFakeHttpServer>();
    browser = std::make_unique<QYLFakeBrowser>();
    UserDefaults &d = UserDefaults::standard();
    d.setString(QStringLiteral("QYLCloudDropboxClientID"), QStringLiteral("test-client"));
    d.setString(QStringLiteral("QYLCloudDropboxAuthorizeURL"), oauth->authorizeUrl().toString());
    d.setString(QStringLiteral("QYLCloudDropboxTokenURL"), oauth->tokenUrl().toString());
    d.setString(QStringLiteral("QYLCloudDropboxAPIURL"), api->baseUrl().toString());
    d.setString(QStringLiteral("QYLCloudDropboxContentURL"), content->baseUrl().toString());
}

void CloudFakesTest::TearDown()
{
    for (const QString &k : UserDefaults::standard().storedKeys()) {
        if (k.startsWith(QLatin1String("QYLCloud"))) UserDefaults::standard().removeObject(k);
    }
    bool removed = false;
    // Removal answers through a callback, so wait for it, or the next test could still find this
    // secret.
    QYLSecretStore::shared().remove(QYLSecretStore::keyForService(service), [&] { removed = true; });
    TestSupport::waitFor([&] { return removed; });
}

bool CloudFakesTest::signIn(QYLCloudSignIn &s)
{
    if (!TestSupport::waitFor([&] { return s.isTokenRead(); })) return false;
    // done marks either ending and ok only success, so a time-out answers false as well.
    bool done = false, ok = false;
    auto c1 = QObject::connect(&s, &QYLCloudSignIn::signedIn, [&] { done = ok = true; });
    auto c2 = QObject::connect(&s, &QYLCloudSignIn::signInFailed, [&](const QYLError &) { done = true; });
    s.signIn();
    TestSupport::waitFor([&] { return done; }, 10000);
    // The slots write to locals by reference, and s outlives this call, so they must go before the
    // return.
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    return ok;
}

QYLCloudReply *CloudFakesTest::sendAndWait(QYLCloudHttpClient &client, const QYLCloudRequest &request, int timeoutMs)
{
    QYLCloudReply *reply = client.send(request);
    TestSupport::waitFor([&] { return reply->isFinished(); }, timeoutMs);
    // After a time-out the reply comes back unfinished.
    return reply;
}
