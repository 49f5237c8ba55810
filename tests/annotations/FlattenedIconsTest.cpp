// A flattened copy made with the application's drawers: notes and sounds are left out,
// shapes are drawn, and the watermark drawer paints its text over the page, as Poppler
// renders the copy.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "platform/UserDefaults.h"
#include "store/QYLLocalFileManager.h"

#include <QColor>
#include <QDir>
#include <QFont>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Gives a null image when the tool can't be run, takes over a minute or exits with an error, so
// callers must check the size before reading pixels. At 72 dots per inch one pixel is one PDF
// point, which lets the test use page coordinates directly. The picture is loaded into memory
// before `dir` goes out of scope and deletes the folder.
QImage pdftoppm(const QString &path)
{
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("page"));
    QProcess p;
    p.start(QStringLiteral("pdftoppm"), { QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                                          path, prefix });
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return QImage();
    // With -singlefile the output name is the prefix plus .png, with no page number added.
    return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

QString pdftotext(const QString &path)
{
    QProcess p;
    // The dash sends the text to standard output instead of a file beside the PDF.
    p.start(QStringLiteral("pdftotext"), { path, QStringLiteral("-") });
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// QRect's bottom() and right() are the last row and column inside it, hence the <= in both loops.
// The area must lie within the image, as pixel() needs valid coordinates.
int count(const QImage &image, const QRect &area, const std::function<bool(QRgb)> &ink)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += ink(image.pixel(x, y));
    return n;
}

} // namespace

TEST(FlattenedIcons, NotesAndSoundsLeftOutWatermarkDrawnOverThePage)
{
    TestSupport::freshHome();
    const auto library = QYLLocalFileManager::defaultManager();
    ASSERT_TRUE(QDir().mkpath(library->rootPath()));
    UserDefaults::standard().setBool(QStringLiteral("QYLOutlineExportOption"), false);
    UserDefaults::standard().setBool(QStringLiteral("QYLNoteExportOption"), true);   // no note list pages

    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec()
                       .withSize({ 400, 400 })
                       .withAnnotation("<< /Type /Annot /Subtype /Square /Rect [20 20 80 80] /C [0 0 1] /IC [0 0 1] >>")
                       .withAnnotation("<< /Type /Annot /Subtype /Text /Rect [300 300 324 324] /C [0 0 1] >>")
                       .withAnnotation("<< /Type /Annot /Subtype /Sound /Rect [300 20 324 44] >>") };
    const QString from = QDir(library->rootPath()).filePath(QStringLiteral("icons.pdf"));
    ASSERT_TRUE(PdfFixtures::writePdf(from, spec));
    const QString to = QDir(TestSupport::home()).filePath(QStringLiteral("flat.pdf"));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(50);
    const QVariantMap watermark { { QStringLiteral("content"), QStringLiteral("DRAFT") },
                                  { QStringLiteral("color"), QColor(Qt::red) },
                                  { QStringLiteral("font"), font },
                                  { QStringLiteral("fontMode"), 1 },
                                  { QStringLiteral("opacity"), 100 },
                                  { QStringLiteral("position"), QSizeF(0.5, 0.5) },
                                  { QStringLiteral("location"), QVariantList { false } } };
    ASSERT_EQ(library->exportFlatenPDFFileWithID(from, to, QString(), watermark, {}), 1);
    EXPECT_TRUE(pdftotext(to).contains(QStringLiteral("DRAFT")));
    const QImage page = pdftoppm(to);
    // A null image has size 0 by 0, so this also stops the test when rendering failed.
    ASSERT_EQ(page.size(), QSize(400, 400));
    auto blue = [](QRgb c) { return qBlue(c) > 200 && qRed(c) < 80; };
    auto red = [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80; };
    auto notWhite = [](QRgb c) { return qRed(c) < 245 || qGreen(c) < 245 || qBlue(c) < 245; };
    // PDF y runs up and image rows run down: y 20 to 80 on a 400 point page becomes rows 320 to
    // 380. The area sits 5 pixels inside the square and holds 2500 pixels.
    EXPECT_GT(count(page, QRect(25, 325, 50, 50), blue), 2000) << "the square";
    // The note's Rect covers columns 300 to 324 and rows 76 to 100; the area adds 4 pixels on each
    // side.
    EXPECT_EQ(count(page, QRect(296, 72, 32, 32), notWhite), 0) << "no note";
    EXPECT_EQ(count(page, QRect(296, 352, 32, 32), notWhite), 0) << "no sound";
    // Fit mode at 50 %: the word spans about half the page's width, around its middle.
    QRect ink;
    // Uniting with a null QRect yields the other one, so the box starts at the first red pixel and
    // stays null if there is none.
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (red(page.pixel(x, y))) ink |= QRect(x, y, 1, 1);
    ASSERT_FALSE(ink.isNull());
    // Half of 400 is 200, for the width and for both centre coordinates.
    EXPECT_NEAR(ink.width(), 200, 20);
    EXPECT_NEAR(ink.center().x(), 200, 6);
    EXPECT_NEAR(ink.center().y(), 200, 10);
}
