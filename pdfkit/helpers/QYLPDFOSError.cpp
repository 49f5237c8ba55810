/*
 * Builds kit errors; the short form calls the long one without a cause, so setting the domain and
 * filling the caller's slot happen in one place.
 */
#include "pdfkit/helpers/QYLPDFOSError.h"

QYLError QYLPDFOSErrorWithCode(unsigned code, const QString &description, QYLError *outError)
{
    return QYLPDFOSErrorWithUnderlyingError(code, description, nullptr, outError);
}

QYLError QYLPDFOSErrorWithUnderlyingError(unsigned code, const QString &description, const QYLError *underlying,
                                          QYLError *outError)
{
    QYLError error(QString::fromLatin1(QYLPDFOSErrorDomain), int(code), description);
    if (underlying && !underlying->isNull()) error.setUnderlyingError(*underlying);
    QYLError::set(outError, error);
    return error;
}
