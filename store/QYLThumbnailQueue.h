#pragma once
// The covers of PDF files: PNG files in "Library/Caches/Thumbnails", one per document, named
// after the document's path. This part keeps the cover files (their names, and carrying them
// along when documents are renamed, moved or deleted); making covers comes with the queue's
// generator.
//
// A cover's name: r = the document path written relative to the home folder ("~/..."). For a
// "pdf" r (any case) the stem is the first 8 bytes of the SHA-1 of r's UTF-8 bytes, read as a
// big-endian unsigned number in decimal; for any other r it is r's extension as it stands.
// The name is the stem followed by ".thumb", or by "@2x.thumb" when the screen's scale is
// above 1 (decided once per process). The number is the same in every run.
// Every operation may be called from any thread.
#include <QString>

class QYLThumbnailQueue {
public:
    static QYLThumbnailQueue &shareQueue();

    QString thumbnailRootDir() const;
    QString thumbnailPathForPDFPath(const QString &path) const;
    bool thumbnailExistForPath(const QString &path) const;
    // Deletes the document's cover; errors are ignored.
    void removeCachedThumbnailAtPath(const QString &path) const;
    // Only when the old document has a cover: replaces any cover of the new path with it.
    void moveCachedThumbnailFromPDFPath(const QString &oldPath, const QString &newPath) const;
    // Deletes the whole cover folder.
    void removeAllCachedThumbnail() const;

    // The scale of the names is decided anew on the next use (tests that change the device
    // profile).
    static void forgetScreenScale();

private:
    QYLThumbnailQueue() = default;
};
