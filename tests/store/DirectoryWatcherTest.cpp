// The directory watcher on real folders under the test's home, driven by the Qt event loop.
// "Nothing was reported" is checked once the watcher has read everything the kernel queued
// (its inotify descriptor is no longer readable), or against a second watcher on the same
// folder that did report.
#include "store/DirectoryWatcher.h"
#include "TestSupport.h"
#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// The count lives in an int that the test owns, not in the delegate, so a test can still read it
// after the delegate has been destroyed.
class RecordingDelegate : public DirectoryWatcherDelegate
{
public:
    explicit RecordingDelegate(int *calls) : m_calls(calls) {}
    void directoryDidChange(DirectoryWatcher *watcher) override
    {
        // Count and sender are stored before onChange runs, because onChange may destroy the
        // watcher; after that call the pointer must not be followed.
        ++*m_calls;
        lastWatcher = watcher;
        if (onChange) onChange(watcher);
    }
    // Compared by address. It is a bare pointer that keeps nothing alive, so it may dangle once
    // the watcher is gone.
    DirectoryWatcher *lastWatcher = nullptr;
    // Runs inside the watcher's own call to its delegate, which lets a test stop or destroy the
    // watcher at that very moment. Empty means just count.
    std::function<void(DirectoryWatcher *)> onChange;

private:
    int *m_calls;
};

// Whether events wait in the watcher's inotify queue.
bool queued(int fd)
{
    // The zero timeout makes poll a pure look: it returns at once and takes no event out of the
    // queue. A negative descriptor is ignored by poll, so an invalidated watcher (kq() of -1)
    // counts as having nothing queued.
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Runs the event loop until the watcher has read every queued event.
bool settle(const DirectoryWatcher &watcher)
{
    // An empty queue satisfies this immediately, so it proves something about a change only while
    // the watcher's descriptor is still open.
    return TestSupport::waitFor([&] { return !queued(watcher.kq()); });
}

bool touch(const QString &path)
{
    return TestSupport::writeFile(path, "x");
}

// Uses the system call rather than QFile::rename, which may fall back to copying and deleting.
// Here the kernel performs one rename or the call fails, so the events are those of a rename.
bool renamePath(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Whether the file system of `folder` stores user extended attributes.
bool userAttributesSupported(const QString &folder)
{
    // Callers probe before they start watching, so making and removing this file queues no event
    // for the watcher under test.
    const QString probe = folder + QStringLiteral("/.xattr-probe");
    if (!touch(probe)) return false;
    const char value = 1;
    const bool ok = ::setxattr(QFile::encodeName(probe).constData(), "user.probe", &value, 1, 0) == 0;
    QFile::remove(probe);
    return ok;
}

// GoogleTest builds a new fixture for each test, so calls starts at 0 every time. Watchers are
// locals of the test bodies and are therefore destroyed before the fixture's delegate.
class DirectoryWatcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = TestSupport::freshHome();
        root = AppPaths::documents();
        // A fatal failure in SetUp keeps the test body from running, so no test starts to watch a
        // root that is missing.
        ASSERT_TRUE(QDir(root).exists());
    }

    QString home;
    QString root;
    int calls = 0;
    RecordingDelegate delegate{&calls};
};

// ----- Changes of the root's entries are reported -----

struct EntryChange
{
    // Also becomes the last part of the test's name, so it must be unique within its list and
    // consist of letters, digits or underscores.
    const char *name;
    std::function<bool(const QString &home, const QString &root)> prepare; // before watching
    std::function<bool(const QString &home, const QString &root)> change;
};

// GoogleTest finds this by argument type, so it has to stay in the same namespace as EntryChange.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const EntryChange &change, std::ostream *out)
{
    *out << change.name;
}

class DirectoryWatcherEntryChangeTest : public DirectoryWatcherTest,
                                        public ::testing::WithParamInterface<EntryChange>
{
};

// Preparation comes before the watch so that its own new files are not counted as changes.
TEST_P(DirectoryWatcherEntryChangeTest, IsReportedOnce)
{
    const EntryChange &c = GetParam();
    ASSERT_TRUE(c.prepare(home, root));
    auto watcher = DirectoryWatcher::watchFolderWithPath(root, &delegate);
    ASSERT_TRUE(watcher);
    ASSERT_TRUE(c.change(home, root));

    // Wait for the first report, then let the queue run empty, and only then compare: checking for
    // exactly 1 straight away could miss a second report from events still unread.
    ASSERT_TRUE(TestSupport::waitFor([&] { return calls >= 1; }));
    ASSERT_TRUE(settle(*watcher));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(delegate.lastWatcher, watcher.get());
}

const auto noPreparation = [](const QString &, const QString &) { return true; };

INSTANTIATE_TEST_SUITE_P(
    Root, DirectoryWatcherEntryChangeTest,
    ::testing::Values(
        EntryChange{"FileCreated", noPreparation,
                    [](const QString &, const QString &root) { return touch(root + "/New.pdf"); }},
        EntryChange{"FolderCreated", noPreparation,
                    [](const QString &, const QString &root) { return QDir(root).mkdir("Scans"); }},
        EntryChange{"FileRemoved", [](const QString &, const QString &root) { return touch(root + "/Old.pdf"); },
                    [](const QString &, const QString &root) { return QFile::remove(root + "/Old.pdf"); }},
        EntryChange{"RenamedIntoRoot", [](const QString &home, const QString &) { return touch(home + "/In.pdf"); },
                    [](const QString &home, const QString &root) {
                        // The file comes from outside the watched folder, so the watch sees just
                        // the arriving half of the rename.
                        return renamePath(home + "/In.pdf", root + "/In.pdf");
                    }},
        EntryChange{"RenamedOutOfRoot", [](const QString &, const QString &root) { return touch(root + "/Out.pdf"); },
                    [](const QString &home, const QString &root) {
                        // The reverse case: the watch sees just the departing half.
                        return renamePath(root + "/Out.pdf", home + "/Out.pdf");
                    }},
        EntryChange{"RenamedInsideRoot", [](const QString &, const QString &root) { return touch(root + "/A.pdf"); },
                    [](const QString &, const QString &root) {
                        // Both names lie in the root, so inotify queues two events, one for A.pdf
                        // leaving and one for B.pdf arriving, yet the test expects a single
                        // report.
                        return renamePath(root + "/A.pdf", root + "/B.pdf");
                    }}),
    [](const ::testing::TestParamInfo<EntryChange> &info) { return std::string(info.param.name); });

// ----- Other changes are not -----

struct QuietChange
{
    const char *name;
    // True for a change that writes a user extended attribute; the test is then skipped where the
    // file system cannot store one.
    bool needsUserAttributes;
    std::function<bool(const QString &root)> prepare; // before watching
    std::function<bool(const QString &root)> change;
};

void PrintTo(const QuietChange &change, std::ostream *out)
{
    *out << change.name;
}

class DirectoryWatcherQuietChangeTest : public DirectoryWatcherTest,
                                        public ::testing::WithParamInterface<QuietChange>
{
};

// A count of 0 alone would also fit a watcher that had died, so a real change follows and has to
// be reported.
TEST_P(DirectoryWatcherQuietChangeTest, IsNotReportedAndTheWatchGoesOn)
{
    const QuietChange &c = GetParam();
    if (c.needsUserAttributes && !userAttributesSupported(home))
        GTEST_SKIP() << "the file system of " << qPrintable(home) << " stores no user attributes";
    ASSERT_TRUE(c.prepare(root));
    auto watcher = DirectoryWatcher::watchFolderWithPath(root, &delegate);
    ASSERT_TRUE(watcher);
    ASSERT_TRUE(c.change(root));

    ASSERT_TRUE(settle(*watcher));
    EXPECT_EQ(calls, 0);

    ASSERT_TRUE(touch(root + "/After.pdf"));
    EXPECT_TRUE(TestSupport::waitFor([&] { return calls == 1; }));
}

const auto makeFile = [](const QString &root) { return touch(root + "/Report.pdf"); };
const auto makeSubfolder = [](const QString &root) {
    return QDir(root).mkdir("Sub") && touch(root + "/Sub/Old.pdf") && touch(root + "/Sub/Stay.pdf");
};

INSTANTIATE_TEST_SUITE_P(
    Root, DirectoryWatcherQuietChangeTest,
    ::testing::Values(
        QuietChange{"SubfolderEntries", false, makeSubfolder,
                    [](const QString &root) {
                        // Creating, removing, renaming and making a folder are the same kinds of
                        // change that are reported in the root, here one level further down.
                        return touch(root + "/Sub/New.pdf") && QFile::remove(root + "/Sub/Old.pdf") &&
                               renamePath(root + "/Sub/Stay.pdf", root + "/Sub/Moved.pdf") &&
                               QDir(root + "/Sub").mkdir("Deeper");
                    }},
        QuietChange{"WriteIntoFile", false, makeFile,
                    [](const QString &root) {
                        // Append keeps the existing byte, since WriteOnly alone would truncate.
                        // The file grows from 1 byte to 11, close flushes the buffer, and resize
                        // then cuts it to 3, so both growing and shrinking are covered.
                        QFile file(root + "/Report.pdf");
                        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
                        const bool written = file.write("more bytes") == 10;
                        file.close();
                        return written && file.resize(3);
                    }},
        QuietChange{"ModeAndTimes", false, makeFile,
                    [](const QString &root) {
                        const QByteArray path = QFile::encodeName(root + "/Report.pdf");
                        // A null times argument sets both access and modification time to now. The
                        // path is absolute, so AT_FDCWD has no effect.
                        return ::chmod(path.constData(), 0600) == 0 &&
                               ::utimensat(AT_FDCWD, path.constData(), nullptr, 0) == 0;
                    }},
        QuietChange{"ColourTag", true, makeFile,
                    [](const QString &root) {
                        const unsigned char red[8] = {0x00, 0x00, 0xFF, 0, 0, 0, 0, 0};
                        return ::setxattr(QFile::encodeName(root + "/Report.pdf").constData(), "user.ColorTag", red,
                                          sizeof red, 0) == 0;
                    }}),
    [](const ::testing::TestParamInfo<QuietChange> &info) { return std::string(info.param.name); });

// ----- Batches, the root's removal -----

TEST_F(DirectoryWatcherTest, ChangesQueuedBeforeTheLoopRunsAreReadInOneWake)
{
    auto watcher = DirectoryWatcher::watchFolderWithPath(root, &delegate);
    ASSERT_TRUE(watcher);
    // More events than one read takes.
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(touch(root + QStringLiteral("/File %1.pdf").arg(i)));
    // Confirms that the events really are waiting, as the event loop has not run since the watch
    // began.
    ASSERT_TRUE(queued(watcher->kq()));

    ASSERT_TRUE(TestSupport::waitFor([&] { return calls >= 1; }));
    // The queue must already be empty when the first report has been seen. One more round of the
    // loop then gives a second report its chance, so 300 new files have to end in 1 call, not 300.
    EXPECT_FALSE(queued(watcher->kq()));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

TEST_F(DirectoryWatcherTest, RootRemovalIsNoChange)
{
    // A separate empty folder is watched, because rmdir works on empty folders and the root is
    // needed again below.
    const QString gone = home + "/Gone";
    ASSERT_TRUE(QDir().mkdir(gone));
    auto watcher = DirectoryWatcher::watchFolderWithPath(gone, &delegate);
    ASSERT_TRUE(watcher);
    ASSERT_TRUE(QDir().rmdir(gone));

    // The kernel ends the watch; the watcher reads that and reports nothing.
    ASSERT_TRUE(TestSupport::waitFor([&] { return watcher->dirFD() == -1; }));
    ASSERT_TRUE(settle(*watcher));
    EXPECT_EQ(calls, 0);
    // Still not idle: it must be invalidated before it is started again.
    EXPECT_NE(watcher->kq(), -1);
    // The lost folder has set dirFD() to -1 while kq() is still open, so dirFD() alone does not
    // tell whether a watcher can be started.
    EXPECT_FALSE(watcher->startMonitoringDirectory(root));
    watcher->invalidate();
    EXPECT_TRUE(watcher->startMonitoringDirectory(root));
}

// ----- Starting -----

TEST_F(DirectoryWatcherTest, WatchFolderAnswersAWatchingWatcher)
{
    auto watcher = DirectoryWatcher::watchFolderWithPath(root, &delegate);
    ASSERT_TRUE(watcher);
    // Zero is a valid descriptor; -1 is the value that stands for none.
    EXPECT_GE(watcher->kq(), 0);
    EXPECT_GE(watcher->dirFD(), 0);
    EXPECT_EQ(watcher->watchPath(), root);
    EXPECT_EQ(watcher->delegate(), &delegate);
}

TEST_F(DirectoryWatcherTest, WatchFolderAnswersNoneWithoutAFolderOrADelegate)
{
    ASSERT_TRUE(touch(home + "/plain.pdf"));
    const struct
    {
        const char *what;
        QString path;
        DirectoryWatcherDelegate *delegate;
    } cases[] = {
        {"missing folder", home + "/Missing", &delegate},
        {"a file, not a folder", home + "/plain.pdf", &delegate},
        {"empty path", QString(), &delegate},
        {"a NUL in the path", root + QChar(0) + "x", &delegate},
        {"no delegate", root, nullptr},
    };
    // The NUL case matters because a C path ends at the first NUL: root, NUL, "x" would be cut
    // down to the existing root, and a folder other than the one asked for would be watched.
    // EXPECT lets the remaining cases run after a failure.
    for (const auto &c : cases) EXPECT_FALSE(DirectoryWatcher::watchFolderWithPath(c.path, c.delegate)) << c.what;
}

TEST_F(DirectoryWatcherTest, SecondStartAnswersNoAndKeepsTheWatch)
{
    const QString other = home + "/Other";
    ASSERT_TRUE(QDir().mkdir(other));
    auto watcher = DirectoryWatcher::watchFolderWithPath(root, &delegate);
    ASSERT_TRUE(watcher);
    // Both descriptors are noted so that a refused start can be shown to have neither closed nor
    // replaced them.
    const int kq = watcher->kq();
    const int dirFD = watcher->dirFD();

    EXPECT_FALSE(watcher->startMonitoringDirectory(other));
    EXPECT_FALSE(watcher->startMonitoringDirectory(root));
    EXPECT_EQ(watcher->kq(), kq);
    EXPECT_EQ(watcher->dirFD(), dirFD);
    EXPECT_EQ(watcher->watchPath(), root);

    // A change in the refused folder must stay silent and one in the root must still count, which
    // shows that the original watch is the one at work.
    ASSERT_TRUE(touch(other + "/Elsewhere.pdf"));
    ASSERT_TRUE(settle(*watcher));
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(touch(root + "/Here.pdf"));
    EXPECT_TRUE(TestSupport::waitFor([&] { return calls == 1; }));
}

// ----- Stopping -----

TEST_F(DirectoryWatcherTest, NothingArrivesAfterInvalidate)
{
    // The sentinel has its own counter and watches the same folder. Once the first watcher is
    // invalidated its kq() is -1, so its queue can no longer show that the events had time to
    // arrive.
    int sentinelCalls = 0;
    RecordingDelegate sentinelDelegate(&sentinelCalls);
    auto watcher = DirectoryWatcher::watchFolderWithPath(root, &delegate);
    auto sentinel = DirectoryWatcher::watchFolderWithPath(root, &sentinelDelegate);
    ASSERT_TRUE(watcher && sentinel);

    ASSERT_TRUE(touch(root + "/Queued.pdf")); // queued, never read
    watcher->invalidate();
    EXPECT_EQ(watcher->kq(), -1);
    EXPECT_EQ(watcher->dirFD(), -1);
    ASSERT_TRUE(touch(root + "/Later.pdf"));

    ASSERT_TRUE(TestSupport::waitFor([&] { return sentinelCalls >= 1; }));
    ASSERT_TRUE(settle(*sentinel));
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);

    // An idle watcher starts anew.
    ASSERT_TRUE(watcher->startMonitoringDirectory(root));
    // The count must reach exactly 1, so neither Queued.pdf nor Later.pdf may turn up as a late
    // report in the new watch.
    ASSERT_TRUE(touch(root + "/Again.pdf"));
    EXPECT_TRUE(TestSupport::waitFor([&] { return calls == 1; }));
}

TEST_F(DirectoryWatcherTest, DestroyedDelegateIsNotCalled)
{
    int goneCalls = 0;
    auto gone = std::make_unique<RecordingDelegate>(&goneCalls);
    auto watcher = DirectoryWatcher::watchFolderWithPath(root, gone.get());
    ASSERT_TRUE(watcher);
    gone.reset();
    // The watcher outlives its delegate and must not keep the old address, or the next change
    // would call into freed memory.
    EXPECT_EQ(watcher->delegate(), nullptr);

    ASSERT_TRUE(touch(root + "/New.pdf"));
    ASSERT_TRUE(queued(watcher->kq()));
    // Events have to be read even when there is nobody to tell; otherwise the queue would stay
    // readable and this wait would fail.
    ASSERT_TRUE(settle(*watcher));
    EXPECT_EQ(goneCalls, 0);

    // A new delegate hears the next change.
    watcher->setDelegate(&delegate);
    ASSERT_TRUE(touch(root + "/Next.pdf"));
    EXPECT_TRUE(TestSupport::waitFor([&] { return calls == 1; }));
}

TEST_F(DirectoryWatcherTest, DelegateMayStopOrDestroyTheWatcherWhileCalled)
{
    int sentinelCalls = 0;
    RecordingDelegate sentinelDelegate(&sentinelCalls);
    auto sentinel = DirectoryWatcher::watchFolderWithPath(root, &sentinelDelegate);
    ASSERT_TRUE(sentinel);

    // The sentinel lives through both passes, which is why its count is reset along with the other
    // one.
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "invalidated");
        calls = 0;
        sentinelCalls = 0;
        auto watcher = DirectoryWatcher::watchFolderWithPath(root, &delegate);
        ASSERT_TRUE(watcher);
        // The captures are references, so reset() here destroys the watcher that is in the middle
        // of calling this function.
        delegate.onChange = [&](DirectoryWatcher *w) {
            if (destroy) watcher.reset();
            else w->invalidate();
        };
        // Names differ between passes because the first pass leaves its files behind; writing to
        // an existing file would add no entry and cause no report.
        ASSERT_TRUE(touch(root + (destroy ? "/One-d.pdf" : "/One-i.pdf")));
        // Waiting for both counts makes sure that the sentinel has reported the first file, so
        // that its count of 2 below stands for the second.
        ASSERT_TRUE(TestSupport::waitFor([&] { return calls == 1 && sentinelCalls == 1; }));
        EXPECT_EQ(watcher == nullptr, destroy);
        if (watcher) {
            EXPECT_EQ(watcher->kq(), -1);
        }

        ASSERT_TRUE(touch(root + (destroy ? "/Two-d.pdf" : "/Two-i.pdf")));
        ASSERT_TRUE(TestSupport::waitFor([&] { return sentinelCalls == 2; }));
        ASSERT_TRUE(settle(*sentinel));
        EXPECT_EQ(calls, 1);
        // The function refers to this pass's watcher and destroy, which end with the pass, so it
        // must not stay in the longer-lived delegate.
        delegate.onChange = nullptr;
    }
}

} // namespace
