#pragma once
// The outline and bookmark trees: QYLOutline holds the top-level entries, QYLOutlineItem
// one entry (its title, what it does and its children). The engines read them from the
// file and write them back whole; the document keeps a changed tree archived in its cache
// database until a save.
//
// The tree owns its entries through `items` and `kids`; `parent` is a weak link back,
// set again on every entry of `kids` when a tree is read from an archive.
//
// Archive keys: QYLOutline "items"; QYLOutlineItem "title", "action", "kids" and
// "fileEntries" (written only when there are some: the entry's dictionary values the model
// does not carry, kept so that rewriting the tree does not drop them). An archive without
// "fileEntries" reads back as an item without them.
#include "PDFEngines/QYLLinkAction.h"
#include "platform/KeyedArchiver.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

class QYLOutlineItem;
using QYLOutlineItemPtr = std::shared_ptr<QYLOutlineItem>;
class QYLOutline;
using QYLOutlinePtr = std::shared_ptr<QYLOutline>;

class QYLOutlineItem : public KeyedArchivable {
public:
    QYLOutlineItem();
    static QYLOutlineItemPtr create() { return std::make_shared<QYLOutlineItem>(); }

    const QString &title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    // A go-to action for entries the model understands; nullptr for none.
    const QYLLinkActionPtr &action() const { return m_action; }
    void setAction(const QYLLinkActionPtr &action) { m_action = action; }
    QYLOutlineItemPtr parent() const { return m_parent.lock(); }
    void setParent(const QYLOutlineItemPtr &parent) { m_parent = parent; }
    // The children in order; std::nullopt for an entry that has none.
    const std::optional<QList<QYLOutlineItemPtr>> &kids() const { return m_kids; }
    void setKids(const std::optional<QList<QYLOutlineItemPtr>> &kids) { m_kids = kids; }

    // PDF values of the entry as read from the file, by key: "A" (an action other than a
    // go-to action), "C" (colour) and "F" (style flags). Written back with the entry.
    const QVariantMap &fileEntries() const { return m_fileEntries; }
    void setFileEntries(const QVariantMap &entries) { m_fileEntries = entries; }

    QString archiveClassName() const override { return QStringLiteral("QYLOutlineItem"); }
    void encodeWithCoder(KeyedArchiver &coder) const override;
    // Registers QYLOutline and QYLOutlineItem with the keyed archiver and puts them, the
    // go-to action and the destination on the archive whitelist of PDF values (done by
    // the constructors too).
    static void ensureRegistered();

private:
    QString m_title;
    QYLLinkActionPtr m_action;
    std::weak_ptr<QYLOutlineItem> m_parent;
    std::optional<QList<QYLOutlineItemPtr>> m_kids;
    QVariantMap m_fileEntries;
};

class QYLOutline : public KeyedArchivable {
public:
    QYLOutline();
    // initWithItems:
    explicit QYLOutline(const QList<QYLOutlineItemPtr> &items);
    static QYLOutlinePtr create(const QList<QYLOutlineItemPtr> &items = {}) { return std::make_shared<QYLOutline>(items); }

    const QList<QYLOutlineItemPtr> &items() const { return m_items; }
    void setItems(const QList<QYLOutlineItemPtr> &items) { m_items = items; }

    QString archiveClassName() const override { return QStringLiteral("QYLOutline"); }
    void encodeWithCoder(KeyedArchiver &coder) const override;

    // The tree as a keyed archive of PDF values (root key "root"), and back; nullptr for
    // bytes that do not hold an outline.
    static QByteArray archive(const QYLOutlinePtr &outline);
    static QYLOutlinePtr unarchive(const QByteArray &data);

private:
    QList<QYLOutlineItemPtr> m_items;
};

Q_DECLARE_METATYPE(std::shared_ptr<QYLOutlineItem>)
Q_DECLARE_METATYPE(std::shared_ptr<QYLOutline>)
