/*
 * Opens one PDF in a viewer tab, builds the widgets around it, and saves and tears everything down
 * again. showEvent() builds the view if there is none, and a queued checkDownloadAndOpen() fetches
 * the file if needed, then reads it directly or through a managed document. Both roads end in
 * installDocument() and setupViewWhenDocumentReady(), which deals with passwords and changes left
 * from an earlier session before setupUnlockedDocument() lays out the pages and documentReady is
 * emitted. File reading runs on worker threads, while widgets and members are touched on the main
 * thread. Replies carry the m_openGeneration they started with, and closeDocument() raises that
 * number, so a late reply finds itself stale. closeDocument() commits open editors and saves
 * before it lets the document go.
 */
#include "panels/QYLLeftToolBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "annotations/editors/QYLAnnotationEditor.h"
#include "annotations/editors/QYLInkAnnotationEditor.h"
#include "annotations/editors/QYLUndoManager.h"
#include "foundation/QYLOperationQueue.h"
#include "frame/AnalyticsHelper.h"
#include "frame/QYLActivityIndicator.h"
#include "frame/QYLProgressOverlay.h"
#include "frame/UtilUI.h"
#include "PDFEngines/QYLPDFEngine.h"
#include "model/QYLDocumentModel.h"
#include "model/QYLForm.h"
#include "model/QYLPDFDocument.h"
#include "pages/QYLPageManagementController.h"
#include "pages/QYLPageThumbnailManager.h"
#include "pages/QYLPageToolbarButton.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include "platform/MemoryWarning.h"
#include "platform/QYLFileNames.h"
#include "platform/QYLHostedServices.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "store/QYLFileManagerProvider.h"
#include "tools/QYLAnnotButtonManagerControler.h"
#include "widgets/QYLNamedImage.h"
#include "tools/QYLSoundPlayerController.h"
#include "panels/QYLActionMenuViewController.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLScrollView.h"
#include "widgets/BBMenuItem.h"
#include "widgets/GestureRecognizer.h"
#include "widgets/QYLActionSheet.h"
#include "widgets/QYLShrinkToFitLabel.h"
#include "widgets/VUQLoadingView.h"
#include "frame/QYLNavigationController.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <utility>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <cmath>
#include <QResizeEvent>
#include <QSlider>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <mutex>

namespace {
// The page bar's bookmark image: a five-pointed star in `color`, 14 points wide, drawn twice as dense.
QIcon bookmarkStarIcon(const QColor &color)
{
    // The pixmap holds 28 by 28 real pixels, and its ratio of 2 makes the painter work in 14 by 14
    // logical ones. The coordinates below are in those logical units.
    QPixmap pixmap(QSize(14, 14) * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPolygonF star;
    // Ten corners, 36 degrees apart, alternate between the outer radius 6.8 and the inner 2.9,
    // starting straight up because y grows downwards. Corner 0 lands at (7, 0.6), and corner 5, an
    // inner one, at (7, 10.3). The lowest tips reach about y 12.9, so a centre of 7.4 instead of 7
    // keeps the star near the middle of the box.
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 ? 2.9 : 6.8;
        const double angle = -M_PI / 2 + i * M_PI / 5;
        star << QPointF(7 + radius * std::cos(angle), 7.4 + radius * std::sin(angle));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(star);
    return QIcon(pixmap);
}

const char *const kProductTitle = "Folivex 4";

QString fileNameOf(const QYLEntityFilePtr &file)
{
    // A viewer may have no file, and the messages built from this then show an empty name between
    // their quotes.
    return file ? file->fileName() : QString();
}

QString savingFailedMessage(const QYLEntityFilePtr &file)
{
    // The name is put in after translation, so a translated text has to keep the "%@" mark or the
    // name is lost from the message.
    return QYLLocalized("Could not save \"%@\". Your changes are kept.").replace(QStringLiteral("%@"), fileNameOf(file));
}

int savingOption()
{
    // Read afresh at each save or recovery, so a changed setting counts from the next save on,
    // with no reload of the viewer.
    return int(UserDefaults::standard().integerForKey(QStringLiteral("QYLPDFSavingOption")));
}
}

// Ignores user input in the viewer's view while it lives (a reload's whole run).
class QYLPDFDocumentController::InteractionGuard {
public:
    explicit InteractionGuard(QWidget *view) : m_view(view)
    {
        // The earlier state is remembered, not assumed: a view that was already disabled stays
        // disabled afterwards, and nested guards unwind to the state the outermost one found.
        if (m_view) {
            m_wasEnabled = m_view->isEnabled();
            m_view->setEnabled(false);
        }
    }
    ~InteractionGuard()
    {
        if (m_view) m_view->setEnabled(m_wasEnabled);
    }

private:
    // A weak pointer, because the guarded code may delete the view before the guard ends. The
    // destructor then has nothing to restore.
    QPointer<QWidget> m_view;
    bool m_wasEnabled = true;
};

// ---- creation ---------------------------------------------------------------------------------

QYLPDFDocumentController::QYLPDFDocumentController(const QYLEntityFilePtr &file, int selectedPage, QWidget *parent)
    : QYLPDFDocumentController(file, selectedPage, EarlyRead::Now, parent)
{
}

QYLPDFDocumentController::QYLPDFDocumentController(const QYLEntityFilePtr &file, int selectedPage, EarlyRead early,
                                                   QWidget *parent)
    : QYLBaseDocumentViewController(parent)
{
    setObjectName(QStringLiteral("QYLPDFDocumentController"));
    BBMenuItem::installMenuHandlerForObject(this);
    installKeyboardShortcuts();
    m_waitState = 0;
    m_renderQueue = std::make_shared<QYLOperationQueue>();
    m_undoManager = std::make_shared<QYLUndoManager>();
    m_undoManager->setDocumentController(this);
    // Only the exact lower-case suffix "qyl" turns the direct road off: "a.b.qyl" does, "a.QYL"
    // does not. Without a file the flag is true, which does no harm because each opening step
    // checks for the file first.
    m_directManupulatePDF = !(file && QFileInfo(file->path()).suffix() == QLatin1String("qyl"));
    setFile(file);
    m_fileManager = QYLFileManagerProvider::fileManagerWithType(file ? file->documentType() : QYLDocumentTypeLocal);
    m_viewDidAppear = false;
    m_currentPage = selectedPage;
    // A local file starts being read now, while the viewer is made, built and shown.
    if (early == EarlyRead::Now) {
        // This has to come after setFile(), m_fileManager and m_directManupulatePDF, since
        // startEarlyOpen() reads all three to decide whether the file can be read at once.
        startEarlyOpen();
        m_earlyOpenFromConstruction = true;
    }

    const UserDefaults &defaults = UserDefaults::standard();
    m_pageTurningType = int(defaults.integerForKey(QStringLiteral("QYLSettingPageTurning")));
    m_viewType = int(defaults.integerForKey(QStringLiteral("QYLSettingPageView")));
    // A stored 0 counts as turning type 2. Type 2 also forces view type 0, whatever the stored
    // page view says. The gaps set here are the amounts by which layoutRootChildren() makes the
    // canvas larger than the space it fills.
    if (m_pageTurningType == 0) m_pageTurningType = 2;
    if (m_pageTurningType == 2) {
        m_viewType = 0;
        m_horizontalGap = 0;
        m_verticalGap = 2;
    } else if (m_pageTurningType == 1) {
        m_horizontalGap = 0;
        m_verticalGap = 2;
    } else {
        m_horizontalGap = 2;
        m_verticalGap = 0;
    }
    m_cancelBackgroundRunning = false;
    m_isResolvingConflict = false;
    m_retryOpenTime = 0;
    setScreenName(QStringLiteral("PDF Viewer Screen"));
    m_memoryConnection = connect(&MemoryWarning::instance(), &MemoryWarning::received, this,
                                 [this] { didReceiveMemoryWarning(); });

    // The layout starts empty and belongs to the controller, not to the root view. It therefore
    // survives closeDocument(), and each buildView() puts a new root view into it.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

// The bar and the buttons returned by this and the following accessors belong to the tab
// container. A viewer that stands outside a container returns null for each of them, so callers
// have to check.
QWidget *QYLPDFDocumentController::toolBar() const
{
    const QYLDocumentTabBarController *tabs = tabBarController();
    return tabs ? tabs->navigationBar() : nullptr;
}

QToolButton *QYLPDFDocumentController::libraryButton() const
{
    const QYLDocumentTabBarController *tabs = tabBarController();
    return tabs ? tabs->backItem() : nullptr;
}

QToolButton *QYLPDFDocumentController::annotateButton() const
{
    const QYLDocumentTabBarController *tabs = tabBarController();
    return tabs ? tabs->annotateItem() : nullptr;
}

QToolButton *QYLPDFDocumentController::undoButton() const
{
    const QYLDocumentTabBarController *tabs = tabBarController();
    return tabs ? tabs->undoButton() : nullptr;
}

QToolButton *QYLPDFDocumentController::redoButton() const
{
    const QYLDocumentTabBarController *tabs = tabBarController();
    return tabs ? tabs->redoButton() : nullptr;
}

QToolButton *QYLPDFDocumentController::actionMenuButton() const
{
    const QYLDocumentTabBarController *tabs = tabBarController();
    return tabs ? tabs->menuBarButton() : nullptr;
}

QYLPDFDocumentController::~QYLPDFDocumentController()
{
    // A viewer destroyed while still open goes through the full closing here, including the save
    // of its edits. If it was closed before, closeDocument() returns at once and only the managed
    // document is left to let go.
    closeManagedDocument();
    disconnect(m_memoryConnection);
}

// ---- view -------------------------------------------------------------------------------------

void QYLPDFDocumentController::loadViewIfNeeded()
{
    // m_rootView doubles as the mark that a view exists. closeDocument() sets it to null, which is
    // what makes the next show event build a fresh view.
    if (m_rootView) return;
    buildView();
}

void QYLPDFDocumentController::buildView()
{
    // A viewer can be closed and shown again, so the flags of the last run are cleared first. With
    // m_closed still set, the setup steps further down the road would return without doing
    // anything.
    m_closed = false;
    m_ready = false;
    m_changesLeftWarned = false;
    // The file is read while the view is built and shown; the first build goes on with the
    // reading the constructor began.
    if (!std::exchange(m_earlyOpenFromConstruction, false) || !m_earlyOpen) startEarlyOpen();
    const UserDefaults &defaults = UserDefaults::standard();
    m_isLeftPandelVisible = defaults.boolForKey(QStringLiteral("QYLLeftPanelShowing"));
    m_bEnableTips = !defaults.boolForKey(QStringLiteral("kQYLDisablePopupTips"));

    m_contentTopInset = contentTopInset();
    layout()->setContentsMargins(0, m_contentTopInset, 0, 0);
    m_rootView = new QWidget(this);
    m_rootView->setObjectName(QStringLiteral("ViewerRootView"));
    static_cast<QVBoxLayout *>(layout())->addWidget(m_rootView, 1);
    m_rootView->installEventFilter(this);

    m_canvas = new QYLScrollView(m_rootView);
    m_canvas->setObjectName(QStringLiteral("ViewerCanvas"));
    // Only a starting size made of the gaps. layoutRootChildren() at the end of this method gives
    // the canvas its real frame.
    m_canvas->setFrame(QRectF(0, 0, m_horizontalGap, m_verticalGap));
    m_canvas->setCanCancelContentTouches(false);
    m_canvas->setBouncesZoom(false);
    m_canvas->setDirectionalLockEnabled(true);
    m_canvas->setShowsScrollIndicators(false);
    m_canvas->setDecelerationRate(ZoomScrollView::kDecelerationRateNormal);
    // With turning type 2 the canvas itself zooms, from 1 to 20 times, and scrolls freely over the
    // pages. With the other types the canvas turns whole pages, and each page view holds its own
    // zoom and offset. Code that stores or restores a position has to keep the two cases apart.
    if (m_pageTurningType == 2) {
        m_canvas->setMinimumZoomScale(1);
        m_canvas->setMaximumZoomScale(20);
        m_canvas->setPagingEnabled(false);
        m_canvas->setAlwaysBounceVertical(true);
    } else {
        m_canvas->setPagingEnabled(true);
    }
    m_canvas->setDelegate(this);
    m_canvas->installEventFilter(this);

    auto *holder = new LogicalView(m_canvas);
    holder->setObjectName(QStringLiteral("ViewerPageViewHolder"));
    holder->setFrame(QRectF());
    m_pageViewHolder = holder;

    m_indicator = new QYLShrinkToFitLabel(m_rootView);
    m_indicator->setObjectName(QStringLiteral("ViewerPageIndicator"));
    m_indicator->setTextFormat(Qt::PlainText);
    QFont f = m_indicator->font();
    f.setPixelSize(14);
    m_indicator->setFont(f);
    // This padded text is here for its width: adjustSize() measures it, and labelWidth then fixes
    // the size of the label and the bar. Longer page numbers later have to fit into that width.
    m_indicator->setText(QStringLiteral("       %1/%2      ").arg(0).arg(0));
    m_indicator->setAlignment(Qt::AlignCenter);
    QPalette pal = m_indicator->palette();
    pal.setColor(QPalette::WindowText, QColor(40, 52, 66));
    m_indicator->setPalette(pal);
    m_indicator->adjustSize();
    const int labelWidth = m_indicator->width();
    m_indicator->setGeometry(26, 0, labelWidth, 26);

    m_pageBar = new QWidget(m_rootView);
    m_pageBar->setObjectName(QStringLiteral("ViewerPageBar"));
    // The 88 pixels are what stands beside the label: 26 before it, 26 for the back button, a gap
    // of 5, 26 for the forward button and 5 at the end. A 60 pixel label at x 26 gives a bar of
    // 148, with back at 86, forward at 117 and its edge at 143.
    m_pageBar->resize(labelWidth + 88, 26);
    m_pageBar->setStyleSheet(QStringLiteral("#ViewerPageBar { background: rgba(255,255,255,217); border-radius: 3px;"
                                            " border: 1px solid rgb(179,179,179); }"));
    m_indicator->setParent(m_pageBar);
    auto *bookmark = new QToolButton(m_pageBar);
    bookmark->setObjectName(QStringLiteral("ViewerBookmarkButton"));
    bookmark->setIcon(bookmarkStarIcon(bookmark->palette().color(QPalette::ButtonText)));
    bookmark->setIconSize(QSize(14, 14));
    // The button ends at 5 + 26 = 31. With the label starting at x 26 they overlap by 5 pixels, so
    // the margin worked out below becomes 5 + 2 = 7.
    bookmark->setGeometry(5, 0, 26, 26);
    connect(bookmark, &QToolButton::clicked, this, [this] { addBookmark(); });
    // The bookmark button covers the label's first pixels; the number shrinks to fit between
    // it and the page-back button, two pixels clear of each.
    m_indicator->setContentsMargins(std::max(0, bookmark->geometry().right() + 1 - m_indicator->x()) + 2, 0, 2, 0);
    auto *back = new QToolButton(m_pageBar);
    back->setObjectName(QStringLiteral("ViewerPageUndoButton"));
    back->setArrowType(Qt::LeftArrow);
    back->setGeometry(m_indicator->geometry().right() + 1, 0, 26, 26);
    back->setEnabled(false);
    m_pageUndoButton = back;
    connect(back, &QToolButton::clicked, this, [this] { undoPage(); });
    auto *forward = new QToolButton(m_pageBar);
    forward->setObjectName(QStringLiteral("ViewerPageRedoButton"));
    forward->setArrowType(Qt::RightArrow);
    forward->setGeometry(back->geometry().right() + 1 + 5, 0, 26, 26);
    forward->setEnabled(false);
    m_pageRedoButton = forward;
    connect(forward, &QToolButton::clicked, this, [this] { redoPage(); });
    // The bar stays hidden until setupUnlockedDocument() has a document whose pages it can count.
    m_pageBar->hide();

    m_slider = new QSlider(Qt::Horizontal, m_rootView);
    m_slider->setObjectName(QStringLiteral("ViewerPageSlider"));
    m_slider->setRange(0, 0);
    m_slider->hide();   // not placed: the page bar's code uses its value
    // valueChanged is also sent when code moves the slider or when a new maximum cuts its value,
    // so onSlide() does not run for user input alone.
    connect(m_slider, &QSlider::valueChanged, this, [this] { onSlide(); });
    connect(m_slider, &QSlider::sliderReleased, this, [this] { onSlide(); });

    // Two-finger swipes page back and forward through the page history.
    auto *swipeRight = new SwipeGestureRecognizer(m_canvas, SwipeGestureRecognizer::Right);
    swipeRight->setNumberOfTouchesRequired(2);
    connect(swipeRight, &GestureRecognizer::action, this, [this] { undoPage(); });
    auto *swipeLeft = new SwipeGestureRecognizer(m_canvas, SwipeGestureRecognizer::Left);
    swipeLeft->setNumberOfTouchesRequired(2);
    connect(swipeLeft, &GestureRecognizer::action, this, [this] { redoPage(); });

    m_activityIndicator = new QYLActivityIndicator(QYLActivityIndicator::Style::Gray, m_rootView);
    m_activityIndicator->setObjectName(QStringLiteral("ViewerActivityIndicator"));
    m_activityIndicator->setHidesWhenStopped(true);
    m_activityIndicator->startAnimating();

    m_rootView->show();
    // Called by hand so that the canvas has a proper frame at once, without waiting for a resize
    // event to reach eventFilter().
    layoutRootChildren();

    // The road starts once the view is built and the caller has gone on.
    m_cancelBackgroundRunning = false;
    // The call is queued, so the viewer may be closed, or closed and shown again, before it runs.
    // The number taken here then no longer matches, and the old call gives way to the one queued
    // by the newer view. The weak pointer covers a viewer that was deleted.
    const quint64 generation = m_openGeneration.load();
    QPointer<QYLPDFDocumentController> self(this);
    dispatchMainAsync([self, generation] {
        if (self && self->isCurrent(generation)) self->checkDownloadAndOpen();
    });
}

void QYLPDFDocumentController::layoutRootChildren()
{
    if (!m_rootView) return;
    const QSize size = m_rootView->size();
    // The right tool bar has a column of its own beside the canvas (kept while a tap hides the
    // bar, so that the page stays where it is): at fit width it covers no part of the page.
    // The canvas stays the gaps wider and taller than the rest of the root view.
    if (m_rightToolBar) m_rightToolBar->updateLayout();
    const int toolColumn = m_rightToolBar ? m_rightToolBar->barWidth() : 0;
    // In a root view of 1000 by 700 with a tool column of 60 and gaps of 0 and 2, the canvas
    // becomes 940 by 702. The qMax keeps the width from going negative in a window narrower than
    // the column.
    m_canvas->setFrame(QRectF(0, 0, qMax(0, size.width() - toolColumn) + m_horizontalGap, size.height() + m_verticalGap));
    if (m_activityIndicator) {
        const QPointF c = m_canvas->frame().center();
        m_activityIndicator->move(int(c.x()) - m_activityIndicator->width() / 2, int(c.y()) - m_activityIndicator->height() / 2);
        m_activityIndicator->raise();
    }
    if (m_pageBar) m_pageBar->move((size.width() - m_pageBar->width()) / 2, qMax(0, size.height() - 60));
    if (m_rightToolBar) m_rightToolBar->updateLayout();
    if (m_leftToolBar) m_leftToolBar->updateLayout();
}

int QYLPDFDocumentController::contentTopInset() const
{
    QYLDocumentTabBarController *tabs = tabBarController();
    // A viewer that is not the container's current content takes no inset, so the top area of
    // another tab does not push its page down.
    if (!tabs || tabs->contentView() != this) return 0;
    return tabs->shownTopAreaHeight();
}

void QYLPDFDocumentController::topAreaDidChange()
{
    const int inset = contentTopInset();
    // Leaving early on an unchanged inset saves a whole layout pass. A real change alters the
    // layout margins, which resizes the root view, and the event filter then lays out the children
    // and tells the canvas.
    if (inset == m_contentTopInset) return;
    m_contentTopInset = inset;
    // The root view (and with it the canvas) starts below the top area.
    if (layout()) layout()->setContentsMargins(0, m_contentTopInset, 0, 0);
}

void QYLPDFDocumentController::resizeEvent(QResizeEvent *event)
{
    QYLBaseDocumentViewController::resizeEvent(event);
}

bool QYLPDFDocumentController::eventFilter(QObject *watched, QEvent *event)
{
    // The children are laid out first, because canvasDidResize() has to find the canvas at its new
    // size.
    if (watched == m_rootView && event->type() == QEvent::Resize) {
        layoutRootChildren();
        canvasDidResize();
    }
    // A key press that the viewer has used stops here and does not reach the canvas as well. Other
    // keys go on as usual.
    if (watched == m_canvas && event->type() == QEvent::KeyPress && canvasKeyPressed(static_cast<QKeyEvent *>(event))) return true;
    return QYLBaseDocumentViewController::eventFilter(watched, event);
}

// ---- appearance -------------------------------------------------------------------------------

void QYLPDFDocumentController::showEvent(QShowEvent *event)
{
    // A closed viewer shown again builds its view and opens its document anew.
    loadViewIfNeeded();
    // Qt also sends show events when the window system brings a window back, so this whole
    // sequence can run again for a view that already exists. loadViewIfNeeded() then does nothing.
    viewWillAppear();
    QYLBaseDocumentViewController::showEvent(event);
    viewDidAppear();
}

void QYLPDFDocumentController::hideEvent(QHideEvent *event)
{
    viewWillDisappear();
    QYLBaseDocumentViewController::hideEvent(event);
    viewDidDisappear();
}

void QYLPDFDocumentController::viewWillAppear()
{
    setScreenName(QStringLiteral("PDF Viewer Screen"));
    m_viewDidAppear = false;
}

void QYLPDFDocumentController::viewDidAppear()
{
    AnalyticsHelper::trackEvent(QStringLiteral("OpenPDFDocument"));
    m_viewDidAppear = true;
    requeueCancelledPageLoads();
    // Work put off while the viewer was hidden is done now. Each flag is cleared before its work
    // starts, so a new request made during that work is not wiped out afterwards.
    if (m_needSetupDocumentWhenViewAppear) {
        m_needSetupDocumentWhenViewAppear = false;
        setupViewWhenDocumentReady();
    }
    if (m_needReloadAllPagesViewWhenViewAppear) {
        m_needReloadAllPagesViewWhenViewAppear = false;
        if (m_document) reloadAllPageViewsAndContentSize();
    }
    if (m_showConflictResolverWhenAppear) showConflictResolver();
}

void QYLPDFDocumentController::viewWillDisappear() { m_viewDidAppear = false; }

void QYLPDFDocumentController::viewDidDisappear()
{
    m_viewDidAppear = false;
    // The adapter writes nothing itself; its autosave only reports.
    if (m_managedDocument) m_managedDocument->autosaveWithCompletionHandler({});
}

void QYLPDFDocumentController::didReceiveMemoryWarning()
{
    // Waiting thumbnail work is dropped before the document is told to reload, so that it does not
    // add to the load while memory is short.
    if (m_thumbnailManager) m_thumbnailManager->stopAllPendingOperations();
    if (m_document && !m_closed) m_document->reloadDocument();
}

// ---- opening ----------------------------------------------------------------------------------

QYLProgressOverlay *QYLPDFDocumentController::showDownloadOverlay(QWidget *on, bool annular)
{
    QYLProgressOverlay *hud = QYLProgressOverlay::showAddedTo(on, true);
    hud->setMode(annular ? QYLProgressOverlay::Mode::AnnularDeterminate : QYLProgressOverlay::Mode::Indeterminate);
    hud->setProgress(0);
    hud->setLabelText(QYLLocalized("Loading..."));
    hud->setDetailsLabelText(QYLLocalized("(Double tap to cancel)"));
    auto *doubleTap = new TapGestureRecognizer(hud, 2);
    doubleTap->setObjectName(QStringLiteral("DownloadCancelRecognizer"));
    // The overlay can be hidden and deleted before a tap arrives, so the handler holds it weakly
    // and does nothing when it is gone.
    QPointer<QYLProgressOverlay> overlay(hud);
    connect(doubleTap, &GestureRecognizer::action, this, [this, overlay] {
        if (overlay) cancelDownloadGesture(overlay);
    });
    return hud;
}

void QYLPDFDocumentController::checkDownloadAndOpen()
{
    // This second pointer marks the store that may be working for the current opening. While it is
    // set, the cancel gesture and closeDocument() know whom to stop. It is reset as soon as the
    // transfer ends or the file turns out to be here already.
    m_openFileManager = m_fileManager;
    const QYLEntityFilePtr entity = file();
    if (!entity) {
        UtilUI::displayAlertWithMessage(
            QYLLocalized("Cannot open file \"%@\". File has been deleted or moved.").replace(QStringLiteral("%@"), QString()), 0);
        return;
    }
    checkFileMetadata(entity->fileID());
    if (m_openFileManager && m_openFileManager->needDownloadContentOfFile(*entity)) {
        m_earlyOpen.reset();   // the file comes down first
        QYLProgressOverlay *hud = showDownloadOverlay(m_rootView, false);
        const quint64 generation = m_openGeneration.load();
        // The generation changes when the viewer closes, but cancelling a download leaves the
        // viewer open, so the download needs a number of its own. If this one is 3 and a double
        // tap raises the member to 4, the reply that still carries 3 is dropped.
        const quint64 token = ++m_downloadToken;
        QPointer<QYLPDFDocumentController> self(this);
        QPointer<QYLProgressOverlay> overlay(hud);
        // The store may answer on any thread. An answer on the main thread is handled on the spot,
        // and one from elsewhere is queued to it, because both callbacks touch widgets.
        auto onMain = [](std::function<void()> f) {
            if (isMainThread()) f();
            else dispatchMainAsync(std::move(f));
        };
        m_openFileManager->downloadPDFFileForDocumentURL(
            entity,
            [self, overlay, generation, token, onMain](QYLEntityFilePtr, const QYLError &error) {
                onMain([=] {
                    // A closed viewer, a later road or a cancelled download: nothing to do.
                    if (!self || !self->isCurrent(generation) || token != self->m_downloadToken) return;
                    // The transfer is over, so a viewer closed from here on has no download left
                    // to cancel.
                    self->m_openFileManager.reset();
                    if (overlay) {
                        overlay->setMode(QYLProgressOverlay::Mode::AnnularDeterminate);
                        overlay->setProgress(1.0f);
                        QYLProgressOverlay::hideFor(overlay->parentWidget(), true);
                    }
                    // Three outcomes: success goes on to open the file, a cancel by the user ends
                    // quietly, and another error is shown with the file's name.
                    if (error.isNull()) {
                        QYLRatingPrompt::shared().userDidSignificantEvent(true);
                        self->openDownloadedFile();
                    } else if (error.code() != kUserCancelledErrorCode) {
                        UtilUI::displayAlertWithMessage(
                            QYLLocalized("Error when downloading PDF file \"%@\". Please try again later.")
                                .replace(QStringLiteral("%@"), fileNameOf(self->file())),
                            0);
                    }
                });
            },
            [overlay, onMain](const QString &, float progress) {
                onMain([=] {
                    if (!overlay) return;
                    // The overlay started without a known length. The first progress report
                    // switches it to the ring that fills, and repeating that on later reports
                    // changes nothing.
                    overlay->setMode(QYLProgressOverlay::Mode::AnnularDeterminate);
                    overlay->setProgress(progress);
                });
            });
        return;
    }
    openDownloadedFile();
}

void QYLPDFDocumentController::cancelDownloadGesture(QWidget *recognizerView)
{
    auto *hud = qobject_cast<QYLProgressOverlay *>(recognizerView);
    if (!hud) return;
    QYLProgressOverlay::hideFor(hud->parentWidget(), true);
    ++m_downloadToken;   // whatever the store still delivers is not for us
    // The token is raised before this call on purpose. If the store reports the cancellation
    // straight away on the main thread, the completion runs inside this call and must already find
    // its token out of date.
    if (m_openFileManager) m_openFileManager->cancelActiveDownloading();
    m_openFileManager.reset();
}

void QYLPDFDocumentController::openDownloadedFile()
{
    m_openFileManager.reset();
    const QYLEntityFilePtr entity = file();
    if (!entity) return;
    // Files from iCloud and files with the "qyl" suffix go through the managed document, and the
    // rest are read directly. startEarlyOpen() makes the same choice, so a change to one has to be
    // made to the other.
    if (m_directManupulatePDF && entity->documentType() != QYLDocumentTypeICloud) {
        m_viewDidAppear = false;
        openDirectly(entity->readingPath());
    } else {
        initManagedDocument();
    }
}

// A file opened off the main thread: the document and whether it reads as a PDF. The
// worker hands its result to `then` when the road waits for it, or leaves it for the road.
struct QYLPDFDocumentController::EarlyOpen {
    // openDirectly() compares this with the path it is asked for, so a reading begun for another
    // path is not taken by mistake.
    QString path;
    // Guards the four fields below, which the worker and the main thread share. The path is
    // written before the worker starts and only read after that.
    std::mutex lock;
    bool done = false;
    std::shared_ptr<QYLPDFDocument> document;
    bool valid = false;
    // Set by the main thread only while done is false. The worker moves it out when it finishes,
    // so it is called at most once.
    std::function<void(const std::shared_ptr<QYLPDFDocument> &, bool)> then;
};

namespace {
// Runs on a worker thread and touches no widget. A document object comes back even for an
// unreadable file, so callers have to look at the flag and not at the pointer. The reads for page
// 0 and the form are made for their effect on the document, and their results are dropped.
std::pair<std::shared_ptr<QYLPDFDocument>, bool> openDocumentFile(const QString &path)
{
    std::shared_ptr<QYLPDFDocument> document = QYLPDFDocument::create(path);
    // A file without pages is no document for the kit, but the PDF library reads it.
    const bool valid = QYLFileNames::isFile(path) && (document->isValidPDFFile() || QYLPDFEngine::isValidPDFFile(path));
    // The page boxes the canvas lays out with are read here, off the main thread.
    if (valid && document->pageCount() > 0) document->pageMediaBox(0);
    // So is the form of an unlocked file, which the viewer's setup asks for.
    if (valid && !document->isLocked()) (void)document->getAcroForm();
    return { document, valid };
}
}

void QYLPDFDocumentController::startEarlyOpen()
{
    // Letting go of an older reading does not stop it. Its worker holds the shared state itself,
    // finishes, and the result goes away with the last reference.
    m_earlyOpen.reset();
    const QYLEntityFilePtr entity = file();
    // Only a local file that the road will open as it is: no download, no managed document.
    if (!entity || !m_directManupulatePDF || entity->documentType() == QYLDocumentTypeICloud) return;
    // A file whose content is not here yet cannot be read early. checkDownloadAndOpen() asks the
    // same question and fetches it first.
    if (m_fileManager && m_fileManager->needDownloadContentOfFile(*entity)) return;
    auto early = std::make_shared<EarlyOpen>();
    early->path = entity->readingPath();
    m_earlyOpen = early;
    // The worker captures the shared state and not the viewer, so the viewer can be closed or
    // deleted while the file is being read.
    DispatchQueue::global()->async([early] {
        // The slow reading is done before the lock is taken. The main thread therefore waits at
        // most for a few assignments, not for the disk.
        auto [document, valid] = openDocumentFile(early->path);
        std::function<void(const std::shared_ptr<QYLPDFDocument> &, bool)> then;
        {
            std::lock_guard<std::mutex> guard(early->lock);
            early->done = true;
            early->document = document;
            early->valid = valid;
            // The callback is moved out under the lock but called after it is released. Either the
            // main thread gets the lock first and leaves a callback, or the worker does and leaves
            // a result, so the document is delivered once in both orders.
            then = std::move(early->then);
        }
        if (then) then(document, valid);
    });
}

void QYLPDFDocumentController::openDirectly(const QString &path)
{
    const quint64 generation = m_openGeneration.load();
    QPointer<QYLPDFDocumentController> self(this);
    // The viewer takes the document on the main thread.
    auto deliver = [self, generation](const std::shared_ptr<QYLPDFDocument> &document, bool valid) {
        dispatchMainAsync([self, generation, document, valid] {
            if (self && self->isCurrent(generation)) self->takeOpenedDocument(document, valid);
        });
    };
    // The reading is taken out of the member, so it serves one opening only. A later
    // openDirectly() reads the file again.
    const std::shared_ptr<EarlyOpen> early = std::move(m_earlyOpen);
    m_earlyOpen.reset();
    if (early && early->path == path) {
        // The lock covers both the test of done and the setting of the callback. Without that the
        // worker could finish between the two, see no callback, and the document would not arrive.
        std::unique_lock<std::mutex> guard(early->lock);
        if (!early->done) {
            early->then = deliver;
            return;
        }
        const std::shared_ptr<QYLPDFDocument> document = early->document;
        const bool valid = early->valid;
        // Released before the hand-over, because takeOpenedDocument() runs the whole setup of the
        // viewer and needs none of the shared fields any more.
        guard.unlock();
        takeOpenedDocument(document, valid);
        return;
    }
    // The file is opened off the main thread.
    DispatchQueue::global()->async([path, deliver] {
        auto [document, valid] = openDocumentFile(path);
        deliver(document, valid);
    });
}

void QYLPDFDocumentController::takeOpenedDocument(const std::shared_ptr<QYLPDFDocument> &document, bool valid)
{
    // The document of a failed reading is not installed, so m_document stays as it was and the
    // setup does not start.
    if (!valid) {
        failOpen(QYLLocalized("The file \"%@\" cannot be opened. It may be damaged or not a PDF file.")
                     .replace(QStringLiteral("%@"), fileNameOf(file())));
        return;
    }
    installDocument(document);
    setupViewWhenDocumentReady();
}

void QYLPDFDocumentController::failOpen(const QString &message)
{
    if (m_activityIndicator) m_activityIndicator->stopAnimating();
    UtilUI::displayAlertWithMessage(message, 0);
}

void QYLPDFDocumentController::installDocument(const std::shared_ptr<QYLPDFDocument> &document)
{
    // A null document is accepted: the member becomes null, and setupViewWhenDocumentReady() then
    // returns without doing anything.
    m_document = document;
    if (!m_document) return;
    // Document and thumbnail manager are told of each other here. Reloading and closing cut that
    // link with setPageThumbManager(nullptr) before either is dropped, and a new way of replacing
    // the document has to do the same.
    m_thumbnailManager = std::make_shared<QYLPageThumbnailManager>(m_document);
    m_document->setPageThumbManager(m_thumbnailManager);
}

std::shared_ptr<QYLDocumentModel> QYLPDFDocumentController::makeManagedDocument(const QUrl &fileURL)
{
    return std::make_shared<QYLDocumentModel>(fileURL);
}

// Serves the first opening, each retry and the opening after a new download. Without a managed
// document it makes one and opens it on a worker. One that is still open and in the Normal state
// is used again. In another state only the flag at the end is cleared.
void QYLPDFDocumentController::initManagedDocument()
{
    m_viewDidAppear = false;
    const QYLEntityFilePtr entity = file();
    if (!m_managedDocument) {
        if (!entity) {
            UtilUI::displayAlertWithMessage(QYLLocalized("File cannot be opened: File not found"), 0);
            m_isCreatingAnnotation = false;
            return;
        }
        m_managedDocument = makeManagedDocument(QUrl::fromLocalFile(entity->readingPath()));
        // This copy keeps the adapter alive until its opening has answered, even if the member is
        // reset meanwhile. It also lets the reply check that it still speaks for the adapter in
        // use.
        const std::shared_ptr<QYLDocumentModel> managed = m_managedDocument;
        const quint64 generation = m_openGeneration.load();
        QPointer<QYLPDFDocumentController> self(this);
        // The queued connection brings the notice to the viewer's thread even when the state
        // changes on a worker. By the time it runs the adapter may be gone, which
        // documentStateChanged() checks.
        m_stateConnection = connect(managed.get(), &QYLDocumentModel::documentStateChanged, this, [self] {
            if (self) self->documentStateChanged();
        }, Qt::QueuedConnection);
        m_backgroundObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserverOnMain(
            QStringLiteral("ApplicationDidEnterBackground"), QVariant(),
            [self](const QYLNotification &) { if (self) self->applicationDidEnterBackground(); }, this));
        // The open reads the file (a placeholder comes down first): off the main thread, with
        // the completion back on it.
        DispatchQueue::global()->async([self, managed, generation] {
            managed->openWithCompletionHandler([self, managed, generation](bool success) {
                dispatchMainAsync([self, managed, generation, success] {
                    if (!self || !self->isCurrent(generation) || self->m_managedDocument != managed) {
                        // Closed meanwhile: the adapter goes without a word, and a viewer shown
                        // again starts with a new one.
                        managed->closeWithCompletionHandler({});
                        if (self && self->m_managedDocument == managed) {
                            QObject::disconnect(self->m_stateConnection);
                            self->m_managedDocument.reset();
                        }
                        return;
                    }
                    if (success) {
                        self->installDocument(managed->openPDFFile());
                        self->m_retryOpenTime = 0;
                        self->setupViewWhenDocumentReady();
                        return;
                    }
                    // The state is read before the adapter is closed, since the choice of alert
                    // below depends on how this opening failed.
                    const int state = managed->documentState();
                    QObject::disconnect(self->m_stateConnection);
                    managed->closeWithCompletionHandler({});
                    self->m_managedDocument.reset();
                    // Two silent retries are allowed. The first failure raises the counter to 1,
                    // the second to 2, and the third shows an alert, so the file is tried three
                    // times. A success sets the counter back to 0. The old adapter has to be reset
                    // first, or initManagedDocument() would not make a new one.
                    if (self->m_retryOpenTime < 2) {
                        ++self->m_retryOpenTime;
                        self->initManagedDocument();
                    } else if (state & QYLDocumentModel::SavingError) {
                        self->showReDownloadAlert();
                    } else {
                        UtilUI::displayAlertWithMessage(
                            QYLLocalized("Error occurred during initialization the document. Please try reopen!"),
                            QYLLocalized(kProductTitle), 0);
                    }
                });
            });
        });
    } else if (m_managedDocument->documentState() == QYLDocumentModel::Normal) {
        // It stayed open while the tab was closed.
        if (!m_document) installDocument(m_managedDocument->openPDFFile());
        // A visible viewer is set up on the next turn of the event loop. A hidden one leaves a
        // flag, and viewDidAppear() does the setup when it is shown.
        if (isVisible()) {
            const quint64 generation = m_openGeneration.load();
            dispatchMainAsync([self = QPointer<QYLPDFDocumentController>(this), generation] {
                if (self && self->isCurrent(generation)) self->setupViewWhenDocumentReady();
            });
        } else {
            m_needSetupDocumentWhenViewAppear = true;
        }
    }
    m_isCreatingAnnotation = false;
}

void QYLPDFDocumentController::showReDownloadAlert()
{
    const QString product = QYLLocalized(kProductTitle);
    auto *alert = new AlertView(product,
                                QYLLocalized("%@ cannot open your document right now. Do you want %@ to redownload the document again?")
                                    .replace(QStringLiteral("%@"), product),
                                nullptr, QYLLocalized("Retry"), { QYLLocalized("Cancel") }, window());
    alert->setObjectName(QStringLiteral("ReDownloadAlert"));
    const quint64 generation = m_openGeneration.load();
    QPointer<QYLPDFDocumentController> self(this);
    // Retry is passed before Cancel and answers as index 0. The generation check makes the button
    // harmless when the viewer was closed while the alert stood open.
    alert->setButtonHandler([self, generation](AlertView *, int index) {
        if (index == 0 && self && self->isCurrent(generation)) self->retryDownloadManagedDocument();
    });
    alert->show();
}

void QYLPDFDocumentController::retryDownloadManagedDocument()
{
    const QYLEntityFilePtr entity = file();
    if (!entity || !m_fileManager) return;
    QYLProgressOverlay *hud = QYLProgressOverlay::showAddedTo(m_rootView, true);
    hud->setMode(QYLProgressOverlay::Mode::AnnularDeterminate);
    hud->setProgress(0);
    QYLEntityFilePtr target = m_fileManager->fileWithPath(entity->readingPath());
    // The store may know the file under an entry of its own. When it finds none for the path, the
    // viewer's own entry is used.
    if (!target) target = entity;
    const quint64 generation = m_openGeneration.load();
    QPointer<QYLPDFDocumentController> self(this);
    QPointer<QYLProgressOverlay> overlay(hud);
    m_fileManager->downloadPDFFileForDocumentURL(
        target,
        [self, overlay, generation](QYLEntityFilePtr, const QYLError &) {
            // The result of the download is not looked at. The opening is tried either way, and
            // initManagedDocument() reports a failure through its own alerts.
            dispatchMainAsync([=] {
                if (overlay) QYLProgressOverlay::hideFor(overlay->parentWidget(), true);
                if (self && self->isCurrent(generation)) self->initManagedDocument();
            });
        },
        [overlay](const QString &, float progress) {
            dispatchMainAsync([=] { if (overlay) overlay->setProgress(progress); });
        });
}

void QYLPDFDocumentController::documentStateChanged()
{
    if (!m_managedDocument) return;
    // The state is a set of flags, so the conflict is tested as a bit and not by equality. A
    // conflict already being resolved does not open the resolver a second time.
    if ((m_managedDocument->documentState() & QYLDocumentModel::InConflict) && !m_isResolvingConflict) showConflictResolver();
}

void QYLPDFDocumentController::setupViewWhenDocumentReady()
{
    // Each opening road and each reload passes through here, and a correct password comes back
    // here too. The order matters: a locked document is unlocked first, then changes from the last
    // session are recovered, and only then are pages laid out.
    if (cancelBackgroundRunning() || m_closed || !m_document) return;
    if (m_document->isLocked()) {
        showPasswordAlert();
        return;
    }
    if (m_document->hasUnsavedChangeLastSession()) {
        QWidget *on = window() ? window() : m_rootView;
        QYLProgressOverlay *hud = QYLProgressOverlay::showAddedTo(on, true);
        hud->setMode(QYLProgressOverlay::Mode::Indeterminate);
        hud->setLabelText(QYLLocalized("Recovering..."));
        // The worker holds the document itself, so the recovery can finish even if the viewer is
        // closed meanwhile. The saving option is read here, on the main thread, for the same run.
        const std::shared_ptr<QYLPDFDocument> document = m_document;
        const int option = savingOption();
        const quint64 generation = m_openGeneration.load();
        QPointer<QYLPDFDocumentController> self(this);
        QPointer<QWidget> host(on);
        DispatchQueue::global()->async([self, document, option, generation, host] {
            const bool saved = document->saveChangeAndReopen(option);
            dispatchMainAsync([self, saved, generation, host] {
                if (host) QYLProgressOverlay::hideFor(host, true);
                if (!self || !self->isCurrent(generation)) return;
                // A failed save keeps the changes pending; the document opens with them.
                if (!saved) UtilUI::displayAlertWithMessage(self->savingFailedAlertText(), 0);
                self->setupUnlockedDocument();
            });
        });
        return;
    }
    setupUnlockedDocument();
}

void QYLPDFDocumentController::showPasswordAlert()
{
    // One prompt at a time: a second request while it is open changes nothing. The answer comes to
    // alertViewClickedButtonAtIndex(), which accepts it only from the prompt stored here.
    if (m_passwordAlert) return;
    auto *prompt = new QYLAlertPrompt(QYLLocalized("Password protected"), QString(), this, QYLLocalized("Cancel"),
                                      QYLLocalized("OK"), window());
    prompt->setObjectName(QStringLiteral("PasswordAlert"));
    prompt->setProperty("tag", int(kPasswordAlertTag));
    prompt->textField()->setEchoMode(QLineEdit::Password);
    prompt->setAttribute(Qt::WA_DeleteOnClose);
    m_passwordAlert = prompt;
    prompt->show();
}

void QYLPDFDocumentController::alertViewClickedButtonAtIndex(QYLAlertPrompt *prompt, int buttonIndex)
{
    // The password prompt (tag 2000).
    if (!prompt || prompt != m_passwordAlert) return;
    // The text is taken before the prompt is scheduled for deletion, and the member is cleared so
    // that showPasswordAlert() can open a new prompt after a wrong password.
    const QString typed = prompt->enteredText();
    m_passwordAlert = nullptr;
    prompt->deleteLater();
    if (buttonIndex == 0) {
        // Cancelling leaves the document installed but locked. The setup does not run, so the
        // viewer does not become ready, and only the spinner has to be stopped.
        if (m_activityIndicator) m_activityIndicator->stopAnimating();
        return;
    }
    if (!m_document || m_closed) return;
    if (m_document->tryUnlockWithPassword(typed)) {
        // Kept because reloadDocumentAndUI() opens the document anew and needs it to unlock
        // without asking. closeDocument() clears it.
        m_validPassword = typed;
        setupViewWhenDocumentReady();
    } else {
        // The password is not asked for again here but when this alert is dismissed:
        // alertViewDidDismissWithButtonIndex() knows it by its tag and shows the prompt. The two
        // alternate until the password fits or the user cancels.
        auto *alert = new AlertView(QYLLocalized(kProductTitle), QYLLocalized("Invalid password. Try again"), this, QString(),
                                    { QYLLocalized("OK") }, window());
        alert->setObjectName(QStringLiteral("InvalidPasswordAlert"));
        alert->setTag(kInvalidPasswordAlertTag);
        alert->show();
    }
}

void QYLPDFDocumentController::alertViewDidDismissWithButtonIndex(AlertView *alertView, int buttonIndex)
{
    if (!alertView) return;
    if (alertView->tag() == kInvalidPasswordAlertTag) {
        // The viewer may have been closed while the alert was open, and a closed viewer has no
        // document to unlock.
        if (!m_closed) showPasswordAlert();
    } else if (alertView->tag() == kGotoPageAlertTag) {
        (void)buttonIndex;
    }
}

QString QYLPDFDocumentController::savingFailedAlertText() const
{
    QString text = savingFailedMessage(file());
    const QString cause = m_document ? m_document->lastSaveError().message() : QString();
    // The cause is added as a sentence of its own with one full stop: both "Disk full" and "Disk
    // full." end up as "Disk full.". Without a known cause the plain message stands alone.
    if (!cause.isEmpty()) text += QLatin1Char(' ') + cause + (cause.endsWith(QLatin1Char('.')) ? QString() : QStringLiteral("."));
    return text;
}

void QYLPDFDocumentController::showChangesLeftWarningIfNeeded()
{
    if (m_changesLeftWarned || !m_document) return;
    const QString keptAside = m_document->cacheKeptAside();
    const bool changesLeft = !m_document->changesLeftForChangedFile().isEmpty();
    if (keptAside.isEmpty() && !changesLeft) return;
    // Set before the alerts are shown. buildView() clears it, so the warning comes once for each
    // time the view is built, and reloads in between do not repeat it.
    m_changesLeftWarned = true;
    if (!keptAside.isEmpty()) {
        // The "%2" mark is filled before the document's name goes in. The other way round, a name
        // such as "a%20b.pdf" would have its own "%2" replaced by the kept file's name. When both
        // conditions hold, both alerts are shown.
        UtilUI::displayAlertWithMessage(
            QYLLocalized("The unsaved changes kept for \"%@\" could not all be read. What could be read was recovered; "
                         "the file that held them was kept as \"%2\".")
                .replace(QStringLiteral("%2"), keptAside)
                .replace(QStringLiteral("%@"), fileNameOf(file())),
            0);
    }
    if (!changesLeft) return;
    UtilUI::displayAlertWithMessage(
        QYLLocalized("Changes made to \"%@\" in an earlier session were kept aside, because the file was changed "
                     "outside the application. They have not been applied to this file.")
            .replace(QStringLiteral("%@"), fileNameOf(file())),
        0);
}

void QYLPDFDocumentController::setupUnlockedDocument()
{
    // Runs after the first opening and after each reload. Tool bars that still exist are kept and
    // missing ones are made, so a reload, which deletes both, gets new ones bound to the new
    // document.
    if (!m_document || m_closed) return;
    m_settingUpDocument = true;

    // One registration of each page notice, whatever the reloads before.
    NotificationCenter &center = NotificationCenter::defaultCenter();
    // The notices are filtered by the document's own notification object, so they have to be
    // registered again whenever the document is replaced. Storing the new token lets go of the old
    // registration.
    QPointer<QYLPDFDocumentController> self(this);
    m_pageCountObserver = QYLObserverToken(center.addObserverOnMain(
        QString::fromLatin1(kQYLPDFDocumentPageCountChangedNotification), m_document->notificationObject(),
        [self](const QYLNotification &n) { if (self) self->pageCountChanged(n); }, this));
    m_pageRotationObserver = QYLObserverToken(center.addObserverOnMain(
        QString::fromLatin1(kQYLPDFDocumentPageRotationChanged), m_document->notificationObject(),
        [self](const QYLNotification &n) { if (self) self->pageRotationChanged(n); }, this));

    // The right tool bar first: its column is taken from the canvas's width.
    const double padding = tabBarController() && !tabBarController()->isTabbarHiden() ? tabBarController()->tabBarHeight() : 0;
    if (!m_rightToolBar) {
        m_rightToolBar = new QYLRightToolBarView(QRect(), m_rootView);
        m_rightToolBar->setDelegate(this);
        focusPageOnToolBarButtons(m_rightToolBar);
    }
    m_rightToolBar->setTopPadding(padding);
    m_rightToolBar->updateLayout();
    m_rightToolBar->forceShowToolBar();

    layoutRootChildren();
    // The size is read after the layout above, when the right tool bar already has its column.
    // Taken earlier, the width would still include that column.
    m_width = qint64(m_canvas->frame().width());
    m_height = qint64(m_canvas->frame().height());
    const qint64 count = m_document->pageCount();
    if (m_pageTurningType == 2) calculatePageFrame();
    m_pageBar->show();
    m_pageBar->raise();
    m_indicator->show();
    // The slider counts pages from 0, so ten pages give a range of 0 to 9. The qMax keeps an empty
    // document at 0 instead of -1.
    m_slider->setMaximum(int(qMax<qint64>(0, count - 1)));
    updateContentSize();

    if (!m_leftToolBar) {
        // The left tool bar is given the document when it is made and keeps it for life, which is
        // why a reload deletes the bar instead of passing it the new document.
        m_leftToolBar = new QYLLeftToolBarController(m_document);
        m_leftToolBar->setParent(this);
        m_leftToolBar->setDelegate(this);
        m_leftToolBar->setFile(file());
        m_leftToolBar->setHostedViewController(tabBarController());
        m_leftToolBar->setTopPading(padding);
        m_leftToolBar->showToolBarInView(m_rootView);
        auto *right = new SwipeGestureRecognizer(m_leftToolBar->view(), SwipeGestureRecognizer::Right);
        right->setDelaysTouchesBegan(true);
        // Recognises together with every other gesture, as the side scroll bars' pans do.
        right->setDelegate(this);
        connect(right, &GestureRecognizer::action, this, [this] { showLeftBar(); });
        auto *left = new SwipeGestureRecognizer(m_leftToolBar->view(), SwipeGestureRecognizer::Left);
        left->setDelaysTouchesBegan(true);
        connect(left, &GestureRecognizer::action, this, [this] { hideLeftBar(); });
        m_showLeftPanelRecogniser = right;
    }

    updateSliderAndPageIndicatorValue();

    qint64 page = 0;
    double zoom = 1;
    QPointF offset;
    // The optional tells "not asked yet" from "asked, and there is no form", which is a null
    // pointer inside it. A document with pages fills it early, an empty one only near the end of
    // this method.
    std::optional<QYLFormPtr> form;
    if (tabBarController()) tabBarController()->getSelectedPageInfo(&page, &zoom, &offset);
    // The position of a reload comes last and so wins over the one stored by the tab. It is used
    // up here, and the next ordinary opening goes by the tab again.
    if (m_reloadPosition) {
        // A reload shows the page where it was, at the zoom it had.
        page = m_reloadPosition->page;
        zoom = m_reloadPosition->zoom;
        offset = m_reloadPosition->offset;
        m_reloadPosition.reset();
    }
    if (count > 0) {
        // The stored page may lie beyond the end if pages were removed. Page 12 of a ten page
        // document becomes 9, the last one, and the loop below then makes pages 7 to 9.
        page = qBound<qint64>(0, page, count - 1);
        // The pages of the first page views are made before any of them queues a render:
        // making a page reads the engine on the document's queue, where it would wait
        // behind the renders already running.
        for (qint64 i = std::max<qint64>(0, page - 2); i <= std::min(count - 1, page + 2); ++i) (void)m_document->loadPage(i);
        form = m_document->getAcroForm();   // for the same reason
        // One below the target, so that the page-change road loads the page views.
        m_currentPage = page - 1;
        gotoPage(page, false);
    } else {
        // A document without pages: an empty ready viewer, reading no page.
        m_currentPage = 0;
        updateSliderAndPageIndicatorValue();
    }

    m_leftToolBar->hideToolBar(false);

    // Zoom 1 with no offset is what a fresh viewer shows anyway, so only another position has to
    // be restored.
    if (!(zoom == 1 && offset.isNull()) && count > 0) {
        QYLPDFPageView *current = currentPageView();
        if (m_pageTurningType == 2) {
            // The zoom is set before the offset, because the offset is converted from the page
            // view to the canvas, and that conversion depends on the scale the pages are shown at.
            m_canvas->setZoomScale(zoom);
            // The offset was stored in the current page view's coordinates.
            m_canvas->setContentOffset(current ? ViewGeometry::convertPoint(offset, current, m_canvas) : offset);
            // The end of a zoom is reported by hand, so that the work done after a pinch is also
            // done for a scale set by code.
            scrollViewDidEndZooming(m_canvas, m_pageViewHolder, zoom);
        } else if (current) {
            current->setZoomScale(zoom);
            current->setContentOffset(offset);
            current->scrollViewDidEndZooming(current, current->viewForZoomingInScrollView(current), zoom);
        }
    }

    if (!form) form = m_document->getAcroForm();
    // The optional is filled by now, but the pointer in it may be null for a document without a
    // form, hence the two tests.
    if (*form && (*form)->isXFAForm()) {
        UtilUI::displayAlertWithMessage(
            QYLLocalized("This document contains a Dynamic XFA form that %@ hasn't fully supported yet. You can stil fill in "
                         "this form, but dynamic features and calculations have no affect.")
                .replace(QStringLiteral("%@"), QYLLocalized(kProductTitle)),
            0);
    }
    showChangesLeftWarningIfNeeded();
    m_settingUpDocument = false;
    finishReadyState();
}

void QYLPDFDocumentController::finishReadyState()
{
    // The flag is set before documentReady is emitted, so whoever is connected to the signal
    // already finds the viewer ready.
    m_ready = true;
    // The page views (which stop the spinner on their first image) come with the canvas.
    if (m_activityIndicator) m_activityIndicator->stopAnimating();
    focusPage();
    emit documentReady();
}

void QYLPDFDocumentController::reloadDocumentAndUI()
{
    if (m_closed || !m_rootView) return;
    // Replaces the document and keeps the root view, canvas and page bar. The order runs from the
    // user's work to the document: editor, undo steps, page views, tool bars, thumbnails, and the
    // document last, since the earlier ones still refer to it.
    InteractionGuard guard(m_rootView);
    // The editor's work is committed first, as "Library" does.
    commitActiveEditor();
    if (m_wepopoverController) m_wepopoverController->dismissPopoverAnimated(false);
    m_wepopoverController = nullptr;
    // The steps to undo act on the document that goes.
    if (m_undoManager) m_undoManager->removeAllActions();
    // So do the page views: they all go, the current one's zoom and offset remembered for
    // the new document's setup.
    ReloadPosition position { m_currentPage, 1, QPointF() };
    // With turning type 2 the zoom belongs to the canvas and the offset is converted to the page
    // view's coordinates. setupUnlockedDocument() makes the opposite conversion, so the two have
    // to stay a matching pair.
    if (QYLPDFPageView *current = currentPageView()) {
        if (m_pageTurningType == 2) {
            position.zoom = m_canvas->zoomScale();
            // In the current page view's coordinates, as the tab stores it.
            position.offset = ViewGeometry::convertPoint(m_canvas->contentOffset(), m_canvas, current);
        } else {
            position.zoom = current->zoomScale();
            position.offset = current->contentOffset();
        }
    }
    for (QYLPDFPageView *v : loadedPageViews()) {
        // The pending edits go first, while the page view still has its delegate and the old
        // document is still there. After that the delegate is cut, so that the view's removal
        // calls nothing back.
        v->flushEditingData();
        v->setPageDelegate(nullptr);
        v->removeFromSuperview();
    }
    // Stored for setupUnlockedDocument(), which takes it and clears it. That may happen much
    // later, after a password prompt or a recovery, so a local variable would not do.
    m_reloadPosition = position;
    if (QYLDocumentTabBarController *tabs = tabBarController(); tabs && tabs->presentedViewController())
        tabs->dismissModalViewControllerAnimated(false);
    if (m_rightToolBar) delete m_rightToolBar.data();
    if (m_leftToolBar) {
        m_leftToolBar->closeAndCleanUp();
        delete m_leftToolBar;
        // The member has to be null again, because setupUnlockedDocument() makes a new left tool
        // bar only when it finds none.
        m_leftToolBar = nullptr;
    }
    if (m_document) m_document->setPageThumbManager(nullptr);
    if (m_thumbnailManager) m_thumbnailManager->stopAllPendingOperations();
    m_thumbnailManager.reset();
    m_document.reset();
    m_ready = false;
    // A managed document stays and only opens its PDF again. A direct file is opened right here on
    // the calling thread, not through the worker road of openDirectly().
    if (m_managedDocument) {
        m_managedDocument->closePDFFile();
        installDocument(m_managedDocument->openPDFFile());
    } else if (file()) {
        installDocument(QYLPDFDocument::create(file()->readingPath()));
    }
    // The new document is locked again, so the password accepted earlier is tried at once. If it
    // no longer fits, the setup below finds the document locked and shows the prompt.
    if (m_document && !m_validPassword.isEmpty()) m_document->tryUnlockWithPassword(m_validPassword);
    setupViewWhenDocumentReady();
}

void QYLPDFDocumentController::reloadPageViews(bool)
{
    if (m_document) m_document->reloadPagesData();
}

// The canvas operations are in QYLPDFDocumentController+Canvas.cpp.

// ---- panel hooks ------------------------------------------------------------------------------

// The panel hooks are in QYLPDFDocumentController+Panels.cpp.

void QYLPDFDocumentController::presentModalControllerView(QWidget *controller)
{
    // The caller gives the controller away in both cases: the tab container takes it, or, without
    // a container to show it, it is deleted here.
    if (QYLDocumentTabBarController *tabs = tabBarController()) tabs->presentModalViewController(controller, true);
    else if (controller) controller->deleteLater();
}

void QYLPDFDocumentController::presentModalViewController(QWidget *controller, bool animated)
{
    if (QYLDocumentTabBarController *tabs = tabBarController()) tabs->presentModalViewController(controller, animated);
    else if (controller) controller->deleteLater();
}

void QYLPDFDocumentController::dismissModalViewControllerAnimated(bool animated)
{
    if (QYLDocumentTabBarController *tabs = tabBarController()) tabs->dismissModalViewControllerAnimated(animated);
}

// ---- screens opened from the tab container ----------------------------------------------------

void QYLPDFDocumentController::presentPopoverOrModal(QWidget *content, const QRect &rect)
{
    // Only one popover is open at a time. The old one is closed without animation before the new
    // one takes its place in the member.
    if (m_wepopoverController) {
        m_wepopoverController->dismissPopoverAnimated(false);
        m_wepopoverController = nullptr;
    }
    auto *navigation = new QYLNavigationController(content);
    if (DeviceProfile::current().isTablet()) {
        auto *popover = new QYLPopoverController(navigation);
        // As delegate the viewer hears when the popover closes and clears its pointer in
        // popoverControllerDidDismissPopover().
        popover->setDelegate(this);
        m_wepopoverController = popover;
        popover->presentPopoverFromRect(rect, m_rootView ? m_rootView : this, QYLPopoverController::ArrowAny, true);
    } else {
        presentModalViewController(navigation, true);
    }
}

QYLAnnotButtonManagerControler *QYLPDFDocumentController::toolPicker() const { return m_stampController; }

void QYLPDFDocumentController::showAnnotButtonAtPosition(const QRect &rect)
{
    // The picker is made on first use and then kept for later ones, until closeDocument() deletes
    // it. Only its position and dismiss handler change from one showing to the next.
    if (!m_stampController) {
        m_stampController = new QYLAnnotButtonManagerControler;
        m_stampController->setDelegate(this);
        m_stampController->setStampDelegate(this);
    }
    m_stampController->setPopupPosition(rect);
    // The picker outlives its popover or sheet: it is taken back before they go.
    QPointer<QYLAnnotButtonManagerControler> picker = m_stampController;
    const std::function<void()> dismiss = toolScreenDismissHandler();
    // The picker is detached before its presenter goes, as it would otherwise be deleted along
    // with it. The handler serves the picker's own dismissal, and the connection further down
    // covers a popover that is closed in another way.
    m_stampController->setDismissHandler([picker, dismiss] {
        if (picker) picker->detachFromPresenter();
        if (dismiss) dismiss();
    });
    presentPopoverOrModal(m_stampController, rect);
    if (DeviceProfile::current().isTablet() && m_wepopoverController)
        connect(m_wepopoverController.data(), &QYLPopoverController::dismissed, m_stampController, [picker] {
            if (picker) picker->detachFromPresenter();
        });
}

void QYLPDFDocumentController::showActionMenuAtPosition(const QRect &rect)
{
    // The menu is the tab container's; a screen of the viewer's own popover gives way to it.
    QYLDocumentTabBarController *tabs = tabBarController();
    if (!tabs) return;
    if (m_wepopoverController) {
        m_wepopoverController->dismissPopoverAnimated(false);
        m_wepopoverController = nullptr;
    }
    QWidget *from = m_rootView ? m_rootView : this;
    // The rectangle is given in the root view's coordinates and the container needs its own, so
    // the corner goes through global coordinates. The size stays as it is.
    tabs->showActionMenuAtPosition(QRect(tabs->mapFromGlobal(from->mapToGlobal(rect.topLeft())), rect.size()));
}

void QYLPDFDocumentController::popoverControllerDidDismissPopover(QYLPopoverController *popover)
{
    // The comparison matters when one popover has replaced another: a late notice from the old one
    // must not clear the pointer to the new one.
    if (popover == m_wepopoverController) m_wepopoverController = nullptr;
}

void QYLPDFDocumentController::startPageManager()
{
    // The page screen gets the viewer's own open document, not a second copy read from the file,
    // so the current editing has to be in it before the screen is shown.
    auto *pages = new QYLPageManagementController(m_document);
    pages->setThumbSize(QSize(150, 200));
    pages->setSelectedPage(m_currentPage);
    pages->setFile(file());
    // The current page's editing goes into the document before its pages change.
    beginEditingPages();
    presentModalControllerView(new QYLNavigationController(pages));
}

void QYLPDFDocumentController::toggleLeftToolbar()
{
    if (!m_leftToolBar) return;
    if (m_leftToolBar->isShow()) {
        m_leftToolBar->hideToolBar(true);
    } else {
        m_leftToolBar->setTopPading(tabBarController() ? tabBarController()->tabBarHeight() : 0);
        m_leftToolBar->showToolBar(true);
    }
}

void QYLPDFDocumentController::pulldownTabbar()
{
    QYLDocumentTabBarController *tabs = tabBarController();
    // The height is cut to whole pixels, so 44.5 counts as 44. The side bars, the recording bar
    // and the sound player all get this one value and stay in line with each other.
    const double padding = tabs && tabs->isTabbarHiden() ? double(int(tabs->tabBarHeight())) : 0;
    if (m_leftToolBar) {
        m_leftToolBar->setTopPading(padding);
        m_leftToolBar->updateLayout();
    }
    if (m_rightToolBar) {
        m_rightToolBar->setTopPadding(padding);
        m_rightToolBar->updateLayout();
    }
    moveRecordingBarBelowTabStrip(padding);
    QYLSoundPlayerController::shareInstance().setPosition(QPointF(65, padding + 65), true);
    if (QYLDocumentDelegate *d = delegate()) d->documentControllerDidShowHideTabar();
}

// ---- closing ----------------------------------------------------------------------------------

void QYLPDFDocumentController::closeDocument() { closeDocument(true); }

void QYLPDFDocumentController::commitActiveEditor()
{
    // Held weakly, because finishing may delete the editor. The second Done is sent only if this
    // same editor is still alive and still the active one.
    QPointer<QYLAnnotationEditor> editor = m_activeAnnotationEditor;
    if (editor) {
        // An ink editor's Done in its lasso only leaves the lasso; the next Done commits.
        const auto *ink = qobject_cast<QYLInkAnnotationEditor *>(editor.data());
        const bool leavesModeFirst = ink && ink->editorState() == 1 && ink->inkMode() != QYLInkAnnotationEditor::PenMode;
        editor->doDone(nullptr);
        if (leavesModeFirst && editor && m_activeAnnotationEditor == editor.data()) editor->doDone(nullptr);
    }
    m_activeAnnotationEditor = nullptr;
}

bool QYLPDFDocumentController::keepEditsBeforeClosing()
{
    if (!m_document) return true;
    // A running recording, the open editor and the current page's form changes belong to the
    // document before it is saved.
    saveSoundAnnotationIfNeed();
    commitActiveEditor();
    // An open field input commits, and the page being filled stores its widgets.
    if (m_formInteractive) m_formInteractive->finishFormFilling();
    if (m_rootView && m_canvas) {
        if (QYLPDFPageView *current = currentPageView()) current->flushEditingData();
    }
    // Asked only now, because the steps above can themselves turn open input into changes. With
    // nothing changed there is nothing to lose, and the answer is true, as it is without a
    // document.
    if (!hasChange()) return true;
    // The save ends here: the file may be opened again, or the process end, right after the
    // viewer has let its document go. Nothing queued on this viewer reads the file meanwhile.
    if (m_thumbnailManager) m_thumbnailManager->stopAllPendingOperations();
    if (m_renderQueue) m_renderQueue->cancelAllOperations();
    QYLError error;
    const bool saved = m_document->saveChange(qint32(savingOption()), &error);
    if (!saved) {
        // The changes stay in the cache, where the next opening recovers them.
        UtilUI::displayAlertWithMessage(savingFailedMessage(file()), 0);
    }
    return saved;
}

void QYLPDFDocumentController::closeDocument(bool closeFile)
{
    // Closing twice is allowed, and the second call does nothing. The destructor relies on this,
    // since it closes again whatever was closed before.
    if (m_closed) return;
    if (isDeleted()) {
        // The file is being deleted: nothing is saved into it, and its pending changes go
        // with their cache folder.
        if (m_thumbnailManager) m_thumbnailManager->stopAllPendingOperations();
        if (m_renderQueue) m_renderQueue->cancelAllOperations();
        if (m_document) m_document->clearCacheManager();
    } else {
        // The result is not used: the viewer closes even when the save fails. The user has been
        // told by then, and the changes wait in the cache for the next opening.
        keepEditsBeforeClosing();
    }
    // Set after the saving but before the teardown. An alert dismissed while things are being
    // taken apart then finds the viewer closed and does not open the password prompt again.
    m_closed = true;
    // Every reply of the road that was running is now stale.
    ++m_openGeneration;
    m_cancelBackgroundRunning = true;
    m_earlyOpen.reset();
    if (m_renderQueue) m_renderQueue->cancelAllOperations();
    // A running download ends with the viewer.
    if (m_openFileManager) {
        // As in cancelDownloadGesture(), the token goes up before the cancelling, so a completion
        // that answers immediately is ignored.
        ++m_downloadToken;
        m_openFileManager->cancelActiveDownloading();
        m_openFileManager.reset();
    }
    // Read while the left tool bar still exists, as it is deleted further down. buildView() reads
    // the stored value when a view is next built.
    m_isLeftPandelVisible = m_leftToolBar && m_leftToolBar->visible();
    UserDefaults::standard().setBool(QStringLiteral("QYLLeftPanelShowing"), m_isLeftPandelVisible);
    m_pageCountObserver.reset();
    m_pageRotationObserver.reset();
    m_backgroundObserver.reset();
    if (m_passwordAlert) {
        // The prompt's parent is the window and not the root view, so deleting the root view would
        // leave it standing. It is taken off the window and deleted separately.
        m_passwordAlert->setParent(nullptr);
        m_passwordAlert->deleteLater();
        m_passwordAlert = nullptr;
    }
    if (m_wepopoverController) m_wepopoverController->dismissPopoverAnimated(false);
    m_wepopoverController = nullptr;
    if (m_actionSheet) m_actionSheet->dismiss();
    if (m_stampController) delete m_stampController.data();
    QYLSoundPlayerController::shareInstance().stop();
    if (m_rightToolBar) m_rightToolBar->setDelegate(nullptr);
    if (m_leftToolBar) {
        m_leftToolBar->closeAndCleanUp();
        delete m_leftToolBar;
        m_leftToolBar = nullptr;
    }
    if (m_rootView) {
        // The canvas loses its delegate before it is deleted, so that no scroll or zoom call
        // reaches the viewer halfway through the teardown.
        if (m_canvas) m_canvas->setDelegate(nullptr);
        QYLProgressOverlay::hideFor(m_rootView, false);
        delete m_rootView;   // the canvas, bars, labels and the spinner with it
    }
    // These all pointed into the widget tree that has just been deleted. Other methods test them
    // before use, and loadViewIfNeeded() takes a null m_rootView as the sign to build again.
    m_rootView = nullptr;
    m_canvas = nullptr;
    m_pageViewHolder = nullptr;
    m_indicator = nullptr;
    m_pageBar = nullptr;
    m_slider = nullptr;
    m_activityIndicator = nullptr;
    m_showLeftPanelRecogniser = nullptr;
    // The password does not outlast the opening it was typed for.
    m_validPassword.clear();
    m_activeAnnotationEditor = nullptr;
    m_undoManager.reset();
    m_zoomInManager.reset();
    // An editor closed with the viewer never ends its hand-over: nothing stays made way for it.
    if (m_formInteractive) delete m_formInteractive.data();
    m_isActiveAnnotation = false;
    m_barsHiddenForCreation = false;
    if (m_barAnimation) m_barAnimation->stop();
    if (m_pageBarAnimation) m_pageBarAnimation->stop();
    // The container's bar hidden for a creation comes back at once for whatever shows next.
    if (QYLDocumentTabBarController *tabs = tabBarController(); tabs && tabs->contentView() == this) tabs->showTabbar(false);
    // The thumbnail work is stopped first, then the link from the document is cut, and only then
    // are the manager and the document let go, so nothing still runs on a document that is being
    // dropped.
    if (m_thumbnailManager) m_thumbnailManager->stopAllPendingOperations();
    if (m_document) m_document->setPageThumbManager(nullptr);
    m_thumbnailManager.reset();
    m_document.reset();
    m_ready = false;
    m_settingUpDocument = false;
    // A position left from a reload that did not get as far as the setup must not decide where the
    // next opening starts.
    m_reloadPosition.reset();
    // The managed document itself is kept either way. With closeFile false its PDF stays open too,
    // and a viewer shown again goes on with it in initManagedDocument(). closeManagedDocument() is
    // what lets it go for good.
    if (closeFile && m_managedDocument) m_managedDocument->closePDFFile();
}

void QYLPDFDocumentController::closeManagedDocument()
{
    if (m_openFileManager) m_openFileManager->cancelActiveDownloading();
    // The viewer is closed first, because its last edits are saved on the way and the adapter must
    // still be there for that.
    closeDocument(true);
    if (m_managedDocument) {
        // Disconnected before the adapter closes, so that the state changes of the closing itself
        // are not reported to the viewer.
        QObject::disconnect(m_stateConnection);
        m_managedDocument->closeWithCompletionHandler({});
        m_managedDocument.reset();
    }
}
