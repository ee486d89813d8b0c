// Arbitrary scan and listing replies to the entry normaliser that the
// directory window and the name completion share, then both sort orders.
// Every entry taken must lie inside the input, and a bad length must end
// the walk rather than read past it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/interp/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<FileDirEntry> entries;
    // The first byte chooses how many search-path entries stand in front.
    const size_t front = size > 0 ? data[0] % 4 : 0;
    for (size_t i = 0; i < front; ++i)
        entries.push_back({FILE_ENTRY_SEARCHPATH, "/path" + std::to_string(i)});
    bool bad = false;
    const size_t taken = FILE_NormaliseEntries(data, size, entries, &bad);
    if (entries.size() != front + taken || taken > size / 3)
        abort();
    size_t bytes = 0;
    for (size_t i = front; i < entries.size(); ++i) {
        const FileDirEntry &e = entries[i];
        if ((e.flags & ~(FILE_ENTRY_DIRECTORY | FILE_ENTRY_HIDDEN)) != 0)
            abort();
        bytes += e.name.size() + 2; // length and flags bytes, the name inside its entry
    }
    if (bytes > size) // names stop at their terminator, inside their entry
        abort();
    for (bool whole : {false, true}) {
        std::vector<FileDirEntry> sorted = entries;
        FILE_SortEntries(sorted, front, whole);
        for (size_t i = 0; i < front; ++i)
            if (sorted[i].name != entries[i].name)
                abort();
    }
    return 0;
}
