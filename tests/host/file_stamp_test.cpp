// The change stamp of an open file through the real file system driver:
// what the editor's changed-on-disk check and the file views' polls compare.
// Seconds and size alone miss two saves within one second and a file renamed
// onto the name; the stamp must not.
#include "host_fixture.h"

#include "core/interp/file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class FileStampTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        HOST_ResetFileDriver();
        HOST_InstallServices(&host::HOST_ServiceTable);
        HOST_AllocRequestBuffers();
        FILE_InitLayer();
    }
    void TearDown() override
    {
        FILE_InitLayer();
        HOST_ResetFileDriver();
        HOST_InstallServices(nullptr);
        HostTest::TearDown();
    }

public:
    // The case lambdas convert to plain function pointers and so capture nothing; they get the
    // fixture as a const reference, which is why these helpers are public and const.
    std::string Path(const std::string &name) const { return dir_ + "/" + name; }
    void Write(const std::string &name, const std::string &bytes) const
    {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before a following Touch sets its time.
        std::ofstream(Path(name), std::ios::binary | std::ios::trunc) << bytes;
    }
    // Sets the modification time exactly.
    void Touch(const std::string &name, time_t seconds, long nanoseconds) const
    {
        const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        // Writing moves the modification time to now, so a Touch has to come after the Write it
        // belongs to.
        ASSERT_EQ(utimensat(AT_FDCWD, Path(name).c_str(), times, 0), 0) << name;
    }
    struct Seen {
        uint64_t stamp = 0, seconds = 0;
        int64_t size = -1;
    };
    Seen Look(const std::string &name) const
    {
        Seen s;
        // The name is opened afresh for each look; a handle kept from before a rename would still
        // refer to the old file.
        const FileHandle stream = FILE_Open(Path(name).c_str(), FILE_READ);
        EXPECT_NE(stream, -1) << name;
        if (stream == -1)
            return s;
        s.stamp = FILE_ChangeStamp(stream);
        s.seconds = FILE_ModTime(stream);
        s.size = FILE_Size64(stream);
        FILE_Close(stream);
        return s;
    }
};

TEST_F(FileStampTest, ChangesWithinOneSecondAndRenamesAreSeen)
{
    constexpr time_t kSecond = 1766000000;
    const struct {
        const char *what;
        void (*change)(const FileStampTest &);
        bool changed;
    } cases[] = {
        {"nothing", [](const FileStampTest &) {}, false},
        {"opened and closed again",
         [](const FileStampTest &t) {
             const FileHandle s = FILE_Open(t.Path("f.txt").c_str(), FILE_READ);
             FILE_Close(s);
         },
         false},
        {"a second save 1 ns later, same size",
         [](const FileStampTest &t) {
             t.Write("f.txt", "beta\n");
             // Both texts are five bytes long, and 500000000 becomes 500000001 within the same
             // second, so only the nanoseconds tell the two saves apart.
             t.Touch("f.txt", kSecond, 500000001);
         },
         true},
        {"a save 999999999 ns into the same second",
         [](const FileStampTest &t) {
             t.Write("f.txt", "gamma");
             t.Touch("f.txt", kSecond, 999999999);
         },
         true},
        {"another file of the same size and time renamed onto it",
         [](const FileStampTest &t) {
             // The file renamed over f.txt agrees in size and in modification time down to the
             // nanosecond, so the stamp must depend on more than these two.
             t.Write("g.txt", "alpha");
             t.Touch("g.txt", kSecond, 500000000);
             fs::rename(t.Path("g.txt"), t.Path("f.txt"));
         },
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from f.txt rewritten with the same text and time, whatever the case
        // before left under that name.
        Write("f.txt", "alpha");
        Touch("f.txt", kSecond, 500000000);
        const Seen before = Look("f.txt");
        c.change(*this);
        const Seen after = Look("f.txt");
        // The seconds and the size cannot tell any of these apart.
        EXPECT_EQ(after.seconds, before.seconds);
        EXPECT_EQ(after.size, before.size);
        EXPECT_EQ(after.stamp != before.stamp, c.changed);
    }
}

} // namespace
