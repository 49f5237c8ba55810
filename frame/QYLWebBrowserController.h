#pragma once
// The in-app web browser: a bar with the page's title and address over a web view. It takes
// only http and https addresses, for the first page and for every link followed in it; any
// other address is handed to `externalOpener` (which may refuse it) and the view stays put.
// The web view is made when the screen is first shown, unless web views are switched off
// (tests check what the screen was asked to load).
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QVBoxLayout;
#include <QWebEngineView>

class QYLWebBrowserController : public QWidget {
    Q_OBJECT
public:
    explicit QYLWebBrowserController(QWidget *parent = nullptr);
    ~QYLWebBrowserController() override;

    // True for the addresses the browser shows itself.
    static bool isBrowsableUrl(const QUrl &url);
    // Answers false (and loads nothing) for an address it does not take.
    bool loadUrl(const QUrl &url);
    QUrl requestedUrl() const { return m_requested; }
    QString addressText() const;
    QString titleText() const;
    QWebEngineView *webView() const { return m_webView; }
    // Links in its pages to other schemes go here.
    void setExternalOpener(std::function<void(const QUrl &)> opener) { m_externalOpener = std::move(opener); }
    std::function<void()> closeBlock() const { return m_closeBlock; }
    void setCloseBlock(std::function<void()> block) { m_closeBlock = std::move(block); }

    static void setWebViewsEnabled(bool enabled);
    static bool webViewsEnabled();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void makeWebView();
    QLabel *m_title = nullptr;
    QLineEdit *m_address = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QPointer<QWebEngineView> m_webView;
    QUrl m_requested;
    std::function<void(const QUrl &)> m_externalOpener;
    std::function<void()> m_closeBlock;
};
