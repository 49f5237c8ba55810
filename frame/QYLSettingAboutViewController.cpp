/*
 * Builds a list of fixed rows, five of which open web pages whose addresses come from the user
 * defaults. webLink turns a stored value that is not a web address into an empty URL, and
 * refreshLinkRows hides the rows without a page: on construction, on each show and whenever one of
 * the stored addresses changes. A tapped row reads the addresses again before opening one. Rows
 * are told apart by position alone, so the order of the texts, the row constants and the list of
 * pages must agree.
 */
#include "frame/QYLSettingAboutViewController.h"
#include "frame/NavigationController.h"
#include "frame/QYLSidePanelController.h"
#include "frame/AnalyticsHelper.h"
#include "frame/QYLHtmlInfoViewController.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLHostedServices.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString kProduct = QStringLiteral("Folivex 4");

// The keys whose change refreshes the rows. They are the same five that links() reads, so a new
// link has to be added in both places.
const char *const kLinkKeys[] = {QYLAboutSettings::kSupportPage, QYLAboutSettings::kHomePage,
                                 QYLAboutSettings::kStorePage, QYLAboutSettings::kFacebookPage,
                                 QYLAboutSettings::kTwitterPage};

// The page stored under `key`, when it is a web address; otherwise none.
QUrl webLink(const char *key)
{
    // Strict parsing makes a malformed address invalid instead of repairing it; blanks around it
    // are removed first.
    const QUrl url(UserDefaults::standard().stringForKey(QString::fromLatin1(key)).trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The host is checked too, since a URL can parse with a web scheme and still name no server.
    const bool web = url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
                     !url.host().isEmpty();
    return web ? url : QUrl();
}
}

QYLAboutLinks QYLSettingAboutViewController::links()
{
    QYLAboutLinks l;
    l.supportPage = webLink(QYLAboutSettings::kSupportPage);
    l.homePage = webLink(QYLAboutSettings::kHomePage);
    l.storePage = webLink(QYLAboutSettings::kStorePage);
    l.facebookPage = webLink(QYLAboutSettings::kFacebookPage);
    l.twitterPage = webLink(QYLAboutSettings::kTwitterPage);
    return l;
}

QYLSettingAboutViewController::QYLSettingAboutViewController(QWidget *parent) : QYLBaseViewController(parent)
{
    // The placeholder is the "%@" of the localized text, which QString::arg would not fill.
    setWindowTitle(QYLLocalized("About %@").replace(QStringLiteral("%@"), kProduct));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    // Only phones get the button that opens the side menu.
    if (DeviceProfile::current().isPhone()) {
        m_sideMenuButton = QYLSidePanelController::leftButtonForCenterPanel(this);
        NavigationController::setLeftBarItem(this, m_sideMenuButton);
    }

    auto *layout = new QVBoxLayout(this);
    m_header = new QLabel(kProduct, this);
    m_tblView = new QListWidget(this);
    m_tblView->setAttribute(Qt::WA_AcceptTouchEvents);
    m_footer = new QLabel(QYLAboutLinks().creditLine, this);
    m_footer->setWordWrap(true);
    m_footer->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_header);
    layout->addWidget(m_tblView, 1);
    layout->addWidget(m_footer);

    const QString version = QCoreApplication::applicationVersion();
    // The position here is the row number that didSelectRow switches on, and the five link rows
    // must stay together in the order used by refreshLinkRows.
    const QStringList rows = {
        QStringLiteral("Version %1").arg(version),
        QStringLiteral("I love %1? I'd rate it!").arg(kProduct),
        QStringLiteral("I need help?"),
        QStringLiteral("Visit our home page"),
        QStringLiteral("Our apps on the AppStore"),
        QStringLiteral("Like us on Facebook"),
        QStringLiteral("Follow us on Twitter"),
    };
    for (const QString &text : rows) {
        auto *item = new QListWidgetItem(text + QStringLiteral("  ›"), m_tblView);
        // The text without the arrow is kept as data, for callers that need the plain title.
        item->setData(Qt::UserRole, text);
        item->setSizeHint(QSize(0, 44));
    }
    refreshLinkRows();
    // Hidden rows keep their place in the list, so row() still gives the right number when some
    // links are missing.
    connect(m_tblView, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { didSelectRow(m_tblView->row(item)); });
    // A page set while the screen exists shows its row (the store may be written on any thread).
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString &key) {
        for (const char *k : kLinkKeys) {
            if (key == QLatin1String(k)) refreshLinkRows();
        }
    });
}

void QYLSettingAboutViewController::showEvent(QShowEvent *event)
{
    // The rows are brought up to date before the base class handles the event.
    refreshLinkRows();
    QYLBaseViewController::showEvent(event);
}

void QYLSettingAboutViewController::refreshLinkRows()
{
    const QYLAboutLinks l = links();
    const QUrl pages[] = {l.supportPage, l.homePage, l.storePage, l.facebookPage, l.twitterPage};
    for (int i = 0; i < 5; ++i) {
        // Row SupportRow + i belongs to pages[i], so i = 2 is the store row, hidden while its
        // address is empty.
        if (QListWidgetItem *item = m_tblView->item(SupportRow + i)) item->setHidden(pages[i].isEmpty());
    }
}

void QYLSettingAboutViewController::didSelectRow(int row)
{
    // Removes the highlight, so the row works like a button and does not stay marked.
    m_tblView->clearSelection();
    // Read at the moment of the tap, so an address changed since the last refresh is the one used.
    const QYLAboutLinks l = links();
    const auto open = [](const QUrl &url) {
        if (!url.isEmpty()) QDesktopServices::openUrl(url);
    };
    switch (row) {
    case VersionRow: showWelcome(); break;
    case RatingRow: QYLRatingPrompt::shared().showRatingAlert(); break;
    case SupportRow:
        AnalyticsHelper::trackEvent(QStringLiteral("AccessSupportSite"));
        open(l.supportPage);
        break;
    case HomePageRow: open(l.homePage); break;
    case StoreRow: open(l.storePage); break;
    // There are no Facebook or Twitter applications to hand over to here: the web pages open.
    case FacebookRow:
        AnalyticsHelper::trackEvent(QStringLiteral("AccessFacebookPage"));
        open(l.facebookPage);
        break;
    case TwitterRow:
        AnalyticsHelper::trackEvent(QStringLiteral("AccessTwitterPage"));
        open(l.twitterPage);
        break;
    default: break;
    }
}

void QYLSettingAboutViewController::showWelcome()
{
    auto *info = new QYLHtmlInfoViewController;
    info->setUrl(QUrl::fromLocalFile(AppPaths::resource(QStringLiteral("Welcome.html"))));
    info->setWindowTitle(QYLLocalized("What's New"));
    if (NavigationController *nav = NavigationController::of(this)) {
        // Inside a navigation controller the page is pushed and can be left by going back.
        nav->pushViewController(info, true);
    } else {
        // Without one it is a window of its own with no parent to delete it, so closing it must
        // free it.
        info->setAttribute(Qt::WA_DeleteOnClose);
        info->show();
    }
}

void QYLSettingAboutViewController::doCancel() { close(); }
