#pragma once
// An on/off switch: a rounded track with a knob, green while on (or the colour of the
// property "onTintColor"; "tintColor" is the edge while off). A click toggles it and
// emits valueChanged; setOn changes it without a signal.
#include <QAbstractButton>

class QYLSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit QYLSwitch(QWidget *parent = nullptr);
    bool isOn() const { return isChecked(); }
    // `animated` is accepted for the callers' sake; the knob moves at once.
    void setOn(bool on, bool animated = false);
    QSize sizeHint() const override { return QSize(51, 31); }

signals:
    void valueChanged(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;
};
