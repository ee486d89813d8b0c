// The command line: plain arguments, toolkit options, the configuration
// group (-c) and the start-up group (-s or the comma forms), with the quotes
// of arguments recovered so that they reach the script language intact.
#include "host/hostfw.h"

#include <cctype>
#include <cstdio>
#include <cstring>

// Sorts the program's arguments into four groups, each filled group being an argument list of its
// own with the program name in entry 0. HOST_ParseCmdLine clears the groups, recovers lost quotes
// into a second list, then walks the arguments once, holding a pointer to the group that the
// latest option opened and that receives ordinary arguments. Options are recognised on the split
// arguments, while separate values are stored from the re-quoted list. A last pass settles the
// quotes of the entries, so the groups are ready only when the call returns.
CmdLineGroup HOST_PlainGroup, HOST_ToolkitGroup, HOST_ConfigGroup, HOST_StartupGroup;

namespace {

bool EnclosedIn(const std::string &text, char quote)
{
    return text.size() >= 2 && text.front() == quote && text.back() == quote;
}

// Looks at the first two characters only, in either case, so a value may be attached: for 'c',
// both -C and -cmy.kv7 pass.
bool StartsWithOption(const std::string &arg, char lower)
{
    return arg.size() >= 2 && arg[0] == '-' && (arg[1] == lower || arg[1] == char(lower - 'a' + 'A'));
}

// Finds each argument in the raw text and keeps the double quotes it was
// written with; argument splitting has removed them.
void RecoverQuotes(std::vector<std::string> &copy, const std::vector<std::string> &args, const char *raw)
{
    std::string work;
    for (const char *p = raw; *p; ++p)
        if (!(p[0] == '\\' && p[1] == '"'))
            work += *p;
    // Moves past each match, so that an argument written twice is not matched to the same place
    // again.
    size_t pos = 0;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg.empty())
            continue;
        pos = std::min(pos, work.size());
        size_t len = arg.size();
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
        // The quotes count only if they wrap the whole argument: a blank or the text's start
        // before them, a blank or the end after. In kv7 "my file" the argument is found at 5 with
        // length 7, the quotes sit at 4 and 12, and the search goes on at 13.
        if (arg[0] != '"' && found != std::string::npos && found > 0 && work[found - 1] == '"' &&
            (found == 1 || work[found - 2] == ' ') && found + len < work.size() && work[found + len] == '"' &&
            (found + len + 1 == work.size() || work[found + len + 1] == ' ')) {
            copy[i] = '"' + arg + '"';
            pos = found + len + 1;
            continue;
        }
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
    if (!HOST_AttachConsolePrint(text.c_str()))
        host::HOST_WarningBox(text.c_str());
    HOST_ExitDrivers(0);
    HOST_ProcessExit(0);
}

// Runs after an entry was added; exactly HOST_MAX_GROUP_ENTRIES still pass. The message names two
// fewer because the program name and the option's file name fill entries 0 and 1.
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
        if (configGroup && i == 1) {
            // A file name, opened as it stands: never given quotes.
            if (haveRaw && entry.size() > 1 && (EnclosedIn(entry, '\'') || EnclosedIn(entry, '"')))
                entry = entry.substr(1, entry.size() - 2);
            continue;
        }
        // A script path in single quotes that starts with a drive letter changes to double quotes:
        // 'C:/a.cmm' becomes "C:/a.cmm". Other entries in single quotes go on to the rules below.
        if (startupGroup && i == 1 && entry.size() > 3 && EnclosedIn(entry, '\'') &&
            std::isalpha(static_cast<unsigned char>(entry[1])) && entry[2] == ':') {
            entry = '"' + entry.substr(1, entry.size() - 2) + '"';
            continue;
        }
        if (EnclosedIn(entry, '"'))
            continue;
        // Without the pair of quotes an empty entry would vanish, and one with blanks would fall
        // apart, once the entries are joined into one text.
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
    std::string program = args.empty() ? std::string("kv7") : args[0];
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

        // The two toolkit options must be tested before -s, whose two-character test would take
        // -session as a script named "ession".
        if (arg == "-session" && hasNext) {
            HOST_ToolkitGroup.entries.push_back(arg);
            HOST_ToolkitGroup.entries.push_back(args[++i]);
            continue;
        }
        if (arg == "-synchronous") {
            HOST_ToolkitGroup.entries.push_back(arg);
            continue;
        }

        // Only the first -c counts, and only with a name attached or following. Otherwise the
        // argument falls through and may end as an ordinary one.
        if (StartsWithOption(arg, 'c') && !haveConfig && (arg.size() > 2 || hasNext)) {
            std::string name = arg.size() > 2 ? arg.substr(2) : copy[++i];
            haveConfig = true;
            HOST_ConfigGroup.entries = {program, name};
            current = &HOST_ConfigGroup;
            size_t comma = name.find(',');
            // The name may carry the script: a.kv7,go.cmm gives the configuration a.kv7 and the
            // script go.cmm. With a.kv7, the next argument is the script and also joins the
            // configuration group. If a script is already known, the comma stays in the name.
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
        if ((dashS || comma) && !haveStartup) {
            std::string rest = arg.substr(dashS ? 2 : 1);
            // A double comma standing alone means the same as a single one: the script is the next
            // argument.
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
                        // The empty name holds entry 1, so that arguments added later do not slide
                        // into the file name's place.
                        HOST_ConfigGroup.entries = {program, ""};
                    } else if (HOST_ConfigGroup.Count() == 2) {
                        HOST_ConfigGroup.entries.push_back(script);
                    }
                    bothGroups = true;
                } else if (HOST_ConfigGroup.Count() >= 3) {
                    // Before -s a single comma at the end of the last configuration argument is
                    // dropped, so x, becomes x, while a text ending in two commas is kept.
                    std::string &last = HOST_ConfigGroup.entries.back();
                    if (!last.empty() && last.back() == ',' && !(last.size() >= 2 && last[last.size() - 2] == ','))
                        last.pop_back();
                }
                continue;
            }
        }

        if (arg == "-?" || arg == "-h" || arg == "-H")
            ShowUsage(program);

        current->entries.push_back(copy[i]);
        CheckGroupSize(*current);
        // After a comma form both groups receive the arguments that follow, and each is held to
        // the limit separately.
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
