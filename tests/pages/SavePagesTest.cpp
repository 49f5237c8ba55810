// Selected pages as a new file: their name, the save-as form, Save As into a library folder,
// and Mail through a recording xdg-email. Driven by mouse and keys on the offscreen screens.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "frame/NavigationController.h"
#include "frame/QYLNavigationController.h"
#include "model/QYLPDFDocument.h"
#include "pages/QYLPageManagementController.h"
#include "pages/QYLPageThumbnailManager.h"
#include "pages/QYLPageToolbarButton.h"
#include "pages/QYLSavePageAsViewController.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include "frame/QYLFormSheet.h"
#include "store/QYLFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "widgets/AlertView.h"
#include "widgets/QYLPopoverController.h"
#include "widgets/QYLTextField.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QProcess>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

QStringList pageTexts(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    p.waitForFinished(30000);
    QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
    for (QString &page : pages) page = page.trimmed();
    return pages;
}

using Tag = QYLPageManagementController::ToolbarTag;

TEST(SelectedPagesName, RunsOfPagesCountedFromOne)
{
    struct Case {
        QList<qint64> pages;
        const char *name;
    } cases[] = {
        {{3}, "Report pages 4"},
        {{3, 4}, "Report pages 4, 5"},
        {{3, 4, 5}, "Report pages 4 - 6"},
        {{7, 0, 6, 4, 2, 1}, "Report pages 1 - 3, 5, 7, 8"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QYLPageManagementController::fileNameFromPages(QStringLiteral("Report"), c.pages), QString::fromUtf8(c.name));
}

TEST(SelectedPagesName, ScatteredPagesOfALongDocumentStillNameAFile)
{
    QList<qint64> pages;
    for (qint64 p = 0; p < 3000; p += 2) pages << p;
    const QString name = QYLPageManagementController::fileNameFromPages(QStringLiteral("Report"), pages);
    EXPECT_LE((name + QStringLiteral(".pdf")).toUtf8().size(), 255);
    EXPECT_TRUE(name.startsWith(QStringLiteral("Report pages 1, 3, 5, 7,")));
    EXPECT_TRUE(name.endsWith(QStringLiteral("\u2026"))) << qPrintable(name);
    EXPECT_FALSE(name.endsWith(QStringLiteral(",\u2026")));
    QTemporaryDir dir;
    QFile file(dir.filePath(name + QStringLiteral(".pdf")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << "the name can be created";
}

struct SaveAsRecorder : QYLSavePageAsViewControllerDelegate {
    int cancels = 0;
    QStringList done;
    void savePageAsViewControllerDidCancel(QYLSavePageAsViewController *) override { ++cancels; }
    void savePageAsViewControllerDidDone(QYLSavePageAsViewController *c) override { done << c->fileName(); }
};

class SavePageAsFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
    }
    void TearDown() override
    {
        navigation.reset();
        QCoreApplication::processEvents();
    }
    void open(const QString &fileName, const QYLEntityFilePtr &folder = nullptr)
    {
        screen = new QYLSavePageAsViewController;
        screen->setFileName(fileName);
        screen->setFolder(folder ? folder : libraryFolder(QString()));
        screen->setDelegate(&recorder);
        navigation = std::make_unique<QYLNavigationController>(screen);
        navigation->resize(320, 244);
        navigation->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(navigation.get()));
        QCoreApplication::processEvents();
    }
    static QYLEntityFilePtr libraryFolder(const QString &relative)
    {
        auto local = QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeLocal);
        const QString path = relative.isEmpty() ? local->rootPath() : QDir(local->rootPath()).filePath(relative);
        QDir().mkpath(path);
        return local->fileWithPath(path);
    }
    void type(const QString &text)
    {
        QYLTextField *field = screen->fileNameTextField();
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    void clickDone() { QTest::mouseClick(screen->doneButton(), Qt::LeftButton); }

    SaveAsRecorder recorder;
    std::unique_ptr<QYLNavigationController> navigation;
    QYLSavePageAsViewController *screen = nullptr;
};

TEST_F(SavePageAsFormTest, ShowsTheNameWithoutExtensionAndHandsItBackWithIt)
{
    open(QStringLiteral("Report copy.pdf"));
    EXPECT_EQ(screen->windowTitle(), QStringLiteral("Save selected as"));
    EXPECT_EQ(screen->sectionHeader()->text(), QStringLiteral("File Name and Destination"));
    EXPECT_EQ(screen->fileNameTextField()->placeholderText(), QStringLiteral("File name"));
    EXPECT_EQ(screen->fileNameTextField()->text(), QStringLiteral("Report copy"));
    EXPECT_EQ(screen->fileNameTextField()->edgeInsets(), QMarginsF(10, 5, 10, 5));
    clickDone();
    EXPECT_EQ(recorder.done, QStringList{QStringLiteral("Report copy.pdf")});

    type(QStringLiteral("  Minutes "));
    clickDone();
    EXPECT_EQ(recorder.done.last(), QStringLiteral("Minutes.pdf"));
    EXPECT_EQ(screen->fileNameTextField()->text(), QStringLiteral("Minutes"));
    QTest::mouseClick(screen->cancelButton(), Qt::LeftButton);
    EXPECT_EQ(recorder.cancels, 1);
}

TEST_F(SavePageAsFormTest, DoneIsEnabledOnlyByANameThatIsNotBlank)
{
    open(QStringLiteral("Report.pdf"));
    EXPECT_TRUE(screen->doneButton()->isEnabled());
    type(QString());
    EXPECT_FALSE(screen->doneButton()->isEnabled());
    QTest::keyClicks(screen->fileNameTextField(), QStringLiteral("a"));
    EXPECT_TRUE(screen->doneButton()->isEnabled());
    type(QStringLiteral("   "));
    EXPECT_FALSE(screen->doneButton()->isEnabled());
    QTest::keyClick(screen->fileNameTextField(), Qt::Key_Return);
    EXPECT_TRUE(recorder.done.isEmpty());
}

TEST_F(SavePageAsFormTest, ANameWithoutExtensionComesBackWithoutOne)
{
    open(QStringLiteral("Summary"));
    EXPECT_EQ(screen->fileNameTextField()->text(), QStringLiteral("Summary"));
    clickDone();
    EXPECT_EQ(recorder.done, QStringList{QStringLiteral("Summary")});
}

TEST_F(SavePageAsFormTest, NamesThatCannotNameAFileAreRefusedWithTheFormKeptOpen)
{
    open(QStringLiteral("Report.pdf"));
    struct Case {
        QString typed;
        QString message;
    } cases[] = {
        {QStringLiteral("a/b"), QStringLiteral("A file name can't contain \"/\".")},
        {QStringLiteral(".."), QStringLiteral("A name can't begin with \".\"")},
        {QStringLiteral("."), QStringLiteral("A name can't begin with \".\"")},
        {QStringLiteral(".hidden"), QStringLiteral("A name can't begin with \".\"")},
        {QString(252, QLatin1Char('x')), QStringLiteral("The name is too long.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.left(20).toStdString());
        type(c.typed);
        clickDone();
        EXPECT_TRUE(recorder.done.isEmpty());
        ASSERT_TRUE(screen->currentAlert());
        EXPECT_EQ(screen->currentAlert()->message(), c.message);
        EXPECT_TRUE(screen->isVisible());
        screen->currentAlert()->close();
        delete screen->currentAlert();
    }
    type(QString(251, QLatin1Char('x')));   // 255 bytes with ".pdf"
    clickDone();
    EXPECT_EQ(recorder.done.size(), 1);
}

TEST_F(SavePageAsFormTest, TheDestinationNamesTheStoreAndThePathBelowItsRoot)
{
    auto drive = QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeGoogleDrive);
    ASSERT_TRUE(drive);
    auto driveRoot = std::make_shared<QYLEntityFile>(drive->rootPath(), true);
    driveRoot->setDocumentType(QYLDocumentTypeGoogleDrive);
    EXPECT_EQ(QYLSavePageAsViewController::displayStringFromFolder(driveRoot), QStringLiteral("Google Drive"));
    EXPECT_EQ(QYLSavePageAsViewController::displayStringFromFolder(libraryFolder(QStringLiteral("Invoices/Paid"))),
              QStringLiteral("Library/Invoices/Paid"));
    EXPECT_EQ(QYLSavePageAsViewController::displayStringFromFolder(libraryFolder(QString())), QStringLiteral("Library"));

    // The picker's back button keeps the destination.
    open(QStringLiteral("Report.pdf"), libraryFolder(QStringLiteral("Invoices")));
    EXPECT_EQ(screen->destinationText(), QStringLiteral("Library/Invoices"));
    QTest::mouseClick(screen->destinationRow(), Qt::LeftButton);
    ASSERT_NE(navigation->topViewController(), screen);
    EXPECT_EQ(navigation->topViewController()->windowTitle(), QStringLiteral("Choose Directory"));
    EXPECT_FALSE(screen->doneButton()->isVisible()) << "the form's Done is not the picker's";
    QTest::mouseClick(navigation->navigationBar()->backButton(), Qt::LeftButton);
    EXPECT_TRUE(TestSupport::waitFor([&] { return navigation->topViewController() == screen; }));
    EXPECT_EQ(screen->destinationText(), QStringLiteral("Library/Invoices"));
    EXPECT_EQ(screen->folder()->path(), libraryFolder(QStringLiteral("Invoices"))->path());
    // A folder the picker reports replaces it.
    QTest::mouseClick(screen->destinationRow(), Qt::LeftButton);
    auto *picker = qobject_cast<QYLFolderTreeVC *>(navigation->topViewController());
    ASSERT_TRUE(picker);
    screen->QYLFolderTreeVCOnFinishMovingAndCopyFiles(picker, 1, libraryFolder(QStringLiteral("Invoices/Paid")));
    EXPECT_TRUE(TestSupport::waitFor([&] { return navigation->topViewController() == screen; }));
    EXPECT_EQ(screen->destinationText(), QStringLiteral("Library/Invoices/Paid"));
}

// The page screen over Report.pdf of the library, with a recording xdg-email on the PATH.
class SaveSelectedPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
        ASSERT_TRUE(bin.isValid());
        oldPath = qgetenv("PATH");
        log = bin.filePath(QStringLiteral("argv"));
        const QByteArray script = "#!/bin/sh\n"
                                  ": > \"$FOLIVEX_FAKE_MAIL_LOG.part\"\n"
                                  "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$FOLIVEX_FAKE_MAIL_LOG.part\"; done\n"
                                  "mv \"$FOLIVEX_FAKE_MAIL_LOG.part\" \"$FOLIVEX_FAKE_MAIL_LOG\"\n";
        ASSERT_TRUE(TestSupport::writeFile(bin.filePath(QStringLiteral("mail/xdg-email")), script));
        QFile::setPermissions(bin.filePath(QStringLiteral("mail/xdg-email")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("FOLIVEX_FAKE_MAIL_LOG", log.toLocal8Bit());
        qputenv("PATH", (bin.filePath(QStringLiteral("mail")) + QStringLiteral(":/usr/bin:/bin")).toLocal8Bit());

        PdfFixtures::DocumentSpec spec;
        spec.pages.clear();
        for (int i = 0; i < 5; ++i) spec.pages << PdfFixtures::PageSpec().withText(QStringLiteral("Page %1").arg(i));
        local = QYLFileManagerProvider::fileManagerWithType(QYLDocumentTypeLocal);
        QDir().mkpath(QDir(local->rootPath()).filePath(QStringLiteral("Work")));
        path = QDir(local->rootPath()).filePath(QStringLiteral("Work/Report.pdf"));
        ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
        document = QYLPDFDocument::create(path);
        manager = std::make_shared<QYLPageThumbnailManager>(document);
        document->setPageThumbManager(manager);
        screen = new QYLPageManagementController(document);
        screen->setFile(local->fileWithPath(path));
        screen->setThumbSize(QSize(150, 200));
        navigation = std::make_unique<QYLNavigationController>(screen);
        navigation->resize(1024, 768);
        navigation->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(navigation.get()));
        settle();
    }
    void TearDown() override
    {
        navigation.reset();
        manager.reset();
        document.reset();
        DispatchQueue::drainGlobalQueues();
        QCoreApplication::processEvents();
        qputenv("PATH", oldPath);
        qunsetenv("FOLIVEX_FAKE_MAIL_LOG");
        DeviceProfile::resetToMachine();
    }
    void settle()
    {
        TestSupport::waitFor([this] { return !screen->isApplying(); }, 20000);
        TestSupport::waitFor([] { return false; }, 30);
    }
    QYLReorderableGridView *grid() const { return screen->collectionView(); }
    void tapCell(int row)
    {
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {},
                          grid()->visualRect(grid()->model()->index(row, 0)).center());
        QCoreApplication::processEvents();
    }
    QStringList workFiles() const
    {
        return QDir(QDir(local->rootPath()).filePath(QStringLiteral("Work"))).entryList(QDir::Files, QDir::Name);
    }
    // Save As with pages 2 and 4 selected, the form's name set to `name`, then Done.
    void saveAs(const QString &name)
    {
        if (screen->selectedIndex().isEmpty()) {
            tapCell(1);
            tapCell(3);
        }
        QTest::mouseClick(screen->toolbarButton(Tag::SaveAsTag), Qt::LeftButton);
        QYLSavePageAsViewController *form = screen->savePageAsController();
        ASSERT_TRUE(form);
        ASSERT_TRUE(screen->saveAsPopoverController()) << "a popover from the button on tablets";
        EXPECT_EQ(form->fileNameTextField()->text(), QStringLiteral("Report pages 2, 4"));
        EXPECT_EQ(form->destinationText(), QStringLiteral("Library/Work"));
        form->setFileName(name);
        const QStringList before = workFiles();
        QTest::mouseClick(form->doneButton(), Qt::LeftButton);
        ASSERT_TRUE(TestSupport::waitFor([&] { return workFiles().size() > before.size() || screen->currentAlert(); }, 20000));
        settle();
    }

    QTemporaryDir bin;
    QByteArray oldPath;
    QString log;
    std::shared_ptr<QYLFileManager> local;
    QString path;
    std::shared_ptr<QYLPDFDocument> document;
    std::shared_ptr<QYLPageThumbnailManager> manager;
    std::unique_ptr<QYLNavigationController> navigation;
    QYLPageManagementController *screen = nullptr;
};

TEST_F(SaveSelectedPagesTest, SaveAsWritesTheSelectedPagesUnderTheNameAndAFreeOneTheSecondTime)
{
    saveAs(QStringLiteral("Summary.PDF"));
    EXPECT_TRUE(workFiles().contains(QStringLiteral("Summary.PDF"))) << workFiles().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(pageTexts(QDir(local->rootPath()).filePath(QStringLiteral("Work/Summary.PDF"))),
              (QStringList{QStringLiteral("Page 1"), QStringLiteral("Page 3")}));
    EXPECT_EQ(screen->selectedIndex(), (QSet<qint64>{1, 3})) << "the selection stays";
    EXPECT_EQ(document->pageCount(), 5);

    saveAs(QStringLiteral("Summary"));
    EXPECT_TRUE(workFiles().contains(QStringLiteral("Summary.pdf")));
    saveAs(QStringLiteral("Summary"));
    const QStringList files = workFiles();
    EXPECT_EQ(files.size(), 4) << files.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(pageTexts(QDir(local->rootPath()).filePath(QStringLiteral("Work/") + files.last())).size(), 2);
    EXPECT_EQ(QDir(AppPaths::tmp()).entryList({QStringLiteral("pages-*")}, QDir::Dirs), QStringList())
        << "the working files are gone";
}

TEST_F(SaveSelectedPagesTest, CancelWritesNothingAndKeepsTheSelection)
{
    tapCell(0);
    tapCell(2);
    QTest::mouseClick(screen->toolbarButton(Tag::SaveAsTag), Qt::LeftButton);
    ASSERT_TRUE(screen->savePageAsController());
    QTest::mouseClick(screen->savePageAsController()->cancelButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(screen->saveAsPopoverController());
    EXPECT_EQ(workFiles(), QStringList{QStringLiteral("Report.pdf")});
    EXPECT_EQ(screen->selectedIndex(), (QSet<qint64>{0, 2}));
}

TEST_F(SaveSelectedPagesTest, OnPhonesTheFormIsPresentedModallyAndDoneSavesAfterItWent)
{
    DeviceProfile profile = DeviceProfile::current();
    profile.idiom = DeviceProfile::Idiom::Phone;
    DeviceProfile::setCurrent(profile);
    tapCell(4);
    QTest::mouseClick(screen->toolbarButton(Tag::SaveAsTag), Qt::LeftButton);
    QPointer<QYLSavePageAsViewController> form = screen->savePageAsController();
    ASSERT_TRUE(form);
    EXPECT_FALSE(screen->saveAsPopoverController());
    EXPECT_TRUE(QYLFormSheet::of(form));
    EXPECT_EQ(form->fileNameTextField()->text(), QStringLiteral("Report pages 5"));
    QTest::mouseClick(form->doneButton(), Qt::LeftButton);
    EXPECT_TRUE(TestSupport::waitFor([&] { return workFiles().contains(QStringLiteral("Report pages 5.pdf")); }, 20000));
    EXPECT_TRUE(TestSupport::waitFor([&] { return !form || !form->isVisible(); }));
    DeviceProfile::resetToMachine();
}

TEST_F(SaveSelectedPagesTest, MailHandsTheExtractToTheMailClientAsAnAttachment)
{
    tapCell(1);
    tapCell(2);
    tapCell(3);
    QTest::mouseClick(screen->toolbarButton(Tag::MailTag), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return QFile::exists(log); }, 20000));
    const QList<QByteArray> args = TestSupport::readFile(log).split('\0');
    const int attach = args.indexOf("--attach");
    ASSERT_GE(attach, 0);
    const QString attached = QString::fromUtf8(args.value(attach + 1));
    EXPECT_EQ(QFileInfo(attached).fileName(), QStringLiteral("Report pages 2 - 4.pdf"));
    EXPECT_EQ(pageTexts(attached), (QStringList{QStringLiteral("Page 1"), QStringLiteral("Page 2"), QStringLiteral("Page 3")}));
    EXPECT_EQ(QFileInfo(QFileInfo(attached).absolutePath()).permissions() & 0x0077, 0) << "a private folder";
}

}
