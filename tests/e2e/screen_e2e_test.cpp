// kv7 with its frame on Qt's offscreen platform: a script shows a dialog,
// eXception.state and PBREAK.List, takes a screenshot of each and quits;
// the dialog's controls, the window's rows and the status bar are made in
// the real program, and every picture is written.
#include "tests/e2e/scratch_run.h"
#include "tests/host/kv7_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace {

using namespace e2etest;

// A PNG file of some size: its signature and more than a bare header.
bool IsPicture(const std::string &path)
{
    std::string bytes = ReadAll(path);
    return bytes.size() > 1000 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

TEST(ScreenEndToEnd, DialogExceptionStateAndBreakpointListAreShownAndPictured)
{
    ScratchDir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string config = dir.path + "/screen.kv7";
    std::ofstream(config) << "OS=\nHELP=" << HelpDir() << "\n\nSCREEN=\n";
    const std::string script = dir.path + "/shots.cmm";
    std::ofstream(script) << "DIALOG.view\n(\n  NAME \"shotdlg\"\n  E: EDIT \"typed\" \"\"\n"
                             "  C: CHECKBOX \"Tick\" \"\"\n  G.A: CHOOSEBOX \"one\" \"\"\n"
                             "  P: PULLDOWN \"a,b\" \"\"\n  DEFBUTTON \"OK\" \"DIALOG.END\"\n)\n"
                             "WAIT 0.2s\nSCreenShot " << dir.path << "/dialog.png PNG\n"
                             "eXception.state\nWAIT 0.2s\nSCreenShot " << dir.path << "/exception.png PNG\n"
                             "PBREAK.Set 12. t.cmm\nPBREAK.Set 3. s.cmm /DISabled\nPBREAK.List\n"
                             "WAIT 0.2s\nSCreenShot " << dir.path << "/pbreak.png PNG\nWAIT 0.2s\nQUIT\n";
    const char *old = std::getenv("QT_QPA_PLATFORM");
    std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Kv7Process kv7({"-c", config, "-s", script});
    saved ? setenv("QT_QPA_PLATFORM", saved->c_str(), 1) : unsetenv("QT_QPA_PLATFORM");
    ASSERT_TRUE(kv7.Started());
    EXPECT_EQ(kv7.Wait(), 0) << kv7.Err();
    for (const char *name : {"dialog.png", "exception.png", "pbreak.png"})
        EXPECT_TRUE(IsPicture(dir.path + "/" + name)) << name;
}

} // namespace
