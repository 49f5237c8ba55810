#pragma once
// QYLAdjustViewController: one horizontal slider for a whole-number value and a grey label
// with the value, the content of a 200 x 50 popover. The owner sets the range and the
// starting value once the view is loaded; the delegate (held weakly) hears the chosen value
// when the user lets go of the slider.
//
// The slider is a QSlider over an integer range that stands for the value range in steps of
// 1 / kScale, and it does not track: it reports only when released (or moved by a key). On
// release the value is rounded to the nearest whole number, halves away from zero, set back
// on the slider, shown as "%d" and reported. setValue shows the value cut toward zero and
// leaves the slider where it was set; it reports nothing.
//
// The slider and the label exist once the view is loaded (`view()`, or the widget being
// shown): minimum, maximum and value set before that are lost, and read back as 0.
#include "widgets/QYLWidgetSupport.h"

#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QSize>
#include <QWidget>

class QYLAdjustViewController;

class QYLAdjustDelegate {
public:
    virtual ~QYLAdjustDelegate() = default;
    virtual void adjustViewControllerDidChangeValue(QYLAdjustViewController *controller, double value) = 0;
};

class QYLAdjustViewController : public QWidget {
    Q_OBJECT
public:
    // Slider steps per unit of the value.
    static constexpr int kScale = 100;

    explicit QYLAdjustViewController(QWidget *parent = nullptr);
    ~QYLAdjustViewController() override;

    // Loads the view (220 x 50) on first use and answers it (the controller itself).
    QWidget *view();
    bool isViewLoaded() const { return m_loaded; }
    QSize contentSizeForViewInPopover() const { return QSize(200, 50); }
    QSize sizeHint() const override { return m_loaded ? QSize(220, 50) : QWidget::sizeHint(); }

    void setDelegate(QYLAdjustDelegate *delegate) { m_delegate.set(delegate); }
    QYLAdjustDelegate *delegate() const { return m_delegate.get(); }

    double minValue() const;
    void setMinValue(double value);
    double maxValue() const;
    void setMaxValue(double value);
    double value() const;
    void setValue(double value);

    QSlider *slider() const { return m_slider; }
    QLabel *label() const { return m_label; }

    // The slider's action once it was released: snaps, shows and reports.
    void sliderValueChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void loadView();
    void showValue(double value);

    QPointer<QSlider> m_slider;
    QPointer<QLabel> m_label;
    QYLWeakDelegate<QYLAdjustDelegate> m_delegate;
    bool m_loaded = false;
};
