/*
 * Takes the name from the path text, but asks the disk on each isFolder call.
 */
#include "library/QYLEntityFile.h"
#include <QFileInfo>

QString QYLEntityFile::name() const { return QFileInfo(m_path).fileName(); }
bool QYLEntityFile::isFolder() const { return QFileInfo(m_path).isDir(); }
