// A program without a screen opens a PDF, extracts a page's text with its boxes, selects
// text across two pages, searches every page and follows the file's links to their pages.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "model/QYLPDFDocument.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"

#include <gtest/gtest.h>

TEST(HeadlessDocumentText, OpenExtractSelectSearchAndFollowLinks)
{
    TestSupport::freshHome();
    AppPaths::ensureFolders();
    using PdfFixtures::TextRun;
    // Pages are objects 4, 8 and 10 (after page 0 its contents and links); page 0 links to page 2
    // by reference and to the named destination "end" (page 1).
    PdfFixtures::DocumentSpec spec;
    // The link to page 2 is written with its object number, so an object added before that page,
    // such as a third link on page 0, means changing the numbers here and in /Dests.
    spec.pages = {
        PdfFixtures::PageSpec()
            .withContent(PdfFixtures::textContent({ { 72, 700, 20, "first" }, { 72, 650, 20, "needle" } }))
            .withAnnotation("<< /Type /Annot /Subtype /Link /Rect [72 600 200 620] /Dest [10 0 R /Fit] >>")
            .withAnnotation("<< /Type /Annot /Subtype /Link /Rect [72 560 200 580] /A << /S /GoTo /D (end) >> >>"),
        PdfFixtures::PageSpec().withContent(PdfFixtures::textContent({ { 72, 700, 20, "second" } })),
        PdfFixtures::PageSpec().withContent(PdfFixtures::textContent({ { 72, 700, 20, "needle" } })),
    };
    spec.extraCatalogEntries = "/Dests << /end [8 0 R /Fit] >>";
    const QString path = AppPaths::documents() + QStringLiteral("/headless.pdf");
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
    auto document = QYLPDFDocument::create(path);
    ASSERT_EQ(document->pageCount(), 3);

    QString text;
    QList<QRectF> boxes;
    // The engine is used only inside the callback, and the results are copied out to locals. The
    // checks that follow rely on the callback having finished when the call returns.
    document->inPDFEngineThreadSafe([&](QYLPDFEngine &engine) { text = engine.extractTextFromPage(0, "\n", &boxes); });
    EXPECT_EQ(text, QStringLiteral("first\nneedle\n"));
    // Line ends have boxes too: "first", "needle" and two line ends make 13 of each, so an index
    // into the text is also an index into the boxes.
    ASSERT_EQ(boxes.size(), text.size());
    EXPECT_NEAR(boxes[0].x(), 72, 0.05);

    auto selection = document->selection();
    ASSERT_TRUE(selection);
    // Offset 6 is the start of "needle", after the five letters of "first" and its line end.
    selection->startOnPage(0, 6);
    selection->selectUpTo(1, -2);
    // The argument stands between the parts from the two pages.
    EXPECT_EQ(selection->extractText(QStringLiteral(" ")), QStringLiteral("needle second"));
    EXPECT_EQ(selection->selectionResult().len, 2);

    QList<qint64> found;
    for (qint64 p = 0; p < document->pageCount(); ++p)
        for (const auto &hit : document->searchResultOnPage(p, QStringLiteral("needle"))) found << hit->page();
    // Page 1 has no match and adds nothing.
    EXPECT_EQ(found, (QList<qint64> { 0, 2 }));

    std::optional<QList<QYLIndirectObjectPtr>> links;
    document->inPDFEngineThreadSafe([&](QYLPDFEngine &engine) { links = engine.annotationsFromPage(0); });
    // The result is optional, so it is tested before the loop dereferences it.
    ASSERT_TRUE(links && links->size() == 2);
    QList<qint64> targets;
    for (const auto &link : *links) {
        const QVariant dest = link->objectForKey(QStringLiteral("Dest"));
        auto action = QYLLinkActionGoTo::create();
        if (QYLPDFValue::isArray(dest)) {
            auto d = QYLLinkDest::create();
            // Takes the reference itself from the array's first element; the document then finds
            // the page that has this number.
            d->setPageRef(QYLPDFValue::indirectObject(QYLPDFValue::element(dest, 0)));
            action->setLinkDest(d);
        } else {
            action->setNamedDest(QYLPDFValue::content(QYLPDFValue::entry(link->objectForKey(QStringLiteral("A")), "D")));
        }
        targets << document->lookupPageNoFromLinkAction(action);
    }
    // Object 10 is page 2, and "end" leads to object 8, page 1.
    EXPECT_EQ(targets, (QList<qint64> { 2, 1 }));
}
