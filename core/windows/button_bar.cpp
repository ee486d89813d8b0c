// Button bars of windows that take no typed input of their own: a table of
// button rows becomes the window's bar through an input record that only
// offers the table's rows. One record per table, made the first time the
// table is attached and shared by every window that shows it.
#include "core/windows/win.h"

#include "core/interp/cbf.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace {

struct Bar {
    ParseStack stack;
    CBF_InputRecord record;
};

const InputOwnerOps kBarOps = {
    .rerun = [](CBF_InputRecord *, int) { return 1; },
    .replaceText = [](CBF_InputRecord *, uint32_t, uint32_t, const char *) {},
    .setCursor = [](CBF_InputRecord *, uint32_t) {},
    .ok = nullptr,
};

// Records live as long as the program: windows keep pointers to them.
std::unordered_map<const CmdEntry *, std::unique_ptr<Bar>> &Bars()
{
    static auto *bars = new std::unordered_map<const CmdEntry *, std::unique_ptr<Bar>>();
    return *bars;
}

} // namespace

void WIN_AttachButtonBar(WinRecord *w, CmdEntry *table)
{
    if (w == nullptr || table == nullptr)
        return;
    std::unique_ptr<Bar> &slot = Bars()[table];
    if (slot == nullptr) {
        slot = std::make_unique<Bar>();
        Bar &bar = *slot;
        bar.stack = ParseStack{};
        bar.stack.frames[0].table = table;
        bar.stack.frames[0].end = CBF_OPEN;
        int n = 0;
        while (table[n].kindFlags != 0)
            ++n;
        bar.record = CBF_InputRecord{};
        bar.record.ops = &kBarOps;
        bar.record.stack = &bar.stack;
        bar.record.publishedBase = &bar.stack.frames[0];
        bar.record.publishedTop = &bar.stack.frames[0];
        bar.record.slotCount = std::min(n + 1, int(CBF_SOFTKEY_SLOTS));
    }
    w->inputRecord = &slot->record;
    w->buttonBarChanged = true;
}
