/*
 * Shows web pages under a bar with a button, a title and a read-only address, and decides which
 * addresses may load. An address given before the first show is only remembered; the show event
 * then makes the web view and loads it. From then on the view's signals keep the title and address
 * current, while the page object filters each navigation and passes refused addresses to the
 * external opener. The page uses the same address test as loadUrl().
 */
#include "frame/QYLWebBrowserController.h"

#include "platform/QYLLocalized.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {
// Read only when a view is about to be made: switching it off later leaves an existing view in
// place.
bool s_webViewsEnabled = true;

// Keeps navigation inside the page to http and https; other schemes go to the opener.
class BrowserPage : public QWebEnginePage {
public:
    BrowserPage(std::function<void(const QUrl &)> opener, QObject *parent)
        : QWebEnginePage(parent), m_opener(std::move(opener)) { }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        // Addresses of the data and about schemes have no host, so isBrowsableUrl() refuses them;
        // they are let through here because pages use them for their own content, such as
        // about:blank. Returning false cancels the navigation.
        if (QYLWebBrowserController::isBrowsableUrl(url) || url.scheme() == QLatin1String("data")
            || url.scheme() == QLatin1String("about"))
            return true;
        if (m_opener) m_opener(url);
        return false;
    }

private:
    std::function<void(const QUrl &)> m_opener;
};
}

QYLWebBrowserController::QYLWebBrowserController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("WebBrowser"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    auto *done = new QPushButton(QYLLocalized("Done"), bar);
    done->setObjectName(QStringLiteral("WebBrowserDone"));
    connect(done, &QPushButton::clicked, this, [this] {
        if (m_closeBlock) m_closeBlock();
        else close();
    });
    auto *column = new QVBoxLayout;
    m_title = new QLabel(bar);
    m_title->setObjectName(QStringLiteral("WebBrowserTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_address = new QLineEdit(bar);
    m_address->setObjectName(QStringLiteral("WebBrowserAddress"));
    m_address->setReadOnly(true);
    column->addWidget(m_title);
    column->addWidget(m_address);
    row->addWidget(done);
    row->addLayout(column, 1);
    m_layout->addWidget(bar);
    resize(800, 600);
}

QYLWebBrowserController::~QYLWebBrowserController() = default;

bool QYLWebBrowserController::isBrowsableUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

bool QYLWebBrowserController::loadUrl(const QUrl &url)
{
    if (!isBrowsableUrl(url)) return false;
    m_requested = url;
    m_address->setText(url.toString());
    // The host stands in as the title until the page reports one of its own.
    m_title->setText(url.host());
    if (m_webView) m_webView->load(url);
    return true;
}

QString QYLWebBrowserController::addressText() const { return m_address->text(); }
QString QYLWebBrowserController::titleText() const { return m_title->text(); }

void QYLWebBrowserController::setWebViewsEnabled(bool enabled) { s_webViewsEnabled = enabled; }
bool QYLWebBrowserController::webViewsEnabled() { return s_webViewsEnabled; }

void QYLWebBrowserController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    makeWebView();
}

void QYLWebBrowserController::makeWebView()
{
    // Runs on every show, so an existing view is kept along with its page and history.
    if (m_webView || !s_webViewsEnabled) return;
    m_webView = new QWebEngineView(this);
    // The opener is looked up at the time of the call, so one set after the view was made still
    // takes effect.
    QPointer<QYLWebBrowserController> self(this);
    m_webView->setPage(new BrowserPage([self](const QUrl &url) {
        if (self && self->m_externalOpener) self->m_externalOpener(url);
    }, m_webView));
    connect(m_webView, &QWebEngineView::titleChanged, this, [this](const QString &title) {
        // An empty title is ignored, so the bar keeps the host or the last title.
        if (!title.isEmpty()) m_title->setText(title);
    });
    connect(m_webView, &QWebEngineView::urlChanged, this, [this](const QUrl &url) { m_address->setText(url.toString()); });
    m_layout->addWidget(m_webView, 1);
    if (m_requested.isValid()) m_webView->load(m_requested);
}
