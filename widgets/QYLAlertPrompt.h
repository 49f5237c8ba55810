#pragma once
// An alert with one text field under its message, for a short text such as a password.
// Button 0 is the cancel button, button 1 the OK button; Return and Enter choose button 1,
// Escape button 0. The chosen index reaches the delegate and the signal.
#include "widgets/QYLWidgetSupport.h"
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QYLAlertPrompt;

class QYLAlertPromptDelegate {
public:
    virtual ~QYLAlertPromptDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(QYLAlertPrompt *, int) {}
};

class QYLAlertPrompt : public QDialog {
    Q_OBJECT
public:
    QYLAlertPrompt(const QString &title, const QString &message, QYLAlertPromptDelegate *delegate,
                   const QString &cancelButtonTitle, const QString &okButtonTitle, QWidget *parent = nullptr);

    QLineEdit *textField() const { return m_textField; }
    QString enteredText() const;
    QLabel *messageLabel() const { return m_message; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *okButton() const { return m_ok; }
    // Makes the field the focus, then shows the alert.
    void show();
    // Closes the alert as if button `index` had been chosen.
    void dismissWithClickedButtonIndex(int index, bool animated = true);
    int clickedButtonIndex() const { return m_clicked; }

signals:
    void clickedButtonAtIndex(int index);

protected:
    // Escape (or the window's close button) is the cancel button.
    void reject() override;

private:
    QLabel *m_message;
    QLineEdit *m_textField;
    QPushButton *m_cancel;
    QPushButton *m_ok;
    QYLWeakDelegate<QYLAlertPromptDelegate> m_delegate;
    int m_clicked = -1;
};
