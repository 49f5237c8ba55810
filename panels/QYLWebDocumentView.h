#pragma once
// The web view the web document viewer shows a file in, behind a small interface: a view
// of the platform's web engine in the application, a fake in tests (which checks what it was
// asked to load and plays the engine's notices).
//
// The engine's view shows local pages without running them: an off-the-record profile with
// no disk cache and no kept cookies, no JavaScript and no plugins; a request interceptor
// lets a local page load only the file itself and the files in its folder and below, and a
// followed http or https page its own resources; navigations go only to such addresses,
// and downloads are refused.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <functional>

class QYLWebDocumentView {
public:
    virtual ~QYLWebDocumentView() = default;
    virtual QWidget *widget() = 0;
    // A file by its URL, or bytes of a MIME type (with `baseUrl` for relative addresses).
    virtual void load(const QUrl &url) = 0;
    virtual void setContent(const QByteArray &data, const QString &mimeType, const QUrl &baseUrl) = 0;
    virtual void back() = 0;
    virtual void forward() = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual QUrl url() const = 0;

    // What the viewer hears. `shouldStartLoad` answers whether a navigation may go on
    // (the should-start-load check); the others are notices.
    std::function<bool(const QUrl &url, bool isMainFrame)> shouldStartLoad;
    std::function<void()> loadStarted;
    std::function<void(bool ok)> loadFinished;
    // A click released on the view.
    std::function<void()> tapped;
};

// What the engine's views were asked to load: "allowed URL" or "blocked URL", in order.
QStringList webDocumentRequestLog();
void clearWebDocumentRequestLog();

// The view the application uses (the engine's), or the fake while web views are switched
// off (QYLWebBrowserController::setWebViewsEnabled).
QYLWebDocumentView *makeWebDocumentView(const QString &documentPath, QWidget *parent);

// The fake: a plain widget that records the loads, keeps a history of the loaded URLs and
// plays the notices as the engine would (a load start, then a finish).
class QYLFakeWebDocumentView : public QWidget, public QYLWebDocumentView {
    Q_OBJECT
public:
    explicit QYLFakeWebDocumentView(QWidget *parent = nullptr);
    QWidget *widget() override { return this; }
    void load(const QUrl &url) override;
    void setContent(const QByteArray &data, const QString &mimeType, const QUrl &baseUrl) override;
    void back() override;
    void forward() override;
    bool canGoBack() const override { return m_index > 0; }
    bool canGoForward() const override { return m_index + 1 < m_history.size(); }
    QUrl url() const override { return m_index >= 0 ? m_history[m_index] : QUrl(); }
    // A link followed in the page: asks shouldStartLoad and loads it when allowed.
    bool followLink(const QUrl &url);
    // Stops after the start notice (the finish comes with finishLoad).
    void setHoldLoads(bool hold) { m_hold = hold; }
    void finishLoad(bool ok);
    QByteArray content() const { return m_content; }
    QString mimeType() const { return m_mimeType; }
    QList<QUrl> loadedUrls() const { return m_loaded; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void go(const QUrl &url, bool record);
    QList<QUrl> m_history;
    QList<QUrl> m_loaded;
    int m_index = -1;
    bool m_hold = false;
    QByteArray m_content;
    QString m_mimeType;
};
