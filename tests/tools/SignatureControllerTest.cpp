// The signature pad: its screen, the pen's width from a pan, drawing with real mouse events on
// its surface, the stored signatures it reads and what Save stores, reports and closes in
// every case, the width and colour popovers.
#include "TestSupport.h"
#include "annotations/layers/QYLInkEditingOverlayLayer.h"
#include "model/QYLAnnotationBuilder.h"
#include "model/QYLPDFAnnotation.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/DeviceProfile.h"
#include "platform/UserDefaults.h"
#include "tools/QYLSignatureController.h"
#include "viewer/QYLPageOverlayView.h"
#include "widgets/GestureRecognizer.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <cmath>
#include <memory>

namespace {

// Mode 0 of the pad reads and stores under the first key. Mode 1 stores under the second and does
// not read it when it opens.
const QString kOwn = QString::fromLatin1(QYLSignatureController::kSignatureKey);
const QString kCustom = QString::fromLatin1(QYLSignatureController::kCustomSignatureKey);

// A pan whose speed and translation the test sets directly. Left alone, both are zero, which
// counts as slow movement. Resets are stored as well as counted, so a second reading without a new
// translation sees zero, as with a real pan.
struct FakePan : QYLSignatureController::PanInput {
    QPointF velocity, translation;
    int resets = 0;
    QPointF velocityInView(const QObject *) const override { return velocity; }
    QPointF translationInView(const QObject *) const override { return translation; }
    void setTranslation(const QPointF &t, const QObject *) override
    {
        translation = t;
        ++resets;
    }
};

// Has the plain delegate interface only. The point is written into the recorded text, so one
// string comparison checks both the call and its point; without a touch point it reads "custom
// -1,-1".
struct Delegate : QYLSignatureControllerDelegate {
    QStringList calls;
    QByteArray data;
    void signatureControllerCreateACustomSignatureAnnotationWithData(QYLSignatureController *, const QByteArray &d,
                                                                    const QPointF &p) override
    {
        calls << QStringLiteral("custom %1,%2").arg(p.x()).arg(p.y());
        data = d;
    }
};

// Adds the second interface to the same object, which still goes in through setDelegate(). Both
// callbacks write to one list, so a test sees at once if the wrong one came or both did.
struct DoneDelegate : Delegate, QYLSignatureControllerMySignatureDelegate {
    void signatureControllerCreateMySignatureDoneWithData(QYLSignatureController *, const QByteArray &d) override
    {
        calls << QStringLiteral("done");
        data = d;
    }
};

// Brings a stored array into a form that compares with the pad's own lists: the array and each
// element are resolved, and every number becomes a double. What is no number becomes 0 and keeps
// its place; a value that is no list gives an empty one.
QVariantList numbersOf(const QVariant &v)
{
    QVariantList out;
    for (const QVariant &e : QYLPDFValue::resolved(v).toList()) out << QYLPDFValue::resolved(e).toDouble();
    return out;
}

// The same for a list of lists. The explicit QVariant matters: streaming a QVariantList into
// another would append its elements one by one and lose the borders between strokes.
QVariantList listsOf(const QVariant &v)
{
    QVariantList out;
    for (const QVariant &e : QYLPDFValue::resolved(v).toList()) out << QVariant(numbersOf(e));
    return out;
}

// The annotation dictionary stored under a key.
std::shared_ptr<QYLPDFAnnotation> storedAnnotation(const QString &key)
{
    // Null means that nothing is stored or that the bytes do not restore. The ink built here is
    // only a vessel for restoreAnnotation(), so a result that is not null proves the key holds a
    // readable annotation.
    const QByteArray data = UserDefaults::standard().objectForKey(key).toByteArray();
    if (data.isEmpty()) return nullptr;
    auto a = QYLAnnotationBuilder::inkAnnotationWithColor(QYLColor::rgb(0, 0, 0), 1);
    return a->restoreAnnotation(data) ? a : nullptr;
}

class SignaturePad : public ::testing::Test {
protected:
    // Tests start as a tablet without any stored signature. This has to come before open(), since
    // the own pad reads its signature when it is made.
    void SetUp() override
    {
        setIdiom(DeviceProfile::Idiom::Tablet);
        UserDefaults::standard().setObject(kOwn, QVariant());
        UserDefaults::standard().setObject(kCustom, QVariant());
    }
    // The defaults and the device profile are shared by the whole process, so both are put back
    // for the tests that follow.
    void TearDown() override
    {
        DeviceProfile::resetToMachine();
        UserDefaults::standard().setObject(kOwn, QVariant());
        UserDefaults::standard().setObject(kCustom, QVariant());
    }
    // Changes the idiom alone and keeps the rest of the current profile. Call it before open(),
    // because the pad's layout and border depend on it.
    static void setIdiom(DeviceProfile::Idiom idiom)
    {
        DeviceProfile profile = DeviceProfile::current();
        profile.idiom = idiom;
        DeviceProfile::setCurrent(profile);
    }
    // Returns a pad that is laid out and visible, as the events are processed after show(). The
    // caller owns it, and destroying it without Save stores nothing.
    static std::unique_ptr<QYLSignatureController> open(int mode, QSize size = QSize(900, 700))
    {
        auto pad = std::make_unique<QYLSignatureController>(mode);
        pad->resize(size);
        pad->show();
        QApplication::processEvents();
        return pad;
    }
    // A stroke through the drawing operations: began, `moves` kept moves 10 points apart, ended.
    static void stroke(QYLSignatureController &pad, QPointF from, int moves = 2)
    {
        // Speed and translation stay zero, so these strokes are about points and not about widths.
        FakePan pan;
        pad.dragging(QYLSignatureController::PanPhase::Began, from, pan);
        for (int i = 1; i <= moves; ++i) pad.dragging(QYLSignatureController::PanPhase::Changed, from + QPointF(10 * i, 5 * i), pan);
        // The end lies 3 points right of the last move and back at the starting height. From (40,
        // 40) with two moves the points are (50, 45), (60, 50) and then (63, 40); the later
        // rectangle checks rely on these.
        pad.dragging(QYLSignatureController::PanPhase::Ended, from + QPointF(10 * moves + 3, 0), pan);
    }
    // The ASSERT leaves only this helper, not the test that called it, so a null widget is
    // reported and the test carries on without the click.
    static void click(QWidget *w)
    {
        ASSERT_TRUE(w);
        QTest::mouseClick(w, Qt::LeftButton);
        QApplication::processEvents();
    }
};

TEST_F(SignaturePad, TheScreenHasItsBarTitleAndA744By460SurfaceCentredOnATablet)
{
    for (int mode : { 0, 1 }) {
        SCOPED_TRACE(mode);
        auto pad = open(mode, QSize(1000, 800));
        EXPECT_EQ(pad->titleLabel()->text(), mode == 0 ? QStringLiteral("My Signature") : QStringLiteral("Custom Signature"));
        EXPECT_EQ(pad->cancelButton()->text(), QStringLiteral("Cancel"));
        EXPECT_EQ(pad->clearButton()->text(), QStringLiteral("Clear"));
        EXPECT_EQ(pad->saveButton()->text(), QStringLiteral("Save"));
        EXPECT_EQ(pad->appearanceButton()->size(), QSize(36, 36));
        // Cancel and Clear on the left, then the colour button, the width item and Save on the right.
        EXPECT_LT(pad->cancelButton()->x(), pad->clearButton()->x());
        EXPECT_LT(pad->clearButton()->x(), pad->titleLabel()->x());
        EXPECT_LT(pad->titleLabel()->x(), pad->appearanceButton()->x());
        EXPECT_LT(pad->appearanceButton()->x(), pad->lineWidthButton()->x());
        EXPECT_LT(pad->lineWidthButton()->x(), pad->saveButton()->x());
        // The surface keeps its fixed size on a tablet and the rest is shared evenly: 1000 - 744
        // leaves 256, so it starts at x 128.
        const QRect surface = pad->pageOverlayView()->geometry();
        EXPECT_EQ(surface.size(), QSize(744, 460));
        EXPECT_EQ(surface.x(), (1000 - 744) / 2);
        EXPECT_EQ(pad->paintingLayer()->geometry(), pad->pageOverlayView()->rect());
        EXPECT_EQ(pad->paintingLayer()->lineWidth(), 12) << "6 x the pen's width of 2";
        EXPECT_EQ(pad->lineWidth(), 2);
        // A third cannot be held exactly in a colour channel, so the expected value goes through
        // the same conversion before the two are compared.
        EXPECT_EQ(pad->strokeColor().toQColor().rgb(), QColor::fromRgbF(1.0f / 3, 1.0f / 3, 1.0f / 3).rgb());
        // This pair means that no touch point was given, and Save chooses its way by it.
        EXPECT_EQ(pad->customSignatureTouchPoint(), QPointF(-1, -1));
        // White paper with a grey border.
        const QImage shot = pad->grab().toImage();
        const QPoint inside = surface.topLeft() + QPoint(100, 100);
        EXPECT_EQ(QColor(shot.pixel(inside)), QColor(Qt::white));
        // Row 0 of the surface is the border itself, and x 100 keeps clear of the corners.
        EXPECT_EQ(QColor(shot.pixel(surface.topLeft() + QPoint(100, 0))).red(), 128);
    }
}

TEST_F(SignaturePad, OnAPhoneTheSurfaceIsTheWholeAreaWithoutBorder)
{
    setIdiom(DeviceProfile::Idiom::Phone);
    auto pad = open(0, QSize(640, 360));
    const QRect surface = pad->pageOverlayView()->geometry();
    EXPECT_EQ(surface.width(), 640);
    // QRect::bottom() is the last row inside, so 359 means the surface reaches the lower edge of a
    // pad 360 high.
    EXPECT_EQ(surface.bottom(), 359);
    const QImage shot = pad->grab().toImage();
    // The same place that shows the grey border on a tablet must be plain paper here.
    EXPECT_EQ(QColor(shot.pixel(surface.topLeft() + QPoint(100, 0))), QColor(Qt::white));
}

TEST_F(SignaturePad, ThePensWidthFollowsTheSpeedAndStartsFromTheLastWidth)
{
    auto pad = open(0);
    struct Case {
        double speed;       // points per second
        double translation; // points since the last call
        double expected;
    };
    // Slow movement targets 1.0, 900 points per second or more 0.1; a first width starts from 0.55,
    // with k 0.68 when the translation is longer than the change, else 0.85.
    const Case cases[] = {
        { 0, 5, 0.55 * 0.68 + 1.0 * 0.32 },    { 10, 0.1, 0.55 * 0.85 + 1.0 * 0.15 },
        { 900, 5, 0.55 * 0.68 + 0.1 * 0.32 },  { 2000, 5, 0.55 * 0.68 + 0.1 * 0.32 },
        { 900, 0.2, 0.55 * 0.85 + 0.1 * 0.15 }, { 470, 5, 0.55 * 0.68 + (0.1 + 0.9 * (1 - (23.5 - 1) / 44)) * 0.32 },
    };
    // The last case, traced: 470 / 20 is 23.5 on a scale from 1 to 45, which gives a target of
    // about 0.54. The result is 0.55 * 0.68 + 0.54 * 0.32, about 0.547.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.speed);
        FakePan pan;
        // The speed is split 0.6 to 0.8 over the axes, so 900 becomes 540 and 720 with a length of
        // 900. A width taken from one axis alone would not match.
        pan.velocity = QPointF(c.speed * 0.6, c.speed * 0.8);
        pan.translation = QPointF(c.translation, 0);
        EXPECT_NEAR(pad->extractSize(pan), c.expected, 1e-5);
        EXPECT_EQ(pan.translation, QPointF(0, 0)) << "the translation is reset";
        EXPECT_EQ(pan.resets, 1);
    }
    // Within a stroke the width starts from the last one stored.
    FakePan pan;
    pan.translation = QPointF(5, 0);
    // The first width of the stroke is read back here and not assumed, because the next one has to
    // build on exactly this value.
    pad->dragging(QYLSignatureController::PanPhase::Began, QPointF(50, 50), pan);
    const float first = float(pad->inkWidthArray().last().toDouble());
    pan.velocity = QPointF(900, 0);
    // A translation is used up by the call that reads it, so each step needs a new one. Left at
    // zero, it would be shorter than the change and bring in the factor 0.85.
    pan.translation = QPointF(5, 0);
    pad->dragging(QYLSignatureController::PanPhase::Changed, QPointF(60, 50), pan);
    // The earlier width takes the place of 0.55, and 900 points per second pulls towards 0.1. The
    // width already stored for the first point must stay as it was.
    EXPECT_NEAR(pad->inkWidthArray().last().toDouble(), first * 0.68 + 0.1 * 0.32, 1e-5);
    EXPECT_NEAR(pad->inkWidthArray().at(0).toDouble(), first, 1e-6);
}

TEST_F(SignaturePad, RealMouseStrokesKeepTheirPointsAndOneWidthEach)
{
    auto pad = open(0);
    QWidget *surface = pad->pad();
    // Began (the pan starts after 10 points), two kept moves, one move within 1.5 points, the end.
    QTest::mousePress(surface, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    QTest::mouseMove(surface, QPoint(115, 100));
    QTest::mouseMove(surface, QPoint(130, 104));
    QTest::mouseMove(surface, QPoint(131, 104));
    QTest::mouseMove(surface, QPoint(145, 110));
    QTest::mouseRelease(surface, Qt::LeftButton, Qt::NoModifier, QPoint(146, 110));
    QApplication::processEvents();

    // Five points remain, hence ten numbers: (115, 100) twice, (130, 104), (145, 110) and (146,
    // 110). The press at (100, 100) is not among them, because the stroke starts only where the
    // pan is recognised. Each point has one width, so numbers and widths stand two to one.
    ASSERT_EQ(pad->inkList().size(), 1);
    const QVariantList points = pad->inkList().first().toList();
    const QVariantList widths = pad->inkWidthList().first().toList();
    ASSERT_EQ(points.size(), 10);
    EXPECT_EQ(widths.size(), 5);
    EXPECT_EQ(points.mid(0, 2), points.mid(2, 2)) << "the first point twice";
    EXPECT_EQ(points.mid(0, 2), (QVariantList { 115.0, 100.0 }));
    EXPECT_EQ(points.mid(4, 2), (QVariantList { 130.0, 104.0 }));
    EXPECT_EQ(points.mid(6, 2), (QVariantList { 145.0, 110.0 })) << "131 lies within 1.5 points of 130";
    EXPECT_EQ(points.mid(8, 2), (QVariantList { 146.0, 110.0 })) << "the end point is kept however close";
    // The doubled first point carries the same width twice, so lists of points and widths stay in
    // step.
    EXPECT_EQ(widths.at(0), widths.at(1));
    // The annotation holds the same lists, and the live layer had every kept point.
    EXPECT_EQ(listsOf(pad->signatureAnnotation()->objectForKey(QStringLiteral("InkList"))), pad->inkList());
    EXPECT_EQ(listsOf(pad->signatureAnnotation()->objectForKey(QStringLiteral("InkWidthList"))), pad->inkWidthList());
    // One action for the one stroke, with all five kept points, the doubled first one included.
    ASSERT_EQ(pad->paintingLayer()->actionList().size(), 1);
    EXPECT_EQ(pad->paintingLayer()->actionList().first().size(), 5);

    // A click is a dot: the point twice at widths 1 and 1, not given to the live layer.
    QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
    QApplication::processEvents();
    // The click never moves far enough to become a pan, so it takes a path of its own. Storing the
    // point twice makes even a dot a line of two points with a width for each.
    ASSERT_EQ(pad->inkList().size(), 2);
    EXPECT_EQ(pad->inkList().at(1).toList(), (QVariantList { 300.0, 200.0, 300.0, 200.0 }));
    EXPECT_EQ(pad->inkWidthList().at(1).toList(), (QVariantList { 1.0, 1.0 }));
    EXPECT_EQ(pad->paintingLayer()->actionList().size(), 1);
    // No half-drawn path may stay behind that the next stroke would continue.
    EXPECT_TRUE(pad->paintingLayer()->currentPathPoints().isEmpty());
}

// Runs all 24 combinations of mode, strokes, touch point and delegate. Without strokes the pad
// just closes; in mode 0 it also removes the stored signature. With strokes the mode picks the
// key, and the touch point decides between telling "done" and closing, or handing over the point
// and staying open. Mode 1 hands over the point in any case.
TEST_F(SignaturePad, SaveStoresReportsAndClosesAsTheModeStrokesPointAndDelegateSay)
{
    enum DelegateKind { None, WithDone, WithoutDone };
    for (int mode : { 0, 1 })
        for (bool strokes : { false, true })
            for (QPointF point : { QPointF(-1, -1), QPointF(10, 20) })
                for (DelegateKind kind : { None, WithDone, WithoutDone }) {
                    SCOPED_TRACE(QStringLiteral("mode %1, strokes %2, point %3,%4, delegate %5")
                                     .arg(mode).arg(strokes).arg(point.x()).arg(point.y()).arg(int(kind)).toStdString());
                    // These bytes serve as marks: a key that Save leaves alone still holds them
                    // afterwards. They are no archive, so the pad in mode 0 starts empty and only
                    // the strokes drawn here count.
                    UserDefaults::standard().setObject(kOwn, QByteArray("old own"));
                    UserDefaults::standard().setObject(kCustom, QByteArray("old custom"));
                    auto pad = open(mode);
                    int dismissals = 0;
                    // The handler counts requests to close, so a case can demand exactly one or
                    // none at all.
                    pad->setDismissHandler([&](bool) { ++dismissals; });
                    pad->setCustomSignatureTouchPoint(point);
                    Delegate plain;
                    DoneDelegate done;
                    if (kind == WithDone) pad->setDelegate(&done);
                    if (kind == WithoutDone) pad->setDelegate(&plain);
                    if (strokes) stroke(*pad, QPointF(40, 40));
                    click(pad->saveButton());
                    const QStringList calls = kind == WithDone ? done.calls : plain.calls;
                    const QVariant own = UserDefaults::standard().objectForKey(kOwn);
                    const QVariant custom = UserDefaults::standard().objectForKey(kCustom);
                    const QString pointCall = QStringLiteral("custom %1,%2").arg(point.x()).arg(point.y());
                    // An empty custom pad leaves both keys alone, tells nobody and simply closes.
                    if (mode == 1 && !strokes) {
                        EXPECT_EQ(custom.toByteArray(), QByteArray("old custom"));
                        EXPECT_EQ(own.toByteArray(), QByteArray("old own"));
                        EXPECT_TRUE(calls.isEmpty());
                        EXPECT_EQ(dismissals, 1);
                    } else if (mode == 1) {
                        // The custom pad passes on the point even when it is -1, -1, and never
                        // reports "done", not even to the delegate that has that callback. Without
                        // any delegate it stores the signature and still stays open.
                        ASSERT_TRUE(storedAnnotation(kCustom));
                        EXPECT_EQ(own.toByteArray(), QByteArray("old own"));
                        EXPECT_EQ(calls, kind == None ? QStringList() : QStringList { pointCall });
                        EXPECT_EQ(dismissals, 0) << "the delegate closes the pad";
                    } else if (!strokes) {
                        // An empty own pad is taken as a wish to have no signature: the key goes
                        // away altogether, while the custom one stays.
                        EXPECT_FALSE(UserDefaults::standard().contains(kOwn));
                        EXPECT_EQ(custom.toByteArray(), QByteArray("old custom"));
                        EXPECT_TRUE(calls.isEmpty());
                        EXPECT_EQ(dismissals, 1);
                    } else if (point == QPointF(-1, -1)) {
                        // Without a touch point only the delegate with the second interface hears
                        // of it. The pad closes by itself in all three cases.
                        ASSERT_TRUE(storedAnnotation(kOwn));
                        EXPECT_EQ(calls, kind == WithDone ? QStringList { QStringLiteral("done") } : QStringList());
                        EXPECT_EQ(dismissals, 1);
                    } else {
                        // With a touch point the signature is meant for a page, so even the
                        // delegate that knows "done" gets the custom call instead, and closing is
                        // left to it.
                        ASSERT_TRUE(storedAnnotation(kOwn));
                        EXPECT_EQ(custom.toByteArray(), QByteArray("old custom"));
                        EXPECT_EQ(calls, kind == None ? QStringList() : QStringList { pointCall });
                        EXPECT_EQ(dismissals, 0);
                    }
                    if (strokes) {
                        // Reads back what was stored, under the key that belongs to the mode, and
                        // compares it with the lists the pad still holds.
                        const auto saved = storedAnnotation(mode == 0 ? kOwn : kCustom);
                        ASSERT_TRUE(saved);
                        EXPECT_EQ(QYLPDFValue::content(saved->objectForKey(QStringLiteral("InkSignature"))), QStringLiteral("Y"));
                        EXPECT_EQ(listsOf(saved->objectForKey(QStringLiteral("InkList"))), pad->inkList());
                        const QRectF rect = QYLRectFromNumberArray(saved->objectForKey(QStringLiteral("Rect")));
                        // The stroke runs over x 40 to 63 and y 40 to 50, and these three points
                        // touch those limits.
                        EXPECT_TRUE(rect.contains(QPointF(40, 40)) && rect.contains(QPointF(63, 40)) && rect.contains(QPointF(60, 50)));
                        // The delegate must get the very bytes that were stored. Where no call
                        // came there is nothing to compare.
                        if (kind != None && !calls.isEmpty()) {
                            EXPECT_EQ(kind == WithDone ? done.data : plain.data,
                                      UserDefaults::standard().objectForKey(mode == 0 ? kOwn : kCustom).toByteArray());
                        }
                    }
                }
}

TEST_F(SignaturePad, CancelClosesThePadAndStoresNothing)
{
    UserDefaults::standard().setObject(kOwn, QByteArray("old own"));
    auto pad = open(0);
    int dismissals = 0;
    pad->setDismissHandler([&](bool) { ++dismissals; });
    Delegate delegate;
    pad->setDelegate(&delegate);
    // A stroke is drawn first, so the test shows that Cancel drops real work and leaves the older
    // bytes in place.
    stroke(*pad, QPointF(40, 40));
    click(pad->cancelButton());
    EXPECT_EQ(dismissals, 1);
    EXPECT_TRUE(delegate.calls.isEmpty());
    EXPECT_EQ(UserDefaults::standard().objectForKey(kOwn).toByteArray(), QByteArray("old own"));
}

TEST_F(SignaturePad, TheOwnSignatureOpensStoredAndSavesAgainWithAFreshRect)
{
    {
        // The first pad writes two strokes and is gone at the end of the block, so all that
        // follows comes from the stored data.
        auto first = open(0);
        first->setDismissHandler([](bool) { });
        stroke(*first, QPointF(40, 40));
        stroke(*first, QPointF(200, 100), 3);
        click(first->saveButton());
    }
    // A stale rectangle in the stored signature.
    auto stored = storedAnnotation(kOwn);
    ASSERT_TRUE(stored);
    // A box of 1 by 1 covers none of the strokes. If Save kept the loaded rectangle instead of
    // working it out again, the check further down would fail.
    stored->setObject(QYLRectToNumberArray(QRectF(0, 0, 1, 1)), QStringLiteral("Rect"));
    UserDefaults::standard().setObject(kOwn, stored->saveAnnotation());

    auto pad = open(0);
    EXPECT_EQ(pad->inkList(), listsOf(stored->objectForKey(QStringLiteral("InkList"))));
    EXPECT_EQ(pad->paintingLayer()->preDefineLineList().size(), 2) << "the stored strokes show at once";
    DoneDelegate done;
    pad->setDelegate(&done);
    pad->setDismissHandler([](bool) { });
    // Nothing new is drawn: strokes that were only loaded count as strokes, so Save stores and
    // reports them as usual.
    click(pad->saveButton());
    EXPECT_EQ(done.calls, QStringList { QStringLiteral("done") });
    const auto again = storedAnnotation(kOwn);
    ASSERT_TRUE(again);
    EXPECT_EQ(listsOf(again->objectForKey(QStringLiteral("InkList"))), pad->inkList());
    // The box has to join both strokes, from (40, 40) of the first to x 233 and y 115 of the
    // second, whose moves end at (230, 115) and whose end point is (233, 100).
    const QRectF rect = QYLRectFromNumberArray(again->objectForKey(QStringLiteral("Rect")));
    EXPECT_TRUE(rect.contains(QPointF(40, 40)) && rect.contains(QPointF(233, 115))) << "a fresh box of the strokes";

    // The custom pad opens empty even with a custom signature stored.
    UserDefaults::standard().setObject(kCustom, UserDefaults::standard().objectForKey(kOwn));
    auto custom = open(1);
    EXPECT_TRUE(custom->inkList().isEmpty());
    EXPECT_TRUE(custom->paintingLayer()->preDefineLineList().isEmpty());

    // Clear, then Save, removes the own signature and tells nobody.
    auto clearing = open(0);
    DoneDelegate told;
    clearing->setDelegate(&told);
    clearing->setDismissHandler([](bool) { });
    // Guards the rest of the test: with an empty pad the checks after Clear would pass without
    // proving anything.
    ASSERT_FALSE(clearing->inkList().isEmpty());
    click(clearing->clearButton());
    EXPECT_TRUE(clearing->inkList().isEmpty());
    // Clear has to empty the annotation and the live layer along with the lists. Strokes left in
    // one of them would show again or be saved.
    EXPECT_TRUE(listsOf(clearing->signatureAnnotation()->objectForKey(QStringLiteral("InkList"))).isEmpty());
    EXPECT_TRUE(clearing->paintingLayer()->preDefineLineList().isEmpty());
    EXPECT_TRUE(UserDefaults::standard().contains(kOwn)) << "Clear alone stores nothing";
    click(clearing->saveButton());
    EXPECT_FALSE(UserDefaults::standard().contains(kOwn));
    EXPECT_TRUE(told.calls.isEmpty());
}

TEST_F(SignaturePad, StoredDataThatIsNoSignatureOpensAnEmptyPadThatSaveReplaces)
{
    // Three ways to go wrong: bytes that are no archive, an archive of a text, and an archive of a
    // list that holds plain numbers.
    const QByteArray cases[] = { QByteArray("not an archive"), QYLPDFValue::archive(QVariant(QStringLiteral("a text"))),
                                 QYLPDFValue::archive(QVariant(QVariantList { 1, 2 })) };
    for (const QByteArray &data : cases) {
        UserDefaults::standard().setObject(kOwn, data);
        auto pad = open(0);
        EXPECT_TRUE(pad->inkList().isEmpty());
        // Unreadable data also leaves the pen at its usual width.
        EXPECT_EQ(pad->lineWidth(), 2);
        pad->setDismissHandler([](bool) { });
        stroke(*pad, QPointF(30, 30));
        click(pad->saveButton());
        // The stroke drawn after the failed read replaces the unreadable bytes with an annotation
        // that restores.
        EXPECT_TRUE(storedAnnotation(kOwn));
    }
}

TEST_F(SignaturePad, OlderSignaturesDecodeWithEntriesThatAreNoNumbersReadAsZeroAndMissingWidthsAsOne)
{
    // As the pad before wrote them: an ink in pad coordinates, without widths.
    auto older = QYLAnnotationBuilder::inkAnnotationWithColor(QYLColor::rgb(1, 0, 0), 2);
    older->setObject(QVariantList { QVariant(QVariantList { 20.0, 40.0, 50.0, 70.0, 80.0, 40.0 }) }, QStringLiteral("InkList"));
    older->setObject(QYLRectToNumberArray(QRectF(20, 40, 61, 31)), QStringLiteral("Rect"));
    older->setObject(QStringLiteral("Y"), QStringLiteral("InkSignature"));
    UserDefaults::standard().setObject(kOwn, older->saveAnnotation());
    {
        auto pad = open(0);
        ASSERT_EQ(pad->inkList().size(), 1);
        EXPECT_EQ(pad->inkList().first().toList(), (QVariantList { 20.0, 40.0, 50.0, 70.0, 80.0, 40.0 }));
        // Six numbers are three points, so three widths of 1 are filled in.
        EXPECT_EQ(pad->inkWidthList(), (QVariantList { QVariant(QVariantList { 1.0, 1.0, 1.0 }) }));
        EXPECT_EQ(pad->strokeColor().toQColor(), QColor(Qt::red));
        EXPECT_EQ(pad->paintingLayer()->preDefineLineList().size(), 1);
        // A new stroke's widths stay with it.
        stroke(*pad, QPointF(100, 100));
        // The filled-in widths keep both lists parallel. Without them the new stroke's widths
        // would land at index 0 and belong to the old stroke. Its own five are the doubled start,
        // two moves and the end.
        ASSERT_EQ(pad->inkWidthList().size(), 2);
        EXPECT_EQ(pad->inkWidthList().at(1).toList().size(), 5);
    }
    // Entries that are no numbers read as 0; a width list shorter than the strokes gives factor 1.
    older->setObject(QVariantList { QVariant(QVariantList { QStringLiteral("x"), 5.0, 6.0, QVariant() }),
                                    QVariant(QVariantList { 1.0, 2.0, 3.0, 4.0 }) },
                     QStringLiteral("InkList"));
    // One width list for two strokes, and with an entry that is no number, so both kinds of repair
    // are needed at once.
    older->setObject(QVariantList { QVariant(QVariantList { 0.5, QStringLiteral("w") }) }, QStringLiteral("InkWidthList"));
    UserDefaults::standard().setObject(kOwn, older->saveAnnotation());
    auto pad = open(0);
    // A bad entry becomes 0 and is not dropped. Leaving out the "x" would shift the rest and pair
    // 5 with 6 as one point.
    EXPECT_EQ(pad->inkList(), (QVariantList { QVariant(QVariantList { 0.0, 5.0, 6.0, 0.0 }), QVariant(QVariantList { 1.0, 2.0, 3.0, 4.0 }) }));
    // The bad width reads as 0 as well, but the second stroke, which has no list at all, gets 1
    // for each of its two points.
    EXPECT_EQ(pad->inkWidthList(), (QVariantList { QVariant(QVariantList { 0.5, 0.0 }), QVariant(QVariantList { 1.0, 1.0 }) }));
    ASSERT_EQ(pad->paintingLayer()->preDefineLineList().size(), 2);
    EXPECT_EQ(pad->paintingLayer()->preDefineLineList().at(1).first().width(), 1.0f);
}

TEST_F(SignaturePad, TheWidthSliderRangeFollowsTheSignatureAndItsValueWidensThePen)
{
    {
        auto pad = open(0);
        click(pad->lineWidthButton());
        QYLAdjustViewController *adjust = pad->thicknessController();
        ASSERT_TRUE(adjust && pad->popoverController());
        EXPECT_EQ(pad->popoverController()->popoverContentSize(), QSize(200, 50));
        // The upper end is 8 for a pen of ordinary width. A wider stored signature raises it, as
        // the second half shows.
        EXPECT_EQ(adjust->maxValue(), 8);
        EXPECT_EQ(adjust->minValue(), 1) << "an ink allows no zero border";
        EXPECT_EQ(adjust->value(), 2);
        // A choice widens the pen, the live layer and the annotation.
        adjust->slider()->setSliderDown(true);
        // The slider counts in finer steps than whole widths. A position 30 steps past 5 still has
        // to give a width of 5.
        adjust->slider()->setSliderPosition(5 * QYLAdjustViewController::kScale + 30);
        adjust->slider()->setSliderDown(false);
        EXPECT_EQ(pad->lineWidth(), 5);
        // The live layer draws at six times the pen's width, so 5 becomes 30.
        EXPECT_EQ(pad->paintingLayer()->lineWidth(), 30);
        EXPECT_EQ(pad->signatureAnnotation()->borderWidth(), 5);
    }
    // A signature wider than the slider's usual end. It is built without strokes, and the list is
    // set by hand so that the pad has something to load.
    auto wide = QYLAnnotationBuilder::signatureAnnotationWithTouchPoint(QPointF(), QYLColor::rgb(0, 0, 1), 10, {}, nullptr);
    wide->setObject(QVariantList { QVariant(QVariantList { 10.0, 10.0, 30.0, 30.0 }) }, QStringLiteral("InkList"));
    UserDefaults::standard().setObject(kOwn, wide->saveAnnotation());
    auto pad = open(0);
    EXPECT_EQ(pad->lineWidth(), 10);
    EXPECT_EQ(pad->paintingLayer()->lineWidth(), 60);
    click(pad->lineWidthButton());
    ASSERT_TRUE(pad->thicknessController());
    // The range grows to the stored width. With its end still at 8 the slider would cut the value
    // down and show a width the signature does not have.
    EXPECT_EQ(pad->thicknessController()->maxValue(), 10);
    EXPECT_EQ(pad->thicknessController()->value(), 10);
}

TEST_F(SignaturePad, TheColourPickerSizeFollowsTheIdiomAndTheWindowShape)
{
    struct Case {
        DeviceProfile::Idiom idiom;
        QSize window;
        QSize content;
    };
    // A tablet has one size for both window shapes. On a phone the height follows the window: 240
    // when it is wide, 280 when it is upright.
    const Case cases[] = { { DeviceProfile::Idiom::Tablet, QSize(1000, 800), QSize(200, 360) },
                           { DeviceProfile::Idiom::Tablet, QSize(800, 1000), QSize(200, 360) },
                           { DeviceProfile::Idiom::Phone, QSize(640, 360), QSize(200, 240) },
                           { DeviceProfile::Idiom::Phone, QSize(360, 640), QSize(200, 280) } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content.height());
        setIdiom(c.idiom);
        // The key is set to another value first, so the check below proves that opening the picker
        // wrote it.
        UserDefaults::standard().setObject(QStringLiteral("Color_Key"), QStringLiteral("Other"));
        auto pad = open(0, c.window);
        click(pad->appearanceButton());
        ASSERT_TRUE(pad->popoverController() && pad->borderColorPicker());
        EXPECT_EQ(pad->popoverController()->popoverContentSize(), c.content);
        EXPECT_EQ(UserDefaults::standard().stringForKey(QStringLiteral("Color_Key")), QStringLiteral("Border-Color"));
        // Opening the width slider closes the picker first.
        QPointer<QYLPopoverController> picker = pad->popoverController();
        click(pad->lineWidthButton());
        QApplication::processEvents();
        EXPECT_NE(pad->popoverController(), picker.data());
    }
}

TEST_F(SignaturePad, APickRecoloursEveryStrokeAndTheColourButton)
{
    auto pad = open(0);
    // With eight moves each stroke descends 40 points over a width of 80, long enough to be found
    // again in the picture.
    stroke(*pad, QPointF(100, 100), 8);
    stroke(*pad, QPointF(100, 200), 8);
    click(pad->appearanceButton());
    QYLColorPickerViewController *picker = pad->borderColorPicker();
    ASSERT_TRUE(picker);
    // A pick as the list reports it.
    picker->colorPickerDidChangeSelection(QColor(0, 0, 255));
    // One pick has to reach three places: the annotation that is saved, the layer for new strokes
    // and the button that shows the colour.
    EXPECT_EQ(pad->signatureAnnotation()->borderColor().toQColor(), QColor(0, 0, 255));
    EXPECT_EQ(pad->paintingLayer()->strokeColor().toQColor(), QColor(0, 0, 255));
    const QImage button = pad->appearanceImage();
    EXPECT_EQ(QColor(button.pixel(button.width() / 2, button.height() / 2)), QColor(0, 0, 255));
    // Both strokes show in the new colour.
    pad->popoverController()->dismissPopoverAnimated(false);
    QApplication::processEvents();
    const QImage shot = pad->pad()->grab().toImage();
    int blueRows = 0;
    // Each row lies 5 points below the start of a stroke, where its first move passes. Rows 105
    // and 205 therefore stand for one stroke each.
    for (int y : { 105, 205 }) {
        for (int x = 100; x < 190; ++x) {
            // The picture may have more pixels than the widget has points, so both coordinates are
            // scaled to its real size.
            const QColor c(shot.pixel(x * shot.width() / pad->pad()->width(), y * shot.height() / pad->pad()->height()));
            // White paper has full red and fails the second condition, while blue thinned by
            // smoothing still passes. The break counts a row once, so a total of 2 means that both
            // strokes changed.
            if (c.blue() > 150 && c.red() < 100) {
                ++blueRows;
                break;
            }
        }
    }
    EXPECT_EQ(blueRows, 2);
}

TEST_F(SignaturePad, OnATabletAResizeOfTheWindowClosesTheOpenPopover)
{
    auto pad = open(0, QSize(1000, 800));
    click(pad->appearanceButton());
    // The QPointer keeps the later check valid if the resize deletes the popover.
    QPointer<QYLPopoverController> popover = pad->popoverController();
    ASSERT_TRUE(popover && popover->isPopoverVisible());
    pad->resize(800, 1000);
    QApplication::processEvents();
    // Objects released with deleteLater() are not sure to go during processEvents(), so the
    // pending deletions are carried out here before the checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(pad->popoverController());
    // Both outcomes are accepted: the popover is deleted, or it still exists but is hidden.
    EXPECT_TRUE(!popover || !popover->isPopoverVisible());
    // The new width leaves 800 - 744 = 56 points, so the surface moves to x 28.
    EXPECT_EQ(pad->pageOverlayView()->x(), (800 - 744) / 2) << "the surface stays centred";
}

} // namespace
