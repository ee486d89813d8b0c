// The TEXT writer of the serial analyser's WRITE file on any byte stream,
// cut into blocks where the input has a 0xFF byte (the blocks the receive
// halves would bring). Whatever the cuts, the lines written must be those
// of the whole stream taken at once: every CR ends a line, an LF right
// after a CR belongs to it, any other LF is data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "instruments/serial/com_line.h"

namespace {

std::string Write(const std::vector<std::vector<uint8_t>> &blocks)
{
    bool afterCR = false;
    std::string out;
    for (const std::vector<uint8_t> &b : blocks)
        for (const ComTextPiece &p : COM_SplitText(b.data(), uint32_t(b.size()), &afterCR)) {
            if (p.text.find('\r') != std::string::npos)
                std::abort();
            out += p.text;
            if (p.line)
                out += '\n';
        }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::vector<uint8_t>> cut(1), whole(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF) {
            cut.emplace_back();
            continue;
        }
        cut.back().push_back(data[i]);
        whole.back().push_back(data[i]);
    }
    // The reference: CR LF and a lone CR become one line end.
    std::string expected;
    const std::vector<uint8_t> &all = whole.back();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] == '\r') {
            expected += '\n';
            if (i + 1 < all.size() && all[i + 1] == '\n')
                ++i;
            continue;
        }
        expected += char(all[i]);
    }
    if (Write(cut) != expected || Write(whole) != expected)
        std::abort();
    return 0;
}
