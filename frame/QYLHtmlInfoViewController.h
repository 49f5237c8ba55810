#pragma once
// A web view that shows a page (url) or an HTML text (htmlString, with the resources
// folder as base); url wins. The web view is made when the screen is first shown (or
// loadView() is called) and released on a memory warning while the screen is hidden.
#include "platform/NotificationCenter.h"
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>

#include <QWebEngineView>

class QYLHtmlInfoViewController : public QWidget {
    Q_OBJECT
public:
    explicit QYLHtmlInfoViewController(QWidget *parent = nullptr);
    ~QYLHtmlInfoViewController() override;

    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url) { m_url = url; }
    QString htmlString() const { return m_htmlString; }
    void setHtmlString(const QString &html) { m_htmlString = html; }
    QWebEngineView *webView() const { return m_webView; }
    std::function<void()> closeBlock() const { return m_closeBlock; }
    void setCloseBlock(std::function<void()> block) { m_closeBlock = std::move(block); }

    // What loadView loads.
    struct Content {
        enum Kind { Nothing, Page, Html } kind = Nothing;
        QUrl url;
        QString html;
        QUrl baseUrl;
    };
    Content contentToLoad() const;

    void loadView();
    void didReceiveMemoryWarning();
    // Closes the screen (pops it from its navigation stack, or closes its window), then
    // calls closeBlock once that is done.
    void doneAction();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QUrl m_url;
    QString m_htmlString;
    QPointer<QWebEngineView> m_webView;
    std::function<void()> m_closeBlock;
    QYLObserverToken m_memoryObserver;
};
