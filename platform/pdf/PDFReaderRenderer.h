#pragma once
// Drawing a page of the PDF reader with Poppler's raster output (Splash) through a QPainter.
//
// The page is drawn in its default user space: PDF units, y up, unrotated (its /Rotate is not
// applied; whoever wants the page turned sets up the painter's transform). The content is
// rasterised at the resolution of the painter's device for exactly the device pixels it
// covers inside the painter's clip, on transparent paper, and the raster is put onto the
// device with the painter's opacity and composition mode. When the transform scales and turns
// by a multiple of 90 degrees the raster lands on whole device pixels without resampling
// (the page moves by less than half a pixel to get there); any other transform resamples.
//
// Poppler's own annotation drawing is off: annotations and form fields are not drawn.
#include "platform/pdf/PDFReaderDocument.h"

#include <QColor>
#include <QImage>
#include <QSize>
#include <QTransform>

class QPainter;

struct PDFReaderRenderOptions {
    // The media box draws everything inside the media box; every other box draws the page
    // clipped to its crop box (bleed, trim and art boxes lie inside it).
    PDFReaderBox box = PDFReaderBox::Crop;
    // Anti-aliasing of glyphs and vector shapes.
    bool antialias = true;
};

class PDFReaderRenderer {
public:
    // Answers false for an invalid page, an inactive painter or a transform that cannot be
    // inverted; true otherwise (also when nothing of the page lies inside the clip).
    static bool drawPage(QPainter *painter, const PDFReaderPage &page, const PDFReaderRenderOptions &options = {});

    // The image that drawPage() makes of an image of `pixels` filled with the opaque colour
    // `paper` beforehand, for a painter whose device transform is `toDevice`, without clip,
    // opacity or composition mode of its own. The rasteriser lays the page onto the paper
    // itself, in its own memory, which the image keeps (Format_ARGB32_Premultiplied, opaque):
    // no second image, copy or conversion; the result matches drawPage() over the filled
    // image to within rounding. A null image when that cannot be
    // had pixel for pixel: a transform that turns or resamples the raster, a raster that does
    // not cover the whole image, a paper that is not opaque, or an invalid page; the caller
    // then fills and draws with drawPage().
    static QImage renderPageImage(const PDFReaderPage &page, const QTransform &toDevice, const QSize &pixels,
                                  const QColor &paper, const PDFReaderRenderOptions &options = {});

    // Drops the cached raster devices (each keeps the fonts of one open document).
    static void clearCache();
};
