#pragma once
// QYLLinkDest: where a link, an outline entry or a named destination leads: a page (by
// reference or by 0-based index) and how to show it.
#include "pdfkit/values/QYLIndirectObject.h"
#include "platform/KeyedArchiver.h"

#include <QMarginsF>
#include <QMetaType>
#include <memory>

class QYLLinkDest;
using QYLLinkDestPtr = std::shared_ptr<QYLLinkDest>;

class QYLLinkDest : public KeyedArchivable {
public:
    // The kinds, numbered as PDF destinations are. A new destination is of kind 0 (XYZ, no
    // coordinate given); entries the application makes use Fit.
    enum DestKind : qint32 { XYZ = 0, Fit = 1, FitH = 2, FitV = 3, FitR = 4, FitB = 5, FitBH = 6, FitBV = 7 };

    // Top, left, bottom and right of the destination.
    struct EdgeInsets {
        double top = 0, left = 0, bottom = 0, right = 0;
        bool operator==(const EdgeInsets &o) const = default;
    };

    QYLLinkDest();
    static QYLLinkDestPtr create() { return std::make_shared<QYLLinkDest>(); }

    const QYLIndirectObjectPtr &pageRef() const { return m_pageRef; }
    void setPageRef(const QYLIndirectObjectPtr &ref) { m_pageRef = ref; }
    bool isPageRef() const { return m_pageRef != nullptr; }
    qint64 pageNo() const { return m_pageNo; }
    void setPageNo(qint64 v) { m_pageNo = v; }
    qint32 destKind() const { return m_destKind; }
    void setDestKind(qint32 v) { m_destKind = v; }
    const EdgeInsets &edgeInsets() const { return m_edgeInsets; }
    void setEdgeInsets(const EdgeInsets &v) { m_edgeInsets = v; }
    bool changeLeft() const { return m_changeLeft; }
    void setChangeLeft(bool v) { m_changeLeft = v; }
    bool changeTop() const { return m_changeTop; }
    void setChangeTop(bool v) { m_changeTop = v; }
    bool changeZoom() const { return m_changeZoom; }
    void setChangeZoom(bool v) { m_changeZoom = v; }
    float zoom() const { return m_zoom; }
    void setZoom(float v) { m_zoom = v; }

    // Keys "pageNo", "pageRef", "destKind", "edgeInsets" (four reals: top, left, bottom,
    // right), "zoom", "changeLeft", "changeTop", "changeZoom".
    QString archiveClassName() const override { return QStringLiteral("QYLLinkDest"); }
    void encodeWithCoder(KeyedArchiver &coder) const override;
    // Registers the decoder with the keyed archiver (done by the constructor too).
    static void ensureRegistered();

private:
    QYLIndirectObjectPtr m_pageRef;
    qint64 m_pageNo = 0;
    qint32 m_destKind = XYZ;
    EdgeInsets m_edgeInsets;
    bool m_changeLeft = false;
    bool m_changeTop = false;
    bool m_changeZoom = false;
    float m_zoom = 0;
};

Q_DECLARE_METATYPE(std::shared_ptr<QYLLinkDest>)
