// Writes the seed corpora of the fuzz targets that take zip archives, keyed archives and
// PDF files (tests/fuzz/<target>/corpus): zip archives written with the tests' zip fixtures
// (folders, encryption, links, names that climb out) and by Info-ZIP's zip when it is
// installed; small PDF files with annotations, a form, object streams (qpdf) and
// encryption; keyed archives the kit writes itself: the annotation cache's blobs of the
// annotations the hybrid engine reads from those files, and the kit's annotation archive.
//
//     fuzz_write_seeds [folder]     (default: this source folder)
#include "PDFEngines/QYLPDFEngineManager.h"
#include "PDFEngines/QYLPDFHybridEngine.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ZipFixtures.h"
#include "pdfkit/annotations/QYLPDFOSDocument+Annotations.h"
#include "pdfkit/annotations/QYLPDFOSFileAnnotationProvider.h"
#include "pdfkit/annotations/QYLPDFOSFreeTextAnnotation.h"
#include "pdfkit/annotations/QYLPDFOSStampAnnotation.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "tests/fuzz/ZipExtractorFuzzBody.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <sys/stat.h>

using PdfFixtures::ref;

namespace {

// Counts the failures of the whole run, so one bad seed does not stop the later ones; main turns
// the count into the exit status.
int failures = 0;

// The one place that raises the failure count, so a step that should make the program fail has to
// pass through here.
void report(bool ok, const QString &what)
{
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", what.toLocal8Bit().constData());
    if (!ok) ++failures;
}

// Creates the folder on demand and reports the outcome. Empty bytes count as a failure and nothing
// is written, because the && stops before writeFile; a file of that name from an earlier run then
// stays as it was.
void writeSeed(const QString &folder, const QString &name, const QByteArray &bytes)
{
    QDir().mkpath(folder);
    report(!bytes.isEmpty() && TestSupport::writeFile(QDir(folder).filePath(name), bytes), QDir(folder).filePath(name));
}

// Runs a program; its standard output, or nothing when it is missing or fails.
QByteArray run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) return {};
    process.write(input);
    // Closing the channel gives the child its end of input; a program that reads standard input to
    // the end would otherwise wait until the 60 second limit.
    process.closeWriteChannel();
    // A process can end in time and still have crashed or returned an error code, so all three are
    // checked before its output may become a seed.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput();
}

// ---------------------------------------------------------------- zip archives

void writeZipSeeds(const QString &folder, const QString &scratch)
{
    const QByteArray pdf = PdfFixtures::simplePdf(1);
    // Builds the archive in the scratch folder and copies its bytes to the corpus only after the
    // write succeeded, so a half-written archive does not become a seed.
    const auto zip = [&](const QString &name, const QList<ZipEntry> &entries, const QByteArray &password = {}) {
        const QString path = QDir(scratch).filePath(name);
        QFile::remove(path);
        if (!ZipFixtures::write(path, entries, password)) {
            report(false, name);
            return;
        }
        writeSeed(folder, name, TestSupport::readFile(path));
    };
    const QByteArray text = "A small text file, deflated in the archive; deflated, deflated.\n";
    // Names ending in a slash, with no content, are folder entries. The time 23:59:58 has even
    // seconds, which the two-second steps of zip time stamps can hold exactly.
    zip(QStringLiteral("folders.zip"), {{"docs/", {}}, {"docs/readme.txt", text}, {"docs/sub/page.pdf", pdf.left(300), 0,
                                                                                  QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58)), true},
                                       {"top.txt", "top\n"}});
    // The password comes from the extractor's fuzz header instead of being repeated here, so a
    // change there reaches the next seeds written.
    zip(QStringLiteral("encrypted.zip"), {{"secret/doc.txt", text}, {"secret/note.txt", "stored note\n", 0,
                                                                     QDateTime(QDate(2020, 1, 1), QTime(0, 0)), true}},
        ZipExtractorFuzz::password().toUtf8());
    // The type bits of the mode tell what an entry is: regular file, symbolic link, folder or
    // named pipe. A link's content is its target, here a path that leads two folders up.
    zip(QStringLiteral("links.zip"), {{"data/file.txt", "file\n", S_IFREG | 0644},
                                     {"data/link", "../../outside", S_IFLNK | 0777},
                                     {"data/dir/", {}, S_IFDIR | 0755},
                                     {"data/fifo", {}, S_IFIFO | 0644}});
    // Each name tries a different path rule: a parent step, an absolute path, a backslash (a
    // separator on Windows, an ordinary character on Unix) and single dots, where ./dot/./x.txt
    // normalises to dot/x.txt. The last is the plain case beside them.
    zip(QStringLiteral("names.zip"), {{"../climb.txt", "x"}, {"/abs.txt", "x"}, {"win\\path.txt", "x"},
                                     {"./dot/./x.txt", "x"}, {"ok.txt", "ok"}});
    // An archive without entries must still have bytes of its own, since writeSeed counts an empty
    // result as a failure.
    zip(QStringLiteral("empty.zip"), {});
    // Info-ZIP's zip writing from a pipe: a data descriptor after each entry, so the
    // password check byte is the time's high byte.
    const QByteArray piped = run(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-P"),
                                                         ZipExtractorFuzz::password(), QStringLiteral("-"), QStringLiteral("-")},
                                 text + text);
    // An empty result is only noted and leaves the failure count alone, unlike qpdf further down,
    // without which the run ends with status 1.
    if (piped.isEmpty()) std::printf("skipped infozip-piped.zip (no zip program)\n");
    else writeSeed(folder, QStringLiteral("infozip-piped.zip"), piped);
}

// ---------------------------------------------------------------- PDF files

// Three pages; the first with annotations of many kinds (two sharing one appearance), a
// text note with its popup, links; the second with a font and content; the third plain.
QByteArray annotationsPdf()
{
    PdfFixtures::PdfBuilder b;
    // Numbers are reserved before the objects are written because the objects point at each other:
    // page 1 lists its annotations, and some of those name page 1. Each reserved number has to be
    // filled with set or setStream before build.
    const int catalog = b.reserve(), pages = b.reserve(), font = b.reserve();
    const int page1 = b.reserve(), page2 = b.reserve(), page3 = b.reserve(), content = b.reserve();
    const int ap = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 40 20] /Resources << >>", "1 0 0 rg 0 0 40 20 re f");
    // The same stream is both the normal and the pressed appearance, and both stamps below refer
    // to this one dictionary, so sharing occurs at two levels.
    const int apDict = b.add("<< /N " + ref(ap) + " /D " + ref(ap) + " >>");
    const int text = b.reserve(), popup = b.reserve();
    QList<int> annots;
    annots << b.add("<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /C [1 0 0] /IC [0 0 1] /Border [0 0 2] "
                    "/BS << /W 2 /S /D /D [3 2] >> /Contents (square) /M (D:20240101120000Z) /P " + ref(page1) + " /F 4 >>");
    annots << b.add("<< /Type /Annot /Subtype /Stamp /Rect [60 10 100 30] /Name /Approved /AP " + ref(apDict) + " /P " +
                    ref(page1) + " >>");
    annots << b.add("<< /Type /Annot /Subtype /Stamp /Rect [110 10 150 30] /AP " + ref(apDict) + " >>");
    // The same word in two encodings: UTF-16 in /Contents and octal escapes in /RC, where \374 is
    // ü and \337 is ß. The backslashes are doubled so that the escapes reach the PDF instead of
    // being resolved by the C++ compiler.
    annots << b.add("<< /Type /Annot /Subtype /FreeText /Rect [10 60 200 90] /DA (/Helv 12 Tf 0 0 1 rg) /Q 1 /Contents " +
                    PdfFixtures::utf16String(QStringLiteral("Grüße")) + " /RC (<p>Gr\\374\\337e</p>) >>");
    // The note names its popup and the popup names the note as /Parent, a loop that a reader
    // following references has to end by itself.
    b.set(text, "<< /Type /Annot /Subtype /Text /Rect [10 100 30 120] /Contents (note) /Open false /Popup " + ref(popup) +
                    " /T (author) /CreationDate (D:20240102) >>");
    b.set(popup, "<< /Type /Annot /Subtype /Popup /Rect [40 100 200 160] /Parent " + ref(text) + " >>");
    // Insertion order becomes the index in /Annots: square 0, stamps 1 and 2, free text 3, note 4
    // and its popup 5.
    annots << text << popup;
    annots << b.add("<< /Type /Annot /Subtype /Ink /Rect [0 0 100 100] /InkList [[10 10 20 30 40 10] [50 50 60 60]] "
                    "/C [0 1 0] /BS << /W 3 >> >>");
    // The corners run top left, top right, bottom left, bottom right, not around the outline; they
    // match /Rect, with y from 200 to 220.
    annots << b.add("<< /Type /Annot /Subtype /Highlight /Rect [10 200 100 220] /QuadPoints [10 220 100 220 10 200 100 200] "
                    "/C [1 1 0] /CA 0.5 >>");
    annots << b.add("<< /Type /Annot /Subtype /Link /Rect [10 300 100 320] /A << /S /URI /URI (http://example.com/) >> >>");
    // Gives its target as a direct /Dest, where the link before it uses an action, so both forms
    // are present. The y value 792 is the top edge of the inherited page box.
    annots << b.add("<< /Type /Annot /Subtype /Link /Rect [10 330 100 350] /Dest [" + ref(page2) + " /XYZ 0 792 0] /Border [0 0 0] >>");
    annots << b.add("<< /Type /Annot /Subtype /Line /Rect [0 0 200 200] /L [10 10 190 190] /LE [/OpenArrow /None] /IC [1 0 0] >>");
    QByteArray list;
    for (int a : annots) list += ref(a) + " ";
    b.set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " /PageMode /UseOutlines >>");
    // /MediaBox sits on the tree node, so pages 1 and 2 inherit 612 by 792, while page 3 overrides
    // it with its own 300 by 300.
    b.set(pages, "<< /Type /Pages /Kids [" + ref(page1) + " " + ref(page2) + " " + ref(page3) + "] /Count 3 "
                 "/MediaBox [0 0 612 792] >>");
    b.set(font, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    b.set(page1, "<< /Type /Page /Parent " + ref(pages) + " /Annots [" + list + "] /Rotate 90 >>");
    b.setStream(content, "", "BT /F1 24 Tf 72 700 Td (Page 2) Tj ET");
    b.set(page2, "<< /Type /Page /Parent " + ref(pages) + " /Resources << /Font << /F1 " + ref(font) + " >> >> /Contents " +
                     ref(content) + " /CropBox [10 10 600 780] >>");
    b.set(page3, "<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 300 300] >>");
    return b.build(catalog);
}

// One page with an AcroForm: a text field with two widgets, a check box with on and off
// appearances, a choice field and a signature field.
QByteArray formPdf()
{
    PdfFixtures::PdfBuilder b;
    const int catalog = b.reserve(), pages = b.reserve(), page = b.reserve(), font = b.reserve();
    const int field = b.reserve(), w1 = b.reserve(), w2 = b.reserve(), check = b.reserve(), choice = b.reserve(),
              signature = b.reserve();
    const int textAP = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /Helv " + ref(font) +
                                       " >> >>",
                                   "/Tx BMC BT /Helv 10 Tf 2 5 Td (value) Tj ET EMC");
    const int on = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 12 12]", "0 0 12 12 re f");
    const int off = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 12 12]", "0 0 12 12 re S");
    // The appearance strings name the font as /Helv, which is looked up in /DR, so the two names
    // have to agree. Size 0 in /DA leaves the text size to the viewer.
    b.set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " /AcroForm << /Fields [" + ref(field) + " " + ref(check) + " " +
                       ref(choice) + " " + ref(signature) + "] /DR << /Font << /Helv " + ref(font) +
                       " >> >> /DA (/Helv 0 Tf 0 g) /SigFlags 1 >> >>");
    b.set(pages, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    b.set(page, "<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 612 792] /Annots [" + ref(w1) + " " + ref(w2) + " " +
                    ref(check) + " " + ref(choice) + " " + ref(signature) + "] >>");
    b.set(font, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // This field is separate from its two widgets, which have no /FT or /T and inherit them
    // through /Parent. The other three fields are merged with their single widget, so /Fields and
    // /Annots name the same objects for them.
    b.set(field, "<< /FT /Tx /T (name) /V (value) /DV (none) /MaxLen 20 /Kids [" + ref(w1) + " " + ref(w2) + "] >>");
    b.set(w1, "<< /Type /Annot /Subtype /Widget /Parent " + ref(field) + " /Rect [10 700 110 720] /P " + ref(page) +
                  " /AP << /N " + ref(textAP) + " >> /MK << /BG [1] /BC [0 0 0] >> /F 4 >>");
    // Has no /AP, unlike the first widget, so one field is met both with and without a ready
    // appearance.
    b.set(w2, "<< /Type /Annot /Subtype /Widget /Parent " + ref(field) + " /Rect [10 650 110 670] /P " + ref(page) + " >>");
    // The box is on: /V and /AS both say /Yes, and that name has to be a key under /AP /N for the
    // appearance to be found. While pressed, both states use the off stream.
    b.set(check, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Yes /AS /Yes /Rect [10 600 22 612] /P " + ref(page) +
                     " /AP << /N << /Yes " + ref(on) + " /Off " + ref(off) + " >> /D << /Yes " + ref(off) + " /Off " + ref(off) +
                     " >> >> /MK << /CA (4) >> >>");
    // The third option is a pair, with export value c and shown text Cee; a and b serve as both.
    b.set(choice, "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 131072 /T (pick) /Opt [(a) (b) [(c) (Cee)]] /V (b) "
                  "/Rect [10 550 110 570] /DA (/Helv 9 Tf 0 g) >>");
    // Without a /V entry the signature field is present but unsigned.
    b.set(signature, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (sign) /Rect [10 500 110 530] >>");
    return b.build(catalog);
}

// A free text whose /Foo entry reads a chain of objects each [n 0 R n 0 R] (six levels:
// 63 paths), a loop of two arrays in /Bar, a deep direct nesting in /Baz.
QByteArray sharedReferencesPdf()
{
    PdfFixtures::PdfBuilder b;
    const int catalog = b.reserve(), pages = b.reserve(), page = b.reserve(), annot = b.reserve();
    QList<int> chain;
    for (int i = 0; i < 6; ++i) chain << b.reserve();
    // Every object but the last is an array naming the next one twice, so a reader that does not
    // remember what it has visited doubles its work at each level: 1 + 2 + 4 + 8 + 16 + 32 = 63
    // visits for six objects.
    for (int i = 0; i < chain.size(); ++i) {
        if (i + 1 < chain.size()) b.set(chain[i], "[" + ref(chain[i + 1]) + " " + ref(chain[i + 1]) + "]");
        else b.set(chain[i], "<< /Leaf (end) /N 7 >>");
    }
    const int loopA = b.reserve(), loopB = b.reserve();
    // Following the references never reaches an end: the first array holds the second, which holds
    // the first again.
    b.set(loopA, "[" + ref(loopB) + "]");
    b.set(loopB, "[" + ref(loopA) + " 1]");
    // /Baz puts 20 direct arrays around a single number. It contains no references, so remembering
    // visited object numbers does not bound it; only counting the depth does.
    b.set(annot, "<< /Type /Annot /Subtype /FreeText /Rect [0 0 10 10] /DA (/Helv 9 Tf) /Foo " + ref(chain[0]) + " /Bar " +
                     ref(loopA) + " /Baz " + QByteArray(20, '[') + "1" + QByteArray(20, ']') + " >>");
    // The chain also hangs on the catalog, so it can be reached without going through the
    // annotation.
    b.set(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " /Test " + ref(chain[0]) + " >>");
    b.set(pages, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    b.set(page, "<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 200 200] /Annots [" + ref(annot) + "] >>");
    return b.build(catalog);
}

void writePdfSeeds(const QString &folder, const QString &scratch)
{
    // Both are kept in variables because they are used twice: written as they are, and again as
    // input for qpdf.
    const QByteArray annotations = annotationsPdf(), form = formPdf();
    writeSeed(folder, QStringLiteral("annotations.pdf"), annotations);
    writeSeed(folder, QStringLiteral("form.pdf"), form);
    writeSeed(folder, QStringLiteral("shared-references.pdf"), sharedReferencesPdf());
    PdfFixtures::DocumentSpec spec;
    // Relies on a new DocumentSpec already having a first page.
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /Square /Rect [10 10 50 50] /C [0 0 1] >>";
    spec.encryption = PdfFixtures::Encryption{QByteArray(), QByteArray("owner")};
    writeSeed(folder, QStringLiteral("encrypted-empty-password.pdf"), PdfFixtures::makePdf(spec));
    // Object streams and a cross-reference stream, by qpdf.
    for (const auto &[name, bytes] : {std::pair{QStringLiteral("form"), form}, std::pair{QStringLiteral("annotations"), annotations}}) {
        // qpdf works on files, so its input and output stay in the scratch folder and only a
        // successful result is copied to the corpus.
        const QString in = QDir(scratch).filePath(name + QStringLiteral(".pdf"));
        const QString out = QDir(scratch).filePath(name + QStringLiteral("-objstm.pdf"));
        TestSupport::writeFile(in, bytes);
        QProcess qpdf;
        // Leaving the streams uncompressed keeps the packed objects readable, so a changed byte
        // hits object syntax directly instead of breaking compressed data.
        qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--object-streams=generate"), QStringLiteral("--compress-streams=n"),
                                            in, out});
        // waitForFinished is also false when qpdf could not be started. qpdf returns a non-zero
        // code for mere warnings too, and these count as failures here.
        const bool ok = qpdf.waitForFinished(60000) && qpdf.exitStatus() == QProcess::NormalExit && qpdf.exitCode() == 0;
        if (!ok) report(false, QStringLiteral("qpdf ") + out);
        else writeSeed(folder, name + QStringLiteral("-objstm.pdf"), TestSupport::readFile(out));
    }
}

// ---------------------------------------------------------------- keyed archives

// The cache database's blobs of the annotations the hybrid engine (with the kit's display
// engine) reads from a file: one per subtype, the whole object (with the kit annotation
// that draws it) and the dictionary alone.
void writeBlobSeeds(const QString &folder, const QString &pdfPath, const QString &prefix, QSet<QString> &seen)
{
    const QYLPDFEnginePtr engine = QYLPDFEngineManager::newEngineWithPath(pdfPath);
    if (!engine) {
        report(false, QStringLiteral("engine on ") + pdfPath);
        return;
    }
    const auto annotations = engine->annotationsFromPage(0);
    if (!annotations) return;
    for (const QYLIndirectObjectPtr &object : *annotations) {
        // The entry may be a reference to a name held elsewhere in the file, so it is resolved
        // before its text is taken.
        const QString subtype = QYLPDFValue::content(QYLPDFValue::resolved(object->objectForKey(QStringLiteral("Subtype"))));
        // The first annotation of a subtype wins, across files too, because the caller passes the
        // same set each time. The file name holds only the prefix and the subtype, so a second
        // stamp or link would overwrite the first.
        if (subtype.isEmpty() || seen.contains(subtype)) continue;
        seen.insert(subtype);
        writeSeed(folder, prefix + subtype + QStringLiteral(".cbor"), QYLPDFValue::archive(QYLPDFValue::fromObject(object)));
        // Only the widget is also archived as its bare dictionary, without the object around it.
        if (subtype == QLatin1String("Widget"))
            writeSeed(folder, prefix + subtype + QStringLiteral("-dictionary.cbor"), QYLPDFValue::archive(object->objectData()));
    }
}

// The kit's annotation archive of a document saved in archive mode: the annotations read
// from the file (one changed) and two new ones.
void writeArchiveSeed(const QString &folder, const QString &pdfPath)
{
    const auto doc = QYLPDFOSDocument::PDFDocumentWithURL(QUrl::fromLocalFile(pdfPath));
    if (!doc) {
        report(false, QStringLiteral("kit document on ") + pdfPath);
        return;
    }
    // Has to come before the save below, whose archive file is what ends up as the seed.
    doc->setAnnotationSaveMode(1);
    const auto read = QYLPDFOSDocumentAnnotations::annotationsForPage(doc, 0);
    // Changes an annotation that came from the file, so the archive holds more than new ones. A
    // page without annotations skips this step and the rest still runs.
    if (read && !read->isEmpty()) read->first()->setContents(QStringLiteral("changed"));
    auto stamp = QYLPDFOSStampAnnotation::createWithSubject(QStringLiteral("Approved"));
    stamp->setBoundingBox(QRectF(1, 2, 30, 40));
    QImage image(2, 2, QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels; without the fill, the seed's image bytes would be
    // undefined.
    image.fill(Qt::red);
    stamp->setImage(image, QYLPDFOSImageOrientation::Left);
    auto text = QYLPDFOSFreeTextAnnotation::create();
    text->setBoundingBox(QRectF(50, 50, 200, 40));
    text->setContents(QStringLiteral("hello"));
    text->setFontName(QStringLiteral("Courier"));
    // The stamp goes to the second page and the text to the first, so the archive covers two
    // pages. The document therefore needs at least two; annotationsPdf makes three.
    QYLPDFOSDocumentAnnotations::addAnnotations(doc, {stamp}, 1);
    QYLPDFOSDocumentAnnotations::addAnnotations(doc, {text}, 0);
    QYLError error;
    const bool saved = QYLPDFOSDocumentAnnotations::saveChangedAnnotationsWithError(doc, &error);
    const auto parser = QYLPDFOSDocumentAnnotations::annotationParser(doc);
    const auto provider = parser ? parser->fileAnnotationProvider() : nullptr;
    // The archive's path is known only through the provider, so a failed save and a missing parser
    // or provider end alike: nothing is copied and one failure is counted.
    if (!saved || !provider) {
        report(false, QStringLiteral("annotation archive: ") + error.message());
        return;
    }
    writeSeed(folder, QStringLiteral("annotation-archive.qylpdfkit"), TestSupport::readFile(provider->annotationsPath()));
}

void writeKeyedSeeds(const QString &folder, const QString &scratch)
{
    // Lives outside the loop so that a subtype found in the first file is not written again from
    // the second.
    QSet<QString> seen;
    for (const auto &[name, bytes] : {std::pair{QStringLiteral("annotations"), annotationsPdf()}, std::pair{QStringLiteral("form"), formPdf()}}) {
        // The suffix keeps these copies apart from the ones writePdfSeeds leaves in the same
        // scratch folder for qpdf.
        const QString path = QDir(scratch).filePath(name + QStringLiteral("-keyed.pdf"));
        TestSupport::writeFile(path, bytes);
        writeBlobSeeds(folder, path, QStringLiteral("blob-"), seen);
        // The form file has a single page, while writeArchiveSeed adds its stamp to a second one,
        // so only the annotations file is used.
        if (name == QLatin1String("annotations")) writeArchiveSeed(folder, path);
    }
    // A stream blob: the bytes in the archive, and one whose bytes are in a file.
    auto stream = QYLStreamObject::create(QYLNewObjectNumber, 0, QVariantMap{{QStringLiteral("Type"), QYLPDFValue::name(QStringLiteral("XObject"))},
                                                                          {QStringLiteral("BBox"), QVariantList{0, 0, 10.5, 10}}});
    // A fixed ID instead of a new one per run, so that it does not make the seed differ each time.
    stream->setObjectID(QStringLiteral("4B0C5E0A-0000-4000-8000-000000000001"));
    stream->setStreamData("0 0 10 10 re f");
    writeSeed(folder, QStringLiteral("blob-stream.cbor"), QYLPDFValue::archive(QYLPDFValue::fromObject(stream)));
    // The same object is reused, so the blob with inline bytes has to be written before this
    // point. The file name is only recorded in the archive; no such file is created here.
    stream->setStreamData({});
    stream->setStreamFileName(QStringLiteral("stream-1.bin"));
    writeSeed(folder, QStringLiteral("blob-stream-file.cbor"), QYLPDFValue::archive(QYLPDFValue::fromObject(stream)));
}

} // namespace

// Takes an optional root folder, fills the three corpora below it and returns 0 only when no
// failure was counted.
int main(int argc, char **argv)
{
    // Has to be set before the application object exists, since its constructor loads the platform
    // plugin; offscreen lets the program run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // QStringLiteral needs a string literal, so the build has to define this macro with its quotes
    // included.
    const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(FOLIVEX_FUZZ_DIR);
    TestSupport::freshHome();
    // The folder is deleted with this object, so it has to outlive the three calls below, which
    // receive only its path.
    QTemporaryDir scratch;
    writeZipSeeds(QDir(root).filePath(QStringLiteral("zip_extractor/corpus")), scratch.path());
    writePdfSeeds(QDir(root).filePath(QStringLiteral("hybrid_engine/corpus")), scratch.path());
    writeKeyedSeeds(QDir(root).filePath(QStringLiteral("keyed_unarchiver/corpus")), scratch.path());
    return failures == 0 ? 0 : 1;
}
