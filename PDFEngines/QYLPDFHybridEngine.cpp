/*
 * Joins two readers of one PDF: Poppler's document, with an editor on top of it, holds the page
 * tree, objects, annotations and form, while the kit engine answers for page count, boxes and tile
 * images. Methods that need Poppler go through usableDocument(), which opens the document on
 * demand. Page edits are made in the editor first and repeated in the kit engine once they
 * succeed, so that page numbers agree on both sides. Annotations and fields travel between the
 * model's QVariant values and Poppler's objects, with relationMapping() turning the model's object
 * IDs into references. The stored password serves whenever either reader is made again.
 */
#include "PDFEngines/QYLPDFHybridEngine.h"

#include "PDFEngines/PopplerAdditions/PopplerDocumentEditor.h"
#include "PDFEngines/PopplerAdditions/PopplerFileWriting.h"
#include "PDFEngines/QYLPDFEngineManager.h"
#include "PDFEngines/QYLPDFValueConversion.h"
#include "foundation/QYLStringAdditions.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/QYLError.h"
#include "platform/pdf/PDFReaderGlobalParams.h"
#include "platform/QYLFileNames.h"

#include <poppler/Annot.h>
#include <poppler/Array.h>
#include <poppler/Catalog.h>
#include <poppler/Dict.h>
#include <poppler/ErrorCodes.h>
#include <poppler/Link.h>
#include <poppler/PDFDoc.h>
#include <poppler/Page.h>
#include <poppler/XRef.h>
#include <poppler/goo/GooString.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <climits>
#include <cstring>
#include <thread>

namespace {

const QString kErrorDomain = QStringLiteral("com.QYLPDFOSKit.error");
// The codes set under kErrorDomain: 4 for a page position out of range or an empty page list, 8
// when there is no usable document.
enum { kErrorBadArgument = 4, kErrorNotOpen = 8 };

// A path in its standard form: "~" expanded, "." and ".." resolved, absolute.
QString standardizedPath(const QString &path)
{
    QString p = path;
    // With the home folder /home/u, "~/docs/../a.pdf" becomes "/home/u/docs/../a.pdf" here and
    // "/home/u/a.pdf" below. A "~" followed by anything but a slash is taken as an ordinary file
    // name.
    if (p.startsWith(QLatin1String("~/")) || p == QLatin1String("~")) p.replace(0, 1, QDir::homePath());
    return QDir::cleanPath(QFileInfo(p).absoluteFilePath());
}

void setNotOpenError(QYLError *error)
{
    QYLError::set(error, kErrorDomain, kErrorNotOpen, QStringLiteral("The document is not open"));
}

// Values that cannot hold further objects; fetchOrUpdateObject uses this to leave them out of its
// walk.
bool isScalar(const QVariant &v)
{
    return QYLPDFValue::isNumber(v) || QYLPDFValue::isBool(v) || QYLPDFValue::isName(v) || QYLPDFValue::isString(v)
        || QYLPDFValue::isBinaryString(v);
}

// Equality of a value the model holds with the stored one read at depth 0: indirect
// objects by the reference they stand for, whatever data they carry; names and strings
// apart. `skipKey` is left out of the top-level dictionaries.
bool sameValue(const QVariant &a, const QVariant &b, const QYLPDFEngine::RelationMapping &mapping, const QString &skipKey = {})
{
    const auto ia = QYLPDFValue::indirectObject(a), ib = QYLPDFValue::indirectObject(b);
    if (ia || ib) {
        // A reference on one side and a direct value on the other count as different, even if
        // their contents agree.
        if (!ia || !ib) return false;
        // The model may know an object by its ID alone, so both sides are turned into references
        // through the mapping before they are compared.
        return QYLPopplerRefForObject(*ia, &mapping) == QYLPopplerRefForObject(*ib, &mapping);
    }
    if (QYLPDFValue::isName(a) != QYLPDFValue::isName(b)) return false;
    if (QYLPDFValue::isDictionary(a) || QYLPDFValue::isDictionary(b)) {
        if (!QYLPDFValue::isDictionary(a) || !QYLPDFValue::isDictionary(b)) return false;
        QVariantMap ma = a.toMap(), mb = b.toMap();
        // The key is not handed on to the recursive calls, so an entry of that name deeper down is
        // still compared.
        if (!skipKey.isEmpty()) {
            ma.remove(skipKey);
            mb.remove(skipKey);
        }
        // In PDF a null entry equals a missing one. {A: 1, B: null} from the model thus matches a
        // stored {A: 1}. Nulls are taken out of the first argument, so the model's value belongs
        // there.
        for (auto it = ma.begin(); it != ma.end();)
            it = QYLPDFValue::isNull(it.value()) ? ma.erase(it) : std::next(it);
        // With equal sizes, finding each key of one map in the other proves that the key sets are
        // the same.
        if (ma.size() != mb.size()) return false;
        for (auto it = ma.constBegin(); it != ma.constEnd(); ++it) {
            const auto other = mb.constFind(it.key());
            if (other == mb.constEnd() || !sameValue(it.value(), other.value(), mapping)) return false;
        }
        return true;
    }
    if (QYLPDFValue::isArray(a) || QYLPDFValue::isArray(b)) {
        if (!QYLPDFValue::isArray(a) || !QYLPDFValue::isArray(b)) return false;
        const QVariantList la = a.toList(), lb = b.toList();
        if (la.size() != lb.size()) return false;
        for (qsizetype i = 0; i < la.size(); ++i)
            if (!sameValue(la[i], lb[i], mapping)) return false;
        return true;
    }
    return QYLPDFValue::equals(a, b);
}

// Resolved first, so that a name held in an indirect object reads like a direct one.
QString nameText(const QVariant &v)
{
    return QYLPDFValue::content(QYLPDFValue::resolved(v));
}

} // namespace

// What a field passes down to its kids during the walk in fetchOrUpdateObject. ancestorChanged
// makes a widget be drawn and written again although its own dictionary is unchanged, because its
// look can depend on its parents.
struct QYLPDFHybridEngine::FormContext {
    QString fieldType;         // the field type in force (inherited from the parents)
    bool ancestorChanged = false;
};

// Gives back an engine when the file opens or is encrypted, and null when Poppler cannot read it
// for another reason.
std::shared_ptr<QYLPDFHybridEngine> QYLPDFHybridEngine::create(const QString &path)
{
    auto engine = std::make_shared<QYLPDFHybridEngine>(path, PrivateTag {});
    setupGlobalParams();
    {
        // The kit's reading of the file and Poppler's (its cross-reference table and the walk
        // of the page tree) share nothing: the kit's goes on a thread of its own.
        std::jthread kit([&engine, &path] {
            QYLPDFKitEnginePtr kit = QYLPDFEngineManager::newKitEngineWithPath(path);
            // Its first page is read meanwhile too (the reader's way to it reads the root of
            // the page tree), which the first page views ask for as soon as they are made.
            if (kit && !kit->isLocked() && kit->pageCount() > 0) (void)kit->pageMediaBox(0);
            // This thread sets m_psEngine and leaves the Poppler members alone, which the calling
            // thread is filling at the same time.
            engine->m_psEngine = std::move(kit);
        });
        // Runs on the calling thread beside the kit's reading. The closing brace below destroys
        // the jthread, which joins it, so m_psEngine may be read after the block but not inside
        // it.
        engine->beginAccessPopplerDocument();
    }
    PDFDoc *doc = engine->m_popplerDocument.get();
    if (doc && doc->isOk()) {
        // Opened with the empty password already: the kit takes it too, and Poppler's
        // document is not read a second time.
        engine->m_password = QString(QLatin1String(""));
        if (engine->m_psEngine) engine->m_psEngine->tryToUnlockWithPassword(engine->m_password);
        return engine;
    }
    // The engine is returned whether or not this attempt unlocks the file, so that the caller can
    // ask for a password and call tryToUnlockWithPassword.
    if (doc && doc->getErrorCode() == errEncrypted) {
        engine->tryToUnlockWithPassword(QString(QLatin1String("")));
        return engine;
    }
    engine->endAccessPopplerDocument();
    return nullptr;
}

QYLPDFHybridEngine::QYLPDFHybridEngine(const QString &path, PrivateTag) : QYLPDFEngine(path) { }

QYLPDFHybridEngine::~QYLPDFHybridEngine()
{
    endAccessPopplerDocument();
    m_psEngine.reset();
    dropTemporaryFiles();
    // The check matters: QDir takes an empty path as the current directory, and removeRecursively
    // would then delete that.
    if (!m_temporaryFolder.isEmpty()) QDir(m_temporaryFolder).removeRecursively();
}

void QYLPDFHybridEngine::openPopplerDocument()
{
    setupGlobalParams();
    const QByteArray path = QYLFileNames::encodeName(filePath());
    auto open = [&path](const QByteArray &password) {
        // The same password is offered as owner and as user password, so either one opens the
        // file.
        std::optional<GooString> owner(std::in_place, password.constData(), password.size());
        std::optional<GooString> user(std::in_place, password.constData(), password.size());
        return std::make_unique<PDFDoc>(std::make_unique<GooString>(path.constData()), owner, user);
    };
    // Older encryption (R <= 4) takes the password's bytes as they are, which readers made
    // from Latin-1 text: when the UTF-8 bytes do not unlock the file, its Latin-1 form is
    // tried, and the form that worked is kept for reopening.
    const QByteArray utf8 = m_password.toUtf8();
    QByteArray latin1;
    // toLatin1 replaces characters it cannot express, so the round trip shows whether the form is
    // faithful. "é" survives it (C3 A9 in UTF-8, E9 in Latin-1); "€" does not, and latin1 stays
    // null.
    if (QString::fromLatin1(m_password.toLatin1()) == m_password) latin1 = m_password.toLatin1();
    // Null means that no form has been chosen yet. After a successful opening the bytes that
    // worked are still here, and a reopening starts with them.
    if (m_passwordBytes.isNull()) m_passwordBytes = utf8;
    m_popplerDocument = open(m_passwordBytes);
    // The form not tried yet. For a plain ASCII password both forms are the same bytes, and the
    // condition below then spares a pointless second opening.
    const QByteArray other = m_passwordBytes == utf8 ? latin1 : utf8;
    if (!m_popplerDocument->isOk() && m_popplerDocument->getErrorCode() == errEncrypted && !other.isNull() && other != m_passwordBytes) {
        auto second = open(other);
        // If the second try fails too, the first document stays in place, and its error code
        // remains for create() to read.
        if (second->isOk()) {
            m_popplerDocument = std::move(second);
            m_passwordBytes = other;
        }
    }
    // The editor works on a raw pointer to the document and exists just for one that opened well,
    // which is why usableDocument() tests for it.
    if (m_popplerDocument->isOk()) m_editor = std::make_unique<PopplerDocumentEditor>(m_popplerDocument.get());
}

void QYLPDFHybridEngine::beginAccessPopplerDocument()
{
    // A document that failed to open also counts as present here. It is not tried again until
    // tryToUnlockWithPassword or reopenDocument replaces it.
    if (m_popplerDocument) return;
    openPopplerDocument();
}

void QYLPDFHybridEngine::endAccessPopplerDocument()
{
    // The editor goes first, since it points into the document.
    m_editor.reset();
    m_popplerDocument.reset();
}

// The gate before work on Poppler's side. A non-null result also promises that m_editor is set,
// and callers use the editor without a test of their own.
PDFDoc *QYLPDFHybridEngine::usableDocument()
{
    beginAccessPopplerDocument();
    if (!m_popplerDocument || !m_popplerDocument->isOk() || !m_editor) return nullptr;
    return m_popplerDocument.get();
}

// Page numbers start at 0. usableDocument() has to come first in the condition, as it makes sure
// that m_editor can be used on the right.
bool QYLPDFHybridEngine::pageExists(qint64 page)
{
    return usableDocument() && page >= 0 && page < m_editor->pageCount();
}

bool QYLPDFHybridEngine::isValidPDFFile()
{
    return m_psEngine && m_psEngine->isValidPDFFile();
}

bool QYLPDFHybridEngine::isLocked()
{
    return m_psEngine && m_psEngine->isLocked();
}

bool QYLPDFHybridEngine::tryToUnlockWithPassword(const QString &password)
{
    // Poppler takes the password when a document is constructed, so a new one has to be opened.
    // Changes held in the old document and not yet written go with it.
    endAccessPopplerDocument();
    m_password = password;
    // Forgetting the bytes of the former password makes openPopplerDocument derive both forms from
    // the new one.
    m_passwordBytes = QByteArray();
    openPopplerDocument();
    if (!m_popplerDocument->isOk()) return false;
    // True needs both readers to accept the password; with Poppler alone unlocked there would be
    // nothing to display.
    return m_psEngine && m_psEngine->tryToUnlockWithPassword(password);
}

void QYLPDFHybridEngine::reloadDocument()
{
    // Concerns the kit engine alone; Poppler's document keeps its unsaved changes, unlike in
    // reopenDocument.
    if (m_psEngine) m_psEngine->reloadDocument();
}

void QYLPDFHybridEngine::reopenDocument()
{
    // Starts again from the file: the mapping leads to references given out in the document that
    // is about to be closed, and these need not exist in the new one.
    relationMapping().clear();
    // Stream files and appearance images are of the objects as they were.
    dropTemporaryFiles();
    m_psEngine = QYLPDFEngineManager::newKitEngineWithPath(filePath());
    // A new kit engine knows nothing of the earlier unlocking, so it is given the stored password
    // again.
    if (m_psEngine) m_psEngine->tryToUnlockWithPassword(m_password);
    endAccessPopplerDocument();
    beginAccessPopplerDocument();
}

bool QYLPDFHybridEngine::writePDFFile(const QString &outputPath, QYLError *error)
{
    if (!usableDocument()) {
        setNotOpenError(error);
        return false;
    }
    // The editor tells in place from a copy by the file's identity too; the display engine
    // is remade only when the document's own file grew.
    const bool ownFile =
        PopplerFileIdentity::ofPath(standardizedPath(outputPath)).isSameFile(PopplerFileIdentity::ofPath(filePath()));
    // The identities are compared before this call because the write can change which file the
    // output path names. On failure the kit engine stays as it is.
    if (!m_editor->writePDFFile(outputPath, error)) return false;
    if (ownFile) {
        // The kit engine reads the file anew to see what was written. Poppler's document stays
        // open, since it already holds these changes.
        m_psEngine = QYLPDFEngineManager::newKitEngineWithPath(filePath());
        if (m_psEngine) m_psEngine->tryToUnlockWithPassword(m_password);
    }
    return true;
}

qint64 QYLPDFHybridEngine::pageCount()
{
    // This is the kit engine's count, while the edits below check their positions against
    // m_editor->pageCount().
    return m_psEngine ? m_psEngine->pageCount() : 0;
}

QRectF QYLPDFHybridEngine::pageMediaBox(qint64 page)
{
    // Without a kit engine a page of 8.5 by 11 inches is assumed: 612 / 72 and 792 / 72.
    return m_psEngine ? m_psEngine->pageMediaBox(page) : QRectF(0, 0, 612, 792);
}

int QYLPDFHybridEngine::pageRotate(qint64 page)
{
    return m_psEngine ? m_psEngine->pageRotate(page) : 0;
}

QImage QYLPDFHybridEngine::newTileImageWithPageNo(qint64 page, const QRectF &tileRect, double zoom, int rotate)
{
    return m_psEngine ? m_psEngine->newTileImageWithPageNo(page, tileRect, zoom, rotate) : QImage();
}

// Page tree --------------------------------------------------------------------------------

bool QYLPDFHybridEngine::psEngineAccepts(qint64 index, bool insertion)
{
    // Tells whether the kit engine can follow an edit. The callers ask before the editor runs and
    // repeat the edit there only if both this and the editor agree.
    if (!m_psEngine || index < 0) return false;
    const qint64 count = m_psEngine->pageCount();
    // An insertion may also go behind the last page: with 3 pages it takes 0 to 3, other edits 0
    // to 2.
    return insertion ? index <= count : index < count;
}

bool QYLPDFHybridEngine::deletePage(qint64 page)
{
    return deletePage(page, true);
}

bool QYLPDFHybridEngine::deletePage(qint64 page, bool deleteInPSEngine)
{
    if (!pageExists(page)) return false;
    // With deleteInPSEngine false the kit engine keeps the page, and its numbering then differs
    // from the editor's until the caller brings it in line.
    const bool mirror = deleteInPSEngine && psEngineAccepts(page, false);
    if (!m_editor->deletePage(static_cast<int>(page))) return false;
    if (mirror) m_psEngine->deletePage(page);
    return true;
}

bool QYLPDFHybridEngine::insertPageRef(const QYLObjectRef &pageRef, qint64 index)
{
    PDFDoc *doc = usableDocument();
    // An index equal to the page count is allowed and appends the page.
    if (!doc || index < 0 || index > m_editor->pageCount()) return false;
    // Object number 0 is reserved in PDF and never a page. Numbers must lie below the size of the
    // cross-reference table, so with 50 entries 1 to 49 pass. The kit engine is not told about
    // this insertion.
    if (pageRef.num <= 0 || pageRef.num >= doc->getXRef()->getNumObjects() || pageRef.gen < 0) return false;
    return m_editor->insertPageRef(Ref { pageRef.num, pageRef.gen }, static_cast<int>(index));
}

bool QYLPDFHybridEngine::pushPagesFrom(qint64 from, qint64 to)
{
    // Moving a page onto itself is reported as false, just like a page that does not exist.
    if (from == to || !pageExists(from) || !pageExists(to)) return false;
    const bool mirror = psEngineAccepts(from, false) && psEngineAccepts(to, false);
    if (!m_editor->pushPagesFrom(static_cast<int>(from), static_cast<int>(to))) return false;
    // The kit engine's own result is not looked at; the editor's success decides what the caller
    // hears.
    if (mirror) m_psEngine->pushPagesFrom(from, to);
    return true;
}

bool QYLPDFHybridEngine::rotatePageAtIndex(qint64 page, int angle)
{
    if (!pageExists(page)) return false;
    const bool mirror = psEngineAccepts(page, false);
    if (!m_editor->rotatePageAtIndex(static_cast<int>(page), angle)) return false;
    if (mirror) m_psEngine->rotatePageAtIndex(page, angle);
    return true;
}

bool QYLPDFHybridEngine::insertPageWithPDFTemplateAtPath(const QString &templatePath, const QRectF &mediabox, int rotate,
                                                         qint64 index, QYLError *error)
{
    if (!usableDocument()) {
        setNotOpenError(error);
        return false;
    }
    if (index < 0 || index > m_editor->pageCount()) {
        QYLError::set(error, kErrorDomain, kErrorBadArgument, QStringLiteral("No page position %1").arg(index));
        return false;
    }
    // Asked with insertion set, so that a page added at the very end is repeated in the kit engine
    // as well.
    const bool mirror = psEngineAccepts(index, true);
    if (!m_editor->insertPageWithPDFTemplateAtPath(templatePath, mediabox, rotate, static_cast<int>(index), error)) return false;
    if (mirror) m_psEngine->insertPageWithPDFTemplateAtPath(templatePath, mediabox, rotate, index);
    return true;
}

Object QYLPDFHybridEngine::blankPageWithMediabox(const QRectF &mediabox, int rotation)
{
    // Null objects stand for failure in this method and the two after it, which also fill in the
    // error.
    if (!usableDocument()) return Object(objNull);
    return m_editor->blankPageWithMediabox(mediabox, rotation);
}

Object QYLPDFHybridEngine::XObjectFromPDFPath(const QString &path, QYLError *error)
{
    if (!usableDocument()) {
        setNotOpenError(error);
        return Object(objNull);
    }
    return m_editor->XObjectFromPDFPath(path, QPointF(), error);
}

Object QYLPDFHybridEngine::XObjectFromImagePath(const QString &path, QYLError *error)
{
    if (!usableDocument()) {
        setNotOpenError(error);
        return Object(objNull);
    }
    return m_editor->XObjectFromImagePath(path, error);
}

void QYLPDFHybridEngine::iterateAllPageWithBlock(const PageBlock &block)
{
    if (!block || !usableDocument()) return;
    // The editor also receives the kit engine's page count, clamped first because the parameter is
    // an int and pageCount() gives 64 bits.
    m_editor->iterateAllPageWithBlock(
        [&block](int index, Ref ref, const QRectF &rect, int rotation) {
            QYLIndirectObjectPtr page;
            if (ref.num > 0) {
                page = QYLIndirectObject::create(ref.num, ref.gen);
                page->setObjectID(QYLIndirectObject::referenceObjectID(ref.num));
            } else {
                // A page without a reference has no number to tell it by. A fresh UUID keeps two
                // such pages apart, which would otherwise both be object 0.
                page = QYLIndirectObject::create(0, 0);
                page->setObjectID(QYLExtension::stringWithNewUUID());
            }
            block(index, page, rect, rotation);
        },
        static_cast<int>(std::clamp<qint64>(pageCount(), -1, INT_MAX)));
}

void QYLPDFHybridEngine::reloadCatalog()
{
    if (usableDocument()) m_editor->reloadCatalog();
}

bool QYLPDFHybridEngine::extractPages(const QList<qint64> &pages, const QString &outputPath, QYLError *error)
{
    if (pages.isEmpty()) {
        QYLError::set(error, kErrorDomain, kErrorBadArgument, QStringLiteral("No pages to save"));
        return false;
    }
    if (!usableDocument()) {
        setNotOpenError(error);
        return false;
    }
    QList<int> indices;
    indices.reserve(pages.size());
    for (qint64 page : pages) {
        // The whole list is checked before the editor is called, so one bad number means that no
        // file is written.
        if (page < 0 || page >= m_editor->pageCount()) {
            // The message counts from 1: index 7 in a document of 5 pages reads "Illegal pageNo:
            // 8(5)".
            QYLError::set(error, kErrorDomain, kErrorBadArgument,
                          QStringLiteral("Illegal pageNo: %1(%2)").arg(page + 1).arg(m_editor->pageCount()));
            return false;
        }
        indices.append(static_cast<int>(page));
    }
    return m_editor->extractPages(indices, outputPath, error);
}

quint64 QYLPDFHybridEngine::insertPagesFromPDFFileAtPath(const QString &path, quint64 index, QYLError *error)
{
    if (!usableDocument()) {
        setNotOpenError(error);
        return 0;
    }
    // Compared as unsigned before the casts below. A huge index is refused here and cannot turn
    // negative on the way to qint64 or int.
    if (index > static_cast<quint64>(m_editor->pageCount())) {
        QYLError::set(error, kErrorDomain, kErrorBadArgument, QStringLiteral("No page position %1").arg(index));
        return 0;
    }
    const qint64 at = static_cast<qint64>(index);
    const bool mirror = psEngineAccepts(at, true);
    QString copiedPath;
    const int inserted = m_editor->insertPagesFromPDFFileAtPath(path, static_cast<int>(at), &copiedPath, error);
    // The result is unsigned, so a negative count must be caught here; cast as it is, -1 would
    // become an enormous number of pages.
    if (inserted <= 0) return 0;
    // The display reads the new pages from the same copy the page tree's objects come from.
    if (mirror) m_psEngine->insertPagesFromPDFFileAtPath(copiedPath, index);
    return static_cast<quint64>(inserted);
}

// Annotations ---------------------------------------------------------------------------

std::optional<QList<QYLIndirectObjectPtr>> QYLPDFHybridEngine::annotationsFromPage(qint64 page)
{
    // The two empty answers differ: an empty list means there is no such page, nullopt that there
    // is no document, that /Annots is no array or that an annotation could not be converted.
    PDFDoc *doc = usableDocument();
    if (!doc) return std::nullopt;
    std::unique_lock<std::mutex> guard;
    // Declared outside the if so that the lock lasts until the method returns, covering the
    // reading of the page as well as that of the twins. Without a kit engine the guard holds
    // nothing.
    if (m_psEngine) guard = std::unique_lock<std::mutex>(m_psEngine->reloadLock());
    if (page < 0 || page >= m_editor->pageCount()) return QList<QYLIndirectObjectPtr>();
    XRef *xref = doc->getXRef();
    const bool scoped = m_pageScopedReads.load();
    Object annots;
    if (scoped) {
        // The page's dictionary as it stands (a change of its /Annots is stored there too),
        // without the catalog's page object.
        const Object dict = xref->fetch(m_editor->lookupPageRef(static_cast<int>(page)));
        if (!dict.isDict()) return QList<QYLIndirectObjectPtr>();
        annots = dict.dictLookup("Annots");
    } else {
        Page *p = m_editor->page(static_cast<int>(page));
        if (!p) return QList<QYLIndirectObjectPtr>();
        annots = p->getAnnotsObject(xref);
    }
    // The twins are the kit engine's own objects for the same annotations. A page-scoped read
    // takes them from the variant that matches it.
    const QList<QYLPDFKitAnnotationEntry> twins =
        !m_psEngine ? QList<QYLPDFKitAnnotationEntry>()
                    : scoped ? m_psEngine->psAnnotationsFromPageUnkept(page) : m_psEngine->psAnnotationsFromPage(page);
    if (!annots.isArray()) return std::nullopt;
    QList<QYLIndirectObjectPtr> result;
    result.reserve(annots.arrayGetLength());
    try {
        for (int k = 0; k < annots.arrayGetLength(); ++k) {
            const Object &stored = annots.arrayGetNF(k);
            // An annotation written directly into the array has no reference by which the model
            // could write it back, so it is passed over.
            if (!stored.isRef()) continue;
            const Object fetched = QYLPopplerFetch(xref, stored.getRef());
            // A page dictionary listed among the annotations is no annotation: it reads as an
            // empty dictionary, and writing that back would strip the page.
            if (!fetched.isDict() || fetched.dictLookup("Type").isName("Page")) continue;
            const Ref ref = stored.getRef();
            // Depth 1 follows references, where depth 0 would leave them as references.
            auto object = QYLIndirectObject::create(ref.num, ref.gen, QYLObjectFromPopplerObject(fetched, 1, xref));
            object->setObjectID(QYLIndirectObject::referenceObjectID(ref.num));
            // Number and generation must both match. A twin of kind 0 or 1 is attached only if it
            // has an appearance stream, one of another kind in any case.
            for (const QYLPDFKitAnnotationEntry &twin : twins) {
                if (twin.ref == QYLObjectRef { ref.num, ref.gen }) {
                    if ((twin.kind != 0 && twin.kind != 1) || twin.hasAppearanceStream) object->setApAnnotation(twin.annotation);
                    break;
                }
            }
            result.append(object);
        }
    } catch (const QYLPDFConversionDepthError &) {
        // One annotation that cannot be converted fails the page as a whole, so the caller never
        // takes a shortened list for the full one.
        return std::nullopt;
    }
    return result;
}

// Works in two passes: the first creates Poppler's annotations and enters their references in the
// mapping, the second fills them in and puts them on the page.
void QYLPDFHybridEngine::addAnnot(qint64 page, const QList<QYLIndirectObjectPtr> &annotations)
{
    PDFDoc *doc = usableDocument();
    if (!doc || !pageExists(page)) return;
    XRef *xref = doc->getXRef();
    // Every new annotation gets its object first, so that the annotations of this call can
    // refer to each other (a markup and its popup) whatever their order.
    struct Pending {
        QYLIndirectObjectPtr object;
        Annot *annot;
    };
    QList<Pending> pending;
    for (const QYLIndirectObjectPtr &object : annotations) {
        if (!object) continue;
        // Just a placeholder for the constructor; the real Rect arrives with the other entries of
        // the model's dictionary in the second pass.
        PDFRectangle zero;
        auto *annot = new Annot(doc, &zero);
        const Ref ref = annot->getRef();
        // From here on the object's ID leads to its new reference. A popup later in the list can
        // therefore be named by the markup before it.
        if (!object->objectID().isEmpty()) relationMapping().insert(object->objectID(), QYLObjectRef { ref.num, ref.gen });
        object->setNum(ref.num);
        object->setGen(ref.gen);
        pending.append({ object, annot });
    }
    for (const Pending &item : pending) {
        const QYLIndirectObjectPtr &object = item.object;
        KeyedArchivablePtr twin = m_psEngine ? m_psEngine->newKitAnnotation(object->stampImage()) : KeyedArchivablePtr();
        if (twin) object->setApAnnotation(twin);
        // Drawing the appearance comes before the conversion below, so that whatever the block
        // stores in the object is written too.
        if (generateAPBlock()) generateAPBlock()(page, object);
        const Ref ref = item.annot->getRef();
        const Object dict = QYLPopplerObjectFromObject(object->objectData(), xref, &relationMapping());
        Dict *target = item.annot->getAnnotObj().getDict();
        if (dict.isDict()) {
            for (int i = 0; i < dict.dictGetLength(); ++i) {
                const char *key = dict.dictGetKey(i);
                // The model's page entry is skipped; P is set further down from the page the
                // editor returns.
                if (!std::strcmp(key, "P")) continue;
                target->set(key, dict.dictGetValNF(i).copy());
            }
        }
        // Marks the object as changed in the cross-reference table, without which the entries set
        // above would not be part of what is saved.
        xref->setModifiedObject(&item.annot->getAnnotObj(), ref);
        // The page may have been handed out again by the catalog; ask for it now.
        if (Page *p = m_editor->page(static_cast<int>(page))) {
            p->addAnnot(item.annot);
            // Poppler names the page it finds for the index in the document, which for a
            // linearized file is the file's original order, not the edited tree's; and it
            // stamps /M with the time of the add. The annotation keeps the editor's page
            // and the date it brought.
            if (item.annot->getAnnotObj().isDict()) {
                Dict *stored = item.annot->getAnnotObj().getDict();
                stored->set("P", Object(p->getRef()));
                if (dict.isDict()) {
                    const Object &date = dict.dictLookupNF("M");
                    if (!date.isNone() && !date.isNull()) stored->set("M", date.copy());
                }
                xref->setModifiedObject(&item.annot->getAnnotObj(), ref);
            }
        }
        // The twin is filed under the reference Poppler gave out, by which removeAnnotInPage and
        // annotationsFromPage find it later.
        if (twin) m_psEngine->psAddAnnotation(twin, QYLObjectRef { ref.num, ref.gen }, page);
        // Gives back the count held since the annotation was created in the first pass.
        item.annot->decRefCnt();
    }
}

// Replaces the stored dictionary by the model's, plus those stored entries the model could not
// have meant to remove. If the model has Rect and Contents and the file has Rect, T and AP, then T
// is dropped when it is of a kind the model can show, while AP is kept.
void QYLPDFHybridEngine::writeAnnotation(const QYLIndirectObjectPtr &annotation, bool keepValue)
{
    PDFDoc *doc = usableDocument();
    if (!doc || !annotation) return;
    XRef *xref = doc->getXRef();
    const Ref ref = QYLPopplerRefForObject(*annotation, &relationMapping());
    if (ref == Ref::INVALID() || ref.num >= xref->getNumObjects()) return;
    const Object dict = QYLPopplerObjectFromObject(annotation->objectData(), xref, &relationMapping());
    if (!dict.isDict()) return;
    const Object stored = xref->fetch(ref);
    // The dictionary belongs to result from the next line on; merged is just a handle for filling
    // it.
    auto *merged = new Dict(xref);
    Object result(merged);
    for (int i = 0; i < dict.dictGetLength(); ++i) merged->add(dict.dictGetKey(i), dict.dictGetValNF(i).copy());
    const bool hasAP = merged->hasKey("AP");
    if (stored.isDict()) {
        Dict *old = stored.getDict();
        for (int i = 0; i < old->getLength(); ++i) {
            const char *key = old->getKey(i);
            const Object &value = old->getValNF(i);
            // Where both sides have the key, the model's value wins.
            if (merged->hasKey(key)) continue;
            if (!std::strcmp(key, "AP")) {
                // The appearance is carried over unless the model brings one, so an edit that
                // draws nothing new does not leave the annotation blank.
                if (!hasAP && !value.isNull() && !value.isNone()) merged->add(key, value.copy());
            } else if (!QYLPopplerDictEntryIsRepresentable(key, value, xref)) {
                // The model never saw this entry; keep it.
                merged->add(key, value.copy());
            }
        }
        // Used for signature fields: V goes back to what is stored, and a V that exists only in
        // the model is removed.
        if (keepValue) {
            const Object &value = old->lookupNF("V");
            if (value.isNone() || value.isNull()) merged->remove("V");
            else merged->set("V", value.copy());
        }
    }
    xref->setModifiedObject(&result, ref);
}

void QYLPDFHybridEngine::updateChange(qint64 page, const QYLIndirectObjectPtr &annotation)
{
    if (!annotation || !pageExists(page)) return;
    // Its rendered appearance shows the annotation as it was.
    const Ref ref = QYLPopplerRefForObject(*annotation, &relationMapping());
    if (ref != Ref::INVALID()) dropAppearanceImage(QYLObjectRef { ref.num, ref.gen });
    // The appearance of a stamp is not generated anew; other annotations get theirs from the block
    // before they are written.
    if (nameText(annotation->objectForKey(QStringLiteral("Subtype"))) != QLatin1String("Stamp") && generateAPBlock())
        generateAPBlock()(page, annotation);
    // The model's V counts here, so keepValue is false.
    writeAnnotation(annotation, false);
}

void QYLPDFHybridEngine::removeAnnotInPage(qint64 page, const QList<QYLIndirectObjectPtr> &annotations)
{
    if (!pageExists(page)) return;
    for (const QYLIndirectObjectPtr &object : annotations) {
        if (!object) continue;
        // Page and annotation list are asked for again for each object, because a removal in the
        // previous round has changed them.
        Page *p = m_editor->page(static_cast<int>(page));
        if (!p) return;
        Annots *annots = p->getAnnots();
        if (!annots) return;
        const Ref ref = QYLPopplerRefForObject(*object, &relationMapping());
        if (ref == Ref::INVALID()) continue;
        for (Annot *annot : annots->getAnnots()) {
            if (annot->getRef() != ref) continue;
            // Poppler takes a markup's popup off the page with it.
            Ref popupRef = Ref::INVALID();
            if (auto *markup = dynamic_cast<AnnotMarkup *>(annot))
                if (markup->getPopup()) popupRef = markup->getPopup()->getRef();
            // The list gives up its count during removeAnnot. The extra one keeps the annotation
            // alive until that call is over.
            annot->incRefCnt();
            p->removeAnnot(annot);
            annot->decRefCnt();
            if (m_psEngine) {
                m_psEngine->psRemoveAnnotation(QYLObjectRef { ref.num, ref.gen }, page);
                // The kit engine has its own entry for the popup, which must go too or it would
                // still be shown. Its reference was read beforehand, while the markup was certain
                // to exist.
                if (popupRef != Ref::INVALID()) m_psEngine->psRemoveAnnotation(QYLObjectRef { popupRef.num, popupRef.gen }, page);
            }
            // Necessary as well as quick: removeAnnot has changed the list this loop runs over, so
            // the loop must not go on.
            break;
        }
    }
}

// Objects, catalog and form --------------------------------------------------------------

int QYLPDFHybridEngine::documentXRefEntryLength()
{
    // Does not open the document; with none open the answer is 0. Otherwise it is the size of the
    // table, entry 0 included, so valid object numbers lie below it.
    if (!m_popplerDocument || !m_popplerDocument->isOk()) return 0;
    return m_popplerDocument->getXRef()->getNumObjects();
}

QYLIndirectObjectPtr QYLPDFHybridEngine::lookupPageRef(qint64 page)
{
    if (!pageExists(page)) return {};
    const Ref ref = m_editor->lookupPageRef(static_cast<int>(page));
    if (ref == Ref::INVALID()) return {};
    return QYLIndirectObject::makeReference(ref.num, ref.gen);
}

qint64 QYLPDFHybridEngine::lookupPageNumberFromPageRef(const QYLIndirectObjectPtr &pageRef)
{
    if (!pageRef || !usableDocument()) return -1;
    // The model's numbers are wider than Poppler's int. The range is checked first, as a cut-off
    // number could name a different object.
    if (pageRef->num() <= 0 || pageRef->num() > INT_MAX || pageRef->gen() < 0 || pageRef->gen() > INT_MAX) return -1;
    return m_editor->lookupPageNumberFromPageRef(Ref { int(pageRef->num()), int(pageRef->gen()) });
}

QYLLinkDestPtr QYLPDFHybridEngine::lookupDestName(const QString &name)
{
    PDFDoc *doc = usableDocument();
    if (!doc || !doc->getCatalog()) return {};
    const auto goo = QYLGooStringFromString(name);
    const std::unique_ptr<LinkDest> dest = doc->getCatalog()->findDest(goo.get());
    // A name that is unknown and a destination that is malformed both give a null pointer.
    if (!dest || !dest->isOk()) return {};
    return QYLLinkDestFromPopplerDest(*dest);
}

QVariant QYLPDFHybridEngine::fetchObjectWithNum(int num, int gen, bool recursion)
{
    PDFDoc *doc = usableDocument();
    if (!doc) return {};
    XRef *xref = doc->getXRef();
    // An invalid QVariant answers for a number outside the table and for an object whose
    // references nest too deeply.
    if (num <= 0 || num >= xref->getNumObjects()) return {};
    try {
        const Object object = xref->fetch(num, gen);
        // With recursion references are followed (depth 1); without it they stay references (depth
        // 0).
        return QYLObjectFromPopplerObject(object, recursion ? 1 : 0, xref);
    } catch (const QYLPDFConversionDepthError &) {
        return {};
    }
}

QVariant QYLPDFHybridEngine::getCatalog()
{
    PDFDoc *doc = usableDocument();
    if (!doc) return {};
    XRef *xref = doc->getXRef();
    try {
        return QYLObjectFromPopplerObject(xref->fetch(xref->getRoot()), 0, xref);
    } catch (const QYLPDFConversionDepthError &) {
        return {};
    }
}

QVariant QYLPDFHybridEngine::getAcroFormDict()
{
    const QVariant catalog = getCatalog();
    const QVariant a = QYLPDFValue::entry(catalog, QStringLiteral("AcroForm"));
    QVariant form;
    // AcroForm may be a reference or a dictionary placed directly in the catalog; both end up in
    // form.
    if (auto ref = QYLPDFValue::indirectObject(a)) {
        form = fetchObjectWithNum(int(ref->num()), int(ref->gen()), false);
    } else if (QYLPDFValue::isDictionary(a)) {
        form = a;
    }
    if (!QYLPDFValue::isDictionary(form)) return {};
    PDFDoc *doc = usableDocument();
    if (!doc) return {};
    XRef *xref = doc->getXRef();
    // Reads an indirect object's value with references followed; false on a loop.
    const auto fill = [xref](const QYLIndirectObjectPtr &object) {
        // A number outside the table leaves the object without data but still counts as success,
        // so that one dangling field does not cost the caller the whole form.
        if (object->num() <= 0 || object->num() >= xref->getNumObjects()) return true;
        try {
            object->setObjectData(QYLObjectFromPopplerObject(xref->fetch(int(object->num()), int(object->gen())), 1, xref));
        } catch (const QYLPDFConversionDepthError &) {
            return false;
        }
        return true;
    };
    // The map and the lists taken from it are copies, yet the indirect objects in them are shared
    // pointers. Filling an object through a copy therefore shows in the map returned at the end.
    QVariantMap map = form.toMap();
    const QVariant fields = map.value(QStringLiteral("Fields"));
    if (auto object = QYLPDFValue::indirectObject(fields)) {
        if (!fill(object)) return {};
    } else if (QYLPDFValue::isArray(fields)) {
        for (const QVariant &element : fields.toList())
            if (auto field = QYLPDFValue::indirectObject(element))
                if (!fill(field)) return {};
    }
    const QVariant xfa = map.value(QStringLiteral("XFA"));
    if (QYLPDFValue::isArray(xfa)) {
        for (const QVariant &element : xfa.toList()) {
            auto part = QYLPDFValue::indirectObject(element);
            // An XFA array alternates names and streams. The names are no indirect objects, and
            // elements that are streams already need no reading.
            if (!part || QYLPDFValue::isStream(element)) continue;
            if (!fill(part)) return {};
            // The stream takes over number, generation and ID of the object that refers to it, so
            // that both stand for the same PDF object.
            if (auto stream = QYLPDFValue::streamObject(part->objectData())) {
                stream->setNum(part->num());
                stream->setGen(part->gen());
                stream->setObjectID(part->objectID());
            }
        }
    }
    return map;
}

void QYLPDFHybridEngine::updateChangeToAcroForm(const QVariant &acroForm)
{
    if (!usableDocument()) return;
    const QVariant fields = QYLPDFValue::resolved(QYLPDFValue::entry(acroForm, QStringLiteral("Fields")));
    // Each top-level field starts with a fresh context: no inherited type and no changed parent.
    for (const QVariant &field : fields.toList()) fetchOrUpdateObject(field, FormContext {});
}

// Compares the model's objects with the stored ones and writes those that differ, going down
// through fields, kids and other containers.
void QYLPDFHybridEngine::fetchOrUpdateObject(const QVariant &value, const FormContext &context)
{
    PDFDoc *doc = usableDocument();
    if (!doc) return;
    XRef *xref = doc->getXRef();
    const auto object = QYLPDFValue::indirectObject(value);
    if (object) {
        const QVariant data = object->objectData();
        // An object without data is a bare reference that the model never read, so there is
        // nothing to compare. This also ends the descent there.
        if (!data.isValid() || QYLPDFValue::isStream(value)) return;
        const Ref ref = QYLPopplerRefForObject(*object, &relationMapping());
        if (ref == Ref::INVALID() || ref.num >= xref->getNumObjects()) return;
        QVariant stored;
        try {
            stored = QYLObjectFromPopplerObject(xref->fetch(ref), 0, xref);
        } catch (const QYLPDFConversionDepthError &) {
            // A stored object that cannot be read becomes an invalid value, which equals no
            // dictionary or array, and so the model's version is written.
            stored = {};
        }
        FormContext inner = context;
        if (QYLPDFValue::isDictionary(data)) {
            const QString type = nameText(QYLPDFValue::entry(data, QStringLiteral("FT")));
            // A field's own FT replaces the inherited one; kids without an FT keep their parent's.
            if (!type.isEmpty()) inner.fieldType = type;
        }
        const bool signature = inner.fieldType == QLatin1String("Sig");
        // A signature's value is never written, so it does not count as a change either.
        const bool changed = !sameValue(data, stored, relationMapping(), signature ? QStringLiteral("V") : QString());
        // Passed down, not up: when a parent's value changes, a kid that is itself the same still
        // gets a new appearance, but a changed kid does not cause its parent to be written.
        inner.ancestorChanged = context.ancestorChanged || changed;

        const QVariant pageRef = QYLPDFValue::entry(data, QStringLiteral("P"));
        if (QYLPDFValue::isDictionary(data) && nameText(QYLPDFValue::entry(data, QStringLiteral("Subtype"))) == QLatin1String("Widget")
            && QYLPDFValue::indirectObject(pageRef)) {
            const qint64 page = lookupPageNumberFromPageRef(QYLPDFValue::indirectObject(pageRef));
            // A widget on a known page ends the walk here, drawn and written if it or an ancestor
            // changed. Its Parent entry is not followed, which would lead back up to the field.
            if (page >= 0) {
                if (inner.ancestorChanged) {
                    if (generateAPBlock()) generateAPBlock()(page, object);
                    writeAnnotation(object, signature);
                }
                return;
            }
        }
        // The objects inside first, then this one.
        if (QYLPDFValue::isDictionary(data)) {
            const QVariantMap map = data.toMap();
            for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
                // P would lead from the form into the page and everything on it. The V of a
                // signature stays out because it is not to be written.
                if (it.key() == QLatin1String("P") || (signature && it.key() == QLatin1String("V")) || isScalar(it.value())) continue;
                fetchOrUpdateObject(it.value(), inner);
            }
        } else if (QYLPDFValue::isArray(data)) {
            for (const QVariant &element : data.toList())
                if (!isScalar(element)) fetchOrUpdateObject(element, inner);
        }
        // Here the object's own change decides, not an ancestor's: a field that merely sits below
        // a changed one has no new content.
        if (!changed) return;
        if (!QYLPDFValue::isDictionary(data)) {
            // Arrays and other plain values are replaced whole; merging as in writeAnnotation
            // makes sense for dictionaries alone.
            Object content = QYLPopplerObjectFromObject(data, xref, &relationMapping());
            if (!content.isNone()) xref->setModifiedObject(&content, ref);
            return;
        }
        // A new object under the reference found above, so that writeAnnotation writes to that
        // very number.
        auto written = std::make_shared<QYLIndirectObject>(ref.num, ref.gen, data);
        writeAnnotation(written, signature);
        return;
    }
    // A direct container has no object number to be written under. It is searched for indirect
    // objects, and the context goes on unchanged.
    if (QYLPDFValue::isArray(value)) {
        for (const QVariant &element : value.toList())
            if (!isScalar(element)) fetchOrUpdateObject(element, context);
    } else if (QYLPDFValue::isDictionary(value)) {
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            if (it.key() != QLatin1String("P") && !isScalar(it.value())) fetchOrUpdateObject(it.value(), context);
    }
}
