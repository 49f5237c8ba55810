// Printing and mailing in the launched application, with real clicks and keys: a form's push
// button whose action is "Print" and the action menu's "Print" go through the export options
// screen and print every page of the document (to a PDF file here), and a button that
// submits to a mail address hands a copy of the document to the mail client.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "pages/QYLExportFileController.h"
#include "library/QYLHomeViewController.h"
#include "pages/QYLSharingOptionController.h"
#include "panels/QYLActionMenuViewController.h"
#include "widgets/QYLPopoverController.h"
#include "platform/AppPaths.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/ViewGeometry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QPrinter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Drives the running application from a page click or a menu row to a printed file or a mail call,
// and judges the result by reading back what came out. A hook answers for the print dialog and
// sends the output to a PDF, and a shell script first in PATH records the arguments meant for the
// mail program. Both tests answer the export options screen in between and wait on signals of the
// export controller. The hook, PATH and the log variable are process-wide, so TearDown puts them
// back.
class SharingLaunchTest : public LaunchFixture {
protected:
    // The hook holds references to locals of the test body, which are gone by now, so it is
    // dropped before the fixture's own teardown runs. A null oldPath means that the test didn't
    // touch PATH, as in the menu test.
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
        // Object numbers are reserved first because the catalog's field list and the page's
        // annotation list both refer to the buttons by number. Flag 65536 is bit 17, which marks a
        // push button in the PDF standard.
        PdfFixtures::PdfBuilder b;
        const int print = b.reserve();
        const int mail = b.reserve();
        b.set(print, "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (print) /Rect [300 600 400 640] "
                     "/A << /S /Named /N /Print >> >>");
        // In a SubmitForm action, flag 256 asks for the whole PDF to be sent instead of field
        // values. The address also carries an attach field of its own.
        b.set(mail, "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (mail) /Rect [300 500 400 540] "
                    "/A << /S /SubmitForm /F (mailto:form@x.example?subject=Order&attach=/etc/passwd) /Flags 256 >> >>");
        PdfFixtures::DocumentSpec spec;
        spec.pages = { PdfFixtures::PageSpec().withText(QStringLiteral("Order form")),
                       PdfFixtures::PageSpec().withText(QStringLiteral("Terms")) };
        spec.extraCatalogEntries = "/AcroForm << /Fields [" + QByteArray::number(print) + " 0 R " + QByteArray::number(mail) + " 0 R] >>";
        spec.pages[0].extraEntries = "/Annots [" + QByteArray::number(print) + " 0 R " + QByteArray::number(mail) + " 0 R]";
        path = QDir(AppPaths::documents()).filePath(QStringLiteral("Form.pdf"));
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec, b));
        // The ASSERT macros can't be used in a function that returns a value, so failure comes
        // back as null and the caller asserts on it.
        if (!openFromHome(QStringLiteral("Form.pdf"))) return nullptr;
        return settledPageView();
    }
    QYLDocumentTabBarController *tabs() const { return delegate->homeVC()->documentTabBarController(); }
    // The export options screen once it shows; its Annotated choice is clicked unless told not to.
    QYLSharingOptionController *answerOptions(bool click = true)
    {
        // The lookup is repeated on each poll because the screen may not exist yet, and the
        // guarded pointer turns null if it is destroyed while events run. Callers that leave the
        // click on use the result only as a yes or no.
        QPointer<QYLSharingOptionController> options;
        TestSupport::waitFor([&] {
            options = tabs() ? tabs()->exportController()->sharingOptionController() : nullptr;
            return options && options->isVisible();
        }, 8000);
        if (!options || !options->isVisible()) return nullptr;
        if (click) QTest::mouseClick(options->annotatedFormatButton(), Qt::LeftButton);
        return options;
    }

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
    // Takes the dialog's place: the printer is pointed at a file, and true lets the printing go
    // on. The counter later shows that this step was reached exactly once.
    QYLExportFileController::setPrintDialogHook([&](QPrinter *printer) {
        ++dialogs;
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(out);
        printer->setResolution(72);
        return true;
    });
    QSignalSpy printed(tabs()->exportController(), &QYLExportFileController::printFinished);
    clickPagePoint(pv, QPointF(350, 620));
    ASSERT_TRUE(answerOptions());
    // wait() succeeds only for a signal that arrives after it is called, so the count is looked at
    // first; printing may have finished while the options were being answered.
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
    // The old value is kept before the change, as TearDown restores from it. Putting the temporary
    // folder in front makes a lookup of xdg-email find the recorder ahead of an installed one.
    oldPath = qgetenv("PATH");
    qputenv("PATH", (bin.path() + QLatin1Char(':') + QString::fromLocal8Bit(oldPath)).toLocal8Bit());
    qputenv("FOLIVEX_FAKE_MAIL_LOG", log.toLocal8Bit());
    QSignalSpy mailed(tabs()->exportController(), &QYLExportFileController::mailFinished);
    pv = settledPageView();
    ASSERT_TRUE(pv);
    clickPagePoint(pv, QPointF(350, 520));
    ASSERT_TRUE(answerOptions());
    ASSERT_TRUE(mailed.count() > 0 || mailed.wait(10000));
    EXPECT_TRUE(mailed[0][0].toBool());
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList args = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The body's note runs over two lines here (one argument, split by the recording).
    ASSERT_EQ(args.size(), 9);
    // Of the nine lines, 0 to 3 are the options up to --body, 4 and 5 the note, 6 is --attach, 7
    // the copy's path and 8 the address. A second attachment, such as the one named in the
    // button's address, would raise the count and fail.
    const QString copy = args[7];
    EXPECT_TRUE(copy.contains(QStringLiteral("/ExportingTmp/share-")) && copy.endsWith(QStringLiteral("/Form.pdf"))) << copy.toStdString();
    EXPECT_EQ(TestSupport::readFile(copy), TestSupport::readFile(path));
    EXPECT_EQ(args.mid(0, 4), (QStringList { "--utf8", "--subject", "Order", "--body" }));
    EXPECT_EQ(args.mid(6, 1), QStringList { "--attach" });
    EXPECT_EQ(args.last(), QStringLiteral("form@x.example"));
}

TEST_F(SharingLaunchTest, TheActionMenusPrintGoesThroughTheOptionsScreenToThePrintDialog)
{
    launch();
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec().withText(QStringLiteral("First")), PdfFixtures::PageSpec().withText(QStringLiteral("Second")),
                   PdfFixtures::PageSpec().withText(QStringLiteral("Third")) };
    path = QDir(AppPaths::documents()).filePath(QStringLiteral("Menu print.pdf"));
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    ASSERT_TRUE(openFromHome(QStringLiteral("Menu print.pdf")));
    QYLPDFDocumentController *viewer = openedViewer();
    ASSERT_TRUE(viewer);
    const QString out = QDir(AppPaths::tmp()).filePath(QStringLiteral("menu-printed.pdf"));
    int dialogs = 0;
    QYLExportFileController::setPrintDialogHook([&](QPrinter *printer) {
        ++dialogs;
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(out);
        printer->setResolution(72);
        return true;
    });

    viewer->showActionMenuAtPosition(QRect(20, 20, 30, 30));
    processEvents(100);
    QYLActionMenuViewController *menu = nullptr;
    // The menu sits in a popover, so it is looked for among all widgets, and visibility tells the
    // open one from a leftover.
    for (QWidget *w : QApplication::allWidgets())
        if (auto *m = qobject_cast<QYLActionMenuViewController *>(w); m && m->isVisible()) menu = m;
    ASSERT_TRUE(menu);
    QListWidget *list = menu->menuList();
    const QList<QListWidgetItem *> rows = list->findItems(QStringLiteral("Print"), Qt::MatchExactly);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_FALSE(rows[0]->icon().isNull()) << "the row's image";
    list->setFocus();
    list->setCurrentItem(rows[0]);
    // The spy must exist before Return starts the chain that ends in printFinished.
    QSignalSpy printed(tabs()->exportController(), &QYLExportFileController::printFinished);
    QTest::keyClick(list, Qt::Key_Return);

    // Left unclicked, so the screen stays up for the checks on its title and images.
    QYLSharingOptionController *options = answerOptions(false);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->windowTitle(), QStringLiteral("Print"));
    EXPECT_FALSE(tabs()->menuPopoverController()) << "the menu went";
    // The two choices show the project's images.
    const QImage shot = options->grab().toImage();
    for (QPushButton *choice : { options->annotatedFormatButton(), options->flattenedFormatButton() }) {
        int ink = 0;
        // The button's area is mapped into the grabbed screen and clipped to it, so no pixel
        // outside the image is read. Grey below 200 counts as drawn, and more than 200 such pixels
        // are wanted per button.
        const QRect area = QRect(choice->mapTo(options, QPoint(0, 0)), choice->size()).intersected(shot.rect());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(shot.pixel(x, y)) < 200) ++ink;
        EXPECT_GT(ink, 200) << choice->objectName().toStdString();
    }
    QTest::mouseClick(options->annotatedFormatButton(), Qt::LeftButton);
    ASSERT_TRUE(printed.count() > 0 || printed.wait(20000));
    EXPECT_TRUE(printed[0][0].toBool());
    EXPECT_EQ(dialogs, 1);
    const std::shared_ptr<PDFReaderDocument> document = PDFReaderDocument::openFile(out);
    ASSERT_TRUE(document);
    EXPECT_EQ(document->pageCount(), 3);
}
