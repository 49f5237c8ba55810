// Submit buttons in a shown viewer, against an HTTP server on 127.0.0.1: the POST body and
// its content type, GET queries (also after the target's own query), the confirmation
// (only YES sends), the result by status, a server that never answers, cookies that do not
// come back, targets that are not the web, required and NoExport fields, several options,
// the mail and the HTML-only formats, and an answer after the viewer has gone.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "forms/QYLAcroForm.h"
#include "forms/QYLFormWidgets.h"
#include "formscreens/QYLFormInteractive.h"
#include "formscreens/QYLFormSubmission.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/AlertView.h"
#include "widgets/VUQLoadingView.h"

#include <QAbstractButton>
#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

namespace {

using PdfFixtures::ref;

// A loopback HTTP server that records each request and answers with `status` (0: never).
class LoopbackServer : public QObject {
public:
    // One parsed request. The names are lowered because HTTP header names ignore case, so a lookup
    // such as `content-type` works whatever spelling the client sends.
    struct Request {
        QByteArray method, target, body;
        QMap<QByteArray, QByteArray> headers;   // lower-case names
    };
    // 0 keeps the connection open without a reply, which leaves the client to run into its own
    // timeout.
    int status = 200;
    // Inserted raw before the blank line of the reply, so a header put here must end with its own
    // "\r\n".
    QByteArray extraHeaders;
    QList<Request> requests;
    // Counts accepted connections, not requests: 0 proves that the client did not even connect,
    // while `requests` grows only once a whole request is in.
    int connections = 0;

    LoopbackServer()
    {
        // Port 0 lets the system pick a free port, so servers of parallel runs do not collide;
        // `port()` reads the number back.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                // One buffer per connection, owned by the handler below, which lives as long as
                // the socket it is connected to.
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    // TCP may deliver a request in pieces. Until the blank line that ends the
                    // headers is there, the handler returns and tries again on the next
                    // `readyRead`.
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0) return;
                    Request r;
                    // Splitting at '\n' leaves a '\r' on each line, which the `trimmed()` calls
                    // take off. "POST /submit HTTP/1.1" then gives the method "POST" and the
                    // target "/submit".
                    const QList<QByteArray> lines = buffer->left(end).split('\n');
                    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                    r.method = first.value(0);
                    r.target = first.value(1);
                    for (qsizetype i = 1; i < lines.size(); ++i) {
                        const qsizetype colon = lines[i].indexOf(':');
                        if (colon > 0) r.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
                    }
                    // A request without this header, such as a GET, gives 0 and is complete at the
                    // blank line.
                    const int length = r.headers.value("content-length").toInt();
                    // The 4 is the length of "\r\n\r\n". With the headers ending at 150 and a
                    // length of 40, the body counts as complete from 194 bytes on.
                    if (buffer->size() < end + 4 + length) return;
                    r.body = buffer->mid(end + 4, length);
                    buffer->clear();
                    // Recorded before the status is looked at, so a test can see that a request
                    // arrived even when the server never answers it.
                    requests << r;
                    if (status == 0) return;
                    // The length 2 matches the body "ok". The "\r\n" before it closes the header
                    // block, directly after `Connection` or after the extra headers.
                    socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: 2\r\nConnection: close\r\n" +
                                  extraHeaders + "\r\nok");
                    // Closes only after the pending bytes are written, so the reply is not cut
                    // off.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    // Host and port without a scheme, so that a test can choose whether the target has one.
    QByteArray host() const { return "127.0.0.1:" + QByteArray::number(port()); }

private:
    QTcpServer m_server;
};

// Fixture for the submit tests. `writeForm` makes the PDF, `openAndPress` shows it and taps its
// button, `confirmation` and `click` answer the question, and `waitAlert` waits for the result.
// `pairs` decodes what the server received.
class FormSubmissionViewerTest : public ViewerFixture {
protected:
    // The form factory and the string table are in place before a test opens a viewer, since the
    // tests look up form widgets and compare alerts by their localized text.
    void SetUp() override
    {
        ViewerFixture::SetUp();
        QYLAcroForm::install();
        QYLLocalization::loadDefaultTable();
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
    }
    void TearDown() override
    {
        // The confirmation's first button sends: it is answered NO before the alerts go.
        for (AlertView *a : alerts())
            if (a->objectName() == QLatin1String("FormSubmitConfirmation")) a->dismissWithClickedButtonIndex(1, false);
        // The timeout is shared by all submissions, so a short one set by a test would otherwise
        // carry over into the next test.
        QYLFormSubmission::setTimeoutMs(QYLFormSubmission::kDefaultTimeoutMs);
        // The mail test's handler refers to a list local to that test, which no longer exists
        // here, so it must not stay installed.
        QYLPDFDocumentController::setMailHandler({});
        ViewerFixture::TearDown();
        // Factory and table are reset after the base class, so whatever it takes down can still
        // use them.
        QYLForm::setFactory({});
        QYLLocalization::setTable({});
    }

    // Text fields "name" (John Doe) and "company" (A&B ~x), a multi-select list "opts" with
    // a and b selected, `more` fields, and a push button "send" at (20, 20) whose submit
    // action has the file specification `target` and the flags `flags`.
    QString writeForm(const QByteArray &target, int flags, const QByteArray &more = QByteArray(), const QByteArray &fields = QByteArray())
    {
        PdfFixtures::PdfBuilder b;
        const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        // The widget entries the value fields share: a box 140 wide and 20 high whose lower edge
        // is `y`. `widget(260)` gives the Rect [20 260 160 280].
        const auto widget = [](int y) {
            return "/Type /Annot /Subtype /Widget /F 4 /DA (/Helv 10 Tf 0 g) /Rect [20 " + QByteArray::number(y) + " 160 " +
                   QByteArray::number(y + 20) + "]";
        };
        QList<int> all;
        all << b.add("<< /FT /Tx /T (name) /V (John Doe) " + widget(260) + " >>");
        all << b.add("<< /FT /Tx /T (company) /V (A&B ~x) " + widget(230) + " >>");
        // 2097152 is 1 << 21, the multi-select bit of a choice field. It is what allows /V to be
        // an array of two options.
        all << b.add("<< /FT /Ch /Ff 2097152 /T (opts) /Opt [(a) (b) (c)] /V [(a) (b)] " + widget(200) + " >>");
        // Extra fields go downwards from y = 140 in steps of 30: 140, 110, 80, 50. A fifth would
        // land at 20, on top of the submit button.
        int y = 170;
        // `more` holds the dictionary entries of the extra fields separated by '|', so an entry
        // itself cannot contain that character. An empty string adds nothing.
        for (const QByteArray &field : more.split('|'))
            if (!field.isEmpty()) all << b.add("<< " + field + ' ' + widget(y -= 30) + " >>");
        // `fields` is a run of PDF strings such as "(name) (opts)". When it is empty the key is
        // left out altogether, and the action names no fields.
        const QByteArray fieldList = fields.isEmpty() ? QByteArray() : " /Fields [" + fields + "]";
        // `target` is pasted in as it is, so the caller supplies the parentheses of a PDF string
        // or a whole file specification dictionary. 65536 is the push button bit.
        all << b.add("<< /FT /Btn /Ff 65536 /T (send) /A << /S /SubmitForm /F " + target + " /Flags " + QByteArray::number(flags) +
                     fieldList + " >> /Type /Annot /Subtype /Widget /F 4 /Rect [20 20 160 40] >>");
        QByteArray refs;
        // Each object is a form field and its widget in one, so the same references serve as the
        // page's /Annots and the form's /Fields.
        for (int n : all) refs += ref(n) + ' ';
        PdfFixtures::DocumentSpec spec;
        spec.pages = { PdfFixtures::PageSpec().withSize({ 300, 300 }).withExtraEntries("/Annots [" + refs + "]") };
        spec.extraCatalogEntries = "/AcroForm << /Fields [" + refs + "] /DR << /Font << /Helv " + ref(font) + " >> >> >>";
        // A new file each time: the viewer it replaces may still save its own.
        const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Submit%1.pdf").arg(++m_files));
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns a path.
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec, b));
        return path;
    }
    // Finds the first widget whose rectangle contains a point in page space. Gives null when there
    // is no page view, page or widget list, or when nothing lies at the point.
    static QYLFormWidgetPtr widgetAt(QYLPDFPageView *pv, QPointF pagePoint)
    {
        if (!pv || !pv->page()) return nullptr;
        const auto widgets = pv->page()->getPageWidget();
        if (!widgets) return nullptr;
        for (const QYLFormWidgetPtr &w : *widgets)
            if (w && w->rect().contains(pagePoint)) return w;
        return nullptr;
    }
    // Opens the form and presses its submit button.
    RecordingViewer *openAndPress(const QString &path)
    {
        RecordingViewer *v = open(entityFor(path));
        // Null tells the test that the viewer did not become ready; the tests assert on it before
        // they go on.
        if (!waitReady(v)) return nullptr;
        // `press` looks the button up among the page's widgets, so pending events get time to run
        // first.
        processEvents(200);
        press(v);
        return v;
    }
    // Taps the button by calling the viewer's widget handler directly. The point (30, 30) lies
    // inside the button's Rect [20 20 160 40]. Can be called again on the same viewer to submit
    // once more.
    static void press(RecordingViewer *v)
    {
        QYLPDFPageView *pv = v->currentPageView();
        const QYLFormWidgetPtr send = widgetAt(pv, { 30, 30 });
        EXPECT_TRUE(send);
        v->pageViewDidTapWidget(pv, send);
        processEvents(50);
    }
    // Gives the question only while it is on screen. A dismissed alert that still exists counts as
    // none, so null means that nothing is being asked.
    static AlertView *confirmation(RecordingViewer *v)
    {
        AlertView *a = v && v->formInteractive() ? v->formInteractive()->submitAlert() : nullptr;
        return a && a->isVisible() ? a : nullptr;
    }
    // Accepts the null that `confirmation` may return and reports it as a failure. The ASSERT
    // leaves only this helper; the calling test goes on.
    static void click(AlertView *alert, int index)
    {
        ASSERT_TRUE(alert && alert->buttonAtIndex(index));
        QTest::mouseClick(alert->buttonAtIndex(index), Qt::LeftButton);
    }
    // Decodes a form body or query. It splits before it unescapes, so an escaped separator stays
    // inside its value: "company=A%26B%20~x" becomes company and "A&B ~x". A '+' is not read as a
    // space, so spaces sent that way would fail the comparison.
    static QMap<QString, QString> pairs(const QByteArray &encoded)
    {
        QMap<QString, QString> out;
        for (const QByteArray &pair : encoded.split('&')) {
            const qsizetype eq = pair.indexOf('=');
            out.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(pair.left(eq))),
                       QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(eq + 1))));
        }
        return out;
    }
    int m_files = 0;
    // `message` is the English key, and the alert is searched by its localized text. The time
    // limit must exceed the submission timeout a test has set, or a late failure alert is missed.
    static bool waitAlert(const char *message, int ms = 8000)
    {
        return TestSupport::waitFor([message] { return alertWithMessage(QYLLocalized(message)) != nullptr; }, ms);
    }
};

// A `Case` refers to these constants themselves, since the status test compares pointers, not
// text, to find the opposite message.
const char *const kSent = "Your data has been sent";
const char *const kFailed = "Error when sending your data. Please try again";

} // namespace

TEST_F(FormSubmissionViewerTest, PostWithoutSchemeGoesToHttpWithTheFormContentTypeAndEscapedBody)
{
    LoopbackServer server;
    // Flag 4 selects the HTML form format. Without the bit 8 the data goes as a POST.
    RecordingViewer *v = openAndPress(writeForm("(" + server.host() + "/submit)", 4));
    ASSERT_TRUE(v);
    AlertView *ask = confirmation(v);
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->title(), QStringLiteral("Folivex 4"));
    EXPECT_TRUE(ask->message().contains(QStringLiteral("http://") + QString::fromLatin1(server.host()) + QStringLiteral("/submit")))
        << ask->message().toStdString();
    // Button 0 is YES and 1 is NO; the other tests rely on these positions when they click by
    // index.
    EXPECT_EQ(ask->buttonTitleAtIndex(0), QYLLocalized("YES"));
    EXPECT_EQ(server.connections, 0) << "nothing goes before the answer";
    click(ask, 0);
    ASSERT_TRUE(waitAlert(kSent));
    ASSERT_EQ(server.requests.size(), 1);
    const LoopbackServer::Request &r = server.requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/submit");
    EXPECT_EQ(r.headers.value("content-type"), "application/x-www-form-urlencoded; charset=utf-8");
    // Every character but letters, digits and "-._" is escaped, the tilde too.
    EXPECT_TRUE(r.body.contains("company=A%26B%20%7Ex")) << r.body.toStdString();
    EXPECT_TRUE(r.body.contains("name=John%20Doe"));
    // Compares the whole map, so an extra pair, for instance one for the button, would fail as
    // well as a missing one.
    EXPECT_EQ(pairs(r.body), (QMap<QString, QString> { { "name", "John Doe" }, { "company", "A&B ~x" }, { "opts", "a,b" } }))
        << "two selected options go as a,b";
    EXPECT_FALSE(VUQLoadingView::defaultLoadingView()->isVisible()) << "the sending panel has closed";
}

// Flags 12 is 4 + 8, the HTML format with the GET method. The two cases differ in whether the
// target already brings a query that has to be kept.
TEST_F(FormSubmissionViewerTest, GetPutsThePairsInTheQueryAfterTheTargetsOwnQuery)
{
    struct Case {
        const char *path;
        const char *expectedStart;
    };
    const Case cases[] = { { "/get", "/get?" }, { "/get?form=1", "/get?form=1&" } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        // A new server in each round starts with an empty request list, so the count of 1 below
        // holds for this round alone.
        LoopbackServer server;
        RecordingViewer *v = openAndPress(writeForm("(http://" + server.host() + c.path + ")", 12));
        ASSERT_TRUE(v);
        click(confirmation(v), 0);
        ASSERT_TRUE(waitAlert(kSent));
        ASSERT_EQ(server.requests.size(), 1);
        const QByteArray target = server.requests[0].target;
        EXPECT_EQ(server.requests[0].method, "GET");
        ASSERT_TRUE(target.startsWith(c.expectedStart)) << target.toStdString();
        // A second '?' would mean that the pairs were added as a new query instead of being joined
        // to the existing one with '&'.
        EXPECT_EQ(target.count('?'), 1);
        EXPECT_TRUE(target.contains("name=John%20Doe")) << target.toStdString();
        // The tilde stays as it is in a query, whereas the POST body escapes it to %7E.
        EXPECT_TRUE(target.contains("company=A%26B%20~x")) << target.toStdString();
        // The target's own pair is cut off before decoding. In "/get?form=1&name=..." the pairs
        // start 1 + 7 characters after the position of the '?'.
        const QByteArray own = QByteArray(c.path).contains('?') ? QByteArray("form=1&") : QByteArray();
        EXPECT_EQ(pairs(target.mid(target.indexOf('?') + 1 + own.size())),
                  (QMap<QString, QString> { { "name", "John Doe" }, { "company", "A&B ~x" }, { "opts", "a,b" } }));
        // Without this the next round's `waitAlert` would find the success alert of this one and
        // return at once.
        closeAlerts();
    }
}

// Turns the question down in three ways on the same viewer and presses the button again after each
// of the first two, which also shows that a refusal does not block a later question.
TEST_F(FormSubmissionViewerTest, OnlyYesSendsNoEscapeAndClosingSendNothing)
{
    LoopbackServer server;
    RecordingViewer *v = openAndPress(writeForm("(http://" + server.host() + "/x)", 4));
    ASSERT_TRUE(v);
    click(confirmation(v), 1);   // NO
    processEvents(50);
    EXPECT_FALSE(confirmation(v));
    press(v);
    ASSERT_TRUE(confirmation(v));
    // The key goes to the alert itself, so the result does not depend on which window has the
    // focus.
    QTest::keyClick(confirmation(v), Qt::Key_Escape);
    processEvents(50);
    EXPECT_FALSE(confirmation(v));
    press(v);
    ASSERT_TRUE(confirmation(v));
    confirmation(v)->close();   // the window's close button
    // Leaves time for a request started by mistake to reach the server before the connections are
    // counted.
    processEvents(300);
    EXPECT_FALSE(confirmation(v));
    EXPECT_EQ(server.connections, 0);
    EXPECT_FALSE(VUQLoadingView::defaultLoadingView()->isVisible());
    EXPECT_FALSE(alertWithMessage(QYLLocalized(kSent)));
}

// Each round submits once and expects exactly one of the two result alerts. Every 2xx status
// listed counts as sent, the others as failed.
TEST_F(FormSubmissionViewerTest, TheResultFollowsTheStatusAndAServerThatNeverAnswersFails)
{
    struct Case {
        int status;
        const char *alert;
    };
    const Case cases[] = { { 500, kFailed }, { 404, kFailed }, { 200, kSent }, { 204, kSent }, { 0, kFailed } };
    // Keeps the round with status 0 short, as only the timeout can end it. The other rounds are
    // answered from the same machine and have to finish within it too.
    QYLFormSubmission::setTimeoutMs(400);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        LoopbackServer server;
        server.status = c.status;
        RecordingViewer *v = openAndPress(writeForm("(http://" + server.host() + "/s)", 4));
        ASSERT_TRUE(v);
        click(confirmation(v), 0);
        // Checked directly after the click, before the wait below gives the reply a chance to
        // close the panel.
        EXPECT_TRUE(VUQLoadingView::defaultLoadingView()->isVisible()) << "the sending panel shows while the request runs";
        EXPECT_EQ(VUQLoadingView::defaultLoadingView()->title(), QYLLocalized("Sending data..."));
        ASSERT_TRUE(waitAlert(c.alert));
        // The opposite message must be absent, so a round that shows both alerts fails.
        EXPECT_FALSE(alertWithMessage(QYLLocalized(c.alert == kSent ? kFailed : kSent)));
        EXPECT_FALSE(VUQLoadingView::defaultLoadingView()->isVisible());
        // The request did arrive, also where the alert reports a failure, and a failed submission
        // was not repeated by itself.
        EXPECT_EQ(server.requests.size(), 1);
        closeAlerts();
    }
}

// Submits twice from the same open form, so a cookie kept between two requests of one viewer would
// show up in the second.
TEST_F(FormSubmissionViewerTest, ACookieTheServerSetsIsNotSentAgain)
{
    LoopbackServer server;
    server.extraHeaders = "Set-Cookie: session=secret; Path=/\r\n";
    RecordingViewer *v = openAndPress(writeForm("(http://" + server.host() + "/c)", 4));
    ASSERT_TRUE(v);
    click(confirmation(v), 0);
    ASSERT_TRUE(waitAlert(kSent));
    // The first success alert has to go, or the second `waitAlert` would be satisfied by it before
    // the second request is answered.
    closeAlerts();
    press(v);
    click(confirmation(v), 0);
    ASSERT_TRUE(waitAlert(kSent));
    ASSERT_EQ(server.requests.size(), 2);
    // Only the second request can tell, because the cookie is set by the reply to the first.
    EXPECT_FALSE(server.requests[1].headers.contains("cookie"));
}

// A refused target leads straight to the failure alert; the question is not shown at all.
TEST_F(FormSubmissionViewerTest, TargetsOutsideTheWebAreRefusedBeforeAnythingIsAsked)
{
    LoopbackServer server;
    // The list mixes foreign schemes with targets that yield no usable host. The inner parentheses
    // of the script target are escaped for the PDF string. The ftp target names the running
    // server, so an attempt to reach it would be counted as a connection.
    const QByteArray targets[] = { "(file:///etc/passwd)", "(ftp://" + server.host() + "/x)", "(javascript:alert\\(1\\))",
                                   "(folivex://x)", "(http://)", "(a b c)" };
    for (const QByteArray &target : targets) {
        SCOPED_TRACE(target.toStdString());
        RecordingViewer *v = openAndPress(writeForm(target, 4));
        ASSERT_TRUE(v);
        EXPECT_FALSE(confirmation(v));
        EXPECT_TRUE(alertWithMessage(QYLLocalized(kFailed)));
        closeAlerts();
    }
    processEvents(200);
    EXPECT_EQ(server.connections, 0);
}

// Two forms go to one server. The first must be stopped by its empty required field, the second
// must get through although its required field is empty too.
TEST_F(FormSubmissionViewerTest, AnEmptyRequiredFieldBlocksTheSubmissionButNotWithNoExport)
{
    LoopbackServer server;
    // Required (Ff 2) and empty.
    RecordingViewer *v = openAndPress(writeForm("(http://" + server.host() + "/r)", 4, "/FT /Tx /T (must) /Ff 2"));
    ASSERT_TRUE(v);
    EXPECT_FALSE(confirmation(v));
    EXPECT_TRUE(alertWithMessage(QYLLocalized("Please fill out all of the fields before perform submitting")));
    closeAlerts();
    // Required and NoExport (Ff 6): passed over. With the include-empty flag (2) an empty
    // field goes as "".
    v = openAndPress(writeForm("(http://" + server.host() + "/r)", 4 | 2, "/FT /Tx /T (must) /Ff 6|/FT /Tx /T (blank)"));
    // Ff 6 is 2 + 4, required and NoExport together. Flags 4 | 2 adds the include-empty bit,
    // without which the field "blank" would not tell anything.
    ASSERT_TRUE(v);
    click(confirmation(v), 0);
    ASSERT_TRUE(waitAlert(kSent));
    // The server has been running since the first form, so a count of 1 also proves that the
    // blocked submission sent nothing.
    ASSERT_EQ(server.requests.size(), 1);
    const QMap<QString, QString> sent = pairs(server.requests[0].body);
    EXPECT_FALSE(sent.contains("must"));
    EXPECT_EQ(sent.value("blank", "<none>"), "");
}

// Bit 1 of the flags turns the action's /Fields into a list of exceptions. With name and opts
// listed, only company is left of the three filled fields.
TEST_F(FormSubmissionViewerTest, AnExcludeListSendsTheOtherFields)
{
    LoopbackServer server;
    RecordingViewer *v = openAndPress(writeForm("(http://" + server.host() + "/e)", 4 | 1, QByteArray(), "(name) (opts)"));
    ASSERT_TRUE(v);
    click(confirmation(v), 0);
    ASSERT_TRUE(waitAlert(kSent));
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(pairs(server.requests[0].body), (QMap<QString, QString> { { "company", "A&B ~x" } }))
        << "the button has no value and is left out";
}

// Covers the two formats that do not end in a web request: the whole document, handed to the mail
// handler, and FDF, which is turned down with a message.
TEST_F(FormSubmissionViewerTest, TheDocumentFormatGoesToTheMailAndOtherFormatsAreRefused)
{
    QList<QUrl> mails;
    // Stands in for the mail program and collects the URLs it is given. It holds a reference to
    // `mails`, so `TearDown` removes it.
    QYLPDFDocumentController::setMailHandler([&mails](const QString &, const QUrl &mailto, int) { mails << mailto; });
    // Flags 256: the whole document, with a mail target given as a file specification.
    RecordingViewer *v = openAndPress(writeForm("<< /FS /URL /F (mailto:forms@example.com) >>", 256));
    ASSERT_TRUE(v);
    // The handler has already run when `openAndPress` returns, and no question comes before it.
    EXPECT_EQ(mails.size(), 1);
    EXPECT_EQ(mails.value(0).path(), QStringLiteral("forms@example.com"));
    EXPECT_FALSE(confirmation(v));
    // Flags 0: FDF, which is not sent.
    v = openAndPress(writeForm("(http://127.0.0.1:9/x)", 0));
    // Nothing has to listen at that address, since the format is refused before a connection is
    // made.
    ASSERT_TRUE(v);
    EXPECT_TRUE(alertWithMessage(QYLLocalized("Sorry, currently we only support submit form in HTML format")));
    EXPECT_FALSE(confirmation(v));
    // Still 1: the refused FDF did not fall back to the mail.
    EXPECT_EQ(mails.size(), 1);
}

// Closes the viewer while its request is under way. The result must still be reported and the
// shared sending panel closed, though the objects that started the submission no longer exist.
TEST_F(FormSubmissionViewerTest, TheAnswerComesAfterTheViewerHasGone)
{
    LoopbackServer server;
    // With no reply from the server only the timeout ends the request, which places the result
    // after the window is gone.
    server.status = 0;
    QYLFormSubmission::setTimeoutMs(600);
    RecordingViewer *v = openAndPress(writeForm("(http://" + server.host() + "/late)", 4));
    ASSERT_TRUE(v);
    click(confirmation(v), 0);
    // Waiting for the request to arrive makes sure that the viewer is destroyed during the
    // submission and not before it.
    ASSERT_TRUE(TestSupport::waitFor([&] { return server.requests.size() == 1; }));
    // A QPointer turns null when its object is deleted, so it can be tested safely afterwards. `v`
    // itself must not be used after the reset.
    QPointer<QYLFormInteractive> filler(v->formInteractive());
    window.reset();
    processEvents(50);
    EXPECT_FALSE(filler) << "the viewer and its filler are gone";
    ASSERT_TRUE(waitAlert(kFailed));
    EXPECT_FALSE(VUQLoadingView::defaultLoadingView()->isVisible());
}

// Checks the static helpers directly, without a viewer or a server.
TEST(FormSubmissionText, TargetsAndEscapes)
{
    EXPECT_EQ(QYLFormSubmission::targetURL(QStringLiteral("example.com/f")), QUrl(QStringLiteral("http://example.com/f")));
    // The scheme is recognised in capitals and comes out in lower case.
    EXPECT_EQ(QYLFormSubmission::targetURL(QStringLiteral("HTTPS://example.com")), QUrl(QStringLiteral("https://example.com")));
    for (const char *bad : { "", "mailto:a@b.c", "data:text/html,x", "http:///path", "https://", "//" })
        EXPECT_TRUE(QYLFormSubmission::targetURL(QString::fromLatin1(bad)).isEmpty()) << bad;
    // Runs the ASCII punctuation through the body encoding. Only the last three characters, "-._",
    // come out unchanged.
    const QMap<QString, QString> p { { QStringLiteral("k"), QStringLiteral(":/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`-._") } };
    EXPECT_EQ(QYLFormSubmission::postBody(p),
              "k=%3A%2F%3F%23%5B%5D%40%21%24%20%26%27%28%29%2A%2B%2C%3B%3D%22%3C%3E%25%7B%7D%7C%5C%5E%7E%60-._");
    // Keys and values are escaped byte by byte in UTF-8: U+00E9 is C3 A9, and U+2713 is E2 9C 93.
    EXPECT_EQ(QYLFormSubmission::postBody({ { QStringLiteral("\u00e9"), QStringLiteral("\u2713") } }), "%C3%A9=%E2%9C%93");
    // In a query ';' and '/' are escaped as well, so neither can be taken for a separator; '~' is
    // left alone.
    EXPECT_EQ(QYLFormSubmission::queryString({ { QStringLiteral("a b"), QStringLiteral("x&y;z/~") } }), "a%20b=x%26y%3Bz%2F~");
}
