/*
 * Searches the stores by keyword in the background while the user types. Edits, reappearing and
 * finished thumbnails all restart one single-shot timer, which ends in
 * filterDocumentBySearchString(); that runs the searcher on a global queue and brings the list
 * back to the main thread. The generation counter is shared with running searches through a shared
 * pointer, so a newer search or the destructor can make them stale even after the screen is gone.
 */
#include "library/QYLFileSearchViewController.h"
#include "frame/NavigationController.h"
#include "library/QYLLibraryScreenSupport.h"
#include "platform/Clock.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLLocalized.h"
#include "store/QYLFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "store/QYLThumbnailQueue.h"
#include <QLabel>
#include <QVBoxLayout>

QYLFileSearchViewController::QYLFileSearchViewController(QWidget *parent)
    : QYLFileViewController(nullptr, nullptr, parent), m_searchView(new QWidget(this)),
      m_searchBar(new QLineEdit(m_searchView)), m_noResult(new QLabel(QStringLiteral("No Result"))),
      m_delay(new ClockTimer(this)), m_generation(std::make_shared<std::atomic<quint64>>(0))
{
    setObjectName(QStringLiteral("QYLFileSearchViewController"));
    setTitle(QYLLocalized("Search"));
    setScreenName(QStringLiteral("Search Screen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    // The search line, 44 points high across the top, with its clear (cancel) button.
    m_searchView->setObjectName(QStringLiteral("SearchView"));
    m_searchView->setFixedHeight(44);
    auto *row = new QHBoxLayout(m_searchView);
    row->setContentsMargins(8, 6, 8, 6);
    m_searchBar->setObjectName(QStringLiteral("SearchBar"));
    m_searchBar->setPlaceholderText(QYLLocalized("Search"));
    m_searchBar->setClearButtonEnabled(true);
    row->addWidget(m_searchBar);
    // Index 0 puts the search line above whatever the base class has already laid out.
    if (auto *box = qobject_cast<QBoxLayout *>(layout())) box->insertWidget(0, m_searchView);
    connect(m_searchBar, &QLineEdit::textEdited, this, &QYLFileSearchViewController::searchBarTextDidChange);
    // The clear button changes the text without an edit.
    connect(m_searchBar, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Acts only if a search text is still remembered. When textEdited has already emptied it,
        // as after deleting the last letter by hand, the timer is not started again.
        if (text.isEmpty() && !m_searchingText.isEmpty()) searchBarTextDidChange(text);
    });

    m_noResult->setParent(collectionView());
    m_noResult->setObjectName(QStringLiteral("SearchNoResult"));
    QFont font = m_noResult->font();
    font.setPixelSize(30);
    m_noResult->setFont(font);
    m_noResult->setAlignment(Qt::AlignCenter);
    QPalette labelPalette = m_noResult->palette();
    labelPalette.setColor(QPalette::WindowText, QColor(Qt::lightGray));
    m_noResult->setPalette(labelPalette);
    // The label lies over the collection view, so taps and scrolling have to pass through it.
    m_noResult->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_noResult->hide();

    m_delay->setSingleShot(true);
    // The text is read when the timer fires, not when it starts, so the latest one is searched.
    connect(m_delay, &ClockTimer::timeout, this, [this] { filterDocumentBySearchString(m_searchingText); });
    m_reveal = QYLLibraryScreens::accessoryButton(QStringLiteral("reveal_icon"),
                                                  [this](const QModelIndex &index) { revealSelectedFile(index); });
}

QYLFileSearchViewController::~QYLFileSearchViewController()
{
    // A search still running stops at its next store.
    m_generation->fetch_add(1);
}

// Typing "a", "ab", "abc" with pauses shorter than kSearchDelayMs runs one search, for "abc".
void QYLFileSearchViewController::searchBarTextDidChange(const QString &text)
{
    m_delay->stop();
    m_searchingText = text;
    m_delay->start(kSearchDelayMs);
}

void QYLFileSearchViewController::scheduleSearch()
{
    m_delay->stop();
    m_delay->start(kSearchDelayMs);
}

// Going through the timer folds a burst of finished thumbnails into a single new search.
void QYLFileSearchViewController::refreshSearchList() { scheduleSearch(); }

// Runs on a background thread and touches no member of the screen. Results are grouped by store in
// the order of the list below.
QYLEntityFileList QYLFileSearchViewController::searchAllStores(const QString &text, const std::function<bool()> &stale)
{
    QYLEntityFileList found;
    for (QYLDocumentType type : {QYLDocumentTypeLocal, QYLDocumentTypeICloud, QYLDocumentTypeDropbox, QYLDocumentTypeGoogleDrive}) {
        // Staleness is checked between stores only; a store already being searched finishes first.
        if (stale && stale()) return {};
        const std::shared_ptr<QYLFileManager> manager = QYLFileManagerProvider::fileManagerWithType(type);
        if (!manager) continue;
        const QString root = manager->rootPath();
        if (root.isEmpty()) continue;   // not linked or not set up: nothing from this store
        found << manager->searchFilesWithKeyword(text, root);
    }
    return found;
}

void QYLFileSearchViewController::filterDocumentBySearchString(const QString &text)
{
    // fetch_add returns the old value, so with the counter at 4 this search is number 5 and stays
    // current while the counter reads 5. An empty text takes a number too, which keeps a running
    // search from refilling the cleared list.
    const quint64 generation = m_generation->fetch_add(1) + 1;
    if (text.isEmpty()) {
        displayContentWithItems({});
        return;
    }
    ++m_searchCount;
    auto counter = m_generation;
    const std::function<bool()> stale = [counter, generation] { return counter->load() != generation; };
    // A searcher that was set replaces the search through the stores.
    const Searcher searcher = m_searcher ? m_searcher : Searcher(&QYLFileSearchViewController::searchAllStores);
    QPointer<QYLFileSearchViewController> self(this);
    DispatchQueue::global(DispatchQueue::Priority::Default)->async([self, searcher, text, stale] {
        auto results = std::make_shared<QYLEntityFileList>(searcher(text, stale));
        // Two tests are needed: the generation catches a search that has started since, the text
        // comparison catches typing still waiting in the delay. The weak pointer is examined only
        // here, on the main thread.
        dispatchMainAsync([self, text, results, stale] {
            // A newer search is on its way: this one's results are dropped.
            if (!self || stale() || self->m_searchingText != text) return;
            self->displayContentWithItems(*results);
            self->m_noResult->setVisible(results->isEmpty());
            self->placeNoResult();
        });
    });
}

void QYLFileSearchViewController::placeNoResult()
{
    const int width = collectionView()->width();
    m_noResult->resize(width, 50);
    const int x = DeviceProfile::current().isPhone() ? 0 : -40;
    // Centres the 50 pixel high label on a line at 1/2.5 of the height: a view 500 high gives 200
    // - 25 = 175 as its top.
    m_noResult->move(x, int(collectionView()->height() / 2.5) - 25);
    m_noResult->raise();
}

void QYLFileSearchViewController::resizeEvent(QResizeEvent *event)
{
    QYLFileViewController::resizeEvent(event);
    placeNoResult();
}

void QYLFileSearchViewController::viewWillAppear()
{
    QYLFileViewController::viewWillAppear();
    QYLLibraryScreens::showSidePanelButton(this);
    // The first visit with an empty field only takes the focus, and the flag keeps later visits
    // from doing so again. A later visit with an empty field goes through the timer instead.
    if (m_searchBar->text().isEmpty() && m_showKeyboard) {
        m_searchBar->setFocus(Qt::OtherFocusReason);
        m_showKeyboard = false;
    } else if (!m_searchBar->text().isEmpty()) {
        // Searched again once, when the screen has appeared.
    } else {
        scheduleSearch();
    }
    // The bar is changed only when this screen is on top, so another screen's right widget is left
    // alone.
    if (NavigationController *nav = NavigationController::of(this))
        if (nav->topViewController() == this) nav->navigationBar()->setRightWidget(nullptr);
}

void QYLFileSearchViewController::viewDidAppear()
{
    QYLFileViewController::viewDidAppear();
    if (!m_searchBar->text().isEmpty()) {
        // Taken from the field so that the text searched and the text compared on delivery are the
        // same.
        m_searchingText = m_searchBar->text();
        scheduleSearch();
    }
    m_thumbObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserverOnMain(
        QString::fromLatin1(QYLThumbnailQueueDidFinishGenerateThumnailNotification), QVariant(),
        [this](const QYLNotification &) { refreshSearchList(); }, this));
}

void QYLFileSearchViewController::viewDidDisappear()
{
    QYLFileViewController::viewDidDisappear();
    // Replaces the token taken in viewDidAppear(), since thumbnails finished while the screen is
    // hidden need no new search.
    m_thumbObserver = QYLObserverToken();
}

void QYLFileSearchViewController::configureCell(QYLFileCell *cell, const QYLEntityFilePtr &)
{
    // One accessory object serves every cell; the tapped row reaches its handler as the index.
    cell->setAccessoryView(m_reveal);
}

void QYLFileSearchViewController::revealSelectedFile(const QModelIndex &index)
{
    // The item is looked up at the time of the tap. A row without an item, or a screen without a
    // delegate, does nothing.
    const QYLEntityFilePtr file = model()->itemAt(index.row());
    if (file && m_searchDelegate) m_searchDelegate->fileSearchViewControllerDidRevealFile(this, file);
}
