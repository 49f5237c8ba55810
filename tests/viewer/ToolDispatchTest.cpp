// The viewer's tool dispatch on an offscreen viewer: what each tool tag builds, its analytics
// event and tip, the signature tools, zoom-in writing, image and named stamps, and the tool
// screens' answers.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "VUQLib/Common/VUQImageExtra.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLStampAnnotationEditor.h"
#include "annotations/drawers/QYLStampDrawer.h"
#include "annotations/editors/QYLUndoManager.h"
#include "annotations/editors/QYLFocusedView.h"
#include "annotations/editors/QYLZoomInWritingManager.h"
#include "frame/QYLNavigationController.h"
#include "frame/QYLToast.h"
#include "model/QYLAnnotationBuilder.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLHostedServices.h"
#include "platform/UserDefaults.h"
#include "tools/QYLAnnotButtonFavoritesController.h"
#include "tools/QYLAnnotButtonManagerControler.h"
#include "tools/QYLCameraCaptureController.h"
#include "tools/QYLCreateLinkController.h"
#include "tools/QYLRightToolBarView.h"
#include "ToolPickerDriver.h"
#include "tools/QYLStampStyleController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/QYLActionSheet.h"
#include "widgets/ViewGeometry.h"

#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include "widgets/QYLSwitch.h"
#include "widgets/QYLTextField.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QMenu>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Opens a 600 x 600 one-page document in a RecordingViewer and drives it through its toolbar entry
// points. The helpers read back what a call left behind: logged events, toasts, open sheets and
// the active editor. Much of this is removed by deferred deletes, so tests call settle() or wait
// before they look at it again.
class ToolDispatch : public ViewerFixture {
protected:
    void SetUp() override
    {
        // The capture screen asks Qt Multimedia for cameras. The GStreamer backend answers
        // through a device monitor whose threads can still be ending when the process exits,
        // where the leak checker's stop-the-world has crashed on them; the FFmpeg backend
        // lists cameras without threads of its own.
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        ViewerFixture::SetUp();
        // The tip counters are static and last for the whole process. Without the reset, a test of
        // the first uses would depend on which tests ran before it.
        QYLPDFDocumentController::resetToolTipsForTesting();
        DeviceProfile p = DeviceProfile::current();
        p.idiom = DeviceProfile::Idiom::Tablet;
        p.cameraAvailable = false;
        // At scale 1 a point is a pixel, which keeps the image sizes and tap positions below easy
        // to work out. The tablet without a camera is the starting device; tests that need another
        // one call useDevice().
        p.screenScale = 1;
        DeviceProfile::setCurrent(p);
    }
    void TearDown() override
    {
        // The image picker can be a top-level file dialog, which could outlast the viewer's own
        // window, so such dialogs are closed before the fixture is taken down.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QFileDialog *>(w)) d->close();
        ViewerFixture::TearDown();
        DeviceProfile::resetToMachine();
    }
    // Changes the idiom and the camera and keeps the rest of the profile, including the screen
    // scale set in SetUp. The viewer is already open when tests call it, so it affects what the
    // viewer asks of the profile from then on.
    static void useDevice(DeviceProfile::Idiom idiom, bool camera)
    {
        DeviceProfile p = DeviceProfile::current();
        p.idiom = idiom;
        p.cameraAvailable = camera;
        DeviceProfile::setCurrent(p);
    }
    // The stored key disables tips, so the argument is written inverted. Both settings are written
    // before the viewer is opened. EXPECT is used instead of ASSERT because a function that
    // returns a value cannot use ASSERT, so a failed wait still returns the viewer.
    RecordingViewer *openDocument(bool tips = true)
    {
        UserDefaults::standard().setBool(QStringLiteral("kQYLDisablePopupTips"), !tips);
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
        PdfFixtures::DocumentSpec spec;
        spec.pages = { PdfFixtures::PageSpec().withSize({ 600, 600 }) };
        const QString path = AppPaths::documents() + QStringLiteral("/tools.pdf");
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        RecordingViewer *v = open(entityFor(path), nullptr, 0);
        EXPECT_TRUE(waitReady(v));
        EXPECT_TRUE(TestSupport::waitFor([v] { return v->currentPageView() && v->currentPageView()->pageIsLoaded(); }));
        return v;
    }
    // The analytics events logged so far, oldest first.
    static QStringList events()
    {
        QStringList out;
        QFile log(QYLAnalyticsTracker::logPath());
        if (!log.open(QIODevice::ReadOnly)) return out;
        // The log holds one JSON object per line. The empty piece after the last newline, or a
        // line that does not parse, gives an empty object whose type does not match and is
        // skipped. Without a log file the result is empty, which the tests read as no events.
        for (const QByteArray &line : log.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (o.value(QStringLiteral("type")).toString() == QLatin1String("event")) out << o.value(QStringLiteral("action")).toString();
        }
        return out;
    }
    // The texts of the toasts on screen; clearToasts removes them.
    QStringList toasts() const
    {
        QStringList out;
        // The tip prefix is cut off, so that the tests can compare the plain sentence.
        for (QYLToast *t : window->findChildren<QYLToast *>()) out << QString(t->text()).remove(QStringLiteral("ⓘ  "));
        return out;
    }
    // Deletes the toasts at once instead of waiting for them to fade, so that a following toasts()
    // sees only those shown after this call.
    void clearToasts() const { qDeleteAll(window->findChildren<QYLToast *>()); }
    // Lets pending events run and then delivers the deferred deletes explicitly, since ordinary
    // event processing can leave those waiting. After it, a QPointer to a widget closed with
    // deleteLater is null.
    static void settle()
    {
        processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // An editor on screen whose commits are counted.
    static QPointer<RecordingEditor> openEditor(RecordingViewer *v)
    {
        auto *editor = new RecordingEditor;
        editor->setParent(v->currentPageView());
        v->setActiveAnnotationEditor(editor);
        return editor;
    }
    // Picks `name` in the visible stamp chooser with a click on its preview.
    static void pickInVisibleChooser(const char *name)
    {
        QYLStampStyleController *chooser = nullptr;
        // The chooser may sit in a popover or in a presented screen, so it is looked up among all
        // widgets by type and visibility rather than through the viewer.
        for (QWidget *w : QApplication::allWidgets())
            if (auto *s = qobject_cast<QYLStampStyleController *>(w); s && s->isVisible()) chooser = s;
        ASSERT_TRUE(chooser);
        // The cells are clicked by position, so the chooser has to be built first. A failed ASSERT
        // leaves only this helper; its callers go on and fail at their own checks of the stamp.
        ASSERT_TRUE(TestSupport::waitFor([&] { return chooser->isBuilt(); }, 30000));
        // The position in stampNames() is used as the model's row, so the grid must list the
        // stamps in that order. An unknown name gives -1 and is stopped by the next check.
        const int position = int(QYLStampStyleController::stampNames().indexOf(QLatin1String(name)));
        ASSERT_GE(position, 0);
        QYLReorderableGridView *grid = chooser->gridView();
        const QModelIndex index = grid->model()->index(position, 0);
        // A cell scrolled out of sight has its rectangle outside the viewport and a click there
        // would miss, so the grid is scrolled and the events processed before the rectangle is
        // asked for.
        grid->scrollTo(index);
        QApplication::processEvents();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->visualRect(index).center());
        settle();
    }
    // Dismisses the active editor and does nothing when there is none, so it can end a test
    // whatever the last call left behind.
    static void closeActive(RecordingViewer *v)
    {
        if (QYLAnnotationEditor *e = v->activeAnnotationEditor()) e->dismissEditor();
        settle();
    }
    // Reads a colour array as plain numbers. A missing key gives an empty list, which the tool
    // table uses for annotations that must have no colour components.
    static QList<double> numbers(const QVariant &v)
    {
        QList<double> out;
        for (const QVariant &n : v.toList()) out << n.toDouble();
        return out;
    }
    // The source sheet and the size sheet are returned by the same accessor and differ in their
    // object name. The name check gives null for the wrong one, so a test cannot answer one sheet
    // in place of the other.
    static QYLActionSheet *sheet(RecordingViewer *v, const char *name)
    {
        QYLActionSheet *s = v->imageStampSheet();
        return s && s->objectName() == QLatin1String(name) ? s : nullptr;
    }
    // The closed sheet has gone.
    static bool sheetGone(RecordingViewer *v)
    {
        // The deferred deletes are sent in each poll, so that a sheet closed with deleteLater can
        // go away while the test waits.
        return TestSupport::waitFor([v] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !v->imageStampSheet();
        });
    }
    // Clicks the sheet's button of an index among the non-cancel buttons.
    static void answer(QYLActionSheet *s, int index)
    {
        // An index without a button fails here with a message instead of clicking on null.
        QYLActionSheetCell *cell = s->cellAt(index);
        ASSERT_TRUE(cell);
        QTest::mouseClick(cell, Qt::LeftButton);
        settle();
    }
    static QImage picture(int w, int h)
    {
        // The image keeps pixel ratio 1, so its point size equals the width and height asked for.
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::darkCyan);
        return image;
    }
};

struct ToolRow {
    int tag;
    const char *subtype;      // nullptr: nothing is built
    int type;                 // annotation type, 0: not checked
    QList<double> colour;     // "C"; {-1}: not checked
    double width;             // "BS" /W; -1: not checked
    const char *event;        // nullptr: no event
};

TEST_F(ToolDispatch, EachToolTagBuildsItsAnnotationWithItsDefaultsAndEventAfterCommittingTheOpenEditor)
{
    RecordingViewer *v = openDocument(false);
    // The marker { -1 } means the colour is not checked, which differs from {}: an empty list is
    // checked and demands a "C" without components, as in the rows for tags 4 and 15.
    const QList<double> none { -1 };
    // Colours are components from 0 to 1, written as 8-bit fractions where they come from such a
    // value: 122.0 / 255 is about 0.478. The last three rows are tags that build nothing and log
    // nothing, and they still commit the open editor.
    const ToolRow rows[] = {
        { -4, "Highlight", 0, none, -1, "MakeHighlightByDragging" },
        { -3, "Underline", 0, none, -1, "MakeUnderlineByDragging" },
        { -2, "StrikeOut", 0, none, -1, "MakeStrikeoutByDragging" },
        { -1, "Squiggly", 0, none, -1, "MakeSquigglyByDragging" },
        { 0, "Line", 0, { 0, 122.0 / 255, 1 }, 2, "MakeLine" },
        { 1, "Square", 0, { 1, 0, 0 }, 2, "MakeRect" },
        { 2, "Circle", 0, { 1, 0, 0 }, 2, "MakeOval" },
        { 3, "Ink", 0, { 0.2, 58.0 / 255, 67.0 / 255 }, 2, "MakeInk" },
        { 4, "FreeText", 0, {}, 0, "MakeFreeText" },
        { 5, "Text", 0, none, -1, "MakeStickyNote" },
        { 6, "Sound", 0, { 1, 1, 0 }, -1, "MakeSound" },
        { 7, "Polygon", 0, { 1, 0, 0 }, 2, "MakePolygon" },
        { 8, "PolyLine", 0, { 1, 0, 0 }, 2, "MakePolyline" },
        { 9, "Link", 0, { 127.0 / 255, 127.0 / 255, 127.0 / 255 }, 1, nullptr },
        { 13, nullptr, QYLAnnotType::EraseInk, none, -1, "InkUseEraserTool" },
        { 14, nullptr, QYLAnnotType::LassoInk, none, -1, "InkUseLassoTool" },
        { 15, "FreeText", 0, {}, 1, "MakeFreeText" },
        { 16, "Stamp", 0, { 1, 1, 0 }, -1, "MakeStamp" },
        { 17, "Stamp", 0, none, -1, "MakeStamp" },
        { 20, "Ink", 0, { 0.99, 0.93, 0.55 }, 12, "MakeInk" },
        { 10, nullptr, 0, none, -1, nullptr },
        { 11, nullptr, 0, none, -1, nullptr },
        { 18, nullptr, 0, none, -1, nullptr },
    };
    for (const ToolRow &row : rows) {
        SCOPED_TRACE(row.tag);
        // A fresh recording editor for each row, so that its count of commits starts at zero and
        // the expected value is 1 each time.
        QPointer<RecordingEditor> open = openEditor(v);
        const qsizetype eventsBefore = events().size();
        v->toolBarDidCallActionAtIndex(row.tag);
        EXPECT_EQ(open->dones, 1) << "the open editor is committed first";
        // The log grows over the whole loop. Only the part added by this call is compared, and as
        // a whole list, so that a second event from the same tool would fail too.
        const QStringList logged = events().mid(eventsBefore);
        if (row.event) { EXPECT_EQ(logged, QStringList { QString::fromLatin1(row.event) }); }
        else { EXPECT_TRUE(logged.isEmpty()); }
        QYLAnnotationEditor *made = v->activeAnnotationEditor();
        const bool builds = row.subtype || row.type;
        if (!builds) {
            // The committed editor remains the active one here, since no new one takes its place.
            // It has to be taken out of the viewer before it is deleted, or the viewer would be
            // left with it.
            EXPECT_EQ(made, open.data()) << "nothing is built";
            v->setActiveAnnotationEditor(nullptr);
            delete open.data();
            continue;
        }
        ASSERT_NE(made, open.data());
        ASSERT_TRUE(made && made->annotation());
        const QYLPDFAnnotationPtr a = made->annotation();
        if (row.subtype) { EXPECT_EQ(a->subtypeName(), QString::fromLatin1(row.subtype)); }
        if (row.type) { EXPECT_EQ(a->type(), row.type); }
        // A tool only prepares an annotation: it is empty and new and its editor is in state 0
        // until the user taps or drags. The stamp tests below see the state change to 1 when a
        // stamp is placed.
        EXPECT_TRUE(a->isEmpty());
        EXPECT_EQ(made->editorState(), 0);
        EXPECT_TRUE(made->isNew());
        if (row.colour != none) {
            const QList<double> c = numbers(a->objectForKey(QStringLiteral("C")));
            // The sizes are asserted first, because the loop indexes both lists.
            ASSERT_EQ(c.size(), row.colour.size());
            for (int i = 0; i < c.size(); ++i) { EXPECT_NEAR(c[i], row.colour[i], 1e-4); }
        }
        if (row.width >= 0) {
            // A missing "BS" or "W" reads as 0 through the empty map, so a row with width 0
            // accepts an annotation without a border entry as well as one that stores 0.
            EXPECT_DOUBLE_EQ(a->objectForKey(QStringLiteral("BS")).toMap().value(QStringLiteral("W")).toDouble(), row.width);
        }
        if (row.tag == 20) {
            // The highlighter builds an ink annotation like the pen. What sets it apart is this
            // marker, the opacity of 0.75 and the width of 12 in the table.
            EXPECT_EQ(QYLPDFValue::content(a->objectForKey(QStringLiteral("InkHighlighter"))), QStringLiteral("X"));
            EXPECT_DOUBLE_EQ(a->objectForKey(QStringLiteral("CA")).toDouble(), 0.75);
        }
        if (row.tag == 15) {
            EXPECT_EQ(QYLPDFValue::content(a->objectForKey(QStringLiteral("IT"))), QStringLiteral("FreeTextCallout"));
            // Tags 4 and 15 both build a FreeText. The callout is told apart by its intent entry
            // and by this stored setting.
            EXPECT_EQ(UserDefaults::standard().integerForKey(QStringLiteral("CalloutTextCreation")), 1);
        }
        if (row.tag == 17) { EXPECT_EQ(QYLPDFValue::content(a->objectForKey(QStringLiteral("Name"))), QStringLiteral("CustomStamp")); }
        if (row.tag == 6) { EXPECT_EQ(QYLPDFValue::content(a->objectForKey(QStringLiteral("Name"))), QStringLiteral("Speaker")); }
        if (row.tag == 3) {
            ASSERT_TRUE(v->zoomInManager()) << "the pen makes the zoom-in manager";
            // The manager must work on the editor made just now, not on that of an earlier pen in
            // the loop.
            EXPECT_EQ(v->zoomInManager()->inkEditor(), made);
            // The zoom toolbar is built and stays hidden until the writing pad shows.
            ASSERT_TRUE(v->zoomInManager()->toolbar());
            EXPECT_FALSE(v->zoomInManager()->toolbar()->isVisible());
        }
        if (row.tag == 20) {
            ASSERT_TRUE(v->zoomInManager());
            EXPECT_EQ(v->zoomInManager()->inkEditor(), made) << "the highlighter hands the manager its editor";
        }
        closeActive(v);
        // The recording editor was replaced as the active one but is still a child of the page
        // view, so the row deletes it itself. If it has gone already, the QPointer gives null and
        // the delete does nothing.
        delete open.data();
    }
}

TEST_F(ToolDispatch, SignatureToolsKeepTheOpenEditorAndAskForASignatureOrWaitForTheTap)
{
    RecordingViewer *v = openDocument(false);
    QPointer<RecordingEditor> open = openEditor(v);
    // Without a stored signature each of the two tools makes its own request once: tag 12 asks for
    // the user's signature and tag 19 for a custom one. Neither waits for a tap nor touches the
    // open editor, as there is nothing to place yet.
    v->toolBarDidCallActionAtIndex(12);
    v->toolBarDidCallActionAtIndex(19);
    EXPECT_EQ(open->dones, 0);
    EXPECT_EQ(v->activeAnnotationEditor(), open.data());
    EXPECT_EQ(v->mySignatureRequests(), 1);
    EXPECT_EQ(v->customSignatureRequests(), 1);
    EXPECT_EQ(v->waitState(), 0);
    EXPECT_TRUE(toasts().isEmpty());

    // With a stored signature: the toast shows although tips are off, and the next tap places it.
    UserDefaults::standard().setObject(QStringLiteral("QYLCurrentSignature"), QByteArray("stored"));
    v->toolBarDidCallActionAtIndex(12);
    // The count stays at 1 from the call before: with a signature stored, the tool goes straight
    // to waiting for the tap. The test only needs the stored value to be present and never has it
    // drawn.
    EXPECT_EQ(v->mySignatureRequests(), 1);
    EXPECT_EQ(v->waitState(), 1);
    EXPECT_EQ(toasts(), QStringList { QStringLiteral("Tap where you want to place your signature") });
    EXPECT_EQ(open->dones, 0);
    // A tool that builds resets the wait.
    v->toolBarDidCallActionAtIndex(1);
    // Without this reset a tap meant for the rectangle could still be taken as the place for the
    // signature.
    EXPECT_EQ(v->waitState(), 0);
    // The same editor that two signature tools left alone is committed now, so the count goes from
    // 0 to 1 here.
    EXPECT_EQ(open->dones, 1);
    closeActive(v);
    delete open.data();
}

TEST_F(ToolDispatch, TipsShowOnTheFirstThreeUsesOfAToolTheImageTipOnceAndNoneWhenDisabled)
{
    RecordingViewer *v = openDocument(true);
    ASSERT_TRUE(v->tipsEnabled());
    const QString rectangleTip = QStringLiteral("Drag to make a rectangle");
    // The fourth use is the first without a tip, so the loop covers both sides of the limit.
    for (int use = 1; use <= 4; ++use) {
        SCOPED_TRACE(use);
        // A toast from the previous use may still be on screen and would make the check pass for
        // the wrong reason, so they are cleared first.
        clearToasts();
        v->toolBarDidCallActionAtIndex(1);
        EXPECT_EQ(toasts().contains(rectangleTip), use <= 3);
        closeActive(v);
    }
    // Another tool counts on its own.
    clearToasts();
    // The rectangle's tip is used up by now, so a counter shared between the tools would keep this
    // one from showing.
    v->toolBarDidCallActionAtIndex(2);
    EXPECT_TRUE(toasts().contains(QStringLiteral("Drag to make an oval")));
    closeActive(v);
    for (int use = 1; use <= 2; ++use) {
        clearToasts();
        v->toolBarDidCallActionAtIndex(17);
        // The image tool has a limit of its own: the tip is there on the first use and already
        // missing on the second.
        EXPECT_EQ(toasts().contains(QStringLiteral("Tap where you want to place an image")), use == 1);
        closeActive(v);
    }
    clearToasts();
}

TEST_F(ToolDispatch, NoTipsWhileTipsAreDisabled)
{
    RecordingViewer *v = openDocument(false);
    EXPECT_FALSE(v->tipsEnabled());
    // Covers tools whose tips would otherwise show on a first use. The counters are fresh here, so
    // the missing toasts come from the setting and not from a used-up count.
    for (int tag : { 1, 3, 17 }) {
        v->toolBarDidCallActionAtIndex(tag);
        closeActive(v);
    }
    v->createStampAnnotationWithName(QStringLiteral("Approved"));
    closeActive(v);
    EXPECT_TRUE(toasts().isEmpty());
}

TEST_F(ToolDispatch, ZoomInWritingFromAPageStartsThePenAndRemembersItsSettings)
{
    RecordingViewer *v = openDocument(false);
    // Set beforehand so that the check after the start shows that starting from a page clears the
    // stored mode.
    UserDefaults::standard().setBool(QStringLiteral("ZoomInMode"), true);
    v->startZoomInWritingAtPoint(QPointF(120, 300), v->currentPageView());
    EXPECT_FALSE(UserDefaults::standard().boolForKey(QStringLiteral("ZoomInMode")));
    // Holding a shared_ptr keeps this manager alive after the next pen replaces it in the viewer,
    // so its removed tool bar can still be checked below.
    const std::shared_ptr<QYLZoomInManager> manager = v->zoomInManager();
    ASSERT_TRUE(manager);
    EXPECT_EQ(v->activeAnnotationEditor()->annotation()->subtypeName(), QStringLiteral("Ink"));
    EXPECT_TRUE(manager->isZoomAreaOpen());
    // The focus rect starts at the point: its left edge there, its middle at the point's height.
    ASSERT_TRUE(manager->focusView());
    // The focus rectangle is in the page view's zoomed coordinates. It is converted back at the
    // view's real zoom to compare it with the point, which was given in page coordinates.
    const QRectF onPage = v->currentPageView()->page()->convertToPageRect(manager->focusView()->focusRect(),
                                                                          v->currentPageView()->realZoom());
    EXPECT_NEAR(onPage.left(), 120, 1e-6);
    EXPECT_NEAR(onPage.center().y(), 300, 1e-6);
    EXPECT_NEAR(manager->focusPoint().x(), 120, 1e-6);
    EXPECT_EQ(manager->focusPageView(), v->currentPageView());
    // The next pen commits the open editor, whose end removes the manager's tool bar (storing
    // that the zoomed area was open); the new pen's manager opens it again with the new editor.
    v->toolBarDidCallActionAtIndex(3);
    // The first manager has lost its tool bar, although the test still holds the manager itself.
    // The stored mode seen next is what makes the new manager open its area without being asked.
    EXPECT_FALSE(manager->toolbar());
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QStringLiteral("ZoomInMode")));
    const std::shared_ptr<QYLZoomInManager> next = v->zoomInManager();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->inkEditor(), v->activeAnnotationEditor());
    EXPECT_TRUE(next->isZoomAreaOpen());
    // The palm rest is shown before the removal, so that its height is among the settings stored.
    // Nobody has resized it, so the default height must come back.
    next->actionShowPalmRestView();
    next->removeZoomInToolbar();
    EXPECT_FALSE(next->toolbar());
    EXPECT_TRUE(UserDefaults::standard().boolForKey(QStringLiteral("ZoomInMode")));
    EXPECT_DOUBLE_EQ(UserDefaults::standard().doubleForKey(QStringLiteral("PalmRestHeight")), QYLZoomInManager::kDefaultPalmRestHeight);
    // A new manager reopens the zoomed area the last one left open.
    QYLZoomInManager again(v);
    // This manager shares nothing with the earlier ones except the stored settings, so the open
    // area can only come from those.
    again.showZoomInToolbar();
    EXPECT_TRUE(again.isZoomAreaOpen());
    closeActive(v);
}

TEST_F(ToolDispatch, ImageSourceSheetStoresItsAnchorOnlyOnATabletAndOnlyWhileOpen)
{
    RecordingViewer *v = openDocument(false);
    const QString key = QStringLiteral("QYLStampImagePositionKey");
    struct Case { DeviceProfile::Idiom idiom; bool camera; int buttons; };
    // The number of buttons follows the camera: a phone without one offers just the existing
    // pictures, a tablet with one also the camera. The idiom alone decides whether the anchor is
    // stored.
    for (const Case &c : { Case { DeviceProfile::Idiom::Phone, false, 1 }, Case { DeviceProfile::Idiom::Tablet, true, 2 } }) {
        SCOPED_TRACE(int(c.idiom));
        useDevice(c.idiom, c.camera);
        // Cancelled.
        v->toolBarDidShowImageStampPicker(v->rightToolBar(), QRect(0, 40, 44, 30));
        QYLActionSheet *s = sheet(v, "ImageStampSourceSheet");
        ASSERT_TRUE(s);
        EXPECT_EQ(s->numberOfItems(), c.buttons);
        EXPECT_EQ(s->items()[0]->title(), QStringLiteral("Choose Existing"));
        if (c.camera) { EXPECT_EQ(s->items()[1]->title(), QStringLiteral("Take a photo")); }
        const bool tablet = c.idiom == DeviceProfile::Idiom::Tablet;
        // The anchor is stored while the sheet is open on a tablet. The checks after the cancel
        // and after the choice make sure the key is gone again in both ways of closing.
        EXPECT_EQ(UserDefaults::standard().objectForKey(key).isValid(), tablet);
        if (tablet) {
            const QRectF anchor = QYLRectFromNumberArray(UserDefaults::standard().objectForKey(key));
            // The rectangle is handed over in the tool bar's coordinates and stored in those of
            // the viewer's root view, so the expected value has to be converted in the same way.
            const QRectF expected = ViewGeometry::convertRect(QRectF(0, 40, 44, 30), v->rightToolBar(), v->rootView());
            EXPECT_EQ(anchor, expected);
        }
        s->cancel();
        EXPECT_TRUE(sheetGone(v));
        EXPECT_FALSE(UserDefaults::standard().objectForKey(key).isValid());
        EXPECT_FALSE(v->imagePicker());
        // "Choose Existing" opens the picker.
        v->toolBarDidShowImageStampPicker(nullptr, QRect(100, 100, 10, 10));
        answer(sheet(v, "ImageStampSourceSheet"), 0);
        EXPECT_TRUE(sheetGone(v));
        EXPECT_FALSE(UserDefaults::standard().objectForKey(key).isValid());
        ASSERT_TRUE(v->imagePicker());
        EXPECT_TRUE(qobject_cast<QFileDialog *>(v->imagePicker()));
        EXPECT_FALSE(v->needSaveCustomStamp()) << "the sheet's picture is not kept as a custom stamp";
        // The picker is closed without a choice, so that the camera part starts with no picker
        // open.
        v->imagePicker()->close();
        settle();
        if (c.camera) {
            // "Take a photo" opens the capture screen, which says so when Qt lists no camera.
            v->toolBarDidShowImageStampPicker(nullptr, QRect(100, 100, 10, 10));
            answer(sheet(v, "ImageStampSourceSheet"), 1);
            // The capture screen is returned by the same accessor as the file dialog, so the cast
            // is what proves which of the two was opened.
            auto *capture = qobject_cast<QYLCameraCaptureController *>(v->imagePicker());
            ASSERT_TRUE(capture);
            EXPECT_TRUE(capture->isVisible());
            // The profile says that there is a camera, but Qt may list none on the machine running
            // the test. The disabled button and the message are therefore checked only in that
            // case.
            if (!QYLCameraCaptureController::hasCamera()) {
                EXPECT_FALSE(capture->takeButton()->isEnabled());
                EXPECT_FALSE(capture->messageLabel()->text().isEmpty());
            }
            capture->reject();
            settle();
            EXPECT_TRUE(sheetGone(v));
        }
    }
}

TEST_F(ToolDispatch, APickedImageIsReducedTo1024AndThenToTheChosenSize)
{
    RecordingViewer *v = openDocument(false);
    struct Case { QSize image; int button; QSizeF expected; };
    // The button is the index in the size sheet: 0 small, 1 medium, 2 large. A landscape picture
    // is first brought to at most 1024 points and then scaled, so 3000 x 1500 becomes 1024 x 512
    // and a quarter of that is 256 x 128.
    const Case cases[] = {
        { { 3000, 1500 }, 0, { 256, 128 } },     // arrives 1024 wide; small: a quarter of its width
        { { 1024, 768 }, 1, { 512, 384 } },      // medium: half
        { { 1024, 768 }, 2, { 1024, 768 } },     // large: as it is
        { { 800, 2000 }, 0, { 80, 200 } },       // portrait: 1024 high, 409.6 wide, small: the longer side at most 102.4
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        v->imagePickerControllerDidFinishPickingImage(picture(c.image.width(), c.image.height()));
        const QSizeF arrived = VUQExtra::pointSize(v->selectedStampImage());
        // The half point leaves room for rounding to whole pixels. The limit applies to the longer
        // side, whichever it is.
        EXPECT_LE(std::max(arrived.width(), arrived.height()), 1024.5);
        if (c.image.width() == 3000) { EXPECT_NEAR(arrived.width(), 1024, 0.5); }
        QYLActionSheet *s = sheet(v, "ImageStampSizeSheet");
        ASSERT_TRUE(s);
        ASSERT_EQ(s->numberOfItems(), 3);
        EXPECT_EQ(s->items()[0]->title(), QStringLiteral("Small Size"));
        EXPECT_EQ(s->items()[2]->title(), QStringLiteral("Large Size"));
        answer(s, c.button);
        EXPECT_TRUE(sheetGone(v));
        auto *stamp = qobject_cast<QYLStampEditor *>(v->activeAnnotationEditor());
        ASSERT_TRUE(stamp);
        EXPECT_TRUE(stamp->isCustomStamp());
        const QSizeF got = VUQExtra::pointSize(stamp->stampImage());
        // For the portrait picture the longer side is what counts. 800 x 2000 arrives as 409.6 x
        // 1024 and a quarter of that width is 102.4, so neither side may be longer than that, plus
        // the rounding.
        if (c.image.height() == 2000) {
            EXPECT_LE(std::max(got.width(), got.height()), 103.0) << "102.4 points, rounded up to whole pixels";
        } else {
            EXPECT_NEAR(got.width(), c.expected.width(), 1);
            EXPECT_NEAR(got.height(), c.expected.height(), 1);
        }
        closeActive(v);
    }
    // Cancel builds nothing.
    v->imagePickerControllerDidFinishPickingImage(picture(600, 400));
    // The sheet is answered with its cancel instead of a size. The picture was already held by the
    // viewer at that point, and still no editor may appear.
    sheet(v, "ImageStampSizeSheet")->cancel();
    EXPECT_TRUE(sheetGone(v));
    EXPECT_FALSE(v->activeAnnotationEditor());
}

TEST_F(ToolDispatch, TheStampScreensPictureIsAlsoStoredAsACustomStamp)
{
    RecordingViewer *v = openDocument(false);
    // The first argument asks for an existing picture rather than the camera, the last one for the
    // picture to be kept.
    v->createCustomStampAnnotationWithImageByTakePhoto(false, QRect(10, 10, 20, 20), true);
    EXPECT_TRUE(v->needSaveCustomStamp());
    ASSERT_TRUE(v->imagePicker());
    const QString file = AppPaths::tmp() + QStringLiteral("/picked.png");
    ASSERT_TRUE(picture(300, 200).save(file));
    v->imagePickerControllerDidFinishPickingFile(file);
    // A file is read asynchronously, so the size sheet has to be waited for, whereas an image
    // handed over directly in the test above shows it at once.
    ASSERT_TRUE(TestSupport::waitFor([v] { return sheet(v, "ImageStampSizeSheet") != nullptr; }));
    answer(sheet(v, "ImageStampSizeSheet"), 2);
    EXPECT_TRUE(sheetGone(v));
    // The request to keep the picture is used up by this one. Left set, it would also store the
    // next picture from the plain source sheet.
    EXPECT_FALSE(v->needSaveCustomStamp());
    QStringList stored;
    // The file appears some time after the sheet is answered, so the folder is polled. The pattern
    // matches only the names the viewer gives to its stored stamps.
    ASSERT_TRUE(TestSupport::waitFor([&] {
        stored = QDir(QYLPDFDocumentController::customStampFolder()).entryList({ QStringLiteral("stamp_*.png") }, QDir::Files);
        return !stored.isEmpty();
    }));
    ASSERT_EQ(stored.size(), 1);
    // The name is a number with exactly three decimals, for example stamp_12.345.png.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^stamp_\\d+\\.\\d{3}\\.png$")).match(stored[0]).hasMatch()) << stored[0].toStdString();
    EXPECT_EQ(QDir(QYLPDFDocumentController::customStampFolder()).absolutePath(), QDir(AppPaths::library() + QStringLiteral("/stamps")).absolutePath());
    const QImage back(QDir(QYLPDFDocumentController::customStampFolder()).filePath(stored[0]));
    // The stored picture has its full 300 x 200 pixels.
    EXPECT_EQ(back.size(), QSize(300, 200));
    closeActive(v);
}

TEST_F(ToolDispatch, AnImageThatCannotBeReadShowsAnAlertAndBuildsNothing)
{
    RecordingViewer *v = openDocument(false);
    const QString garbage = AppPaths::tmp() + QStringLiteral("/garbage.png");
    QFile f(garbage);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The content begins like a PNG and then breaks off, so the name and first bytes suggest an
    // image that the decoder cannot read.
    f.write("\x89PNG not really");
    f.close();
    const QString large = AppPaths::tmp() + QStringLiteral("/large.png");
    ASSERT_TRUE(picture(1200, 1200).save(large));
    // The limit is static and shared by the stamp drawers, so the old value is kept and put back
    // at the end.
    const int limit = QYLStampDrawer::imageAllocationLimitMB();
    QYLStampDrawer::setImageAllocationLimitMB(2);   // 1200 x 1200 x 4 bytes is over 2 MB
    // Three different causes must end in the same alert: data that cannot be decoded, a valid
    // image that needs 5.76 million bytes with 2 MB allowed, and a file that does not exist.
    for (const QString &path : { garbage, large, AppPaths::tmp() + QStringLiteral("/missing.png") }) {
        SCOPED_TRACE(path.toStdString());
        v->imagePickerControllerDidFinishPickingFile(path);
        ASSERT_TRUE(TestSupport::waitFor([] { return alertWithMessage(QStringLiteral("The image cannot be opened.")) != nullptr; }));
        // The alert is closed in each round, otherwise the next wait would be met by the old one.
        closeAlerts();
        EXPECT_FALSE(v->imageStampSheet());
        EXPECT_FALSE(v->activeAnnotationEditor());
    }
    QYLStampDrawer::setImageAllocationLimitMB(limit);
}

TEST_F(ToolDispatch, StampsCommitTheOpenEditorAndAreCentredOnTheTapWithOneUndoStep)
{
    RecordingViewer *v = openDocument(false);
    QYLPDFPageView *pv = v->currentPageView();
    const QYLPDFPagePtr page = pv->page();
    struct Case { const char *name; QSizeF size; };
    int steps = 0;
    // The named stamp has no size here because it depends on its text and is measured below. The
    // 400 x 200 picture is expected at half its size, 200 x 100.
    for (const Case &c : { Case { "Approved", {} }, Case { nullptr, { 200, 100 } } }) {
        SCOPED_TRACE(c.name ? c.name : "picture");
        QPointer<RecordingEditor> open = openEditor(v);
        if (c.name) v->createStampAnnotationWithName(QString::fromLatin1(c.name));
        else v->createCustomStampAnnotationWithImage(picture(400, 200));
        EXPECT_EQ(open->dones, 1) << "the open editor was committed first";
        delete open.data();
        QPointer<QYLStampEditor> stamp = qobject_cast<QYLStampEditor *>(v->activeAnnotationEditor());
        ASSERT_TRUE(stamp);
        EXPECT_EQ(stamp->editorState(), 0);
        EXPECT_FALSE(v->undoButton()->isEnabled()) << "no undo while an editor is open";
        const QYLPDFAnnotationPtr a = stamp->annotation();
        if (c.name) { EXPECT_EQ(QYLPDFValue::content(a->objectForKey(QStringLiteral("Name"))), QString::fromLatin1(c.name)); }
        // A tap at (300, 250) of the page places it there.
        const QPoint tap = ViewGeometry::convertPoint(pv->convertPointFromPage(QPointF(300, 250)), pv, stamp).toPoint();
        QTest::mouseClick(stamp, Qt::LeftButton, Qt::NoModifier, tap);
        ASSERT_TRUE(stamp);
        EXPECT_EQ(stamp->editorState(), 1);
        EXPECT_TRUE(stamp->isMovable() && stamp->isResizable());
        const QRectF placed = QYLRectFromNumberArray(a->objectForKey(QStringLiteral("Rect")));
        // The tap is rounded to a whole pixel before it is sent, so the centre can be off by a
        // fraction of a point even when the placing is exact.
        EXPECT_NEAR(placed.center().x(), 300, 1.5);
        EXPECT_NEAR(placed.center().y(), 250, 1.5);
        // A named stamp takes the size of its text.
        const QSizeF size = c.name ? QYLStampEditor::measuredStampSize(*a, false) : c.size;
        ASSERT_GT(size.width(), 0);
        EXPECT_NEAR(placed.width(), size.width(), 0.5);
        EXPECT_NEAR(placed.height(), size.height(), 0.5);
        stamp->doDone(nullptr);
        settle();
        EXPECT_TRUE(page->annotations().contains(a));
        // The count rises by one for each round, so placing, centring and committing a stamp
        // together leave a single record. GoogleTest evaluates the argument once, which makes the
        // increment safe here.
        ASSERT_EQ(v->undoManager()->undoRecords().size(), ++steps);
        EXPECT_EQ(v->undoManager()->undoRecords().last().action, 1);
        EXPECT_TRUE(v->undoButton()->isEnabled());
    }
}

TEST_F(ToolDispatch, AStampNearThePageEdgeStaysOnThePageAndAnExistingStampIsMovable)
{
    RecordingViewer *v = openDocument(false);
    QYLPDFPageView *pv = v->currentPageView();
    double width = 0;
    // Places a named stamp with a tap and returns its rectangle. Rectangle and measured width are
    // read before the editor is dismissed, since the editor is gone afterwards. The stamp is not
    // committed.
    auto stampAt = [&](QPointF at) {
        v->createStampAnnotationWithName(QStringLiteral("Draft"));
        auto *stamp = qobject_cast<QYLStampEditor *>(v->activeAnnotationEditor());
        const QPoint tap = ViewGeometry::convertPoint(pv->convertPointFromPage(at), pv, stamp).toPoint();
        QTest::mouseClick(stamp, Qt::LeftButton, Qt::NoModifier, tap);
        const QRectF r = QYLRectFromNumberArray(stamp->annotation()->objectForKey(QStringLiteral("Rect")));
        width = QYLStampEditor::measuredStampSize(*stamp->annotation(), false).width();
        closeActive(v);
        return r;
    };
    // Five points from the left and the top edge of the 600 x 600 page. Centred there, a stamp
    // wider than 10 points would reach over the edge.
    const QRectF corner = stampAt(QPointF(5, 595));
    EXPECT_TRUE(QRectF(0, 0, 600, 600).adjusted(-0.5, -0.5, 0.5, 0.5).contains(corner)) << corner.x() << "," << corner.y();
    // The full width shows that the stamp was moved back onto the page and not cut or shrunk to
    // fit.
    EXPECT_NEAR(corner.width(), width, 0.5);

    const QYLPDFAnnotationPtr existing = QYLAnnotationBuilder::customStampAnnotationWithRect(QRectF(10, 10, 50, 50));
    QYLAnnotationEditor *editor = QYLEditorFactory::editorForAnnot(existing, QRectF(0, 0, 100, 100), nullptr, false);
    auto *stamp = qobject_cast<QYLStampEditor *>(editor);
    ASSERT_TRUE(stamp);
    EXPECT_TRUE(stamp->isCustomStamp());
    // An existing annotation's editor starts in state 1, the state a new stamp reaches only after
    // its tap, so it can be moved and resized at once.
    EXPECT_EQ(stamp->editorState(), 1);
    EXPECT_TRUE(stamp->isMovable() && stamp->isResizable() && stamp->isCreated() && !stamp->isNew());
    // The editor was made by the factory without a viewer that would close it, so the test deletes
    // it.
    delete editor;
}

// A delegate that records what the tool screens answer.
class RecordingToolDelegate : public QYLRightToolBarViewDelegate, public QYLStampStyleControllerDelegate {
public:
    // Tags and names are recorded in the order of the calls, duplicates included, so that the
    // tests can compare the whole sequence. The save flag keeps the value of the last call only.
    QList<int> tags;
    QStringList stamps;
    int pictures = 0;
    bool savePicture = false;
    int stampScreens = 0;
    void toolBarDidCallActionAtIndex(int tag) override { tags << tag; }
    void createStampAnnotationWithName(const QString &name) override { stamps << name; }
    void createCustomStampAnnotationWithImageByTakePhoto(bool, const QRect &, bool save) override { ++pictures; savePicture = save; }
    void toolBarDidShowStampOption(QWidget *, const QRect &) override { ++stampScreens; }
};

TEST_F(ToolDispatch, TheToolPickerAnswersATagAndKeepsFourRecentToolsNewestFirst)
{
    RecordingToolDelegate delegate;
    QYLAnnotButtonManagerControler picker;
    picker.setDelegate(&delegate);
    int dismissed = 0;
    picker.setDismissHandler([&] { ++dismissed; });
    picker.show();
    // The clicks go to real positions in the window, so it must be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    // Eight clicks with the pen, tag 3, among them twice. Without the pen the order is 1, 2, 0,
    // 20, 16, 17, and the newest four read backwards are 17, 16, 20, 0. The delegate still hears
    // of all eight.
    for (int tag : { 1, 3, 2, 0, 20, 3, 16, 17 }) ASSERT_TRUE(ToolPickerDriver::clickTool(&picker, tag)) << tag;
    EXPECT_EQ(delegate.tags, (QList<int> { 1, 3, 2, 0, 20, 3, 16, 17 }));
    EXPECT_EQ(dismissed, 0) << "on a tablet the viewer closes its popover itself";
    // The pen is never recorded.
    EXPECT_EQ(QYLAnnotButtonManagerControler::recentTools(), (QList<int> { 17, 16, 20, 0 }));
    EXPECT_EQ(QYLAnnotButtonManagerControler::titleAnnotByTag(19), QStringLiteral("Custom Signature"));
    // A tag without a tool gives an empty title rather than one of a neighbouring tag.
    EXPECT_EQ(QYLAnnotButtonManagerControler::titleAnnotByTag(10), QString());
}

TEST_F(ToolDispatch, TheStampChooserOffersStandardSignHereAndDynamicStamps)
{
    const QStringList names = QYLStampStyleController::stampNames();
    for (const char *n : { "Approved", "Draft", "SignHere", "InitialHere", "Witness", "#DApproved" })
        EXPECT_TRUE(names.contains(QString::fromLatin1(n))) << n;
    // The sections follow one another in the list, and the chooser's rows follow the list, so the
    // order matters for picking by position.
    EXPECT_LT(names.indexOf(QStringLiteral("Draft")), names.indexOf(QStringLiteral("SignHere")));
    RecordingToolDelegate delegate;
    auto *chooser = new QYLStampStyleController;
    // The chooser is shown as the root of a navigation controller, which is the window that is
    // sized and shown here.
    QYLNavigationController navigation(chooser);
    chooser->setDelegate(static_cast<QYLStampStyleControllerDelegate *>(&delegate));
    navigation.resize(320, 504);
    navigation.show();
    ASSERT_TRUE(TestSupport::waitFor([&] { return chooser->isBuilt(); }, 30000));
    QYLReorderableGridView *grid = chooser->gridView();
    // Row 20 is the dynamic stamp "#DApproved", as the delegate's record shows below. It may be
    // out of sight at this window size, so the grid is scrolled to it before the click.
    const QModelIndex last = grid->model()->index(20, 0);
    grid->scrollTo(last);
    QApplication::processEvents();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(last).center());
    settle();
    // A picture from the Custom tab's add sheet asks for it to be kept.
    QTest::mouseClick(chooser->segmentControl()->buttonAtIndex(1), Qt::LeftButton);
    settle();
    // The add button is looked for only after the switch to the second segment and its events,
    // since it belongs to the Custom tab.
    ASSERT_TRUE(chooser->addButton());
    QTest::mouseClick(chooser->addButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(chooser->addSheet() && chooser->addSheet()->cellAt(0));
    QTest::mouseClick(chooser->addSheet()->cellAt(0), Qt::LeftButton);
    settle();
    // The pick in the first tab has answered once with the name, and the picture from the add
    // sheet must not be reported as a named stamp as well.
    EXPECT_EQ(delegate.stamps, QStringList { QStringLiteral("#DApproved") });
    EXPECT_EQ(delegate.pictures, 1);
    EXPECT_TRUE(delegate.savePicture);
}

TEST_F(ToolDispatch, TheAnnotateButtonOpensThePickerWhoseToolsStartTheirEditors)
{
    RecordingViewer *v = openDocument(false);
    // Goes through the viewer's own button rather than building the picker directly, so that the
    // popover and the viewer's role as the picker's delegate are part of the test.
    QYLAnnotButtonManagerControler *picker = ToolPickerDriver::openPicker(v);
    ASSERT_TRUE(picker);
    ASSERT_TRUE(v->popoverController());
    EXPECT_TRUE(v->popoverController()->isPopoverVisible());
    ASSERT_TRUE(ToolPickerDriver::clickTool(picker, 2));
    settle();
    ASSERT_TRUE(v->activeAnnotationEditor());
    EXPECT_EQ(v->activeAnnotationEditor()->annotation()->subtypeName(), QStringLiteral("Circle"));
    // The picker does not dismiss itself on a tablet, as the test with the recording delegate
    // shows, so the viewer has to do it when the tool arrives.
    EXPECT_FALSE(v->popoverController()) << "the viewer closed its popover";
    closeActive(v);
    // The stamp chooser (reached from the recent tools' "Recents..." entries) opens in a popover.
    v->toolBarDidShowStampOption(nullptr, QRect(10, 10, 30, 30));
    ASSERT_TRUE(v->popoverController());
    EXPECT_TRUE(v->popoverController()->isPopoverVisible());
}

TEST_F(ToolDispatch, StampsPlacedFromTheToolBarAreSavedWithTheirNamesAndShowTheirLabelsWhenReadAgain)
{
    RecordingViewer *v = openDocument(false);
    // The file openDocument() has written and opened; the save below goes back to it and the test
    // then reads it again.
    const QString path = AppPaths::documents() + QStringLiteral("/tools.pdf");
    QYLRightToolBarView *bar = v->rightToolBar();
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(bar && pv);
    bar->forceShowToolBar();
    // Each way the tool bar places a stamp, and the name it must have: the Stamp button, whose
    // first tap asks the chooser, a stamp picked in the chooser under its menu and placed by a
    // tap, the button again.
    struct Case { const char *how; bool fromMenu; QPointF at; const char *name; };
    // The two ways differ in the order of steps. From the menu the name is picked first and the
    // tap places the stamp; with the button the tap comes first and opens the chooser. The three
    // points lie far apart, so each stamp can be found again by its point.
    const Case cases[] = {
        { "button", false, { 150, 500 }, "Draft" },
        { "chooser", true, { 400, 500 }, "Approved" },
        { "button after a pick", false, { 300, 300 }, "Approved" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        if (c.fromMenu) {
            v->toolBarDidShowStampOption(nullptr, QRect(10, 10, 30, 30));
            settle();
            pickInVisibleChooser(c.name);
        } else {
            ASSERT_TRUE(ToolPickerDriver::pickTool(v, 16));
            settle();
        }
        QPointer<QYLStampEditor> stamp = qobject_cast<QYLStampEditor *>(v->activeAnnotationEditor());
        ASSERT_TRUE(stamp);
        QTest::mouseClick(stamp, Qt::LeftButton, Qt::NoModifier,
                          ViewGeometry::convertPoint(pv->convertPointFromPage(c.at), pv, stamp).toPoint());
        settle();
        // With the button the editor has been tapped but has no name yet, so the chooser it opened
        // is answered now. From the menu the tap alone has finished the placing.
        if (!c.fromMenu) pickInVisibleChooser(c.name);
        ASSERT_TRUE(stamp);
        ASSERT_EQ(stamp->editorState(), 1);
        stamp->doDone(nullptr);
        settle();
    }
    // An optional tells a save that has not answered yet from one that answered with false, so the
    // wait and the result are checked apart.
    std::optional<bool> saved;
    v->saveChangeWithOption(0, [&](bool ok) { saved = ok; });
    ASSERT_TRUE(TestSupport::waitFor([&] { return saved.has_value(); }, 15000));
    ASSERT_TRUE(*saved);

    // Read again from the file: each stamp has its name and its drawer paints its label in it.
    const auto reread = QYLPDFDocument::create(path);
    ASSERT_TRUE(reread);
    QList<QYLPDFAnnotationPtr> stamps;
    for (const QYLPDFAnnotationPtr &a : reread->loadPage(0)->annotations())
        if (a->subtypeName() == QLatin1String("Stamp")) stamps << a;
    ASSERT_EQ(stamps.size(), 3);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.how);
        QYLPDFAnnotationPtr found;
        // The stamps may come back in another order, so each case looks for the one whose
        // rectangle holds the point that was tapped.
        for (const QYLPDFAnnotationPtr &a : stamps)
            if (QYLRectFromNumberArray(QYLPDFValue::resolved(a->objectForKey(QStringLiteral("Rect")))).contains(c.at)) found = a;
        ASSERT_TRUE(found);
        // Values read from a file can be indirect references, so they are resolved before their
        // content is compared.
        EXPECT_EQ(QYLPDFValue::content(QYLPDFValue::resolved(found->objectForKey(QStringLiteral("Name")))), QString::fromLatin1(c.name));
        const QRectF rect = QYLRectFromNumberArray(QYLPDFValue::resolved(found->objectForKey(QStringLiteral("Rect"))));
        QYLBitmapContext context(QSize(600, 600));
        // The real stamp drawer is called directly on a bitmap of the page's size, so the page
        // itself adds no pixels to the count.
        QYLStampDrawer(found).drawInContext(&context);
        const QImage image = context.image().convertToFormat(QImage::Format_ARGB32);
        int inked = 0;
        // The page's y runs up and the image's rows run down, so page y becomes row 600 - y, and
        // the rectangle's larger y gives the first row. Counted are pixels that are nearly opaque
        // and fairly dark, which leaves out a light fill and the empty ground.
        for (int y = int(600 - rect.bottom()); y < int(600 - rect.top()); ++y)
            for (int x = int(rect.left()); x < int(rect.right()); ++x)
                if (qAlpha(image.pixel(x, y)) > 200 && qGray(image.pixel(x, y)) < 160) ++inked;
        EXPECT_GT(inked, 100) << "the label's outline and text";
    }
}

} // namespace

namespace {

TEST_F(ToolDispatch, TheStampToolAsksAtEachTapAndCommitsTheStampPlacedBefore)
{
    RecordingViewer *v = openDocument(false);
    QYLRightToolBarView *bar = v->rightToolBar();
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(bar && pv);
    const QYLPDFPagePtr page = pv->page();
    bar->forceShowToolBar();
    ASSERT_TRUE(ToolPickerDriver::pickTool(v, 16));
    settle();
    QPointer<QYLStampEditor> stamp = qobject_cast<QYLStampEditor *>(v->activeAnnotationEditor());
    ASSERT_TRUE(stamp);
    // Counted relative to the page's state at the start, so that the test does not assume an empty
    // page.
    const int before = int(page->annotations().size());
    struct Step { QPointF at; const char *name; };
    const Step steps[] = { { { 200, 300 }, "Approved" }, { { 400, 150 }, "Draft" } };
    QList<QYLPDFAnnotationPtr> placed;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // The second tap goes to the same editor, which already holds the first stamp. It then
        // asks again instead of moving that stamp.
        QTest::mouseClick(stamp, Qt::LeftButton, Qt::NoModifier,
                          ViewGeometry::convertPoint(pv->convertPointFromPage(step.at), pv, stamp).toPoint());
        settle();
        ASSERT_TRUE(stamp);
        EXPECT_TRUE(stamp->isAwaitingPick()) << "the tap asks for the stamp";
        // Nothing is committed until the pick.
        EXPECT_EQ(int(page->annotations().size()), before);
        pickInVisibleChooser(step.name);
        ASSERT_TRUE(stamp);
        ASSERT_EQ(v->activeAnnotationEditor(), stamp.data()) << "the same editor goes on";
        const QYLPDFAnnotationPtr a = stamp->annotation();
        EXPECT_EQ(QYLPDFValue::content(QYLPDFValue::resolved(a->objectForKey(QStringLiteral("Name")))), QString::fromLatin1(step.name));
        const QRectF r = QYLRectFromNumberArray(QYLPDFValue::resolved(a->objectForKey(QStringLiteral("Rect"))));
        EXPECT_NEAR(r.center().x(), step.at.x(), 1.5);
        EXPECT_NEAR(r.center().y(), step.at.y(), 1.5);
        EXPECT_EQ(stamp->editorState(), 1);
        // The stamp just picked remains with the editor, where it can still be changed. It reaches
        // the page at the next pick or when the editor is done.
        EXPECT_FALSE(page->annotations().contains(a));
        // The stamp placed before is on the page now, with one add record.
        if (!placed.isEmpty()) {
            EXPECT_TRUE(page->annotations().contains(placed.last()));
            // In the second round the list holds one stamp, so exactly one record is expected. The
            // current stamp is added to the list only after this check.
            ASSERT_EQ(v->undoManager()->undoRecords().size(), placed.size());
            EXPECT_EQ(v->undoManager()->undoRecords().last().action, 1);
        }
        placed << a;
    }
    // Commits the last stamp, which no further pick follows. That makes two additions and two
    // records for two taps.
    stamp->doDone(nullptr);
    settle();
    for (const QYLPDFAnnotationPtr &a : placed) EXPECT_TRUE(page->annotations().contains(a));
    EXPECT_EQ(int(page->annotations().size()), before + 2);
    EXPECT_EQ(v->undoManager()->undoRecords().size(), 2);
    // The editor is ready for a further tap after each stamp. This makes sure that closing it does
    // not leave behind an annotation it had prepared but never filled.
    for (const QYLPDFAnnotationPtr &a : page->annotations())
        EXPECT_FALSE(QYLPDFValue::content(QYLPDFValue::resolved(a->objectForKey(QStringLiteral("Name")))).isEmpty())
            << "no stamp without a name";
}

TEST_F(ToolDispatch, TheImageToolAsksForAPictureAtTheTapAndPlacesItThere)
{
    RecordingViewer *v = openDocument(false);
    QYLRightToolBarView *bar = v->rightToolBar();
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(bar && pv);
    const QYLPDFPagePtr page = pv->page();
    bar->forceShowToolBar();
    ASSERT_TRUE(ToolPickerDriver::pickTool(v, 17));
    settle();
    QPointer<QYLStampEditor> stamp = qobject_cast<QYLStampEditor *>(v->activeAnnotationEditor());
    ASSERT_TRUE(stamp);
    const QString file = AppPaths::tmp() + QStringLiteral("/tool-picture.png");
    ASSERT_TRUE(picture(400, 200).save(file));
    // Converts a page point to the editor's coordinates and clicks there. It takes the editor from
    // the QPointer at each call, and the same editor has to serve both taps.
    const auto tapAt = [&](QPointF at) {
        QTest::mouseClick(stamp, Qt::LeftButton, Qt::NoModifier, ViewGeometry::convertPoint(pv->convertPointFromPage(at), pv, stamp).toPoint());
        settle();
    };
    tapAt(QPointF(300, 250));
    ASSERT_TRUE(sheet(v, "ImageStampSourceSheet")) << "the tap asks for the picture's source";
    answer(sheet(v, "ImageStampSourceSheet"), 0);   // "Choose Existing"
    ASSERT_TRUE(v->imagePicker());
    // The file is handed to the viewer as the picker would do it, because the test does not
    // operate the dialog itself.
    v->imagePickerControllerDidFinishPickingFile(file);
    ASSERT_TRUE(TestSupport::waitFor([v] { return sheet(v, "ImageStampSizeSheet") != nullptr; }));
    answer(sheet(v, "ImageStampSizeSheet"), 1);   // "Medium Size"
    EXPECT_TRUE(sheetGone(v));
    ASSERT_TRUE(stamp);
    // A picture that does not come from the tool's tap makes a new editor, as the size test shows.
    // Here the editor that asked must receive it, since it knows where the tap was.
    ASSERT_EQ(v->activeAnnotationEditor(), stamp.data()) << "the asking editor places the picture";
    const QYLPDFAnnotationPtr first = stamp->annotation();
    EXPECT_EQ(stamp->editorState(), 1);
    // The medium size of the 400 x 200 picture, which is below the 1024 limit and so is not
    // reduced before.
    EXPECT_EQ(stamp->stampImage().width(), 200) << "half the picture's width";
    const QRectF r = QYLRectFromNumberArray(QYLPDFValue::resolved(first->objectForKey(QStringLiteral("Rect"))));
    EXPECT_NEAR(r.center().x(), 300, 1.5);
    EXPECT_NEAR(r.center().y(), 250, 1.5);

    // The next tap asks again; "Cancel" places nothing and keeps the stamp placed.
    tapAt(QPointF(100, 100));
    ASSERT_TRUE(sheet(v, "ImageStampSourceSheet"));
    QYLActionSheet *source = sheet(v, "ImageStampSourceSheet");
    if (source->cancelButton() && source->cancelButton()->isVisible()) QTest::mouseClick(source->cancelButton(), Qt::LeftButton);
    else source->cancel();   // a tablet's sheet has no Cancel button: its backdrop cancels
    settle();
    EXPECT_TRUE(sheetGone(v));
    ASSERT_TRUE(stamp);
    // The same annotation object with the same rectangle: the second tap neither replaced the
    // stamp nor moved it to the new point.
    EXPECT_EQ(stamp->annotation(), first);
    EXPECT_EQ(QYLRectFromNumberArray(QYLPDFValue::resolved(first->objectForKey(QStringLiteral("Rect")))), r);
    stamp->doDone(nullptr);
    settle();
    EXPECT_TRUE(page->annotations().contains(first));
    // The commit turns the picture into a stream of the document, as a PDF needs to be able to
    // save it.
    EXPECT_TRUE(QYLPDFValue::isStream(first->objectForKey(QStringLiteral("Image")))) << "the picture is a stream of its page";
}

TEST_F(ToolDispatch, TheEndOfLinkCreationReplacesTheAddStepOrDropsTheNewLink)
{
    RecordingViewer *v = openDocument(false);
    QYLPDFPageView *pv = v->currentPageView();
    const QYLPDFPagePtr page = pv->page();
    // A new link committed by its editor, then updated by the create-link screen: still one add step.
    const QYLPDFAnnotationPtr link = QYLAnnotationBuilder::linkAnnotationWithRect(QRectF(10, 10, 80, 20), QVariant(), page,
                                                                                  QYLColor::rgb(0.5, 0.5, 0.5), 1);
    ASSERT_TRUE(page->addAnnotation(link));
    // The viewer hears about the annotation in the same way as from an editor's commit, which
    // records the add step the next calls work on.
    v->pageViewDidAddAnnotation(pv, link);
    ASSERT_EQ(v->undoManager()->undoRecords().size(), 1);
    // The second argument says whether an existing link was edited. With false the update belongs
    // to the creation, so the step is replaced and one undo still removes the whole link.
    v->QYLCreateLinkControllerDidUpdateLinkAnnotation(link, false);
    ASSERT_EQ(v->undoManager()->undoRecords().size(), 1);
    EXPECT_EQ(v->undoManager()->undoRecords()[0].target, link);
    EXPECT_EQ(v->undoManager()->undoRecords()[0].action, 1);
    // Editing an existing link records nothing here, and its cancel changes nothing.
    v->QYLCreateLinkControllerDidUpdateLinkAnnotation(link, true);
    v->QYLCreateLinkControllerDidCancelCreateLinkAnnotation(link, true);
    EXPECT_EQ(v->undoManager()->undoRecords().size(), 1);
    EXPECT_TRUE(page->annotations().contains(link));
    // A cancelled new link without an editor leaves the page.
    v->QYLCreateLinkControllerDidCancelCreateLinkAnnotation(link, false);
    EXPECT_FALSE(page->annotations().contains(link));

    // With its editor open, the cancel goes through the editor: no step, nothing on the page.
    v->toolBarDidCallActionAtIndex(9);
    // A QPointer, because the cancel must destroy the editor and the check below relies on it
    // turning null. The annotation is held separately so that the page can still be asked for it.
    QPointer<QYLAnnotationEditor> editor = v->activeAnnotationEditor();
    ASSERT_TRUE(editor);
    const QYLPDFAnnotationPtr fresh = editor->annotation();
    v->QYLCreateLinkControllerDidCancelCreateLinkAnnotation(fresh, false);
    settle();
    EXPECT_TRUE(editor.isNull());
    EXPECT_FALSE(v->activeAnnotationEditor());
    EXPECT_FALSE(page->annotations().contains(fresh));
    EXPECT_EQ(v->undoManager()->undoRecords().size(), 1);
}

TEST_F(ToolDispatch, ALinkDrawnWithTheLinkToolOpensTheCreateLinkScreenAndIsSavedOnlyWithATarget)
{
    PdfFixtures::DocumentSpec spec;
    // The second page exists as a target for the first case, whose link leads there.
    spec.pages = { PdfFixtures::PageSpec().withSize({ 600, 600 }), PdfFixtures::PageSpec().withSize({ 600, 600 }) };
    const QString path = AppPaths::documents() + QStringLiteral("/links.pdf");
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    UserDefaults::standard().setBool(QStringLiteral("kQYLDisablePopupTips"), true);
    UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
    RecordingViewer *v = open(entityFor(path), nullptr, 0);
    ASSERT_TRUE(waitReady(v));
    ASSERT_TRUE(TestSupport::waitFor([v] { return v->currentPageView() && v->currentPageView()->pageIsLoaded(); }));
    QYLPDFPageView *pv = v->currentPageView();
    const QYLPDFPagePtr page = pv->page();
    QYLRightToolBarView *bar = v->rightToolBar();
    bar->forceShowToolBar();

    // How the user answers the screen, and the target the saved link must have (none: no link).
    enum class Answer { PageTwo, WebAddress, Cancel, CommittedUnanswered };
    struct Case { const char *what; Answer answer; QRectF rect; const char *target; };
    // The rectangles do not overlap, so an earlier link is not under the next drag and each saved
    // link can be found by its centre. A null target means that the answer must leave no link
    // behind.
    const Case cases[] = {
        { "page two", Answer::PageTwo, { 60, 420, 200, 60 }, "GoTo" },
        { "web address", Answer::WebAddress, { 300, 420, 200, 60 }, "URI" },
        { "cancelled", Answer::Cancel, { 60, 250, 200, 60 }, nullptr },
        { "committed before the screen answered", Answer::CommittedUnanswered, { 300, 250, 200, 60 }, nullptr },
    };
    qsizetype steps = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(ToolPickerDriver::pickTool(v, 9));
        settle();
        QPointer<QYLAnnotationEditor> editor = v->activeAnnotationEditor();
        ASSERT_TRUE(qobject_cast<QYLLinkAnnotationEditor *>(editor));
        const QYLPDFAnnotationPtr link = editor->annotation();
        // The rectangle, dragged from one corner to the other.
        const QPoint from = ViewGeometry::convertPoint(pv->convertPointFromPage(c.rect.bottomLeft()), pv, editor).toPoint();
        const QPoint to = ViewGeometry::convertPoint(pv->convertPointFromPage(c.rect.topRight()), pv, editor).toPoint();
        QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, from);
        // The drag is sent in eight equal steps, the last of which ends exactly on the release
        // point, so the editor sees a movement and not a jump.
        for (int i = 1; i <= 8; ++i) QTest::mouseMove(editor, from + (to - from) * i / 8);
        QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, to);
        settle();
        auto *screen = qobject_cast<QYLCreateLinkController *>(v->createLinkController());
        ASSERT_TRUE(screen) << "the drawn rectangle opens the create-link screen";
        // The screen works on the very annotation the editor holds, so its answer changes that
        // link and not a copy.
        EXPECT_EQ(screen->link(), link);
        EXPECT_FALSE(screen->isEditMode());
        EXPECT_FALSE(page->annotations().contains(link)) << "nothing is on the page before the screen answers";
        auto *done = screen->findChild<QPushButton *>(QStringLiteral("CreateLinkDone"));
        auto *cancel = screen->findChild<QPushButton *>(QStringLiteral("CreateLinkCancel"));
        ASSERT_TRUE(done && cancel);
        switch (c.answer) {
        case Answer::PageTwo:
            QTest::mouseClick(screen->pageField(), Qt::LeftButton);
            // The field may already hold a number, so its text is selected and the typed digit
            // replaces it instead of being added to it.
            screen->pageField()->selectAll();
            QTest::keyClicks(screen->pageField(), QStringLiteral("2"));
            QTest::keyClick(screen->pageField(), Qt::Key_Return);
            QTest::mouseClick(done, Qt::LeftButton);
            break;
        case Answer::WebAddress:
            QTest::mouseClick(screen->rowWidget(2, 0), Qt::LeftButton);
            // The click on the row opens a prompt of its own. Its OK only takes over the address;
            // the screen's Done button then answers the link.
            ASSERT_TRUE(screen->urlPrompt());
            QTest::keyClicks(screen->urlPrompt()->findChild<QLineEdit *>(), QStringLiteral("https://example.org/"));
            QTest::mouseClick(screen->urlPrompt()->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
            QTest::mouseClick(done, Qt::LeftButton);
            break;
        case Answer::Cancel:
            QTest::mouseClick(cancel, Qt::LeftButton);
            break;
        case Answer::CommittedUnanswered:
            // The editor is committed as every close commits it, the screen still open.
            editor->doDone(nullptr);
            settle();
            if (QPointer<QYLCreateLinkController> still = screen) QTest::mouseClick(cancel, Qt::LeftButton);
            break;
        }
        settle();
        EXPECT_TRUE(editor.isNull()) << "the editor is closed";
        EXPECT_FALSE(v->activeAnnotationEditor());
        // The page holds the link exactly when the answer gave it a target, for the cancelled and
        // the unanswered case alike.
        EXPECT_EQ(page->annotations().contains(link), c.target != nullptr);
        if (c.target) ++steps;
        // Without an undo manager the count is taken as 0. The first two cases raise it to 2 and
        // the last two leave it there.
        EXPECT_EQ(v->undoManager() ? v->undoManager()->undoRecords().size() : 0, steps) << "one add step per saved link";
    }

    std::optional<bool> saved;
    v->saveChangeWithOption(0, [&](bool ok) { saved = ok; });
    ASSERT_TRUE(TestSupport::waitFor([&] { return saved.has_value(); }, 15000));
    ASSERT_TRUE(*saved);
    const auto reread = QYLPDFDocument::create(path);
    ASSERT_TRUE(reread);
    QList<QYLPDFAnnotationPtr> links;
    for (const QYLPDFAnnotationPtr &a : reread->loadPage(0)->annotations())
        if (a->subtypeName() == QLatin1String("Link")) links << a;
    // Links without a target must not reach the file either, even if the page in memory looked
    // right.
    ASSERT_EQ(links.size(), 2) << "only the links with a target are in the file";
    for (const Case &c : cases) {
        if (!c.target) continue;
        SCOPED_TRACE(c.what);
        QYLPDFAnnotationPtr found;
        for (const QYLPDFAnnotationPtr &a : links)
            if (QYLRectFromNumberArray(QYLPDFValue::resolved(a->objectForKey(QStringLiteral("Rect")))).contains(c.rect.center())) found = a;
        ASSERT_TRUE(found);
        const QVariantMap action = QYLPDFValue::resolved(found->objectForKey(QStringLiteral("A"))).toMap();
        // The action's "S" entry names its kind: GoTo for a jump within the document and URI for a
        // web address.
        EXPECT_EQ(QYLPDFValue::content(QYLPDFValue::resolved(action.value(QStringLiteral("S")))), QString::fromLatin1(c.target));
        if (c.answer == Answer::WebAddress) {
            EXPECT_EQ(QYLPDFValue::content(QYLPDFValue::resolved(action.value(QStringLiteral("URI")))), QStringLiteral("https://example.org/"));
        } else {
            const QVariantList dest = QYLPDFValue::resolved(action.value(QStringLiteral("D"))).toList();
            ASSERT_FALSE(dest.isEmpty());
            const QYLIndirectObjectPtr ref = QYLPDFValue::indirectObject(dest.first());
            // Pages are counted from 0 here, so 1 is the second page. The destination's first
            // entry refers to the page object, and equal object numbers mean the same page within
            // one document.
            const QYLIndirectObjectPtr second = reread->lookupPageRefFromPageNumber(1);
            ASSERT_TRUE(ref && second);
            EXPECT_EQ(ref->num(), second->num()) << "the second page";
        }
    }
}

} // namespace

namespace {

TEST_F(ToolDispatch, UndoAndRedoButtonsCommitAnOpenEditorAndFollowTheStacksInBothToolBars)
{
    RecordingViewer *v = openDocument(true);
    QYLPDFPageView *pv = v->currentPageView();
    const QYLPDFPagePtr page = pv->page();
    const QYLPDFAnnotationPtr square = QYLAnnotationBuilder::shapeAnnotationWithRect(QRectF(50, 50, 100, 100), QYLColor::rgb(1, 0, 0), 2,
                                                                                     QStringLiteral("Square"));
    ASSERT_TRUE(page->addAnnotation(square));
    // The page has the annotation already; this call is what lets the viewer record the step, so
    // that undo becomes available.
    v->pageViewDidAddAnnotation(pv, square);
    EXPECT_TRUE(v->undoButton()->isEnabled());
    // The undo state is shown twice, by the viewer's own buttons and by the tab frame's tool bar,
    // and both must follow the same stacks.
    EXPECT_TRUE(tabs->undoEnabled());
    EXPECT_FALSE(tabs->redoEnabled());

    // The text markup editor's undo commits nothing and answers what remains.
    QPointer<RecordingEditor> open = openEditor(v);
    // Setting an editor directly does not pass through a tool, so the button state is refreshed by
    // hand. The step is still on the stack, only the buttons are off.
    v->updateRedoUndoButtonState();
    EXPECT_FALSE(v->undoButton()->isEnabled()) << "disabled while an editor is open";
    EXPECT_FALSE(tabs->undoEnabled());
    // The result says whether another step remains. There was a single one, so it is false
    // although the undo worked, as the page shows. The redo answers in the same way.
    EXPECT_FALSE(v->undoMarkupText());
    EXPECT_EQ(open->dones, 0);
    EXPECT_FALSE(page->annotations().contains(square));
    EXPECT_FALSE(v->redoMarkupText());
    EXPECT_EQ(open->dones, 0);
    EXPECT_TRUE(page->annotations().contains(square));

    // A plain undo commits the open editor.
    const qsizetype eventsBefore = events().size();
    clearToasts();
    v->rightToolBarDidTapUndoButton();
    // The contrast to the calls above: the same open editor had no commit after those and has one
    // now.
    EXPECT_EQ(open->dones, 1);
    EXPECT_FALSE(page->annotations().contains(square));
    EXPECT_TRUE(toasts().contains(QStringLiteral("Undo")));
    // The recording editor does not remove itself when committed. It is taken out of the viewer
    // before the delete, and the refresh then finds no editor and can enable redo.
    v->setActiveAnnotationEditor(nullptr);
    delete open.data();
    v->updateRedoUndoButtonState();
    EXPECT_FALSE(v->undoButton()->isEnabled());
    EXPECT_TRUE(v->redoButton()->isEnabled());
    EXPECT_TRUE(tabs->redoEnabled());
    // Clicked for real, so that the button's connection is covered. The undo above was called as a
    // method.
    QTest::mouseClick(v->redoButton(), Qt::LeftButton);
    EXPECT_TRUE(page->annotations().contains(square));
    EXPECT_EQ(events().mid(eventsBefore), (QStringList { QStringLiteral("Undo"), QStringLiteral("Redo") }));
    clearToasts();
}

TEST_F(ToolDispatch, AFavouriteKeepsItsEntryAndTheFavouritesSwitchShowsOrHidesTheToolBar)
{
    RecordingViewer *v = openDocument(false);
    // The entry is compared as a whole map later, so the annotation has to keep it unchanged and
    // not just take over its colour and opacity.
    const QVariantMap annotData { { QStringLiteral("C"), QVariantList { 0, 0, 1 } }, { QStringLiteral("CA"), 0.5 } };
    v->toolBarDidCallFavoritesActionAtIndex(1, { { QStringLiteral("annotData"), annotData } });
    ASSERT_TRUE(v->activeAnnotationEditor());
    EXPECT_EQ(v->activeAnnotationEditor()->annotation()->savedFavoriteDict(), annotData);
    closeActive(v);
    v->toolBarDidCallActionAtIndex(1);
    // The favourite used just before must not leak into the next tool of the same tag.
    EXPECT_TRUE(v->activeAnnotationEditor()->annotation()->savedFavoriteDict().isEmpty()) << "a plain tool has no favourite";
    closeActive(v);

    QYLAnnotButtonFavoritesController::setShowFavoriteToolbar(true);
    // The setting alone does not change the open viewer. This call makes it apply the setting, and
    // the switch test needs the bar shown to start with.
    v->toolBarDidShowHideFavorite();
    v->toolBarDidShowEditFavorite(v->rightToolBar(), QRect(0, 0, 20, 20));
    ASSERT_TRUE(v->popoverController());
    QYLAnnotButtonFavoritesController *screen = nullptr;
    // The favourites screen sits inside the popover and is found by its type.
    for (QWidget *w : QApplication::allWidgets())
        if (auto *s = qobject_cast<QYLAnnotButtonFavoritesController *>(w)) screen = s;
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->favoriteSwitch()->isOn());
    ASSERT_TRUE(v->rightToolBar()->isShow());
    QTest::mouseClick(screen->favoriteSwitch(), Qt::LeftButton);
    // One click must do both: store the setting and hide the bar of the open viewer. The second
    // click brings the bar back without reopening anything.
    EXPECT_FALSE(QYLAnnotButtonFavoritesController::isShowFavoriteToolbar());
    EXPECT_FALSE(v->rightToolBar()->isShow());
    QTest::mouseClick(screen->favoriteSwitch(), Qt::LeftButton);
    EXPECT_TRUE(v->rightToolBar()->isShow());
}

TEST_F(ToolDispatch, TheNamedStampTipShowsOncePerRunAndTheImageStampTipEveryTime)
{
    RecordingViewer *v = openDocument(true);
    // Two rounds are enough to tell the tips apart: the named stamp's tip is missing in the second
    // round, the image stamp's tip must be there again.
    for (int use = 1; use <= 2; ++use) {
        SCOPED_TRACE(use);
        clearToasts();
        v->createStampAnnotationWithName(QStringLiteral("Draft"));
        EXPECT_EQ(toasts().contains(QStringLiteral("Tap where you want to place the stamp")), use == 1);
        closeActive(v);
        // Cleared between the two kinds as well, so that each check sees only the toast of its own
        // call.
        clearToasts();
        v->createCustomStampAnnotationWithImage(picture(40, 40));
        EXPECT_TRUE(toasts().contains(QStringLiteral("Tap where you want to place your stamp")));
        closeActive(v);
    }
    // Two rounds with a named and an image stamp each give four events, so neither the tip rules
    // nor the image path change what is logged.
    EXPECT_EQ(events().count(QStringLiteral("MakeStamp")), 4);
    clearToasts();
}

} // namespace

namespace {

TEST_F(ToolDispatch, AToolPickedInTheToolPickerClosesItAndStartsTheTool)
{
    RecordingViewer *v = openDocument(false);
    for (DeviceProfile::Idiom idiom : { DeviceProfile::Idiom::Tablet, DeviceProfile::Idiom::Phone }) {
        const bool tablet = idiom == DeviceProfile::Idiom::Tablet;
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        // The idiom is switched on the open viewer before the picker is shown, since it decides
        // how the picker appears: in a popover on a tablet, as a presented screen on a phone.
        useDevice(idiom, false);
        v->showAnnotButtonAtPosition(QRect(10, 10, 30, 30));
        QPointer<QYLPopoverController> popover = v->popoverController();
        if (tablet) { ASSERT_TRUE(popover && popover->isPopoverVisible()); }
        else { ASSERT_TRUE(tabs->presentedViewController()); }
        QYLAnnotButtonManagerControler *picker = v->toolPicker();
        ASSERT_TRUE(picker && picker->isVisible());
        ASSERT_TRUE(ToolPickerDriver::clickTool(picker, 2));
        settle();
        EXPECT_FALSE(v->popoverController());
        // The popover may be hidden or already destroyed, and both count as closed. The QPointer
        // makes the question possible in either case.
        EXPECT_TRUE(popover.isNull() || !popover->isPopoverVisible());
        // The presented screen may take some time to go away, so the test waits for it. On the
        // tablet nothing was presented and the condition holds at once.
        EXPECT_TRUE(TestSupport::waitFor([&] { return !tabs->presentedViewController(); })) << "the picker closed";
        EXPECT_FALSE(v->isClosed()) << "the viewer stays open";
        ASSERT_TRUE(v->activeAnnotationEditor());
        EXPECT_EQ(v->activeAnnotationEditor()->annotation()->subtypeName(), QStringLiteral("Circle"));
        // The second round picks the same tool again and the list must still hold it once, not
        // twice.
        EXPECT_EQ(QYLAnnotButtonManagerControler::recentTools(), QList<int> { 2 });
        closeActive(v);
    }
}

} // namespace
