#include "store/StoreFileOperations.h"
#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace StoreFileOperations {

namespace {

QByteArray join(const QByteArray &folder, const char *name)
{
    QByteArray path = folder;
    if (!path.endsWith('/')) path += '/';
    path += name;
    return path;
}

// Retries a call that was interrupted by a signal.
template <class F> auto retry(F f)
{
    for (;;) {
        auto r = f();
        if (r >= 0 || errno != EINTR) return r;
    }
}

struct FD {
    int fd = -1;
    explicit FD(int f) : fd(f) {}
    ~FD() { if (fd >= 0) ::close(fd); }
    FD(const FD &) = delete;
    FD &operator=(const FD &) = delete;
    int release() { const int f = fd; fd = -1; return f; }
};

// The "user." attributes of one item onto another (best effort: a target without user
// attributes simply goes without).
void copyUserAttributes(int from, int to)
{
    const ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size <= 0) return;
    std::vector<char> names(size_t(size) + 1, 0);
    const ssize_t got = ::flistxattr(from, names.data(), names.size() - 1);
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
        const char *name = names.data() + at;
        const size_t len = std::strlen(name);
        at += ssize_t(len) + 1;
        if (std::strncmp(name, "user.", 5) != 0) continue;
        const ssize_t valueSize = ::fgetxattr(from, name, nullptr, 0);
        if (valueSize < 0) continue;
        std::vector<char> value(size_t(valueSize) + 1);
        const ssize_t read = ::fgetxattr(from, name, value.data(), value.size());
        if (read < 0) continue;
        ::fsetxattr(to, name, value.data(), size_t(read), 0);
    }
}

int writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = retry([&] { return ::write(fd, data, size); });
        if (n < 0) return errno;
        if (n == 0) return EIO;
        data += n;
        size -= size_t(n);
    }
    return 0;
}

int copyContents(int in, int out)
{
    bool plain = false;
    for (;;) {
        if (!plain) {
            const ssize_t n = retry([&] { return ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0); });
            if (n > 0) continue;
            if (n == 0) return 0;
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
            plain = true;   // nothing was copied by this call; go on by reading and writing
        }
        static constexpr size_t kChunk = 1 << 20;
        std::unique_ptr<char[]> buffer(new char[kChunk]);
        for (;;) {
            const ssize_t n = retry([&] { return ::read(in, buffer.get(), kChunk); });
            if (n < 0) return errno;
            if (n == 0) return 0;
            if (const int err = writeAll(out, buffer.get(), size_t(n))) return err;
        }
    }
}

// A regular file (the source may be a link to one) to a new file at `target`.
int copyFile(const QByteArray &source, const QByteArray &target)
{
    FD in(retry([&] { return ::open(source.constData(), O_RDONLY | O_CLOEXEC); }));
    if (in.fd < 0) return errno;
    struct stat st;
    if (::fstat(in.fd, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    FD out(retry([&] { return ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); }));
    if (out.fd < 0) return errno;
    int err = copyContents(in.fd, out.fd);
    if (!err) {
        copyUserAttributes(in.fd, out.fd);
        ::fchmod(out.fd, st.st_mode & 07777);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out.fd, times);
        if (::fsync(out.fd) != 0) err = errno;
    }
    if (!err && ::close(out.release()) != 0) err = errno;
    if (err) ::unlink(target.constData());
    return err;
}

int copyLink(const QByteArray &source, const QByteArray &target)
{
    char buffer[PATH_MAX + 1];
    const ssize_t n = ::readlink(source.constData(), buffer, PATH_MAX);
    if (n < 0) return errno;
    buffer[n] = 0;
    return ::symlink(buffer, target.constData()) == 0 ? 0 : errno;
}

// The names of a folder's entries but "." and ".."; answers the error that ended the reading.
int entryNames(DIR *d, std::vector<QByteArray> &names)
{
    errno = 0;
    while (struct dirent *e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    return errno;
}

int copyTree(const QByteArray &source, const QByteArray &target, int depth, Links links);

// One item of any kind to `target`, which must not exist.
int copyAny(const QByteArray &source, const QByteArray &target, int depth, Links links)
{
    struct stat st;
    if (::lstat(source.constData(), &st) != 0) return errno;
    if (S_ISLNK(st.st_mode)) {
        if (links == Links::Skip) return 0;
        struct stat to;
        if (links == Links::FileLinksAsFiles && ::stat(source.constData(), &to) == 0 && S_ISREG(to.st_mode))
            return copyFile(source, target);
        return copyLink(source, target);
    }
    if (S_ISDIR(st.st_mode)) return copyTree(source, target, depth, links);
    if (S_ISREG(st.st_mode)) return copyFile(source, target);
    return 0;   // fifos, sockets, devices stay behind
}

int copyTree(const QByteArray &source, const QByteArray &target, int depth, Links links)
{
    if (depth > 256) return ELOOP;
    FD dir(retry([&] { return ::open(source.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    if (dir.fd < 0) return errno;
    struct stat st;
    if (::fstat(dir.fd, &st) != 0) return errno;
    if (::mkdir(target.constData(), 0700) != 0) return errno;
    DIR *d = ::fdopendir(dir.fd);
    if (!d) return errno;
    dir.release();
    std::vector<QByteArray> names;
    const int listError = entryNames(d, names);
    FD folder(::dup(::dirfd(d)));
    ::closedir(d);
    if (listError) return listError;
    for (const QByteArray &name : names) {
        if (const int err = copyAny(join(source, name.constData()), join(target, name.constData()), depth + 1, links))
            return err;
    }
    FD made(retry([&] { return ::open(target.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    if (made.fd < 0) return errno;
    if (folder.fd >= 0) copyUserAttributes(folder.fd, made.fd);
    ::fchmod(made.fd, st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(made.fd, times);
    if (::fsync(made.fd) != 0) return errno;
    return 0;
}

int removeTree(int parent, const char *name, int depth)
{
    if (::unlinkat(parent, name, 0) == 0) return 0;
    if (errno == ENOENT) return 0;
    if (errno != EISDIR && errno != EPERM) return errno;
    if (depth > 256) return ELOOP;
    FD dir(retry([&] { return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    if (dir.fd < 0) return errno;
    DIR *d = ::fdopendir(dir.fd);
    if (!d) return errno;
    dir.release();
    std::vector<QByteArray> names;
    const int listError = entryNames(d, names);
    int err = listError;
    for (const QByteArray &child : names) {
        if (const int e = removeTree(::dirfd(d), child.constData(), depth + 1)) err = err ? err : e;
    }
    ::closedir(d);
    if (err) return err;
    return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno;
}

QByteArray hiddenName()
{
    const quint64 r = QRandomGenerator::global()->generate64();
    return QByteArray(".folivex-copy-") + QByteArray::number(r, 16);
}

} // namespace

int renameNoReplace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    struct stat st;
    if (::lstat(from.constData(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) {
        // link(2) never replaces; then the old name goes.
        if (::link(from.constData(), to.constData()) == 0) {
            ::unlink(from.constData());
            return 0;
        }
        if (errno == EEXIST) return EEXIST;
    }
    if (::lstat(to.constData(), &st) == 0) return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

int copyToHiddenSibling(const QByteArray &source, const QByteArray &folder, QByteArray *copy, Links links)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray target = join(folder, hiddenName().constData());
        const int err = copyAny(source, target, 0, links);
        if (err == EEXIST) {
            struct stat st;
            if (::lstat(target.constData(), &st) == 0) continue;   // the hidden name was taken
        }
        if (err) {
            removeItem(target);
            return err;
        }
        struct stat st;
        if (::lstat(target.constData(), &st) != 0) return EINVAL;   // nothing that can be copied
        if (copy) *copy = target;
        return 0;
    }
    return EEXIST;
}

int removeItem(const QByteArray &path)
{
    QByteArray p = path;
    while (p.size() > 1 && p.endsWith('/')) p.chop(1);
    const int slash = p.lastIndexOf('/');
    const QByteArray parent = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : p.left(slash);
    const QByteArray name = slash < 0 ? p : p.mid(slash + 1);
    if (name.isEmpty() || name == "." || name == "..") return EINVAL;
    FD dir(retry([&] { return ::open(parent.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (dir.fd < 0) return errno == ENOENT ? 0 : errno;
    return removeTree(dir.fd, name.constData(), 0);
}

void syncFolder(const QByteArray &folder)
{
    FD dir(retry([&] { return ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (dir.fd >= 0) ::fsync(dir.fd);
}

bool isSameOrInside(const QByteArray &inner, const QByteArray &outer)
{
    char a[PATH_MAX], b[PATH_MAX];
    if (!::realpath(inner.constData(), a) || !::realpath(outer.constData(), b)) return false;
    const size_t n = std::strlen(b);
    if (std::strncmp(a, b, n) != 0) return false;
    return a[n] == 0 || a[n] == '/' || (n == 1 && b[0] == '/');
}

}
