// The OS command family against a recording operating-system driver,
// OS.RETURN, SCreenShot's request to the host, SETUP.RADIX and the InterCom
// request handlers.
#include "tests/interp/interp_fixture.h"

#include "core/interp/com.h"
#include "core/interp/host.h"
#include "core/interp/main.h"
#include "core/interp/str.h"
#include "core/values/par.h"
#include "core/windows/dsp.h"
#include "core/windows/net.h"
#include "core/windows/win.h"

#include <deque>
#include <string>
#include <vector>

using namespace interptest;

namespace {

// Stands in for the operating-system driver at row 0, code 5. Each request is recorded in sent; a
// mode 0 request is answered with the next piece of output, any other mode with startResult. A
// test sets both before it types a line, because the answer is built while the command runs.
class OsCommands : public InterpTest {
protected:
    struct Sent {
        uint8_t mode;
        std::string text;
    };
    std::vector<Sent> sent;
    // Sent back as the second word of a start answer. The tests use negative values for a command
    // that could not be started.
    int32_t startResult = 0;
    // Pieces given out one per mode 0 request, front first. Once it is empty the answer holds only
    // its leading zero byte, which ends the fetching.
    std::deque<std::string> output;

    void SetUp() override
    {
        InterpTest::SetUp();
        HOST_AllocRequestBuffers();
        FILE_InitLayer();
        UseTopLevelTable(BASE_TopLevelTable);
        host.driverAnswers = [this](uint8_t row, uint8_t code, const std::vector<uint8_t> &payload,
                                    std::vector<uint8_t> &data) {
            // An empty payload has no mode byte, so it is turned down before payload[0] is read.
            if (row != 0 || code != 5 || payload.empty())
                return false;
            const uint8_t mode = payload[0];
            // The text starts after the mode byte and is read up to its zero byte, so a start
            // request must carry the terminator. A fetch has no text and is recorded with an empty
            // one.
            sent.push_back({mode, mode == 0 ? "" : std::string(reinterpret_cast<const char *>(payload.data() + 1))});
            if (mode == 0) {
                data.push_back(0);
                if (!output.empty()) {
                    data.insert(data.end(), output.front().begin(), output.front().end());
                    output.pop_front();
                }
                return true;
            }
            // Two 32-bit words, the first fixed at 1. The cast keeps the bits of a negative
            // result, so -1 travels as 0xFFFFFFFF.
            data.assign(8, 0);
            HOST_PutU32(data.data(), 1);
            HOST_PutU32(data.data() + 4, uint32_t(startResult));
            return true;
        };
    }
    void TearDown() override
    {
        // Closing a window can still change the host's files, as the temporary file of OS.Window
        // shows, so it happens before the base class is torn down.
        WIN_CloseAll();
        InterpTest::TearDown();
    }
    // OS.RETURN() as the function table has it.
    static int64_t OsReturn()
    {
        const FuncTableEntry *e = PAR_FindFunctionByName("OS.RETURN");
        EXPECT_NE(e, nullptr);
        // EXPECT_NE does not leave the function, and the ASSERT forms cannot be used where a value
        // is returned. The tests expect only non-negative values, so -1 cannot pass for a real
        // result.
        if (e == nullptr)
            return -1;
        EXPECT_EQ(e->resultType, PAR_T_HEX);
        ParValue r{};
        e->impl(&r, nullptr);
        return r.i;
    }
};

TEST_F(OsCommands, EachCommandSendsItsModeAndTheRestOfTheLine)
{
    // Only the gap after the command word is removed: the two blanks and the quotes in the first
    // row arrive untouched. The last row shows that a short lower-case form selects mode 3 and
    // that an empty rest is still sent.
    const struct {
        const char *line;
        uint8_t mode;
        const char *text;
    } cases[] = {
        {"OS ls -l  \"a b\"", 1, "ls -l  \"a b\""},
        {"OS.screen xterm", 1, "xterm"},
        {"OS.Command echo $HOME > x", 3, "echo $HOME > x"},
        {"OS.Hidden make -j4", 2, "make -j4"},
        {"os.c", 3, ""},
    };
    for (const auto &c : cases) {
        sent.clear();
        Type(c.line);
        // Stops the test here because sent[0] below must exist.
        ASSERT_EQ(sent.size(), 1u) << c.line;
        EXPECT_EQ(sent[0].mode, c.mode) << c.line;
        EXPECT_EQ(sent[0].text, c.text) << c.line;
        EXPECT_STREQ(CBF_TypedText(), "") << "the line was executed";
    }
}

TEST_F(OsCommands, HalfTypedLinesStartNothing)
{
    for (const char *text : {"OS ls", "OS.Window ls", "OS.Area", "OS.Command x"}) {
        Guide(text);
        CBF_CheckCommandText(text);
    }
    EXPECT_TRUE(sent.empty());
}

TEST_F(OsCommands, AFailedStartWarnsAndIsTheReturnValue)
{
    // Both codes give the same message but stay distinct in OS.RETURN. The 32-bit result is
    // widened without its sign, so -1 reads back as 4294967295.
    for (int32_t result : {-1, -2}) {
        startResult = result;
        Type("OS.Command nosuchprogram");
        EXPECT_STREQ(MSG_Text(), "!!Could not execute OS command");
        EXPECT_EQ(OsReturn(), int64_t(uint32_t(result)));
    }
    startResult = 3;
    // Removes the warning of the loop above; otherwise the check for an empty message would see
    // the old text.
    MSG_Clear();
    Type("OS.Hidden exit 3");
    EXPECT_STREQ(MSG_Text(), "");
    EXPECT_EQ(OsReturn(), 3);
}

TEST_F(OsCommands, HiddenOutputIsNeverFetched)
{
    output = {"text\n"};
    Type("OS.Hidden echo text");
    ASSERT_EQ(sent.size(), 1u);
    // A fetch would have popped the piece, so its presence proves that no mode 0 request was made.
    EXPECT_EQ(output.size(), 1u);
}

TEST_F(OsCommands, AreaOutputGoesLineByLineIntoTheMessageArea)
{
    // A line split between two pieces is one line; the last line has no
    // line end and is still written.
    WIN_Init();
    // Joined, the pieces read one, two, three, last: "tw" and "o" form the second line, whose
    // carriage return is dropped, and "la" and "st" form the fourth.
    output = {"one\ntw", "o\r\nthree\nla", "st"};
    const uint32_t before = WIN_AreaLineCount();
    Type("OS.Area cat file");
    EXPECT_EQ(WIN_AreaLineCount() - before, 4u);
    std::vector<std::string> lines;
    for (int n = -3; n <= 0; ++n) {
        char text[64] = {};
        WIN_AreaGetLine(0, n, text, sizeof text);
        std::string line = text;
        // Removes padding blanks. For an all-blank line find_last_not_of gives npos, and npos + 1
        // wraps to 0, so the whole text is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three", "last"}));
    // One start, three fetches that each bring a piece, and a fourth that brings none: 1 + 3 + 1 =
    // 5.
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].mode, 2);
    EXPECT_EQ(sent[4].mode, 0) << "fetched until an empty piece";
}

TEST_F(OsCommands, WindowOutputOpensAWindowOfTheLines)
{
    WIN_Init();
    // A line longer than a text-list line (255) is kept whole.
    const std::string wide(300, 'w');
    output = {"alpha\nbeta\n", wide + "\n"};
    WIN_SetDefaultBufferSize(400, 10);
    Type("OS.Window ls");
    ASSERT_EQ(WIN_Count(), 1);
    WinRecord *w = WIN_ListAt(0);
    EXPECT_EQ(w->contentHeight, 3);
    EXPECT_EQ(w->iconNumber, 14);
    // The output went into a temporary file, which the window shows.
    size_t tempFiles = 0;
    // The test does not know the temporary file's name, so it looks for the content, which must be
    // the pieces joined without any change.
    for (const auto &[path, content] : host.files)
        tempFiles += content == "alpha\nbeta\n" + wide + "\n" ? 1 : 0;
    EXPECT_EQ(tempFiles, 1u);
    // The draw callback is called directly on the window just made current; the width and the
    // cells are checked only after it has run.
    WIN_Current = w;
    w->cb.draw(w);
    EXPECT_EQ(w->contentWidth, 301);
    // Counts from the first content cell by skipping the fixed columns and rows, and takes the
    // character from the low byte. Cell (3, 1) is therefore the last letter of "beta".
    auto cell = [&](int col, int row) { return char(w->Cell(col + w->fixedCols, row + w->fixedRows) & 0xFF); };
    EXPECT_EQ(cell(0, 0), 'a');
    EXPECT_EQ(cell(3, 1), 'a');
    EXPECT_EQ(cell(50, 2), 'w');
    // Closing the window removes the file.
    WIN_CloseAll();
    for (const auto &[path, content] : host.files)
        EXPECT_NE(content, "alpha\nbeta\n" + wide + "\n") << path;
    // Nothing started: no window.
    startResult = -1;
    // Output is waiting, so it is the failed start and not a lack of text that keeps the window
    // from opening.
    output = {"x\n"};
    Type("OS.Window nothing");
    EXPECT_EQ(WIN_Count(), 0);
}

TEST_F(OsCommands, TheHistoryKeepsTenTypedLinesNewestFirst)
{
    // The history does not belong to the fixture, so it is cleared on entry and again at the end
    // to keep the tests independent.
    OSCMD_ClearHistory();
    // Entry 0 is the newest line. A number beyond the kept lines gives an empty text, as entry(10)
    // shows.
    auto entry = [](int n) {
        char out[OSCMD_HISTORY_BYTES];
        OSCMD_GetHistory(n, out);
        return std::string(out);
    };
    for (int i = 1; i <= 10; ++i)
        Type("OS.Hidden cmd" + std::to_string(i));
    EXPECT_EQ(entry(0), "cmd10");
    EXPECT_EQ(entry(9), "cmd1");
    EXPECT_EQ(entry(10), "");
    // The 11th drops the oldest.
    Type("OS.Hidden cmd11");
    EXPECT_EQ(entry(0), "cmd11");
    EXPECT_EQ(entry(9), "cmd2");
    // A line starting with a double quote is not kept.
    Type("OS.Hidden \"quoted\"");
    EXPECT_EQ(entry(0), "cmd11");
    // 256 characters are kept whole; a longer line is cut at its slot.
    const std::string full(256, 'f');
    OSCMD_AddHistory(full.c_str());
    EXPECT_EQ(entry(0), full);
    EXPECT_EQ(entry(1), "cmd11");
    // The 257th character is cut off, which leaves the same text as the entry before. Both are
    // kept, so equal neighbours are not merged and "cmd11" moves to entry 2.
    OSCMD_AddHistory((full + "g").c_str());
    EXPECT_EQ(entry(0), full);
    EXPECT_EQ(entry(1), full);
    EXPECT_EQ(entry(2), "cmd11");
    // Lines from a script are not the user's.
    CBF_ExecuteString("OS.Hidden from-script");
    EXPECT_EQ(entry(0), full);
    OSCMD_ClearHistory();
}

TEST_F(OsCommands, TheCommandTextSoftkeyInsertsTheHistory)
{
    OSCMD_ClearHistory();
    for (const char *line : {"make all", "ls -l"})
        Type(std::string("OS.Hidden ") + line);
    CBF_InitSoftkeys(CBF_SOFTKEY_SLOTS);
    Guide("OS.Hidden ");
    // The placeholder the bar offers, pressed again and again.
    CmdEntry *placeholder = nullptr;
    // The labels and the record's slots run in parallel, so the position of the label gives the
    // entry behind it.
    const std::vector<std::string> keys = Softkeys(20);
    for (size_t i = 0; i < keys.size(); ++i)
        if (keys[i] == "<cmdline> ")
            placeholder = CBF_CommandLineRecord()->slots[i];
    ASSERT_NE(placeholder, nullptr);
    CmdEntry *slots[2] = {placeholder, &CBF_PreviousEntry};
    // Each press replaces the line inserted by the press before instead of adding to it: first the
    // newest entry, then the older one.
    for (const char *expected : {"OS.Hidden ls -l", "OS.Hidden make all"}) {
        EXPECT_EQ(CBF_ExecuteSoftkey(0, slots, 2), 1);
        EXPECT_STREQ(CBF_TypedText(), expected);
    }
    OSCMD_ClearHistory();
}

TEST_F(OsCommands, HoldDirSetsTheDirectoryAgainAfterACommand)
{
    for (const bool hold : {false, true}) {
        SETUP_HoldDir = hold;
        // The counts below must cover one pass only, so the requests of the previous pass are
        // dropped.
        host.ClearRecords();
        Type("OS.Hidden make");
        int changes = 0;
        for (const auto &r : host.requests)
            if (r.row == fakehost::ROW_FILE && r.code == 54) {
                ++changes;
                EXPECT_EQ(fakehost::PayloadText(r), "/work");
            }
        EXPECT_EQ(changes, hold ? 1 : 0) << hold;
        // Either way the core asks the host for its directory afterwards.
        EXPECT_GE(host.Count(fakehost::ROW_FILE, 48), 1) << hold;
    }
    // This is a global setting; left on, it would make the commands of later tests send an extra
    // directory request.
    SETUP_HoldDir = false;
}

// ---- SCreenShot -------------------------------------------------------------

class Screenshot : public OsCommands {
protected:
    void SetUp() override
    {
        OsCommands::SetUp();
        WIN_Init();
        // Drops what the setup itself sent to the display, so LastRequest sees only packets caused
        // by the test's own lines.
        host.ClearRecords();
        host.displayPackets.clear();
    }
    static WinRecord *Open(const char *name, int page = 0, bool resist = false)
    {
        return OpenNamedWindow(name, page, resist);
    }
    // The last screenshot request: path, type, wildcard flag, window byte.
    struct Request {
        std::string path, type;
        // Stays at -1 when no request was found, which is how WordErrors tells that nothing was
        // sent.
        int wildcard = -1, window = -1;
    };
    // Searches each packet for the byte pair 22, 10 and reads the two zero-terminated texts and
    // the two bytes behind it. The first match in a packet counts, and a later packet overrides an
    // earlier one.
    Request LastRequest() const
    {
        Request r;
        for (const auto &ops : host.displayPackets) {
            for (size_t i = 0; i + 1 < ops.size(); ++i) {
                if (ops[i] != 22 || ops[i + 1] != 10)
                    continue;
                size_t p = i + 2;
                // Moves p past the terminating zero, so two calls in a row read the path and then
                // the type.
                auto text = [&] {
                    std::string t;
                    while (p < ops.size() && ops[p] != 0)
                        t += char(ops[p++]);
                    ++p;
                    return t;
                };
                r.path = text();
                r.type = text();
                if (p + 1 < ops.size() + 1 && p + 1 <= ops.size()) {
                    r.wildcard = ops[p];
                    r.window = ops[p + 1];
                }
                break;
            }
        }
        return r;
    }
};

TEST_F(Screenshot, RequestsCarryPathTypeAndWindow)
{
    WinRecord *w = Open("Dump1");
    Type("SCreenShot shot.png PNG Dump1");
    Request r = LastRequest();
    // Compares only the last 8 characters, the length of "shot.png", since a directory may stand
    // in front of the name.
    EXPECT_EQ(r.path.substr(r.path.size() - 8), "shot.png");
    EXPECT_EQ(r.type, "PNG");
    EXPECT_EQ(r.wildcard, 0);
    EXPECT_EQ(r.window, w->slot);
    host.displayPackets.clear();
    Type("SCS *.bmp");
    r = LastRequest();
    EXPECT_EQ(r.type, "BMP") << "the default type";
    EXPECT_EQ(r.wildcard, 1);
    EXPECT_EQ(r.window, 255) << "no window: the main window";
    host.displayPackets.clear();
    Type("SCREENSHOT x.jpg jpg /ACTive");
    r = LastRequest();
    EXPECT_EQ(r.type, "JPG");
    EXPECT_EQ(r.window, w->slot) << "the window in front";
    EXPECT_TRUE(host.screenErrors.empty());
}

TEST_F(Screenshot, TheHostsAnswerIsTheResult)
{
    // Event 0x620C kind 10: an empty text is success, a text the failure.
    const struct {
        // The high byte of the second word is the kind, 0x0A for 10, and the low byte the text
        // length. "bad" has length 3 and is packed two characters to a word, low byte first.
        std::vector<uint16_t> words;
        bool saved;
    } answers[] = {
        {{0x620C, 0x0A00, 0}, true},
        {{0x620C, 0x0A03, 0, 'b' | 'a' << 8, 'd'}, false},
    };
    for (const auto &a : answers) {
        Type("SCreenShot a.bmp");
        // Events left over from before would be taken first, so the queue is emptied and the
        // answer is the next event.
        WIN_ClearEventQueue();
        WIN_AppendEvents(a.words.data(), int(a.words.size()));
        WIN_TakeNextEvent();
        MAIN_DispatchEvent();
        EXPECT_EQ(COM_ScreenshotSucceeded(), a.saved);
    }
}

TEST_F(Screenshot, WordErrors)
{
    // Without an open window a word can only be an image type, so a name after PNG is one argument
    // too many. With a window open the messages speak of window names as well. The last row fails
    // although Dump1 is open, because window names are compared with their case.
    const struct {
        bool windows;
        const char *line;
        const char *key;
    } cases[] = {
        {true, "SCreenShot a.png PNG GIF", "!#multiple image types not supported"},
        {false, "SCreenShot a.png PNG Dump1", "##cbf_nomorearg"},
        {false, "SCreenShot a.png XYZ", "!#unknown image type"},
        {true, "SCreenShot a.png PNG Nope", "##FCT_WINDOWNAMENOTFOUND"},
        {true, "SCreenShot a.png Nope", "!#unknown image type or window name not found."},
        {true, "SCreenShot a.png dump1", "!#unknown image type or window name not found."},
    };
    for (const auto &c : cases) {
        WIN_CloseAll();
        if (c.windows)
            Open("Dump1");
        host.displayPackets.clear();
        Type(c.line);
        EXPECT_STREQ(MSG_Text(), c.key) << c.line;
        EXPECT_EQ(LastRequest().wildcard, -1) << c.line << ": nothing requested";
    }
}

// ---- SETUP.RADIX and InterCom ----------------------------------------------------

TEST_F(OsCommands, SetupRadixIsRadix)
{
    PAR_RadixMode = PAR_RADIX_HEX;
    Type("SETUP.RADIX Decimal");
    EXPECT_EQ(PAR_RadixMode, PAR_RADIX_DECIMAL);
    EXPECT_STREQ(MSG_Text(), "radixmode: Decimal");
    Type("SETUP.RADIX Hex");
    EXPECT_EQ(PAR_RadixMode, PAR_RADIX_HEX);
}

TEST_F(OsCommands, InterComRequestsRunLinesAndTrackThePeer)
{
    const std::string good = "SETUP.RADIX Decimal";
    // Here the length includes the terminating zero, while the failing line further down is passed
    // without it; both forms must be accepted.
    INTERCOM_Execute(reinterpret_cast<const uint8_t *>(good.c_str()), good.size() + 1, nullptr);
    EXPECT_EQ(PAR_RadixMode, PAR_RADIX_DECIMAL);
    EXPECT_FALSE(CBF_ErrorFlag());
    const std::string bad = "NOSUCHCOMMAND";
    // Without a socket driver the answer datagram goes nowhere.
    NetAddress peer{.address = 0x7F000001, .port = 4711, .bits = 0, .text = "x"};
    INTERCOM_ExecuteWithReply(reinterpret_cast<const uint8_t *>(bad.c_str()), bad.size(), &peer);
    EXPECT_TRUE(CBF_ErrorFlag());
    PAR_RadixMode = PAR_RADIX_HEX;

    INTERCOM_SetWaiting(true, true);
    INTERCOM_AckReceived(nullptr, 0, nullptr);
    EXPECT_FALSE(INTERCOM_WaitingForAck());
    EXPECT_TRUE(INTERCOM_WaitingForDone());
    const uint8_t failed[] = {1};
    INTERCOM_DoneReceived(failed, 1, nullptr);
    EXPECT_FALSE(INTERCOM_WaitingForDone());
    EXPECT_TRUE(INTERCOM_PeerError());
    // A done message that comes with no acknowledgement before it ends both waits, and its status
    // 0 clears the peer error left by the failed one.
    INTERCOM_SetWaiting(true, true);
    const uint8_t fine[] = {0};
    INTERCOM_DoneReceived(fine, 1, nullptr);
    EXPECT_FALSE(INTERCOM_WaitingForAck());
    EXPECT_FALSE(INTERCOM_PeerError());
}

} // namespace
