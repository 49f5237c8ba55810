#pragma once
// Additions to Poppler's document class, written over its public interface: the position
// of the file's last cross-reference section, the incremental update (written to any
// output stream, appended to the document's own file in place, or after a copy of the
// file), the rebuild of the catalog after page-tree edits, the list of page references
// read from the page tree itself, and saving a list of pages as a new file.
#include <poppler/Object.h>
#include <poppler/goo/gfile.h>

#include <QString>
#include <QRectF>
#include <vector>

class PDFDoc;
class OutStream;
class XRef;
class QYLError;
struct PopplerFileIdentity;

namespace PDFDocAdditions {

// The position of the cross-reference section a new update must point back to (its
// /Prev): the number after the last "startxref" near the end of the file as opened; for a
// linearized file the position just after the first "endobj" (and the white space behind
// it) in the file's first 1024 bytes. 0 when none is found.
Goffset startXRefOffset(PDFDoc *doc);

// Whether any entry of the document's cross-reference table is flagged as updated.
bool hasUpdatedObjects(PDFDoc *doc);

// Writes every updated object, a cross-reference section of the document's own form
// (table or stream) and a trailer whose /Prev is `prevXRef`, at the stream's position.
// The section lists only the written and removed objects: its cost follows the update,
// not the size of the document's table (which is only scanned for updated entries).
void writeIncrementalUpdate(PDFDoc *doc, OutStream *out, Goffset prevXRef, const char *fileName);

// One entry of an update's cross-reference section.
struct XRefSectionEntry {
    int num = 0;
    int gen = 0;
    Goffset offset = 0;  // position of an object in use; ignored for a free entry
    bool inUse = false;
};

// Writes a cross-reference section listing `entries` (ascending numbers, each once, entry 0
// free first) and its trailer, at `sectionOffset`, the stream's position: the table form, or
// with `streamRef` the stream form, whose own entry `entries` must hold (in use at
// `sectionOffset`). The bytes are those Poppler's update-table writers give for the same
// entries: numbers not listed count as free with generation 0 and split the subsections,
// and every free entry names the next free number above it (0 for the last). The trailer
// dictionary is taken over (the stream form adds /Type, /Index, /W and /Length to it).
void writeXRefSection(const std::vector<XRefSectionEntry> &entries, Object &&trailer, const Ref *streamRef, Goffset sectionOffset,
                      OutStream *out, XRef *xref);

// Appends the incremental update to the document's own file. The file must still be the one
// described by `identity` (same file, same length and time) and be marked writable; the
// update is flushed and fsynced, and on any failure the file is cut back to its old length.
// On success `identity` describes the grown file. 0 written, 1 not written.
int saveIncrementalUpdateInPlace(PDFDoc *doc, Goffset prevXRef, PopplerFileIdentity *identity, QYLError *error = nullptr);

// Writes the file as opened followed (when anything changed) by the same incremental
// update, into a sibling temporary file of `path` that replaces `path` once it is on disk.
// 0 written, 1 not written.
int saveCopyAs(PDFDoc *doc, const QString &path, Goffset prevXRef, QYLError *error = nullptr);

// Rebuilds the document's catalog from the cross-reference table as it is now, so that page
// lookups (its own and those Poppler makes, e.g. when adding annotations) see the edited
// page tree. Every Page, Annots and Form object the old catalog handed out is deleted.
//
// The new catalog reads the catalog dictionary again. With `cache`, the dictionary is parsed
// from the file once and handed to every later rebuild while the table's entry is the one it
// was read from and holds no changed object: a file with a large catalog (qpdf's merges carry a
// page label per page, all in the catalog) then rebuilds in microseconds instead of parsing it
// again at every edit.
struct CatalogDictionaryCache {
    Object dict;
    Goffset offset = -1;
    int gen = -1;
};
void reloadCatalog(PDFDoc *doc, CatalogDictionaryCache *cache = nullptr);

// The page tree as read from the table: the page references in page order, the node that
// holds each page in its /Kids, and whether the tree is plain: every node and page reached
// once, along one path, within the depth the walk follows (a loop, a node or page listed
// twice, or a deeper tree make it not plain; such repeats are walked once).
struct PageTreeWalk {
    std::vector<Ref> pages;
    std::vector<Ref> holders;
    bool plain = true;
    // For each page, its media box and rotation when the page and its nodes state them
    // plainly: a /MediaBox of four direct numbers with x1 < x2 and y1 < y2 on the page or a
    // node above it, no /CropBox on either, every /Rotate a direct integer (taken modulo 360).
    // Poppler's page object has the same box and rotation then; `known` is false otherwise.
    struct Geometry {
        bool known = false;
        QRectF mediaBox;
        int rotation = 0;
    };
    std::vector<Geometry> geometry;
};
// Levels of the tree with at least `parallelFrom` objects are read on several threads.
PageTreeWalk walkPageTree(XRef *xref, int parallelFrom = 256);
// Whether the walk counts the dictionary `object` as a page (and not as a node).
bool isPageLeaf(const Object &object);
// The page references of the document's page tree in page order, read from the table.
std::vector<Ref> collectPageRefs(XRef *xref);

// The value (not followed) of a page attribute that pages inherit (/Resources, /MediaBox,
// /CropBox, /Rotate): the page's own, else the nearest page-tree node's above it (up to 64
// levels); null when none has it.
Object inheritedPageAttributeNF(const Object &pageDict, const char *key);

// Writes pages (numbers from 1 into `pageRefs`, in the given order) as a new, self-contained
// file: only objects those pages reach, references to other pages dropped, inherited page
// attributes written onto each page, streams deciphered. 0 written, 1 not written.
int savePagesAs(PDFDoc *doc, const std::vector<Ref> &pageRefs, const QString &fileName, const int *pages, int count,
                QYLError *error = nullptr);

} // namespace PDFDocAdditions
