// Reset-form buttons in a shown viewer: the question, what YES resets (selected fields that
// are not read-only), a field reset on another page kept in the file, and the selection of
// fields by /Fields entries.
#include "FormWidgetLookup.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "forms/QYLAcroForm.h"
#include "forms/QYLFormField.h"
#include "forms/QYLFormWidgets.h"
#include "formscreens/QYLFormInteractive.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLIndirectObject.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/AlertView.h"

#include <QAbstractButton>
#include <QDir>
#include <QTest>

namespace {

using PdfFixtures::ref;

// Builds a two-page form PDF in the documents directory and reads its field values back by name,
// either through the viewer's live form or through a document opened anew from the file. tapAndAsk
// plays the tap on a reset button and hands the question to the test, which then clicks one of its
// buttons. The object numbers m_t1 and m_cb exist only after writeForm has run, so a test that
// refers to an object by number calls it first.
class FormResetViewerTest : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        // The tests cast what getAcroForm() returns to QYLAcroForm, so this has to come before a
        // document is opened.
        QYLAcroForm::install();
        QYLLocalization::loadDefaultTable();
    }
    void TearDown() override
    {
        // The base fixture goes first, so that its clean-up still finds the factory and the string
        // table in place.
        ViewerFixture::TearDown();
        QYLForm::setFactory({});
        QYLLocalization::setTable({});
    }

    // Page 1: text t1 (typed, default "orig"), read-only ro, check box cb (on), a group grp
    // with a text kid "inner", push buttons "some" (resets t1, cb by reference, ro and
    // grp.inner by its full name) and "other" (resets p2); page 2: text p2.
    QString writeForm()
    {
        PdfFixtures::PdfBuilder b;
        const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        // Gives the widget entries of a box from x 20 to 160 and 20 high: widget(260) has /Rect
        // [20 260 160 280]. The calls for page 1 lie 30 apart, so the boxes don't overlap. /F 4 is
        // the Print flag.
        const auto widget = [](int y) {
            return "/Type /Annot /Subtype /Widget /F 4 /DA (/Helv 10 Tf 0 g) /Rect [20 " + QByteArray::number(y) + " 160 " +
                   QByteArray::number(y + 20) + "]";
        };
        // The "on" look is a filled square and the "off" look an empty stream; their keys /Yes and
        // /Off are the states that valueOf reports for the check box.
        const int on = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 20 20 re f");
        const int off = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "");
        m_t1 = b.add("<< /FT /Tx /T (t1) /V (typed) /DV (orig) " + widget(260) + " >>");
        // /Ff 1 is the ReadOnly bit. /V and /DV differ, so a reset that ignored the bit would show
        // as "orig".
        const int ro = b.add("<< /FT /Tx /T (ro) /Ff 1 /V (fixed) /DV (orig) " + widget(230) + " >>");
        // There is no /DV here, so a reset has no default to restore and leaves the box at Off.
        m_cb = b.add("<< /FT /Btn /T (cb) /V /Yes /AS /Yes /AP << /N << /Yes " + ref(on) + " /Off " + ref(off) + " >> >> " + widget(200) +
                     " >>");
        // Parent and kid name each other, so the group's number is reserved before the kid is
        // written and its dictionary is filled in afterwards.
        const int grp = b.reserve();
        const int inner = b.add("<< /FT /Tx /T (inner) /Parent " + ref(grp) + " /V (deep) /DV (orig) " + widget(170) + " >>");
        b.set(grp, "<< /T (grp) /Kids [" + ref(inner) + "] >>");
        const int p2 = b.add("<< /FT /Tx /T (p2) /V (two) /DV (orig) " + widget(100) + " >>");
        // /Ff 65536 is the push-button bit. The action has no /Flags, so /Fields lists what to
        // reset and not what to leave out.
        const int some = b.add("<< /FT /Btn /Ff 65536 /T (some) /A << /S /ResetForm /Fields [(t1) " + ref(m_cb) +
                               " (ro) (grp.inner)] >> " + widget(140) + " >>");
        const int other = b.add("<< /FT /Btn /Ff 65536 /T (other) /A << /S /ResetForm /Fields [(p2)] >> " + widget(110) + " >>");
        PdfFixtures::DocumentSpec spec;
        spec.pages = { PdfFixtures::PageSpec().withSize({ 300, 300 }).withExtraEntries(
                           "/Annots [" + ref(m_t1) + ' ' + ref(ro) + ' ' + ref(m_cb) + ' ' + ref(inner) + ' ' + ref(some) + ' ' +
                           ref(other) + "]"),
                       PdfFixtures::PageSpec().withSize({ 300, 300 }).withExtraEntries("/Annots [" + ref(p2) + "]") };
        // The group stands here but in no /Annots, having no widget, while "inner" is reached only
        // through the group's /Kids. The order of this list is the order the second test expects.
        spec.extraCatalogEntries = "/AcroForm << /Fields [" + ref(m_t1) + ' ' + ref(ro) + ' ' + ref(m_cb) + ' ' + ref(grp) + ' ' +
                                   ref(p2) + ' ' + ref(some) + ' ' + ref(other) + "] /DR << /Font << /Helv " + ref(font) + " >> >> >>";
        const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Reset.pdf"));
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec, b));
        return path;
    }
    static QString valueOf(QYLAcroForm *form, const char *name)
    {
        QYLFormField *f = form->findFieldByName(QString::fromLatin1(name));
        if (auto *text = dynamic_cast<QYLFormFieldText *>(f)) return text->content();
        if (auto *button = dynamic_cast<QYLFormFieldButton *>(f)) return QYLPDFValue::content(button->getState());
        return QStringLiteral("<none>");
    }
    // Partial names only: grp.inner is listed as "inner".
    static QList<QString> names(const QList<QYLFormField *> &fields)
    {
        QList<QString> out;
        for (QYLFormField *f : fields) out << f->partialName();
        return out;
    }
    // Returns null after a non-fatal failure when no question came up, since gtest's ASSERT macros
    // can't be used in a function that returns a value. Callers assert the pointer before
    // clicking.
    AlertView *tapAndAsk(RecordingViewer *v, QYLPDFPageView *pv, const char *button)
    {
        v->pageViewDidTapWidget(pv, widgetNamed(pv, QString::fromLatin1(button)));
        processEvents(50);
        AlertView *alert = alertWithMessage(QYLLocalized("Do you want to reset all fields?"));
        EXPECT_TRUE(alert);
        if (alert) {
            EXPECT_EQ(alert->tag(), QYLFormInteractive::kResetFormAlertTag);
        }
        return alert;
    }
    int m_t1 = 0, m_cb = 0;
};

} // namespace

TEST_F(FormResetViewerTest, NoKeepsEverythingAndYesResetsTheSelectedFieldsThatAreNotReadOnly)
{
    UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
    const QString path = writeForm();
    RecordingViewer *v = open(entityFor(path));
    ASSERT_TRUE(waitReady(v));
    processEvents(200);
    QYLPDFPageView *pv = v->currentPageView();
    auto form = std::dynamic_pointer_cast<QYLAcroForm>(pv->page()->document()->getAcroForm());
    ASSERT_TRUE(form);

    AlertView *alert = tapAndAsk(v, pv, "some");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), QYLLocalized("YES"));
    // Index 0 is YES, as just checked, so index 1 is the refusal.
    QTest::mouseClick(alert->buttonAtIndex(1), Qt::LeftButton);
    processEvents(50);
    EXPECT_EQ(valueOf(form.get(), "t1"), "typed");
    EXPECT_EQ(valueOf(form.get(), "cb"), "Yes");

    alert = tapAndAsk(v, pv, "some");
    ASSERT_TRUE(alert);
    QTest::mouseClick(alert->buttonAtIndex(0), Qt::LeftButton);
    processEvents(50);
    EXPECT_EQ(valueOf(form.get(), "t1"), "orig");
    EXPECT_EQ(valueOf(form.get(), "cb"), "Off") << "a reference selects its field";
    EXPECT_EQ(valueOf(form.get(), "inner"), "orig") << "a full name selects its field";
    EXPECT_EQ(valueOf(form.get(), "ro"), "fixed") << "read-only fields keep their values";
    // "p2" is not in the /Fields of "some", so it keeps its value until the other button is used.
    EXPECT_EQ(valueOf(form.get(), "p2"), "two");

    // A field on page 2 reset from a button on page 1 is in the file after a save.
    alert = tapAndAsk(v, pv, "other");
    ASSERT_TRUE(alert);
    QTest::mouseClick(alert->buttonAtIndex(0), Qt::LeftButton);
    processEvents(50);
    EXPECT_EQ(valueOf(form.get(), "p2"), "orig");
    v->formInteractive()->finishFormFilling();
    v->closeDocument();
    processEvents(200);
    // Opened from the path again, so the values below come from the file and not from the viewer's
    // objects.
    auto doc = QYLPDFDocument::create(path);
    ASSERT_TRUE(doc);
    auto reread = std::dynamic_pointer_cast<QYLAcroForm>(doc->getAcroForm());
    ASSERT_TRUE(reread);
    EXPECT_EQ(valueOf(reread.get(), "p2"), "orig");
    EXPECT_EQ(valueOf(reread.get(), "t1"), "orig");
    EXPECT_EQ(valueOf(reread.get(), "cb"), "Off");
}

// Calls the field collection directly on a document without a viewer. The read-only field is
// selected here like the others, so sparing it is a matter of the reset and not of this selection.
TEST_F(FormResetViewerTest, FieldsEntriesSelectByPartialNameFullNameAndReference)
{
    const QString path = writeForm();
    auto doc = QYLPDFDocument::create(path);
    ASSERT_TRUE(doc);
    auto form = std::dynamic_pointer_cast<QYLAcroForm>(doc->getAcroForm());
    ASSERT_TRUE(form);
    const auto t1Ref = QYLPDFValue::fromObject(std::make_shared<QYLIndirectObject>(m_t1, 0));
    // The selected names follow the walk through the field tree, not the order of the entries: {
    // p2, inner } gives { inner, p2 }.
    struct Case {
        const char *what;
        QVariantList entries;
        bool exclude;
        QList<QString> selected;
    };
    // No entries without exclusion selects the eight fields, the group included. Excluding p2 and
    // some leaves six. Selecting grp.inner does not bring in its parent, and excluding it leaves
    // "grp" selected.
    const QList<Case> cases = {
        { "all with a partial name", {}, false, { "t1", "ro", "cb", "grp", "inner", "p2", "some", "other" } },
        { "partial names", { QStringLiteral("p2"), QStringLiteral("inner") }, false, { "inner", "p2" } },
        { "exclude two", { QStringLiteral("p2"), QStringLiteral("some") }, true, { "t1", "ro", "cb", "grp", "inner", "other" } },
        { "a reference", { t1Ref }, false, { "t1" } },
        { "a full name", { QStringLiteral("grp.inner") }, false, { "inner" } },
        { "exclude a reference and a full name", { t1Ref, QStringLiteral("grp.inner") }, true, { "ro", "cb", "grp", "p2", "some", "other" } },
    };
    for (const Case &c : cases) {
        QList<QYLFormField *> out;
        QYLFormInteractive::collectFormFieldRecursive(form->rootFields(), c.entries, c.exclude, out);
        EXPECT_EQ(names(out), c.selected) << c.what;
    }
}
