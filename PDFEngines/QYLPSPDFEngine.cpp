/*
 * Shows a PDF through the kit document m_psDocument while keeping the visible page order in a list
 * of its own, m_mapping. An entry pairs a display position with a kit page number and, when set, a
 * rotation; page calls translate through it first, and deleting or moving pages edits only this
 * list. Inserted files are appended at the end of the kit document, so the kit numbers already in
 * the list stay valid. The list is unset until the document is unlocked, and until then there are
 * no pages. Annotation calls join the kit's annotations with the PDF object references they stand
 * for.
 */
#include "PDFEngines/QYLPSPDFEngine.h"

#include "foundation/QYLGeometry.h"
#include "foundation/QYLStringAdditions.h"
#include "pdfkit/annotations/QYLPDFOSAnnotationParser.h"
#include "pdfkit/annotations/QYLPDFOSFileAnnotationProvider.h"
#include "pdfkit/annotations/QYLPDFOSStampAnnotation.h"
#include "platform/AppPaths.h"
#include "platform/pdf/PDFReaderDocument.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <cmath>

namespace {

// A PDF number: whole values without a fraction, others with up to four decimals.
QByteArray pdfNumber(double v)
{
    // The bound keeps the cast to qint64 in range: 612.0 is written as 612.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) return QByteArray::number(qint64(v));
    // There are always four decimals here, so the point stops the loop before it can eat zeros of
    // the whole part: 595.276 gives 595.2760, then 595.276; 0.00001 gives 0.0000, then "0." and at
    // last 0.
    QByteArray text = QByteArray::number(v, 'f', 4);
    while (text.endsWith('0')) text.chop(1);
    if (text.endsWith('.')) text.chop(1);
    return text;
}

// A tile's geometry comes back from page space through two transforms, so a whole number of
// view points may arrive a hair below itself (1023.9999999): it is that whole number, not
// the next lower one, which would make the tile a pixel short and have it stretched over
// its place. Anything further from a whole number truncates toward zero.
double truncatedWhole(double v)
{
    const double whole = std::round(v);
    // The tolerance grows with the value, as rounding errors do. Near 1024 it is about 0.001, so
    // 1023.9999999 gives 1024 while 1023.5 gives 1023.
    return std::abs(v - whole) <= 1e-6 * std::max(1.0, std::abs(v)) ? whole : std::trunc(v);
}

} // namespace

// A locked document leaves m_mapping unset; tryToUnlockWithPassword fills it later.
QYLPSPDFEngine::QYLPSPDFEngine(const QString &path)
    : QYLPDFKitEngine(path), m_psDocument(QYLPDFOSDocument::PDFDocumentWithBaseURL(QUrl(), QStringList { path }))
{
    if (!m_psDocument->isLocked()) fillPageNumberMapping();
}

QYLPSPDFEngine::~QYLPSPDFEngine()
{
    // The temporary files are sources of the kit document, so they stay on disk for the engine's
    // whole life and go only after its cache is cleared.
    m_psDocument->clearCache();
    m_mapping.reset();
    for (const QString &file : std::as_const(m_tempPDFFiles)) QFile::remove(file);
    m_tempPDFFiles.clear();
}

// Starts again from the kit's own order, position k showing kit page k with no rotation override.
// A set but empty list means an open document without pages, unlike an unset one.
void QYLPSPDFEngine::fillPageNumberMapping()
{
    if (!m_mapping) m_mapping = QList<PageMappingEntry>();
    m_mapping->clear();
    m_mapping->reserve(qsizetype(m_psDocument->pageCount()));
    for (quint64 k = 0; k < m_psDocument->pageCount(); ++k) m_mapping->append(PageMappingEntry { qint64(k), std::nullopt });
}

// Opening and state ------------------------------------------------------------------------

bool QYLPSPDFEngine::isValidPDFFile()
{
    return m_psDocument->isEncrypted() || m_psDocument->isValid();
}

bool QYLPSPDFEngine::isLocked()
{
    return m_psDocument->isLocked();
}

bool QYLPSPDFEngine::tryToUnlockWithPassword(const QString &password)
{
    // The kit answers yes for a file it has open already, whatever the password; so once
    // unlocked, the password is first tried on the file itself, and a wrong one changes
    // nothing.
    if (m_mapping && m_psDocument->isEncrypted() && !passwordOpensFile(password)) return false;
    if (!m_psDocument->unlockWithPassword(password)) return false;
    fillPageNumberMapping();
    return true;
}

// Tries the password on a freshly opened reader document, so m_psDocument keeps its state whatever
// the answer.
bool QYLPSPDFEngine::passwordOpensFile(const QString &password) const
{
    const QByteArray utf8 = password.toUtf8();
    auto document = PDFReaderDocument::openFile(filePath(), utf8);
    if (document && document->isUnlocked()) return true;
    const QByteArray latin1 = password.toLatin1();
    // The second try is made only when Latin-1 gives different bytes and loses nothing. A plain
    // ASCII password has the same bytes in both; "é" is C3 A9 in UTF-8 and E9 in Latin-1, so it is
    // tried twice; a character outside Latin-1 fails the round trip.
    if (latin1 == utf8 || QString::fromLatin1(latin1) != password) return false;
    document = PDFReaderDocument::openFile(filePath(), latin1);
    return document && document->isUnlocked();
}

// Drops cached data only, under the engine's lock; m_mapping, and with it the page edits, stays as
// it is.
void QYLPSPDFEngine::reloadDocument()
{
    std::lock_guard<std::mutex> guard(locker());
    m_psDocument->clearCache();
}

// Pages ------------------------------------------------------------------------------------

qint64 QYLPSPDFEngine::pageCount()
{
    return m_mapping ? m_mapping->size() : 0;
}

// Turns a display position into a kit page number, or -1 when there is no such position. After the
// first of three pages is deleted, position 0 gives kit page 1.
qint64 QYLPSPDFEngine::deMappingPageNumber(qint64 page) const
{
    if (!m_mapping || page < 0 || page >= m_mapping->size()) return -1;
    return m_mapping->at(page).kitPage;
}

QYLPDFOSPageInfoPtr QYLPSPDFEngine::pageInfoForPageNo(qint64 page)
{
    if (!m_mapping || page < 0 || page >= m_mapping->size()) return nullptr;
    const PageMappingEntry &entry = m_mapping->at(page);
    QYLPDFOSPageInfoPtr info = m_psDocument->pageInfoForPage(quint64(entry.kitPage));
    // The kit makes its page information afresh after an append or a reload; the rotation of
    // the page tree goes back onto it before anyone reads or draws the page.
    if (info && entry.rotation && info->pageRotation() != quint64(*entry.rotation))
        info->setPageRotation(quint64(*entry.rotation));
    return info;
}

QRectF QYLPSPDFEngine::pageMediaBox(qint64 page)
{
    const QYLPDFOSPageInfoPtr info = pageInfoForPageNo(page);
    return info ? info->pageRect() : QRectF(0, 0, 612, 792);
}

int QYLPSPDFEngine::pageRotate(qint64 page)
{
    const QYLPDFOSPageInfoPtr info = pageInfoForPageNo(page);
    return info ? int(info->pageRotation()) : 0;
}

QImage QYLPSPDFEngine::newTileImageWithPageNo(qint64 page, const QRectF &tileRect, double zoom, int rotate)
{
    const QRectF view = transfromRect(tileRect, page, zoom, rotate, false);
    const qint64 kitPage = deMappingPageNumber(page);
    const QYLPDFOSPageInfoPtr info = pageInfoForPageNo(page);
    if (kitPage < 0 || !info) return QImage();
    const QRectF rotated = info->rotatedPageRect();
    // The size is that of the whole rotated page in pixels, and the clip is the tile's place
    // within it. Both go through the same rounding so that they agree: a 612 by 792 page at zoom
    // 1.5 is 918 by 1188.
    const QPointF size(truncatedWhole(rotated.width() * zoom), truncatedWhole(rotated.height() * zoom));
    const QRectF clip(truncatedWhole(view.x()), truncatedWhole(view.y()), truncatedWhole(view.width()),
                      truncatedWhole(view.height()));
    // The kit reads an empty clip as "the whole page"; a tile of no area has no image.
    if (clip.width() <= 0 || clip.height() <= 0) return QImage();
    return renderKitPage(quint64(kitPage), QSizeF(size.x(), size.y()), clip);
}

// Takes a kit page number, not a display position; the caller has already translated it.
QImage QYLPSPDFEngine::renderKitPage(quint64 kitPage, const QSizeF &size, const QRectF &clip)
{
    return m_psDocument->renderImageForPage(kitPage, size, clip, nullptr, QVariantMap());
}

// Page edits -------------------------------------------------------------------------------

bool QYLPSPDFEngine::deletePage(qint64 page)
{
    // Only the list entry goes. The page stays in the kit document, so the kit numbers of the
    // other entries need no change.
    if (!m_mapping || page < 0 || page >= m_mapping->size()) return false;
    m_mapping->removeAt(page);
    return true;
}

bool QYLPSPDFEngine::pushPagesFrom(qint64 from, qint64 to)
{
    if (!m_mapping || from < 0 || to < 0 || from >= m_mapping->size() || to >= m_mapping->size()) return false;
    if (from == to) return true;
    // `to` is the position after the move, counted with the entry already taken out: moving 0 to 2
    // turns A B C D into B C A D. The shortened list still accepts the highest `to`, as its end.
    const PageMappingEntry entry = m_mapping->takeAt(from);
    m_mapping->insert(to, entry);
    return true;
}

// The angle replaces any earlier one rather than adding to it. It is kept in the mapping, from
// which pageInfoForPageNo restores it, and also set on the current page information at once.
bool QYLPSPDFEngine::rotatePageAtIndex(qint64 page, int angle)
{
    if (!m_mapping || page < 0 || page >= m_mapping->size()) return false;
    (*m_mapping)[page].rotation = angle;
    if (const QYLPDFOSPageInfoPtr info = m_psDocument->pageInfoForPage(quint64((*m_mapping)[page].kitPage)))
        info->setPageRotation(quint64(angle));
    return true;
}

// Answers the kit number of the file's first page, or -1. Since pages are added at the end, that
// number is the old page count: three pages appended to ten become 10, 11 and 12, and the answer
// is 10.
qint64 QYLPSPDFEngine::appendFileToKitDocument(const QString &path)
{
    const quint64 before = m_psDocument->pageCount();
    const QStringList previous = m_psDocument->files();
    m_psDocument->appendFile(path);
    if (m_psDocument->pageCount() > before) return qint64(before);
    // A file that adds no page (not a PDF, unreadable) is no source of the kit document.
    m_psDocument->setFiles(previous);
    return -1;
}

// An index equal to the page count inserts at the end. Answers how many pages were added, 0 for a
// failure; the error argument is not filled.
quint64 QYLPSPDFEngine::insertPagesFromPDFFileAtPath(const QString &path, quint64 index, QYLError *)
{
    if (!m_mapping || index > quint64(m_mapping->size())) return 0;
    const qint64 first = appendFileToKitDocument(path);
    if (first < 0) return 0;
    const quint64 added = m_psDocument->pageCount() - quint64(first);
    // Moving the position along with the kit page keeps the file's order: kit pages 10 to 12
    // inserted at index 2 land at positions 2, 3 and 4.
    for (quint64 j = 0; j < added; ++j)
        m_mapping->insert(qsizetype(index + j), PageMappingEntry { first + qint64(j), std::nullopt });
    return added;
}

bool QYLPSPDFEngine::insertPageWithPDFTemplateAtPath(const QString &templatePath, const QRectF &mediabox, int rotate,
                                                      qint64 index, QYLError *)
{
    if (!m_mapping || index < 0 || index > m_mapping->size()) return false;
    qint64 kitPage = -1;
    if (!templatePath.isEmpty()) {
        // The kit reads a copy, so that the template may change or go while the engine lives.
        const QString copy = newTemporaryPDFPath();
        if (QFile::copy(templatePath, copy)) {
            // Recorded before the kit tries the copy, so the destructor removes it even when the
            // kit finds no page in it.
            m_tempPDFFiles << copy;
            // The page tree draws the template's first page; so does the display.
            kitPage = appendFileToKitDocument(copy);
        }
    }
    if (kitPage < 0) {
        // No template, or one the kit cannot show (an image, a failed copy): a blank page of
        // the box the page tree gives the new page.
        const QString blank = newTemporaryPDFPath();
        if (!writeBlankPagePDF(blank, mediabox)) {
            QFile::remove(blank);
            return false;
        }
        m_tempPDFFiles << blank;
        kitPage = appendFileToKitDocument(blank);
        if (kitPage < 0) return false;
    }
    // The new page of the page tree carries /Rotate `rotate`; the display shows the same.
    std::optional<int> rotation;
    // The second modulo brings negative angles into 0 to 359: -90 becomes 270, and 450 becomes 90.
    // An angle that is no multiple of 90 sets no override, and the page keeps the rotation the kit
    // reads.
    if (rotate % 90 == 0) rotation = ((rotate % 360) + 360) % 360;
    m_mapping->insert(index, PageMappingEntry { kitPage, rotation });
    return true;
}

// Makes the folder but not the file. The caller writes the file and adds its path to
// m_tempPDFFiles, without which the destructor would leave it behind.
QString QYLPSPDFEngine::newTemporaryPDFPath()
{
    const QString folder = AppPaths::tmp();
    QDir().mkpath(folder);
    return QDir(folder).filePath(QYLExtension::stringWithNewUUID() + QStringLiteral(".pdf"));
}

bool QYLPSPDFEngine::writeBlankPagePDF(const QString &path, const QRectF &box)
{
    QRectF r = box.normalized();
    // Written as a negated comparison so that a NaN size also falls back to the default box.
    if (!(r.width() > 0) || !(r.height() > 0)) r = QRectF(0, 0, 612, 792);
    // Top comes before bottom because QRectF's top is the smaller y, which is the lower edge in
    // PDF space. A box at 0, 0 sized 595.28 by 841.89 gives [0 0 595.28 841.89].
    const QByteArray mediaBox = "[" + pdfNumber(r.left()) + " " + pdfNumber(r.top()) + " " + pdfNumber(r.right()) + " "
        + pdfNumber(r.bottom()) + "]";
    // An object's number is its place in this list plus one. The references between the objects
    // and the trailer's /Root rely on that order.
    const QList<QByteArray> objects {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox " + mediaBox + " /Resources << >> /Contents 4 0 R >>",
        "<< /Length 0 >>\nstream\n\nendstream",
    };
    QByteArray pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, since the cross-reference table needs the byte
        // where "1 0 obj" and its like begin. The header is 15 bytes long, so the first offset is
        // 15.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The table has one entry more than there are objects, for the free entry 0 that the format
    // requires; /Size counts it too.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, hence the zero padding to ten digits and the space
    // before the line break.
    for (qsizetype offset : offsets) pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(pdf);
    // QSaveFile remembers a failed write and then refuses to commit, so this one answer covers
    // both steps, and no half-written file appears at the path.
    return file.commit();
}

// Kit annotations --------------------------------------------------------------------------

QYLPDFOSAnnotationPtrList QYLPSPDFEngine::psAnnotationListFromPage(qint64 page)
{
    QYLPDFOSAnnotationPtrList result;
    const qint64 kitPage = deMappingPageNumber(page);
    if (kitPage < 0) return result;
    const std::optional<QYLPDFOSAnnotationPtrList> all =
        QYLPDFOSDocumentAnnotations::annotationsForPage(m_psDocument, quint64(kitPage), QYLPDFOSAnnotationTypeAll);
    if (!all) return result;
    // Positions in this filtered list are the indexes psRemoveAnnotationAtIndex takes, and
    // psAnnotationsFromPage keeps the same order, one entry for each annotation.
    for (const QYLPDFOSAnnotationPtr &a : *all)
        if (a && !a->isDeleted()) result << a;
    return result;
}

QList<QYLPDFKitAnnotationEntry> QYLPSPDFEngine::psAnnotationsFromPage(qint64 page)
{
    QList<QYLPDFKitAnnotationEntry> result;
    const QYLPDFOSAnnotationPtrList annotations = psAnnotationListFromPage(page);
    if (annotations.isEmpty()) return result;
    // The references of the page's /Annots entries, by position.
    QList<QYLObjectRef> annotsRefs;
    const quint64 kitPage = quint64(deMappingPageNumber(page));
    if (const QYLPDFOSDocumentProviderPtr provider = m_psDocument->documentProviderForPage(kitPage)) {
        const PDFReaderPage pageRef = provider->requestPageRefForPageNumber(m_psDocument->pageNumberForPage(kitPage));
        if (pageRef.isValid()) {
            const PDFReaderArray annots = pageRef.dictionary().array("Annots");
            for (int k = 0; k < annots.count(); ++k) {
                const PDFReaderRef ref = annots.object(k).ref();
                // An entry without a reference of its own still takes a place, so that later
                // entries keep the positions indexOnPage counts by.
                annotsRefs << (ref.num > 0 ? QYLObjectRef { ref.num, ref.gen } : QYLObjectRef {});
            }
        }
        provider->releasePageRef(pageRef);
    }
    result.reserve(annotations.size());
    for (const QYLPDFOSAnnotationPtr &a : annotations) {
        QYLPDFKitAnnotationEntry entry;
        entry.annotation = a;
        entry.kind = unsigned(a->type());
        entry.hasAppearanceStream = a->hasAppearanceStream();
        bool added = false;
        for (const auto &pair : std::as_const(m_addedAnnotationRefs)) {
            // An annotation added through psAddAnnotation is matched by identity, and the
            // reference given then wins over the one found by position.
            if (pair.first.lock() == a) {
                entry.ref = pair.second;
                added = true;
                break;
            }
        }
        // An index outside /Annots leaves the reference at its default.
        if (!added && a->indexOnPage() >= 0 && a->indexOnPage() < annotsRefs.size()) entry.ref = annotsRefs.at(a->indexOnPage());
        result << entry;
    }
    return result;
}

QList<QYLPDFKitAnnotationEntry> QYLPSPDFEngine::psAnnotationsFromPageUnkept(qint64 page)
{
    const qint64 kitPage = deMappingPageNumber(page);
    const QYLPDFOSAnnotationParserPtr parser =
        kitPage >= 0 ? QYLPDFOSDocumentAnnotations::annotationParserForPage(m_psDocument, quint64(kitPage)) : nullptr;
    const QYLPDFOSFileAnnotationProviderPtr file = parser ? parser->fileAnnotationProvider() : nullptr;
    const quint64 filePage = file ? m_psDocument->compensatedPageForPage(quint64(kitPage)) : 0;
    // Asked before the listing below, which itself loads the page's annotations. Without a file
    // provider the page counts as held, so the release further down has a provider to work on.
    const bool held = !file || file->hasLoadedAnnotationsForPage(filePage);
    const QList<QYLPDFKitAnnotationEntry> result = psAnnotationsFromPage(page);
    if (held) return result;
    // An annotation added to the page lives in its records only.
    for (const auto &pair : std::as_const(m_addedAnnotationRefs)) {
        const QYLPDFOSAnnotationPtr added = pair.first.lock();
        if (!added) continue;
        for (const QYLPDFKitAnnotationEntry &entry : result)
            if (entry.annotation == added) return result;
    }
    // The entries in the result share ownership of their annotations, so these outlive the
    // provider's release.
    file->releaseAnnotationsForPage(filePage);
    return result;
}

KeyedArchivablePtr QYLPSPDFEngine::newKitAnnotation(const QImage &stampImage)
{
    if (!stampImage.isNull()) {
        auto stamp = QYLPDFOSStampAnnotation::create();
        stamp->setImage(stampImage);
        return stamp;
    }
    return QYLPDFOSAnnotation::createWithType(QYLPDFOSAnnotationTypePlain);
}

void QYLPSPDFEngine::psAddAnnotation(const KeyedArchivablePtr &annotation, const QYLObjectRef &ref, qint64 page)
{
    const auto kit = std::dynamic_pointer_cast<QYLPDFOSAnnotation>(annotation);
    const qint64 kitPage = deMappingPageNumber(page);
    if (!kit || kitPage < 0) return;
    // The pairs hold weak pointers and keep no annotation alive; those whose annotation is gone
    // are swept out here, before the list grows.
    m_addedAnnotationRefs.removeIf([](const auto &pair) { return pair.first.expired(); });
    m_addedAnnotationRefs.append({ kit, ref });
    QYLPDFOSDocumentAnnotations::addAnnotations(m_psDocument, QYLPDFOSAnnotationPtrList { kit }, quint64(kitPage));
}

void QYLPSPDFEngine::psRemoveAnnotation(const QYLObjectRef &ref, qint64 page)
{
    const QList<QYLPDFKitAnnotationEntry> entries = psAnnotationsFromPage(page);
    for (qsizetype k = 0; k < entries.size(); ++k) {
        if (entries[k].ref == ref) {
            // The position among the entries is also the position in psAnnotationListFromPage, so
            // it can be passed on unchanged. Only the first match is removed.
            psRemoveAnnotationAtIndex(quint64(k), page);
            return;
        }
    }
}

void QYLPSPDFEngine::psRemoveAnnotationAtIndex(quint64 k, qint64 page)
{
    const QYLPDFOSAnnotationPtrList annotations = psAnnotationListFromPage(page);
    // The annotation is marked, not taken out, and the next listing skips it. Later indexes then
    // move down by one: after index 0 is removed, the former 1 is 0. An index past the end does
    // nothing.
    if (k < quint64(annotations.size())) annotations.at(qsizetype(k))->setDeleted(true);
}
