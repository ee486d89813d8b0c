// The serial analyser's terminal emulation on any byte stream: the first
// four bytes give the columns and lines (1 to 1024 after the bounds), the
// rest is received. The cursor, the ring start and the write offset must
// stay inside the buffer after every byte, and every cell holds a blank or
// a byte from 32 up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "instruments/serial/com_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    uint32_t columns = uint32_t(data[0] | (data[1] << 8)) % 1100;
    uint32_t lines = uint32_t(data[2] | (data[3] << 8)) % 1100;
    ComTerminal t;
    COM_TermMake(t, columns, lines);
    if (t.columns < COM_TERM_MIN || t.columns > COM_TERM_MAX || t.lines < COM_TERM_MIN || t.lines > COM_TERM_MAX)
        std::abort();
    for (size_t i = 4; i < size; ++i) {
        COM_TermPut(t, data[i]);
        if (t.cursorColumn >= t.columns || t.cursorRow >= t.lines || t.top >= t.lines ||
            t.offset >= t.cells.size() || t.cells.size() != size_t(t.columns) * t.lines)
            std::abort();
    }
    for (char c : t.cells)
        if (uint8_t(c) < 32)
            std::abort();
    for (uint32_t row = 0; row < t.lines; ++row)
        if (COM_TermLine(t, row).size() != t.columns)
            std::abort();
    return 0;
}
