/*
 * Couples a slider held in integer steps with a label showing whole numbers, and tells a delegate
 * what the user chose. Values pass through toSteps on the way to the slider and fromSteps on the
 * way back, so the slider is where the value is kept. The children are made on the first view()
 * call or show, and the setters do nothing before that. Changes made by code run with the slider's
 * signals blocked, so they do not reach the delegate as a choice by the user.
 */
#include "tools/QYLAdjustViewController.h"

#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QResizeEvent>
#include <QShowEvent>
#include <cmath>
#include <limits>

namespace {
// 7.25 becomes 725 steps. NaN and infinity become 0, and the clamp comes before the cast because
// converting an out-of-range double to int is undefined.
int toSteps(double value)
{
    // The slider holds single-precision values, like the one it stands for.
    const double steps = std::round(double(float(value)) * QYLAdjustViewController::kScale);
    if (!std::isfinite(steps)) return 0;
    const double limit = double(std::numeric_limits<int>::max() / 2);
    return int(std::clamp(steps, -limit, limit));
}

double fromSteps(int steps) { return double(steps) / QYLAdjustViewController::kScale; }

// "%d" of a value cut toward zero.
QString wholeText(double value)
{
    // 99.9 gives 99, and -0.5 gives 0 because the integer drops the sign of a zero.
    const double t = std::trunc(value);
    if (!std::isfinite(t)) return QStringLiteral("0");
    return QString::number(qint64(t));
}
} // namespace

QYLAdjustViewController::QYLAdjustViewController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("AdjustView"));
}

QYLAdjustViewController::~QYLAdjustViewController() = default;

QWidget *QYLAdjustViewController::view()
{
    if (!m_loaded) loadView();
    return this;
}

void QYLAdjustViewController::loadView()
{
    m_loaded = true;
    resize(220, 50);
    setAutoFillBackground(false);

    auto *slider = new QSlider(Qt::Horizontal, this);
    slider->setObjectName(QStringLiteral("AdjustSlider"));
    // The view inset by 5 points, centred at (110, 20).
    const QRectF inset = QRectF(0, 0, 220, 50).adjusted(5, 5, -5, -5);
    QRectF frame(0, 0, inset.width(), inset.height());
    frame.moveCenter(QPointF(110, 20));
    slider->setGeometry(frame.toRect());
    // Steps 100 to 10000. Set before the connection below, so that the value's move from 0 up to
    // the minimum is not reported.
    slider->setRange(toSteps(1), toSteps(100));
    slider->setSingleStep(kScale);
    slider->setPageStep(kScale);
    // Reports only when the user lets go.
    slider->setTracking(false);
    connect(slider, &QSlider::valueChanged, this, [this] { sliderValueChanged(); });
    m_slider = slider;

    auto *label = new QLabel(QStringLiteral("100"), this);
    label->setObjectName(QStringLiteral("AdjustLabel"));
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgbF(0.4667f, 0.4667f, 0.4667f));
    label->setPalette(palette);
    label->setAutoFillBackground(false);
    // Centred at (0, 30) while it has no size, then sized to fit "100" from there.
    label->adjustSize();
    label->move(0, 30);
    m_label = label;
}

void QYLAdjustViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The slider keeps its 5-point insets as the view takes the popover's width; the label,
    // at the left edge, keeps its place.
    if (m_slider) m_slider->setGeometry(5, m_slider->y(), std::max(0, width() - 10), m_slider->height());
}

void QYLAdjustViewController::showEvent(QShowEvent *event)
{
    if (!m_loaded) loadView();
    QWidget::showEvent(event);
    // Replaces the label's initial 100 by the value the slider really has, which starts at the
    // minimum.
    if (m_label && m_slider) m_label->setText(wholeText(value()));
}

double QYLAdjustViewController::minValue() const { return m_slider ? fromSteps(m_slider->minimum()) : 0; }

void QYLAdjustViewController::setMinValue(double value)
{
    if (!m_slider) return;
    // A new minimum can push the current value up, and the blocker keeps that from being reported.
    // Qt also raises the maximum when the minimum passes it.
    const QSignalBlocker block(m_slider);
    m_slider->setMinimum(toSteps(value));
}

double QYLAdjustViewController::maxValue() const { return m_slider ? fromSteps(m_slider->maximum()) : 0; }

void QYLAdjustViewController::setMaxValue(double value)
{
    if (!m_slider) return;
    const QSignalBlocker block(m_slider);
    m_slider->setMaximum(toSteps(value));
}

double QYLAdjustViewController::value() const { return m_slider ? fromSteps(m_slider->value()) : 0; }

void QYLAdjustViewController::setValue(double value)
{
    if (!m_slider) return;
    {
        const QSignalBlocker block(m_slider);
        // The slider clamps to its range, so the range has to be set first.
        m_slider->setValue(toSteps(value));
    }
    if (m_label) m_label->setText(wholeText(value));
}

void QYLAdjustViewController::sliderValueChanged()
{
    if (!m_slider) return;
    // std::round goes away from zero at halves.
    const double v = std::round(value());
    {
        // 42.37 is put back as 42, step 4200. Unblocked, that would call this method again.
        const QSignalBlocker block(m_slider);
        m_slider->setValue(toSteps(v));
    }
    showValue(v);
    if (QYLAdjustDelegate *d = delegate()) d->adjustViewControllerDidChangeValue(this, v);
}

void QYLAdjustViewController::showValue(double value)
{
    if (m_label) m_label->setText(wholeText(value));
}
