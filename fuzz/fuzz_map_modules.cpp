// Identification bytes and module replies from a fake link into MAP.RESet
// (module list and self test), then MAP command lines: whatever the unit
// answers and the lines do, nothing reads past a buffer, the module table
// keeps at most 32 words and its end word, and the map keeps tiling the
// address space with no mergeable neighbours.
//
// Input: 17 identification bytes, one byte n, then n * 8 bytes of module
// replies (status, then reply bytes from offset 16 on; used in turn, a
// failed request when they run out), then MAP command lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/interp/cbf.h"
#include "fuzz/map_fuzz.h"
#include "instruments/mapper/map.h"
#include "instruments/mapper/map_region.h"
#include "link/qbx.h"

namespace {

constexpr size_t kMaxLines = 32;
constexpr size_t kReply = 8;

struct FakeUnit {
    uint8_t ident[MODRAIL_IDENT_SIZE];
    const uint8_t *replies = nullptr;
    size_t count = 0, next = 0;
};
FakeUnit g_unit;

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

int32_t Transfer(int, uint32_t, int stream, uint8_t *buffer, int32_t length, int32_t)
{
    if (length < int32_t(MODRAIL_REQUEST_HEADER))
        return 0;
    if (stream == MODRAIL_STREAM_SYSTEM && buffer[MODRAIL_OFF_CODE] == MODRAIL_REQ_IDENTIFY) {
        buffer[MODRAIL_OFF_STATUS] = MODRAIL_STATUS_DONE;
        std::memcpy(buffer + MODRAIL_OFF_ARGS, g_unit.ident, MODRAIL_IDENT_SIZE);
        return int32_t(MODRAIL_OFF_ARGS + MODRAIL_IDENT_SIZE);
    }
    if (g_unit.next >= g_unit.count) {
        buffer[MODRAIL_OFF_STATUS] = 0;
        return int32_t(MODRAIL_REQUEST_HEADER);
    }
    const uint8_t *r = g_unit.replies + kReply * g_unit.next++;
    buffer[MODRAIL_OFF_STATUS] = r[0] & 1 ? MODRAIL_STATUS_DONE : r[0];
    // The reply bytes repeat over a test access's 16 data bytes.
    for (size_t i = 0; i < 16; ++i) {
        buffer[MODRAIL_OFF_ARGS + i] = r[1 + i % (kReply - 1)];
        buffer[MODRAIL_EMU_DATA + i] = r[1 + i % (kReply - 1)];
    }
    return int32_t(MODRAIL_EMU_DATA + 16);
}

constexpr LinkInterface kFakeLink = {
    .open = nullptr, .onConnected = nullptr, .transfer = Transfer, .close = nullptr, .streamCapacity = nullptr,
    .streamControl = nullptr, .streamPoll = nullptr, .lock = nullptr, .unlock = nullptr,
};

void CheckMap()
{
    auto regions = MAP_Regions();
    Check(!regions.empty() && regions.front()->start.offset == 0 && regions.back()->end.offset == 0xFFFFFFFFu);
    for (size_t i = 0; i + 1 < regions.size(); ++i)
        Check(regions[i + 1]->start.offset == regions[i]->end.offset + 1);
    Check(MAP_ModuleWordCount() <= int(MAP_MODULE_WORDS) && MAP_ModuleWords()[MAP_ModuleWordCount()] == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MapFuzzStart();
    if (size < MODRAIL_IDENT_SIZE + 1)
        return 0;
    std::memcpy(g_unit.ident, data, MODRAIL_IDENT_SIZE);
    size_t n = data[MODRAIL_IDENT_SIZE];
    size_t at = MODRAIL_IDENT_SIZE + 1;
    n = std::min(n, (size - at) / kReply);
    g_unit.replies = data + at;
    g_unit.count = n;
    g_unit.next = 0;
    at += n * kReply;

    QBX_ResetLink();
    QBX_InstallTransport(LinkTransport::Parallel, &kFakeLink);
    QBX_Settings.transport = LinkTransport::Parallel;
    QBX_Settings.linkPresent = 1;
    MAP_BuildModuleTable(nullptr, 0, 0);
    CBF_ExecuteString("MAP.RESet");
    CheckMap();
    RunMapLines(std::string_view(reinterpret_cast<const char *>(data + at), size - at), kMaxLines, CheckMap);
    return 0;
}
