#pragma once
// The pending command's cell of the page grid, painted: "Tap to insert page here" (or the
// paste text) above the vertical middle, "Long-press and drag to reorder" below it, the
// number of waiting pages in a rounded badge at the top left and a close icon at the top
// right. A tap on the close icon cancels the command; a tap elsewhere applies it. The
// grid hit-tests the tap here and the cell tells its delegate.
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;
class QYLPageCommandViewCell;

class QYLPageCommandViewCellDelegate {
public:
    virtual ~QYLPageCommandViewCellDelegate() = default;
    virtual void pageCommandCellDidPressCancel(QYLPageCommandViewCell *cell) = 0;
    virtual void pageCommandCellDidDidTap(QYLPageCommandViewCell *cell) = 0;
};

class QYLPageCommandViewCell {
public:
    explicit QYLPageCommandViewCell(const QRectF &frame = QRectF());

    void setFrame(const QRectF &frame);
    QRectF frame() const { return m_frame; }
    void prepareForReuse() { m_delegate = nullptr; }

    void setDelegate(QYLPageCommandViewCellDelegate *delegate) { m_delegate = delegate; }
    QYLPageCommandViewCellDelegate *delegate() const { return m_delegate; }

    QString instructionTapText() const { return m_tapText; }
    void setInstructionTapText(const QString &text) { m_tapText = text; }
    QString instructionMoveText() const { return m_moveText; }

    qint64 numberPendingCommands() const { return m_count; }
    void setNumberPendingCommands(qint64 count);
    QString commandCountText() const { return QString::number(m_count); }

    void layoutSubviews();
    // In the cell's coordinates.
    QRectF instructionTapFrame() const { return m_tapFrame; }
    QRectF instructionMoveFrame() const { return m_moveFrame; }
    QRectF commandCountFrame() const { return m_countFrame; }
    QRectF deleteButtonFrame() const;

    // A tap at `point` (the cell's coordinates): the close icon sends the cancel, anywhere
    // else the tap. Answers false for a point outside the cell.
    bool handleTapAtPoint(const QPointF &point);
    void handleTap();
    void doDeleteAction();

    void paint(QPainter *painter) const;

private:
    QFont labelFont() const;

    QRectF m_frame;
    QYLPageCommandViewCellDelegate *m_delegate = nullptr;
    QString m_tapText;
    QString m_moveText;
    qint64 m_count = 0;
    QRectF m_tapFrame;
    QRectF m_moveFrame;
    QRectF m_countFrame;
};
