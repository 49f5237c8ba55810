// The page transform of the engine base and the transforms built on it.
#include "PDFEngines/QYLPDFEngine.h"

#include <gtest/gtest.h>

namespace {

// Checks how the engine base turns page coordinates, with y growing upwards, into view
// coordinates, with y growing downwards. The concrete engine here is a stub with one page that
// returns a fixed media box and rotation for whatever page number is asked, so results depend on
// the base class's own arithmetic. The table test drives points and rectangles forwards and back
// through that arithmetic, and a second test reads the base's answers for a document without
// objects. Nothing is read from disk.
class FixedPageEngine : public QYLPDFEngine {
public:
    FixedPageEngine(QRectF box, int rotation) : QYLPDFEngine(QStringLiteral("/fixed.pdf")), box(box), rotation(rotation) { }
    qint64 pageCount() override { return 1; }
    QString extractTextFromPage(qint64, const QString &, QList<QRectF> *) override { return {}; }
    std::optional<QList<QYLIndirectObjectPtr>> annotationsFromPage(qint64) override { return std::nullopt; }
    QRectF pageMediaBox(qint64) override { return box; }
    int pageRotate(qint64) override { return rotation; }
    QImage newTileImageWithPageNo(qint64, const QRectF &, double, int) override { return {}; }
    QRectF box;
    int rotation;
};

void expectNear(const QPointF &a, const QPointF &b)
{
    EXPECT_NEAR(a.x(), b.x(), 1e-3);
    EXPECT_NEAR(a.y(), b.y(), 1e-3);
}

} // namespace

// Which page corner lands on the view origin, and where the opposite corner goes.
TEST(EngineGeometry, PageTransformTable)
{
    const QRectF letter(0, 0, 612, 792);
    const QRectF offset(100, 100, 200, 300);  // x 100…300, y 100…400
    struct Case {
        const char *name;
        QRectF box;
        int pageRotation, extra;
        double zoom;
        QPointF toOrigin;       // page point mapped to (0, 0)
        QPointF other;          // another page point …
        QPointF otherInView;    // … and where it lands
    };
    // Two points per row pin down both axes. Unrotated, the view point is (x - left, bottom - y):
    // in the offset box (300, 100) gives (300 - 100, 400 - 100) = (200, 300). At 90 the axes swap
    // to (y - top, x - left), so (300, 400) gives (300, 200).
    const QList<Case> cases = {
        { "0", letter, 0, 0, 1, { 0, 792 }, { 612, 0 }, { 612, 792 } },
        { "0 zoom 2", letter, 0, 0, 2, { 0, 792 }, { 612, 0 }, { 1224, 1584 } },
        { "90", letter, 90, 0, 1, { 0, 0 }, { 612, 792 }, { 792, 612 } },
        { "180", letter, 180, 0, 1, { 612, 0 }, { 0, 792 }, { 612, 792 } },
        { "270", letter, 270, 0, 1, { 612, 792 }, { 0, 0 }, { 792, 612 } },
        { "90 plus extra -90", letter, 90, -90, 1, { 0, 792 }, { 612, 0 }, { 612, 792 } },
        { "extra 450", letter, 0, 450, 1, { 0, 0 }, { 612, 792 }, { 792, 612 } },
        { "origin 100,100", offset, 0, 0, 1, { 100, 400 }, { 300, 100 }, { 200, 300 } },
        { "origin 100,100 at 90", offset, 90, 0, 1, { 100, 100 }, { 300, 400 }, { 300, 200 } },
        { "origin 100,100 at 270", offset, 270, 0, 1, { 300, 400 }, { 100, 100 }, { 300, 200 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FixedPageEngine engine(c.box, c.pageRotation);
        expectNear(engine.transfromPoint(c.toOrigin, 0, c.zoom, c.extra), QPointF(0, 0));
        expectNear(engine.transfromPoint(c.other, 0, c.zoom, c.extra), c.otherInView);
        // The inverse takes view points back to the page.
        for (const QPointF &p : { QPointF(12.5, 700.25), QPointF(150, 250), c.other }) {
            // In the offset rows (12.5, 700.25) lies outside the box, so the inverse has to hold
            // beyond the page edges too.
            const QPointF view = engine.transfromPoint(p, 0, c.zoom, c.extra);
            expectNear(engine.transfromPoint(view, 0, c.zoom, c.extra, true), p);
        }
        // A rectangle maps to the bounding box of its corners.
        const QRectF all = engine.transfromRect(c.box, 0, c.zoom, c.extra);
        EXPECT_NEAR(all.left(), 0, 1e-3);
        EXPECT_NEAR(all.top(), 0, 1e-3);
        // The second modulo keeps a negative sum positive: -90 % 180 is -90, and adding 180 gives
        // 90. For 450 the result is also 90, so width and height swap.
        const bool turned = ((c.pageRotation + c.extra) % 180 + 180) % 180 == 90;
        EXPECT_NEAR(all.width(), (turned ? c.box.height() : c.box.width()) * c.zoom, 1e-3);
        EXPECT_NEAR(all.height(), (turned ? c.box.width() : c.box.height()) * c.zoom, 1e-3);
        // QRectF's topLeft is the smallest x and y, which on the page is the lower left corner.
        // The inverse must therefore return a normalised rectangle.
        expectNear(engine.transfromRect(all, 0, c.zoom, c.extra, true).topLeft(), c.box.topLeft());
    }
}

TEST(EngineGeometry, BaseDefaultsAndReferenceBoxing)
{
    FixedPageEngine engine(QRectF(0, 0, 10, 10), 0);
    EXPECT_FALSE(engine.fetchObjectWithNum(1, 0).isValid());
    EXPECT_EQ(engine.lookupPageNumberFromPageRef(QYLIndirectObject::makeReference(1, 0)), -1);
    EXPECT_EQ(engine.documentXRefEntryLength(), 0);
    EXPECT_TRUE(engine.relationMapping().isEmpty());
    const QVariant boxed = QYLRefValue::valueWithRef({ 12, 3 });
    EXPECT_EQ(QYLRefValue::refValue(boxed), (QYLObjectRef { 12, 3 }));
    // A variant that holds an int instead of a reference yields the default reference.
    EXPECT_EQ(QYLRefValue::refValue(QVariant(5)), (QYLObjectRef {}));
}
