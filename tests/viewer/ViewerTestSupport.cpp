/*
 * Gives the viewer tests a store they can steer and a shown window with a tab container. A
 * download request only parks its callbacks; the test fires them later through deliver and so
 * picks both moment and result. SetUp resets the home folder and the defaults before it builds the
 * window, open puts a recording viewer into the tabs, and TearDown closes alerts before the window
 * goes.
 */
#include "ViewerTestSupport.h"
#include "TestSupport.h"
#include "platform/AppPaths.h"
#include "platform/DispatchQueue.h"
#include "platform/UserDefaults.h"
#include "widgets/AlertView.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QVBoxLayout>

void FakeStore::downloadPDFFileForDocumentURL(const QYLEntityFilePtr &, const DownloadCompletion &completion,
                                              const DownloadProgress &progress)
{
    ++downloads;
    // A later request overwrites both parked callbacks, so deliver answers only the latest one.
    pending = completion;
    pendingProgress = progress;
}

int FakeStore::exportPDFFileWithID(const QString &fileID, const QString &toPath, const QString &, const DownloadProgress &progress)
{
    lastExportSource = fileID;
    if (progress) progress(fileID, 1.0f);
    // QFile::copy refuses to overwrite, so an existing target gives -3 although exportResult is 1.
    // Other results skip the copy.
    if (exportResult == 1 && !QFile::copy(fileID, toPath)) return -3;
    return exportResult;
}

int FakeStore::exportFlatenPDFFileWithID(const QString &fileID, const QString &toPath, const QString &password,
                                         const QVariantMap &, const DownloadProgress &progress)
{
    return exportPDFFileWithID(fileID, toPath, password, progress);
}

void FakeStore::deliver(int errorCode)
{
    if (!pending) return;
    // Copied before the call, because a completion that starts another download replaces pending
    // while it runs. Nothing is cleared, so a second deliver calls the same callbacks again.
    const DownloadCompletion completion = pending;
    if (pendingProgress) pendingProgress(QString(), 0.5f);
    completion(nullptr, errorCode ? QYLError(QStringLiteral("test"), errorCode) : QYLError());
}

void ViewerFixture::SetUp()
{
    TestSupport::freshHome();
    UserDefaults::resetStandard();
    AppPaths::ensureFolders();
    window = std::make_unique<QWidget>();
    window->resize(900, 700);
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    tabs = new QYLDocumentTabBarController(window.get());
    layout->addWidget(tabs);
    window->show();
}

void ViewerFixture::TearDown()
{
    closeAlerts();
    window.reset();
    processEvents();
}

QYLEntityFilePtr ViewerFixture::entityFor(const QString &path, qint64 type)
{
    auto e = std::make_shared<QYLFileItem>(path, false);
    e->setDocumentType(type);
    return e;
}

RecordingViewer *ViewerFixture::open(const QYLEntityFilePtr &file, const std::shared_ptr<FakeStore> &store, qint64 storedPage,
                                     double zoom, QPointF offset)
{
    // As the tab container's own opening does, the viewer being replaced closes (and saves)
    // before the new one starts reading the file.
    if (QYLPDFDocumentController *old = tabs->selectedViewController()) old->closeDocument();
    auto *viewer = new RecordingViewer(file, 0);
    if (store) viewer->setFileManager(store);
    tabs->openViewer(viewer, 0);
    // With the defaults (-1, zoom 1, null offset) nothing is selected here. A zoom of 2 with page
    // -1 does select, with the page raised to 0.
    if (storedPage >= 0 || zoom != 1 || !offset.isNull()) tabs->setSelectedPage(qMax<qint64>(0, storedPage), zoom, offset);
    return viewer;
}

bool ViewerFixture::waitReady(RecordingViewer *viewer, int ms)
{
    return TestSupport::waitFor([viewer] { return viewer->isDocumentReady(); }, ms);
}

QList<AlertView *> ViewerFixture::alerts()
{
    QList<AlertView *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *a = qobject_cast<AlertView *>(w); a && a->isVisible()) out << a;
    // Alerts that are child widgets are not top-level, hence the second search; the contains check
    // keeps an alert from being listed twice.
    for (QWidget *w : QApplication::allWidgets())
        if (auto *a = qobject_cast<AlertView *>(w); a && a->isVisible() && !out.contains(a)) out << a;
    return out;
}

AlertView *ViewerFixture::alertWithMessage(const QString &text)
{
    for (AlertView *a : alerts())
        if (a->message().contains(text)) return a;
    return nullptr;
}

void ViewerFixture::closeAlerts()
{
    for (AlertView *a : alerts()) a->dismissWithClickedButtonIndex(0, false);
    processEvents();
}

void ViewerFixture::processEvents(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}
