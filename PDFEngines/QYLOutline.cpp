/*
 * Turns outline and bookmark trees into archive bytes and back. Each class's encodeWithCoder
 * writes its children as a list of variants, so a tree is written from the root down. Reading
 * completes the leaves first: an entry's kids are already decoded when it adopts them. Both
 * classes share one registration, which has to run before either direction.
 */
#include "PDFEngines/QYLOutline.h"

#include "pdfkit/values/QYLPDFValue.h"

#include <QVariantList>
#include <mutex>

namespace {

const QString kItems = QStringLiteral("items");
const QString kTitle = QStringLiteral("title");
const QString kAction = QStringLiteral("action");
const QString kKids = QStringLiteral("kids");
const QString kFileEntries = QStringLiteral("fileEntries");

QVariantList variantList(const QList<QYLOutlineItemPtr> &items)
{
    QVariantList list;
    list.reserve(items.size());
    for (const QYLOutlineItemPtr &item : items) list << QVariant::fromValue(item);
    return list;
}

// The entries of an archived list; false when one is not an outline item.
bool itemList(const QVariant &value, QList<QYLOutlineItemPtr> *out)
{
    // A value that cannot convert to a list counts as an empty one and succeeds. A null pointer or
    // another type stops the loop, but entries before it stay in `out`: for (item, number, item)
    // it holds one entry and the result is false, so callers must drop it.
    for (const QVariant &element : value.toList()) {
        auto item = element.value<QYLOutlineItemPtr>();
        if (!item) return false;
        out->append(item);
    }
    return true;
}

} // namespace

QYLOutlineItem::QYLOutlineItem()
{
    ensureRegistered();
}

void QYLOutlineItem::encodeWithCoder(KeyedArchiver &coder) const
{
    coder.encodeString(kTitle, m_title);
    // An absent list writes no key, while a present but empty one does, so the two stay distinct
    // after reading. The parent is not written; the decoder sets it again from the kids.
    if (m_kids) coder.encodeValue(kKids, variantList(*m_kids));
    if (m_action) coder.encodeObject(kAction, m_action);
    if (!m_fileEntries.isEmpty()) coder.encodeValue(kFileEntries, m_fileEntries);
}

void QYLOutlineItem::ensureRegistered()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QYLLinkActionGoTo::ensureRegistered();
        QYLPDFValue::addArchiveClass(QStringLiteral("QYLOutline"));
        QYLPDFValue::addArchiveClass(QStringLiteral("QYLOutlineItem"));
        KeyedArchiver::registerClass(QStringLiteral("QYLOutlineItem"), [](KeyedUnarchiver &coder) -> KeyedArchivablePtr {
            auto item = std::make_shared<QYLOutlineItem>();
            item->m_title = coder.decodeString(kTitle);
            if (coder.containsValue(kKids)) {
                QList<QYLOutlineItemPtr> kids;
                if (!itemList(coder.decodeValue(kKids), &kids)) {
                    coder.fail(QStringLiteral("an outline entry's kids hold something else"));
                    return nullptr;
                }
                // The link is weak, so parent and kid do not keep each other alive.
                for (const QYLOutlineItemPtr &kid : kids) kid->m_parent = item;
                item->m_kids = kids;
            }
            if (coder.containsValue(kAction)) item->m_action = coder.decodeObjectOfClass<QYLLinkAction>(kAction);
            if (coder.containsValue(kFileEntries)) item->m_fileEntries = coder.decodeValue(kFileEntries).toMap();
            return item;
        });
        KeyedArchiver::registerVariantType<QYLOutlineItem>(QStringLiteral("QYLOutlineItem"));
        KeyedArchiver::registerClass(QStringLiteral("QYLOutline"), [](KeyedUnarchiver &coder) -> KeyedArchivablePtr {
            QList<QYLOutlineItemPtr> items;
            if (!itemList(coder.decodeValue(kItems), &items)) {
                coder.fail(QStringLiteral("an outline's items hold something else"));
                return nullptr;
            }
            // Top-level entries are given no parent here, so parent() answers nullptr for them.
            return std::make_shared<QYLOutline>(items);
        });
        KeyedArchiver::registerVariantType<QYLOutline>(QStringLiteral("QYLOutline"));
    });
}

QYLOutline::QYLOutline()
{
    QYLOutlineItem::ensureRegistered();
}

QYLOutline::QYLOutline(const QList<QYLOutlineItemPtr> &items) : m_items(items)
{
    QYLOutlineItem::ensureRegistered();
}

void QYLOutline::encodeWithCoder(KeyedArchiver &coder) const
{
    coder.encodeValue(kItems, variantList(m_items));
}

QByteArray QYLOutline::archive(const QYLOutlinePtr &outline)
{
    // A null outline becomes empty bytes, which unarchive() turns back into nullptr.
    if (!outline) return {};
    QYLOutlineItem::ensureRegistered();
    return QYLPDFValue::archive(QVariant::fromValue(outline));
}

QYLOutlinePtr QYLOutline::unarchive(const QByteArray &data)
{
    if (data.isEmpty()) return nullptr;
    // Reading may be the first use of these classes in the process, before a constructor has
    // registered them.
    QYLOutlineItem::ensureRegistered();
    bool ok = false;
    const QVariant value = QYLPDFValue::unarchive(data, &ok);
    // An archive that decodes well but has another type at its root also ends as nullptr, through
    // the variant's failed conversion.
    return ok ? value.value<QYLOutlinePtr>() : nullptr;
}
