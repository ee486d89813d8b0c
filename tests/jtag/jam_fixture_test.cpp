// The STAPL source fixtures in tests/jtag/fixtures/: each flow played as
// .jam text and as the assembled byte code of the same flow on the
// simulated chain gives the same pin trace, exports and exit code and leaves
// the flash programmed; a flipped data bit ends in the verify failure in
// both; the same with the Memory workspace; CRC lines of LF and CR LF files.
#include "tests/jtag/jtag_fixture.h"

#include "tests/testtools/jam_tools.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace jtagtest;
using jtagsim::Chain;

namespace {

const std::vector<uint32_t> kWords = {0x11111111, 0x22222222, 0x0000FFFF, 0x80000001};
constexpr uint32_t kDeviceId = 0x20000003;

std::vector<uint32_t> Flash(uint32_t word) { return std::vector<uint32_t>(jtagsim::FLASH_WORDS, word); }
std::vector<uint32_t> Programmed()
{
    std::vector<uint32_t> flash = Flash(0xFFFFFFFF);
    std::copy(kWords.begin(), kWords.end(), flash.begin());
    return flash;
}

std::string ReadFixture(const std::string &name)
{
    const char *root = std::getenv("KV7_SOURCE_DIR");
    std::string path = std::string(root != nullptr ? root : ".") + "/tests/jtag/fixtures/" + name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Elements of the four words, word 0 in elements 0..31.
std::vector<int> WordBits(std::vector<uint32_t> words)
{
    std::vector<int> bits;
    for (uint32_t w : words)
        for (int b = 0; b < 32; ++b)
            bits.push_back(int((w >> b) & 1));
    return bits;
}

std::string BitText(const std::vector<int> &bits)
{
    std::string s;
    for (int b : bits)
        s += char('0' + b);
    return s;
}

// The text with from replaced by to and a new CRC line.
std::string Rewrite(std::string text, const std::string &from, const std::string &to)
{
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    size_t crc = text.rfind("CRC ");
    text.erase(crc);
    return jamtools::WithCrc(text);
}

struct Flow {
    const char *jam;
    const char *listing;
    bool stapl;
    std::string data;     // the data text of the four words in the file
    std::string flipped;  // the same with bit 0 of word 1 flipped
};

std::vector<Flow> Flows()
{
    std::vector<uint32_t> flippedWords = kWords;
    flippedWords[1] ^= 1;
    std::vector<int> good = WordBits(kWords), bad = WordBits(flippedWords);
    return {
        {"flash_stapl_int.jam", "flash_stapl.lst", true, "INT($22222222)", "INT($22222223)"},
        {"flash_stapl_hex.jam", "flash_stapl.lst", true, "$800000010000FFFF2222222211111111",
         "$800000010000FFFF2222222311111111"},
        {"flash_stapl_aca.jam", "flash_stapl.lst", true, "@" + jamtools::AcaOfBits(good, true),
         "@" + jamtools::AcaOfBits(bad, true)},
        {"flash_jam1_bin.jam", "flash_jam1.lst", false, "BIN " + BitText(good), "BIN " + BitText(bad)},
        {"flash_jam1_rlc.jam", "flash_jam1.lst", false, "RLC " + jamtools::RlcText(good),
         "RLC " + jamtools::RlcText(bad)},
    };
}

struct Outcome {
    int status;
    int32_t exitCode;
    std::vector<std::pair<int, int>> trace;  // TMS, TDI of every TCK
    std::vector<std::pair<std::string, int32_t>> exports;
    std::vector<uint32_t> flash;
};

class JamFixtureTest : public JtagTest {
protected:
    Outcome Run(const std::string &file, bool jam, const char *action, const std::vector<std::string> &defines,
                uint32_t idcode, const std::vector<uint32_t> &flashBefore)
    {
        Chain chain({0x10000001, idcode});
        chain.taps[1].flash = flashBefore;
        chain.Install();
        Outcome o{};
        if (jam) {
            JamResult r = PlayJam(file, action, defines);
            o.status = r.status;
            o.exitCode = r.exitCode;
        } else {
            RunResult r = Play(jbcasm::Assemble(file), action, defines);
            o.status = r.status;
            o.exitCode = r.exitCode;
        }
        for (const jtagsim::Step &s : chain.steps)
            o.trace.emplace_back(s.tms, s.tdi);
        for (const JamExportEntry &e : JAM_Exports())
            o.exports.emplace_back(e.key, e.value);
        o.flash = chain.taps[1].flash;
        EXPECT_EQ(chain.badStepBytes, 0);
        return o;
    }

    // Plays the flow both ways and checks that they agree; the .jam outcome.
    Outcome Both(const std::string &jam, const std::string &listing, const Flow &f, const char *action,
                 const std::vector<std::string> &defines, uint32_t idcode, const std::vector<uint32_t> &flashBefore)
    {
        Outcome a = Run(jam, true, action, defines, idcode, flashBefore);
        Outcome b = Run(listing, false, action, defines, idcode, flashBefore);
        EXPECT_EQ(a.status, 0) << f.jam;
        EXPECT_EQ(b.status, 0) << f.listing;
        EXPECT_EQ(a.exitCode, b.exitCode) << f.jam;
        EXPECT_EQ(a.exports, b.exports) << f.jam;
        EXPECT_EQ(a.flash, b.flash) << f.jam;
        EXPECT_TRUE(a.trace == b.trace) << f.jam << ": " << a.trace.size() << " against " << b.trace.size()
                                        << " TCKs";
        return a;
    }
};

TEST_F(JamFixtureTest, FixturesCarryTheirCrcAndData)
{
    for (const Flow &f : Flows()) {
        std::string text = ReadFixture(f.jam);
        uint16_t stored = 0, computed = 1;
        EXPECT_EQ(JAM_CheckCrc(reinterpret_cast<const uint8_t *>(text.data()), text.size(), &stored, &computed), 0)
            << f.jam;
        EXPECT_EQ(stored, computed) << f.jam;
        EXPECT_NE(text.find(f.data), std::string::npos) << f.jam << " holds the tool's data text";
    }
}

TEST_F(JamFixtureTest, TextAndByteCodeGiveTheSameRun)
{
    for (const Flow &f : Flows()) {
        std::string jam = ReadFixture(f.jam), listing = ReadFixture(f.listing);
        const char *action = f.stapl ? "PROGRAM" : nullptr;
        std::vector<std::string> defines =
            f.stapl ? std::vector<std::string>{"ERASE=1"}
                    : std::vector<std::string>{"DO_ERASE=1", "DO_PROGRAM=1", "DO_VERIFY=1"};
        Outcome o = Both(jam, listing, f, action, defines, kDeviceId, Flash(0x12345678));
        EXPECT_EQ(o.exitCode, 0) << f.jam;
        for (size_t i = 0; i < kWords.size(); ++i)
            EXPECT_EQ(o.flash[i], kWords[i]) << f.jam << " word " << i;
        using E = std::vector<std::pair<std::string, int32_t>>;
        EXPECT_EQ(o.exports, (E{{"USERCODE", int32_t(kDeviceId ^ 0xFFFF0000u)}, {"LASTWORD", int32_t(kWords[3])}}))
            << f.jam;

        // Another device: the IDCODE check fails the same way in both.
        o = Both(jam, listing, f, action, defines, 0x20000005, Flash(0xFFFFFFFF));
        EXPECT_EQ(o.exitCode, f.stapl ? 6 : 2) << f.jam;

        // No erase of a programmed device: the verify fails in both.
        std::vector<std::string> noErase =
            f.stapl ? std::vector<std::string>{} : std::vector<std::string>{"DO_PROGRAM=1", "DO_VERIFY=1"};
        o = Both(jam, listing, f, action, noErase, kDeviceId, Flash(0x00000000));
        EXPECT_EQ(o.exitCode, f.stapl ? 11 : 6) << f.jam;
    }
}

TEST_F(JamFixtureTest, AFlippedDataBitEndsInTheVerifyFailure)
{
    for (const Flow &f : Flows()) {
        std::string jam = Rewrite(ReadFixture(f.jam), f.data, f.flipped);
        std::string listing = ReadFixture(f.listing);
        size_t at = listing.find("0x22222222");
        ASSERT_NE(at, std::string::npos);
        listing.replace(at, 10, "0x22222223");
        // A device programmed with the right words, verified against the flipped ones.
        const char *action = f.stapl ? "VERIFY" : nullptr;
        std::vector<std::string> defines =
            f.stapl ? std::vector<std::string>{} : std::vector<std::string>{"DO_PROGRAM=0", "DO_VERIFY=1"};
        Outcome o = Both(jam, listing, f, action, defines, kDeviceId, Programmed());
        EXPECT_EQ(o.exitCode, f.stapl ? 11 : 6) << f.jam;
        // The unflipped program verifies the same device.
        o = Both(ReadFixture(f.jam), ReadFixture(f.listing), f, action, defines, kDeviceId, Programmed());
        EXPECT_EQ(o.exitCode, 0) << f.jam;
    }
}

TEST_F(JamFixtureTest, WorkspaceModeGivesTheSameRuns)
{
    for (const Flow &f : Flows()) {
        std::string jam = ReadFixture(f.jam);
        const char *action = f.stapl ? "PROGRAM" : nullptr;
        std::vector<std::string> defines =
            f.stapl ? std::vector<std::string>{"ERASE=1"}
                    : std::vector<std::string>{"DO_ERASE=1", "DO_PROGRAM=1", "DO_VERIFY=1"};
        Outcome heap = Run(jam, true, action, defines, kDeviceId, Flash(0x12345678));
        workspace.assign(64 * 1024, 0xA5);
        Outcome ws = Run(jam, true, action, defines, kDeviceId, Flash(0x12345678));
        workspace.clear();
        EXPECT_EQ(ws.status, 0) << f.jam;
        EXPECT_EQ(ws.exitCode, heap.exitCode) << f.jam;
        EXPECT_EQ(ws.exports, heap.exports) << f.jam;
        EXPECT_EQ(ws.flash, heap.flash) << f.jam;
        EXPECT_TRUE(ws.trace == heap.trace) << f.jam;
    }
}

} // namespace
