// Any bytes as a memory-image file: automatic recognition and every loader
// read it into an image context over RAM through the real file system
// driver. Errors are fine; a crash, a hang or a sanitizer report is not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core/interp/err.h"
#include "core/interp/file.h"
#include "host/hostfw.h"
#include "instruments/loaders/img.h"

namespace {

namespace fs = std::filesystem;

fs::path g_scratch;
ImageRam *g_ram = nullptr;
ImageContext g_ctx;

void Start()
{
    std::string pattern = (fs::temp_directory_path() / "kv7fuzzimg.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        abort();
    g_scratch = pattern;
    HOST_Dirs.temp = g_scratch.string() + "/";
    HOST_InstallServices(&host::HOST_ServiceTable);
    HOST_AllocRequestBuffers();
    FILE_InitLayer();
    g_ram = IMG_RamCreate();
    IMG_RamAttach(g_ctx, g_ram);
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(g_scratch, ec);
    });
}

template <typename F> void Quietly(F fn)
{
    try {
        fn();
    } catch (const ErrUnwind &) {
    }
    IMG_RamClear(g_ram);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (g_scratch.empty())
        Start();
    std::string path = (g_scratch / "input.img").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(data), std::streamsize(size));
    Quietly([&] { IMG_LoadAuto(g_ctx, path.c_str()); });
    ImageOptions options;
    for (const ImageFormatRow &row : IMG_Formats) {
        if (row.load)
            Quietly([&] { IMG_Load(g_ctx, *row.load, path.c_str(), options); });
    }
    // Intel hex again with an address unit and combined bases, and Binary
    // through the gzip reader.
    options.addressUnit = 3;
    options.combine = 1;
    Quietly([&] { IMG_Load(g_ctx, IMG_IntelHex, path.c_str(), options); });
    options.zip = true;
    Quietly([&] { IMG_Load(g_ctx, IMG_Binary, path.c_str(), options); });
    return 0;
}
