// One full redraw of a table window: a page of 60 rows in the middle of a
// table of 1,000,000 rows with seven columns (a sortable one, a hidden one),
// a row header and the range selection over part of the page. Each cell is
// formatted from its row number, as a list of records would be. Target:
// under 1 ms a redraw.
#include <benchmark/benchmark.h>

#include "bench/stub_display.h"
#include "core/dialogs/dlg_base.h"
#include "core/interp/host.h"
#include "core/windows/dsp.h"
#include "fuzz/stub_host.h"

#include <cstdio>
#include <memory>

namespace {

// Rows are made up from their number on demand, so a million of them cost no memory; only the 60
// on the page should matter to the time.
constexpr int kRows = 1000000;
constexpr int kPageRows = 60;
constexpr int kDataCols = 120;

// The draw callback of the window reaches this class through its overrides: getRowCount gives the
// range, createIterator the rows, drawCell the text of one cell.
class BenchTable : public CDialogBase {
public:
    bool init(void *arg, WinRecord *w) override
    {
        CDialogBase::init(arg, w);
        columns = std::make_unique<CWinTab>();
        const struct {
            const char *title;
            uint32_t width, high;
        } cols[] = {{"type", 8, 0}, {"line", 9, CWT_SORTABLE}, {"file", 25, CWT_SORTABLE}, {"action", 9, 0},
                    {"count", 9, 0}, {"mode", 19, 0}, {"id", 0, 0}};
        // The index handed in with each title is the one drawCell switches on, so the order of
        // cols and the cases there must stay in step, as must the bound 7.
        for (uint32_t i = 0; i < 7; ++i)
            columns->add(cols[i].title, cols[i].width, i, 5, cols[i].high, CWT_IN_MENU | CWT_SHOW_ALL, 0);
        columns->cycleSort(1);
        enableSelection(true, true);
        return true;
    }
    int32_t getRowCount(uint32_t) override { return kRows; }
    // The iterator is a member, which saves an allocation per redraw. The caller gets a pointer
    // into the table, and a second call restarts the same iterator.
    bool createIterator(CDocIteratorBase *&out, int32_t from, int32_t to) override
    {
        it.begin(from, to);
        out = &it;
        return true;
    }
    // Row 500010, for example, gives "AnyFile", "11.", "scripts/test_72.cmm", "Count", "5.",
    // "disabled temporary" and 500010 as its id.
    bool drawCell(CDocIteratorBase &row, int width, int column, uint32_t, uint32_t) override
    {
        char text[48];
        const int r = row.row();
        switch (column) {
        case 0: std::snprintf(text, sizeof text, "%s", (r & 1) ? "Program" : "AnyFile"); break;
        case 1: std::snprintf(text, sizeof text, "%d.", r % 5000 + 1); break;
        case 2: std::snprintf(text, sizeof text, "scripts/test_%d.cmm", r % 97); break;
        case 3: std::snprintf(text, sizeof text, "%s", (r % 3) ? "stop" : "Count"); break;
        case 4: std::snprintf(text, sizeof text, "%d.", r % 11); break;
        case 5: std::snprintf(text, sizeof text, "%s", (r % 7) ? "enabled" : "disabled temporary"); break;
        default: std::snprintf(text, sizeof text, "%d", r); break;
        }
        printField(text, width, DLG_ALIGN_LEFT);
        return true;
    }
    CDocIteratorBase it;
};

void BM_TableRedraw(benchmark::State &state)
{
    BENCH_StartStubDisplay();
    WIN_SetDefaultBufferSize(kDataCols + 2, kPageRows + 2);
    auto table = std::make_unique<BenchTable>();
    // Ownership moves into open() below, so the plain pointer is kept to reach the table
    // afterwards.
    BenchTable *t = table.get();
    if (!t->create(DLG_CF_TABLE | WIN_CF_EXT, 2, 2, 2, 1, nullptr) || !CDialogBase::open(std::move(table))) {
        state.SkipWithError("the table window did not open");
        return;
    }
    WinRecord *w = t->window;
    w->view.visCols = 2 + kDataCols;
    w->view.visRows = 1 + kPageRows;
    w->view.scrollY = kRows / 2;
    WIN_Current = w;
    w->updateFlags |= DLG_UPD_RECALC;
    // An untimed draw comes first, so the loop does not measure the first one.
    w->cb.draw(w);
    t->selectRange(27, kRows / 2 + 10, kRows / 2 + 20);
    for (auto _ : state) {
        // Both flags are set again before each draw, so that every iteration asks for the same
        // full work.
        w->updateFlags |= DLG_UPD_RECALC | WIN_UPD_PARTS;
        benchmark::DoNotOptimize(w->cb.draw(w));
        benchmark::ClobberMemory();
    }
    // A changed scroll position or row count would mean that another page was timed, so the result
    // is rejected. This reads the table and therefore stands before WIN_Close.
    if (w->view.scrollY != kRows / 2 || t->rowCount != kRows)
        state.SkipWithError("the page moved");
    state.counters["rows"] = kPageRows;
    WIN_Close(w);
}
BENCHMARK(BM_TableRedraw)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
