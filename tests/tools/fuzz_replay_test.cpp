// The seeds and finds of the codec and editor fuzz targets, replayed
// through the same checks the targets make.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/interp/com.h"
#include "fuzz/fuzz_codecs.h"
#include "fuzz/fuzz_editor.h"
#include "tests/tools/fcmd_fixture.h"
#include "tests/tools/tools_test_util.h"

// Each corpus directory is paired with the target function that reads its kind of input. The
// checks sit inside the targets, so the body itself asserts nothing but the file count.
TEST(FuzzReplay, SeedsAndFindsOfTheCodecReaders)
{
    const char *root = std::getenv("KV7_SOURCE_DIR");
    // Without the variable the corpus is looked up from the current directory, so the test must
    // then start in the source root.
    if (root == nullptr)
        root = ".";
    const struct {
        const char *corpus;
        void (*run)(const uint8_t *, size_t);
    } targets[] = {{"gunzip", fuzz::Gunzip}, {"unpack", fuzz::Unpack}, {"decipher", fuzz::Decipher}, {"unar", fuzz::Unar}};
    for (const auto &t : targets) {
        std::filesystem::path dir = std::filesystem::path(root) / "fuzz" / "corpus" / t.corpus;
        int inputs = 0;
        // The iterator throws when the directory is missing, so a lost corpus fails the test.
        for (const auto &entry : std::filesystem::directory_iterator(dir)) {
            Bytes data = ReadFile(entry.path().string());
            t.run(data.data(), data.size());
            inputs++;
        }
        // An empty directory would otherwise pass without having run a single input.
        EXPECT_GT(inputs, 0) << t.corpus;
    }
}

// The seeds and finds of the editor window targets on the fake host.
class EditorFuzzReplay : public FileCommandTest {
protected:
    void TearDown() override
    {
        // SETUP_Editor outlives the fixture, so it goes back to defaults before the base class
        // tears down, or one test's settings would reach the next.
        SETUP_Editor = EditorSettings{};
        FileCommandTest::TearDown();
    }
};

TEST_F(EditorFuzzReplay, SeedsAndFindsOfTheEditorWindows)
{
    const char *root = std::getenv("KV7_SOURCE_DIR");
    if (root == nullptr)
        root = ".";
    const struct {
        const char *corpus;
        void (*run)(fakehost::FakeHost &, const uint8_t *, size_t);
    } targets[] = {{"editor_events", fuzz::EditorEvents}, {"editor_transfer", fuzz::EditorTransfer}};
    for (const auto &t : targets) {
        std::filesystem::path dir = std::filesystem::path(root) / "fuzz" / "corpus" / t.corpus;
        int inputs = 0;
        for (const auto &entry : std::filesystem::directory_iterator(dir)) {
            // Names the input file in failures reported from inside the target.
            SCOPED_TRACE(entry.path().string());
            Bytes data = ReadFile(entry.path().string());
            t.run(host, data.data(), data.size());
            inputs++;
        }
        EXPECT_GT(inputs, 0) << t.corpus;
    }
}
