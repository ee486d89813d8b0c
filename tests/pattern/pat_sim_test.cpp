// The stimulus generator's pattern player against kv7sim: the settings
// message's bytes 16 and 17 for every keyword, the commands that INIT, ARM,
// STEP and OFF send, the upload of a compiled program, the states the
// status queries read back, and the STOre lines replayed.
#include <gtest/gtest.h>

#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/host.h"
#include "host/hostfw.h"
#include "instruments/pattern/pat.h"
#include "instruments/stimulus/stg.h"
#include "tests/stimulus/stg_link_fixture.h"
#include "core/windows/win.h"
#include "tools/edit.h"

#include <cstring>
#include <fstream>

namespace {

// Runs command lines against the simulated device and reads back what it received. SetUp swaps in
// a small command table, connects, and clears the recorded messages, so a test sees only what it
// caused itself. Key runs a line, Compile loads a program, and Player, Commands and Query read the
// outcome. BASE_Module is global, which is why TearDown puts its table back.
class PatSimTest : public StgLinkTest {
protected:
    void SetUp() override
    {
        StgLinkTest::SetUp();
        top_[0] = {.kindFlags = CMD_INCLUDE, .arg = {.table = DEVMOD_PrefixTable}};
        top_[1] = {.kindFlags = CMD_INCLUDE, .arg = {.table = STG_Table()}};
        top_[2] = {};
        saved_ = BASE_Module.table;
        BASE_Module.table = top_;
        CBF_InitCommandLine();
        Connect(0x11);
        // A fatal assertion inside Connect would leave only that function, so the failure has to
        // be asked for here.
        if (HasFatalFailure())
            return;
        Clear();
    }
    void TearDown() override
    {
        // top_ is a member and dies with the fixture, so the global pointer must not keep it.
        BASE_Module.table = saved_;
        StgLinkTest::TearDown();
    }

    // Returns the error key, or without one the message text if it starts with '#'. Other messages
    // count as success and give an empty string. Both sources are cleared first, so nothing left
    // by an earlier line is returned.
    std::string Key(const std::string &line)
    {
        MSG_Clear();
        g_cbf.lastErrorKey[0] = '\0';
        std::string key = CBF_ExecuteString(line.c_str()) ? "" : std::string(g_cbf.lastErrorKey);
        if (key.empty())
            key = MSG_Text();
        return key.empty() || key[0] != '#' ? "" : key;
    }

    // Returns a copy, which later commands do not change; call it again after each one.
    SimPattern Player()
    {
        SimPattern p;
        sim->WithDevice([&](SimDevice &d) { p = d.Pattern(); });
        return p;
    }
    void Clear()
    {
        sim->WithDevice([](SimDevice &d) {
            d.Pattern().settings.clear();
            d.ClearStgMessages();
        });
    }
    std::vector<uint8_t> Commands()
    {
        std::vector<uint8_t> out;
        for (const SimPatternSettings &s : Player().settings)
            out.push_back(s.command);
        return out;
    }
    // Compiling also uploads the program and sends INIT, so tests that count commands call Clear
    // after it.
    void Compile(const std::string &text)
    {
        ASSERT_TRUE(PAT_CompileFile(PAT_STIMULUS, text.c_str(), text.size(), "t.pat"));
    }
    // One status query: the run state it leaves.
    int Query()
    {
        EXPECT_TRUE(PAT_QueryStatus());
        return PAT_State(PAT_STIMULUS).run;
    }

    CmdEntry top_[3];
    CmdEntry *saved_ = nullptr;
};

TEST_F(PatSimTest, SettingsBytesOfEveryKeyword)
{
    struct Case {
        const char *line;
        // Byte 16 holds TMode in bits 3 and 4, TSelect in bits 0 to 2 with bit 6 set when one is
        // chosen, and TLatch in bit 5. Byte 17 holds CMode in bits 0 and 1 and CEnable in bits 3
        // and 4. After a reset byte 17 is 0x20 + 0x10 for ALWAYS + 0x04 for stopped, 0x34; CEnable
        // L puts 0x08 in place of 0x10 and gives 0x2C.
        uint8_t byte16, byte17;
    } const cases[] = {
        // After RESet: CENABLE ALWAYS (2), stopped (byte 17 bit 2), bit 5 always.
        {"Pattern.TMode H", 0x00, 0x34},
        {"Pattern.TMode L", 0x08, 0x34},
        {"Pattern.TMode R", 0x10, 0x34},
        {"Pattern.TMode F", 0x18, 0x34},
        {"Pattern.TSelect OFF", 0x00, 0x34},
        {"Pattern.TSelect H4", 0x40, 0x34},
        {"Pattern.TSelect H5", 0x41, 0x34},
        {"Pattern.TSelect H6", 0x42, 0x34},
        {"Pattern.TSelect H7", 0x43, 0x34},
        {"Pattern.TSelect BUSA", 0x46, 0x34},
        {"Pattern.TSelect RESTART", 0x47, 0x34},
        {"Pattern.TLatch ON", 0x20, 0x34},
        {"Pattern.CMode I", 0x00, 0x34},
        {"Pattern.CMode S", 0x00, 0x34},
        {"Pattern.CMode R", 0x00, 0x36},
        {"Pattern.CMode F", 0x00, 0x37},
        {"Pattern.CEnable H", 0x00, 0x24},
        {"Pattern.CEnable L", 0x00, 0x2C},
        {"Pattern.CEnable AL", 0x00, 0x34},
    };
    for (const Case &c : cases) {
        // Starts each row from the defaults, so the two bytes show one keyword alone.
        ASSERT_EQ(Key("Pattern.RESet"), "");
        Clear();
        ASSERT_EQ(Key(c.line), "") << c.line;
        const SimPattern p = Player();
        ASSERT_EQ(p.settings.size(), 1u) << c.line;
        EXPECT_EQ(p.settings[0].command, PAT_CMD_SETTINGS) << c.line;
        EXPECT_EQ(p.settings[0].byte16, c.byte16) << c.line;
        EXPECT_EQ(p.settings[0].byte17, c.byte17) << c.line;
    }
    // While running: byte 16 bit 7, byte 17 bit 2 cleared.
    Compile("SET A:1\n");
    ASSERT_EQ(Key("Pattern.ARM"), "");
    Clear();
    ASSERT_EQ(Key("Pattern.TMode L"), "");
    ASSERT_EQ(Player().settings.size(), 1u);
    // 0x80 for running plus 0x08 for TMode L.
    EXPECT_EQ(Player().settings[0].byte16, 0x88);
    EXPECT_EQ(Player().settings[0].byte17, 0x30);
}

TEST_F(PatSimTest, CommandsOfTheStateMachine)
{
    EXPECT_EQ(Key("Pattern.ARM"), "#pat_nodata");
    EXPECT_TRUE(Commands().empty());
    Compile("SET A:1\n");
    EXPECT_EQ(Commands(), (std::vector<uint8_t>{PAT_CMD_INIT})) << "a compile ends with INIT";
    Clear();
    ASSERT_EQ(Key("Pattern.INIT"), "");
    ASSERT_EQ(Key("Pattern.ARM"), "");
    ASSERT_EQ(Key("Pattern.ARM"), "") << "a second ARM while running sends nothing";
    // INIT sends 4, and the first ARM sends 3 to clear that INIT and then 1 to run.
    EXPECT_EQ(Commands(), (std::vector<uint8_t>{4, 3, 1}));
    Clear();
    ASSERT_EQ(Key("Pattern.OFF"), "");
    ASSERT_EQ(Key("Pattern.OFF"), "");
    ASSERT_EQ(Key("Pattern.STEP"), "");
    // No 3 here, since there was no INIT after the last ARM.
    EXPECT_EQ(Commands(), (std::vector<uint8_t>{0, 1, 2})) << "OFF once; STEP arms, then steps";
    Clear();
    ASSERT_EQ(Key("Pattern.SNAPSHOT"), "");
    // One command sends the whole sequence of OFF, INIT and ARM.
    EXPECT_EQ(Commands(), (std::vector<uint8_t>{0, 4, 3, 1}));
}

TEST_F(PatSimTest, UploadedEntriesEqualTheCompiledOnes)
{
    Compile("STANDBY 0x8000000000000055\nSET A:1 GH:0xBEEF\nDELAY 40000.\nWAIT, SET B:0xFF\nBUSA\n"
            "RPT 200.\nSET \"x\"\n");
    const PatternState &s = PAT_State(PAT_STIMULUS);
    const SimPattern p = Player();
    ASSERT_EQ(p.entries.size(), s.entries.size());
    ASSERT_GT(s.entries.size(), 200u);
    for (size_t i = 0; i < s.entries.size(); ++i) {
        const PatEntry &e = s.entries[i];
        // A delay entry carries its code where the others carry the output word.
        const uint64_t value = (e.flags & PAT_F_DELAY) ? e.code : e.word;
        EXPECT_EQ(p.entries[i], (SimPatternEntry{uint8_t(e.flags), value})) << i;
    }
    EXPECT_EQ(p.standby, 0x8000000000000055u);
    // One message: the standby word, then 9 bytes an entry.
    std::vector<SimStgMessage> uploads;
    sim->WithDevice([&](SimDevice &d) {
        for (const SimStgMessage &m : d.StgMessages())
            if (m.type == 0x3E)
                uploads.push_back(m);
    });
    ASSERT_EQ(uploads.size(), 1u);
    // An entry is one flag byte and eight value bytes. This program has 206: SET, two for the
    // delay, WAIT with SET, BUSA, 200 repeats and STOP, so the message is 144 + 9 + 1854 = 2007
    // bytes long.
    EXPECT_EQ(uploads[0].bytes.size(), 144u + 9 + 9 * s.entries.size());
}

// The simulated player moves on as it is queried, so the number and order of the Query calls are
// part of the test. WAIT holds it at 4 until the trigger is set in the device; then it runs
// through the last SET to STOP.
TEST_F(PatSimTest, StatusQueriesReachEveryRunState)
{
    Compile("SET A:1\nWAIT\nSET A:2\n");
    EXPECT_EQ(Query(), 0) << "stopped";
    EXPECT_STREQ(PAT_State(PAT_STIMULUS).statusText, "          ");
    ASSERT_EQ(Key("Pattern.ARM"), "");
    EXPECT_EQ(Query(), 1) << "running";
    EXPECT_EQ(PAT_State(PAT_STIMULUS).lastStatus & 0x10, 0x10) << "the outputs changed";
    EXPECT_EQ(Query(), 4) << "waiting for the trigger";
    EXPECT_EQ(PAT_StateTexts(PAT_STIMULUS)[4].substr(0, 8), "waiting ");
    EXPECT_EQ(Query(), 4);
    sim->WithDevice([](SimDevice &d) { d.Pattern().trigger = true; });
    EXPECT_EQ(Query(), 1);
    EXPECT_EQ(Query(), 1);
    EXPECT_EQ(Query(), 3) << "ended at STOP";
    ASSERT_EQ(Key("Pattern.OFF"), "");
    ASSERT_EQ(Key("Pattern.INIT"), "");
    ASSERT_EQ(Key("Pattern.STEP"), "");
    EXPECT_EQ(Query(), 2) << "stepped";
}

// The stimulus copy's editor buttons Test and Save+Test compile the text
// edited (the compile ends with INIT, 4), then INIT and ARM it (4, 3, 1);
// a text that does not compile starts nothing and keeps the program held
// before.
TEST_F(PatSimTest, EditorTestButtonsCompileInitAndArm)
{
    // Headless, the editor is the built-in form.
    const std::string name = testing::TempDir() + "pat_button.pat";
    struct Case {
        const char *button;
        const char *text;
        int32_t entries; // held after the press
        uint8_t run;
        std::vector<uint8_t> commands;
    } const cases[] = {
        {"TEST2", "SET A:1\nSET A:2\n", 3, 1, {PAT_CMD_INIT, PAT_CMD_INIT, PAT_CMD_CLEARINIT, PAT_CMD_RUN}},
        {"TEST1", "SET A:3\n", 2, 1, {PAT_CMD_INIT, PAT_CMD_INIT, PAT_CMD_CLEARINIT, PAT_CMD_RUN}},
        {"TEST2", "SET Q:1\n", 2, 0, {}},
    };
    // The rows depend on their order: the third does not compile and must still hold the 2 entries
    // (SET and STOP) of the second.
    for (const Case &c : cases) {
        ASSERT_EQ(Key("Pattern.OFF"), "");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before PROGram opens it.
        std::ofstream(name) << c.text;
        ASSERT_EQ(Key("Pattern.PROGram " + name), "") << c.button;
        ASSERT_TRUE(EDIT_IsEditorWindow(WIN_Current));
        Clear();
        const CmdEntry *button = nullptr;
        for (const CmdEntry *e = PAT_StimulusFileKind.buttons; e->kindFlags != 0; ++e)
            if (e->shortName != nullptr && std::strcmp(e->shortName, c.button) == 0)
                button = e;
        ASSERT_NE(button, nullptr) << c.button;
        button->handler(button->arg.num);
        EXPECT_EQ(PAT_EntryCount(PAT_STIMULUS), c.entries) << c.button << " " << c.text;
        EXPECT_EQ(PAT_State(PAT_STIMULUS).run, c.run) << c.button << " " << c.text;
        EXPECT_EQ(Commands(), c.commands) << c.button << " " << c.text;
        WIN_CloseAll();
        EDIT_FreeAllBuffers();
    }
}

TEST_F(PatSimTest, StoreLinesReplayTheSameSettings)
{
    for (const char *line : {"Pattern.TMode F", "Pattern.TSelect H6", "Pattern.CMode R", "Pattern.CEnable L",
                             "Pattern.TLatch ON"})
        ASSERT_EQ(Key(line), "") << line;
    const std::vector<std::string> lines = PAT_StoreText(PAT_STIMULUS);
    // The last message carries all five settings: byte 16 is 0x18 + 0x42 + 0x20 = 0x7A, byte 17 is
    // 0x20 + 0x08 + 0x04 + 0x02 = 0x2E.
    const SimPatternSettings sent = Player().settings.back();
    // Without the reset the replay would pass on settings that were still in force.
    ASSERT_EQ(Key("Pattern.RESet"), "");
    Clear();
    for (const std::string &line : lines)
        if (!line.empty()) {
            ASSERT_EQ(Key(line), "") << line;
        }
    EXPECT_EQ(PAT_StoreText(PAT_STIMULUS), lines);
    const SimPatternSettings again = Player().settings.back();
    EXPECT_EQ(again.byte16, sent.byte16);
    EXPECT_EQ(again.byte17, sent.byte17);
}

} // namespace
