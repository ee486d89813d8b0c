// Display start-up (the capability query and what follows from it) and the
// synchronisation with the host: reply intake and the waits that let the
// host catch up.
#include "core/windows/dsp.h"

#include "core/interp/hooks.h"
#include "core/interp/host.h"
#include "core/interp/os.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstring>

// Turns the host's capability reply into the screen size, cell sizes, colours and glyphs that
// packet builders consult, and keeps both sides in step afterwards. DSP_InitDisplay sets defaults,
// asks the host, then derives the rest from whatever came back, so without a reply the screen
// stays 80 by 24 with cells of 1 by 1. Later traffic meets in two file-local variables:
// DSP_CountRequest raises g_outstanding and DSP_ReceiveReply lowers it, while g_hostActivity tells
// DSP_SyncWithHost whether a round brought in event words.
int DSP_HostProtocolVersion = 0;
int DSP_ScreenColumns = 80;
int DSP_ScreenLines = 24;
uint32_t DSP_LastUpdateTick = 0;
bool DSP_ScreenUpdatePending = false;
bool DSP_WindowChangePending = false;
bool DSP_DisplayStarted = false;
int DSP_CellWidth[3] = {1, 1, 1};
int DSP_CellHeight[3] = {1, 1, 1};
uint8_t DSP_HostCharTable[256];
bool DSP_HostMarksChars = false;
DspHostInfo DSP_Host;

namespace {

// Bounds DSP_SyncWithHost, which a host that sends events in every round would otherwise keep
// waiting.
constexpr int kMaxSyncRounds = 100;
// Capability reply offsets.
constexpr int kCapColumns = 64, kCapLines = 65, kCapCellNormal = 66;
constexpr int kCapColumns16 = 70, kCapLines16 = 72;
constexpr int kCapLayout = 85, kCapFlags = 86;
constexpr int kCapCellSmall = 88, kCapCellLarge = 90;
constexpr int kCapPixels = 92;
constexpr int kCapColours = 96;
constexpr int kCapCharTable = 128, kCapLanguage = 384;
// Reply lengths that carry the character table and the language text.
constexpr size_t kCapWithTable = 384, kCapWithLanguage = 386;

constexpr uint32_t kDefaultColours[6] = {0x000000, 0xF0F0F0, 0xFFFFFF, 0xA0A0A0, 0xFFC78F, 0xFFE6CD};

bool g_hostActivity = false;
int g_outstanding = 0;

// Runs after the reply is read, since everything here depends on the version. With no reply the
// version is 0, so the glyphs become 32 and 24 instead of the values DspHostInfo starts with.
void SetGlyphs()
{
    DspHostInfo &h = DSP_Host;
    int v = DSP_HostProtocolVersion;
    if (v >= 17) {
        h.glyphOpen = 8;
        h.glyphField = 26;
        h.glyphUncheckedFocus = 14;
        h.glyphUnchecked = 27;
        h.glyphCheckedFocus = 15;
        h.glyphChecked = 28;
    } else {
        h.glyphOpen = h.glyphUncheckedFocus = h.glyphCheckedFocus = 32;
        h.glyphField = h.glyphUnchecked = h.glyphChecked = 24;
    }
    h.helpListCells[0] = v >= 55 ? 0x0022 : 0x0027;
    h.helpListCells[1] = v >= 55 ? 0x005D : 0;
    h.helpListCells[2] = 0xB021;
    h.timingCells[0] = v >= 48 ? 0x0C01 : 0xC401;
    h.timingCells[1] = v >= 48 ? 0x0C04 : 0xC404;
    h.breakpointCells[0] = 0x0C13;
    h.breakpointCells[1] = 0x0C11;
    h.breakpointCells[2] = 0x0C12;
}

// Takes the capability reply (length bytes of data) in.
void ReadCapabilities(const uint8_t *data, size_t length)
{
    DspHostInfo &h = DSP_Host;
    // An offset past the end reads as 0, so a short reply needs no check at each field. The 16-bit
    // form wants both bytes inside: with a length of 71, offset 70 gives 0.
    auto at = [&](size_t offset) -> int { return offset < length ? data[offset] : 0; };
    auto at16 = [&](size_t offset) -> int { return offset + 1 < length ? HOST_GetU16(data + offset) : 0; };
    DSP_HostProtocolVersion = at(1);
    DSP_ScreenColumns = at(kCapColumns);
    DSP_ScreenLines = at(kCapLines);
    // One byte cannot express more than 255 columns, so a nonzero 16-bit value takes precedence:
    // 44 at offset 64 and 300 at offset 70 give 300.
    if (at16(kCapColumns16) != 0)
        DSP_ScreenColumns = at16(kCapColumns16);
    if (at16(kCapLines16) != 0)
        DSP_ScreenLines = at16(kCapLines16);
    DSP_ScreenColumns = std::max(DSP_ScreenColumns, 1);
    DSP_ScreenLines = std::max(DSP_ScreenLines, 1);
    h.hostColumns = DSP_ScreenColumns;
    h.hostLines = DSP_ScreenLines;
    // At least 1, because WIN_SetScreenGeometry divides by the normal cell size and a short reply
    // yields 0 here.
    DSP_CellWidth[0] = std::max(1, at(kCapCellNormal));
    DSP_CellHeight[0] = std::max(1, at(kCapCellNormal + 1));
    DSP_CellWidth[1] = std::max(1, at(kCapCellSmall));
    DSP_CellHeight[1] = std::max(1, at(kCapCellSmall + 1));
    DSP_CellWidth[2] = std::max(1, at(kCapCellLarge));
    DSP_CellHeight[2] = std::max(1, at(kCapCellLarge + 1));
    h.layoutByte = uint8_t(at(kCapLayout));
    h.flagsByte = uint8_t(at(kCapFlags));
    h.hostPixelW = at16(kCapPixels);
    h.hostPixelH = at16(kCapPixels + 2);
    // Hosts up to version 87 keep the defaults that DSP_InitDisplay copied in. The first byte
    // lands lowest: 0x8F, 0xC7, 0xFF become 0xFFC78F.
    if (DSP_HostProtocolVersion > 87)
        for (int i = 0; i < 6; ++i)
            h.colours[i] = uint32_t(at(kCapColours + 3 * i)) | uint32_t(at(kCapColours + 3 * i + 1)) << 8 |
                           uint32_t(at(kCapColours + 3 * i + 2)) << 16;
    if (length >= kCapWithTable) {
        std::memcpy(DSP_HostCharTable, data + kCapCharTable, 256);
        for (uint8_t c : DSP_HostCharTable)
            if (c != 0)
                DSP_HostMarksChars = true;
    }
    if (length >= kCapWithLanguage) {
        size_t n = 0;
        // Stops after 15 characters, at a zero byte or at the end of the reply, which leaves the
        // last of the 16 places for the terminator.
        while (n < 15 && kCapLanguage + n < length && data[kCapLanguage + n] != 0) {
            h.language[n] = char(data[kCapLanguage + n]);
            ++n;
        }
        h.language[n] = 0;
    }
}

} // namespace

// DSP_SendCurrentPacket calls this before the request goes out, so a reply handled during the
// sending would already be counted.
void DSP_CountRequest()
{
    ++g_outstanding;
}

int DSP_Outstanding()
{
    return g_outstanding;
}

void DSP_InitDisplay()
{
    DSP_HostProtocolVersion = 0;
    DSP_ScreenColumns = 80;
    DSP_ScreenLines = 24;
    for (int i = 0; i < 3; ++i)
        DSP_CellWidth[i] = DSP_CellHeight[i] = 1;
    std::memset(DSP_HostCharTable, 0, sizeof DSP_HostCharTable);
    DSP_HostMarksChars = false;
    DSP_Host = DspHostInfo{};
    // Has to follow the assignment above, which sets the colours to 0.
    std::copy(std::begin(kDefaultColours), std::end(kDefaultColours), DSP_Host.colours);
    // Replies still due from earlier are no longer counted; the test for a positive count in
    // DSP_ReceiveReply keeps a late one from taking this below 0.
    g_outstanding = 0;
    DSP_DisplayStarted = true;

    const uint8_t query = 1;
    uint8_t data[DSP_CAPABILITY_REPLY];
    size_t length = HOST_Ask(DSP_SCREEN_ROW, 3, &query, 1, data, sizeof data);
    DSP_ResetEncoderState();
    DSP_CursorState = 0;
    WIN_ClearEventQueue();
    if (length != 0)
        ReadCapabilities(data, length);
    DSP_Host.hostColumns = DSP_ScreenColumns;
    DSP_Host.hostLines = DSP_ScreenLines;
    // Without a pixel size the cell grid is taken to fill the host's screen: 80 by 24 cells of 8
    // by 16 give 640 by 384.
    if (DSP_Host.hostPixelW == 0) {
        DSP_Host.hostPixelW = DSP_CellWidth[0] * DSP_ScreenColumns;
        DSP_Host.hostPixelH = DSP_CellHeight[0] * DSP_ScreenLines;
    }
    SetGlyphs();
    // The sound driver's information request; its answer is not used.
    uint8_t sound[DSP_CAPABILITY_REPLY];
    HOST_Ask(7, 3, &query, 1, sound, sizeof sound);
    WIN_ResetSound(true);
    DSP_Host.pixelW = DSP_CellWidth[0] * DSP_ScreenColumns;
    DSP_Host.pixelH = DSP_CellHeight[0] * DSP_ScreenLines;
    WIN_ResetScreenArea();
    DSP_ResetUpdateCopies();
    DSP_SendCursorState();
    DSP_SendCursorState();
}

void WIN_ResetScreenArea()
{
    WIN_SetDefaultBufferSize(DSP_ScreenColumns, DSP_ScreenLines);
}

// Caps the given area at what the host's reported grid takes in small cells, then counts the
// normal cells that fit. With small cells of 6 by 12, normal ones of 8 by 16 and a reported grid
// of 200 by 60, 1600 by 900 pixels are cut to 1200 by 720, giving 150 columns and 45 lines. The
// reported grid is not changed here, so repeated calls do not build on each other. The minimum of
// 40 by 10 may exceed the area given.
void WIN_SetScreenGeometry(int pixelWidth, int pixelHeight)
{
    int cols = std::min(pixelWidth, DSP_CellWidth[1] * DSP_Host.hostColumns) / DSP_CellWidth[0];
    int lines = std::min(pixelHeight, DSP_CellHeight[1] * DSP_Host.hostLines) / DSP_CellHeight[0];
    DSP_ScreenColumns = std::max(cols, 40);
    DSP_ScreenLines = std::max(lines, 10);
    DSP_Host.pixelW = DSP_CellWidth[0] * DSP_ScreenColumns;
    DSP_Host.pixelH = DSP_CellHeight[0] * DSP_ScreenLines;
    WIN_ResetScreenArea();
}

void DSP_ResetDisplay()
{
    DSP_BeginPacket();
    DSP_PutByte(DSP_OP_RESET);
    DSP_SendCurrentPacket();
}

void DSP_Sync()
{
    // Remembered so that the resume below does not end a deferral that a caller had already begun.
    bool wasDeferred = WIN_EventDispatchDeferred();
    WIN_DeferEventDispatch();
    DSP_BeginPacket();
    DSP_EndAndSend(DSP_OP_END_ANSWER);
    if (!wasDeferred)
        WIN_ResumeEventDispatch();
}

void DSP_ReceiveReply(const uint8_t *reply)
{
    if (g_outstanding > 0)
        --g_outstanding;
    uint16_t bytes = HOST_GetU16(reply);
    // Too short for even one event word. Activity is not flagged, so DSP_SyncWithHost can count
    // the round as quiet.
    if (bytes < 2)
        return;
    g_hostActivity = true;
    // Read before the append, which changes the count; the hook needs the place where the new
    // words begin.
    int first = WIN_EventQueue.count;
    int n = WIN_AppendMessage(reply);
    // A remote-API message among the words gets its busy replies from now
    // on, even while it waits behind a long command.
    if (n > 0)
        CORE_Call(&CoreHooks::noteQueuedReplies, first);
}

void DSP_WaitHostRound()
{
    if (DSP_ProgressActive()) {
        DSP_SendProgressState();
        return;
    }
    bool wasDeferred = WIN_EventDispatchDeferred();
    WIN_DeferEventDispatch();
    OS_WaitForInput(0);
    if (!wasDeferred)
        WIN_ResumeEventDispatch();
    // Comes after the resume and defers dispatch afresh for its own packet.
    DSP_Sync();
}

// Ends after two rounds without event words. They add up and need not be adjacent: quiet, active,
// quiet stops after three rounds.
void DSP_SyncWithHost()
{
    int quiet = 0;
    for (int round = 0; round < kMaxSyncRounds && quiet < 2; ++round) {
        g_hostActivity = false;
        DSP_WaitHostRound();
        if (!g_hostActivity)
            ++quiet;
    }
}

void DSP_WaitOutstanding() {}
