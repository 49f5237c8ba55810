// Rich-text screen poll. Under a display (xvfb-run -a -s "-screen 0 1024x768x24"
// bench/richtext_poll): the screen opens on a 2,000-word rich text and, for 10 s while a script
// types into the page, its state poll is timed. Printed: the poll's round trip (median, 95th
// percentile) and the main-thread time its answer costs (reading the JSON into the state), with
// two peers from the same run: the round trip of an empty script on the same page, and
// QJsonDocument alone parsing the same answers. Goals: the poll's median round trip within 2x the
// empty call's; the main-thread time per answer within 2x the bare parse.
#include "annotations/editors/RichTextEditorViewController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class Editor : public QYLTextContentEditing {
public:
    QString getCurrentText() const override { return QString(); }
    QString getCurrentHTMLText() const override { return html; }
    void updateTextContentForAnnotation(const QString &, const QString &) override { }
    void finishEditing() override { }
    QString html;
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// Round trips of `script`, one after another, for `ms` milliseconds; the answers are kept.
std::vector<double> roundTrips(QYLRichTextPage *page, const QString &script, int ms, QList<QVariant> *answers)
{
    std::vector<double> times;
    QElapsedTimer total;
    total.start();
    while (total.elapsed() < ms) {
        QElapsedTimer t;
        t.start();
        bool done = false;
        page->runJavaScript(script, [&](const QVariant &v) {
            times.push_back(double(t.nsecsElapsed()) / 1e6);
            if (answers) answers->append(v);
            done = true;
        });
        while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Editor editor;
    QString words;
    for (int i = 0; i < 2000; ++i) words += (i % 50 == 0 ? QStringLiteral("<b>word</b> ") : QStringLiteral("word "));
    editor.html = QStringLiteral("<p>") + words + QStringLiteral("</p>");
    QWidget host;
    host.resize(800, 700);
    host.show();
    auto *screen = new RichTextEditorViewController;
    screen->setEditor(&editor);
    if (!screen->page()) {
        std::printf("no web page\n");
        return 1;
    }
    screen->present(&host);
    QElapsedTimer wait;
    wait.start();
    while (screen->currentState().fontSize == 0 && wait.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (screen->currentState().fontSize == 0) {
        std::printf("the page did not load\n");
        return 1;
    }
    // A script types into the page all along.
    QTimer typer;
    QObject::connect(&typer, &QTimer::timeout, screen, [screen] {
        screen->page()->runJavaScript(QStringLiteral("document.getElementById('content').focus();"
                                                     "document.execCommand('insertText', false, 'x ')"),
                                      {});
    });
    typer.start(30);

    QList<QVariant> answers;
    const std::vector<double> poll = roundTrips(screen->page(), RichTextEditorViewController::pollScript(), 10000, &answers);
    const std::vector<double> empty = roundTrips(screen->page(), QStringLiteral("0"), 3000, nullptr);
    typer.stop();

    std::vector<double> parse, bare;
    for (const QVariant &a : answers) {
        QElapsedTimer t;
        t.start();
        RichTextEditorViewController::State s;
        RichTextEditorViewController::parsePollAnswer(a, &s);
        parse.push_back(double(t.nsecsElapsed()) / 1e3);
        t.restart();
        const QJsonDocument doc = QJsonDocument::fromJson(a.toString().toUtf8());
        bare.push_back(double(t.nsecsElapsed()) / 1e3);
        (void)doc;
    }
    std::printf("polls: %zu, empty calls: %zu\n", poll.size(), empty.size());
    std::printf("poll round trip: median %.3f ms, p95 %.3f ms\n", percentile(poll, 0.5), percentile(poll, 0.95));
    std::printf("empty call round trip: median %.3f ms, p95 %.3f ms (goal: poll median <= 2x: %s)\n", percentile(empty, 0.5),
                percentile(empty, 0.95), percentile(poll, 0.5) <= 2 * percentile(empty, 0.5) ? "met" : "missed");
    std::printf("main-thread time per answer: median %.1f us; bare QJsonDocument parse: median %.1f us (goal <= 2x: %s)\n",
                percentile(parse, 0.5), percentile(bare, 0.5), percentile(parse, 0.5) <= 2 * percentile(bare, 0.5) ? "met" : "missed");
    delete screen;
    return 0;
}
