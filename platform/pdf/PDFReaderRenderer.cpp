#include "platform/pdf/PDFReaderRenderer.h"
#include "platform/pdf/PDFReaderGlobalParams.h"
#include "platform/pdf/PDFReaderPrivate.h"

#include <poppler/Annot.h>
#include <poppler/SplashOutputDev.h>
#include <poppler/splash/SplashBitmap.h>

#include <QImage>
#include <QPainter>
#include <QPaintDevice>

#include <cmath>
#include <list>
#include <mutex>

namespace {

// One raster device per open Poppler document and anti-aliasing setting, so that fonts are
// loaded once per document rather than once per drawing. Used only under the document's
// mutex; an entry whose document has gone is dropped on the next look-up.
struct CachedOutput {
    std::weak_ptr<PDFReaderCore> core;
    const PDFReaderCore *key = nullptr;
    bool antialias = true;
    std::unique_ptr<SplashOutputDev> device;
};

constexpr size_t kMaxCachedOutputs = 8;
std::mutex g_cacheMutex;
std::list<std::shared_ptr<CachedOutput>> g_cache;

std::shared_ptr<CachedOutput> cachedOutput(const std::shared_ptr<PDFReaderCore> &core, bool antialias)
{
    std::list<std::shared_ptr<CachedOutput>> dropped;  // destroyed after the lock is given back
    std::lock_guard lock(g_cacheMutex);
    std::shared_ptr<CachedOutput> found;
    for (auto it = g_cache.begin(); it != g_cache.end();) {
        if ((*it)->core.expired()) {
            dropped.push_back(std::move(*it));
            it = g_cache.erase(it);
            continue;
        }
        if (!found && (*it)->key == core.get() && (*it)->antialias == antialias) {
            found = *it;
            g_cache.erase(it);
            break;
        }
        ++it;
    }
    if (!found) {
        found = std::make_shared<CachedOutput>();
        found->core = core;
        found->key = core.get();
        found->antialias = antialias;
    }
    g_cache.push_front(found);
    while (g_cache.size() > kMaxCachedOutputs) {
        dropped.push_back(std::move(g_cache.back()));
        g_cache.pop_back();
    }
    return found;
}

bool noAnnotations(Annot *, void *) { return false; }

bool near(double a, double b) { return std::abs(a - b) < 1e-9; }

// Snaps a transform's linear part to exact 0 and ±1 entries when it is a signed permutation.
bool isPixelPermutation(const QTransform &m)
{
    const bool straight = near(std::abs(m.m11()), 1) && near(std::abs(m.m22()), 1) && near(m.m12(), 0) && near(m.m21(), 0);
    const bool turned = near(std::abs(m.m12()), 1) && near(std::abs(m.m21()), 1) && near(m.m11(), 0) && near(m.m22(), 0);
    return straight || turned;
}

double snapUnit(double v) { return near(v, 0) ? 0 : (v > 0 ? 1 : -1); }

QRect roundedOut(const QRectF &r)
{
    const int x1 = int(std::floor(r.left() + 1e-6)), y1 = int(std::floor(r.top() + 1e-6));
    const int x2 = int(std::ceil(r.right() - 1e-6)), y2 = int(std::ceil(r.bottom() - 1e-6));
    return QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1));
}

} // namespace

bool PDFReaderRenderer::drawPage(QPainter *painter, const PDFReaderPage &page, const PDFReaderRenderOptions &options)
{
    if (!painter || !painter->isActive() || !page.isValid()) return false;
    const std::shared_ptr<PDFReaderCore> &core = page.core();
    if (!core) return false;

    // Page space -> device pixels.
    const QTransform toDevice = painter->deviceTransform();
    if (!toDevice.isInvertible()) return false;

    const bool useMediaBox = options.box == PDFReaderBox::Media;
    const QRectF box = page.boxRect(useMediaBox ? PDFReaderBox::Media : PDFReaderBox::Crop);
    if (box.width() <= 0 || box.height() <= 0) return true;

    // The device pixels to fill: the box's image, inside the clip and the device.
    QPaintDevice *device = painter->device();
    const qreal dpr = device ? device->devicePixelRatioF() : 1.0;
    QRectF target = toDevice.mapRect(box);
    if (device) target &= QRectF(0, 0, std::ceil(device->width() * dpr), std::ceil(device->height() * dpr));
    if (painter->hasClipping()) target &= toDevice.mapRect(painter->clipBoundingRect());
    if (target.isEmpty()) return true;
    const QRect targetPixels = roundedOut(target);
    if (targetPixels.isEmpty()) return true;

    // Resolution along the page's x and y axes.
    const double sx = std::hypot(toDevice.m11(), toDevice.m12());
    const double sy = std::hypot(toDevice.m21(), toDevice.m22());
    if (!(sx > 0) || !(sy > 0)) return true;

    // Raster pixel (u, v) of the unrotated box at that resolution is the page point
    // (x1 + u / sx, y2 - v / sy); rasterToDevice takes raster pixels to device pixels.
    const QTransform rasterToPage(1.0 / sx, 0, 0, -1.0 / sy, box.left(), box.bottom());
    QTransform rasterToDevice = rasterToPage * toDevice;
    const bool aligned = isPixelPermutation(rasterToDevice);
    if (aligned) {
        rasterToDevice = QTransform(snapUnit(rasterToDevice.m11()), snapUnit(rasterToDevice.m12()),
                                    snapUnit(rasterToDevice.m21()), snapUnit(rasterToDevice.m22()),
                                    std::round(rasterToDevice.dx()), std::round(rasterToDevice.dy()));
    }
    const QTransform deviceToRaster = rasterToDevice.inverted();
    QRect slice = aligned ? deviceToRaster.mapRect(QRectF(targetPixels)).toRect()
                          : roundedOut(deviceToRaster.mapRect(QRectF(targetPixels)));
    const QRect rasterBounds(0, 0, int(std::ceil(box.width() * sx - 1e-6)), int(std::ceil(box.height() * sy - 1e-6)));
    slice &= rasterBounds;
    if (slice.isEmpty()) return true;

    // Poppler adds the page's /Rotate to the rotation it is given: ask for the opposite so
    // that the raster comes out unrotated.
    const int rotate = (360 - (page.rotationAngle() % 360)) % 360;

    SplashBitmap *bitmap = nullptr;
    {
        std::shared_ptr<CachedOutput> output = cachedOutput(core, options.antialias);
        std::lock_guard lock(core->mutex);
        if (!core->doc || page.pageNumber() < 1 || page.pageNumber() > core->doc->getNumPages()) return false;
        if (!output->device) {
            setupGlobalParams();
            // No paper colour: the bitmap starts transparent.
            auto dev = std::make_unique<SplashOutputDev>(splashModeXBGR8, 4, false, nullptr);
            dev->setEnableFreeType(true);
            dev->setFreeTypeHinting(false, false);
            dev->setFontAntialias(options.antialias);
            dev->setVectorAntialias(options.antialias);
            dev->startDoc(core->doc.get());
            output->device = std::move(dev);
        }
        core->doc->displayPageSlice(output->device.get(), page.pageNumber(), 72.0 * sx, 72.0 * sy, rotate, useMediaBox,
                                    true, false, slice.x(), slice.y(), slice.width(), slice.height(), nullptr, nullptr,
                                    noAnnotations, nullptr, false);
        bitmap = output->device->takeBitmap();
    }
    if (!bitmap) return true;
    std::unique_ptr<SplashBitmap> owned(bitmap);
    // The paper stays transparent: only what the page draws covers the device.
    if (!bitmap->convertToXBGR(SplashBitmap::conversionAlphaPremultiplied)) return true;
    const QImage raster(bitmap->getDataPtr(), bitmap->getWidth(), bitmap->getHeight(), bitmap->getRowSize(),
                        QImage::Format_ARGB32_Premultiplied);
    if (raster.isNull()) return true;

    painter->save();
    painter->resetTransform();
    const QTransform base = painter->deviceTransform();  // world identity -> device
    const QTransform imageToDevice = QTransform::fromTranslate(slice.x(), slice.y()) * rasterToDevice;
    painter->setWorldTransform(imageToDevice * base.inverted());
    painter->setRenderHint(QPainter::SmoothPixmapTransform, !aligned);
    painter->drawImage(QPointF(0, 0), raster);
    painter->restore();
    return true;
}

void PDFReaderRenderer::clearCache()
{
    std::list<std::shared_ptr<CachedOutput>> dropped;
    std::lock_guard lock(g_cacheMutex);
    dropped.swap(g_cache);
}
