// The text search panel over a generated 500-page text file, offscreen: a two-word term
// ("lazy dog", forty hits a page) searched through the panel, from the submission to the
// final status. Its peer, timed in the same run, is QYLPDFDocument::searchResultOnPage looped
// over the pages on one thread.
//
// Prints the time to the first hit on the list, the total, and the main-thread time per page
// step (the event-loop turns that ran the steps, over the number of steps).
// Goals: total within 1.2x the peer; main-thread time per step at most a tenth of the peer's
// time per page.
//
//   search_panel
#include "bench/BenchPdf.h"
#include "model/QYLPDFDocument.h"
#include "panels/QYLSearchViewController.h"
#include "platform/AppPaths.h"
#include "platform/DispatchQueue.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {
constexpr int kPages = 500;
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("FOLIVEX_HOME", home.path().toUtf8());
    AppPaths::ensureFolders();
    const QString path = home.path() + QStringLiteral("/text.pdf");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(benchTextPagesPdf(kPages)) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    const QString term = QStringLiteral("lazy dog");

    // The peer, on its own document so that neither run reads text the other extracted.
    double peerMs = 0;
    qsizetype peerHits = 0;
    {
        auto document = QYLPDFDocument::create(path, false);
        if (!document || document->pageCount() != kPages) {
            std::fprintf(stderr, "cannot open the file\n");
            return 1;
        }
        QElapsedTimer clock;
        clock.start();
        for (qint64 i = 0; i < document->pageCount(); ++i) peerHits += document->searchResultOnPage(quint64(i), term).size();
        peerMs = clock.nsecsElapsed() / 1e6;
    }

    auto document = QYLPDFDocument::create(path, false);
    QWidget window;
    window.resize(232, 800);
    auto *panel = new QYLSearchViewController(document);
    panel->view()->setParent(&window);
    panel->view()->setGeometry(0, 0, 232, 800);
    window.show();
    QCoreApplication::processEvents();

    int steps = 0;
    QObject::connect(panel, &QYLSearchViewController::statusChanged, [&steps](const QString &) { ++steps; });
    QElapsedTimer clock;
    double firstMs = -1, busyMs = 0;
    clock.start();
    panel->searchBar()->setText(term);
    panel->searchBarSearchButtonClicked();
    const int submitSteps = steps;
    while (panel->isSearching() && clock.elapsed() < 600000) {
        QElapsedTimer turn;
        turn.start();
        const int before = steps;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (steps != before) busyMs += turn.nsecsElapsed() / 1e6;
        if (firstMs < 0 && panel->model()->rowCount() > 0) firstMs = clock.nsecsElapsed() / 1e6;
        if (panel->isSearching()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    }
    const double totalMs = clock.nsecsElapsed() / 1e6;
    const int pageSteps = steps - submitSteps;
    const double perStep = pageSteps > 0 ? busyMs / pageSteps : 0;
    const double peerPerPage = peerMs / kPages;
    std::printf("file: %d pages, term \"%s\", %lld hits (peer %lld)\n", kPages, qPrintable(term),
                static_cast<long long>(panel->searchResult().size()), static_cast<long long>(peerHits));
    std::printf("peer searchResultOnPage loop: %.1f ms (%.3f ms a page)\n", peerMs, peerPerPage);
    std::printf("first hit on the list: %.1f ms\n", firstMs);
    std::printf("total: %.1f ms\n", totalMs);
    std::printf("main thread per page step: %.4f ms (%d steps)\n", perStep, pageSteps);
    std::printf("goal total <= 1.2x peer: %s (%.1f vs %.1f ms)\n", totalMs <= 1.2 * peerMs ? "met" : "missed", totalMs, 1.2 * peerMs);
    std::printf("goal main thread per step <= peer page / 10: %s (%.4f vs %.4f ms)\n",
                perStep <= peerPerPage / 10 ? "met" : "missed", perStep, peerPerPage / 10);
    delete panel;
    DispatchQueue::drainGlobalQueues();
    QCoreApplication::processEvents();
    return 0;
}
