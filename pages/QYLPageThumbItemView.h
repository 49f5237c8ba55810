#pragma once
// A page cell of the page grid, painted rather than a widget a page (a document may have
// thousands): the thumbnail scaled to fit with its aspect kept on a white ground, the page
// number on a grey label at the bottom, the checkmark at the thumbnail's top right while
// selected, and a light blue wash while pressed. Sizes follow the device idiom (the
// desktop counts as a tablet). The grid's delegate sets one up for each paint.
#include <QImage>
#include <QRectF>
#include <QString>
#include <optional>

class QPainter;

class QYLPageThumbItemView {
public:
    explicit QYLPageThumbItemView(const QRectF &frame = QRectF());

    void setFrame(const QRectF &frame);
    QRectF frame() const { return m_frame; }
    void prepareForReuse();

    void setPageNo(qint64 pageNo);
    qint64 pageNo() const { return m_pageNo; }
    QString pageNoText() const { return m_pageNoText; }

    QImage thumbImage() const { return m_image; }
    void setThumbImage(const QImage &image);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted) { m_highlighted = highlighted; }

    void layoutSubviews();
    // In the cell's coordinates (its frame's origin is 0, 0).
    QRectF imageThumbFrame() const { return m_imageFrame; }
    QRectF pageNoLabelFrame() const { return m_labelFrame; }
    // Present while selected; in the cell's coordinates (the design's are the image view's).
    std::optional<QRectF> checkmarkFrame() const;
    double pageNoFontSize() const;

    // Paints the cell with its frame's origin at `origin` of the painter.
    void paint(QPainter *painter) const;

    static QImage checkmarkImage(const QSizeF &size, double scale);

private:
    QRectF m_frame;
    qint64 m_pageNo = 0;
    QString m_pageNoText = QStringLiteral("1");
    QImage m_image;
    bool m_selected = false;
    bool m_highlighted = false;
    QRectF m_imageFrame;
    QRectF m_labelFrame;
};
