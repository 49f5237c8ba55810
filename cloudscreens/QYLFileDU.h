#pragma once
// An item of the upload, download and share lists: which file to read, under which name it
// leaves the application, and where it came from.
#include "store/QYLEntityFile.h"
#include <QList>
#include <QString>

struct QYLFileDU {
    QString filePath;   // the file read: the entity's readingPath (a cloud file's local copy)
    QString fileName;   // the last component of the entity's path, with its extension
    QString fileID;     // the entity's path
    bool isPDF = false;
    int status = 0;     // 0 new, 1 ready
    bool selected = false;
    bool isDirectory = false;

    QYLFileDU() = default;
    explicit QYLFileDU(const QYLEntityFile &entity);
    static QList<QYLFileDU> itemsWithFileEntities(const QList<QYLEntityFilePtr> &entities);
};
