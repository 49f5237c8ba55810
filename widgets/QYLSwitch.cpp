/*
 * Paints a checkable button as a sliding switch and turns user clicks into valueChanged. The
 * checked state of QAbstractButton is the only state kept, so painting and isOn() read the same
 * value.
 */
#include "widgets/QYLSwitch.h"

#include <QPainter>
#include <QSignalBlocker>

QYLSwitch::QYLSwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    // clicked, unlike toggled, is not emitted by setChecked, so changes made in code do not arrive
    // here.
    connect(this, &QAbstractButton::clicked, this, [this](bool on) { emit valueChanged(on); });
}

void QYLSwitch::setOn(bool on, bool)
{
    // The blocker also silences toggled for outside listeners until the method returns.
    const QSignalBlocker blocker(this);
    setChecked(on);
    update();
}

void QYLSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    const qreal radius = track.height() / 2;
    const bool on = isChecked();
    // The colours may be set as the properties "onTintColor" and "tintColor" (the track's edge while off).
    const QColor onColor = property("onTintColor").value<QColor>().isValid() ? property("onTintColor").value<QColor>() : QColor(76, 217, 100);
    const QColor offEdge = property("tintColor").value<QColor>().isValid() ? property("tintColor").value<QColor>() : QColor(214, 214, 214);
    p.setPen(QPen(on ? onColor : offEdge, 1.5));
    p.setBrush(on ? onColor : QColor(Qt::white));
    p.drawRoundedRect(track, radius, radius);
    // At 51 by 31 the track is 48 by 28 and the knob 25 wide; its left edge is at 23 when on and 3
    // when off.
    const qreal d = track.height() - 3;
    const QRectF knob(on ? track.right() - d - 1.5 : track.left() + 1.5, track.top() + 1.5, d, d);
    p.setPen(QPen(QColor(0, 0, 0, 40), 1));
    p.setBrush(isDown() ? QColor(235, 235, 235) : QColor(Qt::white));
    p.drawEllipse(knob);
}
