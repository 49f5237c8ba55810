// Saves that meet real machines: killed at any moment (in a process of their own, which the
// test kills), running beside changes on another thread, meeting a file another program
// replaced, appended to, made read-only or deleted, and a file with a mode and attributes of
// its own. Files are written by the tests, read back with Poppler and checked with qpdf.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/pdf/PDFReaderGlobalParams.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <poppler/PDFDoc.h>
#include <poppler/Page.h>

#include <gtest/gtest.h>
#include <atomic>
#include <mutex>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace PdfFixtures;

// Decodes a PDF text string: big-endian UTF-16 after the mark FE FF, otherwise one byte a
// character. FE FF 00 41 gives "A"; a single byte left at the end is dropped, and null gives an
// empty string.
QString pdfText(const GooString *s)
{
    if (!s) return {};
    const QByteArray b(s->c_str(), int(s->getLength()));
    if (b.startsWith("\xFE\xFF")) {
        QString out;
        for (int i = 2; i + 1 < b.size(); i += 2) out.append(QChar(ushort((uchar(b[i]) << 8) | uchar(b[i + 1]))));
        return out;
    }
    return QString::fromLatin1(b);
}

// The /Contents of every annotation of every page, as Poppler reads the file.
QList<QStringList> fileContents(const QString &path)
{
    // Poppler needs its global parameters in place before a PDFDoc is built.
    setupGlobalParams();
    PDFDoc doc(std::make_unique<GooString>(QFile::encodeName(path).constData()));
    QList<QStringList> pages;
    // A file that cannot be read gives no pages at all, which the callers' checks on the page
    // count or on page 0 then report.
    if (!doc.isOk()) return pages;
    for (int i = 1; i <= doc.getNumPages(); ++i) {
        QStringList list;
        Object annots = doc.getPage(i)->getAnnotsObject(doc.getXRef());
        // A page without an annotation array skips the loop and still adds an empty list, so list
        // index i remains page i + 1 of Poppler's count.
        for (int k = 0; annots.isArray() && k < annots.arrayGetLength(); ++k) {
            Object dict = annots.arrayGet(k);
            if (!dict.isDict()) continue;
            Object contents = dict.dictLookup("Contents");
            // An annotation without Contents counts as an empty string, so it cannot go unnoticed
            // in a comparison.
            list << (contents.isString() ? pdfText(contents.getString()) : QString());
        }
        pages.append(list);
    }
    return pages;
}

// True only for a normal exit with code 0. As qpdf ends with another code for mere warnings, those
// fail the check too. The output is left untouched when qpdf cannot be started or takes over a
// minute.
bool qpdfClean(const QString &path, QString *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("qpdf"), { QStringLiteral("--check"), path });
    if (!process.waitForFinished(60000)) return false;
    *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The text pdftotext finds on one page (index from 0).
QString pageText(const QString &path, int index)
{
    QProcess process;
    // pdftotext counts pages from 1: index 3 becomes "-f 4 -l 4". The final "-" sends the text to
    // standard output.
    const QString page = QString::number(index + 1);
    process.start(QStringLiteral("pdftotext"), { QStringLiteral("-f"), page, QStringLiteral("-l"), page, path, QStringLiteral("-") });
    if (!process.waitForFinished(60000)) return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Keeps the order of the list; tests for which the order does not matter sort the result
// themselves.
QStringList contentsOf(const QList<QYLPDFAnnotationPtr> &annotations)
{
    QStringList out;
    for (const QYLPDFAnnotationPtr &a : annotations) out << QYLPDFValue::content(a->objectForKey(QStringLiteral("Contents")));
    return out;
}

// Makes a square 60 wide and 40 high with its lower-left corner at (x, y), by default [100 100 160
// 140]. It is on no page until the caller adds it.
QYLPDFAnnotationPtr newAnnot(const QString &contents, double x = 100, double y = 100)
{
    QYLPDFAnnotationPtr a = QYLPDFAnnotation::create(QStringLiteral("Square"));
    a->setObject(QVariantList { x, y, x + 60, y + 40 }, QStringLiteral("Rect"));
    a->setObject(contents, QStringLiteral("Contents"));
    return a;
}

// The names of the dot files beside the document, joined for a readable failure. An empty string
// means that a save left none behind.
std::string hiddenSiblings(const QString &path)
{
    return QDir(QFileInfo(path).absolutePath()).entryList({ QStringLiteral(".*") }, QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
}

// The "/." makes cp copy what is in the folder, hidden entries included, instead of the folder
// itself. The target has to exist already.
bool copyTree(const QString &from, const QString &to)
{
    // cp -a keeps each file's time to the nanosecond: the cache folders stay the files'.
    return QProcess::execute(QStringLiteral("cp"), { QStringLiteral("-a"), from + QStringLiteral("/."), to }) == 0;
}

// The environment of a child save: the test's home, no leak report at its abrupt end.
QProcessEnvironment probeEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FOLIVEX_HOME"), TestSupport::home());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Appended after a colon, so options that are already set stay in force.
    env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    return env;
}

// Every test starts with an empty home. Tests that loop over cases call freshHome again where a
// case must not meet the files or the cache of the one before.
class SaveSafetyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
    }

    static QString writeDocument(const DocumentSpec &spec, const QString &name = QStringLiteral("doc.pdf"))
    {
        const QString path = AppPaths::documents() + QLatin1Char('/') + name;
        EXPECT_TRUE(writePdf(path, spec));
        return path;
    }

    // The square stands for what the file held before any change, so tests can tell it from what
    // they add.
    static DocumentSpec oneSquare()
    {
        DocumentSpec spec;
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Square /Rect [300 300 360 340] /Contents (file square) >>";
        return spec;
    }
};

} // namespace

// A save killed at any moment ------------------------------------------------------------------

// The new file of a save differs from run to run in the times it writes (each annotation's
// /M, and the /ID of the trailer, a digest of the time) only: "the new file" is the
// reference save's bytes, those left aside.
QByteArray withoutTimes(const QByteArray &bytes)
{
    // Latin-1 maps each byte to one character and back, so binary parts of the file pass through
    // unchanged.
    QString text = QString::fromLatin1(bytes);
    static const QRegularExpression date(QStringLiteral("\\(D:\\d{14}Z\\)"));
    text.replace(date, QStringLiteral("(D:time)"));
    // Only the last /ID is blanked, up to the /Root that follows it, because an update puts its
    // trailer at the end. Differences in anything earlier still count.
    const qsizetype id = text.lastIndexOf(QLatin1String("/ID"));
    const qsizetype root = text.indexOf(QLatin1String("/Root"), id);
    if (id >= 0 && root > id) text.replace(id, root - id, QStringLiteral("/ID"));
    return text.toLatin1();
}

// Blanking the /ID would hide a change in its length, so the sizes are compared as well.
bool sameSave(const QByteArray &bytes, const QByteArray &reference)
{
    return bytes.size() == reference.size() && withoutTimes(bytes) == withoutTimes(reference);
}

// Kills a child process at many points of a save and checks after each that the file is complete
// and no change is lost or doubled. Each run starts from the same copy of the home, and the
// results are compared with saves that ran to their end.
TEST_F(SaveSafetyTest, ASaveKilledAtAnyMomentLeavesTheOldFileOrTheNewOneAndEveryChange)
{
    constexpr int kNotes = 80;
    // A page with a content stream of its own, so that a whole-file save takes many writes.
    DocumentSpec spec = oneSquare();
    QByteArray content;
    for (int line = 0; content.size() < 48 * 1024; ++line)
        content += "BT /F1 6 Tf 20 " + QByteArray::number(20 + line % 120 * 6) + " Td (line " + QByteArray::number(line) + ") Tj ET\n";
    spec.pages[0].content = content;
    const QString path = writeDocument(spec, QStringLiteral("kill.pdf"));
    // The bytes before any save, for the check that a killed save left the file alone.
    const QByteArray old = TestSupport::readFile(path);
    {
        // The document goes out of scope without a save, so the snapshot holds the old file and 80
        // notes that are in the cache alone. The notes stand eight to a row, 70 points apart.
        auto doc = QYLPDFDocument::create(path);
        auto page = doc->loadPage(0);
        for (int i = 0; i < kNotes; ++i)
            ASSERT_TRUE(page->addAnnotation(newAnnot(QStringLiteral("note %1").arg(i), 20 + i % 8 * 70, 20 + i / 8 * 70)));
    }
    const QString home = TestSupport::home();
    QTemporaryDir snapshot;
    ASSERT_TRUE(copyTree(home, snapshot.path()));
    // Puts file and cache back together. Restoring just one of them would leave notes already
    // written beside a cache that still has them waiting, or the reverse.
    const auto restore = [&] {
        ASSERT_TRUE(QDir(home).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(home));
        ASSERT_TRUE(copyTree(snapshot.path(), home));
    };

    // What a run of the child process showed.
    struct Run {
        // True when the process was ended by a signal, be it the test's kill or its own end at the
        // write limit.
        bool killed = false;
        QString output;
        qint64 savingMs = 0;   // from "saving" to the end
    };
    // killAfterUs < 0: the save runs to its end (or to the write that passes `limit`).
    const auto runProbe = [&](qint32 option, qint64 limit, qint64 killAfterUs) {
        // Runs one save in a child process, which prints "saving" as it begins. Waiting for that
        // line keeps the time of starting up out of the delay before the kill and out of savingMs.
        Run run;
        QProcess probe;
        probe.setProcessEnvironment(probeEnvironment());
        probe.setProcessChannelMode(QProcess::MergedChannels);
        QStringList args { path, QString::number(option) };
        // The limit is passed on only when it is above 0.
        if (limit > 0) args << QString::number(limit);
        probe.start(QStringLiteral(FOLIVEX_SAVE_KILL_PROBE), args);
        EXPECT_TRUE(probe.waitForStarted());
        QByteArray out;
        // The state is checked too, so a child that ends before it prints the line does not hold
        // the test here forever.
        while (!out.contains("saving\n") && probe.state() != QProcess::NotRunning) {
            probe.waitForReadyRead(100);
            out += probe.readAll();
        }
        QElapsedTimer clock;
        clock.start();
        if (killAfterUs >= 0) {
            // On Unix, kill sends SIGKILL, which the process cannot catch: no destructor or exit
            // handler of it gets to run.
            QThread::usleep(static_cast<unsigned long>(killAfterUs));
            probe.kill();
        }
        EXPECT_TRUE(probe.waitForFinished(60000));
        run.savingMs = clock.elapsed();
        // Joins what was read while waiting with what was still in the pipe at the end.
        run.output = QString::fromUtf8(out + probe.readAll());
        run.killed = probe.exitStatus() == QProcess::CrashExit;
        return run;
    };

    // The new files, as saves that were not killed write them.
    QByteArray fresh[2];
    // How long an unkilled save takes for each option; the random moments below are drawn from
    // this range.
    qint64 savingUs[2] = { 0, 0 };
    for (const qint32 option : { 0, 1 }) {
        restore();
        const Run run = runProbe(option, 0, -1);
        ASSERT_TRUE(run.output.contains(QLatin1String("saved"))) << run.output.toStdString();
        fresh[option] = TestSupport::readFile(path);
        // With either option the new file begins with the old bytes and grows by an update, so the
        // byte limits can be laid out along its length.
        ASSERT_TRUE(fresh[option].startsWith(old));
        ASSERT_GT(fresh[option].size(), old.size());
        // At least 1000 us, so a save too quick for the millisecond clock still leaves a range to
        // draw from.
        savingUs[option] = std::max<qint64>(1000, run.savingMs * 1000);
    }

    // One way to end a save: by a byte limit, by a delay, or not at all.
    struct Case {
        QString name;
        qint32 option;
        qint64 limit;          // the write that passes it kills the save; 0 for none
        qint64 killAfterUs;    // -1 for none
    };
    QList<Case> cases;
    // Every 4 KB of the append, then past its end (the save completes).
    for (qint64 at = old.size(); at <= fresh[0].size() + 4096; at += 4096)
        cases.append({ QStringLiteral("in place, killed at byte %1").arg(at), 0, at, -1 });
    // A whole new file: every 4 KB of the copy and of its update.
    const qint64 step = std::max<qint64>(4096, fresh[1].size() / 16);
    // The step is 4096 bytes or a sixteenth of the new file, whichever is more: for 160,000 bytes
    // it is 10,000. The last limit lies past the end of the file, so that save completes.
    for (qint64 at = 0; at <= fresh[1].size() + step; at += step)
        cases.append({ QStringLiteral("whole file, killed at byte %1").arg(at), 1, at, -1 });
    // And at moments anywhere in a save, the same ones every run.
    QRandomGenerator random(49);
    // The options take turns, three cases each. The delay lies anywhere from 0 to the measured
    // length of an unkilled save.
    for (int k = 0; k < 6; ++k) {
        const qint32 option = k % 2;
        const qint64 after = random.bounded(static_cast<int>(savingUs[option] + 1));
        cases.append({ QStringLiteral("option %1, killed after %2 us").arg(option).arg(after), option, 0, after });
    }

    // The square and the 80 notes, sorted as text, because notes from the file and notes from the
    // cache need not come in the same order.
    QStringList expected { QStringLiteral("file square") };
    for (int i = 0; i < kNotes; ++i) expected << QStringLiteral("note %1").arg(i);
    std::sort(expected.begin(), expected.end());

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        restore();
        const Run run = runProbe(c.option, c.limit, c.killAfterUs);
        // A limit below the size of the finished file must have stopped the save. Otherwise the
        // case would pass without having tested a kill.
        if (c.limit > 0 && c.limit < fresh[c.option].size()) {
            EXPECT_TRUE(run.killed) << run.output.toStdString();
        }

        // The next opening: the file as it was or as the save wrote it, and every change
        // exactly once, from the file or from the cache; nothing said to be kept aside.
        auto doc = QYLPDFDocument::create(path);
        // No note may be set aside as belonging to a different file, whether the kill came before
        // or after the new file was in place.
        EXPECT_TRUE(doc->changesLeftForChangedFile().isEmpty());
        const QByteArray bytes = TestSupport::readFile(path);
        // Nothing in between is accepted: either the exact old bytes, or the reference save apart
        // from its times.
        EXPECT_TRUE(bytes == old || sameSave(bytes, fresh[c.option])) << "size " << bytes.size();
        QString report;
        EXPECT_TRUE(qpdfClean(path, &report)) << report.toStdString();
        // The whole lists are compared, so a note read from both the file and the cache shows up
        // as a double, and a lost one as a gap.
        QStringList shown = contentsOf(doc->loadPage(0)->annotations());
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown.join(QLatin1Char(',')).toStdString(), expected.join(QLatin1Char(',')).toStdString());
        EXPECT_EQ(hiddenSiblings(path), "");
        // The mark of a save must be gone too once the document has been opened, or a later
        // opening would meet it.
        EXPECT_FALSE(QFileInfo::exists(QYLPDFDocument::saveMarkPath(path)));

        // And the next save writes each change once.
        QYLError error;
        // This has to succeed as well after a save that had completed, when the notes are in the
        // file already.
        ASSERT_TRUE(doc->saveChange(0, &error)) << error.description().toStdString();
        EXPECT_TRUE(qpdfClean(path, &report)) << report.toStdString();
        const QList<QStringList> pages = fileContents(path);
        ASSERT_EQ(pages.size(), 1);
        QStringList written = pages[0];
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written.join(QLatin1Char(',')).toStdString(), expected.join(QLatin1Char(',')).toStdString());
        // The document is closed before the next round deletes the home it works in.
        doc.reset();
        // The first failing case ends the loop, which also leaves its files in the home.
        if (HasFailure()) break;
    }
}

// Changes beside a running save --------------------------------------------------------------------

TEST_F(SaveSafetyTest, EveryAddThatAnsweredYesWhileSavesRanIsInTheFile)
{
    const QString path = writeDocument(DocumentSpec());
    auto doc = QYLPDFDocument::create(path);
    auto page = doc->loadPage(0);
    ASSERT_TRUE(page->annotations().isEmpty());
    std::atomic<bool> done { false };
    // Only the adder writes these lists, and they are read after its join, so they need no lock.
    QStringList added, refusals;
    std::thread adder([&] {
        for (int i = 0; i < 400; ++i) {
            const QString contents = QStringLiteral("race %1").arg(i);
            QYLError error;
            // Only contents whose add answered true are recorded, since that answer is the promise
            // under test. The squares stand 20 to a row.
            if (page->addAnnotation(newAnnot(contents, 20 + i % 20 * 28, 20 + i / 20 * 36), &error)) added << contents;
            else if (refusals.size() < 5) refusals << error.description();
        }
        done.store(true);
    });
    // Written by the saver thread alone and read after its join.
    int saves = 0;
    std::thread saver([&] {
        while (!done.load()) {
            // A save that answers false is not counted and does not end the loop; at least one has
            // to succeed while the adds run.
            if (doc->saveChange(0)) ++saves;
            // Every save has the page load its lists again: a pause lets a few adds in
            // between, as a user's would be.
            QThread::msleep(400);
        }
    });
    adder.join();
    saver.join();
    QYLError error;
    // Writes the adds that came after the saver's last round. Both threads have ended, so nothing
    // else touches the document.
    ASSERT_TRUE(doc->saveChange(0, &error)) << error.description().toStdString();
    EXPECT_GT(saves, 0);
    // No add may have been refused either; the first few reasons are printed if one was.
    EXPECT_EQ(added.size(), 400) << refusals.join(QLatin1Char('\n')).toStdString();
    const QList<QStringList> pages = fileContents(path);
    ASSERT_EQ(pages.size(), 1);
    QStringList written = pages[0];
    std::sort(written.begin(), written.end());
    std::sort(added.begin(), added.end());
    // Equal sorted lists rule out both a lost add and one written twice by two saves.
    EXPECT_EQ(written.join(QLatin1Char(',')).toStdString(), added.join(QLatin1Char(',')).toStdString());
    QString report;
    EXPECT_TRUE(qpdfClean(path, &report)) << report.toStdString();
}

// A process killed after adds ----------------------------------------------------------------------

// Adds in a process of their own, killed at a moment between two adds (after it reported a
// number of them): every add that answered YES is shown by the next opening and written by
// its save.
TEST_F(SaveSafetyTest, EveryAddThatAnsweredYesSurvivesAKillOfTheProcess)
{
    // A fixed seed gives the same row of delays in each run.
    QRandomGenerator random(93);
    for (const int seen : { 1, 6, 40, 150 }) {
        SCOPED_TRACE(seen);
        // Each round has a file of its own, since the home is not renewed inside the loop.
        const QString path = writeDocument(oneSquare(), QStringLiteral("adds-%1.pdf").arg(seen));
        QProcess probe;
        probe.setProcessEnvironment(probeEnvironment());
        // Asks for far more adds than the highest count waited for, so the process should still be
        // adding when it is killed.
        probe.start(QStringLiteral(FOLIVEX_SAVE_KILL_PROBE), { path, QStringLiteral("add"), QStringLiteral("100000") });
        ASSERT_TRUE(probe.waitForStarted());
        QByteArray out;
        // Counts the reports in all output so far, because a read may bring several lines or part
        // of one.
        while (out.count("added ") < seen && probe.state() != QProcess::NotRunning) {
            probe.waitForReadyRead(100);
            out += probe.readAllStandardOutput();
        }
        // A wait of 0 to 1999 us moves the kill away from the moment of the report, so it may fall
        // in the middle of a later add.
        QThread::usleep(static_cast<unsigned long>(random.bounded(2000)));
        probe.kill();
        ASSERT_TRUE(probe.waitForFinished(60000));
        // Adds reported between the last read and the kill are still in the pipe, and they count
        // as answered too.
        out += probe.readAllStandardOutput();
        EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit) << out.toStdString();
        // Whole lines only: the last one may have been cut by the kill.
        QList<QByteArray> lines = out.split('\n');
        // Splitting leaves a piece after the last line break: "added 1\nadd" gives "added 1" and
        // "add", and the second is dropped. After a complete last line that piece is empty.
        lines.removeLast();
        QStringList answered;
        // The whole line is kept, because the checks below look for an annotation whose Contents
        // are that same text.
        for (const QByteArray &line : lines)
            if (line.startsWith("added ")) answered << QString::fromLatin1(line);
        ASSERT_GE(answered.size(), seen);

        auto doc = QYLPDFDocument::create(path);
        const QStringList shown = contentsOf(doc->loadPage(0)->annotations());
        // Looks for missing notes only. One add may have been stored just before the kill and
        // never reported, so extra notes are allowed.
        QStringList missing;
        for (const QString &a : answered)
            if (!shown.contains(a)) missing << a;
        EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char(',')).toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("file square")));
        QYLError error;
        ASSERT_TRUE(doc->saveChange(0, &error)) << error.description().toStdString();
        const QStringList written = fileContents(path).value(0);
        for (const QString &a : answered) EXPECT_TRUE(written.contains(a)) << a.toStdString();
        QString report;
        EXPECT_TRUE(qpdfClean(path, &report)) << report.toStdString();
    }
}

// The file as other programs see it ----------------------------------------------------------------

TEST_F(SaveSafetyTest, AWholeFileSaveKeepsTheModeAndTheUserAttributes)
{
    const QString path = writeDocument(oneSquare());
    const QByteArray native = QFile::encodeName(path);
    // Access for the owner alone differs from what a new file usually gets, so a save that forgot
    // to carry the mode over would show.
    ASSERT_EQ(::chmod(native.constData(), 0600), 0);
    const QByteArray tag = "\x03";
    // Not every file system takes user attributes; without them there is nothing to check, and the
    // test is skipped.
    if (::setxattr(native.constData(), "user.ColorTag", tag.constData(), size_t(tag.size()), 0) != 0)
        GTEST_SKIP() << "the file system holds no user attributes";
    auto doc = QYLPDFDocument::create(path);
    ASSERT_TRUE(doc->loadPage(0)->addAnnotation(newAnnot(QStringLiteral("tagged"))));
    QYLError error;
    // Option 1 writes a whole new file, which starts without the old one's mode and attributes
    // unless the save sets them.
    ASSERT_TRUE(doc->saveChange(1, &error)) << error.description().toStdString();
    struct stat st;
    ASSERT_EQ(::stat(native.constData(), &st), 0);
    // The mask removes the file type and keeps the permission bits with the set-id and sticky
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    char value[16] = {};
    const ssize_t got = ::getxattr(native.constData(), "user.ColorTag", value, sizeof value);
    // getxattr answers -1 on failure. Raised to 0 it gives an empty array, which differs from the
    // tag; a negative length would make QByteArray read up to the first zero byte.
    EXPECT_EQ(QByteArray(value, int(std::max<ssize_t>(got, 0))), tag);
    EXPECT_EQ(fileContents(path).value(0), (QStringList { QStringLiteral("file square"), QStringLiteral("tagged") }));
    EXPECT_EQ(hiddenSiblings(path), "");
}

TEST_F(SaveSafetyTest, AFileAnotherProgramChangedIsNotOverwritten)
{
    // act plays the other program between the opening and the save, and cause is a piece of the
    // message the refused save must give.
    struct Case {
        const char *name;
        std::function<void(const QString &path)> act;
        const char *cause;
    };
    const Case cases[] = {
        { "a new version renamed into place",
          [](const QString &path) {
              // The new version is written beside the file and renamed over it, so the path leads
              // to a different file than the one that was opened.
              ASSERT_TRUE(writePdf(path + QStringLiteral(".new"), DocumentSpec()));
              ASSERT_EQ(::rename(QFile::encodeName(path + QStringLiteral(".new")).constData(), QFile::encodeName(path).constData()), 0);
          },
          "changed since it was opened" },
        { "an update appended",
          [](const QString &path) {
              // Here the file remains the same one and only grows. The added line is a PDF
              // comment.
              QFile file(path);
              ASSERT_TRUE(file.open(QIODevice::Append));
              file.write("% another program's update\n");
          },
          "changed since it was opened" },
        { "made read-only",
          [](const QString &path) { ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0); },
          "read-only" },
    };
    for (const qint32 option : { 1, 0 }) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", option " + std::to_string(option));
            TestSupport::freshHome();
            AppPaths::ensureFolders();
            const QString path = writeDocument(oneSquare());
            auto doc = QYLPDFDocument::create(path);
            ASSERT_TRUE(doc->loadPage(0)->addAnnotation(newAnnot(QStringLiteral("mine"))));
            c.act(path);
            // Read after the other program has acted: its bytes, not those of the opening, are
            // what the save must leave alone.
            const QByteArray theirs = TestSupport::readFile(path);
            QYLError error;
            EXPECT_FALSE(doc->saveChange(option, &error));
            EXPECT_TRUE(error.description().contains(QLatin1String(c.cause))) << error.description().toStdString();
            EXPECT_EQ(TestSupport::readFile(path), theirs);
            EXPECT_EQ(hiddenSiblings(path), "");
            // A refused save must not cost the user the change, so the added annotation is still
            // recorded for page 0.
            EXPECT_EQ(doc->dbManager()->addedAnnotationsAtPage(0).size(), 1) << "the change waits in the cache";
        }
    }
}

TEST_F(SaveSafetyTest, AFileDeletedWhileOpenIsWrittenBackByTheSave)
{
    // Both options are tried, as neither finds a file at the path to append to or to copy.
    for (const qint32 option : { 0, 1 }) {
        SCOPED_TRACE("option " + std::to_string(option));
        TestSupport::freshHome();
        AppPaths::ensureFolders();
        const QString path = writeDocument(oneSquare());
        {
            auto doc = QYLPDFDocument::create(path);
            ASSERT_TRUE(doc->loadPage(0)->addAnnotation(newAnnot(QStringLiteral("kept"))));
            // From here to the save the path has no file, so the old content has to come from what
            // the open document still holds.
            ASSERT_TRUE(QFile::remove(path));
            QYLError error;
            ASSERT_TRUE(doc->saveChange(option, &error)) << error.description().toStdString();
            // With the change in the file, nothing may be left waiting in the cache.
            EXPECT_FALSE(doc->hasUnsavedChangeLastSession());
            // Saved again, it appends to the file it wrote back.
            ASSERT_TRUE(doc->loadPage(0)->addAnnotation(newAnnot(QStringLiteral("later"), 200, 200)));
            ASSERT_TRUE(doc->saveChange(0, &error)) << error.description().toStdString();
        }
        QString report;
        EXPECT_TRUE(qpdfClean(path, &report)) << report.toStdString();
        EXPECT_EQ(fileContents(path).value(0),
                  (QStringList { QStringLiteral("file square"), QStringLiteral("kept"), QStringLiteral("later") }));
        // A new opening must agree with the file: the three annotations once each, and none
        // offered again from the cache.
        auto reopened = QYLPDFDocument::create(path);
        EXPECT_FALSE(reopened->hasUnsavedChangeLastSession());
        EXPECT_TRUE(reopened->changesLeftForChangedFile().isEmpty());
        EXPECT_EQ(contentsOf(reopened->loadPage(0)->annotations()),
                  (QStringList { QStringLiteral("file square"), QStringLiteral("kept"), QStringLiteral("later") }));
    }
}

// A completed save whose old cache folder cannot be removed leaves nothing that a later
// opening takes for changes kept aside.
TEST_F(SaveSafetyTest, ACompletedSaveLeavesNoChangesKeptAside)
{
    for (const qint32 option : { 0, 1 }) {
        SCOPED_TRACE("option " + std::to_string(option));
        TestSupport::freshHome();
        AppPaths::ensureFolders();
        const QString path = writeDocument(oneSquare());
        // Asked for before the save, while the path still has the file on which the change is
        // made.
        const QString folder = QYLPDFDocument::cachedDirectoryPathForFileAtPath(path);
        {
            auto doc = QYLPDFDocument::create(path);
            ASSERT_TRUE(doc->loadPage(0)->addAnnotation(newAnnot(QStringLiteral("saved"))));
            // A folder whose entries cannot go (its database among them).
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
            // Mode 0555 takes away write permission on the folder, which is what removing an entry
            // needs, whatever the modes of the files in it. A process running as root is not held
            // back by this.
            QYLError error;
            ASSERT_TRUE(doc->saveChange(option, &error)) << error.description().toStdString();
        }
        // The old folder may still be there with the saved note in its database. The note must
        // show once, from the file, and must not be reported as kept aside.
        auto reopened = QYLPDFDocument::create(path);
        EXPECT_TRUE(reopened->changesLeftForChangedFile().isEmpty());
        EXPECT_EQ(contentsOf(reopened->loadPage(0)->annotations()), (QStringList { QStringLiteral("file square"), QStringLiteral("saved") }));
        // Gives the folders their write permission back, so the home can be deleted afterwards.
        for (const QFileInfo &info : QDir(QYLPDFDocument::sessionCacheRoot()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
            ::chmod(QFile::encodeName(info.absoluteFilePath()).constData(), 0755);
    }
}

// Changes the cache does not hold --------------------------------------------------------------------

TEST_F(SaveSafetyTest, AFormChangeTheCacheCannotHoldAnswersNo)
{
    const QString path = writeDocument(DocumentSpec());
    auto doc = QYLPDFDocument::create(path);
    // The first update, with the cache open, shows the normal answer: it succeeds and marks the
    // document as changed.
    ASSERT_TRUE(doc->createEmptyFormIfNeeded());
    EXPECT_TRUE(doc->updateAcroForm());
    EXPECT_TRUE(doc->hasChange());
    // The flag is cleared so that the check at the end can tell whether the failed update set it
    // again.
    doc->setDocumentDataChanged(false);
    // With its database closed, the cache can take no more changes, which stands in for any
    // failure to write it.
    doc->dbManager()->close();
    QYLError error;
    EXPECT_FALSE(doc->updateAcroForm(&error));
    EXPECT_FALSE(error.isNull());
    // A change that was not recorded must not be announced as one waiting to be saved.
    EXPECT_FALSE(doc->hasChange());
}

// Page edits ---------------------------------------------------------------------------------------

TEST_F(SaveSafetyTest, PendingAnnotationsStayOnTheirPageThroughPageEdits)
{
    // An edit of a document of five pages, with the index at which the page that was at 3 must
    // then be found, and the page count.
    struct Case {
        const char *name;
        std::function<void(const QYLPDFDocumentPtr &)> edit;
        int pageAfter;   // where the page that showed the annotations (index 3) is then
        int pages;
    };
    // Deleting page 0, or moving page 1 behind it, brings index 3 down to 2; a page inserted after
    // the first takes it to 4; deleting page 4 leaves it where it was.
    const Case cases[] = {
        { "page 0 deleted", [](const QYLPDFDocumentPtr &d) { d->deletePage(0); }, 2, 4 },
        { "the page moved to the front", [](const QYLPDFDocumentPtr &d) { d->pushPagesFrom(3, 0); }, 0, 5 },
        { "a page moved past it", [](const QYLPDFDocumentPtr &d) { d->pushPagesFrom(1, 4); }, 2, 5 },
        { "a new page inserted before it", [](const QYLPDFDocumentPtr &d) { ASSERT_TRUE(d->insertNewPageAfter(0, QString())); }, 4, 6 },
        { "a later page deleted", [](const QYLPDFDocumentPtr &d) { d->deletePage(4); }, 3, 4 },
    };
    for (const qint32 option : { 0, 1 }) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", option " + std::to_string(option));
            TestSupport::freshHome();
            AppPaths::ensureFolders();
            const QString path = AppPaths::documents() + QStringLiteral("/pages.pdf");
            ASSERT_TRUE(TestSupport::writeFile(path, simplePdf(5)));
            auto doc = QYLPDFDocument::create(path);
            // The page's own text is read before the edit, so the page can be recognised later by
            // its content and not by its index alone.
            const QString shown = pageText(path, 3);
            ASSERT_FALSE(shown.isEmpty());
            ASSERT_TRUE(doc->loadPage(3)->addAnnotation(newAnnot(QStringLiteral("pending"))));
            // One changed file annotation on another page, recorded before the edit too.
            ASSERT_TRUE(doc->loadPage(1)->addAnnotation(newAnnot(QStringLiteral("on the second page"))));
            // Both notes are recorded under the old page numbers at this point. The edit has to
            // renumber them, or the save would put them on the wrong pages.
            c.edit(doc);
            ASSERT_EQ(doc->pageCount(), c.pages);
            // Checked before the save as well, so a failure tells whether the open document or the
            // writing went wrong.
            EXPECT_EQ(contentsOf(doc->loadPage(c.pageAfter)->annotations()), QStringList { QStringLiteral("pending") });
            QYLError error;
            ASSERT_TRUE(doc->saveChange(option, &error)) << error.description().toStdString();
            const QList<QStringList> pages = fileContents(path);
            ASSERT_EQ(pages.size(), c.pages);
            // The note must be on exactly one page, at the expected index, and that page must
            // carry the text noted at the start. A note left behind by the move, or copied, fails
            // one of these.
            int found = 0;
            for (int i = 0; i < pages.size(); ++i) {
                if (!pages[i].contains(QStringLiteral("pending"))) continue;
                ++found;
                EXPECT_EQ(i, c.pageAfter);
                EXPECT_EQ(pageText(path, i), shown);
            }
            EXPECT_EQ(found, 1);
        }
    }
}

// A damaged cache database ---------------------------------------------------------------------------

TEST_F(SaveSafetyTest, ADamagedCacheIsKeptAsideAndWhatReadsBackIsSaved)
{
    const QString path = writeDocument(oneSquare());
    {
        auto doc = QYLPDFDocument::create(path);
        // The document closes at the end of this block without a save, so the three notes exist
        // only in its cache.
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(doc->loadPage(0)->addAnnotation(newAnnot(QStringLiteral("pending %1").arg(i), 20 + 80 * i)));
    }
    // Another program writes over the database's first page.
    const QString dbPath = QYLPDFDocument::dbPathForFileAtPath(path);
    {
        QFile file(dbPath);
        // ReadWrite does not cut the file short, so only the first 4096 bytes become zero and the
        // rest of the database stays as it was.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_EQ(file.write(QByteArray(4096, '\0')), 4096);
    }
    // Kept for comparison with the file set aside, which must hold these same bytes.
    const QByteArray damaged = TestSupport::readFile(dbPath);

    auto doc = QYLPDFDocument::create(path);
    const QString kept = doc->cacheKeptAside();
    ASSERT_FALSE(kept.isEmpty()) << "the user is told";
    EXPECT_EQ(TestSupport::readFile(kept), damaged) << "nothing is deleted";
    // Notes recovered from the damaged database count as unsaved changes of the last session.
    EXPECT_TRUE(doc->hasUnsavedChangeLastSession());
    // The file's own square comes first, then the notes in the order they were added. The open
    // page and the saved file are both held to this order.
    const QStringList pending { QStringLiteral("file square"), QStringLiteral("pending 0"), QStringLiteral("pending 1"),
                                QStringLiteral("pending 2") };
    EXPECT_EQ(contentsOf(doc->loadPage(0)->annotations()), pending);
    QYLError error;
    ASSERT_TRUE(doc->saveChangeAndReopen(0, &error)) << error.description().toStdString();
    EXPECT_EQ(fileContents(path).value(0), pending);
    // Closes the document, so that the opening below starts from what is on disk.
    doc.reset();

    // Once: the next opening finds a sound cache.
    auto reopened = QYLPDFDocument::create(path);
    EXPECT_TRUE(reopened->cacheKeptAside().isEmpty());
    // The copy set aside outlives both the save and the next opening.
    EXPECT_TRUE(QFileInfo::exists(kept));
}
