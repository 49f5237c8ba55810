#pragma once
// QYLTextItem: one text-search hit: a snippet of the page text, the range of the matched
// text inside it, the page index and the highlight path in page space (the union of the
// matched characters' boxes), which the item keeps.
#include <QPainterPath>
#include <QString>
#include <memory>

// A range of UTF-16 units: location and length.
struct QYLTextRange {
    qsizetype location = 0;
    qsizetype length = 0;
    qsizetype end() const { return location + length; }
    bool operator==(const QYLTextRange &o) const = default;
};

class QYLTextItem {
public:
    QYLTextItem(const QString &text, const QPainterPath &highlightPath, qint64 page)
        : m_text(text), m_highlightPath(highlightPath), m_page(page)
    {
    }
    // initWithText:highlightPath:andPage:
    static std::shared_ptr<QYLTextItem> create(const QString &text, const QPainterPath &highlightPath, qint64 page)
    {
        return std::make_shared<QYLTextItem>(text, highlightPath, page);
    }

    const QString &text() const { return m_text; }
    const QPainterPath &highlightPath() const { return m_highlightPath; }
    qint64 page() const { return m_page; }
    const QYLTextRange &searchTermRange() const { return m_searchTermRange; }
    void setSearchTermRange(const QYLTextRange &range) { m_searchTermRange = range; }

private:
    QString m_text;
    QPainterPath m_highlightPath;
    qint64 m_page = 0;
    QYLTextRange m_searchTermRange;
};
using QYLTextItemPtr = std::shared_ptr<QYLTextItem>;
