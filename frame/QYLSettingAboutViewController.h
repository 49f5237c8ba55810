#pragma once
// The about screen: the product's version, a rating prompt, the maker's support, home,
// store and social pages (opened in the desktop browser), and "What's New".
#include "frame/QYLBaseViewController.h"
#include <QUrl>
#include <functional>

class QListWidget;
class QToolButton;
class QLabel;

struct QYLAboutLinks {
    QUrl supportPage = QUrl(QStringLiteral("https://folivex.example.org/support"));
    QUrl homePage = QUrl(QStringLiteral("https://folivex.example.org/"));
    QUrl storePage = QUrl(QStringLiteral("https://folivex.example.org/apps"));
    QUrl facebookPage = QUrl(QStringLiteral("https://www.facebook.com/folivex"));
    QUrl twitterPage = QUrl(QStringLiteral("https://twitter.com/folivex"));
    QString creditLine = QStringLiteral("Folivex is made by the Folivex developers.");
};

class QYLSettingAboutViewController : public QYLBaseViewController {
    Q_OBJECT
public:
    explicit QYLSettingAboutViewController(QWidget *parent = nullptr);

    QListWidget *tblView() const { return m_tblView; }
    void setTblView(QListWidget *table) { m_tblView = table; }
    // On phones: the button that opens the side menu; none on tablets.
    QToolButton *sideMenuButton() const { return m_sideMenuButton; }
    QLabel *headerLabel() const { return m_header; }
    QLabel *footerLabel() const { return m_footer; }

    static QYLAboutLinks links();
    static void setLinks(const QYLAboutLinks &links);
    // The rating prompt's rating alert (an outside component); nothing when unset.
    static void setRatingAlertHandler(std::function<void()> handler);

    void didSelectRow(int row);
    void showWelcome();
    void doCancel();

private:
    QListWidget *m_tblView = nullptr;
    QToolButton *m_sideMenuButton = nullptr;
    QLabel *m_header = nullptr;
    QLabel *m_footer = nullptr;
};
