// QYLPDFPage on real PDF files and the real cache database: annotation lists by kind, the
// rows they leave, add/update/remove with their notices, hit testing and reply threads.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "model/QYLAnnotationHitPath.h"
#include "model/QYLDatabase.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"

#include <QFileInfo>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace PdfFixtures;

// First-page annotations of a fixture file are objects 5, 6, 7, … in their order.
constexpr int kFirstAnnotObject = 5;

// One row of the annotation table. An index of -1 marks a row outside the page's list, such as a
// popup or a deleted annotation, and state 0 is a row unchanged from the file. The defaulted
// comparison lets whole lists of rows be compared at once.
struct Row {
    QString id;
    qint64 index;
    int state;
    bool operator==(const Row &o) const = default;
};

// The helpers write small files and read the cache rows back, so a test can compare three views of
// one page: the lists in memory, the rows in the database and the lists of a later document on the
// same file.
class PDFPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
    }
    // The hit path provider is static and would carry over into the next test. It is reset here
    // and not at the end of the test that sets it, because TearDown also runs after a failed
    // ASSERT.
    void TearDown() override { QYLAnnotationHitPath::setProvider({}); }

    // The annotations go on the first page and further pages stay empty. Two files in one test
    // need different names, since the same name would overwrite the first.
    QString write(const QList<QByteArray> &annotations, const QString &name = QStringLiteral("p.pdf"), int pages = 1)
    {
        DocumentSpec spec;
        spec.pages.clear();
        for (int i = 0; i < pages; ++i) spec.pages << PageSpec();
        spec.pages[0].annotations = annotations;
        const QString path = AppPaths::documents() + QLatin1Char('/') + name;
        EXPECT_TRUE(writePdf(path, spec));
        return path;
    }

    // The page's rows as another connection reads them, by position.
    static QList<Row> rows(const QYLPDFDocumentPtr &doc, qint64 page)
    {
        QList<Row> out;
        // A connection of its own sees what has been committed to the file, not what the
        // document's manager may hold in memory. If the file cannot be opened the list is empty,
        // so a check for no rows does not by itself prove that the database was read.
        auto db = QYLDatabase::open(doc->dbManager()->path(), false);
        if (!db) return out;
        // Rows outside the numbering have the index -1 and so come first. They share that index,
        // and the ID as second key gives them a fixed order, which is the order of text and not of
        // numbers.
        db->executeQuery(QStringLiteral("SELECT annotID, indexInPage, state FROM annotation WHERE pageIndex = ? "
                                        "ORDER BY indexInPage, annotID"),
                         { page }, [&](const QYLDatabaseRow &r) {
                             out.append(Row { r.text(0), r.integer(1), int(r.integer(2)) });
                             return true;
                         });
        return out;
    }

    static QStringList ids(const QList<QYLPDFAnnotationPtr> &list)
    {
        QStringList out;
        for (const auto &a : list) out << a->objectID();
        return out;
    }

    // Turns a position in the list given to write() into the ID that the loaded annotation has:
    // obj(0) is "OBJ-5" and obj(7) is "OBJ-12".
    static QString obj(int k) { return QStringLiteral("OBJ-%1").arg(kFirstAnnotObject + k); }

    // The rectangle is given as origin and size and stored as two corners: QRectF(10, 10, 50, 50)
    // becomes [10 10 60 60]. Qt's top is the smaller y, which in a PDF is the lower edge.
    static QYLPDFAnnotationPtr annotation(const QString &subtype, const QRectF &rect)
    {
        QYLPDFAnnotationPtr a = QYLPDFAnnotation::create(subtype);
        a->setObject(QVariantList { rect.left(), rect.top(), rect.right(), rect.bottom() }, QStringLiteral("Rect"));
        return a;
    }

    // The annotation answered must already have its identity, so add it to the page first.
    // Annotations added in a session share one object number, and the object ID copied into the
    // reference is what tells them apart.
    static QYLPDFAnnotationPtr reply(const QYLPDFAnnotationPtr &to, const char *date)
    {
        QYLPDFAnnotationPtr a = annotation(QStringLiteral("Text"), QRectF(0, 0, 10, 10));
        QYLIndirectObjectPtr ref = QYLIndirectObject::create(to->num(), to->gen());
        ref->setObjectID(to->objectID());
        a->setObject(QVariant::fromValue(ref), QStringLiteral("IRT"));
        a->setObject(QString::fromLatin1(date), QStringLiteral("CreationDate"));
        return a;
    }
};

// Records the notices of one document in order.
class NoticeLog {
public:
    // The observers hold a pointer to this log, so it must stay where it was made and not be
    // copied or moved. They listen to one document's notification object, and notices of other
    // documents do not enter the log.
    explicit NoticeLog(const QYLPDFDocumentPtr &doc)
    {
        for (const char *name : { kQYLPDFPageDidAddAnnotationNotification, kQYLPageAnnotationChanged,
                                  kQYLPDFPageDidRemoveAnnotationNotification, kQYLPDFDocumentFirstPageChanged }) {
            m_tokens.emplace_back(NotificationCenter::defaultCenter().addObserver(
                QString::fromLatin1(name), doc->notificationObject(), [this](const QYLNotification &n) {
                    QString entry = n.name;
                    if (n.userInfo.contains(QStringLiteral("page"))) {
                        // The exact type is checked because toInt() would also convert a 64-bit
                        // number or a string and so hide a change in what the notice carries.
                        EXPECT_EQ(n.userInfo.value(QStringLiteral("page")).metaType(), QMetaType::fromType<int>());
                        // A notice with a page is logged as name and page number, as in
                        // "kQYLPageAnnotationChanged:0"; one without a page is logged by its name
                        // alone.
                        entry += QLatin1Char(':') + QString::number(n.userInfo.value(QStringLiteral("page")).toInt());
                    }
                    m_names << entry;
                }));
        }
    }
    // Hands out the entries and leaves the log empty, so each check covers the notices since the
    // one before it.
    QStringList take() { return std::exchange(m_names, {}); }

private:
    std::vector<QYLObserverToken> m_tokens;
    QStringList m_names;
};

} // namespace

// Loading ------------------------------------------------------------------------------------

TEST_F(PDFPageTest, AnnotationsAreFiledByKindAndPopupsOnlyRecorded)
{
    const QString path = write({
        "<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] >>",                 // 0
        "<< /Type /Annot /Subtype /Popup /Rect [100 100 200 200] >>",               // 1
        "<< /Type /Annot /Subtype /Highlight /Rect [10 100 90 120] >>",             // 2
        "<< /Type /Annot /Subtype /Ink /InkHighlighter (X) /Rect [0 0 5 5] >>",     // 3
        "<< /Type /Annot /Subtype /Link /Rect [300 300 350 320] >>",                // 4
        "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [400 400 500 420] >>",      // 5
        "<< /Type /Annot /Subtype /Text /IRT 5 0 R /Rect [20 20 30 30] >>",         // 6
        "<< /Type /Annot /Subtype /Caret /Rect [1 1 2 2] >>",                       // 7
        "<< /Type /Annot /Subtype /Circle /Rect [70 70 90 90] >>",                  // 8
    });
    auto doc = QYLPDFDocument::create(path);
    const QYLPDFPagePtr page = doc->loadPage(0);
    EXPECT_FALSE(page->isLoaded());
    EXPECT_TRUE(page->linkAnnotations().isEmpty());   // not loaded by asking

    // The popup, obj(1), and the caret, obj(7), are left out. The other seven keep the order of
    // the file, whatever kind they are filed under.
    const QStringList listed { obj(0), obj(2), obj(3), obj(4), obj(5), obj(6), obj(8) };
    EXPECT_EQ(ids(page->annotations()), listed);
    EXPECT_EQ(ids(page->graphicAnnotations()), (QStringList { obj(0), obj(8) }));
    // The Ink annotation is filed here because of its InkHighlighter entry. In the same way the
    // Text annotation counts as a comment below because it has an IRT entry, which points to
    // object 5, the square.
    EXPECT_EQ(ids(page->markupAnnotations()), (QStringList { obj(2), obj(3) }));
    EXPECT_EQ(ids(page->linkAnnotations()), QStringList { obj(4) });
    EXPECT_EQ(ids(page->widgetAnnotations()), QStringList { obj(5) });
    EXPECT_EQ(ids(page->commentAnnotations()), QStringList { obj(6) });
    for (const auto &a : page->annotations()) {
        EXPECT_EQ(a->page(), page);
        EXPECT_EQ(a->pageNo(), 0);
        EXPECT_TRUE(a->isInPDFFile());
    }
    // Rows: listed annotations at their list positions, the others outside the numbering.
    const QList<Row> recorded = rows(doc, 0);
    QList<Row> expected { { obj(7), -1, 0 }, { obj(1), -1, 0 } };   // "OBJ-12" sorts before "OBJ-6"
    // The positions count listed annotations and not the file's entries: the highlight is third in
    // the file but has index 1, because the popup before it takes no number.
    for (int k = 0; k < listed.size(); ++k) expected << Row { listed[k], k, 0 };
    EXPECT_EQ(recorded, expected);
    // Loading wrote nine rows, but unchanged ones do not count as work left over.
    EXPECT_FALSE(doc->hasUnsavedChangeLastSession());

    // From the cache the same lists come back, popups still left out.
    page->reloadAnnotations();
    EXPECT_FALSE(page->isLoaded());
    // Asking again after the reload reads the rows instead of the file. The order therefore rests
    // on the stored index, and the popup and the caret must be kept out by their -1.
    EXPECT_EQ(ids(page->annotations()), listed);
    EXPECT_EQ(ids(page->commentAnnotations()), QStringList { obj(6) });
    EXPECT_EQ(rows(doc, 0), expected);
    for (const auto &a : page->annotations()) EXPECT_TRUE(a->isInPDFFile()) << a->objectID().toStdString();
    // A later run reads the same page from the cache alone; its objects are still the file's.
    auto later = QYLPDFDocument::create(path);
    for (const auto &a : later->loadPage(0)->annotations()) EXPECT_TRUE(a->isInPDFFile()) << a->objectID().toStdString();
    const QYLPDFAnnotationPtr added = annotation(QStringLiteral("Square"), QRectF(0, 0, 5, 5));
    ASSERT_TRUE(later->loadPage(0)->addAnnotation(added));
    later->loadPage(0)->reloadAnnotations();
    // The added square has the last position, so it is the last in the list. It exists in the
    // cache alone, and reading it from there must not make it look like one of the file's objects.
    EXPECT_FALSE(later->loadPage(0)->annotations().constLast()->isInPDFFile());
}

// Positions must stay free of gaps and repeats through any mix of changes, since a reload orders
// the page by them. The test mixes removes, adds and an update, then compares the list with the
// rows, with a reload and with a later document.
TEST_F(PDFPageTest, OneNumberingSurvivesRemovesAddsAndReloads)
{
    const QString path = write({
        "<< /Type /Annot /Subtype /Popup /Rect [0 0 1 1] >>",
        "<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] >>",
        "<< /Type /Annot /Subtype /FileAttachment /Rect [0 0 1 1] >>",
        "<< /Type /Annot /Subtype /Circle /Rect [70 70 90 90] >>",
        "<< /Type /Annot /Subtype /Line /Rect [100 100 150 150] >>",
    });
    QStringList order;
    {
        auto doc = QYLPDFDocument::create(path);
        const QYLPDFPagePtr page = doc->loadPage(0);
        ASSERT_EQ(ids(page->annotations()), (QStringList { obj(1), obj(3), obj(4) }));
        // The list goes from Square, Circle, Line to Circle, Line. Adding the Ink makes it Circle,
        // Line, Ink, so the next removal at position 1 takes the Line.
        ASSERT_TRUE(page->removeAnnotation(page->annotations().at(0)));
        const QYLPDFAnnotationPtr added = annotation(QStringLiteral("Ink"), QRectF(5, 5, 10, 10));
        ASSERT_TRUE(page->addAnnotation(added));
        ASSERT_TRUE(page->removeAnnotation(page->annotations().at(1)));   // the Line
        const QYLPDFAnnotationPtr second = annotation(QStringLiteral("Square"), QRectF(200, 200, 10, 10));
        ASSERT_TRUE(page->addAnnotation(second));
        QYLPDFAnnotationPtr circle = page->annotations().at(0);
        circle->setObject(QVariantList { 1.0, 0.0, 0.0 }, QStringLiteral("C"));
        // An update must leave the annotation in its place: the Circle is still first afterwards,
        // before the two added ones.
        ASSERT_TRUE(page->updateAnnotation(circle));
        order = ids(page->annotations());
        ASSERT_EQ(order, (QStringList { obj(3), added->objectID(), second->objectID() }));

        // Each listed annotation's row carries its list position.
        for (const Row &r : rows(doc, 0)) {
            // A deleted row stays in the table, so that the deletion is known later, but it gives
            // up its position. Here the Square and the Line expect -1, as do the popup and the
            // file attachment, which were never listed.
            const qint64 expectedIndex = r.state != QYLCacheState::Deleted && order.contains(r.id) ? order.indexOf(r.id) : -1;
            EXPECT_EQ(r.index, expectedIndex) << r.id.toStdString();
        }
        page->reloadAnnotations();
        EXPECT_EQ(ids(page->annotations()), order);
    }
    // A later run on the unchanged file loads the same page from the cache.
    auto doc = QYLPDFDocument::create(path);
    EXPECT_TRUE(doc->hasUnsavedChangeLastSession());
    EXPECT_EQ(ids(doc->loadPage(0)->annotations()), order);
}

TEST_F(PDFPageTest, PageLoadedWithoutRecordingRecordsItselfBeforeItsFirstChange)
{
    const QString path = write({ "<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] >>",
                                 "<< /Type /Annot /Subtype /Popup /Rect [0 0 1 1] >>" });
    QString added;
    {
        auto doc = QYLPDFDocument::create(path);
        const QYLPDFPagePtr page = doc->loadPage(0);
        // Fills the lists from the file and writes no rows, as a thumbnail does.
        page->loadAnnotationsAndCache(false);
        EXPECT_TRUE(rows(doc, 0).isEmpty());
        const QYLPDFAnnotationPtr a = annotation(QStringLiteral("Circle"), QRectF(100, 100, 20, 20));
        ASSERT_TRUE(page->addAnnotation(a));
        added = a->objectID();
        // The file's own annotations were recorded first, as unchanged rows, and the new one after
        // them. If the new row stood alone, the page would count as cached with a single
        // annotation, and the next document would lose the square.
        EXPECT_EQ(rows(doc, 0), (QList<Row> { { obj(1), -1, 0 }, { obj(0), 0, 0 }, { added, 1, 1 } }));
    }
    auto doc = QYLPDFDocument::create(path);
    EXPECT_EQ(ids(doc->loadPage(0)->annotations()), (QStringList { obj(0), added }));
}

TEST_F(PDFPageTest, EngineReloadDropsTheLoadedLists)
{
    auto doc = QYLPDFDocument::create(write({ "<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] >>" }));
    const QYLPDFPagePtr page = doc->loadPage(0);
    ASSERT_EQ(page->annotations().size(), 1);
    auto other = QYLPDFDocument::create(write({}, QStringLiteral("other.pdf")));
    // A reload of another document's engine must not touch this page. Posting it first shows that
    // the page listens for its own document alone.
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLPDFEngineReloadedNotification), other->notificationObject());
    EXPECT_TRUE(page->isLoaded());
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kQYLPDFEngineReloadedNotification), doc->notificationObject());
    // The notice is handled before post returns. It drops the lists without loading them again;
    // the next question for the annotations does that.
    EXPECT_FALSE(page->isLoaded());
    EXPECT_EQ(page->annotations().size(), 1);
}

// Changes -------------------------------------------------------------------------------------

TEST_F(PDFPageTest, ChangesOnTheFirstPageAnnounceInOrder)
{
    auto doc = QYLPDFDocument::create(write({}, QStringLiteral("p.pdf"), 2));
    NoticeLog log(doc);
    const QYLPDFPagePtr first = doc->loadPage(0);
    const QYLPDFAnnotationPtr a = annotation(QStringLiteral("Square"), QRectF(10, 10, 50, 50));
    ASSERT_TRUE(first->addAnnotation(a));
    // The first-page notice comes before the page's own notice when an annotation is added, but
    // after it when one is updated or removed. Observers may depend on this order, so the whole
    // list is compared.
    EXPECT_EQ(log.take(), (QStringList { "QYLPDFDocumentFirstPageChanged", "QYLPDFPageDidAddAnnotationNotification:0" }));
    a->setObject(2.0, QStringLiteral("CA"));
    ASSERT_TRUE(first->updateAnnotation(a));
    EXPECT_EQ(log.take(), (QStringList { "kQYLPageAnnotationChanged:0", "QYLPDFDocumentFirstPageChanged" }));
    ASSERT_TRUE(first->removeAnnotation(a));
    // Removing announces a change of the annotation as well as the removal, which makes three
    // notices on the first page.
    EXPECT_EQ(log.take(), (QStringList { "kQYLPageAnnotationChanged:0", "QYLPDFPageDidRemoveAnnotationNotification:0",
                                         "QYLPDFDocumentFirstPageChanged" }));

    const QYLPDFPagePtr second = doc->loadPage(1);
    const QYLPDFAnnotationPtr b = annotation(QStringLiteral("Circle"), QRectF(10, 10, 50, 50));
    ASSERT_TRUE(second->addAnnotation(b));
    b->setObject(1.0, QStringLiteral("CA"));
    ASSERT_TRUE(second->updateAnnotation(b));
    ASSERT_TRUE(second->removeAnnotation(b));
    // The same three calls on the second page leave out the first-page notices. Four remain: one
    // for the add, one for the update and two for the removal.
    EXPECT_EQ(log.take(), (QStringList { "QYLPDFPageDidAddAnnotationNotification:1", "kQYLPageAnnotationChanged:1",
                                         "kQYLPageAnnotationChanged:1", "QYLPDFPageDidRemoveAnnotationNotification:1" }));
    // Calls that do not apply announce nothing.
    EXPECT_FALSE(second->removeAnnotation(b));
    EXPECT_FALSE(second->updateAnnotation(b));
    EXPECT_TRUE(log.take().isEmpty());
}

TEST_F(PDFPageTest, AddingGivesNewAnnotationsAnIdentityAndKeepsAnExistingOne)
{
    auto doc = QYLPDFDocument::create(write({ "<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] >>" }));
    const QYLPDFPagePtr page = doc->loadPage(0);
    EXPECT_FALSE(doc->hasChange());
    const QYLPDFAnnotationPtr fresh = annotation(QStringLiteral("Widget"), QRectF(10, 10, 50, 50));
    ASSERT_TRUE(page->addAnnotation(fresh));
    // A new ID is a UUID written with its dashes but without braces: 32 hex digits and 4 dashes
    // make 36 characters.
    EXPECT_EQ(fresh->objectID().size(), 36);
    EXPECT_EQ(fresh->num(), QYLNewObjectNumber);
    EXPECT_EQ(fresh->gen(), 0);
    // Once its row is written the annotation itself counts as neither new nor changed, while the
    // document does have a change. The two questions are answered apart from each other.
    EXPECT_FALSE(fresh->isNew());
    EXPECT_FALSE(fresh->hasChange());
    EXPECT_TRUE(doc->hasChange());
    // A widget added through the page is filed with the graphics.
    EXPECT_TRUE(page->graphicAnnotations().contains(fresh));
    EXPECT_FALSE(page->widgetAnnotations().contains(fresh));

    // An undo brings back a removed annotation with its identity.
    const QYLPDFAnnotationPtr existing = page->annotations().at(0);
    // Adding the removed annotation again puts it at the end of the list and not back at its old
    // place, so the order becomes the fresh one and then OBJ-5.
    ASSERT_TRUE(page->removeAnnotation(existing));
    ASSERT_TRUE(page->addAnnotation(existing));
    EXPECT_EQ(existing->objectID(), obj(0));
    EXPECT_EQ(existing->num(), kFirstAnnotObject);
    EXPECT_EQ(ids(page->annotations()), (QStringList { fresh->objectID(), obj(0) }));
    const QList<Row> r = rows(doc, 0);
    // The row that was marked deleted is now marked as added, with the new position 1. It does not
    // return to unchanged, although the object is still the file's.
    EXPECT_TRUE(r.contains(Row { obj(0), 1, QYLCacheState::Added }));
    // Adding what is already listed changes nothing.
    EXPECT_FALSE(page->addAnnotation(existing));
    EXPECT_EQ(page->annotations().size(), 2);
}

TEST_F(PDFPageTest, UpdateStampsAuthorAndTimeExceptOnWidgets)
{
    auto doc = QYLPDFDocument::create(write({ "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [10 10 60 60] >>",
                                              "<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] >>" }));
    const QYLPDFPagePtr page = doc->loadPage(0);
    // Asking for the widgets loads the page here, so the list can be indexed at once. The link
    // list does not do this: it stays empty until the page has been loaded in another way.
    const QYLPDFAnnotationPtr widget = page->widgetAnnotations().at(0);
    const QYLPDFAnnotationPtr square = page->graphicAnnotations().at(0);

    EXPECT_FALSE(page->updateAnnotation(square));   // no change made
    widget->setObject(QStringLiteral("typed"), QStringLiteral("V"));
    ASSERT_TRUE(page->updateAnnotation(widget));
    // On a form field T is the field's name, so an author written there would rename the field.
    EXPECT_FALSE(widget->objectForKey(QStringLiteral("T")).isValid());
    EXPECT_FALSE(widget->objectForKey(QStringLiteral("M")).isValid());
    square->setObject(3.0, QStringLiteral("CA"));
    ASSERT_TRUE(page->updateAnnotation(square));
    EXPECT_FALSE(QYLPDFValue::content(square->objectForKey(QStringLiteral("T"))).isEmpty());
    // PDF dates are strings that begin with "D:", as in D:20240105000000.
    EXPECT_TRUE(QYLPDFValue::content(square->objectForKey(QStringLiteral("M"))).startsWith(QStringLiteral("D:")));
    EXPECT_EQ(rows(doc, 0), (QList<Row> { { obj(0), 0, QYLCacheState::Updated }, { obj(1), 1, QYLCacheState::Updated } }));
    EXPECT_TRUE(doc->hasUnsavedChangeLastSession());
}

// The row is written before anything else changes. When the write fails, the lists, the
// annotation's page, the notices and the document's change flag must all be as they were before
// the call.
TEST_F(PDFPageTest, FailedRowWriteListsNothingAndTellsTheCaller)
{
    auto doc = QYLPDFDocument::create(write({ "<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] >>" }));
    const QYLPDFPagePtr page = doc->loadPage(0);
    ASSERT_EQ(page->annotations().size(), 1);
    NoticeLog log(doc);

    // An object number the cache cannot store.
    const QYLPDFAnnotationPtr bad = annotation(QStringLiteral("Circle"), QRectF(0, 0, 10, 10));
    bad->setObjectID(QStringLiteral("BAD"));
    // The value needs more than 32 bits. The cast comes before the shift because shifting a 32-bit
    // int by 40 places is undefined.
    bad->setNum(qint64(1) << 40);
    QYLError error;
    EXPECT_FALSE(page->addAnnotation(bad, &error));
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(page->annotations().size(), 1);
    EXPECT_FALSE(page->graphicAnnotations().contains(bad));
    EXPECT_FALSE(bad->page());
    EXPECT_TRUE(log.take().isEmpty());
    EXPECT_FALSE(doc->hasChange());

    // A closed database fails every write: nothing is listed, removed or announced.
    doc->dbManager()->close();
    const QYLPDFAnnotationPtr good = annotation(QStringLiteral("Circle"), QRectF(0, 0, 10, 10));
    // The error is emptied before each call, so the check after it cannot be satisfied by the
    // error of the call before.
    error = QYLError();
    EXPECT_FALSE(page->addAnnotation(good, &error));
    EXPECT_FALSE(error.isNull());
    // The page was loaded before the database was closed, so its list is answered from memory.
    const QYLPDFAnnotationPtr existing = page->annotations().at(0);
    error = QYLError();
    EXPECT_FALSE(page->removeAnnotation(existing, &error));
    EXPECT_FALSE(error.isNull());
    existing->setObject(1.0, QStringLiteral("CA"));
    EXPECT_FALSE(page->updateAnnotation(existing));
    EXPECT_TRUE(existing->hasChange());   // still to be recorded
    EXPECT_EQ(page->annotations(), QList<QYLPDFAnnotationPtr> { existing });
    EXPECT_TRUE(log.take().isEmpty());
    EXPECT_FALSE(doc->hasChange());
}

TEST_F(PDFPageTest, ListsHandedOutAreSnapshots)
{
    auto doc = QYLPDFDocument::create(write({}));
    const QYLPDFPagePtr page = doc->loadPage(0);
    // Taken while the page was empty and compared again at the end: adding 40 annotations must not
    // show in a list handed out earlier.
    const QList<QYLPDFAnnotationPtr> before = page->annotations();
    std::atomic<bool> done { false };
    std::thread reader([&] {
        while (!done) {
            // The loop walks over its own copy of the list while the test's thread adds and
            // removes. A list shared by reference could change under the loop.
            for (const auto &a : page->annotations()) EXPECT_TRUE(a);
            page->annotationsAtPoint(QPointF(20, 20));
        }
    });
    for (int k = 0; k < 40; ++k) {
        const QYLPDFAnnotationPtr a = annotation(QStringLiteral("Square"), QRectF(k, k, 30, 30));
        EXPECT_TRUE(page->addAnnotation(a));
        if (k % 3 == 0) {
            EXPECT_TRUE(page->removeAnnotation(a));
        }
    }
    // The flag ends the reader's loop, and the join must come before the test ends, because the
    // reader uses locals of this test.
    done = true;
    reader.join();
    EXPECT_TRUE(before.isEmpty());
    // Of the numbers 0 to 39, 14 can be divided by three (0, 3, up to 39). Those annotations were
    // removed again, and 40 - 14 = 26 remain.
    EXPECT_EQ(page->annotations().size(), 26);
}

// Hit test ----------------------------------------------------------------------------------

TEST_F(PDFPageTest, HitTestOrderAndItsThirtyPointMargin)
{
    const QString path = write({
        "<< /Type /Annot /Subtype /Text /Rect [100 100 120 120] >>",       // 0: sticky note, drawn last
        "<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] >>",     // 1
        "<< /Type /Annot /Subtype /Circle /Rect [150 150 250 250] >>",     // 2
        "<< /Type /Annot /Subtype /Link /Rect [150 150 160 160] >>",       // 3
        "<< /Type /Annot /Subtype /Highlight /Rect [100 150 300 170] >>",  // 4
        "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [100 100 300 300] >>", // 5: never hit
    });
    auto doc = QYLPDFDocument::create(path);
    const QYLPDFPagePtr page = doc->loadPage(0);
    // Before the page is loaded, the links are not searched.
    EXPECT_EQ(ids(page->annotationsAtPoint(QPointF(155, 155))), (QStringList { obj(2), obj(1), obj(4) }));
    // This is the drawing order, in which the sticky note comes after the shapes although it is
    // first in the file. Asking for it also loads the page, so from here on the links are searched
    // too.
    EXPECT_EQ(ids(page->orderedGraphicAnnots()), (QStringList { obj(1), obj(2), obj(0) }));
    // The link comes first, then the shapes from the top one down, which is the drawing order
    // reversed, then the highlight. The widget covers this point as well and is not reported.
    EXPECT_EQ(ids(page->annotationsAtPoint(QPointF(155, 155))), (QStringList { obj(3), obj(2), obj(1), obj(4) }));
    EXPECT_EQ(ids(page->annotationsAtPoint(QPointF(110, 110))), (QStringList { obj(0), obj(1) }));
    EXPECT_TRUE(page->annotationsAtPoint(QPointF(400, 400)).isEmpty());

    // The margin: with the base path (the Rect) a point 25 outside is not hit; with a path
    // reaching further it is, but 31 outside never is.
    EXPECT_TRUE(page->annotationsAtPoint(QPointF(75, 130)).isEmpty());
    // The provider replaces the path used for the hit test. This one grows the bounding box by 40
    // points on each side, more than the margin of 30, so that the margin becomes the limit. An
    // annotation without a base path still has none.
    QYLAnnotationHitPath::setProvider([](const QYLPDFAnnotation &a) -> std::optional<QPainterPath> {
        std::optional<QPainterPath> p = QYLAnnotationHitPath::basePath(a);
        if (!p) return p;
        QPainterPath grown;
        grown.addRect(p->boundingRect().adjusted(-40, -40, 40, 40));
        return grown;
    });
    // The point is 25 to the left of the three annotations that start at x = 100, and for the
    // highlight it is also 20 below its lower edge at y = 150; both are within 30. The circle and
    // the link start at x = 150, 75 away, and are not hit.
    EXPECT_EQ(ids(page->annotationsAtPoint(QPointF(75, 130))), (QStringList { obj(0), obj(1), obj(4) }));
    // The grown paths reach to x = 60, so the point at 69 lies inside them. It is still refused,
    // being 31 away from the edge at 100. The next check does the same on the right, 31 beyond the
    // highlight's edge at 300.
    EXPECT_TRUE(page->annotationsAtPoint(QPointF(69, 130)).isEmpty());
    EXPECT_TRUE(page->annotationsAtPoint(QPointF(331, 160)).isEmpty());
}

// Replies -------------------------------------------------------------------------------------

TEST_F(PDFPageTest, ReplyThreadCollectsRepliesToRepliesInDateOrder)
{
    auto doc = QYLPDFDocument::create(write({ "<< /Type /Annot /Subtype /Square /Rect [10 10 60 60] >>",
                                              "<< /Type /Annot /Subtype /Text /IRT 5 0 R /CreationDate (D:20240105000000) /Rect [0 0 5 5] >>" }));
    const QYLPDFPagePtr page = doc->loadPage(0);
    // Before the page is loaded no reply is known.
    const QYLPDFAnnotationPtr probe = annotation(QStringLiteral("Square"), QRectF(10, 10, 50, 50));
    // The probe carries the square's ID, so a reply to it exists in the file. The answer is still
    // empty, because looking for replies does not load the page.
    probe->setObjectID(obj(0));
    EXPECT_TRUE(page->loadCommentForAnnotation(probe).isEmpty());
    const QYLPDFAnnotationPtr root = page->graphicAnnotations().at(0);
    const QYLPDFAnnotationPtr fileReply = page->commentAnnotations().at(0);
    const QYLPDFAnnotationPtr other = annotation(QStringLiteral("Circle"), QRectF(100, 100, 10, 10));
    ASSERT_TRUE(page->addAnnotation(other));

    // The dates do not follow the order of adding, so a thread listed in that order would fail the
    // check below.
    const QYLPDFAnnotationPtr a = reply(root, "D:20240103000000");
    ASSERT_TRUE(page->addAnnotation(a));
    const QYLPDFAnnotationPtr b = reply(a, "D:20240101000000");         // a reply to a reply
    ASSERT_TRUE(page->addAnnotation(b));
    const QYLPDFAnnotationPtr c = reply(other, "D:20240102000000");     // another thread
    ASSERT_TRUE(page->addAnnotation(c));
    const QYLPDFAnnotationPtr d = reply(fileReply, "D:20240104000000"); // a reply to the file's reply
    ASSERT_TRUE(page->addAnnotation(d));

    // The thread is one flat list sorted by creation date, from the 1st to the 5th of January
    // without the 2nd, which belongs to the other thread. Depth plays no part: b comes before a,
    // although it answers a.
    EXPECT_EQ(page->loadCommentForAnnotation(root), (QList<QYLPDFAnnotationPtr> { b, a, d, fileReply }));
    EXPECT_EQ(page->loadCommentForAnnotation(other), QList<QYLPDFAnnotationPtr> { c });
    EXPECT_TRUE(root->hasComment());
    EXPECT_TRUE(other->hasComment());
    EXPECT_FALSE(a->hasComment());   // a reply never counts as commented
    const QYLPDFAnnotationPtr lonely = annotation(QStringLiteral("Line"), QRectF(0, 0, 10, 10));
    ASSERT_TRUE(page->addAnnotation(lonely));
    EXPECT_FALSE(lonely->hasComment());
    EXPECT_TRUE(page->loadCommentForAnnotation(lonely).isEmpty());

    // Replies come back from the cache with their thread.
    page->reloadAnnotations();
    page->annotations();
    QList<QYLPDFAnnotationPtr> reloaded;
    for (const auto &x : page->annotations()) {
        // The annotation is found by its ID, because the list was read again from the cache and
        // root is the object from before the reload.
        if (x->objectID() == root->objectID()) reloaded = page->loadCommentForAnnotation(x);
    }
    // The two levels of replies are put together again from the stored references. For replies
    // added in the session that rests on the object ID in the reference, since their object
    // numbers are alike.
    EXPECT_EQ(ids(reloaded), (QStringList { b->objectID(), a->objectID(), d->objectID(), fileReply->objectID() }));
}
