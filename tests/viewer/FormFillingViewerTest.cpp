// The form filler in a shown viewer: field navigation over read-only widgets and across
// loaded pages, the bar above a keyboard notice with the widget scrolled 10 points above it,
// the input hidden and refitted around a zoom, the reset question, the date wheel, the
// redraw after a calculation and the store when the viewer closes.
#include "FormWidgetLookup.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "forms/QYLAcroForm.h"
#include "forms/QYLFormField.h"
#include "forms/QYLFormJavaScriptEngine.h"
#include "forms/QYLFormWidgets.h"
#include "formscreens/QYLFormInteractive.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/NotificationCenter.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFPageView.h"
#include "viewer/QYLPageOverlayView.h"
#include "viewer/QYLScrollView.h"
#include "annotations/layers/QYLEditingOverlayLayer.h"
#include "viewer/QYLTiledView.h"
#include "widgets/AlertView.h"
#include "widgets/ViewGeometry.h"

#include <QAction>
#include <QApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QToolBar>

namespace {

using PdfFixtures::ref;

// Each test builds the same three-page form on disk, opens it through openForm() and drives the
// filler by taps, toolbar clicks and key events. The static helpers look objects up afresh on each
// call, so a test sees the state after the last step, not a stale pointer.
class FormFillingViewerTest : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        QYLAcroForm::install();
        QYLLocalization::loadDefaultTable();
    }
    // The base fixture is torn down first, while the form factory and the string table are still
    // in place. Both are then set to empty values so that what SetUp() installed does not carry
    // over into later tests.
    void TearDown() override
    {
        ViewerFixture::TearDown();
        QYLForm::setFactory({});
        QYLLocalization::setTable({});
    }

    // Page 1: t1, ro (read-only), t2 near the bottom; page 2: t3; page 3: r1, r2 (read-only).
    // Also on page 1: a date field and a total of t1 and t2.
    QString writeForm()
    {
        // Widgets go into the builder first, because the page and catalog entries written further
        // down refer to them by object number.
        PdfFixtures::PdfBuilder b;
        const int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        // The script ends up inside a PDF literal string in parentheses, so callers pass its own
        // parentheses escaped: \\( in C++ becomes \( in the file.
        const auto js = [](const QByteArray &script) { return "<< /S /JavaScript /JS (" + script + ") >>"; };
        QList<QList<int>> pages(3);
        // Adds one text widget of 180 by 20 points whose lower edge is at y, measured from the
        // bottom of the page. The order of the calls is the order in /Annots, and the navigation
        // tests depend on it, so moving a line here changes what Next is expected to select.
        const auto add = [&](int page, const char *name, int y, const QByteArray &more) {
            const int n = b.add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + QByteArray(name) + ") /DA (/Helv 12 Tf 0 g) /Rect [20 " +
                                QByteArray::number(y) + " 200 " + QByteArray::number(y + 20) + "] /F 4 " + more + " >>");
            pages[page] << n;
            // The object number is kept by name so that the catalog can name the total field in
            // its calculation order.
            m_objects.insert(name, n);
        };
        // The default value has no matching /V, so the field starts empty and "start" appears only
        // after a reset.
        add(0, "t1", 260, "/DV (start)");
        add(0, "ro", 230, "/Ff 1 /V (fixed)");
        // At 12 points above the page bottom this widget sits low enough for the keyboard test to
        // need scrolling.
        add(0, "t2", 12, "");
        add(0, "date", 200, "/AA << /K " + js("AFDate_KeystrokeEx\\(\"yyyy-mm-dd\"\\)") + " /F " + js("AFDate_FormatEx\\(\"yyyy-mm-dd\"\\)") + " >>");
        // The sum reads t1 and t2 by name, so renaming either field breaks the calculation: 4 and
        // 5 give 9.
        add(0, "total", 170, "/AA << /C " + js("AFSimple_Calculate\\(\"SUM\", \"t1, t2\"\\)") + " >>");
        add(1, "t3", 150, "");
        add(2, "r1", 150, "/Ff 1");
        add(2, "r2", 100, "/Ff 1");
        PdfFixtures::DocumentSpec spec;
        spec.pages.clear();
        QByteArray all;
        for (const QList<int> &list : pages) {
            QByteArray annots;
            for (int n : list) annots += ref(n) + ' ';
            all += annots;
            spec.pages << PdfFixtures::PageSpec().withSize({ 300, 300 }).withExtraEntries("/Annots [" + annots + "]");
        }
        // /CO lists the total as the calculated field, and /DR supplies the /Helv font that the
        // /DA string of the widgets refers to.
        spec.extraCatalogEntries = "/AcroForm << /Fields [" + all + "] /CO [" + ref(m_objects.value("total")) + "] /DR << /Font << /Helv " +
                                   ref(font) + " >> >> >>";
        const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("Nav.pdf"));
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value. The same holds in openForm().
        EXPECT_TRUE(PdfFixtures::writePdf(path, spec, b));
        return path;
    }
    // Takes the page turning setting: the tests pass 1 for paging and 2 for continuous scrolling.
    // The setting is written before the viewer opens, so the viewer starts in that mode.
    RecordingViewer *openForm(int turning)
    {
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), turning);
        m_path = writeForm();
        RecordingViewer *v = open(entityFor(m_path));
        EXPECT_TRUE(waitReady(v));
        processEvents(200);
        return v;
    }
    // Page numbers count from 0 here. The result is null when the page is not among the loaded
    // views, which the continuous test uses to check that all three are loaded.
    static QYLPDFPageView *pageView(RecordingViewer *v, qint64 page)
    {
        for (QYLPDFPageView *pv : v->loadedPageViews())
            if (pv->pageNumber() == page) return pv;
        return nullptr;
    }
    // Returns an empty string when nothing is selected or the widget has no field, so a lost
    // selection shows up as a failed comparison and not a crash.
    static QString selectedName(QYLFormInteractive *filler)
    {
        auto *f = dynamic_cast<QYLFieldWidget<QYLFormWidget> *>(filler->selectedWidget().get());
        return f && f->field() ? f->field()->fullName() : QString();
    }
    // Null when the widget is missing or its field is not a text field. Content read here is the
    // field's stored value, which can differ from the text still being typed in the input.
    static QYLFormFieldText *field(QYLPDFPageView *pv, const QString &name)
    {
        auto *f = dynamic_cast<QYLFieldWidget<QYLFormWidget> *>(widgetNamed(pv, name).get());
        return f ? dynamic_cast<QYLFormFieldText *>(f->field()) : nullptr;
    }
    // Null when no line edit is open, so the tests also use it as the check for whether a widget
    // accepts input.
    static QLineEdit *input(QYLFormInteractive *filler) { return qobject_cast<QLineEdit *>(filler->activeTextField()); }
    // Clicks the real toolbar button, found by the action's object name, instead of calling the
    // action. A failed ASSERT leaves only this helper, and the calling test goes on.
    static void trigger(QYLFormInteractive *filler, const char *name)
    {
        QAction *action = filler->widgetToolBar()->findChild<QAction *>(QString::fromLatin1(name));
        ASSERT_TRUE(action);
        QTest::mouseClick(filler->widgetToolBar()->widgetForAction(action), Qt::LeftButton);
        processEvents(50);
    }
    QString m_path;
    QMap<QString, int> m_objects;
};

} // namespace

TEST_F(FormFillingViewerTest, NextSkipsReadOnlyWidgetsAndWrapsOnAPageInPagingMode)
{
    RecordingViewer *v = openForm(1);
    QYLPDFPageView *pv = v->currentPageView();
    ASSERT_TRUE(pv);
    v->pageViewDidTapWidget(pv, widgetNamed(pv, "t1"));
    QYLFormInteractive *filler = v->formInteractive();
    ASSERT_TRUE(filler && input(filler));
    // Page order: t1, ro, t2, date, total.
    const QStringList expected = { "t2", "date", "total", "t1" };
    // Starting from t1, the first step passes over ro to t2, and the fourth wraps from total, the
    // last widget, back to t1 without turning the page.
    for (const QString &name : expected) {
        trigger(filler, "Next");
        EXPECT_EQ(selectedName(filler), name);
        EXPECT_TRUE(input(filler)) << name.toStdString();
        EXPECT_EQ(filler->activePageView(), pv) << "paging stays on the page";
    }
    // The loop ended on t1, the first widget, so one step back must wrap to the last one.
    trigger(filler, "Previous");
    EXPECT_EQ(selectedName(filler), "total");
    trigger(filler, "Done");
    EXPECT_FALSE(filler->isActive());
}

TEST_F(FormFillingViewerTest, ContinuousModeMovesAcrossLoadedPagesAndAReadOnlyPageOpensNoInput)
{
    RecordingViewer *v = openForm(2);
    QYLPDFPageView *one = pageView(v, 0), *two = pageView(v, 1), *three = pageView(v, 2);
    ASSERT_TRUE(one && two && three) << "the three small pages are loaded";
    // The total is the last widget on its page, so the very next step has to cross to the
    // following page.
    v->pageViewDidTapWidget(one, widgetNamed(one, "total"));
    QYLFormInteractive *filler = v->formInteractive();
    ASSERT_TRUE(filler);
    trigger(filler, "Next");
    EXPECT_EQ(selectedName(filler), "t3");
    EXPECT_EQ(filler->activePageView(), two);
    EXPECT_FALSE(one->isFormFilling()) << "the old page stored its changes and stopped filling";
    trigger(filler, "Previous");
    EXPECT_EQ(selectedName(filler), "total") << "the last editable widget of the page before";
    EXPECT_EQ(filler->activePageView(), one);

    // A page of read-only widgets: the tapped one and the next are selected, with no input.
    filler->pageViewDidTapWidget(three, widgetNamed(three, "r1"));
    EXPECT_EQ(selectedName(filler), "r1");
    EXPECT_FALSE(input(filler));
    // With no editable widget to go to, Next still moves the selection from r1 to r2.
    trigger(filler, "Next");
    EXPECT_EQ(selectedName(filler), "r2");
    EXPECT_FALSE(input(filler));
    filler->finishFormFilling();
}

TEST_F(FormFillingViewerTest, TypingTabAndReturnMoveOnAndTheTotalRedrawsAfterTheCalculation)
{
    RecordingViewer *v = openForm(1);
    QYLPDFPageView *pv = v->currentPageView();
    v->pageViewDidTapWidget(pv, widgetNamed(pv, "t1"));
    QYLFormInteractive *filler = v->formInteractive();
    ASSERT_TRUE(input(filler));
    QTest::keyClicks(input(filler), QStringLiteral("4"));
    // Tab commits the typed text into the field before the selection moves, so t1 already holds
    // "4" when t2 opens. Return does the same further down.
    QTest::keyClick(input(filler), Qt::Key_Tab);
    processEvents(50);
    EXPECT_EQ(selectedName(filler), "t2");
    EXPECT_EQ(field(pv, "t1")->content(), "4");
    // A copy taken before t2 is filled, to compare pixel by pixel with the page after the sum has
    // changed.
    const QImage before = pv->imageView()->widgetView()->backing();
    QTest::keyClicks(input(filler), QStringLiteral("5"));
    QTest::keyClick(input(filler), Qt::Key_Return);
    processEvents(50);
    EXPECT_EQ(selectedName(filler), "date");
    // The calculation may finish after the key event returns, so the test polls for up to 5
    // seconds for 4 + 5.
    ASSERT_TRUE(TestSupport::waitFor([&] { return field(pv, "total")->content() == "9"; }, 5000));
    processEvents(50);
    EXPECT_NE(pv->imageView()->widgetView()->backing(), before) << "the page redrew after the calculation";
    filler->finishFormFilling();
}

TEST_F(FormFillingViewerTest, TheBarRisesWithTheKeyboardAndTheWidgetEndsTenPointsAboveIt)
{
    RecordingViewer *v = openForm(1);
    QYLPDFPageView *pv = v->currentPageView();
    v->pageViewDidTapWidget(pv, widgetNamed(pv, "t2"));
    QYLFormInteractive *filler = v->formInteractive();
    ASSERT_TRUE(input(filler));
    QWidget *viewer = v;
    const QToolBar *bar = filler->widgetToolBar();
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height, hence
    // the + 1.
    EXPECT_EQ(bar->geometry().bottom() + 1, viewer->height()) << "filling with nothing below: the bar at the bottom";
    const QRect keyboard(0, viewer->height() - 300, viewer->width(), 300);
    // The notice carries the rectangle in window coordinates, so the top left corner is mapped
    // from the viewer first.
    QYLKeyboard::postWillShow(QRectF(viewer->mapTo(viewer->window(), keyboard.topLeft()), QSizeF(keyboard.size())));
    processEvents(100);
    // The bar is 44 high and sits directly on the 300 high keyboard. The filler counts both as
    // covered space, which gives the 344 below.
    EXPECT_EQ(bar->geometry().top(), viewer->height() - 300 - 44);
    EXPECT_EQ(filler->keyboardHeight(), 344);
    // Converted into the viewer's coordinates, so that it can be compared with the bar's geometry.
    const QRectF widget = ViewGeometry::convertRect(pv->convertPageRectToScreenRect(widgetNamed(pv, "t2")->rect()), pv, viewer);
    EXPECT_NEAR(widget.bottom(), bar->geometry().top() - 10, 1.5);
    QYLKeyboard::postWillHide();
    processEvents(100);
    EXPECT_EQ(bar->geometry().bottom() + 1, viewer->height());
    filler->finishFormFilling();
    EXPECT_GE(bar->geometry().top(), viewer->height()) << "idle: below the visible area";
}

TEST_F(FormFillingViewerTest, AZoomHidesTheInputAndPutsItBackRefitted)
{
    RecordingViewer *v = openForm(2);
    QYLPDFPageView *pv = pageView(v, 0);
    ASSERT_TRUE(pv);
    v->pageViewDidTapWidget(pv, widgetNamed(pv, "t1"));
    QYLFormInteractive *filler = v->formInteractive();
    ASSERT_TRUE(input(filler));
    // The comparison at the end needs a font sized in points, as Qt returns -1 here for one sized
    // in pixels.
    const double fontBefore = input(filler)->font().pointSizeF();
    // The test calls the begin and end hooks itself around the scale change. In between, the input
    // must stay hidden, and only the end hook brings it back in its new place.
    filler->formWillBeginZooming();
    EXPECT_FALSE(filler->textViewHolder()->isVisible());
    v->canvas()->setZoomScale(2.0, false);
    processEvents(200);
    filler->formDidEndZooming();
    processEvents(50);
    ASSERT_TRUE(filler->textViewHolder()->isVisible());
    QWidget *top = pv->window();
    const QRectF widget = ViewGeometry::convertRect(pv->convertPageRectToScreenRect(widgetNamed(pv, "t1")->rect()), pv, top);
    // Both rectangles are in the coordinates of the top window. The input is fetched again after
    // the zoom, and the tolerances leave room for rounding to whole pixels.
    const QRect shown(input(filler)->mapTo(top, QPoint(0, 0)), input(filler)->size());
    EXPECT_NEAR(shown.width(), widget.width(), 2.5);
    EXPECT_NEAR(shown.center().x(), widget.center().x(), 2.5);
    EXPECT_NEAR(shown.center().y(), widget.center().y(), 2.5);
    EXPECT_GT(input(filler)->font().pointSizeF(), fontBefore * 1.5) << "the font follows the zoom";
    filler->finishFormFilling();
}

TEST_F(FormFillingViewerTest, ResetFieldAsksAndOnlyYesResets)
{
    RecordingViewer *v = openForm(1);
    QYLPDFPageView *pv = v->currentPageView();
    v->pageViewDidTapWidget(pv, widgetNamed(pv, "t1"));
    QYLFormInteractive *filler = v->formInteractive();
    QTest::keyClicks(input(filler), QStringLiteral("typed"));
    // Leaving the field and coming back commits "typed" to it, so the checks below compare a
    // stored value and not just the text in the input.
    trigger(filler, "Next");
    trigger(filler, "Previous");
    ASSERT_EQ(field(pv, "t1")->content(), "typed");
    // 1 stands for the other button and -1 for closing the question with Escape. Neither may
    // change the field.
    for (int answer : { 1, -1 }) {
        trigger(filler, "Reset Field");
        AlertView *alert = alertWithMessage(QYLLocalized("Do you want to reset this field?"));
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->tag(), QYLFormInteractive::kResetFieldAlertTag);
        if (answer < 0) QTest::keyClick(alert, Qt::Key_Escape);
        else alert->dismissWithClickedButtonIndex(answer, false);
        processEvents(50);
        EXPECT_EQ(field(pv, "t1")->content(), "typed") << answer;
    }
    trigger(filler, "Reset Field");
    AlertView *alert = alertWithMessage(QYLLocalized("Do you want to reset this field?"));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), QYLLocalized("YES"));
    alert->dismissWithClickedButtonIndex(0, false);
    processEvents(50);
    // "start" is the /DV of t1 in the test form. The open input must show it too, or the old text
    // could be committed again later.
    EXPECT_EQ(field(pv, "t1")->content(), "start");
    EXPECT_EQ(input(filler)->text(), "start");
    filler->finishFormFilling();
}

TEST_F(FormFillingViewerTest, DoneOnAnEmptyDateFieldFillsTodayFromTheWheel)
{
    RecordingViewer *v = openForm(1);
    QYLPDFPageView *pv = v->currentPageView();
    v->pageViewDidTapWidget(pv, widgetNamed(pv, "date"));
    QYLFormInteractive *filler = v->formInteractive();
    ASSERT_TRUE(input(filler));
    ASSERT_TRUE(filler->dateWheel() && filler->dateWheel()->isVisible());
    EXPECT_EQ(filler->dateWheel()->property("wheelMode").toInt(), int(QYLFormInteractive::WheelMode::Date));
    // The wheel stands in for the keyboard: the field takes no typing.
    QTest::keyClicks(input(filler), QStringLiteral("x"));
    EXPECT_EQ(input(filler)->text(), "");

    trigger(filler, "Done");
    // The two patterns mean the same date: the form script writes the month as mm, while Qt needs
    // MM because mm stands for minutes.
    EXPECT_EQ(field(pv, "date")->content(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
}

TEST_F(FormFillingViewerTest, ClosingTheViewerWithAnOpenInputCommitsAndStoresIt)
{
    RecordingViewer *v = openForm(1);
    QYLPDFPageView *pv = v->currentPageView();
    v->pageViewDidTapWidget(pv, widgetNamed(pv, "t1"));
    QYLFormInteractive *filler = v->formInteractive();
    ASSERT_TRUE(input(filler));
    QTest::keyClicks(input(filler), QStringLiteral("kept"));
    // Closed without Done or a change of field, so the text exists only in the open input at this
    // point.
    v->closeDocument();
    processEvents(200);
    // The file is opened again from its path, so the value has to come from what was stored and
    // not from the closed viewer. The cast below relies on the form class installed in SetUp().
    auto doc = QYLPDFDocument::create(m_path);
    ASSERT_TRUE(doc);
    auto form = std::dynamic_pointer_cast<QYLAcroForm>(doc->getAcroForm());
    ASSERT_TRUE(form);
    EXPECT_EQ(dynamic_cast<QYLFormFieldText *>(form->findFieldByName("t1"))->content(), "kept");
}
