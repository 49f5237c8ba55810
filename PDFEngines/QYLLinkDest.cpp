/*
 * Writes a link destination to a keyed archive and reads it back. encodeWithCoder and the decoder
 * lambda in ensureRegistered mirror each other key by key, so a key or type changed in one has to
 * change in the other. The constructor triggers the registration; code that decodes before it has
 * built a destination calls ensureRegistered first.
 */
#include "PDFEngines/QYLLinkDest.h"

#include "pdfkit/values/QYLPDFValue.h"

#include <QVariantList>
#include <mutex>

QYLLinkDest::QYLLinkDest()
{
    ensureRegistered();
}

void QYLLinkDest::encodeWithCoder(KeyedArchiver &coder) const
{
    coder.encodeInt(QStringLiteral("pageNo"), m_pageNo);
    // Without a reference no key is written, and the decoder then leaves m_pageRef null, so
    // isPageRef() is still false after a round trip.
    if (m_pageRef) coder.encodeObject(QStringLiteral("pageRef"), m_pageRef);
    coder.encodeInt(QStringLiteral("destKind"), m_destKind);
    coder.encodeValue(QStringLiteral("edgeInsets"), QVariantList { m_edgeInsets.top, m_edgeInsets.left,
                                                                  m_edgeInsets.bottom, m_edgeInsets.right });
    coder.encodeDouble(QStringLiteral("zoom"), m_zoom);
    coder.encodeBool(QStringLiteral("changeLeft"), m_changeLeft);
    coder.encodeBool(QStringLiteral("changeTop"), m_changeTop);
    coder.encodeBool(QStringLiteral("changeZoom"), m_changeZoom);
}

void QYLLinkDest::ensureRegistered()
{
    static std::once_flag once;
    // The decoder constructs a QYLLinkDest, whose constructor enters this same call_once, so it
    // must not run until the registration has finished.
    std::call_once(once, [] {
        QYLPDFValue::ensureRegistered();
        QYLPDFValue::addArchiveClass(QStringLiteral("QYLLinkDest"));
        KeyedArchiver::registerClass(QStringLiteral("QYLLinkDest"), [](KeyedUnarchiver &coder) -> KeyedArchivablePtr {
            auto dest = std::make_shared<QYLLinkDest>();
            dest->m_pageNo = coder.decodeInt(QStringLiteral("pageNo"));
            if (coder.containsValue(QStringLiteral("pageRef")))
                dest->m_pageRef = coder.decodeObjectOfClass<QYLIndirectObject>(QStringLiteral("pageRef"));
            dest->m_destKind = static_cast<qint32>(coder.decodeInt(QStringLiteral("destKind")));
            const QVariantList insets = coder.decodeValue(QStringLiteral("edgeInsets")).toList();
            // The four numbers are told apart by position alone; a list of another length leaves
            // the insets at 0.
            if (insets.size() == 4)
                dest->m_edgeInsets = { insets[0].toDouble(), insets[1].toDouble(), insets[2].toDouble(), insets[3].toDouble() };
            dest->m_zoom = static_cast<float>(coder.decodeDouble(QStringLiteral("zoom")));
            dest->m_changeLeft = coder.decodeBool(QStringLiteral("changeLeft"));
            dest->m_changeTop = coder.decodeBool(QStringLiteral("changeTop"));
            dest->m_changeZoom = coder.decodeBool(QStringLiteral("changeZoom"));
            return dest;
        });
        KeyedArchiver::registerVariantType<QYLLinkDest>(QStringLiteral("QYLLinkDest"));
    });
}
