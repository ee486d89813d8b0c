// The core file layer through the real Drivertable and file system driver:
// streams against the bytes on disk, temporary files, the start-up script
// found through the driver, and pipes between two cores' records.
#include "host_fixture.h"

#include "core/interp/com.h"
#include "core/interp/file.h"
#include "core/interp/main.h"
#include "core/windows/win.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Tests here act through the layers of the core and compare with what the standard library or the
// system sees. They run inside the test's folder, so they may use relative names.
class FileLayerOnDriverTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        HOST_ResetFileDriver();
        oldCwd_ = fs::current_path();
        fs::current_path(dir_);
        HOST_InstallServices(&host::HOST_ServiceTable);
        HOST_AllocRequestBuffers();
        FILE_InitLayer();
    }
    void TearDown() override
    {
        FILE_InitLayer();
        HOST_ResetFileDriver();
        HOST_InstallServices(nullptr);
        fs::current_path(oldCwd_);
        HostTest::TearDown();
    }
    static std::string Read(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path oldCwd_;
};

// A string serves as the model of the file and pos as the model of the stream position. 1500
// random steps are done on both and compared; the fixed seed makes a failing step come again at
// the same number.
TEST_F(FileLayerOnDriverTest, StreamsAgreeWithTheFileOnDisk)
{
    EXPECT_STREQ(FILE_Directory(FILE_DIR_WORKING), fs::current_path().c_str());
    std::mt19937 rng(5);
    std::string model(1500000, '\0');
    // About one character in seven is a line end, so lines start short. The writes below add runs
    // of up to 39999 letters without one, which is how lines over the 300 limit arise.
    for (auto &c : model)
        c = char(rng() % 7 == 0 ? '\n' : 'a' + rng() % 26);
    std::ofstream("disk.bin", std::ios::binary) << model;
    FileHandle f = FILE_Open("disk.bin", FILE_READ | FILE_WRITE);
    ASSERT_NE(f, -1);
    int64_t pos = 0;
    std::vector<char> buffer(50000);
    for (int step = 0; step < 1500; ++step) {
        SCOPED_TRACE(step);
        int64_t size = int64_t(model.size());
        switch (rng() % 4) {
        case 0: {
            int64_t n = rng() % 40000, expect = std::min(n, size - pos);
            ASSERT_EQ(FILE_Read(f, buffer.data(), n), expect);
            ASSERT_EQ(std::string(buffer.data(), size_t(expect)), model.substr(size_t(pos), size_t(expect)));
            pos += expect;
            break;
        }
        case 1: {
            std::string bytes(rng() % 40000, char('A' + rng() % 26));
            ASSERT_EQ(FILE_Write(f, bytes.data(), int64_t(bytes.size())), int64_t(bytes.size()));
            // A write across the end makes the file longer. With a size of 1500000, a position of
            // 1490000 and 20000 bytes, the model grows to 1510000 before the bytes are put in.
            if (model.size() < size_t(pos) + bytes.size())
                model.resize(size_t(pos) + bytes.size());
            model.replace(size_t(pos), bytes.size(), bytes);
            pos += int64_t(bytes.size());
            break;
        }
        case 2:
            // The target runs from 0 to size inclusive, so the end itself can be reached too. The
            // size stays below 61500000 in 1500 steps, so the cast to 32 bits loses nothing.
            pos = FILE_Seek64(f, int64_t(rng() % uint32_t(size + 1)));
            break;
        default: {
            int64_t r = FILE_ReadLine(f, buffer.data(), 300);
            ASSERT_GE(r, 0);
            size_t nl = model.find('\n', size_t(pos));
            size_t lineEnd = nl == std::string::npos ? model.size() : nl;
            size_t stored = std::min<size_t>(lineEnd - size_t(pos), 300);
            ASSERT_EQ(std::string(buffer.data(), stored), model.substr(size_t(pos), stored));
            // The line end is consumed but not stored, and only when fewer than 300 characters
            // precede it: 5 characters move the position by 6, but exactly 300 move it by 300, and
            // the next read there finds an empty line.
            pos += int64_t(stored) + (stored < 300 && nl != std::string::npos ? 1 : 0);
            break;
        }
        }
        ASSERT_EQ(FILE_Tell64(f), pos);
    }
    ASSERT_EQ(FILE_Close(f), 0);
    EXPECT_EQ(Read("disk.bin"), model);
}

TEST_F(FileLayerOnDriverTest, TemporaryFilesArePrivateAndGoAtClose)
{
    HOST_Dirs.temp = dir_ + "/";
    FILE_InitLayer();
    char name[FILE_PATH_MAX];
    FileHandle f = FILE_OpenTempFile(name, FILE_READ | FILE_WRITE | FILE_TEMPORARY);
    ASSERT_NE(f, -1);
    EXPECT_EQ(fs::path(name).parent_path(), fs::path(dir_));
    struct stat st {};
    ASSERT_EQ(::stat(name, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    FILE_WriteLine(f, "scratch");
    EXPECT_EQ(FILE_Close(f), 0);
    EXPECT_FALSE(fs::exists(name));
}

TEST_F(FileLayerOnDriverTest, StartupScriptFoundThroughTheDriver)
{
    char command[2048];
    // No script exists yet, so no command is built. Once kv7.cmm is in the working directory, the
    // command names it with its full path.
    EXPECT_FALSE(MAIN_BuildStartupCommand(command));
    std::ofstream("kv7.cmm") << "ENDDO\n";
    ASSERT_TRUE(MAIN_BuildStartupCommand(command));
    EXPECT_EQ(std::string(command), "do " + dir_ + "/kv7.cmm");
}

TEST_F(FileLayerOnDriverTest, WholeFileOperationsOverTheDriver)
{
    std::ofstream("a.txt") << "abc";
    fs::create_directory("sub");
    std::ofstream("sub/b.txt") << "b";
    std::ofstream("sub/c.log") << "c";

    EXPECT_EQ(FILE_GetInfo("a.txt", 0), 2);
    EXPECT_EQ(FILE_LastInfo().size, 3u);
    EXPECT_TRUE(FILE_LastInfo().hasDate);
    EXPECT_GE(FILE_LastInfo().year, 2020);
    EXPECT_NE(FILE_LastInfo().dateText[0], '\0');
    EXPECT_EQ(FILE_IsDirectory("sub"), 1);
    EXPECT_EQ(FILE_IsDirectory("a.txt"), 0);
    EXPECT_EQ(FILE_CheckAccess("a.txt", 4, 0), 1);
    // Asking for mask 1 fails on a plain text file that is there, while a missing name fails for
    // mask 4 as well; the return is -1 for both and only FILE_LastError tells them apart.
    EXPECT_EQ(FILE_CheckAccess("a.txt", 1, 0), -1);
    EXPECT_EQ(FILE_LastError(), FILE_ERR_ACCESS);
    EXPECT_EQ(FILE_CheckAccess("none", 4, 0), -1);
    EXPECT_EQ(FILE_LastError(), FILE_ERR_NOT_FOUND);

    ::symlink((dir_ + "/a.txt").c_str(), "link");
    char path[FILE_PATH_MAX];
    std::snprintf(path, sizeof path, "%s/link", dir_.c_str());
    // path is input and output at once: a link's name in it is overwritten with the file it leads
    // to. The expected text is made with canonical, as the test folder's own path may contain
    // links.
    EXPECT_EQ(FILE_ResolveLink(path, 0), 1);
    EXPECT_EQ(std::string(path), fs::canonical(dir_ + "/a.txt").string());
    std::snprintf(path, sizeof path, "%s/a.txt", dir_.c_str());
    EXPECT_EQ(FILE_ResolveLink(path, 0), 0); // not a link: left as it is
    EXPECT_EQ(std::string(path), dir_ + "/a.txt");

    // A scan of one directory, then the recursive listing below it.
    ASSERT_EQ(FILE_FindFirst((dir_ + "/sub").c_str(), "*.txt", 0), 1);
    uint8_t buffer[16384];
    uint32_t bytes = 0;
    EXPECT_EQ(FILE_FindNext(&bytes, buffer, 100, sizeof buffer), 1);
    // One entry is a length byte, a flag byte, the name and its terminator: 3 + 5 bytes for b.txt,
    // with the name at offset 2. c.log does not match the pattern.
    EXPECT_EQ(bytes, 3u + 5u);
    EXPECT_STREQ(reinterpret_cast<char *>(buffer + 2), "b.txt");
    EXPECT_EQ(FILE_FindNext(&bytes, buffer, 100, sizeof buffer), -1);
    EXPECT_EQ(FILE_LastError(), FILE_ERR_NOT_FOUND);
    EXPECT_EQ(FILE_FindClose(), 0);
    ASSERT_EQ(FILE_FindFirst(dir_.c_str(), "*", 0), 1);
    // The four are a.txt, link, sub/b.txt and sub/c.log; the folder sub is walked but not counted.
    EXPECT_EQ(FILE_ReadDirectory(&bytes, buffer, 0, sizeof buffer), 4);
    EXPECT_EQ(FILE_ReadDirectory(&bytes, buffer, 0, sizeof buffer), -1);
    FILE_FindClose();

    EXPECT_EQ(FILE_Rename("a.txt", "sub/a.txt", 0), 1);
    EXPECT_EQ(FILE_Remove("sub/a.txt", 0), 1);
    EXPECT_EQ(FILE_MakeDir("new", 0), 1);
    EXPECT_EQ(FILE_ChangeDir("new", 0), 1);
    EXPECT_EQ(std::string(FILE_Directory(FILE_DIR_WORKING)), fs::current_path().string());
    EXPECT_EQ(FILE_ChangeDir("..", 0), 1);
    EXPECT_EQ(FILE_RemoveDir("new", 0), 1);
    EXPECT_EQ(FILE_RemoveDir("new", 0), -1);
    EXPECT_EQ(FILE_LastError(), FILE_ERR_NOT_FOUND);
}

// Two links back to "." would make a walk that follows them endless: the
// whole-tree listing lists links and every file once.
TEST_F(FileLayerOnDriverTest, ALoopedTreeListsEachFileOnce)
{
    fs::create_directory("sub");
    std::ofstream("top.txt") << "t";
    std::ofstream("sub/inner.txt") << "i";
    ::symlink(".", "self");
    ::symlink("..", "sub/up");
    // The callback captures nothing, so the names are collected in a static, and a static keeps
    // its content and has to be cleared before each listing.
    static std::vector<std::string> names;
    names.clear();
    FILE_ListDirectory((dir_ + "/").c_str(), false, 0, [](const char *name, uint32_t) { names.emplace_back(name); });
    // A multiset keeps duplicates, so an entry listed twice fails the comparison, while the order
    // of the listing does not matter. The folder sub itself is not among the entries.
    std::multiset<std::string> got(names.begin(), names.end());
    EXPECT_EQ(got, (std::multiset<std::string>{"top.txt", "self", "sub/inner.txt", "sub/up"}));
    // With a depth the walk stops there as well.
    names.clear();
    FILE_ListDirectory((dir_ + "/").c_str(), false, 1, [](const char *name, uint32_t) { names.emplace_back(name); });
    EXPECT_EQ(names.size(), 4u);
}

// A move between two file systems copies: the source goes only after the
// copy is complete on the disk, and an existing destination is never
// replaced.
TEST_F(FileLayerOnDriverTest, MoveAcrossFileSystems)
{
    // /dev/shm is normally a file system in memory, so a build folder on a disk has another device
    // number. The process id keeps parallel runs apart.
    const std::string shmDir = "/dev/shm/kv7-mv-" + std::to_string(getpid());
    const std::string buildDir = std::string(KV7_BINARY_DIR) + "/kv7-mv-" + std::to_string(getpid());
    fs::create_directories(shmDir);
    fs::create_directories(buildDir);
    struct stat a {}, b {};
    const bool apart = ::stat(shmDir.c_str(), &a) == 0 && ::stat(buildDir.c_str(), &b) == 0 && a.st_dev != b.st_dev;
    if (apart) {
        std::string data(300000, 'm');
        data[12345] = 'x';
        std::ofstream(shmDir + "/src.bin", std::ios::binary) << data;
        ::chmod((shmDir + "/src.bin").c_str(), 0640);
        EXPECT_EQ(FILE_Rename((shmDir + "/src.bin").c_str(), (buildDir + "/dst.bin").c_str(), 0), 1);
        EXPECT_FALSE(fs::exists(shmDir + "/src.bin"));
        EXPECT_EQ(Read(buildDir + "/dst.bin"), data);
        struct stat st {};
        ::stat((buildDir + "/dst.bin").c_str(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0640u);

        // Onto an existing name: refused, both files as they were.
        std::ofstream(shmDir + "/second.bin") << "second";
        EXPECT_EQ(FILE_Rename((shmDir + "/second.bin").c_str(), (buildDir + "/dst.bin").c_str(), 0), -1);
        EXPECT_EQ(FILE_LastError(), FILE_ERR_EXISTS);
        EXPECT_EQ(Read(shmDir + "/second.bin"), "second");
        EXPECT_EQ(Read(buildDir + "/dst.bin"), data);
    }
    // Both folders are removed before the skip, because GTEST_SKIP returns from the test at once.
    // A failed removal is reported in ec and does not throw.
    std::error_code ec;
    fs::remove_all(shmDir, ec);
    fs::remove_all(buildDir, ec);
    if (!apart)
        GTEST_SKIP() << "the build folder and /dev/shm are on one file system";
}

// The host's file-to-file copy through the real driver: within one file
// system, from /dev/shm into the build folder (another file system where
// they differ), and from a pipe, which has no positions.
TEST_F(FileLayerOnDriverTest, CopyDirectBetweenFiles)
{
    std::string data(2500000, '\0');
    // The term i / 977 breaks the 256-byte period of i * 31: bytes 0 and 256 are both 0, but byte
    // 1024 is 1. Blocks put in the wrong place therefore show.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 31 + i / 977);
    const std::string shm = "/dev/shm/kv7-copy-" + std::to_string(getpid());
    fs::create_directories(shm);
    std::ofstream(shm + "/src.bin", std::ios::binary) << data;
    const auto copy = [](const std::string &from, const std::string &to) {
        FileHandle in = FILE_Open(from.c_str(), FILE_READ | FILE_DIRECT);
        FileHandle out = FILE_Open(to.c_str(), FILE_WRITE | FILE_CREATE | FILE_TRUNCATE | FILE_DIRECT);
        EXPECT_NE(in, -1);
        EXPECT_NE(out, -1);
        int64_t total = 0;
        for (;;) {
            bool toFailed = true;
            const int64_t n = FILE_CopyDirect(in, out, 1000000, &toFailed);
            EXPECT_GE(n, 0) << from;
            EXPECT_FALSE(toFailed);
            if (n <= 0)
                break;
            total += n;
            // A short piece ends the loop: 2500000 bytes come as 1000000, 1000000 and 500000. From
            // a pipe, too, a piece must therefore be filled up until the writer closes, although
            // single reads bring less.
            if (n < 1000000)
                break;
        }
        EXPECT_EQ(FILE_Close(in), 0);
        EXPECT_EQ(FILE_Close(out), 0);
        return total;
    };
    EXPECT_EQ(copy(shm + "/src.bin", shm + "/same.bin"), int64_t(data.size()));
    EXPECT_EQ(Read(shm + "/same.bin"), data);
    EXPECT_EQ(copy(shm + "/src.bin", "here.bin"), int64_t(data.size()));
    EXPECT_EQ(Read("here.bin"), data);

    const std::string fifo = shm + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for writing waits for a reader, and the pipe normally holds far less than the
    // data, so the writer needs its own thread.
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << data; });
    EXPECT_EQ(copy(fifo, "piped.bin"), int64_t(data.size()));
    writer.join();
    EXPECT_EQ(Read("piped.bin"), data);
    std::error_code ec;
    fs::remove_all(shm, ec);
}

// COPY's pieces through the real driver, written as COPY writes them (a new
// file beside the target that takes its place): in /dev/shm and in the
// test's folder; at sizes around the piece, each piece one request and the
// last one short.
TEST_F(FileLayerOnDriverTest, CopyInCopysPiecesReplacesTheTarget)
{
    const int64_t piece = COM_COPY_PIECE;
    const std::string shm = "/dev/shm/kv7-pieces-" + std::to_string(getpid());
    fs::create_directories(shm);
    for (const int64_t size : {piece - 1, piece, piece + 1, 2 * piece + 5}) {
        std::string data(size_t(size), '\0');
        std::mt19937_64 random{uint64_t(size)};
        for (char &c : data)
            c = char(random());
        std::ofstream(shm + "/src.bin", std::ios::binary) << data;
        for (const std::string &target : {shm + "/dst.bin", dir_ + "/dst.bin"}) {
            std::ofstream(target, std::ios::binary) << "an old and shorter target";
            FileHandle in = FILE_Open((shm + "/src.bin").c_str(), FILE_READ | FILE_DIRECT);
            ASSERT_NE(in, -1);
            FileReplace output;
            // The pieces go to a new file through output.Stream(); the target's name gets it at
            // Commit, after which the new file's own name is gone.
            ASSERT_NE(output.Open(target.c_str(), FILE_DIRECT), -1);
            int requests = 0;
            for (;;) {
                bool toFailed = true;
                const int64_t n = FILE_CopyDirect(in, output.Stream(), piece, &toFailed);
                ++requests;
                ASSERT_GE(n, 0) << target << " " << size;
                EXPECT_FALSE(toFailed);
                if (n < piece)
                    break;
            }
            // A full piece does not tell that the end is reached, so it takes one more request: 1
            // for piece - 1, 2 for piece and for piece + 1, 3 for 2 * piece + 5.
            EXPECT_EQ(requests, int(size / piece + 1)) << target << " " << size;
            EXPECT_EQ(FILE_Close(in), 0);
            EXPECT_EQ(output.Commit(0), 1);
            EXPECT_TRUE(Read(target) == data) << target << " " << size;
            EXPECT_FALSE(fs::exists(output.NewName())) << target;
        }
    }
    std::error_code ec;
    fs::remove_all(shm, ec);
}

// Ending a file at the stream's position, cached and direct, at block edges:
// the bytes behind it are gone on disk, a write after it extends the file
// again without old bytes coming back.
TEST_F(FileLayerOnDriverTest, EndHereCutsTheFileOnDisk)
{
    const int64_t block = int64_t(FILE_BLOCK_SIZE);
    std::string data(size_t(3 * block + 100), '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char('a' + i % 23);
    // The cuts lie at, just before and just after a block edge, near the start, and one byte
    // before the end, where writing two bytes makes the file longer and leaves nothing to cut.
    const int64_t cuts[] = {0, 10, block - 1, block, block + 1, int64_t(data.size()) - 1};
    for (const uint32_t mode : {0u, uint32_t(FILE_DIRECT)}) {
        for (const int64_t at : cuts) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " at " << at);
            FileHandle f = FILE_Open("cut.bin", FILE_WRITE | FILE_READ | FILE_CREATE | FILE_TRUNCATE | mode);
            ASSERT_NE(f, -1);
            ASSERT_EQ(FILE_Write(f, data.data(), int64_t(data.size())), int64_t(data.size()));
            FILE_Seek64(f, at);
            // With at = 10, XY ends at 12, which becomes the size, and Z then makes it 13. Had the
            // stream kept old bytes from behind the cut, they would show after the Z.
            ASSERT_EQ(FILE_Write(f, "XY", 2), 2);
            ASSERT_EQ(FILE_EndHere(f), 0);
            EXPECT_EQ(FILE_Size64(f), at + 2);
            ASSERT_EQ(FILE_Write(f, "Z", 1), 1);
            ASSERT_EQ(FILE_Close(f), 0);
            EXPECT_EQ(Read("cut.bin"), data.substr(0, size_t(at)) + "XYZ");
        }
    }
    // At the end there is nothing to cut.
    FileHandle f = FILE_Open("cut.bin", FILE_WRITE | FILE_READ);
    ASSERT_NE(f, -1);
    FILE_Seek64(f, FILE_Size64(f));
    EXPECT_EQ(FILE_EndHere(f), 0);
    ASSERT_EQ(FILE_Close(f), 0);
}

// OS.Area through the real operating-system driver: the output reaches the
// message area line by line, the last line without its line end too, and a
// command that reads its input returns at once.
TEST_F(FileLayerOnDriverTest, CapturedOutputReachesTheMessageArea)
{
    WIN_Init();
    const uint32_t before = WIN_AreaLineCount();
    OSCMD_RunCaptured("printf 'one\\ntwo'", 2);
    ASSERT_EQ(WIN_AreaLineCount() - before, 2u);
    // Index 0 is the newest line and -1 the one above it. Trailing blanks are cut; for a line of
    // blanks only, find_last_not_of gives npos, npos + 1 wraps to 0 and the whole text goes.
    auto line = [](int n) {
        char text[64] = {};
        WIN_AreaGetLine(0, n, text, sizeof text);
        std::string s = text;
        return s.erase(s.find_last_not_of(' ') + 1);
    };
    EXPECT_EQ(line(-1), "one");
    EXPECT_EQ(line(0), "two");
    // cat ends only when its input does, so waiting for a keyboard would hang the test. It prints
    // nothing here, and the line count stays at 2.
    OSCMD_RunCaptured("cat", 2);
    EXPECT_EQ(OSCMD_LastReturn(), 0);
    EXPECT_EQ(WIN_AreaLineCount() - before, 2u);
}

TEST_F(FileLayerOnDriverTest, PipeQueueOverTheDriver)
{
    const std::string name = "kv7core-" + std::to_string(::getpid());
    PipeRecord *server = FILE_PipeOpen(name.c_str(), 0x87000000, 4096);
    ASSERT_NE(server, nullptr);
    std::string data(4000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i % 251);
    const auto *bytes = reinterpret_cast<const uint8_t *>(data.data());
    // No client yet: everything waits in the queue.
    EXPECT_EQ(FILE_PipeWrite(server, bytes, 1000), -2);
    // -2 means that not all has gone out; the 1000 bytes stay with the record, and the caller must
    // not send them again.
    EXPECT_EQ(server->state, FILE_PIPE_STATE_PARTIAL);
    PipeRecord *client = FILE_PipeOpen(name.c_str(), 0x83000000, 4096);
    ASSERT_NE(client, nullptr);
    // The queued bytes go out before the new ones.
    int64_t r = FILE_PipeWrite(server, bytes + 1000, 3000);
    EXPECT_TRUE(r == 3000 || r == -2) << r;
    std::string got;
    uint8_t buffer[16384];
    // Each round empties the client's side and then makes a write of no bytes, which gives the
    // server the chance to send what is queued. The limit of 10000 rounds turns a stall into a
    // failure.
    for (int i = 0; i < 10000 && got.size() < 4000; ++i) {
        int n = FILE_PipeRead(client, buffer, sizeof buffer);
        ASSERT_GE(n, 0);
        got.append(reinterpret_cast<char *>(buffer), size_t(n));
        FILE_PipeWrite(server, nullptr, 0);
    }
    EXPECT_EQ(got, data.substr(0, 4000));
    EXPECT_EQ(FILE_PipeQueuedBytes(server), 0u);
    EXPECT_EQ(FILE_PipeClose(client), 0);
    EXPECT_EQ(FILE_PipeClose(server), 0);
}

} // namespace
