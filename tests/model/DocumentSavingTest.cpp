// Saving a QYLPDFDocument: the replay of its cache database into the file (in place and as a
// whole new file), what a failed write leaves, recovery of an earlier run's changes, and the
// appearance block. Files are written by the tests, read back with Poppler and checked with
// qpdf; the cache databases are real SQLite files under the test's FOLIVEX_HOME.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "PDFEngines/QYLOutline.h"
#include "PDFEngines/QYLURLAdditions.h"
#include "model/QYLAnnotationHelpers.h"
#include "model/QYLDrawerFactory.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/graphics/QYLColor.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "platform/pdf/PDFReaderGlobalParams.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QUrl>

#include <poppler/Annot.h>
#include <poppler/Catalog.h>
#include <poppler/PDFDoc.h>
#include <poppler/Page.h>
#include <poppler/XRef.h>

#include <gtest/gtest.h>
#include <csignal>
#include <functional>
#include <mutex>
#include <sqlite3.h>
#include <sys/resource.h>
#include <thread>

namespace {

using namespace PdfFixtures;

// What Poppler reads of one annotation of a saved file.
struct FileAnnot {
    QString subtype;
    QString contents;
    int apNormal = 0;      // object number of /AP /N, 0 for none
    QByteArray apData;     // its decoded bytes
    // Stays INVALID when the annotation has no /P, or when /P is not an indirect reference.
    Ref page = Ref::INVALID();
};

// Decodes a PDF text string for comparison. A leading FE FF marks UTF-16BE; other strings are
// taken as Latin-1, which agrees with PDF's own encoding for the ASCII texts used in these tests.
QString pdfText(const GooString *s)
{
    if (!s) return {};
    const QByteArray b(s->c_str(), int(s->getLength()));
    if (b.startsWith("\xFE\xFF")) {
        QString out;
        // Starts at 2 to skip the byte order mark and joins two bytes per character: FE FF 20 AC
        // gives (0x20 << 8) | 0xAC = 0x20AC. The uchar casts stop bytes above 0x7F from being
        // sign-extended, and an odd byte at the end is dropped.
        for (int i = 2; i + 1 < b.size(); i += 2) out.append(QChar(ushort((uchar(b[i]) << 8) | uchar(b[i + 1]))));
        return out;
    }
    return QString::fromLatin1(b);
}

// Reads a stream through its filters, so the result is the decoded content whatever compression
// the file uses. A non-stream gives the same empty array as an empty stream.
QByteArray streamBytes(Object &object)
{
    QByteArray out;
    if (!object.isStream()) return out;
    Stream *s = object.getStream();
    // Rewinds the stream; reading starts at its first byte.
    s->reset();
    // The character is held in an int so that a data byte 0xFF stays distinct from EOF; in a
    // signed char the loop would stop at that byte.
    for (int c; (c = s->getChar()) != EOF;) out.append(char(c));
    s->close();
    return out;
}

// Parses the file anew from disk, independently of the engine under test. The global parameters
// are set up first because Poppler consults them while it opens a document. A broken file still
// gives an object, so callers ask isOk().
std::unique_ptr<PDFDoc> openPoppler(const QString &path)
{
    setupGlobalParams();
    return std::make_unique<PDFDoc>(std::make_unique<GooString>(QFile::encodeName(path).constData()));
}

// The annotations of every page, in /Annots order.
QList<QList<FileAnnot>> fileAnnots(const QString &path)
{
    // An unreadable file gives an empty outer list, which differs from a readable file without
    // annotations: that one gives an empty inner list for each page.
    auto doc = openPoppler(path);
    QList<QList<FileAnnot>> pages;
    if (!doc->isOk()) return pages;
    XRef *xref = doc->getXRef();
    // Poppler counts pages from 1, the result counts from 0: Poppler's page 1 ends up in pages[0].
    for (int i = 1; i <= doc->getNumPages(); ++i) {
        QList<FileAnnot> list;
        Page *page = doc->getPage(i);
        Object annots = page->getAnnotsObject(xref);
        if (annots.isArray()) {
            for (int k = 0; k < annots.arrayGetLength(); ++k) {
                Object dict = annots.arrayGet(k);
                // Entries that do not resolve to a dictionary are skipped, so the index in the
                // list can be lower than the index in /Annots.
                if (!dict.isDict()) continue;
                FileAnnot a;
                Object subtype = dict.dictLookup("Subtype");
                if (subtype.isName()) a.subtype = QString::fromLatin1(subtype.getName());
                Object contents = dict.dictLookup("Contents");
                if (contents.isString()) a.contents = pdfText(contents.getString());
                Object ap = dict.dictLookup("AP");
                if (ap.isDict()) {
                    // The NF lookup leaves the reference unresolved, which is the way to learn its
                    // object number. When /N is a dictionary of states instead, apNormal stays 0
                    // and apData stays empty.
                    const Object &n = ap.dictLookupNF("N");
                    if (n.isRef()) {
                        a.apNormal = n.getRefNum();
                        Object stream = xref->fetch(n.getRef());
                        a.apData = streamBytes(stream);
                    }
                }
                // Also left unresolved, so that it can be compared with the reference the catalog
                // gives for a page.
                const Object &p = dict.dictLookupNF("P");
                if (p.isRef()) a.page = p.getRef();
                list.append(a);
            }
        }
        // Appended even when the page has no /Annots, so that the list index stays the page index.
        pages.append(list);
    }
    return pages;
}

// How many stream objects of the file decode to `data`.
int streamsHolding(const QString &path, const QByteArray &data)
{
    auto doc = openPoppler(path);
    // The answer is -1 rather than 0, so a test that expects no such stream cannot pass on a file
    // that failed to open.
    if (!doc->isOk()) return -1;
    XRef *xref = doc->getXRef();
    int found = 0;
    // Object 0 is the head of the free list and holds no data. The walk goes over the merged
    // cross-reference table, so an object replaced by an incremental update is counted in its
    // newest form alone.
    for (int i = 1; i < xref->getNumObjects(); ++i) {
        XRefEntry *e = xref->getEntry(i);
        if (!e || e->type == xrefEntryFree) continue;
        // For an object inside an object stream the gen field holds its index there, not a
        // generation; the generation of such objects is 0 by definition.
        Object o = xref->fetch(i, e->type == xrefEntryCompressed ? 0 : e->gen);
        if (o.isStream() && streamBytes(o) == data) ++found;
    }
    return found;
}

// Runs qpdf's structural check. Warnings count as failure too, since qpdf then exits with 3
// instead of 0. The output is filled in once the process has finished, so it stays untouched if
// qpdf cannot be started or takes over 60 seconds.
bool qpdfClean(const QString &path, QString *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("qpdf"), { QStringLiteral("--check"), path });
    if (!process.waitForFinished(60000)) return false;
    if (output) *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A drawer that fills the annotation's Rect in one colour, as the real drawers fill their
// shapes.
class FillDrawer : public QYLAnnotationDrawer {
public:
    explicit FillDrawer(QRectF rect) : m_rect(rect) {}
    void drawInContext(QYLDrawingContext *context) override
    {
        // Blue, whereas the stored appearance paints in green (0 1 0 rg), so a redrawn appearance
        // cannot have the same bytes as the stored one.
        context->setFillColor(QYLColor::rgb(0, 0, 1));
        context->fillRect(m_rect);
    }
    void setRenderAnnotationInsideBounds(bool) override {}
    void setFlattenning(bool) override {}
    void setSmoothType(int) override {}
    bool isMarkupDrawer() const override { return false; }
    bool isNeedDisplayInRect(const QRectF &) const override { return true; }

private:
    QRectF m_rect;
};

// Installs drawers for the kinds the application draws (none for replies, attachments and
// widgets) while it lives.
struct DrawerScope {
    // The factory is global to the process. Tying it to a scope takes the drawers away even when
    // an ASSERT leaves the test early.
    DrawerScope()
    {
        QYLDrawerFactory::setFactory([](const QYLPDFAnnotationPtr &a) -> QYLAnnotationDrawerPtr {
            if (a->isIRTAnnotation() || a->isWidget() || a->subtypeName() == QLatin1String("FileAttachment")) return nullptr;
            // Normalized because the corners of a PDF rectangle may come in either order; a
            // negative width or height becomes a positive one.
            return std::make_shared<FillDrawer>(QYLRectFromNumberArray(a->objectForKey(QStringLiteral("Rect"))).normalized());
        });
    }
    // Clears the factory instead of restoring an earlier one, so two of these scopes must not be
    // nested.
    ~DrawerScope() { QYLDrawerFactory::setFactory({}); }
};

// Records the notices of one name for one object.
struct Recorder {
    // Counts the notices a save or reload posts. The handler captures this, so the recorder has to
    // stay where it was built. The lock lets a notice arrive from another thread while the test
    // reads the count.
    Recorder(const QString &name, const QVariant &object)
    {
        token = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(name, object, [this](const QYLNotification &n) {
            std::lock_guard<std::mutex> g(mutex);
            seen.append(n);
        }));
    }
    int count()
    {
        std::lock_guard<std::mutex> g(mutex);
        return int(seen.size());
    }
    std::mutex mutex;
    QList<QYLNotification> seen;
    // Declared last and therefore destroyed first: the token goes while the list and the mutex its
    // handler uses still exist.
    QYLObserverToken token;
};

class DocumentSavingTest : public ::testing::Test {
protected:
    // Every test starts in a home of its own, so rows cached for a file of the same name in
    // another test cannot turn up as unsaved changes. The folders are made after the home is set,
    // because they lie under it.
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
    }

    // The builder must be the one that handed out the object numbers used in the spec; with
    // another one those references would name the wrong objects. Its default suits a spec that
    // needs no extra objects.
    static QString writeDocument(const DocumentSpec &spec, PdfBuilder builder = {}, const QString &name = QStringLiteral("doc.pdf"))
    {
        const QString path = AppPaths::documents() + QLatin1Char('/') + name;
        // EXPECT rather than ASSERT, because ASSERT can be used only in functions that return
        // void.
        EXPECT_TRUE(writePdf(path, spec, builder));
        return path;
    }

    // Builds an annotation 60 by 40 points with its lower left corner at (x, y); the defaults give
    // /Rect [100 100 160 140]. It belongs to no page until the caller adds it.
    static QYLPDFAnnotationPtr newAnnot(const QString &subtype, const QString &contents, double x = 100, double y = 100)
    {
        QYLPDFAnnotationPtr a = QYLPDFAnnotation::create(subtype);
        a->setObject(QVariantList { x, y, x + 60, y + 40 }, QStringLiteral("Rect"));
        a->setObject(contents, QStringLiteral("Contents"));
        return a;
    }

    // Edits the annotation, flags it as changed and then hands it to its page, the order the
    // direct updates in these tests follow as well. The result is the page's answer, which is
    // false when the row could not be written.
    static bool change(const QYLPDFPagePtr &page, const QYLPDFAnnotationPtr &a, const QString &contents)
    {
        a->setObject(contents, QStringLiteral("Contents"));
        a->setHasChange(true);
        return page->updateAnnotation(a);
    }

    // Gives the first match or null, so texts on one page must differ. The reply of replaySpec is
    // fetched from commentAnnotations() instead.
    static QYLPDFAnnotationPtr findByContents(const QYLPDFPagePtr &page, const QString &contents)
    {
        for (const QYLPDFAnnotationPtr &a : page->annotations())
            if (QYLPDFValue::content(a->objectForKey(QStringLiteral("Contents"))) == contents) return a;
        return nullptr;
    }

    // Lists leftovers of a save beside the document: PDF files whose names begin with a dot. QDir
    // leaves such names out unless Hidden is asked for.
    static QStringList hiddenSiblings(const QString &path)
    {
        return QDir(QFileInfo(path).absolutePath()).entryList({ QStringLiteral(".*.pdf") }, QDir::Files | QDir::Hidden);
    }
};

// A file annotation with a stored appearance the saves must keep or replace.
const QByteArray kStoredAP = "0 1 0 rg 0 0 60 40 re f";

// Three pages, with all four annotations on the first. Square, stamp and reply share one
// appearance stream and the circle has none; pages 1 and 2 are empty for the cases that add. The
// caller must write the file with the same builder.
DocumentSpec replaySpec(PdfBuilder &b)
{
    const int ap = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 60 40]", kStoredAP);
    DocumentSpec spec;
    spec.pages = { PageSpec(), PageSpec(), PageSpec() };
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /Square /Rect [300 300 360 340] /Contents (file square) /AP << /N " + ref(ap) + " >> >>";
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /Stamp /Rect [300 400 360 440] /Contents (file stamp) /AP << /N " + ref(ap) + " >> >>";
    // The /IRT reference names the appearance stream, not another annotation; the reply case
    // relies on the entry alone making this a comment annotation.
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /Text /Rect [300 500 320 520] /Contents (reply) /IRT " + ref(ap) + " /AP << /N " + ref(ap) + " >> >>";
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /Circle /Rect [400 300 460 340] /Contents (file circle) >>";
    return spec;
}

} // namespace

// Replay -------------------------------------------------------------------------------------

TEST_F(DocumentSavingTest, ReplayWritesEachKindOfChangeInBothSavingOptions)
{
    // One row of the table: change edits the open document before the save, check looks at the
    // file after the document is gone, and drawers tells whether the case runs with drawers
    // installed.
    struct Case {
        const char *name;
        bool drawers;
        std::function<void(const QYLPDFDocumentPtr &)> change;
        std::function<void(const QString &path, const QList<QList<FileAnnot>> &pages)> check;
    };
    const QByteArray streamData = "sound bytes 1234";
    // Reduces a page to "Subtype:contents" strings, so that one comparison covers the kinds, the
    // texts and the order in /Annots.
    const auto subtypes = [](const QList<FileAnnot> &list) {
        QStringList out;
        for (const FileAnnot &a : list) out << a.subtype + QLatin1Char(':') + a.contents;
        return out;
    };
    // Page 0 as written by replaySpec, for cases that must leave it alone.
    const QStringList fileOnes { QStringLiteral("Square:file square"), QStringLiteral("Stamp:file stamp"), QStringLiteral("Text:reply"),
                                 QStringLiteral("Circle:file circle") };
    const Case cases[] = {
        { "an add", false,
          [](const QYLPDFDocumentPtr &d) { ASSERT_TRUE(d->loadPage(1)->addAnnotation(newAnnot(QStringLiteral("Square"), QStringLiteral("new")))); },
          [&](const QString &, const QList<QList<FileAnnot>> &p) {
              EXPECT_EQ(subtypes(p[1]), QStringList { QStringLiteral("Square:new") });
              EXPECT_EQ(subtypes(p[0]), fileOnes);
          } },
        { "an add then a delete", false,
          [](const QYLPDFDocumentPtr &d) {
              // The delete cancels an add that has not reached the file, so the replay must write
              // neither.
              auto a = newAnnot(QStringLiteral("Square"), QStringLiteral("gone"));
              ASSERT_TRUE(d->loadPage(1)->addAnnotation(a));
              ASSERT_TRUE(d->loadPage(1)->removeAnnotation(a));
          },
          [&](const QString &, const QList<QList<FileAnnot>> &p) { EXPECT_TRUE(p[1].isEmpty()); } },
        { "an update of a file annotation", false,
          [](const QYLPDFDocumentPtr &d) { ASSERT_TRUE(change(d->loadPage(0), findByContents(d->loadPage(0), QStringLiteral("file square")), QStringLiteral("changed"))); },
          [&](const QString &, const QList<QList<FileAnnot>> &p) {
              // The changed square keeps its place at the front; a replay that removed and
              // re-added it would move it to the end.
              EXPECT_EQ(subtypes(p[0]), (QStringList { QStringLiteral("Square:changed"), QStringLiteral("Stamp:file stamp"),
                                                       QStringLiteral("Text:reply"), QStringLiteral("Circle:file circle") }));
          } },
        { "an update then a delete", false,
          [](const QYLPDFDocumentPtr &d) {
              auto page = d->loadPage(0);
              auto a = findByContents(page, QStringLiteral("file circle"));
              // The pending update must not bring the annotation back once it is deleted.
              ASSERT_TRUE(change(page, a, QStringLiteral("changed")));
              ASSERT_TRUE(page->removeAnnotation(a));
          },
          [&](const QString &, const QList<QList<FileAnnot>> &p) {
              EXPECT_EQ(subtypes(p[0]), (QStringList { QStringLiteral("Square:file square"), QStringLiteral("Stamp:file stamp"),
                                                       QStringLiteral("Text:reply") }));
          } },
        { "an add then an update", false,
          [](const QYLPDFDocumentPtr &d) {
              auto page = d->loadPage(2);
              auto a = newAnnot(QStringLiteral("Square"), QStringLiteral("first"));
              ASSERT_TRUE(page->addAnnotation(a));
              // Updates an annotation the file does not hold yet. The result is one square with
              // the last text, not one for the add and another for the update.
              ASSERT_TRUE(change(page, a, QStringLiteral("last")));
          },
          [&](const QString &, const QList<QList<FileAnnot>> &p) { EXPECT_EQ(subtypes(p[2]), QStringList { QStringLiteral("Square:last") }); } },
        { "a stream with three cached pages", false,
          [&](const QYLPDFDocumentPtr &d) {
              ASSERT_TRUE(d->loadPage(0)->addStreamObjectWithData(streamData, QVariantMap()));
              // Three pages now have cached rows while one stream waits. The count of 1 in the
              // check shows that the stream is written once per save, not once per page.
              for (int i = 0; i < 3; ++i) ASSERT_TRUE(d->loadPage(i)->addAnnotation(newAnnot(QStringLiteral("Square"), QStringLiteral("s"))));
          },
          [&](const QString &path, const QList<QList<FileAnnot>> &) { EXPECT_EQ(streamsHolding(path, streamData), 1); } },
        { "a stream without cached page", false,
          [&](const QYLPDFDocumentPtr &d) { ASSERT_TRUE(d->loadPage(0)->addStreamObjectWithData(streamData, QVariantMap())); },
          [&](const QString &path, const QList<QList<FileAnnot>> &) { EXPECT_EQ(streamsHolding(path, streamData), 0); } },
        { "only the outline", false,
          [](const QYLPDFDocumentPtr &d) {
              auto item = QYLOutlineItem::create();
              item->setTitle(QStringLiteral("Chapter"));
              ASSERT_TRUE(d->updateOutline(QYLOutline::create({ item })));
          },
          [&](const QString &path, const QList<QList<FileAnnot>> &p) {
              auto doc = openPoppler(path);
              Object catalog = doc->getXRef()->getCatalog();
              Object outlines = catalog.dictLookup("Outlines");
              ASSERT_TRUE(outlines.isDict());
              Object first = outlines.dictLookup("First");
              ASSERT_TRUE(first.isDict());
              Object title = first.dictLookup("Title");
              ASSERT_TRUE(title.isString());
              EXPECT_EQ(pdfText(title.getString()), QStringLiteral("Chapter"));
              // Outline and bookmarks are kept under separate catalog entries; saving one must not
              // create the other.
              EXPECT_TRUE(catalog.dictLookup("Bookmarks").isNull());
              EXPECT_EQ(subtypes(p[0]), fileOnes);
          } },
        { "an updated stamp", true,
          [](const QYLPDFDocumentPtr &d) { ASSERT_TRUE(change(d->loadPage(0), findByContents(d->loadPage(0), QStringLiteral("file stamp")), QStringLiteral("stamp 2"))); },
          [&](const QString &, const QList<QList<FileAnnot>> &p) {
              ASSERT_EQ(p[0].size(), 4);
              EXPECT_EQ(p[0][1].contents, QStringLiteral("stamp 2"));
              // The installed factory does return a drawer for a stamp, yet the stored picture has
              // to survive: the save must not redraw stamps.
              EXPECT_EQ(p[0][1].apData, kStoredAP);
          } },
        { "drawn adds and updates", true,
          [](const QYLPDFDocumentPtr &d) {
              // Covers both ways to a drawn appearance: the square replaces one from the file, the
              // ink annotation gets its first.
              ASSERT_TRUE(change(d->loadPage(0), findByContents(d->loadPage(0), QStringLiteral("file square")), QStringLiteral("redrawn")));
              ASSERT_TRUE(d->loadPage(1)->addAnnotation(newAnnot(QStringLiteral("Ink"), QStringLiteral("ink"))));
          },
          [&](const QString &, const QList<QList<FileAnnot>> &p) {
              ASSERT_EQ(p[0].size(), 4);
              ASSERT_EQ(p[1].size(), 1);
              for (const FileAnnot &a : { p[0][0], p[1][0] }) {
                  EXPECT_NE(a.apNormal, 0) << a.contents.toStdString();
                  EXPECT_NE(a.apData, kStoredAP);
                  // The rectangle may be emitted as a re operator or as a path of lines. The
                  // stored appearance contains " re" as well, so this check proves something only
                  // together with the inequality above it.
                  EXPECT_TRUE(a.apData.contains(" re") || a.apData.contains(" l")) << a.apData.constData();
              }
          } },
        { "a reply without drawer", true,
          [](const QYLPDFDocumentPtr &d) {
              auto page = d->loadPage(0);
              // Called for its effect: it loads the page, so that the comment annotations are
              // there to be asked for.
              page->annotations();
              // value(0) gives a null pointer on an empty list, which the next assertion reports
              // instead of crashing.
              auto reply = page->commentAnnotations().value(0);
              ASSERT_TRUE(reply);
              ASSERT_TRUE(change(page, reply, QStringLiteral("reply 2")));
          },
          [&](const QString &, const QList<QList<FileAnnot>> &p) {
              ASSERT_EQ(p[0].size(), 4);
              EXPECT_EQ(p[0][2].contents, QStringLiteral("reply 2"));
              // The factory gives no drawer for a reply, so the new text is saved with the old
              // appearance.
              EXPECT_EQ(p[0][2].apData, kStoredAP);
          } },
        { "no drawer installed", false,
          [](const QYLPDFDocumentPtr &d) { ASSERT_TRUE(change(d->loadPage(0), findByContents(d->loadPage(0), QStringLiteral("file square")), QStringLiteral("undrawn"))); },
          [&](const QString &, const QList<QList<FileAnnot>> &p) {
              ASSERT_EQ(p[0].size(), 4);
              EXPECT_EQ(p[0][0].contents, QStringLiteral("undrawn"));
              // The same kind of change as in the drawn case, but without a factory there is
              // nothing to draw with, and the stored appearance stays.
              EXPECT_EQ(p[0][0].apData, kStoredAP);
          } },
    };
    for (const Case &c : cases) {
        // Option 0 appends an incremental update to the file; option 1 writes a whole new file in
        // its place. Both must give the same annotations.
        for (const qint32 option : { 0, 1 }) {
            SCOPED_TRACE(std::string(c.name) + ", option " + std::to_string(option));
            // The file has the same name in every run, so a new home keeps the cache of one run
            // from being replayed in the next.
            TestSupport::freshHome();
            AppPaths::ensureFolders();
            // Lives to the end of this iteration, so the drawers are still there during the save
            // and gone before the next case.
            std::optional<DrawerScope> drawers;
            if (c.drawers) drawers.emplace();
            PdfBuilder b;
            const DocumentSpec spec = replaySpec(b);
            const QString path = writeDocument(spec, b);
            const QByteArray before = TestSupport::readFile(path);
            {
                auto doc = QYLPDFDocument::create(path);
                ASSERT_TRUE(doc->engine());
                c.change(doc);
                // An ASSERT inside the lambda leaves just the lambda; without this check the test
                // would go on with a half-made change.
                if (::testing::Test::HasFatalFailure()) return;
                Recorder saved(QString::fromLatin1(kQYLPDFDocumentDidSaved), path);
                QYLError error;
                ASSERT_TRUE(doc->saveChange(option, &error)) << error.description().toStdString();
                // The notice is posted for the file path and must come exactly once per save.
                EXPECT_EQ(saved.count(), 1);
                EXPECT_FALSE(doc->hasChange());
                EXPECT_FALSE(doc->hasUnsavedChangeLastSession());
                EXPECT_TRUE(hiddenSiblings(path).isEmpty());
            }
            const QByteArray after = TestSupport::readFile(path);
            if (option == 0) {
                EXPECT_TRUE(after.startsWith(before)) << "an incremental update keeps the bytes";
            }
            QString report;
            EXPECT_TRUE(qpdfClean(path, &report)) << report.toStdString();
            const auto pages = fileAnnots(path);
            // Guards the checks, which index pages 0 to 2 without looking at the size.
            ASSERT_EQ(pages.size(), 3);
            c.check(path, pages);
        }
    }
}

// A push button, check box or radio button without an icon keeps its appearance; an icon
// button gets the new stream as its /MK /I too.
TEST_F(DocumentSavingTest, ButtonsWithoutIconKeepTheirAppearance)
{
    DrawerScope drawers;
    PdfBuilder b;
    const int ap = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", kStoredAP);
    // An icon with empty content is enough, since the test depends on /MK having an /I entry and
    // not on what it shows.
    const int icon = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "");
    // Numbers are reserved first because the page and the form both refer to the widgets, and
    // because the test later finds them in the engine by number.
    const int check = b.reserve();
    const int push = b.reserve();
    b.set(check, "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /V /Off /Rect [10 10 30 30] /AP << /N " + ref(ap) + " >> >>");
    // Flag 65536 is 1 << 16, bit position 17 of /Ff, which makes a button field a push button. The
    // field above has no /Ff and is therefore a check box.
    b.set(push, "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (go) /Rect [10 50 60 80] /MK << /I " + ref(icon) +
                    " >> /AP << /N " + ref(ap) + " >> >>");
    DocumentSpec spec;
    spec.pages = { PageSpec().withExtraEntries("/Annots [" + ref(check) + ' ' + ref(push) + "]") };
    spec.extraCatalogEntries = "/AcroForm << /Fields [" + ref(check) + ' ' + ref(push) + "] >>";
    const QString path = writeDocument(spec, b);
    auto doc = QYLPDFDocument::create(path);
    ASSERT_TRUE(doc->getAcroForm());
    // Tests the appearance step on its own: the block is called directly with a page index and an
    // annotation, without a save.
    const auto block = doc->engine()->generateAPBlock();
    ASSERT_TRUE(block);

    QYLIndirectObjectPtr checkRef, pushRef;
    doc->inPDFEngineThreadSafe([&](QYLPDFEngine &engine) {
        // A page that cannot be read gives an empty list here, and the assertion on both
        // references then reports it.
        for (const QYLIndirectObjectPtr &o : engine.annotationsFromPage(0).value_or(QList<QYLIndirectObjectPtr>())) {
            if (o->num() == check) checkRef = o;
            if (o->num() == push) pushRef = o;
        }
    });
    ASSERT_TRUE(checkRef && pushRef);
    // Taken before the block runs, as the reference for the check box, which must come out
    // unchanged.
    const QVariant checkAP = checkRef->objectForKey(QStringLiteral("AP"));
    doc->inPDFEngineThreadSafe([&](QYLPDFEngine &) {
        block(0, checkRef);
        block(0, pushRef);
    });
    EXPECT_EQ(QYLPDFValue::archive(checkRef->objectForKey(QStringLiteral("AP"))), QYLPDFValue::archive(checkAP));
    const auto pushN = QYLPDFValue::indirectObject(QYLPDFValue::entry(pushRef->objectForKey(QStringLiteral("AP")), QStringLiteral("N")));
    ASSERT_TRUE(pushN);
    // A new object is needed, not new content in the old one: both buttons share that stream, and
    // writing into it would change the check box as well.
    EXPECT_NE(pushN->num(), ap) << "the icon button is drawn anew";
    const auto pushI = QYLPDFValue::indirectObject(QYLPDFValue::entry(pushRef->objectForKey(QStringLiteral("MK")), QStringLiteral("I")));
    // Both entries have to name the same object, so that the icon and the appearance cannot drift
    // apart.
    EXPECT_EQ(pushI, pushN);
}

// After an in-place save the pages hold what the file holds: a later update changes the one
// copy, a later delete removes it.
TEST_F(DocumentSavingTest, AnnotationAddedBeforeAnInPlaceSaveIsUpdatedThenDeleted)
{
    const QString path = writeDocument(DocumentSpec());
    auto doc = QYLPDFDocument::create(path);
    ASSERT_TRUE(doc->loadPage(0)->addAnnotation(newAnnot(QStringLiteral("Square"), QStringLiteral("one"))));
    ASSERT_TRUE(doc->saveChange(0));

    auto a = findByContents(doc->loadPage(0), QStringLiteral("one"));
    ASSERT_TRUE(a);
    // QYLNewObjectNumber is the number of annotations that exist only in the cache. A lower one
    // shows that the page let go of its cached copy after the save.
    EXPECT_LT(a->num(), QYLNewObjectNumber) << "the page loaded the annotation from the file";
    ASSERT_TRUE(change(doc->loadPage(0), a, QStringLiteral("two")));
    ASSERT_TRUE(doc->saveChange(0));
    auto pages = fileAnnots(path);
    // Had the page kept its pending copy, this update would have been replayed as a second add and
    // the file would hold two squares.
    ASSERT_EQ(pages[0].size(), 1);
    EXPECT_EQ(pages[0][0].contents, QStringLiteral("two"));

    a = findByContents(doc->loadPage(0), QStringLiteral("two"));
    ASSERT_TRUE(a);
    ASSERT_TRUE(doc->loadPage(0)->removeAnnotation(a));
    ASSERT_TRUE(doc->saveChange(0));
    // The delete must reach the object written by the first save, not just drop a row from the
    // cache.
    EXPECT_TRUE(fileAnnots(path)[0].isEmpty());
    EXPECT_TRUE(qpdfClean(path));
}

TEST_F(DocumentSavingTest, TwoSavesStartedTogetherWriteEveryChangeOnce)
{
    const QString path = writeDocument(DocumentSpec());
    auto doc = QYLPDFDocument::create(path);
    // The x positions run 50, 110, 170, 230, 290; with a width of 60 the squares lie side by side.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(doc->loadPage(0)->addAnnotation(newAnnot(QStringLiteral("Square"), QStringLiteral("n%1").arg(i), 50 + 60 * i)));
    // Each thread writes its own variable and both are read after the joins, so they need no lock.
    bool first = false, second = false;
    std::thread a([&] { first = doc->saveChange(0); });
    std::thread b([&] { second = doc->saveChange(0); });
    a.join();
    b.join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    // Five, not ten: whichever save comes second must find the rows already written and still
    // succeed.
    EXPECT_EQ(fileAnnots(path)[0].size(), 5);
    EXPECT_TRUE(qpdfClean(path));
}

TEST_F(DocumentSavingTest, SaveWithoutChangeStillWritesAndPosts)
{
    const QString path = writeDocument(DocumentSpec());
    const QByteArray before = TestSupport::readFile(path);
    auto doc = QYLPDFDocument::create(path);
    Recorder saved(QString::fromLatin1(kQYLPDFDocumentDidSaved), path);
    ASSERT_TRUE(doc->saveChange(0));
    EXPECT_EQ(saved.count(), 1);
    const QByteArray after = TestSupport::readFile(path);
    // Something is appended even with nothing to replay, so callers can count on a written file
    // and a notice after each successful save.
    EXPECT_GT(after.size(), before.size());
    EXPECT_TRUE(after.startsWith(before));
}

TEST_F(DocumentSavingTest, SaveCalledOnTheAccessQueueAnswersNoAtOnce)
{
    const QString path = writeDocument(DocumentSpec());
    auto doc = QYLPDFDocument::create(path);
    // Starts as true, so that false can come only from the save.
    bool answer = true;
    QYLError error;
    // The block already occupies the engine's access queue. A save that waited for the queue here
    // would wait for itself, so it has to refuse with an error.
    doc->inPDFEngineThreadSafe([&](QYLPDFEngine &) { answer = doc->saveChange(0, &error); });
    EXPECT_FALSE(answer);
    EXPECT_FALSE(error.isNull());
}

// Changes an earlier run left in the cache are written by saveChangeAndReopen, after which
// the pages load from the file.
TEST_F(DocumentSavingTest, ChangesOfAnEarlierRunAreRecovered)
{
    const QString path = writeDocument(DocumentSpec());
    {
        auto doc = QYLPDFDocument::create(path);
        // The document is destroyed without a save; the row stays behind in the cache database as
        // if the application had ended.
        ASSERT_TRUE(doc->loadPage(0)->addAnnotation(newAnnot(QStringLiteral("Square"), QStringLiteral("left"))));
    }
    auto doc = QYLPDFDocument::create(path);
    // Rows found at opening do not count as changes of this session; they are reported separately
    // by the next call.
    EXPECT_FALSE(doc->hasChange());
    EXPECT_TRUE(doc->hasUnsavedChangeLastSession());
    auto page = doc->loadPage(0);
    ASSERT_EQ(page->annotations().size(), 1);
    // The page shows the recovered annotation before it is saved, still with the number of one
    // that is not in the file.
    EXPECT_EQ(page->annotations()[0]->num(), QYLNewObjectNumber);

    Recorder reloaded(QString::fromLatin1(kQYLPDFEngineReloadedNotification), doc->notificationObject());
    ASSERT_TRUE(doc->saveChangeAndReopen(0));
    EXPECT_GE(reloaded.count(), 1);
    EXPECT_FALSE(doc->hasUnsavedChangeLastSession());
    // Once written, the row must be gone, or the next opening would replay it again.
    EXPECT_FALSE(doc->dbManager()->isPageCached(0));
    EXPECT_FALSE(page->isLoaded()) << "the page dropped its row copies";
    ASSERT_EQ(page->annotations().size(), 1);
    // The page object obtained before the save stays usable: asking it again loads the annotations
    // from the reopened file.
    EXPECT_LT(page->annotations()[0]->num(), QYLNewObjectNumber);
    EXPECT_EQ(fileAnnots(path)[0].size(), 1);
}

// A write cut short: nothing is claimed, nothing lost, and the next save writes every change
// (annotations and page edits) exactly once.
TEST_F(DocumentSavingTest, AFailedWriteLosesNothingAndTheNextSaveWritesEachChangeOnce)
{
    for (const qint32 option : { 0, 1 }) {
        SCOPED_TRACE("option " + std::to_string(option));
        TestSupport::freshHome();
        AppPaths::ensureFolders();
        DocumentSpec spec;
        spec.pages = { PageSpec(), PageSpec() };
        const QString path = writeDocument(spec);
        const QByteArray before = TestSupport::readFile(path);
        auto doc = QYLPDFDocument::create(path);
        ASSERT_TRUE(doc->loadPage(0)->addAnnotation(newAnnot(QStringLiteral("Square"), QStringLiteral("kept"))));
        // An edit of the page itself, beside the cached annotation. Both kinds must outlive a
        // failed write.
        doc->rotatePage(1, 90);
        Recorder saved(QString::fromLatin1(kQYLPDFDocumentDidSaved), path);
        {
            // The limit leaves 16 bytes beyond the current size, so an append can begin but not
            // finish. The surrounding braces lift it before the next save.
            TestSupport::FileSizeLimit limit(rlim_t(before.size()) + 16);
            QYLError error;
            EXPECT_FALSE(doc->saveChange(option, &error));
            EXPECT_FALSE(error.isNull());
        }
        EXPECT_EQ(saved.count(), 0);
        // Whatever part was written has to be taken back, down to the exact bytes.
        EXPECT_EQ(TestSupport::readFile(path), before);
        EXPECT_TRUE(hiddenSiblings(path).isEmpty());
        EXPECT_TRUE(doc->documentDataChanged());
        // Stays true after a failure even though the change was made in this session, so the
        // change is still reported as unsaved.
        EXPECT_TRUE(doc->hasUnsavedChangeLastSession());
        EXPECT_EQ(doc->dbManager()->addedAnnotationsAtPage(0).size(), 1);

        // More changes after the failure, one of them removing what the failed replay put
        // into the engine.
        auto extra = newAnnot(QStringLiteral("Square"), QStringLiteral("short-lived"), 300, 300);
        ASSERT_TRUE(doc->loadPage(1)->addAnnotation(extra));
        {
            // The second failure happens with the short-lived square pending on page 1, so the
            // removal that follows has to undo an add the engine has already seen.
            TestSupport::FileSizeLimit limit(rlim_t(before.size()) + 16);
            EXPECT_FALSE(doc->saveChange(option));
        }
        ASSERT_TRUE(doc->loadPage(1)->removeAnnotation(extra));
        ASSERT_TRUE(doc->loadPage(0)->addAnnotation(newAnnot(QStringLiteral("Square"), QStringLiteral("later"), 300, 300)));

        QYLError error;
        ASSERT_TRUE(doc->saveChange(option, &error)) << error.description().toStdString();
        // One notice over three attempts: the two failed ones posted none.
        EXPECT_EQ(saved.count(), 1);
        QString report;
        EXPECT_TRUE(qpdfClean(path, &report)) << report.toStdString();
        const auto pages = fileAnnots(path);
        ASSERT_EQ(pages.size(), 2);
        QStringList contents;
        for (const FileAnnot &a : pages[0]) contents << a.contents;
        // "kept" went through three replays and must still appear once, ahead of the later add.
        EXPECT_EQ(contents, (QStringList { QStringLiteral("kept"), QStringLiteral("later") }));
        EXPECT_TRUE(pages[1].isEmpty());
        auto poppler = openPoppler(path);
        // Poppler's page 2 is index 1 here. Turning the page again with each attempt would give 3
        // * 90 = 270 instead of 90.
        EXPECT_EQ(poppler->getPage(2)->getRotate(), 90);
        EXPECT_TRUE(hiddenSiblings(path).isEmpty());
    }
}

// After a whole-file save the engine works on the new file: an in-place save appends to it.
TEST_F(DocumentSavingTest, WholeFileSaveThenInPlaceSaveAppendsToTheNewFile)
{
    const QString path = writeDocument(DocumentSpec());
    auto doc = QYLPDFDocument::create(path);
    Recorder reloaded(QString::fromLatin1(kQYLPDFEngineReloadedNotification), doc->notificationObject());
    ASSERT_TRUE(doc->loadPage(0)->addAnnotation(newAnnot(QStringLiteral("Square"), QStringLiteral("whole"))));
    ASSERT_TRUE(doc->saveChange(1));
    EXPECT_GE(reloaded.count(), 1);
    // The reference for the append is the new file, not the one the test began with.
    const QByteArray whole = TestSupport::readFile(path);
    ASSERT_TRUE(doc->loadPage(0)->addAnnotation(newAnnot(QStringLiteral("Circle"), QStringLiteral("appended"), 200, 200)));
    QYLError error;
    ASSERT_TRUE(doc->saveChange(0, &error)) << error.description().toStdString();
    const QByteArray after = TestSupport::readFile(path);
    // An engine still holding the old file would append offsets that do not fit the new one; the
    // prefix test and the qpdf check together rule that out.
    EXPECT_TRUE(after.startsWith(whole));
    QString report;
    EXPECT_TRUE(qpdfClean(path, &report)) << report.toStdString();
    const auto pages = fileAnnots(path);
    ASSERT_EQ(pages[0].size(), 2);
    EXPECT_EQ(pages[0][0].contents, QStringLiteral("whole"));
    EXPECT_EQ(pages[0][1].contents, QStringLiteral("appended"));
}

// Cache that cannot be opened ------------------------------------------------------------------

TEST_F(DocumentSavingTest, ACacheHeldByAnotherConnectionRefusesChanges)
{
    const QString path = writeDocument(DocumentSpec());
    const QString dbPath = QYLPDFDocument::dbPathForFileAtPath(path);
    // The database is created up front, so that the second connection can take its lock before the
    // document opens the same file.
    ASSERT_TRUE(QYLDatabaseManager::createDBIfNotExistAtPath(dbPath));
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(dbPath).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    // The cache runs on a write-ahead log: it opens and reads beside another connection's
    // write; changes and saves are refused while that connection holds the write lock.
    auto doc = QYLPDFDocument::create(path);
    // The held lock is no error for opening; it shows up with the first change.
    EXPECT_TRUE(doc->cacheError().isNull());
    auto page = doc->loadPage(0);
    QYLError error;
    EXPECT_FALSE(page->addAnnotation(newAnnot(QStringLiteral("Square"), QStringLiteral("x")), &error));
    EXPECT_FALSE(error.isNull());
    // A refused add leaves no trace: neither an annotation on the page nor a change flag on the
    // document.
    EXPECT_TRUE(page->annotations().isEmpty());
    EXPECT_FALSE(doc->hasChange());
    QYLError saveError;
    EXPECT_FALSE(doc->saveChange(0, &saveError)) << "rows it cannot read are never written over";
    EXPECT_FALSE(saveError.isNull());

    // Once the other connection lets go, the next change opens the cache.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    auto a = newAnnot(QStringLiteral("Square"), QStringLiteral("y"));
    // The same document and page recover by themselves; nothing has to be reopened after the lock
    // is gone.
    EXPECT_TRUE(page->addAnnotation(a));
    EXPECT_TRUE(doc->cacheError().isNull());

    // An update whose row cannot be written leaves the annotation as it was.
    a->setObject(QStringLiteral("D:20000101000000Z"), QStringLiteral("M"));
    a->setObject(QStringLiteral("Ann"), QStringLiteral("T"));
    a->setHasChange(true);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    QYLError updateError;
    EXPECT_FALSE(page->updateAnnotation(a, &updateError));
    EXPECT_FALSE(updateError.isNull());
    EXPECT_EQ(QYLPDFValue::content(a->objectForKey(QStringLiteral("M"))), QStringLiteral("D:20000101000000Z"));
    EXPECT_EQ(QYLPDFValue::content(a->objectForKey(QStringLiteral("T"))), QStringLiteral("Ann"));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_TRUE(doc->saveChange(0));
    // One annotation: the refused square left no row behind, and the failed update did not disturb
    // the one added after it.
    EXPECT_EQ(fileAnnots(path)[0].size(), 1);
}

// A stream whose bytes wait in a file of the cloud container is downloaded before the
// engine reads it.
TEST_F(DocumentSavingTest, AStreamFileThatIsAPlaceholderIsReadCoordinatedFirst)
{
    const QString path = writeDocument(DocumentSpec());
    auto doc = QYLPDFDocument::create(path);
    const QString file = doc->resourcePath() + QStringLiteral("/recording.au");
    const QByteArray data = "downloaded bytes of the recording";
    QStringList read;
    std::mutex readMutex;
    iCloudExtension::ResourceValueProvider provider;
    // Just this one path is reported as a cloud item; for other files the answer is a definite no.
    provider.isUbiquitousItem = [file](const QUrl &url) { return std::optional<bool>(url.toLocalFile() == file); };
    provider.downloadingStatus = [](const QUrl &) { return std::optional(iCloudExtension::DownloadingStatus::NotDownloaded); };
    // Stands in for the download by writing the real bytes into the file. The path list is locked
    // because the save may call this from another thread.
    provider.coordinatedRead = [&](const QUrl &url) {
        std::lock_guard<std::mutex> g(readMutex);
        read << url.toLocalFile();
        return TestSupport::writeFile(url.toLocalFile(), data);   // the download
    };
    iCloudExtension::setResourceValueProvider(provider);
    // The file exists but is empty, so reading it without the coordinated read would store an
    // empty stream and the count below would be 0.
    ASSERT_TRUE(TestSupport::writeFile(file, QByteArray()));   // the placeholder
    ASSERT_TRUE(doc->loadPage(0)->addStreamObjectWithDataAtPath(file, QVariantMap()));
    // Streams are written along with cached pages, so the page needs a change for the recording to
    // be saved.
    ASSERT_TRUE(doc->loadPage(0)->addAnnotation(newAnnot(QStringLiteral("Square"), QStringLiteral("sound"))));
    // Kept in a variable so that the provider is removed before an assertion can leave the test;
    // its functions refer to local variables.
    const bool saved = doc->saveChange(0);
    iCloudExtension::setResourceValueProvider({});
    ASSERT_TRUE(saved);
    // Exactly one coordinated read, although the status function goes on answering that the file
    // is not downloaded.
    EXPECT_EQ(read, QStringList { file });
    EXPECT_EQ(streamsHolding(path, data), 1);
}

// Linearized file ------------------------------------------------------------------------------

TEST_F(DocumentSavingTest, AnnotationAddedAfterAPageMoveOfALinearizedFileNamesItsPage)
{
    DocumentSpec spec;
    spec.pages = { PageSpec().withText(QStringLiteral("Page 0")), PageSpec().withText(QStringLiteral("Page 1")),
                   PageSpec().withText(QStringLiteral("Page 2")) };
    const QString plain = AppPaths::documents() + QStringLiteral("/plain.pdf");
    ASSERT_TRUE(writePdf(plain, spec));
    const QString path = AppPaths::documents() + QStringLiteral("/linear.pdf");
    QProcess qpdf;
    qpdf.start(QStringLiteral("qpdf"), { QStringLiteral("--linearize"), plain, path });
    ASSERT_TRUE(qpdf.waitForFinished(60000));
    // qpdf exits with 3 when it wrote the file but had warnings, which is good enough for a test
    // input.
    ASSERT_TRUE(qpdf.exitCode() == 0 || qpdf.exitCode() == 3);

    auto doc = QYLPDFDocument::create(path);
    // The page order changes before the annotation is added, so its /P must name the page that now
    // stands first, not the one the linearized file began with.
    doc->pushPagesFrom(0, 2);
    auto a = newAnnot(QStringLiteral("Square"), QStringLiteral("on moved page"));
    // A fixed old date: the save must write the annotation's own /M and not the current time.
    const QString date = QStringLiteral("D:20200101000000Z");
    a->setObject(date, QStringLiteral("M"));
    ASSERT_TRUE(doc->loadPage(0)->addAnnotation(a));
    ASSERT_TRUE(doc->saveChange(0));

    auto poppler = openPoppler(path);
    ASSERT_TRUE(poppler->isOk());
    const Ref firstPage = poppler->getCatalog()->getPageRef(1) ? *poppler->getCatalog()->getPageRef(1) : Ref::INVALID();
    const auto pages = fileAnnots(path);
    ASSERT_EQ(pages[0].size(), 1);
    EXPECT_EQ(pages[0][0].page, firstPage);
    {
        // Read directly from Poppler because FileAnnot does not carry /M.
        Object annots = poppler->getCatalog()->getPage(1)->getAnnotsObject(poppler->getXRef());
        Object dict = annots.arrayGet(0);
        Object m = dict.dictLookup("M");
        ASSERT_TRUE(m.isString());
        EXPECT_EQ(pdfText(m.getString()), date);
    }
    const QString extract = AppPaths::documents() + QStringLiteral("/extract.pdf");
    // Extraction runs on the open document after the save, so it also shows that the engine finds
    // the annotation under the moved page.
    ASSERT_TRUE(doc->extractPages({ 0 }, extract));
    const auto extracted = fileAnnots(extract);
    ASSERT_EQ(extracted.size(), 1);
    EXPECT_EQ(extracted[0].size(), 1);
}

// A headless round trip: every kind of change, a save that cannot write, an in-place save, a
// whole-file save, and a fresh opening that finds it all.
TEST_F(DocumentSavingTest, HeadlessRoundTripFindsEveryChange)
{
    PdfBuilder b;
    // Reserved first because the page's /Annots and the form's /Fields both name the same widget.
    const int field = b.reserve();
    b.set(field, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Hello) /Rect [10 10 110 30] /DA (/Helv 12 Tf 0 g) >>");
    DocumentSpec spec;
    spec.pages = { PageSpec(), PageSpec().withExtraEntries("/Annots [" + ref(field) + "]"), PageSpec() };
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /Square /Rect [300 300 360 340] /Contents (to change) >>";
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /Circle /Rect [400 300 460 340] /Contents (to remove) >>";
    spec.extraCatalogEntries = "/AcroForm << /Fields [" + ref(field) + "] /DA (/Helv 0 Tf 0 g) >>";
    const QString path = writeDocument(spec, b);
    const QByteArray streamData = "stream bytes of a recording";
    {
        auto doc = QYLPDFDocument::create(path);
        auto page0 = doc->loadPage(0);
        ASSERT_TRUE(change(page0, findByContents(page0, QStringLiteral("to change")), QStringLiteral("changed")));
        ASSERT_TRUE(page0->removeAnnotation(findByContents(page0, QStringLiteral("to remove"))));
        ASSERT_TRUE(doc->loadPage(2)->addAnnotation(newAnnot(QStringLiteral("FreeText"), QStringLiteral("added"))));
        ASSERT_TRUE(page0->addStreamObjectWithData(streamData, QVariantMap()));
        auto mark = QYLOutlineItem::create();
        mark->setTitle(QStringLiteral("Marked"));
        // Bookmarks are stored apart from the outline and are read back below with loadBookmark().
        ASSERT_TRUE(doc->updateBookmark(QYLOutline::create({ mark })));
        auto page1 = doc->loadPage(1);
        const auto widgets = page1->widgetAnnotations();
        ASSERT_EQ(widgets.size(), 1);
        // A field value is changed through the widget on its page, with the same flag-then-update
        // steps as an annotation; the form is updated afterwards.
        widgets[0]->setObject(QStringLiteral("typed"), QStringLiteral("V"));
        widgets[0]->setHasChange(true);
        ASSERT_TRUE(page1->updateAnnotation(widgets[0]));
        doc->updateAcroForm();
        doc->rotatePage(0, 90);

        const QByteArray before = TestSupport::readFile(path);
        {
            // No room at all this time: with the limit at the current size not one byte can be
            // appended.
            TestSupport::FileSizeLimit limit(rlim_t(before.size()));
            EXPECT_FALSE(doc->saveChange(0));
        }
        EXPECT_EQ(TestSupport::readFile(path), before);
        EXPECT_TRUE(doc->hasUnsavedChangeLastSession());
        QYLError error;
        // The same document saves again without any change being repeated, so everything made
        // before the failure must still be pending.
        ASSERT_TRUE(doc->saveChange(0, &error)) << error.description().toStdString();
        // Added between the two saves, so the whole-file save has to carry over what the in-place
        // save wrote and add this one.
        ASSERT_TRUE(doc->loadPage(2)->addAnnotation(newAnnot(QStringLiteral("Highlight"), QStringLiteral("second"), 50, 50)));
        ASSERT_TRUE(doc->saveChange(1, &error)) << error.description().toStdString();
    }
    QString report;
    EXPECT_TRUE(qpdfClean(path, &report)) << report.toStdString();
    // Opened after the first document is gone, so what follows comes from a fresh start and not
    // from objects still in memory.
    auto reopened = QYLPDFDocument::create(path, false);
    ASSERT_EQ(reopened->pageCount(), 3);
    EXPECT_EQ(reopened->loadPage(0)->pageRotate(), 90);
    QStringList page0, page2;
    for (const auto &a : reopened->loadPage(0)->annotations()) page0 << QYLPDFValue::content(a->objectForKey(QStringLiteral("Contents")));
    for (const auto &a : reopened->loadPage(2)->annotations()) page2 << QYLPDFValue::content(a->objectForKey(QStringLiteral("Contents")));
    // One entry proves two changes: the square carries its new text and the circle is gone.
    EXPECT_EQ(page0, QStringList { QStringLiteral("changed") });
    // The order shows that the later save put its annotation after the one already in the file.
    EXPECT_EQ(page2, (QStringList { QStringLiteral("added"), QStringLiteral("second") }));
    const auto widgets = reopened->loadPage(1)->widgetAnnotations();
    ASSERT_EQ(widgets.size(), 1);
    EXPECT_EQ(QYLPDFValue::content(widgets[0]->objectForKey(QStringLiteral("V"))), QStringLiteral("typed"));
    const QYLOutlinePtr bookmarks = reopened->loadBookmark();
    ASSERT_TRUE(bookmarks);
    ASSERT_EQ(bookmarks->items().size(), 1);
    EXPECT_EQ(bookmarks->items()[0]->title(), QStringLiteral("Marked"));
    // One copy after a failed, an in-place and a whole-file save: the stream is neither lost nor
    // written again.
    EXPECT_EQ(streamsHolding(path, streamData), 1);
}
