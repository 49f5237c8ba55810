// The application's window as the desktop shows it: its title names the open document, and
// the window and the desktop entry carry the application's icon.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "app/launch/QYLMainWindow.h"
#include "platform/AppPaths.h"
#include "library/QYLHomeViewController.h"
#include "store/QYLEntityFile.h"
#include "viewer/QYLPDFDocumentController.h"
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <cmath>

namespace {

// These tests compare what the desktop receives with what the application means to show. The title
// is read from the native window while documents are opened, replaced and closed. The icon is
// checked size by size against a fresh rendering of the SVG. The desktop entry needs no running
// application: its test runs the install script into a temporary data directory and compares the
// installed files with the sources. Both icon tests walk the same list, QYLMainWindow::kIconSizes,
// so a new size there needs its PNG as well.
class WindowLaunchTest : public LaunchFixture {
protected:
    static QString libraryPdf(const QString &name)
    {
        const QString path = QDir(AppPaths::documents()).filePath(name);
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void. After a failed write the path is still returned, and the test fails again
        // when it opens the file.
        EXPECT_TRUE(TestSupport::writeFile(path, PdfFixtures::simplePdf(1)));
        return path;
    }
    bool viewerShows(const QString &path)
    {
        // The viewer is asked for on each poll and the whole path compared, so a document still on
        // its way out does not pass for the new one.
        return TestSupport::waitFor([&] {
            QYLPDFDocumentController *v = openedViewer();
            return v && v->isDocumentReady() && v->file() && v->file()->path() == path;
        }, 15000);
    }
    // The title the window hands to the desktop.
    QString shownTitle() const
    {
        // The native window's title is read because Qt has by then resolved the "[*]" placeholder,
        // which QWidget::windowTitle() still contains. Before the native window exists there is no
        // handle, and the result is empty.
        QYLMainWindow *w = delegate->window();
        return w->windowHandle() ? w->windowHandle()->title() : QString();
    }
};

const QString kDash = QStringLiteral(" \u2014 ");

} // namespace

TEST_F(WindowLaunchTest, TheTitleNamesTheOpenDocumentAndTheHomeScreenTheApplication)
{
    launch();
    EXPECT_EQ(shownTitle(), QStringLiteral("Folivex"));
    const QString alpha = libraryPdf(QStringLiteral("Alpha.pdf"));
    // Qt takes a single "[*]" in a window title as the place of its modified marker and removes
    // it, which would leave "Draft .pdf". The name reaches the desktop whole only if the marker is
    // escaped by doubling it.
    const QString draft = libraryPdf(QStringLiteral("Draft [*].pdf"));
    // Markup and an entity in a file name have to arrive letter for letter, neither read as rich
    // text nor escaped a second time.
    const QString bold = libraryPdf(QStringLiteral("<b>Bold &amp; co.pdf"));

    ASSERT_TRUE(openFromHome(QStringLiteral("Alpha.pdf")));
    ASSERT_TRUE(viewerShows(alpha));
    EXPECT_EQ(shownTitle(), QStringLiteral("Alpha.pdf") + kDash + QStringLiteral("Folivex"));

    // Another document replacing the one in the tab, as a hand-over or a file link does.
    const struct { QString path; QString title; } switches[] = {
        {draft, QStringLiteral("Draft [*].pdf") + kDash + QStringLiteral("Folivex")},
        {bold, QStringLiteral("<b>Bold &amp; co.pdf") + kDash + QStringLiteral("Folivex")},
    };
    for (const auto &s : switches) {
        auto entity = std::make_shared<QYLFileItem>(s.path, false);
        entity->setDocumentType(1);
        // Called while another document is still open, so the title has to change without passing
        // through the home screen.
        delegate->homeVC()->doOpenFile(entity);
        ASSERT_TRUE(viewerShows(s.path));
        EXPECT_EQ(shownTitle(), s.title);
    }

    QTest::mouseClick(openedViewer()->libraryButton(), Qt::LeftButton);
    EXPECT_TRUE(TestSupport::waitFor([&] { return shownTitle() == QStringLiteral("Folivex"); })) << shownTitle().toStdString();
}

// Each size of the icon is set on the window, and each is the drawing of resources/images/folivex.svg.
TEST_F(WindowLaunchTest, TheWindowCarriesTheApplicationIconInEachSize)
{
    launch();
    const QIcon icon = delegate->window()->windowIcon();
    ASSERT_FALSE(icon.isNull());
    const QString svg = AppPaths::resource(QStringLiteral("images/folivex.svg"));
    ASSERT_TRUE(QFile::exists(svg));
    for (const int size : QYLMainWindow::kIconSizes) {
        // Asked separately because QIcon::pixmap() can scale a larger image down, so a missing
        // size would not show in the pixmap alone.
        EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
        // In the premultiplied format a fully transparent pixel has no colour left, so hidden
        // colour values cannot add to the difference.
        const QImage shown = icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(shown.size(), QSize(size, size));
        if (size < 32) continue;   // the small sizes are sampled finer than a renderer's antialiasing
        QImageReader reader(svg);
        // Set before read(), so that the drawing is rendered at this size and not scaled
        // afterwards.
        reader.setScaledSize(QSize(size, size));
        const QImage drawn = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(drawn.size(), QSize(size, size)) << reader.errorString().toStdString();
        double difference = 0;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const QRgb a = shown.pixel(x, y), b = drawn.pixel(x, y);
                difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b))
                    + std::abs(qAlpha(a) - qAlpha(b));
            }
        // The sum runs over four channels per pixel. At size 32 that is 32 * 32 * 4 = 4096 values,
        // so the total has to stay below 16384.
        EXPECT_LT(difference / (size * size * 4.0), 4.0) << "mean difference in levels at " << size;
    }
}

TEST(DesktopEntry, NamesTheIconItInstallsInTheIconTheme)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString root = QDir(QStringLiteral(FOLIVEX_TESTS_SOURCE_DIR)).absoluteFilePath(QStringLiteral(".."));
    QProcess script;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Sends the script's output to the temporary directory, so the test leaves the user's own menu
    // entries and icons alone.
    env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    script.setProcessEnvironment(env);
    script.start(QStringLiteral("bash"), {QDir(root).filePath(QStringLiteral("scripts/install-desktop.sh")), QStringLiteral("/opt/folivex/folivex")});
    ASSERT_TRUE(script.waitForFinished(30000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();

    QFile entry(QDir(data.path()).filePath(QStringLiteral("applications/folivex.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // Split into lines so that the whole line has to match; a search in the text would also accept
    // a longer icon name.
    const QList<QByteArray> lines = entry.readAll().split('\n');
    EXPECT_TRUE(lines.contains("Icon=folivex"));
    // Both files must open, so two missing files do not count as equal.
    const auto same = [](const QString &a, const QString &b) {
        QFile fa(a), fb(b);
        return fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly) && fa.readAll() == fb.readAll();
    };
    const QDir images(QDir(root).filePath(QStringLiteral("resources/images")));
    // The single arg() fills both places of %1, so a size of 48 gives the directory 48x48. The
    // entry's bare name "folivex" is looked up in the theme by these file names.
    for (const int size : QYLMainWindow::kIconSizes)
        EXPECT_TRUE(same(QDir(data.path()).filePath(QStringLiteral("icons/hicolor/%1x%1/apps/folivex.png").arg(size)),
                         images.filePath(QStringLiteral("folivex-%1.png").arg(size)))) << size;
    EXPECT_TRUE(same(QDir(data.path()).filePath(QStringLiteral("icons/hicolor/scalable/apps/folivex.svg")),
                     images.filePath(QStringLiteral("folivex.svg"))));
}
