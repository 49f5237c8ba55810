// file_search [FOLDER]
// The search screen over a library of 10,000 files in 500 nested folders (20 levels of 25
// folders), plus a Dropbox mirror answering 2,000 rows from memory as the sync database does.
// Runs the screen's search of the four stores for "rep" (200 matches) and for "pdf" (every
// file), shows the "pdf" results in the screen, and types into its search line. Peers in the
// same run: a bare recursive QDirIterator walk of the library matching the same names (plus a
// scan of the mirror's rows); a plain QListView over a QStandardItemModel given the same
// results (sort, reset, first paint); the same typing into a plain QLineEdit with no search
// behind it. Prints each figure beside its peer (medians of several rounds).
#include "library/QYLFileSearchViewController.h"
#include "platform/AppPaths.h"
#include "platform/DispatchQueue.h"
#include "platform/UserDefaults.h"
#include "store/QYLFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "store/QYLThumbnailQueue.h"
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QHash>
#include <QLineEdit>
#include <QListView>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr int kLevels = 20;
constexpr int kFoldersPerLevel = 25;   // 500 folders
constexpr int kLibraryFiles = 10000;
constexpr int kLibraryMatches = 180;   // "Report n.pdf" in the library
constexpr int kMirrorRows = 2000;      // 100 folders, 1,900 files
constexpr int kMirrorFolders = 100;
constexpr int kMirrorMatches = 20;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A Dropbox mirror whose listing answers from a table in memory, as the sync database does.
class BenchMirror : public QYLFileManager {
public:
    BenchMirror()
    {
        const QString root = QStringLiteral("/bench-mirror");
        QStringList folders = {root};
        for (int i = 0; i < kMirrorFolders; ++i) {
            const QString parent = folders.at(i / 10);   // ten folders under each of the first ten
            const QString path = parent + QStringLiteral("/Box %1").arg(i);
            m_children[parent] << make(path, true);
            folders << path;
        }
        for (int i = 0; i < kMirrorRows - kMirrorFolders; ++i) {
            const QString parent = folders.at(i % folders.size());
            const QString name = i < kMirrorMatches ? QStringLiteral("Cloud rep %1.pdf").arg(i) : QStringLiteral("Cloud %1.pdf").arg(i);
            m_children[parent] << make(parent + QLatin1Char('/') + name, false);
        }
    }
    QYLDocumentType documentType() const override { return QYLDocumentTypeDropbox; }
    QUrl documentDirectoryURL() const override { return QUrl::fromLocalFile(QStringLiteral("/bench-mirror")); }
    QYLEntityFileList listFiles(const QString &folder, int, int) const override { return m_children.value(folder); }
    // The peer's scan: every row's name.
    int scan(const QString &text) const
    {
        int found = 0;
        for (const QYLEntityFileList &rows : m_children)
            for (const QYLEntityFilePtr &row : rows)
                if (!row->isDirectory() && row->fileName().contains(text, Qt::CaseInsensitive)) ++found;
        return found;
    }

private:
    static QYLEntityFilePtr make(const QString &path, bool folder)
    {
        auto e = std::make_shared<QYLFileItem>(path, folder);
        e->setFileName(QFileInfo(path).fileName());
        e->setFileID(path);
        e->setDocumentType(QYLDocumentTypeDropbox);
        return e;
    }
    QHash<QString, QYLEntityFileList> m_children;
};

bool writeSmall(const QString &path)
{
    static const QByteArray pdf = "%PDF-1.4\n1 0 obj<</Type/Catalog>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, pdf.constData(), size_t(pdf.size())) == pdf.size();
    return ::close(fd) == 0 && ok;
}

// 500 folders (20 levels, 25 side by side at each level), 10,000 files spread over them.
bool makeLibrary(const QString &root)
{
    QStringList folders;
    QString parent = root;
    for (int level = 0; level < kLevels; ++level) {
        QString next;
        for (int i = 0; i < kFoldersPerLevel; ++i) {
            const QString path = parent + QStringLiteral("/Level %1 Folder %2").arg(level).arg(i);
            if (!QDir().mkdir(path)) return false;
            folders << path;
            if (i == 0) next = path;
        }
        parent = next;
    }
    for (int i = 0; i < kLibraryFiles; ++i) {
        const QString name = i % (kLibraryFiles / kLibraryMatches) == 0 && i / (kLibraryFiles / kLibraryMatches) < kLibraryMatches
                                 ? QStringLiteral("Report %1.pdf").arg(i)
                                 : QStringLiteral("Document %1.pdf").arg(i);
        if (!writeSmall(folders.at(i % folders.size()) + QLatin1Char('/') + name)) return false;
    }
    return true;
}

// The bare walk: every regular file below the folder whose name contains the text.
int bareWalk(const QString &root, const QString &text)
{
    int found = 0;
    QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (it.fileName().contains(text, Qt::CaseInsensitive)) ++found;
    }
    return found;
}

// Measures the longest gap between two turns of the main loop while `run` types.
struct StallMeter {
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    StallMeter()
    {
        tick.setInterval(0);
        QObject::connect(&tick, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
    }
    void start()
    {
        clock.start();
        last = 0;
        longest = 0;
        tick.start();
    }
    double stopMs()
    {
        tick.stop();
        longest = std::max(longest, clock.nsecsElapsed() - last);
        return longest / 1e6;
    }
};

// Types "report" into the line, a key every 80 ms (a quick typist), and then waits 100 ms:
// the whole burst and its tail fall before the 0.3 s pause that starts a search.
double typeBurst(QLineEdit *line, StallMeter &meter)
{
    line->clear();
    QApplication::processEvents();
    meter.start();
    for (const QChar c : QStringLiteral("report")) {
        QTest::keyClick(line, c.toLatin1());
        QTest::qWait(80);
    }
    QTest::qWait(100);
    return meter.stopMs();
}
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home(QString::fromLocal8Bit(argc > 1 ? argv[1] : qPrintable(QDir::tempPath())) +
                       QStringLiteral("/file_search-XXXXXX"));
    if (!home.isValid()) return 1;
    qputenv("FOLIVEX_HOME", home.path().toUtf8());
    QApplication app(argc, argv);
    AppPaths::ensureFolders();
    // The search's own cost: no covers are made for the results.
    UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), 0);
    const QString library = AppPaths::documents();
    if (!makeLibrary(library)) {
        std::fprintf(stderr, "could not build the library\n");
        return 1;
    }
    auto mirror = std::make_shared<BenchMirror>();
    QYLFileManagerProvider::install(QYLDocumentTypeDropbox, mirror);

    // ---- the search against the bare walk
    constexpr int kRounds = 5;
    for (const QString &text : {QStringLiteral("rep"), QStringLiteral("pdf")}) {
        std::vector<double> ours, bare;
        qsizetype found = 0;
        int bareFound = 0;
        QYLFileSearchViewController::searchAllStores(text, {});   // warm
        bareWalk(library, text);
        for (int round = 0; round < kRounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            found = QYLFileSearchViewController::searchAllStores(text, {}).size();
            ours.push_back(timer.nsecsElapsed() / 1e6);
            timer.restart();
            bareFound = bareWalk(library, text) + mirror->scan(text);
            bare.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::printf("search \"%s\": %lld found in %.1f ms; bare QDirIterator walk + mirror scan: %d found in %.1f ms (%.2fx, goal 1.5x)\n",
                    qPrintable(text), (long long)found, median(ours), bareFound, median(bare), median(ours) / median(bare));
    }

    // ---- showing the "pdf" results against a plain view
    const QYLEntityFileList results = QYLFileSearchViewController::searchAllStores(QStringLiteral("pdf"), {});
    {
        std::vector<double> ours, plain;
        for (int round = 0; round < kRounds; ++round) {
            QYLFileSearchViewController screen;
            screen.resize(1024, 768);
            screen.show();
            QApplication::processEvents();
            QElapsedTimer timer;
            timer.start();
            screen.displayContentWithItems(results);
            screen.collectionView()->viewport()->repaint();
            ours.push_back(timer.nsecsElapsed() / 1e6);

            QListView view;
            view.setUniformItemSizes(true);
            view.setViewMode(QListView::IconMode);
            view.setGridSize(QSize(165, 248));
            view.setIconSize(QSize(128, 128));
            view.resize(1024, 768);
            QStandardItemModel model;
            view.setModel(&model);
            view.show();
            QApplication::processEvents();
            QImage cover(QSize(128, 128), QImage::Format_ARGB32_Premultiplied);
            cover.fill(Qt::lightGray);
            const QIcon icon(QPixmap::fromImage(cover));
            timer.restart();
            QYLEntityFileList sorted = results;
            std::sort(sorted.begin(), sorted.end(), [](const QYLEntityFilePtr &a, const QYLEntityFilePtr &b) {
                return a->fileName().localeAwareCompare(b->fileName()) < 0;
            });
            QList<QStandardItem *> rows;
            rows.reserve(sorted.size());
            for (const QYLEntityFilePtr &e : sorted) rows << new QStandardItem(icon, e->fileName());
            model.clear();
            model.invisibleRootItem()->appendRows(rows);
            view.viewport()->repaint();
            plain.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::printf("show %lld results (sort, reset, first paint): %.1f ms; plain QListView: %.1f ms (%.2fx, goal 1.5x)\n",
                    (long long)results.size(), median(ours), median(plain), median(ours) / median(plain));
    }

    // ---- typing: the screen's line (with "pdf"'s results on screen and searches behind it)
    // against a plain line edit
    {
        StallMeter meter;
        std::vector<double> ours, plain;
        QYLFileSearchViewController screen;
        screen.resize(1024, 768);
        screen.show();
        QApplication::processEvents();
        QLineEdit line;
        line.resize(400, 30);
        line.show();
        QApplication::processEvents();
        for (int round = 0; round < kRounds; ++round) {
            // The screen shows a full list first, as after a search for "pdf".
            QTest::keyClicks(screen.searchBar(), QStringLiteral("pdf"));
            const int before = screen.searchCount();
            for (int i = 0; i < 400 && screen.searchCount() == before; ++i) QTest::qWait(5);
            DispatchQueue::drainGlobalQueues();
            QTest::qWait(50);
            ours.push_back(typeBurst(screen.searchBar(), meter));
            // The search of the burst's text runs and is shown before the plain line is typed into.
            QTest::qWait(400);
            DispatchQueue::drainGlobalQueues();
            QTest::qWait(50);
            plain.push_back(typeBurst(&line, meter));
            screen.searchBar()->clear();
            QTest::qWait(400);
        }
        std::printf("longest stall while typing: %.2f ms; plain QLineEdit: %.2f ms (%.2fx, goal 1.5x); searches run: %d\n",
                    median(ours), median(plain), median(ours) / std::max(0.001, median(plain)), screen.searchCount());
    }
    QYLThumbnailQueue::shareQueue().cancelAllOperations();
    QYLFileManagerProvider::install(QYLDocumentTypeDropbox, nullptr);
    return 0;
}
