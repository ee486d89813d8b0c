// The hidden service commands as typed, through the fake host and the real
// top-level table: the DIAG dispatcher, its results and the service switch,
// UDIAG, TDIAG, the file-layer test blocks, and the host's reading of the
// service codes from the settings file.
#include "link/diag.h"

#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/history.h"
#include "core/interp/host.h"
#include "core/interp/mem.h"
#include "core/values/par.h"
#include "core/windows/win.h"
#include "host/hostfw.h"
#include "host/platform/platform.h"
#include "remote/logger.h"
#include "tests/fakehost/fake_host.h"
#include "tests/link/service_codes_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Call {
    uint32_t code, a1, a2, a3;
    bool operator==(const Call &) const = default;
};
// The handlers are plain functions without an object, so what they record has to live at file
// scope. SetUp empties both lists for each test.
std::vector<Call> g_calls;
std::vector<std::string> g_logged;

// Records its call and leaves code + n in result word n.
void Recording(uint32_t code, uint32_t a1, uint32_t a2, uint32_t a3)
{
    g_calls.push_back({code, a1, a2, a3});
    // The step of 0x11 makes the words distinct: code 0x100 leaves 0x100, 0x111, 0x122 and 0x133,
    // so a mixed-up index shows in the value.
    for (int n = 0; n < DIAG_RESULTS; ++n)
        DIAG_SetResultWord(n, code + uint32_t(n) * 0x11);
}

// Code 0x77 lets a second of fake time pass plus the argument in us.
void Slow(uint32_t code, uint32_t a1, uint32_t, uint32_t)
{
    // Time moves only because the handler advances the fake clock, so the measured duration is
    // exact and the test does not wait.
    if (code == 0x77)
        fakehost::FakeHost::Current().micros += 1'000'000 + a1;
}

// Leaves a word only for code 2.
void OnlyTwo(uint32_t code, uint32_t, uint32_t, uint32_t)
{
    // For other codes the result words are left alone. Whatever they hold after such a call is
    // therefore the dispatcher's doing, not the handler's.
    if (code == 2)
        DIAG_SetResultWord(0, 0xAB);
}

class DiagCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        soundWas_ = WIN_SoundEnabled;
        HOST_AllocRequestBuffers();
        FILE_InitLayer();
        WIN_Init();
        DEVMOD_ResetList();
        CBF_InitCommandLine();
        MEM_TempTableInit();
        MSG_Clear();
        LOGGER_Reset();
        DIAG_Reset();
        g_calls.clear();
        g_logged.clear();
        // Log lines go to the global list. TearDown takes the sink away again before it resets the
        // logger, so later tests do not write into it.
        LOGGER_Sink = [](const char *line) { g_logged.push_back(line); };
    }
    void TearDown() override
    {
        LOGGER_Sink = nullptr;
        LOGGER_Reset();
        DIAG_Reset();
        MEM_TempFreeAll();
        WIN_CloseAll();
        FILE_InitLayer();
        DEVMOD_ResetList();
        ERR_TrapNesting = 0;
        // The window system's start turns the beep on; the suites after
        // this one raise errors without a host.
        WIN_SoundEnabled = soundWas_;
    }

    // Runs a line; the message line afterwards without the literal prefix.
    std::string Run(const std::string &line)
    {
        // An empty result means that this line left no message, since the previous text is removed
        // before it runs.
        MSG_Clear();
        CBF_ExecuteString(line.c_str());
        MEM_TempFreeAll();
        std::string text = MSG_Text();
        return text.rfind("!!", 0) == 0 || text.rfind("!#", 0) == 0 ? text.substr(2) : text;
    }

    static int64_t Value(const std::string &expression)
    {
        // Fills the command buffer by hand and starts the parser at its beginning. The zero fill
        // ends the text, as the copy stops one byte short of the buffer's size.
        std::memset(g_cbf.cmdBuf, 0, sizeof g_cbf.cmdBuf);
        std::memcpy(g_cbf.cmdBuf, expression.data(), std::min(expression.size(), sizeof g_cbf.cmdBuf - 1));
        g_cbf.line = g_cbf.cmdBuf;
        g_cbf.cursor = 0;
        g_cbf.execFlag = CBF_EXEC_LINE;
        try {
            PAR_StdParameter(PAR_HEX | PAR_INTEGER, 0);
            return PAR_Result.value.i;
        } catch (const ErrUnwind &e) {
            ADD_FAILURE() << expression << ": " << e.key;
            return INT64_MIN;
        }
    }

    // The host answers the service-code request with these codes.
    void HostHasCodes(uint32_t code, uint32_t a1, uint32_t a2, uint32_t a3)
    {
        // The codes are captured by value because the answer is asked for later, when this
        // function's arguments are gone. Other requests return false, which leaves them
        // unanswered.
        host.driverAnswers = [=](uint8_t row, uint8_t request, const std::vector<uint8_t> &, std::vector<uint8_t> &data) {
            if (row != 0 || request != 41)
                return false;
            data.assign(16, 0);
            // Packs the code and its three arguments into the 16 bytes in that order, four bytes
            // each.
            for (int i = 0; i < 4; ++i)
                HOST_PutU32(data.data() + 4 * i, std::array<uint32_t, 4>{code, a1, a2, a3}[size_t(i)]);
            return true;
        };
    }

    fakehost::FakeHost host;
    bool soundWas_ = false;
};

TEST_F(DiagCommandTest, DiagAloneCallsEveryHandlerWithCodeOneAndPrintsTheBanner)
{
    DIAG_RegisterHandler(Recording);
    DIAG_RegisterHandler(OnlyTwo);
    EXPECT_EQ(Run("DIAG"), "");
    // Without arguments the code is 1 and the rest are 0. The banner appears once although two
    // handlers are registered, so it does not come from the handlers.
    EXPECT_EQ(g_calls, (std::vector<Call>{{1, 0, 0, 0}}));
    EXPECT_EQ(g_logged, (std::vector<std::string>{
                            "=== Diag Command Help ===",
                            "Do not execute unless explicitly requested by Wendelmark.",
                            "DIAG commands may crash your system if used incorrectly.",
                            "Never use DIAG commands in any script, they may change without notice.",
                        }));

    g_logged.clear();
    EXPECT_EQ(Run("DIAG 0x10 2 3 4"), "");
    EXPECT_EQ(g_calls.back(), (Call{0x10, 2, 3, 4}));
    EXPECT_TRUE(g_logged.empty()) << "the banner belongs to code 1 only";
    // The option ends the argument list: its 3 is stored as the area and must not turn up as the
    // second argument, which stays 0 like the third.
    EXPECT_EQ(Run("DIAG 0x10 5 /AREA 3"), "");
    EXPECT_EQ(g_calls.back(), (Call{0x10, 5, 0, 0}));
    EXPECT_EQ(DIAG_Area(), 3);
}

TEST_F(DiagCommandTest, NoBannerWithoutHandlers)
{
    EXPECT_EQ(Run("DIAG"), "");
    EXPECT_TRUE(g_logged.empty());
}

TEST_F(DiagCommandTest, DiagValueSelectsTheResultWord)
{
    DIAG_RegisterHandler(Recording);
    ASSERT_EQ(Run("DIAG 0x100"), "");
    // The numbering starts at 1, so 2 selects the second word. A number outside 1 to 4 falls back
    // to the first: 5, 7, 0 and -1 all give 0x100.
    const struct {
        const char *expression;
        int64_t word;
    } cases[] = {
        {"DIAG.VALUE(1)", 0x100}, {"DIAG.VALUE(2)", 0x111}, {"DIAG.VALUE(3)", 0x122},
        {"DIAG.VALUE(4)", 0x133}, {"DIAG.VALUE(5)", 0x100}, {"DIAG.VALUE(7)", 0x100},
        {"DIAG.VALUE(0)", 0x100}, {"DIAG.VALUE(-1)", 0x100},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Value(c.expression), c.word) << c.expression;
}

TEST_F(DiagCommandTest, EveryDiagClearsTheResultsFirst)
{
    DIAG_RegisterHandler(OnlyTwo);
    ASSERT_EQ(Run("DIAG 2"), "");
    EXPECT_EQ(Value("DIAG.VALUE(1)"), 0xAB);
    // Number and text are set directly because no handler here does so. Code 3 makes OnlyTwo write
    // nothing, which leaves the clearing as the only thing that can empty all three kinds of
    // result.
    DIAG_SetResultNumber(1, 99);
    DIAG_SetResultText(3, "left over");
    ASSERT_EQ(Run("DIAG 3"), "");
    EXPECT_EQ(Value("DIAG.VALUE(1)"), 0);
    EXPECT_EQ(DIAG_ResultNumber(1), 0);
    EXPECT_EQ(Value("DIAG.VALUE.STRing.LENgth(3)"), 0);
}

TEST_F(DiagCommandTest, ServiceCodesSwitchServiceAccess)
{
    HostHasCodes(0xC0DE, 1, 2, 3);
    // The rows build on each other, as the switch keeps its state between lines. Only the right
    // code with all three arguments turns it on; the same code with others, or with arguments left
    // out, turns it off, and a different code leaves it as it was.
    const struct {
        const char *line;
        bool enabled;
    } steps[] = {
        {"DIAG 0xC0DE 1 2 4", false},
        {"DIAG 0xC0DE 1 2 3", true},
        {"DIAG 0x10 0 0 0", true},  // another code leaves it
        {"DIAG 0xC0DE 1 2", false}, // the same code, other arguments
        {"DIAG 0xC0DE 1 2 3", true},
        {"DIAG 0xC0DE", false},
    };
    for (const auto &s : steps) {
        EXPECT_EQ(Run(s.line), "");
        EXPECT_EQ(DIAG_ServiceEnabled(), s.enabled) << s.line;
    }
}

TEST_F(DiagCommandTest, WithoutCodesServiceAccessNeverSwitchesOn)
{
    // The host gives no codes here. All zeros and all ones are tried because unset codes could
    // easily compare equal to one of them.
    for (const char *line : {"DIAG 0 0 0 0", "DIAG", "DIAG 0xFFFFFFFF 0xFFFFFFFF 0xFFFFFFFF 0xFFFFFFFF"}) {
        EXPECT_EQ(Run(line), "");
        EXPECT_FALSE(DIAG_ServiceEnabled()) << line;
    }
}

TEST_F(DiagCommandTest, ALineCarryingTheServiceCodeIsNotLogged)
{
    HostHasCodes(0xC0DE, 1, 2, 3);
    HIST_Clear();
    CBF_ExecuteRecalledLine("DIAG 0x10 1 2 3");
    // The arguments are wrong on purpose: the code alone is enough to keep a line out of the
    // history, so a mistyped attempt does not reveal it either.
    CBF_ExecuteRecalledLine("DIAG 0xC0DE 9 9 9");
    EXPECT_TRUE(CBF_CommandState() & CBF_STATE_NOT_LOGGED);
    ASSERT_NE(HIST_CommandAt(0), nullptr);
    EXPECT_STREQ(HIST_CommandAt(0), "::DIAG 0x10 1 2 3") << "the code line left no trace";
    // The next higher code is an ordinary one. It must be recorded again, which shows that the
    // flag belongs to a single line and is not left set.
    CBF_ExecuteRecalledLine("DIAG 0xC0DF 1 2 3");
    EXPECT_FALSE(CBF_CommandState() & CBF_STATE_NOT_LOGGED);
    EXPECT_STREQ(HIST_CommandAt(0), "::DIAG 0xC0DF 1 2 3");
}

TEST_F(DiagCommandTest, ServiceCodeTexts)
{
    // Blanks around the numbers are accepted, and a leading 0 means octal, so 010 is 8. A value of
    // 0x100000000 no longer fits 32 bits and is refused rather than cut to 0, as are a sign,
    // trailing characters and a count other than four.
    const struct {
        const char *text;
        bool valid;
        DiagServiceCodes codes;
    } cases[] = {
        {"1,2,3,4", true, {1, 2, 3, 4}},
        {" 0x10 , 0X20,010 ,0xFFFFFFFF", true, {0x10, 0x20, 8, 0xFFFFFFFF}},
        {"1,2,3,0x100000000", false, {}},
        {"1,2,3", false, {}},
        {"1,2,3,4,5", false, {}},
        {"1,2,3,4x", false, {}},
        {"-1,2,3,4", false, {}},
        {"", false, {}},
        {"a,b,c,d", false, {}},
    };
    for (const auto &c : cases) {
        // Starts with values that no valid row expects in full, so a parser that reports success
        // without storing anything is caught. After a failure the contents are not checked.
        DiagServiceCodes out{7, 7, 7, 7};
        EXPECT_EQ(DIAG_ParseServiceCodes(c.text, &out), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(out.code, c.codes.code) << c.text;
            EXPECT_EQ(out.a1, c.codes.a1) << c.text;
            EXPECT_EQ(out.a2, c.codes.a2) << c.text;
            EXPECT_EQ(out.a3, c.codes.a3) << c.text;
        }
    }
}

TEST_F(DiagCommandTest, UdiagWithoutWindowRaisesItsText)
{
    WIN_Current = nullptr;
    EXPECT_EQ(Run("UDIAG"), "diag.nowindow");
    EXPECT_EQ(Run("UDIAG 4"), "diag.nowindow");
}

TEST_F(DiagCommandTest, TdiagTimesTheCommandOnlyWhenExecuted)
{
    DIAG_RegisterHandler(Slow);
    // 0xEA is 234, so the clock advances by 1,000,234 microseconds. The message shows that as
    // milliseconds with three decimals, and DIAG.TDIAG returns the microseconds.
    EXPECT_EQ(Run("TDIAG DIAG 0x77 0xEA"), "1000.234 msec.");
    EXPECT_EQ(Value("DIAG.TDIAG()"), 1'000'234);
    EXPECT_EQ(CBF_CheckCommandText("TDIAG DIAG 0x77 5"), 1);
    EXPECT_EQ(Value("DIAG.TDIAG()"), 1'000'234) << "a line only checked keeps the time";
    EXPECT_EQ(Run("TDIAG DIAG 0x77 7"), "1000.007 msec.");
    EXPECT_EQ(Value("DIAG.TDIAG()"), 1'000'007);
}

// ---- Test blocks ---------------------------------------------------------------

TEST_F(DiagCommandTest, TestBlocksCarryTheirIndexThreeTimes)
{
    ASSERT_EQ(Run("FDIAGW blocks.bin 3"), "");
    const std::string &file = host.files["/work/blocks.bin"];
    ASSERT_EQ(file.size(), 3u * 16384u);
    // The second block has index 1: eight hex digits at its start, the same number as four bytes
    // with the low one first at offset 8, and the digits once more in the last eight bytes.
    const std::string second = file.substr(16384, 16384);
    EXPECT_EQ(second.substr(0, 8), "00000001");
    EXPECT_EQ(second.substr(8, 4), std::string("\x01\x00\x00\x00", 4));
    EXPECT_EQ(second.substr(16384 - 8), "00000001");
    EXPECT_EQ(Run("FDIAGR blocks.bin"), "");
    ASSERT_EQ(Run("FDIAGWF direct.bin 2"), "");
    EXPECT_EQ(host.files["/work/direct.bin"], file.substr(0, 2 * 16384));
}

TEST_F(DiagCommandTest, FdiagrFindsTheFirstBadBlock)
{
    ASSERT_EQ(Run("FDIAGW blocks.bin 3"), "");
    const std::string good = host.files["/work/blocks.bin"];
    // Only the four binary bytes at offset 8 are compared, so changed text digits pass while a
    // change in the index's top byte, at offset 11, fails. A short last block needs 12 bytes to
    // hold its index; with 11 it is an error. An empty file has no block that could be wrong.
    const struct {
        const char *name;
        std::string file;
        const char *message;
    } cases[] = {
        {"second index 5", std::string(good).replace(16384 + 8, 4, std::string("\x05\x00\x00\x00", 4)),
         "verify error"},
        {"third index's top byte", std::string(good).replace(2 * 16384 + 11, 1, "\x01"), "verify error"},
        {"only the text digits differ", std::string(good).replace(16384, 8, "FFFFFFFF"), ""},
        {"a last block of 12 bytes", good + good.substr(0, 12).replace(8, 4, std::string("\x03\x00\x00\x00", 4)),
         ""},
        {"a last block of 11 bytes", good + good.substr(0, 11), "verify error"},
        {"empty", "", ""},
    };
    for (const auto &c : cases) {
        host.files["/work/patched.bin"] = c.file;
        EXPECT_EQ(Run("FDIAGR patched.bin"), c.message) << c.name;
    }
    EXPECT_EQ(host.openFiles, 0) << "every stream is closed again";
}

TEST_F(DiagCommandTest, FdiagrOfAMissingFileRaisesTheFileError)
{
    // Only the presence of a message is checked, not its wording, together with the fact that the
    // failed open leaves no stream behind.
    EXPECT_NE(Run("FDIAGR missing.bin"), "");
    EXPECT_EQ(host.openFiles, 0);
}

// ---- The host's side: codes from the settings file -------------------------------

class ServiceCodesHostTest : public ServiceSettingsTest {
protected:
    // The reply data of the request.
    static std::vector<uint8_t> Ask() { return AskCodes({}); }
};

TEST_F(ServiceCodesHostTest, CodesComeOnlyFromAFileOnlyItsOwnerReads)
{
    // The key stands on the second line, so the reader has to get past an unrelated setting first.
    // The four numbers come back as 32-bit words with the low byte first.
    const std::string line = "open.txt=cat\ndiag.service=0x10,2,3,0xFFFFFFFF\n";
    const std::vector<uint8_t> codes = {0x10, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    const struct {
        const char *name;
        std::string text;
        mode_t mode;
        std::vector<uint8_t> reply;
    } cases[] = {
        {"owner only", line, 0600, codes},
        {"owner read only", line, 0400, codes},
        {"group may read", line, 0640, {}},
        {"others may read", line, 0604, {}},
        {"group may write", line, 0620, {}},
        {"no key", "open.txt=cat\n", 0600, {}},
        {"three numbers", "diag.service=1,2,3\n", 0600, {}},
    };
    // The same text is accepted with mode 0600 or 0400 and gives an empty reply as soon as a group
    // or other bit is set. A missing key and an incomplete list give the same empty reply, so the
    // caller cannot tell the reasons apart.
    for (const auto &c : cases) {
        WriteSettings(c.text, c.mode);
        EXPECT_EQ(Ask(), c.reply) << c.name;
    }
}

TEST_F(ServiceCodesHostTest, NoSettingsFileNoCodes)
{
    // No settings were written in this test, so the request runs into a missing file, which must
    // count as having no codes.
    EXPECT_TRUE(Ask().empty());
}

} // namespace
