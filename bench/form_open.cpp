// Building a document's form: fields of every kind (text, check boxes, radio groups,
// choices), half of them kid widgets under a parent field, with an XFA datasets packet of
// the same size and no scripts. Prints the milliseconds per size for the application's form
// and for Poppler's own form over the same file (Catalog::getForm() and a walk over every
// field and widget). Goal: within 3x of Poppler at every size.
#include "BenchPdf.h"
#include "forms/QYLAcroForm.h"
#include "model/QYLPDFDocument.h"
#include "platform/pdf/PDFReaderGlobalParams.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include <poppler/Form.h>
#include <poppler/PDFDoc.h>

namespace {

QByteArray r(int n)
{
    return QByteArray::number(n) + " 0 R";
}

// Objects numbered from 1: catalog, pages, page, then the fields and widgets.
QByteArray formPdf(int fields)
{
    // The two empty bodies are filled in at the end, once every field has its number.
    QList<QByteArray> objects { QByteArray(), "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", QByteArray() };
    QByteArray roots, annots, data;
    const auto add = [&](const QByteArray &body) {
        objects << body;
        return int(objects.size());
    };
    const auto widget = [](int i) {
        // Twenty columns, and the row wraps after 60 to stay on the page. Field 1205 is column 5,
        // row 0, at x 160, y 20, on top of field 5; overlap doesn't matter, as nothing is drawn.
        const int x = 20 + (i % 20) * 28, y = 20 + (i / 20 % 60) * 12;
        return "/Type /Annot /Subtype /Widget /P 3 0 R /Rect [" + QByteArray::number(x) + ' ' + QByteArray::number(y) + ' ' +
               QByteArray::number(x + 24) + ' ' + QByteArray::number(y + 10) + "]";
    };
    for (int i = 0; i < fields; ++i) {
        const QByteArray name = "f" + QByteArray::number(i);
        // One element per field, named like its /T so that the two can be matched. The contents
        // differ: field 4 has "v4" here and "value 4" in /V.
        data += "<" + name + ">v" + QByteArray::number(i) + "</" + name + ">";
        QByteArray own;
        switch (i % 4) {
        case 0: own = "/FT /Tx /V (value " + QByteArray::number(i) + ") /DA (/Helv 10 Tf 0 g)"; break;
        case 1: own = "/FT /Btn /V /Off"; break;
        case 2: own = "/FT /Btn /Ff 32768 /V /Off"; break;
        // 131072 is the combo box flag. The options mix a plain string with an [export, display]
        // pair, so both forms of /Opt are parsed.
        default: own = "/FT /Ch /Ff 131072 /Opt [(a) (b) [(c) (C)]] /V (b) /DA (/Helv 10 Tf 0 g)"; break;
        }
        const bool radio = i % 4 == 2;
        // Only text fields, i % 4 == 0, are merged with their widget. Check boxes and choices get
        // one kid, radio groups two.
        if (radio || i % 2 == 1) {
            // A parent field with kid widgets: two for a radio group, one otherwise.
            const int parent = add(QByteArray());
            QByteArray kids;
            for (int k = 0; k < (radio ? 2 : 1); ++k) {
                // Each radio kid has its own "on" state, /o0 or /o1. The references to object 0
                // resolve to null, so the state names exist without any appearance streams.
                const QByteArray state = radio ? "/AS /Off /AP << /N << /o" + QByteArray::number(k) + " 0 0 R /Off 0 0 R >> >> " : "";
                const int kid = add("<< /Parent " + r(parent) + ' ' + state + widget(i) + " >>");
                kids += r(kid) + ' ';
                // The page lists the kids, while /Fields lists only the parent.
                annots += r(kid) + ' ';
            }
            // The parent's number was reserved with an empty body, because the kids name their
            // parent and the parent lists its kids. Subtracting 1 turns the number into a list
            // index.
            objects[parent - 1] = "<< /T (" + name + ") " + own + " /Kids [" + kids + "] >>";
            roots += r(parent) + ' ';
        } else {
            const int field = add("<< /T (" + name + ") " + own + ' ' + widget(i) + " >>");
            roots += r(field) + ' ';
            annots += r(field) + ' ';
        }
    }
    const QByteArray packet = "<xfa:datasets xmlns:xfa=\"http://www.xfa.org/schema/xfa-data/1.0/\"><xfa:data><form1>" + data +
                              "</form1></xfa:data></xfa:datasets>";
    // The packet goes in uncompressed, so its size in bytes is the /Length.
    const int datasets = add("<< /Length " + QByteArray::number(packet.size()) + " >>\nstream\n" + packet + "\nendstream");
    // /XFA is an array of name and stream pairs; here it holds the datasets packet alone, with no
    // template.
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + roots + "] /XFA [(datasets) " + r(datasets) +
                 "] /DA (/Helv 0 Tf 0 g) >> >>";
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
    return benchClassicPdf(objects);
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    // The list must not be empty; with five runs this is index 2.
    return v[v.size() / 2];
}

int walkPoppler(FormField *field)
{
    // Counts the field itself, its widgets, and then everything below it. A radio field with two
    // widgets and no child fields gives 3.
    int n = 1 + field->getNumWidgets();
    for (int i = 0; i < field->getNumChildren(); ++i) n += walkPoppler(field->getChildren(i));
    return n;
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
    constexpr int kRuns = 5;
    std::printf("%8s %12s %12s %8s\n", "fields", "form ms", "poppler ms", "ratio");
    bool met = true;
    // Each size gets its own file name, and all the files go with the temporary directory.
    for (int size : { 50, 500, 2000 }) {
        const QString path = home.path() + QStringLiteral("/form%1.pdf").arg(size);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(formPdf(size)) < 0) return 1;
        file.close();
        QList<double> ours, peer;
        int fieldCount = 0, popplerCount = 0;
        for (int run = 0; run < kRuns; ++run) {
            // A fresh document for every run, so that each one builds its form anew; opening it
            // happens before the clock starts.
            auto doc = QYLPDFDocument::create(path, false);
            if (!doc) return 1;
            QElapsedTimer t;
            t.start();
            // The form lives until the end of the iteration, so tearing it down is not part of the
            // time.
            const QYLFormPtr form = doc->getAcroForm();
            ours << t.nsecsElapsed() / 1e6;
            fieldCount = form ? int(form->fields().size()) : 0;

            // Poppler's document is new each run too, because its catalog keeps the form after the
            // first getForm(). Opening the file is again left out of the time.
            PDFDoc popplerDoc(std::make_unique<GooString>(QFile::encodeName(path).constData()));
            if (!popplerDoc.isOk()) return 1;
            t.restart();
            Form *popplerForm = popplerDoc.getCatalog()->getForm();
            int walked = 0;
            // The null check is in the loop condition, so a file without a form walks nothing and
            // reports 0.
            for (int i = 0; popplerForm && i < popplerForm->getNumFields(); ++i) walked += walkPoppler(popplerForm->getRootField(i));
            peer << t.nsecsElapsed() / 1e6;
            popplerCount = walked;
        }
        const double a = median(ours), b = median(peer);
        const double ratio = b > 0 ? a / b : 0;
        // A single size over the limit makes the final verdict "NOT met"; the later sizes are
        // still measured and printed.
        met = met && ratio <= 3;
        std::printf("%8d %12.2f %12.2f %8.2f   (%d root fields; Poppler walked %d fields and widgets)\n", size, a, b, ratio,
                    fieldCount, popplerCount);
    }
    std::printf("within 3x of Poppler at every size: %s\n", met ? "met" : "NOT met");
    return 0;
}
