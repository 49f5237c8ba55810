// Signature widgets and button icons in a shown viewer: the sheets a signature widget offers,
// the saved signature placed without the drawing screen, Delete, the sheet after the keyboard
// goes down, a saved value that does not decode; a push button's script asking for an icon,
// the picture's sizes, the /MK /I in the saved file, Cancel and an unreadable file.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "VUQLib/Common/VUQImageExtra.h"
#include "forms/QYLAcroForm.h"
#include "forms/QYLFormField.h"
#include "forms/QYLFormWidgets.h"
#include "formscreens/QYLFormInteractive.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLIndirectObject.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/DeviceProfile.h"
#include "platform/NotificationCenter.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/AlertView.h"
#include "widgets/QYLActionSheet.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

namespace {

using PdfFixtures::ref;

// Opens a one-page form with a text field, a signature field and an icon button, and plays the
// user against the form filler. Taps enter through pageViewDidTapWidget with a widget found by a
// point on the page; the sheets that follow are looked up by tag and clicked, and the file dialog
// is typed into. m_changed gathers the objects of the value-change notices, so its size tells
// whether an answer changed a field. The saved signature, the clock and the device profile outlive
// a test, which is why TearDown resets them.
class FormSignatureIconViewerTest : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        QYLAcroForm::install();
        QYLLocalization::loadDefaultTable();
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 1);
        m_changes = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(
            QStringLiteral("QYLFormFieldValueChanged"), QVariant(), [this](const QYLNotification &n) { m_changed << n.object; }));
    }
    void TearDown() override
    {
        // A failed ASSERT leaves a test at once but TearDown still runs, so a clock left in manual
        // mode is released here.
        if (Clock::isManual()) Clock::setManual(false);
        // The observer writes into m_changed of this fixture and must be gone before the fixture
        // is.
        m_changes.reset();
        // Otherwise the next test would start with this one's signature.
        UserDefaults::standard().setObject(QStringLiteral("QYLCurrentSignature"), QVariant());
        DeviceProfile::resetToMachine();
        ViewerFixture::TearDown();
        QYLForm::setFactory({});
        QYLLocalization::setTable({});
    }

    // A text field "name" at (20, 260), a signature field "sign" at (20, 200) 140 x 40, a
    // push button "icon" at (20, 100) 140 x 60 whose script imports an icon.
    QString writeForm(int tp = 1)
    {
        PdfFixtures::PdfBuilder b;
        const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        const int name = b.add("<< /Type /Annot /Subtype /Widget /F 4 /FT /Tx /T (name) /DA (/Helv 10 Tf 0 g) /Rect [20 260 160 280] >>");
        // No /V, so the field starts unsigned and the first tap offers ways to sign.
        const int sign = b.add("<< /Type /Annot /Subtype /Widget /F 4 /FT /Sig /T (sign) /Rect [20 200 160 240] >>");
        // /TP is where the caption goes: 0 shows the caption only, 1 the icon only. The doubled
        // backslashes leave "\(" and "\)" in the file, the escapes for parentheses in a PDF
        // string.
        const int icon = b.add("<< /Type /Annot /Subtype /Widget /F 4 /FT /Btn /Ff 65536 /T (icon) /Rect [20 100 160 160] "
                               "/MK << /TP " + QByteArray::number(tp) + " /CA (Photo) >> /A << /S /JavaScript /JS (event.target.buttonImportIcon\\(\\);) >> >>");
        PdfFixtures::DocumentSpec spec;
        spec.pages = { PdfFixtures::PageSpec().withSize({ 300, 300 }).withExtraEntries("/Annots [" + ref(name) + ' ' + ref(sign) + ' ' +
                                                                                      ref(icon) + "]") };
        spec.extraCatalogEntries = "/AcroForm << /Fields [" + ref(name) + ' ' + ref(sign) + ' ' + ref(icon) + "] /DR << /Font << /Helv " +
                                   ref(font) + " >> >> >>";
        // The counter gives each call its own file, SignIcon1.pdf, SignIcon2.pdf and so on, for
        // the tests that open several forms in a loop.
        const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("SignIcon%1.pdf").arg(++m_files));
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec, b));
        return path;
    }
    // Gives null when the viewer does not become ready, so callers assert the result before using
    // it.
    RecordingViewer *openForm(QString *pathOut = nullptr, int tp = 1)
    {
        const QString path = writeForm(tp);
        if (pathOut) *pathOut = path;
        RecordingViewer *v = open(entityFor(path));
        if (!waitReady(v)) return nullptr;
        processEvents(200);
        return v;
    }
    // Finds a widget by a point in page coordinates, where y grows upwards: (30, 210) lies in the
    // signature field, which spans y 200 to 240. The first hit is returned; the three boxes do not
    // overlap, so their order does not matter. A missing view, page or widget list gives null, as
    // does a point beside the boxes.
    static QYLFormWidgetPtr widgetAt(QYLPDFPageView *pv, QPointF pagePoint)
    {
        if (!pv || !pv->page()) return nullptr;
        const auto widgets = pv->page()->getPageWidget();
        if (!widgets) return nullptr;
        for (const QYLFormWidgetPtr &w : *widgets)
            if (w && w->rect().contains(pagePoint)) return w;
        return nullptr;
    }
    static void settle(int ms = 30)
    {
        // Objects given to deleteLater may outlast plain event processing, so their deletion is
        // sent explicitly. After this a closed sheet or screen is really gone and checks for null
        // can be trusted.
        processEvents(ms);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The filler's open sheet of `tag`, shown.
    static QYLActionSheet *sheet(RecordingViewer *v, int tag)
    {
        // An open sheet with another tag counts as none, so a non-null result also proves which
        // question is being asked.
        QYLFormInteractive *f = v->formInteractive();
        return f && f->actionSheet() && f->actionSheetTag() == tag && f->actionSheet()->isVisible() ? f->actionSheet() : nullptr;
    }
    // A null sheet gives an empty list, so a comparison of titles fails and does not crash.
    static QStringList titles(QYLActionSheet *s)
    {
        QStringList out;
        if (s)
            for (const auto &item : s->items()) out << item->title();
        return out;
    }
    // Index 0 is the sheet's first cell. A failed ASSERT here ends only this helper, and the
    // calling test goes on.
    static void answer(QYLActionSheet *s, int index)
    {
        ASSERT_TRUE(s && s->cellAt(index));
        QTest::mouseClick(s->cellAt(index), Qt::LeftButton);
        settle();
    }
    static QByteArray signatureArchive()
    {
        // One black stroke from (0, 50) to (300, 50), halfway up a rectangle of 300 by 100,
        // archived into the form in which the saved signature is kept in the defaults.
        const QVariantMap ink { { "Subtype", QYLPDFValue::name(QStringLiteral("Ink")) },
                                { "Rect", QVariantList { 0.0, 0.0, 300.0, 100.0 } },
                                { "InkList", QVariantList { QVariant(QVariantList { 0.0, 50.0, 300.0, 50.0 }) } },
                                { "C", QVariantList { 0.0, 0.0, 0.0 } } };
        return QYLPDFValue::archive(ink);
    }
    static QYLFormWidgetSign *signOf(const QYLFormWidgetPtr &w) { return dynamic_cast<QYLFormWidgetSign *>(w.get()); }
    // Reads the annotation's own dictionary. The engine's icon picture is no substitute, because
    // it is set as soon as a picture is picked, before a size has been chosen.
    static bool hasMKIcon(const QYLFormWidgetPtr &w)
    {
        const QVariant mk = QYLPDFValue::resolved(w->annot()->objectForKey(QStringLiteral("MK")));
        return !QYLPDFValue::isNull(QYLPDFValue::entry(mk, QStringLiteral("I")));
    }
    // Presses the icon button; its script asks for the picture's source.
    static QYLActionSheet *pressIconButton(RecordingViewer *v)
    {
        // (30, 110) lies in the button's box, which starts at (20, 100). The result is null if the
        // script did not bring up the question.
        QYLPDFPageView *pv = v->currentPageView();
        v->pageViewDidTapWidget(pv, widgetAt(pv, { 30, 110 }));
        settle();
        return sheet(v, QYLFormInteractive::kIconSourceSheetTag);
    }
    static QString writePicture(int w, int h)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        // The size is part of the name, so pictures of different sizes do not overwrite each
        // other.
        const QString path = QDir(AppPaths::tmp()).filePath(QStringLiteral("picture-%1x%2.png").arg(w).arg(h));
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // Takes `path` in the filler's file dialog as a user does: typed, then Return.
    static void pickInDialog(RecordingViewer *v, const QString &path)
    {
        auto *dialog = qobject_cast<QFileDialog *>(v->formInteractive()->imagePicker());
        ASSERT_TRUE(dialog && dialog->isVisible());
        // This is the object name of the line edit in Qt's own file dialog; a native dialog has no
        // such child.
        auto *nameField = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(nameField);
        // The full path is typed, so the folder the dialog happens to show makes no difference.
        nameField->setText(path);
        QTest::keyClick(nameField, Qt::Key_Return);
    }

    int m_files = 0;
    QList<QVariant> m_changed;
    QYLObserverToken m_changes;
};

} // namespace

TEST_F(FormSignatureIconViewerTest, MySignatureFillsTheWidgetWithoutTheDrawingScreenAndDeleteOffersBothAgain)
{
    // Stored before the tap, because the first choice on the sheet places this value.
    UserDefaults::standard().setObject(QStringLiteral("QYLCurrentSignature"), signatureArchive());
    RecordingViewer *v = openForm();
    ASSERT_TRUE(v);
    QYLPDFPageView *pv = v->currentPageView();
    const QYLFormWidgetPtr sign = widgetAt(pv, { 30, 210 });
    ASSERT_TRUE(signOf(sign));
    v->pageViewDidTapWidget(pv, sign);
    settle();
    QYLActionSheet *kind = sheet(v, QYLFormInteractive::kSignKindSheetTag);
    ASSERT_TRUE(kind);
    EXPECT_EQ(titles(kind), QStringList({ "My Signature", "Custom Signature" }));
    answer(kind, 0);
    EXPECT_TRUE(signOf(sign)->hasSign());
    EXPECT_FALSE(v->formInteractive()->signatureController()) << "no drawing screen";
    // Exactly one notice, and its object is the signed widget.
    EXPECT_EQ(m_changed, QList<QVariant>({ NotificationCenter::objectFor(static_cast<const QYLFormWidget *>(sign.get())) }));
    // The ink lies on the widget.
    const QRectF inkRect = QYLRectFromNumberArray(signOf(sign)->signData().toMap().value(QStringLiteral("Rect")));
    // The saved ink is 300 by 100 and the widget 140 by 40, so it fits only if it was scaled down
    // as well as moved. One unit of overlap is allowed on each side.
    EXPECT_TRUE(sign->rect().adjusted(-1, -1, 1, 1).contains(inkRect)) << "ink placed on the widget";

    // The same tap on a signed widget now asks about removal and no longer about the kind of
    // signature.
    v->pageViewDidTapWidget(pv, sign);
    settle();
    QYLActionSheet *removal = sheet(v, QYLFormInteractive::kSignDeleteSheetTag);
    ASSERT_TRUE(removal);
    EXPECT_EQ(titles(removal), QStringList({ "Delete" }));
    answer(removal, 0);
    EXPECT_FALSE(signOf(sign)->hasSign());
    // Deleting is a change of its own: one notice for signing and one for this.
    EXPECT_EQ(m_changed.size(), 2);

    v->pageViewDidTapWidget(pv, sign);
    settle();
    EXPECT_EQ(titles(sheet(v, QYLFormInteractive::kSignKindSheetTag)), QStringList({ "My Signature", "Custom Signature" }));
    sheet(v, QYLFormInteractive::kSignKindSheetTag)->cancel();
    settle();
    EXPECT_FALSE(signOf(sign)->hasSign()) << "Cancel does nothing";
    // Still two, so opening and cancelling the sheet posted nothing.
    EXPECT_EQ(m_changed.size(), 2);
}

TEST_F(FormSignatureIconViewerTest, ASavedValueThatGivesNoInkDictionaryOpensTheDrawingScreen)
{
    // Each value fails in its own way: bytes that are no archive, an archive of an array, an Ink
    // dictionary whose /Rect has two numbers where four are needed, and a dictionary with a full
    // /Rect but the subtype Square.
    const QByteArray values[] = {
        QByteArray("not an archive"),
        QYLPDFValue::archive(QVariantList { 1, 2 }),
        QYLPDFValue::archive(QVariantMap { { "Subtype", QYLPDFValue::name(QStringLiteral("Ink")) }, { "Rect", QVariantList { 0.0, 1.0 } } }),
        QYLPDFValue::archive(QVariantMap { { "Subtype", QYLPDFValue::name(QStringLiteral("Square")) },
                                           { "Rect", QVariantList { 0.0, 0.0, 3.0, 3.0 } } }),
    };
    for (const QByteArray &value : values) {
        // Marks a failure with the first bytes of the value, as the loop has no other name for it.
        SCOPED_TRACE(value.left(16).toHex().toStdString());
        UserDefaults::standard().setObject(QStringLiteral("QYLCurrentSignature"), value);
        RecordingViewer *v = openForm();
        ASSERT_TRUE(v);
        QYLPDFPageView *pv = v->currentPageView();
        const QYLFormWidgetPtr sign = widgetAt(pv, { 30, 210 });
        v->pageViewDidTapWidget(pv, sign);
        settle();
        // The sheet still offers the saved signature; only after it is chosen does the value turn
        // out to be unusable.
        answer(sheet(v, QYLFormInteractive::kSignKindSheetTag), 0);
        EXPECT_FALSE(signOf(sign)->hasSign());
        QYLSignatureController *screen = v->formInteractive()->signatureController();
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->mode(), 0);
        // The list is not cleared between rounds, so this also covers the values tried before.
        EXPECT_TRUE(m_changed.isEmpty());
        // The screen is closed before the next round opens another form.
        screen->doCancel();
        settle();
    }
}

TEST_F(FormSignatureIconViewerTest, WithTheKeyboardUpTheSheetFollowsThreeTenthsOfASecondLater)
{
    RecordingViewer *v = openForm();
    ASSERT_TRUE(v);
    QYLPDFPageView *pv = v->currentPageView();
    // The text field is tapped first, so the tap on the signature comes while another field is
    // being filled.
    v->pageViewDidTapWidget(pv, widgetAt(pv, { 30, 270 }));
    settle();
    // From here the clock moves only through advance(), which makes the delay exact and
    // independent of the machine's speed.
    Clock::setManual(true);
    // Reports a keyboard 200 high along the bottom edge, over the full width of the window.
    QYLKeyboard::postWillShow(QRectF(0, v->window()->height() - 200, v->window()->width(), 200));
    // A precondition: with no keyboard height the sheet comes up without the delay, and the test
    // would check nothing.
    ASSERT_GT(v->formInteractive()->keyboardHeight(), 0);
    v->pageViewDidTapWidget(pv, widgetAt(pv, { 30, 210 }));
    settle();
    EXPECT_FALSE(v->formInteractive()->actionSheet());
    // 299 ms must not be enough and one more must be, which fixes the delay at 300 ms from both
    // sides.
    Clock::advance(299);
    settle();
    EXPECT_FALSE(v->formInteractive()->actionSheet()) << "not before 0.3 s";
    Clock::advance(1);
    settle();
    EXPECT_TRUE(sheet(v, QYLFormInteractive::kSignKindSheetTag));
}

TEST_F(FormSignatureIconViewerTest, APictureIsReducedTo1024AndThenToTheChosenSize)
{
    RecordingViewer *v = openForm();
    ASSERT_TRUE(v);
    QYLPDFPageView *pv = v->currentPageView();
    const QYLFormWidgetPtr button = widgetAt(pv, { 30, 110 });
    struct Case {
        int index;
        QSizeF expected;
    };
    // The picture is 3000 by 2000, a ratio of 1.5, and the index stands for the longer side: 256 /
    // 1.5 = 170.7, 512 / 1.5 = 341.3 and 1024 / 1.5 = 682.7.
    const Case cases[] = { { 0, { 256, 170.7 } }, { 1, { 512, 341.3 } }, { 2, { 1024, 682.7 } } };
    const QString picture = writePicture(3000, 2000);
    // The rounds share one viewer and one button, so from the second on a new picture replaces an
    // icon that is already there.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        QYLActionSheet *source = pressIconButton(v);
        ASSERT_TRUE(source);
        EXPECT_EQ(titles(source), QStringList({ "Photo Library" })) << "no camera here";
        answer(source, 0);
        pickInDialog(v, picture);
        ASSERT_TRUE(TestSupport::waitFor([&] { return sheet(v, QYLFormInteractive::kIconSizeSheetTag) != nullptr; }, 8000));
        // Checked while the size sheet is still open. It holds in the later rounds too, although
        // the icon before was smaller, so the reduction starts from the picked file.
        EXPECT_NEAR(VUQExtra::pointSize(button->annot()->annotRef()->icon()).width(), 1024, 0.5) << "first reduced to 1024";
        EXPECT_EQ(titles(sheet(v, QYLFormInteractive::kIconSizeSheetTag)), QStringList({ "Small Size", "Medium Size", "Large Size" }));
        // Counted after picking and before choosing, so the one notice expected below belongs to
        // the choice of size.
        const qsizetype changes = m_changed.size();
        answer(sheet(v, QYLFormInteractive::kIconSizeSheetTag), c.index);
        const QSizeF got = VUQExtra::pointSize(v->formInteractive()->importedIconPicture());
        // Pictures have whole pixels, so 170.7 may come out as 170 or 171; hence the tolerance of
        // 1.
        EXPECT_NEAR(got.width(), c.expected.width(), 1);
        EXPECT_NEAR(got.height(), c.expected.height(), 1);
        EXPECT_TRUE(hasMKIcon(button));
        EXPECT_EQ(m_changed.size(), changes + 1);
        EXPECT_FALSE(v->formInteractive()->imagePicker()) << "the picker has closed";
    }
}

// The saved /MK /I: the engine's form over the image "Im0" for a button that shows no icon
// of its own (/TP 0); a button that shows its icon has its drawn appearance written for both
// /AP /N and /MK /I when the document is saved, a form over the drawn picture.
TEST_F(FormSignatureIconViewerTest, TheSavedIconIsAFormXObjectDrawingAnImage)
{
    for (const int tp : { 0, 1 }) {
        SCOPED_TRACE(tp);
        QString path;
        RecordingViewer *v = openForm(&path, tp);
        ASSERT_TRUE(v);
        // Without a camera the sheet has only the photo library, at index 0.
        answer(pressIconButton(v), 0);
        pickInDialog(v, writePicture(300, 200));
        ASSERT_TRUE(TestSupport::waitFor([&] { return sheet(v, QYLFormInteractive::kIconSizeSheetTag) != nullptr; }, 8000));
        answer(sheet(v, QYLFormInteractive::kIconSizeSheetTag), 2);
        // Signing too has the form store its field tree, the button's field object with it.
        UserDefaults::standard().setObject(QStringLiteral("QYLCurrentSignature"), signatureArchive());
        QYLPDFPageView *pv = v->currentPageView();
        v->pageViewDidTapWidget(pv, widgetAt(pv, { 30, 210 }));
        settle();
        answer(sheet(v, QYLFormInteractive::kSignKindSheetTag), 0);
        v->formInteractive()->finishFormFilling();
        v->closeDocument();
        // A longer wait than usual, to let the closing finish before the file is opened again.
        settle(200);

        auto doc = QYLPDFDocument::create(path);
        ASSERT_TRUE(doc);
        const QYLPDFPagePtr page = doc->loadPage(0);
        ASSERT_TRUE(page);
        QYLFormWidgetPtr button;
        // The widgets of the closed viewer are not used again; the button is looked up on the
        // reloaded page by its type, which only one of the three widgets has.
        if (const auto widgets = page->getPageWidget())
            for (const QYLFormWidgetPtr &w : *widgets)
                if (dynamic_cast<QYLFormButtonWidget *>(w.get())) button = w;
        ASSERT_TRUE(button);
        const QVariant icon =
            QYLPDFValue::entry(QYLPDFValue::resolved(button->annot()->objectForKey(QStringLiteral("MK"))), QStringLiteral("I"));
        // Null if the entry is no stream, in which case the message describes what was found.
        const QYLStreamObjectPtr form = QYLPDFValue::streamObject(icon);
        ASSERT_TRUE(form) << QYLPDFValue::describe(icon).toStdString();
        EXPECT_EQ(QYLPDFValue::content(QYLPDFValue::entry(icon, QStringLiteral("Subtype"))), QStringLiteral("Form"));
        const QVariantMap xobjects =
            QYLPDFValue::resolved(QYLPDFValue::entry(QYLPDFValue::entry(icon, QStringLiteral("Resources")), QStringLiteral("XObject")))
                .toMap();
        // Collects the resource names of the image XObjects. Exactly one is required, so the next
        // check knows which name must be drawn.
        QStringList images;
        for (auto it = xobjects.cbegin(); it != xobjects.cend(); ++it)
            if (QYLPDFValue::content(QYLPDFValue::entry(it.value(), QStringLiteral("Subtype"))) == QLatin1String("Image")) images << it.key();
        ASSERT_EQ(images.size(), 1) << QYLPDFValue::describe(icon).toStdString();
        const QString content = QString::fromLatin1(doc->extractStreamData(form));
        // The content must paint that very image: for "Im0" it looks for "/Im0", white space and
        // "Do". An image listed in the resources but never drawn would fail here.
        EXPECT_TRUE(content.contains(QRegularExpression(QStringLiteral("/%1\\s+Do").arg(images[0])))) << content.toStdString();
        // The name is fixed only for the form that the engine writes; for /TP 1 any name will do
        // as long as it is drawn.
        if (tp == 0) {
            EXPECT_EQ(images[0], QStringLiteral("Im0")) << "the engine's own form";
        }
    }
}

// Two ways of giving up, one after the other on the same button; neither may write /MK /I or post
// a change.
TEST_F(FormSignatureIconViewerTest, CancelOnTheSizeSheetAndAnUnreadableFileLeaveNoIcon)
{
    RecordingViewer *v = openForm();
    ASSERT_TRUE(v);
    QYLPDFPageView *pv = v->currentPageView();
    const QYLFormWidgetPtr button = widgetAt(pv, { 30, 110 });
    answer(pressIconButton(v), 0);
    pickInDialog(v, writePicture(400, 300));
    ASSERT_TRUE(TestSupport::waitFor([&] { return sheet(v, QYLFormInteractive::kIconSizeSheetTag) != nullptr; }, 8000));
    // By now the picture has been read, so Cancel must keep it out of the dictionary even though
    // the engine already had it.
    sheet(v, QYLFormInteractive::kIconSizeSheetTag)->cancel();
    settle();
    EXPECT_FALSE(hasMKIcon(button));
    EXPECT_TRUE(m_changed.isEmpty());

    // A file that is no picture: the message, and nothing changes.
    button->annot()->annotRef()->setIcon(QImage());
    // The name ends in .png, so only the content can show that this is no picture.
    const QString junk = QDir(AppPaths::tmp()).filePath(QStringLiteral("junk.png"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a picture");
    file.close();
    answer(pressIconButton(v), 0);
    pickInDialog(v, junk);
    ASSERT_TRUE(TestSupport::waitFor([] { return alertWithMessage(QYLLocalized("The image cannot be opened.")) != nullptr; }, 8000));
    EXPECT_FALSE(sheet(v, QYLFormInteractive::kIconSizeSheetTag));
    // The icon was emptied before this attempt, so a picture found here could only come from the
    // unreadable file.
    EXPECT_TRUE(button->annot()->annotRef()->icon().isNull());
    EXPECT_FALSE(hasMKIcon(button));
    // Nothing has cleared the list since the test began, so this speaks for the cancelled attempt
    // as well.
    EXPECT_TRUE(m_changed.isEmpty());
}

TEST_F(FormSignatureIconViewerTest, TheImportNoticeActsOnlyDuringAPushButtonsScript)
{
    // A copy of the current profile with a single field changed, set before the button is pressed
    // so that the source sheet lists the camera.
    DeviceProfile profile = DeviceProfile::current();
    profile.cameraAvailable = true;
    DeviceProfile::setCurrent(profile);
    RecordingViewer *v = openForm();
    ASSERT_TRUE(v);
    QYLActionSheet *source = pressIconButton(v);
    ASSERT_TRUE(source);
    EXPECT_EQ(titles(source), QStringList({ "Photo Library", "Camera" }));
    source->cancel();
    settle();
    // The button stays selected, but a notice from elsewhere (another document's script, a
    // script at the document's start) has no widget of this filler to take the icon.
    ASSERT_TRUE(dynamic_cast<QYLFormButtonWidget *>(v->formInteractive()->selectedWidget().get()));
    // The notice is posted by hand, with no button script running, so the selected button alone
    // must not bring up the sheet.
    NotificationCenter::defaultCenter().post(QStringLiteral("runJSButtonImportIcon"));
    settle();
    EXPECT_FALSE(v->formInteractive()->actionSheet());
    // With a text widget selected neither.
    QYLPDFPageView *pv = v->currentPageView();
    // The tap moves the selection to the text field, and the same notice is tried again.
    v->pageViewDidTapWidget(pv, widgetAt(pv, { 30, 270 }));
    NotificationCenter::defaultCenter().post(QStringLiteral("runJSButtonImportIcon"));
    settle();
    EXPECT_FALSE(v->formInteractive()->actionSheet());
}
