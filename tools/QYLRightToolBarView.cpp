#include "tools/QYLRightToolBarView.h"
#include "platform/QYLLocalized.h"
#include "tools/QYLAnnotButtonManagerControler.h"
#include "widgets/QYLNamedImage.h"
#include "platform/AppPaths.h"
#include <QFile>
#include <QGridLayout>
#include <QIcon>
#include <QMenu>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The named image of the application's resources: an SVG drawn by the project, or a PNG.
QIcon namedImage(const QString &name)
{
    const QString path = QYLNamedImage::pathForName(name);
    QIcon icon;
    if (!path.isEmpty()) icon.addFile(path, QSize(), QIcon::Normal, QIcon::Off);
    return icon;
}

QToolButton *makeToolButton(int tag, const char *imageName)
{
    auto *button = new QToolButton;
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The touch glow: a soft light behind the image while the button is held down.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                         "QToolButton:pressed { background: rgba(255, 255, 255, 170); border-radius: 6px; }"));
    button->setIcon(namedImage(QString::fromLatin1(imageName)));
    button->setProperty("toolTag", tag);
    button->setProperty("imageName", QString::fromLatin1(imageName));
    return button;
}
}

QToolButton *QYLRightToolBarView::highlightButton() { return makeToolButton(-4, "Highlight"); }
QToolButton *QYLRightToolBarView::underlineButton() { return makeToolButton(-3, "Underline"); }
QToolButton *QYLRightToolBarView::strikeoutButton() { return makeToolButton(-2, "Strikeout"); }
QToolButton *QYLRightToolBarView::squigglyButton() { return makeToolButton(-1, "Squiggly"); }
QToolButton *QYLRightToolBarView::lineButton() { return makeToolButton(0, "Line"); }
QToolButton *QYLRightToolBarView::squareButton() { return makeToolButton(1, "Rectangle"); }
QToolButton *QYLRightToolBarView::ovalButton() { return makeToolButton(2, "Oval"); }
QToolButton *QYLRightToolBarView::inkButton() { return makeToolButton(3, "Pen"); }
QToolButton *QYLRightToolBarView::freetextButton() { return makeToolButton(4, "Freetext"); }
QToolButton *QYLRightToolBarView::noteButton() { return makeToolButton(5, "Sticky Notes"); }
QToolButton *QYLRightToolBarView::soundButton() { return makeToolButton(6, "Record"); }
QToolButton *QYLRightToolBarView::polygonButton() { return makeToolButton(7, "Polygon"); }
QToolButton *QYLRightToolBarView::polylineButton() { return makeToolButton(8, "Polyline"); }
QToolButton *QYLRightToolBarView::linkButton() { return makeToolButton(9, "Link"); }
QToolButton *QYLRightToolBarView::signatureButton() { return makeToolButton(12, "Signature"); }
QToolButton *QYLRightToolBarView::eraseButton() { return makeToolButton(13, "Eraser"); }
QToolButton *QYLRightToolBarView::lassoButton() { return makeToolButton(14, "Lasso"); }
QToolButton *QYLRightToolBarView::calloutButton() { return makeToolButton(15, "Call-out"); }
QToolButton *QYLRightToolBarView::stampButton() { return makeToolButton(16, "Stamp"); }
QToolButton *QYLRightToolBarView::imageStampButton() { return makeToolButton(17, "Image"); }
QToolButton *QYLRightToolBarView::customSignatureButton() { return makeToolButton(19, "Customer-Signature"); }
QToolButton *QYLRightToolBarView::highlighterButton() { return makeToolButton(20, "Highlighter"); }

QToolButton *QYLRightToolBarView::buttonWithTag(int tag)
{
    switch (tag) {
    case -4: return highlightButton();
    case -3: return underlineButton();
    case -2: return strikeoutButton();
    case -1: return squigglyButton();
    case 0: return lineButton();
    case 1: return squareButton();
    case 2: return ovalButton();
    case 3: return inkButton();
    case 4: return freetextButton();
    case 5: return noteButton();
    case 6: return soundButton();
    case 7: return polygonButton();
    case 8: return polylineButton();
    case 9: return linkButton();
    case 12: return signatureButton();
    case 13: return eraseButton();
    case 14: return lassoButton();
    case 15: return calloutButton();
    case 16: return stampButton();
    case 17: return imageStampButton();
    case 19: return customSignatureButton();
    case 20: return highlighterButton();
    default: return nullptr;
    }
}

QList<int> QYLRightToolBarView::toolTags()
{
    return { -4, -3, -2, -1, 20, 3, 13, 14, 0, 1, 2, 7, 8, 4, 15, 5, 6, 16, 17, 12, 19, 9 };
}

QToolButton *QYLRightToolBarView::toolButtonWithTag(int tag) const
{
    for (QToolButton *b : m_toolButtons)
        if (b->property("toolTag").toInt() == tag) return b;
    return nullptr;
}

QYLRightToolBarView::QYLRightToolBarView(const QRect &frame, QWidget *parent)
    : QWidget(parent), m_undo(new QToolButton(this)), m_redo(new QToolButton(this))
{
    setObjectName(QStringLiteral("QYLRightToolBarView"));
    setGeometry(frame);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    m_undo->setObjectName(QStringLiteral("RightToolBarUndo"));
    m_undo->setText(QYLLocalized("Undo"));
    m_undo->setEnabled(false);
    m_redo->setObjectName(QStringLiteral("RightToolBarRedo"));
    m_redo->setText(QYLLocalized("Redo"));
    m_redo->setEnabled(false);
    layout->setSpacing(2);

    // The tools, in a column that scrolls when the bar is shorter than it.
    m_toolScroll = new QScrollArea(this);
    m_toolScroll->setObjectName(QStringLiteral("RightToolBarTools"));
    m_toolScroll->setFrameShape(QFrame::NoFrame);
    m_toolScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_toolScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_toolScroll->setWidgetResizable(true);
    auto *column = new QWidget(m_toolScroll);
    auto *tools = new QGridLayout(column);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(1);
    m_toolGrid = tools;
    for (int tag : toolTags()) {
        QToolButton *button = buttonWithTag(tag);
        button->setParent(column);
        const QString title = QYLLocalized(QYLAnnotButtonManagerControler::titleAnnotByTag(tag));
        button->setObjectName(QStringLiteral("RightToolBarTool%1").arg(tag));
        button->setProperty("toolTag", tag);
        button->setIconSize(QSize(24, 24));
        button->setToolTip(title);
        button->setAccessibleName(title);
        button->setFocusPolicy(Qt::NoFocus);
        // As wide as the bar, whatever the label asks for.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        button->setMinimumWidth(0);
        connect(button, &QToolButton::clicked, this, [this, tag] { if (m_delegate) m_delegate->toolBarDidCallActionAtIndex(tag); });
        if (tag == 16 || tag == 17) {
            // The stamp and image choosers hang under their tools' buttons.
            auto *menu = new QMenu(button);
            QAction *choose = menu->addAction(QYLLocalized(tag == 16 ? "Stamps..." : "Images..."));
            connect(choose, &QAction::triggered, this, [this, button, tag] {
                if (!m_delegate) return;
                if (tag == 16) m_delegate->toolBarDidShowStampOption(button, button->rect());
                else m_delegate->toolBarDidShowImageStampPicker(button, button->rect());
            });
            button->setMenu(menu);
            button->setPopupMode(QToolButton::MenuButtonPopup);
        }
        m_toolButtons << button;
    }
    arrangeTools(int(m_toolButtons.size()));
    m_toolScroll->setWidget(column);
    layout->addWidget(m_toolScroll, 1);
    layout->addWidget(m_undo);
    layout->addWidget(m_redo);
    connect(m_undo, &QToolButton::clicked, this, [this] { if (m_delegate) m_delegate->rightToolBarDidTapUndoButton(); });
    connect(m_redo, &QToolButton::clicked, this, [this] { if (m_delegate) m_delegate->rightToolBarDidTapRedoButton(); });
    QWidget::setVisible(false);
}

void QYLRightToolBarView::arrangeTools(int rows)
{
    rows = qMax(1, rows);
    if (rows == m_rows && m_toolGrid->count() == m_toolButtons.size()) return;
    m_rows = rows;
    for (QToolButton *b : std::as_const(m_toolButtons)) m_toolGrid->removeWidget(b);
    for (int i = 0; i < m_toolButtons.size(); ++i) m_toolGrid->addWidget(m_toolButtons[i], i % rows, i / rows);
    // The rows stay at the top of the column.
    for (int r = 0; r < m_toolGrid->rowCount(); ++r) m_toolGrid->setRowStretch(r, 0);
    m_toolGrid->setRowStretch(rows, 1);
}

int QYLRightToolBarView::columnsForHeight(int height) const
{
    const int n = int(m_toolButtons.size());
    if (n == 0) return 1;
    const QMargins m = layout()->contentsMargins();
    const int spacing = layout()->spacing();
    const int buttonHeight = m_toolButtons.first()->sizeHint().height();
    // The room under the largest top padding the bar is given (the tab strip's), so that the
    // strip showing or hiding never changes the columns.
    const int room = height - kTopRoom - m.top() - m.bottom() - m_undo->sizeHint().height() - m_redo->sizeHint().height() - 3 * spacing;
    const int rows = qMax(1, (room + m_toolGrid->spacing()) / (buttonHeight + m_toolGrid->spacing()));
    return (n + rows - 1) / rows;
}

int QYLRightToolBarView::barWidth() const
{
    if (m_forcedHidden) return 0;
    QWidget *p = parentWidget();
    return kWidth * (p ? columnsForHeight(p->height()) : 1);
}

void QYLRightToolBarView::updateLayout()
{
    QWidget *p = parentWidget();
    if (!p) return;
    const int top = int(m_topPadding);
    // As many columns of tools as every tool needs to be in reach above undo and redo.
    const int columns = columnsForHeight(p->height());
    arrangeTools((int(m_toolButtons.size()) + columns - 1) / columns);
    const int width = kWidth * columns;
    setGeometry(p->width() - width, top, width, qMax(0, p->height() - top));
    raise();
}

void QYLRightToolBarView::setVisible(bool visible)
{
    m_visible = visible;
    QWidget::setVisible(visible);
}

void QYLRightToolBarView::showToolBar() { setVisible(true); updateLayout(); }
void QYLRightToolBarView::hideToolBar() { if (!m_pinned) setVisible(false); }
void QYLRightToolBarView::forceShowToolBar()
{
    m_forcedHidden = false;
    setVisible(true);
    updateLayout();
}
void QYLRightToolBarView::forceHideToolBar()
{
    m_forcedHidden = true;
    setVisible(false);
}
void QYLRightToolBarView::refreshContent() { updateLayout(); }
