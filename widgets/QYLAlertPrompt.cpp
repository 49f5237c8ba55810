/*
 * Builds a modal text prompt and turns the ways of closing it into a single button index. Button
 * clicks, Return in the field and the dialog's own rejection meet in
 * dismissWithClickedButtonIndex, which records the index, tells the delegate, then emits the
 * signal, then closes the dialog. Start a repeat showing with show(), since it clears the recorded
 * index.
 */
#include "widgets/QYLAlertPrompt.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QYLAlertPrompt::QYLAlertPrompt(const QString &title, const QString &message, QYLAlertPromptDelegate *delegate,
                               const QString &cancelButtonTitle, const QString &okButtonTitle, QWidget *parent)
    : QDialog(parent)
{
    m_delegate.set(delegate);
    setWindowTitle(title);
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setTextFormat(Qt::PlainText);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    titleLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(titleLabel);
    m_message = new QLabel(message.trimmed(), this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    // A message of nothing but whitespace is hidden, so it leaves no gap in the layout.
    m_message->setVisible(!message.trimmed().isEmpty());
    layout->addWidget(m_message);
    m_textField = new QLineEdit(this);
    m_textField->setFixedSize(260, 30);
    m_textField->setStyleSheet(QStringLiteral("QLineEdit { background: white; border: 1px solid #a0a0a0; border-radius: 5px; }"));
    layout->addWidget(m_textField, 0, Qt::AlignHCenter);
    auto *buttons = new QHBoxLayout;
    m_cancel = new QPushButton(cancelButtonTitle, this);
    m_ok = new QPushButton(okButtonTitle, this);
    // Buttons in a dialog are auto-default, so a focused Cancel would take over Enter; with this
    // off, OK stays the default.
    m_cancel->setAutoDefault(false);
    m_ok->setAutoDefault(false);
    m_ok->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] { dismissWithClickedButtonIndex(0); });
    connect(m_ok, &QPushButton::clicked, this, [this] { dismissWithClickedButtonIndex(1); });
    connect(m_textField, &QLineEdit::returnPressed, this, [this] { dismissWithClickedButtonIndex(1); });
}

QString QYLAlertPrompt::enteredText() const { return m_textField->text(); }

void QYLAlertPrompt::show()
{
    m_clicked = -1;
    QDialog::show();
    m_textField->setFocus();
}

void QYLAlertPrompt::dismissWithClickedButtonIndex(int index, bool)
{
    // The first choice wins. Return can arrive twice, from the field and through the default
    // button, and a handler may call back in here; later calls stop at this line.
    if (m_clicked >= 0) return;
    m_clicked = index;
    if (auto *d = m_delegate.get()) d->alertViewClickedButtonAtIndex(this, index);
    emit clickedButtonAtIndex(index);
    done(index == 1 ? QDialog::Accepted : QDialog::Rejected);
}

void QYLAlertPrompt::reject() { dismissWithClickedButtonIndex(0); }
