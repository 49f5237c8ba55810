/*
 * Shows a choice field's rows as a list panel that slides over the bottom of a host widget, and
 * reports picks back to the controller that owns the choices. Row titles and looks are pulled from
 * the controller on each reload, so the panel keeps no copy of the field's value. A click or a key
 * press goes to the controller's pickerViewDidTap, and the list's current row only marks where the
 * keyboard stands. Once slideOut has begun the controller pointer is cleared, so late clicks and
 * reloads do nothing, and the panel deletes itself when it is out of sight.
 */
#include "formscreens/QYLFormChoiceWheel.h"

#include "formscreens/QYLFormChoiceController.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QColor kPickedText(0, 122, 255);
const QColor kOtherText(Qt::darkGray);
const QColor kPlaceholderText(Qt::gray);
constexpr int kCheckWidth = 20;

// A row: a flat button carrying the title label and the check image, laid out by the row's width.
class WheelRowButton : public QPushButton {
public:
    explicit WheelRowButton(QWidget *parent) : QPushButton(parent)
    {
        setFlat(true);
        // Clicks must not take the focus away from the wheel, because its keyPressEvent handles
        // the arrow and pick keys.
        setFocusPolicy(Qt::NoFocus);
        setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
        label = new QLabel(this);
        label->setObjectName(QStringLiteral("title"));
        QFont font = label->font();
        font.setBold(true);
        font.setPixelSize(16);
        label->setFont(font);
        // The labels cover most of the button, so they let mouse events through; otherwise a press
        // on the title would not reach the button's clicked signal.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        check = new QLabel(this);
        check->setObjectName(QStringLiteral("checkmark"));
        check->setProperty("tag", QYLFormChoiceWheel::kCheckTag);
        check->setAlignment(Qt::AlignCenter);
        check->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QLabel *label = nullptr;
    QLabel *check = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QPushButton::resizeEvent(event);
        // In a row 320 wide the title gets x 20 to 280 and the check mark x 280 to 300, which
        // leaves 20 free on the right. Below a width of 60 the title's width is held at 0 instead
        // of going negative.
        label->setGeometry(20, 0, std::max(0, width() - 60), height());
        check->setGeometry(width() - 40, 0, kCheckWidth, height());
    }
};

} // namespace

QYLFormChoiceWheel::QYLFormChoiceWheel(QYLFormChoiceController *controller, QWidget *host)
    : QWidget(host), m_controller(controller), m_host(host)
{
    setObjectName(QStringLiteral("QYLFormChoiceWheel"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    setPalette(pal);
    setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("QYLFormChoiceWheelRows"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setPalette(pal);
    layout->addWidget(m_list);
    if (m_host) m_host->installEventFilter(this);
    hide();
    // The rows are filled while the panel is still hidden, so the first slide already shows titles
    // and check marks.
    reloadAllComponents();
}

QYLFormChoiceWheel::~QYLFormChoiceWheel()
{
    // The animation targets this widget's geometry, so it is stopped before the widget is torn
    // down.
    if (m_animation) m_animation->stop();
}

QRect QYLFormChoiceWheel::hiddenFrame() const
{
    if (!m_host) return geometry();
    return QRect(0, m_host->height(), m_host->width(), kHeight);
}

QRect QYLFormChoiceWheel::shownFrame() const
{
    if (!m_host) return geometry();
    return QRect(0, m_host->height() - kHeight, m_host->width(), kHeight);
}

bool QYLFormChoiceWheel::isSliding() const { return m_animation && m_animation->state() == QAbstractAnimation::Running; }

void QYLFormChoiceWheel::slideIn()
{
    // The panel is put below the host before it is shown, so it does not flash at an older
    // position ahead of the first animation step.
    setGeometry(hiddenFrame());
    show();
    raise();
    if (m_animation) m_animation->stop();
    auto *animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(kSlideMilliseconds);
    animation->setStartValue(hiddenFrame());
    animation->setEndValue(shownFrame());
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void QYLFormChoiceWheel::slideOut(bool animated)
{
    // A second call would start a second slide and a second deletion, so the first one wins, even
    // when the later call asks for no animation.
    if (m_leaving) return;
    m_leaving = true;
    // Cleared at once, not at the end of the slide: a row clicked while the panel moves still
    // becomes current but is no longer reported as a pick.
    m_controller = nullptr;
    if (m_animation) m_animation->stop();
    if (!animated || !isVisible()) {
        hide();
        deleteLater();
        return;
    }
    auto *animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(kSlideMilliseconds);
    // The slide starts from the present position, so a slide-in that was cut short turns back from
    // where it stopped without a jump.
    animation->setStartValue(geometry());
    animation->setEndValue(geometry().translated(0, kHeight));
    connect(animation, &QPropertyAnimation::finished, this, [this] {
        hide();
        deleteLater();
    });
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QWidget *QYLFormChoiceWheel::makeRow(int row)
{
    auto *button = new WheelRowButton(m_list);
    button->setObjectName(QStringLiteral("QYLFormChoiceWheelRow"));
    button->setProperty("tag", row);
    // The wheel is held weakly because the click is handled in two steps, and each step checks
    // what it needs. The captured row stays correct because rows are added and removed only at the
    // end of the list.
    QPointer<QYLFormChoiceWheel> self(this);
    connect(button, &QPushButton::clicked, this, [self, row] {
        if (!self) return;
        self->selectRow(row);
        if (self->m_controller) self->m_controller->pickerViewDidTap(row);
    });
    return button;
}

void QYLFormChoiceWheel::reloadAllComponents()
{
    if (!m_controller) return;
    const int rows = m_controller->numberOfPickerRows();
    // Rows are kept and refilled: a reload runs inside a row button's own click.
    while (m_list->count() > rows) delete m_list->takeItem(m_list->count() - 1);
    while (m_list->count() < rows) {
        auto *item = new QListWidgetItem(m_list);
        // The width of 0 is only a hint; the row's height is what matters here.
        item->setSizeHint(QSize(0, kRowHeight));
        // The new item is already in the list at this point, so count minus one is its own row:
        // the first item gets row 0.
        m_list->setItemWidget(item, makeRow(m_list->count() - 1));
    }
    const qreal scale = devicePixelRatioF();
    for (int r = 0; r < rows; ++r) {
        auto *button = static_cast<WheelRowButton *>(rowButton(r));
        if (!button) continue;
        const QYLFormChoiceController::PickerRowLook look = m_controller->pickerRowLook(r);
        const bool checked = look == QYLFormChoiceController::PickerRowLook::Picked;
        button->label->setText(m_controller->pickerTitleForRow(r));
        QPalette pal = button->label->palette();
        pal.setColor(QPalette::WindowText,
                     checked ? kPickedText : look == QYLFormChoiceController::PickerRowLook::Placeholder ? kPlaceholderText : kOtherText);
        button->label->setPalette(pal);
        // An empty pixmap removes the mark from a row that was picked before, which is needed
        // because the row buttons are reused.
        button->check->setPixmap(checked ? QYLFormChoiceController::checkmarkImage(kPickedText, scale) : QPixmap());
    }
}

int QYLFormChoiceWheel::numberOfRows() const { return m_list->count(); }

QAbstractButton *QYLFormChoiceWheel::rowButton(int row) const
{
    QListWidgetItem *item = m_list->item(row);
    return item ? qobject_cast<QAbstractButton *>(m_list->itemWidget(item)) : nullptr;
}

int QYLFormChoiceWheel::selectedRow() const { return m_list->currentRow(); }

void QYLFormChoiceWheel::selectRow(int row)
{
    if (row < 0 || row >= m_list->count()) return;
    m_list->setCurrentRow(row);
    m_list->scrollToItem(m_list->item(row));
}

// During a slide the animation owns the geometry, so the filter leaves it alone then. The event is
// passed on, so the host still handles its own resize.
bool QYLFormChoiceWheel::eventFilter(QObject *watched, QEvent *event)
{
    // Flexible width and top margin: the panel keeps to the host's width and bottom edge.
    if (watched == m_host.data() && event->type() == QEvent::Resize && isVisible() && !isSliding() && !m_leaving)
        setGeometry(shownFrame());
    return QWidget::eventFilter(watched, event);
}

void QYLFormChoiceWheel::keyPressEvent(QKeyEvent *event)
{
    const int rows = m_list->count();
    switch (event->key()) {
    case Qt::Key_Down:
        // With no current row (-1) Down selects row 0. On an empty list the target is -1, which
        // selectRow ignores.
        selectRow(std::min(rows - 1, m_list->currentRow() + 1));
        return;
    case Qt::Key_Up:
        selectRow(std::max(0, m_list->currentRow() - 1));
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // The wheel's own selection is picked, as a row comes to rest under the wheel's lens.
        if (m_controller && m_list->currentRow() >= 0) m_controller->pickerViewDidTap(m_list->currentRow());
        return;
    default: QWidget::keyPressEvent(event);
    }
}
