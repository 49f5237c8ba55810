/*
 * Shows a chooser of stamps with two tabs: predefined stamps as drawn previews, and the pictures
 * of the custom stamps folder as thumbnails. The first show starts one background build, which
 * measures and draws the predefined stamps, lists the folder and hands its lists to the main
 * thread, where the grid is reset to read them. The grid's model and cell delegate hold no data of
 * their own but read the chooser's lists and its image cache, so a list is changed first and the
 * grid reloaded afterwards. The current tab and the editing flag decide the bar's buttons, the
 * cell sizes and what a tap does. A pick goes to the delegate; on a phone the chooser is dismissed
 * before that, on a tablet it stays up.
 */
#include "tools/QYLStampStyleController.h"

#include "VUQLib/Common/VUQImageExtra.h"
#include "annotations/drawers/QYLStampDrawer.h"
#include "annotations/drawers/QYLStampStyle.h"
#include "foundation/Util.h"
#include "frame/NavigationController.h"
#include "frame/UtilUI.h"
#include "model/QYLAnnotationBuilder.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLLocalized.h"
#include "platform/graphics/QYLColor.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "widgets/QYLActionSheet.h"
#include "widgets/QYLNamedImage.h"
#include "widgets/QYLSegmentedControl.h"

#include <QAbstractListModel>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLocale>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <mutex>

namespace {

constexpr int kBadgeSize = 30;
constexpr int kThumbnailMaxPoints = 100;
// The 0.6 alpha matters: the colour is painted over the finished cell, and the picture must still
// show through.
const QColor kSelectedBackground = QColor::fromRgbF(1.0f, 0.5216f, 0.0f, 0.6f);

bool isTablet() { return DeviceProfile::current().isTablet(); }

// Guards both hooks below, which are set by one thread and read by builds on another.
std::mutex g_hooksMutex;
// Returns a reference to the one stored hook, so the caller must hold g_hooksMutex while reading
// or assigning it.
QYLStampStyleController::TextMeasure &textMeasureHook()
{
    static QYLStampStyleController::TextMeasure hook;
    return hook;
}
QYLStampStyleController::PreviewDrawer &previewDrawerHook()
{
    static QYLStampStyleController::PreviewDrawer hook;
    return hook;
}

// The fonts are set up on the main thread before any build measures text elsewhere.
void ensureFontDatabase()
{
    // A plain flag without a lock, so this may only be called from the main thread.
    static bool done = false;
    if (done) return;
    done = true;
    (void)QFontDatabase::families();
    (void)QFontMetricsF(QYLStampDrawer::fontOfStyle(QStringLiteral("DejaVu Sans-Bold"), 12)).height();
}

// An unknown name gives an empty icon, not an error.
QIcon namedIcon(const QString &name)
{
    const QString path = QYLNamedImage::pathForName(name);
    QIcon icon;
    if (!path.isEmpty()) icon.addFile(path);
    return icon;
}

// The bar's "add" item: a plus drawn in the bar's tint.
QIcon addIcon(const QColor &tint)
{
    QIcon icon;
    // One pixmap of 22 × 22 and one of 44 × 44 pixels. The device pixel ratio lets the same point
    // coordinates serve both: the arms run from 3 to 19 around the centre at 11.
    for (const qreal scale : { 1.0, 2.0 }) {
        QPixmap pixmap(QSize(22, 22) * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(tint, 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(11, 3), QPointF(11, 19));
        painter.drawLine(QPointF(3, 11), QPointF(19, 11));
        // The painter must let go of the pixmap before the pixmap is copied into the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// The picture of a file, read under the stamp pictures' allocation limit; null when the file
// cannot be read or holds a picture too large.
QImage readPicture(const QString &path)
{
    QImageReader reader(path);
    // Applies the orientation stored in the file, so that a photo taken sideways appears upright.
    reader.setAutoTransform(true);
    return QYLStampDrawer::readImageWithinLimit(reader);
}

// A grid that keeps its items an inset away from its edges.
class StampGridView : public QYLReorderableGridView {
public:
    using QYLReorderableGridView::QYLReorderableGridView;
    // The grid's spacing already puts 5 points around each item, so the margin is 5 less than the
    // wanted inset: an inset of 10 gives a margin of 5.
    void setInset(int inset) { setViewportMargins(inset - 5, inset - 5, inset - 5, inset - 5); }
};

} // namespace

// ---- the grid's model and cells ------------------------------------------------------------------

class StampGridModel : public QAbstractListModel {
public:
    // The model keeps only a pointer to the chooser and is its child, so it does not outlive the
    // lists it reads.
    explicit StampGridModel(QYLStampStyleController *chooser) : QAbstractListModel(chooser), m_chooser(chooser) { }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // The list is flat: an item has no rows below it.
        if (parent.isValid()) return 0;
        return int(m_chooser->m_stamGroup == 1 ? m_chooser->m_currentImageData.size() : m_chooser->m_previews.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= rowCount()) return QVariant();
        if (role == Qt::DecorationRole) {
            if (m_chooser->m_stamGroup == 1) {
                const QString path = m_chooser->m_currentImageData.at(index.row()).value(QStringLiteral("ImagePath")).toString();
                // The thumbnail is looked up by bare file name, the key loadImageData stores it
                // under. Changing the key in one place would leave the cells blank.
                return m_chooser->m_imageCache->imageForKey(QFileInfo(path).fileName());
            }
            return m_chooser->m_previews.at(index.row());
        }
        if (role == Qt::DisplayRole && m_chooser->m_stamGroup == 0)
            return QYLStampStyleController::stampNameAtPosition(index.row());
        if (role == Qt::DisplayRole)
            return QFileInfo(m_chooser->m_currentImageData.at(index.row()).value(QStringLiteral("ImagePath")).toString()).fileName();
        return QVariant();
    }
    // The chooser's lists have already changed when this runs; the reset only makes the view ask
    // again. It also drops the view's selection and the widgets set on its rows.
    void reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    QYLStampStyleController *m_chooser;
};

namespace {

// A cell: white, the picture fitted (previews) or filling and cropped (thumbnails), the
// selection in orange.
class StampCellDelegate : public QStyledItemDelegate {
public:
    // The chooser is asked for the item size and the tab at each call, so a resize or a change of
    // tab needs no update here.
    explicit StampCellDelegate(QYLStampStyleController *chooser) : QStyledItemDelegate(chooser), m_chooser(chooser) { }
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return m_chooser->itemSize(); }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QRect r = option.rect;
        painter->save();
        // A filling picture is larger than its cell in one direction; without the clip it would
        // run over the neighbours.
        painter->setClipRect(r);
        painter->fillRect(r, Qt::white);
        const QImage image = index.data(Qt::DecorationRole).value<QImage>();
        if (!image.isNull()) {
            const qreal dpr = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
            const QSizeF size(image.width() / dpr, image.height() / dpr);
            const bool fill = m_chooser->stamGroup() == 1;
            const qreal sx = r.width() / size.width(), sy = r.height() / size.height();
            // The larger factor fills the cell, the smaller one fits inside it. A 100 × 50
            // thumbnail in an 83 × 54 cell has factors 0.83 and 1.08; filling takes 1.08, which
            // gives 108 × 54 with 12.5 cut off on the left and on the right.
            const qreal s = fill ? std::max(sx, sy) : std::min(sx, sy);
            const QSizeF drawn(size.width() * s, size.height() * s);
            const QRectF target(r.x() + (r.width() - drawn.width()) / 2, r.y() + (r.height() - drawn.height()) / 2,
                                drawn.width(), drawn.height());
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawImage(target, image, QRectF(image.rect()));
        }
        if (option.state & QStyle::State_Selected) painter->fillRect(r, kSelectedBackground);
        painter->restore();
    }

private:
    QYLStampStyleController *m_chooser;
};

} // namespace

// ---- the predefined stamps ---------------------------------------------------------------------

const QStringList &QYLStampStyleController::arrData()
{
    // The order is the order of the grid's rows, and a row number is turned back into a name by
    // position, so this list and buildAnnotationList must keep the same order.
    static const QStringList names { QStringLiteral("Approved"),         QStringLiteral("Asls"),
                                     QStringLiteral("Confidential"),     QStringLiteral("Departmental"),
                                     QStringLiteral("Draft"),            QStringLiteral("Experimental"),
                                     QStringLiteral("Expired"),          QStringLiteral("Final"),
                                     QStringLiteral("ForComment"),       QStringLiteral("ForPublicRelease"),
                                     QStringLiteral("NotApproved"),      QStringLiteral("NotPublicRelease"),
                                     QStringLiteral("Sold"),             QStringLiteral("TopSecret") };
    return names;
}

const QStringList &QYLStampStyleController::signHereArr()
{
    static const QStringList names { QStringLiteral("Witness"), QStringLiteral("InitialHere"), QStringLiteral("SignHere") };
    return names;
}

const QStringList &QYLStampStyleController::dynamicArr()
{
    // Kept without the "#D" prefix, because the style records are looked up by the plain name. The
    // prefix tells the dynamic "Approved" from the standard one.
    static const QStringList names { QStringLiteral("Revised"), QStringLiteral("Reviewed"), QStringLiteral("Received"),
                                     QStringLiteral("Approved") };
    return names;
}

// Maps a grid row to a stamp name by treating the three lists as one: with 14, 3 and 4 names, row
// 13 is "TopSecret", row 14 "Witness", row 17 "#DRevised" and row 20 "#DApproved". A row outside 0
// to 20 gives an empty string, which callers take as no stamp.
QString QYLStampStyleController::stampNameAtPosition(int position)
{
    const int standard = int(arrData().size()), signHere = int(signHereArr().size()), dynamic = int(dynamicArr().size());
    if (position < 0) return QString();
    if (position < standard) return arrData().at(position);
    if (position < standard + signHere) return signHereArr().at(position - standard);
    if (position < standard + signHere + dynamic) return QStringLiteral("#D") + dynamicArr().at(position - standard - signHere);
    return QString();
}

QStringList QYLStampStyleController::stampNames()
{
    QStringList names;
    for (int i = 0; i < kPredefinedCount; ++i) names << stampNameAtPosition(i);
    return names;
}

// ---- stamp rectangles ----------------------------------------------------------------------------

void QYLStampStyleController::setTextMeasure(TextMeasure measure)
{
    // An empty measure brings the font metrics back, since measureText tests the hook before using
    // it.
    const std::lock_guard<std::mutex> lock(g_hooksMutex);
    textMeasureHook() = std::move(measure);
}

QSizeF QYLStampStyleController::measureText(const QString &text, const QFont &font)
{
    // The hook is copied under the lock and called after the lock is released, so a slow hook
    // blocks nobody and one that sets a hook itself does not deadlock.
    TextMeasure hook;
    {
        const std::lock_guard<std::mutex> lock(g_hooksMutex);
        hook = textMeasureHook();
    }
    if (hook) return hook(text, font);
    if (text.isEmpty()) return QSizeF(0, 0);
    // No width limit: lines break only at line breaks.
    return QFontMetricsF(font).size(0, text);
}

void QYLStampStyleController::setPreviewDrawer(PreviewDrawer drawer)
{
    const std::lock_guard<std::mutex> lock(g_hooksMutex);
    previewDrawerHook() = std::move(drawer);
}

// The text whose size decides a stamp's proportions. A dynamic stamp gets a second line naming the
// author and the local time; for other stamps both arguments are ignored.
QString QYLStampStyleController::stampText(const QVariantMap &style, bool isDynamic, const QString &author, const QDateTime &when)
{
    QString text = style.value(QStringLiteral("text")).toString();
    if (!isDynamic) return text;
    // The stamp drawer's time format, so the measure fits the text it draws.
    const QString time = QLocale().toString(when.toLocalTime(), QStringLiteral("HH:mm AP, MMM dd, yyyy"));
    QString line = QYLLocalized("By %@ at %@");
    const int first = line.indexOf(QLatin1String("%@"));
    if (first >= 0) line.replace(first, 2, author);
    // The search for the second placeholder starts behind the inserted author, so a "%@" inside
    // the name is left alone. With "By %@ at %@" and the author "a%@b" the first is found at 3,
    // the search resumes at 7 and finds the real one at 11.
    const int second = line.indexOf(QLatin1String("%@"), first >= 0 ? first + int(author.size()) : 0);
    if (second >= 0) line.replace(second, 2, time);
    return text + QLatin1Char('\n') + line;
}

// Finds the largest rectangle with the proportions of the stamp's text that fits into `rect` less
// 5 points on each side, centred. Without a style, or without usable proportions, the whole inset
// area is returned.
QRectF QYLStampStyleController::rectForStampWithStyle(const QRectF &rect, const QVariantMap &style, bool isSignHere,
                                                      bool isDynamic, const QString &author, const QDateTime &when)
{
    const QRectF inset = rect.adjusted(5, 5, -5, -5);
    if (style.isEmpty()) return inset;
    const float fontSize = float(style.value(QStringLiteral("Font_Size")).toDouble());
    const float padding = float(style.value(QStringLiteral("Padding")).toDouble());
    const QFont font = QYLStampDrawer::fontOfStyle(style.value(QStringLiteral("Font")).toString(), qreal(fontSize));
    const QSizeF measured = measureText(stampText(style, isDynamic, author, when), font);
    double tw = measured.width();
    const double th = measured.height();
    // A sign-here stamp is taken as a quarter wider than its text: a text 80 wide counts as 100.
    if (isSignHere) tw = tw + tw * 0.25;
    // The padding is added once to the width and once to the height. When text and padding are
    // both zero this is 0 / 0, which the next test catches as not finite.
    const float ratio = float((double(padding) + tw) / (th + double(padding)));
    // A record without proportions (no text and no padding) fits nothing.
    if (!std::isfinite(ratio) || !(ratio > 0)) return inset;
    const double aw = rect.width() - 10, ah = rect.height() - 10;
    // Full width is tried first, then full height if that is too tall. For a rect of 140 × 56 the
    // room is 130 × 46: a ratio of 4 gives 130 × 32.5, which fits, while a ratio of 2 would need a
    // height of 65 and so becomes 92 × 46.
    double h = aw / double(ratio), w = aw;
    if (!(h < ah)) {
        h = ah;
        w = ah * double(ratio);
    }
    const QPointF mid = rect.center();
    return QRectF(mid.x() - w / 2, mid.y() - h / 2, w, h);
}

QRectF QYLStampStyleController::rectForStampWithOriginalRect(const QRectF &rect, const QString &stampName, bool isSignHere,
                                                             bool isDynamic)
{
    // The variant for a single stamp: it loads the styles and takes the author and the time
    // afresh. A build calls rectForStampWithStyle directly, so that all its stamps share one set
    // of these values.
    const QYLStampStyle styles;
    return rectForStampWithStyle(rect, styles.styleForStamp(stampName), isSignHere, isDynamic, Util::getAuthor(),
                                 QDateTime::currentDateTime());
}

// ---- the build -------------------------------------------------------------------------------------

QString QYLStampStyleController::customStampFolder() { return QDir(AppPaths::library()).filePath(QStringLiteral("stamps")); }

// Each author's previews go to a cache named after a hash of the name, because the text of dynamic
// stamps contains the author. After a change of author a new chooser does not pick up previews
// that carry the old name.
QString QYLStampStyleController::cacheNamespaceForAuthor(const QString &author)
{
    return QString::asprintf("stampcache+%d", int(QYLDiskImageCache::stableHash(author)));
}

// Runs on a background thread when the chooser starts it, so it takes what it needs as arguments
// and touches no widget. The order of `annotations` and `previews` is that of stampNameAtPosition,
// one preview for each annotation. With `deferredWrites` the new previews are kept in memory and
// listed there for the caller to write to disk; without it they are stored at once.
QYLStampStyleController::BuildResult QYLStampStyleController::buildAnnotationList(qreal viewWidth, bool tablet, qreal scale,
                                                                                  QYLDiskImageCache &cache,
                                                                                  const QString &stampsFolder,
                                                                                  DeferredWrites *deferredWrites)
{
    BuildResult result;
    // A preview takes half of the usable width and a fifth of it as height. On a phone 320 wide
    // the base is 280, which gives 140 × 56; on a tablet 320 wide it is 265, which gives 132.5 ×
    // 53.
    const qreal base = viewWidth - 10 - (tablet ? 45 : 30);
    const qreal pw = base / 2, ph = base / 5;
    const QRectF frame(0, 0, pw, ph);
    const QYLColor yellow = QYLColor::rgb(1, 1, 0);
    const QYLStampStyle styles;
    const QString author = Util::getAuthor();
    // Taken once, so every dynamic stamp is measured with the same time.
    const QDateTime now = QDateTime::currentDateTime();
    const auto rectFor = [&](const QString &name, bool signHere, bool dynamic) {
        return rectForStampWithStyle(frame, styles.styleForStamp(name), signHere, dynamic, author, now);
    };
    result.annotations.reserve(kPredefinedCount);
    // These three loops must follow the order of stampNameAtPosition: below, a preview's cache key
    // is found from the index alone, and another order would store pictures under the wrong names.
    for (const QString &name : arrData())
        result.annotations << QYLAnnotationBuilder::stampAnnotationWithRect(rectFor(name, false, false), yellow, name);
    for (const QString &name : signHereArr())
        result.annotations << QYLAnnotationBuilder::stampAnnotationWithRect(rectFor(name, true, false), yellow, name);
    for (const QString &name : dynamicArr())
        result.annotations << QYLAnnotationBuilder::stampAnnotationWithRect(rectFor(name, false, true), yellow,
                                                                            QStringLiteral("#D") + name);

    PreviewDrawer drawer;
    {
        const std::lock_guard<std::mutex> lock(g_hooksMutex);
        drawer = previewDrawerHook();
    }
    // A view too narrow leaves nothing to draw on: a phone width of 40 gives a base of 0. Cached
    // previews are still used then.
    const bool drawable = pw > 0 && ph > 0 && std::isfinite(pw) && std::isfinite(ph);
    for (int i = 0; i < result.annotations.size(); ++i) {
        // The leading slash keeps these keys apart from the thumbnails in the same cache, whose
        // keys are file names and so cannot contain one.
        const QString key = QLatin1Char('/') + stampNameAtPosition(i);
        QImage image = cache.imageForKey(key);
        if (!image.isNull()) {
            // An image file does not record Qt's device pixel ratio, so it is set again; otherwise
            // a preview drawn at scale 2 would count as twice its size in points.
            image.setDevicePixelRatio(scale > 0 ? scale : 1.0);
        } else if (drawable) {
            QYLImageContext context(QSizeF(pw, ph), false, scale);
            if (context.isValid()) {
                // The annotation's y axis grows upward.
                context.scaleCTM(1, -1);
                // Together with the flip this maps y to ph − y: with a height of 56, the
                // annotation's bottom edge at 0 lands at 56 and its top edge at 56 lands at 0. The
                // order of the two calls matters.
                context.translateCTM(0, -ph);
                if (drawer) drawer(result.annotations.at(i), &context);
                else QYLStampDrawer(result.annotations.at(i)).drawInContext(&context);
                image = context.image();
                // Writing files here would hold up the result the chooser waits for, so a caller
                // may take the writes over and do them later.
                if (deferredWrites) {
                    cache.storeImageInMemory(image, key);
                    deferredWrites->append({ key, image });
                } else {
                    cache.storeImage(image, key);
                }
            }
        }
        // A null image is added too when nothing could be drawn, because the row number must go on
        // matching the annotation.
        result.previews << image;
    }
    result.pictures = loadImageData(cache, stampsFolder);
    return result;
}

// Lists the folder's jpg and png pictures and makes sure each one listed has a thumbnail in the
// cache. A folder that does not exist gives an empty list. The order is whatever the file system
// yields.
QList<QVariantMap> QYLStampStyleController::loadImageData(QYLDiskImageCache &cache, const QString &stampsFolder)
{
    QList<QVariantMap> entries;
    const QDir folder(stampsFolder);
    if (!folder.exists()) return entries;
    // The folder's own files only: no subfolders, no hidden files.
    const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo &file : files) {
        const QString suffix = file.suffix().toLower();
        // The suffix decides, in either case: "A.PNG" is taken, "a.jpeg" is not.
        if (suffix != QLatin1String("jpg") && suffix != QLatin1String("png")) continue;
        const QString key = file.fileName();
        // The picture itself is opened only when its thumbnail does not exist yet, which keeps
        // later builds quick.
        if (!cache.diskImageExistsWithKey(key)) {
            const QImage picture = readPicture(file.filePath());
            // A picture that cannot be read is left out, so it never becomes an empty cell that
            // could be picked.
            if (picture.isNull()) continue;
            cache.storeImage(VUQExtra::scaleWithMaxSize(picture, kThumbnailMaxPoints), key);
        }
        entries << QVariantMap { { QStringLiteral("ImagePath"), file.filePath() } };
    }
    return entries;
}

// ---- the screen ----------------------------------------------------------------------------------

QYLStampStyleController::QYLStampStyleController(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("QYLStampStyleController"));
    setWindowTitle(QString());
    // Shared, because a running build holds the cache too and may go on writing files after the
    // chooser is gone.
    m_imageCache = std::make_shared<QYLDiskImageCache>(cacheNamespaceForAuthor(Util::getAuthor()));
    const bool tablet = isTablet();
    setAutoFillBackground(!tablet);
    if (!tablet) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, Qt::white);
        setPalette(pal);
    }
    if (tablet) resize(320, 460);

    m_segmentControl = new QYLSegmentedControl(QStringList { QYLLocalized("Standard"), QYLLocalized("Custom") }, this);
    m_segmentControl->setObjectName(QStringLiteral("StampChooserTabs"));
    // Set before the signal is connected, so the initial choice does not run the tab change while
    // the grid and the model do not exist yet.
    m_segmentControl->setSelectedSegmentIndex(0);
    // Stays hidden until installNavigationItems moves it into the navigation bar.
    m_segmentControl->hide();
    connect(m_segmentControl, &QYLSegmentedControl::valueChanged, this,
            [this](QYLSegmentedControl *control) { didChangeSegmentControl(control->selectedSegmentIndex()); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *grid = new StampGridView(this);
    m_gridView = grid;
    m_gridView->setObjectName(QStringLiteral("gridView"));
    m_gridView->setViewMode(QListView::IconMode);
    m_gridView->setFlow(QListView::LeftToRight);
    m_gridView->setWrapping(true);
    m_gridView->setResizeMode(QListView::Adjust);
    // In icon mode a list view lets its items be moved about freely by default; this pins them to
    // the layout.
    m_gridView->setMovement(QListView::Static);
    // Holds because itemSize depends only on the width and the tab, not on the item.
    m_gridView->setUniformItemSizes(true);
    m_gridView->setSpacing(5);
    m_gridView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_gridView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_gridView->setFrameShape(QFrame::NoFrame);
    grid->setInset(tablet ? 15 : 10);
    m_gridView->viewport()->setAutoFillBackground(false);
    m_gridView->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_gridView->setDataSource(this);
    m_model = new StampGridModel(this);
    m_gridView->setModel(m_model);
    m_gridView->setItemDelegate(new StampCellDelegate(this));
    layout->addWidget(m_gridView);
    connect(m_gridView, &QYLReorderableGridView::itemTapped, this,
            [this](const QModelIndex &index, const QPoint &) { didSelectItemAtIndex(index.row()); });
}

QYLStampStyleController::~QYLStampStyleController()
{
    if (m_navigationBar) m_navigationBar->removeEventFilter(this);
    // Once the tabs have become a child of the bar they are no longer deleted along with the
    // chooser's children, so they are deleted here. While the chooser is still the parent, Qt does
    // it.
    if (m_segmentControl && m_segmentControl->parent() != this) delete m_segmentControl;
}

// Two columns of previews or three of thumbnails, with the same height in both tabs. On a phone
// with a grid 320 wide, W is 300: previews are 135 × 54 and thumbnails 83 × 54, rounded down so
// that a row does not overflow. A very narrow grid still gives at least 1 × 1.
QSize QYLStampStyleController::itemSize() const
{
    const bool tablet = isTablet();
    const int inset = tablet ? 15 : 10;
    const qreal W = (m_gridView ? m_gridView->width() : width()) - 2 * inset;
    qreal w, h;
    if (m_stamGroup == 1) {
        w = (W - (tablet ? 75 : 50)) / 3;
        h = (W - (tablet ? 45 : 30)) / 5;
    } else {
        w = (W - (tablet ? 45 : 30)) / 2;
        h = (W - (tablet ? 45 : 30)) / 5;
    }
    return QSize(std::max(1, int(std::floor(w))), std::max(1, int(std::floor(h))));
}

// Runs at each show, so both calls must bear repetition: the bar items are brought up to date, and
// the build starts only if none has been started.
void QYLStampStyleController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    installNavigationItems();
    startBuildIfNeeded();
}

void QYLStampStyleController::closeEvent(QCloseEvent *event)
{
    // Read by the closures that come back from the background, which then leave the chooser alone.
    m_closed = true;
    QWidget::closeEvent(event);
}

void QYLStampStyleController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The item sizes follow the width.
    if (m_gridView) m_gridView->doItemsLayout();
}

bool QYLStampStyleController::eventFilter(QObject *watched, QEvent *event)
{
    // The tabs are placed by hand and not by a layout, so they must be centred again when the bar
    // changes its size. The event is only watched and still reaches the bar.
    if (watched == m_navigationBar && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) placeTitleView();
    return QWidget::eventFilter(watched, event);
}

void QYLStampStyleController::placeTitleView()
{
    if (!m_navigationBar || !m_segmentControl) return;
    m_segmentControl->adjustSize();
    const QSize size = m_segmentControl->sizeHint();
    m_segmentControl->setGeometry((m_navigationBar->width() - size.width()) / 2, (m_navigationBar->height() - size.height()) / 2,
                                  size.width(), size.height());
    m_segmentControl->raise();
}

// Brings the navigation bar in line with the tab and the device. It runs at each show and at each
// change of tab, so one-time parts such as moving the tabs and making Cancel are guarded, while
// Add and Edit are made anew for the custom tab. Without a navigation controller nothing happens
// and the tabs stay hidden.
void QYLStampStyleController::installNavigationItems()
{
    NavigationController *nav = NavigationController::of(this);
    if (!nav) return;
    NavigationBar *bar = nav->navigationBar();
    bar->setTranslucent(true);
    if (m_navigationBar != bar) {
        // The filter has to leave the previous bar, or that bar's resizes would go on reaching
        // this chooser.
        if (m_navigationBar) m_navigationBar->removeEventFilter(this);
        m_navigationBar = bar;
        bar->installEventFilter(this);
        // The tabs are the bar's title.
        m_segmentControl->setParent(bar);
        m_segmentControl->show();
        placeTitleView();
    }
    const bool tablet = isTablet();
    const auto makeButton = [](const QString &title, const char *name) {
        auto *button = new QToolButton;
        button->setText(title);
        button->setObjectName(QString::fromLatin1(name));
        button->setAutoRaise(true);
        return button;
    };
    if (!tablet) {
        if (!m_cancelButton) {
            m_cancelButton = makeButton(QYLLocalized("Cancel"), "StampChooserCancel");
            connect(m_cancelButton, &QToolButton::clicked, this, &QYLStampStyleController::pressOnCancel);
            NavigationController::setLeftBarItem(this, m_cancelButton);
        }
    }
    if (m_stamGroup == 1) {
        auto *add = makeButton(QString(), "StampChooserAdd");
        add->setToolTip(QYLLocalized("Add"));
        add->setIcon(addIcon(bar->tintColor().isValid() ? bar->tintColor() : palette().color(QPalette::ButtonText)));
        add->setIconSize(QSize(22, 22));
        connect(add, &QToolButton::clicked, this, &QYLStampStyleController::doAddImage);
        auto *edit = makeButton(QYLLocalized("Edit"), "StampChooserEdit");
        connect(edit, &QToolButton::clicked, this, &QYLStampStyleController::doDeleteImage);
        m_addButton = add;
        m_editButton = edit;
        // The new button says "Edit", but the chooser may be shown again while still editing; this
        // restores "Done".
        updateEditButton();
        // A tablet has no Cancel button, so the left place is free for Edit. On a phone Cancel
        // holds it, and Edit and Add share one widget on the right.
        if (tablet) {
            NavigationController::setLeftBarItem(this, edit);
            bar->setRightWidget(add);
        } else {
            auto *right = new QWidget;
            auto *row = new QHBoxLayout(right);
            row->setContentsMargins(0, 0, 0, 0);
            row->addWidget(edit);
            row->addWidget(add);
            bar->setRightWidget(right);
        }
    } else {
        if (m_addButton || m_editButton) {
            bar->setRightWidget(nullptr);
            if (tablet) NavigationController::setLeftBarItem(this, nullptr);
            else if (m_editButton) m_editButton->deleteLater();
            // Cleared so that updateEditButton does nothing while the standard tab is up.
            m_addButton = nullptr;
            m_editButton = nullptr;
        }
    }
}

void QYLStampStyleController::updateEditButton()
{
    if (!m_editButton) return;
    m_editButton->setText(m_editing ? QYLLocalized("Done") : QYLLocalized("Edit"));
    QFont font = m_editButton->font();
    font.setBold(m_editing);
    m_editButton->setFont(font);
}

// Starts the background build once. All that depends on the widget or the device is read here on
// the main thread and passed by value; the worker itself uses only those copies.
void QYLStampStyleController::startBuildIfNeeded()
{
    if (m_buildStarted) return;
    m_buildStarted = true;
    // Must come before the dispatch, since the build measures text on another thread.
    ensureFontDatabase();
    const qreal viewWidth = width();
    const bool tablet = isTablet();
    const qreal scale = devicePixelRatioF();
    const std::shared_ptr<QYLDiskImageCache> cache = m_imageCache;
    const QString folder = customStampFolder();
    // Carried through the worker untouched and tested only on the main thread, where the chooser
    // is destroyed.
    QPointer<QYLStampStyleController> self(this);
    DispatchQueue::global()->async([self, viewWidth, tablet, scale, cache, folder] {
        DeferredWrites writes;
        BuildResult result = buildAnnotationList(viewWidth, tablet, scale, *cache, folder, &writes);
        dispatchMainAsync([self, result] {
            // A chooser closed meanwhile takes nothing; one hidden meanwhile builds again when
            // it shows again.
            if (!self || self->m_closed) return;
            if (!self->isVisible()) {
                // Opens the way for the next showEvent to start another build; with the flag left
                // set, the grid would stay empty.
                self->m_buildStarted = false;
                return;
            }
            self->takeBuildResult(result);
        });
        // The new previews' files are written once the chooser has its lists.
        for (const auto &[key, image] : writes) cache->writeImageToDisk(image, key);
    });
}

// Replaces the three lists together and on the main thread, so that the grid never sees previews
// of one build with names of another. The signal comes last, when the grid already shows the new
// rows.
void QYLStampStyleController::takeBuildResult(const BuildResult &result)
{
    m_annotationList = result.annotations;
    m_previews = result.previews;
    m_currentImageData = result.pictures;
    m_built = true;
    reloadData();
    emit built();
}

// Must follow every change to the lists, the tab or the editing flag. The reset removes the delete
// badges of the old rows, so they are made again for each row while the custom tab is being
// edited.
void QYLStampStyleController::reloadData()
{
    m_model->reset();
    if (m_stamGroup != 1 || !m_editing) return;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        // The badge's cell area is the badge's: taps there pick nothing while editing.
        auto *holder = new QWidget;
        holder->setObjectName(QStringLiteral("StampDeleteBadgeHolder"));
        auto *badge = new QToolButton(holder);
        badge->setObjectName(QStringLiteral("StampDeleteBadge"));
        badge->setIcon(namedIcon(QStringLiteral("page_close")));
        badge->setIconSize(QSize(kBadgeSize, kBadgeSize));
        badge->setAutoRaise(true);
        badge->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        badge->setGeometry(0, 0, kBadgeSize, kBadgeSize);
        // The row is fixed when the badge is made. That holds because a deletion reloads the grid:
        // once row 1 is gone, the picture of row 2 gets a new badge numbered 1.
        badge->setProperty("position", row);
        connect(badge, &QToolButton::clicked, this, [this, badge] { doDeleteCell(badge->property("position").toInt()); });
        // The view takes the holder over, stretches it across the cell and deletes it at the next
        // reset, so no pointer to it is kept.
        m_gridView->setIndexWidget(m_model->index(row), holder);
    }
}

// Looks inside the holder, because that is the widget the view knows for the row. Null when not
// editing or when the position is out of range.
QToolButton *QYLStampStyleController::deleteBadgeAt(int position) const
{
    if (!m_editing || position < 0 || position >= m_model->rowCount()) return nullptr;
    QWidget *holder = m_gridView->indexWidget(m_model->index(position));
    return holder ? holder->findChild<QToolButton *>(QStringLiteral("StampDeleteBadge")) : nullptr;
}

// Any segment other than 1 means the standard tab, and going there ends editing, as its stamps
// cannot be deleted. The flags are set first because the bar items and the grid are both rebuilt
// from them.
void QYLStampStyleController::didChangeSegmentControl(int segment)
{
    if (segment == 1) {
        m_stamGroup = 1;
    } else {
        m_stamGroup = 0;
        m_editing = false;
    }
    // After a tap the control already agrees; this moves it when the method is called directly.
    if (m_segmentControl->selectedSegmentIndex() != m_stamGroup) m_segmentControl->setSelectedSegmentIndex(m_stamGroup);
    installNavigationItems();
    reloadData();
}

void QYLStampStyleController::doAddImage()
{
    // A sheet already up (a closed one goes away later).
    if (m_addSheet && m_addSheet->isVisible()) return;
    // The tab must not change under an open sheet. actionSheetDidDismissWithButtonIndex enables
    // the tabs again, so each way of closing the sheet has to end there.
    m_segmentControl->setEnabled(false);
    auto *sheet = new QYLActionSheet(QString(), QYLLocalized("Cancel"));
    sheet->setObjectName(QStringLiteral("StampChooserAddSheet"));
    QPointer<QYLStampStyleController> self(this);
    // Shared by the buttons and the destroyed handler, so that one sheet reports once: a button
    // sets it, and the destruction that follows then stays silent.
    auto answered = std::make_shared<bool>(false);
    const auto answer = [self, answered](int index) {
        *answered = true;
        if (self) self->actionSheetDidDismissWithButtonIndex(kAddSheetTag, index);
    };
    sheet->addButtonWithTitle(QYLLocalized("Choose Existing"), QImage(), [answer] { answer(0); });
    // The index is bound to the button, not to its place, so 1 means the camera even if further
    // buttons are added.
    if (DeviceProfile::current().cameraAvailable)
        sheet->addButtonWithTitle(QYLLocalized("Take a photo"), QImage(), [answer] { answer(1); });
    // Covers a sheet that goes away without an answer: it counts as -1, which enables the tabs and
    // chooses nothing.
    connect(sheet, &QObject::destroyed, this, [self, answered] {
        if (self && !*answered) self->actionSheetDidDismissWithButtonIndex(kAddSheetTag, -1);
    });
    m_addSheet = sheet;
    sheet->showInView(this);
}

void QYLStampStyleController::actionSheetDidDismissWithButtonIndex(int tag, int buttonIndex)
{
    if (tag != kAddSheetTag) return;
    // The answered sheet is closing; a new one may open.
    m_addSheet = nullptr;
    m_segmentControl->setEnabled(true);
    if (buttonIndex == 0 || buttonIndex == 1) chooseAnImageByTakePhoto(buttonIndex == 1);
}

void QYLStampStyleController::chooseAnImageByTakePhoto(bool takePhoto)
{
    // Delegate and position are copied first, because dismissSelf may end the chooser; after it no
    // member may be used except on a tablet, where it is not called.
    QYLStampStyleControllerDelegate *delegate = m_delegate.get();
    const QRect position = m_popupPosition;
    if (!isTablet()) dismissSelf();
    if (delegate) delegate->createCustomStampAnnotationWithImageByTakePhoto(takePhoto, position, true);
}

// Deletes nothing itself: it switches editing on or off, and with it the button's text and the
// badges on the cells.
void QYLStampStyleController::doDeleteImage()
{
    m_editing = !m_editing;
    updateEditButton();
    reloadData();
}

void QYLStampStyleController::doDeleteCell(int position)
{
    if (position < 0 || position >= m_currentImageData.size()) return;
    // Only remembered here; the deletion waits for the alert's answer. A second request replaces
    // both the position and the alert.
    m_lastDeleteItemIndexAsked = position;
    if (m_deleteAlert) m_deleteAlert->deleteLater();
    auto *alert = new AlertView(Util::productTitle(), QYLLocalized("Are you sure you want to delete this item?"), this,
                                QYLLocalized("Cancel"), QStringList { QYLLocalized("Delete") }, window());
    alert->setObjectName(QStringLiteral("StampDeleteAlert"));
    m_deleteAlert = alert;
    alert->show();
}

// Deletes the remembered picture when button 1, "Delete", was pressed; Cancel changes nothing. The
// position is tested again because a finished build may have replaced the list while the alert was
// up.
void QYLStampStyleController::alertViewClickedButtonAtIndex(AlertView *, int buttonIndex)
{
    if (buttonIndex != 1) return;
    const int position = m_lastDeleteItemIndexAsked;
    if (position < 0 || position >= m_currentImageData.size()) return;
    const QString path = m_currentImageData.at(position).value(QStringLiteral("ImagePath")).toString();
    // A failed deletion is ignored: the entry and its thumbnail go all the same.
    QFile::remove(path);
    // The thumbnail has to go with the file: loadImageData trusts an existing one, so a later
    // picture of the same name would otherwise appear with the old image.
    m_imageCache->removeImageForKey(QFileInfo(path).fileName());
    m_currentImageData.removeAt(position);
    // With the position cleared, a repeated answer cannot delete the picture that has moved into
    // this row.
    m_lastDeleteItemIndexAsked = -1;
    reloadData();
}

void QYLStampStyleController::dismissSelf()
{
    // The function is copied before the call, since running it may destroy the chooser and the
    // member with it. Without one, the window that holds the chooser is closed.
    if (std::function<void()> dismiss = m_dismiss) dismiss();
    else if (QWidget *w = window()) w->close();
}

void QYLStampStyleController::pressOnCancel() { dismissSelf(); }

void QYLStampStyleController::didSelectItemAtIndex(int position)
{
    // A tap acts at once and is not kept as a choice, so the orange mark is taken away before
    // anything else.
    m_gridView->clearSelection();
    if (m_editing || position < 0) return;
    const bool tablet = isTablet();
    // A weak copy outlives the chooser and is asked for its object only at the moment of the call.
    QYLWeakDelegate<QYLStampStyleControllerDelegate> delegate = m_delegate;
    if (m_stamGroup == 1) {
        if (position >= m_currentImageData.size()) return;
        const QString path = m_currentImageData.at(position).value(QStringLiteral("ImagePath")).toString();
        QPointer<QYLStampStyleController> self(this);
        // On a phone the chooser is gone before the picture is read, so the closures carry the
        // path and the delegate and need nothing from it.
        if (!tablet) dismissSelf();
        // The picture is read off the main thread, under the stamp pictures' allocation limit.
        DispatchQueue::global()->async([self, tablet, delegate, path] {
            const QImage image = readPicture(path);
            dispatchMainAsync([self, tablet, delegate, image] {
                // On a tablet the pick belongs to the chooser still up.
                if (tablet && (!self || self->m_closed)) return;
                if (image.isNull()) {
                    UtilUI::displayAlertWithMessage(QYLLocalized("The image cannot be opened."), 0);
                    return;
                }
                if (QYLStampStyleControllerDelegate *d = delegate.get()) d->createCustomStampAnnotationWithImage(image);
            });
        });
        return;
    }
    const QString name = stampNameAtPosition(position);
    // Until the build has delivered, the previews are empty and a tap on any row ends here.
    if (name.isEmpty() || position >= m_previews.size()) return;
    // The name was copied before this, because the chooser may not exist afterwards.
    if (!tablet) dismissSelf();
    if (QYLStampStyleControllerDelegate *d = delegate.get()) d->createStampAnnotationWithName(name);
}
