// The stamp chooser's previews, in an offscreen chooser 320 points wide on a tablet: built
// once cold (empty cache) and once warm (a second chooser, the same author), then the
// picture list of a folder of 200 pictures, cold (thumbnails made) and warm (cached).
// Its peer, timed in the same run: the stamp drawer drawing the same 21 stamps straight into
// images on one thread, with no chooser and no cache.
//
// Prints each time, the peer's, and the longest busy stretch of the main thread (the longest
// single turn of its event loop) during each build.
// Goals: the cold build within 1.5x the peer; the warm build at most a tenth of the peer;
// the main thread's longest stretch at most a tenth of the peer.
//
//   stamp_chooser
#include "annotations/drawers/QYLAnnotationDrawers.h"
#include "annotations/drawers/QYLStampDrawer.h"
#include "foundation/QYLDiskImageCache.h"
#include "foundation/Util.h"
#include "frame/QYLNavigationController.h"
#include "model/QYLAnnotationBuilder.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/graphics/QYLColor.h"
#include "platform/graphics/QYLDrawingContext.h"
#include "tools/QYLStampStyleController.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

// The 21 stamps drawn one after another on this thread, as the chooser would without it.
double peerMs(qreal viewWidth)
{
    QElapsedTimer clock;
    clock.start();
    const qreal base = viewWidth - 10 - 45;
    const qreal pw = base / 2, ph = base / 5;
    for (int i = 0; i < QYLStampStyleController::kPredefinedCount; ++i) {
        const QString name = QYLStampStyleController::stampNameAtPosition(i);
        const bool dynamic = name.startsWith(QLatin1String("#D"));
        const QString base = dynamic ? name.mid(2) : name;
        const QRectF r = QYLStampStyleController::rectForStampWithOriginalRect(QRectF(0, 0, pw, ph), base, i >= 14 && i < 17, dynamic);
        const QYLPDFAnnotationPtr a = QYLAnnotationBuilder::stampAnnotationWithRect(r, QYLColor::rgb(1, 1, 0), name);
        QYLImageContext context(QSizeF(pw, ph), false, 1.0);
        context.scaleCTM(1, -1);
        context.translateCTM(0, -ph);
        QYLStampDrawer(a).drawInContext(&context);
        (void)context.image();
    }
    return clock.nsecsElapsed() / 1e6;
}

struct Build {
    double ms = 0;
    double showMs = 0;
    double longestTurnMs = 0;
};

Build buildInChooser()
{
    auto *chooser = new QYLStampStyleController;
    QYLNavigationController navigation(chooser);
    navigation.resize(320, 504);
    QElapsedTimer clock;
    clock.start();
    navigation.show();
    Build build;
    build.showMs = clock.nsecsElapsed() / 1e6;
    while (!chooser->isBuilt() && clock.elapsed() < 120000) {
        QElapsedTimer turn;
        turn.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        build.longestTurnMs = std::max(build.longestTurnMs, turn.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
    }
    build.ms = clock.nsecsElapsed() / 1e6;
    return build;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTemporaryDir home;
    qputenv("FOLIVEX_HOME", home.path().toUtf8());
    AppPaths::reset();
    AppPaths::ensureFolders();
    QYLAnnotationDrawers::install();
    DeviceProfile profile = DeviceProfile::current();
    profile.idiom = DeviceProfile::Idiom::Tablet;
    DeviceProfile::setCurrent(profile);

    // One warm-up of fonts and styles, outside every figure.
    (void)peerMs(320);
    const double peer = peerMs(320);
    const Build cold = buildInChooser();
    const Build warm = buildInChooser();

    // 200 pictures in Library/stamps.
    const QString folder = QYLStampStyleController::customStampFolder();
    QDir().mkpath(folder);
    for (int i = 0; i < 200; ++i) {
        QImage image(640, 480, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((i * 7) % 360, 200, 220));
        QImageWriter(QString::asprintf("%s/stamp_%d.000.png", folder.toUtf8().constData(), 1000 + i), "png").write(image);
    }
    QYLDiskImageCache cache(QYLStampStyleController::cacheNamespaceForAuthor(Util::getAuthor()));
    QElapsedTimer clock;
    clock.start();
    const qsizetype listedCold = QYLStampStyleController::loadImageData(cache, folder).size();
    const double listColdMs = clock.nsecsElapsed() / 1e6;
    clock.restart();
    const qsizetype listedWarm = QYLStampStyleController::loadImageData(cache, folder).size();
    const double listWarmMs = clock.nsecsElapsed() / 1e6;

    std::printf("peer (21 stamps drawn on one thread): %.2f ms\n", peer);
    std::printf("cold build: %.2f ms (of which the show %.2f ms), longest main-thread turn %.2f ms\n", cold.ms, cold.showMs,
                cold.longestTurnMs);
    std::printf("warm build: %.2f ms (of which the show %.2f ms), longest main-thread turn %.2f ms\n", warm.ms, warm.showMs,
                warm.longestTurnMs);
    std::printf("picture list of 200: cold %.2f ms (%lld listed), warm %.2f ms (%lld listed)\n", listColdMs,
                static_cast<long long>(listedCold), listWarmMs, static_cast<long long>(listedWarm));
    std::printf("goal cold build within 1.5x the peer: %s (%.2f vs %.2f ms)\n", cold.ms <= 1.5 * peer ? "met" : "missed", cold.ms,
                1.5 * peer);
    std::printf("goal warm build at most a tenth of the peer: %s (%.2f vs %.2f ms)\n", warm.ms <= peer / 10 ? "met" : "missed",
                warm.ms, peer / 10);
    const double longest = std::max(cold.longestTurnMs, warm.longestTurnMs);
    std::printf("goal main-thread stretch at most a tenth of the peer: %s (%.2f vs %.2f ms)\n",
                longest <= peer / 10 ? "met" : "missed", longest, peer / 10);
    return 0;
}
