// Op 40 runs: arbitrary editor-window ops (each a length byte and that many
// payload bytes: window, sub-code, data) decoded, their transfers gathered
// and the finished text sent back as the 0x620D records. No decode may read
// past its op, a transfer never holds more than its announced sizes allow
// (a line end counted twice) nor reserves past the cap, and the records
// give back exactly the text with CR LF made LF.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/screen/screen.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

// The text the pieces of a record list carry, and their end offset.
std::string Rebuilt(const std::vector<ScreenEventRecord> &records, int64_t *end)
{
    std::string text;
    *end = -1;
    for (const ScreenEventRecord &r : records) {
        const std::vector<uint8_t> &b = r.bytes;
        Check(b.size() >= 10 && b[0] == 0x0D && b[1] == 0x62);
        const int32_t offset = int32_t(uint32_t(b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24));
        const size_t length = size_t(b[8] | b[9] << 8);
        Check(length <= SCREEN_EDIT_PIECE && b.size() >= 10 + length);
        if (length > 0) {
            Check(offset == int32_t(text.size()));
            text.append(reinterpret_cast<const char *>(b.data() + 10), length);
        } else if (offset >= 0) {
            *end = offset;
        }
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ScreenEditTransfer transfer;
    for (size_t at = 0; at < size;) {
        const size_t n = data[at++];
        if (n > size - at)
            break;
        // A copy exactly as long as the op, so that a read past it is caught.
        const std::vector<uint8_t> op(data + at, data + at + n);
        at += n;
        ScreenEditOp edit;
        if (!SCREEN_DecodeEditOp(op.data(), op.size(), &edit))
            continue;
        Check(edit.text.size() <= op.size());
        std::string whole;
        const bool ended = SCREEN_TakeEditPiece(transfer, edit, &whole);
        Check(transfer.counted <= transfer.limit);
        Check(transfer.text.capacity() <= SCREEN_EDIT_RESERVE_MAX || transfer.text.size() > SCREEN_EDIT_RESERVE_MAX);
        if (!ended)
            continue;
        std::string expected;
        for (size_t i = 0; i < whole.size(); ++i)
            if (!(whole[i] == '\r' && i + 1 < whole.size() && whole[i + 1] == '\n'))
                expected.push_back(whole[i]);
        int64_t end = 0;
        Check(Rebuilt(SCREEN_EditTextRecords(edit.window, &whole, 3), &end) == expected);
        Check(end == int64_t(expected.size()));
        const std::vector<uint8_t> report = SCREEN_EditReportRecord(edit.window, whole, 0, 2, 0).bytes;
        Check(report.size() >= 12 && report.size() <= 12 + SCREEN_EDIT_REPORT_LIMIT + 1);
    }
    return 0;
}
