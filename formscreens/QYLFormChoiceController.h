#pragma once
// QYLFormChoiceController: picks the value of a choice widget while a form is filled. On a
// tablet it is the content of a popover beside the widget: a table with one row per option
// (a check mark on the selected ones) and, for an editable combo box, a text field for a
// value of the user's own above them. On a phone it stays hidden and shows its wheel (a
// QYLFormChoiceWheel) at the bottom of the viewer instead: one row per option, after a first
// row "Custom value..." for an editable combo box, which asks for the value in a prompt.
// Every change goes straight into the widget and is told to the delegate; there is no Done
// or Cancel here.
//
// Main thread only.
#include "widgets/QYLWidgetSupport.h"

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <memory>

class QInputDialog;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QYLFormWidgetChoice;
class QYLFormChoiceWheel;

class QYLFormChoiceControllerDelegate {
public:
    virtual ~QYLFormChoiceControllerDelegate() = default;
    // The widget's value changed; with `moveToNextField` the user asked to go on.
    virtual void formChoiceControllerDidUpdateValue(QYLFormWidgetChoice *widget, bool moveToNextField) = 0;
    // The wheel is about to slide to `frame`, in the coordinates of the view it is shown in.
    virtual void formChoiceControllerWillShowPickerViewWithFrame(const QRect &frame) = 0;
    // The wheel is about to slide out to `frame`.
    virtual void formChoiceControllerWillHidePickerViewWithFrame(const QRect &frame) = 0;
};

class QYLFormChoiceController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 44;
    static constexpr int kWidth = 300;
    static constexpr int kMinHeight = 46;
    static constexpr int kMaxHeight = 450;

    explicit QYLFormChoiceController(const std::shared_ptr<QYLFormWidgetChoice> &widget, QWidget *parent = nullptr);
    ~QYLFormChoiceController() override;

    // 300 wide, (options + the custom row) x 44 high, clamped to 46 ... 450.
    QSize contentSize() const;
    // Two sections when the widget is editable: the custom value, then the options.
    int numberOfSections() const;
    void setDelegate(QYLFormChoiceControllerDelegate *delegate) { m_delegate.set(delegate); }
    std::shared_ptr<QYLFormWidgetChoice> widget() const { return m_widget; }
    // The custom value's text field (none unless the widget is editable) and the options.
    QLineEdit *customValueField() const { return m_custom; }
    QListWidget *optionsTable() const { return m_table; }
    // Whether the custom value's field has begun editing.
    bool edited() const { return m_edited; }
    // Clears the custom value and every selection (Reset Field).
    void doReset();
    void reloadData();
    // A pick of option row `index`.
    void didSelectOptionAtIndex(int index);
    // Draws the check mark the table shows on selected rows.
    static QPixmap checkmarkImage(const QColor &color, qreal scale = 1);

    // The wheel (phone): shown at the bottom of `view`, sliding up; taken away, sliding down
    // or at once. The delegate is told the frames first.
    void showPickerInViewController(QWidget *view);
    void dismissPicker(bool animated);
    QYLFormChoiceWheel *pickerView() const;
    // The wheel's rows: the custom value first for an editable combo box, then the options.
    enum class PickerRowLook { Picked, Other, Placeholder };
    int numberOfPickerRows() const;
    QString pickerTitleForRow(int row) const;
    PickerRowLook pickerRowLook(int row) const;
    // A pick of wheel row `row`; the custom row asks for the value.
    void pickerViewDidTap(int row);
    // The custom value's prompt while it is open.
    QInputDialog *customValuePrompt() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void customFieldDidBeginEditing();
    void customFieldDidEndEditing();
    void customFieldShouldReturn();
    std::shared_ptr<QYLFormWidgetChoice> m_widget;
    QYLWeakDelegate<QYLFormChoiceControllerDelegate> m_delegate;
    QLineEdit *m_custom = nullptr;
    QListWidget *m_table = nullptr;
    QPointer<QYLFormChoiceWheel> m_pickerView;
    QPointer<QInputDialog> m_prompt;
    bool m_discardEditingField = false;
    bool m_edited = false;
};
