/*
 * Edits where a PDF link leads and whether its border shows. The constructor reads an existing
 * link into m_linkType, m_linkAction, m_pageNumber and m_webLink; buildRows() then makes the
 * widgets and reloadData() fills them from that state. Taps, the page field, the page picker and
 * the address prompt change the state and reload, while the switch sets m_linkType directly. The
 * annotation is written in done(), not before. The chosen action is held as its localized label,
 * and page numbers are kept from 0 but shown from 1.
 */
#include "tools/QYLCreateLinkController.h"

#include "PDFEngines/QYLLinkAction.h"
#include "frame/QYLFormSheet.h"
#include "frame/QYLNavigationController.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include "widgets/QYLSwitch.h"
#include "widgets/QYLTextField.h"
#include <QEvent>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// Each row widget carries its section and row under these names, so eventFilter() can tell which
// row was clicked.
const char *const kSectionProperty = "linkSection";
const char *const kRowProperty = "linkRow";
const QColor kFieldColor(0x43, 0x5D, 0x8D);

// The check mark of the chosen target, drawn at the screen's scale.
QPixmap checkMarkPixmap(qreal scale)
{
    // The size is in logical units: at scale 2 the pixmap has 40 x 40 pixels, but the path below
    // is still drawn in 20 x 20 coordinates.
    const QSize size(20, 20);
    QPixmap pixmap(size * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0, 122, 255), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    QPainterPath path;
    path.moveTo(4, 10.5);
    path.lineTo(8.5, 15);
    path.lineTo(16, 5);
    painter.drawPath(path);
    return pixmap;
}
}

// These texts are labels and also the values of m_linkType and m_linkAction, compared with ==.
// Each translation must therefore keep them distinct, or two choices become one.
QString QYLCreateLinkController::visibleRectangleText() { return QYLLocalized("Visible Rectangle"); }
QString QYLCreateLinkController::invisibleRectangleText() { return QYLLocalized("Invisible Rectangle"); }
QString QYLCreateLinkController::goToPageText() { return QYLLocalized("Go to page (Tap here to select)"); }
QString QYLCreateLinkController::firstPageText() { return QYLLocalized("Go to first page"); }
QString QYLCreateLinkController::lastPageText() { return QYLLocalized("Go to last page"); }
QString QYLCreateLinkController::nextPageText() { return QYLLocalized("Go to next page"); }
QString QYLCreateLinkController::previousPageText() { return QYLLocalized("Go to previous page"); }
QString QYLCreateLinkController::openURLText() { return QYLLocalized("Open a URL"); }

QYLCreateLinkController::QYLCreateLinkController(const std::shared_ptr<QYLPDFPage> &page, const std::shared_ptr<QYLPDFAnnotation> &link,
                                                 bool editMode, int pageCount, QWidget *parent)
    : QWidget(parent), m_pdfPage(page), m_link(link), m_editMode(editMode), m_pageCount(qMax(1, pageCount))
{
    m_currentPageNo = page ? int(page->pageNumber()) : 0;
    // m_pageCount is at least 1, so the range is valid. In a document of 10 pages an index of 12
    // becomes 9.
    m_currentPageNo = std::clamp(m_currentPageNo, 0, m_pageCount - 1);
    m_pageNumber = m_currentPageNo;
    // Defaults come before the link is read, because extractLinkAnnotation() overwrites only what
    // it can make out. A link with an unknown action therefore opens as a jump to the current
    // page.
    m_linkAction = goToPageText();
    m_webLink = QString();
    m_linkType = editMode ? visibleRectangleText() : invisibleRectangleText();
    if (editMode && link) extractLinkAnnotation();

    setObjectName(QStringLiteral("CreateLinkScreen"));
    setWindowTitle(editMode ? QYLLocalized("Edit Link") : QYLLocalized("Create Link"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(239, 239, 244));
    setPalette(pal);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("CreateLinkBar"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 4, 8, 4);
    m_closeButton = new QPushButton(QYLLocalized("Close"), bar);
    m_closeButton->setObjectName(QStringLiteral("CreateLinkCancel"));
    m_doneButton = new QPushButton(QYLLocalized("Done"), bar);
    m_doneButton->setObjectName(QStringLiteral("CreateLinkDone"));
    m_doneButton->setDefault(true);
    auto *title = new QLabel(windowTitle(), bar);
    title->setObjectName(QStringLiteral("CreateLinkTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    barLayout->addWidget(m_closeButton);
    barLayout->addWidget(title, 1);
    barLayout->addWidget(m_doneButton);
    layout->addWidget(bar);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("CreateLinkTable"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    m_list = new QVBoxLayout(content);
    m_list->setContentsMargins(16, 8, 16, 16);
    m_list->setSpacing(0);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);
    // The order matters: reloadData() walks the row widgets that buildRows() makes.
    buildRows();
    reloadData();

    connect(m_closeButton, &QPushButton::clicked, this, &QYLCreateLinkController::cancel);
    connect(m_doneButton, &QPushButton::clicked, this, [this] { done(); });
    resize(540, 520);
}

QYLCreateLinkController::~QYLCreateLinkController()
{
    // The prompt is a child and is destroyed only after this destructor's body. Disconnecting
    // keeps a late finished signal from reaching an object that is already partly gone.
    if (m_prompt) m_prompt->disconnect(this);
}

// Reads the border width and the target of m_link into the screen's state, and needs a non-null
// m_link. A Border of [0 0 1] selects the visible rectangle, and [0 0 0] the invisible one.
void QYLCreateLinkController::extractLinkAnnotation()
{
    // The appearance: the width is the integer value of the third element; anything that
    // is not a number counts as 0.
    const QVariantList border = QYLPDFValue::resolved(m_link->objectForKey(QStringLiteral("Border"))).toList();
    qint64 width = 0;
    if (border.size() > 2) {
        const QVariant w = QYLPDFValue::resolved(border.at(2));
        if (QYLPDFValue::isNumber(w)) width = qint64(w.toDouble());
    }
    m_linkType = width != 0 ? visibleRectangleText() : invisibleRectangleText();

    const std::shared_ptr<QYLPDFDocument> document = m_pdfPage ? m_pdfPage->document() : nullptr;
    // Takes over the target page only if the document can resolve it. Without a document, or with
    // a negative index, the default page stays.
    auto takeGoTo = [&](const QYLLinkActionGoToPtr &action) {
        if (!action || !document) return;
        const qint64 index = document->lookupPageNoFromLinkAction(action);
        if (index >= 0) {
            m_linkAction = goToPageText();
            m_pageNumber = index;
        }
    };
    // A direct destination wins over an action: once Dest is present, A is not looked at, even if
    // the destination cannot be resolved.
    const QVariant dest = m_link->objectForKey(QStringLiteral("Dest"));
    if (!QYLPDFValue::isNull(dest)) {
        takeGoTo(QYLLinkAction::linkActionFromDest(dest));
        return;
    }
    const QYLLinkActionPtr action = QYLLinkAction::linkActionFromActionDict(QYLPDFValue::resolved(m_link->objectForKey(QStringLiteral("A"))));
    if (!action) return;
    // The casts below are unchecked and rely on kind() matching the object's class.
    switch (action->kind()) {
    case QYLLinkAction::URI:
        m_linkAction = openURLText();
        m_webLink = static_cast<QYLLinkActionURI *>(action.get())->URI();
        break;
    case QYLLinkAction::GoTo:
        takeGoTo(std::static_pointer_cast<QYLLinkActionGoTo>(action));
        break;
    // Only the four page moves that have a row are recognised; another name leaves the default
    // choice.
    case QYLLinkAction::Named: {
        const QString name = static_cast<QYLLinkActionNamed *>(action.get())->named();
        if (name == QLatin1String("FirstPage")) m_linkAction = firstPageText();
        else if (name == QLatin1String("LastPage")) m_linkAction = lastPageText();
        else if (name == QLatin1String("NextPage")) m_linkAction = nextPageText();
        else if (name == QLatin1String("PreviousPage")) m_linkAction = previousPageText();
        break;
    }
    default:
        break;
    }
}

QString QYLCreateLinkController::titleForHeaderInSection(int section) const
{
    switch (section) {
    case 0: return QYLLocalized("Link Appearance");
    case 1: return QYLLocalized("Link Action");
    default: return QString();
    }
}

// The action section drops the row for a move that has no target. With 10 pages, index 0 and index
// 9 give 4 rows, and index 5 gives 5.
int QYLCreateLinkController::numberOfRowsInSection(int section) const
{
    if (section == 0 || section == 2) return 1;
    if (section != 1) return 0;
    const bool first = m_currentPageNo == 0;
    const bool last = m_currentPageNo == m_pageCount - 1;
    return first || last ? 4 : 5;
}

// Row 3 changes its meaning: it is the next page, except on the last page, where it is the
// previous one. Other methods therefore compare labels instead of row numbers. A position outside
// the table gives an empty string.
QString QYLCreateLinkController::rowLabel(int section, int row) const
{
    if (section == 0 && row == 0) return visibleRectangleText();
    if (section == 2 && row == 0) return openURLText();
    if (section != 1 || row < 0 || row >= numberOfRowsInSection(1)) return QString();
    switch (row) {
    case 0: return goToPageText();
    case 1: return firstPageText();
    case 2: return lastPageText();
    case 3: return m_currentPageNo == m_pageCount - 1 ? previousPageText() : nextPageText();
    default: return previousPageText();
    }
}

// Converts stored indexes to shown numbers. With index 4 (the fifth page) current, the next-page
// row shows 4 + 2 = 6 and the previous-page row shows 4.
QString QYLCreateLinkController::rowFieldText(int section, int row) const
{
    if (section == 2 && row == 0) return m_webLink;
    if (section != 1 || row < 0 || row >= numberOfRowsInSection(1)) return QString();
    switch (row) {
    case 0: return QString::number(m_pageNumber + 1);
    case 1: return QStringLiteral("1");
    case 2: return QString::number(m_pageCount);
    case 3: return QString::number(rowLabel(1, 3) == previousPageText() ? m_currentPageNo : m_currentPageNo + 2);
    default: return QString::number(m_currentPageNo);
    }
}

// The check mark is not stored but follows from m_linkAction, so one target at a time is marked.
// Section 0 has a switch in place of a mark.
bool QYLCreateLinkController::rowChecked(int section, int row) const
{
    if (section != 1 && section != 2) return false;
    const QString label = rowLabel(section, row);
    return !label.isEmpty() && label == m_linkAction;
}

// Returns null for a position outside the rows that buildRows() made.
QWidget *QYLCreateLinkController::rowWidget(int section, int row) const
{
    if (section < 0 || section >= m_rows.size() || row < 0 || row >= m_rows.at(section).size()) return nullptr;
    return m_rows.at(section).at(row);
}

// Makes the widgets without their row texts. It appends to the layout and to m_rows, so a second
// call would double the table; later changes go through reloadData().
void QYLCreateLinkController::buildRows()
{
    const bool phone = DeviceProfile::current().isPhone();
    for (int section = 0; section < numberOfSections(); ++section) {
        const QString header = titleForHeaderInSection(section);
        auto *headerLabel = new QLabel(header.toUpper(), m_list->parentWidget());
        headerLabel->setObjectName(QStringLiteral("CreateLinkHeader%1").arg(section));
        headerLabel->setContentsMargins(12, 18, 0, 6);
        QPalette hp = headerLabel->palette();
        hp.setColor(QPalette::WindowText, QColor(109, 109, 114));
        headerLabel->setPalette(hp);
        m_list->addWidget(headerLabel);

        QList<QWidget *> rows;
        for (int r = 0; r < numberOfRowsInSection(section); ++r) {
            auto *row = new QWidget(m_list->parentWidget());
            row->setObjectName(QStringLiteral("CreateLinkRow%1_%2").arg(section).arg(r));
            row->setProperty(kSectionProperty, section);
            row->setProperty(kRowProperty, r);
            row->setAutoFillBackground(true);
            QPalette rp = row->palette();
            rp.setColor(QPalette::Window, Qt::white);
            row->setPalette(rp);
            row->setMinimumHeight(44);
            // The row is a plain widget without a click signal, so its mouse releases are caught
            // in eventFilter().
            row->installEventFilter(this);
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(15, 0, 10, 0);
            auto *label = new QLabel(row);
            label->setObjectName(QStringLiteral("label"));
            // Lets a click on the text fall through to the row, where the filter is installed.
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            h->addWidget(label, 1);
            if (section == 0) {
                m_switch = new QYLSwitch(row);
                m_switch->setObjectName(QStringLiteral("CreateLinkAppearanceSwitch"));
                // Nothing else on the screen depends on the appearance, so no reload is needed.
                connect(m_switch, &QYLSwitch::valueChanged, this, [this](bool on) {
                    m_linkType = on ? visibleRectangleText() : invisibleRectangleText();
                });
                h->addWidget(m_switch);
            } else {
                auto *field = new QYLTextField(row);
                field->setObjectName(QStringLiteral("field"));
                field->setFixedSize(phone ? 120 : 150, 40);
                field->setEdgeInsets(QMarginsF(0, 10, 0, 10));
                field->setFrame(false);
                field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                QPalette fp = field->palette();
                fp.setColor(QPalette::Base, Qt::transparent);
                fp.setColor(QPalette::Text, section == 1 && r == 0 ? Qt::darkGray : kFieldColor);
                // reloadData() disables the fields that cannot be edited. Without a colour for the
                // disabled state they would be drawn in the style's grey.
                fp.setColor(QPalette::Disabled, QPalette::Text, section == 1 && r == 0 ? Qt::darkGray : kFieldColor);
                field->setPalette(fp);
                if (section == 1 && r == 0) {
                    // The only field the user can type in; the others just show a number or the
                    // address.
                    m_pageField = field;
                    // Digits only, as a number pad would give.
                    field->setValidator(new QIntValidator(field));
                    // Focus, mouse and key events of this field start and end the editing in
                    // eventFilter().
                    field->installEventFilter(this);
                }
                h->addWidget(field);
                auto *accessory = new QLabel(row);
                accessory->setObjectName(QStringLiteral("accessory"));
                accessory->setFixedSize(20, 20);
                accessory->setAttribute(Qt::WA_TransparentForMouseEvents);
                h->addWidget(accessory);
            }
            m_list->addWidget(row);
            // A line separates two rows; none follows the last row of a section.
            if (r + 1 < numberOfRowsInSection(section)) {
                auto *line = new QFrame(m_list->parentWidget());
                line->setFixedHeight(1);
                line->setAutoFillBackground(true);
                QPalette lp = line->palette();
                lp.setColor(QPalette::Window, QColor(200, 199, 204));
                line->setPalette(lp);
                m_list->addWidget(line);
            }
            rows << row;
        }
        m_rows << rows;
    }
    // Takes up the spare height, so the rows stay at the top.
    m_list->addStretch(1);
}

// Brings the texts, the switch, the fields and the check marks in line with the state. It has to
// run after each change of m_linkAction, m_pageNumber or m_webLink, or the screen shows the old
// choice.
void QYLCreateLinkController::reloadData()
{
    const QPixmap check = checkMarkPixmap(qMax<qreal>(1.0, devicePixelRatioF()));
    for (int section = 0; section < m_rows.size(); ++section) {
        for (int r = 0; r < m_rows.at(section).size(); ++r) {
            QWidget *row = m_rows.at(section).at(r);
            if (auto *label = row->findChild<QLabel *>(QStringLiteral("label"))) label->setText(rowLabel(section, r));
            if (section == 0) {
                if (m_switch) m_switch->setOn(m_linkType == visibleRectangleText());
                continue;
            }
            auto *field = row->findChild<QYLTextField *>(QStringLiteral("field"));
            if (field) {
                const bool editable = section == 1 && r == 0;
                field->setEditable(editable);
                field->setEnabled(editable);
                // A click on a field that cannot be edited goes through to its row and selects it.
                field->setAttribute(Qt::WA_TransparentForMouseEvents, !editable);
                // While the user types, the page field keeps its text. Beginning to edit triggers
                // a reload itself, which would otherwise overwrite the entry.
                if (!(field == m_pageField && m_fieldEditing)) field->setText(rowFieldText(section, r));
            }
            if (auto *accessory = row->findChild<QLabel *>(QStringLiteral("accessory")))
                accessory->setPixmap(rowChecked(section, r) ? check : QPixmap());
        }
    }
}

// Serves two kinds of watched widgets: the page field, whose events mostly pass on to the field
// after the editing state is updated, and the rows, whose clicks are consumed.
bool QYLCreateLinkController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_pageField) {
        switch (event->type()) {
        case QEvent::FocusIn:
            // Editing can begin by focus, by a press or by a key, whichever comes first. The
            // m_fieldEditing test lets the first one start it and the rest pass.
            if (!m_fieldEditing && m_pageField->editable()) textFieldDidBeginEditing();
            break;
        case QEvent::FocusOut:
            if (m_fieldEditing) textFieldDidEndEditing();
            break;
        case QEvent::MouseButtonPress:
            if (!m_pageField->editable()) return true;
            if (!m_fieldEditing) textFieldDidBeginEditing();
            break;
        case QEvent::KeyPress: {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // Return ends the editing and is consumed, so neither the field nor its parents
                // see the key.
                dimissKeyboard();
                return true;
            }
            if (!m_fieldEditing) textFieldDidBeginEditing();
            break;
        }
        default:
            break;
        }
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *row = qobject_cast<QWidget *>(watched);
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The release must lie inside the row, so pressing and then dragging off the row cancels
        // the click.
        if (row && mouse->button() == Qt::LeftButton && row->rect().contains(mouse->position().toPoint())) {
            const QVariant section = row->property(kSectionProperty);
            const QVariant r = row->property(kRowProperty);
            if (section.isValid() && r.isValid()) {
                didSelectRow(section.toInt(), r.toInt());
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Acts on the label, as row 3 can stand for either direction. The fixed targets take effect at
// once. The page picker and the address prompt change the choice only when they answer, so
// dismissing them keeps the former one.
void QYLCreateLinkController::didSelectRow(int section, int row)
{
    const QString label = rowLabel(section, row);
    if (label.isEmpty() || section == 0) return;
    if (label == goToPageText()) {
        choosePage();
    } else if (label == openURLText()) {
        promptForURL();
    } else if (label == firstPageText() || label == lastPageText() || label == nextPageText() || label == previousPageText()) {
        m_linkAction = label;
        reloadData();
    }
}

void QYLCreateLinkController::promptForURL()
{
    // One prompt at a time: a second click while it is open does nothing.
    if (m_prompt) return;
    auto *prompt = new QInputDialog(this);
    prompt->setObjectName(QStringLiteral("CreateLinkURLPrompt"));
    prompt->setWindowTitle(QYLLocalized("Enter URL for this link"));
    prompt->setLabelText(QString());
    prompt->setInputMode(QInputDialog::TextInput);
    prompt->setTextValue(m_webLink);
    prompt->setOkButtonText(QYLLocalized("OK"));
    prompt->setCancelButtonText(QYLLocalized("Cancel"));
    // The dialog deletes itself once closed, so no other code here has to free it.
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    if (auto *edit = prompt->findChild<QLineEdit *>()) edit->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    m_prompt = prompt;
    connect(prompt, &QDialog::finished, this, &QYLCreateLinkController::urlPromptFinished);
    // open() returns at once; the answer arrives later in urlPromptFinished().
    prompt->open();
}

void QYLCreateLinkController::urlPromptFinished(int result)
{
    QInputDialog *prompt = m_prompt;
    // Cleared on both outcomes, since a pointer left set would block the next prompt.
    m_prompt = nullptr;
    if (!prompt || result != QDialog::Accepted) return;
    // Accepting selects the address target even if nothing was typed.
    m_linkAction = openURLText();
    const QString typed = prompt->textValue().trimmed();
    // An empty entry keeps the previous address.
    if (!typed.isEmpty()) m_webLink = typed;
    reloadData();
}

// Offers the document's pages for choosing, starting at the stored one. It does nothing without a
// document or while a picker is set. The answer comes back through
// pageManagementControllerDidSelectPage().
void QYLCreateLinkController::choosePage()
{
    const std::shared_ptr<QYLPDFDocument> document = m_pdfPage ? m_pdfPage->document() : nullptr;
    if (!document || m_pagePicker) return;
    auto *picker = new QYLPageManagementController(document, QYLPageManagementController::PagePicker);
    picker->setThumbSize(QSize(150, 200));
    picker->setSelectedPage(m_pageNumber);
    picker->setDelegate(this);
    m_pagePicker = picker;
    QYLFormSheet::present(this, new QYLNavigationController(picker), true);
}

// Takes an index from 0, from the picker as well as from the typed field, and limits it to the
// document. With 10 pages, -1 becomes 0 and 12 becomes 9. It also makes the page jump the chosen
// action.
void QYLCreateLinkController::pageManagementControllerDidSelectPage(qint64 page)
{
    if (page < 0) page = 0;
    if (page >= m_pageCount) page = m_pageCount - 1;
    m_linkAction = goToPageText();
    m_pageNumber = page;
    reloadData();
}

void QYLCreateLinkController::textFieldDidBeginEditing()
{
    // Set before the reload, which leaves the field's text alone only while this flag is on.
    // Starting to type also selects the page row.
    m_fieldEditing = true;
    m_linkAction = goToPageText();
    reloadData();
}

void QYLCreateLinkController::textFieldDidEndEditing()
{
    // Cleared first, so that the reload at the end writes the accepted number back into the field.
    m_fieldEditing = false;
    if (!m_pageField) return;
    // Text without a number gives 0, which selects the first page as 0 and below do.
    qint64 n = m_pageField->text().trimmed().toLongLong();
    // With 10 pages, an entry of 25 is replaced by 10 and stored as index 9. An empty entry gives
    // 0, is passed on as -1 and ends as index 0, shown as 1.
    if (n > m_pageCount) {
        m_pageField->setText(QString::number(m_pageCount));
        n = m_pageCount;
    }
    pageManagementControllerDidSelectPage(n - 1);
}

// Ends the editing of the page field, if there is any, and stores its number. Losing the focus
// normally does this through eventFilter(), which clears m_fieldEditing, so the second test does
// not store it again.
void QYLCreateLinkController::dimissKeyboard()
{
    if (!m_pageField) return;
    if (m_pageField->hasFocus()) m_pageField->clearFocus();
    // Without a focus change (the window not active) the editing still ends here.
    if (m_fieldEditing) textFieldDidEndEditing();
}

// Writes the state into the annotation and reports it to the done handler. It returns false,
// without calling the handler, when the link or page is missing or the page refuses the update.
bool QYLCreateLinkController::done()
{
    // Comes first, because a number still being typed reaches m_pageNumber only when the editing
    // ends.
    dimissKeyboard();
    if (!m_link || !m_pdfPage) return false;
    // The width is the only part of the border that tells the two appearances apart when the link
    // is read again.
    const qint64 width = m_linkType == invisibleRectangleText() ? 0 : 1;
    QVariantMap action;
    auto name = [](const QString &text) { return QYLPDFValue::fromName(QYLExtension::makeAsName(text)); };
    if (m_linkAction == goToPageText()) {
        const std::shared_ptr<QYLPDFDocument> document = m_pdfPage->document();
        const QYLIndirectObjectPtr pageRef = document ? document->lookupPageRefFromPageNumber(m_pageNumber) : nullptr;
        action.insert(QStringLiteral("S"), name(QStringLiteral("GoTo")));
        // A page without an object (a document not read from a file) is named by its index.
        const QVariant target = pageRef ? QYLPDFValue::fromObject(pageRef) : QVariant::fromValue(m_pageNumber);
        // The destination is an array of the page and the name Fit, which shows the whole page in
        // the window.
        QVariantList dest;
        dest << target << name(QStringLiteral("Fit"));
        action.insert(QStringLiteral("D"), dest);
    } else if (m_linkAction == openURLText()) {
        action.insert(QStringLiteral("S"), name(QStringLiteral("URI")));
        // m_webLink starts as a null string. It is replaced by an empty, non-null one, so the key
        // holds a string even when no address was entered.
        action.insert(QStringLiteral("URI"), m_webLink.isNull() ? QString(QLatin1String("")) : m_webLink);
    } else {
        QString page;
        // Turns the label back into the fixed PDF name, the reverse of what
        // extractLinkAnnotation() does. The name does not depend on the language of the screen.
        if (m_linkAction == firstPageText()) page = QStringLiteral("FirstPage");
        else if (m_linkAction == lastPageText()) page = QStringLiteral("LastPage");
        else if (m_linkAction == nextPageText()) page = QStringLiteral("NextPage");
        else if (m_linkAction == previousPageText()) page = QStringLiteral("PreviousPage");
        if (!page.isEmpty()) {
            action.insert(QStringLiteral("S"), name(QStringLiteral("Named")));
            action.insert(QStringLiteral("N"), name(page));
        }
    }
    // The first two numbers are the corner radii, kept at 0; the third is the width that
    // extractLinkAnnotation() reads.
    m_link->setObject(QVariantList { QVariant::fromValue(qint64(0)), QVariant::fromValue(qint64(0)), QVariant::fromValue(width) },
                      QStringLiteral("Border"));
    m_link->setObject(action, QStringLiteral("A"));
    // The target now lives in A. A Dest left behind would win when the link is next read, and the
    // new choice would be lost.
    m_link->removeObjectForKey(QStringLiteral("Dest"));
    // A link its page lists is stored here. A new link drawn with the Link tool is not on its
    // page yet: the presenter adds it (its editor's commit) when the done handler runs.
    if (m_pdfPage->annotations().contains(m_link) && !m_pdfPage->updateAnnotation(m_link)) return false;
    // Runs after the annotation is complete, since the handler may add it to its page. m_editMode
    // tells it whether the link was new.
    if (m_done) m_done(m_link, m_editMode);
    return true;
}

// Leaves without writing to the annotation and passes the link to the cancel handler.
void QYLCreateLinkController::cancel()
{
    // Rejecting runs urlPromptFinished(), which drops the pointer and leaves the choice as it was.
    if (m_prompt) m_prompt->reject();
    // With the flag off, a later loss of focus no longer stores the typed number.
    m_fieldEditing = false;
    if (m_cancel) m_cancel(m_link, m_editMode);
}
