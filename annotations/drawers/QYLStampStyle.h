#pragma once
// QYLStampStyle: the stamp style list shipped with the application (resources/
// stampStyle.plist, an XML property list): one dictionary per stamp name with the entries
// "BgColor", "Color" ("#RRGGBB"), "Padding", "Opacity", "Font", "Font_Size" and "text".
// The list is read once per process; reading it again is cheap (copy-on-write maps).
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QYLStampStyle {
public:
    // Reads the shipped list (an empty list when it is missing or not a property list).
    QYLStampStyle();
    // Reads the list at `path` instead.
    explicit QYLStampStyle(const QString &path);

    // The style of the stamp name; empty (null) when the list has none.
    QVariantMap styleForStamp(const QString &name) const;
    // The names the list holds, in file order.
    QStringList stampNames() const { return m_names; }

    // An XML property list's root value: dict, array, string, real, integer, true, false and
    // date elements. A null variant for a file that is not one.
    static QVariant readPropertyList(const QByteArray &xml);

private:
    QVariantMap m_styles;
    QStringList m_names;
};
