// Arbitrary requests to the file system driver's entry function, inside a
// scratch directory of its own. An input is a sequence of requests, each
// {u8 code, u16 length word, u16 n, n payload bytes}; the length word goes
// to the driver as it stands, whatever the payload holds. Every '/' and '.'
// of a payload becomes '_', so that no name can leave the scratch directory,
// and the current directory is set back after each request
// (to the fuzzer's own after the input). The driver must
// answer everything without a crash, within its reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/hostfw.h"

namespace {

namespace fs = std::filesystem;

fs::path g_scratch;
fs::path g_home; // the fuzzer's own directory, for its corpus and finds

void Check(bool ok)
{
    if (!ok)
        abort();
}

void MakeScratch()
{
    std::string pattern = (fs::temp_directory_path() / "kv7fuzz.XXXXXX").string();
    Check(::mkdtemp(pattern.data()) != nullptr);
    g_scratch = pattern;
    // Temporary files, pipes and the driver's directories all live below it.
    ::setenv("TMPDIR", g_scratch.c_str(), 1);
    HOST_Dirs.temp = g_scratch.string() + "/";
    HOST_Dirs.system = HOST_Dirs.temp;
    g_home = fs::current_path();
    std::atexit([] {
        HOST_ResetFileDriver();
        std::error_code ec;
        fs::remove_all(g_scratch, ec);
    });
}

// Empties the scratch directory and the driver's state.
void Clean()
{
    HOST_ResetFileDriver();
    Check(::chdir(g_scratch.c_str()) == 0);
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(g_scratch, ec))
        fs::remove_all(entry.path(), ec);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (g_scratch.empty())
        MakeScratch();
    Clean();
    // The message area the dispatcher hands a driver, and the reply area.
    std::vector<uint8_t> message(HOST_BUFFER_SIZE - HOST_MESSAGE_OFFSET - 1);
    std::vector<uint8_t> reply(HOST_BUFFER_SIZE - HOST_MESSAGE_OFFSET);
    size_t at = 0;
    // The requests run in the scratch directory; the fuzzer gets its own
    // directory back afterwards.
    struct Home {
        ~Home() { Check(::chdir(g_home.c_str()) == 0); }
    } home;
    for (int requests = 0; at + 5 <= size && requests < 64; ++requests) {
        uint8_t code = data[at];
        uint16_t lengthWord = uint16_t(data[at + 1] | data[at + 2] << 8);
        size_t n = size_t(data[at + 3] | data[at + 4] << 8);
        at += 5;
        if (n > size - at)
            n = size - at;
        if (n > message.size() - 3)
            n = message.size() - 3;
        std::fill(message.begin(), message.end(), 0);
        HOST_PutU16(message.data(), lengthWord);
        message[2] = code;
        for (size_t i = 0; i < n; ++i) {
            uint8_t b = data[at + i];
            message[3 + i] = b == '/' || b == '.' ? '_' : b;
        }
        at += n;
        HOST_FileDriver(message.data(), reply.data(), nullptr, nullptr);
        Check(size_t(HOST_GetU16(reply.data())) + 2 <= reply.size());
        Check(::chdir(g_scratch.c_str()) == 0);
    }
    return 0;
}
