#pragma once
// The engine interface: how a document opens and unlocks its file, counts, measures and
// renders pages, reads and writes PDF objects, annotations, streams and outlines, edits
// the page tree and saves. QYLPDFEngine is the abstract base of the engines; it holds the
// state every engine shares and implements the page geometry.
//
// Page indexes count from 0. Engines make no threads and are not safe for concurrent
// calls: a document sends every call through its serial access queue. `locker` guards only
// the reading of a page's annotations against the kit engine's reload.
//
// PDF values come and go as the kit's value trees (pdfkit/values/QYLPDFValue.h). This header does
// not include Poppler.
#include "PDFEngines/QYLLinkDest.h"
#include "PDFEngines/QYLOutline.h"
#include "pdfkit/values/QYLIndirectObject.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QVariant>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QYLDrawingContext;
class QYLError;

// An object reference: object number and generation.
struct QYLObjectRef {
    int num = 0;
    int gen = 0;
    bool operator==(const QYLObjectRef &o) const = default;
};
Q_DECLARE_METATYPE(QYLObjectRef)
inline size_t qHash(const QYLObjectRef &r, size_t seed = 0) noexcept { return qHashMulti(seed, r.num, r.gen); }

// Boxing of references in collections of values.
namespace QYLRefValue {
QVariant valueWithRef(const QYLObjectRef &ref);
// The boxed reference; {0, 0} when the value holds none.
QYLObjectRef refValue(const QVariant &value);
}

// The object number of an object the system made that is not yet in the file.
inline constexpr qint64 QYLNewObjectNumber = 2147483647;

// What a document model's reader of a PDF asks.
class QYLPDFParserProtocol {
public:
    virtual ~QYLPDFParserProtocol() = default;
    virtual qint64 pageCount() = 0;
    // The page's text, lines joined with `lineSeparator`; with `coorOut`, one rectangle per
    // character.
    virtual QString extractTextFromPage(qint64 page, const QString &lineSeparator, QList<QRectF> *coorOut) = 0;
    // The page's annotation objects in /Annots order; an empty list for a page that does not
    // exist; std::nullopt when the page has no /Annots array (or it cannot be read).
    virtual std::optional<QList<QYLIndirectObjectPtr>> annotationsFromPage(qint64 page) = 0;
    // For a reader that visits each page once (an export): while on, reading a page's
    // annotations leaves behind no record of the page that the engine did not hold before
    // (pages found through the page list, not made as page objects; the display engine's
    // records of the page let go of after the read, unless changed). What is read is the
    // same. Off by default; engines without such records ignore it.
    virtual void setPageScopedReads(bool on) { (void)on; }
};

// What the page views ask.
class QYLPDFRenderProtocol {
public:
    virtual ~QYLPDFRenderProtocol() = default;
    // The page's rectangle in page space.
    virtual QRectF pageMediaBox(qint64 page) = 0;
    // The page's own rotation in degrees.
    virtual int pageRotate(qint64 page) = 0;
    // Page space (points, y up) to view space (points × zoom, y down, origin at the upper
    // left corner of the turned page), with `rotate` degrees on top of the page's rotation.
    virtual QTransform pageCTM(qint64 page, double zoom, int rotate) = 0;
    virtual QPointF transfromPoint(const QPointF &point, qint64 page, double zoom, int rotate, bool inverse = false) = 0;
    // The bounding box of the transformed rectangle.
    virtual QRectF transfromRect(const QRectF &rect, qint64 page, double zoom, int rotate, bool inverse = false) = 0;
    // The tile `tileRect` (page space) of the page drawn at `zoom`; a null image for none.
    virtual QImage newTileImageWithPageNo(qint64 page, const QRectF &tileRect, double zoom, int rotate) = 0;
};

class QYLPDFEngine : public QYLPDFParserProtocol, public QYLPDFRenderProtocol {
public:
    using GenerateAPBlock = std::function<void(qint64 page, const QYLIndirectObjectPtr &annotation)>;
    using PageBlock = std::function<void(qint64 index, const QYLIndirectObjectPtr &page, const QRectF &rect, int rotation)>;
    using DrawingBlock = std::function<void(QYLDrawingContext *context)>;
    using RelationMapping = QHash<QString, QYLObjectRef>;

    explicit QYLPDFEngine(const QString &path);
    ~QYLPDFEngine() override;
    QYLPDFEngine(const QYLPDFEngine &) = delete;
    QYLPDFEngine &operator=(const QYLPDFEngine &) = delete;

    const QString &filePath() const { return m_filePath; }
    const QString &engineID() const { return m_engineID; }
    // Object ids of the objects this engine wrote into the file's table → their references.
    RelationMapping &relationMapping() { return m_relationMapping; }
    const RelationMapping &relationMapping() const { return m_relationMapping; }
    void setRelationMapping(const RelationMapping &m) { m_relationMapping = m; }
    // Called before an annotation is written, so that the document can give it an appearance.
    const GenerateAPBlock &generateAPBlock() const { return m_generateAPBlock; }
    void setGenerateAPBlock(GenerateAPBlock block) { m_generateAPBlock = std::move(block); }

    // Opening and state.
    virtual bool isValidPDFFile() { return true; }
    virtual bool isLocked() { return false; }
    virtual bool tryToUnlockWithPassword(const QString &) { return false; }
    virtual void reloadDocument() { }
    // Saves the document with its changes to `outputPath`; false (with `error`) when nothing
    // could be written.
    virtual bool writePDFFile(const QString &outputPath, QYLError *error = nullptr);
    virtual void reopenDocument() { }

    // Page tree. The edits live in memory until the next save writes them; each answers
    // whether it was made (an index out of range, or a page tree the edit cannot follow,
    // changes nothing and answers false).
    virtual bool deletePage(qint64) { return false; }
    // Moves one page so that it ends at index `to`; the other pages keep their order.
    virtual bool pushPagesFrom(qint64, qint64) { return false; }
    // A new page of `mediabox` and `rotate` at `index` (the page count appends): blank without
    // a template path, otherwise drawing the first page of a PDF template (extension "pdf",
    // any case) or an image file. False, with `error` filled, when the template cannot be read.
    virtual bool insertPageWithPDFTemplateAtPath(const QString &, const QRectF &, int, qint64, QYLError * = nullptr)
    {
        return false;
    }
    // Sets the page's /Rotate to `angle` (already normalised by the caller).
    virtual bool rotatePageAtIndex(qint64, int) { return false; }
    // Calls the block once per page, in order, with the page's object reference, its media
    // box cut to its crop box, and its rotation.
    virtual void iterateAllPageWithBlock(const PageBlock &) { }
    // Writes the pages at the given indexes (in that order) into a new file at the output
    // path; false, with no file written, for an empty list or an index out of range.
    virtual bool extractPages(const QList<qint64> &, const QString &, QYLError * = nullptr) { return false; }
    // Copies every page of the PDF file at `path` into the document at `index`; answers the
    // number of pages inserted (0, with nothing changed, when the file cannot be read).
    virtual quint64 insertPagesFromPDFFileAtPath(const QString &, quint64, QYLError * = nullptr) { return 0; }

    // Geometry (implemented here from pageMediaBox and pageRotate).
    QTransform pageCTM(qint64 page, double zoom, int rotate) override;
    QPointF transfromPoint(const QPointF &point, qint64 page, double zoom, int rotate, bool inverse = false) override;
    QRectF transfromRect(const QRectF &rect, qint64 page, double zoom, int rotate, bool inverse = false) override;
    // The transform for a page rectangle and rotation, as pageCTM computes it.
    static QTransform pageTransform(const QRectF &pageRect, int pageRotation, double zoom, int rotate);

    // Annotations.
    virtual void addAnnot(qint64, const QList<QYLIndirectObjectPtr> &) { }
    virtual void updateChange(qint64, const QYLIndirectObjectPtr &) { }
    virtual void removeAnnotInPage(qint64, const QList<QYLIndirectObjectPtr> &) { }
    virtual bool renderStamp(const QYLIndirectObjectPtr &, int, QYLDrawingContext *) { return false; }
    virtual QImage extractImageDataFromAppearanceStream(const QYLIndirectObjectPtr &, qint64, double) { return {}; }
    virtual QYLStreamObjectPtr streamObjectFromAnnotation(const QYLIndirectObjectPtr &, const QImage &) { return {}; }
    virtual QYLStreamObjectPtr createAppearanceStreamForRect(const QRectF &, const DrawingBlock &) { return {}; }

    // Objects.
    virtual int documentXRefEntryLength() { return 0; }
    virtual QYLIndirectObjectPtr lookupPageRef(qint64) { return {}; }
    virtual QYLLinkDestPtr lookupDestName(const QString &) { return {}; }
    virtual qint64 lookupPageNumberFromPageRef(const QYLIndirectObjectPtr &) { return -1; }
    // fetchObjectWithNum(num, gen) is fetchObjectWithNum(num, gen, false) on every engine.
    QVariant fetchObjectWithNum(int num, int gen) { return fetchObjectWithNum(num, gen, false); }
    virtual QVariant fetchObjectWithNum(int, int, bool) { return {}; }
    virtual QVariant getCatalog() { return {}; }
    virtual QVariant getAcroFormDict() { return {}; }
    virtual void updateChangeToAcroForm(const QVariant &) { }

    // Outline and bookmarks.
    virtual QYLOutlinePtr loadOutline() { return {}; }
    virtual QYLOutlinePtr loadBookmarks() { return {}; }
    virtual void updateOutline(const QYLOutlinePtr &) { }
    virtual void updateBookmark(const QYLOutlinePtr &) { }

    // Streams.
    virtual QYLStreamObjectPtr loadStreamDataWithNum(int, int) { return {}; }
    virtual QYLStreamObjectPtr extractStreamDataWithNum(int, int) { return {}; }
    virtual void addStream(const QYLStreamObjectPtr &) { }
    virtual void updateStream(const QYLStreamObjectPtr &) { }

    // Text.
    virtual QRectF textBlockAtPoint(const QPointF &, qint64) { return {}; }

    // Whether `path` is a PDF file that can be opened (an encrypted one counts); false for a
    // missing path and for a container file whose contents are not local yet.
    static bool isValidPDFFile(const QString &path);

protected:
    std::mutex &locker() { return m_locker; }

private:
    QString m_filePath;
    std::mutex m_locker;
    QString m_engineID;
    RelationMapping m_relationMapping;
    GenerateAPBlock m_generateAPBlock;
};
using QYLPDFEnginePtr = std::shared_ptr<QYLPDFEngine>;
