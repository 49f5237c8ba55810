#pragma once
// The left panel of the viewer (page thumbnails, outline and bookmarks, annotation list,
// search). So far the panel itself: it shows in the viewer's view along the left edge below
// the top padding, slides in and out, and follows the current page; its screens come with
// the viewer panels.
#include "store/QYLEntityFile.h"
#include <QPointer>
#include <QWidget>
#include <memory>

class QYLPDFDocument;
class QPropertyAnimation;

class QYLLeftToolBarViewDelegate {
public:
    virtual ~QYLLeftToolBarViewDelegate() = default;
    virtual void leftBarVisibleStateChanged(bool visible) { (void)visible; }
};

class QYLLeftToolBarController : public QObject {
    Q_OBJECT
public:
    static constexpr int kWidth = 240;
    explicit QYLLeftToolBarController(const std::shared_ptr<QYLPDFDocument> &document);
    ~QYLLeftToolBarController() override;

    void setDelegate(QYLLeftToolBarViewDelegate *delegate) { m_delegate = delegate; }
    void setFile(const QYLEntityFilePtr &file) { m_file = file; }
    QYLEntityFilePtr file() const { return m_file; }
    void setHostedViewController(QWidget *controller) { m_hosted = controller; }
    QWidget *hostedViewController() const { return m_hosted; }
    QWidget *view() const { return m_view; }

    double topPading() const { return m_topPadding; }
    void setTopPading(double padding) { m_topPadding = padding; }
    void updateLayout();
    // Adds the panel's view to `view` and marks it visible, without sliding it in.
    void showToolBarInView(QWidget *view);
    void showToolBar(bool animated = true);
    void hideToolBar(bool animated = true);
    bool isShow() const { return m_shown; }
    bool visible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }
    void highlightSelectedPage(qint64 page) { m_page = page; }
    void setPageForThumbnail(qint64 page, bool animated) { (void)animated; m_page = page; }
    qint64 followedPage() const { return m_page; }
    // Stops everything, drops the delegate and the document.
    void closeAndCleanUp();
    bool isCleanedUp() const { return m_cleanedUp; }

private:
    QPointer<QWidget> m_view;
    QYLLeftToolBarViewDelegate *m_delegate = nullptr;
    std::shared_ptr<QYLPDFDocument> m_document;
    QYLEntityFilePtr m_file;
    QPointer<QWidget> m_hosted;
    double m_topPadding = 0;
    bool m_shown = false;
    bool m_visible = false;
    bool m_cleanedUp = false;
    qint64 m_page = 0;
};
