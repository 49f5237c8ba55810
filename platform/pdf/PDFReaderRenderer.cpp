#include "platform/pdf/PDFReaderRenderer.h"
#include "platform/pdf/PDFReaderGlobalParams.h"
#include "platform/pdf/PDFReaderPrivate.h"

#include <poppler/Annot.h>
#include <poppler/Gfx.h>
#include <poppler/SplashOutputDev.h>
#include <poppler/splash/SplashBitmap.h>

#include <QImage>
#include <QPainter>
#include <QPaintDevice>

#include <cmath>
#include <list>
#include <mutex>
#include <optional>

namespace {

// One raster device per open Poppler document, anti-aliasing setting and kind of paper
// (transparent, or an opaque colour the rasteriser lays the page onto), so that fonts are
// loaded once per document rather than once per drawing. Used only under the document's
// mutex; an entry whose document has gone is dropped on the next look-up.
struct CachedOutput {
    std::weak_ptr<PDFReaderCore> core;
    const PDFReaderCore *key = nullptr;
    bool antialias = true;
    bool opaquePaper = false;
    std::unique_ptr<SplashOutputDev> device;
};

constexpr size_t kMaxCachedOutputs = 8;
std::mutex g_cacheMutex;
std::list<std::shared_ptr<CachedOutput>> g_cache;

std::shared_ptr<CachedOutput> cachedOutput(const std::shared_ptr<PDFReaderCore> &core, bool antialias, bool opaquePaper)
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
        if (!found && (*it)->key == core.get() && (*it)->antialias == antialias
            && (*it)->opaquePaper == opaquePaper) {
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
        found->opaquePaper = opaquePaper;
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

// Which raster pixels of the page to make and where they land on the device.
struct SlicePlan {
    bool useMediaBox = false;
    double sx = 0, sy = 0;          // raster pixels per PDF unit along the page's x and y
    QTransform rasterToDevice;      // raster pixels -> device pixels
    bool aligned = false;           // whole raster pixels land on whole device pixels
    QRect slice;                    // the raster pixels to make
    int rotate = 0;                 // the rotation to ask the rasteriser for
};

enum class PlanResult { Invalid, Nothing, Draw };

// The rasteriser's own page-to-raster transform for a total rotation `angle` (clockwise,
// y down) at kx and ky raster pixels per unit along the raster's x and y, and the raster's
// size, for the box (x1, y1)-(x2, y2).
QTransform rasteriserTransform(const QRectF &box, int angle, double kx, double ky, QSizeF *extent)
{
    const double x1 = box.left(), y1 = box.top(), x2 = box.right(), y2 = box.bottom();
    const bool sideways = angle == 90 || angle == 270;
    *extent = sideways ? QSizeF(kx * (y2 - y1), ky * (x2 - x1)) : QSizeF(kx * (x2 - x1), ky * (y2 - y1));
    switch (angle) {
    case 90: return QTransform(0, ky, kx, 0, -kx * y1, -ky * x1);
    case 180: return QTransform(-kx, 0, 0, ky, kx * x2, -ky * y1);
    case 270: return QTransform(0, -ky, -kx, 0, kx * y2, ky * x2);
    default: return QTransform(kx, 0, 0, -ky, -kx * x1, ky * y2);
    }
}

// Plans a raster that the rasteriser turns as `toDevice` does (a scale and a turn by 0, 90,
// 180 or 270 degrees, never a mirror image), so that its pixels land on device pixels by a
// whole-pixel move. plan.rotate is the total rotation; the caller takes off the page's own.
bool turnedPlan(const QRectF &box, const QTransform &toDevice, const QRect &targetPixels, SlicePlan &plan)
{
    const double a = toDevice.m11(), b = toDevice.m12(), c = toDevice.m21(), d = toDevice.m22();
    const double size = std::max({ std::abs(a), std::abs(b), std::abs(c), std::abs(d) });
    if (!(size > 0)) return false;
    const auto zero = [size](double v) { return std::abs(v) <= 1e-6 * size; };
    int angle = -1;
    double kx = 0, ky = 0;
    if (zero(b) && zero(c) && a > 0 && d < 0) angle = 0, kx = a, ky = -d;
    else if (zero(a) && zero(d) && c > 0 && b > 0) angle = 90, kx = c, ky = b;
    else if (zero(b) && zero(c) && a < 0 && d > 0) angle = 180, kx = -a, ky = d;
    else if (zero(a) && zero(d) && c < 0 && b < 0) angle = 270, kx = -c, ky = -b;
    if (angle < 0) return false;
    QSizeF extent;
    const QTransform raster = rasteriserTransform(box, angle, kx, ky, &extent);
    // raster pixels -> device pixels: the move between the two transforms, rounded to whole
    // pixels (the page moves by less than half a pixel).
    const QPointF move = toDevice.map(QPointF(0, 0)) - raster.map(QPointF(0, 0));
    plan.rasterToDevice = QTransform::fromTranslate(std::round(move.x()), std::round(move.y()));
    plan.aligned = true;
    plan.sx = kx;
    plan.sy = ky;
    plan.rotate = angle;
    plan.slice = targetPixels.translated(-int(std::round(move.x())), -int(std::round(move.y())));
    plan.slice &= QRect(0, 0, int(std::ceil(extent.width() - 1e-6)), int(std::ceil(extent.height() - 1e-6)));
    return !plan.slice.isEmpty();
}

// `deviceBounds` and `clip` (device pixels) limit the pixels to fill when they are given.
PlanResult planSlice(const PDFReaderPage &page, const QTransform &toDevice, const std::optional<QRectF> &deviceBounds,
                     const std::optional<QRectF> &clip, const PDFReaderRenderOptions &options, SlicePlan &plan)
{
    if (!toDevice.isInvertible()) return PlanResult::Invalid;
    plan.useMediaBox = options.box == PDFReaderBox::Media;
    const QRectF box = page.boxRect(plan.useMediaBox ? PDFReaderBox::Media : PDFReaderBox::Crop);
    if (box.width() <= 0 || box.height() <= 0) return PlanResult::Nothing;

    // The device pixels to fill: the box's image, inside the clip and the device.
    QRectF target = toDevice.mapRect(box);
    if (deviceBounds) target &= *deviceBounds;
    if (clip) target &= *clip;
    if (target.isEmpty()) return PlanResult::Nothing;
    const QRect targetPixels = roundedOut(target);
    if (targetPixels.isEmpty()) return PlanResult::Nothing;

    // A transform that scales and turns the page by a multiple of 90 degrees, as the page is
    // shown: the rasteriser turns the page itself, so that its pixels are the device's.
    if (turnedPlan(box, toDevice, targetPixels, plan)) {
        plan.rotate = (plan.rotate - page.rotationAngle() % 360 + 720) % 360;
        return PlanResult::Draw;
    }

    // Resolution along the page's x and y axes.
    plan.sx = std::hypot(toDevice.m11(), toDevice.m12());
    plan.sy = std::hypot(toDevice.m21(), toDevice.m22());
    if (!(plan.sx > 0) || !(plan.sy > 0)) return PlanResult::Nothing;

    // Raster pixel (u, v) of the unrotated box at that resolution is the page point
    // (x1 + u / sx, y2 - v / sy); rasterToDevice takes raster pixels to device pixels.
    const QTransform rasterToPage(1.0 / plan.sx, 0, 0, -1.0 / plan.sy, box.left(), box.bottom());
    plan.rasterToDevice = rasterToPage * toDevice;
    plan.aligned = isPixelPermutation(plan.rasterToDevice);
    if (plan.aligned) {
        const QTransform &m = plan.rasterToDevice;
        plan.rasterToDevice = QTransform(snapUnit(m.m11()), snapUnit(m.m12()), snapUnit(m.m21()), snapUnit(m.m22()),
                                         std::round(m.dx()), std::round(m.dy()));
    }
    const QTransform deviceToRaster = plan.rasterToDevice.inverted();
    plan.slice = plan.aligned ? deviceToRaster.mapRect(QRectF(targetPixels)).toRect()
                              : roundedOut(deviceToRaster.mapRect(QRectF(targetPixels)));
    const QRect rasterBounds(0, 0, int(std::ceil(box.width() * plan.sx - 1e-6)),
                             int(std::ceil(box.height() * plan.sy - 1e-6)));
    plan.slice &= rasterBounds;
    if (plan.slice.isEmpty()) return PlanResult::Nothing;

    // Poppler adds the page's /Rotate to the rotation it is given: ask for the opposite so
    // that the raster comes out unrotated.
    plan.rotate = (360 - (page.rotationAngle() % 360)) % 360;
    return PlanResult::Draw;
}

// Rasterises the planned slice (XBGR8 rows with an alpha plane). Without `paper` the paper
// is transparent (alpha 0); with it the rows hold the page laid onto that paper.
// `invalid` is set when the page is no longer in the document.
std::unique_ptr<SplashBitmap> rasterise(const PDFReaderPage &page, const SlicePlan &plan,
                                        const PDFReaderRenderOptions &options, const QColor *paper, bool &invalid)
{
    invalid = false;
    const std::shared_ptr<PDFReaderCore> &core = page.core();
    std::shared_ptr<CachedOutput> output = cachedOutput(core, options.antialias, paper != nullptr);
    std::lock_guard lock(core->mutex);
    Page *popplerPage = core->page(page.pageNumber());
    if (!popplerPage) {
        invalid = true;
        return nullptr;
    }
    // XBGR8 colours are given in the order of the bytes, blue first.
    SplashColor color = { 0, 0, 0, 0 };
    if (paper) {
        color[0] = (unsigned char)(paper->blue());
        color[1] = (unsigned char)(paper->green());
        color[2] = (unsigned char)(paper->red());
    }
    if (!output->device) {
        setupGlobalParams();
        // Without a paper colour the device keeps the alpha plane and clears it to 0; with
        // one it clears the page to that colour, opaque.
        auto dev = std::make_unique<SplashOutputDev>(splashModeXBGR8, 4, false, paper ? color : nullptr);
        dev->setEnableFreeType(true);
        dev->setFreeTypeHinting(false, false);
        dev->setFontAntialias(options.antialias);
        dev->setVectorAntialias(options.antialias);
        dev->startDoc(core->doc.get());
        output->device = std::move(dev);
    }
    if (paper) output->device->setPaperColor(color);
    // The page's content alone. Poppler's own drawing of annotations is off, so the list of
    // them it would make is not made either: making it reads every annotation (and for one that
    // names its page, the page tree up to that page).
    const double hDPI = 72.0 * plan.sx, vDPI = 72.0 * plan.sy;
    const QRect &s = plan.slice;
    if (output->device->checkPageSlice(popplerPage, hDPI, vDPI, plan.rotate, plan.useMediaBox, true, s.x(), s.y(),
                                       s.width(), s.height(), false, nullptr, nullptr, noAnnotations, nullptr)) {
        std::unique_ptr<Gfx> gfx(popplerPage->createGfx(output->device.get(), hDPI, vDPI, plan.rotate,
                                                        plan.useMediaBox, true, s.x(), s.y(), s.width(), s.height(),
                                                        false, nullptr, nullptr));
        popplerPage->display(gfx.get());
    }  // the page ends with its Gfx
    return std::unique_ptr<SplashBitmap>(output->device->takeBitmap());
}

void deleteBitmap(void *bitmap) { delete static_cast<SplashBitmap *>(bitmap); }

} // namespace

bool PDFReaderRenderer::drawPage(QPainter *painter, const PDFReaderPage &page, const PDFReaderRenderOptions &options)
{
    if (!painter || !painter->isActive() || !page.isValid()) return false;
    if (!page.core()) return false;

    // Page space -> device pixels.
    const QTransform toDevice = painter->deviceTransform();
    QPaintDevice *device = painter->device();
    const qreal dpr = device ? device->devicePixelRatioF() : 1.0;
    std::optional<QRectF> deviceBounds, clip;
    if (device) deviceBounds = QRectF(0, 0, std::ceil(device->width() * dpr), std::ceil(device->height() * dpr));
    if (painter->hasClipping()) clip = toDevice.mapRect(painter->clipBoundingRect());
    SlicePlan plan;
    switch (planSlice(page, toDevice, deviceBounds, clip, options, plan)) {
    case PlanResult::Invalid: return false;
    case PlanResult::Nothing: return true;
    case PlanResult::Draw: break;
    }

    bool invalid = false;
    std::unique_ptr<SplashBitmap> bitmap = rasterise(page, plan, options, nullptr, invalid);
    if (invalid) return false;
    if (!bitmap) return true;
    // The paper stays transparent: only what the page draws covers the device.
    if (!bitmap->convertToXBGR(SplashBitmap::conversionAlphaPremultiplied)) return true;
    const QImage raster(bitmap->getDataPtr(), bitmap->getWidth(), bitmap->getHeight(), bitmap->getRowSize(),
                        QImage::Format_ARGB32_Premultiplied);
    if (raster.isNull()) return true;

    painter->save();
    painter->resetTransform();
    const QTransform base = painter->deviceTransform();  // world identity -> device
    const QTransform imageToDevice = QTransform::fromTranslate(plan.slice.x(), plan.slice.y()) * plan.rasterToDevice;
    painter->setWorldTransform(imageToDevice * base.inverted());
    painter->setRenderHint(QPainter::SmoothPixmapTransform, !plan.aligned);
    painter->drawImage(QPointF(0, 0), raster);
    painter->restore();
    return true;
}

QImage PDFReaderRenderer::renderPageImage(const PDFReaderPage &page, const QTransform &toDevice, const QSize &pixels,
                                          const QColor &paper, const PDFReaderRenderOptions &options)
{
    if (!page.isValid() || !page.core() || pixels.isEmpty() || !paper.isValid() || paper.alpha() != 255) return QImage();
    // The rasteriser clears a grey paper byte by byte, the fourth (alpha) byte included;
    // only white leaves that byte opaque.
    const bool grey = paper.red() == paper.green() && paper.green() == paper.blue();
    if (grey && paper.red() != 255) return QImage();
    const QRect image(QPoint(0, 0), pixels);
    SlicePlan plan;
    if (planSlice(page, toDevice, QRectF(image), std::nullopt, options, plan) != PlanResult::Draw) return QImage();
    // The raster must be the image itself: unturned, unscaled, the same pixels.
    const QTransform &m = plan.rasterToDevice;
    if (!plan.aligned || m.m11() != 1 || m.m22() != 1 || m.m12() != 0 || m.m21() != 0) return QImage();
    // A page whose size in pixels is not whole leaves part of a row or column of the image
    // outside its raster; the rasteriser lays paper there too, and the caller keeps what the
    // page covers of it.
    const QRect wanted = image.translated(-int(m.dx()), -int(m.dy()));
    if (plan.slice != wanted && wanted.contains(plan.slice) && plan.slice.left() - wanted.left() <= 1
        && plan.slice.top() - wanted.top() <= 1 && wanted.right() - plan.slice.right() <= 1
        && wanted.bottom() - plan.slice.bottom() <= 1)
        plan.slice = wanted;
    if (plan.slice.translated(int(m.dx()), int(m.dy())) != image) return QImage();

    bool invalid = false;
    std::unique_ptr<SplashBitmap> bitmap = rasterise(page, plan, options, &paper, invalid);
    if (!bitmap || bitmap->getWidth() != pixels.width() || bitmap->getHeight() != pixels.height()
        || bitmap->getRowSize() < pixels.width() * 4 || !bitmap->getDataPtr())
        return QImage();
    SplashBitmap *raw = bitmap.get();
    QImage result(raw->getDataPtr(), raw->getWidth(), raw->getHeight(), raw->getRowSize(),
                  QImage::Format_ARGB32_Premultiplied, deleteBitmap, raw);
    if (result.isNull()) return QImage();
    bitmap.release();  // the image owns it now
    return result;
}

void PDFReaderRenderer::clearCache()
{
    std::list<std::shared_ptr<CachedOutput>> dropped;
    std::lock_guard lock(g_cacheMutex);
    dropped.swap(g_cache);
}
