/*
 * Shows the options of a choice widget, plus a custom value if it is editable, in a table or in a
 * wheel, and writes picks straight back into that widget. Table picks come in through
 * didSelectOptionAtIndex() and typed text through the customField handlers, while wheel picks come
 * in through pickerViewDidTap(). After storing a change they call reloadData(), which redraws
 * table and wheel from the widget, the one place the selection is kept. A null custom value means
 * none was given; an empty one counts as given.
 */
#include "formscreens/QYLFormChoiceController.h"

#include "formscreens/QYLFormChoiceWheel.h"
#include "forms/QYLFormWidgets.h"
#include "platform/QYLLocalized.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QVBoxLayout>
#include <algorithm>

namespace {

const QColor kPickedText(0, 122, 255);
const QColor kOtherText(Qt::darkGray);
// Side of the check mark's square in logical units. The points drawn in checkmarkImage() are fixed
// for 20, so a new size needs new points.
constexpr int kCheckSize = 20;

} // namespace

// The widget may be null: the table then stays empty and the size is 300 x 46. m_custom exists
// only for an editable widget, so other methods test it first.
QYLFormChoiceController::QYLFormChoiceController(const std::shared_ptr<QYLFormWidgetChoice> &widget, QWidget *parent)
    : QWidget(parent), m_widget(widget)
{
    setObjectName(QStringLiteral("QYLFormChoiceController"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (m_widget && m_widget->edit()) {
        // The custom value's row: the field inset 5 and 2 points, a check mark once it holds a value.
        auto *row = new QWidget(this);
        row->setObjectName(QStringLiteral("CellEdit"));
        row->setFixedHeight(kRowHeight);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(5, 2, 5, 2);
        m_custom = new QLineEdit(row);
        m_custom->setObjectName(QStringLiteral("QYLFormChoiceCustomValue"));
        m_custom->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid rgb(228, 227, 228); border-radius: 3px;"
                                               " background: rgb(255, 252, 217); color: black; }"));
        m_custom->setText(m_widget->editedChoice());
        // QLineEdit has no signal for gaining focus, so the start of editing is caught in
        // eventFilter().
        m_custom->installEventFilter(this);
        rowLayout->addWidget(m_custom, 1);
        auto *check = new QLabel(row);
        // reloadData() finds the label by this name; the two must match.
        check->setObjectName(QStringLiteral("QYLFormChoiceCustomCheck"));
        check->setFixedSize(kCheckSize, kCheckSize);
        rowLayout->addWidget(check);
        layout->addWidget(row);
        // Return emits editingFinished as well as returnPressed, so both handlers run and store
        // the same text; losing focus runs only the first.
        connect(m_custom, &QLineEdit::editingFinished, this, [this] { customFieldDidEndEditing(); });
        connect(m_custom, &QLineEdit::returnPressed, this, [this] { customFieldShouldReturn(); });
    }
    m_table = new QListWidget(this);
    m_table->setObjectName(QStringLiteral("QYLFormChoiceTable"));
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setUniformItemSizes(true);
    m_table->setIconSize(QSize(kCheckSize, kCheckSize));
    m_table->setLayoutDirection(Qt::LeftToRight);
    layout->addWidget(m_table, 1);
    connect(m_table, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { didSelectOptionAtIndex(m_table->row(item)); });
    // Needs m_table, so it comes after the table is made.
    reloadData();
    resize(contentSize());
}

QYLFormChoiceController::~QYLFormChoiceController()
{
    // The prompt is a child of the window, not of this widget, so it wouldn't go along by itself.
    delete m_prompt.data();
    // A wheel still up goes with its screen.
    if (m_pickerView) m_pickerView->slideOut(false);
}

int QYLFormChoiceController::numberOfSections() const { return m_widget && m_widget->edit() ? 2 : 1; }

QSize QYLFormChoiceController::contentSize() const
{
    // Three options and a custom row give 4 x 44 = 176; no rows at all give 46, and twelve rows
    // (528) are cut to 450, leaving the table to scroll.
    const int rows = (m_widget ? m_widget->numberOfChoices() : 0) + (numberOfSections() - 1);
    return QSize(kWidth, std::clamp(rows * kRowHeight, kMinHeight, kMaxHeight));
}

QPixmap QYLFormChoiceController::checkmarkImage(const QColor &color, qreal scale)
{
    // At scale 2 the pixmap has 40 x 40 pixels, but with its ratio set the painter still works in
    // 20 x 20 units.
    QPixmap pixmap(QSize(kCheckSize, kCheckSize) * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    QPainterPath path;
    path.moveTo(3.5, 10.5);
    path.lineTo(8, 15);
    path.lineTo(16.5, 5);
    p.drawPath(path);
    return pixmap;
}

void QYLFormChoiceController::reloadData()
{
    if (!m_widget) return;
    const qreal scale = devicePixelRatioF();
    if (m_custom) {
        // The test is for null, not for empty: a field just entered holds an empty value and
        // already has its check mark.
        if (auto *check = findChild<QLabel *>(QStringLiteral("QYLFormChoiceCustomCheck")))
            check->setPixmap(m_widget->editedChoice().isNull() ? QPixmap() : checkmarkImage(kPickedText, scale));
    }
    // Rows are reused: the count is adjusted at the end of the list, then the loop below rewrites
    // each row's content.
    const int n = m_widget->numberOfChoices();
    while (m_table->count() > n) delete m_table->takeItem(m_table->count() - 1);
    while (m_table->count() < n) {
        // Made with the list as parent, the item appends itself, which is what ends this loop.
        auto *item = new QListWidgetItem(m_table);
        item->setSizeHint(QSize(kWidth, kRowHeight));
    }
    for (int i = 0; i < n; ++i) {
        QListWidgetItem *item = m_table->item(i);
        const bool picked = m_widget->isSelectedChoiceAtIndex(i);
        item->setText(m_widget->choiceAtIndex(i));
        item->setForeground(picked ? kPickedText : kOtherText);
        item->setData(Qt::UserRole, picked);
        item->setIcon(picked ? QIcon(checkmarkImage(kPickedText, scale)) : QIcon());
    }
    m_table->clearSelection();
    if (m_pickerView) m_pickerView->reloadAllComponents();
}

void QYLFormChoiceController::didSelectOptionAtIndex(int index)
{
    if (!m_widget || index < 0 || index >= m_widget->numberOfChoices()) return;
    // From here until the field gains focus again, its end-of-editing and Return handlers do
    // nothing, so text left in it can't overwrite the option just picked.
    m_discardEditingField = true;
    if (m_widget->isSelectedChoiceAtIndex(index)) {
        if (!m_widget->multiselect()) {
            // A single choice keeps its option: only the row's highlight goes.
            m_table->clearSelection();
            return;
        }
        m_widget->toggleSelectionChoiceAtIndex(index);
    } else {
        m_widget->selectChoiceAtIndex(index);
    }
    // A field that has the focus keeps its text, so typing isn't disturbed.
    if (m_custom && !m_custom->hasFocus()) m_custom->setText(m_widget->editedChoice());
    if (auto *d = m_delegate.get()) d->formChoiceControllerDidUpdateValue(m_widget.get(), false);
    reloadData();
}

void QYLFormChoiceController::doReset()
{
    if (!m_widget) return;
    // Null rather than empty, so that the check mark goes and the wheel shows its placeholder
    // again.
    m_widget->setEditedChoice(QString());
    m_widget->deselectAll();
    if (m_custom) m_custom->setText(QString());
    reloadData();
}

bool QYLFormChoiceController::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed and passed on, so the field still handles its focus as usual.
    if (watched == m_custom && event->type() == QEvent::FocusIn) customFieldDidBeginEditing();
    return QWidget::eventFilter(watched, event);
}

void QYLFormChoiceController::customFieldDidBeginEditing()
{
    if (!m_widget) return;
    // Typing counts again after an earlier pick had turned the handlers off.
    m_discardEditingField = false;
    // A value of one's own replaces the options: they are all deselected at once.
    m_widget->setEditedChoice(QStringLiteral(""));
    m_widget->deselectAll();
    m_edited = true;
    reloadData();
}

void QYLFormChoiceController::customFieldDidEndEditing()
{
    if (!m_widget || m_discardEditingField) return;
    m_widget->setEditedChoice(m_custom->text());
    reloadData();
}

void QYLFormChoiceController::customFieldShouldReturn()
{
    if (!m_widget || m_discardEditingField) return;
    m_widget->setEditedChoice(m_custom->text());
    reloadData();
    if (auto *d = m_delegate.get()) d->formChoiceControllerDidUpdateValue(m_widget.get(), true);
}

// ---- the wheel -----------------------------------------------------------------------------------

QYLFormChoiceWheel *QYLFormChoiceController::pickerView() const { return m_pickerView.data(); }
QInputDialog *QYLFormChoiceController::customValuePrompt() const { return m_prompt.data(); }

void QYLFormChoiceController::showPickerInViewController(QWidget *view)
{
    // While a wheel is up, a further call changes nothing.
    if (!view || m_pickerView) return;
    auto *wheel = new QYLFormChoiceWheel(this, view);
    m_pickerView = wheel;
    if (auto *d = m_delegate.get()) d->formChoiceControllerWillShowPickerViewWithFrame(wheel->shownFrame());
    // Tested again because the delegate may have dismissed the wheel during the call above.
    if (m_pickerView) m_pickerView->slideIn();
}

void QYLFormChoiceController::dismissPicker(bool animated)
{
    QYLFormChoiceWheel *wheel = m_pickerView;
    if (!wheel) return;
    // Cleared before the delegate is told, so a nested dismissPicker() returns at once and
    // reloadData() no longer reaches the leaving wheel.
    m_pickerView = nullptr;
    delete m_prompt.data();
    // The end frame lies one wheel height below the present one.
    if (auto *d = m_delegate.get()) d->formChoiceControllerWillHidePickerViewWithFrame(wheel->geometry().translated(0, QYLFormChoiceWheel::kHeight));
    wheel->slideOut(animated);
}

int QYLFormChoiceController::numberOfPickerRows() const
{
    if (!m_widget) return 0;
    return m_widget->numberOfChoices() + (m_widget->edit() ? 1 : 0);
}

QString QYLFormChoiceController::pickerTitleForRow(int row) const
{
    if (!m_widget) return QString();
    // The custom row shifts the options by one: with it, wheel row 3 is option 2; without it, row
    // 3 is option 3. pickerRowLook() and pickerViewDidTap() use the same shift and must stay in
    // step.
    const int e = m_widget->edit() ? 1 : 0;
    if (e && row == 0) {
        const QString custom = m_widget->editedChoice();
        return custom.isNull() ? QYLLocalized("Custom value...") : custom;
    }
    return m_widget->choiceAtIndex(row - e);
}

QYLFormChoiceController::PickerRowLook QYLFormChoiceController::pickerRowLook(int row) const
{
    if (!m_widget) return PickerRowLook::Other;
    const int e = m_widget->edit() ? 1 : 0;
    // Uses the same null test as pickerTitleForRow(), so the placeholder look and the placeholder
    // text appear together.
    if (e && row == 0) return m_widget->editedChoice().isNull() ? PickerRowLook::Placeholder : PickerRowLook::Picked;
    return m_widget->isSelectedChoiceAtIndex(row - e) ? PickerRowLook::Picked : PickerRowLook::Other;
}

void QYLFormChoiceController::pickerViewDidTap(int row)
{
    if (!m_widget || row < 0 || row >= numberOfPickerRows()) return;
    const int e = m_widget->edit() ? 1 : 0;
    if (e && row == 0) {
        // The value of one's own is asked for; only Done stores it.
        if (m_prompt) return;
        auto *prompt = new QInputDialog(m_pickerView ? m_pickerView->window() : window());
        prompt->setObjectName(QStringLiteral("QYLFormChoiceCustomPrompt"));
        prompt->setAttribute(Qt::WA_DeleteOnClose);
        prompt->setWindowTitle(QStringLiteral("Enter your value"));
        prompt->setLabelText(QStringLiteral("Enter your value"));
        prompt->setInputMode(QInputDialog::TextInput);
        prompt->setCancelButtonText(QStringLiteral("Cancel"));
        prompt->setOkButtonText(QStringLiteral("Done"));
        prompt->setTextValue(m_widget->editedChoice());
        m_prompt = prompt;
        // The delegate may delete this controller while it handles the new value, so the pointer
        // is checked again before reloadData().
        QPointer<QYLFormChoiceController> self(this);
        connect(prompt, &QInputDialog::textValueSelected, this, [self](const QString &text) {
            if (!self || !self->m_widget) return;
            self->m_widget->setEditedChoice(text);
            if (auto *d = self->m_delegate.get()) d->formChoiceControllerDidUpdateValue(self->m_widget.get(), false);
            if (self) self->reloadData();
        });
        // Returns at once; the answer arrives later through the signal connected above, and Cancel
        // doesn't emit it.
        prompt->open();
        return;
    }
    const int index = row - e;
    if (m_widget->isSelectedChoiceAtIndex(index)) {
        // A single choice keeps its option, which is no change to report.
        if (!m_widget->multiselect()) return;
        m_widget->toggleSelectionChoiceAtIndex(index);
    } else {
        m_widget->selectChoiceAtIndex(index);
    }
    if (auto *d = m_delegate.get()) d->formChoiceControllerDidUpdateValue(m_widget.get(), false);
    reloadData();
}
