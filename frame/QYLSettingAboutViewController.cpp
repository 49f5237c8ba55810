#include "frame/QYLSettingAboutViewController.h"
#include "frame/NavigationController.h"
#include "frame/QYLSidePanelController.h"
#include "frame/AnalyticsHelper.h"
#include "frame/QYLHtmlInfoViewController.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include <QCoreApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QListWidget>
#include <QMutex>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString kProduct = QStringLiteral("Folivex 4");

QMutex &settingsMutex()
{
    static QMutex m;
    return m;
}
QYLAboutLinks &storedLinks()
{
    static QYLAboutLinks l;
    return l;
}
std::function<void()> &ratingHandler()
{
    static std::function<void()> h;
    return h;
}
}

QYLAboutLinks QYLSettingAboutViewController::links()
{
    QMutexLocker l(&settingsMutex());
    return storedLinks();
}

void QYLSettingAboutViewController::setLinks(const QYLAboutLinks &links)
{
    QMutexLocker l(&settingsMutex());
    storedLinks() = links;
}

void QYLSettingAboutViewController::setRatingAlertHandler(std::function<void()> handler)
{
    QMutexLocker l(&settingsMutex());
    ratingHandler() = std::move(handler);
}

QYLSettingAboutViewController::QYLSettingAboutViewController(QWidget *parent) : QYLBaseViewController(parent)
{
    setWindowTitle(QYLLocalized("About %@").replace(QStringLiteral("%@"), kProduct));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    if (DeviceProfile::current().isPhone()) {
        m_sideMenuButton = new QToolButton(this);
        m_sideMenuButton->setText(QStringLiteral("☰"));
        m_sideMenuButton->setAutoRaise(true);
        connect(m_sideMenuButton, &QToolButton::clicked, this, [this] {
            if (auto *side = QYLSidePanelController::of(this)) side->toggleLeftPanel(true);
        });
        m_sideMenuButton->hide();   // shown in the navigation bar by the hosting screen
    }

    auto *layout = new QVBoxLayout(this);
    m_header = new QLabel(kProduct, this);
    m_tblView = new QListWidget(this);
    m_tblView->setAttribute(Qt::WA_AcceptTouchEvents);
    m_footer = new QLabel(links().creditLine, this);
    m_footer->setWordWrap(true);
    m_footer->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_header);
    layout->addWidget(m_tblView, 1);
    layout->addWidget(m_footer);

    const QString version = QCoreApplication::applicationVersion();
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
        item->setData(Qt::UserRole, text);
        item->setSizeHint(QSize(0, 44));
    }
    connect(m_tblView, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { didSelectRow(m_tblView->row(item)); });
}

void QYLSettingAboutViewController::didSelectRow(int row)
{
    m_tblView->clearSelection();
    const QYLAboutLinks l = links();
    switch (row) {
    case 0: showWelcome(); break;
    case 1: {
        std::function<void()> handler;
        {
            QMutexLocker lock(&settingsMutex());
            handler = ratingHandler();
        }
        if (handler) handler();
        break;
    }
    case 2:
        AnalyticsHelper::trackEvent(QStringLiteral("AccessSupportSite"));
        QDesktopServices::openUrl(l.supportPage);
        break;
    case 3: QDesktopServices::openUrl(l.homePage); break;
    case 4: QDesktopServices::openUrl(l.storePage); break;
    // There are no Facebook or Twitter applications to hand over to here: the web pages open.
    case 5:
        AnalyticsHelper::trackEvent(QStringLiteral("AccessFacebookPage"));
        QDesktopServices::openUrl(l.facebookPage);
        break;
    case 6:
        AnalyticsHelper::trackEvent(QStringLiteral("AccessTwitterPage"));
        QDesktopServices::openUrl(l.twitterPage);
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
        nav->pushViewController(info, true);
    } else {
        info->setAttribute(Qt::WA_DeleteOnClose);
        info->show();
    }
}

void QYLSettingAboutViewController::doCancel() { close(); }
