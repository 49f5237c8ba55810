#pragma once
// Errors of the PDF object kit: domain "com.QYLPDFOSKit.error", a code from the list
// below, the description as the error's message and, when given, the error that caused it.
// Kit functions answer nullptr/false and fill an optional `QYLError *` out slot with these.
#include "platform/QYLError.h"
#include <QString>

// The kit's error domain.
inline constexpr char QYLPDFOSErrorDomain[] = "com.QYLPDFOSKit.error";

// The kit's error codes.
enum QYLPDFOSErrorCode : unsigned {
    QYLPDFOSErrorPageReference = 210,      // a page reference could not be had
    QYLPDFOSErrorAnnotationArchive = 400,  // the external annotation archive could not be written
    QYLPDFOSErrorAnnotationArchiveRead = 410, // ... or could not be read
    QYLPDFOSErrorSourceData = 600,         // a source's bytes could not be had
    QYLPDFOSErrorNoDocument = 700,         // no platform document could be opened
    QYLPDFOSErrorPageOutOfRange = 900,     // a page index outside the document
};

// An error of the kit domain with `code` and `description` (left out when empty);
// also stored through `outError` when it is not nullptr.
QYLError QYLPDFOSErrorWithCode(unsigned code, const QString &description, QYLError *outError = nullptr);

// The same, carrying `underlying` as the underlying error when it is not nullptr/null.
QYLError QYLPDFOSErrorWithUnderlyingError(unsigned code, const QString &description, const QYLError *underlying,
                                          QYLError *outError = nullptr);
