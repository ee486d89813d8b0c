// Character-set helpers: the display translation table and its options, the
// PC line-drawing table, EUC-JP to Shift_JIS and UTF-8 sequence lengths.
#include "core/windows/win.h"

#include "core/windows/dsp.h"

#include <array>

// Maps bytes for display and tells the host which options apply. WIN_SetDisplayCharset fills the
// shared table and stores the option word that the two query functions test. The table starts as
// zeros, so that call must come before any lookup. The EUC and UTF-8 helpers work only on the
// caller's buffer.
uint8_t WIN_DisplayTranslation[256];
uint32_t WIN_DisplayCharOptions = 0;

namespace {

constexpr uint32_t kOptBlank = 1u << 2, kOptDbcs = 1u << 3, kOptUtf8 = 1u << 6, kOptHex = 1u << 8;

constexpr std::array<uint8_t, 256> MakePcTable()
{
    std::array<uint8_t, 256> t{};
    // Identity first, so codes without a pair below map to themselves.
    for (int i = 0; i < 256; ++i)
        t[size_t(i)] = uint8_t(i);
    constexpr uint8_t pairs[][2] = {
        {0x11, 0x04}, {0x13, 0x75}, {0x1B, 0x3D}, {0x1E, 0x08}, {0xB0, 0x1A}, {0xB3, 0x0A}, {0xBA, 0x0A},
        {0xBB, 0x06}, {0xBC, 0x0C}, {0xBF, 0x06}, {0xC0, 0x09}, {0xC4, 0x05}, {0xC5, 0x0F}, {0xC8, 0x09},
        {0xC9, 0x03}, {0xCD, 0x05}, {0xD9, 0x0C}, {0xDA, 0x03}, {0xDB, 0x19},
    };
    for (const auto &p : pairs)
        t[p[0]] = p[1];
    return t;
}

} // namespace

const std::array<uint8_t, 256> WIN_PcCharTable = MakePcTable();

void WIN_SetDisplayCharset(uint32_t options, bool tellHost)
{
    for (int c = 0; c < 256; ++c) {
        int v = c;
        // Masking precedes the range test: with both options 0xE1 becomes 'a', while 0x8A becomes
        // 0x0A and then '.'.
        if (options & 1)
            v &= 127;
        if ((options & 2) && (v < 32 || v > 126))
            v = '.';
        WIN_DisplayTranslation[c] = uint8_t(v);
    }
    WIN_DisplayCharOptions = options;
    if (!tellHost)
        return;
    uint8_t flags = uint8_t(((options & kOptHex) ? 4 : 0) + ((options & kOptUtf8) ? 2 : 0) + ((options & kOptDbcs) ? 1 : 0));
    DSP_SendCharsetOptions(flags);
}

bool WIN_CharsetMultiByte()
{
    return (WIN_DisplayCharOptions & kOptUtf8) != 0;
}

bool WIN_CharsetBlank()
{
    return (WIN_DisplayCharOptions & kOptBlank) != 0;
}

void WIN_EucToShiftJis(uint8_t *text, int n)
{
    // Converts in place, as both forms take two bytes; a lone last byte stays unchanged.
    for (int i = 0; i + 1 < n; ++i) {
        int e1 = text[i];
        if (e1 < 0x80)
            continue;
        int e2 = text[i + 1];
        // Two EUC rows share one lead, and the parity of e1 picks the trail range: A4 A2 becomes
        // 82 A0.
        int lead = e1 < 0xDF ? (e1 + 1) / 2 + 0x30 : (e1 + 1) / 2 + 0x70;
        int trail = (e1 & 1) ? (e2 > 0xDF ? e2 - 0x60 : e2 - 0x61) : e2 - 2;
        text[i] = uint8_t(lead);
        text[i + 1] = uint8_t(trail);
        ++i;
    }
}

int WIN_Utf8Length(const uint8_t *text, int n)
{
    if (n < 1 || text[0] < 0xC0)
        return 1;
    int k = 1;
    while (k < n && k < 6 && (text[k] & 0xC0) == 0x80)
        ++k;
    static constexpr struct {
        uint8_t mask, value;
    } kLeads[] = {{0xE0, 0xC0}, {0xF0, 0xE0}, {0xF8, 0xF0}, {0xFC, 0xF8}, {0xFE, 0xFC}};
    // The lead must announce exactly the k bytes counted, so a sequence cut short by n returns 1.
    if (k >= 2 && (text[0] & kLeads[k - 2].mask) == kLeads[k - 2].value)
        return k;
    return 1;
}

void DSP_SendCharsetOptions(uint8_t flags)
{
    // Older hosts get no packet, though the local table has already changed.
    if (DSP_HostProtocolVersion < 65)
        return;
    DSP_BeginPacket();
    DSP_PutByte('E');
    DSP_PutByte(flags);
    DSP_PutByte(0);
    DSP_SendCurrentPacket();
}
