#pragma once
// The generated settings screen: the settings schema rendered into a form bound to the
// user defaults. A change the user makes is stored and announced with
// "kAppSettingChanged" (object: the key; user info {key: new value}); values written
// by code only refresh the form. A choice opens its list of choices.
#include "frame/QYLSettingsSchema.h"
#include <QHash>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QYLSettingsViewController;

inline constexpr const char *kAppSettingChanged = "kAppSettingChanged";

class QYLSettingsViewControllerDelegate {
public:
    virtual ~QYLSettingsViewControllerDelegate() = default;
    // The user tapped Done.
    virtual void settingsViewControllerDidEnd(QYLSettingsViewController *controller) { (void)controller; }
};

// The list of choices of one multi-value setting. While it is on screen it follows
// every change of the user defaults: it refreshes its checked row and, for the sync
// option, asks for a full sync of the linked clouds.
class QYLSettingsChoicesViewController : public QWidget {
    Q_OBJECT
public:
    QYLSettingsChoicesViewController(const QYLSettingsItem &item, QWidget *parent = nullptr);

    QString key() const { return m_item.key; }
    int checkedRow() const { return m_checked; }
    QListWidget *tableView() const { return m_list; }

signals:
    void done();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void userDefaultsDidChange();
    void select(int row);
    int storedRow() const;
    void reloadData();
    QYLSettingsItem m_item;
    QListWidget *m_list;
    int m_checked = -1;
    QMetaObject::Connection m_observer;
};

class QYLSettingsViewController : public QWidget {
    Q_OBJECT
public:
    explicit QYLSettingsViewController(const QString &schemaPath = QYLSettingsSchema::defaultPath(),
                                       QWidget *parent = nullptr);

    void setDelegate(QYLSettingsViewControllerDelegate *delegate) { m_delegate = delegate; }
    // A Done button that reports to the delegate (for a screen presented modally).
    void setShowDoneButton(bool show);

    const QYLSettingsSchema &schema() const { return m_schema; }
    QCheckBox *toggleForKey(const QString &key) const { return m_toggles.value(key); }
    QPushButton *choiceButtonForKey(const QString &key) const { return m_choices.value(key); }
    QLineEdit *textFieldForKey(const QString &key) const { return m_texts.value(key); }
    // The list of choices on screen, or nullptr.
    QYLSettingsChoicesViewController *choicesViewController() const { return m_choicesVC; }
    void showChoices(const QString &key);
    void closeChoices();

    // The value the form shows for an item: the stored one, else the schema's default.
    static QVariant currentValue(const QYLSettingsItem &item);

private:
    void build();
    void refresh(const QString &key);
    void userChanged(const QYLSettingsItem &item, const QVariant &value);
    QYLSettingsSchema m_schema;
    QStackedWidget *m_stack;
    QPushButton *m_doneButton;
    QYLSettingsViewControllerDelegate *m_delegate = nullptr;
    QHash<QString, QCheckBox *> m_toggles;
    QHash<QString, QPushButton *> m_choices;
    QHash<QString, QLineEdit *> m_texts;
    QPointer<QYLSettingsChoicesViewController> m_choicesVC;
};
