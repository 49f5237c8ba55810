/*
 * Gives a test process a private home folder, an event-pumping wait, small file helpers and a
 * switch to a decimal-comma locale. The home folder's path travels in the FOLIVEX_HOME environment
 * variable, while a static pointer owns the folder itself until the next freshHome() or the end of
 * the process. The two locale functions share one saved Qt locale, so each setCommaLocale() needs
 * its restoreCLocale() before the next.
 */
#include "TestSupport.h"
#include "platform/AppPaths.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <clocale>
#include <memory>

namespace {
std::unique_ptr<QTemporaryDir> &currentDir()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
}

namespace TestSupport {
QString home() { return qEnvironmentVariable("FOLIVEX_HOME"); }

QString freshHome()
{
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/folivex-test-XXXXXX"));
    const QString path = dir->path();
    qputenv("FOLIVEX_HOME", path.toUtf8());
    // FOLIVEX_HOME already names the new folder when this assignment deletes the previous one with
    // its contents.
    currentDir() = std::move(dir);
    AppPaths::reset();
    AppPaths::ensureFolders();
    return path;
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        // One last check at the deadline, so a condition met by the final round of events still
        // counts.
        if (deadline.hasExpired()) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

namespace {
QLocale &savedDefaultLocale()
{
    static QLocale saved;
    return saved;
}
}

bool setCommaLocale(QTemporaryDir &dir)
{
    savedDefaultLocale() = QLocale();
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const char *n : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
        if (std::setlocale(LC_ALL, n)) return true;
    const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
    if (localedef.isEmpty() || !dir.isValid()) return false;
    QProcess p;
    p.start(localedef, {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
                        dir.filePath(QStringLiteral("de_DE.UTF-8"))});
    if (!p.waitForFinished(60000)) return false;
    // setlocale() finds the generated locale only through LOCPATH, so this must come before the
    // last try.
    qputenv("LOCPATH", QFile::encodeName(dir.path()));
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

void restoreCLocale()
{
    std::setlocale(LC_ALL, "C");
    qunsetenv("LOCPATH");
    QLocale::setDefault(savedDefaultLocale());
}
}
