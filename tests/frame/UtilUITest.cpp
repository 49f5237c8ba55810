/*
 * Drives the alert and feedback mail helpers of UtilUI and checks what comes back to the caller.
 * The first test clicks the alerts' own buttons and compares what a delegate or a callback was
 * told; the second routes mailto links to a local object, so the composed URL can be taken apart
 * without a mail program starting. The recording helpers append to lists, so the number and order
 * of answers are checked along with their values.
 */
#include "foundation/Util.h"
#include "frame/UtilUI.h"
#include "TestSupport.h"
#include "platform/UserDefaults.h"
#include <QAbstractButton>
#include <QDesktopServices>
#include <QPointer>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {
// Stores the alert's tag beside the button index, so one delegate can serve several alerts and
// still tell them apart.
struct Confirmations : QObject, AlertViewDelegate {
    QList<QPair<int, int>> answers;
    void alertViewClickedButtonAtIndex(AlertView *a, int i) override { answers.append({a->tag(), i}); }
};
}

TEST(UtilUI, ConfirmationYesIsIndexZeroAndNoIndexOne)
{
    Confirmations delegate;
    // QPointer becomes null when the alert is destroyed, which lets the test observe the deletion
    // without owning the alert.
    QPointer<AlertView> confirm = UtilUI::displayConfirmWithMessage("Delete?", &delegate, 42);
    ASSERT_TRUE(confirm);
    EXPECT_TRUE(confirm->isVisible());   // shown, and the call has returned
    EXPECT_EQ(confirm->title(), Util::productTitle());
    EXPECT_EQ(confirm->buttonTitleAtIndex(0), "Yes");
    EXPECT_EQ(confirm->buttonTitleAtIndex(1), "No");
    EXPECT_EQ(confirm->cancelButtonIndex(), 0);
    QTest::mouseClick(confirm->buttonAtIndex(1), Qt::LeftButton);
    QPointer<AlertView> second = UtilUI::displayConfirmWithMessage("Again?", &delegate, 43);
    QTest::mouseClick(second->buttonAtIndex(0), Qt::LeftButton);
    // No on the first alert gives {42, 1} and Yes on the second gives {43, 0}; a missing, repeated
    // or swapped answer fails here.
    EXPECT_EQ(delegate.answers, (QList<QPair<int, int>>{{42, 1}, {43, 0}}));
    EXPECT_TRUE(TestSupport::waitFor([&] { return confirm.isNull() && second.isNull(); }));

    int got = -1;
    // The tag and index are packed into one number: tag 5 and button 0 give 5 * 10 + 0 = 50, while
    // -1 would show that the callback never ran.
    QPointer<AlertView> alert = UtilUI::displayAlertWithMessage("Saved", 5, [&](AlertView *a, int i) { got = a->tag() * 10 + i; });
    EXPECT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
    QTest::mouseClick(alert->buttonAtIndex(0), Qt::LeftButton);
    EXPECT_EQ(got, 50);

    QPointer<AlertView> titled = UtilUI::displayAlertWithMessage("m", QStringLiteral("Own title"), 1);
    EXPECT_EQ(titled->title(), "Own title");
    titled->dismissWithClickedButtonIndex(0, false);
    EXPECT_TRUE(TestSupport::waitFor([&] { return titled.isNull(); }));
}

namespace {
class MailCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // setUrlHandler finds this method by its name through the meta-object system, so it has to
    // stay a slot taking a QUrl.
    void open(const QUrl &url) { urls.append(url); }
};
struct MailDelegate : QYLMailComposeDelegate {
    QList<QYLMailComposeResult> results;
    void mailComposeControllerDidFinishWithResult(QYLMailComposeResult r) override { results.append(r); }
};
}

TEST(UtilUI, FeedbackMailIsHandedToTheMailClient)
{
    MailCatcher catcher;
    QDesktopServices::setUrlHandler("mailto", &catcher, "open");
    UserDefaults::standard().setString(Util::kFeedbackAddressKey, "feedback@example.org");
    MailDelegate delegate;
    EXPECT_TRUE(UtilUI::sendEmailFeedbackWithDelegate(&delegate, nullptr));
    // The handler is registered globally, and the ASSERT below can leave the test early, so it is
    // unset first and does not outlast the local catcher.
    QDesktopServices::unsetUrlHandler("mailto");
    ASSERT_EQ(catcher.urls.size(), 1);
    const QUrl url = catcher.urls[0];
    EXPECT_EQ(url.scheme(), "mailto");
    EXPECT_EQ(url.path(), "feedback@example.org");
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "[Beta Feedback]");
    EXPECT_TRUE(query.queryItemValue("body", QUrl::FullyDecoded).contains("Folivex 4, version"));
    EXPECT_EQ(delegate.results, QList<QYLMailComposeResult>{QYLMailComposeResult::HandedOff});

    // An address cannot smuggle parameters of its own into the mail.
    UserDefaults::standard().setString(Util::kFeedbackAddressKey, "x@example.org?bcc=evil@example.org");
    const QUrl sneaky = Util::feedbackMailUrl();
    EXPECT_FALSE(QUrlQuery(sneaky).hasQueryItem("bcc"));
    UserDefaults::standard().removeObject(Util::kFeedbackAddressKey);
    EXPECT_TRUE(Util::feedbackMailUrl().path().isEmpty());
}

#include "UtilUITest.moc"
