// The stimulus generator against kv7sim over the link: the probe of the
// module list, what start-up and RESet send to each variant, the bytes of
// every message field, the state read back, the pin highlight, the image
// chunks, the analog channels and the pulse generator's messages.
#include <gtest/gtest.h>

#include <array>
#include <map>

#include "core/interp/devmod.h"
#include "core/interp/host.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "help/help.h"
#include "host/hostfw.h"
#include "instruments/stimulus/stg.h"
#include "tests/fakehost/fake_host.h"
#include "tests/stimulus/stg_link_fixture.h"

namespace {

// Fixture for tests that connect to a simulated stimulus generator, make a call and check the
// messages the simulator recorded. Connect itself causes start-up traffic, so a test that wants
// the messages of one call first empties the record with Messages(). Inputs, refusals and status
// are set through the simulator's Config(), while the program's side is changed through
// STG_State() and STG_PulseSettings(), which return references to shared state. Changing a field
// there sends nothing until the matching send function runs.
class StgSimTest : public StgLinkTest {
protected:
    // The program's own services (installed by the fixture): its clock
    // (single pulses wait for it) and the error beep of a refused chunk.
    void SetUp() override
    {
        StgLinkTest::SetUp();
        // The flag is global and decides whether variant 0x1C gets the built-in image, so each
        // test sets it rather than inheriting what an earlier test left.
        STG_SetEmbeddedImagePending(true); // as at program start
    }

    // Copies and clears the record in one WithDevice call, so each call returns just what arrived
    // since the last one. Callers may ignore the result to discard earlier traffic.
    std::vector<SimStgMessage> Messages()
    {
        std::vector<SimStgMessage> out;
        sim->WithDevice([&](SimDevice &d) {
            out = d.StgMessages();
            d.ClearStgMessages();
        });
        return out;
    }

    // Keeps arrival order and repeats, so a comparison checks the sequence and the number of
    // messages, not just which types occurred.
    static std::vector<uint8_t> Types(const std::vector<SimStgMessage> &messages)
    {
        std::vector<uint8_t> types;
        for (const SimStgMessage &m : messages)
            types.push_back(m.type);
        return types;
    }

    // Returns a value computed from the device. The result is default-constructed first and
    // assigned inside WithDevice, so fn must return a default-constructible value, not a
    // reference; the copy stays valid after the device is released.
    template <typename F> auto Device(F fn)
    {
        decltype(fn(std::declval<SimDevice &>())) result{};
        sim->WithDevice([&](SimDevice &d) { result = fn(d); });
        return result;
    }
};

// Runs each variant in a different slot, which also checks that the probe finds the module
// wherever it sits.
TEST_F(StgSimTest, StartUpByVariant)
{
    struct Case {
        uint8_t variant;
        int slot;
        std::vector<uint8_t> types;
        uint8_t subV, subW;
    } const cases[] = {
        // Every variant ends with the pattern generator's INIT ('<').
        // Variant 0x10: no analog levels and no pulse set-up, the highlight
        // cleared at once.
        {0x10, 2, {3, 4, '<'}, 1, 0},
        {0x11, 3, {4, 6, 6, 6, 6, 8, '<'}, 0, 0},
        // Variant 0x1C: the logic image in 15 chunks and the start message
        // first.
        {0x1C, 5, {12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 1, 4, 6, 6, 6, 6, 8, '<'}, 2, 2},
    };
    for (const Case &c : cases) {
        Connect(c.variant, c.slot);
        EXPECT_EQ(STG_Present(), 1);
        EXPECT_TRUE(STG_HardwarePresent());
        EXPECT_EQ(STG_Variant(), c.variant);
        // An unsigned shift moves the one clear bit down and brings zeros in at the top: slot 2
        // gives 0x3FFFDFFF, with bit 13 clear, and slot 5 gives 0x07FFFBFF, with bit 10 clear.
        EXPECT_EQ(STG_Selector(), 0xFFFF7FFFu >> c.slot);
        EXPECT_STREQ(STG_Module.title, "Stimuli Generator");
        EXPECT_EQ(Device([](SimDevice &d) { return d.StgLogicLoaded(); }), c.variant == 0x1C);
        std::vector<SimStgMessage> m = Messages();
        EXPECT_EQ(Types(m), c.types) << int(c.variant);
        // Types 1 and 4 share one expected sub-code and types 6 and 8 the other. For variant 0x10
        // the second is never compared, because neither type 6 nor type 8 is sent.
        for (const SimStgMessage &msg : m) {
            if (msg.type == 4 || msg.type == 1) {
                EXPECT_EQ(msg.subCode, c.subV) << int(c.variant);
            }
            if (msg.type == 6 || msg.type == 8) {
                EXPECT_EQ(msg.subCode, c.subW) << int(c.variant);
            }
        }
        // The next pass connects another variant, so this one's link has to be gone first; the
        // module must then count as absent.
        StopAndForget();
        EXPECT_EQ(STG_Present(), 0);
    }
}

// Connects by hand because the mask has to be configured before the link driver starts. The
// simulator does hold a module in slot 3, so its absence here can only come from the mask.
TEST_F(StgSimTest, SlotsOutsideTheUseMaskAreNotProbed)
{
    SimConfig config;
    config.modules = {MODRAIL_MODULE_SIM_BASE};
    ASSERT_TRUE(SIM_SetStg(&config, 3, 0x11));
    StartSim(config);
    Configure({"USE=111"}); // slots 0 to 2
    ASSERT_EQ(StartLinkDriver(), "");
    STG_Init();
    EXPECT_EQ(STG_Present(), 0);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(StgSimTest, TheLogicImageUntilAPldload)
{
    std::vector<uint8_t> image = STG_UnpackLogicImage();
    ASSERT_EQ(image.size(), 59215u);
    // Samples 60 positions, up to 58823. The odd step makes them fall at different offsets within
    // the 4096-byte chunks.
    for (uint32_t i = 0; i < image.size(); i += 997)
        ASSERT_EQ(image[i], MODRAIL_StgLogicByte(i)) << i;
    Connect(0x1C);
    std::vector<SimStgMessage> m = Messages();
    // Guards the indexing below: 15 image chunks, at indices 0 to 14, and at least the start
    // message after them.
    ASSERT_GE(m.size(), 16u);
    EXPECT_EQ(m[0].subCode, 1);
    EXPECT_EQ(m[13].subCode, 2);
    EXPECT_EQ(m[14].subCode, 4);
    // 59215 is 14 * 4096 + 1871, so the fifteenth chunk carries 1871 bytes behind 144 bytes of
    // header, 2015 in all.
    EXPECT_EQ(m[14].bytes.size(), 144u + 59215 % 4096);
    // Sent again at every RESet until a PLDLOAD takes its place.
    STG_Reset();
    // Sending the image does not clear the pending flag, so a second reset repeats the whole
    // start-up sequence.
    EXPECT_EQ(Messages().size(), m.size());
    STG_SetEmbeddedImagePending(false);
    STG_Reset();
    EXPECT_EQ(Types(Messages()), (std::vector<uint8_t>{1, 4, 6, 6, 6, 6, 8, '<'}));
    STG_SetEmbeddedImagePending(true);
    // A refused chunk: shown, and nothing more goes out.
    sim->WithDevice([](SimDevice &d) { d.Config().stg.refuseChunk = 2; });
    STG_StartHardware();
    // Chunks are counted from 0: numbers 0 and 1 are accepted, number 2 is refused, and neither
    // the start message (type 1) nor the state (type 4) follows.
    EXPECT_EQ(Types(Messages()), (std::vector<uint8_t>{12, 12, 12}));
}

TEST_F(StgSimTest, StateMessageBytesPerField)
{
    Connect(0x11);
    Messages();
    // Nearly every field gets its own value, so two fields swapped in the message would show up in
    // the comparison.
    StgState &s = STG_State();
    s.modeLow = 0x12;
    s.modeHigh = 0x34;
    s.counterPin = 0x2A;
    s.edgeClass = 3;
    s.waitBits = 0x10;
    s.edgeA = 0x56;
    s.edgeB = 0x78;
    s.outputData = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    STG_SendState();
    std::vector<SimStgMessage> m = Messages();
    ASSERT_EQ(m.size(), 1u);
    const SimBytes &b = m[0].bytes;
    ASSERT_EQ(b.size(), 34u);
    // These are the 18 bytes after the 16-byte header. The first two are the highlight masks, 0xFF
    // with no pin highlighted; the counter pin 0x2A appears at offsets 20 and 23, and the two edge
    // bytes come after the output data.
    const uint8_t expected[18] = {0xFF, 0xFF, 0x12, 0x34, 0x2A, 3,    0x10, 0x2A, 0xA0,
                                  0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0x56, 0x78};
    for (size_t i = 0; i < 18; ++i)
        EXPECT_EQ(b[16 + i], expected[i]) << "offset " << 16 + i;
    EXPECT_EQ(Device([](SimDevice &d) { return d.StgOutputs(); }), s.outputData);
}

// The get window reads the inputs at each redraw: what kv7sim's ports see
// shows in the port bytes, the bits and the words, and changes with them.
TEST_F(StgSimTest, GetWindowShowsTheInputsAtEachRedraw)
{
    Connect(0x11);
    sim->WithDevice([](SimDevice &d) { d.Config().stg.inputs = {0x81, 0x00, 0xFF, 0x01, 0, 0, 0, 0x40}; });
    fakehost::FakeHost screen; // the window's display
    screen.Start();
    STG_ShowGetWindow();
    WinRecord *w = WIN_Current;
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->elements, STG_GetWindowElements());
    // The cells read below reach column 63 and, with the title row, row 22, so the window must be
    // large enough to hold them.
    WIN_ApplyUserResize(w->slot, 80, 40);
    // n cells of an element row (the title row above them).
    auto at = [w](int col, int row, int n) {
        // Redraws on every call, so a changed input is seen without any explicit invalidation.
        // Only the low byte of a cell is its character.
        WIN_UpdateScreen(WIN_UPDATE_AFTER_INPUT);
        std::string text;
        for (int c = col; c < col + n; ++c)
            text += char(w->Cell(c, row + 1) & 0xFF);
        return text;
    };
    EXPECT_EQ(at(0, 0, 5), "A  81");
    EXPECT_EQ(at(38, 0, 5), "C  FF");
    EXPECT_EQ(at(57, 10, 5), "H  40");
    EXPECT_EQ(at(0, 1, 3), "[x]");  // A0
    EXPECT_EQ(at(0, 2, 3), "[ ]");  // A1
    EXPECT_EQ(at(0, 8, 3), "[x]");  // A7
    // Ports E to H start at row 10, and bit n sits n + 1 rows below its port's byte, so H6 is at
    // 10 + 1 + 6 = 17.
    EXPECT_EQ(at(57, 17, 3), "[x]"); // H6
    // Port H is the most significant byte and A the least, so the input array appears in reverse
    // order.
    EXPECT_EQ(at(38, 21, 26), "ABCDEFGH  4000000001FF0081");
    sim->WithDevice([](SimDevice &d) { d.Config().stg.inputs = {0x7E, 0, 0, 0, 0, 0, 0, 0}; });
    EXPECT_EQ(at(0, 0, 5), "A  7E");
    EXPECT_EQ(at(0, 1, 3), "[ ]");
    EXPECT_EQ(at(0, 2, 3), "[x]");
    EXPECT_EQ(at(38, 21, 26), "ABCDEFGH  000000000000007E");
    WIN_Close(w);
    // Leaves the program's own service table installed, as the fixture had it, before the fake
    // host goes out of scope.
    HOST_InstallServices(&host::HOST_ServiceTable);
}

TEST_F(StgSimTest, StateReadBackAndTheStateLine)
{
    // Starts from an empty filter list, so the count of one after Connect is this module's own
    // registration.
    HELP_ClearFilter();
    Connect(0x11);
    // A present module registers its help filter.
    ASSERT_EQ(HELP_ModuleFilterCount(), 1);
    EXPECT_EQ(HELP_FilterPatterns(), std::vector<std::string>{"stg"});
    HELP_ClearFilter();
    sim->WithDevice([](SimDevice &d) {
        d.Config().stg.inputs = {0x81, 0x00, 0xFF, 0x01, 0, 0, 0, 0x40};
        d.Config().stg.con = 1;
        d.Config().stg.outputState = 3;
        d.Config().stg.hwStatus = 0x42;
    });
    // Drops the state already held, so that the fields are built from the inputs just configured.
    STG_InvalidateState();
    std::vector<std::string> f = STG_StateFields();
    ASSERT_EQ(f.size(), 10u);
    EXPECT_EQ(f[0], "7......0");
    EXPECT_EQ(f[1], "........");
    EXPECT_EQ(f[2], "76543210");
    EXPECT_EQ(f[3], ".......0");
    EXPECT_EQ(f[7], ".6......");
    EXPECT_EQ(f[8], "CON ");
    EXPECT_EQ(f[9], "FREQ");
    EXPECT_EQ(STG_State().hwStatus, 0x42);
    // The state line's ten fields, CON highlighted, through the status
    // line's field list.
    StateLineField field[DEVMOD_STATE_FIELDS]{};
    // The array starts zeroed and has room for DEVMOD_STATE_FIELDS entries; the module fills ten,
    // eight ports followed by CON and the output state.
    ASSERT_EQ(STG_StateLineForTest(field), 10);
    EXPECT_STREQ(field[0].text, "7......0");
    EXPECT_STREQ(field[8].text, "CON ");
    EXPECT_EQ(field[8].attribute, 2);
    EXPECT_EQ(field[9].attribute, 0);
    EXPECT_EQ(field[7].layout, 8u);
    EXPECT_EQ(field[9].layout, 4u);
    EXPECT_EQ(STG_PinValue(STG_FindPin("A")), 0x81u);
    EXPECT_EQ(STG_PinValue(STG_FindPin("A7")), 1u);
    EXPECT_EQ(STG_PinValue(STG_FindPin("A6")), 0u);
    EXPECT_EQ(STG_PinValue(STG_FindPin("AB")), 0x0081u);
    // The first port named is the low byte: D 0x01, C 0xFF, B 0x00 and A 0x81 give 0x01FF0081.
    EXPECT_EQ(STG_PinValue(STG_FindPin("ABCD")), 0x01FF0081u);
    EXPECT_EQ(STG_PinValue(STG_FindPin("ABCDEFGH")), 0x40000000'01FF0081u);
    // An edge input waits until its edge came; Out ports read back their data.
    StgState &s = STG_State();
    s.modeLow = 0xFE; // A Out
    s.modeHigh = 0x02; // B edge input
    // A port waits for an edge when both its mode bits are set: 0xFE & 0x02 leaves 0x02, port B
    // alone.
    s.waitBits = s.modeLow & s.modeHigh;
    s.outputData[0] = 0x3C;
    STG_SendState();
    STG_InvalidateState();
    f = STG_StateFields();
    // 0x3C has bits 5 to 2 set. The simulated input of A is still 0x81, so this text proves that
    // an Out port shows its output data.
    EXPECT_EQ(f[0], "..5432..");
    EXPECT_EQ(f[1], "--wait--");
    sim->WithDevice([](SimDevice &d) { d.Config().stg.edges = 0x02; });
    ASSERT_TRUE(STG_ReadState());
    // The read-back reports B's edge and clears its wait bit, after which the field shows B's
    // input, 0x00, instead of the wait text.
    EXPECT_EQ(STG_State().waitBits, 0);
    EXPECT_EQ(STG_StateFields()[1], "........");
}

// The state line reaches the host as the status line's ten fields, and a
// field goes again only when its text changed.
TEST_F(StgSimTest, TheStateLineReachesTheHostFieldByField)
{
    Connect(0x11);
    fakehost::FakeHost screen;
    screen.Start();
    ASSERT_TRUE(DEVMOD_Register(&STG_Module));
    // The state line drawn is that of the current module, so registering alone would not be
    // enough.
    DEVMOD_SetCurrent(&STG_Module);
    auto fieldsSent = [&](const std::array<uint8_t, 8> &inputs) {
        sim->WithDevice([&](SimDevice &d) { d.Config().stg.inputs = inputs; });
        // Forgets earlier packets, so that the map holds only the fields sent by this one redraw.
        // If a field were sent twice, its last text would be kept.
        screen.displayPackets.clear();
        STG_InvalidateState();
        WIN_UpdateScreen(WIN_UPDATE_AFTER_INPUT);
        std::map<uint32_t, std::string> sent;
        screen::DisplayReader reader;
        for (const auto &packet : screen.displayPackets)
            for (const screen::ReadOp &op : reader.ReadPacket(packet.data(), packet.size()).ops)
                if (op.op == DSP_OP_STATUS && !op.numbers.empty() && op.numbers[0] >= 1 && op.numbers[0] <= 10)
                    sent[op.numbers[0]] = op.texts.empty() ? "" : op.texts[0];
        return sent;
    };
    EXPECT_EQ(fieldsSent({0x81, 0x00, 0xFF, 0x01, 0, 0, 0, 0x40}),
              (std::map<uint32_t, std::string>{{1, "7......0"}, {2, "........"}, {3, "76543210"},
                                               {4, ".......0"}, {5, "........"}, {6, "........"},
                                               {7, "........"}, {8, ".6......"}, {9, ""}, {10, "HI-Z"}}));
    // B was already all dots and E to G stay at zero, so only the fields of A, C, D and H go out
    // again.
    EXPECT_EQ(fieldsSent({0x7E, 0x00, 0x00, 0x00, 0, 0, 0, 0}),
              (std::map<uint32_t, std::string>{{1, ".654321."}, {3, "........"}, {4, "........"}, {8, "........"}}));
    EXPECT_TRUE(fieldsSent({0x7E, 0x00, 0x00, 0x00, 0, 0, 0, 0}).empty());
    // Takes the module off the shared list, so that later tests do not find it registered.
    DEVMOD_ResetList();
    HOST_InstallServices(&host::HOST_ServiceTable);
}

TEST_F(StgSimTest, HighlightOnVariant10)
{
    Connect(0x10);
    Messages();
    STG_ShowPin(STG_Pin(STG_FindPin("AB")).code);
    std::vector<SimStgMessage> m = Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].type, 3);
    ASSERT_EQ(m[0].bytes.size(), 24u);
    EXPECT_EQ(m[0].bytes[16], 0x00);
    // Both masks are active low. The first selects bits and the second ports: AB covers whole
    // ports, so the bit mask is 0x00, and the port mask 0xFC clears bits 0 and 1 for A and B.
    EXPECT_EQ(m[0].bytes[17], 0xFC);
    // The next state message carries the masks too.
    STG_SendState();
    m = Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].bytes[17], 0xFC);
    // A highlight survives the first tick, which sends nothing; the second sends both masks as
    // 0xFF and ends it.
    STG_Tick(0);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(STG_HighlightPending(), 2);
    STG_Tick(0);
    m = Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].type, 3);
    EXPECT_EQ(m[0].bytes[16], 0xFF);
    EXPECT_EQ(m[0].bytes[17], 0xFF);
    EXPECT_EQ(STG_HighlightPending(), 0);
}

TEST_F(StgSimTest, HighlightOnOtherVariantsGoesWithTheState)
{
    Connect(0x1C);
    Messages();
    STG_ShowPin(STG_Pin(STG_FindPin("C5")).code);
    EXPECT_TRUE(Messages().empty());
    STG_SendState();
    std::vector<SimStgMessage> m = Messages();
    ASSERT_EQ(m.size(), 1u);
    // C5 clears bit 5 in the bit mask (0xDF) and bit 2, port C, in the port mask (0xFB).
    EXPECT_EQ(m[0].bytes[16], 0xDF);
    EXPECT_EQ(m[0].bytes[17], 0xFB);
    STG_Tick(0);
    STG_Tick(0);
    // Unlike on variant 0x10, the end of the highlight sends no message of its own.
    EXPECT_TRUE(Messages().empty());
}

TEST_F(StgSimTest, ImageChunks)
{
    struct Case {
        int64_t length;
        // Expected sub-codes: 1 for the first chunk, 2 for middle ones and 4 for the last. An
        // image that fits one chunk gets just 1, and a length of zero or less sends nothing yet
        // counts as success.
        std::vector<uint8_t> parts;
    } const cases[] = {
        {0, {}}, {-1, {}}, {1, {1}}, {4095, {1}}, {4096, {1}}, {4097, {1, 4}}, {8192, {1, 4}}, {8193, {1, 2, 4}},
        {12288, {1, 2, 4}},
    };
    Connect(0x1C);
    for (const Case &c : cases) {
        Messages();
        // A length of -1 converted to size_t would ask for an enormous buffer, so it is raised to
        // 0 first.
        SimBytes image(size_t(std::max<int64_t>(c.length, 0)));
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = uint8_t(i * 7 + c.length);
        EXPECT_TRUE(STG_SendConfigImage(image.data(), c.length)) << c.length;
        std::vector<SimStgMessage> m = Messages();
        std::vector<uint8_t> parts;
        for (const SimStgMessage &msg : m) {
            EXPECT_EQ(msg.type, 12);
            parts.push_back(msg.subCode);
        }
        EXPECT_EQ(parts, c.parts) << c.length;
        if (c.length > 0) {
            // Subtracting 1 before the remainder and adding it back makes a full last chunk count
            // as 4096, not 0: length 8192 gives 4096 and 8193 gives 1.
            EXPECT_EQ(m.back().bytes.size(), 144 + size_t(c.length - 1) % 4096 + 1) << c.length;
            EXPECT_EQ(Device([](SimDevice &d) { return d.StgImage(); }), image) << c.length;
        }
    }
}

TEST_F(StgSimTest, ARefusedChunkStopsTheRest)
{
    Connect(0x1C);
    sim->WithDevice([](SimDevice &d) { d.Config().stg.refuseChunk = 1; });
    Messages();
    SimBytes image(3 * 4096, 0x5A);
    EXPECT_FALSE(STG_SendConfigImage(image.data(), int64_t(image.size())));
    EXPECT_EQ(Types(Messages()), (std::vector<uint8_t>{12, 12}));
    // Only chunk 0 was stored; the refused chunk adds nothing to the image length.
    EXPECT_EQ(Device([](SimDevice &d) { return d.StgImageLength(); }), 4096u);
}

TEST_F(StgSimTest, AnalogChannels)
{
    Connect(0x11);
    sim->WithDevice([](SimDevice &d) { d.Config().stg.analogIn = {0, 51, 200, 255}; });
    Messages();
    // Levels are limited to 0 to 255 before they are sent and stored: 300 becomes 255 and -4
    // becomes 0.
    STG_SetOutputLevel(1, 300);
    STG_SetOutputLevel(2, -4);
    STG_SetOutputLevel(3, 128);
    std::vector<SimStgMessage> m = Messages();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].bytes.size(), 20u);
    EXPECT_EQ(m[0].bytes[16], 1);
    EXPECT_EQ(m[0].bytes[17], 255);
    EXPECT_EQ(m[1].bytes[17], 0);
    EXPECT_EQ(STG_State().outLevel[1], 255u);
    EXPECT_EQ(STG_State().outLevel[2], 0u);
    // O0..O3 loop to I0..I3.
    EXPECT_EQ(STG_ReadInput(3, 2), 128);
    m = Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].bytes[16], 3);
    EXPECT_EQ(m[0].bytes[17], 2);
    // Channels from 4 up read the configured inputs: 5 gives analogIn[1] and 7 gives analogIn[3].
    EXPECT_EQ(STG_ReadInput(5, 1), 51);
    EXPECT_EQ(STG_ReadInput(7, 1), 255);
}

TEST_F(StgSimTest, PulseSetupBytes)
{
    Connect(0x11);
    Messages();
    StgPulse &p = STG_PulseSettings();
    p.width = 65535LL * 12800;
    // The product, 12800000000, does not fit in 32 bits, hence the 64-bit literals.
    p.period = 1000000LL * 12800;
    p.periodOn = 1;
    p.pulsePin = STG_FindPin("A2");
    STG_SendPulseSetup();
    std::vector<SimStgMessage> m = Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].type, 8);
    const SimBytes &b = m[0].bytes;
    ASSERT_EQ(b.size(), 32u);
    // The width of 65535 units goes out as 32767, its half with the remainder dropped; the period
    // of 1000000 units goes out as 62500, a sixteenth. Each is followed by a 16-bit scale word.
    EXPECT_EQ(MODRAIL_Get16(&b[16]), 32767);
    EXPECT_EQ(MODRAIL_Get16(&b[18]), 2);
    EXPECT_EQ(b[20], 1);
    EXPECT_EQ(MODRAIL_Get16(&b[24]), 62500);
    EXPECT_EQ(MODRAIL_Get16(&b[26]), 8);
    EXPECT_EQ(b[28], 58);
    // The reset sends the new set-up itself, without a call to STG_SendPulseSetup.
    STG_PulseReset();
    m = Messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(MODRAIL_Get16(&m[0].bytes[16]), 5);
    EXPECT_EQ(m[0].bytes[20], 0);
    EXPECT_EQ(m[0].bytes[28], 0xFF);
}

TEST_F(StgSimTest, SinglePulses)
{
    Connect(0x11);
    Messages();
    STG_SinglePulses(3);
    std::vector<SimStgMessage> m = Messages();
    // Each pulse is its own message, 16 bytes long with no payload, and the device counts all
    // three.
    EXPECT_EQ(Types(m), (std::vector<uint8_t>{9, 9, 9}));
    EXPECT_EQ(m[0].bytes.size(), 16u);
    EXPECT_EQ(Device([](SimDevice &d) { return d.StgPulses(); }), 3u);
    // Periodic pulses: no single ones.
    STG_PulseSettings().periodOn = 1;
    STG_SinglePulses(2);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(StgSimTest, Variant10TakesNoAnalogOrPulseMessages)
{
    Connect(0x10);
    Messages();
    // The level is kept in the state even though this variant is sent nothing, as the last check
    // shows; reading an input returns 0 without a request.
    STG_SetOutputLevel(0, 10);
    EXPECT_EQ(STG_ReadInput(0, 1), 0);
    STG_SendPulseSetup();
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(STG_State().outLevel[0], 10u);
}

} // namespace
