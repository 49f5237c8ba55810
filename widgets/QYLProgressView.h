#pragma once
// A modal panel over the application window: a title, a progress bar and a cancel
// button while a batch of items is processed. Workers may call incrementValue(),
// updateTitle() and closeProgressView() from any thread: the value is kept atomically
// and every widget change is made on the main thread.
#include "widgets/QYLWidgetSupport.h"
#include <QWidget>
#include <atomic>

class QLabel;
class QYLProgressBar;
class QYLGlossyButton;
class QYLProgressView;

class QYLProgressViewDelegate {
public:
    virtual ~QYLProgressViewDelegate() = default;
    virtual void QYLProgressViewOnCancelCopying(QYLProgressView *) {}
};

class QYLProgressView : public QWidget {
    Q_OBJECT
public:
    // `frame` is the overlay's frame in the window; an empty one covers the whole window.
    explicit QYLProgressView(const QRect &frame = QRect(), QWidget *parent = nullptr);
    ~QYLProgressView() override;

    // Set totalItems first. Lays the panel over the application's window.
    void showProgressView();
    void incrementValue();
    // The bar shows the current value (main thread).
    void updateProgressBar();
    void updateProgress();
    void setValue(float value);
    void updateTitle(const QString &title);
    void closeProgressView();
    void doCancel();
    // 1 portrait, 2 upside down, 3 landscape left, 4 landscape right.
    void updateUIWhenRotateToOrientation(int orientation);

    bool isShowing() const { return m_isShowing; }
    bool isCanceled() const { return m_isCanceled.load(); }
    QLabel *lblTitle() const { return m_lblTitle; }
    float value() const { return m_value.load(); }
    float maxValue() const { return m_maxValue.load(); }
    void setMaxValue(float v) { m_maxValue = v; }
    float offsetValue() const { return m_offsetValue.load(); }
    void setOffsetValue(float v) { m_offsetValue = v; }
    qint32 copiedItems() const { return m_copiedItems.load(); }
    void setCopiedItems(qint32 n) { m_copiedItems = n; }
    qint32 totalItems() const { return m_totalItems.load(); }
    void setTotalItems(qint32 n) { m_totalItems = n; }
    void setDelegate(QYLProgressViewDelegate *d) { m_delegate.set(d); }
    QYLProgressViewDelegate *delegate() const { return m_delegate.get(); }

    QWidget *panel() const { return m_panel; }
    QYLProgressBar *progressBar() const { return m_progressBar; }
    QYLGlossyButton *cancelButton() const { return m_btnClose; }
    // The panel's turn for the last orientation, in radians (desktop screens do not turn;
    // it is kept for the screens that ask).
    double panelRotation() const { return m_rotation; }

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void loadViewComponents();
    void loadProgressBar();
    void layoutPanel();
    void functionForCloseProgressView();

    QYLGlossyButton *m_btnClose = nullptr;
    QLabel *m_lblTitle = nullptr;
    QWidget *m_panel = nullptr;
    std::atomic<float> m_value{0};
    std::atomic<float> m_offsetValue{0.1f};
    QYLProgressBar *m_progressBar = nullptr;
    bool m_isShowing = false;
    std::atomic<qint32> m_totalItems{0};
    std::atomic<qint32> m_copiedItems{0};
    QYLWeakDelegate<QYLProgressViewDelegate> m_delegate;
    std::atomic<bool> m_isCanceled{false};
    std::atomic<float> m_maxValue{1};
    QRect m_frame;
    double m_rotation = 0;
};
