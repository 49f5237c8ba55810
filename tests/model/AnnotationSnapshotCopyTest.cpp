// The copy background drawing takes of an annotation: the same as the archived copy, and
// nothing in it is shared with the original that the original's owner can change.
#include "model/QYLPDFAnnotation.h"
#include "pdfkit/values/QYLPDFValue.h"
#include <gtest/gtest.h>

namespace {

QVariant name(const char *n) { return QYLPDFValue::name(QString::fromLatin1(n)); }

// An ink annotation whose stroke list is an indirect object shared by three entries (one in
// its popup), a stream in its appearance dictionary, and plain values of each kind.
QYLPDFAnnotationPtr inkWithSharedObjects(QYLIndirectObjectPtr *stroke, QYLIndirectObjectPtr *popup)
{
    auto a = QYLPDFAnnotation::create(QStringLiteral("Ink"));
    *stroke = QYLIndirectObject::create(12, 0, QVariantList { QVariantList { 1.5, 2, 3.25, 4 } });
    auto stream = QYLStreamObject::create(13, 0, QVariantMap { { QStringLiteral("Length"), qint64(3) } });
    stream->setStreamData("1 w");
    *popup = QYLIndirectObject::create(14, 0);
    (*popup)->setObjectData(QVariantMap { { QStringLiteral("Subtype"), name("Popup") },
                                          { QStringLiteral("Stroke"), QYLPDFValue::fromObject(*stroke) } });
    a->setObject(QYLPDFValue::fromObject(*stroke), QStringLiteral("InkList"));
    a->setObject(QYLPDFValue::fromObject(*stroke), QStringLiteral("SameStroke"));
    a->setObject(QVariantMap { { QStringLiteral("N"), QYLPDFValue::fromObject(stream) } }, QStringLiteral("AP"));
    a->setObject(QYLPDFValue::fromObject(*popup), QStringLiteral("Popup"));
    a->setObject(QVariantList { 0.0, 0.0, 1.0 }, QStringLiteral("C"));
    a->setObject(QStringLiteral("text"), QStringLiteral("Contents"));
    a->setObject(QByteArray("\x01\x02", 2), QStringLiteral("Raw"));
    a->setObject(qint64(4), QStringLiteral("F"));
    a->setObject(true, QStringLiteral("Open"));
    return a;
}

} // namespace

TEST(AnnotationSnapshotCopy, EqualsTheArchivedCopyAndSharesNothingMutable)
{
    QYLIndirectObjectPtr stroke, popup;
    const QYLPDFAnnotationPtr a = inkWithSharedObjects(&stroke, &popup);
    const QYLPDFAnnotationPtr archived = a->copy();
    const QYLPDFAnnotationPtr snapshot = a->snapshotCopy();
    ASSERT_TRUE(archived);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->type(), a->type());
    EXPECT_EQ(snapshot->num(), archived->num());
    EXPECT_EQ(snapshot->objectID(), archived->objectID());
    EXPECT_EQ(QYLPDFValue::describe(snapshot->dictionary()), QYLPDFValue::describe(archived->dictionary()));
    EXPECT_FALSE(snapshot->isNew());
    EXPECT_EQ(snapshot->page(), nullptr);

    // The copy's objects are its own, shared within it as in the original.
    const QYLIndirectObjectPtr copiedStroke = QYLPDFValue::indirectObject(snapshot->objectForKey(QStringLiteral("InkList")));
    ASSERT_TRUE(copiedStroke);
    EXPECT_NE(copiedStroke, stroke);
    EXPECT_EQ(copiedStroke, QYLPDFValue::indirectObject(snapshot->objectForKey(QStringLiteral("SameStroke"))));
    const QYLStreamObjectPtr copiedStream =
        QYLPDFValue::streamObject(snapshot->objectForKey(QStringLiteral("AP")).toMap().value(QStringLiteral("N")));
    ASSERT_TRUE(copiedStream);
    EXPECT_EQ(copiedStream->streamData(), QByteArray("1 w"));
    // The popup's stroke is the copy's, not the original's.
    const QYLIndirectObjectPtr copiedPopup = QYLPDFValue::indirectObject(snapshot->objectForKey(QStringLiteral("Popup")));
    ASSERT_TRUE(copiedPopup);
    EXPECT_NE(copiedPopup, popup);
    EXPECT_EQ(QYLPDFValue::indirectObject(copiedPopup->objectForKey(QStringLiteral("Stroke"))), copiedStroke);

    // A stroke growing in the original, and a changed colour, leave the copy as it was.
    stroke->setObjectData(QVariantList { QVariantList { 1.5, 2, 3.25, 4, 5, 6 } });
    a->setObject(QVariantList { 1.0, 0.0, 0.0 }, QStringLiteral("C"));
    EXPECT_EQ(copiedStroke->resolvedValue().toList().value(0).toList().size(), 4);
    EXPECT_EQ(snapshot->objectForKey(QStringLiteral("C")).toList().value(0).toDouble(), 0.0);
}

TEST(AnnotationSnapshotCopy, AValueTheWalkDoesNotKnowGoesThroughTheArchive)
{
    auto a = QYLPDFAnnotation::create(QStringLiteral("Square"));
    a->setObject(QVariant::fromValue(QPointF(1, 2)), QStringLiteral("Odd"));
    // The archive refuses the value too: neither copy is made.
    EXPECT_EQ(a->snapshotCopy() == nullptr, a->copy() == nullptr);
}
