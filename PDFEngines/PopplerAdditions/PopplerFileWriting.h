#pragma once
// File-system helpers for writing PDF files safely: the identity of an open file, so that
// an append goes only to the file that was opened, and a sibling temporary file that is
// made durable and then renamed over its target.
#include <QString>
#include <cstdio>
#include <sys/types.h>

// Which file a path or descriptor names, and the state it was seen in.
struct PopplerFileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    long long modificationNanoseconds = 0;

    bool isValid() const { return size >= 0; }
    // Same file (device and inode), whatever its contents.
    bool isSameFile(const PopplerFileIdentity &other) const
    {
        return isValid() && other.isValid() && device == other.device && inode == other.inode;
    }
    // Same file, same length, same modification time.
    bool isUnchanged(const PopplerFileIdentity &other) const
    {
        return isSameFile(other) && size == other.size && modificationNanoseconds == other.modificationNanoseconds;
    }

    static PopplerFileIdentity ofPath(const QString &path);
    static PopplerFileIdentity ofDescriptor(int fd);
};

// A temporary file next to `target` (same folder, so same file system) that replaces the
// target only when `commit` succeeds. Destroyed uncommitted, it removes itself.
class PopplerSiblingTempFile {
public:
    explicit PopplerSiblingTempFile(const QString &target);
    ~PopplerSiblingTempFile();
    PopplerSiblingTempFile(const PopplerSiblingTempFile &) = delete;
    PopplerSiblingTempFile &operator=(const PopplerSiblingTempFile &) = delete;

    bool isOpen() const { return m_file != nullptr; }
    FILE *file() const { return m_file; }
    const QString &path() const { return m_tempPath; }

    // Flushes, fsyncs, gives the file the target's mode (0644 for a new target), renames
    // it over the target and fsyncs the folder. False, with the target untouched, on any failure.
    bool commit();

private:
    void discard();

    QString m_target;
    QString m_tempPath;
    FILE *m_file = nullptr;
    bool m_committed = false;
};

namespace PopplerFileWriting {
// Flushes a stream and its descriptor to the disk; false when any write failed.
bool flushAndSync(FILE *f);
// Fsyncs the folder that holds `path`, so that a rename in it is durable.
bool syncParentFolder(const QString &path);
}
