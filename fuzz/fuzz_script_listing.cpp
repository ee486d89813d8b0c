// Random script texts shown in the debugger's listing window: the script
// is loaded stopped at its first statement, the window drawn at random
// sizes and scroll positions, and presses, releases, double clicks and
// keys given at random rows and columns (inside, in the row header, past
// the line ends, below the script). Nothing may be read outside the lines.
//
// Input: byte 0 the visible rows, byte 1 the vertical scroll, then up to
// eight (code, column, row) triples terminated by a zero byte, then the
// script text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/interp/cbf.h"
#include "core/script/scm_internal.h"
#include "core/windows/win.h"
#include "fuzz/fake_host_start.h"
#include "tests/fakehost/fake_host.h"

namespace {

void LoadText(uint64_t arg)
{
    const std::string *text = reinterpret_cast<const std::string *>(static_cast<uintptr_t>(arg));
    SCM_RunTextAsFile(text->data(), text->size(), "fuzz.cmm");
}

constexpr int kCodes[] = {1, 2, 3, 4, 18, 28, 29, 100, 112, 117, 119};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fakehost::FakeHost *host = StartFakeHost();
    (void)host;
    if (size < 3 || size > 2000)
        return 0;
    const int rows = 1 + data[0] % 40;
    const int scroll = data[1];
    size_t at = 2;
    struct Press {
        int code, col, row;
    } presses[8];
    int n = 0;
    while (at + 2 < size && data[at] != 0 && n < 8) {
        presses[n++] = {kCodes[data[at] % (sizeof kCodes / sizeof kCodes[0])], int(int8_t(data[at + 1])),
                        int(data[at + 2])};
        at += 3;
    }
    const std::string text(reinterpret_cast<const char *>(data + at), size - at);

    SCM_StepMode = 1;
    CBF_CallWithErrorTrap(LoadText, reinterpret_cast<uintptr_t>(&text));
    SCM_StepMode = 0;
    CBF_ExecuteString("PLIST");
    WinRecord *w = WIN_FindByTag(SCM_TAG_LISTING);
    if (w != nullptr) {
        w->view.visRows = rows + w->view.shownRows;
        w->view.visCols = 60 + w->view.shownCols;
        WIN_AllocBuffer(w, 80, rows + 4);
        w->view.scrollY = scroll;
        WIN_Current = w;
        SCM_ListWindowDraw(w);
        for (int i = 0; i < n; ++i) {
            WIN_Current = w;
            WIN_Selection.pointerCol = presses[i].col + w->fixedCols;
            WIN_Selection.pointerRow = presses[i].row + w->fixedRows;
            SCM_ListWindowEvent(w, presses[i].code);
            if (WIN_FindByTag(SCM_TAG_LISTING) != w)
                break;
            WIN_Current = w;
            SCM_ListWindowDraw(w);
        }
        WIN_RestoreCommandLine();
    }
    CBF_ExecuteString("PBREAK.Delete");
    SCM_EndAllScripts(false);
    WIN_CloseAll();
    return 0;
}
