#pragma once
// A base stream whose bytes come from memory or from another stream (a stream of another
// document, deciphered, or a chain of decoding filters). Poppler's writer copies a stream
// that sits under decoding filters byte for byte as stored, and writes a bare stream of this
// kind as its decoded bytes; the helpers below build the right form for the document that
// will hold the copy.
#include <poppler/Object.h>
#include <poppler/Stream.h>

#include <QByteArray>
#include <memory>

class XRef;

class PopplerCopiedStream : public BaseStream {
public:
    // Over bytes held in memory.
    PopplerCopiedStream(QByteArray bytes, Object &&dict);
    // Keeps `owner` (for example the document a copied stream reads from) alive as long as
    // this stream and its copies live.
    void setKeepAlive(std::shared_ptr<void> owner) { m_keepAlive = std::move(owner); }
    // Over `layer`, a stream that lives as long as `owner` (the stream object that holds it).
    PopplerCopiedStream(Object &&owner, Stream *layer, Object &&dict);
    // Over a stream this one owns and deletes.
    PopplerCopiedStream(std::unique_ptr<Stream> layer, Object &&dict);
    ~PopplerCopiedStream() override;

    StreamKind getKind() const override { return strWeird; }
    void reset() override;
    int getChar() override;
    int lookChar() override;
    Goffset getPos() override { return m_pos; }
    void setPos(Goffset pos, int dir = 0) override;
    int getUnfilteredChar() override { return getChar(); }
    void unfilteredReset() override { reset(); }
    BaseStream *copy() override;
    Stream *makeSubStream(Goffset start, bool limited, Goffset length, Object &&dict) override;
    // Far beyond any file position, so that the writer's repair of stream lengths in damaged
    // files never takes this stream for one of the file's own.
    Goffset getStart() override;
    void moveStart(Goffset) override { }

private:
    bool hasGetChars() override { return true; }
    int getChars(int nChars, unsigned char *buffer) override;

    QByteArray m_bytes;
    bool m_inMemory = false;
    Object m_owner;
    Stream *m_layer = nullptr;
    std::shared_ptr<Stream> m_ownedLayer;
    std::shared_ptr<void> m_keepAlive;
    Goffset m_pos = 0;
};

namespace PopplerCopiedStreams {
// The layer of a stream's chain whose bytes are the stored data deciphered: the decryption
// layer when there is one, otherwise the base stream over the file.
Stream *decipheredRawLayer(Stream *stream);

// A stream object for `dest`: `raw` are the stored (still encoded) bytes of a stream with
// dictionary `dict`. In a document without encryption it keeps its filters and is written
// as stored; in an encrypted document it is written decoded (the writer enciphers it).
Object makeStream(QByteArray raw, Object &&dict, XRef *dest);
// The same over the stored bytes of another stream, read from `layer` (see
// decipheredRawLayer) while `owner` keeps it alive; `rawLength` is their count.
// `keepAlive` is held by the new stream (the source document, so that its file stays open).
Object makeStream(Object &&owner, Stream *layer, Goffset rawLength, Object &&dict, XRef *dest, std::shared_ptr<void> keepAlive = {});
// The number of bytes `layer` gives from a reset to its end.
Goffset countBytes(Stream *layer);
}
