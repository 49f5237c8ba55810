#pragma once
// Conversion between Poppler's objects and the kit's PDF values (pdfkit/values/QYLPDFValue.h), for
// the engines' own code; it includes Poppler.
//
// Reading (QYLObjectFromPopplerObject) carries a depth: at depth 0 references stay
// references without data (except under /AP, whose dictionary is read one level); at depth
// 1 and more references are followed and every nested value is read one level deeper. A
// value entered deeper than 50 levels throws QYLPDFConversionDepthError (a reference loop
// in a damaged file). Entries under /AN, /P, /Parent, /Next and /Popup are never followed,
// and a page dictionary reads as an empty dictionary. A key a damaged dictionary holds twice
// reads once, with the value Poppler's lookup answers for it. The value of an /AP entry is read at
// depth 0, and /AP entries inside it are not followed again.
//
// Shared references: within one call, each followed reference (number, generation) is
// converted once and its value reused wherever the reference appears again (each place gets
// an indirect object of its own carrying that value), so a graph of shared references reads
// in time proportional to its objects. A reference met inside its own conversion is a loop
// and is stopped by the depth limit; a reused value reaches as deep as converting it there
// again would, so the limit throws exactly where it would without the reuse.
//
// Strings: bytes beginning FE FF are UTF-16BE text, bytes beginning EF BB BF UTF-8 text;
// other bytes read as text when they are valid UTF-8 or PDFDocEncoding, and as a binary
// string (QByteArray, written back byte for byte) otherwise. Writing a text string gives its
// ASCII bytes, else its PDFDocEncoding bytes, when those read back as the same text, and
// UTF-16BE with a byte-order mark otherwise; so text read from PDFDocEncoding keeps its
// bytes.
//
// Names keep their bytes: a name that is not UTF-8 (or whose text holds one of the
// characters U+F780…U+F7FF) reads with each byte 0x80…0xFF as the character U+F700 + byte,
// which writing turns back into that byte.
#include "PDFEngines/QYLPDFEngine.h"
#include "PDFEngines/QYLLinkDest.h"

#include <poppler/CharTypes.h>
#include <poppler/Object.h>

#include <QByteArray>
#include <QString>
#include <QStringConverter>
#include <QVariant>
#include <memory>
#include <stdexcept>

class GooString;
class LinkDest;
class XRef;
class Annot;
class PDFRectangle;

// The depth failure of reading.
class QYLPDFConversionDepthError : public std::runtime_error {
public:
    QYLPDFConversionDepthError() : std::runtime_error("Loop infinit detected") { }
    static const char *name() { return "com.kestrelon.qylantha"; }
    static const char *reason() { return "Loop infinit detected"; }
};

inline constexpr int QYLPDFConversionMaxDepth = 50;

// The object a reference names. Poppler answers an object changed in memory whatever
// generation is asked for; here such an object answers a reference as it did when it was
// read from the file: one stored on its own only with its own generation (else null).
Object QYLPopplerFetch(XRef *xref, const Ref &ref);

// Reading. `xref` is the table references are fetched from.
QVariant QYLObjectFromPopplerObject(const Object &object, int depth, XRef *xref);
// One dictionary entry as the read conversion stores it (nothing for an entry it leaves out).
QVariant QYLValueFromPopplerDictEntry(const char *key, const Object &storedValue, int depth, XRef *xref);
// The value of a PDF string's bytes.
QVariant QYLValueFromPDFStringBytes(const QByteArray &bytes);
// Whether the read conversion keeps an entry (false also when reading it fails).
bool QYLPopplerDictEntryIsRepresentable(const char *key, const Object &storedValue, XRef *xref);

// Writing. The result is an object of kind objNone for a value that converts to nothing.
Object QYLPopplerObjectFromObject(const QVariant &value, XRef *xref, QYLPDFEngine::RelationMapping *mapping);
// Adds a stream object that is not in the file yet as a new object and records its id:
// the bytes of the file it names when there is one, else its streamData. Nothing is added
// for no bytes.
void QYLPopplerStreamFromStreamObject(const QYLStreamObjectPtr &stream, XRef *xref, QYLPDFEngine::RelationMapping *mapping);
// The same, except that an empty file or empty (not null) streamData adds a stream of
// length 0; nothing is added without a file and without data. Answers whether it added.
bool QYLPopplerAddStreamObject(const QYLStreamObjectPtr &stream, XRef *xref, QYLPDFEngine::RelationMapping *mapping);
// A PDF string of `text` encoded in `encoding` (UTF-16BE with a byte-order mark in front).
Object QYLPopplerStringFromString(const QString &text, QStringConverter::Encoding encoding);
// The reference a kit indirect object stands for: its id's entry in `mapping`, else its
// own number; an invalid reference for an object that is not in the file yet.
Ref QYLPopplerRefForObject(const QYLIndirectObject &object, const QYLPDFEngine::RelationMapping *mapping);

// A copy of `object` made of direct values only, for the document of `target`.
Object QYLCopyPopplerObject(const Object &object, XRef *target);

QYLLinkDestPtr QYLLinkDestFromPopplerDest(const LinkDest &dest);

// Names and strings.
QString QYLNameTextFromBytes(const char *bytes);
QByteArray QYLNameBytesFromText(const QString &text);
std::unique_ptr<GooString> QYLGooStringFromString(const QString &text);
QString QYLStringFromGooString(const GooString *string);
QString QYLStringFromUnicode(const Unicode *unicode, int count);
QRectF QYLRectFromPDFRectangle(const PDFRectangle *rect);
// Tells Poppler's page display to draw no annotation.
bool QYLNoAnnotationDisplayCallback(Annot *annot, void *userData);
