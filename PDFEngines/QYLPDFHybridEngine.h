#pragma once
// The engine every document uses. It keeps two views of one PDF file: a Poppler document,
// which serves every read of PDF objects and every structural write (annotations, forms,
// page tree) and saving, and a display engine (QYLPDFKitEngine, made by the engine
// manager), which serves the lock state, the page count, page geometry, tiles and the kit
// annotations that draw appearances. One password unlocks both.
//
// After a wrong password the Poppler document is a failed one: operations that need it
// answer nothing until a right password is given. A damaged file whose values nest too
// deep (a reference loop) makes the operation reading it answer nothing.
#include "PDFEngines/QYLPDFEngine.h"
#include "PDFEngines/QYLPDFKitEngine.h"

#include <atomic>
#include <QHash>
#include <QSet>
#include <memory>
#include <vector>

class Object;
class OutlineItem;
class PDFDoc;
class PDFReaderObject;
class PDFReaderStream;
class PopplerDocumentEditor;
struct Ref;
class Sound;
class SplashBitmap;
class Stream;
class XRef;

class QYLPDFHybridEngine : public QYLPDFEngine {
    struct PrivateTag { };

public:
    // The engine on `path`, or nullptr when Poppler cannot open the file, not even as an
    // encrypted document.
    static std::shared_ptr<QYLPDFHybridEngine> create(const QString &path);
    QYLPDFHybridEngine(const QString &path, PrivateTag);
    ~QYLPDFHybridEngine() override;

    bool isValidPDFFile() override;
    bool isLocked() override;
    bool tryToUnlockWithPassword(const QString &password) override;
    void reloadDocument() override;
    void reopenDocument() override;
    // Appends the changes as an incremental update when `outputPath` names the document's
    // own file (by identity, whatever its spelling), then remakes the display engine on the
    // grown file; writes a copy of the file as opened followed by the same update otherwise
    // (the display engine stays). False, with `error`, when nothing was written: the file
    // changed or was replaced since it was opened, is read-only, or a write failed (the
    // file keeps its old bytes; the edits stay in memory and the display is not remade).
    bool writePDFFile(const QString &outputPath, QYLError *error = nullptr) override;

    qint64 pageCount() override;
    QRectF pageMediaBox(qint64 page) override;
    int pageRotate(qint64 page) override;
    QImage newTileImageWithPageNo(qint64 page, const QRectF &tileRect, double zoom, int rotate) override;
    // The page's words in reading order (flows, blocks, lines, words): a space after each
    // word Poppler marks as followed by one, `lineSeparator` after each line. With
    // `coorOut`, its contents become one page-space rectangle per UTF-16 unit of the text
    // (a character outside the BMP has its box twice; the space after a word is the
    // zero-size rectangle at the maximum x and minimum y of the word's last box; the
    // separator's units have the all-zero rectangle). A null string, `coorOut` untouched,
    // when the Poppler document cannot be opened; an empty text and no rectangles for a
    // page that does not exist.
    QString extractTextFromPage(qint64 page, const QString &lineSeparator, QList<QRectF> *coorOut) override;
    // The page-space rectangle of the text block holding `point`: the first containing
    // block of each flow, a later flow's replacing an earlier one's; the zero rectangle when
    // no block holds it (or the document cannot be opened).
    QRectF textBlockAtPoint(const QPointF &point, qint64 page) override;

    std::optional<QList<QYLIndirectObjectPtr>> annotationsFromPage(qint64 page) override;
    void setPageScopedReads(bool on) override { m_pageScopedReads.store(on); }
    void addAnnot(qint64 page, const QList<QYLIndirectObjectPtr> &annotations) override;
    void updateChange(qint64 page, const QYLIndirectObjectPtr &annotation) override;
    void removeAnnotInPage(qint64 page, const QList<QYLIndirectObjectPtr> &annotations) override;

    // Page-tree edits: made in the Poppler document's page tree (in memory until a save),
    // followed by a rebuild of its catalog and mirrored in the display engine with the same
    // indexes. Indexes are checked against the page tree; the display engine is told only
    // when the edit was made and the index is one it shows.
    bool deletePage(qint64 page) override;
    // `deleteInPSEngine` false leaves the display engine as it is.
    bool deletePage(qint64 page, bool deleteInPSEngine);
    // Links an existing page object of the Poppler document into the page tree at `index`
    // (the page count appends); the display engine is not told.
    bool insertPageRef(const QYLObjectRef &pageRef, qint64 index);
    bool pushPagesFrom(qint64 from, qint64 to) override;
    bool rotatePageAtIndex(qint64 page, int angle) override;
    bool insertPageWithPDFTemplateAtPath(const QString &templatePath, const QRectF &mediabox, int rotate, qint64 index,
                                         QYLError *error = nullptr) override;
    // A new page dictionary (/MediaBox, /Type, /Rotate) of the Poppler document, not yet in
    // its table or page tree; a null object when the document is not open.
    Object blankPageWithMediabox(const QRectF &mediabox, int rotation);
    // A dictionary /Fm0 → a new form XObject drawing the first page of the PDF at `path`; a
    // null object (with `error`) when the template cannot be read.
    Object XObjectFromPDFPath(const QString &path, QYLError *error = nullptr);
    // A dictionary /Im0 → a new image XObject made from the image file at `path`; a null
    // object (with `error`) when the image cannot be read.
    Object XObjectFromImagePath(const QString &path, QYLError *error = nullptr);
    // Nothing is called when the page tree and the display engine count different pages.
    void iterateAllPageWithBlock(const PageBlock &block) override;
    // Rebuilds the Poppler document's catalog from its table as edited.
    void reloadCatalog();

    // Extraction and import. Extraction changes nothing in the engine. An import keeps the
    // temporary copy of the other file (which the new pages read from) while the Poppler
    // document lives, and shows the new pages through the display engine.
    bool extractPages(const QList<qint64> &pages, const QString &outputPath, QYLError *error = nullptr) override;
    quint64 insertPagesFromPDFFileAtPath(const QString &path, quint64 index, QYLError *error = nullptr) override;

    int documentXRefEntryLength() override;
    QYLIndirectObjectPtr lookupPageRef(qint64 page) override;
    QYLLinkDestPtr lookupDestName(const QString &name) override;
    qint64 lookupPageNumberFromPageRef(const QYLIndirectObjectPtr &pageRef) override;
    using QYLPDFEngine::fetchObjectWithNum;
    QVariant fetchObjectWithNum(int num, int gen, bool recursion) override;
    QVariant getCatalog() override;
    QVariant getAcroFormDict() override;
    void updateChangeToAcroForm(const QVariant &acroForm) override;

    // Outline and bookmarks. The outline is the catalog's /Outlines as Poppler read it when
    // the document was opened; the bookmarks are read from the catalog's current
    // /Bookmarks, a tree of the same shape. Writing makes a whole new tree of new objects
    // and points the catalog's entry at its root by reference; the other tree is left as
    // it is. Entries carry /Title, /Parent, /First, /Last, /Next, /Prev and, for go-to
    // actions, /Dest; kept /A, /C and /F values of entries read from the file are written
    // back; no entry carries /Count.
    QYLOutlinePtr loadOutline() override;
    QYLOutlinePtr loadBookmarks() override;
    void updateOutline(const QYLOutlinePtr &outline) override;
    void updateBookmark(const QYLOutlinePtr &outline) override;
    void updateOutline(const QYLOutlinePtr &outline, bool forBookmarks);
    // Writes one entry and its children below `parent` and answers the entry's new
    // reference; its dictionary (without /Next and /Prev, which the caller sets) goes to
    // `outItem`. An invalid reference when the document is not open.
    Ref addOutlineItem(const QYLOutlineItemPtr &item, const Ref &parent, Object *outItem);
    // The destination array of a go-to entry: the page by reference (a page index names
    // its page's reference when the page exists), then the kind's name and its values as
    // the PDF standard has them. XYZ writes left and top as whole numbers and the zoom as
    // a real; a left or top the destination leaves unchanged, and FitH/FitV/FitBH/FitBV
    // values likewise, are null; an unchanged zoom is 0.
    Object destinationArray(const QYLLinkDest &dest);

    // Streams. Decoded bytes are read with the caps of maxLoadedStreamBytes (memory) and
    // maxStreamFileBytes (files): a stream that decodes to more gives no bytes and no file.
    // Extracted files live in the engine's temporary folder, named "<engine id>_<number>.au"
    // for sounds and "<engine id>_<number>.stream" otherwise; an object's file is written
    // once (a second extraction gives the same path, also after updateStream) and goes
    // with the engine or when the document is reopened.
    QYLStreamObjectPtr loadStreamDataWithNum(int num, int gen) override;
    QYLStreamObjectPtr extractStreamDataWithNum(int num, int gen) override;
    // Adds the stream as a new object: the bytes of the file it names when there is one,
    // else its streamData (empty data gives a stream of length 0); nothing without either.
    void addStream(const QYLStreamObjectPtr &stream) override;
    // Replaces the content of the stream's object with its streamData, stored unencoded.
    void updateStream(const QYLStreamObjectPtr &stream) override;

    // Appearances.
    // Draws the annotation's kit annotation over its /Rect; false without one.
    bool renderStamp(const QYLIndirectObjectPtr &annotation, int page, QYLDrawingContext *context) override;
    // The stored /AP /N of a stamp or widget of the file rendered alone at 144 dpi on a
    // transparent background (whatever the zoom), or a null image. Kept as a PNG in the
    // engine's temporary folder ("<engine id>_<number>.png") until the annotation is written,
    // given a new icon or the document is reopened.
    QImage extractImageDataFromAppearanceStream(const QYLIndirectObjectPtr &annotation, qint64 page, double zoom) override;
    // A form XObject showing `icon` over the annotation's /Rect, added to the file at once
    // (with its image and the image's alpha as an /SMask).
    QYLStreamObjectPtr streamObjectFromAnnotation(const QYLIndirectObjectPtr &annotation, const QImage &icon) override;
    // A form XObject of what `block` draws in page space over `rect` ((x, y) the form's
    // origin, y up); not added to the file.
    QYLStreamObjectPtr createAppearanceStreamForRect(const QRectF &rect, const DrawingBlock &block) override;
    // A reader value as a kit value: streams become new stream objects whose bytes are
    // deflated again unless they are JPEG or JPEG 2000 data, which keep their filter.
    static QVariant resourceDictFromPDFDictRef(const PDFReaderObject &object);
    // The stream's bytes as the reader gives them (decoded up to JPEG or JPEG 2000 data).
    static QByteArray streamDrawingDataFromPDFStream(const PDFReaderStream &stream);

    // The engine's private temporary folder (mode 0700 inside AppPaths::tmp(), made on first
    // use, removed with the engine); empty when it cannot be made.
    QString temporaryFolder();
    // The caps on decoded stream bytes; tests lower them (0 restores the defaults:
    // PDFReaderStream::DefaultMaxDecodedBytes and QYLPDFOSStream::MaxFileBytes).
    static qint64 maxLoadedStreamBytes();
    static qint64 maxStreamFileBytes();
    static void setStreamLimitsForTesting(qint64 loadedBytes, qint64 fileBytes);

    // Opens the Poppler document when it is not open (with the stored password), and
    // closes it.
    void beginAccessPopplerDocument();
    void endAccessPopplerDocument();
    // The Poppler document as it is (nullptr when absent; it may be a failed one), and the
    // editor over it (nullptr unless the document opened correctly).
    PDFDoc *popplerDocument() const { return m_popplerDocument.get(); }
    PopplerDocumentEditor *documentEditor() const { return m_editor.get(); }
    const QYLPDFKitEnginePtr &psEngine() const { return m_psEngine; }

private:
    struct FormContext;
    // The open, correct Poppler document (opened on demand), or nullptr.
    PDFDoc *usableDocument();
    bool pageExists(qint64 page);
    // The page's text laid out by Poppler's text device (72 dpi, crop box, no annotations),
    // with the transform from the device's space to page space; nullptr for no page.
    struct TextLayout;
    std::unique_ptr<TextLayout> layoutText(qint64 page);
    // Whether the display engine shows `index` (as a page, or with `insertion` as a position
    // up to its page count), so that an edit may be mirrored there.
    bool psEngineAccepts(qint64 index, bool insertion);
    void openPopplerDocument();
    // Writes an annotation dictionary as the new content of its object; `keepValue` keeps
    // the stored /V whatever the model holds.
    void writeAnnotation(const QYLIndirectObjectPtr &annotation, bool keepValue);
    // The write-back of a form's field objects.
    void fetchOrUpdateObject(const QVariant &value, const FormContext &context);

    // Removes the stream files and appearance images made so far.
    void dropTemporaryFiles();
    void dropAppearanceImage(const QYLObjectRef &ref);

    QYLPDFKitEnginePtr m_psEngine;
    std::atomic<bool> m_pageScopedReads { false };
    QString m_temporaryFolder;
    QHash<QYLObjectRef, QString> m_streamFiles;
    QHash<QYLObjectRef, QString> m_appearanceImages;
    std::unique_ptr<PDFDoc> m_popplerDocument;
    std::unique_ptr<PopplerDocumentEditor> m_editor;
    QString m_password;
    // The bytes of m_password that opened the Poppler document (UTF-8 or Latin-1); null
    // until the first opening with this password.
    QByteArray m_passwordBytes;
};

// The tree of a Poppler outline's top-level items; nullptr for no items. Entries nested
// deeper than QYLOutlineMaxDepth levels lose their kids, and an entry object met a second
// time anywhere in the tree (a loop, or a shared subtree) is left out.
inline constexpr int QYLOutlineMaxDepth = 64;
QYLOutlinePtr QYLOutlineItemsFromPopplerOutline(const std::vector<OutlineItem *> *items, XRef *xref);
// One Poppler outline item as an entry, with its kids below `depth` levels (the top level
// is 1); `seen` holds the entry objects read so far.
QYLOutlineItemPtr QYLOutlineItemFromPopplerItem(OutlineItem *item, XRef *xref, int depth, QSet<QYLObjectRef> *seen);

// Writes the decoded bytes of `stream` into a new file at `path` (which must not exist).
// False, with nothing left at the path, when the file cannot be made, a write or the close
// fails, or more than `maxBytes` come out.
bool QYLWriteStreamToFile(Stream *stream, const QString &path, qint64 maxBytes = QYLPDFHybridEngine::maxStreamFileBytes());
// Writes a sound into a new file at `path` that a player opens: bytes that already are a
// sound file (AIFF, AIFF-C, CAF, WAVE, Sun AU) as they are; Signed samples as an AIFF file
// (the temporary AIFF is made in `folder`); Raw, muLaw and ALaw samples behind a Sun AU
// header. False on any failure; the raw bytes then stay at `path` when they were written.
bool QYLWriteSoundToFile(Sound *sound, const QString &path, const QString &folder);
// How the samples of a Sound stream are stored, as its /E, /B, /R and /C give it.
struct QYLSoundSampleFormat {
    QString encoding = QStringLiteral("Raw");  // "Raw", "Signed", "muLaw" or "ALaw"
    int bitsPerSample = 8;
    double sampleRate = 0;
    int channels = 1;
};
// Makes the file of samples at `path` one a player opens, in place, as QYLWriteSoundToFile
// does with the bytes it wrote. False on any failure (the file then stays as it was).
bool QYLMakeSoundFilePlayable(const QString &path, const QYLSoundSampleFormat &format, const QString &folder);
// The bitmap's RGB pixels with its alpha plane, at the device's screen scale.
QImage QYLImageFromRGBABitmap(SplashBitmap *bitmap);
