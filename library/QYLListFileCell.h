#pragma once
// A list row: the kind's small icon, the name (a pill of the tag colour when tagged) and the
// size on the right, a hairline under it. A folder's row shows "cell_arrow" in the accessory
// slot until the host sets another accessory. Rows never show covers nor ask for them.
#include "library/QYLFileCell.h"

class QYLListFileCell : public QYLFileCell {
    Q_OBJECT
public:
    explicit QYLListFileCell(QObject *parent = nullptr);
    void setFile(const QYLEntityFilePtr &file) override;
    static QString imageNameForFile(const QYLEntityFile &file);
    // The accessory's rectangle: its own size, centred vertically, 10 points from the right
    // edge, or just past the right edge in edit mode.
    QRectF computeAccessoryFrame() const;
    QRectF computeContentViewFrame() const;
    QRectF separatorFrame() const { return m_separator; }
    // The arrow every folder row shares.
    static QYLCellAccessoryPtr folderArrow();

protected:
    void layoutSubviews() override;
    void updateThumbImage() override;
    void updateInfoLabel() override;
    void paintCellParts(QPainter &painter) override;

private:
    QRectF m_separator;
};
