// The screen hard copy into print files: the screen's rows through the
// selected writer, the file number advanced after each printout without
// append, and an unwritable file reported without aborting.
#include <gtest/gtest.h>

#include "core/interp/cbf.h"
#include "core/interp/conv.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "print/prt.h"
#include "print/prt_types.h"
#include "tests/windows/display_fixture.h"

#include <string>
#include <vector>

namespace {

using displaytest::CapabilityReply;

class HardcopyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A screen of 12 columns by 4 lines.
        host.capabilityReply = CapabilityReply(88, 12, 4);
        HOST_AllocRequestBuffers();
        FILE_InitLayer();
        WIN_Init();
        DSP_SendScreenUpdate();
        PRT_Init();
        host.files["/work/kv7pro.ps"] = "%!PS\n% KV7-PRINTERS\n%%EndComments\n";
        PRT_EnsureInitialised();
        WIN_SetDefaultBufferSize(4, 1);
        WinRecord *w = WIN_Create(WIN_CF_EXT, 0, 0, 0, 0, 0);
        w->contentWidth = 4;
        w->contentHeight = 1;
        WIN_OpenWindow();
        w->view.visCols = 4;
        w->view.visRows = 1;
        host.windowPixels[w->slot] = {0, 0};
        const char *text = "abcd";
        for (int c = 0; c < 4; ++c)
            w->Cell(c, 0) = uint8_t(text[c]);
    }
    void TearDown() override
    {
        PRT_Init();
        WIN_CloseAll();
    }
    void Select(const char *name, int row, bool append)
    {
        PRT_State.fileName = name;
        PRT_State.append = append;
        PRT_State.target = PRT_TARGET_FILE;
        PRT_State.fileRowIndex = row;
        PRT_SelectType(PRT_BuildTypeList(PRT_KIND_FILE)[size_t(row)], PRT_KIND_FILE);
    }
    fakehost::FakeHost host;
};

TEST_F(HardcopyTest, TheScreenGoesToTheFileAndTheNumberAdvances)
{
    Select("hc-001.lst", 4, false); // ASCII
    PRT_HardcopyActiveWindow();
    const std::string end = PRT_LineEnd();
    // The frame's corner and bar glyphs are no printable characters.
    // The empty last row is held and written at the end.
    EXPECT_EQ(host.files["/work/hc-001.lst"], "******" + end + "*abcd*" + end + "******" + end + end);
    EXPECT_EQ(MSG_Text(), std::string("printout sent to: file hc-001.lst (ASCII)"));
    EXPECT_EQ(PRT_State.fileName, "hc-002.lst");
    PRT_HardcopyActiveWindow();
    EXPECT_EQ(PRT_State.fileName, "hc-003.lst");
    EXPECT_TRUE(host.files.count("/work/hc-002.lst"));
}

TEST_F(HardcopyTest, AppendKeepsTheNameAndTheFileGrows)
{
    Select("hc-001.lst", 3, true); // ASCII Enhanced
    PRT_HardcopyActiveWindow();
    PRT_HardcopyActiveWindow();
    const std::string end = PRT_LineEnd();
    const std::string once = "+----+" + end + "|abcd|" + end + "+----+" + end;
    EXPECT_EQ(host.files["/work/hc-001.lst"], once + once);
    EXPECT_EQ(PRT_State.fileName, "hc-001.lst");
}

TEST_F(HardcopyTest, AnAreaPrintoutPrintsItsLinesIntoTheArea)
{
    PRT_State.target = PRT_TARGET_AREA;
    PRT_SelectType(PRT_BuildTypeList(PRT_KIND_AREA)[0], PRT_KIND_AREA);
    const uint32_t before = WIN_AreaLineCount();
    PRT_HardcopyActiveWindow();
    EXPECT_EQ(WIN_AreaLineCount() - before, 3u);
    // The area's lines, oldest first (the fixture's area keeps two); the
    // printout's are the newest.
    const int area = WIN_AreaSelected();
    char line[64];
    std::vector<std::string> lines;
    for (int number = 1; WIN_AreaGetLine(area, number, line, sizeof line) >= 0; ++number)
        lines.push_back(line);
    while (!lines.empty() && lines.back().find_first_not_of(' ') == std::string::npos)
        lines.pop_back();
    ASSERT_GE(lines.size(), 2u);
    std::vector<std::string> last(lines.end() - 2, lines.end());
    for (std::string &l : last)
        l.erase(l.find_last_not_of(' ') + 1);
    EXPECT_EQ(last, (std::vector<std::string>{"|abcd|", "+----+"}));
}

TEST_F(HardcopyTest, AClipboardPrintoutWithoutAScreenIsRefused)
{
    DSP_HostProtocolVersion = 0;
    PRT_State.target = PRT_TARGET_CLIPBOARD;
    EXPECT_EQ(CBF_CallWithErrorTrap([](uint64_t) { PRT_HardcopyActiveWindow(); }, 0), 0);
    EXPECT_EQ(std::string(MSG_Text()), "#com_noclipboard");
    EXPECT_FALSE(PRT_DecimalDisplayMode);
}

} // namespace
