#pragma once
// The side menu of phones: Search, Settings and Info, each forwarded to the home
// screen, after which the side-panel container shows its centre panel again.
#include "frame/QYLSettingsViewController.h"
#include <QPointer>
#include <QWidget>

class QLabel;
class QListWidget;
class QYLHomeViewController;

// One row of the menu: an icon and a text, moved right a little.
class QYLLeftMenuCell : public QWidget {
    Q_OBJECT
public:
    QYLLeftMenuCell(const QIcon &icon, const QString &text, QWidget *parent = nullptr);
    QLabel *imageView() const { return m_image; }
    QLabel *textLabel() const { return m_text; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutSubviews();
    QLabel *m_image;
    QLabel *m_text;
};

class QYLLeftMenuViewController : public QWidget, public QYLSettingsViewControllerDelegate {
    Q_OBJECT
public:
    explicit QYLLeftMenuViewController(QWidget *parent = nullptr);

    QYLHomeViewController *homeViewController() const;
    void setHomeViewController(QYLHomeViewController *home);
    QListWidget *tableview() const { return m_tableview; }

    void doSearch(QObject *sender = nullptr);
    void doSetting(QObject *sender = nullptr);
    void doInfo(QObject *sender = nullptr);
    void doFeedback(QObject *sender = nullptr);
    void settingsViewControllerDidEnd(QYLSettingsViewController *controller) override;

    static constexpr int kRowHeight = 44;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showCenterPanel();
    void styleNavigationBar();
    QListWidget *m_tableview;
    QPointer<QWidget> m_home;   // the home screen (held weakly)
    QPointer<QYLSettingsViewController> m_appSettingsViewController;
};
