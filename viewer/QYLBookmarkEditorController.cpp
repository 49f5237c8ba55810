/*
 * Builds the bookmark form and, on "Done", turns the title and the chosen page into a go-to link
 * entry of the outline tree. The tree, the page and the mode are members set by the constructor;
 * the page picker reports back through pageManagementControllerDidSelectPage, which changes the
 * page and its field and nothing else. The document receives the tree before the editor closes,
 * and the delegate is told last. Both buttons close through dismissSelf, after which the editor
 * may no longer exist.
 */
#include "viewer/QYLBookmarkEditorController.h"
#include "PDFEngines/QYLLinkAction.h"
#include "PDFEngines/QYLLinkDest.h"
#include "frame/QYLFormSheet.h"
#include "frame/QYLNavigationController.h"
#include "frame/UtilUI.h"
#include "model/QYLPDFDocument.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QYLBookmarkEditorController::QYLBookmarkEditorController(const std::shared_ptr<QYLPDFDocument> &document,
                                                         const QYLOutlinePtr &currentOutline, qint64 currentPage,
                                                         const QString &title, int editMode, QWidget *parent)
    : QYLBaseViewController(parent), m_document(document), m_rootOutline(currentOutline), m_currentPage(currentPage),
      m_bookmarkTitle(title), m_editMode(editMode)
{
    setObjectName(QStringLiteral("BookmarkEditor"));
    setWindowTitle(QYLLocalized(editMode == 2 ? "Add Outline" : "Add Bookmark"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    const int m = DeviceProfile::current().isTablet() ? 30 : 15;

    m_cancelButton = new QPushButton(QYLLocalized("Cancel"), this);
    m_cancelButton->setObjectName(QStringLiteral("BookmarkEditorCancel"));
    m_doneButton = new QPushButton(QYLLocalized("Done"), this);
    m_doneButton->setObjectName(QStringLiteral("BookmarkEditorDone"));
    m_doneButton->setDefault(true);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { doCancel(); });
    connect(m_doneButton, &QPushButton::clicked, this, [this] { doDone(); });

    auto *titleLabel = new QLabel(QYLLocalized("Title"), this);
    auto *targetLabel = new QLabel(QYLLocalized("Go to"), this);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    bold.setPointSize(15);
    titleLabel->setFont(bold);
    targetLabel->setFont(bold);
    m_titleTextField = new QLineEdit(m_bookmarkTitle, this);
    m_titleTextField->setObjectName(QStringLiteral("BookmarkEditorTitle"));
    m_pageTextField = new QLineEdit(this);
    m_pageTextField->setObjectName(QStringLiteral("BookmarkEditorPage"));
    // Pages count from 0 in the code and from 1 on screen, so page 4 is shown as 5. The field is
    // only a display: it is disabled, and its text is not read back.
    m_pageTextField->setText(QStringLiteral("%1 %2").arg(QYLLocalized("Page")).arg(m_currentPage + 1));
    m_pageTextField->setEnabled(false);
    m_pageButton = new QPushButton(QYLLocalized("Select Page"), this);
    m_pageButton->setObjectName(QStringLiteral("BookmarkEditorChoosePage"));
    // The picker shows the pages of the document, so without one the starting page stays.
    m_pageButton->setEnabled(m_document != nullptr);
    connect(m_pageButton, &QPushButton::clicked, this, [this] { doChangePage(); });

    auto *bar = new QHBoxLayout;
    bar->addWidget(m_cancelButton);
    bar->addStretch(1);
    bar->addWidget(m_doneButton);
    auto *grid = new QGridLayout;
    grid->addWidget(titleLabel, 0, 0);
    grid->addWidget(m_titleTextField, 0, 1);
    grid->addWidget(targetLabel, 1, 0);
    grid->addWidget(m_pageTextField, 1, 1);
    grid->addWidget(m_pageButton, 1, 2);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(m, 10, m, 10);
    column->addLayout(bar);
    column->addLayout(grid);
    column->addStretch(1);
    resize(420, 180);
    m_titleTextField->setFocus();
}

void QYLBookmarkEditorController::doDone()
{
    // Trimmed before the test, so a title of blanks counts as empty. The refusal comes before the
    // tree is touched.
    const QString title = m_titleTextField->text().trimmed();
    if (title.isEmpty()) {
        UtilUI::displayAlertWithMessage(QYLLocalized("Please input bookmark title"), 0);
        return;
    }
    auto dest = QYLLinkDest::create();
    dest->setPageNo(m_currentPage);
    dest->setDestKind(QYLLinkDest::Fit);
    auto action = QYLLinkActionGoTo::create();
    action->setLinkDest(dest);
    auto item = QYLOutlineItem::create();
    item->setTitle(title);
    item->setAction(action);
    if (!m_rootOutline) m_rootOutline = QYLOutline::create();
    QList<QYLOutlineItemPtr> items = m_rootOutline->items();
    // The entry goes last on the top level: in a tree with three top-level entries it becomes the
    // fourth.
    items.append(item);
    m_rootOutline->setItems(items);
    if (m_document) {
        // Mode 2 stores the tree as the outline; any other mode stores it as the bookmarks.
        if (m_editMode == 2) m_document->updateOutline(m_rootOutline);
        else m_document->updateBookmark(m_rootOutline);
    }
    // Closing may destroy the editor, so what the delegate call needs is copied to locals first.
    // No member may be used after dismissSelf.
    QYLBookmarkEditorControllerDelegate *delegate = m_delegate;
    const QYLOutlinePtr root = m_rootOutline;
    const QList<QYLOutlineItemPtr> parents = m_parents;
    const int mode = m_editMode;
    dismissSelf();
    if (delegate) delegate->QYLBookmarkEditorControllerDidDoneWith(root, parents, mode);
}

void QYLBookmarkEditorController::doCancel() { dismissSelf(); }

void QYLBookmarkEditorController::doChangePage()
{
    // The weak pointer clears itself when the picker is deleted; until then another click opens no
    // second one.
    if (!m_document || m_pagePicker) return;
    auto *picker = new QYLPageManagementController(m_document, QYLPageManagementController::PagePicker);
    picker->setThumbSize(QSize(150, 200));
    picker->setSelectedPage(m_currentPage);
    picker->setDelegate(this);
    m_pagePicker = picker;
    QYLFormSheet::present(this, new QYLNavigationController(picker), true);
}

void QYLBookmarkEditorController::pageManagementControllerDidSelectPage(qint64 page)
{
    m_currentPage = page;
    m_pageTextField->setText(QStringLiteral("%1 %2").arg(QYLLocalized("Page")).arg(page + 1));
}

void QYLBookmarkEditorController::dismissSelf()
{
    if (m_dismissHandler) {
        // Runs from a copy, because the handler may delete the editor and with it the member being
        // called.
        const std::function<void()> handler = m_dismissHandler;
        handler();
        return;
    }
    // With no sheet to close, the editor hides at once and is deleted from the event loop, since a
    // click on one of its own buttons may still be running.
    if (!QYLFormSheet::dismiss(this, true)) {
        hide();
        deleteLater();
    }
}
