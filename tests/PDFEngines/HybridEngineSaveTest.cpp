// Saving through the engine interface: an incremental update appended to the document's
// own file (then the display reads the grown file), or a copy of the file as opened with
// the same update; a file that is not the one opened, or read-only, is never written.
#include "HybridEngineTestSupport.h"
#include "PDFEngines/QYLPDFHybridEngine.h"
#include "PopplerFixtures.h"
#include "platform/QYLError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace HybridEngineTestSupport;
using namespace PopplerFixtures;

namespace {

// Holds only what saves have added, provided the file still begins with the original bytes, which
// the tests check separately. Latin-1 maps each byte to one character, so binary stream data in
// the update cannot disturb a text search.
QString appended(const OpenedEngine &f)
{
    return QString::fromLatin1(readFile(f.path).mid(f.original.size()));
}

} // namespace

TEST(HybridEngineSave, InPlaceSaveAppendsTheChangesAndTheDisplayReadsTheGrownFile)
{
    MirrorKitEngineScope scope;
    OpenedEngine f = openBytes(simpleDocument(3));
    // Taken before the save, so the comparison further down can show that saving put another
    // display engine in place.
    auto kit = MirrorKitEngineScope::of(f.engine);
    ASSERT_TRUE(f.engine->rotatePageAtIndex(0, 90));
    QYLError error;
    ASSERT_TRUE(f.engine->writePDFFile(f.path, &error)) << error.description().toStdString();
    // Kept for the second save, which has to preserve the first update as well as the original
    // bytes.
    const QByteArray saved = readFile(f.path);
    ASSERT_TRUE(saved.startsWith(f.original));
    const QString update = appended(f);
    // One object, the rotated page under its own number.
    EXPECT_EQ(update.count(QLatin1String(" obj ")), 1) << update.toStdString();
    // Page index 0 is object 4 in this fixture. The update redefines that number directly at the
    // old end of the file instead of giving the page a new one.
    EXPECT_TRUE(update.startsWith(QLatin1String("4 0 obj "))) << update.toStdString();
    QString check;
    EXPECT_TRUE(qpdfClean(f.path, {}, &check)) << check.toStdString();
    EXPECT_EQ(rotations(f.path), (std::vector<int> { 90, 0, 0 }));

    auto display = MirrorKitEngineScope::of(f.engine);
    EXPECT_NE(display, kit);
    EXPECT_EQ(display->pageRotate(0), 90);  // read from the file, not told

    // The engine goes on: another edit and another save append a second section.
    ASSERT_TRUE(f.engine->deletePage(1));
    ASSERT_TRUE(f.engine->writePDFFile(f.path));
    EXPECT_TRUE(readFile(f.path).startsWith(saved));
    EXPECT_TRUE(qpdfClean(f.path, {}, &check)) << check.toStdString();
    EXPECT_EQ(pagesShown(f.path), (std::vector<int> { 0, 2 }));
    EXPECT_EQ(rotations(f.path), (std::vector<int> { 90, 0 }));

    // The page count now has to come from the original plus two appended sections: three pages
    // less the deleted one. The page at index 1 is fixture page 2, and its reference must lead
    // back to index 1, not to its former place.
    f.engine->reopenDocument();
    EXPECT_EQ(f.engine->pageCount(), 2);
    EXPECT_EQ(f.engine->lookupPageNumberFromPageRef(f.engine->lookupPageRef(1)), 1);
}

TEST(HybridEngineSave, ASaveToAnotherPathCopiesTheFileAndLeavesTheDocumentAsItIs)
{
    MirrorKitEngineScope scope;
    OpenedEngine f = openBytes(simpleDocument(3));
    auto kit = MirrorKitEngineScope::of(f.engine);
    const QString folder = freshFolder();
    // Nothing has been edited yet, so the copy must equal the original byte for byte, with no
    // empty update added.
    const QString unchanged = folder + QLatin1String("/unchanged.pdf");
    ASSERT_TRUE(f.engine->writePDFFile(unchanged));
    EXPECT_EQ(readFile(unchanged), f.original);

    // Moves the last page to the front: 0, 1, 2 becomes 2, 0, 1.
    ASSERT_TRUE(f.engine->pushPagesFrom(2, 0));
    const QString changed = folder + QLatin1String("/changed.pdf");
    ASSERT_TRUE(f.engine->writePDFFile(changed));
    EXPECT_TRUE(readFile(changed).startsWith(f.original));
    QString check;
    EXPECT_TRUE(qpdfClean(changed, {}, &check)) << check.toStdString();
    EXPECT_EQ(pagesShown(changed), (std::vector<int> { 2, 0, 1 }));
    // The document's own file and display are untouched; no temporary file stays behind.
    EXPECT_EQ(readFile(f.path), f.original);
    EXPECT_EQ(MirrorKitEngineScope::of(f.engine), kit);
    EXPECT_EQ(kit->calls(), QStringList { "push 2 0" });
    // The two files are unchanged.pdf and changed.pdf. Hidden files are listed too, so a leftover
    // temporary with a leading dot would be counted.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

TEST(HybridEngineSave, TheOwnFileIsKnownByIdentityNotBySpelling)
{
    MirrorKitEngineScope scope;
    OpenedEngine f = openBytes(simpleDocument(2));
    const QFileInfo info(f.path);
    const QString folder = info.absolutePath();
    const QString link = freshFolder() + QLatin1String("/link.pdf");
    ASSERT_TRUE(QFile::link(f.path, link));
    // Two detours through the document's own folder and a symbolic link from another folder. If a
    // spelling were taken for a different file, the save would go the way of a copy and not append
    // to the document.
    const QString spellings[] = {
        folder + QLatin1String("/./") + info.fileName(),
        folder + QLatin1String("/../") + QFileInfo(folder).fileName() + QLatin1Char('/') + info.fileName(),
        link,
    };
    qint64 length = f.original.size();
    for (const QString &spelling : spellings) {
        SCOPED_TRACE(spelling.toStdString());
        // Every round edits first so that the save has something to append, and the file must then
        // grow past the length reached in the round before.
        ASSERT_TRUE(f.engine->rotatePageAtIndex(0, 180));
        ASSERT_TRUE(f.engine->writePDFFile(spelling));
        EXPECT_GT(QFileInfo(f.path).size(), length);
        length = QFileInfo(f.path).size();
        EXPECT_TRUE(readFile(f.path).startsWith(f.original));
        // A save that moved a new file over the link would leave a regular file here and the
        // document itself without the update.
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_TRUE(qpdfClean(f.path));
    }
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { info.fileName() });
}

TEST(HybridEngineSave, AFileThatIsNoLongerTheOneOpenedOrIsReadOnlyIsNotWritten)
{
    // Ways in which the file at the path can stop being a valid target after it was opened: same
    // file but longer, another file under the same name, or the same file without write
    // permission.
    enum Change { Grown, Replaced, ReadOnly };
    struct Case {
        const char *name;
        Change change;
    };
    const Case cases[] = { { "grown by another writer", Grown }, { "replaced at its path", Replaced }, { "read-only", ReadOnly } };
    MirrorKitEngineScope scope;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OpenedEngine f = openBytes(simpleDocument(2));
        ASSERT_TRUE(f.engine->rotatePageAtIndex(1, 90));
        auto kit = MirrorKitEngineScope::of(f.engine);
        switch (c.change) {
        // The braces end the life of the QFile before the file is read again below; its destructor
        // closes it and flushes the added line.
        case Grown: {
            QFile other(f.path);
            ASSERT_TRUE(other.open(QIODevice::Append));
            other.write("\n% written by another program\n");
            break;
        }
        case Replaced: {
            // Written beside the document so that the rename stays within one file system and
            // replaces the path in one step. The five pages make the newcomer easy to tell from
            // the two-page original.
            const QString other = QFileInfo(f.path).absolutePath() + QLatin1String("/other.pdf");
            writeFile(other, simpleDocument(5));
            ASSERT_EQ(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(f.path).constData()), 0);
            break;
        }
        case ReadOnly:
            ASSERT_EQ(::chmod(QFile::encodeName(f.path).constData(), 0444), 0);
            break;
        }
        // Read after the change, not taken from f.original, because the refused save must leave
        // the other writer's bytes alone as well.
        const QByteArray before = readFile(f.path);
        QYLError error;
        EXPECT_FALSE(f.engine->writePDFFile(f.path, &error));
        EXPECT_FALSE(error.isNull());
        EXPECT_EQ(readFile(f.path), before);
        // The display keeps showing the edits, which stay in memory.
        EXPECT_EQ(MirrorKitEngineScope::of(f.engine), kit);
        EXPECT_EQ(f.engine->pageRotate(1), 90);
        // They can still be saved as a copy of the file as it was opened.
        const QString copy = freshFolder() + QLatin1String("/copy.pdf");
        // In the replaced case the path now leads to a five-page file, so a copy made by reading
        // the path again would fail the checks on the original bytes and on the two rotations.
        ASSERT_TRUE(f.engine->writePDFFile(copy, &error)) << error.description().toStdString();
        EXPECT_TRUE(readFile(copy).startsWith(f.original));
        EXPECT_TRUE(qpdfClean(copy));
        EXPECT_EQ(rotations(copy), (std::vector<int> { 0, 90 }));
        if (c.change == ReadOnly) {
            // Writable again, the same file takes the update.
            ::chmod(QFile::encodeName(f.path).constData(), 0644);
            // The rotation has already gone into the copy by now. It must still count as unsaved
            // for the document's own file, or this save would have nothing to append.
            ASSERT_TRUE(f.engine->writePDFFile(f.path, &error)) << error.description().toStdString();
            EXPECT_TRUE(qpdfClean(f.path));
            EXPECT_EQ(rotations(f.path), (std::vector<int> { 0, 90 }));
        }
    }
}

TEST(HybridEngineSave, EveryFileFormSavesInPlaceAndReopens)
{
    struct Case {
        const char *name;
        QStringList options;
        QString password;
    };
    // Empty options mark the fixture that is used as written, without qpdf. In the encrypted case
    // the closing "--" ends qpdf's group of encryption arguments, so that the file names added by
    // qpdfVariant are not read as part of it.
    const Case cases[] = {
        { "classic table", {}, {} },
        { "cross-reference stream", { "--object-streams=generate" }, {} },
        { "linearized", { "--linearize" }, {} },
        { "encrypted", { "--encrypt", "user", "owner", "128", "--use-aes=y", "--" }, "user" },
    };
    MirrorKitEngineScope scope;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = c.options.isEmpty() ? freshFolder() + QLatin1String("/doc.pdf") : qpdfVariant(simpleDocument(4), c.options);
        if (c.options.isEmpty()) writeFile(path, simpleDocument(4));
        OpenedEngine f = openPath(path, c.password);
        ASSERT_TRUE(f.engine);
        ASSERT_FALSE(f.engine->isLocked());
        // Each edit uses the page numbers left by the one before. Deleting 0 leaves 1, 2, 3; the
        // rotation at index 0 then turns fixture page 1; the template page goes in at index 3, the
        // end. That gives 1, 2, 3, -1 with rotations 90, 0, 0, 0.
        ASSERT_TRUE(f.engine->deletePage(0));
        ASSERT_TRUE(f.engine->rotatePageAtIndex(0, 90));
        ASSERT_TRUE(f.engine->insertPageWithPDFTemplateAtPath({}, QRectF(0, 0, 300, 400), 0, 3));
        QYLError error;
        ASSERT_TRUE(f.engine->writePDFFile(f.path, &error)) << error.description().toStdString();
        EXPECT_TRUE(readFile(f.path).startsWith(f.original));
        if (c.options.contains(QLatin1String("--object-streams=generate"))) {
            // A file with a cross-reference stream must get its update's table as a stream too.
            // The widths are one byte for the entry type, four for the offset and two for the
            // generation.
            EXPECT_TRUE(appended(f).contains(QRegularExpression(QStringLiteral("/W \\[1 4 2 ?\\]"))));
        }
        QString check;
        EXPECT_TRUE(qpdfClean(f.path, c.password, &check)) << check.toStdString();
        const QByteArray password = c.password.toUtf8();
        EXPECT_EQ(pagesShown(f.path, password), (std::vector<int> { 1, 2, 3, -1 }));
        EXPECT_EQ(rotations(f.path, password), (std::vector<int> { 90, 0, 0, 0 }));
        // The display was remade on the saved file and unlocked with the same password.
        EXPECT_FALSE(f.engine->isLocked());
        EXPECT_EQ(f.engine->pageCount(), 4);
    }
}

TEST(HybridEngineSave, ALockedDocumentRefusesEditsAndSaves)
{
    MirrorKitEngineScope scope;
    const QString path = qpdfVariant(simpleDocument(2), { "--encrypt", "user", "owner", "128", "--use-aes=y", "--" });
    // No password is given, so openPath makes no attempt to unlock and the engine stays locked.
    OpenedEngine f = openPath(path);
    ASSERT_TRUE(f.engine);
    ASSERT_TRUE(f.engine->isLocked());
    QYLError error;
    EXPECT_FALSE(f.engine->deletePage(0));
    EXPECT_FALSE(f.engine->insertPageWithPDFTemplateAtPath({}, QRectF(0, 0, 10, 10), 0, 0, &error));
    EXPECT_FALSE(f.engine->writePDFFile(f.path, &error));
    EXPECT_FALSE(error.isNull());
    const QString out = freshFolder() + QLatin1String("/out.pdf");
    EXPECT_FALSE(f.engine->writePDFFile(out));
    EXPECT_FALSE(f.engine->extractPages({ 0 }, out));
    EXPECT_EQ(f.engine->insertPagesFromPDFFileAtPath(path, 0), 0u);
    // Neither the refused save nor the refused extraction may leave even an empty file at the
    // target path.
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_EQ(readFile(f.path), f.original);
}
