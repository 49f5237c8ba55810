/*
 * Draws one tab and turns mouse clicks into delegate calls. Layout, painting and hit testing all
 * derive from tabRect, so a change there moves the title, the cross and the click areas together.
 * layoutTitle fits the label and button to the size, title and selection and has to run after a
 * change to one of them; paintEvent draws the body, bar and cross. A press sets m_pressed, and the
 * release that clears it makes at most one report.
 */
#include "panels/BHTabView.h"
#include "foundation/Util.h"
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

// A null style is replaced here and nothing sets m_style later, so the other methods use it
// without a check.
BHTabView::BHTabView(const QRectF &frame, const std::shared_ptr<BHTabStyle> &style, QWidget *parent)
    : QWidget(parent), m_titleLabel(new QLabel(this)), m_closeButton(new QToolButton(this)),
      m_style(style ? style : BHTabStyle::defaultStyle())
{
    setObjectName(QStringLiteral("BHTabView"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    setGeometry(frame.toRect());
    // A file name is shown as it is written, never read as markup.
    m_titleLabel->setObjectName(QStringLiteral("BHTabTitle"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The button carries no image: the cross is the tab's drawing. Its glow shows while a
    // click on it is held; the tab takes the clicks itself, so a close is reported once.
    m_closeButton->setObjectName(QStringLiteral("BHTabCloseButton"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setFocusPolicy(Qt::NoFocus);
    m_closeButton->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_closeButton->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                                "QToolButton:pressed { background: rgba(255, 255, 255, 90); }"));
    layoutTitle();
}

// m_title keeps the full text and the label gets a shortened copy, so each layout shortens from
// the original and a widened tab shows more of the name again.
void BHTabView::setTitle(const QString &title)
{
    m_title = title;
    layoutTitle();
}

void BHTabView::setSelected(bool selected)
{
    m_selected = selected;
    // The two states can differ in font, which changes how much text fits, so the title is laid
    // out again; update() covers the body, bar and cross, which paintEvent draws.
    layoutTitle();
    update();
}

// The tab takes 85 % of the height and is pushed down by p, so its bottom lies p below the
// widget's edge. With w 200, h 30 and p 1: height 25.5, top 30 - 25.5 + 1 = 5.5, right 199.5,
// bottom 31.
QRectF BHTabView::tabRect(double w, double h, double p)
{
    const double height = h * 0.85;
    return QRectF(0, h - height + p, w - p / 2, height);
}

QRectF BHTabView::activeBarRect(double w, double p) { return QRectF(-p / 2, 0, w, 2.5); }

QRectF BHTabView::crossRect(const QRectF &tab) { return QRectF(tab.right() - 20, tab.top() + 8, 8, 8); }

QRectF BHTabView::tabRect() const { return tabRect(width(), height(), Util::onePixelBorderWidth()); }

QRectF BHTabView::closeButtonFrame() const
{
    const QRectF tab = tabRect();
    return QRectF(tab.right() - kCloseButtonWidth, tab.top(), kCloseButtonWidth, tab.height());
}

// The band above tabRect is painted by paintEvent but takes no press, nor do the leftmost 10
// units.
bool BHTabView::shouldReceiveTouchAt(const QPointF &point) const
{
    const QRectF tab = tabRect();
    return point.x() >= kInactiveLeftWidth && point.x() <= tab.right() && point.y() >= tab.top() && point.y() <= tab.bottom();
}

void BHTabView::deleteTap()
{
    if (m_delegate) m_delegate->didTapDeleteButton(this);
}

void BHTabView::layoutTitle()
{
    const QRectF tab = tabRect();
    // 38 is the left margin of 8 plus the close button's 30, so the title ends where the button
    // starts.
    m_titleLabel->setGeometry(QRectF(8, tab.top() - 2, tab.width() - 38, tab.height()).toRect());
    const QFont font = m_selected ? m_style->selectedTitleFont() : m_style->unselectedTitleFont();
    const QColor text = m_selected ? m_style->selectedTitleTextColor() : m_style->unselectedTitleTextColor();
    const QColor shadow = m_selected ? m_style->selectedTitleShadowColor() : m_style->unselectedTitleShadowColor();
    const QSizeF offset = m_selected ? m_style->selectedTitleShadowOffset() : m_style->unselectedTitleShadowOffset();
    m_titleLabel->setFont(font);
    QPalette pal = m_titleLabel->palette();
    pal.setColor(QPalette::WindowText, text);
    m_titleLabel->setPalette(pal);
    // A fully transparent colour means no shadow; the default style has that for both states, so
    // its tabs carry no effect.
    if (shadow.alpha() > 0) {
        auto *effect = qobject_cast<QGraphicsDropShadowEffect *>(m_titleLabel->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsDropShadowEffect(m_titleLabel);
            effect->setBlurRadius(0);
            m_titleLabel->setGraphicsEffect(effect);
        }
        effect->setColor(shadow);
        effect->setOffset(offset.width(), offset.height());
    } else if (m_titleLabel->graphicsEffect()) {
        m_titleLabel->setGraphicsEffect(nullptr);
    }
    // One line, shortened in the middle when too long.
    const int room = qMax(0, m_titleLabel->width());
    m_titleLabel->setText(QFontMetrics(font).elidedText(m_title, Qt::ElideMiddle, room));
    m_titleLabel->setToolTip(m_title);
    m_closeButton->setGeometry(closeButtonFrame().toRect());
}

void BHTabView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutTitle();
}

void BHTabView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double p = Util::onePixelBorderWidth();
    const QRectF tab = tabRect();
    const QRectF body(0, 0, tab.right(), tab.bottom());
    painter.fillRect(body, m_selected ? m_style->selectedTabColor() : m_style->unselectedTabColor());
    if (m_selected && m_activeColor.isValid()) painter.fillRect(activeBarRect(width(), p), m_activeColor);
    const QRectF cross = crossRect(tab);
    QPen pen(m_selected ? m_style->selectedTitleTextColor() : m_style->unselectedTitleTextColor(), 1);
    painter.setPen(pen);
    painter.drawLine(cross.topLeft(), cross.bottomRight());
    painter.drawLine(cross.topRight(), cross.bottomLeft());
}

void BHTabView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !shouldReceiveTouchAt(event->position())) {
        m_pressed = false;
        // An ignored press goes on to the parent widget.
        event->ignore();
        return;
    }
    m_pressed = true;
    if (closeButtonFrame().contains(event->position())) m_closeButton->setDown(true);
    event->accept();
}

void BHTabView::mouseReleaseEvent(QMouseEvent *event)
{
    m_closeButton->setDown(false);
    // The exchange comes first so that a release of another button clears m_pressed too; a release
    // without an accepted press reports nothing.
    if (!std::exchange(m_pressed, false) || event->button() != Qt::LeftButton) return;
    // Letting go outside the tab cancels the click.
    if (!rect().contains(event->position().toPoint())) return;
    // The delegate may take the tab away: nothing of it is used after the call.
    if (closeButtonFrame().contains(event->position())) deleteTap();
    else if (m_delegate) m_delegate->didTapTabView(this);
}
