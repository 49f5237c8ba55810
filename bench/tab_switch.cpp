// Switching tabs of the document tab container, offscreen in a 1024 x 768 window (layout 2):
// three tabs on generated 500-page files, each left with 50 pending annotation changes. For
// each switch, two figures: from the tap on the tab to the new tab's current page drawn, and
// the main thread's longest block from the tap until the left tab is saved and closed. The
// peer, in the same run: the same file opened in a fresh viewer alone (no container), timed
// the same way (first page drawn, longest main-thread block until then).
// Goals: the switch's longest block at most the fresh open's (the save runs off the main
// thread); its first page within 1.2x the fresh viewer's.
//
//   tab_switch [switches]
#include "bench/ViewerBench.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "panels/QYLDocumentTabsView.h"
#include "viewer/QYLPDFPageView.h"

#include <cstdio>

namespace {

QYLPDFAnnotationPtr square(int k)
{
    const double x = 40 + (k % 5) * 110, y = 100 + (k / 5) * 60;
    QYLPDFAnnotationPtr a = QYLPDFAnnotation::create(QStringLiteral("Square"));
    a->setObject(QVariantList { x, y, x + 90, y + 40 }, QStringLiteral("Rect"));
    a->setObject(QVariantList { 0.2, 0.4, 0.8 }, QStringLiteral("C"));
    a->setObject(QStringLiteral("change %1").arg(k), QStringLiteral("Contents"));
    return a;
}

// Waits on the event loop, keeping the longest single turn of it (a main-thread block).
bool waitMeasuring(const std::function<bool()> &done, double *longestMs, int ms = 60000)
{
    QElapsedTimer total;
    total.start();
    while (!done()) {
        if (total.elapsed() > ms) return false;
        QElapsedTimer turn;
        turn.start();
        QApplication::processEvents(QEventLoop::AllEvents, 1);
        *longestMs = std::max(*longestMs, double(turn.nsecsElapsed()) / 1e6);
    }
    return true;
}

bool pageDrawn(QYLPDFDocumentController *viewer)
{
    if (!viewer || !viewer->isDocumentReady()) return false;
    QYLPDFPageView *page = viewer->pageViewForPageNumber(viewer->currentPage());
    return page && page->pageIsLoaded();
}

}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int switches = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    ViewerBenchWindow bench(2);
    QList<QString> paths;
    for (int i = 0; i < 3; ++i) paths << bench.write(QStringLiteral("tab-%1.pdf").arg(i), viewerBenchPdf(500));
    QYLDocumentTabBarController *tabs = bench.tabs;
    for (const QString &path : paths) {
        auto entity = std::make_shared<QYLFileItem>(path, false);
        entity->setDocumentType(1);
        tabs->openNextToCurrentTabWithFile(entity);
        if (!viewerBenchWait([&] { return pageDrawn(tabs->selectedViewController()); }, 60000)) {
            std::printf("tab %s never showed\n", qPrintable(path));
            return 1;
        }
    }
    // Let the opens' left tabs close first.
    viewerBenchWait([] { return false; }, 500);

    QList<double> switchFirstPage, switchBlock, freshFirstPage, freshBlock;
    std::printf("tab switch, %d switches over 3 tabs of 500 pages, 50 pending changes on the tab left: ms\n", switches);
    std::printf("%-8s %14s %16s %14s %16s\n", "switch", "first page", "longest block", "fresh: page", "fresh: block");
    for (int s = 0; s < switches; ++s) {
        QPointer<QYLPDFDocumentController> left = tabs->selectedViewController();
        if (!left || !left->document()) return 1;
        for (int k = 0; k < 50; ++k) left->document()->loadPage(k % 10)->addAnnotation(square(k));
        if (!left->hasChange()) {
            std::printf("no pending changes\n");
            return 1;
        }
        const int from = tabs->tabsContainerView()->selectedIndex();
        const int to = (from + 1) % 3;
        BHTabView *tab = tabs->tabsContainerView()->tabViews().at(to);
        double longest = 0;
        QElapsedTimer t;
        t.start();
        tabs->tabsContainerView()->didTapTabView(tab);
        double firstPage = 0;
        const bool shown = waitMeasuring([&] { return pageDrawn(tabs->selectedViewController()); }, &longest);
        bench.window.repaint();
        firstPage = double(t.nsecsElapsed()) / 1e6;
        double closing = 0;
        const bool closed = waitMeasuring([&] { return !left || (left->isClosed() && !left->hasChange()); }, &closing);
        // The longest block of each phase: until the new tab's page, then until the left one closed.
        const double opening = longest;
        longest = std::max(longest, closing);
        if (!shown || !closed) {
            std::printf("switch %d did not finish\n", s);
            return 1;
        }
        switchFirstPage << firstPage;
        switchBlock << longest;

        // The peer: the same file in a fresh viewer alone.
        const QYLEntityFilePtr file = tabs->selectedViewController()->file();
        QWidget alone;
        alone.resize(1024, 768);
        auto *box = new QVBoxLayout(&alone);
        box->setContentsMargins(0, 0, 0, 0);
        alone.show();
        double freshLongest = 0;
        QElapsedTimer f;
        f.start();
        auto *viewer = new QYLPDFDocumentController(file, 0);
        box->addWidget(viewer);
        viewer->loadViewIfNeeded();
        viewer->show();
        const bool freshShown = waitMeasuring([&] { return pageDrawn(viewer); }, &freshLongest);
        alone.repaint();
        const double freshMs = double(f.nsecsElapsed()) / 1e6;
        viewer->closeDocument();
        if (!freshShown) {
            std::printf("the fresh viewer never showed\n");
            return 1;
        }
        freshFirstPage << freshMs;
        freshBlock << freshLongest;
        std::printf("%-8d %14.1f %16.1f %14.1f %16.1f   (blocks: %.1f to the page, %.1f to the close)\n", s + 1, firstPage,
                    longest, freshMs, freshLongest, opening, closing);
        delete viewer;
        QApplication::processEvents();
    }
    const ViewerBenchStats sp = viewerBenchStats(switchFirstPage), sb = viewerBenchStats(switchBlock);
    const ViewerBenchStats fp = viewerBenchStats(freshFirstPage), fb = viewerBenchStats(freshBlock);
    std::printf("median   %14.1f %16.1f %14.1f %16.1f\n", sp.median, sb.median, fp.median, fb.median);
    std::printf("p95      %14.1f %16.1f %14.1f %16.1f\n", sp.p95, sb.p95, fp.p95, fb.p95);
    std::printf("first page ratio (median) %.2f, goal <= 1.2; longest block ratio (median) %.2f, goal <= 1.0\n",
                fp.median > 0 ? sp.median / fp.median : 0, fb.median > 0 ? sb.median / fb.median : 0);
    return 0;
}
