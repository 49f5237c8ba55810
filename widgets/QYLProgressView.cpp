/*
 * Covers the application's window with a dimmed overlay that holds a title, a progress bar and a
 * cancel button. The total has to be set before showProgressView(), which turns it into the step
 * that incrementValue() adds. Increments can come from a worker: they change an atomic value and
 * post the bar's redraw to the main thread, as title changes and closing do. Cancelling sets a
 * flag that makes later increments do nothing until the view is shown again.
 */
#include "widgets/QYLProgressView.h"
#include "widgets/QYLGlossyButton.h"
#include "widgets/QYLProgressBar.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLLocalized.h"
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <cmath>

QYLProgressView::QYLProgressView(const QRect &frame, QWidget *parent) : QWidget(parent), m_frame(frame)
{
    // A hidden widget gets its resize event when it is shown, so layoutPanel() does not run here
    // before m_panel exists.
    if (!frame.isEmpty()) setGeometry(frame);
    loadViewComponents();
}

QYLProgressView::~QYLProgressView() = default;

void QYLProgressView::loadViewComponents()
{
    setAttribute(Qt::WA_AcceptTouchEvents);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 0, int(0.6 * 255)));
    setPalette(pal);

    const bool tablet = !QYLWidgetSupport::isPhone();
    m_panel = new QWidget(this);
    m_panel->resize(tablet ? 500 : 300, 100);
    m_panel->setObjectName(QStringLiteral("QYLProgressPanel"));
    // The selector names the object, so the black rounded background does not spread to the label
    // and button inside.
    m_panel->setStyleSheet(QStringLiteral("#QYLProgressPanel { background: black; border-radius: 10px; }"));
    m_panel->setAttribute(Qt::WA_StyledBackground);

    m_lblTitle = new QLabel(m_panel);
    m_lblTitle->setTextFormat(Qt::PlainText);
    m_lblTitle->setGeometry(0, 10, m_panel->width(), 30);
    m_lblTitle->setAlignment(Qt::AlignCenter);
    m_lblTitle->setFont(QYLWidgetSupport::boldSystemFont(20));
    m_lblTitle->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    m_lblTitle->setText(QYLLocalized("Please wait..."));

    m_btnClose = new QYLGlossyButton(m_panel);
    m_btnClose->setGeometry(m_panel->width() - 70, 45, 60, 30);
    m_btnClose->setText(QYLLocalized("Cancel"));
    m_btnClose->setFont(QYLWidgetSupport::boldSystemFont(13));
    m_btnClose->setTintColor(Qt::red);
    m_btnClose->setLabelColor(Qt::white);
    connect(m_btnClose, &QAbstractButton::clicked, this, [this] { doCancel(); });
    loadProgressBar();
    layoutPanel();
}

void QYLProgressView::loadProgressBar()
{
    m_value = 0;
    m_offsetValue = 0.1f;
    m_maxValue = 1;
    m_totalItems = 0;
    m_copiedItems = 0;
    m_progressBar = new QYLProgressBar(m_panel);
    // On the 300-wide panel the bar is 210 wide and ends at 220, 10 short of the button at 230.
    m_progressBar->setGeometry(10, 50, m_panel->width() - 90, QYLProgressBar::kDefaultHeight);
    m_progressBar->setOuterColor(Qt::gray);
    m_progressBar->setInnerColor(Qt::lightGray);
    updateUIWhenRotateToOrientation(1);
}

void QYLProgressView::layoutPanel()
{
    // The panel sits in the middle of the overlay (the middle of a 768 × 1024 tablet
    // screen or a 320 × 480 phone screen in the original layout).
    const QSize s = m_panel->size();
    m_panel->move((width() - s.width()) / 2, (height() - s.height()) / 2);
}

void QYLProgressView::resizeEvent(QResizeEvent *) { layoutPanel(); }

void QYLProgressView::showProgressView()
{
    m_value = 0;
    m_progressBar->setProgress(0);
    // Four items give a step of 0.25; a total set after this point leaves the step as it is until
    // the next show.
    const qint32 total = m_totalItems.load();
    // No items: nothing to step through, and no division by zero.
    m_offsetValue = total > 0 ? 1.0f / float(total) : 0.0f;
    if (QWidget *window = QYLWidgetSupport::keyWindow()) {
        // setParent() hides a widget, so this comes before show().
        if (window != this && parentWidget() != window) setParent(window);
        setGeometry(m_frame.isEmpty() ? window->rect() : m_frame);
    }
    layoutPanel();
    show();
    raise();
    m_isShowing = true;
    m_isCanceled = false;
}

void QYLProgressView::incrementValue()
{
    if (m_isCanceled.load()) return;
    m_value.fetch_add(m_offsetValue.load());
    QPointer<QYLProgressView> self(this);
    dispatchMainAsync([self] {
        if (self) self->updateProgressBar();
    });
}

void QYLProgressView::updateProgressBar() { m_progressBar->setProgress(m_value.load()); }

void QYLProgressView::updateProgress()
{
    const float v = m_value.fetch_add(m_offsetValue.load()) + m_offsetValue.load();
    m_progressBar->setProgress(v);
    if (v > m_maxValue.load()) m_value = m_maxValue.load();
}

void QYLProgressView::setValue(float value)
{
    if (value == m_value.load()) return;
    m_value = value;
    const float max = m_maxValue.load();
    m_progressBar->setProgress(max != 0 ? value / max : 0);
}

void QYLProgressView::updateTitle(const QString &title)
{
    QPointer<QYLProgressView> self(this);
    auto apply = [self, title] {
        if (!self) return;
        self->m_lblTitle->setText(title);
        self->m_lblTitle->update();
    };
    // On the main thread the new text can be read back at once; from a worker it arrives later
    // with the posted call.
    if (isMainThread()) {
        m_lblTitle->setText(title);
        dispatchMainAsync([self] {
            if (self) self->m_lblTitle->update();
        });
    } else {
        dispatchMainAsync(apply);
    }
}

void QYLProgressView::closeProgressView()
{
    QPointer<QYLProgressView> self(this);
    // The first hop reaches the main thread, whose event loop runs the timer. With the view as its
    // context, the timer does not fire once the view is gone.
    dispatchMainAsync([self] {
        if (!self) return;
        QTimer::singleShot(500, self.data(), [self] {
            if (self) self->functionForCloseProgressView();
        });
    });
}

void QYLProgressView::functionForCloseProgressView()
{
    hide();
    // Once detached, the view is no longer deleted along with the window; showProgressView()
    // attaches it again.
    if (parentWidget()) setParent(nullptr);
    m_isShowing = false;
}

void QYLProgressView::doCancel()
{
    // The delegate hears of it before the flag is set. The overlay stays up until
    // closeProgressView() is called.
    if (auto *d = m_delegate.get()) d->QYLProgressViewOnCancelCopying(this);
    m_isCanceled = true;
    m_lblTitle->setText(QYLLocalized("Canceling..."));
}

// Just stores the angle; nothing here is drawn turned, and an unknown value keeps the last one.
void QYLProgressView::updateUIWhenRotateToOrientation(int orientation)
{
    switch (orientation) {
    case 1: m_rotation = 0; break;
    case 2: m_rotation = M_PI; break;
    case 3: m_rotation = M_PI / 2; break;
    case 4: m_rotation = -M_PI / 2; break;
    default: break;
    }
}
