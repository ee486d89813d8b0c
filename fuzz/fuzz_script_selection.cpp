// Arbitrary script lines through the selection of the debugger's windows:
// the word, macro reference or bracketed expression at every column, and
// the copy of the span found. The first byte picks the tab width; the rest
// up to a zero byte is the line. A span must lie within the line (the end
// may stand one past it for a bracket that is never closed), start at or
// before the column it was asked for, and copy without a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/interp/str.h"
#include "core/script/scm.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    STR_TabSize = 1 + data[0] % 20;
    const char *text = reinterpret_cast<const char *>(data + 1);
    const std::string line(text, strnlen(text, size - 1));
    char expanded[SCM_SELECTION_SIZE];
    STR_ExpandTabs(expanded, line.c_str(), int(sizeof expanded));
    const int length = int(std::strlen(expanded));
    for (int column = -1; column <= length; ++column) {
        int first = -1, last = -1;
        if (!SCM_FindWordAt(line.c_str(), column, &first, &last)) {
            Check(column < 0 || column >= length || first == -1);
            continue;
        }
        Check(column >= 0 && column < length);
        Check(first >= 0 && first <= column);
        Check(last >= -1 && last <= length);
        SCM_CopySelectedText(line.c_str(), first, last);
        Check(std::strlen(SCM_SelectionText) <= 257);
    }
    return 0;
}
