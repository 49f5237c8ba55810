/*
 * Stores the insets and clear button mode, applies them to the line edit, and computes the
 * matching rectangles for any given bounds.
 */
#include "widgets/QYLTextField.h"
#include <cmath>

QYLTextField::QYLTextField(QWidget *parent) : QLineEdit(parent) { setAttribute(Qt::WA_AcceptTouchEvents); }

void QYLTextField::setEdgeInsets(const QMarginsF &insets)
{
    m_insets = insets;
    // Text margins are whole pixels, so an inset of 7.5 gives a margin of 8, while
    // textRectForBounds still uses 7.5.
    setTextMargins(int(std::lround(insets.left())), int(std::lround(insets.top())), int(std::lround(insets.right())),
                   int(std::lround(insets.bottom())));
}

void QYLTextField::setClearButtonMode(int mode)
{
    m_clearMode = mode;
    setClearButtonEnabled(mode != ClearNever);
}

QRectF QYLTextField::textRectForBounds(const QRectF &b) const
{
    return QRectF(b.x() + m_insets.left(), b.y() + m_insets.top(), b.width() - (m_insets.left() + m_insets.right()),
                  b.height() - (m_insets.top() + m_insets.bottom()));
}

QRectF QYLTextField::clearButtonRectForBounds(const QRectF &b)
{
    // Bounds lower than 19 shrink the button to their height. For bounds 200 by 40 at the origin,
    // the button is at x 176, y 10.5.
    const qreal side = std::min<qreal>(19, b.height());
    return QRectF(b.right() - 5 - side, b.center().y() - side / 2, side, side);
}

QRectF QYLTextField::editingRectForBounds(const QRectF &bounds) const
{
    QRectF r = textRectForBounds(bounds);
    if (m_clearMode == ClearWhileEditing || m_clearMode == ClearAlways)
        r.setWidth(r.width() - (QRectF(rect()).bottom() - clearButtonRectForBounds(bounds).top()));
    return r;
}
