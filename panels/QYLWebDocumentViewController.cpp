/*
 * Shows a document file in a web view and ties it to the tab container around it. showEvent has
 * loadViewIfNeeded make the web view, whose callbacks bring navigations, load notices and taps
 * back here. A tap toggles the tab bar only after a delay, so that a navigation it sets off can
 * call the toggle off; m_hasOnTapPending and m_ignoreTapFlag carry this between the callbacks. A
 * finished load removes the progress overlay and refreshes the back and forward buttons.
 */
#include "panels/QYLWebDocumentViewController.h"
#include "foundation/QYLWebDocumentFormats.h"
#include "frame/AnalyticsHelper.h"
#include "frame/QYLProgressOverlay.h"
#include "panels/QYLDocumentTabBarController.h"
#include "platform/Clock.h"
#include <QFile>
#include <QFileInfo>
#include <QVBoxLayout>

QYLWebDocumentViewController::QYLWebDocumentViewController(const QYLEntityFilePtr &file, QWidget *parent)
    : QYLBaseDocumentViewController(parent)
{
    setFile(file);
    setObjectName(QStringLiteral("WebDocumentViewer"));
    setScreenName(QStringLiteral("Generic Doc Viewer Screen"));
}

// The web view is a child widget, deleted only by the base destructors, and could still send a
// notice then. The QPointer guards in the callbacks are not yet null at that point, so the
// callbacks are emptied here.
QYLWebDocumentViewController::~QYLWebDocumentViewController()
{
    if (m_webView) {
        m_webView->shouldStartLoad = nullptr;
        m_webView->loadStarted = nullptr;
        m_webView->loadFinished = nullptr;
        m_webView->tapped = nullptr;
    }
}

QStringList QYLWebDocumentViewController::supportedFormat() { return QYLWebDocumentFormats::supportedFormat(); }

// Takes the extension without its dot and compares it whole, ignoring case: "CPP" matches, ".cpp"
// and "hpp" do not.
bool QYLWebDocumentViewController::isPlainTextExtension(const QString &extension)
{
    static const QStringList text = { "txt", "ini", "log", "vb", "cs", "c", "cpp", "cxx", "h", "hxx", "m", "mm", "js", "css" };
    return text.contains(extension.toLower());
}

// The Word, Excel and PowerPoint groups match by prefix, so "report.docm" counts as Word; the
// names after them must match whole. Only the part after the last dot counts: "a.pages.zip" gives
// OpenGenericDocument.
QString QYLWebDocumentViewController::analyticsEventForPath(const QString &path)
{
    const QString e = QFileInfo(path).suffix().toUpper();
    for (const char *p : { "DOC", "DOCX", "RTF", "RTFD" })
        if (e.startsWith(QLatin1String(p))) return QStringLiteral("OpenWordDocument");
    for (const char *p : { "XLS", "XLSX" })
        if (e.startsWith(QLatin1String(p))) return QStringLiteral("OpenExcelDocument");
    for (const char *p : { "PPT", "PPTX" })
        if (e.startsWith(QLatin1String(p))) return QStringLiteral("OpenPowerPointDocument");
    if (e == QLatin1String("PAGES")) return QStringLiteral("OpenPagesDocument");
    if (e == QLatin1String("NUMBERS")) return QStringLiteral("OpenNumbersDocument");
    if (e == QLatin1String("KEY") || e == QLatin1String("KEYNOTE")) return QStringLiteral("OpenKeyNotesDocument");
    return QStringLiteral("OpenGenericDocument");
}

void QYLWebDocumentViewController::loadViewIfNeeded()
{
    if (m_webView) return;
    m_hasOnTapPending = false;
    m_ignoreTapFlag = false;
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(211, 211, 211));
    setPalette(pal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, contentTopInset(), 0, 0);
    const QString path = file() ? file()->readingPath() : QString();
    m_webView = makeWebDocumentView(path, this);
    m_webView->widget()->setObjectName(m_webView->widget()->objectName().isEmpty() ? QStringLiteral("WebDocumentView")
                                                                                   : m_webView->widget()->objectName());
    layout->addWidget(m_webView->widget());
    QPointer<QYLWebDocumentViewController> self(this);
    // The callbacks must be in place before the load below, because the fake sends its notices
    // from inside load and setContent.
    m_webView->shouldStartLoad = [self](const QUrl &url, bool) { return !self || self->shouldStartLoad(url); };
    m_webView->loadStarted = [self] { if (self) self->webViewDidStartLoad(); };
    m_webView->loadFinished = [self](bool ok) { if (self) self->webViewDidFinishLoad(ok); };
    m_webView->tapped = [self] { if (self) self->onTap(); };
    // Without a path the web view stays empty. As m_webView is set by now, later calls return at
    // the top and do not try again.
    if (path.isEmpty()) return;
    const QUrl url = QUrl::fromLocalFile(path);
    // Text and source files as plain text: the view would offer them as downloads.
    if (isPlainTextExtension(QFileInfo(path).suffix())) {
        QFile f(path);
        QByteArray data;
        // A file that cannot be opened leaves `data` empty and is shown as a blank page.
        if (f.open(QIODevice::ReadOnly)) data = f.readAll();
        m_webView->setContent(data, QStringLiteral("text/plain;charset=UTF-8"), url);
    } else {
        m_webView->load(url);
    }
}

// The space to leave for the tab bar. It is 0 unless the bar is showing and this viewer is the
// container's current content.
int QYLWebDocumentViewController::contentTopInset() const
{
    QYLDocumentTabBarController *tabs = tabBarController();
    if (!tabs || tabs->isTabbarHiden() || tabs->contentView() != this) return 0;
    return int(tabs->tabBarHeight());
}

void QYLWebDocumentViewController::topAreaDidChange()
{
    // There is no layout until loadViewIfNeeded has run, and that reads the inset itself.
    if (layout()) layout()->setContentsMargins(0, contentTopInset(), 0, 0);
}

void QYLWebDocumentViewController::showEvent(QShowEvent *event)
{
    loadViewIfNeeded();
    QYLBaseDocumentViewController::showEvent(event);
    // A widget can be shown many times; the open event is tracked for the first one only.
    if (!m_appeared) {
        m_appeared = true;
        m_lastEvent = analyticsEventForPath(file() ? file()->readingPath() : QString());
        AnalyticsHelper::trackEvent(m_lastEvent);
    }
}

void QYLWebDocumentViewController::goBackward()
{
    if (m_webView && m_webView->canGoBack()) m_webView->back();
}

void QYLWebDocumentViewController::goForward()
{
    if (m_webView && m_webView->canGoForward()) m_webView->forward();
}

void QYLWebDocumentViewController::updateToolbarState()
{
    if (QYLDocumentTabBarController *tabs = tabBarController(); tabs && m_webView)
        tabs->updateGoBackwardButtonState(m_webView->canGoBack(), m_webView->canGoForward());
}

// Clearing m_ignoreTapFlag makes this tap count even if an earlier load had set the flag.
void QYLWebDocumentViewController::onTap()
{
    m_hasOnTapPending = true;
    m_ignoreTapFlag = false;
    scheduleToggleTabbar();
}

// Two quick taps therefore run onTimer twice. The timers are children of the viewer, so none fires
// after it is gone.
void QYLWebDocumentViewController::scheduleToggleTabbar()
{
    // Every tap has its own timer; an earlier one is not cancelled.
    auto *timer = new ClockTimer(this);
    timer->setSingleShot(true);
    connect(timer, &ClockTimer::timeout, this, [this, timer] {
        onTimer();
        timer->deleteLater();
    });
    m_tapTimer = timer;
    timer->start(kTapDelayMs);
}

// The flag is read when the delay ends, not at the tap: tap, navigation, timeout leaves the tab
// bar alone, while tap, timeout toggles it.
void QYLWebDocumentViewController::onTimer()
{
    if (m_ignoreTapFlag) return;
    if (QYLDocumentTabBarController *tabs = tabBarController()) tabs->documentControllerDidShowHideTabar();
}

// Refuses nothing; it is used to notice that a navigation followed a tap. Before the first tap
// m_hasOnTapPending is false, so the opening load sets no flag.
bool QYLWebDocumentViewController::shouldStartLoad(const QUrl &)
{
    m_ignoreTapFlag = m_hasOnTapPending;
    return true;
}

void QYLWebDocumentViewController::webViewDidStartLoad()
{
    // Repeated here because a load can start without shouldStartLoad being asked, as with the
    // fake's back and forward.
    m_ignoreTapFlag = m_hasOnTapPending;
    if (QYLProgressOverlay *hud = QYLProgressOverlay::showAddedTo(this, true)) hud->setObjectName(QStringLiteral("WebDocumentLoadingOverlay"));
}

void QYLWebDocumentViewController::webViewDidFinishLoad(bool)
{
    // A failed load hides the overlay too.
    while (QYLProgressOverlay::hideFor(this, true)) {
    }
    QPointer<QYLWebDocumentViewController> self(this);
    ClockTimer::singleShot(kClearBackgroundDelayMs, this, [self] { if (self) self->clearBackground(); });
    // Done on each finish, failed ones included, since a load may have changed the history the
    // buttons depend on.
    updateToolbarState();
}

// `rect` is in this viewer's coordinates and is moved to the container's by way of the screen:
// with the viewer at (0, 40) in the container, a corner at (10, 5) becomes (10, 45). The size is
// kept.
void QYLWebDocumentViewController::showActionMenuAtPosition(const QRect &rect)
{
    // The menu is the tab container's (it leaves out the rows that need the PDF viewer).
    if (QYLDocumentTabBarController *tabs = tabBarController())
        tabs->showActionMenuAtPosition(QRect(tabs->mapFromGlobal(mapToGlobal(rect.topLeft())), rect.size()));
}
