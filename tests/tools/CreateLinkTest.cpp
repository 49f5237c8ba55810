// The create-link screen over real documents: the rows it shows for each page, what it reads
// from an existing link, and what Done writes (read back from a saved copy of the file).
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "PDFEngines/QYLLinkAction.h"
#include "model/QYLAnnotationBuilder.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/DeviceProfile.h"
#include "tools/QYLCreateLinkController.h"
#include "widgets/QYLSwitch.h"
#include "widgets/QYLTextField.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using PdfFixtures::DocumentSpec;
using PdfFixtures::PageSpec;

// Writes small PDFs into a temporary directory, opens the link screen on a page and works its
// rows, fields and buttons. Section 0 holds the visibility switch, section 1 the page targets and
// section 2 the web address. The screen keeps the choices to itself until Done writes them into
// the annotation as a border and an action. To see what reached the file, a test then calls
// savedLink, which relies on the path set by open, so open has to come first.
class CreateLink : public ::testing::Test {
protected:
    // A failed assertion in SetUp keeps the test body from running, so no test works with a
    // missing directory.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        DeviceProfile profile = DeviceProfile::current();
        profile.idiom = DeviceProfile::Idiom::Tablet;
        DeviceProfile::setCurrent(profile);
    }
    void TearDown() override { DeviceProfile::resetToMachine(); }

    // A document of `count` pages; the links given are on page 0.
    std::shared_ptr<QYLPDFDocument> open(int count, const QList<QByteArray> &links = {})
    {
        DocumentSpec spec;
        // Drops whatever pages a new spec starts with, so that the count alone decides how many
        // there are.
        spec.pages.clear();
        for (int i = 0; i < count; ++i) {
            PageSpec page;
            page.text = QStringLiteral("Page %1").arg(i + 1);
            if (i == 0) page.annotations = links;
            spec.pages << page;
        }
        // The counter gives each file a name of its own, and the copies made by savedLink draw
        // from it too.
        path = dir.filePath(QStringLiteral("doc%1.pdf").arg(++serial));
        if (!PdfFixtures::writePdf(path, spec)) return nullptr;
        return QYLPDFDocument::create(path);
    }
    // Puts a link on the page before the screen opens, as create mode expects one to work on. The
    // check is an EXPECT because a fatal assertion cannot be used in a function that returns a
    // value.
    QYLPDFAnnotationPtr newLink(const QYLPDFPagePtr &page)
    {
        QYLPDFAnnotationPtr link = QYLAnnotationBuilder::linkAnnotationWithRect(QRectF(100, 100, 80, 20), QVariant(), nullptr,
                                                                                 QYLColor::rgb(0, 0, 1), 1);
        EXPECT_TRUE(page->addAnnotation(link));
        return link;
    }
    // Takes the first link in the page's order and answers null when there is none, which callers
    // assert on.
    static QYLPDFAnnotationPtr firstLink(const QYLPDFPagePtr &page)
    {
        for (const QYLPDFAnnotationPtr &a : page->annotations())
            if (a->subtypeName() == QLatin1String("Link")) return a;
        return nullptr;
    }
    // Saves a copy of the document and reads its first link back from the file.
    QYLPDFAnnotationPtr savedLink(const std::shared_ptr<QYLPDFDocument> &document)
    {
        EXPECT_TRUE(document->saveChange(1));
        // Opening a copy under another name makes a second document read the saved bytes, so the
        // values cannot come from the memory of the first.
        const QString copy = dir.filePath(QStringLiteral("copy%1.pdf").arg(++serial));
        EXPECT_TRUE(QFile::copy(path, copy));
        // Held by the fixture so that the copy stays open while a test examines the link and looks
        // up page objects in it. The next call replaces it.
        reread = QYLPDFDocument::create(copy);
        if (!reread) return nullptr;
        return firstLink(reread->loadPage(0));
    }
    // Follows a reference if the action is stored as an object of its own, so both ways of storing
    // it read alike.
    static QVariantMap action(const QYLPDFAnnotationPtr &link)
    {
        return QYLPDFValue::resolved(link->objectForKey(QStringLiteral("A"))).toMap();
    }
    static QString nameOf(const QVariant &v) { return QYLPDFValue::content(QYLPDFValue::resolved(v)); }

    // Deletes its files when destroyed. Members go in reverse order, so the reread document is
    // released before the directory.
    QTemporaryDir dir;
    QString path;
    int serial = 0;
    std::shared_ptr<QYLPDFDocument> reread;
};

TEST_F(CreateLink, TheTargetRowsFollowTheCurrentPage)
{
    // The page counts from 0, while the texts in the fields count from 1.
    struct Case { int count; int page; int rows; QString row3; QString field3; };
    // A page in the middle has both neighbours and so a fifth row; the first page has no previous
    // one and the last no next one, which leaves four. With the fifth page of ten, row 3 leads to
    // 6. A document of one page counts as being at its end and offers the previous page.
    const Case cases[] = {
        { 10, 0, 4, QStringLiteral("Go to next page"), QStringLiteral("2") },
        { 10, 4, 5, QStringLiteral("Go to next page"), QStringLiteral("6") },
        { 10, 9, 4, QStringLiteral("Go to previous page"), QStringLiteral("9") },
        { 1, 0, 4, QStringLiteral("Go to previous page"), QStringLiteral("0") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("page %1 of %2").arg(c.page + 1).arg(c.count).toStdString());
        const auto document = open(c.count);
        ASSERT_TRUE(document);
        QYLCreateLinkController screen(document->loadPage(c.page), newLink(document->loadPage(c.page)), false, c.count);
        EXPECT_EQ(screen.windowTitle(), QStringLiteral("Create Link"));
        EXPECT_EQ(screen.numberOfSections(), 3);
        EXPECT_EQ(screen.titleForHeaderInSection(0), QStringLiteral("Link Appearance"));
        EXPECT_EQ(screen.titleForHeaderInSection(1), QStringLiteral("Link Action"));
        ASSERT_EQ(screen.numberOfRowsInSection(1), c.rows);
        EXPECT_EQ(screen.rowLabel(1, 0), QStringLiteral("Go to page (Tap here to select)"));
        EXPECT_EQ(screen.rowFieldText(1, 0), QString::number(c.page + 1));
        EXPECT_EQ(screen.pageField()->text(), QString::number(c.page + 1));
        EXPECT_EQ(screen.rowFieldText(1, 1), QStringLiteral("1"));
        EXPECT_EQ(screen.rowFieldText(1, 2), QString::number(c.count));
        EXPECT_EQ(screen.rowLabel(1, 3), c.row3);
        EXPECT_EQ(screen.rowFieldText(1, 3), c.field3);
        // A row that does not exist has no widget, so this checks the row's presence as well as
        // its absence.
        EXPECT_EQ(screen.rowWidget(1, 4) != nullptr, c.rows == 5);
        if (c.rows == 5) {
            EXPECT_EQ(screen.rowLabel(1, 4), QStringLiteral("Go to previous page"));
        }
        EXPECT_TRUE(screen.rowChecked(1, 0)) << "a new link starts on its own page";
        EXPECT_FALSE(screen.appearanceSwitch()->isOn()) << "a new link starts invisible";
    }
}

TEST_F(CreateLink, DoneWritesTheBorderAndTheActionThatAreReadBackFromTheFile)
{
    // Create mode, no change: an invisible rectangle to the first page.
    {
        const auto document = open(10);
        ASSERT_TRUE(document);
        const QYLPDFPagePtr page = document->loadPage(0);
        const QYLPDFAnnotationPtr link = newLink(page);
        QYLCreateLinkController screen(page, link, false, 10);
        int answers = 0;
        // The handler must get the same annotation the screen was given and be told that it was
        // not an edit. Counting the calls also catches a handler that runs twice.
        screen.setDoneHandler([&](const QYLPDFAnnotationPtr &l, bool editing) { EXPECT_EQ(l, link); EXPECT_FALSE(editing); ++answers; });
        QTest::mouseClick(screen.doneButton(), Qt::LeftButton);
        EXPECT_EQ(answers, 1);
        const QYLPDFAnnotationPtr saved = savedLink(document);
        ASSERT_TRUE(saved);
        // The third number is the border's width, and 0 is what makes the rectangle invisible. The
        // numbers must also stay integers in the file.
        const QVariantList border = QYLPDFValue::resolved(saved->objectForKey(QStringLiteral("Border"))).toList();
        ASSERT_EQ(border.size(), 3);
        for (const QVariant &v : border) {
            EXPECT_TRUE(QYLPDFValue::isInteger(QYLPDFValue::resolved(v)));
            EXPECT_EQ(QYLPDFValue::resolved(v).toLongLong(), 0);
        }
        const QVariantMap a = action(saved);
        EXPECT_EQ(nameOf(a.value(QStringLiteral("S"))), QStringLiteral("GoTo"));
        EXPECT_TRUE(QYLPDFValue::isName(QYLPDFValue::resolved(a.value(QStringLiteral("S")))));
        const QVariantList dest = QYLPDFValue::resolved(a.value(QStringLiteral("D"))).toList();
        ASSERT_EQ(dest.size(), 2);
        // Taken from the array without resolving it, because the target has to be a reference to
        // the page object and not a page number or a copy of the page.
        const QYLIndirectObjectPtr ref = QYLPDFValue::indirectObject(dest.at(0));
        // Looked up in the reread document, since the object numbers compared must come from the
        // same file.
        const QYLIndirectObjectPtr pageRef = reread->lookupPageRefFromPageNumber(0);
        ASSERT_TRUE(ref && pageRef) << "the target is the page object";
        EXPECT_EQ(ref->num(), pageRef->num());
        EXPECT_EQ(nameOf(dest.at(1)), QStringLiteral("Fit"));
        const auto goTo = QYLLinkAction::linkActionFromActionDict(a);
        ASSERT_TRUE(goTo && goTo->kind() == QYLLinkAction::GoTo);
        // Goes the other way round as well: the action is parsed again and has to lead back to
        // page 0.
        EXPECT_EQ(reread->lookupPageNoFromLinkAction(std::static_pointer_cast<QYLLinkActionGoTo>(goTo)), 0);
    }
    // Edit mode on a visible URI link: the switch on, "Open a URL" checked with the address.
    {
        const auto document = open(3, { "<< /Type /Annot /Subtype /Link /Rect [100 100 200 120] /Border [0 0 1] "
                                        "/A << /S /URI /URI (https://example.org/a) >> >>" });
        ASSERT_TRUE(document);
        const QYLPDFPagePtr page = document->loadPage(0);
        const QYLPDFAnnotationPtr link = firstLink(page);
        ASSERT_TRUE(link);
        QYLCreateLinkController screen(page, link, true, 3);
        EXPECT_EQ(screen.windowTitle(), QStringLiteral("Edit Link"));
        // The width of 1 in the link's border turns the switch on.
        EXPECT_TRUE(screen.appearanceSwitch()->isOn());
        EXPECT_TRUE(screen.rowChecked(2, 0));
        EXPECT_FALSE(screen.rowChecked(1, 0));
        EXPECT_EQ(screen.rowFieldText(2, 0), QStringLiteral("https://example.org/a"));
    }
    // A named next page is checked and written back as it was.
    {
        const auto document = open(3, { "<< /Type /Annot /Subtype /Link /Rect [100 100 200 120] /Border [0 0 0] "
                                        "/A << /S /Named /N /NextPage >> >>" });
        ASSERT_TRUE(document);
        const QYLPDFPagePtr page = document->loadPage(0);
        const QYLPDFAnnotationPtr link = firstLink(page);
        ASSERT_TRUE(link);
        QYLCreateLinkController screen(page, link, true, 3);
        EXPECT_FALSE(screen.appearanceSwitch()->isOn());
        // On the first page row 3 is the next page, so that is the row the named action has to
        // check.
        EXPECT_TRUE(screen.rowChecked(1, 3));
        EXPECT_EQ(screen.rowLabel(1, 3), QStringLiteral("Go to next page"));
        ASSERT_TRUE(screen.done());
        const QYLPDFAnnotationPtr saved = savedLink(document);
        ASSERT_TRUE(saved);
        const QVariantMap a = action(saved);
        EXPECT_EQ(nameOf(a.value(QStringLiteral("S"))), QStringLiteral("Named"));
        // It must remain a PDF name; a string with the same letters would pass the check of its
        // text below.
        EXPECT_TRUE(QYLPDFValue::isName(QYLPDFValue::resolved(a.value(QStringLiteral("N")))));
        EXPECT_EQ(nameOf(a.value(QStringLiteral("N"))), QStringLiteral("NextPage"));
    }
    // A /Dest link changed to a web address gets a URI action and loses /Dest.
    {
        const auto document = open(3, { "<< /Type /Annot /Subtype /Link /Rect [100 100 200 120] /Dest [%PAGE% /Fit] >>" });
        ASSERT_TRUE(document);
        const QYLPDFPagePtr page = document->loadPage(0);
        const QYLPDFAnnotationPtr link = firstLink(page);
        ASSERT_TRUE(link);
        QYLCreateLinkController screen(page, link, true, 3);
        EXPECT_TRUE(screen.rowChecked(1, 0)) << "the destination's page";
        EXPECT_FALSE(screen.appearanceSwitch()->isOn()) << "no /Border: invisible";
        QTest::mouseClick(screen.rowWidget(2, 0), Qt::LeftButton);
        // The click returns while the prompt is still open, which is what lets the test type into
        // it.
        QInputDialog *prompt = screen.urlPrompt();
        ASSERT_TRUE(prompt);
        EXPECT_EQ(prompt->windowTitle(), QStringLiteral("Enter URL for this link"));
        // The spaces on both sides are typed on purpose, to be cut off when the prompt is
        // accepted.
        QTest::keyClicks(prompt->findChild<QLineEdit *>(), QStringLiteral("  https://example.org/b  "));
        QTest::mouseClick(prompt->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        EXPECT_TRUE(screen.rowChecked(2, 0));
        EXPECT_EQ(screen.webLink(), QStringLiteral("https://example.org/b")) << "trimmed";
        // The link had no border and started as off, so this one click turns it on and gives the
        // width of 1 checked at the end.
        QTest::mouseClick(screen.appearanceSwitch(), Qt::LeftButton);
        QTest::mouseClick(screen.doneButton(), Qt::LeftButton);
        const QYLPDFAnnotationPtr saved = savedLink(document);
        ASSERT_TRUE(saved);
        // Left beside the new action, the old destination would give the link two targets.
        EXPECT_TRUE(QYLPDFValue::isNull(saved->objectForKey(QStringLiteral("Dest"))));
        const QVariantMap a = action(saved);
        EXPECT_EQ(nameOf(a.value(QStringLiteral("S"))), QStringLiteral("URI"));
        EXPECT_EQ(QYLPDFValue::resolved(a.value(QStringLiteral("URI"))).toString(), QStringLiteral("https://example.org/b"));
        // Asking for the third entry with value gives an empty variant when the array is too
        // short, which reads as 0 and fails the check without stopping the program.
        EXPECT_EQ(QYLPDFValue::resolved(saved->objectForKey(QStringLiteral("Border"))).toList().value(2).toLongLong(), 1);
    }
}

TEST_F(CreateLink, ExistingLinksOfUnexpectedShapesKeepTheStartingValues)
{
    struct Case { QByteArray body; bool visible; };
    // Two things vary here. The link is visible just where the border's third entry is a number
    // above 0: a name, a string, a short array and no border all count as invisible. The targets
    // are unusable in different ways: an unknown name, page 99 of 4, text in place of an action, a
    // destination name that is not defined, and a script.
    const Case cases[] = {
        { "<< /Type /Annot /Subtype /Link /Rect [1 1 9 9] /Border [0 0 /Thick] /A << /S /Named /N /Bogus >> >>", false },
        { "<< /Type /Annot /Subtype /Link /Rect [1 1 9 9] /Border [0 0 2] /A << /S /GoTo /D [99 /Fit] >> >>", true },
        { "<< /Type /Annot /Subtype /Link /Rect [1 1 9 9] /Border [0 0 (w)] /A (text) >>", false },
        { "<< /Type /Annot /Subtype /Link /Rect [1 1 9 9] /Border [0] /Dest /Nowhere >>", false },
        { "<< /Type /Annot /Subtype /Link /Rect [1 1 9 9] /A << /S /JavaScript /JS (app.alert(1)) >> >>", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const auto document = open(4, { c.body });
        ASSERT_TRUE(document);
        const QYLPDFPagePtr page = document->loadPage(0);
        const QYLPDFAnnotationPtr link = firstLink(page);
        ASSERT_TRUE(link);
        QYLCreateLinkController screen(page, link, true, 4);
        EXPECT_EQ(screen.appearanceSwitch()->isOn(), c.visible);
        // The starting choice is the page row with the link's own page, here page 0, and no web
        // address.
        EXPECT_EQ(screen.linkAction(), QStringLiteral("Go to page (Tap here to select)"));
        EXPECT_EQ(screen.pageNumber(), 0);
        EXPECT_TRUE(screen.webLink().isEmpty());
    }
}

TEST_F(CreateLink, ThePageFieldKeepsItsNumberInTheDocument)
{
    const auto document = open(10);
    ASSERT_TRUE(document);
    const QYLPDFPagePtr page = document->loadPage(4);
    // What is shown counts from 1 and the target from 0, so 7 typed gives target 6.
    struct Case { QString typed; QString shown; qint64 target; };
    // Numbers beyond the document are moved to the nearest page: 25 becomes 10 of ten, 0 and -3
    // become 1. Text without a number ends on page 1 too.
    const Case cases[] = {
        { QStringLiteral("25"), QStringLiteral("10"), 9 },
        { QStringLiteral("0"), QStringLiteral("1"), 0 },
        { QStringLiteral("-3"), QStringLiteral("1"), 0 },
        { QStringLiteral("abc"), QStringLiteral("1"), 0 },
        { QStringLiteral("7"), QStringLiteral("7"), 6 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        QYLCreateLinkController screen(page, newLink(page), false, 10);
        screen.show();
        // Checks another row first, so that the click into the field has something to change back.
        QTest::mouseClick(screen.rowWidget(1, 1), Qt::LeftButton);
        ASSERT_TRUE(screen.rowChecked(1, 1));
        QTest::mouseClick(screen.pageField(), Qt::LeftButton);
        EXPECT_TRUE(screen.rowChecked(1, 0)) << "editing the field picks the page row";
        screen.pageField()->selectAll();
        QTest::keyClick(screen.pageField(), Qt::Key_Backspace);
        QTest::keyClicks(screen.pageField(), c.typed);
        // Return ends the editing; the number and the text are compared after it.
        QTest::keyClick(screen.pageField(), Qt::Key_Return);
        EXPECT_EQ(screen.pageNumber(), c.target);
        EXPECT_EQ(screen.pageField()->text(), c.shown);
        EXPECT_TRUE(screen.rowChecked(1, 0));
    }
    // The picker's answer is kept inside the document too.
    QYLCreateLinkController screen(page, newLink(page), false, 10);
    // This number counts from 0: 40 is held at 9, the last of ten pages, and -2 at 0.
    screen.pageManagementControllerDidSelectPage(40);
    EXPECT_EQ(screen.pageNumber(), 9);
    screen.pageManagementControllerDidSelectPage(-2);
    EXPECT_EQ(screen.pageNumber(), 0);
}

TEST_F(CreateLink, AnEmptyAddressKeepsThePreviousOneAndCancelKeepsTheAddress)
{
    const auto document = open(2);
    ASSERT_TRUE(document);
    const QYLPDFPagePtr page = document->loadPage(0);
    QYLCreateLinkController screen(page, newLink(page), false, 2);
    screen.didSelectRow(2, 0);
    ASSERT_TRUE(screen.urlPrompt());
    screen.urlPrompt()->setTextValue(QStringLiteral("https://a.example"));
    screen.urlPrompt()->accept();
    ASSERT_EQ(screen.webLink(), QStringLiteral("https://a.example"));
    // Picks a page row in between, to show that the address is kept while another row is checked
    // and offered again when the prompt opens.
    screen.didSelectRow(1, 1);
    screen.didSelectRow(2, 0);
    ASSERT_TRUE(screen.urlPrompt());
    EXPECT_EQ(screen.urlPrompt()->textValue(), QStringLiteral("https://a.example"));
    // Nothing but white space, which is empty once trimmed and so must not replace the address.
    screen.urlPrompt()->setTextValue(QStringLiteral(" \t "));
    screen.urlPrompt()->accept();
    EXPECT_EQ(screen.webLink(), QStringLiteral("https://a.example"));
    EXPECT_TRUE(screen.rowChecked(2, 0)) << "OK picks the web row even with an empty entry";
    // Moves the check away from the web row; otherwise the last check could not tell a cancelled
    // prompt from an accepted one.
    screen.didSelectRow(1, 2);
    screen.didSelectRow(2, 0);
    ASSERT_TRUE(screen.urlPrompt());
    screen.urlPrompt()->setTextValue(QStringLiteral("https://b.example"));
    screen.urlPrompt()->reject();
    EXPECT_EQ(screen.webLink(), QStringLiteral("https://a.example"));
    EXPECT_TRUE(screen.rowChecked(1, 2)) << "Cancel changes nothing";
}

TEST_F(CreateLink, CloseInCreateModeLeavesTheLinkAndTellsThePresenter)
{
    const auto document = open(3);
    ASSERT_TRUE(document);
    const QYLPDFPagePtr page = document->loadPage(0);
    const QYLPDFAnnotationPtr link = newLink(page);
    // Border and action are noted before the screen opens, to be compared after Close.
    const QVariant border = link->objectForKey(QStringLiteral("Border"));
    const QVariant a = link->objectForKey(QStringLiteral("A"));
    QYLCreateLinkController screen(page, link, false, 3);
    // This and the row picked next are changes waiting in the screen, which Close has to drop.
    QTest::mouseClick(screen.appearanceSwitch(), Qt::LeftButton);
    screen.didSelectRow(1, 2);
    // A list and not a flag, so that one entry of false shows both a single call and create mode.
    QList<bool> cancels;
    bool done = false;
    screen.setDoneHandler([&](const QYLPDFAnnotationPtr &, bool) { done = true; });
    screen.setCancelHandler([&](const QYLPDFAnnotationPtr &l, bool editing) {
        EXPECT_EQ(l, link);
        cancels << editing;
        // The removal happens in this handler. The new link was put on the page before the screen
        // opened, so cancelling has to take it off again, and the screen leaves that to whoever
        // presented it.
        page->removeAnnotation(l);
    });
    EXPECT_EQ(screen.closeButton()->text(), QStringLiteral("Close"));
    QTest::mouseClick(screen.closeButton(), Qt::LeftButton);
    EXPECT_EQ(cancels, QList<bool> { false });
    EXPECT_FALSE(done);
    // Compared by value with the notes taken at the start; the annotation can still be read after
    // it has left the page because the test holds it.
    EXPECT_TRUE(QYLPDFValue::equals(link->objectForKey(QStringLiteral("Border")), border));
    EXPECT_TRUE(QYLPDFValue::equals(link->objectForKey(QStringLiteral("A")), a));
    EXPECT_FALSE(page->annotations().contains(link)) << "the presenter removed it";
}

} // namespace
