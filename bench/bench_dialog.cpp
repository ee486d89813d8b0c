// Dialog definitions:
// - BM_DialogFile: a dialog file of 5,000 elements (1,000 groups of a POS,
//   an edit field, a check box, a combo box, a text and a button, each
//   labelled, with commands) parsed into its definition. Its peer,
//   BM_TclDialogFile, is tclsh sourcing the same statements written as Tcl
//   commands that keep the same cursor and build a record per element,
//   timed by tclsh itself. Target: faster than tclsh.
#include "core/dialogs/dlg.h"
#include "core/interp/host.h"
#include "core/windows/dsp.h"
#include "bench/stub_display.h"
#include "bench/tcl_source.h"
#include "fuzz/stub_host.h"
#include "host/platform/platform.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kGroups = 1000;  // five elements each

std::string DialogText()
{
    std::string s = "HEADER \"Bench\"\nNAME \"bench\"\n";
    for (int g = 0; g < kGroups; ++g) {
        const std::string n = std::to_string(g);
        s += "POS 1. " + n + ". 20. 1.\n";
        s += "E" + n + ": EDIT \"value " + n + "\" \"PRINT *\"\n";
        s += "C" + n + ": CHECKBOX \"check " + n + "\" \"PRINT *\"\n";
        s += "O" + n + ": COMBOBOX \"one,two,three\" \"PRINT *\"\n";
        s += "T" + n + ": DYNTEXT \"text " + n + "\"\n";
        s += "B" + n + ": BUTTON \"button " + n + "\" \"PRINT " + n + "\"\n";
    }
    return s;
}

std::string TclText()
{
    std::string s =
        "set records {}\nset x 0\nset y 0\nset w 22\nset h 4\n"
        "proc HEADER {t} {global title; set title $t}\n"
        "proc NAME {t} {global name; set name $t}\n"
        "proc POS {l t wd ht} {global x y w h; set x [expr {2*$l}]; set y [expr {4*$t}]; "
        "set w [expr {2*$wd}]; set h [expr {4*$ht}]}\n"
        "proc element {kind label text cmd} {global records x y w h; "
        "lappend records [list $kind [string toupper $label] $x $y [expr {$x+$w-1}] [expr {$y+$h-1}] $text $cmd]; "
        "incr y $h}\n"
        "proc EDIT {label text cmd} {element 16 $label $text $cmd}\n"
        "proc CHECKBOX {label text cmd} {element 12 $label $text $cmd}\n"
        "proc COMBOBOX {label text cmd} {element 34 $label [string map {, \\x01} $text] $cmd}\n"
        "proc DYNTEXT {label text} {element 17 $label $text {}}\n"
        "proc BUTTON {label text cmd} {element 14 $label $text $cmd}\n"
        "HEADER \"Bench\"\nNAME \"bench\"\n";
    for (int g = 0; g < kGroups; ++g) {
        const std::string n = std::to_string(g);
        s += "POS 1 " + n + " 20 1\n";
        s += "EDIT E" + n + " \"value " + n + "\" \"PRINT *\"\n";
        s += "CHECKBOX C" + n + " \"check " + n + "\" \"PRINT *\"\n";
        s += "COMBOBOX O" + n + " \"one,two,three\" \"PRINT *\"\n";
        s += "DYNTEXT T" + n + " \"text " + n + "\"\n";
        s += "BUTTON B" + n + " \"button " + n + "\" \"PRINT " + n + "\"\n";
    }
    return s;
}

void BM_DialogFile(benchmark::State &state)
{
    BENCH_StartStubDisplay(1);
    const std::string text = DialogText();
    for (auto _ : state)
        DLG_ParseDefinition(text.c_str(), text.size(), "bench.dlg");
    if (DLG_Current() == nullptr || DLG_Current()->elementCount != 5 * kGroups)
        state.SkipWithError("the dialog did not parse");
    state.counters["elements"] = 5.0 * kGroups;
    DLG_DropAll();
}
BENCHMARK(BM_DialogFile)->Unit(benchmark::kMillisecond);

void BM_TclDialogFile(benchmark::State &state)
{
    RunTclSource(state, TclText(), "dlg");
}
BENCHMARK(BM_TclDialogFile)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
