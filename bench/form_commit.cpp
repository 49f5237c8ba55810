// Committing a value into a calculated form: 400 number inputs over five pages and 200 totals,
// each total an AFSimple_Calculate sum of two inputs, all with AF number formats. One input is
// committed 100 times as the form filler commits it (the widget's setContent and
// "QYLFormFieldValueChanged"); printed are the median milliseconds from the commit to
// "FieldsDidFinishCalculate", from the commit to the end of the redraw of the first page's
// widgets (the visible page), and of drawing 500 text widgets at zoom 1. Peers: the same 200
// sums in a bare QJSEngine over plain objects, and Poppler drawing the widgets' appearance
// streams. Goals: commit to redraw within 3x the two peers' sum (the sums plus Poppler's
// drawing of one page), the 500 widgets within 2x of Poppler.
#include "BenchPdf.h"
#include "forms/QYLAcroForm.h"
#include "forms/QYLFormField.h"
#include "forms/QYLFormWidgets.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/NotificationCenter.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "platform/pdf/PDFReaderGlobalParams.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJSEngine>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include <poppler/PDFDoc.h>
#include <poppler/SplashOutputDev.h>
#include <poppler/goo/GooString.h>

namespace {

// Both counts must divide evenly by kPages, because a widget's page is found by integer division:
// 400 / 5 gives 80 inputs and 200 / 5 gives 40 totals, so 120 widgets on each page and 600 in all.
// A remainder would give a page index past the last page.
constexpr int kPages = 5, kInputs = 400, kTotals = 200, kRuns = 100;

QByteArray r(int n) { return QByteArray::number(n) + " 0 R"; }

// /Length counts only the data; the line break added before endstream is not part of it.
QByteArray stream(const QByteArray &dict, const QByteArray &data)
{
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// The script sits inside a PDF literal string, so callers pass its parentheses already escaped
// with a backslash.
QByteArray js(const QByteArray &script) { return "<< /S /JavaScript /JS (" + script + ") >>"; }

// Objects refer to each other by number, so the catalog, the page node and the pages get empty
// places first and their bodies once the widgets' numbers are known.
QByteArray formPdf()
{
    QList<QByteArray> objects { QByteArray(), QByteArray() };
    // The number returned is the list's size after the append, so object n is found at objects[n -
    // 1].
    const auto add = [&](const QByteArray &body) {
        objects << body;
        return int(objects.size());
    };
    QList<int> pageObjects;
    // The pages take numbers 3 to 7 now, because each widget names its page in /P before that page
    // can list its annotations.
    for (int p = 0; p < kPages; ++p) pageObjects << add(QByteArray());
    const int font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // One appearance stream serves all the widgets. Its box is 60 by 14, the size of each widget's
    // /Rect, so it is drawn unscaled.
    const int ap = add(stream("/Type /XObject /Subtype /Form /BBox [0 0 60 14] /Resources << /Font << /Helv " + r(font) + " >> >>",
                              "0.9 g 0 0 60 14 re f BT /Helv 9 Tf 0 g 2 3 Td (1.00) Tj ET"));
    const QByteArray format = "/F " + js("AFNumber_Format\\(2,0,0,0,\"\",true\\)") + " /K " + js("AFNumber_Keystroke\\(2,0,0,0,\"\",true\\)");
    QList<QByteArray> annots(kPages);
    QByteArray fields, order;
    // Field and widget share one dictionary, so the same reference goes into the page's /Annots
    // and the form's /Fields. Slots fill rows of eight from the bottom left: slot 159, the highest
    // used, is column 7 of row 19, at x 524 and y 704, which still fits the 612 by 792 page.
    const auto widget = [&](int page, int slot, const QByteArray &name, const QByteArray &more) {
        const double x = 20 + (slot % 8) * 72, y = 20 + (slot / 8) * 36;
        const int n = add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (" + name + ") /V (1) /DA (/Helv 9 Tf 0 g) /P " + r(pageObjects[page]) +
                          " /Rect [" + QByteArray::number(x) + ' ' + QByteArray::number(y) + ' ' + QByteArray::number(x + 60) + ' ' +
                          QByteArray::number(y + 14) + "] /F 4 /AP << /N " + r(ap) + " >> /AA << " + format + more + " >> >>");
        annots[page] += r(n) + ' ';
        fields += r(n) + ' ';
        return n;
    };
    // Multiplying by 3 / 2 in integers gives slots 0, 1, 3, 4, 6, 7 and so on, leaving every third
    // one free. The 80th input of a page lands in slot 118, just below the totals, which start at
    // 120.
    for (int i = 0; i < kInputs; ++i) widget(i / (kInputs / kPages), (i % (kInputs / kPages)) * 3 / 2, "in" + QByteArray::number(i), "");
    for (int t = 0; t < kTotals; ++t) {
        const int page = t / (kTotals / kPages);
        // Total t adds inputs 2t and 2t + 1, which lie on its own page: total 40 is on page index
        // 1, as are in80 and in81. So the total that depends on in0 is on the first page, the one
        // redrawn after each commit.
        const QByteArray sum = " /C " + js("AFSimple_Calculate\\(\"SUM\", \"in" + QByteArray::number(2 * t) + ", in" + QByteArray::number(2 * t + 1) +
                                           "\"\\)");
        // The totals are also listed in /CO, the form's calculation order.
        order += r(widget(page, 120 + t % (kTotals / kPages), "total" + QByteArray::number(t), sum)) + ' ';
    }
    QByteArray kids;
    for (int p = 0; p < kPages; ++p) {
        objects[pageObjects[p] - 1] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots[p] + "] >>";
        kids += r(pageObjects[p]) + ' ';
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] /CO [" + order + "] /DR << /Font << /Helv " + r(font) +
                 " >> >> >> >>";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(kPages) + " >>";
    return benchClassicPdf(objects);
}

// Sorts its own copy. For an even count it takes the upper of the two middle values, so index 50
// of 100 runs.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

// The bitmap has one pixel per point of the page. It is made anew in each call, so its cost is
// part of the timings.
void drawAll(const QList<QYLFormWidgetPtr> &widgets)
{
    QYLBitmapContext context(QSize(612, 792));
    for (const QYLFormWidgetPtr &w : widgets)
        if (w) w->drawInContext(&context, true, false);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("FOLIVEX_HOME", QFile::encodeName(home.path()));
    QYLAcroForm::install();
    setupGlobalParams();
    const QString path = home.path() + QStringLiteral("/commit.pdf");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(formPdf()) < 0) return 1;
    // Closing flushes the buffered bytes before the file is opened again by its path, here and
    // later by Poppler.
    file.close();

    auto doc = QYLPDFDocument::create(path, false);
    auto form = doc ? std::dynamic_pointer_cast<QYLAcroForm>(doc->getAcroForm()) : nullptr;
    if (!form) return 1;
    QList<QList<QYLFormWidgetPtr>> pages;
    QList<QYLFormWidgetPtr> all;
    for (int p = 0; p < kPages; ++p) {
        const auto widgets = doc->loadPage(p)->getPageWidget();
        if (!widgets) return 1;
        pages << *widgets;
        all += *widgets;
    }
    // Runs before any timer starts, so the startup scripts do not count towards the first commit.
    form->runStartupScriptsIfNeeded();
    auto *input = dynamic_cast<QYLFormWidgetText *>(form->findFieldByName(QStringLiteral("in0"))->getWidgetAtIndex(0).get());
    if (!input) return 1;

    bool calculated = false;
    QYLObserverToken done(NotificationCenter::defaultCenter().addObserver(QStringLiteral("FieldsDidFinishCalculate"), QVariant(),
                                                                         [&](const QYLNotification &) { calculated = true; }));
    QList<double> toCalc, toRedraw;
    for (int run = 0; run < kRuns; ++run) {
        // Cleared before the post, so the wait below works whether the notification comes during
        // the post or from the event loop. Clearing it afterwards could lose the signal and leave
        // the loop waiting forever.
        calculated = false;
        QElapsedTimer t;
        t.start();
        // The values run from 2 to 101, so each commit differs from the one before and from the
        // file's initial 1.
        input->setContent(QString::number(run + 2));
        NotificationCenter::defaultCenter().post(QStringLiteral("QYLFormFieldValueChanged"),
                                                 NotificationCenter::objectFor(static_cast<const QYLFormWidget *>(input)));
        while (!calculated) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        toCalc << t.nsecsElapsed() / 1e6;
        // The timer is not restarted, so the redraw figure includes the calculation.
        drawAll(pages[0]);
        toRedraw << t.nsecsElapsed() / 1e6;
    }
    QList<double> redraw500;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer t;
        t.start();
        // Takes widgets page by page until 500 are drawn: 120 from each of the first four pages,
        // then 500 - 480 = 20 from the last. The lower bound of 0 keeps the count from going
        // negative.
        for (int p = 0; p < kPages; ++p) drawAll(pages[p].mid(0, std::max<qsizetype>(0, std::min<qsizetype>(pages[p].size(), 500 - p * pages[0].size()))));
        redraw500 << t.nsecsElapsed() / 1e6;
    }

    // Peers: the sums over plain objects, and Poppler drawing the appearance streams.
    QJSEngine bare;
    bare.evaluate(QStringLiteral("var v = []; for (var i = 0; i < %1; ++i) v.push({ value: 1 });"
                                 "function run() { var out = []; for (var t = 0; t < %2; ++t) out.push(Number(v[2*t].value) + Number(v[2*t+1].value)); return out; }")
                      .arg(kInputs)
                      .arg(kTotals));
    QList<double> sums;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer t;
        t.start();
        // Parsing this short script is timed along with the sums; the array and run() stay in the
        // engine between rounds.
        bare.evaluate(QStringLiteral("v[0].value = %1; run();").arg(run));
        sums << t.nsecsElapsed() / 1e6;
    }
    PDFDoc popplerDoc(std::make_unique<GooString>(QFile::encodeName(path).constData()));
    if (!popplerDoc.isOk()) return 1;
    QList<double> popplerPage, popplerAll;
    for (int run = 0; run < 7; ++run) {
        SplashColor paper = { 255, 255, 255, 0 };
        SplashOutputDev device(splashModeXBGR8, 4, false, paper);
        device.startDoc(&popplerDoc);
        QElapsedTimer t;
        t.start();
        // At 72 dpi a point is one pixel, the same scale as drawAll's bitmap. The pages have no
        // content stream, so the drawing is that of the widgets' appearances.
        popplerDoc.displayPage(&device, 1, 72, 72, 0, false, true, false);
        popplerPage << t.nsecsElapsed() / 1e6;
        t.restart();
        // The first page is drawn again here, so this time covers all five pages.
        for (int p = 1; p <= kPages; ++p) popplerDoc.displayPage(&device, p, 72, 72, 0, false, true, false);
        // The five pages hold 600 widgets: scaled to 500.
        popplerAll << t.nsecsElapsed() / 1e6 * 500.0 / double(all.size());
    }
    const double calc = median(toCalc), redraw = median(toRedraw), ours500 = median(redraw500);
    const double peerSums = median(sums), peerPage = median(popplerPage), peer500 = median(popplerAll);
    std::printf("%d inputs, %d totals on %d pages, %d commits\n", kInputs, kTotals, kPages, kRuns);
    std::printf("commit to FieldsDidFinishCalculate   %8.2f ms\n", calc);
    std::printf("commit to the visible page's redraw  %8.2f ms   (peers: sums %.2f + Poppler page %.2f ms)\n", redraw, peerSums, peerPage);
    std::printf("500 text widgets at zoom 1           %8.2f ms   (Poppler %.2f ms)\n", ours500, peer500);
    // The two peers' medians are added before the factor: 0.2 ms of sums and 2 ms of drawing would
    // allow 6.6 ms. The verdicts are only printed; a missed goal still exits with 0.
    const bool commitMet = redraw <= 3 * (peerSums + peerPage);
    const bool drawMet = ours500 <= 2 * peer500;
    std::printf("commit to redraw within 3x of the peers: %s\n500 widgets within 2x of Poppler: %s\n", commitMet ? "met" : "NOT met",
                drawMet ? "met" : "NOT met");
    return 0;
}
