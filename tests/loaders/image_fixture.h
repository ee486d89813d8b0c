// The fixture of the image tests: the real file system driver in a private
// directory, and an image context over RAM.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/interp/err.h"
#include "core/interp/file.h"
#include "instruments/loaders/img.h"
#include "tests/host/host_fixture.h"

// An image as address -> byte.
using Image = std::map<uint64_t, uint8_t>;

class ImageTest : public HostTest {
protected:
    // The old directory must be read before the change to dir_, because TearDown returns to it.
    // From then on relative names such as "in.img" and "out.img" land in the private directory.
    void SetUp() override
    {
        HostTest::SetUp();
        HOST_ResetFileDriver();
        oldCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        HOST_InstallServices(&host::HOST_ServiceTable);
        HOST_AllocRequestBuffers();
        FILE_InitLayer();
        ram_ = IMG_RamCreate();
        IMG_RamAttach(ctx_, ram_);
        // The last format outlives a context, so without this a SAVE with no format word could
        // pick up the format of an earlier test.
        IMG_ForgetLastFormat();
    }
    // Leaves the private directory before the base class tears down, so it is no longer the
    // current one by then.
    void TearDown() override
    {
        IMG_RamDestroy(ram_);
        FILE_InitLayer();
        HOST_ResetFileDriver();
        HOST_InstallServices(nullptr);
        std::filesystem::current_path(oldCwd_);
        HostTest::TearDown();
    }

    static void WriteBytes(const std::string &name, const std::string &bytes)
    {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before the next call. Binary mode keeps CR LF as written.
        std::ofstream(name, std::ios::binary) << bytes;
    }
    static std::string ReadBytes(const std::string &name)
    {
        std::ifstream in(name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Loads the text as a file in the format into empty memory; the key
    // raised, "" when the load completed.
    std::string Load(const ImageFormat &format, const std::string &text, const ImageOptions &options = {})
    {
        WriteBytes("in.img", text);
        IMG_RamClear(ram_);
        return Catch([&] { IMG_Load(ctx_, format, "in.img", options); });
    }
    // Saves memory in the format; the file's bytes (key_ holds a raised key).
    std::string Save(const ImageFormat &format, const ImageOptions &options = {})
    {
        // With the old file gone, a save that fails before creating its output reads back as ""
        // and not as the result of an earlier save.
        std::filesystem::remove("out.img");
        key_ = Catch([&] { IMG_Save(ctx_, format, "out.img", options); });
        return ReadBytes("out.img");
    }
    // Turns a raised error into its key. An unwind without a key becomes "(unwound)", so it can't
    // be mistaken for the "" of normal completion.
    template <typename F> static std::string Catch(F fn)
    {
        try {
            fn();
        } catch (const ErrUnwind &e) {
            return e.key.empty() ? "(unwound)" : e.key;
        }
        return "";
    }

    void Put(uint64_t address, const std::string &bytes)
    {
        IMG_RamPut(ram_, address, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    }
    void Put(const Image &image)
    {
        for (const auto &[a, b] : image)
            IMG_RamPut(ram_, a, &b, 1);
    }
    // Flattens the runs to one entry per byte, so a comparison does not depend on how the RAM
    // splits its data into runs.
    Image Memory() const
    {
        Image image;
        for (const ImageRun &run : IMG_RamRuns(ram_))
            for (size_t i = 0; i < run.bytes.size(); ++i)
                image[run.address + i] = uint8_t(run.bytes[i]);
        return image;
    }
    static Image Bytes(uint64_t address, const std::string &bytes)
    {
        Image image;
        for (size_t i = 0; i < bytes.size(); ++i)
            image[address + i] = uint8_t(bytes[i]);
        return image;
    }

    // Both ends are inclusive: Window(0x1000, 0x10FF) covers 256 bytes.
    static ImageOptions Window(uint64_t start, uint64_t end)
    {
        ImageOptions o;
        o.window.kind = MapAddressArgument::Range;
        o.window.start = ParAddress{.type = 1, .address = start, .access = PAR_CLASS_C};
        o.window.end = end;
        return o;
    }
    // The flag has to go with the value; code that looks at hasOffset would otherwise take the
    // offset as not given.
    static ImageOptions Offset(uint64_t offset)
    {
        ImageOptions o;
        o.hasOffset = true;
        o.offset = offset;
        return o;
    }
    static ImageOptions RecordLength(uint32_t n)
    {
        ImageOptions o;
        o.hasRecordLength = true;
        o.recordLength = n;
        return o;
    }

    std::filesystem::path oldCwd_;
    ImageRam *ram_ = nullptr;
    ImageContext ctx_;
    // The key of the last Save, "" when it completed. Load returns its key directly and leaves
    // this one alone.
    std::string key_;
};
