// The browser's copy and move of a selection: the checks made before anything is copied or moved.
#include "library/QYLFileViewController.h"
#include <QDir>
#include <algorithm>

namespace {
QStringList pathComponents(const QString &path)
{
    return QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}
}

bool QYLFileViewController::isDestinationInsideSelection(const QYLEntityFileList &selection,
                                                         const QYLEntityFile &destination, QYLDocumentType storeType)
{
    if (destination.documentType() != storeType) return false;
    const QStringList target = pathComponents(destination.path());
    for (const QYLEntityFilePtr &item : selection) {
        if (!item || !item->isDirectory()) continue;
        const QStringList folder = pathComponents(item->path());
        // A folder's own path split on every occurrence of it would let a destination that holds
        // the path twice pass; comparing leading components does not.
        if (folder.size() <= target.size() && std::equal(folder.begin(), folder.end(), target.begin())) return true;
    }
    return false;
}
