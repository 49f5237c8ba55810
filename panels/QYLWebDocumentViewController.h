#pragma once
// The viewer of files that are not PDF (office documents, text and source files, web pages,
// a few image formats), as a tab of the document tab container: the file in a web view,
// read-only. It has nothing to save; after every load it tells the container whether the
// view can go back or forward, and a tap on the document toggles full-screen mode 0.4 s
// later on the platform clock, unless a load began meanwhile (the tap followed a link).
#include "panels/QYLWebDocumentView.h"
#include "viewer/QYLBaseDocumentViewController.h"
#include <QPointer>
#include <QStringList>

class ClockTimer;

class QYLWebDocumentViewController : public QYLBaseDocumentViewController {
    Q_OBJECT
public:
    static constexpr int kTapDelayMs = 400;
    static constexpr int kClearBackgroundDelayMs = 100;

    explicit QYLWebDocumentViewController(const QYLEntityFilePtr &file, QWidget *parent = nullptr);
    ~QYLWebDocumentViewController() override;

    // The extensions the application opens (34, in order, "txt" twice).
    static QStringList supportedFormat();
    // The extensions shown as plain text (UTF-8), so that the view never offers them as
    // downloads.
    static bool isPlainTextExtension(const QString &extension);
    // The analytics event of a file opened here.
    static QString analyticsEventForPath(const QString &path);

    // Builds the view and loads the file (once).
    void loadViewIfNeeded();
    QYLWebDocumentView *webView() const { return m_webView; }
    void goBackward();
    void goForward();
    void updateToolbarState();
    void onTap();
    void scheduleToggleTabbar();
    void onTimer();
    // A start notice (of should-start-load or did-start) after a tap: that tap followed a link.
    bool shouldStartLoad(const QUrl &url);
    void webViewDidStartLoad();
    void webViewDidFinishLoad(bool ok);
    // Paged documents get the viewer's background; the engine's view has no such view, so
    // nothing changes.
    void clearBackground() {}
    // The page lies below the container's top area while it shows.
    int contentTopInset() const;
    void topAreaDidChange() override;
    // The tab container's action menu, at `rect` of this view.
    void showActionMenuAtPosition(const QRect &rect) override;
    bool hasOnTapPending() const { return m_hasOnTapPending; }
    bool ignoreTapFlag() const { return m_ignoreTapFlag; }
    QString lastAnalyticsEvent() const { return m_lastEvent; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QYLWebDocumentView *m_webView = nullptr;
    bool m_hasOnTapPending = false;
    bool m_ignoreTapFlag = false;
    bool m_appeared = false;
    QPointer<ClockTimer> m_tapTimer;
    QString m_lastEvent;
};
