#pragma once
// The screen that stands as the window's root until the home frame is built: the
// dark background with a white spinner just below the centre, and nothing else.
#include <QWidget>

class QYLActivityIndicator;

class QYLLoadingViewController : public QWidget {
    Q_OBJECT
public:
    explicit QYLLoadingViewController(QWidget *parent = nullptr);

    QYLActivityIndicator *activityIndicator() const { return m_activityIndicator; }
    // The launch image's name for the device and orientation.
    static QString backgroundImage(bool tablet, bool landscape);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void updateBackground() {}
    QYLActivityIndicator *m_activityIndicator;
};
