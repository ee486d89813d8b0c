// The built-in icon table and its decoders. Pixel strings and icon texts
// reach us from menu, dialog and toolbar definitions the user writes, so
// every decoder stays inside the bitmap it was given: pixels outside width x
// height are skipped, repeat counts saturate, and a run stops at the row's
// end instead of counting out a huge number.
#include "host/screen/icons.h"

#include "core/dialogs/icon.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "host/screen/icon_data.inc"

#define KV7_ICON(name, pixels) {name, pixels},
const ScreenIconEntry SCREEN_IconTable[SCREEN_ICON_COUNT + 1] = {KV7_ICONS{nullptr, nullptr}};
#undef KV7_ICON

const uint8_t SCREEN_IconFont[96][16] = {KV7_ICON_FONT};

namespace {

// Letter -> colour-table entry. Entries 1 to 31 are palette entries 65 to
// 95, 32 repeats palette 64 (black), 33, 35 and 36 are the button text,
// highlight and shadow; 34, the button face, is the background and has no
// letter.
struct LetterEntry {
    char letter;
    uint8_t entry;
};
constexpr LetterEntry kLetters[] = {
    {'r', 1},  {'g', 2},  {'y', 3},  {'b', 4},  {'m', 5},  {'c', 6},  {'w', 7},  {'x', 8},  {'R', 9},
    {'G', 10}, {'Y', 11}, {'B', 12}, {'M', 13}, {'C', 14}, {'W', 15}, {'o', 16}, {'i', 17}, {'p', 18},
    {'t', 19}, {'d', 20}, {'u', 21}, {'z', 22}, {'a', 23}, {'O', 24}, {'I', 25}, {'P', 26}, {'T', 27},
    {'D', 28}, {'U', 29}, {'Z', 30}, {'A', 31}, {'X', 32}, {'@', 33}, {'S', 35}, {'s', 36},
};

constexpr auto kLetterTable = [] {
    std::array<int8_t, 128> t{};
    t.fill(-1);
    for (const LetterEntry &l : kLetters)
        t[size_t(l.letter)] = int8_t(l.entry);
    return t;
}();

bool IsRowEnd(char c) { return c == ',' || c == '\n'; }

// Walks a pixel string by the row and count rules and hands every run to
// `put(row, first column, end column, character)`, clipped to the width.
template <typename Put> void WalkPixels(const char *s, int width, int height, int startX, int startY, Put put)
{
    long row = startY, col = startX, count = -1;
    for (; *s != '\0' && *s != ']'; ++s) {
        const char c = *s;
        if (IsRowEnd(c)) {
            ++row;
            col = startX;
            count = -1;
            continue;
        }
        if (c >= '0' && c <= '9') {
            count = std::min(std::max(count, 0L) * 10 + (c - '0'), SCREEN_ICON_COUNT_LIMIT);
            continue;
        }
        const long n = count > 0 ? count : 1;
        count = -1;
        const long first = std::max(col, 0L), end = std::min(col + n, long(width));
        if (row >= 0 && row < height && first < end)
            put(int(row), int(first), int(end), c);
        col = std::min(col + n, long(width));
    }
}

} // namespace

int SCREEN_IconLetterEntry(int c)
{
    return c >= 0 && c < 128 ? kLetterTable[size_t(c)] : -1;
}

void SCREEN_DecodeIconPixels(uint8_t *target, const char *string, int width, int height, int startX,
                             int startY, bool maskMode)
{
    if (width < 1 || height < 1)
        return;
    const int stride = SCREEN_IconPixelStride(width);
    const uint8_t background = maskMode ? 0 : SCREEN_ICON_FACE;
    std::memset(target, background, size_t(stride) * size_t(height));
    if (string == nullptr)
        return;
    WalkPixels(string, width, height, startX, startY, [&](int row, int first, int end, char c) {
        const int entry = SCREEN_IconLetterEntry(static_cast<unsigned char>(c));
        uint8_t *line = target + size_t(height - 1 - row) * size_t(stride);
        std::fill(line + first, line + end, entry >= 0 ? uint8_t(entry) : background);
    });
}

void SCREEN_DecodeIconMask(uint8_t *target, const char *string, int width, int height, int startX, int startY)
{
    if (width < 1 || height < 1)
        return;
    const int stride = SCREEN_IconMaskStride(width);
    std::memset(target, 0xFF, size_t(stride) * size_t(height));
    if (string == nullptr)
        return;
    WalkPixels(string, width, height, startX, startY, [&](int row, int first, int end, char c) {
        if (c == ' ')
            return;
        uint8_t *line = target + size_t(row) * size_t(stride);
        for (int x = first; x < end; ++x)
            line[x / 8] &= uint8_t(~(0x80 >> (x & 7)));
    });
}

int SCREEN_IconIndex(std::string_view name)
{
    name = name.substr(0, SCREEN_ICON_NAME_LIMIT);
    for (int i = 0; i < SCREEN_ICON_COUNT; ++i) {
        const char *n = SCREEN_IconTable[i].name;
        size_t k = 0;
        while (k < name.size() && n[k] != '\0' &&
               std::toupper(static_cast<unsigned char>(name[k])) == static_cast<unsigned char>(n[k]))
            ++k;
        if (k == name.size() && n[k] == '\0')
            return i;
    }
    return -1;
}

bool SCREEN_FindNamedIcon(std::string_view name)
{
    return SCREEN_IconIndex(name) >= 0;
}

bool SCREEN_DecodeNamedIcon(uint8_t *target, std::string_view name, bool maskMode, const char **last)
{
    const int index = SCREEN_IconIndex(name);
    const char *string = index >= 0 ? SCREEN_IconTable[index].pixels + 1 : "";
    SCREEN_DecodeIconPixels(target, string, SCREEN_ICON_SIZE, SCREEN_ICON_SIZE, 0, 0, maskMode);
    if (last != nullptr)
        *last = string;
    return index >= 0;
}

void SCREEN_BuildTextIcon(uint8_t *target, std::string_view description)
{
    constexpr int kStride = SCREEN_IconPixelStride(SCREEN_ICON_SIZE);
    std::memset(target, SCREEN_ICON_FACE, size_t(kStride) * SCREEN_ICON_SIZE);
    const size_t comma = description.find(',');
    const std::string_view text = description.substr(0, comma);
    uint8_t colour = SCREEN_ICON_FACE;
    if (comma != std::string_view::npos && comma + 1 < description.size()) {
        const int entry = SCREEN_IconLetterEntry(static_cast<unsigned char>(description[comma + 1]));
        colour = entry >= 0 ? uint8_t(entry) : SCREEN_ICON_FACE;
        const size_t second = description.find(',', comma + 1);
        if (second != std::string_view::npos) {
            std::string_view name = description.substr(second + 1);
            if (!name.empty() && name.front() == ':')
                name.remove_prefix(1);
            SCREEN_DecodeNamedIcon(target, name, false);
        }
    }
    int x = text.size() == 1 ? 4 : 0;
    for (char ch : text) {
        if (x >= SCREEN_ICON_SIZE)
            break;
        const unsigned code = static_cast<unsigned char>(ch);
        const uint8_t *glyph = SCREEN_IconFont[code >= 32 && code < 128 ? code - 32 : 0];
        for (int row = 0; row < 15; ++row)
            for (int bit = 0; bit < 8 && x + bit < SCREEN_ICON_SIZE; ++bit)
                if (glyph[row] & (0x80 >> bit))
                    target[size_t(SCREEN_ICON_SIZE - 1 - row) * kStride + size_t(x + bit)] = colour;
        x += 8;
    }
}

void SCREEN_DecodeIconText(char *out, const char *text)
{
    // The core's SIGNATURE decoder reads "=" and the characters up to "]";
    // it reads bits past the end as 0 and turns palette entries that are no
    // palette letter into blanks, so a digit, "," or "]" never reaches a
    // pixel string where it would read as a count or a row end.
    char copy[SCREEN_ICON_TEXT_LIMIT + 2];
    copy[0] = '=';
    size_t n = 0;
    while (n < SCREEN_ICON_TEXT_LIMIT && text[n] != '\0' && text[n] != ']') {
        copy[n + 1] = text[n];
        ++n;
    }
    copy[n + 1] = '\0';
    IconPixels px;
    ICON_DecodeSignature(px, copy);
    char *o = out;
    for (int r = 0; r < SCREEN_ICON_SIZE; ++r) {
        for (int c = 0; c < SCREEN_ICON_SIZE; ++c)
            *o++ = px.p[r * SCREEN_ICON_SIZE + c];
        *o++ = ',';
    }
    *o = '\0';
}

namespace {

// The pixel and the mask decoder in one walk, top-down.
void FillImage(const char *string, ScreenIconImage &out)
{
    std::fill(std::begin(out.index), std::end(out.index), SCREEN_ICON_FACE);
    std::fill(std::begin(out.opaque), std::end(out.opaque), false);
    WalkPixels(string, SCREEN_ICON_SIZE, SCREEN_ICON_SIZE, 0, 0, [&](int row, int first, int end, char c) {
        const int entry = SCREEN_IconLetterEntry(static_cast<unsigned char>(c));
        const size_t at = size_t(row * SCREEN_ICON_SIZE);
        std::fill(out.index + at + size_t(first), out.index + at + size_t(end),
                  entry >= 0 ? uint8_t(entry) : SCREEN_ICON_FACE);
        std::fill(out.opaque + at + size_t(first), out.opaque + at + size_t(end), c != ' ');
    });
}

} // namespace

bool SCREEN_IconEntryImage(int index, ScreenIconImage &out)
{
    if (index < 0 || index >= SCREEN_ICON_COUNT)
        return false;
    FillImage(SCREEN_IconTable[index].pixels + 1, out);
    return true;
}

bool SCREEN_ResolveIconSource(std::string_view source, ScreenIconImage &out)
{
    if (source.empty())
        return false;
    if (source.front() == '=') {
        char decoded[SCREEN_ICON_TEXT_OUTPUT];
        const std::string text(source.substr(1));
        SCREEN_DecodeIconText(decoded, text.c_str());
        FillImage(decoded, out);
        return true;
    }
    if (source.front() == ':')
        return SCREEN_IconEntryImage(SCREEN_IconIndex(source.substr(1)), out);
    if (source.front() == '[')
        source.remove_prefix(1);
    const std::string string(source);
    FillImage(string.c_str(), out);
    return true;
}
