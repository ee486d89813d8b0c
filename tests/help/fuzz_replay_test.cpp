// The seeds and finds of the command-tree and viewer-link fuzz targets,
// replayed through the same checks the targets make.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/fuzz_help_tree.h"
#include "fuzz/fuzz_viewer_link.h"
#include "tests/fakehost/fake_host.h"

namespace {

// Every input of fuzz/corpus/<corpus>/, each handed to run.
template <typename Run> int Replay(const char *corpus, Run run)
{
    const char *root = std::getenv("KV7_SOURCE_DIR");
    std::filesystem::path dir = std::filesystem::path(root != nullptr ? root : ".") / "fuzz" / "corpus" / corpus;
    int inputs = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir)) {
        SCOPED_TRACE(entry.path().string());
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        run(data.data(), data.size());
        inputs++;
    }
    return inputs;
}

TEST(HelpFuzzReplay, SeedsAndFindsOfTheCommandTree)
{
    fakehost::FakeHost host;
    host.Start();
    EXPECT_GT(Replay("help_tree", fuzz::HelpTree), 0);
}

TEST(HelpFuzzReplay, SeedsAndFindsOfTheViewerLinkAndItsPortFile)
{
    const fuzz::ViewerSandbox sandbox;
    EXPECT_GT(Replay("viewer_link", [&](const uint8_t *d, size_t n) { fuzz::ViewerLink(sandbox, d, n); }), 0);
    EXPECT_GT(Replay("port_file", [&](const uint8_t *d, size_t n) { fuzz::PortFile(sandbox, d, n); }), 0);
}

} // namespace
