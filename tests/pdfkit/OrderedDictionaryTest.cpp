// The insertion-ordered dictionary: order after replacing, removing and inserting at an index,
// reverse enumeration, iteration, and the description text.
#include "pdfkit/values/QYLPDFOSOrderedDictionary.h"

#include <gtest/gtest.h>

namespace {

// Walks the iterators from begin() to end(), so iteration order is checked on its own and not
// through keyArray() or keyEnumerator().
QStringList keysOf(const QYLPDFOSOrderedVariantDictionary &d)
{
    QStringList keys;
    for (auto it = d.begin(); it != d.end(); ++it) keys << it.key();
    return keys;
}

} // namespace

TEST(OrderedDictionary, ReplacingAValueKeepsItsPlace)
{
    QYLPDFOSOrderedVariantDictionary d;
    // setObject takes the value first and the key second; the braced lists in the tests below put
    // the key first.
    d.setObject(1, QStringLiteral("b"));
    d.setObject(2, QStringLiteral("a"));
    d.setObject(3, QStringLiteral("c"));
    // "a" already sits in the middle, so 20 replaces 2 there: the count stays 3 and the values
    // read 1, 20, 3.
    d.setObject(20, QStringLiteral("a"));

    EXPECT_EQ(keysOf(d), (QStringList{"b", "a", "c"}));
    EXPECT_EQ(d.keyEnumerator(), (QStringList{"b", "a", "c"}));
    EXPECT_EQ(d.keyArray(), (QStringList{"b", "a", "c"}));
    EXPECT_EQ(d.count(), 3);
    EXPECT_EQ(d.objectForKey("a"), QVariant(20));
    EXPECT_EQ(d.allValues(), (QVariantList{1, 20, 3}));
    EXPECT_EQ(d.reverseKeyEnumerator(), (QStringList{"c", "a", "b"}));
}

TEST(OrderedDictionary, RemovingAndSettingAgainMovesToTheEnd)
{
    QYLPDFOSOrderedVariantDictionary d{{"b", 1}, {"a", 2}, {"c", 3}};
    EXPECT_TRUE(d.removeObjectForKey("b"));
    // The result tells whether the key was present; removing a missing key changes nothing.
    EXPECT_FALSE(d.removeObjectForKey("missing"));
    EXPECT_FALSE(d.contains("b"));
    EXPECT_FALSE(d.objectForKey("b").isValid());
    EXPECT_EQ(d.keyArray(), (QStringList{"a", "c"}));
    // "b" was first before its removal. Its old place is not remembered, so it now counts as a new
    // key.
    d.setObject(4, "b");
    EXPECT_EQ(d.keyArray(), (QStringList{"a", "c", "b"}));
    EXPECT_EQ(d.count(), 3);
}

TEST(OrderedDictionary, InsertAtIndex)
{
    struct Case {
        const char *name;
        QString key;
        qsizetype index;
        bool accepted;
        // The keys expected after the call; for a refused insert this is the starting order.
        QStringList order;
    };
    // Start: b, a, c.
    const Case cases[] = {
        {"new key at 0 comes first", "x", 0, true, {"x", "b", "a", "c"}},
        {"new key at the end", "x", 3, true, {"b", "a", "c", "x"}},
        {"present key moves to the index", "c", 0, true, {"c", "b", "a"}},
        {"present key, index counted after its removal", "b", 2, true, {"a", "c", "b"}},
        {"present key to its own place", "a", 1, true, {"b", "a", "c"}},
        {"index beyond the keys is refused", "x", 4, false, {"b", "a", "c"}},
        {"present key beyond the remaining keys is refused", "b", 3, false, {"b", "a", "c"}},
        {"negative index is refused", "x", -1, false, {"b", "a", "c"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from a new dictionary, so no row depends on the one before.
        QYLPDFOSOrderedVariantDictionary d{{"b", 1}, {"a", 2}, {"c", 3}};
        // A present key is taken out before its index is judged. For "b" that leaves a and c, so 2
        // means the end and 3 is refused, while a new key may use 0 to 3.
        EXPECT_EQ(d.insertObject(QStringLiteral("v"), c.key, c.index), c.accepted);
        EXPECT_EQ(d.keyArray(), c.order);
        EXPECT_EQ(d.count(), c.order.size());
        if (c.accepted) {
            EXPECT_EQ(d.objectForKey(c.key), QVariant(QStringLiteral("v")));
            // The index names the final place, also for a key that was moved.
            EXPECT_EQ(d.keyAtIndex(c.index), c.key);
        } else if (d.contains(c.key)) {
            EXPECT_NE(d.objectForKey(c.key), QVariant(QStringLiteral("v")));   // the old entry stays
        }
    }
}

TEST(OrderedDictionary, KeyAtIndexOutOfRangeAnswersNoKey)
{
    QYLPDFOSOrderedVariantDictionary d{{"a", 1}};
    EXPECT_EQ(d.keyAtIndex(0), "a");
    // With one entry, index 1 is just past the end. The answer is a null string, which can be told
    // apart from an empty key.
    EXPECT_TRUE(d.keyAtIndex(1).isNull());
    EXPECT_TRUE(d.keyAtIndex(-1).isNull());
}

TEST(OrderedDictionary, CopyHoldsTheSameEntries)
{
    QYLPDFOSOrderedVariantDictionary d{{"b", 1}, {"a", 2}};
    // A QHash has no defined order, so the copy is checked by size and lookup only.
    const QHash<QString, QVariant> plain = d.copy();
    EXPECT_EQ(plain.size(), 2);
    EXPECT_EQ(plain.value("a"), QVariant(2));
    EXPECT_EQ(d.toMap(), (QVariantMap{{"a", 2}, {"b", 1}}));
    // The copy is independent of the dictionary.
    d.setObject(3, "c");
    EXPECT_EQ(plain.size(), 2);
}

TEST(OrderedDictionary, ObjectNumbersToBytesKeepTheirOrder)
{
    QYLPDFOSOrderedDictionary<qint64, QByteArray> objects;
    // 12, 3, 7 is neither ascending nor descending, so a container that sorts its keys would fail
    // here.
    objects.setObject("12 0 obj", 12);
    objects.setObject("3 0 obj", 3);
    objects.setObject("7 0 obj", 7);
    EXPECT_EQ(objects.keyArray(), (QList<qint64>{12, 3, 7}));
    EXPECT_EQ(objects.objectForKey(3), QByteArray("3 0 obj"));
    // A missing key gives a null QByteArray.
    EXPECT_TRUE(objects.objectForKey(99).isNull());
}

TEST(OrderedDictionary, Description)
{
    QYLPDFOSOrderedVariantDictionary d;
    d.setObject(QStringLiteral("1"), QStringLiteral("x"));
    // Entries stand one level deeper than the braces: four spaces at level 0, eight at level 1.
    EXPECT_EQ(d.descriptionWithLocale(nullptr, 0), QStringLiteral("{\n    x = 1;\n}\n"));
    // Every line carries the indentation prefix of its level.
    EXPECT_EQ(d.descriptionWithLocale(nullptr, 1), QStringLiteral("    {\n        x = 1;\n    }\n"));

    QYLPDFOSOrderedVariantDictionary ordered;
    ordered.setObject(2, "z");
    ordered.setObject(1, "y");
    // z is printed before y because it was set first; sorting by key or by value would swap them.
    EXPECT_EQ(ordered.description(), QStringLiteral("{\n    z = 2;\n    y = 1;\n}\n"));
    EXPECT_EQ(QYLPDFOSOrderedVariantDictionary().description(), QStringLiteral("{\n}\n"));
}
