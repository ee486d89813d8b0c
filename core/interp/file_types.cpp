// The file-type table: per file type the name pattern (its extension is the
// type's default extension), the command that opens such a file when it is
// dropped onto the command line, and the text of file dialogs. Instrument
// modules and SETUP commands change it at run time. Also the small number
// scanner of file views and text parsers.
#include "core/interp/cbf.h"
#include "core/interp/file.h"
#include "core/interp/str.h"

#include <cstring>
#include <string>

namespace {

// Keeps one row per file type and answers lookups by type number, the index shared by the table,
// the run-time commands, their flags and the last-name buffers. Setters overwrite a row's pattern
// in place but keep a new command beside the table, and CommandOf picks between the two. A dropped
// file is tried against the patterns in table order, and the command found goes onto the command
// line with the quoted name. Type numbers out of range yield an empty string or null and are
// ignored by the setters. The number scanner shares nothing with the table and only remembers its
// last radix.
constexpr size_t kPatternSize = 24;
// The longest pattern built with this is "*." plus 9 characters and the terminator, 12 bytes,
// which fits kPatternSize.
constexpr size_t kExtensionMax = 9; // characters after the '.'

struct FileTypeRow {
    char pattern[kPatternSize];
    const char *command;
    const char *description;
};

// Rows by file type; a command of this system or none.
FileTypeRow g_types[FILE_TYPE_COUNT] = {
    {"", "Data.LOAD", nullptr},
    {"", "", nullptr},
    {"*.log", "TYPE", "Log File"},
    {"*.log", "TYPE", nullptr},
    {"*.cmm", "CD.DO", "Store Setting in SCRIPTUM Script"},
    {"*.cmm", "CD.DO", "SCRIPTUM"},
    {"*.ad", "", nullptr},
    {"*.lst", "TYPE", "Default print-to-file output"},
    {"*.ts", "", nullptr},
    {"*.bak", "DUMP", "Backup"},
    {"*.asm", "TYPE", nullptr},
    {"*.ps", "", nullptr},
    {"*.bnk", "", nullptr},
    {"*.per", "PER", "Peripheral Descripton"},
    {"*.tad", "", "Timing Analyzer Data"},
    {"*.tap", "EDIT", "Timing Analyzer Trigger Program"},
    {"*.pat", "EDIT", "Stimulation Pattern Program"},
    {"*.pac", "", nullptr},
    {"*.acd", "", nullptr},
    {"*.men", "MENU.Program", "Menu Descripton"},
    {"*.dlg", "DIALOG.Program", "Dialog Descripton"},
    {"", "", nullptr},
    {"*.pdf", "HELP.PDF", "Portable Document Format"},
    {"*.hlp", "", nullptr},
    {"*.bin", "", nullptr},
    {"*.rts", "", nullptr},
    {"*.octl", "", nullptr},
    {"*.rbf", "", nullptr},
    {"*.dll", "", nullptr},
    {"*.xml", "TYPE", nullptr},
    {"*/demo/*/kernel/*.kv7", "", nullptr},
    {"*.elf", "", nullptr},
    {"*.ort*", "", nullptr},
    {"*.kv7", "", "KAVRIX7 file"},
    {"*.txt", "EDIT", "Plain Text"},
    {"*.bsdl", "", nullptr},
    {"*.cba", "", nullptr},
    {"*.perf", "", nullptr},
    {"*.csv", "TYPE", "Comma Separated Values"},
    {"*.html", "TYPE", nullptr},
    {"*.lua", "", nullptr},
    {"*.jam", "", "JAM STAPL file"},
    {"*.jbc", "", "Jam Byte-Codec File"},
    {"*.svf", "", "Serial Vector Format"},
    {"*.c", "EDIT", nullptr},
    {"*.cpp", "EDIT", nullptr},
    {"*.h", "EDIT", nullptr},
    {"*.bit", "", nullptr},
    {"*.arti", "", nullptr},
    {"", "", nullptr},
};

std::string g_commands[FILE_TYPE_COUNT]; // commands set at run time
// The name typed last for a file argument of each type (the "<file>"
// placeholder's history buffer).
char g_lastNames[FILE_TYPE_COUNT][FILE_PATH_MAX];
// A separate flag, because an empty command is a valid setting: it hides the table's command
// instead of falling back to it.
bool g_commandSet[FILE_TYPE_COUNT] = {};

// Callers check the range first. A pointer to a run-time command holds only until that type's
// command is set again.
const char *CommandOf(int type)
{
    return g_commandSet[type] ? g_commands[type].c_str() : g_types[type].command;
}

int g_lastRadix = 10;

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

char *CBF_FileTypeLastName(int type)
{
    return type >= 0 && type < FILE_TYPE_COUNT ? g_lastNames[type] : nullptr;
}

// Compares addresses, not text: a buffer from CBF_FileTypeLastName is recognised, while a copy of
// the same name yields -1.
int CBF_FileTypeOfLastName(const char *buffer)
{
    for (int type = 0; type < FILE_TYPE_COUNT; ++type)
        if (buffer == g_lastNames[type])
            return type;
    return -1;
}

// The result includes the dot and points into the row, so "*.lst" gives ".lst" and a later
// CBF_SetFileTypeExtension for the type changes it.
const char *FILE_TypeExtension(int type)
{
    if (type < 0 || type >= FILE_TYPE_COUNT)
        return "";
    const char *dot = FILE_FindExtension(g_types[type].pattern);
    if (dot == nullptr || std::strlen(dot + 1) >= 10)
        return "";
    return dot;
}

const char *FILE_TypeBaseName(int type)
{
    if (type < 0 || type >= FILE_TYPE_COUNT)
        return "";
    return FILE_BaseName(g_types[type].pattern);
}

const char *FILE_TypeDescription(int type)
{
    if (type < 0 || type >= FILE_TYPE_COUNT || g_types[type].description == nullptr)
        return "";
    return g_types[type].description;
}

const char *FILE_TypePattern(int type)
{
    return type < 0 || type >= FILE_TYPE_COUNT ? "" : g_types[type].pattern;
}

const char *FILE_TypeCommand(int type)
{
    return type < 0 || type >= FILE_TYPE_COUNT ? "" : CommandOf(type);
}

void CBF_SetFileTypeExtension(int type, const char *name)
{
    if (type < 0 || type >= FILE_TYPE_COUNT)
        return;
    // Emptied before the name is read, so name must not point into this same pattern. A null name
    // or one without an extension leaves the type with no pattern, and dropped files then skip it.
    char *pattern = g_types[type].pattern;
    pattern[0] = '\0';
    const char *dot = name != nullptr ? FILE_FindExtension(name) : nullptr;
    if (dot == nullptr)
        return;
    // A longer extension is cut, not refused: "x.abcdefghijkl" becomes "*.abcdefghi".
    size_t n = std::strlen(dot + 1);
    if (n > kExtensionMax)
        n = kExtensionMax;
    std::memcpy(pattern, "*.", 2);
    std::memcpy(pattern + 2, dot + 1, n);
    pattern[2 + n] = '\0';
}

// Null counts as an empty command and does not bring back the table's default.
void CBF_SetFileTypeCommand(int type, const char *command)
{
    if (type < 0 || type >= FILE_TYPE_COUNT)
        return;
    g_commands[type] = command != nullptr ? command : "";
    g_commandSet[type] = true;
}

void CBF_DropOnCommandLine(const char *text, bool isFile)
{
    std::string line = CBF_TypedText();
    if (isFile) {
        // The name with '/' separators, for matching only.
        char match[FILE_PATH_MAX];
        STR_CopyBounded(match, text, sizeof match);
        const char sep = FILE_Conventions().separator;
        for (char *c = match; *c != '\0'; ++c)
            if (sep != 0 && *c == sep)
                *c = '/';
        const bool caseSensitive = !FILE_Conventions().caseInsensitive;
        const char *command = "";
        // The first matching row wins, so row order matters: "*.log" and "*.cmm" each stand in two
        // rows and the lower type number supplies the command. Rows without a pattern are passed
        // over.
        for (int type = 0; type < FILE_TYPE_COUNT; ++type)
            if (g_types[type].pattern[0] != '\0' &&
                STR_WildcardMatch(match, g_types[type].pattern, caseSensitive) == 0) {
                command = CommandOf(type);
                break;
            }
        // Type 0 is the fallback both for a name that matches no row and for a matching row
        // without a command; with the table's defaults an "*.elf" file gets "Data.LOAD".
        if (command[0] == '\0')
            command = CommandOf(0);
        char quoted[FILE_PATH_MAX + 3] = {};
        STR_CopyQuoted(quoted, text);
        line = std::string(command) + " " + quoted;
    } else {
        line += text;
    }
    // The cast keeps bytes from 0x80 up above ' ' where char is signed, so a line ending in a
    // non-ASCII letter also gets its separating blank.
    if (!line.empty() && uint8_t(line.back()) > ' ')
        line += ' ';
    CBF_SetCommandText(line.c_str());
}

// Without digits the result is 0, and the cursor still moves past leading blanks. A value beyond
// 64 bits wraps around.
uint64_t STR_ScanNumber(const char **cursor, int base)
{
    const char *p = *cursor;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (base == 0)
        base = 16;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    // Looks ahead over the digits for a dot, since the base must be known before the first digit
    // is added. With base 16, "100." yields 100 while "100" yields 256.
    const char *q = p;
    while (DigitValue(*q) >= 0)
        ++q;
    if (*q == '.')
        base = 10;
    g_lastRadix = base;
    uint64_t value = 0;
    for (;; ++p) {
        // A digit too large for the base ends the number: "12AB" in base 10 gives 12 and leaves
        // the cursor on "AB".
        const int d = DigitValue(*p);
        if (d < 0 || d >= base)
            break;
        value = value * uint64_t(base) + uint64_t(d);
    }
    // The dot is consumed only when a blank or the end follows; after "12.5" the cursor stays on
    // the dot.
    if (*p == '.' && (p[1] == ' ' || p[1] == '\t' || p[1] == '\0'))
        ++p;
    *cursor = p;
    return value;
}

int STR_LastScanRadix()
{
    return g_lastRadix;
}

// The path buffer must hold FILE_PATH_MAX bytes. "report" with the "*.lst" type becomes
// "report.lst"; an empty path or one that has an extension stays as it is.
void FILE_AddTypeExtension(char *path, int type)
{
    const char *extension = FILE_TypeExtension(type);
    if (extension[0] == '\0' || path[0] == '\0' || FILE_FindExtension(path) != nullptr)
        return;
    STR_AppendBounded(path, extension, FILE_PATH_MAX);
}
