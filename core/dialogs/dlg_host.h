// What the dialog module and the display encoder share about a dialog
// window at the host: the protocol versions of its forms, the records of
// its element-state stream (drawn at the top of dlg_transfer.cpp) and the
// plan of its updates. The stream is collected in dlg_transfer.cpp; what
// changed in it goes out as op 50 from core/windows/display_dialog.cpp.
#pragma once

#include "core/dialogs/dlg.h"
#include "core/windows/win.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dlg_host {

// Protocol versions from which the host understands a form.
enum : int {
    kVerMultiLineEdit = 34,     // codes 15 and 16
    kVerListBoxes = 41,         // codes 17 to 19
    kVerIconLabels = 48,        // labels keep their "[icon]" part
    kVerHostElements = 51,      // element lists are sent at all
    kVerDynCombo = 55,          // code 23
    kVerDynDefCombo = 64,       // code 24
    kVerHotCombos = 67,         // codes 27 to 30
    kVerDynamicText = 69,       // state records of kind 46
    kVerTabs = 80,              // tab boxes and pages
    kVerWideNumbers = 82,       // N255 coordinates
    kVerInfoText = 85,          // '$'
};

// Record codes beyond the plain numbers.
enum : uint8_t {
    kCodeLine = 5,
    kCodeBar = 8,
    kCodeTextButton = ' ',
    kCodeTree = '!',
    kCodeTabBox = '"',
    kCodeTabPage = '#',
    kCodeInfoText = '$',
    kPartEnd = 0,
    kPartContinued = 255,
    kOptionsState = 0xFF,
};

constexpr uint8_t kOpElements = 49;
constexpr uint8_t kOpChanges = 50;
// Fixed parts of state records.
constexpr size_t kStateHeader = 4;
constexpr size_t kTextRecordExtra = 7;      // header, capacity, terminator
constexpr size_t kBarRecord = 6;

// ---- Records of the state stream ------------------------------------------------

inline bool IsTextCode(uint8_t code)
{
    switch (code) {
    case 6: case 7: case 9: case 12: case 17: case 18: case 19: case 20: case 22:
        return true;
    default:
        return false;
    }
}

// Codes whose records come as options then value.
inline bool IsListCode(uint8_t code)
{
    return code == 9 || code == 17 || code == 18 || code == 19 || code == 20;
}

inline bool IsStateCode(uint8_t code)
{
    return code == 1 || code == 2 || code == 3 || code == kCodeTree || code == kCodeTabPage;
}

inline bool KnownCode(uint8_t code)
{
    return IsStateCode(code) || IsTextCode(code) || code == kCodeBar || code == kCodeInfoText;
}

inline uint16_t U16At(const uint8_t *p)
{
    return uint16_t(p[0] | p[1] << 8);
}

// Size of the record at p (within n bytes), 0 when it is no record or cut.
inline size_t RecordSize(const uint8_t *p, size_t n)
{
    if (n < kStateHeader || !KnownCode(p[0]))
        return 0;
    size_t size = kStateHeader;
    if (IsTextCode(p[0]) || p[0] == kCodeInfoText) {
        if (n < kStateHeader + 2)
            return 0;
        size = U16At(p + 4) + kTextRecordExtra;
    } else if (p[0] == kCodeBar) {
        size = kBarRecord;
    }
    return size <= n ? size : 0;
}

inline const char *TextOf(const uint8_t *record)
{
    return reinterpret_cast<const char *>(record + 6);
}

} // namespace dlg_host

// What the last whole collection of a window's own state stream found: the
// elements whose records can change from one update to the next, where
// their records stand, and which of them changed since the last diff.
// While the list, its mask, the protocol version and the buffers are the
// ones it was made for, an update collects only these elements again, in
// place, and the diff looks only at the records that changed; the bytes
// sent are those the whole collection and diff send. Whatever the plan
// cannot follow (the '1' records sent again, a record that changes its
// size, a tab page that opens or closes, a full buffer) goes back to the
// whole collection, which makes a new plan.
struct DlgStatePlan {
    // How an entry's records are collected again: the common forms
    // directly into their fields (the record's code, index and capacity
    // stay as the whole collection wrote them), any other through the
    // collector.
    enum class Shape : uint8_t {
        General,
        Check,      // check box without operation (kinds 8, 12): state from the variable
        Choice,     // radio item without operation (kinds 7, 13): state from the variable
        Text,       // text without operation and with a capacity: its own text
        ValueText,  // field: state and text from the value operation
        Options,    // list or combo: its options, then state and value from the operation
    };
    struct Entry {
        const ElementRecord *element;
        uint32_t offset;      // of its records in the stream
        uint32_t size;        // of all its records
        int index;            // its running index
        Shape shape;
        bool tabPage;         // its open bit shapes the walk
        uint8_t open;
        bool dirty;           // in the dirty list
    };
    const ElementRecord *list = nullptr;
    uint32_t mask = 0;
    int version = 0;
    const uint8_t *current = nullptr;
    size_t currentSize = 0;
    uint16_t breakIndex = DLG_NO_BREAK_BUTTON;
    bool complete = false;     // the collection that made it had room for all
    std::vector<Entry> entries;  // in stream order
    std::vector<uint32_t> dirty; // entries whose records changed since the last diff
    bool dirtySorted = true;
    // In step: the last diff left this last-sent stream with the current
    // stream's records at the same places, each one the host holds as it
    // stands in the current stream unless its entry is in the dirty list.
    // Null: not in step (the next diff compares everything).
    const uint8_t *sent = nullptr;
    size_t sentSize = 0;

    void Note(const ElementRecord *e, const uint8_t *start, const uint8_t *end, int index, Shape shape)
    {
        const bool page = e->kind == DLG_K_TABPAGE;
        entries.push_back({.element = e, .offset = uint32_t(start - current), .size = uint32_t(end - start),
                           .index = index, .shape = shape, .tabPage = page,
                           .open = uint8_t(page ? start[3] & 1 : 0), .dirty = false});
    }
    void MarkDirty(uint32_t i)
    {
        if (entries[i].dirty)
            return;
        entries[i].dirty = true;
        if (!dirty.empty() && dirty.back() > i)
            dirtySorted = false;
        dirty.push_back(i);
    }
    void ClearDirty()
    {
        for (uint32_t i : dirty)
            entries[i].dirty = false;
        dirty.clear();
        dirtySorted = true;
    }
};

// The window's plan when an update may follow it, or null.
DlgStatePlan *DLG_UsablePlan(WinRecord *w);
// Makes room for bytes more in the dialog part being written: when the
// packet would pass its limit, the part is cut with 255, the packet ended
// with op 14 and sent, and a new packet goes on with the same op and slot.
void DLG_ReservePart(uint8_t op, uint8_t slot, int bytes);
