#pragma once
// The value of one row of an action menu: title, detail text, icon name, accessory mark
// and the closure the row runs.
#include <QString>
#include <functional>
#include <memory>

class QYLActionMenuItem {
public:
    // The table cell accessory kinds: 0 none, 1 disclosure indicator, 2 detail disclosure
    // button, 3 checkmark, 4 detail button.
    static std::shared_ptr<QYLActionMenuItem> itemWithTitle(const QString &title, std::function<void()> action)
    {
        auto item = std::make_shared<QYLActionMenuItem>();
        item->m_title = title;
        item->m_action = std::move(action);
        return item;
    }
    static std::shared_ptr<QYLActionMenuItem> itemWithTitle(const QString &title, const QString &iconName,
                                                            std::function<void()> action)
    {
        auto item = itemWithTitle(title, std::move(action));
        item->m_iconName = iconName;
        return item;
    }

    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    QString detailText() const { return m_detailText; }
    void setDetailText(const QString &text) { m_detailText = text; }
    QString iconName() const { return m_iconName; }
    void setIconName(const QString &name) { m_iconName = name; }
    qint64 accessoryType() const { return m_accessoryType; }
    void setAccessoryType(qint64 type) { m_accessoryType = type; }
    std::function<void()> actionBlock() const { return m_action; }
    void setActionBlock(std::function<void()> block) { m_action = std::move(block); }

private:
    QString m_title;
    QString m_detailText;
    QString m_iconName;
    qint64 m_accessoryType = 0;
    std::function<void()> m_action;
};
using QYLActionMenuItemPtr = std::shared_ptr<QYLActionMenuItem>;
