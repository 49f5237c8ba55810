/*
 * Runs the screen that shows several open documents as tabs: a strip, a top bar and, below them,
 * the viewer of the selected tab. The strip, m_documentControllers and a list stored in
 * UserDefaults are kept in the same order, so one index names a tab in all three, and code that
 * adds, moves or drops a tab has to change them together. The stored list is read and written on
 * one serial queue. Selecting a tab detaches the old viewer and attaches the new one; a short
 * timer then saves and closes the documents that were left. Returning to the library saves the
 * selected document first, closes the open ones and pops the screen on a later turn of the main
 * thread.
 */
#include "panels/QYLDocumentTabBarController.h"
#include "annotations/editors/QYLAnnotationEditor.h"
#include "foundation/QYLGlobalState.h"
#include "foundation/QYLOperationQueue.h"
#include "foundation/Util.h"
#include "formscreens/QYLFormInteractive.h"
#include "frame/AnalyticsHelper.h"
#include "frame/QYLFlipNavigationController.h"
#include "frame/QYLFormSheet.h"
#include "frame/QYLNavigationController.h"
#include "frame/QYLProgressOverlay.h"
#include "library/QYLFileInfoViewController.h"
#include "model/QYLPDFDocument.h"
#include "pages/QYLExportFileController.h"
#include "pages/QYLPageThumbnailManager.h"
#include "panels/QYLDocumentTabsView.h"
#include "panels/QYLInteractionGuard.h"
#include "platform/Clock.h"
#include "platform/DispatchQueue.h"
#include "platform/MemoryWarning.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "store/QYLCManager.h"
#include "store/QYLCloudFileManager.h"
#include "store/QYLFileManager.h"
#include "store/QYLFileManagerProvider.h"
#include "store/QYLRecentManager.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFNavigationController.h"
#include "panels/QYLWebDocumentViewController.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "frame/NavigationController.h"
#include "platform/DeviceProfile.h"
#include "widgets/QYLBarButtonItemImageButton.h"
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QGraphicsOpacityEffect>
#include <QResizeEvent>
#include <QVariantAnimation>
#include <algorithm>
#include "widgets/QYLPopoverController.h"
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {
// Under kListKey lies a list of maps, one for each tab. Path and Store together identify the
// document, and Page is there from the start. Zoom and Offset appear once setSelectedPage has run
// and go again when openViewer resets the position, so a reader has to cope with their absence.
const QString kListKey = QStringLiteral("RecentOpenTabsArray");
const QString kPath = QStringLiteral("Path");
const QString kPage = QStringLiteral("Page");
const QString kStore = QStringLiteral("Store");
const QString kZoom = QStringLiteral("Zoom");
const QString kOffset = QStringLiteral("Offset");

// The one queue of every read-modify-write of the stored list.
const std::shared_ptr<DispatchQueue> &listQueue()
{
    // A function-local static is built on its first use, so code that runs during static
    // initialisation elsewhere still finds a queue here.
    static const std::shared_ptr<DispatchQueue> queue = DispatchQueue::createSerial(QStringLiteral("RecentOpenTabsArray"));
    return queue;
}

// Runs f on the list queue, waits for it and hands back its result, which is why f may capture
// locals by reference. The result type needs a default value. readList, writeList and placeEntry
// do not enter the queue themselves, so one block can combine them into a single
// read-modify-write; keep it that way, or a block would wait on the queue it is running on.
template <class F>
auto onListQueue(F &&f)
{
    using R = decltype(f());
    if constexpr (std::is_void_v<R>) {
        listQueue()->sync([&] { f(); });
    } else {
        R result {};
        listQueue()->sync([&] { result = f(); });
        return result;
    }
}

// Looks at the stored type and not at what QVariant could convert: a string "3", a bool or a
// double is refused, while integers of different widths pass.
bool isInteger(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// On the list queue: what is stored (a value that is not a list counts as empty).
QVariantList readList()
{
    const QVariant stored = UserDefaults::standard().objectForKey(kListKey);
    // A string list passes this test as well, but its items are not maps, so isEntry refuses them
    // later and refreshOpenFiles drops them.
    if (stored.typeId() != QMetaType::QVariantList && stored.typeId() != QMetaType::QStringList) return {};
    return stored.toList();
}

// Call this on the list queue, in the same block as the read it is based on. Callers ask to
// synchronize after adding a tab or recording a position; removing a tab and cleaning up the list
// leave the flush to UserDefaults.
void writeList(const QVariantList &list, bool synchronize)
{
    UserDefaults::standard().setObject(kListKey, list);
    if (synchronize) UserDefaults::standard().synchronize();
}

// An entry counts when it is a map with a non-empty string path and an integer store from 1 to 6.
// Page, zoom and offset are not tested here, because pageInfoOfEntry replaces unusable values with
// defaults and a bad position need not cost the user the tab.
bool isEntry(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap) return false;
    const QVariantMap entry = value.toMap();
    if (entry.value(kPath).typeId() != QMetaType::QString || entry.value(kPath).toString().isEmpty()) return false;
    const QVariant store = entry.value(kStore);
    if (!isInteger(store)) return false;
    const qint64 type = store.toLongLong();
    return type >= 1 && type <= 6;
}

// Two entries name the same document: equal stores (as 32-bit integers) and equal paths.
bool sameDocument(const QVariant &value, int store, const QString &path)
{
    // A value that is not a map turns into an empty one here, that is store 0 with an empty path,
    // so it does not match a real document. Cutting to 32 bits makes a stored 4294967297 equal to
    // store 1.
    const QVariantMap entry = value.toMap();
    return qint32(entry.value(kStore).toLongLong()) == qint32(store) && entry.value(kPath).toString() == path;
}

// Answers the first match, or -1. The path has to be in the abbreviated form that the list stores,
// as abbreviatePath or keyOf give it; a full path would not be found.
int indexOfDocument(const QVariantList &list, int store, const QString &path)
{
    for (int i = 0; i < list.size(); ++i)
        if (sameDocument(list[i], store, path)) return i;
    return -1;
}

// A new tab starts at page 0. It has no zoom or offset, which pageInfoOfEntry reads as 1.0 and the
// origin.
QVariantMap newEntry(const QString &path, int store)
{
    return QVariantMap{{kPath, path}, {kPage, qint32(0)}, {kStore, qlonglong(store)}};
}

QYLEntityFilePtr resolveEntry(const QVariantMap &entry)
{
    // Null means that there is no manager for the store or that the manager does not know the
    // path; callers treat both as a document that is gone. The path is expanded first, since
    // entries hold the abbreviated form.
    const std::shared_ptr<QYLFileManager> manager =
        QYLFileManagerProvider::fileManagerWithType(QYLDocumentType(entry.value(kStore).toLongLong()));
    if (!manager) return nullptr;
    return manager->resolveFilePath(QYLRecentManager::expandPath(entry.value(kPath).toString()));
}

// Moves a listed document to `index` (the end when past it) or inserts a new entry there;
// answers the former index or -1. With `dropBeyond`, a new entry first pushes the last one
// out of a full list.
int placeEntry(QVariantList &list, const QString &path, int store, int index)
{
    // A listed document keeps its whole entry, so page, zoom and offset survive the move. The
    // index counts in the list after the removal: moving B in A B C D to 3 leaves A C D, then
    // gives A C D B and answers 1. Exact copies of the entry go with it, since removeAll compares
    // the full value.
    const int found = indexOfDocument(list, store, path);
    if (found >= 0) {
        const QVariant entry = list[found];
        list.removeAll(entry);
        list.insert(qBound(0, index, int(list.size())), entry);
        return found;
    }
    list.insert(qBound(0, index, int(list.size())), newEntry(path, store));
    return -1;
}
}

// ---- the stored list ------------------------------------------------------------------------

QVariantList QYLDocumentTabBarController::recentPaths()
{
    return onListQueue([] { return readList(); });
}

// Puts the document at the front. Entries are pushed off the end just when the document is new, so
// opening a listed one again costs no other tab. The loop leaves at most kMaxTabCount - 1 entries,
// which brings the list to the limit after the insertion, even if it was too long before.
void QYLDocumentTabBarController::addRecentPath(const QString &path, const QString &, int store)
{
    const QString p = QYLRecentManager::abbreviatePath(path);
    onListQueue([&] {
        QVariantList list = readList();
        if (indexOfDocument(list, store, p) < 0)
            while (list.size() >= kMaxTabCount) list.removeLast();
        placeEntry(list, p, store, 0);
        writeList(list, true);
    });
}

// Unlike addRecentPath, this keeps no limit, so the caller makes room first. The answer is the
// former index, or -1 for a new entry; openNextToCurrentTabWithFile uses it to decide between
// creating a tab and moving one.
int QYLDocumentTabBarController::insertRecentPath(const QString &path, const QString &, int store, int index)
{
    const QString p = QYLRecentManager::abbreviatePath(path);
    return onListQueue([&] {
        QVariantList list = readList();
        const int former = placeEntry(list, p, store, index);
        writeList(list, true);
        return former;
    });
}

// The index is a tab's position, which is right as long as list and tabs have the same order. It
// is checked inside the block, against the list as it is when the removal runs.
void QYLDocumentTabBarController::deleteRecentAtIndex(int index)
{
    onListQueue([&] {
        QVariantList list = readList();
        if (index < 0 || index >= list.size()) return;
        list.removeAt(index);
        writeList(list, false);
    });
}

// Keeps the first kMaxTabCount entries that are well formed and whose file resolves, in their
// order; once that many are kept, the rest are cut without being looked up. The lookup runs on the
// list queue, so a slow store holds up other users of the list. The result is written when it
// differs or when no list was stored yet.
void QYLDocumentTabBarController::refreshOpenFiles()
{
    onListQueue([] {
        const QVariantList stored = readList();
        QVariantList kept;
        for (const QVariant &value : stored) {
            if (kept.size() >= kMaxTabCount) break;
            if (!isEntry(value) || !resolveEntry(value.toMap())) continue;
            kept.append(value);
        }
        if (kept != stored || !UserDefaults::standard().contains(kListKey)) writeList(kept, false);
    });
}

// The queue is serial, so an empty block that is waited for ends after the position writes which
// setSelectedPage queued earlier.
void QYLDocumentTabBarController::waitForPendingListWrites()
{
    listQueue()->sync([] {});
}

QString QYLDocumentTabBarController::pointString(const QPointF &point)
{
    // Seventeen significant digits are enough for a double to read back as the same value. The
    // point (0, 12.5) becomes "{0, 12.5}", the form pointFromString expects.
    return QStringLiteral("{%1, %2}").arg(point.x(), 0, 'g', 17).arg(point.y(), 0, 'g', 17);
}

std::optional<QPointF> QYLDocumentTabBarController::pointFromString(const QVariant &value)
{
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    // The pattern takes "{0, 12.5}", ".5" and "1e3", but not "5." with nothing after the point. A
    // number such as 1e999 fits the pattern and still overflows, which is why the conversion
    // results and finiteness are tested below.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*\\{\\s*([-+]?[0-9]*\\.?[0-9]+(?:[eE][-+]?[0-9]+)?)\\s*,\\s*([-+]?[0-9]*\\.?[0-9]+(?:[eE][-+]?[0-9]+)?)\\s*\\}\\s*$"));
    const QRegularExpressionMatch m = pattern.match(value.toString());
    if (!m.hasMatch()) return std::nullopt;
    bool okX = false, okY = false;
    const double x = m.captured(1).toDouble(&okX);
    const double y = m.captured(2).toDouble(&okY);
    if (!okX || !okY || !std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return QPointF(x, y);
}

// Callers pass null for what they do not need. A page of another type reads as 0, and a zoom that
// is missing, a string, not finite or not above zero reads as 1.0. The zoom goes through float, so
// a stored 1.1 comes back as about 1.10000002; do not compare it for equality with the value that
// was saved.
void QYLDocumentTabBarController::pageInfoOfEntry(const QVariantMap &entry, qint64 *page, double *zoom, QPointF *offset)
{
    if (page) {
        const QVariant p = entry.value(kPage);
        *page = isInteger(p) || p.typeId() == QMetaType::Double ? qint64(qint32(p.toLongLong())) : 0;
    }
    if (zoom) {
        const QVariant z = entry.value(kZoom);
        bool ok = false;
        const double v = z.isValid() && z.typeId() != QMetaType::QString ? z.toDouble(&ok) : 0;
        *zoom = ok && std::isfinite(v) && v > 0 ? double(float(v)) : 1.0;
    }
    if (offset) *offset = pointFromString(entry.value(kOffset)).value_or(QPointF());
}

// Builds the pair by which the list recognises a document. It abbreviates the reading path exactly
// as addRecentPath and insertRecentPath do; if the two ways ever differed, an open document would
// no longer be found in the list.
QYLDocumentTabBarController::Key QYLDocumentTabBarController::keyOf(const QYLEntityFile &file)
{
    return Key { int(file.documentType()), QYLRecentManager::abbreviatePath(file.readingPath()) };
}

// The file's own PDF test comes before the suffix. Suffixes are compared in upper case, so "docx"
// and "DOCX" give the same colour, and the prefix tests also accept longer forms. An unknown type
// gives an invalid QColor.
QColor QYLDocumentTabBarController::tabColorForFile(const QYLEntityFile &file)
{
    if (file.isPDFFile()) return QColor(223, 52, 52);
    const QString e = QFileInfo(file.path()).suffix().toUpper();
    if (e == QLatin1String("DOC") || e == QLatin1String("DOCX") || e == QLatin1String("RTF") || e.startsWith(QLatin1String("RTFD")))
        return QColor(29, 112, 183);
    if (e == QLatin1String("XLS") || e == QLatin1String("XLSX")) return QColor(57, 169, 53);
    if (e == QLatin1String("PPT") || e == QLatin1String("PPTX")) return QColor(207, 69, 37);
    if (e.startsWith(QLatin1String("PAGES"))) return QColor(255, 132, 0);
    if (e.startsWith(QLatin1String("NUMBERS"))) return QColor(11, 211, 24);
    if (e == QLatin1String("KEY") || e == QLatin1String("KEYNOTE")) return QColor(29, 98, 240);
    return QColor();
}

// ---- creation ----------------------------------------------------------------------------------

QYLDocumentTabBarController::QYLDocumentTabBarController(QWidget *parent)
    : QWidget(parent), m_style(BHTabStyle::defaultStyle())
{
    init(nullptr);
}

QYLDocumentTabBarController::QYLDocumentTabBarController(const QYLEntityFilePtr &file, QWidget *parent)
    : QWidget(parent), m_style(BHTabStyle::defaultStyle())
{
    init(file);
}

// The maker is in place before init runs, because init already creates the restored tabs'
// controllers through makeController.
QYLDocumentTabBarController::QYLDocumentTabBarController(const QYLEntityFilePtr &file, ControllerMaker maker, QWidget *parent)
    : QWidget(parent), m_maker(std::move(maker)), m_style(BHTabStyle::defaultStyle())
{
    init(file);
}

void QYLDocumentTabBarController::init(const QYLEntityFilePtr &file)
{
    // Cleaning comes before adding. Entries whose files are gone free their places first;
    // otherwise addRecentPath could push a good tab off the end of a list that is full merely
    // because of dead ones.
    refreshOpenFiles();
    if (file) {
        addRecentPath(file->readingPath(), file->fileName(), int(file->documentType()));
        // No recording is in progress.
        QYLGlobalState::shareState().setRecordingSound(false);
    }
    // The strip has to exist before the loop below, since insertController adds a tab to it for
    // each controller.
    buildView();
    // One tab per entry whose file resolves; the file's own entity (with what its store
    // knows of it) is its tab's.
    const std::optional<Key> first = file ? std::optional<Key>(keyOf(*file)) : std::nullopt;
    // The files are resolved again here, and an entry that fails now is left out of kept as well
    // as of the tabs, so entry i goes on naming controller i. The kept.size() == 1 test is true
    // for the first tab, the one selected below, so just that document is read at once.
    const QVariantList list = recentPaths();
    QVariantList kept;
    for (const QVariant &value : list) {
        if (!isEntry(value)) continue;
        const QVariantMap entry = value.toMap();
        const bool isFirst = first && sameDocument(value, first->store, first->path);
        const QYLEntityFilePtr entity = isFirst ? file : resolveEntry(entry);
        if (!entity) continue;
        kept.append(value);
        qint64 page = 0;
        pageInfoOfEntry(entry, &page, nullptr, nullptr);
        insertController(int(m_documentControllers.size()), makeController(entity, int(page), kept.size() == 1), entity);
    }
    // Written back just when an entry was dropped in the loop. Without this the stored list would
    // be longer than the strip, and deleteRecentAtIndex would remove the wrong entry.
    if (kept != list) onListQueue([&] { writeList(kept, false); });
    if (!m_documentControllers.isEmpty()) {
        m_tabsView->setSelectedIndex(0);
        loadCurrentSelectedDocument();
    }
}

void QYLDocumentTabBarController::buildView()
{
    setObjectName(QStringLiteral("QYLDocumentTabBarController"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(40, 52, 66));
    setPalette(pal);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_tabsView = new QYLDocumentTabsView(QRect(0, 0, qMax(width(), 1), int(m_style->tabsViewHeight())), this);
    m_tabsView->setObjectName(QStringLiteral("DocumentTabStrip"));
    m_tabsView->setStyle(m_style);
    m_tabsView->setDelegate(this, this);
    m_tabsView->setFixedHeight(int(m_style->tabsViewHeight()));
    m_tabsView->setAutoFillBackground(true);
    QPalette stripPalette = m_tabsView->palette();
    stripPalette.setColor(QPalette::Window, QColor(40, 52, 66, int(0.95 * 255)));
    m_tabsView->setPalette(stripPalette);
    // Hidden, the strip keeps its place: the viewer below it (and the page it shows) stays
    // where it is when a tap or an editor hides the strip.
    QSizePolicy stripPolicy = m_tabsView->sizePolicy();
    stripPolicy.setRetainSizeWhenHidden(true);
    m_tabsView->setSizePolicy(stripPolicy);
    // The bar and the strip lie over the viewer, which fills the container and lays its
    // panels out below tabBarHeight.
    m_navigationBar = new NavigationBar(this);
    m_navigationBar->setObjectName(QStringLiteral("DocumentTopBar"));
    m_navigationBar->setFixedHeight(kNavigationBarHeight);
    m_navigationBar->setTintColor(Qt::white);
    m_navigationBar->setBarTintColor(QColor(40, 52, 66));
    m_navigationBar->setTranslucent(false);
    m_navigationBar->setTitle(QString());
    m_layout->addStretch(1);
    // Set ahead of placeBars, because stripY and statusBarHeight depend on it: a true value would
    // put the strip above the window's edge.
    m_isTabbarHiden = false;
    placeBars();
    m_bgTask = false;
    observeApplication();
    // The lock taken here is given back by finishReturnLibrary.
    lockCloudPolling(true);
}

void QYLDocumentTabBarController::observeApplication()
{
    // The callbacks hold a weak pointer, so one that runs after the container has gone does
    // nothing. The tokens are kept in members and released at the start of the destructor.
    QPointer<QYLDocumentTabBarController> self(this);
    NotificationCenter &center = NotificationCenter::defaultCenter();
    m_backgroundObserver = QYLObserverToken(center.addObserverOnMain(
        QStringLiteral("ApplicationDidEnterBackground"), QVariant(),
        [self](const QYLNotification &) { if (self) self->applicationDidEnterBackground(); }, this));
    m_activeObserver = QYLObserverToken(center.addObserverOnMain(
        QStringLiteral("ApplicationDidBecomeActive"), QVariant(),
        [self](const QYLNotification &) { if (self) self->applicationDidBecomeActive(); }, this));
    m_memoryConnection = connect(&MemoryWarning::instance(), &MemoryWarning::received, this,
                                 [this] { didReceiveMemoryWarning(); });
}

void QYLDocumentTabBarController::lockCloudPolling(bool lock)
{
    // While documents are open the Dropbox and Google Drive accounts start no full sync.
    for (QYLDocumentType type : { QYLDocumentTypeDropbox, QYLDocumentTypeGoogleDrive }) {
        // The cast gives null for a store that has no cloud manager behind it, and a manager whose
        // isAuthen() is false is passed over.
        const auto cloud = std::dynamic_pointer_cast<QYLCloudFileManager>(QYLFileManagerProvider::fileManagerWithType(type));
        const std::shared_ptr<QYLCManager> manager = cloud ? cloud->getCloudManager() : nullptr;
        if (manager && manager->isAuthen()) manager->lockChangesPolling(lock);
    }
}

QYLDocumentTabBarController::~QYLDocumentTabBarController()
{
    // The observers go first, so that no notification starts a background save while the documents
    // below are being closed.
    m_backgroundObserver.reset();
    m_activeObserver.reset();
    disconnect(m_memoryConnection);
    endBackgroundTask();
    // Retiring controllers are no longer among the tabs but may still be waiting for their save,
    // so they are collected too. When such a save answers later, its completion finds its weak
    // pointers empty and does nothing.
    QList<QPointer<QYLBaseDocumentViewController>> all = m_documentControllers;
    all += m_retiring;
    // The flag is set on every controller before the first one closes, so none still counts its
    // background work as wanted while another is closing.
    for (const QPointer<QYLBaseDocumentViewController> &c : all)
        if (c) c->setCancelBackgroundRunning(true);
    for (const QPointer<QYLBaseDocumentViewController> &c : all) {
        if (!c) continue;
        c->closeDocument();
        // The attached one is a child and goes with the container.
        if (c->parentWidget() != this) delete c.data();
    }
}

// A maker given to the constructor replaces the whole choice. Without a file the PDF controller is
// made, and the web viewer gets no page. The caller sets openNow for a tab that is shown right
// away; other PDF tabs put off their reading until then.
QYLBaseDocumentViewController *QYLDocumentTabBarController::makeController(const QYLEntityFilePtr &file, int page, bool openNow)
{
    if (m_maker) return m_maker(file, page, openNow);
    // The container decides by the file's PDF test: others go to the web viewer.
    if (file && !file->isPDFFile()) return new QYLWebDocumentViewController(file);
    return new QYLPDFDocumentController(file, page,
                                        openNow ? QYLPDFDocumentController::EarlyRead::Now
                                                : QYLPDFDocumentController::EarlyRead::WhenShown);
}

// Adds the controller and its strip tab at the same index, and leaves the stored list to the
// caller. An index past the end is brought back to the end, where the strip wants an append in
// place of an insert. Without a file the tab has an empty title and an invalid colour.
void QYLDocumentTabBarController::insertController(int index, QYLBaseDocumentViewController *controller,
                                                   const QYLEntityFilePtr &file)
{
    index = qBound(0, index, int(m_documentControllers.size()));
    m_documentControllers.insert(index, controller);
    const QString title = file ? file->fileName() : QString();
    const QColor colour = file ? tabColorForFile(*file) : QColor();
    if (index == m_tabsView->count()) m_tabsView->addTabWithTile(title, QImage(), colour);
    else m_tabsView->insertTabAtIndex(index, title, QImage(), colour);
}

// ---- tabs --------------------------------------------------------------------------------------

QYLBaseDocumentViewController *QYLDocumentTabBarController::selectedDocument() const
{
    // The strip alone holds the selection. The range test matters while a tab is being removed,
    // when m_documentControllers is already one shorter than the strip. The result can also be
    // null because the list holds weak pointers.
    const int index = m_tabsView->selectedIndex();
    if (index < 0 || index >= m_documentControllers.size()) return nullptr;
    return m_documentControllers[index];
}

QYLPDFDocumentController *QYLDocumentTabBarController::selectedViewController() const
{
    // Null for a web document, and the code below uses this as its test for whether the PDF
    // commands apply.
    return qobject_cast<QYLPDFDocumentController *>(selectedDocument());
}

// Controllers that have gone stay in the result as null, so positions still agree with the tabs;
// callers have to test each pointer.
QList<QYLBaseDocumentViewController *> QYLDocumentTabBarController::documentControllers() const
{
    QList<QYLBaseDocumentViewController *> out;
    for (const QPointer<QYLBaseDocumentViewController> &c : m_documentControllers) out.append(c.data());
    return out;
}

int QYLDocumentTabBarController::indexOfController(const QYLBaseDocumentViewController *controller) const
{
    for (int i = 0; i < m_documentControllers.size(); ++i)
        if (m_documentControllers[i] == controller) return i;
    return -1;
}

// Takes the shown viewer off the screen without destroying it. The member is cleared before
// anything else, so topAreaDidChange no longer reaches the viewer. With no parent left, no widget
// owns it: the destructor or retireController has to delete it. Rendering still queued for it is
// cancelled.
void QYLDocumentTabBarController::detachContent()
{
    QYLBaseDocumentViewController *content = m_contentView;
    m_contentView = nullptr;
    if (!content) return;
    m_layout->removeWidget(content);
    content->hide();
    content->setParent(nullptr);
    m_layout->addStretch(1);
    if (auto *pdf = qobject_cast<QYLPDFDocumentController *>(content); pdf && pdf->renderQueue())
        pdf->renderQueue()->cancelAllOperations();
}

// Expects the strip to have this tab selected already, because addbarButtonIcon chooses PDF or web
// items by the selection, and expects the former viewer to be detached.
void QYLDocumentTabBarController::attach(QYLBaseDocumentViewController *controller)
{
    controller->setDelegate(this);
    controller->setTabBarController(this);
    controller->setParent(this);
    // The controller in place of the stretch kept while none was attached.
    while (m_layout->count() > 0) {
        QLayoutItem *item = m_layout->takeAt(0);
        if (!item->widget()) delete item;
    }
    m_layout->addWidget(controller, 1);
    m_contentView = controller;
    auto *pdf = qobject_cast<QYLPDFDocumentController *>(controller);
    // The items are rebuilt before the view loads. They start disabled, so a state the viewer
    // reports while loading lands on the new buttons; in the other order it would be reset.
    addbarButtonIcon();
    if (pdf) pdf->loadViewIfNeeded();
    else if (auto *web = qobject_cast<QYLWebDocumentViewController *>(controller)) web->loadViewIfNeeded();
    controller->show();
    controller->topAreaDidChange();
    // The strip slides behind the bar: it never covers the bar's items.
    m_tabsView->raise();
    m_navigationBar->raise();
    const QYLEntityFilePtr file = controller->file();
    showWindowTitle(file ? QFileInfo(file->path()).fileName() : QString());
}

// Brings the screen in line with the strip's selection. It may be called more often than needed,
// since a viewer that is already attached is left as it is. Work in the shared operation queue is
// cancelled before the viewers change places.
void QYLDocumentTabBarController::loadCurrentSelectedDocument()
{
    QYLBaseDocumentViewController *selected = selectedDocument();
    if (m_tabsView->selectedIndex() < 0 || !selected) return;
    if (selected == m_contentView && selected->parentWidget() == this) return;
    QYLOperationQueue::shareQueue().cancelAllOperations();
    detachContent();
    attach(selected);
    // The recent lists follow the shown document (on the next turn of the main thread,
    // where the recent manager lives).
    const QYLEntityFilePtr file = selected->file();
    if (!file) return;
    QPointer<QYLDocumentTabBarController> self(this);
    // The test of m_leaving keeps a call still waiting here from recording a document after
    // backButtonPress has put an empty last working file in its place.
    dispatchMainAsync([self, file] {
        if (!self || self->m_leaving) return;
        QYLRecentManager::saveLastWorkingFile(file);
        if (const std::shared_ptr<QYLFileManager> manager = QYLFileManagerProvider::fileManagerWithType(file->documentType()))
            if (const std::shared_ptr<QYLRecentManager> recents = manager->recentManager()) recents->addRecent(*file);
    });
}

// Remembers a controller for the next closePrevTab. A tab left twice before the timer fires is
// noted once, so it is not saved twice in that round.
void QYLDocumentTabBarController::leaveTab(QYLBaseDocumentViewController *controller)
{
    if (!controller || m_leftControllers.contains(controller)) return;
    m_leftControllers.append(controller);
}

// Each call starts a timer of its own. The first to fire takes the whole list of left tabs, and a
// later one finds it empty or takes what was added since.
void QYLDocumentTabBarController::scheduleClosePrevTab()
{
    ClockTimer::singleShot(kClosePrevTabDelayMs, this, [this] { closePrevTab(); });
}

// Runs before the strip changes its selection, the last moment at which selectedDocument still
// gives the tab being left. Tapping the selected tab notes it too, but closePrevTab passes over
// whatever is selected by then.
bool QYLDocumentTabBarController::tabsViewShouldSelectTabAtIndex(int)
{
    m_prevSelecredIndex = m_tabsView->selectedIndex();
    leaveTab(selectedDocument());
    return true;
}

void QYLDocumentTabBarController::tabsViewDidSelectTabAtIndex(int)
{
    loadCurrentSelectedDocument();
    scheduleClosePrevTab();
}

void QYLDocumentTabBarController::closePrevTab()
{
    // The list is emptied before any save starts, so tabs left while these saves run are gathered
    // for a round of their own.
    const QList<QPointer<QYLBaseDocumentViewController>> left = std::exchange(m_leftControllers, {});
    QYLBaseDocumentViewController *selected = selectedDocument();
    QPointer<QYLDocumentTabBarController> self(this);
    for (const QPointer<QYLBaseDocumentViewController> &c : left) {
        // Three kinds are skipped: controllers that have gone, the one selected again, and those
        // no longer among the tabs, which retireController takes care of. The others are closed
        // but stay in m_documentControllers, so their tabs can be selected again.
        if (!c || c == selected || indexOfController(c) < 0) continue;
        QPointer<QYLBaseDocumentViewController> controller = c;
        saveChange(controller, [self, controller](bool) {
            // Selected again meanwhile, it stays open.
            if (!controller || (self && self->selectedDocument() == controller)) return;
            controller->closeDocument();
        });
    }
    m_prevSelecredIndex = -1;
}

bool QYLDocumentTabBarController::tabsViewShouldDeleteTabAtIndex(int)
{
    m_prevSelecredIndex = m_tabsView->selectedIndex();
    return true;
}

// The strip has already dropped its tab, so just the stored entry and the controller are removed
// here; removeTabAt is the counterpart that also changes the strip. The controller leaves the list
// before the next document loads, since selectedDocument uses the strip's new index. After the
// last tab there is nothing to show, and the screen is left.
void QYLDocumentTabBarController::tabsViewDidDeleteTabAtIndex(int index)
{
    if (index < 0 || index >= m_documentControllers.size()) return;
    deleteRecentAtIndex(index);
    QPointer<QYLBaseDocumentViewController> closed = m_documentControllers.takeAt(index);
    m_leftControllers.removeAll(closed);
    if (closed == m_contentView) detachContent();
    // Its document is saved before the controller goes, whether it was selected or still
    // open after being left.
    retireController(closed);
    m_prevSelecredIndex = -1;
    if (!m_documentControllers.isEmpty()) loadCurrentSelectedDocument();
    else doReturnLibrary();
}

void QYLDocumentTabBarController::retireController(QYLBaseDocumentViewController *controller)
{
    if (!controller) return;
    QPointer<QYLBaseDocumentViewController> c(controller);
    // Noted before the save begins, because saveChange answers at once when there is nothing to
    // save, and the completion has to find the controller in order to take it out. Until then
    // m_retiring is how the destructor reaches it.
    m_retiring.append(c);
    QPointer<QYLDocumentTabBarController> self(this);
    saveChange(controller, [self, c](bool) {
        if (self) self->m_retiring.removeAll(c);
        if (!c) return;
        c->setCancelBackgroundRunning(true);
        c->closeDocument();
        // The answer may come from inside the controller's own call, so it is deleted when control
        // is back in the event loop.
        c->deleteLater();
    });
}

// Removes a tab from the stored list, the controllers and the strip. It does not load another
// document, so it is meant for a tab that is not selected, as makeRoomForNewTab picks it.
void QYLDocumentTabBarController::removeTabAt(int index)
{
    if (index < 0 || index >= m_documentControllers.size()) return;
    deleteRecentAtIndex(index);
    QPointer<QYLBaseDocumentViewController> closed = m_documentControllers.takeAt(index);
    m_leftControllers.removeAll(closed);
    if (closed == m_contentView) detachContent();
    m_tabsView->removeTabAtIndex(index);
    retireController(closed);
}

// Closes tabs from the end until one more fits, sparing the selected one. With a limit of 5, five
// tabs and the last selected, drop starts at 4, becomes 3, and the tab before the selected one
// goes. If the selected tab is the only one left, it gives up and the limit is exceeded.
void QYLDocumentTabBarController::makeRoomForNewTab()
{
    const int selected = m_tabsView->selectedIndex();
    while (m_documentControllers.size() >= kMaxTabCount) {
        int drop = int(m_documentControllers.size()) - 1;
        if (drop == selected) --drop;
        if (drop < 0) return;
        removeTabAt(drop);
    }
}

// At least one tab must exist, since the upper bound is size - 1. left is the document shown
// before the caller changed the tabs, or null if there is none to leave; it is not noted when it
// is the target itself. The timer also starts for tabs that a caller noted beforehand.
void QYLDocumentTabBarController::selectTab(int index, QYLBaseDocumentViewController *left)
{
    index = qBound(0, index, int(m_documentControllers.size()) - 1);
    m_prevSelecredIndex = m_tabsView->selectedIndex();
    if (left && left != m_documentControllers.value(index)) leaveTab(left);
    m_tabsView->setSelectedIndex(index);
    m_tabsView->layoutDocumentTabsView();
    loadCurrentSelectedDocument();
    if (!m_leftControllers.isEmpty()) scheduleClosePrevTab();
}

void QYLDocumentTabBarController::openNextToCurrentTabWithFile(const QYLEntityFilePtr &file)
{
    if (!file) return;
    // Taken before the tabs change; afterwards the strip's index may already stand for another
    // document.
    QYLBaseDocumentViewController *left = selectedDocument();
    const Key key = keyOf(*file);
    const bool listed = indexOfDocument(recentPaths(), key.store, key.path) >= 0;
    if (!listed) makeRoomForNewTab();
    // Computed after makeRoomForNewTab, which may have closed a tab and so shifted the selection.
    const int t = m_tabsView->selectedIndex() + 1;
    const int r = insertRecentPath(file->readingPath(), file->fileName(), key.store, t);
    if (r == -1) {
        insertController(t, makeController(file, 0, true), file);
    } else if (r != t && r < m_documentControllers.size()) {
        // The same move that insertRecentPath made in the stored list. With A B C D, A selected
        // and D opened, t is 1 and r is 3, and both become A D B C.
        QPointer<QYLBaseDocumentViewController> moved = m_documentControllers.takeAt(r);
        m_documentControllers.insert(qBound(0, t, int(m_documentControllers.size())), moved);
        m_tabsView->moveTabFromPosition(r, t);
    }
    // Taking out a tab that stood before t shortens the list first. With A B C, C selected and A
    // opened, t is 3 and r is 0; the result is B C A, and A is at min(3, 2) = 2.
    const int at = r == -1 || r == t ? t : qMin(t, int(m_documentControllers.size()) - 1);
    // The selection runs as a tap's does; the tab left is the one selected before the change.
    selectTab(at, left);
}

// Page 0 means no particular page: a listed document keeps its viewer and its stored position. Any
// other page gets a new viewer, which openViewer puts in the place of the old one. The result is
// null when the selected document turns out not to be a PDF.
QYLPDFDocumentController *QYLDocumentTabBarController::openDocument(const QYLEntityFilePtr &file, int selectedPage)
{
    if (!file) return nullptr;
    if (selectedPage != 0) return openViewer(new QYLPDFDocumentController(file, selectedPage), selectedPage);
    openNextToCurrentTabWithFile(file);
    return selectedViewController();
}

// Shows a ready-made viewer. If its document has a tab, the viewer takes over that tab; otherwise
// a tab is added after the selected one. The container takes over the viewer, which then closes
// and goes like the controllers it makes itself.
QYLPDFDocumentController *QYLDocumentTabBarController::openViewer(QYLPDFDocumentController *viewer, int selectedPage)
{
    if (!viewer) return nullptr;
    // Lets the screen be left again if it is used once more after finishReturnLibrary; with the
    // flag still set, doReturnLibrary would return at once.
    m_leaving = false;
    QYLBaseDocumentViewController *left = selectedDocument();
    const QYLEntityFilePtr file = viewer->file();
    int index = -1;
    if (file) {
        const Key key = keyOf(*file);
        const QVariantList list = recentPaths();
        index = indexOfDocument(list, key.store, key.path);
        if (index >= m_documentControllers.size()) index = -1;
    }
    if (index < 0) {
        if (file) makeRoomForNewTab();
        index = m_tabsView->selectedIndex() + 1;
        if (file) insertRecentPath(file->readingPath(), file->fileName(), int(file->documentType()), index);
        insertController(index, viewer, file);
        index = qMin(index, int(m_documentControllers.size()) - 1);
    } else {
        QPointer<QYLBaseDocumentViewController> old = m_documentControllers[index];
        m_documentControllers[index] = viewer;
        if (old && old != viewer) {
            if (old == m_contentView) detachContent();
            // The replaced viewer is about to be deleted, so it must not reach closePrevTab as a
            // tab that was left.
            if (left == old) left = nullptr;
            m_leftControllers.removeAll(old);
            // The old viewer may be the caller; it goes once the call has returned.
            old->closeDocument();
            old->deleteLater();
        }
    }
    // The tab starts at the given page, its zoom and offset forgotten.
    if (file) {
        const Key key = keyOf(*file);
        // Finding, changing and writing the entry happen in one block, so a position write queued
        // by setSelectedPage cannot fall in between. Without zoom and offset, getSelectedPageInfo
        // answers 1.0 and the origin.
        onListQueue([&] {
            QVariantList list = readList();
            const int at = indexOfDocument(list, key.store, key.path);
            if (at < 0) return;
            QVariantMap entry = list[at].toMap();
            entry.insert(kPage, qint32(selectedPage));
            entry.remove(kZoom);
            entry.remove(kOffset);
            list[at] = entry;
            writeList(list, true);
        });
    }
    m_prevSelecredIndex = m_tabsView->selectedIndex();
    if (left && left != viewer) leaveTab(left);
    // When the selected tab got the new viewer, the strip's index does not change, so the viewer
    // is swapped directly. In the other branch selectTab gets null because the tab left was noted
    // just above.
    if (m_tabsView->selectedIndex() == index && m_contentView != viewer) {
        // The same tab with a new viewer.
        detachContent();
        loadCurrentSelectedDocument();
        if (!m_leftControllers.isEmpty()) scheduleClosePrevTab();
    } else {
        selectTab(index, nullptr);
    }
    return viewer;
}

// ---- positions ------------------------------------------------------------------------------------

void QYLDocumentTabBarController::getSelectedPageInfo(qint64 *page, double *zoom, QPointF *offset) const
{
    // Waits on the queue, so a position that setSelectedPage queued a moment ago is already
    // included. Without a selected document or a stored entry, the empty map gives page 0, zoom
    // 1.0 and the origin.
    QVariantMap entry;
    if (QYLBaseDocumentViewController *selected = selectedDocument(); selected && selected->file()) {
        const Key key = keyOf(*selected->file());
        entry = onListQueue([&] {
            const QVariantList list = readList();
            const int at = indexOfDocument(list, key.store, key.path);
            return at >= 0 ? list[at].toMap() : QVariantMap();
        });
    }
    pageInfoOfEntry(entry, page, zoom, offset);
}

void QYLDocumentTabBarController::setSelectedPage(qint64 page, double zoom, const QPointF &offset)
{
    QYLBaseDocumentViewController *selected = selectedDocument();
    if (!selected || !selected->file()) return;
    // The tab is named now; by the time the write runs it may have moved or gone.
    const Key key = keyOf(*selected->file());
    // The caller does not wait for the write. The block holds copies and no pointer to the
    // container, so it can run after the container has gone. An entry that is missing by then is
    // not created, so a late write does not bring a closed tab back.
    listQueue()->async([key, page, zoom, offset] {
        QVariantList list = readList();
        const int at = indexOfDocument(list, key.store, key.path);
        if (at < 0) return;
        QVariantMap entry = list[at].toMap();
        entry.insert(kPage, qint32(page));
        entry.insert(kZoom, double(zoom));
        entry.insert(kOffset, pointString(offset));
        list[at] = entry;
        writeList(list, true);
    });
}

// ---- saving -------------------------------------------------------------------------------------

void QYLDocumentTabBarController::saveChangeWithCompletionHandle(const SaveCompletion &completion)
{
    saveChange(selectedDocument(), completion);
}

// Saves one document and answers through completion, with true also when there was nothing to
// save. In those cases the answer comes before this method returns, so callers must have their
// state ready before the call.
void QYLDocumentTabBarController::saveChange(QYLBaseDocumentViewController *controller, const SaveCompletion &completion)
{
    // A document whose file is being deleted is not saved back.
    if (!controller || controller->isDeleted()) {
        if (completion) completion(true);
        return;
    }
    if (auto *pdf = qobject_cast<QYLPDFDocumentController *>(controller)) {
        // Open form fields and editors are finished before hasChange is asked, so what the user
        // has just typed counts as a change.
        if (QYLFormInteractive *form = pdf->formInteractive()) form->finishFormFilling();
        pdf->commitActiveEditor();
        // A document already saving (its own background save) is not saved twice.
        if (pdf->document() && pdf->document()->savingChange()) {
            if (completion) completion(true);
            return;
        }
    }
    if (!controller->hasChange()) {
        if (completion) completion(true);
        return;
    }
    QPointer<QWidget> host = window();
    if (QYLProgressOverlay *hud = QYLProgressOverlay::showAddedTo(host, true)) {
        hud->setObjectName(QStringLiteral("TabSavingOverlay"));
        hud->setDetailsLabelText(QYLLocalized("Saving..."));
    }
    // Saves of two tabs left in a row share the overlay; the last to end hides it.
    ++m_savingCount;
    QPointer<QYLDocumentTabBarController> self(this);
    const int option = int(UserDefaults::standard().integerForKey(QStringLiteral("QYLPDFSavingOption")));
    controller->saveChangeWithOption(option, [self, host, completion](bool saved) {
        // With two saves running the count is 2: the first answer brings it to 1 and the overlay
        // stays, the second to 0 and it is hidden. Once the container is gone there is no count,
        // and any answer hides it.
        const bool last = !self || --self->m_savingCount == 0;
        if (host && last) QYLProgressOverlay::hideFor(host, true);
        if (completion) completion(saved);
    });
}

// ---- returning to the library ----------------------------------------------------------------------

void QYLDocumentTabBarController::backButtonPress()
{
    // Leaving with the back button clears the last working file. Closing the last tab or
    // dismissing the screen goes straight to doReturnLibrary and leaves it as it is.
    QYLRecentManager::saveLastWorkingFile(QYLEntityFilePtr());
    doReturnLibrary();
}

// Saves the selected document and leaves once that has worked. The others went through
// closePrevTab when they were left, or are closed in finishReturnLibrary. The editors are finished
// here although saveChange does so too, because hasChange is asked before saveChange is reached.
void QYLDocumentTabBarController::doReturnLibrary()
{
    if (m_leaving) return;
    QPointer<QYLBaseDocumentViewController> selected = selectedDocument();
    if (auto *pdf = qobject_cast<QYLPDFDocumentController *>(selected.data())) {
        pdf->saveSoundAnnotationIfNeed();
        if (QYLFormInteractive *form = pdf->formInteractive()) form->finishFormFilling();
        pdf->commitActiveEditor();
    }
    if (!selected || !selected->hasChange()) {
        finishReturnLibrary();
        return;
    }
    QPointer<QYLDocumentTabBarController> self(this);
    saveChange(selected, [self, selected](bool saved) {
        if (!self) return;
        if (!saved) {
            // The documents stay open; the changes stay in the cache.
            auto *pdf = qobject_cast<QYLPDFDocumentController *>(selected.data());
            UtilUI::displayAlertWithMessage(pdf ? pdf->savingFailedAlertText() : QYLLocalized("Could not save the document."), 0);
            return;
        }
        self->finishReturnLibrary();
    });
}

void QYLDocumentTabBarController::finishReturnLibrary()
{
    if (m_leaving) return;
    // Set before the documents close and the signal goes out, so that a call back into
    // doReturnLibrary from either returns at once.
    m_leaving = true;
    if (QYLBaseDocumentViewController *selected = selectedDocument()) selected->setCancelBackgroundRunning(true);
    // Every document still open closes (a left tab within its 0.2 s is saved by its close).
    for (const QPointer<QYLBaseDocumentViewController> &c : m_documentControllers)
        if (c) c->closeDocument();
    showWindowTitle(QString());
    emit didLeaveDocument();
    // Popped after the caller's own call has returned: the viewer asked for this.
    QPointer<QYLDocumentTabBarController> self(this);
    dispatchMainAsync([self] {
        if (!self) return;
        // Climbs to the enclosing PDF navigation controller, or to the topmost widget if there is
        // none. It is popped just when it is still on top of the flip controller, so a screen
        // pushed meanwhile is not taken away in its place.
        QWidget *top = self;
        while (top->parentWidget() && !qobject_cast<QYLPDFNavigationController *>(top)) top = top->parentWidget();
        QYLFlipNavigationController *flip = QYLFlipNavigationController::of(self);
        if (flip && flip->topViewController() == top) flip->popViewController(true);
    });
    // The lock is given back before the full sync is asked for, since a locked account would not
    // start one.
    lockCloudPolling(false);
    QYLCManager::performFullSyncForAllCloud();
}

// ---- the background save ---------------------------------------------------------------------------

void QYLDocumentTabBarController::applicationDidEnterBackground()
{
    // One background save runs at a time, and it covers the selected document.
    if (m_bgTask) return;
    QPointer<QYLBaseDocumentViewController> controller = selectedDocument();
    if (!controller || !controller->hasChange()) return;
    if (auto *pdf = qobject_cast<QYLPDFDocumentController *>(controller.data())) {
        // A file of the cloud document container is saved by its viewer's own background
        // save, and a document already saving is not saved twice.
        if (pdf->managedDocument() || !pdf->document() || pdf->document()->savingChange()) return;
        if (const std::shared_ptr<QYLPageThumbnailManager> thumbs = pdf->document()->pageThumbManager())
            thumbs->stopAllPendingOperations();
    }
    m_bgTask = true;
    // The number tells this save from a later one. Say it is 1: if the timer ends the task,
    // endBackgroundTask raises it to 2, and the next task takes 3. When the first save answers at
    // last, 1 no longer matches, and the running task keeps its overlay and its hold on input.
    const quint64 generation = ++m_bgGeneration;
    QPointer<QYLDocumentTabBarController> self(this);
    // No grace time on a desktop: the expiry only gives input back and hides the overlay;
    // the save goes on.
    m_expiryTimer = new ClockTimer(this);
    m_expiryTimer->setSingleShot(true);
    connect(m_expiryTimer, &ClockTimer::timeout, this, [self, generation] {
        if (self && self->m_bgGeneration == generation) self->endBackgroundTask();
    });
    m_expiryTimer->start(kBackgroundSaveExpiryMs);
    // Taken before the save starts: should the answer come during the call, endBackgroundTask
    // finds the guard and can release it.
    m_ignoringInput = QYLInteractionGuard::beginIgnoringInteractionEvents();
    // Option 1: the whole document is written anew, whatever the saving setting. Input comes
    // back whatever the save answers; the viewer's own save reports a failure.
    controller->saveChangeWithOption(1, [self, generation](bool) {
        if (self && self->m_bgGeneration == generation) self->endBackgroundTask();
    });
}

// Ends the task for the save's answer, for the expiry and for the destructor. It may run with no
// task under way, since each step copes with empty members. Raising the generation makes the
// answer that comes second find a stale number.
void QYLDocumentTabBarController::endBackgroundTask()
{
    m_bgTask = false;
    ++m_bgGeneration;
    if (m_expiryTimer) {
        m_expiryTimer->stop();
        // This may be running inside the timer's own timeout, so the timer is deleted later.
        m_expiryTimer->deleteLater();
    }
    m_expiryTimer = nullptr;
    if (m_backgroundSavingHUD) QYLProgressOverlay::hideFor(this, true);
    m_backgroundSavingHUD = nullptr;
    m_ignoringInput.reset();
}

void QYLDocumentTabBarController::applicationDidBecomeActive()
{
    // The overlay is needed just when the user returns while the save still runs.
    // endBackgroundTask hides it.
    if (!m_bgTask) return;
    m_backgroundSavingHUD = QYLProgressOverlay::showAddedTo(this, true);
    if (m_backgroundSavingHUD) m_backgroundSavingHUD->setObjectName(QStringLiteral("TabBackgroundSavingOverlay"));
}

// Lets go of the managed documents behind the tabs that are not selected; the one on the screen
// stays open.
void QYLDocumentTabBarController::didReceiveMemoryWarning()
{
    QYLBaseDocumentViewController *selected = selectedDocument();
    for (const QPointer<QYLBaseDocumentViewController> &c : m_documentControllers)
        if (c && c != selected) c->closeManagedDocument();
}

// ---- strip, title, presentation -----------------------------------------------------------------------

void QYLDocumentTabBarController::setBackBarButtonTitle(const QString &title)
{
    m_backTitle = title;
    // With a viewer attached the bar is rebuilt to show the new title. Otherwise the title waits
    // in the member until attach builds the items. A phone's back item does not use it.
    if (m_contentView) addbarButtonIcon();
}

// The name is also set on the container itself, even inside another window. showEvent reads it
// from there and hands it to the window the container then belongs to.
void QYLDocumentTabBarController::showWindowTitle(const QString &documentName)
{
    setWindowTitle(documentName);
    if (QWidget *w = window(); w != this) w->setWindowTitle(Util::windowTitle(documentName));
}

void QYLDocumentTabBarController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_contentView) showWindowTitle(windowTitle());
}

// ---- the top bar -------------------------------------------------------------------------------

namespace {
// One flag for all containers, false until setStatusBarShown is called.
bool &statusBarShownFlag()
{
    static bool shown = false;
    return shown;
}

// A rectangle of `button` in `target`'s coordinates.
QRect rectIn(const QWidget *button, const QWidget *target)
{
    // Goes by way of global coordinates, so neither widget has to be a parent of the other.
    return QRect(target->mapFromGlobal(button->mapToGlobal(QPoint(0, 0))), button->size());
}
}

void QYLDocumentTabBarController::setStatusBarShown(bool shown) { statusBarShownFlag() = shown; }
bool QYLDocumentTabBarController::statusBarShown() { return statusBarShownFlag(); }

bool QYLDocumentTabBarController::prefersStatusBarHidden() const { return m_isTabbarHiden; }

double QYLDocumentTabBarController::statusBarHeight() const
{
    return statusBarShown() && !prefersStatusBarHidden() ? kStatusBarHeight : 0;
}

// The action needs the button, which does not exist yet when the click handler is made. The shared
// holder is filled right after the button is created, and as it holds a weak pointer, a click that
// outlives the button does nothing.
QToolButton *QYLDocumentTabBarController::makeItem(const char *name, const char *image, const QString &tip,
                                                   std::function<void(QToolButton *)> action)
{
    // A 32 x 32 button, the image inset by 4 and tinted white as a template.
    auto holder = std::make_shared<QPointer<QToolButton>>();
    const QImage picture = QYLAnnotToolbarController::templateImage(QString::fromLatin1(image));
    QToolButton *button = ImageButton::barButtonItemWithImage(picture, [holder, action] {
        if (*holder && action) action(holder->data());
    });
    *holder = button;
    // The button paints the image itself; the icon names it for whoever asks.
    button->setIcon(QIcon(QPixmap::fromImage(picture)));
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    return button;
}

QWidget *QYLDocumentTabBarController::fixedSpace()
{
    auto *space = new QWidget;
    space->setObjectName(QStringLiteral("TopBarFixedSpace"));
    space->setFixedSize(DeviceProfile::current().isPhone() ? 10 : 12, 1);
    return space;
}

// Builds the whole set of items anew for the selected kind of document. It runs each time a viewer
// is attached, so no button keeps the state of the document shown before.
void QYLDocumentTabBarController::addbarButtonIcon()
{
    const bool phone = DeviceProfile::current().isPhone();
    m_leftItems.clear();
    m_rightItems.clear();
    QPointer<QYLDocumentTabBarController> self(this);

    // The back item: on a tablet "btn_back" with the title (the library's, else "Library"),
    // bold 15, sized to fit plus 10 and at most 170 wide.
    if (phone) {
        m_backItem = makeItem("TopBarBackItem", "btn_back", QYLLocalized("Library"),
                              [self](QToolButton *) { if (self) self->backButtonPress(); });
    } else {
        m_backItem = new QToolButton;
        m_backItem->setObjectName(QStringLiteral("TopBarBackItem"));
        m_backItem->setIcon(QIcon(QPixmap::fromImage(QYLAnnotToolbarController::templateImage(QStringLiteral("btn_back")))));
        m_backItem->setIconSize(QSize(24, 24));
        m_backItem->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_backItem->setAutoRaise(true);
        QFont font = m_backItem->font();
        font.setPixelSize(15);
        font.setBold(true);
        m_backItem->setFont(font);
        const QString title = m_backTitle.isEmpty() ? QYLLocalized("Library") : m_backTitle;
        m_backItem->setText(title);
        m_backItem->setToolTip(title);
        QPalette pal = m_backItem->palette();
        pal.setColor(QPalette::ButtonText, Qt::white);
        m_backItem->setPalette(pal);
        // White on the bar, with no panel of its own (hovered or focused), dimmed while pressed.
        m_backItem->setFocusPolicy(Qt::NoFocus);
        m_backItem->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; color: white; padding: 0; }"
                                                 "QToolButton:pressed { color: rgba(255, 255, 255, 128); }"));
        // The width is measured with the full title. A size hint of 200 gives min(210, 170) = 170,
        // of which the text gets 170 - 24 - 16 = 130 beside the 24-pixel icon; a hint of 90 gives
        // 100.
        const int width = qMin(m_backItem->sizeHint().width() + 10, 170);
        m_backItem->setFixedSize(width, 40);
        // A title too long for the button is cut with an ellipsis.
        const int room = width - 24 - 16;
        m_backItem->setText(QFontMetrics(font).elidedText(title, Qt::ElideRight, qMax(room, 0)));
        connect(m_backItem, &QToolButton::clicked, this, [self] { if (self) self->backButtonPress(); });
    }
    m_leftPanelItem = makeItem("TopBarLeftPanelItem", "btn_showLeftMenu", QYLLocalized("Left Panel"),
                               [self](QToolButton *) { if (self) self->showLeftButtonPress(); });
    m_annotateItem = makeItem("TopBarAnnotateItem", "btn_Annotate", QYLLocalized("Annotate"),
                              [self](QToolButton *b) { if (self) self->annotateButtonPress(b); });
    m_undoButton = makeItem("TopBarUndoItem", "btn_undo", QYLLocalized("Undo"),
                            [self](QToolButton *) { if (self) self->undoButtonPress(); });
    m_redoButton = makeItem("TopBarRedoItem", "btn_redo", QYLLocalized("Redo"),
                            [self](QToolButton *) { if (self) self->redoButtonPress(); });
    m_menuBarButton = makeItem("TopBarActionItem", "btn_menu", QYLLocalized("Actions"),
                               [self](QToolButton *b) { if (self) self->doActionMenu(b); });
    m_pageManagerItem = makeItem("TopBarPageManagerItem", "btn_page_mgr", QYLLocalized("Manage Pages"),
                                 [self](QToolButton *) { if (self) self->pageMgrPress(); });
    m_goBackButton = makeItem("TopBarWebBackItem", "btnGoBackward", QYLLocalized("Back"),
                              [self](QToolButton *) { if (self) self->goBackButtonPress(); });
    m_goForwardButton = makeItem("TopBarWebForwardItem", "btnGoForward", QYLLocalized("Forward"),
                                 [self](QToolButton *) { if (self) self->goForwardButtonPress(); });
    // They stay disabled until the viewer reports through updateUndoButtonState or
    // updateGoBackwardButtonState.
    for (QToolButton *b : { m_undoButton.data(), m_redoButton.data(), m_goBackButton.data(), m_goForwardButton.data() })
        b->setEnabled(false);
    m_undoEnabled = false;
    m_redoEnabled = false;

    QList<QToolButton *> unused;
    QWidget *title = nullptr;
    if (selectedViewController()) {
        if (phone) {
            // The right group is listed from the right edge inwards, and placeItems adds it in
            // reverse. On the screen a phone therefore shows annotate, undo, redo and menu from
            // left to right.
            m_rightItems = { m_menuBarButton, fixedSpace(), m_redoButton, fixedSpace(), m_undoButton, fixedSpace(), m_annotateItem };
            m_leftItems = { m_backItem, fixedSpace(), m_leftPanelItem };
            unused = { m_pageManagerItem, m_goBackButton, m_goForwardButton };
        } else {
            m_rightItems = { m_menuBarButton, fixedSpace(), m_pageManagerItem };
            m_leftItems = { m_backItem, m_leftPanelItem, fixedSpace(), m_undoButton, fixedSpace(), m_redoButton };
            // The title view: 100 x 44 holding annotate in the middle.
            title = new QWidget;
            title->setObjectName(QStringLiteral("TopBarTitleView"));
            title->setFixedSize(100, kNavigationBarHeight);
            auto *row = new QHBoxLayout(title);
            row->setContentsMargins(0, 0, 0, 0);
            row->addStretch(1);
            row->addWidget(m_annotateItem);
            row->addStretch(1);
            unused = { m_goBackButton, m_goForwardButton };
        }
    } else {
        m_rightItems = { m_menuBarButton, fixedSpace(), m_goForwardButton, fixedSpace(), m_goBackButton };
        m_leftItems = { m_backItem };
        title = new QWidget;
        title->setObjectName(QStringLiteral("TopBarTitleView"));
        unused = { m_leftPanelItem, m_annotateItem, m_undoButton, m_redoButton, m_pageManagerItem };
    }
    // These buttons go into no layout, so nothing else would free them. The weak members then read
    // as null, which is why the update methods test them before use.
    for (QToolButton *b : unused) delete b;
    if (m_titleView) delete m_titleView.data();
    m_titleView = title;
    placeItems();
}

void QYLDocumentTabBarController::placeItems()
{
    // The bar deletes the groups it held later (an item may be sending its click right now):
    // they leave the bar at once.
    for (QWidget *old : { m_leftHolder.data(), m_rightHolder.data() })
        if (old) old->hide();
    auto *left = new QWidget;
    left->setObjectName(QStringLiteral("TopBarLeftItems"));
    auto *leftRow = new QHBoxLayout(left);
    leftRow->setContentsMargins(0, 0, 0, 0);
    leftRow->setSpacing(0);
    for (QWidget *w : m_leftItems) leftRow->addWidget(w);
    auto *right = new QWidget;
    right->setObjectName(QStringLiteral("TopBarRightItems"));
    auto *rightRow = new QHBoxLayout(right);
    rightRow->setContentsMargins(0, 0, 0, 0);
    rightRow->setSpacing(0);
    // The title view travels in the right-hand group with a stretch on either side. The Expanding
    // policy set below lets that group ask for the free width, which the stretches share.
    if (m_titleView) {
        // The title view sits in the middle of the bar, between the two groups.
        rightRow->addStretch(1);
        rightRow->addWidget(m_titleView);
        rightRow->addStretch(1);
    }
    for (int i = int(m_rightItems.size()) - 1; i >= 0; --i) rightRow->addWidget(m_rightItems[i]);
    right->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_navigationBar->setLeftWidget(left);
    m_navigationBar->setRightWidget(right);
    m_leftHolder = left;
    m_rightHolder = right;
}

void QYLDocumentTabBarController::showLeftButtonPress()
{
    if (QYLPDFDocumentController *viewer = selectedViewController()) viewer->toggleLeftToolbar();
}

void QYLDocumentTabBarController::annotateButtonPress(QWidget *button)
{
    QYLPDFDocumentController *viewer = selectedViewController();
    if (!viewer || !button) return;
    // The rectangle is given in the coordinates of the viewer's root view, or of the viewer itself
    // when it has none.
    QWidget *host = viewer->rootView() ? viewer->rootView() : static_cast<QWidget *>(viewer);
    viewer->showAnnotButtonAtPosition(rectIn(button, host));
}

void QYLDocumentTabBarController::undoButtonPress()
{
    if (QYLPDFDocumentController *viewer = selectedViewController()) viewer->rightToolBarDidTapUndoButton();
}

void QYLDocumentTabBarController::redoButtonPress()
{
    if (QYLPDFDocumentController *viewer = selectedViewController()) viewer->rightToolBarDidTapRedoButton();
}

void QYLDocumentTabBarController::goBackButtonPress()
{
    if (auto *web = qobject_cast<QYLWebDocumentViewController *>(selectedDocument())) web->goBackward();
}

void QYLDocumentTabBarController::goForwardButtonPress()
{
    if (auto *web = qobject_cast<QYLWebDocumentViewController *>(selectedDocument())) web->goForward();
}

void QYLDocumentTabBarController::pageMgrPress()
{
    if (QYLPDFDocumentController *viewer = selectedViewController()) viewer->startPageManager();
}

void QYLDocumentTabBarController::doActionMenu(QWidget *button)
{
    if (!selectedDocument() || !button) return;
    showActionMenuAtPosition(rectIn(button, this));
}

// The flags are kept apart from the buttons, since a web document has no undo and redo buttons
// that could hold the state.
void QYLDocumentTabBarController::updateUndoButtonState(bool undo, bool redo)
{
    m_undoEnabled = undo;
    m_redoEnabled = redo;
    if (m_undoButton) m_undoButton->setEnabled(undo);
    if (m_redoButton) m_redoButton->setEnabled(redo);
}

void QYLDocumentTabBarController::updateGoBackwardButtonState(bool back, bool forward)
{
    if (m_goBackButton) m_goBackButton->setEnabled(back);
    if (m_goForwardButton) m_goForwardButton->setEnabled(forward);
}

// ---- full-screen mode ----------------------------------------------------------------------------

double QYLDocumentTabBarController::tabBarHeight() const
{
    // Hidden bars take no room, and m_leftToolbarTopPadding then keeps its last shown value.
    // Otherwise the parts are added up: a strip of 36, a bar of 44 and no status bar make 80.
    if (m_isTabbarHiden) return 0;
    auto *self = const_cast<QYLDocumentTabBarController *>(this);
    self->m_leftToolbarTopPadding = int(m_tabsView->height() + m_navigationBar->height() + statusBarHeight());
    return m_leftToolbarTopPadding;
}

// The height the top area has when it shows, even while it is hidden. It therefore asks
// statusBarShown and not statusBarHeight, which answers 0 in that state.
int QYLDocumentTabBarController::shownTopAreaHeight() const
{
    return m_tabsView->height() + m_navigationBar->height() + (statusBarShown() ? kStatusBarHeight : 0);
}

int QYLDocumentTabBarController::barY() const { return int(statusBarHeight()); }

// Take a bar of 44, a strip of 36 and no status bar. Shown, the strip lies at 44, or at 0 if just
// the bar is hidden. After hideTabbar the bar counts as 0 as well, so the strip ends at -36, just
// above the edge.
int QYLDocumentTabBarController::stripY() const
{
    const int s = int(statusBarHeight());
    const int n = m_navigationBarHidden ? 0 : m_navigationBar->height();
    const int t = m_tabsView->height();
    return m_isTabbarHiden ? -(s + n + t) : s + n;
}

// Puts bar and strip in their final places at once. They are in no layout, so this has to run
// after each change of size. A slide still running is stopped first, or its next step would move
// the strip away again.
void QYLDocumentTabBarController::placeBars()
{
    if (m_stripSlide) m_stripSlide->stop();
    if (DeviceProfile::current().isPhone() && !m_isTabbarHiden) {
        // A phone sizes its bar to fit and puts the strip right below it at the style's height.
        m_navigationBar->setFixedHeight(qMax(m_navigationBar->sizeHint().height(), int(kNavigationBarHeight)));
        m_tabsView->setFixedHeight(int(m_style->tabsViewHeight()));
    }
    m_navigationBar->setGeometry(0, barY(), width(), m_navigationBar->height());
    m_tabsView->setGeometry(0, stripY(), width(), m_tabsView->height());
    topAreaDidChange();
    // The strip slides behind the bar: it never covers the bar's items.
    m_tabsView->raise();
    m_navigationBar->raise();
}

// Starts from where the strip is now, so hiding it while it is still coming in does not make it
// jump. m_isTabbarHiden must already have its new value, because stripY derives the target from
// it.
void QYLDocumentTabBarController::slideStrip()
{
    if (m_stripSlide) m_stripSlide->stop();
    // On its way out the strip lets clicks through to what it uncovers.
    m_tabsView->setAttribute(Qt::WA_TransparentForMouseEvents, m_isTabbarHiden);
    auto *animation = new QPropertyAnimation(m_tabsView, "pos", this);
    animation->setObjectName(QStringLiteral("TabStripSlide"));
    animation->setDuration(kBarSlideMs);
    animation->setStartValue(m_tabsView->pos());
    animation->setEndValue(QPoint(m_tabsView->x(), stripY()));
    m_stripSlide = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

namespace {
// A bar without an effect counts as fully opaque, which fits setBarAlpha taking the effect off at
// 1.
double barAlpha(const QWidget *bar)
{
    const auto *effect = qobject_cast<const QGraphicsOpacityEffect *>(bar->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

// A bar faded below 0.01, or on its way out, takes no clicks; at 1 it has no effect left.
void setBarAlpha(QWidget *bar, double alpha, bool leaving = false)
{
    alpha = std::clamp(alpha, 0.0, 1.0);
    bar->setAttribute(Qt::WA_TransparentForMouseEvents, leaving || alpha < 0.01);
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(bar->graphicsEffect());
    if (alpha >= 1) {
        if (effect) bar->setGraphicsEffect(nullptr);
        return;
    }
    // The effect is created once and then adjusted, so the steps of a fade do not replace it each
    // time.
    if (!effect) {
        effect = new QGraphicsOpacityEffect(bar);
        bar->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}
}

void QYLDocumentTabBarController::setNavigationBarHidden(bool hidden, bool animated)
{
    m_navigationBarHidden = hidden;
    // An animation stopped before its end does not emit finished, so a fade-out cut short here
    // does not hide the bar afterwards.
    if (m_barFade) m_barFade->stop();
    QWidget *bar = m_navigationBar;
    // Read before show() below, which would change the answer.
    const bool wasHidden = bar->isHidden();
    // Shown, the bar is in its place at once (its items take clicks while it fades in);
    // hidden, it fades out and then goes.
    if (!hidden) {
        bar->show();
        bar->raise();
    }
    const double to = hidden ? 0.0 : 1.0;
    if (!animated) {
        setBarAlpha(bar, to);
        if (hidden) bar->hide();
        return;
    }
    // A bar that was hidden fades in from 0. One caught in the middle of a fade goes on from its
    // present opacity: stopped at 0.4 on the way out, it runs from 0.4 to 1.
    const double from = !hidden && wasHidden ? 0.0 : barAlpha(bar);
    // At 0.01 the test alpha < 0.01 in setBarAlpha is false, so this call leaves the bar open to
    // clicks although it can hardly be seen yet.
    if (!hidden) setBarAlpha(bar, qMax(from, 0.01));
    auto *fade = new QVariantAnimation(this);
    fade->setObjectName(QStringLiteral("TopBarFade"));
    fade->setDuration(kBarSlideMs);
    fade->setStartValue(from);
    fade->setEndValue(to);
    QPointer<QWidget> target(bar);
    // On its way out the bar lets clicks through at once to what it uncovers (the editors'
    // tool bars take its place).
    if (hidden) setBarAlpha(bar, from, true);
    connect(fade, &QVariantAnimation::valueChanged, this, [target, hidden](const QVariant &v) {
        if (target) setBarAlpha(target, v.toDouble(), hidden);
    });
    // Sets the end value without the leaving flag: at 1 the effect comes off and clicks are taken
    // again, at 0 the bar is hidden for good.
    connect(fade, &QAbstractAnimation::finished, this, [target, to, hidden] {
        if (!target) return;
        setBarAlpha(target, to);
        if (hidden) target->hide();
    });
    m_barFade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void QYLDocumentTabBarController::hideTabbar()
{
    if (m_isTabbarHiden) return;
    // The flag changes first and the bar second, because stripY, used by the relayout, reads both
    // states for its target.
    m_isTabbarHiden = true;
    // Without a status bar (the desktop) its hiding and the sync overlay's have nothing to do.
    setNavigationBarHidden(true, true);
    relayoutTabbar();
}

// Animated, the strip slides in and the bar fades; otherwise placeBars sets both at once and stops
// a slide under way. If the strip already shows, just the bar may need finishing.
void QYLDocumentTabBarController::showTabbar(bool animated)
{
    if (!m_isTabbarHiden) {
        // Without animation the bar ends any fade under way, in its place.
        if (!animated) setNavigationBarHidden(false, false);
        return;
    }
    m_isTabbarHiden = false;
    setNavigationBarHidden(false, animated);
    if (animated) {
        relayoutTabbar();
    } else {
        placeBars();
        topAreaDidChange();
    }
}

// The viewer is told while the strip is still moving. tabBarHeight goes by the flag and not by the
// strip's position, so the viewer lays itself out for the final state at once.
void QYLDocumentTabBarController::relayoutTabbar()
{
    slideStrip();
    topAreaDidChange();
}

void QYLDocumentTabBarController::topAreaDidChange()
{
    // The selected document's content lies below the top area while it shows.
    if (QYLBaseDocumentViewController *selected = m_contentView) selected->topAreaDidChange();
}

void QYLDocumentTabBarController::documentControllerDidShowHideTabar()
{
    if (m_isTabbarHiden) showTabbar();
    else hideTabbar();
}

void QYLDocumentTabBarController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBars();
    // The first resize has no valid old size and is not taken for a change of the window's shape.
    if (event->oldSize().isValid() && event->oldSize() != event->size()) willAnimateRotation();
}

void QYLDocumentTabBarController::willAnimateRotation()
{
    // Called for its side effect: it brings m_leftToolbarTopPadding up to date with the heights
    // that placeBars has just set.
    tabBarHeight();
    // An open action menu goes without animation.
    closeMenuPopover();
}

// Pushes the screen on the flip controller if there is one around, and otherwise shows it as a
// form sheet. The widget is remembered so that dismissModalViewControllerAnimated can take the
// matching way back.
void QYLDocumentTabBarController::presentModalViewController(QWidget *controller, bool animated)
{
    if (!controller) return;
    m_presented = controller;
    if (QYLFlipNavigationController *flip = QYLFlipNavigationController::of(this)) flip->pushViewController(controller, animated);
    else QYLFormSheet::present(this, controller, animated);
}

// Takes down what presentModalViewController showed: popped if it is on top of the flip
// controller, otherwise dismissed as a sheet, and deleted if it is neither. With nothing
// presented, the call means the container itself, and the screen returns to the library.
void QYLDocumentTabBarController::dismissModalViewControllerAnimated(bool animated)
{
    if (QWidget *presented = m_presented) {
        m_presented = nullptr;
        QYLFlipNavigationController *flip = QYLFlipNavigationController::of(this);
        if (flip && flip->topViewController() == presented) flip->popViewController(animated);
        else if (!QYLFormSheet::dismiss(presented, animated)) presented->deleteLater();
        return;
    }
    doReturnLibrary();
}
