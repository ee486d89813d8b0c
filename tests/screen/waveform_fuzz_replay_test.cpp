// The seeds and finds of the waveform-cell fuzz target, replayed through the
// same checks the target makes.
#include "fuzz/fuzz_waveform_cells.h"
#include "tests/screen/screen_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace screentest {
namespace {

class WaveformFuzzReplay : public ScreenTest {};

TEST_F(WaveformFuzzReplay, SeedsAndFindsOfTheWaveformRuns)
{
    fuzz::StartWaveformQt();
    const char *root = std::getenv("KV7_SOURCE_DIR");
    const std::filesystem::path dir =
        std::filesystem::path(root != nullptr ? root : ".") / "fuzz" / "corpus" / "waveform_cells";
    int inputs = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(fuzz::WaveformCells(data.data(), data.size()), "");
        inputs++;
    }
    EXPECT_GT(inputs, 0);
}

} // namespace
} // namespace screentest
