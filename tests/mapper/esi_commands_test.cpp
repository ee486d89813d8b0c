// The ESI mode's commands through the interpreter without a unit: SYStem
// and its standby mode, Data.Set and COPY on memory no module serves, and
// the lines of STOre's default item, which rebuild the same map, exception
// settings and system line when they run.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/store.h"
#include "core/values/mod.h"
#include "core/windows/win.h"
#include "instruments/eprom/esi.h"
#include "instruments/mapper/map.h"
#include "instruments/mapper/map_region.h"
#include "link/emu.h"
#include "tests/fakehost/fake_host.h"

namespace {

CmdEntry g_top[3];

class EsiCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_top[0] = {.kindFlags = CMD_INCLUDE, .arg = {.table = DEVMOD_PrefixTable}};
        g_top[1] = {.kindFlags = CMD_INCLUDE, .arg = {.table = ESI_Table()}};
        g_top[2] = {};
        host.Start();
        saved_ = BASE_Module.table;
        BASE_Module.table = g_top;
        CBF_InitCommandLine();
        MAP_SetModulesFound(2);
        MAP_ResetMap();
        MAP_Exception() = ExceptionSettings{};
        EMU_ResetErrorState();
        ESI_SetSystem(0);
    }
    void TearDown() override
    {
        BASE_Module.table = saved_;
        MAP_SetModulesFound(0);
        MAP_ResetMap();
        EMU_ResetErrorState();
    }
    std::string Run(const std::string &line)
    {
        MSG_Clear();
        g_cbf.errorFlag = false;
        g_cbf.lastErrorKey[0] = '\0';
        return CBF_ExecuteString(line.c_str()) ? "" : std::string(g_cbf.lastErrorKey);
    }
    // Runs a line whose failure is shown as an error message: its key.
    std::string RunShown(const std::string &line)
    {
        std::string key = Run(line);
        return key.empty() ? std::string(MSG_Text()) : key;
    }
    static std::vector<std::string> Stored()
    {
        static std::vector<std::string> lines;
        lines.clear();
        STORE_SetCallback([](const char *line, void *) { lines.push_back(line); }, nullptr);
        ESI_StoreDefault();
        STORE_SetCallback(nullptr, nullptr);
        return lines;
    }

    fakehost::FakeHost host;
    CmdEntry *saved_ = nullptr;
};

TEST_F(EsiCommandTest, SystemModes)
{
    ASSERT_EQ(Run("SYStem.Mode StandBy"), "");
    EXPECT_TRUE(ESI_Standby());
    EXPECT_STREQ(ESI_SystemStoreLine(), "SYSTEM.MODE STANDBY");
    ASSERT_EQ(Run("SYStem.RESet"), "");
    EXPECT_TRUE(ESI_Standby()); // RESet leaves the standby mode alone
    ASSERT_EQ(Run("SYStem.Down"), "");
    EXPECT_FALSE(ESI_Standby());
    EXPECT_STREQ(ESI_SystemStoreLine(), "SYSTEM.DOWN");
    EXPECT_NE(Run("SYStem.Mode Sideways"), "");
    ASSERT_EQ(Run("SYSTEM.MODE STANDBY"), ""); // the form STOre writes
    EXPECT_TRUE(ESI_Standby());
}

TEST_F(EsiCommandTest, WritesWhereNoModuleServesRaise)
{
    EXPECT_EQ(RunShown("Data.Set 0x100 0x1 0x2"), "#emu_errnomap");
    EMU_ResetErrorState();
    EXPECT_EQ(RunShown("Data.Set 0x100--0x1FF 0x1 /Verify"), "#emu_errnomap");
    EMU_ResetErrorState();
    EXPECT_EQ(RunShown("Data.COPY 0x100--0x1FF 0x180"), "#emu_errnomap");
    EMU_ResetErrorState();
    // An empty data list writes nothing.
    EXPECT_EQ(RunShown("Data.Set 0x100"), "");
    EXPECT_EQ(Run("BOOKMARK whatever comes"), "");
}

TEST_F(EsiCommandTest, AddressTextHooksUseTheAccessPrefix)
{
    DeviceModule *saved = DEVMOD_Current();
    DEVMOD_SetCurrent(&ESI_Module);
    char text[64];
    MOD_AddressToText(text, sizeof text, ParAddress{.type = 1, .address = 0x10, .access = MAP_AccessOfHalf(1)});
    EXPECT_STREQ(text, "E1L:0x10");
    MOD_AddressToText(text, sizeof text, ParAddress{.type = 1, .address = 0xABC, .access = MAP_ACCESS_TARGET});
    EXPECT_STREQ(text, "  C:0xABC");
    MOD_AddressRangeToText(text, sizeof text, ParAddress{.type = 1, .address = 0x100, .access = MAP_AccessOfHalf(4)},
                           ParAddress{.type = 1, .address = 0x1FF, .access = MAP_AccessOfHalf(4)});
    EXPECT_STREQ(text, "E2H:0x100--0x1FF");
    DEVMOD_SetCurrent(saved);
}

TEST_F(EsiCommandTest, LoadAndSaveNeedMappedMemory)
{
    host.files["/work/in.bin"] = "abc";
    EXPECT_EQ(RunShown("Data.LOAD.Binary /work/in.bin 0x100"), "#emu_errnomap");
    EMU_ResetErrorState();
    EXPECT_EQ(RunShown("Data.LOAD.Binary /work/in.bin 0x100 /Verify"), "#emu_errnomap");
    EMU_ResetErrorState();
    EXPECT_EQ(RunShown("Data.SAVE.Binary /work/out.bin"), "#emu_errnomap");
    EXPECT_NE(Run("Data.LOAD.NoSuchFormat /work/in.bin"), "");
    // Without a format word the file's format is recognised: these bytes
    // are none, an Intel hex record is (and then finds nothing mapped).
    EMU_ResetErrorState();
    EXPECT_EQ(RunShown("Data.LOAD /work/in.bin"), "#load_unknownformat");
    host.files["/work/in.hex"] = ":0400000001020304F2\n:00000001FF\n";
    EMU_ResetErrorState();
    EXPECT_EQ(RunShown("Data.LOAD /work/in.hex /Verify"), "#emu_errnomap");
    EXPECT_NE(Run("Data.LOAD.Binary /work/in.bin 0x100 /Sideways"), "");
}

// Formats the simulator cannot load or save are still words of the LOAD
// and SAVE tables: known but locked. In SAVE the load-only listings and the
// object-file rows other than OMF are hidden, so their words are unknown.
TEST_F(EsiCommandTest, FormatsWithoutLoaderOrSaverAreLocked)
{
    host.files["/work/in.bin"] = "abc";
    const struct {
        const char *line;
        const char *key;
    } rows[] = {
        {"Data.LOAD.ELF /work/in.bin", "##cbf_lockcomm"},
        {"Data.LOAD.E /work/in.bin", "##cbf_lockcomm"},
        {"Data.LOAD.DAB /work/in.bin", "##cbf_lockcomm"},
        {"Data.LOAD.OMF /work/in.bin", "##cbf_lockcomm"},
        {"Data.LOAD.SMAC /work/in.bin", "##cbf_lockcomm"},
        {"Data.SAVE.DAB /work/out.bin", "##cbf_lockcomm"},
        {"Data.SAVE.BDX /work/out.bin", "##cbf_lockcomm"},
        {"Data.SAVE.OMF /work/out.bin", "##cbf_lockcomm"},
        {"Data.SAVE.TEKHEX /work/out.bin", "##cbf_invcomm"},
        {"Data.SAVE.OH /work/out.bin", "##cbf_invcomm"},
        {"Data.SAVE.SYM /work/out.bin", "##cbf_invcomm"},
        {"Data.SAVE.ELF /work/out.bin", "##cbf_invcomm"},
        {"Data.LOAD.NoSuchFormat /work/in.bin", "##cbf_invcomm"},
    };
    for (const auto &r : rows) {
        EMU_ResetErrorState();
        EXPECT_EQ(Run(r.line), r.key) << r.line;
    }
    // The rows around them still run.
    host.files["/work/in.hex"] = ":0400000001020304F2\n:00000001FF\n";
    EMU_ResetErrorState();
    EXPECT_EQ(RunShown("Data.LOAD.IntelHex /work/in.hex"), "#emu_errnomap");
    EMU_ResetErrorState();
    EXPECT_EQ(RunShown("Data.SAVE.CCSDAT /work/out.bin"), "#emu_errnomap");
}

// Each format group takes its own option words after the file name; LOAD
// also the simulator's /Verify and /NoVerify. Only parsed: nothing runs.
TEST_F(EsiCommandTest, ImageOptionsByFormat)
{
    struct Case {
        const char *command;
        bool parses;
    } const cases[] = {
        {"Data.LOAD.Binary f.bin 0x100 /OFFSET 0x10 /UNZIP /Verify", true},
        {"Data.LOAD.Binary f.bin /SKIP 0x10", true},
        {"Data.LOAD.Binary f.bin /OFFSET", true}, // empty: the format's own
        {"Data.LOAD.Binary f.bin /ZIP", false},
        {"Data.SAVE.Binary f.bin 0x0--0xFF /ZIP /APPEND", true},
        {"Data.SAVE.Binary f.bin /A", true},
        {"Data.SAVE.Binary f.bin /Verify", false},
        {"Data.SAVE.Binary f.bin /UNZIP", false},
        {"Data.LOAD.PureHex f.hex 0x100 /OFFSET 0x2 /NoVerify", true},
        {"Data.LOAD.PureHex f.hex /UNZIP", false},
        {"Data.SAVE.PureHex f.hex 0x0--0xF", true},
        {"Data.SAVE.PureHex f.hex /OFFSET 0x2", false},
        {"Data.LOAD.IntelHex f.hex /NOCOMBINE /ADDR32 /TYPE5 /RECORDLEN 0x20 /OFFSET 0x100 /Verify", true},
        {"Data.LOAD.IntelHex f.hex /COMBINE /ADDR16 /ADDR24 /TYPE4", true},
        {"Data.LOAD.IntelHex f.hex 0x100", false}, // its records carry the addresses
        {"Data.LOAD.IntelHex f.hex /APPEND", false},
        {"Data.SAVE.IntelHex f.hex 0x0--0xFF /RECORDLEN 0x10 /TYPE4", true},
        {"Data.SAVE.IntelHex f.hex /Verify", false},
        {"Data.LOAD.S3Record f.s3 /RECORDLEN 0x10 /OFFSET 0x4 /A /Verify", true},
        {"Data.LOAD.S3Record f.s3 0x100", false},
        {"Data.LOAD.TekHex f.tek /OFFSET 0x4", true},
        {"Data.SAVE.S1Record f.s1 0x0--0xFF /APPEND /RECORDLEN 0x8", true},
        {"Data.SAVE.S2Record f.s2 /ZIP", false},
        {"Data.LOAD.AsciiHex f.txt 0x0 /OFFSET 0x2 /Verify", true},
        {"Data.LOAD.AsciiHex f.txt /OFFSET 0x2 /OFFSET 0x3", false}, // one word of its own
        {"Data.LOAD.AsciiHex f.txt /Verify /NoVerify", true},
        {"Data.SAVE.AsciiOct f.txt 0x0--0xF /OFFSET 0x1", true},
        {"Data.SAVE.AsciiOct f.txt /Verify", false},
        {"Data.LOAD.CCSDAT f.dat 0x0 /OFFSET 0x1", true},
        {"Data.LOAD f.bin", true},
        {"Data.LOAD f.bin /Verify", true},
        {"Data.LOAD f.bin /OFFSET 0x1", false},
        {"Data.SAVE f.bin /Verify", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CBF_CheckCommandText(c.command), c.parses ? 1 : 0) << c.command;
}

// No counter is available: every Count command answers locked, and the
// Count item of STOre is taken (not the default) and writes nothing.
TEST_F(EsiCommandTest, CountIsLockedWithoutACounter)
{
    for (const char *line : {"Count", "Count.state", "Count.Mode Frequency", "Count.Gate 1.s", "Count.GO",
                             "Count.Init", "Count.AutoInit ON", "Count.OUT OFF", "Count.RESet", "Count.Select"})
        EXPECT_EQ(Run(line), "##cbf_lockcomm") << line;
    ASSERT_EQ(Run("STOre /work/count.cmm Count /NoDate"), "");
    ASSERT_EQ(host.files.count("/work/count.cmm"), 1u);
    EXPECT_EQ(host.files["/work/count.cmm"].find("MAP.RESet"), std::string::npos) << host.files["/work/count.cmm"];
    ASSERT_EQ(Run("STOre /work/default.cmm /NoDate"), "");
    EXPECT_NE(host.files["/work/default.cmm"].find("MAP.RESet"), std::string::npos);
}

// A word typed at the ESI prompt is looked up in the ESI table first and
// in the main mode's table only when the ESI table lacks it. Apart from the
// STOre commands, which the ESI mode has with the main mode's items and its
// own, no ESI word may hide a main-mode command.
TEST(EsiTable, HidesNoMainModeCommandButTheStoreCommands)
{
    std::set<std::string> top;
    std::function<void(const CmdEntry *, int)> walk = [&](const CmdEntry *table, int depth) {
        if (table == nullptr || depth > 8)
            return;
        for (const CmdEntry *e = table;; ++e) {
            if (e->kindFlags == 0) {
                walk(e->arg.table, depth + 1); // a chained table
                return;
            }
            if (CBF_Kind(e) == CMD_INCLUDE) {
                walk(e->arg.table, depth + 1);
                continue;
            }
            for (const char *name : {e->shortName, e->longName})
                if (name != nullptr && *name != '\0')
                    top.insert(name);
        }
    };
    walk(BASE_TopLevelTable, 0);
    ASSERT_GT(top.size(), 50u);
    std::set<std::string> hidden;
    for (const CmdEntry *e = ESI_Table(); e->kindFlags != 0; ++e)
        for (const char *name : {e->shortName, e->longName})
            if (name != nullptr && top.count(name))
                hidden.insert(name);
    EXPECT_EQ(hidden, (std::set<std::string>{"ASTO", "AUTOSTORE", "CLIPSTORE", "CSTO", "STO", "STORE"}));
}

TEST_F(EsiCommandTest, DumpOptions)
{
    ASSERT_EQ(Run("Data 0x0 /COLumns 200. /Byte"), "");
    EXPECT_EQ(ESI_LastDumpOptions().columns, 200);
    EXPECT_EQ(ESI_LastDumpOptions().formatIndex, 1);
    ASSERT_EQ(Run("Data /Long /NoAscii"), "");
    EXPECT_EQ(ESI_LastDumpOptions().columns, -1);
    EXPECT_EQ(ESI_LastDumpOptions().formatIndex, 3);
    EXPECT_EQ(ESI_LastDumpOptions().unitBytes, 4);
    EXPECT_EQ(ESI_LastDumpOptions().charsPerUnit, 9);
    EXPECT_FALSE(ESI_LastDumpOptions().ascii);
    ASSERT_EQ(Run("Data 0x10 /Word /COLumns 0"), "");
    EXPECT_EQ(ESI_LastDumpOptions().columns, -1);
    EXPECT_EQ(ESI_LastDumpOptions().unitBytes, 2);
    EXPECT_NE(Run("Data 0x10 /Sideways"), "");
}

TEST_F(EsiCommandTest, DumpWindowShowsMemoryItReads)
{
    ASSERT_EQ(Run("Data 0x10 /Long /COLumns 4"), "");
    WinRecord *w = WIN_Current;
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->cb.draw(w), 1);
    // No module serves the addresses: the fill word DE AD DE AD of every
    // unserved read, a Long showing its highest byte first.
    std::string row;
    for (int c = 0; c < 48; ++c)
        row += char(w->Cell(w->fixedCols + c, w->fixedRows) & 0xFF);
    EXPECT_EQ(row, "  C:00000010 ADDEADDE ADDEADDE ADDEADDE ADDEADDE") << row;
    auto firstRow = [&] {
        w->cb.draw(w);
        std::string text;
        for (int c = 0; c < 12; ++c)
            text += char(w->Cell(w->fixedCols + c, w->fixedRows) & 0xFF);
        return text;
    };
    // Scrolling moves by whole lines of 16 bytes, not below 0.
    WIN_PanDY = 2;
    EXPECT_EQ(w->cb.scroll(w), 2);
    EXPECT_EQ(firstRow(), "  C:00000030");
    WIN_PanDY = -10;
    EXPECT_EQ(w->cb.scroll(w), 2);
    EXPECT_EQ(firstRow(), "  C:00000000");
    WIN_PanDY = -1;
    EXPECT_EQ(w->cb.scroll(w), 1);
}

TEST(EsiDumpHeader, OffsetDigitsOverEveryByte)
{
    DumpOptions byte{.columns = 4};
    EXPECT_EQ(ESI_DumpHeaderText(byte, 0, 4), "    address   0  1  2  3 0123");
    DumpOptions lng{.columns = 2, .formatIndex = 3, .unitBytes = 4, .charsPerUnit = 9};
    EXPECT_EQ(ESI_DumpHeaderText(lng, 0x18, 2), "    address   B A 9 8  F E D C 89ABCDEF");
    DumpOptions text{.ascii = true, .formatIndex = 0};
    EXPECT_EQ(ESI_DumpHeaderText(text, 0, 2), "    address  01");
}

TEST(EsiDumpClick, SetCommandOfTheUnitUnderThePointer)
{
    DumpOptions lng{.columns = 4, .formatIndex = 3, .unitBytes = 4, .charsPerUnit = 9};
    DumpOptions byte{};
    ParAddress c{.type = 1, .address = 0x10, .access = MAP_ACCESS_TARGET};
    ParAddress e1l{.type = 1, .address = 0x10, .access = MAP_AccessOfHalf(1)};
    struct Case {
        const DumpOptions *options;
        const ParAddress *start;
        int row, col;
        const char *text;
        int cursor;
    } const cases[] = {
        // The address column is 12 characters and a blank.
        {&lng, &c, 0, 13, "D.S C:0x10 %Long %LE ", 21},
        {&lng, &c, 0, 21, "D.S C:0x10 %Long %LE ", 21},
        {&lng, &c, 1, 22, "D.S C:0x24 %Long %LE ", 21},
        {&lng, &c, 0, 49 + 5, "D.S C:0x15 \"\" ", 12},
        {&lng, &c, 0, 49 + 16, "", 0},
        {&lng, &c, 0, 5, "", 0},
        {&byte, &c, 0, 19, "D.S C:0x12 ", 11},
        {&byte, &e1l, 2, 13, "D.S E1L:0x30 ", 13},
    };
    for (const Case &k : cases) {
        int cursor = 0;
        EXPECT_EQ(ESI_DumpSetCommand(*k.options, *k.start, k.row, k.col, 80, &cursor), k.text) << k.col;
        if (*k.text) {
            EXPECT_EQ(cursor, k.cursor) << k.text;
        }
    }
}

TEST(EsiDumpClick, UnitColumnsUnderThePointer)
{
    DumpOptions lng{.columns = 4, .formatIndex = 3, .unitBytes = 4, .charsPerUnit = 9};
    struct Case {
        int col;
        bool hit;
        int from, to;
    } const cases[] = {
        {12, false, 0, 0}, {13, true, 13, 20}, {20, true, 13, 20}, {21, false, 0, 0},
        {22, true, 22, 29}, {49, true, 49, 49}, {64, true, 64, 64}, {65, false, 0, 0},
    };
    for (const Case &c : cases) {
        int from = 0, to = 0;
        EXPECT_EQ(ESI_DumpUnitColumns(lng, 4, c.col, &from, &to), c.hit) << c.col;
        if (c.hit) {
            EXPECT_EQ(from, c.from) << c.col;
            EXPECT_EQ(to, c.to) << c.col;
        }
    }
}

TEST_F(EsiCommandTest, StoreDefaultRebuildsTheSameState)
{
    ASSERT_EQ(Run("MAP.ROM 0x1000--0x1FFF"), "");
    ASSERT_EQ(Run("MAP.BUS16 0x1000--0x1FFF"), "");
    ASSERT_EQ(Run("eXception.NMIPOL +"), "");
    ASSERT_EQ(Run("SYStem.Mode StandBy"), "");
    std::vector<std::string> stored = Stored();
    ASSERT_GE(stored.size(), 8u);
    EXPECT_EQ(stored.front(), "MAP.RESet");
    EXPECT_EQ(stored[stored.size() - 2], "SYSTEM.MODE STANDBY");
    EXPECT_EQ(stored.back(), "");
    EXPECT_NE(std::find(stored.begin(), stored.end(), "eXception.NMIPOL +"), stored.end());

    ASSERT_EQ(Run("RESet"), "");
    ASSERT_EQ(Run("eXception.RESet"), "");
    ASSERT_EQ(Run("SYStem.Down"), "");
    EXPECT_NE(Stored(), stored);
    for (const std::string &line : stored) {
        if (!line.empty()) {
            ASSERT_EQ(Run(line), "") << line;
        }
    }
    EXPECT_EQ(Stored(), stored);
}

} // namespace
