// The styles each tool remembers: the record names, which keys each kind takes back, the
// defaults without a record, and stored values that are not what they should be.
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "annotations/editors/QYLAnnotationEditor.h"
#include "widgets/QYLActionSheet.h"
#include "model/QYLPDFAnnotation.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/QYLColorArchive.h"

#include <QSet>
#include <gtest/gtest.h>

namespace {
using Ptr = std::shared_ptr<QYLPDFAnnotation>;

// One row of the table: how to make an annotation of this kind, the record name it must use, and
// the record keys that may change it. A key missing from the set must leave the annotation as it
// was.
struct Kind {
    const char *label;
    const char *subtype;
    const char *extraKey;   // set to a name before restoring: "IT" → FreeTextCallout, or the highlighter mark
    const char *styleName;
    QSet<QString> restored;
};

// Builds a fresh annotation for each call, so no style carries over from one check to the next.
// Callouts need a particular name under their key, while the highlighter's key holds a mere
// placeholder.
Ptr make(const Kind &k)
{
    const Ptr a = QYLPDFAnnotation::create(QString::fromLatin1(k.subtype));
    if (k.extraKey) {
        const QString key = QString::fromLatin1(k.extraKey);
        a->setObject(QYLPDFValue::name(key == QLatin1String("IT") ? QStringLiteral("FreeTextCallout") : QStringLiteral("X")), key);
    }
    return a;
}

// A value for each key that no new annotation has of itself.
QVariantMap fullRecord()
{
    // The opacity is a percentage here, while the annotation reports a fraction. The last key is
    // in no kind's set, so the test also shows that restoring it changes no annotation.
    return { { QStringLiteral("BorderColor"), QYLArchivedColor::archivedColor(QYLColor::rgb(0.1, 0.7, 0.3)) },
             { QStringLiteral("FillColor"), QYLArchivedColor::archivedColor(QYLColor::rgb(0.9, 0.2, 0.6)) },
             { QStringLiteral("BorderStyle"), 2 },
             { QStringLiteral("BorderThickness"), 7.5 },
             { QStringLiteral("LineEnding"), 2 },
             { QStringLiteral("AnnotOpacityKey"), 40.0 },
             { QStringLiteral("NormalRealisticInk"), 1 } };
}

// The keys shared by the kinds with a full border; the rows add their own to it.
const QSet<QString> kBorder = { "BorderColor", "BorderStyle", "BorderThickness" };

// The order matters: a test below picks the callout as entry 3 and the highlighter as entry 14, so
// a row inserted before them shifts both. The labels become test names and must be unique and made
// of letters and digits. An empty set means that the kind takes nothing back.
const Kind kKinds[] = {
    { "Note", "Text", nullptr, "Toolbar-Text", { "BorderColor" } },
    { "Link", "Link", nullptr, "Toolbar-Link", kBorder },
    { "FreeText", "FreeText", nullptr, "Toolbar-FreeText", kBorder + QSet<QString> { "FillColor", "AnnotOpacityKey" } },
    { "Callout", "FreeText", "IT", "Toolbar-FreeTextCallout", kBorder + QSet<QString> { "FillColor", "AnnotOpacityKey" } },
    { "Line", "Line", nullptr, "Toolbar-Line", kBorder + QSet<QString> { "LineEnding", "AnnotOpacityKey" } },
    { "PolyLine", "PolyLine", nullptr, "Toolbar-PolyLine", kBorder + QSet<QString> { "LineEnding", "AnnotOpacityKey" } },
    { "Square", "Square", nullptr, "Toolbar-Square", kBorder + QSet<QString> { "FillColor", "AnnotOpacityKey" } },
    { "Circle", "Circle", nullptr, "Toolbar-Circle", kBorder + QSet<QString> { "FillColor", "AnnotOpacityKey" } },
    { "Polygon", "Polygon", nullptr, "Toolbar-Polygon", kBorder + QSet<QString> { "FillColor", "AnnotOpacityKey" } },
    { "Highlight", "Highlight", nullptr, "Toolbar-Highlight", { "BorderColor", "AnnotOpacityKey" } },
    { "Underline", "Underline", nullptr, "Toolbar-Underline", { "BorderColor", "AnnotOpacityKey" } },
    { "Squiggly", "Squiggly", nullptr, "Toolbar-Squiggly", { "BorderColor", "AnnotOpacityKey" } },
    { "StrikeOut", "StrikeOut", nullptr, "Toolbar-StrikeOut", { "BorderColor", "AnnotOpacityKey" } },
    { "Ink", "Ink", nullptr, "Toolbar-Ink", kBorder + QSet<QString> { "AnnotOpacityKey" } },
    { "Highlighter", "Ink", "InkHighlighter", "Toolbar-InkHighlighter", kBorder + QSet<QString> { "AnnotOpacityKey" } },
    { "Sound", "Sound", nullptr, "Toolbar-Sound", { "AnnotOpacityKey" } },
    { "Stamp", "Stamp", nullptr, "Toolbar-Stamp", {} },
    { "EraseInk", "EraseInk", nullptr, "Toolbar-EraseInk", {} },
    { "LassoInk", "LassoInk", nullptr, "Toolbar-LassoInk", kBorder },
};
}

// Serves both the tests run once for each kind and the plain ones. The plain ones have no
// parameter and must not ask for it.
class ToolStyles : public ::testing::TestWithParam<Kind> {
protected:
    void TearDown() override
    {
        // The defaults are shared by the whole process, so the records of all kinds are removed
        // after each test, even one that stopped early. A new tool is covered as soon as it is in
        // the table.
        for (const Kind &k : kKinds) UserDefaults::standard().removeObject(QString::fromLatin1(k.styleName));
    }
};

TEST_P(ToolStyles, EachKindTakesBackExactlyItsKeysFromItsOwnRecord)
{
    const Kind &k = GetParam();
    const QString name = QString::fromLatin1(k.styleName);
    EXPECT_EQ(QYLAnnotToolbarController::toolbarName(make(k)), name);
    const QVariantMap full = fullRecord();
    // Tries one key at a time on a new annotation, so the effect of one cannot hide that of
    // another.
    for (auto it = full.cbegin(); it != full.cend(); ++it) {
        const Ptr a = make(k);
        // Drops the record written for the previous key, which would otherwise spoil the baseline.
        UserDefaults::standard().removeObject(name);
        // Without a record the border style and line ending still become 0; what one key
        // changes beyond that is what the kind restores.
        QYLAnnotToolbarController::restorePrevSelectedValue(a);
        // The whole saved form is compared, so a change to any saved entry counts, not just to the
        // one expected. The same annotation is restored twice, which keeps whatever it got at
        // creation equal on both sides.
        const QByteArray withoutRecord = a->saveAnnotation();
        UserDefaults::standard().setObject(name, QVariantMap { { it.key(), it.value() } });
        QYLAnnotToolbarController::restorePrevSelectedValue(a);
        // Works in both directions: a listed key that changes nothing fails, and so does an
        // unlisted key that changes something.
        EXPECT_EQ(a->saveAnnotation() != withoutRecord, k.restored.contains(it.key())) << k.label << " " << it.key().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ToolStyles, ::testing::ValuesIn(kKinds), [](const auto &info) { return std::string(info.param.label); });

TEST_F(ToolStyles, WithoutARecordANewShapeIsSolidAndALineHasNoEndings)
{
    const Ptr square = QYLPDFAnnotation::create(QStringLiteral("Square"));
    // Starts from a style other than 0, as the reset would not show otherwise. The width and the
    // opacity are set or read beforehand because they must come through unchanged.
    square->applyBorderStyle(3);
    square->applyBorderThickness(4);
    const double opacity = square->opacity();
    QYLAnnotToolbarController::restorePrevSelectedValue(square);
    EXPECT_EQ(square->lineStyleIndex(), 0);
    EXPECT_DOUBLE_EQ(square->borderWidth(), 4);
    EXPECT_DOUBLE_EQ(square->opacity(), opacity);

    const Ptr line = QYLPDFAnnotation::create(QStringLiteral("Line"));
    // Again a value other than 0, so that the reset to no ending can be seen.
    line->applyLineEndingStyle(3);
    QYLAnnotToolbarController::restorePrevSelectedValue(line);
    EXPECT_EQ(line->endingStyleIndex(), 0);
}

TEST_F(ToolStyles, BadStoredValuesAreSkippedAndTheOthersStillRestored)
{
    const Ptr square = QYLPDFAnnotation::create(QStringLiteral("Square"));
    // Taken before the restore, as the unreadable colour must leave exactly this one in place.
    const QYLColor colour = square->borderColor();
    UserDefaults::standard().setObject(QStringLiteral("Toolbar-Square"),
                                       QVariantMap { { QStringLiteral("BorderColor"), QByteArray("not a colour archive") },
                                                     { QStringLiteral("BorderThickness"), 6.0 },
                                                     { QStringLiteral("AnnotOpacityKey"), 0.0 } });
    // Gives the square an opacity that is neither 0 nor full, so that applying the stored 0 would
    // be noticed.
    square->applyOpacity(80);
    QYLAnnotToolbarController::restorePrevSelectedValue(square);
    EXPECT_EQ(square->borderColor(), colour);
    EXPECT_DOUBLE_EQ(square->borderWidth(), 6);
    EXPECT_NEAR(square->opacity(), 0.8, 1e-6);   // a remembered 0 is not applied

    // 50 is applied as half; an opacity that is no number is not.
    UserDefaults::standard().setObject(QStringLiteral("Toolbar-Square"), QVariantMap { { QStringLiteral("AnnotOpacityKey"), 50.0 } });
    QYLAnnotToolbarController::restorePrevSelectedValue(square);
    EXPECT_NEAR(square->opacity(), 0.5, 1e-6);
    // Builds on the step before: the square still has one half, and the text must leave it there.
    // Converted blindly to a number it would be 0.
    UserDefaults::standard().setObject(QStringLiteral("Toolbar-Square"), QVariantMap { { QStringLiteral("AnnotOpacityKey"), QStringLiteral("much") } });
    QYLAnnotToolbarController::restorePrevSelectedValue(square);
    EXPECT_NEAR(square->opacity(), 0.5, 1e-6);

    // Something other than a dictionary under the name is no record at all.
    UserDefaults::standard().setObject(QStringLiteral("Toolbar-Square"), QStringLiteral("solid please"));
    // Reading a style from a plain string gives an invalid value and not a zero, so callers can
    // tell a missing style from a stored 0.
    EXPECT_FALSE(QYLAnnotToolbarController::styleValueForKey(QStringLiteral("BorderThickness"), square).isValid());
    // Writing must still work over the string, putting a proper record in its place.
    QYLAnnotToolbarController::setStyleValue(3.0, QStringLiteral("BorderThickness"), square);
    EXPECT_EQ(QYLAnnotToolbarController::styleValueForKey(QStringLiteral("BorderThickness"), square).toDouble(), 3.0);
}

TEST_F(ToolStyles, CalloutsAndPlainFreeTextsAndHighlighterAndPenInksKeepSeparateRecords)
{
    const Ptr plain = QYLPDFAnnotation::create(QStringLiteral("FreeText"));
    const Ptr callout = make(kKinds[3]);
    const Ptr pen = QYLPDFAnnotation::create(QStringLiteral("Ink"));
    const Ptr highlighter = make(kKinds[14]);
    // Only the callout and the highlighter are written. The plain free text and the pen share
    // their subtypes, so a record name built from the subtype alone would show them these widths.
    QYLAnnotToolbarController::setStyleValue(2.0, QStringLiteral("BorderThickness"), callout);
    QYLAnnotToolbarController::setStyleValue(9.0, QStringLiteral("BorderThickness"), highlighter);
    EXPECT_FALSE(QYLAnnotToolbarController::styleValueForKey(QStringLiteral("BorderThickness"), plain).isValid());
    EXPECT_FALSE(QYLAnnotToolbarController::styleValueForKey(QStringLiteral("BorderThickness"), pen).isValid());
    EXPECT_EQ(QYLAnnotToolbarController::styleValueForKey(QStringLiteral("BorderThickness"), callout).toDouble(), 2.0);
    EXPECT_EQ(QYLAnnotToolbarController::styleValueForKey(QStringLiteral("BorderThickness"), highlighter).toDouble(), 9.0);
    UserDefaults::standard().removeObject(QStringLiteral("Toolbar-FreeText"));
    UserDefaults::standard().removeObject(QStringLiteral("Toolbar-Ink"));
}

TEST_F(ToolStyles, TheBarWritesAStyleOnlyWhileItsAnnotationIsNew)
{
    for (bool isNew : { false, true }) {
        // Each round starts without a record, so what is found afterwards can only have been
        // written by the bar in that round.
        UserDefaults::standard().removeObject(QStringLiteral("Toolbar-Square"));
        const Ptr square = QYLPDFAnnotation::create(QStringLiteral("Square"));
        // The last argument says whether the annotation is new, and it is all that differs between
        // the two rounds.
        QYLAnnotationEditor editor(QRectF(0, 0, 100, 100), square, nullptr, isNew);
        QYLAnnotToolbarController bar(&editor, 0);
        // This call names no annotation, unlike the static one used above, so the bar has to go by
        // its editor's.
        bar.setStyleValue(5.0, QStringLiteral("BorderThickness"));
        // A record must exist exactly when the annotation was new: restyling an existing one must
        // not change what the next new square starts with.
        EXPECT_EQ(QYLAnnotToolbarController::styleValueForKey(QStringLiteral("BorderThickness"), square).isValid(), isNew) << isNew;
    }
}
