#pragma once
// Data additions of the kit (QYLPDFOSCompression): zlib-format inflate and deflate.
#include "platform/QYLError.h"
#include <QByteArray>
#include <optional>

namespace QYLPDFOSCompression {

// The most bytes one inflate call produces: past it the data is refused (a small input
// that would expand without bound), while real object and content streams still decode.
inline constexpr qsizetype kQYLPDFOSInflateLimit = qsizetype(512) * 1024 * 1024;

// zlib data (header, deflate data, Adler-32) inflated. Empty data comes back as it is.
// nullopt (and a kit error of code 600 in `error`) for data that is not complete zlib data
// or that inflates to more than `limit` bytes.
std::optional<QByteArray> qylpdf_zlibInflate(const QByteArray &data, QYLError *error = nullptr,
                                             qsizetype limit = kQYLPDFOSInflateLimit);
// Deflated at level 9 in zlib format. Empty data comes back as it is; nullopt when zlib fails.
std::optional<QByteArray> qylpdf_zlibDeflate(const QByteArray &data, QYLError *error = nullptr);

} // namespace QYLPDFOSCompression
