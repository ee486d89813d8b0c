// The peripheral view: BUSPER shows a description live. Every group is read
// from the bus each time the window is drawn; a press selects a field, and
// activating it writes the field back through a BUSSET command whose data
// reads, masks and merges the register. Tree nodes fold per window.
#include "link/per.h"

#include "link/bus.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/dialogs/menu.h"
#include "core/interp/str.h"
#include "core/windows/win.h"
#include "tools/edit.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWindowFlags = 0x80009;
constexpr const char *kDefaultFile = "diag.per";
constexpr uint32_t kNameAttr = 0x7E00;
constexpr uint32_t kTitleAttr = 0x0100;
constexpr uint32_t kValueCell = 0x02000000;     // field identifier 2
constexpr uint32_t kNodeAttr = 0x5500;
constexpr uint32_t kButtonAttr = 0x0200;

// Action kinds of a selected element.
enum Action : int { kHexValue = 0, kBitField = 1, kInButton = 2, kHexMask = 3, kTreeNode = 4, kButton = 6 };

// One element where the last draw put it.
struct Placed {
    // Points either into the window's outline or into a group's item list in the block. It holds
    // until the outline is copied again, so whoever replaces the outline has to clear placed too.
    const PerRecord *record = nullptr;
    const PerRecord *group = nullptr;   // the header of an item; null for outline
    size_t outlineIndex = 0;
    int32_t left = 0, right = 0, top = 0, bottom = 0;
};

// State of one window. selected indexes placed, which indexes or points into outline, whose
// records point on into block, so a change to one of them invalidates those that depend on it.
// Code that refolds or replaces the outline therefore resets selected.
struct PerWindow {
    // Freed with the window if owns is set. Otherwise it is the installed description, which
    // Refresh swaps when another one is installed.
    PerBlock *block = nullptr;
    bool owns = false;
    uint32_t serial = 0;                // installation the outline was copied from
    std::vector<PerRecord> outline;     // per window: the open state of its nodes
    bool hasAddress = false;
    ParAddress address{};
    std::vector<Placed> placed;
    int selected = -1;                  // index into placed
    int32_t rows = 0;
    // The context menu: one slot per value of the selected bit field.
    std::array<std::array<char, PER_POPUP_TEXT>, PER_POPUP_VALUES> slotText{};
    std::vector<CmdEntry> popup;
};

// The windows' data; the blocks windows own go with it at program end
// (windows still open then are never closed one by one).
struct WindowTable : std::map<WinRecord *, PerWindow> {
    ~WindowTable()
    {
        for (auto &entry : *this)
            if (entry.second.owns)
                PER_FreeBlock(entry.second.block);
    }
};
WindowTable g_windows;

// What the loader's argument hook read for the window being opened.
struct PendingArguments {
    bool hasSearch = false;
    std::string search;
    bool hasAddress = false;
    ParAddress address{};
} g_pending;

// Null for a window that is not a peripheral view. The map does not move its elements, so the
// pointer survives other windows being opened or closed, until Close erases this entry.
PerWindow *Data(WinRecord *w)
{
    auto it = g_windows.find(w);
    return it == g_windows.end() ? nullptr : &it->second;
}

// Copies just the records. Their text, items and data pointers still lead into the block, so the
// block has to outlive the outline. The copy gives each window its own treeOpen flags. Without a
// block the outline stays empty.
void CopyOutline(PerWindow &d)
{
    d.outline.clear();
    if (d.block == nullptr)
        return;
    d.outline.assign(d.block->outline, d.block->outline + d.block->outlineCount);
}

// The class name of an address without blanks or ':' ("EE", "I2C").
std::string ClassName(uint32_t cls)
{
    char text[32];
    // Address 0 is formatted merely to get at the class: the loop stops at the colon, so the
    // digits do not matter.
    DIAG_BusAddressToText(text, sizeof text, cls, 0);
    std::string name;
    for (const char *p = text; *p != '\0' && *p != ':'; ++p)
        if (!STR_IsBlank(*p))
            name += *p;
    return name;
}

std::string Hex(uint64_t v)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIX64, v);
    return text;
}

// An address of the block made absolute: one without a class stands under
// the BASE its index names.
ParAddress Resolve(const PerBlock *b, const ParAddress &a, int32_t baseIndex)
{
    // A negative index, a missing block or an index past the bases means the address is already
    // absolute and is returned as it stands.
    if (baseIndex < 0 || b == nullptr || uint32_t(baseIndex) >= b->baseCount)
        return a;
    // The result takes the class of the base; the class held in a is dropped. A base at 0x40000000
    // and an address of 0x10 give 0x40000010 in the base's class.
    ParAddress r = b->bases[baseIndex].address;
    r.address += a.address;
    return r;
}

const char *EndianText(uint32_t endian)
{
    // A value other than 1 or 2 adds no keyword. The drawing code reads such a group as
    // little-endian, since it tests for 2 alone.
    return endian == 1 ? "%LE " : endian == 2 ? "%BE " : "";
}

const char *EditFormat(int bits)
{
    // PER_BitWriteCommand compares these exact strings, trailing blank included, to find the
    // register width. 8 bits gives an empty string, which it takes as one byte.
    switch (bits) {
    case 16: return "%Word ";
    case 32: return "%Long ";
    case 24: return "%TByte ";
    default: return "";
    }
}

std::string PrintedAddress(uint32_t cls, uint64_t address)
{
    char text[48];
    DIAG_BusPrintAddress(text, sizeof text, cls, address);
    return text;
}

void Put(int32_t col, int32_t row, uint32_t attr, const std::string &text)
{
    WIN_GotoXY(col, row);
    WIN_SetAttr(attr);
    WIN_PutChars(text.data(), int(text.size()));
}

// ---- Drawing ----------------------------------------------------------------------

std::string ValueText(const PerRecord &r, const uint8_t *data, size_t length, bool little)
{
    // The low 16 bits of value are the byte offset in the group's data. For bit fields the upper
    // half holds the first and last bit, see WriteBits.
    const uint32_t offset = r.value & 0xFFFF;
    switch (r.style) {
    case PER_S_HEX:
        return PER_HexText(PER_FieldValue(data, length, offset, r.bits, little), r.bits);
    case PER_S_HIDE:
        // One X per hex digit; the data is not looked at, so 16 bits show as XXXX.
        return std::string(size_t(r.bits / 4), 'X');
    case PER_S_BITS: {
        const auto *names = static_cast<const PerValueNames *>(r.data);
        return PER_ValueNameText(*names, PER_FieldValue(data, length, offset, r.bits, little));
    }
    case PER_S_HEXMASK: {
        const auto *s = static_cast<const PerScale *>(r.data);
        const uint64_t v = PER_FieldValue(data, length, offset, r.bits, little);
        // Shift, mask, then scale. A raw 0x35 with first 4, mask 0xF, multiplier 2 and addend 1
        // gives 3 * 2 + 1 = 7, shown as 07 for 8 bits.
        const uint64_t scaled = ((v >> s->first) & s->mask) * s->multiplier + s->addend;
        return PER_HexText(scaled, r.bits);
    }
    default:
        return std::string();
    }
}

void DrawItems(PerWindow &d, const PerRecord &header, int32_t row, const uint8_t *data, size_t length, bool little)
{
    // The item list ends at a record of kind 0. Item positions are relative to the group: columns
    // to the header's left, rows to the row the header landed on after folding.
    for (const PerRecord *r = header.items; r != nullptr && r->kind != 0; ++r) {
        const int32_t col = header.left + r->left;
        const int32_t top = row + r->top;
        // Each item is recorded, even plain text, so that the order in placed follows the
        // description alone. Select later skips the ones without an action.
        d.placed.push_back({r, &header, 0, col, header.left + r->right, top, row + r->bottom});
        switch (r->style) {
        case PER_S_NAME:
        case PER_S_TEXT:
            Put(col, top, kNameAttr, r->text != nullptr ? r->text : "");
            break;
        case PER_S_IN:
        case PER_S_BUTTON:
            Put(col, top, kButtonAttr, std::string("[") + (r->text != nullptr ? r->text : "") + "]");
            break;
        default:
            Put(col, top, kValueCell, ValueText(*r, data, length, little));
            break;
        }
    }
}

// The group's select write, then its bytes.
void ReadGroup(const PerBlock *b, const PerGroupAccess &a, std::vector<uint8_t> &buffer)
{
    // The select write has to come before the read, because the bytes read can depend on it. It is
    // repeated on every read, so drawing a window writes to the bus for such groups.
    if (a.outDefined) {
        const ParAddress out = Resolve(b, a.outAddress, a.outBaseIndex);
        DIAG_BusWrite(uint32_t(out.access), uint32_t(out.address), a.outData, a.outWidth, a.outWidth);
    }
    // Sized and zeroed before the early return, so a write-only group shows zeros and the caller
    // still gets a buffer of the full group length.
    buffer.assign(a.length, 0);
    if (a.writeOnly)
        return;
    const ParAddress at = Resolve(b, a.address, a.baseIndex);
    DIAG_BusRead(uint32_t(at.access), uint32_t(at.address), buffer.data(), int32_t(a.length), int32_t(a.width));
}

void Refresh(WinRecord *w, PerWindow &d)
{
    // A window on the installed description follows a new installation.
    if (!d.owns) {
        PerBlock *now = PER_Installed();
        // The serial is compared as well as the pointer, so a new installation is noticed even if
        // its block has the same address as the old one.
        if (now != d.block || PER_InstalledSerial() != d.serial) {
            d.block = now;
            d.serial = PER_InstalledSerial();
            CopyOutline(d);
            // The old entries point into the outline just replaced, so they go together with the
            // selection that indexes them.
            d.placed.clear();
            d.selected = -1;
        }
    }
    w->contentWidth = d.block != nullptr ? d.block->width : 1;
}

int Draw(WinRecord *w)
{
    PerWindow *d = Data(w);
    WIN_SelectRegion(WIN_REGION_DATA);
    TextOutState &s = WIN_Out;
    if (d == nullptr)
        return 0;
    // Has to run before the outline is walked, since it may replace the outline along with the
    // block.
    Refresh(w, *d);
    WIN_FillRect(s.clipRight, s.clipBottom, s.clipLeft, s.clipTop, ' ');
    d->placed.clear();
    int32_t offset = 0, rows = 0;
    std::vector<uint8_t> buffer;
    for (size_t i = 0; i < d->outline.size() && d->outline[i].kind != 0; ++i) {
        const PerRecord &r = d->outline[i];
        // offset is the number of rows hidden so far by closed nodes. A closed node at top 3 with
        // 5 rows leaves offset 5, so the next record at top 9 is drawn in row 4.
        const int32_t row = r.top - offset;
        // A negative right edge means the element reaches to the content width.
        d->placed.push_back({&r, nullptr, i, r.left, r.right < 0 ? w->contentWidth : r.right, row, row});
        rows = std::max(rows, row + 1);
        switch (r.style) {
        case PER_S_TREE:
            WIN_GotoXY(r.left, row);
            WIN_PutCell(kValueCell | kNodeAttr | uint32_t(uint8_t(r.treeOpen ? '-' : '+')));
            WIN_PutCell(kValueCell | kNodeAttr | ' ');
            Put(r.left + 2, row, kTitleAttr, r.text != nullptr ? r.text : "");
            if (!r.treeOpen) {
                offset += r.rows;
                // Skips the records inside the closed node; the loop's ++i then moves to the one
                // after them. Nested closed nodes are thus not visited and their rows are not
                // subtracted twice. Groups inside cause no bus access while the node is closed.
                i += size_t(r.inside);
            }
            break;
        case PER_S_TITLE:
            Put(r.left, row, kTitleAttr, r.text != nullptr ? r.text : "");
            break;
        case PER_S_GROUP: {
            const auto *a = static_cast<const PerGroupAccess *>(r.data);
            ReadGroup(d->block, *a, buffer);
            DrawItems(*d, r, row, buffer.data(), buffer.size(), a->endian != 2);
            // The header's own row count is used, so a group keeps its height even if its items
            // end earlier.
            rows = std::max(rows, row + r.rows);
            break;
        }
        default:
            break;
        }
    }
    d->rows = rows;
    w->contentHeight = std::max(rows, 1);
    // The index still fits the rebuilt list because the same outline and folding give the same
    // order. Whatever changes either one clears the selection.
    if (d->selected >= 0 && size_t(d->selected) < d->placed.size() && w->markState != 0) {
        const Placed &p = d->placed[size_t(d->selected)];
        WIN_SetHighlight(w, p.left, p.right, w->fixedRows + p.top);
    }
    return 1;
}

void Poll(WinRecord *w)
{
    // Requests an update on every poll, which makes Draw read the bus again and keeps the values
    // live.
    w->updateFlags |= WIN_UPD_POLL;
}

// ---- Selection and actions ----------------------------------------------------------

int ActionOf(const PerRecord &r)
{
    // Maps a record's style to what a press does. -1 marks elements that cannot be selected, such
    // as names, texts, titles and group headers.
    switch (r.style) {
    case PER_S_HEX: return kHexValue;
    case PER_S_BITS: return kBitField;
    case PER_S_IN: return kInButton;
    case PER_S_HEXMASK: return kHexMask;
    case PER_S_TREE: return kTreeNode;
    case PER_S_BUTTON: return kButton;
    default: return -1;
    }
}

const PerGroupAccess *AccessOf(const Placed &p)
{
    // Outline elements, tree nodes among them, have no group and yield null, so callers check
    // before using an address.
    return p.group != nullptr ? static_cast<const PerGroupAccess *>(p.group->data) : nullptr;
}

ParAddress GroupAddress(const PerWindow &d, const PerGroupAccess &a)
{
    return Resolve(d.block, a.address, a.baseIndex);
}

// Does the same select write as ReadGroup, but as a BUSSET command run in the window's mode
// instead of a direct bus write.
void RunGroupOut(const PerWindow &d, const PerGroupAccess &a)
{
    if (!a.outDefined)
        return;
    const ParAddress out = Resolve(d.block, a.outAddress, a.outBaseIndex);
    char text[48];
    DIAG_BusAddressToText(text, sizeof text, uint32_t(out.access), out.address);
    WIN_ExecInWindowMode(PER_OutWriteCommand(a, text).c_str());
}

// Writes a bit field: a new value, or a step by one.
void WriteBits(const PerWindow &d, const Placed &p, uint64_t value, bool step)
{
    const PerGroupAccess *a = AccessOf(p);
    if (a == nullptr || a->readOnly)
        return;
    // The select write goes first, so that the read and write in the BUSSET command below meet the
    // register it selects.
    RunGroupOut(d, *a);
    const ParAddress at = GroupAddress(d, *a);
    const uint32_t word = p.record->value;
    // Bits 16 to 22 hold the first bit and bits 24 to 31 the last. 0x07040008 means byte offset 8,
    // bits 4 to 7.
    const uint32_t first = (word >> 16) & 0x7F, last = (word >> 24) & 0xFF;
    const uint64_t address = at.address + (word & 0xFFFF);
    WIN_ExecInWindowMode(PER_BitWriteCommand(uint32_t(at.access), address, EditFormat(p.record->bits),
                                             EndianText(a->endian), first, last, value, step, a->writeOnly != 0)
                             .c_str());
}

void Activate(WinRecord *w, PerWindow &d)
{
    if (d.selected < 0 || size_t(d.selected) >= d.placed.size())
        return;
    // A copy, so the element does not depend on placed, which a redraw clears and refills.
    const Placed p = d.placed[size_t(d.selected)];
    const PerGroupAccess *a = AccessOf(p);
    switch (ActionOf(*p.record)) {
    case kHexValue: {
        if (a == nullptr || a->readOnly)
            return;
        RunGroupOut(d, *a);
        const ParAddress at = GroupAddress(d, *a);
        std::string line = "BUSSET " + PrintedAddress(uint32_t(at.access), at.address + (p.record->value & 0xFFFF)) +
                           " " + EditFormat(p.record->bits) + EndianText(a->endian);
        // The command is put on the command line without a value and not run; the user types the
        // data. The select write above has already been carried out by then.
        WIN_PrefillCommandLine("", line.c_str(), int(line.size()));
        return;
    }
    case kBitField:
        // A step adds one inside the field and wraps. In bits 4 to 5 a value of 3 goes 0x30 + 0x10
        // = 0x40, which the mask 0x30 turns into 0.
        WriteBits(d, p, 0, true);
        return;
    case kInButton: {
        if (a == nullptr)
            return;
        const ParAddress at = GroupAddress(d, *a);
        WIN_ExecInWindowMode(
            ("D.I " + PrintedAddress(uint32_t(at.access), at.address + (p.record->value & 0xFFFF))).c_str());
        return;
    }
    case kTreeNode:
        PER_ToggleNode(w, p.outlineIndex);
        return;
    case kButton:
        if (p.record->data != nullptr)
            WIN_ExecInWindowMode(static_cast<const char *>(p.record->data));
        return;
    default:
        return;
    }
}

void Select(WinRecord *w, PerWindow &d)
{
    d.selected = -1;
    const int col = WIN_Pointer.contentCol, row = WIN_Pointer.contentRow;
    for (size_t i = 0; i < d.placed.size(); ++i) {
        const Placed &p = d.placed[i];
        // The edges are inclusive. The loop does not stop at a hit, so where elements overlap the
        // one drawn last wins. A press beside every active element leaves nothing selected.
        if (row >= p.top && row <= p.bottom && col >= p.left && col <= p.right && ActionOf(*p.record) >= 0)
            d.selected = int(i);
    }
    WIN_TakeSelection(w);
}

// The window whose context menu is open: its entries act on it.
WinRecord *g_popupOwner = nullptr;

void ChooseValue(uint64_t value)
{
    // The owner is looked up again when the entry is chosen. Close clears g_popupOwner, so a
    // window closed in the meantime leads to no write.
    PerWindow *d = g_popupOwner != nullptr ? Data(g_popupOwner) : nullptr;
    if (d == nullptr || d->selected < 0 || size_t(d->selected) >= d->placed.size())
        return;
    WriteBits(*d, d->placed[size_t(d->selected)], value, false);
}

void SetAllNodes(uint64_t open)
{
    PerWindow *d = g_popupOwner != nullptr ? Data(g_popupOwner) : nullptr;
    if (d == nullptr)
        return;
    for (PerRecord &r : d->outline)
        if (r.style == PER_S_TREE)
            r.treeOpen = uint8_t(open);
    // Folding changes which elements are placed and at what index, so the old selection would
    // point at another element.
    d->selected = -1;
    g_popupOwner->updateFlags |= WIN_UPD_POLL;
}

// The popup text of a value name: blanks trimmed, at most 48 characters,
// '&' doubled and a leading '[' doubled so that neither reads as markup.
std::string PopupText(std::string name)
{
    // Trailing blanks go first, then the length is cut, then markup is doubled, so a doubled pair
    // is not split by the cut and the result may be longer than PER_POPUP_NAME. "[A&B" becomes
    // "[[A&&B".
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    if (name.size() > PER_POPUP_NAME)
        name.resize(PER_POPUP_NAME);
    std::string out;
    if (!name.empty() && name[0] == '[')
        out += '[';
    for (char c : name) {
        out += c;
        if (c == '&')
            out += '&';
    }
    return out;
}

int ContextMenu(WinRecord *w, PerWindow &d)
{
    if (d.selected < 0 || size_t(d.selected) >= d.placed.size())
        return 0;
    const Placed &p = d.placed[size_t(d.selected)];
    d.popup.clear();
    if (p.record->style == PER_S_TREE) {
        d.popup.push_back({.kindFlags = CMD_BUTTON, .display = "[:treehideall]Hide all", .arg = {.num = 0},
                           .handler = SetAllNodes});
        d.popup.push_back({.kindFlags = CMD_BUTTON, .display = "[:treeshowall]Show all", .arg = {.num = 1},
                           .handler = SetAllNodes});
    } else if (p.record->style == PER_S_BITS && p.group != nullptr) {
        const auto *names = static_cast<const PerValueNames *>(p.record->data);
        const auto *a = AccessOf(p);
        if (a == nullptr)
            return 0;
        // Values of a read-only group are still listed but locked. WriteBits checks readOnly again
        // on its own.
        const uint32_t locked = a->readOnly ? uint32_t(CMD_F_LOCKED) : 0u;
        // The value shown now is marked.
        std::vector<uint8_t> bytes;
        // Reads the bus again, select write included, instead of using what was drawn. For a
        // write-only group the bytes are zeros, so value 0 is the one marked.
        ReadGroup(d.block, *a, bytes);
        const uint64_t current =
            (PER_FieldValue(bytes.data(), bytes.size(), p.record->value & 0xFFFF, p.record->bits, a->endian != 2) >>
             names->first) & names->mask;
        size_t slot = 0;
        // v is the field value and slot the place in the menu; they drift apart because blank
        // names are skipped. With names for 0 and 2 but not for 1, slots 0 and 1 carry the values
        // 0 and 2. Values beyond PER_POPUP_VALUES slots are not offered.
        for (uint32_t v = 0; v < names->count && slot < PER_POPUP_VALUES; ++v) {
            const std::string name(names->slots + size_t(v) * names->slotWidth, names->slotWidth);
            if (name.find_first_not_of(' ') == std::string::npos)
                continue;
            // The menu entry keeps a pointer to its text, so the text is stored in the window's
            // data and not in a local string.
            STR_CopyBounded(d.slotText[slot].data(), PopupText(name).c_str(), PER_POPUP_TEXT);
            d.popup.push_back({.kindFlags = CMD_BUTTON | locked | (v == current ? 0x20u : 0u),
                               .display = d.slotText[slot].data(), .arg = {.num = v}, .handler = ChooseValue});
            ++slot;
        }
    } else {
        return 0;
    }
    if (d.popup.empty())
        return 0;
    // The empty entry ends the list for the menu code.
    d.popup.push_back({});
    // Set before the popup is shown, because the handlers receive just a value and find their
    // window through this.
    g_popupOwner = w;
    MENU_ShowItemPopup(d.popup.data(), nullptr);
    return 1;
}

int Event(WinRecord *w, int code)
{
    PerWindow *d = Data(w);
    if (d == nullptr)
        return 0;
    // Comes before the event is handled, so a selection made on a replaced description is dropped
    // and not acted on.
    Refresh(w, *d);
    switch (code) {
    case 1:
        return ContextMenu(w, *d);
    case 2:
        Select(w, *d);
        return 1;
    case 4:
    case 102:
        Activate(w, *d);
        return 1;
    default:
        return 0;
    }
}

void StatusLine(WinRecord *w)
{
    PerWindow *d = Data(w);
    if (d == nullptr)
        return;
    Refresh(w, *d);
    if (d->selected < 0 || size_t(d->selected) >= d->placed.size())
        return;
    const Placed &p = d->placed[size_t(d->selected)];
    std::string text;
    if (const PerGroupAccess *a = AccessOf(p)) {
        const ParAddress at = GroupAddress(*d, *a);
        text = PrintedAddress(uint32_t(at.access), at.address + (p.record->value & 0xFFFF));
        // The bit range is added just for records marked as bit fields, for example " 4--7" for
        // 0x04 and 0x07 in the upper bytes.
        if (p.record->value & (PER_BITFIELD_MARK << 16)) {
            char bits[24];
            std::snprintf(bits, sizeof bits, " %u--%u", (p.record->value >> 16) & 0x7F, (p.record->value >> 24) & 0xFF);
            text += bits;
        }
    }
    if (p.record->comment != nullptr) {
        text += "  ";
        text += p.record->comment;
    }
    std::snprintf(w->statusText, sizeof w->statusText, "%s", text.c_str());
    w->statusChanged = true;
}

void Close(WinRecord *w)
{
    auto it = g_windows.find(w);
    if (it == g_windows.end())
        return;
    // The block has to be freed before the erase, which destroys the pointer to it. An installed
    // block is left alone.
    if (it->second.owns)
        PER_FreeBlock(it->second.block);
    g_windows.erase(it);
    if (g_popupOwner == w)
        g_popupOwner = nullptr;
}

// The first top-level node whose title is the search text, else the first
// whose title contains it regardless of case.
int FindNode(const std::vector<PerRecord> &outline, const std::string &search)
{
    // Two full passes, so an exact title further down beats an earlier partial one: searching UART
    // with nodes UART0 and UART finds the second. An empty text matches the first node in the
    // second pass.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < outline.size() && outline[i].kind != 0; ++i) {
            const PerRecord &r = outline[i];
            if (r.style != PER_S_TREE)
                continue;
            const std::string title = r.text != nullptr ? r.text : "";
            bool match = pass == 0 ? title == search : false;
            if (pass == 1) {
                std::string a = title, b = search;
                for (char &c : a)
                    c = STR_UpperChar(c);
                for (char &c : b)
                    c = STR_UpperChar(c);
                match = a.find(b) != std::string::npos;
            }
            if (match)
                return int(i);
            // Skips the node's contents whether it is open or not, which keeps the search to the
            // top level.
            i += size_t(r.inside);
        }
    }
    return -1;
}

// The loader's argument hook: a search text or an address after the name.
void ReadArguments(char *)
{
    g_pending = PendingArguments{};
    CBF_SkipBlanks();
    // Looks at the next character without consuming it: the end of the line means no argument, a
    // quote a search text, and the rest is parsed as an address.
    const char c = CBF_Line()[CBF_Cursor()];
    if (c == '\0' || c == '\n')
        return;
    if (c == '"') {
        CBF_ParseTypedValue(PAR_STRING, " <search> ");
        g_pending.search = PAR_Result.value.s;
        g_pending.hasSearch = true;
        return;
    }
    ParAddress to{};
    DIAG_BusParseAddress(PAR_ADDRESS, " <address> ", &g_pending.address, &to);
    g_pending.hasAddress = true;
}

WinRecord *OpenWindow(PerBlock *block, bool owns)
{
    WinRecord *w = WIN_Create(kWindowFlags, 0, 1, 0, 0, 0);
    if (w == nullptr) {
        // The block belongs to this function from the call on, so an owned one is freed when no
        // window can be made.
        if (owns)
            PER_FreeBlock(block);
        return nullptr;
    }
    PerWindow &d = g_windows[w];
    d = PerWindow{};
    d.block = block;
    d.owns = owns;
    // Must match the installation the outline is copied from. Otherwise the first Refresh would
    // copy it again and close the node opened for the search below.
    d.serial = PER_InstalledSerial();
    d.hasAddress = g_pending.hasAddress;
    d.address = g_pending.address;
    CopyOutline(d);
    w->contentWidth = block != nullptr ? block->width : 1;
    w->contentHeight = block != nullptr ? std::max(block->visibleRows, 1) : 1;
    w->cb.poll = Poll;
    w->cb.draw = Draw;
    w->cb.event = Event;
    w->cb.statusLine = StatusLine;
    w->cb.close = Close;
    if (g_pending.hasSearch) {
        const int node = FindNode(d.outline, g_pending.search);
        if (node >= 0) {
            d.outline[size_t(node)].treeOpen = 1;
            int32_t offset = 0;
            // Adds up the rows hidden by closed nodes before the target, the way Draw does, so the
            // scroll position agrees with the drawn row. A node at top 20 behind one closed node
            // of 6 rows scrolls to 14.
            for (int i = 0; i < node; ++i) {
                const PerRecord &r = d.outline[size_t(i)];
                if (r.style == PER_S_TREE && !r.treeOpen) {
                    offset += r.rows;
                    i += r.inside;
                }
            }
            w->view.scrollY = d.outline[size_t(node)].top - offset;
        }
    }
    WIN_OpenWindow();
    return w;
}

} // namespace

uint64_t PER_FieldValue(const uint8_t *bytes, size_t available, uint32_t offset, int bits, bool littleEndian)
{
    // Whole bytes are taken, so fewer than 8 bits gives 0.
    const size_t n = size_t(bits / 8);
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        // Little-endian: the last byte is the most significant.
        const size_t at = offset + (littleEndian ? n - 1 - i : i);
        // Builds the value from the most significant byte down. Bytes 34 12 give 0x1234
        // little-endian and 0x3412 big-endian. Bytes past the available data count as 0, so a
        // field reaching over the group's end is not read out of bounds.
        v = v << 8 | (at < available ? bytes[at] : 0);
    }
    return v;
}

std::string PER_HexText(uint64_t value, int bits)
{
    // Fixed width with leading zeros and at least one digit. Higher digits are cut: 0x1AB with 8
    // bits gives AB.
    const int digits = std::max(bits / 4, 1);
    std::string text(size_t(digits), '0');
    for (int i = digits - 1; i >= 0; --i) {
        text[size_t(i)] = "0123456789ABCDEF"[value & 0xF];
        value >>= 4;
    }
    return text;
}

std::string PER_ValueNameText(const PerValueNames &names, uint64_t registerValue)
{
    const uint64_t v = (registerValue >> names.first) & names.mask;
    // Names lie in one block of fixed-width slots indexed by the value. A value past the count or
    // with a blank slot falls through to the hex text.
    if (v < names.count) {
        std::string slot(names.slots + size_t(v) * names.slotWidth, names.slotWidth);
        if (slot.find_first_not_of(' ') != std::string::npos)
            return slot;
    }
    char hex[24];
    std::snprintf(hex, sizeof hex, "%" PRIX64, v);
    std::string text = hex;
    // A leading letter gets a 0 so the text reads as a number: 10 shows as 0A.
    if (text[0] >= 'A' && text[0] <= 'F')
        text = "0" + text;
    // A number wider than the name column and its spacing would run into the next item, so "?" is
    // shown instead.
    if (text.size() > size_t(names.slotWidth) + names.spacing)
        return "?";
    return text;
}

std::string PER_BitWriteCommand(uint32_t cls, uint64_t address, const std::string &format,
                                const std::string &endianText, uint32_t first, uint32_t last, uint64_t value,
                                bool step, bool writeOnly)
{
    const std::string addressText = ClassName(cls) + ":" + Hex(address);
    // first must not exceed last. Bits 4 to 5 give a fieldMask of 3 and a mask of 0x30. A last bit
    // of 31 or more ends the field at bit 31.
    const uint64_t fieldMask = last >= 31 ? (uint64_t(0xFFFFFFFF) >> first) : ((uint64_t(1) << (last - first + 1)) - 1);
    const uint64_t mask = (fieldMask << first) & 0xFFFFFFFF;
    const int bytes = format == "%Word " ? 2 : format == "%Long " ? 4 : format == "%TByte " ? 3 : 1;
    // Limits the inverted mask to the register's width, so mask 0x30 gives 0xCF for one byte and
    // 0xFFCF for two.
    const uint64_t all = bytes == 4 ? 0xFFFFFFFF : (uint64_t(1) << (8 * bytes)) - 1;
    std::string line = "BUSSET " + addressText + " ";
    if (bytes == 2)
        line += "%W " + endianText;
    else if (bytes == 4)
        line += "%L " + endianText;
    else if (bytes == 3)
        line += "%TB " + endianText;
    const char *fn = bytes == 2 ? "WORD" : bytes == 1 ? "READ" : "DWORD";
    const std::string read = "BUS_" + ClassName(cls) + fn + "(" + Hex(address) + ")";
    const std::string inverse = Hex(~mask & all);
    if (writeOnly) {
        // No read-back: the field's value alone (a step from the zeros shown
        // gives one).
        line += "((" + Hex((step ? 1 : value) << first) + ")&" + Hex(mask) + ")";
    } else if (step) {
        // One more at the field's lowest bit, wrapped inside the field; the
        // other bits stay.
        line += "(" + read + "&" + inverse + ")|((" + read + "+" + Hex(uint64_t(1) << first) + ")&" + Hex(mask) + ")";
    } else {
        // Keeps the other bits and puts in the new value. Value 2 in bits 4 to 5 of a byte at
        // 0x1000 in class EE gives (BUS_EEREAD(0x1000)&0xCF)|((0x20)&0x30). The last mask cuts a
        // value too big for the field.
        line += "(" + read + "&" + inverse + ")|((" + Hex(value << first) + ")&" + Hex(mask) + ")";
    }
    return line;
}

std::string PER_OutWriteCommand(const PerGroupAccess &a, const std::string &addressText)
{
    std::string line = "BUSSET " + addressText + " ";
    const char *endian = EndianText(a.endian);
    uint64_t v = 0;
    const size_t width = std::clamp<size_t>(a.outWidth, 1, 8);
    // Flag 2 selects the second element of outData, which starts width bytes in.
    const size_t element = (a.outFlags & 2) != 0 ? 1 : 0;
    // The bytes are joined with the lowest first, whatever the endian setting, which goes into the
    // command as a keyword. With width 2, bytes 34 12 become 0x1234. The second condition keeps
    // the index inside outData.
    for (size_t i = 0; i < width && element * width + i < PER_OUT_DATA; ++i)
        v |= uint64_t(a.outData[element * width + i]) << (8 * i);
    switch (a.outWidth) {
    case 2: line += std::string("%W ") + endian; break;
    case 4: line += std::string("%L ") + endian; break;
    default: line += "%B "; break;
    }
    return line + Hex(v);
}

bool PER_IsView(WinRecord *w)
{
    return Data(w) != nullptr;
}

const CmdEntry *PER_WindowPopup(WinRecord *w)
{
    PerWindow *d = Data(w);
    // The entries belong to the window and are rebuilt by the next context menu, so the pointer
    // should not be kept.
    return d == nullptr || d->popup.empty() ? nullptr : d->popup.data();
}

const PerRecord *PER_WindowOutline(WinRecord *w)
{
    PerWindow *d = Data(w);
    // Points into the window's own copy, which Refresh may replace when another description is
    // installed.
    return d == nullptr || d->outline.empty() ? nullptr : d->outline.data();
}

// index counts outline records, not placed elements. An index out of range or a record that is not
// a tree node is ignored.
void PER_ToggleNode(WinRecord *w, size_t index)
{
    PerWindow *d = Data(w);
    if (d == nullptr || index >= d->outline.size() || d->outline[index].style != PER_S_TREE)
        return;
    d->outline[index].treeOpen ^= 1;
    // Opening or closing the node shifts the indexes in placed, so the selection cannot be kept.
    d->selected = -1;
    w->updateFlags |= WIN_UPD_POLL;
}

void PER_BusPerCommand(uint64_t)
{
    // Cleared here as well as in the hook, so arguments of an earlier command do not reach this
    // window if the hook is not called.
    g_pending = PendingArguments{};
    const bool haveInstalled = PER_Installed() != nullptr;
    const uint32_t mode = haveInstalled ? EDIT_LOAD_NAMED_ONLY : EDIT_LOAD_ARGUMENT;
    const bool executing = CBF_IsExecuting();
    const int result = EDIT_LoadProgramFile(mode, kDefaultFile, &PER_FileKind, PER_ParseFile, 1, ReadArguments);
    // The load call above also runs when the line is not being executed; from here on windows are
    // opened and descriptions installed.
    if (!executing)
        return;
    switch (result) {
    case EDIT_LOADED_NOTHING:
        // Nothing was loaded, so the window shows the installed description and does not own it.
        if (haveInstalled)
            OpenWindow(PER_Installed(), false);
        break;
    case EDIT_LOADED_FILE:
    case EDIT_LOADED_BLOCK:
        // The parsed block goes to this window alone, which frees it on closing; the installed
        // description stays as it is.
        OpenWindow(PER_TakeParsed(), true);
        break;
    case EDIT_LOADED_DEFAULT:
    case EDIT_LOADED_NO_DEFAULT:
        // The default description is installed first and the window then opened on it without
        // owning it, so it follows later installations.
        PER_Install(PER_TakeParsed());
        OpenWindow(PER_Installed(), false);
        break;
    case EDIT_LOADED_ERROR:
        // The loader showed the parse error; the window shows nothing, the
        // installed description stays, and the command fails like any other
        // (ON ERROR runs, a script halts) without showing it twice.
        OpenWindow(nullptr, true);
        ERR_Abort(nullptr);
    default:
        break;
    }
}

void PER_BusPerPCommand(uint64_t)
{
    if (CBF_IsExecuting())
        EDIT_OpenEditor(&PER_FileKind);
}
