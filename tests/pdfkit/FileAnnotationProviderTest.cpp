// The file annotation provider, the annotation parser and the kit document's annotations:
// reading pages, adding, saving by embedding or into the external archive, change forwarding.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "pdfkit/annotations/QYLPDFOSAnnotationParser.h"
#include "pdfkit/annotations/QYLPDFOSDocument+Annotations.h"
#include "pdfkit/annotations/QYLPDFOSFreeTextAnnotation.h"
#include "pdfkit/annotations/QYLPDFOSStampAnnotation.h"
#include "pdfkit/annotations/QYLPDFOSWidgetAnnotation.h"
#include "platform/NotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// The builder is passed in when the page entries refer to objects added to it beforehand. Any
// older file is removed first, so a failed write cannot leave a previous document to be opened in
// its place. The result of the removal is ignored, as there is usually nothing to remove.
QString writeDocument(const QString &name, const PdfFixtures::DocumentSpec &spec, PdfFixtures::PdfBuilder b = {})
{
    const QString path = QDir(TestSupport::home()).filePath(name);
    QFile::remove(path);
    EXPECT_TRUE(PdfFixtures::writePdf(path, spec, std::move(b)));
    return path;
}

QYLPDFOSDocumentPtr openDocument(const QString &path) { return QYLPDFOSDocument::PDFDocumentWithURL(QUrl::fromLocalFile(path)); }

// The page list is cleared first so that the document has exactly the asked number of pages,
// whatever a new spec starts with.
PdfFixtures::DocumentSpec pages(int count)
{
    PdfFixtures::DocumentSpec spec;
    spec.pages.clear();
    for (int i = 0; i < count; ++i) spec.pages << PdfFixtures::PageSpec();
    return spec;
}

// Gives null when the index is out of range or the provider has no parser. The tests dereference
// the answer directly, so they must ask only for files the document has.
QYLPDFOSFileAnnotationProviderPtr fileProviderOf(const QYLPDFOSDocumentPtr &doc, int index = 0)
{
    const auto providers = doc->documentProviders();
    if (index >= providers.size()) return nullptr;
    const auto parser = providers.at(index)->annotationParser();
    return parser ? parser->fileAnnotationProvider() : nullptr;
}

// Counts how often pages are read.
class CountingProvider : public QYLPDFOSFileAnnotationProvider {
public:
    using QYLPDFOSFileAnnotationProvider::QYLPDFOSFileAnnotationProvider;
    // Atomic because the two-thread test can enter the parsing from either thread.
    std::atomic<int> reads{0};
    // The base class calls this to read a page, which makes it the place to count. The pause holds
    // the first read open long enough for a second thread to arrive during it; without the pause a
    // missing lock could go unnoticed.
    QYLPDFOSAnnotationPtrList parseAnnotationsForPage(quint64 page, const PDFReaderPage &ref) override
    {
        ++reads;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        return QYLPDFOSFileAnnotationProvider::parseAnnotationsForPage(page, ref);
    }
};

// A second member of a parser that records what reaches it.
class RecordingMember : public QYLPDFOSAnnotationProvider {
public:
    // Claims every operation, so the parser has no reason to pass over this member when a change
    // is forwarded.
    bool respondsTo(Operation) const override { return true; }
    QYLPDFOSAnnotationPtrList annotationsForPage(quint64) override { return {}; }
    void didChangeAnnotation(const QYLPDFOSAnnotationPtr &a, const QYLPDFOSAnnotationPtr &, const QStringList &,
                             const QVariantMap &) override
    {
        changed << a;
    }
    // Gives null once the notifier is gone or after the delegate has been cleared, which is what
    // the parser test checks at its end.
    std::shared_ptr<QYLPDFOSAnnotationProviderChangeNotifier> providerDelegate() const override { return delegate.lock(); }
    void setProviderDelegate(const std::weak_ptr<QYLPDFOSAnnotationProviderChangeNotifier> &d) override { delegate = d; }
    QYLPDFOSAnnotationPtrList changed;
    // Weak, because the parser holds its members and a strong pointer back would keep both alive
    // for good.
    std::weak_ptr<QYLPDFOSAnnotationProviderChangeNotifier> delegate;
};

// Leaves user and page unset, so that tests can see what adding the annotation fills in.
std::shared_ptr<QYLPDFOSFreeTextAnnotation> freeText(const QString &text)
{
    auto a = QYLPDFOSFreeTextAnnotation::create();
    a->setBoundingBox(QRectF(50, 50, 200, 40));
    a->setContents(text);
    return a;
}

} // namespace

TEST(FileAnnotationProvider, PageWithoutAnnotationsIsReadOnce)
{
    TestSupport::freshHome();
    const auto doc = openDocument(writeDocument(QStringLiteral("plain.pdf"), pages(1)));
    // value(0) gives a null pointer for an empty list, where first() would be undefined. The
    // ASSERT below then stops the test cleanly.
    const auto provider = doc->documentProviders().value(0);
    ASSERT_TRUE(provider);
    // Built directly on the document provider and not taken from its parser, so only the calls
    // made here reach its counter.
    auto counting = std::make_shared<CountingProvider>(provider);
    EXPECT_FALSE(counting->hasLoadedAnnotationsForPage(0));
    EXPECT_TRUE(counting->annotationsForPage(0).isEmpty());
    // An empty answer must still be recorded as loaded. If emptiness meant "not read yet", each
    // call for a page without annotations would read the file again.
    EXPECT_TRUE(counting->hasLoadedAnnotationsForPage(0));
    EXPECT_TRUE(counting->annotationsForPage(0).isEmpty());
    EXPECT_EQ(counting->reads.load(), 1);
}

TEST(FileAnnotationProvider, PageIsReadOnceWhenTwoThreadsAsk)
{
    TestSupport::freshHome();
    PdfFixtures::DocumentSpec spec = pages(1);
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>";
    const auto doc = openDocument(writeDocument(QStringLiteral("two.pdf"), spec));
    auto counting = std::make_shared<CountingProvider>(doc->documentProviders().value(0));
    // Starting at -1 keeps a result that was not written apart from a page found empty.
    qsizetype a = -1, b = -1;
    std::thread first([&] { a = counting->annotationsForPage(0).size(); });
    std::thread second([&] { b = counting->annotationsForPage(0).size(); });
    first.join();
    second.join();
    EXPECT_EQ(counting->reads.load(), 1);
    // Both threads must see the square. The one that did not read has to wait for the finished
    // list and may not be handed an empty one meanwhile.
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
}

TEST(FileAnnotationProvider, ElementsThatAreNoDictionariesKeepTheirPlaces)
{
    TestSupport::freshHome();
    PdfFixtures::PdfBuilder builder;
    // The square is added to the builder before the page is described, because its object number
    // is needed for the reference in the array.
    const int square = builder.add("<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>");
    PdfFixtures::DocumentSpec spec = pages(1);
    // The array is [null, square]. The null yields no annotation, so the list has one entry.
    spec.pages[0].extraEntries = "/Annots [null " + PdfFixtures::ref(square) + "]";
    const auto doc = openDocument(writeDocument(QStringLiteral("null.pdf"), spec, builder));
    const auto list = fileProviderOf(doc)->annotationsForPage(0);
    ASSERT_EQ(list.size(), 1);
    // The index is the place in the file's array and not in the returned list: the square is at 0
    // in the list but at 1 in the array. Renumbering it to 0 would make it point at the null
    // entry.
    EXPECT_EQ(list.first()->indexOnPage(), 1);
    EXPECT_EQ(list.first()->popupIndex(), -1);
    EXPECT_FALSE(list.first()->isDirty());
    EXPECT_EQ(list.first()->page(), 0u);
}

TEST(FileAnnotationProvider, SubtypeChoosesTheClass)
{
    TestSupport::freshHome();
    PdfFixtures::DocumentSpec spec = pages(1);
    // The order here fixes the positions checked below: stamp 0, free text 1, widget 2, square 3.
    spec.pages[0].annotations << "<< /Type /Annot /Subtype /Stamp /Rect [0 0 10 10] /Name /Draft >>"
                              << "<< /Type /Annot /Subtype /FreeText /Rect [0 0 10 10] /DA (/Helv 9 Tf) >>"
                              << "<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] >>"
                              << "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>";
    const auto doc = openDocument(writeDocument(QStringLiteral("kinds.pdf"), spec));
    const auto list = QYLPDFOSDocumentAnnotations::annotationsForPage(doc, 0).value_or(QYLPDFOSAnnotationPtrList());
    // An ASSERT, since the lines below index up to 3 without a check.
    ASSERT_EQ(list.size(), 4);
    EXPECT_TRUE(std::dynamic_pointer_cast<QYLPDFOSStampAnnotation>(list[0]));
    // The stamp has no subject entry of its own in the file; the subject comes from its /Name.
    EXPECT_EQ(std::dynamic_pointer_cast<QYLPDFOSStampAnnotation>(list[0])->subject(), QStringLiteral("Draft"));
    EXPECT_TRUE(std::dynamic_pointer_cast<QYLPDFOSFreeTextAnnotation>(list[1]));
    EXPECT_TRUE(std::dynamic_pointer_cast<QYLPDFOSWidgetAnnotation>(list[2]));
    EXPECT_EQ(list[2]->type(), 1u);
    // A square has no class of its own and becomes a plain annotation. Its numeric type is the 1
    // that the widget also has, so only typeString still tells what it was.
    EXPECT_EQ(list[3]->modelClass().className(), QStringLiteral("QYLPDFOSAnnotation"));
    EXPECT_EQ(list[3]->type(), 1u);
    EXPECT_EQ(list[3]->typeString(), QStringLiteral("Square"));
    for (const auto &a : list) EXPECT_EQ(a->documentProvider().lock(), doc->documentProviders().first());
    // Kinds filter by bit.
    EXPECT_EQ(QYLPDFOSDocumentAnnotations::annotationsForPage(doc, 0, QYLPDFOSAnnotationTypeStamp)->size(), 1);
    // A filter that matches nothing gives an empty list and not a missing one, so the arrow on the
    // optional is valid here.
    EXPECT_EQ(QYLPDFOSDocumentAnnotations::annotationsForPage(doc, 0, QYLPDFOSAnnotationTypeInk)->size(), 0);

    struct Case { QByteArray subtype; quint64 type; };
    // Ink gives 1, the value that the widget and the square have above, while Link and Highlight
    // have values of their own.
    for (const Case &c : {Case{"Link", 2}, Case{"Highlight", 4}, Case{"Ink", 1}}) {
        PdfFixtures::DocumentSpec one = pages(1);
        one.pages[0].annotations << "<< /Type /Annot /Subtype /" + c.subtype + " /Rect [0 0 1 1] >>";
        const auto reader = PDFReaderDocument::openData(PdfFixtures::makePdf(one));
        // The reader numbers pages from 1, unlike annotationsForPage, which starts at 0.
        const auto dict = reader->page(1).dictionary().array("Annots").object(0).toDictionary();
        EXPECT_EQ(QYLPDFOSFileAnnotationProvider::annotationTypeForDictionary(dict), c.type) << c.subtype.constData();
    }
}

TEST(FileAnnotationProvider, AddingFillsInTheAuthorAndTellsEachAddition)
{
    TestSupport::freshHome();
    const auto doc = openDocument(writeDocument(QStringLiteral("add.pdf"), pages(1)));
    QYLPDFOSDocumentAnnotations::setDefaultAnnotationUsername(doc, QStringLiteral("Ann"));
    const auto file = fileProviderOf(doc);
    // Declared before the token and so destroyed after it. The observer writes into this list by
    // reference.
    QList<QVariant> told;
    QYLObserverToken token(NotificationCenter::defaultCenter().addObserver(
        QYLPDFOSAnnotationAddedNotification, QVariant(), [&](const QYLNotification &n) { told << n.object; }));
    // Adding nothing counts as success and posts no notification.
    EXPECT_TRUE(file->addAnnotations({}, 0));
    EXPECT_TRUE(told.isEmpty());

    auto mine = freeText(QStringLiteral("one"));
    auto theirs = freeText(QStringLiteral("two"));
    theirs->setUser(QStringLiteral("Bob"));
    EXPECT_TRUE(file->addAnnotations({mine, theirs}, 0));
    // One notification for each annotation, in the order of the list, with the annotation itself
    // as the object.
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[0].value<QYLPDFOSAnnotationPtr>(), mine);
    // The default name goes only to an annotation without a user. Bob's own name is left as it is.
    EXPECT_EQ(mine->user(), QStringLiteral("Ann"));
    EXPECT_EQ(theirs->user(), QStringLiteral("Bob"));
    EXPECT_TRUE(mine->creationDate().isValid());
    // Both were added in one call and carry the same creation date, so the time is not taken anew
    // for each annotation.
    EXPECT_EQ(mine->creationDate(), theirs->creationDate());
    // Keyed by page: both new annotations wait under page 0 to be saved.
    EXPECT_EQ(file->dirtyAnnotations().value(0).size(), 2);
    EXPECT_TRUE(QYLPDFOSDocumentAnnotations::hasDirtyAnnotations(doc));
    // The list handed out is a copy: changing it leaves the store alone.
    auto copy = file->annotationsForPage(0);
    copy.clear();
    EXPECT_EQ(file->annotationsForPage(0).size(), 2);
}

TEST(FileAnnotationProvider, SaveModes)
{
    // The input is the mode and whether the file can take annotations. The rest is the expected
    // outcome: the answer of the save, whether the PDF grew, and whether an archive exists
    // afterwards.
    struct Case {
        qint64 mode;
        bool canEmbed;
        bool answer;
        bool embedded;
        bool archived;
    };
    // Mode 0 saves nowhere and answers false. Mode 1 uses the archive whether or not embedding is
    // possible. Mode 2 only embeds and fails when it cannot. Mode 3 embeds when it can and
    // otherwise falls back to the archive.
    const Case cases[] = {
        {0, true, false, false, false}, {0, false, false, false, false}, {1, true, true, false, true},
        {1, false, true, false, true},  {2, true, true, true, false},    {2, false, false, false, false},
        {3, true, true, true, false},   {3, false, true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("mode %1 canEmbed %2").arg(c.mode).arg(c.canEmbed).toStdString());
        // A new home for each row, so that an archive or document of the row before cannot decide
        // the outcome.
        TestSupport::freshHome();
        const QString path = writeDocument(QStringLiteral("save.pdf"), pages(1));
        const qint64 size = QFileInfo(path).size();
        const auto doc = openDocument(path);
        doc->setAnnotationSaveMode(c.mode);
        const auto provider = doc->documentProviders().first();
        provider->setCanEmbedAnnotations(c.canEmbed);
        // An archive left from earlier must not survive an embedding.
        const QString archive = QDir(doc->cacheDirectory()).filePath(QStringLiteral("annotations_0.qylpdfkit"));
        // Only mode 3 can end either way, so it starts with a leftover. With embedding the stale
        // file must be gone; without it, the file must be replaced by a real archive, which
        // reading it back below proves.
        if (c.mode == 3) {
            ASSERT_TRUE(doc->ensureCacheDirectoryExistsWithError());
            ASSERT_TRUE(TestSupport::writeFile(archive, "stale"));
        }
        QYLPDFOSDocumentAnnotations::addAnnotations(doc, {freeText(QStringLiteral("saved"))}, 0);
        QYLError error;
        EXPECT_EQ(QYLPDFOSDocumentAnnotations::saveChangedAnnotationsWithError(doc, &error), c.answer)
            << error.description().toStdString();
        // Embedding is recognised by the growth of the file. In the other rows the PDF must not
        // have become larger.
        EXPECT_EQ(QFileInfo(path).size() > size, c.embedded);
        EXPECT_EQ(QFileInfo::exists(archive), c.archived);

        // What was saved is what the next opening reads.
        const auto again = openDocument(path);
        // Set before the first page is read, just as it was for the document that saved.
        again->setAnnotationSaveMode(c.mode);
        const auto list = QYLPDFOSDocumentAnnotations::annotationsForPage(again, 0).value_or(QYLPDFOSAnnotationPtrList());
        // When the save failed the annotation existed only in the first document's memory, so the
        // reopened one finds none.
        ASSERT_EQ(list.size(), (c.embedded || c.archived) ? 1 : 0);
        if (!list.isEmpty()) {
            EXPECT_EQ(list.first()->contents(), QStringLiteral("saved"));
            EXPECT_FALSE(list.first()->isDirty());
            // An embedded annotation has a place in the page's array, so its index is 0 or more.
            // One read from the archive has no such place and its index is negative.
            EXPECT_EQ(list.first()->indexOnPage() >= 0, c.embedded);
        }
    }
}

TEST(FileAnnotationProvider, ArchiveKeepsEveryKindAndRemovesDeletedOnes)
{
    TestSupport::freshHome();
    const QString path = writeDocument(QStringLiteral("archive.pdf"), pages(2));
    const auto doc = openDocument(path);
    doc->setAnnotationSaveMode(1);
    auto stamp = QYLPDFOSStampAnnotation::createWithSubject(QStringLiteral("Approved"));
    stamp->setBoundingBox(QRectF(1, 2, 30, 40));
    // Unequal sides on purpose: if the image were turned when stored with orientation Left, it
    // would come back as 3 by 4.
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(Qt::red);
    stamp->setImage(image, QYLPDFOSImageOrientation::Left);
    stamp->setSubtext(QStringLiteral("by me"));
    auto text = freeText(QStringLiteral("hello"));
    text->setFontName(QStringLiteral("Courier"));
    text->setFontSize(9);
    auto gone = freeText(QStringLiteral("gone"));
    // The stamp and the text go on different pages, so the read-back also shows that the archive
    // keeps the page of each.
    QYLPDFOSDocumentAnnotations::addAnnotations(doc, {stamp, gone}, 1);
    QYLPDFOSDocumentAnnotations::addAnnotations(doc, {text}, 0);
    // Marked only after it was added, so the save meets it in the store and has to leave it out of
    // the archive.
    gone->setDeleted(true);
    const QString archivePath = fileProviderOf(doc)->annotationsPath();
    QYLError saveError;
    ASSERT_TRUE(QYLPDFOSDocumentAnnotations::saveChangedAnnotationsWithError(doc, &saveError));
    EXPECT_TRUE(saveError.isNull()) << saveError.description().toStdString();
    EXPECT_TRUE(QFileInfo::exists(archivePath)) << archivePath.toStdString();
    // Saving has already taken the deleted annotation out of the store, so there is nothing left
    // to remove.
    EXPECT_EQ(fileProviderOf(doc)->removeDeletedAnnotations(), 0u);

    const auto again = openDocument(path);
    again->setAnnotationSaveMode(1);
    const auto all = QYLPDFOSDocumentAnnotations::allAnnotationsOfType(again, QYLPDFOSAnnotationTypeAll);
    // Page 1 was given two annotations and one of them was deleted before the save.
    ASSERT_EQ(all.value(1).size(), 1);
    ASSERT_EQ(all.value(0).size(), 1);
    // The cast fails if the archive brings the stamp back as a plain annotation, so it tests that
    // the class is kept along with the values.
    const auto readStamp = std::dynamic_pointer_cast<QYLPDFOSStampAnnotation>(all.value(1).first());
    ASSERT_TRUE(readStamp);
    EXPECT_EQ(readStamp->subject(), QStringLiteral("Approved"));
    EXPECT_EQ(readStamp->subtext(), QStringLiteral("by me"));
    EXPECT_EQ(readStamp->image().size(), QSize(4, 3));
    EXPECT_EQ(readStamp->imageOrientation(), QYLPDFOSImageOrientation::Left);
    EXPECT_EQ(readStamp->boundingBox(), QRectF(1, 2, 30, 40));
    EXPECT_EQ(readStamp->page(), 1u);
    // Setting the fields while reading must not leave the annotation marked as changed, or the
    // next save would write it again without need.
    EXPECT_FALSE(readStamp->isDirty());
    const auto readText = std::dynamic_pointer_cast<QYLPDFOSFreeTextAnnotation>(all.value(0).first());
    ASSERT_TRUE(readText);
    EXPECT_EQ(readText->fontName(), QStringLiteral("Courier"));
    EXPECT_DOUBLE_EQ(readText->fontSize(), 9);
    EXPECT_EQ(readText->contents(), QStringLiteral("hello"));
}

TEST(FileAnnotationProvider, OlderArchiveNameBelongsToTheFirstFileOnly)
{
    TestSupport::freshHome();
    const QString a = writeDocument(QStringLiteral("a.pdf"), pages(1));
    const QString b = writeDocument(QStringLiteral("b.pdf"), pages(1));
    // Two files share one cache directory, which is why the archive name carries the index of the
    // file.
    const auto doc = QYLPDFOSDocument::PDFDocumentWithBaseURL(QUrl(), {a, b});
    doc->setAnnotationSaveMode(1);
    ASSERT_TRUE(doc->ensureCacheDirectoryExistsWithError());
    const QDir dir(doc->cacheDirectory());
    EXPECT_EQ(fileProviderOf(doc, 0)->annotationsPath(), dir.filePath(QStringLiteral("annotations_0.qylpdfkit")));
    EXPECT_EQ(fileProviderOf(doc, 1)->annotationsPath(), dir.filePath(QStringLiteral("annotations_1.qylpdfkit")));
    // Only the existence of the file matters here. Its content is not an archive, and the test
    // does not load it.
    ASSERT_TRUE(TestSupport::writeFile(dir.filePath(QStringLiteral("annotations.qylpdfkit")), "x"));
    // Asking again gives another path than before, so the name is worked out at each call from
    // what is on disk. The first file turns to the older name as soon as that exists, while the
    // second keeps its own.
    EXPECT_EQ(fileProviderOf(doc, 0)->annotationsPath(), dir.filePath(QStringLiteral("annotations.qylpdfkit")));
    EXPECT_EQ(fileProviderOf(doc, 1)->annotationsPath(), dir.filePath(QStringLiteral("annotations_1.qylpdfkit")));
}

TEST(FileAnnotationProvider, BrokenArchiveIsReportedAndLeavesTheCache)
{
    TestSupport::freshHome();
    const auto doc = openDocument(writeDocument(QStringLiteral("broken.pdf"), pages(1)));
    doc->setAnnotationSaveMode(1);
    const auto file = fileProviderOf(doc);
    QYLError error;
    // Nothing has been saved yet, so there is no archive. The load answers false with an error
    // instead of treating the absence as an empty result.
    EXPECT_FALSE(file->tryLoadAnnotationsFromFileWithError(&error));
    EXPECT_EQ(error.code(), 400);
    EXPECT_EQ(error.message(), QStringLiteral("Failed to load file."));

    // Added in memory and not saved, so a load that cleared the store before reading would lose
    // it.
    file->addAnnotations({freeText(QStringLiteral("kept"))}, 0);
    ASSERT_TRUE(doc->ensureCacheDirectoryExistsWithError());
    ASSERT_TRUE(TestSupport::writeFile(file->annotationsPath(), "not an archive"));
    EXPECT_FALSE(file->tryLoadAnnotationsFromFileWithError(&error));
    EXPECT_EQ(error.code(), 400);
    // A damaged archive has the same code, 400, as a missing one, so only the message tells them
    // apart. Just its start is compared, as the reason follows.
    EXPECT_TRUE(error.message().startsWith(QStringLiteral("Failed to load annotations: ")));
    EXPECT_EQ(file->annotationsForPage(0).size(), 1);
}

TEST(AnnotationParser, ChangesOfAnotherDocumentReachNoMember)
{
    TestSupport::freshHome();
    const auto doc = openDocument(writeDocument(QStringLiteral("mine.pdf"), pages(1)));
    const auto other = openDocument(writeDocument(QStringLiteral("other.pdf"), pages(1)));
    const auto parser = doc->documentProviders().first()->annotationParser();
    ASSERT_TRUE(parser);
    auto recorder = std::make_shared<RecordingMember>();
    // Kept so that they can be put back at the end, which also shows what happens to a member that
    // is taken out.
    auto oldMembers = parser->annotationProviders();
    // The file provider stays in the list, because adding annotations below still needs a member
    // that stores them.
    parser->setAnnotationProviders({parser->fileAnnotationProvider(), recorder});
    // Putting a member into the list is enough to connect it: the parser makes itself the
    // delegate.
    EXPECT_EQ(recorder->providerDelegate(), parser);

    auto foreign = freeText(QStringLiteral("x"));
    // Adding ties the annotation to the other document's provider, which gives the parser a means
    // to tell it from its own.
    QYLPDFOSDocumentAnnotations::addAnnotations(other, {foreign}, 0);
    auto own = freeText(QStringLiteral("y"));
    QYLPDFOSDocumentAnnotations::addAnnotations(doc, {own}, 0);
    const QVariantMap info{{QYLPDFOSAnnotationChangedNotificationKeyPathKey, QStringList{QStringLiteral("contents")}}};
    // Posted by hand through the process-wide center, so the parser under test can hear of both
    // documents. The pointer is converted to the base type first, since a QVariant holding a
    // pointer to the free text class would be of another type than the one receivers ask for.
    NotificationCenter::defaultCenter().post(QYLPDFOSAnnotationChangedNotification, QVariant::fromValue(QYLPDFOSAnnotationPtr(foreign)), info);
    EXPECT_TRUE(recorder->changed.isEmpty());
    NotificationCenter::defaultCenter().post(QYLPDFOSAnnotationChangedNotification, QVariant::fromValue(QYLPDFOSAnnotationPtr(own)), info);
    // Exactly one call: the foreign change was dropped and the own one was not delivered twice.
    ASSERT_EQ(recorder->changed.size(), 1);
    EXPECT_EQ(recorder->changed.first(), own);

    parser->setAnnotationProviders(oldMembers);
    // A member that leaves the list loses its delegate and can no longer report through this
    // parser.
    EXPECT_FALSE(recorder->providerDelegate());
}

TEST(KitDocumentAnnotations, PagesOfSeveralFilesMapToTheirProviders)
{
    TestSupport::freshHome();
    const QString a = writeDocument(QStringLiteral("three.pdf"), pages(3));
    PdfFixtures::DocumentSpec four = pages(4);
    // The first file has 3 pages, so the pages of the second begin at 3 in the document. This
    // square lies on document page 3 and the next on 5.
    four.pages[0].annotations << "<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] >>";
    four.pages[2].annotations << "<< /Type /Annot /Subtype /Square /Rect [5 5 10 10] >>";
    const QString b = writeDocument(QStringLiteral("four.pdf"), four);
    const auto doc = QYLPDFOSDocument::PDFDocumentWithBaseURL(QUrl(), {a, b});
    const auto second = doc->documentProviders().value(1);
    // Document page 5 is page 5 - 3 = 2 of the second file.
    const auto onFive = QYLPDFOSDocumentAnnotations::annotationsForPage(doc, 5);
    ASSERT_TRUE(onFive);
    ASSERT_EQ(onFive->size(), 1);
    // page() counts within its own file and absolutePage() within the whole document. Mixing them
    // up would go unnoticed with a single file, where the two agree.
    EXPECT_EQ(onFive->first()->page(), 2u);
    EXPECT_EQ(onFive->first()->documentProvider().lock(), second);
    EXPECT_EQ(onFive->first()->absolutePage(), 5u);

    const auto all = QYLPDFOSDocumentAnnotations::allAnnotationsOfType(doc, QYLPDFOSAnnotationTypeAll);
    // The keys are document pages, and the five pages without annotations have no entry.
    EXPECT_EQ(all.keys(), (QList<quint64>{3, 5}));

    doc->setAnnotationsEnabled(false);
    // With annotations switched off there is no value at all, which differs from an empty list.
    // Collecting all annotations ignores the switch and still finds both pages.
    EXPECT_FALSE(QYLPDFOSDocumentAnnotations::annotationsForPage(doc, 5));
    EXPECT_EQ(QYLPDFOSDocumentAnnotations::allAnnotationsOfType(doc, QYLPDFOSAnnotationTypeAll).size(), 2);
}

namespace {
// Counts the two outcomes separately, so a test can also show that neither was reported.
class SaveDelegate : public QYLPDFOSDocumentAnnotationsDelegate {
public:
    int saved = 0, failed = 0;
    void pdfDocumentDidSaveAnnotations(const QYLPDFOSDocumentPtr &, const QYLPDFOSAnnotationPtrList &) override { ++saved; }
    void pdfDocumentFailedToSaveAnnotations(const QYLPDFOSDocumentPtr &, const QYLPDFOSAnnotationPtrList &,
                                            const QYLError &) override
    {
        ++failed;
    }
};
} // namespace

TEST(KitDocumentAnnotations, SavingWithNothingToSaveOrModeZero)
{
    TestSupport::freshHome();
    const auto doc = openDocument(writeDocument(QStringLiteral("nothing.pdf"), pages(1)));
    auto delegate = std::make_shared<SaveDelegate>();
    doc->setDelegate(delegate);
    // A recognisable error put in beforehand shows whether a call has written to it.
    QYLError error(QStringLiteral("mine"), 7);
    // Nothing has changed, so the save answers true at once and the delegate hears of neither
    // outcome.
    EXPECT_TRUE(QYLPDFOSDocumentAnnotations::saveChangedAnnotationsWithError(doc, &error));
    EXPECT_EQ(delegate->saved + delegate->failed, 0);

    doc->setAnnotationSaveMode(0);
    QYLPDFOSDocumentAnnotations::addAnnotations(doc, {freeText(QStringLiteral("z"))}, 0);
    // Set again, as the earlier call had the same object in hand.
    error = QYLError(QStringLiteral("mine"), 7);
    // Mode 0 refuses although there is something to save. The false answer is the only sign: the
    // error keeps its 7 and the delegate is not told, so callers cannot count on an error being
    // filled in.
    EXPECT_FALSE(QYLPDFOSDocumentAnnotations::saveChangedAnnotationsWithError(doc, &error));
    EXPECT_EQ(error.code(), 7);
    EXPECT_EQ(delegate->saved + delegate->failed, 0);

    doc->setAnnotationSaveMode(1);
    // The annotation refused under mode 0 was still marked as changed, so this save finds it
    // without its being added again and reports once.
    EXPECT_TRUE(QYLPDFOSDocumentAnnotations::saveChangedAnnotationsWithError(doc, &error));
    EXPECT_EQ(delegate->saved, 1);
}
