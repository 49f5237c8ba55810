#pragma once
// One entry of the comment screen's list: author at the top left, date at the top right,
// the text below; while it is the selected row (editing mode) an Edit and a Delete button
// show at its top right. The cell finds its index path through the list that holds it.
#include <QWidget>

class QLabel;
class QPushButton;
class QYLCommentCell;

// A place in the comment list: section 0 holds the note, section 1 the replies.
struct QYLIndexPath {
    int section = -1;
    int row = -1;
    bool isValid() const { return section >= 0 && row >= 0; }
    bool operator==(const QYLIndexPath &o) const { return section == o.section && row == o.row; }
    bool operator!=(const QYLIndexPath &o) const { return !(*this == o); }
};

class QYLCommentCellDelegate {
public:
    virtual ~QYLCommentCellDelegate() = default;
    virtual void commentCellDidTapEditButton(QYLCommentCell *, const QYLIndexPath &) {}
    virtual void commentCellDidTapDeleteButton(QYLCommentCell *, const QYLIndexPath &) {}
};

class QYLCommentCell : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *kReuseIdentifier = "cell";

    explicit QYLCommentCell(QWidget *parent = nullptr);

    QLabel *authorLabel() const { return m_authorLabel; }
    QLabel *descriptionLabel() const { return m_descriptionLabel; }
    QLabel *dateLabel() const { return m_dateLabel; }
    QWidget *editingView() const { return m_editingView; }
    QPushButton *editButton() const { return m_editButton; }
    QPushButton *deleteButton() const { return m_deleteButton; }

    bool isEditingMode() const { return m_editingMode; }
    // Shows or hides the buttons; nothing changes when the flag stays.
    void setEditingMode(bool editing);

    QYLCommentCellDelegate *delegate() const { return m_delegate; }
    void setDelegate(QYLCommentCellDelegate *delegate) { m_delegate = delegate; }

    // The cell's place in the list that holds it; invalid outside one.
    QYLIndexPath indexPath() const;

signals:
    // A press and release on the cell outside its buttons.
    void tapped(QYLCommentCell *cell);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void layoutLabels();

    QLabel *m_authorLabel;
    QLabel *m_descriptionLabel;
    QLabel *m_dateLabel;
    QWidget *m_editingView;
    QPushButton *m_editButton;
    QPushButton *m_deleteButton;
    bool m_editingMode = false;
    bool m_pressed = false;
    QYLCommentCellDelegate *m_delegate = nullptr;
};
