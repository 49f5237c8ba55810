// The viewer's left panel and its two panels so far, over real documents, with a recording
// delegate in the viewer's place and a stand-in for the page thumbnail manager: the
// remembered tab, the slides, what the panel passes on, memory pressure and clean-up; the
// text search (statuses, page order, ended searches, trimming, deferred reloads); the
// thumbnail list (reused rows, highlight, fraction and slider, notices) and adding a page.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "frame/QYLProgressOverlay.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pages/QYLPageThumbnailManager.h"
#include "panels/QYLLeftToolBarController.h"
#include "panels/QYLSearchViewController.h"
#include "panels/QYLThumbnailViewController.h"
#include "platform/AppPaths.h"
#include "platform/DispatchQueue.h"
#include "platform/MemoryWarning.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace PdfFixtures;

namespace {

void processEvents(int ms = 0)
{
    QCoreApplication::processEvents();
    if (ms > 0) QTest::qWait(ms);
    QCoreApplication::processEvents();
}

// Records every request and forget; answers only when told.
class FakeThumbnailManager : public QYLPageThumbnailManager {
public:
    using QYLPageThumbnailManager::QYLPageThumbnailManager;
    using QYLPageThumbnailManager::generateThumbnailForPage;
    void generateThumbnailForPage(qint64 page, QYLPageThumbnailCompletion complete) override
    {
        requests.append({ page, std::move(complete) });
    }
    void removeThumbCacheForPage(qint64 page, const QSizeF &size) override { removed.append({ page, size }); }
    QList<std::pair<qint64, QYLPageThumbnailCompletion>> requests;
    QList<std::pair<qint64, QSizeF>> removed;
    QList<qint64> requestedPages() const
    {
        QList<qint64> pages;
        for (const auto &r : requests) pages << r.first;
        return pages;
    }
};

struct RecordingDelegate : QYLLeftToolBarViewDelegate {
    QYLLeftToolBarController *panel = nullptr;
    QStringList calls;
    QList<bool> shownWhenAnnotationArrived;
    qint64 current = 0;
    void thumbnailScrollViewDidSelectPage(qint64 page) override { calls << QStringLiteral("page %1").arg(page); }
    void leftToolBarViewDidSelectAnnotation(const QVariantMap &) override
    {
        calls << QStringLiteral("annotation");
        shownWhenAnnotationArrived << panel->isShow();
    }
    void searchViewDidSelectSearchResult(const QYLTextItemPtr &hit) override
    {
        calls << QStringLiteral("hit %1").arg(hit->page());
    }
    void beginEditingPages(QYLLeftToolBarController *) override { calls << QStringLiteral("beginEditing"); }
    void presentModalControllerView(QWidget *screen) override
    {
        calls << QStringLiteral("present");
        delete screen;
    }
    qint64 getCurrentPage() const override { return current; }
    void bookmarkControllerRegisterForUndoPage() override { calls << QStringLiteral("registerUndo"); }
    void leftBarVisibleStateChanged(bool visible) override { calls << QStringLiteral("visible %1").arg(visible); }
    void leftToolBarSavingFailed() override { calls << QStringLiteral("savingFailed"); }
};

class LeftPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        UserDefaults::resetStandard();
        AppPaths::ensureFolders();
        window = std::make_unique<QWidget>();
        window->resize(800, 700);
    }
    void TearDown() override
    {
        delete panel;
        panel = nullptr;
        delete thumbs;
        thumbs = nullptr;
        delete search;
        search = nullptr;
        window.reset();
        DispatchQueue::drainGlobalQueues();
        processEvents();
        manager.reset();
        document.reset();
        DispatchQueue::drainGlobalQueues();
        processEvents();
    }
    // A document whose page i shows texts[i].
    void openDocument(const QStringList &texts)
    {
        DocumentSpec spec;
        spec.pages.clear();
        for (const QString &t : texts) spec.pages << PageSpec().withText(t);
        path = QDir(AppPaths::documents()).filePath(QStringLiteral("Panel.pdf"));
        ASSERT_TRUE(writePdf(path, spec));
        document = QYLPDFDocument::create(path);
        ASSERT_EQ(document->pageCount(), texts.size());
        manager = std::make_shared<FakeThumbnailManager>(document);
        document->setPageThumbManager(manager);
    }
    void openPages(int count)
    {
        QStringList texts;
        for (int i = 0; i < count; ++i) texts << QStringLiteral("Page %1").arg(i + 1);
        openDocument(texts);
    }
    void makePanel()
    {
        panel = new QYLLeftToolBarController(document);
        delegate.panel = panel;
        panel->setDelegate(&delegate);
        panel->showToolBarInView(window.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        (void)QTest::qWaitForWindowActive(window.get());
    }
    void slideOut()
    {
        panel->showToolBar(true);
        TestSupport::waitFor([this] { return !panel->isSliding(); }, 3000);
        processEvents();
    }
    void slideIn()
    {
        panel->hideToolBar(true);
        TestSupport::waitFor([this] { return !panel->isSliding(); }, 3000);
        processEvents();
    }
    // The search panel alone in the window.
    void makeSearch()
    {
        search = new QYLSearchViewController(document);
        search->view()->setParent(window.get());
        search->view()->setGeometry(0, 0, 232, 600);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void submit(const QString &text)
    {
        search->searchBar()->setText(text);
        search->searchBarSearchButtonClicked();
    }
    bool waitSearchEnd() { return TestSupport::waitFor([this] { return !search->isSearching(); }, 20000); }
    // The thumbnails panel alone in the window.
    void makeThumbs(QYLThumbnailScrollViewDelegate *receiver = nullptr)
    {
        thumbs = new QYLThumbnailViewController(document);
        thumbs->setDelegate(receiver);
        thumbs->view()->setParent(window.get());
        thumbs->view()->setGeometry(0, 0, 232, 650);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        thumbs->viewWillAppear();
        processEvents();
    }

    std::unique_ptr<QWidget> window;
    QString path;
    std::shared_ptr<QYLPDFDocument> document;
    std::shared_ptr<FakeThumbnailManager> manager;
    RecordingDelegate delegate;
    QYLLeftToolBarController *panel = nullptr;
    QYLSearchViewController *search = nullptr;
    QYLThumbnailViewController *thumbs = nullptr;
};

// ---- the left panel --------------------------------------------------------------------------------

TEST_F(LeftPanelTest, TheRememberedTabOpensAndTheSearchTabFocusesItsField)
{
    struct Case { const char *name; std::optional<int> stored; int tab; };
    const Case cases[] = { { "none", std::nullopt, 50 }, { "search", 53, 53 }, { "out of range", 57, 50 },
                           { "outline", 51, 51 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        openPages(2);
        if (c.stored) UserDefaults::standard().setInteger(QStringLiteral("QYLLastUsedTab"), *c.stored);
        makePanel();
        EXPECT_EQ(panel->selectedTab(), c.tab);
        slideOut();
        EXPECT_TRUE(panel->tabButton(c.tab)->isChecked());
        EXPECT_EQ(panel->selectedTab(), c.tab);
        if (c.tab == 53) {
            ASSERT_TRUE(panel->searchController());
            EXPECT_TRUE(panel->searchController()->searchBar()->hasFocus());
            EXPECT_EQ(panel->searchController()->view()->parentWidget(), panel->contentView());
        }
        if (c.tab == 50) {
            ASSERT_TRUE(panel->thumbnailController());
            EXPECT_EQ(panel->thumbnailController()->view()->parentWidget(), panel->contentView());
        }
        if (c.tab == 51) {
            EXPECT_EQ(panel->activePanel(), nullptr) << "an empty content area";
        }
        DispatchQueue::drainGlobalQueues();
        EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("QYLLastUsedTab")), c.tab);
        TearDown();
    }
}

TEST_F(LeftPanelTest, TheSlidesPlaceThePanelAndRepeatedCallsSendNothing)
{
    openPages(2);
    makePanel();
    QWidget *view = panel->view();
    EXPECT_EQ(view->geometry(), QRect(-232, 0, 247, 700)) << "hidden, its strip on screen";
    panel->setTopPading(44);
    slideOut();
    EXPECT_TRUE(panel->isShow());
    EXPECT_EQ(view->geometry(), QRect(0, 44, 247, 656));
    EXPECT_EQ(delegate.calls, QStringList { QStringLiteral("visible 1") });

    // Shown: a second show only places the panel.
    delegate.calls.clear();
    panel->setTopPading(0);
    panel->showToolBar(true);
    EXPECT_FALSE(panel->isSliding());
    EXPECT_EQ(view->geometry(), QRect(0, 0, 247, 700));
    EXPECT_TRUE(delegate.calls.isEmpty());

    slideIn();
    EXPECT_EQ(view->geometry(), QRect(-232, 0, 247, 700));
    EXPECT_EQ(delegate.calls, QStringList { QStringLiteral("visible 0") });

    // Hidden: a second hide only clears visible.
    delegate.calls.clear();
    panel->setVisible(true);
    panel->hideToolBar(true);
    EXPECT_FALSE(panel->visible());
    EXPECT_FALSE(panel->isSliding());
    EXPECT_TRUE(delegate.calls.isEmpty());
}

TEST_F(LeftPanelTest, AnAnnotationPickHidesThePanelFirstWhileHitsAndThumbnailsLeaveItOut)
{
    openPages(5);
    makePanel();
    slideOut();
    delegate.calls.clear();
    QPainterPath path;
    path.addRect(QRectF(10, 10, 20, 10));
    panel->searchViewDidSelectSearchResult(nullptr, QYLTextItem::create(QStringLiteral("hit"), path, 3));
    panel->thumbnailScrollViewDidSelectPage(nullptr, 2);
    EXPECT_TRUE(panel->isShow());
    panel->didSelectAnnotationOnPage(1, { { QStringLiteral("pageNo"), 1 } }, true);
    EXPECT_EQ(delegate.shownWhenAnnotationArrived, QList<bool> { false });
    EXPECT_EQ(delegate.calls, (QStringList { QStringLiteral("hit 3"), QStringLiteral("page 2"), QStringLiteral("annotation") }));
}

TEST_F(LeftPanelTest, ABookmarkPickRecordsThePageForPageBackThenGoesThere)
{
    openPages(5);
    makePanel();
    panel->bookmarkControllerDidSelectPage(4);
    EXPECT_EQ(delegate.calls, (QStringList { QStringLiteral("registerUndo"), QStringLiteral("page 4") }));
}

TEST_F(LeftPanelTest, AnAnnotationChangeDropsTheThumbnailUntilTheThumbnailsTabExists)
{
    UserDefaults::standard().setInteger(QStringLiteral("QYLLastUsedTab"), 53);
    openPages(9);
    makePanel();
    slideOut();
    const QVariant object = document->notificationObject();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLPageAnnotationChanged), object, { { QStringLiteral("page"), 7 } });
    processEvents();
    ASSERT_EQ(manager->removed.size(), 1);
    EXPECT_EQ(manager->removed[0].first, 7);
    EXPECT_EQ(manager->removed[0].second, QSizeF(150, 200));

    panel->doBottomButtonClick(50);
    processEvents();
    manager->removed.clear();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLPDFPageDidAddAnnotationNotification), object,
                                             { { QStringLiteral("page"), 7 } });
    processEvents();
    EXPECT_EQ(manager->removed.size(), 1) << "the thumbnails tab drops it, the left panel no more";
}

TEST_F(LeftPanelTest, MemoryPressureWhileHiddenUnloadsEveryPanelAndTheNextSlideRebuildsTheActiveOne)
{
    openPages(3);
    makePanel();
    slideOut();
    panel->doBottomButtonClick(53);
    panel->doBottomButtonClick(50);
    ASSERT_TRUE(panel->searchController() && panel->thumbnailController());

    // Shown: only the panel not on screen gives up its view.
    MemoryWarning::post();
    processEvents();
    EXPECT_FALSE(panel->searchController()->isViewLoaded());
    EXPECT_TRUE(panel->thumbnailController()->isViewLoaded());

    panel->doBottomButtonClick(53);
    EXPECT_TRUE(panel->searchController()->isViewLoaded());
    slideIn();
    MemoryWarning::post();
    processEvents();
    EXPECT_FALSE(panel->searchController()->isViewLoaded());
    EXPECT_FALSE(panel->thumbnailController()->isViewLoaded());
    EXPECT_TRUE(panel->contentView()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty());

    slideOut();
    EXPECT_TRUE(panel->searchController()->isViewLoaded());
    EXPECT_EQ(panel->searchController()->view()->parentWidget(), panel->contentView());
    EXPECT_EQ(panel->searchController()->statusLabel()->text(), QStringLiteral("Enter phase to search"));
    EXPECT_FALSE(panel->thumbnailController()->isViewLoaded());
}

TEST_F(LeftPanelTest, AfterCloseAndCleanUpThePanelSendsNothing)
{
    openPages(3);
    makePanel();
    slideOut();
    panel->doBottomButtonClick(53);
    panel->closeAndCleanUp();
    delegate.calls.clear();
    panel->showToolBar(true);
    panel->hideToolBar(true);
    panel->doBottomButtonClick(50);
    panel->bookmarkControllerDidSelectPage(2);
    panel->didSelectAnnotationOnPage(1, { { QStringLiteral("pageNo"), 1 } }, true);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLPageAnnotationChanged), document->notificationObject(),
                                             { { QStringLiteral("page"), 1 } });
    MemoryWarning::post();
    processEvents(400);
    EXPECT_TRUE(delegate.calls.isEmpty()) << delegate.calls.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(manager->removed.isEmpty());
    EXPECT_FALSE(panel->searchController());
    EXPECT_FALSE(panel->thumbnailController());
    EXPECT_FALSE(panel->document());
}

// ---- search ---------------------------------------------------------------------------------------

TEST_F(LeftPanelTest, ASearchReportsEachPageAndListsTheHitsInPageOrder)
{
    openDocument({ QStringLiteral("the quick fox"), QStringLiteral("nothing here"), QStringLiteral("a fox again") });
    makeSearch();
    QStringList statuses;
    QObject::connect(search, &QYLSearchViewController::statusChanged, [&](const QString &s) { statuses << s; });
    submit(QStringLiteral("fox"));
    ASSERT_TRUE(waitSearchEnd());
    EXPECT_EQ(statuses, (QStringList { QStringLiteral("Searching page 1/3"), QStringLiteral("Searching page 1/3"),
                                       QStringLiteral("Searching page 2/3"), QStringLiteral("Searching page 3/3"),
                                       QStringLiteral("2 matches found") }));
    ASSERT_EQ(search->model()->rowCount(), 2);
    EXPECT_EQ(search->model()->hitAt(0)->page(), 0);
    EXPECT_EQ(search->model()->hitAt(1)->page(), 2);
}

TEST_F(LeftPanelTest, ANewTermDuringASearchShowsNoneOfTheOldHits)
{
    QStringList texts;
    for (int i = 0; i < 60; ++i) texts << QStringLiteral("apple pear %1").arg(i);
    openDocument(texts);
    makeSearch();
    submit(QStringLiteral("apple"));
    TestSupport::waitFor([this] { return !search->searchResult().isEmpty(); }, 10000);
    submit(QStringLiteral("pear"));
    ASSERT_TRUE(waitSearchEnd());
    processEvents(100);
    EXPECT_EQ(search->statusLabel()->text(), QStringLiteral("60 matches found"));
    ASSERT_EQ(search->searchResult().size(), 60);
    for (const QYLTextItemPtr &hit : search->searchResult()) {
        const QYLTextRange r = hit->searchTermRange();
        EXPECT_EQ(hit->text().mid(r.location, r.length), QStringLiteral("pear"));
    }
}

TEST_F(LeftPanelTest, CancelAndAClearedFieldEndTheSearchAndEmptyTheList)
{
    QStringList texts;
    for (int i = 0; i < 40; ++i) texts << QStringLiteral("word %1").arg(i);
    openDocument(texts);
    for (const bool byCancel : { true, false }) {
        SCOPED_TRACE(byCancel ? "Cancel" : "cleared field");
        makeSearch();
        submit(QStringLiteral("word"));
        TestSupport::waitFor([this] { return !search->searchResult().isEmpty(); }, 10000);
        if (byCancel) {
            search->searchBarCancelButtonClicked();
        } else {
            search->searchBar()->setFocus();
            search->searchBar()->selectAll();
            QTest::keyClick(search->searchBar(), Qt::Key_Backspace);
        }
        DispatchQueue::drainGlobalQueues();
        processEvents(100);
        EXPECT_FALSE(search->isSearching());
        EXPECT_TRUE(search->searchResult().isEmpty());
        EXPECT_EQ(search->model()->rowCount(), 0);
        EXPECT_EQ(search->statusLabel()->text(), QStringLiteral("Enter phase to search"));
        EXPECT_TRUE(search->searchBar()->text().isEmpty());
        delete search;
        search = nullptr;
    }
}

TEST_F(LeftPanelTest, TheTermIsTrimmedOfSpacesAndTabsOnly)
{
    openDocument({ QStringLiteral("two words here"), QStringLiteral("nothing else") });
    makeSearch();
    search->searchBar()->setFocus();
    search->searchBar()->setText(QStringLiteral(" \t two words  "));
    QTest::keyClick(search->searchBar(), Qt::Key_Return);
    EXPECT_EQ(search->currentSearchTearm(), QStringLiteral("two words"));
    ASSERT_TRUE(waitSearchEnd());
    EXPECT_EQ(search->searchBar()->text(), QStringLiteral("two words")) << "trimmed once editing ended";
    EXPECT_EQ(search->searchResult().size(), 1);
    EXPECT_EQ(QYLSearchViewController::trimmedTerm(QStringLiteral(" a\nb \t")), QStringLiteral("a\nb"));
}

TEST_F(LeftPanelTest, AHitOnPageIndexNineShowsTen)
{
    QStringList texts;
    for (int i = 0; i < 10; ++i) texts << (i == 9 ? QStringLiteral("needle") : QStringLiteral("hay"));
    openDocument(texts);
    makeSearch();
    submit(QStringLiteral("needle"));
    ASSERT_TRUE(waitSearchEnd());
    ASSERT_EQ(search->model()->rowCount(), 1);
    const QYLSearchViewCell cell = QYLSearchViewCellDelegate::cellForIndex(search->model()->index(0, 0));
    EXPECT_EQ(cell.pageLabel(), QStringLiteral("10"));
    EXPECT_EQ(cell.textSnippet().mid(cell.boldRange().location, cell.boldRange().length), QStringLiteral("needle"));
}

TEST_F(LeftPanelTest, WhileTheListScrollsOnlyTheLastStepReloadsIt)
{
    QStringList texts;
    for (int i = 0; i < 8; ++i) texts << QStringLiteral("term %1").arg(i);
    openDocument(texts);
    for (const bool scrolling : { false, true }) {
        SCOPED_TRACE(scrolling);
        makeSearch();
        const int before = search->model()->reloadCount();
        if (scrolling) search->scrollViewDidScroll();
        submit(QStringLiteral("term"));
        ASSERT_TRUE(waitSearchEnd());
        EXPECT_EQ(search->model()->reloadCount() - before, scrolling ? 1 : 9) << "one reload a page with hits, and the last";
        EXPECT_EQ(search->model()->rowCount(), 8);
        // The end of a deceleration lets the next step reload again.
        search->scrollViewDidEndDecelerating();
        EXPECT_FALSE(search->isScrolling());
        delete search;
        search = nullptr;
    }
}

TEST_F(LeftPanelTest, ADocumentWithoutHitsOrPagesEndsWithZeroMatches)
{
    openDocument({ QStringLiteral("hay") });
    makeSearch();
    submit(QStringLiteral("needle"));
    ASSERT_TRUE(waitSearchEnd());
    EXPECT_EQ(search->statusLabel()->text(), QStringLiteral("0 matches found"));
    // No pages left: every page deleted.
    document->deletePage(0);
    ASSERT_EQ(document->pageCount(), 0);
    submit(QStringLiteral("hay"));
    ASSERT_TRUE(waitSearchEnd());
    EXPECT_EQ(search->statusLabel()->text(), QStringLiteral("0 matches found"));
}

TEST_F(LeftPanelTest, DestroyingThePanelDuringASearchIsClean)
{
    QStringList texts;
    for (int i = 0; i < 80; ++i) texts << QStringLiteral("long search %1").arg(i);
    openDocument(texts);
    for (int round = 0; round < 3; ++round) {
        makeSearch();
        submit(QStringLiteral("search"));
        if (round > 0) TestSupport::waitFor([this] { return !search->searchResult().isEmpty(); }, 10000);
        delete search;   // waits for nothing
        search = nullptr;
        processEvents(round * 20);
    }
    DispatchQueue::drainGlobalQueues();
    processEvents(50);
}

// ---- thumbnails ----------------------------------------------------------------------------------------

TEST_F(LeftPanelTest, ALateImageForAReusedRowIsIgnored)
{
    openPages(40);
    makeThumbs();
    QYLThumbnailScrollView *list = thumbs->thumbScrollView();
    ASSERT_FALSE(manager->requests.isEmpty());
    EXPECT_EQ(manager->requests.first().first, 0);
    const QList<qint64> first = list->visiblePages();
    EXPECT_EQ(manager->requestedPages(), first) << "only the rows on screen ask";
    auto late = manager->requests.first().second;
    QYLThumbnailView *row0 = list->viewAtIndex(0);
    ASSERT_TRUE(row0);
    // Scrolled far: row 0's object now shows another page.
    list->scrollToPage(30, false);
    processEvents();
    EXPECT_FALSE(list->viewAtIndex(0));
    QImage red(30, 40, QImage::Format_ARGB32);
    red.fill(Qt::red);
    late(red, 0);
    for (qint64 page : list->visiblePages()) EXPECT_TRUE(list->viewAtIndex(page)->thumbnailImage().isNull());
    // The answer for a row on screen lands; an empty one stops the spinner on a blank page.
    const qint64 shown = list->visiblePages().first();
    for (auto it = manager->requests.rbegin(); it != manager->requests.rend(); ++it) {
        if (it->first == shown) {
            it->second(red, shown);
            break;
        }
    }
    EXPECT_FALSE(list->viewAtIndex(shown)->thumbnailImage().isNull());
    const qint64 next = list->visiblePages().last();
    for (auto it = manager->requests.rbegin(); it != manager->requests.rend(); ++it) {
        if (it->first == next) {
            it->second(QImage(), next);
            break;
        }
    }
    EXPECT_FALSE(list->viewAtIndex(next)->isLoading());
    EXPECT_TRUE(list->viewAtIndex(next)->thumbnailImage().isNull());
}

TEST_F(LeftPanelTest, TheHighlightMovesAndScrollsOnlyToPagesThatExist)
{
    openPages(30);
    makeThumbs();
    QYLThumbnailScrollView *list = thumbs->thumbScrollView();
    EXPECT_TRUE(list->viewAtIndex(0)->thumbSelected());
    QScrollBar *bar = list->tableView()->verticalScrollBar();

    // The page already highlighted: no row changes, only the scroll.
    bar->setValue(bar->maximum());
    processEvents();
    const int requests = int(manager->requests.size());
    list->setPage(0, false);
    processEvents();
    EXPECT_EQ(bar->value(), 0);
    ASSERT_TRUE(list->viewAtIndex(0));
    EXPECT_TRUE(list->viewAtIndex(0)->thumbSelected());

    list->setPage(1, false);
    EXPECT_FALSE(list->viewAtIndex(0)->thumbSelected());
    EXPECT_TRUE(list->viewAtIndex(1)->thumbSelected());
    EXPECT_GE(manager->requests.size(), requests);

    // At or past the count: the number moves, nothing scrolls.
    for (const qint64 page : { qint64(30), qint64(99) }) {
        const int before = bar->value();
        list->setPage(page, false);
        EXPECT_EQ(list->currentPage(), page);
        EXPECT_EQ(bar->value(), before);
        EXPECT_FALSE(list->viewAtIndex(1)->thumbSelected());
    }
}

TEST_F(LeftPanelTest, TheFractionRangeIsAtLeastOneAndSliderAndListDoNotFeedBack)
{
    // Content no taller than the list: the range is 1.
    openPages(2);
    makeThumbs();
    QYLThumbnailScrollView *list = thumbs->thumbScrollView();
    EXPECT_DOUBLE_EQ(list->currenPercentOffset(), 0.0);
    list->scrollToPercentOffset(1.0, false);
    EXPECT_LE(list->tableView()->verticalScrollBar()->value(), 1);
    TearDown();
    SetUp();

    openPages(50);
    makeThumbs();
    list = thumbs->thumbScrollView();
    QSlider *slider = thumbs->slider();
    EXPECT_TRUE(slider->invertedAppearance()) << "its minimum at the top";
    // The slider drives the list; the list's report does not move the slider back.
    QSignalSpy moves(slider, &QSlider::valueChanged);
    slider->setValue(QYLThumbnailViewController::kSliderSteps / 2);
    processEvents();
    EXPECT_EQ(moves.count(), 1);
    EXPECT_NEAR(list->currenPercentOffset(), 0.5, 0.01);
    EXPECT_FALSE(thumbs->isTrackSlider());
    // The list scrolled by the user drives the slider.
    list->scrollToPercentOffset(0.25, false);
    processEvents();
    EXPECT_NEAR(double(slider->value()) / QYLThumbnailViewController::kSliderSteps, 0.25, 0.01);
    // While the slider is held, the list's reports leave it alone.
    slider->setSliderDown(true);
    const int held = slider->value();
    list->scrollToPercentOffset(0.9, false);
    processEvents();
    EXPECT_EQ(slider->value(), held);
    slider->setSliderDown(false);
}

TEST_F(LeftPanelTest, NoticesDropOnlyTheChangedPageAndAPageCountChangeDropsNothing)
{
    openPages(6);
    makeThumbs();
    const QVariant object = document->notificationObject();
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLPageAnnotationChanged), object, { { QStringLiteral("page"), 3 } });
    processEvents();
    ASSERT_EQ(manager->removed.size(), 1);
    EXPECT_EQ(manager->removed[0].first, 3);
    EXPECT_EQ(manager->removed[0].second, QSizeF(150, 200));

    manager->removed.clear();
    manager->requests.clear();
    ASSERT_TRUE(document->insertNewPageAfter(5, QString()));
    processEvents();
    EXPECT_TRUE(manager->removed.isEmpty());
    EXPECT_EQ(thumbs->thumbScrollView()->rowCount(), 7);
    EXPECT_FALSE(manager->requests.isEmpty()) << "the rows on screen asked again";
}

struct ThumbReceiver : QYLThumbnailScrollViewDelegate {
    QStringList calls;
    void thumbnailScrollViewDidSelectPage(QYLThumbnailScrollView *, qint64 page) override
    {
        calls << QStringLiteral("page %1").arg(page);
    }
    void thumbnailScrollViewSavingFailed() override { calls << QStringLiteral("savingFailed"); }
};

TEST_F(LeftPanelTest, AddingAPageSavesFirstWhenThereAreUnsavedChangesAndAppendsIt)
{
    for (const bool unsaved : { false, true }) {
        SCOPED_TRACE(unsaved ? "unsaved changes" : "nothing unsaved");
        SetUp();
        openPages(3);
        ThumbReceiver receiver;
        makeThumbs(&receiver);
        thumbs->highlightSelectedPage(1);
        if (unsaved) {
            QYLPDFAnnotationPtr square = QYLPDFAnnotation::create(QStringLiteral("Square"));
            square->setObject(QVariantList { 100, 100, 200, 200 }, QStringLiteral("Rect"));
            ASSERT_TRUE(document->loadPage(0)->addAnnotation(square));
            ASSERT_TRUE(document->hasUnsavedChangeLastSession());
        }
        QTest::mouseClick(thumbs->addPageButton(), Qt::LeftButton);
        ASSERT_TRUE(thumbs->popoverController());
        thumbs->insertPageOptionControllerDidChooseBlankPage();
        if (unsaved) {
            QYLProgressOverlay *overlay = QYLProgressOverlay::overlayFor(window.get());
            ASSERT_TRUE(overlay);
            EXPECT_EQ(overlay->labelText(), QStringLiteral("Saving change..."));
            EXPECT_EQ(document->pageCount(), 3) << "the insert waits for the save";
            ASSERT_TRUE(TestSupport::waitFor([this] { return document->pageCount() == 4; }, 20000));
            EXPECT_FALSE(document->hasUnsavedChangeLastSession());
            EXPECT_TRUE(TestSupport::readFile(path).contains("/Square"));
        }
        EXPECT_EQ(document->pageCount(), 4);
        processEvents();
        EXPECT_EQ(receiver.calls, QStringList { QStringLiteral("page 3") });
        EXPECT_EQ(thumbs->thumbScrollView()->currentPage(), 3);
        processEvents();
        EXPECT_TRUE(thumbs->thumbScrollView()->visiblePages().contains(3)) << "the new page is shown";
        EXPECT_FALSE(thumbs->popoverController());
        TearDown();
    }
}

TEST_F(LeftPanelTest, AFailingSaveBeforeAnInsertInsertsNothing)
{
    openPages(3);
    ThumbReceiver receiver;
    makeThumbs(&receiver);
    QYLPDFAnnotationPtr square = QYLPDFAnnotation::create(QStringLiteral("Square"));
    square->setObject(QVariantList { 100, 100, 200, 200 }, QStringLiteral("Rect"));
    ASSERT_TRUE(document->loadPage(0)->addAnnotation(square));
    const QByteArray before = TestSupport::readFile(path);
    {
        TestSupport::FileSizeLimit limit(rlim_t(before.size()) + 16);
        thumbs->insertPageOptionControllerDidChooseBlankPage();
        ASSERT_TRUE(TestSupport::waitFor([this] { return !thumbs->isSaving(); }, 20000));
    }
    processEvents();
    EXPECT_EQ(document->pageCount(), 3);
    EXPECT_EQ(receiver.calls, QStringList { QStringLiteral("savingFailed") });
    EXPECT_TRUE(document->hasUnsavedChangeLastSession());
    EXPECT_TRUE(TestSupport::waitFor([this] { return !QYLProgressOverlay::overlayFor(window.get()); }, 3000));
}

} // namespace
