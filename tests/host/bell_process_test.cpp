// The bell in a whole headless run: an error rings it (the sound driver's
// code 16) and nothing of it reaches the console, with or without a sound
// device on the machine.
#include "host_fixture.h"

#include "kv7_process.h"

#include <filesystem>

namespace {

class BellProcessTest : public HostTest {};

TEST_F(BellProcessTest, AnErrorRingsWithoutAWordOnTheConsole)
{
    const struct {
        const char *what, *screen;
    } runs[] = {{"headless", "SCREEN=OFF\n"}, {"with a screen", "SCREEN=\nTITLE=Bell\n"}};
    SetEnv("QT_QPA_PLATFORM", "offscreen");
    std::string script = WriteFile("bell.cmm", "ON ERROR GOTO rang\nNOSUCHCOMMAND\nrang:\nQUIT 5\n");
    for (const auto &run : runs) {
        SCOPED_TRACE(run.what);
        std::string config = WriteFile("run.kv7", "OS=\nHELP=" + std::filesystem::absolute(KV7_BINARY_DIR).string() +
                                                      "/system/pdf\n\n" + run.screen);
        Kv7Process kv7({"-c", config, "-s", script});
        ASSERT_TRUE(kv7.Started());
        EXPECT_EQ(kv7.Wait(), 5) << kv7.Err();
        const std::string err = kv7.Err();
        EXPECT_EQ(err.find('\a'), std::string::npos) << err;
        EXPECT_EQ(err.find("ALSA"), std::string::npos) << err;
        EXPECT_EQ(kv7.Out().find('\a'), std::string::npos) << kv7.Out();
    }
}

} // namespace
