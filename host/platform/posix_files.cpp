// Files, directories and named pipes for the file system driver, on POSIX:
// descriptors, stat, faccessat with the effective ids, realpath, statvfs,
// directory listings and Unix-domain sockets.
#include "host/platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

int Fail()
{
    return -errno;
}

void FillStat(const struct stat &s, PlatFileStat *st)
{
    st->directory = S_ISDIR(s.st_mode);
    st->size = S_ISREG(s.st_mode) ? uint64_t(s.st_size) : 0;
    st->mtime = int64_t(s.st_mtim.tv_sec);
    st->mtimeNanoseconds = uint32_t(s.st_mtim.tv_nsec);
    st->inode = uint64_t(s.st_ino);
    st->device = uint64_t(s.st_dev);
}

// Copies a file's bytes into a new file (rename across file systems).
int CopyFile(const char *from, const char *to)
{
    PlatFd in(::open(from, O_RDONLY | O_CLOEXEC));
    if (!in.Valid())
        return Fail();
    struct stat s {};
    if (::fstat(in.Get(), &s) != 0)
        return Fail();
    if (!S_ISREG(s.st_mode))
        return -EXDEV;
    PlatFd out(::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, s.st_mode & 07777));
    if (!out.Valid())
        return Fail();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(in.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int e = errno;
            ::unlink(to);
            return -e;
        }
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out.Get(), buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                int e = errno;
                ::unlink(to);
                return -e;
            }
            done += w;
        }
    }
    // The copy must be on the disk, and its close must have succeeded (a
    // full disk can show only there), before the source goes.
    if (::fsync(out.Get()) != 0 || ::close(out.Release()) != 0) {
        int e = errno;
        ::unlink(to);
        return -e;
    }
    return ::unlink(from) == 0 ? 0 : Fail();
}

void SetBuffer(int fd, uint32_t bufferSize)
{
    if (bufferSize == 0)
        return;
    int size = int(std::min<uint32_t>(bufferSize, 1u << 20));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

bool MakeAddress(const std::string &path, sockaddr_un *addr)
{
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.size() >= sizeof addr->sun_path)
        return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A new non-blocking stream socket and the address of path: 0, or -error.
int AddressedSocket(const std::string &path, sockaddr_un *addr, PlatFd *fd)
{
    if (!MakeAddress(path, addr))
        return -ENAMETOOLONG;
    fd->Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    return fd->Valid() ? 0 : Fail();
}

// Entries of a directory whose write access one thread asks; a larger
// directory shares the checks among a few threads. The kernel's answer for
// each name is the only exact one (modes, owners, ACLs, capabilities,
// read-only mounts), and its path walk is the listing's largest cost.
constexpr size_t kAccessChecksPerThread = 2048;
constexpr size_t kMostAccessThreads = 8;

void MarkReadOnlyRange(int dirFd, std::vector<PlatDirEntry> &entries, size_t first, size_t last)
{
    for (size_t i = first; i < last; ++i)
        entries[i].readOnly = ::faccessat(dirFd, entries[i].name.c_str(), W_OK, AT_EACCESS) != 0;
}

// Marks the entries; `meanwhile` runs on this thread while the helpers
// check (it may read the entries' names, which nobody changes then).
template <typename Work>
void MarkReadOnly(int dirFd, std::vector<PlatDirEntry> &entries, Work &&meanwhile)
{
    const size_t n = entries.size();
    const size_t threads = std::min(kMostAccessThreads, (n + kAccessChecksPerThread - 1) / kAccessChecksPerThread);
    if (threads <= 1) {
        MarkReadOnlyRange(dirFd, entries, 0, n);
        meanwhile();
        return;
    }
    std::vector<std::thread> helpers;
    const size_t share = (n + threads - 1) / threads;
    for (size_t t = 0; t < threads; ++t) {
        const size_t first = std::min(n, t * share), last = std::min(n, first + share);
        // Without a thread to spare the range is checked here.
        try {
            helpers.emplace_back([dirFd, &entries, first, last] { MarkReadOnlyRange(dirFd, entries, first, last); });
        } catch (const std::system_error &) {
            MarkReadOnlyRange(dirFd, entries, first, last);
        }
    }
    meanwhile();
    for (std::thread &helper : helpers)
        helper.join();
}

} // namespace

PlatErrorKind PLAT_ClassifyError(int error)
{
    struct Row {
        int error;
        PlatErrorKind kind;
    };
    static constexpr Row kRows[] = {
        {ENOENT, PlatErrorKind::NotFound},      {ENOTDIR, PlatErrorKind::NotFound},
        {ENXIO, PlatErrorKind::NotFound},       {ENODEV, PlatErrorKind::NotFound},
        {ECONNREFUSED, PlatErrorKind::NotFound}, {EMFILE, PlatErrorKind::TooMany},
        {ENFILE, PlatErrorKind::TooMany},       {EACCES, PlatErrorKind::Access},
        {EPERM, PlatErrorKind::Access},         {EROFS, PlatErrorKind::Access},
        {ETXTBSY, PlatErrorKind::Access},       {ENAMETOOLONG, PlatErrorKind::BadName},
        {EINVAL, PlatErrorKind::BadName},       {ELOOP, PlatErrorKind::BadName},
        {EAGAIN, PlatErrorKind::Busy},          {EBUSY, PlatErrorKind::Busy},
        {EPIPE, PlatErrorKind::NoData},         {ECONNRESET, PlatErrorKind::NoData},
        {EEXIST, PlatErrorKind::Exists},        {ENOTEMPTY, PlatErrorKind::Exists},
        {EISDIR, PlatErrorKind::IsDirectory},
    };
    for (const auto &row : kRows)
        if (row.error == error)
            return row.kind;
    return PlatErrorKind::Other;
}

std::string PLAT_ErrorText(int error)
{
    const char *text = ::strerror(error);
    return text ? text : "";
}

int PLAT_FileOpen(const char *path, bool read, bool write, PlatCreate creation, bool privateFile)
{
    int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
    switch (creation) {
    case PlatCreate::OpenExisting:
        break;
    case PlatCreate::CreateNew:
        flags |= O_CREAT | O_EXCL;
        break;
    case PlatCreate::CreateAlways:
        flags |= O_CREAT | O_TRUNC;
        break;
    case PlatCreate::OpenAlways:
        flags |= O_CREAT;
        break;
    case PlatCreate::TruncateExisting:
        flags |= O_TRUNC;
        break;
    }
    // Truncation needs write access; the request may have asked read only.
    if ((flags & O_TRUNC) && !write)
        flags = (flags & ~O_RDONLY) | O_RDWR;
    int fd = ::open(path, flags, privateFile ? 0600 : 0666);
    if (fd < 0)
        return Fail();
    // Only a plain read opens a directory: writing or creating one fails
    // with EISDIR in the call itself, so those need no look at the file.
    if ((flags & (O_ACCMODE | O_CREAT)) != O_RDONLY)
        return fd;
    struct stat s {};
    if (::fstat(fd, &s) != 0 || S_ISDIR(s.st_mode)) {
        int e = S_ISDIR(s.st_mode) ? EISDIR : errno;
        ::close(fd);
        return -e;
    }
    return fd;
}

int PLAT_FileClose(int fd)
{
    return ::close(fd) == 0 ? 0 : Fail();
}

int PLAT_FileStatFd(int fd, PlatFileStat *st)
{
    struct stat s {};
    if (::fstat(fd, &s) != 0)
        return Fail();
    FillStat(s, st);
    return 0;
}

int PLAT_FileStatPath(const char *path, PlatFileStat *st)
{
    struct stat s {};
    if (::stat(path, &s) != 0)
        return Fail();
    FillStat(s, st);
    st->readOnly = ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) != 0;
    struct stat l {};
    st->symlink = ::lstat(path, &l) == 0 && S_ISLNK(l.st_mode);
    return 0;
}

bool PLAT_PathExists(const char *path)
{
    struct stat l {};
    return ::lstat(path, &l) == 0;
}

int64_t PLAT_FileSeek(int fd, uint64_t position)
{
    if (position > uint64_t(INT64_MAX))
        return -EINVAL;
    off_t r = ::lseek(fd, off_t(position), SEEK_SET);
    return r < 0 ? Fail() : int64_t(r);
}

int64_t PLAT_FileTell(int fd)
{
    off_t r = ::lseek(fd, 0, SEEK_CUR);
    return r < 0 ? Fail() : int64_t(r);
}

int64_t PLAT_FileRead(int fd, void *buffer, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::read(fd, static_cast<char *>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return done > 0 ? int64_t(done) : Fail();
        if (n == 0)
            break;
        done += size_t(n);
    }
    return int64_t(done);
}

int64_t PLAT_FileWrite(int fd, const void *buffer, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd, static_cast<const char *>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Fail();
        done += size_t(n);
    }
    return int64_t(done);
}

int PLAT_FileTruncate(int fd)
{
    if (::lseek(fd, 0, SEEK_SET) < 0 || ::ftruncate(fd, 0) != 0)
        return Fail();
    return 0;
}

int PLAT_FileSetLength(int fd, uint64_t length)
{
    if (length > uint64_t(INT64_MAX))
        return -EINVAL;
    return ::ftruncate(fd, off_t(length)) == 0 ? 0 : Fail();
}

int64_t PLAT_FileCopyRange(int in, uint64_t inPos, int out, uint64_t outPos, size_t count, bool *outFailed)
{
    *outFailed = false;
    size_t done = 0;
    // The kernel copies between the page caches without passing the bytes
    // through this process. Where it cannot (another file system, a kind of
    // file it refuses) or fails, a read and write loop does the rest and
    // tells which side failed.
    while (done < count) {
        loff_t from = loff_t(inPos + done), to = loff_t(outPos + done);
        ssize_t n = ::copy_file_range(in, &from, out, &to, count - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    if (done == count)
        return int64_t(done);
    constexpr size_t kPiece = size_t(1) << 20;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kPiece]);
    if (!buffer)
        return -ENOMEM;
    // A pipe or a device has no positions: it is read and written where it
    // stands, as a block request at the current position does.
    const auto readAt = [in](char *to, size_t n, uint64_t at) {
        ssize_t r = ::pread(in, to, n, off_t(at));
        return r < 0 && errno == ESPIPE ? ::read(in, to, n) : r;
    };
    const auto writeAt = [out](const char *from, size_t n, uint64_t at) {
        ssize_t r = ::pwrite(out, from, n, off_t(at));
        return r < 0 && errno == ESPIPE ? ::write(out, from, n) : r;
    };
    while (done < count) {
        const size_t want = std::min(kPiece, count - done);
        ssize_t n = readAt(buffer.get(), want, inPos + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Fail();
        if (n == 0)
            break;
        for (ssize_t put = 0; put < n;) {
            ssize_t w = writeAt(buffer.get() + put, size_t(n - put), outPos + done + size_t(put));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0) {
                *outFailed = true;
                return Fail();
            }
            put += w;
        }
        done += size_t(n);
    }
    return int64_t(done);
}

int PLAT_FileSync(int fd)
{
    return ::fsync(fd) == 0 ? 0 : Fail();
}

int PLAT_FileRemove(const char *path)
{
    struct stat l {};
    if (::lstat(path, &l) == 0 && S_ISDIR(l.st_mode))
        return -EISDIR;
    return ::unlink(path) == 0 ? 0 : Fail();
}

namespace {

// The mode a file created with 0666 gets: the process's umask read once
// from the kernel's status text (changing the umask to learn it would race
// with other threads creating files); -1 when it cannot be read.
int CreatedFileMode()
{
    static const int mode = [] {
        std::FILE *status = std::fopen("/proc/self/status", "re");
        if (status == nullptr)
            return -1;
        char line[256];
        int result = -1;
        unsigned mask = 0;
        while (std::fgets(line, sizeof line, status) != nullptr)
            if (std::sscanf(line, "Umask: %o", &mask) == 1) {
                result = int(0666 & ~mask);
                break;
            }
        std::fclose(status);
        return result;
    }();
    return mode;
}

} // namespace

namespace {

// The file a path names at the end of its symbolic links; a link to nothing
// names the file it would create.
int FinalPath(const std::string &path, std::string *out)
{
    std::string p = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            *out = p;
            return 0;
        }
        char target[PATH_MAX];
        const ssize_t n = ::readlink(p.c_str(), target, sizeof target - 1);
        if (n < 0)
            return Fail();
        target[n] = '\0';
        const size_t slash = p.rfind('/');
        p = target[0] == '/' || slash == std::string::npos ? std::string(target) : p.substr(0, slash + 1) + target;
    }
    return -ELOOP;
}

// The new file takes the permission bits of `like` and, where the user may
// give them, its owner and group (first: a change of owner clears set-id
// bits).
int TakeModeAndOwner(const char *path, const struct stat &like)
{
    const bool otherOwner = like.st_uid != ::geteuid() || like.st_gid != ::getegid();
    if (otherOwner) {
        // Only root gives a file away; a member of the group may give it that.
        const bool given = ::chown(path, like.st_uid, like.st_gid) == 0 ||
                           (like.st_gid != ::getegid() && ::chown(path, uid_t(-1), like.st_gid) == 0);
        (void)given; // else the new file stays the user's own
    }
    const int bits = int(like.st_mode & 07777);
    if ((bits != CreatedFileMode() || otherOwner) && ::chmod(path, mode_t(bits)) != 0)
        return Fail();
    return 0;
}

} // namespace

int PLAT_FileReplace(const char *from, const char *to, const char *modeFrom)
{
    if (modeFrom != nullptr) {
        struct stat like {};
        if (::stat(modeFrom, &like) != 0)
            return Fail();
        if (int r = TakeModeAndOwner(from, like); r < 0)
            return r;
    }
    // A new target takes one call (a move that replaces nothing), an
    // existing one a look at it and the move. Which comes first follows the
    // last target: a folder unpacked anew has every name, a fresh one none.
    // Either order gives the same result.
    static thread_local bool lastExisted = false;
    struct stat target {};
    bool exists = false;
    bool looked = false;
    if (lastExisted) {
        exists = ::lstat(to, &target) == 0;
        if (!exists && errno != ENOENT)
            return Fail();
        looked = true;
    }
    if (!exists) {
        if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
            lastExisted = false;
            return 0;
        }
        if (errno != EEXIST && errno != EINVAL && errno != ENOSYS)
            return Fail();
        // The name exists (or appeared since the look), or the file system
        // cannot move without replacing: look at the target now.
        if (errno == EEXIST || !looked) {
            exists = ::lstat(to, &target) == 0;
            if (!exists && errno != ENOENT)
                return Fail();
        }
    }
    lastExisted = exists;
    // A symbolic link stays: the file at its end is replaced.
    std::string final = to;
    if (exists && S_ISLNK(target.st_mode)) {
        if (int r = FinalPath(to, &final); r < 0)
            return r;
        exists = ::stat(final.c_str(), &target) == 0;
        if (!exists && errno != ENOENT)
            return Fail();
    }
    if (exists) {
        if (S_ISDIR(target.st_mode))
            return -EISDIR;
        // The new file was created with the default mode and as ours; a
        // target with other bits or another owner passes them on.
        if (modeFrom == nullptr)
            if (int r = TakeModeAndOwner(from, target); r < 0)
                return r;
    }
    if (::rename(from, final.c_str()) == 0)
        return 0;
    if (errno != EXDEV)
        return Fail();
    // The link leads to another file system: the new file is copied beside
    // the file it replaces first, and moved over it there.
    struct stat made {};
    if (::stat(from, &made) != 0)
        return Fail();
    const std::string beside = final + ".$$$";
    ::unlink(beside.c_str());
    if (int r = CopyFile(from, beside.c_str()); r < 0)
        return r;
    if (int r = TakeModeAndOwner(beside.c_str(), made); r < 0 || ::rename(beside.c_str(), final.c_str()) != 0) {
        const int e = r < 0 ? -r : errno;
        ::unlink(beside.c_str());
        return -e;
    }
    return 0;
}

int PLAT_FileRename(const char *from, const char *to)
{
    // Never replace: a destination that exists makes the move fail.
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno == EXDEV) {
        if (PLAT_PathExists(to))
            return -EEXIST;
        return CopyFile(from, to);
    }
    if (errno != EINVAL && errno != ENOSYS)
        return Fail();
    // A file system without the no-replace move: link and unlink.
    if (::link(from, to) != 0)
        return Fail();
    return ::unlink(from) == 0 ? 0 : Fail();
}

int PLAT_MakeDir(const char *path)
{
    return ::mkdir(path, 0777) == 0 ? 0 : Fail();
}

int PLAT_RemoveDir(const char *path)
{
    return ::rmdir(path) == 0 ? 0 : Fail();
}

int PLAT_ChangeDir(const char *path)
{
    return ::chdir(path) == 0 ? 0 : Fail();
}

std::optional<std::string> PLAT_ReadOwnPrivateFile(const std::string &path, size_t max)
{
    PlatFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return std::nullopt;
    std::string text(max, '\0');
    ssize_t got = ::read(fd.Get(), text.data(), max);
    if (got < 0)
        return std::nullopt;
    text.resize(size_t(got));
    return text;
}

int PLAT_CheckAccess(const char *path, int mode)
{
    int m = ((mode & PLAT_ACCESS_READ) ? R_OK : 0) | ((mode & PLAT_ACCESS_WRITE) ? W_OK : 0) |
            ((mode & PLAT_ACCESS_EXECUTE) ? X_OK : 0);
    return ::faccessat(AT_FDCWD, path, m == 0 ? F_OK : m, AT_EACCESS) == 0 ? 0 : Fail();
}

int PLAT_RealPath(const char *path, std::string *resolved)
{
    char *r = ::realpath(path, nullptr);
    if (r == nullptr)
        return Fail();
    *resolved = r;
    ::free(r);
    return 0;
}

uint64_t PLAT_FreeSpace(const char *path)
{
    struct statvfs s {};
    if (::statvfs(path, &s) != 0)
        return 0;
    return uint64_t(s.f_bavail) * uint64_t(s.f_frsize);
}

PlatLocalTime PLAT_LocalTime(int64_t seconds)
{
    PlatLocalTime t;
    time_t value = time_t(seconds);
    struct tm local {};
    if (::localtime_r(&value, &local) == nullptr)
        return t;
    t.second = uint16_t(local.tm_sec);
    t.minute = uint16_t(local.tm_min);
    t.hour = uint16_t(local.tm_hour);
    t.day = uint16_t(local.tm_mday);
    t.month = uint16_t(local.tm_mon);
    t.year = uint16_t(local.tm_year + 1900);
    t.weekday = uint16_t(local.tm_wday);
    char text[64];
    size_t n = std::strftime(text, sizeof text, "%x %X", &local);
    t.text.assign(text, n);
    return t;
}

namespace {

// The order of entries by name, std::string's (byte by byte, unsigned), as
// a list of their indexes. Each name's first sixteen bytes, as two
// big-endian numbers (zeros past a shorter name's end), decide nearly all
// comparisons in a small array of keys without reaching the names; equal
// prefixes compare the names.
struct NameKey {
    uint64_t high, low;
    size_t index;
};

uint64_t BigEndianPrefix(const std::string &name, size_t from)
{
    uint8_t bytes[8] = {};
    if (name.size() > from)
        std::memcpy(bytes, name.data() + from, std::min(name.size() - from, sizeof bytes));
    uint64_t value = 0;
    for (uint8_t byte : bytes)
        value = value << 8 | byte;
    return value;
}

std::vector<NameKey> NameOrder(const std::vector<PlatDirEntry> &entries)
{
    std::vector<NameKey> keys(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        keys[i] = {BigEndianPrefix(entries[i].name, 0), BigEndianPrefix(entries[i].name, 8), i};
    std::sort(keys.begin(), keys.end(), [&entries](const NameKey &a, const NameKey &b) {
        if (a.high != b.high)
            return a.high < b.high;
        if (a.low != b.low)
            return a.low < b.low;
        return entries[a.index].name < entries[b.index].name;
    });
    return keys;
}

// Moves each entry once, into its place in the order.
void Reorder(std::vector<PlatDirEntry> &entries, const std::vector<NameKey> &order)
{
    std::vector<PlatDirEntry> sorted;
    sorted.reserve(entries.size());
    for (const NameKey &k : order)
        sorted.push_back(std::move(entries[k.index]));
    entries.swap(sorted);
}

} // namespace

int PLAT_ListDirectory(const std::string &dir, std::vector<PlatDirEntry> *entries)
{
    entries->clear();
    DIR *d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr)
        return Fail();
    int fd = ::dirfd(d);
    while (struct dirent *e = ::readdir(d)) {
        PlatDirEntry entry;
        entry.name = e->d_name;
        // The entry's type where the directory tells it; a link or an
        // unknown type is asked of what it names.
        struct stat s {};
        entry.link = e->d_type == DT_LNK;
        if (e->d_type == DT_UNKNOWN && ::fstatat(fd, e->d_name, &s, AT_SYMLINK_NOFOLLOW) == 0)
            entry.link = S_ISLNK(s.st_mode);
        if (e->d_type != DT_UNKNOWN && e->d_type != DT_LNK)
            entry.directory = e->d_type == DT_DIR;
        else if (::fstatat(fd, e->d_name, &s, 0) == 0)
            entry.directory = S_ISDIR(s.st_mode);
        else
            entry.directory = e->d_type == DT_DIR;
        entry.hidden = entry.name[0] == '.';
        entries->push_back(std::move(entry));
    }
    // The order is worked out while the access checks run.
    std::vector<NameKey> order;
    MarkReadOnly(fd, *entries, [&] { order = NameOrder(*entries); });
    ::closedir(d);
    Reorder(*entries, order);
    return 0;
}

bool PLAT_MatchPattern(const char *pattern, const char *name)
{
    return ::fnmatch(pattern, name, 0) == 0;
}

std::string PLAT_PipeDirectory()
{
    std::string base = PLAT_PrivateTempDir(PLAT_SystemTempPath());
    if (base.empty())
        return {};
    std::string dir = base + "pipes/";
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    struct stat s {};
    if (::lstat(dir.c_str(), &s) != 0 || !S_ISDIR(s.st_mode) || s.st_uid != ::geteuid() ||
        (s.st_mode & 077) != 0)
        return {};
    return dir;
}

size_t PLAT_PipePathMax()
{
    return sizeof(sockaddr_un::sun_path) - 1;
}

int PLAT_PipeListen(const std::string &path, uint32_t bufferSize)
{
    sockaddr_un addr;
    PlatFd fd;
    if (int r = AddressedSocket(path, &addr, &fd); r < 0)
        return r;
    if (::bind(fd.Get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        if (errno != EADDRINUSE)
            return Fail();
        // A socket nobody listens on is left over from an earlier run.
        PlatFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (probe.Valid() && ::connect(probe.Get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0)
            return -EBUSY;
        struct stat s {};
        if (::lstat(path.c_str(), &s) != 0 || !S_ISSOCK(s.st_mode))
            return -EEXIST;
        ::unlink(path.c_str());
        if (::bind(fd.Get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
            return Fail();
    }
    if (::listen(fd.Get(), 255) != 0)
        return Fail();
    SetBuffer(fd.Get(), bufferSize);
    return fd.Release();
}

int PLAT_PipeConnect(const std::string &path, uint32_t bufferSize)
{
    sockaddr_un addr;
    PlatFd fd;
    if (int r = AddressedSocket(path, &addr, &fd); r < 0)
        return r;
    SetBuffer(fd.Get(), bufferSize);
    if (::connect(fd.Get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 && errno != EINPROGRESS)
        return errno == EAGAIN ? -EBUSY : Fail();
    return fd.Release();
}

int PLAT_PipeAccept(int listenFd, uint32_t bufferSize)
{
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return errno == EWOULDBLOCK ? -EAGAIN : Fail();
    SetBuffer(fd, bufferSize);
    return fd;
}

int64_t PLAT_PipeReceive(int fd, void *buffer, size_t count)
{
    for (;;) {
        ssize_t n = ::recv(fd, buffer, count, MSG_DONTWAIT);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        return errno == EWOULDBLOCK ? -EAGAIN : Fail();
    }
}

int64_t PLAT_PipeSend(int fd, const void *buffer, size_t count)
{
    for (;;) {
        ssize_t n = ::send(fd, buffer, count, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0)
            return n;
        if (errno == EINTR)
            continue;
        return errno == EWOULDBLOCK ? 0 : Fail();
    }
}

bool PLAT_PipeWritable(int fd)
{
    pollfd p{.fd = fd, .events = POLLOUT, .revents = 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0;
}

std::FILE *PLAT_OpenPrivateFile(const char *path)
{
    // Created for the owner only; an existing file loses its old bytes and
    // its wider permissions.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    fchmod(fd, 0600);
    std::FILE *stream = fdopen(fd, "w");
    if (stream == nullptr)
        close(fd);
    return stream;
}
