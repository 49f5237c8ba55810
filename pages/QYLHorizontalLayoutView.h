#pragma once
// A row that places its child widgets left to right in their order, from x 0 with no
// spacing, each centred vertically; positions are cut to whole points. Hidden children keep
// their place.
#include <QWidget>

class QYLHorizontalLayoutView : public QWidget {
    Q_OBJECT
public:
    explicit QYLHorizontalLayoutView(QWidget *parent = nullptr);
    void layoutSubviews();
    // The width the children take side by side.
    int contentWidth() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
};
