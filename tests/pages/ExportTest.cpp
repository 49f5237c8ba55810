// Sharing through the export file controller and its options screen, over a plain host
// window: the size rule, which shares pass through the options screen, the mail handed to a
// recording xdg-email, open-in through a registered test application, printing to PDF
// files, and the options screen's questions, password, downloads, cancel and copies' folder.
#include "ContainerFake.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "cloudscreens/QYLUploadVC.h"
#include "pages/QYLExportFileController.h"
#include "pages/QYLSharingOptionController.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/UserDefaults.h"
#include "store/QYLCloudFile.h"
#include "store/QYLFileManagerProvider.h"
#include "store/QYLLocalFileManager.h"
#include "store/QYLiCloudFileManager.h"
#include "widgets/AlertView.h"
#include "widgets/QYLAlertPrompt.h"
#include "widgets/QYLSwitch.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <utime.h>

using namespace PdfFixtures;

namespace {

// Keeps the event loop turning for the whole time, in slices of up to 5 ms, instead of returning
// once the queue is empty. Timers falling due in that time run too, which is why tests can use it
// to show that something does not happen.
void processEvents(int ms = 30)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Searches the widgets of the whole application and not just the host's children, so an alert is
// found whatever its parent is. Hidden alerts are left out, so one that was dismissed but not yet
// deleted does not count. QApplication::allWidgets() promises no order, so callers should not rely
// on the order of the result.
QList<AlertView *> alerts()
{
    QList<AlertView *> out;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *a = qobject_cast<AlertView *>(w); a && a->isVisible() && !out.contains(a)) out << a;
    return out;
}

QStringList alertMessages()
{
    QStringList out;
    for (AlertView *a : alerts()) out << a->message();
    return out;
}

// Only visible prompts with the object name PasswordPrompt count, which keeps other uses of the
// same prompt class out of the password tests.
QList<QYLAlertPrompt *> prompts()
{
    QList<QYLAlertPrompt *> out;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *p = qobject_cast<QYLAlertPrompt *>(w); p && p->isVisible() && p->objectName() == QLatin1String("PasswordPrompt"))
            out << p;
    return out;
}

// Takes the cancel button of each alert, or button 1 when there is none, which is NO in the YES
// and NO questions of these tests. Prompts are looked up after the alerts are gone, so one that a
// dismissal opens at once is closed as well. The events run last to let the consequences settle.
void closeAlerts()
{
    for (AlertView *a : alerts()) a->dismissWithClickedButtonIndex(a->cancelButtonIndex() >= 0 ? a->cancelButtonIndex() : 1, false);
    for (QYLAlertPrompt *p : prompts()) p->dismissWithClickedButtonIndex(0);
    processEvents();
}

// Makes a document of one page. Without an encryption it is a plain PDF; the tests pass values
// such as { "pw", "owner", -4 }, where the first is the password the prompt accepts and the last
// holds the permission bits.
QByteArray pdfWithText(const QString &text, const std::optional<Encryption> &encryption = std::nullopt)
{
    DocumentSpec spec;
    spec.pages = { PageSpec().withText(text) };
    spec.encryption = encryption;
    return makePdf(spec);
}

// Gives each test a fresh home, a host window with its own controller, and a PATH on which a
// recording script plays xdg-email. A test starts a share, presses a format on the options screen,
// waits for the mail counter to rise and then reads what the script wrote down.
class ExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Home and defaults are reset before the controller is made, so it cannot pick up files or
        // settings of an earlier test.
        TestSupport::freshHome();
        UserDefaults::resetStandard();
        host = std::make_unique<QWidget>();
        host->resize(900, 700);
        host->show();
        controller = new QYLExportFileController(host.get(), 1, host.get());
        QObject::connect(controller, &QYLExportFileController::mailFinished, host.get(), [this] { ++mailsDone; });
        ASSERT_TRUE(bin.isValid());
        oldPath = qgetenv("PATH");
        // This path comes into being only when the script has finished: it writes to "argv.part"
        // and then moves that file here. A reader therefore gets the whole argument list or no
        // file at all. The arguments are parted by NUL because the mail body itself contains line
        // breaks.
        log = bin.filePath(QStringLiteral("argv"));
        // Records its arguments, NUL-separated.
        const QByteArray script = "#!/bin/sh\n"
                                  ": > \"$FOLIVEX_FAKE_MAIL_LOG.part\"\n"
                                  "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$FOLIVEX_FAKE_MAIL_LOG.part\"; done\n"
                                  "mv \"$FOLIVEX_FAKE_MAIL_LOG.part\" \"$FOLIVEX_FAKE_MAIL_LOG\"\n";
        ASSERT_TRUE(TestSupport::writeFile(bin.filePath(QStringLiteral("mail/xdg-email")), script));
        QFile::setPermissions(bin.filePath(QStringLiteral("mail/xdg-email")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("FOLIVEX_FAKE_MAIL_LOG", log.toLocal8Bit());
        setMailClientOnPath(true);
        // Takes the place of opening a link on the desktop: the address is kept for the test, and
        // true reports the opening as successful. The hook belongs to the class and captures this
        // fixture, so it must be taken out again before the fixture goes.
        QYLExportFileController::setFallbackMailOpener([this](const QUrl &url) {
            opened << url;
            return true;
        });
    }
    // The hooks and the environment outlive the fixture, so both are put back here. A hook left in
    // place would point to a dead fixture, and a PATH left in place would name a temporary folder
    // that is about to be removed. Alerts are closed while the host window still exists.
    void TearDown() override
    {
        closeAlerts();
        QYLExportFileController::setPrintDialogHook({});
        QYLExportFileController::setFallbackMailOpener({});
        qputenv("PATH", oldPath);
        qunsetenv("FOLIVEX_FAKE_MAIL_LOG");
        for (const char *v : { "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS" }) qunsetenv(v);
        host.reset();
        processEvents();
    }

    // The chosen folder comes first on PATH, so the recording script is found before an installed
    // xdg-email. The system folders stay behind it because the script itself needs mv and the
    // print test needs pdfinfo.
    void setMailClientOnPath(bool present)
    {
        const QString folder = bin.filePath(present ? QStringLiteral("mail") : QStringLiteral("empty"));
        QDir().mkpath(folder);
        qputenv("PATH", (folder + QStringLiteral(":/usr/bin:/bin")).toLocal8Bit());
    }

    // A file of the library, as the local store's entity.
    QYLEntityFilePtr libraryFile(const QString &relative, const QByteArray &bytes)
    {
        // The name may contain folders, as in "sub/x.pdf". The checks below do not end the test,
        // so after a failure the caller may still receive a null entity.
        const QString path = QDir(AppPaths::documents()).filePath(relative);
        EXPECT_TRUE(TestSupport::writeFile(path, bytes));
        QYLEntityFilePtr file = QYLLocalFileManager::defaultManager()->fileWithPath(path);
        EXPECT_TRUE(file) << relative.toStdString();
        return file;
    }

    // Asks the controller anew on each round, since the screen may appear late or be replaced. The
    // QPointer turns null if the screen is deleted meanwhile. After 5 seconds without a visible
    // screen the result is null, which callers must check.
    QYLSharingOptionController *waitForOptions()
    {
        QPointer<QYLSharingOptionController> options;
        TestSupport::waitFor([&] {
            options = controller->sharingOptionController();
            return options && options->isVisible();
        }, 5000);
        return options && options->isVisible() ? options.data() : nullptr;
    }

    // Presses the flattened button for true and the annotated one for false. The result only says
    // that the screen was there to be pressed, so the outcome of the share has to be awaited
    // separately.
    bool choose(bool flattened)
    {
        QYLSharingOptionController *options = waitForOptions();
        if (!options) return false;
        QTest::mouseClick(flattened ? options->flattenedFormatButton() : options->annotatedFormatButton(), Qt::LeftButton);
        return true;
    }

    // The caller must read mailsDone before it sets off the share and pass that value in. A mail
    // that finishes before the wait begins then still counts, whereas a value read afterwards
    // would already include it and the wait would run out.
    bool waitForMail(int before) { return TestSupport::waitFor([&] { return mailsDone > before; }, 10000); }

    // An absent log gives an empty list, the same as a call without arguments. Tests that must
    // tell the two apart check whether the file exists.
    QStringList recordedArguments() const
    {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList args = QString::fromUtf8(file.readAll()).split(QChar(0));
        // A NUL follows each argument, so splitting "x", NUL, "y", NUL gives "x", "y" and an empty
        // string. Only that last entry is dropped, and an empty argument in the middle is kept.
        if (!args.isEmpty() && args.last().isEmpty()) args.removeLast();
        return args;
    }
    // Collects the paths in the order they were passed, which lets tests match them against the
    // order of the shared files. The loop stops one short of the end, so an "--attach" without a
    // value is not read past the list.
    QStringList attachments() const
    {
        QStringList out;
        const QStringList args = recordedArguments();
        for (int i = 0; i + 1 < args.size(); ++i)
            if (args[i] == QLatin1String("--attach")) out << args[i + 1];
        return out;
    }
    // Looks at the first occurrence of the option only. A missing option and one without a value
    // both give an empty string.
    QString argumentAfter(const char *option) const
    {
        const QStringList args = recordedArguments();
        const qsizetype i = args.indexOf(QString::fromLatin1(option));
        return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
    }

    // The text may be any part of the message but must be the whole title. That lets a test find a
    // question by the file name in its title even when the message does not mention the file.
    // After 8 seconds without a match the result is null.
    AlertView *waitForAlert(const QString &text)
    {
        AlertView *found = nullptr;
        TestSupport::waitFor([&] {
            for (AlertView *a : alerts())
                if (a->message().contains(text) || a->title() == text) found = a;
            return found != nullptr;
        }, 8000);
        return found;
    }

    std::unique_ptr<QWidget> host;
    // Becomes null by itself when the controller is deleted, so it cannot dangle once the host
    // window is gone.
    QPointer<QYLExportFileController> controller;
    QTemporaryDir bin;
    QByteArray oldPath;
    QString log;
    // Addresses given to the fallback opener, in the order they were opened.
    QList<QUrl> opened;
    // Only ever counts up within a test. Tests compare it with an earlier reading instead of
    // setting it back.
    int mailsDone = 0;
};

// Some tests look for this text as a whole entry in the list of messages, so it must match the
// alert to the letter.
const QString kNothingShared = QStringLiteral("None of the files could be prepared, so nothing was shared.");

// ---- size rule and routing ----------------------------------------------------------------------

TEST_F(ExportTest, ACloudFileIsMeasuredByItsLocalCopyAndOnlyMailIsLimited)
{
    // The cloud file's own path exists nowhere on this disk, and the 11 MB copy lies in a
    // temporary folder. The share has to find its way from the one to the other to measure
    // anything.
    QTemporaryDir mirror;
    const QString big = mirror.filePath(QStringLiteral("big.pdf"));
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pdfWithText(QStringLiteral("Big")));
        // Resizing stretches the small PDF to 11 * 1048576 = 11534336 bytes, past a 10 MB limit of
        // 10485760. The added bytes need not be valid PDF, since only the size matters here.
        ASSERT_TRUE(file.resize(11 * 1048576));
    }
    auto cloud = std::make_shared<QYLCloudFile>(QStringLiteral("/Remote/big.pdf"), false);
    cloud->setLocalFilePath(big);
    cloud->setDocumentType(QYLDocumentTypeDropbox);
    // A size taken from "/Remote/big.pdf" would come out as 0 and let the file through, so a
    // refusal proves that the local copy was measured.
    EXPECT_FALSE(QYLExportFileController::canSendEmailWithAttachedFiles({ cloud })) << "the cloud path names no local file";

    struct Case { int service; bool limited; };
    // Services 1 and 2 hand files to a mail and are held to the limit. The others must open the
    // options screen with the same large file.
    const Case cases[] = { { 1, true }, { 2, true }, { 3, false }, { 4, false }, { 6, false }, { 7, false }, { 10, false } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.service);
        // A limit alert left over from the previous service would otherwise be counted for this
        // one.
        closeAlerts();
        controller->presentShareWithFile({ cloud }, c.service);
        processEvents(100);
        QYLSharingOptionController *options = controller->sharingOptionController();
        // The two outcomes exclude each other: a limited share ends in the alert and never gets as
        // far as the options screen.
        EXPECT_EQ(options != nullptr, !c.limited);
        EXPECT_EQ(alertMessages().contains(QStringLiteral("The attachment exceeds 10MB limit. Sorry")), c.limited);
        if (options) {
            QTest::mouseClick(options->cancelButton(), Qt::LeftButton);
            // The next round must not find this screen still held by the controller, as it would
            // pass for a newly opened one.
            ASSERT_TRUE(TestSupport::waitFor([&] { return !controller->sharingOptionController(); }));
        }
    }
}

// The route depends on whether the selection contains a PDF, and a single one sends the whole
// selection through the options screen. The upper case ending of "report.PDF" shows that the case
// of the extension makes no difference.
TEST_F(ExportTest, OnlySharesWithoutAPDFSkipTheOptionsScreen)
{
    const QYLEntityFilePtr notes = libraryFile(QStringLiteral("notes.txt"), "plain notes");
    const QYLEntityFilePtr sheet = libraryFile(QStringLiteral("sheet.csv"), "a,b");
    const QYLEntityFilePtr report = libraryFile(QStringLiteral("report.PDF"), pdfWithText(QStringLiteral("Report")));

    // No PDF: the files themselves go to the mail with option 0.
    int before = mailsDone;
    controller->presentShareWithFile({ notes, sheet }, 1);
    ASSERT_TRUE(waitForMail(before));
    EXPECT_FALSE(controller->sharingOptionController());
    EXPECT_EQ(controller->exportingFileOption(), 0);
    // Without the options screen no copies are made, so the mail receives the paths of the library
    // files themselves. The second share below gets paths under ExportingTmp instead.
    EXPECT_EQ(attachments(), (QStringList { notes->path(), sheet->path() }));

    // One PDF among them: every file goes through the options screen.
    QFile::remove(log);
    controller->presentShareWithFile({ notes, report, sheet }, 1);
    QYLSharingOptionController *options = waitForOptions();
    ASSERT_TRUE(options);
    EXPECT_EQ(options->selectedFiles().size(), 3);
    EXPECT_EQ(options->windowTitle(), QStringLiteral("Email"));
    before = mailsDone;
    QTest::mouseClick(options->annotatedFormatButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForMail(before));
    const QStringList attached = attachments();
    ASSERT_EQ(attached.size(), 3);
    QStringList names;
    for (const QString &a : attached) names << QFileInfo(a).fileName();
    EXPECT_EQ(names, (QStringList { "notes.txt", "report.PDF", "sheet.csv" }));
    for (const QString &a : attached) EXPECT_TRUE(a.contains(QStringLiteral("/ExportingTmp/share-"))) << a.toStdString();

    // Services outside the table do nothing.
    for (int service : { 5, -1, 11 }) {
        // The number 5 lies between services that work, while -1 and 11 lie outside the tested
        // range. As nothing is expected to happen, the test gives a wrongly opened screen 50 ms to
        // show itself.
        controller->presentShareWithFile({ report }, service);
        processEvents(50);
        EXPECT_FALSE(controller->sharingOptionController()) << service;
    }
}

// ---- mail ---------------------------------------------------------------------------------------

TEST_F(ExportTest, TheMailGetsTheSubjectTheNoteAndOneAttachmentPerFileAndEarlierCopiesStay)
{
    // Spaces, quotes, an umlaut, a dash and a fraction sign would each suffer from careless shell
    // quoting or a wrong encoding on the way to the mail program.
    const QString first = QStringLiteral("Quarterly \"Q1\" report.pdf");
    const QString second = QStringLiteral("Überblick 2026 – ½.pdf");
    const QYLEntityFilePtr a = libraryFile(first, pdfWithText(QStringLiteral("First")));
    // This file lies in a subfolder, yet its attachment below carries the bare name only.
    const QYLEntityFilePtr b = libraryFile(QStringLiteral("sub/") + second, pdfWithText(QStringLiteral("Second")));
    int before = mailsDone;
    controller->presentShareWithFile({ a, b }, 1, QStringLiteral("mailto:x@y.example?subject=ignored"));
    ASSERT_TRUE(choose(false));
    ASSERT_TRUE(waitForMail(before));
    // The subject is the name of the first file even when several are shared.
    EXPECT_EQ(argumentAfter("--subject"), first) << "the browser's mail takes no mailto text";
    EXPECT_EQ(argumentAfter("--body"), QStringLiteral("Annotations in the attached document(s) can be seen in PDF viewers that show "
                                                      "annotations. For their best appearance, please use Folivex 4\n\n"
                                                      "Sent from Folivex 4"));
    const QStringList firstShare = attachments();
    ASSERT_EQ(firstShare.size(), 2);
    EXPECT_EQ(QFileInfo(firstShare[0]).fileName(), first);
    EXPECT_EQ(QFileInfo(firstShare[1]).fileName(), second);
    // The annotated choice copies a PDF byte for byte; it does not write the document anew.
    EXPECT_EQ(TestSupport::readFile(firstShare[0]), TestSupport::readFile(a->path()));
    EXPECT_EQ(TestSupport::readFile(firstShare[1]), TestSupport::readFile(b->path()));
    // Only the read bits of the group and of others are kept by the mask, so an empty result means
    // that neither may list the folder.
    EXPECT_EQ(QFileInfo(QFileInfo(firstShare[0]).absolutePath()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
              QFile::Permissions()) << "the share's folder is private";

    // A second share (the screen built again) leaves the first one's attachments in place.
    QFile::remove(log);
    before = mailsDone;
    controller->presentShareWithFile({ b }, 1);
    ASSERT_TRUE(choose(false));
    ASSERT_TRUE(waitForMail(before));
    ASSERT_EQ(attachments().size(), 1);
    // Each share gets a folder of its own. A mail program may still be reading the earlier
    // attachments after its launcher has returned, so a new share must not touch them.
    EXPECT_NE(QFileInfo(attachments()[0]).absolutePath(), QFileInfo(firstShare[0]).absolutePath());
    for (const QString &copy : firstShare) EXPECT_TRUE(QFileInfo(copy).isFile()) << copy.toStdString();
}

// When no client takes attachments, two addresses are opened in turn: first the mailto link, then
// the folder with the copies, from which the user can attach them by hand. The order of the two is
// part of what is checked. The alert joins the file names with a comma and a space.
TEST_F(ExportTest, WithoutAMailClientTheCopiesFolderIsShownAndEveryNameIsInTheAlert)
{
    setMailClientOnPath(false);
    const QYLEntityFilePtr a = libraryFile(QStringLiteral("one.pdf"), pdfWithText(QStringLiteral("One")));
    const QYLEntityFilePtr b = libraryFile(QStringLiteral("two.pdf"), pdfWithText(QStringLiteral("Two")));
    const int before = mailsDone;
    controller->presentShareWithFile({ a, b }, 2, QStringLiteral("mailto:a@b.example"));
    ASSERT_TRUE(choose(false));
    ASSERT_TRUE(waitForMail(before));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("mailto"));
    const QString folder = opened[1].toLocalFile();
    EXPECT_TRUE(folder.contains(QStringLiteral("/ExportingTmp/share-"))) << folder.toStdString();
    EXPECT_TRUE(QFileInfo(QDir(folder).filePath(QStringLiteral("one.pdf"))).isFile());
    EXPECT_TRUE(QFileInfo(QDir(folder).filePath(QStringLiteral("two.pdf"))).isFile());
    EXPECT_TRUE(alertMessages().join(QLatin1Char('|')).contains(QStringLiteral("\"one.pdf, two.pdf\""))) << alertMessages().join(QLatin1Char('|')).toStdString();
}

// ---- open-in ------------------------------------------------------------------------------------

TEST_F(ExportTest, OpenInListsTheRegisteredApplicationsAndTheChosenOneGetsTheLastFileAsOneArgument)
{
    // The test builds its own set of XDG folders, so the applications installed on the machine
    // cannot appear in the menu. "data" holds the entries, "config" names the default application,
    // "none" is never created, and "bare" has no applications.
    QTemporaryDir xdg;
    const QString data = xdg.filePath(QStringLiteral("data"));
    const QString record = xdg.filePath(QStringLiteral("record"));
    const QString script = xdg.filePath(QStringLiteral("bin/record-args"));
    // The script writes beside itself and moves the result to the record path at the end. As soon
    // as that file exists, the argument list in it is complete.
    ASSERT_TRUE(TestSupport::writeFile(script, "#!/bin/sh\n: > \"$0.part\"\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$0.part\"; done\n"
                                               "mv \"$0.part\" \"" + record.toUtf8() + "\"\n"));
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(TestSupport::writeFile(data + QStringLiteral("/applications/test-recorder.desktop"),
                                       "[Desktop Entry]\nType=Application\nName=Test Recorder\nExec=\"" + script.toUtf8() + "\" %f\n"));
    ASSERT_TRUE(TestSupport::writeFile(data + QStringLiteral("/applications/test-viewer.desktop"),
                                       "[Desktop Entry]\nType=Application\nName=Test Viewer\nExec=/bin/true %U\n"));
    // The cache below still lists this entry, but Hidden=true means that it is to be treated as
    // deleted.
    ASSERT_TRUE(TestSupport::writeFile(data + QStringLiteral("/applications/test-hidden.desktop"),
                                       "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\nExec=/bin/true %f\n"));
    // The cache puts the recorder before the viewer, while mimeapps.list makes the viewer the
    // default. The expected menu, viewer first, can therefore only come about if the default is
    // moved to the front.
    ASSERT_TRUE(TestSupport::writeFile(data + QStringLiteral("/applications/mimeinfo.cache"),
                                       "[MIME Cache]\napplication/pdf=test-recorder.desktop;test-hidden.desktop;test-viewer.desktop;\n"));
    ASSERT_TRUE(TestSupport::writeFile(xdg.filePath(QStringLiteral("config/mimeapps.list")),
                                       "[Default Applications]\napplication/pdf=test-viewer.desktop\n"));
    // The MIME database is read from the same folders: the system's, linked in.
    const QString bare = xdg.filePath(QStringLiteral("bare"));
    // "bare" gets the MIME database too, so that switching to it later takes away the applications
    // but not the recognition of file types.
    ASSERT_TRUE(QDir().mkpath(bare));
    for (const QString &dir : { data, bare }) ASSERT_TRUE(QFile::link(QStringLiteral("/usr/share/mime"), dir + QStringLiteral("/mime")));
    // User folders take precedence over system ones, so they are pointed at a folder that does not
    // exist. What is installed for the user running the test then has no say.
    qputenv("XDG_DATA_HOME", xdg.filePath(QStringLiteral("none")).toLocal8Bit());
    qputenv("XDG_DATA_DIRS", data.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", xdg.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_CONFIG_DIRS", xdg.filePath(QStringLiteral("none")).toLocal8Bit());

    const QYLEntityFilePtr notes = libraryFile(QStringLiteral("notes.txt"), "text");
    const QYLEntityFilePtr report = libraryFile(QStringLiteral("My report (final).pdf"), pdfWithText(QStringLiteral("Final")));
    auto *anchor = new QWidget(host.get());
    anchor->setGeometry(600, 20, 40, 30);
    anchor->show();
    controller->setOpenInTempView(anchor);
    // Two prepared items: only the last is offered.
    controller->QYLSharingOptionControllerDoExportPDF(QYLFileDU::itemsWithFileEntities({ notes, report }), 0, 3, QString());
    QMenu *menu = controller->openInMenu();
    ASSERT_TRUE(menu) << alertMessages().join(QLatin1Char('|')).toStdString() << " "
                      << QYLExportFileController::applicationsForMimeType(QStringLiteral("application/pdf")).size();
    EXPECT_FALSE(controller->openInTempView()) << "the anchor is used once";
    QStringList names;
    for (QAction *action : menu->actions()) names << action->text();
    EXPECT_EQ(names, (QStringList { "Test Viewer", "Test Recorder" })) << "the default first; a hidden entry is left out";
    QSignalSpy started(controller.data(), &QYLExportFileController::openInFinished);
    // Action 1 is the recorder. The signal is checked directly afterwards without a wait, so it
    // has to be sent while the action is being triggered.
    menu->actions()[1]->trigger();
    ASSERT_EQ(started.size(), 1);
    EXPECT_TRUE(started[0][0].toBool());
    // The application runs as a process of its own, and the signal only tells that it was started,
    // so its record has to be waited for.
    ASSERT_TRUE(TestSupport::waitFor([&] { return QFile::exists(record); }, 10000));
    QStringList args = QString::fromUtf8(TestSupport::readFile(record)).split(QChar(0));
    if (!args.isEmpty() && args.last().isEmpty()) args.removeLast();
    // The path contains spaces and parentheses and must still arrive as one argument. It is the
    // path of the library file itself, and notes.txt is not passed along.
    EXPECT_EQ(args, QStringList { report->path() });

    // Nothing registered for the type: the alert.
    closeAlerts();
    // From here on no application is registered for PDF files, neither in the data folders nor as
    // a default.
    qputenv("XDG_DATA_DIRS", bare.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", xdg.filePath(QStringLiteral("none")).toLocal8Bit());
    controller->QYLSharingOptionControllerDoExportPDF(QYLFileDU::itemsWithFileEntities({ report }), 0, 4, QString());
    AlertView *alert = waitForAlert(QStringLiteral("No application support open your PDF file"));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), QStringLiteral("Open-In"));
}

// Covers the splitting of an Exec line and its field codes without starting a program. The file
// must end up as exactly one argument, whatever characters its name contains.
TEST_F(ExportTest, AnExecLineGivesTheFileAsOneArgument)
{
    struct Case { const char *exec; QStringList expected; };
    // A shell would split this name at its spaces, drop the quotes and expand $HOME. With %f it
    // must come through unchanged, and with %U it becomes a file URL in which the space turns into
    // %20 and the quote into %22.
    const QString file = QStringLiteral("/docs/a b \"c\" $HOME.pdf");
    // Quotes keep "/opt/My App/run" together, and %c is replaced inside its argument, giving
    // "--title=App". "100%%" becomes "100%", and %i turns into two arguments, "--icon" and the
    // icon's name. A line without a file code gets the path added at the end, while an unclosed
    // quote makes the whole line invalid and gives an empty list.
    const Case cases[] = {
        { "viewer %f", { "viewer", file } },
        { "viewer --new %U", { "viewer", "--new", "file:///docs/a%20b%20%22c%22%20$HOME.pdf" } },
        { "\"/opt/My App/run\" --title=%c %F", { "/opt/My App/run", "--title=App", file } },
        { "viewer \"quoted \\\"arg\\\" \\$x\" %f", { "viewer", "quoted \"arg\" $x", file } },
        { "viewer 100%% %i %f", { "viewer", "100%", "--icon", "app-icon", file } },
        { "viewer", { "viewer", file } },
        { "viewer \"unterminated", {} },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exec);
        QYLExportFileController::Application app;
        app.name = QStringLiteral("App");
        app.icon = QStringLiteral("app-icon");
        app.exec = QString::fromLatin1(c.exec);
        EXPECT_EQ(QYLExportFileController::expandExec(app, file), c.expected);
    }
    // The case of the extension does not matter. An unknown extension gives an empty string and
    // not a general type for binary data.
    EXPECT_EQ(QYLExportFileController::mimetypeFromFile(QStringLiteral("x.PDF")), QStringLiteral("application/pdf"));
    EXPECT_EQ(QYLExportFileController::mimetypeFromFile(QStringLiteral("x.unknownextension")), QString());
}

// ---- print --------------------------------------------------------------------------------------

// "Page    N size: W x H pts" of each page of a PDF file, as pdfinfo reads it.
QList<QSizeF> pageSizes(const QString &path)
{
    // Giving a page range makes pdfinfo print the size of each page instead of one size for the
    // document. Pages after the 99th are not read. If the program is missing or takes over 20
    // seconds, the list is empty, so the page counts in the test fail.
    QProcess pdfinfo;
    pdfinfo.start(QStringLiteral("pdfinfo"), { QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("99"), path });
    if (!pdfinfo.waitForFinished(20000)) return {};
    QList<QSizeF> sizes;
    static const QRegularExpression line(QStringLiteral("Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+) pts"));
    for (const QString &text : QString::fromUtf8(pdfinfo.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch()) sizes << QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    return sizes;
}

// The first file has three pages with the middle one turned by 90 degrees, the second has just
// one. The same range, 2 to 3, is set for both, which tests the turning of sheets and the limits
// of the range in one go.
TEST_F(ExportTest, FilesPrintOneAfterTheOtherEachPageOnASheetTurnedItsOwnWay)
{
    DocumentSpec spec;
    spec.pages = { PageSpec().withText(QStringLiteral("One")), PageSpec().withText(QStringLiteral("Two")).withRotation(90),
                   PageSpec().withText(QStringLiteral("Three")) };
    const QYLEntityFilePtr turned = libraryFile(QStringLiteral("turned.pdf"), makePdf(spec));
    const QYLEntityFilePtr plain = libraryFile(QStringLiteral("plain.pdf"), pdfWithText(QStringLiteral("Plain")));
    QStringList outputs;
    // Takes the place of the print dialog and is called once for each file. It sends the output to
    // a PDF file instead of a printer, and returning true stands for pressing Print.
    QYLExportFileController::setPrintDialogHook([&](QPrinter *printer) {
        // The number is taken before the name is added to the list, so the files become
        // printed-0.pdf and printed-1.pdf and the second job does not overwrite the first.
        const QString out = QDir(AppPaths::tmp()).filePath(QStringLiteral("printed-%1.pdf").arg(outputs.size()));
        outputs << out;
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(out);
        printer->setResolution(72);
        printer->setPrintRange(QPrinter::PageRange);
        printer->setFromTo(2, 3);
        return true;
    });
    QSignalSpy printed(controller.data(), &QYLExportFileController::printFinished);
    controller->presentShareWithFile({ turned, plain }, 6);
    ASSERT_TRUE(choose(false));
    // The signal comes once per file, so two of them mean that both jobs are done and both files
    // can be read.
    ASSERT_TRUE(TestSupport::waitFor([&] { return printed.size() == 2; }, 30000));
    EXPECT_TRUE(printed[0][0].toBool());
    EXPECT_TRUE(printed[1][0].toBool());
    ASSERT_EQ(outputs.size(), 2);
    const QList<QSizeF> first = pageSizes(outputs[0]);
    // The range leaves out page 1, so the first sheet here is the turned page 2 and the second is
    // the upright page 3.
    ASSERT_EQ(first.size(), 2) << "pages 2 to 3";
    EXPECT_GT(first[0].width(), first[0].height()) << "the turned page on a landscape sheet";
    EXPECT_LT(first[1].width(), first[1].height());
    EXPECT_EQ(pageSizes(outputs[1]).size(), 1) << "the range clamped to the second file's one page";
}

// ---- the options screen -------------------------------------------------------------------------

TEST_F(ExportTest, AnAnnotatedCopyOfAnEncryptedPDFAsksNothing)
{
    // Opening this file takes the password "pw", but copying its bytes does not. The attachment is
    // identical to the original and so still encrypted.
    const QYLEntityFilePtr locked = libraryFile(QStringLiteral("locked.pdf"), pdfWithText(QStringLiteral("Secret"), Encryption { "pw", "owner", -4 }));
    const int before = mailsDone;
    controller->presentShareWithFile({ locked }, 1);
    ASSERT_TRUE(choose(false));
    ASSERT_TRUE(waitForMail(before));
    EXPECT_TRUE(alerts().isEmpty());
    EXPECT_TRUE(prompts().isEmpty());
    ASSERT_EQ(attachments().size(), 1);
    EXPECT_EQ(TestSupport::readFile(attachments()[0]), TestSupport::readFile(locked->path()));
}

TEST_F(ExportTest, AFlattenedChoiceOfANoCopyPDFAsksOnceAndNoLeavesOnlyItOut)
{
    // In -4 only the two lowest bits are clear. Taking out 0x10, the bit by which the PDF standard
    // allows copying, gives -20. The user password is empty, so the file opens without a prompt
    // and only the question about exporting remains.
    const qint32 noCopy = -4 & ~0x10;
    const QYLEntityFilePtr guarded = libraryFile(QStringLiteral("guarded.pdf"), pdfWithText(QStringLiteral("Guarded"), Encryption { "", "owner", noCopy }));
    const QYLEntityFilePtr open = libraryFile(QStringLiteral("open.pdf"), pdfWithText(QStringLiteral("Open")));
    const int before = mailsDone;
    controller->presentShareWithFile({ guarded, open }, 1);
    ASSERT_TRUE(choose(true));
    // The message below does not contain the file's name, so the question is found by its title.
    AlertView *question = waitForAlert(QStringLiteral("guarded.pdf"));
    ASSERT_TRUE(question);
    EXPECT_EQ(question->message(), QStringLiteral("PDF is encrypted. Exporting file may be unsuccessful.\nDo you want to continue exporting this file?"));
    ASSERT_EQ(question->numberOfButtons(), 2);
    EXPECT_EQ(question->buttonTitleAtIndex(0), QStringLiteral("YES"));
    EXPECT_EQ(question->buttonTitleAtIndex(1), QStringLiteral("NO"));
    // Button 1 is NO. It drops this file alone, and the mail still goes out with the other one.
    question->dismissWithClickedButtonIndex(1, false);
    ASSERT_TRUE(waitForMail(before));
    EXPECT_TRUE(alerts().isEmpty()) << "asked once";
    const QStringList attached = attachments();
    ASSERT_EQ(attached.size(), 1);
    EXPECT_EQ(QFileInfo(attached[0]).fileName(), QStringLiteral("open.pdf"));
    EXPECT_NE(TestSupport::readFile(attached[0]), TestSupport::readFile(open->path())) << "a flattened copy, written anew";
}

// Both files open with "pw" but have different owner passwords, so the user password is what
// carries over from one to the other. Each file still asks its own question about exporting.
TEST_F(ExportTest, OnePasswordServesTwoFiles)
{
    const QYLEntityFilePtr a = libraryFile(QStringLiteral("a.pdf"), pdfWithText(QStringLiteral("A"), Encryption { "pw", "owner", -4 }));
    const QYLEntityFilePtr b = libraryFile(QStringLiteral("b.pdf"), pdfWithText(QStringLiteral("B"), Encryption { "pw", "owner2", -4 }));
    const int before = mailsDone;
    controller->presentShareWithFile({ a, b }, 1);
    ASSERT_TRUE(choose(true));
    int questions = 0, passwordPrompts = 0;
    // The condition plays the user while it waits: on each round it answers what is open and then
    // looks at the mail counter. The counts are right only because an answered alert or prompt is
    // no longer visible on the next round.
    ASSERT_TRUE(TestSupport::waitFor([&] {
        for (AlertView *q : alerts()) {
            ++questions;
            q->dismissWithClickedButtonIndex(0, false);   // YES
        }
        for (QYLAlertPrompt *p : prompts()) {
            ++passwordPrompts;
            EXPECT_EQ(p->property("tag").toInt(), 2000);
            EXPECT_EQ(p->textField()->echoMode(), QLineEdit::Password);
            EXPECT_EQ(p->cancelButton()->text(), QStringLiteral("Skip"));
            p->textField()->setText(QStringLiteral("pw"));
            QTest::mouseClick(p->okButton(), Qt::LeftButton);
        }
        return mailsDone > before;
    }, 20000));
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(passwordPrompts, 1) << "the first file's password is tried first for the second";
    EXPECT_EQ(attachments().size(), 2);
}

TEST_F(ExportTest, TwoContainerFilesAreEachDownloadedBeforeTheirCopy)
{
    // The fake container holds placeholders, whose contents become readable only after a download.
    // It has to be installed before the files are looked up, because the manager works on the
    // container installed at the time.
    auto fake = std::make_shared<ContainerFake>(QDir(AppPaths::home()).filePath(QStringLiteral("container")));
    ASSERT_TRUE(QDir().mkpath(fake->documents()));
    QYLContainerProvider::install(fake);
    const QByteArray one = pdfWithText(QStringLiteral("Cloud one")), two = pdfWithText(QStringLiteral("Cloud two"));
    ASSERT_TRUE(fake->makePlaceholder(QStringLiteral("one.pdf"), one));
    ASSERT_TRUE(fake->makePlaceholder(QStringLiteral("two.pdf"), two));
    const auto manager = QYLiCloudFileManager::defaultManager();
    const QYLEntityFilePtr a = manager->fileWithPath(fake->documents() + QStringLiteral("/one.pdf"));
    const QYLEntityFilePtr b = manager->fileWithPath(fake->documents() + QStringLiteral("/two.pdf"));
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(manager->needDownloadContentOfFile(*a));
    controller->setDocumentType(QYLDocumentTypeICloud);
    const int before = mailsDone;
    controller->presentShareWithFile({ a, b }, 1);
    ASSERT_TRUE(choose(false));
    ASSERT_TRUE(waitForMail(before));
    // One download per file is expected. The comparison with the original bytes then shows that
    // each copy was made from downloaded contents and not from a placeholder.
    EXPECT_EQ(fake->downloadsStarted(), 2);
    const QStringList attached = attachments();
    ASSERT_EQ(attached.size(), 2);
    EXPECT_EQ(TestSupport::readFile(attached[0]), one);
    EXPECT_EQ(TestSupport::readFile(attached[1]), two);

    // A failed download skips the file with the alert.
    ASSERT_TRUE(fake->makePlaceholder(QStringLiteral("three.pdf"), one));
    // A new placeholder is needed because the first two files are already local and would no
    // longer be downloaded. As it is the only file of the share, skipping it leaves nothing to
    // send, so the second alert follows the first.
    const QYLEntityFilePtr c = manager->fileWithPath(fake->documents() + QStringLiteral("/three.pdf"));
    fake->setFailDownloads(true);
    controller->presentShareWithFile({ c }, 1);
    ASSERT_TRUE(choose(false));
    EXPECT_TRUE(waitForAlert(QStringLiteral("Error occurred when downloading file \"three.pdf\".Please try again later")))
        << alertMessages().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(waitForAlert(kNothingShared));
    QYLContainerProvider::install(nullptr);
}

// For an upload the flattened choice does no work on the options screen. It closes at once and
// passes on the original path together with the choice, here 1, so the export folder must stay
// empty.
TEST_F(ExportTest, FlattenedForAnUploadHandsTheFilesOnAtOnceWritingNothing)
{
    const QYLEntityFilePtr a = libraryFile(QStringLiteral("up.pdf"), pdfWithText(QStringLiteral("Up")));
    controller->presentShareWithFile({ a }, 7);
    QYLSharingOptionController *options = waitForOptions();
    ASSERT_TRUE(options);
    EXPECT_EQ(options->windowTitle(), QStringLiteral("Upload to Dropbox"));
    QTest::mouseClick(options->flattenedFormatButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return !controller->sharingOptionController(); }));
    QYLUploadVC *upload = controller->uploadController();
    ASSERT_TRUE(upload);
    EXPECT_TRUE(TestSupport::waitFor([&] { return upload->isVisible(); }));
    EXPECT_EQ(upload->sharingService(), 7);
    EXPECT_EQ(upload->sharingChoser(), 1);
    EXPECT_EQ(upload->windowTitle(), QStringLiteral("Upload to Dropbox"));
    ASSERT_EQ(upload->uploadFiles().size(), 1);
    EXPECT_EQ(upload->uploadFiles()[0].filePath, a->path()) << "the upload screen makes the copies";
    const QDir exporting(QYLSharingOptionController::tempFolderPath());
    // Both states are right: the folder was never made, or it is there without any entry.
    EXPECT_TRUE(!exporting.exists() || exporting.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    // Ending the upload screen must also make the controller let go of it.
    upload->finish();
    EXPECT_TRUE(TestSupport::waitFor([&] { return !controller->uploadController(); }));
}

TEST_F(ExportTest, TheSwitchesAreOnAtEveryOpening)
{
    const QYLEntityFilePtr a = libraryFile(QStringLiteral("switches.pdf"), pdfWithText(QStringLiteral("S")));
    // The first round turns both switches off and cancels. Only the second round can show that
    // opening the screen sets them and their stored values back to on, so one round would prove
    // nothing.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        controller->presentShareWithFile({ a }, 6);
        QYLSharingOptionController *options = waitForOptions();
        ASSERT_TRUE(options);
        EXPECT_TRUE(options->switchBookmark()->isOn());
        EXPECT_TRUE(options->switchNote()->isOn());
        EXPECT_TRUE(UserDefaults::standard().boolForKey(QStringLiteral("QYLOutlineExportOption")));
        EXPECT_TRUE(UserDefaults::standard().boolForKey(QStringLiteral("QYLNoteExportOption")));
        QTest::mouseClick(options->switchBookmark(), Qt::LeftButton);
        QTest::mouseClick(options->switchNote(), Qt::LeftButton);
        // A click is stored straight away, without waiting for a format to be chosen.
        EXPECT_FALSE(UserDefaults::standard().boolForKey(QStringLiteral("QYLOutlineExportOption")));
        EXPECT_FALSE(UserDefaults::standard().boolForKey(QStringLiteral("QYLNoteExportOption")));
        QTest::mouseClick(options->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(TestSupport::waitFor([&] { return !controller->sharingOptionController(); }));
    }
}

TEST_F(ExportTest, ACancelDuringTheLastFileSharesNothingAndTheScreenStays)
{
    // The empty user password avoids a prompt, but the flattened choice still asks about an
    // encrypted file. That open question holds the export in the middle of its only file and gives
    // the test time to cancel.
    const QYLEntityFilePtr guarded = libraryFile(QStringLiteral("last.pdf"), pdfWithText(QStringLiteral("Last"), Encryption { "", "owner", -4 }));
    controller->presentShareWithFile({ guarded }, 1);
    ASSERT_TRUE(choose(true));
    QPointer<QYLSharingOptionController> options = controller->sharingOptionController();
    ASSERT_TRUE(options);
    AlertView *question = waitForAlert(QStringLiteral("last.pdf"));
    ASSERT_TRUE(question);
    QYLProgressOverlay *hud = options->hudProgressView();
    ASSERT_TRUE(hud && hud->isVisible());
    EXPECT_EQ(hud->detailsLabelText(), QStringLiteral("(Double tap to cancel)"));
    // The double click only marks the run as cancelled. The question stays open and has to be
    // answered before the export can come to its end.
    QTest::mouseDClick(hud, Qt::LeftButton, {}, hud->rect().center());
    EXPECT_TRUE(options->isCancelled());
    question->dismissWithClickedButtonIndex(0, false);   // YES: the copy is made, then nothing shared
    // The test waits here for things that must not happen, so it gives a stray mail or a closing
    // screen 800 ms to appear.
    processEvents(800);
    EXPECT_TRUE(options && options->isVisible()) << "the screen stays";
    EXPECT_FALSE(QFile::exists(log));
    // A cancelled run is not a failed one, so the alert about files that could not be prepared
    // must not come up.
    EXPECT_FALSE(alertMessages().contains(kNothingShared));

    // Choosing again starts afresh and shares.
    const int before = mailsDone;
    // The annotated choice copies the encrypted file without a question, so nothing has to be
    // answered this time.
    QTest::mouseClick(options->annotatedFormatButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForMail(before));
    EXPECT_EQ(attachments().size(), 1);
}

TEST_F(ExportTest, OnPhonesTheControlsScrollAndOnTabletsTheSwitchRowsKeepToTheBottom)
{
    for (const DeviceProfile::Idiom idiom : { DeviceProfile::Idiom::Phone, DeviceProfile::Idiom::Tablet }) {
        const bool phone = idiom == DeviceProfile::Idiom::Phone;
        SCOPED_TRACE(phone ? "phone" : "tablet");
        // The profile applies to the whole process, so it is set before the screen is built and
        // put back after the loop. Only the idiom is changed; the other values remain those of the
        // machine.
        DeviceProfile profile = DeviceProfile::fromMachine();
        profile.idiom = idiom;
        DeviceProfile::setCurrent(profile);
        QYLSharingOptionController options(1);
        options.resize(phone ? 320 : 540, 600);
        options.show();
        processEvents();
        auto *scroll = options.findChild<QScrollArea *>();
        EXPECT_EQ(scroll != nullptr, phone);
        const QSize image = options.annotatedFormatButton()->iconSize();
        EXPECT_EQ(image, phone ? QSize(100, 120) : QSize(150, 180));
        // The two choices sit evenly spaced in the box.
        const QRect box = options.findChild<QWidget *>(QStringLiteral("ChoiceBox"))->geometry();
        const QRect a = options.annotatedFormatButton()->geometry(), f = options.flattenedFormatButton()->geometry();
        // The left margin, the gap between the buttons and the right margin should be equal.
        // QRect::right() is one less than left plus width, and halves are rounded, so a difference
        // of 2 pixels is allowed. The sums hold only while the buttons and the box share one
        // parent, since geometry() is relative to the parent.
        EXPECT_NEAR(a.left() - box.left(), f.left() - a.right(), 2);
        EXPECT_NEAR(f.left() - a.right(), box.right() - f.right(), 2);
        const QRect outline = options.switchBookmark()->geometry();
        if (phone) {
            // On phones the height of the contents is fixed: 416 - 371 = 45, so the first switch
            // starts as far above the end of the contents as it does above the window's edge on
            // tablets.
            EXPECT_EQ(scroll->widget()->height(), 416);
            EXPECT_EQ(outline.top(), 371);
        } else {
            EXPECT_EQ(outline.top(), 600 - 45);
            // The larger size shows that the switch follows the window and is not merely placed
            // once: its top moves from 555 to 755, and its left edge stays 100 from the right
            // side.
            options.resize(700, 800);
            processEvents();
            EXPECT_EQ(options.switchBookmark()->geometry().top(), 800 - 45);
            EXPECT_EQ(options.switchBookmark()->geometry().left(), 700 - 100);
        }
    }
    DeviceProfile::resetToMachine();
}

// ---- copies -------------------------------------------------------------------------------------

TEST_F(ExportTest, AFailedWriteSkipsTheFileAndAShareWithNothingLeftSaysSo)
{
    DocumentSpec spec;
    // The title of 4000 characters brings the file above 2048 bytes, at least twice the limit set
    // below, so the copy is bound to fail partway.
    spec.info = { { "Title", "(" + QByteArray(4000, 'x') + ")" } };
    const QYLEntityFilePtr big = libraryFile(QStringLiteral("full.pdf"), makePdf(spec));
    ASSERT_GT(QFileInfo(big->path()).size(), 2048);
    controller->presentShareWithFile({ big }, 1);
    // The library file and the options screen have to be there before the limit is lowered, so
    // that the copy is the only write that meets it.
    QYLSharingOptionController *options = waitForOptions();
    ASSERT_TRUE(options);
    {
        // The disk fills up while copying.
        TestSupport::FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.lowered());
        QTest::mouseClick(options->annotatedFormatButton(), Qt::LeftButton);
        EXPECT_TRUE(waitForAlert(QStringLiteral("File \"full.pdf\" could not be exported.")))
            << alertMessages().join(QLatin1Char('|')).toStdString() << " mail: " << QFile::exists(log);
    }
    EXPECT_TRUE(waitForAlert(kNothingShared));
    // Leaves time for a mail that should not be sent, because its absence cannot be waited for.
    processEvents(300);
    EXPECT_FALSE(QFile::exists(log)) << "no mail without an attachment";
    EXPECT_EQ(mailsDone, 0);
}

// Three names that cannot be used as they stand go into one share: two that are equal, and one
// that would lead out of the folder.
TEST_F(ExportTest, SameNamedFilesGetTwoCopiesAndADotDotNameStaysInsideTheSharesFolder)
{
    const QYLEntityFilePtr a = libraryFile(QStringLiteral("a/Report.pdf"), pdfWithText(QStringLiteral("From a")));
    const QYLEntityFilePtr b = libraryFile(QStringLiteral("b/Report.pdf"), pdfWithText(QStringLiteral("From b")));
    // A cloud item whose name is "..", read from its local copy.
    QTemporaryDir mirror;
    const QString local = mirror.filePath(QStringLiteral("copy.pdf"));
    ASSERT_TRUE(TestSupport::writeFile(local, pdfWithText(QStringLiteral("Dots"))));
    // Joined to the share's folder, the name ".." would point to its parent, so it has to be
    // replaced before a path is built from it.
    auto dots = std::make_shared<QYLCloudFile>(QStringLiteral("/Remote/.."), false);
    dots->setLocalFilePath(local);
    // Beside the share folders: another folder and a file, which must stay.
    const QString exporting = QYLSharingOptionController::tempFolderPath();
    ASSERT_TRUE(TestSupport::writeFile(QDir(exporting).filePath(QStringLiteral("keep/inside.txt")), "keep"));
    ASSERT_TRUE(TestSupport::writeFile(QDir(AppPaths::tmp()).filePath(QStringLiteral("beside.txt")), "keep"));

    const int before = mailsDone;
    controller->presentShareWithFile({ a, b, dots }, 1);
    ASSERT_TRUE(choose(false));
    ASSERT_TRUE(waitForMail(before));
    const QStringList attached = attachments();
    ASSERT_EQ(attached.size(), 3);
    QStringList names;
    for (const QString &path : attached) names << QFileInfo(path).fileName();
    // The second "Report.pdf" gets a number before its extension. The name ".." becomes
    // "Untitled", with the extension taken from the kind of file and not from the name.
    EXPECT_EQ(names, (QStringList { "Report.pdf", "Report 1.pdf", "Untitled.pdf" }));
    EXPECT_EQ(TestSupport::readFile(attached[0]), TestSupport::readFile(a->path()));
    EXPECT_EQ(TestSupport::readFile(attached[1]), TestSupport::readFile(b->path()));
    EXPECT_EQ(TestSupport::readFile(attached[2]), TestSupport::readFile(local));
    for (const QString &path : attached)
        EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(attached[0]).absolutePath()) << "one share folder holds them";
    EXPECT_TRUE(QFileInfo(attached[0]).absolutePath().startsWith(exporting + QStringLiteral("/share-")));
    EXPECT_EQ(TestSupport::readFile(QDir(exporting).filePath(QStringLiteral("keep/inside.txt"))), QByteArray("keep"));
    EXPECT_EQ(TestSupport::readFile(QDir(AppPaths::tmp()).filePath(QStringLiteral("beside.txt"))), QByteArray("keep"));
    // The length of 5 is given because the string contains a NUL, at which it would otherwise end.
    // Both the slash and the NUL become an underscore.
    EXPECT_EQ(QYLSharingOptionController::safeFileName(QString::fromUtf16(u"a/b\0c", 5), QString()), QStringLiteral("a_b_c"));
    EXPECT_EQ(QYLSharingOptionController::safeFileName(QStringLiteral("."), QStringLiteral("txt")), QStringLiteral("Untitled.txt"));
}

// Sets up an old share folder, a new one, and a link named like a share that leads to an old
// folder elsewhere. Only the first may disappear.
TEST_F(ExportTest, BuildingTheScreenRemovesOnlyShareFoldersOlderThanADay)
{
    const QString exporting = QYLSharingOptionController::tempFolderPath();
    const QString old = QDir(exporting).filePath(QStringLiteral("share-old"));
    const QString fresh = QDir(exporting).filePath(QStringLiteral("share-new"));
    ASSERT_TRUE(TestSupport::writeFile(old + QStringLiteral("/a.pdf"), "old"));
    ASSERT_TRUE(TestSupport::writeFile(fresh + QStringLiteral("/a.pdf"), "new"));
    const QString outside = QDir(AppPaths::tmp()).filePath(QStringLiteral("outside"));
    ASSERT_TRUE(TestSupport::writeFile(outside + QStringLiteral("/x.txt"), "x"));
    ASSERT_TRUE(QFile::link(outside, QDir(exporting).filePath(QStringLiteral("share-link"))));
    const QDateTime twoDaysAgo = QDateTime::currentDateTime().addDays(-2);
    // The times are set after the files are written, because adding a file to a folder renews the
    // folder's modification time. The folder behind the link is aged too, so that it would be
    // removed if the link were followed and judged by its target.
    for (const QString &path : { old, outside }) {
        const struct utimbuf times { time_t(twoDaysAgo.toSecsSinceEpoch()), time_t(twoDaysAgo.toSecsSinceEpoch()) };
        ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
    }
    const QYLEntityFilePtr a = libraryFile(QStringLiteral("clean.pdf"), pdfWithText(QStringLiteral("C")));
    // No format is chosen, as opening the options screen is enough to start the clearing.
    controller->presentShareWithFile({ a }, 6);
    ASSERT_TRUE(waitForOptions());
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo(fresh + QStringLiteral("/a.pdf")).isFile());
    EXPECT_TRUE(QFileInfo(outside + QStringLiteral("/x.txt")).isFile()) << "a link is never followed";
}

} // namespace
