// The copy manager's runs: copies within a folder, the question on a name clash and its three
// answers, a failed copy under "Override", cancelling, container files that do not come
// down, copies between the library and the container, and what it refuses.
#include "StoreTestSupport.h"
#include "TestSupport.h"
#include "platform/DispatchQueue.h"
#include "store/QYLCManager.h"
#include "store/QYLCloudFile.h"
#include "store/QYLCloudFileManager.h"
#include "store/QYLCopyFileManager.h"
#include <QDir>
#include <gtest/gtest.h>
#include <csignal>
#include <thread>
#include <unistd.h>
#include <sys/resource.h>

using StoreTestSupport::treeOf;

namespace {

// The container's manager as the copy manager meets it: downloads answer on the main thread,
// after the test's hook has run; names in `failing` do not come down.
class ContainerStore : public TestStore {
public:
    using TestStore::TestStore;
    // Whether a file fails is read when the call is made and travels into the block by value, so a
    // test must fill `failing` before its run. The counting, the hook and the answer all happen
    // later on the main thread, the thread the test itself reads the counters on.
    void downloadPDFFileForDocumentURL(const QYLEntityFilePtr &file, const DownloadCompletion &completion,
                                       const DownloadProgress &) override
    {
        const bool fails = failing.contains(file->fileName());
        dispatchMainAsync([this, file, completion, fails] {
            ++downloads;
            // The hook comes before the completion, so a test that cancels from it does so while
            // this very download is still unanswered.
            if (onDownload) onDownload(file->fileName());
            completion(file, fails ? QYLError(QStringLiteral("NSCocoaErrorDomain"), 4, QStringLiteral("gone")) : QYLError());
        });
    }
    // Counting is all it does. A block already queued still runs and answers, so a cancelled run
    // is not left waiting for its download.
    void cancelActiveDownloading() override { ++cancels; }
    // Matched against the bare file name, not the path.
    QSet<QString> failing;
    std::function<void(const QString &name)> onDownload;
    int downloads = 0;
    int cancels = 0;
};

// A mirrored cloud account whose folder lists the children the test gives.
class CloudStore : public QYLCloudFileManager {
public:
    CloudStore() : QYLCloudFileManager(7) { getCloudManager()->setUserID(QStringLiteral("user")); }
    QYLDocumentType documentType() const override { return 3; }
    // Both numbers are ignored: the whole list comes back for any range, and a folder without an
    // entry gives an empty list.
    QYLEntityFileList listFiles(const QString &folder, int, int) const override { return children.value(folder); }
    QHash<QString, QYLEntityFileList> children;
};

// Turns the delegate's calls into strings that the tests compare as lists. Each call must arrive
// on the main thread, which is also why the lists carry no lock.
struct Recorder : QYLCopyFileManagerDelegate {
    void QYLCopyFileManagerOnStartCopyingAnItem(QYLCopyFileManager &, const QString &name, qint32 type) override
    {
        EXPECT_TRUE(isMainThread());
        // A file a.pdf of type 1 is kept as "a.pdf:1", so one string checks both values.
        started << name + QLatin1Char(':') + QString::number(type);
    }
    void QYLCopyFileManagerFinishingCopyAndMoveAnItem(QYLCopyFileManager &, qint64 index, qint64 total) override
    {
        EXPECT_TRUE(isMainThread());
        // The index counts from zero: the first of two items gives "0/2", the second "1/2".
        ended << QStringLiteral("%1/%2").arg(index).arg(total);
    }
    void QYLCopyFileManagerOnFinishingCopyAndMoveFiles(QYLCopyFileManager &, const QStringList &notCopied) override
    {
        EXPECT_TRUE(isMainThread());
        ++finished;
        // Replaced by each finishing call, while `started` and `ended` grow over all runs of a
        // test. After two runs it holds only what the second one left out.
        leftOut = notCopied;
    }
    QStringList started, ended, leftOut;
    int finished = 0;
};

// Answers the question itself: with `answer`, or (when it is -2) keeps the answer for later.
struct TestPrompter : QYLCopyFilePrompter {
    void ask(const QString &title, const QString &message, const QStringList &buttons,
             std::function<void(int)> reply) override
    {
        EXPECT_TRUE(isMainThread());
        titles << title;
        messages << message;
        // The parameter hides the member of the same name, hence `this->`.
        this->buttons = buttons;
        if (answer == -2)
            held = reply;
        else
            reply(answer);
    }
    // An index into the buttons. The default 2 is "Skip", so a test that sets nothing never has an
    // existing item replaced.
    int answer = 2;
    QStringList titles, messages, buttons;
    std::function<void(int)> held;
};

// Gives each test a new home with an empty library folder and an empty container folder, a store
// on each, and one manager that reports to the recorder.
class CopyManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString home = TestSupport::freshHome();
        libraryRoot = QDir(home).filePath(QStringLiteral("Lib"));
        containerRoot = QDir(home).filePath(QStringLiteral("Cloud/Documents"));
        ASSERT_TRUE(QDir().mkpath(libraryRoot));
        ASSERT_TRUE(QDir().mkpath(containerRoot));
        library = std::make_shared<TestStore>(libraryRoot, 1);
        container = std::make_shared<ContainerStore>(containerRoot, 2);
        prompter = std::make_shared<TestPrompter>();
        // The prompter belongs to the class, not to one manager, so it outlives the fixture unless
        // TearDown takes it away again.
        QYLCopyFileManager::setPrompter(prompter);
        recorder = std::make_shared<Recorder>();
        manager = QYLCopyFileManager::create();
        manager->setDelegate(recorder);
    }
    void TearDown() override { QYLCopyFileManager::setPrompter(nullptr); }

    QString lib(const QString &relative) const { return QDir(libraryRoot).filePath(relative); }
    QString cloud(const QString &relative) const { return QDir(containerRoot).filePath(relative); }
    static QYLEntityFilePtr entity(QYLFileManager &store, const QString &path) { return store.fileWithPath(path); }

    // Runs a copy of the items and waits for its end.
    void run(const QYLEntityFileList &items, const std::shared_ptr<QYLFileManager> &from,
             const std::shared_ptr<QYLFileManager> &to, const QString &folder)
    {
        // A test may send several runs through the same manager, so the data is refreshed and
        // every setting given again each time.
        manager->refreshData();
        manager->setArrCopiedFiles(items);
        manager->setFileManager(from);
        manager->setDestinationManager(to);
        manager->setParentID(folder);
        // The recorder also counts over all runs. Waiting for a fixed 1 would be met at once in a
        // second run, before it had done anything.
        const int before = recorder->finished;
        manager->startCopyingFiles();
        // A failed ASSERT here leaves only run(); the calling test carries on with its own checks.
        ASSERT_TRUE(TestSupport::waitFor([&] { return recorder->finished > before; }, 20000));
        // The condition is never true, so this waits out its whole limit. A second finishing call
        // arriving late would make the count before + 2 and fail the next check.
        TestSupport::waitFor([] { return false; }, 20);
        EXPECT_EQ(recorder->finished, before + 1);
        EXPECT_FALSE(manager->isRunning());
    }

    QString libraryRoot, containerRoot;
    std::shared_ptr<TestStore> library;
    std::shared_ptr<ContainerStore> container;
    std::shared_ptr<TestPrompter> prompter;
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<QYLCopyFileManager> manager;
};

} // namespace

TEST_F(CopyManagerTest, AnEmptyListFinishesAtOnce)
{
    // Even with nothing to copy the finishing call has to come, exactly once: run() waits for it
    // and checks the count.
    run({}, library, library, libraryRoot);
    EXPECT_TRUE(recorder->started.isEmpty());
    EXPECT_TRUE(recorder->ended.isEmpty());
    EXPECT_TRUE(prompter->messages.isEmpty());
}

TEST_F(CopyManagerTest, CopiesIntoTheirOwnFolderNeverAskAndTakeTheNextFreeNames)
{
    ASSERT_TRUE(StoreTestSupport::makeTree(libraryRoot, {"a.pdf", "F/x.pdf", "F/Sub/y.pdf"}));
    // The same two entities serve both runs, so the second run meets the names that the first one
    // made.
    const QYLEntityFileList items{entity(*library, lib("a.pdf")), entity(*library, lib("F"))};
    run(items, library, library, libraryRoot);
    run(items, library, library, libraryRoot);
    EXPECT_TRUE(prompter->messages.isEmpty());
    // The first run finds a.pdf taken and makes "a 1.pdf"; the second finds that taken too and
    // makes "a 2.pdf". The number goes before the extension. For a folder only the top name
    // changes: the files inside keep theirs.
    EXPECT_EQ(treeOf(libraryRoot),
              QStringList({"F 1/", "F 1/Sub/", "F 1/Sub/y.pdf", "F 1/x.pdf", "F 2/", "F 2/Sub/", "F 2/Sub/y.pdf",
                           "F 2/x.pdf", "F/", "F/Sub/", "F/Sub/y.pdf", "F/x.pdf", "a 1.pdf", "a 2.pdf", "a.pdf"}));
    // Every file of a run told its start and end, with its top-level item's index.
    EXPECT_EQ(recorder->started.count(QStringLiteral("a.pdf:1")), 2);
    // The total counts the chosen items, 2, and not the three files. a.pdf ends as 0/2; x.pdf and
    // Sub/y.pdf both belong to item 1, so 1/2 comes twice in each run.
    EXPECT_EQ(recorder->ended, QStringList({"0/2", "1/2", "1/2", "0/2", "1/2", "1/2"}));
}

TEST_F(CopyManagerTest, TheAnswersForAFileAndAFolder)
{
    struct Case {
        // The index of the button pressed: 0 Override, 1 Don't Override, 2 Skip.
        int button;
        QStringList tree;
        const char *file;    // what dst/a.pdf holds afterwards
    };
    // Override replaces a folder as a whole and does not merge: old.pdf is gone. Don't Override
    // puts the copy beside the old item under the next free name, so a.pdf itself still reads "old
    // a". Skip leaves everything as it was.
    const Case cases[] = {
        {0, {"F/", "F/x.pdf", "a.pdf"}, "new a"},
        {1, {"F 1/", "F 1/x.pdf", "F/", "F/old.pdf", "a 1.pdf", "a.pdf"}, "old a"},
        {2, {"F/", "F/old.pdf", "a.pdf"}, "old a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        // Each button gets its own pair of folders, as all three cases run in one library and
        // would otherwise meet each other's results.
        const QString src = lib(QStringLiteral("src%1").arg(c.button));
        const QString dst = lib(QStringLiteral("dst%1").arg(c.button));
        ASSERT_TRUE(StoreTestSupport::makeTree(src, {"F/x.pdf"}));
        ASSERT_TRUE(StoreTestSupport::makeTree(dst, {"F/old.pdf"}));
        ASSERT_TRUE(TestSupport::writeFile(src + QStringLiteral("/a.pdf"), "new a"));
        ASSERT_TRUE(TestSupport::writeFile(dst + QStringLiteral("/a.pdf"), "old a"));
        prompter->answer = c.button;
        // The prompter lives through all three cases; without this the second case would see four
        // messages instead of two.
        prompter->messages.clear();
        run({entity(*library, src + QStringLiteral("/a.pdf")), entity(*library, src + QStringLiteral("/F"))}, library,
            library, dst);
        // One question for each chosen item, in their order. The folder is asked about once, as a
        // whole, and with the same wording as a file.
        EXPECT_EQ(prompter->messages, QStringList({"File a.pdf already exist. Do you want to override?",
                                                   "File F already exist. Do you want to override?"}));
        EXPECT_EQ(treeOf(dst), c.tree);
        EXPECT_EQ(TestSupport::readFile(dst + QStringLiteral("/a.pdf")), QByteArray(c.file));
        EXPECT_EQ(treeOf(src), QStringList({"F/", "F/x.pdf", "a.pdf"}));   // nothing leaves the source
        EXPECT_TRUE(recorder->leftOut.isEmpty());   // a skipped item is no failure
    }
    EXPECT_EQ(prompter->titles.first(), QStringLiteral("Folivex 4"));
    EXPECT_EQ(prompter->buttons, QStringList({"Override", "Don't Override", "Skip"}));
}

TEST_F(CopyManagerTest, AnAnswerOfNoButtonAsksAgain)
{
    ASSERT_TRUE(StoreTestSupport::makeTree(libraryRoot, {"src/a.pdf", "dst/a.pdf"}));
    int asked = 0;
    struct Again : QYLCopyFilePrompter {
        // A local class cannot use the test's local variables, so the counter is reached through a
        // pointer.
        int *asked;
        void ask(const QString &, const QString &, const QStringList &, std::function<void(int)> reply) override
        {
            // The count goes up before the comparison: the first question gets -1, which is no
            // button, and the second gets 2, "Skip". Two questions therefore show both that it was
            // repeated and that a real answer ends it.
            reply(++*asked == 1 ? -1 : 2);
        }
    };
    auto again = std::make_shared<Again>();
    again->asked = &asked;
    QYLCopyFileManager::setPrompter(again);
    run({entity(*library, lib("src/a.pdf"))}, library, library, lib("dst"));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(treeOf(lib("dst")), QStringList{"a.pdf"});
}

TEST_F(CopyManagerTest, OverrideWithACopyThatFailsKeepsTheOldItem)
{
    // 3 << 20 is 3 MiB, three times the 1 MiB limit set below, so copying this file has to break
    // off.
    ASSERT_TRUE(TestSupport::writeFile(lib("src/a.pdf"), QByteArray(3 << 20, 'n')));
    ASSERT_TRUE(TestSupport::writeFile(lib("dst/a.pdf"), "old a"));
    ASSERT_TRUE(StoreTestSupport::makeTree(libraryRoot, {"src/F/small.pdf", "dst/F/old.pdf"}));
    // small.pdf fits under the limit and big.pdf does not, so the folder as a whole fails even
    // though part of it can be copied.
    ASSERT_TRUE(TestSupport::writeFile(lib("src/F/big.pdf"), QByteArray(3 << 20, 'n')));
    prompter->answer = 0;
    // Lowered only now, because the large source files above could not be written under it. It is
    // restored before the results are checked.
    TestSupport::FileSizeLimit limit(1 << 20);
    ASSERT_TRUE(limit.lowered());
    run({entity(*library, lib("src/a.pdf")), entity(*library, lib("src/F"))}, library, library, lib("dst"));
    limit.restore();

    // Two questions: the failure of a.pdf did not stop the run from going on to F.
    EXPECT_EQ(prompter->messages.size(), 2);
    // The old items, and nothing half-made beside them.
    EXPECT_EQ(treeOf(lib("dst")), QStringList({"F/", "F/old.pdf", "a.pdf"}));
    EXPECT_EQ(TestSupport::readFile(lib("dst/a.pdf")), QByteArray("old a"));
    // The finishing call names both.
    EXPECT_EQ(recorder->leftOut, QStringList({"a.pdf", "F"}));
}

TEST_F(CopyManagerTest, ACancelDuringAFolderCopyFinishesThatFolderThenTheRun)
{
    ASSERT_TRUE(StoreTestSupport::makeTree(containerRoot, {"F/1.pdf", "F/2.pdf", "F/3.pdf", "b.pdf"}));
    // Called for each download, so the first cancel comes while the first file of F is on its way.
    container->onDownload = [this](const QString &) { manager->cancelCopyingFiles(); };
    run({entity(*container, cloud("F")), entity(*container, cloud("b.pdf"))}, container, library, libraryRoot);
    EXPECT_EQ(treeOf(libraryRoot), QStringList({"F/", "F/1.pdf", "F/2.pdf", "F/3.pdf"}));
    // Three and not four: the folder already begun is brought down to its last file, and b.pdf is
    // never asked for.
    EXPECT_EQ(container->downloads, 3);
    // The hook cancels at each of the three downloads; the test fixes only that the store hears of
    // it at least once.
    EXPECT_GE(container->cancels, 1);
    EXPECT_TRUE(manager->isCanceled());
}

TEST_F(CopyManagerTest, ACancelWhileAskedEndsTheRunAtTheAnswer)
{
    ASSERT_TRUE(StoreTestSupport::makeTree(libraryRoot, {"src/a.pdf", "src/b.pdf", "dst/a.pdf"}));
    // run() cannot be used here, since it waits for an end that does not come before the held
    // answer is given.
    prompter->answer = -2;
    manager->setArrCopiedFiles({entity(*library, lib("src/a.pdf")), entity(*library, lib("src/b.pdf"))});
    manager->setFileManager(library);
    manager->setDestinationManager(library);
    manager->setParentID(lib("dst"));
    manager->startCopyingFiles();
    ASSERT_TRUE(TestSupport::waitFor([&] { return bool(prompter->held); }));
    manager->cancelCopyingFiles();
    TestSupport::waitFor([] { return false; }, 50);
    EXPECT_EQ(recorder->finished, 0);   // still waiting for the answer
    // The answer is "Override", yet nothing may be copied: the cancel given meanwhile counts for
    // more. The empty `started` shows that not even a.pdf was begun, and the missing b.pdf that
    // the run went no further.
    prompter->held(0);
    ASSERT_TRUE(TestSupport::waitFor([&] { return recorder->finished == 1; }));
    EXPECT_EQ(treeOf(lib("dst")), QStringList{"a.pdf"});
    EXPECT_TRUE(recorder->started.isEmpty());
}

TEST_F(CopyManagerTest, AContainerFileThatCannotComeDownIsLeftOutAndTheRunGoesOn)
{
    ASSERT_TRUE(StoreTestSupport::makeTree(containerRoot, {"bad.pdf", "good.pdf"}));
    container->failing = {QStringLiteral("bad.pdf")};
    run({entity(*container, cloud("bad.pdf")), entity(*container, cloud("good.pdf"))}, container, library, libraryRoot);
    EXPECT_EQ(treeOf(libraryRoot), QStringList{"good.pdf"});
    // The file that failed is told as ended too, so the progress still reaches the last item; only
    // the list of the finishing call tells the two apart.
    EXPECT_EQ(recorder->ended, QStringList({"0/2", "1/2"}));
    EXPECT_EQ(recorder->leftOut, QStringList{"bad.pdf"});
}

TEST_F(CopyManagerTest, CopiesBetweenTheLibraryAndTheContainerTakeTheUniqueNameAndThePlainExport)
{
    ASSERT_TRUE(TestSupport::writeFile(lib("a.pdf"), "library a"));
    ASSERT_TRUE(TestSupport::writeFile(cloud("a.pdf"), "container a"));
    // One file copied off the main thread, as a run copies (a download answers on the main thread).
    const auto copyOne = [this](const std::shared_ptr<QYLFileManager> &from, const std::shared_ptr<QYLFileManager> &to,
                                const QString &path, const QString &folder) {
        manager->setFileManager(from);
        manager->setDestinationManager(to);
        std::atomic<bool> done{false};
        // A null string is an expected result below, so the start value must be something else, or
        // a result never written would look like a success.
        QString result = QStringLiteral("unset");
        // Looked up before the thread starts, so that the worker does nothing but the copy.
        const QYLEntityFilePtr item = entity(*from, path);
        std::thread worker([&] {
            // The result is written before `done` is set, so it is complete when the waiting
            // thread sees the flag.
            result = manager->doCopyAnFileItem(*item, folder);
            done = true;
        });
        // The main thread has to keep serving its queue while the worker copies, as the download
        // answers there. Joining straight away would leave each waiting for the other.
        EXPECT_TRUE(TestSupport::waitFor([&] { return done.load(); }));
        worker.join();
        return result;
    };
    // Library → container, and back: the file is brought down first.
    EXPECT_TRUE(copyOne(library, container, lib("a.pdf"), containerRoot).isNull());
    // The container already holds an a.pdf, so the library's file becomes "a 1.pdf".
    EXPECT_EQ(TestSupport::readFile(cloud("a 1.pdf")), QByteArray("library a"));
    EXPECT_TRUE(copyOne(container, library, cloud("a.pdf"), libraryRoot).isNull());
    // One download for two copies: only the one that starts in the container needs its file
    // brought down.
    EXPECT_EQ(container->downloads, 1);
    EXPECT_EQ(TestSupport::readFile(lib("a 1.pdf")), QByteArray("container a"));
    // Within one store the new path comes back.
    EXPECT_EQ(copyOne(library, library, lib("a.pdf"), libraryRoot), lib("a 2.pdf"));
    // "a 1.pdf" came from the container, so the copy within the library had to take "a 2.pdf".
    EXPECT_EQ(treeOf(libraryRoot), QStringList({"a 1.pdf", "a 2.pdf", "a.pdf"}));
    EXPECT_EQ(treeOf(containerRoot), QStringList({"a 1.pdf", "a.pdf"}));
}

TEST_F(CopyManagerTest, FoldersOfAMirroredAccountAreCopiedFromTheirLocalCopies)
{
    auto account = std::make_shared<CloudStore>();
    const QString mirror = account->rootPath();
    ASSERT_FALSE(mirror.isEmpty());
    // secret.pdf lies outside Docs but really exists, and the "../x.pdf" entry below points to it.
    // Only the check of the name can keep it out of the copy.
    ASSERT_TRUE(StoreTestSupport::makeTree(mirror, {"Docs/kept.pdf", "secret.pdf"}));
    const auto cloudFile = [&](const QString &name, const QString &local, bool folder) {
        auto f = std::make_shared<QYLCloudFile>(QStringLiteral("/Docs/") + name, folder);
        f->setFileName(name);
        f->setFileID(QStringLiteral("/Docs/") + name);
        f->setLocalFilePath(local);
        return f;
    };
    // A child whose name would leave its folder is refused; one without a local copy is left out.
    account->children.insert(QStringLiteral("/Docs"),
                             {cloudFile(QStringLiteral("kept.pdf"), mirror + QStringLiteral("/Docs/kept.pdf"), false),
                              cloudFile(QStringLiteral("../x.pdf"), mirror + QStringLiteral("/secret.pdf"), false),
                              cloudFile(QStringLiteral(".."), QString(), true),
                              cloudFile(QStringLiteral("remote.pdf"), QString(), false)});
    // The folder itself is given no local path; what is copied comes from the local paths of its
    // children.
    auto folder = std::make_shared<QYLCloudFile>(QStringLiteral("/Docs"), true);
    folder->setFileName(QStringLiteral("Docs"));
    folder->setFileID(QStringLiteral("/Docs"));
    ASSERT_TRUE(QDir().mkpath(lib("In")));
    run({folder}, account, library, lib("In"));
    // The whole library is listed, not just In/Docs, because "../x.pdf" would have landed one
    // level up, as In/x.pdf.
    EXPECT_EQ(treeOf(libraryRoot), QStringList({"In/", "In/Docs/", "In/Docs/kept.pdf"}));
}

TEST_F(CopyManagerTest, AFolderCopiedIntoItselfOrBelowIsRefused)
{
    ASSERT_TRUE(StoreTestSupport::makeTree(libraryRoot, {"F/x.pdf", "F/Sub/", "G/"}));
    // A link to a folder inside a copied folder is not followed.
    ASSERT_EQ(::symlink(qPrintable(lib("G")), qPrintable(lib("F/LinkToG"))), 0);
    // With a file in G, a link that was followed would show: g.pdf would turn up inside the copy
    // of F.
    ASSERT_TRUE(StoreTestSupport::makeTree(libraryRoot, {"G/g.pdf"}));
    run({entity(*library, lib("F"))}, library, library, lib("F/Sub"));
    EXPECT_EQ(recorder->leftOut, QStringList{"F"});
    run({entity(*library, lib("F"))}, library, library, lib("F"));
    // Neither refused run left anything in F. The link is listed without a slash, as an entry and
    // not as a folder.
    EXPECT_EQ(treeOf(lib("F")), QStringList({"LinkToG", "Sub/", "x.pdf"}));
    // A folder beside F is accepted, so the refusals above concern only F itself and what lies
    // below it. The copy has Sub and x.pdf but no LinkToG.
    run({entity(*library, lib("F"))}, library, library, lib("G"));
    EXPECT_EQ(treeOf(lib("G")), QStringList({"F/", "F/Sub/", "F/x.pdf", "g.pdf"}));
}
