// Saving: incremental update in place, save as a new file, and their safety checks.
#include "PopplerFixtures.h"
#include "PDFEngines/PopplerAdditions/PDFDocAdditions.h"
#include "PDFEngines/PopplerAdditions/PopplerDocumentEditor.h"
#include "platform/QYLError.h"

#include <poppler/PDFDoc.h>
#include <poppler/XRef.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace PopplerFixtures;

namespace {

struct OpenedFile {
    QString path;
    QByteArray original;
    std::unique_ptr<PDFDoc> doc;
    std::unique_ptr<PopplerDocumentEditor> editor;
};

OpenedFile openFixture(const QByteArray &bytes, const QString &name = QStringLiteral("doc.pdf"))
{
    OpenedFile f;
    f.path = freshFolder() + QLatin1Char('/') + name;
    writeFile(f.path, bytes);
    f.original = bytes;
    f.doc = open(f.path);
    f.editor = std::make_unique<PopplerDocumentEditor>(f.doc.get());
    return f;
}

OpenedFile reopen(const QString &path)
{
    OpenedFile f;
    f.path = path;
    f.original = readFile(path);
    f.doc = open(path);
    f.editor = std::make_unique<PopplerDocumentEditor>(f.doc.get());
    return f;
}

// The number after the last "startxref".
long long lastStartXRef(const QByteArray &bytes)
{
    const int at = bytes.lastIndexOf("startxref");
    return at < 0 ? -1 : bytes.mid(at + 9).trimmed().split('\r').first().split('\n').first().toLongLong();
}

QString appendedText(const OpenedFile &f)
{
    const QByteArray now = readFile(f.path);
    return QString::fromLatin1(now.mid(f.original.size()));
}

// A fixture turned into other forms by qpdf (object streams, linearized, encrypted).
QString qpdfVariant(const QByteArray &bytes, const QStringList &options)
{
    const QString folder = freshFolder();
    const QString in = folder + QLatin1String("/in.pdf");
    const QString out = folder + QLatin1String("/out.pdf");
    writeFile(in, bytes);
    QStringList args = options;
    args << in << out;
    QString text;
    const int code = runQpdf(args, &text);
    EXPECT_TRUE(code == 0 || code == 3) << text.toStdString();
    return out;
}

} // namespace

TEST(PopplerSaving, SaveAsWithoutChangesIsByteIdentical)
{
    OpenedFile f = openFixture(simpleDocument(3));
    const QString target = freshFolder() + QLatin1String("/copy.pdf");
    ASSERT_TRUE(f.editor->writePDFFile(target));
    EXPECT_EQ(readFile(target), f.original);
    EXPECT_EQ(readFile(f.path), f.original);
}

TEST(PopplerSaving, UnchangedInPlaceSaveAppendsOnlyEntryZero)
{
    OpenedFile f = openFixture(simpleDocument(2));
    const long long oldStartXRef = lastStartXRef(f.original);
    ASSERT_TRUE(f.editor->writePDFFile(f.path));
    const QByteArray now = readFile(f.path);
    ASSERT_TRUE(now.startsWith(f.original));
    const QString added = appendedText(f);
    // Nothing between the old last byte and the section, one subsection of entry 0 only.
    EXPECT_TRUE(added.startsWith(QLatin1String("xref\r\n0 1\r\n0000000000 65535 f\r\ntrailer\r\n"))) << added.toStdString();
    EXPECT_TRUE(added.contains(QStringLiteral("/Prev %1").arg(oldStartXRef))) << added.toStdString();
    EXPECT_TRUE(added.contains(QLatin1String("/Size 8 ")));
    EXPECT_TRUE(added.endsWith(QStringLiteral("\r\nstartxref\r\n%1\r\n%%EOF\r\n").arg(f.original.size()))) << added.toStdString();
    EXPECT_EQ(added.count(QLatin1String(" obj")), 0);
    EXPECT_TRUE(qpdfCheckClean(f.path));
}

TEST(PopplerSaving, OneRotatedPageAppendsOneObject)
{
    OpenedFile f = openFixture(simpleDocument(3));
    const Ref page = f.editor->lookupPageRef(1);
    ASSERT_TRUE(f.editor->rotatePageAtIndex(1, 90));
    ASSERT_TRUE(f.editor->writePDFFile(f.path));
    const QByteArray now = readFile(f.path);
    ASSERT_TRUE(now.startsWith(f.original)) << "the original bytes must stay an exact prefix";
    const QString added = appendedText(f);
    EXPECT_TRUE(added.startsWith(QStringLiteral("%1 %2 obj <<").arg(page.num).arg(page.gen))) << added.toStdString();
    EXPECT_EQ(added.count(QLatin1String(" obj ")), 1);
    const QString entry = QStringLiteral("%1").arg(f.original.size(), 10, 10, QLatin1Char('0'));
    // Entry 0 heads the chain of free numbers of the update: 1, the lowest number it leaves out.
    EXPECT_TRUE(added.contains(QStringLiteral("xref\r\n0 1\r\n0000000001 65535 f\r\n%1 1\r\n%2 00000 n\r\n").arg(page.num).arg(entry)))
        << added.toStdString();
    EXPECT_TRUE(added.contains(QStringLiteral("/Prev %1").arg(lastStartXRef(f.original))));
    QString check;
    EXPECT_TRUE(qpdfCheckClean(f.path, &check)) << check.toStdString();

    OpenedFile again = reopen(f.path);
    ASSERT_TRUE(again.doc->isOk());
    EXPECT_EQ(again.editor->page(1)->getRotate(), 90);
    EXPECT_EQ(pageNumbersShown(again.doc.get()), (std::vector<int> { 0, 1, 2 }));
}

TEST(PopplerSaving, TwoInPlaceSavesListTheChangesAgainWithTheSamePrev)
{
    OpenedFile f = openFixture(simpleDocument(2));
    const long long prev = lastStartXRef(f.original);
    ASSERT_TRUE(f.editor->rotatePageAtIndex(0, 180));
    ASSERT_TRUE(f.editor->saveIncrementalUpdateInPlace());
    const QByteArray first = readFile(f.path);
    ASSERT_TRUE(f.editor->rotatePageAtIndex(1, 270));
    ASSERT_TRUE(f.editor->saveIncrementalUpdateInPlace());
    const QByteArray second = readFile(f.path);
    ASSERT_TRUE(second.startsWith(first));
    const QString tail = QString::fromLatin1(second.mid(first.size()));
    EXPECT_EQ(tail.count(QLatin1String(" obj ")), 2);
    EXPECT_TRUE(tail.contains(QStringLiteral("/Prev %1").arg(prev)));
    EXPECT_TRUE(qpdfCheckClean(f.path));
    OpenedFile again = reopen(f.path);
    EXPECT_EQ(again.editor->page(0)->getRotate(), 180);
    EXPECT_EQ(again.editor->page(1)->getRotate(), 270);
}

TEST(PopplerSaving, XRefStreamFileGetsSizeNPlusOneAndW142)
{
    const QString variant = qpdfVariant(simpleDocument(3), { QStringLiteral("--object-streams=generate") });
    OpenedFile f = reopen(variant);
    ASSERT_TRUE(f.doc->isOk());
    ASSERT_TRUE(f.doc->getXRef()->isXRefStream());
    const int n = f.doc->getXRef()->getNumObjects();
    const Ref page = f.editor->lookupPageRef(2);
    ASSERT_TRUE(f.editor->rotatePageAtIndex(2, 90));
    ASSERT_TRUE(f.editor->writePDFFile(f.path));
    const QString added = appendedText(f);
    // The page sat in an object stream: written as a plain object with generation 0.
    EXPECT_TRUE(added.startsWith(QStringLiteral("%1 0 obj ").arg(page.num))) << added.toStdString();
    EXPECT_TRUE(added.contains(QStringLiteral("%1 0 obj").arg(n))) << added.toStdString();
    EXPECT_TRUE(added.contains(QStringLiteral("/Size %1").arg(n + 1))) << added.toStdString();
    EXPECT_TRUE(added.contains(QRegularExpression(QStringLiteral("/W \\[1 4 2 ?\\]")))) << added.toStdString();
    EXPECT_TRUE(added.contains(QLatin1String("/Type /XRef")));
    QString check;
    EXPECT_TRUE(qpdfCheckClean(f.path, &check)) << check.toStdString();
    OpenedFile again = reopen(f.path);
    ASSERT_TRUE(again.doc->isOk());
    EXPECT_EQ(again.editor->page(2)->getRotate(), 90);
    EXPECT_EQ(again.editor->pageCount(), 3);
}

TEST(PopplerSaving, SaveAsWithChangesIsTheCopyFollowedByTheUpdate)
{
    OpenedFile f = openFixture(simpleDocument(3));
    ASSERT_TRUE(f.editor->deletePage(0));
    const QString target = freshFolder() + QLatin1String("/copy.pdf");
    ASSERT_TRUE(f.editor->writePDFFile(target));
    const QByteArray copy = readFile(target);
    EXPECT_TRUE(copy.startsWith(f.original));
    EXPECT_EQ(readFile(f.path), f.original) << "the open file is left alone";
    EXPECT_TRUE(qpdfCheckClean(target));
    auto doc = open(target);
    EXPECT_EQ(pageNumbersShown(doc.get()), (std::vector<int> { 1, 2 }));
    // No temporary file stays next to the target.
    EXPECT_EQ(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(PopplerSaving, AFileGrownByAnotherWriterIsRefused)
{
    OpenedFile f = openFixture(simpleDocument(2));
    ASSERT_TRUE(f.editor->rotatePageAtIndex(0, 90));
    {
        QFile other(f.path);
        ASSERT_TRUE(other.open(QIODevice::Append));
        other.write("\n% appended by another program\n");
    }
    const QByteArray grown = readFile(f.path);
    QYLError error;
    EXPECT_FALSE(f.editor->writePDFFile(f.path, &error));
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(readFile(f.path), grown);
}

TEST(PopplerSaving, AFileReplacedAtItsPathIsNeitherAppendedToNorOverwritten)
{
    OpenedFile f = openFixture(simpleDocument(2));
    ASSERT_TRUE(f.editor->rotatePageAtIndex(0, 90));
    const QString other = QFileInfo(f.path).absolutePath() + QLatin1String("/other.pdf");
    const QByteArray otherBytes = simpleDocument(4);
    writeFile(other, otherBytes);
    ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(f.path).constData()), 0);
    EXPECT_FALSE(f.editor->writePDFFile(f.path));
    EXPECT_EQ(readFile(f.path), otherBytes);
}

TEST(PopplerSaving, AReadOnlyFileAnswersNoWithItsLengthUnchanged)
{
    OpenedFile f = openFixture(simpleDocument(2));
    ASSERT_TRUE(f.editor->rotatePageAtIndex(0, 90));
    ASSERT_EQ(::chmod(QFile::encodeName(f.path).constData(), 0444), 0);
    EXPECT_FALSE(f.editor->writePDFFile(f.path));
    EXPECT_EQ(QFileInfo(f.path).size(), f.original.size());
    ::chmod(QFile::encodeName(f.path).constData(), 0644);
}

TEST(PopplerSaving, AWriteThatFailsPartWayLeavesTheOldBytes)
{
    OpenedFile f = openFixture(simpleDocument(2));
    ASSERT_TRUE(f.editor->rotatePageAtIndex(0, 90));
    // Let the file grow by a few bytes only: the write fails inside the update.
    struct rlimit old;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    limited.rlim_cur = static_cast<rlim_t>(f.original.size() + 20);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool saved = f.editor->saveIncrementalUpdateInPlace();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(saved);
    EXPECT_EQ(readFile(f.path), f.original);
    // The file was not marked changed by the failure: the next save goes through.
    EXPECT_TRUE(f.editor->saveIncrementalUpdateInPlace());
    EXPECT_TRUE(qpdfCheckClean(f.path));
}

TEST(PopplerSaving, ALinearizedFileTakesPrevFromItsFirstSection)
{
    const QString variant = qpdfVariant(simpleDocument(4), { QStringLiteral("--linearize") });
    OpenedFile f = reopen(variant);
    ASSERT_TRUE(f.doc->isOk());
    ASSERT_TRUE(f.doc->isLinearized());
    const int endobj = f.original.indexOf("endobj");
    int expected = endobj + 6;
    while (expected < f.original.size() && QByteArray(" \t\r\n\f").contains(f.original.at(expected))) ++expected;
    EXPECT_EQ(PDFDocAdditions::startXRefOffset(f.doc.get()), expected);
    EXPECT_EQ(f.editor->previousXRefOffset(), expected);

    // Page lookups follow the edited tree, not the linearization data.
    ASSERT_TRUE(f.editor->deletePage(0));
    EXPECT_EQ(f.editor->pageCount(), 3);
    EXPECT_EQ(f.doc->getCatalog()->getNumPages(), 3);
    ASSERT_TRUE(f.editor->rotatePageAtIndex(0, 90));
    EXPECT_EQ(f.editor->page(0)->getRotate(), 90);
    ASSERT_TRUE(f.editor->writePDFFile(f.path));
    QString check;
    EXPECT_TRUE(qpdfCheckClean(f.path, &check)) << check.toStdString();
    OpenedFile again = reopen(f.path);
    EXPECT_EQ(pageNumbersShown(again.doc.get()), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ(again.editor->page(0)->getRotate(), 90);
}

TEST(PopplerSaving, AnEncryptedFileIsUpdatedWithItsOwnKey)
{
    const QString variant = qpdfVariant(simpleDocument(2), { QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"),
                                                             QStringLiteral("128"), QStringLiteral("--use-aes=y"), QStringLiteral("--") });
    auto doc = open(variant, "user");
    ASSERT_TRUE(doc->isOk());
    ASSERT_TRUE(doc->isEncrypted());
    PopplerDocumentEditor editor(doc.get());
    ASSERT_TRUE(editor.insertPageWithPDFTemplateAtPath({}, QRectF(0, 0, 300, 400), 0, 2));
    ASSERT_TRUE(editor.writePDFFile(variant));
    QString check;
    const int code = runQpdf({ QStringLiteral("--check"), QStringLiteral("--password=user"), variant }, &check);
    EXPECT_EQ(code, 0) << check.toStdString();
    auto again = open(variant, "user");
    ASSERT_TRUE(again->isOk());
    EXPECT_EQ(PopplerDocumentEditor(again.get()).pageCount(), 3);
    EXPECT_EQ(pageNumbersShown(again.get()), (std::vector<int> { 0, 1, -1 }));
}
