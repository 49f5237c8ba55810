#pragma once
// A loading alert: an alert with a spinning activity indicator, or with a progress bar
// and a percent readout. One shared activity alert serves the whole application.
#include "widgets/AlertView.h"

class QProgressBar;
class QLabel;
class QTimer;

// A small spinning indicator (the alert's activity form).
class VUQActivityIndicatorView : public QWidget {
    Q_OBJECT
public:
    explicit VUQActivityIndicatorView(QWidget *parent = nullptr);
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;
    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer *m_timer;
    int m_step = 0;
};

class VUQLoadingView : public AlertView {
    Q_OBJECT
public:
    // The shared activity alert titled "Loading...". Made on first use (main thread),
    // never released.
    static VUQLoadingView *defaultLoadingView();

    // Activity alert with these texts and a spinning indicator at (129, 50).
    static VUQLoadingView *initWithActivityIndicator(const QString &title, const QString &message,
                                                     AlertViewDelegate *delegate,
                                                     const QString &cancelButtonTitle,
                                                     const QString &otherButtonTitle, QWidget *parent = nullptr);
    static VUQLoadingView *initWithActivityIndicatorTitle(const QString &title, QWidget *parent = nullptr);
    // Progress alert without buttons: a percent readout above a bar, kept at the bottom.
    static VUQLoadingView *initWithProgressViewTitle(const QString &title, const QString &message,
                                                     QWidget *parent = nullptr);
    // Alert whose message is followed by a blank line and a bar at (12, 80, 260, 30)
    // that the caller drives through getProgressView(); isProgress() stays false.
    static VUQLoadingView *initWithProgressViewTitle(const QString &title, const QString &message,
                                                     AlertViewDelegate *delegate,
                                                     const QString &cancelButtonTitle,
                                                     const QString &otherButtonTitle = QString(),
                                                     QWidget *parent = nullptr);

    // Dismisses the alert as if button 0 were tapped.
    void close();
    // Progress alerts only: moves the bar to `fraction` (0..1) and shows it in percent.
    void updateProgress(float fraction);
    // Sets the title and answers the alert (set and show in one expression).
    VUQLoadingView *loadingTitle(const QString &title);
    QProgressBar *getProgressView() const { return m_progressView; }

    QProgressBar *progressView() const { return m_progressView; }
    QLabel *progressLabel() const { return m_progressLabel; }
    bool isProgress() const { return m_isProgress; }
    VUQActivityIndicatorView *activityIndicator() const { return m_indicator; }
    // The fraction in the percent style of the current locale (0.5 → "50%").
    static QString formatPercent(double fraction);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    VUQLoadingView(const QString &title, const QString &message, AlertViewDelegate *delegate,
                   const QString &cancelButtonTitle, const QStringList &others, QWidget *parent);
    void layoutSubviews();

    QProgressBar *m_progressView = nullptr;
    QLabel *m_progressLabel = nullptr;
    VUQActivityIndicatorView *m_indicator = nullptr;
    bool m_isProgress = false;
};
