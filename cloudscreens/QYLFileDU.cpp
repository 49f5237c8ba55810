/*
 * Builds list items from store entities, keeping the path to read apart from the path that
 * identifies and names the item.
 */
#include "cloudscreens/QYLFileDU.h"

QYLFileDU::QYLFileDU(const QYLEntityFile &entity)
    : filePath(entity.readingPath()), fileID(entity.path()), isPDF(entity.isPDFFile())
{
    // "/a/b/" is cut to "/a/b" and named "b"; a lone "/" stays, leaves an empty name and falls
    // back to entity.fileName().
    QString path = entity.path();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (fileName.isEmpty()) fileName = entity.fileName();
}

QList<QYLFileDU> QYLFileDU::itemsWithFileEntities(const QList<QYLEntityFilePtr> &entities)
{
    QList<QYLFileDU> items;
    for (const QYLEntityFilePtr &entity : entities)
        if (entity) items << QYLFileDU(*entity);
    return items;
}
