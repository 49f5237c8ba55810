/*
 * Builds the view a document is shown in: one backed by Qt WebEngine, or a fake that plays load
 * notices without an engine. In the engine view a navigation first passes DocumentPage, which
 * checks the address and then asks shouldStartLoad, while resource requests go through
 * NearDocumentInterceptor; both write to one request log behind a mutex. Load notices and clicks
 * leave through the std::function members of the interface, which may be empty and are tested
 * before each call. The fake keeps its own history and sends its notices synchronously from go, so
 * a listener must be connected before the first load.
 */
#include "panels/QYLWebDocumentView.h"
#include "frame/QYLWebBrowserController.h"
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QMouseEvent>
#include <QMutex>
#include <QPointer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <unistd.h>

namespace {
// Held for every access to s_log. Readers get a copy of the list, so they can walk it while new
// entries are added.
QMutex s_logLock;
QStringList s_log;

void logRequest(bool allowed, const QUrl &url)
{
    QMutexLocker lock(&s_logLock);
    s_log.append(QString::fromLatin1(allowed ? "allowed " : "blocked ") + url.toString());
}

bool isWeb(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The file itself, or a file in its folder or below (".." and links resolved).
bool isNearDocument(const QUrl &url, const QString &documentPath)
{
    if (!url.isLocalFile()) return false;
    const QString folder = QFileInfo(documentPath).absoluteDir().canonicalPath();
    const QString local = url.toLocalFile();
    QFileInfo info(local);
    // canonicalFilePath is empty for a missing file, so such a path is only made absolute and
    // cleaned of "..", and can still be judged by its folder.
    const QString resolved = info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
    // An empty folder means the document's directory could not be resolved. Without this test the
    // prefix below would be a bare "/" and match every absolute path.
    if (folder.isEmpty() || resolved.isEmpty()) return false;
    // The added slash keeps sibling folders out: for folder /a/doc, /a/doc/img.png matches and
    // /a/docs/x.png does not. The equality covers a document that is itself a link, whose resolved
    // path may lie outside the folder.
    return resolved == QFileInfo(documentPath).canonicalFilePath() || resolved.startsWith(folder + QLatin1Char('/'));
}

// Local pages read their own folder only; a web page its own resources; nothing else.
class NearDocumentInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    NearDocumentInterceptor(QString documentPath, QObject *parent)
        : QWebEngineUrlRequestInterceptor(parent), m_path(std::move(documentPath)) { }
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        const QUrl first = info.firstPartyUrl();
        bool allowed = false;
        // The first party decides as much as the address does: a web page cannot pull in a file,
        // even one beside the document, and a local page cannot pull in an http image. A web
        // address asked for from a local page passes only as a followed link. Schemes not named
        // here stay blocked.
        if (url.isLocalFile()) allowed = isNearDocument(url, m_path) && (first.isEmpty() || first.isLocalFile());
        else if (isWeb(url)) allowed = isWeb(first) || info.navigationType() == QWebEngineUrlRequestInfo::NavigationTypeLink;
        else if (url.scheme() == QLatin1String("data")) allowed = true;
        logRequest(allowed, url);
        info.block(!allowed);
    }

private:
    QString m_path;
};

class DocumentPage : public QWebEnginePage {
public:
    DocumentPage(QWebEngineProfile *profile, QYLWebDocumentView *view, QString documentPath, QObject *parent)
        : QWebEnginePage(profile, parent), m_view(view), m_path(std::move(documentPath)) { }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        // The document's own folder, a followed web page, or the plain-text content set.
        const bool reachable = isNearDocument(url, m_path) || isWeb(url) || url.scheme() == QLatin1String("data");
        // Only refusals are logged here, in the same "blocked URL" form the interceptor uses. The
        // viewer's callback is not asked about them.
        if (!reachable) {
            logRequest(false, url);
            return false;
        }
        // With no callback set, a reachable address is accepted.
        return !m_view->shouldStartLoad || m_view->shouldStartLoad(url, isMainFrame);
    }

private:
    QYLWebDocumentView *m_view;
    QString m_path;
};

// Clicks reach the view's focus proxy; a filter there hears them without taking them.
class TapFilter : public QObject {
public:
    TapFilter(QYLWebDocumentView *view, QObject *parent) : QObject(parent), m_view(view) { }
    // The filter runs before the proxy handles the release, so a click on a link gives tapped
    // first and the navigation it causes afterwards. The viewer relies on that order to drop the
    // tap.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton &&
            m_view->tapped)
            m_view->tapped();
        return false;
    }

private:
    QYLWebDocumentView *m_view;
};

class EngineView : public QWebEngineView, public QYLWebDocumentView {
public:
    EngineView(const QString &documentPath, QWidget *parent) : QWebEngineView(parent)
    {
        // Off the record: no disk cache, no cookies kept.
        m_profile = new QWebEngineProfile(this);
        m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        // The profile does not take ownership of an interceptor, so it is made a child of the
        // profile to share its lifetime. It is set before the page exists, so the first request is
        // checked too.
        m_profile->setUrlRequestInterceptor(new NearDocumentInterceptor(documentPath, m_profile));
        QWebEngineSettings *settings = m_profile->settings();
        settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
        settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
        QObject::connect(m_profile, &QWebEngineProfile::downloadRequested, this,
                         [](QWebEngineDownloadRequest *download) { download->cancel(); });
        m_page = new DocumentPage(m_profile, this, documentPath, this);
        setPage(m_page);
        // Both base classes have members called loadStarted and loadFinished; the qualified names
        // pick the callbacks over the engine's signals.
        QObject::connect(this, &QWebEngineView::loadStarted, this, [this] { if (QYLWebDocumentView::loadStarted) QYLWebDocumentView::loadStarted(); });
        QObject::connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) { if (QYLWebDocumentView::loadFinished) QYLWebDocumentView::loadFinished(ok); });
        m_tapFilter = new TapFilter(this, this);
    }
    // Qt deletes children in the order they were added, and the profile was added before the page.
    // Left to that, the profile would go while the page still uses it, so the page is detached and
    // deleted by hand.
    ~EngineView() override
    {
        // The page goes before its profile.
        setPage(nullptr);
        delete m_page;
    }
    QWidget *widget() override { return this; }
    void load(const QUrl &url) override { QWebEngineView::load(url); }
    void setContent(const QByteArray &data, const QString &mimeType, const QUrl &baseUrl) override
    {
        QWebEngineView::setContent(data, mimeType, baseUrl);
    }
    void back() override { QWebEngineView::back(); }
    void forward() override { QWebEngineView::forward(); }
    bool canGoBack() const override { return history() && const_cast<EngineView *>(this)->history()->canGoBack(); }
    bool canGoForward() const override { return history() && const_cast<EngineView *>(this)->history()->canGoForward(); }
    QUrl url() const override { return QWebEngineView::url(); }

protected:
    bool event(QEvent *event) override
    {
        // The focus proxy comes with the first load: the tap filter goes on it then.
        if (event->type() == QEvent::ChildPolished || event->type() == QEvent::ChildAdded) {
            // m_filtered remembers the widget that already has the filter. It turns null when that
            // widget dies, so a replacement proxy gets the filter as well.
            if (QWidget *proxy = focusProxy(); proxy && proxy != m_filtered) {
                proxy->installEventFilter(m_tapFilter);
                m_filtered = proxy;
            }
        }
        return QWebEngineView::event(event);
    }

private:
    QWebEngineProfile *m_profile = nullptr;
    QWebEnginePage *m_page = nullptr;
    TapFilter *m_tapFilter = nullptr;
    QPointer<QWidget> m_filtered;
};
}

QStringList webDocumentRequestLog()
{
    QMutexLocker lock(&s_logLock);
    return s_log;
}

void clearWebDocumentRequestLog()
{
    QMutexLocker lock(&s_logLock);
    s_log.clear();
}

// The switch is read on each call, so changing it affects only views made later. The fake ignores
// documentPath and applies no folder check.
QYLWebDocumentView *makeWebDocumentView(const QString &documentPath, QWidget *parent)
{
    if (!QYLWebBrowserController::webViewsEnabled()) return new QYLFakeWebDocumentView(parent);
    // The engine's sandbox refuses to start as root: it is switched off then, before the
    // engine starts.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return new EngineView(documentPath, parent);
}

// ---- the fake ---------------------------------------------------------------------------------

QYLFakeWebDocumentView::QYLFakeWebDocumentView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FakeWebDocumentView"));
}

// Every load of the fake ends up here. `record` is false for back and forward, which have already
// moved m_index and must keep the entries ahead of it.
void QYLFakeWebDocumentView::go(const QUrl &url, bool record)
{
    m_loaded.append(url);
    // A new load drops the entries ahead, as a browser does: with A, B, C and m_index 0, loading D
    // leaves A, D and m_index 1.
    if (record) {
        while (m_history.size() > m_index + 1) m_history.removeLast();
        m_history.append(url);
        m_index = int(m_history.size()) - 1;
    }
    // The history is updated before the notices, so a listener that asks canGoBack from them gets
    // the new state.
    if (loadStarted) loadStarted();
    if (!m_hold && loadFinished) loadFinished(true);
}

void QYLFakeWebDocumentView::load(const QUrl &url)
{
    m_content.clear();
    m_mimeType.clear();
    go(url, true);
}

void QYLFakeWebDocumentView::setContent(const QByteArray &data, const QString &mimeType, const QUrl &baseUrl)
{
    m_content = data;
    m_mimeType = mimeType;
    go(baseUrl, true);
}

// The only load of the fake that asks shouldStartLoad; load, setContent, back and forward go
// straight to go. A refused link leaves the history and loadedUrls unchanged.
bool QYLFakeWebDocumentView::followLink(const QUrl &url)
{
    if (shouldStartLoad && !shouldStartLoad(url, true)) return false;
    go(url, true);
    return true;
}

void QYLFakeWebDocumentView::back()
{
    if (!canGoBack()) return;
    --m_index;
    go(m_history[m_index], false);
}

void QYLFakeWebDocumentView::forward()
{
    if (!canGoForward()) return;
    ++m_index;
    go(m_history[m_index], false);
}

// Plays the finish that setHoldLoads(true) kept back; pass false to play a failed load. It does
// not check that a load is under way.
void QYLFakeWebDocumentView::finishLoad(bool ok)
{
    if (loadFinished) loadFinished(ok);
}

void QYLFakeWebDocumentView::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && tapped) tapped();
}
