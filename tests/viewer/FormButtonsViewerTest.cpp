// Buttons in a shown viewer: a tap toggles check boxes and radio buttons, each change posts
// "QYLFormFieldValueChanged" once, a read-only box and a radio group's rules hold, and the
// states are in the file after the viewer closes; a push button runs its script stream.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "forms/QYLAcroForm.h"
#include "forms/QYLFormField.h"
#include "forms/QYLFormWidgets.h"
#include "formscreens/QYLFormInteractive.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFPageView.h"

#include <QDir>

namespace {

using PdfFixtures::ref;

// Builds small PDF forms in code, opens them in a viewer and drives their buttons through the
// viewer's tap handler, so no mouse events are involved. writeForm puts a file on disk, open and
// waitReady bring it up, and widgetAt and on find widgets and read their state from the live page.
// Value changes posted meanwhile land in m_changed, so a test can count notices as well as check
// states. To see what was saved, a test finishes form filling, closes the viewer, and then reads
// the same path through a fresh QYLPDFDocument and value.
class FormButtonsViewerTest : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        QYLAcroForm::install();
        QYLLocalization::loadDefaultTable();
        // Observes with an empty QVariant instead of one object, so notices about different
        // widgets land in the same list. The callback captures this, so the token must be released
        // before the fixture goes.
        m_changes = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("QYLFormFieldValueChanged"), QVariant(), [this](const QYLNotification &n) { m_changed << n.object; }));
    }
    void TearDown() override
    {
        // The observer goes first, so nothing posted while the viewer is torn down reaches
        // m_changed. The form factory and the string table are static state and are cleared last,
        // after the base class has finished with its viewers.
        m_changes.reset();
        ViewerFixture::TearDown();
        QYLForm::setFactory({});
        QYLLocalization::setTable({});
    }

    // A check box "agree" at (20, 250), a radio group "pick" with kids A at (20, 200) and
    // B at (60, 200), a read-only check box "locked" (on) at (20, 150), a group "must" that
    // may not be turned off, its kid X on, at (20, 100); every widget 20 x 20.
    QString writeForm()
    {
        PdfFixtures::PdfBuilder b;
        // Gives a button its two appearances: a filled square under the name passed in, an empty
        // stream under Off. That name is also the value the field takes when the button is on, so
        // onOff("Yes") goes with /V /Yes and /AS /Yes.
        const auto onOff = [&b](const QByteArray &on) {
            const int onStream = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "0 0 20 20 re f");
            const int offStream = b.addStream("/Type /XObject /Subtype /Form /BBox [0 0 20 20]", "");
            return "/AP << /N << /" + on + ' ' + ref(onStream) + " /Off " + ref(offStream) + " >> >>";
        };
        const auto rect = [](int x, int y) {
            return "/Rect [" + QByteArray::number(x) + ' ' + QByteArray::number(y) + ' ' + QByteArray::number(x + 20) + ' ' +
                   QByteArray::number(y + 20) + "] /F 4 /Type /Annot /Subtype /Widget";
        };
        const int agree = b.add("<< /FT /Btn /T (agree) /V /Off /AS /Off " + onOff("Yes") + ' ' + rect(20, 250) + " >>");
        const int locked = b.add("<< /FT /Btn /Ff 1 /T (locked) /V /Yes /AS /Yes " + onOff("Yes") + ' ' + rect(20, 150) + " >>");
        // Parent and kids refer to each other, so the parent is added empty just to get its object
        // number. The kids are written with that number, and set then fills in the parent with
        // theirs.
        const int pick = b.add("<< >>");
        const int a = b.add("<< /Parent " + ref(pick) + " /AS /Off " + onOff("A") + ' ' + rect(20, 200) + " >>");
        const int bb = b.add("<< /Parent " + ref(pick) + " /AS /Off " + onOff("B") + ' ' + rect(60, 200) + " >>");
        b.set(pick, "<< /FT /Btn /Ff 32768 /T (pick) /Kids [" + ref(a) + ' ' + ref(bb) + "] >>");
        const int must = b.add("<< >>");
        const int x = b.add("<< /Parent " + ref(must) + " /AS /X " + onOff("X") + ' ' + rect(20, 100) + " >>");
        // The flags are 32768 for a radio group plus 16384 for one that may not be turned off,
        // 49152 together. The pick group has only the first flag.
        b.set(must, "<< /FT /Btn /Ff 49152 /T (must) /V /X /Kids [" + ref(x) + "] >>");
        PdfFixtures::DocumentSpec spec;
        spec.pages = { PdfFixtures::PageSpec().withSize({ 300, 300 }).withExtraEntries(
            "/Annots [" + ref(agree) + ' ' + ref(locked) + ' ' + ref(a) + ' ' + ref(bb) + ' ' + ref(x) + "]") };
        // Only the parents of the two groups are listed as fields, while the page's annotations
        // list the kids, since the kids are what is drawn and tapped.
        spec.extraCatalogEntries = "/AcroForm << /Fields [" + ref(agree) + ' ' + ref(locked) + ' ' + ref(pick) + ' ' + ref(must) + "] >>";
        const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Buttons.pdf"));
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec, b));
        return path;
    }
    // Returns the first widget, in page order, whose rectangle holds the point, or null when there
    // is no page, no widget list or no hit. Points are in page space with y going up: (30, 260) is
    // the middle of the box whose corner is at (20, 250).
    static QYLFormWidgetPtr widgetAt(QYLPDFPageView *pv, QPointF pagePoint)
    {
        if (!pv || !pv->page()) return nullptr;
        const auto widgets = pv->page()->getPageWidget();
        if (!widgets) return nullptr;
        for (const QYLFormWidgetPtr &w : *widgets)
            if (w && w->rect().contains(pagePoint)) return w;
        return nullptr;
    }
    // A null widget or one that is no button counts as off, so tests assert that their widgets
    // exist before expecting false.
    static bool on(const QYLFormWidgetPtr &w)
    {
        auto *button = dynamic_cast<QYLFormButtonWidget *>(w.get());
        return button && button->isSelected();
    }
    static QString value(QYLAcroForm *form, const char *name)
    {
        auto *f = dynamic_cast<QYLFormFieldButton *>(form->findFieldByName(QString::fromLatin1(name)));
        return f ? QYLPDFValue::content(f->getState()) : QStringLiteral("<none>");
    }

    QList<QVariant> m_changed;
    QYLObserverToken m_changes;
};

} // namespace

TEST_F(FormButtonsViewerTest, TapsToggleCheckBoxesAndRadioButtonsAndTheStatesAreSaved)
{
    UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
    const QString path = writeForm();
    RecordingViewer *v = open(entityFor(path));
    ASSERT_TRUE(waitReady(v));
    processEvents(200);
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    const QYLFormWidgetPtr agree = widgetAt(pv, { 30, 260 }), a = widgetAt(pv, { 30, 210 }), b = widgetAt(pv, { 70, 210 }),
                           locked = widgetAt(pv, { 30, 160 }), x = widgetAt(pv, { 30, 110 });
    ASSERT_TRUE(agree && a && b && locked && x);
    // The notice carries its sender as a QVariant, so the widget is wrapped the same way to make
    // the two comparable.
    const QVariant agreeObject = NotificationCenter::objectFor(agree.get());

    v->pageViewDidTapWidget(pv, agree);
    EXPECT_TRUE(on(agree));
    EXPECT_EQ(m_changed, QList<QVariant>({ agreeObject })) << "one notice per toggle, with the widget";
    v->pageViewDidTapWidget(pv, agree);
    EXPECT_FALSE(on(agree));
    EXPECT_EQ(m_changed.size(), 2);
    v->pageViewDidTapWidget(pv, agree);
    EXPECT_TRUE(on(agree));

    // A radio group keeps one kid on.
    v->pageViewDidTapWidget(pv, a);
    EXPECT_TRUE(on(a));
    // This tap changes two kids, B on and A off, yet posts one notice: three from the check box,
    // one for A and one for B make five.
    v->pageViewDidTapWidget(pv, b);
    EXPECT_TRUE(on(b));
    EXPECT_FALSE(on(a));
    EXPECT_EQ(m_changed.size(), 5);

    // Read-only, and a group that may not be all off: nothing changes, nothing is told.
    v->pageViewDidTapWidget(pv, locked);
    EXPECT_TRUE(on(locked));
    v->pageViewDidTapWidget(pv, x);
    EXPECT_TRUE(on(x));
    EXPECT_EQ(m_changed.size(), 5);

    // Form filling ends before the document closes, and the events are then run, so that the file
    // is read only after the viewer is done with it.
    v->formInteractive()->finishFormFilling();
    v->closeDocument();
    processEvents(200);

    auto doc = QYLPDFDocument::create(path);
    ASSERT_TRUE(doc);
    auto form = std::dynamic_pointer_cast<QYLAcroForm>(doc->getAcroForm());
    ASSERT_TRUE(form);
    EXPECT_EQ(value(form.get(), "agree"), "Yes");
    EXPECT_EQ(value(form.get(), "pick"), "B");
    EXPECT_EQ(value(form.get(), "locked"), "Yes");
    EXPECT_EQ(value(form.get(), "must"), "X");
    auto *pick = form->findFieldByName(QStringLiteral("pick"));
    ASSERT_TRUE(pick && pick->children().size() == 2);
    // The kids come back as child fields in the order of /Kids, A then B, each with its own widget
    // at index 0.
    auto *kidA = dynamic_cast<QYLFormButtonWidget *>(pick->children()[0]->getWidgetAtIndex(0).get());
    auto *kidB = dynamic_cast<QYLFormButtonWidget *>(pick->children()[1]->getWidgetAtIndex(0).get());
    ASSERT_TRUE(kidA && kidB);
    EXPECT_FALSE(kidA->isSelected()) << "the kid turned off shows Off in the file";
    EXPECT_TRUE(kidB->isSelected());
}

TEST_F(FormButtonsViewerTest, APushButtonRunsTheUtf8ScriptOfItsStream)
{
    PdfFixtures::PdfBuilder b;
    const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // The two characters outside ASCII take two and three bytes in UTF-8, so reading the stream
    // one byte per character would give a different text than the one expected below.
    const int script = b.addStream("", QStringLiteral("getField(\"note\").value = \"h\u00e4j \u2713\";").toUtf8());
    const int note = b.add("<< /Type /Annot /Subtype /Widget /F 4 /FT /Tx /T (note) /DA (/Helv 10 Tf 0 g) /Rect [20 250 160 270] >>");
    // The flag 65536 makes this a push button, which keeps no state; what the tap does is in the
    // action /A, whose /JS points to a stream instead of holding the script as a string.
    const int run = b.add("<< /Type /Annot /Subtype /Widget /F 4 /FT /Btn /Ff 65536 /T (run) /Rect [20 200 160 220] "
                          "/A << /S /JavaScript /JS " + ref(script) + " >> >>");
    PdfFixtures::DocumentSpec spec;
    spec.pages = { PdfFixtures::PageSpec().withSize({ 300, 300 }).withExtraEntries("/Annots [" + ref(note) + ' ' + ref(run) + "]") };
    spec.extraCatalogEntries = "/AcroForm << /Fields [" + ref(note) + ' ' + ref(run) + "] /DR << /Font << /Helv " +
                               ref(font) + " >> >> >>";
    const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Script.pdf"));
    ASSERT_TRUE(PdfFixtures::writePdf(path, spec, b));
    UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
    RecordingViewer *v = open(entityFor(path));
    ASSERT_TRUE(waitReady(v));
    processEvents(200);
    QYLPDFPageView *pv = v->currentPageView();
    v->pageViewDidTapWidget(pv, widgetAt(pv, { 30, 210 }));
    // The text is read from the live widget right after the tap, with no events run in between, so
    // the script must have finished within the tap call.
    auto *text = dynamic_cast<QYLFormWidgetText *>(widgetAt(pv, { 30, 260 }).get());
    ASSERT_TRUE(text);
    EXPECT_EQ(text->content(), QStringLiteral("h\u00e4j \u2713"));
    EXPECT_FALSE(v->formInteractive()->widgetRectInPage().isEmpty());
}
