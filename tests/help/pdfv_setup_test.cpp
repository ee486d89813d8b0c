// The PDF viewer's set-up on the fake host: the known viewers, the start-up
// per preference state, the SETUP.PDFViewer commands with their limits, the
// STOre lines replayed, and the settings window's masks, enabled states and
// test command lines.
#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/store.h"
#include "core/windows/area_internal.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "help/pdfv_setup.h"
#include "help/pdfv_window.h"
#include "help/prefs.h"
#include "tests/fakehost/fake_host.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Request = std::pair<int, std::string>;

// Runs the set-up code against a fake host that records each viewer request as sub-code and text.
// Tests set preferences, detectAnswer and associated, then compare requests, preferences and
// DSP_PdfLinkState.
class PdfvSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Answers two requests: the viewer configuration on the screen row and the associated PDF
        // program on the OS row. Returning false leaves the others unanswered. It is installed
        // before Start, and anything recorded while starting is cleared below.
        host.driverAnswers = [this](uint8_t row, uint8_t code, const std::vector<uint8_t> &payload,
                                    std::vector<uint8_t> &data) {
            if (row == fakehost::ROW_SCREEN && code == '?' && !payload.empty()) {
                // The first payload byte is the sub-code and the rest is the text; its closing
                // zero is dropped so that requests compare with plain strings.
                std::string text(payload.begin() + 1, payload.end());
                if (!text.empty() && text.back() == '\0')
                    text.pop_back();
                requests.emplace_back(payload[0], text);
                // Only detection, sub-code 5, has an answer the test chooses; the others succeed
                // with 1. The answer goes back low byte first.
                int answer = payload[0] == 5 ? detectAnswer : 1;
                data = {uint8_t(answer), uint8_t(answer >> 8)};
                return true;
            }
            if (row == fakehost::ROW_OS && code == 39) {
                if (associated.empty())
                    return false;
                // A 16-bit length, low byte first, and then the characters: "/usr/bin/evince" is
                // sent as 15, 0 and its 15 characters.
                data = {uint8_t(associated.size()), uint8_t(associated.size() >> 8)};
                data.insert(data.end(), associated.begin(), associated.end());
                return true;
            }
            return false;
        };
        host.Start();
        AREA_SetSize(0, WIN_AREA_MAX_COLUMNS, 1000);
        // Preferences left by an earlier test would change what the set-up does, so they are
        // deleted before and after each one.
        Forget();
        requests.clear();
    }
    void TearDown() override
    {
        Forget();
        // The link state is a global that the set-up changes, so it is put back for the tests that
        // follow.
        DSP_PdfLinkState = 0;
    }
    static void Forget()
    {
        for (const char *key : {SETUP_PDFV_KEY_EXE, SETUP_PDFV_KEY_OPEN, SETUP_PDFV_KEY_NAMED, SETUP_PDFV_KEY_PRINT})
            PrefDelete(key);
    }
    static std::string Pref(const char *key)
    {
        char buffer[1100] = {};
        return PrefGetString(key, buffer, int32_t(sizeof buffer), nullptr) == PREF_OK ? buffer : "<none>";
    }
    // Clears messages and requests first, so the text returned and the requests left behind belong
    // to this one command line.
    std::string Run(const std::string &line)
    {
        MSG_Clear();
        requests.clear();
        CBF_ExecuteString(line.c_str());
        return MSG_Text();
    }
    fakehost::FakeHost host;
    std::vector<Request> requests;
    // What detection reports: 0 for no viewer, 1 for the own viewer and 2 for the desktop viewer.
    int detectAnswer = 0;
    // The program the OS names for PDF files; while it is empty the OS request goes unanswered.
    std::string associated;
};

TEST_F(PdfvSetup, KnownViewersAreFoundAsPartsOfThePathInTableOrder)
{
    int count = 0;
    SETUP_PdfvKnownViewers(&count);
    EXPECT_EQ(count, 12);
    const struct {
        const char *path;
        const char *name;
    } cases[] = {
        {"C:\\Program Files\\SumatraPDF\\SumatraPDF.exe", "SUMATRAPDF"},
        {"/usr/lib/chromium/chromium", "CHROMIUM"},
        {"/opt/google/chrome/chrome", "CHROME"},
        {"/usr/bin/evince", "EVINCE"},
        {"/usr/bin/Okular", "OKULAR"},
        {"/usr/bin/xpdf", nullptr},
        {"", nullptr},
    };
    // The search ignores case and finds the name anywhere in the path, so "/usr/bin/Okular" gives
    // OKULAR. A path without a known name, or an empty one, gives null.
    for (const auto &c : cases) {
        const KnownPdfViewer *row = SETUP_PdfvFindKnownViewer(c.path);
        if (c.name == nullptr)
            EXPECT_EQ(row, nullptr) << c.path;
        else
            EXPECT_STREQ(row != nullptr ? row->name : "", c.name) << c.path;
    }
    // A bare file name is enough for a match; no folder is needed.
    const KnownPdfViewer *sumatra = SETUP_PdfvFindKnownViewer("SumatraPDF.exe");
    EXPECT_STREQ(sumatra->open, "\"%1\" -page 1 -reuse-instance");
    EXPECT_STREQ(sumatra->named, "\"%1\" -nameddest %3 -reuse-instance");
    EXPECT_STREQ(sumatra->print, "\"%1\" -print-dialog");
    EXPECT_STREQ(SETUP_PdfvFindKnownViewer("evince")->named, "\"%1\" -n %3");
    EXPECT_STREQ(SETUP_PdfvFindKnownViewer("acrord32")->open, "/n /A \"page=1\" \"%1\"");
}

TEST_F(PdfvSetup, StartUpFollowsThePreferenceState)
{
    struct Case {
        const char *name;
        std::vector<std::pair<const char *, const char *>> prefs;
        int detect;
        std::string associated;
        std::vector<Request> sent;
        int linkState;
    };
    // A stored program is sent with the templates that are stored, and nothing is detected.
    // Otherwise the host is reset (0) and asked to detect (5), and only if it finds nothing is the
    // associated program tried, provided it is a known one. The link state does not follow the
    // detection answer's numbering: 1 gives state 2, 2 gives state 1, and a configured program
    // gives 4.
    const Case cases[] = {
        {"stored program and two templates",
         {{SETUP_PDFV_KEY_EXE, "/opt/viewer"}, {SETUP_PDFV_KEY_OPEN, "%1"}, {SETUP_PDFV_KEY_PRINT, "-p %1"}},
         0, "", {{1, "/opt/viewer"}, {2, "%1"}, {4, "-p %1"}}, 4},
        {"nothing stored, own viewer detected", {}, 1, "", {{0, ""}, {5, ""}}, 2},
        {"nothing stored, desktop viewer detected", {}, 2, "/usr/bin/evince", {{0, ""}, {5, ""}}, 1},
        {"nothing detected, a known associated viewer", {}, 0, "/usr/bin/okular",
         {{0, ""}, {5, ""}, {1, "/usr/bin/okular"}, {2, "\"%1\""}, {3, "\"%1#%3\""}, {4, "\"%1\""}}, 4},
        {"nothing detected, an unknown associated program", {}, 0, "/usr/bin/xpdf", {{0, ""}, {5, ""}}, 0},
        {"nothing at all", {}, 0, "", {{0, ""}, {5, ""}}, 0},
    };
    for (const Case &c : cases) {
        Forget();
        for (const auto &[key, value] : c.prefs)
            PrefSetString(key, PREF_KIND_USER, value);
        detectAnswer = c.detect;
        associated = c.associated;
        requests.clear();
        DSP_PdfLinkState = 0;
        SETUP_PdfvStartup();
        EXPECT_EQ(requests, c.sent) << c.name;
        EXPECT_EQ(DSP_PdfLinkState, c.linkState) << c.name;
    }
}

TEST_F(PdfvSetup, ExecutableSetsOrDetectsTheProgram)
{
    // No program is associated yet, so detection fails before it stores or sends anything.
    EXPECT_EQ(Run("SETUP.PDFViewer.EXEcutable DETect"), "#setup_pdfvdetfail");
    EXPECT_EQ(Pref(SETUP_PDFV_KEY_EXE), "<none>") << "nothing changes";
    EXPECT_TRUE(requests.empty());

    // The blanks around the path must be trimmed before it is stored and sent.
    associated = "  /usr/bin/evince  ";
    Run("SETUP.PDFViewer.EXE DET");
    EXPECT_EQ(Pref(SETUP_PDFV_KEY_EXE), "/usr/bin/evince");
    EXPECT_EQ(Pref(SETUP_PDFV_KEY_NAMED), "\"%1\" -n %3");
    // A known viewer brings its templates along: program, open, named and print go to the host in
    // that order.
    EXPECT_EQ(requests, (std::vector<Request>{{1, "/usr/bin/evince"}, {2, "\"%1\""}, {3, "\"%1\" -n %3"},
                                              {4, "\"%1\""}}));

    Forget();
    associated = "/opt/tools/readpdf";
    // The detected program is kept although it is not a known viewer. The message only says that
    // there are no templates to preset, and none are stored.
    EXPECT_EQ(Run("SETUP.PDFViewer.EXEcutable DETect"), "#setup_pdfvpresfail");
    EXPECT_EQ(Pref(SETUP_PDFV_KEY_EXE), "/opt/tools/readpdf");
    EXPECT_EQ(Pref(SETUP_PDFV_KEY_OPEN), "<none>");

    // A named program is taken as it stands, without presetting.
    Run("SETUP.PDFViewer.EXEcutable \"/opt/my viewer/evince\"");
    EXPECT_EQ(Pref(SETUP_PDFV_KEY_EXE), "/opt/my viewer/evince");
}

// With TEMPorary a setting goes to the host but not into the preferences, so the stored program
// must survive each of these commands.
TEST_F(PdfvSetup, TemporarySettingsReachTheHostOnly)
{
    PrefSetString(SETUP_PDFV_KEY_EXE, PREF_KIND_USER, "/opt/stored");
    Run("SETUP.PDFViewer.TEMPorary.EXEcutable /tmp/other");
    EXPECT_EQ(requests, (std::vector<Request>{{1, "/tmp/other"}}));
    EXPECT_EQ(Pref(SETUP_PDFV_KEY_EXE), "/opt/stored");
    Run("SETUP.PDFViewer.TEMP.OPEN.DOCument -x %1");
    EXPECT_EQ(requests, (std::vector<Request>{{2, "-x %1"}}));
    EXPECT_EQ(Pref(SETUP_PDFV_KEY_OPEN), "<none>");
    Run("SETUP.PDFViewer.TEMP.RESet");
    // Only the reset is sent; unlike the plain RESet command it does not ask the host to detect
    // again.
    EXPECT_EQ(requests, (std::vector<Request>{{0, ""}}));
    EXPECT_EQ(Pref(SETUP_PDFV_KEY_EXE), "/opt/stored");
    // The switch lasts one command.
    Run("SETUP.PDFViewer.PRinT -p %1");
    EXPECT_EQ(Pref(SETUP_PDFV_KEY_PRINT), "-p %1");
}

TEST_F(PdfvSetup, TemplatesTakeTheRestOfTheLineUpTo256Characters)
{
    // Blanks around the template are dropped, but its quotes stay, because the template needs them
    // later to group words.
    Run("SETUP.PDFViewer.OPEN.NamedDest   \"%1\" --dest=%3  ");
    EXPECT_EQ(Pref(SETUP_PDFV_KEY_NAMED), "\"%1\" --dest=%3");
    EXPECT_EQ(requests, (std::vector<Request>{{3, "\"%1\" --dest=%3"}}));

    // Nothing after it: the preference goes, an empty template is sent.
    Run("SETUP.PDFViewer.OPEN.NamedDest");
    EXPECT_EQ(Pref(SETUP_PDFV_KEY_NAMED), "<none>");
    EXPECT_EQ(requests, (std::vector<Request>{{3, ""}}));

    const std::string at(256, 'a'), past(257, 'a');
    // 256 characters are still accepted, the same limit the host keeps for a template.
    EXPECT_NE(Run("SETUP.PDFViewer.OPEN.DOCument " + at), "##cbf_valtoolarge");
    EXPECT_EQ(Pref(SETUP_PDFV_KEY_OPEN), at);
    EXPECT_EQ(Run("SETUP.PDFViewer.OPEN.DOCument " + past), "##cbf_valtoolarge");
    EXPECT_EQ(Pref(SETUP_PDFV_KEY_OPEN), at) << "a refused template changes nothing";
    EXPECT_EQ(Run("SETUP.PDFViewer.PRinT.x -p"), "##cbf_serror");
}

TEST_F(PdfvSetup, ResetForgetsTheSettingsAndDetectsAgain)
{
    PrefSetString(SETUP_PDFV_KEY_EXE, PREF_KIND_USER, "/opt/stored");
    PrefSetString(SETUP_PDFV_KEY_PRINT, PREF_KIND_USER, "-p");
    // Detection finds the own viewer, which is why the link state ends at 2.
    detectAnswer = 1;
    Run("SETUP.PDFViewer.RESet");
    EXPECT_EQ(Pref(SETUP_PDFV_KEY_EXE), "<none>");
    EXPECT_EQ(Pref(SETUP_PDFV_KEY_PRINT), "<none>");
    EXPECT_EQ(requests, (std::vector<Request>{{0, ""}, {5, ""}}));
    EXPECT_EQ(DSP_PdfLinkState, 2);
}

TEST_F(PdfvSetup, StoredLinesReplayIntoTheHostOnly)
{
    std::vector<std::string> lines;
    // A lambda used as a plain callback cannot capture, so the vector travels through the extra
    // argument. It must stay alive until the callback is removed below.
    STORE_SetCallback([](const char *line, void *arg) { static_cast<std::vector<std::string> *>(arg)->push_back(line); },
                      &lines);
    SETUP_PdfvStore();
    // Without settings: the bare commands (the writer drops trailing blanks).
    EXPECT_EQ(lines, (std::vector<std::string>{"// PDF viewer temporary settings", "SETUP.PDFViewer.TEMP.EXEcutable",
                                               "SETUP.PDFViewer.TEMP.OPEN.DOCument",
                                               "SETUP.PDFViewer.TEMP.OPEN.NamedDest", "SETUP.PDFViewer.TEMP.PRinT",
                                               ""}));

    PrefSetString(SETUP_PDFV_KEY_EXE, PREF_KIND_USER, "\"/opt/my viewer/view\"");
    PrefSetString(SETUP_PDFV_KEY_NAMED, PREF_KIND_USER, "%1 -n %3");
    lines.clear();
    SETUP_PdfvStore();
    STORE_SetCallback(nullptr, nullptr);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], "SETUP.PDFViewer.TEMP.EXEcutable \"/opt/my viewer/view\"");
    EXPECT_EQ(lines[3], "SETUP.PDFViewer.TEMP.OPEN.NamedDest %1 -n %3");

    // The replay starts with no preferences, so any that exist afterwards would have come from the
    // replayed lines.
    Forget();
    std::vector<Request> sent;
    // The heading and the closing empty line are no commands and are passed over.
    for (const std::string &line : lines) {
        if (line.empty() || line[0] == '/')
            continue;
        Run(line);
        sent.insert(sent.end(), requests.begin(), requests.end());
    }
    // The quotes around the program belong to the command line and are gone here. The bare
    // commands arrive as empty templates, which clear what the host had.
    EXPECT_EQ(sent, (std::vector<Request>{{1, "/opt/my viewer/view"}, {2, ""}, {3, "%1 -n %3"}, {4, ""}}));
    EXPECT_EQ(Pref(SETUP_PDFV_KEY_EXE), "<none>") << "replaying changes only the host";
}

TEST_F(PdfvSetup, WindowMasksAndEnabledStates)
{
    PdfvSettings s;
    PDFV_LoadSettings(s);
    EXPECT_EQ(s.maskA, 1u);
    EXPECT_EQ(s.stateB, 0u);
    // Button ids: 3 program test, 13..15 template tests, 20 preset, 21 clear, 32 RESet, 30 Ok.
    const int ids[] = {3, 13, 14, 15, 20, 21, 32, 30};
    // Writes one digit per button in the order of ids, so "00000001" means that only Ok is
    // enabled.
    auto enabled = [&] {
        std::string e;
        for (int id : ids)
            e += PDFV_ButtonEnabled(s, id) ? '1' : '0';
        return e;
    };
    EXPECT_EQ(enabled(), "00000001");
    // The masks follow a change only after PDFV_Evaluate, which must therefore run after
    // PDFV_SetPath or a direct assignment.
    PDFV_SetPath(s, "/usr/bin/okular");
    PDFV_Evaluate(s);
    EXPECT_EQ(s.maskA, 3u);
    EXPECT_EQ(s.stateB, 1u);
    // With a known viewer and no templates, the program test, preset and RESet join Ok; the
    // template tests and clear stay off.
    EXPECT_EQ(enabled(), "10001011");
    s.print = "%1";
    PDFV_Evaluate(s);
    EXPECT_EQ(s.stateB, 3u);
    // The print template enables its own test, button 15, and clear, button 21.
    EXPECT_EQ(enabled(), "10011111");
    // Another path clears the templates.
    PDFV_SetPath(s, "/opt/unknown");
    PDFV_Evaluate(s);
    EXPECT_EQ(s.print, "");
    EXPECT_EQ(s.stateB, 0u);
    // Preset goes off because this path is no known viewer, and clear because no template is left.
    EXPECT_EQ(enabled(), "10000011");
}

TEST_F(PdfvSetup, TestCommandsQuoteTheProgramAndExpandTheTemplate)
{
    // The number picks the letter for %2: 2 gives N and 3 gives P. %4 becomes the word "window",
    // and a '%' without a known digit stays as it is.
    EXPECT_EQ(PDFV_ExpandTemplate("%1|%2|%3|%4|%x|%%|%", 2, "doc.pdf", "dest"), "doc.pdf|N|dest|window|%x|%%|%");
    EXPECT_EQ(PDFV_ExpandTemplate("%2", 3, "", ""), "P");
    PdfvSettings s;
    s.path = "\"/opt/my viewer/view\"";
    s.named = "\"%1\" -n %3";
    // 0 asks for the command that starts the program alone, and 2 for the one with the named
    // template.
    EXPECT_EQ(PDFV_TestCommand(s, 0), "OS \"/opt/my viewer/view\"");
    std::string named = PDFV_TestCommand(s, 2);
    // The first 25 characters are "OS ", the quoted path of 21 characters and a blank; quotes
    // already in the setting must not be doubled.
    EXPECT_EQ(named.substr(0, 25), "OS \"/opt/my viewer/view\" ");
    EXPECT_NE(named.find("kv7help.pdf\" -n help_intro"), std::string::npos) << named;
    s.path = "/usr/bin/evince";
    // A path without blanks is not quoted.
    EXPECT_EQ(PDFV_TestCommand(s, 0), "OS /usr/bin/evince");
}

TEST_F(PdfvSetup, StateOpensOneSettingsWindow)
{
    PrefSetString(SETUP_PDFV_KEY_EXE, PREF_KIND_USER, "/usr/bin/evince");
    // Windows are counted against this number, as the host may already have some open.
    int before = WIN_Count();
    Run("SETUP.PDFViewer");
    EXPECT_EQ(WIN_Count(), before + 1);
    Run("SETUP.PDFViewer.state");
    EXPECT_EQ(WIN_Count(), before + 1) << "the open window is replaced";
    ASSERT_NE(PDFV_OpenSettings(), nullptr);
    EXPECT_EQ(PDFV_OpenSettings()->path, "/usr/bin/evince");
    // The window loads the stored program when it opens, so its mask already shows that a path is
    // set.
    EXPECT_EQ(PDFV_OpenSettings()->maskA, 3u);
}

} // namespace
