#pragma once
// Date additions of the kit (QYLPDFOSKitAdditions): PDF dates for annotation modification
// dates, ISO 8601 for archived dates. The same texts and parsers as the frame's date
// additions (foundation/QYLDateAdditions.h, which documents the forms accepted).
#include "foundation/QYLDateAdditions.h"

namespace QYLPDFOSKitAdditions {

inline QDateTime qylpdf_dateFromISO8601String(const QString &s) { return PDFAdditions::dateFromISO8601String(s); }
inline QDateTime qylpdf_dateFromPDFDateString(const QString &s) { return PDFAdditions::dateFromPDFDateString(s); }
inline QString qylpdf_ISO8601String(const QDateTime &d) { return PDFAdditions::ISO8601String(d); }
inline QString qylpdf_PDFDateString(const QDateTime &d) { return PDFAdditions::PDFDateString(d); }

} // namespace QYLPDFOSKitAdditions
