// The store's exports: the plain copy of a document, and the flattened one.
#include "store/QYLFileManager.h"
#include "store/StoreFileOperations.h"
#include "PDFEngines/QYLLinkAction.h"
#include "PDFEngines/QYLLinkDest.h"
#include "PDFEngines/QYLPDFEngineManager.h"
#include "PDFEngines/QYLPDFFlattenWriter.h"
#include "foundation/QYLStringAdditions.h"
#include "foundation/QYLTextDocument.h"
#include "foundation/Util.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "platform/QYLFileNames.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QHash>
#include <QLocale>
#include <QPaintDevice>
#include <cmath>
#include <optional>

int QYLFileManager::exportPDFFileWithID(const QString &fileID, const QString &toPath, const QString &password,
                                        const DownloadProgress &progress)
{
    Q_UNUSED(password);
    int result = -3;
    const QFileInfo destination(toPath);
    if (!fileID.isEmpty() && !toPath.isEmpty() && QFileInfo(fileID).isFile()) {
        const QByteArray folder = QYLFileNames::encodeName(QDir::cleanPath(destination.absolutePath()));
        QByteArray copy;
        if (StoreFileOperations::copyToHiddenSibling(QYLFileNames::encodeName(fileID), folder, &copy) == 0) {
            if (StoreFileOperations::renameNoReplace(copy, QYLFileNames::encodeName(destination.absoluteFilePath())) == 0) {
                StoreFileOperations::syncFolder(folder);
                result = 1;
            } else {
                StoreFileOperations::removeItem(copy);
            }
        }
    }
    if (progress) progress(fileID, 1.0f);
    return result;
}

namespace {

// The text of a string entry of an annotation; empty for none.
QString textEntry(const QYLPDFAnnotationPtr &annotation, const char *key)
{
    const QString text = QYLPDFValue::content(QYLPDFValue::resolved(annotation->objectForKey(QString::fromLatin1(key))));
    return text.isNull() ? QString() : text;
}

QString noteDate(const QYLPDFAnnotationPtr &annotation)
{
    const QString text = textEntry(annotation, "CreationDate");
    if (text.isEmpty()) return QString();
    const QDateTime date = Util::dateFromPDFString(text);
    if (!date.isValid()) return QString();
    return QLocale::c().toString(date.toLocalTime(), QStringLiteral("MMM dd, yyyy hh:mm AP"));
}

QString noteHtml(const QString &label, const QString &author, const QString &date, const QString &comment)
{
    return QStringLiteral("<p><span style=\"font-size: x-small;\">%1 <span style=\"text-decoration: underline;\">%2 %3</span></span></p>"
                          "<div style=\"font-size: small; padding-left:17px; padding-top:-10px;padding-bottom:10px;\">%4&nbsp;</div>")
        .arg(label.toHtmlEscaped(), author.toHtmlEscaped(), date.toHtmlEscaped(), comment.toHtmlEscaped());
}

QString replyHtml(const QString &author, const QString &date, const QString &comment)
{
    return QStringLiteral("<p style=\"padding-left:17px;\"><span style=\"text-decoration: underline; font-size: x-small;\">\u270E %1 %2</span>"
                          "<br /><span style=\"font-size: small;\">%3&nbsp;</span></p>")
        .arg(author.toHtmlEscaped(), date.toHtmlEscaped(), comment.toHtmlEscaped());
}

// The height the HTML needs at `width`.
qreal htmlHeight(const QString &html, qreal width)
{
    QYLTextDocument document;
    document.setDocumentMargin(0);
    document.setHtml(html);
    document.setTextWidth(std::max<qreal>(width, 1));
    return document.documentLayout()->documentSize().height();
}

QSize wholePoints(const QSizeF &size)
{
    return QSize(std::max(1, static_cast<int>(std::ceil(size.width() - 1e-6))), std::max(1, static_cast<int>(std::ceil(size.height() - 1e-6))));
}

// The note label of an annotation, centred on its Rect, upright on the page.
void drawNoteLabel(QYLDrawingContext *context, const QYLPDFAnnotationPtr &annotation, const QString &label)
{
    context->saveGState();
    context->scaleCTM(1, -1);
    const QRectF rect = QYLRectFromNumberArray(annotation->objectForKey(QStringLiteral("Rect")));
    const QRectF flipped = QTransform::fromScale(1, -1).mapRect(rect);
    QRectF box(flipped.center().x() - 15, flipped.center().y() - 15, 30, 30);
    const qint64 rotate = QYLPDFValue::resolved(annotation->objectForKey(QStringLiteral("Rotate"))).toLongLong();
    if (rotate != 0) {
        const double radians = static_cast<double>(rotate) * M_PI / 180.0;
        context->rotateCTM(-radians);
        box = QTransform().rotateRadians(radians).mapRect(box);
    }
    QPainter *painter = context->painter();
    painter->save();
    QFont font = painter->font();
    font.setPointSizeF(10);
    painter->setFont(font);
    painter->setPen(QColor::fromRgbF(1.0 / 3, 1.0 / 3, 1.0 / 3));
    painter->setClipRect(box, Qt::IntersectClip);
    painter->drawText(box, Qt::AlignCenter | Qt::TextSingleLine, label);
    painter->restore();
    context->restoreGState();
}

// The stored appearance of an annotation of the file that is not hidden, placed over its
// current Rect; none for a new annotation or one without /AP.
std::optional<QYLPDFFlattenWriter::StoredAppearance> storedAppearanceOf(const QYLPDFAnnotationPtr &annotation)
{
    const qint64 flags = QYLPDFValue::resolved(annotation->objectForKey(QStringLiteral("F"))).toLongLong();
    const bool inFile = annotation->num() > 0 && annotation->num() != QYLNewObjectNumber;
    if (!inFile || !annotation->objectForKey(QStringLiteral("AP")).isValid() || (flags & 2)) return std::nullopt;
    return QYLPDFFlattenWriter::StoredAppearance { static_cast<int>(annotation->num()), static_cast<int>(annotation->gen()),
                                                   QYLRectFromNumberArray(annotation->objectForKey(QStringLiteral("Rect"))) };
}

// The HTML of one entry of the notes pages: a reply, or a note with its label.
QString entryHtml(const QYLPDFAnnotationPtr &entry)
{
    const QString author = textEntry(entry, "T");
    const QString date = noteDate(entry);
    const QString comment = textEntry(entry, "Contents");
    return entry->isIRTAnnotation() ? replyHtml(author, date, comment) : noteHtml(textEntry(entry, "NoteID"), author, date, comment);
}

// A new file name in the application's temporary folder, removed with this object.
struct TemporaryFile {
    TemporaryFile() : path(QDir(AppPaths::tmp()).filePath(QYLExtension::stringWithNewUUID() + QStringLiteral(".pdf")))
    {
        QDir().mkpath(AppPaths::tmp());
    }
    ~TemporaryFile() { QFile::remove(path); }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    const QString path;
};

// Whether the file at `path` ends as a whole PDF file does (a write cut short by a full
// disk does not).
bool endsAsPDF(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() < 32 || !file.seek(file.size() - 32)) return false;
    return file.read(32).contains("%%EOF");
}

// The notes pages of an export: the entries' HTML in drawing order, split into pages of
// the given size. A page takes entries while the height its text needs (laid out at the
// page width less 100) plus 110 fits the page height; the next entry starts a new page.
//
// The text of a page is laid out once, to be drawn, and each entry once on its own. The
// blocks of a text are laid out one under the other, each from where the one before it
// ends, with a spacing that depends only on the two blocks' formats: so the height of a
// page text with one more entry is its height without it, plus the entry's own height,
// plus what joining the two changes, which depends only on whether each of the two
// entries is a note or a reply (measured once per pair of kinds, on the first such pair).
class NotesPages {
public:
    void append(QString html, bool reply) { m_entries.append({ std::move(html), reply }); }
    bool isEmpty() const { return m_entries.isEmpty(); }

    // The notes pages as a PDF; empty when it cannot be made.
    QByteArray draw(const QSizeF &size) const
    {
        const qreal width = size.width() - 100;
        const qreal height = size.height();
        auto context = QYLPDFContext::createInMemory(QRectF(QPointF(0, 0), wholePoints(size)));
        std::optional<qreal> joining[2][2];
        QString current = QStringLiteral("<body>");
        bool empty = true;
        qreal currentHeight = 0;
        const Entry *previous = nullptr;
        qreal previousHeight = 0;
        for (const Entry &entry : m_entries) {
            const qreal alone = htmlHeight(QStringLiteral("<body>") + entry.html + QStringLiteral("</body>"), width);
            qreal withIt = alone;
            if (!empty) {
                std::optional<qreal> &join = joining[previous->reply][entry.reply];
                if (!join) {
                    join = htmlHeight(QStringLiteral("<body>") + previous->html + entry.html + QStringLiteral("</body>"), width)
                           - previousHeight - alone;
                }
                withIt = currentHeight + alone + *join;
            }
            if (withIt + 110 > height) {
                if (!empty) QYLFileManager::drawExtraPageWithPageSize(context.get(), size, current + QStringLiteral("</body>"));
                current = QStringLiteral("<body>") + entry.html;
                currentHeight = alone;
            } else {
                current += entry.html;
                currentHeight = withIt;
            }
            empty = false;
            previous = &entry;
            previousHeight = alone;
        }
        QYLFileManager::drawExtraPageWithPageSize(context.get(), size, current + QStringLiteral("</body>"));
        return context->close() ? context->data() : QByteArray();
    }

private:
    struct Entry {
        QString html;
        bool reply = false;
    };
    QList<Entry> m_entries;
};

// A hidden sibling name in `folder` that nothing uses yet.
QString hiddenSibling(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral(".") + QYLExtension::stringWithNewUUID() + QStringLiteral(".pdf"));
}

} // namespace

void QYLFileManager::drawExtraPageWithPageSize(QYLPDFContext *context, const QSizeF &size, const QString &html)
{
    if (!context) return;
    const qreal width = size.width();
    QYLTextDocument document;
    document.setDocumentMargin(0);
    document.setHtml(html);
    document.setTextWidth(std::max<qreal>(width - 100, 1));
    const qreal contentHeight = document.documentLayout()->documentSize().height();
    const QSize page = wholePoints(QSizeF(width, std::max(size.height(), contentHeight + 110)));
    if (!context->beginPage(QRectF(QPointF(0, 0), page))) return;
    context->saveGState();
    QPainter *painter = context->painter();
    painter->save();
    painter->setPen(QPen(Qt::black, 1));
    painter->drawLine(QPointF(50, 50), QPointF(width - 55, 50));
    QFont font = painter->font();
    font.setPointSizeF(15);
    painter->setFont(font);
    const QRectF titleBox(50, 30, 100, 25);
    painter->setClipRect(titleBox, Qt::IntersectClip);
    painter->drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QYLLocalized("Notes"));
    painter->restore();
    painter->save();
    painter->translate(50, 60);
    document.drawContents(painter, QRectF(0, 0, width - 100, contentHeight));
    painter->restore();
    context->restoreGState();
    context->endPage();
}

QYLOutlineItemPtr QYLFileManager::newOutlineWithTitle(const QString &title, qint64 page,
                                                      const std::optional<QList<QYLOutlineItemPtr>> &kids,
                                                      const QYLPDFEnginePtr &engine)
{
    Q_UNUSED(engine);
    auto item = QYLOutlineItem::create();
    item->setTitle(QString(title));
    item->setKids(kids);
    if (page >= 0) {
        auto dest = QYLLinkDest::create();
        dest->setDestKind(1);
        dest->setPageNo(page);
        auto action = QYLLinkActionGoTo::create();
        action->setLinkDest(dest);
        item->setAction(action);
    }
    return item;
}

QList<QYLOutlineItemPtr> QYLFileManager::createOutlineItemsForFlattenOriginalDocument(const std::shared_ptr<QYLPDFDocument> &document,
                                                                                      const QList<QYLOutlineItemPtr> &items,
                                                                                      const QYLPDFEnginePtr &engine)
{
    QList<QYLOutlineItemPtr> copies;
    copies.reserve(items.size());
    for (const QYLOutlineItemPtr &source : items) {
        if (!source) continue;
        qint64 page = -1;
        if (auto action = std::dynamic_pointer_cast<QYLLinkActionGoTo>(source->action())) {
            if (document) page = document->lookupPageNoFromLinkAction(action);
        }
        std::optional<QList<QYLOutlineItemPtr>> kids;
        if (source->kids()) kids = createOutlineItemsForFlattenOriginalDocument(document, *source->kids(), engine);
        QYLOutlineItemPtr item = newOutlineWithTitle(source->title(), page, kids, engine);
        if (kids) {
            for (const QYLOutlineItemPtr &kid : *kids) kid->setParent(item);
        }
        copies.append(item);
    }
    return copies;
}

QYLOutlinePtr QYLFileManager::newOutlineForFlattenoriginalDocument(const std::shared_ptr<QYLPDFDocument> &document,
                                                                   const QYLOutlinePtr &outline, const QYLPDFEnginePtr &engine)
{
    const QList<QYLOutlineItemPtr> items =
        outline ? createOutlineItemsForFlattenOriginalDocument(document, outline->items(), engine) : QList<QYLOutlineItemPtr>();
    for (const QYLOutlineItemPtr &item : items) item->setParent(nullptr);
    return QYLOutline::create(items);
}

int QYLFileManager::exportFlatenPDFFileWithID(const QString &fileID, const QString &toPath, const QString &password,
                                              const QVariantMap &watermarkData, const DownloadProgress &progress)
{
    if (fileID.isEmpty() || toPath.isEmpty()) return -3;
    UserDefaults &defaults = UserDefaults::standard();
    const bool bookmarksAsOutline = defaults.boolForKey(QStringLiteral("QYLOutlineExportOption"));

    std::shared_ptr<QYLPDFDocument> document = QYLPDFDocument::create(fileID);
    if (document->isLocked()) document->tryUnlockWithPassword(password);
    if (document->isLocked()) return 0;

    const std::unique_ptr<QYLPDFFlattenWriter> writer = QYLPDFFlattenWriter::open(fileID, password);
    if (!writer->isReadable() || !document->engine()) return -3;
    if (!writer->isOk()) return 0;
    if (!writer->allowsPrinting()) return -1;

    const bool leaveNotesOut = defaults.boolForKey(QStringLiteral("QYLNoteExportOption"));
    // The watermark drawer lives above the engine layer; without one installed no
    // watermark is drawn.
    const std::unique_ptr<QYLDrawerFactory::Watermark> watermark =
        watermarkData.isEmpty() ? nullptr : QYLDrawerFactory::watermarkForDict(watermarkData);
    const int pageCount = writer->pageCount();
    QSizeF lastPageSize(612, 792);
    // What is drawn over the pages (a page for each output page with something drawn over
    // it), and the watermarks (a page for each size of output page): one PDF each, so that fonts and
    // images are written once. They go into temporary files page by page, and the output
    // pages are then written one by one straight into the new file: nothing of the whole
    // document is held in memory.
    const TemporaryFile overlayFile;
    const TemporaryFile watermarkFile;
    const std::unique_ptr<QYLPDFContext> overlay = QYLPDFContext::createWithFile(overlayFile.path, QRectF(0, 0, 612, 792));
    const std::unique_ptr<QYLPDFContext> watermarks =
        !watermark || watermark->isEmpty() ? nullptr : QYLPDFContext::createWithFile(watermarkFile.path, QRectF(0, 0, 612, 792));
    struct DrawnPage {
        int overlayPage = 0;     // from 1; 0 for none
        int watermarkPage = 0;   // from 1; 0 for none
        QList<QYLPDFFlattenWriter::StoredAppearance> appearances;
    };
    QList<DrawnPage> drawn;
    QHash<QSize, int> watermarkPages;   // by output page size
    drawn.reserve(pageCount);
    NotesPages notes;
    bool drewAnyOverlay = false;
    for (int k = 1; k <= pageCount; ++k) {
        const QYLPDFFlattenWriter::PageGeometry geometry = writer->pageGeometry(k - 1);
        const QRectF box(QPointF(0, 0), wholePoints(geometry.outputSize));
        lastPageSize = geometry.outputSize;

        // The page's overlay page, begun when something is first drawn on it: a page with
        // nothing drawn over it has none.
        int overlayPage = 0;
        bool overlayFailed = false;
        auto beginOverlay = [&]() {
            if (overlayPage > 0 || overlayFailed) return !overlayFailed;
            if (!overlay->beginPage(box)) {
                overlayFailed = true;
                return false;
            }
            overlay->concatCTM(geometry.pageToOutput);
            overlayPage = overlay->pageCount();
            return true;
        };
        QList<QYLPDFFlattenWriter::StoredAppearance> appearances;
        const std::shared_ptr<QYLPDFPage> page = k - 1 < document->pageCount() ? document->loadPage(k - 1) : nullptr;
        if (page) {
            // The export records nothing in the cache a viewer of the same file may use.
            page->loadAnnotationsAndCache(false);
            bool hasWidgets = false;
            int noteCounter = 0;
            for (const QYLPDFAnnotationPtr &annotation : page->annotations()) {
                if (annotation->type() == QYLAnnotType::Widget) {
                    hasWidgets = true;
                    continue;
                }
                const QYLAnnotationDrawerPtr drawer = QYLDrawerFactory::drawerForAnnot(annotation);
                if (drawer) {
                    drawer->setFlattenning(true);
                    if (!beginOverlay()) return -3;
                    overlay->saveGState();
                    drawer->drawInContext(overlay.get());
                    overlay->restoreGState();
                } else if (auto stored = annotation->isIRTAnnotation() ? std::nullopt : storedAppearanceOf(annotation)) {
                    // Without a drawer the annotation's stored appearance stands in for it
                    // (replies are never drawn).
                    appearances.append(*stored);
                } else {
                    continue;
                }
                if (leaveNotesOut) continue;
                const bool isNote = annotation->type() == QYLAnnotType::Text ? !annotation->isIRTAnnotation()
                                                                             : !textEntry(annotation, "Contents").isEmpty();
                if (!isNote) continue;
                ++noteCounter;
                const QString label = QString::asprintf("%d - %d", k, noteCounter);
                annotation->setObject(label, QStringLiteral("NoteID"));
                notes.append(entryHtml(annotation), annotation->isIRTAnnotation());
                for (const QYLPDFAnnotationPtr &reply : page->loadCommentForAnnotation(annotation))
                    notes.append(entryHtml(reply), reply->isIRTAnnotation());
                if (!beginOverlay()) return -3;
                drawNoteLabel(overlay.get(), annotation, label);
            }
            if (hasWidgets) {
                if (const std::optional<QList<QYLFormWidgetPtr>> widgets = page->getPageWidget()) {
                    for (const QYLFormWidgetPtr &widget : *widgets) {
                        if (!widget) continue;
                        // An unchanged field of the file shows its stored appearance as
                        // it is; a changed one is drawn by its widget.
                        const QYLPDFAnnotationPtr annotation = widget->annot();
                        if (annotation && !widget->isModified() && !annotation->hasChange()) {
                            if (auto stored = storedAppearanceOf(annotation)) {
                                appearances.append(*stored);
                                continue;
                            }
                        }
                        if (!beginOverlay()) return -3;
                        overlay->saveGState();
                        widget->drawInContext(overlay.get(), false, true);
                        overlay->restoreGState();
                    }
                }
            }
        }
        if (overlayPage > 0) overlay->endPage();
        // A watermark is drawn from the page's box alone: pages of one size share its page.
        int watermarkPage = 0;
        if (watermarks) {
            const QSize size = box.size().toSize();
            watermarkPage = watermarkPages.value(size);
            if (watermarkPage == 0) {
                if (!watermarks->beginPage(box)) return -3;
                watermark->drawInContext(watermarks.get());
                watermarks->endPage();
                watermarkPage = watermarks->pageCount();
                watermarkPages.insert(size, watermarkPage);
            }
        }
        drawn.append({ overlayPage, watermarkPage, appearances });
        drewAnyOverlay = drewAnyOverlay || overlayPage > 0;
        if (progress) progress(fileID, 0.5f + 0.5f * static_cast<float>(k) / static_cast<float>(pageCount));
    }
    overlay->close();
    if (watermarks) watermarks->close();
    if ((drewAnyOverlay && !endsAsPDF(overlayFile.path)) || (watermarks && !endsAsPDF(watermarkFile.path))) return -3;
    if (!writer->setOverlayFile(drewAnyOverlay ? overlayFile.path : QString())
        || !(watermarks ? writer->setWatermarkFile(watermarkFile.path) : writer->setWatermarkPDF(QByteArray())))
        return -3;

    // The outline (or the bookmarks) of the flattened copy; then the document model, with
    // what its engines keep of the pages read, is no longer needed.
    QYLOutlinePtr source = document->loadOutline();
    if (!source || source->items().isEmpty()) {
        source = nullptr;
        if (bookmarksAsOutline) {
            QYLOutlinePtr bookmarks = document->loadBookmark();
            if (bookmarks && !bookmarks->items().isEmpty()) source = bookmarks;
        }
    }
    const QYLOutlinePtr outline = source ? newOutlineForFlattenoriginalDocument(document, source, nullptr) : nullptr;
    source = nullptr;
    document.reset();

    const QFileInfo destination(toPath);
    const QString folder = QDir::cleanPath(destination.absolutePath());
    const QString flattened = hiddenSibling(folder);
    if (!writer->beginFile(flattened)) return -3;
    for (int k = 1; k <= pageCount; ++k) {
        const DrawnPage &page = drawn[k - 1];
        if (!writer->addPage(k - 1, page.overlayPage, page.appearances, page.watermarkPage, !watermark || watermark->location() == 1)) return -3;
    }
    if (!notes.isEmpty()) {
        const QByteArray pages = notes.draw(lastPageSize);
        if (pages.isEmpty() || !writer->appendPagesFromPDF(pages)) return -3;
    }
    if (!writer->finishFile()) return -3;

    // The outline (or the bookmarks) goes into a second hidden copy; without it the
    // flattened file stays as it is.
    QString result = flattened;
    if (outline) {
        if (const QYLPDFEnginePtr engine = QYLPDFEngineManager::engineWithPath(flattened)) {
            engine->updateOutline(outline);
            const QString withOutline = hiddenSibling(folder);
            if (engine->writePDFFile(withOutline)) {
                result = withOutline;
            } else {
                QFile::remove(withOutline);
            }
        }
    }
    if (result != flattened) QFile::remove(flattened);
    if (StoreFileOperations::renameNoReplace(QYLFileNames::encodeName(result), QYLFileNames::encodeName(destination.absoluteFilePath())) != 0) {
        QFile::remove(result);
        return -3;
    }
    StoreFileOperations::syncFolder(QYLFileNames::encodeName(folder));
    return 1;
}
