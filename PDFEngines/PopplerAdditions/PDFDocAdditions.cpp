#include "PDFEngines/PopplerAdditions/PDFDocAdditions.h"
#include "PDFEngines/PopplerAdditions/PopplerCopiedStream.h"
#include "PDFEngines/PopplerAdditions/PopplerFileWriting.h"
#include "platform/QYLError.h"

#include <poppler/Array.h>
#include <poppler/Catalog.h>
#include <poppler/Dict.h>
#include <poppler/Lexer.h>
#include <poppler/PDFDoc.h>
#include <poppler/Stream.h>
#include <poppler/XRef.h>

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <algorithm>
#include <thread>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace {

const QString kErrorDomain = QStringLiteral("com.QYLPDFOSKit.error");

enum SaveErrorCode { kErrorIO = 1, kErrorFileChanged = 2, kErrorReadOnly = 3, kErrorBadArgument = 4 };

constexpr int kLinearizationSearchSize = 1024;
constexpr int kXRefSearchSize = 24576 + 1024;

// Reads `count` bytes of the document's file from absolute position `pos`.
QByteArray readFileBytes(PDFDoc *doc, Goffset pos, Goffset count)
{
    QByteArray out;
    BaseStream *base = doc->getBaseStream();
    if (!base || count <= 0) return out;
    std::unique_ptr<BaseStream> copy(base->copy());
    copy->setPos(pos);
    out.resize(static_cast<qsizetype>(count));
    Goffset got = 0;
    while (got < count) {
        const int n = copy->doGetChars(static_cast<int>(std::min<Goffset>(count - got, 1 << 16)),
                                       reinterpret_cast<unsigned char *>(out.data() + got));
        if (n <= 0) break;
        got += n;
    }
    out.truncate(static_cast<qsizetype>(got));
    return out;
}

// Length of the file as it was opened, from its first byte.
Goffset openedFileLength(PDFDoc *doc)
{
    BaseStream *base = doc->getBaseStream();
    return base ? base->getStart() + base->getLength() : 0;
}

// The numbers of the table's entries flagged as updated, in ascending order (only the
// first one when `firstOnly`). Poppler keeps no list of them, so the flags are scanned.
// getEntry() is a call with checks (and may read older sections of a classic table for
// entries not yet loaded, none of which can be updated): the scan reads the table's
// entries in place instead, once it has seen that getEntry() hands out one array, which
// makes it a few times cheaper on files of many objects.
std::vector<int> updatedEntries(XRef *xref, bool firstOnly = false)
{
    std::vector<int> numbers;
    const int size = xref->getNumObjects();
    if (size <= 0) return numbers;
    XRefEntry *first = xref->getEntry(0, false);
    const XRefEntry *last = xref->getEntry(size - 1, false);
    // (Looking up the last entry may read older sections and grow the table.)
    const bool contiguous = xref->getNumObjects() == size && xref->getEntry(0, false) == first && last == first + (size - 1);
    auto take = [&](int i, const XRefEntry &entry) {
        if (entry.type == xrefEntryNone || !entry.getFlag(XRefEntry::Updated)) return false;
        numbers.push_back(i);
        return firstOnly;
    };
    if (contiguous) {
        for (int i = 0; i < size; ++i)
            if (take(i, first[i])) break;
    } else {
        for (int i = 0; i < size; ++i)
            if (take(i, *xref->getEntry(i, false))) break;
    }
    return numbers;
}

void writeObjectHeader(OutStream *out, Ref ref)
{
    out->printf("%i %i obj ", ref.num, ref.gen);
}

void writeObjectFooter(OutStream *out)
{
    out->printf("endobj\r\n");
}

} // namespace

Goffset PDFDocAdditions::startXRefOffset(PDFDoc *doc)
{
    if (!doc || !doc->getBaseStream()) return 0;
    const Goffset start = doc->getBaseStream()->getStart();
    if (doc->isLinearized()) {
        const QByteArray head = readFileBytes(doc, start, kLinearizationSearchSize);
        const int at = head.indexOf("endobj");
        if (at < 0) return 0;
        int i = at + 6;
        while (i < head.size() && Lexer::isSpace(static_cast<unsigned char>(head.at(i)))) ++i;
        return i;
    }
    const Goffset length = openedFileLength(doc);
    const Goffset tailLength = std::min<Goffset>(length, kXRefSearchSize);
    const QByteArray tail = readFileBytes(doc, length - tailLength, tailLength);
    const int at = tail.lastIndexOf("startxref");
    if (at < 0) return 0;
    int i = at + 9;
    while (i < tail.size() && std::isspace(static_cast<unsigned char>(tail.at(i)))) ++i;
    long long value = 0;
    while (i < tail.size() && tail.at(i) >= '0' && tail.at(i) <= '9') {
        value = value * 10 + (tail.at(i) - '0');
        if (value > (1LL << 50)) return 0;
        ++i;
    }
    return value;
}

bool PDFDocAdditions::hasUpdatedObjects(PDFDoc *doc)
{
    return !updatedEntries(doc->getXRef(), true).empty();
}

void PDFDocAdditions::writeIncrementalUpdate(PDFDoc *doc, OutStream *out, Goffset prevXRef, const char *fileName)
{
    XRef *xref = doc->getXRef();
    unsigned char *fileKey = nullptr;
    CryptAlgorithm algorithm = cryptRC4;
    int keyLength = 0;
    xref->getEncryptionParameters(&fileKey, &algorithm, &keyLength);

    std::vector<XRefSectionEntry> entries;
    entries.push_back({ 0, 65535, 0, false });
    xref->lock();
    for (int i : updatedEntries(xref)) {
        if (i == 0) continue;  // entry 0 heads the free chain whatever its flags
        XRefEntry *entry = xref->getEntry(i);
        if (entry->type == xrefEntryFree && entry->gen == 0) continue;
        const Ref ref { i, entry->type == xrefEntryCompressed ? 0 : entry->gen };
        if (entry->type == xrefEntryFree) {
            entries.push_back({ ref.num, ref.gen, 0, false });
            continue;
        }
        Object object = xref->fetch(ref, 1);
        const Goffset offset = out->getPos();
        writeObjectHeader(out, ref);
        PDFDoc::writeObject(&object, out, xref, 0, fileKey, algorithm, keyLength, ref);
        writeObjectFooter(out);
        entries.push_back({ ref.num, ref.gen, offset, true });
    }
    xref->unlock();

    const Goffset sectionOffset = out->getPos();
    const int size = xref->getNumObjects();
    int trailerSize = size;
    Ref root = xref->getRoot();
    const bool asStream = xref->isXRefStream();
    const Ref streamRef { size, 0 };
    if (asStream) {
        entries.push_back({ streamRef.num, streamRef.gen, sectionOffset, true });
        ++trailerSize;
    }
    Object trailer = PDFDoc::createTrailerDict(trailerSize, true, prevXRef, &root, xref, fileName, sectionOffset);
    writeXRefSection(entries, std::move(trailer), asStream ? &streamRef : nullptr, sectionOffset, out, xref);
}

void PDFDocAdditions::writeXRefSection(const std::vector<XRefSectionEntry> &entries, Object &&trailer, const Ref *streamRef,
                                       Goffset sectionOffset, OutStream *out, XRef *xref)
{
    // The free chain runs over every number up to the highest listed one: a listed free
    // entry names the next number above it that is free, listed (removed) or not listed at
    // all; the last free number names 0.
    const size_t count = entries.size();
    std::vector<Goffset> field(count);
    Goffset nextFree = 0;
    for (size_t k = count; k-- > 0;) {
        const XRefSectionEntry &e = entries[k];
        if (e.inUse) {
            field[k] = e.offset;
        } else {
            field[k] = nextFree;
        }
        // The free number nearest below the next listed entry: the one just below it when
        // that is not listed, else this entry when it is free.
        if (k > 0 && entries[k - 1].num + 1 < e.num) {
            nextFree = entries[k - 1].num + 1;
        } else if (!e.inUse) {
            nextFree = e.num;
        }
    }
    // Subsections: runs of consecutive numbers.
    auto forEachSubsection = [&entries, count](const std::function<void(size_t, size_t)> &block) {
        for (size_t first = 0; first < count;) {
            size_t last = first + 1;
            while (last < count && entries[last].num == entries[last - 1].num + 1) ++last;
            block(first, last);
            first = last;
        }
    };
    auto generation = [](int gen) { return std::min(gen, 65535); };

    if (!streamRef) {
        out->printf("xref\r\n");
        forEachSubsection([&](size_t first, size_t last) {
            out->printf("%i %i\r\n", entries[first].num, static_cast<int>(last - first));
            for (size_t k = first; k < last; ++k) {
                out->printf("%010lli %05i %c\r\n", static_cast<long long>(field[k]), generation(entries[k].gen), entries[k].inUse ? 'n' : 'f');
            }
        });
        out->printf("trailer\r\n");
        PDFDoc::writeObject(&trailer, out, xref, 0, nullptr, cryptRC4, 0, Ref { 0, 0 });
        out->printf("\r\nstartxref\r\n");
        out->printf("%lli\r\n", static_cast<long long>(sectionOffset));
        out->printf("%%%%EOF\r\n");
        return;
    }

    bool wide = false;
    for (Goffset value : field) wide = wide || value >= 0x100000000LL;
    const int offsetSize = wide ? 8 : 4;
    std::string data;
    data.reserve(count * static_cast<size_t>(offsetSize + 3));
    auto *index = new Array(xref);
    forEachSubsection([&](size_t first, size_t last) {
        index->add(Object(entries[first].num));
        index->add(Object(static_cast<int>(last - first)));
        for (size_t k = first; k < last; ++k) {
            data.push_back(entries[k].inUse ? '\1' : '\0');
            for (int shift = (offsetSize - 1) * 8; shift >= 0; shift -= 8) data.push_back(static_cast<char>((field[k] >> shift) & 0xff));
            const int gen = generation(entries[k].gen);
            data.push_back(static_cast<char>((gen >> 8) & 0xff));
            data.push_back(static_cast<char>(gen & 0xff));
        }
    });
    auto *w = new Array(xref);
    w->add(Object(1));
    w->add(Object(offsetSize));
    w->add(Object(2));
    trailer.dictSet("Type", Object(objName, "XRef"));
    trailer.dictSet("Index", Object(index));
    trailer.dictSet("W", Object(w));
    // The stream reads `data`, which outlives it; writing it adds /Length.
    Object stream(static_cast<Stream *>(new MemStream(data.data(), 0, static_cast<Goffset>(data.size()), std::move(trailer))));
    out->printf("%i %i obj\r\n", streamRef->num, streamRef->gen);
    PDFDoc::writeObject(&stream, out, xref, 0, nullptr, cryptRC4, 0, Ref { 0, 0 });
    out->printf("\r\nendobj\r\n");
    out->printf("startxref\r\n");
    out->printf("%lli\r\n", static_cast<long long>(sectionOffset));
    out->printf("%%%%EOF\r\n");
}

int PDFDocAdditions::saveIncrementalUpdateInPlace(PDFDoc *doc, Goffset prevXRef, PopplerFileIdentity *identity, QYLError *error)
{
    if (!doc || !doc->getFileName() || !identity) {
        QYLError::set(error, kErrorDomain, kErrorBadArgument, QStringLiteral("No document file"));
        return 1;
    }
    const char *path = doc->getFileName()->c_str();
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        QYLError::set(error, kErrorDomain, kErrorIO, QStringLiteral("Couldn't open file '%1'").arg(QFile::decodeName(path)));
        return 1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !identity->isUnchanged(PopplerFileIdentity::ofDescriptor(fd))) {
        ::close(fd);
        QYLError::set(error, kErrorDomain, kErrorFileChanged, QStringLiteral("The file changed since it was opened"));
        return 1;
    }
    // A file marked read-only is not appended to, even by a user the system would let.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        ::close(fd);
        QYLError::set(error, kErrorDomain, kErrorReadOnly, QStringLiteral("The file is read-only"));
        return 1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        QYLError::set(error, kErrorDomain, kErrorFileChanged, QStringLiteral("The file is being written by another program"));
        return 1;
    }
    FILE *f = ::fdopen(fd, "r+b");
    if (!f) {
        ::close(fd);
        QYLError::set(error, kErrorDomain, kErrorIO, QStringLiteral("Couldn't open file '%1'").arg(QFile::decodeName(path)));
        return 1;
    }
    const off_t oldLength = st.st_size;
    bool ok = ::fseeko(f, oldLength, SEEK_SET) == 0;
    if (ok) {
        {
            FileOutStream out(f, 0);
            writeIncrementalUpdate(doc, &out, prevXRef, path);
        }
        ok = PopplerFileWriting::flushAndSync(f);
    }
    const int writeError = ok ? 0 : (errno ? errno : EIO);
    if (!ok) {
        // Give the file back its old bytes only: nothing of a partial update stays behind.
        // Its old time too, so that it is the file that was opened to everyone who keys
        // anything by its length and time.
        std::clearerr(f);
        if (::ftruncate(fd, oldLength) == 0 && ::fsync(fd) == 0) {
            struct timespec times[2];
            times[0].tv_sec = 0;
            times[0].tv_nsec = UTIME_OMIT;
            times[1] = st.st_mtim;
            ::futimens(fd, times);
        }
    }
    const PopplerFileIdentity after = PopplerFileIdentity::ofDescriptor(fd);
    if (std::fclose(f) != 0) ok = false;
    // Cut back to its old bytes, the file is still the one that was opened (only its time
    // moved): later saves may go on appending to it.
    if (!ok && after.isSameFile(*identity) && after.size == oldLength) *identity = after;
    if (!ok) {
        QYLError::set(error, kErrorDomain, kErrorIO,
                      QStringLiteral("Couldn't write file '%1': %2").arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(writeError))));
        return 1;
    }
    *identity = after;
    return 0;
}

int PDFDocAdditions::saveCopyAs(PDFDoc *doc, const QString &path, Goffset prevXRef, QYLError *error)
{
    PopplerSiblingTempFile temp(path);
    if (!temp.isOpen()) {
        const int openError = errno ? errno : EIO;
        QYLError::set(error, kErrorDomain, kErrorIO,
                      QStringLiteral("Couldn't open file '%1': %2").arg(path, QString::fromLocal8Bit(std::strerror(openError))));
        return 1;
    }
    // The file as opened, byte for byte from its first byte.
    const Goffset length = openedFileLength(doc);
    std::unique_ptr<BaseStream> copy(doc->getBaseStream()->copy());
    copy->setPos(0);
    Goffset copied = 0;
    unsigned char buffer[1 << 16];
    while (copied < length) {
        const int n = copy->doGetChars(static_cast<int>(std::min<Goffset>(length - copied, sizeof buffer)), buffer);
        if (n <= 0) break;
        if (std::fwrite(buffer, 1, static_cast<size_t>(n), temp.file()) != static_cast<size_t>(n)) break;
        copied += n;
    }
    if (copied != length) {
        QYLError::set(error, kErrorDomain, kErrorIO, QStringLiteral("Couldn't copy the document's file"));
        return 1;
    }
    if (hasUpdatedObjects(doc)) {
        const QByteArray name = QFile::encodeName(path);
        FileOutStream out(temp.file(), 0);
        writeIncrementalUpdate(doc, &out, prevXRef, name.constData());
    }
    if (!temp.commit()) {
        const int writeError = errno ? errno : EIO;
        QYLError::set(error, kErrorDomain, kErrorIO,
                      QStringLiteral("Couldn't write file '%1': %2").arg(path, QString::fromLocal8Bit(std::strerror(writeError))));
        return 1;
    }
    return 0;
}

void PDFDocAdditions::reloadCatalog(PDFDoc *doc, CatalogDictionaryCache *cache)
{
    Catalog *catalog = doc ? doc->getCatalog() : nullptr;
    if (!catalog) return;
    XRef *xref = doc->getXRef();
    xref->lock();
    // While the catalog's entry holds no changed object, the table answers a fetch of it by
    // parsing the file's bytes; an entry that holds an object answers with that object. The
    // dictionary parsed once is lent to the entry for the rebuild and taken back after it,
    // so the table is as it was (nothing is flagged as changed or written by a save).
    XRefEntry *lent = nullptr;
    const Ref root = xref->getRoot();
    if (cache && root.num > 0 && root.num < xref->getNumObjects()) {
        XRefEntry *entry = xref->getEntry(root.num, false);
        if (entry && entry->obj.isNull() && entry->type == xrefEntryUncompressed && entry->gen == root.gen &&
            !entry->getFlag(XRefEntry::Updated)) {
            if (!cache->dict.isDict() || cache->offset != entry->offset || cache->gen != entry->gen) {
                cache->dict = xref->fetch(root);
                cache->offset = entry->offset;
                cache->gen = entry->gen;
            }
            if (cache->dict.isDict()) {
                entry->obj = cache->dict.copy();
                lent = entry;
            }
        }
    }
    // The document owns its catalog and keeps the pointer: rebuild the object where it is.
    catalog->~Catalog();
    new (catalog) Catalog(doc);
    if (lent) lent->obj.setToNull();
    xref->unlock();
}

bool PDFDocAdditions::isPageLeaf(const Object &object)
{
    if (!object.isDict()) return false;
    const Object kids = object.dictLookup("Kids");
    return !kids.isArray() || object.dictLookupNF("Type").isName("Page");
}

namespace {

// What the walk reads of one object of the page tree: whether it is a dictionary, a page or
// a node, a node's kids, and what it states of the media box, crop box and rotation.
struct TreeEntry {
    bool isDict = false;
    bool leaf = false;
    bool typeIsPage = false;
    bool hasKidsKey = false;
    struct Kid {
        bool isRef = false;
        Ref ref = Ref::INVALID();
    };
    std::vector<Kid> kids;   // a node's /Kids
    enum class Stated { No, Plainly, Otherwise };
    Stated media = Stated::No;   // Plainly: an array of four entries
    double mediaValues[4] = { 0, 0, 0, 0 };
    bool mediaAllNumbers = true;
    bool hasCropBox = false;
    Stated rotate = Stated::No;  // Plainly: a direct integer
    int rotation = 0;
};

TreeEntry readTreeEntry(const Object &dict)
{
    TreeEntry entry;
    if (!dict.isDict()) return entry;
    entry.isDict = true;
    entry.leaf = PDFDocAdditions::isPageLeaf(dict);
    entry.typeIsPage = dict.dictLookupNF("Type").isName("Page");
    entry.hasKidsKey = dict.getDict()->hasKey("Kids");
    if (!entry.leaf) {
        const Object kids = dict.dictLookup("Kids");
        entry.kids.reserve(size_t(std::max(0, kids.arrayGetLength())));
        for (int k = 0; k < kids.arrayGetLength(); ++k) {
            const Object &kid = kids.arrayGetNF(k);
            entry.kids.push_back({ kid.isRef(), kid.isRef() ? kid.getRef() : Ref::INVALID() });
        }
    }
    const Object &media = dict.dictLookupNF("MediaBox");
    if (media.isArray() && media.arrayGetLength() == 4) {
        entry.media = TreeEntry::Stated::Plainly;
        for (int i = 0; i < 4; ++i) {
            const Object &n = media.arrayGetNF(i);
            entry.mediaValues[i] = n.isNum() ? n.getNum() : 0;
            if (!n.isNum()) entry.mediaAllNumbers = false;
        }
    } else if (!media.isNull()) {
        entry.media = TreeEntry::Stated::Otherwise;
    }
    entry.hasCropBox = !dict.dictLookupNF("CropBox").isNull();
    const Object &rotate = dict.dictLookupNF("Rotate");
    if (rotate.isInt()) {
        entry.rotate = TreeEntry::Stated::Plainly;
        entry.rotation = ((rotate.getInt() % 360) + 360) % 360;
    } else if (!rotate.isNull()) {
        entry.rotate = TreeEntry::Stated::Otherwise;
    }
    return entry;
}

// The entries of `refs`, read at once: on several threads when there are at least
// `parallelFrom` of them, each thread through a copy of the table of its own (a table reads
// one object at a time, under its lock). The copies parse the same bytes, so each entry is
// what the table itself gives; a table holding changed objects is never copied (its copies
// would not hold them).
std::vector<TreeEntry> readTreeEntries(XRef *xref, const std::vector<Ref> &refs, int parallelFrom)
{
    std::vector<TreeEntry> out(refs.size());
    size_t threads = 1;
    if (!xref->isModified() && refs.size() >= size_t(std::max(1, parallelFrom)))
        threads = std::min<size_t>({ 4, std::max(1u, std::thread::hardware_concurrency()), refs.size() });
    std::vector<std::unique_ptr<XRef>> copies;
    std::vector<XRef *> readers { xref };
    while (readers.size() < threads) {
        std::unique_ptr<XRef> copy(xref->copy());
        if (!copy) break;
        readers.push_back(copy.get());
        copies.push_back(std::move(copy));
    }
    const size_t chunk = (refs.size() + readers.size() - 1) / std::max<size_t>(1, readers.size());
    auto read = [&](size_t reader) {
        const size_t end = std::min(refs.size(), (reader + 1) * chunk);
        for (size_t i = reader * chunk; i < end; ++i) out[i] = readTreeEntry(readers[reader]->fetch(refs[i]));
    };
    std::vector<std::jthread> workers;
    for (size_t r = 1; r < readers.size(); ++r) workers.emplace_back(read, r);
    read(0);
    return out;
}

} // namespace

PDFDocAdditions::PageTreeWalk PDFDocAdditions::walkPageTree(XRef *xref, int parallelFrom)
{
    PageTreeWalk walk;
    if (!xref) return walk;
    Object catalog = xref->getCatalog();
    if (!catalog.isDict()) return walk;
    const Object &root = catalog.dictLookupNF("Pages");

    // Every object of the tree is read first, level by level from the root (a level's
    // objects at once; see readTreeEntries); the walk below then follows what was read.
    std::unordered_map<Ref, TreeEntry> entries;
    if (root.isRef()) {
        std::vector<Ref> level { root.getRef() };
        std::unordered_set<Ref> seen { root.getRef() };
        // The walk follows no deeper than 256 nodes.
        for (int depth = 0; !level.empty() && depth <= 257; ++depth) {
            std::vector<TreeEntry> read = readTreeEntries(xref, level, parallelFrom);
            std::vector<Ref> next;
            for (size_t i = 0; i < level.size(); ++i) {
                for (const TreeEntry::Kid &kid : read[i].kids)
                    if (kid.isRef && seen.insert(kid.ref).second) next.push_back(kid.ref);
                entries.emplace(level[i], std::move(read[i]));
            }
            level = std::move(next);
        }
    }

    std::unordered_set<Ref> visited;
    // The box and rotation a node hands down, as far as they are stated plainly.
    struct Inherited {
        bool plain = true;
        bool hasMediaBox = false;
        QRectF mediaBox;
        int rotation = 0;
    };
    auto inherit = [](Inherited attributes, const TreeEntry &entry) {
        if (entry.media == TreeEntry::Stated::Plainly) {
            const double *v = entry.mediaValues;
            if (!entry.mediaAllNumbers) attributes.plain = false;
            if (!(v[0] < v[2] && v[1] < v[3])) attributes.plain = false;
            attributes.hasMediaBox = true;
            attributes.mediaBox = QRectF(v[0], v[1], v[2] - v[0], v[3] - v[1]);
        } else if (entry.media == TreeEntry::Stated::Otherwise) {
            attributes.plain = false;
        }
        if (entry.hasCropBox) attributes.plain = false;
        if (entry.rotate == TreeEntry::Stated::Plainly) attributes.rotation = entry.rotation;
        else if (entry.rotate == TreeEntry::Stated::Otherwise) attributes.plain = false;
        return attributes;
    };
    // Whether Poppler's catalog reads the tree as the walk does so far (every kid a
    // reference to a dictionary, taken as a page or a node the same way, the root a node).
    bool catalogAgrees = true;
    // Depth-first over the tree, kids in order; a loop or a repeated node is walked once.
    struct Frame {
        Ref node;
        const TreeEntry *entry;
        size_t next;
        Inherited attributes;
    };
    std::vector<Frame> stack;
    auto visit = [&](bool isRef, Ref ref, Ref holder, const Inherited &attributes) {
        if (!isRef) {
            catalogAgrees = false;
            return;
        }
        if (!visited.insert(ref).second) {
            walk.plain = false;
            return;
        }
        auto it = entries.find(ref);
        if (it == entries.end()) it = entries.emplace(ref, readTreeEntry(xref->fetch(ref))).first;
        const TreeEntry &entry = it->second;
        if (!entry.isDict) {
            catalogAgrees = false;
            return;
        }
        if (!entry.leaf) {
            if (stack.size() < 256) {
                stack.push_back({ ref, &entry, 0, inherit(attributes, entry) });
            } else {
                walk.plain = false;
            }
        } else {
            if (holder == Ref::INVALID() || (!entry.typeIsPage && entry.hasKidsKey)) catalogAgrees = false;
            const Inherited own = inherit(attributes, entry);
            PageTreeWalk::Geometry geometry;
            geometry.known = own.plain && own.hasMediaBox;
            geometry.mediaBox = own.mediaBox;
            geometry.rotation = own.rotation;
            walk.pages.push_back(ref);
            walk.holders.push_back(holder);
            walk.geometry.push_back(geometry);
        }
    };
    visit(root.isRef(), root.isRef() ? root.getRef() : Ref::INVALID(), Ref::INVALID(), Inherited {});
    while (!stack.empty()) {
        Frame &top = stack.back();
        if (top.next >= top.entry->kids.size()) {
            stack.pop_back();
            continue;
        }
        const TreeEntry::Kid kid = top.entry->kids[top.next++];
        const Inherited attributes = top.attributes;
        const Ref node = top.node;
        visit(kid.isRef, kid.ref, node, attributes);
    }
    // Where the catalog would read the tree otherwise, no page's geometry is taken from here.
    if (!walk.plain || !catalogAgrees) walk.geometry.assign(walk.pages.size(), PageTreeWalk::Geometry {});
    return walk;
}

std::vector<Ref> PDFDocAdditions::collectPageRefs(XRef *xref)
{
    return walkPageTree(xref).pages;
}

// ---------------------------------------------------------------------------------------
// Saving a list of pages

namespace {

class PageExtractor {
public:
    PageExtractor(PDFDoc *doc, std::vector<Ref> pages, int firstNewNumber)
        : m_doc(doc), m_xref(doc->getXRef()), m_pages(std::move(pages))
    {
        for (size_t j = 0; j < m_pages.size(); ++j) {
            if (!m_newPageRef.count(m_pages[j])) m_newPageRef[m_pages[j]] = Ref { firstNewNumber + 2 + static_cast<int>(j), 0 };
        }
    }

    int write(FILE *file, const QString &fileName);

private:
    enum class Verdict { Keep, Drop };

    bool isExtractedPage(Ref r) const { return m_newPageRef.count(r) != 0; }
    bool isForeignPage(Ref r);
    bool isDroppedDestination(const Object &dest);
    bool isDroppedDictionary(const Object &dict);
    Verdict classify(Ref r);
    std::optional<Object> transform(const Object &value, int depth = 0);
    Object pageDictionary(size_t j, Ref parent);
    std::optional<Object> rebuiltAcroForm(const Object &acroForm);
    Object decipheredStream(const Object &stream);

    PDFDoc *m_doc;
    XRef *m_xref;
    std::vector<Ref> m_pages;
    std::unordered_map<Ref, Ref> m_newPageRef;
    std::unordered_map<Ref, bool> m_pageKind;  // ref → is a page or a page-tree node
    std::unordered_map<Ref, Verdict> m_verdicts;
    std::deque<Ref> m_queue;
    std::map<int, std::pair<Ref, Object>> m_objects;
};

bool PageExtractor::isForeignPage(Ref r)
{
    if (isExtractedPage(r)) return false;
    auto it = m_pageKind.find(r);
    if (it == m_pageKind.end()) {
        Object o = m_xref->fetch(r);
        bool page = false;
        if (o.isDict()) {
            const Object &type = o.dictLookupNF("Type");
            page = type.isName("Page") || type.isName("Pages");
        }
        it = m_pageKind.emplace(r, page).first;
    }
    return it->second;
}

bool PageExtractor::isDroppedDestination(const Object &dest)
{
    Object array = dest.isRef() ? m_xref->fetch(dest.getRef()) : dest.copy();
    if (!array.isArray() || array.arrayGetLength() < 1) return false;
    const Object &first = array.arrayGetNF(0);
    return first.isRef() && isForeignPage(first.getRef());
}

// A dictionary that belongs to another page (/P), a go-to action to another page, or a link
// annotation whose destination or go-to action leads to another page.
bool PageExtractor::isDroppedDictionary(const Object &dict)
{
    const Object &p = dict.dictLookupNF("P");
    if (p.isRef() && isForeignPage(p.getRef())) return true;
    auto deadAction = [this](const Object &actionNF) {
        Object action = actionNF.isRef() ? m_xref->fetch(actionNF.getRef()) : actionNF.copy();
        return action.isDict() && action.dictLookupNF("S").isName("GoTo") && isDroppedDestination(action.dictLookupNF("D"));
    };
    if (deadAction(dict)) return true;
    if (dict.dictLookupNF("Subtype").isName("Link")) {
        if (isDroppedDestination(dict.dictLookupNF("Dest"))) return true;
        if (deadAction(dict.dictLookupNF("A"))) return true;
    }
    return false;
}

PageExtractor::Verdict PageExtractor::classify(Ref r)
{
    auto it = m_verdicts.find(r);
    if (it != m_verdicts.end()) return it->second;
    Verdict verdict = Verdict::Keep;
    if (r.num <= 0 || r.num >= m_xref->getNumObjects() || isForeignPage(r)) {
        verdict = Verdict::Drop;
    } else {
        Object o = m_xref->fetch(r);
        if (o.isNull() || o.isNone() || o.isError()) {
            verdict = Verdict::Drop;
        } else if (o.isDict() && isDroppedDictionary(o)) {
            verdict = Verdict::Drop;
        } else if (o.isArray() && isDroppedDestination(o)) {
            verdict = Verdict::Drop;
        }
    }
    m_verdicts.emplace(r, verdict);
    if (verdict == Verdict::Keep) m_queue.push_back(r);
    return verdict;
}

std::optional<Object> PageExtractor::transform(const Object &value, int depth)
{
    if (depth > 100) return Object(objNull);
    switch (value.getType()) {
    case objRef: {
        const Ref r = value.getRef();
        auto page = m_newPageRef.find(r);
        if (page != m_newPageRef.end()) return Object(page->second);
        if (classify(r) == Verdict::Drop) return std::nullopt;
        return Object(r);
    }
    case objArray: {
        if (isDroppedDestination(value)) return std::nullopt;
        auto *array = new Array(m_xref);
        for (int i = 0; i < value.arrayGetLength(); ++i) {
            std::optional<Object> element = transform(value.arrayGetNF(i), depth + 1);
            if (element) array->add(std::move(*element));
        }
        return Object(array);
    }
    case objDict: {
        if (isDroppedDictionary(value)) return std::nullopt;
        Dict *source = value.getDict();
        auto *dict = new Dict(m_xref);
        for (int i = 0; i < source->getLength(); ++i) {
            std::optional<Object> entry = transform(source->getValNF(i), depth + 1);
            if (entry) dict->add(source->getKey(i), std::move(*entry));
        }
        return Object(dict);
    }
    case objStream: {
        // Stream dictionaries are written as they are; what they reach is written too.
        Dict *dict = value.getStream()->getDict();
        for (int i = 0; i < dict->getLength(); ++i) transform(dict->getValNF(i), depth + 1);
        return decipheredStream(value);
    }
    default:
        return value.copy();
    }
}

// In an encrypted document a stream read from the file is copied with its stored bytes
// deciphered, since the new file has no encryption.
Object PageExtractor::decipheredStream(const Object &stream)
{
    if (!m_xref->isEncrypted()) return stream.copy();
    Stream *layer = PopplerCopiedStreams::decipheredRawLayer(stream.getStream());
    if (!layer || layer->getKind() != strCrypt) return stream.copy();
    const Goffset length = PopplerCopiedStreams::countBytes(layer);
    Object dict(new Dict(stream.getStream()->getDict()));
    return PopplerCopiedStreams::makeStream(stream.copy(), layer, length, std::move(dict), nullptr);
}

Object PageExtractor::pageDictionary(size_t j, Ref parent)
{
    Object page = m_xref->fetch(m_pages[j]);
    auto *dict = new Dict(m_xref);
    if (page.isDict()) {
        Dict *source = page.getDict();
        for (int i = 0; i < source->getLength(); ++i) {
            const char *key = source->getKey(i);
            if (!std::strcmp(key, "Parent")) {
                dict->add(key, Object(parent));
                continue;
            }
            std::optional<Object> entry = transform(source->getValNF(i));
            if (entry) dict->add(key, std::move(*entry));
        }
        // Attributes the page inherits from its page-tree nodes go onto the page itself.
        for (const char *key : { "Resources", "MediaBox", "CropBox", "Rotate" }) {
            if (!source->lookupNF(key).isNull()) continue;
            const Object value = PDFDocAdditions::inheritedPageAttributeNF(page, key);
            if (value.isNull()) continue;
            std::optional<Object> entry = transform(value);
            if (entry) dict->add(key, std::move(*entry));
        }
    }
    if (!dict->hasKey("Parent")) dict->add("Parent", Object(parent));
    return Object(dict);
}

std::optional<Object> PageExtractor::rebuiltAcroForm(const Object &acroFormNF)
{
    Object acroForm = acroFormNF.isRef() ? m_xref->fetch(acroFormNF.getRef()) : acroFormNF.copy();
    if (!acroForm.isDict()) return std::nullopt;
    // The fields are the top fields of the widgets on the extracted pages.
    std::vector<Ref> roots;
    std::unordered_set<Ref> seen;
    for (const Ref &pageRef : m_pages) {
        Object page = m_xref->fetch(pageRef);
        if (!page.isDict()) continue;
        Object annots = page.dictLookup("Annots");
        if (!annots.isArray()) continue;
        for (int i = 0; i < annots.arrayGetLength(); ++i) {
            const Object &annotRef = annots.arrayGetNF(i);
            if (!annotRef.isRef()) continue;
            Object annot = m_xref->fetch(annotRef.getRef());
            if (!annot.isDict() || !annot.dictLookupNF("Subtype").isName("Widget")) continue;
            Ref field = annotRef.getRef();
            std::unordered_set<Ref> chain { field };
            for (int level = 0; level < 64; ++level) {
                Object node = m_xref->fetch(field);
                const Object &parent = node.isDict() ? node.dictLookupNF("Parent") : node;
                if (!parent.isRef() || chain.count(parent.getRef())) break;
                field = parent.getRef();
                chain.insert(field);
            }
            if (seen.insert(field).second) roots.push_back(field);
        }
    }
    if (roots.empty()) return std::nullopt;
    auto *dict = new Dict(m_xref);
    Dict *source = acroForm.getDict();
    for (int i = 0; i < source->getLength(); ++i) {
        const char *key = source->getKey(i);
        if (!std::strcmp(key, "Fields") || !std::strcmp(key, "CO")) continue;
        std::optional<Object> entry = transform(source->getValNF(i));
        if (entry) dict->add(key, std::move(*entry));
    }
    auto *fields = new Array(m_xref);
    for (const Ref &root : roots) {
        std::optional<Object> field = transform(Object(root));
        if (field) fields->add(std::move(*field));
    }
    dict->add("Fields", Object(fields));
    return Object(dict);
}

int PageExtractor::write(FILE *file, const QString &fileName)
{
    const int n = m_xref->getNumObjects();
    const Ref catalogRef { n + 1, 0 };
    const Ref nodeRef { n + 2, 0 };
    const int k = static_cast<int>(m_pages.size());

    // The new catalog: the open document's entries, less those that reach other pages or
    // that the new file cannot keep.
    static const char *const kLeftOut[] = { "Type", "Pages", "Names", "OpenAction", "Outlines", "StructTreeRoot",
                                            "Dests", "PageLabels", "Threads", "AA", "AcroForm" };
    Object catalog = m_xref->getCatalog();
    auto *catalogDict = new Dict(m_xref);
    catalogDict->add("Type", Object(objName, "Catalog"));
    catalogDict->add("Pages", Object(nodeRef));
    Object rootNode;
    if (catalog.isDict()) {
        Dict *source = catalog.getDict();
        for (int i = 0; i < source->getLength(); ++i) {
            const char *key = source->getKey(i);
            bool leftOut = false;
            for (const char *skip : kLeftOut) leftOut = leftOut || !std::strcmp(key, skip);
            if (leftOut) continue;
            std::optional<Object> entry = transform(source->getValNF(i));
            if (entry) catalogDict->add(key, std::move(*entry));
        }
        std::optional<Object> acroForm = rebuiltAcroForm(catalog.dictLookupNF("AcroForm"));
        if (acroForm) catalogDict->add("AcroForm", std::move(*acroForm));
        rootNode = catalog.dictLookup("Pages");
    }
    Object catalogObject(catalogDict);

    auto *nodeDict = new Dict(m_xref);
    nodeDict->add("Type", Object(objName, "Pages"));
    auto *kids = new Array(m_xref);
    for (int j = 0; j < k; ++j) kids->add(Object(Ref { n + 3 + j, 0 }));
    nodeDict->add("Kids", Object(kids));
    nodeDict->add("Count", Object(k));
    if (rootNode.isDict()) {
        const Object &resources = rootNode.dictLookupNF("Resources");
        Object resolved = resources.isRef() ? m_xref->fetch(resources.getRef()) : resources.copy();
        if (resolved.isDict()) {
            std::optional<Object> entry = transform(resources);
            if (entry) nodeDict->add("Resources", std::move(*entry));
        }
    }
    Object nodeObject(nodeDict);

    std::vector<Object> pageObjects;
    for (int j = 0; j < k; ++j) pageObjects.push_back(pageDictionary(static_cast<size_t>(j), nodeRef));

    // The information dictionary is written under its own number.
    if (m_xref->getTrailerDict()->isDict()) {
        const Object &info = m_xref->getTrailerDict()->dictLookupNF("Info");
        if (info.isRef()) classify(info.getRef());
    }

    // Everything the new objects reach, once each.
    while (!m_queue.empty()) {
        const Ref r = m_queue.front();
        m_queue.pop_front();
        Object object = m_xref->fetch(r);
        std::optional<Object> copy = transform(object);
        m_objects.emplace(r.num, std::make_pair(r, copy ? std::move(*copy) : Object(objNull)));
    }

    FileOutStream out(file, 0);
    PDFDoc::writeHeader(&out, m_doc->getPDFMajorVersion(), m_doc->getPDFMinorVersion());
    XRef table;
    table.add(0, 65535, 0, false);
    for (auto &[num, entry] : m_objects) {
        (void)num;
        const Goffset offset = out.getPos();
        writeObjectHeader(&out, entry.first);
        PDFDoc::writeObject(&entry.second, &out, m_xref, 0, nullptr, cryptRC4, 0, entry.first);
        writeObjectFooter(&out);
        table.add(entry.first, offset, true);
    }
    auto writeNew = [&](Object &object, Ref ref) {
        const Goffset offset = out.getPos();
        writeObjectHeader(&out, ref);
        PDFDoc::writeObject(&object, &out, m_xref, 0, nullptr, cryptRC4, 0, ref);
        writeObjectFooter(&out);
        table.add(ref, offset, true);
    };
    writeNew(catalogObject, catalogRef);
    writeNew(nodeObject, nodeRef);
    for (int j = 0; j < k; ++j) writeNew(pageObjects[static_cast<size_t>(j)], Ref { n + 3 + j, 0 });

    const Goffset sectionOffset = out.getPos();
    Ref root = catalogRef;
    const QByteArray name = QFile::encodeName(fileName);
    Object trailer = PDFDoc::createTrailerDict(n + 3 + k, false, 0, &root, m_xref, name.constData(), sectionOffset);
    trailer.dictRemove("Encrypt");
    PDFDoc::writeXRefTableTrailer(std::move(trailer), &table, false, sectionOffset, &out, m_xref);
    return 0;
}

} // namespace

Object PDFDocAdditions::inheritedPageAttributeNF(const Object &pageDict, const char *key)
{
    if (!pageDict.isDict()) return Object(objNull);
    const Object &own = pageDict.dictLookupNF(key);
    if (!own.isNull()) return own.copy();
    Object node = pageDict.dictLookup("Parent");
    for (int level = 0; node.isDict() && level < 64; ++level) {
        const Object &value = node.dictLookupNF(key);
        if (!value.isNull()) return value.copy();
        node = node.dictLookup("Parent");
    }
    return Object(objNull);
}

int PDFDocAdditions::savePagesAs(PDFDoc *doc, const std::vector<Ref> &pageRefs, const QString &fileName, const int *pages,
                                 int count, QYLError *error)
{
    if (!doc || !pages || count <= 0) {
        QYLError::set(error, kErrorDomain, kErrorBadArgument, QStringLiteral("No pages to save"));
        return 1;
    }
    XRef *xref = doc->getXRef();
    xref->scanSpecialFlags();
    std::vector<Ref> chosen;
    const int pageCount = static_cast<int>(pageRefs.size());
    for (int j = 0; j < count; ++j) {
        if (pages[j] < 1 || pages[j] > pageCount) {
            QYLError::set(error, kErrorDomain, kErrorBadArgument, QStringLiteral("Illegal pageNo: %1(%2)").arg(pages[j]).arg(pageCount));
            return 1;
        }
        chosen.push_back(pageRefs[static_cast<size_t>(pages[j] - 1)]);
    }
    PopplerSiblingTempFile temp(fileName);
    if (!temp.isOpen()) {
        QYLError::set(error, kErrorDomain, kErrorIO, QStringLiteral("Couldn't open file '%1'").arg(fileName));
        return 1;
    }
    xref->lock();
    PageExtractor extractor(doc, std::move(chosen), xref->getNumObjects() + 1);
    extractor.write(temp.file(), fileName);
    xref->unlock();
    if (!temp.commit()) {
        QYLError::set(error, kErrorDomain, kErrorIO, QStringLiteral("Couldn't write file '%1'").arg(fileName));
        return 1;
    }
    return 0;
}
