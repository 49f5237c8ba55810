#pragma once
// Fakes and a fixture for the viewer controller's tests: a store whose downloads and exports
// the test drives, a recording viewer, a recording editor, and a shown tab container.
#include "annotations/editors/QYLAnnotationEditor.h"
#include "model/QYLDocumentModel.h"
#include "store/QYLLocalFileManager.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include <QList>
#include <QPointer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

class AlertView;

// A library store whose files may "need a download"; downloads wait until the test delivers
// them, exports answer what the test says (1 copies the file).
class FakeStore : public QYLLocalFileManager {
public:
    bool needsDownload = false;
    int cancels = 0;
    int downloads = 0;
    int exportResult = 1;
    QString lastExportSource;
    DownloadCompletion pending;
    DownloadProgress pendingProgress;

    bool needDownloadContentOfFile(const QYLEntityFile &) const override { return needsDownload; }
    void downloadPDFFileForDocumentURL(const QYLEntityFilePtr &, const DownloadCompletion &completion,
                                       const DownloadProgress &progress) override;
    void cancelActiveDownloading() override { ++cancels; }
    int exportPDFFileWithID(const QString &fileID, const QString &toPath, const QString &password,
                            const DownloadProgress &progress = {}) override;
    int exportFlatenPDFFileWithID(const QString &fileID, const QString &toPath, const QString &password,
                                  const QVariantMap &watermarkData, const DownloadProgress &progress = {}) override;
    // Delivers the download's completion as the store would (it may still do so after a cancel).
    void deliver(int errorCode = 0);
};

// A viewer that records what the canvas operations are asked.
class RecordingViewer : public QYLPDFDocumentController {
public:
    using QYLPDFDocumentController::QYLPDFDocumentController;
    struct Goto { qint64 page; qint64 currentBefore; };
    QList<Goto> gotos;
    int zoomEnds = 0;
    int managedMade = 0;
    // Made for each platform-document attempt; may prepare the adapter.
    std::function<void(const std::shared_ptr<QYLDocumentModel> &, int attempt)> onManagedDocument;

    void gotoPage(qint64 page, bool animated) override
    {
        gotos.append({ page, currentPage() });
        QYLPDFDocumentController::gotoPage(page, animated);
    }
    void scrollViewDidEndZooming(ZoomScrollView *v, QObject *view, double scale) override
    {
        ++zoomEnds;
        QYLPDFDocumentController::scrollViewDidEndZooming(v, view, scale);
    }

protected:
    std::shared_ptr<QYLDocumentModel> makeManagedDocument(const QUrl &url) override
    {
        auto m = QYLPDFDocumentController::makeManagedDocument(url);
        ++managedMade;
        if (onManagedDocument) onManagedDocument(m, managedMade);
        return m;
    }
};

class RecordingEditor : public QYLAnnotationEditor {
public:
    int dones = 0;
    void doDone(QObject *) override { ++dones; }
};

class ViewerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A library file entity for a path.
    static QYLEntityFilePtr entityFor(const QString &path, qint64 type = 1);
    // A shown tab container with a recording viewer of `file` on `store` (none: the library's).
    RecordingViewer *open(const QYLEntityFilePtr &file, const std::shared_ptr<FakeStore> &store = nullptr, qint64 storedPage = -1,
                          double zoom = 1, QPointF offset = QPointF());
    bool waitReady(RecordingViewer *viewer, int ms = 10000);
    // The alerts on screen, newest last.
    static QList<AlertView *> alerts();
    static AlertView *alertWithMessage(const QString &text);
    static void closeAlerts();
    static void processEvents(int ms = 30);

    std::unique_ptr<QWidget> window;
    QPointer<QYLDocumentTabBarController> tabs;
};
