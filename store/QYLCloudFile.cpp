#include "store/QYLCloudFile.h"
#include "store/QYLThumbnailQueue.h"
#include <QFileInfo>

QImage QYLCloudFile::thumbnailImage() const
{
    const QString cover = QYLThumbnailQueue::shareQueue().thumbnailPathForPDFPath(pdfFilePath());
    if (!QFileInfo::exists(cover)) return QImage();
    return QImage(cover);
}
