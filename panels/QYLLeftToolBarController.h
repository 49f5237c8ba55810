#pragma once
// The left panel of the viewer: four panels (page thumbnails, outline and bookmarks,
// annotation list, text search) behind a bar of four tab buttons at its bottom. It slides in
// from the left edge of the viewer below the top padding, makes each panel the first time its
// tab is chosen, shows one at a time, remembers the last chosen tab ("QYLLastUsedTab") across
// documents, and passes what the panels report on to the viewer through its delegate.
//
// The view is 247 points wide: a white panel of 232 points and, on its right, a transparent
// strip of 15 points, which is all that stays on screen while the panel is slid in (the
// viewer's swipes for showing and hiding it live on the view). Slides take 0.3 s.
//
// Memory pressure (MemoryWarning::received): every panel but the active one gives up its
// view, and the active one too while the panel is slid in; a panel builds its view again
// when it is next shown. Main thread only.
#include "model/QYLTextItem.h"
#include "panels/QYLLeftToolBarViewDelegate.h"
#include "panels/QYLSearchViewController.h"
#include "panels/QYLThumbnailViewController.h"
#include "store/QYLEntityFile.h"
#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <array>
#include <atomic>
#include <memory>

class QYLPDFDocument;
class QYLSearchViewController;
class QYLThumbnailViewController;
class QYLThumbnailScrollView;
class QYLLeftToolBarController;
#include <QAbstractAnimation>
#include <QToolButton>

// The left panel's alpha lives on its white panel: an opacity effect over the whole panel
// would draw every thumbnail row twice.
class QYLLeftToolBarView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double alpha READ alpha WRITE setAlpha)
public:
    explicit QYLLeftToolBarView(QWidget *parent = nullptr);
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_alpha = 0.75;
};

class QYLLeftToolBarController : public QObject,
                                 public QYLThumbnailScrollViewDelegate,
                                 public QYLSearchViewDelegate {
    Q_OBJECT
public:
    enum Tab { ThumbnailsTab = 50, OutlineTab = 51, AnnotationsTab = 52, SearchTab = 53 };
    static constexpr int kWidth = 247;         // the view, with its transparent strip
    static constexpr int kPanelWidth = 232;    // the white panel
    static constexpr int kStripWidth = 15;
    static constexpr int kBarHeight = 44;
    static constexpr int kButtonWidth = 58;
    static constexpr int kSlideMs = 300;

    explicit QYLLeftToolBarController(const std::shared_ptr<QYLPDFDocument> &document);
    ~QYLLeftToolBarController() override;

    void setDelegate(QYLLeftToolBarViewDelegate *delegate) { m_delegate = delegate; }
    QYLLeftToolBarViewDelegate *delegate() const { return m_delegate; }
    void setFile(const QYLEntityFilePtr &file) { m_file = file; }
    QYLEntityFilePtr file() const { return m_file; }
    void setHostedViewController(QWidget *controller) { m_hosted = controller; }
    QWidget *hostedViewController() const { return m_hosted; }
    QWidget *view() const { return m_view; }
    std::shared_ptr<QYLPDFDocument> document() const { return m_document; }

    double topPading() const { return m_topPadding; }
    void setTopPading(double padding) { m_topPadding = padding; }
    // Places the panel for its state: x 0 shown, -232 hidden; below the top padding.
    void updateLayout();
    // Adds the panel's view to `view` and marks it visible, without sliding it out.
    void showToolBarInView(QWidget *view);
    // The argument is ignored: both always slide.
    void showToolBar(bool animated = true);
    void hideToolBar(bool animated = true);
    bool isShow() const { return m_shown; }
    bool visible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }
    void highlightSelectedPage(qint64 page);
    void setPageForThumbnail(qint64 page, bool animated);
    qint64 getCurrentPage() const { return m_delegate ? m_delegate->getCurrentPage() : 0; }
    // Stops everything, drops the panels, the delegate and the document; sends nothing after.
    void closeAndCleanUp();
    bool isCleanedUp() const { return m_cleanedUp; }

    // The tab choice, as a tap on the button with `tag` does.
    void doBottomButtonClick(int tag);
    int selectedTab() const { return m_selectedTab; }
    QToolButton *tabButton(int tag) const;
    QWidget *contentView() const { return m_content; }
    QWidget *bottomBar() const { return m_bottomBar; }
    // The panel whose view is in the content area (null for the tabs without one yet).
    QObject *activePanel() const { return m_active; }
    QYLThumbnailViewController *thumbnailController() const { return m_thumbnails; }
    QYLSearchViewController *searchController() const { return m_search; }
    bool isSliding() const { return m_animation != nullptr; }

    // Memory pressure (also reached through MemoryWarning::received).
    void didReceiveMemoryWarning();

    // What the panels report (the panel is their delegate).
    void thumbnailScrollViewDidSelectPage(QYLThumbnailScrollView *list, qint64 page) override;
    void thumbnailScrollViewShowPageManagement(QYLThumbnailScrollView *list, QWidget *screen) override;
    void thumbnailScrollViewSavingFailed() override;
    void bookmarkControllerDidSelectPage(qint64 page);
    void showEditorController(QWidget *screen);
    // An empty annotation map: nothing to select.
    void didSelectAnnotationOnPage(qint64 page, const QVariantMap &annotation, bool needHideLeftBar);
    void searchViewDidSelectSearchResult(QYLSearchViewController *panel, const QYLTextItemPtr &hit) override;

    // The user default of the last chosen tab, and the tab it opens.
    static int rememberedTab();

private:
    void buildView();
    void slide(bool out);
    void pageAnnotationChanged(const QVariantMap &userInfo);
    void observeNotifications();
    void stopObserving();

    QPointer<QYLLeftToolBarView> m_view;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_bottomBar;
    std::array<QPointer<QToolButton>, 4> m_buttons;
    QYLLeftToolBarViewDelegate *m_delegate = nullptr;
    std::shared_ptr<QYLPDFDocument> m_document;
    QYLEntityFilePtr m_file;
    QPointer<QWidget> m_hosted;
    QYLThumbnailViewController *m_thumbnails = nullptr;
    QYLSearchViewController *m_search = nullptr;
    QObject *m_active = nullptr;
    QPointer<QAbstractAnimation> m_animation;
    std::vector<quint64> m_observers;
    // The selected tag as the background write of "QYLLastUsedTab" reads it.
    std::shared_ptr<std::atomic<int>> m_lastTabToWrite = std::make_shared<std::atomic<int>>(ThumbnailsTab);
    double m_topPadding = 0;
    int m_selectedTab = ThumbnailsTab;
    bool m_shown = false;
    bool m_visible = false;
    bool m_cleanedUp = false;
};
