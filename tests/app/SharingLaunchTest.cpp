// Printing and mailing from a form in the launched application, with real clicks: a push
// button whose action is "Print" prints every page of the document (to a PDF file here),
// and one that submits to a mail address hands the document to the mail client.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "pages/QYLExportFileController.h"
#include "library/QYLHomeViewController.h"
#include "platform/AppPaths.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "viewer/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/ViewGeometry.h"

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class SharingLaunchTest : public LaunchFixture {
protected:
    void TearDown() override
    {
        QYLExportFileController::setPrintDialogHook({});
        if (!oldPath.isNull()) qputenv("PATH", oldPath);
        qunsetenv("FOLIVEX_FAKE_MAIL_LOG");
        LaunchFixture::TearDown();
    }
    // Two pages; on the first a "Print" button and a button submitting to a mail address.
    QYLPDFPageView *openForm()
    {
        PdfFixtures::PdfBuilder b;
        const int print = b.reserve();
        const int mail = b.reserve();
        b.set(print, "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (print) /Rect [300 600 400 640] "
                     "/A << /S /Named /N /Print >> >>");
        b.set(mail, "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (mail) /Rect [300 500 400 540] "
                    "/A << /S /SubmitForm /F (mailto:form@x.example?subject=Order&attach=/etc/passwd) >> >>");
        PdfFixtures::DocumentSpec spec;
        spec.pages = { PdfFixtures::PageSpec().withText(QStringLiteral("Order form")),
                       PdfFixtures::PageSpec().withText(QStringLiteral("Terms")) };
        spec.extraCatalogEntries = "/AcroForm << /Fields [" + QByteArray::number(print) + " 0 R " + QByteArray::number(mail) + " 0 R] >>";
        spec.pages[0].extraEntries = "/Annots [" + QByteArray::number(print) + " 0 R " + QByteArray::number(mail) + " 0 R]";
        path = QDir(AppPaths::documents()).filePath(QStringLiteral("Form.pdf"));
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec, b));
        if (!openFromHome(QStringLiteral("Form.pdf"))) return nullptr;
        return settledPageView();
    }
    QYLDocumentTabBarController *tabs() const { return delegate->homeVC()->documentTabBarController(); }

    QString path;
    QByteArray oldPath;
};

TEST_F(SharingLaunchTest, AFormsPrintButtonPrintsEveryPageAndItsMailButtonAttachesTheDocument)
{
    launch();
    QYLPDFPageView *pv = openForm();
    ASSERT_TRUE(pv);
    ASSERT_TRUE(tabs());

    const QString out = QDir(AppPaths::tmp()).filePath(QStringLiteral("form-printed.pdf"));
    int dialogs = 0;
    QYLExportFileController::setPrintDialogHook([&](QPrinter *printer) {
        ++dialogs;
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(out);
        printer->setResolution(72);
        return true;
    });
    QSignalSpy printed(tabs()->exportController(), &QYLExportFileController::printFinished);
    clickPagePoint(pv, QPointF(350, 620));
    ASSERT_TRUE(printed.count() > 0 || printed.wait(20000));
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(printed[0][0].toBool());
    const std::shared_ptr<PDFReaderDocument> document = PDFReaderDocument::openFile(out);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->pageCount(), 2);

    // The mail button: a recording xdg-email gets the document and the plain fields.
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QString log = bin.filePath(QStringLiteral("argv"));
    ASSERT_TRUE(TestSupport::writeFile(bin.filePath(QStringLiteral("xdg-email")),
                                       "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$FOLIVEX_FAKE_MAIL_LOG\"\n"));
    QFile::setPermissions(bin.filePath(QStringLiteral("xdg-email")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    oldPath = qgetenv("PATH");
    qputenv("PATH", (bin.path() + QLatin1Char(':') + QString::fromLocal8Bit(oldPath)).toLocal8Bit());
    qputenv("FOLIVEX_FAKE_MAIL_LOG", log.toLocal8Bit());
    QSignalSpy mailed(tabs()->exportController(), &QYLExportFileController::mailFinished);
    pv = settledPageView();
    ASSERT_TRUE(pv);
    clickPagePoint(pv, QPointF(350, 520));
    ASSERT_TRUE(mailed.count() > 0 || mailed.wait(10000));
    EXPECT_TRUE(mailed[0][0].toBool());
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList args = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(args, (QStringList { "--utf8", "--subject", "Order", "--attach", QFileInfo(path).canonicalFilePath(), "form@x.example" }));
}
