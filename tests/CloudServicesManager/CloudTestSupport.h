#pragma once
// A cloud service ("Dropbox") pointed at loopback fakes: its sign-in at a fake OAuth server,
// its API and content addresses at fake HTTP servers; the test browser follows the sign-in.
#include "CloudServicesManager/QYLCloudHttpClient.h"
#include "CloudServicesManager/QYLCloudSignIn.h"
#include "QYLFakeOAuthServer.h"
#include <gtest/gtest.h>
#include <memory>

class CloudFakesTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Signs in through the browser road; answers whether it succeeded.
    bool signIn(QYLCloudSignIn &signIn);
    // Sends and waits for the answer.
    QYLCloudReply *sendAndWait(QYLCloudHttpClient &client, const QYLCloudRequest &request, int timeoutMs = 10000);

    const QString service = QStringLiteral("Dropbox");
    std::unique_ptr<QYLFakeOAuthServer> oauth;
    std::unique_ptr<QYLFakeHttpServer> api;
    std::unique_ptr<QYLFakeHttpServer> content;
    std::unique_ptr<QYLFakeBrowser> browser;
};

// Notices of "no secret service" since the program started.
int secretStoreUnavailableNotices();
