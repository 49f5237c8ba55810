#pragma once
// The one road from a library screen to a document. Given an entity of any store it checks
// that it can be opened (a PDF, a type the web viewer shows, or a zip archive), downloads the
// content first when the store holds only a remote copy (under a "Loading..." overlay that a
// double tap cancels), offers to unpack a zip archive into a new folder beside it, renews a
// stale cover, records the document in the recent list and shows it: a tab container inside
// a QYLPDFNavigationController, pushed on the page-flip container and slid in from the right
// edge. It also downloads a whole cloud folder on request. Refusals are alerts, and nothing
// refused is recorded or shown. Main thread; only the unpacking runs on a background queue.
#include "library/QYLUnzipImport.h"
#include "store/QYLEntityFile.h"
#include <QObject>
#include <QRect>
#include <QPointer>
#include <functional>
#include <memory>

class QWidget;
class QYLFileManager;
class QYLDocumentTabBarController;
class QYLProgressOverlay;

// The slide of a presented screen: in from an edge and back out to it.
class QYLSlideTransitionAnimator {
public:
    enum Edge { Top = 0, Left = 1, Bottom = 2, Right = 3, TopLeft = 4, TopRight = 5, BottomLeft = 6, BottomRight = 7 };
    static constexpr int kDurationMs = 300;
    // Where a screen of `rect`'s size sits outside `rect` beyond the edge.
    static QRect offscreenRect(const QRect &rect, Edge edge);
    // Animates `widget`'s geometry from beyond the edge to where it is now (presenting), or
    // from where it is to beyond the edge (dismissing; `finished` runs at the end).
    static void animate(QWidget *widget, Edge edge, bool presenting, std::function<void()> finished = {});
};

class QYLFileOpenHelper : public QObject {
    Q_OBJECT
public:
    static constexpr int kUserCancelledErrorCode = 3072;

    explicit QYLFileOpenHelper(QObject *parent = nullptr);
    ~QYLFileOpenHelper() override;

    std::shared_ptr<QYLFileManager> openingFileManager() const { return m_openingFileManager; }
    QWidget *viewController() const { return m_viewController; }

    void openFile(const QYLEntityFilePtr &file, QWidget *fromViewController);
    // The same through the store the asking screen shows (a browser knows its own manager,
    // which the provider may not: a second account of a cloud, say).
    void openFile(const QYLEntityFilePtr &file, QWidget *fromViewController, const std::shared_ptr<QYLFileManager> &manager);
    void downloadFolder(const QYLEntityFilePtr &folder, QWidget *fromViewController);
    // The second half of openFile once the content is local.
    void openDonwloadedFile(const QYLEntityFilePtr &file);
    // The shared unpacking road (QYLUnzipImport), with the alerts over the asking screen.
    void unzipAndImportFileAtPath(const QString &archivePath, const QString &folder, const QString &password,
                                  const QYLUnzipImport::UnzipCompletion &completion);

    // The overlay of the running download (none when none runs).
    QYLProgressOverlay *downloadOverlay() const;
    // The double tap on the overlay: cancels the download. A recogniser's view that is not
    // the overlay does nothing.
    void cancelDownloadGesture(QWidget *recognizerView);
    void cancelDownloadFolderGesture(QWidget *recognizerView) { cancelDownloadGesture(recognizerView); }

    // The tab container shown last (tests).
    QYLDocumentTabBarController *lastTabBarController() const;
    void setZipLimits(const QYLZipLimits &limits) { m_limits = limits; }

signals:
    // A document was handed to its viewer.
    void fileOpened(const QString &path);

private:
    void showDownloadOverlay();
    void endDownload(bool cancelled);
    void askToUnzip(const QYLEntityFilePtr &file, const std::shared_ptr<QYLFileManager> &manager);
    void importArchive(const QYLEntityFilePtr &file, const std::shared_ptr<QYLFileManager> &manager);
    void present(const QYLEntityFilePtr &file);
    QWidget *overlayWindow() const;
    QYLUnzipImport::Options unzipOptions() const;

    std::shared_ptr<QYLFileManager> m_openingFileManager;
    QPointer<QWidget> m_viewController;
    QPointer<QYLProgressOverlay> m_overlay;
    QPointer<QYLDocumentTabBarController> m_lastTabs;
    quint64 m_downloadToken = 0;
    bool m_activityRaised = false;
    QYLZipLimits m_limits;
};
