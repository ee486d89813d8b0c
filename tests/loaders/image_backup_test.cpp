// A save keeps the previous file as its backup while SETUP.BAKfile is on,
// and refuses to write when the backup cannot be made.
#include <filesystem>

#include "core/interp/com.h"
#include "tests/loaders/image_fixture.h"

namespace {

class ImageBackupTest : public ImageTest {
protected:
    void SetUp() override
    {
        ImageTest::SetUp();
        saved_ = SETUP_BakFile;
    }
    void TearDown() override
    {
        SETUP_BakFile = saved_;
        ImageTest::TearDown();
    }
    // Saves bytes 0-2 over out.img as it stands; the file's bytes after.
    std::string SaveOver()
    {
        key_ = Catch([&] { IMG_Save(ctx_, IMG_Binary, "out.img", Window(0, 2)); });
        return ReadBytes("out.img");
    }
    bool saved_ = false;
};

TEST_F(ImageBackupTest, SaveRefusedWhenTheBackupFails)
{
    SETUP_BakFile = true;
    Put(0, "new");
    WriteBytes("out.img", "old");
    // A backup name taken by a directory with something in it: the rename
    // fails, and the old file stays as it was.
    std::filesystem::create_directory("out.bak");
    WriteBytes("out.bak/x", "");
    EXPECT_EQ(SaveOver(), "old");
    EXPECT_EQ(key_, "#FILE_ERREXIST");
    std::filesystem::remove_all("out.bak");
    EXPECT_EQ(SaveOver(), "new");
    EXPECT_EQ(key_, "");
    EXPECT_EQ(ReadBytes("out.bak"), "old");
    // Without SETUP.BAKfile the file is simply rewritten.
    SETUP_BakFile = false;
    Put(0, "nex");
    EXPECT_EQ(SaveOver(), "nex");
    EXPECT_EQ(ReadBytes("out.bak"), "old");
}

} // namespace
