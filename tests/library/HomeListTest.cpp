// The library browser as drawn: its scroll bar shows one thumb, which follows the list.
#include "TestSupport.h"
#include "library/QYLHomeViewController.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "library/QYLFileViewController.h"
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The runs, along the middle of a vertical scroll bar's drawing, of pixels that stand out from
// its groove (its commonest colour): each run a [first, last] row pair.
QList<std::pair<int, int>> standingOutRuns(QScrollBar *bar)
{
    const QImage image = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int x = image.width() / 2;
    // Counts the colours down the middle column and takes the commonest as the groove. This needs
    // a thumb shorter than the rest of the bar, or the thumb's own colour would win.
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) counts[image.pixel(x, y)]++;
    QRgb groove = 0;
    int best = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > best) { best = it.value(); groove = it.key(); }
    QList<std::pair<int, int>> runs;
    int start = -1;
    // Runs one step past the last row, where nothing stands out, so a run that touches the bottom
    // is closed too. The bound is tested before the pixel is read.
    for (int y = 0; y <= image.height(); ++y) {
        const bool out = y < image.height() && std::abs(qGray(image.pixel(x, y)) - qGray(groove)) > 12;
        if (out && start < 0) start = y;
        if (!out && start >= 0) {
            // Runs shorter than 4 rows are dropped as edges. Rows 10 to 12 end at y = 13 and give
            // 3, so they go; rows 10 to 13 give 4 and are kept as {10, 13}.
            if (y - start >= 4) runs.append({start, y - 1});
            start = -1;
        }
    }
    return runs;
}

} // namespace

TEST(HomeList, TheScrollBarDrawsOneThumbWhereverTheListIs)
{
    TestSupport::freshHome();
    UserDefaults::standard().setInteger(QStringLiteral("QYLGeneratingFileCovers"), 0);
    for (int i = 0; i < 80; ++i)
        ASSERT_TRUE(TestSupport::writeFile(AppPaths::documents() + QStringLiteral("/Note %1.txt").arg(i, 2, 10, QLatin1Char('0')), "x"));
    QYLHomeViewController home;
    home.resize(500, 600);
    home.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&home));
    QYLFileViewController *browser = home.localFileViewController();
    ASSERT_TRUE(TestSupport::waitFor([&] { return browser->model()->rowCount() == 80; }));
    QScrollBar *bar = browser->collectionView()->verticalScrollBar();
    // The 80 files must overflow the window, since a bar with nothing to scroll has no thumb to
    // follow.
    ASSERT_TRUE(TestSupport::waitFor([&] { return bar->isVisible() && bar->maximum() > 0; }));
    // Below any possible centre, so the first position passes and each later one has to lie
    // further down.
    int lastCentre = -1;
    for (const double at : {0.0, 0.5, 1.0}) {
        bar->setValue(int(bar->maximum() * at));
        QTest::qWait(20);
        const auto runs = standingOutRuns(bar);
        ASSERT_EQ(runs.size(), 1) << "at " << at;
        const int centre = (runs[0].first + runs[0].second) / 2;
        EXPECT_GT(centre, lastCentre) << "the thumb follows the list, at " << at;
        lastCentre = centre;
        if (at == 0.0) {
            // A couple of pixels are allowed at either end, so the thumb may stop just short of
            // the bar's edge.
            EXPECT_LE(runs[0].first, 2);
        }
        if (at == 1.0) {
            EXPECT_GE(runs[0].second, bar->height() - 3);
        }
    }
}
