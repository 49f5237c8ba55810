// Saving annotations through a real kit document into real files, and what the same document,
// a reopened one, Poppler and qpdf then see: replaced (copied) annotations, annotations that
// only the external archive held, drawing after the kit's own append, re-saved stamps, and
// borders of width 0.
#include "ParserTestFixtures.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "pdfkit/annotations/QYLPDFOSDocument+Annotations.h"
#include "pdfkit/annotations/QYLPDFOSFreeTextAnnotation.h"
#include "pdfkit/annotations/QYLPDFOSStampAnnotation.h"
#include "pdfkit/rendering/QYLPDFOSPageRenderer.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "platform/pdf/PDFReaderDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

QString writeDocument(const QString &name, const PdfFixtures::DocumentSpec &spec, PdfFixtures::PdfBuilder b = {})
{
    const QString path = QDir(TestSupport::home()).filePath(name);
    QFile::remove(path);
    EXPECT_TRUE(PdfFixtures::writePdf(path, spec, std::move(b)));
    return path;
}

QYLPDFOSDocumentPtr openDocument(const QString &path, qint64 saveMode)
{
    auto doc = QYLPDFOSDocument::PDFDocumentWithURL(QUrl::fromLocalFile(path));
    doc->setAnnotationSaveMode(saveMode);
    return doc;
}

QYLPDFOSAnnotationPtrList annotationsOf(const QYLPDFOSDocumentPtr &doc, quint64 page = 0)
{
    QYLPDFOSAnnotationPtrList list = QYLPDFOSDocumentAnnotations::annotationsForPage(doc, page).value_or(QYLPDFOSAnnotationPtrList());
    list.removeIf([](const QYLPDFOSAnnotationPtr &a) { return !a || a->isDeleted(); });
    return list;
}

bool save(const QYLPDFOSDocumentPtr &doc)
{
    QYLError error;
    const bool ok = QYLPDFOSDocumentAnnotations::saveChangedAnnotationsWithError(doc, &error);
    EXPECT_TRUE(ok) << error.description().toStdString();
    return ok;
}

// A form XObject of `w` x `h` units filled with one colour ("r g b").
int colourForm(PdfFixtures::PdfBuilder &b, const QByteArray &rgb, int w = 10, int h = 10)
{
    const QByteArray size = QByteArray::number(w) + ' ' + QByteArray::number(h);
    return b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 " + size + "] /Resources << >>",
                       rgb + " rg 0 0 " + size + " re f");
}

QByteArray stampWithForm(const QByteArray &rect, int form, const QByteArray &extra = {})
{
    return "<< /Type /Annot /Subtype /Stamp /Rect [" + rect + "] /AP << /N " + PdfFixtures::ref(form) + " >> " + extra
           + " >>";
}

// The page drawn by the kit document with the given annotations, 1 pixel per unit (y down).
QImage renderPage(const QYLPDFOSDocumentPtr &doc, const QSizeF &size, const QYLPDFOSAnnotationPtrList &list)
{
    const QImage page = doc->renderImageForPage(0, size, QRectF(), &list, {{kQYLPDFOSIgnoreDisplaySettings, true}});
    EXPECT_FALSE(page.isNull());
    return page.convertToFormat(QImage::Format_ARGB32).scaled(size.toSize());
}

// The colour at page point (x, y), y up.
QColor pagePixel(const QImage &image, int x, int yUp) { return image.pixelColor(x, image.height() - 1 - yUp); }
bool isRed(const QColor &c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }
bool isBlue(const QColor &c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; }

// The /Annots numbers of a page as the kit's parser reads the file.
QList<qint64> annotsOf(const QString &path, quint64 page = 0)
{
    auto parser = QYLPDFOSDocumentParser::createWithFile(path);
    parser->parseDocumentWithError(nullptr);
    parser->openFileHandleIfNeededWithError(nullptr);
    QList<qint64> out;
    for (const auto &r : parser->annotationReferencesForPageIndex(page)) out.append(r.number);
    return out;
}

// The normal appearance of /Annots entry `index` of page 1 as Poppler reads the file: the
// annotation's subtype, the appearance's object number, whether it is a form and whether
// it (or a form it draws) uses an image.
struct Appearance {
    QByteArray subtype;
    int number = -1;
    bool isForm = false;
    bool usesImage = false;
};
Appearance appearanceOf(const QString &path, int index)
{
    Appearance out;
    const auto reader = PDFReaderDocument::openFile(path);
    if (!reader) return out;
    const PDFReaderDictionary annotation = reader->page(1).dictionary().array("Annots").object(index).toDictionary();
    out.subtype = annotation.name("Subtype").value_or(QByteArray());
    const PDFReaderObject n = annotation.dictionary("AP").object("N");
    out.number = n.ref().num;
    const PDFReaderStream form = n.toStream();
    out.isForm = form.isValid() && form.dictionary().name("Subtype").value_or(QByteArray()) == "Form";
    std::function<void(const PDFReaderDictionary &, int)> scan = [&](const PDFReaderDictionary &resources, int depth) {
        if (depth > 4) return;
        resources.dictionary("XObject").forEach([&](const QByteArray &, const PDFReaderObject &value) {
            const PDFReaderStream x = value.toStream();
            const QByteArray subtype = x.dictionary().name("Subtype").value_or(QByteArray());
            if (subtype == "Image") out.usesImage = true;
            else scan(x.dictionary().dictionary("Resources"), depth + 1);
        });
    };
    if (form.isValid()) scan(form.dictionary().dictionary("Resources"), 0);
    return out;
}

PdfFixtures::DocumentSpec onePage(QSizeF size = {612, 792})
{
    PdfFixtures::DocumentSpec spec;
    spec.pages = {PdfFixtures::PageSpec().withSize(size)};
    return spec;
}

std::shared_ptr<QYLPDFOSFreeTextAnnotation> freeText(const QString &text, const QRectF &box)
{
    auto a = QYLPDFOSFreeTextAnnotation::create();
    a->setBoundingBox(box);
    a->setContents(text);
    return a;
}

} // namespace

// A written annotation replaced by its copy (the way an edit of a written annotation is
// recorded) and moved: after the save the file lists it once, at its new place, and it
// still shows the appearance it had.
TEST(KitSave, CopiedAndMovedAnnotationIsSavedOnce)
{
    TestSupport::freshHome();
    PdfFixtures::PdfBuilder b;
    const int red = colourForm(b, "1 0 0");
    PdfFixtures::DocumentSpec spec = onePage({200, 200});
    spec.pages[0].annotations << stampWithForm("20 20 80 80", red, "/Name /SBApproved");
    const QString path = writeDocument(QStringLiteral("copy.pdf"), spec, b);

    const auto doc = openDocument(path, 2);
    const auto list = annotationsOf(doc);
    ASSERT_EQ(list.size(), 1);
    const auto copy = list.first()->copyAndDeleteOriginalIfNeeded();
    ASSERT_TRUE(copy);
    ASSERT_NE(copy, list.first());
    copy->setBoundingBox(QRectF(100, 110, 60, 60));
    // The document hands out the copy, and the original only as deleted.
    EXPECT_EQ(annotationsOf(doc), QYLPDFOSAnnotationPtrList{copy});
    ASSERT_TRUE(save(doc));
    EXPECT_EQ(copy->indexOnPage(), 0);
    EXPECT_FALSE(copy->isDirty());

    const QList<qint64> annots = annotsOf(path);
    ASSERT_EQ(annots.size(), 1);
    // The copy refers to the stamp's own appearance stream; nothing was drawn anew.
    EXPECT_EQ(appearanceOf(path, 0).number, red);

    const auto again = openDocument(path, 2);
    const auto reread = annotationsOf(again);
    ASSERT_EQ(reread.size(), 1);
    EXPECT_EQ(reread.first()->boundingBox(), QRectF(100, 110, 60, 60));
    EXPECT_TRUE(reread.first()->hasAppearanceStream());
    const QImage page = renderPage(again, {200, 200}, reread);
    EXPECT_TRUE(isRed(pagePixel(page, 130, 140)));
    EXPECT_FALSE(isRed(pagePixel(page, 50, 50)));
}

// Mode 3: a first session cannot embed and keeps its annotation in the archive; a second one
// embeds a new annotation. The archive's annotation goes into the file too before the archive
// is given up; one the kit cannot write keeps the archive (brought up to date).
TEST(KitSave, EmbeddingAfterTheArchiveKeepsTheArchivedAnnotations)
{
    struct Case {
        const char *name;
        bool withUnwritable;
    };
    for (const Case &c : {Case{"embeddable only", false}, Case{"with an unwritable kind", true}}) {
        SCOPED_TRACE(c.name);
        TestSupport::freshHome();
        const QString path = writeDocument(QStringLiteral("archive.pdf"), onePage());
        const qint64 originalSize = QFileInfo(path).size();

        // First session: embedding is off (as for a page count the parser disagrees with).
        QString archive;
        {
            const auto doc = openDocument(path, 3);
            doc->documentProviders().first()->setCanEmbedAnnotations(false);
            QYLPDFOSAnnotationPtrList added{freeText(QStringLiteral("first"), QRectF(50, 600, 200, 40))};
            if (c.withUnwritable) {
                auto plain = QYLPDFOSAnnotation::createWithType(QYLPDFOSAnnotationTypePlain);
                plain->setBoundingBox(QRectF(10, 10, 20, 20));
                plain->setContents(QStringLiteral("plain"));
                added << plain;
            }
            QYLPDFOSDocumentAnnotations::addAnnotations(doc, added, 0);
            ASSERT_TRUE(save(doc));
            archive = doc->documentProviders().first()->annotationParser()->annotationsPath();
            ASSERT_TRUE(QFileInfo::exists(archive));
            ASSERT_EQ(QFileInfo(path).size(), originalSize);
        }

        // Second session: the file can be written.
        {
            const auto doc = openDocument(path, 3);
            ASSERT_EQ(annotationsOf(doc).size(), c.withUnwritable ? 2 : 1);
            QYLPDFOSDocumentAnnotations::addAnnotations(doc, {freeText(QStringLiteral("second"), QRectF(50, 500, 200, 40))}, 0);
            ASSERT_TRUE(save(doc));
        }
        EXPECT_EQ(annotsOf(path).size(), 2);   // both free texts are in the file
        EXPECT_EQ(QFileInfo::exists(archive), c.withUnwritable);

        const auto again = openDocument(path, 3);
        QStringList contents;
        for (const auto &a : annotationsOf(again)) contents << a->contents();
        contents.sort();
        QStringList expected{QStringLiteral("first"), QStringLiteral("second")};
        if (c.withUnwritable) expected.insert(1, QStringLiteral("plain"));
        EXPECT_EQ(contents, expected);
        // Each annotation is there once: a third save adds nothing.
        EXPECT_TRUE(save(again));
        EXPECT_EQ(annotsOf(path).size(), 2);
    }
}

// A red and a blue stamp; the red one is deleted, the blue one moved, and the kit saves. The
// same kit document then draws the moved stamp from the file as it now is: blue.
TEST(KitSave, DrawingAfterTheKitsOwnSaveUsesTheNewFile)
{
    TestSupport::freshHome();
    PdfFixtures::PdfBuilder b;
    const int red = colourForm(b, "1 0 0");
    const int blue = colourForm(b, "0 0 1");
    PdfFixtures::DocumentSpec spec = onePage({200, 200});
    spec.pages[0].annotations << stampWithForm("20 20 80 80", red) << stampWithForm("120 120 180 180", blue);
    const QString path = writeDocument(QStringLiteral("redblue.pdf"), spec, b);

    const auto doc = openDocument(path, 2);
    const auto list = annotationsOf(doc);
    ASSERT_EQ(list.size(), 2);
    // Drawn once before the save, so that the document has the old file open.
    EXPECT_TRUE(isBlue(pagePixel(renderPage(doc, {200, 200}, list), 150, 150)));
    list[0]->setDeleted(true);
    list[1]->setBoundingBox(QRectF(20, 120, 60, 60));
    ASSERT_TRUE(save(doc));

    const auto after = annotationsOf(doc);
    ASSERT_EQ(after.size(), 1);
    const QImage same = renderPage(doc, {200, 200}, after);
    EXPECT_TRUE(isBlue(pagePixel(same, 50, 150)));
    EXPECT_FALSE(isRed(pagePixel(same, 50, 50)));

    const auto again = openDocument(path, 2);
    EXPECT_TRUE(isBlue(pagePixel(renderPage(again, {200, 200}, annotationsOf(again)), 50, 150)));
}

// The provider's page infos and page references are those of the file after an append.
TEST(KitSave, AppendRenewsTheProvidersDocumentAndPages)
{
    TestSupport::freshHome();
    const QString path = writeDocument(QStringLiteral("renew.pdf"), onePage({200, 200}));
    const auto doc = openDocument(path, 2);
    const auto provider = doc->documentProviders().first();
    ASSERT_TRUE(provider->pageInfoForPage(0));
    // A page held across the save keeps its own (old) document until it is given back.
    const PDFReaderPage held = provider->requestPageRefForPageNumber(1);
    ASSERT_TRUE(held.isValid());
    const int openBefore = QYLPDFOSDocumentProvider::openDocumentRefCount();
    QYLPDFOSDocumentAnnotations::addAnnotations(doc, {freeText(QStringLiteral("x"), QRectF(10, 10, 50, 20))}, 0);
    ASSERT_TRUE(save(doc));
    EXPECT_EQ(provider->cachedPageInfoCount(), 0);

    const PDFReaderPage fresh = provider->requestPageRefForPageNumber(1);
    ASSERT_TRUE(fresh.isValid());
    EXPECT_NE(fresh.core(), held.core());
    EXPECT_EQ(fresh.dictionary().array("Annots").count(), 1);
    EXPECT_FALSE(held.dictionary().array("Annots").isValid());
    provider->releasePageRef(held);
    EXPECT_EQ(provider->pageRefCountForRealPage(1), 1u);
    provider->releasePageRef(fresh);
    EXPECT_EQ(provider->openPageCount(), 0);
    EXPECT_EQ(provider->documentRefRetainCount(), 0u);
    EXPECT_LE(QYLPDFOSDocumentProvider::openDocumentRefCount(), openBefore);
}

// A stamp with a vector appearance, changed and saved where it stands, twice: its entry
// keeps its place in /Annots and refers to the same form, which still draws no image.
TEST(KitSave, ResavedStampKeepsItsAppearanceAndPlace)
{
    TestSupport::freshHome();
    PdfFixtures::PdfBuilder b;
    const int form = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 200 60] /Resources << >>",
                                 "0.2 0.35 0.1 RG 4 w 4 4 192 52 re S 0.2 0.35 0.1 rg 20 20 m 180 20 l 100 45 l f");
    PdfFixtures::DocumentSpec spec = onePage();
    spec.pages[0].annotations << stampWithForm("100 600 300 660", form, "/Name /SBApproved /Subj (Approved)")
                              << "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] >>";
    const QString path = writeDocument(QStringLiteral("stamp.pdf"), spec, b);
    const qint64 square = annotsOf(path).value(1);

    const auto doc = openDocument(path, 2);
    const auto list = annotationsOf(doc);
    ASSERT_EQ(list.size(), 2);
    const auto stamp = list.first();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        stamp->setBoundingBox(QRectF(100 + 20 * (round + 1), 500, 200, 60));
        ASSERT_TRUE(save(doc));
        EXPECT_EQ(stamp->indexOnPage(), 0);
        const QList<qint64> annots = annotsOf(path);
        ASSERT_EQ(annots.size(), 2);
        EXPECT_EQ(annots[1], square);
        const Appearance ap = appearanceOf(path, 0);
        EXPECT_EQ(ap.number, form);
        EXPECT_EQ(ap.subtype, QByteArray("Stamp"));
        EXPECT_TRUE(ap.isForm);
        EXPECT_FALSE(ap.usesImage);
    }
    const auto again = openDocument(path, 2);
    EXPECT_EQ(annotationsOf(again).first()->boundingBox(), QRectF(140, 500, 200, 60));
}

// A border of width 0 is no border: no hairline, also for the kit's own free text once saved
// and read back.
TEST(KitSave, BorderOfWidthZeroDrawsNothing)
{
    struct Case {
        const char *name;
        QByteArray border;   // /BS of a free text read from the file; empty: the kit's own, saved
        bool framed;
    };
    const Case cases[] = {
        {"/W 0 from the file", "/BS << /W 0 >>", false},
        {"/W 0 solid from the file", "/BS << /W 0 /S /S >>", false},
        {"/W 2 from the file", "/BS << /W 2 /S /S >>", true},
        {"the kit's own, saved and reopened", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::freshHome();
        PdfFixtures::DocumentSpec spec = onePage({200, 200});
        if (!c.border.isEmpty())
            spec.pages[0].annotations << "<< /Type /Annot /Subtype /FreeText /Rect [40 40 160 160] /C [0 0 0] " + c.border
                                             + " /DA (/Helv 12 Tf 0 0 0 rg) >>";
        const QString path = writeDocument(QStringLiteral("border.pdf"), spec);
        if (c.border.isEmpty()) {
            const auto doc = openDocument(path, 2);
            QYLPDFOSDocumentAnnotations::addAnnotations(doc, {freeText(QString(), QRectF(40, 40, 120, 120))}, 0);
            ASSERT_TRUE(save(doc));
        }
        const auto doc = openDocument(path, 2);
        const auto list = annotationsOf(doc);
        ASSERT_EQ(list.size(), 1);
        QYLBitmapContext ctx(QSize(200, 200));
        list.first()->drawInContext(&ctx);
        const QImage img = ctx.image();
        int inked = 0;
        for (int y = 30; y < 170; ++y)
            for (int x : {38, 39, 40, 41, 42, 158, 159, 160, 161, 162})
                if (pagePixel(img, x, y).alpha() > 0) ++inked;
        if (c.framed) EXPECT_GT(inked, 200);
        else EXPECT_EQ(inked, 0);
    }
}

// A stamp and a free text made by the kit, saved into a real file: qpdf finds nothing wrong,
// and a reopened document draws both (the stamp from its vector appearance, the free text
// without a frame).
TEST(KitSave, StampAndFreeTextSavedEndToEnd)
{
    TestSupport::freshHome();
    const QString path = writeDocument(QStringLiteral("e2e.pdf"), onePage());
    {
        const auto doc = openDocument(path, 2);
        auto stamp = QYLPDFOSStampAnnotation::createWithSubject(QStringLiteral("Approved"));
        stamp->setBoundingBox(QRectF(40, 600, 200, 60));
        auto text = freeText(QStringLiteral("Hello kit"), QRectF(40, 400, 300, 60));
        QYLPDFOSDocumentAnnotations::addAnnotations(doc, {stamp, text}, 0);
        ASSERT_TRUE(save(doc));
    }
    QString report;
    EXPECT_TRUE(ParserFixtures::qpdfCheck(path, &report)) << report.toStdString();
    const Appearance ap = appearanceOf(path, 0);
    EXPECT_EQ(ap.subtype, QByteArray("Stamp"));
    EXPECT_TRUE(ap.isForm);
    EXPECT_FALSE(ap.usesImage);

    const auto again = openDocument(path, 2);
    const auto list = annotationsOf(again);
    ASSERT_EQ(list.size(), 2);
    const QImage page = renderPage(again, {612, 792}, list);
    int green = 0, dark = 0, frame = 0;
    for (int y = 600; y < 660; ++y)
        for (int x = 40; x < 240; ++x) {
            const QColor p = pagePixel(page, x, y);
            if (p.green() > p.red() + 25 && p.green() > p.blue() + 25) ++green;
        }
    for (int y = 400; y < 460; ++y)
        for (int x = 40; x < 340; ++x) {
            const QColor p = pagePixel(page, x, y);
            const bool isDark = p.red() < 110 && p.green() < 110 && p.blue() < 110;
            if (isDark) ++dark;
            if (isDark && (x > 336 || y < 403)) ++frame;
        }
    EXPECT_GT(green, 500);   // the stamp's green frame and lettering
    EXPECT_GT(dark, 50);     // the free text's letters
    EXPECT_EQ(frame, 0);     // and no frame around them
}
