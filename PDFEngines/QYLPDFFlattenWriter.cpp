#include "PDFEngines/QYLPDFFlattenWriter.h"
#include "PDFEngines/PopplerAdditions/PDFDocAdditions.h"
#include "PDFEngines/PopplerAdditions/PopplerCopiedStream.h"
#include "PDFEngines/PopplerAdditions/PopplerDocumentEditor.h"
#include "PDFEngines/PopplerAdditions/PopplerFileWriting.h"
#include "PDFEngines/PopplerAdditions/PopplerObjectCloner.h"
#include "platform/pdf/PDFReaderGlobalParams.h"
#include "platform/QYLFileNames.h"

#include <poppler/Array.h>
#include <poppler/Dict.h>
#include <poppler/Page.h>
#include <poppler/PDFDoc.h>
#include <poppler/Stream.h>
#include <poppler/XRef.h>

#include <QFile>
#include <QSet>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace {

const QString kErrorDomain = QStringLiteral("com.QYLPDFOSKit.error");
enum { kErrorIO = 1, kErrorNothingToWrite = 4 };
// The most decoded content one page (or one imported form) may have.
constexpr qint64 kMaxContentBytes = qint64(512) * 1024 * 1024;

// A PDF read from memory, kept alive (bytes and document) by the streams copied from it.
struct MemoryDocument {
    QByteArray bytes;
    std::unique_ptr<PDFDoc> doc;
};

std::shared_ptr<MemoryDocument> openMemoryDocument(const QByteArray &bytes)
{
    if (bytes.isEmpty()) return nullptr;
    auto memory = std::make_shared<MemoryDocument>();
    memory->bytes = bytes;
    memory->doc = std::make_unique<PDFDoc>(new MemStream(memory->bytes.constData(), 0, memory->bytes.size(), Object(objNull)));
    if (!memory->doc->isOk() || memory->doc->getNumPages() < 1) return nullptr;
    return memory;
}

Object numberArray(XRef *xref, std::initializer_list<double> values)
{
    auto *array = new Array(xref);
    for (double v : values) array->add(Object(v));
    return Object(array);
}

Object matrixArray(XRef *xref, const QTransform &m)
{
    return numberArray(xref, { m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy() });
}

QByteArray matrixOperands(const QTransform &m)
{
    QByteArray text;
    for (double v : { m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy() }) {
        if (std::abs(v) < 1e-9) v = 0;
        text += QByteArray::number(v, 'f', 6) + ' ';
    }
    return text;
}

// The decoded bytes of a content stream, or of each stream of a content array one after the
// other with a line break between them.
// std::nullopt past `maxBytes`.
std::optional<QByteArray> decodedContent(const Object &contents, XRef *xref, qint64 maxBytes = kMaxContentBytes)
{
    QByteArray bytes;
    bool tooLarge = false;
    auto append = [&](const Object &streamObject) {
        if (!streamObject.isStream() || tooLarge) return;
        Stream *stream = streamObject.getStream();
        stream->reset();
        unsigned char buffer[8192];
        int n;
        while ((n = stream->doGetChars(sizeof buffer, buffer)) > 0) {
            if (bytes.size() + n > maxBytes) {
                tooLarge = true;
                break;
            }
            bytes.append(reinterpret_cast<const char *>(buffer), n);
        }
        stream->close();
        bytes.append('\n');
    };
    if (contents.isArray()) {
        for (int i = 0; i < contents.arrayGetLength(); ++i) {
            const Object &element = contents.arrayGetNF(i);
            append(element.isRef() ? xref->fetch(element.getRef()) : element.copy());
        }
    } else {
        append(contents);
    }
    if (tooLarge) return std::nullopt;
    return bytes;
}

// How many "Q" operators of a content stream restore a state it never saved. Strings,
// comments and inline image data are skipped; an approximate count only costs or saves a
// few states.
int unmatchedRestores(const QByteArray &content)
{
    auto isWhite = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; };
    auto isDelimiter = [](char c) { return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' || c == '%'; };
    const qsizetype n = content.size();
    const char *data = content.constData();
    int depth = 0;
    int unmatched = 0;
    qsizetype i = 0;
    while (i < n) {
        const char c = data[i];
        if (isWhite(c)) {
            ++i;
        } else if (c == '%') {
            while (i < n && data[i] != '\n' && data[i] != '\r') ++i;
        } else if (c == '(') {
            int nesting = 0;
            for (; i < n; ++i) {
                if (data[i] == '\\') {
                    ++i;
                } else if (data[i] == '(') {
                    ++nesting;
                } else if (data[i] == ')' && --nesting == 0) {
                    ++i;
                    break;
                }
            }
        } else if (c == '<' && i + 1 < n && data[i + 1] != '<') {
            while (i < n && data[i] != '>') ++i;
            ++i;
        } else if (isDelimiter(c)) {
            ++i;
        } else {
            const qsizetype start = i;
            while (i < n && !isWhite(data[i]) && !isDelimiter(data[i])) ++i;
            const QByteArrayView token(data + start, i - start);
            if (token == "q") {
                ++depth;
            } else if (token == "Q") {
                if (depth > 0) --depth; else ++unmatched;
            } else if (token == "ID") {
                // Inline image data runs to the "EI" that stands alone.
                while (true) {
                    const qsizetype at = content.indexOf("EI", i + 1);
                    if (at < 0) return unmatched;
                    const bool before = isWhite(data[at - 1]);
                    const bool after = at + 2 >= n || isWhite(data[at + 2]);
                    i = at + 2;
                    if (before && after) break;
                }
            }
        }
    }
    return unmatched;
}

// How deep below the root the page tree is followed for kids written into /Kids.
constexpr int kMaxPageTreeDepth = 64;

bool isPageTreeNode(const Object &kid)
{
    return kid.isDict() && !kid.isDict("Page") && kid.getDict()->hasKey("Kids");
}

// Gives every kid of `node` (object `nodeRef`) that is written directly into its /Kids array
// an object of its own in `xref` (in memory only), with `nodeRef` as its /Parent, so that the
// page tree holds every page as an object, as the pages are shown; nodes below are walked
// the same way (each object once). Kids that are neither references nor dictionaries are
// left out. Answers whether `node` changed.
bool giveKidsObjects(XRef *xref, Ref nodeRef, Object &node, int depth, std::unordered_set<int> &walked)
{
    const Object kids = node.dictLookup("Kids");
    if (!kids.isArray() || depth >= kMaxPageTreeDepth) return false;
    bool changed = false;
    Object newKids(new Array(xref));
    for (int i = 0; i < kids.arrayGetLength(); ++i) {
        const Object &element = kids.arrayGetNF(i);
        if (element.isRef()) {
            if (walked.insert(element.getRefNum()).second) {
                Object kid = xref->fetch(element.getRef());
                if (isPageTreeNode(kid) && giveKidsObjects(xref, element.getRef(), kid, depth + 1, walked))
                    xref->setModifiedObject(&kid, element.getRef());
            }
            newKids.arrayAdd(element.copy());
            continue;
        }
        changed = true;
        if (!element.isDict()) continue;
        Object kid(element.getDict()->copy(xref));
        const Ref ref = xref->addIndirectObject(Object(objNull));
        walked.insert(ref.num);
        kid.dictSet("Parent", Object(nodeRef));
        if (isPageTreeNode(kid)) giveKidsObjects(xref, ref, kid, depth + 1, walked);
        xref->setModifiedObject(&kid, ref);
        newKids.arrayAdd(Object(ref));
    }
    if (changed) node.dictSet("Kids", std::move(newKids));
    return changed;
}

// Gives the pages and nodes written into the /Kids of the page tree of `doc` objects of their
// own (see giveKidsObjects); answers whether the tree changed.
bool givePageTreeKidsObjects(PDFDoc *doc)
{
    XRef *xref = doc->getXRef();
    const Object catalog = xref->getCatalog();
    if (!catalog.isDict()) return false;
    const Object &pagesRef = catalog.dictLookupNF("Pages");
    if (!pagesRef.isRef()) return false;
    Object root = xref->fetch(pagesRef.getRef());
    if (!isPageTreeNode(root)) return false;
    std::unordered_set<int> walked { pagesRef.getRefNum() };
    if (!giveKidsObjects(xref, pagesRef.getRef(), root, 0, walked)) return false;
    xref->setModifiedObject(&root, pagesRef.getRef());
    return true;
}

} // namespace

struct QYLPDFFlattenWriter::Private {
    std::shared_ptr<PDFDoc> source;
    std::unique_ptr<PopplerDocumentEditor> editor;
    XRef out;
    std::unique_ptr<PopplerObjectCloner> sourceCloner;
    int nextNumber = 1;
    Ref pagesRef { 0, 0 };
    Ref catalogRef { 0, 0 };
    std::vector<Ref> outputPages;

    Ref addObject(Object &&object)
    {
        const Ref ref { nextNumber++, 0 };
        out.add(ref, 0, true);
        out.setModifiedObject(&object, ref);
        return ref;
    }

    // A new stream of `data`, deflated.
    Ref addStream(const QByteArray &data, Object &&dict)
    {
        QByteArray raw = qCompress(data, 6);
        raw.remove(0, 4);  // qCompress puts the length in front of the zlib stream
        dict.dictSet("Filter", Object(objName, "FlateDecode"));
        return addObject(PopplerCopiedStreams::makeStream(std::move(raw), std::move(dict), &out));
    }

    // A PDF whose pages are imported as forms; its objects are copied once however many
    // pages use them (fonts, images).
    struct Imported {
        std::shared_ptr<MemoryDocument> memory;
        std::unique_ptr<PopplerObjectCloner> cloner;
    };
    Imported overlays;
    Imported watermarks;

    bool setImported(Imported *imported, const QByteArray &pdf)
    {
        imported->cloner.reset();
        imported->memory.reset();
        if (pdf.isEmpty()) return true;
        imported->memory = openMemoryDocument(pdf);
        if (!imported->memory) return false;
        XRef *xref = imported->memory->doc->getXRef();
        imported->cloner = std::make_unique<PopplerObjectCloner>(xref, &out, nextNumber, imported->memory);
        nextNumber += xref->getNumObjects();
        return true;
    }

    // Page `number` (from 1) of `imported` as a form XObject whose /Matrix is `matrix` after
    // the translation that puts the page's top on the top of an output page `height` high
    // (the pages are drawn y down, in whole points).
    std::optional<Ref> importForm(Imported &imported, int number, double height, const QTransform &matrix)
    {
        if (!imported.memory || number < 1 || number > imported.memory->doc->getNumPages()) return std::nullopt;
        PDFDoc *doc = imported.memory->doc.get();
        XRef *xref = doc->getXRef();
        Page *page = doc->getPage(number);
        if (!page) return std::nullopt;
        const PDFRectangle *box = page->getMediaBox();
        Object pageDict = xref->fetch(page->getRef());
        if (!pageDict.isDict()) return std::nullopt;
        const std::optional<QByteArray> content = decodedContent(pageDict.dictLookup("Contents"), xref);
        if (!content) return std::nullopt;
        Object dict(new Dict(&out));
        dict.dictSet("Type", Object(objName, "XObject"));
        dict.dictSet("Subtype", Object(objName, "Form"));
        dict.dictSet("BBox", numberArray(&out, { box->x1, box->y1, box->x2, box->y2 }));
        dict.dictSet("Matrix", matrixArray(&out, QTransform::fromTranslate(0, height - (box->y2 - box->y1)) * matrix));
        const Object resources = PDFDocAdditions::inheritedPageAttributeNF(pageDict, "Resources");
        if (!resources.isNull()) dict.dictSet("Resources", imported.cloner->cloneObject(resources));
        return addStream(*content, std::move(dict));
    }

    // The source page's own content as a form XObject over its crop box, with the page's
    // resources (inherited ones too): whatever its operators leave on the graphics state
    // stack ends with the form.
    std::optional<Ref> pageForm(const Object &pageDict, const QRectF &cropBox)
    {
        XRef *xref = source->getXRef();
        std::optional<QByteArray> content = decodedContent(pageDict.dictLookup("Contents"), xref);
        if (!content) return std::nullopt;
        // A restore without a save would end the form's own state early (some readers then
        // draw nothing more of it): each such restore gets a save in front of the content.
        const int missing = unmatchedRestores(*content);
        if (missing > 0) content->prepend(QByteArray("q ").repeated(missing) + '\n');
        Object dict(new Dict(&out));
        dict.dictSet("Type", Object(objName, "XObject"));
        dict.dictSet("Subtype", Object(objName, "Form"));
        dict.dictSet("BBox", numberArray(&out, { cropBox.left(), cropBox.top(), cropBox.right(), cropBox.bottom() }));
        const Object resources = PDFDocAdditions::inheritedPageAttributeNF(pageDict, "Resources");
        if (!resources.isNull()) dict.dictSet("Resources", sourceCloner->cloneObject(resources));
        return addStream(*content, std::move(dict));
    }

    // A form drawing the stored appearance of the annotation `ref` over `rect`, with the
    // matrix that places it (the standard's algorithm: the /BBox transformed by /Matrix is
    // mapped onto the /Rect); nullopt when it has none to place.
    std::optional<std::pair<Ref, QTransform>> storedAppearance(const StoredAppearance &entry)
    {
        XRef *xref = source->getXRef();
        if (entry.num <= 0 || entry.num >= xref->getNumObjects()) return std::nullopt;
        const Object annot = xref->fetch(Ref { entry.num, entry.gen });
        if (!annot.isDict()) return std::nullopt;
        const Object ap = annot.dictLookup("AP");
        if (!ap.isDict()) return std::nullopt;
        Object normalNF = ap.dictLookupNF("N").copy();
        Object normal = normalNF.isRef() ? xref->fetch(normalNF.getRef()) : normalNF.copy();
        if (normal.isDict() && !normal.isStream()) {
            const Object state = annot.dictLookup("AS");
            if (!state.isName()) return std::nullopt;
            normalNF = normal.dictLookupNF(state.getName()).copy();
            normal = normalNF.isRef() ? xref->fetch(normalNF.getRef()) : normalNF.copy();
        }
        if (!normal.isStream() || !normalNF.isRef()) return std::nullopt;
        Dict *formDict = normal.streamGetDict();
        const Object bboxArray = formDict->lookup("BBox");
        if (!bboxArray.isArray() || bboxArray.arrayGetLength() < 4) return std::nullopt;
        double b[4];
        for (int i = 0; i < 4; ++i) {
            const Object v = bboxArray.arrayGet(i);
            if (!v.isNum()) return std::nullopt;
            b[i] = v.getNum();
        }
        QTransform matrix;
        const Object matrixObject = formDict->lookup("Matrix");
        if (matrixObject.isArray() && matrixObject.arrayGetLength() >= 6) {
            double m[6];
            bool numbers = true;
            for (int i = 0; i < 6; ++i) {
                const Object v = matrixObject.arrayGet(i);
                numbers = numbers && v.isNum();
                m[i] = numbers ? v.getNum() : 0;
            }
            if (numbers) matrix = QTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
        }
        QRectF rect = entry.rect.normalized();
        if (rect.isEmpty()) {
            const Object rectArray = annot.dictLookup("Rect");
            if (!rectArray.isArray() || rectArray.arrayGetLength() < 4) return std::nullopt;
            double r[4];
            for (int i = 0; i < 4; ++i) {
                const Object v = rectArray.arrayGet(i);
                if (!v.isNum()) return std::nullopt;
                r[i] = v.getNum();
            }
            rect = QRectF(QPointF(r[0], r[1]), QPointF(r[2], r[3])).normalized();
        }
        const QRectF transformed = matrix.mapRect(QRectF(QPointF(b[0], b[1]), QPointF(b[2], b[3])).normalized());
        if (transformed.width() <= 0 || transformed.height() <= 0 || rect.isEmpty()) return std::nullopt;
        // A maps the transformed box onto the Rect; the form's own /Matrix comes first.
        const QTransform a = QTransform::fromTranslate(-transformed.left(), -transformed.top())
                             * QTransform::fromScale(rect.width() / transformed.width(), rect.height() / transformed.height())
                             * QTransform::fromTranslate(rect.left(), rect.top());
        return std::make_pair(sourceCloner->cloneRef(normalNF.getRef()), a);
    }
};

QYLPDFFlattenWriter::QYLPDFFlattenWriter() : d(std::make_unique<Private>()) { }

QYLPDFFlattenWriter::~QYLPDFFlattenWriter()
{
    d->sourceCloner.reset();
    d->editor.reset();
}

std::unique_ptr<QYLPDFFlattenWriter> QYLPDFFlattenWriter::open(const QString &path, const QString &password)
{
    setupGlobalParams();
    std::unique_ptr<QYLPDFFlattenWriter> writer(new QYLPDFFlattenWriter());
    const QByteArray fileName = QYLFileNames::encodeName(path);
    auto openWith = [&fileName](const QByteArray &bytes) {
        std::optional<GooString> owner(std::in_place, bytes.constData(), bytes.size());
        std::optional<GooString> user(std::in_place, bytes.constData(), bytes.size());
        return std::make_shared<PDFDoc>(std::make_unique<GooString>(fileName.constData()), owner, user);
    };
    const QByteArray utf8 = password.toUtf8();
    std::shared_ptr<PDFDoc> doc = openWith(utf8);
    if (!doc->isOk() && doc->getErrorCode() == errEncrypted && QString::fromLatin1(password.toLatin1()) == password
        && password.toLatin1() != utf8) {
        std::shared_ptr<PDFDoc> second = openWith(password.toLatin1());
        if (second->isOk()) doc = second;
    }
    writer->d->source = doc;
    if (doc->isOk()) {
        // The writer's own document is never saved: its page tree may change in memory.
        const bool treeChanged = givePageTreeKidsObjects(doc.get());
        writer->d->editor = std::make_unique<PopplerDocumentEditor>(doc.get());
        if (treeChanged) writer->d->editor->reloadCatalog();
        Private &p = *writer->d;
        p.out.add(0, 65535, 0, false);
        p.sourceCloner = std::make_unique<PopplerObjectCloner>(doc->getXRef(), &p.out, 0, doc);
        p.nextNumber = std::max(1, doc->getXRef()->getNumObjects());
        p.pagesRef = Ref { p.nextNumber++, 0 };
        p.catalogRef = Ref { p.nextNumber++, 0 };
    }
    return writer;
}

bool QYLPDFFlattenWriter::isReadable() const
{
    return d->source && (d->source->isOk() || d->source->getErrorCode() == errEncrypted);
}

bool QYLPDFFlattenWriter::isOk() const
{
    return d->source && d->source->isOk() && d->editor;
}

bool QYLPDFFlattenWriter::allowsPrinting() const
{
    return isOk() && d->source->okToPrint();
}

int QYLPDFFlattenWriter::pageCount() const
{
    return isOk() ? d->editor->pageCount() : 0;
}

QTransform QYLPDFFlattenWriter::pageTransform(const QRectF &box, int rotation, QSizeF *outputSize)
{
    int r = rotation % 360;
    if (r < 0) r += 360;
    if (r % 90 != 0) r = 0;
    const double w = box.width();
    const double h = box.height();
    const bool turned = r == 90 || r == 270;
    const QSizeF size = turned ? QSizeF(h, w) : QSizeF(w, h);
    if (outputSize) *outputSize = size;
    // (px, py) measured from the box's origin → output point, y down.
    QTransform t;
    switch (r) {
    case 90:
        t = QTransform(0, 1, 1, 0, 0, 0);
        break;
    case 180:
        t = QTransform(-1, 0, 0, 1, w, 0);
        break;
    case 270:
        t = QTransform(0, -1, -1, 0, h, w);
        break;
    default:
        t = QTransform(1, 0, 0, -1, 0, h);
        break;
    }
    return QTransform::fromTranslate(-box.left(), -box.top()) * t;
}

QYLPDFFlattenWriter::PageGeometry QYLPDFFlattenWriter::pageGeometry(int index) const
{
    PageGeometry geometry;
    if (index < 0 || index >= pageCount()) return geometry;
    Page *page = d->editor->page(index);
    if (!page) return geometry;
    const PDFRectangle *crop = page->getCropBox();
    geometry.cropBox = QRectF(QPointF(crop->x1, crop->y1), QPointF(crop->x2, crop->y2)).normalized();
    int r = page->getRotate() % 360;
    if (r < 0) r += 360;
    geometry.rotation = r % 90 == 0 ? r : 0;
    geometry.pageToOutput = pageTransform(geometry.cropBox, geometry.rotation, &geometry.outputSize);
    return geometry;
}

bool QYLPDFFlattenWriter::setOverlayPDF(const QByteArray &pdf)
{
    return d->setImported(&d->overlays, pdf);
}

bool QYLPDFFlattenWriter::setWatermarkPDF(const QByteArray &pdf)
{
    return d->setImported(&d->watermarks, pdf);
}

bool QYLPDFFlattenWriter::addPage(int index, int overlayPage, const QList<StoredAppearance> &appearances, int watermarkPage,
                                  bool watermarkInFront)
{
    if (index < 0 || index >= pageCount()) return false;
    XRef *xref = d->source->getXRef();
    const Ref sourceRef = d->editor->lookupPageRef(index);
    const Object pageDict = xref->fetch(sourceRef);
    if (!pageDict.isDict()) return false;
    const PageGeometry geometry = pageGeometry(index);
    const double width = geometry.outputSize.width();
    const double height = geometry.outputSize.height();
    // T for the output page's y-up space.
    const QTransform t = geometry.pageToOutput * QTransform(1, 0, 0, -1, 0, height);

    std::optional<Ref> watermarkForm;
    if (watermarkPage > 0) {
        watermarkForm = d->importForm(d->watermarks, watermarkPage, height, QTransform());
        if (!watermarkForm) return false;
    }
    std::optional<Ref> overlayForm;
    if (overlayPage > 0) {
        overlayForm = d->importForm(d->overlays, overlayPage, height, t.inverted());
        if (!overlayForm) return false;
    }
    QList<std::pair<Ref, QTransform>> placed;
    for (const StoredAppearance &entry : appearances) {
        if (auto form = d->storedAppearance(entry)) placed.append(*form);
    }

    const std::optional<Ref> own = d->pageForm(pageDict, geometry.cropBox);
    if (!own) return false;

    // Names of the forms in the page's resources: /QYLFlat0, /QYLFlat1, ...
    Object xobjects(new Dict(&d->out));
    auto named = [&xobjects](Ref ref) {
        const QByteArray name = "QYLFlat" + QByteArray::number(xobjects.dictGetLength());
        xobjects.dictAdd(name.constData(), Object(ref));
        return name;
    };
    QByteArray content;
    if (watermarkForm && !watermarkInFront) content += "q /" + named(*watermarkForm) + " Do Q\n";
    content += "q " + matrixOperands(t) + "cm q /" + named(*own) + " Do Q\n";
    for (const auto &form : placed) content += "q " + matrixOperands(form.second) + "cm /" + named(form.first) + " Do Q\n";
    if (overlayForm) content += "/" + named(*overlayForm) + " Do\n";
    content += "Q\n";
    if (watermarkForm && watermarkInFront) content += "q /" + named(*watermarkForm) + " Do Q\n";
    Object resources(new Dict(&d->out));
    resources.dictSet("XObject", std::move(xobjects));

    Object page(new Dict(&d->out));
    page.dictSet("Type", Object(objName, "Page"));
    page.dictSet("Parent", Object(d->pagesRef));
    page.dictSet("MediaBox", numberArray(&d->out, { 0, 0, width, height }));
    page.dictSet("Resources", std::move(resources));
    page.dictSet("Contents", Object(d->addStream(content, Object(new Dict(&d->out)))));
    const Object &group = pageDict.dictLookupNF("Group");
    if (!group.isNull()) page.dictSet("Group", d->sourceCloner->cloneObject(group));
    d->outputPages.push_back(d->addObject(std::move(page)));
    return true;
}

bool QYLPDFFlattenWriter::appendPagesFromPDF(const QByteArray &pdf)
{
    if (!isOk()) return false;
    std::shared_ptr<MemoryDocument> memory = openMemoryDocument(pdf);
    if (!memory) return false;
    XRef *xref = memory->doc->getXRef();
    PopplerObjectCloner cloner(xref, &d->out, d->nextNumber, memory);
    d->nextNumber += xref->getNumObjects();
    for (int i = 1; i <= memory->doc->getNumPages(); ++i) {
        Page *source = memory->doc->getPage(i);
        if (!source) continue;
        const Object pageDict = xref->fetch(source->getRef());
        if (!pageDict.isDict()) continue;
        const PDFRectangle *box = source->getMediaBox();
        Object page(new Dict(&d->out));
        page.dictSet("Type", Object(objName, "Page"));
        page.dictSet("Parent", Object(d->pagesRef));
        page.dictSet("MediaBox", numberArray(&d->out, { box->x1, box->y1, box->x2, box->y2 }));
        const Object resources = PDFDocAdditions::inheritedPageAttributeNF(pageDict, "Resources");
        if (!resources.isNull()) page.dictSet("Resources", cloner.cloneObject(resources));
        const Object &contents = pageDict.dictLookupNF("Contents");
        if (!contents.isNull()) page.dictSet("Contents", cloner.cloneObject(contents));
        d->outputPages.push_back(d->addObject(std::move(page)));
    }
    return true;
}

int QYLPDFFlattenWriter::outputPageCount() const
{
    return static_cast<int>(d->outputPages.size());
}

bool QYLPDFFlattenWriter::writeToFile(const QString &path, QYLError *error)
{
    if (!isOk() || d->outputPages.empty()) {
        QYLError::set(error, kErrorDomain, kErrorNothingToWrite, QStringLiteral("No pages to write"));
        return false;
    }
    const QByteArray fileName = QYLFileNames::encodeName(path);
    const int fd = ::open(fileName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        QYLError::set(error, kErrorDomain, kErrorIO, QStringLiteral("Couldn't create file '%1'").arg(path));
        return false;
    }
    FILE *file = fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        ::unlink(fileName.constData());
        QYLError::set(error, kErrorDomain, kErrorIO, QStringLiteral("Couldn't create file '%1'").arg(path));
        return false;
    }

    XRef &out = d->out;
    auto *kids = new Array(&out);
    for (const Ref &ref : d->outputPages) kids->add(Object(ref));
    Object pages(new Dict(&out));
    pages.dictSet("Type", Object(objName, "Pages"));
    pages.dictSet("Kids", Object(kids));
    pages.dictSet("Count", Object(static_cast<int>(d->outputPages.size())));
    out.add(d->pagesRef, 0, true);
    out.setModifiedObject(&pages, d->pagesRef);
    Object catalog(new Dict(&out));
    catalog.dictSet("Type", Object(objName, "Catalog"));
    catalog.dictSet("Pages", Object(d->pagesRef));
    out.add(d->catalogRef, 0, true);
    out.setModifiedObject(&catalog, d->catalogRef);

    // The objects are written numbered 1 to n in their order (the copies keep only the
    // source objects the pages reach, so their own numbers leave gaps).
    std::unordered_map<int, int> numbers;
    const int count = out.getNumObjects();
    for (int num = 1; num < count; ++num) {
        XRefEntry *entry = out.getEntry(num, false);
        if (!entry || entry->type == xrefEntryFree || !entry->getFlag(XRefEntry::Updated)) continue;
        const int next = static_cast<int>(numbers.size()) + 1;
        numbers.emplace(num, next);
    }
    std::function<Object(const Object &, int)> renumbered = [&](const Object &value, int depth) -> Object {
        if (depth > 200) return Object(objNull);
        switch (value.getType()) {
        case objRef: {
            auto it = numbers.find(value.getRef().num);
            return it == numbers.end() ? Object(objNull) : Object(Ref { it->second, 0 });
        }
        case objArray: {
            auto *array = new Array(&out);
            for (int i = 0; i < value.arrayGetLength(); ++i) array->add(renumbered(value.arrayGetNF(i), depth + 1));
            return Object(array);
        }
        case objDict: {
            auto *dict = new Dict(&out);
            for (int i = 0; i < value.dictGetLength(); ++i) dict->add(value.dictGetKey(i), renumbered(value.dictGetValNF(i), depth + 1));
            return Object(dict);
        }
        case objStream: {
            // The streams are this writer's own copies: their dictionaries change in place.
            Dict *dict = value.streamGetDict();
            for (int i = 0; i < dict->getLength(); ++i) {
                Object entry = renumbered(dict->getValNF(i), depth + 1);
                dict->set(dict->getKey(i), std::move(entry));
            }
            return value.copy();
        }
        default:
            return value.copy();
        }
    };

    bool written = true;
    {
        FileOutStream stream(file, 0);
        PDFDoc::writeHeader(&stream, 1, 7);
        XRef table;
        table.add(0, 65535, 0, false);
        for (int num = 1; num < count; ++num) {
            auto it = numbers.find(num);
            if (it == numbers.end()) continue;
            Object object = renumbered(out.getEntry(num, false)->obj, 0);
            const Ref ref { it->second, 0 };
            const Goffset offset = stream.getPos();
            stream.printf("%i %i obj ", ref.num, ref.gen);
            PDFDoc::writeObject(&object, &stream, &out, 0, nullptr, cryptRC4, 0, ref);
            stream.printf("endobj\r\n");
            table.add(ref, offset, true);
        }
        const Goffset sectionOffset = stream.getPos();
        Ref root { numbers.at(d->catalogRef.num), 0 };
        Object trailer = PDFDoc::createTrailerDict(static_cast<int>(numbers.size()) + 1, false, 0, &root, d->source->getXRef(),
                                                   fileName.constData(), sectionOffset);
        trailer.dictRemove("Encrypt");
        trailer.dictRemove("Info");
        PDFDoc::writeXRefTableTrailer(std::move(trailer), &table, false, sectionOffset, &stream, &out);
        stream.close();
    }
    written = PopplerFileWriting::flushAndSync(file) && written;
    if (std::fclose(file) != 0) written = false;
    if (!written) {
        ::unlink(fileName.constData());
        QYLError::set(error, kErrorDomain, kErrorIO, QStringLiteral("Couldn't write file '%1'").arg(path));
        return false;
    }
    return true;
}
