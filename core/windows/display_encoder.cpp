// The display encoder: packet framing, number forms, the cell stream with its
// repeat and attribute coding, and the two graphic element kinds.
#include "core/windows/dsp.h"

#include "core/dialogs/dlg.h"
#include "core/interp/host.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstring>

// Composes display packets in the host's request buffer through one shared state, DSP_Enc. A
// packet opens with DSP_BeginPacket, takes ops and cells, and leaves through
// DSP_SendCurrentPacket, which fills in the length. Repeated cells are held back: E.repeats only
// counts them, and the code that next writes a different character, an attribute or a position
// flushes that count first, so the repeats keep their place in the stream. When a packet runs
// full, DSP_FlushPacket closes it and continues the same window's cells in a new one.
DspEncoder DSP_Enc;
uint64_t DSP_PacketsSent = 0;
uint64_t DSP_BytesSent = 0;

namespace {

DspEncoder &E = DSP_Enc;

// Room kept free behind texts of short ops for their terminator and end op.
constexpr int kTextSlack = 8;
// The request buffer's message area: nothing is ever written past it.
constexpr int kBufferEnd = int(HOST_BUFFER_SIZE - HOST_MESSAGE_OFFSET);

// Values 0 to 4 are stream codes, so the character 3 goes out as 0 3, while 65 goes out as it is.
void PutEscaped(int ch)
{
    if (ch < 5)
        DSP_PutByte(DSP_CS_ESCAPE);
    DSP_PutByte(uint8_t(ch));
}

// Writes out a pending repetition of a character or of a graphic element.
void FlushPending()
{
    // Characters and graphic elements share the counter E.repeats; elemStart tells which of them
    // it counts.
    if (E.elemStart >= 0)
        DSP_RepeatGraphicElem();
    else
        DSP_FlushRun();
}

bool AnyNonZero(const uint8_t *p, int n)
{
    for (int i = 0; i < n; ++i)
        if (p[i] != 0)
            return true;
    return false;
}

// One plane of a bitmap element: segments of literal rows, a repeat byte
// 240 + k closing a segment whose last row repeats k (2..15) more times, and
// the end byte 240. Zero rows separate segments.
void PutPlane(const uint8_t *rows, int height)
{
    int i = 0;
    while (i < height) {
        if (rows[i] == 0) {
            ++i;
            continue;
        }
        // Rows 0, 0, 5, 5, 5, 9 with a height of 6 give 0x21 0x05 0xF2 for the segment from row 2,
        // then 0x51 0x09 for the one from row 5, then the end byte 0xF0.
        int startRow = i;
        int header = E.pos;
        DSP_PutByte(0);
        int literals = 0;
        while (i < height && rows[i] != 0 && literals < 16) {
            DSP_PutByte(rows[i]);
            ++literals;
            int k = 0;
            while (i + 1 + k < height && rows[i + 1 + k] == rows[i] && k < 15)
                ++k;
            // A single repeat stays literal: the repeat byte would save nothing and would end the
            // segment, costing another header.
            if (k >= 2) {
                DSP_PutByte(uint8_t(240 + k));
                i += 1 + k;
                break;
            }
            ++i;
        }
        // Filled in last, once the literals are counted. The low four bits hold that count, so a
        // full 16 is stored as 0.
        E.buf[header] = uint8_t((startRow << 4) | (literals & 15));
    }
    DSP_PutByte(240);
}

} // namespace

// Drops pending repeats without writing them, so they must be flushed beforehand. With lastAttr at
// -1 the next DSP_SetAttr treats every bit as changed.
void DSP_ResetEncoderState()
{
    E.lastAttr = -1;
    E.lastChar = -1;
    E.row = -10;
    E.repeats = 0;
    E.elemStart = -1;
    E.posCodeStart = E.posCodeEnd = -1;
}

void DSP_BeginPacket()
{
    E.buf = HOST_GetRequestBuffer();
    // The two bytes before this are left for the length, known only when the packet is sent.
    E.start = 2;
    E.pos = 2;
    DSP_PutByte(DSP_OS_ROW);
    DSP_PutByte(DSP_PACKET_CODE);
}

void DSP_PutByte(uint8_t b)
{
    // Encoders keep within the packet limit; a byte that would fall outside
    // the buffer is dropped rather than written over what follows it.
    if (E.pos < kBufferEnd)
        E.buf[E.pos++] = b;
}

void DSP_PutU16(uint16_t v)
{
    DSP_PutByte(uint8_t(v));
    DSP_PutByte(uint8_t(v >> 8));
}

void DSP_PutU32(uint32_t v)
{
    DSP_PutU16(uint16_t(v));
    DSP_PutU16(uint16_t(v >> 16));
}

// 254 takes one byte, 255 becomes 255 255 0 and 300 becomes 255 44 1. Larger values stop at 65535.
void DSP_PutN255(uint32_t v)
{
    if (v < 255) {
        DSP_PutByte(uint8_t(v));
    } else {
        DSP_PutByte(255);
        DSP_PutU16(uint16_t(std::min<uint32_t>(v, 0xFFFF)));
    }
}

void DSP_PutText(const char *text, int max)
{
    // With 16000 bytes in the packet, 16384 - 16000 - 8 leaves 376 characters. When the room is
    // zero or negative, or the text is null, only the terminator is written.
    int room = DSP_PACKET_LIMIT - DSP_PacketBytes() - kTextSlack;
    int n = 0;
    if (text != nullptr)
        while (n < max && n < room && text[n] != 0)
            DSP_PutByte(uint8_t(text[n++]));
    DSP_PutByte(0);
}

uint64_t DSP_ReplyHandler(uint8_t *reply)
{
    DSP_ReceiveReply(reply);
    return 0;
}

void DSP_SendCurrentPacket()
{
    // The length does not count its own two bytes: a packet from 2 to 10 stores 8, while
    // DSP_BytesSent grows by 10.
    HOST_PutU16(E.buf + E.start - 2, uint16_t(E.pos - E.start));
    ++DSP_PacketsSent;
    DSP_BytesSent += uint64_t(E.pos - E.start + 2);
    DSP_CountRequest();
    HOST_SendRequest(DSP_ReplyHandler);
}

void DSP_EndAndSend(uint8_t endOp)
{
    DSP_PutByte(endOp);
    DSP_SendCurrentPacket();
}

void DSP_PutChar(int ch)
{
    ch &= 0xFF;
    ++E.col;
    if (ch == E.lastChar && E.elemStart < 0) {
        ++E.repeats;
        // The total, one more than the repeats, has to fit the 16-bit part of N255, so a run is
        // written out at 65535.
        if (E.repeats + 1 >= 0xFFFF)
            DSP_FlushRun();
        return;
    }
    FlushPending();
    E.elemStart = -1;
    E.runStart = E.pos;
    PutEscaped(ch);
    E.lastChar = ch;
}

void DSP_FlushRun()
{
    if (E.repeats == 0 || E.lastChar < 0)
        return;
    // The first occurrence is already in the buffer at runStart. One repeat is written as a second
    // literal; for more, the literal is overwritten, so 65 three times becomes 3 3 65. The
    // character after the count is not escaped.
    if (E.repeats == 1) {
        // Moved to the second literal because a later run may start from it: two further repeats
        // then replace only that one with a count of 3, making four in all.
        E.runStart = E.pos;
        PutEscaped(E.lastChar);
    } else {
        E.pos = E.runStart;
        DSP_PutByte(DSP_CS_REPEAT);
        DSP_PutN255(uint32_t(E.repeats + 1));
        DSP_PutByte(uint8_t(E.lastChar));
        // The literal occurrence is gone: a later repeat starts afresh.
        E.lastChar = -1;
    }
    E.repeats = 0;
}

void DSP_SetAttr(uint32_t value)
{
    if (E.lastAttr == int64_t(value))
        return;
    // With no attribute known, all bits count as changed. Outside extMode a change confined to
    // bits 8 to 15 writes nothing and leaves a pending run whole. Going from 0x0105 to 0x0207
    // writes 1 7 there, but 1 247 7 2 in extMode.
    uint32_t diff = E.lastAttr < 0 ? 0xFFFFFFFFu : uint32_t(E.lastAttr) ^ value;
    if (!E.extMode && (diff & ~0xFF00u) == 0) {
        E.lastAttr = value;
        return;
    }
    FlushPending();
    E.elemStart = -1;
    E.lastChar = -1;
    uint8_t colour = uint8_t(value);
    DSP_PutByte(DSP_CS_ATTR);
    // A short or extended form with colour 247 would read as the escape of a
    // longer form, so that colour always goes out in the full form.
    if ((DSP_HostProtocolVersion >= 79 && (diff & 0xFFFF0000u) != 0) || colour == DSP_CS_LONG) {
        DSP_PutByte(DSP_CS_LONG);
        DSP_PutByte(DSP_CS_LONG);
        DSP_PutByte(colour);
        DSP_PutByte(E.extMode ? uint8_t(value >> 8) : 0);
        DSP_PutByte(uint8_t(value >> 16));
        DSP_PutByte(uint8_t(value >> 24));
    } else if (E.extMode && (diff & 0xFFFFFF00u) != 0) {
        DSP_PutByte(DSP_CS_LONG);
        DSP_PutByte(colour);
        DSP_PutByte(uint8_t(value >> 8));
    } else {
        DSP_PutByte(colour);
    }
    E.lastAttr = value;
}

// Unlike DSP_SetAttr, writes even when the value is unchanged, and sends only its colour byte.
// Colour 247 goes out as 1 247 247 247 0 0 0.
void DSP_PutAttrByte(uint32_t value)
{
    FlushPending();
    E.elemStart = -1;
    E.lastChar = -1;
    DSP_PutByte(DSP_CS_ATTR);
    if (uint8_t(value) == DSP_CS_LONG) {
        DSP_PutByte(DSP_CS_LONG);
        DSP_PutByte(DSP_CS_LONG);
        DSP_PutU32(value & 0xFFu);
    } else {
        DSP_PutByte(uint8_t(value));
    }
    E.lastAttr = value;
}

void DSP_PutPosition(int col, int row)
{
    // The repeats held back belong to cells before the jump, so they are written first.
    FlushPending();
    E.elemStart = -1;
    E.lastChar = -1;
    E.posCodeStart = E.pos;
    DSP_PutByte(DSP_CS_POS);
    DSP_PutN255(uint32_t(col));
    DSP_PutN255(uint32_t(row));
    E.posCodeEnd = E.pos;
    E.col = col;
    E.row = row;
}

void DSP_RepeatGraphicElem()
{
    if (E.elemStart < 0 || E.repeats == 0)
        return;
    uint32_t total = uint32_t(E.repeats) + 1;
    // Room for the repeat code and its N255 count, one byte or three. An element with 3 repeats
    // moves up by 2 and gets 3 4 in front.
    int shift = total < 255 ? 2 : 4;
    if (E.pos + shift > kBufferEnd)
        return;
    int len = E.pos - E.elemStart;
    std::memmove(E.buf + E.elemStart + shift, E.buf + E.elemStart, size_t(len));
    int end = E.pos + shift;
    E.pos = E.elemStart;
    DSP_PutByte(DSP_CS_REPEAT);
    DSP_PutN255(total);
    E.elemStart += shift;
    E.pos = end;
    E.repeats = 0;
}

void DSP_EncodeGraphicElem(const uint8_t *r)
{
    E.elemStart = E.pos;
    E.repeats = 0;
    E.lastChar = -1;
    // The flag byte is reserved here and patched once it is known which bytes were nonzero, as
    // only those are written. In the old form r[0] = 5 and r[4] = 7 give 25 5 7.
    int flags = E.pos;
    DSP_PutByte(0);
    uint8_t f = 0;
    auto field = [&f](uint8_t value, int bit) {
        if (value != 0) {
            f |= uint8_t(1 << bit);
            DSP_PutByte(value);
        }
    };
    // The old form carries neither byte 8 nor 9 (folded into 5), 10 or 11:
    // any of them set takes the new form where the host reads it.
    const bool tenth = DSP_HostProtocolVersion >= 52 && r[10] != 0;
    const bool newForm = r[8] != 0 || r[9] != 0 || r[11] != 0 || tenth;
    if (DSP_HostProtocolVersion < 49 || !newForm) {
        f = 8;
        field(r[0], 0);
        field(r[1], 1);
        field(r[2], 2);
        field(r[4], 4);
        if (r[5] != 0)
            field(uint8_t(r[5] | r[8] | r[9]), 5);
        field(r[6], 6);
        field(r[7], 7);
        E.buf[flags] = f;
        return;
    }
    field(r[0], 0);
    field(r[1], 1);
    field(r[2], 2);
    field(r[8], 5);
    field(r[9], 6);
    field(r[11], 7);
    if (AnyNonZero(r + 4, 4) || tenth) {
        // Bit 4 announces a second flag byte behind the fields of the first, so the first is
        // stored before f starts over at 8. With r[0] = 5, r[4] = 7 and r[8] = 2 the result is 49
        // 5 2 24 7.
        f |= 0x10;
        E.buf[flags] = f;
        flags = E.pos;
        DSP_PutByte(0);
        f = 8;
        if (tenth)
            field(r[10], 2);
        field(r[4], 4);
        field(r[5], 5);
        field(r[6], 6);
        field(r[7], 7);
    }
    E.buf[flags] = f;
}

void DSP_EncodeBitmapCell(const WinRecord *w, const uint8_t *cell, uint32_t planeMask)
{
    E.elemStart = E.pos;
    E.repeats = 0;
    E.lastChar = -1;
    int flagsAt = E.pos;
    DSP_PutByte(0);
    // Each plane takes 16 bytes of the cell, so taller cells are cut to 16 rows.
    int height = std::clamp(w->gfxCellH, 0, 16);
    if (planeMask == 0) {
        // 24-bit pixels as runs {count, three bytes}, ended by 0.
        int pixels = std::min(w->gfxCellW * w->gfxCellH, std::min(255, w->gfxBytesPerCell / 3));
        E.buf[flagsAt] = 64;
        // Ten equal pixels become 10 and their three bytes. A count is at least 1, which leaves 0
        // free as the end mark.
        for (int i = 0; i < pixels;) {
            const uint8_t *px = cell + 3 * i;
            int n = 1;
            while (i + n < pixels && n < 255 && std::memcmp(cell + 3 * (i + n), px, 3) == 0)
                ++n;
            DSP_PutByte(uint8_t(n));
            DSP_PutByte(px[0]);
            DSP_PutByte(px[1]);
            DSP_PutByte(px[2]);
            i += n;
        }
        DSP_PutByte(0);
        return;
    }
    bool allPlanes = (planeMask & 0x40) != 0;
    uint32_t stored = planeMask & (allPlanes ? 0xFFu : 0x0Fu);
    uint8_t f = allPlanes ? 0 : 64;
    // Old hosts without the colour trailer see the trailer's marks merged
    // into the first plane.
    uint8_t merged[16];
    bool merge = !allPlanes && DSP_HostProtocolVersion < 56 && w->gfxBytesPerCell >= 26;
    if (merge) {
        uint8_t extra = 0;
        for (int i = w->gfxBytesPerCell - 10; i < w->gfxBytesPerCell - 5; ++i)
            extra |= cell[i];
        for (int i = 0; i < 16; ++i)
            merged[i] = uint8_t(cell[i] | extra);
    }
    int rank = 0;
    for (int p = 0; p < 8; ++p) {
        if ((stored & (1u << p)) == 0)
            continue;
        // Planes lie packed in the order of their mask bits: with mask 5, plane 2 begins at byte
        // 16. The rank therefore advances for an empty plane too.
        const uint8_t *rows = (merge && rank == 0) ? merged : cell + 16 * rank;
        ++rank;
        if (!AnyNonZero(rows, height))
            continue;
        f |= uint8_t(1 << p);
        PutPlane(rows, height);
    }
    // A flag byte of 0 to 4 would read as a stream code. Plane 3 is then marked present with an
    // empty body: plane 0 alone gives 9 rather than 1, with 240 after its rows.
    if (f <= 4) {
        f |= 8;
        DSP_PutByte(240);
    }
    const uint8_t *t = cell + 16 * rank;
    if (!allPlanes && DSP_HostProtocolVersion >= 56 && 16 * rank + 12 <= w->gfxBytesPerCell &&
        AnyNonZero(t, 12)) {
        // Bit 64 may be cleared below, so it is left out of this test: 65 becomes 73 here and can
        // then drop to 9. The empty plane has to come before the trailer bytes.
        if ((f & ~64) <= 4) {
            f |= 8;
            DSP_PutByte(240);
        }
        const int bits[3] = {7, 4, 5};
        for (int i = 0; i < 3; ++i)
            if (t[i] != 0) {
                f |= uint8_t(1 << bits[i]);
                DSP_PutByte(t[i]);
            }
        if (AnyNonZero(t + 3, 9)) {
            // In the four-plane form this bit stays set unless a second flag byte follows. That
            // byte's bits 0 to 2 stand for single bytes, bits 3 and 4 for groups of three.
            f &= uint8_t(~64);
            int gAt = E.pos;
            DSP_PutByte(0);
            uint8_t g = 0;
            for (int i = 0; i < 3; ++i)
                if (t[3 + i] != 0) {
                    g |= uint8_t(1 << i);
                    DSP_PutByte(t[3 + i]);
                }
            for (int group = 0; group < 2; ++group) {
                const uint8_t *bytes = t + 6 + 3 * group;
                if (AnyNonZero(bytes, 3)) {
                    g |= uint8_t(8 << group);
                    DSP_PutByte(bytes[0]);
                    DSP_PutByte(bytes[1]);
                    DSP_PutByte(bytes[2]);
                }
            }
            E.buf[gAt] = g;
        }
    }
    E.buf[flagsAt] = f;
}

void DSP_FlushPacket()
{
    // Has to come before the reset below, which would discard the repeats. The new packet starts
    // with attribute and row unknown.
    FlushPending();
    DSP_PutByte(DSP_CS_END);
    DSP_EndAndSend(DSP_OP_END);
    DSP_BeginPacket();
    DSP_PutByte(DSP_OP_CELLS);
    DSP_PutByte(uint8_t(E.windowNo));
    DSP_ResetEncoderState();
    E.windowOpStart = 0;
    E.flushed = true;
}

void DSP_FlushIfFull()
{
    // Starts a new packet once 15184 bytes are used, so the next unit still has its 1200 bytes.
    if (DSP_PacketBytes() + DSP_CELL_RESERVE >= DSP_PACKET_LIMIT)
        DSP_FlushPacket();
}

void DSP_SendDialog(WinRecord *w)
{
    DSP_BeginPacket();
    DLG_EncodeDialog(w);
    DSP_EndAndSend(DSP_OP_END_ANSWER);
}
