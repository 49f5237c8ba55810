#pragma once
// PDF files for the engine tests: written byte by byte (with exact cross-reference
// offsets), and turned into other forms (object streams, linearized, encrypted) with qpdf.
#include <poppler/Object.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class PDFDoc;

namespace PopplerFixtures {

// A PDF file of the given objects: objects[i] is the body of object i + 1 (for a stream,
// the dictionary followed by "stream\n…\nendstream"), with a classic table, a trailer
// naming object `root` and any extra trailer entries.
QByteArray buildPDF(const std::vector<QByteArray> &objects, int root = 1, const QByteArray &extraTrailer = {});
// A stream object body with the right /Length.
QByteArray streamObject(const QByteArray &data, const QByteArray &extraDict = {});
// The text a fixture page shows: "Page <n>".
QByteArray pageContent(int n);

// n pages in one node; object 1 the catalog, 2 the node, 3 a font all pages share, then
// for each page its dictionary and its content stream. Padded with filler objects up to
// `tableSize` entries (objects 0 … tableSize − 1) when that is larger.
QByteArray simpleDocument(int pages, int tableSize = 0, const QByteArray &catalogExtra = {});
// `pages` pages in a balanced tree of nodes with at most `fanOut` kids each: object 1 the
// catalog, 2 a font all pages share, then each page's content stream and dictionary (page i
// shows "Page i"), then the nodes, bottom up (the root last).
QByteArray balancedDocument(int pages, int fanOut);
// 5 pages in a root node with two kids: node A with pages 0–1, node B with pages 2–4;
// /MediaBox and /Resources inherited from the root node.
QByteArray multiNodeDocument();

// Runs qpdf; answers its exit code (and its output when asked).
int runQpdf(const QStringList &arguments, QString *output = nullptr);
// qpdf --check answers 0 (no errors, no warnings).
bool qpdfCheckClean(const QString &path, QString *output = nullptr);

std::unique_ptr<PDFDoc> open(const QString &path, const QByteArray &password = {});
// The fixture page number ("Page <n>") that each page of a Poppler document shows, in order.
std::vector<int> pageNumbersShown(PDFDoc *doc);
// The fixture page number a content stream shows ("Page <n>"), -1 for none.
int pageNumberShown(const QByteArray &content);
// The decoded bytes of a page's contents.
QByteArray pageContentBytes(PDFDoc *doc, int pageIndex);
QByteArray pageContentBytesOfRef(PDFDoc *doc, Ref pageRef);

// A fresh folder for one test's files.
QString freshFolder();
bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);
}
