// The flattened export: what it answers, what the written file holds (checked with qpdf,
// pdftotext and pdftoppm, as other readers see it), pages, notes and outline.
#include "PdfFixtures.h"
#include "StoreTestSupport.h"
#include "TestSupport.h"
#include "PDFEngines/QYLPDFEngineManager.h"
#include "PDFEngines/QYLPDFFlattenWriter.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "model/QYLWatermarkDrawer.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "store/QYLLocalFileManager.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>

using namespace PdfFixtures;
using StoreTestSupport::treeOf;

namespace {

QByteArray run(const QString &program, const QStringList &arguments, int *exitCode = nullptr)
{
    QProcess process;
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
    return code == 0;
}

QString textOf(const QString &path, int page = 0)
{
    QStringList arguments;
    if (page > 0) arguments << QStringLiteral("-f") << QString::number(page) << QStringLiteral("-l") << QString::number(page);
    arguments << path << QStringLiteral("-");
    return QString::fromUtf8(run(QStringLiteral("pdftotext"), arguments));
}

// Page `page` (from 1) at 72 dpi.
QImage renderPage(const QString &path, int page)
{
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("page"));
    run(QStringLiteral("pdftoppm"), { QStringLiteral("-cropbox"), QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                                      QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page), path,
                                      prefix });
    return QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

// The file's objects as qpdf reads them: "obj:N G R" → value, and "trailer".
struct Objects {
    QJsonObject all;
    QJsonValue value(const QString &key) const
    {
        const QJsonObject entry = all.value(key).toObject();
        if (entry.contains(QStringLiteral("stream"))) return entry.value(QStringLiteral("stream")).toObject().value(QStringLiteral("dict"));
        return entry.value(QStringLiteral("value"));
    }
    QJsonObject dict(const QString &reference) const { return value(QStringLiteral("obj:") + reference).toObject(); }
    QJsonObject trailer() const { return value(QStringLiteral("trailer")).toObject(); }
    QJsonObject catalog() const { return dict(trailer().value(QStringLiteral("/Root")).toString()); }
    QStringList pageRefs() const
    {
        QStringList refs;
        collect(catalog().value(QStringLiteral("/Pages")).toString(), &refs, 0);
        return refs;
    }
    QJsonObject page(int index) const { return dict(pageRefs().value(index)); }
    // Whether any dictionary of the file has the key.
    bool anyHas(const QString &key) const
    {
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
    const QByteArray json = run(QStringLiteral("qpdf"), { QStringLiteral("--json=2"), QStringLiteral("--json-key=qpdf"), path });
    Objects objects;
    const QJsonArray parts = QJsonDocument::fromJson(json).object().value(QStringLiteral("qpdf")).toArray();
    objects.all = parts.at(1).toObject();
    return objects;
}

QList<double> numbers(const QJsonValue &array)
{
    QList<double> list;
    for (const QJsonValue v : array.toArray()) list << v.toDouble();
    return list;
}

bool isColor(QRgb pixel, QRgb wanted, int tolerance = 40)
{
    return std::abs(qRed(pixel) - qRed(wanted)) <= tolerance && std::abs(qGreen(pixel) - qGreen(wanted)) <= tolerance
           && std::abs(qBlue(pixel) - qBlue(wanted)) <= tolerance;
}

// Pixels of two renderings that differ by more than a little (anti-aliased edges aside).
int differingPixels(const QImage &a, const QImage &b)
{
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
    explicit FillDrawer(QRectF rect, bool *flattening) : m_rect(rect), m_flattening(flattening) { }
    void drawInContext(QYLDrawingContext *context) override
    {
        context->setFillColor(QYLColor::rgb(1, 0, 0));
        context->fillRect(m_rect);
    }
    void setRenderAnnotationInsideBounds(bool) override { }
    void setFlattenning(bool flattening) override
    {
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
        QYLDrawerFactory::setFactory([this](const QYLPDFAnnotationPtr &a) -> QYLAnnotationDrawerPtr {
            if (a->isIRTAnnotation() || a->isWidget()) return nullptr;
            return std::make_shared<FillDrawer>(QYLRectFromNumberArray(a->objectForKey(QStringLiteral("Rect"))).normalized(),
                                                &flattening);
        });
    }
    ~DrawerScope() { QYLDrawerFactory::setFactory({}); }
};

// Every write beyond `bytes` of any file fails (EFBIG) while it lives; SIGXFSZ is ignored so
// that the write reports instead of ending the process. Holds for root too.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    }
    rlimit saved {};
    void (*oldHandler)(int) = SIG_DFL;
};

QByteArray annotationBody(const QByteArray &subtype, const QRectF &r, const QByteArray &extra = QByteArray())
{
    return "<< /Type /Annot /Subtype /" + subtype + " /Rect [" + QByteArray::number(r.left()) + ' ' + QByteArray::number(r.top()) + ' '
           + QByteArray::number(r.right()) + ' ' + QByteArray::number(r.bottom()) + "] /P %PAGE% " + extra + " >>";
}

class FlattenExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        library = QYLLocalFileManager::defaultManager();
        out = QDir(TestSupport::home()).filePath(QStringLiteral("Out"));
        ASSERT_TRUE(QDir().mkpath(library->rootPath()));
        ASSERT_TRUE(QDir().mkpath(out));
        UserDefaults::standard().setBool(QStringLiteral("QYLOutlineExportOption"), false);
        UserDefaults::standard().setBool(QStringLiteral("QYLNoteExportOption"), false);
    }

    QString source(const QString &name, const DocumentSpec &spec, const PdfBuilder &builder = {})
    {
        const QString path = QDir(library->rootPath()).filePath(name);
        EXPECT_TRUE(writePdf(path, spec, builder));
        return path;
    }
    QString target(const QString &name = QStringLiteral("flat.pdf")) const { return QDir(out).filePath(name); }

    int flatten(const QString &from, const QString &to, const QString &password = QString(), const QVariantMap &watermark = {})
    {
        progress.clear();
        return library->exportFlatenPDFFileWithID(from, to, password, watermark, [this](const QString &path, float value) {
            EXPECT_FALSE(path.isEmpty());
            progress.append(value);
        });
    }

    // What every written file must be: clean, no annotations or form, a catalog of
    // /Type, /Pages and /Outlines only, and its text still text.
    void expectFlattened(const QString &path, const QString &text)
    {
        QString report;
        EXPECT_TRUE(qpdfClean(path, &report)) << report.toStdString();
        const Objects objects = objectsOf(path);
        EXPECT_FALSE(objects.anyHas(QStringLiteral("/Annots")));
        EXPECT_FALSE(objects.anyHas(QStringLiteral("/AcroForm")));
        const QJsonObject catalog = objects.catalog();
        ASSERT_FALSE(catalog.isEmpty());
        for (const QString &key : catalog.keys()) {
            EXPECT_TRUE(key == QLatin1String("/Type") || key == QLatin1String("/Pages") || key == QLatin1String("/Outlines"))
                << key.toStdString();
        }
        if (!text.isEmpty()) { EXPECT_TRUE(textOf(path).contains(text)) << textOf(path).toStdString(); }
    }

    std::shared_ptr<QYLLocalFileManager> library;
    QString out;
    QList<float> progress;
};

// A source with everything a flattened copy must not carry: catalog entries, a form, an
// annotation with its appearance.
DocumentSpec richSpec(PdfBuilder &b)
{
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

TEST_F(FlattenExportTest, ResultsByPasswordAndPermission)
{
    PdfBuilder b;
    const QString plain = source(QStringLiteral("Report.pdf"), richSpec(b), b);

    DocumentSpec lockedSpec;
    lockedSpec.pages = { PageSpec().withText(QStringLiteral("Locked Text")) };
    lockedSpec.encryption = Encryption { "secret", "owner", -4 };
    const QString locked = source(QStringLiteral("Locked.pdf"), lockedSpec);

    auto qpdfEncrypt = [&](const QString &name, const QStringList &arguments) {
        const QString path = QDir(library->rootPath()).filePath(name);
        int code = -1;
        const QByteArray output = run(QStringLiteral("qpdf"), QStringList { QStringLiteral("--encrypt") } + arguments
                                                                   + QStringList { QStringLiteral("--"), plain, path },
                                      &code);
        EXPECT_EQ(code, 0) << output.toStdString();
        return path;
    };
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
    EXPECT_EQ(treeOf(out).size(), made) << treeOf(out).join(QLatin1Char(' ')).toStdString();
}

TEST_F(FlattenExportTest, FailedWritesLeaveNothing)
{
    // A page whose content is large and does not compress.
    QByteArray noise;
    quint32 seed = 12345;
    for (int i = 0; i < (1 << 20); ++i) {
        seed = seed * 1103515245u + 12345u;
        noise.append(static_cast<char>('0' + ((seed >> 16) % 10)));
    }
    PdfBuilder b;
    DocumentSpec spec;
    spec.pages = { PageSpec().withContent("% " + noise + "\nBT /F1 24 Tf 72 700 Td (Big) Tj ET") };
    const QString big = source(QStringLiteral("Big.pdf"), spec, b);
    ASSERT_TRUE(TestSupport::writeFile(QDir(out).filePath(QStringLiteral("file")), "a file"));
    ASSERT_TRUE(TestSupport::writeFile(target(QStringLiteral("taken.pdf")), "mine"));

    EXPECT_EQ(flatten(big, QDir(out).filePath(QStringLiteral("file/flat.pdf"))), -3);
    EXPECT_EQ(flatten(big, target(QStringLiteral("taken.pdf"))), -3);
    EXPECT_EQ(TestSupport::readFile(target(QStringLiteral("taken.pdf"))), "mine");
    {
        FileSizeLimit limit(512 * 1024);
        EXPECT_EQ(flatten(big, target()), -3);
    }
    EXPECT_EQ(treeOf(out), (QStringList { QStringLiteral("file"), QStringLiteral("taken.pdf") }));
    // The same export without the limit is written whole.
    EXPECT_EQ(flatten(big, target()), 1);
    expectFlattened(target(), QStringLiteral("Big"));
}

TEST_F(FlattenExportTest, PagesAreUnrotatedAtTheOriginAndLookAsTheyDid)
{
    // A page with a mark in its top left corner (as shown) and a crop box away from the origin.
    const QByteArray content = "0 0 1 rg 20 660 100 100 re f BT /F1 24 Tf 150 600 Td (Upright) Tj ET";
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
        spec.pages = { PageSpec().withContent(content).withCropBox(QRectF(10, 10, 592, 772)).withRotation(c.rotation) };
        const QString from = source(QStringLiteral("Turned%1.pdf").arg(c.rotation), spec);
        const QString to = target(QStringLiteral("turned%1.pdf").arg(c.rotation));
        ASSERT_EQ(flatten(from, to), 1);
        expectFlattened(to, QStringLiteral("Upright"));
        const QJsonObject page = objectsOf(to).page(0);
        EXPECT_EQ(numbers(page.value(QStringLiteral("/MediaBox"))), c.box);
        EXPECT_FALSE(page.contains(QStringLiteral("/Rotate")));
        EXPECT_FALSE(page.contains(QStringLiteral("/CropBox")));
        EXPECT_EQ(differingPixels(renderPage(from, 1), renderPage(to, 1)), 0);
    }
    // The plain 612 x 792 page at 90 degrees.
    DocumentSpec spec;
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
    EXPECT_EQ(progress, (QList<float> { 0.625f, 0.75f, 0.875f, 1.0f }));
    expectFlattened(target(), QStringLiteral("Page 4"));
}
