/*
 * Gives Poppler a base stream that reads either from a byte array or through another stream, and
 * fits such a stream to the document that will hold it. m_pos counts the bytes handed out since
 * the last reset: the memory form uses it as its read index, while for the layered form the layer
 * keeps the real position. makeStream builds the raw stream; finishStream then sets /Length,
 * stacks the filters its dictionary names and, for an encrypted destination, puts a second
 * PopplerCopiedStream over that decoding chain.
 */
#include "PDFEngines/PopplerAdditions/PopplerCopiedStream.h"

#include <poppler/XRef.h>

#include <algorithm>
#include <cstring>
#include <limits>

PopplerCopiedStream::PopplerCopiedStream(QByteArray bytes, Object &&dict)
    : BaseStream(std::move(dict), bytes.size()), m_bytes(std::move(bytes)), m_inMemory(true)
{
}

// BaseStream gets length 0 because the layer's byte count is not known here; reads find the end by
// EOF instead.
PopplerCopiedStream::PopplerCopiedStream(Object &&owner, Stream *layer, Object &&dict)
    : BaseStream(std::move(dict), 0), m_owner(std::move(owner)), m_layer(layer)
{
}

PopplerCopiedStream::PopplerCopiedStream(std::unique_ptr<Stream> layer, Object &&dict)
    : BaseStream(std::move(dict), 0), m_ownedLayer(layer.release())
{
    // Reads go through m_layer in both layered forms; m_ownedLayer only holds the lifetime, shared
    // with copies.
    m_layer = m_ownedLayer.get();
}

PopplerCopiedStream::~PopplerCopiedStream() = default;

Goffset PopplerCopiedStream::getStart()
{
    // Half the maximum leaves room to add a length to it without overflowing Goffset.
    return std::numeric_limits<Goffset>::max() / 2;
}

void PopplerCopiedStream::reset()
{
    m_pos = 0;
    if (!m_inMemory && m_layer) m_layer->reset();
}

int PopplerCopiedStream::getChar()
{
    if (m_inMemory) {
        if (m_pos >= m_bytes.size()) return EOF;
        // Without the unsigned cast a 0xFF byte could come out as -1, which is EOF.
        return static_cast<unsigned char>(m_bytes.at(static_cast<qsizetype>(m_pos++)));
    }
    if (!m_layer) return EOF;
    const int c = m_layer->getChar();
    // EOF is not counted, so m_pos stays at the number of bytes delivered.
    if (c != EOF) ++m_pos;
    return c;
}

int PopplerCopiedStream::lookChar()
{
    if (m_inMemory) {
        if (m_pos >= m_bytes.size()) return EOF;
        return static_cast<unsigned char>(m_bytes.at(static_cast<qsizetype>(m_pos)));
    }
    return m_layer ? m_layer->lookChar() : EOF;
}

int PopplerCopiedStream::getChars(int nChars, unsigned char *buffer)
{
    if (nChars <= 0) return 0;
    if (m_inMemory) {
        const Goffset left = m_bytes.size() - m_pos;
        const int n = static_cast<int>(std::min<Goffset>(left, nChars));
        if (n <= 0) return 0;
        std::memcpy(buffer, m_bytes.constData() + m_pos, static_cast<size_t>(n));
        m_pos += n;
        return n;
    }
    if (!m_layer) return 0;
    const int n = m_layer->doGetChars(nChars, buffer);
    m_pos += n;
    return n;
}

void PopplerCopiedStream::setPos(Goffset pos, int dir)
{
    if (m_inMemory) {
        const Goffset size = m_bytes.size();
        // A negative `dir` counts back from the end: with 100 bytes, `pos` 30 gives 70. The clamp
        // keeps the result within 0 and the size.
        Goffset target = dir >= 0 ? pos : size - pos;
        m_pos = std::clamp<Goffset>(target, 0, size);
        return;
    }
    // A stream read through other streams only goes forward: start again and skip.
    reset();
    if (dir >= 0 && pos > 0 && m_layer) {
        Goffset left = pos;
        unsigned char skip[4096];
        while (left > 0) {
            // Skipping to 5000 reads 4096 bytes, then 904. If the layer ends first, m_pos stays at
            // the count reached.
            const int n = m_layer->doGetChars(static_cast<int>(std::min<Goffset>(left, sizeof skip)), skip);
            if (n <= 0) break;
            left -= n;
            m_pos += n;
        }
    }
}

BaseStream *PopplerCopiedStream::copy()
{
    if (m_inMemory) return new PopplerCopiedStream(m_bytes, dict.copy());
    // The copy reads through the same layer object, so resetting or reading one stream moves the
    // position of the other; finish with one before using the next.
    auto *c = new PopplerCopiedStream(m_owner.copy(), m_layer, dict.copy());
    c->m_ownedLayer = m_ownedLayer;
    c->m_keepAlive = m_keepAlive;
    return c;
}

Stream *PopplerCopiedStream::makeSubStream(Goffset start, bool limited, Goffset length, Object &&subDict)
{
    // The substream gets its own bytes in memory, so it does not depend on the layer's position.
    // For a layered stream this reads the whole layer and leaves this stream rewound to its start.
    QByteArray all;
    if (m_inMemory) {
        all = m_bytes;
    } else if (m_layer) {
        m_layer->reset();
        unsigned char buf[4096];
        int n;
        while ((n = m_layer->doGetChars(sizeof buf, buf)) > 0) all.append(reinterpret_cast<const char *>(buf), n);
        reset();
    }
    start = std::clamp<Goffset>(start, 0, all.size());
    // With 100 bytes, start 90 and a limit of 20, the substream holds the 10 bytes left; a
    // negative limit gives none.
    Goffset count = all.size() - start;
    if (limited) count = std::min(count, std::max<Goffset>(length, 0));
    auto *sub = new PopplerCopiedStream(all.mid(static_cast<qsizetype>(start), static_cast<qsizetype>(count)), std::move(subDict));
    sub->m_keepAlive = m_keepAlive;
    return sub;
}

Stream *PopplerCopiedStreams::decipheredRawLayer(Stream *stream)
{
    // Walks from the outermost filter inwards, so for a Flate filter over a decryption layer over
    // the file it returns the decryption layer.
    for (Stream *s = stream; s; s = s->getNextStream()) {
        if (s->getKind() == strCrypt) return s;
        if (!s->getNextStream()) return s;
    }
    return stream ? stream->getBaseStream() : nullptr;
}

Goffset PopplerCopiedStreams::countBytes(Stream *layer)
{
    if (!layer) return 0;
    layer->reset();
    Goffset count = 0;
    unsigned char buf[8192];
    int n;
    while ((n = layer->doGetChars(sizeof buf, buf)) > 0) count += n;
    layer->reset();
    return count;
}

namespace {
// Puts the filters that the raw stream's dictionary names on top of it, as Poppler does for
// a stream it reads; for an encrypted destination wraps the decoded result in a bare stream
// whose dictionary names no filter, so the writer writes (and enciphers) the decoded data.
Object finishStream(PopplerCopiedStream *raw, Goffset rawLength, XRef *dest, const std::shared_ptr<void> &keepAlive = {})
{
    Object &dictObj = *raw->getDictObject();
    // The dictionary may carry the source's /Length, so it is replaced by the count of raw bytes.
    // Counts above 2147483647 do not fit an int and take the 64-bit form.
    dictObj.dictSet("Length", rawLength > std::numeric_limits<int>::max() ? Object(static_cast<long long>(rawLength))
                                                                          : Object(static_cast<int>(rawLength)));
    const bool encrypted = dest && dest->isEncrypted();
    const bool hasFilter = !dictObj.dictLookupNF("Filter").isNull();
    if (!encrypted || !hasFilter) {
        Stream *top = raw->addFilters(raw->getDict());
        return Object(top);
    }
    // A deep copy, because addFilters below still needs /Filter and /DecodeParms in the raw
    // stream's own dictionary.
    Object plainDict = dictObj.deepCopy();
    plainDict.dictRemove("Filter");
    plainDict.dictRemove("DecodeParms");
    plainDict.dictRemove("Length");
    std::unique_ptr<Stream> chain(raw->addFilters(raw->getDict()));
    auto *decoded = new PopplerCopiedStream(std::move(chain), std::move(plainDict));
    decoded->setKeepAlive(keepAlive);
    return Object(static_cast<Stream *>(decoded));
}
} // namespace

Object PopplerCopiedStreams::makeStream(QByteArray raw, Object &&dict, XRef *dest)
{
    // Taken before `raw` is moved from, after which its size says nothing.
    const Goffset length = raw.size();
    auto *stream = new PopplerCopiedStream(std::move(raw), std::move(dict));
    return finishStream(stream, length, dest);
}

Object PopplerCopiedStreams::makeStream(Object &&owner, Stream *layer, Goffset rawLength, Object &&dict, XRef *dest,
                                        std::shared_ptr<void> keepAlive)
{
    auto *stream = new PopplerCopiedStream(std::move(owner), layer, std::move(dict));
    stream->setKeepAlive(keepAlive);
    return finishStream(stream, rawLength, dest, keepAlive);
}
