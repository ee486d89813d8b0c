// The screen update outside the main loop: which script statements ask for
// it, and that each pass counts the command counter and sends the display
// packet.
#include "tests/script/script_fixture.h"

#include "core/interp/main.h"
#include "core/windows/win.h"

#include <string>

using namespace scripttest;

namespace {

TEST_F(ScriptTest, StatementsThatUpdateTheScreen)
{
    struct Row {
        const char *script;
        uint32_t passes;
    } rows[] = {
        {"PRINT 1\nPRINT 2\n", 0},
        {"SCREEN.OFF\nPRINT 1\nSCREEN.display\nPRINT 2\n", 1},
        // Every step of the script: its three statements and the end of the file.
        {"SCREEN.ALways\nPRINT 1\nPRINT 2\n", 4},
    };
    for (const Row &r : rows) {
        const uint32_t before = WIN_UpdateScreenPasses;
        Run(r.script);
        EXPECT_EQ(WIN_UpdateScreenPasses - before, r.passes) << r.script;
    }
}

TEST_F(ScriptTest, AnUpdatePassCountsAndSendsThePacket)
{
    for (int32_t mode : {WIN_UPDATE_PENDING, WIN_UPDATE_AFTER_INPUT}) {
        const uint32_t counter = MAIN_CommandCounter;
        const size_t packets = host.displayPackets.size();
        WIN_UpdateScreen(mode);
        EXPECT_EQ(MAIN_CommandCounter, counter + 1) << mode;
        EXPECT_EQ(host.displayPackets.size(), packets + 1) << mode;
    }
}

} // namespace
