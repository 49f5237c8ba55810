// A signature placed through its widget reaches the file as the widget's appearance and
// the private signed mark, never as a signature value: reopened, the field is signed and
// shows its ink (also flattened); Poppler reads it as unsigned, qpdf finds the file sound,
// and a field that was signed in the file before keeps its value as it was.
#include "FormFixtures.h"
#include "FormTestSupport.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "platform/pdf/PDFReaderGlobalParams.h"

#include <QFile>
#include <QProcess>

#include <poppler/Form.h>
#include <poppler/PDFDoc.h>
#include <poppler/XRef.h>

using namespace FormTest;
using FormFixtures::widgetEntries;
using PdfFixtures::ref;

namespace {

class SignatureFileTest : public FormTestBase { };

// The global parameters are set up before the document is built, because Poppler reads them while
// it parses. A file that can't be read still gives an object, so callers check isOk() before using
// it.
std::unique_ptr<PDFDoc> openPoppler(const QString &path)
{
    setupGlobalParams();
    return std::make_unique<PDFDoc>(std::make_unique<GooString>(QFile::encodeName(path).constData()));
}

// True only for a normal exit with code 0. qpdf exits with 3 when it merely has warnings, so a
// file it had to recover fails here too. The output stays untouched if the process does not
// finish.
bool qpdfClean(const QString &path, QString *output)
{
    QProcess process;
    // qpdf reports errors and warnings on stderr; merging the channels puts them into the text
    // shown when the check fails.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("qpdf"), { QStringLiteral("--check"), path });
    // Also false when qpdf could not be started, so the test needs it on the search path.
    if (!process.waitForFinished(60000)) return false;
    *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Finds a signature widget by its field's partial name, or null when the page, its widgets or the
// name is missing. The caller does not own the result.
QYLFormWidgetSign *pageSignWidget(const QYLPDFPagePtr &page, const QString &name)
{
    const auto widgets = page ? page->getPageWidget() : std::nullopt;
    if (!widgets) return nullptr;
    for (const QYLFormWidgetPtr &w : *widgets) {
        auto *s = dynamic_cast<QYLFormWidgetSign *>(w.get());
        if (s && s->field() && s->field()->partialName() == name) return s;
    }
    return nullptr;
}

// How many dark pixels the widget draws over its rectangle at zoom 4.
int darkPixels(QYLFormWidgetSign *w, bool flatten)
{
    const QRectF r = w->Rect();
    // Four pixels per page unit: a 120 by 20 rectangle gives a 480 by 80 image.
    QYLBitmapContext context(QSize(int(r.width() * 4), int(r.height() * 4)));
    context.scaleCTM(4, 4);
    // The shift is in page units because the scale is already set; it brings the rectangle's
    // corner to the bitmap's origin.
    context.translateCTM(-r.x(), -r.y());
    w->drawInContext(&context, false, flatten);
    const QImage image = context.image();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The alpha test keeps out untouched transparent pixels, whose colour reads as black
            // and would otherwise count as ink.
            n += c.alpha() > 128 && c.red() < 90 && c.green() < 90 && c.blue() < 90;
        }
    return n;
}

} // namespace

TEST_F(SignatureFileTest, ASignedWidgetIsSavedAsItsAppearanceAndTheMarkWithoutASignatureValue)
{
    FormFixtures::FormPdf pdf;
    // Kept as one exact byte string so that the saved file can be searched for it.
    const QByteArray realValue = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange [0 10 20 30] "
                                 "/Contents <00112233> /M (D:20240101000000Z) >>";
    // Added first, since the real field refers to it by object number.
    const int value = pdf.add(realValue);
    const int sign = pdf.add("<< /FT /Sig /T (sign) " + widgetEntries(pdf, 100, 100, 120, 20) + " >>");
    const int real = pdf.add("<< /FT /Sig /T (real) /V " + ref(value) + ' ' + widgetEntries(pdf, 100, 300, 120, 20) + " >>");
    for (int n : { sign, real }) {
        pdf.root(n);
        pdf.widget(n);
    }
    const QString file = path("signed.pdf");
    ASSERT_TRUE(pdf.write(file));
    QFile original(file);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();
    ASSERT_TRUE(before.contains(realValue));

    {
        auto doc = QYLPDFDocument::create(file);
        ASSERT_TRUE(doc);
        ASSERT_TRUE(doc->getAcroForm());
        const QYLPDFPagePtr page = doc->loadPage(0);
        QYLFormWidgetSign *w = pageSignWidget(page, "sign");
        ASSERT_TRUE(w);
        EXPECT_TRUE(pageSignWidget(page, "real")->hasSign());
        // Two strokes as flat x, y lists inside a 300 by 100 box: a horizontal one at y 50 and a
        // vertical one at x 150, crossing in the middle. Black matters, as darkPixels counts only
        // components below 90.
        w->saveSignatureWithData(QVariantMap { { "Rect", QVariantList { 0.0, 0.0, 300.0, 100.0 } },
                                               { "InkList", QVariantList { QVariant(QVariantList { 0.0, 50.0, 300.0, 50.0 }),
                                                                           QVariant(QVariantList { 150.0, 0.0, 150.0, 100.0 }) } },
                                               { "C", QVariantList { 0.0, 0.0, 0.0 } },
                                               { "BS", QVariantMap { { "W", 3.0 } } } });
        // Checked before saving, so a later failure points to the file and not to the drawing.
        ASSERT_GT(darkPixels(w, true), 50);
        // The widget's change has to go into the database first, so that the save that follows can
        // pick it up.
        ASSERT_TRUE(page->updateFormChangeIntoDatabase());
        ASSERT_TRUE(doc->saveChangeAndReopen(0));
    }

    // Another reader: no value on the widget or its field, so the field reads as unsigned.
    {
        auto poppler = openPoppler(file);
        ASSERT_TRUE(poppler->isOk());
        Object widget = poppler->getXRef()->fetch(sign, 0);
        ASSERT_TRUE(widget.isDict());
        // dictLookup gives a null object for an absent key. Field and widget share this one
        // dictionary, so a single lookup covers both.
        EXPECT_TRUE(widget.dictLookup("V").isNull()) << "no placeholder value";
        EXPECT_TRUE(widget.dictLookup("QYLSigned").isBool() && widget.dictLookup("QYLSigned").getBool());
        Object ap = widget.dictLookup("AP");
        ASSERT_TRUE(ap.isDict());
        EXPECT_TRUE(ap.dictLookup("N").isStream()) << "the ink as the widget's appearance";
        Form *form = poppler->getCatalog()->getForm();
        ASSERT_TRUE(form);
        int unsignedFields = 0, signedFields = 0;
        for (int i = 0; i < form->getNumFields(); ++i) {
            auto *field = dynamic_cast<FormFieldSignature *>(form->getRootField(i));
            if (!field) continue;
            const Object fieldDict = field->getObj()->copy();
            // Counted by the presence of /V alone; whether the signature verifies plays no part.
            const bool hasValue = fieldDict.isDict() && !fieldDict.dictLookup("V").isNull();
            (hasValue ? signedFields : unsignedFields) += 1;
        }
        EXPECT_EQ(unsignedFields, 1);
        EXPECT_EQ(signedFields, 1) << "the real signature keeps its value";
        Object realField = poppler->getXRef()->fetch(real, 0);
        ASSERT_TRUE(realField.isDict());
        // The NF lookup returns the reference itself without following it, so the object number
        // shows that the field still points to the same value.
        const Object &v = realField.dictLookupNF("V");
        ASSERT_TRUE(v.isRef());
        EXPECT_EQ(v.getRef().num, value);
    }
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray after = saved.readAll();
    // The last "xref" is the one inside the closing startxref keyword, so the compared prefix
    // takes in the objects, the cross-reference table and the trailer. Changes may only be
    // appended after them.
    EXPECT_TRUE(after.startsWith(before.left(before.lastIndexOf("xref")))) << "the original bytes stay";
    EXPECT_EQ(after.count(realValue), 1) << "the signature value is not written again";
    EXPECT_FALSE(after.contains("(test)")) << "no placeholder /Contents";
    QString output;
    EXPECT_TRUE(qpdfClean(file, &output)) << output.toStdString();

    // Reopened: signed, its ink drawn from the saved appearance, also flattened.
    auto doc = QYLPDFDocument::create(file);
    ASSERT_TRUE(doc);
    ASSERT_TRUE(doc->getAcroForm());
    QYLFormWidgetSign *w = pageSignWidget(doc->loadPage(0), "sign");
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->hasSign());
    // The ink data given before saving is not restored, so the signed state and the pixels below
    // can't come from it.
    EXPECT_FALSE(w->signData().isValid());
    EXPECT_GT(darkPixels(w, false), 50);
    EXPECT_GT(darkPixels(w, true), 50);
}
