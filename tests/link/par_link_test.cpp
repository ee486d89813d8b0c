// The parallel-port transport against a fake port whose far end is kv7sim's
// side of the cable: finding the node, the adapter check through the
// driver's start, the request frames and their limits, device selection,
// and the port mutex of single and multicore use. The ppdev operations
// themselves meet a character device that is not a port.
#include "host/platform/platform.h"
#include "link/host/par_link.h"
#include "link/host/par_wire.h"
#include "link/host/qbx_host.h"
#include "sim/sim_par.h"
#include "tests/host/host_fixture.h"

#include <linux/parport.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>

namespace {

using Bytes = std::vector<uint8_t>;

// The fake operations ignore the handle they are given, so the number only has to be non-negative,
// which is what counts as an opened port.
constexpr int FAKE_HANDLE = 7;
constexpr uint32_t ALL_MODES = PARPORT_MODE_PCSPP | PARPORT_MODE_EPP | PARPORT_MODE_ECP;

// The fake port: every cycle goes to the simulated adapter, unless a test
// scripts what the port reads back.
struct FakePort {
    // Borrowed from the fixture. A test that makes a new SimParPort or resets the fake has to set
    // this again, or cycles go to a destroyed adapter or through a null pointer.
    SimParPort *sim = nullptr;
    int openResult = FAKE_HANDLE;
    int claimResult = 0;
    int modesResult = 0;
    uint32_t modes = ALL_MODES;
    long writeResult = 0;             // non-zero: every data write returns it
    bool muteWrites = false;          // data writes move nothing
    // No value and an empty list differ: without a value reads go to the simulated adapter, while
    // an empty list makes every read return 0 bytes, as if no adapter answered.
    std::optional<Bytes> scripted;    // what reads return instead of the adapter
    // Set this back to 0 along with each new script. The read subtracts it from the script's size
    // in unsigned arithmetic, so an old position past the end of a shorter script would wrap to a
    // huge count.
    size_t scriptedAt = 0;
    size_t chunk = 0;                 // non-zero: cycles move at most this many bytes
    int opens = 0, closes = 0, claims = 0, releases = 0; // opens: those that succeeded
    std::vector<int> modesSet;
    std::vector<uint8_t> addresses;
    std::string openedPath;
};
// The operations below are lambdas without captures, so their state has to live outside them.
// SetUp replaces it for each test.
FakePort fake;

// Models a port that moves less than it was asked to. With chunk 100, a 144-byte write takes 100
// bytes first and 44 on the next call, so the transport has to loop.
size_t Chunk(size_t n)
{
    return fake.chunk ? std::min(n, fake.chunk) : n;
}

// Failures are returned as negative errno values, and byte counts or 0 mean success. The transport
// keeps only the pointer it is given, so the table has static storage.
const ParPortOps kFakeOps = {
    .open = [](const char *path) {
        // Adds 1 only for a successful open. Tests can then compare opens with closes even where
        // the open itself is made to fail.
        fake.opens += fake.openResult >= 0;
        fake.openedPath = path;
        return fake.openResult;
    },
    .claim = [](int) {
        ++fake.claims;
        return fake.claimResult;
    },
    .release = [](int) { ++fake.releases; },
    .modes = [](int, uint32_t *modes) {
        *modes = fake.modes;
        return fake.modesResult;
    },
    .setMode = [](int, int mode) {
        fake.modesSet.push_back(mode);
        return 0;
    },
    .address = [](int, uint8_t value) {
        fake.addresses.push_back(value);
        fake.sim->Address(value);
        return 0;
    },
    .write = [](int, const uint8_t *data, size_t n) -> long {
        // With muteWrites alone this returns 0: no error, but no progress either. In both cases
        // the simulated adapter sees nothing of the data.
        if (fake.writeResult || fake.muteWrites)
            return fake.writeResult;
        return long(fake.sim->Write(data, Chunk(n)));
    },
    .read = [](int, uint8_t *data, size_t n) -> long {
        if (!fake.scripted)
            return long(fake.sim->Read(data, Chunk(n)));
        // Once the script is used up, part is 0 and the read reports 0 bytes rather than an error.
        // Writes still reach the simulated adapter while reads are scripted.
        size_t part = std::min(Chunk(n), fake.scripted->size() - fake.scriptedAt);
        std::copy_n(fake.scripted->begin() + long(fake.scriptedAt), part, data);
        fake.scriptedAt += part;
        return long(part);
    },
    .close = [](int) { ++fake.closes; },
};

// A request block of the link with the request code at byte 8.
Bytes Block(uint8_t requestCode)
{
    // The block has full size whatever length a test sends, because the reply is written into the
    // same block and may be much longer than the request.
    Bytes block(MODRAIL_BLOCK_SIZE, 0);
    block[MODRAIL_OFF_CODE] = requestCode;
    return block;
}

// Runs the transport with its device nodes, its proc entries and its port operations all replaced.
// Each test configures the link with keywords, opens it directly or through the driver's start,
// and then checks both the results and what the fake port recorded.
class ParLinkTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        // The port mutexes are made below the system's temp path. Pointing it at the test's own
        // folder keeps them apart from those of programs running on the same machine.
        SetEnv("TMPDIR", dir_);
        QBX_ResetLink();
        QBX_ParReset();
        QBX_InstallHostTransports();
        QBX_Settings.lockTimeout = 0;
        HOST_Dirs.firmware = dir_ + "/";
        std::filesystem::create_directories(dir_ + "/dev");
        std::filesystem::create_directories(dir_ + "/proc");
        // Both roots end in a slash, and the node names expected by the tests follow them
        // directly, as in dev/parport0.
        QBX_ParSetNodeRoots({.dev = dir_ + "/dev/", .proc = dir_ + "/proc/"});
        // A character device stands in for the port's node.
        std::filesystem::create_symlink("/dev/null", dir_ + "/dev/parport0");
        sim = std::make_unique<SimParPort>();
        // Resetting the fake clears its adapter pointer, so the pointer is set after this and
        // before the operations are installed.
        fake = FakePort{};
        fake.sim = sim.get();
        QBX_ParSetPortOps(&kFakeOps);
    }
    void TearDown() override
    {
        // The reset runs while the fake operations are still installed, so that nothing it does
        // with a port left open can reach the ppdev operations with the fake's handle.
        QBX_ParReset();
        QBX_ParSetPortOps(nullptr);
        QBX_ParSetNodeRoots({});
        QBX_ResetLink();
        HostTest::TearDown();
    }

    // An empty text means the keyword was accepted. A failed ASSERT leaves only this helper, so
    // the test that called it carries on.
    void Configure(std::initializer_list<const char *> lines)
    {
        for (const char *line : lines)
            ASSERT_STREQ(QBX_ParseLinkKeyword(line), "") << line;
    }

    // Opens the transport; the reply word.
    uint16_t Open(uint32_t useMask = 0xFFFFFFFF, int32_t instance = 0)
    {
        // The fill pattern would read as 0xEEEE, so a reply word of 0 shows that open wrote it.
        // The default arguments are the single-use case; the multicore tests pass a mask with one
        // bit set and a non-zero instance.
        reply.assign(512, 0xEE);
        QBX_ParInterface.open(reply.data(), useMask, instance);
        return HOST_GetU16(reply.data());
    }

    // The driver's start as the program runs it; the reply text.
    std::string StartDriver()
    {
        // One buffer serves as request and reply, so the reply overwrites the request and the text
        // is read from the same place.
        std::vector<uint8_t> message = DriverRequest(HOST_CODE_START, {}, MODRAIL_BLOCK_SIZE);
        QBX_LinkDriverEntry(message.data(), message.data(), nullptr, Drivertable);
        return QBX_ReplyText(message.data());
    }

    // The folder where the transport keeps its port mutexes. Tests open the same names here to
    // play another program.
    std::string MutexDir() { return PLAT_PrivateTempDir(PLAT_SystemTempPath()); }

    std::unique_ptr<SimParPort> sim;
    Bytes reply;
};

// ---- The node ----------------------------------------------------------------------

TEST_F(ParLinkTest, TheNodeComesFromDevParportOrTheBaseAddress)
{
    std::filesystem::create_symlink("/dev/null", dir_ + "/dev/parport1");
    std::filesystem::create_symlink("/dev/null", dir_ + "/other");
    // The base address is the first number of the entry, in decimal: 888 is 0x378 and 632 is
    // 0x278. The entry "default" repeats parport0's address but is not a port, so it must not be
    // taken for a node.
    for (auto [entry, base] : {std::pair{"parport0", "888\t1912\n"}, std::pair{"parport1", "632\t1656\n"},
                               std::pair{"default", "888\n"}}) {
        std::filesystem::create_directories(dir_ + "/proc/" + entry);
        WriteFile(std::string("proc/") + entry + "/base-addr", base);
    }
    struct Case {
        std::vector<const char *> lines;
        std::string node; // below the test's folder
    };
    // The table below keeps only a pointer to this text, so the string has to outlive it.
    const std::string other = "DEV=" + dir_ + "/other";
    // PARPORT counts from 1 while the nodes count from 0. ADDRESS=0x278 is looked up as 632 and
    // leads to parport1, and a DEV path wins over the address that LPT1 implies.
    const Case cases[] = {
        {{"PARPORT=1"}, "/dev/parport0"},
        {{"PARPORT=2"}, "/dev/parport1"},
        {{"LPT1"}, "/dev/parport0"},
        {{"LPT2"}, "/dev/parport1"},
        {{"ADDRESS=0x278", "EPP"}, "/dev/parport1"},
        {{"LPT1", other.c_str()}, "/other"},
        {{"PARPORT=2", "DEV=DrvQbx64"}, "/dev/parport1"}, // a service name is no node
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines[0]);
        // Keywords add up, so without the reset a DEV or ADDRESS of one case would still decide
        // the next.
        QBX_ResetLink();
        for (const char *line : c.lines)
            ASSERT_STREQ(QBX_ParseLinkKeyword(line), "");
        EXPECT_EQ(QBX_ParCheckDeviceNode(), dir_ + c.node);
    }
}

TEST_F(ParLinkTest, ABadNodeEndsTheProgram)
{
    WriteFile("plain", "not a device");
    // A plain file stands where the entry's folder would be, so no base address can be read below
    // it and the search for 0x3bc finds nothing.
    WriteFile("proc/parport0", "");
    struct Case {
        std::string line;
        int openResult;
        int claimResult;
        std::string text;
    };
    // The first three cases have a port that would open, so it is the search for the node that
    // ends the program. The other three get past the search and fail in open or claim, with
    // different advice for EACCES and EPERM.
    const Case cases[] = {
        {"PARPORT=3", FAKE_HANDLE, 0, "Parallel port " + dir_ + "/dev/parport2 not found."},
        {"ADDRESS=0x3bc", FAKE_HANDLE, 0, "No parallel port at address 0x3bc."},
        {"DEV=" + dir_ + "/plain", FAKE_HANDLE, 0, dir_ + "/plain is not a parallel port device."},
        {"PARPORT=1", -EACCES, 0, "group lp"},
        {"PARPORT=1", -EPERM, 0, "ppdev module"},
        {"PARPORT=1", FAKE_HANDLE, -EINVAL, "Cannot claim the parallel port " + dir_ + "/dev/parport0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        QBX_ResetLink();
        QBX_ParReset();
        Configure({"EPP"});
        ASSERT_STREQ(QBX_ParseLinkKeyword(c.line.c_str()), "");
        fake.openResult = c.openResult;
        fake.claimResult = c.claimResult;
        fake.opens = fake.closes = 0;
        std::string err;
        EXPECT_EQ(RunToExit([&] { Open(); }, &err), 2);
        EXPECT_NE(err.find(c.text), std::string::npos) << err;
        // A failed open counts on neither side, so this also holds there; after a failed claim the
        // handle must have been closed again.
        EXPECT_EQ(fake.opens, fake.closes);
    }
}

TEST_F(ParLinkTest, ANodeThatWillNotOpenFailsTheStartSoftly)
{
    Configure({"PARPORT=1", "EPP"});
    // Unlike EACCES and EPERM, this error comes back as reply word 40 with a text, and the program
    // goes on. The operation returns the errno negated, while QBX_ParLastError gives it as a
    // positive number.
    fake.openResult = -ENXIO;
    EXPECT_EQ(Open(), 40);
    EXPECT_EQ(QBX_ReplyText(reply.data()).rfind("CANNOT ACCESS MODRAIL DEVICE: ", 0), 0u);
    EXPECT_EQ(QBX_ParLastError(), ENXIO);
}

// The real ppdev operations on a character device that is no port: the node
// opens, the claim fails, and that ends the start.
TEST_F(ParLinkTest, PpdevClaimOnANonPortEndsTheProgram)
{
    // Null brings back the ppdev operations, so the fake port plays no part in this test.
    QBX_ParSetPortOps(nullptr);
    Configure({"PARPORT=1", "EPP"});
    std::string err;
    EXPECT_EQ(RunToExit([&] { Open(); }, &err), 2);
    EXPECT_NE(err.find("Cannot claim the parallel port " + dir_ + "/dev/parport0"), std::string::npos) << err;
}

// ---- The adapter check ----------------------------------------------------------------

TEST_F(ParLinkTest, TheDriverStartPassesTheAdapterCheckOfTheSimulatedAdapter)
{
    Configure({"PARPORT=1", "EPP"});
    EXPECT_EQ(StartDriver(), "");
    EXPECT_EQ(QBX_Settings.adapterV3, 1);
    EXPECT_EQ(fake.modesSet.front(), IEEE1284_MODE_EPP);
    // The adapter check is the driver's own; the compatibility request went
    // to the device as a frame on the system code.
    EXPECT_EQ(sim->Exchanges(), 1u);
    EXPECT_EQ(sim->LastCode(), MODRAIL_STREAM_SYSTEM);
    EXPECT_EQ(sim->LastRequest()[MODRAIL_OFF_CODE], MODRAIL_REQ_COMPAT);
    EXPECT_EQ(QBX_DescribeDevice().find("MODRAIL Parallel Interface"), 0u);
    // The port driver's texts for the host's version texts.
    std::string node = dir_ + "/dev/parport0";
    // The texts are separated and ended by NUL bytes. They are built with std::string(1, '\0')
    // because a literal would be cut at its first NUL when converted.
    EXPECT_EQ(QBX_ComponentTexts(), node + std::string(1, '\0') + "Modrail" + std::string(1, '\0'));
}

TEST_F(ParLinkTest, AdapterStatusFromThePortAndTheAdapter)
{
    struct Case {
        const char *name;
        const char *kind;
        uint32_t modes;
        int modesResult;
        int claimResult;
        uint8_t version; // 0: no adapter answers
        // Only the sign is used here: a negative value expects a clean start, and the failing
        // cases are told apart by their text.
        int status;      // -1: the start succeeds
        const char *text;
    };
    const Case cases[] = {
        {"EPP port, V3", "EPP", ALL_MODES, 0, 0, PAR_ADAPTER_V3, -1, ""},
        {"EPP port, V2", "EPP", ALL_MODES, 0, 0, PAR_ADAPTER_V2, -1, ""},
        {"standard port, any modes", "SLOW", PARPORT_MODE_PCSPP, 0, 0, PAR_ADAPTER_V3, -1, ""},
        {"EPP missing", "EPP", PARPORT_MODE_PCSPP | PARPORT_MODE_ECP, 0, 0, PAR_ADAPTER_V3, 5, "EPP mode not working"},
        {"ECP missing", "ECP", PARPORT_MODE_PCSPP | PARPORT_MODE_EPP, 0, 0, PAR_ADAPTER_V3, 4, "ECP mode not working"},
        {"V2 in ECP", "ECP", ALL_MODES, 0, 0, PAR_ADAPTER_V2, 6, "cannot work in ECP mode"},
        {"silent adapter", "EPP", ALL_MODES, 0, 0, 0, 2, "Cannot access MODLPT Adapter."},
        {"port busy", "EPP", ALL_MODES, 0, -EBUSY, PAR_ADAPTER_V3, 16, "Parallel Port Busy."},
        {"port gone", "EPP", ALL_MODES, -ENODEV, 0, PAR_ADAPTER_V3, 17, "No such parallel port."},
        {"port unreadable", "EPP", ALL_MODES, -EIO, 0, PAR_ADAPTER_V3, 1, "Cannot access PC Parallel Adapter."},
    };
    // Each case repeats what SetUp did after its resets, since the transports and the lock timeout
    // have to be set again for the next start.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QBX_ParReset();
        QBX_ResetLink();
        QBX_InstallHostTransports();
        QBX_Settings.lockTimeout = 0;
        Configure({"PARPORT=1", c.kind});
        sim = std::make_unique<SimParPort>(SimConfig{}, c.version);
        fake = FakePort{};
        fake.sim = sim.get();
        fake.modes = c.modes;
        fake.modesResult = c.modesResult;
        fake.claimResult = c.claimResult;
        // The empty script silences the adapter: each read returns 0 bytes, although the simulated
        // adapter still takes the writes.
        if (!c.version)
            fake.scripted = Bytes{};
        if (c.status < 0) {
            EXPECT_EQ(StartDriver(), "");
            continue;
        }
        std::string err;
        EXPECT_EQ(RunToExit([&] { StartDriver(); }, &err), 2);
        EXPECT_NE(err.find(c.text), std::string::npos) << err;
    }
}

// Asks for the check directly instead of through the driver's start. A V2 adapter in ECP mode
// gives 6, which transfer returns where a byte count would stand; the only address cycle is the
// adapter's, so no device was selected.
TEST_F(ParLinkTest, AdapterCheckReturnsTheStatusAsItsByteCount)
{
    Configure({"PARPORT=1", "ECP"});
    sim = std::make_unique<SimParPort>(SimConfig{}, PAR_ADAPTER_V2);
    fake.sim = sim.get();
    ASSERT_EQ(Open(), 0);
    Bytes block = Block(MODRAIL_REQ_ADAPTER);
    EXPECT_EQ(QBX_ParInterface.transfer(0, 0xFFFFFFFF, 0, block.data(), 16, 0), 6);
    EXPECT_EQ(fake.addresses, (Bytes{PAR_ADDR_ADAPTER}));
    EXPECT_EQ(fake.modesSet.front(), IEEE1284_MODE_ECP);
}

// ---- Requests -------------------------------------------------------------------------

TEST_F(ParLinkTest, RequestsGoOutAtLeast144BytesLong)
{
    Configure({"PARPORT=1", "EPP"});
    ASSERT_EQ(Open(), 0);
    // The 144-byte minimum then takes two write cycles and 4000 bytes take forty, so the length
    // sent has to be right across partial writes as well.
    fake.chunk = 100; // every cycle moves at most 100 bytes
    struct Case {
        int32_t length;
        size_t sent;
    };
    for (Case c : {Case{16, 144}, Case{143, 144}, Case{144, 144}, Case{145, 145}, Case{4000, 4000}}) {
        SCOPED_TRACE(c.length);
        Bytes block = Block(MODRAIL_REQ_TEST_WRITE);
        // Each byte holds its own index, which shows that the padding comes from the caller's
        // block. For length 16 the last byte sent is number 143 and must read 143; for 4000 it is
        // number 3999, which is 159 as a byte.
        for (size_t i = MODRAIL_REQUEST_HEADER; i < block.size(); ++i)
            block[i] = uint8_t(i);
        EXPECT_EQ(QBX_ParInterface.transfer(0, 0xFFFFFFFF, 0, block.data(), c.length, 0), 16);
        ASSERT_EQ(sim->LastRequest().size(), c.sent);
        EXPECT_EQ(sim->LastRequest()[c.sent - 1], uint8_t(c.sent - 1));
        EXPECT_EQ(block[MODRAIL_OFF_STATUS], MODRAIL_STATUS_DONE);
    }
}

TEST_F(ParLinkTest, RepliesFillTheCallersBlock)
{
    Configure({"PARPORT=1", "EPP"});
    ASSERT_EQ(Open(), 0);
    Bytes block = Block(MODRAIL_REQ_TEST_READ);
    // The argument asks for a reply of 3000 bytes. The request itself is 20 bytes long: the
    // 16-byte request header and this 4-byte number.
    MODRAIL_Put32(block.data() + MODRAIL_OFF_ARGS, 3000);
    // The reply starts at byte 0 of the block and so replaces the request header too, which is why
    // a block has to be filled in again before it is reused.
    EXPECT_EQ(QBX_ParInterface.transfer(0, 0x7FFFFFFF, 0, block.data(), 20, 0), 3000);
    for (size_t i = 0; i < 3000; ++i)
        ASSERT_EQ(block[i], uint8_t(i)) << i;
}

TEST_F(ParLinkTest, ReplyLengthLimit)
{
    Configure({"PARPORT=1", "EPP"});
    ASSERT_EQ(Open(), 0);
    struct Case {
        uint16_t length;
        int32_t result;
    };
    // 16544 is the longest reply taken. One byte more, or the largest length the 16-bit word can
    // hold, gives the error result 14.
    for (Case c : {Case{16544, 16544}, Case{16545, 14}, Case{0xFFFF, 14}}) {
        SCOPED_TRACE(c.length);
        // The script holds the length word and then as many bytes as it announces, so a refusal
        // can only come from the limit and not from a reply that ends early.
        Bytes reply(2 + size_t(c.length), 0x5A);
        MODRAIL_Put16(reply.data(), c.length);
        fake.scripted = reply;
        fake.scriptedAt = 0;
        Bytes block = Block(MODRAIL_REQ_TEST_READ);
        block[16600] = 0x11; // past the reply area
        int32_t n = QBX_ParInterface.transfer(0, 0xFFFFFFFF, 0, block.data(), 20, 0);
        EXPECT_EQ(n, c.result);
        EXPECT_EQ(block[16600], 0x11);
        if (c.result == 14) {
            EXPECT_EQ(block[MODRAIL_OFF_STATUS], MODRAIL_STATUS_NO_LINK);
            EXPECT_EQ(QBX_ParLastError(), EPROTO);
            EXPECT_EQ(fake.scriptedAt, 2u); // not a byte of the reply was read
        }
    }
}

TEST_F(ParLinkTest, FailedRequestsSetTheStatusByte)
{
    Configure({"PARPORT=1", "EPP"});
    ASSERT_EQ(Open(), 0);
    struct Case {
        const char *name;
        long writeResult;
        bool muteWrites;
        std::optional<Bytes> scripted;
        int32_t length;
        int error;
    };
    // The second case checks that a write moving 0 bytes ends the request instead of repeating it
    // without end. In the third the length word says 16 but only three bytes follow. The last two
    // lengths are refused with EINVAL, not as port errors.
    const Case cases[] = {
        {"write fails", -EIO, false, std::nullopt, 16, EIO},
        {"adapter takes no more bytes", 0, true, std::nullopt, 16, EIO},
        {"reply cut short", 0, false, Bytes{0x10, 0x00, 1, 2, 3}, 16, EIO},
        {"block too long", 0, false, std::nullopt, int32_t(MODRAIL_BLOCK_SIZE) + 1, EINVAL},
        {"negative length", 0, false, std::nullopt, -1, EINVAL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The port is opened once for all cases, so each case sets every one of these fields, and
        // a failed request must leave the port usable for the next.
        fake.writeResult = c.writeResult;
        fake.muteWrites = c.muteWrites;
        fake.scripted = c.scripted;
        fake.scriptedAt = 0;
        Bytes block = Block(MODRAIL_REQ_TEST_WRITE);
        EXPECT_EQ(QBX_ParInterface.transfer(0, 0xFFFFFFFF, 0, block.data(), c.length, 0), 14);
        EXPECT_EQ(block[MODRAIL_OFF_STATUS], MODRAIL_STATUS_NO_LINK);
        EXPECT_EQ(QBX_ParLastError(), c.error);
    }
}

TEST_F(ParLinkTest, DeviceSelectionIsSentOnceAndAgainAfterAFailure)
{
    Configure({"PARPORT=1", "EPP"});
    ASSERT_EQ(Open(), 0);
    auto selections = [] { return std::count(fake.addresses.begin(), fake.addresses.end(), PAR_ADDR_SELECT); };
    Bytes block = Block(MODRAIL_REQ_TEST_WRITE);
    // Only the low 16 bits of the mask reach the adapter as its selector: 0x10005 selects 0x0005.
    // The second, identical request needs no new selection.
    EXPECT_EQ(QBX_ParInterface.transfer(0, 0x10005, 2, block.data(), 16, 0), 16);
    EXPECT_EQ(QBX_ParInterface.transfer(0, 0x10005, 2, block.data(), 16, 0), 16);
    EXPECT_EQ(selections(), 1);
    EXPECT_EQ(sim->Selector(), 0x0005);

    // A wrong answer to the selection is kept as the error; the request
    // still goes, and the next one selects again.
    fake.addresses.clear();
    // The script is read in the order of the exchange: one byte as the answer to the selection,
    // the reply's length word of 16, then the 16 reply bytes added by the next line.
    Bytes answers = {0x15, 16, 0};
    answers.resize(answers.size() + 16);
    fake.scripted = answers;
    block = Block(MODRAIL_REQ_TEST_WRITE);
    EXPECT_EQ(QBX_ParInterface.transfer(0, 0x20006, 2, block.data(), 16, 0), 16);
    EXPECT_EQ(QBX_ParLastError(), EPROTO);
    fake.scripted.reset();
    block = Block(MODRAIL_REQ_TEST_WRITE);
    EXPECT_EQ(QBX_ParInterface.transfer(0, 0x20006, 2, block.data(), 16, 0), 16);
    // The list was cleared before the failed attempt, so the two selections are that one and its
    // repetition. Had the failed selection been remembered as done, there would be only one.
    EXPECT_EQ(selections(), 2);
    EXPECT_EQ(sim->Selector(), 0x0006);
}

TEST_F(ParLinkTest, UnselectedRequestsOutsideTheSystemCodesAreReported)
{
    Configure({"PARPORT=1", "EPP"});
    ASSERT_EQ(Open(), 0);
    struct Case {
        int code;
        bool reported;
    };
    // The codes that need no selection are not one range: 20 and 22 pass without a message, but 21
    // between them is reported. The report goes to stderr only and does not stop the request.
    for (Case c : {Case{0, false}, Case{19, false}, Case{20, false}, Case{22, false}, Case{2, true},
                   Case{21, true}}) {
        SCOPED_TRACE(c.code);
        Bytes block = Block(MODRAIL_REQ_TEST_WRITE);
        ::testing::internal::CaptureStderr();
        int32_t n = QBX_ParInterface.transfer(0, 0xFFFFFFFF, c.code, block.data(), 16, 0);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("wrong modrail device selection") != std::string::npos, c.reported) << err;
        EXPECT_EQ(sim->LastCode(), c.code); // the request went on
        EXPECT_GE(n, 0);
    }
}

// ---- Sharing the adapter ----------------------------------------------------------------

TEST_F(ParLinkTest, ASecondSingleUseProgramIsRefused)
{
    Configure({"LPT1", "PARPORT=1", "NUMBER=2"});
    // Another program has the port open: 888 is LPT1's address, 1 device 2.
    PlatNamedMutex other;
    // Starts with the opposite of the expected value, so the check below also shows that Open set
    // it.
    bool existed = true;
    // The mutex is only opened here, not locked: that the name exists is enough for a single-use
    // start to be refused.
    ASSERT_TRUE(other.Open(MutexDir(), "kavrix7-icd-qbx-888-1-mutex", &existed));
    EXPECT_FALSE(existed);
    EXPECT_EQ(Open(), 40);
    EXPECT_EQ(QBX_ReplyText(reply.data()), "KAVRIX7 already in use");
    // The refusal comes before the port is claimed, so the other program's use of it is not
    // disturbed.
    EXPECT_EQ(fake.claims, 0);
    EXPECT_EQ(fake.opens, fake.closes);

    // Once it has gone, the port is ours.
    other = PlatNamedMutex{};
    EXPECT_EQ(Open(), 0);
}

TEST_F(ParLinkTest, MulticoreProgramsKeepMarkersOneAndTwo)
{
    Configure({"LPT1", "PARPORT=1"});
    std::string dir = MutexDir();
    PlatNamedMutex first, marker1;
    bool existed = true;
    // These two names stand for the first program with the port's mutex and the second with marker
    // 1. The transport then finds marker 1 taken, makes marker 2 and keeps that number in
    // adapterChecked.
    ASSERT_TRUE(first.Open(dir, "kavrix7-icd-qbx-888-0-mutex", &existed));
    ASSERT_TRUE(marker1.Open(dir, "kavrix7-icd-qbx-888-0-1-mutex", &existed));
    // The third program on the port.
    EXPECT_EQ(Open(0x4, 2), 0);
    EXPECT_EQ(QBX_Settings.adapterChecked, 2);
    PlatNamedMutex probe;
    ASSERT_TRUE(probe.Open(dir, "kavrix7-icd-qbx-888-0-2-mutex", &existed));
    EXPECT_TRUE(existed);
    // The markers stay after Close, for the life of the program.
    QBX_ParInterface.close(nullptr);
    PlatNamedMutex probe2;
    ASSERT_TRUE(probe2.Open(dir, "kavrix7-icd-qbx-888-0-2-mutex", &existed));
    EXPECT_TRUE(existed);

    // The second program on the port gets counter 1.
    QBX_ParReset();
    QBX_Settings.adapterChecked = 0;
    // A marker lasts as long as anyone has it open. The test has to drop its own handles too, or
    // the names would still exist and the next start would not get counter 1; the port's mutex
    // stays open as the first program.
    marker1 = PlatNamedMutex{};
    probe = PlatNamedMutex{};
    probe2 = PlatNamedMutex{};
    EXPECT_EQ(Open(0x4, 2), 0);
    EXPECT_EQ(QBX_Settings.adapterChecked, 1);
}

TEST_F(ParLinkTest, MulticoreClaimsThePortOnlyUnderTheLock)
{
    Configure({"PARPORT=1", "EPP"});
    ASSERT_EQ(Open(0x1, 1), 0);
    EXPECT_EQ(fake.claims, 1); // checked at Open, given back at once
    EXPECT_EQ(fake.releases, 1);
    EXPECT_EQ(QBX_ParInterface.lock(0), 0);
    // Locking again while the lock is held succeeds without another claim, so the total is one
    // claim from Open and one from the first lock.
    EXPECT_EQ(QBX_ParInterface.lock(0), 0); // already held
    EXPECT_EQ(fake.claims, 2);
    // Another program waits for the mutex meanwhile.
    PlatNamedMutex other;
    bool existed = false;
    // The mutex existing already shows that Open made it under this name. With PARPORT=1 and no
    // LPT keyword the name carries 848, not the 888 of LPT1.
    ASSERT_TRUE(other.Open(MutexDir(), "kavrix7-icd-qbx-848-0-mutex", &existed));
    EXPECT_TRUE(existed);
    EXPECT_FALSE(other.Lock(0));
    // Locks are not counted: this one unlock ends both calls to lock and releases the port.
    EXPECT_EQ(QBX_ParInterface.unlock(), 0);
    EXPECT_EQ(fake.releases, 2);
    EXPECT_TRUE(other.Lock(0));
    // A mutex held elsewhere gives 1, and the port is not claimed: the later count of 3 includes
    // only the lock that succeeded.
    EXPECT_EQ(QBX_ParInterface.lock(0), 1); // now the other one has it
    other.Unlock();
    EXPECT_EQ(QBX_ParInterface.lock(0), 0);
    EXPECT_EQ(fake.claims, 3);
}

TEST_F(ParLinkTest, SingleUseHoldsThePortUntilClose)
{
    Configure({"PARPORT=1", "EPP"});
    ASSERT_EQ(Open(), 0);
    // In single use the claim made by Open stays, so lock and unlock report success without
    // touching the port.
    EXPECT_EQ(QBX_ParInterface.lock(0), 0);
    EXPECT_EQ(QBX_ParInterface.unlock(), 0);
    EXPECT_EQ(fake.claims, 1);
    EXPECT_EQ(fake.releases, 0);
    // The pattern makes sure that the 0 read below was written by close.
    reply.assign(8, 0xEE);
    QBX_ParInterface.close(reply.data());
    EXPECT_EQ(HOST_GetU16(reply.data()), 0);
    EXPECT_EQ(fake.releases, 1);
    EXPECT_EQ(fake.closes, 1);
    // Closed, a request fails instead of reaching the port.
    Bytes block = Block(MODRAIL_REQ_TEST_WRITE);
    EXPECT_EQ(QBX_ParInterface.transfer(0, 0xFFFFFFFF, 0, block.data(), 16, 0), 14);
    EXPECT_EQ(QBX_ParLastError(), EBADF);
    // The next start of the same program finds the port free again, also
    // when the one before it never closed.
    EXPECT_EQ(Open(), 0);
    EXPECT_EQ(QBX_ParInterface.lock(0), 0);
    // This start follows a lock with no unlock or close before it, so Open itself has to give up
    // what the earlier start still held; otherwise the program would be refused by its own mutex.
    EXPECT_EQ(Open(), 0);
    EXPECT_EQ(QBX_ParInterface.lock(0), 0);
}

} // namespace
