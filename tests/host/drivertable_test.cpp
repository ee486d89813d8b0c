// The Drivertable: dispatch in place, start and stop order, the failing
// driver, identification, the named-driver registry and the servers' taps.
#include "host_fixture.h"

#include <cstring>

namespace {

struct Call {
    int row;
    uint8_t code;
    int argument; // the byte behind the counted length of a stop request
    int running;  // RunningDriverCount during the call
};
std::vector<Call> calls;
int failingRow = -1;
uint8_t *seenMessage = nullptr;
// The failing row's start reply: its first word (0: the text's length) and text.
uint16_t failWord = 0;
std::string failText = "boom";

// Records every call; the failing row answers its start with failText.
void Recorder(uint8_t *message, uint8_t *reply, uint64_t *, DriverEntry *)
{
    uint8_t code = message[2];
    calls.push_back({CurrentDriverIndex, code, code == HOST_CODE_STOP ? message[3] : -1, RunningDriverCount});
    seenMessage = message;
    if (code == HOST_CODE_START && CurrentDriverIndex == failingRow) {
        std::memcpy(reply + 2, failText.c_str(), failText.size() + 1);
        HOST_PutU16(reply, failWord != 0 ? failWord : uint16_t(failText.size() + 1));
        return;
    }
    if (code == HOST_CODE_IDENTIFY) {
        // Rows answer with their own type: row 1 '!', row 2 '1', row 3 none.
        if (CurrentDriverIndex == 3) {
            HOST_PutU16(reply, 0);
            return;
        }
        reply[2] = CurrentDriverIndex == 1 ? '!' : CurrentDriverIndex == 2 ? '1' : uint8_t('A' + CurrentDriverIndex);
        HOST_PutU16(reply, 3);
        return;
    }
    HOST_PutU16(reply, 0);
}

class DrivertableTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        calls.clear();
        failingRow = -1;
        seenMessage = nullptr;
    }
    void UseRecorders(int rows)
    {
        for (int row = 0; row < HOST_DRIVER_ROWS; ++row)
            Drivertable[row].handler = row < rows ? Recorder : nullptr;
    }
    std::vector<Call> CallsWithCode(uint8_t code)
    {
        std::vector<Call> out;
        for (const Call &c : calls)
            if (c.code == code)
                out.push_back(c);
        return out;
    }
};

TEST_F(DrivertableTest, DispatchRewritesTheHeaderInPlace)
{
    Drivertable[12].handler = Recorder;
    uint8_t request[16] = {};
    HOST_PutU16(request, 5); // row, code and three payload bytes
    request[2] = 12;
    request[3] = 7;
    request[4] = 0xA1;
    request[5] = 0xA2;
    request[6] = 0xA3;
    uint8_t reply[16] = {0xFF, 0xFF};
    host::HOST_DispatchRequest(request, reply);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].row, 12);
    EXPECT_EQ(calls[0].code, 7);
    EXPECT_EQ(seenMessage, request + 1);
    EXPECT_EQ(HOST_GetU16(request + 1), 4);
    EXPECT_EQ(request[4], 0xA1); // the payload did not move
    EXPECT_EQ(request[6], 0xA3);
    EXPECT_EQ(HOST_GetU16(reply), 0);
    EXPECT_EQ(CurrentDriverIndex, 12);
}

TEST_F(DrivertableTest, RequestForAnEmptyRowGetsAnEmptyReply)
{
    for (int row : {20, 30, 200}) {
        uint8_t request[8] = {2, 0, uint8_t(row), 5};
        uint8_t reply[8] = {0xFF, 0xFF};
        if (row < HOST_DRIVER_ROWS)
            Drivertable[row].handler = nullptr;
        host::HOST_DispatchRequest(request, reply);
        EXPECT_EQ(HOST_GetU16(reply), 0) << row;
    }
}

TEST_F(DrivertableTest, StartIdentifyAndStopInTableOrder)
{
    UseRecorders(5);
    HOST_InitDrivers();
    EXPECT_EQ(RunningDriverCount, 5);
    auto starts = CallsWithCode(HOST_CODE_START);
    ASSERT_EQ(starts.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(starts[size_t(i)].row, i);

    EXPECT_EQ(DriverTypes[0], 'A');
    EXPECT_EQ(DriverTypes[1], '!');
    EXPECT_EQ(DriverTypes[2], '1');
    EXPECT_EQ(DriverTypes[3], 255);
    EXPECT_EQ(DriverTypes[4], 'A' + 4);
    EXPECT_EQ(DriverTypes[5], 0);
    EXPECT_EQ(StatusDrivers[0], Recorder);
    EXPECT_EQ(StatusDrivers[1], Recorder);
    EXPECT_EQ(StatusDrivers[2], nullptr);

    calls.clear();
    HOST_ExitDrivers(7);
    ASSERT_EQ(calls.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(calls[size_t(i)].row, 4 - i);
        EXPECT_EQ(calls[size_t(i)].code, HOST_CODE_STOP);
        EXPECT_EQ(calls[size_t(i)].argument, 7);
        EXPECT_EQ(calls[size_t(i)].running, 4 - i); // excludes the driver being stopped
    }
    calls.clear();
    HOST_ExitDrivers(0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(DrivertableTest, FailingDriverStopsThoseStartedBeforeIt)
{
    UseRecorders(8);
    failingRow = 5;
    Drivertable[5].name = "reserved";
    std::string err;
    EXPECT_EQ(RunToExit([] { HOST_InitDrivers(); }, &err), 2);

    auto starts = CallsWithCode(HOST_CODE_START);
    ASSERT_EQ(starts.size(), 6u); // rows 0..5; nothing after the failing row
    auto stops = CallsWithCode(HOST_CODE_STOP);
    ASSERT_EQ(stops.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(stops[size_t(i)].row, 4 - i);
        EXPECT_EQ(stops[size_t(i)].argument, 0);
    }
    EXPECT_TRUE(CallsWithCode(HOST_CODE_IDENTIFY).empty());
    EXPECT_NE(err.find("FATAL ERROR from reserved-driver: boom"), std::string::npos) << err;
}

TEST_F(DrivertableTest, FailingRowWithoutNameIsCalledDevice)
{
    UseRecorders(3);
    failingRow = 2;
    Drivertable[2].name = nullptr;
    std::string err;
    EXPECT_EQ(RunToExit([] { HOST_InitDrivers(); }, &err), 2);
    EXPECT_NE(err.find("FATAL ERROR from device-driver: boom"), std::string::npos) << err;
}

// The link driver answers a failed start with its error word (20) in the
// first word, not the text's length: the text is read to its end all the same.
TEST_F(DrivertableTest, StartErrorTextIsReadToItsEnd)
{
    UseRecorders(3);
    failingRow = 2;
    failWord = 20;
    failText = "node name (a-name-longer-than-twenty.example) unknown";
    std::string err;
    EXPECT_EQ(RunToExit([] { HOST_InitDrivers(); }, &err), 2);
    failWord = 0;
    failText = "boom";
    EXPECT_NE(err.find("-driver: node name (a-name-longer-than-twenty.example) unknown\n"), std::string::npos) << err;
}

TEST_F(DrivertableTest, DoNothingDriverFailsItsStart)
{
    // The do-nothing handler leaves the start request in the buffer, whose
    // own length 1 reads as a failure.
    UseRecorders(10);
    Drivertable[10] = {.handler = HOST_DoNothingDriver, .name = "TCF", .data = 12};
    std::string err;
    EXPECT_EQ(RunToExit([] { HOST_InitDrivers(); }, &err), 2);
    EXPECT_NE(err.find("FATAL ERROR from TCF-driver: "), std::string::npos) << err;
}

TEST_F(DrivertableTest, IdentificationStopsAtTheFirstEmptyRow)
{
    UseRecorders(3);
    Drivertable[4].handler = Recorder; // after the gap: never started
    HOST_InitDrivers();
    EXPECT_EQ(RunningDriverCount, 3);
    EXPECT_EQ(DriverTypes[3], 0);
    for (const Call &c : calls)
        EXPECT_LT(c.row, 3);
}

TEST_F(DrivertableTest, SelectNamedDriver)
{
    HOST_SelectNamedDriver("anything", HOST_ROW_KEYBOARD);
    EXPECT_EQ(Drivertable[HOST_ROW_KEYBOARD].handler, HOST_NullDriver);

    HOST_SelectNamedDriver("PAR", HOST_ROW_TRANSPORT);
    EXPECT_EQ(Drivertable[HOST_ROW_TRANSPORT].handler, HOST_DoNothingDriver);

    std::string err;
    EXPECT_EQ(RunToExit([] { HOST_SelectNamedDriver("USB", 10); }, &err), 2);
    EXPECT_NE(err.find("FATAL ERROR selecting device-driver USB"), std::string::npos);
    EXPECT_EQ(RunToExit([] { HOST_SelectNamedDriver("par", HOST_ROW_TRANSPORT); }), 2);
}

TEST_F(DrivertableTest, FixedSimpleHandlers)
{
    auto message = DriverRequest(HOST_CODE_IDENTIFY);
    std::vector<uint8_t> reply(512, 0xEE);
    HOST_RclPlaceholderDriver(message.data(), reply.data(), nullptr, Drivertable);
    EXPECT_EQ(HOST_GetU16(reply.data()), 66);
    EXPECT_EQ(reply[2], '1');
    EXPECT_EQ(reply[3], 0x10);
    EXPECT_EQ(reply[4], 0x10);
    EXPECT_STREQ(reinterpret_cast<const char *>(reply.data() + 5), "RCL (empty)");

    message = DriverRequest(HOST_CODE_START);
    HOST_BootDriver(message.data(), reply.data(), nullptr, Drivertable);
    EXPECT_EQ(HOST_GetU16(reply.data()), 0);
    EXPECT_EQ(reply[2], 2);

    message = DriverRequest(HOST_CODE_IDENTIFY);
    HOST_SoundDriver(message.data(), reply.data(), nullptr, Drivertable);
    EXPECT_EQ(HOST_GetU16(reply.data()), 113);
    EXPECT_EQ(reply[2], 0x20);
}

// The servers' taps see the requests of RCL rows and of ASSIST, InterCom and
// GDB instances, up to the first empty row.
struct TapLog {
    std::vector<uint64_t> forwarded, merged;
};
TapLog tapLog;

TEST_F(DrivertableTest, ServerTaps)
{
    tapLog = TapLog{};
    HostServerTaps taps{};
    taps.forwardRequest = [](uint64_t instance, uint8_t *) { tapLog.forwarded.push_back(instance); };
    taps.receiveMerge = [](uint64_t instance, uint8_t *, uint64_t) { tapLog.merged.push_back(instance); };
    HOST_InstallServerTaps(&taps);
    Drivertable[10] = {.handler = HOST_RclPlaceholderDriver, .name = "RCL", .data = 0};
    Drivertable[11] = {.handler = HOST_NullDriver, .name = "REMOTE", .data = 8};
    Drivertable[12] = {.handler = HOST_NullDriver, .name = "GDB", .data = 11};
    Drivertable[13] = {.handler = HOST_NullDriver, .name = "TCF", .data = 12};
    Drivertable[15] = {.handler = HOST_NullDriver, .name = "ASSIST", .data = 9}; // behind a gap

    uint8_t request[8] = {2, 0, 0, 20};
    uint8_t reply[64] = {};
    host::HOST_DispatchRequest(request, reply);
    HOST_InstallServerTaps(nullptr);
    EXPECT_EQ(tapLog.forwarded, (std::vector<uint64_t>{0, 11}));
    EXPECT_EQ(tapLog.merged, (std::vector<uint64_t>{0, 11}));
}

} // namespace
