// The document action menu alone (its rows for each device and document, when its operations
// reach the delegate), and the tab container's commands over real viewers: the save-as names
// and the refusal of names that are not one file name, the copies, the scroll-bar setting,
// deleting the open file, sharing through the export controller and the user's signature.
#include "PdfFixtures.h"
#include "SyncCountingStore.h"
#include "TestSupport.h"
#include "foundation/QYLGlobalState.h"
#include "frame/QYLFlipNavigationController.h"
#include "frame/QYLFormSheet.h"
#include "frame/QYLNavigationController.h"
#include "frame/QYLProgressOverlay.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pages/QYLActionMenuShareViewController.h"
#include "pages/QYLExportFileController.h"
#include "pages/QYLSavePageAsViewController.h"
#include "panels/QYLActionMenuViewController.h"
#include "panels/QYLDocumentTabBarController.h"
#include "panels/QYLDocumentTabsView.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderObject.h"
#include "store/QYLCloudFile.h"
#include "store/QYLEntityFile.h"
#include "tools/QYLSignatureController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "widgets/AlertView.h"
#include "widgets/QYLPopoverController.h"
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <atomic>
#include <memory>

namespace {

const QString kHide = QStringLiteral("QYLSettingHideScrollBars");

void setIdiom(DeviceProfile::Idiom idiom)
{
    DeviceProfile p = DeviceProfile::current();
    p.idiom = idiom;
    DeviceProfile::setCurrent(p);
}

// Records the operations in the order they arrive, and whether the menu was still shown then.
class RecordingDelegate : public QObject, public QYLActionMenuDelegate {
public:
    void note(const char *name)
    {
        calls << QString::fromLatin1(name);
        menuShownAtCall << bool(menu && menu->isVisible());
    }
    void actionMenuManaPage() override { note("actionMenuManaPage"); }
    void actionMenuToggleScrollbars() override { note("actionMenuToggleScrollbars"); }
    void actionMenuGoToPage() override { note("actionMenuGoToPage"); }
    void actionMenuSaveACopy() override { note("actionMenuSaveACopy"); }
    void actionMenuFlattenAs() override { note("actionMenuFlattenAs"); }
    void actionMenuWatermarkAs() override { note("actionMenuWatermarkAs"); }
    void actionMenuPrint() override { note("actionMenuPrint"); }
    void actionMenuEmail() override { note("actionMenuEmail"); }
    void actionMenuOpenIn() override { note("actionMenuOpenIn"); }
    void actionMenuShare(qint32) override { note("actionMenuShare"); }
    void actionMenuDeleteFile() override { note("actionMenuDeleteFile"); }
    void actionMenuFileInfo() override { note("actionMenuFileInfo"); }
    void actionMenuMySignature() override { note("actionMenuMySignature"); }
    QStringList calls;
    QList<bool> menuShownAtCall;
    QPointer<QYLActionMenuViewController> menu;
};

// The export controller's hand-offs, recorded instead of performed.
class RecordingExporter : public QYLExportFileController {
public:
    explicit RecordingExporter(QWidget *host) : QYLExportFileController(host, 0) {}
    void presentShareWithFile(const QList<QYLEntityFilePtr> &files, int service, const QString &mailto) override
    {
        QStringList paths;
        for (const QYLEntityFilePtr &f : files) paths << (f ? f->path() : QString());
        shares.append({ paths, service, mailto, documentType() });
    }
    struct Share {
        QStringList paths;
        int service;
        QString mailto;
        qint64 documentType;
    };
    QList<Share> shares;
};

QStringList visibleAlertMessages()
{
    QStringList out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *alert = qobject_cast<AlertView *>(w); alert && alert->isVisible()) out << alert->message();
    return out;
}

AlertView *visibleAlert(int tag)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *alert = qobject_cast<AlertView *>(w); alert && alert->isVisible() && alert->tag() == tag) return alert;
    return nullptr;
}

void closeAlerts()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *alert = qobject_cast<AlertView *>(w); alert && alert->isVisible()) alert->dismissWithClickedButtonIndex(-1, false);
    QApplication::processEvents();
}

// Every file below `root`, as paths relative to it.
QStringList filesBelow(const QString &root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

QYLPDFAnnotationPtr square()
{
    QYLPDFAnnotationPtr a = QYLPDFAnnotation::create(QStringLiteral("Square"));
    a->setObject(QVariantList { 100, 100, 180, 150 }, QStringLiteral("Rect"));
    return a;
}

class ActionMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        UserDefaults::resetStandard();
        AppPaths::ensureFolders();
        setIdiom(DeviceProfile::Idiom::Tablet);
        window = std::make_unique<QWidget>();
        window->resize(1024, 700);
        new QVBoxLayout(window.get());
        window->layout()->setContentsMargins(0, 0, 0, 0);
    }
    void TearDown() override
    {
        closeAlerts();
        QYLGlobalState::shareState().setRecordingSound(false);
        tabs = nullptr;
        window.reset();
        DeviceProfile::resetToMachine();
        QTest::qWait(10);
    }
    static QString documentPath(const QString &name) { return QDir(AppPaths::documents()).filePath(name); }
    static QYLEntityFilePtr pdf(const QString &name = QStringLiteral("Report.pdf"), int pages = 2)
    {
        const QString path = documentPath(name);
        TestSupport::writeFile(path, PdfFixtures::simplePdf(pages));
        auto e = std::make_shared<QYLFileItem>(path, false);
        e->setDocumentType(1);
        return e;
    }
    QYLDocumentTabBarController *make(const QYLEntityFilePtr &f)
    {
        tabs = new QYLDocumentTabBarController(f, window.get());
        window->layout()->addWidget(tabs);
        window->show();
        QApplication::processEvents();
        return tabs;
    }
    QYLPDFDocumentController *readyViewer()
    {
        QYLPDFDocumentController *viewer = tabs->selectedViewController();
        if (!viewer || !TestSupport::waitFor([&] { return viewer->isDocumentReady() && viewer->document(); }, 8000)) return nullptr;
        return viewer;
    }
    RecordingExporter *installExporter()
    {
        auto *exporter = new RecordingExporter(tabs);
        tabs->setExportController(exporter);
        return exporter;
    }
    QYLActionMenuViewController *openMenu()
    {
        QTest::mouseClick(tabs->menuBarButton(), Qt::LeftButton);
        QYLActionMenuViewController *menu = nullptr;
        TestSupport::waitFor([&] {
            QYLPopoverController *p = tabs->menuPopoverController();
            menu = p && p->isPopoverVisible() ? p->contentWidget()->findChild<QYLActionMenuViewController *>() : nullptr;
            return menu && menu->isVisible();
        }, 3000);
        return menu;
    }
    static void clickRow(QListWidget *list, const QString &title)
    {
        const QList<QListWidgetItem *> rows = list->findItems(title, Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1) << title.toStdString();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(rows[0]).center());
    }
    std::unique_ptr<QWidget> window;
    QPointer<QYLDocumentTabBarController> tabs;
};

// ---- the menu alone ----------------------------------------------------------------------------------

TEST_F(ActionMenuTest, RowsFollowTheDeviceTheDocumentAndTheScrollBarSetting)
{
    const QStringList tail = { "Go to Page", "Save a Copy...", "Flatten As...", "Watermark As...", "Print", "Share", "Delete File",
                               "File Info", "My Signature" };
    struct Case {
        DeviceProfile::Idiom idiom;
        bool pdf;
        QVariant setting;
        QStringList rows;
    };
    const QList<Case> cases = {
        { DeviceProfile::Idiom::Phone, true, QVariant(), QStringList { "Manage Pages", "Disable Scrollbars" } + tail },
        { DeviceProfile::Idiom::Tablet, true, QVariant(), QStringList { "Disable Scrollbars" } + tail },
        { DeviceProfile::Idiom::Tablet, true, 0, QStringList { "Disable Scrollbars" } + tail },
        { DeviceProfile::Idiom::Tablet, true, 1, QStringList { "Enable Scrollbars" } + tail },
        { DeviceProfile::Idiom::Phone, true, 2, QStringList { "Manage Pages", "Enable Scrollbars" } + tail },
        { DeviceProfile::Idiom::Phone, false, 1, { "Share", "Delete File", "File Info" } },
        { DeviceProfile::Idiom::Tablet, false, QVariant(), { "Share", "Delete File", "File Info" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.idiom == DeviceProfile::Idiom::Phone ? "phone " : "tablet ") << (c.pdf ? "pdf " : "web ")
                                        << c.setting.toString().toStdString());
        setIdiom(c.idiom);
        UserDefaults::standard().setObject(kHide, c.setting);
        QYLActionMenuViewController menu;
        menu.setIsPDFDucument(c.pdf);
        menu.loadViewIfNeeded();
        EXPECT_EQ(menu.rowTitles(), c.rows);
        ASSERT_EQ(menu.menuList()->count(), c.rows.size());
        EXPECT_EQ(menu.windowTitle(), QStringLiteral("Actions"));
        for (int i = 0; i < menu.menuList()->count(); ++i) {
            EXPECT_FALSE(menu.menuList()->item(i)->icon().isNull()) << "a drawn image on " << c.rows[i].toStdString();
            EXPECT_EQ(menu.menuItems()[i]->accessoryType(), c.rows[i] == QLatin1String("Share") ? 1 : 0);
        }
        EXPECT_EQ(bool(menu.closeButton()), c.idiom == DeviceProfile::Idiom::Phone);
        // Built once: a later change of the setting leaves the rows as they are.
        UserDefaults::standard().setInteger(kHide, c.setting.toInt() == 1 ? 0 : 1);
        menu.loadViewIfNeeded();
        EXPECT_EQ(menu.rowTitles(), c.rows);
    }
}

// On a phone the menu is a page of the flip container: rows that close it send their operation
// once it has gone or at once, as each row does; on a tablet (a popover) nothing closes it.
TEST_F(ActionMenuTest, OperationsReachTheDelegateWhenEachRowSays)
{
    struct Case {
        DeviceProfile::Idiom idiom;
        const char *row;
        const char *call;
        bool closes;
        bool afterClosing;   // sent only once the menu has gone
    };
    const QList<Case> cases = {
        { DeviceProfile::Idiom::Phone, "Print", "actionMenuPrint", true, true },
        { DeviceProfile::Idiom::Tablet, "Print", "actionMenuPrint", false, false },
        { DeviceProfile::Idiom::Phone, "Manage Pages", "actionMenuManaPage", true, true },
        { DeviceProfile::Idiom::Phone, "File Info", "actionMenuFileInfo", true, true },
        { DeviceProfile::Idiom::Phone, "Watermark As...", "actionMenuWatermarkAs", true, true },
        { DeviceProfile::Idiom::Phone, "Go to Page", "actionMenuGoToPage", true, false },
        { DeviceProfile::Idiom::Phone, "Delete File", "actionMenuDeleteFile", true, false },
        { DeviceProfile::Idiom::Phone, "My Signature", "actionMenuMySignature", true, false },
        { DeviceProfile::Idiom::Phone, "Disable Scrollbars", "actionMenuToggleScrollbars", true, false },
        { DeviceProfile::Idiom::Phone, "Save a Copy...", "actionMenuSaveACopy", false, false },
        { DeviceProfile::Idiom::Tablet, "Save a Copy...", "actionMenuSaveACopy", false, false },
        { DeviceProfile::Idiom::Phone, "Flatten As...", "actionMenuFlattenAs", false, false },
        { DeviceProfile::Idiom::Tablet, "Flatten As...", "actionMenuFlattenAs", false, false },
        { DeviceProfile::Idiom::Tablet, "File Info", "actionMenuFileInfo", false, false },
        { DeviceProfile::Idiom::Tablet, "My Signature", "actionMenuMySignature", false, false },
    };
    for (const Case &c : cases) {
        const bool phone = c.idiom == DeviceProfile::Idiom::Phone;
        SCOPED_TRACE(testing::Message() << (phone ? "phone " : "tablet ") << c.row);
        setIdiom(c.idiom);
        RecordingDelegate delegate;
        auto *menu = new QYLActionMenuViewController;
        delegate.menu = menu;
        menu->setDelegate(&delegate);
        menu->setIsPDFDucument(true);
        auto *navigation = new QYLNavigationController(menu);
        auto *root = new QWidget;
        QYLFlipNavigationController flip(root);
        QYLPopoverController *popover = nullptr;
        flip.resize(768, 900);
        flip.show();
        if (phone) {
            flip.pushViewController(navigation, true);
            ASSERT_TRUE(TestSupport::waitFor([&] { return !flip.isAnimating(); }, 3000));
        } else {
            popover = new QYLPopoverController(navigation);
            popover->presentPopoverFromRect(QRect(700, 10, 30, 30), root, QYLPopoverController::ArrowAny, false);
        }
        ASSERT_TRUE(TestSupport::waitFor([&] { return menu->isVisible(); }, 3000));
        QPointer<QYLPopoverController> guard(popover);
        clickRow(menu->menuList(), QString::fromLatin1(c.row));
        if (c.afterClosing) {
            EXPECT_TRUE(delegate.calls.isEmpty()) << "nothing until the menu has gone";
            EXPECT_TRUE(flip.isAnimating()) << "the menu folds away";
        }
        ASSERT_TRUE(TestSupport::waitFor([&] { return !delegate.calls.isEmpty(); }, 3000));
        EXPECT_EQ(delegate.calls, QStringList { QString::fromLatin1(c.call) });
        if (c.afterClosing) {
            EXPECT_FALSE(delegate.menuShownAtCall.value(0)) << "the menu had gone";
        } else {
            EXPECT_TRUE(delegate.menuShownAtCall.value(0) || c.closes) << "sent while the menu is up";
        }
        QTest::qWait(450);
        if (phone) {
            EXPECT_EQ(flip.topViewController() == root, c.closes);
        }
        if (!phone) {
            EXPECT_TRUE(guard && guard->isPopoverVisible()) << "a tablet's popover is the delegate's to close";
            if (guard) guard->dismissPopoverAnimated(false);
        }
        QApplication::processEvents();
    }
}

TEST_F(ActionMenuTest, ThePhonesDownArrowClosesTheMenuAndShareKeepsTheDelegate)
{
    setIdiom(DeviceProfile::Idiom::Phone);
    RecordingDelegate delegate;
    auto *menu = new QYLActionMenuViewController;
    menu->setDelegate(&delegate);
    menu->setIsPDFDucument(true);
    menu->setDocumentType(3);
    auto *navigation = new QYLNavigationController(menu);
    auto *root = new QWidget;
    QYLFlipNavigationController flip(root);
    flip.resize(400, 700);
    flip.show();
    flip.pushViewController(navigation, false);
    ASSERT_TRUE(TestSupport::waitFor([&] { return menu->isVisible(); }, 3000));
    clickRow(menu->menuList(), QStringLiteral("Share"));
    QYLActionMenuShareViewController *share = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (share = navigation->findChild<QYLActionMenuShareViewController *>()) && share->isVisible(); }, 3000));
    EXPECT_EQ(share->delegate(), static_cast<QYLActionMenuDelegate *>(&delegate));
    EXPECT_EQ(share->documentType(), 3);
    clickRow(share->sectionList(0), QStringLiteral("Email"));
    ASSERT_TRUE(TestSupport::waitFor([&] { return !delegate.calls.isEmpty(); }, 3000));
    EXPECT_EQ(delegate.calls, QStringList { "actionMenuEmail" });
    ASSERT_TRUE(TestSupport::waitFor([&] { return flip.topViewController() == root && !flip.isAnimating(); }, 3000));

    // Again, closed by its orange down arrow.
    auto *again = new QYLActionMenuViewController;
    again->setDelegate(&delegate);
    flip.pushViewController(new QYLNavigationController(again), false);
    ASSERT_TRUE(TestSupport::waitFor([&] { return again->closeButton() && again->closeButton()->isVisible(); }, 3000));
    const QImage arrow = again->closeButton()->icon().pixmap(24, 24).toImage();
    int orange = 0;
    for (int y = 0; y < arrow.height(); ++y)
        for (int x = 0; x < arrow.width(); ++x) {
            const QColor p = arrow.pixelColor(x, y);
            if (p.alpha() > 128 && p.red() > 200 && p.green() > 100 && p.green() < 160 && p.blue() < 40) ++orange;
        }
    EXPECT_GT(orange, 10) << "the drawn arrow in orange";
    QTest::mouseClick(again->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return flip.topViewController() == root; }, 3000));
    EXPECT_EQ(delegate.calls.size(), 1) << "closing sends nothing";
}

// ---- the container's commands ------------------------------------------------------------------------

TEST_F(ActionMenuTest, TheActionItemOpensTheMenuInAPopoverAndShareReachesTheContainer)
{
    make(pdf());
    ASSERT_TRUE(readyViewer());
    RecordingExporter *exporter = installExporter();
    QYLActionMenuViewController *menu = openMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->delegate(), static_cast<QYLActionMenuDelegate *>(tabs));
    EXPECT_TRUE(menu->isPDFDocument());
    EXPECT_EQ(menu->documentType(), 1);
    EXPECT_EQ(tabs->menuPopoverController()->popoverContentSize(), QSize(320, 440 + 44)) << "the menu under its bar";
    EXPECT_EQ(menu->menuList()->viewport()->height(), 440);
    EXPECT_FALSE(menu->menuList()->verticalScrollBar()->isVisible()) << "the ten rows fit";
    // A second menu replaces the first.
    QPointer<QYLPopoverController> first = tabs->menuPopoverController();
    tabs->doActionMenu(tabs->menuBarButton());
    QApplication::processEvents();
    EXPECT_NE(tabs->menuPopoverController(), first.data());
    EXPECT_FALSE(first && first->isPopoverVisible());
    menu = tabs->menuPopoverController()->contentWidget()->findChild<QYLActionMenuViewController *>();
    ASSERT_TRUE(menu);
    clickRow(menu->menuList(), QStringLiteral("Share"));
    QYLActionMenuShareViewController *share = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (share = tabs->menuPopoverController()->contentWidget()->findChild<QYLActionMenuShareViewController *>()) && share->isVisible(); }, 3000));
    clickRow(share->sectionList(0), QStringLiteral("Email"));
    ASSERT_TRUE(TestSupport::waitFor([&] { return !exporter->shares.isEmpty(); }, 3000));
    EXPECT_FALSE(tabs->menuPopoverController()) << "the menu went first";
    ASSERT_EQ(exporter->shares.size(), 1);
    EXPECT_EQ(exporter->shares[0].service, 2);
    EXPECT_EQ(exporter->shares[0].paths, QStringList { documentPath(QStringLiteral("Report.pdf")) });
}

// On a phone the container sits in the page-flip container and the menu is a page over it.
TEST_F(ActionMenuTest, OnAPhoneTheSaveAsScreenAndPrintComeOnceTheMenuHasGone)
{
    setIdiom(DeviceProfile::Idiom::Phone);
    auto *container = new QYLDocumentTabBarController(pdf());
    tabs = container;
    auto *flip = new QYLFlipNavigationController(container);
    window->layout()->addWidget(flip);
    window->resize(400, 700);
    window->show();
    QApplication::processEvents();
    ASSERT_TRUE(readyViewer());
    RecordingExporter *exporter = installExporter();
    auto openPhoneMenu = [&]() -> QYLActionMenuViewController * {
        QTest::mouseClick(tabs->menuBarButton(), Qt::LeftButton);
        QYLActionMenuViewController *menu = nullptr;
        TestSupport::waitFor([&] {
            menu = tabs->presentedViewController() ? tabs->presentedViewController()->findChild<QYLActionMenuViewController *>() : nullptr;
            return menu && menu->isVisible() && !flip->isAnimating();
        }, 3000);
        return menu;
    };
    QYLActionMenuViewController *menu = openPhoneMenu();
    ASSERT_TRUE(menu);
    EXPECT_FALSE(tabs->menuPopoverController()) << "no popover on a phone";
    EXPECT_EQ(menu->rowTitles().value(0), QStringLiteral("Manage Pages"));
    ASSERT_TRUE(menu->closeButton() && menu->closeButton()->isVisible()) << "the down arrow";
    clickRow(menu->menuList(), QStringLiteral("Save a Copy..."));
    EXPECT_TRUE(flip->isAnimating()) << "the menu folds away first";
    EXPECT_FALSE(flip->findChild<QYLSavePageAsViewController *>()) << "not yet";
    QYLSavePageAsViewController *screen = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (screen = flip->findChild<QYLSavePageAsViewController *>()) && screen->isVisible(); }, 3000));
    EXPECT_EQ(screen->fileName(), QStringLiteral("Report copy.pdf"));
    EXPECT_FALSE(tabs->flattenPopoverController());
    ASSERT_TRUE(TestSupport::waitFor([&] { return !flip->isAnimating(); }, 3000));
    QTest::mouseClick(screen->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::waitFor([&] { return flip->topViewController() == tabs.data() && !flip->isAnimating(); }, 3000));
    EXPECT_TRUE(tabs->selectedViewController()) << "cancelling keeps the document";

    menu = openPhoneMenu();
    ASSERT_TRUE(menu);
    clickRow(menu->menuList(), QStringLiteral("Print"));
    EXPECT_TRUE(exporter->shares.isEmpty()) << "nothing while the menu closes";
    ASSERT_TRUE(TestSupport::waitFor([&] { return !exporter->shares.isEmpty(); }, 3000));
    EXPECT_EQ(exporter->shares[0].service, 6);
    EXPECT_EQ(flip->topViewController(), tabs.data());
}

TEST_F(ActionMenuTest, SharingSavesTheChangesFirstThenHandsOverOneFileWithItsService)
{
    const QYLEntityFilePtr file = pdf();
    make(file);
    QYLPDFDocumentController *viewer = readyViewer();
    ASSERT_TRUE(viewer);
    RecordingExporter *exporter = installExporter();
    struct Case {
        const char *name;
        std::function<void()> command;
        int service;
    };
    const QList<Case> cases = {
        { "print", [&] { tabs->actionMenuPrint(); }, 6 },
        { "e-mail", [&] { tabs->actionMenuEmail(); }, 2 },
        { "open-in", [&] { tabs->actionMenuOpenIn(); }, 4 },
        { "Dropbox", [&] { tabs->actionMenuShare(7); }, 7 },
        { "Box", [&] { tabs->actionMenuShare(10); }, 10 },
        { "the viewer's print", [&] { viewer->printDocument(); }, 6 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        exporter->shares.clear();
        const QByteArray before = TestSupport::readFile(file->path());
        ASSERT_TRUE(viewer->document()->loadPage(0)->addAnnotation(square()));
        ASSERT_TRUE(viewer->hasChange());
        c.command();
        ASSERT_TRUE(TestSupport::waitFor([&] { return !exporter->shares.isEmpty(); }, 8000));
        QTest::qWait(20);
        EXPECT_FALSE(viewer->hasChange()) << "saved before the hand-off";
        EXPECT_GT(TestSupport::readFile(file->path()).size(), before.size()) << "the file holds the change";
        ASSERT_EQ(exporter->shares.size(), 1);
        EXPECT_EQ(exporter->shares[0].paths, QStringList { file->path() });
        EXPECT_EQ(exporter->shares[0].service, c.service);
        EXPECT_EQ(exporter->shares[0].documentType, 1) << "the selected tab's store";
    }
    // A mailto link from a path that no store resolves does nothing.
    exporter->shares.clear();
    tabs->sendEmailFileAtPath(QStringLiteral("/etc/passwd"), QStringLiteral("mailto:a@b.example"), 1);
    tabs->sendEmailFileAtPath(documentPath(QStringLiteral("../../outside.pdf")), QStringLiteral("mailto:a@b.example"), 1);
    QTest::qWait(50);
    EXPECT_TRUE(exporter->shares.isEmpty());
    tabs->sendEmailFileAtPath(file->path(), QStringLiteral("mailto:a@b.example"), 1);
    ASSERT_TRUE(TestSupport::waitFor([&] { return !exporter->shares.isEmpty(); }, 3000));
    EXPECT_EQ(exporter->shares[0].service, 2);
    EXPECT_EQ(exporter->shares[0].mailto, QStringLiteral("mailto:a@b.example"));
}

TEST_F(ActionMenuTest, SaveAsProposesTheNameInTheSameFolderAndRefusesNamesThatLeaveIt)
{
    make(pdf());
    QYLPDFDocumentController *viewer = readyViewer();
    ASSERT_TRUE(viewer);
    auto saveAs = [&](bool flattened) -> QYLSavePageAsViewController * {
        if (flattened) tabs->actionMenuFlattenAs();
        else tabs->actionMenuSaveACopy();
        QApplication::processEvents();
        QYLPopoverController *popover = tabs->flattenPopoverController();
        return popover ? popover->contentWidget()->findChild<QYLSavePageAsViewController *>() : nullptr;
    };
    for (bool flattened : { false, true }) {
        QYLSavePageAsViewController *screen = saveAs(flattened);
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->fileName(), flattened ? QStringLiteral("Report_Flattened.pdf") : QStringLiteral("Report copy.pdf"));
        EXPECT_EQ(screen->windowTitle(), flattened ? QStringLiteral("Save as Flattened PDF") : QStringLiteral("Save as"));
        EXPECT_EQ(screen->saveAsFlattened(), flattened);
        ASSERT_TRUE(screen->folder());
        EXPECT_EQ(QDir::cleanPath(screen->folder()->path()), QDir::cleanPath(AppPaths::documents()));
        QTest::mouseClick(screen->cancelButton(), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_FALSE(tabs->flattenPopoverController());
    }

    // Names that are not one file name: refused, the screen stays, nothing written anywhere.
    QDir(AppPaths::documents()).mkpath(QStringLiteral("sub"));
    const QString home = QDir(AppPaths::documents()).filePath(QStringLiteral(".."));
    const QStringList before = filesBelow(home);
    const QStringList refused = { QStringLiteral("sub/../../x.pdf"), QStringLiteral("a/b.pdf"), QStringLiteral(".."),
                                  QStringLiteral("."), QStringLiteral("x") + QChar(0) + QStringLiteral("y.pdf"), QString() };
    for (const QString &name : refused) {
        SCOPED_TRACE(name.toStdString());
        QYLSavePageAsViewController *screen = saveAs(false);
        ASSERT_TRUE(screen);
        screen->setFileName(name);
        tabs->savePageAsViewControllerDidDone(screen);
        QApplication::processEvents();
        const QStringList alerts = visibleAlertMessages();
        EXPECT_TRUE(alerts.contains(QStringLiteral("The name \"%1\" cannot be used for a file.").arg(name))) << alerts.join('|').toStdString();
        EXPECT_TRUE(tabs->flattenPopoverController() && tabs->flattenPopoverController()->isPopoverVisible()) << "the screen stays";
        closeAlerts();
        tabs->savePageAsViewControllerDidCancel(screen);
        QTest::qWait(200);
    }
    EXPECT_EQ(filesBelow(home), before);

    // Accepted names: "PDF" kept, ".pdf" added otherwise; the copy lands in the folder.
    struct Named {
        QString typed;
        QString written;
        bool flattened;
    };
    const QList<Named> names = { { "Report copy.pdf", "Report copy.pdf", false },
                                 { "Upper.PDF", "Upper.PDF", false },
                                 { "x", "x.pdf", true },
                                 { "Report_Flattened.pdf", "Report_Flattened.pdf", true } };
    for (const Named &n : names) {
        SCOPED_TRACE(n.typed.toStdString());
        QYLSavePageAsViewController *screen = saveAs(n.flattened);
        ASSERT_TRUE(screen);
        screen->setFileName(n.typed);
        tabs->savePageAsViewControllerDidDone(screen);
        QApplication::processEvents();
        EXPECT_FALSE(tabs->flattenPopoverController()) << "the screen closed";
        const QString written = documentPath(n.written);
        ASSERT_TRUE(TestSupport::waitFor([&] { return QFileInfo::exists(written) && !QYLProgressOverlay::overlayFor(viewer->rootView()); }, 15000));
        EXPECT_FALSE(QFileInfo::exists(QDir(AppPaths::tmp()).filePath(n.written))) << "the working file went";
    }
    EXPECT_TRUE(visibleAlertMessages().isEmpty()) << visibleAlertMessages().join('|').toStdString();
}

TEST_F(ActionMenuTest, CopiesOfAChangedDocumentSaveFirstAndTheFlattenedOneHasNoAnnotations)
{
    const QYLEntityFilePtr file = pdf();
    make(file);
    QYLPDFDocumentController *viewer = readyViewer();
    ASSERT_TRUE(viewer);
    for (bool flattened : { false, true }) {
        SCOPED_TRACE(flattened ? "flattened" : "plain");
        ASSERT_TRUE(viewer->document()->loadPage(0)->addAnnotation(square()));
        ASSERT_TRUE(viewer->hasChange());
        if (flattened) tabs->actionMenuFlattenAs();
        else tabs->actionMenuSaveACopy();
        QApplication::processEvents();
        ASSERT_TRUE(tabs->flattenPopoverController());
        auto *screen = tabs->flattenPopoverController()->contentWidget()->findChild<QYLSavePageAsViewController *>();
        ASSERT_TRUE(screen);
        QTest::mouseClick(screen->doneButton(), Qt::LeftButton);
        QYLProgressOverlay *hud = QYLProgressOverlay::overlayFor(viewer->rootView());
        ASSERT_TRUE(hud) << "the copy's overlay";
        if (!flattened) {
            EXPECT_EQ(hud->labelText(), QStringLiteral("Saving...")) << "the changes are saved first";
        }
        const QString copy = documentPath(flattened ? QStringLiteral("Report_Flattened.pdf") : QStringLiteral("Report copy.pdf"));
        ASSERT_TRUE(TestSupport::waitFor([&] { return QFileInfo::exists(copy) && !QYLProgressOverlay::overlayFor(viewer->rootView()); }, 15000));
        EXPECT_FALSE(viewer->hasChange());
        const std::shared_ptr<PDFReaderDocument> written = PDFReaderDocument::openFile(copy);
        ASSERT_TRUE(written);
        EXPECT_EQ(written->pageCount(), 2);
        EXPECT_EQ(written->page(1).dictionary().contains("Annots"), !flattened);
    }
}

TEST_F(ActionMenuTest, TheScrollBarRowTogglesTheSetting)
{
    make(pdf());
    ASSERT_TRUE(readyViewer());
    struct Case {
        QVariant stored;
        qint64 after;
    };
    const QList<Case> cases = { { 0, 1 }, { 1, 0 }, { QVariant(), 1 }, { 2, 1 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        UserDefaults::standard().setObject(kHide, c.stored);
        tabs->actionMenuToggleScrollbars();
        EXPECT_EQ(UserDefaults::standard().objectForKey(kHide).toLongLong(), c.after);
    }
    UserDefaults::standard().setInteger(kHide, 0);
    tabs->actionMenuToggleScrollbars();
    tabs->actionMenuToggleScrollbars();
    EXPECT_EQ(UserDefaults::standard().integerForKey(kHide), 0) << "twice restores it";
}

TEST_F(ActionMenuTest, DeletingIsRefusedWhileRecordingAndNoOrEscapeKeepTheFile)
{
    const QYLEntityFilePtr file = pdf();
    make(file);
    ASSERT_TRUE(readyViewer());
    QYLGlobalState::shareState().setRecordingSound(true);
    tabs->actionMenuDeleteFile();
    QApplication::processEvents();
    AlertView *refusal = visibleAlert(QYLDocumentTabBarController::kRecordingAlertTag);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->message(), QStringLiteral("You are recording. Please complete [Stop or Save] it  first."));
    EXPECT_FALSE(visibleAlert(QYLDocumentTabBarController::kDeleteConfirmTag)) << "nothing else";
    closeAlerts();
    QYLGlobalState::shareState().setRecordingSound(false);

    // "No", then Escape, then the window's close.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        tabs->actionMenuDeleteFile();
        QApplication::processEvents();
        AlertView *confirm = visibleAlert(QYLDocumentTabBarController::kDeleteConfirmTag);
        ASSERT_TRUE(confirm);
        EXPECT_EQ(confirm->message(), QStringLiteral("Do you want to delete this file?"));
        EXPECT_EQ(confirm->buttonTitleAtIndex(0), QStringLiteral("Yes"));
        EXPECT_EQ(confirm->buttonTitleAtIndex(1), QStringLiteral("No"));
        if (way == 0) QTest::mouseClick(confirm->buttonAtIndex(1), Qt::LeftButton);
        else if (way == 1) QTest::keyClick(confirm, Qt::Key_Escape);
        else confirm->close();
        QTest::qWait(20);
        EXPECT_FALSE(visibleAlert(QYLDocumentTabBarController::kDeleteConfirmTag));
        EXPECT_TRUE(QFileInfo::exists(file->path()));
        EXPECT_EQ(tabs->documentControllers().size(), 1);
        EXPECT_TRUE(tabs->selectedViewController());
    }
    // Return answers "No" too.
    tabs->actionMenuDeleteFile();
    QApplication::processEvents();
    AlertView *confirm = visibleAlert(QYLDocumentTabBarController::kDeleteConfirmTag);
    ASSERT_TRUE(confirm);
    QTest::keyClick(confirm, Qt::Key_Return);
    QTest::qWait(20);
    EXPECT_TRUE(QFileInfo::exists(file->path()));
}

TEST_F(ActionMenuTest, YesClosesTheTabWithoutSavingThenRemovesTheFileAndItsChanges)
{
    const QYLEntityFilePtr other = pdf(QStringLiteral("Other.pdf"));
    const QYLEntityFilePtr file = pdf(QStringLiteral("Doomed.pdf"));
    make(other);
    tabs->openNextToCurrentTabWithFile(file);
    QYLPDFDocumentController *viewer = readyViewer();
    ASSERT_TRUE(viewer);
    ASSERT_EQ(viewer->file()->path(), file->path());
    ASSERT_TRUE(viewer->document()->loadPage(0)->addAnnotation(square()));
    ASSERT_TRUE(viewer->hasChange());
    const QString cache = QYLPDFDocument::cachedDirectoryPathForFileAtPath(file->path());
    ASSERT_TRUE(QFileInfo::exists(cache));
    QPointer<QYLPDFDocumentController> gone(viewer);
    // Any save of the document, from any thread.
    std::atomic<int> saves { 0 };
    const NotificationCenter::Token token = NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kQYLPDFDocumentDidSaved), QVariant(), [&saves](const QYLNotification &) { ++saves; });

    tabs->actionMenuDeleteFile();
    QApplication::processEvents();
    AlertView *confirm = visibleAlert(QYLDocumentTabBarController::kDeleteConfirmTag);
    ASSERT_TRUE(confirm);
    QTest::mouseClick(confirm->buttonAtIndex(0), Qt::LeftButton);
    EXPECT_FALSE(QFileInfo::exists(file->path())) << "removed";
    EXPECT_FALSE(QFileInfo::exists(cache)) << "its pending changes went with it";
    EXPECT_FALSE(tabs->window()->findChild<QYLProgressOverlay *>(QStringLiteral("TabSavingOverlay"))) << "no save";
    ASSERT_EQ(tabs->documentControllers().size(), 1);
    EXPECT_EQ(tabs->selectedDocument()->file()->path(), other->path()) << "the next tab shows";
    EXPECT_EQ(tabs->tabsContainerView()->tabViews().size(), 1);
    EXPECT_EQ(QYLDocumentTabBarController::recentPaths().size(), 1);
    QTest::qWait(300);
    EXPECT_FALSE(gone) << "the tab's viewer went";
    EXPECT_FALSE(QFileInfo::exists(file->path())) << "nothing wrote it back";
    NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(saves.load(), 0) << "no save ran";

    // The last tab: the library shows.
    QSignalSpy left(tabs.data(), &QYLDocumentTabBarController::didLeaveDocument);
    ASSERT_TRUE(readyViewer());
    tabs->actionMenuDeleteFile();
    QApplication::processEvents();
    confirm = visibleAlert(QYLDocumentTabBarController::kDeleteConfirmTag);
    ASSERT_TRUE(confirm);
    QTest::mouseClick(confirm->buttonAtIndex(0), Qt::LeftButton);
    EXPECT_EQ(left.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(other->path()));
}

// A Dropbox mirror's file: the deletion is recorded at once and a sync asked for (held back by
// the real account while the container is open); leaving the container syncs the account.
class DeletionRecordingStore : public SyncCountingStore {
public:
    bool deleteFileWithFileID(const QString &fileID, QYLError *) override
    {
        deleted << fileID;
        syncsAtDeletion = fullSyncs;
        return true;
    }
    QStringList deleted;
    int syncsAtDeletion = -1;
};

TEST_F(ActionMenuTest, AMirrorFileIsRecordedForDeletionAndSyncedAfterLeaving)
{
    auto store = QYLFileManager::create<DeletionRecordingStore>();
    QYLFileManagerProvider::install(QYLDocumentTypeDropbox, store);
    struct Uninstall {
        ~Uninstall() { QYLFileManagerProvider::install(QYLDocumentTypeDropbox, nullptr); }
    } uninstall;
    const QString local = documentPath(QStringLiteral("mirror copy.pdf"));
    TestSupport::writeFile(local, PdfFixtures::simplePdf(1));
    auto cloud = std::make_shared<QYLCloudFile>(QStringLiteral("/Reports/Q3.pdf"), false);
    cloud->setLocalFilePath(local);
    cloud->setDocumentType(QYLDocumentTypeDropbox);
    make(pdf());
    tabs->openNextToCurrentTabWithFile(cloud);
    ASSERT_EQ(tabs->selectedDocument()->file(), cloud);
    tabs->actionMenuDeleteFile();
    QApplication::processEvents();
    AlertView *confirm = visibleAlert(QYLDocumentTabBarController::kDeleteConfirmTag);
    ASSERT_TRUE(confirm);
    QTest::mouseClick(confirm->buttonAtIndex(0), Qt::LeftButton);
    EXPECT_EQ(store->deleted, QStringList { QStringLiteral("/Reports/Q3.pdf") }) << "recorded at once";
    EXPECT_EQ(store->syncsAtDeletion, 0);
    EXPECT_EQ(store->fullSyncs, 1) << "a sync asked for";
    ASSERT_EQ(tabs->documentControllers().size(), 1);
    QSignalSpy left(tabs.data(), &QYLDocumentTabBarController::didLeaveDocument);
    tabs->backButtonPress();
    EXPECT_EQ(left.size(), 1);
    EXPECT_EQ(store->fullSyncs, 2) << "leaving the container syncs the account";
}

TEST_F(ActionMenuTest, MySignatureOpensTheUsersOwnPadAndPlacesNothing)
{
    make(pdf());
    QYLPDFDocumentController *viewer = readyViewer();
    ASSERT_TRUE(viewer);
    const int before = int(viewer->document()->loadPage(0)->annotations().size());
    tabs->actionMenuMySignature();
    QApplication::processEvents();
    auto *pad = qobject_cast<QYLSignatureController *>(tabs->presentedViewController());
    ASSERT_TRUE(pad);
    EXPECT_EQ(pad->mode(), 0);
    EXPECT_FALSE(pad->pageView());
    EXPECT_FALSE(pad->delegate());
    QTest::mouseClick(pad->cancelButton(), Qt::LeftButton);
    QTest::qWait(50);
    EXPECT_FALSE(tabs->presentedViewController());
    EXPECT_EQ(int(viewer->document()->loadPage(0)->annotations().size()), before);
    EXPECT_FALSE(viewer->hasChange());
    EXPECT_TRUE(tabs->selectedViewController()) << "the document stays";
}

} // namespace
