// Script output: PRINT, ECHO, STOP, TITLE, WRITE and APPEND share one routine
// that reads a list of values with '%' options and writes them as one line to
// the target its caller names; PRINTF and SPRINTF format values through a
// format string with printf-like conversions and a few of the system's own.
#include "core/script/scm_internal.h"

#include "core/interp/cbf.h"
#include "core/interp/conv.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/hooks.h"
#include "core/interp/str.h"
#include "core/values/par.h"
#include "core/values/xfloat.h"
#include "core/windows/win.h"
#include "remote/intercom.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Formats script values into text and sends each finished line to a window area, a channel, the
// append file, a pipe or the printout. SCM_PrintValues turns one value after another into text
// with ValueText, while SCM_PrintfCommand splits a format with ScanFormat and fetches the
// arguments for each conversion before Format renders it. Both work through the shared PAR_Result,
// which the next parse overwrites, so a value must be used or copied before another is read. Both
// parse the whole command before they write, and write nothing when the interpreter is not
// executing.
extern std::string SCM_AppendName;

namespace {

// Number formats of the print state.
enum : uint32_t { FMT_TYPE = 0, FMT_DECIMAL = 1, FMT_HEX = 2, FMT_ASCII = 3, FMT_BINARY = 4 };
// Option flags of one value.
enum : uint32_t { OPT_HOME = 0x01, OPT_CONT = 0x04, OPT_ERROR = 0x08, OPT_WARNING = 0x10 };

// The base attribute of a line. It stays in force unless an option names a colour for a value.
constexpr uint32_t kAttrNormal = 0x9000;
constexpr uint32_t kAttrError = 0x9400;
constexpr uint32_t kAttrWarning = 0xA000;
// Cells printed into an area carry this mark (their text ends where it ends).
constexpr uint32_t kAreaMark = 0x02000000;
// Limits the length of an output line and also caps widths and precisions in PRINTF, so that a
// huge number in a format cannot ask for an equally huge text.
constexpr size_t kLineMax = 4200;
constexpr int kPrintfConversions = 10;

struct ColourRow {
    const char *word;
    uint32_t attribute;
};
// Several words may share one attribute, as GREY and GRAY do. No row holds 0, because a
// valueColour of 0 in the print state means that no colour was named.
constexpr ColourRow kColours[] = {
    {"NORMAL", 0x9000}, {"NONE", 0x9000},    {"WHITE", 0x14E00}, {"SILVER", 0x13E00}, {"GREY", 0x14000},
    {"GRAY", 0x14000},  {"BLACK", 0x13000},  {"RED", 0x14200},   {"MAROON", 0x13200}, {"YELLOW", 0x14600},
    {"OLIVE", 0x13600}, {"LIME", 0x14400},   {"GREEN", 0x13400}, {"AQUA", 0x14C00},   {"TEAL", 0x13C00},
    {"BLUE", 0x14800},  {"NAVY", 0x13800},   {"FUCHSIA", 0x14A00}, {"PURPLE", 0x13A00},
};

// The last line written into each area, for %CONTinue.
std::string g_areaLine[8];

// Upper-case hex without a prefix. A number that would start with a letter gets a leading 0, so
// that it cannot be taken for a name: 255 gives "0FF", while 0x1F stays "1F". The sixteen digits
// of a 64-bit value fit the buffer.
std::string HexText(uint64_t v)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "%" PRIX64, v);
    std::string s = buf;
    if (s[0] >= 'A' && s[0] <= 'F')
        s.insert(s.begin(), '0');
    return s;
}

// Walks from bit 63 down and drops leading zeros, except that the lowest minDigits positions are
// written in any case. With v = 5, a minimum of 1 gives "101" and a minimum of 8 gives "00000101".
// With a minimum of 0, the value 0 still gives "0".
std::string BinaryDigits(uint64_t v, int minDigits)
{
    std::string s;
    for (int b = 63; b >= 0; --b)
        if (b < minDigits || ((v >> b) & 1) || !s.empty())
            s += ((v >> b) & 1) ? '1' : '0';
    return s.empty() ? "0" : s;
}

// Binary digits by the value's size: 8, 16, 32 or 64.
std::string SizedBinary(uint64_t v)
{
    // The smallest size that holds the value decides the digit count: 0xFF prints 8 digits and
    // 0x100 prints 16. A negative number arrives as a large unsigned one and therefore prints all
    // 64.
    int digits = v <= 0xFF ? 8 : v <= 0xFFFF ? 16 : v <= 0xFFFFFFFFull ? 32 : 64;
    return BinaryDigits(v, digits);
}

// A time as PRINT shows it: the 20-character full-precision form without its
// leading blanks, and without the blank that stands for the unit when units
// are shown as exponents.
std::string TimeTextFull(int64_t ticks)
{
    char text[32];
    CONV_FormatTimeLong(text, ticks);
    int begin = 0, end = CONV_TIME_LONG_WIDTH;
    while (begin < end && text[begin] == ' ')
        ++begin;
    // Only one trailing blank is dropped, and the test on begin keeps an all-blank text from being
    // read before its start.
    if (end > begin && text[end - 1] == ' ')
        --end;
    return std::string(text + begin, size_t(end - begin));
}

// The text of the current PAR result for PRINT (echo false) or ECHO.
std::string ValueText(uint32_t format, bool echo)
{
    const ParResult &r = PAR_Result;
    char buf[256];
    uint32_t type = r.type;
    // Only these four types follow a format option. Booleans, floats, strings, times and the rest
    // keep the form of their own type even after %HEX or %DECIMAL.
    const bool number = type == PAR_BINARY || type == PAR_HEX || type == PAR_INTEGER || type == PAR_ASCII;
    if (number && format != FMT_TYPE) {
        uint64_t v = uint64_t(r.value.i);
        switch (format) {
        case FMT_DECIMAL: {
            // ECHO marks the radix so that the text shows which kind of number it is: 255 gives
            // "255." in decimal and "0x0FF" in hex, where PRINT gives "255" and "0FF".
            std::string s = std::to_string(r.value.i);
            return echo ? s + "." : s;
        }
        case FMT_HEX:
            return (echo ? "0x" : "") + HexText(v);
        case FMT_BINARY:
            return (echo ? "0y" : "") + SizedBinary(v);
        default: {
            std::string c(1, char(v));
            return echo ? "'" + c + "'" : c;
        }
        }
    }
    switch (type) {
    case PAR_BOOLEAN:
        // PRINT pads "TRUE " to the five characters of "FALSE", so that text after either value
        // starts in the same column.
        return echo ? (r.value.i ? "TRUE()" : "FALSE()") : (r.value.i ? "TRUE " : "FALSE");
    case PAR_BINARY:
        return (echo ? "0y" : "") + SizedBinary(uint64_t(r.value.i));
    case PAR_HEX:
        return (echo ? "0x" : "") + HexText(uint64_t(r.value.i));
    case PAR_INTEGER: {
        std::string s = std::to_string(r.value.i);
        return echo ? s + "." : s;
    }
    case PAR_ASCII: {
        std::string c(1, char(r.value.i));
        return echo ? "'" + c + "'" : c;
    }
    case PAR_FLOAT:
        return std::string(buf, size_t(XF_ToStringDefault(buf, &r.value.f)));
    case PAR_STRING:
        return std::string(r.value.s, STR_LengthBounded(r.value.s, PAR_STRING_MAX));
    case PAR_RANGE: {
        std::string s;
        // Elements are taken in pairs of start and end, and the bound i + 1 leaves out a last
        // element without a partner. The pairs 10, 1F and 30, 3F print as "10--1F||30--3F".
        for (int i = 0; i + 1 < r.value.r.elnumber; i += 2) {
            if (!s.empty())
                s += "||";
            s += HexText(r.value.r.elemente[i]) + "--" + HexText(r.value.r.elemente[i + 1]);
        }
        return s;
    }
    case PAR_ADDRESS:
    case PAR_ADDRESSRANGE:
        return SCM_ResultToText();
    case PAR_TIME:
        if (echo)
            return std::string(buf, size_t(CONV_TimeTextLong(buf, r.value.t.time)));
        return TimeTextFull(r.value.t.time);
    case PAR_TIMERANGE:
        // Both ends as a Time prints, for PRINT and ECHO alike.
        return TimeTextFull(r.value.tr.from) + "--" + TimeTextFull(r.value.tr.to);
    case PAR_BITMASK: {
        int n = CONV_BinMaskText(buf, r.value.bitmask.value_bits, r.value.bitmask.mask_bits);
        return (echo ? "0y" : "") + std::string(buf, size_t(n));
    }
    default:
        return std::string();
    }
}

// The print state of one command.
struct PrintState {
    uint32_t stringMode = 0;
    uint32_t format = FMT_TYPE;
    uint32_t flags = 0;
    // The selected area is looked up when the state is created, that is once for each command.
    int area = WIN_AreaSelected(); // the output area until %AREA names another
    uint32_t colour = kAttrNormal;
    uint32_t valueColour = 0;
};

// Reads "%word" at the cursor; the word without '%'. The column of the '%'.
int ReadOptionWord(std::string &word)
{
    // The word runs to the next blank or the end of the line, and the cursor is left behind it, so
    // that an option with an argument, such as %AREA, can read on from there. The column is
    // returned because an error has to point back at the '%'.
    const char *line = CBF_Line();
    int at = CBF_Cursor();
    int end = at + 1;
    while (line[end] != '\0' && !STR_IsBlank(line[end]))
        ++end;
    word.assign(line + at + 1, line + end);
    CBF_SetCursor(end);
    return at;
}

// Puts the cursor back on the offending column before raising, since by then parsing has already
// moved past it.
[[noreturn]] void RaiseAt(int column, const char *key)
{
    CBF_SetCursor(column);
    CBF_RaiseError(key);
}

uint32_t ColourOf(const std::string &word, int column)
{
    // %COLOR.<word> or %COLOUR.<word>.
    size_t dot = word.find('.');
    // The first dot separates the colour name, so "COLOR.RED" looks up "RED". A name that matches
    // no row falls through to the error below.
    if (dot != std::string::npos) {
        std::string name = word.substr(dot + 1);
        for (const ColourRow &c : kColours)
            if (SCM_WordIs(name.c_str(), c.word))
                return c.attribute;
    }
    RaiseAt(column, "##cbf_invval");
}

bool IsColourWord(const std::string &word)
{
    return word.rfind("COLOR.", 0) == 0 || word.rfind("COLOUR.", 0) == 0 || word.rfind("color.", 0) == 0 ||
           word.rfind("colour.", 0) == 0;
}

// Reads one integer argument (area number, attribute).
int64_t ReadNumber(const char *display)
{
    CBF_SkipBlanks();
    CBF_ParseNumber(display);
    return PAR_Result.value.i;
}

// Applies one option word; false when the word is no option of this list.
void ApplyOption(PrintState &st, bool areaOutput, bool first)
{
    std::string word;
    int column = ReadOptionWord(word);
    // Options are compared in upper case, so %hex and %HEX are the same. The short and long names
    // must match in full; other abbreviations are rejected.
    std::string up = word;
    for (char &c : up)
        c = STR_UpperChar(c);
    // In the chain below, the extra conditions belong to the match: an option that depends on
    // first or areaOutput falls through to the error when its condition fails. %CONT, for
    // instance, is refused once a value has been read, because the start of the line is already
    // settled.
    auto is = [&](const char *shortName, const char *longName) {
        return up == shortName || (longName != nullptr && up == longName);
    };
    if (is("S", "STRING"))
        st.stringMode = 1;
    else if (is("D", "DECIMAL"))
        st.format = FMT_DECIMAL;
    else if (is("H", "HEX"))
        st.format = FMT_HEX;
    else if (is("BIN", "BINARY"))
        st.format = FMT_BINARY;
    else if (is("A", "ASCII"))
        st.format = FMT_ASCII;
    else if (is("CONT", "CONTINUE") && first)
        st.flags |= OPT_CONT;
    else if (is("HOME", nullptr) && first && areaOutput)
        st.flags |= OPT_HOME;
    else if (is("AREA", nullptr) && first && areaOutput)
        st.area = WIN_AreaParseArg();
    else if (is("ERROR", nullptr) && areaOutput)
        st.flags |= OPT_ERROR, st.valueColour = kAttrError;
    else if (is("WARNING", nullptr) && areaOutput)
        st.flags |= OPT_WARNING, st.valueColour = kAttrWarning;
    else if (IsColourWord(up) && areaOutput)
        st.valueColour = ColourOf(up, column);
    else if (is("ATTR", nullptr) && areaOutput)
        ReadNumber(" <attr>  ");
    else
        RaiseAt(column, "##cbf_invval");
}

// Writes the finished line of an area target.
void WriteArea(const PrintState &st, const std::string &text, bool error, bool warning)
{
    // The whole line gets one colour. Only lines for area 0 are passed on to the message functions
    // as well, and there an error takes precedence over a warning.
    SCM_AreaLine(st.area, text, st.colour, (st.flags & OPT_CONT) != 0);
    if (st.area == 0) {
        if (error)
            MSG_ShowErrorQuiet(text.c_str());
        else if (warning)
            MSG_ShowWarningQuiet(text.c_str());
        else
            MSG_NoticeQuiet(text.c_str());
    }
}

// Writes a text line to a channel, the APPEND file, or the discarded targets.
void WriteText(int target, const std::string &text, bool cont)
{
    if (target == SCM_OUT_APPEND) {
        // The file is opened and closed again for each line, so no handle stays open between
        // commands. The line goes to the end of the file because of the seek to its current size.
        FileHandle s = FILE_Open(SCM_AppendName.c_str(), 0x87200000);
        if (s == -1)
            SCM_AbortFileError();
        FILE_Seek64(s, FILE_Size64(s));
        int64_t w = FILE_WriteLine(s, text.c_str());
        // The close comes before either result is tested, so the handle is released even when the
        // write failed. A failing close counts as an error too.
        int c = FILE_Close(s);
        if (w < 0 || c != 0)
            SCM_AbortFileError();
        return;
    }
    // The order of the tests below matters: channels come first, then the gap up to the pipe
    // targets, which is an error, then the pipes. What is left for the last test are the printer
    // and targets below the channels.
    if (target >= 1 && target < SCM_CHANNELS) {
        FileHandle s = FileHandle(SCM_ChannelStream(target));
        if (s == -1)
            ERR_Abort("#scm_filenopen");
        if (cont) {
            // Back over the last line end, so that the line goes on.
            int64_t back = FILE_LineEndKind() == FILE_EOL_CRLF || FILE_LineEndKind() == FILE_EOL_CR_FIRST ? 2 : 1;
            int64_t at = FILE_Tell64(s);
            // A stream that is still at its start has no line end to go back over, so the text is
            // simply written there.
            if (at >= back)
                FILE_Seek64(s, at - back);
        }
        if (FILE_WriteLine(s, text.c_str()) < 0)
            SCM_AbortFileError();
        return;
    }
    if (target >= SCM_CHANNELS && target < INTERCOM_PIPE_PRINT_TARGET)
        ERR_Abort("#scm_filenopen");
    if (target >= INTERCOM_PIPE_PRINT_TARGET) {
        INTERCOM_PipeWrite(target - INTERCOM_PIPE_PRINT_TARGET, text.c_str());
        return;
    }
    // Lines for the printer go into the printout being made, if any.
    if (target == SCM_OUT_PRINTER || target == 0) {
        CORE_Call(&CoreHooks::writePrintLine, text.c_str());
        return;
    }
    // Titles have no sink.
}

} // namespace

// Writes only the new text to the area, but keeps the joined line in g_areaLine for the hook:
// after "abc", a continued "def" puts "def" on the screen and hands "abcdef" to the hook. The area
// is reduced modulo 8 for this memory alone.
void SCM_AreaLine(int area, const std::string &text, uint32_t attribute, bool cont)
{
    std::string &last = g_areaLine[unsigned(area) % 8];
    last = cont ? last + text : text;
    // Character output: the text goes on at the area's write position, so
    // that a continued line and a line typed for ENTER follow it.
    if (cont)
        WIN_AreaContinueLine(area);
    else
        WIN_AreaNewLine(area);
    WIN_AreaSelectOutput(area);
    // The output attribute is shared by all output, so it is saved here and restored after the
    // characters are put. Without that, later output would inherit this line's colour and area
    // mark.
    const uint32_t saved = WIN_Out.attr;
    WIN_SetAttr(attribute | kAreaMark);
    WIN_PutChars(text.data(), int(text.size()));
    WIN_SetAttr(saved);
    // The column must be saved after the characters have been written, since a later continued
    // line goes on from it.
    WIN_AreaSaveOutputColumn(area);
    WIN_AreaLogCurrentLine(area);
    if (SCM_AreaLineHook != nullptr)
        SCM_AreaLineHook(area, last.c_str(), cont);
}

void SCM_PrintValues(int target)
{
    const bool areaOutput = target == SCM_OUT_PRINT || target == SCM_OUT_STOP || target == SCM_OUT_ECHO;
    const bool echo = target == SCM_OUT_ECHO;
    PrintState st;
    std::string line;
    int values = 0;
    bool error = false, warning = false;
    SCM_ControlStatement = 1;
    for (;;) {
        CBF_SkipBlanks();
        const char *at = CBF_Line() + CBF_Cursor();
        if (*at == '\0')
            break;
        // A '%' followed by a blank or the end of the line is no option and goes to the value
        // parser. Options hold for the values after them, so "%HEX 10. %DECIMAL 10." prints
        // "0A10".
        if (*at == '%' && at[1] != '\0' && !STR_IsBlank(at[1])) {
            ApplyOption(st, areaOutput, values == 0);
            continue;
        }
        // Values are parsed even when the command is not being executed, so that the cursor still
        // advances through the line. They are counted then too, which keeps the rule about options
        // before the first value the same in both cases.
        CBF_ParseValue(PAR_ANY_VALUE);
        if (!CBF_IsExecuting()) {
            ++values;
            continue;
        }
        line += ValueText(st.format, echo);
        // Options take effect here only when a value follows them, so a lone %ERROR at the end of
        // the line neither raises an error message nor changes the colour.
        error = error || (st.flags & OPT_ERROR);
        warning = warning || (st.flags & OPT_WARNING);
        // The line is written in a single colour, so the last value read under a colour option
        // decides it for the whole line.
        if (st.valueColour != 0)
            st.colour = st.valueColour;
        ++values;
        // Trimmed after each value, so that the text cannot keep growing in a long command. A line
        // that reaches 4200 characters is cut to 4199.
        if (line.size() >= kLineMax)
            line.resize(kLineMax - 1);
    }
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // STOP without values writes no line at all, whereas the other targets get an empty one.
    if (target == SCM_OUT_STOP && values == 0)
        return;
    if (areaOutput)
        WriteArea(st, line, error, warning);
    else
        WriteText(target, line, (st.flags & OPT_CONT) != 0);
}

void SCM_PrintToTarget(int target) { SCM_PrintValues(target); }

void SCM_PrintCommand(uint64_t target)
{
    // The step through the signed type keeps negative targets: a parameter with all 64 bits set
    // arrives as -1.
    SCM_PrintValues(int(int64_t(target)));
}

// ---------------------------------------------------------------------------
// PRINTF and SPRINTF.

namespace {

// One conversion together with the literal text that follows it, held as positions in the format
// string. Those positions are only meaningful for the string that ScanFormat was given.
struct Conversion {
    std::string flags;
    int width = -1;         // -1 none, -2 from the arguments
    int precisions[4] = {-1, -1, -1, -1}; // -1 none, -2 from the arguments
    int precisionCount = 0;
    int bits = 64;
    bool own = false;       // "!"
    char letter = 0;
    size_t literalEnd = 0;  // end of the literal text that follows
    size_t literalStart = 0;
};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

[[noreturn]] void InvalidSpecifier(const std::string &chars)
{
    MSG_SetArgument(chars.c_str());
    CBF_RaiseError("##CBF_INVALIDSPECIFIER");
}

// Splits the format into the leading literal and the conversions.
std::vector<Conversion> ScanFormat(const std::string &fmt, size_t &leadEnd)
{
    std::vector<Conversion> list;
    size_t i = 0;
    // npos means that no conversion has been found yet. If that is still so at the end, the whole
    // format is literal text.
    leadEnd = std::string::npos;
    while (i < fmt.size()) {
        if (fmt[i] != '%') {
            ++i;
            continue;
        }
        if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
            i += 2;
            continue;
        }
        // A new conversion ends the literal text of the one before it, or the leading text if it
        // is the first. Each conversion is first given the end of the format as its limit and is
        // corrected here when another follows.
        if (list.empty())
            leadEnd = i;
        else
            list.back().literalEnd = i;
        Conversion c;
        ++i;
        while (i < fmt.size() && std::strchr("-+ #0", fmt[i]) != nullptr) {
            if (c.flags.find(fmt[i]) == std::string::npos)
                c.flags += fmt[i];
            ++i;
        }
        if (i < fmt.size() && fmt[i] == '*') {
            c.width = -2;
            ++i;
        } else if (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
            c.width = 0;
            // The cap is applied after each digit, so the number cannot overflow however many
            // digits are written: the largest step is 4200 * 10 + 9.
            while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9')
                c.width = std::min(c.width * 10 + (fmt[i++] - '0'), int(kLineMax));
        }
        while (i < fmt.size() && fmt[i] == '.' && c.precisionCount < 4) {
            ++i;
            // A dot without digits means precision 0, as in C, and differs from -1, which stands
            // for no precision at all.
            int p = 0;
            if (i < fmt.size() && fmt[i] == '*') {
                p = -2;
                ++i;
            } else {
                while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9')
                    p = std::min(p * 10 + (fmt[i++] - '0'), int(kLineMax));
            }
            c.precisions[c.precisionCount++] = p;
        }
        size_t lengthStart = i;
        // The two-letter modifiers are tested first, because "hh" would otherwise be read as "h"
        // and leave an 'h' behind as the conversion letter. Note that a single 'l' selects 32 bits
        // here, while no modifier at all means 64.
        if (fmt.compare(i, 2, "hh") == 0)
            c.bits = 8, i += 2;
        else if (fmt.compare(i, 2, "ll") == 0)
            c.bits = 64, i += 2;
        else if (i < fmt.size() && fmt[i] == 'h')
            c.bits = 16, ++i;
        else if (i < fmt.size() && fmt[i] == 'l')
            c.bits = 32, ++i;
        else if (i < fmt.size() && std::strchr("Ljzt", fmt[i]) != nullptr)
            c.bits = 64, ++i;
        const bool hadLength = i > lengthStart;
        char next = i < fmt.size() ? fmt[i] : '\0';
        if (hadLength && !IsLetter(next) && next != '!')
            InvalidSpecifier(fmt.substr(i - 1, 2));
        if (next == '!') {
            c.own = true;
            ++i;
            next = i < fmt.size() ? fmt[i] : '\0';
        }
        // Also catches a format that ends inside a conversion, such as a single '%' at its end,
        // where next is the null character.
        if (!IsLetter(next))
            CBF_RaiseError("##cbf_serror");
        c.letter = next;
        ++i;
        c.literalStart = i;
        c.literalEnd = fmt.size();
        list.push_back(c);
        // "%%" is skipped above and does not count, so the eleventh real conversion raises the
        // error.
        if (int(list.size()) > kPrintfConversions)
            CBF_RaiseError("##cbf_tmitems");
    }
    if (leadEnd == std::string::npos)
        leadEnd = fmt.size();
    return list;
}

// Literal text with "%%" reduced to "%".
std::string Literal(const std::string &fmt, size_t from, size_t to)
{
    std::string s;
    for (size_t i = from; i < to && i < fmt.size(); ++i) {
        s += fmt[i];
        // The first '%' has been copied already, so skipping the second leaves one. The text
        // "50%%" becomes "50%".
        if (fmt[i] == '%' && i + 1 < to && fmt[i + 1] == '%')
            ++i;
    }
    return s;
}

enum Kind { K_FLOAT, K_INT, K_CHAR, K_POINTER, K_STRING, K_NONE, K_ADDRESS, K_RANGE, K_BINARY };

// After "!" only the letters A, R and y are known, and they are told apart by case. This is why
// "%!A" is an address while "%A" is a float.
Kind KindOf(const Conversion &c)
{
    if (c.own) {
        switch (c.letter) {
        case 'A':
            return K_ADDRESS;
        case 'R':
            return K_RANGE;
        case 'y':
            return K_BINARY;
        default:
            InvalidSpecifier(std::string("!") + c.letter);
        }
    }
    if (std::strchr("aAeEfFgG", c.letter))
        return K_FLOAT;
    if (std::strchr("diouxX", c.letter))
        return K_INT;
    switch (c.letter) {
    case 'c':
        return K_CHAR;
    case 'p':
        return K_POINTER;
    case 's':
        return K_STRING;
    case 'n':
        return K_NONE;
    default:
        InvalidSpecifier(std::string(1, c.letter));
    }
}

// The types the parser accepts for each kind have to agree with what Format reads from the result.
// Strings, for example, accept nothing else because Format takes value.s directly, and floats
// leave out addresses because FloatValue has no case for them.
uint32_t MaskOf(Kind k)
{
    const uint32_t num = PAR_BOOLEAN | PAR_BINARY | PAR_HEX | PAR_INTEGER | PAR_ASCII;
    switch (k) {
    case K_FLOAT:
        return num | PAR_FLOAT | PAR_TIME;
    case K_INT:
        return num | PAR_FLOAT | PAR_ADDRESS | PAR_TIME;
    case K_CHAR:
        return PAR_BINARY | PAR_HEX | PAR_INTEGER | PAR_ASCII;
    case K_POINTER:
        return PAR_ADDRESS;
    case K_STRING:
        return PAR_STRING;
    case K_ADDRESS:
    case K_RANGE:
        return PAR_ADDRESS | PAR_ADDRESSRANGE;
    case K_BINARY:
        return num | PAR_ADDRESS;
    default:
        return PAR_ANY_VALUE;
    }
}

// The integer value of the current result for integer conversions.
int64_t IntegerValue()
{
    const ParResult &r = PAR_Result;
    switch (r.type) {
    case PAR_FLOAT:
        return XF_ToInt64(&r.value.f);
    case PAR_ADDRESS:
        return int64_t(r.value.adr.address);
    case PAR_TIME:
        return r.value.t.time;
    default:
        return r.value.i;
    }
}

double FloatValue()
{
    const ParResult &r = PAR_Result;
    switch (r.type) {
    case PAR_FLOAT:
        return XF_ToDouble(&r.value.f);
    case PAR_TIME:
        // Scales ticks to a fraction: 12800000000 ticks give 1.0. IntegerValue, by contrast,
        // returns the bare tick count, so "%d" and "%f" show the same time differently.
        return double(r.value.t.time) * 7.8125e-11;
    default:
        return double(r.value.i);
    }
}

// The C library format of one conversion: its flags, width, precision,
// length modifier and letter.
std::string PrintfFormat(const Conversion &c, int width, int precision, const char *length, char letter)
{
    std::string s = "%" + c.flags;
    // Negative values mean "none" and are left out, including a negative width or precision that
    // came from an argument.
    if (width >= 0)
        s += std::to_string(width);
    if (precision >= 0)
        s += "." + std::to_string(precision);
    return s + length + letter;
}

// Pads with blanks on the left, or on the right with the '-' flag. A text longer than the width is
// never cut.
std::string Pad(std::string s, const Conversion &c, int width)
{
    if (width > int(s.size())) {
        if (c.flags.find('-') != std::string::npos)
            s.append(size_t(width) - s.size(), ' ');
        else
            s.insert(0, size_t(width) - s.size(), ' ');
    }
    return s;
}

// Formats one conversion from the current result.
std::string Format(const Conversion &c, Kind kind, int width, const int *prec)
{
    // The room covers the capped width and precision plus the digits before the point: 1e308 with
    // "%.4200f" needs 309 + 1 + 4200 characters, well within 8464.
    std::vector<char> buf(kLineMax * 2 + 64);
    const int p0 = prec[0];
    switch (kind) {
    case K_FLOAT: {
        char letter = c.letter == 'F' ? 'f' : c.letter;
        std::snprintf(buf.data(), buf.size(), PrintfFormat(c, width, p0, "", letter).c_str(), FloatValue());
        return buf.data();
    }
    case K_INT:
    case K_POINTER: {
        uint64_t v = uint64_t(IntegerValue());
        int bits = kind == K_POINTER ? 64 : c.bits;
        // Cuts the value to the size of the length modifier. The test for 64 is needed because
        // shifting a 64-bit number by 64 is undefined.
        if (bits < 64)
            v &= (uint64_t(1) << bits) - 1;
        char letter = c.letter == 'i' ? 'd' : (kind == K_POINTER ? 'x' : c.letter);
        Conversion cc = c;
        if (kind == K_POINTER && cc.flags.find('#') == std::string::npos)
            cc.flags += '#';
        if (letter == 'd') {
            int64_t s = int64_t(v);
            // Extends the sign again after the cut. With "%hhd", 200 is 0xC8, its bit 7 is set,
            // and the result is -56; "%hhu" takes the other branch and prints 200.
            if (bits < 64 && (v >> (bits - 1)) & 1)
                s = int64_t(v | ~((uint64_t(1) << bits) - 1));
            // The value is always passed as a 64-bit argument, so the modifier given to the C
            // library must be "ll" whatever the script's format said.
            std::snprintf(buf.data(), buf.size(), PrintfFormat(cc, width, p0, "ll", 'd').c_str(), (long long)s);
        } else {
            std::snprintf(buf.data(), buf.size(), PrintfFormat(cc, width, p0, "ll", letter).c_str(), (unsigned long long)v);
        }
        return buf.data();
    }
    case K_CHAR:
        std::snprintf(buf.data(), buf.size(), PrintfFormat(c, width, -1, "", 'c').c_str(), int(uint8_t(IntegerValue())));
        return buf.data();
    case K_STRING: {
        std::string s(PAR_Result.value.s, STR_LengthBounded(PAR_Result.value.s, PAR_STRING_MAX));
        std::snprintf(buf.data(), buf.size(), PrintfFormat(c, width, p0, "", 's').c_str(), s.c_str());
        return buf.data();
    }
    case K_NONE:
        return std::string();
    case K_ADDRESS:
    case K_RANGE: {
        const ParResult &r = PAR_Result;
        uint64_t start = r.type == PAR_ADDRESS ? r.value.adr.address : r.value.adrr.elemente[0].address;
        const bool hash = c.flags.find('#') != std::string::npos;
        // The last number's precision is the first one given.
        int digits = p0 > 0 ? p0 : 1;
        char tmp[40];
        std::snprintf(tmp, sizeof tmp, "%0*" PRIX64, digits, start);
        std::string s = std::string(hash ? "0x" : "") + tmp;
        if (kind == K_RANGE) {
            // A single address counts as a range of one, with its end equal to its start: 100 with
            // "%.4!R" prints "0100--0100".
            uint64_t end = r.type == PAR_ADDRESSRANGE && r.value.adrr.elnumber >= 2 ? r.value.adrr.elemente[1].address
                                                                                   : start;
            std::snprintf(tmp, sizeof tmp, "%0*" PRIX64, digits, end);
            s += std::string("--") + (hash ? "0x" : "") + tmp;
        }
        return Pad(s, c, width);
    }
    case K_BINARY: {
        uint64_t v = uint64_t(IntegerValue());
        if (c.bits < 64)
            v &= (uint64_t(1) << c.bits) - 1;
        std::string digits = BinaryDigits(v, p0 > 0 ? p0 : 1);
        std::string prefix = c.flags.find('#') != std::string::npos && v != 0 ? "0y" : "";
        // Zero fill goes between prefix and digits, as in C, and is dropped when a precision or
        // '-' is given. The value 5 with "%#010!y" has the prefix "0y" and three digits, so five
        // zeros are added and the result is "0y00000101".
        if (p0 < 0 && c.flags.find('0') != std::string::npos && c.flags.find('-') == std::string::npos &&
            width > int(prefix.size() + digits.size()))
            digits.insert(0, size_t(width) - prefix.size() - digits.size(), '0');
        return Pad(prefix + digits, c, width);
    }
    }
    return std::string();
}

} // namespace

void SCM_PrintfCommand(uint64_t sprintf)
{
    SCM_ControlStatement = 1;
    std::string target;
    if (sprintf) {
        CBF_SkipBlanks();
        CBF_PushPlaceholder(" <macro> ", nullptr);
        const char *line = CBF_Line();
        int at = CBF_Cursor();
        int end = at;
        while (line[end] != '\0' && !STR_IsBlank(line[end]))
            ++end;
        target.assign(line + at, line + end);
        if (target.empty())
            RaiseAt(at, "##cbf_morearg");
        // The name is checked in full before any other argument is read. The '&' counts towards
        // the 127 characters but is left out of the check for invalid names.
        if (target[0] != '&')
            RaiseAt(at, "##scm_notmacro");
        if (target.size() > 127 || SCM_IsInvalidMacroName(target.c_str() + 1))
            RaiseAt(at, "##scm_invmacro");
        CBF_SetCursor(end);
    }
    PrintState st;
    for (;;) {
        CBF_SkipBlanks();
        const char *at = CBF_Line() + CBF_Cursor();
        // Only PRINTF takes options before the format string; with SPRINTF a '%' here goes to the
        // value parser.
        if (sprintf || *at != '%')
            break;
        ApplyOption(st, true, true);
    }
    CBF_ParseTypedValue(PAR_STRING, "<formatstring>");
    // The format must be copied, because reading the first argument overwrites PAR_Result.
    std::string fmt(PAR_Result.value.s, STR_LengthBounded(PAR_Result.value.s, PAR_STRING_MAX));
    size_t leadEnd = 0;
    std::vector<Conversion> list = ScanFormat(fmt, leadEnd);
    std::string out = Literal(fmt, 0, leadEnd);
    for (Conversion &c : list) {
        Kind kind = KindOf(c);
        int width = c.width;
        int prec[4];
        std::copy(std::begin(c.precisions), std::end(c.precisions), prec);
        // Arguments are taken in the order width, precisions, value, as in C: "%*.*f" reads three
        // of them. The cap is applied in 64 bits before the result is narrowed to int.
        if (width == -2) {
            CBF_ParseTypedValue(PAR_BINARY | PAR_HEX | PAR_INTEGER, " <width> ");
            width = int(std::min<int64_t>(PAR_Result.value.i, int64_t(kLineMax)));
        }
        for (int k = 0; k < c.precisionCount; ++k)
            if (prec[k] == -2) {
                CBF_ParseTypedValue(PAR_BINARY | PAR_HEX | PAR_INTEGER, " <precision> ");
                prec[k] = int(std::min<int64_t>(PAR_Result.value.i, int64_t(kLineMax)));
            }
        // Every conversion takes a value, even "%n", which prints nothing.
        CBF_ParseTypedValue(MaskOf(kind), " <value> ");
        // Once the text is full, the remaining arguments are still parsed, so that the command is
        // read to its end, but they are no longer formatted.
        if (CBF_IsExecuting() && out.size() < kLineMax)
            out += Format(c, kind, width, prec) + Literal(fmt, c.literalStart, c.literalEnd);
    }
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    if (out.size() > kLineMax)
        out.resize(kLineMax);
    if (sprintf) {
        // SPRINTF ends here, so its text goes to the macro alone and no area is touched.
        SCM_SetMacro(target.c_str(), out);
        return;
    }
    if (st.valueColour != 0)
        st.colour = st.valueColour;
    WriteArea(st, out, (st.flags & OPT_ERROR) != 0, (st.flags & OPT_WARNING) != 0);
}
