// The hand-over between launches of one application home: the channel's messages, their
// answers and their limits over a real local socket (senders on threads of their own,
// since a sender waits for the answer), and the start of a run against real `folivex`
// processes: a later launch hands over its files or brings the window forward and ends,
// a run that was killed leaves nothing behind for the next start, and an instance that
// does not answer is never doubled.
#include "LaunchTestSupport.h"
#include "TestSupport.h"
#include "app/launch/QYLMainWindow.h"
#include "app/openin/QYLOpenInChannel.h"
#include "app/openin/QYLOpenInImporter.h"
#include "app/openin/QYLOpenInStartup.h"
#include "frame/QYLFormSheet.h"
#include "library/QYLFolderTreeVC.h"
#include "platform/AppPaths.h"
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <future>

namespace {
constexpr int kProcessTimeoutMs = 120000;

template <class T> bool ready(const std::future<T> &f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

// Waits for a value computed on another thread while this one serves the socket.
template <class T> T await(std::future<T> &f)
{
    EXPECT_TRUE(TestSupport::waitFor([&] { return ready(f); }, kProcessTimeoutMs));
    return f.get();
}

bool sendAndWait(const QList<QUrl> &urls, int timeoutMs = QYLOpenInChannel::kDefaultTimeoutMs)
{
    std::future<bool> sent =
        std::async(std::launch::async, [urls, timeoutMs] { return QYLOpenInChannel::sendToRunningInstance(urls, timeoutMs); });
    return await(sent);
}

// What a sender that speaks the protocol badly sees: the bytes it was answered with, and
// whether the instance cut the connection.
struct RawResult {
    QByteArray answer;
    bool cutOff = false;
};

RawResult sendRaw(const QByteArray &bytes)
{
    std::future<RawResult> result = std::async(std::launch::async, [bytes] {
        RawResult r;
        QLocalSocket socket;
        socket.connectToServer(QYLOpenInChannel::serverName());
        if (!socket.waitForConnected(5000)) return r;
        socket.write(bytes);
        socket.waitForBytesWritten(5000);
        // Far longer than the instance gives a message.
        QDeadlineTimer deadline(30000);
        while (socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()) {
            socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            r.answer += socket.readAll();
        }
        r.answer += socket.readAll();
        r.cutOff = socket.state() != QLocalSocket::ConnectedState;
        return r;
    });
    return await(result);
}

// An instance listens on this home's socket.
bool instanceListens()
{
    return TestSupport::waitFor(
        [] {
            QLocalSocket probe;
            probe.connectToServer(QYLOpenInChannel::serverName());
            const bool connected = probe.waitForConnected(100);
            probe.abort();
            return connected;
        },
        kProcessTimeoutMs);
}

void startFolivex(QProcess &process, const QStringList &arguments)
{
    // The process inherits this one's FOLIVEX_HOME and offscreen platform.
    process.setProgram(QStringLiteral(FOLIVEX_EXECUTABLE));
    process.setArguments(arguments);
    process.start();
    ASSERT_TRUE(process.waitForStarted(kProcessTimeoutMs));
}

// Runs `folivex arguments` on this home to its end, serving this process's events
// meanwhile. Answers its exit code, or -1 when it did not end by itself.
int runFolivex(const QStringList &arguments, QByteArray *errors = nullptr)
{
    QProcess process;
    startFolivex(process, arguments);
    const bool ended = TestSupport::waitFor([&] { return process.state() == QProcess::NotRunning; }, kProcessTimeoutMs);
    if (errors) *errors = process.readAllStandardError();
    if (!ended) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QStringList openInFolders()
{
    return QDir(AppPaths::tmp()).entryList({QStringLiteral("openin-*")}, QDir::Dirs | QDir::Hidden);
}

QStringList unzipFolders()
{
    return QDir(QYLOpenInImporter::unzipRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

QYLFolderTreeVC *visiblePicker()
{
    for (QWidget *w : QApplication::allWidgets()) {
        auto *picker = qobject_cast<QYLFolderTreeVC *>(w);
        if (picker && picker->isVisible()) return picker;
    }
    return nullptr;
}
}

TEST(HandOverChannel, ListsArriveWholeAndInTheirOrder)
{
    TestSupport::freshHome();
    QYLOpenInChannel channel;
    ASSERT_TRUE(channel.listen());
    QList<QUrl> received;
    int parts = 0;
    QObject::connect(&channel, &QYLOpenInChannel::urlsReceived, [&](const QList<QUrl> &urls) {
        received += urls;
        ++parts;
    });
    const struct {
        const char *name;
        int files;
        bool overOneMessage;
    } cases[] = {{"two files", 2, false}, {"eleven thousand files", 11000, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        parts = 0;
        QList<QUrl> urls;
        qint64 bytes = 0;
        for (int i = 0; i < c.files; ++i) {
            urls << QUrl::fromLocalFile(QStringLiteral("/home/someone/Downloads/Quarterly reports/Report %1 of the review, "
                                                       "final copy.pdf")
                                            .arg(i, 5, 10, QLatin1Char('0')));
            bytes += urls.last().toEncoded().size() + 1;
        }
        EXPECT_EQ(bytes > QYLOpenInChannel::maxMessageBytes(), c.overOneMessage);
        ASSERT_TRUE(sendAndWait(urls));
        EXPECT_EQ(received.size(), urls.size());
        EXPECT_EQ(received, urls);
        EXPECT_EQ(parts > 1, c.overOneMessage);
    }
}

TEST(HandOverChannel, OverlongSlowAndUnknownMessagesAreCutOffUnanswered)
{
    TestSupport::freshHome();
    QYLOpenInChannel channel;
    ASSERT_TRUE(channel.listen());
    int messages = 0;
    QObject::connect(&channel, &QYLOpenInChannel::urlsReceived, [&](const QList<QUrl> &) { ++messages; });
    QObject::connect(&channel, &QYLOpenInChannel::activationRequested, [&] { ++messages; });

    // One URL longer than any message may be: the sender hears no answer.
    const QUrl huge = QUrl::fromLocalFile(QLatin1Char('/') + QString(int(QYLOpenInChannel::maxMessageBytes()), QLatin1Char('a')));
    EXPECT_FALSE(sendAndWait({huge}));

    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"over the cap, never ended", "open\n" + QByteArray(int(QYLOpenInChannel::maxMessageBytes()) + 10, 'a')},
        {"over the cap, ended", "open\nfile:///" + QByteArray(int(QYLOpenInChannel::maxMessageBytes()), 'a') + "\n\n"},
        {"slow: never finished", "open\nfile:///a.pdf\n"},
        {"unknown command", "delete\nfile:///a.pdf\n\n"},
        {"activate with lines", "activate\nfile:///a.pdf\n\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const RawResult r = sendRaw(c.bytes);
        EXPECT_TRUE(r.cutOff);
        EXPECT_EQ(r.answer, QByteArray());
    }
    EXPECT_EQ(messages, 0);

    // The channel still serves well-formed senders.
    const QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf"))};
    EXPECT_TRUE(sendAndWait(urls));
    EXPECT_EQ(messages, 1);
    const RawResult activate = sendRaw("activate\n\n");
    EXPECT_EQ(activate.answer, QByteArray("ok\n"));
    EXPECT_EQ(messages, 2);
}

TEST(HandOverChannel, NoAnswerIsNoHandOver)
{
    TestSupport::freshHome();
    // Something that accepts connections on the socket but never answers.
    QLocalServer mute;
    QLocalServer::removeServer(QYLOpenInChannel::serverName());
    ASSERT_TRUE(mute.listen(QYLOpenInChannel::serverName()));
    std::future<bool> sent = std::async(std::launch::async, [] {
        return QYLOpenInChannel::sendToRunningInstance({QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf"))}, 500);
    });
    EXPECT_FALSE(await(sent));
    std::future<bool> activated = std::async(std::launch::async, [] { return QYLOpenInChannel::activateRunningInstance(500); });
    EXPECT_FALSE(await(activated));
}

class HandOverStartupTest : public LaunchFixture {
protected:
    void SetUp() override
    {
        LaunchFixture::SetUp();
        ASSERT_TRUE(outsideDir.isValid());
        launch();
        owner = std::make_unique<QObject>();
    }
    void TearDown() override
    {
        owner.reset();
        QYLOpenInImporter::shared().discardAll();
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *sheet = qobject_cast<QYLFormSheet *>(w); sheet && sheet->isVisible()) sheet->close();
        }
        LaunchFixture::TearDown();
    }

    QString outside(const QString &name, const QByteArray &bytes = "%PDF-1.4\n%%EOF\n")
    {
        const QString path = outsideDir.filePath(name);
        EXPECT_TRUE(TestSupport::writeFile(path, bytes));
        return path;
    }

    QYLOpenInStartup::Outcome begin(const QStringList &arguments, int timeoutMs = QYLOpenInChannel::kDefaultTimeoutMs)
    {
        return QYLOpenInStartup::begin(QStringList{QStringLiteral("folivex")} + arguments, owner.get(), timeoutMs);
    }

    QTemporaryDir outsideDir;
    std::unique_ptr<QObject> owner;
};

TEST_F(HandOverStartupTest, AStartAfterAKilledRunTakesItsSocketAndRemovesWhatItLeft)
{
    const QString file = outside(QStringLiteral("Handed.pdf"), "%PDF-1.4 handed\n");
    QProcess killed;
    startFolivex(killed, {});
    ASSERT_TRUE(instanceListens());
    // A second launch hands a file over: the running one copies it.
    EXPECT_EQ(runFolivex({file}), 0);
    ASSERT_TRUE(TestSupport::waitFor(
        [] {
            const QStringList folders = openInFolders();
            return folders.size() == 1 &&
                   QFileInfo(QDir(AppPaths::tmp()).filePath(folders[0] + QStringLiteral("/Handed.pdf"))).size() == 16;
        },
        kProcessTimeoutMs));
    // An unpacking that the end cut short.
    ASSERT_TRUE(TestSupport::writeFile(QDir(QYLOpenInImporter::unzipRoot()).filePath(QStringLiteral("Ab12Cd/Bundle/a.pdf")),
                                       "%PDF-1.4 a\n"));
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(kProcessTimeoutMs));
    EXPECT_TRUE(QFileInfo::exists(QYLOpenInChannel::serverName()));
    EXPECT_EQ(openInFolders().size(), 1);

    ASSERT_EQ(begin({}), QYLOpenInStartup::Outcome::Launch);
    EXPECT_TRUE(TestSupport::waitFor([] { return openInFolders().isEmpty() && unzipFolders().isEmpty(); }));
    EXPECT_EQ(TestSupport::readFile(file), QByteArray("%PDF-1.4 handed\n"));

    // The socket is this run's now; a later launch that finds it removes nothing.
    ASSERT_TRUE(TestSupport::writeFile(QDir(AppPaths::tmp()).filePath(QStringLiteral("openin-Kept00/Kept.pdf")), "kept"));
    EXPECT_EQ(runFolivex({}), 0);
    processEvents(200);
    EXPECT_EQ(openInFolders(), QStringList{QStringLiteral("openin-Kept00")});
}

TEST_F(HandOverStartupTest, ALaterLaunchBringsTheWindowForwardAndEnds)
{
    ASSERT_EQ(begin({}), QYLOpenInStartup::Outcome::Launch);
    QYLMainWindow *window = delegate->window();
    const QString file = outside(QStringLiteral("Later.pdf"), "%PDF-1.4 later\n");
    QWidget other;
    other.resize(200, 200);
    const struct {
        const char *name;
        bool minimised;
        QStringList arguments;
    } cases[] = {
        {"minimised, no files", true, {}},
        {"behind another window, no files", false, {}},
        {"minimised, a file", true, {file}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.minimised) {
            window->showMinimized();
            ASSERT_TRUE(TestSupport::waitFor([&] { return window->isMinimized(); }));
        } else {
            other.show();
            other.activateWindow();
            ASSERT_TRUE(TestSupport::waitFor([&] { return QApplication::activeWindow() == &other; }));
        }
        // It ends by itself: no second instance runs on this home.
        QByteArray errors;
        EXPECT_EQ(runFolivex(c.arguments, &errors), 0) << errors.constData();
        if (c.arguments.isEmpty()) {
            EXPECT_TRUE(TestSupport::waitFor([&] { return QApplication::activeWindow() == window; }));
        } else {
            QYLFolderTreeVC *picker = nullptr;
            ASSERT_TRUE(TestSupport::waitFor([&] { return (picker = visiblePicker()) != nullptr; }));
            EXPECT_EQ(TestSupport::readFile(picker->filePaths().value(0)), QByteArray("%PDF-1.4 later\n"));
            EXPECT_TRUE(TestSupport::waitFor([&] { return QApplication::activeWindow() == QYLFormSheet::of(picker); }));
            QTest::mouseClick(picker->findChild<QAbstractButton *>(QStringLiteral("FolderTreeCancel")), Qt::LeftButton);
        }
        EXPECT_FALSE(window->isMinimized());
        EXPECT_TRUE(window->isVisible());
        other.hide();
    }
}

TEST_F(HandOverStartupTest, AnInstanceThatDoesNotAnswerIsNotDoubled)
{
    QYLOpenInChannel running;
    ASSERT_TRUE(running.listen());
    ASSERT_TRUE(TestSupport::writeFile(QDir(AppPaths::tmp()).filePath(QStringLiteral("openin-Its000/Its.pdf")), "its"));
    const QString file = outside(QStringLiteral("Waiting.pdf"));
    // The running instance is this thread, which waits inside begin(): nothing answers.
    for (const QStringList &arguments : {QStringList{}, QStringList{file}}) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(begin(arguments, 300), QYLOpenInStartup::Outcome::Failed);
        processEvents();
        EXPECT_EQ(QYLOpenInImporter::shared().pendingCount(), 0);
        EXPECT_EQ(openInFolders(), QStringList{QStringLiteral("openin-Its000")});
        EXPECT_EQ(owner->findChildren<QYLOpenInChannel *>().size(), 0);
    }
}
