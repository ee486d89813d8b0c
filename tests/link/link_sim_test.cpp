// The link against kv7sim on loopback: boot from fcc.kv7, version checks,
// line test and connection through the driver's start; identity, module list
// and device information; every probe answer; transfers under fault plans;
// streams.
#include "tests/link/link_fixture.h"

#include "link/profile.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

TEST_F(LinkSimTest, StartBootsTheUnitAndConnects)
{
    StartSim();
    EXPECT_EQ(StartLinkDriver(), "");
    EXPECT_EQ(QBX_Settings.booted, 1);
    // The unit runs in a thread of its own, so its state is looked at inside WithDevice and not
    // through a reference kept outside.
    sim->WithDevice([&](SimDevice &device) {
        EXPECT_TRUE(device.Running());
        EXPECT_EQ(device.RecordsLoaded(), 2u);
        EXPECT_TRUE(device.LogicLoaded());
        EXPECT_EQ(device.BootPath(), dir_ + "/fcc.kv7");
    });

    // A second connection finds the unit running and does not boot again.
    QBX_UdpReset();
    // The first start left this at 1. Cleared here, it would become 1 again if the second start
    // booted the unit, so the 0 checked below proves that it did not.
    QBX_Settings.booted = 0;
    EXPECT_EQ(StartLinkDriver(), "");
    EXPECT_EQ(QBX_Settings.booted, 0);
}

// The same firmware file loads as two records in the test above. Here the longer one has to be
// split as 4084 + 4084 + 832 bytes, while the shorter one still fits in one piece.
TEST_F(LinkSimTest, SmallBlocksSplitRecordsAndCompress)
{
    StartSim();
    Configure({"SMALLBLOCKS"});
    EXPECT_EQ(StartLinkDriver(), "");
    // 9000 + 3000 bytes in pieces of at most 4084: 3 + 1 pieces.
    sim->WithDevice([](SimDevice &device) { EXPECT_EQ(device.RecordsLoaded(), 4u); });
    uint8_t ident[MODRAIL_IDENT_SIZE];
    // An ordinary request after the boot shows that the link also works with this setting once the
    // unit runs.
    EXPECT_EQ(QBX_ReadDeviceId(ident), MODRAIL_MODULE_SIM_BASE);
}

TEST_F(LinkSimTest, IdentityModulesAndDescription)
{
    SimConfig config;
    config.modules = {MODRAIL_MODULE_SIM_BASE, 112, 0x11};
    config.serial = "SN-42";
    StartSim(config);
    // One digit for each module slot, starting at slot 0: the first is left out, the next two are
    // used. This is why the slot mask below is 0x6, bits 1 and 2.
    Configure({"USE=011"});
    ASSERT_EQ(StartLinkDriver(), "");

    uint8_t ident[MODRAIL_IDENT_SIZE];
    EXPECT_EQ(QBX_ReadDeviceId(ident), MODRAIL_MODULE_SIM_BASE);
    // Slots without a module read as 0xFF, so the whole identity block is fixed and can be
    // compared at once.
    const uint8_t expected[MODRAIL_IDENT_SIZE] = {MODRAIL_MODULE_SIM_BASE, 112, 0x11, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(ident, expected, sizeof ident), 0);
    EXPECT_EQ(MODRAIL_SlotMask(QBX_Settings.useMask, ident), 0x6u);
    EXPECT_EQ(QBX_Settings.systemSelector, 0xFFFFFFFFu);
    EXPECT_FALSE(QBX_CheckCompatibility());

    EXPECT_EQ(QBX_DescribeDevice(), "Harborlink Ethernet\n   Serial Number: SN-42\n   Firmware 1.00.0001\n");

    VersionInfo record;
    char path[64];
    // Starts at a value other than the expected address, so that the comparison below can only
    // hold if the call filled it in.
    uint32_t ipv4 = 1;
    EXPECT_EQ(QBX_GetDeviceInfo(&record, path, sizeof path, nullptr, &ipv4), 1);
    EXPECT_TRUE(VERINFO_IsValid(&record));
    EXPECT_EQ(record.modRailDriver, 33105u);
    EXPECT_STREQ(record.project, "kv7sim");
    // The directory may be longer than the buffer. The path is then cut to 63 characters and a
    // terminator, so the expected text is cut in the same way.
    EXPECT_EQ(std::string(path), (dir_ + "/fcc.kv7").substr(0, sizeof path - 1));
    EXPECT_EQ(ipv4, NET_GetOwnAddress());
}

// A unit whose first module is 'U' gets a system selector with bit 15 clear and stream mode 2,
// where the modules of the test before give all ones.
TEST_F(LinkSimTest, WideSelectorForTypeU)
{
    SimConfig config;
    config.modules = {'U', 0x11};
    StartSim(config);
    ASSERT_EQ(StartLinkDriver(), "");
    uint8_t ident[MODRAIL_IDENT_SIZE];
    EXPECT_EQ(QBX_ReadDeviceId(ident), 'U');
    EXPECT_EQ(QBX_Settings.systemSelector, 0xFFFF7FFFu);
    EXPECT_EQ(QBX_Settings.systemStreamMode, 2);
}

TEST_F(LinkSimTest, ProbeAnswers)
{
    struct Case {
        const char *name;
        uint8_t answer;
        std::array<uint8_t, 4> status;
        uint16_t word;         // of the start reply
        const char *text;      // its start ("" = connected)
        uint8_t ethernetKind;  // after a connection
    };
    const Case cases[] = {
        {"connected", 0x53, {}, 0, "", 1},
        {"Ethernet controller", 0x33, {}, 0, "", 2},
        {"ZOV unit", 0x43, {}, 0, "", 3},
        {"resident software", 0x13, {}, 20,
         "KAVRIX7 device cannot work with host resident software (FLASH update possible?)", 0},
        {"refused", 0x23, {0, 0, 0, 0}, 20, "KAVRIX7 device access refused", 0},
        {"fiber", 0x23, {1, 1, 1, 1}, 20, "KAVRIX7 device already in use by Fiber Optic Interface", 0},
        {"parallel", 0x23, {1, 1, 1, 2}, 20, "KAVRIX7 device already in use by Parallel Interface", 0},
        {"IrDA", 0x23, {1, 1, 1, 3}, 20, "KAVRIX7 device already in use by IrDA Interface", 0},
        {"other host", 0x23, {127, 0, 0, 1}, 20, "KAVRIX7 device already in use by ", 0},
        {"unknown answer", 0x77, {}, 50, "KAVRIX7 (127.0.0.1) not responding", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp for the body and will run TearDown after it. Calling
        // TearDown first and SetUp second keeps the two paired and gives each case a new link and
        // a new unit.
        TearDown();
        SetUp();
        HOST_State.noScreen = false; // with a screen the texts come back as replies
        SimConfig config;
        config.probeAnswer = c.answer;
        config.probeStatus = c.status;
        StartSim(config);
        uint16_t word = 0;
        std::string text = StartLinkDriver(&word);
        EXPECT_EQ(word, c.word);
        // Only the start of the text is compared. For the connected cases c.text is empty and
        // matches whatever comes back, so there the status word of 0 is the real check.
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
        // The refusal names the other host before its address, and that name depends on the
        // machine, so the address is looked for separately.
        if (c.answer == 0x23 && c.status[0] == 127) {
            EXPECT_NE(text.find(" (127.0.0.1)"), std::string::npos) << text;
        }
        // The kind is known only after a connection; the zeros in the failing cases of the table
        // are not compared.
        if (c.word == 0) {
            EXPECT_EQ(QBX_Settings.ethernetKind, c.ethernetKind);
        }
    }
}

TEST_F(LinkSimTest, InUseOverUsbAndWithoutScreenEndTheProgram)
{
    struct Case {
        const char *name;
        bool noScreen;
        std::array<uint8_t, 4> status;
        const char *text;
    };
    // The USB case ends the program even with a screen, unlike the other interfaces. The other two
    // are refusals that come back as replies when there is a screen.
    const Case cases[] = {
        {"USB, with a screen", false, {1, 1, 1, 4}, "KAVRIX7 device already in use by USB Interface"},
        {"another host, no screen", true, {127, 0, 0, 1}, "KAVRIX7 device already in use by "},
        {"refused, no screen", true, {0, 0, 0, 0}, "KAVRIX7 device access refused"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        HOST_State.noScreen = c.noScreen;
        SimConfig config;
        config.probeAnswer = 0x23;
        config.probeStatus = c.status;
        StartSim(config);
        std::string err;
        // The start does not return in these cases. RunToExit gives the exit code, 2, and hands
        // over the error output in err, where the text is searched.
        EXPECT_EQ(RunToExit([&] { StartLinkDriver(); }, &err), 2);
        EXPECT_NE(err.find(c.text), std::string::npos) << err;
    }
}

TEST_F(LinkSimTest, HeldUnitIsReportedAfterTheStart)
{
    HOST_State.noScreen = false;
    SimConfig config;
    // 0x7F000001 is 127.0.0.1. Being held by a host is reported separately from a refused probe,
    // with word 40 instead of 20.
    config.heldBy = 0x7F000001;
    StartSim(config);
    uint16_t word = 0;
    std::string text = StartLinkDriver(&word);
    EXPECT_EQ(word, 40);
    EXPECT_EQ(text, "selected devices already in use");
}

TEST_F(LinkSimTest, AutoConnectTakesTheUnitOverAndSaysSo)
{
    HOST_State.noScreen = false;
    SimConfig config;
    // The same answer and status as the "other host" case of ProbeAnswers, which ends with word
    // 20. With AUTOCONNECT the driver resets the unit instead, says so on the error output and
    // connects, so the reply is empty.
    config.probeAnswer = 0x23;
    config.probeStatus = {127, 0, 0, 1};
    StartSim(config);
    Configure({"AUTOCONNECT"});
    std::string err;
    ::testing::internal::CaptureStderr();
    std::string text = StartLinkDriver();
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(text, "");
    EXPECT_NE(err.find("MODRAIL: resetting the device to take it over"), std::string::npos) << err;
    sim->WithDevice([](SimDevice &device) { EXPECT_TRUE(device.Running()); });
}

TEST_F(LinkSimTest, FirmwareFileErrors)
{
    struct Case {
        const char *name;
        SimFirmwareOptions file;
        uint16_t bootMode;
        uint8_t compatLevel;
        const char *text;
    };
    SimFirmwareOptions noRecord, noMarker, version3, newer, older, fine;
    noRecord.versionRecord = false;
    noMarker.marker = false;
    version3.formatVersion = 3;
    // The program expects 33105, so these two options lie one step above and one step below it,
    // each with a build number to match.
    newer.compat = 33106;
    newer.build = 92038;
    older.compat = 33104;
    older.build = 92036;
    // This file differs from the default only in its byte order. The cases that use it fail
    // because of the boot mode or compatibility level set beside it.
    fine.bigEndian = true;
    // The file's record is the program's own build with the newer number.
    VersionInfo newerRecord = KV7VER_Version;
    std::snprintf(newerRecord.revision, sizeof newerRecord.revision, "%u", newer.build);
    // The table below keeps only a pointer to this text, so the string has to live as long as the
    // table.
    const std::string newerText =
        "Version of fcc.kv7 file (" + VERINFO_FormatVersion(&newerRecord) + ")\ndoes not match program version of ";
    // Each text is a piece searched for anywhere in the error output. The older file's piece
    // begins with the bracket that closes the version text, so that the version itself need not be
    // spelled out.
    const Case cases[] = {
        {"no version record", noRecord, 1, 129, "Version of fcc.kv7 file does not match program version. (1)\n"},
        {"no marker", noMarker, 1, 129, "Version of fcc.kv7 file does not match program version. (2)\n"},
        {"format version 3", version3, 1, 129, "Version of fcc.kv7 file does not match program version. (3)\n"},
        {"boot mode 2 without records", fine, 2, 129,
         "Version of fcc.kv7 file does not match program version. (4)\nMake sure that a new fcc.kv7 file is in "},
        {"newer file", newer, 1, 129, newerText.c_str()},
        {"older file", older, 1, 129, ")\n\nMake sure that a new fcc.kv7 file is in "},
        {"unit too new", fine, 1, 130,
         "Fatal error:\nThis software is too old to use this Wendelmark Hardware.\nUse more recent software!"},
        {"boot mode 3", fine, 3, 129, "This software is too old"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // This has to follow SetUp, which writes a default fcc.kv7 of its own and would replace
        // the file of the case.
        WriteFirmware(c.file);
        SimConfig config;
        config.bootMode = c.bootMode;
        config.compatLevel = c.compatLevel;
        StartSim(config);
        std::string err;
        EXPECT_EQ(RunToExit([&] { StartLinkDriver(); }, &err), 2);
        EXPECT_NE(err.find(c.text), std::string::npos) << err;
    }
    // A newer file asks for a newer program.
    TearDown();
    SetUp();
    WriteFirmware(newer);
    StartSim();
    std::string err;
    EXPECT_EQ(RunToExit([&] { StartLinkDriver(); }, &err), 2);
    // The loop has checked how this message begins; here the advice further on in it is checked,
    // which must point at the program and not at the file.
    EXPECT_NE(err.find("Please update "), std::string::npos) << err;
}

TEST_F(LinkSimTest, MissingFirmwareFileAndUnitCompatibility)
{
    // SetUp has already written the file, so it is removed before the driver looks for it.
    std::filesystem::remove(dir_ + "/fcc.kv7");
    StartSim();
    std::string err;
    EXPECT_EQ(RunToExit([&] { StartLinkDriver(); }, &err), 2);
    EXPECT_NE(err.find(dir_ + "/fcc.kv7 not found"), std::string::npos) << err;

    TearDown();
    SetUp();
    SimConfig config;
    // Here the file is the default one and only the unit reports 33104. The message is a different
    // one too, without a number in brackets.
    config.compat = 33104;
    StartSim(config);
    EXPECT_EQ(RunToExit([&] { StartLinkDriver(); }, &err), 2);
    EXPECT_NE(err.find("Version of fcc.kv7 file does not match program version.\nMake sure that new fcc.kv7 file is "
                       "in KAVRIX7 system directory."),
              std::string::npos)
        << err;
}

// One echo of n bytes through the link; true when it came back whole.
bool EchoComesBack(uint32_t n, uint8_t seed)
{
    // The block is full size whatever n is, since the answer comes back in it. n must be at least
    // 16, or n - 16 in the comparison wraps round, and at most 65535, or the 16-bit length stored
    // below is cut.
    std::vector<uint8_t> block(MODRAIL_BLOCK_SIZE);
    // 31 is odd, so 256 bytes in a row are all different and a piece put in the wrong place is
    // likely to show. The seed makes one echo differ from the next, so an old answer cannot pass
    // for the new one.
    for (size_t i = MODRAIL_REQUEST_HEADER; i < n; ++i)
        block[i] = uint8_t(i * 31 + seed);
    // Copied before the call, because the answer overwrites the block. The copy then gets the
    // fields that the echo request sets itself, the length in bytes 16 and 17, the code and a zero
    // in byte 18, so that the two can be compared from byte 16 on.
    std::vector<uint8_t> sent = block;
    int32_t length = QBX_TestEcho(block.data(), n);
    MODRAIL_Put16(sent.data() + 16, uint16_t(n));
    sent[MODRAIL_OFF_CODE] = MODRAIL_REQ_ECHO;
    sent[18] = 0;
    return length == int32_t(n) && std::memcmp(block.data() + 16, sent.data() + 16, n - 16) == 0;
}

TEST_F(LinkSimTest, TransfersCompleteUnderFaultPlans)
{
    struct Case {
        const char *plan;
        uint32_t size;
    };
    const Case cases[] = {
        {"out:drop:1", 16384},   {"out:drop:5", 16384},    {"out:drop:12", 16384},   {"out:dup:2", 16384},
        {"out:reorder:1", 16384}, {"out:reorder:11", 16384}, {"in:drop:3", 16384},   {"in:drop:12", 16384},
        {"in:dup:1", 16384},     {"in:reorder:2", 16384},  {"out:drop:1", 200},      {"in:drop:1", 200},
        {"out:dup:1", 200},      {"in:reorder:1", 200},
    };
    StartSim();
    // With 1472 bytes to a packet, 16384 bytes need at least 12 packets (11 hold only 16192), so
    // plans numbered 11 and 12 act near the end of a transfer. The 200-byte echoes are short, so
    // their plans act on the first packet.
    Configure({"PACKLEN=1472"});
    ASSERT_EQ(StartLinkDriver(), "");
    uint8_t seed = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.plan);
        SimFault fault{};
        ASSERT_TRUE(SIM_ParseFault(c.plan, &fault));
        size_t before = 0, after = 0;
        // The unit has already counted the requests of the start and of earlier cases, so only the
        // difference over this one echo is meaningful.
        sim->WithDevice([&](SimDevice &device) { before = device.RequestsCarriedOut(); });
        sim->SetFaults({fault});
        EXPECT_TRUE(EchoComesBack(c.size, ++seed));
        sim->WithDevice([&](SimDevice &device) { after = device.RequestsCarriedOut(); });
        EXPECT_EQ(after - before, 1u) << "a request sent again must not be carried out twice";
        // Proves that the plan really acted, since an echo also comes back whole if the numbered
        // packet never occurs. The count is 1 in each case, so it covers just the plan set last.
        EXPECT_EQ(sim->FaultsApplied(), 1u);
        sim->SetFaults({});
        // With the plan removed, a second echo shows that no late or doubled packet of the first
        // is taken for its answer.
        EXPECT_TRUE(EchoComesBack(c.size, ++seed)) << "the link must stay usable";
    }
}

TEST_F(LinkSimTest, CompressedRequests)
{
    StartSim();
    Configure({"COMPRESS"});
    ASSERT_EQ(StartLinkDriver(), "");
    EXPECT_TRUE(EchoComesBack(16384, 7));
    std::vector<uint8_t> block(MODRAIL_BLOCK_SIZE);
    EXPECT_EQ(QBX_TestRead(block.data(), 4000), 4000);
    // Each byte of a test read holds the low byte of its position, so byte 3999 (0x0F9F) is 0x9F.
    // Checking the last one shows that the answer was expanded to its full length.
    EXPECT_EQ(block[3999], uint8_t(3999));
    EXPECT_FALSE(QBX_CheckCompatibility());
}

TEST_F(LinkSimTest, PatternStream)
{
    StartSim();
    ASSERT_EQ(StartLinkDriver(), "");
    EXPECT_EQ(QBX_StreamCapacity(4), 4);
    // CountPattern only adds to the count and only ever clears the flag, so both need their
    // starting values before the stream begins.
    g_patternMessages = 0;
    g_patternOk = true;
    std::vector<uint8_t> request(MODRAIL_BLOCK_SIZE);
    // firstParameter must be 0x40, because CountPattern computes the expected bytes with that
    // number.
    LinkStream stream{.callback = CountPattern, .request = request.data(), .packetCount = 5,
                      .firstParameter = 0x40, .kind = MODRAIL_STREAM_PATTERN, .blockSize = 3000};
    EXPECT_EQ(QBX_StreamRequest(&stream), MODRAIL_STATUS_DONE);
    EXPECT_TRUE(QBX_StreamActive());
    QBX_StreamPollUntil(10);
    // CountPattern releases each message it counts, so the fifth release reaches packetCount and
    // ends the stream; without those releases it would stay active and keep the lock.
    EXPECT_EQ(g_patternMessages, 5);
    EXPECT_TRUE(g_patternOk);
    EXPECT_FALSE(QBX_StreamActive());
    // An echo after the stream shows that the lock was given back and that ordinary requests work
    // again.
    EXPECT_TRUE(EchoComesBack(100, 1));
}

} // namespace

namespace {

// Discovery goes to the configured broadcast address: loopback here.
TEST_F(LinkSimTest, DiscoveryOnLoopback)
{
    struct Case {
        const char *name;
        std::vector<const char *> lines;
        const char *text; // "" = connected
    };
    const Case cases[] = {
        {"by name", {"BROADCAST", "NODE=kv7"}, ""},
        {"by Ethernet address", {"ETHERADDRESS=02:00:4b:56:37:01"}, ""},
        {"unknown name", {"BROADCAST", "NODE=other"}, "no response to broadcast name (other)"},
        {"unknown address", {"ETHERADDRESS=02:00:4b:56:37:02"}, "no response to broadcast etheraddress"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        StartSim();
        Configure({"BROADCASTADDRESS=127.0.0.1"});
        // StartSim has set NODE to the loopback address; a NODE line here comes later and replaces
        // it, which is why the failure text names "other".
        for (const char *line : c.lines)
            Configure({line});
        uint16_t word = 0;
        // The whole text is compared here, so a successful discovery must give an empty reply as
        // well as word 0.
        EXPECT_EQ(StartLinkDriver(&word), c.text);
        EXPECT_EQ(word, *c.text ? 20 : 0);
    }
}

TEST_F(LinkSimTest, AutoInstanceTakesTheFirstFreeNumber)
{
    struct Case {
        std::vector<uint8_t> held;
        int32_t chosen;
    };
    // The last case shows that a gap is filled: with 1 and 3 held the choice is 2, not the number
    // after the highest.
    const Case cases[] = {{{}, 1}, {{1, 2}, 3}, {{1, 3}, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chosen);
        TearDown();
        SetUp();
        SimConfig config;
        config.heldInstances = c.held;
        StartSim(config);
        ASSERT_EQ(StartLinkDriver(), ""); // boots the unit
        // Drops the first connection, so that the next start connects anew and reads the INSTANCE
        // setting made in between.
        QBX_UdpReset();
        Configure({"INSTANCE=AUTO"});
        ASSERT_EQ(StartLinkDriver(), "");
        EXPECT_EQ(QBX_Settings.instance, c.chosen);
        // The chosen instance is also taken over as the core number, so the two must agree.
        EXPECT_EQ(QBX_Settings.core, c.chosen);
    }
}

} // namespace

// The transfer counters come from the unit: its packets sent and received
// grow with the requests it carries out.
TEST_F(LinkSimTest, TransferCountersGrowWhileTrafficFlows)
{
    StartSim();
    ASSERT_EQ(StartLinkDriver(), "");
    PROFILE_Reset();
    // The first reading sets the starting point: the unit has already exchanged packets during the
    // start, so the test looks at growth and not at absolute values.
    QBX_ReadTransferCounters();
    const int64_t before = PROFILE_ReadCounter(PROFILE_SEND);
    uint8_t ident[MODRAIL_IDENT_SIZE];
    for (int i = 0; i < 3; ++i)
        QBX_ReadDeviceId(ident);
    QBX_ReadTransferCounters();
    // Three identity requests mean at least three more packets. More are allowed, since reading
    // the counters may itself cause traffic.
    EXPECT_GE(PROFILE_ReadCounter(PROFILE_SEND), before + 3);
    EXPECT_EQ(PROFILE_ReadCounter(PROFILE_RECV), PROFILE_ReadCounter(PROFILE_SEND));
    EXPECT_EQ(PROFILE_ReadCounter(PROFILE_RESYNC), 0);
    EXPECT_EQ(PROFILE_ReadCounter(PROFILE_ERROR), 0);
    // The counters are shared by the whole program, so they are cleared again for whatever test
    // runs next.
    PROFILE_Reset();
}
