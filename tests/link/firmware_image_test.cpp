// The checks of a firmware image before anything is sent: maker, generation
// against device type, version, file size and the MD5 digest at the end,
// the digests written by the system's md5sum.
#include "link/firmware_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// An image: tag, maker and version text in their places, the rest filler.
std::vector<uint8_t> Image(const char *tag, const char *version, size_t size, const char *maker = "Wendelmark")
{
    std::vector<uint8_t> d(size);
    // Filler depends only on the index, so equal arguments build equal images, and an image too
    // short for the maker text holds filler at that place.
    for (size_t i = 0; i < size; ++i)
        d[i] = uint8_t(i * 7 + 3);
    // The tag goes in without its terminator and is cut to the image size, so "KAVRIX7 image" in a
    // 7-byte image leaves exactly KAVRIX7.
    std::memcpy(d.data(), tag, std::min(std::strlen(tag), size));
    // Shorter images get neither maker nor version, which keeps the copies inside the buffer. The
    // version is copied with its terminator so that filler does not run on as more digits; an
    // empty version leaves a single zero at offset 48.
    if (size >= 64) {
        std::memcpy(d.data() + 21, maker, std::strlen(maker));
        std::memcpy(d.data() + 48, version, std::strlen(version) + 1);
    }
    return d;
}

// The last 16 bytes become md5sum's digest of the bytes before them.
std::vector<uint8_t> Signed(std::vector<uint8_t> d)
{
    // The process id and the counter give every call its own file, so parallel runs and repeated
    // calls in one table do not overwrite each other.
    static int serial = 0;
    const std::string path =
        ::testing::TempDir() + "/h58_image_" + std::to_string(getpid()) + "_" + std::to_string(++serial) + ".bin";
    // The stream is a temporary, closed and flushed at the end of this statement, so md5sum reads
    // the complete file. The image must have at least 16 bytes or the length would wrap.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(d.data()), std::streamsize(d.size() - 16));
    FILE *p = popen(("md5sum " + path).c_str(), "r");
    char hex[33] = {};
    EXPECT_NE(p, nullptr);
    if (p != nullptr) {
        EXPECT_EQ(std::fread(hex, 1, 32, p), 32u);
        pclose(p);
    }
    std::remove(path.c_str());
    // Two hex digits make one byte: "a3" becomes 0xA3. Without md5sum output stoul throws, which
    // fails the test.
    for (size_t i = 0; i < 16; ++i)
        d[d.size() - 16 + i] = uint8_t(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
    return d;
}

// Works on a copy, so one signed image serves several cases; the offset must lie inside the image.
std::vector<uint8_t> Flipped(std::vector<uint8_t> d, size_t at)
{
    d[at] ^= 0x01;
    return d;
}

TEST(FirmwareImage, ChecksInOrder)
{
    const std::vector<uint8_t> btv3 = Signed(Image("BTV3", "8.12", 100000));
    // Neighbouring cases fix each limit: 63 bytes is no image while 64 gets as far as the version
    // check, 2.99 fails where 3.00 passes on type 37, and 2 MiB plus a 16-byte digest is the
    // largest size accepted.
    const struct {
        const char *what;
        std::vector<uint8_t> image;
        uint8_t type;
        const char *error; // null: passes
    } cases[] = {
        {"BTV3 on type 39", btv3, 39, "Wrong firmware image"},
        {"BTV3 on type 40", btv3, 40, nullptr},
        {"BTV3 on type 41", btv3, 41, nullptr},
        {"BTV3 on type 43", btv3, 43, nullptr},
        {"BTV3 on an older type", btv3, 35, "Wrong firmware image"},
        {"BTV2 on type 39", Signed(Image("BTV2", "9.00", 5000)), 39, nullptr},
        {"BTV4 on type 42", Signed(Image("BTV4", "9.00", 5000)), 42, nullptr},
        {"BTV4 on type 41", Signed(Image("BTV4", "9.00", 5000)), 41, "Wrong firmware image"},
        {"an untagged image on type 42", Signed(Image("OLD1", "9.00", 5000)), 42, "Wrong firmware image"},
        {"a body byte changed", Flipped(btv3, 5000), 40, "File corrupted"},
        {"a digest byte changed", Flipped(btv3, btv3.size() - 1), 40, "File corrupted"},
        {"version 500 of 50000 bytes", Image("OLD1", "5.00", 50000), 35, "Wrong filesize"},
        {"version 500 of 49152 bytes", Image("OLD1", "5.00", 49152), 35, nullptr},
        {"version 500 of 65536 bytes", Image("OLD1", "5.00", 65536), 38, nullptr},
        {"version 500 on type 36", Image("OLD1", "5.00", 49152), 36, "File too old"},
        {"version 300", Image("OLD1", "3.00", 49152), 37, nullptr},
        {"version 299", Image("OLD1", "2.99", 49152), 37, "File too old"},
        {"version 799 takes no digest", Image("OLD1", "7.99", 65536), 35, nullptr},
        {"version 800 needs one", Image("OLD1", "8.00", 65536), 35, "File corrupted"},
        {"63 bytes", Image("BTV3", "", 63), 40, "No firmware image"},
        {"64 bytes: past the size check", Image("BTV3", "", 64), 40, "File too old"},
        {"another maker", Signed(Image("BTV3", "8.12", 5000, "Wendelmarc")), 40, "No firmware image"},
        {"a ZOV image", Image("KAVRIX7 image", "", 7), 40, "Wrong firmware image (This one is for a ZOV.)"},
        {"six bytes of the ZOV mark", Image("KAVRIX", "", 6), 40, "No firmware image"},
        {"2 MiB + 16 bytes", Signed(Image("BTV3", "8.12", (2u << 20) + 16)), 40, nullptr},
        {"2 MiB + 17 bytes", Signed(Image("BTV3", "8.12", (2u << 20) + 17)), 40, "Wrong filesize"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const FirmwareImageCheck r = DIAG_CheckFirmwareImage(c.image.data(), c.image.size(), c.type);
        if (c.error == nullptr)
            EXPECT_EQ(r.error, nullptr) << r.error;
        else
            EXPECT_STREQ(r.error, c.error);
    }
    // The version text "8.12" is reported as the number 812, the form the case names use.
    const FirmwareImageCheck r = DIAG_CheckFirmwareImage(btv3.data(), btv3.size(), 40);
    EXPECT_EQ(r.version, 812);
    EXPECT_EQ(r.tag, FirmwareTag::Btv3);
}

} // namespace
