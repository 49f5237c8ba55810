#pragma once
// A grid cell: the cover (or the kind's icon) above the name and the modification date. A
// PDF without a cover asks the thumbnail queue for one while the user default
// "QYLGeneratingFileCovers" is above 0; the host puts the cover in when it is ready.
#include "library/QYLFileCell.h"

class QYLGridFileCell : public QYLFileCell {
    Q_OBJECT
public:
    explicit QYLGridFileCell(QObject *parent = nullptr);
    // 64 × 64 on phones, 128 × 128 on tablets.
    static QSizeF thumbSize();
    // The image name of an entity that shows no cover.
    static QString imageNameForFile(const QYLEntityFile &file);
    void loadImageForFile(const QYLEntityFile &file);

protected:
    void layoutSubviews() override;
    void updateThumbImage() override;
    void updateInfoLabel() override;
    QRectF checkboxFrame() const override;
};
