// Zoom-in writing on an offscreen viewer: the manager's stack and settings, the focus
// geometry, and the writing pad driven by real mouse events (strokes, dots, the margin's
// handle), on the platform clock in manual mode.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "annotations/editors/QYLFocusedView.h"
#include "annotations/editors/QYLInkAnnotationEditor.h"
#include "annotations/editors/QYLZoomInWritingManager.h"
#include "annotations/editors/QYLZoomedView.h"
#include "annotations/layers/QYLInkEditingOverlayLayer.h"
#include "frame/QYLToast.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/DeviceProfile.h"
#include "platform/DispatchQueue.h"
#include "platform/QYLHostedServices.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFPageView.h"
#include "frame/QYLProgressOverlay.h"
#include "widgets/ViewGeometry.h"

#include <QAbstractButton>
#include <QLayout>
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Compared as a whole string with what toasts() returns, so it has to match the shown text
// exactly, without the icon prefix that toasts() strips.
const QString kTip = QStringLiteral("Touch the Focus Box & drag to move. Use Pinch-To-Zoom to resize it. Touch & Drag "
                                    "outside the Focus Box to scroll the document.");

// Records what the pad hands the editor, then writes as the editor does.
class RecordingInk : public QYLInkAnnotationEditor {
public:
    using QYLInkAnnotationEditor::QYLInkAnnotationEditor;
    // Gets one entry per dragging call. The thinning test clears it before each of its rows and
    // compares the whole list, so an extra phase fails a row just as a lost one does.
    QList<PanPhase> phases;
    QList<QPointF> locations;
    void dragging(PanPhase phase, const QPointF &location, PanInput &pan) override
    {
        // Logged before the call is passed on, so the list keeps the order in which the pad made
        // its calls, whatever the base class does in response.
        phases << phase;
        locations << location;
        QYLInkAnnotationEditor::dragging(phase, location, pan);
    }
};

// Takes the manager's place as the pad's delegate. It only notes the requested points and moves no
// box, so the pad's viewport is still the one the stroke was drawn in. The pad is given a plain
// pointer to it, so a test has to set the manager as delegate again before its local recorder goes
// out of scope.
class PadRecorder : public QYLZoomedViewDelegate {
public:
    QList<QPointF> advances;
    void zoomedViewNeedMoveFocusViewToPagePoint(QYLZoomedView *, const QPointF &p) override { advances << p; }
};

// Opens a generated PDF in a tablet-style window and drives the writing pad with mouse events. The
// usual order is openDocument, which waits with the clock running, then pen, which switches to the
// manual clock. After that time passes for the pad only through settle, stroke or Clock::advance,
// so delays can be checked to within a few milliseconds.
class ZoomInWriting : public ViewerFixture {
protected:
    void SetUp() override
    {
        // Has to come first: it resets the defaults and creates the window that is resized below.
        ViewerFixture::SetUp();
        // The tip shows once per run of the program, not once per test, so a tip shown by an
        // earlier test would otherwise suppress it here.
        QYLZoomInManager::resetTipForTesting();
        DeviceProfile p = DeviceProfile::current();
        p.idiom = DeviceProfile::Idiom::Tablet;
        p.screenScale = 1;
        DeviceProfile::setCurrent(p);
        // Many expected numbers rest on a width of 768: the focus box is a quarter of it (192) and
        // the default margin a sixth (128).
        window->resize(768, 900);
    }
    void TearDown() override
    {
        // The renderer is set for the class and not for one pad, so a test's replacement would
        // otherwise stay in force for the tests after it.
        QYLZoomedView::setTileRenderer(nullptr);
        // A failed ASSERT leaves a test body early, possibly with the manual clock still on, so it
        // is switched off here as well.
        if (Clock::isManual()) Clock::setManual(false);
        ViewerFixture::TearDown();
        // Only after the base class has destroyed the window, so that the widgets go away under
        // the same device profile they were built with.
        DeviceProfile::resetToMachine();
    }
    RecordingViewer *openDocument(bool tips = false, int pages = 1, int layout = 1, QSizeF size = QSizeF(600, 600))
    {
        // The key switches tips off, hence the negation. Both settings are written before the
        // viewer is opened.
        UserDefaults::standard().setBool(QStringLiteral("kQYLDisablePopupTips"), !tips);
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), layout);
        PdfFixtures::DocumentSpec spec;
        // Emptied first so that the document has exactly the requested number of pages and none
        // from the specification's defaults.
        spec.pages.clear();
        for (int i = 0; i < pages; ++i) spec.pages << PdfFixtures::PageSpec().withSize(size);
        const QString path = AppPaths::documents() + QStringLiteral("/zoom.pdf");
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec));
        // Page 0 is passed explicitly, which makes open select the first page; its default of -1
        // would leave the selection alone.
        RecordingViewer *v = open(entityFor(path), nullptr, 0);
        EXPECT_TRUE(waitReady(v));
        // A ready document does not yet mean a page view with a loaded page, and the tests use
        // both at once, so this is a second wait.
        EXPECT_TRUE(TestSupport::waitFor([v] { return v->currentPageView() && v->currentPageView()->pageIsLoaded(); }));
        return v;
    }
    // The pen, then (unless stored as shown) the zoom-in button; the slide-in played out.
    std::shared_ptr<QYLZoomInManager> pen(RecordingViewer *v, bool showPad = true)
    {
        // Switched before the tool is chosen, so that whatever the tool starts already runs on the
        // manual clock and is played out by the settle call below.
        Clock::setManual(true);
        v->toolBarDidCallActionAtIndex(3);
        std::shared_ptr<QYLZoomInManager> m = v->zoomInManager();
        EXPECT_TRUE(m);
        // With ZoomInMode stored as true the tool brings up the pad by itself, so the action is
        // called only when there is none. With showPad false the stack stays as the stored
        // settings made it.
        if (m && showPad && !m->zoomView()) m->actionShowZoomInkView();
        settle();
        return m;
    }
    // The default goes 50 ms past the animation, so that its last step has run too. The event pass
    // afterwards handles what those timers posted.
    static void settle(int ms = QYLZoomInManager::kAnimationMs + 50)
    {
        Clock::advance(ms);
        QApplication::processEvents();
    }
    // A mouse stroke through pad points, `stepMs` of the clock between events.
    static void stroke(QWidget *pad, const QList<QPoint> &points, int stepMs = 40)
    {
        QTest::mousePress(pad, Qt::LeftButton, Qt::NoModifier, points.first());
        // Each move comes stepMs after the previous event. The default of 40 ms is slow enough for
        // the pad to take every move; at 10 ms it drops some but still takes the end. A line of 11
        // points has 10 moves and a release, so it lasts 11 * 40 = 440 ms, or 110 ms with a step
        // of 10.
        for (qsizetype i = 1; i < points.size(); ++i) {
            Clock::advance(stepMs);
            QTest::mouseMove(pad, points[i]);
        }
        // The clock moves on before the release and not after it, so a test that advances the
        // clock next is counting from the moment the pen lifted.
        Clock::advance(stepMs);
        QTest::mouseRelease(pad, Qt::LeftButton, Qt::NoModifier, points.last());
        QApplication::processEvents();
    }
    static QList<QPoint> line(QPoint from, QPoint to, int steps = 10)
    {
        QList<QPoint> out { from };
        // Multiplying before dividing keeps rounding from adding up, and the last point is exactly
        // `to`. From (500, 100) to (700, 120) in 10 steps, the first move goes to (520, 102).
        for (int i = 1; i <= steps; ++i) out << from + (to - from) * i / steps;
        return out;
    }
    static QList<QPointF> inkPoints(const QYLPDFAnnotationPtr &a, int stroke)
    {
        QList<QPointF> out;
        // InkList holds one flat list of numbers per stroke, x and y in turn: 10, 20, 30, 40
        // becomes (10, 20) and (30, 40). A stroke index past the end gives an empty list, and a
        // last number without a partner is left out.
        const QVariantList strokes = a->objectForKey(QStringLiteral("InkList")).toList();
        if (stroke >= strokes.size()) return out;
        const QVariantList n = strokes[stroke].toList();
        for (qsizetype i = 0; i + 1 < n.size(); i += 2) out << QPointF(n[i].toDouble(), n[i + 1].toDouble());
        return out;
    }
    QStringList toasts() const
    {
        QStringList out;
        // The search covers all descendants of the window. A toast that has been told to delete
        // itself later is still found until its deferred delete has run.
        for (QYLToast *t : window->findChildren<QYLToast *>()) out << QString(t->text()).remove(QStringLiteral("ⓘ  "));
        return out;
    }
    static QStringList events()
    {
        QStringList out;
        QFile log(QYLAnalyticsTracker::logPath());
        if (!log.open(QIODevice::ReadOnly)) return out;
        for (const QByteArray &l : log.readAll().split('\n')) {
            // The log has one JSON object per line. An empty or unreadable line, such as the one
            // after the last line break, parses to an empty object and fails the type check below.
            // A log that cannot be opened gives an empty list.
            const QJsonObject o = QJsonDocument::fromJson(l).object();
            if (o.value(QStringLiteral("type")).toString() == QLatin1String("event")) out << o.value(QStringLiteral("action")).toString();
        }
        return out;
    }
};

// The first focus rect: a quarter of the pad's size, its top 44 page units below the page's
// top and 2 in from the left (from the right in right-to-left writing); the pad shows it.
void checkFirstRect(const std::shared_ptr<QYLZoomInManager> &m, bool rtl)
{
    // A failed ASSERT returns only from this helper; the calling test goes on.
    ASSERT_TRUE(m && m->zoomView() && m->focusView());
    EXPECT_EQ(m->isRTL(), rtl);
    EXPECT_DOUBLE_EQ(m->scale(), 4);
    // The pad is 768 by 210, so at scale 4 the box is 768 / 4 = 192 by 210 / 4 = 52.5. The height
    // limits below are 210 / 8 = 26.25 and 210 / 3 = 70.
    EXPECT_EQ(m->focusRectAtScale(4).size(), QSizeF(192, 52.5));
    EXPECT_EQ(m->focusView()->focusRect().size(), QSizeF(192, 52.5));
    EXPECT_DOUBLE_EQ(m->focusView()->minHeight(), 26.25);
    EXPECT_DOUBLE_EQ(m->focusView()->maxHeight(), 70);
    QYLPDFPageView *pv = m->focusPageView();
    ASSERT_TRUE(pv);
    const QRectF media = pv->page()->pageMediabox();
    const QRectF onPage = pv->page()->convertToPageRect(m->focusView()->focusRect(), pv->realZoom());
    // Page y grows upward, so bottom(), the larger y of the rect, is the edge that looks uppermost
    // on screen. On a page 600 high that edge lies at 600 - 44 = 556.
    EXPECT_NEAR(onPage.bottom(), media.bottom() - 44, 1e-6);
    if (!rtl) EXPECT_NEAR(onPage.left(), media.left() + 2, 1e-6);
    else EXPECT_NEAR(onPage.right(), media.right() - 2, 1e-6);
    // The viewport is in page units as well, so it can be compared with the converted box
    // directly. Equal left edge and width mean that the pad shows just what the box frames.
    EXPECT_NEAR(m->zoomView()->viewPort().left(), onPage.left(), 1e-6);
    EXPECT_NEAR(m->zoomView()->viewPort().width(), onPage.width(), 1e-6);
}

// Manager ---------------------------------------------------------------------------------


TEST_F(ZoomInWriting, TheFirstFocusRectIsAQuarterOfThePadAtTheTopLeft)
{
    RecordingViewer *v = openDocument();
    // Fatal on purpose: with another width every number in checkFirstRect would be off, and the
    // failures would point at the wrong place.
    ASSERT_EQ(v->rootView()->width(), 768);
    std::shared_ptr<QYLZoomInManager> m = pen(v);
    checkFirstRect(m, false);
}

TEST_F(ZoomInWriting, RightToLeftTheFirstFocusRectStartsAtTheTopRight)
{
    // Written after SetUp, which resets the defaults, and before the pen creates the manager. The
    // box's right edge is then expected at 600 - 2 = 598 on the page.
    UserDefaults::standard().setBool(QStringLiteral("QYLUseRTLWriting"), true);
    RecordingViewer *v = openDocument();
    std::shared_ptr<QYLZoomInManager> m = pen(v);
    checkFirstRect(m, true);
}

TEST_F(ZoomInWriting, TheStoredModeAndPalmRestComeBackAndLeavingWritesBoth)
{
    RecordingViewer *v = openDocument();
    struct Case { bool zoomInMode; double palm; bool padExpected; double palmExpected; };
    // Pad and palm rest are stored independently of each other, so the rows mix them. A negative
    // height such as -5 comes back as 0 and is also written back as 0 on leaving.
    for (const Case c : { Case { true, 150, true, 150 }, Case { false, 120, false, 120 }, Case { false, 0, false, 0 },
                          Case { true, -5, true, 0 } }) {
        SCOPED_TRACE(testing::Message() << c.zoomInMode << " " << c.palm);
        UserDefaults::standard().setBool(QStringLiteral("ZoomInMode"), c.zoomInMode);
        UserDefaults::standard().setDouble(QStringLiteral("PalmRestHeight"), c.palm);
        // Called without asking for the pad, so that a pad can only come from the stored mode.
        std::shared_ptr<QYLZoomInManager> m = pen(v, false);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->zoomView() != nullptr, c.padExpected);
        EXPECT_DOUBLE_EQ(m->palmRestHeight(), c.palmExpected);
        const int H = v->rootView()->height();
        if (c.padExpected) {
            // The pad sits on the palm rest, the toolbar on the pad.
            EXPECT_EQ(m->zoomView()->geometry().bottom() + 1, H - int(c.palmExpected));
            EXPECT_EQ(m->toolbar()->geometry().bottom() + 1, m->zoomView()->y());
            EXPECT_TRUE(m->toolbar()->isVisible());
        } else {
            EXPECT_FALSE(m->toolbar()->isVisible());
        }
        // Leaving (the editor commits) writes both keys.
        UserDefaults::standard().setBool(QStringLiteral("ZoomInMode"), !c.padExpected);
        // Both keys now hold values that differ from the expected ones. Without this, the values
        // stored at the top of the loop could satisfy the checks below even if leaving wrote
        // nothing.
        UserDefaults::standard().setDouble(QStringLiteral("PalmRestHeight"), 999);
        v->activeAnnotationEditor()->doDone(nullptr);
        QApplication::processEvents();
        // The viewer has let go of the manager, although the test's own shared pointer still keeps
        // the object alive.
        EXPECT_FALSE(v->zoomInManager());
        EXPECT_EQ(UserDefaults::standard().boolForKey(QStringLiteral("ZoomInMode")), c.padExpected);
        EXPECT_DOUBLE_EQ(UserDefaults::standard().doubleForKey(QStringLiteral("PalmRestHeight")), c.palmExpected);
        Clock::setManual(false);
    }
}

TEST_F(ZoomInWriting, TheTipShowsOncePerRunAndNeverWithTipsOff)
{
    RecordingViewer *v = openDocument(true);
    std::shared_ptr<QYLZoomInManager> m = pen(v);
    ASSERT_TRUE(m && m->zoomView());
    EXPECT_EQ(toasts().count(kTip), 1);
    EXPECT_TRUE(events().contains(QStringLiteral("ActiveZoomInMode")));
    // The same call closes an open pad and opens a closed one, so two calls show the pad a second
    // time, and that must not bring a second tip.
    m->doShowZoomInkView();
    settle();
    EXPECT_FALSE(m->zoomView());
    m->doShowZoomInkView();
    settle();
    ASSERT_TRUE(m->zoomView());
    EXPECT_EQ(toasts().count(kTip), 1) << "once per run";
    // Goes past the tip's whole duration, so that the first toast has run out before the second
    // half of the test.
    Clock::advance(QYLZoomInManager::kTipDurationMs + 1000);
    QApplication::processEvents();
    // A plain processEvents call does not carry out deferred deletes, so they are sent by hand.
    // Otherwise finished toasts could still be found among the window's children.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // With the once-per-run flag cleared, only the setting is left to hold the tip back in what
    // follows.
    QYLZoomInManager::resetTipForTesting();
    UserDefaults::standard().setBool(QStringLiteral("kQYLDisablePopupTips"), true);
    // The count is compared with a baseline rather than with 0, so that only a new tip would fail
    // the check.
    const qsizetype tipsBefore = toasts().count(kTip);
    // A second manager, on the same viewer, that lives only to the end of the test. Its toolbar is
    // shown by hand, as no tool was chosen for it, and is removed again before the manager goes
    // out of scope.
    QYLZoomInManager quiet(v);
    EXPECT_FALSE(quiet.tipsEnabled());
    quiet.showZoomInToolbar();
    quiet.actionShowZoomInkView();
    settle();
    EXPECT_TRUE(quiet.zoomView());
    EXPECT_EQ(toasts().count(kTip), tipsBefore) << "no tip with tips off";
    quiet.removeZoomInToolbar();
}

TEST_F(ZoomInWriting, HidingThePadLeavesTheToolbarJustAboveThePalmRest)
{
    RecordingViewer *v = openDocument();
    std::shared_ptr<QYLZoomInManager> m = pen(v);
    ASSERT_TRUE(m && m->zoomView());
    QYLInkAnnotationEditor *ink = qobject_cast<QYLInkAnnotationEditor *>(v->activeAnnotationEditor());
    ASSERT_TRUE(ink);
    // The ink editor's zoom mode and the lock on the page's zoom go with the pad: both are on
    // while it is up and are expected off once it is hidden.
    EXPECT_TRUE(ink->isZoomMode());
    EXPECT_TRUE(m->focusPageView()->isLockZoom());
    m->actionShowPalmRestView();
    const double P = m->palmRestHeight();
    EXPECT_DOUBLE_EQ(P, QYLZoomInManager::kDefaultPalmRestHeight);
    // The button hides the pad here because one is up. The palm rest has to survive that
    // unchanged, which is why its height was noted before the click.
    QTest::mouseClick(m->button(QYLZoomInManager::ShowPad), Qt::LeftButton);
    settle();
    EXPECT_FALSE(m->zoomView());
    EXPECT_FALSE(m->focusView());
    const int H = v->rootView()->height();
    // The toolbar is 46 high and stands on the palm rest, so with the default height of 200 its
    // top is at H - 246. It is hidden by now, yet its position is still kept in step with the
    // stack.
    EXPECT_EQ(m->toolbar()->y(), H - int(P) - 46);
    EXPECT_DOUBLE_EQ(m->palmRestHeight(), P);
    EXPECT_FALSE(m->toolbar()->isVisible());
    EXPECT_TRUE(m->button(QYLZoomInManager::PalmRestResize)->isVisible());
    EXPECT_FALSE(ink->isZoomMode());
    EXPECT_FALSE(m->focusPageView()->isLockZoom());
}

TEST_F(ZoomInWriting, ATabletToolbarHasTheWholeRightGroupAndAPhoneOnlyTheArrows)
{
    RecordingViewer *v = openDocument();
    // The device profile is set before pen creates the manager, and the editor is finished at the
    // end of each round, so each round gets a toolbar built for its own device.
    for (auto idiom : { DeviceProfile::Idiom::Tablet, DeviceProfile::Idiom::Phone }) {
        DeviceProfile p = DeviceProfile::current();
        p.idiom = idiom;
        DeviceProfile::setCurrent(p);
        std::shared_ptr<QYLZoomInManager> m = pen(v);
        ASSERT_TRUE(m && m->toolbar());
        EXPECT_EQ(m->toolbar()->height(), 46);
        for (int tag : { 1000, 1001, 1002, 1003 }) EXPECT_TRUE(m->button(tag)) << tag;
        // button() answers null for a tag the toolbar lacks, so on a phone these four have to be
        // null while the four above exist on both devices.
        for (int tag : { 1004, 1005, 1006, 1007 })
            EXPECT_EQ(m->button(tag) != nullptr, idiom == DeviceProfile::Idiom::Tablet) << tag;
        EXPECT_EQ(m->button(1003)->size(), QSize(35, 35));
        v->activeAnnotationEditor()->doDone(nullptr);
        QApplication::processEvents();
        Clock::setManual(false);
    }
}

// Pad ---------------------------------------------------------------------------------------

TEST_F(ZoomInWriting, TheMarginIsTheStoredWidthOrASixthOfThePad)
{
    RecordingViewer *v = openDocument();
    QYLPDFPageView *pv = v->currentPageView();
    struct Case { double stored; int width; };
    // A width counts only above 0 and up to half the pad, which is 384. Anything else falls back
    // to 768 / 6 = 128 and is not cut to the nearest limit: 500 gives 128, not 384.
    for (const Case c : { Case { 0, 128 }, Case { 100, 100 }, Case { 384, 384 }, Case { 500, 128 }, Case { -20, 128 } }) {
        SCOPED_TRACE(c.stored);
        UserDefaults::standard().setDouble(QYLZoomedView::kAutoAdvanceWidthKey, c.stored);
        for (bool rtl : { false, true }) {
            // Built anew for each case, after the key is written, so that it starts from that
            // stored width.
            QYLZoomedView pad(QRectF(0, 0, 768, 210), pv, rtl, window.get());
            EXPECT_EQ(pad.marginView()->geometry(), QRect(rtl ? 0 : 768 - c.width, 0, c.width, 210));
            // The handle sits on the margin's inner edge. A width of 100 puts it at 668 in
            // left-to-right writing and at 100 in right-to-left writing.
            const int inner = rtl ? c.width : 768 - c.width;
            // Converted to QRectF first, because QRect::center() works in whole pixels and could
            // be half a pixel off.
            EXPECT_DOUBLE_EQ(QRectF(pad.draggableButton()->geometry()).center().x(), inner);
        }
    }
}

TEST_F(ZoomInWriting, TheHandleStopsThirtyShortOfTheEdgeAndNeverCrossesTheMiddle)
{
    RecordingViewer *v = openDocument();
    std::shared_ptr<QYLZoomInManager> m = pen(v);
    struct Case { bool rtl; QList<int> xs; int expectedCentre; int expectedWidth; };
    // Positions out of range are ignored, not clamped. Left to right, 700 is taken; 750 lies
    // beyond 768 - 30 = 738 and 300 beyond the middle at 384, so the margin stays 768 - 700 = 68
    // wide. Right to left, 200 is taken, while 20 is nearer than 30 to the edge and 500 is past
    // the middle.
    for (const Case &c : { Case { false, { 700, 750, 300 }, 700, 68 }, Case { true, { 200, 20, 500 }, 200, 200 } }) {
        SCOPED_TRACE(c.rtl);
        // The previous round stored its own width under this key, so it is cleared for the new pad
        // to start with the default margin.
        UserDefaults::standard().setDouble(QYLZoomedView::kAutoAdvanceWidthKey, 0);
        QYLZoomedView pad(QRectF(0, 0, 768, 210), m->focusPageView(), c.rtl, window.get());
        pad.setInkEditor(qobject_cast<QYLInkAnnotationEditor *>(v->activeAnnotationEditor()));
        pad.show();
        QAbstractButton *handle = pad.draggableButton();
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, handle->rect().center());
        EXPECT_FALSE(pad.panGesture()->isEnabled()) << "the handle writes nothing";
        // The handle moves along with the drag, so each pad position is converted to the handle's
        // coordinates anew, just before it is sent.
        for (int x : c.xs) QTest::mouseMove(handle, handle->mapFrom(&pad, QPoint(x, 20)));
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFrom(&pad, QPoint(c.xs.last(), 20)));
        EXPECT_TRUE(pad.panGesture()->isEnabled());
        EXPECT_DOUBLE_EQ(QRectF(handle->geometry()).center().x(), c.expectedCentre);
        EXPECT_EQ(pad.marginView()->width(), c.expectedWidth);
        EXPECT_EQ(pad.marginView()->x(), c.rtl ? 0 : 768 - c.expectedWidth);
        // The width is stored when the handle is dragged, so the next pad can start with it. It is
        // the last accepted width, although the pointer was released at a refused position.
        EXPECT_DOUBLE_EQ(UserDefaults::standard().doubleForKey(QYLZoomedView::kAutoAdvanceWidthKey), c.expectedWidth);
    }
}

TEST_F(ZoomInWriting, ATouchOnTheHandleNeitherWritesNorMakesADot)
{
    RecordingViewer *v = openDocument();
    std::shared_ptr<QYLZoomInManager> m = pen(v);
    QYLZoomedView *pad = m->zoomView();
    ASSERT_TRUE(pad);
    auto *ink = qobject_cast<QYLInkAnnotationEditor *>(v->activeAnnotationEditor());
    // The events go straight to the pad and not to the handle widget, so this checks that the pad
    // itself turns down a press within the handle's area.
    const QPoint onHandle = pad->draggableButton()->geometry().center() + QPoint(0, 10);
    stroke(pad, line(onHandle, onHandle + QPoint(-200, 80)));
    QTest::mouseClick(pad, Qt::LeftButton, Qt::NoModifier, onHandle);
    // The clock runs on before the check, so that a dot made only after a delay would be counted
    // too.
    Clock::advance(400);
    QApplication::processEvents();
    EXPECT_TRUE(ink->inkList().isEmpty());
    // Beside the handle the same stroke writes, and a tap makes a dot.
    stroke(pad, line(QPoint(100, 120), QPoint(300, 160)));
    EXPECT_EQ(ink->inkList().size(), 1);
    QTest::mouseClick(pad, Qt::LeftButton, Qt::NoModifier, QPoint(200, 60));
    Clock::advance(400);
    QApplication::processEvents();
    // One stroke and one dot: a dot is an entry of its own in the ink list.
    EXPECT_EQ(ink->inkList().size(), 2);
}

TEST_F(ZoomInWriting, ATwoToOneViewportOnThePadGivesLayersTwiceItsHeightWide)
{
    RecordingViewer *v = openDocument();
    QYLZoomedView pad(QRectF(0, 0, 768, 210), v->currentPageView(), false, window.get());
    pad.setViewPort(QRectF(50, 300, 200, 100));
    // The viewport is 200 by 100 page units and the pad 210 high, so one unit becomes 210 / 100 =
    // 2.1 points and the layers are 200 * 2.1 = 420 wide. The height sets the scale, whatever the
    // pad's own width.
    EXPECT_EQ(pad.pageImageLayer()->geometry(), QRect(0, 0, 420, 210));
    EXPECT_EQ(pad.inkLayer()->geometry(), QRect(0, 0, 420, 210));
    // A scale of zero or less would leave no inverse for the tile transform, and the proxy works
    // with that inverse. Such values are expected to turn into 1.
    for (double zero : { 0.0, -1.0 }) {
        pad.setZoomScale(zero);
        EXPECT_DOUBLE_EQ(pad.zoomScale(), 1);
    }
    // The tile transform puts the viewport's top-left corner at the pad's origin.
    pad.setZoomScale(2.1);
    // The viewport spans y from 300 to 400 and page y grows upward, so its upper left corner is
    // (50, 400). The opposite corner, (250, 300), is 200 units right and 100 down, which gives
    // (420, 210) at 2.1.
    EXPECT_NEAR(pad.tileCTM().map(QPointF(50, 400)).x(), 0, 1e-9);
    EXPECT_NEAR(pad.tileCTM().map(QPointF(50, 400)).y(), 0, 1e-9);
    EXPECT_NEAR(pad.tileCTM().map(QPointF(250, 300)).x(), 420, 1e-9);
    EXPECT_NEAR(pad.tileCTM().map(QPointF(250, 300)).y(), 210, 1e-9);
    EXPECT_EQ(pad.draggingProxy()->ctm(), pad.tileCTM().inverted());
}

TEST_F(ZoomInWriting, MouseStrokesOnThePadLandOnThePageThroughTheProxies)
{
    RecordingViewer *v = openDocument();
    std::shared_ptr<QYLZoomInManager> m = pen(v);
    QYLZoomedView *pad = m->zoomView();
    ASSERT_TRUE(pad);
    auto *ink = qobject_cast<QYLInkAnnotationEditor *>(v->activeAnnotationEditor());
    // What the proxy answers while the pan runs: page points for the editor, plain points else.
    QList<QPair<QPointF, QPointF>> editorAnswers;   // (proxy in the editor, expected)
    QList<QPair<QPointF, QPointF>> plainAnswers;
    // The answers are collected inside the gesture's own signal, since the proxy is meant to be
    // asked while a pan runs. Each is stored beside the value computed at the same moment and
    // compared only after the stroke.
    QObject::connect(pad->panGesture(), &GestureRecognizer::action, pad, [&] {
        const QPointF l = pad->panGesture()->locationInView(pad);
        editorAnswers << qMakePair(pad->draggingProxy()->locationInView(ink), ink->convertFromPagePoint(pad->convertToPagePoint(l)));
        plainAnswers << qMakePair(pad->draggingProxy()->locationInView(window.get()), QPointF(pad->mapTo(window.get(), l)));
    });
    // Ends at x = 400, well left of the margin at 640, so no auto-advance moves the viewport
    // before the points are converted back below.
    stroke(pad, line(QPoint(100, 100), QPoint(400, 100), 12));
    ASSERT_FALSE(editorAnswers.isEmpty());
    for (const auto &a : editorAnswers) {
        EXPECT_NEAR(a.first.x(), a.second.x(), 1e-6);
        EXPECT_NEAR(a.first.y(), a.second.y(), 1e-6);
    }
    for (const auto &a : plainAnswers) EXPECT_EQ(a.first, a.second);
    // The annotation's stroke lies on the page under the pad's line.
    const QList<QPointF> points = inkPoints(ink->annotation(), 0);
    // Fatal, because the checks below read the last point, and a stroke of only a few points would
    // say little about the path between its ends.
    ASSERT_GE(points.size(), 5);
    const QPointF left = pad->convertToPagePoint(QPointF(100, 100)), right = pad->convertToPagePoint(QPointF(400, 100));
    for (const QPointF &p : points) {
        EXPECT_NEAR(p.y(), left.y(), 0.01);
        EXPECT_GE(p.x(), left.x() - 0.01);
        EXPECT_LE(p.x(), right.x() + 0.01);
    }
    // The end of the stroke has to arrive exactly, not just somewhere within the line's range.
    EXPECT_NEAR(points.last().x(), right.x(), 0.01);
    // The pad's own layer has the stroke too.
    EXPECT_EQ(pad->inkLayer()->actionList().size(), 1);
    EXPECT_FALSE(ink->zoomedInkLayer()) << "the pad's layer is the editor's only during its own events";
}

TEST_F(ZoomInWriting, ThePadThinsOutMovesButNeverDropsTheEndOfAStroke)
{
    RecordingViewer *v = openDocument();
    std::shared_ptr<QYLZoomInManager> m = pen(v);
    QYLZoomedView *pad = m->zoomView();
    ASSERT_TRUE(pad);
    using Phase = QYLAnnotationEditor::PanPhase;
    // Works on the real editor's annotation and page view, so strokes sent to it still have
    // somewhere to go. It belongs to this test, which deletes it at the end.
    auto *recording = new RecordingInk(QRectF(v->currentPageView()->rect()), v->activeAnnotationEditor()->annotation(),
                                       v->currentPageView(), true, v->currentPageView());
    pad->setInkEditor(recording);
    // The limit for a move lies above 20 and at or below 30 ms after the last event taken. An end
    // or a cancel is let through at any gap, since without it a stroke would stay open.
    struct Case { const char *what; int gapMs; const char *last; QList<Phase> expected; };
    const QList<Case> cases = {
        { "a move 20 ms later is dropped", 20, "move", { Phase::Began } },
        { "a move 30 ms later passes", 30, "move", { Phase::Began, Phase::Changed } },
        { "the end 5 ms later passes", 5, "release", { Phase::Began, Phase::Ended } },
        { "a cancel 5 ms later passes", 5, "cancel", { Phase::Began, Phase::Cancelled } },
        { "a cancel 40 ms later passes", 40, "cancel", { Phase::Began, Phase::Cancelled } },
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        recording->phases.clear();
        // Each row on a line of its own, so that no press makes a double click of the last.
        const int y = 40 + 30 * row++;
        // The 500 is a delay that QTest waits out in real time ahead of the press, apart from the
        // manual clock. The rows use y = 40, 70, 100, 130 and 160, all within the pad's height of
        // 210.
        QTest::mousePress(pad, Qt::LeftButton, Qt::NoModifier, QPoint(100, y), 500);
        // Puts the first move 40 ms after the press, clear of the thinning, so that every row
        // starts with Began and only the event after it is tested.
        Clock::advance(40);
        QTest::mouseMove(pad, QPoint(130, y));   // begins
        Clock::advance(c.gapMs);
        const QString last = QString::fromLatin1(c.last);
        if (last == QLatin1String("move")) QTest::mouseMove(pad, QPoint(160, y));
        else if (last == QLatin1String("release")) QTest::mouseRelease(pad, Qt::LeftButton, Qt::NoModifier, QPoint(135, y));
        else {
            // Disabling the recognizer in the middle of a pan is how this row produces a cancel.
            // It is enabled again at once, because the next row needs it.
            pad->panGesture()->setEnabled(false);
            pad->panGesture()->setEnabled(true);
        }
        // Checked before the release below, which could otherwise add an Ended to the rows that
        // finish with a move.
        EXPECT_EQ(recording->phases, c.expected);
        // Lets go of the button in the rows that have not done so, so that the next row starts
        // from a fresh press.
        if (last != QLatin1String("release")) QTest::mouseRelease(pad, Qt::LeftButton, Qt::NoModifier, QPoint(160, y));
        Clock::advance(400);
        QApplication::processEvents();
    }
    // The pad gets the real editor back before the recorder is deleted, so it is not left with a
    // pointer to a dead object.
    pad->setInkEditor(qobject_cast<QYLInkAnnotationEditor *>(v->activeAnnotationEditor()));
    delete recording;
}

TEST_F(ZoomInWriting, AStrokeEndingInTheMarginAdvancesTheBoxOnceThePenRested)
{
    RecordingViewer *v = openDocument();
    std::shared_ptr<QYLZoomInManager> m = pen(v);
    QYLZoomedView *pad = m->zoomView();
    ASSERT_TRUE(pad);
    PadRecorder recorder;
    // From here on a request is only noted. With the manager as delegate the box would move, and
    // the points read from the pad could no longer be compared.
    pad->setDelegate(&recorder);
    const int marginLeft = pad->marginView()->x();
    ASSERT_EQ(marginLeft, 768 - 128);

    // Into the margin: the request fires 0.6 s after the pen lifted, with the rightmost point.
    stroke(pad, line(QPoint(500, 100), QPoint(700, 120)));
    const QPointF rightmost = pad->rightMostDrawPointOnPage();
    // The wait counts from the release: 580 ms bring nothing, and the next 40 ms pass the 600 ms
    // mark.
    Clock::advance(QYLZoomedView::kAutoAdvanceMs - 20);
    EXPECT_TRUE(recorder.advances.isEmpty());
    Clock::advance(40);
    ASSERT_EQ(recorder.advances.size(), 1);
    EXPECT_EQ(recorder.advances.first(), rightmost);

    // A new stroke within 0.6 s: only the second one's request fires.
    recorder.advances.clear();
    stroke(pad, line(QPoint(500, 100), QPoint(700, 120)));
    // 200 ms and the 110 ms of the quick second stroke make 310 ms, so the first request is still
    // pending when that stroke ends. It ends at x = 300, left of the margin, so the long wait
    // below must stay without any request.
    Clock::advance(200);
    stroke(pad, line(QPoint(100, 150), QPoint(300, 150)), 10);   // left of the margin: cancels
    Clock::advance(2000);
    EXPECT_TRUE(recorder.advances.isEmpty());
    stroke(pad, line(QPoint(500, 100), QPoint(700, 120)));
    Clock::advance(200);
    stroke(pad, line(QPoint(600, 160), QPoint(720, 160)), 10);   // into the margin again
    // Now 310 + 580 = 890 ms have passed since the first stroke ended, yet nothing has fired, so
    // the second stroke really replaced the first one's request. Its own request comes within the
    // next 40 ms.
    Clock::advance(QYLZoomedView::kAutoAdvanceMs - 20);
    EXPECT_TRUE(recorder.advances.isEmpty());
    Clock::advance(40);
    EXPECT_EQ(recorder.advances.size(), 1);
    // The recorder is a local object, so the manager has to be the delegate again before the test
    // returns.
    pad->setDelegate(m.get());
}

TEST_F(ZoomInWriting, RightToLeftATapNeverAdvancesAndAStrokeIntoTheLeftMarginDoes)
{
    UserDefaults::standard().setBool(QStringLiteral("QYLUseRTLWriting"), true);
    RecordingViewer *v = openDocument();
    std::shared_ptr<QYLZoomInManager> m = pen(v);
    QYLZoomedView *pad = m->zoomView();
    ASSERT_TRUE(pad && pad->isRTLWriting());
    PadRecorder recorder;
    pad->setDelegate(&recorder);
    ASSERT_EQ(pad->marginView()->geometry(), QRect(0, 0, 128, 210));
    // The tap lies inside the margin, which spans x from 0 to 128 here, so only its being a tap
    // can keep the box from moving. The 2000 ms are far more than the usual wait.
    QTest::mouseClick(pad, Qt::LeftButton, Qt::NoModifier, QPoint(50, 150));
    Clock::advance(2000);
    EXPECT_TRUE(recorder.advances.isEmpty());
    stroke(pad, line(QPoint(400, 100), QPoint(60, 130)));
    // In right-to-left writing the box goes on from the leftmost point. It is read before the
    // clock moves, so that the request can be compared with the state the stroke left.
    const QPointF leftmost = pad->leftMostDrawPointOnPage();
    Clock::advance(QYLZoomedView::kAutoAdvanceMs + 20);
    ASSERT_EQ(recorder.advances.size(), 1);
    EXPECT_EQ(recorder.advances.first(), leftmost);
    pad->setDelegate(m.get());
}

TEST_F(ZoomInWriting, RapidViewportChangesShowOnlyTheCurrentTile)
{
    RecordingViewer *v = openDocument();
    std::shared_ptr<QYLZoomInManager> m = pen(v);
    QYLZoomedView *pad = m->zoomView();
    ASSERT_TRUE(pad);
    // Tiles requested while the pad was opening are finished first. They would otherwise be
    // counted along with the six changes below.
    DispatchQueue::drainGlobalQueues();
    QApplication::processEvents();
    const QYLZoomedView::TileCounts before = pad->tileCounts();
    // Atomic because the renderer runs on the background queue's threads.
    std::atomic<int> renders { 0 };
    QYLZoomedView::setTileRenderer([&renders](const std::shared_ptr<QYLPDFPage> &, const QRectF &rect, double zoom) {
        ++renders;
        // At 80 ms per tile and a new viewport about every 20 ms, a tile is out of date before it
        // is ready, which is the case this test is about.
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        QImage image(64, 16, QImage::Format_RGB32);
        image.fill(Qt::gray);
        return QYLTileImage::create(image, rect, zoom);
    });
    QRectF last;
    for (int i = 0; i < 6; ++i) {
        // The left edge goes 20, 50, 80 and on to 170. Since all six rects differ, the check of
        // the shown rect below can tell the last tile from the others.
        last = QRectF(20 + 30 * i, 400, 150, 41);
        pad->setViewPort(last);
        pad->refreshView();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // A single event pass in the middle, so that results already handed back are treated while
        // the viewport is still changing and not all at the end.
        if (i == 2) QApplication::processEvents();
    }
    DispatchQueue::drainGlobalQueues();
    // Draining the queues does not yet deliver results to the main thread. The wait goes on until
    // at least six tiles are accounted for as rendered or dropped and one has been shown.
    ASSERT_TRUE(TestSupport::waitFor([&] { return pad->tileCounts().rendered + pad->tileCounts().dropped - before.rendered - before.dropped >= 6 && pad->tileCounts().shown > before.shown; }));
    QApplication::processEvents();
    const QYLZoomedView::TileCounts after = pad->tileCounts();
    EXPECT_EQ(after.shown - before.shown, 1) << "only the current tile is shown";
    EXPECT_EQ(pad->shownTileRect(), last);
    // Of six requested tiles only the last may be shown, which leaves at least 5 to drop.
    EXPECT_GE(after.dropped - before.dropped, 5);
}

TEST_F(ZoomInWriting, TheToolbarUndoAlsoTakesTheStrokeOffThePadAndThePadsUndoOffThePage)
{
    RecordingViewer *v = openDocument();
    std::shared_ptr<QYLZoomInManager> m = pen(v);
    QYLZoomedView *pad = m->zoomView();
    ASSERT_TRUE(pad);
    auto *ink = qobject_cast<QYLInkAnnotationEditor *>(v->activeAnnotationEditor());
    stroke(pad, line(QPoint(100, 100), QPoint(300, 120)));
    stroke(pad, line(QPoint(100, 150), QPoint(300, 170)));
    // The editor's ink list and the pad's own layer hold each stroke separately, so every step
    // below checks both. They go from 2 to 1 with the main toolbar's undo, to 0 with the pad's,
    // and back to 1 with its redo.
    ASSERT_EQ(ink->inkList().size(), 2);
    ASSERT_EQ(pad->inkLayer()->actionList().size(), 2);
    EXPECT_TRUE(m->button(QYLZoomInManager::Undo)->isEnabled());
    QAbstractButton *undo = v->annotToolbar()->findToolbarButtonWithTag(QYLAnnotToolbarController::kUndoTag);
    ASSERT_TRUE(undo && undo->isEnabled());
    undo->click();
    QApplication::processEvents();
    EXPECT_EQ(ink->inkList().size(), 1);
    EXPECT_EQ(pad->inkLayer()->actionList().size(), 1);
    EXPECT_TRUE(m->button(QYLZoomInManager::Redo)->isEnabled());
    // The zoom toolbar's own undo and redo.
    QTest::mouseClick(m->button(QYLZoomInManager::Undo), Qt::LeftButton);
    EXPECT_TRUE(ink->inkList().isEmpty());
    EXPECT_TRUE(pad->inkLayer()->actionList().isEmpty());
    EXPECT_FALSE(m->button(QYLZoomInManager::Undo)->isEnabled());
    QTest::mouseClick(m->button(QYLZoomInManager::Redo), Qt::LeftButton);
    EXPECT_EQ(ink->inkList().size(), 1);
    EXPECT_EQ(pad->inkLayer()->actionList().size(), 1);
}

TEST_F(ZoomInWriting, DraggingTheBoxMovesWhatThePadShows)
{
    RecordingViewer *v = openDocument();
    std::shared_ptr<QYLZoomInManager> m = pen(v);
    QYLFocusedView *box = m->focusView();
    QYLZoomedView *pad = m->zoomView();
    ASSERT_TRUE(box && pad);
    const QRectF before = pad->viewPort();
    const QPoint from = box->focusRect().center().toPoint();
    QTest::mousePress(box, Qt::LeftButton, Qt::NoModifier, from);
    // Ten moves of 10 right and 12 down carry the box 100 and 120 points in all.
    for (int i = 1; i <= 10; ++i) {
        QTest::mouseMove(box, from + QPoint(10 * i, 12 * i));
        // The first move may only start the drag, so the quick crop is asked for from the second
        // move on.
        EXPECT_TRUE(i < 2 || pad->usePageViewImage()) << "the quick crop while the box moves";
    }
    QTest::mouseRelease(box, Qt::LeftButton, Qt::NoModifier, from + QPoint(100, 120));
    EXPECT_FALSE(pad->usePageViewImage());
    const QPointF moved = box->focusRect().topLeft();
    QYLPDFPageView *pv = m->focusPageView();
    const QRectF onPage = pv->page()->convertToPageRect(box->focusRect(), pv->realZoom());
    EXPECT_NEAR(pad->viewPort().left(), onPage.left(), 1e-6);
    EXPECT_NEAR(pad->viewPort().top(), onPage.top(), 1e-6);
    EXPECT_GT(pad->viewPort().left(), before.left());
    // Moving the box down the screen lowers its page y, so the viewport's top() has to shrink
    // while its left() grows.
    EXPECT_LT(pad->viewPort().top(), before.top());
    // The focus point is the page position of the box's top left corner on screen, and a drag has
    // to keep it up to date, because the arrows work from it.
    EXPECT_NEAR(m->focusPoint().x(), pv->page()->convertToPagePoint(moved, pv->realZoom()).x(), 1e-6);
}


// Writing stack -------------------------------------------------------------------------------

TEST_F(ZoomInWriting, PalmRestAndFoldingButtonsOpenCloseAndRemember)
{
    RecordingViewer *v = openDocument();
    // Without a stored mode or a request for the pad, the stack starts with neither pad nor palm
    // rest, which is the state the first clicks below depend on.
    std::shared_ptr<QYLZoomInManager> m = pen(v, false);
    ASSERT_TRUE(m && !m->zoomView());
    EXPECT_DOUBLE_EQ(m->palmRestHeight(), 0);
    const int H = v->rootView()->height();
    // A fresh stack: the palm-rest toggle opens at 200, the next closes and remembers 200.
    m->actionShowPalmRestView();
    settle();
    EXPECT_DOUBLE_EQ(m->palmRestHeight(), 200);
    EXPECT_EQ(m->palmRestView()->geometry(), QRect(0, H - 200, v->rootView()->width(), 200));
    m->actionShowPalmRestView();
    settle();
    EXPECT_DOUBLE_EQ(m->palmRestHeight(), 0);
    EXPECT_FLOAT_EQ(m->previousPalmRestHeight(), 200);
    // From the start state 1008 opens the palm rest at 200 without a pad.
    QAbstractButton *b1008 = m->button(QYLZoomInManager::PalmRestResize);
    ASSERT_TRUE(b1008 && b1008->isVisible());
    QTest::mouseClick(b1008, Qt::LeftButton);
    settle();
    EXPECT_DOUBLE_EQ(m->palmRestHeight(), 200);
    EXPECT_FALSE(m->zoomView());
    // With the pad and the palm rest showing, 1005 folds both and shows 1008 ...
    m->actionShowZoomInkView();
    settle();
    ASSERT_TRUE(m->zoomView());
    EXPECT_DOUBLE_EQ(m->palmRestHeight(), 200);
    // The pad's lower edge has moved up to the top of the palm rest, which was already open when
    // the pad was added.
    EXPECT_EQ(m->zoomView()->geometry().bottom() + 1, H - 200);
    QTest::mouseClick(m->button(QYLZoomInManager::Resize), Qt::LeftButton);
    settle();
    EXPECT_FALSE(m->zoomView());
    EXPECT_DOUBLE_EQ(m->palmRestHeight(), 0);
    ASSERT_TRUE(b1008->isVisible());
    // ... and 1008 brings back the palm rest at its height and the pad.
    QTest::mouseClick(b1008, Qt::LeftButton);
    settle();
    ASSERT_TRUE(m->zoomView());
    EXPECT_DOUBLE_EQ(m->palmRestHeight(), 200);
    EXPECT_EQ(m->zoomView()->geometry().bottom() + 1, H - 200);
    // The whole stack is back in its order from the bottom up: 200 of palm rest, then the pad,
    // then the toolbar.
    EXPECT_EQ(m->toolbar()->geometry().bottom() + 1, m->zoomView()->y());
}

TEST_F(ZoomInWriting, DraggingTheStackStaysWithinItsLimits)
{
    struct Case { QSize window; bool pad; int dragBy; int expectedLimit; };
    // The limit is the toolbar's top, measured up from the bottom. In the tall window it is 640 +
    // 210 + 46 = 896 with the pad and 640 + 46 = 686 without; in the wide one 384 + 210 + 46 = 640
    // and 384 + 46 = 430. So the palm rest may reach 640 or 384 whether or not the pad shows.
    const QList<Case> cases = {
        { QSize(768, 1100), true, -900, 896 }, { QSize(1100, 800), true, -900, 640 },
        { QSize(768, 1100), false, -900, 686 }, { QSize(1100, 800), false, -900, 430 },
    };
    window->resize(cases.first().window);
    RecordingViewer *v = openDocument();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.window.width() << "x" << c.window.height() << " pad " << c.pad);
        window->resize(c.window);
        QApplication::processEvents();
        std::shared_ptr<QYLZoomInManager> m = pen(v, c.pad);
        ASSERT_TRUE(m);
        ASSERT_EQ(m->zoomView() != nullptr, c.pad);
        // With no pad the stack is dragged by the palm rest's own button, so the palm rest is
        // opened first.
        if (!c.pad) {
            m->actionShowPalmRestView();
            settle();
        }
        QAbstractButton *handle = m->button(c.pad ? QYLZoomInManager::Resize : QYLZoomInManager::PalmRestResize);
        ASSERT_TRUE(handle && handle->isVisible());
        const int H = v->rootView()->height();
        QWidget *win = handle->window();
        const QPoint from = handle->mapTo(win, handle->rect().center());
        // Sent to the window and not to the button, in window coordinates. The button moves with
        // the stack, so positions relative to it would shift during the drag.
        QTest::mousePress(win->windowHandle(), Qt::LeftButton, Qt::NoModifier, from);
        // Ten moves of 90 points. With the pad the toolbar starts 46 + 210 = 256 above the bottom,
        // so 900 more would bring it to 1156, past each limit in the table.
        for (int i = 1; i <= 10; ++i) QTest::mouseMove(win->windowHandle(), from + QPoint(0, c.dragBy * i / 10));
        QTest::mouseRelease(win->windowHandle(), Qt::LeftButton, Qt::NoModifier, from + QPoint(0, c.dragBy));
        settle();
        EXPECT_EQ(m->toolbar()->y(), H - c.expectedLimit) << "snapped back to the limit";
        // The same button folds the stack when clicked, so a pad that is still there shows that
        // the release after a drag was not taken for a click.
        EXPECT_EQ(m->zoomView() != nullptr, c.pad) << "the drag is no click";
        // Down past the bottom: back up until the pad (or the toolbar) meets the bottom.
        const QPoint again = handle->mapTo(win, handle->rect().center());
        QTest::mousePress(win->windowHandle(), Qt::LeftButton, Qt::NoModifier, again);
        for (int i = 1; i <= 10; ++i) QTest::mouseMove(win->windowHandle(), again + QPoint(0, 120 * i));
        QTest::mouseRelease(win->windowHandle(), Qt::LeftButton, Qt::NoModifier, again + QPoint(0, 1200));
        settle();
        // At the lowest position the palm rest is gone. With the pad the toolbar ends 210 above
        // the bottom; without it the toolbar itself stands on the bottom.
        EXPECT_EQ(m->toolbar()->geometry().bottom() + 1 + (c.pad ? 210 : 0), H);
        EXPECT_DOUBLE_EQ(m->palmRestHeight(), 0);
        v->activeAnnotationEditor()->doDone(nullptr);
        QApplication::processEvents();
        Clock::setManual(false);
        // Leaving the editor writes both keys, so they are cleared after doDone and not before, or
        // the next row would open with this row's stack.
        UserDefaults::standard().setBool(QStringLiteral("ZoomInMode"), false);
        UserDefaults::standard().setDouble(QStringLiteral("PalmRestHeight"), 0);
    }
}

TEST_F(ZoomInWriting, ThePageGetsRoomBelowForTheStackInPagingLayouts)
{
    RecordingViewer *v = openDocument();
    std::shared_ptr<QYLZoomInManager> m = pen(v, false);
    QYLPDFPageView *pv = v->currentPageView();
    const QSizeF before = pv->contentSize();
    m->updatePageContentSize();
    EXPECT_EQ(pv->contentSize(), before) << "no palm rest, no pad";
    m->actionShowPalmRestView();
    settle();
    ASSERT_TRUE(m->focusPageView());
    // The page image's size without any extra room, taken as the base for both sums below.
    const QSizeF image = m->pageViewContentSize();
    // The palm rest and the toolbar add 200 + 46 = 246 even with no pad; the pad then brings the
    // room to 456. The width does not change.
    EXPECT_EQ(pv->contentSize(), QSizeF(image.width(), image.height() + 200 + 46));
    m->actionShowZoomInkView();
    settle();
    EXPECT_EQ(pv->contentSize(), QSizeF(image.width(), image.height() + 200 + 46 + 210));
}

// Focus navigation --------------------------------------------------------------------------

TEST_F(ZoomInWriting, TheArrowsAndAutoAdvanceCarryTheBoxAlongLinesAndPages)
{
    RecordingViewer *v = openDocument(false, 3);
    std::shared_ptr<QYLZoomInManager> m = pen(v);
    ASSERT_TRUE(m && m->focusView());
    // Gives an empty rect when there is no focus view, so a lost box shows up as a failed
    // comparison and not as a crash.
    auto box = [&] { return m->focusView() ? m->focusView()->focusRect() : QRectF(); };
    auto bounds = [&] { return QRectF(m->focusView()->rect()); };
    // Setting the rect is followed by a report to the manager made by hand, so that its focus
    // point and the pad's viewport match the placed box before an arrow is used.
    auto place = [&](const QRectF &r) {
        m->focusView()->setFocusRect(r);
        m->focusedViewDidChangeFocusRect(m->focusView(), r);
    };
    const QRectF start = box();
    const double w = start.width(), h = start.height();
    const double z = m->focusPageView()->realZoom();

    // Nothing written: right by 0.9 of the width, left by the whole width.
    place(QRectF(100, 100, w, h));
    m->doGoRight();
    // With a box 192 wide this is 100 + 172.8 = 272.8, so a tenth of the box overlaps what was
    // shown before. Going left uses the whole width: 300 - 192 = 108.
    EXPECT_NEAR(box().x(), 100 + float(0.9f * float(w)), 1e-4);
    place(QRectF(300, 100, w, h));
    m->doGoLeft();
    EXPECT_NEAR(box().x(), 300 - w, 1e-4);
    // Written: right goes on 5 page units left of the rightmost point.
    place(QRectF(100, 100, w, h));
    stroke(m->zoomView(), line(QPoint(100, 100), QPoint(400, 110)));
    // Both values are read before the arrow is used, since that moves the box and its focus point.
    const double rightmost = m->zoomView()->rightMostDrawPointOnPage().x();
    const double focusX = m->focusPoint().x();
    m->doGoRight();
    // The pad enlarges the box 4 times, so a stroke ending at pad x = 400 lies 100 points into the
    // box, at 200 in the view. The box's new left edge is 5 page units, or 5 * z points, before
    // that.
    EXPECT_NEAR(box().x(), 100 + (rightmost - focusX - 5) * z, 1e-3);

    // Touching the right edge: right goes to x = 0 one line lower.
    place(QRectF(bounds().right() - w, 100, w, h));
    m->doGoRight();
    // One line down is one box height: from 100 to 152.5.
    EXPECT_EQ(box(), QRectF(0, 100 + h, w, h));
    // Auto-advance within 1 point of the right edge: the next line too.
    place(QRectF(bounds().right() - w - 0.5, 150, w, h));
    // Half a point from the edge counts as touching it. The point that is passed plays no part in
    // the result: the box goes to x = 0 and y = 150 + 52.5 = 202.5.
    m->zoomedViewNeedMoveFocusViewToPagePoint(m->zoomView(), QPointF(300, 300));
    EXPECT_EQ(box(), QRectF(0, 150 + h, w, h));
    // Auto-advance elsewhere: the written point 15 inside the box's left edge.
    place(QRectF(100, 150, w, h));
    const QPointF p = m->focusPageView()->page()->convertToPagePoint(QPointF(250, 170), m->focusPageView()->virtualZoom());
    m->zoomedViewNeedMoveFocusViewToPagePoint(m->zoomView(), p);
    // The point was made from x = 250 in the view, and 250 - 15 = 235.
    EXPECT_NEAR(box().x(), 235, 1e-6);
    // Going left until the middle passes the left edge: the previous line, at the right end.
    place(QRectF(10, 200, w, h));
    m->doGoLeft();
    // From x = 10 a whole step left would put the box's middle at 10 - 192 + 96 = -86, beyond the
    // edge. So it goes to the right end of the line above, at y = 200 - 52.5 = 147.5.
    EXPECT_EQ(box(), QRectF(bounds().right() - w, 200 - h, w, h));
    // The next line partly below the page, 30 above the bottom: the last full line, then the page.
    place(QRectF(0, bounds().bottom() - h - 30, w, h));
    m->doGoDown();
    // Only 30 points are left below the box and a line needs 52.5, so the first step down just
    // closes the gap. It takes a second step to leave the page.
    EXPECT_EQ(box(), QRectF(0, bounds().bottom() - h, w, h));
    QYLPDFPageView *first = m->focusPageView();
    QYLPDFPageView *second = v->pageViewForPageNumber(first->pageNumber() + 1);
    ASSERT_TRUE(second && second->pageIsLoaded()) << "the next page is loaded";
    m->doGoDown();
    settle();
    ASSERT_EQ(m->focusPageView(), second) << "the next page";
    ASSERT_TRUE(m->focusView());
    EXPECT_EQ(v->activeAnnotationEditor()->pageView(), second) << "the editor follows";
    {
        const QRectF onPage = second->page()->convertToPageRect(box(), second->realZoom());
        EXPECT_NEAR(onPage.left(), 2, 1e-6);
        // A new page starts with the box where the very first one is placed: 2 in from the left
        // and its upper edge at 556.
        EXPECT_NEAR(onPage.bottom(), 600 - 44, 1e-6);
    }
    // The previous line from the first line: the previous page, the box in its bottom-right corner.
    place(QRectF(100, 5, w, h));
    m->doGoUp();
    settle();
    ASSERT_EQ(m->focusPageView(), first);
    {
        const QRectF onPage = first->page()->convertToPageRect(box(), first->realZoom());
        EXPECT_NEAR(onPage.right(), 600 - 10, 1e-6);
        // top() is the lower edge on the page, as page y grows upward. So the box ends 10 units
        // from the right and 10 from the bottom of the previous page.
        EXPECT_NEAR(onPage.top(), 10, 1e-6);
        EXPECT_NEAR(onPage.width(), w / z, 1e-6);
    }
}

TEST_F(ZoomInWriting, StartingAtAPointKeepsTheBoxInsideThePage)
{
    RecordingViewer *v = openDocument();
    std::shared_ptr<QYLZoomInManager> m = pen(v, false);
    QYLPDFPageView *pv = v->currentPageView();
    // The point is 10 units from the right edge and 5 from the bottom, too close for a box to fit
    // beside it. The box has to be pushed back until its right edge is at 600 and its lower edge
    // at 0.
    m->beginZoomInWritingAtPoint(QPointF(590, 5), pv);
    settle();
    ASSERT_TRUE(m->focusView() && m->zoomView()) << "the pad shows first";
    const QRectF onPage = pv->page()->convertToPageRect(m->focusView()->focusRect(), pv->realZoom());
    EXPECT_NEAR(onPage.right(), 600, 1e-6);
    EXPECT_NEAR(onPage.bottom(), 0 + onPage.height(), 1e-6);
    EXPECT_NEAR(onPage.top(), 0, 1e-6);
    EXPECT_NEAR(onPage.width(), m->zoomView()->viewPort().width(), 1e-6);
    EXPECT_NEAR(m->zoomView()->viewPort().left(), onPage.left(), 1e-6);
}

TEST_F(ZoomInWriting, ATapAroundTheBoxRestartsThereWithoutANotice)
{
    RecordingViewer *v = openDocument();
    std::shared_ptr<QYLZoomInManager> m = pen(v);
    ASSERT_TRUE(m && m->focusView());
    QYLPDFPageView *pv = m->focusPageView();
    QYLFocusedView *box = m->focusView();
    const QPoint at(300, 300);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, at);
    Clock::advance(400);
    QApplication::processEvents();
    const QRectF onPage = pv->page()->convertToPageRect(m->focusView()->focusRect(), pv->realZoom());
    const QPointF tapped = pv->convertPointToPage(ViewGeometry::convertPoint(QPointF(at), box, pv));
    // The tapped point becomes the middle of the box's left edge, so writing starts right at the
    // tap. It is converted by way of the page view, because the tap was given in the box view's
    // coordinates.
    EXPECT_NEAR(onPage.left(), tapped.x(), 0.01);
    EXPECT_NEAR(onPage.center().y(), tapped.y(), 0.01);
    EXPECT_FALSE(QYLProgressOverlay::overlayFor(v->canvas()->window())) << "no notice";
}


TEST_F(ZoomInWriting, GoingDownOnTheLastPageChangesNothing)
{
    RecordingViewer *v = openDocument();
    std::shared_ptr<QYLZoomInManager> m = pen(v);
    ASSERT_TRUE(m && m->focusView());
    const QRectF B = QRectF(m->focusView()->rect());
    // Only 5 points remain below the box. Unlike the gap of 30 in the test with three pages, this
    // one is not closed first: the rect has to stay just as it was.
    const QRectF r(0, B.bottom() - m->focusView()->focusRect().height() - 5, m->focusView()->focusRect().width(),
                   m->focusView()->focusRect().height());
    m->focusView()->setFocusRect(r);
    m->focusedViewDidChangeFocusRect(m->focusView(), r);
    QYLFocusedView *box = m->focusView();
    m->doGoDown();
    settle();
    // The same pointer as before, so the focus view was not torn down and built again on the way.
    EXPECT_EQ(m->focusView(), box);
    EXPECT_EQ(m->focusView()->focusRect(), r);
    EXPECT_EQ(m->focusPageView(), v->currentPageView());
}

// Two short pages one above the other, both in view.
class ZoomInOnPages : public ZoomInWriting {
protected:
    RecordingViewer *openPages()
    {
        RecordingViewer *v = openDocument(false, 3, 2, QSizeF(600, 250));
        // openDocument waits for the current page only. These tests also use the second page,
        // number 1, so it has to be loaded as well.
        EXPECT_TRUE(TestSupport::waitFor([v] {
            QYLPDFPageView *b = v->pageViewForPageNumber(1);
            return b && b->pageIsLoaded();
        }));
        return v;
    }
    // A window point over a page point of a page view.
    QPoint windowPointOn(QYLPDFPageView *pv, QPointF pagePoint) const
    {
        // Rounded to a whole pixel for the mouse event, which is why the checks on the resulting
        // page point allow half a unit.
        return ViewGeometry::convertPoint(pv->convertPointFromPage(pagePoint), pv, window.get()).toPoint();
    }
};

TEST_F(ZoomInOnPages, ALongPressOnAnotherPageMovesTheWritingThere)
{
    RecordingViewer *v = openPages();
    std::shared_ptr<QYLZoomInManager> m = pen(v);
    ASSERT_TRUE(m && m->zoomView());
    QYLPDFPageView *first = m->focusPageView();
    QYLPDFPageView *second = v->pageViewForPageNumber(first->pageNumber() + 1);
    ASSERT_TRUE(second);
    auto *ink = qobject_cast<QYLInkAnnotationEditor *>(v->activeAnnotationEditor());
    stroke(m->zoomView(), line(QPoint(100, 100), QPoint(300, 120)));
    // Kept from before the move, so that the first page can be searched for this very annotation
    // once the editor works on the second page.
    const QYLPDFAnnotationPtr written = ink->annotation();
    ASSERT_EQ(ink->inkList().size(), 1);
    // A right click is a long press at once.
    const QPoint at = windowPointOn(second, QPointF(200, 220));
    // The click below finds its target by position. If something other than the editor lay there,
    // the test would exercise another path, so it stops here.
    ASSERT_EQ(window->childAt(at), ink) << "the editor lies over the second page";
    // The box lies over the first page.
    EXPECT_EQ(ViewGeometry::convertRect(QRectF(m->focusView()->rect()), m->focusView(), window.get()),
              ViewGeometry::convertRect(QRectF(first->rect()), first, window.get()));
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, Qt::NoModifier, at);
    settle();
    ASSERT_EQ(m->focusPageView(), second);
    ASSERT_TRUE(m->zoomView() && m->focusView());
    EXPECT_EQ(m->zoomView()->pageView(), second);
    EXPECT_EQ(ink->pageView(), second);
    EXPECT_TRUE(first->page()->annotations().contains(written)) << "the ink so far stays with the first page";
    const QRectF onPage = second->page()->convertToPageRect(m->focusView()->focusRect(), second->realZoom());
    // The pressed page point (200, 220) becomes the middle of the box's left edge, as with a tap
    // on the box's own page.
    EXPECT_NEAR(onPage.left(), 200, 0.5);
    EXPECT_NEAR(onPage.center().y(), 220, 0.5);
}

TEST_F(ZoomInOnPages, ATapOnAnotherPageShowsTheNoticeForAMoment)
{
    RecordingViewer *v = openPages();
    std::shared_ptr<QYLZoomInManager> m = pen(v);
    ASSERT_TRUE(m && m->zoomView());
    QYLPDFPageView *first = m->focusPageView();
    QYLPDFPageView *second = v->pageViewForPageNumber(first->pageNumber() + 1);
    ASSERT_TRUE(second);
    // A tap reported outside the current page view, through the manager's tap operation.
    auto *probe = new QWidget(window.get());
    probe->setGeometry(window->rect());
    probe->show();
    probe->raise();
    auto *tap = new TapGestureRecognizer(probe);
    int taps = 0;
    QObject::connect(tap, &GestureRecognizer::action, probe, [&] {
        ++taps;
        m->onTapEditor(tap);
    });
    QTest::mouseClick(probe, Qt::LeftButton, Qt::NoModifier, windowPointOn(second, QPointF(100, 100)));
    ASSERT_EQ(taps, 1);
    QWidget *cover = v->canvas()->window();
    QYLProgressOverlay *overlay = QYLProgressOverlay::overlayFor(cover);
    ASSERT_TRUE(overlay) << "the notice";
    EXPECT_EQ(overlay->detailsLabelText(), QStringLiteral("Processing..."));
    EXPECT_EQ(m->focusPageView(), second);
    // Only the manual clock can end the notice, so it cannot vanish between the click and the
    // checks above, however slow the machine is.
    Clock::advance(QYLZoomInManager::kNoticeMs + 500);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(QYLProgressOverlay::overlayFor(cover)) << "gone after 0.3 s";
    // On no page: the notice goes at once.
    QTest::mouseClick(probe, Qt::LeftButton, Qt::NoModifier, QPoint(5, window->height() - 5));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(QYLProgressOverlay::overlayFor(cover));
    EXPECT_EQ(m->focusPageView(), second);
    // Deleted here because the handler on its recognizer refers to local variables of this test.
    delete probe;
}

TEST_F(ZoomInWriting, AFocusRectUnderTheToolbarScrollsJustAboveIt)
{
    RecordingViewer *v = openDocument();
    std::shared_ptr<QYLZoomInManager> m = pen(v);
    ASSERT_TRUE(m && m->focusView());
    m->actionShowPalmRestView();
    settle();
    QYLPDFPageView *pv = m->focusPageView();
    QWidget *root = v->rootView();
    const QRectF r = m->focusView()->focusRect();
    // The rect's bottom 30 points under the toolbar's top.
    const double toolbarTop = m->toolbar()->y();
    const double rectBottom = ViewGeometry::convertRect(r, m->focusView(), root).bottom();
    // The first two terms would bring the rect's bottom level with the toolbar's top; the 30 then
    // pushes it underneath. The distance is measured in the root view, as the box and the toolbar
    // have different parents.
    const QRectF under = r.translated(0, toolbarTop - rectBottom + 30);
    m->focusView()->setFocusRect(under);
    m->focusedViewDidChangeFocusRect(m->focusView(), under);
    const QPointF before = pv->contentOffset();
    m->scrollPageToVisibleForcusRect();
    settle(600);
    // Just the hidden 30 points are scrolled, with 1 point allowed for rounding. Scrolling further
    // would move the page more than writing needs.
    EXPECT_NEAR(pv->contentOffset().y() - before.y(), 30, 1) << "just enough";
    // Above the toolbar already: no scroll.
    const QPointF now = pv->contentOffset();
    // After the scroll the rect ended at the toolbar's top, so 100 higher it is in plain view and
    // the offset has to stay exactly the same.
    const QRectF above = under.translated(0, -100);
    m->focusView()->setFocusRect(above);
    m->focusedViewDidChangeFocusRect(m->focusView(), above);
    m->scrollPageToVisibleForcusRect();
    settle(600);
    EXPECT_EQ(pv->contentOffset(), now);
}

// Where a widget's pixels lie in its window.
QRect onScreen(const QWidget *w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

// The box stays on the page image when the page view scrolls, in each paging layout: a focus
// rect low on the page scrolls the page view into the room below the page.
class ZoomInPagingLayouts : public ZoomInWriting, public ::testing::WithParamInterface<int> { };

// The palm rest, the pad and the toolbar give the page view extra room below the page, so it can
// scroll even where the whole page fits. The box view has to follow the page image then, or it
// would frame another part of the page than the pad shows.
TEST_P(ZoomInPagingLayouts, TheBoxStaysOnThePageImageWhenThePageViewScrolls)
{
    {
        RecordingViewer *v = openDocument(false, 1, GetParam());
        std::shared_ptr<QYLZoomInManager> m = pen(v);
        ASSERT_TRUE(m && m->focusView());
        m->actionShowPalmRestView();
        settle();
        QYLPDFPageView *pv = m->focusPageView();
        ASSERT_TRUE(pv);
        EXPECT_EQ(onScreen(m->focusView()), onScreen(pv->imageViewHost()));
        QWidget *root = v->rootView();
        const QRectF r = m->focusView()->focusRect();
        const double rectBottom = ViewGeometry::convertRect(r, m->focusView(), root).bottom();
        // Puts the rect's bottom 40 points under the toolbar's top, so the scroll has to come to
        // more than 30 for the rest of the test to mean anything.
        const QRectF under = r.translated(0, m->toolbar()->y() - rectBottom + 40);
        m->focusView()->setFocusRect(under);
        m->focusedViewDidChangeFocusRect(m->focusView(), under);
        const QPointF before = pv->contentOffset();
        m->scrollPageToVisibleForcusRect();
        settle(600);
        ASSERT_GT(pv->contentOffset().y() - before.y(), 30) << "the page view scrolled";
        EXPECT_EQ(onScreen(m->focusView()), onScreen(pv->imageViewHost())) << "the box moved with the page image";
        // The rect now ends just above the toolbar on screen, and asking again scrolls no more.
        const QRectF rRoot = ViewGeometry::convertRect(m->focusView()->focusRect(), m->focusView(), root);
        // Also proves that the second request below starts from a settled position: the rect
        // already touches the toolbar, so there is nothing left to scroll.
        EXPECT_NEAR(rRoot.bottom(), m->toolbar()->y(), 1);
        const QPointF now = pv->contentOffset();
        m->scrollPageToVisibleForcusRect();
        settle(600);
        EXPECT_EQ(pv->contentOffset(), now);
    }
}

// Layout 2 is left out because there the canvas scrolls and not the page view; the tests below
// cover it.
INSTANTIATE_TEST_SUITE_P(Layouts, ZoomInPagingLayouts, ::testing::Values(1, 3));

// In the continuous layout the box follows its page as the canvas is scrolled with the wheel.
TEST_F(ZoomInWriting, TheBoxFollowsItsPageAsTheCanvasScrollsByHand)
{
    RecordingViewer *v = openDocument(false, 3, 2, QSizeF(600, 500));
    std::shared_ptr<QYLZoomInManager> m = pen(v);
    ASSERT_TRUE(m && m->focusView());
    QYLPDFPageView *pv = m->focusPageView();
    ASSERT_TRUE(pv);
    EXPECT_EQ(onScreen(m->focusView()), onScreen(pv));
    QYLScrollView *canvas = v->canvas();
    const QPointF before = canvas->contentOffset();
    const QPoint at(canvas->width() / 2, 20);
    for (int i = 0; i < 2; ++i) {
        // An angle delta of 120 is one notch of an ordinary wheel, and the minus sign scrolls down
        // the document. The event is sent straight to the canvas, whatever widget lies at that
        // point.
        QWheelEvent wheel(QPointF(at), canvas->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &wheel);
    }
    settle(600);
    ASSERT_NE(canvas->contentOffset(), before) << "the canvas scrolled";
    EXPECT_EQ(onScreen(m->focusView()), onScreen(pv)) << "the box moved with its page";
}

// A rect whose top lies up to 20 points above the view's top stays; farther up, it comes to the top.
TEST_F(ZoomInWriting, ARectFarAboveTheTopScrollsItBackAndOneJustAboveDoesNot)
{
    RecordingViewer *v = openDocument(false, 3, 2, QSizeF(600, 500));
    std::shared_ptr<QYLZoomInManager> m = pen(v);
    ASSERT_TRUE(m && m->focusView());
    QYLScrollView *canvas = v->canvas();
    QWidget *root = v->rootView();
    const QPoint at(canvas->width() / 2, 20);
    // Scrolls one notch at a time until the page's top is at least 80 points above the view, and
    // gives up after 8. Each notch is played out before the position is read again, so the loop
    // does not act on a moving canvas.
    for (int i = 0; i < 8 && ViewGeometry::convertPoint(QPointF(0, 0), m->focusView(), root).y() > -80; ++i) {
        QWheelEvent wheel(QPointF(at), canvas->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &wheel);
        settle(600);
    }
    // Measured once for both rounds. That holds because the first round, at 15, is expected not to
    // scroll; the round that does scroll comes last.
    const double boxTop = ViewGeometry::convertPoint(QPointF(0, 0), m->focusView(), root).y();
    ASSERT_LE(boxTop, -80) << "the page's top lies above the view";
    const QRectF r = m->focusView()->focusRect();
    for (double above : { 15.0, 25.0 }) {
        SCOPED_TRACE(above);
        // Turns a distance above the view's top into the box view's coordinates. With boxTop at
        // -100, a distance of 15 gives y = 85, which is -15 in the root view. As boxTop is at most
        // -80, y is at least 55 and the rect stays on the page.
        const QRectF placed(r.x(), -above - boxTop, r.width(), r.height());
        m->focusView()->setFocusRect(placed);
        m->focusedViewDidChangeFocusRect(m->focusView(), placed);
        const QPointF offset = canvas->contentOffset();
        m->scrollPageToVisibleForcusRect();
        settle(600);
        if (above < 20) {
            EXPECT_EQ(canvas->contentOffset(), offset) << "no scroll";
        } else {
            // The offset shrinks by the full 25 and not just by the 5 beyond the tolerance, so the
            // rect ends level with the view's top.
            EXPECT_NEAR(canvas->contentOffset().y() - offset.y(), -above, 1);
            EXPECT_NEAR(ViewGeometry::convertRect(m->focusView()->focusRect(), m->focusView(), root).top(), 0, 1)
                << "the rect at the top";
        }
    }
}
}
