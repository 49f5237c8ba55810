/*
 * Turns a record of copied pages into clipboard bytes and back. Writing archives a copy of the
 * record through encodeWithCoder; reading goes from the clipboard's bytes through the unarchiver
 * to decodeRecord, which checks each field before it builds a record. Both directions first
 * register the decoder under the class name, and both use the same two keys.
 */
#include "pages/QYLPagePasteData.h"
#include "platform/AppPaths.h"

#include <QCborValue>
#include <QDir>
#include <QMimeData>
#include <algorithm>
#include <mutex>

const QString QYLPagePasteData::kPasteboardType = QStringLiteral("com.kestrelon.qylantha.PasterBoard.Pages");
const QString QYLPagePasteData::kClassName = QStringLiteral("QYLPagePasteData");

namespace {
// Written by encodeWithCoder and looked up by decodeRecord, so a changed spelling makes archives
// written earlier fail with "missing field".
const QString kPathKey = QStringLiteral("documentPath");
const QString kPagesKey = QStringLiteral("pageIndexs");

KeyedArchivablePtr decodeRecord(KeyedUnarchiver &coder)
{
    if (!coder.containsValue(kPathKey) || !coder.containsValue(kPagesKey)) {
        coder.fail(QStringLiteral("missing field"));
        return nullptr;
    }
    const QVariant path = coder.decodeValue(kPathKey);
    const QVariant pages = coder.decodeValue(kPagesKey);
    if (coder.failed() || path.typeId() != QMetaType::QString || pages.typeId() != QMetaType::QVariantList) {
        coder.fail(QStringLiteral("unexpected field"));
        return nullptr;
    }
    QList<qint64> numbers;
    for (const QVariant &v : pages.toList()) {
        // The type is checked before converting because QVariant would also turn a string or a
        // double into a number. One bad entry rejects the whole record; an empty list passes.
        const int type = v.typeId();
        if (type != QMetaType::LongLong && type != QMetaType::Int && type != QMetaType::ULongLong
            && type != QMetaType::UInt) {
            coder.fail(QStringLiteral("page number is not an integer"));
            return nullptr;
        }
        const qint64 n = v.toLongLong();
        if (n < 0) {
            coder.fail(QStringLiteral("negative page number"));
            return nullptr;
        }
        numbers << n;
    }
    auto record = std::make_shared<QYLPagePasteData>();
    record->setDocumentPath(path.toString());
    record->setPageIndexs(numbers);
    return record;
}

// Runs the registration once per process, even when several threads arrive together.
void registerOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { KeyedArchiver::registerClass(QYLPagePasteData::kClassName, &decodeRecord); });
}
}

void QYLPagePasteData::setPageIndexs(const QList<qint64> &pages)
{
    // Sorting comes first because std::unique drops only adjacent repeats: 4, 1, 4 becomes 1, 4, 4
    // and then 1, 4. Decoded lists pass through here too.
    m_pageIndexs = pages;
    std::sort(m_pageIndexs.begin(), m_pageIndexs.end());
    m_pageIndexs.erase(std::unique(m_pageIndexs.begin(), m_pageIndexs.end()), m_pageIndexs.end());
}

std::shared_ptr<QYLPagePasteData> QYLPagePasteData::copy() const
{
    auto other = std::make_shared<QYLPagePasteData>();
    other->setDocumentPath(m_documentPath);
    other->setPageIndexs(m_pageIndexs);
    return other;
}

void QYLPagePasteData::encodeWithCoder(KeyedArchiver &coder) const
{
    QVariantList pages;
    for (qint64 n : m_pageIndexs) pages << QVariant::fromValue<qint64>(n);
    coder.encodeString(kPathKey, m_documentPath);
    coder.encodeValue(kPagesKey, pages);
}

QByteArray QYLPagePasteData::archivedData() const
{
    registerOnce();
    // The archiver is handed a shared pointer, so a fresh copy lets this work on a record that no
    // shared pointer owns.
    return KeyedArchiver::archivedData(copy());
}

std::shared_ptr<QYLPagePasteData> QYLPagePasteData::fromArchivedData(const QByteArray &data)
{
    registerOnce();
    if (data.isEmpty()) return nullptr;
    return KeyedUnarchiver::unarchivedObjectOfClass<QYLPagePasteData>(data, {kClassName});
}

std::shared_ptr<QYLPagePasteData> QYLPagePasteData::fromMimeData(const QMimeData *mime)
{
    if (!mime || !mime->hasFormat(kPasteboardType)) return nullptr;
    return fromArchivedData(mime->data(kPasteboardType));
}

QString QYLPagePasteData::pageFilePath()
{
    return QDir(AppPaths::library()).filePath(QStringLiteral("PasteBoard.pdf"));
}
