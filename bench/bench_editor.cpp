// The built-in editor on a large text: building the line list of 1,000,000
// lines (target under 150 ms), and one key with the redraw of a window's
// rows (target under 1 ms), typed in the middle and pressed as Enter.
#include "tools/edit_lines.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

const std::string &MillionLines()
{
    static const std::string text = [] {
        std::string s;
        s.reserve(40'000'000);
        for (int i = 0; i < 1'000'000; ++i)
            s += "    PRINT \"line " + std::to_string(i) + "\" ; a comment\n";
        return s;
    }();
    return text;
}

void BM_OpenMillionLines(benchmark::State &state)
{
    const std::string &text = MillionLines();
    for (auto _ : state) {
        EditorState editor;
        EDIT_BuildLines(&editor, text.data(), text.size());
        benchmark::DoNotOptimize(editor.lines.data());
    }
}
BENCHMARK(BM_OpenMillionLines)->Unit(benchmark::kMillisecond);

// One key, then the 50 rows of a window around the cursor drawn.
void KeyAndRedraw(benchmark::State &state, int code)
{
    const std::string &text = MillionLines();
    EditorState editor;
    EDIT_BuildLines(&editor, text.data(), text.size());
    editor.cursorLine = 500'000;
    editor.cursorColumn = 4;
    EditView view{.topLine = 0, .leftColumn = 0, .rows = 50, .columns = 120};
    std::vector<std::vector<EditCell>> gutter, cells;
    for (auto _ : state) {
        EDIT_EditKey(&editor, code);
        EDIT_KeepCursorVisible(&editor, view);
        benchmark::DoNotOptimize(EDIT_DrawRows(&editor, view, gutter, cells));
        if (editor.lines[editor.cursorLine].length > 3000)
            editor.cursorColumn = 4;
    }
}

void BM_TypeAndRedraw(benchmark::State &state) { KeyAndRedraw(state, 256 + 'x'); }
BENCHMARK(BM_TypeAndRedraw)->Unit(benchmark::kMicrosecond);

void BM_EnterAndRedraw(benchmark::State &state) { KeyAndRedraw(state, 269); }
BENCHMARK(BM_EnterAndRedraw)->Unit(benchmark::kMicrosecond)->Iterations(2000);

} // namespace
BENCHMARK_MAIN();
