// The host's file-to-file copy, on POSIX: inside the kernel with
// copy_file_range where it can, a read and write loop where it cannot, and
// a large piece into a file on tmpfs split over a few threads that read
// their shares of the source straight into a shared mapping of the
// destination.
//
// Why split, and only there: the kernel's copy into a tmpfs file runs on
// one thread, and more threads do not help, since writers of one file take
// its inode lock in turn. Reading into a mapping takes no such lock: each
// pread copies from the source's pages into the destination's, faulting
// them in as it goes, and the threads work side by side. Measured on one
// 16-processor machine, 64 MiB, medians of 9 to 15 runs: tmpfs to tmpfs
// 56 ms by copy_file_range, 32 ms split over 6 threads (40 ms over 4, 32
// over 8); ext4 (page cache warm) to tmpfs 47 ms by read and write, 30 ms
// split. Into ext4 the split is the slower way (ext4 to ext4 24 ms by
// copy_file_range, 62 ms split; tmpfs to ext4 37 ms by read and write, 68
// ms split): each first store into a mapped page of ext4 goes through the
// file system's own fault path and block reservation. So the split is
// taken only into tmpfs, and only from the file systems measured.
//
// Why pread into the mapping, never a copy by this process: the kernel
// fills the destination's pages inside pread. A page it cannot have (tmpfs
// full, the destination cut short by another process) makes pread return a
// short count or EFAULT, where a store of our own would raise SIGBUS and
// end the program; likewise a source cut short reads short. The split is
// then given up: the destination gets its old length back and the piece is
// copied the plain way, which reports the failing side and its errno.
#include "host/platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

int Fail()
{
    return -errno;
}

// Threads of a split copy, the calling one included: beyond 6 the copy of
// 64 MiB got no faster, and a copy should not take the whole machine.
constexpr unsigned kSplitThreadsMost = 6;
// Stack of a crew thread: it only calls pread.
constexpr size_t kCrewStack = size_t(64) << 10;

// Helper threads that run one job at a time, each helper its own share;
// the thread that runs the job takes share 0. Made at the first split copy
// and kept for the process: a copy of 64 MiB makes several requests, and
// starting the helpers again for each cost more than the split gained. The
// crew is never destroyed (its helpers wait on it until the process ends).
class CopyCrew {
public:
    using Job = void (*)(void *context, unsigned share);

    // The crew of this process with `helpers` helpers, made at the first
    // call; null when no helper could be started, when the crew is busy
    // with another caller's job (the caller then copies the plain way), or
    // in a child forked after the crew was made (its helpers are not there).
    static CopyCrew *Take(unsigned helpers);
    // Runs job(context, share) for shares 0 to Helpers(), share 0 here, and
    // returns when all are done; then releases the crew taken.
    void Run(Job job, void *context);
    unsigned Helpers() const { return helpers_; }

private:
    static void *HelperMain(void *self);
    void Serve(unsigned share);

    std::mutex lock_;
    std::condition_variable start_, finished_;
    std::mutex taken_; // held from Take to the end of Run
    Job job_ = nullptr;
    void *context_ = nullptr;
    uint64_t round_ = 0;  // counts jobs; a helper runs each new one once
    unsigned running_ = 0; // helpers still on the current job
    unsigned helpers_ = 0;
    unsigned numbered_ = 0; // helpers that know their share
    pid_t owner_ = 0;
};

CopyCrew *CopyCrew::Take(unsigned helpers)
{
    static CopyCrew *const crew = [helpers] {
        auto *made = new (std::nothrow) CopyCrew;
        if (made == nullptr)
            return made;
        made->owner_ = ::getpid();
        // The helpers take no signal: they stay with the thread that
        // handles them.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, kCrewStack);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        for (unsigned i = 0; i < helpers; ++i) {
            pthread_t thread;
            if (pthread_create(&thread, &attr, HelperMain, made) != 0)
                break;
            ++made->helpers_;
        }
        pthread_attr_destroy(&attr);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        return made;
    }();
    if (crew == nullptr || crew->helpers_ == 0 || crew->owner_ != ::getpid() || !crew->taken_.try_lock())
        return nullptr;
    return crew;
}

void *CopyCrew::HelperMain(void *self)
{
    auto *crew = static_cast<CopyCrew *>(self);
    unsigned share;
    {
        std::lock_guard<std::mutex> hold(crew->lock_);
        share = ++crew->numbered_;
    }
    crew->Serve(share);
    return nullptr;
}

void CopyCrew::Serve(unsigned share)
{
    uint64_t seen = 0;
    for (;;) {
        Job job;
        void *context;
        {
            std::unique_lock<std::mutex> hold(lock_);
            start_.wait(hold, [&] { return round_ != seen; });
            seen = round_;
            job = job_;
            context = context_;
        }
        job(context, share);
        std::lock_guard<std::mutex> hold(lock_);
        if (--running_ == 0)
            finished_.notify_one();
    }
}

void CopyCrew::Run(Job job, void *context)
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        job_ = job;
        context_ = context;
        running_ = helpers_;
        ++round_;
    }
    start_.notify_all();
    job(context, 0);
    {
        std::unique_lock<std::mutex> hold(lock_);
        finished_.wait(hold, [&] { return running_ == 0; });
    }
    taken_.unlock();
}

// Processors the calling thread may run on; the helpers it starts inherit
// them.
unsigned UsableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return unsigned(CPU_COUNT(&set));
}

// One split copy: the source's bytes from `inPos` go into `base`, the
// destination's mapping of the copy's first byte on; share k covers
// [cut[k], cut[k + 1]) of the copy.
struct SplitJob {
    int in = -1;
    uint64_t inPos = 0;
    char *base = nullptr;
    uint64_t cut[kSplitThreadsMost + 1] = {};
    bool failed[kSplitThreadsMost] = {};
};

void CopyShare(void *context, unsigned share)
{
    auto &job = *static_cast<SplitJob *>(context);
    for (uint64_t at = job.cut[share], end = job.cut[share + 1]; at < end;) {
        ssize_t n = ::pread(job.in, job.base + at, size_t(end - at), off_t(job.inPos + at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            job.failed[share] = true;
            return;
        }
        at += uint64_t(n);
    }
}

// The file systems the split was measured on, as a source.
bool SplitSource(int fd)
{
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && (fs.f_type == TMPFS_MAGIC || fs.f_type == EXT4_SUPER_MAGIC);
}

bool SplitDestination(int fd)
{
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

// A descriptor of the destination that may be mapped for writing (opened
// for reading too): `out` itself, or the same file opened again through
// /proc with the same permission check as by its name; -1 when neither.
int MappableDescriptor(int out, int flags, PlatFd *reopened)
{
    if ((flags & O_ACCMODE) == O_RDWR)
        return out;
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", out);
    reopened->Reset(::open(path, O_RDWR | O_CLOEXEC));
    return reopened->Get();
}

} // namespace

unsigned PLAT_FileCopySplitThreads()
{
    const unsigned threads = std::min(UsableProcessors(), kSplitThreadsMost);
    return threads < 2 ? 0 : threads;
}

int64_t PLAT_FileCopySplit(int in, uint64_t inPos, int out, uint64_t outPos, size_t count, bool *outFailed)
{
    *outFailed = false;
    const unsigned threads = PLAT_FileCopySplitThreads();
    struct stat is {}, os {};
    if (threads == 0 || count < PLAT_COPY_SPLIT_MIN || ::fstat(in, &is) != 0 || ::fstat(out, &os) != 0)
        return PLAT_COPY_NOT_SPLIT;
    // Two regular files, not one file twice; a destination written at its
    // end whatever the position (O_APPEND) is left to the plain way.
    const int flags = ::fcntl(out, F_GETFL);
    if (!S_ISREG(is.st_mode) || !S_ISREG(os.st_mode) || (is.st_dev == os.st_dev && is.st_ino == os.st_ino) ||
        flags < 0 || (flags & O_APPEND) != 0 || !SplitDestination(out) || !SplitSource(in))
        return PLAT_COPY_NOT_SPLIT;
    // The copy ends at the source's end.
    const uint64_t sourceSize = uint64_t(is.st_size), oldLength = uint64_t(os.st_size);
    if (inPos >= sourceSize || outPos > uint64_t(INT64_MAX) - count)
        return PLAT_COPY_NOT_SPLIT;
    const uint64_t n = std::min<uint64_t>(count, sourceSize - inPos);
    if (n < PLAT_COPY_SPLIT_MIN)
        return PLAT_COPY_NOT_SPLIT;
    const uint64_t end = outPos + n;
    const bool grow = end > oldLength;
    if (grow && ::ftruncate(out, off_t(end)) != 0)
        return PLAT_COPY_NOT_SPLIT;
    // The length as before; a destination that keeps a longer one is one
    // error the caller hears of (as the destination's).
    const auto giveUp = [&]() -> int64_t {
        if (grow && ::ftruncate(out, off_t(oldLength)) != 0) {
            *outFailed = true;
            return Fail();
        }
        return PLAT_COPY_NOT_SPLIT;
    };
    PlatFd reopened;
    const int mappable = MappableDescriptor(out, flags, &reopened);
    if (mappable < 0)
        return giveUp();
    const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    const uint64_t mapStart = outPos / page * page;
    void *map = ::mmap(nullptr, size_t(end - mapStart), PROT_READ | PROT_WRITE, MAP_SHARED, mappable,
                       off_t(mapStart));
    reopened.Reset();
    if (map == MAP_FAILED)
        return giveUp();
    CopyCrew *crew = CopyCrew::Take(threads - 1);
    if (crew == nullptr) {
        ::munmap(map, size_t(end - mapStart));
        return giveUp();
    }
    SplitJob job;
    job.in = in;
    job.inPos = inPos;
    job.base = static_cast<char *>(map) + (outPos - mapStart);
    const unsigned shares = crew->Helpers() + 1;
    const uint64_t even = (n + shares - 1) / shares;
    for (unsigned k = 1; k < shares; ++k) {
        const uint64_t edge = outPos + k * even + PLAT_COPY_SHARE_ALIGN - 1;
        job.cut[k] = std::min(n, edge / PLAT_COPY_SHARE_ALIGN * PLAT_COPY_SHARE_ALIGN - outPos);
    }
    job.cut[shares] = n;
    crew->Run(CopyShare, &job);
    ::munmap(map, size_t(end - mapStart));
    if (std::any_of(job.failed, job.failed + shares, [](bool f) { return f; }))
        return giveUp();
    // Stores through a mapping need not touch the file's times, as a write
    // does.
    const struct timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT}, {.tv_sec = 0, .tv_nsec = UTIME_NOW}};
    ::futimens(out, times);
    return int64_t(n);
}

int64_t PLAT_FileCopyPlain(int in, uint64_t inPos, int out, uint64_t outPos, size_t count, bool *outFailed)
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

int64_t PLAT_FileCopyRange(int in, uint64_t inPos, int out, uint64_t outPos, size_t count, bool *outFailed)
{
    const int64_t n = PLAT_FileCopySplit(in, inPos, out, outPos, count, outFailed);
    return n != PLAT_COPY_NOT_SPLIT ? n : PLAT_FileCopyPlain(in, inPos, out, outPos, count, outFailed);
}
