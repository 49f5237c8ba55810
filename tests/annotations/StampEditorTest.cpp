// The stamp editor's handles, driven by real mouse events offscreen: only the corners show, a
// corner drag keeps the stamp's proportions within the box the finger spans with the opposite
// corner, and sizes that cannot be kept leave "Rect" as it is.
#include "DrawerTestSupport.h"
#include "TestSupport.h"
#include "annotations/editors/QYLControlPoint.h"
#include "annotations/editors/QYLEditorFactory.h"
#include "annotations/editors/QYLStampAnnotationEditor.h"
#include "annotations/drawers/QYLStampStyle.h"
#include "model/QYLPDFAnnotation.h"
#include "tools/QYLStampStyleController.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"

#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

using namespace DrawerTest;

namespace {

// Reads the rectangle back from the annotation's own entry, not from the editor, so the tests
// compare what was really stored.
QRectF rectOf(const QYLPDFAnnotationPtr &a)
{
    return QYLRectFromNumberArray(QYLPDFValue::resolved(a->objectForKey(QStringLiteral("Rect"))));
}

// The window owns the editor as its child widget, so resetting the window or opening another stamp
// deletes the editor. A pointer returned by an earlier open() must not be used after that; the
// annotation lives on through the test's shared pointer.
class StampEditorTest : public ::testing::Test {
protected:
    // An editor of an existing stamp over a shown window of 600 x 800 points (no page view:
    // the editor's coordinates are page units).
    QYLStampEditor *open(const QYLPDFAnnotationPtr &annotation)
    {
        window = std::make_unique<QWidget>();
        window->resize(600, 800);
        auto *editor = qobject_cast<QYLStampEditor *>(
            QYLEditorFactory::editorForAnnot(annotation, QRectF(0, 0, 600, 800), nullptr, false));
        // An ASSERT cannot be used in a function that returns a value. The failure is recorded
        // here, and callers stop on the null pointer with their own ASSERT_TRUE.
        EXPECT_TRUE(editor);
        if (!editor) return nullptr;
        editor->setParent(window.get());
        editor->setGeometry(0, 0, 600, 800);
        window->show();
        // A child widget counts as visible only once its window is shown, and the tests check the
        // visibility of the handles and send them mouse events.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        editor->updateControlPointLocation();
        editor->showControlPoint();
        return editor;
    }
    // Drags handle `index` by its centre to `to` (editor coordinates).
    static void dragHandle(QYLStampEditor *editor, int index, const QPointF &to, int steps = 8)
    {
        QYLControlPoint *handle = editor->controlPoints()[index];
        // Mouse positions are given in the handle's own coordinates, while its centre and the
        // target are in those of the editor, its parent.
        const QPoint grab(handle->width() / 2, handle->height() / 2);
        const QPointF from = handle->center();
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, grab);
        // Splits the way into equal moves: with 8 steps the fourth lies halfway. With one step the
        // only move goes straight to the target, so no size in between is ever tried.
        for (int i = 1; i <= steps; ++i) {
            const QPointF p = from + (to - from) * i / steps;
            // Mapped anew at each step, because the handle itself moves during the drag and a
            // position relative to it would go stale. The target is rounded to whole pixels first.
            QTest::mouseMove(handle, handle->mapFromParent(p.toPoint()));
        }
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, handle->mapFromParent(to.toPoint()));
    }
    std::unique_ptr<QWidget> window;
};

} // namespace

TEST_F(StampEditorTest, OnlyTheFourCornerHandlesShowAndTheTypeFollowsTheName)
{
    const QYLPDFAnnotationPtr stamp = annot("Stamp", QRectF(100, 100, 150, 60));
    stamp->setObject(QYLPDFValue::name(QStringLiteral("Approved")), QStringLiteral("Name"));
    QYLStampEditor *editor = open(stamp);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->initStampType(), 1);
    ASSERT_EQ(editor->controlPoints().size(), 8);
    // The corners have the even indices: 0 top left, 2 bottom left, 4 bottom right and 6 top
    // right. The odd ones must stay hidden.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(editor->controlPoints()[i]->isVisible(), i % 2 == 0) << i;

    const QYLPDFAnnotationPtr picture = annot("Stamp", QRectF(10, 10, 40, 40));
    picture->setObject(QYLPDFValue::name(QStringLiteral("CustomStamp")), QStringLiteral("Name"));
    // Made without open(), which would replace the window and delete the first editor. It gets no
    // parent, so the unique pointer is its sole owner.
    std::unique_ptr<QYLAnnotationEditor> other(QYLEditorFactory::editorForAnnot(picture, QRectF(0, 0, 100, 100), nullptr, false));
    EXPECT_EQ(qobject_cast<QYLStampEditor *>(other.get())->initStampType(), 2);
}

TEST_F(StampEditorTest, CornerDragsKeepTheRatioInsideTheFingersBox)
{
    struct Case {
        const char *what;
        int handle;
        QPointF by;   // the finger's move from the handle's centre
    };
    const Case cases[] = {
        { "bottom-right out, mostly across", 4, { 97.3, 13.4 } },
        { "bottom-right out, mostly down", 4, { 11.2, 47.7 } },
        { "top-left in", 0, { 23.6, 31.1 } },
        { "bottom-left out", 2, { -40.4, 9.9 } },
        { "top-right out", 6, { 61.7, -28.2 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QYLPDFAnnotationPtr stamp = annot("Stamp", QRectF(150, 300, 150, 60));
        stamp->setObject(QYLPDFValue::name(QStringLiteral("Approved")), QStringLiteral("Name"));
        QYLStampEditor *editor = open(stamp);
        ASSERT_TRUE(editor);
        const QRectF before = rectOf(stamp);
        // Opposite corners are four apart around the ring of eight: for handle 6, (6 + 4) % 8 = 2.
        // Both this point and the finger's target are taken before the drag, since the handles
        // move with it.
        const QPointF opposite = editor->controlPoints()[(c.handle + 4) % 8]->center();
        const QPointF finger = editor->controlPoints()[c.handle]->center() + c.by;
        dragHandle(editor, c.handle, finger);
        const QRectF after = rectOf(stamp);
        // Checked first, because a NaN size would pass the inequality that follows.
        ASSERT_TRUE(std::isfinite(after.width()) && std::isfinite(after.height()));
        // An ignored drag would keep the proportions too, so the rectangle must really have
        // changed.
        EXPECT_NE(after, before);
        // The ratio as stored (single precision numbers).
        EXPECT_NEAR(after.width() / after.height(), before.width() / before.height(), 1e-5);
        // On screen: within the box of the finger and the opposite corner.
        const QRectF handles = QRectF(editor->controlPoints()[0]->center(), editor->controlPoints()[4]->center()).normalized();
        const QRectF box = QRectF(opposite, finger).normalized();
        // The one point of slack allows for the mouse positions being rounded to whole pixels,
        // such as a move of 97.3.
        EXPECT_LE(handles.width(), box.width() + 1.0);
        EXPECT_LE(handles.height(), box.height() + 1.0);
        // One of its sides on screen is a whole number of points.
        const auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-3; };
        // Only one side can be asked to be whole, as the ratio fixes the other: at 150 to 60, a
        // width of 156 goes with a height of 62.4.
        EXPECT_TRUE(whole(handles.width()) || whole(handles.height())) << handles.width() << " x " << handles.height();
        window.reset();
    }
}

TEST_F(StampEditorTest, SizesThatCannotKeepTheStampLeaveItsRectAsItIs)
{
    // Pressed down to a height under 15 points in one move.
    {
        const QYLPDFAnnotationPtr stamp = annot("Stamp", QRectF(150, 300, 150, 60));
        stamp->setObject(QYLPDFValue::name(QStringLiteral("Draft")), QStringLiteral("Name"));
        QYLStampEditor *editor = open(stamp);
        ASSERT_TRUE(editor);
        const QRectF before = rectOf(stamp);
        const QPointF opposite = editor->controlPoints()[0]->center();
        // A single move is essential here. A drag in steps would pass through larger sizes that
        // can be kept, and the rectangle would no longer be the stored one.
        dragHandle(editor, 4, opposite + QPointF(60, 20), 1);
        EXPECT_EQ(rectOf(stamp), before);
        window.reset();
    }
    // A stored picture stamp without height (from a file): corner drags write nothing.
    for (const QRectF &stored : { QRectF(100, 100, 120, 0), QRectF(100, 100, 0, 80) }) {
        // With one side zero the ratio of the sides is infinite or zero, and scaling by it could
        // put an infinity or a NaN into the rectangle.
        const QYLPDFAnnotationPtr stamp = annot("Stamp", stored);
        stamp->setObject(QYLPDFValue::name(QStringLiteral("CustomStamp")), QStringLiteral("Name"));
        QYLStampEditor *editor = open(stamp);
        ASSERT_TRUE(editor);
        // The same offset pulls handle 4 outwards and handle 0 inwards, so both growing and
        // shrinking are tried on one editor.
        for (int handle : { 4, 0 }) dragHandle(editor, handle, editor->controlPoints()[handle]->center() + QPointF(50, 40));
        const QRectF after = rectOf(stamp);
        EXPECT_EQ(after, stored);
        EXPECT_TRUE(std::isfinite(after.x()) && std::isfinite(after.width()) && std::isfinite(after.height()));
        window.reset();
    }
}

namespace {

// A text measure that does not depend on the fonts installed: 10 points a character of the
// longest line, 20 points a line. The last text measured is kept.
struct FixedMeasure {
    QString last;
    FixedMeasure()
    {
        // The function stored in the controller captures this object, so the object must stay
        // where it is and outlive each measurement made through it.
        QYLStampStyleController::setTextMeasure([this](const QString &text, const QFont &) {
            last = text;
            qsizetype longest = 0;
            const QStringList lines = text.split(QLatin1Char('\n'));
            for (const QString &line : lines) longest = std::max(longest, line.size());
            // For example, a line of two characters above one of four measures 40 by 40: 10 x 4
            // across and 20 x 2 down.
            return QSizeF(10.0 * double(longest), 20.0 * double(lines.size()));
        });
    }
    // Takes the function out again; left in place, it would refer to a destroyed object in
    // whichever test measures next.
    ~FixedMeasure() { QYLStampStyleController::setTextMeasure({}); }
};

QVariantMap styleOf(const char *name) { return QYLStampStyle().styleForStamp(QString::fromLatin1(name)); }
// Passed through single precision so that the expected sizes carry the same rounding as a padding
// held as a float.
double paddingOf(const char *name) { return double(float(styleOf(name).value(QStringLiteral("Padding")).toDouble())); }
// Counts all the characters of the text, which matches the fixed measure only for a style whose
// text is a single line.
double textWidthOf(const char *name) { return 10.0 * double(styleOf(name).value(QStringLiteral("text")).toString().size()); }

// The rectangle may be left out for a stamp that is still to be placed and takes its size from its
// text.
QYLPDFAnnotationPtr namedStamp(const char *name, const QRectF &rect = QRectF())
{
    const QYLPDFAnnotationPtr stamp = annot("Stamp", rect);
    stamp->setObject(QYLPDFValue::name(QString::fromLatin1(name)), QStringLiteral("Name"));
    return stamp;
}

} // namespace

TEST_F(StampEditorTest, ANewStampTakesTheSizeOfItsText)
{
    FixedMeasure measure;
    // A missing style would give an empty text and no padding, and the expected sizes below would
    // mean nothing.
    ASSERT_FALSE(styleOf("Approved").isEmpty());
    ASSERT_FALSE(styleOf("SignHere").isEmpty());
    // The padding is added once to each dimension, not once per side; 20 is the height of one
    // measured line.
    const double pA = paddingOf("Approved"), wA = textWidthOf("Approved") + pA, hA = 20 + pA;
    const double pS = paddingOf("SignHere"), wS = textWidthOf("SignHere") + pS, hS = 20 + pS;
    const QRectF page(0, 0, 600, 800);
    const QPointF at(300, 400);
    struct Case {
        const char *what;
        const char *name;
        double rotate;
        QRectF box;
        QPointF at;
        QRectF expected;
    };
    // That is 45 points on the page 60 wide. The height then follows from the text's own
    // proportions, with the ratio rounded to single precision.
    const double m = 0.75 * 60;   // a narrow page's widest stamp
    const double fittedH = m / double(float(wA / hA));
    // The sign-here stamp grows to the left only, and its right edge stays where a centred stamp
    // would have it. With wS at 100, x is 300 - 50 - 25 = 225 and the width 125, so the right edge
    // is at 350, which is 300 + 50.
    const Case cases[] = {
        { "centred on the point", "Approved", 0, page, at, { 300 - wA / 2, 400 - hA / 2, wA, hA } },
        { "sign-here: a quarter wider, to the left", "SignHere", 0, page, at, { 300 - wS / 2 - wS * 0.25, 400 - hS / 2, wS * 1.25, hS } },
        { "prefix SH dropped", "SHSignHere", 0, page, at, { 300 - wS / 2 - wS * 0.25, 400 - hS / 2, wS * 1.25, hS } },
        { "turned a quarter: width and height exchanged", "Approved", 90, page, at, { 300 - hA / 2, 400 - wA / 2, hA, wA } },
        { "wider than 75 % of the page: fitted, centre kept", "Approved", 0, QRectF(0, 0, 60, 800), QPointF(30, 400),
          { 30 - m / 2, 400 - fittedH / 2, m, fittedH } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QYLPDFAnnotationPtr stamp = namedStamp(c.name);
        // The unturned cases run without the key altogether, so its absence must count as no
        // rotation.
        if (c.rotate != 0) stamp->setObject(QVariant(c.rotate), QStringLiteral("Rotate"));
        QYLStampEditor *editor = open(stamp);
        ASSERT_TRUE(editor);
        const QRectF r = editor->placementRect(c.at, c.box);
        // The tolerance takes up the single precision used along the way.
        EXPECT_NEAR(r.x(), c.expected.x(), 1e-3);
        EXPECT_NEAR(r.y(), c.expected.y(), 1e-3);
        EXPECT_NEAR(r.width(), c.expected.width(), 1e-3);
        EXPECT_NEAR(r.height(), c.expected.height(), 1e-3);
        window.reset();
    }
}

TEST_F(StampEditorTest, ADynamicStampMeasuresTheLineOfItsAuthorAndCreationTime)
{
    FixedMeasure measure;
    // The marker in front makes the stamp a dynamic one; its text still comes from the style of
    // the name without it.
    const QYLPDFAnnotationPtr stamp = namedStamp("#DApproved");
    stamp->setObject(QVariant(QStringLiteral("Ann Author")), QStringLiteral("T"));
    stamp->setObject(QVariant(QStringLiteral("D:20240102030405Z")), QStringLiteral("CreationDate"));
    // The size is needed only for its height. The call also leaves the composed text in the
    // measure, which the checks on the lines read.
    const QSizeF size = QYLStampEditor::measuredStampSize(*stamp, false);
    const QStringList lines = measure.last.split(QLatin1Char('\n'));
    // Must stop here on failure, since the second line is indexed below.
    ASSERT_EQ(lines.size(), 2) << measure.last.toStdString();
    EXPECT_EQ(lines[0], styleOf("Approved").value(QStringLiteral("text")).toString());
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("By Ann Author at "))) << lines[1].toStdString();
    // Only the year is compared, so the result holds in any time zone: 03:04 UTC on 2 January is
    // at the earliest 1 January of the same year elsewhere.
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("2024"))) << lines[1].toStdString();
    // Two lines of 20 make 40, plus the padding once.
    EXPECT_DOUBLE_EQ(size.height(), 40 + paddingOf("Approved"));
}

TEST_F(StampEditorTest, AnExistingStampIsBroughtToItsTextsProportionsAroundItsCentre)
{
    FixedMeasure measure;
    const double p = paddingOf("Approved"), w = textWidthOf("Approved") + p, h = 20 + p;
    struct Case {
        const char *what;
        const char *name;
        double rotate;
        QRectF stored;
        QRectF expected;
    };
    // Unturned, the stored height of 40 is kept and the width follows from the text. If h were 25,
    // the factor would be 1.6 and the width 1.6 w, centred on x = 100 + 300 / 2 = 250.
    const double f = double(float(40 / h));
    // A quarter turn lays the text's height along the stored width, so 300 is kept and the new
    // height is w times this factor, centred on y = 100 + 40 / 2 = 120.
    const double fr = double(float(300 / h));   // turned: the unturned height is the stored width
    const Case cases[] = {
        { "too wide", "Approved", 0, { 100, 100, 300, 40 }, { 250 - w * f / 2, 100, w * f, 40 } },
        { "prefix SB dropped", "SBApproved", 0, { 100, 100, 300, 40 }, { 250 - w * f / 2, 100, w * f, 40 } },
        { "turned a quarter", "Approved", 90, { 100, 100, 300, 40 }, { 100, 120 - w * fr / 2, 300, w * fr } },
        { "a picture is left alone", "CustomStamp", 0, { 100, 100, 300, 40 }, { 100, 100, 300, 40 } },
        { "no area is left alone", "Approved", 0, { 100, 100, 300, 0 }, { 100, 100, 300, 0 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QYLPDFAnnotationPtr stamp = namedStamp(c.name, c.stored);
        if (c.rotate != 0) stamp->setObject(QVariant(c.rotate), QStringLiteral("Rotate"));
        // Opening the editor is what corrects the rectangle; no drag takes place in this test.
        QYLStampEditor *editor = open(stamp);
        ASSERT_TRUE(editor);
        const QRectF r = rectOf(stamp);
        EXPECT_NEAR(r.x(), c.expected.x(), 1e-3);
        EXPECT_NEAR(r.y(), c.expected.y(), 1e-3);
        EXPECT_NEAR(r.width(), c.expected.width(), 1e-3);
        EXPECT_NEAR(r.height(), c.expected.height(), 1e-3);
        window.reset();
    }
}
