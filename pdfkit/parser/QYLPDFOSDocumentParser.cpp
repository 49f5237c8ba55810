#include "pdfkit/parser/QYLPDFOSDocumentParser.h"
#include "pdfkit/helpers/QYLPDFOSCompression.h"
#include "pdfkit/helpers/QYLPDFOSError.h"
#include "pdfkit/helpers/QYLPDFOSKitHelpers.h"
#include "platform/QYLFileNames.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <algorithm>
#include <functional>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr quint64 kAllBytes = ~quint64(0);
constexpr qsizetype kTailLength = 1024;
constexpr qsizetype kSectionChunk = 10240;
constexpr qsizetype kObjectChunk = 1024;
// Limits against damaged files: larger sections, objects or trees are taken as unreadable.
constexpr qsizetype kMaxSectionBytes = qsizetype(64) * 1024 * 1024;
constexpr qsizetype kMaxObjectTextBytes = qsizetype(64) * 1024 * 1024;
constexpr qsizetype kMaxObjectBytes = qsizetype(512) * 1024 * 1024;
constexpr qint64 kMaxObjectNumber = 0x7fffffff;
constexpr int kMaxSections = 4096;
constexpr int kMaxNesting = 16;   // object reads that need another object read
constexpr int kMaxDirectPageTreeDepth = 8;   // page-tree nodes written inside nodes written inside ...
// What one parse takes from a file of n bytes. A file holds at most one object per byte and at
// most 8,388,608 objects (numbers 0 to 8,388,607, the PDF limit): a map with more entries is
// a damaged file. The rows of all sections together (a later update may repeat an older
// table whole) may be four times that. Inflating (cross-reference and object streams) and the
// object cache each get 64 MiB plus 64 bytes per byte of the file.
constexpr qint64 kMaxFileObjects = 8388608;
constexpr qint64 kMaxPDFObjectNumber = kMaxFileObjects - 1;
constexpr qint64 kRowsPerEntry = 4;
constexpr qint64 kParseBytesBase = qint64(64) * 1024 * 1024;
constexpr qint64 kParseBytesPerFileByte = 64;

// ---------------------------------------------------------------- lexical helpers

inline bool isWhite(char c)
{
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}
inline bool isDelimiter(char c)
{
    switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']': case '{': case '}': case '/': case '%':
        return true;
    default:
        return false;
    }
}
inline bool isRegular(char c) { return !isWhite(c) && !isDelimiter(c); }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isLineBreak(char c) { return c == 10 || c == 13; }

QByteArrayView span(const QByteArray &t, qsizetype a, qsizetype b) { return QByteArrayView(t.constData() + a, b - a); }

QByteArray trimmed(const QByteArray &t)
{
    qsizetype a = 0, b = t.size();
    while (a < b && isWhite(t[a])) ++a;
    while (b > a && isWhite(t[b - 1])) --b;
    return t.mid(a, b - a);
}

// Past a literal string starting at i ('('); the end of the text when it is not closed.
qsizetype skipLiteralString(const char *p, qsizetype n, qsizetype i)
{
    int depth = 0;
    for (; i < n; ++i) {
        const char c = p[i];
        if (c == '\\') { ++i; continue; }
        if (c == '(') ++depth;
        else if (c == ')' && --depth == 0) return i + 1;
    }
    return n;
}

// The integer at i after white space; its end in `end`.
std::optional<qint64> integerAt(const QByteArray &t, qsizetype i, qsizetype *end = nullptr)
{
    const qsizetype n = t.size();
    const char *p = t.constData();
    while (i < n && isWhite(p[i])) ++i;
    bool negative = false;
    if (i < n && (p[i] == '+' || p[i] == '-')) { negative = p[i] == '-'; ++i; }
    if (i >= n || !isDigit(p[i])) return std::nullopt;
    qint64 value = 0;
    for (; i < n && isDigit(p[i]); ++i) {
        if (value < (std::numeric_limits<qint64>::max() - 9) / 10) value = value * 10 + (p[i] - '0');
        else value = std::numeric_limits<qint64>::max();   // saturates
    }
    if (end) *end = i;
    return negative ? -value : value;
}

// An integer token (digits only, no sign) exactly spanning [a, b).
std::optional<qint64> integerToken(const QByteArray &t, qsizetype a, qsizetype b)
{
    if (a >= b || b - a > 18) return std::nullopt;
    qint64 v = 0;
    for (qsizetype i = a; i < b; ++i) {
        if (!isDigit(t[i])) return std::nullopt;
        v = v * 10 + (t[i] - '0');
    }
    return v;
}

// One end-of-line after a stream keyword: CR LF, LF or a lone CR.
qsizetype skipStreamEOL(const QByteArray &t, qsizetype i)
{
    if (i < t.size() && t[i] == '\r') ++i;
    if (i < t.size() && t[i] == '\n') ++i;
    return i;
}

// Occurrence of a bare keyword (a regular token) at i..i+len with token boundaries.
bool keywordAt(const QByteArray &t, qsizetype i, QByteArrayView word)
{
    if (i < 0 || i + word.size() > t.size()) return false;
    if (QByteArrayView(t.constData() + i, word.size()) != word) return false;
    if (i > 0 && isRegular(t[i - 1])) return false;
    const qsizetype e = i + word.size();
    return e >= t.size() || !isRegular(t[e]);
}

qsizetype findKeywordRaw(const QByteArray &t, QByteArrayView word, qsizetype from = 0)
{
    for (qsizetype i = t.indexOf(word, from); i >= 0; i = t.indexOf(word, i + 1))
        if (keywordAt(t, i, word)) return i;
    return -1;
}

// ---------------------------------------------------------------- the walker

enum class Tok { Name, Regular, DictOpen, DictClose, ArrayOpen, ArrayClose, String, StreamKeyword };
struct Token {
    Tok kind;
    qsizetype start;
    qsizetype end;
    int depth;   // dictionary depth at the token (after an opening "<<", before a closing ">>")
};

// What to do after a token.
enum class Next { Continue, Stop };

// The end of the stream data whose keyword ends at `keywordEnd`: past "endstream" when found.
// `lengthValuePos` is the position after the dictionary's own /Length key, or -1.
qsizetype skipStreamData(const QByteArray &t, qsizetype keywordEnd, qsizetype lengthValuePos)
{
    const qsizetype dataStart = skipStreamEOL(t, keywordEnd);
    if (lengthValuePos >= 0) {
        qsizetype e = 0;
        if (auto len = integerAt(t, lengthValuePos, &e); len && *len >= 0) {
            // A reference "n g R" is no direct length.
            qsizetype e2 = 0;
            bool isRef = false;
            if (integerAt(t, e, &e2)) {
                qsizetype k = e2;
                while (k < t.size() && isWhite(t[k])) ++k;
                isRef = k < t.size() && t[k] == 'R';
            }
            if (!isRef && *len <= t.size() - dataStart) {
                qsizetype k = dataStart + *len;
                while (k < t.size() && isWhite(t[k])) ++k;
                if (keywordAt(t, k, "endstream")) return k + 9;
            }
        }
    }
    const qsizetype k = findKeywordRaw(t, "endstream", dataStart);
    return k < 0 ? t.size() : k + 9;
}

// Walks the tokens of `t` from `from`, skipping white space, comments, the contents of
// strings and stream data. `f` gets each token.
template <class F>
void walk(const QByteArray &t, qsizetype from, F &&f)
{
    const char *p = t.constData();
    const qsizetype n = t.size();
    qsizetype i = from;
    int depth = 0;
    qsizetype lengthValuePos = -1;   // after the latest depth-1 /Length
    while (i < n) {
        const char c = p[i];
        if (isWhite(c)) { ++i; continue; }
        if (c == '%') {
            while (i < n && !isLineBreak(p[i])) ++i;
            continue;
        }
        if (c == '(') {
            const qsizetype e = skipLiteralString(p, n, i);
            if (f(Token{Tok::String, i, e, depth}) == Next::Stop) return;
            i = e;
            continue;
        }
        if (c == '<') {
            if (i + 1 < n && p[i + 1] == '<') {
                ++depth;
                if (f(Token{Tok::DictOpen, i, i + 2, depth}) == Next::Stop) return;
                i += 2;
                continue;
            }
            qsizetype e = i + 1;
            while (e < n && p[e] != '>') ++e;
            e = qMin(n, e + 1);
            if (f(Token{Tok::String, i, e, depth}) == Next::Stop) return;
            i = e;
            continue;
        }
        if (c == '>') {
            if (i + 1 < n && p[i + 1] == '>') {
                if (f(Token{Tok::DictClose, i, i + 2, depth}) == Next::Stop) return;
                if (depth > 0) --depth;
                i += 2;
                continue;
            }
            ++i;
            continue;
        }
        if (c == '[' || c == ']') {
            if (f(Token{c == '[' ? Tok::ArrayOpen : Tok::ArrayClose, i, i + 1, depth}) == Next::Stop) return;
            ++i;
            continue;
        }
        if (c == '/') {
            qsizetype e = i + 1;
            while (e < n && isRegular(p[e])) ++e;
            if (depth == 1 && QByteArrayView(p + i, e - i) == QByteArrayView("/Length")) lengthValuePos = e;
            if (f(Token{Tok::Name, i, e, depth}) == Next::Stop) return;
            i = e;
            continue;
        }
        if (c == ')' || c == '{' || c == '}') { ++i; continue; }
        qsizetype e = i;
        while (e < n && isRegular(p[e])) ++e;
        if (e - i == 6 && QByteArrayView(p + i, 6) == QByteArrayView("stream")) {
            if (f(Token{Tok::StreamKeyword, i, e, depth}) == Next::Stop) return;
            i = skipStreamData(t, e, lengthValuePos);
            lengthValuePos = -1;
            continue;
        }
        if (f(Token{Tok::Regular, i, e, depth}) == Next::Stop) return;
        i = e;
    }
}

// The position after the key (a name with its slash), taken in the outermost dictionary that
// has it, first occurrence there; -1 when missing.
qsizetype findKey(const QByteArray &t, QByteArrayView key, qsizetype from = 0)
{
    if (key.isEmpty() || t.isEmpty()) return -1;
    qsizetype best = -1;
    int bestDepth = std::numeric_limits<int>::max();
    walk(t, from, [&](const Token &tok) {
        if (tok.kind == Tok::Name && tok.depth < bestDepth && span(t, tok.start, tok.end) == key) {
            best = tok.end;
            bestDepth = tok.depth;
            if (bestDepth <= 1) return Next::Stop;
        }
        return Next::Continue;
    });
    return best;
}

// The position of the first token at or after `from`.
qsizetype nextTokenStart(const QByteArray &t, qsizetype from)
{
    qsizetype s = -1;
    walk(t, from, [&](const Token &tok) { s = tok.start; return Next::Stop; });
    return s;
}

// A reference "n g R" at i (after white space); its end in `end`.
std::optional<QYLPDFOSObjectReference> referenceAt(const QByteArray &t, qsizetype i, qsizetype *end = nullptr)
{
    qsizetype e1 = 0, e2 = 0;
    auto num = integerAt(t, i, &e1);
    if (!num || *num < 0) return std::nullopt;
    auto gen = integerAt(t, e1, &e2);
    if (!gen || *gen < 0 || e2 == e1) return std::nullopt;
    qsizetype k = e2;
    while (k < t.size() && isWhite(t[k])) ++k;
    if (k >= t.size() || t[k] != 'R' || (k + 1 < t.size() && isRegular(t[k + 1]))) return std::nullopt;
    if (end) *end = k + 1;
    return QYLPDFOSObjectReference{*num, *gen};
}

// An element of an array: its span and, when it is a reference, the reference.
struct ArrayElement {
    qsizetype start;
    qsizetype end;
    std::optional<QYLPDFOSObjectReference> reference;
};

// The elements of the array whose "[" is at `open`; `close` gets the position after "]".
QList<ArrayElement> arrayElements(const QByteArray &t, qsizetype open, qsizetype *close = nullptr)
{
    QList<ArrayElement> out;
    struct Flat { Tok kind; qsizetype start, end; };
    std::vector<Flat> level0;
    int nesting = 0;
    qsizetype elementStart = -1;
    qsizetype closeAt = t.size();
    walk(t, open + 1, [&](const Token &tok) {
        const bool opens = tok.kind == Tok::DictOpen || tok.kind == Tok::ArrayOpen;
        const bool closes = tok.kind == Tok::DictClose || tok.kind == Tok::ArrayClose;
        if (nesting == 0 && tok.kind == Tok::ArrayClose) { closeAt = tok.end; return Next::Stop; }
        if (nesting == 0 && closes) { closeAt = tok.start; return Next::Stop; }   // damaged: ends the array
        if (nesting == 0 && opens) elementStart = tok.start;
        if (opens) { ++nesting; return Next::Continue; }
        if (closes) {
            if (--nesting == 0) level0.push_back({Tok::DictOpen, elementStart, tok.end});
            return Next::Continue;
        }
        if (nesting == 0) level0.push_back({tok.kind, tok.start, tok.end});
        return Next::Continue;
    });
    for (size_t k = 0; k < level0.size(); ++k) {
        const Flat &a = level0[k];
        if (a.kind == Tok::Regular && k + 2 < level0.size() && level0[k + 1].kind == Tok::Regular
            && level0[k + 2].kind == Tok::Regular && span(t, level0[k + 2].start, level0[k + 2].end) == "R") {
            auto num = integerToken(t, a.start, a.end);
            auto gen = integerToken(t, level0[k + 1].start, level0[k + 1].end);
            if (num && gen) {
                out.append({a.start, level0[k + 2].end, QYLPDFOSObjectReference{*num, *gen}});
                k += 2;
                continue;
            }
        }
        out.append({a.start, a.end, std::nullopt});
    }
    if (close) *close = closeAt;
    return out;
}

// Every reference "n g R" in the dictionary part of `t` (before a stream keyword), outside
// strings, with its span.
struct FoundReference {
    qsizetype start;
    qsizetype end;
    QYLPDFOSObjectReference reference;
};
QList<FoundReference> referencesInDictionary(const QByteArray &t)
{
    QList<FoundReference> out;
    std::vector<Token> regular;
    walk(t, 0, [&](const Token &tok) {
        if (tok.kind == Tok::StreamKeyword) return Next::Stop;
        if (tok.kind == Tok::Regular) {
            regular.push_back(tok);
            const size_t k = regular.size();
            if (k >= 3 && span(t, tok.start, tok.end) == "R") {
                const Token &a = regular[k - 3], &b = regular[k - 2];
                auto num = integerToken(t, a.start, a.end);
                auto gen = integerToken(t, b.start, b.end);
                // The three must be adjacent tokens: nothing but white space between them.
                auto onlyWhite = [&](qsizetype x, qsizetype y) {
                    for (qsizetype i = x; i < y; ++i) if (!isWhite(t[i])) return false;
                    return true;
                };
                if (num && gen && onlyWhite(a.end, b.start) && onlyWhite(b.end, tok.start)) {
                    out.append({a.start, tok.end, QYLPDFOSObjectReference{*num, *gen}});
                    regular.clear();
                }
            }
        } else {
            regular.clear();
        }
        return Next::Continue;
    });
    return out;
}

// The dictionary part of object text or bytes: up to a stream keyword.
QByteArray dictionaryPart(const QByteArray &t)
{
    qsizetype cut = -1;
    walk(t, 0, [&](const Token &tok) {
        if (tok.kind == Tok::StreamKeyword) { cut = tok.start; return Next::Stop; }
        return Next::Continue;
    });
    return cut < 0 ? t : t.left(cut);
}

// ---------------------------------------------------------------- predictors

int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// PNG rows (a filter-type byte, then the row) undone; a short last row is decoded as far as it goes.
std::optional<QByteArray> undoPNGPredictor(const QByteArray &in, qint64 columns, qint64 colors, qint64 bitsPerComponent)
{
    if (columns < 1 || colors < 1 || bitsPerComponent < 1 || columns > (1 << 24) || colors > 64
        || bitsPerComponent > 16)
        return std::nullopt;
    const qint64 rowBytes = (columns * colors * bitsPerComponent + 7) / 8;
    const qint64 bpp = qMax<qint64>(1, (colors * bitsPerComponent + 7) / 8);
    QByteArray out;
    out.reserve(in.size());
    QByteArray prior(rowBytes, '\0');
    QByteArray row(rowBytes, '\0');
    const auto *src = reinterpret_cast<const uchar *>(in.constData());
    qsizetype i = 0;
    const qsizetype n = in.size();
    while (i < n) {
        const int type = src[i++];
        const qsizetype count = qMin<qsizetype>(rowBytes, n - i);
        auto *r = reinterpret_cast<uchar *>(row.data());
        const auto *up = reinterpret_cast<const uchar *>(prior.constData());
        for (qsizetype j = 0; j < count; ++j) {
            const int x = src[i + j];
            const int left = j >= bpp ? r[j - bpp] : 0;
            const int above = up[j];
            const int upperLeft = j >= bpp ? up[j - bpp] : 0;
            int v = x;
            switch (type) {
            case 1: v = x + left; break;
            case 2: v = x + above; break;
            case 3: v = x + (left + above) / 2; break;
            case 4: v = x + paeth(left, above, upperLeft); break;
            default: break;   // 0 and unknown types: the bytes as they are
            }
            r[j] = uchar(v & 0xff);
        }
        out.append(row.constData(), count);
        i += count;
        std::swap(prior, row);
    }
    return out;
}

// ---------------------------------------------------------------- inflating

enum class InflateEnd { Complete, Truncated, Broken };
struct Inflated {
    QByteArray bytes;
    InflateEnd end = InflateEnd::Broken;
};

// zlib data inflated into at most `maxBytes` bytes. Complete when the data ends within them;
// Truncated when more would follow (the bytes are the first `maxBytes`, and nothing past them
// is inflated); Broken when it is no zlib data or ends early.
Inflated inflateAtMost(const QByteArray &data, qsizetype maxBytes)
{
    Inflated result;
    if (data.isEmpty()) {
        result.bytes = data;
        result.end = InflateEnd::Complete;
        return result;
    }
    if (quint64(data.size()) > std::numeric_limits<uInt>::max() || maxBytes < 0) return result;
    z_stream zs{};
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    if (inflateInit(&zs) != Z_OK) return result;
    QByteArray out;
    qsizetype produced = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        if (produced >= maxBytes) {
            // At the cap: only the end of the data may follow, no further byte.
            char probe = 0;
            zs.next_out = reinterpret_cast<Bytef *>(&probe);
            zs.avail_out = 1;
            status = inflate(&zs, Z_SYNC_FLUSH);
            if (zs.avail_out == 0) {
                inflateEnd(&zs);
                out.truncate(produced);
                result.bytes = out;
                result.end = InflateEnd::Truncated;
                return result;
            }
            continue;
        }
        if (produced >= out.size()) {
            // Geometric growth: highly compressed data takes no quadratic time.
            const qsizetype grow = std::max({data.size(), out.size() / 2, qsizetype(16384)});
            out.resize(std::min(maxBytes, out.size() + grow));
        }
        const qsizetype room = std::min<qsizetype>(out.size() - produced, std::numeric_limits<uInt>::max());
        zs.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
        zs.avail_out = uInt(room);
        status = inflate(&zs, Z_SYNC_FLUSH);
        produced += room - qsizetype(zs.avail_out);
    }
    const bool cleanEnd = inflateEnd(&zs) == Z_OK;
    if (status != Z_STREAM_END || !cleanEnd) return result;
    out.truncate(produced);
    result.bytes = out;
    result.end = InflateEnd::Complete;
    return result;
}

// ---------------------------------------------------------------- reading the source

struct FileHandle {
    int fd = -1;
    ~FileHandle()
    {
        if (fd >= 0) ::close(fd);
    }
    quint64 size() const
    {
        struct stat st {};
        return ::fstat(fd, &st) == 0 && st.st_size > 0 ? quint64(st.st_size) : 0;
    }
    QByteArray read(quint64 offset, quint64 length) const
    {
        const quint64 total = size();
        if (offset >= total) return {};
        const quint64 count = qMin<quint64>(total - offset, length);
        if (count == 0 || count > quint64(kMaxObjectBytes) * 2) return {};
        QByteArray out(qsizetype(count), Qt::Uninitialized);
        qsizetype got = 0;
        while (got < out.size()) {
            const ssize_t r = ::pread(fd, out.data() + got, size_t(out.size() - got), off_t(offset + got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += r;
        }
        out.truncate(got);
        return got ? out : QByteArray();
    }
};

// The bytes one read looks at: the open file, else the source's in-memory data.
struct Bytes {
    std::shared_ptr<FileHandle> file;
    QByteArray data;
    quint64 size() const { return file ? file->size() : quint64(data.size()); }
    QByteArray read(quint64 offset, quint64 length) const
    {
        if (file) return file->read(offset, length);
        if (data.isNull()) return {};
        const quint64 start = qMin<quint64>(offset, quint64(data.size()));
        const quint64 count = qMin<quint64>(quint64(data.size()) - start, length);
        if (count == 0) return {};
        return data.mid(qsizetype(start), qsizetype(count));
    }
};

class PlainSource : public QYLPDFOSDocumentParserSource {
public:
    QString path;
    QByteArray bytes;
    mutable std::mutex mutex;
    QString filePath() const override { return path; }
    QByteArray data() const override
    {
        std::lock_guard lock(mutex);
        return bytes;
    }
    void setData(const QByteArray &d) override
    {
        std::lock_guard lock(mutex);
        if (!bytes.isNull()) bytes = d;
    }
};

QYLError posixError(const QString &what, int err)
{
    return QYLError(QStringLiteral("NSPOSIXErrorDomain"), err,
                    what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(err)));
}

} // namespace

// ---------------------------------------------------------------- private state

struct QYLPDFOSDocumentParser::Private {
    std::weak_ptr<QYLPDFOSDocumentParserSource> provider;
    std::shared_ptr<QYLPDFOSDocumentParserSource> ownedSource;
    std::mutex parserLock;   // "DocumentParserLock"

    mutable std::mutex stateMutex;
    std::shared_ptr<const QYLPDFOSXRefTable> table;
    QList<qint64> pages;
    QString encryptionFilter;
    qint64 rootObjectNumber = 0;
    qint64 infoObjectNumber = 0;
    qint64 encryptObjectNumber = 0;
    qint64 trailerSize = 0;
    QByteArray documentID;
    quint64 prevXrefOffset = 0;
    bool containsObjectStreams = false;
    std::shared_ptr<FileHandle> handle;

    // The objects of one object stream: the decoded stream and, per object that has a text,
    // where its text lies in it.
    struct ObjectStreamTexts {
        QByteArray decoded;
        QHash<qint64, std::pair<qint64, qint64>> spans;   // number -> [start, end) in `decoded`
        QList<qint64> order;                              // the numbers in header order
    };
    using ObjectStreamTextsPtr = std::shared_ptr<const ObjectStreamTexts>;
    // Outside a parse, the object stream read last (of the parsed map `lastStreamTable`), so
    // that reading its objects one by one decodes it once.
    mutable std::mutex lastStreamMutex;
    mutable std::weak_ptr<const QYLPDFOSXRefTable> lastStreamTable;
    mutable qint64 lastStreamNumber = -1;
    mutable ObjectStreamTextsPtr lastStream;
    static constexpr qsizetype kLastStreamMaxBytes = qsizetype(8) * 1024 * 1024;

    // What one parse has read and may still spend.
    struct ParseState {
        QHash<qint64, QByteArray> cache;     // object texts read by this parse
        qint64 cacheBudget = 0;              // bytes of text the cache may still take
        QSet<qint64> objectStreamsRead;      // object streams whose objects are all in the cache
        qint64 inflateBudget = 0;            // bytes this parse may still inflate
        bool overBudget = false;             // it wanted more: the file is taken as damaged
    };
    // The parse in progress on the calling thread: its map and its state.
    struct ParseContext {
        const Private *owner = nullptr;
        const QYLPDFOSXRefTable *table = nullptr;
        ParseState *state = nullptr;
    };
    static thread_local ParseContext parse;
    static thread_local int nesting;

    // decodeStreamWithData(). `wanted` >= 0: only that many decoded bytes are asked for (the
    // rows a cross-reference stream may still give); the rest of the data is not inflated.
    // During a parse every inflated byte is taken from its budget.
    static QByteArray decodeStream(const QYLPDFOSDocumentParser &parser, const QByteArray &objectData,
                                   qsizetype wanted = -1);
    // The objects of object stream `streamNumber` of `table`; nullptr when it cannot be read.
    ObjectStreamTextsPtr objectStreamTexts(const QYLPDFOSDocumentParser &parser, const QYLPDFOSXRefTable &table,
                                           qint64 streamNumber) const;

    std::shared_ptr<QYLPDFOSDocumentParserSource> source() const { return provider.lock(); }

    Bytes bytes() const
    {
        Bytes b;
        {
            std::lock_guard lock(stateMutex);
            b.file = handle;
        }
        if (!b.file)
            if (auto s = source()) b.data = s->data();
        return b;
    }

    // The map that reads go through: the one being built by this thread's parse, else the
    // parsed one. `keep` holds the snapshot alive.
    const QYLPDFOSXRefTable *currentTable(std::shared_ptr<const QYLPDFOSXRefTable> &keep) const
    {
        if (parse.owner == this && parse.table) return parse.table;
        std::lock_guard lock(stateMutex);
        keep = table;
        return keep.get();
    }
    ParseState *parseState() const { return parse.owner == this ? parse.state : nullptr; }
};
thread_local QYLPDFOSDocumentParser::Private::ParseContext QYLPDFOSDocumentParser::Private::parse;
thread_local int QYLPDFOSDocumentParser::Private::nesting = 0;

namespace {
struct NestingGuard {
    int &n;
    bool ok;
    explicit NestingGuard(int &counter) : n(counter), ok(++counter <= kMaxNesting) {}
    ~NestingGuard() { --n; }
};
} // namespace

QString QYLPDFOSXRefEntry::description() const
{
    return QStringLiteral("<QYLPDFOSXRefEntry: %1 #%2 offset:%3 streamNumber:%4 isCompressed:%5 isDeleted:%6>")
        .arg(QStringLiteral("0x") + QString::number(quintptr(this), 16))
        .arg(objectNumber)
        .arg(byteOffset)
        .arg(objectStreamNumber)
        .arg(int(isCompressed))
        .arg(int(isDeleted));
}

QYLPDFOSDocumentParser::QYLPDFOSDocumentParser(std::weak_ptr<QYLPDFOSDocumentParserSource> documentProvider)
    : d(std::make_unique<Private>())
{
    d->provider = std::move(documentProvider);
}

QYLPDFOSDocumentParser::~QYLPDFOSDocumentParser() = default;

std::shared_ptr<QYLPDFOSDocumentParser> QYLPDFOSDocumentParser::createWithFile(const QString &path)
{
    auto source = std::make_shared<PlainSource>();
    source->path = path;
    auto parser = std::make_shared<QYLPDFOSDocumentParser>(source);
    parser->d->ownedSource = source;
    return parser;
}

std::shared_ptr<QYLPDFOSDocumentParser> QYLPDFOSDocumentParser::createWithData(const QByteArray &data)
{
    auto source = std::make_shared<PlainSource>();
    source->bytes = data.isNull() ? QByteArray("") : data;
    auto parser = std::make_shared<QYLPDFOSDocumentParser>(source);
    parser->d->ownedSource = source;
    return parser;
}

std::shared_ptr<QYLPDFOSDocumentParserSource> QYLPDFOSDocumentParser::documentProvider() const { return d->source(); }

void QYLPDFOSDocumentParser::setDocumentProvider(std::weak_ptr<QYLPDFOSDocumentParserSource> provider)
{
    d->provider = std::move(provider);
    d->ownedSource.reset();
}

// ---------------------------------------------------------------- state accessors

std::shared_ptr<const QYLPDFOSXRefTable> QYLPDFOSDocumentParser::crossReferenceTable() const
{
    std::lock_guard lock(d->stateMutex);
    return d->table;
}
QList<qint64> QYLPDFOSDocumentParser::pageObjectNumbers() const
{
    std::lock_guard lock(d->stateMutex);
    return d->pages;
}
QString QYLPDFOSDocumentParser::encryptionFilter() const
{
    std::lock_guard lock(d->stateMutex);
    return d->encryptionFilter;
}
qint64 QYLPDFOSDocumentParser::rootObjectNumber() const
{
    std::lock_guard lock(d->stateMutex);
    return d->rootObjectNumber;
}
qint64 QYLPDFOSDocumentParser::infoObjectNumber() const
{
    std::lock_guard lock(d->stateMutex);
    return d->infoObjectNumber;
}
qint64 QYLPDFOSDocumentParser::encryptObjectNumber() const
{
    std::lock_guard lock(d->stateMutex);
    return d->encryptObjectNumber;
}
QByteArray QYLPDFOSDocumentParser::documentID() const
{
    std::lock_guard lock(d->stateMutex);
    return d->documentID;
}
quint64 QYLPDFOSDocumentParser::prevXrefOffset() const
{
    std::lock_guard lock(d->stateMutex);
    return d->prevXrefOffset;
}
qint64 QYLPDFOSDocumentParser::trailerSize() const
{
    std::lock_guard lock(d->stateMutex);
    return d->trailerSize;
}
bool QYLPDFOSDocumentParser::containsObjectStreams() const
{
    std::lock_guard lock(d->stateMutex);
    return d->containsObjectStreams;
}

qint64 QYLPDFOSDocumentParser::numberForNewObject() const
{
    std::lock_guard lock(d->stateMutex);
    if (!d->table) return 1;
    const qint64 highest = d->table->isEmpty() ? 0 : d->table->lastKey();
    return qMax(highest + 1, qMin<qint64>(d->trailerSize, kMaxObjectNumber));
}

QString QYLPDFOSDocumentParser::description() const
{
    return QStringLiteral("<QYLPDFOSDocumentParser: 0x%1 needsParsing:%2 rootObjectNumber:%3>")
        .arg(QString::number(quintptr(this), 16))
        .arg(int(needsParsing()))
        .arg(rootObjectNumber());
}

// ---------------------------------------------------------------- bytes

bool QYLPDFOSDocumentParser::openFileHandleIfNeededWithError(QYLError *error)
{
    auto source = d->source();
    {
        std::lock_guard lock(d->stateMutex);
        if (d->handle) return true;
    }
    if (!source || source->filePath().isEmpty()) return true;
    const QByteArray path = QYLFileNames::encodeName(source->filePath());
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        QYLError::set(error, posixError(QStringLiteral("The file could not be opened for reading"), errno));
        return false;
    }
    auto handle = std::make_shared<FileHandle>();
    handle->fd = fd;
    std::lock_guard lock(d->stateMutex);
    if (!d->handle) d->handle = std::move(handle);
    return true;
}

void QYLPDFOSDocumentParser::closeFileHandle()
{
    std::shared_ptr<FileHandle> old;
    std::lock_guard lock(d->stateMutex);
    old.swap(d->handle);   // closed when the last reader lets go of it
}

quint64 QYLPDFOSDocumentParser::totalFileSize() const { return d->bytes().size(); }

QByteArray QYLPDFOSDocumentParser::dataAtOffset(quint64 offset, quint64 length) const
{
    return d->bytes().read(offset, length);
}

// ---------------------------------------------------------------- scanners

qint64 QYLPDFOSDocumentParser::scanIntegerForKey(const QByteArray &key, const QByteArray &dictionary,
                                                 qint64 defaultValue) const
{
    if (dictionary.isEmpty() || key.isEmpty()) return 0;
    const qsizetype pos = findKey(dictionary, key);
    if (pos < 0) return defaultValue;
    return integerAt(dictionary, pos).value_or(defaultValue);
}

QByteArray QYLPDFOSDocumentParser::scanStringForKey(const QByteArray &key, const QByteArray &dictionary,
                                                    quint64 *dereferencedObjectNumber) const
{
    if (dereferencedObjectNumber) *dereferencedObjectNumber = 0;
    if (dictionary.isEmpty() || key.isEmpty()) return {};
    const qsizetype pos = findKey(dictionary, key);
    if (pos < 0) return {};
    qsizetype end = pos;
    while (end < dictionary.size() && dictionary[end] != '>' && dictionary[end] != '/') ++end;
    if (end >= dictionary.size()) return {};
    const QByteArray value = dictionary.mid(pos, end - pos);
    if (const auto ref = referenceAt(value, 0)) {
        if (dereferencedObjectNumber) *dereferencedObjectNumber = quint64(ref->number);
        NestingGuard guard(Private::nesting);
        if (!guard.ok) return {};
        return trimmed(objectDictionaryForNumber(quint64(ref->number)));
    }
    return value;
}

QByteArray QYLPDFOSDocumentParser::scanNameForKey(const QByteArray &key, const QByteArray &dictionary) const
{
    if (dictionary.isEmpty() || key.isEmpty()) return {};
    const qsizetype pos = findKey(dictionary, key);
    if (pos < 0) return {};
    qsizetype i = pos;
    while (i < dictionary.size() && isWhite(dictionary[i])) ++i;
    if (i >= dictionary.size() || dictionary[i] != '/') return {};
    qsizetype e = i + 1;
    while (e < dictionary.size() && isRegular(dictionary[e])) ++e;
    return dictionary.mid(i + 1, e - i - 1);
}

QByteArray QYLPDFOSDocumentParser::decodeStreamWithData(const QByteArray &objectData) const
{
    return Private::decodeStream(*this, objectData);
}

QByteArray QYLPDFOSDocumentParser::Private::decodeStream(const QYLPDFOSDocumentParser &parser,
                                                         const QByteArray &objectData, qsizetype wanted)
{
    if (objectData.isEmpty()) return {};
    qsizetype keyword = -1, keywordEnd = -1;
    walk(objectData, 0, [&](const Token &tok) {
        if (tok.kind == Tok::StreamKeyword) { keyword = tok.start; keywordEnd = tok.end; return Next::Stop; }
        return Next::Continue;
    });
    if (keyword < 0) return {};
    const QByteArray dict = objectData.left(keyword);
    const qsizetype start = skipStreamEOL(objectData, keywordEnd);
    const qsizetype available = objectData.size() - start;

    qsizetype count = -1;
    if (auto len = integerAt(parser.scanStringForKey("/Length", dict), 0); len && *len >= 0 && *len <= available) {
        count = qsizetype(*len);
    }
    if (count < 0) {
        // No usable length: the data runs to "endstream", without the line break before it.
        qsizetype e = findKeywordRaw(objectData, "endstream", start);
        if (e < 0) e = objectData.size();
        else {
            if (e > start && objectData[e - 1] == '\n') --e;
            if (e > start && objectData[e - 1] == '\r') --e;
        }
        count = e - start;
    }
    const QByteArray raw = objectData.mid(start, count);

    const QByteArray filter = [&] {
        const qsizetype pos = findKey(dict, "/Filter");
        if (pos < 0) return QByteArray();
        qsizetype i = pos;
        while (i < dict.size() && (isWhite(dict[i]) || dict[i] == '[')) ++i;
        if (i >= dict.size() || dict[i] != '/') return QByteArray("?");
        qsizetype e = i + 1;
        while (e < dict.size() && isRegular(dict[e])) ++e;
        return dict.mid(i + 1, e - i - 1);
    }();
    if (filter.isNull()) return raw;
    if (filter != "FlateDecode") return {};

    const qint64 predictor = parser.scanIntegerForKey("/Predictor", dict, 1);
    // How much to inflate: everything up to the kit's inflate limit and what is left of the
    // parse's budget; for `wanted` bytes only as many as they take (a PNG row carries one
    // byte more than it gives, so twice as many covers any row length).
    ParseState *state = parser.d->parseState();
    qsizetype cap = QYLPDFOSCompression::kQYLPDFOSInflateLimit;
    if (state) cap = qBound<qint64>(0, state->inflateBudget, cap);
    bool prefixOnly = false;
    if (wanted >= 0) {
        const qsizetype need = predictor >= 10 ? qMin<qsizetype>(wanted, cap) * 2 + 1024 : wanted;
        if (need < cap) {
            cap = need;
            prefixOnly = true;
        }
    }
    const Inflated inflated = inflateAtMost(raw, cap);
    if (state) state->inflateBudget -= inflated.bytes.size();
    if (inflated.end == InflateEnd::Broken) return {};
    if (inflated.end == InflateEnd::Truncated && !prefixOnly) {
        // More than the kit inflates at once, or more than this parse may still inflate.
        if (state && cap < QYLPDFOSCompression::kQYLPDFOSInflateLimit) state->overBudget = true;
        return {};
    }
    if (predictor == 1) return inflated.bytes;
    if (predictor >= 10 && predictor <= 15) {
        const auto out = undoPNGPredictor(inflated.bytes, parser.scanIntegerForKey("/Columns", dict, 1),
                                          parser.scanIntegerForKey("/Colors", dict, 1),
                                          parser.scanIntegerForKey("/BitsPerComponent", dict, 8));
        return out ? *out : QByteArray();
    }
    return {};
}

// ---------------------------------------------------------------- objects

namespace {
enum class ReadMode { Text, Bytes };
}

// The object at `offset`: its text (after "obj", up to "endobj" or its stream keyword) or its
// bytes (after "obj", up to "endobj", or through its stream data and "endstream").
static QByteArray readObject(const QYLPDFOSDocumentParser &parser, const Bytes &src, qint64 offset, ReadMode mode)
{
    if (offset < 0) return {};
    const quint64 total = src.size();
    if (quint64(offset) >= total) return {};
    QByteArray buf = src.read(quint64(offset), kObjectChunk);
    if (buf.isEmpty()) return {};
    // The "obj" keyword within the first read.
    qsizetype objAt = -1;
    for (qsizetype i = buf.indexOf("obj"); i >= 0; i = buf.indexOf("obj", i + 1)) {
        const bool before = i == 0 || isWhite(buf[i - 1]) || isDigit(buf[i - 1]);
        const bool after = i + 3 >= buf.size() || !isRegular(buf[i + 3]);
        if (before && after) { objAt = i; break; }
    }
    if (objAt < 0) return {};
    const qsizetype bodyStart = objAt + 3;
    const qsizetype maxSize = mode == ReadMode::Text ? kMaxObjectTextBytes : kMaxObjectBytes;

    auto ensure = [&](qsizetype wanted) {
        // Reads on until the buffer holds `wanted` bytes or the source ends.
        while (buf.size() < wanted && quint64(offset) + quint64(buf.size()) < total) {
            const QByteArray more = src.read(quint64(offset) + quint64(buf.size()), quint64(wanted - buf.size()));
            if (more.isEmpty()) break;
            buf.append(more);
        }
    };

    for (;;) {
        qsizetype end = -1;
        qsizetype streamKeyword = -1, streamKeywordEnd = -1;
        walk(buf, bodyStart, [&](const Token &tok) {
            if (tok.kind == Tok::StreamKeyword) { streamKeyword = tok.start; streamKeywordEnd = tok.end; return Next::Stop; }
            if (tok.kind == Tok::Regular && span(buf, tok.start, tok.end) == "endobj") { end = tok.start; return Next::Stop; }
            return Next::Continue;
        });
        if (end >= 0) return buf.mid(bodyStart, end - bodyStart);
        if (streamKeyword >= 0 && streamKeywordEnd < buf.size()) {
            if (mode == ReadMode::Text) return buf.mid(bodyStart, streamKeyword - bodyStart);
            // Need a byte past the keyword to see CR LF whole.
            ensure(streamKeywordEnd + 2);
            const qsizetype dataStart = skipStreamEOL(buf, streamKeywordEnd);
            const QByteArray dict = buf.mid(bodyStart, streamKeyword - bodyStart);
            const auto len = integerAt(parser.scanStringForKey("/Length", dict), 0);
            auto finishAt = [&](qsizetype e) {
                // Past "endstream" and one line break.
                e += 9;
                ensure(e + 2);
                if (e < buf.size() && buf[e] == '\r') ++e;
                if (e < buf.size() && buf[e] == '\n') ++e;
                return buf.mid(bodyStart, e - bodyStart);
            };
            if (len && *len >= 0 && quint64(*len) <= total - quint64(offset) && dataStart + *len < maxSize) {
                const qsizetype dataEnd = dataStart + qsizetype(*len);
                ensure(dataEnd + 64);
                qsizetype k = dataEnd;
                while (k < buf.size() && isWhite(buf[k])) ++k;
                if (keywordAt(buf, k, "endstream")) return finishAt(k);
            }
            // A wrong or indirect-and-missing length: the data runs to the next "endstream".
            for (;;) {
                const qsizetype k = findKeywordRaw(buf, "endstream", dataStart);
                if (k >= 0 && k + 9 < buf.size()) return finishAt(k);
                if (quint64(offset) + quint64(buf.size()) >= total || buf.size() >= maxSize) {
                    return k >= 0 ? finishAt(k) : QByteArray();
                }
                ensure(qMin(maxSize, buf.size() * 2));
            }
        }
        // No end yet: read on.
        if (quint64(offset) + quint64(buf.size()) >= total || buf.size() >= maxSize) return {};
        const qsizetype before = buf.size();
        ensure(qMin(maxSize, buf.size() * 2));
        if (buf.size() == before) return {};
    }
}

QByteArray QYLPDFOSDocumentParser::indirectObjectWithByteOffset(qint64 offset) const
{
    return readObject(*this, d->bytes(), offset, ReadMode::Text);
}

QByteArray QYLPDFOSDocumentParser::indirectObjectDataWithByteOffset(qint64 offset) const
{
    return readObject(*this, d->bytes(), offset, ReadMode::Bytes);
}

QByteArray QYLPDFOSDocumentParser::indirectObjectWithEntry(const QYLPDFOSXRefEntry *entry,
                                                           const QYLPDFOSXRefTable &table) const
{
    if (!entry) return {};
    Private::ParseState *state = d->parseState();
    if (state) {
        auto it = state->cache.constFind(entry->objectNumber);
        if (it != state->cache.constEnd()) return it.value();
    }
    if (entry->isDeleted) return {};
    NestingGuard guard(Private::nesting);
    if (!guard.ok) return {};
    // Texts go into the parse's cache while its budget lasts.
    auto cacheText = [state](qint64 number, const QByteArray &text) {
        if (!state || state->cacheBudget < text.size()) return false;
        state->cache.insert(number, text);
        state->cacheBudget -= text.size();
        return true;
    };
    if (!entry->isCompressed) {
        QByteArray text = indirectObjectWithByteOffset(entry->byteOffset);
        if (!text.isNull()) cacheText(entry->objectNumber, text);
        return text;
    }
    // An object of an object stream. Once this parse has read the stream (or failed to), every
    // object of it that has a text is in the cache: one that is not there has none.
    if (state && state->objectStreamsRead.contains(entry->objectStreamNumber)) return {};
    auto unreadable = [&] {
        if (state) state->objectStreamsRead.insert(entry->objectStreamNumber);
        return QByteArray();
    };
    const Private::ObjectStreamTextsPtr stream = d->objectStreamTexts(*this, table, entry->objectStreamNumber);
    if (!stream) return unreadable();
    QByteArray result;
    bool found = false;
    if (auto it = stream->spans.constFind(entry->objectNumber); it != stream->spans.constEnd()) {
        result = stream->decoded.mid(qsizetype(it->first), qsizetype(it->second - it->first));
        found = true;
    }
    if (state) {
        // During a parse every object of the stream goes into the cache (while its budget
        // lasts), so that the page walk decodes each object stream once.
        bool allCached = true;
        for (qint64 number : stream->order) {
            if (state->cache.contains(number)) continue;
            auto own = table.constFind(number);
            const bool belongs = own != table.constEnd() && own->isCompressed
                                 && own->objectStreamNumber == entry->objectStreamNumber;
            if (!belongs) continue;
            const auto span = stream->spans.value(number);
            if (!cacheText(number, stream->decoded.mid(qsizetype(span.first), qsizetype(span.second - span.first))))
                allCached = false;
        }
        if (allCached) state->objectStreamsRead.insert(entry->objectStreamNumber);
    }
    return found ? result : QByteArray();
}

QYLPDFOSDocumentParser::Private::ObjectStreamTextsPtr
QYLPDFOSDocumentParser::Private::objectStreamTexts(const QYLPDFOSDocumentParser &parser, const QYLPDFOSXRefTable &table,
                                                   qint64 streamNumber) const
{
    // Outside a parse, the stream read last is read from memory.
    const bool inParse = parseState() != nullptr;
    std::shared_ptr<const QYLPDFOSXRefTable> parsedTable;
    if (!inParse) {
        {
            std::lock_guard lock(stateMutex);
            parsedTable = this->table;
        }
        if (parsedTable.get() != &table) parsedTable.reset();   // a map of the caller's own
        std::lock_guard lock(lastStreamMutex);
        if (parsedTable && lastStream && lastStreamNumber == streamNumber && lastStreamTable.lock() == parsedTable)
            return lastStream;
    }

    auto os = table.constFind(streamNumber);
    if (os == table.constEnd() || os->isDeleted || os->isCompressed) return nullptr;
    const QByteArray streamBytes = parser.indirectObjectDataWithByteOffset(os->byteOffset);
    if (streamBytes.isEmpty()) return nullptr;
    const qint64 first = parser.scanIntegerForKey("/First", dictionaryPart(streamBytes), 0);
    const QByteArray decoded = parser.decodeStreamWithData(streamBytes);
    if (decoded.isNull() || first < 0 || first > decoded.size()) return nullptr;
    const QByteArray header = decoded.left(qsizetype(first));
    struct Item { qint64 number; qint64 offset; };
    QList<Item> items;
    qsizetype pos = 0;
    for (;;) {
        qsizetype e1 = 0, e2 = 0;
        auto num = integerAt(header, pos, &e1);
        if (!num) break;
        auto off = integerAt(header, e1, &e2);
        if (!off) break;
        items.append({*num, *off});
        pos = e2;
    }
    // An object's text runs from its offset to the next object's offset (the last one's to
    // the end of the body). The offsets of a sound header increase; where they do not, the
    // texts would overlap (offsets alternating between the start and the end of a large
    // body would each span all of it): an object whose offset lies before the end of the text
    // taken before it, or after the next object's offset, has no text. So the texts of one
    // stream never come to more bytes than its body. Of a number listed twice the first
    // text counts.
    auto texts = std::make_shared<ObjectStreamTexts>();
    texts->decoded = decoded;
    const qint64 bodySize = decoded.size() - first;
    qint64 taken = 0;   // where the last text taken ends
    for (qsizetype i = 0; i < items.size(); ++i) {
        const qint64 a = items[i].offset;
        const qint64 next = i + 1 < items.size() ? items[i + 1].offset : bodySize;
        if (a < taken || a > bodySize || next < a) continue;
        const qint64 b = qMin(next, bodySize);
        taken = b;
        if (texts->spans.contains(items[i].number)) continue;
        texts->spans.insert(items[i].number, {first + a, first + b});
        texts->order.append(items[i].number);
    }
    if (parsedTable && decoded.size() <= kLastStreamMaxBytes) {
        std::lock_guard lock(lastStreamMutex);
        lastStreamTable = parsedTable;
        lastStreamNumber = streamNumber;
        lastStream = texts;
    }
    return texts;
}

QByteArray QYLPDFOSDocumentParser::objectDictionaryForNumber(quint64 objectNumber) const
{
    std::shared_ptr<const QYLPDFOSXRefTable> keep;
    const QYLPDFOSXRefTable *table = d->currentTable(keep);
    if (!table || objectNumber > quint64(kMaxObjectNumber)) return {};
    auto it = table->constFind(qint64(objectNumber));
    if (it == table->constEnd()) return {};
    return indirectObjectWithEntry(&it.value(), *table);
}

QByteArray QYLPDFOSDocumentParser::indirectObjectWithObjectNumber(quint64 objectNumber) const
{
    std::shared_ptr<const QYLPDFOSXRefTable> keep;
    const QYLPDFOSXRefTable *table = d->currentTable(keep);
    if (!table || objectNumber > quint64(kMaxObjectNumber)) return {};
    auto it = table->constFind(qint64(objectNumber));
    if (it == table->constEnd() || it->isDeleted || it->isCompressed) return {};
    return indirectObjectWithByteOffset(it->byteOffset);
}

QByteArray QYLPDFOSDocumentParser::indirectObjectDataWithObjectNumber(quint64 objectNumber) const
{
    std::shared_ptr<const QYLPDFOSXRefTable> keep;
    const QYLPDFOSXRefTable *table = d->currentTable(keep);
    if (!table || objectNumber > quint64(kMaxObjectNumber)) return {};
    auto it = table->constFind(qint64(objectNumber));
    if (it == table->constEnd() || it->isDeleted || it->isCompressed) return {};
    return indirectObjectDataWithByteOffset(it->byteOffset);
}

QByteArray QYLPDFOSDocumentParser::streamDataForObjectNumber(quint64 objectNumber) const
{
    const QByteArray bytes = indirectObjectDataWithObjectNumber(objectNumber);
    if (bytes.isEmpty()) return {};
    qsizetype keyword = -1, keywordEnd = -1;
    walk(bytes, 0, [&](const Token &tok) {
        if (tok.kind == Tok::StreamKeyword) { keyword = tok.start; keywordEnd = tok.end; return Next::Stop; }
        return Next::Continue;
    });
    if (keyword < 0) return {};
    const qsizetype start = skipStreamEOL(bytes, keywordEnd);
    const auto len = integerAt(scanStringForKey("/Length", bytes.left(keyword)), 0);
    if (len && *len >= 0 && *len <= bytes.size() - start) return bytes.mid(start, qsizetype(*len));
    qsizetype e = bytes.lastIndexOf("endstream");
    if (e < start) return {};
    if (e > start && bytes[e - 1] == '\n') --e;
    if (e > start && bytes[e - 1] == '\r') --e;
    return bytes.mid(start, e - start);
}

// ---------------------------------------------------------------- pages

namespace {
// The references of the array value at `pos` (after a key): inline, or through a reference to
// an array object (read with `fetch`).
template <class Fetch>
QList<ArrayElement> arrayValueElements(const QByteArray &text, qsizetype pos, Fetch &&fetch, QByteArray *arrayText)
{
    const qsizetype s = nextTokenStart(text, pos);
    if (s < 0) return {};
    if (text[s] == '[') {
        if (arrayText) *arrayText = text;
        return arrayElements(text, s);
    }
    if (auto ref = referenceAt(text, s)) {
        const QByteArray other = fetch(ref->number);
        const qsizetype o = nextTokenStart(other, 0);
        if (o < 0 || other[o] != '[') return {};
        if (arrayText) *arrayText = other;
        return arrayElements(other, o);
    }
    return {};
}
} // namespace

QList<qint64> QYLPDFOSDocumentParser::parseOrdered_pageObjectNumbersWithRootObject(const QByteArray &rootObject,
                                                                                   const QYLPDFOSXRefTable &table) const
{
    QList<qint64> pages;
    const qsizetype pagesPos = findKey(rootObject, "/Pages");
    if (pagesPos < 0) return pages;
    const qint64 rootNode = integerAt(rootObject, pagesPos).value_or(0);
    if (rootNode <= 0) return pages;

    auto textOf = [&](qint64 number) -> QByteArray {
        auto it = table.constFind(number);
        if (it == table.constEnd() || it->isDeleted) return {};
        return indirectObjectWithEntry(&it.value(), table);
    };
    QSet<qint64> walked;
    // Depth first, children in order: a stack of the nodes still to visit, reversed. A node
    // written directly into its parent's /Kids (a dictionary, not a reference) carries its
    // text and no number; such a page is listed as 0, for it has no object of its own.
    struct Node {
        qint64 number = 0;
        QByteArray text;     // a direct node's text; null for an object
        int directDepth = 0; // direct nodes above and at it
    };
    std::vector<Node> stack{Node{rootNode, {}, 0}};
    bool isRoot = true;
    while (!stack.empty()) {
        const Node node = std::move(stack.back());
        stack.pop_back();
        const bool root = isRoot;
        isRoot = false;
        const bool direct = !node.text.isNull();
        if (!direct) {
            if (walked.contains(node.number)) continue;
            walked.insert(node.number);
        }
        const QByteArray text = direct ? node.text : textOf(node.number);
        if (text.isEmpty()) continue;
        const QByteArray type = scanNameForKey("/Type", text);
        const qsizetype kidsPos = findKey(text, "/Kids");
        const bool isPages = type == "Pages" || (type.isEmpty() && kidsPos >= 0);
        if (type == "Page" || (!isPages && type.isEmpty() && !root)) {
            pages.append(direct ? 0 : node.number);
            continue;
        }
        if (!isPages || kidsPos < 0) continue;
        QByteArray arrayText;
        const QList<ArrayElement> kids = arrayValueElements(text, kidsPos, textOf, &arrayText);
        for (auto it = kids.crbegin(); it != kids.crend(); ++it) {
            if (it->reference) {
                if (!walked.contains(it->reference->number)) stack.push_back(Node{it->reference->number, {}, 0});
            } else if (node.directDepth < kMaxDirectPageTreeDepth && it->end - it->start >= 4
                       && arrayText.at(it->start) == '<' && arrayText.at(it->start + 1) == '<') {
                stack.push_back(Node{0, arrayText.mid(it->start, it->end - it->start), node.directDepth + 1});
            }
        }
    }
    return pages;
}

qint64 QYLPDFOSDocumentParser::objectNumberForPageIndex(quint64 pageIndex) const
{
    std::lock_guard lock(d->stateMutex);
    return pageIndex < quint64(d->pages.size()) ? d->pages.at(qsizetype(pageIndex)) : NotFound;
}

QByteArray QYLPDFOSDocumentParser::objectDictionaryForPageIndex(quint64 pageIndex) const
{
    const qint64 n = objectNumberForPageIndex(pageIndex);
    return n == NotFound || n <= 0 ? QByteArray() : objectDictionaryForNumber(quint64(n));   // 0: a direct page
}

bool QYLPDFOSDocumentParser::isObjectCompressedForPageIndex(quint64 pageIndex) const
{
    const qint64 n = objectNumberForPageIndex(pageIndex);
    if (n == NotFound || n <= 0) return false;
    auto table = crossReferenceTable();
    if (!table) return false;
    auto it = table->constFind(n);
    return it != table->constEnd() && it->isCompressed;
}

QList<QYLPDFOSObjectReference> QYLPDFOSDocumentParser::annotationReferencesForPageIndex(quint64 pageIndex) const
{
    QList<QYLPDFOSObjectReference> out;
    const QByteArray page = objectDictionaryForPageIndex(pageIndex);
    const qsizetype pos = findKey(page, "/Annots");
    if (pos < 0) return out;
    auto fetch = [&](qint64 n) { return objectDictionaryForNumber(quint64(n)); };
    for (const ArrayElement &e : arrayValueElements(page, pos, fetch, nullptr))
        out.append(e.reference.value_or(QYLPDFOSObjectReference{NotFound, 0}));
    return out;
}

qint64 QYLPDFOSDocumentParser::objectNumberForAnnotationIndex(quint64 annotationIndex, quint64 pageIndex)
{
    parseDocumentWithError(nullptr);
    openFileHandleIfNeededWithError(nullptr);
    const auto refs = annotationReferencesForPageIndex(pageIndex);
    if (annotationIndex >= quint64(refs.size())) return NotFound;
    return refs.at(qsizetype(annotationIndex)).number;
}

QByteArray QYLPDFOSDocumentParser::printAllObjects()
{
    parseDocumentWithError(nullptr);
    auto table = crossReferenceTable();
    QByteArray out;
    if (!table) return out;
    for (auto it = table->constBegin(); it != table->constEnd(); ++it) {
        QByteArray text = indirectObjectWithEntry(&it.value(), *table);
        if (text.isEmpty()) continue;
        if (!it->isCompressed && !it->isDeleted) {
            const QByteArray bytes = indirectObjectDataWithByteOffset(it->byteOffset);
            if (bytes.size() > text.size()) {
                const QByteArray decoded = decodeStreamWithData(bytes);
                if (!decoded.isEmpty())
                    text += "stream\n%(decoded by QYLPDFOSKit - might be nil for images/fonts)\n" + decoded + "\nendstream";
            }
        }
        out += QByteArray::number(it.key()) + " 0 obj" + text + "endobj\n";
    }
    return out;
}

// ---------------------------------------------------------------- parsing

namespace {
struct WorkRecord {
    QYLPDFOSXRefTable objects;
    std::optional<qint64> root, info, encrypt, size;
    std::optional<QByteArray> id;
    QSet<qint64> sectionsRead;
    qint64 maxEntries = 0;   // the map's entries at most
    qint64 maxRows = 0;      // the rows of all sections at most
    qint64 rows = 0;
    bool tooMany = false;    // the sections ask for more than the file can hold

    // Takes one more row; false (and tooMany) past the limit.
    bool takeRow()
    {
        if (++rows > maxRows) tooMany = true;
        return !tooMany;
    }
    // Whether the map may get one more entry.
    bool mayAdd()
    {
        if (objects.size() >= maxEntries) tooMany = true;
        return !tooMany;
    }
};
} // namespace

// One cross-reference section at `offset` and, through /Prev, the older ones.
static void parseSections(const QYLPDFOSDocumentParser &parser, const Bytes &src, qint64 offset, WorkRecord &record,
                          bool &containsObjectStreams)
{
    while (offset >= 0 && !record.sectionsRead.contains(offset) && record.sectionsRead.size() < kMaxSections) {
        record.sectionsRead.insert(offset);
        // Is it a table ("xref", or "ref" one byte late) or a stream?
        const QByteArray head = src.read(quint64(offset), 64);
        qsizetype h = 0;
        while (h < head.size() && isWhite(head[h])) ++h;
        const bool isTable = head.mid(h).startsWith("xref") || head.mid(h).startsWith("ref");
        QByteArray section;
        if (isTable) {
            QByteArray bytes;
            qsizetype searched = 0;
            qsizetype cut = -1;
            while (bytes.size() < kMaxSectionBytes) {
                const QByteArray chunk = src.read(quint64(offset) + quint64(bytes.size()), kSectionChunk);
                if (chunk.isEmpty()) break;
                bytes.append(chunk);
                const qsizetype eof = bytes.indexOf("%%EOF", qMax<qsizetype>(0, searched - 6));
                if (eof >= 0) { cut = eof + 5; break; }
                searched = bytes.size();
            }
            if (cut < 0) {
                const qsizetype endobj = bytes.indexOf("endobj");
                cut = endobj >= 0 ? endobj : bytes.size();
            }
            section = bytes.left(cut);
        } else {
            section = readObject(parser, src, offset, ReadMode::Bytes);
        }

        QYLPDFOSXRefTable &map = record.objects;
        if (isTable) {
            qsizetype pos = section.indexOf("ref") + 3;
            for (;;) {
                qsizetype e = 0;
                auto first = integerAt(section, pos, &e);
                if (!first) break;
                pos = e;
                auto count = integerAt(section, pos, &e);
                if (!count) break;
                pos = e;
                bool broken = false;
                for (qint64 i = 0; i < *count; ++i) {
                    auto off = integerAt(section, pos, &e);
                    if (!off) { broken = true; break; }
                    pos = e;
                    auto gen = integerAt(section, pos, &e);
                    if (!gen) { broken = true; break; }
                    pos = e;
                    while (pos < section.size() && (section[pos] == ' ' || section[pos] == '\t')) ++pos;
                    const bool inUse = pos < section.size() && section[pos] == 'n';
                    while (pos < section.size() && !isLineBreak(section[pos])) ++pos;
                    if (!record.takeRow()) { broken = true; break; }
                    if (*first < 0 || *first > kMaxObjectNumber - i) continue;
                    const qint64 number = *first + i;
                    if (map.contains(number)) continue;
                    if (!record.mayAdd()) { broken = true; break; }
                    QYLPDFOSXRefEntry entry;
                    entry.objectNumber = number;
                    if (inUse) {
                        entry.byteOffset = *off;
                        entry.generation = *gen;
                    } else {
                        entry.isDeleted = true;
                    }
                    map.insert(number, entry);
                }
                if (broken) break;
            }
        } else if (!section.isEmpty()) {
            const QByteArray dict = dictionaryPart(section);
            qint64 w[3] = {0, 0, 0};
            if (qsizetype p = findKey(dict, "/W"); p >= 0) {
                const qsizetype s = nextTokenStart(dict, p);
                if (s >= 0 && dict[s] == '[') {
                    qsizetype at = s + 1, e = 0;
                    for (int k = 0; k < 3; ++k) {
                        auto v = integerAt(dict, at, &e);
                        if (!v) break;
                        w[k] = *v;
                        at = e;
                    }
                }
            }
            QList<std::pair<qint64, qint64>> pairs;
            if (qsizetype p = findKey(dict, "/Index"); p >= 0) {
                const qsizetype s = nextTokenStart(dict, p);
                if (s >= 0 && dict[s] == '[') {
                    QList<qint64> values;
                    qsizetype at = s + 1, e = 0;
                    while (auto v = integerAt(dict, at, &e)) {
                        values.append(*v);
                        at = e;
                        if (values.size() > 1 << 20) break;
                    }
                    for (qsizetype k = 0; k + 1 < values.size(); k += 2) pairs.append({values[k], values[k + 1]});
                }
            } else {
                pairs.append({0, parser.scanIntegerForKey("/Size", dict, 0)});
            }
            for (qint64 &x : w) if (x < 0) x = 0;
            const bool widthsOk = w[0] <= 8 && w[1] <= 8 && w[2] <= 8;
            const qint64 entrySize = widthsOk ? w[0] + w[1] + w[2] : 0;
            // Only the rows this parse may still take (and one more, to see whether the
            // section asks for more) are decoded.
            qint64 asked = 0;
            for (const auto &pair : pairs)
                asked = qMin(asked + qBound<qint64>(0, pair.second, record.maxRows + 1), record.maxRows + 1);
            const qint64 rowsWanted = qMin(asked, qMax<qint64>(0, record.maxRows - record.rows) + 1);
            const QByteArray decoded = entrySize > 0
                                           ? QYLPDFOSDocumentParser::Private::decodeStream(parser, section,
                                                                                           qsizetype(rowsWanted * entrySize))
                                           : QByteArray();
            if (widthsOk && entrySize > 0 && !decoded.isNull()) {
                const auto *p = reinterpret_cast<const uchar *>(decoded.constData());
                const qsizetype n = decoded.size();
                qsizetype at = 0;
                auto field = [&](qint64 width, quint64 fallback) {
                    if (width < 1) return fallback;
                    quint64 v = 0;
                    for (qint64 k = 0; k < width; ++k) v = (v << 8) | p[at + k];
                    at += qsizetype(width);
                    return v;
                };
                for (const auto &[firstNumber, count] : pairs) {
                    for (qint64 i = 0; i < count; ++i) {
                        if (n - at < entrySize) break;
                        const quint64 type = field(w[0], 1);
                        const quint64 f2 = field(w[1], 0);
                        const quint64 f3 = field(w[2], 0);
                        if (!record.takeRow()) break;
                        if (firstNumber < 0 || firstNumber > kMaxObjectNumber - i) continue;
                        const qint64 number = firstNumber + i;
                        if (map.contains(number)) continue;
                        if (type <= 2 && !record.mayAdd()) break;
                        QYLPDFOSXRefEntry entry;
                        entry.objectNumber = number;
                        if (type == 0) {
                            entry.isDeleted = true;
                        } else if (type == 1) {
                            if (f2 > quint64(std::numeric_limits<qint64>::max())) continue;
                            entry.byteOffset = qint64(f2);
                            entry.generation = qint64(qMin<quint64>(f3, 65535));
                        } else if (type == 2) {
                            if (f2 > quint64(kMaxObjectNumber)) continue;
                            entry.isCompressed = true;
                            entry.objectStreamNumber = qint64(f2);
                            entry.objectStreamIndex = qint64(qMin<quint64>(f3, quint64(kMaxObjectNumber)));
                            containsObjectStreams = true;
                        } else {
                            continue;
                        }
                        map.insert(number, entry);
                    }
                    if (n - at < entrySize || record.tooMany) break;
                }
            }
        }
        if (record.tooMany) return;

        // Trailer facts: the newest section that has each wins.
        const QByteArray facts = isTable ? section : dictionaryPart(section);
        auto factInteger = [&](QByteArrayView key) -> std::optional<qint64> {
            const qsizetype p = findKey(facts, key);
            if (p < 0) return std::nullopt;
            return integerAt(facts, p);
        };
        if (!record.root) {
            if (auto v = factInteger("/Root"); v && *v > 0) {
                auto it = map.constFind(*v);
                if (it == map.constEnd() || !it->isDeleted) record.root = *v;
            }
        }
        if (!record.info)
            if (auto v = factInteger("/Info"); v && *v > 0) record.info = *v;
        if (!record.encrypt)
            if (auto v = factInteger("/Encrypt"); v && *v > 0) record.encrypt = *v;
        if (!record.size)
            if (auto v = factInteger("/Size"); v && *v > 0) record.size = *v;
        if (!record.id) {
            if (qsizetype p = findKey(facts, "/ID"); p >= 0) {
                const qsizetype close = facts.indexOf(']', p);
                if (close >= 0) record.id = trimmed(facts.mid(p, close - p)) + "]";
            }
        }
        const qint64 prev = factInteger("/Prev").value_or(0);
        if (prev <= 0) break;
        offset = prev;
    }
}

bool QYLPDFOSDocumentParser::parseDocumentWithError(QYLError *error)
{
    QYLError openError;
    const bool opened = openFileHandleIfNeededWithError(&openError);
    std::lock_guard parseLock(d->parserLock);
    if (!needsParsing()) return false;
    auto source = d->source();
    if (!source || (source->hasDataProvider() && source->data().isNull() && source->filePath().isEmpty())) {
        setNeedsParsing(false);
        return false;
    }

    // A file that asks for more than it can hold, or more memory than there is, cannot be
    // parsed: as a file without /Root it leaves no map and no page list (so no embedding).
    bool parsed = false;
    try {
        parsed = parseSource();
    } catch (const std::bad_alloc &) {
        parsed = false;
    }
    if (!parsed) {
        std::lock_guard lock(d->stateMutex);
        d->pages.clear();
        d->table.reset();
    }
    setNeedsParsing(false);
    closeFileHandle();
    if (!opened) {
        QYLError::set(error, openError);
        return false;
    }
    return parsed;
}

namespace {
// Sets the calling thread's parse context for as long as it lives.
struct ParseContextScope {
    QYLPDFOSDocumentParser::Private::ParseContext saved;
    explicit ParseContextScope(const QYLPDFOSDocumentParser::Private::ParseContext &context)
        : saved(QYLPDFOSDocumentParser::Private::parse)
    {
        QYLPDFOSDocumentParser::Private::parse = context;
    }
    ~ParseContextScope() { QYLPDFOSDocumentParser::Private::parse = saved; }
    ParseContextScope(const ParseContextScope &) = delete;
    ParseContextScope &operator=(const ParseContextScope &) = delete;
};
} // namespace

bool QYLPDFOSDocumentParser::parseSource()
{
    const Bytes src = d->bytes();
    const quint64 size = src.size();
    const QByteArray tail = src.read(size > quint64(kTailLength) ? size - quint64(kTailLength) : 0, kAllBytes);

    std::optional<quint64> startxref;
    for (qsizetype i = tail.indexOf("startxref"); i >= 0; i = tail.indexOf("startxref", i + 1)) {
        if (auto v = integerAt(tail, i + 9); v && *v >= 0) startxref = quint64(*v);
    }

    const qint64 fileSize = qint64(qMin<quint64>(size, quint64(std::numeric_limits<qint64>::max() / 256)));
    WorkRecord record;
    record.maxEntries = qMin(fileSize, kMaxFileObjects);
    record.maxRows = record.maxEntries * kRowsPerEntry;
    Private::ParseState state;
    state.inflateBudget = kParseBytesBase + kParseBytesPerFileByte * fileSize;
    state.cacheBudget = state.inflateBudget;
    bool containsObjectStreams = false;
    QList<qint64> pages;
    QByteArray encryptText;
    {
        ParseContextScope scope(Private::ParseContext{d.get(), &record.objects, &state});
        parseSections(*this, src, qint64(startxref.value_or(0)), record, containsObjectStreams);
        if (record.tooMany) return false;
        if (record.root) {
            auto it = record.objects.constFind(*record.root);
            const QByteArray catalog = it == record.objects.constEnd()
                                           ? QByteArray() : indirectObjectWithEntry(&it.value(), record.objects);
            pages = parseOrdered_pageObjectNumbersWithRootObject(catalog, record.objects);
        }
        if (record.encrypt) {
            auto it = record.objects.constFind(*record.encrypt);
            if (it != record.objects.constEnd()) encryptText = indirectObjectWithEntry(&it.value(), record.objects);
        }
        if (state.overBudget) return false;
    }

    QString filter;
    bool hasFilter = false;
    if (!encryptText.isEmpty()) {
        const QByteArray lower = encryptText.toLower();
        const qsizetype p = lower.indexOf("/filter/");
        if (p >= 0) {
            const qsizetype s = p + 8;
            const qsizetype e = encryptText.indexOf('/', s);
            if (e >= 0) {
                const QByteArray name = trimmed(encryptText.mid(s, e - s));
                if (name != "Standard") {
                    filter = QString::fromLatin1(name);
                    hasFilter = true;
                }
            }
        }
    }

    auto table = record.root ? std::make_shared<const QYLPDFOSXRefTable>(std::move(record.objects)) : nullptr;
    std::lock_guard lock(d->stateMutex);
    if (startxref) d->prevXrefOffset = *startxref;
    if (record.encrypt) d->encryptObjectNumber = *record.encrypt;
    if (record.id) d->documentID = *record.id;
    if (record.info) d->infoObjectNumber = *record.info;
    if (record.size) d->trailerSize = *record.size;
    if (containsObjectStreams) d->containsObjectStreams = true;
    if (hasFilter) d->encryptionFilter = filter;
    if (record.root) {
        d->rootObjectNumber = *record.root;
        d->pages = pages;
        d->table = std::move(table);
    } else {
        d->pages.clear();
        d->table.reset();
    }
    return true;
}

// ---------------------------------------------------------------- reachable objects

QList<qint64> QYLPDFOSDocumentParser::referencedObjectNumbersForObjectNumber(quint64 objectNumber) const
{
    QList<qint64> out;
    QSet<qint64> seen{qint64(objectNumber)};
    struct Frame { QList<FoundReference> refs; qsizetype next = 0; };
    std::vector<Frame> stack;
    stack.push_back({referencesInDictionary(objectDictionaryForNumber(objectNumber)), 0});
    while (!stack.empty()) {
        Frame &top = stack.back();
        if (top.next >= top.refs.size()) { stack.pop_back(); continue; }
        const qint64 n = top.refs[top.next++].reference.number;
        if (seen.contains(n)) continue;
        seen.insert(n);
        out.append(n);
        stack.push_back({referencesInDictionary(objectDictionaryForNumber(quint64(n))), 0});
    }
    return out;
}

QList<QByteArray> QYLPDFOSDocumentParser::referencedObjectsForObjectNumber(quint64 objectNumber) const
{
    QList<QByteArray> out;
    for (qint64 n : referencedObjectNumbersForObjectNumber(objectNumber)) {
        const QByteArray bytes = indirectObjectDataWithObjectNumber(quint64(n));
        if (!bytes.isEmpty()) out.append(bytes);
    }
    return out;
}

QList<QByteArray> QYLPDFOSDocumentParser::objectAndReferencedObjectsForObjectNumber(quint64 objectNumber,
                                                                                    quint64 firstFreeObjectNumber) const
{
    QList<qint64> list{qint64(objectNumber)};
    list += referencedObjectNumbersForObjectNumber(objectNumber);

    // Indirect lengths are written into the streams that name them.
    QHash<qint64, QByteArray> lengthText;
    QHash<qint64, QByteArray> bodies;
    for (qint64 n : list) {
        QByteArray bytes = indirectObjectDataWithObjectNumber(quint64(n));
        if (bytes.isEmpty()) bytes = objectDictionaryForNumber(quint64(n));   // from an object stream
        if (bytes.isEmpty()) continue;
        bodies.insert(n, bytes);
        const QByteArray dict = dictionaryPart(bytes);
        const qsizetype p = findKey(dict, "/Length");
        if (p < 0) continue;
        if (auto ref = referenceAt(dict, p)) {
            const QByteArray value = trimmed(objectDictionaryForNumber(quint64(ref->number)));
            if (integerToken(value, 0, value.size())) lengthText.insert(ref->number, value);
        }
    }
    QList<qint64> kept;
    for (qint64 n : list)
        if (!lengthText.contains(n) && bodies.contains(n)) kept.append(n);
    QHash<qint64, qint64> newNumber;
    for (qsizetype i = 0; i < kept.size(); ++i) newNumber.insert(kept[i], qint64(firstFreeObjectNumber) + i);

    QList<QByteArray> out;
    for (qint64 n : kept) {
        const QByteArray bytes = bodies.value(n);
        QByteArray rewritten;
        qsizetype at = 0;
        for (const FoundReference &r : referencesInDictionary(bytes)) {
            rewritten.append(bytes.constData() + at, r.start - at);
            if (auto it = lengthText.constFind(r.reference.number); it != lengthText.constEnd())
                rewritten.append(it.value());
            else if (auto nn = newNumber.constFind(r.reference.number); nn != newNumber.constEnd())
                rewritten.append(QByteArray::number(nn.value()) + " 0 R");
            else
                rewritten.append("null");   // an object that could not be read: never a reference into the target
            at = r.end;
        }
        rewritten.append(bytes.constData() + at, bytes.size() - at);
        out.append(rewritten);
    }
    return out;
}

// ---------------------------------------------------------------- writing

QByteArray QYLPDFOSDocumentParser::qylpdfkitTrailerData()
{
    const QLocale c = QLocale::c();
    const QDateTime now = QDateTime::currentDateTime();
    const QString text = QStringLiteral("\n\n%%QYLPDFOSKit: Trailer added by %1 (%2) %3 (%4) on %5 - %6.\n")
                             .arg(QYLPDFOSApplicationName(), QCoreApplication::organizationDomain(),
                                  QCoreApplication::applicationVersion(), QCoreApplication::applicationVersion(),
                                  c.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ')
                                      + c.toString(now.time(), QLocale::ShortFormat),
                                  QString());
    QByteArray out;
    for (QChar ch : text) out.append(ch.unicode() < 0x80 && ch.unicode() != '\r' ? char(ch.unicode()) : '?');
    return out;
}

namespace {
QByteArray trailerFor(const QList<std::pair<qint64, QByteArray>> &objects, qint64 startObjectNumber, quint64 base,
                      const QYLPDFOSXRefTable *table, qint64 root, qint64 info, qint64 encrypt,
                      const QByteArray &documentID, quint64 prevXref)
{
    if (objects.isEmpty()) return {};
    QByteArray out;
    QMap<qint64, std::pair<quint64, qint64>> offsets;   // number -> offset, generation
    for (const auto &[number, bytes] : objects) {
        qsizetype lead = 0;
        while (lead < bytes.size() && isLineBreak(bytes[lead])) ++lead;
        qint64 gen = 0;
        qsizetype e = 0;
        if (integerAt(bytes, lead, &e)) gen = integerAt(bytes, e).value_or(0);
        offsets.insert(number, {base + quint64(out.size() + lead), gen});
        out.append(bytes);
    }
    if (!out.endsWith('\n')) out.append('\n');
    const quint64 xrefOffset = base + quint64(out.size());
    out.append("xref\n");
    for (auto it = offsets.constBegin(); it != offsets.constEnd();) {
        auto runEnd = it;
        qint64 expect = it.key();
        qsizetype count = 0;
        while (runEnd != offsets.constEnd() && runEnd.key() == expect) { ++runEnd; ++expect; ++count; }
        out.append(QByteArray::number(it.key()) + ' ' + QByteArray::number(count) + '\n');
        for (; it != runEnd; ++it)
            out.append(QByteArray::number(it.value().first).rightJustified(10, '0') + ' '
                       + QByteArray::number(it.value().second).rightJustified(5, '0') + " n \n");
    }
    auto gen = [&](qint64 n) -> QByteArray {
        if (table) {
            auto it = table->constFind(n);
            if (it != table->constEnd()) return QByteArray::number(it->generation);
        }
        return "0";
    };
    out.append("trailer\n<< /Size " + QByteArray::number(startObjectNumber));
    out.append(" /Root " + QByteArray::number(root) + ' ' + gen(root) + " R");
    if (info != 0) out.append(" /Info " + QByteArray::number(info) + ' ' + gen(info) + " R");
    if (!documentID.isEmpty()) out.append(" /ID " + documentID);
    if (encrypt != 0) out.append(" /Encrypt " + QByteArray::number(encrypt) + ' ' + gen(encrypt) + " R");
    out.append(" /Prev " + QByteArray::number(prevXref) + " >>\nstartxref\n" + QByteArray::number(xrefOffset)
               + "\n%%EOF\n");
    return out;
}
} // namespace

QByteArray QYLPDFOSDocumentParser::generateTrailerWithObjects(const QYLPDFOSOrderedDictionary<qint64, QByteArray> &objects,
                                                              qint64 startObjectNumber) const
{
    QList<std::pair<qint64, QByteArray>> list;
    for (qint64 k : objects.keyArray()) list.append({k, objects.objectForKey(k)});
    auto table = crossReferenceTable();
    return trailerFor(list, startObjectNumber, totalFileSize(), table.get(), rootObjectNumber(), infoObjectNumber(),
                      encryptObjectNumber(), documentID(), prevXrefOffset());
}

QByteArray QYLPDFOSDocumentParser::generateTrailerWithObjects(const QMap<qint64, QByteArray> &objects,
                                                              qint64 startObjectNumber) const
{
    QYLPDFOSOrderedDictionary<qint64, QByteArray> ordered;
    for (auto it = objects.constBegin(); it != objects.constEnd(); ++it) ordered.setObject(it.value(), it.key());
    return generateTrailerWithObjects(ordered, startObjectNumber);
}

namespace {
QYLError writerError(const QString &message)
{
    return QYLPDFOSErrorWithCode(QYLPDFOSErrorSourceData, message);
}

// Writes all of `bytes` at `offset`.
bool writeAll(int fd, const QByteArray &bytes, quint64 offset)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), off_t(offset + done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += w;
    }
    return true;
}

// "n g obj" wrapping of an object body.
QByteArray wrapObject(qint64 number, qint64 generation, const QByteArray &body)
{
    QByteArray out = "\n" + QByteArray::number(number) + ' ' + QByteArray::number(generation) + " obj";
    if (!body.startsWith('\n')) out.append('\n');
    out.append(body);
    out.append(body.endsWith('\n') ? "endobj\n" : "\nendobj\n");
    return out;
}
} // namespace

bool QYLPDFOSDocumentParser::saveAnnotations(const QYLPDFOSAnnotationsByPage &annotations, QYLError *error)
{
    auto source = d->source();
    if (!source) {
        QYLError::set(error, writerError(QStringLiteral("The document is gone.")));
        return false;
    }
    // The map of the file as it is now: a save right after another one chains to it.
    setNeedsParsing(true);
    QYLError parseError;
    const bool parsed = parseDocumentWithError(&parseError);
    setNeedsParsing(true);
    auto table = crossReferenceTable();
    if (!parsed || !table) {
        QYLError::set(error, parseError.isNull() ? writerError(QStringLiteral("The file's structure could not be read."))
                                                 : parseError);
        return false;
    }
    if (isEncrypted()) {
        QYLError::set(error, writerError(QStringLiteral("Annotations are not written into encrypted files.")));
        return false;
    }
    if (!openFileHandleIfNeededWithError(error)) return false;

    const QList<qint64> pages = pageObjectNumbers();
    qint64 counter = numberForNewObject();
    QYLPDFOSOrderedDictionary<qint64, QByteArray> objects;
    // What the annotations get once the update is on disk.
    std::vector<std::function<void()>> onSuccess;

    for (auto pageIt = annotations.constBegin(); pageIt != annotations.constEnd(); ++pageIt) {
        const qint64 pageIndex = source->translateCappedPageToRealPage(pageIt.key());
        if (pageIndex < 0 || pageIndex >= pages.size()) continue;
        const qint64 pageNumber = pages.at(pageIndex);
        auto pageEntry = table->constFind(pageNumber);
        if (pageEntry == table->constEnd()) continue;
        QByteArray pageText = indirectObjectWithEntry(&pageEntry.value(), *table);
        if (pageText.isEmpty()) continue;

        // The old /Annots elements, kept as they are written.
        const qsizetype annotsKey = findKey(pageText, "/Annots");
        QList<QByteArray> oldElements;
        QList<std::optional<QYLPDFOSObjectReference>> oldRefs;
        qsizetype valueStart = -1, valueEnd = -1;
        if (annotsKey >= 0) {
            valueStart = nextTokenStart(pageText, annotsKey);
            if (valueStart < 0) valueStart = valueEnd = pageText.size();
            else if (pageText[valueStart] == '[') {
                qsizetype close = 0;
                for (const ArrayElement &e : arrayElements(pageText, valueStart, &close)) {
                    oldElements.append(pageText.mid(e.start, e.end - e.start));
                    oldRefs.append(e.reference);
                }
                valueEnd = close;
            } else if (referenceAt(pageText, valueStart, &valueEnd)) {
                const auto ref = referenceAt(pageText, valueStart);
                const QByteArray other = objectDictionaryForNumber(quint64(ref->number));
                const qsizetype o = nextTokenStart(other, 0);
                if (o >= 0 && other[o] == '[') {
                    for (const ArrayElement &e : arrayElements(other, o)) {
                        oldElements.append(other.mid(e.start, e.end - e.start));
                        oldRefs.append(e.reference);
                    }
                }
            } else {
                // Some other value (null, damaged): replaced by the new array.
                walk(pageText, valueStart, [&](const Token &tok) { valueEnd = tok.end; return Next::Stop; });
            }
        }
        const qsizetype oldCount = oldElements.size();

        // Entries taken out: deleted annotations and their popups, and annotations rewritten
        // in place of their old entry (once they have given their new objects).
        QSet<qint64> removed;
        const auto &list = pageIt.value();
        for (const auto &a : list) {
            if (a && a->isDeleted() && a->indexOnPage() >= 0) {
                removed.insert(a->indexOnPage());
                if (a->popupIndex() >= 0) removed.insert(a->popupIndex());
            }
        }

        // New objects of the dirty annotations. One that stands in /Annots (and whose entry no
        // deletion takes) is rewritten in place: its new object takes its old entry's position.
        // A stamp's appearance stream is reused, found through its own old entry or, for a
        // copy that replaces a written stamp, through the entry of the stamp it replaces.
        QList<std::pair<QYLPDFOSWritableAnnotationPtr, qint64>> written;   // annotation, its dictionary's number
        QMap<qint64, qint64> inPlace;   // old position -> new dictionary's number
        QSet<const QYLPDFOSWritableAnnotation *> rewritten;
        for (const auto &a : list) {
            if (!a || a->isDeleted() || !a->isDirty()) continue;
            const qint64 own = a->indexOnPage();
            const bool rewrite = own >= 0 && own < oldCount && !removed.contains(own) && !inPlace.contains(own);
            QVariantMap options = source->representationOptions();
            options.insert(kQYLPDFOSRepresentationFirstObjectNumber, counter);
            const qint64 previous = own >= 0 && own < oldCount ? own : a->previousIndexOnPage();
            if (a->hasAppearanceStream() && previous >= 0 && previous < oldCount
                && a->annotationKind() == QYLPDFOSWritableAnnotationStampKind && oldRefs[previous]) {
                const QByteArray old = objectDictionaryForNumber(quint64(oldRefs[previous]->number));
                const qsizetype n = findKey(old, "/N");
                const qint64 reused = n >= 0 ? integerAt(old, n).value_or(0) : 0;
                if (reused > 0) options.insert(kQYLPDFOSRepresentationAPStreamNumber, reused);
            }
            const QList<QByteArray> bodies = a->pdfDataRepresentationsWithOptions(options);
            if (bodies.isEmpty()) continue;
            const qint64 dictionaryNumber = counter;
            for (const QByteArray &body : bodies) {
                objects.setObject(wrapObject(counter, 0, body), counter);
                ++counter;
            }
            if (rewrite) {
                inPlace.insert(own, dictionaryNumber);
                rewritten.insert(a.get());
            } else {
                written.append({a, dictionaryNumber});
            }
            if (own >= 0 && !rewrite) removed.insert(own);
        }

        QList<qint64> newPosition(oldCount, -1);
        QList<QByteArray> elements;
        for (qsizetype i = 0; i < oldCount; ++i) {
            if (removed.contains(i)) continue;
            newPosition[i] = elements.size();
            const auto replaced = inPlace.constFind(i);
            elements.append(replaced != inPlace.constEnd() ? QByteArray::number(*replaced) + " 0 R" : oldElements[i]);
        }

        QByteArray annotsText = "/Annots [";
        for (const QByteArray &e : elements) annotsText += e + ' ';
        for (qsizetype i = 0; i < written.size(); ++i) annotsText += QByteArray::number(written[i].second) + " 0 R ";
        annotsText += ']';
        if (annotsKey >= 0) {
            const qsizetype keyStart = annotsKey - 7;
            pageText = pageText.left(keyStart) + annotsText + pageText.mid(valueEnd);
        } else {
            // In front of the page dictionary's closing ">>".
            qsizetype close = -1;
            walk(pageText, 0, [&](const Token &tok) {
                if (tok.kind == Tok::DictClose && tok.depth == 1) { close = tok.start; return Next::Stop; }
                return Next::Continue;
            });
            if (close < 0) continue;   // not a dictionary: this page is left alone
            pageText = pageText.left(close) + annotsText + ' ' + pageText.mid(close);
        }
        QByteArray pageObject = "\n" + QByteArray::number(pageNumber) + ' ' + QByteArray::number(pageEntry->generation)
                                + " obj\n" + pageText + "\nendobj\n";
        objects.removeObjectForKey(pageNumber);
        objects.setObject(pageObject, pageNumber);

        const qint64 keptCount = elements.size();
        for (const auto &a : list) {
            if (!a) continue;
            const bool isWritten = std::any_of(written.cbegin(), written.cend(), [&](const auto &w) { return w.first == a; });
            if (isWritten || a->isDeleted()) continue;
            const qint64 index = a->indexOnPage();
            const qint64 popup = a->popupIndex();
            // Rewritten in place: clean once the update is on disk, at the same (moved) position.
            const bool clean = rewritten.contains(a.get());
            onSuccess.push_back([a, index, popup, newPosition, oldCount, clean] {
                if (clean) a->setDirty(false);
                if (index >= 0 && index < oldCount) a->setIndexOnPage(newPosition[index]);
                if (popup >= 0) a->setPopupIndex(popup < oldCount ? newPosition[popup] : -1);
            });
        }
        for (qsizetype i = 0; i < written.size(); ++i) {
            const auto a = written[i].first;
            const qint64 index = keptCount + i;
            const qint64 popup = a->popupIndex();
            onSuccess.push_back([a, index, popup, newPosition, oldCount] {
                a->setDirty(false);
                a->setIndexOnPage(index);
                if (popup >= 0) a->setPopupIndex(popup < oldCount ? newPosition[popup] : -1);
            });
        }
    }

    // New objects are numbered on from the trailer's /Size; past the PDF limit the update
    // would leave a file that readers (Poppler among them) no longer open.
    if (!objects.isEmpty() && counter - 1 > kMaxPDFObjectNumber) {
        closeFileHandle();
        QYLError::set(error, writerError(QStringLiteral("The document has too many objects to add annotations to it.")));
        return false;
    }
    const quint64 base = totalFileSize();
    QByteArray tail;
    if (!objects.isEmpty()) {
        QList<std::pair<qint64, QByteArray>> list;
        for (qint64 k : objects.keyArray()) list.append({k, objects.objectForKey(k)});
        const QByteArray marker = qylpdfkitTrailerData();
        tail = marker + trailerFor(list, counter, base + quint64(marker.size()), table.get(), rootObjectNumber(),
                                   infoObjectNumber(), 0, documentID(), prevXrefOffset());
    }
    if (tail.isEmpty()) {
        for (const auto &f : onSuccess) f();
        closeFileHandle();
        return true;
    }
    if (!source->shouldAppendData(tail)) {
        closeFileHandle();
        QYLError::set(error, writerError(QStringLiteral("Appending to the document was declined.")));
        return false;
    }

    const QString path = source->filePath();
    if (!path.isEmpty()) {
        const QByteArray native = QYLFileNames::encodeName(path);
        const int fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            QYLError::set(error, posixError(QStringLiteral("The file could not be opened for writing"), errno));
            closeFileHandle();
            return false;
        }
        struct stat st {};
        bool ok = ::fstat(fd, &st) == 0 && quint64(st.st_size) == base;
        int err = ok ? 0 : EAGAIN;
        if (ok) {
            ok = writeAll(fd, tail, base) && ::fsync(fd) == 0;
            if (!ok) {
                err = errno ? errno : EIO;
                // Never leave half an update behind.
                if (::ftruncate(fd, off_t(base)) == 0) ::fsync(fd);
            }
        }
        ::close(fd);
        if (!ok) {
            QYLError::set(error, err == EAGAIN ? writerError(QStringLiteral("The file changed while it was saved."))
                                               : posixError(QStringLiteral("The file could not be written"), err));
            closeFileHandle();
            return false;
        }
    }
    const QByteArray inMemory = source->data();
    if (!inMemory.isNull()) source->setData(inMemory + tail);
    source->didAppendData(tail);
    for (const auto &f : onSuccess) f();
    closeFileHandle();
    return true;
}

void QYLPDFOSDocumentParser::registerFactory()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QYLPDFOSRegisterFactory<QYLPDFOSDocumentParser>(
            QStringLiteral("QYLPDFOSDocumentParser"), QString(),
            std::function<std::shared_ptr<QYLPDFOSDocumentParser>(std::weak_ptr<QYLPDFOSDocumentParserSource>)>(
                [](std::weak_ptr<QYLPDFOSDocumentParserSource> source) {
                    return std::make_shared<QYLPDFOSDocumentParser>(std::move(source));
                }));
    });
}
