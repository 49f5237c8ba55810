/*
 * Loads a PDF's cover from an image already on disk; a null QImage means no PDF or cover.
 */
#include "store/QYLCloudFile.h"
#include "store/QYLThumbnailQueue.h"
#include <QFileInfo>

QImage QYLCloudFile::thumbnailImage() const
{
    const QString pdf = pdfFilePath();
    if (pdf.isEmpty()) return QImage();
    const QString cover = QYLThumbnailQueue::shareQueue().thumbnailPathForPDFPath(pdf);
    if (!QFileInfo::exists(cover)) return QImage();
    return QImage(cover);
}
