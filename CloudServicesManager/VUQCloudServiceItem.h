#pragma once
// A cloud service as menus list it: its cloud type, the name shown and the name of its icon.
#include <QString>
#include <QtGlobal>

class VUQCloudServiceItem {
public:
    VUQCloudServiceItem() = default;
    VUQCloudServiceItem(qint32 type, QString name, QString iconName)
        : m_type(type), m_name(std::move(name)), m_iconName(std::move(iconName)) {}

    qint32 type() const { return m_type; }
    void setType(qint32 type) { m_type = type; }
    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    const QString &iconName() const { return m_iconName; }
    void setIconName(const QString &iconName) { m_iconName = iconName; }

private:
    qint32 m_type = 0;
    QString m_name;
    QString m_iconName;
};
