// Menus and icon texts:
// - BM_MenuFile: a menu file of 20,000 lines parsed, installed and sent to
//   the host (the packets go to a driver that only answers). Its peer,
//   BM_TclMenuFile, is tclsh sourcing the same structure written as Tcl
//   commands that build the same records, timed by tclsh itself. Target:
//   faster than tclsh.
// - BM_AddMenu/N: N MENU.AddMenu calls in a row (1,000 and 10,000), each
//   installing its own lines on top of what the text installed before and
//   resending the menus. Target: adding stays linear, 250 ms for 1,000.
//   BM_AddMenuInScript/N: the same calls from a running script, whose menu
//   changes go out once with the next screen update. Target: linear.
// - BM_Signature9: the SIGNATURE form of an icon of 9 letters, which tries
//   all 362,880 palette orders. Target: under 20 ms.
// - BM_Signature12: 12 letters, stopped by the 600,000-order cap. Target:
//   under 50 ms.
#include "core/dialogs/icon.h"
#include "core/dialogs/menu.h"
#include "core/interp/cbf.h"
#include "core/interp/host.h"
#include "core/script/scm.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "bench/stub_display.h"
#include "bench/tcl_source.h"
#include "fuzz/stub_host.h"
#include "host/platform/platform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// 20,000 lines: 400 popups of 46 items, in a menu bar and one named menu.
constexpr int kPopups = 400;
constexpr int kItems = 46;

std::string MenuText()
{
    std::string s = "MENU\n(\n";
    for (int p = 0; p < kPopups; ++p) {
        s += "  POPUP \"Popup " + std::to_string(p) + "\"\n  (\n";
        for (int i = 0; i < kItems; ++i)
            s += "    MENUITEM \"Item " + std::to_string(i) + "\" \"RADIX\"\n";
        s += "    SEPARATOR\n  )\n";
    }
    s += ")\n";
    return s;
}

std::string TclText()
{
    std::string s = "set records {}\n"
                    "proc MENU {body} {global records; lappend records [list MENU {}]; eval $body}\n"
                    "proc POPUP {name body} {global records; lappend records [list POPUP $name]; eval $body}\n"
                    "proc MENUITEM {name command} {global records; lappend records [list ITEM $name $command]}\n"
                    "proc SEPARATOR {} {global records; lappend records SEPARATOR}\n"
                    "MENU {\n";
    for (int p = 0; p < kPopups; ++p) {
        s += "  POPUP \"Popup " + std::to_string(p) + "\" {\n";
        for (int i = 0; i < kItems; ++i)
            s += "    MENUITEM \"Item " + std::to_string(i) + "\" \"RADIX\"\n";
        s += "    SEPARATOR\n  }\n";
    }
    s += "}\n";
    return s;
}

void BM_MenuFile(benchmark::State &state)
{
    BENCH_StartStubDisplay(1);
    const std::string text = MenuText();
    for (auto _ : state) {
        MENU_DropAll();
        MENU_LoadText(text.c_str(), text.size(), "big.men");
        MENU_SendMenuUpdate();
    }
    if (MENU_TopList() == nullptr)
        state.SkipWithError("the menu did not load");
    state.counters["lines"] = double(std::count(text.begin(), text.end(), '\n'));
    MENU_DropAll();
}
BENCHMARK(BM_MenuFile)->Unit(benchmark::kMillisecond);

void BM_TclMenuFile(benchmark::State &state)
{
    RunTclSource(state, TclText(), "menu");
}
BENCHMARK(BM_TclMenuFile)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_AddMenu(benchmark::State &state)
{
    BENCH_StartStubDisplay(1);
    CBF_InitCommandLine();
    const std::string base = "MENU\n(\nPOPUP \"&File\"\n(\nMENUITEM \"a\" \"RADIX\"\n)\n)\n";
    for (auto _ : state) {
        MENU_DropAll();
        MENU_LoadText(base.c_str(), base.size(), "base.men");
        for (int64_t i = 0; i < state.range(0); ++i)
            CBF_ExecuteString(("MENU.AddMenu \"item " + std::to_string(i) + "\" \"RADIX\"").c_str());
    }
    state.counters["per_call"] =
        benchmark::Counter(double(state.range(0)) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    MENU_DropAll();
}
BENCHMARK(BM_AddMenu)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same calls made by a running script: the menus go out once, with the
// screen update that follows.
void BM_AddMenuInScript(benchmark::State &state)
{
    BENCH_StartStubDisplay(1);
    CBF_InitCommandLine();
    const std::string base = "MENU\n(\nPOPUP \"&File\"\n(\nMENUITEM \"a\" \"RADIX\"\n)\n)\n";
    for (auto _ : state) {
        MENU_DropAll();
        MENU_LoadText(base.c_str(), base.size(), "base.men");
        SCM_Running = 1;
        for (int64_t i = 0; i < state.range(0); ++i)
            CBF_ExecuteString(("MENU.AddMenu \"item " + std::to_string(i) + "\" \"RADIX\"").c_str());
        SCM_Running = 0;
        MENU_FlushMenuUpdate();
    }
    state.counters["per_call"] =
        benchmark::Counter(double(state.range(0)) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    MENU_DropAll();
}
BENCHMARK(BM_AddMenuInScript)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

IconPixels Icon(const char *letters)
{
    IconPixels p;
    std::memset(p.p, ' ', sizeof p.p);
    const size_t n = std::strlen(letters);
    for (int r = 0; r < ICON_SIZE; ++r)
        for (int c = 0; c < ICON_SIZE; ++c)
            p.p[r * ICON_SIZE + c] = letters[size_t((r / 2 + c / 3 + r * c % 5)) % n];
    return p;
}

void BM_Signature(benchmark::State &state, const char *letters)
{
    const IconPixels icon = Icon(letters);
    char out[ICON_SIGNATURE_MAX + 1];
    for (auto _ : state)
        benchmark::DoNotOptimize(ICON_EncodeSignature(out, icon));
}
BENCHMARK_CAPTURE(BM_Signature, Signature9, " @RGBYCMX")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Signature, Signature12, " @RGBYCMXrgb")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
