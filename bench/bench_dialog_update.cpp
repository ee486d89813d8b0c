// Dialog windows at the host:
// - BM_DialogUpdateOneChange: a dialog of 1,000 elements (check boxes, edit
//   fields, texts, combo boxes) of which one changed since the last update:
//   the state stream collected and compared with what the host has, the one
//   change record written. Target: under 50 us; the counter "records" must
//   stay 1, and "planned" 1 (each update collected and compared along the
//   plan, not the whole stream).
// - BM_DialogUpdateOneChangeWhole: the same with every update collecting
//   and comparing the whole stream, for the comparison ("planned" 0).
// - BM_DialogFirstRecords: the '1' records of the same dialog, as its first
//   draw sends them (the packets go to a driver that only answers).
//   Target: under 2 ms.
#include "bench/stub_display.h"
#include "core/dialogs/dlg.h"
#include "core/interp/host.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "fuzz/stub_host.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kElements = 1000;

char g_value[64] = "value";

int Value(const ElementRecord *, char *text, int *, const char *parameter)
{
    if (parameter != nullptr)
        return 0;
    std::strcpy(text, g_value);
    return int(std::strlen(g_value));
}

struct Dialog {
    std::vector<std::string> labels;
    std::vector<uint8_t> flags;
    std::vector<ElementRecord> list;
    WinRecord *window = nullptr;

    Dialog() : labels(kElements), flags(kElements, 0)
    {
        for (int i = 0; i < kElements; ++i) {
            labels[size_t(i)] = "Element " + std::to_string(i);
            ElementRecord e;
            e.classWord = DLG_LANGUAGE_CLASS;
            e.x = uint32_t(i % 4) * 20;
            e.y = uint32_t(i / 4);
            e.xExtent = e.x + 18;
            e.yExtent = e.y;
            e.text = labels[size_t(i)].c_str();
            switch (i % 4) {
            case 0:
                e.kind = DLG_K_CHECKBOX;
                e.mask = 1;
                e.variable = &flags[size_t(i)];
                break;
            case 1:
                e.kind = DLG_K_EDIT;
                e.mask = 64;
                e.value = Value;
                break;
            case 2:
                e.kind = DLG_K_TEXT;
                e.mask = 32;
                break;
            default:
                e.kind = DLG_K_COMBOBOX;
                e.text = "one\1two\1three";
                e.mask = 32;
                e.value = Value;
                break;
            }
            list.push_back(e);
        }
        list.emplace_back();
    }
};

Dialog &Shown()
{
    static Dialog *d = [] {
        BENCH_StartStubDisplay(1);
        auto *dialog = new Dialog;
        dialog->window = WIN_Create(DLG_WF_WINDOW, 0, 0, 0, 0, 0);
        WIN_OpenWindow();
        WIN_SetHostElements(dialog->window, dialog->list.data(), 0xFFFFFFFFu);
        return dialog;
    }();
    return *d;
}

// The update loop; whole: every update collects and compares the whole
// stream (the path the plan replaces, for the comparison).
void UpdateOneChange(benchmark::State &state, bool whole)
{
    Dialog &d = Shown();
    WinRecord *w = d.window;
    DLG_FullStateUpdates = whole;
    DLG_UpdateWindow(w);
    DSP_BeginPacket();
    DSP_AppendDialogChanges(w);
    int records = 0;
    const DlgUpdateCounts before = DLG_UpdateCounts;
    for (auto _ : state) {
        d.flags[500] ^= 1;   // element 500, a check box
        DLG_UpdateWindow(w);
        DSP_BeginPacket();
        records = DSP_EncodeDialogChanges(w, w->dlgStateCurrent.data(), w->dlgStateCurrent.size(),
                                          w->dlgStateSent.data(), w->dlgStateSent.size());
        benchmark::DoNotOptimize(records);
    }
    DLG_FullStateUpdates = false;
    state.counters["records"] = records;
    const uint64_t planned = std::min(DLG_UpdateCounts.plannedCollects - before.plannedCollects,
                                      DLG_UpdateCounts.plannedDiffs - before.plannedDiffs);
    state.counters["planned"] = benchmark::Counter(double(planned), benchmark::Counter::kAvgIterations);
}

void BM_DialogUpdateOneChange(benchmark::State &state)
{
    UpdateOneChange(state, false);
}
BENCHMARK(BM_DialogUpdateOneChange)->Unit(benchmark::kMicrosecond);

void BM_DialogUpdateOneChangeWhole(benchmark::State &state)
{
    UpdateOneChange(state, true);
}
BENCHMARK(BM_DialogUpdateOneChangeWhole)->Unit(benchmark::kMicrosecond);

void BM_DialogFirstRecords(benchmark::State &state)
{
    Dialog &d = Shown();
    const uint64_t before = DSP_PacketsSent;
    for (auto _ : state)
        DSP_SendDialog(d.window);
    state.counters["packets"] =
        benchmark::Counter(double(DSP_PacketsSent - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DialogFirstRecords)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
