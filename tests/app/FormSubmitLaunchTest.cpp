// In the launched application, on a form opened from the home screen: a submit button posts
// the form to a loopback server and says so, another whose server answers 500 says it
// failed; a push button's script takes a picked picture as its icon, and a signature field
// takes the saved signature from its sheet. The page shows both, and both are in the file
// when it is opened again.
#include "LaunchTestSupport.h"
#include "PageGrabPixels.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "forms/QYLFormWidgets.h"
#include "formscreens/QYLFormInteractive.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/AlertView.h"
#include "widgets/QYLActionSheet.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

using PdfFixtures::ref;

// Answers 500 to "/fail" and 200 to anything else, keeping the request lines and bodies.
class FormServer : public QObject {
public:
    // One entry per complete request: the request line, a space, then the body, as in "POST /ok
    // HTTP/1.1 name=Ada%20Lovelace".
    QList<QByteArray> requests;

    FormServer()
    {
        // Port 0 lets the system pick a free port, so the address is known only once the server is
        // listening.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                // Each socket has its own buffer, kept alive by the handler that captures it. The
                // socket is also the handler's context, so the connection ends with the socket.
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    // A request may arrive in several pieces. Until the blank line after the
                    // headers is there, the handler returns and the next readyRead adds to the
                    // same buffer.
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0) return;
                    // Header names may come in any case, so the search runs on a lower-case copy;
                    // the buffer itself stays as sent for the record.
                    const QByteArray head = buffer->left(end).toLower();
                    const qsizetype at = head.indexOf("content-length:");
                    // The 15 is the length of "content-length:", so the value is what follows up
                    // to the end of that line. A request without the header counts as having an
                    // empty body.
                    const int length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toInt();
                    // The 4 skips the blank line's "\r\n\r\n". With a 19-byte body the request is
                    // complete once the buffer holds end + 23 bytes.
                    if (buffer->size() < end + 4 + length) return;
                    requests << buffer->left(buffer->indexOf("\r\n")) + ' ' + buffer->mid(end + 4, length);
                    // This must be read before the buffer is cleared. The space after the path
                    // keeps longer paths that merely begin with "/fail" from matching.
                    const bool fail = buffer->startsWith("POST /fail ");
                    buffer->clear();
                    // The zero length and the announced close tell the client that the answer is
                    // complete without a body.
                    socket->write(fail ? "HTTP/1.1 500 Oops\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                                       : "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    // Closes only after the pending answer has been written out.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QByteArray host() const { return "127.0.0.1:" + QByteArray::number(m_server.serverPort()); }

private:
    // Declared after the request list and so destroyed before it: the sockets are children of the
    // server, and their handlers write to that list.
    QTcpServer m_server;
};

class FormSubmitLaunchTest : public LaunchFixture {
protected:
    void SetUp() override
    {
        LaunchFixture::SetUp();
        QYLLocalization::loadDefaultTable();
    }
    void TearDown() override
    {
        LaunchFixture::TearDown();
        // Undoes the global string table that SetUp() loaded, so later tests start without it.
        QYLLocalization::setTable({});
    }
};

// A text field "name" (Ada Lovelace), buttons "send" at (100, 600) and "fail" at (300, 600)
// submitting by POST, a signature field at (100, 450), 200 x 60, and an icon button at
// (100, 300), 120 x 80, whose script imports its icon.
void writeForm(const QByteArray &host)
{
    PdfFixtures::PdfBuilder b;
    const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // The shared start of a widget dictionary, left open so that each field can add its own
    // entries and close it.
    const QByteArray widget = "/Type /Annot /Subtype /Widget /F 4 /DA (/Helv 12 Tf 0 g) /MK << /BC [0 0 0] >> ";
    const int name = b.add("<< " + widget + "/FT /Tx /T (name) /V (Ada Lovelace) /Rect [100 700 300 720] >>");
    // /Ff 65536 is the push button flag; without it a /Btn field would be a check box. /Flags 4
    // asks for HTML form encoding, and as the GET flag is not set, the data goes out by POST.
    const int send = b.add("<< " + widget + "/FT /Btn /Ff 65536 /T (send) /Rect [100 600 200 630] /A << /S /SubmitForm /F (http://" +
                           host + "/ok) /Flags 4 >> >>");
    const int fail = b.add("<< " + widget + "/FT /Btn /Ff 65536 /T (fail) /Rect [300 600 400 630] /A << /S /SubmitForm /F (http://" +
                           host + "/fail) /Flags 4 >> >>");
    // Without a /V entry the signature field starts unsigned.
    const int sign = b.add("<< " + widget + "/FT /Sig /T (sign) /Rect [100 450 300 510] >>");
    // This one does not use the shared start because it needs its own /MK: /TP 1 shows the icon
    // alone, without a caption.
    const int icon = b.add("<< /Type /Annot /Subtype /Widget /F 4 /FT /Btn /Ff 65536 /T (icon) /Rect [100 300 220 380] "
                           "/MK << /TP 1 /BC [0 0 0] >> /A << /S /JavaScript /JS (event.target.buttonImportIcon\\(\\);) >> >>");
    const QByteArray refs = ref(name) + ' ' + ref(send) + ' ' + ref(fail) + ' ' + ref(sign) + ' ' + ref(icon);
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec().withText(QStringLiteral("Application")).withExtraEntries("/Annots [" + refs + "]") };
    spec.extraCatalogEntries = "/AcroForm << /Fields [" + refs + "] /DR << /Font << /Helv " + ref(font) + " >> >> >>";
    EXPECT_TRUE(PdfFixtures::writePdf(QDir(AppPaths::documents()).filePath(QStringLiteral("Apply.pdf")), spec, b));
}

// An empty argument matches anything, so an alert can be found by object name, by message or by
// both. Hidden alerts are passed over, because a dismissed one may still exist as a widget.
// Returning null when nothing fits lets the callers poll with it.
AlertView *shownAlert(const QString &objectName, const QString &message = QString())
{
    for (QWidget *w : QApplication::allWidgets())
        if (auto *a = qobject_cast<AlertView *>(w); a && a->isVisible())
            if ((objectName.isEmpty() || a->objectName() == objectName) && (message.isEmpty() || a->message() == message)) return a;
    return nullptr;
}

// The tag tells apart the sheets that follow one another in a single flow, so a wait for the size
// sheet is not satisfied by the source sheet. It gives null while there is no form filler, no
// sheet, another sheet or a hidden one.
QYLActionSheet *shownSheet(QYLPDFDocumentController *viewer, int tag)
{
    QYLFormInteractive *f = viewer->formInteractive();
    return f && f->actionSheet() && f->actionSheetTag() == tag && f->actionSheet()->isVisible() ? f->actionSheet() : nullptr;
}

// Compares the /T entry of the annotation itself, which works for every kind of widget here
// because writeForm() merges each field with its widget.
QYLFormWidgetPtr widgetNamed(QYLPDFPageView *pv, const QString &name)
{
    const auto widgets = pv->page()->getPageWidget();
    if (widgets)
        for (const QYLFormWidgetPtr &w : *widgets)
            if (w && QYLPDFValue::content(w->annot()->objectForKey(QStringLiteral("T"))) == name) return w;
    return nullptr;
}

} // namespace

TEST_F(FormSubmitLaunchTest, SubmitSignAndIconOnAFormOpenedFromHome)
{
    // The server comes first because its port is written into the submit addresses of the form
    // file.
    FormServer server;
    writeForm(server.host());
    // The user's saved signature: a stroke across the pad.
    UserDefaults::standard().setObject(
        QStringLiteral("QYLCurrentSignature"),
        QYLPDFValue::archive(QVariantMap { { "Subtype", QYLPDFValue::name(QStringLiteral("Ink")) },
                                           { "Rect", QVariantList { 0.0, 0.0, 300.0, 100.0 } },
                                           { "InkList", QVariantList { QVariant(QVariantList { 0.0, 50.0, 300.0, 50.0 }) } },
                                           { "C", QVariantList { 0.0, 0.0, 0.0 } },
                                           { "BS", QVariantMap { { "W", 6.0 } } } }));
    // The picture is almost black, so it shows up in the dark pixel counts, and its 3:2 shape
    // matches the 120 x 80 button.
    QImage picture(900, 600, QImage::Format_RGB32);
    picture.fill(QColor(20, 20, 20));
    const QString picturePath = QDir(AppPaths::tmp()).filePath(QStringLiteral("portrait.png"));
    ASSERT_TRUE(picture.save(picturePath));

    QYLAppDelegate *app = launch();
    ASSERT_TRUE(openFromHome(QStringLiteral("Apply.pdf")));
    QYLPDFPageView *pv = settledPageView(0, true);
    ASSERT_TRUE(pv);
    QYLPDFDocumentController *viewer = openedViewer();
    ASSERT_TRUE(viewer);

    // Submit: the question, YES, the server gets the form, the user is told.
    clickPagePoint(pv, { 150, 615 });
    AlertView *ask = nullptr;
    // The lambda stores the alert it finds, so the pointer is ready for use once the wait
    // succeeds.
    ASSERT_TRUE(TestSupport::waitFor([&] { return (ask = shownAlert(QStringLiteral("FormSubmitConfirmation"))) != nullptr; }, 5000));
    EXPECT_TRUE(ask->message().contains(QStringLiteral("http://") + QString::fromLatin1(server.host()) + QStringLiteral("/ok")));
    if (qEnvironmentVariableIsSet("FOLIVEX_TEST_GRABS"))
        pv->window()->grab().save(qEnvironmentVariable("FOLIVEX_TEST_GRABS") + "/form-submit-confirm.png");
    QTest::mouseClick(ask->buttonAtIndex(0), Qt::LeftButton);
    AlertView *result = nullptr;
    // The result alert is found by its text, with any object name accepted. The server lives in
    // the test's own thread, so it can answer only while this wait lets events run.
    ASSERT_TRUE(TestSupport::waitFor([&] { return (result = shownAlert(QString(), QYLLocalized("Your data has been sent"))) != nullptr; },
                                     10000));
    // A fatal check, since the next lines index the first entry.
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_TRUE(server.requests[0].startsWith("POST /ok ")) << server.requests[0].toStdString();
    // Each entry ends with the request body, so this compares the submitted data; the space in the
    // value travels as %20.
    EXPECT_TRUE(server.requests[0].endsWith("name=Ada%20Lovelace")) << server.requests[0].toStdString();
    QTest::mouseClick(result->buttonAtIndex(0), Qt::LeftButton);
    processEvents(100);

    // The failing server: the error.
    clickPagePoint(pv, { 350, 615 });
    ASSERT_TRUE(TestSupport::waitFor([&] { return (ask = shownAlert(QStringLiteral("FormSubmitConfirmation"))) != nullptr; }, 5000));
    QTest::mouseClick(ask->buttonAtIndex(0), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor(
        [&] { return (result = shownAlert(QString(), QYLLocalized("Error when sending your data. Please try again"))) != nullptr; }, 10000));
    // The second request did reach the server, so the error shown comes from its 500 answer and
    // not from a failed connection.
    EXPECT_EQ(server.requests.size(), 2);
    QTest::mouseClick(result->buttonAtIndex(0), Qt::LeftButton);
    processEvents(100);

    // The icon: the script asks, the picture is picked in the dialog, Large.
    const QRectF iconInside(110, 310, 100, 60);
    // The measured area lies 10 points inside the button on every side, which keeps the border out
    // of the count. This number is the baseline for both later comparisons.
    const int iconBefore = darkPixels(pv, iconInside, "form-icon-before.png");
    clickPagePoint(pv, { 160, 340 });
    QYLActionSheet *sheet = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (sheet = shownSheet(viewer, QYLFormInteractive::kIconSourceSheetTag)) != nullptr; }, 5000));
    QTest::mouseClick(sheet->cellAt(0), Qt::LeftButton);
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] {
        // The picker is polled until it is visible, because its name field is typed into next.
        dialog = qobject_cast<QFileDialog *>(viewer->formInteractive()->imagePicker());
        return dialog && dialog->isVisible();
    }, 5000));
    // "fileNameEdit" is the object name that Qt's own file dialog gives its name field.
    auto *nameField = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(nameField);
    nameField->setText(picturePath);
    QTest::keyClick(nameField, Qt::Key_Return);
    ASSERT_TRUE(TestSupport::waitFor([&] { return (sheet = shownSheet(viewer, QYLFormInteractive::kIconSizeSheetTag)) != nullptr; }, 8000));
    QTest::mouseClick(sheet->cellAt(2), Qt::LeftButton);
    processEvents(300);
    // A filled button must add far more dark pixels than small drawing differences could, hence
    // the margin of 1000.
    EXPECT_GT(darkPixels(pv, iconInside, "form-icon-after.png"), iconBefore + 1000) << "the picture fills the button";
    {
        const QYLFormWidgetPtr live = widgetNamed(pv, QStringLiteral("icon"));
        ASSERT_TRUE(live);
        // Pixels alone do not prove how the icon is stored, so the dictionary is checked too: /MK
        // is resolved in case it is a reference, and its /I entry must be a stream.
        EXPECT_TRUE(QYLPDFValue::streamObject(
            QYLPDFValue::entry(QYLPDFValue::resolved(live->annot()->objectForKey(QStringLiteral("MK"))), QStringLiteral("I"))));
    }

    // Sign with the saved signature.
    const QRectF signInside(110, 460, 180, 40);
    // The trailing underscore avoids the C++ keyword. The area again stays 10 points inside the
    // field, clear of its border.
    const int unsigned_ = darkPixels(pv, signInside, "form-sign-before.png");
    clickPagePoint(pv, { 200, 480 });
    ASSERT_TRUE(TestSupport::waitFor([&] { return (sheet = shownSheet(viewer, QYLFormInteractive::kSignKindSheetTag)) != nullptr; }, 5000));
    QTest::mouseClick(sheet->cellAt(0), Qt::LeftButton);
    // The widget is looked up anew on each poll, so the check sees whatever the page holds at that
    // moment.
    ASSERT_TRUE(TestSupport::waitFor([&] {
        auto *sign = dynamic_cast<QYLFormWidgetSign *>(widgetNamed(pv, QStringLiteral("sign")).get());
        return sign && sign->hasSign();
    }, 5000));
    processEvents(300);
    // The margin is much smaller than for the icon because the signature is a single line, not a
    // filled area.
    EXPECT_GT(darkPixels(pv, signInside, "form-signed.png"), unsigned_ + 50) << "the ink shows on the page";

    // Closed (saved) and opened again from the home screen.
    QTest::mouseClick(viewer->libraryButton(), Qt::LeftButton);
    // Waits until the old viewer is gone, so that the page view and widgets fetched below belong
    // to the reopened file.
    ASSERT_TRUE(TestSupport::waitFor([&] { return app->homeVC()->isVisible() && !openedViewer(); }, 15000));
    ASSERT_TRUE(openFromHome(QStringLiteral("Apply.pdf")));
    QYLPDFPageView *again = settledPageView(0, true);
    ASSERT_TRUE(again);
    auto *sign = dynamic_cast<QYLFormWidgetSign *>(widgetNamed(again, QStringLiteral("sign")).get());
    ASSERT_TRUE(sign);
    EXPECT_TRUE(sign->hasSign());
    const QYLFormWidgetPtr icon = widgetNamed(again, QStringLiteral("icon"));
    ASSERT_TRUE(icon);
    EXPECT_TRUE(QYLPDFValue::streamObject(
        QYLPDFValue::entry(QYLPDFValue::resolved(icon->annot()->objectForKey(QStringLiteral("MK"))), QStringLiteral("I"))));
    processEvents(300);
    // The baselines are those taken before the form was changed, so the reopened page must show as
    // clear a gain as the live one did.
    EXPECT_GT(darkPixels(again, signInside, "form-signed-reopened.png"), unsigned_ + 50);
    EXPECT_GT(darkPixels(again, iconInside, "form-icon-reopened.png"), iconBefore + 1000);
}
