// sync_initial_mirror
// The first full sync of an empty Dropbox account on a fresh home against the fake Dropbox,
// which runs in a process of its own (its tree does not count in the sync's memory): 1,000 and
// 10,000 items (nine files of 1 KiB per folder, pages of 500), each run in a child process of
// its own. Each run times the sync from its start to its end notice and the merge's part of
// it, takes the peak resident memory, and then makes a bare pass over the same pages: the
// same delta fetched, the rows inserted by plain SQLite in one transaction. Prints the figures
// against the goals: 10,000 items within 3x of the bare pass, the time per item at 10,000
// within 2x of that at 1,000, and at most 2 KiB of peak memory per added item.
//
// sync_initial_mirror --fake N   serves the fake with N items and prints its addresses
// sync_initial_mirror --run N    one run against the addresses in the environment
#include "CloudServicesManager/QYLDropboxClient.h"
#include "CloudServicesManager/QYLDropboxSession.h"
#include "QYLFakeDropbox.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "platform/Reachability.h"
#include "platform/UserDefaults.h"
#include "store/QYLCloudFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "sync/QYLCDropboxFullSyncOperation.h"
#include "sync/QYLCDropboxSyncImpl.h"
#include "sync/QYLCManagerImpl.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <sqlite3.h>
#include <sys/resource.h>

namespace {

const char *const kUrlKeys[] = {"QYLCloudDropboxAPIURL", "QYLCloudDropboxContentURL", "QYLCloudDropboxNotifyURL"};

class AuthorisedStore : public QYLCloudFileManager {
public:
    AuthorisedStore() : QYLCloudFileManager(7) {}
    QYLDocumentType documentType() const override { return 3; }
    bool isSetup() const override { return true; }
};

int serveFake(int items)
{
    QYLFakeDropbox dropbox;
    dropbox.setPageSize(500);
    const QByteArray kib(1024, 'k');
    const int folders = items / 10;
    for (int f = 0; f < folders; ++f) {
        const QString folder = QStringLiteral("/Folder %1").arg(f, 4, 10, QLatin1Char('0'));
        dropbox.makeFolder(folder);
        for (int i = 0; i < 9; ++i) dropbox.putFile(folder + QStringLiteral("/Document %1.pdf").arg(i), kib);
    }
    std::printf("%s %s %s\n", qPrintable(dropbox.api().baseUrl().toString()), qPrintable(dropbox.content().baseUrl().toString()),
                qPrintable(dropbox.notify().baseUrl().toString()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The same pages, fetched by a client of their own.
class DeltaReader : public QYLDropboxClientDelegate {
public:
    QList<QYLDropboxMetadata> entries;
    bool done = false;
    void restClientLoadedDelta(const QList<QYLDropboxMetadata> &e, bool, const QString &, bool) override
    {
        entries = e;
        done = true;
    }
    void restClientLoadDeltaFailed(const QYLError &) override { done = true; }
};

// The bare pass: the delta fetched, the rows inserted by plain SQLite in one transaction.
double barePass(const QString &folder)
{
    QElapsedTimer timer;
    timer.start();
    DeltaReader reader;
    QYLDropboxClient client(QYLDropboxSession::shared(), &reader);
    client.loadDelta(QString());
    QEventLoop loop;
    while (!reader.done) loop.processEvents(QEventLoop::WaitForMoreEvents);
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(folder + QStringLiteral("/bare.sqlite")).constData(), &db);
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; CREATE TABLE cloudfiledb (ID INTEGER PRIMARY KEY, FileID TEXT, ParentID TEXT, "
                 "Name TEXT, IsDirectory INTEGER, Size INTEGER, Revision TEXT, ModifiedDate INTEGER);",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO cloudfiledb (FileID, ParentID, Name, IsDirectory, Size, Revision, ModifiedDate) VALUES (?,?,?,?,?,?,?)",
                       -1, &insert, nullptr);
    for (const QYLDropboxMetadata &m : reader.entries) {
        const QByteArray path = m.path.toUtf8();
        const QByteArray parent = m.path.left(qMax<qsizetype>(1, m.path.lastIndexOf(QLatin1Char('/')))).toUtf8();
        const QByteArray name = m.name.toUtf8();
        const QByteArray rev = (m.isDir ? m.id : m.rev).toUtf8();
        sqlite3_bind_text(insert, 1, path.constData(), int(path.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, parent.constData(), int(parent.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 4, m.isDir ? 1 : 0);
        sqlite3_bind_int64(insert, 5, m.bytes);
        sqlite3_bind_text(insert, 6, rev.constData(), int(rev.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(insert, 7, m.modified.isValid() ? m.modified.toSecsSinceEpoch() : 0);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return timer.nsecsElapsed() / 1e9;
}

int runOnce(int items)
{
    QTemporaryDir home;
    qputenv("FOLIVEX_HOME", home.path().toUtf8());
    AppPaths::reset();
    AppPaths::ensureFolders();
    UserDefaults::resetStandard();
    for (const char *key : kUrlKeys) UserDefaults::standard().setString(QString::fromLatin1(key), qEnvironmentVariable(key));
    UserDefaults::standard().setInteger(QStringLiteral("QYLSyncOption"), 2);
    Reachability::shared().setStatus(Reachability::Status::ReachableViaWiFi);
    QYLFileManagerProvider::install(3, QYLFileManager::create<AuthorisedStore>());
    auto manager = QYLCManagerImpl::create(7, QStringLiteral("bench"));
    auto front = std::dynamic_pointer_cast<QYLCDropboxSyncImpl>(manager->syncManager());

    QElapsedTimer timer;
    std::atomic<qint64> mergeStart{0}, mergeEnd{0};
    QYLCDropboxFullSyncOperation::setStepHookForTesting([&](const char *step) {
        if (std::string(step) == "page") mergeStart = timer.nsecsElapsed();
        if (std::string(step) == "merged") mergeEnd = timer.nsecsElapsed();
    });
    bool ended = false;
    QEventLoop loop;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kQYLEndingFullSyncNotification), {}, [&](const QYLNotification &) {
            ended = true;
            loop.quit();
        });
    timer.start();
    front->performFullSyncRequestWithCloud();
    if (!ended) loop.exec();
    const double total = timer.nsecsElapsed() / 1e9;
    const long peak = peakKiB();
    NotificationCenter::defaultCenter().removeObserver(token);
    const qsizetype rows = manager->getCloudDatabase()->getAllFiles().size();
    const double bare = barePass(home.path());
    std::printf("%d %lld %.6f %.6f %ld %.6f\n", items, qlonglong(rows), total, (mergeEnd - mergeStart) / 1e9, peak, bare);
    std::fflush(stdout);
    QYLCDropboxFullSyncOperation::setStepHookForTesting({});
    front.reset();
    manager.reset();
    return rows == items ? 0 : 1;
}

struct Run {
    int items = 0;
    qint64 rows = 0;
    double total = 0, merge = 0, bare = 0;
    long peakKiB = 0;
};

bool measure(int items, Run &run)
{
    const QString self = QCoreApplication::applicationFilePath();
    QProcess fake;
    fake.start(self, {QStringLiteral("--fake"), QString::number(items)});
    if (!fake.waitForStarted() || !fake.waitForReadyRead(120000)) return false;
    const QStringList urls = QString::fromLatin1(fake.readLine()).trimmed().split(QLatin1Char(' '));
    if (urls.size() != 3) return false;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (int i = 0; i < 3; ++i) env.insert(QString::fromLatin1(kUrlKeys[i]), urls[i]);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(self, {QStringLiteral("--run"), QString::number(items)});
    const bool finished = child.waitForFinished(600000);
    fake.kill();
    fake.waitForFinished();
    if (!finished) return false;
    const QStringList f = QString::fromLatin1(child.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
    if (f.size() != 6) return false;
    run.items = f[0].toInt();
    run.rows = f[1].toLongLong();
    run.total = f[2].toDouble();
    run.merge = f[3].toDouble();
    run.peakKiB = f[4].toLong();
    run.bare = f[5].toDouble();
    return child.exitCode() == 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 3 && args[1] == QLatin1String("--fake")) return serveFake(args[2].toInt());
    if (args.size() >= 3 && args[1] == QLatin1String("--run")) return runOnce(args[2].toInt());

    Run small, large;
    if (!measure(1000, small) || !measure(10000, large)) {
        std::fprintf(stderr, "sync_initial_mirror: a run failed\n");
        return 1;
    }
    for (const Run &r : {small, large}) {
        std::printf("%6d items: %lld rows, first sync %.3f s (%.0f items/s), merge %.3f s (%.0f%%), peak RSS %ld KiB, "
                    "bare pass %.3f s\n",
                    r.items, qlonglong(r.rows), r.total, r.items / r.total, r.merge, 100.0 * r.merge / r.total, r.peakKiB,
                    r.bare);
    }
    const double againstBare = large.total / large.bare;
    const double perItem = (large.total / large.items) / (small.total / small.items);
    const double perAdded = double(large.peakKiB - small.peakKiB) / double(large.items - small.items);
    std::printf("10,000 items against the bare pass: %.2fx (goal <= 3x) %s\n", againstBare, againstBare <= 3 ? "met" : "MISSED");
    std::printf("time per item, 10,000 against 1,000: %.2fx (goal <= 2x) %s\n", perItem, perItem <= 2 ? "met" : "MISSED");
    std::printf("peak memory per added item: %.2f KiB (goal <= 2 KiB) %s\n", perAdded, perAdded <= 2 ? "met" : "MISSED");
    return 0;
}
