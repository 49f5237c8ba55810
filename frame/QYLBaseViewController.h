#pragma once
// The base of many screens: a screen tracked by the analytics tracker (a view is
// reported when it is shown and has a screen name) that knows the container screen
// hosting it.
#include <QPointer>
#include <QWidget>

class QYLBaseViewController : public QWidget {
    Q_OBJECT
public:
    explicit QYLBaseViewController(QWidget *parent = nullptr);

    QWidget *hostedViewController() const { return m_hosted; }
    void setHostedViewController(QWidget *controller) { m_hosted = controller; }

    // The name reported to the analytics tracker when the screen appears (none: not reported).
    QString screenName() const { return m_screenName; }
    void setScreenName(const QString &name) { m_screenName = name; }

    // Rotation: the screen keeps portrait only.
    virtual bool shouldAutorotateToInterfaceOrientation(Qt::ScreenOrientation orientation) const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPointer<QWidget> m_hosted;
    QString m_screenName;
};
