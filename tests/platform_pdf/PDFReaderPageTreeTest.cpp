// Pages far into a page tree: found by the nodes' counts, they are the pages the tree read in
// order gives, with the attributes they inherit from the nodes above them.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderRenderer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <functional>
#include <gtest/gtest.h>

using namespace PdfFixtures;

namespace {

// A page tree of `pages` pages under nodes of at most `fanout` kids, built from the leaves up.
// `nodeEntries(level, index)` adds entries to a node (level 0 holds pages), `pageEntries(n)` to
// page n (from 1); `countFor(level, index, count)` may write another /Count than the node's.
struct TreeSpec {
    int pages = 0;
    int fanout = 4;
    std::function<QByteArray(int, int)> nodeEntries = [](int, int) { return QByteArray(); };
    std::function<QByteArray(int)> pageEntries = [](int) { return QByteArray(); };
    std::function<int(int, int, int)> countFor = [](int, int, int count) { return count; };
    // Kids of node (level, index) put after its own, as references: a kid that is not a
    // dictionary or a node above it.
    std::function<QByteArray(int, int, const QList<int> &)> extraKids = [](int, int, const QList<int> &) {
        return QByteArray();
    };
    // Kids put before page n in its node (whose object number is the last argument): pages of
    // a node of their own, say, or a reference to no object.
    std::function<QByteArray(int, PdfBuilder &, int)> kidsBefore = [](int, PdfBuilder &, int) { return QByteArray(); };
};

QByteArray buildTree(const TreeSpec &spec)
{
    PdfBuilder b;
    // Two marks drawn from the inherited resources: green and red squares.
    const int green = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 30 30]", "0 0.8 0 rg 0 0 30 30 re f");
    const int red = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 30 30]", "0.8 0 0 rg 0 0 30 30 re f");
    QList<int> level;
    QList<QByteArray> kids;
    QList<int> counts;
    const int parents = (spec.pages + spec.fanout - 1) / spec.fanout;
    for (int i = 0; i < parents; ++i) level.append(b.reserve());
    kids.resize(parents);
    counts.resize(parents);
    for (int n = 1; n <= spec.pages; ++n) {
        const int parent = (n - 1) / spec.fanout;
        const QByteArray x = QByteArray::number(10 + (n % 9) * 12), y = QByteArray::number(10 + (n % 5) * 14);
        const int content = b.addStream("", "q 1 0 0 1 " + x + " " + y + " cm /Mark Do Q 0 0 1 rg " + y + " " + x +
                                                " 12 8 re f");
        const int page = b.add("<< /Type /Page /Parent " + ref(level[parent]) + " /Contents " + ref(content) + " " +
                               spec.pageEntries(n) + " >>");
        kids[parent] += spec.kidsBefore(n, b, level[parent]) + ref(page) + " ";
        ++counts[parent];
    }
    const auto marks = [&](int which) {
        return "/Resources << /XObject << /Mark " + ref(which ? red : green) + " >> >>";
    };
    for (int depth = 0;; ++depth) {
        const bool top = level.size() == 1;
        QList<int> upper;
        QList<QByteArray> upperKids;
        QList<int> upperCounts;
        if (!top)
            for (int i = 0; i < level.size(); i += spec.fanout) {
                upper.append(b.reserve());
                upperKids.append(QByteArray());
                upperCounts.append(0);
            }
        for (int i = 0; i < level.size(); ++i) {
            // "%RED%" in a node's entries names the red mark.
            QByteArray entries = spec.nodeEntries(top ? -1 : depth, i).replace("%RED%", QByteArray::number(red));
            if (top) entries += " " + marks(0);
            const QByteArray parent = top ? QByteArray() : " /Parent " + ref(upper[i / spec.fanout]);
            QList<int> above;
            for (int u : upper) above.append(u);
            b.set(level[i], "<< /Type /Pages" + parent + " /Kids [" + kids[i] +
                                spec.extraKids(top ? -1 : depth, i, above) + "] /Count " +
                                QByteArray::number(spec.countFor(top ? -1 : depth, i, counts[i])) + " " + entries +
                                " >>");
            if (!top) {
                upperKids[i / spec.fanout] += ref(level[i]) + " ";
                upperCounts[i / spec.fanout] += counts[i];
            }
        }
        if (top) break;
        level = upper;
        kids = upperKids;
        counts = upperCounts;
    }
    const int catalog = b.add("<< /Type /Catalog /Pages " + ref(level[0]) + " >>");
    return b.build(catalog);
}

QImage drawn(const PDFReaderPage &page)
{
    QImage image(QSize(160, 160), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setTransform(QTransform(0.5, 0, 0, -0.5, 0, 160));
    EXPECT_TRUE(PDFReaderRenderer::drawPage(&p, page));
    p.end();
    return image;
}

// Page `number` of a freshly opened copy of `file`, asked for first, against the same page of a
// copy whose pages are asked for one by one from the first.
void expectSamePage(const QByteArray &file, int number)
{
    SCOPED_TRACE(number);
    auto direct = PDFReaderDocument::openData(file), inOrder = PDFReaderDocument::openData(file);
    ASSERT_TRUE(direct && inOrder);
    const PDFReaderPage asked = direct->page(number);
    PDFReaderPage read;
    for (int n = 1; n <= number; ++n) read = inOrder->page(n);
    ASSERT_EQ(asked.isValid(), read.isValid());
    if (!read.isValid()) return;
    EXPECT_EQ(asked.ref().num, read.ref().num);
    EXPECT_EQ(asked.rotationAngle(), read.rotationAngle());
    for (PDFReaderBox box : { PDFReaderBox::Media, PDFReaderBox::Crop, PDFReaderBox::Bleed, PDFReaderBox::Trim,
                              PDFReaderBox::Art })
        EXPECT_EQ(asked.boxRect(box), read.boxRect(box)) << int(box);
    const QImage a = drawn(asked), b = drawn(read);
    EXPECT_TRUE(a == b) << "the two drawings of the page differ";
    // The page draws something: its mark and its blue bar.
    EXPECT_NE(a, QImage(a.size(), a.format()).copy());
}

// A tree of 150 pages whose boxes, rotation and resources are inherited from nodes at every
// level, some overridden below.
TreeSpec inheritingTree()
{
    TreeSpec spec;
    spec.pages = 150;
    spec.fanout = 4;
    // Boxes, rotation and resources inherited from nodes at every level, some overridden below.
    spec.nodeEntries = [](int level, int index) -> QByteArray {
        if (level < 0) return "/MediaBox [0 0 300 260]";
        if (level == 2 && index % 2) return "/Rotate 90 /CropBox [5 5 280 250]";
        if (level == 1 && index % 3 == 1) return "/MediaBox [0 0 240 320] /Resources << /XObject << /Mark %RED% 0 R >> >>";
        if (level == 0 && index % 5 == 2) return "/Rotate -90 /CropBox [20 10 200 220]";
        return QByteArray();
    };
    spec.pageEntries = [](int n) -> QByteArray {
        if (n % 11 == 0) return "/Rotate 180 /MediaBox [0 0 200 200]";
        if (n % 13 == 0) return "/TrimBox [30 30 150 150] /BleedBox [0 0 400 400]";
        return QByteArray();
    };
    return spec;
}

// The file rewritten by qpdf with `options`; empty when that fails.
QByteArray rewritten(const QByteArray &file, const QStringList &options)
{
    const QString in = QDir(TestSupport::home()).filePath(QStringLiteral("tree-in.pdf"));
    const QString out = QDir(TestSupport::home()).filePath(QStringLiteral("tree-out.pdf"));
    if (!TestSupport::writeFile(in, file)) return {};
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), options + QStringList { in, out });
    if (!qpdf.waitForFinished(60000) || qpdf.exitStatus() != QProcess::NormalExit || qpdf.exitCode() != 0) return {};
    QFile f(out);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(PDFReaderPageTree, PageFoundByCountIsThePageReadInOrderWithItsInheritedAttributes)
{
    const QByteArray file = buildTree(inheritingTree());
    for (int number : { 1, 40, 66, 77, 99, 104, 121, 143, 150 }) expectSamePage(file, number);

    // Asked again, and after pages before it: the same page.
    auto doc = PDFReaderDocument::openData(file);
    ASSERT_TRUE(doc);
    const int ref = doc->page(121).ref().num;
    EXPECT_EQ(doc->page(3).ref().num, doc->page(3).ref().num);
    EXPECT_EQ(doc->page(121).ref().num, ref);
    EXPECT_EQ(doc->page(151).isValid(), false);
}

TEST(PDFReaderPageTree, TreesThatDoNotHoldTogetherGiveThePagesReadInOrder)
{
    struct Case {
        const char *name;
        std::function<void(TreeSpec &)> change;
    };
    const Case cases[] = {
        { "a node counting one page too many",
          [](TreeSpec &s) { s.countFor = [](int level, int index, int count) { return level == 0 && index == 3 ? count + 1 : count; }; } },
        { "a node counting one page too few",
          [](TreeSpec &s) { s.countFor = [](int level, int index, int count) { return level == 1 && index == 1 ? count - 1 : count; }; } },
        { "a node with a count below 0",
          [](TreeSpec &s) { s.countFor = [](int level, int index, int count) { return level == 1 && index == 2 ? -1 : count; }; } },
        { "a kid that is not a dictionary",
          [](TreeSpec &s) {
              s.extraKids = [](int level, int index, const QList<int> &) {
                  return level == 0 && index == 5 ? QByteArray("9999 0 R") : QByteArray();
              };
          } },
        { "a node among its own kids",
          [](TreeSpec &s) {
              s.extraKids = [](int level, int index, const QList<int> &above) {
                  return level == 0 && index == 6 ? ref(above[index / 4]) : QByteArray();
              };
          } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TreeSpec spec;
        spec.pages = 120;
        spec.nodeEntries = [](int level, int) -> QByteArray {
            return level < 0 ? "/MediaBox [0 0 300 260]" : QByteArray();
        };
        c.change(spec);
        const QByteArray file = buildTree(spec);
        for (int number : { 50, 90, 119 }) expectSamePage(file, number);
    }
}

TEST(PDFReaderPageTree, ObjectStreamsAndLinearisedFilesGiveThePagesReadInOrder)
{
    // The tree's nodes and pages packed into object streams, and the file linearised (whose
    // pages Poppler finds through its hints).
    const QByteArray file = buildTree(inheritingTree());
    const QList<QStringList> rewrites = { { QStringLiteral("--object-streams=generate") },
                                          { QStringLiteral("--linearize") } };
    for (const QStringList &options : rewrites) {
        SCOPED_TRACE(options.join(' ').toStdString());
        const QByteArray copy = rewritten(file, options);
        ASSERT_FALSE(copy.isEmpty());
        for (int number : { 50, 121, 150 }) expectSamePage(copy, number);
    }
}

// Files merged by qpdf or pdfunite hold every page under one node: its kid n is page n, taken
// directly, and it is the page the tree read in order gives, with what it inherits.
TEST(PDFReaderPageTree, AFlatNodesKidIsThePageReadInOrder)
{
    for (const int fanout : { 1100, 650 }) {   // one node of 1,100 pages; two of 650 and 450
        SCOPED_TRACE(fanout);
        TreeSpec spec = inheritingTree();
        spec.pages = 1100;
        spec.fanout = fanout;
        spec.nodeEntries = [](int level, int) -> QByteArray {
            return level < 0 ? "/MediaBox [0 0 300 260] /Rotate 90" : "/CropBox [5 5 280 250]";
        };
        const QByteArray file = buildTree(spec);
        for (int number : { 33, 40, 512, 513, 649, 650, 651, 1099, 1100 }) expectSamePage(file, number);

        // Pages after one taken, before it, and past the end.
        auto doc = PDFReaderDocument::openData(file);
        ASSERT_TRUE(doc);
        auto inOrder = PDFReaderDocument::openData(file);
        ASSERT_TRUE(inOrder);
        QList<int> refs;
        for (int n = 1; n <= 1100; ++n) refs.append(inOrder->page(n).ref().num);
        for (int number : { 900, 901, 950, 899, 100, 1100 })
            EXPECT_EQ(doc->page(number).ref().num, refs[number - 1]) << number;
        EXPECT_FALSE(doc->page(1101).isValid());
    }
}

// A flat node that does not hold together gives the page the tree read in order gives, or none
// when that gives none.
TEST(PDFReaderPageTree, AFlatNodeThatDoesNotHoldTogetherGivesThePageReadInOrder)
{
    // Pages of a node of their own, put into the flat node before page 300: `pages` of them.
    const auto nested = [](int pages) {
        return [pages](int n, PdfBuilder &b, int parent) -> QByteArray {
            if (n != 300) return QByteArray();
            const int node = b.reserve();
            QByteArray kids;
            for (int i = 0; i < pages; ++i) {
                const int content = b.addStream("", "0 0 0 rg 0 0 " + QByteArray::number(20 + 10 * i) + " 90 re f");
                kids += ref(b.add("<< /Type /Page /Parent " + ref(node) + " /Contents " + ref(content) + " >>")) + " ";
            }
            b.set(node, "<< /Type /Pages /Parent " + ref(parent) + " /Kids [" + kids + "] /Count " +
                            QByteArray::number(pages) + " >>");
            return ref(node) + " ";
        };
    };
    const auto counting = [](int extra) {
        return [extra](int level, int, int count) { return level < 0 ? count + extra : count; };
    };
    struct Case {
        const char *name;
        std::function<void(TreeSpec &)> change;
    } cases[] = {
        { "counting one page too many", [&](TreeSpec &s) { s.countFor = counting(1); } },
        { "counting one page too few", [&](TreeSpec &s) { s.countFor = counting(-1); } },
        { "a node of one page among the pages, counted",
          [&](TreeSpec &s) { s.kidsBefore = nested(1); s.countFor = counting(1); } },
        { "a node of two pages among the pages, counted", [&](TreeSpec &s) { s.kidsBefore = nested(2); s.countFor = counting(2); } },
        { "a node of two pages counted as one kid", [&](TreeSpec &s) { s.kidsBefore = nested(2); s.countFor = counting(1); } },
        { "an empty node among the pages", [&](TreeSpec &s) { s.kidsBefore = nested(0); } },
        { "a kid that is no object",
          [&](TreeSpec &s) {
              s.kidsBefore = [](int n, PdfBuilder &, int) { return n == 300 ? QByteArray("9999 0 R ") : QByteArray(); };
              s.countFor = counting(1);
          } },
        { "the node among its own kids",
          [&](TreeSpec &s) {
              s.kidsBefore = [](int n, PdfBuilder &, int parent) { return n == 300 ? ref(parent) + " " : QByteArray(); };
              s.countFor = counting(1);
          } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TreeSpec spec;
        spec.pages = 700;
        spec.fanout = 700;
        spec.nodeEntries = [](int level, int) -> QByteArray {
            return level < 0 ? "/MediaBox [0 0 300 260]" : QByteArray();
        };
        c.change(spec);
        const QByteArray file = buildTree(spec);
        for (int number : { 100, 299, 300, 301, 302, 650, 699, 700 }) expectSamePage(file, number);
    }
}
