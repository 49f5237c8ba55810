/*
 * Answers page count and rotation from a list of entries instead of from the reader, so page edits
 * show at once although the file stays unchanged. Page queries and edits first call fill(), which
 * builds the list once the file is unlocked; an edit then logs its call and changes the list with
 * the same indices. The scope's constructor makes the engine manager create this engine for each
 * path, and its destructor clears that factory.
 */
#include "MirrorKitEngine.h"

#include "PDFEngines/QYLPDFHybridEngine.h"
#include "PopplerFixtures.h"

#include <poppler/PDFDoc.h>

#include <QFileInfo>

MirrorKitEngine::MirrorKitEngine(const QString &path) : QYLPDFReaderDisplayEngine(path) { }

void MirrorKitEngine::fill()
{
    // A locked file leaves m_filled false, so the first call after unlocking still builds the
    // list.
    if (m_filled || isLocked()) return;
    m_filled = true;
    m_mapping.clear();
    // The reader's count is asked for by name: this class's own pageCount() would answer with the
    // list just cleared, which is 0.
    const qint64 n = QYLPDFReaderDisplayEngine::pageCount();
    for (qint64 i = 0; i < n; ++i) m_mapping.append(Entry { 0, i, -1 });
}

bool MirrorKitEngine::tryToUnlockWithPassword(const QString &password)
{
    if (!QYLPDFReaderDisplayEngine::tryToUnlockWithPassword(password)) return false;
    // Unlocking starts again from the file's own pages and drops earlier edits.
    m_filled = false;
    fill();
    return true;
}

qint64 MirrorKitEngine::pageCount()
{
    fill();
    return m_mapping.size();
}

int MirrorKitEngine::pageRotate(qint64 page)
{
    fill();
    if (page < 0 || page >= m_mapping.size()) return 0;
    const Entry &e = m_mapping[page];
    if (e.rotation >= 0) return e.rotation;
    return e.file == 0 ? QYLPDFReaderDisplayEngine::pageRotate(e.page) : 0;
}

bool MirrorKitEngine::deletePage(qint64 page)
{
    fill();
    m_calls << QStringLiteral("delete %1").arg(page);
    m_mapping.removeAt(page);
    return true;
}

bool MirrorKitEngine::pushPagesFrom(qint64 from, qint64 to)
{
    fill();
    m_calls << QStringLiteral("push %1 %2").arg(from).arg(to);
    m_mapping.move(from, to);
    return true;
}

bool MirrorKitEngine::rotatePageAtIndex(qint64 page, int angle)
{
    fill();
    m_calls << QStringLiteral("rotate %1 %2").arg(page).arg(angle);
    // The angle replaces the former one; it is not added to it.
    m_mapping[page].rotation = angle;
    return true;
}

bool MirrorKitEngine::insertPageWithPDFTemplateAtPath(const QString &templatePath, const QRectF &, int, qint64 index, QYLError *)
{
    fill();
    m_calls << QStringLiteral("template %1 %2").arg(index).arg(templatePath);
    m_mapping.insert(index, Entry { -1, 0, -1 });
    return true;
}

quint64 MirrorKitEngine::insertPagesFromPDFFileAtPath(const QString &path, quint64 index, QYLError *)
{
    fill();
    m_calls << QStringLiteral("import %1 %2").arg(index).arg(path);
    m_importedFiles << path;
    m_importedFileExisted = m_importedFileExisted && QFileInfo::exists(path);
    auto doc = PopplerFixtures::open(path);
    const int pages = doc->isOk() ? doc->getNumPages() : 0;
    // Counted after the append, so the first import is 1 and 0 stays with the opened file.
    const int file = static_cast<int>(m_importedFiles.size());
    for (int j = 0; j < pages; ++j) m_mapping.insert(static_cast<qsizetype>(index) + j, Entry { file, j, -1 });
    return static_cast<quint64>(pages);
}

MirrorKitEngineScope::MirrorKitEngineScope()
{
    QYLPDFEngineManager::setKitEngineFactory(
        [](const QString &path) -> QYLPDFKitEnginePtr { return std::make_shared<MirrorKitEngine>(path); });
}

MirrorKitEngineScope::~MirrorKitEngineScope()
{
    QYLPDFEngineManager::setKitEngineFactory({});
}

std::shared_ptr<MirrorKitEngine> MirrorKitEngineScope::of(const QYLPDFEnginePtr &engine)
{
    auto hybrid = std::dynamic_pointer_cast<QYLPDFHybridEngine>(engine);
    return hybrid ? std::dynamic_pointer_cast<MirrorKitEngine>(hybrid->psEngine()) : nullptr;
}
