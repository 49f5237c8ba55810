// The ink editor on annotations the test builds, driven by real mouse and touch events
// offscreen through the gesture layer. Without a page view the editor's coordinates are
// page units, so strokes land where the pointer went.
#include "DrawerTestSupport.h"
#include "TestSupport.h"
#include "annotations/editors/QYLControlPoint.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLInkAnnotationEditor.h"
#include "annotations/layers/QYLInkEditingOverlayLayer.h"
#include "model/QYLAnnotationBuilder.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFAnnotation.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "platform/NotificationCenter.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "platform/graphics/QYLColor.h"
#include "widgets/VUQLoadingView.h"

#include <QApplication>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTabletEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <cmath>
#include <memory>

namespace {

const QString kInkList = QStringLiteral("InkList");
const QString kInkWidthList = QStringLiteral("InkWidthList");

// Turns the stored variants into plain doubles, so lists can be compared by value whatever numeric
// type the variants hold.
QList<double> numbers(const QVariant &v)
{
    QList<double> out;
    for (const QVariant &n : v.toList()) out << n.toDouble();
    return out;
}
QList<QList<double>> strokes(const QVariant &v)
{
    QList<QList<double>> out;
    for (const QVariant &s : v.toList()) out << numbers(s);
    return out;
}
QVariantList strokeOf(std::initializer_list<double> n)
{
    QVariantList out;
    for (double d : n) out << QYLNumberValue(d);
    return out;
}
QRectF rectOf(const QYLPDFAnnotationPtr &a) { return QYLRectFromNumberArray(a->objectForKey(QStringLiteral("Rect"))); }

// Stands in for a real pan with a fixed velocity and translation. The view is ignored, and
// setTranslation stores what it gets, so a test can see the editor reset it.
class FakePan : public QYLInkAnnotationEditor::PanInput {
public:
    FakePan(QPointF v, QPointF t) : velocity(v), translation(t) { }
    QPointF velocityInView(const QObject *) const override { return velocity; }
    QPointF translationInView(const QObject *) const override { return translation; }
    void setTranslation(const QPointF &t, const QObject *) override { translation = t; }
    QPointF velocity, translation;
};

// Records the toolbar reports.
class RecordingInkEditor : public QYLInkAnnotationEditor {
public:
    using QYLInkAnnotationEditor::QYLInkAnnotationEditor;
    // Each report is appended and not just the latest kept, so a test can check how often the
    // editor reported as well as what.
    QList<bool> undoButton, redoButton;
    void editorDidUpdateToolBarLayoutEnableUndoButton(bool e) override { undoButton << e; }
    void editorDidUpdateToolBarLayoutEnableRedoButton(bool e) override { redoButton << e; }
};

class InkEditorTest : public ::testing::Test {
protected:
    void SetUp() override { TestSupport::freshHome(); }

    static QYLPDFAnnotationPtr newInk(bool realistic)
    {
        QYLPDFAnnotationPtr a = QYLAnnotationBuilder::inkAnnotationWithColor(QYLColor::rgb(0, 0, 1), 2);
        // An empty InkWidthList is what marks a new ink as realistic for the editor. The drawer
        // treats an empty list as ordinary ink until widths are there.
        if (realistic) a->setObject(QVariantList(), kInkWidthList);
        a->setIsNew(true);
        return a;
    }
    // An existing ink with strokes (and their widths when given).
    static QYLPDFAnnotationPtr existingInk(const QVariantList &ink, const QVariantList &widths = {}, bool withWidths = false)
    {
        QYLPDFAnnotationPtr a = QYLAnnotationBuilder::inkAnnotationWithColor(QYLColor::rgb(0, 0, 1), 2);
        a->setObject(ink, kInkList);
        // The flag and not the list decides whether the key is written, so an ink with an empty
        // width list can be told from one without.
        if (withWidths) a->setObject(widths, kInkWidthList);
        // The Rect has to match the strokes, because the editor places its handles from it and
        // scales the strokes by it.
        a->setObject(QYLRectToNumberArray(QYLInkAnnotationEditor::updateGlobalBoundingBox(ink)), QStringLiteral("Rect"));
        return a;
    }

    // Opens an editor in a shown window. The plain editor comes from the application's factory. A
    // subclass is unknown to the factory, so it is constructed here and put in its state by hand:
    // 0 for a new annotation, 1 for an existing one.
    template <class Editor = QYLInkAnnotationEditor>
    Editor *open(const QYLPDFAnnotationPtr &a, bool isNew)
    {
        // Replacing the window destroys the previous one together with the editor parented to it,
        // so an editor pointer from an earlier call must not be used after this.
        window = std::make_unique<QWidget>();
        window->resize(600, 800);
        QYLAnnotationEditor *made = nullptr;
        if constexpr (std::is_same_v<Editor, QYLInkAnnotationEditor>)
            made = QYLEditorFactory::editorForAnnot(a, QRectF(0, 0, 600, 800), nullptr, isNew);
        else {
            made = new Editor(QRectF(0, 0, 600, 800), a, nullptr, isNew);
            made->setEditorState(isNew ? 0 : 1);
        }
        auto *editor = dynamic_cast<Editor *>(made);
        EXPECT_TRUE(editor);
        editor->setParent(window.get());
        // The editor fills the window from its origin, so window and editor coordinates agree,
        // which the touch test relies on.
        editor->setGeometry(0, 0, 600, 800);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        editor->updateControlPointLocation();
        return editor;
    }

    // A mouse pan through the points, one move event each, 5 ms apart.
    static void mousePath(QWidget *w, const QList<QPoint> &points)
    {
        // The release repeats the last point, so the final move and the release share a position.
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, points.first());
        for (qsizetype i = 1; i < points.size(); ++i) QTest::mouseMove(w, points[i], 5);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, points.last(), 5);
    }
    static void line(QWidget *w, QPoint from, QPoint to, int steps = 10)
    {
        QList<QPoint> points { from };
        // Multiplying before dividing keeps rounding from adding up, and the last step lands
        // exactly on the target. From (100, 100) to (100, 300) in ten steps, y goes up by 20 each
        // time.
        for (int i = 1; i <= steps; ++i) points << from + (to - from) * i / steps;
        mousePath(w, points);
    }
    static int visibleHandles(const QYLInkAnnotationEditor *e)
    {
        int n = 0;
        for (QYLControlPoint *p : e->controlPoints()) n += p->isVisible();
        return n;
    }
    // The spy is attached after the pointer was released, so this works as long as the result
    // arrives later through the event loop. A timeout of two seconds gives false.
    static bool waitResult(QYLInkAnnotationEditor *e)
    {
        QSignalSpy spy(e, &QYLInkAnnotationEditor::lassoOrEraseFinished);
        return spy.wait(2000);
    }

    std::unique_ptr<QWidget> window;
};

// Width from speed ------------------------------------------------------------------------

TEST_F(InkEditorTest, WidthFromSpeedFollowsTheRule)
{
    struct Case { const char *what; QPointF velocity; QPointF translation; QVariantList widths; float expected; };
    // The new width is the previous one moved part of the way to a target. The target falls in a
    // straight line from 1.5 at 200 points/s to 0.1 at 1800, so 1000 gives 0.8, and it is held at
    // both ends. The part is 0.15 without movement and 0.1925 for the moves here. With fewer than
    // two widths the previous one is 0.8: 0.8 x 0.85 + 1.5 x 0.15 = 0.905.
    const QList<Case> cases = {
        { "slow start that moved", { 150, 0 }, { 0.8, 0 }, {}, 0.93475f },
        { "slow start that did not move", { 0, 0 }, { 0, 0 }, {}, 0.905f },
        { "one width still starts from 0.8", { 0, 0 }, { 0, 0 }, strokeOf({ 1.3 }), 0.905f },
        { "target 1.5 at 200 points/s", { 120, 160 }, { 0, 0 }, strokeOf({ 1.5, 1.5 }), 1.5f },
        { "target 0.1 at 1800 points/s", { 1800, 0 }, { 0, 0 }, strokeOf({ 0.1, 0.1 }), 0.1f },
        { "target 0.1 beyond 1800", { 0, 5000 }, { 0, 0 }, strokeOf({ 0.1, 0.1 }), 0.1f },
        { "prev from the last width", { 0, 0 }, { 0, 0 }, strokeOf({ 0.3, 1.2 }), 1.2f * 0.85f + 1.5f * 0.15f },
        { "halfway speed, long move", { 1000, 0 }, { 3, 4 }, strokeOf({ 1, 1 }), 1.0f * 0.8075f + 0.8f * 0.1925f },
    };
    for (const Case &c : cases)
        EXPECT_NEAR(QYLInkAnnotationEditor::extractSize(c.velocity, c.translation, c.widths), c.expected, 1e-5) << c.what;

    // Through a pan: the translation is read, then reset.
    QYLInkAnnotationEditor *e = open(newInk(true), true);
    // Speed 0 aims at 1.5, and a move of 3 points uses the larger part: 0.8 x 0.8075 + 1.5 x
    // 0.1925 = 0.93475.
    FakePan pan({ 0, 0 }, { 3, 0 });
    EXPECT_NEAR(e->extractSize(pan), 0.93475f, 1e-5);
    EXPECT_EQ(pan.translation, QPointF());
}

// Pen strokes -----------------------------------------------------------------------------

TEST_F(InkEditorTest, RealisticStrokeStartsDoubledAndKeepsOneWidthPerPoint)
{
    const QYLPDFAnnotationPtr a = newInk(true);
    QYLInkAnnotationEditor *e = open(a, true);
    // Moves of 1 point after the pan began: every other one is under 1.5 points and dropped.
    QList<QPoint> path { { 100, 100 } };
    // Steps of one point are shorter than the 1.5 points a sample needs, so the distance filter
    // has something to drop.
    for (int x = 101; x <= 140; ++x) path << QPoint(x, 100);
    mousePath(e, path);

    const QList<QList<double>> ink = strokes(a->objectForKey(kInkList));
    const QList<QList<double>> widths = strokes(a->objectForKey(kInkWidthList));
    ASSERT_EQ(ink.size(), 1);
    ASSERT_EQ(widths.size(), 1);
    const QList<double> &s = ink[0];
    // The checks below index into the list, so too short a stroke has to stop the test here.
    ASSERT_GE(s.size(), 8);
    // The first point is stored twice, and its width with it, so the lists stay in step from the
    // start.
    EXPECT_EQ(s[0], s[2]);
    EXPECT_EQ(s[1], s[3]);
    EXPECT_EQ(widths[0][0], widths[0][1]);
    // The rule to keep in all edits: one width for each x, y pair. The drawer finds a point's
    // width by its index.
    EXPECT_EQ(widths[0].size() * 2, s.size());
    // Between the doubled start and the end point, accepted samples lie 1.5 points apart or more.
    for (qsizetype i = 4; i + 3 < s.size(); i += 2) EXPECT_GE(std::hypot(s[i] - s[i - 2], s[i + 1] - s[i - 1]), 1.5) << i;
    // The release point is added however close it is to the last sample, which is why the distance
    // check above leaves it out.
    EXPECT_EQ(s[s.size() - 2], 140);
    // The editor's lists are the annotation's.
    EXPECT_EQ(strokes(QVariant(e->inkList())), ink);
    EXPECT_EQ(strokes(QVariant(e->inkWidthList())), widths);
    EXPECT_EQ(a->opacity(), 1.0);
    EXPECT_TRUE(e->isCreated());
}

TEST_F(InkEditorTest, StrokeFromTouchEvents)
{
    const QYLPDFAnnotationPtr a = newInk(false);
    QYLInkAnnotationEditor *e = open(a, true);
    // Static, so the device is created once and stays registered after the test.
    static QPointingDevice *device = QTest::createTouchDevice();
    // Each statement sends one touch event, because the temporary sequence commits when it is
    // destroyed at the end of the line. The events go to the window and reach the editor that
    // fills it.
    QTest::touchEvent(window.get(), device).press(0, QPoint(50, 50));
    for (int i = 1; i <= 10; ++i) QTest::touchEvent(window.get(), device).move(0, QPoint(50 + 4 * i, 50));
    QTest::touchEvent(window.get(), device).release(0, QPoint(90, 50));
    const QList<QList<double>> ink = strokes(a->objectForKey(kInkList));
    ASSERT_EQ(ink.size(), 1);
    EXPECT_GE(ink[0].size(), 6);
    EXPECT_EQ(ink[0].last(), 50);
    // Ordinary ink must not gain a width list, as a filled one would switch the drawer to
    // realistic ink.
    EXPECT_FALSE(a->objectForKey(kInkWidthList).isValid());
    (void)e;
}

// A tablet pen writes like a finger; its speed comes from the events' timestamps, so the same
// path drawn quickly ends thinner than drawn slowly.
TEST_F(InkEditorTest, TabletPenWidthsFollowTheEventTimestamps)
{
    // Made once and kept: a device destroyed after the application would crash at exit.
    static QPointingDevice &pen = *new QPointingDevice(QStringLiteral("test pen"), 77, QInputDevice::DeviceType::Stylus,
                                                        QPointingDevice::PointerType::Pen,
                                                        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    auto send = [](QWidget *w, QEvent::Type type, QPointF p, quint64 ms) {
        // The buttons argument is the state after the event, so it is empty on release although
        // the left button caused it.
        const Qt::MouseButtons buttons = type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton;
        QTabletEvent event(type, &pen, p, w->mapToGlobal(p), 0.5, 0, 0, 0, 0, 0, Qt::NoModifier, Qt::LeftButton, buttons);
        // The timestamps are made up and no real time passes, so the measured speed does not
        // depend on how fast the test runs.
        event.setTimestamp(ms);
        QApplication::sendEvent(w, &event);
    };
    QList<double> lastWidth;
    // Steps of 8 points every 100 ms make 80 points/s, and every 4 ms 2000 points/s, on either
    // side of the range from 200 to 1800.
    for (int msPerStep : { 100, 4 }) {
        const QYLPDFAnnotationPtr a = newInk(true);
        QYLInkAnnotationEditor *e = open(a, true);
        quint64 t = 1000;
        send(e, QEvent::TabletPress, QPointF(50, 200), t);
        for (int i = 1; i <= 40; ++i) send(e, QEvent::TabletMove, QPointF(50 + 8 * i, 200), t += msPerStep);
        send(e, QEvent::TabletRelease, QPointF(370, 200), t += msPerStep);
        const QList<QList<double>> widths = strokes(a->objectForKey(kInkWidthList));
        ASSERT_EQ(widths.size(), 1) << msPerStep;
        ASSERT_EQ(strokes(a->objectForKey(kInkList))[0].size(), widths[0].size() * 2);
        lastWidth << widths[0].last();
    }
    // 80 points/s heads for 1.5, 2000 points/s for 0.1.
    EXPECT_GT(lastWidth[0], 1.3);
    EXPECT_LT(lastWidth[1], 0.5);
}

TEST_F(InkEditorTest, ShortPansAndTaps)
{
    struct Case { bool realistic; bool tap; QList<double> stroke; QList<double> widths; };
    // In the pan cases the sample at 113 is too near 112 to be taken. Realistic ink is left with
    // its doubled start, four numbers, and ordinary ink with a single point. Neither has the five
    // numbers an end point needs.
    const QList<Case> cases = {
        // A pan that never moves 1.5 points from where it began (the pan begins 12 points out).
        { true, false, { 112, 100, 112, 100 }, {} },
        { false, false, { 112, 100 }, {} },
        // A tap is a dot: the point twice, widths 1 and 1.
        { true, true, { 70, 80, 70, 80 }, { 1, 1 } },
        { false, true, { 70, 80, 70, 80 }, {} },
    };
    for (const Case &c : cases) {
        const QYLPDFAnnotationPtr a = newInk(c.realistic);
        QYLInkAnnotationEditor *e = open(a, true);
        if (c.tap) {
            QTest::mouseClick(e, Qt::LeftButton, Qt::NoModifier, QPoint(70, 80));
        } else {
            mousePath(e, { { 100, 100 }, { 112, 100 }, { 113, 100 } });
        }
        const QList<QList<double>> ink = strokes(a->objectForKey(kInkList));
        ASSERT_EQ(ink.size(), 1) << c.realistic << c.tap;
        EXPECT_EQ(ink[0], c.stroke) << c.realistic << c.tap;
        if (c.realistic) {
            const QList<QList<double>> widths = strokes(a->objectForKey(kInkWidthList));
            ASSERT_EQ(widths.size(), 1);
            EXPECT_EQ(widths[0].size() * 2, ink[0].size());
            // The pan's width depends on the measured speed, so that case leaves the list empty
            // and has its count checked but not its values.
            if (!c.widths.isEmpty()) {
                EXPECT_EQ(widths[0], c.widths);
            }
        }
        QTest::qWait(400);   // past the tap window
    }
}

TEST_F(InkEditorTest, EndPointOnlyForStrokesOfFiveNumbers)
{
    const QYLPDFAnnotationPtr a = newInk(false);
    // Both strokes go into the same annotation, so they show up as two entries of one list.
    QYLInkAnnotationEditor *e = open(a, true);
    // Begin at 112, one accepted sample at 115, release at 116: 4 numbers, no end point.
    mousePath(e, { { 100, 100 }, { 112, 100 }, { 115, 100 }, { 116, 100 } });
    // Three accepted points: the end point follows.
    QTest::qWait(400);
    mousePath(e, { { 100, 200 }, { 112, 200 }, { 115, 200 }, { 118, 200 }, { 119, 200 } });
    const QList<QList<double>> ink = strokes(a->objectForKey(kInkList));
    ASSERT_EQ(ink.size(), 2);
    // The first stroke holds 112 and 115, four numbers, so 116 is left out. The second holds six
    // numbers after 118, so 119 is added although it is just one point further on.
    EXPECT_EQ(ink[0], (QList<double> { 112, 100, 115, 100 }));
    EXPECT_EQ(ink[1], (QList<double> { 112, 200, 115, 200, 118, 200, 119, 200 }));
}

// Done ------------------------------------------------------------------------------------

TEST_F(InkEditorTest, DoneGivesANarrowStrokeARectTenWidePlusTheLineWidth)
{
    const QYLPDFAnnotationPtr a = newInk(false);
    QYLInkAnnotationEditor *e = open(a, true);
    // An upright line has almost no width of its own, which is the case that needs widening.
    line(e, { 100, 100 }, { 100, 300 });
    // The drawer and its box are read before Done changes the Rect, so they describe the strokes
    // alone.
    const QYLAnnotationDrawerPtr drawer = QYLDrawerFactory::drawerForAnnot(a);
    const QRectF box = drawer->drawBoundingBox();
    const double L = drawer->lineWidth();
    // Makes sure the widening rule applies at all; with a wider box the numbers below would not.
    ASSERT_LT(box.width(), 10);
    e->doDone(nullptr);
    const QRectF r = rectOf(a);
    // The width is raised to 10 first and the line width added on both sides after. With L = 2 the
    // Rect would be 14 wide and start 7 left of the box.
    EXPECT_NEAR(r.x(), box.x() - 5 - L, 1e-3);
    EXPECT_NEAR(r.width(), 10 + 2 * L, 1e-3);
    EXPECT_NEAR(r.y(), box.y() - L, 1e-3);
    // The height is far above ten, so it just gains the line width on both sides.
    EXPECT_NEAR(r.height(), box.height() + 2 * L, 1e-3);
    // Done leaves the editor in the same state in which an existing annotation is opened.
    EXPECT_EQ(e->editorState(), 1);
}

// Handles ---------------------------------------------------------------------------------

TEST_F(InkEditorTest, ResizeStopsAtTwentyAndMovesStrokesNotWidths)
{
    // The points span (100, 100) to (300, 200), so the Rect starts out 200 by 100.
    const QVariantList ink { strokeOf({ 100, 100, 200, 150, 300, 200 }) };
    const QVariantList widths { strokeOf({ 0.5, 1, 1.5 }) };
    const QYLPDFAnnotationPtr a = existingInk(ink, widths, true);
    QYLInkAnnotationEditor *e = open(a, false);
    ASSERT_EQ(e->controlPoints().size(), 8);
    EXPECT_EQ(visibleHandles(e), 8);
    QYLControlPoint *h4 = e->controlPoints()[4];
    // Handle 4 dragged halfway: the strokes scale with the box.
    const QRectF before = rectOf(a);
    // A copy of the position. It anchors the drag, since handle 4 lies opposite handle 0 and the
    // latter stays put.
    const QPointF c0 = e->controlPoints()[0]->center();
    e->controlPointBegan(h4);
    // The distance between the handles includes 8 of padding at both ends, so 116 by 66 leaves a
    // Rect of 100 by 50.
    e->controlPointMoved(h4, c0 + QPointF(116, 66));
    e->controlPointEnded(h4);
    // The handles stand the border padding (8) outside the Rect.
    const QRectF half = rectOf(a);
    EXPECT_NEAR(half.width(), 100, 1);
    EXPECT_NEAR(half.height(), 50, 1);
    const QList<double> s = strokes(a->objectForKey(kInkList))[0];
    // The first and last points were 200 apart, and half the width leaves 100.
    EXPECT_NEAR(s[4] - s[0], (300 - 100) * half.width() / before.width(), 1);
    EXPECT_EQ(strokes(a->objectForKey(kInkWidthList)), strokes(QVariant(widths)));
    // Dragged onto handle 0: 20 view points at scale 1.
    e->controlPointBegan(h4);
    // Three points between the handles, less 16 of padding, would be a negative size; the editor
    // holds the Rect at 20 by 20 instead.
    e->controlPointMoved(h4, e->controlPoints()[0]->center() + QPointF(3, 3));
    e->controlPointEnded(h4);
    EXPECT_NEAR(rectOf(a).width(), 20, 1e-3);
    EXPECT_NEAR(rectOf(a).height(), 20, 1e-3);
    // The named QList keeps the numbers alive for the loop. Ranging directly over an element of
    // the temporary that strokes() returns would read freed memory before C++23.
    for (double n : QList<double>(strokes(a->objectForKey(kInkList))[0])) EXPECT_TRUE(std::isfinite(n));
}

TEST_F(InkEditorTest, ResizeOfAZeroSizedBoxStaysFinite)
{
    // A dot: old Rect of zero size.
    const QYLPDFAnnotationPtr a = existingInk({ strokeOf({ 50, 50, 50, 50 }) });
    QYLInkAnnotationEditor *e = open(a, false);
    // The new size over the old would divide by zero here, and the NaN or infinity would be
    // written into the annotation.
    e->updateAnnotationRect(QRectF(40, 40, 30, 30));
    for (double n : QList<double>(strokes(a->objectForKey(kInkList))[0])) EXPECT_TRUE(std::isfinite(n));
    for (double n : numbers(a->objectForKey(QStringLiteral("Rect")))) EXPECT_TRUE(std::isfinite(n));
}

TEST_F(InkEditorTest, SignatureShowsFourHandlesAndAllEightAfterTheLasso)
{
    const QYLPDFAnnotationPtr a = existingInk({ strokeOf({ 100, 100, 200, 150 }) });
    // The entry has to be set before the editor opens, as the handles are chosen at that point.
    a->setObject(QStringLiteral("Y"), QStringLiteral("InkSignature"));
    QYLInkAnnotationEditor *e = open(a, false);
    EXPECT_EQ(visibleHandles(e), 4);
    for (int i : { 0, 2, 4, 6 }) EXPECT_TRUE(e->controlPoints()[i]->isVisible()) << i;
    e->setLassoMode(true);
    // While the lasso is on, the annotation's own handles are hidden; the lasso has a separate
    // set.
    EXPECT_EQ(visibleHandles(e), 0);
    e->setLassoMode(false);
    // Leaving the lasso shows all eight handles and not the four from before. The expectation pins
    // this difference.
    EXPECT_EQ(visibleHandles(e), 8);
}

// History ---------------------------------------------------------------------------------

TEST_F(InkEditorTest, UndoAndRedoStepThroughStrokesAndPostTheirNotifications)
{
    const QYLPDFAnnotationPtr a = newInk(true);
    // The explicit type takes the branch of open() that constructs the editor directly, so the
    // overrides receive the reports.
    auto *e = open<RecordingInkEditor>(a, true);
    int undos = 0, redos = 0;
    // The observers write to the counters by reference. The tokens are declared after the counters
    // and so are destroyed before them.
    QYLObserverToken u(NotificationCenter::defaultCenter().addObserver(QStringLiteral("MainInkViewUndo"), {}, [&](const QYLNotification &) { ++undos; }));
    QYLObserverToken r(NotificationCenter::defaultCenter().addObserver(QStringLiteral("MainInkViewRedo"), {}, [&](const QYLNotification &) { ++redos; }));

    // An empty history posts nothing.
    e->doUndo(nullptr);
    e->doRedo(nullptr);
    EXPECT_EQ(undos + redos, 0);

    for (int y : { 100, 200, 300 }) line(e, { 100, y }, { 200, y });
    ASSERT_EQ(strokes(a->objectForKey(kInkList)).size(), 3);
    const auto all = strokes(a->objectForKey(kInkList));
    const auto allWidths = strokes(a->objectForKey(kInkWidthList));
    // Three strokes lead to a single report, as the button was already enabled after the first.
    EXPECT_EQ(e->undoButton, QList<bool> { true });
    e->doUndo(nullptr);
    e->doUndo(nullptr);
    // Two undos out of three strokes leave the first. Strokes and widths must shrink together, or
    // the widths would belong to the wrong strokes.
    EXPECT_EQ(strokes(a->objectForKey(kInkList)), all.mid(0, 1));
    EXPECT_EQ(strokes(a->objectForKey(kInkWidthList)), allWidths.mid(0, 1));
    e->doRedo(nullptr);
    EXPECT_EQ(strokes(a->objectForKey(kInkList)), all.mid(0, 2));
    EXPECT_EQ(strokes(a->objectForKey(kInkWidthList)), allWidths.mid(0, 2));
    // The editor's own list has to follow the history as well; the next stroke would otherwise be
    // added to an outdated one.
    EXPECT_EQ(strokes(QVariant(e->inkList())), all.mid(0, 2));
    // One notification for each step that did something; the two calls on the empty history are
    // not in the count.
    EXPECT_EQ(undos, 2);
    EXPECT_EQ(redos, 1);
    // One of the two undone strokes is still waiting, which gives the new stroke below a redo to
    // discard.
    EXPECT_TRUE(e->canRedo());
    EXPECT_EQ(e->redoButton.last(), true);
    // A new stroke clears the redo history.
    line(e, { 100, 400 }, { 200, 400 });
    EXPECT_FALSE(e->canRedo());
    EXPECT_EQ(e->redoButton.last(), false);
}

// Continuous annotating and realistic mode ------------------------------------------------

TEST_F(InkEditorTest, NextHighlighterAfterAStyleChangeKeepsRealisticModeAndCA)
{
    const QYLPDFAnnotationPtr a = newInk(true);
    // Set before the editor opens, because opening is when a highlighter gets its opacity of 0.75.
    a->setObject(QStringLiteral("X"), QStringLiteral("InkHighlighter"));
    QYLInkAnnotationEditor *e = open(a, true);
    EXPECT_EQ(a->opacity(), 0.75);
    line(e, { 100, 100 }, { 200, 100 });
    e->createNewAnnot();
    const QYLPDFAnnotationPtr next = e->annotation();
    // The editor goes on with another annotation object, so a pointer kept from before refers to
    // the finished one.
    ASSERT_NE(next, a);
    EXPECT_EQ(next->opacity(), 0.75);
    EXPECT_TRUE(e->isRealisticMode());
    // The key must be there and its list empty: its presence carries realistic mode over, and the
    // old widths must not come along.
    EXPECT_TRUE(next->objectForKey(kInkWidthList).isValid());
    EXPECT_TRUE(strokes(next->objectForKey(kInkWidthList)).isEmpty());
    EXPECT_TRUE(e->inkList().isEmpty());
    // The history starts again as well, so an undo cannot reach into the finished annotation.
    EXPECT_FALSE(e->canUndo());
    // The finished one keeps its stroke.
    EXPECT_EQ(strokes(a->objectForKey(kInkList)).size(), 1);
    line(e, { 100, 300 }, { 200, 300 });
    EXPECT_EQ(strokes(next->objectForKey(kInkList)).size(), 1);
    EXPECT_EQ(strokes(next->objectForKey(kInkWidthList)).size(), 1);
}

TEST_F(InkEditorTest, RealisticModeOverNormalStrokesGivesEachPointWidthOne)
{
    // Strokes of three and five points, so a width list of one fixed length could not fit both.
    const QVariantList ink { strokeOf({ 100, 100, 150, 120, 200, 100 }), strokeOf({ 100, 300, 130, 320, 160, 300, 190, 320, 220, 300 }) };
    const QYLPDFAnnotationPtr a = existingInk(ink);
    QYLInkAnnotationEditor *e = open(a, false);
    e->setRealisticMode(true);
    // The ones stand for the plain line width, since the drawer multiplies a point's width by the
    // line width.
    EXPECT_EQ(strokes(a->objectForKey(kInkWidthList)), (QList<QList<double>> { { 1, 1, 1 }, { 1, 1, 1, 1, 1 } }));
    EXPECT_EQ(a->opacity(), 1.0);

    // Both strokes still draw.
    const QYLAnnotationDrawerPtr drawer = QYLDrawerFactory::drawerForAnnot(a);
    const QImage image = DrawerTest::onImage(QSize(400, 400), [&](QYLDrawingContext &c) { drawer->drawContent(c); }, true);
    // Any dark pixel in a band of page space (the bitmap may be y-up).
    auto inked = [&](int x0, int x1, int y0, int y1) {
        // Both ways up are tried, row y and row 399 - y, so the check does not depend on the
        // bitmap's direction. Blue has a grey value of 39, far below the limit of 200, and white
        // has 255.
        for (int flip = 0; flip < 2; ++flip)
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x)
                    if (qGray(image.pixel(x, flip ? 399 - y : y)) < 200) return true;
        return false;
    };
    EXPECT_TRUE(inked(120, 180, 100, 125)) << "first stroke";
    EXPECT_TRUE(inked(130, 200, 300, 322)) << "second stroke";

    // A third stroke brings its own widths.
    e->doPen(nullptr);
    line(e, { 300, 500 }, { 400, 500 });
    const QList<QList<double>> s = strokes(a->objectForKey(kInkList));
    const QList<QList<double>> w = strokes(a->objectForKey(kInkWidthList));
    ASSERT_EQ(s.size(), 3);
    ASSERT_EQ(w.size(), 3);
    // The new widths come after the filled-in ones, at the same index as their stroke.
    EXPECT_EQ(w[2].size() * 2, s[2].size());

    e->setRealisticMode(false);
    // The key is removed and not just emptied, since an empty list would still mean realistic ink
    // to the editor.
    EXPECT_FALSE(a->objectForKey(kInkWidthList).isValid());
}

// Lasso -----------------------------------------------------------------------------------

class InkLassoTest : public InkEditorTest {
protected:
    // A inside, B with one point outside, C inside; widths tell them apart.
    void SetUp() override
    {
        // The base class sets up the fresh home first; without this call the override would skip
        // it.
        InkEditorTest::SetUp();
        A = strokeOf({ 120, 120, 150, 150 });
        // The last point, x = 400, is outside the outline's right edge at 300. One such point is
        // enough to keep the whole stroke out.
        B = strokeOf({ 130, 200, 160, 210, 400, 210 });
        C = strokeOf({ 200, 130, 220, 160 });
        a = existingInk({ A, B, C }, { strokeOf({ 1, 1 }), strokeOf({ 2, 2, 2 }), strokeOf({ 3, 3 }) }, true);
        e = open(a, false);
        e->setLassoMode(true);
        // The outline: a box from (100, 100) to (300, 250).
        mousePath(e, { { 100, 100 }, { 200, 100 }, { 300, 100 }, { 300, 175 }, { 300, 250 }, { 200, 250 }, { 100, 250 },
                       { 100, 175 }, { 100, 101 } });
        // The selection is worked out after the release. Waiting here lets the tests start with a
        // finished selection, and the assertion stops a test that would run without one.
        ASSERT_TRUE(waitResult(e));
    }
    QVariantList A, B, C;
    QYLPDFAnnotationPtr a;
    // Owned by the window in the base fixture and not to be deleted here.
    QYLInkAnnotationEditor *e = nullptr;
};

TEST_F(InkLassoTest, SelectsWholeStrokesAndPutsThemLast)
{
    // Selected strokes move to the end and keep their order among themselves: A, B, C becomes B,
    // A, C. The selection then covers indices 1 and 2, which the tests below count on.
    EXPECT_EQ(strokes(a->objectForKey(kInkList)), strokes(QVariantList { B, A, C }));
    // The widths are put in the same new order, so 1 still belongs to A and 3 to C.
    EXPECT_EQ(strokes(a->objectForKey(kInkWidthList)), (QList<QList<double>> { { 2, 2, 2 }, { 1, 1 }, { 3, 3 } }));
    EXPECT_EQ(e->insideLassoInkVertices().size(), 2);
    EXPECT_EQ(e->lassoControlPoints().size(), 8);
    // The busy indicator has to be gone by the time the finished signal arrives.
    EXPECT_FALSE(e->activityIndicator()->isVisible());
}

TEST_F(InkLassoTest, MoveThenUndoRestoresPositionsAndKeepsTheOrder)
{
    line(e, { 150, 180 }, { 180, 200 }, 6);   // begins inside the outline
    const auto moved = strokes(a->objectForKey(kInkList));
    ASSERT_EQ(moved.size(), 3);
    EXPECT_EQ(moved[0], numbers(QVariant(B)));
    EXPECT_NE(moved[1], numbers(QVariant(A)));
    // A began at x = 120 and C at 200, so equal differences mean the same shift for both.
    EXPECT_NEAR(moved[1][0] - 120, moved[2][0] - 200, 1e-3);   // both selected strokes moved alike
    EXPECT_TRUE(e->canUndo());
    e->doUndo(nullptr);
    // The positions return but the order stays B, A, C: putting the selection last is not a step
    // of the history.
    EXPECT_EQ(strokes(a->objectForKey(kInkList)), strokes(QVariantList { B, A, C }));
}

TEST_F(InkLassoTest, HandleDraggedAcrossFlipsAndNeverGoesUnderFive)
{
    const QList<QYLControlPoint *> handles = e->lassoControlPoints();
    QYLControlPoint *h4 = handles[4];
    // Copied as a value, because the handle itself moves during the drag.
    const QPointF c0 = handles[0]->center();
    // Far to the upper left of handle 0: the handles swap, handle 0 stays top-left.
    e->controlPointMoved(h4, c0 - QPointF(50, 40));
    // The handles are read again because the drag has swapped their places. The list taken above
    // was a copy from before the swap.
    const QList<QYLControlPoint *> &h = e->lassoControlPoints();
    EXPECT_LE(h[0]->center().x(), h[4]->center().x());
    EXPECT_LE(h[0]->center().y(), h[4]->center().y());
    // Onto the opposite handle: 5 by 5.
    e->controlPointMoved(h[4], h[0]->center());
    // With both handles on one spot the box would have no size, and later scaling would divide by
    // it; five units are kept in both directions.
    EXPECT_NEAR(h[4]->center().x() - h[0]->center().x(), 5, 1e-3);
    EXPECT_NEAR(h[4]->center().y() - h[0]->center().y(), 5, 1e-3);
    const QRectF box = QYLInkAnnotationEditor::updateGlobalBoundingBox(e->insideLassoInkVertices());
    EXPECT_LE(box.width(), 5.01);
    // Index 2 is C, the last of the selected strokes, and so one that was scaled.
    for (double n : QList<double>(strokes(a->objectForKey(kInkList))[2])) EXPECT_TRUE(std::isfinite(n));
}

TEST_F(InkLassoTest, ScalingRecordsNoStep)
{
    line(e, { 150, 180 }, { 170, 190 }, 6);   // a move: one step
    const auto afterMove = strokes(a->objectForKey(kInkList));
    QYLControlPoint *h4 = e->lassoControlPoints()[4];
    e->controlPointMoved(h4, h4->center() + QPointF(60, 60));
    const auto scaled = strokes(a->objectForKey(kInkList));
    // If the handle had not scaled anything, the checks below would pass without showing what they
    // are meant to.
    ASSERT_NE(scaled, afterMove);
    e->doUndo(nullptr);
    // One undo takes back the scaling and the move together, as the state kept is the one from
    // before the move.
    EXPECT_EQ(strokes(a->objectForKey(kInkList)), strokes(QVariantList { B, A, C }));
    EXPECT_FALSE(e->canUndo());
    e->doRedo(nullptr);
    // Redo brings back the scaled strokes and not those right after the move, so the state is
    // taken when undo is called. A scaling that follows a step is thereby carried along with it.
    EXPECT_EQ(strokes(a->objectForKey(kInkList)), scaled);
}

TEST_F(InkLassoTest, AWidthChangeScalesTheOutline)
{
    const QList<QPointF> before = e->lassoPointArray();
    // The width halves and the height stays at 800, yet both coordinates are halved: the outline
    // is scaled by the ratio of the widths alone.
    e->resize(300, 800);
    const QList<QPointF> after = e->lassoPointArray();
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < before.size(); ++i) EXPECT_EQ(after[i], before[i] * 0.5) << i;
}

TEST_F(InkLassoTest, ATapDropsTheLasso)
{
    // The tap lands well outside the outline, whose far corner is at (300, 250).
    QTest::mouseClick(e, Qt::LeftButton, Qt::NoModifier, QPoint(500, 600));
    EXPECT_TRUE(e->lassoPointArray().isEmpty());
    EXPECT_FALSE(e->hasLassoSelection());
}

// Eraser ----------------------------------------------------------------------------------

TEST_F(InkEditorTest, EraserRemovesWholeStrokesInOneStep)
{
    const QVariantList ink { strokeOf({ 100, 100, 200, 100 }), strokeOf({ 100, 200, 200, 200 }), strokeOf({ 100, 300, 200, 300 }) };
    const QVariantList widths { strokeOf({ 1, 1 }), strokeOf({ 2, 2 }), strokeOf({ 3, 3 }) };
    const QYLPDFAnnotationPtr a = existingInk(ink, widths, true);
    QYLInkAnnotationEditor *e = open(a, false);
    e->doErase(nullptr);
    EXPECT_EQ(e->inkMode(), QYLInkAnnotationEditor::EraseMode);

    // A miss records nothing.
    line(e, { 300, 100 }, { 300, 300 });
    // The finished signal also comes after a miss, so a listener cannot take it to mean that
    // something was erased.
    ASSERT_TRUE(waitResult(e));
    EXPECT_EQ(strokes(a->objectForKey(kInkList)).size(), 3);
    EXPECT_FALSE(e->canUndo());

    // Across the two lower strokes, its box taking in their points.
    mousePath(e, { { 80, 170 }, { 90, 180 }, { 210, 220 }, { 90, 280 }, { 210, 320 } });
    ASSERT_TRUE(waitResult(e));
    EXPECT_EQ(strokes(a->objectForKey(kInkList)), strokes(QVariantList { ink[0] }));
    EXPECT_EQ(strokes(a->objectForKey(kInkWidthList)), strokes(QVariantList { widths[0] }));
    e->doUndo(nullptr);
    // A single undo brings back both erased strokes in their old places, with their widths, so the
    // pass counts as one step.
    EXPECT_EQ(strokes(a->objectForKey(kInkList)), strokes(ink));
    EXPECT_EQ(strokes(a->objectForKey(kInkWidthList)), strokes(widths));
    EXPECT_FALSE(e->canUndo());
}

TEST_F(InkEditorTest, EraserTestsAFirstPointOnItsOwnNotAgainstTheOrigin)
{
    // The first point (199.5, 199.5) lies in the eraser's box; the eraser path crosses the line
    // from (0, 0) to it but meets none of the stroke's segments.
    const QVariantList ink { strokeOf({ 199.5, 199.5, 300, 199.5, 400, 199.5 }) };
    const QYLPDFAnnotationPtr a = existingInk(ink);
    QYLInkAnnotationEditor *e = open(a, false);
    e->doErase(nullptr);
    // The pan begins at (199, 199), 11 points from the press.
    mousePath(e, { { 210, 199 }, { 199, 199 }, { 150, 175 }, { 100, 150 }, { 125, 100 }, { 150, 50 } });
    ASSERT_TRUE(waitResult(e));
    // The leg from (100, 150) to (125, 100) meets the diagonal from the origin near (116.7,
    // 116.7). A test that gave the first point (0, 0) as its predecessor would find that crossing
    // and erase the stroke.
    EXPECT_EQ(strokes(a->objectForKey(kInkList)), strokes(ink));
    EXPECT_FALSE(e->canUndo());
}

} // namespace
