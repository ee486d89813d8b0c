// The extended warp test: pattern streams of critical packet counts and
// sizes, each packet checked as it arrives (its length, the packets left
// and the channels seen, the pattern words), stage by stage.
#include "link/ifconfig.h"

#include "link/modrail.h"
#include "link/qbx.h"

#include "core/interp/err.h"
#include "remote/logger.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kFixedLength = 15360;
constexpr uint32_t kKindOneLength = 480, kOtherMinLength = 512;
// Polls of one stream before it counts as lost.
constexpr int kPollGuard = 4000;

// The one check state shared by QBX_StreamPattern, which resets and reads it, and the packet
// callback, which updates it in between.
PatternCheck g_check;

} // namespace

void IFTEST_BeginPattern(PatternCheck *c, uint32_t kind, uint32_t blockSize, uint32_t packets, int channels,
                         bool ethernet)
{
    *c = PatternCheck{};
    c->kind = kind;
    c->blockSize = blockSize;
    c->remaining = packets;
    c->channels = channels < 1 ? 1 : channels > 32 ? 32 : channels;
    c->ethernet = ethernet;
}

// Records the first fault in c->result and ignores the packets after it, so the verdict names the
// earliest failure. The return value is 1 in all cases and says nothing about the packet.
int32_t IFTEST_CheckPatternPacket(PatternCheck *c, const uint8_t *data, int32_t length)
{
    if (c->result < 0 || data == nullptr || length < 0)
        return 1;
    const uint32_t n = uint32_t(length);
    const uint32_t first = n >= 4 ? MODRAIL_Get32(data) : 0;
    uint32_t expected = 0;
    bool atLeast = false;
    switch (c->kind) {
    case 1: expected = kKindOneLength; break;
    case 2: expected = c->blockSize; break;
    case 3: case 6: expected = first & 0xFFFF; break;
    case 4: case 5: expected = kFixedLength; break;
    default: expected = kOtherMinLength; atLeast = true; break;
    }
    if (n < 4 || (atLeast ? n < expected : n != expected))
        return void(c->result = IFTEST_WARP_LENGTH), 1;
    const bool counted = c->kind >= 1 && c->kind <= 6 && c->kind != 4;
    if (!c->ethernet) {
        // Off Ethernet the high half of the first word counts down the packets left, itself
        // included: a stream of 8 must bring 8, 7 and so on to 1.
        if ((first >> 16) != c->remaining)
            return void(c->result = IFTEST_WARP_ORDER), 1;
        if (counted) {
            // The channel is taken from the arrival index, round robin: with 8 packets on 8
            // channels bits 0 to 7 are set in turn and the mask is 0xFF at the last packet. A
            // shift by 32 is undefined, hence the separate full mask.
            c->channelMask |= 1u << (c->seen % uint32_t(c->channels));
            const uint32_t all = c->channels >= 32 ? 0xFFFFFFFFu : (1u << c->channels) - 1;
            if (c->remaining < 2 && c->channelMask != all)
                return void(c->result = IFTEST_WARP_MISSING), 1;
        }
    }
    // The pattern words: step 4 for kinds 1, 2, 3 and 5, else 2; kind 6 not
    // at all. They start behind the first word where it carries the length
    // (kind 3) or the packets left (off Ethernet).
    if (c->kind != 6) {
        const uint32_t step = c->kind == 1 || c->kind == 2 || c->kind == 3 || c->kind == 5 ? 4 : 2;
        // Each tested offset i must hold the 16-bit value i + kind: for kind 2, offset 4 holds 6
        // and offset 8 holds 10. The bound i + 1 < n keeps both bytes of the read inside the
        // packet.
        for (uint32_t i = c->kind == 3 || !c->ethernet ? 4 : 0; i + 1 < n; i += step)
            if (MODRAIL_Get16(data + i) != uint16_t(i + c->kind))
                return void(c->result = IFTEST_WARP_DATA), 1;
    }
    ++c->seen;
    if (c->remaining > 0 && --c->remaining == 0)
        c->channelMask = 0;
    return 1;
}

int32_t QBX_StreamCheckPattern(const uint8_t *data, int32_t length)
{
    if (data == nullptr) {
        // Refused or failed: the stream brings nothing more.
        if (g_check.result == 0 && g_check.remaining != 0)
            g_check.result = IFTEST_WARP_GENERAL;
        return 0;
    }
    // The packet is released even when its check failed: the link core counts releases, and
    // reaching the last one is what stops the stream and gives back the lock.
    IFTEST_CheckPatternPacket(&g_check, data, length);
    return QBX_StreamRelease(data, length);
}

namespace {

struct PatternPlan {
    uint32_t packets;
    std::vector<uint32_t> sizes; // one stream per size
};

PatternPlan PlanOf(uint32_t kind)
{
    switch (kind) {
    case 1: return {8, {kKindOneLength}};
    case 2: {
        // Seventeen sizes around each of 512, 1024 and 2048 bytes, such as 480, 484 and so on up
        // to 544, make 51 streams of 16 packets.
        PatternPlan p{16, {}};
        for (uint32_t base : {480u, 992u, 2016u})
            for (uint32_t s = base; s <= base + 64; s += 4)
                p.sizes.push_back(s);
        return p;
    }
    case 3: return {16, {512}};
    case 4: return {1, {kFixedLength}};
    case 5: return {16, {kFixedLength}};
    case 6: return {15, {uint32_t(QBX_Settings.packetLength)}};
    default: return {1, {kOtherMinLength}};
    }
}

} // namespace

// Runs one stream per planned size and stops at the first that fails. Gives 1 when all passed, 0
// when the request was refused, else the negative code of the fault; a kind above 6 runs as kind
// 0.
int32_t QBX_StreamPattern(uint32_t kind)
{
    if (kind > 6)
        kind = 0;
    const PatternPlan plan = PlanOf(kind);
    std::vector<uint8_t> request(size_t(QBX_Settings.blockSize) + 64);
    // A stream spreads its packets over the link's channels, but never over
    // more channels than it has packets: 8 packets on 16 channels would leave
    // channels unseen by the last packet however well the unit sends them.
    const int channels = std::min<int>(QBX_StreamCapacity(16), int(plan.packets));
    const bool ethernet = QBX_Settings.transport == LinkTransport::Ethernet;
    for (uint32_t size : plan.sizes) {
        // The state is reset before the request goes out, since a refused request runs the
        // callback from within QBX_StreamRequest.
        IFTEST_BeginPattern(&g_check, kind, size, plan.packets, channels, ethernet);
        LinkStream stream{.callback = QBX_StreamCheckPattern, .request = request.data(),
                          .packetCount = plan.packets, .firstParameter = kind, .kind = MODRAIL_STREAM_PATTERN,
                          .blockSize = size};
        if (QBX_StreamRequest(&stream) != MODRAIL_STATUS_DONE)
            return 0;
        for (int guard = 0; QBX_StreamActive() && guard < kPollGuard; ++guard)
            if (QBX_StreamPollUntil(1) < 0)
                break;
        // A recorded fault goes before the count, as packets rejected by the check also leave
        // remaining above zero and would otherwise be reported as missing.
        if (g_check.result < 0)
            return g_check.result;
        if (QBX_StreamActive() || g_check.remaining != 0)
            return IFTEST_WARP_MISSING;
    }
    return 1;
}

namespace {

constexpr const char *kStages[IFTEST_WARP_STAGES] = {
    "Extended Warp Test 0: One small Warp packet...  ",
    "Extended Warp Test 1: Several small Warp packets...  ",
    "Extended Warp Test 2: Warp blocks with critical packet sizes...  ",
    "Extended Warp Test 3: One Warp block including critical packet sizes...  ",
    "Extended Warp Test 4: One Warp packet with max. size...  ",
    "Extended Warp Test 5: One complete Warp block with max. size packets...  ",
    "Extended Warp Test 6: Warp packets of the link's packet length...  ",
};

const char *FailText(int32_t result)
{
    switch (result) {
    case IFTEST_WARP_MISSING: return "FAIL: Missing Warp packet.";
    case IFTEST_WARP_ORDER: return "FAIL: Wrong Warp packet order.";
    case IFTEST_WARP_DATA: return "FAIL: Warp data mismatch.";
    case IFTEST_WARP_LENGTH: return "FAIL: Warp packetlength mismatch.";
    default: return "FAIL: General Warp error.";
    }
}

} // namespace

// The stage loop calls through this pointer, so a replacement must keep the same results: positive
// for passed, 0 for not usable, negative for a fault code.
int32_t (*IFTEST_StreamPattern)(uint32_t kind) = QBX_StreamPattern;

void IFTEST_ExtendedWarp()
{
    for (int stage = 0; stage < IFTEST_WARP_STAGES; ++stage) {
        LOGGER_Printf("%s", kStages[stage]);
        const int32_t r = IFTEST_StreamPattern(uint32_t(stage));
        if (r > 0) {
            LOGGER_Printf("OK.\n");
            continue;
        }
        char text[96];
        if (r == 0) {
            std::snprintf(text, sizeof text, "Extended Warp Test failed within stage %i (QBX not usable).", stage);
            MSG_ShowErrorQuiet(text);
            return;
        }
        LOGGER_Printf("%s\n", FailText(r));
        std::snprintf(text, sizeof text, "Extended Warp Test failed within stage %i. AREA for details.", stage);
        MSG_ShowErrorQuiet(text);
        return;
    }
    LOGGER_Printf("Extended Warp Test passed.\n");
}
