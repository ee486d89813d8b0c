// The SCREEN= section: one keyword line at a time, sent by the configuration
// reader as function code 2 before the frame exists. Most keywords only set
// values that the frame and font set-up read later; TITLE= and PALETTE also
// act at once when the screen is up.
#include "host/screen/screen.h"

#include <cctype>
#include <cstring>

// Defaults are filled into a local copy because the global is still being initialised while this
// lambda runs. SCREEN_ResetSettings brings the same object back to its defaults later.
ScreenSettings SCREEN_Settings = [] {
    ScreenSettings s;
    SCREEN_DefaultPalette(s.palette);
    SCREEN_DefaultAttributes(s.attributes);
    return s;
}();

namespace {

// Shared by SetTextFace, ClearTypeFaces and Russian, so changing it alters the fixed face for all
// three.
constexpr const char *kClearTypeFace = "Lucida Console";
constexpr size_t kLocaleLimit = 59;
// First word of an error reply. Being non-zero, it differs from the 0 that SCREEN_ParseConfigLine
// writes for success.
constexpr uint16_t kSyntaxErrorLength = 32;
constexpr int kPaletteLineLimit = 63;

// Reading stopped at column: {u16 32, u16 column, "syntax error", NUL}.
void SyntaxError(uint8_t *reply, size_t column)
{
    HOST_PutU16(reply, kSyntaxErrorLength);
    HOST_PutU16(reply + 2, uint16_t(column));
    // sizeof counts the NUL, so 13 bytes go in after the two words and the reply buffer must hold
    // at least 17.
    std::memcpy(reply + 4, "syntax error", sizeof "syntax error");
}

// Copies at most limit bytes. strnlen stops at the limit or the NUL, so longer text is cut
// silently rather than rejected.
std::string Bounded(const char *text, size_t limit)
{
    return std::string(text, strnlen(text, limit));
}

[[noreturn]] void FatalSetting(const char *text)
{
    HOST_FatalErrorBox(text);
    // Drivers are shut down before the process ends. HOST_Exit must not return, since this
    // function is declared noreturn.
    HOST_ExitDrivers(0);
    HOST_Exit(2);
}

// Decimal digits; false when there is none or the number grows too large.
bool Digits(const char *&p, uint32_t &value)
{
    const char *start = p;
    value = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        value = value * 10 + uint32_t(*p - '0');
        // The cap of 16777215 also keeps the multiplication inside 32 bits. On failure p stays on
        // the digit that went over, so the caller's error column points at it.
        if (value > 0xFFFFFF)
            return false;
        ++p;
    }
    return p != start;
}

// "ATTR n = v": v may be empty (0).
bool AttrLine(const char *line, const char *p, uint8_t *reply)
{
    uint32_t n = 0;
    // Digits runs first and moves p past the number, so a bad separator and an index above 255
    // both report the column just after the digits.
    if (!Digits(p, n) || std::strncmp(p, " = ", 3) != 0 || n >= 256) {
        SyntaxError(reply, size_t(p - line));
        return false;
    }
    p += 3;
    uint32_t value = 0;
    while (*p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) {
            SyntaxError(reply, size_t(p - line));
            return false;
        }
        value = value * 10 + uint32_t(*p++ - '0');
    }
    // Stored only once the whole value has been read, so a line with a stray character leaves the
    // attribute as it was. With nothing after " = " the loop is skipped and 0 is stored.
    SCREEN_Settings.attributes[n] = value;
    return true;
}

// "PALETTE n = r,g,b r,g,b ...": entries from n on; a triple beyond entry 63
// is an error after the entries before it were set.
bool PaletteLine(const char *line, const char *p, uint8_t *reply)
{
    uint32_t n = 0;
    if (!Digits(p, n) || std::strncmp(p, " = ", 3) != 0 || n > uint32_t(kPaletteLineLimit)) {
        SyntaxError(reply, size_t(p - line));
        return false;
    }
    p += 3;
    // Each pass reads one triple into consecutive entries. "PALETTE 62 = 1,2,3 4,5,6 7,8,9" sets
    // 62 and 63, then fails on the third triple with those two kept.
    for (uint32_t entry = n;; ++entry) {
        uint32_t rgb[3];
        for (int k = 0; k < 3; ++k) {
            const char *start = p;
            uint32_t v = 0;
            while (std::isdigit(static_cast<unsigned char>(*p)))
                v = (v * 10 + uint32_t(*p++ - '0')) & 0xFFFF;
            bool last = (k == 2);
            // A comma or a space may end any component, but the end of the line only the third, so
            // "1,2" is an error. One trailing space after a full triple is accepted.
            bool ended = (*p == ',' || *p == ' ' || (last && *p == '\0'));
            if (p == start || !ended) {
                SyntaxError(reply, size_t(p - line));
                return false;
            }
            rgb[k] = v;
            if (*p)
                ++p;
        }
        // Checked before the array is touched, since entry keeps counting up for as long as
        // triples follow.
        if (entry > uint32_t(kPaletteLineLimit)) {
            SyntaxError(reply, size_t(p - line));
            return false;
        }
        ScreenPaletteEntry &e = SCREEN_Settings.palette[entry];
        e.systemColour = -1;
        e.red = uint16_t(rgb[0]);
        e.green = uint16_t(rgb[1]);
        e.blue = uint16_t(rgb[2]);
        // Red sits in the lowest byte: 255,128,0 gives 0x0080FF. Only the low 8 bits of each
        // component count here, while the separate fields keep 16.
        e.colour = (rgb[0] & 0xFF) | ((rgb[1] & 0xFF) << 8) | ((rgb[2] & 0xFF) << 16);
        if (*p == '\0')
            return true;
    }
}

using KeywordAction = bool (*)(const char *line, const char *value, uint8_t *reply);

// Actions get the whole line as well as the value, because error columns are measured from the
// start of the line.
struct ScreenKeyword {
    const char *keyword;
    KeywordAction action; // false: the action wrote an error reply
};

ScreenSettings &S() { return SCREEN_Settings; }

bool SetTitle(const char *, const char *value, uint8_t *)
{
    S().title = Bounded(value, SCREEN_TITLE_LIMIT);
    S().titleFromConfig = true;
    // The callback may be unset; the title then just stays in the settings.
    if (SCREEN_Backend().setFrameTitle)
        SCREEN_Backend().setFrameTitle(S().title.c_str());
    return true;
}

// Sets both faces, so a TEXTFONT= line must come after FONT= to have an effect.
bool SetFace(const char *line, const char *value, uint8_t *reply)
{
    if (*value == '\0') {
        SyntaxError(reply, size_t(value - line));
        return false;
    }
    S().face = value;
    S().textFace = value;
    // A negative clearType means no keyword has decided yet. An earlier FONT=NOCLEARTYPE left 0,
    // which is kept.
    if (S().clearType < 0)
        S().clearType = 1; // font smoothing is always available to the toolkit
    return true;
}

bool SetTextFace(const char *line, const char *value, uint8_t *reply)
{
    if (*value == '\0') {
        SyntaxError(reply, size_t(value - line));
        return false;
    }
    // With smoothing undecided, the fixed face is set too. After "FONT=X" clearType is already 1,
    // so X stays and only the text face changes.
    if (S().clearType < 0) {
        S().face = kClearTypeFace;
        S().clearType = 1;
    }
    S().textFace = value;
    return true;
}

bool SetFontSize(const char *, const char *value, uint8_t *)
{
    uint32_t n = HOST_ParseNumber(value);
    // Checked while still unsigned, before the conversion to int32_t. The message spells out the
    // limit, so it must change together with SCREEN_MAX_FONTSIZE.
    if (n > uint32_t(SCREEN_MAX_FONTSIZE))
        FatalSetting("FONTSIZE parameter too large (>33)!");
    S().fontSizePreset = int32_t(n);
    return true;
}

template <int Preset>
bool FontPreset(const char *, const char *, uint8_t *)
{
    // Presets are negative and share the field with FONTSIZE=, so the later of the two keywords
    // wins.
    S().fontSizePreset = Preset;
    return true;
}

bool ClearTypeFaces(const char *, const char *, uint8_t *)
{
    S().face = kClearTypeFace;
    S().clearType = 1;
    return true;
}

// Empties both face names and stores 0 instead of a negative value, so a later TEXTFONT= does not
// bring the fixed face back.
bool RasterFaces(const char *, const char *, uint8_t *)
{
    S().face.clear();
    S().textFace.clear();
    S().clearType = 0;
    return true;
}

bool Japanese(const char *, const char *, uint8_t *)
{
    S().face = "MS GOTHIC";
    S().textFace = "MS MINCHO";
    S().language = "JP";
    S().charset = 128;
    return true;
}

bool Russian(const char *, const char *, uint8_t *)
{
    S().face = kClearTypeFace;
    S().language = "RU";
    S().charset = 204;
    return true;
}

template <bool Mdi, bool Taskbar>
bool WindowMode(const char *, const char *, uint8_t *)
{
    // Both flags are written every time, so a later window mode keyword fully replaces an earlier
    // one.
    S().mdi = Mdi;
    S().taskbarWindows = Taskbar;
    return true;
}

bool ResetPalette(const char *, const char *, uint8_t *)
{
    SCREEN_ResetPalette();
    return true;
}

// A switch keyword: the member gets the value.
template <bool ScreenSettings::*Member, bool Value>
bool Switch(const char *, const char *, uint8_t *)
{
    S().*Member = Value;
    return true;
}

// A number keyword: the member gets the number after it.
template <uint32_t ScreenSettings::*Member>
bool Number(const char *, const char *value, uint8_t *)
{
    S().*Member = HOST_ParseNumber(value);
    return true;
}

// A state keyword: the bit is added to the frame's start state.
template <uint32_t Bit>
bool FrameState(const char *, const char *, uint8_t *)
{
    // Bits accumulate: VICON and VFULL together give 3, in either order.
    S().frameState |= Bit;
    return true;
}

bool Subtitle(const char *, const char *value, uint8_t *)
{
    S().subtitle = Bounded(value, SCREEN_TITLE_LIMIT);
    return true;
}

// Tested in this order; the first keyword that matches wins.
const ScreenKeyword kKeywords[] = {
    {.keyword = "COLUMNS=", .action = [](const char *, const char *v, uint8_t *) {
         S().screenColumns = (HOST_ParseNumber(v) + 3) & ~3u;
         return true;
     }},
    {.keyword = "LINES=", .action = Number<&ScreenSettings::screenLines>},
    {.keyword = "VCOLUMNS=", .action = Number<&ScreenSettings::frameColumns>},
    {.keyword = "VLINES=", .action = Number<&ScreenSettings::frameLines>},
    {.keyword = "VICON", .action = FrameState<1>},
    {.keyword = "VFULL", .action = FrameState<2>},
    {.keyword = "INVISIBLE", .action = Switch<&ScreenSettings::frameHidden, true>},
    {.keyword = "TITLE=", .action = SetTitle},
    {.keyword = "HEADER=", .action = SetTitle},
    {.keyword = "SUBTITLE=", .action = Subtitle},
    {.keyword = "SUBHEADER=", .action = Subtitle},
    {.keyword = "FONT=SMALL", .action = FontPreset<-2>},
    {.keyword = "FONT=MEDIUM", .action = FontPreset<-3>},
    {.keyword = "FONT=LARGE", .action = FontPreset<-4>},
    {.keyword = "FONT=CLEARTYPE", .action = ClearTypeFaces},
    {.keyword = "FONT=ANTIALIAS", .action = ClearTypeFaces},
    {.keyword = "FONT=NOCLEARTYPE", .action = RasterFaces},
    {.keyword = "FONT=NOANTIALIAS", .action = RasterFaces},
    {.keyword = "FONT=", .action = SetFace},
    {.keyword = "TEXTFONT=", .action = SetTextFace},
    {.keyword = "MINCHO", .action = Japanese},
    {.keyword = "LANGUAGE=JP", .action = Japanese},
    {.keyword = "LANGUAGE=RU", .action = Russian},
    {.keyword = "LOCALE=", .action = [](const char *, const char *v, uint8_t *) {
         S().locale = Bounded(v, kLocaleLimit);
         return true;
     }},
    {.keyword = "CHARSET=", .action = Number<&ScreenSettings::charset>},
    {.keyword = "FONTSIZE=", .action = SetFontSize},
    {.keyword = "MWI", .action = WindowMode<false, false>},
    {.keyword = "FDI", .action = WindowMode<false, false>},
    {.keyword = "MTI", .action = WindowMode<false, true>},
    {.keyword = "MDI", .action = WindowMode<true, false>},
    {.keyword = "TOPMOST", .action = Switch<&ScreenSettings::topmost, true>},
    {.keyword = "NOESCAPE", .action = Switch<&ScreenSettings::noEscape, true>},
    {.keyword = "NOBITMAP", .action = Switch<&ScreenSettings::bitmaps, false>},
    {.keyword = "NOGRADIENT", .action = Switch<&ScreenSettings::noGradient, true>},
    {.keyword = "NORICHEDIT", .action = Switch<&ScreenSettings::richEdit, false>},
    {.keyword = "NONCPAINTFIX", .action = Switch<&ScreenSettings::ncPaintFix, false>},
    {.keyword = "NCPAINTFIX", .action = Switch<&ScreenSettings::ncPaintFix, true>},
    {.keyword = "ATTR ", .action = AttrLine},
    {.keyword = "PALETTE", .action = ResetPalette},
    {.keyword = "PALETTE ", .action = PaletteLine},
    {.keyword = "STYLE=", .action = [](const char *, const char *, uint8_t *) { return true; }},
};

} // namespace

void SCREEN_ResetSettings()
{
    // The assignment must come first, because it overwrites the palette and attributes that the
    // next two calls fill in.
    SCREEN_Settings = ScreenSettings{};
    SCREEN_ResetPalette();
    SCREEN_ResetAttributes();
}

// Handles one line: the reply starts as success, the first matching keyword's action runs, and
// that action overwrites the reply if it finds an error.
void SCREEN_ParseConfigLine(const char *line, uint8_t *reply)
{
    HOST_PutU16(reply, 0);
    for (const ScreenKeyword &k : kKeywords) {
        // Each attempt starts again from the beginning of the line, whatever the previous match
        // did to the cursor.
        const char *cursor = line;
        if (!HOST_MatchKeyword(&cursor, k.keyword))
            continue;
        // The result can be ignored because a failing action has already written its error into
        // reply.
        k.action(line, cursor, reply);
        return;
    }
    // No keyword matched, so the error points at column 0.
    SyntaxError(reply, 0);
}
