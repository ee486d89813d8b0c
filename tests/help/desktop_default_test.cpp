// The desktop's program for PDF files: the default entries of mimeapps.list,
// the Exec line of a desktop entry with its field codes dropped and quotes
// removed, and the lookup over the XDG folders in their order.
#include "help/host/desktop_default.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Checks the text parsers on strings held in memory, then the whole lookup on real files. The
// fixture builds a private folder tree under the temp directory and points the four XDG variables
// at it, away from the machine's own desktop folders. SetUp saves the old values before it
// overwrites them, and TearDown puts them back and deletes the tree. The lookup test adds its
// files step by step, so later answers also depend on files written earlier.
TEST(DesktopDefault, MimeAppsListNamesTheDefaultsInOrder)
{
    // Two pdf lines must not count: the one in another group, and the second one in the right
    // group, because the first wins there. Spaces around the key and the names are dropped.
    const std::string list = "[Added Associations]\napplication/pdf=wrong.desktop;\n"
                             "[Default Applications]\n# comment\ntext/plain=edit.desktop\n"
                             " application/pdf = org.gnome.Evince.desktop; okular.desktop;\n"
                             "application/pdf=later.desktop\n";
    EXPECT_EQ(PDFV_MimeDefaults(list, "application/pdf"),
              (std::vector<std::string>{"org.gnome.Evince.desktop", "okular.desktop"}));
    EXPECT_TRUE(PDFV_MimeDefaults(list, "image/png").empty());
    EXPECT_TRUE(PDFV_MimeDefaults("application/pdf=x.desktop\n", "application/pdf").empty())
        << "outside the group";
}

TEST(DesktopDefault, ExecLinesGiveTheirProgramWithoutFieldCodes)
{
    const struct {
        const char *exec;
        const char *program;
    } cases[] = {
        {"evince %U", "evince"},
        {"/usr/bin/okular %u", "/usr/bin/okular"},
        {"\"/opt/My Viewer/view\" --new %f", "/opt/My Viewer/view"},
        {"%F", ""},
        {"/opt/100%%/pdf", "/opt/100%/pdf"},
        {"  xpdf", "xpdf"},
    };
    for (const auto &c : cases) {
        // The action group comes first with its own Exec, so a reader that ignored groups would
        // return "other" in these cases.
        std::string entry = std::string("[Desktop Action new]\nExec=other\n[Desktop Entry]\nName=V\nExec=") + c.exec +
                            "\n";
        EXPECT_EQ(PDFV_DesktopExecProgram(entry), c.program) << c.exec;
    }
    EXPECT_EQ(PDFV_DesktopExecProgram("[Desktop Entry]\nName=none\n"), "");
    EXPECT_EQ(PDFV_MimeTypeOfExtension(".PDF"), "application/pdf");
    EXPECT_EQ(PDFV_MimeTypeOfExtension(".txt"), "");
}

class DesktopFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name keep test processes that run side by side out of each other's
        // folders.
        root = std::filesystem::temp_directory_path() /
               ("kv7-xdg-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(root / "config");
        std::filesystem::create_directories(root / "data/applications");
        std::filesystem::create_directories(root / "sys/applications");
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_DIRS"}) {
            const char *v = std::getenv(name);
            // An unset variable is kept as nullopt, not as an empty string, so that TearDown can
            // unset it again.
            saved.emplace_back(name, v != nullptr ? std::optional<std::string>(v) : std::nullopt);
        }
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root / "none").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root / "sys").c_str(), 1);
    }
    void TearDown() override
    {
        for (const auto &[name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::filesystem::remove_all(root);
    }
    void Write(const std::filesystem::path &path, const std::string &text)
    {
        // The temporary stream closes at the end of the statement, so the text is written before
        // the lookup reads it. The parent folder must exist already.
        std::ofstream(path) << text;
    }
    std::filesystem::path root;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(DesktopFolders, TheUsersChoiceComesFirstAndMissingEntriesAreSkipped)
{
    EXPECT_EQ(PDFV_DesktopProgramFor("application/pdf"), "");
    Write(root / "sys/applications/mimeapps.list", "[Default Applications]\napplication/pdf=evince.desktop\n");
    Write(root / "sys/applications/evince.desktop", "[Desktop Entry]\nExec=evince %U\n");
    EXPECT_EQ(PDFV_DesktopProgramFor("application/pdf"), "evince");
    // The user's list names an entry that is not there, then one that is.
    Write(root / "config/mimeapps.list",
          "[Default Applications]\napplication/pdf=gone.desktop;../evil.desktop;okular.desktop\n");
    Write(root / "data/applications/okular.desktop", "[Desktop Entry]\nExec=/usr/bin/okular %u\n");
    // Neither of the first two names yields a program, so the third decides, ahead of the system
    // list's evince.
    EXPECT_EQ(PDFV_DesktopProgramFor("application/pdf"), "/usr/bin/okular");
    EXPECT_EQ(PDFV_DesktopProgramFor(""), "");
}

} // namespace
