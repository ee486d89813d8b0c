// The wire side of the editor windows' edit controls: op 40's payload
// decoded, its text transfer gathered with the announced sizes as a hint,
// and the records that go back to the core (the cursor report 0x6211 and the
// text pieces 0x620D). Nothing here knows the widget; qt_editor.cpp shows
// and edits the text.
#include "host/screen/screen.h"

#include <algorithm>
#include <array>
#include <cstring>

uint8_t SCREEN_EditTabWidth = SCREEN_EDIT_TAB_DEFAULT;

namespace {

struct Cursor {
    const uint8_t *at;
    size_t left;
    bool U16(uint32_t &v)
    {
        if (left < 2)
            return false;
        v = uint32_t(at[0]) | uint32_t(at[1]) << 8;
        at += 2;
        left -= 2;
        return true;
    }
    bool U32(uint32_t &v)
    {
        if (left < 4)
            return false;
        v = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
        at += 4;
        left -= 4;
        return true;
    }
    // Up to a NUL or the packet's end.
    std::string Text()
    {
        const size_t n = strnlen(reinterpret_cast<const char *>(at), left);
        std::string t(reinterpret_cast<const char *>(at), n);
        at += std::min(n + 1, left);
        left -= std::min(n + 1, left);
        return t;
    }
};

bool IsTransfer(uint8_t code)
{
    return !(code == SCREEN_EDIT_CARET || code == SCREEN_EDIT_CARET_SELECT || code == SCREEN_EDIT_REPLACE_LINE ||
             (code >= SCREEN_EDIT_STATUS_FIRST && code <= SCREEN_EDIT_STATUS_LAST) || code == SCREEN_EDIT_ENTER ||
             code == SCREEN_EDIT_SEND);
}

std::array<ScreenEditTransfer, SCREEN_WINDOW_RECORDS> &Transfers()
{
    static std::array<ScreenEditTransfer, SCREEN_WINDOW_RECORDS> t;
    return t;
}

} // namespace

bool SCREEN_DecodeEditOp(const uint8_t *raw, size_t n, ScreenEditOp *op)
{
    *op = ScreenEditOp{};
    if (raw == nullptr || n < 2)
        return false;
    op->window = raw[0];
    op->code = raw[1];
    Cursor c{raw + 2, n - 2};
    switch (op->code) {
    case SCREEN_EDIT_CARET:
    case SCREEN_EDIT_CARET_SELECT:
        if (!c.U16(op->line))
            return false;
        if (op->line == SCREEN_EDIT_LONG_LINE && !c.U32(op->line))
            return false;
        return c.U16(op->column);
    case SCREEN_EDIT_ENTER:
    case SCREEN_EDIT_SEND:
        return true;
    default:
        break;
    }
    if (!IsTransfer(op->code)) {
        op->text = c.Text();
        return true;
    }
    op->start = (op->code & 1) != 0;
    op->end = (op->code & 2) != 0;
    if (op->start && (!c.U32(op->sizes[0]) || !c.U32(op->sizes[1])))
        return false;
    op->text = c.Text();
    return true;
}

ScreenEditTransfer &SCREEN_EditTransferOf(int window)
{
    return Transfers()[size_t(std::clamp(window, 0, SCREEN_WINDOW_RECORDS - 1))];
}

bool SCREEN_TakeEditPiece(ScreenEditTransfer &t, const ScreenEditOp &op, std::string *done)
{
    if (op.start) {
        // A fresh record: an assignment would keep the old text's block.
        ScreenEditTransfer fresh;
        std::swap(t, fresh);
        t.active = true;
        // Two u32 sizes: their sum is at most 2^33, no wrap; the reserve
        // is only a hint, so a hostile size costs no memory.
        t.limit = uint64_t(op.sizes[0]) + uint64_t(op.sizes[1]);
        t.text.reserve(size_t(std::min(t.limit, SCREEN_EDIT_RESERVE_MAX)));
    }
    if (!t.active)
        return false;
    for (char ch : op.text) {
        const uint64_t cost = ch == '\n' ? 2 : 1;
        if (t.counted + cost > t.limit)
            break;
        t.counted += cost;
        t.text.push_back(ch);
    }
    if (!op.end)
        return false;
    *done = std::move(t.text);
    ScreenEditTransfer fresh;
    std::swap(t, fresh);
    return true;
}

ScreenEventRecord SCREEN_EditReportRecord(int window, const std::string &line, uint32_t column, uint16_t kind,
                                          uint16_t argument)
{
    const size_t cr = line.find('\r');
    const std::string text = line.substr(0, std::min(cr, SCREEN_EDIT_REPORT_LIMIT));
    ScreenEventRecord r;
    r.Word(SCREEN_EV_FIELD_VALUE)
        .Word(uint16_t(window))
        .Word(uint16_t(text.size()))
        .Word(uint16_t(std::min<uint32_t>(column, 0xFFFF)))
        .Word(kind)
        .Word(argument)
        .Text(text);
    return r;
}

std::vector<ScreenEventRecord> SCREEN_EditTextRecords(int window, const std::string *changed, uint32_t firstLine)
{
    std::vector<ScreenEventRecord> out;
    auto header = [&](int64_t offset, size_t length) {
        ScreenEventRecord r;
        const uint32_t o = uint32_t(offset);
        r.Word(SCREEN_EV_EDIT_TEXT).Word(uint16_t(window)).Word(uint16_t(o)).Word(uint16_t(o >> 16));
        r.Word(uint16_t(length));
        return r;
    };
    if (changed != nullptr) {
        // Line ends go as LF alone.
        std::string text;
        text.reserve(changed->size());
        for (size_t i = 0; i < changed->size(); ++i)
            if (!((*changed)[i] == '\r' && i + 1 < changed->size() && (*changed)[i + 1] == '\n'))
                text.push_back((*changed)[i]);
        out.reserve(text.size() / SCREEN_EDIT_PIECE + 3);
        for (size_t at = 0; at < text.size(); at += SCREEN_EDIT_PIECE) {
            const size_t n = std::min(SCREEN_EDIT_PIECE, text.size() - at);
            out.push_back(header(int64_t(at), n).Text(text.substr(at, n)));
        }
        out.push_back(header(int64_t(text.size()), 0));
    } else {
        out.push_back(header(-1, 0));
    }
    out.push_back(header(-2 - int64_t(std::min<uint32_t>(firstLine, INT32_MAX - 2)), 0));
    return out;
}
