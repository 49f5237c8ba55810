#include "store/StoreFileOperations.h"
#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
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

// A regular file to a new file `target` in `targetFolder`; `follow` opens through a link.
int copyFile(int sourceFolder, const char *source, bool follow, int targetFolder, const char *target)
{
    FD in(retry([&] { return ::openat(sourceFolder, source, O_RDONLY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)); }));
    if (in.fd < 0) return errno;
    struct stat st;
    if (::fstat(in.fd, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    FD out(retry([&] { return ::openat(targetFolder, target, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); }));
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
    if (err) ::unlinkat(targetFolder, target, 0);
    return err;
}

int copyLink(int sourceFolder, const char *source, int targetFolder, const char *target)
{
    char buffer[PATH_MAX + 1];
    const ssize_t n = ::readlinkat(sourceFolder, source, buffer, PATH_MAX);
    if (n < 0) return errno;
    buffer[n] = 0;
    return ::symlinkat(buffer, targetFolder, target) == 0 ? 0 : errno;
}

// The names of a folder's entries but "." and ".."; answers the error that ended the reading.
int entryNames(int folder, std::vector<QByteArray> &names)
{
    const int copy = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return errno;
    DIR *d = ::fdopendir(copy);
    if (!d) {
        const int err = errno;
        ::close(copy);
        return err;
    }
    errno = 0;
    while (struct dirent *e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.emplace_back(e->d_name);
    }
    const int err = errno;
    ::closedir(d);
    return err;
}

// One open folder of a walk. Walks go down without recursion and keep only their deepest
// kOpenLevels levels open, so neither the stack nor the descriptors limit the depth. A level
// whose descriptor was closed is opened again through ".." of the level below it when the
// walk comes back up, and must still be the same folder (device and inode).
struct Level {
    FD fd{-1};
    struct stat st {};

    // Opens the folder `name` in `at`, never through a link.
    int open(int at, const char *name)
    {
        fd.fd = retry([&] { return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
        if (fd.fd < 0) return errno;
        return ::fstat(fd.fd, &st) == 0 ? 0 : errno;
    }
    void close()
    {
        if (fd.fd >= 0) ::close(fd.release());
    }
    // Opens the level again (when it was closed) from a folder directly inside it.
    int reopenFrom(int child)
    {
        if (fd.fd >= 0) return 0;
        FD parent(retry([&] { return ::openat(child, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
        if (parent.fd < 0) return errno;
        struct stat now;
        if (::fstat(parent.fd, &now) != 0) return errno;
        if (now.st_dev != st.st_dev || now.st_ino != st.st_ino) return ENOENT;   // the tree was moved meanwhile
        fd.fd = parent.release();
        return 0;
    }
};

constexpr size_t kOpenLevels = 32;

// One item that is not a folder (as lstat found it) to `target` in `targetFolder`.
int copyEntry(int sourceFolder, const char *source, const struct stat &st, int targetFolder, const char *target,
              Links links)
{
    if (S_ISLNK(st.st_mode)) {
        if (links == Links::Skip) return 0;
        struct stat to;
        if (links == Links::FileLinksAsFiles && ::fstatat(sourceFolder, source, &to, 0) == 0 && S_ISREG(to.st_mode))
            return copyFile(sourceFolder, source, true, targetFolder, target);
        return copyLink(sourceFolder, source, targetFolder, target);
    }
    if (S_ISREG(st.st_mode)) return copyFile(sourceFolder, source, false, targetFolder, target);
    return 0;   // fifos, sockets, devices stay behind
}

// A folder with everything in it to `target`, which must not exist. Each folder made takes
// the source's "user." attributes, mode and times once its entries are in, and is on disk
// (fsync) before the walk goes back up. The first failure ends the copy.
int copyTree(const QByteArray &source, const QByteArray &target, Links links)
{
    struct CopyLevel {
        Level source, target;
        std::vector<QByteArray> names;
        size_t next = 0;
    };
    std::deque<CopyLevel> stack;   // a deque keeps references to its levels valid as it grows
    auto push = [&](int sourceAt, const char *sourceName, int targetAt, const char *targetName) -> int {
        CopyLevel &level = stack.emplace_back();
        if (const int err = level.source.open(sourceAt, sourceName)) return err;
        if (::mkdirat(targetAt, targetName, 0700) != 0) return errno;
        if (const int err = level.target.open(targetAt, targetName)) return err;
        if (const int err = entryNames(level.source.fd.fd, level.names)) return err;
        if (stack.size() > kOpenLevels) {
            CopyLevel &far = stack[stack.size() - 1 - kOpenLevels];
            far.source.close();
            far.target.close();
        }
        return 0;
    };
    if (const int err = push(AT_FDCWD, source.constData(), AT_FDCWD, target.constData())) return err;
    while (!stack.empty()) {
        CopyLevel &top = stack.back();
        if (top.next < top.names.size()) {
            const char *name = top.names[top.next++].constData();
            struct stat st;
            if (::fstatat(top.source.fd.fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
            const int err = S_ISDIR(st.st_mode) ? push(top.source.fd.fd, name, top.target.fd.fd, name)
                                                : copyEntry(top.source.fd.fd, name, st, top.target.fd.fd, name, links);
            if (err) return err;
            continue;
        }
        copyUserAttributes(top.source.fd.fd, top.target.fd.fd);
        ::fchmod(top.target.fd.fd, top.source.st.st_mode & 07777);
        const struct timespec times[2] = {top.source.st.st_atim, top.source.st.st_mtim};
        ::futimens(top.target.fd.fd, times);
        if (::fsync(top.target.fd.fd) != 0) return errno;
        if (stack.size() > 1) {
            CopyLevel &parent = stack[stack.size() - 2];
            if (const int err = parent.source.reopenFrom(top.source.fd.fd)) return err;
            if (const int err = parent.target.reopenFrom(top.target.fd.fd)) return err;
        }
        stack.pop_back();
    }
    return 0;
}

// One item of any kind to `target`, which must not exist.
int copyAny(const QByteArray &source, const QByteArray &target, Links links)
{
    struct stat st;
    if (::lstat(source.constData(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return copyTree(source, target, links);
    return copyEntry(AT_FDCWD, source.constData(), st, AT_FDCWD, target.constData(), links);
}

// Removes `name` in `parent` with everything in it, links removed and never followed. Goes on
// past failures and answers the first.
int removeTree(int parent, const char *name)
{
    if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT) return 0;
    const int unlinkError = errno;
    if (unlinkError != EISDIR && unlinkError != EPERM) return unlinkError;
    struct RemoveLevel {
        Level folder;
        QByteArray name;
        std::vector<QByteArray> names;
        size_t next = 0;
        int err = 0;
    };
    std::deque<RemoveLevel> stack;
    // Opens a folder whose unlink failed with `unlinkError`; a missing one counts as removed.
    auto push = [&](int at, const QByteArray &folderName, int unlinkError) -> int {
        RemoveLevel &level = stack.emplace_back();
        level.name = folderName;
        if (const int err = level.folder.open(at, folderName.constData())) {
            stack.pop_back();
            if (err == ENOENT) return 0;
            return err == ENOTDIR ? unlinkError : err;   // not a folder: why the unlink failed
        }
        level.err = entryNames(level.folder.fd.fd, level.names);
        if (stack.size() > kOpenLevels) stack[stack.size() - 1 - kOpenLevels].folder.close();
        return 0;
    };
    if (const int err = push(parent, QByteArray(name), unlinkError)) return err;
    int result = 0;
    while (!stack.empty()) {
        RemoveLevel &top = stack.back();
        if (top.next < top.names.size()) {
            const QByteArray &child = top.names[top.next++];
            if (::unlinkat(top.folder.fd.fd, child.constData(), 0) == 0 || errno == ENOENT) continue;
            const int unlinkError = errno;
            const int err = unlinkError == EISDIR || unlinkError == EPERM ? push(top.folder.fd.fd, child, unlinkError)
                                                                           : unlinkError;
            if (err && !top.err) top.err = err;
            continue;
        }
        int at = parent;
        if (stack.size() > 1) {
            RemoveLevel &up = stack[stack.size() - 2];
            if (const int err = up.folder.reopenFrom(top.folder.fd.fd)) {
                // The rest of the tree cannot be reached any more.
                for (const RemoveLevel &level : stack) {
                    if (level.err) return level.err;
                }
                return err;
            }
            at = up.folder.fd.fd;
        }
        int err = top.err;
        const QByteArray folderName = top.name;
        stack.pop_back();
        if (!err && ::unlinkat(at, folderName.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT) err = errno;
        if (!err) continue;
        if (stack.empty()) result = err;
        else if (!stack.back().err) stack.back().err = err;
    }
    return result;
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
        const int err = copyAny(source, target, links);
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
    return removeTree(dir.fd, name.constData());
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
