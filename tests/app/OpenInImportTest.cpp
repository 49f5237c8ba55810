// Files and URLs handed to the application: the cloud sign-in returns, handed-over
// files copied into private folders, offered in the folder picker and imported, zip
// archives unpacked (with a password when encrypted) and revealed, failures told to
// the user, and several hand-overs offered one after another.
#include "LaunchTestSupport.h"
#include "app/launch/QYLMainWindow.h"
#include "TestSupport.h"
#include "ZipFixtures.h"
#include "widgets/AlertView.h"
#include "frame/QYLFormSheet.h"
#include "frame/QYLProgressOverlay.h"
#include "app/openin/QYLOpenInChannel.h"
#include "app/openin/QYLOpenInImporter.h"
#include "app/openin/QYLOpenURLClient.h"
#include "library/QYLFolderTreeVC.h"
#include "library/QYLHomeViewController.h"
#include "widgets/QYLAlertPrompt.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include "platform/DispatchQueue.h"
#include <atomic>
#include <chrono>
#include <future>
#include <unistd.h>
#include <sys/stat.h>
#include <vector>

namespace {
// Stands in for a cloud session: it answers with whatever the test has set and keeps the URLs it
// was asked about. Two instances are installed, so a test can tell which client a URL reached and
// how often.
struct RecordingClient : QYLOpenURLClient {
    bool accepts = false;
    bool linked = false;
    QList<QUrl> seen;
    bool handleOpenURL(const QUrl &url) override
    {
        // Noted before the answer is given, so a refused URL is counted as well.
        seen << url;
        return accepts;
    }
    bool isLinked() const override { return linked; }
};

// Delayed steps wait here until the test moves time on.
struct FakeClock {
    // Milliseconds since the start of the test. Real time plays no part: the value changes in
    // advance() alone.
    qint64 now = 0;
    // Due time and step, in the order they were scheduled. Tests also wait for this list to fill,
    // as the sign that an import has reached its delayed last step.
    std::vector<std::pair<qint64, std::function<void()>>> queued;
    // The due time is fixed at this moment: a delay of 1000 scheduled at 0 is due at 1000, so
    // advance(999) leaves it waiting and a further advance(1) runs it.
    void schedule(int ms, std::function<void()> block) { queued.emplace_back(now + ms, std::move(block)); }
    void advance(int ms)
    {
        now += ms;
        // Due steps are first taken out of the queue and run after the loop. A step may schedule
        // another one, and growing the vector during the loop would invalidate the iterator. A
        // step added this way waits for the next advance(), even with a delay of 0.
        std::vector<std::function<void()>> due;
        for (auto it = queued.begin(); it != queued.end();) {
            if (it->first <= now) {
                due.push_back(std::move(it->second));
                it = queued.erase(it);
            } else {
                ++it;
            }
        }
        for (auto &block : due) block();
    }
};

// Returns the first visible widget of the class, or null. An empty name matches any object name.
// The order of allWidgets() is not fixed, so where an old and a new widget may both be on screen,
// callers also compare the result with the old one.
template <class T> T *visible(const QString &objectName = {})
{
    for (QWidget *w : QApplication::allWidgets()) {
        auto *t = qobject_cast<T *>(w);
        if (t && t->isVisible() && (objectName.isEmpty() || t->objectName() == objectName)) return t;
    }
    return nullptr;
}

// Hidden entries are listed too, so a leftover dot file makes an emptiness check fail. The list is
// sorted by name, which lets tests compare it with a fixed list; a folder that does not exist
// gives an empty list.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Lists the private folders that hold handed-over copies. Tests use it to see that a copy is there
// while its file is waiting and gone once the file has been dealt with.
QStringList openInFolders()
{
    return QDir(AppPaths::tmp()).entryList({QStringLiteral("openin-*")}, QDir::Dirs | QDir::Hidden);
}

// Matches the exact title. A missing button is recorded as a failure without ending the test,
// since this is a plain function and not the test body.
void clickButton(AlertView *alert, const QString &title)
{
    for (int i = 0; i < alert->numberOfButtons(); ++i) {
        if (alert->buttonTitleAtIndex(i) == title) {
            QTest::mouseClick(alert->buttonAtIndex(i), Qt::LeftButton);
            return;
        }
    }
    ADD_FAILURE() << "no button " << title.toStdString();
}

// Titles come in index order, so comparing the list checks the order of the buttons as well as
// their texts.
QStringList buttonTitles(AlertView *alert)
{
    QStringList titles;
    for (int i = 0; i < alert->numberOfButtons(); ++i) titles << alert->buttonTitleAtIndex(i);
    return titles;
}
}

// Gives the tests an importer inside a launched application, with both cloud sessions replaced by
// recording clients and delayed steps put on the fake clock. The helpers build on one another:
// outside() makes a source file, handOver() gives it to the importer and returns the picker,
// chooseLibraryRoot() answers the picker, and unpack() joins the last two and says "YES" to the
// archive question. Work that follows an answer may still be running when a helper returns, so
// tests wait for its result.
class OpenInImportTest : public LaunchFixture {
protected:
    void SetUp() override
    {
        LaunchFixture::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // folder for its source files.
        ASSERT_TRUE(outsideDir.isValid());
        // Stored ahead of launch(), so that the launch finds a date already there.
        UserDefaults::standard().setObject(QStringLiteral("QYLFirstRunDateKey"), QDateTime::currentDateTimeUtc());
        launch();
        importer = std::make_unique<QYLOpenInImporter>();
        // The importer's delayed steps go to the fake clock, so a test decides when a second has
        // passed instead of sleeping.
        importer->setDelayedRunner([this](int ms, std::function<void()> block) { clock.schedule(ms, std::move(block)); });
        dropbox = std::make_shared<RecordingClient>();
        box = std::make_shared<RecordingClient>();
        // Done after launch(), because the launch installs a Dropbox session of its own, which
        // would take the place of this one.
        QYLOpenURLClients::setDropboxSession(dropbox);
        QYLOpenURLClients::setBoxSession(box);
    }

    void TearDown() override
    {
        QYLOpenURLClients::setDropboxSession(nullptr);
        QYLOpenURLClients::setBoxSession(nullptr);
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *prompt = qobject_cast<QYLAlertPrompt *>(w); prompt && prompt->isVisible()) prompt->hide();
        }
        // Destroyed while the application still stands, ahead of the base class's TearDown, which
        // the fixture leaves until last.
        importer.reset();
        LaunchFixture::TearDown();
    }

    // Writes a source file outside the library and returns its path. The name may hold a
    // subfolder, as in "elsewhere/Linked.pdf". EXPECT is used because a fatal assertion cannot
    // stand in a function that returns a value.
    QString outside(const QString &name, const QByteArray &bytes = "%PDF-1.4\n%%EOF\n")
    {
        const QString path = outsideDir.filePath(name);
        EXPECT_TRUE(TestSupport::writeFile(path, bytes));
        return path;
    }

    // Hands the file over and answers the picker that offers it.
    QYLFolderTreeVC *handOver(const QString &path)
    {
        // Events are processed after the call so that the picker can come on screen. When none is
        // shown the result is null, which the callers check before they use it.
        EXPECT_EQ(importer->openURL(QUrl::fromLocalFile(path)), QYLOpenInImporter::Route::File);
        processEvents();
        return visible<QYLFolderTreeVC>();
    }

    void chooseLibraryRoot(QYLFolderTreeVC *picker)
    {
        ASSERT_TRUE(picker);
        // The picker opens on the store list: entering "Library" chooses the library's root.
        QTest::mouseClick(picker->treeView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          picker->treeView()->visualItemRect(picker->treeView()->topLevelItem(0)).center());
        // Done answers with the folder entered by the click before it, so the two clicks have to
        // come in this order.
        QTest::mouseClick(picker->findChild<QAbstractButton *>(QStringLiteral("FolderTreeDone")), Qt::LeftButton);
    }

    // Hands an archive over, picks the library and answers "YES".
    void unpack(const QString &archive)
    {
        // Returns once "YES" has been clicked. Unpacking goes on after that, so callers wait for
        // the prompt, the alert or the scheduled step they expect.
        chooseLibraryRoot(handOver(archive));
        AlertView *question = nullptr;
        ASSERT_TRUE(TestSupport::waitFor([&] { return (question = visible<AlertView>(QStringLiteral("UnzipQuestionAlert"))); }));
        clickButton(question, QStringLiteral("YES"));
    }

    QYLHomeViewController *home() const { return delegate->homeVC(); }
    QString documents(const QString &name = {}) const
    {
        return name.isEmpty() ? AppPaths::documents() : QDir(AppPaths::documents()).filePath(name);
    }
    bool overlayShown() const { return QYLProgressOverlay::overlayFor(delegate->window()) != nullptr; }

    QTemporaryDir outsideDir;
    // Declared before the importer and therefore destroyed after it, as the importer's runner
    // refers to this clock.
    FakeClock clock;
    std::unique_ptr<QYLOpenInImporter> importer;
    std::shared_ptr<RecordingClient> dropbox;
    std::shared_ptr<RecordingClient> box;
};

TEST_F(OpenInImportTest, URLsReachTheirClientsAndOnlyLocalFilesAreTaken)
{
    const QString file = outside(QStringLiteral("Kept.pdf"));
    QUrl dropboxWithPath(QStringLiteral("db-appkey://1"));
    dropboxWithPath.setPath(file);
    // The call counts are for one hand-over. Each URL goes in twice, through openURL and through
    // applicationHandleOpenURL, so the checks below double them: for "box", 2 * 1 calls reach Box
    // and 2 * 0 reach Dropbox.
    const struct {
        const char *name;
        QUrl url;
        bool dropboxAccepts;
        bool dropboxLinked;
        QYLOpenInImporter::Route route;
        int dropboxCalls;
        int boxCalls;
        bool linkedNotification;
    } cases[] = {
        {"dropbox linked", QUrl(QStringLiteral("db-appkey://1/connect?oauth_token=t")), true, true,
         QYLOpenInImporter::Route::Dropbox, 1, 0, true},
        {"dropbox not linked", QUrl(QStringLiteral("db-appkey://1/cancel")), true, false,
         QYLOpenInImporter::Route::Dropbox, 1, 0, false},
        // Refused by Dropbox: tried as a Box URL (it is not one), then as a file, which
        // it is not either; the path it names is not touched.
        {"dropbox refuses", dropboxWithPath, false, false, QYLOpenInImporter::Route::Refused, 1, 0, false},
        {"box", QUrl(QStringLiteral("boxsdk-client://boxsdkoauth2redirect?code=c&state=s")), false, false,
         QYLOpenInImporter::Route::Box, 0, 1, false},
        {"web", QUrl(QStringLiteral("https://example.com/a.pdf")), false, false, QYLOpenInImporter::Route::Refused, 0,
         0, false},
        {"ftp", QUrl(QStringLiteral("ftp://example.com/a.pdf")), false, false, QYLOpenInImporter::Route::Refused, 0, 0,
         false},
        {"file of another host", QUrl(QStringLiteral("file://otherhost") + file), false, false,
         QYLOpenInImporter::Route::Refused, 0, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dropbox->seen.clear();
        box->seen.clear();
        dropbox->accepts = c.dropboxAccepts;
        dropbox->linked = c.dropboxLinked;
        // A new list for each case. The token is declared after it and so is destroyed first,
        // while the list that the observer writes to still exists.
        QList<QVariant> posted;
        QYLObserverToken token(NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(kQYLDropboxDidLinkNotification), {},
            [&](const QYLNotification &n) { posted << n.object; }));

        EXPECT_EQ(importer->openURL(c.url), c.route);
        // True is expected for the refused URLs too; the outcome is told by the route from
        // openURL, not by this result.
        EXPECT_TRUE(importer->applicationHandleOpenURL(c.url));
        processEvents();

        EXPECT_EQ(dropbox->seen.size(), 2 * c.dropboxCalls);
        EXPECT_EQ(box->seen.size(), 2 * c.boxCalls);
        if (c.dropboxCalls) {
            EXPECT_EQ(dropbox->seen.value(0), c.url);
        }
        EXPECT_EQ(posted.size(), c.linkedNotification ? 2 : 0);
        if (!posted.isEmpty()) {
            EXPECT_EQ(posted.value(0).toUrl(), c.url);
        }
        EXPECT_EQ(visible<QYLFolderTreeVC>(), nullptr);
        EXPECT_EQ(importer->pendingCount(), 0);
        EXPECT_TRUE(openInFolders().isEmpty());
        // The case "dropbox refuses" names this file in its path, so unchanged content shows that
        // the file was left alone.
        EXPECT_EQ(TestSupport::readFile(file), QByteArray("%PDF-1.4\n%%EOF\n"));
    }
}

TEST_F(OpenInImportTest, HandedOverFileIsCopiedIntoItsOwnPrivateFolder)
{
    const QString source = outside(QStringLiteral("Report.pdf"), "%PDF-1.4 target\n");
    const QString link = outsideDir.filePath(QStringLiteral("Linked.pdf"));
    ASSERT_TRUE(QFile::link(source, link));
    // The same file name as the link but in another folder and with other content, so that a copy
    // overwriting the first one would show.
    const QString other = outside(QStringLiteral("elsewhere/Linked.pdf"), "%PDF-1.4 other\n");

    QYLFolderTreeVC *first = handOver(link);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Move to"));
    const QString copy = first->filePaths().value(0);
    // The copy takes its name from the link and its content from the target, and is a regular file
    // itself.
    EXPECT_EQ(QFileInfo(copy).fileName(), QStringLiteral("Linked.pdf"));
    EXPECT_FALSE(QFileInfo(copy).isSymLink());
    EXPECT_EQ(TestSupport::readFile(copy), QByteArray("%PDF-1.4 target\n"));
    const QFileInfo folder(QFileInfo(copy).absolutePath());
    EXPECT_EQ(folder.absolutePath(), QDir(AppPaths::tmp()).absolutePath());
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(folder.absoluteFilePath()).constData(), &st), 0);
    // The mask 07777 keeps the set-id and sticky bits along with the permissions, so the folder
    // must be open to its owner alone and carry no further bit.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // The handed-over file and its link stay where they are.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(TestSupport::readFile(source), QByteArray("%PDF-1.4 target\n"));

    // A second file of the same name waits in a folder of its own.
    EXPECT_EQ(importer->openURL(QUrl::fromLocalFile(other)), QYLOpenInImporter::Route::File);
    // The file now shown in the picker is not counted as pending, though its copy still has a
    // folder. That gives one pending file and two folders.
    EXPECT_EQ(importer->pendingCount(), 1);
    EXPECT_EQ(openInFolders().size(), 2);
    EXPECT_EQ(TestSupport::readFile(copy), QByteArray("%PDF-1.4 target\n"));

    // Cancelled: the copy goes, the next file is offered.
    QTest::mouseClick(first->findChild<QAbstractButton *>(QStringLiteral("FolderTreeCancel")), Qt::LeftButton);
    QYLFolderTreeVC *second = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (second = visible<QYLFolderTreeVC>()) && second != first; }));
    // The folder of the cancelled file must be gone as a whole, not just the copy inside it.
    EXPECT_FALSE(QFileInfo::exists(folder.absoluteFilePath()));
    EXPECT_EQ(TestSupport::readFile(second->filePaths().value(0)), QByteArray("%PDF-1.4 other\n"));
    QTest::mouseClick(second->findChild<QAbstractButton *>(QStringLiteral("FolderTreeCancel")), Qt::LeftButton);
    processEvents();
    EXPECT_TRUE(openInFolders().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_TRUE(entries(documents()).isEmpty());
}

TEST_F(OpenInImportTest, ThePickerTakesReturnAsDoneAndEscapeAsCancel)
{
    const QString kept = outside(QStringLiteral("Kept.pdf"), "%PDF-1.4 kept\n");
    const QString dropped = outside(QStringLiteral("Dropped.pdf"), "%PDF-1.4 dropped\n");
    struct Case { QString path; Qt::Key key; bool imported; };
    // Escape must leave the library without the file and Return must put it there. In both cases
    // the source stays where it was.
    for (const Case &c : {Case{dropped, Qt::Key_Escape, false}, Case{kept, Qt::Key_Return, true}}) {
        SCOPED_TRACE(c.path.toStdString());
        QYLFolderTreeVC *picker = handOver(c.path);
        ASSERT_TRUE(picker);
        // The picker may be deleted when it closes. The guard then turns null, and the wait below
        // tests for that before it asks about visibility.
        QPointer<QYLFolderTreeVC> guard(picker);
        // The keyboard is in the list.
        ASSERT_TRUE(TestSupport::waitFor([&] { return picker->treeView()->hasFocus() || QApplication::focusWidget() == picker->treeView(); }));
        // The library's root is entered by a click on "Library"; the keys answer from there.
        QTest::mouseClick(picker->treeView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          picker->treeView()->visualItemRect(picker->treeView()->topLevelItem(0)).center());
        QTest::keyClick(picker->treeView(), c.key);
        ASSERT_TRUE(TestSupport::waitFor([&] { return guard.isNull() || !guard->isVisible(); }));
        processEvents();
        EXPECT_EQ(QFileInfo::exists(documents(QFileInfo(c.path).fileName())), c.imported);
        EXPECT_TRUE(QFileInfo::exists(c.path));
    }
    // Waited for, because the import may still be using its private copy when the picker has
    // already closed.
    EXPECT_TRUE(TestSupport::waitFor([&] { return openInFolders().isEmpty(); }));
}

TEST_F(OpenInImportTest, WhatIsNotARegularFileIsRefused)
{
    const QString fifo = outsideDir.filePath(QStringLiteral("pipe.pdf"));
    // Opening a pipe for reading normally blocks until something opens it for writing, so the
    // importer has to learn what kind of file this is before it opens the path.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = outsideDir.filePath(QStringLiteral("Folder.pdf"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // A pipe, a folder with a PDF name and a missing file. Each must be refused by what is on
    // disk, since all three names end in ".pdf".
    for (const QString &path : {fifo, folder, outsideDir.filePath(QStringLiteral("missing.pdf"))}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(importer->openURL(QUrl::fromLocalFile(path)), QYLOpenInImporter::Route::Refused);
        processEvents();
        EXPECT_EQ(visible<QYLFolderTreeVC>(), nullptr);
        AlertView *alert = visible<AlertView>(QStringLiteral("OpenInErrorAlert"));
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message(), QYLOpenInImporter::invalidFileMessage(QFileInfo(path).fileName()));
        // Hidden so that the next round finds the alert of its own file and not this one.
        alert->hide();
        EXPECT_TRUE(openInFolders().isEmpty());
    }
}

TEST_F(OpenInImportTest, PlainImportOpensTheCopyUnderAUniqueName)
{
    // Takes the name "Report.pdf" in the library beforehand, so the import has to choose "Report
    // 1.pdf" and leave the existing file as it is.
    ASSERT_TRUE(TestSupport::writeFile(documents(QStringLiteral("Report.pdf")), "%PDF-1.4 mine\n"));
    const QString source = outside(QStringLiteral("Report.pdf"), "%PDF-1.4 theirs\n");
    chooseLibraryRoot(handOver(source));
    ASSERT_TRUE(TestSupport::waitFor([&] { return home()->openedFile() != nullptr; }));
    EXPECT_EQ(home()->openedFile()->path(), documents(QStringLiteral("Report 1.pdf")));
    EXPECT_EQ(TestSupport::readFile(documents(QStringLiteral("Report 1.pdf"))), QByteArray("%PDF-1.4 theirs\n"));
    EXPECT_EQ(TestSupport::readFile(documents(QStringLiteral("Report.pdf"))), QByteArray("%PDF-1.4 mine\n"));
    EXPECT_TRUE(QFileInfo::exists(source));
    processEvents();
    EXPECT_TRUE(openInFolders().isEmpty());
    // An empty current file shows that the importer has finished with this one and holds nothing
    // open for the user.
    EXPECT_TRUE(importer->currentFile().isEmpty());
}

TEST_F(OpenInImportTest, ArchiveInCapitalsIsAskedAboutAndNoImportsItAsIs)
{
    // The extension is in capitals to check that an archive is recognised whatever the case of its
    // ending.
    const QString archive = outsideDir.filePath(QStringLiteral("Bundle.ZIP"));
    ASSERT_TRUE(ZipFixtures::write(archive, {{"a.pdf", "%PDF-1.4 a\n"}}));
    chooseLibraryRoot(handOver(archive));
    AlertView *question = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (question = visible<AlertView>(QStringLiteral("UnzipQuestionAlert"))); }));
    EXPECT_EQ(question->title(), QStringLiteral("Folivex 4"));
    EXPECT_EQ(question->message(), QStringLiteral("Do you want to unzip the file?"));
    EXPECT_EQ(buttonTitles(question), (QStringList{"NO", "YES"}));
    clickButton(question, QStringLiteral("NO"));
    ASSERT_TRUE(TestSupport::waitFor([&] { return home()->openedFile() != nullptr; }));
    EXPECT_EQ(home()->openedFile()->path(), documents(QStringLiteral("Bundle.ZIP")));
    // The archive must be the sole entry: "NO" keeps it packed, under its own name and with the
    // same bytes.
    EXPECT_EQ(entries(documents()), QStringList{"Bundle.ZIP"});
    EXPECT_EQ(TestSupport::readFile(documents(QStringLiteral("Bundle.ZIP"))), TestSupport::readFile(archive));
}

TEST_F(OpenInImportTest, YesUnpacksAndRevealsTheFolderASecondLater)
{
    // The folder name is taken beforehand, so the unpacked archive has to arrive as "Bundle 1".
    ASSERT_TRUE(QDir().mkpath(documents(QStringLiteral("Bundle"))));
    const QString archive = outsideDir.filePath(QStringLiteral("Bundle.zip"));
    // The second entry's name holds one backslash. It is expected to act as a folder separator, so
    // the file is looked for at "sub/b.pdf".
    ASSERT_TRUE(ZipFixtures::write(archive, {{"a.pdf", "%PDF-1.4 a\n"}, {"sub\\b.pdf", "%PDF-1.4 b\n"}}));
    unpack(archive);
    ASSERT_TRUE(overlayShown());
    EXPECT_EQ(QYLProgressOverlay::overlayFor(delegate->window())->labelText(), QStringLiteral("Unzipping..."));

    const QString imported = documents(QStringLiteral("Bundle 1"));
    // A queued step means the import is complete and just the reveal is left. The files, the
    // overlay and the work folder can therefore be checked before time moves.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !clock.queued.empty(); }));
    EXPECT_EQ(TestSupport::readFile(QDir(imported).filePath(QStringLiteral("sub/b.pdf"))), QByteArray("%PDF-1.4 b\n"));
    EXPECT_FALSE(overlayShown());
    EXPECT_TRUE(entries(QYLOpenInImporter::unzipRoot()).isEmpty());
    // The reveal is due at exactly 1000 ms: at 999 nothing may be revealed, and one more
    // millisecond brings it.
    clock.advance(999);
    EXPECT_TRUE(home()->revealedFile().isEmpty());
    clock.advance(1);
    EXPECT_EQ(home()->revealedFile(), imported);
    processEvents();
    EXPECT_TRUE(openInFolders().isEmpty());
}

TEST_F(OpenInImportTest, NamesBeginningWithAColonStayInTheirFolders)
{
    // Qt reads a path that begins with ":" as a resource path; joined carelessly, such a name
    // would be written relative to the current folder.
    QTemporaryDir current;
    ASSERT_TRUE(current.isValid());
    // The current folder belongs to the whole process, so the old one is kept and put back at the
    // end.
    const QString previous = QDir::currentPath();
    // An empty folder becomes the current one, so a file written relative to it by mistake is
    // found by the check at the end of the test.
    ASSERT_TRUE(QDir::setCurrent(current.path()));
    // Joined as plain text, because QDir::filePath takes a name that begins with ":" as an
    // absolute path and would return it without the folder.
    const QString archive = outsideDir.path() + QStringLiteral("/:Bundle.zip");
    ASSERT_TRUE(ZipFixtures::write(archive, {{":a.pdf", "%PDF-1.4 a\n"}, {":sub/b.pdf", "%PDF-1.4 b\n"}}));
    const QString report = outsideDir.path() + QStringLiteral("/:Report.pdf");
    ASSERT_TRUE(TestSupport::writeFile(report, "%PDF-1.4 report\n"));

    QYLFolderTreeVC *picker = handOver(report);
    ASSERT_TRUE(picker);
    const QString copy = picker->filePaths().value(0);
    EXPECT_EQ(QFileInfo(copy).fileName(), QStringLiteral(":Report.pdf"));
    // The copy's folder must lie directly in the temporary folder; a name taken as a resource path
    // would end up elsewhere.
    EXPECT_EQ(QFileInfo(QFileInfo(copy).absolutePath()).absolutePath(), QDir(AppPaths::tmp()).absolutePath());
    EXPECT_EQ(TestSupport::readFile(copy), QByteArray("%PDF-1.4 report\n"));
    QTest::mouseClick(picker->findChild<QAbstractButton *>(QStringLiteral("FolderTreeCancel")), Qt::LeftButton);
    processEvents();

    unpack(archive);
    ASSERT_TRUE(TestSupport::waitFor([&] { return !clock.queued.empty(); }));
    // Plain text again, for the same reason as the source paths: the expected folder name begins
    // with a colon.
    const QString imported = documents() + QStringLiteral("/:Bundle");
    EXPECT_EQ(TestSupport::readFile(imported + QStringLiteral("/:a.pdf")), QByteArray("%PDF-1.4 a\n"));
    EXPECT_EQ(TestSupport::readFile(imported + QStringLiteral("/:sub/b.pdf")), QByteArray("%PDF-1.4 b\n"));
    EXPECT_TRUE(entries(current.path()).isEmpty()) << entries(current.path()).join(QLatin1Char(' ')).toStdString();
    QDir::setCurrent(previous);
}

TEST_F(OpenInImportTest, WrongThenRightPasswordRevealsTheFolder)
{
    const QString archive = outsideDir.filePath(QStringLiteral("Secret.zip"));
    ASSERT_TRUE(ZipFixtures::write(archive, {{"doc.pdf", "%PDF-1.4 secret\n"}}, "s3cret"));
    unpack(archive);

    QYLAlertPrompt *prompt = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (prompt = visible<QYLAlertPrompt>(QStringLiteral("UnzipPasswordPrompt"))); }));
    EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Password for Unzip: Secret.zip"));
    EXPECT_EQ(prompt->textField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(prompt->cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(prompt->okButton()->text(), QStringLiteral("OK"));
    // The overlay stays up behind the prompt, since unpacking is waiting for an answer and has not
    // ended.
    EXPECT_TRUE(overlayShown());
    QTest::keyClicks(prompt->textField(), QStringLiteral("wrong"));
    QTest::mouseClick(prompt->okButton(), Qt::LeftButton);

    QYLAlertPrompt *again = nullptr;
    // A second prompt is awaited, not the first one still closing, so the new widget has to differ
    // from the old.
    ASSERT_TRUE(TestSupport::waitFor([&] {
        again = visible<QYLAlertPrompt>(QStringLiteral("UnzipPasswordPrompt"));
        return again && again != prompt;
    }));
    EXPECT_TRUE(overlayShown());
    // The wrong password must leave nothing in the library, not even an empty or partly written
    // folder.
    EXPECT_TRUE(entries(documents()).isEmpty());
    QTest::keyClicks(again->textField(), QStringLiteral("s3cret"));
    QTest::mouseClick(again->okButton(), Qt::LeftButton);

    ASSERT_TRUE(TestSupport::waitFor([&] { return !clock.queued.empty(); }));
    EXPECT_EQ(TestSupport::readFile(documents(QStringLiteral("Secret/doc.pdf"))), QByteArray("%PDF-1.4 secret\n"));
    EXPECT_FALSE(overlayShown());
    clock.advance(1000);
    EXPECT_EQ(home()->revealedFile(), documents(QStringLiteral("Secret")));
}

TEST_F(OpenInImportTest, CancelAtThePasswordPromptImportsNothing)
{
    const QString archive = outsideDir.filePath(QStringLiteral("Secret.zip"));
    ASSERT_TRUE(ZipFixtures::write(archive, {{"doc.pdf", "%PDF-1.4 secret\n"}}, "s3cret"));
    unpack(archive);
    QYLAlertPrompt *prompt = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (prompt = visible<QYLAlertPrompt>(QStringLiteral("UnzipPasswordPrompt"))); }));
    QTest::mouseClick(prompt->cancelButton(), Qt::LeftButton);
    // The current file turning empty marks the end of the cancelled import; the checks for
    // leftovers make sense from then on.
    ASSERT_TRUE(TestSupport::waitFor([&] { return importer->currentFile().isEmpty(); }));
    EXPECT_FALSE(overlayShown());
    EXPECT_TRUE(entries(documents()).isEmpty());
    EXPECT_TRUE(entries(QYLOpenInImporter::unzipRoot()).isEmpty());
    processEvents();
    EXPECT_TRUE(openInFolders().isEmpty());
    // Cancelling is the user's choice and not a failure, so no error may be shown.
    EXPECT_EQ(visible<AlertView>(QStringLiteral("OpenInErrorAlert")), nullptr);
}

TEST_F(OpenInImportTest, UnpackingFailuresShowTheirErrorAndNeverThePrompt)
{
    // Two entries, the first 60,000 bytes long when unpacked. That is enough to pass the lowered
    // limit of 1000 bytes, and two entries pass the lowered limit of one item.
    const QList<ZipEntry> entries2{{"doc.txt", QByteArray(30000, 'a') + QByteArray(30000, 'z')}, {"b.txt", "b"}};
    const struct {
        const char *file;
        std::function<bool(const QString &)> make;
        // Unpacked bytes first, then the number of items. "Big.zip" lowers the first and
        // "Many.zip" the second, each leaving the other high enough not to matter. The messages
        // still speak of 2 GB and 100,000 items, as their text does not follow the limits set
        // here.
        QYLZipLimits limits;
        const char *message;
    } cases[] = {
        {"Broken.zip", [&](const QString &p) { return ZipFixtures::write(p, entries2) && ZipFixtures::damageFirstEntry(p); },
         {}, "The file \"Broken.zip\" is invalid or corrupted"},
        {"Text.zip", [](const QString &p) { return TestSupport::writeFile(p, "just text"); }, {},
         "The file \"Text.zip\" is invalid or corrupted"},
        {"Aes.zip",
         [&](const QString &p) { return ZipFixtures::write(p, entries2, "pw") && ZipFixtures::setCompressionMethod(p, 99); },
         {}, "The file \"Aes.zip\" is invalid or corrupted"},
        {"Big.zip", [&](const QString &p) { return ZipFixtures::write(p, entries2); }, {1000, 100000},
         "The file \"Big.zip\" expands to more than 2 GB and cannot be unzipped"},
        {"Many.zip", [&](const QString &p) { return ZipFixtures::write(p, entries2); }, {qint64(1) << 31, 1},
         "The file \"Many.zip\" holds more than 100,000 items and cannot be unzipped"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const QString archive = outsideDir.filePath(QString::fromLatin1(c.file));
        ASSERT_TRUE(c.make(archive));
        // Set for each case, because the importer is shared by the whole loop and a lowered limit
        // would otherwise carry over.
        importer->setZipLimits(c.limits);
        unpack(archive);
        AlertView *alert = nullptr;
        ASSERT_TRUE(TestSupport::waitFor([&] {
            // Checked on each round of the wait, so a password prompt that appears briefly before
            // the error is noticed too.
            EXPECT_EQ(visible<QYLAlertPrompt>(), nullptr);
            return (alert = visible<AlertView>(QStringLiteral("OpenInErrorAlert")));
        }));
        EXPECT_EQ(alert->message(), QString::fromUtf8(c.message));
        EXPECT_EQ(buttonTitles(alert), QStringList{"Dismiss"});
        clickButton(alert, QStringLiteral("Dismiss"));
        processEvents();
        EXPECT_EQ(visible<QYLAlertPrompt>(), nullptr);
        EXPECT_FALSE(overlayShown());
        EXPECT_TRUE(entries(documents()).isEmpty());
        EXPECT_TRUE(entries(QYLOpenInImporter::unzipRoot()).isEmpty());
        EXPECT_TRUE(openInFolders().isEmpty());
    }
}

TEST_F(OpenInImportTest, FolderImportWithoutResultTellsTheUser)
{
    const QString archive = outsideDir.filePath(QStringLiteral("Bundle.zip"));
    ASSERT_TRUE(ZipFixtures::write(archive, {{"a.pdf", "%PDF-1.4 a\n"}}));
    QYLFolderTreeVC *picker = handOver(archive);
    ASSERT_TRUE(picker);
    // A destination that is not a folder (gone or replaced by a file meanwhile).
    const QString notAFolder = documents(QStringLiteral("plain.pdf"));
    ASSERT_TRUE(TestSupport::writeFile(notAFolder, "%PDF-1.4\n"));
    // The picker is closed without an answer of its own; the test then gives the answer itself,
    // with a destination that could not be chosen by a click on a folder.
    picker->dismiss(false);
    auto destination = std::make_shared<QYLFileItem>(notAFolder, true);
    destination->setDocumentType(QYLDocumentTypeLocal);
    importer->QYLFolderTreeVCOnFinishMovingAndCopyFiles(picker, 1, destination);
    AlertView *question = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (question = visible<AlertView>(QStringLiteral("UnzipQuestionAlert"))); }));
    clickButton(question, QStringLiteral("YES"));
    AlertView *alert = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (alert = visible<AlertView>(QStringLiteral("OpenInErrorAlert"))); }));
    EXPECT_EQ(alert->message(), QStringLiteral("The file \"Bundle.zip\" is invalid or corrupted"));
    // No step is queued, so nothing would be revealed later for an import that brought no result.
    EXPECT_TRUE(clock.queued.empty());
    EXPECT_TRUE(entries(QYLOpenInImporter::unzipRoot()).isEmpty());
}

TEST_F(OpenInImportTest, TwoFilesHandedOverTogetherBothArrive)
{
    QYLOpenInChannel channel;
    // Has to listen before the sender starts, or the sender would find no running instance.
    ASSERT_TRUE(channel.listen());
    // The importer is the context object, so the slot runs in its thread and the connection ends
    // with it.
    QObject::connect(&channel, &QYLOpenInChannel::urlsReceived, importer.get(), [this](const QList<QUrl> &urls) {
        for (const QUrl &url : urls) importer->applicationHandleOpenURL(url);
    });
    const QString a = outside(QStringLiteral("One.pdf"), "%PDF-1.4 one\n");
    const QString b = outside(QStringLiteral("Two.pdf"), "%PDF-1.4 two\n");
    // What a second launch with both files on its command line sends.
    const QList<QUrl> urls = QYLOpenInChannel::urlsFromArguments({QStringLiteral("folivex"), a, b});
    // The sender waits for the instance's answer, so it runs on a thread of its own.
    std::future<bool> sent = std::async(std::launch::async, [urls] { return QYLOpenInChannel::sendToRunningInstance(urls); });
    // The future is polled with a wait of zero instead of blocking on get(). The answer comes from
    // this thread's event loop, which has to keep running while the sender waits.
    ASSERT_TRUE(TestSupport::waitFor([&] { return sent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    ASSERT_TRUE(sent.get());

    QYLFolderTreeVC *first = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (first = visible<QYLFolderTreeVC>()); }));
    EXPECT_EQ(QFileInfo(first->filePaths().value(0)).fileName(), QStringLiteral("One.pdf"));
    // The first file is in the picker and the second is waiting behind it.
    EXPECT_EQ(importer->pendingCount(), 1);
    chooseLibraryRoot(first);
    QYLFolderTreeVC *second = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (second = visible<QYLFolderTreeVC>()) && second != first; }));
    EXPECT_EQ(QFileInfo(second->filePaths().value(0)).fileName(), QStringLiteral("Two.pdf"));
    chooseLibraryRoot(second);
    // The copies are made off the main thread, each named only once it is whole.
    ASSERT_TRUE(TestSupport::waitFor([&] {
        // The list is sorted, so the comparison does not depend on which copy ends first. It also
        // fails while a copy still bears a temporary name.
        return entries(documents()) == QStringList({QStringLiteral("One.pdf"), QStringLiteral("Two.pdf")});
    }));
    EXPECT_EQ(TestSupport::readFile(documents(QStringLiteral("One.pdf"))), QByteArray("%PDF-1.4 one\n"));
    EXPECT_EQ(TestSupport::readFile(documents(QStringLiteral("Two.pdf"))), QByteArray("%PDF-1.4 two\n"));
    ASSERT_TRUE(TestSupport::waitFor([&] { return home()->openedFile() && home()->openedFile()->fileName() == "Two.pdf"; }));
}

TEST_F(OpenInImportTest, ClosingThePickerWindowMovesOnToTheNextFile)
{
    QYLFolderTreeVC *first = handOver(outside(QStringLiteral("One.pdf")));
    ASSERT_TRUE(first);
    // Handed over while the first picker is open, so it has to wait and must not open a second
    // picker.
    EXPECT_EQ(importer->openURL(QUrl::fromLocalFile(outside(QStringLiteral("Two.pdf")))), QYLOpenInImporter::Route::File);
    QYLFormSheet *sheet = QYLFormSheet::of(first);
    ASSERT_TRUE(sheet);
    // Closes the window around the picker and not the picker by its Cancel button; the importer
    // must treat this as a cancel as well, or the queue would stop here.
    sheet->reject();
    QYLFolderTreeVC *second = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (second = visible<QYLFolderTreeVC>()) && second != first; }));
    EXPECT_EQ(QFileInfo(second->filePaths().value(0)).fileName(), QStringLiteral("Two.pdf"));
    // The first file's folder is gone and the second's remains, since that file is still on offer.
    EXPECT_EQ(openInFolders().size(), 1);
}

TEST_F(OpenInImportTest, FilesHandedOverBeforeTheHomeScreenWaitForTheLaunch)
{
    quit();
    // A new application object that has not been launched: there is no home screen yet to show a
    // picker on.
    delegate = std::make_unique<QYLAppDelegate>();
    const QString a = outside(QStringLiteral("One.pdf"), "%PDF-1.4 one\n");
    const QString b = outside(QStringLiteral("Two.pdf"), "%PDF-1.4 two\n");
    EXPECT_EQ(importer->openURL(QUrl::fromLocalFile(a)), QYLOpenInImporter::Route::File);
    EXPECT_EQ(importer->openURL(QUrl::fromLocalFile(b)), QYLOpenInImporter::Route::File);
    // The address handed to the launch is that of the first file in the order of arrival, and its
    // content can already be read at this point.
    const QUrl pending = delegate->fileToOpenFromOpenIn();
    ASSERT_TRUE(pending.isLocalFile());
    EXPECT_EQ(QFileInfo(pending.toLocalFile()).fileName(), QStringLiteral("One.pdf"));
    EXPECT_EQ(TestSupport::readFile(pending.toLocalFile()), QByteArray("%PDF-1.4 one\n"));
    // Both files count as pending here, because neither has been offered in a picker.
    EXPECT_EQ(importer->pendingCount(), 2);
    EXPECT_EQ(visible<QYLFolderTreeVC>(), nullptr);
}

TEST(OpenInChannel, CommandLineArgumentsNameFiles)
{
    const QString cwd = QDir::currentPath();
    // The first argument, the program's name, is left out, and so is the option "-style". Relative
    // names are resolved against the current folder, with "sub/../d.pdf" shortened to "d.pdf", and
    // a file URL is kept as given.
    const QList<QUrl> urls = QYLOpenInChannel::urlsFromArguments(
        {QStringLiteral("folivex"), QStringLiteral("a.pdf"), QStringLiteral("/abs/b c.pdf"), QStringLiteral("-style"),
         QStringLiteral("file:///c.zip"), QStringLiteral("sub/../d.pdf")});
    EXPECT_EQ(urls, (QList<QUrl>{QUrl::fromLocalFile(QDir(cwd).filePath(QStringLiteral("a.pdf"))),
                                 QUrl::fromLocalFile(QStringLiteral("/abs/b c.pdf")),
                                 QUrl(QStringLiteral("file:///c.zip")),
                                 QUrl::fromLocalFile(QDir(cwd).filePath(QStringLiteral("d.pdf")))}));
    EXPECT_TRUE(QYLOpenInChannel::urlsFromArguments({QStringLiteral("folivex")}).isEmpty());
}

TEST(OpenInChannel, NothingIsSentWithoutARunningInstance)
{
    // A fresh home, so no instance started by another test can answer on the same socket.
    TestSupport::freshHome();
    EXPECT_FALSE(QYLOpenInChannel::sendToRunningInstance({QUrl::fromLocalFile(QStringLiteral("/x.pdf"))}, 500));
    QYLOpenInChannel channel;
    EXPECT_TRUE(channel.listen());
    // A second instance of the same home cannot take over the socket.
    QYLOpenInChannel second;
    EXPECT_FALSE(second.listen());
}

namespace {
// Notes the window's state whenever a form sheet comes on screen.
struct SheetWatcher : QObject {
    QWidget *window = nullptr;
    QList<bool> minimisedWhenShown;
    // Installed on the application object, it sees events on their way to other objects. It
    // returns false each time, so it observes without stopping any of them.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QYLFormSheet *>(watched))
            minimisedWhenShown << window->isMinimized();
        return false;
    }
};
}

TEST_F(OpenInImportTest, HandOverBringsTheWindowForwardBeforeThePicker)
{
    QYLMainWindow *window = delegate->window();
    SheetWatcher watcher;
    watcher.window = window;
    qApp->installEventFilter(&watcher);
    QWidget other;
    other.resize(200, 200);
    for (const bool minimised : {true, false}) {
        SCOPED_TRACE(minimised ? "minimised" : "behind another window");
        // Emptied for each round, so that the list holds the sheets of this hand-over alone.
        watcher.minimisedWhenShown.clear();
        if (minimised) {
            window->showMinimized();
            ASSERT_TRUE(TestSupport::waitFor([&] { return window->isMinimized(); }));
        } else {
            other.show();
            other.activateWindow();
            ASSERT_TRUE(TestSupport::waitFor([&] { return QApplication::activeWindow() == &other; }));
        }
        importer->handOverURLs({QUrl::fromLocalFile(outside(QStringLiteral("Forward.pdf")))});
        QYLFolderTreeVC *picker = nullptr;
        ASSERT_TRUE(TestSupport::waitFor([&] { return (picker = visible<QYLFolderTreeVC>()) != nullptr; }));
        // Exactly one sheet was shown, and the window was not minimised at that moment. Looking at
        // the window afterwards could not tell whether it was restored before the picker or after
        // it.
        EXPECT_EQ(watcher.minimisedWhenShown, QList<bool>{false});
        EXPECT_FALSE(window->isMinimized());
        EXPECT_TRUE(window->isVisible());
        QYLFormSheet *sheet = QYLFormSheet::of(picker);
        EXPECT_TRUE(TestSupport::waitFor([&] { return QApplication::activeWindow() == sheet; }));
        QTest::mouseClick(picker->findChild<QAbstractButton *>(QStringLiteral("FolderTreeCancel")), Qt::LeftButton);
        // The next round starts from a clean state: the cancelled file has been let go and no old
        // picker can be mistaken for the new one.
        ASSERT_TRUE(TestSupport::waitFor([&] { return importer->currentFile().isEmpty() && !visible<QYLFolderTreeVC>(); }));
        other.hide();
    }
    qApp->removeEventFilter(&watcher);
}

TEST_F(OpenInImportTest, LaterHandOversAreCopiedOffTheMainThreadAndOfferedInOrder)
{
    QByteArray big(8 * 1024 * 1024, '\0');
    // Fills 8 MiB with a pattern that shifts every 4099 bytes, so a missing or misplaced block
    // changes the content. The step is normally 7, but from i = 4098 to i = 4099 the byte goes
    // from 14 to 22.
    for (int i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 4099);
    const QString first = outside(QStringLiteral("Big.pdf"), big);
    const QString second = outside(QStringLiteral("Small.pdf"), "%PDF-1.4 small\n");
    // Each copy waits at the start until the test lets it go.
    struct Gate {
        std::promise<void> open;
        // Shared, so that several copies can wait on it and a single set_value lets all of them
        // go, including those that start later.
        std::shared_future<void> opened = open.get_future().share();
        // Atomic, since the hook raises a counter on a worker thread while the test reads it on
        // the main thread.
        std::atomic<int> onMain{0}, offMain{0};
    };
    // The hook holds its own reference, so the gate outlives this test body if a copy is still
    // waiting on it.
    auto gate = std::make_shared<Gate>();
    importer->setCopyStartHook([gate] {
        // Counted before the wait, so the test can see that a copy has started while it is still
        // held.
        ++(isMainThread() ? gate->onMain : gate->offMain);
        // The limit of 30 seconds lets the worker thread end even when the test fails before it
        // opens the gate.
        gate->opened.wait_for(std::chrono::seconds(30));
    });
    importer->handOverURLs({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second),
                            QUrl(QStringLiteral("https://example.com/web.pdf"))});
    // While the first copy is held, the application goes on: the refused URL is told.
    AlertView *alert = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (alert = visible<AlertView>(QStringLiteral("OpenInErrorAlert"))); }));
    EXPECT_EQ(alert->message(), QYLOpenInImporter::invalidFileMessage(QStringLiteral("web.pdf")));
    ASSERT_TRUE(TestSupport::waitFor([&] { return gate->offMain == 1; }));
    processEvents(50);
    EXPECT_EQ(visible<QYLFolderTreeVC>(), nullptr);
    // The two files are pending, the one being copied included; the refused web address is not.
    EXPECT_EQ(importer->pendingCount(), 2);
    gate->open.set_value();

    QYLFolderTreeVC *picker = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (picker = visible<QYLFolderTreeVC>()) != nullptr; }));
    const QString copy = picker->filePaths().value(0);
    EXPECT_EQ(QFileInfo(copy).fileName(), QStringLiteral("Big.pdf"));
    // Compared inside EXPECT_TRUE, so that a mismatch does not print 8 MiB of bytes.
    EXPECT_TRUE(TestSupport::readFile(copy) == big);
    QTest::mouseClick(picker->findChild<QAbstractButton *>(QStringLiteral("FolderTreeCancel")), Qt::LeftButton);
    QYLFolderTreeVC *next = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (next = visible<QYLFolderTreeVC>()) && next != picker; }));
    EXPECT_EQ(TestSupport::readFile(next->filePaths().value(0)), QByteArray("%PDF-1.4 small\n"));
    EXPECT_EQ(gate->onMain, 0);
    // One copy for each of the two files, and none on the main thread.
    EXPECT_EQ(gate->offMain, 2);
    // Copies, never moves.
    EXPECT_TRUE(TestSupport::readFile(first) == big);
    EXPECT_EQ(TestSupport::readFile(second), QByteArray("%PDF-1.4 small\n"));
}

TEST_F(OpenInImportTest, ManyRefusedFilesAreToldInOneAlert)
{
    const QString folder = outsideDir.filePath(QStringLiteral("Folder.pdf"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // A link is judged by what it leads to, so a link to a folder must be refused like the folder
    // itself.
    const QString linkToFolder = outsideDir.filePath(QStringLiteral("LinkToFolder.pdf"));
    ASSERT_TRUE(QFile::link(folder, linkToFolder));
    QList<QUrl> urls;
    QStringList names;
    for (int i = 0; i < 40; ++i) {
        // Padded to two digits, giving "Missing 00.pdf" to "Missing 39.pdf", so each name is
        // distinct and of the same length.
        names << QStringLiteral("Missing %1.pdf").arg(i, 2, 10, QLatin1Char('0'));
        urls << QUrl::fromLocalFile(outsideDir.filePath(names.last()));
    }
    urls << QUrl(QStringLiteral("https://example.com/web.pdf")) << QUrl::fromLocalFile(folder)
         << QUrl::fromLocalFile(linkToFolder);
    names << QStringLiteral("web.pdf") << QStringLiteral("Folder.pdf") << QStringLiteral("LinkToFolder.pdf");
    // Root can read a file whatever its permission bits say, so this case is left out there. The
    // total is 43 refused files for root and 44 otherwise.
    if (geteuid() != 0) {
        // A file that cannot be read: the copy fails.
        const QString unreadable = outside(QStringLiteral("Unreadable.pdf"));
        ASSERT_TRUE(QFile::setPermissions(unreadable, QFileDevice::WriteOwner));
        urls << QUrl::fromLocalFile(unreadable);
        names << QStringLiteral("Unreadable.pdf");
    }
    // The count, then the first ten names (in the order they were refused), then an ellipsis.
    const QString head = QStringLiteral("%1 files are invalid or corrupted:").arg(names.size());
    // Twelve lines are the heading, ten names and the ellipsis. The two take calls remove the
    // first and last line, so all_of sees just the names. Each must be a quoted name from the
    // list; their order is not checked, as background copies may be refused in another order.
    auto isSummary = [&](const QString &message) {
        QStringList lines = message.split(QLatin1Char('\n'));
        if (lines.size() != 12 || lines.takeFirst() != head || lines.takeLast() != QStringLiteral("\u2026")) return false;
        return std::all_of(lines.begin(), lines.end(), [&](const QString &line) {
            return line.startsWith(QLatin1Char('"')) && line.endsWith(QLatin1Char('"')) && names.contains(line.mid(1, line.size() - 2));
        });
    };

    for (const auto copy : {QYLOpenInImporter::Copy::Now, QYLOpenInImporter::Copy::InBackground}) {
        SCOPED_TRACE(copy == QYLOpenInImporter::Copy::Now ? "copied at once" : "copied in the background");
        if (copy == QYLOpenInImporter::Copy::Now) {
            for (const QUrl &url : urls) importer->openURL(url, copy);
        } else {
            importer->handOverURLs(urls);
        }
        AlertView *alert = nullptr;
        // The alert is looked up again on each round, because it first appears with fewer files
        // than the final count. The wait ends when nothing is pending and the text covers all of
        // them.
        ASSERT_TRUE(TestSupport::waitFor([&] {
            alert = visible<AlertView>(QStringLiteral("OpenInErrorAlert"));
            return importer->pendingCount() == 0 && alert && isSummary(alert->message());
        }));
        processEvents(50);
        // visible() stops at the first match, so the alerts are counted here to make sure there is
        // no second one behind it.
        int alerts = 0;
        for (QWidget *w : QApplication::allWidgets()) {
            if (auto *a = qobject_cast<AlertView *>(w); a && a->isVisible() && a->objectName() == "OpenInErrorAlert") ++alerts;
        }
        EXPECT_EQ(alerts, 1);
        EXPECT_EQ(visible<QYLFolderTreeVC>(), nullptr);
        EXPECT_TRUE(openInFolders().isEmpty());
        clickButton(alert, QStringLiteral("Dismiss"));
        processEvents();
    }
    // Once the alert is gone, a new refusal has an alert of its own.
    importer->handOverURLs({urls.first()});
    AlertView *alert = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (alert = visible<AlertView>(QStringLiteral("OpenInErrorAlert"))); }));
    // A single refused file gets the message that names it, not the summary with a count, which
    // shows that the earlier names were not carried over.
    EXPECT_EQ(alert->message(), QYLOpenInImporter::invalidFileMessage(names.first()));
}

// The launch installs the application's Dropbox session, which signs in through a loopback
// listener: a "db-" URL is not taken by it and goes the way of a refused one, with no link
// notice.
class DropboxSessionOpenURLTest : public LaunchFixture {};

TEST_F(DropboxSessionOpenURLTest, ADbURLIsNotTakenByTheSession)
{
    UserDefaults::standard().setObject(QStringLiteral("QYLFirstRunDateKey"), QDateTime::currentDateTimeUtc());
    launch();
    const QUrl url(QStringLiteral("db-appkey://1/connect?oauth_token=t&uid=1"));
    // The address has the form that the recording client accepts in the other fixture, yet the
    // real session must neither take it nor count as linked.
    EXPECT_FALSE(QYLOpenURLClients::dropboxSession().handleOpenURL(url));
    EXPECT_FALSE(QYLOpenURLClients::dropboxSession().isLinked());
    int notices = 0;
    QYLObserverToken token(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kQYLDropboxDidLinkNotification), {}, [&](const QYLNotification &) { ++notices; }));
    // An importer of the test's own is enough here, since the session is looked up through
    // QYLOpenURLClients and not through the importer.
    QYLOpenInImporter importer;
    EXPECT_EQ(importer.openURL(url), QYLOpenInImporter::Route::Refused);
    processEvents();
    EXPECT_EQ(notices, 0);
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *prompt = qobject_cast<QYLAlertPrompt *>(w); prompt && prompt->isVisible()) prompt->hide();
    }
}
