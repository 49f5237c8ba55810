/*
 * Lays out, hit-tests and paints the pending command's cell. setFrame() derives the two text
 * frames from the cell's size, setNumberPendingCommands() sizes the badge to the count's text, and
 * paint() draws from these stored frames. Frames inside the cell are relative to its top left
 * corner, and paint() translates the painter to the cell's place. Taps are sorted by the close
 * icon's square, and the delegate, if one is set, hears of the cancel or the tap.
 */
#include "pages/QYLPageCommandViewCell.h"
#include "pages/QYLPageToolbarButton.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include "widgets/QYLWidgetSupport.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>
#include <cmath>

namespace {
const QColor kTextColour(40, 52, 66);

// Draws `text` wrapped in `rect` on at most `lines` lines, the font shrunk until it fits.
void drawFitted(QPainter *painter, const QRectF &rect, const QString &text, QFont font, int lines)
{
    // Each round that does not fit takes a tenth off the size: 15 becomes 13.5, then 12.15. After
    // twelve rounds the size is about 28% of the first, and the text is drawn whether it fits or
    // not.
    for (int i = 0; i < 12; ++i) {
        const QFontMetricsF metrics(font);
        // The huge height leaves the text free to wrap, so its true height can be compared. A
        // single word too long for the line cannot wrap and is caught by the width test.
        const QRectF needed = metrics.boundingRect(QRectF(0, 0, rect.width(), 1e6), Qt::TextWordWrap | Qt::AlignHCenter, text);
        if (needed.height() <= std::min(rect.height(), metrics.lineSpacing() * lines + 1) && needed.width() <= rect.width() + 0.5)
            break;
        font.setPointSizeF(font.pointSizeF() * 0.9);
    }
    painter->setFont(font);
    painter->drawText(rect, Qt::AlignCenter | Qt::TextWordWrap, text);
}
} // namespace

QYLPageCommandViewCell::QYLPageCommandViewCell(const QRectF &frame)
    : m_tapText(QYLLocalized("Tap to insert page here")), m_moveText(QYLLocalized("Long-press and drag to reorder")),
      m_countFrame(4, 4, 30, 20)
{
    setFrame(frame);
}

void QYLPageCommandViewCell::setFrame(const QRectF &frame)
{
    m_frame = frame;
    m_tapFrame = QRectF(0, 20, frame.width(), 35);
    m_moveFrame = QRectF(0, 70, frame.width(), 50);
    layoutSubviews();
}

QFont QYLPageCommandViewCell::labelFont() const
{
    if (DeviceProfile::current().isPhone()) return QYLWidgetSupport::fontNamed(QStringLiteral("HelveticaNeue"), 13);
    return QYLWidgetSupport::fontNamed(QStringLiteral("HelveticaNeue-Medium"), 15);
}

void QYLPageCommandViewCell::setNumberPendingCommands(qint64 count)
{
    m_count = count;
    // Sized to the text, then 16 points wider and 24 high.
    const QFontMetricsF metrics(labelFont());
    const double width = std::ceil(metrics.horizontalAdvance(commandCountText()));
    m_countFrame = QRectF(m_countFrame.x(), m_countFrame.y(), width + 16, 24);
}

void QYLPageCommandViewCell::layoutSubviews()
{
    // In a cell 234 high the middle is 117: the tap text takes 82 to 117 and the reorder text 117
    // to 167.
    const double middle = m_frame.height() / 2;
    m_tapFrame.moveBottom(middle);
    m_moveFrame.moveTop(middle);
}

QRectF QYLPageCommandViewCell::deleteButtonFrame() const { return QRectF(m_frame.width() - 40, 0, 40, 40); }

bool QYLPageCommandViewCell::handleTapAtPoint(const QPointF &point)
{
    if (!QRectF(QPointF(0, 0), m_frame.size()).contains(point)) return false;
    if (deleteButtonFrame().contains(point)) doDeleteAction();
    else handleTap();
    return true;
}

void QYLPageCommandViewCell::handleTap()
{
    if (m_delegate) m_delegate->pageCommandCellDidDidTap(this);
}

void QYLPageCommandViewCell::doDeleteAction()
{
    if (m_delegate) m_delegate->pageCommandCellDidPressCancel(this);
}

void QYLPageCommandViewCell::paint(QPainter *painter) const
{
    // The translation, clip and pen set below would otherwise carry over to whatever the same
    // painter draws next.
    painter->save();
    painter->translate(m_frame.topLeft());
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(QPointF(0, 0), m_frame.size());
    painter->fillRect(bounds, Qt::white);
    const double hairline = QYLWidgetSupport::onePixelBorderWidth();
    QPainterPath outline;
    outline.addRoundedRect(bounds.adjusted(hairline / 2, hairline / 2, -hairline / 2, -hairline / 2), 6, 6);
    painter->setClipPath(outline);
    painter->fillPath(outline, Qt::white);
    painter->setPen(QPen(QColor(Qt::lightGray), hairline));
    painter->drawPath(outline);

    painter->setPen(kTextColour);
    drawFitted(painter, m_tapFrame, m_tapText, labelFont(), 2);
    drawFitted(painter, m_moveFrame, m_moveText, labelFont(), 3);

    QPainterPath badge;
    badge.addRoundedRect(m_countFrame, 8, 8);
    painter->fillPath(badge, Qt::white);
    painter->setFont(labelFont());
    painter->setPen(QColor(85, 85, 85));
    painter->drawText(m_countFrame, Qt::AlignCenter, commandCountText());

    const QRectF close = deleteButtonFrame();
    const QSizeF iconSize(22, 22);
    const QImage icon = QYLPageToolbarButton::namedImage(QStringLiteral("close_icon"), iconSize,
                                                         painter->device() ? painter->device()->devicePixelRatioF() : 1);
    if (!icon.isNull())
        painter->drawImage(QRectF(close.center() - QPointF(iconSize.width() / 2, iconSize.height() / 2), iconSize), icon);
    painter->restore();
}
