// IFTEST: the link test. Echo packets of critical lengths must come back
// unchanged; then latency, download, upload and streaming throughput are
// measured for a second each, or the write tests send checksummed packets
// the interface checks.
#include "link/ifconfig.h"

#include "link/modrail.h"
#include "link/qbx.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/os.h"
#include "core/values/par.h"
#include "remote/logger.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>


namespace {

// Runs the link test chosen by the command's options and keeps its results for the IFTEST
// functions. IFTEST_Command first checks echoes when a link is present, then goes one of three
// ways: the write tests, the extended warp, or the timed stages. Each timed stage passes a request
// to Measure, which repeats it for about a second, and Rate turns the count into a speed. The
// stages gather into a fresh result that replaces g_results only at the end, so the other two ways
// leave the previous results in place.
enum : uint32_t {
    kModeRead = 1,
    kModeWrite = 2,
    kModeReadWrite = 3,
    kModeWarp = 4,
    kModeLatency = 9,
    kModeDownload = 10,
    kModeUpload = 11,
    kModeWarpExtended = 12,
    kModeDefault = 255,
};

// Size of the test buffers and of the part FillPacket clears. The largest write packet is 144 +
// 15000 + 4 = 15148 bytes, so growing the data sizes needs a check against this.
constexpr size_t kPayloadSize = 16528;
constexpr uint32_t kStageMs = 1000;
// Used both as the stream's block size and for its rate, so the two must stay the same number.
constexpr uint32_t kWarpPacketBytes = 8224;
constexpr int kHeaderPackets = 1024, kDataPackets = 4096;
constexpr uint32_t kLfsrStart = 0xAAAAAAAAu, kLfsrTaps = 0x10904081u;
// A word is stored only if all bits of the mask are set in it. Two bits keep roughly a quarter of
// the words and three bits an eighth; the rest of the packet stays zero.
constexpr uint32_t kHeaderKeep = 0x240, kDataKeep = 0x1240;
constexpr uint8_t kDataMark = 0x20;
constexpr size_t kHeaderPayload = 20, kDataPayload = 144;

uint32_t g_mode = kModeDefault;
// Packets in each warp stream. IFTEST_Command presets it with the link's capacity, and a number
// after WARP replaces it.
int32_t g_warpCount = 0;
IftestResults g_results;
std::string g_status;

void Mode(uint64_t mode) { g_mode = uint32_t(mode); }

void WarpOption(uint64_t)
{
    g_mode = kModeWarp;
    // Without a number the preset capacity stays in force, so the preset must come before the
    // options are parsed.
    if (CBF_ParseNumber(" <warp>  ") != PAR_EMPTY)
        g_warpCount = int32_t(PAR_Result.value.i);
}

// WARP has its own handler because it may take a number; the others only store their mode.
CmdEntry g_options[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "D", .longName = "DOWNLOAD", .arg = {.num = kModeDownload},
     .handler = Mode},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "U", .longName = "UPLOAD", .arg = {.num = kModeUpload},
     .handler = Mode},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "W", .longName = "WARP", .arg = {.num = kModeWarp},
     .handler = WarpOption},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "WE", .longName = "WARPEXTENDED", .arg = {.num = kModeWarpExtended},
     .handler = Mode},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "L", .longName = "LATENCY", .arg = {.num = kModeLatency},
     .handler = Mode},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "RD", .longName = "READ", .arg = {.num = kModeRead},
     .handler = Mode},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "WR", .longName = "WRITE", .arg = {.num = kModeWrite},
     .handler = Mode},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "RW", .longName = "READWRITE", .arg = {.num = kModeReadWrite},
     .handler = Mode},
    {},
};

uint32_t Now()
{
    // The clock can be replaced, which lets the timed stages run on a supplied time.
    return IFTEST_Clock != nullptr ? IFTEST_Clock() : OS_GetTicks();
}

bool Runs(uint32_t stage)
{
    return g_mode == kModeDefault || g_mode == stage;
}

// Echo packets of the lengths around the link's limits; the bytes from 20
// must come back as they were sent.
bool EchoesHold(uint32_t blockSize)
{
    std::vector<uint8_t> payload(kPayloadSize), copy(kPayloadSize);
    std::mt19937 random(std::random_device{}());
    for (uint8_t &b : payload)
        b = uint8_t(random());
    copy = payload;
    // Both ends are included. A block size of 1024 gives the lengths 1014 to 1034 in the last
    // range.
    const uint32_t ranges[3][2] = {{40, 65}, {480, 520}, {blockSize - 10, blockSize + 10}};
    for (const auto &range : ranges)
        for (uint32_t n = range[0]; n <= range[1] && n <= kPayloadSize; ++n) {
            QBX_TestEcho(payload.data(), n);
            // The whole buffer is compared, not just n bytes, so an answer that writes beyond its
            // length fails too. The first 20 bytes may change and are left out.
            if (std::memcmp(payload.data() + 20, copy.data() + 20, kPayloadSize - 20) != 0)
                return false;
        }
    return true;
}

// Repeats one request for a stage's second: the count and the elapsed ms.
template <typename Fn> void Measure(Fn request, int64_t *count, int64_t *elapsed)
{
    const uint32_t start = Now();
    *count = 0;
    for (;;) {
        const uint32_t now = Now();
        // Time is checked only between requests, so the last one may run past the second. The true
        // elapsed time is reported for that reason, and the unsigned difference survives a clock
        // wrap.
        if (now - start >= kStageMs) {
            *elapsed = int64_t(now - start);
            return;
        }
        // A failed request ends the stage and is not counted; if the first one fails, the count is
        // 0.
        if (!request())
            return void(*elapsed = int64_t(Now() - start));
        ++*count;
    }
}

// An echo stream of n packets, released as they come.
bool StreamEcho(int32_t n)
{
    std::vector<uint8_t> request(size_t(QBX_Settings.blockSize) + 64);
    LinkStream stream{.callback = QBX_StreamRelease, .request = request.data(), .packetCount = uint32_t(n),
                      .kind = MODRAIL_STREAM_ECHO, .blockSize = kWarpPacketBytes};
    if (QBX_StreamRequest(&stream) != MODRAIL_STATUS_DONE)
        return false;
    // The limit of 1000 polls keeps a stalled stream from hanging the command; a stream still
    // active afterwards counts as failed.
    for (int guard = 0; QBX_StreamActive() && guard < 1000; ++guard)
        if (QBX_StreamPollUntil(1) < 0)
            return false;
    return !QBX_StreamActive();
}

uint32_t Lfsr(uint32_t x)
{
    // Shifts left and mixes in the taps when a one falls out: 0xAAAAAAAA becomes 0x55555554 and
    // then 0x45C515D5. Zero would stay zero, so the start value must not be zero.
    return (x & 0x80000000u) != 0 ? (x << 1) ^ kLfsrTaps : x << 1;
}

// One packet of a write test: size bytes of words from `from`, those
// carrying all bits of keep stored, the CRC over the size bytes from the
// checked start written behind them.
uint32_t FillPacket(uint8_t *block, uint32_t mode, size_t from, size_t checked, uint32_t size, uint32_t keep,
                    uint32_t *lfsr)
{
    std::memset(block, 0, kPayloadSize);
    block[MODRAIL_OFF_CODE] = MODRAIL_REQ_STREAM;
    block[MODRAIL_OFF_SUBCODE] = uint8_t(mode);
    block[MODRAIL_OFF_INSTANCE] = uint8_t(QBX_Settings.instance);
    const uint32_t length = uint32_t(checked + size + 4);
    if (from == kDataPayload)
        block[7] = kDataMark;
    MODRAIL_Put32(block + 16, length);
    // The sequence advances for every word, stored or not, so the contents depend only on the
    // start value and the order of sizes.
    for (uint32_t at = 0; at < size; at += 4) {
        *lfsr = Lfsr(*lfsr);
        if ((*lfsr & keep) == keep) {
            uint8_t word[4];
            MODRAIL_Put32(word, *lfsr);
            // The last word is cut when the size is not a multiple of 4: size 146 stores at most 2
            // bytes of it.
            std::memcpy(block + from + at, word, std::min<size_t>(4, size - at));
        }
    }
    // Written last because it covers what was stored before, in the header test the length field
    // too. There, size 8 sums bytes 16 to 23 and puts the CRC at 24 to 27, for a length of 28.
    MODRAIL_Put32(block + checked + size, MODRAIL_Crc32(block + checked, size));
    return length;
}

// Steps by 4 and wraps with an offset, so later rounds reach sizes that are not multiples of 4: 80
// leads to 84 and then 9, and 77 leads to 81 and then 6.
uint32_t NextHeaderSize(uint32_t p)
{
    p += 4;
    return p > 80 ? p - 75 : p;
}

// The steps grow with the size, so small packets are tested densely and large ones sparsely. Past
// 15000 it wraps to a small size: a step to 15054 gives 59.
uint32_t NextDataSize(uint32_t q)
{
    q += q < 128 ? 4 : q < 512 ? 18 : q < 2048 ? 34 : 104;
    return q > 15000 ? q - 14995 : q;
}

void WriteTests(uint32_t mode)
{
    std::vector<uint8_t> block(kPayloadSize + 64);
    // Seeded once for both loops, so each run sends the same packets in the same order.
    uint32_t lfsr = kLfsrStart;
    uint32_t p = 0;
    for (int i = 0; i < kHeaderPackets; ++i, p = NextHeaderSize(p)) {
        const uint32_t n = FillPacket(block.data(), mode, kHeaderPayload, 16, p, kHeaderKeep, &lfsr);
        // The reply lands in the same block, which is why the status is read from it. Both a
        // missing answer and a bad status stop the test at the first failure.
        if (QBX_StreamSetupRequest(block.data(), n) <= 0 || block[MODRAIL_OFF_STATUS] != MODRAIL_STATUS_DONE) {
            LOGGER_Printf("IFTEST.WRITE Header Test: Error after %d iterations, size == %d\n", i, int(p));
            return;
        }
    }
    uint32_t q = 0;
    for (int i = 0; i < kDataPackets; ++i, q = NextDataSize(q)) {
        const uint32_t n = FillPacket(block.data(), mode, kDataPayload, kDataPayload, q, kDataKeep, &lfsr);
        if (QBX_StreamSetupRequest(block.data(), n) <= 0 || block[MODRAIL_OFF_STATUS] != MODRAIL_STATUS_DONE) {
            LOGGER_Printf("IFTEST.WRITE Data Test: Error after %d iterations, size == %d\n", i, int(q));
            return;
        }
    }
    LOGGER_Printf("IFTEST.WRITE all ok\n");
}

// Whole KByte per second from bytes and milliseconds: 1024 bytes, 5000 requests and 1250 ms give
// 4000. No requests or no elapsed time gives 0, which also avoids a division by zero.
int64_t Rate(int64_t bytesPerRequest, int64_t count, int64_t elapsed)
{
    if (count == 0 || elapsed <= 0)
        return 0;
    return bytesPerRequest * count / 1024 * 1000 / elapsed;
}

} // namespace

uint32_t (*IFTEST_Clock)() = nullptr;

uint32_t IFTEST_NextHeaderSize(uint32_t p) { return NextHeaderSize(p); }
uint32_t IFTEST_NextDataSize(uint32_t q) { return NextDataSize(q); }
// Builds a single write packet without sending it. The caller owns lfsr and passes it on from
// packet to packet to get the sequence of WriteTests; block must hold kPayloadSize bytes.
uint32_t IFTEST_FillWritePacket(uint8_t *block, uint32_t mode, bool dataTest, uint32_t size, uint32_t *lfsr)
{
    return dataTest ? FillPacket(block, mode, kDataPayload, kDataPayload, size, kDataKeep, lfsr)
                    : FillPacket(block, mode, kHeaderPayload, 16, size, kHeaderKeep, lfsr);
}

void IFTEST_Command(uint64_t)
{
    // Mode and packet count outlive a command, so both are reset before the options, which only
    // override them.
    g_mode = kModeDefault;
    g_warpCount = QBX_StreamCapacity(16);
    CBF_ParseOptions(g_options);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    const uint32_t blockSize = uint32_t(QBX_Settings.blockSize);
    const bool linked = QBX_Settings.linkPresent && QBX_CurrentInterface() != nullptr;
    if (linked && !EchoesHold(blockSize))
        ERR_Abort("!#data transfer errors");
    if (g_mode == kModeRead || g_mode == kModeWrite || g_mode == kModeReadWrite) {
        WriteTests(g_mode);
        return;
    }
    if (g_mode == kModeWarpExtended) {
        IFTEST_ExtendedWarp();
        return;
    }
    std::vector<uint8_t> block(kPayloadSize + 64);
    IftestResults r;
    std::string status;
    int64_t count = 0, elapsed = 0;
    if (Runs(kModeLatency)) {
        Measure([&] { return QBX_TestEcho(block.data(), 20) > 0; }, &count, &elapsed);
        // Milliseconds to microseconds per echo: 4000 echoes in 1000 ms give 250.
        r.latency = count == 0 ? 0 : elapsed * 1000 / count;
    }
    if (Runs(kModeDownload)) {
        Measure([&] { return QBX_TestWrite(block.data(), blockSize) > 0; }, &count, &elapsed);
        r.download = Rate(blockSize, count, elapsed);
        // A rate of 0 is left out of the status line but still stored in the results.
        if (r.download != 0)
            status += "download: " + std::to_string(r.download) + "KByte/sec, ";
    }
    if (Runs(kModeUpload)) {
        Measure([&] { return QBX_TestRead(block.data(), blockSize) > 0; }, &count, &elapsed);
        r.upload = Rate(blockSize, count, elapsed);
        if (r.upload != 0)
            status += "upload: " + std::to_string(r.upload) + "KByte/sec, ";
    }
    if (Runs(kModeWarp) && linked) {
        // Streaming is offered when the link has room for 16 channels and
        // NOWARP is off.
        if (QBX_StreamCapacity(16) != 0 && !QBX_Settings.noWarp && g_warpCount > 0) {
            bool failed = false;
            // The lambda notes a failure and also ends the stage with it, so one bad stream shows
            // ERRORS in place of a rate.
            Measure([&] { return (failed = !StreamEcho(g_warpCount)) == false; }, &count, &elapsed);
            status += "warp " + std::to_string(g_warpCount) + ": ";
            status += failed ? std::string("ERRORS ")
                             : std::to_string(Rate(int64_t(g_warpCount) * kWarpPacketBytes, count, elapsed)) +
                                   "KByte/sec, ";
        } else {
            status += "warp test not supported (no fcc<project>.kv7 loaded), ";
        }
    }
    if (r.latency != 0)
        status += "latency: " + std::to_string(r.latency) + "usec";
    // Replaced as a whole, so a stage that was not run reads as 0: after DOWNLOAD alone, upload
    // and latency are both 0.
    g_results = r;
    g_status = status;
    if (!status.empty())
        MSG_StatusAlways(status.c_str());
}

const IftestResults &IFTEST_Results() { return g_results; }
const std::string &IFTEST_StatusText() { return g_status; }

void IFTEST_FnDownload(ParValue *r, const ParValue *const *) { r->i = g_results.download; }
void IFTEST_FnUpload(ParValue *r, const ParValue *const *) { r->i = g_results.upload; }
// Latency is kept in microseconds; the factor converts it to the units of the time value, so 250
// becomes 3200000.
void IFTEST_FnLatency(ParValue *r, const ParValue *const *) { r->t.time = g_results.latency * 12800; }
