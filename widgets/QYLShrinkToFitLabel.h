#pragma once
// A one-line label whose text shrinks to fit its width, as a phone label that adjusts its font
// size to fit: the text is drawn in the label's font when it fits the contents rectangle
// (the rectangle less the contents margins, which leave room for what overlaps the label),
// else in the largest smaller pixel size that fits, down to a floor. Blanks around the text
// are padding for sizing the label and are not drawn.
#include <QLabel>

class QYLShrinkToFitLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr int kMinimumPixelSize = 6;
    explicit QYLShrinkToFitLabel(QWidget *parent = nullptr);
    // The font the text is drawn in now.
    QFont drawnFont() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
