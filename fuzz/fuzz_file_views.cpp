// Arbitrary bytes as a file in the DUMP and TYPE windows and under FIND.
// The first bytes choose the bytes per line, the window size and the search:
//
//   byte 0    bytes per line (0: automatic, else 1 + byte % 128)
//   byte 1    data rows (1 + byte % 80) and the hidden columns (bits 6, 7)
//   byte 2    pattern length (1 + byte % 8), taken from the file's end
//   byte 3    flags: bit 0 backwards, bit 1 no case, bits 2..7 a start offset
//   rest      the file
//
// Both views are drawn at their size and scrolled; FIND must agree with a
// plain scan of the bytes, whatever they are.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/fileview.h"
#include "core/windows/win.h"
#include "fuzz/fake_host_start.h"
#include "tests/fakehost/fake_host.h"
#include "tools/fileview.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

uint8_t Fold(uint8_t c, bool noCase)
{
    return noCase && c < 128 ? uint8_t(std::toupper(c)) : c;
}

int64_t PlainScan(const std::string &file, const std::string &pattern, int64_t last, bool back, bool noCase)
{
    const int64_t n = int64_t(file.size()), len = int64_t(pattern.size());
    auto at = [&](int64_t p) {
        for (int64_t i = 0; i < len; ++i)
            if (Fold(uint8_t(file[size_t(p + i)]), noCase) != Fold(uint8_t(pattern[size_t(i)]), noCase))
                return false;
        return true;
    };
    if (!back) {
        for (int64_t p = last + 1; p + len <= n; ++p)
            if (at(p))
                return p;
        return -1;
    }
    for (int64_t p = std::min(last < 0 ? n - len : last - 1, n - len); p >= 0; --p)
        if (at(p))
            return p;
    return -1;
}

void Run(const std::string &line)
{
    try {
        CBF_ExecuteString(line.c_str());
    } catch (const ErrUnwind &) {
    }
}

void DrawAndScroll(WinRecord *w, int cols, int rows)
{
    if (w == nullptr)
        return;
    w->view.visCols = w->view.shownCols + cols;
    w->view.visRows = w->view.shownRows + rows;
    WIN_AllocBuffer(w, cols, rows);
    for (int delta : {0, rows, 1000000, -3, -1000000}) {
        WIN_Current = w;
        WIN_PanDY = delta;
        if (w->cb.scroll != nullptr)
            w->cb.scroll(w);
        WIN_Current = w;
        w->cb.draw(w);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fakehost::FakeHost *host = StartFakeHost();
    if (size < 4 || size > 65536)
        return 0;
    const std::string file(reinterpret_cast<const char *>(data) + 4, size - 4);
    host->files["/work/f.bin"] = file;
    const int perLine = data[0] == 0 ? 0 : 1 + data[0] % 128;
    const int rows = 1 + (data[1] & 0x3F) % 80;
    std::string options = perLine == 0 ? "" : " /COL " + std::to_string(perLine) + ".";
    if (data[1] & 0x40)
        options += " /NoHex";
    if (data[1] & 0x80)
        options += " /NoAscii";

    Run("DUMP /work/f.bin" + options);
    DrawAndScroll(WIN_Current, 4 * std::max(perLine, 16) + 2, rows);
    Run("TYPE /work/f.bin /LineNumbers");
    DrawAndScroll(WIN_Current, 80, rows);
    WIN_CloseAll();

    const size_t len = std::min<size_t>(1 + data[2] % 8, file.size());
    if (len == 0)
        return 0;
    const std::string pattern = file.substr(file.size() - len);
    const bool back = (data[3] & 1) != 0, noCase = (data[3] & 2) != 0;
    const int64_t start = int64_t(data[3] >> 2) * int64_t(file.size()) / 64;
    FileViewSearch &s = FILEVIEW_SearchState();
    std::copy(pattern.begin(), pattern.end(), s.pattern);
    s.length = int(len);
    s.low = 0;
    s.high = -1;
    std::string name = "/work/f.bin";
    std::copy(name.begin(), name.end() + 1, s.file);
    // "FIND ," goes on from the synchronised offset; direction and case come
    // from its options.
    FILEVIEW_SetSyncOffset(start);
    Run(std::string("FIND ,") + (back ? " /Back" : "") + (noCase ? " /NoCase" : ""));
    const int64_t want = PlainScan(file, pattern, start, back, noCase);
    const FileViewSync &sync = FILEVIEW_Sync();
    Check(want < 0 ? sync.offsetState == -1 : sync.offsetState == 1 && sync.offset == want);
    return 0;
}
