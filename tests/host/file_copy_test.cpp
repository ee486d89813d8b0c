// The host's file-to-file copy: the copy split over threads into tmpfs at
// the bounds of its threshold, its shares and the page, the plain way for
// everything it does not take, a source shorter than asked, and failures
// that name the side that failed and leave the destination's length right.
#include "core/interp/com.h"
#include "host/platform/platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

bool OnTmpfs(const std::string &path)
{
    struct statfs s {};
    return ::statfs(path.c_str(), &s) == 0 && s.f_type == TMPFS_MAGIC;
}

std::string RandomBytes(size_t n, uint64_t seed)
{
    std::string data(n, '\0');
    std::mt19937_64 random(seed);
    for (char &c : data)
        c = char(random());
    return data;
}

std::string Read(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Write(const std::string &path, const std::string &data)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

// What a copy of `count` bytes from `inPos` of `source` to `outPos` over
// `old` must leave: the old bytes around the copy, the copy ending at the
// source's end.
std::string Expected(const std::string &old, const std::string &source, uint64_t inPos, uint64_t outPos,
                     uint64_t count)
{
    const std::string copied = inPos < source.size() ? source.substr(inPos, count) : std::string();
    std::string out = old;
    if (out.size() < outPos + copied.size())
        out.resize(outPos + copied.size(), '\0');
    out.replace(outPos, copied.size(), copied);
    return out;
}

// A scratch folder in /dev/shm; the tests that need the split skip where
// it is not tmpfs or this thread may run on one processor only.
class FileCopyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = "/dev/shm/kv7copy.XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
            shm_ = pattern;
        splits_ = !shm_.empty() && OnTmpfs(shm_) && PLAT_FileCopySplitThreads() != 0;
    }
    void TearDown() override
    {
        std::error_code ec;
        if (!shm_.empty())
            fs::remove_all(shm_, ec);
    }
    std::string P(const std::string &name) const { return shm_ + "/" + name; }

    std::string shm_;
    bool splits_ = false;
};

struct SplitCase {
    const char *name;
    uint64_t sourceSize, inPos, outPos, count;
    uint64_t oldSize; // the destination's length before
    bool split;       // taken by the split
};

std::vector<SplitCase> SplitCases()
{
    const uint64_t min = PLAT_COPY_SPLIT_MIN, align = PLAT_COPY_SHARE_ALIGN;
    const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    // A copy above the threshold whose shares all end on the granule:
    // threads times granules.
    const uint64_t threads = std::max(1u, PLAT_FileCopySplitThreads());
    const uint64_t even = (min + threads * align) / (threads * align) * (threads * align);
    const uint64_t piece = uint64_t(COM_COPY_PIECE);
    return {
        {"BelowThreshold", min - 1, 0, 0, min - 1, 0, false},
        {"AtThreshold", min, 0, 0, min, 0, true},
        {"OnePastThreshold", min + 1, 0, 0, min + 1, 0, true},
        {"SharesOnTheGranule", even, 0, 0, even, 0, true},
        {"SharesOneShort", even - 1, 0, 0, even - 1, 0, true},
        {"SharesOnePast", even + 1, 0, 0, even + 1, 0, true},
        {"OutPageMinusOne", min + 7, 0, page - 1, min + 7, 0, true},
        {"OutOnPage", min + 7, 0, page, min + 7, 0, true},
        {"OutPagePlusOne", min + 7, 0, page + 1, min + 7, 0, true},
        {"OutOddInOdd", min + 9, 3, align + 5, min + 6, 0, true},
        {"OnePiece", piece, 0, 0, piece, 0, piece >= min},
        {"PieceOfALongerSource", piece + 1, 0, 0, piece, 0, piece >= min},
        {"SecondPiece", 2 * piece + 5, piece, piece, piece, piece, piece >= min},
        {"LastPieceShort", 2 * piece + 5, 2 * piece, 2 * piece, piece, 2 * piece, false},
        {"IntoALongerOldFile", min + 1, 0, 4096, min + 1, min + 200000, true},
        {"EndsInsideTheOldFile", min, 0, 0, min, min + 1, true},
        {"SourceShorterThanAsked", min + 5, 0, 0, 3 * min, 0, true},
        {"SourceEndsPastThreshold", 2 * min, min - 1, 0, 2 * min, 0, true},
        {"SourceEndsBelowThreshold", 2 * min, min + 1, 0, 2 * min, 0, false},
        {"AtTheSourcesEnd", min, min, 0, min, 10, false},
    };
}

void PrintTo(const SplitCase &c, std::ostream *out)
{
    *out << c.name;
}

class SplitCopy : public FileCopyTest, public ::testing::WithParamInterface<SplitCase> {};

// Each case through the split alone and through the host's copy: the same
// bytes and length as the plain way's, and the split taken where it should.
TEST_P(SplitCopy, CopiesLikeThePlainWay)
{
    if (!splits_)
        GTEST_SKIP() << "no tmpfs at /dev/shm, or a single processor to run on";
    const SplitCase &c = GetParam();
    const std::string source = RandomBytes(c.sourceSize, c.sourceSize + c.inPos);
    const std::string old = RandomBytes(c.oldSize, 99);
    Write(P("in"), source);
    const uint64_t copied = c.inPos < source.size() ? std::min(c.count, source.size() - c.inPos) : 0;
    for (const bool splitAlone : {true, false}) {
        Write(P("out"), old);
        PlatFd in(::open(P("in").c_str(), O_RDONLY | O_CLOEXEC));
        // Written as the file layer opens a new file: for writing only.
        PlatFd out(::open(P("out").c_str(), O_WRONLY | O_CLOEXEC));
        bool outFailed = true;
        const int64_t n = splitAlone ? PLAT_FileCopySplit(in.Get(), c.inPos, out.Get(), c.outPos, c.count, &outFailed)
                                     : PLAT_FileCopyRange(in.Get(), c.inPos, out.Get(), c.outPos, c.count, &outFailed);
        EXPECT_FALSE(outFailed);
        if (splitAlone && !c.split) {
            EXPECT_EQ(n, PLAT_COPY_NOT_SPLIT);
            EXPECT_EQ(Read(P("out")), old);
            continue;
        }
        EXPECT_EQ(n, int64_t(copied)) << splitAlone;
        EXPECT_TRUE(Read(P("out")) == Expected(old, source, c.inPos, c.outPos, c.count)) << splitAlone;
        // The file pointers stay.
        EXPECT_EQ(PLAT_FileTell(in.Get()), 0);
        EXPECT_EQ(PLAT_FileTell(out.Get()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Bounds, SplitCopy, ::testing::ValuesIn(SplitCases()),
                         [](const ::testing::TestParamInfo<SplitCase> &info) { return std::string(info.param.name); });

// Copies the split does not take go the plain way and still copy: pipes at
// either end, one file onto itself, a destination written at its end, and
// a destination off tmpfs (the build folder, where it is not tmpfs).
TEST_F(FileCopyTest, WhatTheSplitLeavesGoesThePlainWay)
{
    if (shm_.empty())
        GTEST_SKIP() << "no /dev/shm";
    const uint64_t size = PLAT_COPY_SPLIT_MIN + 12345;
    const std::string data = RandomBytes(size, 5);
    Write(P("in"), data);
    const auto copyAll = [&](int in, int out, bool *split) {
        bool outFailed = false;
        *split = PLAT_FileCopySplit(in, 0, out, 0, size, &outFailed) != PLAT_COPY_NOT_SPLIT;
        uint64_t done = 0;
        while (done < size) {
            const int64_t n = PLAT_FileCopyRange(in, done, out, done, size_t(size - done), &outFailed);
            EXPECT_GT(n, 0);
            EXPECT_FALSE(outFailed);
            if (n <= 0)
                break;
            done += uint64_t(n);
        }
        return done;
    };
    bool split = true;
    {
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        PlatFd readEnd(pipe[0]), writeEnd(pipe[1]);
        PlatFd in(::open(P("in").c_str(), O_RDONLY | O_CLOEXEC));
        std::string got;
        std::thread reader([&] {
            char buffer[65536];
            for (ssize_t n; (n = ::read(readEnd.Get(), buffer, sizeof buffer)) > 0;)
                got.append(buffer, size_t(n));
        });
        EXPECT_EQ(copyAll(in.Get(), writeEnd.Get(), &split), size);
        writeEnd.Reset();
        reader.join();
        EXPECT_FALSE(split);
        EXPECT_TRUE(got == data);
    }
    {
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        PlatFd readEnd(pipe[0]), writeEnd(pipe[1]);
        std::thread writer([&] {
            PLAT_FileWrite(writeEnd.Get(), data.data(), data.size());
            writeEnd.Reset();
        });
        PlatFd out(::open(P("piped").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        bool outFailed = false;
        EXPECT_EQ(PLAT_FileCopySplit(readEnd.Get(), 0, out.Get(), 0, size, &outFailed), PLAT_COPY_NOT_SPLIT);
        uint64_t done = 0;
        for (int64_t n; (n = PLAT_FileCopyRange(readEnd.Get(), done, out.Get(), done, size, &outFailed)) > 0;)
            done += uint64_t(n);
        writer.join();
        EXPECT_EQ(done, size);
        EXPECT_TRUE(Read(P("piped")) == data);
    }
    {
        Write(P("self"), data);
        PlatFd in(::open(P("self").c_str(), O_RDONLY | O_CLOEXEC));
        PlatFd out(::open(P("self").c_str(), O_WRONLY | O_CLOEXEC));
        bool outFailed = false;
        EXPECT_EQ(PLAT_FileCopySplit(in.Get(), 0, out.Get(), 0, size, &outFailed), PLAT_COPY_NOT_SPLIT);
        EXPECT_TRUE(Read(P("self")) == data);
    }
    {
        Write(P("appended"), "head");
        PlatFd in(::open(P("in").c_str(), O_RDONLY | O_CLOEXEC));
        PlatFd out(::open(P("appended").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
        bool outFailed = false;
        EXPECT_EQ(PLAT_FileCopySplit(in.Get(), 0, out.Get(), 4, size, &outFailed), PLAT_COPY_NOT_SPLIT);
        EXPECT_EQ(Read(P("appended")), "head");
    }
    {
        const std::string there = std::string(KV7_BINARY_DIR) + "/kv7-copy-" + std::to_string(::getpid());
        PlatFd in(::open(P("in").c_str(), O_RDONLY | O_CLOEXEC));
        PlatFd out(::open(there.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        EXPECT_EQ(copyAll(in.Get(), out.Get(), &split), size);
        EXPECT_EQ(split, splits_ && OnTmpfs(KV7_BINARY_DIR));
        EXPECT_TRUE(Read(there) == data);
        ::unlink(there.c_str());
    }
}

// A failing side is named with its errno, whichever way the copy took: a
// source that cannot be read fails every share and the plain way then
// reports it; the destination keeps its old length.
TEST_F(FileCopyTest, AFailureNamesItsSide)
{
    if (shm_.empty())
        GTEST_SKIP() << "no /dev/shm";
    const uint64_t size = PLAT_COPY_SPLIT_MIN + 1;
    Write(P("in"), RandomBytes(size, 8));
    Write(P("out"), "old destination");
    struct Case {
        const char *name;
        int inFlags, outFlags;
        bool outFailed;
    };
    const Case cases[] = {
        {"source open for writing only", O_WRONLY, O_WRONLY, false},
        {"destination open for reading only", O_RDONLY, O_RDONLY, true},
    };
    for (const Case &c : cases) {
        PlatFd in(::open(P("in").c_str(), c.inFlags | O_CLOEXEC));
        PlatFd out(::open(P("out").c_str(), c.outFlags | O_CLOEXEC));
        bool outFailed = !c.outFailed;
        EXPECT_EQ(PLAT_FileCopySplit(in.Get(), 0, out.Get(), 0, size, &outFailed), PLAT_COPY_NOT_SPLIT) << c.name;
        EXPECT_EQ(PLAT_FileCopyRange(in.Get(), 0, out.Get(), 0, size, &outFailed), -EBADF) << c.name;
        EXPECT_EQ(outFailed, c.outFailed) << c.name;
        EXPECT_EQ(Read(P("out")), "old destination") << c.name;
    }
}

// A full tmpfs under the split: the pages it cannot have end its preads
// (no signal), and the plain way reports ENOSPC on the destination, which
// holds no more than it was given. The file system is mounted in a mount
// namespace of this thread's own, where that is allowed.
TEST_F(FileCopyTest, AFullTmpfsFailsOnTheDestination)
{
    if (!splits_)
        GTEST_SKIP() << "no tmpfs at /dev/shm, or a single processor to run on";
    const std::string mountPoint = P("small");
    fs::create_directory(mountPoint);
    constexpr uint64_t kRoom = uint64_t(2) << 20;
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("kv7copy", mountPoint.c_str(), "tmpfs", 0, ("size=" + std::to_string(kRoom)).c_str()) != 0)
        GTEST_SKIP() << "no tmpfs of a given size can be mounted here: " << std::strerror(errno);
    const uint64_t size = 2 * PLAT_COPY_SPLIT_MIN;
    Write(P("in"), RandomBytes(size, 3));
    const std::string target = mountPoint + "/out";
    for (const bool splitAlone : {true, false}) {
        PlatFd in(::open(P("in").c_str(), O_RDONLY | O_CLOEXEC));
        PlatFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        bool outFailed = false;
        if (splitAlone) {
            EXPECT_EQ(PLAT_FileCopySplit(in.Get(), 0, out.Get(), 0, size, &outFailed), PLAT_COPY_NOT_SPLIT);
            EXPECT_EQ(fs::file_size(target), 0u);
        } else {
            EXPECT_EQ(PLAT_FileCopyRange(in.Get(), 0, out.Get(), 0, size, &outFailed), -ENOSPC);
            EXPECT_TRUE(outFailed);
            EXPECT_LE(fs::file_size(target), kRoom);
        }
    }
    ::umount2(mountPoint.c_str(), MNT_DETACH);
}

// Two copies at once: one has the threads, the other copies the plain way
// meanwhile; both are whole.
TEST_F(FileCopyTest, CopiesAtOnceBothComplete)
{
    if (!splits_)
        GTEST_SKIP() << "no tmpfs at /dev/shm, or a single processor to run on";
    const uint64_t size = 3 * PLAT_COPY_SPLIT_MIN + 17;
    const std::string data = RandomBytes(size, 11);
    Write(P("in"), data);
    const auto copy = [&](const std::string &to) {
        PlatFd in(::open(P("in").c_str(), O_RDONLY | O_CLOEXEC));
        PlatFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        for (uint64_t at = 0; at < size;) {
            bool outFailed = false;
            const int64_t n = PLAT_FileCopyRange(in.Get(), at, out.Get(), at, PLAT_COPY_SPLIT_MIN, &outFailed);
            if (n <= 0)
                return;
            at += uint64_t(n);
        }
    };
    for (int round = 0; round < 4; ++round) {
        std::thread other(copy, P("b"));
        copy(P("a"));
        other.join();
        EXPECT_TRUE(Read(P("a")) == data) << round;
        EXPECT_TRUE(Read(P("b")) == data) << round;
    }
}

} // namespace
