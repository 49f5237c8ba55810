#pragma once
// Image XObjects made from image files: a JPEG file's bytes as they are under /DCTDecode,
// with its colour space, bit depth and, for Adobe CMYK JPEGs, the inverted /Decode; any
// other image Qt reads as 8-bit samples (gray or RGB, an alpha channel as /SMask) under
// /FlateDecode.
#include <poppler/Object.h>

#include <QByteArray>
#include <QString>

class XRef;
class QYLError;

namespace PopplerImageXObject {

// What a JPEG file's frame header and markers say about its samples.
struct JPEGInfo {
    int width = 0;
    int height = 0;
    int components = 0;
    int bitsPerComponent = 0;
    bool adobe = false;  // has an Adobe APP14 marker (CMYK samples stored inverted)
};

// Parses the markers of JPEG data; false when the bytes are not a JPEG image.
bool readJPEGInfo(const QByteArray &bytes, JPEGInfo *info);

// Adds an image XObject made from the file at `path` to `xref` and answers its reference;
// Ref::INVALID() with `error` filled when the file cannot be read as an image.
Ref addImageXObject(const QString &path, XRef *xref, QYLError *error = nullptr);

}
