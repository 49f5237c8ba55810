#include "annotations/editors/QYLAnnotationCommentController.h"

#include "PDFEngines/QYLPDFEngine.h"
#include "foundation/QYLFontLineHeight.h"
#include "foundation/QYLStringAdditions.h"
#include "foundation/Util.h"
#include "frame/AnalyticsHelper.h"
#include "frame/NavigationController.h"
#include "frame/QYLFormSheet.h"
#include "frame/QYLToast.h"
#include "model/QYLAnnotationBuilder.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/DeviceProfile.h"
#include "platform/NotificationCenter.h"
#include "platform/QYLLocalized.h"
#include "panels/QYLDocumentTabBarController.h"
#include "widgets/BBMenuItem.h"
#include "widgets/QYLActionSheet.h"
#include "widgets/QYLPopoverController.h"
#include "widgets/QYLWidgetSupport.h"
#include "widgets/UTPlaceholderTextView.h"
#include "widgets/ViewGeometry.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimeZone>

namespace {
const QString kContents = QStringLiteral("Contents");
const QString kCreationDate = QStringLiteral("CreationDate");
const QString kAuthor = QStringLiteral("T");
const QSize kScreenSize(384, 568);
constexpr int kInputPanelHeight = 120;
constexpr int kHeaderHeight = 30;
constexpr int kTableInset = 10;

// The text of a "Contents" value: a text string, or a byte string read as UTF-8; empty for
// anything else.
QString textOf(const QVariant &value)
{
    const QVariant v = QYLPDFValue::resolved(value);
    if (QYLPDFValue::isString(v)) return v.toString();
    if (QYLPDFValue::isBinaryString(v)) return QString::fromUtf8(v.toByteArray());
    return QString();
}

QString trimmedText(const QString &text)
{
    // White space and line breaks at both ends.
    return text.trimmed();
}

std::function<QDateTime()> &wallClock()
{
    static std::function<QDateTime()> clock;
    return clock;
}
}

// ---- the list --------------------------------------------------------------------------------

QYLCommentTableView::QYLCommentTableView(QYLAnnotationCommentController *controller, QWidget *parent)
    : QScrollArea(parent), m_controller(controller), m_content(new QWidget)
{
    setObjectName(QStringLiteral("CommentTableView"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(false);
    m_content->setAttribute(Qt::WA_TranslucentBackground);
    setWidget(m_content);
    viewport()->setAutoFillBackground(false);
    for (int s = 0; s < 2; ++s) {
        m_headers[s] = new QLabel(m_content);
        m_headers[s]->setObjectName(QStringLiteral("CommentSectionHeader%1").arg(s));
        m_headers[s]->setFont(QYLWidgetSupport::fontNamed(QStringLiteral("HelveticaNeue"), 13));
        m_headers[s]->setStyleSheet(QStringLiteral("QLabel { color: rgb(109, 109, 114); background: transparent; }"));
        m_headers[s]->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    }
}

void QYLCommentTableView::reloadData()
{
    const QYLIndexPath selected = m_selected;
    qDeleteAll(m_cells);
    m_cells.clear();
    m_paths.clear();
    for (int s = 0; s < 2; ++s) {
        for (int r = 0; r < m_controller->numberOfRowsInSection(s); ++r) {
            auto *cell = new QYLCommentCell(m_content);
            const QYLIndexPath path { s, r };
            m_cells << cell;
            m_paths << path;
            connect(cell, &QYLCommentCell::tapped, this, [this](QYLCommentCell *c) {
                const QYLIndexPath p = indexPathForCell(c);
                if (!p.isValid()) return;
                selectRowAtIndexPath(p);
                emit didSelectRowAtIndexPath(p);
            });
        }
    }
    m_selected = QYLIndexPath();
    for (const QYLIndexPath &p : std::as_const(m_paths))
        if (p == selected) m_selected = p;
    layoutContent();
    for (int i = 0; i < m_cells.size(); ++i) {
        m_controller->configureCell(m_cells[i], m_paths[i]);
        m_cells[i]->show();
    }
}

QYLCommentCell *QYLCommentTableView::cellForRowAtIndexPath(const QYLIndexPath &indexPath) const
{
    const qsizetype i = m_paths.indexOf(indexPath);
    return i < 0 ? nullptr : m_cells[i];
}

QYLIndexPath QYLCommentTableView::indexPathForCell(const QYLCommentCell *cell) const
{
    for (int i = 0; i < m_cells.size(); ++i)
        if (m_cells[i] == cell) return m_paths[i];
    return {};
}

QLabel *QYLCommentTableView::headerViewForSection(int section) const
{
    return section == 0 || section == 1 ? m_headers[section] : nullptr;
}

QRect QYLCommentTableView::rectForRowAtIndexPath(const QYLIndexPath &indexPath) const
{
    QYLCommentCell *cell = cellForRowAtIndexPath(indexPath);
    return cell ? cell->geometry() : QRect();
}

void QYLCommentTableView::selectRowAtIndexPath(const QYLIndexPath &indexPath)
{
    m_selected = cellForRowAtIndexPath(indexPath) ? indexPath : QYLIndexPath();
    for (int i = 0; i < m_cells.size(); ++i) m_cells[i]->setEditingMode(m_paths[i] == m_selected);
}

void QYLCommentTableView::deselectRowAtIndexPath(const QYLIndexPath &indexPath)
{
    if (m_selected != indexPath) return;
    m_selected = QYLIndexPath();
    for (QYLCommentCell *cell : std::as_const(m_cells)) cell->setEditingMode(false);
}

void QYLCommentTableView::scrollToRowAtIndexPath(const QYLIndexPath &indexPath, bool atBottom)
{
    const QRect row = rectForRowAtIndexPath(indexPath);
    if (row.isNull()) return;
    QScrollBar *bar = verticalScrollBar();
    if (atBottom) bar->setValue(row.bottom() + 1 - viewport()->height());
    else ensureVisible(row.center().x(), row.center().y(), 0, row.height() / 2);
}

void QYLCommentTableView::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    layoutContent();
}

void QYLCommentTableView::layoutContent()
{
    const int width = viewport()->width();
    int y = 0;
    int cell = 0;
    for (int s = 0; s < 2; ++s) {
        const QString title = m_controller->titleForHeaderInSection(s);
        m_headers[s]->setText(title);
        m_headers[s]->setVisible(!title.isEmpty());
        if (!title.isEmpty()) {
            m_headers[s]->setGeometry(15, y, std::max(0, width - 30), kHeaderHeight - 6);
            y += kHeaderHeight;
        }
        for (int r = 0; r < m_controller->numberOfRowsInSection(s) && cell < m_cells.size(); ++r, ++cell) {
            const int h = int(std::ceil(m_controller->heightForRowAtIndexPath({ s, r })));
            m_cells[cell]->setGeometry(0, y, width, h);
            y += h;
        }
        y += 10;
    }
    m_content->resize(width, std::max(y, 1));
}

// ---- the screen ------------------------------------------------------------------------------

QYLAnnotationCommentController::QYLAnnotationCommentController(const std::shared_ptr<QYLPDFPage> &page,
                                                               const std::shared_ptr<QYLPDFAnnotation> &annotation, QWidget *parent)
    : QYLBaseViewController(parent), m_page(page), m_annotation(annotation)
{
    setObjectName(QStringLiteral("AnnotationCommentController"));
    setWindowTitle(QYLLocalized("Note & Comments"));
    if (m_annotation) {
        if (!textOf(m_annotation->objectForKey(kContents)).isEmpty() && m_annotation->subtypeName() != QLatin1String("FreeText"))
            m_commentArr << m_annotation;
        if (page) m_commentArr << page->loadCommentForAnnotation(m_annotation);
    }
    buildView();
}

QYLAnnotationCommentController::~QYLAnnotationCommentController()
{
    disconnect(m_keyboardConnection);
    if (m_deleteSheet) m_deleteSheet->dismiss();
}

void QYLAnnotationCommentController::buildView()
{
    m_phone = DeviceProfile::current().isPhone();
    resize(kScreenSize);
    setAutoFillBackground(m_phone);
    if (m_phone) {
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::white);
        setPalette(p);
    }
    m_viewContainner = new QWidget(this);
    m_viewContainner->setObjectName(QStringLiteral("CommentContainer"));
    m_viewContainner->setGeometry(rect());

    m_tableView = new QYLCommentTableView(this, m_viewContainner);
    connect(m_tableView, &QYLCommentTableView::didSelectRowAtIndexPath, this,
            [this](const QYLIndexPath &p) { didSelectRowAtIndexPath(p); });

    m_inputPanel = new QWidget(m_viewContainner);
    m_inputPanel->setObjectName(QStringLiteral("CommentInputPanel"));
    if (m_phone) {
        m_inputPanel->setAutoFillBackground(true);
        QPalette p = m_inputPanel->palette();
        p.setColor(QPalette::Window, QColor::fromRgbF(0.937, 0.937, 0.937));
        m_inputPanel->setPalette(p);
    }
    m_noteTV = new UTPlaceholderTextView(m_inputPanel);
    m_noteTV->setObjectName(QStringLiteral("CommentNoteTextView"));
    m_noteTV->setAcceptRichText(false);
    m_noteTV->setFont(QYLWidgetSupport::fontNamed(QStringLiteral("HelveticaNeue"), 15));
    m_noteTV->setStyleSheet(QStringLiteral("UTPlaceholderTextView { border: %1px solid rgb(184, 185, 188); }")
                                .arg(QYLWidgetSupport::onePixelBorderWidth()));
    m_postButton = new QPushButton(QYLLocalized("Post"), m_inputPanel);
    m_postButton->setObjectName(QStringLiteral("CommentPostButton"));
    m_postButton->setFont(QYLWidgetSupport::boldSystemFont(16));
    m_postButton->setFlat(true);
    m_postButton->setStyleSheet(QStringLiteral("QPushButton { color: rgb(255, 133, 0); border: none; background: transparent; }"));
    connect(m_postButton, &QPushButton::clicked, this, [this] { doPost(); });
    m_cancelButton = new QPushButton(QYLLocalized("Cancel"), m_inputPanel);
    m_cancelButton->setObjectName(QStringLiteral("CommentCancelButton"));
    QFont font = m_cancelButton->font();
    font.setPixelSize(16);
    m_cancelButton->setFont(font);
    m_cancelButton->setFlat(true);
    m_cancelButton->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { doCancel(); });

    m_doneButton = new QPushButton(QYLLocalized("Done"));
    m_doneButton->setObjectName(QStringLiteral("CommentDoneButton"));
    m_doneButton->setFlat(true);
    connect(m_doneButton, &QPushButton::clicked, this, [this] { doDone(); });
    m_doneButton->setParent(this);
    m_doneButton->hide();

    updateTextPrompt();
    layoutForKeyboard();
    m_tableView->reloadData();

    if (m_phone) {
        if (QInputMethod *input = QGuiApplication::inputMethod())
            m_keyboardConnection = connect(input, &QInputMethod::keyboardRectangleChanged, this, [this] {
                layoutForKeyboard();
                scrollTableViewToBottom();
            });
    }
}

void QYLAnnotationCommentController::layoutForKeyboard()
{
    QRect container = rect();
    if (m_phone) {
        QInputMethod *input = QGuiApplication::inputMethod();
        const QRectF keyboard = input ? input->keyboardRectangle() : QRectF();
        if (input && input->isVisible() && keyboard.height() > 0)
            container.setHeight(std::max(kInputPanelHeight, height() - int(keyboard.height())));
    }
    m_viewContainner->setGeometry(container);
    const int w = container.width(), h = container.height();
    m_tableView->setGeometry(kTableInset, 0, std::max(0, w - 2 * kTableInset), std::max(0, h - kInputPanelHeight));
    m_inputPanel->setGeometry(0, h - kInputPanelHeight, w, kInputPanelHeight);
    m_noteTV->setGeometry(5, 5, std::max(0, w - 10), 70);
    m_postButton->setGeometry(w - 65, 83, 60, 30);
    m_cancelButton->setGeometry(10, 83, 60, 30);
}

void QYLAnnotationCommentController::resizeEvent(QResizeEvent *event)
{
    QYLBaseViewController::resizeEvent(event);
    if (m_viewContainner) layoutForKeyboard();
}

void QYLAnnotationCommentController::showEvent(QShowEvent *event)
{
    QYLBaseViewController::showEvent(event);
    // In a navigation controller: the title is the screen's, Done sits at the bar's right.
    if (NavigationController *navigation = NavigationController::of(this)) {
        if (m_doneButton->parentWidget() == this) {
            m_doneButton->show();
            navigation->navigationBar()->setRightWidget(m_doneButton);
        }
    }
}

QYLPopoverController *QYLAnnotationCommentController::popoverController() const { return m_popoverController; }

void QYLAnnotationCommentController::setPopoverController(QYLPopoverController *popover) { m_popoverController = popover; }

QYLActionSheet *QYLAnnotationCommentController::deleteSheet() const { return m_deleteSheet; }

void QYLAnnotationCommentController::didHide()
{
    if (m_hidden) return;
    m_hidden = true;
    if (m_didHide) m_didHide(this);
}

// ---- table mapping ---------------------------------------------------------------------------

int QYLAnnotationCommentController::numberOfRowsInSection(int section) const
{
    if (m_commentArr.isEmpty()) return 0;
    return section == 0 ? 1 : section == 1 ? int(m_commentArr.size()) - 1 : 0;
}

QString QYLAnnotationCommentController::titleForHeaderInSection(int section) const
{
    if (section == 0) return QYLLocalized("Note");
    if (section == 1 && !m_commentArr.isEmpty()) return QYLLocalized("Replied Comments");
    return QString();
}

int QYLAnnotationCommentController::commentArrIndexFromIndexPath(const QYLIndexPath &indexPath) const
{
    return indexPath.row + (indexPath.section == 1 ? 1 : 0);
}

QYLIndexPath QYLAnnotationCommentController::indexPathOfCommentArrIndex(int index) const
{
    return index == 0 ? QYLIndexPath { 0, 0 } : QYLIndexPath { 1, index - 1 };
}

double QYLAnnotationCommentController::heightForRowAtIndexPath(const QYLIndexPath &indexPath) const
{
    const QFont font = QYLWidgetSupport::fontNamed(QStringLiteral("HelveticaNeue"), 15);
    const double width = m_tableView ? m_tableView->viewport()->width() : kScreenSize.width() - 2 * kTableInset;
    return LineHeight::textHeight(font, commentOfAnnotationAtIndex(commentArrIndexFromIndexPath(indexPath)), width) + 25;
}

void QYLAnnotationCommentController::configureCell(QYLCommentCell *cell, const QYLIndexPath &indexPath) const
{
    if (!cell) return;
    const int index = commentArrIndexFromIndexPath(indexPath);
    cell->setDelegate(const_cast<QYLAnnotationCommentController *>(this));
    cell->editButton()->setProperty("tag", indexPath.row);
    cell->deleteButton()->setProperty("tag", indexPath.row);
    cell->setEditingMode(m_tableView && m_tableView->indexPathForSelectedRow() == indexPath);
    cell->descriptionLabel()->setFont(QYLWidgetSupport::fontNamed(QStringLiteral("HelveticaNeue"), 15));
    cell->descriptionLabel()->setText(commentOfAnnotationAtIndex(index));
    cell->authorLabel()->setText(authorOfComment(index));
    cell->dateLabel()->setText(dateOfCommentAtIndex(index));
}

// ---- entries ---------------------------------------------------------------------------------

QString QYLAnnotationCommentController::commentOfAnnotationAtIndex(int index) const
{
    if (index < 0 || index >= m_commentArr.size()) return QString();
    return textOf(m_commentArr[index]->objectForKey(kContents));
}

QString QYLAnnotationCommentController::authorOfComment(int index) const
{
    if (index < 0 || index >= m_commentArr.size()) return QString();
    return textOf(m_commentArr[index]->objectForKey(kAuthor));
}

QString QYLAnnotationCommentController::dateOfCommentAtIndex(int index) const
{
    if (index < 0 || index >= m_commentArr.size()) return QString();
    const QString text = textOf(m_commentArr[index]->objectForKey(kCreationDate));
    if (text.isEmpty()) return QString();
    const QDateTime date = Util::dateFromPDFString(text);
    return date.isValid() ? displayDate(date, wallClockNow()) : QString();
}

QString QYLAnnotationCommentController::displayDate(const QDateTime &date, const QDateTime &now)
{
    if (!date.isValid()) return QString();
    const QDateTime local = date.toLocalTime();
    const QDateTime today = now.toLocalTime();
    const QDateTime midnight(today.date(), QTime(0, 0));
    const QLocale locale;
    if (local > midnight) return QStringLiteral("Today ") + locale.toString(local, QStringLiteral("HH:mm"));
    if (local > today.addDays(-7)) return locale.toString(local, QStringLiteral("dddd HH:mm"));
    if (local.date().year() >= today.date().year()) return locale.toString(local, QStringLiteral("MMM dd HH:mm"));
    return locale.toString(local, QStringLiteral("MMM dd, yy HH:mm"));
}

void QYLAnnotationCommentController::setWallClock(std::function<QDateTime()> clock) { wallClock() = std::move(clock); }

QDateTime QYLAnnotationCommentController::wallClockNow()
{
    return wallClock() ? wallClock()() : QDateTime::currentDateTimeUtc();
}

// ---- actions ---------------------------------------------------------------------------------

void QYLAnnotationCommentController::updateTextPrompt()
{
    m_noteTV->setPlaceholder(m_commentArr.isEmpty() ? QYLLocalized("Add note...") : QYLLocalized("Add comment..."));
}

void QYLAnnotationCommentController::postPageNotice(const char *name) const
{
    const std::shared_ptr<QYLPDFPage> pg = page();
    if (!pg) return;
    const std::shared_ptr<QYLPDFDocument> doc = pg->document();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(name), doc ? doc->notificationObject() : QVariant(),
                                             { { QStringLiteral("page"), static_cast<int>(pg->pageNumber()) } });
}

void QYLAnnotationCommentController::ensureAnnotationIdentity()
{
    if (!m_annotation || !m_annotation->objectID().isEmpty()) return;
    m_annotation->setObjectID(QYLExtension::stringWithNewUUID());
    m_annotation->setNum(QYLNewObjectNumber);
    m_annotation->setGen(0);
}

void QYLAnnotationCommentController::doPost()
{
    AnalyticsHelper::trackEvent(QStringLiteral("AccessMakeIRTComment"));
    const QString text = trimmedText(m_noteTV->text());
    const std::shared_ptr<QYLPDFPage> pg = page();
    if (!text.isEmpty() && m_annotation) {
        m_noteTV->clearFocus();
        if (m_editingIndex.isValid()) {
            const int index = commentArrIndexFromIndexPath(m_editingIndex);
            if (index >= 0 && index < m_commentArr.size()) {
                const std::shared_ptr<QYLPDFAnnotation> entry = m_commentArr[index];
                entry->setObject(text, kContents);
                if (pg) pg->updateAnnotation(entry);
                postPageNotice(kQYLPDFPageDidAddAnnotationNotification);
                const QYLIndexPath path = m_editingIndex;
                m_tableView->reloadData();
                m_tableView->scrollToRowAtIndexPath(path, false);
            }
            m_editingIndex = QYLIndexPath();
        } else {
            bool added = false;
            if (!m_commentArr.isEmpty() || m_annotation->subtypeName() == QLatin1String("FreeText")) {
                ensureAnnotationIdentity();
                const std::shared_ptr<QYLPDFAnnotation> reply = QYLAnnotationBuilder::noteAnnotationWithRect(QRectF(), text, m_annotation);
                if (reply && pg && pg->addAnnotation(reply)) {
                    m_commentArr << reply;
                    added = true;
                }
            } else {
                m_annotation->setObject(text, kContents);
                postPageNotice(kQYLPDFPageDidAddAnnotationNotification);
                m_annotation->setObject(Util::PDFDateStringFromDate(QDateTime::currentDateTimeUtc()), kCreationDate);
                if (textOf(m_annotation->objectForKey(kAuthor)).isEmpty()) m_annotation->setObject(Util::getAuthor(), kAuthor);
                m_commentArr << m_annotation;
                if (pg) pg->updateAnnotation(m_annotation);
                added = true;
            }
            if (added) {
                m_tableView->reloadData();
                scrollTableViewToBottom();
            }
        }
    }
    m_noteTV->setText(QString());
    updateTextPrompt();
    if (!m_noteTV->hasFocus()) m_noteTV->showPlaceholderIfNeeded();
}

void QYLAnnotationCommentController::scrollTableViewToBottom()
{
    if (m_commentArr.isEmpty()) return;
    m_tableView->scrollToRowAtIndexPath(indexPathOfCommentArrIndex(int(m_commentArr.size()) - 1), true);
}

void QYLAnnotationCommentController::doCancel()
{
    m_noteTV->setText(QString());
    m_noteTV->clearFocus();
    m_noteTV->showPlaceholderIfNeeded();
    m_editingIndex = QYLIndexPath();
    const QYLIndexPath selected = m_tableView->indexPathForSelectedRow();
    if (selected.isValid()) m_tableView->deselectRowAtIndexPath(selected);
}

void QYLAnnotationCommentController::doDone()
{
    QPointer<QYLAnnotationCommentController> self(this);
    if (m_popoverController) {
        m_popoverController->dismissPopoverAnimated(true);
        if (self) didHide();
        return;
    }
    // Presented modally: as the root of a navigation controller, or on its own.
    QWidget *presented = this;
    if (NavigationController *navigation = NavigationController::of(this)) presented = navigation;
    bool dismissed = false;
    for (QWidget *w : QApplication::allWidgets()) {
        auto *tabs = qobject_cast<QYLDocumentTabBarController *>(w);
        if (tabs && tabs->presentedViewController() == presented) {
            tabs->dismissModalViewControllerAnimated(true);
            dismissed = true;
            break;
        }
    }
    if (!dismissed && !QYLFormSheet::dismiss(presented, true)) {
        presented->hide();
        presented->deleteLater();
    }
    if (self) didHide();
}

void QYLAnnotationCommentController::didSelectRowAtIndexPath(const QYLIndexPath &indexPath)
{
    QYLCommentCell *cell = m_tableView->cellForRowAtIndexPath(indexPath);
    if (!cell) return;
    QPointer<QYLCommentCell> target(cell);
    QList<QAction *> items;
    items << new BBMenuItem(QYLLocalized("Copy Note"), [this, indexPath] { copyNoteAtIndexPath(indexPath); }, this);
    items << new BBMenuItem(QYLLocalized("Edit"), [this, target] {
        if (target) commentCellDidTapEditButton(target, target->indexPath());
    }, this);
    items << new BBMenuItem(QYLLocalized("Delete"), [this, target] {
        if (target) commentCellDidTapDeleteButton(target, target->indexPath());
    }, this);
    becomeFirstResponder();
    QYLEditMenu &menu = QYLEditMenu::sharedMenuController();
    for (QAction *old : menu.menuItems())
        if (old->parent() == this) old->deleteLater();
    menu.setMenuItems(items);
    QRect target_rect = ViewGeometry::convertRect(QRectF(cell->rect()), cell, this).toRect();
    target_rect.translate(0, target_rect.height() / 2);
    menu.setTargetRect(target_rect, this);
    menu.setMenuVisible(true, true);
}

void QYLAnnotationCommentController::copyNoteAtIndexPath(const QYLIndexPath &indexPath)
{
    const QString text = commentOfAnnotationAtIndex(commentArrIndexFromIndexPath(indexPath));
    QGuiApplication::clipboard()->setText(text);
    QYLToastSettings &settings = QYLToastSettings::shared();
    const int duration = settings.durationMs;
    settings.durationMs = 1500;
    QYLToast *toast = QYLToast::showMessage(this, QYLLocalized("Note copied to Clipboard"));
    if (toast) toast->setObjectName(QStringLiteral("NoteCopiedToast"));
    settings.durationMs = duration;
}

void QYLAnnotationCommentController::commentCellDidTapEditButton(QYLCommentCell *, const QYLIndexPath &indexPath)
{
    const int index = commentArrIndexFromIndexPath(indexPath);
    if (!indexPath.isValid() || index >= m_commentArr.size()) return;
    m_editingIndex = indexPath;
    m_noteTV->hidePlaceholder();
    m_noteTV->setText(commentOfAnnotationAtIndex(index));
    m_noteTV->setFocus(Qt::OtherFocusReason);
    m_noteTV->moveCursor(QTextCursor::End);
}

void QYLAnnotationCommentController::commentCellDidTapDeleteButton(QYLCommentCell *cell, const QYLIndexPath &indexPath)
{
    if (!indexPath.isValid()) return;
    if (m_deleteSheet) m_deleteSheet->dismiss();
    auto *sheet = new QYLActionSheet(QYLLocalized("Do you want to delete this comment?"), QYLLocalized("Cancel"));
    sheet->setObjectName(QStringLiteral("DeleteCommentSheet"));
    QPointer<QYLAnnotationCommentController> self(this);
    const std::shared_ptr<QYLPDFAnnotation> entry = m_commentArr.value(commentArrIndexFromIndexPath(indexPath));
    sheet->addButtonWithTitle(QYLLocalized("Delete"), QImage(), [self, entry] {
        if (!self || !entry) return;
        // The entry's row now (the list may have changed while the question was up).
        const qsizetype index = self->m_commentArr.indexOf(entry);
        if (index >= 0) self->deleteCommentAtIndexPath(self->indexPathOfCommentArrIndex(int(index)));
    });
    m_deleteSheet = sheet;
    QWidget *pin = cell ? static_cast<QWidget *>(cell->deleteButton()) : nullptr;
    if (!m_phone && pin && pin->isVisible()) sheet->presentFromPinView(pin, this, true);
    else sheet->showInView(parentWidget() ? parentWidget() : window());
    if (!sheet->parentWidget() && !sheet->popoverController()) delete sheet;
}

void QYLAnnotationCommentController::deleteCommentAtIndexPath(const QYLIndexPath &indexPath)
{
    const int index = commentArrIndexFromIndexPath(indexPath);
    if (!indexPath.isValid() || index < 0 || index >= m_commentArr.size()) return;
    const std::shared_ptr<QYLPDFAnnotation> entry = m_commentArr[index];
    const std::shared_ptr<QYLPDFPage> pg = page();
    QPointer<QYLAnnotationCommentController> self(this);
    if (entry == m_annotation) {
        entry->removeObjectForKey(kContents);
        if (entry->subtypeName() == QLatin1String("Text")) {
            if (m_commentArr.size() < 2) {
                if (m_delegate) m_delegate->annotationCommentDidDeleteAnnotation(this);
                if (!self) return;
            } else {
                entry->setObject(QString(QLatin1String("")), kContents);
            }
        }
    } else if (pg) {
        pg->removeAnnotation(entry);
    }
    m_commentArr.removeAt(index);
    const QYLIndexPath selected = m_tableView->indexPathForSelectedRow();
    if (selected.isValid()) m_tableView->deselectRowAtIndexPath(selected);
    // The next entry moves up into section 0 when the first one went.
    m_tableView->reloadData();
    m_editingIndex = QYLIndexPath();
    updateTextPrompt();
    postPageNotice(kQYLPDFPageDidRemoveAnnotationNotification);
}
