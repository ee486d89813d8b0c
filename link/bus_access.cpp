// The diagnostic bus access path: cycle prefixes, the address reader of the
// BUS commands, one access through the provider's hooks, fills, and the
// address texts.
#include "link/bus.h"

#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/str.h"
#include "core/values/mod.h"
#include "core/windows/win.h"
#include "link/diag.h"
#include "link/link.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Turns address text into a cycle class and an address, and carries byte transfers to the target
// hook that serves the class. DIAG_BusParseAddress reads the prefix first and then the number or
// range, using the interpreter's line cursor and PAR_Result, and stores the class in the access
// word. DIAG_BusRead and DIAG_BusWrite drop requests that must not run and pass the rest to
// Access, which picks the hook. Fills go through DIAG_BusWrite chunk by chunk, so its EE service
// check covers them too.
struct CycleRow {
    const char *prefix;
    uint32_t cls;
};
constexpr CycleRow kCycles[] = {
    {"FI", BUS_CLASS_FI}, {"FM", BUS_CLASS_FM}, {"FC", BUS_CLASS_FC}, {"EE", BUS_CLASS_EE},
    {"PB", BUS_CLASS_PB}, {"FD", BUS_CLASS_FD}, {"FR", BUS_CLASS_FR}, {"FT", BUS_CLASS_FT},
    {"FB", BUS_CLASS_FB}, {"PA", BUS_CLASS_PA}, {"TR", BUS_CLASS_TR}, {"PS", BUS_CLASS_PS},
    {"PP", BUS_CLASS_PP}, {"I2C", BUS_CLASS_I2C},
};
constexpr size_t kPrefixMax = 4;

// The sub-index of the port pair: PB, PA, PS, PP in that order.
int PortSub(uint32_t cls)
{
    switch (cls) {
    case BUS_CLASS_PB: return 0;
    case BUS_CLASS_PA: return 1;
    case BUS_CLASS_PS: return 2;
    // Access asks for the four port classes alone, so the default stands for PP.
    default: return 3;
    }
}

// One access in either direction; buffer is written by reads only.
void Access(bool write, uint32_t cls, uint32_t address, uint8_t *buffer, int32_t length, int32_t width)
{
    const BusAccessHooks &h = LINK_TargetBusHooks.bus;
    switch (cls) {
    case BUS_CLASS_FI:
    case BUS_CLASS_FM:
    case BUS_CLASS_FC:
        // Classes 8, 9 and 10 become 1, 2 and 3 for the shared hook. The condition tests the
        // chosen pointer, so an empty hook makes the access a silent no-op.
        if (auto f = write ? h.writeFiFmFc : h.readFiFmFc)
            f(address, int(cls - 7), buffer, length, width);
        return;
    case BUS_CLASS_EE:
        if (auto f = write ? h.writeEe : h.readEe)
            f(address, buffer, length, width);
        return;
    case BUS_CLASS_PB:
    case BUS_CLASS_PA:
    case BUS_CLASS_PS:
    case BUS_CLASS_PP:
        if (auto f = write ? h.writePbPaPsPp : h.readPbPaPsPp)
            f(address, PortSub(cls), buffer, length);
        return;
    case BUS_CLASS_FD:
    case BUS_CLASS_FR:
    case BUS_CLASS_FT:
    case BUS_CLASS_FB:
        // Classes 13 to 16 become 0 to 3.
        if (auto f = write ? h.writeFdFrFtFb : h.readFdFrFtFb)
            f(address, int(cls - 13), buffer, length, width);
        return;
    case BUS_CLASS_TR:
        if (auto f = write ? h.writeTr : h.readTr)
            f(address, 0, buffer, length);
        return;
    case BUS_CLASS_I2C:
        if (auto f = write ? h.writeI2c : h.readI2c)
            f(address, 0, buffer, length);
        return;
    default:
        return;
    }
}

// The pattern's unit as the fill writes it: 1, 2, 4 or 8 bytes by value,
// any other length copied as it stands.
bool WordPattern(int32_t n) { return n == 2 || n == 4 || n == 8; }

} // namespace

void DIAG_BusRead(uint32_t cls, uint32_t address, uint8_t *buffer, int32_t length, int32_t width)
{
    // A skipped read reports nothing, so a caller that needs defined bytes must clear its buffer
    // first.
    if (length > 0)
        Access(false, cls, address, buffer, length, width);
}

void DIAG_BusWrite(uint32_t cls, uint32_t address, const uint8_t *buffer, int32_t length, int32_t width)
{
    // A refused EE write is silent as well; the caller cannot tell it from one that was done.
    if (length <= 0 || (cls == BUS_CLASS_EE && !DIAG_ServiceEnabled()))
        return;
    // The hooks take one buffer type for both directions; a write hands over
    // a copy, so a provider cannot change the caller's data.
    std::vector<uint8_t> copy(buffer, buffer + length);
    Access(true, cls, address, copy.data(), length, width);
}

bool DIAG_BusFill(uint32_t cls, uint64_t start, uint64_t end, const uint8_t *pattern, int32_t patternLength,
                  int32_t width)
{
    if (end < start || patternLength < 1)
        return true;
    WIN_ShowBusy();
    uint64_t total = end - start + 1;
    std::vector<uint8_t> chunk(BUS_CHUNK);
    for (;;) {
        int32_t n = int32_t(std::min<uint64_t>(total, BUS_CHUNK));
        if (n < 1)
            return true;
        // Cutting to whole patterns lets the next chunk start at pattern byte 0 again. With 3
        // bytes a full chunk is 4095; 10 bytes with a pattern of 4 go out as 8, then 2.
        if (n > patternLength)
            n -= n % patternLength;
        // Whole patterns first; a chunk shorter than the pattern takes its
        // first bytes.
        for (int32_t i = 0; i < n; ++i)
            chunk[size_t(i)] = pattern[i % patternLength];
        int32_t w = width;
        // A multi-byte pattern keeps the requested width only when it is 2, 4 or 8 long, aligned
        // and whole. A 4-byte pattern from 0x1002 goes out bytewise, since 0x1002 % 4 is 2.
        if (patternLength != 1 &&
            (!WordPattern(patternLength) || start % uint64_t(patternLength) != 0 || n % patternLength != 0))
            w = 1;
        DIAG_BusWrite(cls, uint32_t(start), chunk.data(), n, w);
        start += uint64_t(n);
        total -= uint64_t(n);
        // The break is looked at after the write, so chunks already written stay changed.
        if (WIN_CheckBreak()) {
            WIN_ShowInterrupted();
            return false;
        }
    }
}

uint32_t DIAG_BusParseCycle()
{
    const char *text = g_cbf.line + g_cbf.cursor;
    size_t n = 0;
    // Stopping at separators keeps a ':' in a later argument from being taken for a prefix.
    while (text[n] != '\0' && text[n] != ':' && text[n] != ' ' && text[n] != '\t' && text[n] != ',' &&
           text[n] != '/' && text[n] != '\n')
        ++n;
    if (text[n] != ':')
        return BUS_CLASS_NONE;
    if (n >= 1 && n <= kPrefixMax) {
        for (const CycleRow &row : kCycles) {
            if (STR_EqualNoCase(std::string_view(text, n), row.prefix)) {
                // For "EE:1000" n is 2 and the cursor moves by 3, onto the number.
                g_cbf.cursor += int(n + 1);
                return row.cls;
            }
        }
    }
    CBF_RaiseErrorAtArg("##wrong_cycle");
}

uint32_t DIAG_BusParseAddress(uint32_t mask, const char *display, ParAddress *from, ParAddress *to)
{
    const uint32_t cls = DIAG_BusParseCycle();
    // The caller's address bits are translated into parser types; the empty and option bits pass
    // unchanged.
    uint32_t request = mask & (PAR_EMPTY | CBF_VAL_OPTIONS);
    if (mask & PAR_ADDRESSRANGE)
        request |= PAR_RANGE;
    if (mask & PAR_ADDRESS)
        request |= PAR_HEX | PAR_INTEGER;
    const uint32_t type = CBF_ParseValueHint(request, display);
    *from = ParAddress{.type = 0, .address = 0, .access = cls};
    *to = *from;
    if (type == PAR_EMPTY)
        return PAR_EMPTY;
    if (type == PAR_RANGE) {
        const ParRange &r = PAR_Result.value.r;
        // Exactly two elements are accepted: the start and the end.
        if (r.elnumber != 2)
            CBF_RaiseErrorAtArg("##cbf_simplerange");
        from->address = r.elemente[0];
        to->address = r.elemente[1];
        return PAR_ADDRESSRANGE;
    }
    from->address = uint64_t(PAR_Result.value.i);
    *to = *from;
    return PAR_ADDRESS;
}

void DIAG_BusAddressToText(char *out, size_t size, uint32_t cls, uint64_t address)
{
    std::snprintf(out, size, "%s0x%" PRIX64, MOD_BusClassPrefix(cls), address);
}

void DIAG_BusRangeToText(char *out, size_t size, uint32_t cls, uint64_t start, uint64_t end)
{
    std::snprintf(out, size, "%s0x%" PRIX64 "--0x%" PRIX64, MOD_BusClassPrefix(cls), start, end);
}

void DIAG_BusPrintAddress(char *out, size_t size, uint32_t cls, uint64_t address)
{
    // Address 0x1234 prints as 000001234 behind the prefix; values above 32 bits get longer, not
    // cut.
    std::snprintf(out, size, "%s0%08" PRIX64, MOD_BusClassPrefix(cls), address);
}
