/*
 * Answers lock state and page geometry from a reader document opened in the constructor, and keeps
 * the kit annotations it is given in a list per page. The document may be absent, so each query
 * has a default for that case. Unlocking stores the password, which a reload uses to open the file
 * again; the annotation lists live apart from the document and outlast a reload.
 */
#include "PDFEngines/QYLPDFReaderDisplayEngine.h"

#include "platform/pdf/PDFReaderDocument.h"

QYLPDFReaderDisplayEngine::QYLPDFReaderDisplayEngine(const QString &path)
    : QYLPDFKitEngine(path), m_document(PDFReaderDocument::openFile(path))
{
}

QYLPDFReaderDisplayEngine::~QYLPDFReaderDisplayEngine() = default;

bool QYLPDFReaderDisplayEngine::isValidPDFFile()
{
    if (!m_document) return false;
    // A locked file may not give its page count yet, so encryption alone is enough.
    return m_document->isEncrypted() || m_document->pageCount() != 0;
}

bool QYLPDFReaderDisplayEngine::isLocked()
{
    return m_document && m_document->isEncrypted() && !m_document->isUnlocked();
}

bool QYLPDFReaderDisplayEngine::tryToUnlockWithPassword(const QString &password)
{
    if (!m_document || !m_document->unlockWithPassword(password.toUtf8())) return false;
    m_password = password;
    return true;
}

void QYLPDFReaderDisplayEngine::reloadDocument()
{
    std::lock_guard<std::mutex> guard(locker());
    // Reads the file again as it is now, with the password that opened it.
    auto reopened = PDFReaderDocument::openFile(filePath(), m_password.toUtf8());
    // A failed reopening keeps the previous document, so the engine still answers.
    if (reopened) m_document = std::move(reopened);
}

qint64 QYLPDFReaderDisplayEngine::pageCount()
{
    return m_document ? m_document->pageCount() : 0;
}

QRectF QYLPDFReaderDisplayEngine::pageMediaBox(qint64 page)
{
    if (!m_document || page < 0 || page >= pageCount()) return QRectF(0, 0, 612, 792);
    // Page indexes here start at 0, the reader's at 1.
    const PDFReaderPage p = m_document->page(static_cast<int>(page) + 1);
    return p ? p.boxRect(PDFReaderBox::Crop) : QRectF(0, 0, 612, 792);
}

int QYLPDFReaderDisplayEngine::pageRotate(qint64 page)
{
    if (!m_document || page < 0 || page >= pageCount()) return 0;
    const PDFReaderPage p = m_document->page(static_cast<int>(page) + 1);
    if (!p) return 0;
    // Brings negative angles into 0 to 359: -90 becomes 270. The next line drops what is not a
    // full quarter turn, so 100 gives 90.
    const int r = ((p.rotationAngle() % 360) + 360) % 360;
    return (r / 90) * 90;
}

QImage QYLPDFReaderDisplayEngine::newTileImageWithPageNo(qint64, const QRectF &, double, int)
{
    return {};
}

QList<QYLPDFKitAnnotationEntry> QYLPDFReaderDisplayEngine::psAnnotationsFromPage(qint64 page)
{
    QList<QYLPDFKitAnnotationEntry> result;
    for (const StoredEntry &s : m_annotations.value(page))
        if (!s.deleted) result << s.entry;
    return result;
}

KeyedArchivablePtr QYLPDFReaderDisplayEngine::newKitAnnotation(const QImage &)
{
    return {};
}

void QYLPDFReaderDisplayEngine::psAddAnnotation(const KeyedArchivablePtr &annotation, const QYLObjectRef &ref, qint64 page)
{
    if (!annotation) return;
    StoredEntry s;
    s.entry.annotation = annotation;
    s.entry.ref = ref;
    m_annotations[page] << s;
}

void QYLPDFReaderDisplayEngine::psRemoveAnnotation(const QYLObjectRef &ref, qint64 page)
{
    auto it = m_annotations.find(page);
    if (it == m_annotations.end()) return;
    for (StoredEntry &s : *it) {
        // Skipping deleted entries lets a second call reach a later entry with the same reference.
        if (!s.deleted && s.entry.ref == ref) {
            s.deleted = true;
            return;
        }
    }
}
