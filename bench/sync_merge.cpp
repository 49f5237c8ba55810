// sync_merge [ROWS]
// Writes ROWS (default 10,000) rows into a new sync database in the shape of the merge of a
// full sync: for each row a lookup by FileID, a lookup by parent and name, then an insert, in
// batches of 256 rows (one transaction each). Half the rows lie at the top ("/"), the others in
// 100 folders. Prints the total, the time of the first and the last thousand rows (flat when
// the lookups go by an index), and the same run with the lookups written as an escaped LIKE
// (the peer the NOCASE form replaces) on a raw connection to another file of the same schema.
#include "platform/AppPaths.h"
#include "sync/QYLCDatabaseImpl.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

QYLCFileItem rowAt(int i)
{
    QYLCFileItem item;
    const bool top = i % 2 == 0;
    item.parentID = top ? QStringLiteral("/") : QStringLiteral("/Folder %1").arg(i % 100);
    item.name = QStringLiteral("Document %1.pdf").arg(i);
    item.fileID = (top ? QString() : item.parentID) + QLatin1Char('/') + item.name;
    item.size = 1000 + i;
    item.revision = QStringLiteral("rev%1").arg(i);
    item.modifiedDate = 1500000000 + i;
    return item;
}

struct Figures {
    double total = 0, first = 0, last = 0;
};

template <class Step> Figures run(int rows, const std::function<bool(const std::function<bool()> &)> &batch, const Step &step)
{
    Figures f;
    QElapsedTimer all;
    all.start();
    QElapsedTimer part;
    for (int start = 0; start < rows; start += 256) {
        batch([&] {
            for (int i = start; i < std::min(rows, start + 256); ++i) {
                if (i == 0 || i == rows - 1000) part.start();
                if (!step(rowAt(i))) return false;
                if (i == 999) f.first = part.nsecsElapsed() / 1e9;
                if (i == rows - 1) f.last = part.nsecsElapsed() / 1e9;
            }
            return true;
        });
    }
    f.total = all.nsecsElapsed() / 1e9;
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = std::max(2000, argc > 1 ? atoi(argv[1]) : 10000);
    QTemporaryDir dir;
    qputenv("FOLIVEX_HOME", dir.path().toUtf8());
    AppPaths::reset();

    QYLCDatabaseImpl db(dir.path() + QStringLiteral("/a/CloudDB.sqlite"), 7);
    const Figures ours = run(rows, [&](const std::function<bool()> &fn) { return db.performBatch(fn); },
                             [&](const QYLCFileItem &item) {
                                 db.getFileItemByID(item.fileID);
                                 db.getFileItemByParentIDAndFileName(item.parentID, item.name);
                                 return db.addNewFileItem(item);
                             });

    const QString peerPath = dir.path() + QStringLiteral("/b/CloudDB.sqlite");
    { QYLCDatabaseImpl made(peerPath, 7); }
    std::unique_ptr<QYLDatabase> raw = QYLDatabase::open(peerPath, false);
    raw->executeStatements(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL"));
    const QString insert = QYLCDatabaseImpl::insertQueryFromPropertyMap(QYLCFileItem::columnToPropertyMap(), QStringLiteral("cloudfiledb"));
    const auto ignore = [](const QYLDatabaseRow &) { return false; };
    const Figures like = run(rows, [&](const std::function<bool()> &fn) { return raw->inTransaction([&](QYLDatabase &) { return fn(); }); },
                             [&](const QYLCFileItem &item) {
                                 raw->executeQuery(QStringLiteral("SELECT * FROM cloudfiledb WHERE FileID LIKE ? ESCAPE '\\' LIMIT 1"),
                                                   {QYLCDatabaseImpl::escapedLikeText(item.fileID)}, ignore);
                                 raw->executeQuery(QStringLiteral("SELECT * FROM cloudfiledb WHERE ParentID LIKE ? ESCAPE '\\' AND "
                                                                  "Name LIKE ? ESCAPE '\\' LIMIT 1"),
                                                   {QYLCDatabaseImpl::escapedLikeText(item.parentID),
                                                    QYLCDatabaseImpl::escapedLikeText(item.name)},
                                                   ignore);
                                 return raw->executeUpdateWithParameterDictionary(insert, item.getPropertyDictionary());
                             });
    std::printf("sync_merge: %d rows, 2 lookups + 1 insert each, 256-row transactions\n", rows);
    std::printf("  = COLLATE NOCASE (ours): total %.3f s, first 1000 rows %.3f s, last 1000 rows %.3f s\n", ours.total,
                ours.first, ours.last);
    std::printf("  escaped LIKE (peer):     total %.3f s, first 1000 rows %.3f s, last 1000 rows %.3f s\n", like.total,
                like.first, like.last);
    std::printf("  ratio peer/ours: %.2f\n", ours.total > 0 ? like.total / ours.total : 0.0);
    return 0;
}
