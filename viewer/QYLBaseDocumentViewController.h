#pragma once
// The base of the screens that show one document in a tab of the document tab container
// (the PDF viewer, later the web viewer of other files). The tab container calls these
// without knowing which viewer it holds: the base answers as a viewer with nothing to save.
#include "frame/QYLBaseViewController.h"
#include "store/QYLEntityFile.h"
#include <QPointer>
#include <QRect>
#include <atomic>
#include <functional>

class QYLDocumentTabBarController;

// What a viewer tells the tab container it sits in.
class QYLDocumentDelegate {
public:
    virtual ~QYLDocumentDelegate() = default;
    virtual void documentControllerDidShowHideTabar() {}
};

class QYLBaseDocumentViewController : public QYLBaseViewController {
    Q_OBJECT
public:
    using SaveCompletion = std::function<void(bool success)>;

    explicit QYLBaseDocumentViewController(QWidget *parent = nullptr);
    ~QYLBaseDocumentViewController() override;

    // Set while the viewer closes; background work checks it and stops. Any thread may read it.
    bool cancelBackgroundRunning() const { return m_cancelBackgroundRunning.load(); }
    void setCancelBackgroundRunning(bool cancel) { m_cancelBackgroundRunning = cancel; }
    bool isDeleted() const { return m_isDeleted; }
    void setIsDeleted(bool deleted) { m_isDeleted = deleted; }
    // The tab container, held weakly; it is also the delegate.
    QYLDocumentDelegate *delegate() const;
    void setDelegate(QObject *delegate) { m_delegate = delegate; }
    QYLDocumentTabBarController *tabBarController() const;
    void setTabBarController(QYLDocumentTabBarController *controller);
    QYLEntityFilePtr file() const { return m_file; }
    void setFile(const QYLEntityFilePtr &file) { m_file = file; }

    virtual void closeManagedDocument() {}
    virtual void closeDocument() {}
    virtual void toggleLeftToolbar() {}
    virtual void showAnnotButtonAtPosition(const QRect &rect) { (void)rect; }
    virtual void showActionMenuAtPosition(const QRect &rect) { (void)rect; }
    virtual void startPageManager() {}
    // The tab container's top area (status bar, bar and strip) came or went: content that
    // lies below it moves.
    virtual void topAreaDidChange() {}
    virtual bool hasChange() const { return false; }
    virtual void saveChangeWithOption(int option, const SaveCompletion &completion);

protected:
    std::atomic<bool> m_cancelBackgroundRunning { false };
    bool m_isDeleted = false;

private:
    QPointer<QObject> m_delegate;
    QPointer<QObject> m_tabBarController;
    QYLEntityFilePtr m_file;
};
