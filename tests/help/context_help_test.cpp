// Context help on the screen: the keys of the main window's fixed parts,
// softkeys, buttons and items, the popup that names a page, and following
// the popup's link to the manual.
#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/windows/dsp.h"
#include "help/gen/help_writer.h"
#include "help/help.h"
#include "tests/help/help_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace helptest;

namespace {

// The fixed parts of the main window and the keys they are known by.
struct AreaCase {
    int id;
    const char *topic;
};
const AreaCase kAreas[] = {
    {1, "_WIN_MDIAREA"},
    {2, "_WIN_TOOLBAR"},
    {3, "_WIN_MESSAGELINE"},
    {4, "_WIN_CMDLINE"},
    {5, "_WIN_STATUSLINE"},
    {21, "_WIN_WIN_SPLIT"},
    {22, "_WIN_WIN_MANAGER"},
    {23, "_WIN_WIN_TABS"},
    {24, "_WIN_WIN_SCROLL"},
    {101, "_WIN_WINDOWS_CASCADE"},
    {102, "_WIN_WINDOWS_TILE"},
    {103, "_WIN_WINDOWS_ICONARRANGE"},
    {110, "_WIN_WINDOWS_EDITING"},
    {111, "_WIN_WINDOWS_FINDREPLACE"},
    {112, "_WIN_WINDOWS_FINDNEXT"},
    {113, "_WIN_WINDOWS_STORERECALL"},
    {114, "_WIN_WINDOWS_GOTOSEL"},
    {121, "_WIN_SYSMENU_CMDLINE"},
    {122, "_WIN_SYSMENU_FREEZE"},
    {123, "_WIN_SYSMENU_PRINT"},
    {124, "_WIN_SYSMENU_FONT"},
    {125, "_WIN_SYSMENU_CLIPBOARD"},
    {126, "_WIN_SYSMENU_TRANSPARENT"},
    {127, "_WIN_SYSMENU_RESETPOSITION"},
    {128, "_WIN_WINDOWS_FINDER"},
    {129, "_WIN_SYSMENU_FREEZEPARAM"},
    {130, "_WIN_SYSMENU_STOCMD"},
    {131, "_WIN_SYSMENU_PRINTALL"},
    {132, "_WIN_SYSMENU_CLIPBOARDALL"},
    {200, "_WIN_SYSMENU_SCSFILE"},
    {201, "_WIN_SYSMENU_SCSCLIP"},
    {1001, "_WIN_PAGEMENU"},
};

class ScreenHelp : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedProtocol_ = DSP_HostProtocolVersion;
        DSP_HostProtocolVersion = 88;
        FILE_InitLayer();
        host.files["/sys/pdf/fixture.pdf"] = "%PDF";
        ASSERT_EQ(Open(Archive()), nullptr);
        MSG_Clear();
        seen_ = host.displayPackets.size();
        // A viewer is configured; the mode's state line has no key of its own.
        DSP_PdfLinkState = 2;
        savedStateKey_ = DEVMOD_Current()->stateHelpKey;
        DEVMOD_Current()->stateHelpKey = nullptr;
    }
    void TearDown() override
    {
        DSP_HostProtocolVersion = savedProtocol_;
        DSP_PdfLinkState = 0;
        DEVMOD_Current()->stateHelpKey = savedStateKey_;
    }

    static HelpWriterInput Archive()
    {
        HelpWriterInput in = BaseInput();
        std::vector<std::string> links;
        for (const AreaCase &a : kAreas)
            links.push_back(HELPW_Quote({a.topic, "0", "d" + std::to_string(a.id), "title " + std::to_string(a.id)}));
        links.push_back(HELPW_Quote({"STATE.LINE", "0", "state", "State line"}));
        links.push_back(HELPW_Quote({"SK.KEY", "0", "sk", "Softkey"}));
        SetLines(in, "_links.", links);
        return in;
    }

    // The popup and PDF viewer ops (70 to 75) of the packets sent since the
    // last call.
    std::vector<screen::ReadOp> Ops()
    {
        screen::DisplayReader reader;
        std::vector<screen::ReadOp> found;
        for (size_t i = seen_; i < host.displayPackets.size(); ++i) {
            const auto &packet = host.displayPackets[i];
            for (auto &o : reader.ReadPacket(packet.data(), packet.size()).ops)
                if (o.op >= 70 && o.op <= 75)
                    found.push_back(o);
        }
        seen_ = host.displayPackets.size();
        return found;
    }

    fakehost::FakeHost host;
    int savedProtocol_ = 0;
    const char *savedStateKey_ = nullptr;
    size_t seen_ = 0;
};

TEST_F(ScreenHelp, EachFixedPartOfTheMainWindowHasItsTopic)
{
    for (const AreaCase &a : kAreas) {
        EXPECT_TRUE(HELP_AreaHelp(a.id)) << a.id;
        EXPECT_TRUE(HELP_LastLink().found) << a.id;
        EXPECT_EQ(HELP_LastLink().destination, "d" + std::to_string(a.id)) << a.id;
    }
    // Any other part: the help window's contents instead of a popup.
    for (int id : {0, 6, 20, 25, 100, 104, 133, 199, 202, 1000, 1002}) {
        HELP_SetView(4);
        EXPECT_FALSE(HELP_AreaHelp(id)) << id;
        EXPECT_EQ(HELP_CurrentView(), 1) << id;
    }
}

TEST_F(ScreenHelp, MessageLineAndStatusLineFollowWhatTheyShow)
{
    // An error with a message key (raised by a command, a warning, or an
    // error of a typed line, which the line marks as a parser message):
    // that message's help, not the line's.
    for (uint32_t type : {uint32_t(MSG_TYPE_ERROR), uint32_t(MSG_TYPE_WARNING), uint32_t(MSG_TYPE_PARSER)}) {
        MSG_Line.type = type;
        std::snprintf(MSG_Line.helpTopic, sizeof MSG_Line.helpTopic, "#hlp_context");
        HELP_AreaHelp(3);
        EXPECT_NE(HELP_LastLink().destination, "d3") << type;
    }
    // Plain information: the line's own topic.
    MSG_Clear();
    HELP_AreaHelp(3);
    EXPECT_EQ(HELP_LastLink().destination, "d3");
    // The mode's state-line key wins over the line's own.
    DeviceModule *mode = DEVMOD_Current();
    mode->stateHelpKey = "@(=)state.line";
    HELP_AreaHelp(5);
    EXPECT_EQ(HELP_LastLink().destination, "state");
    mode->stateHelpKey = nullptr;
    HELP_AreaHelp(5);
    EXPECT_EQ(HELP_LastLink().destination, "d5");
}

TEST_F(ScreenHelp, ThePopupNamesThePageAndItsLinkOpensIt)
{
    HELP_AreaHelp(4);
    auto ops = Ops();
    ASSERT_EQ(ops.size(), 1u) << "a popup opens no page by itself";
    EXPECT_EQ(ops[0].op, 'H');
    EXPECT_EQ(ops[0].texts, (std::vector<std::string>{"title 4", "See also: Fixture manual (fixture.pdf)"}));
    EXPECT_TRUE(HELP_FollowPopup());
    ops = Ops();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].op, 'F') << "the manual opened at a destination";
    const std::string raw(ops[0].raw.begin(), ops[0].raw.end());
    EXPECT_NE(raw.find("fixture.pdf"), std::string::npos);
    EXPECT_NE(raw.find("d4"), std::string::npos);
}

TEST_F(ScreenHelp, FollowingAPopupWhoseManualIsMissingSaysSo)
{
    host.files.erase("/sys/pdf/fixture.pdf");
    ASSERT_EQ(Open(Archive()), nullptr);
    EXPECT_FALSE(HELP_FollowPopup()) << "no popup yet";
    HELP_AreaHelp(1);
    MSG_Clear();
    EXPECT_FALSE(HELP_FollowPopup());
    EXPECT_STREQ(MSG_Text(), "#hlp_filenotfound");
    EXPECT_STREQ(MSG_Parameter(0), "fixture.pdf");
}

TEST_F(ScreenHelp, SoftkeysAndButtonsFindTheirKeys)
{
    // A softkey that starts a script shows which one, whatever the case of DO.
    for (const char *name : {"DO start.cmm arg", "do start.cmm arg"}) {
        CmdEntry doKey{.kindFlags = CMD_COMMAND, .shortName = "x", .longName = name};
        EXPECT_TRUE(HELP_ContextHelp(&doKey));
        auto tips = Ops();
        ASSERT_EQ(tips.size(), 1u) << name;
        EXPECT_EQ(tips[0].texts, (std::vector<std::string>{"Starts script:", "start.cmm arg"}));
    }
    // The entry's own key comes first.
    CmdEntry keyed{.kindFlags = CMD_COMMAND, .shortName = "x", .longName = "DO x", .helpKey = "@(=)sk.key"};
    HELP_ContextHelp(&keyed);
    EXPECT_EQ(HELP_LastLink().destination, "sk");
    // Without a long name, or one marked with byte 1: the contents.
    for (const char *name : {static_cast<const char *>(nullptr), "\1menu"}) {
        CmdEntry bare{.kindFlags = CMD_COMMAND, .shortName = "x", .longName = name};
        HELP_SetView(4);
        EXPECT_FALSE(HELP_ContextHelp(&bare));
        EXPECT_EQ(HELP_CurrentView(), 1);
    }
    // A button without a key: the word its text starts with.
    CmdEntry button{.kindFlags = CMD_BUTTON, .shortName = "NOSUCHWORD arg"};
    MSG_Clear();
    HELP_EntryHelp(&button);
    EXPECT_STREQ(MSG_Text(), "#hlp_context");
    EXPECT_STREQ(MSG_Parameter(0), "NOSUCHWORD");
}

} // namespace
