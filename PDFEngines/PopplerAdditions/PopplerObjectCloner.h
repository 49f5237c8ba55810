#pragma once
// Copies objects of one Poppler document into the cross-reference table of another: the
// object numbered n in the source becomes object n + offset, generation 0, in the
// destination, each source object is copied once however often it is reached, and streams
// are copied deciphered, reading their bytes from the source file only when written.
#include <poppler/Object.h>

#include <memory>

class XRef;

class PopplerObjectCloner {
public:
    // `keepAlive` (the source document) is held by every copied stream, which reads from it.
    PopplerObjectCloner(XRef *source, XRef *destination, int offset, std::shared_ptr<void> keepAlive = {});

    int offset() const { return m_offset; }
    // The copy of a value (not followed when it is a reference: the reference is copied,
    // and the object it names is copied into the destination once).
    Object cloneObject(const Object &value);
    // The destination reference of source object `ref`, copying the object when needed.
    Ref cloneRef(Ref ref);
    // Copies a dictionary's entries into a new dictionary of the destination.
    Object cloneDictObject(const Object &dict);

private:
    Object cloneStream(const Object &stream);

    XRef *m_source;
    XRef *m_destination;
    int m_offset;
    int m_depth = 0;
    std::shared_ptr<void> m_keepAlive;
};
