// The listing's grid cells and list rows: what they show for an entity (name, icon, size,
// date), where edit mode puts the checkbox, star and accessory, and what a painted cell
// looks like.
#include "TestSupport.h"
#include "foundation/QYLGlobalState.h"
#include "library/QYLGridFileCell.h"
#include "library/QYLListFileCell.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/UserDefaults.h"
#include "store/QYLThumbnailQueue.h"
#include "widgets/QYLNamedImage.h"
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <gtest/gtest.h>
#include <clocale>
#include <cstdlib>

namespace {
// The settings, the cell clock and the thumbnail queue are shared by the whole process, so SetUp
// puts the settings at known values and TearDown clears the clock and the queue. A test that wants
// covers or extensions on sets that itself.
class FileCellsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        // With covers off, giving a PDF to a grid cell queues no background work, so the tests
        // that use PDFs merely as names stay free of it.
        UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), 0);
        QYLGlobalState::shareState().setDisplayFileExt(false);
    }
    void TearDown() override
    {
        // The clock is static and would outlast the test that set it. An empty function takes the
        // fixed 2026 time away again.
        QYLFileCell::setWallClock({});
        // Cancelling may leave an operation still running, so the wait for a count of zero comes
        // after it. Otherwise old work could overlap the next test's fresh home.
        QYLThumbnailQueue::shareQueue().cancelAllOperations();
        TestSupport::waitFor([] { return QYLThumbnailQueue::shareQueue().operationCount() == 0; });
    }
    static QYLEntityFilePtr entity(const QString &name, bool folder = false)
    {
        // This builds an item for a path under the documents folder but writes nothing to disk.
        // Size, date, tag and favourite mark are left to the test; tests that need a real file
        // write it first.
        auto file = std::make_shared<QYLFileItem>(QDir(AppPaths::documents()).filePath(name), folder);
        file->setDocumentType(QYLDocumentTypeLocal);
        return file;
    }
    // The cell painted on white at its size.
    static QImage grab(QYLFileCell &cell)
    {
        // No device pixel ratio is set, so one point of the cell is one pixel here. The pixel
        // checks rely on this when they use frame coordinates as pixel positions.
        QImage image(cell.bounds().size().toSize(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        cell.paint(painter);
        painter.end();
        // If the variable names a folder, each grab is also saved there for viewing. The counter
        // is static, so numbers run on across tests in one process. The folder must exist already,
        // since QImage::save does not create it.
        const QString folder = qEnvironmentVariable("FOLIVEX_CELL_GRABS");
        if (!folder.isEmpty()) {
            static int n = 0;
            image.save(QStringLiteral("%1/cell-%2.png").arg(folder).arg(++n));
        }
        return image;
    }
    // Compares red, green and blue one by one, limit included, and ignores alpha. With the default
    // 6, a green of 176 matches 182 but 175 does not. The slack absorbs rounding in blends and
    // soft edges.
    static bool near(QColor a, QColor b, int tolerance = 6)
    {
        return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
               std::abs(a.blue() - b.blue()) <= tolerance;
    }
};

// Time zone and C library locale fixed for the date forms.
class FixedTime {
public:
    FixedTime()
    {
        const char *tz = std::getenv("TZ");
        // An unset TZ and an empty one are different states, so whether it was set is kept apart
        // from its text. The text is copied because setenv may invalidate the pointer from getenv.
        m_hadTZ = tz != nullptr;
        if (tz) m_tz = tz;
        setenv("TZ", "UTC", 1);
        // The C library works from its own parsed copy of TZ; tzset makes it take up the new
        // value.
        tzset();
        // The returned name belongs to the C library and may be overwritten by the next setlocale
        // call, so it is copied into a string before the switch.
        m_locale = std::setlocale(LC_TIME, nullptr);
        std::setlocale(LC_TIME, "C");
    }
    ~FixedTime()
    {
        // A variable that was not there is removed rather than left as an empty string, then tzset
        // runs again so that later tests see the old zone.
        if (m_hadTZ) setenv("TZ", m_tz.c_str(), 1);
        else unsetenv("TZ");
        tzset();
        std::setlocale(LC_TIME, m_locale.c_str());
    }

private:
    bool m_hadTZ = false;
    std::string m_tz, m_locale;
};

QDateTime utc(int y, int mo, int d, int h, int mi, int s = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC); }
}

TEST_F(FileCellsTest, EachExtensionGetsItsKindsIcon)
{
    struct Case { const char *name; bool folder; const char *grid; const char *list; };
    // Mixed case such as Rtfd and ZIP must match, and pdfx must not count as pdf, so the whole
    // extension is compared without regard to case. The last row shows that being a folder wins
    // over a docx ending.
    const Case cases[] = {
        {"a.docm", false, "thumbnail-file-icon-word", "list-file-icon-word"},
        {"a.Rtfd", false, "thumbnail-file-icon-word", "list-file-icon-word"},
        {"a.xlsb", false, "thumbnail-file-icon-excel", "list-file-icon-excel"},
        {"a.pptx", false, "thumbnail-file-icon-ppt", "list-file-icon-ppt"},
        {"a.pages", false, "thumbnail-file-icon-pages", "list-file-icon-pages"},
        {"a.numbers", false, "thumbnail-file-icon-numbers", "list-file-icon-numbers"},
        {"a.key", false, "thumbnail-file-icon-keynotes", "list-file-icon-keynotes"},
        {"a.keynote", false, "thumbnail-file-icon-keynotes", "list-file-icon-keynotes"},
        {"a.ZIP", false, "thumbnail-file-icon-zip", "list-file-icon-zip"},
        {"a.tar", false, "thumbnail-file-icon-generic", "list-file-icon-generic"},
        {"a.pdfx", false, "thumbnail-file-icon-generic", "list-file-icon-generic"},
        {"noextension", false, "thumbnail-file-icon-generic", "list-file-icon-generic"},
        {"a.PDF", false, "thumbnail-file-icon-pdf", "list-file-icon-pdf"},
        {"x.docx", true, "thumbnail-folder", "folder-list-empty"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QYLEntityFilePtr file = entity(QString::fromLatin1(c.name), c.folder);
        EXPECT_EQ(QYLGridFileCell::imageNameForFile(*file), QString::fromLatin1(c.grid));
        EXPECT_EQ(QYLListFileCell::imageNameForFile(*file), QString::fromLatin1(c.list));
        // Every name is an image the project draws.
        EXPECT_FALSE(QYLNamedImage::imageNamed(QString::fromLatin1(c.grid)).isNull());
        EXPECT_FALSE(QYLNamedImage::imageNamed(QString::fromLatin1(c.list)).isNull());
        // The static function only yields a name; a real row shows that setFile puts the matching
        // image into its view.
        QYLListFileCell row;
        row.setFile(file);
        EXPECT_EQ(row.thumbImageView.image, QYLNamedImage::imageNamed(QString::fromLatin1(c.list)));
    }
    // A PDF is known by the entity, not by its name.
    const QYLEntityFilePtr marked = entity(QStringLiteral("scan.bin"));
    // The extension bin alone would lead to no PDF icon. The flag, set after construction, is what
    // decides.
    marked->setPdfFile(true);
    EXPECT_EQ(QYLGridFileCell::imageNameForFile(*marked), QStringLiteral("thumbnail-file-icon-pdf"));
}

TEST_F(FileCellsTest, TheNameShownHidesOnlyAFilesLastExtension)
{
    struct Case { const char *name; bool folder; bool showExtensions; const char *shown; };
    // One extension goes at most: a.b.pdf becomes a.b, not a. The angle brackets must come through
    // as plain text rather than markup. In .hidden the sole dot is the first character, so cutting
    // there would leave an empty name.
    const Case cases[] = {
        {"a.b.pdf", false, false, "a.b"},
        {"x.y", true, false, "x.y"},
        {"a.b.pdf", false, true, "a.b.pdf"},
        {"x.y", true, true, "x.y"},
        {"<b>x.pdf", false, false, "<b>x"},
        {".hidden", false, false, ".hidden"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The setting goes in before setFile, because the label text is read straight after that
        // call with no layout between.
        QYLGlobalState::shareState().setDisplayFileExt(c.showExtensions);
        QYLGridFileCell cell;
        cell.setFile(entity(QString::fromLatin1(c.name), c.folder));
        EXPECT_EQ(cell.nameLabel.text, QString::fromLatin1(c.shown));
    }
}

TEST_F(FileCellsTest, AListRowShowsTheSize)
{
    struct Case { qint64 bytes; const char *shown; };
    // The unit changes above 1024, not at it: 1024 stays in bytes, while 1025 / 1024 = 1.0009
    // gives 1.00 KB. 1048577 bytes is just over 1024 KB and so becomes 1.00 MB. Zero still shows a
    // text.
    const Case cases[] = {{0, "0.00 B"}, {1024, "1024.00 B"}, {1025, "1.00 KB"}, {1048577, "1.00 MB"}, {1536, "1.50 KB"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        QYLEntityFilePtr file = entity(QStringLiteral("a.pdf"));
        file->setTotalBytes(c.bytes);
        QYLListFileCell row;
        row.setFile(file);
        EXPECT_EQ(row.infoLabel.text, QString::fromLatin1(c.shown));
    }
    QYLListFileCell row;
    row.setFile(entity(QStringLiteral("Work"), true));
    EXPECT_TRUE(row.infoLabel.text.isEmpty());
}

TEST_F(FileCellsTest, AGridCellShowsTheDateInTheFormOfItsAge)
{
    // Hours depend on the time zone and day and month names on the locale, so both stay fixed
    // until the test ends.
    FixedTime fixed;
    struct Case { const char *what; QDateTime now; QDateTime date; const char *shown; };
    const QDateTime wednesday = utc(2026, 3, 18, 15, 30);
    // "Today" needs a time strictly after midnight, so 00:00 itself gets its weekday, and there is
    // no upper limit, so a date two days ahead is "Today" too. The weekday form is tried before
    // the year: 31 December seen on 2 January shows Wednesday, not a form with the year.
    const Case cases[] = {
        {"exactly midnight", wednesday, utc(2026, 3, 18, 0, 0), "Wednesday 00:00"},
        {"later today", wednesday, utc(2026, 3, 18, 9, 5), "Today 09:05"},
        {"in the future", wednesday, utc(2026, 3, 20, 10, 0), "Today 10:00"},
        {"six days ago", wednesday, utc(2026, 3, 12, 18, 30), "Thursday 18:30"},
        {"eight days ago this year", wednesday, utc(2026, 3, 10, 15, 30), "Mar 10 15:30"},
        {"an earlier year", wednesday, utc(2025, 3, 5, 14, 5), "Mar 05, 25 14:05"},
        {"last year's last day two days ago", utc(2026, 1, 2, 12, 0), utc(2025, 12, 31, 12, 0), "Wednesday 12:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::time_t now = c.now.toSecsSinceEpoch();
        // The clock is replaced before setFile, which works out the text. The lambda holds its own
        // copy of the seconds, so it does not depend on the loop variable.
        QYLFileCell::setWallClock([now] { return now; });
        QYLEntityFilePtr file = entity(QStringLiteral("a.txt"));
        file->setLastModified(c.date);
        QYLGridFileCell cell;
        cell.setFile(file);
        EXPECT_EQ(cell.infoLabel.text, QString::fromLatin1(c.shown));
    }
    // No date, or a folder: nothing.
    QYLGridFileCell cell;
    cell.setFile(entity(QStringLiteral("a.txt")));
    EXPECT_TRUE(cell.infoLabel.text.isEmpty());
}

TEST_F(FileCellsTest, AFavouriteShowsItsStarOnlyInEditMode)
{
    for (bool list : {false, true}) {
        SCOPED_TRACE(list ? "list" : "grid");
        // The two new expressions have unrelated pointer types, so one branch is cast to the base
        // to give the conditional a common type.
        std::unique_ptr<QYLFileCell> cell(list ? static_cast<QYLFileCell *>(new QYLListFileCell) : new QYLGridFileCell);
        cell->setBounds(list ? QSizeF(320, 44) : QSizeF(145, 228));
        QYLEntityFilePtr file = entity(QStringLiteral("a.pdf"));
        file->setIsFavorite(true);
        cell->setFile(file);
        // Frames are worked out in layout, not in the setters, so each change is laid out before
        // its frames are read.
        cell->layoutIfNeeded();
        // Before edit mode the star view may not exist at all or may exist hidden; both count as
        // no star.
        EXPECT_FALSE(cell->starImageView && !cell->starImageView->hidden);
        const QRectF plainName = cell->nameLabel.frame;
        cell->setEditing(true);
        cell->layoutIfNeeded();
        ASSERT_TRUE(cell->starImageView);
        EXPECT_FALSE(cell->starImageView->hidden);
        EXPECT_GT(cell->nameLabel.frame.left(), plainName.left());
        // The name gives way to the star and starts 2 points after its right edge, with 1 point
        // allowed for rounding.
        EXPECT_NEAR(cell->nameLabel.frame.left(), cell->starImageView->frame.right() + 2, 1);
        // Entering again changes nothing.
        const QRectF checkbox = cell->checkboxImageView->frame;
        const QRectF name = cell->nameLabel.frame;
        cell->setSelected(true);
        // The second argument asks for a fade. As the cell is already editing, opacity must stay
        // at 1 at once, with no new fade and no layout pending. Selecting swaps the checkbox image
        // without moving anything.
        cell->setEditing(true, true);
        EXPECT_FALSE(cell->needsLayout());
        EXPECT_EQ(cell->checkboxImageView->opacity, 1);
        EXPECT_EQ(cell->checkboxImageView->frame, checkbox);
        EXPECT_EQ(cell->checkboxImageView->image, QYLNamedImage::imageNamed(QStringLiteral("edit_checkbox_checked")));
        EXPECT_EQ(cell->nameLabel.frame, name);
        cell->setEditing(false);
        cell->layoutIfNeeded();
        // Leaving edit mode drops the checkbox view but keeps the star view hidden, and the name
        // must return exactly to its first frame.
        EXPECT_FALSE(cell->checkboxImageView);
        EXPECT_TRUE(cell->starImageView->hidden);
        EXPECT_EQ(cell->nameLabel.frame, plainName);
    }
    // Not a favourite: no star in edit mode either.
    QYLGridFileCell cell;
    cell.setBounds(QSizeF(145, 228));
    cell.setFile(entity(QStringLiteral("b.pdf")));
    cell.setEditing(true);
    cell.layoutIfNeeded();
    EXPECT_TRUE(cell.starImageView->hidden);
}

TEST_F(FileCellsTest, InEditModeARowsAccessoryLeavesAndItsContentStartsAfterTheCheckbox)
{
    QYLListFileCell row;
    row.setBounds(QSizeF(320, 44));
    row.setFile(entity(QStringLiteral("Work"), true));
    ASSERT_EQ(row.accessoryView(), QYLListFileCell::folderArrow());
    row.layoutIfNeeded();
    // The size in points is used, not in pixels, so an image drawn at a higher density still gives
    // the right frame.
    const QSizeF arrow = row.accessoryView()->image.deviceIndependentSize();
    // The arrow ends 10 points before the row's right edge, is centred in the height of 44, and
    // the content takes what is left of it.
    EXPECT_EQ(row.accessoryFrame(), QRectF(320 - arrow.width() - 10, (44 - arrow.height()) / 2, arrow.width(), arrow.height()));
    EXPECT_EQ(row.contentViewFrame(), QRectF(0, 0, row.accessoryFrame().left(), 44));
    row.setEditing(true);
    row.layoutIfNeeded();
    ASSERT_TRUE(row.checkboxImageView);
    EXPECT_EQ(row.checkboxImageView->frame.left(), 5);
    // The accessory is still set but starts exactly at the right edge, 320, so it lies outside the
    // row and the content may run to the full width.
    EXPECT_EQ(row.accessoryFrame().left(), 320);
    EXPECT_EQ(row.contentViewFrame().left(), row.checkboxImageView->frame.right());
    EXPECT_EQ(row.contentViewFrame().right(), 320);
    row.setEditing(false);
    row.layoutIfNeeded();
    EXPECT_EQ(row.accessoryFrame().right(), 310);
    EXPECT_EQ(row.contentViewFrame().left(), 0);
    // The same accessory again asks for nothing; another one replaces it.
    row.setAccessoryView(QYLListFileCell::folderArrow());
    EXPECT_FALSE(row.needsLayout());
    auto badge = std::make_shared<QYLCellAccessory>(QYLCellAccessory{QYLNamedImage::imageNamed(QStringLiteral("favorites_icon")), {}});
    row.setAccessoryView(badge);
    EXPECT_TRUE(row.needsLayout());
    // Layout is still pending here, so the frame and the hit test have to agree without a call to
    // layoutIfNeeded.
    EXPECT_TRUE(row.accessoryContains(row.accessoryFrame().center()));
    EXPECT_FALSE(row.accessoryContains(QPointF(5, 22)));
    // A file's row has no arrow.
    row.setFile(entity(QStringLiteral("a.pdf")));
    // setFile chooses the accessory again, so the badge set by hand goes as well.
    EXPECT_EQ(row.accessoryView(), nullptr);
}

TEST_F(FileCellsTest, ATaggedRowNameIsAPillAndALongOneIsCutToOneLine)
{
    struct Case { const char *what; QString name; bool tagged; qreal margin; bool cut; };
    const Case cases[] = {
        {"tagged", QStringLiteral("Report.pdf"), true, 8, false},
        {"plain", QStringLiteral("Report.pdf"), false, 2, false},
        {"too wide", QStringLiteral("A very long name ").repeated(8) + QStringLiteral(".pdf"), false, 2, true},
        {"too wide and tagged", QStringLiteral("Another long name ").repeated(8) + QStringLiteral(".pdf"), true, 8, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QYLEntityFilePtr file = entity(c.name);
        // A size fills the info label, which takes width at the right; the name then has to end
        // before it.
        file->setTotalBytes(2048);
        if (c.tagged) file->setColoredTag(QYLColor::fromQColor(QColor(90, 200, 90)));
        QYLListFileCell row;
        row.setBounds(QSizeF(320, 44));
        row.setFile(file);
        row.layoutIfNeeded();
        const QRectF name = row.nameLabel.frame;
        EXPECT_EQ(row.nameLabel.insetMargin, c.margin);
        // Half the height gives fully round ends. Untagged names have the same radius, but with no
        // valid background colour nothing of it shows.
        EXPECT_EQ(row.nameLabel.cornerRadius, name.height() / 2);
        EXPECT_EQ(name.left(), row.thumbImageView.frame.right());
        EXPECT_LE(name.right(), row.infoLabel.frame.left() + 0.01);
        EXPECT_NEAR(name.center().y(), 22, 0.01);
        EXPECT_LE(name.height(), 24);
        const QStringList lines = row.nameLabel.visibleLines();
        ASSERT_EQ(lines.size(), 1);
        // A cut name ends in the ellipsis character U+2026, and a name that fits must not.
        EXPECT_EQ(lines.first().endsWith(QChar(0x2026)), c.cut);
        // The text must fit between the margins on both sides: a tagged name loses 16 points of
        // its label's width, a plain one 4. Half a point is allowed for font measuring.
        EXPECT_LE(QFontMetricsF(row.nameLabel.font).horizontalAdvance(lines.first()), name.width() - 2 * c.margin + 0.5);
        if (!c.cut) {
            EXPECT_EQ(lines.first(), QStringLiteral("Report"));
        }
        EXPECT_EQ(row.nameLabel.backgroundColor.isValid(), c.tagged);
    }
}

TEST_F(FileCellsTest, AGridPdfWithoutACoverAsksForOneOnlyWhileCoversAreOn)
{
    const QString path = AppPaths::documents() + QStringLiteral("/Report.pdf");
    ASSERT_TRUE(TestSupport::writeFile(path, "%PDF-1.4\n"));
    QYLThumbnailQueue &queue = QYLThumbnailQueue::shareQueue();
    struct Case { const char *what; qint64 setting; bool list; bool queued; };
    // All three cases use the same path, so the one that queues it comes last; earlier, its
    // pending entry would show up in the others.
    const Case cases[] = {
        {"grid, covers off", 0, false, false},
        {"list, covers on", 1, true, false},
        {"grid, covers on", 1, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), c.setting);
        std::unique_ptr<QYLFileCell> cell(c.list ? static_cast<QYLFileCell *>(new QYLListFileCell) : new QYLGridFileCell);
        cell->setFile(entity(QStringLiteral("Report.pdf")));
        EXPECT_EQ(queue.isPending(path), c.queued);
        // Even when a cover has been asked for, the plain PDF icon stands in the cell meanwhile.
        EXPECT_EQ(cell->thumbImageView.image,
                  QYLNamedImage::imageNamed(c.list ? QStringLiteral("list-file-icon-pdf") : QStringLiteral("thumbnail-file-icon-pdf")));
    }
}

TEST_F(FileCellsTest, PaintedCellsShowTheTagTheCheckboxAndTheSelection)
{
    // A grid PDF with a cover and a tag, a favourite in edit mode, a folder row, a zip row.
    const QString pdf = AppPaths::documents() + QStringLiteral("/Tagged report.pdf");
    ASSERT_TRUE(TestSupport::writeFile(pdf, "%PDF-1.4\n"));
    QImage cover(128, 128, QImage::Format_ARGB32);
    cover.fill(QColor(30, 60, 200));
    // The cover is put where the queue keeps the one for this PDF, so the cell finds it ready
    // although covers are off. PNG is lossless, which allows an exact colour check below.
    const QString coverPath = QYLThumbnailQueue::shareQueue().thumbnailPathForPDFPath(pdf);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(coverPath).absolutePath()));
    ASSERT_TRUE(cover.save(coverPath, "PNG"));
    const QColor tag(90, 200, 90);
    QYLEntityFilePtr tagged = entity(QStringLiteral("Tagged report.pdf"));
    tagged->setColoredTag(QYLColor::fromQColor(tag));
    tagged->setLastModified(QDateTime::currentDateTime());

    QYLGridFileCell grid;
    grid.setBounds(QSizeF(145, 228));
    grid.setFile(tagged);
    // Nothing has called layoutIfNeeded on this cell; painting brings the layout up to date, so
    // frames are read after the grab.
    QImage image = grab(grid);
    EXPECT_EQ(QColor(image.pixel(grid.thumbImageView.frame.center().toPoint())), QColor(30, 60, 200));
    const QRectF name = grid.nameLabel.frame;
    EXPECT_TRUE(near(image.pixel(int(name.left() + 1.5), int(name.center().y())), tag));
    EXPECT_EQ(QColor(image.pixel(2, 2)), QColor(Qt::white));

    // Selected outside edit mode: orange at 0.6 fades in over white.
    grid.setSelected(true);
    // The selection fades in, so a grab before full opacity would catch a paler mix. At the end,
    // orange (255, 133, 0) at 0.6 over white gives green 0.6 * 133 + 0.4 * 255 = 182 and blue 102.
    ASSERT_TRUE(TestSupport::waitFor([&] { return grid.selectionOpacity() == 1; }));
    image = grab(grid);
    EXPECT_TRUE(near(image.pixel(2, 2), QColor(255, 182, 102))) << QColor(image.pixel(2, 2)).name().toStdString();

    // A favourite in edit mode, selected: the checked box at the top right, grey behind.
    QYLEntityFilePtr favourite = entity(QStringLiteral("Starred.txt"));
    favourite->setIsFavorite(true);
    QYLGridFileCell starred;
    starred.setBounds(QSizeF(145, 228));
    starred.setFile(favourite);
    starred.setEditing(true, true);
    starred.setSelected(true);
    // The checkbox fades in as well, and its colours can be compared once it is opaque.
    ASSERT_TRUE(TestSupport::waitFor([&] { return starred.checkboxImageView->opacity == 1; }));
    image = grab(starred);
    const QRectF box = starred.checkboxImageView->frame;
    EXPECT_EQ(box.topRight(), QPointF(145, 0));
    EXPECT_TRUE(near(image.pixel(int(box.left() + 3), int(box.center().y())), QColor(255, 133, 0)));
    // In edit mode the selection is shown by the checkbox and a light grey ground instead of the
    // orange.
    EXPECT_TRUE(near(image.pixel(2, 100), QColor(244, 244, 244)));
    EXPECT_TRUE(near(image.pixel(starred.starImageView->frame.center().toPoint()), QColor(255, 133, 0)));

    // A folder and a zip in the grid: their drawn images, centred under the top.
    struct Icon { const char *name; bool folder; QColor colour; };
    for (const Icon &icon : {Icon{"Work", true, QColor(115, 170, 230)}, Icon{"Archive.zip", false, QColor(130, 110, 90)}}) {
        SCOPED_TRACE(icon.name);
        QYLGridFileCell cell;
        cell.setBounds(QSizeF(145, 228));
        cell.setFile(entity(QString::fromLatin1(icon.name), icon.folder));
        image = grab(cell);
        const QRectF thumb = cell.thumbImageView.frame;
        EXPECT_EQ(thumb.center().x(), 72.5);
        // The search accepts one matching pixel anywhere in the thumbnail, so it does not depend
        // on the exact shape drawn. Its tolerance of 4 is tighter than the default, and both loops
        // stop at the first match.
        bool found = false;
        for (int y = int(thumb.top()); y < int(thumb.bottom()) && !found; ++y)
            for (int x = int(thumb.left()); x < int(thumb.right()) && !found; ++x) found = near(image.pixel(x, y), icon.colour, 4);
        EXPECT_TRUE(found);
        EXPECT_TRUE(cell.infoLabel.text.isEmpty());
    }

    // Rows: a tagged PDF, a folder with its arrow, a zip in edit mode.
    QYLListFileCell row;
    row.setBounds(QSizeF(360, 44));
    tagged->setTotalBytes(4096);
    row.setFile(tagged);
    image = grab(row);
    const QRectF pill = row.nameLabel.frame;
    // Half the height in from the left is where the round end turns into the straight top edge,
    // and 2 points down is still above the letters, so this pixel is pure tag colour.
    EXPECT_TRUE(near(image.pixel(int(pill.left() + pill.height() / 2), int(pill.top() + 2)), tag));
    // Row 43 is the last of the 44 pixel rows, where the grey separator runs.
    EXPECT_TRUE(near(image.pixel(10, 43), QColor(212, 212, 212)));

    QYLListFileCell folderRow;
    folderRow.setBounds(QSizeF(360, 44));
    folderRow.setFile(entity(QStringLiteral("Work"), true));
    image = grab(folderRow);
    EXPECT_NE(QColor(image.pixel(folderRow.accessoryFrame().center().toPoint())), QColor(Qt::white));

    QYLListFileCell zipRow;
    zipRow.setBounds(QSizeF(360, 44));
    QYLEntityFilePtr zip = entity(QStringLiteral("Archive.zip"));
    zip->setTotalBytes(123456);
    zipRow.setFile(zip);
    zipRow.setEditing(true);
    zipRow.setSelected(false);
    image = grab(zipRow);
    const QRectF rowBox = zipRow.checkboxImageView->frame;
    EXPECT_EQ(rowBox.left(), 5);
    EXPECT_NEAR(rowBox.center().y(), 22, 0.5);
    // An unchecked box has a pale outline, so the check is that some channel differs from white by
    // more than 20.
    EXPECT_FALSE(near(image.pixel(int(rowBox.left() + 1), int(rowBox.center().y())), QColor(Qt::white), 20));
    // The zip icon (its brown band) right of the checkbox.
    const QRectF icon = zipRow.thumbImageView.frame.translated(zipRow.contentViewFrame().topLeft());
    bool band = false;
    for (int y = int(icon.top()); y < int(icon.bottom()) && !band; ++y)
        for (int x = int(icon.left()); x < int(icon.right()) && !band; ++x) band = near(image.pixel(x, y), QColor(130, 110, 90), 4);
    EXPECT_TRUE(band);
    EXPECT_GE(icon.left(), rowBox.right());
}
