// The document's text search, form, scripts, stream data and link lookups.
#include "model/QYLPDFDocument.h"

#include "pdfkit/values/QYLPDFValue.h"

#include <limits>

namespace {

// The same attribute name is read in getAcroForm and written in updateAcroForm, so a stored form
// is found again only while both use this constant.
const QString kAcroFormAttribute = QStringLiteral("AcroForm");
constexpr qsizetype kSnippetContext = 25;

// Resolves the value before taking its text, so an indirect reference and a direct value can be
// compared in the same way.
QString text(const QVariant &v)
{
    return QYLPDFValue::content(QYLPDFValue::resolved(v));
}

} // namespace

// Search --------------------------------------------------------------------------------------

std::optional<QList<QYLTextRange>> QYLPDFDocument::rangesOfString(const QString &terms, const QYLTextRange &range,
                                                                  const QString &text)
{
    // Terms are split at each whitespace character, and every word must be found in the given
    // order, at any distance from the one before. For "red fox" in "Red big fox" the result is
    // {0,3} and {8,3}.
    QStringList words;
    QString word;
    for (const QChar c : terms) {
        if (c.isSpace()) {
            words << word;
            word.clear();
        } else {
            word.append(c);
        }
    }
    words << word;

    // The start is clamped first because the permitted length depends on it; a range reaching
    // outside the text is cut down to the part inside.
    qsizetype loc = std::clamp<qsizetype>(range.location, 0, text.size());
    qsizetype len = std::clamp<qsizetype>(range.length, 0, text.size() - loc);
    QList<QYLTextRange> found;
    for (const QString &w : words) {
        // An empty word, left by empty terms or by a leading, trailing or doubled space, rejects
        // the whole search. The ranges returned are therefore never zero length, which the loop in
        // searchResultInPageText needs in order to advance.
        if (w.isEmpty()) return std::nullopt;
        const qsizetype at = text.indexOf(w, loc, Qt::CaseInsensitive);
        // indexOf searches to the end of the text, so a hit that ends past the permitted range has
        // to be rejected here.
        if (at < 0 || at + w.size() > loc + len) return std::nullopt;
        const QYLTextRange r { at, w.size() };
        found << r;
        // The length must be updated before loc, since it is computed from the old start. In the
        // example above, 0 + 11 - 3 leaves 8 characters from position 3.
        len = loc + len - r.end();
        loc = r.end();
    }
    return found;
}

QList<QYLTextItemPtr> QYLPDFDocument::searchResultOnPage(quint64 page, const QString &terms)
{
    QList<QYLTextItemPtr> result;
    // The largest quint64 would turn into -1 in the casts to qint64 below, so it gets an empty
    // result without asking the engine.
    if (page == std::numeric_limits<quint64>::max()) return result;
    QString pageText;
    QList<QRectF> boxes;
    inPDFEngineThreadSafe([&](QYLPDFEngine &engine) {
        pageText = engine.extractTextFromPage(static_cast<qint64>(page), QStringLiteral(" "), &boxes);
    });
    return searchResultInPageText(pageText, boxes, static_cast<qint64>(page), terms);
}

QList<QYLTextItemPtr> QYLPDFDocument::searchResultInPageText(const QString &pageText, const QList<QRectF> &boxes,
                                                             qint64 page, const QString &terms)
{
    QList<QYLTextItemPtr> result;
    // Boxes are looked up by character index, so there must be at least one per character of the
    // page text; with fewer, the path loop would read past the list.
    if (boxes.size() < pageText.size()) return result;

    QYLTextRange searched { 0, pageText.size() };
    std::optional<QList<QYLTextRange>> ranges = rangesOfString(terms, searched, pageText);
    while (ranges && !ranges->isEmpty()) {
        // The union runs from the start of the first word to the end of the last, including the
        // text between them: {0,3} and {8,3} give {0,11}.
        const QYLTextRange u { ranges->first().location, ranges->last().end() - ranges->first().location };
        QPainterPath path;
        // With winding fill, character boxes that overlap stay filled; the default odd-even rule
        // would leave holes where two of them meet.
        path.setFillRule(Qt::WindingFill);
        for (const QYLTextRange &r : *ranges)
            for (qsizetype i = r.location; i < r.end(); ++i) path.addRect(boxes[i]);
        // The snippet starts up to 25 characters before the match and stops at the page start. A
        // match at 40 starts the snippet at 15, so its term range begins at 25; a match at 10
        // keeps its offset of 10.
        const qsizetype start = u.location < kSnippetContext ? 0 : u.location - kSnippetContext;
        const qsizetype length = std::min(u.length + kSnippetContext, pageText.size() - start);
        auto item = QYLTextItem::create(pageText.mid(start, length), path, page);
        item->setSearchTermRange({ u.location - start, u.length });
        result << item;
        // The next search starts behind the whole union, so results never overlap and each pass
        // shortens the remaining range until rangesOfString fails.
        searched = { u.end(), searched.end() - u.end() };
        ranges = rangesOfString(terms, searched, pageText);
    }
    return result;
}

// Forms -----------------------------------------------------------------------------------------

QYLFormPtr QYLPDFDocument::getAcroForm()
{
    {
        // A form that is already loaded is returned without queueing. The lock is released before
        // performQueued, because the queued work takes the same mutex.
        std::lock_guard<std::mutex> guard(m_stateMutex);
        if (m_form) return m_form;
    }
    QYLFormPtr form;
    performQueued([&] {
        {
            // Another caller may have loaded the form while this one waited its turn, so it is
            // checked again to keep a single shared instance.
            std::lock_guard<std::mutex> guard(m_stateMutex);
            if (m_form) {
                form = m_form;
                return;
            }
        }
        m_loadingAcroForm.store(true);
        QVariant dictionary;
        // A form stored by updateAcroForm takes precedence over the one in the file. If it is
        // missing, cannot be unarchived or is no dictionary, the engine is asked instead.
        if (const QYLDatabaseManagerPtr db = dbManagerIfItMayHoldRows()) {
            const QByteArray stored = db->attributeWithName(kAcroFormAttribute);
            if (!stored.isEmpty()) {
                bool ok = false;
                const QVariant value = QYLPDFValue::unarchive(stored, &ok);
                if (ok && QYLPDFValue::isDictionary(value)) dictionary = value;
            }
        }
        if (!dictionary.isValid())
            inPDFEngineThreadSafe([&](QYLPDFEngine &engine) { dictionary = engine.getAcroFormDict(); });
        // Without a dictionary the result is null and m_form stays unset, so the next call tries
        // to load again.
        if (QYLPDFValue::isDictionary(dictionary)) {
            form = QYLForm::create(dictionary, shared_from_this());
            std::lock_guard<std::mutex> guard(m_stateMutex);
            m_form = form;
        }
        m_loadingAcroForm.store(false);
    });
    return form;
}

// Only m_form is checked here and nothing is loaded, so a caller that wants the document's
// existing form must call getAcroForm first.
QYLFormPtr QYLPDFDocument::createEmptyFormIfNeeded()
{
    QYLFormPtr form;
    performQueued([&] {
        {
            std::lock_guard<std::mutex> guard(m_stateMutex);
            form = m_form;
        }
        if (form) return;
        form = QYLForm::create(QVariantMap(), shared_from_this());
        std::lock_guard<std::mutex> guard(m_stateMutex);
        // The mutex was free while the form was created, so one published in the meantime wins and
        // the new one is dropped.
        if (m_form) form = m_form;
        else m_form = form;
    });
    return form;
}

// Writes the loaded form to the database under the attribute getAcroForm reads. With no form
// loaded there is nothing to store, and the result is true.
bool QYLPDFDocument::updateAcroForm(QYLError *error)
{
    bool stored = true;
    performQueued([&] {
        QYLFormPtr form;
        {
            std::lock_guard<std::mutex> guard(m_stateMutex);
            form = m_form;
        }
        if (!form) return;
        // Must come before archiving, or the stored dictionary would lack the XFA changes.
        form->updateXFAChangeIntoAcroDict();
        const QByteArray data = QYLPDFValue::archive(form->acroFormObject());
        if (data.isEmpty()) {
            QYLError::set(error, QStringLiteral("QYLPDFDocument"), 1, QStringLiteral("The form cannot be archived"));
            stored = false;
            return;
        }
        // A value the cache does not hold would be gone at the save without a word.
        QYLDatabaseManagerPtr db;
        if (!cacheForChange(&db, error)) {
            stored = false;
            return;
        }
        if (!db) return;
        stored = db->addAttributeWithName(kAcroFormAttribute, data, error);
        // The modification date moves only once the attribute has really been written.
        if (stored) updateModifiedDateForDocument();
    });
    return stored;
}

// Follows the catalog through Names and JavaScript to the array of named actions, and joins their
// code into one string.
QString QYLPDFDocument::namedJavaScript()
{
    QString scripts(QLatin1String(""));
    inPDFEngineThreadSafe([&](QYLPDFEngine &engine) {
        QVariant names = QYLPDFValue::entry(engine.getCatalog(), QStringLiteral("Names"));
        if (auto ref = QYLPDFValue::indirectObject(names))
            names = engine.fetchObjectWithNum(int(ref->num()), int(ref->gen()));
        QVariant js = QYLPDFValue::entry(names, QStringLiteral("JavaScript"));
        // A reference that already carries its object data is used as it is; only an unloaded one
        // is fetched.
        if (auto ref = QYLPDFValue::indirectObject(js); ref && !ref->objectData().isValid())
            js = engine.fetchObjectWithNum(int(ref->num()), int(ref->gen()), true);
        const QVariantList elements = QYLPDFValue::resolved(QYLPDFValue::entry(js, QStringLiteral("Names"))).toList();
        for (const QVariant &element : elements) {
            QVariant action = element;
            if (auto ref = QYLPDFValue::indirectObject(element); ref && !ref->objectData().isValid())
                action = engine.fetchObjectWithNum(int(ref->num()), int(ref->gen()), true);
            // The array also holds the name of each script beside its action; those strings are no
            // dictionaries and are skipped here.
            if (!QYLPDFValue::isDictionary(QYLPDFValue::resolved(action))) continue;
            if (text(QYLPDFValue::entry(action, QStringLiteral("S"))) != QLatin1String("JavaScript")) continue;
            const QVariant code = QYLPDFValue::entry(action, QStringLiteral("JS"));
            QString script;
            // The code may be a stream, a binary string or a plain text value. The first two hold
            // bytes and are decoded as UTF-8.
            if (auto stream = QYLPDFValue::indirectObject(code); stream && QYLPDFValue::isStream(code)) {
                if (auto loaded = engine.loadStreamDataWithNum(int(stream->num()), int(stream->gen())))
                    script = QString::fromUtf8(loaded->streamData());
            } else if (QYLPDFValue::isBinaryString(QYLPDFValue::resolved(code))) {
                script = QString::fromUtf8(QYLPDFValue::resolved(code).toByteArray());
            } else {
                script = text(code);
            }
            // The separator ends each script with a line break, so that a trailing line comment
            // cannot swallow the start of the next one.
            scripts += script + QStringLiteral(" \n");
        }
    });
    return scripts;
}

// Objects and streams -------------------------------------------------------------------------

QByteArray QYLPDFDocument::extractStreamData(const QYLStreamObjectPtr &stream)
{
    if (!stream) return {};
    // A row in the database wins over the file's stream, so replaced data is returned before the
    // engine is consulted.
    if (const QYLDatabaseManagerPtr db = dbManager()) {
        if (const QYLStreamObjectPtr row = db->streamWithID(stream->objectID())) return row->streamData();
    }
    // Without a row, the number must lie inside the cross-reference table before the engine is
    // asked to load it.
    if (stream->num() < 0 || stream->num() >= xrefLength()) return {};
    QByteArray data;
    inPDFEngineThreadSafe([&](QYLPDFEngine &engine) {
        if (auto loaded = engine.loadStreamDataWithNum(int(stream->num()), int(stream->gen()))) data = loaded->streamData();
    });
    return data;
}

QVariant QYLPDFDocument::fetchObjectWithNum(int num, int gen, bool recursion)
{
    QVariant object;
    inPDFEngineThreadSafe([&](QYLPDFEngine &engine) { object = engine.fetchObjectWithNum(num, gen, recursion); });
    return object;
}

// Links ------------------------------------------------------------------------------------------

QYLIndirectObjectPtr QYLPDFDocument::lookupPageRefFromPageNumber(qint64 page)
{
    QYLIndirectObjectPtr ref;
    inPDFEngineThreadSafe([&](QYLPDFEngine &engine) { ref = engine.lookupPageRef(page); });
    // The identifier is built from object and generation number, so object 12 with generation 0
    // becomes "page-12-0".
    if (ref) ref->setObjectID(QString::asprintf("page-%d-%d", int(ref->num()), int(ref->gen())));
    return ref;
}

QYLLinkDestPtr QYLPDFDocument::lookupDestName(const QString &name)
{
    QYLLinkDestPtr dest;
    inPDFEngineThreadSafe([&](QYLPDFEngine &engine) { dest = engine.lookupDestName(name); });
    return dest;
}

// Returns a page index from 0 to pageCount() - 1, or -1 when the destination is null or leads to
// no existing page.
qint64 QYLPDFDocument::lookupPageByLinkDes(const QYLLinkDestPtr &dest)
{
    if (!dest) return -1;
    qint64 page = -1;
    if (dest->isPageRef()) {
        inPDFEngineThreadSafe([&](QYLPDFEngine &engine) { page = engine.lookupPageNumberFromPageRef(dest->pageRef()); });
    } else {
        page = dest->pageNo();
    }
    // An index from the file, or a bookmark left over from deleted pages, may name no page.
    return page >= 0 && page < pageCount() ? page : -1;
}

qint64 QYLPDFDocument::lookupPageNoFromLinkAction(const QYLLinkActionGoToPtr &action)
{
    if (!action) return -1;
    // A named destination takes precedence over the direct one. If the name is unknown and the
    // lookup gives null, lookupPageByLinkDes turns that into -1.
    const QYLLinkDestPtr dest = action->namedDest().isEmpty() ? action->linkDest() : lookupDestName(action->namedDest());
    return lookupPageByLinkDes(dest);
}
