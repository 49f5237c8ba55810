#include "frame/QYLHtmlInfoViewController.h"
#include "frame/NavigationController.h"
#include "platform/AppPaths.h"
#include "platform/MemoryWarning.h"
#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <unistd.h>

namespace {
// Chromium cannot use its sandbox as root and ends the whole process when asked to; so
// a process run as root (the set-up scripts on a fresh machine) starts its web engine
// without it. Read once, when the first web view starts the engine.
void prepareWebEngine()
{
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}
}

QYLHtmlInfoViewController::QYLHtmlInfoViewController(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_memoryObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserverOnMain(
        QString::fromLatin1(kQYLMemoryWarningNotification), {}, [this](const QYLNotification &) { didReceiveMemoryWarning(); },
        this));
}

QYLHtmlInfoViewController::~QYLHtmlInfoViewController() = default;

QYLHtmlInfoViewController::Content QYLHtmlInfoViewController::contentToLoad() const
{
    Content c;
    if (m_url.isValid() && !m_url.isEmpty()) {
        c.kind = Content::Page;
        c.url = m_url;
    } else if (!m_htmlString.isNull()) {
        c.kind = Content::Html;
        c.html = m_htmlString;
        c.baseUrl = QUrl::fromLocalFile(QDir(AppPaths::resources()).absolutePath() + QLatin1Char('/'));
    }
    return c;
}

void QYLHtmlInfoViewController::loadView()
{
    if (m_webView) return;
    prepareWebEngine();
    m_webView = new QWebEngineView(this);
    layout()->addWidget(m_webView);
    const Content c = contentToLoad();
    if (c.kind == Content::Page) m_webView->load(c.url);
    else if (c.kind == Content::Html) m_webView->setHtml(c.html, c.baseUrl);
}

void QYLHtmlInfoViewController::showEvent(QShowEvent *event)
{
    loadView();
    QWidget::showEvent(event);
}

void QYLHtmlInfoViewController::didReceiveMemoryWarning()
{
    // A hidden screen gives its page back; showing it again loads it anew.
    if (m_webView && !isVisible()) delete m_webView.data();
}

void QYLHtmlInfoViewController::doneAction()
{
    auto block = m_closeBlock;
    NavigationController *nav = NavigationController::of(this);
    if (nav && nav->topViewController() == this && nav->viewControllers().size() > 1) nav->popViewController(true);
    else close();
    if (block) QTimer::singleShot(0, QCoreApplication::instance(), [block] { block(); });
}
