// The folders of the program stand in layers: the core's five folders at the
// bottom (they call each other freely), the subsystems above them (link/,
// help/, tools/, print/, remote/, jtag/, instruments/), the host on top. A
// file may include a header of its own folder, of a folder its row below
// allows, or one that the exceptions name for that file. Everything else a
// lower folder needs from a higher one goes through a hook table that the
// higher folder fills at start-up (core/interp/hooks.h), and a new upward
// include fails here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The core's folders: each may include the others.
#define CORE "core/interp", "core/values", "core/windows", "core/script", "core/dialogs"

struct Arrow {
    const char *folder;                  // a folder, or a folder with its subfolders
    std::vector<const char *> mayInclude; // besides itself
};

const std::vector<Arrow> &Arrows()
{
    static const std::vector<Arrow> arrows = {
        {"core/interp", {CORE}},
        {"core/values", {CORE}},
        {"core/windows", {CORE}},
        {"core/script", {CORE}},
        {"core/dialogs", {CORE}},
        {"link", {CORE}},
        {"jtag", {CORE, "link"}},
        {"help", {CORE, "link"}},
        {"tools", {CORE}},
        {"print", {CORE}},
        {"remote", {CORE, "link"}},
        {"instruments", {CORE, "link", "tools"}},
    };
    return arrows;
}

// Includes that go against the arrows, by file. The first group are the
// program's own calls upward, which run that way by design; the second are
// known leaks that still wait for their hook or their move.
struct Exception {
    const char *file;
    const char *folder; // the folder it may include besides its arrows
    const char *why;
};

const std::vector<Exception> &Exceptions()
{
    static const std::vector<Exception> exceptions = {
        // The top-level command table and its rows.
        {"core/interp/base_mode.cpp", "help", "the top-level table's VERSION and preference rows"},
        {"core/interp/base_mode.cpp", "link", "the top-level table includes the hidden diagnostic table"},
        {"core/interp/base_mode.cpp", "tools", "the top-level table's file-tool rows"},
        {"core/interp/base_mode.cpp", "print", "the top-level table's PRinTer group"},
        {"core/interp/com_file_convert.cpp", "tools", "the file conversion commands run the codec engines"},
        {"core/interp/log.cpp", "remote", "LOG's TOAREA row: the logger's area target"},
        {"core/script/scm_tables.cpp", "remote", "the script commands' INTERCOM table"},
        // Message texts and context help from the help archive.
        {"core/interp/err.cpp", "help", "message translation"},
        {"core/interp/store.cpp", "help", "STOre writes the help and PDF viewer settings"},
        {"core/interp/com_setup.cpp", "help", "SETUP.PDFViewer dispatches into the viewer set-up"},
        {"core/windows/event_dispatch.cpp", "help", "context help of the window events"},
        // The main loop's remote, hard-copy and help start-up steps.
        {"core/interp/main_loop.cpp", "help", "the main loop opens the help archive"},
        {"core/interp/main_loop.cpp", "print", "the main loop's hard-copy step"},
        {"core/interp/main_loop.cpp", "remote", "the main loop's remote-API steps"},
        {"core/windows/win_commands.cpp", "print", "WinPrint and WinPRT call the print module"},
        {"core/windows/window_records.cpp", "print", "a closing window leaves the print module's pending printout"},
        {"remote/core_hooks.cpp", "print", "the core's hook table names the printout's line sink"},
        // The built-in function groups.
        {"core/values/par_func.cpp", "help", "the VERSION function group"},
        {"core/values/par_func.cpp", "jtag", "the STAPL function group"},
        {"core/values/par_func.cpp", "print", "the PRINTER function group"},
        {"print/prt_xhtml.cpp", "help", "the XHTML head names the software version"},
        {"core/values/par_func.cpp", "link", "the DIAG function group"},
        {"core/values/func_system.cpp", "help", "preference functions"},
        {"core/values/func_state.cpp", "help", "HELP.Filter() and HELP.INITERROR()"},
        {"core/values/func_system.cpp", "remote", "InterCom and logger functions"},
        {"core/values/func_system.cpp", "instruments", "hardware.QEX() asks the stimulus generator"},
        {"core/values/func_system.cpp", "link", "hardware.ZOV() and the IFCONFIG counters read the link"},
        // Definition files load through the editor's loader, editors open
        // through it.
        {"core/interp/setup_palette.cpp", "tools", "the palette set-up edits its configuration buffer"},
        {"core/dialogs/menu_set.cpp", "tools", "menus load through the definition-file loader"},
        {"core/dialogs/bitmap_edit.cpp", "tools", "the bitmap editor's Find button opens the file views' find dialog"},
        {"core/dialogs/dlg_parse.cpp", "tools", "dialogs load through the definition-file loader"},
        {"core/dialogs/dlg_window.cpp", "tools", "dialogs load through the definition-file loader"},
        {"core/dialogs/dlg_commands.cpp", "tools", "dialogs load through the definition-file loader"},
        {"core/script/scm_internal.h", "tools", "scripts load through the definition-file loader"},
        {"core/script/scm_blocks.cpp", "tools", "scripts load through the definition-file loader"},
        {"core/script/scm_pedit.cpp", "tools", "PEDIT opens the editor"},
        // The native editor window's text comes back and is sent again.
        {"core/windows/event_queue.cpp", "tools", "event 0x620D goes to the native editor window"},
        {"core/windows/window_host.cpp", "tools", "a resend of all windows refills the native editor controls"},
        // The script loader deciphers enciphered scripts.
        {"core/script/scm_load.cpp", "tools", "the script loader's decipher"},
        // The script engine waits for and writes to the remote side.
        {"core/script/scm_wait.cpp", "remote", "WAIT serves remote-API and InterCom input"},
        {"core/script/scm_output.cpp", "remote", "PRINT to an InterCom pipe"},
        // The layers above the core among themselves.
        {"link/qbx.h", "help", "the link's version record layout"},
        {"link/diag_table.cpp", "jtag", "the diagnostic table lists the STAPL players' commands"},
        {"jtag/jam_declare.cpp", "remote", "the player's notes go to the logger"},
        {"link/diag_commands.cpp", "remote", "DIAG calls the handlers registered with the logger and prints its banner there"},
        {"link/per_parse.cpp", "tools", "peripheral descriptions load through the definition-file loader"},
        {"link/per_view.cpp", "tools", "BUSPER loads through the definition-file loader, BUSPERP opens the editor"},
        {"link/flashprog.cpp", "remote", "the firmware update reports its success to the logger"},
        {"link/iftest.cpp", "remote", "the interface's write tests report their result to the logger"},
        {"link/iftest_warp.cpp", "remote", "the extended warp test reports its stages to the logger"},
        {"instruments/eprom/esi_module.cpp", "help", "the simulator registers its manual filter"},
        {"instruments/stimulus/stg_module.cpp", "help", "the stimulus generator registers its manual filter"},

        // Known leaks, to move behind a hook.
        {"core/interp/host_interface.cpp", "link", "the request path samples the link profiler"},
    };
    return exceptions;
}

#undef CORE

// Folders whose files are not checked: the host and the host sides of the
// subsystems, which stand on top, and everything outside the program.
bool Unchecked(const std::string &relative)
{
    if (relative.rfind("host/", 0) == 0)
        return true;
    return relative.find("/host/") != std::string::npos;
}

// The rule a file falls under: the longest folder that contains it.
const Arrow *ArrowOf(const std::string &relative)
{
    const Arrow *best = nullptr;
    size_t bestLength = 0;
    for (const auto &a : Arrows()) {
        std::string prefix = std::string(a.folder) + "/";
        if (relative.rfind(prefix, 0) == 0 && prefix.size() > bestLength) {
            best = &a;
            bestLength = prefix.size();
        }
    }
    return best;
}

// The folder an included path names: a folder of the table, "host" for any
// header of the host or of a host side, else its first part.
std::string FolderOf(const std::string &included)
{
    if (included.rfind("host/", 0) == 0)
        return "host";
    if (included.find("/host/") != std::string::npos)
        return "host";
    const Arrow *arrow = ArrowOf(included);
    return arrow != nullptr ? arrow->folder : included.substr(0, included.find('/'));
}

bool Allowed(const Arrow &arrow, const std::string &file, const std::string &target,
             std::set<std::pair<std::string, std::string>> &used)
{
    if (target == arrow.folder)
        return true;
    for (const char *f : arrow.mayInclude)
        if (target == f)
            return true;
    for (const auto &e : Exceptions())
        if (file == e.file && target == e.folder) {
            used.insert({e.file, e.folder});
            return true;
        }
    return false;
}

struct Findings {
    std::vector<std::string> upward; // "file:line: include"
    std::vector<std::string> stale;  // exceptions no include needs
};

Findings CheckArrows(const fs::path &root)
{
    static const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    Findings findings;
    std::set<std::pair<std::string, std::string>> used;
    for (const auto &a : Arrows()) {
        fs::path dir = root / a.folder;
        if (!fs::exists(dir))
            continue;
        for (const auto &entry : fs::recursive_directory_iterator(dir)) {
            auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".inc"))
                continue;
            const std::string relative = fs::relative(entry.path(), root).generic_string();
            const Arrow *arrow = ArrowOf(relative);
            if (Unchecked(relative) || arrow != &a)
                continue;
            std::ifstream in(entry.path());
            std::string line;
            std::smatch m;
            for (int number = 1; std::getline(in, line); ++number) {
                if (!std::regex_search(line, m, include))
                    continue;
                const std::string target = FolderOf(m[1].str());
                // A path without a folder is a file of the same folder.
                if (m[1].str().find('/') == std::string::npos)
                    continue;
                if (!Allowed(*arrow, relative, target, used))
                    findings.upward.push_back(relative + ":" + std::to_string(number) + ": " + line);
            }
        }
    }
    for (const auto &e : Exceptions())
        if (fs::exists(root / e.file) && !used.count({e.file, e.folder}))
            findings.stale.push_back(std::string(e.file) + " -> " + e.folder);
    return findings;
}

std::string Lines(const std::vector<std::string> &lines)
{
    std::string all;
    for (const auto &l : lines)
        all += l + "\n";
    return all;
}

fs::path SourceRoot()
{
    const char *dir = std::getenv("KV7_SOURCE_DIR");
    return dir ? fs::path(dir) : fs::current_path();
}

} // namespace

TEST(Layering, FoldersIncludeOnlyAlongTheirArrows)
{
    Findings findings = CheckArrows(SourceRoot());
    EXPECT_EQ(Lines(findings.upward), "") << "upward includes: add a hook (core/interp/hooks.h) or move the helper";
    // An exception that no include needs any more goes from the table.
    EXPECT_EQ(Lines(findings.stale), "");
}

TEST(Layering, ArrowCheckerCatchesUpwardIncludes)
{
    fs::path root = fs::temp_directory_path() /
                    ("kv7_arrows_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(root);
    struct Case {
        const char *file;
        const char *line;
        bool upward;
    } cases[] = {
        {"core/windows/a.cpp", "#include \"remote/rcl.h\"", true},
        {"core/windows/b.cpp", "#  include \"print/prt.h\"", true},
        {"core/interp/c.cpp", "#include \"host/thread.h\"", true},
        {"core/interp/d.cpp", "#include \"link/host/udp.h\"", true},
        {"core/values/e.cpp", "#include \"instruments/loaders/img.h\"", true},
        {"tools/f.cpp", "#include \"remote/logger.h\"", true},
        {"print/g.cpp", "#include \"help/help.h\"", true},
        {"link/h.cpp", "#include \"jtag/jam.h\"", true},
        // The file's exception names one folder, not every one.
        {"core/interp/err.cpp", "#include \"print/prt.h\"", true},
        {"core/windows/i.cpp", "#include \"core/interp/err.h\"", false},
        {"core/dialogs/j.cpp", "#include \"core/script/scm.h\"", false},
        {"print/k.cpp", "#include \"core/windows/cells.h\"", false},
        {"remote/l.cpp", "#include \"link/qbx.h\"", false},
        {"instruments/mapper/m.cpp", "#include \"instruments/loaders/img.h\"", false},
        {"instruments/eprom/n.cpp", "#include \"tools/zip.h\"", false},
        {"remote/host/o.cpp", "#include \"host/thread.h\"", false},
        {"core/interp/main_loop.cpp", "#include \"remote/rcl.h\"", false},
        {"core/interp/p.cpp", "#include <vector>", false},
        {"core/interp/q.cpp", "#include \"local.h\"", false},
    };
    for (const auto &c : cases) {
        fs::create_directories((root / c.file).parent_path());
        std::ofstream(root / c.file) << "// a file\n" << c.line << "\n";
    }
    Findings findings = CheckArrows(root);
    for (const auto &c : cases) {
        bool found = false;
        for (const auto &h : findings.upward)
            found = found || h.rfind(std::string(c.file) + ":2:", 0) == 0;
        EXPECT_EQ(found, c.upward) << c.file << ": " << c.line;
    }
    // core/interp/err.cpp exists but no longer includes help/: its exception
    // is reported as stale.
    bool stale = false;
    for (const auto &s : findings.stale)
        stale = stale || s == "core/interp/err.cpp -> help";
    EXPECT_TRUE(stale) << Lines(findings.stale);
    fs::remove_all(root);
}

namespace {

// Every header of these folders whose opening comment names a prefix
// ("// WIN_: ...") says in that comment which files define it: "Sources:
// a.cpp, b.cpp." (may run over several comment lines, ends with '.').
const char *const kMappedFolders[] = {"core/interp", "core/values", "core/windows", "core/script", "help",
                                      "print",       "remote",      "link",         "tools",       "jtag"};

// Problems of one header's map: a prefix header without "Sources:", or a
// named file that is not in the header's folder.
std::vector<std::string> CheckSources(const fs::path &header)
{
    static const std::regex prefix(R"(^// [A-Z][A-Z0-9]*_[ :,(])");
    std::ifstream in(header);
    std::string line, sources;
    bool first = true, prefixHeader = false, inSources = false;
    while (std::getline(in, line) && line.rfind("//", 0) == 0) {
        if (first)
            prefixHeader = std::regex_search(line, prefix);
        first = false;
        if (line.rfind("// Sources:", 0) == 0) {
            inSources = true;
            line = line.substr(11);
        } else if (!inSources) {
            continue;
        } else {
            line = line.substr(2);
        }
        sources += line + " ";
        if (!line.empty() && line.back() == '.')
            inSources = false;
    }
    std::vector<std::string> problems;
    const std::string name = header.filename().string();
    if (sources.empty()) {
        if (prefixHeader)
            problems.push_back(name + ": no Sources line");
        return problems;
    }
    static const std::regex file(R"(([A-Za-z0-9_]+\.(cpp|inc)))");
    int count = 0;
    for (std::sregex_iterator it(sources.begin(), sources.end(), file), end; it != end; ++it, ++count)
        if (!fs::exists(header.parent_path() / (*it)[1].str()))
            problems.push_back(name + ": names " + (*it)[1].str() + ", which is not in its folder");
    if (count == 0)
        problems.push_back(name + ": Sources names no file");
    return problems;
}

} // namespace

TEST(Layering, PrefixHeadersNameTheirSourceFiles)
{
    std::vector<std::string> problems;
    for (const char *folder : kMappedFolders)
        for (const auto &entry : fs::directory_iterator(SourceRoot() / folder))
            if (entry.path().extension() == ".h")
                for (auto &p : CheckSources(entry.path()))
                    problems.push_back(std::string(folder) + "/" + p);
    EXPECT_EQ(Lines(problems), "");

    fs::path root = fs::temp_directory_path() /
                    ("kv7_sources_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(root);
    fs::create_directories(root);
    std::ofstream(root / "a.cpp") << "\n";
    std::ofstream(root / "b.cpp") << "\n";
    struct Case {
        const char *name, *text;
        size_t problems;
    } cases[] = {
        {"good.h", "// GOOD_: a module.\n// Sources: a.cpp, b.cpp.\n#pragma once\n", 0},
        {"wrapped.h", "// WRAP_: a module.\n// Sources: a.cpp,\n// b.cpp.\n#pragma once\n", 0},
        {"missing.h", "// MISS_: a module.\n#pragma once\n", 1},
        {"renamed.h", "// REN_: a module.\n// Sources: a.cpp, c.cpp.\n#pragma once\n", 1},
        {"internal.h", "// State shared by the files of a folder.\n#pragma once\n", 0},
        {"late.h", "// LATE_: a module.\n#pragma once\n// Sources: a.cpp.\n", 1},
    };
    for (const auto &c : cases) {
        std::ofstream(root / c.name) << c.text;
        EXPECT_EQ(CheckSources(root / c.name).size(), c.problems) << c.name;
    }
    fs::remove_all(root);
}
