/*
 * Draws an annotation's appearance in two attempts, the second only when the first reports that
 * nothing was drawn. The first finds the form in the /Annots array of the live page and draws it
 * under a transform that lays it on the annotation's box; the second builds the bytes of a changed
 * file in memory, opens them as a separate document and renders one page of it. Both find the
 * annotation through the same index and share only the context, whose world transform is put back
 * between them. A standard exception in either attempt ends as "not drawn", not as an error for
 * the caller.
 */
#include "pdfkit/annotations/QYLPDFOSAppearanceDrawing.h"

#include "pdfkit/annotations/QYLPDFOSAnnotation.h"
#include "pdfkit/document/QYLPDFOSConversion.h"
#include "pdfkit/document/QYLPDFOSDocument.h"
#include "pdfkit/parser/QYLPDFOSDocumentParser.h"
#include "pdfkit/document/QYLPDFOSDocumentProvider.h"
#include "pdfkit/helpers/QYLPDFOSGeometry.h"
#include "pdfkit/helpers/QYLPDFOSKitHelpers.h"
#include "pdfkit/document/QYLPDFOSStream.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "platform/pdf/PDFReaderFormDrawing.h"
#include "platform/pdf/PDFReaderRenderer.h"

#include <algorithm>
#include <exception>

namespace {

// A negative result means the annotation has no known place in the page's /Annots, and both ways
// then give up on it.
qint64 entryIndex(const QYLPDFOSAnnotation &annotation)
{
    return annotation.indexOnPage() >= 0 ? annotation.indexOnPage() : annotation.previousIndexOnPage();
}

// The primary way: the form drawn from the page's own /Annots entry.
bool drawFromPage(QYLPDFOSAnnotation &annotation, QYLPDFOSDocumentProvider &provider, QYLDrawingContext *context)
{
    const QRectF r = annotation.boundingBox();
    const qint64 index = entryIndex(annotation);
    if (index < 0) return false;
    // The annotation counts pages from 0 and page references count from 1, so page 0 asks for
    // reference 1.
    const PDFReaderPage page = provider.requestPageRefForPageNumber(annotation.page() + 1);
    if (!page.isValid()) {
        provider.releasePageRef(page);
        return false;
    }
    bool drawn = false;
    try {
        const PDFReaderArray annots = page.dictionary().array("Annots");
        // An index past the end, as when the array is shorter than the annotation remembers, gives
        // an empty dictionary and so no form.
        const PDFReaderDictionary entry = annots.isValid() && index < annots.count()
                                              ? annots.object(int(index)).toDictionary()
                                              : PDFReaderDictionary();
        const std::shared_ptr<QYLPDFOSStream> form = entry.isValid() ? QYLPDFOSStreamForKeyPath(entry, QStringLiteral("AP.N"))
                                                                     : nullptr;
        if (form) {
            const PDFReaderStream &stream = form->stream();
            const PDFReaderDictionary resources = stream.dictionary().dictionary("Resources");
            const QTransform matrix = QYLPDFOSStreamMatrix(stream);
            const QRectF t = matrix.mapRect(QYLPDFOSStreamBoundingBox(stream));
            // The box the matrix makes of /BBox is laid onto R, corner on corner and side on
            // side, as a reader places an appearance: a box that does not start at the origin
            // (one in page coordinates, or one a turning matrix moved to negative x) lands on
            // R all the same. A tiny box is not blown up more than tenfold.
            const double sx = t.width() > 0 ? std::min(r.width() / t.width(), 10.0) : 1;
            const double sy = t.height() > 0 ? std::min(r.height() / t.height(), 10.0) : 1;
            // The calls compose so that a point of the form meets the last one first: /Matrix,
            // then T's origin moved to 0, then the scale, then R's corner. With R at x 50 and 100
            // wide and T running from -20 to 0, sx is 100 / 20 = 5; x = -20 lands on 50 and x = 0
            // on 150. A T only 5 wide would ask for 20 and gets 10, and a T without width keeps 1.
            context->translateCTM(r.x(), r.y());
            context->scaleCTM(sx, sy);
            context->translateCTM(-t.x(), -t.y());
            context->concatCTM(matrix);
            drawn = PDFReaderFormDrawing::drawForm(context->painter(), stream, resources);
        }
    } catch (const std::exception &) {
        drawn = false;
    }
    // Stands after the try block so that a caught exception also gives the page reference back.
    provider.releasePageRef(page);
    return drawn;
}

// The second way: a copy of the file whose page shows the appearance stream.
bool drawFromRewrittenPage(QYLPDFOSAnnotation &annotation, QYLPDFOSDocumentProvider &provider,
                           QYLDrawingContext *context)
{
    const QRectF r = annotation.boundingBox();
    const quint64 pageIndex = annotation.page();
    const QYLPDFOSDocumentParserPtr fileParser = provider.documentParser();
    if (!fileParser || fileParser->isObjectCompressedForPageIndex(pageIndex)) return false;
    // Checked before the bytes are fetched, so a large file is not copied into memory just to be
    // refused.
    if (provider.fileSize() > QYLPDFOSAppearanceFallbackSizeLimit) return false;
    QByteArray data = provider.dataRepresentationWithError(nullptr);
    if (data.isEmpty()) return false;
    // Gives the buffer its own storage, since the update is appended to it further down.
    data.detach();

    const QYLPDFOSDocumentPtr copy = QYLPDFOSDocument::PDFDocumentWithData(data);
    const QList<QYLPDFOSDocumentProviderPtr> providers = copy ? copy->documentProviders() : QList<QYLPDFOSDocumentProviderPtr>();
    if (providers.isEmpty()) return false;
    // The parser holds its source only weakly; the local copy and its provider list keep that
    // source alive until the function ends.
    auto parser = std::make_shared<QYLPDFOSDocumentParser>(
        std::weak_ptr<QYLPDFOSDocumentParserSource>(std::static_pointer_cast<QYLPDFOSDocumentParserSource>(providers.first())));
    parser->parseDocumentWithError(nullptr);

    const qint64 index = entryIndex(annotation);
    if (index < 0) return false;
    const qint64 annotationNumber = parser->objectNumberForAnnotationIndex(quint64(index), pageIndex);
    if (annotationNumber <= 0 || annotationNumber == QYLPDFOSDocumentParser::NotFound) return false;
    const QString annotationText = QString::fromLatin1(parser->objectDictionaryForNumber(quint64(annotationNumber)));
    // Works only for an appearance given as a reference, as in "12 0 R", which yields 12. When no
    // digits are captured the conversion gives 0, which is refused below.
    const qint64 streamNumber =
        QYLPDFOSRegexFirstCapture(QStringLiteral("/AP[ <]*/n[ ]*([\\d]*)"), annotationText).toLongLong();
    if (streamNumber <= 0) return false;
    const QString streamText = QString::fromLatin1(parser->objectDictionaryForNumber(quint64(streamNumber)));
    // The match is greedy, from the first "<<" to the last ">>", so nested dictionaries stay
    // whole: "<</A <</B 1>>>>" gives "/A <</B 1>>".
    const QString dictionary = QYLPDFOSRegexFirstCapture(QStringLiteral("<<([\\S\\s]+)>>"), streamText);
    if (dictionary.isEmpty()) return false;
    // Four numbers with single spaces between them are expected: "0 0 200 50" gives x2 = 200 and
    // y2 = 50. A doubled space adds an empty part, and a minus sign keeps the pattern from
    // matching; either way the count is not four and the attempt ends.
    const QStringList box =
        QYLPDFOSRegexFirstCapture(QStringLiteral("/BBox[ ]*\\[([\\d .]+)\\]"), dictionary).split(QLatin1Char(' '));
    if (box.size() != 4) return false;
    const float x2 = box.at(2).toFloat(), y2 = box.at(3).toFloat();
    if (!(x2 > 0) || !(y2 > 0)) return false;   // nothing to scale from
    const qint64 parent = QYLPDFOSRegexFirstCapture(QStringLiteral("/Parent[ ]*([\\d]*)"),
                                                    QString::fromLatin1(parser->objectDictionaryForPageIndex(pageIndex)))
                              .toLongLong();
    if (parent <= 0) return false;
    const qint64 pageNumber = parser->objectNumberForPageIndex(pageIndex);
    if (pageNumber <= 0 || pageNumber == QYLPDFOSDocumentParser::NotFound) return false;

    // The new object takes over the page's own number and /Parent, so the page tree still leads to
    // it. The stream's dictionary entries are merged in, which lets the page content find the
    // form's /Resources.
    const QString object = QString::asprintf("%lld 0 obj <</Parent %lld 0 R /Contents %lld 0 R /CropBox [0 0 %f %f] ",
                                             static_cast<long long>(pageNumber), static_cast<long long>(parent),
                                             static_cast<long long>(streamNumber), r.width(), r.height())
                         + dictionary + QStringLiteral(">> endobj");
    QByteArray bytes;
    QYLPDFOSAdditions::qylpdf_appendDataString(bytes, object);
    QMap<qint64, QByteArray> objects;
    objects.insert(pageNumber, bytes);
    // Appended behind the old bytes: in a PDF the newest cross-reference section wins, so this
    // definition of the page replaces the earlier one.
    data += parser->generateTrailerWithObjects(objects, parser->numberForNewObject());

    const std::shared_ptr<PDFReaderDocument> document = PDFReaderDocument::openData(data);
    // A different page count would mean that the update was read differently from the original,
    // and the index could then point at another page.
    if (!document || quint64(document->pageCount()) != provider.pageCountUnfiltered()) return false;
    const PDFReaderPage page = document->page(int(pageIndex) + 1);
    if (!page.isValid()) return false;
    // The context is first touched here, after the last check, so each earlier return leaves its
    // transform alone.
    context->translateCTM(r.x(), r.y());
    context->scaleCTM(r.width() / x2, r.height() / y2);
    PDFReaderRenderer::drawPage(context->painter(), page);
    return true;
}

} // namespace

bool QYLPDFOSRenderAppearanceStream(QYLPDFOSAnnotation *annotation, QYLDrawingContext *context)
{
    if (!annotation || !context || !context->isValid()) return false;
    // An annotation whose provider is gone, or is of another kind, ends here; otherwise the locked
    // pointer keeps the provider alive for both attempts.
    const auto provider = std::dynamic_pointer_cast<QYLPDFOSDocumentProvider>(annotation->documentProvider().lock());
    if (!provider) return false;
    const QTransform before = context->painter()->worldTransform();
    if (drawFromPage(*annotation, *provider, context)) return true;
    // Whatever the first way did to the transform is undone before the second way starts.
    context->painter()->setWorldTransform(before);
    try {
        return drawFromRewrittenPage(*annotation, *provider, context);
    } catch (const std::exception &) {
        return false;
    }
}
