// Drawn appearances: QPainter onto QPdfWriter, lifted out as a form XObject with its resources,
// renumbered into a real file and read back by Poppler and qpdf.
#include "ParserTestFixtures.h"
#include "pdfkit/parser/QYLPDFOSAppearanceStreamBuilder.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace ParserFixtures;

namespace {

class FileSource : public QYLPDFOSDocumentParserSource {
public:
    QString path;
    QString filePath() const override { return path; }
    QByteArray data() const override { return {}; }
};

// The stream data of the first object whose dictionary has /Length1 (an embedded TrueType font).
QByteArray fontFile(QYLPDFOSDocumentParser &parser)
{
    parser.setNeedsParsing(true);
    parser.parseDocumentWithError(nullptr);
    parser.openFileHandleIfNeededWithError(nullptr);
    auto table = parser.crossReferenceTable();
    if (!table) return {};
    QByteArray found;
    for (auto it = table->constBegin(); it != table->constEnd(); ++it) {
        const QByteArray text = parser.indirectObjectWithObjectNumber(quint64(it.key()));
        if (text.contains("/Length1")) found = parser.streamDataForObjectNumber(quint64(it.key()));
    }
    return found;
}

const QRectF kRect(100, 200, 120, 40);

void draw(QPainter *p)
{
    p->fillRect(QRectF(100, 200, 10, 10), Qt::red);   // the rectangle's corner
    p->setPen(Qt::black);
    p->setFont(QFont(QStringLiteral("DejaVu Sans"), 14));
    p->drawText(QPointF(115, 230), QStringLiteral("Approved"));
}

} // namespace

TEST(AppearanceStreamBuilderTest, DrawnTextBecomesFormWithRenumberedResourcesAndWholeFont)
{
    const QByteArray drawn = QYLPDFOSAppearanceStreamBuilder::createAppearanceStreamDataWithRect(kRect, draw);
    ASSERT_TRUE(drawn.startsWith("%PDF"));
    auto drawnParser = QYLPDFOSDocumentParser::createWithData(drawn);
    const QByteArray originalFont = fontFile(*drawnParser);
    ASSERT_FALSE(originalFont.isEmpty());

    QTemporaryDir dir;
    auto source = std::make_shared<FileSource>();
    source->path = dir.filePath(QStringLiteral("doc.pdf"));
    {
        QFile f(source->path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(simpleFile(1));
    }
    auto parser = std::make_shared<QYLPDFOSDocumentParser>(source);
    parser->parseDocumentWithError(nullptr);
    const qint64 first = parser->numberForNewObject();   // the annotation dictionary's number
    const QList<QByteArray> objects = QYLPDFOSAppearanceStreamBuilder::extractAppearanceStreamFromData(drawn, kRect, quint64(first));
    ASSERT_GE(objects.size(), 3);
    EXPECT_TRUE(objects[0].startsWith("<</BBox [0.000 0.000 120.000 40.000] /Filter /FlateDecode /FormType 1 /Length "));
    EXPECT_TRUE(objects[0].contains("/Resources " + QByteArray::number(first + 2) + " 0 R"));
    // Every reference in a dictionary names one of the new objects.
    const qint64 last = first + objects.size();
    static const QRegularExpression ref(QStringLiteral("(\\d+) (\\d+) R"));
    for (qsizetype i = 0; i < objects.size(); ++i) {
        QByteArray dict = objects[i];
        if (const qsizetype s = dict.indexOf("stream"); s >= 0) dict.truncate(s);
        for (const auto &m : ref.globalMatch(QString::fromLatin1(dict))) {
            const qint64 n = m.captured(1).toLongLong();
            EXPECT_TRUE(n > first && n <= last) << "object " << i << " refers to " << n;
        }
    }

    auto annotation = std::make_shared<TestAnnotation>(
        "<< /Type /Annot /Subtype /Stamp /Rect [20 20 140 60] /AP << /N " + QByteArray::number(first + 1) + " 0 R >> >>");
    annotation->extraObjects = objects;
    QYLError error;
    ASSERT_TRUE(parser->saveAnnotations({{0, {annotation}}}, &error)) << error.description().toStdString();

    QString report;
    EXPECT_TRUE(qpdfCheck(source->path, &report)) << report.toStdString();
    const PopplerView view = popplerView(source->path);
    ASSERT_TRUE(view.ok);
    EXPECT_EQ(view.annots[0], QList<int>{int(first)});

    // The font lands in the file whole.
    auto reread = QYLPDFOSDocumentParser::createWithFile(source->path);
    EXPECT_EQ(fontFile(*reread), originalFont);

    // Drawn through Poppler: the mark at the rectangle's corner sits at the form's top-left.
    QProcess render;
    const QString png = dir.filePath(QStringLiteral("page"));
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"),
                                              QStringLiteral("-singlefile"), source->path, png});
    ASSERT_TRUE(render.waitForFinished(60000));
    const QImage image(png + QStringLiteral(".png"));
    ASSERT_FALSE(image.isNull());
    const QColor mark = image.pixelColor(25, 145);   // x 20..30, y 140..150 from the top of a 200-pt page
    EXPECT_GT(mark.red(), 200);
    EXPECT_LT(mark.green(), 80);
    const QColor below = image.pixelColor(25, 175);
    EXPECT_GT(below.green(), 200);   // nothing drawn at the form's bottom-left
}

TEST(AppearanceStreamBuilderTest, NothingDrawableGivesNothing)
{
    EXPECT_TRUE(QYLPDFOSAppearanceStreamBuilder::createAppearanceStreamDataWithRect(QRectF(0, 0, 0, 10), draw).isEmpty());
    EXPECT_TRUE(QYLPDFOSAppearanceStreamBuilder::extractAppearanceStreamFromData("not a pdf", kRect, 10).isEmpty());
    // A page without /Resources still yields an object F + 2 for the form to name.
    PdfBytes pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.object(3, "<< /Type /Page /Contents 4 0 R >>");
    pdf.stream(4, "/Filter /FlateDecode", deflate("0 0 1 1 re f"));
    pdf.table("/Size 5 /Root 1 0 R");
    const auto objects = QYLPDFOSAppearanceStreamBuilder::extractAppearanceStreamFromData(pdf.bytes, kRect, 10);
    ASSERT_EQ(objects.size(), 2);
    EXPECT_TRUE(objects[0].contains("/Resources 12 0 R"));
}
