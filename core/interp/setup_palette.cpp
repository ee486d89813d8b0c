// The screen palette of SETUP.COLOR: read from the PALETTE lines of the
// configuration text's SCREEN= section, changed, and written back into the
// editor buffer of the configuration file (saved with that buffer) and to
// the screen driver as configuration lines.
//
// The text is the user's own file: the rebuild changes nothing but the
// section's PALETTE lines, and the reader accepts every form the screen
// driver reads at start-up (values separated by ',' or blanks, several
// triples from the index on), so a rebuild drops no colour a hand-written
// line set.
#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/host.h"
#include "core/interp/str.h"
#include "core/values/par.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "tools/edit.h"

#include <algorithm>
#include <string>

SetupPalette SETUP_Palette = [] {
    SetupPalette p;
    p.fill({SETUP_COLOUR_DEFAULT, SETUP_COLOUR_DEFAULT, SETUP_COLOUR_DEFAULT});
    return p;
}();

namespace {

constexpr std::string_view kSection = "SCREEN=";
constexpr std::string_view kPaletteWord = "PALETTE ";
// The screen driver's code for a configuration line.
constexpr uint8_t kConfigLineCode = 2;
// Values as the screen driver reads them: the low 16 bits.
constexpr uint32_t kValueMask = 0xFFFF;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// One line of the text: [begin, end) without its line feed (nor a CR before it).
struct Line {
    size_t begin, end, next;
};

Line LineAt(std::string_view text, size_t at)
{
    size_t feed = text.find('\n', at);
    size_t next = feed == std::string_view::npos ? text.size() : feed + 1;
    size_t end = feed == std::string_view::npos ? text.size() : feed;
    if (end > at && text[end - 1] == '\r')
        --end;
    return {at, end, next};
}

bool StartsWith(std::string_view text, const Line &l, std::string_view word)
{
    return l.end - l.begin >= word.size() && text.substr(l.begin, word.size()) == word;
}

// The SCREEN= line, or npos.
size_t FindSection(std::string_view text)
{
    for (size_t at = 0; at < text.size();) {
        const Line l = LineAt(text, at);
        if (StartsWith(text, l, kSection))
            return at;
        at = l.next;
    }
    return std::string_view::npos;
}

// Reads digits keeping the low bits of mask (no overflow); false when
// there was no digit.
bool ReadNumber(std::string_view s, size_t &i, uint32_t &value, uint32_t mask)
{
    if (i >= s.size() || !IsDigit(s[i]))
        return false;
    uint32_t v = 0;
    while (i < s.size() && IsDigit(s[i]))
        v = (v * 10 + uint32_t(s[i++] - '0')) & mask;
    value = v;
    return true;
}

// "PALETTE <n> = r g b [r g b ...]": entries from n on. Values are
// separated by blanks, TABs or ','; a missing value of the first triple
// reads as 0; a line without '=' or with an index of 64 or more is ignored.
void ReadPaletteLine(std::string_view line, SetupPalette &palette)
{
    size_t i = kPaletteWord.size();
    while (i < line.size() && STR_IsBlank(line[i]))
        ++i;
    // The index saturates: any value of 64 or more ignores the line.
    uint32_t index = 0;
    const size_t digitsAt = i;
    for (; i < line.size() && IsDigit(line[i]); ++i)
        if (index < uint32_t(SETUP_PALETTE_ENTRIES))
            index = index * 10 + uint32_t(line[i] - '0');
    if (i == digitsAt || index >= uint32_t(SETUP_PALETTE_ENTRIES))
        return;
    while (i < line.size() && STR_IsBlank(line[i]))
        ++i;
    if (i >= line.size() || line[i] != '=')
        return;
    ++i;
    auto skipSeparators = [&] {
        while (i < line.size() && (STR_IsBlank(line[i]) || line[i] == ','))
            ++i;
    };
    for (uint32_t entry = index; entry < uint32_t(SETUP_PALETTE_ENTRIES); ++entry) {
        skipSeparators();
        if (entry != index && (i >= line.size() || !IsDigit(line[i])))
            return;
        uint32_t rgb[3] = {0, 0, 0};
        for (uint32_t &v : rgb) {
            skipSeparators();
            ReadNumber(line, i, v, kValueMask);
        }
        palette[entry] = {rgb[0], rgb[1], rgb[2]};
    }
}

std::string PaletteLineText(int index, const SetupColour &c)
{
    return std::string(kPaletteWord) + std::to_string(index) + " = " + std::to_string(c.red) + " " +
           std::to_string(c.green) + " " + std::to_string(c.blue);
}

bool IsDefault(const SetupColour &c)
{
    return c.red == SETUP_COLOUR_DEFAULT && c.green == SETUP_COLOUR_DEFAULT && c.blue == SETUP_COLOUR_DEFAULT;
}

EditBuffer *ConfigBuffer() { return EDIT_LoadTextFile(FILE_Directory(FILE_DIR_CONFIG)); }

void SendToScreen(const std::string &line)
{
    HOST_Send(DSP_SCREEN_ROW, kConfigLineCode, reinterpret_cast<const uint8_t *>(line.c_str()), line.size() + 1);
}

} // namespace

void SETUP_ReadPalette(std::string_view text, SetupPalette &palette)
{
    palette.fill({SETUP_COLOUR_DEFAULT, SETUP_COLOUR_DEFAULT, SETUP_COLOUR_DEFAULT});
    size_t at = FindSection(text);
    if (at == std::string_view::npos)
        return;
    for (at = LineAt(text, at).next; at < text.size();) {
        const Line l = LineAt(text, at);
        if (l.end == l.begin)
            break;
        if (StartsWith(text, l, kPaletteWord))
            ReadPaletteLine(text.substr(l.begin, l.end - l.begin), palette);
        at = l.next;
    }
}

std::string SETUP_RebuildPalette(std::string_view text, const SetupPalette &palette)
{
    std::string out;
    size_t at = FindSection(text);
    size_t rest = text.size();
    std::string feed = "\n";
    if (at == std::string_view::npos) {
        out.assign(text);
        out += "\n\n";
        out += kSection;
        out += '\n';
    } else {
        Line l = LineAt(text, at);
        // New lines end as the section's own line does.
        if (l.end < l.next && text[l.end] == '\r')
            feed = "\r\n";
        out.assign(text.substr(0, l.next));
        for (at = l.next; at < text.size(); at = l.next) {
            l = LineAt(text, at);
            if (l.end == l.begin)
                break;
            if (!StartsWith(text, l, kPaletteWord))
                out.append(text.substr(l.begin, l.next - l.begin));
        }
        rest = at;
    }
    std::string lines;
    for (int i = 0; i < SETUP_PALETTE_ENTRIES; ++i)
        if (!IsDefault(palette[size_t(i)]))
            lines += PaletteLineText(i, palette[size_t(i)]) + feed;
    // The section's last line may end the text without a line end.
    if (!lines.empty() && !out.empty() && out.back() != '\n')
        out += feed;
    out += lines;
    out.append(text.substr(std::min(rest, text.size())));
    return out;
}

void SETUP_LoadPalette()
{
    EditBuffer *b = ConfigBuffer();
    SETUP_ReadPalette(b->text != nullptr ? std::string_view(b->text, size_t(b->length)) : std::string_view(),
                      SETUP_Palette);
}

void SETUP_StorePalette()
{
    EditBuffer *b = ConfigBuffer();
    const std::string_view text = b->text != nullptr ? std::string_view(b->text, size_t(b->length)) : std::string_view();
    EDIT_SetBufferText(b, SETUP_RebuildPalette(text, SETUP_Palette).c_str());
    SendToScreen(std::string(kPaletteWord.substr(0, kPaletteWord.size() - 1)));
    for (int i = 0; i < SETUP_PALETTE_ENTRIES; ++i)
        if (!IsDefault(SETUP_Palette[size_t(i)]))
            SendToScreen(PaletteLineText(i, SETUP_Palette[size_t(i)]));
    WIN_RedrawAll();
}

void SETUP_HostColour(int index, uint32_t red, uint32_t green, uint32_t blue)
{
    if (index < 0 || index >= SETUP_PALETTE_ENTRIES || red > SETUP_COLOUR_MAX || green > SETUP_COLOUR_MAX ||
        blue > SETUP_COLOUR_MAX)
        return;
    SETUP_LoadPalette();
    SETUP_Palette[size_t(index)] = {red, green, blue};
    SETUP_StorePalette();
}

void SETUP_CmdColor(uint64_t)
{
    const uint32_t indexType = CBF_ParseOptionalValue(PAR_INTEGER | PAR_HEX, " <index> ");
    int64_t index = PAR_Result.value.i;
    if (indexType != PAR_EMPTY)
        if (index < 0 || index >= SETUP_PALETTE_ENTRIES)
            index < 0 ? CBF_RaiseValTooSmall() : CBF_RaiseValTooLarge();
    SetupColour colour{SETUP_COLOUR_DEFAULT, SETUP_COLOUR_DEFAULT, SETUP_COLOUR_DEFAULT};
    if (indexType != PAR_EMPTY) {
        static const char *const kNames[3] = {"  <red>  ", " <green> ", " <blue>  "};
        uint32_t *values[3] = {&colour.red, &colour.green, &colour.blue};
        bool any = false;
        for (int k = 0; k < 3; ++k) {
            const uint32_t type = CBF_ParseOptionalValue(PAR_INTEGER | PAR_HEX, kNames[k]);
            if (type == PAR_EMPTY) {
                *values[k] = any ? 0 : SETUP_COLOUR_DEFAULT;
                continue;
            }
            const int64_t v = PAR_Result.value.i;
            if (v < 0)
                CBF_RaiseValTooSmall();
            if (v > int64_t(SETUP_COLOUR_MAX))
                CBF_RaiseValTooLarge();
            if (!any)
                for (int j = 0; j < k; ++j)
                    *values[j] = 0;
            any = true;
            *values[k] = uint32_t(v);
        }
    }
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    if (indexType == PAR_EMPTY) {
        SETUP_LoadPalette();
        SETUP_OpenPaletteWindow();
        return;
    }
    SETUP_LoadPalette();
    SETUP_Palette[size_t(index)] = colour;
    SETUP_StorePalette();
}
