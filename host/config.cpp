// What the program is told at start: the command line (argument groups,
// comma forms, recovered quotes), the system directories fixed from the
// environment (texts end with '/' on this system), and the configuration
// file: where it is found, its lines with comments and substitutions,
// $INCLUDE, the section headers that pick Drivertable rows, and the
// configuration-line requests that hand each section's lines to its driver.
// Every error ends the program; no partial configuration is used.
#include "host/hostfw.h"

#include "core/interp/str.h"
#include "host/platform/platform.h"
#include "link/host/qbx_host.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

// Builds the program's start-up state in two stages. HOST_ParseCmdLine sorts the arguments into
// groups; HOST_LoadConfig then takes the substitution arguments from those groups, fixes HOST_Dirs
// and reads the configuration file. Each section header selects a row of Drivertable, and the
// lines below it, up to an empty line, go to that row's driver. The command line must therefore be
// parsed first, and ConfigArgs must be set before any line is read. HOST_SectionRows remembers the
// rows that servers took, which later headers and the final remote step consult.
CmdLineGroup HOST_PlainGroup, HOST_ToolkitGroup, HOST_ConfigGroup, HOST_StartupGroup;

namespace {

bool EnclosedIn(const std::string &text, char quote)
{
    return text.size() >= 2 && text.front() == quote && text.back() == quote;
}

// The upper-case letter is computed from the lower-case one, so callers must pass 'a' to 'z'. Text
// after the letter is not examined and may be an attached value.
bool StartsWithOption(const std::string &arg, char lower)
{
    return arg.size() >= 2 && arg[0] == '-' && (arg[1] == lower || arg[1] == char(lower - 'a' + 'A'));
}

// Finds each argument in the raw text and keeps the double quotes it was
// written with; argument splitting has removed them.
void RecoverQuotes(std::vector<std::string> &copy, const std::vector<std::string> &args, const char *raw)
{
    // A backslash directly before a double quote is dropped, so that an escaped quote in the raw
    // text compares equal to the plain quote in the split argument.
    std::string work;
    for (const char *p = raw; *p; ++p)
        if (!(p[0] == '\\' && p[1] == '"'))
            work += *p;
    size_t pos = 0;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg.empty())
            continue;
        pos = std::min(pos, work.size());
        size_t len = arg.size();
        // Single quotes survive splitting. If the raw text holds the same words in double quotes
        // further on, that form is taken; otherwise the argument stays as it is and only the
        // position advances.
        if (EnclosedIn(arg, '\'')) {
            std::string quoted = '"' + arg.substr(1, len - 2) + '"';
            size_t found = work.find(quoted, pos);
            if (found != std::string::npos) {
                copy[i] = quoted;
                pos = found + quoted.size();
            } else {
                size_t plain = work.find(arg, pos);
                pos = (plain != std::string::npos ? plain : pos) + len + 2;
            }
            continue;
        }
        size_t found = work.find(arg, pos);
        // Only quotes around the complete argument are restored. For a"b c" the argument is ab c,
        // which does not occur in the raw text, so it stays without quotes.
        if (arg[0] != '"' && found != std::string::npos && found > 0 && work[found - 1] == '"' &&
            (found == 1 || work[found - 2] == ' ') && found + len < work.size() && work[found + len] == '"' &&
            (found + len + 1 == work.size() || work[found + len + 1] == ' ')) {
            copy[i] = '"' + arg + '"';
            pos = found + len + 1;
            continue;
        }
        // When the argument is not found, the position still advances by its length and one blank
        // as an estimate; the clamp at the loop's top keeps that inside the text.
        pos = (found != std::string::npos ? found : pos) + len + 1;
    }
}

[[noreturn]] void ShowUsage(const std::string &program)
{
    std::string text = "\n" + program +
                       " [<-option> <filename> <arguments>] [<-option> <filename> <arguments>]\n\n"
                       "   Available options:\n"
                       "   -c Define KV7 configuration file. Default               : config.kv7 \n"
                       "   -s Define KV7 startup script.     Default (if available): kv7.cmm\n"
                       "   -? This output. \n"
                       "   -h This output. \n";
    // The box is the fallback for a program with no console to print to. Drivers are shut down
    // before the process ends, here as in CheckGroupSize.
    if (!HOST_AttachConsolePrint(text.c_str()))
        host::HOST_WarningBox(text.c_str());
    HOST_ExitDrivers(0);
    HOST_ProcessExit(0);
}

void CheckGroupSize(const CmdLineGroup &group)
{
    if (group.Count() <= HOST_MAX_GROUP_ENTRIES)
        return;
    std::fprintf(stderr, "\n\nError: Max. number of (%d) arguments per option exceeded!\n",
                 HOST_MAX_GROUP_ENTRIES - 2);
    HOST_ExitDrivers(2);
    HOST_ProcessExit(2);
}

// Step 4: the quotes each entry is handed on with.
void FinalQuoting(CmdLineGroup &group, bool configGroup, bool startupGroup, bool haveRaw)
{
    for (int i = 1; i < group.Count(); ++i) {
        std::string &entry = group.entries[size_t(i)];
        // Without the raw text the quotes cannot be judged, so the name is left alone. With it,
        // one enclosing pair is removed: "my dir/a.kv7" is opened as my dir/a.kv7.
        if (configGroup && i == 1) {
            // A file name, opened as it stands: never given quotes.
            if (haveRaw && entry.size() > 1 && (EnclosedIn(entry, '\'') || EnclosedIn(entry, '"')))
                entry = entry.substr(1, entry.size() - 2);
            continue;
        }
        if (startupGroup && i == 1 && entry.size() > 3 && EnclosedIn(entry, '\'') &&
            std::isalpha(static_cast<unsigned char>(entry[1])) && entry[2] == ':') {
            entry = '"' + entry.substr(1, entry.size() - 2) + '"';
            continue;
        }
        if (EnclosedIn(entry, '"'))
            continue;
        // Entries already in double quotes were passed over above, so no entry receives a second
        // pair.
        if (entry.empty() || entry.find_first_of(" \t") != std::string::npos)
            entry = '"' + entry + '"';
    }
}

} // namespace

void HOST_ResetCmdLine()
{
    HOST_PlainGroup = HOST_ToolkitGroup = HOST_ConfigGroup = HOST_StartupGroup = CmdLineGroup{};
}

void HOST_ParseCmdLine(int argc, char **argv, const char *raw, int)
{
    HOST_ResetCmdLine();
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i] ? argv[i] : "");
    // Even with no arguments at all the groups get a program name, so entry 0 can be relied on.
    std::string program = args.empty() ? std::string("kv7") : args[0];
    // Options are compared against args, since a restored quote in front would hide the leading
    // '-' or comma.
    std::vector<std::string> copy = args; // receives the re-quoted forms
    HOST_PlainGroup.entries = {program};
    HOST_ToolkitGroup.entries = {program};
    if (raw)
        RecoverQuotes(copy, args, raw);

    CmdLineGroup *current = &HOST_PlainGroup;
    bool bothGroups = false;
    bool haveConfig = false, haveStartup = false;
    const size_t n = args.size();
    for (size_t i = 1; i < n; ++i) {
        const std::string &arg = args[i];
        bool hasNext = i + 1 < n;

        // Consumes its value too, so that a value such as -c is not read as an option.
        if (arg == "-session" && hasNext) {
            HOST_ToolkitGroup.entries.push_back(arg);
            HOST_ToolkitGroup.entries.push_back(args[++i]);
            continue;
        }
        if (arg == "-synchronous") {
            HOST_ToolkitGroup.entries.push_back(arg);
            continue;
        }

        if (StartsWithOption(arg, 'c') && !haveConfig && (arg.size() > 2 || hasNext)) {
            std::string name = arg.size() > 2 ? arg.substr(2) : copy[++i];
            haveConfig = true;
            HOST_ConfigGroup.entries = {program, name};
            current = &HOST_ConfigGroup;
            size_t comma = name.find(',');
            // A script found here makes the start-up group the current one, so the arguments after
            // it belong to the script first. For -c a.kv7,go.cmm 5 the start-up group ends as
            // program, go.cmm, 5 and the configuration group as program, a.kv7, 5.
            if (!haveStartup && comma != std::string::npos) {
                std::string script = name.substr(comma + 1);
                HOST_ConfigGroup.entries[1] = name.substr(0, comma);
                if (script.empty() && i + 1 < n) {
                    script = copy[++i];
                    HOST_ConfigGroup.entries.push_back(script);
                }
                if (!script.empty()) {
                    haveStartup = true;
                    HOST_StartupGroup.entries = {program, script};
                    current = &HOST_StartupGroup;
                    bothGroups = true;
                }
            }
            continue;
        }

        bool dashS = StartsWithOption(arg, 's');
        bool comma = !arg.empty() && arg[0] == ',';
        // Once a script is known, a further -s or a leading comma is an ordinary argument.
        if ((dashS || comma) && !haveStartup) {
            std::string rest = arg.substr(dashS ? 2 : 1);
            if (comma && rest == ",")
                rest.clear();
            if (!rest.empty() || hasNext) {
                std::string script = rest.empty() ? copy[++i] : rest;
                haveStartup = true;
                HOST_StartupGroup.entries = {program, script};
                current = &HOST_StartupGroup;
                if (comma) {
                    if (!haveConfig) {
                        haveConfig = true;
                        // HOST_OpenConfigFile reads the empty name as "none given" and goes on to
                        // the environment and the default file.
                        HOST_ConfigGroup.entries = {program, ""};
                    } else if (HOST_ConfigGroup.Count() == 2) {
                        HOST_ConfigGroup.entries.push_back(script);
                    }
                    bothGroups = true;
                } else if (HOST_ConfigGroup.Count() >= 3) {
                    std::string &last = HOST_ConfigGroup.entries.back();
                    if (!last.empty() && last.back() == ',' && !(last.size() >= 2 && last[last.size() - 2] == ','))
                        last.pop_back();
                }
                continue;
            }
        }

        // Help is reached only by an argument that no option above has consumed: in -c -h the file
        // name is -h.
        if (arg == "-?" || arg == "-h" || arg == "-H")
            ShowUsage(program);

        current->entries.push_back(copy[i]);
        CheckGroupSize(*current);
        if (bothGroups && current != &HOST_ConfigGroup) {
            HOST_ConfigGroup.entries.push_back(copy[i]);
            CheckGroupSize(HOST_ConfigGroup);
        }
    }

    FinalQuoting(HOST_PlainGroup, false, false, raw != nullptr);
    FinalQuoting(HOST_ToolkitGroup, false, false, raw != nullptr);
    FinalQuoting(HOST_ConfigGroup, true, false, raw != nullptr);
    FinalQuoting(HOST_StartupGroup, false, true, raw != nullptr);
}


// ---- System directories -----------------------------------------------------

HostDirectories HOST_Dirs;

namespace {

// Accepts both separators, so directory texts written in either style are recognised.
bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// A directory from an environment variable, expanded; a text that does not
// fit ends the program with the message.
bool ExpandFromEnv(std::string *target, const char *variable, const char *tooLong)
{
    auto value = PLAT_GetEnv(variable);
    if (!value)
        return false;
    if (!HOST_ExpandDirectory(target, *value))
        HOST_FatalError(tooLong);
    // True means that the variable exists, not that it holds a directory: an empty text expands to
    // an empty target. Callers that need a directory test for that as well.
    return true;
}

} // namespace

// A prefix stands for a directory already in HOST_Dirs: ~/ the program's, ~~/ the system's, ./ the
// working one. With the working directory /home/u/, ./tmp gives /home/u/tmp/. An empty text stays
// empty instead of becoming the root. On a result of HOST_DIR_LIMIT characters or more, false is
// returned and the target keeps its old value.
bool HOST_ExpandDirectory(std::string *target, const std::string &text)
{
    std::string result;
    if (text.size() >= 2 && text[0] == '~' && IsSeparator(text[1]))
        result = HOST_Dirs.program + text.substr(2);
    else if (text.size() >= 3 && text[0] == '~' && text[1] == '~' && IsSeparator(text[2]))
        result = HOST_Dirs.system + text.substr(3);
    else if (text.size() >= 2 && text[0] == '.' && IsSeparator(text[1]))
        result = HOST_Dirs.working + text.substr(2);
    else
        result = text;
    if (!result.empty() && result.back() != '/')
        result += '/';
    if (result.size() >= HOST_DIR_LIMIT)
        return false;
    *target = result;
    return true;
}

// Walks up from the program's directory and accepts the place only if the path goes on there with
// exactly bin and a separator. /opt/kv7/bin/pc/ goes back over pc and bin and gives /opt/kv7/; a
// directory named bin64 there gives an empty result.
std::string HOST_DeriveSystemDirectory(const std::string &programDir)
{
    if (programDir.empty())
        return std::string();
    std::string_view path(programDir);
    if (IsSeparator(path.back()))
        path.remove_suffix(1);
    // An application bundle keeps the program three levels deeper.
    int walk = programDir.find(".app/Contents/MacOS/") != std::string::npos ? 5 : 2;
    size_t pos = path.size();
    for (int i = 0; i < walk; ++i) {
        // At position 0 nothing is left to search, and pos - 1 would wrap round to a search of the
        // whole path.
        size_t found = pos == 0 ? std::string_view::npos : path.find_last_of("/\\", pos - 1);
        if (found == std::string_view::npos)
            return std::string();
        pos = found;
    }
    std::string_view component = path.substr(pos + 1);
    if (component.size() >= 4 && component.substr(0, 3) == "bin" && IsSeparator(component[3]))
        return std::string(path.substr(0, pos + 1));
    return std::string();
}

// The order matters: the working directory is the fallback for the program's, the program's is
// needed to derive the system's, and the variables expanded later may refer to all three. Starting
// from a fresh HostDirectories keeps a second call free of old values.
void HOST_InitDirectories()
{
    HostDirectories &dirs = HOST_Dirs;
    dirs = HostDirectories{};

    dirs.working = PLAT_CurrentDirectory();
    if (!dirs.working.empty() && dirs.working.back() != '/')
        dirs.working += '/';
    dirs.programFile = PLAT_ProgramFile();
    size_t slash = dirs.programFile.find_last_of('/');
    dirs.program = slash == std::string::npos ? dirs.working : dirs.programFile.substr(0, slash + 1);

    if (ExpandFromEnv(&dirs.system, "KV7SYS", "KV7SYS too long"))
        dirs.systemOrigin = "derived from environment variable";
    // The environment has priority; the executable's path is tried only when it gave nothing. If
    // both fail, the system directory stays empty.
    if (dirs.system.empty() && !dirs.program.empty()) {
        dirs.system = HOST_DeriveSystemDirectory(dirs.program);
        if (!dirs.system.empty())
            dirs.systemOrigin = "derived from executable path";
    }

    ExpandFromEnv(&dirs.firmware, "KV7SYSFCC", "KV7SYSFCC too long");
    ExpandFromEnv(&dirs.firmwareCpu, "KV7SYSFCCCPU", "KV7SYSFCCCPU too long");

    // The first variable with a directory wins. One that is empty does not end the search, and the
    // platform's own path is the last resort.
    for (const char *variable : {"KV7TMP", "TEMP", "TMP"})
        if (ExpandFromEnv(&dirs.temp, variable, "KV7TMP too long") && !dirs.temp.empty())
            break;
    if (dirs.temp.empty())
        dirs.temp = PLAT_SystemTempPath();

    ExpandFromEnv(&dirs.help, "KV7HELP", "KV7HELP too long");
    if (auto id = PLAT_GetEnv("KV7ID"))
        dirs.id = id->substr(0, HOST_ID_LENGTH);

    // The 8 is the length of KAVRIX7/ appended below, counted beforehand so that the finished path
    // also stays under HOST_DIR_LIMIT.
    if (auto appData = PLAT_GetEnv("APPDATA")) {
        std::string expanded;
        if (!HOST_ExpandDirectory(&expanded, *appData) ||
            expanded.size() + 8 >= HOST_DIR_LIMIT)
            HOST_FatalError("User application data path invalid or too long");
        if (!expanded.empty())
            dirs.appData = expanded + "KAVRIX7/";
    }
}


// ---- Configuration file -----------------------------------------------------

std::vector<std::string> ConfigArgs;
// The name as it was opened, with a comma added by HOST_LoadConfig when there is a start-up group.
std::string HOST_ConfigFileName;

namespace {

// The result is empty if the file cannot be opened; callers test it to choose a fallback or an
// error.
PlatFile OpenForReading(const std::string &name)
{
    return PlatFile(std::fopen(name.c_str(), "r"));
}

// A configuration line as an error shows it: bytes that are not printable
// ASCII become \xNN, so a stray control byte never reaches the terminal.
std::string PrintableLine(const std::string &line)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : line) {
        // Plain char may be signed; without the cast a byte such as 0xE4 would be negative and
        // index outside the digits. It is shown as \xE4.
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    return out;
}

// The fatal exits of the reader: texts of the section table go through the
// fatal message, everything that names a line through the fatal error box.
[[noreturn]] void FatalLine(const std::string &line, const char *what)
{
    HOST_FatalErrorExit(PrintableLine(line) + what);
}

// What a header does: selects or creates its row. Returns the row; sets
// *valueTaken when the header consumed its value itself.
using SectionAction = int (*)(const char *value, const std::string &line, bool *valueTaken);

struct SectionKeyword {
    const char *keyword; // matched by HOST_MatchKeyword, case-sensitive
    SectionAction action;
};

// Never returns a negative row, so callers can index Drivertable at once. The row is not reserved
// here; the caller has to fill it before the next search.
int FreeRowOr(const char *noSpaceText)
{
    int row = HOST_FindFreeDriverSlot();
    if (row < 0)
        HOST_FatalError(noSpaceText);
    return row;
}

// A header that takes a free row of 10..29 for itself (printer, servers).
struct ServerSection {
    const char *rowName;       // the row's name
    uint64_t data;             // the row's data word: the server instance
    int HostSectionRows::*row; // where the row is kept; null: nowhere
    const char *onlyOneText;   // non-null: a second such header ends the program
    const char *noSpaceText;   // when no row is free
};

constexpr ServerSection kPrinter = {
    .rowName = "printer", .data = 0, .row = nullptr, .onlyOneText = nullptr,
    .noSpaceText = "No space in Drivertable left for Printer"};
// The TCP server's driver is not part of this program yet: the row stays
// without a handler and the header ends as " (no such driver)".
constexpr ServerSection kTcpServer = {
    .rowName = "TCPSERVER", .data = 0, .row = &HostSectionRows::tcpServer,
    .onlyOneText = "Only one TCPServer possible", .noSpaceText = "No space in Drivertable left for TCPServer"};
// Without an only-one text a further header takes another row, and the kept row number moves on to
// the newest.
constexpr ServerSection kRemote = {
    .rowName = "REMOTE", .data = 8, .row = &HostSectionRows::remote, .onlyOneText = nullptr,
    .noSpaceText = "No space in Drivertable left for REMOTE"};
constexpr ServerSection kGdb = {
    .rowName = "GDB", .data = 11, .row = &HostSectionRows::gdb, .onlyOneText = "Only one GDB server possible",
    .noSpaceText = "No space in Drivertable left for GDB"};
constexpr ServerSection kAssist = {
    .rowName = "ASSIST", .data = 9, .row = &HostSectionRows::assist, .onlyOneText = nullptr,
    .noSpaceText = "No space in Drivertable left for Assist"};
constexpr ServerSection kInterCom = {
    .rowName = "InterCom", .data = 10, .row = &HostSectionRows::interCom, .onlyOneText = nullptr,
    .noSpaceText = "No space in Drivertable left for InterCom"};

// A template, because the keyword table holds plain function pointers with no place for a section
// argument. The handler is not set here: it comes from the header's value, and ParseConfigFile
// checks it afterwards.
template <const ServerSection &Section>
int ServerRow(const char *, const std::string &, bool *)
{
    constexpr bool kept = Section.row != nullptr;
    static_assert(kept || !Section.onlyOneText, "a single-instance section must keep its row");
    // Zero means no row yet, which works because these rows start at 10. The test comes before the
    // search, so a second header gets its own message even when the table is full.
    if constexpr (kept)
        if (Section.onlyOneText && HOST_SectionRows.*Section.row)
            HOST_FatalError(Section.onlyOneText);
    int row = FreeRowOr(Section.noSpaceText);
    Drivertable[row].name = Section.rowName;
    Drivertable[row].data = Section.data;
    if constexpr (kept)
        HOST_SectionRows.*Section.row = row;
    return row;
}

// The header is accepted without effect. Its value is marked as taken, so no driver is looked up,
// and the section's lines go to the null driver.
int IgnoredRow(const char *, const std::string &, bool *valueTaken)
{
    Drivertable[HOST_IGNORED_ROW].handler = HOST_NullDriver;
    *valueTaken = true;
    return HOST_IGNORED_ROW;
}

// Several RCL sections may exist, numbered from 0 in the data word. The count rises only after the
// row is filled, so the first section gets 0. A value in the header can still replace the
// placeholder driver.
int SectionRcl(const char *, const std::string &, bool *)
{
    const char *noSpaceText = "No space in Drivertable left for RCL";
    if (HOST_SectionRows.rclCount >= HOST_MAX_RCL)
        HOST_FatalError(noSpaceText);
    int row = FreeRowOr(noSpaceText);
    Drivertable[row] = {.handler = HOST_RclPlaceholderDriver, .name = "RCL",
                        .data = uint64_t(HOST_SectionRows.rclCount)};
    ++HOST_SectionRows.rclCount;
    return row;
}

// Only the first header sets up a row and records it. A later one obtains a free row but leaves it
// unfilled and the recorded number unchanged.
int SectionTcf(const char *, const std::string &, bool *)
{
    int row = FreeRowOr("No space in Drivertable left for TCF");
    if (!HOST_SectionRows.tcf) {
        Drivertable[row] = {.handler = HOST_DoNothingDriver, .name = "TCF", .data = 12};
        HOST_SectionRows.tcf = row;
    }
    return row;
}

// The value is a mode, not a driver name, so it is consumed here. Mode 0 disconnects the link row
// and mode 1 connects the QBX driver; linkPresent is set together with the handler so that the two
// agree.
int SectionQbx(const char *value, const std::string &line, bool *valueTaken)
{
    *valueTaken = true;
    switch (QBX_ParseModeValue(value)) {
    case 0:
        Drivertable[HOST_ROW_LINK].handler = HOST_NullDriver;
        QBX_Settings.linkPresent = 0;
        return HOST_ROW_LINK;
    case 1:
        Drivertable[HOST_ROW_LINK].handler = QBX_LinkDriverEntry;
        QBX_Settings.linkPresent = 1;
        return HOST_ROW_LINK;
    default:
        FatalLine(line, " (illegal command)");
    }
}

// Selects the row and changes nothing in it. A header without a value, such as OS=, therefore
// sends its lines to the driver already there.
template <int Row>
int FixedRow(const char *, const std::string &, bool *)
{
    return Row;
}

// Tried in this order.
const SectionKeyword sectionKeywords[] = {
    {.keyword = "PRINTER=", .action = ServerRow<kPrinter>},
    {.keyword = "SOUND=", .action = FixedRow<HOST_ROW_SOUND>},
    {.keyword = "KEY=", .action = FixedRow<HOST_ROW_KEYBOARD>},
    {.keyword = "MOUSE=", .action = IgnoredRow},
    {.keyword = "SCREEN=", .action = FixedRow<HOST_ROW_SCREEN>},
    {.keyword = "LINK=", .action = IgnoredRow},
    {.keyword = "FILE=", .action = FixedRow<HOST_ROW_FILE>},
    {.keyword = "OS=", .action = FixedRow<HOST_ROW_OS>},
    {.keyword = "BOOT=", .action = FixedRow<HOST_ROW_BOOT>},
    {.keyword = "HPERLINK=", .action = FixedRow<HOST_ROW_LINK>},
    {.keyword = "TCPSERVER=", .action = ServerRow<kTcpServer>},
    {.keyword = "RCL=", .action = SectionRcl},
    {.keyword = "REMOTE=", .action = ServerRow<kRemote>},
    {.keyword = "GDB=", .action = ServerRow<kGdb>},
    {.keyword = "ASSIST=", .action = ServerRow<kAssist>},
    {.keyword = "IC=", .action = ServerRow<kInterCom>},
    {.keyword = "TCF=", .action = SectionTcf},
    {.keyword = "QBX=", .action = SectionQbx},
};

// REMOTE and OFF are compared whole and case-sensitively; other values are looked up as driver
// names. Called only for a value that the section's action did not consume.
void ApplySectionValue(const char *value, int row)
{
    if (std::strcmp(value, "REMOTE") == 0) {
        // A range test, so it depends on the numeric order of the row constants: new rows placed
        // between screen and sound would be barred as well.
        if (row >= HOST_ROW_SCREEN && row <= HOST_ROW_SOUND)
            HOST_FatalError("redirection of drv/o not possible");
        Drivertable[row].handler = HOST_RemoteForwarder;
    } else if (std::strcmp(value, "OFF") == 0) {
        Drivertable[row].handler = HOST_NullDriver;
        if (row == HOST_ROW_SCREEN)
            HOST_State.noScreen = true;
    } else {
        HOST_SelectNamedDriver(value, row);
    }
}

// Hands one section line to the row's driver (code 2).
void SendConfigLine(int row, const char *text)
{
    size_t length = std::strlen(text);
    // The line buffer already counts the NUL in HOST_SECTION_LINE_SIZE; the 8 extra bytes leave
    // room for the message header.
    std::array<uint8_t, HOST_SECTION_LINE_SIZE + 8> message{};
    std::array<uint8_t, 4096> reply{};
    HOST_PutDriverMessage(message.data(), HOST_CODE_CONFIG_LINE, text, length + 1); // with its NUL
    HOST_CallDriver(row, message.data(), reply.data());
    // The limit of 4093 keeps the text inside the reply: it starts at byte 4 and has at most 4091
    // bytes, so the last one read is byte 4094.
    uint16_t replyLength = std::min<uint16_t>(HOST_GetU16(reply.data()), uint16_t(reply.size() - 3));
    if (replyLength == 0)
        return;
    std::string error;
    // Two bytes of the counted length come before the text, so a length of 7 leaves up to 5
    // characters, fewer if a NUL comes first. Lengths 1 and 2 report an error with no text.
    if (replyLength > 2) {
        const char *data = reinterpret_cast<const char *>(reply.data() + 4);
        error.assign(data, strnlen(data, replyLength - 2u));
    }
    HOST_FatalErrorExit(PrintableLine(text) + " (error:" + error + ")");
}

// Tries the name as written, then below the system directory. The depth limit also stops a file
// that includes itself, which would otherwise recurse without end.
void ReadInclude(const std::string &name, int depth)
{
    if (depth >= HOST_MAX_INCLUDE_DEPTH)
        HOST_FatalErrorExit("$INCLUDE " + PrintableLine(name) + " (nested too deeply)");
    PlatFile file = OpenForReading(name);
    if (!file) {
        std::string inSystem = HOST_Dirs.system + name;
        file = OpenForReading(inSystem);
        if (!file) {
            HOST_ExitDrivers(0);
            host::HOST_WarningBox((PrintableLine(inSystem) + " not found").c_str());
            HOST_ProcessExit(2);
        }
    }
    HOST_ParseConfigFile(file.get(), depth + 1);
}

} // namespace

// A keyword ending in a blank or '=' matches as a prefix; others must match the entire text. On
// success the cursor moves to what follows: OS=ABC leaves ABC. On failure it does not move, so a
// caller can try one keyword after another with the same cursor.
bool HOST_MatchKeyword(const char **cursor, const char *keyword)
{
    size_t n = std::strlen(keyword);
    if (n == 0 || std::strncmp(*cursor, keyword, n) != 0)
        return false;
    char last = keyword[n - 1];
    if ((*cursor)[n] != '\0' && last != ' ' && last != '=')
        return false;
    *cursor += n;
    return true;
}

// Reads 0x hexadecimal or decimal, the latter with an optional final point: 0x1F gives 31 and 12.
// gives 12. Anything else gives 0, as 12a does, so callers cannot tell a bad text from a real
// zero. Values beyond 32 bits wrap round.
uint32_t HOST_ParseNumber(const char *text)
{
    uint32_t value = 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const char *p = text + 2;
        if (!*p)
            return 0;
        for (; *p; ++p) {
            if (!std::isxdigit(static_cast<unsigned char>(*p)))
                return 0;
            int digit = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : std::toupper(*p) - 'A' + 10;
            value = value * 16 + uint32_t(digit);
        }
        return value;
    }
    const char *p = text;
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p)
        value = value * 10 + uint32_t(*p - '0');
    if (*p == '.' && p[1] == '\0')
        return value;
    return *p == '\0' ? value : 0;
}

// Delivers the next line that is not a pure comment, without outer blanks. An empty line is
// returned as an empty text, which callers need as the end of a section; false means that nothing
// more could be read, and the buffer is then untouched.
bool HOST_ReadConfigLine(char *buffer, size_t size, std::FILE *stream)
{
    std::vector<char> raw(size);
    const char *p = nullptr;
    for (;;) {
        if (!std::fgets(raw.data(), int(size), stream))
            return false;
        p = raw.data();
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == ';' || (p[0] == '/' && p[1] == '/'))
            continue; // a comment line never ends a section
        break;
    }

    // Scan once: comment marks cut, ${...} is replaced. Inserted text is not
    // scanned again, so a value can never add comments or substitutions.
    std::string out;
    // The marks cut anywhere in the line, with no regard to quotes: a//b leaves a.
    while (*p) {
        if (*p == ';' || (p[0] == '/' && p[1] == '/'))
            break;
        if (p[0] == '$' && p[1] == '{') {
            const char *close = std::strchr(p + 2, '}');
            if (close) {
                std::string name(p + 2, close);
                // Exactly one digit selects an argument; ${10} has two and is looked up in the
                // environment. An index beyond the list, or an unset variable, inserts nothing.
                if (name.size() == 1 && std::isdigit(static_cast<unsigned char>(name[0]))) {
                    size_t d = size_t(name[0] - '0');
                    if (d < ConfigArgs.size()) {
                        // Works on a copy, so the quotes that FinalQuoting added are removed from
                        // the inserted text while ConfigArgs keeps them.
                        std::string arg = ConfigArgs[d];
                        if (!arg.empty() && arg.front() == '"')
                            arg.erase(0, 1);
                        if (!arg.empty() && arg.back() == '"')
                            arg.pop_back();
                        out += arg;
                    }
                } else if (auto value = PLAT_GetEnv(name.c_str())) {
                    out += *value;
                }
                p = close + 1;
                continue;
            }
            // With no closing brace the two characters are ordinary text, and scanning continues
            // behind them.
            out += "${";
            p += 2;
            continue;
        }
        out += *p++;
    }
    while (!out.empty() && std::strchr(" \t\r\n", out.back()))
        out.pop_back();
    // Substitution can make the line longer than the buffer; the excess is cut, leaving one byte
    // for the NUL.
    if (out.size() > size - 1)
        out.resize(size - 1);
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return true;
}

// The outer loop expects headers and the inner one consumes a section's lines, so an empty line
// separates sections and further empty lines are skipped. Included files run through this same
// function with a greater depth.
void HOST_ParseConfigFile(std::FILE *stream, int depth)
{
    std::array<char, HOST_CONFIG_LINE_SIZE> line{};
    while (HOST_ReadConfigLine(line.data(), line.size(), stream)) {
        if (line[0] == '\0')
            continue;
        std::string header = line.data();
        // Recognised only where a header may stand. Inside a section the line goes to the driver
        // like any other.
        if (header.rfind("$INCLUDE ", 0) == 0) {
            ReadInclude(header.substr(9), depth);
            continue;
        }

        const char *value = line.data();
        const SectionKeyword *section = nullptr;
        for (const SectionKeyword &candidate : sectionKeywords)
            if (HOST_MatchKeyword(&value, candidate.keyword)) {
                section = &candidate;
                break;
            }
        if (!section)
            FatalLine(header, " (illegal command)");

        bool valueTaken = false;
        int row = section->action(value, header, &valueTaken);
        // A value that is missing or starts with a blank is not applied. The unsigned comparison
        // lets bytes from 0x80 up count as a value.
        if (!valueTaken && static_cast<unsigned char>(value[0]) > ' ')
            ApplySectionValue(value, row);
        // Checked after the value had its chance to set a handler and before any line is sent to
        // the row.
        if (!Drivertable[row].handler)
            FatalLine(header, " (no such driver)");

        std::array<char, HOST_SECTION_LINE_SIZE> sectionLine{};
        // The read is tested first because at the file's end the buffer still holds the previous
        // line.
        while (HOST_ReadConfigLine(sectionLine.data(), sectionLine.size(), stream) && sectionLine[0] != '\0')
            SendConfigLine(row, sectionLine.data());
    }
}

// The name comes from the command line, else from KV7CONFIG, else it is config.kv7 in the current
// directory and then in the system directory. A name given explicitly is tried only as it stands.
// The directories are fixed first, since the fallback and $INCLUDE use them.
void HOST_OpenConfigFile()
{
    HOST_InitDirectories();
    std::string name;
    if (HOST_ConfigGroup.Count() >= 2 && !HOST_ConfigGroup.entries[1].empty()) {
        name = HOST_ConfigGroup.entries[1];
    } else if (auto env = PLAT_GetEnv("KV7CONFIG"); env && !env->empty()) {
        name = *env;
    }

    PlatFile file;
    if (!name.empty()) {
        // A comma is still present if the command line left it in the name or the variable
        // contains one; a.kv7,go.cmm opens a.kv7.
        name = name.substr(0, name.find(','));
        file = OpenForReading(name);
        if (!file)
            HOST_FatalErrorExit(name + " not found");
    } else {
        name = "config.kv7";
        file = OpenForReading(name);
        if (!file) {
            name = HOST_Dirs.system + "config.kv7";
            file = OpenForReading(name);
            if (!file)
                HOST_FatalErrorExit(name + " not found");
        }
    }
    HOST_ConfigFileName = name;
    // Asks about the file already open, not the name, because opening a directory for reading can
    // succeed on some systems.
    if (!PLAT_IsRegularFile(fileno(file.get())))
        HOST_FatalErrorExit("FATAL ERROR: config file '" + name + "' is not a regular file");

    HOST_ParseConfigFile(file.get());
    file.reset();

    // Done after the whole file, as the REMOTE section may come anywhere. It replaces whatever
    // handlers OS= and FILE= selected.
    if (HOST_SectionRows.remote) {
        Drivertable[HOST_ROW_OS].handler = HOST_RemoteOsFrontEnd;
        Drivertable[HOST_ROW_FILE].handler = HOST_RemoteFileFrontEnd;
    }
}

// ConfigArgs changes meaning with the phase. With -c a.kv7 x it starts as a.kv7, x, so ${1} is x;
// without a configuration group the plain entries are used, and ${1} is again the first argument
// because the program name fills ${0}.
void HOST_LoadConfig()
{
    if (HOST_ConfigGroup.Count() >= 2)
        ConfigArgs.assign(HOST_ConfigGroup.entries.begin() + 1, HOST_ConfigGroup.entries.end());
    else
        ConfigArgs = HOST_PlainGroup.entries;
    HOST_OpenConfigFile();
    // Must follow the reading, or the file's substitutions would receive the script's arguments
    // instead of its own.
    if (HOST_StartupGroup.Count() > 0) {
        HOST_ConfigFileName += ',';
        ConfigArgs = HOST_StartupGroup.entries;
    }
}

// Clears the arguments and the file name only; the directories, driver rows and recorded section
// rows keep their contents.
void HOST_ResetConfig()
{
    ConfigArgs.clear();
    HOST_ConfigFileName.clear();
}
