#pragma once
// QYLPDFOSPageInfo: one page's geometry as the kit describes it: the page index, its box
// (unrotated, PDF units), its rotation in degrees, the box as shown after the rotation and
// the transform of the rotated box (QYLPageRotationTransform). The document provider makes
// one per page; it holds the provider weakly. Copyable and keyed-archivable under the keys
// "page", "pageRect" (the rectangle's text "{{x, y}, {w, h}}") and "rotation".
#include "platform/KeyedArchiver.h"

#include <QMetaType>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <memory>

class QYLPDFOSDocumentProvider;

class QYLPDFOSPageInfo : public KeyedArchivable {
public:
    // The rotation is normalised to 0, 90, 180 or 270 first; then the transform is computed.
    QYLPDFOSPageInfo(quint64 page, const QRectF &rect, qint64 rotation,
                     std::weak_ptr<QYLPDFOSDocumentProvider> documentProvider = {});
    ~QYLPDFOSPageInfo() override = default;

    quint64 page() const { return m_page; }
    QRectF pageRect() const { return m_pageRect; }
    // Stores the rectangle; the transform stays as it was until updatePageTransform or
    // setPageRotation.
    void setPageRect(const QRectF &rect) { m_pageRect = rect; }
    quint64 pageRotation() const { return m_pageRotation; }
    // Stores the value as given (450 stays 450) and recomputes the transform.
    void setPageRotation(quint64 rotation);
    QTransform pageRotationTransform() const { return m_pageRotationTransform; }
    std::weak_ptr<QYLPDFOSDocumentProvider> documentProvider() const { return m_documentProvider; }
    // The box with x/y and width/height exchanged for 90 and 270 degrees.
    QRectF rotatedPageRect() const;
    void updatePageTransform();

    // Equal pages, rectangles and rotations (the provider is not compared).
    bool isEqualToPageInfo(const QYLPDFOSPageInfo &other) const;
    bool operator==(const QYLPDFOSPageInfo &other) const { return isEqualToPageInfo(other); }
    quint64 hash() const;
    // A new page info of the same page, rectangle, rotation and provider.
    virtual std::shared_ptr<QYLPDFOSPageInfo> copy() const;
    QString description() const;

    // Keyed archiving.
    static constexpr char ClassName[] = "QYLPDFOSPageInfo";
    QString archiveClassName() const override { return QString::fromLatin1(ClassName); }
    void encodeWithCoder(KeyedArchiver &coder) const override;
    // Decodes a page info (without a provider); registered with the archiver by
    // registerArchiveClass (also done by every constructor).
    static std::shared_ptr<QYLPDFOSPageInfo> decode(KeyedUnarchiver &coder);
    static void registerArchiveClass();

    // The platform's text form of a rectangle, "{{x, y}, {w, h}}", and back (a zero
    // rectangle for text that is no rectangle).
    static QString stringFromRect(const QRectF &rect);
    static QRectF rectFromString(const QString &text);

private:
    quint64 m_page = 0;
    QRectF m_pageRect;
    quint64 m_pageRotation = 0;
    QTransform m_pageRotationTransform;
    std::weak_ptr<QYLPDFOSDocumentProvider> m_documentProvider;
};

using QYLPDFOSPageInfoPtr = std::shared_ptr<QYLPDFOSPageInfo>;
Q_DECLARE_METATYPE(std::shared_ptr<QYLPDFOSPageInfo>)

inline size_t qHash(const QYLPDFOSPageInfo &info, size_t seed = 0)
{
    return size_t(info.hash()) ^ seed;
}
