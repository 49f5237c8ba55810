/*
 * Identifies files by their stat data and replaces a file by way of a temporary one beside it.
 * Path and descriptor lookups end in the same conversion, so their identities can be compared
 * field by field. For a replacement, the constructor creates the temporary file, the caller writes
 * through its stream, and commit syncs, closes and renames it. Failed steps and uncommitted
 * destruction go through discard, which leaves the target alone.
 */
#include "PDFEngines/PopplerAdditions/PopplerFileWriting.h"
#include "platform/QYLFileNames.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
PopplerFileIdentity identityFromStat(const struct stat &st)
{
    PopplerFileIdentity identity;
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.size = st.st_size;
    // Seconds and nanoseconds become one number: 5 s and 20 ns give 5000000020, so two writes
    // within one second can still differ.
    identity.modificationNanoseconds = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return identity;
}
} // namespace

PopplerFileIdentity PopplerFileIdentity::ofPath(const QString &path)
{
    struct stat st;
    const QByteArray encoded = QYLFileNames::encodeName(path);
    // stat follows symbolic links, so a link and the file it points to get the same identity. The
    // default result has size -1 and therefore is not valid.
    if (path.isEmpty() || ::stat(encoded.constData(), &st) != 0) return {};
    return identityFromStat(st);
}

PopplerFileIdentity PopplerFileIdentity::ofDescriptor(int fd)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return {};
    return identityFromStat(st);
}

bool PopplerFileWriting::flushAndSync(FILE *f)
{
    if (!f) return false;
    // fflush only hands the buffered bytes to the kernel; fsync must come after it, or the tail of
    // the file would not be covered. ferror also catches a write that failed earlier.
    if (std::fflush(f) != 0 || std::ferror(f)) return false;
    return ::fsync(::fileno(f)) == 0;
}

bool PopplerFileWriting::syncParentFolder(const QString &path)
{
    const QByteArray folder = QYLFileNames::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

PopplerSiblingTempFile::PopplerSiblingTempFile(const QString &target)
    : m_target(QFileInfo(target).absoluteFilePath())
{
    const QFileInfo info(m_target);
    QByteArray pattern = QYLFileNames::encodeName(info.absolutePath() + QLatin1String("/.") + info.fileName() + QLatin1String(".XXXXXX"));
    // mkstemp replaces the X characters inside the buffer, so the real name can be read from
    // `pattern` only after this call.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return;
    m_tempPath = QYLFileNames::decodeName(pattern);
    m_file = ::fdopen(fd, "w+b");
    if (!m_file) {
        ::close(fd);
        ::unlink(pattern.constData());
        m_tempPath.clear();
    }
}

PopplerSiblingTempFile::~PopplerSiblingTempFile()
{
    if (!m_committed) discard();
}

void PopplerSiblingTempFile::discard()
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_tempPath.isEmpty()) {
        ::unlink(QYLFileNames::encodeName(m_tempPath).constData());
        m_tempPath.clear();
    }
}

bool PopplerSiblingTempFile::commit()
{
    if (!m_file) return false;
    if (!PopplerFileWriting::flushAndSync(m_file)) {
        discard();
        return false;
    }
    // mkstemp creates files readable by the owner alone, so the mode is set before the rename: a
    // target with 0640 keeps 0640.
    mode_t mode = 0644;
    struct stat st;
    const QByteArray target = QYLFileNames::encodeName(m_target);
    if (::stat(target.constData(), &st) == 0) mode = st.st_mode & 07777;
    ::fchmod(::fileno(m_file), mode);
    const bool closed = std::fclose(m_file) == 0;
    // fclose ends the stream even when it reports failure; clearing the pointer first stops
    // discard from closing it twice.
    m_file = nullptr;
    if (!closed) {
        discard();
        return false;
    }
    const QByteArray temp = QYLFileNames::encodeName(m_tempPath);
    if (::rename(temp.constData(), target.constData()) != 0) {
        discard();
        return false;
    }
    m_committed = true;
    // The target is already replaced here, so the result of the folder sync does not change the
    // answer.
    PopplerFileWriting::syncParentFolder(m_target);
    return true;
}
