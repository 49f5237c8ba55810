// Form scripts: a form of 500 text fields, 250 of them calculated, each summing two plain
// fields through getField(...).value and a helper of the document scripts; every field has
// a format script through another helper. Prints the script engine's creation with its
// libraries (ms and resident growth per engine), the start-up run (document scripts and
// every field's format), and one calculation run over all of /CO (the median of 5).
// The peer, in the same run: bare QJSEngines that evaluate the same library texts, then do
// the same arithmetic on plain script objects, one evaluation per calculated field.
// Times are the main thread's processor time. In a sanitized build run it with
// ASAN_OPTIONS=quarantine_size_mb=0, or freed memory held in quarantine counts as resident.
// Goals: a calculation run within 5x the peer's; resident growth per form engine within
// 1.5x a bare engine's.
#include "BenchPdf.h"
#include "forms/QYLAcroForm.h"
#include "forms/QYLFormJavaScriptEngine.h"
#include "forms/QYLJSText.h"
#include "model/QYLPDFDocument.h"
#include "platform/NotificationCenter.h"

#include <QFile>
#include <QGuiApplication>
#include <QJSEngine>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kPlain = 250;
constexpr int kCalculated = 250;
constexpr int kEngines = 4;
constexpr int kRuns = 5;

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

QByteArray r(int n)
{
    return QByteArray::number(n) + " 0 R";
}

QByteArray calcScript(int k)
{
    return "event.value = add(getField(\"f" + QByteArray::number(k) + "\").value, getField(\"f" +
           QByteArray::number((k + 1) % kPlain) + "\").value);";
}

// Objects numbered from 1: catalog, pages, page, then the fields and the document script.
QByteArray formPdf()
{
    QList<QByteArray> objects { QByteArray(), "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", QByteArray() };
    QByteArray roots, order;
    const auto add = [&](const QByteArray &body) {
        objects << body;
        return int(objects.size());
    };
    const QByteArray format = "/F << /S /JavaScript /JS (event.value = shown\\(event.value\\);) >>";
    for (int i = 0; i < kPlain + kCalculated; ++i) {
        const int x = 20 + (i % 20) * 28, y = 20 + (i / 20) * 12;
        QByteArray own = "/FT /Tx /T (" + (i < kPlain ? "f" + QByteArray::number(i) : "c" + QByteArray::number(i - kPlain)) + ")";
        if (i < kPlain) own += " /V (" + QByteArray::number(i) + ") /AA << " + format + " >>";
        else own += " /AA << " + format + " /C << /S /JavaScript /JS (" + calcScript(i - kPlain) + ") >> >>";
        const int field = add("<< " + own + " /Type /Annot /Subtype /Widget /P 3 0 R /Rect [" + QByteArray::number(x) + ' ' +
                              QByteArray::number(y) + ' ' + QByteArray::number(x + 24) + ' ' + QByteArray::number(y + 10) + "] >>");
        roots += r(field) + ' ';
        if (i >= kPlain) order += r(field) + ' ';
    }
    const int helpers = add("<< /S /JavaScript /JS (function add\\(a, b\\) { return Number\\(a\\) + Number\\(b\\); } "
                            "function shown\\(v\\) { return '#' + v; }) >>");
    objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + roots + "] /CO [" + order +
                 "] >> /Names << /JavaScript << /Names [(helpers) " + r(helpers) + "] >> >> >>";
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + roots + "] >>";
    return benchClassicPdf(objects);
}

double residentMB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = statm.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// The main thread's processor time: figures hold on a machine shared with other work.
class CpuTimer {
public:
    void start() { m_start = now(); }
    void restart() { m_start = now(); }
    double elapsedMs() const { return (now() - m_start) * 1e3; }

private:
    static double now()
    {
        timespec ts {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }
    double m_start = 0;
};

double ms(const CpuTimer &t)
{
    return t.elapsedMs();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("FOLIVEX_HOME", QFile::encodeName(home.path()));
    QYLAcroForm::install();
    const QString path = home.path() + QStringLiteral("/scripts.pdf");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(formPdf()) < 0) return 1;
    }

    QString libraries;
    for (const QString &name : QYLJSText::loadOrder()) libraries += QYLJSText::javascriptForLibraryName(name) + QLatin1Char('\n');
    // One engine of each kind first, so that neither side's figures carry the one-time costs.
    std::vector<std::unique_ptr<QJSEngine>> bare;
    bare.push_back(std::make_unique<QJSEngine>());
    bare.back()->evaluate(libraries);

    // Form engines: each over its own open document; the first is the one measured below.
    std::vector<std::shared_ptr<QYLPDFDocument>> documents;
    std::vector<std::shared_ptr<QYLAcroForm>> forms;
    for (int i = 0; i < kEngines + 1; ++i) {
        auto doc = QYLPDFDocument::create(path, false);
        auto form = doc ? std::dynamic_pointer_cast<QYLAcroForm>(doc->getAcroForm()) : nullptr;
        if (!form) return 1;
        documents.push_back(doc);
        forms.push_back(form);
    }
    forms.back()->jsEngine()->JSContext();
    double before = residentMB();
    CpuTimer t;
    t.start();
    for (int i = 0; i < kEngines; ++i) forms[size_t(i)]->jsEngine()->JSContext();
    const double createMs = ms(t) / kEngines;
    const double formGrowth = (residentMB() - before) / kEngines;
    before = residentMB();
    t.restart();
    for (int i = 0; i < kEngines; ++i) {
        bare.push_back(std::make_unique<QJSEngine>());
        bare.back()->evaluate(libraries);
    }
    const double bareCreateMs = ms(t) / kEngines;
    const double bareGrowth = (residentMB() - before) / kEngines;

    // Every form calculates on a value change: keep one.
    forms.resize(1);
    documents.resize(1);
    QYLAcroForm &form = *forms.front();
    t.restart();
    form.runStartupScriptsIfNeeded();
    const double startupMs = ms(t);
    QCoreApplication::processEvents();

    auto *first = dynamic_cast<QYLFormFieldText *>(form.findFieldByName(QStringLiteral("f0")));
    if (!first) return 1;
    // The median of a few runs, each after a new value of f0 (the last one 1000).
    QList<double> calcRuns;
    for (int run = kRuns - 1; run >= 0; --run) {
        first->setContent(QString::number(1000 - run));
        NotificationCenter::defaultCenter().post(QStringLiteral("QYLFormFieldValueChanged"));
        t.restart();
        QCoreApplication::processEvents();
        calcRuns << ms(t);
    }
    const double calcMs = median(calcRuns);
    auto *c0 = dynamic_cast<QYLFormFieldText *>(form.findFieldByName(QStringLiteral("c0")));
    const QString c0Value = c0 ? c0->content() : QString();

    // The peer: a bare engine with the same library texts.
    QJSEngine &peer = *bare.front();
    peer.evaluate(QStringLiteral("function add(a, b) { return Number(a) + Number(b); } var fields = {}; "
                                 "for (var i = 0; i < %1; ++i) fields['f' + i] = { value: i }; "
                                 "for (var k = 0; k < %2; ++k) fields['c' + k] = { value: '' }; fields.f0.value = 1000;")
                      .arg(kPlain)
                      .arg(kCalculated));
    QStringList peerScripts;
    for (int k = 0; k < kCalculated; ++k)
        peerScripts << QStringLiteral("fields.c%1.value = add(fields.f%2.value, fields.f%3.value);").arg(k).arg(k).arg((k + 1) % kPlain);
    QList<double> peerRuns;
    for (int run = 0; run < kRuns; ++run) {
        t.restart();
        for (const QString &script : peerScripts) peer.evaluate(script);
        peerRuns << ms(t);
    }
    const double peerCalcMs = median(peerRuns);
    const QString peerC0 = peer.evaluate(QStringLiteral("String(fields.c0.value)")).toString();

    std::printf("%-44s %10s %10s\n", "", "form", "bare");
    std::printf("%-44s %10.2f %10.2f\n", "engine creation with the libraries (ms)", createMs, bareCreateMs);
    std::printf("%-44s %10.2f %10.2f\n", "resident growth per engine (MB)", formGrowth, bareGrowth);
    std::printf("%-44s %10.2f %10s\n", "start-up: document scripts and 500 formats (ms)", startupMs, "-");
    std::printf("%-44s %10.2f %10.2f\n", "one calculation run over /CO, 250 fields (ms)", calcMs, peerCalcMs);
    std::printf("c0 after the run: form %s, peer %s\n", qPrintable(c0Value), qPrintable(peerC0));
    const bool calcMet = peerCalcMs > 0 && calcMs <= 5 * peerCalcMs;
    const bool memoryMet = bareGrowth <= 0 || formGrowth <= 1.5 * bareGrowth;
    std::printf("calculation within 5x of the peer: %s (%.2fx)\n", calcMet ? "met" : "NOT met", peerCalcMs > 0 ? calcMs / peerCalcMs : 0);
    std::printf("resident growth within 1.5x of a bare engine: %s (%.2fx)\n", memoryMet ? "met" : "NOT met",
                bareGrowth > 0 ? formGrowth / bareGrowth : 0);
    return 0;
}
