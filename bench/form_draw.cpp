// Drawing a page of 300 form widgets (check boxes, radio buttons, caption and icon push
// buttons, signed and unsigned signatures) into an image at zoom 1 and 4, as the page layer
// does (highlighting on). Prints the milliseconds per full redraw, and, as the peer, Poppler
// drawing the same widgets' appearance streams (annotation drawing on, an otherwise empty
// page) at the same size. Goal: within 2x of Poppler at both zooms.
#include "BenchPdf.h"
#include "forms/QYLAcroForm.h"
#include "forms/QYLFormWidgets.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "platform/pdf/PDFReaderGlobalParams.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include <poppler/PDFDoc.h>
#include <poppler/SplashOutputDev.h>
#include <poppler/goo/GooString.h>

namespace {

// Formats a reference with generation 0; n is a number that add() returned, so r(4) gives "4 0 R".
QByteArray r(int n) { return QByteArray::number(n) + " 0 R"; }

QByteArray stream(const QByteArray &dict, const QByteArray &data)
{
    // /Length counts the data alone. The newline before endstream lies outside it, as PDF allows.
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Objects numbered from 1: catalog, pages, page, then the shared appearances, the fields.
QByteArray widgetsPdf(int count)
{
    // Slots 0 and 2 hold the places of the catalog and the page. Their bodies need the finished
    // field lists, yet every widget already names the page as 3 0 R.
    QList<QByteArray> objects { QByteArray(), "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", QByteArray() };
    const auto add = [&](const QByteArray &body) {
        objects << body;
        // The size after the append is the new object's number, because index 0 holds object 1.
        // The first call, for the font, returns 4.
        return int(objects.size());
    };
    // The box has the 36 x 24 size of every widget rectangle below, so an appearance maps onto its
    // widget without stretching.
    const QByteArray box = "/Type /XObject /Subtype /Form /BBox [0 0 36 24]";
    const int font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const int on = add(stream(box, "0 0 1 rg 2 2 32 20 re f 0 g 1 w 8 12 m 14 5 l 28 20 l S"));
    const int off = add(stream(box, "0 0 1 rg 2 2 32 20 re f"));
    // The caption stream carries its own font resource because /Helv is looked up there, and the
    // form dictionary below defines no /DR.
    const int caption = add(stream(box + " /Resources << /Font << /Helv " + r(font) + " >> >>",
                                   "0.8 g 0 0 36 24 re f BT /Helv 9 Tf 0 g 4 8 Td (Press) Tj ET"));
    const int ink = add(stream(box, "0 g 1.5 w 1 J 3 6 m 10 20 l 16 4 l 24 18 l 33 8 l S"));
    QByteArray roots, annots;
    for (int i = 0; i < count; ++i) {
        // Fifteen columns, with the row from integer division: widget 17 is column 2, row 1, at x
        // 98, y 57. With 300 widgets the last row tops out at 747, inside the 792 high page; more
        // than 315 would run off it.
        const double x = 20 + (i % 15) * 39, y = 20 + (i / 15) * 37;
        const QByteArray rect = "/Rect [" + QByteArray::number(x) + ' ' + QByteArray::number(y) + ' ' + QByteArray::number(x + 36) + ' ' +
                                QByteArray::number(y + 24) + "] /Type /Annot /Subtype /Widget /P 3 0 R /T (f" + QByteArray::number(i) + ")";
        QByteArray own;
        // The kind repeats every six widgets, 50 of each in 300. The per-kind loop at the end of
        // main and its kinds array depend on this order.
        switch (i % 6) {
        // /AS selects which entry of the /N dictionary is drawn, so the check boxes and the radio
        // buttons below all show their "on" stream.
        case 0: own = "/FT /Btn /V /Yes /AS /Yes /MK << /BC [0 0 0] >> /AP << /N << /Yes " + r(on) + " /Off " + r(off) + " >> >>"; break;
        case 1: own = "/FT /Btn /Ff 32768 /V /A /AS /A /AP << /N << /A " + r(on) + " /Off " + r(off) + " >> >>"; break;
        // 65536 is the push button flag in /Ff, as 32768 above is the radio flag; a /Btn field
        // with neither is a check box.
        case 2: own = "/FT /Btn /Ff 65536 /MK << /CA (Press) /BG [0.8 0.8 0.8] /BC [0 0 0] >> /AP << /N " + r(caption) + " >>"; break;
        case 3: own = "/FT /Btn /Ff 65536 /MK << /TP 1 /I " + r(on) + " >> /AP << /N " + r(on) + " >>"; break;
        case 4: own = "/FT /Sig /QYLSigned true /MK << /BC [0 0 0] >> /AP << /N " + r(ink) + " >>"; break;
        default: own = "/FT /Sig /MK << /BC [0 0 0] >> /AP << /N " + r(off) + " >>"; break;
        }
        const int field = add("<< " + own + ' ' + rect + " >>");
        // Field and widget are merged in one dictionary, so the same object number goes into both
        // /Fields and /Annots.
        roots += r(field) + ' ';
        annots += r(field) + ' ';
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + roots + "] /DA (/Helv 0 Tf 0 g) >> >>";
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
    return benchClassicPdf(objects);
}

double median(QList<double> v)
{
    // Sorts its own copy, so the caller's run order is untouched. The list must not be empty;
    // seven runs give the element at index 3.
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before the application object exists, since Qt picks its platform plugin
    // during that construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The directory, with the PDF written into it, is removed when this object is destroyed at the
    // end of main.
    QTemporaryDir home;
    qputenv("FOLIVEX_HOME", QFile::encodeName(home.path()));
    QYLAcroForm::install();
    setupGlobalParams();
    const QString path = home.path() + QStringLiteral("/widgets.pdf");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(widgetsPdf(300)) < 0) return 1;
    // Closing flushes the buffered bytes, so that both readers below open a complete file.
    file.close();

    auto doc = QYLPDFDocument::create(path, false);
    if (!doc || !doc->getAcroForm()) return 1;
    const std::shared_ptr<QYLPDFPage> page = doc->loadPage(0);
    const auto widgets = page ? page->getPageWidget() : std::nullopt;
    if (!widgets) return 1;
    PDFDoc popplerDoc(std::make_unique<GooString>(QFile::encodeName(path).constData()));
    if (!popplerDoc.isOk()) return 1;

    constexpr int kRuns = 7;
    std::printf("%d widgets on a 612 x 792 page\n%6s %12s %12s %8s\n", int(widgets->size()), "zoom", "widgets ms", "poppler ms", "ratio");
    bool met = true;
    for (const double zoom : { 1.0, 4.0 }) {
        const QSize size(int(612 * zoom), int(792 * zoom));
        QList<double> ours, peer;
        for (int run = 0; run < kRuns; ++run) {
            QElapsedTimer t;
            // The time covers creating the bitmap context, drawing, and destroying the context,
            // whose block ends before the clock is read.
            t.start();
            {
                QYLBitmapContext context(size);
                // Widgets draw in page points; the scale turns these into pixels of the enlarged
                // bitmap, 2448 x 3168 at zoom 4.
                context.scaleCTM(zoom, zoom);
                for (const QYLFormWidgetPtr &w : *widgets)
                    if (w) w->drawInContext(&context, true, false);
            }
            ours << t.nsecsElapsed() / 1e6;

            SplashColor paper = { 255, 255, 255, 0 };
            SplashOutputDev device(splashModeXBGR8, 4, false, paper);
            device.startDoc(&popplerDoc);
            // Restarted here so that creating the device and its startDoc() stay out of the peer's
            // figure.
            t.restart();
            // 72 dpi is one pixel per point, so 72 * zoom gives the same pixel size as our bitmap:
            // 288 dpi at zoom 4. The last argument asks for the screen rendering, not the printed
            // one.
            popplerDoc.displayPage(&device, 1, 72 * zoom, 72 * zoom, 0, false, true, false);
            peer << t.nsecsElapsed() / 1e6;
        }
        const double a = median(ours), b = median(peer);
        const double ratio = b > 0 ? a / b : 0;
        // Once one zoom misses the goal, the result stays false whatever the next one gives.
        met = met && ratio <= 2;
        std::printf("%6.0f %12.2f %12.2f %8.2f\n", zoom, a, b, ratio);
    }
    std::printf("within 2x of Poppler at both zooms: %s\n", met ? "met" : "NOT met");
    // Where the time goes: each kind of widget alone, at zoom 1.
    const char *kinds[] = { "check boxes", "radio buttons", "caption buttons", "icon buttons", "signed signatures", "unsigned signatures" };
    // Starting at kind and stepping by 6 picks one kind, which holds as long as the widget list
    // keeps the order of /Annots.
    for (int kind = 0; kind < 6; ++kind) {
        QList<double> times;
        for (int run = 0; run < kRuns; ++run) {
            QElapsedTimer t;
            t.start();
            // No scaling is needed at zoom 1. Each kind pays for a context of its own, so the six
            // figures add up to more than the drawing alone.
            QYLBitmapContext context(QSize(612, 792));
            for (int i = kind; i < widgets->size(); i += 6)
                if (const QYLFormWidgetPtr &w = widgets->at(i)) w->drawInContext(&context, true, false);
            times << t.nsecsElapsed() / 1e6;
        }
        std::printf("  %-20s %8.2f ms\n", kinds[kind], median(times));
    }
    // The exit code is 0 even when the goal is missed; the verdict is only printed.
    return 0;
}
