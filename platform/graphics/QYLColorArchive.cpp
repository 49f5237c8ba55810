/*
 * Turns a colour into keyed-archive bytes and back. archivedColor wraps the colour in an
 * archivable object whose encodeWithCoder writes three keys, and the factory registered by
 * ensureRegistered reads the same three keys when colorFromArchive decodes. Both directions
 * register the class first, so callers need no setup. A change to a key or to its meaning has to
 * be made on both sides.
 */
#include "platform/graphics/QYLColorArchive.h"

#include <QVariantList>
#include <mutex>

void QYLArchivedColor::encodeWithCoder(KeyedArchiver &coder) const
{
    // The enumerator's number goes into the archive, so reordering Model would change the meaning
    // of archives already written.
    coder.encodeInt(QStringLiteral("model"), int(m_color.model()));
    QVariantList components;
    const QList<qreal> all = m_color.components();
    // components() ends with alpha, which has its own key; the loop stops before it. For RGB,
    // three of the four values are written.
    for (int i = 0; i < QYLColor::componentsPerModel(m_color.model()) && i < all.size(); ++i) components << double(all[i]);
    coder.encodeValue(QStringLiteral("components"), components);
    coder.encodeDouble(QStringLiteral("alpha"), m_color.alpha());
}

QSet<QString> QYLArchivedColor::allowedClasses() { return { className() }; }

void QYLArchivedColor::ensureRegistered()
{
    static std::once_flag once;
    // Threads arriving during the first call wait until the class is registered.
    std::call_once(once, [] {
        KeyedArchiver::registerClass(className(), [](KeyedUnarchiver &coder) -> KeyedArchivablePtr {
            const qint64 model = coder.decodeInt(QStringLiteral("model"));
            // Checked before the cast to Model below, which would accept any number.
            if (model < 0 || model > 2) {
                coder.fail(QStringLiteral("unknown colour model"));
                return nullptr;
            }
            QList<qreal> components;
            for (const QVariant &v : coder.decodeValue(QStringLiteral("components")).toList()) {
                bool ok = false;
                const double c = v.toDouble(&ok);
                if (!ok) {
                    coder.fail(QStringLiteral("colour component is not a number"));
                    return nullptr;
                }
                components << qBound(0.0, c, 1.0);
            }
            // An absent alpha is read as 1.
            components << qBound(0.0, coder.containsValue(QStringLiteral("alpha")) ? coder.decodeDouble(QStringLiteral("alpha")) : 1.0, 1.0);
            const QYLColor color = QYLColor::fromComponents(static_cast<QYLColor::Model>(model), components);
            if (!color.isValid()) {
                coder.fail(QStringLiteral("wrong number of colour components"));
                return nullptr;
            }
            return std::make_shared<QYLArchivedColor>(color);
        });
    });
}

QByteArray QYLArchivedColor::archivedColor(const QYLColor &color)
{
    // Empty bytes are refused by colorFromArchive(), so an invalid colour does not come back as a
    // colour.
    if (!color.isValid()) return {};
    ensureRegistered();
    return KeyedArchiver::archivedData(std::make_shared<QYLArchivedColor>(color));
}

bool QYLArchivedColor::colorFromArchive(const QByteArray &data, QYLColor *color)
{
    if (data.isEmpty()) return false;
    ensureRegistered();
    const auto decoded = KeyedUnarchiver::unarchivedObjectOfClass<QYLArchivedColor>(data, allowedClasses());
    if (!decoded) return false;
    // The pointer may be null when the caller only wants to know whether the bytes decode.
    if (color) *color = decoded->color();
    return true;
}
