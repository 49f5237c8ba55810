// The flattened export: what it answers, what the written file holds (checked with qpdf,
// pdftotext and pdftoppm, as other readers see it), pages, notes and outline.
#include "PdfFixtures.h"
#include "StoreTestSupport.h"
#include "TestSupport.h"
#include "PDFEngines/QYLPDFEngineManager.h"
#include "PDFEngines/QYLPDFFlattenWriter.h"
#include "foundation/QYLTextDocument.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "store/QYLLocalFileManager.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>

using namespace PdfFixtures;
using StoreTestSupport::treeOf;

namespace {

// Every outside tool goes through here. The call blocks for up to 60 seconds and returns standard
// output and error as one byte string, so failed expectations can print a tool's complaints beside
// its output. The optional exit code becomes -1 when the process crashed, so a crash cannot be
// taken for a normal exit.
QByteArray run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
    // Merging matters to objectsOf too: any warning text mixed into the JSON makes parsing fail,
    // and the caller then gets an empty object table.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(60000);
    if (exitCode) *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAll();
}

// qpdf --check passes (warnings count as failures too).
bool qpdfClean(const QString &path, QString *report)
{
    int code = -1;
    *report = QString::fromUtf8(run(QStringLiteral("qpdf"), { QStringLiteral("--check"), path }, &code));
    // qpdf exits with 2 for errors and with 3 for warnings alone, so comparing with zero is what
    // turns warnings into failures.
    return code == 0;
}

// Page 0 means the whole document. A page counted from 1 sets both the first and last page options
// to that number, so the text of one page is returned.
QString textOf(const QString &path, int page = 0)
{
    QStringList arguments;
    if (page > 0) arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    // The dash sends the text to standard output, where run collects it, instead of to a file
    // beside the PDF.
    arguments << path << QStringLiteral("-");
    return QString::fromUtf8(run(QStringLiteral("pdftotext"), arguments));
}

// Page `page` (from 1) at 72 dpi.
QImage renderPage(const QString &path, int page)
{
    // The folder is deleted when the function returns. That is fine because the QImage constructor
    // has read the pixels into memory by then.
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("page"));
    // At 72 dpi one pixel is one point, so tests address pixels by page coordinates, with y
    // counted from the top: point (350, 350) on a 792 high page is pixel (350, 442). The crop box
    // option makes a cropped source come out the same size as its flattened copy. The single file
    // option keeps the page number out of the file name, which the load below relies on.
    run(QStringLiteral("pdftoppm"), { QStringLiteral("-cropbox"), QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                                      QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page), path,
                                      prefix });
    return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

// The file's objects as qpdf reads them: "obj:N G R" → value, and "trailer".
struct Objects {
    // Maps qpdf's object keys to their JSON entries. The accessors below all read from it and give
    // empty values for unknown keys, so a failed read shows up as an empty catalog or page list
    // and not as a crash.
    QJsonObject all;
    QJsonValue value(const QString &key) const
    {
        // A stream object keeps its dictionary one level deeper, under "stream" and then "dict",
        // while other objects have theirs under "value". Callers can therefore treat a page and a
        // form XObject alike.
        const QJsonObject entry = all.value(key).toObject();
        if (entry.contains(QStringLiteral("stream"))) return entry.value(QStringLiteral("stream")).toObject().value(QStringLiteral("dict"));
        return entry.value(QStringLiteral("value"));
    }
    // qpdf writes an indirect reference as a string such as "9 0 R". With "obj:" in front it is
    // the key of the object it points to, so following a reference is a plain lookup.
    QJsonObject dict(const QString &reference) const { return value(QStringLiteral("obj:") + reference).toObject(); }
    QJsonObject trailer() const { return value(QStringLiteral("trailer")).toObject(); }
    QJsonObject catalog() const { return dict(trailer().value(QStringLiteral("/Root")).toString()); }
    QStringList pageRefs() const
    {
        QStringList refs;
        // Starts at the tree's root node and appends the leaves in reading order, so the position
        // in the list is the page index from 0.
        collect(catalog().value(QStringLiteral("/Pages")).toString(), &refs, 0);
        return refs;
    }
    // The tree is walked again on each call. An index past the end gives an empty reference and
    // from that an empty dictionary, which is why tests check the page count before they look at a
    // page.
    QJsonObject page(int index) const { return dict(pageRefs().value(index)); }
    // Whether any dictionary of the file has the key.
    bool anyHas(const QString &key) const
    {
        // Goes over all objects, including ones no page or catalog refers to, so leftovers count
        // as well. It looks at the top level of each object's dictionary and does not descend into
        // nested dictionaries.
        for (auto it = all.begin(); it != all.end(); ++it) {
            const QJsonObject entry = it.value().toObject();
            const QJsonObject d = entry.contains(QStringLiteral("stream"))
                                      ? entry.value(QStringLiteral("stream")).toObject().value(QStringLiteral("dict")).toObject()
                                      : entry.value(QStringLiteral("value")).toObject();
            if (d.contains(key)) return true;
        }
        return false;
    }

private:
    void collect(const QString &node, QStringList *refs, int depth) const
    {
        // A node counts as a page when its /Type is /Page; anything else is taken as an inner node
        // and its /Kids are followed. The depth limit ends the recursion when a broken tree refers
        // back to itself.
        const QJsonObject d = dict(node);
        if (depth > 20) return;
        if (d.value(QStringLiteral("/Type")).toString() == QLatin1String("/Page")) {
            refs->append(node);
            return;
        }
        for (const QJsonValue kid : d.value(QStringLiteral("/Kids")).toArray()) collect(kid.toString(), refs, depth + 1);
    }
};

Objects objectsOf(const QString &path)
{
    // Version 2 of qpdf's JSON has a two-element array under "qpdf": general data first, then the
    // map of objects, which is the part taken below. If qpdf fails or the output does not parse,
    // the second element is undefined and the table stays empty.
    const QByteArray json = run(QStringLiteral("qpdf"), { QStringLiteral("--json=2"), QStringLiteral("--json-key=qpdf"), path });
    Objects objects;
    const QJsonArray parts = QJsonDocument::fromJson(json).object().value(QStringLiteral("qpdf")).toArray();
    objects.all = parts.at(1).toObject();
    return objects;
}

// Turns a PDF array such as a /MediaBox into numbers that can be compared as a list. A value that
// is not an array gives an empty list, and an element that is not a number gives 0.
QList<double> numbers(const QJsonValue &array)
{
    QList<double> list;
    for (const QJsonValue v : array.toArray()) list << v.toDouble();
    return list;
}

// Compares each channel on its own, the limit included. With the default of 40, wanted red (255,
// 0, 0) accepts (215, 40, 40) but not (214, 0, 0).
bool isColor(QRgb pixel, QRgb wanted, int tolerance = 40)
{
    return std::abs(qRed(pixel) - qRed(wanted)) <= tolerance && std::abs(qGreen(pixel) - qGreen(wanted)) <= tolerance
           && std::abs(qBlue(pixel) - qBlue(wanted)) <= tolerance;
}

// Pixels of two renderings that differ by more than a little (anti-aliased edges aside).
int differingPixels(const QImage &a, const QImage &b)
{
    // Different sizes answer -1, so an expectation of 0 also fails when a page has come out with
    // the wrong size or orientation.
    if (a.size() != b.size()) return -1;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (!isColor(a.pixel(x, y), b.pixel(x, y), 60)) ++count;
    return count;
}

// A drawer that fills the annotation's Rect in red, as the real drawers fill their shapes.
class FillDrawer : public QYLAnnotationDrawer {
public:
    // The rectangle is in page coordinates. The flag belongs to the DrawerScope that makes the
    // drawer, so that scope has to outlive it; a null pointer is accepted and means nobody wants
    // to know.
    explicit FillDrawer(QRectF rect, bool *flattening) : m_rect(rect), m_flattening(flattening) { }
    void drawInContext(QYLDrawingContext *context) override
    {
        // Red differs from the green and blue that the tests put into stored appearances and page
        // content, so the colour of a pixel tells whether the drawer or the file's own drawing
        // produced it.
        context->setFillColor(QYLColor::rgb(1, 0, 0));
        context->fillRect(m_rect);
    }
    void setRenderAnnotationInsideBounds(bool) override { }
    void setFlattenning(bool flattening) override
    {
        // Records what the export announces before or while drawing, so a test can check that the
        // drawer was told it works for a flattened copy and not for the screen.
        if (m_flattening) *m_flattening = flattening;
    }
    void setSmoothType(int) override { }
    bool isMarkupDrawer() const override { return false; }
    bool isNeedDisplayInRect(const QRectF &) const override { return true; }

private:
    QRectF m_rect;
    bool *m_flattening;
};

// Installs drawers for what the application draws (none for replies and widgets) while it
// lives.
struct DrawerScope {
    bool flattening = false;
    DrawerScope()
    {
        // The factory is global and the lambda holds this scope's address, so the scope must stay
        // where it is until its destructor clears the factory.
        QYLDrawerFactory::setFactory([this](const QYLPDFAnnotationPtr &a) -> QYLAnnotationDrawerPtr {
            // A null answer means there is no drawer. The tests show what follows: a widget goes
            // into the copy through its stored appearance, and a reply is not drawn on the page.
            if (a->isIRTAnnotation() || a->isWidget()) return nullptr;
            // A /Rect may list its corners in either order; normalizing gives the fill a positive
            // width and height.
            return std::make_shared<FillDrawer>(QYLRectFromNumberArray(a->objectForKey(QStringLiteral("Rect"))).normalized(),
                                                &flattening);
        });
    }
    // Puts an empty function back, so the next test in the same process starts without drawers and
    // the lambda is not called on a dead scope.
    ~DrawerScope() { QYLDrawerFactory::setFactory({}); }
};

// A watermark that draws its settings' "content" in their "color" (components) across the
// middle of the page, where "location" puts it, installed through the watermark hook
// while it lives (the application's drawer lives above the engine layer).
struct WatermarkScope {
    struct Stamp : QYLDrawerFactory::Watermark {
        QString text;
        QColor color;
        // 0 puts the mark under the page content and 1 over it.
        int where = 1;
        int location() const override { return where; }
        bool isEmpty() const override { return text.isEmpty(); }
        void drawInContext(QYLDrawingContext *context) override
        {
            QPainter *painter = context->painter();
            // The text is centred in the context's clip box, so the mark lands in the middle of
            // whatever area the export has set up for the page. The size tests depend on this.
            const QRectF box = context->clipBoundingBox();
            painter->save();
            QFont font = painter->font();
            font.setPointSizeF(40);
            painter->setFont(font);
            painter->setPen(color);
            painter->drawText(box, Qt::AlignCenter, text);
            painter->restore();
        }
    };
    WatermarkScope()
    {
        QYLDrawerFactory::setWatermarkFactory([](const QVariantMap &settings) -> std::unique_ptr<QYLDrawerFactory::Watermark> {
            auto stamp = std::make_unique<Stamp>();
            stamp->text = settings.value(QStringLiteral("content")).toString();
            const QVariantList c = settings.value(QStringLiteral("color")).toList();
            // Missing components read as 0, so settings without a colour give black.
            stamp->color = QColor::fromRgbF(c.value(0).toFloat(), c.value(1).toFloat(), c.value(2).toFloat());
            // The "location" setting is a list whose first element says whether the mark goes
            // behind: true becomes 0 and false becomes 1. Without the setting the value reads as
            // false, so the mark goes in front.
            stamp->where = settings.value(QStringLiteral("location")).toList().value(0).toBool() ? 0 : 1;
            return stamp;
        });
    }
    ~WatermarkScope() { QYLDrawerFactory::setWatermarkFactory({}); }
};

// Writes the /Rect as left, bottom, right, top in PDF coordinates. Since y grows upwards there,
// the QRectF's top is the lower edge: QRectF(100, 100, 50, 50) becomes [100 100 150 150]. The
// %PAGE% mark is left in the text, to be replaced by the page's reference when the document is
// written.
QByteArray annotationBody(const QByteArray &subtype, const QRectF &r, const QByteArray &extra = QByteArray())
{
    return "<< /Type /Annot /Subtype /" + subtype + " /Rect [" + QByteArray::number(r.left()) + ' ' + QByteArray::number(r.top()) + ' '
           + QByteArray::number(r.right()) + ' ' + QByteArray::number(r.bottom()) + "] /P %PAGE% " + extra + " >>";
}

// Gives each test a new home with a library folder for sources and a separate Out folder for
// results. Tests write a PDF with source, export it with flatten, and inspect the result through
// expectFlattened and the helpers above. Because results go into a folder of their own, listing
// Out shows exactly what an export left behind. The limited child methods run the same export in a
// second process, where file sizes are capped.
class FlattenExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come first, because the library and the Out folder are set up after it, and Out
        // is placed under the home it makes.
        TestSupport::freshHome();
        library = QYLLocalFileManager::defaultManager();
        out = QDir(TestSupport::home()).filePath(QStringLiteral("Out"));
        ASSERT_TRUE(QDir().mkpath(library->rootPath()));
        ASSERT_TRUE(QDir().mkpath(out));
        // Both options are set explicitly, so each test starts from the same state: notes are
        // labelled and listed, and the catalog's /Outlines is the outline that gets copied. Tests
        // that want the other behaviour set the option to true themselves.
        UserDefaults::standard().setBool(QStringLiteral("QYLOutlineExportOption"), false);
        UserDefaults::standard().setBool(QStringLiteral("QYLNoteExportOption"), false);
    }

    QString source(const QString &name, const DocumentSpec &spec, const PdfBuilder &builder = {})
    {
        // Objects already in the builder keep their numbers, and the catalog, page node, font and
        // pages come after them. Tests that write references such as 7 0 R by hand depend on this
        // order.
        const QString path = QDir(library->rootPath()).filePath(name);
        EXPECT_TRUE(writePdf(path, spec, builder));
        return path;
    }
    QString target(const QString &name = QStringLiteral("flat.pdf")) const { return QDir(out).filePath(name); }

    int flatten(const QString &from, const QString &to, const QString &password = QString(), const QVariantMap &watermark = {})
    {
        // Cleared on each call, so the list holds the steps of the latest export alone. The
        // results the tests expect are 1 for a written file, 0 for a wrong or absent password, -1
        // when printing is not allowed and -3 when the file cannot be written.
        progress.clear();
        return library->exportFlatenPDFFileWithID(from, to, password, watermark, [this](const QString &path, float value) {
            EXPECT_FALSE(path.isEmpty());
            progress.append(value);
        });
    }

    // Runs the export of `from` to `to` in a child run of test `testName` of this program, every
    // file it writes limited to `bytes`; answers the child's result (-100 when it printed none).
    int flattenInLimitedChild(const QString &testName, const QString &from, const QString &to, qint64 bytes)
    {
        // The cap on file sizes applies to a whole process, so it is set in a child and leaves
        // this test run able to write. The child runs the named test again, finds these three
        // variables, and stops after the one export. A test used this way must therefore call
        // isLimitedChild as its first step.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("FOLIVEX_FLATTEN_LIMIT"), QString::number(bytes));
        environment.insert(QStringLiteral("FOLIVEX_FLATTEN_FROM"), from);
        environment.insert(QStringLiteral("FOLIVEX_FLATTEN_TO"), to);
        const QString output = StoreTestSupport::runChild(QStringLiteral("FlattenExportTest.") + testName, environment);
        const QRegularExpressionMatch left = QRegularExpression(QStringLiteral("TEMPORARY=(\\d+)")).match(output);
        // Stays -1 when the child printed no count, so an expectation of 0 cannot pass by default.
        childTemporaryFiles = left.hasMatch() ? left.captured(1).toInt() : -1;
        // The pattern allows a minus sign because failures are negative numbers.
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("RESULT=(-?\\d+)")).match(output);
        EXPECT_TRUE(m.hasMatch()) << output.toStdString();
        return m.hasMatch() ? m.captured(1).toInt() : -100;
    }
    // In such a child run: makes the export, prints its result and answers true.
    bool isLimitedChild()
    {
        const QString bytes = StoreTestSupport::childArgument("FOLIVEX_FLATTEN_LIMIT");
        // The variable is set for the child alone. In the normal run it is empty, and the test
        // goes on with its body.
        if (bytes.isEmpty()) return false;
        int result = -100;
        {
            // The inner block ends the limit's life before anything is printed, so the cap covers
            // the export and not the report to the parent.
            TestSupport::FileSizeLimit limit(static_cast<rlim_t>(bytes.toLongLong()));
            result = flatten(StoreTestSupport::childArgument("FOLIVEX_FLATTEN_FROM"), StoreTestSupport::childArgument("FOLIVEX_FLATTEN_TO"));
        }
        std::printf("RESULT=%d\n", result);
        // Counts what is in the temporary folder after the export has returned, when its working
        // files should be gone.
        std::printf("TEMPORARY=%lld\n", static_cast<long long>(treeOf(AppPaths::tmp()).size()));
        // Pushes the two lines out at once, so they do not wait in the buffer until the process
        // ends.
        std::fflush(stdout);
        return true;
    }

    // What every written file must be: clean, no annotations or form, a catalog of
    // /Type, /Pages and /Outlines only, and its text still text.
    void expectFlattened(const QString &path, const QString &text)
    {
        // Run on each successful export. The function returns void because ASSERT_FALSE leaves it
        // early; that ends this check but not the calling test.
        QString report;
        EXPECT_TRUE(qpdfClean(path, &report)) << report.toStdString();
        const Objects objects = objectsOf(path);
        EXPECT_FALSE(objects.anyHas(QStringLiteral("/Annots")));
        EXPECT_FALSE(objects.anyHas(QStringLiteral("/AcroForm")));
        const QJsonObject catalog = objects.catalog();
        // An empty catalog would let the loop below pass without checking anything, and it is what
        // an unreadable file gives, so it stops the check here.
        ASSERT_FALSE(catalog.isEmpty());
        for (const QString &key : catalog.keys()) {
            EXPECT_TRUE(key == QLatin1String("/Type") || key == QLatin1String("/Pages") || key == QLatin1String("/Outlines"))
                << key.toStdString();
        }
        // An empty string skips the text check, for callers that look at each page's text
        // themselves.
        if (!text.isEmpty()) { EXPECT_TRUE(textOf(path).contains(text)) << textOf(path).toStdString(); }
    }

    // The export under test is called on this object, and its root folder is where source puts the
    // PDFs.
    std::shared_ptr<QYLLocalFileManager> library;
    QString out;
    // The progress values in the order the callback received them.
    QList<float> progress;
    // What the last limited child left in its temporary folder (-1: it did not tell).
    int childTemporaryFiles = -1;
};

// A source with everything a flattened copy must not carry: catalog entries, a form, an
// annotation with its appearance.
DocumentSpec richSpec(PdfBuilder &b)
{
    // The layer goes into the caller's builder, and the catalog entries below refer to it by
    // number. The spec therefore has to be written together with that same builder.
    const int ocg = b.add("<< /Type /OCG /Name (Layer) >>");
    DocumentSpec spec;
    spec.pages = { PageSpec().withText(QStringLiteral("Quarterly Report")), PageSpec().withText(QStringLiteral("Second Page")) };
    spec.pages[0].annotations << annotationBody("Square", QRectF(100, 100, 50, 50), "/C [1 0 0]");
    spec.pages[0].annotations << QByteArray("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Filled) /Rect [300 300 400 320] /P %PAGE% >>");
    spec.extraCatalogEntries = "/AA << /WC << /S /JavaScript /JS (app.alert(1)) >> >> /PageLabels << /Nums [0 << /S /r >>] >> "
                               "/OCProperties << /OCGs [" + ref(ocg) + "] /D << /ON [" + ref(ocg) + "] >> >> "
                               "/AcroForm << /Fields [] >> ";
    return spec;
}

} // namespace

// Checks the result code of each way to open a source, and that a file appears exactly when the
// result is 1. The encrypted variants are made by qpdf from the plain file, so their text is the
// same and the password or permission is what decides.
TEST_F(FlattenExportTest, ResultsByPasswordAndPermission)
{
    PdfBuilder b;
    // The builder is passed by reference, so the layer object that richSpec adds is in it when the
    // file is written, whichever argument is evaluated first.
    const QString plain = source(QStringLiteral("Report.pdf"), richSpec(b), b);

    DocumentSpec lockedSpec;
    lockedSpec.pages = { PageSpec().withText(QStringLiteral("Locked Text")) };
    lockedSpec.encryption = Encryption { "secret", "owner", -4 };
    const QString locked = source(QStringLiteral("Locked.pdf"), lockedSpec);

    // Encrypts the plain file, which must already exist, and takes qpdf's arguments in its own
    // order: user password, owner password, key length, then options up to the closing dashes.
    auto qpdfEncrypt = [&](const QString &name, const QStringList &arguments) {
        const QString path = QDir(library->rootPath()).filePath(name);
        int code = -1;
        const QByteArray output = run(QStringLiteral("qpdf"), QStringList { QStringLiteral("--encrypt") } + arguments
                                                                   + QStringList { QStringLiteral("--"), plain, path },
                                      &code);
        EXPECT_EQ(code, 0) << output.toStdString();
        return path;
    };
    // With 128-bit keys a PDF password is used in a one-byte encoding, while 256-bit keys take
    // UTF-8. A non-ASCII letter in a 128-bit file therefore opens only if the password is tried in
    // the right encoding.
    const QString latin1 = qpdfEncrypt(QStringLiteral("Latin1.pdf"),
                                       { QStringLiteral("é"), QStringLiteral("owner"), QStringLiteral("128"), QStringLiteral("--use-aes=y") });
    const QString noPrint = qpdfEncrypt(QStringLiteral("NoPrint.pdf"),
                                        { QString(), QStringLiteral("owner"), QStringLiteral("256"), QStringLiteral("--print=none") });

    struct Case {
        const char *what;
        QString from, password;
        int result;
        QString text;
    } cases[] = {
        { "a normal file", plain, QString(), 1, QStringLiteral("Quarterly Report") },
        { "a wrong password", locked, QStringLiteral("nope"), 0, QString() },
        { "no password", locked, QString(), 0, QString() },
        { "the right password", locked, QStringLiteral("secret"), 1, QStringLiteral("Locked Text") },
        { "a Latin-1 password", latin1, QStringLiteral("é"), 1, QStringLiteral("Second Page") },
        { "printing not allowed", noPrint, QString(), -1, QString() },
    };
    // Counts the files written and also names the next one. It moves on after a success only, so a
    // refused case and the case after it share a name: the wrong password, no password and the
    // right password all aim at flat1.pdf. A file left by a refusal would thus stand in the way of
    // the next export.
    int made = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString to = target(QStringLiteral("flat%1.pdf").arg(made));
        EXPECT_EQ(flatten(c.from, to, c.password), c.result);
        EXPECT_EQ(QFileInfo::exists(to), c.result == 1);
        if (c.result != 1) continue;
        ++made;
        expectFlattened(to, c.text);
    }
    // Three of the six cases succeed, so Out holds three files; any partial file from a refusal
    // would raise the count.
    EXPECT_EQ(treeOf(out).size(), made) << treeOf(out).join(QLatin1Char(' ')).toStdString();
}

TEST_F(FlattenExportTest, FailedWritesLeaveNothing)
{
    // In the child this makes the one limited export and ends the test. It has to stay ahead of
    // everything else, or the child would build its own files and start children in turn.
    if (isLimitedChild()) return;
    // A page whose content is large and does not compress.
    QByteArray noise;
    // A fixed seed gives the same bytes on each run, so the file size, and with it the point where
    // the limit strikes, does not vary.
    quint32 seed = 12345;
    // About a million random decimal digits. Each carries some 3.3 bits, so even well compressed
    // they need more than 400 KB, far beyond the 128 KB allowed to the child below.
    for (int i = 0; i < (1 << 20); ++i) {
        seed = seed * 1103515245u + 12345u;
        noise.append(static_cast<char>('0' + ((seed >> 16) % 10)));
    }
    PdfBuilder b;
    DocumentSpec spec;
    // The digits sit behind a percent sign, which makes them a PDF comment up to the line break.
    // They add size without drawing anything, and the text after them stays readable.
    spec.pages = { PageSpec().withContent("% " + noise + "\nBT /F1 24 Tf 72 700 Td (Big) Tj ET") };
    const QString big = source(QStringLiteral("Big.pdf"), spec, b);
    // A plain file where the next export needs a folder, so its destination cannot be created.
    ASSERT_TRUE(TestSupport::writeFile(QDir(out).filePath(QStringLiteral("file")), "a file"));
    ASSERT_TRUE(TestSupport::writeFile(target(QStringLiteral("taken.pdf")), "mine"));

    EXPECT_EQ(flatten(big, QDir(out).filePath(QStringLiteral("file/flat.pdf"))), -3);
    // An existing destination is refused and not overwritten; the next line checks that its
    // content is unchanged.
    EXPECT_EQ(flatten(big, target(QStringLiteral("taken.pdf"))), -3);
    EXPECT_EQ(TestSupport::readFile(target(QStringLiteral("taken.pdf"))), "mine");
    EXPECT_EQ(flattenInLimitedChild(QStringLiteral("FailedWritesLeaveNothing"), big, target(), 128 * 1024), -3);
    // Exactly the two files placed by hand are left, so none of the three failures has put
    // anything in Out.
    EXPECT_EQ(treeOf(out), (QStringList { QStringLiteral("file"), QStringLiteral("taken.pdf") }));
    // The same export without the limit is written whole.
    EXPECT_EQ(flatten(big, target()), 1);
    // The destination here is the one the limited child failed on. Since existing files are
    // refused, success also shows that the child left nothing there.
    expectFlattened(target(), QStringLiteral("Big"));
}

// Pages are written into the file as they are done: a write refused half-way through them
// (a full disk) ends the export with nothing at the destination and no temporary file left.
TEST_F(FlattenExportTest, AWriteRefusedHalfWayLeavesNothing)
{
    // The child stops here, before the sheets are built and before the drawers are installed.
    if (isLimitedChild()) return;
    PdfBuilder b;
    DocumentSpec spec;
    spec.pages.clear();
    quint32 seed = 777;
    // Thirty pages of 8192 random digits need at least about 3.4 KB each, some 100 KB together.
    // The 64 KB limit is therefore met between pages and not on the first one. The seed runs on
    // from page to page, so no two pages hold the same digits.
    for (int k = 1; k <= 30; ++k) {
        QByteArray digits;
        for (int i = 0; i < 8192; ++i) {
            seed = seed * 1103515245u + 12345u;
            digits.append(static_cast<char>('0' + ((seed >> 16) % 10)));
        }
        spec.pages.append(PageSpec().withContent("% " + digits + "\nBT /F1 24 Tf 72 700 Td (Sheet " + QByteArray::number(k) + ") Tj ET"));
    }
    // Page 4 gets an annotation with a comment, so the export also has a label to draw and a notes
    // page to add. The label is looked for at the end of the test.
    spec.pages[3].annotations << annotationBody("Square", QRectF(100, 100, 50, 50), "/C [1 0 0] /Contents (A square)");
    const QString from = source(QStringLiteral("Sheets.pdf"), spec, b);
    DrawerScope drawers;

    // About half of the pages fit under the limit.
    EXPECT_EQ(flattenInLimitedChild(QStringLiteral("AWriteRefusedHalfWayLeavesNothing"), from, target(), 64 * 1024), -3);
    // The count comes from the child's own temporary folder, which it reported after the failed
    // export.
    EXPECT_EQ(childTemporaryFiles, 0);
    EXPECT_TRUE(treeOf(out).isEmpty()) << treeOf(out).join(QLatin1Char(' ')).toStdString();
    // A destination that cannot be made, once the pages are drawn.
    ASSERT_TRUE(TestSupport::writeFile(QDir(out).filePath(QStringLiteral("file")), "a file"));
    // The folder part of this path is a plain file. The working files made in this process must be
    // cleaned up here as well, which the next line checks.
    EXPECT_EQ(flatten(from, QDir(out).filePath(QStringLiteral("file/flat.pdf"))), -3);
    EXPECT_TRUE(treeOf(AppPaths::tmp()).isEmpty()) << treeOf(AppPaths::tmp()).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(treeOf(out), QStringList { QStringLiteral("file") });
    // Without the limit the file is written whole, and bigger than the limit.
    ASSERT_EQ(flatten(from, target()), 1);
    expectFlattened(target(), QStringLiteral("Sheet 30"));
    // Shows that the limit really was smaller than the finished file, so the failure above came
    // from running out of room.
    EXPECT_GT(QFileInfo(target()).size(), 64 * 1024);
    // The label is written as "4 - 1", page then note. Spaces are removed first because readers
    // place them differently in small text.
    EXPECT_TRUE(textOf(target(), 4).remove(QLatin1Char(' ')).contains(QStringLiteral("4-1")));
    EXPECT_TRUE(treeOf(AppPaths::tmp()).isEmpty());
}

TEST_F(FlattenExportTest, PagesAreUnrotatedAtTheOriginAndLookAsTheyDid)
{
    // A page with a mark in its top left corner (as shown) and a crop box away from the origin.
    const QByteArray content = "0 0 1 rg 20 660 100 100 re f BT /F1 24 Tf 150 600 Td (Upright) Tj ET";
    // The expected box is the crop size of 592 by 772, moved to the origin, with the sides swapped
    // for quarter turns. Rotations outside 0 to 270 are brought into range first: -90 acts as 270,
    // and 450 as 90.
    struct Case {
        int rotation;
        QList<double> box;
    } cases[] = {
        { 0, { 0, 0, 592, 772 } }, { 90, { 0, 0, 772, 592 } }, { 180, { 0, 0, 592, 772 } }, { 270, { 0, 0, 772, 592 } },
        { -90, { 0, 0, 772, 592 } }, { 450, { 0, 0, 772, 592 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rotation);
        DocumentSpec spec;
        // The crop box runs from (10, 10) to (602, 782), so the export has to shift the content as
        // well as turn it. The blue mark lies near one corner, which makes a wrong turn or shift
        // visible.
        spec.pages = { PageSpec().withContent(content).withCropBox(QRectF(10, 10, 592, 772)).withRotation(c.rotation) };
        const QString from = source(QStringLiteral("Turned%1.pdf").arg(c.rotation), spec);
        const QString to = target(QStringLiteral("turned%1.pdf").arg(c.rotation));
        ASSERT_EQ(flatten(from, to), 1);
        expectFlattened(to, QStringLiteral("Upright"));
        const QJsonObject page = objectsOf(to).page(0);
        EXPECT_EQ(numbers(page.value(QStringLiteral("/MediaBox"))), c.box);
        // The turn and the crop now live in the content and the media box. An entry that stayed
        // would be applied a second time by the reader.
        EXPECT_FALSE(page.contains(QStringLiteral("/Rotate")));
        EXPECT_FALSE(page.contains(QStringLiteral("/CropBox")));
        // The source is rendered with its own rotation and crop, the copy with neither, and the
        // two pictures must match.
        EXPECT_EQ(differingPixels(renderPage(from, 1), renderPage(to, 1)), 0);
    }
    // The plain 612 x 792 page at 90 degrees.
    DocumentSpec spec;
    // The same check without a crop box, where the page size itself is what gets swapped.
    spec.pages = { PageSpec().withText(QStringLiteral("Letter")).withRotation(90) };
    const QString from = source(QStringLiteral("Letter.pdf"), spec);
    ASSERT_EQ(flatten(from, target(QStringLiteral("letter.pdf"))), 1);
    EXPECT_EQ(numbers(objectsOf(target(QStringLiteral("letter.pdf"))).page(0).value(QStringLiteral("/MediaBox"))),
              (QList<double> { 0, 0, 792, 612 }));
    EXPECT_EQ(differingPixels(renderPage(from, 1), renderPage(target(QStringLiteral("letter.pdf")), 1)), 0);
}

TEST_F(FlattenExportTest, ProgressIsToldPerPage)
{
    const QString from = QDir(library->rootPath()).filePath(QStringLiteral("Four.pdf"));
    ASSERT_TRUE(TestSupport::writeFile(from, simplePdf(4)));
    EXPECT_EQ(flatten(from, target()), 1);
    // The pages fill the second half of the scale: page i of n reports 0.5 + 0.5 * i / n, so four
    // pages give steps of 0.125 and end at 1. These fractions are exact in binary, so comparing
    // floats for equality is fine here.
    EXPECT_EQ(progress, (QList<float> { 0.625f, 0.75f, 0.875f, 1.0f }));
    expectFlattened(target(), QStringLiteral("Page 4"));
}

TEST_F(FlattenExportTest, AnnotationsAreDrawnWhereTheyWere)
{
    // A square whose appearance (green) goes through its /BBox and /Matrix onto its /Rect,
    // on a page turned by 90 degrees.
    PdfBuilder b;
    // The /Matrix doubles the 50 by 25 box to 100 by 50, exactly the size of the square's /Rect. A
    // writer that ignored the matrix, or applied it a second time after fitting the box, would
    // cover the wrong area.
    const int form = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 50 25] /Matrix [2 0 0 2 0 0]", "0 1 0 rg 0 0 50 25 re f");
    DocumentSpec spec;
    spec.pages = { PageSpec().withText(QStringLiteral("Annotated")).withRotation(90) };
    spec.pages[0].annotations << annotationBody("Square", QRectF(100, 100, 100, 50), "/AP << /N " + ref(form) + " >>");
    // A reply with an appearance of its own is never drawn. (Objects: the form 1, the catalog
    // 2, the page node 3, the font 4, the page 5 and its content 6, the square 7.)
    spec.pages[0].annotations << annotationBody("Text", QRectF(400, 400, 100, 50), "/IRT 7 0 R /Contents (Reply) /AP << /N " + ref(form) + " >>");
    const QString from = source(QStringLiteral("Annotated.pdf"), spec, b);

    // Without a drawer the stored appearance is placed as other readers place it.
    ASSERT_EQ(flatten(from, target(QStringLiteral("stored.pdf"))), 1);
    expectFlattened(target(QStringLiteral("stored.pdf")), QStringLiteral("Annotated"));
    const QImage original = renderPage(from, 1);
    const QImage stored = renderPage(target(QStringLiteral("stored.pdf")), 1);
    // Page point (150, 125) is shown at (125, 150) on the turned page.
    EXPECT_TRUE(isColor(original.pixel(125, 150), qRgb(0, 255, 0)));
    // Turned by 90 degrees, page point (x, y) is shown at pixel (y, x). The /Rect [100 100 200
    // 150] thus covers pixels 100 to 150 across and 100 to 200 down, and the compared cut-out adds
    // ten pixels around it.
    EXPECT_EQ(differingPixels(original.copy(90, 90, 70, 120), stored.copy(90, 90, 70, 120)), 0);
    // Page point (450, 425) of the reply.
    EXPECT_TRUE(isColor(stored.pixel(425, 450), qRgb(255, 255, 255)));

    // With a drawer the drawer draws it, for a flattened copy.
    DrawerScope drawers;
    // The same file again, now with a drawer. Red in place of the stored green shows that a drawer
    // takes precedence over the appearance in the file.
    ASSERT_EQ(flatten(from, target(QStringLiteral("drawn.pdf"))), 1);
    EXPECT_TRUE(drawers.flattening);
    expectFlattened(target(QStringLiteral("drawn.pdf")), QStringLiteral("Annotated"));
    const QImage drawn = renderPage(target(QStringLiteral("drawn.pdf")), 1);
    EXPECT_TRUE(isColor(drawn.pixel(125, 150), qRgb(255, 0, 0)));
    // This and the next point lie two pixels inside opposite corners of the square, and the two
    // after them five pixels outside its right and lower edges. Together they pin down position
    // and size on the turned page.
    EXPECT_TRUE(isColor(drawn.pixel(102, 102), qRgb(255, 0, 0)));
    EXPECT_TRUE(isColor(drawn.pixel(148, 198), qRgb(255, 0, 0)));
    EXPECT_TRUE(isColor(drawn.pixel(155, 150), qRgb(255, 255, 255)));
    EXPECT_TRUE(isColor(drawn.pixel(125, 205), qRgb(255, 255, 255)));
    EXPECT_TRUE(isColor(drawn.pixel(425, 450), qRgb(255, 255, 255)));
}

TEST_F(FlattenExportTest, WatermarkLiesUnderOrOverTheContentUpright)
{
    DocumentSpec spec;
    // The content paints the whole page black. A mark underneath is then invisible although its
    // text is still in the file, which tells the two positions apart.
    spec.pages = { PageSpec().withContent("0 g 0 0 612 792 re f").withRotation(90) };
    const QString from = source(QStringLiteral("Dark.pdf"), spec);
    // Counts nearly red pixels, with a wide tolerance so that the soft edges of the letters count
    // too.
    auto redPixels = [](const QImage &image) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (isColor(image.pixel(x, y), qRgb(255, 0, 0), 80)) ++count;
        return count;
    };
    struct Case {
        const char *what;
        QVariant location;
        bool visible;
    } cases[] = {
        { "behind", QVariantList { true }, false },
        { "in front", QVariantList { false }, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QVariantMap settings { { QStringLiteral("content"), QStringLiteral("CONFIDENTIAL") },
                                     { QStringLiteral("color"), QVariantList { 1.0, 0.0, 0.0 } },
                                     { QStringLiteral("location"), c.location } };
        const WatermarkScope watermarks;
        EXPECT_EQ(QYLDrawerFactory::watermarkForDict(settings)->location(), c.visible ? 1 : 0);
        // The first two letters of the case name give be.pdf and in.pdf, since an existing
        // destination would be refused.
        const QString to = target(QStringLiteral("%1.pdf").arg(QLatin1String(c.what).left(2)));
        ASSERT_EQ(flatten(from, to, QString(), settings), 1);
        expectFlattened(to, QStringLiteral("CONFIDENTIAL"));
        // Visibility is judged from pixels, while the text check above passes in both cases
        // because covered text can still be extracted.
        EXPECT_EQ(redPixels(renderPage(to, 1)) > 100, c.visible);
        // Upright on the turned page: the word runs across the page.
        const QString boxes = QString::fromUtf8(run(QStringLiteral("pdftotext"), { QStringLiteral("-bbox"), to, QStringLiteral("-") }));
        // Captures the word's box as left, top, right and bottom, counted from the upper left
        // corner of the shown page.
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">CONFIDENTIAL"))
                                              .match(boxes);
        ASSERT_TRUE(m.hasMatch()) << boxes.toStdString();
        // An upright word of twelve letters is much wider than high. Had it turned with the page,
        // its box would be taller than wide.
        EXPECT_GT(m.captured(3).toDouble() - m.captured(1).toDouble(), 3 * (m.captured(4).toDouble() - m.captured(2).toDouble()));
    }
}

namespace {

// Annotation objects of one's own on a page, listed in its /Annots.
QByteArray annotsEntry(const QList<int> &numbers)
{
    // Builds the page's /Annots from object numbers, so a test can add annotations to the builder
    // itself, know their numbers, and let a reply point to its note.
    QByteArray entry = "/Annots [";
    for (int n : numbers) entry += ' ' + ref(n);
    return entry + " ]";
}

// Leaves out /P, so these notes do not name their page; they belong to it through the page's
// /Annots alone.
QByteArray note(const QRectF &r, const QByteArray &extra)
{
    return "<< /Type /Annot /Subtype /Text /Rect [" + QByteArray::number(r.left()) + ' ' + QByteArray::number(r.top()) + ' '
           + QByteArray::number(r.right()) + ' ' + QByteArray::number(r.bottom()) + "] " + extra + " >>";
}

} // namespace

// Pages of one size share a drawing of the watermark: on pages of several sizes, turned ones
// among them, each page has it in its own middle.
TEST_F(FlattenExportTest, AWatermarkSitsInTheMiddleOfPagesOfEverySize)
{
    DocumentSpec spec;
    // Sizes repeat out of order, and page 4 is the 400 by 300 sheet turned, shown as 300 by 400. A
    // drawing reused by unturned size, or taken from the page before, would be off centre on at
    // least one page.
    spec.pages = { PageSpec().withText(QStringLiteral("One")), PageSpec().withText(QStringLiteral("Two")).withSize({ 400, 300 }),
                   PageSpec().withText(QStringLiteral("Three")), PageSpec().withText(QStringLiteral("Four")).withSize({ 400, 300 }).withRotation(90),
                   PageSpec().withText(QStringLiteral("Five")).withSize({ 400, 300 }) };
    const QString from = source(QStringLiteral("Sizes.pdf"), spec);
    const WatermarkScope watermarks;
    const QVariantMap settings { { QStringLiteral("content"), QStringLiteral("MIDDLE") },
                                 { QStringLiteral("color"), QVariantList { 1.0, 0.0, 0.0 } },
                                 { QStringLiteral("location"), QVariantList { false } } };
    ASSERT_EQ(flatten(from, target(), QString(), settings), 1);
    expectFlattened(target(), QStringLiteral("Five"));
    // The sizes as shown, after rotation, which is how pdftotext measures its boxes.
    const QSizeF sizes[] = { { 612, 792 }, { 400, 300 }, { 612, 792 }, { 300, 400 }, { 400, 300 } };
    for (int k = 1; k <= 5; ++k) {
        SCOPED_TRACE(k);
        const QString boxes = QString::fromUtf8(run(QStringLiteral("pdftotext"), { QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(k),
                                                                                   QStringLiteral("-l"), QString::number(k), target(), QStringLiteral("-") }));
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">MIDDLE"))
                                              .match(boxes);
        ASSERT_TRUE(m.hasMatch()) << boxes.toStdString();
        // The centre of the word's box is compared with the centre of the page: on page 4 that is
        // (150, 200), on page 5 (200, 150). The tolerances of 3 and 6 points are far smaller than
        // the 50 points between those centres.
        EXPECT_NEAR((m.captured(1).toDouble() + m.captured(3).toDouble()) / 2, sizes[k - 1].width() / 2, 3);
        EXPECT_NEAR((m.captured(2).toDouble() + m.captured(4).toDouble()) / 2, sizes[k - 1].height() / 2, 6);
    }
}

TEST_F(FlattenExportTest, NotesAreLabelledAndListed)
{
    // A real picture on disk, which the comment below tries to pull into the export through an
    // image tag.
    const QString secret = QDir(TestSupport::home()).filePath(QStringLiteral("secret.png"));
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(secret));
    // If the notes page took the comment as HTML, the bold tags would vanish and the picture would
    // be loaded. Both are checked further down.
    const QByteArray trap = "<b>x</b><img src=\"" + QUrl::fromLocalFile(secret).toEncoded() + "\">";

    PdfBuilder b;
    // This note and the highlight carry no comment. Page 1 must still get one label, 1 - 1, and no
    // second one.
    const int textNote = b.add(note(QRectF(100, 600, 20, 20), ""));
    const int highlight = b.add("<< /Type /Annot /Subtype /Highlight /Rect [100 500 200 520] /QuadPoints [100 520 200 520 100 500 200 500] >>");
    const int square = b.add("<< /Type /Annot /Subtype /Square /Rect [300 300 350 350] /Contents (Square comment) /T (Ann) "
                             "/CreationDate (D:20240305143000Z) >>");
    const int first = b.add(note(QRectF(100, 600, 20, 20), "/Contents (First note) /T (Ann)"));
    // The text is written as an escaped PDF string, so its special characters reach the file
    // unchanged.
    const int second = b.add(note(QRectF(300, 600, 20, 20), "/Contents " + literalString(trap) + " /T (Ann)"));
    // The reply points to the second note through /IRT. It must be listed under that note with its
    // own author and date, and must not use up a number of its own.
    const int reply = b.add(note(QRectF(300, 600, 20, 20), "/Contents (A reply) /T (Bob) /IRT " + ref(second)
                                                                  + " /CreationDate (D:20240306090000Z)"));
    DocumentSpec spec;
    spec.pages = { PageSpec().withText(QStringLiteral("One")).withExtraEntries(annotsEntry({ textNote, highlight })),
                   PageSpec().withText(QStringLiteral("Two")).withExtraEntries(annotsEntry({ square })),
                   PageSpec().withText(QStringLiteral("Three")).withSize({ 500, 700 }).withExtraEntries(annotsEntry({ first, second, reply })) };
    const QString from = source(QStringLiteral("Notes.pdf"), spec, b);
    DrawerScope drawers;

    ASSERT_EQ(flatten(from, target()), 1);
    expectFlattened(target(), QStringLiteral("Three"));
    const Objects objects = objectsOf(target());
    // Three source pages and one page of notes.
    ASSERT_EQ(objects.pageRefs().size(), 4);
    // The notes page has the size of page 3, the last source page, and not the letter size of the
    // first two.
    EXPECT_EQ(numbers(objects.page(3).value(QStringLiteral("/MediaBox"))), (QList<double> { 0, 0, 500, 700 }));
    // Readers guess the spaces of small text: labels are compared without them.
    auto squeezed = [](QString text) { return text.remove(QLatin1Char(' ')).replace(QLatin1Char('\n'), QString()); };
    const QString one = squeezed(textOf(target(), 1)), three = squeezed(textOf(target(), 3)), notes = squeezed(textOf(target(), 4));
    EXPECT_TRUE(one.contains(QStringLiteral("1-1")));
    EXPECT_FALSE(one.contains(QStringLiteral("1-2")));
    EXPECT_TRUE(squeezed(textOf(target(), 2)).contains(QStringLiteral("2-1")));
    EXPECT_TRUE(three.contains(QStringLiteral("3-1")));
    EXPECT_TRUE(three.contains(QStringLiteral("3-2")));
    EXPECT_FALSE(three.contains(QStringLiteral("3-3")));
    // In order: each note with its label, author and comment, the reply right after its note.
    const QStringList order { QStringLiteral("Notes"), QStringLiteral("1-1"), QStringLiteral("2-1AnnMar05,2024"),
                              QStringLiteral("Squarecomment"), QStringLiteral("3-1Ann"), QStringLiteral("Firstnote"),
                              QStringLiteral("3-2Ann"), QStringLiteral("<b>x</b><imgsrc=\""), QStringLiteral("secret.png\">"),
                              QStringLiteral("\u270EBobMar06,2024"), QStringLiteral("Areply") };
    // Each search starts where the last piece was found, so the pieces must appear in this order.
    // When one is not found the position stays put, and the rest are still checked.
    qsizetype at = 0;
    for (const QString &piece : order) {
        const qsizetype found = notes.indexOf(piece, at);
        EXPECT_GE(found, at) << piece.toStdString() << "\n" << notes.toStdString();
        if (found >= 0) at = found;
    }
    // Page 3 has three annotations but two numbers, since the reply goes without one.
    EXPECT_FALSE(notes.contains(QStringLiteral("3-3")));
    // The comment's markup is text: no image was read into the file.
    for (const QString &key : objects.all.keys()) EXPECT_NE(objects.value(key).toObject().value(QStringLiteral("/Subtype")).toString(), QStringLiteral("/Image"));

    // Notes left out: no labels, no notes pages.
    UserDefaults::standard().setBool(QStringLiteral("QYLNoteExportOption"), true);
    // With the option set to true the copy has just the three source pages, although the notes are
    // still in the source.
    ASSERT_EQ(flatten(from, target(QStringLiteral("bare.pdf"))), 1);
    EXPECT_EQ(objectsOf(target(QStringLiteral("bare.pdf"))).pageRefs().size(), 3);
    EXPECT_FALSE(textOf(target(QStringLiteral("bare.pdf"))).contains(QStringLiteral("3 - 1")));
}

TEST_F(FlattenExportTest, ATallEntryMakesItsNotesPageTaller)
{
    QByteArray words;
    // 1500 numbered words make an entry several times the height of a 300 point page. The first
    // and last word show later whether it was cut.
    for (int i = 0; i < 1500; ++i) words += "word" + QByteArray::number(i) + ' ';
    PdfBuilder b;
    const int first = b.add(note(QRectF(100, 600, 20, 20), "/Contents (Short) /T (Ann)"));
    const int tall = b.add(note(QRectF(200, 600, 20, 20), "/Contents (" + words + ") /T (Ann)"));
    DocumentSpec spec;
    spec.pages = { PageSpec().withText(QStringLiteral("Page")).withSize({ 400, 300 }).withExtraEntries(annotsEntry({ first, tall })) };
    const QString from = source(QStringLiteral("Tall.pdf"), spec, b);
    DrawerScope drawers;
    ASSERT_EQ(flatten(from, target()), 1);
    expectFlattened(target(), QStringLiteral("word1499"));
    const Objects objects = objectsOf(target());
    // The short note on a page of the page's size, the tall one alone on a taller page.
    ASSERT_EQ(objects.pageRefs().size(), 3);
    EXPECT_EQ(numbers(objects.page(1).value(QStringLiteral("/MediaBox"))), (QList<double> { 0, 0, 400, 300 }));
    const QList<double> tallBox = numbers(objects.page(2).value(QStringLiteral("/MediaBox")));
    ASSERT_EQ(tallBox.size(), 4);
    // The width stays that of the source page while the height grows to hold the entry, so the
    // text is neither split nor shrunk.
    EXPECT_EQ(tallBox[2], 400);
    EXPECT_GT(tallBox[3], 600);
    EXPECT_TRUE(textOf(target(), 2).contains(QStringLiteral("Short")));
    EXPECT_TRUE(textOf(target(), 3).contains(QStringLiteral("word0")));
    // First and last word on the same page show that the entry was kept whole.
    EXPECT_TRUE(textOf(target(), 3).contains(QStringLiteral("word1499")));
}

// Notes pages break where measuring each candidate page text whole breaks them: entries of
// many lengths, replies among them, one too tall for a page, on small pages.
TEST_F(FlattenExportTest, NotesPagesBreakWhereTheWholeTextOverflows)
{
    // What the test needs to rebuild an entry's HTML. Replies leave the label empty because they
    // are not numbered.
    struct Entry {
        QString label, author, comment;
        bool reply = false;
    };
    QList<Entry> entries;
    PdfBuilder b;
    DocumentSpec spec;
    spec.pages.clear();
    for (int k = 1; k <= 3; ++k) {
        QList<int> annots;
        // Six notes per page, with a reply after every second one, give 27 entries in all, kept in
        // the order in which they should be listed.
        for (int n = 1; n <= 6; ++n) {
            // The first word names the entry and is searched for later. Both numbers have a single
            // digit, so no name is the beginning of another.
            QString comment = QStringLiteral("alpha%1x%2").arg(k).arg(n);
            // Spreads the lengths between 0 and 39 words: page 1, note 1 gets (7 + 13) % 40 = 20.
            // Note 3 of page 2 gets 13 + 400 = 413, too many for one page of 300 points.
            const int words = (k * 7 + n * 13) % 40 + (k == 2 && n == 3 ? 400 : 0);
            for (int w = 0; w < words; ++w) comment += QStringLiteral(" word");
            const int number = b.add(note(QRectF(40 * n, 200, 20, 20), "/Contents (" + comment.toLatin1() + ") /T (Ann)"));
            annots << number;
            entries.append({ QStringLiteral("%1 - %2").arg(k).arg(n), QStringLiteral("Ann"), comment });
            if (n % 2 == 0) {
                const QString answer = QStringLiteral("reply%1x%2 with a few more words").arg(k).arg(n);
                annots << b.add(note(QRectF(40 * n, 200, 20, 20), "/Contents (" + answer.toLatin1() + ") /T (Bob) /IRT " + ref(number)));
                entries.append({ QString(), QStringLiteral("Bob"), answer, true });
            }
        }
        spec.pages.append(PageSpec().withText(QStringLiteral("Page %1").arg(k)).withSize({ 400, 300 }).withExtraEntries(annotsEntry(annots)));
    }
    const QString from = source(QStringLiteral("ManyNotes.pdf"), spec, b);
    DrawerScope drawers;
    ASSERT_EQ(flatten(from, target()), 1);
    expectFlattened(target(), QStringLiteral("alpha3x6"));

    // The notes pages as the whole page text, measured again for every candidate entry, breaks
    // them (the entries' HTML as the notes pages write it; no dates here).
    auto html = [](const Entry &e) {
        // The markup, paddings and font sizes must match what the export writes, because the page
        // breaks depend on the measured height. A change to the notes layout has to be repeated
        // here.
        if (e.reply)
            return QStringLiteral("<p style=\"padding-left:17px;\"><span style=\"text-decoration: underline; font-size: x-small;\">\u270E %1 </span>"
                                  "<br /><span style=\"font-size: small;\">%2&nbsp;</span></p>").arg(e.author, e.comment);
        return QStringLiteral("<p><span style=\"font-size: x-small;\">%1 <span style=\"text-decoration: underline;\">%2 </span></span></p>"
                              "<div style=\"font-size: small; padding-left:17px; padding-top:-10px;padding-bottom:10px;\">%3&nbsp;</div>")
            .arg(e.label, e.author, e.comment);
    };
    auto height = [](const QString &text) {
        // Measures with the same text document class at a width of 300 points, the 400 point page
        // less 100 for margins, and with no margin of the document's own.
        QYLTextDocument document;
        document.setDocumentMargin(0);
        document.setHtml(text);
        document.setTextWidth(300);
        return document.documentLayout()->documentSize().height();
    };
    // Starts with one empty page, so the first entry has a page to go to.
    QList<QStringList> expected { {} };
    QString current = QStringLiteral("<body>");
    for (const Entry &e : entries) {
        const QString word = e.comment.section(QLatin1Char(' '), 0, 0);
        // An entry opens a new page when the text with it would be higher than 190 points, since
        // 110 of the 300 are kept for the rest of the page.
        if (height(current + html(e) + QStringLiteral("</body>")) + 110 > 300) {
            // At the very first entry the page is still empty, so even an oversized entry stays on
            // it and no blank page comes first. Later, a tall entry starts its own page, and the
            // next entry overflows that one and moves on.
            if (current != QStringLiteral("<body>")) expected.append(QStringList());
            current = QStringLiteral("<body>") + html(e);
        } else {
            current += html(e);
        }
        expected.last().append(word);
    }
    // Makes sure the lengths really cause several breaks; with one or two pages the comparison
    // would prove little.
    ASSERT_GE(expected.size(), 4);
    const Objects objects = objectsOf(target());
    QString report;
    for (const QStringList &page : expected) report += page.join(QLatin1Char(' ')) + QLatin1Char('\n');
    ASSERT_EQ(objects.pageRefs().size(), 3 + expected.size()) << report.toStdString() << textOf(target()).toStdString();
    QStringList all;
    for (const QStringList &page : expected) all += page;
    for (int i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // The notes pages follow the three source pages, so the first of them is page 4.
        const QString text = textOf(target(), 4 + i);
        // Looks for every entry's first word on every notes page. An entry on the wrong page thus
        // fails twice, where it is absent and where it should not be.
        for (const QString &word : all) EXPECT_EQ(text.contains(word), expected[i].contains(word)) << word.toStdString();
    }
}

TEST_F(FlattenExportTest, OutlineIsCopiedByPageReference)
{
    // The child makes its limited export of the outlined file and stops here.
    if (isLimitedChild()) return;
    // Builder objects 1..5, then the catalog (6), page node (7), font (8), and each text page
    // followed by its content stream: pages 9, 11, 13.
    auto outlineSpec = [](PdfBuilder &b, const QByteArray &catalogKey) {
        // The numbers are reserved first because the entries refer to each other in both
        // directions. The destinations below name pages 9, 11 and 13 by hand, so another object in
        // the builder would break them.
        const int root = b.reserve(), intro = b.reserve(), lost = b.reserve(), kid = b.reserve(), last = b.reserve();
        b.set(root, "<< /Type /Outlines /First " + ref(intro) + " /Last " + ref(last) + " >>");
        b.set(intro, "<< /Title (Intro) /Parent " + ref(root) + " /Next " + ref(lost) + " /Dest [9 0 R /Fit] >>");
        // The destination is a name that the file does not define. The entry must be kept with its
        // title and its child, but without a destination.
        b.set(lost, "<< /Title (Lost) /Parent " + ref(root) + " /Prev " + ref(intro) + " /Next " + ref(last) + " /First " + ref(kid)
                        + " /Last " + ref(kid) + " /Dest (nowhere) >>");
        b.set(kid, "<< /Title (Kid) /Parent " + ref(lost) + " /Dest [11 0 R /XYZ 0 700 0] >>");
        b.set(last, "<< /Title (End) /Parent " + ref(root) + " /Prev " + ref(lost) + " /Dest [13 0 R /Fit] >>");
        DocumentSpec spec;
        spec.pages = { PageSpec().withText(QStringLiteral("A")), PageSpec().withText(QStringLiteral("B")), PageSpec().withText(QStringLiteral("C")) };
        // The same tree hangs under /Outlines or under /Bookmarks, depending on the caller; the
        // second is read only when the outline option is set.
        spec.extraCatalogEntries = "/" + catalogKey + ' ' + ref(root);
        return spec;
    };
    PdfBuilder withOutline;
    const QString outlined = source(QStringLiteral("Outlined.pdf"), outlineSpec(withOutline, "Outlines"), withOutline);
    PdfBuilder withBookmarks;
    const QString bookmarked = source(QStringLiteral("Bookmarked.pdf"), outlineSpec(withBookmarks, "Bookmarks"), withBookmarks);

    auto titlesAndPages = [](const QString &path) {
        const Objects objects = objectsOf(path);
        const QStringList pages = objects.pageRefs();
        QStringList found;
        // Walks the entries through /First and /Next and writes each as title and page index, with
        // one > per level. The depth check bounds the nesting it follows.
        std::function<void(const QString &, int)> walk = [&](const QString &first, int depth) {
            for (QString item = first; !item.isEmpty() && depth < 5;) {
                const QJsonObject entry = objects.dict(item);
                const QJsonArray dest = entry.value(QStringLiteral("/Dest")).toArray();
                // qpdf's JSON puts u: in front of text strings, and those two characters are
                // dropped.
                QString text = entry.value(QStringLiteral("/Title")).toString().mid(2);
                // Looks the destination up among the copy's own pages. A reference carried over
                // from the source without translation would give -1 or a wrong index.
                text += QLatin1Char(':') + (dest.isEmpty() ? QStringLiteral("none") : QString::number(pages.indexOf(dest.at(0).toString())));
                if (entry.contains(QStringLiteral("/A"))) text += QStringLiteral(":action");
                found << QString(depth, QLatin1Char('>')) + text;
                walk(entry.value(QStringLiteral("/First")).toString(), depth + 1);
                item = entry.value(QStringLiteral("/Next")).toString();
            }
        };
        const QString root = objects.catalog().value(QStringLiteral("/Outlines")).toString();
        if (!root.isEmpty()) walk(objects.dict(root).value(QStringLiteral("/First")).toString(), 0);
        return found;
    };
    const QStringList expected { QStringLiteral("Intro:0"), QStringLiteral("Lost:none"), QStringLiteral(">Kid:1"), QStringLiteral("End:2") };

    ASSERT_EQ(flatten(outlined, target(QStringLiteral("outlined.pdf"))), 1);
    expectFlattened(target(QStringLiteral("outlined.pdf")), QStringLiteral("C"));
    // Lost keeps its place and its child although its own target does not resolve, and the others
    // point to the matching pages of the copy.
    EXPECT_EQ(titlesAndPages(target(QStringLiteral("outlined.pdf"))), expected);

    ASSERT_EQ(flatten(bookmarked, target(QStringLiteral("plain.pdf"))), 1);
    // Without the option the /Bookmarks tree is ignored, so this copy has no outline. Its size is
    // used below as the measure of a file without one.
    EXPECT_FALSE(objectsOf(target(QStringLiteral("plain.pdf"))).catalog().contains(QStringLiteral("/Outlines")));
    UserDefaults::standard().setBool(QStringLiteral("QYLOutlineExportOption"), true);
    ASSERT_EQ(flatten(bookmarked, target(QStringLiteral("bookmarks.pdf"))), 1);
    expectFlattened(target(QStringLiteral("bookmarks.pdf")), QStringLiteral("C"));
    EXPECT_EQ(titlesAndPages(target(QStringLiteral("bookmarks.pdf"))), expected);

    // When the outline cannot be written, the file is still written whole, without it.
    const qint64 without = QFileInfo(target(QStringLiteral("plain.pdf"))).size();
    // The limit leaves room for the pages plus 16 bytes, too little for the outline entries. The
    // result must still be 1, because the outline is an extra whose loss does not fail the export.
    EXPECT_EQ(flattenInLimitedChild(QStringLiteral("OutlineIsCopiedByPageReference"), outlined, target(QStringLiteral("limited.pdf")),
                                    without + 16),
              1);
    expectFlattened(target(QStringLiteral("limited.pdf")), QStringLiteral("C"));
    EXPECT_TRUE(titlesAndPages(target(QStringLiteral("limited.pdf"))).isEmpty());
    // The outlined, plain, bookmarks and limited files, with nothing partial beside them.
    EXPECT_EQ(treeOf(out).size(), 4) << treeOf(out).join(QLatin1Char(' ')).toStdString();
}

TEST_F(FlattenExportTest, AnOpenDocumentOfTheFileKeepsItsCache)
{
    DocumentSpec spec;
    spec.pages = { PageSpec().withText(QStringLiteral("Shared")) };
    spec.pages[0].annotations << annotationBody("Square", QRectF(50, 50, 40, 40), "/Contents (kept)");
    const QString from = source(QStringLiteral("Shared.pdf"), spec);
    DrawerScope drawers;

    const QYLPDFDocumentPtr viewer = QYLPDFDocument::create(from);
    // Loading the page and its annotations brings the viewer's cache database into being, as the
    // check below confirms. The export then finds a cache that belongs to an open document.
    ASSERT_EQ(viewer->loadPage(0)->annotations().size(), 1);
    const QString folder = QYLPDFDocument::cachedDirectoryPathForFileAtPath(from);
    const QString database = QYLPDFDocument::dbPathForFileAtPath(from);
    ASSERT_TRUE(QFileInfo::exists(database));

    // Only unchanged rows: the viewer's folder and database stay.
    ASSERT_EQ(flatten(from, target(QStringLiteral("unchanged.pdf"))), 1);
    EXPECT_TRUE(QFileInfo::exists(database));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // Point (53, 53) is just inside the square's lower left corner; subtracting from 792 turns the
    // page's upward y into the image's downward one.
    EXPECT_TRUE(isColor(renderPage(target(QStringLiteral("unchanged.pdf")), 1).pixel(53, 792 - 53), qRgb(255, 0, 0)));

    // A pending row of the viewer: the copy shows the annotation it holds.
    QYLPDFAnnotationPtr added = QYLPDFAnnotation::create(QStringLiteral("Square"));
    // The new annotation exists in the open document and not in the PDF file, so it can reach the
    // copy only through the viewer's pending changes.
    added->setObject(QVariantList { 300.0, 300.0, 400.0, 400.0 }, QStringLiteral("Rect"));
    ASSERT_TRUE(viewer->loadPage(0)->addAnnotation(added));
    ASSERT_EQ(flatten(from, target(QStringLiteral("pending.pdf"))), 1);
    const QImage pending = renderPage(target(QStringLiteral("pending.pdf")), 1);
    EXPECT_TRUE(isColor(pending.pixel(350, 792 - 350), qRgb(255, 0, 0)));
    EXPECT_TRUE(isColor(pending.pixel(53, 792 - 53), qRgb(255, 0, 0)));
    EXPECT_TRUE(QFileInfo::exists(database));
    // The export reads the pending row but must not save, drop or mark it as done: the viewer
    // still has both annotations and still reports a change.
    EXPECT_EQ(viewer->loadPage(0)->annotations().size(), 2);
    EXPECT_TRUE(viewer->hasChange());
}

TEST_F(FlattenExportTest, FormFieldsAreDrawnIntoThePage)
{
    PdfBuilder b;
    // The left half of the box is blue and the right half holds text. One rendering and one text
    // extraction then show that both kinds of content came across.
    const int form = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /F1 << /Type /Font "
                                 "/Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                                 "0 0 1 rg 0 0 50 20 re f BT /F1 12 Tf 55 5 Td (Filled) Tj ET");
    DocumentSpec spec;
    spec.pages = { PageSpec().withText(QStringLiteral("Form")) };
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Filled) /Rect [300 300 400 320] /P %PAGE% /AP << /N "
                                     + ref(form) + " >> >>";
    // The widget is object 7: the form is 1, then catalog, page node, font, page and content take
    // 2 to 6.
    spec.extraCatalogEntries = "/AcroForm << /Fields [7 0 R] >>";
    const QString from = source(QStringLiteral("Form.pdf"), spec, b);
    ASSERT_EQ(flatten(from, target()), 1);
    expectFlattened(target(), QStringLiteral("Form"));
    const QImage page = renderPage(target(), 1);
    // The blue half covers x from 300 to 350 and y from 300 to 320, so point (320, 310) lies well
    // inside it.
    EXPECT_TRUE(isColor(page.pixel(320, 792 - 310), qRgb(0, 0, 255)));
    // The field's value must still be text that can be extracted, not a picture of it.
    EXPECT_TRUE(textOf(target()).contains(QStringLiteral("Filled")));
}

TEST_F(FlattenExportTest, UnbalancedPageContentCannotMoveWhatIsDrawnOverIt)
{
    // Green, in front, so the mark cannot be mistaken for the red square or the blue content.
    const QVariantMap front { { QStringLiteral("content"), QStringLiteral("WM") },
                              { QStringLiteral("color"), QVariantList { 0.0, 1.0, 0.0 } },
                              { QStringLiteral("location"), QVariantList { false } } };
    // Both contents paint the blue square at 400 to 440: the first draws it at 200 to 220 under a
    // doubled scale that is never restored. One pixel check therefore serves both cases.
    struct Case {
        const char *what;
        QByteArray content;
    } cases[] = {
        { "a save left open", "q 2 0 0 2 0 0 cm 0 0 1 rg 200 200 20 20 re f" },
        { "restores without saves", "Q Q 0 0 1 rg 400 400 40 40 re f" },
    };
    DrawerScope drawers;
    const WatermarkScope watermarks;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        DocumentSpec spec;
        spec.pages = { PageSpec().withContent(c.content) };
        spec.pages[0].annotations << annotationBody("Square", QRectF(100, 100, 50, 50));
        const QString from = source(QStringLiteral("Unbalanced.pdf"), spec);
        const QString to = target(QStringLiteral("%1.pdf").arg(QLatin1String(c.what).left(3)));
        ASSERT_EQ(flatten(from, to, QString(), front), 1);
        expectFlattened(to, QStringLiteral("WM"));
        const QImage page = renderPage(to, 1);
        EXPECT_TRUE(isColor(page.pixel(420, 792 - 420), qRgb(0, 0, 255)));
        // If the doubled scale leaked out of the content, the annotation would land at 200 to 300.
        // Red at 110 and 140 and white at 160 show that it stays at 100 to 150.
        EXPECT_TRUE(isColor(page.pixel(110, 792 - 110), qRgb(255, 0, 0)));
        EXPECT_TRUE(isColor(page.pixel(140, 792 - 140), qRgb(255, 0, 0)));
        EXPECT_TRUE(isColor(page.pixel(160, 792 - 160), qRgb(255, 255, 255)));
        // Both cases write their source under the same name, so the first is cleared away before
        // the second.
        QFile::remove(from);
    }
}

TEST_F(FlattenExportTest, InheritedPageAttributesAreWrittenOn)
{
    PdfBuilder b;
    // The file is put together by hand because its page must lack the entries that normally stand
    // on the page itself.
    const int catalog = b.reserve(), pages = b.reserve(), page = b.reserve();
    const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    const int content = b.addStream({}, "0 0 1 rg 30 30 60 60 re f BT /F1 24 Tf 72 500 Td (Inherited) Tj ET");
    b.set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " >>");
    // Resources, both boxes and the rotation stand on the parent node alone. The copy has to look
    // them up there, or it would lose the font, the crop and the turn.
    b.set(pages, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 /Resources << /Font << /F1 " + ref(font)
                     + " >> >> /MediaBox [0 0 400 600] /CropBox [20 20 380 580] /Rotate 270 >>");
    b.set(page, "<< /Type /Page /Parent " + ref(pages) + " /Contents " + ref(content) + " >>");
    const QString from = QDir(library->rootPath()).filePath(QStringLiteral("Inherited.pdf"));
    ASSERT_TRUE(TestSupport::writeFile(from, b.build(catalog)));
    ASSERT_EQ(flatten(from, target()), 1);
    expectFlattened(target(), QStringLiteral("Inherited"));
    // The inherited crop box measures 360 by 560, and a turn of 270 degrees swaps the sides.
    EXPECT_EQ(numbers(objectsOf(target()).page(0).value(QStringLiteral("/MediaBox"))), (QList<double> { 0, 0, 560, 360 }));
    EXPECT_EQ(differingPixels(renderPage(from, 1), renderPage(target(), 1)), 0);
}

namespace {

// The image rows of `pdfimages -list` (the two header lines left out).
QStringList imagesOf(const QString &path)
{
    // An empty result means that the file holds no images, which is how a test can tell that text
    // was not turned into a picture.
    QStringList rows = QString::fromUtf8(run(QStringLiteral("pdfimages"), { QStringLiteral("-list"), path })).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return rows.mid(2);
}

// An appearance stream showing `text` in Helvetica over a 200 × 20 box.
int textAppearance(PdfBuilder &b, const QByteArray &text)
{
    // Returns the number of a form whose box has the same size as the widgets' /Rect in the test
    // below, so the text is placed without scaling.
    return b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /Helv << /Type /Font "
                       "/Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>",
                       "/Tx BMC BT /Helv 12 Tf 2 5 Td " + literalString(text) + " Tj ET EMC");
}

} // namespace

TEST_F(FlattenExportTest, FieldsWhoseWidgetsNameNoPageStayText)
{
    // Widgets without /P (it is optional): the page reference the form model gives them is
    // no change of theirs, so their stored appearance goes into the copy as it is.
    struct Case {
        const char *what;
        // The answer is cut at the percent signs into three parts, so neither dictionary may
        // contain one. The first part closes the form dictionary itself; the caller adds the end
        // of the catalog.
        std::function<QByteArray(PdfBuilder &, int page)> build;  // the catalog's /AcroForm and the page's /Annots
        QStringList texts;
    } cases[] = {
        { "a field and its widget in one",
          [](PdfBuilder &b, int) {
              const int ap = textAppearance(b, "Alice Example");
              const int w = b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Alice Example) /Rect [100 600 300 620] /AP << /N "
                                  + ref(ap) + " >> >>");
              return "/Fields [" + ref(w) + "] /DA (/Helv 12 Tf 0 g) >> %ANNOTS% [" + ref(w) + "]";
          },
          { QStringLiteral("Alice Example") } },
        { "a field with two widgets as kids",
          [](PdfBuilder &b, int) {
              // The field's number is reserved first because both widgets name it as their parent,
              // while its own body needs the numbers of the widgets.
              const int field = b.reserve();
              const int ap = textAppearance(b, "Springfield");
              // The field type and value stand on the parent, so the widget has little but its
              // place and appearance.
              const int w1 = b.add("<< /Type /Annot /Subtype /Widget /Parent " + ref(field) + " /Rect [100 500 300 520] /AP << /N " + ref(ap) + " >> >>");
              const int w2 = b.add("<< /Type /Annot /Subtype /Widget /Parent " + ref(field) + " /Rect [100 400 300 420] /AP << /N " + ref(ap) + " >> >>");
              b.set(field, "<< /FT /Tx /T (city) /V (Springfield) /Kids [" + ref(w1) + ' ' + ref(w2) + "] >>");
              return "/Fields [" + ref(field) + "] /DA (/Helv 12 Tf 0 g) >> %ANNOTS% [" + ref(w1) + ' ' + ref(w2) + "]";
          },
          { QStringLiteral("Springfield") } },
        { "a widget with /P beside one without",
          [](PdfBuilder &b, int page) {
              const int with = textAppearance(b, "Named Page");
              const int without = textAppearance(b, "No Page");
              // The page's number is reserved before this runs, so the widget can name a page
              // whose body is written later.
              const int w1 = b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (a) /V (Named Page) /P " + ref(page)
                                   + " /Rect [100 300 300 320] /AP << /N " + ref(with) + " >> >>");
              const int w2 = b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (b) /V (No Page) /Rect [100 200 300 220] /AP << /N "
                                   + ref(without) + " >> >>");
              return "/Fields [" + ref(w1) + ' ' + ref(w2) + "] >> %ANNOTS% [" + ref(w1) + ' ' + ref(w2) + "]";
          },
          { QStringLiteral("Named Page"), QStringLiteral("No Page") } },
        { "a checked box",
          [](PdfBuilder &b, int) {
              const int on = textAppearance(b, "Ticked");
              const int off = textAppearance(b, "Unticked");
              // The appearance is a choice of two streams, and /AS picks the one to show. The copy
              // must take the /Yes stream and leave the other out.
              const int w = b.add("<< /Type /Annot /Subtype /Widget /FT /Btn /T (box) /V /Yes /AS /Yes /Rect [100 100 300 120] /AP << /N << /Yes "
                                  + ref(on) + " /Off " + ref(off) + " >> >> >>");
              return "/Fields [" + ref(w) + "] >> %ANNOTS% [" + ref(w) + "]";
          },
          { QStringLiteral("Ticked") } },
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PdfBuilder b;
        const int catalog = b.reserve(), pages = b.reserve(), page = b.reserve();
        const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        const int content = b.addStream({}, "BT /F1 24 Tf 72 700 Td (Application Form) Tj ET");
        const QList<QByteArray> parts = c.build(b, page).split('%');  // form dict rest, "ANNOTS", annots
        ASSERT_EQ(parts.size(), 3);
        // The first part ends with its own closing brackets for the form, so those added here
        // close the catalog.
        b.set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " /AcroForm << " + parts[0] + " >>");
        b.set(pages, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
        b.set(page, "<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + ref(font)
                        + " >> >> /Contents " + ref(content) + " /Annots " + parts[2].trimmed() + " >>");
        const QString from = QDir(library->rootPath()).filePath(QStringLiteral("Form%1.pdf").arg(n));
        ASSERT_TRUE(TestSupport::writeFile(from, b.build(catalog)));
        const QString to = target(QStringLiteral("form%1.pdf").arg(n++));
        ASSERT_EQ(flatten(from, to), 1);
        expectFlattened(to, QStringLiteral("Application Form"));
        const QString text = textOf(to);
        for (const QString &expected : c.texts) EXPECT_TRUE(text.contains(expected)) << text.toStdString();
        // Holds for all cases but matters for the check box. The comparison is case sensitive, so
        // "Unticked" cannot pass for the expected "Ticked" either.
        EXPECT_FALSE(text.contains(QStringLiteral("Unticked"))) << text.toStdString();
        // No images at all: the stored appearances went in as drawing operators and were not
        // rasterised.
        EXPECT_EQ(imagesOf(to).join(QLatin1Char('\n')).toStdString(), "");
    }
}

TEST_F(FlattenExportTest, PagesWrittenIntoTheirKidsAreExported)
{
    // Pages written as dictionaries into /Kids have no objects of their own; the viewer shows
    // them, and the copy has every one of them, in order, with what they inherit.
    struct Case {
        const char *what;
        // A number after a percent sign stands for the content stream of that entry, counted from
        // 1.
        QList<QByteArray> kids;  // "%OBJ%": the one page object; "%ROOT%": the root's reference
        QStringList texts;
        // The third page of the second case has its own /MediaBox, which must win over the 400 by
        // 600 inherited by the others.
        QList<QList<double>> boxes;
    } cases[] = {
        { "every page",
          { "<< /Type /Page /Parent %ROOT% /Contents %1 >>", "<< /Type /Page /Contents %2 >>" },
          { QStringLiteral("First Direct"), QStringLiteral("Second Direct") },
          { { 0, 0, 400, 600 }, { 0, 0, 400, 600 } } },
        { "pages beside an object, one in a node written the same way",
          { "<< /Type /Page /Parent %ROOT% /Contents %1 >>", "%OBJ%", "<< /Kids [<< /Contents %3 /MediaBox [0 0 600 400] >>] /Count 1 >>" },
          { QStringLiteral("First Direct"), QStringLiteral("Second Object"), QStringLiteral("Third Direct") },
          { { 0, 0, 400, 600 }, { 0, 0, 400, 600 }, { 0, 0, 600, 400 } } },
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PdfBuilder b;
        const int catalog = b.reserve(), root = b.reserve();
        const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        QByteArray kids;
        for (int i = 0; i < c.kids.size(); ++i) {
            const int content = b.addStream({}, "BT /F1 24 Tf 72 300 Td (" + c.texts[i].toLatin1() + ") Tj ET");
            QByteArray kid = c.kids[i];
            // Turns this one kid into a real object, so the tree mixes a reference with
            // dictionaries written in place.
            if (kid == "%OBJ%") kid = ref(b.add("<< /Type /Page /Parent " + ref(root) + " /Contents " + ref(content) + " >>"));
            // Puts in the root's reference first and then the content stream whose number matches
            // this entry's position.
            kids += ' ' + kid.replace("%ROOT%", ref(root)).replace('%' + QByteArray::number(i + 1), ref(content));
        }
        b.set(root, "<< /Type /Pages /Count " + QByteArray::number(c.texts.size()) + " /MediaBox [0 0 400 600] /Resources << /Font << /F1 "
                        + ref(font) + " >> >> /Kids [" + kids + " ] >>");
        b.set(catalog, "<< /Type /Catalog /Pages " + ref(root) + " >>");
        const QString from = QDir(library->rootPath()).filePath(QStringLiteral("Direct%1.pdf").arg(n));
        ASSERT_TRUE(TestSupport::writeFile(from, b.build(catalog)));
        const QString to = target(QStringLiteral("direct%1.pdf").arg(n++));

        ASSERT_EQ(flatten(from, to), 1);
        // The text is left empty here because each page's text is checked on its own page below,
        // which also proves the order.
        expectFlattened(to, QString());
        const Objects objects = objectsOf(to);
        ASSERT_EQ(objects.pageRefs().size(), c.texts.size());
        QList<float> told;
        for (int i = 0; i < c.texts.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(textOf(to, i + 1).contains(c.texts[i])) << textOf(to, i + 1).toStdString();
            EXPECT_EQ(numbers(objects.page(i).value(QStringLiteral("/MediaBox"))), c.boxes[i]);
            // The expected steps count all pages, those without an object too: two pages give 0.75
            // and 1. A page left out of the count would change the values or their number.
            told << 0.5f + 0.5f * static_cast<float>(i + 1) / static_cast<float>(c.texts.size());
        }
        EXPECT_EQ(progress, told);
    }
}
