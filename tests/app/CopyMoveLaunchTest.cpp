// Copy and move in the launched application: the library browser's selection goes through the
// folder picker (real clicks on its rows and Done) into a folder, and the files are there on
// disk; a copy onto a taken name asks the installed copier question, answered by a click.
#include "LaunchTestSupport.h"
#include "TestSupport.h"
#include "app/launch/QYLMainWindow.h"
#include "library/QYLFileEditingData.h"
#include "library/QYLFileViewController.h"
#include "library/QYLFolderTreeVC.h"
#include "library/QYLHomeViewController.h"
#include "platform/AppPaths.h"
#include "store/QYLFileManager.h"
#include "widgets/AlertView.h"
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {
// Takes files through the browser's edit mode: a selection is set on the editing data, a move or
// copy command brings up the folder picker, and pickFolder clicks the way to the destination. The
// move is checked first and leaves a file in Projects, which the second half copies back to the
// library's root, where a file of that name has been put again. Contents are compared with bytes
// read before the move, so a file that merely has the right name does not pass.
QString documents(const QString &name = {})
{
    return name.isEmpty() ? AppPaths::documents() : AppPaths::documents() + QLatin1Char('/') + name;
}

// Null when no alert is up, which serves both ways: the move must raise none, and the copy is
// polled until one appears.
AlertView *visibleAlert()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *alert = qobject_cast<AlertView *>(w); alert && alert->isVisible()) return alert;
    return nullptr;
}

// Clicks the picker's rows in turn, then Done.
void pickFolder(QYLFolderTreeVC *picker, const QStringList &rows)
{
    // A failed ASSERT returns from this helper only. The calling test runs on and then fails at
    // its own wait for the files.
    ASSERT_TRUE(picker);
    ASSERT_TRUE(TestSupport::waitFor([&] { return picker->isVisible(); }));
    for (const QString &text : rows) {
        QTreeWidget *tree = picker->treeView();
        // Without MatchRecursive only top-level items are searched, so each name must be at the
        // top of the tree when its turn comes: Projects is expected there after the click on
        // Library. Exactly one match is asked for, so that the click cannot land on the wrong row.
        const QList<QTreeWidgetItem *> found = tree->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(found.constFirst()).center());
        QApplication::processEvents();
    }
    // A click on a disabled button does nothing; checking here fails at the cause and not at a
    // later timeout.
    ASSERT_TRUE(picker->doneButton()->isEnabled());
    QTest::mouseClick(picker->doneButton(), Qt::LeftButton);
    QApplication::processEvents();
}
}

class CopyMoveLaunchTest : public LaunchFixture {};

TEST_F(CopyMoveLaunchTest, ASelectionMovedAndCopiedIntoAFolderThroughThePicker)
{
    ASSERT_TRUE(QDir().mkpath(documents("Projects")));
    launch();
    QYLFileViewController *browser = delegate->homeVC()->localFileViewController();
    ASSERT_TRUE(browser);
    const QStringList samples = QDir(documents()).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name);
    // The move takes the samples at 0 and 1.
    ASSERT_GE(samples.size(), 2);
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->model()->rowCount() == samples.size() + 1 && browser->isVisible(); }));
    const QByteArray first = TestSupport::readFile(documents(samples.at(0)));

    // Two samples selected, moved into Projects.
    browser->setEditing(true);
    browser->editingData()->setSelectedFiles({browser->model()->itemAt(browser->model()->rowOfName(samples.at(0))),
                                              browser->model()->itemAt(browser->model()->rowOfName(samples.at(1)))});
    browser->moveSelectedFiles();
    QYLFolderTreeVC *picker = browser->folderPicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->windowTitle(), QStringLiteral("Move to"));
    processEvents(100);
    if (const QString shot = qEnvironmentVariable("FOLIVEX_TEST_GRAB"); !shot.isEmpty()) {
        delegate->window()->grab().save(shot);
        picker->window()->grab().save(shot + QStringLiteral(".picker.png"));
    }
    pickFolder(picker, {QStringLiteral("Library"), QStringLiteral("Projects")});
    // All four conditions are polled together, because partway through the move one file may have
    // arrived while the other is still in its old place.
    ASSERT_TRUE(TestSupport::waitFor([&] {
        return QFileInfo::exists(documents("Projects/" + samples.at(0))) && QFileInfo::exists(documents("Projects/" + samples.at(1))) &&
               !QFileInfo::exists(documents(samples.at(0))) && !QFileInfo::exists(documents(samples.at(1)));
    }, 10000));
    EXPECT_EQ(TestSupport::readFile(documents("Projects/" + samples.at(0))), first);
    // The model follows the disk with a delay, so the row's going is waited for and not checked at
    // once.
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->model()->rowOfName(samples.at(0)) < 0; }));
    EXPECT_FALSE(visibleAlert());

    // The moved file copied back from the folder's browser onto its own name in Projects: the
    // copier asks, "Don't Override" keeps both.
    browser->setEditing(false);
    const std::shared_ptr<QYLFileManager> library = browser->fileManager();
    // A second browser, on Projects, sharing the first one's file manager. It has no parent, so
    // the test deletes it at the end.
    auto *inner = new QYLFileViewController(library, library->fileWithPath(documents("Projects")));
    inner->resize(600, 500);
    inner->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(inner));
    ASSERT_TRUE(TestSupport::waitFor([&] { return inner->model()->rowOfName(samples.at(0)) >= 0; }));
    // The move took this name out of the library's root. Putting a file back there creates the
    // clash that the copy below runs into.
    ASSERT_TRUE(QFile::copy(documents("Projects/" + samples.at(0)), documents(samples.at(0))));
    inner->setEditing(true);
    inner->editingData()->setSelectedFiles({inner->model()->itemAt(inner->model()->rowOfName(samples.at(0)))});
    inner->copySelectedFiles();
    EXPECT_EQ(inner->folderPicker()->windowTitle(), QStringLiteral("Copy to"));
    // Library alone makes the root the destination, so the taken name is the one in the root and
    // not the source in Projects.
    pickFolder(inner->folderPicker(), {QStringLiteral("Library")});
    AlertView *question = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (question = visibleAlert()) != nullptr; }, 10000));
    EXPECT_EQ(question->message(), QStringLiteral("File %1 already exist. Do you want to override?").arg(samples.at(0)));
    QTest::mouseClick(question->buttonAtIndex(1), Qt::LeftButton);
    // The number goes before the extension: "A.pdf" gives "A 1.pdf". completeBaseName cuts at the
    // last dot only, so "a.b.pdf" gives "a.b 1.pdf".
    const QString copyName = QFileInfo(samples.at(0)).completeBaseName() + QStringLiteral(" 1.pdf");
    ASSERT_TRUE(TestSupport::waitFor([&] { return QFileInfo::exists(documents(copyName)); }, 10000));
    EXPECT_EQ(TestSupport::readFile(documents(copyName)), first);
    EXPECT_TRUE(QFileInfo::exists(documents("Projects/" + samples.at(0))));
    // The copied file can be on disk before the copier has finished; the browser is deleted only
    // once its progress view is gone.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !inner->progressView(); }, 10000));
    delete inner;
}
