/*
 * Builds a dialog from a title, a message, an area for extra widgets and a row of buttons, and
 * reports how it was closed. Button clicks, Escape and calls from code all end in
 * dismissWithClickedButtonIndex, which tells the delegate, the handler and the signal listeners in
 * a fixed order around the closing. Since any of them may delete the alert, that method checks
 * after each step that it still exists.
 */
#include "widgets/AlertView.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AlertView::AlertView(const QString &title, const QString &message, AlertViewDelegate *delegate,
                     const QString &cancelButtonTitle, const QStringList &otherButtonTitles, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);
    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("alertTitle"));
    // Plain text keeps markup characters in a title or message from being interpreted as
    // formatting.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    m_message = new QLabel(message, this);
    m_message->setObjectName(QStringLiteral("alertMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setAlignment(Qt::AlignHCenter);
    m_message->setWordWrap(true);
    m_message->setVisible(!message.isEmpty());
    m_title->setVisible(!title.isEmpty());
    m_accessory = new QWidget(this);
    m_accessory->setObjectName(QStringLiteral("alertAccessory"));
    m_buttonRow = new QHBoxLayout();
    layout->addWidget(m_title);
    layout->addWidget(m_message);
    layout->addWidget(m_accessory);
    layout->addLayout(m_buttonRow);

    setDelegate(delegate);
    if (!cancelButtonTitle.isEmpty()) {
        // Set before the button is added, because addButtonWithTitle uses it to choose the default
        // button. An empty cancel title leaves it at -1.
        m_cancelIndex = 0;
        addButtonWithTitle(cancelButtonTitle);
    }
    for (const QString &t : otherButtonTitles) addButtonWithTitle(t);
}

AlertView::~AlertView() = default;

QString AlertView::title() const { return m_title->text(); }

void AlertView::setTitle(const QString &title)
{
    m_title->setText(title);
    m_title->setVisible(!title.isEmpty());
    setWindowTitle(title);
}

QString AlertView::message() const { return m_message->text(); }

void AlertView::setMessage(const QString &message)
{
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());
}

AlertViewDelegate *AlertView::delegate() const
{
    if (auto strong = m_weakDelegate.lock()) return strong.get();
    // The token expires when the delegate is destroyed, so the raw pointer is not handed out after
    // that.
    return m_rawDelegate && !m_delegateLifetime.expired() ? m_rawDelegate : nullptr;
}

// Clears the weak form first, since delegate() prefers it and would otherwise keep answering with
// the old one. The delegate must be alive here, as its token is read.
void AlertView::setDelegate(AlertViewDelegate *delegate)
{
    m_weakDelegate.reset();
    m_rawDelegate = delegate;
    m_delegateLifetime = delegate ? std::weak_ptr<char>(delegate->m_lifetime) : std::weak_ptr<char>();
}

void AlertView::setDelegate(const std::weak_ptr<AlertViewDelegate> &delegate)
{
    m_rawDelegate = nullptr;
    m_delegateLifetime.reset();
    m_weakDelegate = delegate;
}

int AlertView::addButtonWithTitle(const QString &title)
{
    // The index is the button's position in the list. Buttons are only appended, so the number
    // captured by the click handler stays right.
    const int index = int(m_buttons.size());
    auto *button = new QPushButton(title, this);
    // Otherwise a focused button would become the default and take Return from the one chosen
    // below.
    button->setAutoDefault(false);
    button->setObjectName(QStringLiteral("alertButton%1").arg(index));
    connect(button, &QPushButton::clicked, this, [this, index]() { buttonPressed(index); });
    m_buttons.append(button);
    m_buttonRow->addWidget(button);
    // Return and Enter press the default button: the first that is not the cancel button,
    // the cancel button when it is the only one.
    QAbstractButton *preferred = nullptr;
    // Chosen anew on each addition: with only Cancel at 0, Cancel is the default; adding OK at 1
    // moves it to OK, and a third button leaves it there.
    for (int i = 0; i < m_buttons.size() && !preferred; ++i)
        if (i != m_cancelIndex) preferred = m_buttons[i];
    if (!preferred) preferred = buttonAtIndex(m_cancelIndex);
    for (QAbstractButton *b : std::as_const(m_buttons))
        if (auto *push = qobject_cast<QPushButton *>(b)) push->setDefault(b == preferred);
    return index;
}

QString AlertView::buttonTitleAtIndex(int index) const
{
    return index >= 0 && index < m_buttons.size() ? m_buttons[index]->text() : QString();
}

QAbstractButton *AlertView::buttonAtIndex(int index) const
{
    return index >= 0 && index < m_buttons.size() ? m_buttons[index] : nullptr;
}

// Replaces QWidget::show for callers using this type; open() makes the dialog window-modal and
// returns at once.
void AlertView::show()
{
    open();
}

void AlertView::buttonPressed(int index)
{
    dismissWithClickedButtonIndex(index, true);
}

void AlertView::dismissWithClickedButtonIndex(int index, bool animated)
{
    (void)animated;
    // Closing the alert again from within one of the callbacks is ignored, so one dismissal is
    // reported once.
    if (m_dismissing) return;
    m_dismissing = true;
    // The alert may be deleted by what the delegate or handler does; keep a guard.
    QPointer<AlertView> self(this);
    if (AlertViewDelegate *d = delegate()) d->alertViewClickedButtonAtIndex(this, index);
    if (!self) return;
    if (m_handler) {
        // A copy is run because the handler may replace itself or delete the alert, which would
        // destroy the function while it is executing.
        ButtonHandler handler = m_handler;
        handler(this, index);
        if (!self) return;
    }
    emit buttonClicked(index);
    if (!self) return;
    // With a cancel button, index 0 gives Rejected and 2 gives Accepted. Without one, -1 equals
    // m_cancelIndex and also gives Rejected.
    QDialog::done(index == m_cancelIndex ? QDialog::Rejected : QDialog::Accepted);
    if (!self) return;
    // Looked up again, since the delegate may have been destroyed or replaced during the steps
    // above.
    if (AlertViewDelegate *d = delegate()) d->alertViewDidDismissWithButtonIndex(this, index);
    if (!self) return;
    emit dismissed(index);
    // Cleared last, so that a surviving alert can be shown and dismissed again.
    if (self) m_dismissing = false;
}

// Does not call QDialog::reject; the shared path closes the dialog through done(), so listeners
// hear of Escape as they do of a click.
void AlertView::reject()
{
    // Escape or the window's close button count as the cancel button; an alert
    // without one goes away with the index -1.
    dismissWithClickedButtonIndex(m_cancelIndex, false);
}
