// The page's streams and form widgets on real PDF files and the real cache database: new
// streams recorded and read back, a database that refuses writes, the sound dictionary,
// widgets paired with the form and changed widgets handed to the engine.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "PDFEngines/QYLPDFHybridEngine.h"
#include "model/QYLDatabase.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"

#include <poppler/Object.h>
#include <poppler/PDFDoc.h>
#include <poppler/XRef.h>
#include <poppler/goo/GooString.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using namespace PdfFixtures;

// Each test writes a small PDF, opens it as a document and works through its first page. The
// helpers reach past the page to what it leaves behind: rows in the cache database, and a saved
// copy read with Poppler alone.
class PageStreamsWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
    }

    // The builder brings extra objects, such as streams or fields, whose numbers the spec may
    // refer to. It is taken by value, so the caller's copy isn't changed. The default name is the
    // same for every call, so two files in one test need different names.
    static QString write(const DocumentSpec &spec, PdfBuilder b = {}, const QString &name = QStringLiteral("w.pdf"))
    {
        const QString path = AppPaths::documents() + QLatin1Char('/') + name;
        EXPECT_TRUE(writePdf(path, spec, b));
        return path;
    }

    // The values are wrapped as PDF names, because a plain string would stand for a PDF string,
    // which is a different type.
    static QVariantMap imageDictionary()
    {
        return { { QStringLiteral("Type"), QYLPDFValue::name(QStringLiteral("XObject")) },
                 { QStringLiteral("Subtype"), QYLPDFValue::name(QStringLiteral("Image")) } };
    }

    // Counts the stream rows in the cache database, so that a test can show that a refused stream
    // left none behind.
    static int streamRows(const QYLPDFDocumentPtr &doc) { return int(doc->dbManager()->allStreams().size()); }

    // SQLite's query_only makes the connection refuse changes while reads go on working, so what
    // fails afterwards is the writing of the row. Call it after the document is open. The inner
    // ASSERT leaves only the callback, not the test.
    static void refuseWrites(const QYLPDFDocumentPtr &doc)
    {
        ASSERT_TRUE(doc->dbManager()->databaseQueue()->inDatabase(
            [](QYLDatabase &db) { ASSERT_TRUE(db.executeUpdate(QStringLiteral("PRAGMA query_only = 1"), {})); }));
    }

    // The document's Poppler document written by saveAs into a new file, opened again.
    static std::unique_ptr<PDFDoc> savedCopy(const QYLPDFDocumentPtr &doc)
    {
        const QString path = AppPaths::documents() + QStringLiteral("/saved.pdf");
        bool saved = false;
        doc->inPDFEngineThreadSafe([&](QYLPDFEngine &engine) {
            // The Poppler document is reached through the hybrid engine, so the general engine
            // reference has to be cast first; a failed cast leaves saved false.
            auto *hybrid = dynamic_cast<QYLPDFHybridEngine *>(&engine);
            saved = hybrid && hybrid->popplerDocument()->saveAs(GooString(QFile::encodeName(path).constData()), writeForceRewrite) == 0;
        });
        if (!saved) return nullptr;
        auto copy = std::make_unique<PDFDoc>(std::make_unique<GooString>(QFile::encodeName(path).constData()));
        // The move is needed here: in a conditional expression the unique_ptr would otherwise have
        // to be copied, which it can't be.
        return copy->isOk() ? std::move(copy) : nullptr;
    }
};

// Widgets of one text field with an AcroForm, or two loose widgets (one without /P) without.
DocumentSpec widgetDocument(bool withAcroForm, PdfBuilder &b)
{
    DocumentSpec spec;
    if (withAcroForm) {
        // The field is object 1 of the builder; page 1's annotation is the same object.
        const int field = b.reserve();
        // Field and widget share one dictionary: /FT, /T and /V belong to the field, /Subtype and
        // /Rect to the annotation. The form's /Fields and the page's /Annots can thus name the
        // same object, which is what lets the two be paired.
        b.set(field, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (old) /Rect [10 10 200 40] >>");
        spec.extraCatalogEntries = "/AcroForm << /Fields [" + ref(field) + "] >>";
        spec.pages[0].extraEntries = "/Annots [" + ref(field) + "]";
    } else {
        // These widgets are known only to the page, as no form lists them. The second has no /P,
        // so its page has to be worked out when the widgets are built.
        spec.pages[0].annotations << "<< /Type /Annot /Subtype /Widget /FT /Tx /T (first) /Rect [10 10 200 40] /P %PAGE% >>"
                                  << "<< /Type /Annot /Subtype /Widget /FT /Btn /T (second) /Rect [10 50 60 100] >>";
    }
    return spec;
}

} // namespace

// Streams -------------------------------------------------------------------------------------

TEST_F(PageStreamsWidgetsTest, AStreamAddedWithDataReadsBackThoughTheAnswerHoldsNone)
{
    auto doc = QYLPDFDocument::create(write(DocumentSpec()));
    auto page = doc->loadPage(0);
    ASSERT_TRUE(page);
    // The length is given explicitly and matches the literal: 4 bytes up to "PNG" and 22 after it.
    // The first byte isn't ASCII, so a detour through text could spoil the data.
    const QByteArray data("\x89PNG not really, but bytes", 26);
    const QYLStreamObjectPtr stream = page->addStreamObjectWithData(data, imageDictionary());
    ASSERT_TRUE(stream);
    // The returned object only identifies the stream. Its bytes must come back through
    // extractStreamData, which has to find them by that identity.
    EXPECT_TRUE(stream->streamData().isNull());
    // The stream has no object number of its own in the file yet, so its number is the shared
    // marker for new objects and the object ID tells it apart. 36 is the length of a UUID written
    // with hyphens and without braces.
    EXPECT_EQ(stream->num(), QYLNewObjectNumber);
    EXPECT_EQ(stream->gen(), 0);
    EXPECT_EQ(stream->objectID().size(), 36);
    EXPECT_EQ(page->extractStreamData(stream), data);
    EXPECT_TRUE(doc->hasChange());
    // Dropping the stream keeps its row: an undo may bring its annotation back.
    page->deleteStreamObject(stream);
    EXPECT_EQ(page->extractStreamData(stream), data);
}

TEST_F(PageStreamsWidgetsTest, AStreamAddedFromAFileIsFoundInTheResourceFolder)
{
    auto doc = QYLPDFDocument::create(write(DocumentSpec()));
    auto page = doc->loadPage(0);
    // The file lies directly in the document's resource folder, so its bare name, which is what
    // the stream keeps, is enough to find it again.
    const QString recording = doc->resourcePath() + QStringLiteral("/take-1.au");
    ASSERT_TRUE(TestSupport::writeFile(recording, QByteArray(".snd sound bytes")));
    // The length 16 is the number of bytes just written: ".snd sound bytes".
    const QYLStreamObjectPtr stream =
        page->addStreamObjectWithDataAtPath(recording, QYLPDFPage::soundDictionaryWithLength(16, QStringLiteral("Signed"), 11025));
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->streamFileName(), QStringLiteral("take-1.au"));
    // Both paths are made canonical because the same file can be reached by different spellings,
    // for example through a linked temporary folder.
    EXPECT_EQ(QFileInfo(page->extractStream(stream)).canonicalFilePath(), QFileInfo(recording).canonicalFilePath());
}

TEST_F(PageStreamsWidgetsTest, StreamsFromFilesThatCannotBeFoundAgainAreRefused)
{
    auto doc = QYLPDFDocument::create(write(DocumentSpec()));
    auto page = doc->loadPage(0);
    const QString outside = AppPaths::tmp() + QStringLiteral("/elsewhere.au");
    ASSERT_TRUE(TestSupport::writeFile(outside, QByteArray("bytes")));
    // This file is inside the resource folder's tree but one level down, so its bare name
    // "below.au" wouldn't lead back to it from the resource folder.
    const QString below = doc->resourcePath() + QStringLiteral("/sub/below.au");
    ASSERT_TRUE(TestSupport::writeFile(below, QByteArray("bytes")));
    // The null and the empty path are separate cases, since QString tells them apart.
    for (const QString &path : { QString(), QString(QLatin1String("")), outside, below }) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(page->addStreamObjectWithDataAtPath(path, imageDictionary()));
    }
    // A refusal has to leave no trace: neither a row in the database nor a document that counts as
    // changed.
    EXPECT_EQ(streamRows(doc), 0);
    EXPECT_FALSE(doc->hasChange());
}

TEST_F(PageStreamsWidgetsTest, AStreamOfTheFileIsWrittenOutByTheEngine)
{
    PdfBuilder b;
    // addStream returns the object number, which the test uses below to refer to the stream inside
    // the opened file.
    const int sound = b.addStream("/Type /Sound /R 8000 /E /Raw /B 8 /C 1", QByteArray(64, '\x40'));
    DocumentSpec spec;
    const QString path = write(spec, b);
    auto doc = QYLPDFDocument::create(path);
    auto page = doc->loadPage(0);
    const QYLIndirectObjectPtr ref = QYLIndirectObject::makeReference(sound, 0);
    // A stream that is already in the PDF has no file yet, so this call has to write one and
    // return its path. For object 999, which the file doesn't have, the path is empty.
    const QString file = page->extractStream(ref);
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(QFileInfo(file).isFile());
    EXPECT_EQ(page->extractStreamData(ref), QByteArray(64, '\x40'));
    EXPECT_TRUE(page->extractStream(QYLIndirectObject::makeReference(999, 0)).isEmpty());
}

TEST_F(PageStreamsWidgetsTest, ADatabaseThatRefusesTheRowGivesNoStream)
{
    auto doc = QYLPDFDocument::create(write(DocumentSpec()));
    auto page = doc->loadPage(0);
    // The recording is in the right folder and would be accepted otherwise, so the refusal below
    // can come only from the database.
    const QString recording = doc->resourcePath() + QStringLiteral("/take-2.au");
    ASSERT_TRUE(TestSupport::writeFile(recording, QByteArray("bytes")));
    refuseWrites(doc);
    EXPECT_FALSE(page->addStreamObjectWithData(QByteArray("bytes"), imageDictionary()));
    EXPECT_FALSE(page->addStreamObjectWithDataAtPath(recording, imageDictionary()));
    // The document may count as changed only once the row is stored; a failed write must not set
    // the flag.
    EXPECT_FALSE(doc->hasChange());
}

TEST_F(PageStreamsWidgetsTest, SoundDictionariesNameTheirEncodingAndRate)
{
    struct Case {
        qint64 length;
        const char *encoding;
        qint64 rate;
    };
    // The two cases differ in length, encoding and rate, so a fixed value in place of an argument
    // would fail one of them. Channels (1) and bits (8) are expected to be the same in both.
    for (const Case &c : { Case { 4000, "ALaw", 8000 }, Case { 22050, "Signed", 11025 } }) {
        const QVariantMap dict = QYLPDFPage::soundDictionaryWithLength(c.length, QString::fromLatin1(c.encoding), c.rate);
        SCOPED_TRACE(c.encoding);
        EXPECT_EQ(dict.size(), 6);
        EXPECT_TRUE(QYLPDFValue::isName(dict.value(QStringLiteral("Type"))));
        EXPECT_EQ(QYLPDFValue::content(dict.value(QStringLiteral("Type"))), QStringLiteral("Sound"));
        // The encoding must be a PDF name, like the type; as a string it would have the same text
        // but the wrong kind.
        EXPECT_TRUE(QYLPDFValue::isName(dict.value(QStringLiteral("E"))));
        EXPECT_EQ(QYLPDFValue::content(dict.value(QStringLiteral("E"))), QString::fromLatin1(c.encoding));
        EXPECT_EQ(dict.value(QStringLiteral("C")).toLongLong(), 1);
        EXPECT_EQ(dict.value(QStringLiteral("B")).toLongLong(), 8);
        EXPECT_EQ(dict.value(QStringLiteral("Length")).toLongLong(), c.length);
        EXPECT_EQ(dict.value(QStringLiteral("R")).toLongLong(), c.rate);
    }
}

// Widgets -------------------------------------------------------------------------------------

TEST_F(PageStreamsWidgetsTest, WidgetsWithoutAFormBecomeFieldsOfANewFormAndGetTheirPage)
{
    PdfBuilder b;
    const DocumentSpec spec = widgetDocument(false, b);
    auto doc = QYLPDFDocument::create(write(spec, b));
    // Asked before the widgets are built, the document has no form. The form found further down
    // was therefore made by getPageWidget.
    ASSERT_FALSE(doc->getAcroForm());
    auto page = doc->loadPage(0);
    const auto widgets = page->getPageWidget();
    ASSERT_TRUE(widgets);
    ASSERT_EQ(widgets->size(), 2);
    const QYLFormPtr form = doc->getAcroForm();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->fields().size(), 2);
    const QYLIndirectObjectPtr pageRef = doc->lookupPageRefFromPageNumber(0);
    ASSERT_TRUE(pageRef);
    for (const QYLFormWidgetPtr &widget : *widgets) {
        // One widget had its /P in the file and the other had it derived, yet both must lead to
        // the page's own object number.
        const auto p = QYLPDFValue::indirectObject(widget->annot()->objectForKey(QStringLiteral("P")));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->num(), pageRef->num());
    }
    // The page reference derived for a widget without one is no change of the widget.
    for (const QYLFormWidgetPtr &widget : *widgets) {
        // If filling in the reference counted as a change, merely looking at a page would make the
        // document appear edited.
        EXPECT_FALSE(widget->annot()->hasChange());
        EXPECT_FALSE(widget->isModified());
    }
    EXPECT_FALSE(doc->hasChange());
    // Built once: the next call answers the same widgets and makes no new fields.
    EXPECT_EQ(page->getPageWidget(), widgets);
    EXPECT_EQ(form->fields().size(), 2);
}

TEST_F(PageStreamsWidgetsTest, APageWithoutWidgetsInADocumentWithoutAFormHasNone)
{
    auto doc = QYLPDFDocument::create(write(DocumentSpec()));
    auto page = doc->loadPage(0);
    // A new form is made only when there are widgets to put into it; a page without them gets no
    // list and leaves the document without a form.
    EXPECT_FALSE(page->getPageWidget());
    EXPECT_FALSE(doc->getAcroForm());
}

TEST_F(PageStreamsWidgetsTest, ChangedWidgetsReachTheEngineOnlyOnceTheListIsBuilt)
{
    PdfBuilder b;
    const DocumentSpec spec = widgetDocument(true, b);
    auto doc = QYLPDFDocument::create(write(spec, b));
    auto page = doc->loadPage(0);
    const QYLFormPtr form = doc->getAcroForm();
    ASSERT_TRUE(form);
    ASSERT_EQ(form->fields().size(), 1);
    ASSERT_EQ(form->fields()[0].widgets.size(), 1);
    // This widget is taken from the form, not from the page, so the page's own list is still
    // unbuilt when the update runs.
    const QYLFormWidgetPtr fieldWidget = form->fields()[0].widgets[0];
    fieldWidget->setModified(true);
    page->updateFormChangeIntoDatabase();
    // The flag stays set, so the change isn't taken as delivered when nothing was handed over.
    EXPECT_TRUE(fieldWidget->isModified());
    EXPECT_TRUE(doc->dbManager()->attributeWithName(QStringLiteral("AcroForm")).isNull());
    EXPECT_FALSE(doc->hasChange());

    const auto widgets = page->getPageWidget();
    ASSERT_TRUE(widgets);
    ASSERT_EQ(widgets->size(), 1);
    const QYLFormWidgetPtr widget = widgets->first();
    EXPECT_EQ(widget, fieldWidget) << "the page's annotation pairs with the form's widget";
    // The new value goes into the annotation's dictionary, and the flag on the widget is what
    // makes the update pick it up.
    widget->annot()->setObject(QStringLiteral("new"), QStringLiteral("V"));
    widget->setModified(true);
    page->updateFormChangeIntoDatabase();
    // A delivered change shows in three places: the flag is cleared, the form is recorded in the
    // database and the document counts as changed.
    EXPECT_FALSE(widget->isModified());
    EXPECT_FALSE(doc->dbManager()->attributeWithName(QStringLiteral("AcroForm")).isEmpty());
    EXPECT_TRUE(doc->hasChange());

    auto copy = savedCopy(doc);
    ASSERT_TRUE(copy);
    // Reading the saved file with Poppler shows that the value reached the engine and not just the
    // database. The lookup relies on the object keeping its number through the save.
    const Object written = copy->getXRef()->fetch(widget->annot()->annotRef()->num(), 0);
    ASSERT_TRUE(written.isDict());
    const Object value = written.dictLookup("V");
    ASSERT_TRUE(value.isString());
    EXPECT_EQ(value.getString()->toStr(), "new");
}

TEST_F(PageStreamsWidgetsTest, AWidgetFoundByItsObjectTakesTheObjectsIcon)
{
    PdfBuilder b;
    const DocumentSpec spec = widgetDocument(false, b);
    auto doc = QYLPDFDocument::create(write(spec, b));
    auto page = doc->loadPage(0);
    const auto widgets = page->getPageWidget();
    ASSERT_TRUE(widgets && widgets->size() == 2);
    const QYLIndirectObjectPtr second = widgets->at(1)->annot()->annotRef();

    QImage icon(8, 8, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    // The probe is a separate reference with the same number as the widget's, so the match has to
    // go by number and not by pointer. The icon set on the probe is then found on the widget's own
    // reference.
    auto probe = QYLIndirectObject::makeReference(second->num(), 0);
    probe->setIcon(icon);
    EXPECT_EQ(page->getPageWidgetByWidgetObject(probe), widgets->at(1));
    EXPECT_EQ(second->icon(), icon);
    EXPECT_FALSE(page->getPageWidgetByWidgetObject(QYLIndirectObject::makeReference(999, 0)));
}

// Appearance images ----------------------------------------------------------------------------

TEST_F(PageStreamsWidgetsTest, AnAnnotationsAppearanceImageIsTheEnginesRenderingOfIt)
{
    PdfBuilder b;
    // The form fills its whole 100 by 50 box with red, and the first stamp's rectangle has the
    // same size, so the rendering should be red all over.
    const int form = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 100 50]", "1 0 0 rg 0 0 100 50 re f");
    DocumentSpec spec;
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /Stamp /Rect [100 100 200 150] /AP << /N " + ref(form) + " >> >>"
                              << "<< /Type /Annot /Subtype /Stamp /Rect [300 300 400 350] /Name /Draft >>";
    auto doc = QYLPDFDocument::create(write(spec, b));
    auto page = doc->loadPage(0);
    const QList<QYLPDFAnnotationPtr> stamps = page->graphicAnnotations();
    ASSERT_EQ(stamps.size(), 2);
    const QImage image = page->extractImageDataFromAppearanceStream(stamps[0], page, 1);
    ASSERT_FALSE(image.isNull());
    // The centre is checked because pixels at the edge may be blended with the background.
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(255, 0, 0));
    // The second stamp has only a /Name and no /AP, so there is no appearance to render and the
    // image is null.
    EXPECT_TRUE(page->extractImageDataFromAppearanceStream(stamps[1], page, 1).isNull());
}
