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
#include "platform/NotificationCenter.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <memory>
#include <mutex>

class QYLPDFDocument;
class QYLError;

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

    // A picture of the whole page at `zoom`; drawn by the page renderer, which this page
    // does not have yet: a null image.
    QImage newPageImageInZoom(double zoom, bool renderAnnotation);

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

    std::weak_ptr<QYLPDFDocument> m_document;
    bool m_directManipulation = true;
    qint64 m_pageNoInFile = 0;
    qint64 m_pageNumber = 0;
    QRectF m_pageMediabox;
    double m_pageRotate = 0;
    QVariant m_documentObject;   // the document as a notice's object

    mutable std::recursive_mutex m_lock;   // guards m_lists
    std::optional<Lists> m_lists;          // none until loaded

    QYLObserverToken m_reloadObserver;
};
using QYLPDFPagePtr = std::shared_ptr<QYLPDFPage>;
