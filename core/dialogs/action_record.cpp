/*
 * Turns an action into a self-contained byte string and reads it back without copying. The first
 * byte that Put writes tells the kinds apart, and Get branches on it; the text of a filled record
 * points into that record, so the record must outlive the result.
 */
#include "core/dialogs/action_record.h"

#include <cstring>

std::string ActionRecord::Put(Kind kind, std::string_view text)
{
    if (kind == kCommand && text.empty())
        kind = kNone;
    if (kind == kNone)
        return std::string(1, '\0');
    if (kind == kCommand) {
        std::string out;
        out.reserve(text.size() + 2);
        if (uint8_t(text[0]) <= kBlock)
            out.push_back(' ');
        out.append(text);
        out.push_back('\0');
        return out;
    }
    std::string out(kBlockHeader, '\0');
    out[0] = char(kBlock);
    out.reserve(kBlockHeader + text.size() + 1);
    uint32_t lines = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        if (c == '\n') {
            ++lines;
            c = '\0';
        }
        out.push_back(c);
    }
    uint32_t length = uint32_t(out.size() - kBlockHeader);
    std::memcpy(&out[1], &lines, 4);
    std::memcpy(&out[5], &length, 4);
    out.push_back('\0');
    return out;
}

ActionRecord ActionRecord::Get(const void *record)
{
    ActionRecord r;
    const auto *p = static_cast<const char *>(record);
    if (p == nullptr || p[0] == kNone)
        return r;
    if (uint8_t(p[0]) == kBlock) {
        r.kind = kBlock;
        std::memcpy(&r.lines, p + 1, 4);
        std::memcpy(&r.length, p + 5, 4);
        r.text = p + kBlockHeader;
        return r;
    }
    r.kind = kCommand;
    r.text = p;
    r.length = uint32_t(std::strlen(p));
    return r;
}
