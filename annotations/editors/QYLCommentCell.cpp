/*
 * Builds one row of the comment list from three labels and a hidden strip of two buttons, placing
 * them by hand on each resize. A left click on the row itself is turned into the tapped signal,
 * while the two buttons go to the delegate together with the row's index path. The editing flag
 * drives both the strip's visibility and the grey background, so it should change through
 * setEditingMode, which keeps the two in step. The index path is not stored but looked up when
 * asked for, by walking up to the enclosing table.
 */
#include "annotations/editors/QYLCommentCell.h"

#include "annotations/editors/QYLAnnotationCommentController.h"
#include "platform/QYLLocalized.h"
#include "widgets/QYLWidgetSupport.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

namespace {
QPushButton *makeButton(const QString &title, const QColor &text, const QColor &background, QWidget *parent)
{
    auto *button = new QPushButton(QYLLocalized(title), parent);
    button->setFocusPolicy(Qt::NoFocus);
    button->setFont(QYLWidgetSupport::fontNamed(QStringLiteral("HelveticaNeue-Medium"), 14));
    const double pixel = QYLWidgetSupport::onePixelBorderWidth();
    // The two-argument arg call fills %1 and %2 in one pass and leaves %3 for the border width.
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: %3px solid rgb(193, 193, 193);"
                                         " border-radius: 4px; }")
                              .arg(text.name(), background.name())
                              .arg(pixel));
    return button;
}
}

QYLCommentCell::QYLCommentCell(QWidget *parent) : QWidget(parent)
{
    setObjectName(QString::fromLatin1(kReuseIdentifier));
    m_authorLabel = new QLabel(this);
    m_authorLabel->setFont(QYLWidgetSupport::fontNamed(QStringLiteral("HelveticaNeue-Medium"), 12));
    m_authorLabel->setStyleSheet(QStringLiteral("QLabel { color: rgb(89, 89, 89); background: transparent; }"));
    m_dateLabel = new QLabel(this);
    m_dateLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_dateLabel->setFont(QYLWidgetSupport::fontNamed(QStringLiteral("HelveticaNeue"), 12));
    m_dateLabel->setStyleSheet(QStringLiteral("QLabel { color: rgb(170, 170, 170); background: transparent; }"));
    m_descriptionLabel = new QLabel(this);
    m_descriptionLabel->setWordWrap(true);
    m_descriptionLabel->setAlignment(Qt::AlignJustify | Qt::AlignVCenter);
    m_descriptionLabel->setTextFormat(Qt::PlainText);
    m_descriptionLabel->setFont(QYLWidgetSupport::fontNamed(QStringLiteral("HelveticaNeue"), 14));
    m_descriptionLabel->setStyleSheet(QStringLiteral("QLabel { color: rgb(38, 38, 38); background: transparent; }"));
    // Labels let the mouse through, so a click on the text reaches the cell and can become a tap.
    for (QLabel *label : { m_authorLabel, m_dateLabel, m_descriptionLabel }) label->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_editingView = new QWidget(this);
    m_editingView->setObjectName(QStringLiteral("CommentCellEditingView"));
    // The width is two buttons of 60 plus a gap of 5; the button geometries below depend on it.
    m_editingView->resize(125, 30);
    m_editButton = makeButton(QStringLiteral("Edit"), Qt::black, QColor::fromRgbF(0.894, 0.894, 0.890), m_editingView);
    m_editButton->setGeometry(0, 0, 60, 30);
    m_deleteButton = makeButton(QStringLiteral("Delete"), Qt::white, Qt::red, m_editingView);
    m_deleteButton->setGeometry(65, 0, 60, 30);
    // An explicit hide keeps the strip hidden when the cell is later shown; only setEditingMode
    // brings it up.
    m_editingView->hide();
    connect(m_editButton, &QPushButton::clicked, this, [this] {
        if (m_delegate) m_delegate->commentCellDidTapEditButton(this, indexPath());
    });
    connect(m_deleteButton, &QPushButton::clicked, this, [this] {
        if (m_delegate) m_delegate->commentCellDidTapDeleteButton(this, indexPath());
    });
}

void QYLCommentCell::setEditingMode(bool editing)
{
    if (m_editingMode == editing) return;
    m_editingMode = editing;
    m_editingView->setVisible(editing);
    if (editing) m_editingView->raise();
    // The strip repaints itself, but the cell's background also depends on the flag and needs its
    // own repaint.
    update();
}

QYLIndexPath QYLCommentCell::indexPath() const
{
    // The cell need not be a direct child of the table, so every ancestor is tried and the nearest
    // table answers. Without one the result is the default path, section -1 and row -1, which
    // isValid rejects.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *table = qobject_cast<QYLCommentTableView *>(w)) return table->indexPathForCell(this);
    return {};
}

void QYLCommentCell::layoutLabels()
{
    const QRect bounds = rect();
    const int third = bounds.width() * 2 / 3;
    // Both top labels take two thirds of the width and overlap in the middle. In a cell 300 wide
    // the author covers 0 to 200 and the date 95 to 295; only their opposite alignment keeps short
    // texts apart. The + 1 is there because QRect::right() is the last column inside the
    // rectangle.
    m_authorLabel->setGeometry(bounds.x(), bounds.y() + 3, third, 15);
    m_dateLabel->setGeometry(bounds.right() + 1 - 5 - third, bounds.y() + 3, third, 15);
    // Inset 16 at the top and the bottom, then 18 taller.
    m_descriptionLabel->setGeometry(bounds.x(), bounds.y() + 16, bounds.width(), std::max(0, bounds.height() - 32 + 18));
    m_editingView->move(bounds.right() + 1 - m_editingView->width(), bounds.y() + 2);
}

void QYLCommentCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutLabels();
}

void QYLCommentCell::mousePressEvent(QMouseEvent *event)
{
    // Pressing another button while the left one is held clears the flag, so that click no longer
    // counts as a tap.
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void QYLCommentCell::mouseReleaseEvent(QMouseEvent *event)
{
    const bool tap = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // The flag is cleared before the signal goes out, so slots find the cell with no press
    // pending.
    m_pressed = false;
    event->accept();
    if (tap) emit tapped(this);
}

void QYLCommentCell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The selected row's background, and the single-line separator under every row.
    if (m_editingMode) p.fillRect(rect(), QColor(217, 217, 217));
    p.setPen(QPen(QColor(200, 199, 204), QYLWidgetSupport::onePixelBorderWidth()));
    // Half a unit above the bottom edge centres the line in the last row. It is drawn after the
    // fill, which would otherwise cover it.
    p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}
