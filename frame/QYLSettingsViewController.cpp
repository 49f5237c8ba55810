/*
 * Builds the settings form from the schema and keeps its widgets and the user defaults in step. A
 * user's change is written to the defaults and then announced; the defaults' change signal leads
 * back to a refresh of the widget for that key. Choices take a second path: their button pushes a
 * list onto the stack above the form, and the list stores the picked value itself. The form must
 * stay at index 0 of the stack, because closing a list returns there.
 */
#include "frame/QYLSettingsViewController.h"
#include "frame/NavigationController.h"
#include "store/QYLCManager.h"
#include "platform/NotificationCenter.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {
// Both callers store the value before they post, so a receiver that reads the defaults finds the
// new value there.
void postSettingChanged(const QString &key, const QVariant &value)
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kAppSettingChanged), key, {{key, value}});
}
}

// ---- list of choices ----

QYLSettingsChoicesViewController::QYLSettingsChoicesViewController(const QYLSettingsItem &item, QWidget *parent)
    : QWidget(parent), m_item(item), m_list(new QListWidget(this))
{
    setWindowTitle(QYLLocalized(item.title));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *back = new QPushButton(QYLLocalized("Settings"), this);
    back->setIcon(NavigationBar::backChevronIcon(back->palette().color(QPalette::ButtonText)));
    back->setIconSize(QSize(10, 18));
    back->setObjectName(QStringLiteral("SettingsChoicesBack"));
    back->setFlat(true);
    connect(back, &QPushButton::clicked, this, &QYLSettingsChoicesViewController::done);
    auto *title = new QLabel(QYLLocalized(item.title), this);
    title->setAlignment(Qt::AlignCenter);
    auto *bar = new QHBoxLayout;
    bar->addWidget(back);
    bar->addWidget(title, 1);
    layout->addLayout(bar);
    layout->addWidget(m_list, 1);
    // Rows are added in the order of the item's titles, so a row number is also an index into its
    // values.
    for (const QString &t : item.titles) m_list->addItem(QYLLocalized(t));
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *it) { select(m_list->row(it)); });
    // The checked row has to be known before the reload, which draws the marks from it. If the
    // stored value matches no choice the row is -1 and nothing is checked.
    m_checked = storedRow();
    reloadData();
}

int QYLSettingsChoicesViewController::storedRow() const
{
    return m_item.indexOfValue(QYLSettingsViewController::currentValue(m_item));
}

void QYLSettingsChoicesViewController::reloadData()
{
    for (int i = 0; i < m_list->count(); ++i)
        m_list->item(i)->setCheckState(i == m_checked ? Qt::Checked : Qt::Unchecked);
}

// Stores the value of the clicked row. The check mark isn't set here: it follows from reading the
// defaults again, through the observer while the list is shown or by the direct call otherwise.
void QYLSettingsChoicesViewController::select(int row)
{
    if (row < 0 || row >= m_item.values.size()) return;
    const QVariant value = m_item.values[row];
    UserDefaults::standard().setObject(m_item.key, value);
    if (!m_observer) userDefaultsDidChange();   // not on screen: refresh by hand
    postSettingChanged(m_item.key, value);
}

void QYLSettingsChoicesViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget can be shown more than once, and a second connection would run the handler twice
    // for each change.
    if (!m_observer) {
        m_observer = connect(&UserDefaults::standard(), &UserDefaults::changed, this,
                             [this](const QString &) { userDefaultsDidChange(); });
    }
}

void QYLSettingsChoicesViewController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    disconnect(m_observer);
    // The empty handle marks the list as off screen: select() then refreshes by hand, and the next
    // show connects again.
    m_observer = {};
}

// Reads the checked row again from the defaults. For the sync option the sync is requested whether
// or not the row moved; only the redraw depends on a difference.
void QYLSettingsChoicesViewController::userDefaultsDidChange()
{
    const int before = m_checked;
    m_checked = storedRow();
    if (m_item.key == QLatin1String("QYLSyncOption")) QYLCManager::performFullSyncForAllCloud();
    if (before != m_checked) reloadData();
}

// ---- the form ----

QYLSettingsViewController::QYLSettingsViewController(const QString &schemaPath, QWidget *parent)
    : QWidget(parent), m_schema(QYLSettingsSchema::load(schemaPath)), m_stack(new QStackedWidget(this)),
      m_doneButton(new QPushButton(QYLLocalized("Done"), this))
{
    setObjectName(QStringLiteral("QYLSettingsViewController"));
    // A schema that failed to load has an empty title and no groups, so the screen is then called
    // "Settings" and its form has no rows.
    setWindowTitle(QYLLocalized(m_schema.title.isEmpty() ? QStringLiteral("Settings") : m_schema.title));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_doneButton->setVisible(false);
    connect(m_doneButton, &QPushButton::clicked, this, [this]() {
        if (m_delegate) m_delegate->settingsViewControllerDidEnd(this);
    });
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    top->addWidget(m_doneButton);
    layout->addLayout(top);
    layout->addWidget(m_stack, 1);
    build();
    // Connected once the form is built, so the widgets that a refresh looks up already exist. Keys
    // that the schema doesn't hold are ignored there.
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, &QYLSettingsViewController::refresh);
}

void QYLSettingsViewController::setShowDoneButton(bool show) { m_doneButton->setVisible(show); }

// A stored value wins whenever it is valid, even if it is false: a toggle with default true and
// stored false shows as off. Toggles and texts go through the typed getters, while a choice is
// returned as stored because it is matched as text later.
QVariant QYLSettingsViewController::currentValue(const QYLSettingsItem &item)
{
    const UserDefaults &defaults = UserDefaults::standard();
    const QVariant stored = defaults.objectForKey(item.key);
    if (!stored.isValid()) return item.defaultValue;
    switch (item.type) {
    case QYLSettingsItem::Type::Toggle:
        return defaults.boolForKey(item.key);
    case QYLSettingsItem::Type::Text:
        return defaults.stringForKey(item.key);
    case QYLSettingsItem::Type::Choice:
        return stored;
    }
    return stored;
}

// Creates one box per group and one row per item, and files each widget in the hash for its type,
// under the item's key. Those hashes are how refresh() later finds the widget for a changed key.
void QYLSettingsViewController::build()
{
    auto *scroll = new QScrollArea(m_stack);
    scroll->setWidgetResizable(true);
    auto *form = new QWidget(scroll);
    auto *column = new QVBoxLayout(form);
    for (const QYLSettingsGroup &group : m_schema.groups) {
        auto *box = new QGroupBox(QYLLocalized(group.title), form);
        auto *rows = new QFormLayout(box);
        for (const QYLSettingsItem &item : group.items) {
            switch (item.type) {
            case QYLSettingsItem::Type::Toggle: {
                auto *check = new QCheckBox(box);
                check->setObjectName(item.key);
                // clicked() comes only from the user, never from setChecked().
                connect(check, &QCheckBox::clicked, this, [this, item](bool on) { userChanged(item, on); });
                rows->addRow(QYLLocalized(item.title), check);
                m_toggles.insert(item.key, check);
                break;
            }
            case QYLSettingsItem::Type::Choice: {
                auto *button = new QPushButton(box);
                button->setObjectName(item.key);
                button->setFlat(true);
                // Only the key is captured; showChoices() looks the item up when the button is
                // clicked.
                connect(button, &QPushButton::clicked, this, [this, key = item.key]() { showChoices(key); });
                rows->addRow(QYLLocalized(item.title), button);
                m_choices.insert(item.key, button);
                break;
            }
            case QYLSettingsItem::Type::Text: {
                auto *field = new QLineEdit(box);
                field->setObjectName(item.key);
                connect(field, &QLineEdit::editingFinished, this, [this, item, field]() {
                    // Qt sends editingFinished on Return and can send it again when focus leaves.
                    // The modified flag lets only a real edit through, so the same text isn't
                    // stored and announced twice.
                    if (!field->isModified()) return;
                    // Cleared before storing, because refresh() leaves a focused field alone while
                    // it counts as modified.
                    field->setModified(false);
                    userChanged(item, field->text());
                });
                rows->addRow(QYLLocalized(item.title), field);
                m_texts.insert(item.key, field);
                break;
            }
            }
            // Has to follow the insertion into the hash, or the refresh would find no widget and
            // the row would start without its value.
            refresh(item.key);
        }
        column->addWidget(box);
    }
    column->addStretch(1);
    scroll->setWidget(form);
    m_stack->addWidget(scroll);
}

// Brings one row in line with the defaults. It sets widgets in ways that don't count as user
// input, so a refresh doesn't write back and start a loop.
void QYLSettingsViewController::refresh(const QString &key)
{
    const QYLSettingsItem *item = m_schema.itemForKey(key);
    if (!item) return;
    const QVariant value = currentValue(*item);
    if (QCheckBox *check = m_toggles.value(key)) {
        check->setChecked(value.toBool());
    } else if (QPushButton *button = m_choices.value(key)) {
        // A value outside the listed choices gives -1 and leaves the button blank.
        const int index = item->indexOfValue(value);
        button->setText(index >= 0 ? QYLLocalized(item->titles[index]) : QString());
    } else if (QLineEdit *field = m_texts.value(key)) {
        // Text the user is still typing, in a focused and modified field, isn't overwritten by a
        // change from elsewhere.
        if (!field->hasFocus() || !field->isModified()) {
            field->setText(value.toString());
            field->setModified(false);
        }
    }
}

// The path for toggles and text fields; a choice is stored by its list instead.
void QYLSettingsViewController::userChanged(const QYLSettingsItem &item, const QVariant &value)
{
    UserDefaults::standard().setObject(item.key, value);
    postSettingChanged(item.key, value);
}

void QYLSettingsViewController::showChoices(const QString &key)
{
    const QYLSettingsItem *item = m_schema.itemForKey(key);
    if (!item || item->type != QYLSettingsItem::Type::Choice) return;
    // Closing first keeps at most one list on the stack.
    closeChoices();
    m_choicesVC = new QYLSettingsChoicesViewController(*item, m_stack);
    connect(m_choicesVC, &QYLSettingsChoicesViewController::done, this, &QYLSettingsViewController::closeChoices);
    m_stack->addWidget(m_choicesVC);
    m_stack->setCurrentWidget(m_choicesVC);
}

// Does nothing when no list is open. The pointer is cleared first, so the list no longer counts as
// open while it is being taken down.
void QYLSettingsViewController::closeChoices()
{
    if (!m_choicesVC) return;
    QYLSettingsChoicesViewController *vc = m_choicesVC;
    m_choicesVC = nullptr;
    m_stack->setCurrentIndex(0);
    // Taking the widget off the stack doesn't delete it, so it is hidden and deleted separately.
    m_stack->removeWidget(vc);
    vc->hide();
    // This can run inside the list's own done signal, sent from its back button, so the deletion
    // has to wait for the event loop.
    vc->deleteLater();
}
