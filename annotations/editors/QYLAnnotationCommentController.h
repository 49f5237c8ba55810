#pragma once
// The note and comments screen of one annotation. Replies are Text annotations of the same
// page whose "IRT" points at the annotation (or at a reply in its thread), so the thread is
// stored in the document. The list holds the annotation itself first when it carries a note
// (a "Contents" that is not empty, and never for a FreeText, whose Contents is its visible
// text), then the page's replies in "CreationDate" order. The screen is made for one
// annotation and keeps its own list while open.
//
// Shown by the annotation editors: in the editor's popover on a tablet, as the root of a
// navigation controller presented modally on a phone. It tells its delegate when the user
// deleted a sticky note that has no replies, and runs its hide callback when it closes.
#include "annotations/editors/QYLCommentCell.h"
#include "frame/QYLBaseViewController.h"
#include "widgets/QYLResponder.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QYLActionSheet;
class QYLAnnotationCommentController;
class QYLPDFAnnotation;
class QYLPDFPage;
class QYLPopoverController;
class UTPlaceholderTextView;

class QYLAnnotationCommentControllerDelegate {
public:
    virtual ~QYLAnnotationCommentControllerDelegate() = default;
    virtual void annotationCommentDidDeleteAnnotation(QYLAnnotationCommentController *) {}
};

// The list of the screen: a scrolling column of two sections, each under its header,
// rows sized by the screen. Rows are rebuilt from the screen's list after every change.
class QYLCommentTableView : public QScrollArea {
    Q_OBJECT
public:
    explicit QYLCommentTableView(QYLAnnotationCommentController *controller, QWidget *parent = nullptr);

    void reloadData();
    int numberOfSections() const { return 2; }
    QYLCommentCell *cellForRowAtIndexPath(const QYLIndexPath &indexPath) const;
    QYLIndexPath indexPathForCell(const QYLCommentCell *cell) const;
    QList<QYLCommentCell *> visibleCells() const { return m_cells; }
    QLabel *headerViewForSection(int section) const;
    // The rectangle of a row in the list's content.
    QRect rectForRowAtIndexPath(const QYLIndexPath &indexPath) const;

    QYLIndexPath indexPathForSelectedRow() const { return m_selected; }
    void selectRowAtIndexPath(const QYLIndexPath &indexPath);
    void deselectRowAtIndexPath(const QYLIndexPath &indexPath);
    // Scrolls the row into view: at the bottom, or as little as needed.
    void scrollToRowAtIndexPath(const QYLIndexPath &indexPath, bool atBottom);

signals:
    void didSelectRowAtIndexPath(const QYLIndexPath &indexPath);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutContent();

    QYLAnnotationCommentController *m_controller;
    QWidget *m_content;
    QLabel *m_headers[2];
    QList<QYLCommentCell *> m_cells;
    QList<QYLIndexPath> m_paths;
    QYLIndexPath m_selected;
};

class QYLAnnotationCommentController : public QYLBaseViewController, public QYLResponder, public QYLCommentCellDelegate {
    Q_OBJECT
public:
    // initWithPage:annotation:
    QYLAnnotationCommentController(const std::shared_ptr<QYLPDFPage> &page, const std::shared_ptr<QYLPDFAnnotation> &annotation,
                                   QWidget *parent = nullptr);
    ~QYLAnnotationCommentController() override;

    std::shared_ptr<QYLPDFPage> page() const { return m_page.lock(); }
    const std::shared_ptr<QYLPDFAnnotation> &annotation() const { return m_annotation; }
    QYLAnnotationCommentControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(QYLAnnotationCommentControllerDelegate *delegate) { m_delegate = delegate; }
    QYLPopoverController *popoverController() const;
    void setPopoverController(QYLPopoverController *popover);
    void setDidHideCommentController(std::function<void(QYLAnnotationCommentController *)> block) { m_didHide = std::move(block); }
    // Runs the hide callback once (the editor's popover calls it when it goes away).
    void didHide();

    // The list and its table mapping.
    const QList<std::shared_ptr<QYLPDFAnnotation>> &commentArr() const { return m_commentArr; }
    int numberOfRowsInSection(int section) const;
    QString titleForHeaderInSection(int section) const;
    int commentArrIndexFromIndexPath(const QYLIndexPath &indexPath) const;
    QYLIndexPath indexPathOfCommentArrIndex(int index) const;
    double heightForRowAtIndexPath(const QYLIndexPath &indexPath) const;
    // Fills a cell for a row.
    void configureCell(QYLCommentCell *cell, const QYLIndexPath &indexPath) const;

    // Entry accessors: "Contents" (empty when it is no text), "T", "CreationDate" shown in
    // display form (empty when it does not read as a date).
    QString commentOfAnnotationAtIndex(int index) const;
    QString authorOfComment(int index) const;
    QString dateOfCommentAtIndex(int index) const;
    // "Today %H:%M", "%A %H:%M" within the last seven days, "%b %d %H:%M" earlier this year,
    // "%b %d, %y %H:%M" before, in local time with the locale's names.
    static QString displayDate(const QDateTime &date, const QDateTime &now);
    // The wall clock the dates are shown against (tests set one; none: the system's).
    static void setWallClock(std::function<QDateTime()> clock);
    static QDateTime wallClockNow();

    // Views.
    QWidget *viewContainner() const { return m_viewContainner; }
    QYLCommentTableView *tableView() const { return m_tableView; }
    UTPlaceholderTextView *noteTV() const { return m_noteTV; }
    QPushButton *postButton() const { return m_postButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *doneButton() const { return m_doneButton; }
    QYLIndexPath editingIndex() const { return m_editingIndex; }
    // The delete question while it is up.
    QYLActionSheet *deleteSheet() const;

    // Actions.
    void doPost();
    void doCancel();
    void doDone();
    void updateTextPrompt();
    void scrollTableViewToBottom();
    // A row was chosen: it shows the edit menu with "Copy Note", "Edit" and "Delete".
    void didSelectRowAtIndexPath(const QYLIndexPath &indexPath);
    void copyNoteAtIndexPath(const QYLIndexPath &indexPath);
    // The delete question's "Delete".
    void deleteCommentAtIndexPath(const QYLIndexPath &indexPath);

    // QYLCommentCellDelegate
    void commentCellDidTapEditButton(QYLCommentCell *cell, const QYLIndexPath &indexPath) override;
    void commentCellDidTapDeleteButton(QYLCommentCell *cell, const QYLIndexPath &indexPath) override;

    // QYLResponder
    bool canBecomeFirstResponder() const override { return true; }

protected:
    QWidget *responderWidget() override { return this; }
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildView();
    void layoutForKeyboard();
    void postPageNotice(const char *name) const;
    // A reply names its annotation by identifier: one not yet on its page gets the identity
    // the page would give it, which the page then keeps.
    void ensureAnnotationIdentity();

    std::weak_ptr<QYLPDFPage> m_page;
    std::shared_ptr<QYLPDFAnnotation> m_annotation;
    QList<std::shared_ptr<QYLPDFAnnotation>> m_commentArr;
    QYLAnnotationCommentControllerDelegate *m_delegate = nullptr;
    QPointer<QYLPopoverController> m_popoverController;
    std::function<void(QYLAnnotationCommentController *)> m_didHide;
    QYLIndexPath m_editingIndex;
    QWidget *m_viewContainner = nullptr;
    QYLCommentTableView *m_tableView = nullptr;
    QWidget *m_inputPanel = nullptr;
    UTPlaceholderTextView *m_noteTV = nullptr;
    QPushButton *m_postButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_doneButton = nullptr;
    QPointer<QYLActionSheet> m_deleteSheet;
    QMetaObject::Connection m_keyboardConnection;
    bool m_phone = false;
    bool m_hidden = false;
};
