/*
 * Works out which program the desktop uses by default for a MIME type, by reading the XDG
 * configuration files directly. PDFV_DesktopProgramFor drives the search: it lists the directories
 * in order of precedence, gets desktop file ids from each mimeapps.list through PDFV_MimeDefaults,
 * and has PDFV_DesktopExecProgram take the program out of the matching desktop file. A file that
 * cannot be read counts as empty text, so the search simply moves on. The functions share no
 * state, and an empty result means that nothing was found.
 */
#include "help/host/desktop_default.h"

#include "host/platform/platform.h"

#include <fstream>
#include <sstream>

namespace {

std::string Trim(const std::string &s)
{
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return std::string();
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// The value of key in group of an ini-style text; "" when not found. The
// first occurrence in the group counts.
bool GroupValue(const std::string &text, const std::string &group, const std::string &key, std::string *value)
{
    std::istringstream in(text);
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            // The heading must match in full, and the next different heading ends the group. Keys
            // of the same name in other groups are therefore ignored.
            inGroup = line == "[" + group + "]";
            continue;
        }
        if (!inGroup)
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos || Trim(line.substr(0, eq)) != key)
            continue;
        *value = Trim(line.substr(eq + 1));
        return true;
    }
    return false;
}

std::string ReadText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::string();
    std::ostringstream out;
    out << in.rdbuf();
    std::string text = out.str();
    // Tables are small; a huge file is no table.
    return text.size() > (1u << 20) ? std::string() : text;
}

std::vector<std::string> SplitDirs(const std::string &list)
{
    std::vector<std::string> dirs;
    std::istringstream in(list);
    std::string d;
    while (std::getline(in, d, ':'))
        if (!d.empty())
            dirs.push_back(d);
    return dirs;
}

std::string Env(const char *name, const std::string &fallback)
{
    auto v = PLAT_GetEnv(name);
    // A variable that is set but empty counts as unset and gives the fallback.
    return v && !v->empty() ? *v : fallback;
}

} // namespace

std::vector<std::string> PDFV_MimeDefaults(const std::string &text, const std::string &type)
{
    std::vector<std::string> ids;
    std::string value;
    if (!GroupValue(text, "Default Applications", type, &value))
        return ids;
    std::istringstream in(value);
    std::string id;
    // Blank parts are dropped, so "a.desktop; ;b.desktop;" gives two ids, in the order of
    // preference.
    while (std::getline(in, id, ';'))
        if (!Trim(id).empty())
            ids.push_back(Trim(id));
    return ids;
}

// Returns only the first word of the Exec line, without its arguments: "/opt/My App/view" in
// quotes followed by %f gives /opt/My App/view.
std::string PDFV_DesktopExecProgram(const std::string &text)
{
    std::string exec;
    if (!GroupValue(text, "Desktop Entry", "Exec", &exec))
        return std::string();
    std::string word;
    // Notes that a quote was seen, so an empty quoted word also ends at the next blank instead of
    // being skipped like leading blanks.
    bool quoted = false, any = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (c == '"') {
            quoted = !quoted;
            any = true;
            continue;
        }
        // A backslash escapes the next character only inside quotes; outside it is kept as it
        // stands.
        if (c == '\\' && quoted && i + 1 < exec.size()) {
            word += exec[++i];
            continue;
        }
        if ((c == ' ' || c == '\t') && !quoted) {
            if (any || !word.empty())
                break;
            continue;
        }
        if (c == '%' && i + 1 < exec.size()) {
            // %% is a percent sign; every other field code goes.
            if (exec[i + 1] == '%')
                word += '%';
            ++i;
            continue;
        }
        word += c;
    }
    return word;
}

// Accepts the extension with or without the dot and in either case. Other extensions give an empty
// type, for which PDFV_DesktopProgramFor returns at once.
std::string PDFV_MimeTypeOfExtension(const std::string &extension)
{
    std::string e;
    for (char c : extension)
        e += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (e == ".pdf" || e == "pdf")
        return "application/pdf";
    return std::string();
}

std::string PDFV_DesktopProgramFor(const std::string &type)
{
    if (type.empty())
        return std::string();
    std::string home = PLAT_HomeDirectory();
    std::string configHome = Env("XDG_CONFIG_HOME", home + "/.config");
    std::string dataHome = Env("XDG_DATA_HOME", home + "/.local/share");
    std::vector<std::string> configDirs = SplitDirs(Env("XDG_CONFIG_DIRS", "/etc/xdg"));
    std::vector<std::string> dataDirs = SplitDirs(Env("XDG_DATA_DIRS", "/usr/local/share:/usr/share"));

    // The order decides: the user's own list comes before the system's, and the configuration
    // directories before the data directories.
    std::vector<std::string> lists = {configHome + "/mimeapps.list"};
    for (const std::string &d : configDirs)
        lists.push_back(d + "/mimeapps.list");
    lists.push_back(dataHome + "/applications/mimeapps.list");
    for (const std::string &d : dataDirs)
        lists.push_back(d + "/applications/mimeapps.list");
    std::vector<std::string> appDirs = {dataHome + "/applications"};
    for (const std::string &d : dataDirs)
        appDirs.push_back(d + "/applications");

    for (const std::string &list : lists) {
        for (const std::string &id : PDFV_MimeDefaults(ReadText(list), type)) {
            // The id is appended to a directory name, so one with a slash or ".." is skipped to
            // keep the path inside the applications directories.
            if (id.find('/') != std::string::npos || id.find("..") != std::string::npos)
                continue;
            for (const std::string &dir : appDirs) {
                std::string program = PDFV_DesktopExecProgram(ReadText(dir + "/" + id));
                // An entry that is missing or has no Exec value leads on to the next directory,
                // then the next id and then the next list.
                if (!program.empty())
                    return program;
            }
        }
    }
    return std::string();
}
