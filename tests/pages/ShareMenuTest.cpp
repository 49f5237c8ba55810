// The viewer's share menu: its rows for each store of the open document, the images they
// show, which rows close the menu before they tell the delegate, and the phone's close button.
#include "TestSupport.h"
#include "frame/NavigationController.h"
#include "frame/QYLFormSheet.h"
#include "frame/QYLNavigationController.h"
#include "pages/QYLActionMenuShareViewController.h"
#include "platform/DeviceProfile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

void processEvents(int ms = 30)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

QStringList titles(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
}

// Records each call and, at the moment of the call, whether the menu's sheet still showed.
class RecordingDelegate : public QYLActionMenuDelegate {
public:
    void actionMenuEmail() override { record(QStringLiteral("email")); }
    void actionMenuOpenIn() override { record(QStringLiteral("openin")); }
    void actionMenuShare(qint32 cloudType) override { record(QStringLiteral("share %1").arg(cloudType)); }
    void record(const QString &call)
    {
        calls << call;
        sheetShownAtCall << bool(sheet && sheet->isVisible());
    }
    QStringList calls;
    QList<bool> sheetShownAtCall;
    QPointer<QWidget> sheet;
};

class ShareMenuTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        DeviceProfile::resetToMachine();
        delete host;
    }
    static void useIdiom(DeviceProfile::Idiom idiom)
    {
        DeviceProfile profile = DeviceProfile::fromMachine();
        profile.idiom = idiom;
        DeviceProfile::setCurrent(profile);
    }
    // The menu presented as a phone presents it: in a navigation controller in a form sheet.
    QYLActionMenuShareViewController *presentOnPhone(RecordingDelegate *delegate, qint64 documentType)
    {
        useIdiom(DeviceProfile::Idiom::Phone);
        host = new QWidget;
        host->resize(400, 700);
        host->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(host));
        auto *menu = new QYLActionMenuShareViewController(QYLActionMenuShareViewController::Grouped);
        menu->setDelegate(delegate);
        menu->setDocumentType(documentType);
        QYLFormSheet *sheet = QYLFormSheet::present(host, new QYLNavigationController(menu), true);
        delegate->sheet = sheet;
        processEvents(60);
        return menu;
    }
    static void clickRow(QListWidget *list, int row)
    {
        const QRect r = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
    }
    QPointer<QWidget> host;
};

TEST_F(ShareMenuTest, TheUploadRowsLeaveOutTheServiceThatHoldsTheDocument)
{
    struct Case {
        qint64 documentType;
        QStringList uploads;
    };
    const QStringList all { "Dropbox", "Google Drive", "OneDrive", "Box" };
    const QList<Case> cases {
        { 1, all },                                  // the library on the device
        { 2, all },                                  // the cloud document container
        { 4, { "Dropbox", "OneDrive", "Box" } },     // a Google Drive document
        { 3, { "Google Drive", "OneDrive", "Box" } },   // a Dropbox document
        { 6, { "Dropbox", "Google Drive", "Box" } },
        { 5, { "Dropbox", "Google Drive", "OneDrive" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.documentType);
        QYLActionMenuShareViewController menu;
        menu.setDocumentType(c.documentType);
        EXPECT_EQ(menu.windowTitle(), QStringLiteral("Share"));
        EXPECT_EQ(menu.numberOfSections(), 2);
        EXPECT_EQ(titles(menu.sectionList(0)), (QStringList { "Email", "Open-In" }));
        EXPECT_EQ(titles(menu.sectionList(1)), c.uploads);
        EXPECT_EQ(menu.numberOfRowsInSection(1), c.uploads.size());
        EXPECT_EQ(menu.numberOfRowsInSection(2), 0);
        EXPECT_FALSE(menu.sectionList(2));
        EXPECT_EQ(menu.headerLabel()->text(), QStringLiteral("Upload To"));
        EXPECT_EQ(menu.footerLabel()->text(), QStringLiteral("\nMore cloud services will be added very soon"));
    }
}

TEST_F(ShareMenuTest, EveryRowShowsTheProjectsImageMailAndOpenInInTheTint)
{
    QYLActionMenuShareViewController menu;
    menu.setDocumentType(1);
    for (int section : { 0, 1 }) {
        QListWidget *list = menu.sectionList(section);
        for (int row = 0; row < list->count(); ++row) {
            SCOPED_TRACE(list->item(row)->text().toStdString());
            const QImage icon = list->item(row)->icon().pixmap(QSize(28, 28)).toImage();
            ASSERT_FALSE(icon.isNull());
            // Mail and open-in are drawn in the tint alone; the services in colours of their own.
            const QColor tint = NavigationController::appearanceTintColor().isValid()
                                    ? NavigationController::appearanceTintColor() : QColor(0, 122, 255);
            int ink = 0, offTint = 0;
            for (int y = 0; y < icon.height(); ++y)
                for (int x = 0; x < icon.width(); ++x) {
                    const QColor c = icon.pixelColor(x, y);
                    if (c.alpha() < 250) continue;
                    ++ink;
                    if (qAbs(c.red() - tint.red()) + qAbs(c.green() - tint.green()) + qAbs(c.blue() - tint.blue()) > 40) ++offTint;
                }
            EXPECT_GT(ink, 40);
            if (section == 0) {
                EXPECT_EQ(offTint, 0);
            } else if (list->item(row)->text() == QLatin1String("Google Drive")) {
                // Its three colours show it is not drawn in the tint.
                EXPECT_GT(offTint, ink / 4);
            }
        }
    }
}

TEST_F(ShareMenuTest, EmailClosesTheMenuBeforeItTellsTheDelegate)
{
    RecordingDelegate delegate;
    QYLActionMenuShareViewController *menu = presentOnPhone(&delegate, 1);
    ASSERT_TRUE(delegate.sheet && delegate.sheet->isVisible());
    clickRow(menu->sectionList(0), 0);
    ASSERT_EQ(delegate.calls, QStringList { "email" });
    EXPECT_FALSE(delegate.sheetShownAtCall[0]) << "the menu went first";
    processEvents(60);
    EXPECT_FALSE(delegate.sheet) << "the sheet and the menu are gone";
}

TEST_F(ShareMenuTest, OpenInClosesTheMenuAndACloudRowLeavesTheClosingToTheDelegate)
{
    RecordingDelegate delegate;
    QYLActionMenuShareViewController *menu = presentOnPhone(&delegate, 3);
    // Dropbox holds the document: the first upload row is Google Drive.
    QPointer<QListWidget> uploads = menu->sectionList(1);
    clickRow(uploads, 0);
    ASSERT_EQ(delegate.calls, QStringList { "share 8" });
    EXPECT_TRUE(delegate.sheetShownAtCall[0]);
    processEvents(60);
    ASSERT_TRUE(delegate.sheet && delegate.sheet->isVisible()) << "the menu stays until the delegate closes it";
    EXPECT_TRUE(uploads->selectedItems().isEmpty()) << "the tapped row is deselected";
    clickRow(uploads, 2);
    EXPECT_EQ(delegate.calls.last(), QStringLiteral("share 10"));
    // Return on a row runs it once.
    QListWidget *first = menu->sectionList(0);
    first->setFocus();
    first->setCurrentRow(1);
    QTest::keyClick(first, Qt::Key_Return);
    EXPECT_EQ(delegate.calls, (QStringList { "share 8", "share 10", "openin" }));
    EXPECT_FALSE(delegate.sheetShownAtCall.last());
}

TEST_F(ShareMenuTest, OnAPhoneTheOrangeArrowClosesTheMenuOnATabletThereIsNone)
{
    RecordingDelegate delegate;
    QYLActionMenuShareViewController *menu = presentOnPhone(&delegate, 1);
    QToolButton *close = menu->closeButton();
    ASSERT_TRUE(close);
    EXPECT_TRUE(close->isVisible());
    EXPECT_EQ(close->size(), QSize(40, 40));
    EXPECT_EQ(NavigationController::of(menu)->navigationBar()->findChildren<QToolButton *>().contains(close), true);
    // The arrow is orange.
    const QImage arrow = close->icon().pixmap(QSize(24, 24)).toImage();
    int orange = 0;
    for (int y = 0; y < arrow.height(); ++y)
        for (int x = 0; x < arrow.width(); ++x) {
            const QColor c = arrow.pixelColor(x, y);
            if (c.alpha() > 200 && c.red() == 255 && c.green() == 133 && c.blue() == 0) ++orange;
        }
    EXPECT_GT(orange, 20);
    QTest::mouseClick(close, Qt::LeftButton);
    processEvents(60);
    EXPECT_FALSE(delegate.sheet);
    EXPECT_TRUE(delegate.calls.isEmpty());

    useIdiom(DeviceProfile::Idiom::Tablet);
    QYLActionMenuShareViewController tablet;
    EXPECT_FALSE(tablet.closeButton());
}
}
