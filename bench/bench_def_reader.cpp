// The reader of the definition languages, timed through the two parsers
// that use it, on texts made mostly of what the reader itself handles:
// comments, blank lines, labels and multi-line blocks.
// - BM_ReadMenuText: a menu text of about 37,000 lines (300 popups of 20
//   items, every item with a four-line block, comments between them)
//   parsed into its block, neither installed nor sent. Target: under 40 ms.
// - BM_ReadDialogText: a dialog text of 24,000 lines (3,000 labelled
//   buttons, each with a five-line block and a comment) parsed into its
//   definition. Target: under 40 ms.
#include "core/dialogs/dlg.h"
#include "core/dialogs/menu.h"
#include "core/interp/host.h"
#include "core/windows/dsp.h"
#include "bench/stub_display.h"
#include "fuzz/stub_host.h"
#include "host/platform/platform.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kPopups = 300;
constexpr int kItems = 20;
constexpr int kButtons = 3000;

std::string MenuText()
{
    std::string s = "; the bench's menu\nMENU\n(\n";
    for (int p = 0; p < kPopups; ++p) {
        s += "  POPUP \"Popup " + std::to_string(p) + "\"\n  (\n";
        for (int i = 0; i < kItems; ++i) {
            s += "    // item " + std::to_string(i) + "\n";
            s += "    MENUITEM \"Item " + std::to_string(i) + "\"\n    (\n";
            s += "      PRINT \"first\"\n      PRINT \"second\"\n    )\n\n";
        }
        s += "  )\n";
    }
    s += ")\n";
    return s;
}

std::string DialogText()
{
    std::string s = "HEADER \"Bench\"\nNAME \"bench\"\n";
    for (int b = 0; b < kButtons; ++b) {
        const std::string n = std::to_string(b);
        s += "; button " + n + "\n";
        s += "B" + n + ": BUTTON \"button " + n + "\"\n(\n";
        s += "  PRINT \"one\"\n  PRINT \"two\"\n  PRINT \"three\"\n)\n\n";
    }
    return s;
}

void BM_ReadMenuText(benchmark::State &state)
{
    BENCH_StartStubDisplay(1);
    const std::string text = MenuText();
    bool parsed = true;
    for (auto _ : state) {
        MenuNode *block = MENU_ParseText(text.c_str(), text.size(), "bench.men");
        parsed = parsed && block != nullptr;
        MENU_FreeBlock(block);
    }
    if (!parsed)
        state.SkipWithError("the menu did not parse");
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_ReadMenuText)->Unit(benchmark::kMillisecond);

void BM_ReadDialogText(benchmark::State &state)
{
    BENCH_StartStubDisplay(1);
    const std::string text = DialogText();
    for (auto _ : state)
        DLG_ParseDefinition(text.c_str(), text.size(), "bench.dlg");
    if (DLG_Current() == nullptr || DLG_Current()->elementCount != kButtons)
        state.SkipWithError("the dialog did not parse");
    state.counters["bytes"] = double(text.size());
    DLG_DropAll();
}
BENCHMARK(BM_ReadDialogText)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
