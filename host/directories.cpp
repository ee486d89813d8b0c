// The system directories: working, program, system, firmware, temporary,
// help and application-data directories and the installation identifier,
// fixed from the environment before the configuration file is searched.
// On this system directory texts end with '/'.
#include "host/hostfw.h"
#include "host/platform/platform.h"

#include <string_view>

// Builds one global record of directories out of environment variables, the executable's path and
// platform defaults. HOST_InitDirectories clears the record and fills it in dependency order: the
// working and program directories come first because HOST_ExpandDirectory reads them for the "./"
// and "~/" prefixes, then the system directory, which "~~/" needs. Environment texts for
// directories go through HOST_ExpandDirectory, and one that is too long ends the program.
HostDirectories HOST_Dirs;

namespace {

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// A directory from an environment variable, expanded; a text that does not
// fit ends the program with the message.
bool ExpandFromEnv(std::string *target, const char *variable, const char *tooLong)
{
    // The result only tells whether the variable is set; a variable set to an empty text also
    // returns true and leaves the target empty.
    auto value = PLAT_GetEnv(variable);
    if (!value)
        return false;
    if (!HOST_ExpandDirectory(target, *value))
        HOST_FatalError(tooLong);
    return true;
}

} // namespace

// Writes the target only on success. With the program directory "/opt/k/bin/", the text "~/lib"
// becomes "/opt/k/bin/lib/"; a "~" or "." without a separator behind it is taken literally.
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
    // An empty text must stay empty instead of becoming the root "/", since callers test for empty
    // to try the next source.
    if (!result.empty() && result.back() != '/')
        result += '/';
    if (result.size() >= HOST_DIR_LIMIT)
        return false;
    *target = result;
    return true;
}

// Steps back over separators and accepts the place only if a "bin" component starts there:
// "/opt/k/bin/linux/" gives "/opt/k/", while "/opt/k/bin/" gives an empty text.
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
        // At position 0 nothing is left to search, and pos - 1 would wrap round and search the
        // whole path again.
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
    if (dirs.system.empty() && !dirs.program.empty()) {
        dirs.system = HOST_DeriveSystemDirectory(dirs.program);
        if (!dirs.system.empty())
            dirs.systemOrigin = "derived from executable path";
    }

    ExpandFromEnv(&dirs.firmware, "KV7SYSFCC", "KV7SYSFCC too long");
    ExpandFromEnv(&dirs.firmwareCpu, "KV7SYSFCCCPU", "KV7SYSFCCCPU too long");

    // The first variable that yields a non-empty directory wins; one set to an empty text does not
    // stop the search.
    for (const char *variable : {"KV7TMP", "TEMP", "TMP"})
        if (ExpandFromEnv(&dirs.temp, variable, "KV7TMP too long") && !dirs.temp.empty())
            break;
    if (dirs.temp.empty())
        dirs.temp = PLAT_SystemTempPath();

    ExpandFromEnv(&dirs.help, "KV7HELP", "KV7HELP too long");
    if (auto id = PLAT_GetEnv("KV7ID"))
        dirs.id = id->substr(0, HOST_ID_LENGTH);

    if (auto appData = PLAT_GetEnv("APPDATA")) {
        std::string expanded;
        // The 8 is the length of "KAVRIX7/", so the joined path also stays below the limit.
        if (!HOST_ExpandDirectory(&expanded, *appData) ||
            expanded.size() + 8 >= HOST_DIR_LIMIT)
            HOST_FatalError("User application data path invalid or too long");
        if (!expanded.empty())
            dirs.appData = expanded + "KAVRIX7/";
    }
}
