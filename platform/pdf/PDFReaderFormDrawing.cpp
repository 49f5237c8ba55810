/*
 * Rasterises a form's content with Poppler's Splash output into a bitmap of just the visible
 * device pixels, then paints that bitmap through the QPainter. While the document's mutex is held,
 * the box is read, cut down to whole target pixels and the content run through a Gfx. After the
 * lock is released, the bitmap is converted and placed with the painter's own transform cancelled,
 * so raster pixels meet device pixels one to one. Unusable input answers false before anything is
 * drawn; an empty or oversized target answers true without drawing.
 */
#include "platform/pdf/PDFReaderFormDrawing.h"
#include "platform/pdf/PDFReaderGlobalParams.h"
#include "platform/pdf/PDFReaderPrivate.h"

#include <poppler/Gfx.h>
#include <poppler/GfxState.h>
#include <poppler/SplashOutputDev.h>
#include <poppler/splash/SplashBitmap.h>

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

#include <cmath>
#include <memory>

namespace {

// Grows the rectangle to whole pixels, but ignores overlaps below 1e-6 so that rounding noise adds
// no extra row or column: a right edge of 100.0000001 gives 100, not 101. The corners QRect takes
// are inclusive, hence the -1.
QRect roundedOut(const QRectF &r)
{
    const int x1 = int(std::floor(r.left() + 1e-6)), y1 = int(std::floor(r.top() + 1e-6));
    const int x2 = int(std::ceil(r.right() - 1e-6)), y2 = int(std::ceil(r.bottom() - 1e-6));
    return QRect(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1));
}

// The /BBox numbers x1 y1 x2 y2, normalised; false unless there are four numbers.
bool readBBox(Dict *dict, double box[4])
{
    Object bbox = dict->lookup("BBox");
    if (!bbox.isArray() || bbox.arrayGetLength() != 4) return false;
    for (int i = 0; i < 4; ++i) {
        Object n = bbox.arrayGet(i);
        if (!n.isNum()) return false;
        box[i] = n.getNum();
        if (!std::isfinite(box[i])) return false;
    }
    // The corners may be written in either order: [100 50 0 0] becomes 0 0 100 50.
    if (box[0] > box[2]) std::swap(box[0], box[2]);
    if (box[1] > box[3]) std::swap(box[1], box[3]);
    return true;
}

// Raster pixels above this count are not drawn (a device this large is not painted on).
constexpr qint64 kMaxRasterPixels = qint64(16384) * 16384;

} // namespace

bool PDFReaderFormDrawing::drawForm(QPainter *painter, const PDFReaderStream &form,
                                    const PDFReaderDictionary &resources, bool antialias)
{
    if (!painter || !painter->isActive() || !form.isValid()) return false;
    const std::shared_ptr<PDFReaderCore> core = PDFReaderAccess::core(form);
    if (!core) return false;
    const QTransform toDevice = painter->deviceTransform();
    if (!toDevice.isInvertible()) return false;

    QPaintDevice *device = painter->device();
    const qreal dpr = device ? device->devicePixelRatioF() : 1.0;
    const QRectF clipRect = painter->hasClipping() ? painter->clipBoundingRect() : QRectF();

    SplashBitmap *bitmap = nullptr;
    QRect targetPixels;
    {
        std::lock_guard lock(core->mutex);
        if (!core->doc) return false;
        const Object *streamObject = PDFReaderAccess::object(form);
        if (!streamObject || !streamObject->isStream()) return false;
        Dict *dict = streamObject->streamGetDict();
        double bbox[4];
        if (!readBBox(dict, bbox)) return true;   // nothing to draw

        QRectF target = toDevice.mapRect(QRectF(bbox[0], bbox[1], bbox[2] - bbox[0], bbox[3] - bbox[1]));
        // Cutting to the device and the clip before rasterising keeps the bitmap small when a
        // large box is zoomed in far beyond the visible part.
        if (device) target &= QRectF(0, 0, std::ceil(device->width() * dpr), std::ceil(device->height() * dpr));
        // clipRect is in the painter's logical coordinates, so it has to be mapped before it can
        // meet the device rectangle.
        if (painter->hasClipping()) target &= toDevice.mapRect(clipRect);
        if (target.isEmpty()) return true;
        targetPixels = roundedOut(target);
        // The product is taken in 64 bits because 60000 x 60000 would overflow an int before the
        // comparison.
        if (targetPixels.isEmpty() || qint64(targetPixels.width()) * targetPixels.height() > kMaxRasterPixels) return true;

        const double W = targetPixels.width(), H = targetPixels.height();
        // Form space -> device pixels -> raster pixels -> the raster's PDF space (y up, one unit a pixel).
        const QTransform m = toDevice * QTransform::fromTranslate(-targetPixels.x(), -targetPixels.y())
                           * QTransform(1, 0, 0, -1, 0, H);
        // For a target at (100, 50) of 200 x 80 pixels, device point (100, 50) becomes (0, 80) and
        // (300, 130) becomes (200, 0).
        const double matrix[6] = {m.m11(), m.m12(), m.m21(), m.m22(), m.dx(), m.dy()};

        const Object *resourcesObject = PDFReaderAccess::object(resources);
        Dict *resDict = resourcesObject && resourcesObject->isDict() ? resourcesObject->getDict() : nullptr;

        setupGlobalParams();
        SplashOutputDev output(splashModeXBGR8, 4, false, nullptr);
        output.setEnableFreeType(true);
        output.setFreeTypeHinting(false, false);
        output.setFontAntialias(antialias);
        output.setVectorAntialias(antialias);
        output.startDoc(core->doc.get());

        // A page of W x H units at 72 dpi makes one unit exactly one raster pixel, as the matrix
        // above assumes.
        PDFRectangle box(0, 0, W, H);
        {
            auto gfx = std::make_unique<Gfx>(core->doc.get(), &output, 1, resDict, 72.0, 72.0, &box, &box, 0);
            bool transparencyGroup = false, isolated = false, knockout = false;
            Object group = dict->lookup("Group");
            if (group.isDict() && group.dictLookup("S").isName("Transparency")) {
                Object i = group.dictLookup("I");
                isolated = i.isBool() && i.getBool();
                Object k = group.dictLookup("K");
                knockout = k.isBool() && k.getBool();
                // An isolated group is composited separately in every case; for any other the
                // output device decides from the current graphics state.
                transparencyGroup = isolated || output.checkTransparencyGroup(gfx->getState(), knockout);
            }
            Object content = streamObject->copy();
            gfx->saveState();
            gfx->drawForm(&content, resDict, matrix, bbox, transparencyGroup, false, nullptr, isolated, knockout);
            gfx->restoreState();
        }   // the Gfx ends the raster page as it goes
        bitmap = output.takeBitmap();
    }
    if (!bitmap) return true;
    // The raster image below only wraps this bitmap's memory, so the owner must stay alive until
    // drawImage has returned.
    std::unique_ptr<SplashBitmap> owned(bitmap);
    if (!bitmap->convertToXBGR(SplashBitmap::conversionAlphaPremultiplied)) return true;
    const QImage raster(bitmap->getDataPtr(), bitmap->getWidth(), bitmap->getHeight(), bitmap->getRowSize(),
                        QImage::Format_ARGB32_Premultiplied);
    if (raster.isNull()) return true;

    painter->save();
    painter->resetTransform();
    const QTransform base = painter->deviceTransform();
    // Whatever remains after the reset (window, viewport, pixel ratio) is undone by the inverse,
    // leaving a pure shift. With a ratio of 2, raster origin (0, 0) goes to (100, 50), then (50,
    // 25), and base brings it back to device pixel (100, 50).
    painter->setWorldTransform(QTransform::fromTranslate(targetPixels.x(), targetPixels.y()) * base.inverted());
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(QPointF(0, 0), raster);
    painter->restore();
    return true;
}
