/*
 * Copies a graph of PDF objects from one cross-reference table to another by recursion. Values are
 * copied in place, while a reference goes through cloneRef, which reserves the shifted number,
 * fetches the source object and copies it in turn. The destination table itself is the record of
 * what has been copied. The offset must therefore lead to numbers the destination does not use
 * yet, or an unrelated object would be taken for a finished copy.
 */
#include "PDFEngines/PopplerAdditions/PopplerObjectCloner.h"
#include "PDFEngines/PopplerAdditions/PopplerCopiedStream.h"

#include <poppler/Array.h>
#include <poppler/Dict.h>
#include <poppler/Stream.h>
#include <poppler/XRef.h>

namespace {
// Deeper direct nesting than this is not a real document.
constexpr int kMaxDepth = 200;
}

PopplerObjectCloner::PopplerObjectCloner(XRef *source, XRef *destination, int offset, std::shared_ptr<void> keepAlive)
    : m_source(source), m_destination(destination), m_offset(offset), m_keepAlive(std::move(keepAlive))
{
}

Ref PopplerObjectCloner::cloneRef(Ref ref)
{
    // With an offset of 100, source object 7 becomes 107; the generation is 0 whatever it was in
    // the source.
    const Ref target { ref.num + m_offset, 0 };
    // A number outside the source table still gets its shifted reference, but nothing is added
    // under it.
    if (ref.num < 0 || ref.num >= m_source->getNumObjects()) return target;
    XRefEntry *entry = target.num < m_destination->getNumObjects() ? m_destination->getEntry(target.num, false) : nullptr;
    // A page's /Parent leads to a node whose /Kids leads back to the page; the second visit stops
    // here.
    if (entry && entry->type != xrefEntryFree) return target;  // copied already (or on its way)
    // Entered as in use before the copy, so that a loop of references ends here.
    m_destination->add(target, 0, true);
    Object source = m_source->fetch(ref);
    Object copy = cloneObject(source);
    if (copy.isNone()) copy = Object(objNull);
    m_destination->setModifiedObject(&copy, target);
    return target;
}

Object PopplerObjectCloner::cloneDictObject(const Object &dictObject)
{
    Dict *source = dictObject.getDict();
    auto *dict = new Dict(m_destination);
    // The unresolved value is read, so a reference stays a reference. Resolving it would paste the
    // object in at each use and could follow a loop forever.
    for (int i = 0; i < source->getLength(); ++i) dict->add(source->getKey(i), cloneObject(source->getValNF(i)));
    return Object(dict);
}

Object PopplerObjectCloner::cloneObject(const Object &value)
{
    if (m_depth > kMaxDepth) return Object(objNull);
    // The guard lowers the depth again on every way out of the switch below.
    struct DepthGuard {
        int &d;
        explicit DepthGuard(int &depth) : d(depth) { ++d; }
        ~DepthGuard() { --d; }
    } guard(m_depth);

    switch (value.getType()) {
    case objRef:
        return Object(cloneRef(value.getRef()));
    case objArray: {
        auto *array = new Array(m_destination);
        for (int i = 0; i < value.arrayGetLength(); ++i) array->add(cloneObject(value.arrayGetNF(i)));
        return Object(array);
    }
    case objDict:
        return cloneDictObject(value);
    case objStream:
        return cloneStream(value);
    case objNone:
        return Object();
    default:
        return value.copy();
    }
}

Object PopplerObjectCloner::cloneStream(const Object &streamObject)
{
    Stream *stream = streamObject.getStream();
    // The temporary object owns its own copy of the dictionary, so its destruction leaves the
    // source stream's dictionary in place.
    Object dict = cloneDictObject(Object(new Dict(stream->getDict())));
    Stream *layer = PopplerCopiedStreams::decipheredRawLayer(stream);
    Goffset length = 0;
    // Without a decryption layer the stored length is the length to write. Under one, the two can
    // differ, as with AES and its initial vector and padding, so the bytes are counted by reading
    // them.
    if (layer && layer->getKind() != strCrypt) {
        length = layer->getBaseStream()->getLength();
    } else {
        length = PopplerCopiedStreams::countBytes(layer);
    }
    return PopplerCopiedStreams::makeStream(streamObject.copy(), layer, length, std::move(dict), m_destination, m_keepAlive);
}
