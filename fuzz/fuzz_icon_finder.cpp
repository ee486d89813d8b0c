// The icon editor's finder on arbitrary files: every icon it numbers must
// sit where its offsets say (inline: between "\"[" and "]"; block: rows
// from a line start up to a "]" line), its line and column must be those of
// its start, the same icon must be found again by its number and by its
// start offset, and decoded inline icons hold palette letters only.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/dialogs/bitmap_edit.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

struct Result {
    int found;
    uint32_t count;
    BmpFoundIcon icon;
};

Result Find(const std::string &text, uint32_t number, uint32_t offset)
{
    BmpMemorySource source(text.data(), text.size());
    Result r{};
    r.found = BMPEDIT_FindIcon(source, number, offset, r.icon, &r.count);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data), size);
    const Result all = Find(text, BMPEDIT_BY_OFFSET - 1, 0);
    Check(all.found == 0);
    const uint32_t icons = std::min<uint32_t>(all.count, 40);
    for (uint32_t k = 1; k <= icons; ++k) {
        const Result r = Find(text, k, 0);
        Check(r.found == 1 && r.icon.number == k);
        const BmpFoundIcon &i = r.icon;
        Check(i.start <= i.end && i.end < size);
        const size_t lineStart = i.start - size_t(i.column);
        Check(i.column >= 0 && size_t(i.column) <= i.start);
        Check(lineStart == 0 || text[lineStart - 1] == '\n');
        Check(std::count(text.begin(), text.begin() + long(lineStart), '\n') == i.line);
        if (i.form == BMP_INLINE) {
            Check(i.start >= 2 && text[i.start - 1] == '[' && text[i.start - 2] == '"' && text[i.end] == ']');
            Check(text.find('\n', i.start) == std::string::npos || text.find('\n', i.start) > i.end);
            Check(text.find(']', i.start) == i.end);
            for (char c : i.pixels.p)
                Check(ICON_IsPaletteLetter(static_cast<unsigned char>(c)) >= 0);
        } else {
            Check(i.column == 0 && i.start >= 2 && text[i.start - 1] == '\n');
            Check(i.end == 0 || text[i.end - 1] == '\n');
            const size_t close = text.find_first_not_of(" \t\r", i.end);
            Check(close != std::string::npos && text[close] == ']');
        }
        const Result again = Find(text, BMPEDIT_BY_OFFSET, i.start);
        Check(again.found == 1 && again.icon.number == k && again.icon.start == i.start && again.icon.end == i.end);
    }
    return 0;
}
