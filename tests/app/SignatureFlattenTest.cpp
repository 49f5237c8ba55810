// A signature placed through its widget, saved, then exported as a flattened copy: the copy
// shows the ink where the widget was, as another reader draws the page.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "forms/QYLAcroForm.h"
#include "forms/QYLFormWidgets.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "store/QYLLocalFileManager.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Page 1 at 72 dpi, as pdftoppm draws it.
QImage renderFirstPage(const QString &path)
{
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("page"));
    QProcess process;
    process.start(QStringLiteral("pdftoppm"), { QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                                                QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), path, prefix });
    process.waitForFinished(60000);
    return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(SignatureFlatten, AFlattenedCopyOfASignedFieldShowsItsInk)
{
    TestSupport::freshHome();
    AppPaths::ensureFolders();
    QYLAcroForm::install();
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec().withAnnotation("<< /Type /Annot /Subtype /Widget /FT /Sig /T (sign) /F 4 "
                                                          "/Rect [100 400 300 440] /P %PAGE% >>") };
    // The field list names the widget's object, numbered as the fixture writes it.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d+) 0 obj\\s*<< /Type /Annot /Subtype /Widget"))
                                          .match(QString::fromLatin1(PdfFixtures::makePdf(spec)));
    ASSERT_TRUE(m.hasMatch());
    spec.extraCatalogEntries = "/AcroForm << /Fields [" + m.captured(1).toLatin1() + " 0 R] >>";
    const QString file = QDir(AppPaths::documents()).filePath(QStringLiteral("Signed.pdf"));
    ASSERT_TRUE(PdfFixtures::writePdf(file, spec));
    {
        auto doc = QYLPDFDocument::create(file);
        ASSERT_TRUE(doc && doc->getAcroForm());
        const QYLPDFPagePtr page = doc->loadPage(0);
        const auto widgets = page->getPageWidget();
        ASSERT_TRUE(widgets && widgets->size() == 1);
        auto *w = dynamic_cast<QYLFormWidgetSign *>(widgets->at(0).get());
        ASSERT_TRUE(w);
        // A thick horizontal stroke across the pad's middle.
        w->saveSignatureWithData(QVariantMap { { "Rect", QVariantList { 0.0, 0.0, 300.0, 100.0 } },
                                               { "InkList", QVariantList { QVariant(QVariantList { 0.0, 50.0, 300.0, 50.0 }) } },
                                               { "C", QVariantList { 0.0, 0.0, 0.0 } },
                                               { "BS", QVariantMap { { "W", 4.0 } } } });
        ASSERT_TRUE(page->updateFormChangeIntoDatabase());
        ASSERT_TRUE(doc->saveChangeAndReopen(0));
    }
    const QString out = QDir(AppPaths::tmp()).filePath(QStringLiteral("flat.pdf"));
    ASSERT_EQ(QYLLocalFileManager::defaultManager()->exportFlatenPDFFileWithID(file, out, QString(), QVariantMap(), {}), 1);
    const QImage page = renderFirstPage(out);
    ASSERT_FALSE(page.isNull());
    // The stroke lies across the widget's middle (page y 420: row 792 - 420), centred on it:
    // the pad's 300 x 100 becomes 120 x 40 points from x 140 to 260, and the stroke's round
    // caps reach 2 points further.
    int dark = 0, outside = 0;
    for (int x = 100; x < 300; ++x) {
        const QColor c = page.pixelColor(x, 792 - 420);
        (x >= 137 && x < 263 ? dark : outside) += qGray(c.rgb()) < 100;
    }
    EXPECT_GT(dark, 100) << "the ink";
    EXPECT_EQ(outside, 0) << "only where it was placed";
}
