// The screen update: one packet that brings the host up to date with the
// status line, the message row, progress, tooltips and every shown window,
// each part compared with a copy of what was sent last.
#include "core/windows/dsp.h"

#include "core/dialogs/menu.h"
#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/history.h"
#include "core/interp/host.h"
#include "core/interp/os.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstring>

// Composes text through hooks and output buffers first, then encodes into a packet what differs
// from g_copy or from the copies inside a window's record. DSP_SendScreenUpdate is the full path.
// The status line, cursor and progress can also go out in packets of their own, and these update
// the same g_copy, so the next full update does not repeat them. Setters for progress, attention
// and tooltips just record state that a later send picks up. Forcing a resend means putting an
// impossible value into a copy, as DSP_ResetUpdateCopies, WIN_ForgetRowCaches and WIN_RedrawAll
// do.
int (*DSP_StatusCallback)(DspStatusFields *fields, int mode) = nullptr;
void (*DSP_StateLineHook)() = nullptr;
bool DSP_ScriptRunning = false;
// Tick before which DSP_EncodeWindowUpdate holds back the button bars of windows.
uint32_t WIN_ButtonBarHoldOff = 0;

// A window's buttonCopy is handed to DSP_EncodeSoftkeyBar in the same way as g_copy.softkeys, so
// both arrays must agree in slot count and entry size.
static_assert(WIN_BUTTON_SLOTS == CBF_SOFTKEY_SLOTS && WIN_BUTTON_COPY == DSP_SOFTKEY_COPY);
uint16_t DSP_CursorState = 0;

namespace {

constexpr int kRowCells = 4096;
constexpr int kStateChars = 4096;
constexpr uint32_t kStateAttr = 0xD000;
constexpr uint32_t kMessageAttr = 0x8000;
constexpr int kProgressTextMax = 249;
constexpr int kProgressAnimatedTextMax = 247;

// What the host was last sent. Each part has a value that real data cannot take, such as length
// -1, and storing it makes the next comparison fail and the part go out again.
struct UpdateCopies {
    uint32_t row[kRowCells];
    int rowLength = -1;
    char stateText[kStateChars + 1];
    int stateLength = -1;
    // Holds one word more than the fields, because a zero word ends the list; CollectFields counts
    // the fields by looking for that zero.
    uint32_t layout[DSP_MAX_STATUS_FIELDS + 1];
    char fieldText[kStateChars + 1];
    int fieldLength = -1;
    uint8_t fieldAttrs[32];
    // The cursor is compared after masking with 0x3F, so 0xFFFF never matches and the first cursor
    // state is sent.
    uint16_t cursor = 0xFFFF;
    int progressSent = -1;
    // Per softkey slot: the flag byte and the first 19 characters of the
    // display text (first byte 255 = invalid).
    uint8_t softkeys[CBF_SOFTKEY_SLOTS][DSP_SOFTKEY_COPY];
};
UpdateCopies g_copy;

int g_progress = -1;               // -1 none, -2 animated, else the state
char g_progressText[256];
int g_progressPos = 0, g_progressStep = 5;
bool g_attention = false;

// Tooltip state: what the next update sends as op 'D'.
struct Tooltip {
    char text[4097];
    uint8_t kind = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    WinRecord *window = nullptr;
    // Slot number saved when the window pointer is dropped, so that the removal can be encoded
    // without touching the window record.
    int removeSlot = -1;
    int pending = 0;               // 1 define, 2 remove
};
Tooltip g_tip;

// Composes the state text in a character buffer; returns its length.
int ComposeStateText(char *buffer)
{
    std::memset(buffer, ' ', kStateChars);
    WIN_SelectCharBufferOutput(buffer, kStateChars);
    WIN_GotoXY(0, 0);
    WIN_SetAttr(kStateAttr);
    if (DSP_StateLineHook != nullptr)
        DSP_StateLineHook();
    // The length is where the cursor stands after the hook, not the last non-blank character. With
    // no hook it is 0, which gives an empty state text. Hosts below 55 get at most 255 characters.
    int max = DSP_HostProtocolVersion < 55 ? 255 : kStateChars - 1;
    return std::clamp(WIN_Out.cursorCol, 0, max);
}

int TrimmedLength(const char *text, int n)
{
    while (n > 0 && text[n - 1] == ' ')
        --n;
    return n;
}

void PutTrimmed(const char *text, int n)
{
    // An all-blank text shrinks to the closing 0 byte alone.
    n = TrimmedLength(text, n);
    for (int i = 0; i < n; ++i)
        DSP_PutByte(uint8_t(text[i]));
    DSP_PutByte(0);
}

int FieldTextWidth(uint32_t word)
{
    // A field word carries two numbers: the low 16 bits are the field's width in the text buffer,
    // the high 16 bits an optional other width for the layout op.
    return int(word & 0xFFFF);
}

// Status line ops; returns true when any was written.
bool EncodeStatusLine(const char *state, int stateLength, DspStatusFields &f)
{
    bool wrote = false;
    int n = std::clamp(f.count, 0, DSP_MAX_STATUS_FIELDS);
    // The zero terminator takes part in the comparison below, so dropping the last field counts as
    // a layout change even when the remaining words are equal.
    f.words[n] = 0;
    bool layoutChanged = g_copy.layout[0] == 0xFFFFFFFFu;
    for (int i = 0; i <= n && !layoutChanged; ++i)
        layoutChanged = g_copy.layout[i] != f.words[i];
    if (layoutChanged) {
        std::copy(f.words, f.words + n + 1, g_copy.layout);
        DSP_PutByte(DSP_OP_STATUS);
        DSP_PutByte(255);
        DSP_PutByte(0);
        DSP_PutByte(255);
        // The high half of the word wins when it is set: 0x00050014 sends 5, while the field still
        // takes 20 characters of text. A word of 0x0014 sends 20.
        for (int i = 0; i < n; ++i)
            DSP_PutByte(uint8_t((f.words[i] >> 16) != 0 ? f.words[i] >> 16 : f.words[i] & 0xFFFF));
        DSP_PutByte(0);
        // After a new layout the host needs every field again. Length -1 makes copyValid false
        // below, so each field counts as different.
        std::memset(g_copy.fieldAttrs, 255, sizeof g_copy.fieldAttrs);
        g_copy.fieldLength = -1;
        wrote = true;
    }
    bool stateSent = false;
    // A copy length of -1 never equals stateLength, so an invalid copy is caught before its text
    // is compared.
    if (layoutChanged || stateLength != g_copy.stateLength ||
        std::memcmp(state, g_copy.stateText, size_t(stateLength)) != 0) {
        std::memcpy(g_copy.stateText, state, size_t(stateLength));
        g_copy.stateLength = stateLength;
        DSP_PutByte(DSP_OP_STATUS);
        DSP_PutByte(0);
        DSP_PutByte(0);
        PutTrimmed(state, stateLength);
        stateSent = wrote = true;
    }
    int total = 0;
    for (int i = 0; i < n; ++i)
        total += FieldTextWidth(f.words[i]);
    total = std::min(total, kStateChars);
    bool copyValid = g_copy.fieldLength >= 0;
    if (layoutChanged || stateSent || total != g_copy.fieldLength ||
        std::memcmp(f.text, g_copy.fieldText, size_t(total)) != 0 ||
        std::memcmp(f.attrs, g_copy.fieldAttrs, size_t(n)) != 0) {
        int at = 0;
        for (int i = 0; i < n; ++i) {
            int width = std::min(FieldTextWidth(f.words[i]), total - at);
            // Fields are compared one by one, so a single changed field sends just itself. The
            // texts lie end to end: with widths 10 and 5, the second field starts at offset 10 and
            // goes out with index 2, since index 0 is the state text.
            bool differs = !copyValid || f.attrs[i] != g_copy.fieldAttrs[i] ||
                           std::memcmp(f.text + at, g_copy.fieldText + at, size_t(width)) != 0;
            if (differs) {
                std::memcpy(g_copy.fieldText + at, f.text + at, size_t(width));
                g_copy.fieldAttrs[i] = f.attrs[i];
                DSP_PutByte(DSP_OP_STATUS);
                DSP_PutByte(uint8_t(i + 1));
                DSP_PutByte(f.attrs[i]);
                PutTrimmed(f.text + at, width);
                wrote = true;
            }
            at += width;
        }
        g_copy.fieldLength = total;
    }
    return wrote;
}

// The global softkey bar when it needs a redraw.
void EncodeSoftkeys()
{
    // When neither mark is set the slots are left alone, so a changed entry needs
    // CBF_MarkSoftkeysDirty to reach the host.
    if (!CBF_SoftkeysDirty() && !CBF_SoftkeyPageChanged())
        return;
    CBF_InputRecord *cl = CBF_CommandLineRecord();
    int count = std::clamp(CBF_SoftkeyPage(), 0, CBF_SOFTKEY_SLOTS);
    if (CBF_SoftkeysOn())
        CBF_RefreshSoftkeyBar();
    else
        for (int i = 0; i < count; ++i)
            cl->slots[i] = &CBF_BlankEntry;
    CBF_MarkSoftkeysDirty(false);
    // DSP_EncodeSoftkeyBar reads through every slot pointer, so empty slots must point at the
    // blank entry before the call.
    for (int i = 0; i < count; ++i)
        if (cl->slots[i] == nullptr)
            cl->slots[i] = &CBF_BlankEntry;
    if (count > 0)
        DSP_EncodeSoftkeyBar(nullptr, cl->slots, g_copy.softkeys, count);
}

// Mode 0 is the full update and starts from empty fields. Modes 1 and 2 start from the sent copy
// if it is valid. The mode is also passed to the callback, whose return value becomes the field
// count after clamping to the array size.
int CollectFields(DspStatusFields &f, int mode)
{
    std::memset(&f, 0, sizeof f);
    if (mode != 0 && g_copy.layout[0] != 0xFFFFFFFFu) {
        // The stand-alone update hands the callback what the host shows, so
        // that fields it leaves alone stay as they are.
        int n = 0;
        while (n < DSP_MAX_STATUS_FIELDS && g_copy.layout[n] != 0)
            ++n;
        std::copy(g_copy.layout, g_copy.layout + n, f.words);
        std::copy(g_copy.fieldAttrs, g_copy.fieldAttrs + n, f.attrs);
        std::memcpy(f.text, g_copy.fieldText, size_t(std::max(g_copy.fieldLength, 0)));
        f.count = n;
    }
    if (DSP_StatusCallback != nullptr)
        f.count = DSP_StatusCallback(&f, mode);
    f.count = std::clamp(f.count, 0, DSP_MAX_STATUS_FIELDS);
    return f.count;
}

// Composes the message row; returns its length.
int ComposeMessageRow(uint32_t *row)
{
    int width = std::clamp(DSP_ScreenColumns, 1, kRowCells);
    WIN_FillCells(row, kMessageAttr | 0x20, width);
    WIN_SelectCellBufferOutput(row, width);
    WIN_GotoXY(0, 0);
    WIN_SetAttr(kMessageAttr);
    WinCurrentScope scope(nullptr);
    int rightmost = -1;
    if (MSG_Line.draw != nullptr) {
        MSG_Line.draw();
        rightmost = std::min(MSG_Line.cellCount, width) - 1;
    }
    // The row reaches to the last cell MSG_Line reports or to the output cursor, whichever is
    // further right. Without a draw function, rightmost stays -1 and the cursor alone decides.
    return std::clamp(std::max(rightmost + 1, WIN_Out.cursorCol), 0, width);
}

void EncodeScrollBar(WinRecord *w, const WinScrollBar &bar, WinScrollBar &copy, bool styleChanged,
                     uint8_t none, uint8_t invalid, uint8_t plain)
{
    // A change of barStyle resends a bar whose numbers are unchanged, because the style byte is
    // part of the same op.
    if (bar == copy && !styleChanged)
        return;
    DSP_PutByte(DSP_OP_SCROLL);
    DSP_PutByte(uint8_t(w->slot));
    if (w->barStyle >= 0)
        DSP_PutByte(uint8_t(w->barStyle + 32));
    if (bar.total == -1) {
        // Total -1 means no bar and -2 an invalid one. A range past the end is also sent as
        // invalid: position 90 with 20 visible of 100 gives 110 > 100. The 64-bit sum keeps large
        // positions from overflowing.
        DSP_PutByte(none);
    } else if (bar.total == -2 || int64_t(bar.position) + bar.visible > bar.total) {
        DSP_PutByte(invalid);
    } else {
        DSP_PutByte(plain);
        DSP_PutU16(uint16_t(bar.total));
        DSP_PutU16(uint16_t(bar.position));
        DSP_PutU16(uint16_t(bar.visible));
    }
    copy = bar;
}

// The text cursor in view cells, with the content offsets' op: {'"', window,
// 4, u16 shape, u16 column, u16 row}; shape 0 hides it, as does a cell
// outside the data area.
void EncodeTextCursor(WinRecord *w)
{
    const WinView &v = w->view;
    // Content coordinates become view coordinates by taking off the scroll offset and adding the
    // fixed leading columns. With cursor column 30, scrollX 10 and shownCols 3 the result is 23,
    // which shows only if it is at least 3 and below visCols.
    int32_t col = w->textCursorCol - v.scrollX + v.shownCols;
    int32_t row = w->textCursorRow - v.scrollY + v.shownRows;
    int32_t shape = w->textCursorShape;
    if (shape == WIN_TEXT_CURSOR_NONE || col < v.shownCols || row < v.shownRows || col >= v.visCols ||
        row >= v.visRows || col > 0xFFFF || row > 0xFFFF)
        shape = WIN_TEXT_CURSOR_NONE;
    // Hidden cursors all get the same position, so moving the cursor while it is out of view sends
    // nothing.
    if (shape == WIN_TEXT_CURSOR_NONE)
        col = row = 0;
    const int32_t now[3] = {col, row, shape};
    if (std::equal(now, now + 3, w->textCursorCopy))
        return;
    if (w->textCursorCopy[2] == -1 && shape == WIN_TEXT_CURSOR_NONE) {
        // Never shown: nothing to hide.
        std::copy(now, now + 3, w->textCursorCopy);
        return;
    }
    DSP_PutByte(DSP_OP_SPLIT);
    DSP_PutByte(uint8_t(w->slot));
    DSP_PutByte(4);
    DSP_PutU16(uint16_t(shape));
    DSP_PutU16(uint16_t(col));
    DSP_PutU16(uint16_t(row));
    std::copy(now, now + 3, w->textCursorCopy);
}

void EncodeWindowParts(WinRecord *w)
{
    int version = DSP_HostProtocolVersion;
    uint8_t slot = uint8_t(w->slot);
    // The change mark survives when the caption is empty or the host is too old, since it is
    // cleared only after sending.
    if (w->captionChanged && w->caption[0] != 0 && version >= 57) {
        DSP_PutByte(DSP_OP_ELEMENTS);
        DSP_PutByte(slot);
        DSP_PutByte(w->captionOption ? 5 : 4);
        DSP_PutByte(0);
        DSP_PutByte(0);
        DSP_PutText(w->caption, 255);
        DSP_PutByte(0);
        w->captionChanged = false;
    }
    if (w->statusChanged && w->statusText[0] != 0 && version >= 74) {
        // Packs the three indicator bytes into one number for a single comparison: 1, 2, 3 becomes
        // 0x030201.
        int word = w->indicators[0] | w->indicators[1] << 8 | w->indicators[2] << 16;
        bool wordChanged = word != w->indicatorCopy;
        bool textChanged = !w->statusCopyValid || std::strcmp(w->statusText, w->statusTextCopy) != 0;
        if (wordChanged || textChanged) {
            DSP_PutByte(DSP_OP_ELEMENTS);
            DSP_PutByte(slot);
            if (wordChanged) {
                DSP_PutByte(9);
                DSP_PutByte(0);
                DSP_PutByte(0);
                // Each indicator is sent one higher, so that an indicator of 0 goes out as 1 and
                // differs from the closing 0 byte.
                for (uint8_t b : w->indicators)
                    DSP_PutByte(uint8_t(b + 1));
                DSP_PutByte(0);
                w->indicatorCopy = word;
            }
            if (textChanged) {
                DSP_PutByte(10);
                DSP_PutByte(0);
                DSP_PutByte(0);
                DSP_PutText(w->statusText, 255);
                std::memcpy(w->statusTextCopy, w->statusText, sizeof w->statusText);
                w->statusCopyValid = true;
            }
            DSP_PutByte(0);
        }
        // Cleared even if both comparisons found nothing new, because the host already shows this
        // text and these indicators.
        w->statusChanged = false;
    }
    if (w->updateFlags & WIN_UPD_BUTTONS) {
        // The user's button records of the window (its help topic's BUTTONS).
        w->updateFlags &= ~WIN_UPD_BUTTONS;
        w->userButtonsShown = MENU_FindWindowButtons(w, nullptr) != nullptr;
        MENU_EncodeWindowButtons(w, w->buttonTable, nullptr);
    }
    EncodeTextCursor(w);
    if (w->colourTableChanged && w->colourTable != nullptr) {
        DSP_PutByte(DSP_OP_COLOURS);
        DSP_PutByte(slot);
        for (int i = 0; i < 128; ++i)
            for (int k = 0; k < 6; ++k)
                DSP_PutByte(uint8_t(w->colourTable[i][k]));
        w->colourTableChanged = false;
    }
}

// The display text of an entry without a leading inline icon "[...]".
const char *SoftkeyText(const CmdEntry *e)
{
    // Skips the icon only if its bracket is closed: "[disk]Save" gives "Save", while "[disk" is
    // returned whole. An entry without display text counts as empty, so callers never get null.
    const char *text = e->display != nullptr ? e->display : "";
    if (text[0] == '[') {
        const char *close = std::strchr(text, ']');
        if (close != nullptr)
            return close + 1;
    }
    return text;
}

uint8_t SoftkeyByte(const CmdEntry *e)
{
    // Clears bits 0x20 and 0x40, for example 0xE1 becomes 0x81. The result can therefore never be
    // 255, which is why 255 can mark a softkey copy as invalid.
    return uint8_t(e->kindFlags & ~0x60u);
}

// The message row, state text and status field copies become invalid.
void InvalidateRowCopies()
{
    for (auto &entry : g_copy.softkeys)
        entry[0] = 255;
    // Resetting the copies is not enough for the global bar: EncodeSoftkeys returns before
    // comparing anything unless it is marked dirty.
    CBF_MarkSoftkeysDirty(true);
    g_copy.rowLength = -1;
    g_copy.stateLength = -1;
    g_copy.layout[0] = 0xFFFFFFFFu;
    g_copy.fieldLength = -1;
    std::memset(g_copy.fieldAttrs, 255, sizeof g_copy.fieldAttrs);
}

} // namespace

void DSP_ResetUpdateCopies()
{
    // Puts the sender back to knowing nothing about the host's screen. Pending progress, attention
    // and tooltip requests are dropped as well, not sent later.
    InvalidateRowCopies();
    g_copy.cursor = 0xFFFF;
    g_copy.progressSent = -1;
    g_progress = -1;
    g_progressText[0] = 0;
    g_attention = false;
    g_tip = Tooltip{};
}

const char *DSP_StateTextCopy()
{
    // An invalid copy has length -1 and yields an empty string. The pointer leads into g_copy, so
    // its text changes with the next status line sent.
    g_copy.stateText[std::max(g_copy.stateLength, 0)] = 0;
    return g_copy.stateText;
}

void WIN_ForgetRowCaches()
{
    // Narrower than InvalidateRowCopies: the message row and the softkeys are sent again, while
    // the status line copies stay valid.
    g_copy.rowLength = -1;
    for (auto &entry : g_copy.softkeys)
        entry[0] = 255;
    CBF_MarkSoftkeysDirty(true);
}

// Sends all count entries as soon as one differs from its copy, and returns 1 if it wrote
// anything, else 0. A null window means the global bar; otherwise the op also carries the window's
// slot. Only the label characters that fit into the copy are compared.
int DSP_EncodeSoftkeyBar(WinRecord *w, CmdEntry *const *items, uint8_t (*copy)[DSP_SOFTKEY_COPY], int count)
{
    bool same = true;
    for (int i = 0; i < count && same; ++i) {
        const char *text = SoftkeyText(items[i]);
        same = copy[i][0] == SoftkeyByte(items[i]) &&
               std::strncmp(reinterpret_cast<const char *>(copy[i] + 1), text, DSP_SOFTKEY_COPY - 1) == 0;
    }
    if (same)
        return 0;
    if (w == nullptr) {
        DSP_PutByte(DSP_OP_SOFTKEYS);
    } else {
        DSP_PutByte(DSP_OP_BUTTON_BAR);
        DSP_PutByte(uint8_t(w->slot));
    }
    for (int i = 0; i < count; ++i) {
        const char *text = SoftkeyText(items[i]);
        uint8_t kind = SoftkeyByte(items[i]);
        // A kind byte 0 would end the list: items always carry a non-zero one.
        DSP_PutByte(kind != 0 ? kind : uint8_t(0x80));
        DSP_PutText(text, 255);
        // The copy keeps the masked kind, even 0, and not the 0x80 sent in its place, because the
        // comparison above uses SoftkeyByte again.
        copy[i][0] = kind;
        std::memset(copy[i] + 1, 0, DSP_SOFTKEY_COPY - 1);
        std::strncpy(reinterpret_cast<char *>(copy[i] + 1), text, DSP_SOFTKEY_COPY - 1);
    }
    DSP_PutByte(0);
    return 1;
}

void WIN_RedrawAll()
{
    // Sends nothing itself. It spoils the row copies and the windows' shadows, so that later
    // updates find differences.
    InvalidateRowCopies();
    for (int i = 0; i < WIN_Count(); ++i)
        WIN_InvalidateShadow(WIN_ListAt(i));
}

// The count must not exceed kRowCells, the size of the copy; ComposeMessageRow keeps to that
// limit.
void DSP_EncodeRow(const uint32_t *cells, int count)
{
    if (count == g_copy.rowLength && std::memcmp(cells, g_copy.row, size_t(count) * 4) == 0)
        return;
    // The row is always encoded with extended mode off, and the caller's setting is put back
    // afterwards.
    bool ext = DSP_Enc.extMode;
    DSP_Enc.extMode = false;
    DSP_PutByte(DSP_OP_MESSAGE_ROW);
    DSP_PutByte(0);
    DSP_ResetEncoderState();
    DSP_Enc.row = 0;
    DSP_Enc.col = 0;
    // The row is cut where the packet would not hold more.
    for (int c = 0; c < count && DSP_PacketBytes() + DSP_CELL_RESERVE < DSP_PACKET_LIMIT; ++c) {
        // A cell holds the character in its low byte and the attribute in the 16 bits above:
        // 0x8020 is a blank with attribute 0x80.
        DSP_SetAttr((cells[c] >> 8) & 0xFFFF);
        DSP_PutChar(int(cells[c] & 0xFF));
    }
    // The last run is still held by the encoder and has to be written out before the end byte.
    DSP_FlushRun();
    DSP_PutByte(DSP_CS_END);
    DSP_Enc.extMode = ext;
    std::memcpy(g_copy.row, cells, size_t(count) * 4);
    g_copy.rowLength = count;
}

void DSP_EncodeWindowUpdate(WinRecord *w)
{
    if (w->inputRecord != nullptr && w->buttonBarChanged) {
        // The change mark is cleared even while typing holds the bar back;
        // the bar is compared with its copy, so the next change sends all.
        w->buttonBarChanged = false;
        // The signed difference stays right when the tick counter wraps: with a hold-off of
        // 0xFFFFFFF0 and a tick of 5 it is 21, so the time has passed.
        if (int32_t(OS_GetTicks() - WIN_ButtonBarHoldOff) >= 0) {
            CBF_InputRecord *in = w->inputRecord;
            int count = std::clamp(in->slotCount, 0, CBF_SOFTKEY_SLOTS);
            CBF_FillSoftkeyPage(in->publishedTop, in->publishedBase, in->slots, count);
            if (count > 0)
                DSP_EncodeSoftkeyBar(w, in->slots, w->buttonCopy, count);
        }
    }
    EncodeWindowParts(w);
    // Captions, status text, buttons, text cursor and colours are sent without these flags.
    // Everything below waits for one of them, so a changed mark value or scroll bar alone does not
    // go out yet.
    const uint32_t cellFlags = WIN_UPD_CELLS | WIN_UPD_CELLS2 | WIN_UPD_SPLIT | WIN_UPD_SEPARATORS;
    if ((w->updateFlags & cellFlags) == 0)
        return;
    w->updateFlags &= ~(WIN_UPD_CELLS | WIN_UPD_CELLS2);
    WIN_PaintHighlight(w);
    int version = DSP_HostProtocolVersion;
    uint8_t slot = uint8_t(w->slot);
    // Bits 4 and 8 exist for hosts from 50 on. A window with stateBits set and optTrans on gives 9
    // there, but 1 on an older host.
    int state = (w->stateBits != 0 ? 1 : 0) | (version >= 50 && w->view.scrolledAway ? 4 : 0) |
                (version >= 50 && w->optTrans ? 8 : 0);
    if (state != w->stateCopy) {
        DSP_PutByte(DSP_OP_STATE);
        DSP_PutByte(slot);
        DSP_PutByte(uint8_t(state));
        w->stateCopy = state;
    }
    if (w->updateFlags & WIN_UPD_SPLIT) {
        DSP_PutByte(DSP_OP_SPLIT);
        DSP_PutByte(slot);
        DSP_PutByte(3);
        DSP_PutByte(uint8_t(w->view.shownCols));
        DSP_PutByte(uint8_t(w->view.shownRows));
        w->updateFlags &= ~WIN_UPD_SPLIT;
    }
    if (w->updateFlags & WIN_UPD_SEPARATORS) {
        if (version >= 38 && w->tabStops != nullptr) {
            DSP_PutByte(DSP_OP_SEPARATORS);
            DSP_PutByte(slot);
            // Tab stops are widths that add up to columns, counted from the scrolled left edge.
            // With scrollX 10 and stops 8, 20 and 300 the columns are -2, 18 and 318. They go out
            // as 254 255 255 for the one out of view, the single byte 18, and 254 followed by 318
            // in 16 bits.
            int64_t column = -int64_t(w->view.scrollX);
            for (const int32_t *t = w->tabStops; *t != -1 && *t != -2; ++t) {
                column += *t & 0x0FFFFFFF;
                // A stop with the top bit set draws no separator but still moves the column for
                // the stops after it.
                if ((uint32_t(*t) & 0x80000000u) == 0) {
                    if (column < 0 || column > 65535) {
                        DSP_PutByte(254);
                        DSP_PutByte(255);
                        DSP_PutByte(255);
                    } else if (column < 254) {
                        DSP_PutByte(uint8_t(column));
                    } else {
                        DSP_PutByte(254);
                        DSP_PutU16(uint16_t(column));
                    }
                }
            }
            DSP_PutByte(255);
        }
        // The flags are cleared even when the host is too old or there are no tab stops, so the
        // work is not tried again in every update.
        w->updateFlags &= ~(WIN_UPD_SEPARATORS | 0x1000000u);
    }
    if (w->markValue != w->markCopy) {
        if (version >= 73) {
            DSP_PutByte(DSP_OP_MARK);
            DSP_PutByte(slot);
            DSP_PutByte(uint8_t(w->markValue));
            DSP_PutText(w->markText, 63);
        }
        // Recorded for older hosts too, which never receive the mark; otherwise it would count as
        // changed in each update.
        w->markCopy = w->markValue;
    }
    // A skipped round leaves the bar copies untouched, so a difference is still found in a later
    // update that gets this far.
    if (w->skipBarsOnce) {
        w->skipBarsOnce = false;
    } else if (!DSP_HostScrollsElements(w)) {
        bool styleChanged = w->barStyle != w->barStyleCopy;
        EncodeScrollBar(w, w->hBar, w->hBarCopy, styleChanged, 'A', 129, 1);
        EncodeScrollBar(w, w->vBar, w->vBarCopy, styleChanged, 'B', 130, 2);
        // Set after both bars, since each of them needs to see the style change.
        w->barStyleCopy = w->barStyle;
    }
    DSP_AppendDialogChanges(w);
    DSP_EncodeWindowCells(w);
    WIN_PaintHighlight(w);
}

namespace {

// Bytes the recent list may take of the update's packet: the windows'
// cells follow it. Lines that do not fit are left off, the oldest first.
constexpr size_t kRecentListBytes = 4096;
constexpr int kRecentListVersion = 50;

// The recent-command list ('B'), newest first, when it changed since the
// last update and the host knows the op.
void EncodeRecentList()
{
    // HIST_RecentChanged stays set for a host that does not know the op.
    if (!HIST_RecentChanged || DSP_HostProtocolVersion < kRecentListVersion)
        return;
    std::string list;
    HIST_ListRecent(list);
    DSP_PutByte(DSP_OP_RECENT);
    size_t used = 0;
    for (size_t at = 0; at < list.size() && list[at] != '\0';) {
        const size_t end = list.find('\0', at);
        const size_t length = (end == std::string::npos ? list.size() : end) - at;
        // The 2 covers this entry's own 0 byte and the one that closes the list. With 4000 bytes
        // used, an entry of 94 characters just fits at 4096, while one of 95 ends the list.
        if (used + length + 2 > kRecentListBytes)
            break;
        for (size_t i = at; i < at + length; ++i)
            DSP_PutByte(uint8_t(list[i]));
        DSP_PutByte(0);
        used += length + 1;
        at += length + 1;
    }
    DSP_PutByte(0);
    HIST_RecentChanged = false;
}

} // namespace

void DSP_SendScreenUpdate()
{
    // Static buffers keep these large arrays off the stack, but a nested call would overwrite
    // them.
    static char stateText[kStateChars + 1];
    static uint32_t messageRow[kRowCells];
    static DspStatusFields fields;
    MENU_FlushMenuUpdate();
    DSP_LastUpdateTick = OS_GetTicks();
    DSP_WindowChangePending = false;
    DSP_CursorState = DSP_ScriptRunning ? 16 : 2;
    int stateLength = 0, rowLength = 0;
    {
        // Hooks and callbacks run before DSP_BeginPacket. One that sends a packet of its own, as
        // DSP_UpdateStatusLine does, would otherwise start it in the middle of this one.
        WinCurrentScope keep;
        stateLength = ComposeStateText(stateText);
        WIN_CallSelectionHandler();
        CollectFields(fields, 0);
        rowLength = ComposeMessageRow(messageRow);
    }

    DSP_BeginPacket();
    DSP_ResetEncoderState();
    if (g_attention) {
        // The request is used up even if the host is too old to be told.
        g_attention = false;
        if (DSP_HostProtocolVersion >= 37)
            DSP_PutByte(DSP_OP_ATTENTION);
    }
    // A full screen update ends any progress display, including one that was set but not yet sent.
    // The value 255 is state -1 as a byte.
    if (g_copy.progressSent != -1 || g_progress != -1) {
        DSP_PutByte(DSP_OP_PROGRESS);
        DSP_PutByte(255);
        DSP_PutByte(0);
        g_progress = g_copy.progressSent = -1;
    }
    EncodeStatusLine(stateText, stateLength, fields);
    DSP_EncodeRow(messageRow, rowLength);
    EncodeSoftkeys();
    // A tooltip whose window has markState 0 turns into a removal. The null window passed on below
    // also stops a definition that is still pending.
    if (g_tip.window != nullptr && g_tip.window->markState == 0) {
        g_tip.pending |= 2;
        g_tip.removeSlot = g_tip.window->slot;
        g_tip.window = nullptr;
    }
    DSP_EncodeTooltip(g_tip.window);
    EncodeRecentList();
    {
        WinCurrentScope keep;
        for (int i = WIN_Count() - 1; i >= 0; --i) {
            WinRecord *w = WIN_ListAt(i);
            // Windows passed over here keep their change marks and update flags, so their changes
            // go out once they qualify again.
            if (w->hidden || w->minimised || w->sizeChanged || w->lifeState != WIN_LIFE_OPEN)
                continue;
            WIN_Current = w;
            DSP_Enc.extMode = (w->createFlags & WIN_CF_EXTATTR) != 0 && DSP_HostProtocolVersion >= 64;
            DSP_EncodeWindowUpdate(w);
            DSP_Enc.extMode = false;
        }
    }
    DSP_EncodeDropString();
    if ((DSP_CursorState & 0x3F) != g_copy.cursor) {
        DSP_PutByte(DSP_OP_CURSOR);
        DSP_PutByte(uint8_t(DSP_CursorState));
        g_copy.cursor = DSP_CursorState & 0x3F;
    }
    DSP_EndAndSend(DSP_OP_END_ANSWER);
}

void DSP_UpdateStatusLine(int force)
{
    static char stateText[kStateChars + 1];
    static DspStatusFields fields;
    int stateLength = ComposeStateText(stateText);
    CollectFields(fields, force ? 2 : 1);
    DSP_BeginPacket();
    // If nothing differs, the packet just begun is not sent. The full update, in contrast, always
    // ends with a send.
    if (EncodeStatusLine(stateText, stateLength, fields))
        DSP_EndAndSend(DSP_OP_END_ANSWER);
}

void DSP_ShowBusyCursor()
{
    // Masked with 0x3F this is 16, the same state the full update uses while a script runs, so
    // nothing is sent if the host already has it.
    DSP_CursorState = 0x8010;
    DSP_SendCursorState();
}

void DSP_SendCursorState()
{
    if ((DSP_CursorState & 0x3F) == g_copy.cursor)
        return;
    g_copy.cursor = DSP_CursorState & 0x3F;
    DSP_BeginPacket();
    DSP_PutByte(DSP_OP_CURSOR);
    DSP_PutByte(uint8_t(DSP_CursorState));
    DSP_EndAndSend(DSP_OP_END_ANSWER);
}

void DSP_RequestAttention()
{
    g_attention = true;
}

bool DSP_ProgressActive()
{
    // Stays true after g_progress is reset for as long as the host has not been told that the
    // display ended.
    return g_progress != -1 || g_copy.progressSent != -1;
}

// Records the progress without sending it; DSP_SendProgressState does that. A null text ends it,
// state -1 with a text selects the animated form, and 0 or more is a fixed state.
void DSP_SetProgress(int state, const char *text)
{
    if (DSP_HostProtocolVersion < 37)
        return;
    if (text == nullptr) {
        g_progress = -1;
        g_progressText[0] = 0;
        return;
    }
    int max = state == -1 ? kProgressAnimatedTextMax : kProgressTextMax;
    size_t n = std::min(std::strlen(text), size_t(max));
    std::memcpy(g_progressText, text, n);
    g_progressText[n] = 0;
    if (state == -1) {
        // Repeated calls for the animated form change only the text, so the moving bar does not
        // jump back to its start.
        if (g_progress != -2) {
            g_progress = -2;
            g_progressPos = 0;
            g_progressStep = 5;
        }
    } else if (state >= 0) {
        // The cap of 253 keeps 254 free for the animated form and 255 for the end.
        g_progress = std::min(state, 253);
    }
}

void DSP_EndProgress()
{
    g_progress = -1;
    // A host round is needed only if the host was actually sent a progress display.
    if (g_copy.progressSent != -1)
        DSP_WaitHostRound();
}

void DSP_SendProgressState()
{
    int state = g_progress;
    if (state != -1) {
        // Makes the next screen update send the message row and the softkeys again after progress
        // was shown.
        WIN_ForgetRowCaches();
    }
    g_copy.progressSent = state;
    DSP_BeginPacket();
    DSP_PutByte(DSP_OP_PROGRESS);
    if (state != -2) {
        DSP_PutByte(uint8_t(state));
    } else if (DSP_HostProtocolVersion < 55) {
        DSP_PutByte(0);
    } else {
        DSP_PutByte(254);
        // Sends the right and left edge of a block 20 wide: 20 and 0, then 25 and 5, up to 200 and
        // 180. There the step turns to -5, and at 0 it turns back, so both values always fit a
        // byte.
        DSP_PutByte(uint8_t(g_progressPos + 20));
        DSP_PutByte(uint8_t(g_progressPos));
        g_progressPos += g_progressStep;
        if (g_progressPos < 1)
            g_progressStep = 5;
        if (g_progressPos >= 180)
            g_progressStep = -5;
    }
    if (state != -1)
        DSP_PutText(g_progressText, kProgressTextMax);
    DSP_EndAndSend(DSP_OP_END_ANSWER);
    bool wasDeferred = WIN_EventDispatchDeferred();
    WIN_DeferEventDispatch();
    OS_WaitForInput(0);
    // Dispatch resumes only if it was not deferred on entry, so a caller that deferred it still
    // finds it deferred.
    if (!wasDeferred)
        WIN_ResumeEventDispatch();
}

// The text must not be null and is cut at 4096 characters. The rectangle is kept in content
// coordinates and converted when encoded, so scrolling in between is taken into account.
void WIN_SetTooltip(WinRecord *w, const char *text, int kind, int left, int top, int right, int bottom)
{
    size_t n = std::min(std::strlen(text), sizeof g_tip.text - 1);
    std::memcpy(g_tip.text, text, n);
    g_tip.text[n] = 0;
    g_tip.kind = uint8_t(kind);
    g_tip.left = left;
    g_tip.top = top;
    g_tip.right = right;
    g_tip.bottom = bottom;
    g_tip.window = w;
    // Adds to a pending removal and does not replace it, so the next update can send the removal
    // followed by the new definition.
    g_tip.pending |= 1;
}

void WIN_ClearTooltip()
{
    if (g_tip.window == nullptr)
        return;
    g_tip.pending |= 2;
    // A definition that has not been sent yet is cancelled, or it would follow the removal.
    g_tip.pending &= ~1;
    g_tip.removeSlot = g_tip.window->slot;
    g_tip.window = nullptr;
}

void DSP_EncodeTooltip(WinRecord *w)
{
    if (DSP_HostProtocolVersion < 55 || g_tip.pending == 0)
        return;
    if ((g_tip.pending & 2) && g_tip.removeSlot >= 0) {
        DSP_PutByte(DSP_OP_TOOLTIP);
        DSP_PutByte(uint8_t(g_tip.removeSlot));
        // Six zeros have the shape of a definition: kind 0, four coordinates of 0 and an empty
        // text.
        for (int i = 0; i < 6; ++i)
            DSP_PutByte(0);
    }
    if ((g_tip.pending & 1) && w != nullptr) {
        const WinView &v = w->view;
        // Coordinates travel as single bytes, so a corner outside the view is pulled to its edge
        // range: left 12 with scrollX 20 and shownCols 3 gives -5 and is sent as 0.
        auto clamp = [](int x) { return uint8_t(std::clamp(x, 0, 255)); };
        DSP_PutByte(DSP_OP_TOOLTIP);
        DSP_PutByte(uint8_t(w->slot));
        DSP_PutByte(g_tip.kind);
        DSP_PutByte(clamp(g_tip.left - v.scrollX + v.shownCols));
        DSP_PutByte(clamp(g_tip.top - v.scrollY + v.shownRows));
        DSP_PutByte(clamp(g_tip.right - v.scrollX + v.shownCols));
        DSP_PutByte(clamp(g_tip.bottom - v.scrollY + v.shownRows));
        DSP_PutText(g_tip.text, 4096);
    }
    g_tip.pending = 0;
    g_tip.removeSlot = -1;
}

void DSP_ForgetTooltipWindow(WinRecord *w)
{
    // Drops the pointer without queuing a removal. A definition still pending is then not sent,
    // because DSP_EncodeTooltip gets a null window.
    if (g_tip.window == w)
        g_tip.window = nullptr;
}
