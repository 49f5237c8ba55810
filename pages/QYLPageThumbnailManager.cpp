#include "pages/QYLPageThumbnailManager.h"

QYLPageThumbnailManager::QYLPageThumbnailManager(const std::shared_ptr<QYLPDFDocument> &document)
    : m_document(document)
{
}
