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
#include <zlib.h>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace {

const QString kErrorDomain = QStringLiteral("com.QYLPDFOSKit.error");
enum { kErrorIO = 1, kErrorNothingToWrite = 4 };
// The most decoded content one page (or one imported form) may have.
constexpr qint64 kMaxContentBytes = qint64(512) * 1024 * 1024;

// A PDF read from memory or from a file, kept alive (bytes and document) by the streams
// copied from it.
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

std::shared_ptr<MemoryDocument> openFileDocument(const QString &path)
{
    if (path.isEmpty()) return nullptr;
    auto memory = std::make_shared<MemoryDocument>();
    memory->doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(QYLFileNames::encodeName(path).constData()));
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

// The inherited page attributes the writer uses, read as Poppler's page reads them: from the
// root of the page tree down to the page, each node's values over its parent's (Letter
// when no media box is given, the crop box the media box when none is given, a /Rotate
// integer brought into 0..359), the crop box then clipped to the media box.
struct PageBoxes {
    PDFRectangle mediaBox { 0, 0, 612, 792 };
    PDFRectangle cropBox;
    bool haveCropBox = false;
    int rotate = 0;

    static bool readBox(Dict *dict, const char *key, PDFRectangle *box)
    {
        const Object array = dict->lookup(key);
        if (!array.isArray() || array.arrayGetLength() != 4) return false;
        double v[4];
        bool ok = true;
        for (int i = 0; i < 4; ++i) {
            const Object n = array.arrayGet(i);
            if (n.isNum()) {
                v[i] = n.getNum();
            } else if (n.isNull()) {
                return false;
            } else {
                ok = false;
            }
        }
        if (!ok || (v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0)) return false;
        *box = PDFRectangle(std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3]));
        return true;
    }

    // Over the values so far (the parent's), the node's own.
    void read(Dict *dict)
    {
        PDFRectangle box;
        if (readBox(dict, "MediaBox", &box)) mediaBox = box;
        if (readBox(dict, "CropBox", &cropBox)) haveCropBox = true;
        if (!haveCropBox) cropBox = mediaBox;
        const Object r = dict->lookup("Rotate");
        if (r.isInt()) rotate = r.getInt();
        while (rotate < 0) rotate += 360;
        while (rotate >= 360) rotate -= 360;
    }

    static void clip(double &v, double low, double high)
    {
        if (v < low) {
            v = low;
        } else if (v > high) {
            v = high;
        }
    }

    void clipCropBox()
    {
        clip(cropBox.x1, mediaBox.x1, mediaBox.x2);
        clip(cropBox.x2, mediaBox.x1, mediaBox.x2);
        clip(cropBox.y1, mediaBox.y1, mediaBox.y2);
        clip(cropBox.y2, mediaBox.y1, mediaBox.y2);
    }
};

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
    Ref sourcePagesRef = Ref::INVALID();   // the root of the source's page tree
    // The attributes each page tree node passes down, by object number; none for a node
    // whose /Parent chain does not end at the root.
    std::unordered_map<int, std::optional<PageBoxes>> nodes;

    std::optional<PageBoxes> nodeBoxes(Ref ref, int depth)
    {
        if (const auto it = nodes.find(ref.num); it != nodes.end()) return it->second;
        // Entered before its parents are read, so that a loop of /Parent entries ends here.
        nodes.emplace(ref.num, std::nullopt);
        std::optional<PageBoxes> boxes;
        const Object node = depth > kMaxPageTreeDepth ? Object(objNull) : source->getXRef()->fetch(ref);
        if (node.isDict()) {
            const Object &parent = node.dictLookupNF("Parent");
            if (parent.isRef()) {
                boxes = nodeBoxes(parent.getRef(), depth + 1);
            } else if (ref == sourcePagesRef) {
                boxes = PageBoxes();
            }
            if (boxes) boxes->read(node.getDict());
        }
        nodes[ref.num] = boxes;
        return boxes;
    }
    std::vector<Ref> outputPages;

    // The output file, written while the pages are added (beginFile() to finishFile()).
    QByteArray fileName;
    FILE *file = nullptr;
    std::unique_ptr<FileOutStream> stream;
    bool failed = false;
    bool finished = false;
    XRef table;                    // where each written object starts, by its number in the file
    std::vector<int> fileNumbers;  // number in `out` → number in the file (0: none yet)
    std::vector<char> written;     // by number in `out`
    int nextFileNumber = 1;
    std::vector<int> queued;       // numbers in `out` given a file number, not written yet

    bool isWriting() const { return file && !failed && !finished; }

    int fileNumber(int num)
    {
        if (num >= static_cast<int>(fileNumbers.size())) fileNumbers.resize(std::max<size_t>(num + 1, fileNumbers.size() * 2), 0);
        int &number = fileNumbers[num];
        if (number == 0) number = nextFileNumber++;
        return number;
    }

    // A copy of `value` whose references name the objects as numbered in the file; the
    // objects of `out` first named here are queued for writing. A reference to an object
    // that is not there becomes null. The page tree root and the catalog are written last.
    Object renumbered(const Object &value, int depth)
    {
        if (depth > 200) return Object(objNull);
        switch (value.getType()) {
        case objRef: {
            const int num = value.getRef().num;
            if (num == pagesRef.num || num == catalogRef.num) return Object(Ref { fileNumber(num), 0 });
            XRefEntry *entry = num > 0 && num < out.getNumObjects() ? out.getEntry(num, false) : nullptr;
            if (!entry || entry->type == xrefEntryFree || !entry->getFlag(XRefEntry::Updated)) return Object(objNull);
            const bool known = num < static_cast<int>(fileNumbers.size()) && fileNumbers[num] != 0;
            const int number = fileNumber(num);
            if (!known) queued.push_back(num);
            return Object(Ref { number, 0 });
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
    }

    // Writes `object` (already numbered as in the file) as object `number` of the file.
    void writeNumbered(int number, Object &object)
    {
        const Ref ref { number, 0 };
        const Goffset offset = stream->getPos();
        stream->printf("%i %i obj ", ref.num, ref.gen);
        PDFDoc::writeObject(&object, stream.get(), &out, 0, nullptr, cryptRC4, 0, ref);
        stream->printf("endobj\r\n");
        table.add(ref, offset, true);
    }

    // Writes object `root` of `out` and every object it reaches that is not written yet,
    // each once, and lets go of them: the cloners still find them copied, but their values
    // and stream data are no longer held. False once a write failed.
    bool writeReached(Ref root)
    {
        if (!isWriting()) return false;
        renumbered(Object(root), 0);
        while (!queued.empty()) {
            const int num = queued.back();
            queued.pop_back();
            if (num < static_cast<int>(written.size()) && written[num]) continue;
            XRefEntry *entry = out.getEntry(num, false);
            Object object = renumbered(entry->obj, 0);
            writeNumbered(fileNumbers[num], object);
            entry->obj = Object(objNull);
            if (num >= static_cast<int>(written.size())) written.resize(std::max<size_t>(num + 1, written.size() * 2), 0);
            written[num] = 1;
        }
        if (std::ferror(file)) failed = true;
        return !failed;
    }

    // Closes the output file and removes it.
    void discardFile()
    {
        if (!file) return;
        if (stream) stream->close();
        stream.reset();
        std::fclose(file);
        file = nullptr;
        ::unlink(fileName.constData());
    }

    Ref addObject(Object &&object)
    {
        const Ref ref { nextNumber++, 0 };
        out.add(ref, 0, true);
        out.setModifiedObject(&object, ref);
        return ref;
    }

    // One deflate state for every stream written (a fresh one per stream costs more than
    // compressing a page's content); reset before each use, so the bytes are those of a
    // fresh one.
    z_stream zip {};
    bool zipReady = false;

    // `data` deflated (zlib format, level 6); empty on a failure.
    QByteArray deflated(const QByteArray &data)
    {
        if (!zipReady) {
            if (deflateInit(&zip, 6) != Z_OK) return QByteArray();
            zipReady = true;
        } else if (deflateReset(&zip) != Z_OK) {
            return QByteArray();
        }
        QByteArray result(static_cast<qsizetype>(deflateBound(&zip, static_cast<uLong>(data.size()))), Qt::Uninitialized);
        zip.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
        zip.avail_in = static_cast<uInt>(data.size());
        zip.next_out = reinterpret_cast<Bytef *>(result.data());
        zip.avail_out = static_cast<uInt>(result.size());
        if (deflate(&zip, Z_FINISH) != Z_STREAM_END) return QByteArray();
        result.resize(static_cast<qsizetype>(zip.total_out));
        return result;
    }

    ~Private()
    {
        if (zipReady) deflateEnd(&zip);
    }

    // A new stream of `data`, deflated (a stream of a few operators, as a page's own
    // content, is written as it is: deflating it costs more than it saves).
    Ref addStream(const QByteArray &data, Object &&dict)
    {
        if (data.size() < 512) return addObject(PopplerCopiedStreams::makeStream(data, std::move(dict), &out));
        QByteArray raw = deflated(data);
        if (raw.isEmpty()) {
            raw = qCompress(data, 6);
            raw.remove(0, 4);  // qCompress puts the length in front of the zlib stream
        }
        dict.dictSet("Filter", Object(objName, "FlateDecode"));
        return addObject(PopplerCopiedStreams::makeStream(std::move(raw), std::move(dict), &out));
    }

    // A form XObject whose content is the stored bytes of `content` as they are (copied by
    // `cloner`), when it is one stream whose only filter is /FlateDecode: so it is neither
    // decoded nor compressed again. `formEntries` holds the form's own entries. Nullopt for
    // any other content.
    std::optional<Ref> addFormOverStoredContent(const Object &content, PopplerObjectCloner &cloner, const Object &formEntries)
    {
        if (!content.isStream()) return std::nullopt;
        Dict *contentDict = content.streamGetDict();
        const Object filter = contentDict->lookup("Filter");
        const bool flate = filter.isName("FlateDecode")
                           || (filter.isArray() && filter.arrayGetLength() == 1 && filter.arrayGet(0).isName("FlateDecode"));
        const Object parms = contentDict->lookup("DecodeParms");
        if (!flate || !(parms.isNull() || parms.isDict() || parms.isArray())) return std::nullopt;
        Object copy = cloner.cloneObject(content);
        if (!copy.isStream()) return std::nullopt;
        Dict *dict = copy.streamGetDict();
        // The copy keeps only what says how its bytes are stored.
        for (int i = dict->getLength() - 1; i >= 0; --i) {
            const char *key = dict->getKey(i);
            if (std::strcmp(key, "Filter") != 0 && std::strcmp(key, "DecodeParms") != 0 && std::strcmp(key, "Length") != 0)
                dict->remove(key);
        }
        for (int i = 0; i < formEntries.dictGetLength(); ++i) dict->set(formEntries.dictGetKey(i), formEntries.dictGetValNF(i).copy());
        return addObject(std::move(copy));
    }

    // A PDF whose pages are imported as forms; its objects are copied once however many
    // pages use them (fonts, images). Its pages are found through `pages`, read once from
    // its page tree (the catalog's own page objects would stay in memory for every page).
    struct Imported {
        std::shared_ptr<MemoryDocument> memory;
        std::unique_ptr<PopplerObjectCloner> cloner;
        std::vector<Ref> pages;
    };

    // The pages of a PDF's page tree in order (each node and page once).
    static std::vector<Ref> pageRefsOf(PDFDoc *doc)
    {
        std::vector<Ref> pages;
        XRef *xref = doc->getXRef();
        const Object catalog = xref->getCatalog();
        if (!catalog.isDict()) return pages;
        const Object &root = catalog.dictLookupNF("Pages");
        if (!root.isRef()) return pages;
        std::unordered_set<int> walked;
        std::function<void(Ref, int)> walk = [&](Ref ref, int depth) {
            if (depth > kMaxPageTreeDepth || !walked.insert(ref.num).second) return;
            const Object node = xref->fetch(ref);
            if (!node.isDict()) return;
            if (!isPageTreeNode(node)) {
                pages.push_back(ref);
                return;
            }
            const Object kids = node.dictLookup("Kids");
            for (int i = 0; i < kids.arrayGetLength(); ++i) {
                const Object &kid = kids.arrayGetNF(i);
                if (kid.isRef()) walk(kid.getRef(), depth + 1);
            }
        };
        walk(root.getRef(), 0);
        return pages;
    }
    Imported overlays;
    Imported watermarks;
    std::map<std::pair<int, double>, Ref> watermarkForms;   // by watermark page and output page height

    bool setImported(Imported *imported, const QByteArray &pdf, const QString &path = QString())
    {
        imported->cloner.reset();
        imported->memory.reset();
        if (pdf.isEmpty() && path.isEmpty()) return true;
        imported->memory = path.isEmpty() ? openMemoryDocument(pdf) : openFileDocument(path);
        if (!imported->memory) return false;
        XRef *xref = imported->memory->doc->getXRef();
        imported->pages = pageRefsOf(imported->memory->doc.get());
        imported->cloner = std::make_unique<PopplerObjectCloner>(xref, &out, nextNumber, imported->memory);
        nextNumber += xref->getNumObjects();
        return true;
    }

    // Page `number` (from 1) of `imported` as a form XObject whose /Matrix is `matrix` after
    // the translation that puts the page's top on the top of an output page `height` high
    // (the pages are drawn y down, in whole points).
    std::optional<Ref> importForm(Imported &imported, int number, double height, const QTransform &matrix)
    {
        if (!imported.memory || number < 1 || number > static_cast<int>(imported.pages.size())) return std::nullopt;
        PDFDoc *doc = imported.memory->doc.get();
        XRef *xref = doc->getXRef();
        Object pageDict = xref->fetch(imported.pages[static_cast<size_t>(number - 1)]);
        if (!pageDict.isDict()) return std::nullopt;
        // The box as Poppler reads it (inherited; Letter when there is none).
        Object holder(new Dict(xref));
        const Object inherited = PDFDocAdditions::inheritedPageAttributeNF(pageDict, "MediaBox");
        if (!inherited.isNull()) holder.dictSet("MediaBox", inherited.copy());
        PageBoxes boxes;
        boxes.read(holder.getDict());
        const PDFRectangle box = boxes.mediaBox;
        Object dict(new Dict(&out));
        dict.dictSet("Type", Object(objName, "XObject"));
        dict.dictSet("Subtype", Object(objName, "Form"));
        dict.dictSet("BBox", numberArray(&out, { box.x1, box.y1, box.x2, box.y2 }));
        dict.dictSet("Matrix", matrixArray(&out, QTransform::fromTranslate(0, height - (box.y2 - box.y1)) * matrix));
        const Object resources = PDFDocAdditions::inheritedPageAttributeNF(pageDict, "Resources");
        if (!resources.isNull()) dict.dictSet("Resources", imported.cloner->cloneObject(resources));
        const Object contents = pageDict.dictLookup("Contents");
        if (auto form = addFormOverStoredContent(contents, *imported.cloner, dict)) return form;
        const std::optional<QByteArray> content = decodedContent(contents, xref);
        if (!content) return std::nullopt;
        return addStream(*content, std::move(dict));
    }

    // The source page's own content as a form XObject over its crop box, with the page's
    // resources (inherited ones too): whatever its operators leave on the graphics state
    // stack ends with the form.
    std::optional<Ref> pageForm(const Object &pageDict, const QRectF &cropBox)
    {
        XRef *xref = source->getXRef();
        const Object contents = pageDict.dictLookup("Contents");
        std::optional<QByteArray> content = decodedContent(contents, xref);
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
        // Content that needs no saves in front is copied as it is stored, when it is one
        // deflated stream.
        if (missing == 0) {
            if (auto form = addFormOverStoredContent(contents, *sourceCloner, dict)) return form;
        }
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
    if (!d->finished) d->discardFile();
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
        const Object catalog = doc->getXRef()->getCatalog();
        if (catalog.isDict() && catalog.dictLookupNF("Pages").isRef()) p.sourcePagesRef = catalog.dictLookupNF("Pages").getRef();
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
    // The page's attributes as Poppler's page reads them (inherited through the nodes
    // above it, boxes clipped to the media box), from the page tree nodes from the root
    // down, so that no page object of the catalog is made and kept for every page; a page
    // whose /Parent chain does not lead to the root of the tree is read through the catalog.
    XRef *xref = d->source->getXRef();
    const Ref pageRef = d->editor->lookupPageRef(index);
    const Object pageDict = xref->fetch(pageRef);
    const Object parent = pageDict.isDict() ? pageDict.dictLookupNF("Parent").copy() : Object(objNull);
    std::optional<PageBoxes> boxes;
    if (parent.isRef()) boxes = d->nodeBoxes(parent.getRef(), 0);
    int rotate = 0;
    if (boxes) {
        boxes->read(pageDict.getDict());
        boxes->clipCropBox();
        const PDFRectangle &crop = boxes->cropBox;
        geometry.cropBox = QRectF(QPointF(crop.x1, crop.y1), QPointF(crop.x2, crop.y2)).normalized();
        rotate = boxes->rotate;
    } else {
        Page *page = d->editor->page(index);
        if (!page) return geometry;
        const PDFRectangle *crop = page->getCropBox();
        geometry.cropBox = QRectF(QPointF(crop->x1, crop->y1), QPointF(crop->x2, crop->y2)).normalized();
        rotate = page->getRotate();
    }
    int r = rotate % 360;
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
    d->watermarkForms.clear();
    return d->setImported(&d->watermarks, pdf);
}

bool QYLPDFFlattenWriter::setOverlayFile(const QString &path)
{
    return d->setImported(&d->overlays, QByteArray(), path);
}

bool QYLPDFFlattenWriter::setWatermarkFile(const QString &path)
{
    d->watermarkForms.clear();
    return d->setImported(&d->watermarks, QByteArray(), path);
}

bool QYLPDFFlattenWriter::addPage(int index, int overlayPage, const QList<StoredAppearance> &appearances, int watermarkPage,
                                  bool watermarkInFront)
{
    if (index < 0 || index >= pageCount() || !d->isWriting()) return false;
    XRef *xref = d->source->getXRef();
    const Ref sourceRef = d->editor->lookupPageRef(index);
    const Object pageDict = xref->fetch(sourceRef);
    if (!pageDict.isDict()) return false;
    const PageGeometry geometry = pageGeometry(index);
    const double width = geometry.outputSize.width();
    const double height = geometry.outputSize.height();
    // T for the output page's y-up space.
    const QTransform t = geometry.pageToOutput * QTransform(1, 0, 0, -1, 0, height);

    // A watermark page placed on pages of the same height is one form for all of them.
    std::optional<Ref> watermarkForm;
    if (watermarkPage > 0) {
        const auto key = std::make_pair(watermarkPage, height);
        const auto known = d->watermarkForms.find(key);
        watermarkForm = known != d->watermarkForms.end() ? std::optional<Ref>(known->second)
                                                         : d->importForm(d->watermarks, watermarkPage, height, QTransform());
        if (!watermarkForm) return false;
        d->watermarkForms.emplace(key, *watermarkForm);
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
    const Ref pageRef = d->addObject(std::move(page));
    d->outputPages.push_back(pageRef);
    return d->writeReached(pageRef);
}

bool QYLPDFFlattenWriter::appendPagesFromPDF(const QByteArray &pdf)
{
    if (!isOk() || !d->isWriting()) return false;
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
        const Ref pageRef = d->addObject(std::move(page));
        d->outputPages.push_back(pageRef);
        if (!d->writeReached(pageRef)) return false;
    }
    return true;
}

int QYLPDFFlattenWriter::outputPageCount() const
{
    return static_cast<int>(d->outputPages.size());
}

bool QYLPDFFlattenWriter::beginFile(const QString &path, QYLError *error)
{
    if (!isOk() || d->file || d->finished) {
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
    d->fileName = fileName;
    d->file = file;
    d->stream = std::make_unique<FileOutStream>(file, 0);
    PDFDoc::writeHeader(d->stream.get(), 1, 7);
    d->table.add(0, 65535, 0, false);
    return true;
}

bool QYLPDFFlattenWriter::finishFile(QYLError *error)
{
    if (!d->file || d->finished) {
        QYLError::set(error, kErrorDomain, kErrorNothingToWrite, QStringLiteral("No pages to write"));
        return false;
    }
    if (d->outputPages.empty() || d->failed) {
        const bool nothing = d->outputPages.empty() && !d->failed;
        d->discardFile();
        if (nothing) {
            QYLError::set(error, kErrorDomain, kErrorNothingToWrite, QStringLiteral("No pages to write"));
        } else {
            QYLError::set(error, kErrorDomain, kErrorIO, QStringLiteral("Couldn't write file '%1'").arg(QYLFileNames::decodeName(d->fileName)));
        }
        return false;
    }
    XRef &out = d->out;
    auto *kids = new Array(&out);
    for (const Ref &ref : d->outputPages) kids->add(Object(Ref { d->fileNumber(ref.num), 0 }));
    Object pages(new Dict(&out));
    pages.dictSet("Type", Object(objName, "Pages"));
    pages.dictSet("Kids", Object(kids));
    pages.dictSet("Count", Object(static_cast<int>(d->outputPages.size())));
    d->writeNumbered(d->fileNumber(d->pagesRef.num), pages);
    Object catalog(new Dict(&out));
    catalog.dictSet("Type", Object(objName, "Catalog"));
    catalog.dictSet("Pages", Object(Ref { d->fileNumber(d->pagesRef.num), 0 }));
    const int root = d->fileNumber(d->catalogRef.num);
    d->writeNumbered(root, catalog);
    // Every number handed out is written (objects are written once reached), so the table
    // has no gap; a number without an object would still be listed, as null.
    for (int number = 1; number < d->nextFileNumber; ++number) {
        if (d->table.getNumObjects() <= number || d->table.getEntry(number, false)->type == xrefEntryFree) {
            Object null(objNull);
            d->writeNumbered(number, null);
        }
    }

    const QString path = QYLFileNames::decodeName(d->fileName);
    const Goffset sectionOffset = d->stream->getPos();
    Ref rootRef { root, 0 };
    Object trailer = PDFDoc::createTrailerDict(d->nextFileNumber, false, 0, &rootRef, d->source->getXRef(), d->fileName.constData(),
                                               sectionOffset);
    trailer.dictRemove("Encrypt");
    trailer.dictRemove("Info");
    PDFDoc::writeXRefTableTrailer(std::move(trailer), &d->table, false, sectionOffset, d->stream.get(), &out);
    d->stream->close();
    d->stream.reset();
    bool written = !std::ferror(d->file);
    written = PopplerFileWriting::flushAndSync(d->file) && written;
    if (std::fclose(d->file) != 0) written = false;
    d->file = nullptr;
    d->finished = true;
    if (!written) {
        ::unlink(d->fileName.constData());
        QYLError::set(error, kErrorDomain, kErrorIO, QStringLiteral("Couldn't write file '%1'").arg(path));
        return false;
    }
    return true;
}
