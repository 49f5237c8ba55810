// The Stamp and Image tools on an offscreen viewer, driven by clicks on the stamp editor: a
// picture stamp placed from the file dialog and saved (the file passes qpdf's check, Poppler
// draws the picture's pixels, a fresh opening of the unsaved cache draws it from its stream),
// the picture source sheet without a camera and with an unreadable file, a sign-here stamp
// sized on a zoomed page, and a drag that asks what to place.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ToolPickerDriver.h"
#include "ViewerTestSupport.h"
#include "annotations/drawers/QYLStampDrawer.h"
#include "annotations/drawers/QYLStampStyle.h"
#include "annotations/editors/QYLStampAnnotationEditor.h"
#include "annotations/editors/QYLUndoManager.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "tools/QYLRightToolBarView.h"
#include "tools/QYLStampStyleController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/AlertView.h"
#include "widgets/QYLActionSheet.h"
#include "widgets/QYLSegmentedControl.h"
#include "widgets/QYLReorderableGridView.h"
#include "widgets/ViewGeometry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QLineF>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QSemaphore>
#include <QStandardPaths>
#include <QThread>
#include <atomic>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

namespace {

// The fixture picture: four coloured quarters, the top-left corner of the red one transparent.
constexpr int kPictureW = 100, kPictureH = 60;
// Each pair of these colours differs by well over 24 in at least one channel, so near() with its
// default tolerance can't take one quarter for another, nor yellow for the white of the page.
const QRgb kRed = qRgb(220, 20, 20), kGreen = qRgb(20, 180, 40), kBlue = qRgb(30, 40, 210), kYellow = qRgb(240, 220, 30);

// Each quarter is 50 x 30 pixels and the hole is 20 x 12, so red still has plenty of pixels
// outside the hole for a probe to land on.
QImage fourColourPicture()
{
    // The format needs an alpha channel, or the cleared corner would come out opaque. A new QImage
    // also holds undefined pixels until it is filled.
    QImage image(kPictureW, kPictureH, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.fillRect(0, 0, 50, 30, QColor(kRed));
    p.fillRect(50, 0, 50, 30, QColor(kGreen));
    p.fillRect(0, 30, 50, 30, QColor(kBlue));
    p.fillRect(50, 30, 50, 30, QColor(kYellow));
    // In the default source-over mode, painting with a transparent colour would leave the red as
    // it is. Clear mode sets the alpha of the covered pixels to 0.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillRect(0, 0, 20, 12, Qt::transparent);
    return image;
}

// Page points of the placed picture (a 200 x 120 stamp centred on (300, 300) of the page,
// y growing upwards) and the colour each must show; the transparent corner shows the page.
struct Probe {
    // The label given to SCOPED_TRACE, so that a failure inside the loop tells which probe it was.
    const char *what;
    // In page points from the bottom left. Images count rows from the top, so on a 600 point page
    // the pixel row is 600 - y: (270, 320) is read at column 270, row 280.
    QPointF at;
    QRgb colour;
};
// The stamp spans x 200 to 400 and y 240 to 360, two points for each picture pixel. (270, 320) is
// therefore picture pixel (35, 20), red and outside the hole, while (212, 354) is pixel (6, 3),
// inside it. A change of the stamp's size or centre in the test needs new points here.
const Probe kProbes[] = {
    { "red quarter", { 270, 320 }, kRed },
    { "green quarter", { 350, 330 }, kGreen },
    { "blue quarter", { 250, 270 }, kBlue },
    { "yellow quarter", { 350, 265 }, kYellow },
    { "transparent corner", { 212, 354 }, qRgb(255, 255, 255) },
};

// Compares channel by channel and leaves alpha out, so a caller that cares about transparency has
// to check it apart. A difference of 24 still passes and 25 fails, which leaves room for the
// rounding of scaling and rendering.
bool near(QRgb a, QRgb b, int tolerance = 24)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// For failure messages only: kRed becomes "#dc1414", with the alpha dropped.
QString hex(QRgb c) { return QColor(c).name(); }

// The fixture shared by the tests below. A test opens a one-page document, picks a tool to get the
// stamp editor, clicks or drags at page points turned into editor pixels by onEditor(), and
// answers the sheets, file dialog or chooser that follow. The ASSERT macros in the void helpers
// leave only the helper, not the test, so the tests check the editor and its state again after
// calling them.
class StampToolViewer : public ViewerFixture {
protected:
    // The base class sets up first, then each test starts as a tablet without a camera, whatever
    // machine runs it.
    void SetUp() override
    {
        ViewerFixture::SetUp();
        QYLPDFDocumentController::resetToolTipsForTesting();
        useDevice(DeviceProfile::Idiom::Tablet, false);
    }
    // A test that stops at a failed ASSERT can leave its file dialog open, so dialogs are closed
    // before the base class tears down. The device profile is shared by the whole process and is
    // put back last, so that later tests don't inherit it.
    void TearDown() override
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QFileDialog *>(w)) d->close();
        ViewerFixture::TearDown();
        DeviceProfile::resetToMachine();
    }
    // Changes a copy of the current profile and installs it, so fields not named here keep their
    // values. Call it before picking the tool whose sheets should reflect the device.
    static void useDevice(DeviceProfile::Idiom idiom, bool camera)
    {
        DeviceProfile p = DeviceProfile::current();
        p.idiom = idiom;
        p.cameraAvailable = camera;
        p.screenScale = 1;
        DeviceProfile::setCurrent(p);
    }
    // Writes a document with a single 600 x 600 page, opens it at `zoom` and returns once the page
    // is loaded. Failures here are EXPECTs because gtest's ASSERT macros need a function returning
    // void; callers therefore check currentPageView() themselves. The user defaults are set before
    // the viewer exists, so it starts with them.
    RecordingViewer *openDocument(double zoom = 1, int rotation = 0)
    {
        UserDefaults::standard().setBool(QStringLiteral("kQYLDisablePopupTips"), true);
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
        PdfFixtures::DocumentSpec spec;
        // With 600 points on each side, a 600 x 600 bitmap holds one pixel a point, which lets the
        // probes be read without scaling.
        spec.pages = { PdfFixtures::PageSpec().withSize({ 600, 600 }).withRotation(rotation) };
        path = AppPaths::documents() + QStringLiteral("/stamps.pdf");
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        RecordingViewer *v = open(entityFor(path), nullptr, 0, zoom);
        EXPECT_TRUE(waitReady(v));
        // The page view can be there before its page is loaded, so both are waited for; the tests
        // convert points through that view straight away.
        EXPECT_TRUE(TestSupport::waitFor([v] { return v->currentPageView() && v->currentPageView()->pageIsLoaded(); }));
        return v;
    }
    // processEvents() alone does not carry out deleteLater() when no event loop is running, as in
    // a test body. Delivering the deferred deletions by hand makes closed widgets really go, so
    // that a QPointer to one turns null instead of pointing at a widget about to die.
    static void settle()
    {
        processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The stamp editor of the tool `tag` chosen in the tool picker.
    static QPointer<QYLStampEditor> pickTool(RecordingViewer *v, int tag)
    {
        v->rightToolBar()->forceShowToolBar();
        EXPECT_TRUE(ToolPickerDriver::pickTool(v, tag));
        settle();
        // Null when the active editor is of another kind, hence the ASSERT after each call. The
        // QPointer lets a test notice if a later step deletes the editor.
        return qobject_cast<QYLStampEditor *>(v->activeAnnotationEditor());
    }
    // Goes from page points to the page view and from there to the editor, then rounds to whole
    // pixels. The rounding moves a click by up to half a pixel along each axis, so tests that
    // expect the original page point allow 1.5 points.
    static QPoint onEditor(QYLPDFPageView *pv, QWidget *editor, const QPointF &pagePoint)
    {
        return ViewGeometry::convertPoint(pv->convertPointFromPage(pagePoint), pv, editor).toPoint();
    }
    // Null both when no sheet is shown and when the sheet shown is another one. That makes it fit
    // for polling: while the source sheet is still up, a wait for the size sheet goes on.
    static QYLActionSheet *sheet(RecordingViewer *v, const char *name)
    {
        QYLActionSheet *s = v->imageStampSheet();
        return s && s->objectName() == QLatin1String(name) ? s : nullptr;
    }
    // Deferred deletions are delivered on each poll, since a sheet waiting for its deletion could
    // otherwise still be reported by the viewer.
    static bool sheetGone(RecordingViewer *v)
    {
        return TestSupport::waitFor([v] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !v->imageStampSheet();
        });
    }
    // `index` counts the choices from 0. The sheet may be deleted by the settle() at the end, so
    // fetch it anew for each answer and don't use `s` afterwards.
    static void answer(QYLActionSheet *s, int index)
    {
        ASSERT_TRUE(s);
        QYLActionSheetCell *cell = s->cellAt(index);
        ASSERT_TRUE(cell);
        QTest::mouseClick(cell, Qt::LeftButton);
        settle();
    }
    // Types `file` into the open image dialog and takes it with Return, as a user does.
    static void chooseInDialog(RecordingViewer *v, const QString &file)
    {
        auto *dialog = qobject_cast<QFileDialog *>(v->imagePicker());
        ASSERT_TRUE(dialog) << "Choose Existing opens the image dialog";
        // The name field is typed into only once the dialog is shown.
        ASSERT_TRUE(TestSupport::waitFor([dialog] { return dialog->isVisible(); }));
        // "fileNameEdit" is the object name of the name field in Qt's own widget dialog. A native
        // dialog has no such child, and the test would stop here.
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        name->setText(file);
        QTest::keyClick(name, Qt::Key_Return);
        settle();
    }
    // Reads the rectangle from the annotation's dictionary, in page points. The value is resolved
    // first because a PDF entry may be an indirect reference. Before anything is placed the result
    // is empty, which the tests use to show that a cancelled question changed nothing.
    static QRectF rectOf(const QYLPDFAnnotationPtr &a)
    {
        return QYLRectFromNumberArray(QYLPDFValue::resolved(a->objectForKey(QStringLiteral("Rect"))));
    }
    // Gives null for no stamp and also for two or more, so one ASSERT_TRUE catches both a lost
    // stamp and one written twice.
    static QYLPDFAnnotationPtr onlyStamp(const QYLPDFPagePtr &page)
    {
        QYLPDFAnnotationPtr found;
        int count = 0;
        for (const QYLPDFAnnotationPtr &a : page->annotations())
            if (a->subtypeName() == QLatin1String("Stamp")) {
                found = a;
                ++count;
            }
        return count == 1 ? found : nullptr;
    }
    // Picks `name` in the visible stamp chooser with a click on its preview.
    static void pickInVisibleChooser(const char *name)
    {
        QYLStampStyleController *chooser = visibleChooser();
        ASSERT_TRUE(chooser);
        // The grid is clicked only after the chooser reports itself built, with up to 30 seconds
        // allowed for slow machines.
        ASSERT_TRUE(TestSupport::waitFor([&] { return chooser->isBuilt(); }, 30000));
        // The position in stampNames() is used as the grid's row, so the two orders must agree. An
        // unknown name gives -1, which the next check stops.
        const int position = int(QYLStampStyleController::stampNames().indexOf(QLatin1String(name)));
        ASSERT_GE(position, 0);
        QYLReorderableGridView *grid = chooser->gridView();
        const QModelIndex index = grid->model()->index(position, 0);
        // The stamp may lie below the visible part of the grid. Scrolling first brings its
        // rectangle into the viewport, and the events are processed so that the click uses the new
        // position.
        grid->scrollTo(index);
        QApplication::processEvents();
        // Item views take mouse input through their viewport, and visualRect() is in viewport
        // coordinates, so the click goes there and not to the grid itself.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->visualRect(index).center());
        settle();
    }
    // Looks through the widgets of the whole application and skips hidden choosers. Null means
    // that nothing is being asked, which the drag test relies on.
    static QYLStampStyleController *visibleChooser()
    {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *s = qobject_cast<QYLStampStyleController *>(w); s && s->isVisible()) return s;
        return nullptr;
    }
    // A press at `from`, moves in steps to `to` and the release there.
    static void drag(QWidget *w, const QPoint &from, const QPoint &to)
    {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, from);
        // Eight moves, each computed from the start so that rounding does not add up: a drag 120
        // pixels wide advances 15 at a time, and the eighth move lands exactly on `to`. A single
        // jump would not show what happens in the middle of a drag.
        for (int k = 1; k <= 8; ++k) QTest::mouseMove(w, from + (to - from) * k / 8, 5);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, to, 5);
        settle();
    }
    // Set by openDocument(). The saving test opens this file again and hands it to the outside
    // tools.
    QString path;
};

// A text measure that does not depend on the fonts installed: 10 points a character of the
// longest line, 20 points a line.
struct FixedMeasure {
    // The measure is set on the class, not on one chooser, so the object has to live from before
    // the stamp is placed until after its size is settled. The tests declare it first for that
    // reason. "AB\nCDE" measures 30 x 40: three characters in the longest line, two lines.
    FixedMeasure()
    {
        QYLStampStyleController::setTextMeasure([](const QString &text, const QFont &) {
            qsizetype longest = 0;
            const QStringList lines = text.split(QLatin1Char('\n'));
            for (const QString &line : lines) longest = std::max(longest, line.size());
            return QSizeF(10.0 * double(longest), 20.0 * double(lines.size()));
        });
    }
    // An empty function removes the measure, so that it doesn't reach the tests that run
    // afterwards.
    ~FixedMeasure() { QYLStampStyleController::setTextMeasure({}); }
};

} // namespace

// Follows one stamp through its life, and the order matters. Done puts it in the cache, where it
// is checked before saving; after the save it is read from the file, and last by programs that
// share no code with the viewer. The same probes serve for each drawing.
TEST_F(StampToolViewer, APictureStampIsSavedIntoAFileQpdfAcceptsAndPopplerDrawsItsPixels)
{
    RecordingViewer *v = openDocument();
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    const QString file = AppPaths::tmp() + QStringLiteral("/four-colours.png");
    ASSERT_TRUE(fourColourPicture().save(file, "PNG"));

    // With tool 17 a click on the page brings the picture's source sheet; tool 16, used further
    // down, brings the stamp chooser.
    QPointer<QYLStampEditor> stamp = pickTool(v, 17);
    ASSERT_TRUE(stamp);
    QTest::mouseClick(stamp, Qt::LeftButton, Qt::NoModifier, onEditor(pv, stamp, QPointF(300, 300)));
    settle();
    answer(sheet(v, "ImageStampSourceSheet"), 0);   // "Choose Existing"
    chooseInDialog(v, file);
    // The size sheet comes only after the chosen file has been taken, so it is waited for and not
    // expected at once.
    ASSERT_TRUE(TestSupport::waitFor([v] { return sheet(v, "ImageStampSizeSheet") != nullptr; }));
    answer(sheet(v, "ImageStampSizeSheet"), 2);   // "Large Size": the picture as it is
    ASSERT_TRUE(stamp);
    // State 1 means that a stamp is placed in the editor, while 0, checked in the next test, means
    // that nothing is placed yet. Being placed is not being committed: the page gets the
    // annotation later.
    ASSERT_EQ(stamp->editorState(), 1);
    const QRectF placed = rectOf(stamp->annotation());
    // The 100 x 60 picture takes two points a pixel and keeps its proportions. The probe table
    // depends on this size and on the centre checked below.
    EXPECT_NEAR(placed.width(), 200, 0.5);
    EXPECT_NEAR(placed.height(), 120, 0.5);
    EXPECT_NEAR(placed.center().x(), 300, 1.5);
    EXPECT_NEAR(placed.center().y(), 300, 1.5);
    stamp->doDone(nullptr);
    settle();

    // Not saved yet: a fresh opening of the file reads the stamp from the cache, its picture
    // from the stream of its page, and draws it.
    {
        // A second document object on the same path, so nothing held by the viewer's own page can
        // stand in for what was cached.
        const std::shared_ptr<QYLPDFDocument> again = QYLPDFDocument::create(path);
        ASSERT_TRUE(again);
        const QYLPDFPagePtr page = again->loadPage(0);
        ASSERT_TRUE(page);
        const QYLPDFAnnotationPtr cached = onlyStamp(page);
        ASSERT_TRUE(cached);
        EXPECT_TRUE(QYLPDFValue::isStream(cached->objectForKey(QStringLiteral("Image")))) << "the picture is a stream of the page";
        // One pixel a point. Only the stamp is drawn, with no page behind it, so what the picture
        // leaves open stays transparent.
        QYLBitmapContext context(QSize(600, 600));
        QYLStampDrawer(cached).drawInContext(&context);
        const QImage drawn = context.image().convertToFormat(QImage::Format_ARGB32);
        for (const Probe &p : kProbes) {
            SCOPED_TRACE(p.what);
            const QRgb got = drawn.pixel(int(p.at.x()), int(600 - p.at.y()));
            // White in the table stands for the page showing through. There is no page in this
            // bitmap, so the corner is judged by its alpha and not by its colour.
            if (p.colour == qRgb(255, 255, 255)) {
                EXPECT_LT(qAlpha(got), 10) << "nothing drawn in the transparent corner";
            } else {
                EXPECT_GT(qAlpha(got), 240);
                EXPECT_TRUE(near(got, p.colour)) << hex(got).toStdString() << " for " << hex(p.colour).toStdString();
            }
        }
    }

    // Empty until the callback runs, so a save that has not answered yet is told apart from one
    // that answered with failure.
    std::optional<bool> saved;
    v->saveChangeWithOption(0, [&](bool ok) { saved = ok; });
    ASSERT_TRUE(TestSupport::waitFor([&] { return saved.has_value(); }, 15000));
    ASSERT_TRUE(*saved);

    // Read again from the file, the stamp shows its picture through the appearance written.
    {
        const std::shared_ptr<QYLPDFDocument> reread = QYLPDFDocument::create(path);
        ASSERT_TRUE(reread);
        // If unsaved changes were still reported, the stamp found below might come from the cache
        // and would say nothing about the file.
        EXPECT_FALSE(reread->hasUnsavedChangeLastSession());
        const QYLPDFAnnotationPtr inFile = onlyStamp(reread->loadPage(0));
        ASSERT_TRUE(inFile);
        EXPECT_TRUE(inFile->hasAP());
        QYLBitmapContext context(QSize(600, 600));
        QYLStampDrawer(inFile).drawInContext(&context);
        const QImage drawn = context.image().convertToFormat(QImage::Format_ARGB32);
        for (const Probe &p : kProbes) {
            // The hole is left out here; the Poppler part below checks it against a real white
            // page.
            if (p.colour == qRgb(255, 255, 255)) continue;
            SCOPED_TRACE(p.what);
            const QRgb got = drawn.pixel(int(p.at.x()), int(600 - p.at.y()));
            EXPECT_TRUE(near(got, p.colour)) << hex(got).toStdString() << " for " << hex(p.colour).toStdString();
        }
    }

    // The skip ends the test at this point, so without qpdf the Poppler part does not run either.
    // The checks above have been made by then.
    if (QStandardPaths::findExecutable(QStringLiteral("qpdf")).isEmpty()) GTEST_SKIP() << "qpdf is needed for the check";
    {
        QProcess qpdf;
        qpdf.start(QStringLiteral("qpdf"), { QStringLiteral("--check"), path });
        ASSERT_TRUE(qpdf.waitForFinished(60000));
        // qpdf exits with 0 only when it has neither errors nor warnings to report, so a file it
        // merely warns about fails too.
        EXPECT_EQ(qpdf.exitCode(), 0) << qpdf.readAllStandardOutput().toStdString() << qpdf.readAllStandardError().toStdString();
    }
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()) GTEST_SKIP() << "pdftoppm is needed as the reader";
    const QString out = AppPaths::tmp() + QStringLiteral("/poppler");
    QProcess poppler;
    // 72 dots an inch is one pixel a point, which keeps the probe positions valid. With
    // -singlefile no page number is added to the name, so the result is exactly `out` plus ".png".
    poppler.start(QStringLiteral("pdftoppm"), { QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                               QStringLiteral("-singlefile"), path, out });
    ASSERT_TRUE(poppler.waitForFinished(60000));
    ASSERT_EQ(poppler.exitCode(), 0) << poppler.readAllStandardError().toStdString();
    const QImage page = QImage(out + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(page.size(), QSize(600, 600));
    page.save(QDir::temp().filePath(QStringLiteral("folivex-picture-stamp-poppler.png")));
    // Poppler paints the page white beneath the stamp, so here the transparent corner is compared
    // by colour like the quarters.
    for (const Probe &p : kProbes) {
        SCOPED_TRACE(p.what);
        const QRgb got = page.pixel(int(p.at.x()), int(600 - p.at.y()));
        EXPECT_TRUE(near(got, p.colour)) << hex(got).toStdString() << " for " << hex(p.colour).toStdString();
    }
}

// Asks for a picture again and again and counts on the page's annotations staying as they were
// until Done. The count in `before` is the baseline for each part.
TEST_F(StampToolViewer, TheSourceSheetOffersTheCameraOnlyWhenThereIsOneAndAnUnreadableFileAlertsAndPlacesNothing)
{
    RecordingViewer *v = openDocument();
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    // This is the page the viewer itself works on, so a stamp committed by the editor shows up in
    // its annotations at once.
    const QYLPDFPagePtr page = pv->page();
    const qsizetype before = page->annotations().size();
    struct Case { bool camera; QStringList titles; };
    const Case cases[] = {
        { false, { QStringLiteral("Choose Existing") } },
        { true, { QStringLiteral("Choose Existing"), QStringLiteral("Take a photo") } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.camera ? "camera" : "no camera");
        // Set before the tool is picked and the sheet is built, so that the sheet is made for this
        // device.
        useDevice(DeviceProfile::Idiom::Tablet, c.camera);
        QPointer<QYLStampEditor> stamp = pickTool(v, 17);
        ASSERT_TRUE(stamp);
        QTest::mouseClick(stamp, Qt::LeftButton, Qt::NoModifier, onEditor(pv, stamp, QPointF(300, 300)));
        settle();
        QYLActionSheet *source = sheet(v, "ImageStampSourceSheet");
        ASSERT_TRUE(source) << "the click asks for the picture's source";
        QStringList titles;
        // The titles are compared as a whole list, so an extra choice or another order fails as
        // well as a missing one.
        for (int i = 0; i < source->numberOfItems(); ++i) titles << source->items()[i]->title();
        EXPECT_EQ(titles, c.titles);
        source->cancel();
        EXPECT_TRUE(sheetGone(v));
        ASSERT_TRUE(stamp);
        EXPECT_EQ(stamp->editorState(), 0) << "Cancel places nothing";
        EXPECT_TRUE(rectOf(stamp->annotation()).isEmpty());
        // Leaves the tool without committing, so the next round picks it afresh and starts with an
        // empty editor.
        stamp->doCancel(nullptr);
        settle();
    }
    EXPECT_EQ(page->annotations().size(), before);

    // Cancel on the size sheet places nothing either.
    useDevice(DeviceProfile::Idiom::Tablet, false);
    {
        const QString file = AppPaths::tmp() + QStringLiteral("/cancelled.png");
        ASSERT_TRUE(fourColourPicture().save(file, "PNG"));
        QPointer<QYLStampEditor> stamp = pickTool(v, 17);
        ASSERT_TRUE(stamp);
        QTest::mouseClick(stamp, Qt::LeftButton, Qt::NoModifier, onEditor(pv, stamp, QPointF(300, 300)));
        settle();
        answer(sheet(v, "ImageStampSourceSheet"), 0);
        chooseInDialog(v, file);
        ASSERT_TRUE(TestSupport::waitFor([v] { return sheet(v, "ImageStampSizeSheet") != nullptr; }));
        sheet(v, "ImageStampSizeSheet")->cancel();
        EXPECT_TRUE(sheetGone(v));
        ASSERT_TRUE(stamp);
        EXPECT_EQ(stamp->editorState(), 0);
        EXPECT_TRUE(rectOf(stamp->annotation()).isEmpty());
        // The picture had already been chosen when the size was asked. Cancel must let go of it
        // too, not only leave the rectangle empty.
        EXPECT_TRUE(stamp->stampImage().isNull());
        stamp->doCancel(nullptr);
        settle();
        EXPECT_EQ(page->annotations().size(), before);
    }

    // An unreadable file, before and after a picture has been placed: the alert, and nothing
    // placed or committed; the next click asks again.
    useDevice(DeviceProfile::Idiom::Tablet, false);
    const QString garbage = AppPaths::tmp() + QStringLiteral("/not-a-picture.png");
    {
        // The inner scope closes the file, which flushes it to disk before the dialog offers it to
        // the viewer.
        QFile f(garbage);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Starts with the PNG signature and then breaks off into plain text, so the file looks
        // like a picture by name and first bytes but fails when it is decoded.
        f.write("\x89PNG\r\n\x1a\n but nothing more");
    }
    const QString good = AppPaths::tmp() + QStringLiteral("/four-colours.png");
    ASSERT_TRUE(fourColourPicture().save(good, "PNG"));
    QPointer<QYLStampEditor> stamp = pickTool(v, 17);
    ASSERT_TRUE(stamp);
    // Goes as far as choosing the file; what follows, an alert or the size sheet, is left to the
    // caller. It uses the same editor each time, which shows that a failed attempt leaves the tool
    // usable.
    const auto askAndChoose = [&](const QPointF &at, const QString &file) {
        QTest::mouseClick(stamp, Qt::LeftButton, Qt::NoModifier, onEditor(pv, stamp, at));
        settle();
        answer(sheet(v, "ImageStampSourceSheet"), 0);
        chooseInDialog(v, file);
    };
    askAndChoose(QPointF(300, 300), garbage);
    ASSERT_TRUE(TestSupport::waitFor([] { return alertWithMessage(QStringLiteral("The image cannot be opened.")) != nullptr; }));
    closeAlerts();
    settle();
    EXPECT_FALSE(v->imageStampSheet()) << "no size sheet";
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->editorState(), 0);
    EXPECT_TRUE(rectOf(stamp->annotation()).isEmpty());

    askAndChoose(QPointF(300, 300), good);
    ASSERT_TRUE(TestSupport::waitFor([v] { return sheet(v, "ImageStampSizeSheet") != nullptr; }));
    answer(sheet(v, "ImageStampSizeSheet"), 2);
    EXPECT_TRUE(sheetGone(v));
    ASSERT_TRUE(stamp);
    ASSERT_EQ(stamp->editorState(), 1);
    // Holding the annotation itself lets the checks below tell whether the editor still has the
    // same object, not just one that looks alike.
    const QYLPDFAnnotationPtr placed = stamp->annotation();
    const QRectF placedRect = rectOf(placed);

    // (150, 150) lies outside the placed stamp, whose left edge is near x 200 and bottom edge near
    // y 240, so the click asks for another picture and doesn't touch the stamp.
    askAndChoose(QPointF(150, 150), garbage);
    ASSERT_TRUE(TestSupport::waitFor([] { return alertWithMessage(QStringLiteral("The image cannot be opened.")) != nullptr; }));
    closeAlerts();
    settle();
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->annotation(), placed) << "the placed picture stays the editor's";
    EXPECT_EQ(rectOf(placed), placedRect);
    // Asking for another picture does not yet commit the placed one. Were it committed at the
    // click, a failed choice would leave an annotation and an undo record behind.
    EXPECT_FALSE(page->annotations().contains(placed)) << "nothing was committed";
    EXPECT_TRUE(v->undoManager()->undoRecords().isEmpty());
    QTest::mouseClick(stamp, Qt::LeftButton, Qt::NoModifier, onEditor(pv, stamp, QPointF(150, 150)));
    settle();
    EXPECT_TRUE(sheet(v, "ImageStampSourceSheet")) << "the next click asks again";
    if (QYLActionSheet *s = v->imageStampSheet()) s->cancel();
    EXPECT_TRUE(sheetGone(v));
    stamp->doDone(nullptr);
    settle();
    EXPECT_TRUE(page->annotations().contains(placed));
    // Many questions were asked, but only one picture was placed, so the page gains exactly one
    // annotation.
    EXPECT_EQ(page->annotations().size(), before + 1);
}

// With w for text plus padding, the stamp reaches from w / 2 + w / 4 left of the click to w / 2
// right of it. For w = 100 that is 75 to the left and 50 to the right, 125 in all. The zoom must
// not enter into these numbers, since Rect is kept in page points.
TEST_F(StampToolViewer, ASignHereStampOnAZoomedPageIsSizedInPagePointsAndWidenedToTheLeft)
{
    FixedMeasure measure;
    RecordingViewer *v = openDocument(2);
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    // Pixels a point, taken from how long a 100 point line on the page becomes in the view.
    const double scale = QLineF(pv->convertPointFromPage(QPointF(0, 0)), pv->convertPointFromPage(QPointF(100, 0))).length() / 100;
    // The zoom may take effect after the page has loaded. At zoom 2 the ratio should pass 1.5,
    // while an unzoomed page stays at 1.
    ASSERT_TRUE(TestSupport::waitFor([&] {
        return QLineF(pv->convertPointFromPage(QPointF(0, 0)), pv->convertPointFromPage(QPointF(100, 0))).length() / 100 > 1.5;
    })) << "the page is shown zoomed (" << scale << " pixels a point)";
    const QVariantMap style = QYLStampStyle().styleForStamp(QStringLiteral("SignHere"));
    ASSERT_FALSE(style.isEmpty());
    const double padding = double(float(style.value(QStringLiteral("Padding")).toDouble()));
    // Follows FixedMeasure: nine characters and a padding of 10 would give 100 x 30. The height
    // assumes a text of one line.
    const double w = 10.0 * double(style.value(QStringLiteral("text")).toString().size()) + padding;
    const double h = 20.0 + padding;

    QPointer<QYLStampEditor> stamp = pickTool(v, 16);
    ASSERT_TRUE(stamp);
    // A point of the page that the zoomed view shows.
    QPointF at;
    // At zoom 2 only a part of the page fits on screen, and which part depends on the view. The
    // first candidate at least 80 pixels inside the editor is taken, provided no child widget lies
    // there that would swallow the click.
    for (const QPointF &candidate : { QPointF(150, 450), QPointF(300, 300), QPointF(100, 550), QPointF(450, 150) }) {
        const QPoint onScreen = onEditor(pv, stamp, candidate);
        if (stamp->rect().adjusted(80, 80, -80, -80).contains(onScreen) && stamp->childAt(onScreen) == nullptr) {
            at = candidate;
            break;
        }
    }
    ASSERT_FALSE(at.isNull()) << "no page point on screen";
    const QPoint click = onEditor(pv, stamp, at);
    // The click is rounded to a pixel, which at zoom 2 can shift it by a quarter of a point.
    // Converting the rounded pixel back gives the point the editor really gets, so the position
    // can be checked to 0.01.
    const QPointF clicked = pv->convertPointToPage(ViewGeometry::convertPoint(QPointF(click), stamp, pv));
    QTest::mouseClick(stamp, Qt::LeftButton, Qt::NoModifier, click);
    settle();
    pickInVisibleChooser("SignHere");
    ASSERT_TRUE(stamp);
    ASSERT_EQ(stamp->editorState(), 1);
    const QRectF r = rectOf(stamp->annotation());
    // A quarter wider than its text and padding, the quarter added on the left.
    EXPECT_NEAR(r.width(), w * 1.25, 1e-3);
    EXPECT_NEAR(r.height(), h, 1e-3);
    // The right edge stays where the plain stamp would have it, at clicked.x() + w / 2; only the
    // left edge moves.
    EXPECT_NEAR(r.x(), clicked.x() - w / 2 - w * 0.25, 0.01);
    EXPECT_NEAR(r.y(), clicked.y() - h / 2, 0.01);
    // Its corners on screen surround it where it is shown at this zoom.
    const QRectF handles = QRectF(stamp->controlPoints()[0]->center(), stamp->controlPoints()[4]->center()).normalized();
    const QPointF centre = ViewGeometry::convertPoint(pv->convertPointFromPage(r.center()), pv, stamp);
    EXPECT_NEAR(handles.center().x(), centre.x(), 1.5);
    EXPECT_NEAR(handles.center().y(), centre.y(), 1.5);
    // The handles are measured in pixels and the rectangle in points, so at zoom 2 the ratio is
    // about 2. Handles placed without the zoom would give about 1 and fail.
    EXPECT_GT(handles.width(), r.width() * 1.5) << "drawn zoomed";
    stamp->doDone(nullptr);
    settle();
}

// Shows when a stamp reaches the page: not when it is placed or moved, nor when the next question
// opens, but when the next pick is made or Done is pressed. Each of those commits adds one undo
// record.
TEST_F(StampToolViewer, ADragAsksAtItsStartMovesNothingWhileAskingAndCommitsTheStampPlacedBefore)
{
    RecordingViewer *v = openDocument();
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    const QYLPDFPagePtr page = pv->page();
    const qsizetype before = page->annotations().size();
    QPointer<QYLStampEditor> stamp = pickTool(v, 16);
    ASSERT_TRUE(stamp);

    // Creating: the drag asks at its start; the rest of it moves nothing.
    drag(stamp, onEditor(pv, stamp, QPointF(200, 400)), onEditor(pv, stamp, QPointF(320, 300)));
    ASSERT_TRUE(stamp);
    EXPECT_TRUE(stamp->isAwaitingPick());
    // While the chooser waits for an answer, the remaining moves of the same drag must not act on
    // an editor that has nothing placed.
    EXPECT_FALSE(stamp->dragAndResizeEnable());
    EXPECT_TRUE(visibleChooser()) << "the chooser at the drag's start";
    EXPECT_TRUE(rectOf(stamp->annotation()).isEmpty());
    pickInVisibleChooser("Approved");
    ASSERT_TRUE(stamp);
    ASSERT_EQ(stamp->editorState(), 1);
    const QYLPDFAnnotationPtr first = stamp->annotation();
    QRectF r = rectOf(first);
    // The centre is where the drag began, (200, 400), and not where it was released, (320, 300).
    EXPECT_NEAR(r.center().x(), 200, 1.5);
    EXPECT_NEAR(r.center().y(), 400, 1.5);

    // A drag that starts on the placed stamp moves it.
    drag(stamp, onEditor(pv, stamp, r.center()), onEditor(pv, stamp, r.center() + QPointF(40, -30)));
    ASSERT_TRUE(stamp);
    EXPECT_FALSE(visibleChooser());
    const QRectF moved = rectOf(first);
    // From (200, 400) by (40, -30) gives (240, 370). The tolerance is a little wider because both
    // the placing and the drag were rounded to pixels.
    EXPECT_NEAR(moved.center().x(), 240, 2);
    EXPECT_NEAR(moved.center().y(), 370, 2);
    // An unchanged width shows that the stamp was moved and not resized by one of its handles.
    EXPECT_NEAR(moved.width(), r.width(), 1e-3);

    // One that starts off it asks again and leaves it where it is until the pick commits it.
    drag(stamp, onEditor(pv, stamp, QPointF(420, 150)), onEditor(pv, stamp, QPointF(500, 100)));
    ASSERT_TRUE(stamp);
    EXPECT_TRUE(stamp->isAwaitingPick());
    // Compared exactly: neither the press off the stamp nor the moves after it may shift the stamp
    // at all.
    EXPECT_EQ(rectOf(first), moved);
    EXPECT_FALSE(page->annotations().contains(first));
    pickInVisibleChooser("Draft");
    ASSERT_TRUE(stamp);
    EXPECT_TRUE(page->annotations().contains(first)) << "the stamp placed before is on the page";
    // The pick commits the first stamp only. The second is placed but still belongs to the editor,
    // so there is one record and not two.
    ASSERT_EQ(v->undoManager()->undoRecords().size(), 1);
    EXPECT_EQ(v->undoManager()->undoRecords().last().action, 1);
    const QYLPDFAnnotationPtr second = stamp->annotation();
    // The editor goes on with a new annotation. Reusing the first would move the stamp that has
    // just been committed.
    ASSERT_NE(second, first);
    r = rectOf(second);
    EXPECT_NEAR(r.center().x(), 420, 1.5);
    EXPECT_NEAR(r.center().y(), 150, 1.5);
    // Done commits the last one.
    stamp->doDone(nullptr);
    settle();
    EXPECT_TRUE(page->annotations().contains(second));
    EXPECT_EQ(page->annotations().size(), before + 2);
    EXPECT_EQ(v->undoManager()->undoRecords().size(), 2);
}

// The page is shown turned by 90 degrees, so a stamp that should read upright on screen lies on
// its side in page coordinates. One of 90 x 30 gets a Rect 30 wide and 90 high, and its own Rotate
// entry of 90.
TEST_F(StampToolViewer, AStampPlacedOnATurnedPageIsTurnedWithItsWidthAndHeightExchanged)
{
    FixedMeasure measure;
    RecordingViewer *v = openDocument(1, 90);
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    ASSERT_EQ(pv->page()->pageRotate(), 90);
    const QVariantMap style = QYLStampStyle().styleForStamp(QStringLiteral("Approved"));
    const double padding = double(float(style.value(QStringLiteral("Padding")).toDouble()));
    const double w = 10.0 * double(style.value(QStringLiteral("text")).toString().size()) + padding;
    const double h = 20.0 + padding;
    QPointer<QYLStampEditor> stamp = pickTool(v, 16);
    ASSERT_TRUE(stamp);
    const QPoint click = onEditor(pv, stamp, QPointF(300, 250));
    // Taken back from the rounded pixel, through the turned view, so that the centre can be
    // compared to 0.01.
    const QPointF clicked = pv->convertPointToPage(ViewGeometry::convertPoint(QPointF(click), stamp, pv));
    QTest::mouseClick(stamp, Qt::LeftButton, Qt::NoModifier, click);
    settle();
    pickInVisibleChooser("Approved");
    ASSERT_TRUE(stamp);
    ASSERT_EQ(stamp->editorState(), 1);
    const QYLPDFAnnotationPtr a = stamp->annotation();
    EXPECT_EQ(QYLPDFValue::resolved(a->objectForKey(QStringLiteral("Rotate"))).toInt(), 90);
    const QRectF r = rectOf(a);
    EXPECT_NEAR(r.width(), h, 1e-3);
    EXPECT_NEAR(r.height(), w, 1e-3);
    // This stamp is not widened to one side, so its centre is the clicked point itself.
    EXPECT_NEAR(r.center().x(), clicked.x(), 0.01);
    EXPECT_NEAR(r.center().y(), clicked.y(), 0.01);
    stamp->doDone(nullptr);
    settle();
}

// Placing the picture and keeping its file are separate: the picture is there at once, the file is
// written by the low-priority queue. The first part holds that queue to show the order, the second
// makes the write fail to show that the placed picture doesn't depend on it.
TEST_F(StampToolViewer, APictureAddedUnderCustomIsKeptAtItsChosenSizeOffTheMainThreadAndAFullDiskKeepsNoFile)
{
    RecordingViewer *v = openDocument();
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    const QDir stamps(QYLPDFDocumentController::customStampFolder());
    ASSERT_TRUE(QDir().mkpath(stamps.path()));
    // One custom stamp is there from the start, so the counts below begin at 1.
    ASSERT_TRUE(fourColourPicture().save(stamps.filePath(QStringLiteral("stamp_1.000.png")), "PNG"));
    // Hidden files are listed too, so an unfinished file left under a dotted name would be
    // counted.
    const auto kept = [&] { return stamps.entryList({ QStringLiteral("*") }, QDir::Files | QDir::Hidden); };
    // A picture 1024 wide, its noise large enough for a full disk to stop its file.
    const QString file = AppPaths::tmp() + QStringLiteral("/wide.png");
    {
        QImage image(1024, 512, QImage::Format_RGB32);
        // A computed pattern gives the same noise on each run and compresses poorly, so the PNG is
        // far larger than the limit set further down.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb((x * 7 + y * 13) % 256, (x * y) % 256, (x ^ y) % 256));
        ASSERT_TRUE(image.save(file, "PNG"));
    }
    QPointer<QYLStampEditor> stamp = pickTool(v, 16);
    ASSERT_TRUE(stamp);
    // A click, the chooser's Custom tab and its add sheet's first choice, the file and the
    // size sheet: answered by `answerSize`.
    const auto addPicture = [&](const QPointF &at, const std::function<void(QYLActionSheet *)> &answerSize) {
        QTest::mouseClick(stamp, Qt::LeftButton, Qt::NoModifier, onEditor(pv, stamp, at));
        settle();
        QYLStampStyleController *chooser = visibleChooser();
        ASSERT_TRUE(chooser);
        ASSERT_TRUE(TestSupport::waitFor([&] { return chooser->isBuilt(); }, 30000));
        QTest::mouseClick(chooser->segmentControl()->buttonAtIndex(1), Qt::LeftButton);
        settle();
        ASSERT_TRUE(chooser->addButton());
        QTest::mouseClick(chooser->addButton(), Qt::LeftButton);
        settle();
        ASSERT_TRUE(chooser->addSheet() && chooser->addSheet()->cellAt(0));
        QTest::mouseClick(chooser->addSheet()->cellAt(0), Qt::LeftButton);
        settle();
        // Adding through the Custom tab raises this flag before the file is chosen. It is down
        // again once the first picture's file has been written.
        EXPECT_TRUE(v->needSaveCustomStamp());
        chooseInDialog(v, file);
        ASSERT_TRUE(TestSupport::waitFor([v] { return sheet(v, "ImageStampSizeSheet") != nullptr; }));
        // The caller has to close the size sheet, by a choice or otherwise, because the next check
        // waits for it to go.
        answerSize(sheet(v, "ImageStampSizeSheet"));
        EXPECT_TRUE(sheetGone(v));
    };

    // "Medium Size" while every worker of the low-priority queue is held: the picture is
    // placed and its file waits for the queue.
    const int width = std::max(2, QThread::idealThreadCount());
    QSemaphore release;
    std::atomic<int> held { 0 };
    // One at a time, each on a worker of its own before the next is queued.
    for (int i = 0; i < width; ++i) {
        DispatchQueue::global(DispatchQueue::Priority::Low)->async([&] {
            ++held;
            // Each job waits for one permit, but at most 60 seconds, so a test that goes wrong
            // doesn't block the workers for good.
            release.tryAcquire(1, 60000);
        });
        // Waiting until job i + 1 has started proves that it got a worker while the earlier jobs
        // still hold theirs.
        ASSERT_TRUE(TestSupport::waitFor([&] { return held.load() == i + 1; })) << held.load() << " of " << width;
    }
    addPicture(QPointF(300, 300), [](QYLActionSheet *s) { answer(s, 1); });
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->editorState(), 1);
    EXPECT_TRUE(stamp->isCustomStamp());
    EXPECT_EQ(stamp->initStampType(), 1) << "still the Stamp tool, whose next click asks the chooser";
    // The 1024 x 512 picture is halved on both sides, so the proportions stay.
    EXPECT_EQ(stamp->stampImage().size(), QSize(512, 256)) << "the longer side half the width";
    // With the workers held, a second file could only have been written by the main thread. Only
    // the file made at the start may be there.
    EXPECT_EQ(kept().size(), 1) << "not written on the main thread";
    // One permit for each held job. Draining then waits for the queue, so the file can be looked
    // for without polling.
    release.release(width);
    DispatchQueue::drainGlobalQueues();
    QStringList files = kept();
    ASSERT_EQ(files.size(), 2) << files.join(QLatin1Char(' ')).toStdString();
    // Takes away the file made at the start, which leaves the new one as files[0].
    files.removeAll(QStringLiteral("stamp_1.000.png"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^stamp_\\d+\\.\\d{3}\\.png$")).match(files[0]).hasMatch()) << files[0].toStdString();
    // Read back from disk: the kept picture has the size chosen on the sheet, not the 1024 x 512
    // of the source.
    EXPECT_EQ(QImage(stamps.filePath(files[0])).size(), QSize(512, 256));
    EXPECT_FALSE(v->needSaveCustomStamp());

    // "Large Size" on a full disk: the picture is placed, no file (nor a part of one) is kept.
    {
        // Declared outside the answer so that the limit outlasts it and still holds while the
        // queue writes the file. It is lifted at the end of this block.
        std::unique_ptr<TestSupport::FileSizeLimit> limit;
        addPicture(QPointF(150, 150), [&](QYLActionSheet *s) {
            // Lowered only when the size is about to be chosen, so the steps before it run without
            // the limit. 64 bytes are far too few for this picture.
            limit = std::make_unique<TestSupport::FileSizeLimit>(rlim_t(64));
            answer(s, 2);
        });
        DispatchQueue::drainGlobalQueues();
        ASSERT_TRUE(limit && limit->lowered());
    }
    ASSERT_TRUE(stamp);
    // The editor has the picture in full size although its file could not be written.
    EXPECT_EQ(stamp->stampImage().size(), QSize(1024, 512));
    // Still the two files from before. A part of the third, even a hidden one, would make it
    // three.
    EXPECT_EQ(kept().size(), 2) << kept().join(QLatin1Char(' ')).toStdString();
    stamp->doDone(nullptr);
    settle();
}
