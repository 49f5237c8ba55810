// The kit's shared helpers: errors, class overrides, strings, regular expressions, tagged
// queues, the device limits, zlib and the array additions.
#include "pdfkit/helpers/QYLPDFOSKitHelpers.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "TestSupport.h"
#include <QRandomGenerator>
#include <atomic>
#include <gtest/gtest.h>

using namespace QYLPDFOSHigherOrderAdditions;

// Each maker returns the error and also writes it to the slot when the caller passes one. Codes
// are compared as plain numbers, so renumbering a constant shows up here.
TEST(KitErrors, DomainCodeDescriptionAndUnderlyingError)
{
    QYLError slot;
    const QYLError e = QYLPDFOSErrorWithCode(QYLPDFOSErrorPageOutOfRange, QStringLiteral("page 9 of 3"), &slot);
    EXPECT_EQ(e.domain(), QStringLiteral("com.QYLPDFOSKit.error"));
    EXPECT_EQ(e.code(), 900);
    EXPECT_EQ(e.message(), QStringLiteral("page 9 of 3"));
    EXPECT_EQ(slot, e);
    EXPECT_EQ(e.underlyingError(), nullptr);
    QYLPDFOSErrorWithCode(700, QString(), nullptr);   // no slot: nothing to fill

    const QYLError cause(QStringLiteral("KeyedArchiver"), 2, QStringLiteral("truncated"));
    const QYLError wrapped = QYLPDFOSErrorWithUnderlyingError(QYLPDFOSErrorAnnotationArchiveRead, QString(), &cause);
    // The outer error keeps its own code, while the cause stays reachable under its own domain.
    EXPECT_EQ(wrapped.code(), 410);
    ASSERT_NE(wrapped.underlyingError(), nullptr);
    EXPECT_EQ(wrapped.underlyingError()->domain(), QStringLiteral("KeyedArchiver"));
    EXPECT_EQ(QYLPDFOSErrorPageReference, 210u);
    EXPECT_EQ(QYLPDFOSErrorAnnotationArchive, 400u);
    EXPECT_EQ(QYLPDFOSErrorSourceData, 600u);
}

namespace {
// The virtual kind() shows through a base pointer which factory built the object.
struct Widget {
    virtual ~Widget() = default;
    virtual QString kind() const { return QStringLiteral("plain"); }
};
struct FancyWidget : Widget {
    QString kind() const override { return QStringLiteral("fancy"); }
};
// Builds the chain TestWidget, TestFancyWidget, TestFancierWidget, each naming the one before as
// its parent, and TestOther outside it. Both override tests call this, so registering the same
// names twice in one process has to work.
void registerWidgets()
{
    QYLPDFOSRegisterFactory<Widget>(QStringLiteral("TestWidget"), QString(), [] { return std::make_shared<Widget>(); });
    QYLPDFOSRegisterFactory<Widget>(QStringLiteral("TestFancyWidget"), QStringLiteral("TestWidget"),
                                    [] { return std::make_shared<FancyWidget>(); });
    // Subclass checks go by the registered parent names, so this third class needs no C++ type of
    // its own and reuses FancyWidget.
    QYLPDFOSRegisterFactory<Widget>(QStringLiteral("TestFancierWidget"), QStringLiteral("TestFancyWidget"),
                                    [] { return std::make_shared<FancyWidget>(); });
    // Registered by name only: it can be looked up, but creating it gives null.
    QYLPDFOSRegisterClass(QStringLiteral("TestOther"), QString());
}
}

TEST(KitClassOverrides, LookupAndFactories)
{
    registerWidgets();
    const QYLPDFOSClassOverrides overrides{{QStringLiteral("TestWidget"), QStringLiteral("TestFancyWidget")}};
    EXPECT_EQ(QYLPDFOSOverrideClass(QStringLiteral("TestWidget"), overrides), QStringLiteral("TestFancyWidget"));
    // A class without an entry in the map comes back as itself.
    EXPECT_EQ(QYLPDFOSOverrideClass(QStringLiteral("TestOther"), overrides), QStringLiteral("TestOther"));
    EXPECT_EQ(QYLPDFOSOverrideClass(QStringLiteral("TestWidget"), {}), QStringLiteral("TestWidget"));
    EXPECT_TRUE(QYLPDFOSOverrideClass(QString(), overrides).isEmpty());
    // An override naming no known class leaves the class itself.
    EXPECT_EQ(QYLPDFOSOverrideClass(QStringLiteral("TestWidget"), {{QStringLiteral("TestWidget"), QStringLiteral("Nope")}}),
              QStringLiteral("TestWidget"));

    // The override is applied before the factory is chosen, so asking for the base class yields
    // the replacement.
    EXPECT_EQ(QYLPDFOSCreateObject<Widget>(QStringLiteral("TestWidget"), overrides)->kind(), QStringLiteral("fancy"));
    EXPECT_EQ(QYLPDFOSCreateObject<Widget>(QStringLiteral("TestWidget"), {})->kind(), QStringLiteral("plain"));
    EXPECT_EQ(QYLPDFOSCreateObject<Widget>(QStringLiteral("TestOther"), {}), nullptr) << "no factory";
}

TEST(KitClassOverrides, ValidationRaisesForANonSubclass)
{
    registerWidgets();
    // A replacement may sit two parent steps below its key, and a class may also stand for itself.
    EXPECT_NO_THROW(QYLPDFOSValidateClassOverrides({{QStringLiteral("TestWidget"), QStringLiteral("TestFancierWidget")},
                                                    {QStringLiteral("TestWidget"), QStringLiteral("TestWidget")}}));
    EXPECT_NO_THROW(QYLPDFOSValidateClassOverrides({}));
    struct Case { QString key, value; };
    // Three ways to fail: a class outside the chain, a parent offered in place of its child, and a
    // name that was not registered.
    const Case bad[] = {
        {QStringLiteral("TestWidget"), QStringLiteral("TestOther")},
        {QStringLiteral("TestFancyWidget"), QStringLiteral("TestWidget")},   // the wrong way round
        {QStringLiteral("TestWidget"), QStringLiteral("Unknown")},
    };
    for (const Case &c : bad) {
        try {
            QYLPDFOSValidateClassOverrides({{c.key, c.value}});
            // Reached only when nothing was thrown; without it a missing exception would pass
            // unnoticed.
            ADD_FAILURE() << "no exception for " << c.value.toStdString();
        } catch (const std::invalid_argument &e) {
            // The full text is pinned, with the replacement named before the class it was meant to
            // replace.
            EXPECT_EQ(QString::fromStdString(e.what()),
                      c.value + QStringLiteral(" isn't a subclass of ") + c.key +
                          QStringLiteral(". (The QYLPDFOS* class comes first, e.g. @{(id)[QYLPDFOSCloseBarButtonItem class] : "
                                         "[MyCustomButtonSubclass class]})"));
        }
    }
}

TEST(KitStrings, FileURLsExtensionsAndObjects)
{
    EXPECT_TRUE(QYLPDFOSIsLocalhostFileURLString(QStringLiteral("file://localhost/a%20b/c.pdf")));
    // The host must be spelled out: a file URL with an empty host does not count.
    EXPECT_FALSE(QYLPDFOSIsLocalhostFileURLString(QStringLiteral("file:///a/c.pdf")));
    // Percent escapes are decoded, so %20 becomes a space. Text that is not such a URL comes back
    // unchanged.
    EXPECT_EQ(QYLPDFOSPathFromFileURLString(QStringLiteral("file://localhost/a%20b/c.pdf")), QStringLiteral("/a b/c.pdf"));
    EXPECT_EQ(QYLPDFOSPathFromFileURLString(QStringLiteral("/plain/path")), QStringLiteral("/plain/path"));

    EXPECT_EQ(QYLPDFOSStringByRemovingPDFExtension(QStringLiteral("Report.PDF")), QStringLiteral("Report"));
    // Repeated endings are all removed, not just the last one, and case does not matter.
    EXPECT_EQ(QYLPDFOSStringByRemovingPDFExtension(QStringLiteral("a.pdf.pdf")), QStringLiteral("a"));
    EXPECT_TRUE(QYLPDFOSStringByRemovingPDFExtension(QString()).isNull());
    EXPECT_FALSE(QYLPDFOSApplicationName().isEmpty());

    EXPECT_TRUE(QYLPDFOSEqualObjects(QVariant(), QVariant()));
    // A PDF name equals a plain string with the same text.
    EXPECT_TRUE(QYLPDFOSEqualObjects(QYLPDFValue::name(QStringLiteral("A")), QVariant(QStringLiteral("A"))));
    // A missing value is not the same as zero.
    EXPECT_FALSE(QYLPDFOSEqualObjects(QVariant(), QVariant(0)));
    // One zero side is enough to make a size empty.
    EXPECT_TRUE(QYLPDFOSSizeIsEmpty(QSizeF(0, 5)));
    EXPECT_FALSE(QYLPDFOSSizeIsEmpty(QSizeF(1, 5)));

    QByteArray data("x=");
    QYLPDFOSAdditions::qylpdf_appendDataString(data, QStringLiteral("caf\u00e9 \U0001F600!"));
    // Characters outside the one-byte range used here become a question mark each. The emoji takes
    // two UTF-16 units but still yields a single mark, and the bytes already in the array stay in
    // front.
    EXPECT_EQ(data, QByteArray("x=caf? ?!"));
}

TEST(KitRegex, CachedCaseInsensitiveCaptures)
{
    // The lower-case pattern finds /Font because matching ignores case, and the result is group 1,
    // not the whole match.
    EXPECT_EQ(QYLPDFOSRegexFirstCapture(QStringLiteral("/font\\s+/(\\w+)"), QStringLiteral("/Font /Helv 12 Tf")),
              QStringLiteral("Helv"));
    EXPECT_TRUE(QYLPDFOSRegexFirstCapture(QStringLiteral("Tf"), QStringLiteral("/Helv 12 Tf")).isNull()) << "no group";
    EXPECT_TRUE(QYLPDFOSRegexFirstCapture(QStringLiteral("(a)|(b)"), QStringLiteral("b")).isNull()) << "group 1 idle";
    // A pattern that does not compile gives the same null answer as one that does not match. The
    // cached lookup below is where the two can be told apart.
    EXPECT_TRUE(QYLPDFOSRegexFirstCapture(QStringLiteral("(unclosed"), QStringLiteral("unclosed")).isNull());
    EXPECT_TRUE(QYLPDFOSRegexFirstCapture(QString(), QStringLiteral("x")).isNull());
    EXPECT_TRUE(QYLPDFOSRegexFirstCapture(QStringLiteral("(x)"), QString()).isNull());
    EXPECT_FALSE(QYLPDFOSCachedRegex(QStringLiteral("(unclosed")).has_value());

    // The whole of "12 Tf" matches, but only the captured 12 is replaced; the text around it
    // stays.
    EXPECT_EQ(QYLPDFOSRegexReplaceFirstCapture(QStringLiteral("(\\d+) tf"), QStringLiteral("/Helv 12 Tf 0 g"), QStringLiteral("9")),
              QStringLiteral("/Helv 9 Tf 0 g"));
    // A null replacement removes the capture and leaves the spaces on both sides of it, hence the
    // double space.
    EXPECT_EQ(QYLPDFOSRegexReplaceFirstCapture(QStringLiteral("(\\d+) Tf"), QStringLiteral("/Helv 12 Tf"), QString()),
              QStringLiteral("/Helv  Tf"));
    EXPECT_EQ(QYLPDFOSRegexReplaceFirstCapture(QStringLiteral("(\\d+) Xf"), QStringLiteral("/Helv 12 Tf"), QStringLiteral("9")),
              QStringLiteral("/Helv 12 Tf"));

    // The size check below must be fatal because the third match is then read by index.
    const auto matches = QYLPDFOSRegexMatches(QStringLiteral("\\d+"), QStringLiteral("1 22 333"));
    ASSERT_EQ(matches.size(), 3);
    EXPECT_EQ(matches.at(2).captured(0), QStringLiteral("333"));
    EXPECT_TRUE(QYLPDFOSRegexMatches(QStringLiteral("\\d+"), QString()).isEmpty());
}

TEST(KitQueues, TaggedQueuesAndReentrantSync)
{
    const DispatchQueuePtr queue = QYLPDFOSCreateTaggedQueue("com.QYLPDFOSKit.test");
    const DispatchQueuePtr other = QYLPDFOSCreateTaggedQueue("com.QYLPDFOSKit.other", QYLPDFOSQueueAttribute::Concurrent);
    EXPECT_EQ(queue->label(), QStringLiteral("com.QYLPDFOSKit.test"));
    EXPECT_TRUE(queue->isSerial());
    EXPECT_FALSE(other->isSerial());
    // The tag stored under the shared key is the queue's own address, which ties a running block
    // to its queue.
    EXPECT_EQ(queue->specific(&QYLPDFOSQueueSpecificKey).value<quintptr>(), quintptr(queue.get()));
    EXPECT_EQ(QYLPDFOSCurrentQueue(), nullptr) << "the main thread runs on no queue";

    // Atomic because the blocks may run on a different thread from the one that reads the value.
    std::atomic<int> depth{0};
    DispatchQueue *seenInside = nullptr, *seenNested = nullptr;
    QYLPDFOSDispatchSyncReentrant(queue, [&] {
        seenInside = QYLPDFOSCurrentQueue();
        // Re-entering the same queue runs inline instead of waiting on itself.
        QYLPDFOSDispatchSyncReentrant(queue, [&] { depth = 2; });
        // Through another queue and back.
        QYLPDFOSDispatchSyncReentrant(other, [&] {
            seenNested = QYLPDFOSCurrentQueue();
            // The queue is serial and still busy with the outer block, so waiting for it here
            // would never end. A check of the current queue alone would miss this, since that is
            // now the other queue.
            QYLPDFOSDispatchSyncReentrant(queue, [&] { depth = 3; });
        });
    });
    EXPECT_EQ(seenInside, queue.get());
    EXPECT_EQ(seenNested, other.get());
    EXPECT_EQ(depth.load(), 3);

    // From a queue's own worker (an async block), a re-entrant sync runs inline too.
    std::atomic<bool> done{false};
    // The flag selects asynchronous dispatch when true and synchronous when false, so the outer
    // call returns at once and the inner one runs from the queue's own worker.
    QYLPDFOSDispatchOnQueue(queue, true, [&] {
        QYLPDFOSDispatchOnQueue(queue, false, [&] { done = true; });
    });
    // The outer block finishes at an unknown time, so its result is polled instead of read
    // directly.
    EXPECT_TRUE(TestSupport::waitFor([&] { return done.load(); }));

    // Synchronous dispatch runs before returning.
    int value = 0;
    // A plain int is enough, because the call does not return before the block has ended.
    QYLPDFOSDispatchOnQueue(queue, false, [&] { value = 42; });
    EXPECT_EQ(value, 42);
}

TEST(KitDeviceLimits, CapableDevicesKeepThreeDocumentsOpen)
{
    // In these rows a capable device has more than 200 MiB of memory and either a scale of 2 or 3
    // or is a tablet with a camera. The limit itself is excluded: exactly 200 MiB fails and one
    // byte more passes.
    struct Case { quint64 memory; double scale; DeviceProfile::Idiom idiom; bool camera; bool capable; };
    // Must be 64 bits wide: the last row's 64 * 1024 MiB is 2^36 bytes, more than 32 bits hold.
    const quint64 MiB = 1024 * 1024;
    const Case cases[] = {
        {512 * MiB, 2.0, DeviceProfile::Idiom::Phone, false, true},
        {512 * MiB, 1.0, DeviceProfile::Idiom::Phone, true, false},     // scale 1, not a tablet
        {512 * MiB, 1.0, DeviceProfile::Idiom::Tablet, false, false},   // tablet without camera
        {512 * MiB, 1.0, DeviceProfile::Idiom::Tablet, true, true},     // camera tablet
        {200 * MiB, 2.0, DeviceProfile::Idiom::Tablet, true, false},    // 200 MiB is not enough
        {200 * MiB + 1, 2.0, DeviceProfile::Idiom::Phone, false, true},
        {quint64(64) * 1024 * MiB, 3.0, DeviceProfile::Idiom::Tablet, false, true},
    };
    for (const Case &c : cases) {
        // A profile filled in by hand keeps the table independent of the machine running the test.
        DeviceProfile p;
        p.physicalMemory = c.memory;
        p.screenScale = c.scale;
        p.idiom = c.idiom;
        p.cameraAvailable = c.camera;
        EXPECT_EQ(QYLPDFOSProfileIsCapable(p), c.capable) << c.memory << " " << c.scale;
    }
    // The process's own limit follows its own test, once.
    EXPECT_EQ(QYLPDFOSOpenDocumentRefLimit(), QYLPDFOSDeviceIsCapable() ? 3u : 1u);
    // Low end is the exact opposite of capable, so this holds on whatever machine runs it.
    EXPECT_EQ(QYLPDFOSIsLowEndDevice(), !QYLPDFOSDeviceIsCapable());
}

TEST(KitCompression, RoundTripAndBadInput)
{
    using namespace QYLPDFOSCompression;
    QByteArray text;
    // Repetitive content, so that the size check further down can demand a reduction to less than
    // a fifth.
    for (int i = 0; i < 5000; ++i) text += "BT /F1 12 Tf " + QByteArray::number(i) + " Td (Hello) Tj ET\n";
    // Random bytes hardly compress, so the output can be larger than the input; a buffer sized by
    // the input alone would fail on this case.
    QByteArray random(70000, '\0');
    for (char &c : random) c = char(QRandomGenerator::global()->bounded(256));
    for (const QByteArray &input : {text, random, QByteArray("x")}) {
        const auto deflated = qylpdf_zlibDeflate(input);
        ASSERT_TRUE(deflated);
        // This is the first byte of a zlib header for deflate with a 32 KiB window. Raw deflate
        // data or a gzip file would not have to start with it.
        EXPECT_EQ(uchar(deflated->at(0)), 0x78) << "zlib format";
        const auto inflated = qylpdf_zlibInflate(*deflated);
        ASSERT_TRUE(inflated);
        EXPECT_EQ(*inflated, input);
    }
    EXPECT_LT(qylpdf_zlibDeflate(text)->size(), text.size() / 5);

    const QByteArray empty("");
    // Comparing the data pointers shows that the same buffer is handed back. Empty input is not
    // treated as a broken stream.
    EXPECT_EQ(qylpdf_zlibInflate(empty)->constData(), empty.constData()) << "empty data comes back as it is";
    EXPECT_TRUE(qylpdf_zlibDeflate(QByteArray())->isEmpty());

    QYLError error;
    EXPECT_FALSE(qylpdf_zlibInflate(QByteArray("not zlib data at all"), &error));
    EXPECT_EQ(error.domain(), QStringLiteral("com.QYLPDFOSKit.error"));
    const QByteArray whole = *qylpdf_zlibDeflate(text);
    // The half that is present decodes without trouble but never reaches the end of the stream, so
    // partial output must not be returned as a result.
    EXPECT_FALSE(qylpdf_zlibInflate(whole.left(whole.size() / 2))) << "truncated";
    QByteArray corrupt = whole;
    // A zlib stream ends with an Adler-32 checksum of the content. Flipping its last byte leaves
    // the content decodable, so only the checksum can reveal the change.
    corrupt[corrupt.size() - 1] = char(corrupt.at(corrupt.size() - 1) ^ 0xff);
    EXPECT_FALSE(qylpdf_zlibInflate(corrupt)) << "bad checksum";
    for (int i = 0; i < 200; ++i) {
        // Only the length of this slice matters, since the loop overwrites each byte.
        QByteArray noise = whole.left(64);
        for (char &c : noise) c = char(QRandomGenerator::global()->bounded(256));
        // Puts a valid header before the noise: 0x789c is 30876, a multiple of 31 as zlib
        // requires. Without it most rounds would stop at the header and not reach the decoder.
        noise[0] = 0x78;
        noise[1] = char(0x9c);
        qylpdf_zlibInflate(noise);   // any answer, no crash
    }

    // A small input that expands past the cap is refused, not allowed to take the memory.
    const QByteArray zeros(4 * 1024 * 1024, '\0');
    const QByteArray bomb = *qylpdf_zlibDeflate(zeros);
    EXPECT_LT(bomb.size(), 10000);
    // The cap is a quarter of the 4 MiB that the stream expands to.
    EXPECT_FALSE(qylpdf_zlibInflate(bomb, &error, 1024 * 1024));
    EXPECT_EQ(qylpdf_zlibInflate(bomb, nullptr, 4 * 1024 * 1024)->size(), zeros.size()) << "exactly at the cap is fine";
}

TEST(KitCollections, FilterMapFoldFind)
{
    using namespace QYLPDFOSCollections;
    const QList<int> numbers{1, 2, 3, 4, 5, 6};
    QList<int> failed;
    EXPECT_EQ(qylpdf_filteredArrayWithOptions(numbers, QYLPDFOSEnumerationNone, &failed, [](int v) { return v % 2 == 0; }),
              (QList<int>{2, 4, 6}));
    EXPECT_EQ(failed, (QList<int>{1, 3, 5}));
    // The list of failures is reused from the call above and holds only new values afterwards, so
    // it is replaced, not appended to. In reverse both lists follow the order of enumeration.
    EXPECT_EQ(qylpdf_filteredArrayWithOptions(numbers, QYLPDFOSEnumerationReverse, &failed, [](int v) { return v > 4; }),
              (QList<int>{6, 5}));
    EXPECT_EQ(failed, (QList<int>{4, 3, 2, 1}));
    EXPECT_EQ(qylpdf_filteredArrayUsingBlock(numbers, [](int v) { return v == 3; }), QList<int>{3});

    // A left fold hands over the accumulator first, a right fold the element first. The right fold
    // starts at the end, building c, cb, cba.
    EXPECT_EQ(qylpdf_foldLeftWithValue(QStringList{"a", "b", "c"}, QString(), [](QString acc, const QString &e) { return acc + e; }),
              QStringLiteral("abc"));
    EXPECT_EQ(qylpdf_foldRightWithValue(QStringList{"a", "b", "c"}, QString(), [](const QString &e, QString acc) { return acc + e; }),
              QStringLiteral("cba"));

    // A missing middle result closes up; reverse gives enumeration order.
    const QList<int> three{1, 2, 3};
    const auto mapped = qylpdf_mappedArrayUsingBlock(three, [](int v) -> std::optional<QString> {
        if (v == 2) return std::nullopt;
        return QString::number(v * 10);
    });
    EXPECT_EQ(mapped, (QList<QString>{"10", "30"}));
    EXPECT_EQ(qylpdf_mappedArrayWithOptions(three, QYLPDFOSEnumerationReverse, [](int v) { return QVariant(v); }),
              (QVariantList{3, 2, 1}));
    EXPECT_TRUE(qylpdf_mappedArrayUsingBlock(QList<int>{}, [](int v) { return QVariant(v); }).isEmpty());
    // An invalid QVariant counts as a missing result, just like an empty optional.
    EXPECT_EQ(qylpdf_mappedArrayUsingBlock(three, [](int v) { return v == 1 ? QVariant() : QVariant(v); }), (QVariantList{2, 3}));

    // Concurrent enumeration of a large array keeps the serial order.
    QList<int> big;
    for (int i = 0; i < 5000; ++i) big << i;
    // The block may run on several threads at once, so a plain counter could lose increments. The
    // total must show one call per element.
    std::atomic<int> calls{0};
    const auto squares = qylpdf_mappedArrayWithOptions(big, QYLPDFOSEnumerationConcurrent, [&calls](int v) -> std::optional<qint64> {
        ++calls;
        if (v % 7 == 0) return std::nullopt;
        return qint64(v) * v;
    });
    EXPECT_EQ(calls.load(), 5000);
    // From 0 to 4999 there are 715 multiples of 7, as 4998 is 7 * 714 and 0 counts too. That
    // leaves 4285 results.
    ASSERT_EQ(squares.size(), 5000 - 715);
    EXPECT_EQ(squares.first(), 1);
    // 4999 is 7 * 714 + 1, so the last element is kept.
    EXPECT_EQ(squares.last(), qint64(4999) * 4999);
    // Squares of rising numbers rise as well, so a sorted result means that the input order was
    // kept.
    EXPECT_TRUE(std::is_sorted(squares.begin(), squares.end()));
    QList<int> evenFailed;
    // Odd numbers pass and even ones fail, 2500 of each; the failures must come back in order too.
    EXPECT_EQ(qylpdf_filteredArrayWithOptions(big, QYLPDFOSEnumerationConcurrent, &evenFailed, [](int v) { return v % 2; }).size(), 2500);
    EXPECT_TRUE(std::is_sorted(evenFailed.begin(), evenFailed.end()));

    EXPECT_EQ(qylpdf_objectPassingTest(numbers, [](int v, qsizetype, bool *) { return v > 3; }), 4);
    // Searching from the end meets 2 before 1, so the last element below 3 is the answer.
    EXPECT_EQ(qylpdf_objectWithOptions(numbers, QYLPDFOSEnumerationReverse, [](int v, qsizetype, bool *) { return v < 3; }), 2);
    // The search stops at 2 and does not get to 5, so nothing is found although the list holds a
    // match.
    EXPECT_FALSE(qylpdf_objectPassingTest(numbers, [](int v, qsizetype, bool *stop) { *stop = v == 2; return v == 5; }));

    QList<int> inPlace = numbers;
    qylpdf_filterUsingBlock(inPlace, [](int v) { return v > 2; });
    EXPECT_EQ(inPlace, (QList<int>{3, 4, 5, 6}));

    EXPECT_EQ(ps_firstObject(numbers), 1);
    EXPECT_FALSE(ps_firstObject(QList<int>{}));
    QVariantList list;
    // Adding an invalid variant, or a null pointer further down, leaves the list as it is.
    ps_addObjectSafe(list, QVariant());
    ps_addObjectSafe(list, QVariant(1));
    QList<std::shared_ptr<int>> ptrs;
    ps_addObjectSafe(ptrs, std::shared_ptr<int>());
    EXPECT_TRUE(ptrs.isEmpty());
    // The cast gives the null pointer a list type to select the overload by. A null list adds
    // nothing.
    ps_addObjectsFromArraySafe(list, static_cast<const QVariantList *>(nullptr));
    const QVariantList more{2, 3};
    ps_addObjectsFromArraySafe(list, &more);
    EXPECT_EQ(list, (QVariantList{1, 2, 3}));
}

TEST(KitDates, SameFormsAsTheFrame)
{
    using namespace QYLPDFOSKitAdditions;
    // The 700 milliseconds show that fractions are cut off, not rounded up: both strings end at
    // second 00.
    const QDateTime d(QDate(2014, 1, 1), QTime(0, 0, 0, 700), Qt::UTC);
    EXPECT_EQ(qylpdf_PDFDateString(d), QStringLiteral("D:20140101000000+00'00'"));
    EXPECT_EQ(qylpdf_ISO8601String(d), QStringLiteral("2014-01-01T00:00:00Z"));
    // The text gives local time one hour ahead of UTC, so 23:59:59 becomes 22:59:59.
    EXPECT_EQ(qylpdf_dateFromPDFDateString(QStringLiteral("D:20131231235959+01'00'")),
              QDateTime(QDate(2013, 12, 31), QTime(22, 59, 59), Qt::UTC));
    EXPECT_EQ(qylpdf_dateFromISO8601String(QStringLiteral("2013-12-31T23:59:59Z")),
              QDateTime(QDate(2013, 12, 31), QTime(23, 59, 59), Qt::UTC));
    // An offset written without its apostrophes is refused with an invalid date instead of being
    // read loosely.
    EXPECT_FALSE(qylpdf_dateFromPDFDateString(QStringLiteral("D:20131231235959+0100")).isValid());
}
