// The version conflict screen, driven by clicks: choosing a row, "Resolve" and "Later", the
// rows' texts, and files whose current version cannot be read.
#include "ContainerFake.h"
#include "TestSupport.h"
#include "library/QYLConflictResolverViewController.h"
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

using Resolver = QYLConflictResolverViewController;

// What the screen told its delegate, in order.
class RecordingDelegate : public QYLConflictResolverViewControllerDelegate {
public:
    void conflictResolverDidCancel(Resolver *) override { calls.append(QStringLiteral("cancel")); }
    void conflictResolverDidResolveWithCurrentVersion(Resolver *) override { calls.append(QStringLiteral("current")); }
    void conflictResolver(Resolver *, const QYLFileVersion &version) override
    {
        // The version is copied into the list, so a test can read it after the callback has
        // returned. Only this callback adds to chosen, so its size is the number of "version"
        // entries in calls.
        calls.append(QStringLiteral("version"));
        chosen.append(version);
    }
    QStringList calls;
    QList<QYLFileVersion> chosen;
};

// The screen is given only a URL and a delegate, so it gets its versions through the installed
// provider. The fixture installs a fake one there, and each test decides whether the current file
// exists.
class ConflictResolverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        // The container lies inside the test's home, so the fresh home has to come first.
        fake = std::make_shared<ContainerFake>(QDir(TestSupport::home()).filePath(QStringLiteral("Container")));
        QYLContainerProvider::install(fake);
        // Only the path is set here. The file is not written, which the test of an unreadable
        // current version depends on.
        path = fake->documents() + QStringLiteral("/Shared.pdf");
        url = QUrl::fromLocalFile(path);
    }
    // The provider is shared by the process; without this the next test would still find the fake.
    void TearDown() override { QYLContainerProvider::install(nullptr); }

    // Three conflict versions from three computers, of 1024, 1025 and 1536 bytes.
    void addThreeVersions()
    {
        // All three versions share one date, so only the computer and the size tell them apart.
        const QDateTime date(QDate(2025, 3, 4), QTime(10, 30), Qt::UTC);
        // The sizes lie around the first unit step: 1024 still reads as bytes, 1025 is the first
        // size shown in KB, and 1536 gives a fraction, 1.50 KB.
        const struct { const char *computer; int size; } versions[] = {{"Laptop", 1024}, {"Tablet", 1025}, {"Desktop", 1536}};
        for (const auto &v : versions)
            added.append(fake->addConflictVersion(url, QByteArray(v.size, 'x'), QString::fromLatin1(v.computer), date));
        for (const QYLFileVersion &v : std::as_const(added)) ASSERT_TRUE(v.isValid());
    }
    static void show(Resolver &resolver) { resolver.show(); ASSERT_TRUE(QTest::qWaitForWindowExposed(&resolver)); }
    // Clicks the middle of an item as a user would. The viewport is the target because it receives
    // a tree's mouse events and visualItemRect() is given in its coordinates. Section headers are
    // items too and can be passed here.
    static void click(Resolver &resolver, QTreeWidgetItem *item)
    {
        ASSERT_TRUE(item);
        QTreeWidget *tree = resolver.tableView();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    }
    // Section 0 holds the current version and section 1 the others, both counted from row 0.
    static QTreeWidgetItem *row(const Resolver &resolver, int section, int row)
    {
        return resolver.itemAt(Resolver::IndexPath{section, row});
    }
    // Counts over both sections, so a mark left behind in the other section is found as well. The
    // screen must never show more than one.
    static int checkmarks(const Resolver &resolver)
    {
        int n = 0;
        for (int s = 0; s < 2; ++s)
            for (int r = 0; r < resolver.tableView()->topLevelItem(s)->childCount(); ++r) n += Resolver::hasCheckmark(row(resolver, s, r));
        return n;
    }

    std::shared_ptr<ContainerFake> fake;
    QString path;
    QUrl url;
    // Kept in the order of adding, which is also the order of the rows in section 1: added[1]
    // belongs to row {1, 1}.
    QList<QYLFileVersion> added;
    // The screens hold a pointer to this. As a member of the fixture it outlives each Resolver,
    // which is local to a test body.
    RecordingDelegate delegate;
};

// Follows one choice from nothing chosen to the answer, checking the button, the checkmark and the
// selected path together, because they must change together.
TEST_F(ConflictResolverTest, ResolveWaitsForAChoiceAndChoosingTheChosenRowAgainChangesNothing)
{
    ASSERT_TRUE(TestSupport::writeFile(path, "current"));
    addThreeVersions();
    Resolver resolver(url, &delegate);
    show(resolver);
    EXPECT_EQ(resolver.windowTitle(), QStringLiteral("Conflict Resolver"));
    EXPECT_EQ(resolver.laterButton()->text(), QStringLiteral("Later"));
    EXPECT_EQ(resolver.resolveButton()->text(), QStringLiteral("Resolve"));
    ASSERT_EQ(resolver.tableView()->topLevelItemCount(), 2);
    EXPECT_EQ(resolver.tableView()->topLevelItem(0)->text(0), QStringLiteral("Current Version"));
    EXPECT_EQ(resolver.tableView()->topLevelItem(1)->text(0), QStringLiteral("Other Versions"));
    EXPECT_EQ(resolver.tableView()->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(resolver.tableView()->topLevelItem(1)->childCount(), 3);

    // Nothing chosen: "Resolve" is disabled and a click on it tells nobody; a header is no row.
    EXPECT_FALSE(resolver.resolveButton()->isEnabled());
    QTest::mouseClick(resolver.resolveButton(), Qt::LeftButton);
    click(resolver, resolver.tableView()->topLevelItem(1));
    EXPECT_FALSE(resolver.resolveButton()->isEnabled());
    EXPECT_EQ(checkmarks(resolver), 0);
    EXPECT_TRUE(delegate.calls.isEmpty());

    click(resolver, row(resolver, 1, 0));
    EXPECT_TRUE(resolver.resolveButton()->isEnabled());
    EXPECT_TRUE(Resolver::hasCheckmark(row(resolver, 1, 0)));
    click(resolver, row(resolver, 1, 0));   // again
    // A click on the chosen row is not a toggle: path, checkmark and enabled button all stay as
    // they were.
    EXPECT_EQ(resolver.selectedIndexPath(), (Resolver::IndexPath{1, 0}));
    EXPECT_TRUE(Resolver::hasCheckmark(row(resolver, 1, 0)));
    EXPECT_EQ(checkmarks(resolver), 1);
    EXPECT_TRUE(resolver.resolveButton()->isEnabled());

    // Another row takes the checkmark; the current version resolves as the current one.
    click(resolver, row(resolver, 0, 0));
    EXPECT_FALSE(Resolver::hasCheckmark(row(resolver, 1, 0)));
    EXPECT_TRUE(Resolver::hasCheckmark(row(resolver, 0, 0)));
    EXPECT_EQ(checkmarks(resolver), 1);
    QTest::mouseClick(resolver.resolveButton(), Qt::LeftButton);
    EXPECT_EQ(delegate.calls, QStringList{QStringLiteral("current")});
}

// The middle row is chosen on purpose: an index that is off by one, or a screen that takes the
// first or last version, would give another computer's name.
TEST_F(ConflictResolverTest, TheSecondOfThreeOtherVersionsReachesTheDelegate)
{
    ASSERT_TRUE(TestSupport::writeFile(path, "current"));
    addThreeVersions();
    Resolver resolver(url, &delegate);
    show(resolver);
    click(resolver, row(resolver, 1, 1));
    QTest::mouseClick(resolver.resolveButton(), Qt::LeftButton);
    EXPECT_EQ(delegate.calls, QStringList{QStringLiteral("version")});
    ASSERT_EQ(delegate.chosen.size(), 1);
    EXPECT_EQ(delegate.chosen[0].URL, added[1].URL);
    EXPECT_EQ(delegate.chosen[0].localizedNameOfSavingComputer, QStringLiteral("Tablet"));
    // The screen itself changes no file.
    EXPECT_EQ(TestSupport::readFile(path), QByteArray("current"));
    // All three are still unresolved after the answer; acting on the choice is left to the
    // delegate.
    EXPECT_EQ(fake->unresolvedConflictVersions(url).size(), 3);
}

TEST_F(ConflictResolverTest, LaterAndClosingTheWindowCancel)
{
    ASSERT_TRUE(TestSupport::writeFile(path, "current"));
    addThreeVersions();
    Resolver resolver(url, &delegate);
    show(resolver);
    // A row is chosen first, so "Later" has to report a cancel even though there is something to
    // resolve.
    click(resolver, row(resolver, 1, 2));
    QTest::mouseClick(resolver.laterButton(), Qt::LeftButton);
    EXPECT_EQ(delegate.calls, QStringList{QStringLiteral("cancel")});
    // Escape is "Later" too; the delegate decides when the screen goes.
    QTest::keyClick(&resolver, Qt::Key_Escape);
    EXPECT_EQ(delegate.calls, (QStringList{QStringLiteral("cancel"), QStringLiteral("cancel")}));
    EXPECT_TRUE(resolver.isVisible());
    // Closing through dismiss() is silent: the count below stays at the two cancels already
    // reported.
    resolver.dismiss();
    EXPECT_FALSE(resolver.isVisible());
    EXPECT_EQ(delegate.calls.size(), 2);
}

// The screen is never shown here, so the rows must already be filled when the constructor returns.
TEST_F(ConflictResolverTest, RowsShowNameComputerSizeAndDate)
{
    ASSERT_TRUE(TestSupport::writeFile(path, QByteArray(1023, 'c')));
    addThreeVersions();
    Resolver resolver(url, &delegate);
    EXPECT_EQ(Resolver::mainText(row(resolver, 0, 0)), QStringLiteral("Shared.pdf on This computer"));
    // Only the start is compared, because the date follows the size and its exact form is left
    // open.
    EXPECT_TRUE(Resolver::detailText(row(resolver, 0, 0)).startsWith(QStringLiteral("1023.00 bytes, ")));
    const struct { const char *main; const char *size; } rows[] = {
        {"Shared.pdf on Laptop", "1024.00 bytes, "},
        {"Shared.pdf on Tablet", "1.00 KB, "},
        {"Shared.pdf on Desktop", "1.50 KB, "},
    };
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(Resolver::mainText(row(resolver, 1, r)), QString::fromLatin1(rows[r].main));
        const QString detail = Resolver::detailText(row(resolver, 1, r));
        EXPECT_TRUE(detail.startsWith(QString::fromLatin1(rows[r].size))) << detail.toStdString();
        EXPECT_TRUE(detail.contains(QStringLiteral("2025"))) << detail.toStdString();
    }
}

// A value is divided by 1024 only while it is greater than 1024 and a larger unit is left. So
// 1048576 becomes exactly 1024 and stops at "1024.00 KB", while 1048577 becomes just over 1024, is
// divided once more and reads "1.00 MB".
TEST(ConflictResolverSizes, BytesStepUpOnlyAbove1024AndStayInTB)
{
    // The leading 1024.0 makes the whole product a double; in int it would overflow. The powers of
    // two used here are exact in a double.
    const double TB = 1024.0 * 1024 * 1024 * 1024;
    const struct { double bytes; const char *text; } cases[] = {
        {0, "0.00 bytes"},
        {1024, "1024.00 bytes"},
        {1025, "1.00 KB"},
        {1536, "1.50 KB"},
        {1048576, "1024.00 KB"},
        {1048577, "1.00 MB"},
        {1024 * TB, "1024.00 TB"},
        {4096 * TB, "4096.00 TB"},   // past the last unit
    };
    for (const auto &c : cases)
        EXPECT_EQ(QYLConflictResolverViewController::transformedValue(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

TEST_F(ConflictResolverTest, AnUnreadableCurrentVersionLeavesTheFirstSectionEmpty)
{
    // The file itself is gone; its conflict versions are still there.
    addThreeVersions();
    // Makes sure that adding conflict versions did not create the current file, or the rest would
    // test nothing.
    ASSERT_FALSE(QFileInfo::exists(path));
    Resolver resolver(url, &delegate);
    show(resolver);
    EXPECT_FALSE(resolver.currentVersion().isValid());
    EXPECT_EQ(resolver.tableView()->topLevelItem(0)->childCount(), 0);
    EXPECT_EQ(resolver.tableView()->topLevelItem(1)->childCount(), 3);
    // A click where the current row would be chooses nothing that resolves as current.
    click(resolver, resolver.tableView()->topLevelItem(0));
    EXPECT_FALSE(resolver.resolveButton()->isEnabled());
    // Sets the path directly, which no click could do here, so the screen itself has to refuse a
    // row that does not exist.
    resolver.updateSelectedIndexPath(Resolver::IndexPath{0, 0});   // no such row
    EXPECT_FALSE(resolver.resolveButton()->isEnabled());
    // The empty first section must not shift the second: row {1, 2} is still the third version
    // added.
    click(resolver, row(resolver, 1, 2));
    QTest::mouseClick(resolver.resolveButton(), Qt::LeftButton);
    ASSERT_EQ(delegate.chosen.size(), 1);
    EXPECT_EQ(delegate.chosen[0].URL, added[2].URL);
}

TEST_F(ConflictResolverTest, TheProductsProviderListsTheCurrentVersionOnly)
{
    // Takes the fake from SetUp out again, so the screen asks the provider used when none is
    // installed.
    QYLContainerProvider::install(nullptr);
    const QString local = QDir(TestSupport::home()).filePath(QStringLiteral("Documents/Local.pdf"));
    ASSERT_TRUE(TestSupport::writeFile(local, "local"));
    Resolver resolver(QUrl::fromLocalFile(local), &delegate);
    EXPECT_EQ(resolver.tableView()->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(resolver.tableView()->topLevelItem(1)->childCount(), 0);
    // The computer's name after "on" is left open, as it may differ from machine to machine.
    EXPECT_TRUE(Resolver::mainText(row(resolver, 0, 0)).startsWith(QStringLiteral("Local.pdf on ")));
}

} // namespace
