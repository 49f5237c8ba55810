#pragma once
// The about screen: the product's version, a rating prompt, the maker's support, home,
// store and social pages (opened in the desktop browser), and "What's New". On phones
// its navigation bar holds the button that opens the side menu.
#include "frame/QYLBaseViewController.h"
#include <QUrl>

class QListWidget;
class QToolButton;
class QLabel;

// The settings that hold the maker's pages. Each is empty until the project sets it; a
// row whose page is empty, or is not an http or https address, is hidden.
namespace QYLAboutSettings {
inline constexpr const char *kSupportPage = "QYLAboutSupportPageURL";
inline constexpr const char *kHomePage = "QYLAboutHomePageURL";
inline constexpr const char *kStorePage = "QYLAboutStorePageURL";
inline constexpr const char *kFacebookPage = "QYLAboutFacebookPageURL";
inline constexpr const char *kTwitterPage = "QYLAboutTwitterPageURL";
}

struct QYLAboutLinks {
    QUrl supportPage, homePage, storePage, facebookPage, twitterPage;
    QString creditLine = QStringLiteral("Folivex is made by the Folivex developers.");
};

class QYLSettingAboutViewController : public QYLBaseViewController {
    Q_OBJECT
public:
    enum Row { VersionRow = 0, RatingRow, SupportRow, HomePageRow, StoreRow, FacebookRow, TwitterRow, RowCount };

    explicit QYLSettingAboutViewController(QWidget *parent = nullptr);

    QListWidget *tblView() const { return m_tblView; }
    void setTblView(QListWidget *table) { m_tblView = table; }
    // On phones: the button that opens the side menu (the bar's left item); none on tablets.
    QToolButton *sideMenuButton() const { return m_sideMenuButton; }
    QLabel *headerLabel() const { return m_header; }
    QLabel *footerLabel() const { return m_footer; }

    // The maker's pages as the user defaults hold them now (empty where unset or not a web address).
    static QYLAboutLinks links();

    void didSelectRow(int row);
    void showWelcome();
    void doCancel();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Shows the rows of the pages that are set and hides the others (rows keep their indexes).
    void refreshLinkRows();
    QListWidget *m_tblView = nullptr;
    QToolButton *m_sideMenuButton = nullptr;
    QLabel *m_header = nullptr;
    QLabel *m_footer = nullptr;
};
