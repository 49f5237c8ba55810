// The cloud HTTP client against loopback fakes: tokens, refresh, retries, redirects, downloads.
#include "CloudTestSupport.h"
#include "TestSupport.h"
#include <QDir>
#include <QTemporaryDir>

namespace {
QYLFakeHttpResponse ok(const QByteArray &body = "{}") { return QYLFakeHttpResponse::json(body); }
}

// Each test looks at both ends of an exchange. The reply shows what a caller gets, and the fake
// server's log shows how many requests went out and with which headers, so an unwanted retry shows
// up as an extra log entry even when the reply looks right.
class HttpClientTest : public CloudFakesTest {
protected:
    void SetUp() override
    {
        // The next line dereferences oauth and api, which this class does not set itself, so the
        // base set-up has to run first.
        CloudFakesTest::SetUp();
        // The answer {"ok":1} differs from the default {} of ok(), so a test that compares the
        // body knows it came from this route.
        oauth->protect(*api, "", QStringLiteral("/data"), [](const QYLFakeHttpRequest &) { return ok(R"({"ok":1})"); });
    }
    // Builds a fresh request on each call, so a test can change its copy. The body is two bytes
    // long, which the replay check on bodySize counts on.
    QYLCloudRequest data() const
    {
        QYLCloudRequest r;
        r.method = "POST";
        r.url = api->url(QStringLiteral("/data"));
        r.body = "{}";
        return r;
    }
};

TEST_F(HttpClientTest, AnExpiredTokenIsRefreshedOnceAndAnswered)
{
    oauth->setExpiresIn(30);   // inside the margin: expired as it arrives
    QYLCloudSignIn s(service);
    ASSERT_TRUE(signIn(s));
    const QByteArray first = s.accessToken();
    // Raised only after sign-in, so the first token keeps its 30 seconds and the refreshed one
    // gets an hour. Left at 30, the new token would arrive expired as well, and a single refresh
    // could no longer be expected.
    oauth->setExpiresIn(3600);
    QYLCloudHttpClient client(service, &s);
    QYLCloudReply *reply = sendAndWait(client, data());
    ASSERT_TRUE(reply->ok()) << reply->error().description().toStdString();
    EXPECT_EQ(reply->body(), QByteArray(R"({"ok":1})"));
    EXPECT_EQ(oauth->refreshes(), 1);
    EXPECT_NE(s.accessToken(), first);
    const auto log = api->log(QStringLiteral("/data"));
    // A single entry shows that the refresh came before the first send. Had the old token been
    // tried first, there would be a refused request in the log too.
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].header("authorization"), "Bearer " + s.accessToken());
}

TEST_F(HttpClientTest, A401RefreshesOnceAndReplays)
{
    QYLCloudSignIn s(service);
    ASSERT_TRUE(signIn(s));
    // Copied before the send, because the refresh replaces the token in s and the log check needs
    // both the old and the new one.
    const QByteArray before = s.accessToken();
    api->unauthorizedOnce(QStringLiteral("/data"));
    QYLCloudHttpClient client(service, &s);
    QYLCloudReply *reply = sendAndWait(client, data());
    ASSERT_TRUE(reply->ok()) << reply->error().description().toStdString();
    EXPECT_EQ(oauth->refreshes(), 1);
    const auto log = api->log(QStringLiteral("/data"));
    // The refused request and its replay are both logged, the first with the old token and the
    // second with the new one.
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0].header("authorization"), "Bearer " + before);
    EXPECT_EQ(log[1].header("authorization"), "Bearer " + s.accessToken());
    EXPECT_EQ(log[1].bodySize, 2);   // the body is sent again

    // A second 401 after the refresh is the answer: no loop of refreshes.
    oauth->setRotateRefreshTokens(true);
    // Two refusals are lined up: the first triggers a refresh, the second meets the replay. With
    // only one, the replay would succeed and the limit would go untested.
    api->failWith(QStringLiteral("/data"), 401, -1, 2);
    QYLCloudReply *again = sendAndWait(client, data());
    EXPECT_EQ(again->error().code(), 401);
    // The counter runs on through the whole test: one refresh from the first half and one from
    // this request. A third would mean the second 401 had started another.
    EXPECT_EQ(oauth->refreshes(), 2);
}

// The 401 leads to a refresh, and the refusal of that refresh ends the session. The caller
// therefore gets the signed-out error, not the 401 that began it.
TEST_F(HttpClientTest, InvalidGrantSignsOut)
{
    QYLCloudSignIn s(service);
    ASSERT_TRUE(signIn(s));
    int signedOut = 0;
    QObject::connect(&s, &QYLCloudSignIn::signedOut, [&] { ++signedOut; });
    oauth->setRefuseRefresh(true);
    api->unauthorizedOnce(QStringLiteral("/data"));
    QYLCloudHttpClient client(service, &s);
    QYLCloudReply *reply = sendAndWait(client, data());
    EXPECT_FALSE(reply->ok());
    EXPECT_EQ(reply->error().code(), int(QYLCloudErrorSignedOut));
    EXPECT_EQ(signedOut, 1);
    EXPECT_FALSE(s.isAuthorized());
    // No replay follows, since the failed refresh left no new token to send.
    EXPECT_EQ(api->log(QStringLiteral("/data")).size(), 1);
    // The stored token is gone too.
    QYLCloudSignIn later(service);
    // The stored token is read after construction, not during it. Without this wait the check
    // below could pass merely because nothing had been read yet.
    ASSERT_TRUE(TestSupport::waitFor([&] { return later.isTokenRead(); }));
    EXPECT_FALSE(later.isAuthorized());
}

TEST_F(HttpClientTest, TooManyRequestsWaitsForRetryAfter)
{
    QYLCloudSignIn s(service);
    ASSERT_TRUE(signIn(s));
    QYLCloudHttpClient client(service, &s);
    // One 429 that asks for a wait of one second; the request after it gets the normal answer of
    // the route.
    api->failWith(QStringLiteral("/data"), 429, 1, 1);
    QYLCloudReply *reply = sendAndWait(client, data());
    ASSERT_TRUE(reply->ok()) << reply->error().description().toStdString();
    auto log = api->log(QStringLiteral("/data"));
    ASSERT_EQ(log.size(), 2);
    // The limit is 950 ms for a wait of 1000 ms, which leaves room for a timer that fires slightly
    // early.
    EXPECT_GE(log[0].time.msecsTo(log[1].time), 950);

    // A wait beyond a minute is not waited for: the status is the error.
    api->clearLog();
    api->failWith(QStringLiteral("/data"), 429, 3600, 1);
    QYLCloudReply *refused = sendAndWait(client, data());
    EXPECT_FALSE(refused->ok());
    EXPECT_EQ(refused->error().code(), 429);
    EXPECT_EQ(api->log(QStringLiteral("/data")).size(), 1);
}

TEST_F(HttpClientTest, ARedirectToAnotherHostCarriesNoAuthorization)
{
    QYLCloudSignIn s(service);
    ASSERT_TRUE(signIn(s));
    // Also a loopback server, so the client agrees to contact it, but it is not one of the
    // service's addresses. That difference alone decides whether the token is sent.
    QYLFakeHttpServer elsewhere;
    // A plain route without a token check: it answers either way, so a token sent here by mistake
    // shows only in the log.
    elsewhere.route("GET", QStringLiteral("/blob"), [](const QYLFakeHttpRequest &) {
        QYLFakeHttpResponse r;
        r.body = "file bytes";
        return r;
    });
    const QUrl blob = elsewhere.url(QStringLiteral("/blob"));
    oauth->protect(*content, "GET", QStringLiteral("/download"), [blob](const QYLFakeHttpRequest &) {
        return QYLFakeHttpResponse::redirect(blob);
    });
    QTemporaryDir dir;
    QYLCloudHttpClient client(service, &s);
    QYLCloudRequest r;
    r.url = content->url(QStringLiteral("/download"));
    r.downloadTo = dir.filePath(QStringLiteral("x.pdf"));
    QYLCloudReply *reply = sendAndWait(client, r);
    ASSERT_TRUE(reply->ok()) << reply->error().description().toStdString();
    EXPECT_EQ(TestSupport::readFile(r.downloadTo), QByteArray("file bytes"));
    // The first hop must carry the token. Otherwise its absence on the second hop would prove
    // nothing.
    ASSERT_EQ(content->log().size(), 1);
    EXPECT_FALSE(content->log()[0].header("authorization").isEmpty());
    ASSERT_EQ(elsewhere.log().size(), 1);
    EXPECT_TRUE(elsewhere.log()[0].header("authorization").isEmpty());
    // The check above would also pass for a header sent with an empty value; this one requires
    // that it is absent.
    EXPECT_FALSE(elsewhere.log()[0].headers.contains("authorization"));

    // A host outside the service's addresses never gets the token, even as the first hop.
    QYLCloudRequest direct;
    direct.url = blob;
    sendAndWait(client, direct);
    // The log still holds the redirected request at index 0, so the direct one is at index 1. Its
    // reply is not examined, only what was sent.
    ASSERT_EQ(elsewhere.log().size(), 2);
    EXPECT_FALSE(elsewhere.log()[1].headers.contains("authorization"));
}

TEST_F(HttpClientTest, ADownloadDroppedHalfWayLeavesNothing)
{
    QYLCloudSignIn s(service);
    ASSERT_TRUE(signIn(s));
    const QByteArray bytes(200 * 1024, 'p');
    oauth->protect(*content, "GET", QStringLiteral("/file"), [bytes](const QYLFakeHttpRequest &) {
        QYLFakeHttpResponse r;
        r.body = bytes;
        return r;
    });
    QTemporaryDir dir;
    const QString dest = dir.filePath(QStringLiteral("Report.pdf"));
    QYLCloudHttpClient client(service, &s);
    QYLCloudRequest r;
    r.url = content->url(QStringLiteral("/file"));
    r.downloadTo = dest;
    // The body is 200 * 1024 = 204800 bytes, so the connection drops after 102400, in the middle
    // of the transfer.
    content->dropAnswerAfter(QStringLiteral("/file"), bytes.size() / 2);
    QYLCloudReply *dropped = sendAndWait(client, r);
    EXPECT_FALSE(dropped->ok());
    EXPECT_FALSE(QFile::exists(dest));
    // Hidden entries are listed too, so a partial file left under a dotted name would also fail
    // the test.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    // An older file at the destination stays as it was when the new one fails.
    ASSERT_TRUE(TestSupport::writeFile(dest, "old"));
    content->dropAnswerAfter(QStringLiteral("/file"), 1000);
    EXPECT_FALSE(sendAndWait(client, r)->ok());
    EXPECT_EQ(TestSupport::readFile(dest), QByteArray("old"));

    // -1 lifts the drop, so the same request can now run to its end and replace the old file.
    content->dropAnswerAfter(QStringLiteral("/file"), -1);
    QYLCloudReply *whole = sendAndWait(client, r);
    ASSERT_TRUE(whole->ok()) << whole->error().description().toStdString();
    EXPECT_EQ(TestSupport::readFile(dest), bytes);
    // The one entry is Report.pdf itself; no working file remains beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 1);
}

TEST_F(HttpClientTest, UploadStreamsTheFile)
{
    QYLCloudSignIn s(service);
    ASSERT_TRUE(signIn(s));
    QByteArray received;
    // The server answers with the number of body bytes it received, so the reply alone shows
    // whether the whole file arrived.
    oauth->protect(*content, "POST", QStringLiteral("/upload"), [](const QYLFakeHttpRequest &r) {
        return ok("{\"size\":" + QByteArray::number(r.bodySize) + "}");
    });
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("up.pdf"));
    ASSERT_TRUE(TestSupport::writeFile(local, QByteArray(70000, 'u')));
    QYLCloudHttpClient client(service, &s);
    QYLCloudRequest r;
    r.method = "POST";
    r.url = content->url(QStringLiteral("/upload"));
    r.uploadFile = local;
    QYLCloudReply *reply = sendAndWait(client, r);
    ASSERT_TRUE(reply->ok()) << reply->error().description().toStdString();
    EXPECT_EQ(reply->body(), QByteArray("{\"size\":70000}"));

    // The request is reused with only the path changed, so the different outcome comes from the
    // file that does not exist.
    r.uploadFile = dir.filePath(QStringLiteral("missing.pdf"));
    QYLCloudReply *missing = sendAndWait(client, r);
    EXPECT_EQ(missing->error().code(), int(QYLCloudErrorFile));
}

TEST_F(HttpClientTest, CancelEndsARequestHeldOpen)
{
    QYLCloudSignIn s(service);
    ASSERT_TRUE(signIn(s));
    api->hold(QStringLiteral("/data"));
    QYLCloudHttpClient client(service, &s);
    // Sent directly, because sendAndWait would wait for an end that the held route does not give.
    QYLCloudReply *reply = client.send(data());
    // Waits until the server has seen the request, so that the cancel meets one already under way
    // and not one still to be sent.
    ASSERT_TRUE(TestSupport::waitFor([&] { return api->log(QStringLiteral("/data")).size() == 1; }));
    EXPECT_FALSE(reply->isFinished());
    client.cancelAll();
    // No events are processed between the cancel and this check: cancelAll() has to finish the
    // reply before it returns, and the reply must still be readable afterwards.
    EXPECT_TRUE(reply->isFinished());
    EXPECT_EQ(reply->error().code(), int(QYLCloudErrorCancelled));
    api->release();
}

TEST_F(HttpClientTest, HostsOtherThanLoopbackAreRefused)
{
    // The client also works without a sign-in; the host check does not depend on a token.
    QYLCloudHttpClient client(service, nullptr);
    // localhost is expected to be refused as well, although the name normally resolves to the
    // loopback address.
    for (const char *address : {"https://api.dropboxapi.com/2/files/list_folder", "http://localhost:1/", "http://10.0.0.1/"}) {
        QYLCloudRequest r;
        r.url = QUrl(QString::fromLatin1(address));
        QYLCloudReply *reply = sendAndWait(client, r, 2000);
        ASSERT_TRUE(reply->isFinished()) << address;
        EXPECT_EQ(reply->error().code(), int(QYLCloudErrorRefusedHost)) << address;
    }
    // A redirect to such a host is refused too.
    api->route("GET", QStringLiteral("/away"), [](const QYLFakeHttpRequest &) {
        return QYLFakeHttpResponse::redirect(QUrl(QStringLiteral("https://example.com/x")));
    });
    QYLCloudRequest r;
    r.url = api->url(QStringLiteral("/away"));
    EXPECT_EQ(sendAndWait(client, r)->error().code(), int(QYLCloudErrorRefusedHost));
}

TEST_F(HttpClientTest, ARequestWithoutAnAnswerTimesOut)
{
    QYLCloudSignIn s(service);
    ASSERT_TRUE(signIn(s));
    api->hold(QStringLiteral("/data"));
    QYLCloudHttpClient client(service, &s);
    QYLCloudRequest r = data();
    // The route is held, so this limit is what ends the request; 300 ms keeps the test short.
    r.transferTimeoutMs = 300;
    QYLCloudReply *reply = sendAndWait(client, r);
    // Separates a request that ended by its own timeout from a sendAndWait that merely gave up
    // waiting.
    ASSERT_TRUE(reply->isFinished());
    EXPECT_EQ(reply->error().code(), int(QYLCloudErrorTimedOut));
    api->release();
}

TEST_F(HttpClientTest, AnUploadCutOffByTheServerFails)
{
    QYLCloudSignIn s(service);
    ASSERT_TRUE(signIn(s));
    oauth->protect(*content, "POST", QStringLiteral("/upload"), [](const QYLFakeHttpRequest &r) {
        return ok("{\"size\":" + QByteArray::number(r.bodySize) + "}");
    });
    QTemporaryDir dir;
    const QString local = dir.filePath(QStringLiteral("up.pdf"));
    ASSERT_TRUE(TestSupport::writeFile(local, QByteArray(300000, 'u')));
    QYLCloudHttpClient client(service, &s);
    QYLCloudRequest r;
    r.method = "POST";
    r.url = content->url(QStringLiteral("/upload"));
    r.uploadFile = local;
    // The server cuts the connection after 1000 of 300000 bytes, while most of the file is still
    // to be sent.
    content->dropRequestAfter(QStringLiteral("/upload"), 1000);
    QYLCloudReply *cut = sendAndWait(client, r);
    ASSERT_TRUE(cut->isFinished());
    EXPECT_FALSE(cut->ok());
    EXPECT_EQ(cut->error().code(), int(QYLCloudErrorNetwork));
    // The request did reach the server, so the failure belongs to the upload and not to the
    // connection attempt. The number of attempts is left open.
    EXPECT_FALSE(content->log(QStringLiteral("/upload")).isEmpty());
    content->dropRequestAfter(QStringLiteral("/upload"), -1);
    QYLCloudReply *whole = sendAndWait(client, r);
    ASSERT_TRUE(whole->ok()) << whole->error().description().toStdString();
    // The full count shows that the file is read from its start again, not from where the cut
    // upload stopped.
    EXPECT_EQ(whole->body(), QByteArray("{\"size\":300000}"));
}
