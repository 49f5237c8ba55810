// The page bar at the bottom of the viewer: the page counter between the bookmark button and
// the page-back button shows the whole count, however many pages the document has.
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "ViewerTestSupport.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include <QLabel>
#include <QToolButton>
#include <QDir>
#include <gtest/gtest.h>

namespace {

class PageBarTest : public ViewerFixture {};

// The columns of a label's own drawing that hold ink: pixels far from the label's ground.
std::pair<int, int> inkColumns(QLabel *label)
{
    const QImage image = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb ground = image.pixel(0, 0);
    int first = -1, last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (std::abs(qGray(image.pixel(x, y)) - qGray(ground)) > 60) {
                if (first < 0) first = x;
                last = x;
                break;
            }
    return {first, last};
}

} // namespace

TEST_F(PageBarTest, TheCounterOfTheLastPageFitsBetweenItsButtons)
{
    const struct { int pages; const char *counter; } cases[] = {{3, "3/3"}, {1918, "1918/1918"}};
    for (const auto &c : cases) {
        const QString path = QDir(AppPaths::documents()).filePath(QStringLiteral("pages-%1.pdf").arg(c.pages));
        ASSERT_TRUE(TestSupport::writeFile(path, PdfFixtures::simplePdf(c.pages)));
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), 2);
        RecordingViewer *v = open(entityFor(path));
        ASSERT_TRUE(waitReady(v, 20000)) << c.pages;
        v->gotoPage(c.pages - 1, false);
        processEvents(100);
        QLabel *counter = v->pageIndicator();
        ASSERT_EQ(counter->text(), QString::fromLatin1(c.counter));
        QWidget *bar = counter->parentWidget();
        auto *bookmark = bar->findChild<QToolButton *>(QStringLiteral("ViewerBookmarkButton"));
        auto *back = bar->findChild<QToolButton *>(QStringLiteral("ViewerPageUndoButton"));
        ASSERT_TRUE(bookmark && back);
        // In the counter's coordinates: the free room between the two buttons.
        const int freeLeft = bookmark->geometry().right() + 1 - counter->x();
        const int freeRight = back->x() - counter->x() - 1;
        const auto [first, last] = inkColumns(counter);
        ASSERT_GE(first, 0) << c.counter << ": the counter draws its text";
        EXPECT_GT(first, freeLeft) << c.counter << " runs under the bookmark button";
        EXPECT_LT(last, freeRight) << c.counter << " runs under the page-back button";
        EXPECT_GT(last - first, 6 * int(qstrlen(c.counter))) << c.counter << ": legible, not shrunk to nothing";
    }
}
