#pragma once
// The search tab: a search line over the browser's grid or list. Typing searches the four
// stores (library, cloud container, Dropbox and Google Drive mirrors) 0.3 s after the last
// keystroke, off the main thread; a search overtaken by newer text stops between stores and
// its results are dropped. Each result has a reveal button.
#include "library/QYLFileCell.h"
#include "library/QYLFileViewController.h"
#include <QLineEdit>
#include <memory>

class ClockTimer;
class QYLFileSearchViewController;

class QYLFileSearchViewControllerDelegate {
public:
    virtual ~QYLFileSearchViewControllerDelegate() = default;
    virtual void fileSearchViewControllerDidRevealFile(QYLFileSearchViewController *, const QYLEntityFilePtr &) {}
};

class QYLFileSearchViewController : public QYLFileViewController {
    Q_OBJECT
public:
    static constexpr int kSearchDelayMs = 300;
    explicit QYLFileSearchViewController(QWidget *parent = nullptr);
    ~QYLFileSearchViewController() override;
    QYLFileSearchViewControllerDelegate *searchDelegate() const { return m_searchDelegate; }
    void setSearchDelegate(QYLFileSearchViewControllerDelegate *delegate) { m_searchDelegate = delegate; }
    QString searchingText() const { return m_searchingText; }
    QLineEdit *searchBar() const { return m_searchBar; }
    QWidget *searchView() const { return m_searchView; }
    QLabel *noResultLabel() const { return m_noResult; }
    bool showKeyboard() const { return m_showKeyboard; }
    // How many searches started (an empty text starts none).
    int searchCount() const { return m_searchCount; }
    // The stores' searches: the documents whose name contains the text, library first, then
    // the cloud container, Dropbox and Google Drive. `stale` is looked at before each store.
    static QYLEntityFileList searchAllStores(const QString &text, const std::function<bool()> &stale);
    void filterDocumentBySearchString(const QString &text);
    void refreshSearchList();
    void revealSelectedFile(const QModelIndex &index);
    void searchBarTextDidChange(const QString &text);
    void configureCell(QYLFileCell *cell, const QYLEntityFilePtr &file) override;
    bool canMoveItem(QYLReorderableGridView *, const QModelIndex &) override { return false; }
    // Tests: the store walk used in place of searchAllStores.
    using Searcher = std::function<QYLEntityFileList(const QString &, const std::function<bool()> &)>;
    void setSearcher(Searcher searcher) { m_searcher = std::move(searcher); }

protected:
    void viewWillAppear() override;
    void viewDidAppear() override;
    void viewDidDisappear() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void scheduleSearch();
    void placeNoResult();
    QYLFileSearchViewControllerDelegate *m_searchDelegate = nullptr;
    QString m_searchingText;
    QWidget *m_searchView;
    QLineEdit *m_searchBar;
    QLabel *m_noResult;
    ClockTimer *m_delay;
    bool m_showKeyboard = true;
    int m_searchCount = 0;
    Searcher m_searcher;
    QYLCellAccessoryPtr m_reveal;
    QYLObserverToken m_thumbObserver;
    // The text of the newest search, shared with the worker so that a stale one stops.
    std::shared_ptr<std::atomic<quint64>> m_generation;
};
