#pragma once
// QYLPDFPage: one page of an open QYLPDFDocument. It keeps the page's geometry, loads the
// page's annotations once (from the document's cache database when the page is recorded
// there, otherwise from the engine), files them into lists by kind, and is the one place
// through which annotations are added, changed and removed.
//
// Lists: `annotations` holds every annotation of a kept subtype (supportedAnnots) in page
// order; each of them is also in exactly one kind list: replies ("IRT"), markup (text
// markup and ink highlighters), widgets, links, graphics (the rest). Other subtypes
// (Popup, Caret, FileAttachment, …) are recorded in the cache database but never listed.
//
// Cache rows: an annotation's position (indexInPage) is its position in `annotations`;
// unlisted subtypes are recorded at position -1, outside that numbering. Every change is
// written to the database before the lists change and before it is announced: a failed
// write changes nothing, and the caller gets NO and the error. A page loaded without
// recording (page images) records what it loaded before its first change.
//
// Notices (object: the document, user info {"page": pageNumber}), posted on the calling
// thread after the change: "QYLPDFPageDidAddAnnotationNotification" (add),
// "kQYLPageAnnotationChanged" (update and remove), then
// "QYLPDFPageDidRemoveAnnotationNotification" (remove). Changes on page 0 also post
// "QYLPDFDocumentFirstPageChanged" (before the add notice; after the others).
// The page drops its lists when its document posts "QYLPDFEngineReloadedNotification".
//
// Threads: the lists are guarded by the page's lock; every list handed out is a copy.
// Loading runs on the document's access queue.
#include "model/QYLPDFAnnotation.h"
#include "model/QYLDatabaseManager.h"
#include "model/QYLForm.h"
#include "model/QYLTextSelection.h"
#include "model/QYLTileImage.h"
#include "platform/NotificationCenter.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <QTransform>
#include <memory>
#include <mutex>
#include <optional>

class QYLPDFDocument;
class QYLPDFPage;
class QYLError;
class QYLDrawingContext;
using QYLPDFPagePtr = std::shared_ptr<QYLPDFPage>;

inline constexpr const char *kQYLPDFPageDidAddAnnotationNotification = "QYLPDFPageDidAddAnnotationNotification";
inline constexpr const char *kQYLPageAnnotationChanged = "kQYLPageAnnotationChanged";
inline constexpr const char *kQYLPDFPageDidRemoveAnnotationNotification = "QYLPDFPageDidRemoveAnnotationNotification";

class QYLPDFPage : public std::enable_shared_from_this<QYLPDFPage> {
    struct PrivateTag { };

public:
    // initWithDocument:pageNo:pageNoInFile: (the document's page factory only).
    static std::shared_ptr<QYLPDFPage> create(const std::shared_ptr<QYLPDFDocument> &document, qint64 pageNo,
                                              qint64 pageNoInFile);
    QYLPDFPage(const std::shared_ptr<QYLPDFDocument> &document, qint64 pageNo, qint64 pageNoInFile, PrivateTag);
    ~QYLPDFPage();
    QYLPDFPage(const QYLPDFPage &) = delete;
    QYLPDFPage &operator=(const QYLPDFPage &) = delete;

    // The subtypes the page lists, in this order: Square, Circle, Highlight, Underline,
    // StrikeOut, Squiggly, Ink, Line, Polygon, FreeText, PolyLine, Text, Stamp, Sound,
    // Link, Widget.
    static const QStringList &supportedAnnots();

    QYLDatabaseManagerPtr dbManager() const;
    bool isPageInPDFFile() const { return m_directManipulation; }
    const QRectF &pageMediabox() const { return m_pageMediabox; }
    double pageRotate() const { return m_pageRotate; }
    // The media box's width and height (not turned).
    QSizeF pageSize() const { return m_pageMediabox.size(); }
    qint64 pageNumber() const { return m_pageNumber; }
    qint64 pageNoInFile() const { return m_pageNoInFile; }
    std::shared_ptr<QYLPDFDocument> document() const { return m_document.lock(); }

    // Loading.
    void loadAnnotations() { loadAnnotationsAndCache(true); }
    // Loads once; with `record` the loaded list is written to the cache database (as rows
    // of state 0) unless it came from there.
    void loadAnnotationsAndCache(bool record);
    // Drops the loaded lists; the next access loads again.
    void reloadAnnotations();
    bool isLoaded() const;

    // The lists, loading first.
    QList<QYLPDFAnnotationPtr> annotations();
    QList<QYLPDFAnnotationPtr> markupAnnotations();
    QList<QYLPDFAnnotationPtr> graphicAnnotations();
    QList<QYLPDFAnnotationPtr> widgetAnnotations();
    // Without loading: empty before the first load.
    QList<QYLPDFAnnotationPtr> linkAnnotations() const;
    QList<QYLPDFAnnotationPtr> commentAnnotations() const;
    // The markup list and the ordered graphic list (orderedGraphicAnnots) as loaded, for a
    // caller that holds the page's lock: empty before the first load, never loading.
    QList<QYLPDFAnnotationPtr> loadedMarkupAnnotations() const;
    QList<QYLPDFAnnotationPtr> loadedOrderedGraphicAnnots() const;
    // Without loading: the annotations of unlisted subtypes that a reader shows, in page
    // order: those with an appearance stream that are no Popup and are not hidden (/F bits
    // Hidden and NoView). They are drawn from their appearance alone and never edited.
    QList<QYLPDFAnnotationPtr> appearanceOnlyAnnotations() const;

    // The page's lock. An annotation listed by the page is changed only while it is held
    // (the page's own changes take it; tiles copy the annotations they draw under it).
    // Loading takes it on the access queue: whoever holds it never waits for the access
    // queue, so it reads the lists through the loaded* and link/comment readers after
    // loading them first (loadAnnotations) without it.
    std::unique_lock<std::recursive_mutex> annotationLock() const { return std::unique_lock<std::recursive_mutex>(m_lock); }

    // Changes. Each answers YES once the change is recorded, listed and announced. NO with
    // nothing changed when the database write fails (with the error), and NO without an
    // error when the call does not apply (update: an annotation that is not listed or has
    // no change; remove: one that is not listed).
    bool addAnnotation(const QYLPDFAnnotationPtr &annotation, QYLError *error = nullptr);
    bool updateAnnotation(const QYLPDFAnnotationPtr &annotation, QYLError *error = nullptr);
    bool removeAnnotation(const QYLPDFAnnotationPtr &annotation, QYLError *error = nullptr);

    // The graphic annotations with every Text and Sound annotation moved to the end.
    QList<QYLPDFAnnotationPtr> orderedGraphicAnnots();
    // Every annotation hit at `point` (page space): links, then ordered graphics, then
    // markup, each group from its last element to its first. Hit: the Rect grown by 30 on
    // every side contains the point and so does the drawer's hit path (non-zero winding).
    QList<QYLPDFAnnotationPtr> annotationsAtPoint(const QPointF &point);
    // The replies to `annotation` and, depth first, the replies to those, sorted by
    // "CreationDate" (replies without one first; equal dates keep thread order).
    QList<QYLPDFAnnotationPtr> loadCommentForAnnotation(const QYLPDFAnnotationPtr &annotation) const;

    // Streams. New streams wait as rows of the cache database until a save writes them;
    // they get a new UUID as object id, number 2147483647 and generation 0.
    // The stream's bytes (the document's extractStreamData).
    QByteArray extractStreamData(const QYLIndirectObjectPtr &stream);
    // The path of a file holding the stream's bytes: a stream recorded from a file is found
    // in the document's resourcePath, any other is written out by the engine; empty for
    // none.
    QString extractStream(const QYLIndirectObjectPtr &stream);
    // Records a new stream of `data` (the row keeps the bytes; the answer does not); nullptr
    // when the cache database did not store it.
    QYLStreamObjectPtr addStreamObjectWithData(const QByteArray &data, const QVariant &streamDic);
    // Records a new stream whose bytes are the file at `path`, which must lie directly in the
    // document's resourcePath (only its name is recorded, and a save looks for it there);
    // nullptr for an empty path, a file elsewhere, or when the cache database did not store
    // it.
    QYLStreamObjectPtr addStreamObjectWithDataAtPath(const QString &path, const QVariant &streamDic);
    // Asks the cache database to drop the stream's row, which keeps it (an undo may bring
    // the annotation back).
    void deleteStreamObject(const QYLStreamObjectPtr &stream);
    // A sound stream's dictionary: /Type /Sound, /E encoding, /C 1, /B 8, /Length, /R.
    static QVariantMap soundDictionaryWithLength(qint64 length, const QString &encoding, qint64 sampleRate);

    // Form widgets. The page's widgets of the document's form, one per widget annotation
    // the form accepts, in the page's order. The list is built once (on the first call when
    // the document has a form, made empty when the page has widgets and there is none) on
    // the document's access queue under the page's widget lock, and handed out as a copy;
    // std::nullopt while the document has no form.
    std::optional<QList<QYLFormWidgetPtr>> getPageWidget();
    // The widget whose annotation has the object number of `object`, or nullptr; an icon
    // that `object` carries is copied to that annotation's object.
    QYLFormWidgetPtr getPageWidgetByWidgetObject(const QYLIndirectObjectPtr &object);
    // Hands every modified widget's annotation to the engine and clears its flag; when one
    // was handed over, the document stores its form. Nothing before the list is built.
    // NO with the error when the cache did not store the form's values (see updateAcroForm).
    bool updateFormChangeIntoDatabase(QYLError *error = nullptr);

    // The engine's picture of the annotation's appearance on page `page` at `zoom`.
    QImage extractImageDataFromAppearanceStream(const QYLPDFAnnotationPtr &annotation, const QYLPDFPagePtr &page,
                                                double zoom);

    // Geometry. Page space is the page's user space (y up, points); view space is the page
    // turned by its rotation and shown at a zoom (y down, origin at the top-left corner).
    // Computed on the calling thread from the page's box and rotation, with the engine's
    // formula (QYLPDFEngine::pageTransform).
    QTransform pageCTM(double zoom, int rotate) const;
    QPointF convertFromPagePoint(const QPointF &point, double zoom) const;
    QPointF convertToPagePoint(const QPointF &point, double zoom) const;
    // A rectangle becomes the bounding box of its turned corners.
    QRectF convertFromPageRect(const QRectF &rect, double zoom) const;
    QRectF convertToPageRect(const QRectF &rect, double zoom) const;
    // The engine's text block under a page point, or the empty rectangle.
    QRectF textBlockAtPoint(const QPointF &point);

    // Tiles. A tile is the page-space rectangle `tileRect` rendered at `zoom` on the access
    // queue. With `renderAnnotation`, drawn over the page content with the drawers of the
    // drawer factory: the markups, then the graphics (ink smoothed with kind 2 when the tile
    // is at most 300 x 300 points of output), then `extra`, then the form widgets; links
    // and replies never. The annotations drawn are copies taken under the page's lock, so
    // a change made meanwhile on another thread is seen whole or not at all.
    QYLTileImagePtr newTileImage(const QRectF &tileRect, double zoom) { return newTileImage(tileRect, zoom, false, {}); }
    QYLTileImagePtr newTileImage(const QRectF &tileRect, double zoom, bool renderAnnotation)
    {
        return newTileImage(tileRect, zoom, renderAnnotation, {});
    }
    QYLTileImagePtr newTileImage(const QRectF &tileRect, double zoom, bool renderAnnotation,
                                 const QList<QYLPDFAnnotationPtr> &extra);
    // The whole media box as one tile.
    QYLTileImagePtr newPageImageInZoom(double zoom, bool renderAnnotation);

    // The document's text selection as this page sees it: only the rectangles that lie on
    // this page, in selection order.
    TextSel selectionResult() const;
    int numberOfSelectionRect() const;
    bool hasSelection() const { return numberOfSelectionRect() > 0; }
    // The empty rectangle outside 0 ..< numberOfSelectionRect.
    QRectF selectionRectAtIndex(int index) const;
    QRectF boundSelectionRect() const;
    bool isOverGlyphAtPoint(const QPointF &point) const;
    // Each posts "kQYLSelectionChange" (object: the document): the start only when
    // rectangle 0 changed, the extension only when the last rectangle changed, the word
    // selections always.
    void selectStartAtPoint(const QPointF &point);
    void selectUpToPoint(const QPointF &point);
    void selectWordAtPoint(const QPointF &point);
    void selectUpToWordAtPoint(const QPointF &point);
    // Clears the document's selection and posts "kQYLSelectionChange" in any case.
    void clearSelection();
    // The selected text, its lines joined with nothing between them (as the text markups
    // keep it), or with `lineSeparator`.
    QString extractSelectionText() const;
    QString extractSelectionText(const QString &lineSeparator) const;

private:
    struct Lists {
        QList<QYLPDFAnnotationPtr> all;
        QList<QYLPDFAnnotationPtr> markup;
        QList<QYLPDFAnnotationPtr> graphic;
        QList<QYLPDFAnnotationPtr> link;
        QList<QYLPDFAnnotationPtr> comment;
        QList<QYLPDFAnnotationPtr> widget;
        QList<QYLPDFAnnotationPtr> unlisted;   // the other subtypes, as loaded
        bool recorded = false;                 // the page's rows are in the database
    };
    QList<QYLPDFAnnotationPtr> listAfterLoading(QList<QYLPDFAnnotationPtr> Lists::*list);
    // Writes the loaded lists as rows of state 0 when they are not recorded yet.
    bool ensureRecorded(const QYLDatabaseManagerPtr &db, QYLError *error);
    void post(const char *name) const;
    void postSelectionChange() const;
    // Copies of a list's annotations, dictionaries included, taken under the page's lock.
    QList<QYLPDFAnnotationPtr> snapshotForDrawing(QList<QYLPDFAnnotationPtr> Lists::*list);
    // Draws the annotations of a tile in the context (page space), with the drawers the
    // drawer factory makes.
    static void drawAnnotationsOnTile(QYLDrawingContext *context, const QList<QYLPDFAnnotationPtr> &markups,
                                      const QList<QYLPDFAnnotationPtr> &graphics,
                                      const QList<QYLPDFAnnotationPtr> &extra, bool large);

    std::weak_ptr<QYLPDFDocument> m_document;
    bool m_directManipulation = true;
    qint64 m_pageNoInFile = 0;
    qint64 m_pageNumber = 0;
    QRectF m_pageMediabox;
    double m_pageRotate = 0;
    QVariant m_documentObject;   // the document as a notice's object

    mutable std::recursive_mutex m_lock;   // guards m_lists
    std::optional<Lists> m_lists;          // none until loaded

    mutable std::mutex m_widgetLock;                          // guards m_pageWidgets
    std::optional<QList<QYLFormWidgetPtr>> m_pageWidgets;     // none until built

    QYLObserverToken m_reloadObserver;
};
using QYLPDFPagePtr = std::shared_ptr<QYLPDFPage>;
