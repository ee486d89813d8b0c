// Headless runs of the built kv7 and the PDF viewer: a stand-in viewer that
// KV7PDFVIEWER names records its arguments, HELP.PDF and a found index entry
// reach it, the viewer settings are kept as preferences across runs, and
// without any viewer the reason is on standard error.
#include "tests/e2e/emu_sim.h"
#include "tests/e2e/scratch_run.h"
#include "tests/host/kv7_process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class HelpViewerRun : public e2etest::ScratchRun {
protected:
    HelpViewerRun() : ScratchRun("kv7helpe2e") {}
    void SetUp() override
    {
        ScratchRun::SetUp();
        if (HasFatalFailure())
            return;
        SetEnv("KV7HELP", nullptr);
        SetEnv("DISPLAY", nullptr);
        SetEnv("WAYLAND_DISPLAY", nullptr);
        SetEnv("APPDATA", nullptr);
        SetEnv("XDG_DATA_HOME", dir_.c_str());
        SetEnv("XDG_CONFIG_HOME", dir_.c_str());
        viewer_ = Write("bin/viewer", "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>' \"$a\"; done >> \"" + dir_ +
                                          "/argv.tmp\"\nprintf '\\n' >> \"" + dir_ + "/argv.tmp\"\n/bin/mv \"" + dir_ +
                                          "/argv.tmp\" \"" + dir_ + "/argv\"\n");
        ::chmod(viewer_.c_str(), 0755);
    }
    // What the viewer recorded; the viewer runs on its own, so its file is
    // waited for (a deadline far beyond any run, no measure of speed).
    std::string Recorded()
    {
        for (int i = 0; i < 400 && !fs::exists(dir_ + "/argv"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return e2etest::ReadAll(dir_ + "/argv");
    }
    std::string viewer_;
};

TEST_F(HelpViewerRun, HelpPdfStartsTheViewerNamedByTheEnvironment)
{
    SetEnv("KV7PDFVIEWER", viewer_.c_str());
    std::string manual = e2etest::HelpDir() + "/kv7help.pdf";
    std::string script = Write("t.cmm", "HELP.PDF \"" + manual + "\"\nQUIT\n");
    Kv7Process kv7({"-c", Config(), "-s", script});
    ASSERT_TRUE(kv7.Started());
    EXPECT_EQ(kv7.Wait(), 0) << kv7.Err();
    EXPECT_EQ(Recorded(), "<" + manual + "><N><>\n");
}

TEST_F(HelpViewerRun, AnIndexEntryOpensItsManualAtItsDestination)
{
    SetEnv("KV7PDFVIEWER", viewer_.c_str());
    std::string script = Write("t.cmm", "HELP.Index SETUP.PDFViewer\nQUIT\n");
    Kv7Process kv7({"-c", Config(), "-s", script});
    ASSERT_TRUE(kv7.Started());
    EXPECT_EQ(kv7.Wait(), 0) << kv7.Err();
    EXPECT_EQ(Recorded(), "<" + e2etest::HelpDir() + "/kv7help.pdf><N><help_pdfviewer>\n");
}

TEST_F(HelpViewerRun, WithoutAViewerStandardErrorSaysWhy)
{
    SetEnv("KV7PDFVIEWER", nullptr);
    // No xdg-open either: PATH holds only the scratch folder.
    SetEnv("PATH", (dir_ + "/empty").c_str());
    std::string script = Write("t.cmm", "HELP.PDF \"" + e2etest::HelpDir() + "/kv7help.pdf\"\nQUIT\n");
    Kv7Process kv7({"-c", Config(), "-s", script});
    ASSERT_TRUE(kv7.Started());
    kv7.Wait();
    EXPECT_NE(kv7.Err().find("No PDF viewer is configured"), std::string::npos) << kv7.Err();
    EXPECT_FALSE(fs::exists(dir_ + "/argv"));
}

TEST_F(HelpViewerRun, AStoredViewerIsUsedByTheNextRun)
{
    SetEnv("KV7PDFVIEWER", nullptr);
    SetEnv("PATH", (dir_ + "/empty").c_str());
    std::string store = Write("store.cmm", "SETUP.PDFViewer.EXEcutable \"" + viewer_ +
                                               "\"\nSETUP.PDFViewer.OPEN.DOCument \"%1\" --doc\nQUIT\n");
    Kv7Process first({"-c", Config(), "-s", store});
    ASSERT_TRUE(first.Started());
    EXPECT_EQ(first.Wait(), 0) << first.Err();

    std::string manual = e2etest::HelpDir() + "/kv7help.pdf";
    std::string open = Write("open.cmm", "HELP.PDF \"" + manual + "\"\nQUIT\n");
    Kv7Process second({"-c", Config(), "-s", open});
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.Wait(), 0) << second.Err();
    EXPECT_EQ(Recorded(), "<" + manual + "><--doc>\n");
}

// Lines of a text, each without its line end.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Without a screen every command that would open the help window says so
// once on standard error, on its own script line; the command's other work
// (an index entry's manual, here the missing viewer) is still done.
TEST_F(HelpViewerRun, HeadlessWindowCommandsSayWhyNothingOpens)
{
    SetEnv("KV7PDFVIEWER", nullptr);
    SetEnv("PATH", (dir_ + "/empty").c_str());
    std::string script = Write("t.cmm", "HELP\nHELP.TOPICS /Open\nHELP.Index SETUP.PDFViewer\nHELP.Find window\n"
                                        "HELP.TREE HELP\nHELP.Bookmark\nHELP.PRinT\nHELP.VERSION\nQUIT\n");
    Kv7Process kv7({"-c", Config(), "-s", script});
    ASSERT_TRUE(kv7.Started());
    EXPECT_EQ(kv7.Wait(), 0) << kv7.Err();
    const std::string why = ": warning: Warning: The help window needs a screen and kv7 runs without one: no "
                            "window is shown. HELP.PDF opens a manual in the PDF viewer. [#hlp_noscreen]";
    std::vector<std::string> expected;
    for (int line = 1; line <= 7; ++line) {
        expected.push_back(script + ":" + std::to_string(line) + why);
        if (line == 3)
            expected.push_back(script + ":3: warning: Warning: No PDF viewer is configured: the manual cannot be "
                                        "shown. [#help_pdfinvconf]");
    }
    EXPECT_EQ(Lines(kv7.Err()), expected);
    EXPECT_EQ(kv7.Out(), "Help Version: @(#) kv7help          Dec 19 2026\n") << "HELP.VERSION opens nothing";
}

// No archive: without a HELP= line and with KV7HELP naming an empty folder
// the run refuses its script at start-up, on standard error; an archive
// that breaks during the run gives each help command the not-loaded report
// there, and no word about the window.
TEST_F(HelpViewerRun, AMissingArchiveIsReportedOnStandardError)
{
    fs::create_directories(dir_ + "/nohelp");
    SetEnv("KV7HELP", (dir_ + "/nohelp").c_str());
    std::string script = Write("t.cmm", "HELP\nQUIT\n");
    std::string bare = Write("bare.kv7", "OS=\nID=kv7\n\nSCREEN=OFF\n");
    Kv7Process refused({"-c", bare, "-s", script});
    ASSERT_TRUE(refused.Started());
    EXPECT_EQ(refused.Wait(), 1) << refused.Err();
    EXPECT_EQ(Lines(refused.Err()), (std::vector<std::string>{"error: Online manual (help.kv7) fails to load",
                                                               "error: start-up script not run: " + script}));

    fs::create_directories(dir_ + "/pdf");
    for (const auto &entry : fs::directory_iterator(e2etest::HelpDir()))
        fs::copy_file(entry.path(), dir_ + "/pdf/" + entry.path().filename().string());
    Write("junk", "not an archive\n");
    std::string config = Write("own.kv7", "OS=\nHELP=" + dir_ + "/pdf\n\nSCREEN=OFF\n");
    std::string broken = Write("broken.cmm", "COPY \"" + dir_ + "/junk\" \"" + dir_ +
                                                 "/pdf/help.kv7\"\nHELP\nHELP.Index SETUP\nQUIT\n");
    Kv7Process kv7({"-c", config, "-s", broken});
    ASSERT_TRUE(kv7.Started());
    EXPECT_EQ(kv7.Wait(), 0) << kv7.Err();
    EXPECT_EQ(Lines(kv7.Err()), (std::vector<std::string>{
                                    broken + ":2: error: Online manual (help.kv7) fails to load",
                                    broken + ":2: error: No helpfile loaded - please install online help!",
                                    broken + ":3: error: No helpfile loaded - please install online help!",
                                }));
}

// The help commands of a script, against kv7sim: the emulation modules
// register the "esi" manuals' filter, a unit without them registers none;
// the filter commands and stored bookmarks work the same either way.
TEST(HelpCommandsRun, FiltersAndBookmarksWithAndWithoutModules)
{
    struct Case {
        const char *name;
        std::vector<const char *> modules;
        const char *filter;
    } const cases[] = {
        {"emulation modules", {"1:254:0:1024"}, "filter esi\n"},
        {"none", {}, "filter \n"},
    };
    const std::string binary = KV7_BINARY_DIR;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        e2etest::ScratchDir dir("kv7helpcmd");
        ASSERT_FALSE(dir.path.empty());
        SimUdpServer server(e2etest::EmuSim(c.modules));
        ASSERT_TRUE(server.Valid());
        server.Start();
        setenv("KV7SYSFCC", (binary + "/system/").c_str(), 1);
        const std::string config = e2etest::EsiConfig(dir.path, server.Port());
        const std::string report = dir.path + "/report.txt";
        Kv7Process kv7({"-c", config, "-s", e2etest::SourceDir() + "/tests/e2e/help_commands.cmm", report, "3",
                        dir.path});
        ASSERT_TRUE(kv7.Started());
        EXPECT_EQ(kv7.Wait(), 3) << kv7.Err();
        unsetenv("KV7SYSFCC");
        EXPECT_EQ(e2etest::ReadAll(report),
                  std::string(c.filter) + "ok multiple\nok filters\nok bookmarks\ndone\n");
    }
}

} // namespace
