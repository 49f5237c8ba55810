#pragma once
// QYLLinkAction: what following a link, an outline entry or a bookmark does. Its kind
// tells the actions apart; QYLLinkActionGoTo (kind 0) leads to a destination, given
// directly (linkDest) or by name (namedDest).
#include "PDFEngines/QYLLinkDest.h"
#include "platform/KeyedArchiver.h"

#include <QMetaType>
#include <QString>
#include <memory>

class QYLLinkAction : public KeyedArchivable {
public:
    enum Kind : qint32 { GoTo = 0 };
    virtual qint32 kind() const = 0;
};
using QYLLinkActionPtr = std::shared_ptr<QYLLinkAction>;

class QYLLinkActionGoTo;
using QYLLinkActionGoToPtr = std::shared_ptr<QYLLinkActionGoTo>;

class QYLLinkActionGoTo : public QYLLinkAction {
public:
    QYLLinkActionGoTo();
    static QYLLinkActionGoToPtr create() { return std::make_shared<QYLLinkActionGoTo>(); }

    qint32 kind() const override { return GoTo; }
    const QYLLinkDestPtr &linkDest() const { return m_linkDest; }
    void setLinkDest(const QYLLinkDestPtr &dest) { m_linkDest = dest; }
    // The destination's name, or a null string.
    const QString &namedDest() const { return m_namedDest; }
    void setNamedDest(const QString &name) { m_namedDest = name; }

    // Keys "linkDest" and "namedDest", each written when set.
    QString archiveClassName() const override { return QStringLiteral("QYLLinkActionGoTo"); }
    void encodeWithCoder(KeyedArchiver &coder) const override;
    // Registers the decoder with the keyed archiver and puts the class on the archive
    // whitelist of PDF values (done by the constructor too).
    static void ensureRegistered();

private:
    QYLLinkDestPtr m_linkDest;
    QString m_namedDest;
};

Q_DECLARE_METATYPE(std::shared_ptr<QYLLinkActionGoTo>)
