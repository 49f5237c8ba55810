/*
 * Keeps a page's box and rotation and derives from them the geometry for showing the page. The
 * rotated box is worked out at each call, while the transform is stored and is only as fresh as
 * the last updatePageTransform(), which the constructor and setPageRotation() run. Archiving
 * writes only the page, box and rotation; decoding goes through the constructor, which builds the
 * transform again.
 */
#include "pdfkit/document/QYLPDFOSPageInfo.h"
#include "pdfkit/helpers/QYLPDFOSGeometry.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>
#include <mutex>

namespace {

// A double as the platform truncates it to a signed 32-bit integer (saturating, so that
// huge or invalid values stay defined).
qint32 truncated32(double v)
{
    // NaN fails both range tests below and would reach the cast, which is undefined for it.
    if (std::isnan(v)) return 0;
    if (v >= double(std::numeric_limits<qint32>::max())) return std::numeric_limits<qint32>::max();
    if (v <= double(std::numeric_limits<qint32>::min())) return std::numeric_limits<qint32>::min();
    return qint32(v);
}

QString numberText(double v)
{
    // Seventeen significant digits bring a finite double back unchanged through rectFromString();
    // 612 is still written as "612".
    return QString::number(v, 'g', 17);
}

} // namespace

QYLPDFOSPageInfo::QYLPDFOSPageInfo(quint64 page, const QRectF &rect, qint64 rotation,
                                   std::weak_ptr<QYLPDFOSDocumentProvider> documentProvider)
    : m_page(page), m_pageRect(rect), m_pageRotation(quint64(QYLNormalizedRotation(rotation))),
      m_documentProvider(std::move(documentProvider))
{
    registerArchiveClass();
    updatePageTransform();
}

void QYLPDFOSPageInfo::setPageRotation(quint64 rotation)
{
    m_pageRotation = rotation;
    updatePageTransform();
}

QRectF QYLPDFOSPageInfo::rotatedPageRect() const
{
    // The stored rotation may exceed a full turn, so it is reduced here: 450 gives the box of 90.
    return QYLRotatedRect(qint64(m_pageRotation % 360), m_pageRect);
}

void QYLPDFOSPageInfo::updatePageTransform()
{
    m_pageRotationTransform = QYLPageRotationTransform(qint64(m_pageRotation % 360), rotatedPageRect());
}

bool QYLPDFOSPageInfo::isEqualToPageInfo(const QYLPDFOSPageInfo &other) const
{
    // Rotations are compared as stored: 450 and 90 differ, though they show the page alike.
    return m_pageRect == other.m_pageRect && m_pageRotation == other.m_pageRotation && m_page == other.m_page;
}

quint64 QYLPDFOSPageInfo::hash() const
{
    // A box of 0, 0, 612, 792 gives 612 ^ 792 = 380, so page 3 hashes to 383. Rotation is left
    // out, so infos that differ only in it share a hash.
    const qint32 bits = truncated32(m_pageRect.x()) ^ truncated32(m_pageRect.y()) ^ truncated32(m_pageRect.width()) ^
                        truncated32(m_pageRect.height());
    return m_page + quint64(qint64(bits));  // the XOR widened with its sign
}

std::shared_ptr<QYLPDFOSPageInfo> QYLPDFOSPageInfo::copy() const
{
    // The constructor would normalise the rotation, turning 450 into 90; setting it afterwards
    // keeps the stored value and recomputes the transform.
    auto c = std::make_shared<QYLPDFOSPageInfo>(m_page, m_pageRect, 0, m_documentProvider);
    c->setPageRotation(m_pageRotation);
    return c;
}

QString QYLPDFOSPageInfo::description() const
{
    return QStringLiteral("<%1 rect:%2 rotation:%3 rotatedPageRect:%4>")
        .arg(archiveClassName(), stringFromRect(m_pageRect), QString::number(m_pageRotation),
             stringFromRect(rotatedPageRect()));
}

void QYLPDFOSPageInfo::encodeWithCoder(KeyedArchiver &coder) const
{
    coder.encodeInt(QStringLiteral("page"), qint64(m_page));
    coder.encodeString(QStringLiteral("pageRect"), stringFromRect(m_pageRect));
    coder.encodeInt(QStringLiteral("rotation"), qint64(m_pageRotation));
}

std::shared_ptr<QYLPDFOSPageInfo> QYLPDFOSPageInfo::decode(KeyedUnarchiver &coder)
{
    const qint64 page = coder.decodeInt(QStringLiteral("page"));
    const QRectF rect = rectFromString(coder.decodeString(QStringLiteral("pageRect")));
    const qint64 rotation = coder.decodeInt(QStringLiteral("rotation"));
    // Tested while still signed, since the conversion to quint64 would turn -1 into a huge page
    // number.
    if (page < 0 || rotation < 0) {
        coder.fail(QStringLiteral("QYLPDFOSPageInfo: negative page or rotation"));
        return nullptr;
    }
    return std::make_shared<QYLPDFOSPageInfo>(quint64(page), rect, rotation);
}

void QYLPDFOSPageInfo::registerArchiveClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        KeyedArchiver::registerClass(QString::fromLatin1(ClassName),
                                     [](KeyedUnarchiver &coder) -> KeyedArchivablePtr { return decode(coder); });
        KeyedArchiver::registerVariantType<QYLPDFOSPageInfo>(QString::fromLatin1(ClassName));
    });
}

QString QYLPDFOSPageInfo::stringFromRect(const QRectF &rect)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(numberText(rect.x()), numberText(rect.y()), numberText(rect.width()), numberText(rect.height()));
}

QRectF QYLPDFOSPageInfo::rectFromString(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*\{\s*\{\s*([^,{}\s]+)\s*,\s*([^,{}\s]+)\s*\}\s*,\s*\{\s*([^,{}\s]+)\s*,\s*([^,{}\s]+)\s*\}\s*\}\s*$)"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch()) return QRectF(0, 0, 0, 0);
    double v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = m.captured(i + 1).toDouble(&ok);
        if (!ok) return QRectF(0, 0, 0, 0);
    }
    return QRectF(v[0], v[1], v[2], v[3]);
}
