// The stamp chooser in the launched application, with real events: once the Stamp tool has
// been chosen in the tool picker, a held press on the page, "Recents..." and "Stamp" open the
// chooser with its 21 previews (drawn once: a second opening draws none), a picked preview
// is placed by the next click and "Library" saves it into the file; a picture added under
// Custom is kept in Library/stamps and listed by the next chooser. The Image tool places a
// picture chosen in the file dialog at the chosen size, and Poppler shows it in the saved file.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ToolPickerDriver.h"
#include "annotations/drawers/QYLStampDrawer.h"
#include "annotations/editors/QYLAnnotationEditor.h"
#include "annotations/editors/QYLControlPoint.h"
#include "annotations/editors/QYLStampAnnotationEditor.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderObject.h"
#include "tools/QYLAnnotButtonManagerControler.h"
#include "tools/QYLStampStyleController.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/BBMenuItem.h"
#include "widgets/GestureRecognizer.h"
#include "widgets/QYLActionSheet.h"
#include "widgets/QYLPopoverController.h"
#include "widgets/ViewGeometry.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileDialog>
#include <QImageWriter>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <atomic>

namespace {

// Drives the launched application through its own widgets to place stamps and pictures, then reads
// the saved file back. A fixture wraps each test: it swaps in a preview drawer that counts into
// g_drawn and still draws, and supplies the steps that open, pick from and close the chooser. The
// tests share one course: write a PDF, open it from the home screen, work on the page, click the
// library button, wait until the viewer is gone, and only then read the file. The counter is
// atomic, so increments from other threads are not lost.
std::atomic<int> g_drawn { 0 };

// Helpers look widgets up afresh after each step, because choosers, popovers and editors come and
// go while events are processed. Waits poll a condition with a time limit in place of one long
// fixed delay.
class StampChooserLaunchTest : public LaunchFixture {
protected:
    // The base fixture is set up first. The counter is a global that outlives a test, so it goes
    // back to 0 here, before a chooser can draw anything.
    void SetUp() override
    {
        LaunchFixture::SetUp();
        g_drawn = 0;
        // The replacement draws with QYLStampDrawer as well as counting, so the grabbed chooser
        // pictures still show stamps.
        QYLStampStyleController::setPreviewDrawer([](const QYLPDFAnnotationPtr &annotation, QYLDrawingContext *context) {
            ++g_drawn;
            QYLStampDrawer(annotation).drawInContext(context);
        });
    }
    void TearDown() override
    {
        // The drawer is held statically by the controller class, so it is taken out here or it
        // would stay in place for later tests in the same process.
        QYLStampStyleController::setPreviewDrawer(nullptr);
        LaunchFixture::TearDown();
    }
    // Finds the widget that a real press at a page point would reach. The point goes from page to
    // page view to window coordinates, childAt picks the deepest visible child there, and the
    // window itself stands in when no child covers the point. The answer comes with the same point
    // in that widget's own coordinates, which is what QTest expects.
    static QWidget *widgetAt(QYLPDFPageView *pv, const QPointF &pagePoint, QPoint *local)
    {
        QWidget *window = pv->window();
        const QPoint inWindow = ViewGeometry::convertPoint(pv->convertPointFromPage(pagePoint), pv, window).toPoint();
        QWidget *w = window->childAt(inWindow);
        if (!w) w = window;
        *local = w->mapFrom(window, inWindow);
        return w;
    }
    static QYLStampStyleController *visibleChooser()
    {
        // The chooser is shown inside a popover, so the search runs over all widgets and not just
        // the top-level ones. Hidden choosers are passed over, which keeps one that is closed but
        // not yet deleted from being returned.
        for (QWidget *w : QApplication::allWidgets())
            if (auto *c = qobject_cast<QYLStampStyleController *>(w); c && c->isVisible()) return c;
        return nullptr;
    }
    // A held press on the page, "Recents..." and "Stamp": the chooser, built.
    QYLStampStyleController *openChooserFromPage(QYLPDFPageView *pv)
    {
        // Editors and screens closed before are gone, as a running event loop leaves them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        processEvents(100);
        QPoint at;
        // Guarded, because the events run during the hold may delete the pressed widget; the check
        // after the wait then fails the test cleanly where a plain pointer would dangle.
        QPointer<QWidget> w = widgetAt(pv, QPointF(150, 300), &at);
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
        // The button stays down for the recogniser's own minimum time plus 200 ms, so the hold
        // counts as a long press even if that minimum is changed.
        processEvents(pv->longPressRecogniser()->minimumPressDurationMs() + 200);
        if (!w) {
            ADD_FAILURE() << "the pressed widget went during the press";
            return nullptr;
        }
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
        QAbstractButton *recents = nullptr;
        // The button is assigned inside the condition, so each poll looks it up again and the
        // pointer used afterwards is the one just found.
        if (!TestSupport::waitFor([&] { return (recents = menuButton(QStringLiteral("Recents..."))) != nullptr; }, 3000)) {
            ADD_FAILURE() << "no Recents... in the held press's menu";
            return nullptr;
        }
        QTest::mouseClick(recents, Qt::LeftButton);
        processEvents(100);
        QAbstractButton *stamp = nullptr;
        if (!TestSupport::waitFor([&] { return (stamp = menuButton(QStringLiteral("Stamp"))) != nullptr; }, 3000)) {
            ADD_FAILURE() << "no Stamp among the recent tools";
            return nullptr;
        }
        QTest::mouseClick(stamp, Qt::LeftButton);
        QYLStampStyleController *chooser = nullptr;
        // Being visible is not enough: the chooser must also report itself built, or its rows and
        // the draw count would be read too early. The limit is long because a first opening has
        // all its previews to draw.
        if (!TestSupport::waitFor([&] { return (chooser = visibleChooser()) && chooser->isBuilt(); }, 30000)) {
            ADD_FAILURE() << "the chooser did not open and build";
            return nullptr;
        }
        processEvents(100);
        return chooser;
    }
    // As a press outside the popover does; returns once the chooser is gone.
    static void closePopover(QYLPDFDocumentController *v)
    {
        // The guarded pointer turns null when the chooser is destroyed, and that is what the wait
        // below watches for. With no chooser visible it is null from the start and the wait ends
        // at once.
        QPointer<QYLStampStyleController> chooser = visibleChooser();
        if (v->popoverController()) v->popoverController()->userDismiss();
        // The popover's layer goes by a deferred deletion, which a running event loop makes.
        EXPECT_TRUE(TestSupport::waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !chooser;
        }, 5000));
        processEvents(100);
    }
    // Clicks the preview at a row of the grid's model. The item is scrolled into view first, since
    // visualRect gives its place for the current scroll position, and the click goes to the
    // viewport because that rectangle is in viewport coordinates.
    static void clickGridItem(QYLStampStyleController *chooser, int position)
    {
        QYLReorderableGridView *grid = chooser->gridView();
        const QModelIndex index = grid->model()->index(position, 0);
        grid->scrollTo(index);
        processEvents();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
        processEvents(100);
    }
};

} // namespace

// Follows one document through four chooser openings: the first draws the previews, the second
// picks a stamp, the third adds a picture and the fourth lists it. The draw counter is reset only
// between the first and second, so a zero on the third covers both of the later openings up to
// that point.
TEST_F(StampChooserLaunchTest, RecentsOpensTheChooserWhosePickIsPlacedSavedAndWhosePicturesAreKept)
{
    launch();
    const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Stamps.pdf"));
    ASSERT_TRUE(PdfFixtures::writePdf(path, PdfFixtures::DocumentSpec()));
    QYLHomeViewController *home = delegate->homeVC();
    ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible(); }));
    ASSERT_TRUE(openFromHome(QStringLiteral("Stamps.pdf")));
    QPointer<QYLPDFDocumentController> v = openedViewer();
    QYLPDFPageView *pv = settledPageView(0, true);
    ASSERT_TRUE(v && pv);

    // The Stamp tool, chosen in the tool picker, becomes a recent tool.
    ASSERT_TRUE(ToolPickerDriver::pickTool(v, 16));
    processEvents(100);
    // value(0) yields 0 for an empty list, so a tool that was not remembered fails the comparison
    // and does not index out of range.
    EXPECT_EQ(QYLAnnotButtonManagerControler::recentTools().value(0), 16);
    // Only the entry in the recent tools is wanted from this pick, so an editor it opened is
    // cancelled before the page is pressed.
    if (QYLAnnotationEditor *e = v->activeAnnotationEditor()) e->doCancel(nullptr);
    processEvents(100);

    QYLStampStyleController *chooser = openChooserFromPage(pv);
    ASSERT_TRUE(chooser);
    ASSERT_TRUE(v->popoverController() && v->popoverController()->isPopoverVisible());
    EXPECT_EQ(v->popoverController()->popoverContentSize(), QSize(320, 460));
    EXPECT_EQ(chooser->gridView()->model()->rowCount(), 21);
    // One draw for each of the 21 rows. This holds only if no preview was kept from earlier, so a
    // test that opens the chooser before this one in the same process could upset the count.
    EXPECT_EQ(g_drawn.load(), 21);
    chooser->window()->grab().save(QDir::temp().filePath(QStringLiteral("folivex-stamp-chooser.png")));

    // Closed by a press outside it, then opened again: nothing is drawn again.
    closePopover(v);
    // Cleared after the first opening, so what is counted from here on belongs to later openings
    // alone.
    g_drawn = 0;
    chooser = openChooserFromPage(pv);
    ASSERT_TRUE(chooser);
    EXPECT_EQ(g_drawn.load(), 0);
    EXPECT_EQ(chooser->currentStandardStampNameData().size(), 21);

    // "TopSecret" (position 13), then a click on the page places it there.
    clickGridItem(chooser, 13);
    // The pick itself must close the popover; the stamp editor is looked up only after that.
    ASSERT_TRUE(TestSupport::waitFor([&] { return !v->popoverController(); }, 3000)) << "the viewer closed its popover";
    QPointer<QYLStampEditor> stamp = qobject_cast<QYLStampEditor *>(v->activeAnnotationEditor());
    ASSERT_TRUE(stamp);
    const QPointF placeAt(300, 500);
    // The page point is converted through the page view into the editor's coordinates, since the
    // editor is the widget that receives the click.
    QTest::mouseClick(stamp, Qt::LeftButton, Qt::NoModifier,
                      ViewGeometry::convertPoint(pv->convertPointFromPage(placeAt), pv, stamp).toPoint());
    processEvents(100);
    stamp->doDone(nullptr);
    processEvents(100);
    // Counts stamps on the in-memory page after the editor is done; each comparison adds 0 or 1.
    int placed = 0;
    for (const QYLPDFAnnotationPtr &a : pv->page()->annotations())
        placed += a->subtypeName() == QLatin1String("Stamp");
    EXPECT_EQ(placed, 1);

    // A picture added under Custom: the viewer's file dialog, then its size sheet.
    const QString picture = QDir(AppPaths::tmp()).filePath(QStringLiteral("picture.png"));
    {
        QImage image(120, 80, QImage::Format_ARGB32);
        image.fill(qRgb(20, 120, 220));
        ASSERT_TRUE(QImageWriter(picture, "png").write(image));
    }
    chooser = openChooserFromPage(pv);
    ASSERT_TRUE(chooser);
    EXPECT_EQ(g_drawn.load(), 0);
    QTest::mouseClick(chooser->segmentControl()->buttonAtIndex(1), Qt::LeftButton);
    processEvents(100);
    // The custom list has to start empty, otherwise the count of one file and one row further down
    // would prove nothing about the picture added here.
    EXPECT_EQ(chooser->gridView()->model()->rowCount(), 0);
    ASSERT_TRUE(chooser->addButton());
    QTest::mouseClick(chooser->addButton(), Qt::LeftButton);
    processEvents(100);
    ASSERT_TRUE(chooser->addSheet() && chooser->addSheet()->cellAt(0));
    QTest::mouseClick(chooser->addSheet()->cellAt(0), Qt::LeftButton);
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] {
        // The dialog is looked for by object name under the viewer first, then among visible
        // top-level windows, so it is found whichever parent it has.
        dialog = v->findChild<QFileDialog *>(QStringLiteral("ImageStampPicker"));
        if (!dialog)
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible()) dialog = d;
        return dialog != nullptr;
    }, 3000));
    // Typed into the dialog's file name field and taken with Return, as a user does.
    auto *nameField = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(nameField);
    nameField->setText(picture);
    QTest::keyClick(nameField, Qt::Key_Return);
    QYLActionSheet *sizes = nullptr;
    // Taking the file name leads to a second question, the size. Its sheet is told apart from
    // other action sheets, such as the chooser's add sheet, by its object name.
    ASSERT_TRUE(TestSupport::waitFor([&] {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *s = qobject_cast<QYLActionSheet *>(w); s && s->isVisible() && s->objectName() == QLatin1String("ImageStampSizeSheet"))
                sizes = s;
        return sizes != nullptr;
    }, 5000));
    ASSERT_TRUE(sizes->cellAt(2));
    QTest::mouseClick(sizes->cellAt(2), Qt::LeftButton);
    const QDir stamps(QYLStampStyleController::customStampFolder());
    // Waits for the stored copy itself, not for a signal from the screen: exactly one stamp_*.png
    // must appear in the custom folder.
    ASSERT_TRUE(TestSupport::waitFor([&] { return stamps.entryList({ QStringLiteral("stamp_*.png") }, QDir::Files).size() == 1; }, 5000));
    // Adding a picture also starts a stamp editor with it. That editor is cancelled so the picture
    // is kept in the folder but not placed, which is why the saved file is later expected to hold
    // a single stamp.
    ASSERT_TRUE(TestSupport::waitFor([&] { return qobject_cast<QYLStampEditor *>(v->activeAnnotationEditor()) != nullptr; }, 3000));
    v->activeAnnotationEditor()->doCancel(nullptr);
    processEvents(200);

    // The next chooser lists it under Custom.
    chooser = openChooserFromPage(pv);
    ASSERT_TRUE(chooser);
    QTest::mouseClick(chooser->segmentControl()->buttonAtIndex(1), Qt::LeftButton);
    processEvents(100);
    EXPECT_EQ(chooser->gridView()->model()->rowCount(), 1);
    chooser->window()->grab().save(QDir::temp().filePath(QStringLiteral("folivex-stamp-chooser-custom.png")));
    closePopover(v);

    // "Library" saves; the file holds the stamp with its name.
    QWidget *window = v->libraryButton()->window();
    ASSERT_TRUE(TestSupport::waitFor([&] { return v->libraryButton()->isVisible(); }, 3000));
    // The click is sent to the native window at the button's position, so Qt finds the receiver
    // itself. Anything lying over the button would take the click, as it would for a user.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      v->libraryButton()->mapTo(window, v->libraryButton()->rect().center()));
    // The home screen being back and the viewer gone together mark the end of closing; the file is
    // read only after that.
    ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible() && !openedViewer(); }, 15000));
    processEvents(100);
    const std::shared_ptr<PDFReaderDocument> saved = PDFReaderDocument::openFile(path);
    ASSERT_TRUE(saved);
    const PDFReaderArray annots = saved->page(1).dictionary().array("Annots");
    QStringList names;
    for (int i = 0; i < annots.count(); ++i) {
        const PDFReaderDictionary annot = annots.object(i).toDictionary();
        // A stamp without a Name adds an empty string to the list, so it shows up as a mismatch
        // and is not silently skipped.
        if (annot.name("Subtype") == QByteArray("Stamp")) names << QString::fromLatin1(annot.name("Name").value_or(QByteArray()));
    }
    // The whole list is compared, so an extra stamp in the file fails as surely as a missing one.
    EXPECT_EQ(names, QStringList { QStringLiteral("TopSecret") });
}

// Uses the tool directly, without the recent tools: one editor stays active over both steps, and
// the chooser is opened by each click on the page. The first stamp is also resized by a corner
// before the second click.
TEST_F(StampChooserLaunchTest, TheStampToolAsksAtEachClickPlacesThePickThereAndTheFileKeepsThem)
{
    launch();
    const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Stamped.pdf"));
    ASSERT_TRUE(PdfFixtures::writePdf(path, PdfFixtures::DocumentSpec()));
    QYLHomeViewController *home = delegate->homeVC();
    ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible(); }));
    ASSERT_TRUE(openFromHome(QStringLiteral("Stamped.pdf")));
    QPointer<QYLPDFDocumentController> v = openedViewer();
    QYLPDFPageView *pv = settledPageView(0, true);
    ASSERT_TRUE(v && pv);
    ASSERT_TRUE(ToolPickerDriver::pickTool(v, 16));
    processEvents(100);
    QPointer<QYLStampEditor> stamp = qobject_cast<QYLStampEditor *>(v->activeAnnotationEditor());
    ASSERT_TRUE(stamp);

    // Each click asks the chooser at that point; the pick is placed centred there, its corner
    // resizes it with its proportions kept, and the stamp placed before goes onto the page.
    struct Step { QPointF at; int position; };
    // Two points well apart and two different previews, so a stamp put at the earlier point or
    // given the earlier name would be noticed.
    const Step steps[] = { { { 300, 500 }, 13 }, { { 200, 250 }, 0 } };
    QStringList expected;
    for (const Step &step : steps) {
        QTest::mouseClick(stamp, Qt::LeftButton, Qt::NoModifier,
                          ViewGeometry::convertPoint(pv->convertPointFromPage(step.at), pv, stamp).toPoint());
        QYLStampStyleController *chooser = nullptr;
        ASSERT_TRUE(TestSupport::waitFor([&] { return (chooser = visibleChooser()) && chooser->isBuilt(); }, 30000));
        processEvents(100);
        // The name is taken from the controller for the position clicked, so the expected list
        // follows the chooser's own order and needs no names written here.
        const QString name = QYLStampStyleController::stampNameAtPosition(step.position);
        clickGridItem(chooser, step.position);
        ASSERT_TRUE(TestSupport::waitFor([&] { return !visibleChooser(); }, 3000)) << "the pick closes the chooser";
        // The same editor must outlive the pick, because the next step clicks on it again.
        ASSERT_TRUE(stamp);
        ASSERT_EQ(stamp->editorState(), 1);
        // Rect is in page coordinates, so its centre can be compared with the clicked page point
        // directly. The margin of 1.5 leaves room for the click being rounded to whole pixels.
        const QRectF r = QYLRectFromNumberArray(QYLPDFValue::resolved(stamp->annotation()->objectForKey(QStringLiteral("Rect"))));
        EXPECT_NEAR(r.center().x(), step.at.x(), 1.5);
        EXPECT_NEAR(r.center().y(), step.at.y(), 1.5);
        expected << name;
        // Compares addresses to tell the first step from the second; only the first stamp goes
        // through the resize below.
        if (&step != &steps[0]) continue;
        // Its bottom-right corner, dragged out, resizes it with its proportions kept.
        ASSERT_EQ(stamp->controlPoints().size(), 8);
        QYLControlPoint *corner = stamp->controlPoints()[4];
        ASSERT_TRUE(corner->isVisible());
        EXPECT_FALSE(stamp->controlPoints()[5]->isVisible()) << "only the corners show";
        const QPoint grab(corner->width() / 2, corner->height() / 2);
        // The corner's centre is in its parent's coordinates, and so is the target 70 to the right
        // and 25 down.
        const QPointF from = corner->center(), to = from + QPointF(70, 25);
        QTest::mousePress(corner, Qt::LeftButton, Qt::NoModifier, grab);
        // The drag is cut into eight moves, so the editor sees a gradual movement; the fourth, for
        // instance, is at 35 across and 12.5 down before rounding. Each point is mapped from the
        // parent anew, because the corner may itself have moved with the drag.
        for (int i = 1; i <= 8; ++i) QTest::mouseMove(corner, corner->mapFromParent((from + (to - from) * i / 8).toPoint()));
        QTest::mouseRelease(corner, Qt::LeftButton, Qt::NoModifier, corner->mapFromParent(to.toPoint()));
        processEvents(100);
        const QRectF resized = QYLRectFromNumberArray(QYLPDFValue::resolved(stamp->annotation()->objectForKey(QStringLiteral("Rect"))));
        EXPECT_GT(resized.width(), r.width() + 5);
        // The drag goes much further across than down, so stretching width and height separately
        // would normally change the ratio. The tight tolerance shows that the proportions are
        // kept, while the check above shows that the size really grew.
        EXPECT_NEAR(resized.width() / resized.height(), r.width() / r.height(), 1e-4);
    }
    pv->window()->grab().save(QDir::temp().filePath(QStringLiteral("folivex-stamp-tool.png")));
    // Finishes the last stamp, which no further click would put onto the page before saving.
    stamp->doDone(nullptr);
    processEvents(100);

    QWidget *window = v->libraryButton()->window();
    ASSERT_TRUE(TestSupport::waitFor([&] { return v->libraryButton()->isVisible(); }, 3000));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      v->libraryButton()->mapTo(window, v->libraryButton()->rect().center()));
    ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible() && !openedViewer(); }, 15000));
    processEvents(100);
    const std::shared_ptr<PDFReaderDocument> saved = PDFReaderDocument::openFile(path);
    ASSERT_TRUE(saved);
    const PDFReaderArray annots = saved->page(1).dictionary().array("Annots");
    QStringList names;
    for (int i = 0; i < annots.count(); ++i) {
        const PDFReaderDictionary annot = annots.object(i).toDictionary();
        if (annot.name("Subtype") == QByteArray("Stamp")) names << QString::fromLatin1(annot.name("Name").value_or(QByteArray()));
    }
    // Both lists are sorted, so the order of the annotations in the file does not matter, while a
    // missing, extra or repeated name still does.
    names.sort();
    expected.sort();
    EXPECT_EQ(names, expected);
}

// Checks the image tool from the click to the pixels: the picture's size and place are tested in
// the editor, then the saved page is rendered by a separate program and sampled at five points.
TEST_F(StampChooserLaunchTest, TheImageToolPlacesAPictureFromTheFileDialogAtTheChosenSizeAndPopplerShowsItSaved)
{
    launch();
    const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Pictured.pdf"));
    PdfFixtures::DocumentSpec spec;
    // The page size is fixed because the later sampling relies on it: 612 by 792 points become as
    // many pixels at 72 dpi.
    spec.pages = { PdfFixtures::PageSpec().withSize({ 612, 792 }) };
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    // Four coloured quarters, the top-left corner of the red one transparent.
    const QString picture = QDir(AppPaths::tmp()).filePath(QStringLiteral("quarters.png"));
    {
        QImage image(400, 240, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so it is filled before painting.
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.fillRect(0, 0, 200, 120, QColor(220, 20, 20));
        p.fillRect(200, 0, 200, 120, QColor(20, 180, 40));
        p.fillRect(0, 120, 200, 120, QColor(30, 40, 210));
        p.fillRect(200, 120, 200, 120, QColor(240, 220, 30));
        // Painting a transparent colour in the default mode would leave the red as it is; Clear
        // mode really empties the pixels. The cleared 80 by 48 is a fifth of the picture's width
        // and height.
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillRect(0, 0, 80, 48, Qt::transparent);
        // The painter is ended before the image is written, so that nothing is still drawing on
        // it.
        p.end();
        ASSERT_TRUE(QImageWriter(picture, "png").write(image));
    }
    QYLHomeViewController *home = delegate->homeVC();
    ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible(); }));
    ASSERT_TRUE(openFromHome(QStringLiteral("Pictured.pdf")));
    QPointer<QYLPDFDocumentController> v = openedViewer();
    QYLPDFPageView *pv = settledPageView(0, true);
    ASSERT_TRUE(v && pv);
    ASSERT_TRUE(ToolPickerDriver::pickTool(v, 17));
    processEvents(100);
    QPointer<QYLStampEditor> stamp = qobject_cast<QYLStampEditor *>(v->activeAnnotationEditor());
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->initStampType(), 2);

    // The click asks for the picture's source; "Choose Existing" opens the file dialog.
    const QPointF at(300, 450);
    QTest::mouseClick(stamp, Qt::LeftButton, Qt::NoModifier, ViewGeometry::convertPoint(pv->convertPointFromPage(at), pv, stamp).toPoint());
    // Finds a shown action sheet by object name, which keeps the source question and the size
    // question apart even if the first is still waiting to be deleted.
    const auto visibleSheet = [](const char *name) -> QYLActionSheet * {
        for (QWidget *w : QApplication::allWidgets())
            if (auto *s = qobject_cast<QYLActionSheet *>(w); s && s->isVisible() && s->objectName() == QLatin1String(name)) return s;
        return nullptr;
    };
    QYLActionSheet *source = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (source = visibleSheet("ImageStampSourceSheet")) != nullptr; }, 3000));
    ASSERT_TRUE(source->cellAt(0));
    QTest::mouseClick(source->cellAt(0), Qt::LeftButton);
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] {
        // The search by name can also return a dialog that is not shown yet, so the wait goes on
        // until the one found is visible and can take the typed name.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible()) dialog = d;
        if (!dialog) dialog = v->findChild<QFileDialog *>(QStringLiteral("ImageStampPicker"));
        return dialog != nullptr && dialog->isVisible();
    }, 3000));
    auto *nameField = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(nameField);
    nameField->setText(picture);
    QTest::keyClick(nameField, Qt::Key_Return);
    // "Medium Size": half the picture's width.
    QYLActionSheet *sizes = nullptr;
    ASSERT_TRUE(TestSupport::waitFor([&] { return (sizes = visibleSheet("ImageStampSizeSheet")) != nullptr; }, 5000));
    ASSERT_TRUE(sizes->cellAt(1));
    QTest::mouseClick(sizes->cellAt(1), Qt::LeftButton);
    // The picture is loaded and placed after the sheet is answered, so the editor is polled until
    // it reaches state 1. The guarded pointer is tested first in case the editor goes away
    // meanwhile.
    ASSERT_TRUE(TestSupport::waitFor([&] { return stamp && stamp->editorState() == 1; }, 3000));
    // Half of the 400 by 240 source in both directions, which gives 200 by 120.
    EXPECT_EQ(stamp->stampImage().size(), QSize(200, 120));
    const QRectF r = QYLRectFromNumberArray(QYLPDFValue::resolved(stamp->annotation()->objectForKey(QStringLiteral("Rect"))));
    EXPECT_NEAR(r.center().x(), at.x(), 1.5);
    EXPECT_NEAR(r.center().y(), at.y(), 1.5);
    processEvents(200);
    pv->window()->grab().save(QDir::temp().filePath(QStringLiteral("folivex-image-tool.png")));
    stamp->doDone(nullptr);
    processEvents(100);

    QWidget *window = v->libraryButton()->window();
    ASSERT_TRUE(TestSupport::waitFor([&] { return v->libraryButton()->isVisible(); }, 3000));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      v->libraryButton()->mapTo(window, v->libraryButton()->rect().center()));
    ASSERT_TRUE(TestSupport::waitFor([&] { return home->isVisible() && !openedViewer(); }, 15000));
    processEvents(100);

    // Poppler draws the picture where it was placed: its quarters, and the page through its
    // transparent corner.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()) GTEST_SKIP() << "pdftoppm is needed as the reader";
    const QString out = QDir(AppPaths::tmp()).filePath(QStringLiteral("pictured"));
    QProcess poppler;
    // At 72 dpi one point is one pixel, so page coordinates serve as pixel coordinates. With
    // -singlefile no page number is added, and the output is the given name with .png after it.
    poppler.start(QStringLiteral("pdftoppm"), { QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                               QStringLiteral("-singlefile"), path, out });
    ASSERT_TRUE(poppler.waitForFinished(60000));
    ASSERT_EQ(poppler.exitCode(), 0);
    const QImage page = QImage(out + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
    // Also catches a picture that could not be loaded, since a null image has no size.
    ASSERT_EQ(page.size(), QSize(612, 792));
    page.save(QDir::temp().filePath(QStringLiteral("folivex-image-tool-poppler.png")));
    struct Probe { const char *what; QPointF fraction; QRgb colour; };   // from the picture's top-left
    // Fractions of the picture's width and height, each well inside its area. Red is taken at 0.35
    // and 0.3 because the cleared corner reaches to 0.2 both ways; the corner's own probe at 0.08
    // expects the white page behind it.
    const Probe probes[] = {
        { "red", { 0.35, 0.3 }, qRgb(220, 20, 20) },     { "green", { 0.75, 0.25 }, qRgb(20, 180, 40) },
        { "blue", { 0.25, 0.75 }, qRgb(30, 40, 210) },   { "yellow", { 0.75, 0.75 }, qRgb(240, 220, 30) },
        { "transparent corner", { 0.08, 0.08 }, qRgb(255, 255, 255) },
    };
    for (const Probe &p : probes) {
        SCOPED_TRACE(p.what);
        // Fractions run down from the picture's top, page coordinates run up from the bottom, so
        // the height is turned round here and again for the pixel row. If the rectangle were 200
        // by 120 centred on (300, 450), the red probe would be at x 200 + 70 = 270 and y 510 - 36
        // = 474, which is pixel row 792 - 474 = 318.
        const QPointF onPage(r.x() + p.fraction.x() * r.width(), r.y() + r.height() - p.fraction.y() * r.height());
        const QRgb got = page.pixel(int(onPage.x()), int(792 - onPage.y()));
        // The differences of the three channels are added, and up to 60 is let through for scaling
        // and colour rounding. A pixel of (210, 30, 25) against red differs by 10 + 10 + 5 = 25
        // and passes; white against red differs by 505 and fails.
        EXPECT_LE(std::abs(qRed(got) - qRed(p.colour)) + std::abs(qGreen(got) - qGreen(p.colour)) + std::abs(qBlue(got) - qBlue(p.colour)), 60)
            << QColor(got).name().toStdString() << " for " << QColor(p.colour).name().toStdString();
    }
}
