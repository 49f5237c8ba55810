/*
 * Builds PDF files in memory for tests, writing the syntax by hand so that a test controls each
 * object. makePdf() turns page descriptions into numbered objects in a PdfBuilder, and build()
 * writes them out, noting each offset for the cross-reference table and the trailer. Objects refer
 * to each other by number, so a number is reserved before the body that needs it is written. With
 * encryption, strings and streams are encrypted per object on the way out by the ciphers below.
 * File id and IVs are fixed, so equal input gives equal bytes.
 */
#include "PdfFixtures.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <array>
#include <cstring>

namespace PdfFixtures {

namespace {

// ---------------------------------------------------------------- ciphers for the standard security handler

const unsigned char kPadding[32] = { 0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                     0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                     0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A };

// Makes exactly 32 bytes: "abc" is followed by the first 29 padding bytes, an empty password
// becomes the whole padding, and a longer one is cut.
QByteArray padded(const QByteArray &password)
{
    QByteArray p = password.left(32);
    p.append(reinterpret_cast<const char *>(kPadding), 32 - p.size());
    return p;
}

QByteArray md5(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
}

// The same call encrypts and decrypts. The key must not be empty, since its size is used as a
// divisor.
QByteArray rc4(const QByteArray &key, const QByteArray &data)
{
    unsigned char s[256];
    for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
    // Mixes the key into the table, repeating a key shorter than 256 bytes.
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 255;
        std::swap(s[i], s[j]);
    }
    QByteArray out(data.size(), Qt::Uninitialized);
    // Both indexes wrap at 256, so the data may be of any length. The table keeps changing with
    // each byte, so equal bytes come out differently.
    for (qsizetype n = 0, i = 0, j = 0; n < data.size(); ++n) {
        i = (i + 1) & 255;
        j = (j + s[i]) & 255;
        std::swap(s[i], s[j]);
        out[n] = char(static_cast<unsigned char>(data[n]) ^ s[(s[i] + s[j]) & 255]);
    }
    return out;
}

// AES-128 encryption of single blocks (FIPS-197), enough to write AESV2 data.
class Aes128 {
public:
    // Expands the key, which must have at least 16 bytes, into 176: eleven round keys of 16 bytes,
    // one before the first round and one after each of the ten.
    explicit Aes128(const QByteArray &key)
    {
        // Computed on first use and shared by all instances, as the table does not depend on the
        // key.
        static const std::array<unsigned char, 256> sbox = makeSbox();
        m_sbox = &sbox;
        for (int i = 0; i < 16; ++i) m_roundKeys[i] = static_cast<unsigned char>(key[i]);
        unsigned char rcon = 1;
        for (int i = 16; i < 176; i += 4) {
            unsigned char t[4] = { m_roundKeys[i - 4], m_roundKeys[i - 3], m_roundKeys[i - 2], m_roundKeys[i - 1] };
            // The first word of each round key is rotated by a byte, substituted and combined with
            // the round constant; the other three only chain from the word before.
            if (i % 16 == 0) {
                // Saved because t[0] is overwritten before t[3] needs it.
                const unsigned char first = t[0];
                t[0] = sbox[t[1]] ^ rcon;
                t[1] = sbox[t[2]];
                t[2] = sbox[t[3]];
                t[3] = sbox[first];
                // The constants run 1, 2, 4 up to 0x80, then 0x1B and 0x36.
                rcon = xtime(rcon);
            }
            for (int k = 0; k < 4; ++k) m_roundKeys[i + k] = m_roundKeys[i - 16 + k] ^ t[k];
        }
    }

    void encryptBlock(unsigned char *b) const
    {
        const auto &sbox = *m_sbox;
        addRoundKey(b, 0);
        for (int round = 1; round <= 10; ++round) {
            for (int i = 0; i < 16; ++i) b[i] = sbox[b[i]];
            // Shift rows (the state is column-major: byte r + 4c is row r of column c).
            unsigned char t[16];
            // Row r moves left by r columns, so byte 1 comes from byte 5. A copy is needed because
            // the sources would be overwritten in place.
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r) t[r + 4 * c] = b[r + 4 * ((c + r) % 4)];
            std::memcpy(b, t, 16);
            // The last round has no column mixing; AES defines it so, and a reader could not
            // decrypt the block otherwise.
            if (round != 10) {
                for (int c = 0; c < 4; ++c) {
                    unsigned char *col = b + 4 * c;
                    // The old values are kept, since each new byte depends on bytes already
                    // replaced.
                    const unsigned char a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
                    const unsigned char all = a0 ^ a1 ^ a2 ^ a3;
                    // Works out as 2*a0 ^ 3*a1 ^ a2 ^ a3 in the AES field: all ^ a0 leaves the
                    // other three, and xtime adds the doubled a0 and a1.
                    col[0] ^= all ^ xtime(a0 ^ a1);
                    col[1] ^= all ^ xtime(a1 ^ a2);
                    col[2] ^= all ^ xtime(a2 ^ a3);
                    col[3] ^= all ^ xtime(a3 ^ a0);
                }
            }
            addRoundKey(b, round);
        }
    }

private:
    // Doubles in the AES field; a bit shifted out is folded back with 0x1B, so 0x40 gives 0x80 and
    // 0x80 gives 0x1B.
    static unsigned char xtime(unsigned char x) { return static_cast<unsigned char>((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }
    // Multiplies by shift and add, with xor as the addition: for b = 3 the result is a ^ xtime(a).
    static unsigned char mul(unsigned char a, unsigned char b)
    {
        unsigned char r = 0;
        while (b) {
            if (b & 1) r ^= a;
            a = xtime(a);
            b >>= 1;
        }
        return r;
    }
    static std::array<unsigned char, 256> makeSbox()
    {
        std::array<unsigned char, 256> s {};
        for (int x = 0; x < 256; ++x) {
            // Multiplicative inverse x^254, then the affine transform.
            unsigned char inv = 1, base = static_cast<unsigned char>(x);
            // Square and multiply: 254 is 11111110 in binary, so the first pass only squares and
            // the next seven multiply x^2, x^4 up to x^128 together.
            for (int e = 254; e; e >>= 1) {
                if (e & 1) inv = mul(inv, base);
                base = mul(base, base);
            }
            // Zero has no inverse and counts as 0 here, so its table entry is 0x63.
            if (x == 0) inv = 0;
            auto rotl = [](unsigned char v, int n) { return static_cast<unsigned char>((v << n) | (v >> (8 - n))); };
            s[x] = inv ^ rotl(inv, 1) ^ rotl(inv, 2) ^ rotl(inv, 3) ^ rotl(inv, 4) ^ 0x63;
        }
        return s;
    }
    void addRoundKey(unsigned char *b, int round) const
    {
        for (int i = 0; i < 16; ++i) b[i] ^= m_roundKeys[16 * round + i];
    }

    const std::array<unsigned char, 256> *m_sbox;
    unsigned char m_roundKeys[176];
};

// AES-128-CBC with PKCS#7 padding; the IV leads the output as AESV2 wants.
QByteArray aesCbc(const QByteArray &key, const QByteArray &iv, const QByteArray &data)
{
    Aes128 aes(key);
    QByteArray in = data;
    // Always 1 to 16 bytes, so the padding can be told from data: 20 bytes get 12 more, and 16
    // bytes get a whole extra block.
    const int pad = 16 - int(in.size() % 16);
    in.append(QByteArray(pad, char(pad)));
    QByteArray out = iv;
    unsigned char prev[16];
    std::memcpy(prev, iv.constData(), 16);
    for (qsizetype off = 0; off < in.size(); off += 16) {
        unsigned char block[16];
        // Each block is mixed with the encrypted block before it, the first one with the IV.
        for (int i = 0; i < 16; ++i) block[i] = static_cast<unsigned char>(in[off + i]) ^ prev[i];
        aes.encryptBlock(block);
        out.append(reinterpret_cast<const char *>(block), 16);
        std::memcpy(prev, block, 16);
    }
    return out;
}

// The keys and values of one encrypted file. makeSecurity() fills it once; build() then encrypts
// with it and writes o, u, permissions and id into the file, from which a reader derives the same
// key.
struct Security {
    QByteArray fileKey;  // 16 bytes
    QByteArray o, u;
    qint32 permissions = -4;
    QByteArray id;

    QByteArray objectKey(int num) const
    {
        QByteArray k = fileKey;
        // Three bytes of the object number, low byte first, then two zero bytes for the
        // generation, which build() writes as 0 for each object.
        k.append(char(num & 0xFF)).append(char((num >> 8) & 0xFF)).append(char((num >> 16) & 0xFF));
        k.append('\0').append('\0');
        // The suffix the PDF standard asks for with AES keys; without it readers would derive
        // another key.
        k.append("sAlT");
        return md5(k).left(16);
    }
    // The salt separates the uses within one object: streams take 0 and strings count from 1. The
    // colon keeps object 1 with salt 12 apart from object 11 with salt 2.
    QByteArray encrypt(int num, const QByteArray &data, int salt) const
    {
        // A fixed IV per object and use keeps the files reproducible.
        const QByteArray iv = md5(QByteArray::number(num) + ':' + QByteArray::number(salt)).left(16);
        return aesCbc(objectKey(num), iv, data);
    }
};

// The order is fixed: O goes into the file key, and the file key encrypts U.
Security makeSecurity(const Encryption &e)
{
    Security s;
    s.permissions = e.permissions;
    s.id = md5("folivex-test-file-id");
    // Without an owner password the user password serves as both.
    const QByteArray owner = e.ownerPassword.isEmpty() ? e.userPassword : e.ownerPassword;
    // O (algorithm 3, revision 3 and later).
    QByteArray h = md5(padded(owner));
    for (int i = 0; i < 50; ++i) h = md5(h.left(16));
    const QByteArray ownerKey = h.left(16);
    QByteArray o = rc4(ownerKey, padded(e.userPassword));
    // Nineteen more passes, each with the bytes of the original key xored with the pass number. k
    // is a fresh copy each time, so the changes do not add up.
    for (int i = 1; i <= 19; ++i) {
        QByteArray k = ownerKey;
        for (auto &c : k) c = char(c ^ i);
        o = rc4(k, o);
    }
    s.o = o;
    // The file key (algorithm 2).
    QByteArray in = padded(e.userPassword) + s.o;
    // Unsigned, so the shifts bring in zeros. The low byte goes first: -4 is appended as FC FF FF
    // FF.
    const quint32 p = quint32(e.permissions);
    in.append(char(p & 0xFF)).append(char((p >> 8) & 0xFF)).append(char((p >> 16) & 0xFF)).append(char(p >> 24));
    // Must be the id build() writes in the trailer, as a reader takes it from there to compute the
    // key.
    in.append(s.id);
    h = md5(in);
    for (int i = 0; i < 50; ++i) h = md5(h.left(16));
    s.fileKey = h.left(16);
    // U (algorithm 5).
    QByteArray u = rc4(s.fileKey, md5(QByteArray(reinterpret_cast<const char *>(kPadding), 32) + s.id));
    for (int i = 1; i <= 19; ++i) {
        QByteArray k = s.fileKey;
        for (auto &c : k) c = char(c ^ i);
        u = rc4(k, u);
    }
    // Only the first 16 bytes carry the check value in this revision; zeros fill the entry up to
    // 32.
    s.u = u + QByteArray(16, '\0');
    return s;
}

// Hex needs no escapes, whatever bytes encryption produces.
QByteArray hex(const QByteArray &bytes)
{
    return '<' + bytes.toHex().toUpper() + '>';
}

// Reads a literal string starting at body[i] == '(' into its bytes; i ends after ')'.
QByteArray readLiteral(const QByteArray &body, qsizetype &i)
{
    QByteArray out;
    int depth = 0;
    for (; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '(') {
            // Only the outermost parentheses are delimiters; nested ones belong to the text, so
            // (a(b)c) reads as a(b)c.
            if (depth++ > 0) out.append(c);
        } else if (c == ')') {
            if (--depth == 0) {
                ++i;
                break;
            }
            out.append(c);
        } else if (c == '\\' && i + 1 < body.size()) {
            const char n = body[++i];
            switch (n) {
            case 'n': out.append('\n'); break;
            case 'r': out.append('\r'); break;
            case 't': out.append('\t'); break;
            case 'b': out.append('\b'); break;
            case 'f': out.append('\f'); break;
            // A backslash before a line end continues the string and adds nothing; CR LF counts as
            // one line end.
            case '\r':
                if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
                break;
            case '\n': break;
            default:
                if (n >= '0' && n <= '7') {
                    int v = n - '0';
                    // Takes up to two more octal digits, so \101 becomes 65, the letter A, and a
                    // shorter form ends at the first other character.
                    for (int k = 0; k < 2 && i + 1 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '7'; ++k)
                        v = v * 8 + (body[++i] - '0');
                    out.append(char(v));
                } else {
                    // Any other escape stands for the character itself, which covers both
                    // parentheses and the backslash.
                    out.append(n);
                }
            }
        } else {
            out.append(c);
        }
    }
    return out;
}

// The body with every string encrypted for object `num` and written in hex.
QByteArray encryptStrings(const QByteArray &body, int num, const Security &security)
{
    QByteArray out;
    // Raised before each use, so strings start at 1 and never share an IV with the stream of the
    // same object, which uses 0.
    int salt = 0;
    for (qsizetype i = 0; i < body.size();) {
        const char c = body[i];
        if (c == '(') {
            const QByteArray bytes = readLiteral(body, i);
            // Encrypted strings are longer than the plain ones, so offsets are right only because
            // build() measures after this step.
            out += hex(security.encrypt(num, bytes, ++salt));
        } else if (c == '<' && !(i + 1 < body.size() && body[i + 1] == '<')) {
            const qsizetype end = body.indexOf('>', i);
            const QByteArray bytes = QByteArray::fromHex(body.mid(i + 1, end - i - 1));
            out += hex(security.encrypt(num, bytes, ++salt));
            i = end + 1;
        } else if (c == '<') {
            // Both characters are copied at once; otherwise the second would be taken for the
            // start of a hex string.
            out += "<<";
            i += 2;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

QByteArray num(double v)
{
    return QByteArray::number(v, 'g', 10);
}

// PDF wants two corners rather than a size: x 10, y 20, width 100, height 50 becomes [10 20 110
// 70].
QByteArray rectArray(const QRectF &r)
{
    return '[' + num(r.x()) + ' ' + num(r.y()) + ' ' + num(r.x() + r.width()) + ' ' + num(r.y() + r.height()) + ']';
}

} // namespace

QByteArray ref(int objectNumber)
{
    return QByteArray::number(objectNumber) + " 0 R";
}

// Escapes the parentheses and backslashes; readLiteral() undoes this when the file is encrypted.
QByteArray literalString(const QByteArray &bytes)
{
    QByteArray out = "(";
    for (char c : bytes) {
        if (c == '(' || c == ')' || c == '\\') out.append('\\');
        out.append(c);
    }
    return out + ')';
}

// The leading FE FF marks the string as UTF-16 with the high byte first: "A" becomes <FEFF0041>.
// Characters beyond 16 bits go out as their two surrogates.
QByteArray utf16String(const QString &text)
{
    QByteArray bytes("\xFE\xFF", 2);
    for (QChar ch : text) bytes.append(char(ch.unicode() >> 8)).append(char(ch.unicode() & 0xFF));
    return hex(bytes);
}

// ---------------------------------------------------------------- builder

int PdfBuilder::reserve()
{
    // Hands out a number before the body is known, which lets objects point at each other. Until
    // set() or setStream() fills it, the object is a valid null.
    const int n = m_next++;
    m_objects[n] = Obj { "null", false, {} };
    return n;
}

int PdfBuilder::add(const QByteArray &body)
{
    const int n = reserve();
    set(n, body);
    return n;
}

void PdfBuilder::set(int number, const QByteArray &body)
{
    m_objects[number] = Obj { body, false, {} };
    // A number chosen by the caller moves the counter past it, so after set(10, ...) the next
    // reserve() gives at least 11.
    m_next = std::max(m_next, number + 1);
}

int PdfBuilder::addStream(const QByteArray &dictEntries, const QByteArray &data)
{
    const int n = reserve();
    setStream(n, dictEntries, data);
    return n;
}

// Takes the dictionary entries without the << >> around them and without /Length; build() adds
// both once the final size is known.
void PdfBuilder::setStream(int number, const QByteArray &dictEntries, const QByteArray &data)
{
    m_objects[number] = Obj { dictEntries, true, data };
    m_next = std::max(m_next, number + 1);
}

QByteArray PdfBuilder::build(int root, int info, const std::optional<Encryption> &encryption) const
{
    std::optional<Security> security;
    if (encryption) security = makeSecurity(*encryption);
    // The encryption dictionary takes the next free number but stays out of m_objects, so build()
    // can remain const and the loop does not encrypt it.
    const int encryptNumber = m_next;
    const int size = m_next + (security ? 1 : 0);

    // The comment with bytes above 127 tells transfer tools that the file is binary.
    QByteArray out = "%PDF-1.6\n%\xE2\xE3\xCF\xD3\n";
    // -1 marks a number without an object, which the table below lists as free.
    QList<qsizetype> offsets(size, -1);
    for (auto it = m_objects.cbegin(); it != m_objects.cend(); ++it) {
        const int n = it.key();
        offsets[n] = out.size();
        out += QByteArray::number(n) + " 0 obj\n";
        const QByteArray body = security ? encryptStrings(it->body, n, *security) : it->body;
        if (it->isStream) {
            // Encrypted before the length is written, because /Length must count the stored bytes:
            // 20 plain bytes become 48 with IV and padding.
            const QByteArray data = security ? security->encrypt(n, it->data, 0) : it->data;
            out += "<< " + body + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
                   "\nendstream";
        } else {
            out += body;
        }
        out += "\nendobj\n";
    }
    if (security) {
        // Written after the other objects with O and U unencrypted, since a reader needs them to
        // work out the key.
        offsets[encryptNumber] = out.size();
        out += QByteArray::number(encryptNumber) + " 0 obj\n";
        out += "<< /Filter /Standard /V 4 /R 4 /Length 128 /CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV2 "
               "/Length 16 >> >> /StmF /StdCF /StrF /StdCF /O " +
               hex(security->o) + " /U " + hex(security->u) + " /P " + QByteArray::number(security->permissions) +
               " >>\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(size) + "\n";
    for (int n = 0; n < size; ++n) {
        // Entries are exactly 20 bytes, with a space before the line feed, because readers find
        // entry n by multiplying. An offset of 1234 is written as 0000001234.
        if (n == 0 || offsets[n] < 0)
            out += "0000000000 65535 f \n";
        else
            out += QByteArray::number(offsets[n]).rightJustified(10, '0') + " 00000 n \n";
    }
    out += "trailer\n<< /Size " + QByteArray::number(size) + " /Root " + ref(root);
    if (info) out += " /Info " + ref(info);
    // The id appears twice, as the original and the current one; they are equal because the file
    // has not been changed since it was made.
    if (security) out += " /Encrypt " + ref(encryptNumber) + " /ID [" + hex(security->id) + hex(security->id) + "]";
    out += " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

// ---------------------------------------------------------------- documents

QByteArray textContent(const QList<TextRun> &runs)
{
    QByteArray content;
    // Each run gets its own BT and ET, so its position counts from the page origin and not from
    // the run before.
    for (const TextRun &r : runs)
        content += "BT /" + r.font + ' ' + num(r.size) + " Tf " + num(r.x) + ' ' + num(r.y) + " Td " + literalString(r.text) +
                   " Tj ET\n";
    return content;
}

// Maps one character code to the given text and leaves the others unmapped: code 0x41 with "0042"
// draws A but is extracted as B. The result is a font dictionary pointing into b, so the document
// must be built from that same builder.
QByteArray helveticaWithToUnicode(PdfBuilder &b, unsigned char code, const QByteArray &utf16Hex)
{
    // The code space is one byte, so the code needs two digits: 10 becomes 0A.
    const QByteArray hexCode = QByteArray::number(code, 16).rightJustified(2, '0').toUpper();
    const QByteArray cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                            "/CMapName /Test-UCS def /CMapType 2 def\n"
                            "1 begincodespacerange <00> <FF> endcodespacerange\n"
                            "1 beginbfchar <" + hexCode + "> <" + utf16Hex + "> endbfchar\n"
                            "endcmap CMapName currentdict /CMap defineresource pop end end\n";
    const int toUnicode = b.addStream({}, cmap);
    return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode " + ref(toUnicode) +
           " >>";
}

// Takes the builder by value: objects the caller added keep their numbers and can be named in the
// page entries, while the caller's own copy does not change.
QByteArray makePdf(const DocumentSpec &spec, PdfBuilder b)
{
    // Catalog and page tree are reserved first, as each page names its parent before the list of
    // pages is complete.
    const int catalog = b.reserve();
    const int pagesNode = b.reserve();
    const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    QByteArray kids;
    for (const PageSpec &page : spec.pages) {
        const int pageNumber = b.reserve();
        // An explicit media box wins over the page size, which otherwise starts at the origin.
        const QRectF media = page.mediaBox.value_or(QRectF(QPointF(0, 0), page.size));
        QByteArray dict = "<< /Type /Page /Parent " + ref(pagesNode) + " /MediaBox " + rectArray(media);
        if (page.cropBox) dict += " /CropBox " + rectArray(*page.cropBox);
        if (page.bleedBox) dict += " /BleedBox " + rectArray(*page.bleedBox);
        if (page.trimBox) dict += " /TrimBox " + rectArray(*page.trimBox);
        if (page.artBox) dict += " /ArtBox " + rectArray(*page.artBox);
        if (page.rotation) dict += " /Rotate " + QByteArray::number(page.rotation);
        dict += " /Resources << /Font << /F1 " + ref(font) + (page.extraFonts.isEmpty() ? QByteArray() : ' ' + page.extraFonts) + " >> >>";
        QByteArray content = page.content;
        // The simple text is used only when no content is given. Its baseline lies 100 units below
        // the top edge, so a page 792 high gets 692; adding media.y() keeps that true for a box
        // that does not start at 0.
        if (content.isEmpty() && !page.text.isEmpty())
            content = "BT /F1 24 Tf 72 " + num(media.y() + media.height() - 100) + " Td " +
                      literalString(page.text.toLatin1()) + " Tj ET";
        if (!content.isEmpty()) dict += " /Contents " + ref(b.addStream({}, content));
        if (!page.annotations.isEmpty()) {
            dict += " /Annots [";
            // Each annotation is a copy, as replace() changes it. %PAGE% becomes a reference to
            // the page, whose number is known although its body is not yet set.
            for (QByteArray annot : page.annotations) dict += ' ' + ref(b.add(annot.replace("%PAGE%", ref(pageNumber))));
            dict += " ]";
        }
        if (!page.extraEntries.isEmpty()) dict += ' ' + page.extraEntries;
        // The body is set only now, when the contents and annotations it refers to have their
        // numbers.
        b.set(pageNumber, dict + " >>");
        kids += ' ' + ref(pageNumber);
    }
    b.set(pagesNode, "<< /Type /Pages /Kids [" + kids + " ] /Count " + QByteArray::number(spec.pages.size()) + " >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + ref(pagesNode) +
                       (spec.extraCatalogEntries.isEmpty() ? QByteArray() : ' ' + spec.extraCatalogEntries) + " >>");
    // Zero tells build() to leave /Info out, as object 0 is never a real object.
    int info = 0;
    if (!spec.info.isEmpty()) {
        QByteArray dict = "<<";
        // Values are inserted as they are, so the caller supplies finished PDF syntax such as the
        // result of literalString().
        for (const auto &[key, value] : spec.info) dict += " /" + key + ' ' + value;
        info = b.add(dict + " >>");
    }
    return b.build(catalog, info, spec.encryption);
}

bool writePdf(const QString &path, const DocumentSpec &spec, PdfBuilder builder)
{
    return TestSupport::writeFile(path, makePdf(spec, std::move(builder)));
}

QByteArray simplePdf(int count)
{
    DocumentSpec spec;
    // Drops any pages a new spec starts with, so the document has exactly count pages, numbered
    // from 1 in their text.
    spec.pages.clear();
    for (int i = 1; i <= count; ++i) {
        PageSpec page;
        page.text = QStringLiteral("Page %1").arg(i);
        spec.pages << page;
    }
    return makePdf(spec);
}

} // namespace PdfFixtures
