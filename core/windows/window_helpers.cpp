// Smaller window-manager helpers other parts call: scroll clamping and the
// scrolled-away mark, pointer positions in graphic units, element actions at
// the pointer, closing the current window, the keyword table of window names,
// keyword lookups by value and small host queries.
#include "core/windows/win.h"

#include "core/dialogs/dlg.h"
#include "core/interp/cbf.h"
#include "core/interp/file.h"
#include "core/interp/host.h"
#include "core/interp/str.h"
#include "core/values/date.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Acts on the shared current window and pointer state; the scrolled-away mark changes only on a
// real transition and then just raises the title update flag. The window keyword table is built on
// request and owned by this code: a command table entry merely points into it, so a successful
// rebuild ends the life of the earlier rows and strings. Lookups by value share one recursive
// search over command tables, whose result is returned or formatted as text. The two time
// functions send the same host request and read different parts of the reply.
void WIN_MarkScrolled()
{
    WinRecord *w = WIN_Current;
    if (w == nullptr || w->view.scrolledAway != 0)
        return;
    w->view.scrolledAway = 1;
    w->updateFlags |= WIN_UPD_TITLE;
}

void WIN_ClearScrolled()
{
    WinRecord *w = WIN_Current;
    if (w == nullptr || w->view.scrolledAway == 0)
        return;
    w->view.scrolledAway = 0;
    w->updateFlags |= WIN_UPD_TITLE;
}

// Scales the pixel offset inside the cell to graphic units. With column 3, graphic width 8, offset
// 5 and cell width 10 this gives 24 + 40 / 10 = 28; multiplying first keeps the fraction, and the
// max avoids a division by zero.
int WIN_PointerGraphX(const WinRecord *w)
{
    return WIN_Pointer.col * w->gfxCellW + WIN_Pointer.offsetX * w->gfxCellW / std::max(1, w->cellW);
}

int WIN_PointerGraphY(const WinRecord *w)
{
    return WIN_Pointer.row * w->gfxCellH + WIN_Pointer.offsetY * w->gfxCellH / std::max(1, w->cellH);
}

int WIN_RunElemActionAtPointer(const ElementRecord *list)
{
    if ((WIN_Pointer.cell >> 24) == 0 || WIN_Current == nullptr)
        return 0;
    const ElementRecord *e = DLG_ElementAtPointer(list, 0xFFFFFFFFu);
    if (e == nullptr || e->value == nullptr)
        return 0;
    char text[WIN_TEXT_BUFFER] = {};
    return e->value(e, text, nullptr, "");
}

int WIN_RunElemActionAtPointerMasked(const ElementRecord *list, uint32_t mask)
{
    if (!WIN_Pointer.inside)
        return 0;
    // Cleared before the element tests, so a call inside the window cancels a pending drag or
    // press even when no element is hit.
    WIN_Mouse.dragCandidate = false;
    WIN_Mouse.pressDeadline = 0;
    if ((WIN_Pointer.cell >> 24) == 0)
        return 0;
    const ElementRecord *e = DLG_ElementAtPointer(list, mask);
    if (e == nullptr || e->value == nullptr)
        return 0;
    char text[WIN_TEXT_BUFFER] = {};
    return e->value(e, text, nullptr, "");
}

void WIN_CloseCurrentWindow()
{
    WIN_Close(WIN_Current);
    WIN_Current = nullptr;
}

// --- Keyword table of window names ------------------------------------------------------

namespace {

// The dynamic table and its strings live together.
struct WindowKeywords {
    std::vector<CmdEntry> entries;
    std::vector<std::string> names;
};
std::unique_ptr<WindowKeywords> g_keywords;
CmdEntry *g_rememberedTable = nullptr;

// Used by both the counting and the filling pass, so the two agree on the number of names.
bool Listed(const WinRecord *w, bool allPages)
{
    return w->name[0] != '\0' && (allPages || w->page == WIN_CurrentPage());
}

} // namespace

int WIN_BuildWindowKeywordTable(CmdEntry *placeholder, bool withDefault, bool remember, bool allPages)
{
    if (CBF_Kind(placeholder) != CMD_INCLUDE) {
        placeholder->kindFlags |= CMD_F_LOCKED;
        placeholder->arg.table = nullptr;
        return 0;
    }
    int count = 0;
    for (int i = 0; i < WIN_Count(); ++i)
        count += Listed(WIN_ListAt(i), allPages) ? 1 : 0;
    // With nothing to list the entry is locked, even if a default row was asked for; the searches
    // below skip locked includes.
    if (count == 0) {
        placeholder->kindFlags |= CMD_F_LOCKED;
        placeholder->arg.table = nullptr;
        return 0;
    }
    auto table = std::make_unique<WindowKeywords>();
    // The rows keep c_str() pointers into these strings. Growing the vector would move short
    // strings and leave the pointers dangling, so room for all of them is reserved first.
    table->names.reserve(size_t(count));
    if (withDefault)
        table->entries.push_back(CBF_OK_ROW_LONG_NAME);
    for (int i = 0; i < WIN_Count(); ++i) {
        const WinRecord *w = WIN_ListAt(i);
        if (!Listed(w, allPages))
            continue;
        // Spaces are dropped to make one keyword: "My Win" becomes "MyWin".
        std::string name;
        for (const char *p = w->name; *p != '\0'; ++p)
            if (*p != ' ')
                name += *p;
        table->names.push_back(name);
        const char *text = table->names.back().c_str();
        CmdEntry e;
        e.kindFlags = CMD_COMMAND | 0x20;
        e.shortName = e.longName = e.display = text;
        e.arg.num = uint64_t(w->slot);
        table->entries.push_back(e);
    }
    table->entries.push_back(CmdEntry{});
    placeholder->kindFlags &= ~uint32_t(CMD_F_LOCKED);
    // Taken after the last push_back, since growth would move the rows. Moving the unique_ptr
    // below does not change this address.
    placeholder->arg.table = table->entries.data();
    g_keywords = std::move(table);
    if (remember)
        g_rememberedTable = g_keywords->entries.data();
    return count;
}

CmdEntry *WIN_WindowKeywordTable()
{
    return g_rememberedTable;
}

// --- Keyword lookups by value -------------------------------------------------------------

namespace {

bool Selectable(const CmdEntry *e)
{
    uint32_t kind = CBF_Kind(e);
    return (kind == CMD_COMMAND || kind == CMD_SUBCOMMAND || kind == CMD_KEYWORD || kind == CMD_PUNCT) &&
           (e->kindFlags & CMD_F_HIDDEN) == 0;
}

// Searches depth first in table order, so the first match wins. Include entries are entered but
// never returned themselves, and a row with zero flags ends a table.
template <typename Match>
CmdEntry *FindSelectable(CmdEntry *table, Match match)
{
    for (CmdEntry *e = table; e != nullptr && e->kindFlags != 0; ++e) {
        if (CBF_Kind(e) == CMD_INCLUDE) {
            if ((e->kindFlags & CMD_F_LOCKED) == 0)
                if (CmdEntry *found = FindSelectable(e->arg.table, match))
                    return found;
            continue;
        }
        if (Selectable(e) && match(e))
            return e;
    }
    return nullptr;
}

// Returns 0 and leaves the buffer untouched when there is no entry. Otherwise the buffer must have
// room for prefix, name and the closing NUL, as no size is passed.
int FormatEntry(char *buffer, const char *prefix, const CmdEntry *e)
{
    if (e == nullptr)
        return 0;
    std::string text = std::string(prefix != nullptr ? prefix : "") + CBF_EntryName(e);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

} // namespace

// A null handler accepts any handler. The mask is applied to the entry's value only: with mask
// 0xF0 an entry of 0x35 matches 0x30, and a value with bits outside the mask matches nothing.
CmdEntry *CBF_FindEntryByValue(CmdEntry *table, CmdHandler handler, uint64_t value, uint64_t mask)
{
    return FindSelectable(table, [&](const CmdEntry *e) {
        return (handler == nullptr || e->handler == handler) && (CBF_ArgValue(e) & mask) == value;
    });
}

int CBF_FormatValueKeyword(char *buffer, const char *prefix, CmdEntry *table, uint8_t value)
{
    return FormatEntry(buffer, prefix,
                       FindSelectable(table, [&](const CmdEntry *e) { return (CBF_ArgValue(e) & 0xFF) == value; }));
}

int CBF_FormatHandlerKeyword(char *buffer, const char *prefix, CmdEntry *table, uint64_t value, CmdHandler handler)
{
    return FormatEntry(buffer, prefix, CBF_FindEntryByValue(table, handler, value, ~uint64_t(0)));
}

// --- Host queries and small helpers ---------------------------------------------------------

void WIN_GetDateTimeText(char *buffer)
{
    // The time reply: {u32 seconds, nine u16 fields of local time, the date
    // text (at most 25 bytes, NUL-padded), ...}. The text ends at its first
    // control byte: a reply that holds none there gives an empty text rather
    // than raw bytes in a header line.
    constexpr size_t kTextOffset = 22;
    constexpr size_t kTextMax = 25;
    uint8_t reply[250] = {};
    const size_t n = HOST_Ask(0, 6, nullptr, 0, reply, sizeof reply);
    // A 30-byte reply leaves at most 8 characters, and one shorter than the text offset gives an
    // empty text. The caller's buffer needs 26 bytes.
    const size_t end = std::min(n, kTextOffset + kTextMax);
    size_t length = 0;
    while (kTextOffset + length < end && reply[kTextOffset + length] >= 0x20 && reply[kTextOffset + length] != 0x7F)
        ++length;
    std::memcpy(buffer, reply + kTextOffset, length);
    buffer[length] = '\0';
}

int64_t DATE_HostTimeStamp()
{
    uint8_t reply[250] = {};
    size_t n = HOST_Ask(0, 6, nullptr, 0, reply, sizeof reply);
    if (n < 4)
        return 0;
    uint64_t seconds = HOST_GetU32(reply);
    // A reply of 58 bytes or more carries the high 16 bits at offset 56 of
    // the reply (data offset 54).
    if (n >= 58)
        seconds |= uint64_t(HOST_GetU16(reply + 54)) << 32;
    return int64_t(seconds);
}

void WIN_GetInstanceId(char *buffer, size_t size)
{
    const char *id = FILE_Directory(FILE_DIR_INSTANCE_ID);
    STR_CopyBounded(buffer, id != nullptr ? id : "", size);
}

// Returns -1 for cut text as well as for a format error: with size 4, "abc" returns 3 and "abcd"
// returns -1.
int STR_Snprintf(char *buffer, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    return n < 0 || size_t(n) >= size ? -1 : n;
}
