#pragma once
// The alert view of the system: a small dialog with a title, a message and a row of
// buttons, shown without a nested event loop (QDialog::open), so callers continue at
// once and hear about the tapped button through the delegate, a closure or a signal.
//
// Button indexes: the cancel button, when there is one, has index 0; the other buttons
// follow in the order given (1, 2, ...), or start at 0 without a cancel button.
// Keys: Return and Enter press the default button (the first other button, else the cancel
// button); Escape presses the cancel button (an alert without one goes with index -1).
// Every alert carries an integer tag so that one delegate can tell several alerts apart.
#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QLabel;
class QAbstractButton;
class QHBoxLayout;
class QVBoxLayout;
class AlertView;

// Optional operations of an alert's delegate. Alerts hold their delegate weakly through
// the delegate's lifetime token, whatever else the delegate is: one that is destroyed
// while its alert is still up is simply no longer told anything.
class AlertViewDelegate {
public:
    AlertViewDelegate() = default;
    // A copy is another delegate, with a lifetime of its own.
    AlertViewDelegate(const AlertViewDelegate &) {}
    AlertViewDelegate &operator=(const AlertViewDelegate &) { return *this; }
    virtual ~AlertViewDelegate() = default;
    // The user tapped a button (or the alert was dismissed programmatically with an index).
    virtual void alertViewClickedButtonAtIndex(AlertView *alertView, int buttonIndex)
    {
        (void)alertView;
        (void)buttonIndex;
    }
    // The alert is gone from the screen.
    virtual void alertViewDidDismissWithButtonIndex(AlertView *alertView, int buttonIndex)
    {
        (void)alertView;
        (void)buttonIndex;
    }

private:
    friend class AlertView;
    // Expires with the delegate.
    std::shared_ptr<char> m_lifetime = std::make_shared<char>(0);
};

class AlertView : public QDialog {
    Q_OBJECT
public:
    using ButtonHandler = std::function<void(AlertView *alertView, int buttonIndex)>;

    AlertView(const QString &title, const QString &message, AlertViewDelegate *delegate,
              const QString &cancelButtonTitle, const QStringList &otherButtonTitles,
              QWidget *parent = nullptr);
    ~AlertView() override;

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    QString title() const;
    void setTitle(const QString &title);
    QString message() const;
    void setMessage(const QString &message);

    // The delegate is held weakly: it is forgotten when it is destroyed (or, given as a
    // std::weak_ptr, when its last owner lets go).
    AlertViewDelegate *delegate() const;
    void setDelegate(AlertViewDelegate *delegate);
    void setDelegate(const std::weak_ptr<AlertViewDelegate> &delegate);

    // Called after the delegate with the tapped button's index.
    void setButtonHandler(ButtonHandler handler) { m_handler = std::move(handler); }

    int addButtonWithTitle(const QString &title);
    int numberOfButtons() const { return int(m_buttons.size()); }
    QString buttonTitleAtIndex(int index) const;
    QAbstractButton *buttonAtIndex(int index) const;
    int cancelButtonIndex() const { return m_cancelIndex; }

    // Shows the alert without blocking the caller.
    void show();
    // Taps the button `index` programmatically: the delegate hears of it, then the
    // alert goes away. `animated` is accepted for the callers' sake.
    void dismissWithClickedButtonIndex(int index, bool animated);

    // Where subclasses put extra widgets (between the message and the buttons).
    QWidget *accessoryArea() const { return m_accessory; }

signals:
    void buttonClicked(int buttonIndex);
    void dismissed(int buttonIndex);

protected:
    void reject() override;

private:
    void buttonPressed(int index);
    void rebuildButtons();

    int m_tag = 0;
    int m_cancelIndex = -1;
    bool m_dismissing = false;
    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_accessory = nullptr;
    QHBoxLayout *m_buttonRow = nullptr;
    QList<QAbstractButton *> m_buttons;
    // Delegate, held weakly in one of two ways: a pointer with the delegate's lifetime
    // token, or a weak pointer.
    AlertViewDelegate *m_rawDelegate = nullptr;
    std::weak_ptr<char> m_delegateLifetime;
    std::weak_ptr<AlertViewDelegate> m_weakDelegate;
    ButtonHandler m_handler;
};
