// Printing and mailing the open document through its tab container: the changes saved
// first, the export options answered, the pages printed to a PDF file, the mail handed to a
// recording xdg-email (a copy of the document attached, only the plain mailto fields, every
// value an argument of its own), the fallback without a working mail client, and the form's
// print and mail actions.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "pages/QYLExportFileController.h"
#include "annotations/drawers/QYLAnnotationDrawers.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderRenderer.h"
#include "widgets/AlertView.h"
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace PdfFixtures;

namespace {

// Writes a PDF of `pages` pages below the documents store, creating the folders that `relative`
// names. The spec's own page list is cleared first, so the count is exactly `pages`, and each page
// carries its number as text, which inkOfPage later finds as dark pixels. A failed write is
// recorded by EXPECT and the path is still returned.
QString writeDoc(const QString &relative, int pages)
{
    DocumentSpec spec;
    spec.pages.clear();
    for (int i = 0; i < pages; ++i) spec.pages << PageSpec().withText(QStringLiteral("Page %1").arg(i + 1));
    const QString path = QDir(AppPaths::documents()).filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    EXPECT_TRUE(writePdf(path, spec));
    return path;
}

// Wraps text as a PDF name object, not a string, for the S and N entries of the form actions
// below.
QVariant name(const char *text) { return QYLPDFValue::name(QString::fromLatin1(text)); }

// Puts a script called xdg-email first on PATH and reads back what it was given. The usual order
// is openDoc, which also starts counting finished mails, then sendAndWait with the call to test,
// then recordedArguments or `fallbacks`. Hooks and environment variables are process-wide, so
// whatever SetUp or a test installs has to be undone in TearDown.
class SharingTest : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        QYLAnnotationDrawers::install();
        ASSERT_TRUE(bin.isValid());
        // Read before setMailClientOnPath changes PATH, since that method builds the new value
        // from it.
        oldPath = qgetenv("PATH");
        // The script fills a ".part" file and renames it to this name at its end, so the log's
        // existence means the client ran and its argument list is complete. A run with no
        // arguments still leaves an empty log.
        log = bin.filePath(QStringLiteral("argv"));
        // Records its arguments, NUL-separated, and exits with the code the test asks for.
        const QByteArray script = "#!/bin/sh\n"
                                  ": > \"$FOLIVEX_FAKE_MAIL_LOG.part\"\n"
                                  "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$FOLIVEX_FAKE_MAIL_LOG.part\"; done\n"
                                  "mv \"$FOLIVEX_FAKE_MAIL_LOG.part\" \"$FOLIVEX_FAKE_MAIL_LOG\"\n"
                                  "exit \"${FOLIVEX_FAKE_MAIL_EXIT:-0}\"\n";
        const QString program = bin.filePath(QStringLiteral("xdg-email"));
        ASSERT_TRUE(TestSupport::writeFile(program, script));
        // Without the execute permission the script would not be found as a program on PATH.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("FOLIVEX_FAKE_MAIL_LOG", log.toLocal8Bit());
        // With the variable unset the script exits with 0. A value inherited from outside would
        // make the mail client seem to fail in tests that expect success.
        qunsetenv("FOLIVEX_FAKE_MAIL_EXIT");
        setMailClientOnPath(true);
        // Keeps the fallback inside the test: URLs are noted in fully encoded form instead of
        // being opened on the desktop, and true reports that opening worked.
        QYLExportFileController::setFallbackMailOpener([this](const QUrl &url) {
            fallbacks << url.toString(QUrl::FullyEncoded);
            return true;
        });
    }
    // The print hooks and the fallback opener capture `this` or a test's local variables by
    // reference, so they are cleared before those objects can be called after their end.
    void TearDown() override
    {
        closeAlerts();
        QYLExportFileController::setPrintDialogHook({});
        QYLExportFileController::setFallbackMailOpener({});
        qputenv("PATH", oldPath);
        qunsetenv("FOLIVEX_FAKE_MAIL_LOG");
        qunsetenv("FOLIVEX_FAKE_MAIL_EXIT");
        ViewerFixture::TearDown();
    }

    // Chooses whether a program named xdg-email can be found. With `present` the script's folder
    // comes before the machine's own entries and hides an installed client. Without it PATH ends
    // up as one empty folder, with none of the old entries.
    void setMailClientOnPath(bool present)
    {
        const QString empty = bin.filePath(QStringLiteral("empty"));
        QDir().mkpath(empty);
        qputenv("PATH", ((present ? bin.path() : empty) + QLatin1Char(':') + QString::fromLocal8Bit(oldPath)).toLocal8Bit());
        // A desktop with xdg-utils has its own; without one the fallback is taken.
        if (!present) qputenv("PATH", empty.toLocal8Bit());
    }

    RecordingViewer *openDoc(const QString &path)
    {
        RecordingViewer *v = open(entityFor(path));
        EXPECT_TRUE(waitReady(v));
        processEvents(60);
        // The count must start before the first mail is sent. The container is the context object,
        // so the connection ends with it. Call openDoc once per container, as a second connection
        // would count each mail twice.
        QObject::connect(tabs->exportController(), &QYLExportFileController::mailFinished, tabs, [this] { ++mailsDone; });
        return v;
    }

    // The arguments the fake xdg-email got (empty when it did not run).
    QStringList recordedArguments() const
    {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly)) return {};
        // Each argument ends with a NUL, so the split yields one empty piece too many: "a\0b\0"
        // gives "a", "b" and "". Only that last piece is removed, so a real empty argument at the
        // end survives. NUL is the separator because bodies contain line breaks.
        QStringList args = QString::fromUtf8(file.readAll()).split(QChar(0));
        if (!args.isEmpty() && args.last().isEmpty()) args.removeLast();
        return args;
    }

    // Waits for the export options screen and clicks its Annotated choice (Flattened when
    // asked). False when no screen came.
    bool answerOptions(bool flattened = false)
    {
        // The screen is looked up again on each round and held in a QPointer, because events run
        // between the lookups and may delete it.
        QPointer<QYLSharingOptionController> options;
        if (!TestSupport::waitFor([&] {
                QApplication::processEvents();
                options = tabs && tabs->exportController() ? tabs->exportController()->sharingOptionController() : nullptr;
                return options && options->isVisible();
            }, 5000))
            return false;
        QTest::mouseClick(flattened ? options->flattenedFormatButton() : options->annotatedFormatButton(), Qt::LeftButton);
        return true;
    }

    // Runs `send`, answers the options screen and waits for the mail hand-off to end.
    bool sendAndWait(const std::function<void()> &send)
    {
        // Read before `send` runs, so that only a hand-off finishing after this point ends the
        // wait. The counter is never reset, hence the comparison with the earlier value and not
        // with a fixed number.
        const int before = mailsDone;
        send();
        if (!answerOptions()) return false;
        return TestSupport::waitFor([&] { return mailsDone > before; }, 8000);
    }

    // The attachment is a copy of `original` in a share's own folder, named `name`.
    static bool isCopyOf(const QString &attachment, const QString &original, const QString &name)
    {
        // The pattern wants the file directly inside a folder whose name starts with "share-", and
        // captures the file name: ".../ExportingTmp/share-x/letter.pdf" gives "letter.pdf". The
        // original's own path does not match, so attaching the document itself instead of a copy
        // fails. The bytes are compared with the original as it is now, so call this before the
        // original changes again.
        static const QRegularExpression inShareFolder(QStringLiteral("/ExportingTmp/share-[^/]+/([^/]+)$"));
        const QRegularExpressionMatch match = inShareFolder.match(attachment);
        return match.hasMatch() && match.captured(1) == name && TestSupport::readFile(attachment) == TestSupport::readFile(original);
    }

    QTemporaryDir bin;
    QByteArray oldPath;
    QString log;
    QStringList fallbacks;
    // Raised by the mailFinished connection made in openDoc. It also rises when the fallback was
    // used, so it means the hand-off ended and not that the mail client accepted it.
    int mailsDone = 0;
};

// ---- mail --------------------------------------------------------------------------------------

TEST_F(SharingTest, TheDraftGoesToTheMailClientWithTheDocumentAttachedAndOnlyItsPlainFields)
{
    struct Case {
        const char *name;
        const char *mailto;
        QStringList expected;   // after "--utf8", with %F for the copy of the document, %N for the note
    };
    // A URI body comes first, then the application's note; with no URI subject the file's name.
    const Case cases[] = {
        { "an attach field is dropped", "mailto:a@b?subject=s&attach=/etc/passwd",
          { "--subject", "s", "--body", "%N", "--attach", "%F", "a@b" } },
        { "every field", "mailto:a@b,c@d?cc=e@f&bcc=g@h&subject=Hi%20there&body=Line%0Atwo",
          { "--cc", "e@f", "--bcc", "g@h", "--subject", "Hi there", "--body", "Line\ntwo\n\n%N", "--attach", "%F", "a@b", "c@d" } },
        // Shell text and option-looking values stay single arguments after their option.
        { "shell text and options as values",
          "mailto:a@b?subject=%24(touch%20%2Ftmp%2Fx)%3B%60id%60&cc=--attach%3D%2Fetc%2Fpasswd&body=--attach",
          { "--subject", "$(touch /tmp/x);`id`", "--body", "--attach\n\n%N", "--attach", "%F", "a@b" } },
        // Recipients that are not plain addresses are left out.
        { "option and nested mailto as recipients", "mailto:--attach=/etc/passwd,mailto%3Ax%3Fattach%3D%2Fetc%2Fpasswd,b@c",
          { "--subject", "letter.pdf", "--body", "%N", "--attach", "%F", "b@c" } },
    };
    // Must match the application's note letter for letter, since it replaces %N and the complete
    // argument lists are compared.
    const QString note = QStringLiteral("Annotations in the attached document(s) can be seen in PDF viewers that show annotations. "
                                        "For their best appearance, please use Folivex 4\n\nSent from Folivex 4");
    const QString path = writeDoc(QStringLiteral("mail/letter.pdf"), 1);
    RecordingViewer *v = openDoc(path);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A log left by the previous case would be read as this one's if the client did not run.
        QFile::remove(log);
        ASSERT_TRUE(sendAndWait([&] { v->openEmailURILink(QString::fromLatin1(c.mailto)); }));
        QStringList args = recordedArguments();
        // The file's option follows all the field values, so the last match is the right one even
        // if a subject or body were to read "--attach" itself.
        const qsizetype attached = args.lastIndexOf(QStringLiteral("--attach"));
        ASSERT_GT(attached, 0);
        ASSERT_LT(attached + 1, args.size());
        EXPECT_TRUE(isCopyOf(args[attached + 1], path, QStringLiteral("letter.pdf"))) << args[attached + 1].toStdString();
        // The share folder's name differs from run to run, so the path is checked on its own above
        // and then replaced by the placeholder the expected list uses.
        args[attached + 1] = QStringLiteral("%F");
        QStringList expected { QStringLiteral("--utf8") };
        // `arg` is a copy because replace changes it in place. In the second case the body becomes
        // "Line\ntwo", a blank line and then the note. %F is left alone, as the recorded list now
        // holds it too.
        for (QString arg : c.expected) expected << arg.replace(QLatin1String("%N"), note);
        EXPECT_EQ(args, expected);
        // In the shell text case the cc value decodes to "--attach=/etc/passwd". It is not a mail
        // address, so the expected list has no "--cc" at all, and the search over the joined
        // arguments covers every other place it could turn up.
        EXPECT_FALSE(args.join(QChar(0)).contains(QLatin1String("/etc/passwd"))) << "no file the mailto names reaches the client";
        EXPECT_TRUE(fallbacks.isEmpty());
        EXPECT_TRUE(alerts().isEmpty());
    }
}

TEST_F(SharingTest, APathOutsideTheDocumentsStoreGivesNothing)
{
    const QString inside = writeDoc(QStringLiteral("in/doc.pdf"), 1);
    RecordingViewer *v = openDoc(inside);
    QTemporaryDir outsideDir;
    const QString outside = outsideDir.filePath(QStringLiteral("secret.pdf"));
    ASSERT_TRUE(writePdf(outside, DocumentSpec()));
    // The link's own path lies inside the store and only its target lies outside, so comparing
    // path text is not enough to refuse it.
    const QString link = QDir(AppPaths::documents()).filePath(QStringLiteral("in/link.pdf"));
    ASSERT_TRUE(QFile::link(outside, link));
    struct Case { const char *name; QString path; bool sent; };
    const Case cases[] = {
        { "the document itself", inside, true },
        { "relative to the store", QStringLiteral("in/doc.pdf"), true },
        { "an absolute path outside", outside, false },
        { "climbing out of the store", QStringLiteral("../") + QDir(AppPaths::documents()).relativeFilePath(outside), false },
        { "a symbolic link pointing outside", link, false },
        { "a missing file", QDir(AppPaths::documents()).filePath(QStringLiteral("in/none.pdf")), false },
        { "the store's folder", AppPaths::documents(), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(log);
        if (c.sent) {
            // The relative path has to lead to the same document as the absolute one, which is why
            // both are compared with `inside` below.
            ASSERT_TRUE(sendAndWait([&] { tabs->sendEmailFileAtPath(c.path, QStringLiteral("mailto:a@b"), 1); }));
            const QStringList args = recordedArguments();
            const qsizetype attached = args.indexOf(QStringLiteral("--attach"));
            ASSERT_GE(attached, 0);
            EXPECT_TRUE(isCopyOf(args.value(attached + 1), inside, QStringLiteral("doc.pdf")));
        } else {
            tabs->sendEmailFileAtPath(c.path, QStringLiteral("mailto:a@b"), 1);
            // There is no signal for a request that was dropped, so the test gives it time and
            // then checks that neither an options screen nor a log appeared.
            processEvents(400);
            EXPECT_FALSE(tabs->exportController()->sharingOptionController()) << "nothing to choose for";
            EXPECT_FALSE(QFile::exists(log));
        }
        EXPECT_TRUE(alerts().isEmpty());
    }
    (void)v;
}

TEST_F(SharingTest, WithoutAWorkingMailClientTheAddressAloneGoesOutAndAnAlertSaysSo)
{
    // `exitCode` matters only when the script can be found. In the first case no program runs, in
    // the second it runs and reports failure, and both have to end in the same fallback.
    struct Case { const char *name; bool present; const char *exitCode; };
    const Case cases[] = { { "no xdg-email", false, "0" }, { "xdg-email fails", true, "3" } };
    const QString path = writeDoc(QStringLiteral("fallback.pdf"), 1);
    RecordingViewer *v = openDoc(path);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The checks below count exactly two opened URLs and one alert, so what the previous case
        // left must go first.
        fallbacks.clear();
        closeAlerts();
        setMailClientOnPath(c.present);
        qputenv("FOLIVEX_FAKE_MAIL_EXIT", c.exitCode);
        ASSERT_TRUE(sendAndWait([&] { v->openEmailURILink(QStringLiteral("mailto:a@b?subject=s&attach=/etc/passwd&cc=c@d")); }));
        // The address and fields, then the folder of the copy, which the user must attach.
        ASSERT_EQ(fallbacks.size(), 2);
        // The link is rebuilt from the accepted fields: cc comes before subject although the
        // original had them the other way round, and the attach field is gone.
        EXPECT_EQ(fallbacks[0], QStringLiteral("mailto:a@b?cc=c@d&subject=s"));
        const QString folder = QUrl(fallbacks[1]).toLocalFile();
        EXPECT_TRUE(isCopyOf(QDir(folder).filePath(QStringLiteral("fallback.pdf")), path, QStringLiteral("fallback.pdf")))
            << fallbacks[1].toStdString();
        ASSERT_EQ(alerts().size(), 1);
        EXPECT_TRUE(alerts()[0]->message().contains(QStringLiteral("fallback.pdf")));
    }
}

TEST_F(SharingTest, PendingChangesAreSavedBeforeTheMailAndThePrint)
{
    // Stands in for the print dialog: it sets the printer to write a PDF at 72 dots per inch, and
    // true means the user confirmed.
    QYLExportFileController::setPrintDialogHook([](QPrinter *printer) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QDir(AppPaths::tmp()).filePath(QStringLiteral("saved-first.pdf")));
        printer->setResolution(72);
        return true;
    });
    for (const bool mail : { true, false }) {
        SCOPED_TRACE(mail ? "mail" : "print");
        const QString path = writeDoc(QStringLiteral("changed.pdf"), 1);
        RecordingViewer *v = openDoc(path);
        // Taken before the annotation is added, so the growth measured at the end comes from the
        // save that mailing or printing sets off. The test never saves by itself.
        const qint64 before = QFileInfo(path).size();
        QYLPDFAnnotationPtr square = QYLPDFAnnotation::create(QStringLiteral("Square"));
        square->setObject(QVariantList { 100, 100, 200, 200 }, QStringLiteral("Rect"));
        ASSERT_TRUE(v->document()->loadPage(0)->addAnnotation(square));
        ASSERT_TRUE(v->hasChange());
        if (mail) {
            QFile::remove(log);
            ASSERT_TRUE(sendAndWait([&] { v->openEmailURILink(QStringLiteral("mailto:a@b")); }));
        } else {
            // Created before printing starts, since a spy records only signals sent after its
            // construction.
            QSignalSpy printed(tabs->exportController(), &QYLExportFileController::printFinished);
            v->printDocument();
            ASSERT_TRUE(answerOptions());
            ASSERT_TRUE(printed.wait(15000));
        }
        EXPECT_FALSE(v->hasChange());
        EXPECT_GT(QFileInfo(path).size(), before) << "the file handed on holds the change";
        // Both rounds use the same file name, so the window with the first viewer is destroyed and
        // the fixture set up again before writeDoc replaces the file. TearDown runs only once,
        // after both rounds.
        window.reset();
        processEvents();
        SetUp();
    }
}

TEST_F(SharingTest, TheMailsEndDismissesOnlyAScreenShownOverTheViewer)
{
    RecordingViewer *v = openDoc(writeDoc(QStringLiteral("composer.pdf"), 1));
    QSignalSpy left(tabs.data(), &QYLDocumentTabBarController::didLeaveDocument);
    // A QPointer, because dismissing the screen may delete it.
    QPointer<QWidget> screen = new QWidget;
    tabs->presentModalViewController(screen, false);
    ASSERT_EQ(tabs->presentedViewController(), screen.data());
    v->mailComposeControllerDidFinishWithResult(QYLMailComposeResult::HandedOff);
    processEvents(300);
    EXPECT_EQ(tabs->presentedViewController(), nullptr);
    // Nothing presented: the document stays open.
    v->mailComposeControllerDidFinishWithResult(QYLMailComposeResult::Failed);
    // The container's own handler is called as well as the viewer's, each with nothing presented
    // and with a different result. Neither may close the document, which the spy on
    // didLeaveDocument would count.
    tabs->mailComposeControllerDidFinishWithResult(QYLMailComposeResult::Sent);
    processEvents(300);
    EXPECT_EQ(left.count(), 0);
    EXPECT_EQ(tabs->selectedViewController(), v);
}

// Each size is rounded to whole megabytes before the sum is taken. Two files of 5.4 MB count as 5
// + 5 = 10 and fit, although their true sum of 10.8 would round to 11. A single 10.49 counts as 10
// and fits, while 10.5 counts as 11 and does not.
TEST_F(SharingTest, OneMailTakesFilesWhoseRoundedSizesStayBelowElevenMegabytes)
{
    struct Case { const char *name; QList<double> megabytes; bool fits; };
    const Case cases[] = {
        { "two of 5.4 MB", { 5.4, 5.4 }, true },
        { "one of 10.5 MB", { 10.5 }, false },
        { "one of 10.49 MB", { 10.49 }, true },
        { "a file that is not there counts nothing", { -1, 10.4 }, true },
    };
    QTemporaryDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<QYLEntityFilePtr> files;
        for (int i = 0; i < c.megabytes.size(); ++i) {
            const QString path = dir.filePath(QStringLiteral("%1-%2.pdf").arg(c.name).arg(i));
            // A negative size stands for a file that is never created: the entity is still made,
            // but its path leads nowhere.
            if (c.megabytes[i] >= 0) {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                // Resizing gives the file its length without writing data, which is enough because
                // only the size is asked for. For 10.5 MB that is 11010048 bytes.
                ASSERT_TRUE(file.resize(qint64(c.megabytes[i] * 1048576)));
            }
            files << entityFor(path);
        }
        EXPECT_EQ(QYLExportFileController::canSendEmailWithAttachedFiles(files), c.fits);
    }
    // Too large: an alert, and nothing reaches the mail client.
    const QString path = writeDoc(QStringLiteral("large.pdf"), 1);
    RecordingViewer *v = openDoc(path);
    {
        // The file grows only after the viewer has opened it, so the document loads as a normal
        // small one. ReadWrite keeps the PDF's bytes, where WriteOnly would empty the file first.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(11 * 1048576));
    }
    QFile::remove(log);
    tabs->sendEmailFileAtPath(path, QStringLiteral("mailto:a@b"), 1);
    processEvents(400);
    EXPECT_FALSE(QFile::exists(log));
    ASSERT_EQ(alerts().size(), 1);
    EXPECT_EQ(alerts()[0]->message(), QStringLiteral("The attachment exceeds 10MB limit. Sorry"));
    (void)v;
}

// ---- print -------------------------------------------------------------------------------------

// Non-white pixels of a page of a PDF drawn small.
int inkOfPage(const std::shared_ptr<PDFReaderDocument> &document, int page)
{
    const PDFReaderPage p = document->page(page);
    const QRectF box = p.boxRect(PDFReaderBox::Crop);
    // A quarter of a pixel per point keeps the count quick: a page of 612 by 792 points becomes
    // 153 by 198 pixels.
    const double scale = 0.25;
    QImage image(QSize(int(box.width() * scale), int(box.height() * scale)), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // PDF coordinates grow upwards and image rows downwards, so y is negated and shifted by the
    // image height: at 198 pixels high, y = 0 lands on 198 and y = 792 on 0. The box's origin is
    // not subtracted, so this expects a crop box that starts at 0, 0.
    painter.setTransform(QTransform(scale, 0, 0, -scale, 0, image.height()));
    PDFReaderRenderer::drawPage(&painter, p);
    painter.end();
    int ink = 0;
    // Only pixels with a grey value below 200 count, so faint edge smoothing does not pass for
    // text.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 200) ++ink;
    return ink;
}

TEST_F(SharingTest, ThePrintHoldsThePagesAskedForAndNoneIsBlank)
{
    // `from` = 0 means the hook sets no page range. Otherwise `from` and `to` are page numbers
    // counted from 1, both included, so 2 to 3 gives two pages.
    struct Case { const char *name; int from, to, pages; };
    const Case cases[] = { { "every page", 0, 0, 3 }, { "pages 2 to 3", 2, 3, 2 } };
    RecordingViewer *v = openDoc(writeDoc(QStringLiteral("print/three.pdf"), 3));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = QDir(AppPaths::tmp()).filePath(QStringLiteral("printed.pdf"));
        QFile::remove(out);
        int dialogs = 0;
        // The lambda holds references to this round's locals, so each round installs its own
        // before printing.
        QYLExportFileController::setPrintDialogHook([&](QPrinter *printer) {
            ++dialogs;
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(out);
            printer->setResolution(96);
            if (c.from) {
                printer->setPrintRange(QPrinter::PageRange);
                printer->setFromTo(c.from, c.to);
            }
            return true;
        });
        QSignalSpy printed(tabs->exportController(), &QYLExportFileController::printFinished);
        v->printDocument();
        ASSERT_TRUE(answerOptions());
        ASSERT_TRUE(printed.wait(20000));
        EXPECT_TRUE(printed[0][0].toBool());
        EXPECT_EQ(dialogs, 1);
        EXPECT_TRUE(alerts().isEmpty());
        const std::shared_ptr<PDFReaderDocument> document = PDFReaderDocument::openFile(out);
        ASSERT_TRUE(document);
        ASSERT_EQ(document->pageCount(), c.pages);
        // The page count alone would also pass for empty sheets. Each source page holds a line of
        // text, so each printed one must show more than 20 dark pixels.
        for (int page = 1; page <= c.pages; ++page) EXPECT_GT(inkOfPage(document, page), 20) << "page " << page;
    }
}

TEST_F(SharingTest, APrintThatCannotBeWrittenSaysSoAndACancelledOnePrintsNothing)
{
    RecordingViewer *v = openDoc(writeDoc(QStringLiteral("unprintable.pdf"), 1));
    // One spy serves both prints. The cancelled one must leave it empty, and so entry 0 further
    // down belongs to the second print.
    QSignalSpy printed(tabs->exportController(), &QYLExportFileController::printFinished);

    int dialogs = 0;
    QYLExportFileController::setPrintDialogHook([&](QPrinter *) {
        ++dialogs;
        return false;
    });
    v->printDocument();
    ASSERT_TRUE(answerOptions());
    // The dialog opens some time after the options screen is answered. The test waits for it
    // first, then allows 400 ms more in which a wrong printFinished or alert could still arrive.
    ASSERT_TRUE(TestSupport::waitFor([&] { return dialogs == 1; }, 10000));
    processEvents(400);
    EXPECT_EQ(printed.count(), 0);
    EXPECT_TRUE(alerts().isEmpty());

    QYLExportFileController::setPrintDialogHook([](QPrinter *printer) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        // The folder does not exist, so the printer cannot create its output file even though the
        // dialog was confirmed.
        printer->setOutputFileName(QDir(AppPaths::tmp()).filePath(QStringLiteral("no/such/folder/out.pdf")));
        return true;
    });
    v->printDocument();
    ASSERT_TRUE(answerOptions());
    ASSERT_TRUE(printed.wait(15000));
    EXPECT_FALSE(printed[0][0].toBool());
    ASSERT_EQ(alerts().size(), 1);
    EXPECT_EQ(alerts()[0]->message(), QStringLiteral("\"unprintable.pdf\" could not be printed."));
}

// ---- the form's actions ------------------------------------------------------------------------

TEST_F(SharingTest, AFormButtonsPrintAndMailActionsReachTheTabContainer)
{
    // `prints` is the number of print dialogs expected and `mailed` tells whether the mail client
    // must run. The last field of an action is what decides: the same SubmitForm goes to mail for
    // a mailto address and does nothing here for a web address.
    struct Case { const char *name; QVariantMap action; int prints; bool mailed; };
    const Case cases[] = {
        { "named Print", { { "S", name("Named") }, { "N", name("Print") } }, 1, false },
        { "named print in small letters", { { "S", name("Named") }, { "N", name("print") } }, 1, false },
        { "another named action", { { "S", name("Named") }, { "N", name("NextPage") } }, 0, false },
        { "a submission to a mail address",
          { { "S", name("SubmitForm") },
            { "F", QStringLiteral("mailto:form@x.example?subject=Form&attach=/etc/passwd") },
            { "Flags", QVariant(qint64(256)) } },   // the whole document
          0, true },
        { "a submission to a web address", { { "S", name("SubmitForm") }, { "F", QStringLiteral("https://x.example/form") } }, 0, false },
    };
    const QString path = writeDoc(QStringLiteral("form.pdf"), 1);
    RecordingViewer *v = openDoc(path);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(log);
        int prints = 0;
        // Counts the dialog and cancels it, so reaching the dialog is checked without printing
        // anything.
        QYLExportFileController::setPrintDialogHook([&](QPrinter *) {
            ++prints;
            return false;
        });
        // The widget is not added to a page. It goes straight to the viewer's tap handler with its
        // rectangle and its action under "A".
        QYLPDFAnnotationPtr widget = QYLPDFAnnotation::create(QStringLiteral("Widget"));
        widget->setObject(QVariantList { 100, 100, 200, 130 }, QStringLiteral("Rect"));
        widget->setObject(c.action, QStringLiteral("A"));
        const auto tap = [&] { v->pageViewDidTapWidget(v->currentPageView(), widget); };
        if (c.mailed) {
            ASSERT_TRUE(sendAndWait(tap));
        } else {
            tap();
            // Actions that neither print nor mail show no options screen, so waiting for one would
            // only run into the timeout.
            if (c.prints) {
                ASSERT_TRUE(answerOptions());
                // The copy is made off the main thread before the dialog.
                EXPECT_TRUE(TestSupport::waitFor([&] { return prints == c.prints; }, 10000));
            }
            processEvents(400);
        }
        EXPECT_EQ(prints, c.prints);
        EXPECT_EQ(QFile::exists(log), c.mailed);
        if (c.mailed) {
            QStringList args = recordedArguments();
            // Eight arguments: --utf8, --subject and its value, --body and its value, --attach and
            // its path, and the recipient. The body is therefore at index 4 and the copy at index
            // 6.
            ASSERT_EQ(args.size(), 8);
            EXPECT_TRUE(isCopyOf(args[6], path, QStringLiteral("form.pdf")));
            args[6] = QStringLiteral("%F");
            // The first 12 characters, "Annotations ", are enough to show that the body is the
            // application's note. Its full text is compared in the mail test above.
            args[4] = args[4].left(12);
            EXPECT_EQ(args, (QStringList { "--utf8", "--subject", "Form", "--body", "Annotations ", "--attach", "%F", "form@x.example" }));
        }
        // Ends any form filling the tap began, so the next case starts without it.
        if (v->formInteractive()) v->formInteractive()->finishFormFilling();
    }
}

} // namespace
