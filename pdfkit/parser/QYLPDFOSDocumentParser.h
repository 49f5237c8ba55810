#pragma once
// QYLPDFOSDocumentParser: the kit's own reader of a PDF file's structure and writer of
// incremental updates.
//
// It answers what the platform reader does not: where each object lies, which objects are the
// pages, which security handler the file names, the raw text of an object; and it appends
// changed annotations (and their drawn appearances) to the file.
//
// Text view. Object texts are QByteArray: one character per byte, so a position in a text is
// a position in the bytes, and bytes >= 0x80 pass through unchanged. Keys, references and
// markers are found by a token-aware scan of that text: a key matches only a whole name token
// ("/N" never matches "/NM" or "/Name"), literal strings, hex strings, comments and stream data
// are skipped, and of several matches the one in the outermost dictionary comes first (so the
// /Type of a page wins over the /Type of a nested /Group dictionary). Nothing else is
// tokenised: there is no object model here.
//
// Source. The parser reads through a QYLPDFOSDocumentParserSource, held weakly (the document
// provider owns its parser and implements the source). createWithFile()/createWithData() make
// a parser over a simple source of their own.
//
// Threads. parseDocumentWithError() is serialised by "DocumentParserLock". The map, the page
// list and the trailer facts are swapped whole under a mutex and read as snapshots, so
// lookups on another thread see either the old or the new state, never a half-built one. File
// reads are positioned (pread) on a shared descriptor, so threads never share a file position.
//
// Errors. The readers report nothing: a damaged file gives nil, an empty list or the not-found
// value, never a crash or a hang. The writer answers false with an error.
#include "pdfkit/parser/QYLPDFOSWritableAnnotation.h"
#include "pdfkit/values/QYLPDFOSOrderedDictionary.h"
#include "platform/QYLError.h"
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>

// What a parser reads and writes through. Every operation but filePath()/data() is optional.
class QYLPDFOSDocumentParserSource {
public:
    virtual ~QYLPDFOSDocumentParserSource() = default;
    // The source file's path; empty when the source is not a file.
    virtual QString filePath() const = 0;
    // The source's bytes when held in memory; null otherwise.
    virtual QByteArray data() const = 0;
    // True for a source that streams its bytes from elsewhere and has no data(): not parsed.
    virtual bool hasDataProvider() const { return false; }
    // Replaces the in-memory bytes after an append.
    virtual void setData(const QByteArray &) {}
    // The 0-based page index of the file for a page key of the annotations to save.
    virtual qint64 translateCappedPageToRealPage(qint64 pageKey) const { return pageKey; }
    // Asked before bytes are appended; false declines the save.
    virtual bool shouldAppendData(const QByteArray &) { return true; }
    // Told after bytes were appended.
    virtual void didAppendData(const QByteArray &) {}
    // Options passed to every annotation's pdfDataRepresentationsWithOptions() (the kit
    // document's render options), to which the writer adds its own keys.
    virtual QVariantMap representationOptions() const { return {}; }
};
using QYLPDFOSDocumentParserSourcePtr = std::shared_ptr<QYLPDFOSDocumentParserSource>;

// One object number of the cross-reference map. Exactly one of: in use in the file
// (byteOffset), compressed (in object stream objectStreamNumber at objectStreamIndex) or
// deleted.
struct QYLPDFOSXRefEntry {
    qint64 objectNumber = 0;
    qint64 byteOffset = 0;
    qint64 generation = 0;
    bool isCompressed = false;
    qint64 objectStreamNumber = 0;
    qint64 objectStreamIndex = 0;
    bool isDeleted = false;

    QString description() const;
};
using QYLPDFOSXRefTable = QMap<qint64, QYLPDFOSXRefEntry>;

// A reference as written in a file: number and generation.
struct QYLPDFOSObjectReference {
    qint64 number = 0;
    qint64 generation = 0;
    bool operator==(const QYLPDFOSObjectReference &o) const { return number == o.number && generation == o.generation; }
};

class QYLPDFOSDocumentParser : public std::enable_shared_from_this<QYLPDFOSDocumentParser> {
public:
    // The not-found value of the index lookups.
    static constexpr qint64 NotFound = std::numeric_limits<qint64>::max();

    explicit QYLPDFOSDocumentParser(std::weak_ptr<QYLPDFOSDocumentParserSource> documentProvider);
    ~QYLPDFOSDocumentParser();
    QYLPDFOSDocumentParser(const QYLPDFOSDocumentParser &) = delete;
    QYLPDFOSDocumentParser &operator=(const QYLPDFOSDocumentParser &) = delete;

    // A parser over a file or over bytes, owning a plain source for them.
    static std::shared_ptr<QYLPDFOSDocumentParser> createWithFile(const QString &path);
    static std::shared_ptr<QYLPDFOSDocumentParser> createWithData(const QByteArray &data);
    // Registers the class's factory (a weak source → parser) under "QYLPDFOSDocumentParser"
    // for the kit's class overrides. Safe to call any number of times.
    static void registerFactory();

    std::shared_ptr<QYLPDFOSDocumentParserSource> documentProvider() const;
    void setDocumentProvider(std::weak_ptr<QYLPDFOSDocumentParserSource> provider);

    // ---- parsing
    // Parses when needsParsing is set: the cross-reference sections from the last startxref
    // back through /Prev, the trailer facts and the page list. True only when this call parsed
    // and the file could be opened; a call with nothing to parse answers false.
    // A file that asks for more than a file of its size can hold (more cross-reference
    // entries than it has bytes or than the PDF limit of 8,388,608 objects, more inflating or
    // more object text than its size allows), or a parse that runs out of memory, cannot be
    // parsed: false, and no map and no page list, as for a file without /Root.
    bool parseDocumentWithError(QYLError *error = nullptr);
    bool needsParsing() const { return m_needsParsing.load(); }
    void setNeedsParsing(bool needsParsing) { m_needsParsing.store(needsParsing); }

    // Snapshots of the parsed state.
    std::shared_ptr<const QYLPDFOSXRefTable> crossReferenceTable() const;   // nullptr without /Root
    // The page objects in document order; 0 for a page written directly into a /Kids array,
    // which has no object (and so no number an update could rewrite).
    QList<qint64> pageObjectNumbers() const;
    QString encryptionFilter() const;       // a security handler other than "Standard", else null
    qint64 rootObjectNumber() const;
    qint64 infoObjectNumber() const;
    qint64 encryptObjectNumber() const;
    QByteArray documentID() const;          // the trailer's /ID array as text
    quint64 prevXrefOffset() const;         // the offset named by the last startxref
    qint64 trailerSize() const;             // /Size of the newest trailer that has one
    bool containsObjectStreams() const;
    bool isEncrypted() const { return encryptObjectNumber() != 0; }

    // The larger of the map's highest object number + 1 and the newest trailer's /Size; 1
    // without a map.
    qint64 numberForNewObject() const;

    // ---- bytes
    bool openFileHandleIfNeededWithError(QYLError *error = nullptr);
    void closeFileHandle();
    quint64 totalFileSize() const;
    // Up to `length` bytes at `offset` (all ones: to the end); null when nothing is there.
    QByteArray dataAtOffset(quint64 offset, quint64 length) const;

    // ---- scanners (keys are given with their slash: "/Length")
    qint64 scanIntegerForKey(const QByteArray &key, const QByteArray &dictionary, qint64 defaultValue) const;
    // The value after the key up to the next '>' or '/'; a reference is followed and the
    // referenced object's trimmed text answered, its number stored in `dereferencedObjectNumber`.
    QByteArray scanStringForKey(const QByteArray &key, const QByteArray &dictionary,
                                quint64 *dereferencedObjectNumber = nullptr) const;
    QByteArray scanNameForKey(const QByteArray &key, const QByteArray &dictionary) const;
    // The decoded stream of raw object bytes (unfiltered, or FlateDecode with predictor 1 or
    // the PNG predictors 10-15), or null.
    QByteArray decodeStreamWithData(const QByteArray &objectData) const;

    // ---- objects
    QByteArray indirectObjectWithByteOffset(qint64 offset) const;        // object text
    QByteArray indirectObjectDataWithByteOffset(qint64 offset) const;    // object bytes
    QByteArray indirectObjectWithEntry(const QYLPDFOSXRefEntry *entry, const QYLPDFOSXRefTable &table) const;
    QByteArray objectDictionaryForNumber(quint64 objectNumber) const;    // object streams included
    QByteArray indirectObjectWithObjectNumber(quint64 objectNumber) const;
    QByteArray indirectObjectDataWithObjectNumber(quint64 objectNumber) const;
    QByteArray objectDataForNumber(quint64 objectNumber) const { return indirectObjectDataWithObjectNumber(objectNumber); }
    // The still encoded stream data of a stream object stored in the file.
    QByteArray streamDataForObjectNumber(quint64 objectNumber) const;

    // ---- pages and annotations
    QList<qint64> parseOrdered_pageObjectNumbersWithRootObject(const QByteArray &rootObject,
                                                               const QYLPDFOSXRefTable &table) const;
    qint64 objectNumberForPageIndex(quint64 pageIndex) const;
    QByteArray objectDictionaryForPageIndex(quint64 pageIndex) const;
    bool isObjectCompressedForPageIndex(quint64 pageIndex) const;
    qint64 objectNumberForAnnotationIndex(quint64 annotationIndex, quint64 pageIndex);
    // The references of a page's /Annots array (inline or through a referenced array).
    QList<QYLPDFOSObjectReference> annotationReferencesForPageIndex(quint64 pageIndex) const;
    // Every object's text, stream contents decoded where possible (diagnostics).
    QByteArray printAllObjects();

    // ---- reachable objects and renumbering (references in dictionaries only, never in stream data)
    QList<qint64> referencedObjectNumbersForObjectNumber(quint64 objectNumber) const;
    QList<QByteArray> referencedObjectsForObjectNumber(quint64 objectNumber) const;
    // The object and everything it reaches, numbered from firstFreeObjectNumber on; indirect
    // /Length objects are written into the /Length entries instead of being copied.
    QList<QByteArray> objectAndReferencedObjectsForObjectNumber(quint64 objectNumber, quint64 firstFreeObjectNumber) const;

    // ---- writing
    // Appends the changed annotations as an incremental update (see QYLPDFOSWritableAnnotation).
    // The update is written and synced before any annotation is marked clean; on any failure
    // the file is cut back to its old length and false is answered. Encrypted files and
    // declined appends answer false, and so does an update whose objects would need numbers
    // above the PDF limit of 8,388,607 (readers refuse such a file).
    bool saveAnnotations(const QYLPDFOSAnnotationsByPage &annotations, QYLError *error = nullptr);
    // The bytes that append `objects` (object number -> complete "n g obj ... endobj" bytes,
    // in this order) at the current end of the source, with a cross-reference section and a
    // trailer chaining to the previous one. Empty with no objects.
    QByteArray generateTrailerWithObjects(const QYLPDFOSOrderedDictionary<qint64, QByteArray> &objects,
                                          qint64 startObjectNumber) const;
    QByteArray generateTrailerWithObjects(const QMap<qint64, QByteArray> &objects, qint64 startObjectNumber) const;
    static QByteArray qylpdfkitTrailerData();

    QString description() const;

    struct Private;

private:
    // The parse itself (under the parse lock): false for a file that cannot be parsed.
    bool parseSource();

    std::unique_ptr<Private> d;
    std::atomic<bool> m_needsParsing{true};
};
using QYLPDFOSDocumentParserPtr = std::shared_ptr<QYLPDFOSDocumentParser>;
