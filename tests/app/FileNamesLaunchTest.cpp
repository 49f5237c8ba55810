// File names as the user sees them: listed as they are written, shown as text (never read as
// markup), and opened, whatever their characters or bytes, from the library and from the
// command line.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "app/openin/QYLOpenInChannel.h"
#include "library/QYLFileViewController.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFDocument.h"
#include "platform/AppPaths.h"
#include "platform/QYLFileNames.h"
#include "store/QYLLocalFileManager.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
class FileNamesLaunchTest : public LaunchFixture {};

// Writes `bytes` to the file whose name on disk is `path` (any bytes).
bool writeRaw(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && ok;
}

// The labels under `root` that show `text`.
QList<QLabel *> labelsShowing(QWidget *root, const QString &text)
{
    QList<QLabel *> found;
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->text().contains(text)) found << label;
    return found;
}

// A name of each kind a file from outside may have: markup, markup that would load a file
// of the folder, bytes that are not UTF-8, a leading "-". (A name holds no "/", so no
// closing tag.)
struct NameCase {
    const char *what;
    QByteArray bytes;
};
const NameCase kNames[] = {
    {"bold markup", "<b>bold<b>.pdf"},
    {"an image tag", "<img src=\"cover.png\" width=\"400\">.pdf"},
    {"bytes that are not UTF-8", "Caf\xe9 r\xe9sum\xe9.pdf"},
    {"a leading minus", "-x.pdf"},
};
}

TEST_F(FileNamesLaunchTest, NamesAreListedAsWrittenShownAsTextAndOpen)
{
    // A folder whose name is markup too, holding the files and the picture an image tag names.
    const QByteArray folder = QYLFileNames::encodeName(AppPaths::documents()) + "/<i>Folder";
    ASSERT_TRUE(QDir().mkpath(AppPaths::documents()));
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    QImage cover(40, 40, QImage::Format_RGB32);
    cover.fill(Qt::red);
    ASSERT_TRUE(cover.save(QYLFileNames::decodeName(folder + "/cover.png")));
    for (const NameCase &c : kNames) {
        PdfFixtures::DocumentSpec spec;
        spec.pages = {PdfFixtures::PageSpec().withText(QStringLiteral("Inside %1").arg(QLatin1String(c.what)))};
        ASSERT_TRUE(writeRaw(folder + '/' + c.bytes, PdfFixtures::makePdf(spec))) << c.what;
    }
    launch();
    QYLHomeViewController *home = delegate->homeVC();
    const QString folderPath = QYLFileNames::decodeName(folder);
    home->goInFolder(QYLLocalFileManager::defaultManager()->fileWithPath(folderPath));
    ASSERT_EQ(home->currentFolder(QYLHomeViewController::LibraryTab), folderPath);
    // The folder's browser shows the folder's name as it is written.
    const QList<QLabel *> headers = labelsShowing(home, QStringLiteral("<i>Folder"));
    ASSERT_FALSE(headers.isEmpty());
    for (QLabel *label : headers) EXPECT_EQ(label->textFormat(), Qt::PlainText);

    for (const NameCase &c : kNames) {
        SCOPED_TRACE(c.what);
        const QString name = QYLFileNames::decodeName(c.bytes);
        // Listed as written, opened, and its page read from the file of that very name.
        ASSERT_TRUE(openFromHome(name));
        QYLPDFDocumentController *viewer = openedViewer();
        ASSERT_TRUE(viewer);
        ASSERT_TRUE(viewer->document());
        EXPECT_EQ(QYLFileNames::encodeName(viewer->document()->filePath()), folder + '/' + c.bytes);
        EXPECT_EQ(viewer->document()->pageCount(), 1);
        // Every label that shows the name (the viewer's title, the "Opened:" line) shows it as text.
        QYLDocumentTabBarController *tabs = home->documentTabBarController();
        ASSERT_TRUE(tabs);
        const QList<QLabel *> titles = labelsShowing(tabs, name);
        ASSERT_FALSE(titles.isEmpty());
        for (QLabel *label : titles) {
            EXPECT_EQ(label->text(), name);
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
        // The browser lists the name as written.
        QYLFileViewController *browser = home->visibleBrowser(QYLHomeViewController::LibraryTab);
        ASSERT_TRUE(browser);
        EXPECT_GE(browser->model()->rowOfName(name), 0);
        relaunch();
        home = delegate->homeVC();
        home->goInFolder(QYLLocalFileManager::defaultManager()->fileWithPath(folderPath));
    }
}

TEST(FileNamesCommandLine, ArgumentsThatNameFilesAreFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString here = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    ASSERT_TRUE(writeRaw("-x.pdf", "%PDF-1.4\n"));
    ASSERT_TRUE(writeRaw("Caf\xe9.pdf", "%PDF-1.4\n"));
    const QString raw = QYLFileNames::decodeName("Caf\xe9.pdf");
    auto local = [&](const QString &name) { return QUrl::fromLocalFile(QDir(dir.path()).filePath(name)); };
    struct Case {
        const char *what;
        QStringList arguments;
        QList<QUrl> urls;
    } cases[] = {
        {"an existing file whose name starts with a minus", {QStringLiteral("-x.pdf")}, {local(QStringLiteral("-x.pdf"))}},
        {"an option that names no file", {QStringLiteral("-reverse"), QStringLiteral("a.pdf")}, {local(QStringLiteral("a.pdf"))}},
        {"anything after --", {QStringLiteral("--"), QStringLiteral("-y.pdf"), QStringLiteral("--")},
         {local(QStringLiteral("-y.pdf")), local(QStringLiteral("--"))}},
        {"a name that is not UTF-8", {raw}, {local(raw)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QList<QUrl> urls = QYLOpenInChannel::urlsFromArguments(QStringList{QStringLiteral("folivex")} + c.arguments);
        EXPECT_EQ(urls, c.urls);
    }
    // The raw name reaches the file itself.
    EXPECT_TRUE(QYLFileNames::isFile(local(raw).toLocalFile()));
    QDir::setCurrent(here);
}

TEST(FileNamesCommandLine, ALaunchHandsOverTheFilesItsArgumentsName)
{
    // The application itself, started on this home with names a shell passes (raw bytes
    // too), hands them to the instance that runs here: this process.
    TestSupport::freshHome();
    QYLOpenInChannel channel;
    ASSERT_TRUE(channel.listen());
    QList<QUrl> received;
    QObject::connect(&channel, &QYLOpenInChannel::urlsReceived, [&](const QList<QUrl> &urls) { received += urls; });
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray folder = QYLFileNames::encodeName(dir.path());
    for (const QByteArray &name : {QByteArray("-x.pdf"), QByteArray("-y.pdf"), QByteArray("Caf\xe9.pdf")})
        ASSERT_TRUE(writeRaw(folder + '/' + name, "%PDF-1.4\n"));
    QProcess process;
    process.setWorkingDirectory(dir.path());
    // "-reverse" is an option of Qt's, not a file; "Caf\351.pdf" reaches the program as bytes.
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exec \"$0\" -x.pdf -reverse -- -y.pdf \"$(printf 'Caf\\351.pdf')\""),
                                             QStringLiteral(FOLIVEX_EXECUTABLE)});
    ASSERT_TRUE(process.waitForStarted(60000));
    ASSERT_TRUE(TestSupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, 120000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    auto file = [&](const QByteArray &name) { return QUrl::fromLocalFile(QYLFileNames::decodeName(folder + '/' + name)); };
    const QList<QUrl> expected {file("-x.pdf"), file("-y.pdf"), file("Caf\xe9.pdf")};
    ASSERT_EQ(received.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(QYLFileNames::encodeName(received[i].toLocalFile()).toStdString(), QYLFileNames::encodeName(expected[i].toLocalFile()).toStdString());
    }
}
