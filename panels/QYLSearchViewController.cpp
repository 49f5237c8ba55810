/*
 * Searches a document's text for a submitted term and shows the hits as custom-painted rows with a
 * status line above them. A submission resets the hits and starts a worker loop, which posts one
 * main-thread step per page and a closing step at the end. Those steps append to the panel's own
 * hit list, and a reload copies that list into the list model, from which the row delegate builds
 * a short-lived cell for each paint. The two lists can differ for a while, because reloads wait
 * while the user scrolls. The model belongs to the panel and not to its widgets, so the hits
 * survive the loss of the view.
 */
#include "panels/QYLSearchViewController.h"
#include "frame/AnalyticsHelper.h"
#include "model/QYLPDFDocument.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLLocalized.h"
#include "widgets/QYLNamedImage.h"
#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QScroller>
#include <QIcon>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Fills the "%d" of a localised format, left to right.
QString formatCounts(const char *key, std::initializer_list<qint64> values)
{
    // Each replacement removes the placeholder it fills, so the next lookup finds the following
    // one: "Searching page %d/%d" with 1 and 12 becomes "Searching page 1/12". Values beyond the
    // last placeholder are dropped.
    QString text = QYLLocalized(key);
    for (qint64 v : values) {
        const qsizetype at = text.indexOf(QLatin1String("%d"));
        if (at < 0) break;
        text.replace(at, 2, QString::number(v));
    }
    return text;
}

// The same grey as #777777 in attributedHtml (0x77 is 119); change both together.
const QColor kGrey(119, 119, 119);

} // namespace

// ---- the page icon -------------------------------------------------------------------------------

QYLPageIconView::QYLPageIconView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
}

void QYLPageIconView::setLabel(const QString &label)
{
    if (label == m_label) return;
    m_label = label;
    update();
}

void QYLPageIconView::paintIcon(QPainter *painter, const QRectF &rect, const QString &label)
{
    // Loaded once, on the first paint, and shared by every row and icon widget. If the image has
    // no path it stays null, and only the page number is drawn.
    static const QImage page = [] {
        const QString path = QYLNamedImage::pathForName(QStringLiteral("blank_page"));
        return path.isEmpty() ? QImage() : QIcon(path).pixmap(QSize(88, 88)).toImage();
    }();
    if (!page.isNull()) {
        // Scaled to fit, its aspect kept.
        QSizeF size = page.size();
        // A 66 by 88 image in a 44 by 44 rectangle becomes 33 by 44 and is centred, with 5.5 free
        // on each side.
        size.scale(rect.size(), Qt::KeepAspectRatio);
        painter->drawImage(QRectF(rect.center() - QPointF(size.width() / 2, size.height() / 2), size), page);
    }
    QFont font = painter->font();
    font.setBold(true);
    font.setPixelSize(13);
    painter->save();
    painter->setFont(font);
    painter->setPen(kGrey);
    // A band 20 high along the bottom edge, inset by 8 on both sides: 28 wide in a 44-point icon.
    // The qMax keeps the width from going negative in rectangles narrower than 16.
    const QRectF labelRect(rect.x() + 8, rect.bottom() - 20, qMax(0.0, rect.width() - 16), 20);
    painter->drawText(labelRect, Qt::AlignCenter, label);
    painter->restore();
}

void QYLPageIconView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintIcon(&painter, rect(), m_label);
}

// ---- one row ---------------------------------------------------------------------------------------

void QYLSearchViewCell::setTextSnippet(const QString &snippet, const QYLTextRange &boldRange)
{
    m_snippet = snippet;
    m_boldRange = boldRange;
}

void QYLSearchViewCell::setPage(qint64 page)
{
    // Pages count from 0 inside the program and from 1 on screen, so page 0 is labelled "1".
    m_pageLabel = QString::number(quint64(page) + 1);
}

QString QYLSearchViewCell::attributedHtml() const
{
    // Both ends are clamped to the snippet, and the end never falls before the start. With 10
    // characters, a location of 8 and an end of 13, the bold part is characters 8 and 9.
    const qsizetype from = qBound<qsizetype>(0, m_boldRange.location, m_snippet.size());
    const qsizetype to = qBound<qsizetype>(from, m_boldRange.end(), m_snippet.size());
    // The snippet is cut before it is escaped, because the range counts raw characters and an
    // escaped "&" is longer than one. Escaping keeps document text from being read as markup. The
    // three-argument arg fills all places in one pass, so a "%2" inside the snippet stays as it
    // is.
    return QStringLiteral("<span style=\"font-family:'HelveticaNeue'; font-size:14px; color:#777777\">%1"
                          "<b style=\"color:#000000\">%2</b>%3</span>")
        .arg(m_snippet.left(from).toHtmlEscaped(), m_snippet.mid(from, to - from).toHtmlEscaped(),
             m_snippet.mid(to).toHtmlEscaped());
}

QRectF QYLSearchViewCell::iconRect(const QRectF &rect)
{
    return QRectF(rect.x() + 5, rect.y() + (rect.height() - 44) / 2, 44, 44);
}

QRectF QYLSearchViewCell::labelRect(const QRectF &rect)
{
    // The text starts at 54: 5 before the icon, 44 for it and 5 after. A row of 232 by 54 leaves
    // 170 by 38 for the text.
    return QRectF(rect.x() + 54, rect.y() + 8, qMax(0.0, rect.width() - 54 - 8), qMax(0.0, rect.height() - 16));
}

void QYLSearchViewCell::paint(QPainter *painter, const QRectF &rect, bool selected) const
{
    painter->save();
    painter->fillRect(rect, selected ? QColor(0, 106, 241) : QColor(Qt::white));
    painter->setRenderHint(QPainter::Antialiasing);
    QYLPageIconView::paintIcon(painter, iconRect(rect), m_pageLabel);
    const QRectF label = labelRect(rect);
    QTextDocument text;
    text.setDocumentMargin(0);
    text.setHtml(attributedHtml());
    text.setTextWidth(label.width());
    // The document draws from its own origin, so the painter is moved to the label first and the
    // clip is given in the moved coordinates. Lines that don't fit the label's height are cut off
    // there.
    painter->translate(label.topLeft());
    painter->setClipRect(QRectF(QPointF(), label.size()));
    text.drawContents(painter, QRectF(QPointF(), label.size()));
    painter->restore();
}

// ---- the list's model and delegate -----------------------------------------------------------------------

QVariant QYLSearchResultModel::data(const QModelIndex &index, int role) const
{
    // An invalid index has row -1, for which hitAt gives null, so it yields an empty value. The
    // roles from UserRole up are page, term location and term length; cellForIndex reads them by
    // the same numbers and types.
    const QYLTextItemPtr hit = hitAt(index.row());
    if (!hit) return {};
    if (role == Qt::DisplayRole) return hit->text();
    if (role == Qt::UserRole) return QVariant::fromValue(hit->page());
    if (role == Qt::UserRole + 1) return QVariant::fromValue(hit->searchTermRange().location);
    if (role == Qt::UserRole + 2) return QVariant::fromValue(hit->searchTermRange().length);
    return {};
}

void QYLSearchResultModel::reload(const QList<QYLTextItemPtr> &rows)
{
    ++m_reloads;
    // A search only adds hits at the end: those rows are inserted, which costs the list only
    // the new rows; anything else is a reset.
    const qsizetype old = m_rows.size();
    // Only a sample of the old rows is compared: with 80 of them, rows 0, 10, 20 up to 70, and
    // then row 79 below. This relies on callers either appending to the list or replacing it as a
    // whole, never editing single rows in the middle.
    bool grows = rows.size() >= old;
    for (qsizetype i = 0; grows && i < old; i += std::max<qsizetype>(1, old / 8))
        grows = rows[i] == m_rows[i];
    if (grows && old > 0 && rows[old - 1] != m_rows[old - 1]) grows = false;
    if (grows) {
        // Nothing was added, so the view gets no signal. The closing step of a search often ends
        // here, when the last page with hits has already been loaded.
        if (rows.size() == old) return;
        // The last index is inclusive: growing from 20 to 25 rows announces 20 to 24. The rows
        // must change between the begin and end calls, or the view's idea of the model goes wrong.
        beginInsertRows({}, int(old), int(rows.size() - 1));
        m_rows = rows;
        endInsertRows();
        return;
    }
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

QYLSearchViewCell QYLSearchViewCellDelegate::cellForIndex(const QModelIndex &index)
{
    QYLSearchViewCell cell;
    cell.setTextSnippet(index.data(Qt::DisplayRole).toString(),
                        { index.data(Qt::UserRole + 1).value<qsizetype>(), index.data(Qt::UserRole + 2).value<qsizetype>() });
    cell.setPage(index.data(Qt::UserRole).toLongLong());
    return cell;
}

void QYLSearchViewCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    cellForIndex(index).paint(painter, option.rect, option.state.testFlag(QStyle::State_Selected));
}

QSize QYLSearchViewCellDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The height is the same for all rows, which the list's setUniformItemSizes depends on. The
    // width of 200 is used only when the option carries no rectangle yet.
    return QSize(option.rect.width() > 0 ? option.rect.width() : 200, QYLSearchViewCell::kRowHeight);
}

// ---- the panel ---------------------------------------------------------------------------------------

QYLSearchViewController::QYLSearchViewController(const std::shared_ptr<QYLPDFDocument> &document)
    : m_document(document), m_model(new QYLSearchResultModel(this))
{
    m_statusText = idleStatus();
}

QYLSearchViewController::~QYLSearchViewController()
{
    // A running loop sees the new number and stops; its steps find the panel gone.
    m_generation->fetch_add(1);
    // The panel deletes its view even when a host has reparented it. If the host destroyed it
    // first, the QPointer is null and the delete does nothing.
    delete m_view.data();
}

QString QYLSearchViewController::idleStatus() { return QYLLocalized("Enter phase to search"); }

QString QYLSearchViewController::trimmedTerm(const QString &text)
{
    // For blank text the first loop runs to the end and the second stops at once, which gives an
    // empty term.
    qsizetype from = 0, to = text.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (from < to && blank(text[from])) ++from;
    while (to > from && blank(text[to - 1])) --to;
    return text.mid(from, to - from);
}

QWidget *QYLSearchViewController::view()
{
    if (!m_view) loadView();
    return m_view;
}

void QYLSearchViewController::loadView()
{
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("QYLSearchView"));
    root->resize(232, 600);
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *field = new QLineEdit(root);
    field->setObjectName(QStringLiteral("SearchField"));
    field->setFixedHeight(44);
    field->setPlaceholderText(QYLLocalized("Search"));
    field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid rgb(255,133,0); border-radius: 6px; "
                                        "margin: 7px; padding: 0 4px; background: white; }"));
    QAction *cancel = field->addAction(QIcon(QYLNamedImage::pathForName(QStringLiteral("left-search-cancel"))),
                                       QLineEdit::TrailingPosition);
    cancel->setObjectName(QStringLiteral("SearchCancelAction"));
    cancel->setToolTip(QYLLocalized("Cancel"));
    connect(cancel, &QAction::triggered, this, &QYLSearchViewController::searchBarCancelButtonClicked);
    connect(field, &QLineEdit::returnPressed, this, &QYLSearchViewController::searchBarSearchButtonClicked);
    // textEdited comes only from the user's typing, not from setText or clear, so Cancel and the
    // trimming after editing don't run this handler again.
    connect(field, &QLineEdit::textEdited, this, &QYLSearchViewController::searchBarTextDidChange);
    connect(field, &QLineEdit::editingFinished, this, &QYLSearchViewController::searchBarTextDidEndEditing);
    layout->addWidget(field);

    auto *status = new QLabel(root);
    status->setObjectName(QStringLiteral("SearchStatus"));
    status->setFixedHeight(30);
    status->setContentsMargins(10, 0, 0, 0);
    QFont bold = status->font();
    bold.setBold(true);
    bold.setPixelSize(13);
    status->setFont(bold);
    status->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    layout->addWidget(status);

    auto *table = new QListView(root);
    table->setObjectName(QStringLiteral("SearchResultList"));
    table->setModel(m_model);
    // The view doesn't take ownership of a delegate, so the table is made its parent.
    table->setItemDelegate(new QYLSearchViewCellDelegate(table));
    table->setUniformItemSizes(true);
    table->setFrameShape(QFrame::NoFrame);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->viewport()->setAutoFillBackground(false);
    table->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    layout->addWidget(table, 1);
    connect(table, &QListView::clicked, this, [this](const QModelIndex &index) {
        // The row is looked up in the model, not in m_searchResult, which may already hold hits
        // that the list doesn't show.
        const QYLTextItemPtr hit = m_model->hitAt(index.row());
        if (hit && m_delegate) m_delegate->searchViewDidSelectSearchResult(this, hit);
    });
    // A movement of the list sets the scrolling flag; its end clears it: a released scroll
    // bar, a kinetic scroll come to rest, or a quiet moment after wheel steps.
    m_decelerationTimer = new QTimer(table);
    m_decelerationTimer->setSingleShot(true);
    // Each movement restarts the timer: wheel steps at 0, 150 and 300 ms clear the flag at 500 ms.
    m_decelerationTimer->setInterval(200);
    connect(m_decelerationTimer, &QTimer::timeout, this, &QYLSearchViewController::scrollViewDidEndDecelerating);
    connect(table->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // Value changes during a reload come from the new rows, not from the user; counting them
        // as scrolling would hold back the next reload.
        if (m_reloading) return;
        scrollViewDidScroll();
        // While the slider is held the timer isn't started, so a pause in the drag doesn't end the
        // scroll; sliderReleased does.
        if (m_table && !m_table->verticalScrollBar()->isSliderDown()) m_decelerationTimer->start();
    });
    connect(table->verticalScrollBar(), &QScrollBar::sliderReleased, this, &QYLSearchViewController::scrollViewDidEndDecelerating);
    if (QScroller *scroller = QScroller::scroller(table->viewport())) {
        connect(scroller, &QScroller::stateChanged, this, [this](QScroller::State state) {
            if (state == QScroller::Inactive) scrollViewDidEndDecelerating();
        });
    }

    m_view = root;
    m_searchBar = field;
    m_status = status;
    m_table = table;
    // A rebuilt view shows the first status and an empty field, and the hits kept.
    m_statusText = idleStatus();
    status->setText(m_statusText);
}

void QYLSearchViewController::unloadView()
{
    delete m_view.data();
    m_view = nullptr;
    // The timer was a child of the table and died with the view. Unlike the QPointer members, this
    // raw pointer must be reset by hand.
    m_decelerationTimer = nullptr;
    // No scroll end can arrive from a deleted list, and a flag left set would keep pageStep from
    // reloading.
    m_scrolling = false;
}

void QYLSearchViewController::activeSearchTextBox()
{
    if (m_searchBar) m_searchBar->setFocus(Qt::OtherFocusReason);
}

void QYLSearchViewController::endSearch()
{
    // This doesn't wait for the worker, which may still be busy with a page; that page's step is
    // dropped when it reaches the main thread.
    m_generation->fetch_add(1);
    m_running = false;
}

void QYLSearchViewController::stopSearch()
{
    m_term.clear();
    endSearch();
    if (m_searchBar && m_searchBar->hasFocus()) m_searchBar->clearFocus();
}

void QYLSearchViewController::setStatus(const QString &text)
{
    m_statusText = text;
    if (m_status) m_status->setText(text);
    emit statusChanged(text);
}

void QYLSearchViewController::reloadTable()
{
    m_reloading = true;
    m_model->reload(m_searchResult);
    m_reloading = false;
}

void QYLSearchViewController::searchBarSearchButtonClicked()
{
    AnalyticsHelper::trackEvent(QStringLiteral("SearchPDFContent"));
    // The field is read before it loses focus. Without a view the last term is searched again.
    const QString term = trimmedTerm(m_searchBar ? m_searchBar->text() : m_term);
    if (m_searchBar) m_searchBar->clearFocus();
    m_term = term;
    endSearch();   // a running search ends here
    // Only the panel's list is emptied here. The rows on screen stay until the first page with
    // hits, or the closing step, reloads the model.
    m_searchResult.clear();
    performSearch();
}

void QYLSearchViewController::performSearch()
{
    const std::shared_ptr<QYLPDFDocument> document = m_document;
    // Without a document nothing starts, and the number, the running flag and the status stay as
    // they were.
    if (!document) return;
    const quint64 mine = m_generation->fetch_add(1) + 1;
    m_running = true;
    setStatus(formatCounts("Searching page %d/%d", { m_startFromPageNumber + 1, document->pageCount() }));
    // The worker gets copies of the term, start page and shared pointers, since the members belong
    // to the main thread and the panel may be gone before the loop ends.
    const QString term = m_term;
    const qint64 start = m_startFromPageNumber;
    std::shared_ptr<std::atomic<quint64>> generation = m_generation;
    QPointer<QYLSearchViewController> self(this);
    DispatchQueue::global(DispatchQueue::Priority::Default)->async([document, term, start, generation, mine, self] {
        for (qint64 i = start; i < document->pageCount(); ++i) {
            if (generation->load() != mine) return;   // no final status
            QList<QYLTextItemPtr> hits = document->searchResultOnPage(quint64(i), term);
            dispatchMainAsync([self, generation, mine, i, hits = std::move(hits)] {
                // The check is repeated because the number may have risen while the step was
                // queued. Raises happen on this same thread, so none can slip in between the check
                // and the call.
                if (!self || generation->load() != mine) return;
                self->pageStep(i, hits);
            });
            if (generation->load() != mine) return;
        }
        // A document without pages skips the loop and reports its 0 matches through this step
        // alone.
        dispatchMainAsync([self, generation, mine] {
            if (!self || generation->load() != mine) return;
            self->finalStep();
        });
    });
}

void QYLSearchViewController::pageStep(qint64 page, const QList<QYLTextItemPtr> &hits)
{
    setStatus(formatCounts("Searching page %d/%d", { page + 1, m_document ? m_document->pageCount() : 0 }));
    if (hits.isEmpty()) return;
    m_searchResult.append(hits);
    // Hits found during a scroll collect in m_searchResult, so rows don't change under the user's
    // finger. The next page with hits after the scroll, or finalStep, brings them in together.
    if (!m_scrolling) reloadTable();
}

void QYLSearchViewController::finalStep()
{
    // Cleared before the status goes out, so a slot on statusChanged already sees isSearching() as
    // false.
    m_running = false;
    setStatus(formatCounts("%d matches found", { qint64(m_searchResult.size()) }));
    // This reload ignores the scrolling flag, because no later step would bring in hits that were
    // held back.
    reloadTable();
}

void QYLSearchViewController::searchBarCancelButtonClicked()
{
    if (m_searchBar) m_searchBar->clearFocus();
    m_term.clear();
    endSearch();
    setStatus(idleStatus());
    if (m_searchBar) m_searchBar->clear();
    m_searchResult.clear();
    reloadTable();
}

void QYLSearchViewController::searchBarTextDidChange(const QString &text)
{
    // Typing neither starts a search nor disturbs the current one; only a field left empty, or
    // holding just spaces and tabs, resets the panel.
    if (!trimmedTerm(text).isEmpty()) return;
    m_term.clear();
    endSearch();
    setStatus(idleStatus());
    m_searchResult.clear();
    reloadTable();
}

void QYLSearchViewController::searchBarTextDidEndEditing()
{
    if (!m_searchBar) return;
    const QString trimmed = trimmedTerm(m_searchBar->text());
    // setText moves the cursor to the end and drops the undo history, so it is called only when
    // trimming changes something.
    if (trimmed != m_searchBar->text()) m_searchBar->setText(trimmed);
}

void QYLSearchViewController::scrollViewDidScroll() { m_scrolling = true; }

void QYLSearchViewController::scrollViewDidEndDecelerating() { m_scrolling = false; }
