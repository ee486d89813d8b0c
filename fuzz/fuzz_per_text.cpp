// Arbitrary peripheral descriptions: the bytes become a text as the loader
// reads a file, the text is parsed, and a block that comes back must hold
// together: every record, text and pointer inside the one allocation, each
// group's items ended, no more visible rows than rows. Each line also goes
// through the editor's line check.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/interp/err.h"
#include "core/windows/win.h"
#include "fuzz/stub_host.h"
#include "link/per.h"
#include "tools/edit.h"

namespace {

// Feeds one input through two paths: the whole text to PER_ParseFile, then its lines one by one to
// PER_CheckEnteredLine. A parsed block is taken over with PER_TakeParsed, measured against its own
// totalBytes through Bounds, walked record by record with CheckRecord, and freed. The line pass
// runs whether or not the parse succeeded, but not for input that is too long or that
// EDIT_TextFromFileBytes turns down.
const HostServices kServices = STUB_Services({});

// Half-open range: to is one past the last byte, so an object may end exactly at to.
struct Bounds {
    const char *from, *to;
    bool Holds(const void *p, size_t n = 1) const
    {
        const char *c = static_cast<const char *>(p);
        return c >= from && c + n <= to;
    }
    bool Text(const char *t) const
    {
        // A null text counts as absent and passes. For others the search for the ending zero stops
        // at to, so an unterminated text fails without being read past the block.
        if (t == nullptr)
            return true;
        if (!Holds(t))
            return false;
        return std::memchr(t, 0, size_t(to - t)) != nullptr;
    }
};

// Calls itself for the items of a group. Each data pointer is range-checked for its struct's size
// before its fields are read.
void CheckRecord(const Bounds &b, const PerBlock &block, const PerRecord &r)
{
    STUB_Check(b.Text(r.text) && b.Text(r.comment));
    // A negative bottom is accepted with any top.
    STUB_Check(r.top <= r.bottom || r.bottom < 0);
    switch (r.style) {
    case PER_S_GROUP: {
        STUB_Check(b.Holds(r.data, sizeof(PerGroupAccess)));
        const auto *a = static_cast<const PerGroupAccess *>(r.data);
        STUB_Check(a->length >= 1 && a->length <= PER_GROUP_MAX && a->width >= 1 && a->width <= 4);
        STUB_Check(b.Text(a->title));
        const PerRecord *items = block.items;
        STUB_Check(r.items >= items && r.items < items + block.itemCount);
        const PerRecord *i = r.items;
        while (i->kind != 0) {
            CheckRecord(b, block, *i);
            ++i;
            // Must come before the loop reads kind again: with itemCount 5 and a group starting at
            // item 3, an unended group fails here on reaching item 5.
            STUB_Check(i < items + block.itemCount);
        }
        break;
    }
    case PER_S_BITS: {
        STUB_Check(b.Holds(r.data, sizeof(PerValueNames)));
        const auto *n = static_cast<const PerValueNames *>(r.data);
        STUB_Check(n->first <= n->last && n->last < 32 && n->slotWidth >= 1);
        // Four slots of width 6 need 25 bytes, one more than the slots themselves.
        STUB_Check(b.Holds(n->slots, size_t(n->count) * n->slotWidth + 1));
        const std::string shown = PER_ValueNameText(*n, 0xFFFFFFFFu);
        STUB_Check(shown.size() <= size_t(n->slotWidth) + n->spacing || shown == "?");
        break;
    }
    case PER_S_HEXMASK:
        STUB_Check(b.Holds(r.data, sizeof(PerScale)));
        break;
    case PER_S_BUTTON:
        STUB_Check(b.Text(static_cast<const char *>(r.data)));
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = [] {
        STUB_Start(kServices);
        return true;
    }();
    (void)ready;
    if (size > 64 * 1024)
        return 0;
    std::string text;
    if (!EDIT_TextFromFileBytes(std::vector<uint8_t>(data, data + size), text).empty())
        return 0;
    if (PER_ParseFile(text.c_str(), text.size(), "f.per")) {
        PerBlock *block = PER_TakeParsed();
        STUB_Check(block != nullptr);
        const char *base = reinterpret_cast<const char *>(block);
        const Bounds b{base, base + block->totalBytes};
        STUB_Check(block->visibleRows >= 0 && block->visibleRows <= block->allRows);
        STUB_Check(b.Holds(block->outline, block->outlineCount * sizeof(PerRecord)));
        STUB_Check(b.Holds(block->items, block->itemCount * sizeof(PerRecord)));
        STUB_Check(block->outline[block->outlineCount - 1].kind == 0);
        // Stops before the closing record of kind 0: with outlineCount 5, records 0 to 3 are
        // checked.
        for (uint32_t i = 0; i + 1 < block->outlineCount; ++i)
            CheckRecord(b, *block, block->outline[i]);
        for (uint32_t i = 0; i < block->baseCount; ++i)
            STUB_Check(b.Text(block->bases[i].text));
        PER_FreeBlock(block);
    }
    // The editor checks one line at a time.
    size_t start = 0;
    for (int lines = 0; start < text.size() && lines < 64; ++lines) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        PER_CheckEnteredLine(text.substr(start, end - start).c_str());
        // Steps over the newline; a text ending in one yields no empty last line.
        start = end + 1;
    }
    // The count is global, so it is cleared for the next input.
    ERR_TrapNesting = 0;
    return 0;
}
