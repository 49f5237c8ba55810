#pragma once
// The file extensions that the web document viewer opens. The viewer answers this list
// from its own supportedFormat(); it lives here so that code below the viewer (Util's
// file-type test) can use it.
#include <QStringList>

namespace QYLWebDocumentFormats {
// A new list of the 34 lower-case extensions in the viewer's order ("txt" appears twice).
QStringList supportedFormat();
}
