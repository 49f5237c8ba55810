#pragma once
// The stamp chooser: two tabs, "Standard" with a preview picture of each of the 21 predefined
// stamps (14 business stamps, 3 sign-here stamps, 4 dynamic stamps named "#D" + name), and
// "Custom" with the user's picture stamps, the PNG and JPG files of Library/stamps. A pick
// answers the delegate; "Custom" also adds pictures (through the delegate's photo request)
// and deletes them.
//
// The previews and the picture list are built once per chooser, on a global queue, when the
// chooser is first shown; both tabs are empty until then. Previews and thumbnails are kept in
// a disk cache per author name, so a later chooser draws nothing it drew before.
//
// On a tablet the presenter shows the chooser in a 320 x 460 popover and closes it itself
// after a pick; on a phone the chooser fills the screen, has a Cancel button and closes itself
// (through the dismiss handler) before it answers.
#include "foundation/QYLDiskImageCache.h"
#include "model/QYLPDFAnnotation.h"
#include "widgets/AlertView.h"
#include "widgets/QYLActionSheet.h"
#include "widgets/QYLReorderableGridView.h"
#include "widgets/QYLSegmentedControl.h"
#include "widgets/QYLWidgetSupport.h"

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QToolButton>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>

class QYLDrawingContext;
class StampGridModel;

// What the chooser asks of whoever presented it.
class QYLStampStyleControllerDelegate {
public:
    virtual ~QYLStampStyleControllerDelegate() = default;
    // A predefined stamp: a standard or sign-here name, or "#D" + a dynamic name.
    virtual void createStampAnnotationWithName(const QString &name) { (void)name; }
    // A picture stamp of the image.
    virtual void createCustomStampAnnotationWithImage(const QImage &image) { (void)image; }
    // Let the user take (camera) or choose a picture and place it; with `save`, also keep it
    // in the picture-stamp folder.
    virtual void createCustomStampAnnotationWithImageByTakePhoto(bool camera, const QRect &position, bool save)
    {
        (void)camera, (void)position, (void)save;
    }
};

class QYLStampStyleController : public QWidget, public QYLReorderableGridDataSource, public AlertViewDelegate {
    Q_OBJECT
public:
    enum { kAddSheetTag = 1 };

    explicit QYLStampStyleController(QWidget *parent = nullptr);
    ~QYLStampStyleController() override;

    void setDelegate(QYLStampStyleControllerDelegate *delegate) { m_delegate.set(delegate); }
    QYLStampStyleControllerDelegate *delegate() const { return m_delegate.get(); }
    QRect popupPosition() const { return m_popupPosition; }
    void setPopupPosition(const QRect &rect) { m_popupPosition = rect; }
    // How the chooser closes itself (a phone's pick, Cancel and photo request); without one
    // it closes its window.
    void setDismissHandler(std::function<void()> handler) { m_dismiss = std::move(handler); }

    // ---- the predefined stamps
    static const QStringList &arrData();
    static const QStringList &signHereArr();
    static const QStringList &dynamicArr();
    static constexpr int kPredefinedCount = 21;
    // The name a grid position of "Standard" places (empty outside 0..20).
    static QString stampNameAtPosition(int position);
    // Every predefined stamp's name, in grid order.
    static QStringList stampNames();

    // The rectangle with the proportions the stamp's text needs, as large as fits into
    // `rect` less 5 points on every side, centred on it. A name without a style record (or a
    // record without proportions) gets `rect` inset by 5. `stampName` is a base name.
    static QRectF rectForStampWithOriginalRect(const QRectF &rect, const QString &stampName, bool isSignHere, bool isDynamic);
    // The same for a given style record; the dynamic line names `author` and `when`.
    static QRectF rectForStampWithStyle(const QRectF &rect, const QVariantMap &style, bool isSignHere, bool isDynamic,
                                        const QString &author, const QDateTime &when);
    // The text a stamp's proportions are measured from (the style's text, and for a dynamic
    // stamp the line "By <author> at <time>").
    static QString stampText(const QVariantMap &style, bool isDynamic, const QString &author, const QDateTime &when);

    // How text is measured (a QFontMetricsF without a width limit); tests may fix it.
    using TextMeasure = std::function<QSizeF(const QString &text, const QFont &font)>;
    static void setTextMeasure(TextMeasure measure);
    static QSizeF measureText(const QString &text, const QFont &font);
    // How a preview is drawn (the stamp drawer); tests may count the drawings. The context is
    // flipped so that y grows upward.
    using PreviewDrawer = std::function<void(const QYLPDFAnnotationPtr &annotation, QYLDrawingContext *context)>;
    static void setPreviewDrawer(PreviewDrawer drawer);

    // What a build makes: the 21 stamp annotations and their previews, in grid order, and
    // the picture entries ({"ImagePath": path}).
    struct BuildResult {
        QList<QYLPDFAnnotationPtr> annotations;
        QList<QImage> previews;
        QList<QVariantMap> pictures;
    };
    // The build, on any thread: `viewWidth` is the chooser's width read on the main thread,
    // `scale` the previews' device pixel ratio.
    // New previews go to the cache's memory and files; with `deferredWrites`, to its memory
    // only and into that list, for the caller to write once the lists are handed over.
    using DeferredWrites = QList<std::pair<QString, QImage>>;
    static BuildResult buildAnnotationList(qreal viewWidth, bool tablet, qreal scale, QYLDiskImageCache &cache,
                                           const QString &stampsFolder, DeferredWrites *deferredWrites = nullptr);
    // The picture entries of the folder (its own files ending in jpg or png in any case,
    // not hidden), each with a thumbnail of at most 100 points in `cache` under its file name.
    static QList<QVariantMap> loadImageData(QYLDiskImageCache &cache, const QString &stampsFolder);
    // The picture-stamp folder: "stamps" in the Library folder.
    static QString customStampFolder();
    // The cache namespace of an author name: "stampcache+<hash>".
    static QString cacheNamespaceForAuthor(const QString &author);

    // ---- state
    int stamGroup() const { return m_stamGroup; }
    bool isEditing() const { return m_editing; }
    bool isBuilt() const { return m_built; }
    QList<QYLPDFAnnotationPtr> annotationList() const { return m_annotationList; }
    QList<QImage> currentStandardStampNameData() const { return m_previews; }
    QList<QVariantMap> currentImageData() const { return m_currentImageData; }
    QYLDiskImageCache &imageCache() const { return *m_imageCache; }
    int lastDeleteItemIndexAsked() const { return m_lastDeleteItemIndexAsked; }

    QYLSegmentedControl *segmentControl() const { return m_segmentControl; }
    QYLReorderableGridView *gridView() const { return m_gridView; }
    QToolButton *addButton() const { return m_addButton; }
    QToolButton *editButton() const { return m_editButton; }
    QToolButton *cancelButton() const { return m_cancelButton; }
    QYLActionSheet *addSheet() const { return m_addSheet; }
    AlertView *deleteAlert() const { return m_deleteAlert; }
    // The delete badge of a grid position, while editing.
    QToolButton *deleteBadgeAt(int position) const;
    // The grid's item size for the shown tab.
    QSize itemSize() const;

    // ---- actions (the buttons' and the grid's)
    void didChangeSegmentControl(int segment);
    void doAddImage();
    void doDeleteImage();
    void doDeleteCell(int position);
    void actionSheetDidDismissWithButtonIndex(int tag, int buttonIndex);
    void chooseAnImageByTakePhoto(bool takePhoto);
    void pressOnCancel();
    void didSelectItemAtIndex(int position);
    // Starts the build when it has not run yet (the first show does).
    void startBuildIfNeeded();

    // AlertViewDelegate
    void alertViewClickedButtonAtIndex(AlertView *alertView, int buttonIndex) override;
    // QYLReorderableGridDataSource: nothing moves.
    bool canMoveItem(QYLReorderableGridView *, const QModelIndex &) override { return false; }

signals:
    // The build's lists were taken over and the grid reloaded.
    void built();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class StampGridModel;
    void takeBuildResult(const BuildResult &result);
    void reloadData();
    void installNavigationItems();
    void placeTitleView();
    void dismissSelf();
    void updateEditButton();

    QYLWeakDelegate<QYLStampStyleControllerDelegate> m_delegate;
    QRect m_popupPosition;
    std::function<void()> m_dismiss;
    std::shared_ptr<QYLDiskImageCache> m_imageCache;

    int m_stamGroup = 0;
    bool m_editing = false;
    bool m_buildStarted = false;
    bool m_built = false;
    bool m_closed = false;
    int m_lastDeleteItemIndexAsked = -1;
    QList<QYLPDFAnnotationPtr> m_annotationList;
    QList<QImage> m_previews;
    QList<QVariantMap> m_currentImageData;

    QPointer<QYLSegmentedControl> m_segmentControl;
    QYLReorderableGridView *m_gridView = nullptr;
    StampGridModel *m_model = nullptr;
    QPointer<QToolButton> m_addButton;
    QPointer<QToolButton> m_editButton;
    QPointer<QToolButton> m_cancelButton;
    QPointer<QWidget> m_navigationBar;
    QPointer<QYLActionSheet> m_addSheet;
    QPointer<AlertView> m_deleteAlert;
};
