// The window groups of STOre: the lines that re-create a window, the screen
// layout with its pages, the current page and the top window, and a layout
// that is stored, cleared and replayed into the same windows.
#include "tests/interp/interp_fixture.h"

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/store.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

using namespace interptest;

namespace {

class StoreWindows : public SystemTableTest {
protected:
    void TearDown() override
    {
        WIN_FramePlacement = WinFramePlacement{};
        DSP_Host.layoutByte = 0;
        WIN_CloseAll();
        WIN_ResetPages();
        SystemTableTest::TearDown();
    }
    std::string Key() const { return MSG_Text(); }
    std::vector<std::string> Lines(const std::string &path)
    {
        std::vector<std::string> out;
        std::istringstream in(host.files[path]);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            out.push_back(line);
        }
        return out;
    }
    // The lines a store callback writes for w.
    static std::vector<std::string> Stored(WinRecord *w)
    {
        std::vector<std::string> lines;
        STORE_SetCallback([](const char *line, void *arg) { static_cast<std::vector<std::string> *>(arg)->push_back(line); },
                          &lines);
        WinRecord *before = WIN_Current;
        WIN_Current = w;
        w->cb.store(w);
        WIN_Current = before;
        STORE_SetCallback(nullptr, nullptr);
        return lines;
    }
    // The fake host reports every window where the core placed it, as a
    // real host does when nobody moved it.
    void HostShowsWindowsInPlace()
    {
        for (int i = 0; i < WIN_Count(); ++i) {
            const WinRecord *w = WIN_ListAt(i);
            host.windowPixels[w->slot] = {w->pixelX >= 0 ? w->pixelX : w->view.posX * DSP_CellWidth[0],
                                          w->pixelY >= 0 ? w->pixelY : w->view.posY * DSP_CellHeight[0]};
        }
    }
    // Runs a stored script's lines again as typed commands.
    void Replay(const std::vector<std::string> &lines)
    {
        for (const std::string &line : lines) {
            if (line.empty() || line.rfind("//", 0) == 0 || line == "ENDDO")
                continue;
            Type(line);
            EXPECT_EQ(Key(), "") << line;
            HostShowsWindowsInPlace();
        }
    }
    // What identifies a window for the round trip.
    struct Shape {
        std::string name, command;
        int page, posX, posY, cols, rows;
        bool resist, back, frozen;
        int fontSize;
        bool operator==(const Shape &) const = default;
        friend std::ostream &operator<<(std::ostream &os, const Shape &s)
        {
            return os << s.name << " '" << s.command << "' page " << s.page << " at " << s.posX << "," << s.posY
                      << " size " << s.cols << "x" << s.rows << " resist " << s.resist << " back " << s.back
                      << " frozen " << s.frozen << " font " << s.fontSize;
        }
    };
    static std::vector<Shape> Shapes()
    {
        std::vector<Shape> out;
        for (int i = 0; i < WIN_Count(); ++i) {
            const WinRecord *w = WIN_ListAt(i);
            out.push_back({w->name, w->headerCommand, w->page, w->view.posX, w->view.posY, w->view.visCols,
                           w->view.visRows, w->optResist, w->optBack, (w->stateBits & 5) != 0, w->fontSize});
        }
        std::sort(out.begin(), out.end(), [](const Shape &a, const Shape &b) { return a.name < b.name; });
        return out;
    }
};

TEST_F(StoreWindows, AWindowWritesItsPlacementTabsAndPrefixes)
{
    Type("WinPOS 10. 5. 40. 12. 0. 0. PLACED");
    Type("WB.WR.WS.AREA");
    ASSERT_EQ(Key(), "");
    WinRecord *w = WIN_ListAt(0);
    EXPECT_EQ(Stored(w), (std::vector<std::string>{"WinPOS 10.0 5.0 40. 12. 0. 0. PLACED", "wb.wr.ws.AREA", ""}));
    Type("WM.W.AREA");
    EXPECT_EQ(Stored(WIN_ListAt(0))[1], "wm.AREA");

    // A position between two cells keeps its fraction; tab stops and a
    // command list from WinPOS come back; the frozen window gets wf.
    Type("WinTABS 30. 8.");
    Type("WinPOS 2.5 1. 30. 6. 0. 0. LIST NORMAL \"AREA.Create X\"");
    ASSERT_EQ(Key(), "");
    Type("WF.WL.AREA.List");
    ASSERT_EQ(Key(), "");
    w = WIN_ListAt(0);
    const std::vector<std::string> lines = Stored(w);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("WinPOS 2.5 1.0 30. 6. ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(" LIST NORMAL \"AREA.Create X\""), std::string::npos) << lines[0];
    // The list's fixed columns are not written.
    EXPECT_EQ(lines[1], "WinTABS 30.");
    EXPECT_EQ(lines[2], "wf.wl.AREA.List");

    // The main frame and windows without a command row write nothing.
    w->createFlags |= WIN_CF_MAINFRAME;
    EXPECT_EQ(Stored(w), std::vector<std::string>{""});
}

TEST_F(StoreWindows, WinPanLineOnlyWhenScrolledAway)
{
    Type("AREA");
    WinRecord *w = WIN_ListAt(0);
    w->cb.store = STORE_WindowStoreWithPan;
    w->savedViews[2].scrollX = 3;
    w->savedViews[2].scrollY = 7;
    const struct {
        int x, y;
        const char *pan; // null: no WinPAN line
    } cases[] = {{3, 7, nullptr}, {5, 7, "WinPAN 2. 0."}, {3, 2, "WinPAN 0. -5."}};
    for (const auto &c : cases) {
        w->view.scrollX = c.x;
        w->view.scrollY = c.y;
        const std::vector<std::string> lines = Stored(w);
        const bool has = std::find(lines.begin(), lines.end(), c.pan ? c.pan : "") != lines.end();
        if (c.pan != nullptr) {
            EXPECT_TRUE(has) << c.pan;
        } else {
            EXPECT_EQ(lines.size(), 3u);
        }
    }
}

TEST_F(StoreWindows, LayoutStoredClearedAndReplayedGivesTheSameWindows)
{
    // The normal-sized window comes after a small one in the script: it
    // must not replay small.
    const char *const layout[] = {
        "WinPOS 1. 2. 30. 8. 0. 0. FIRST", "AREA", "WinPOS 5.5 3. 40. 10. 0. 0. SECOND", "WB.WS.AREA.List",
        "WinPOS 7. 1. 20. 6. 0. 0. KEEP", "WR.WS.AREA", "WinPAGE.Create Debug", "WinPOS 2. 2. 50. 12. 0. 0. THIRD",
        "WF.WL.AREA", "WinPAGE.select P000",
    };
    for (const char *line : layout) {
        Type(line);
        HostShowsWindowsInPlace();
    }
    ASSERT_EQ(Key(), "");
    ASSERT_EQ(WIN_Count(), 4);
    const std::vector<Shape> before = Shapes();

    HostShowsWindowsInPlace();
    Type("STOre layout.cmm Win");
    ASSERT_EQ(Key(), "");
    const std::vector<std::string> lines = Lines("/work/layout.cmm");
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[2], "TOOLBAR   ON");
    EXPECT_EQ(lines[3], "STATUSBAR ON");
    EXPECT_EQ(lines[4].rfind("CmdPOS ", 0), 0u) << lines[4];
    EXPECT_NE(std::find(lines.begin(), lines.end(), "WinPAGE.Create Debug"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "WinPAGE.select P000"), lines.end());

    Type("WinPAGE.RESet");
    WIN_CloseAll();
    ASSERT_EQ(WIN_Count(), 0);
    host.windowPixels.clear();
    Replay(lines);
    EXPECT_EQ(Shapes(), before);
    EXPECT_EQ(WIN_PageCount(), 2);
    EXPECT_EQ(WIN_CurrentPage(), 0);
}

TEST_F(StoreWindows, FramePlacementLineFollowsTheFrameState)
{
    WIN_FramePlacement.values[0] = 80;
    WIN_FramePlacement.values[1] = 24;
    WIN_FramePlacement.values[2] = 640;
    WIN_FramePlacement.values[3] = 160;
    const struct {
        bool frameMode;
        int state;
        const char *line;
    } cases[] = {
        {false, 0, "CmdPOS 10.0 1.5 80. 10."},
        {true, 0, "FramePOS 10.0 1.5 80. 10."},
        {true, 1, "FramePOS ,,,,Iconic"},
        {true, 2, "FramePOS 10.0,1.5,,Maximized"},
    };
    for (const auto &c : cases) {
        DSP_Host.layoutByte = c.frameMode ? 1 : 0;
        WIN_FramePlacement.state = c.state;
        Type("STOre f.cmm Win /NoDate");
        const std::vector<std::string> lines = Lines("/work/f.cmm");
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[2], c.line);
    }
}

TEST_F(StoreWindows, PageAndTopItems)
{
    Type("WinPOS 1. 1. 20. 5. 0. 0. LOW");
    Type("AREA");
    Type("WinPOS 3. 3. 20. 5. 0. 0. HIGH");
    Type("W.AREA");
    ASSERT_EQ(WIN_Count(), 2);
    HostShowsWindowsInPlace();
    Type("STOre t.cmm WinTOP /NoDate");
    std::vector<std::string> lines = Lines("/work/t.cmm");
    ASSERT_GE(lines.size(), 1u);
    EXPECT_EQ(lines[0], "WinPOS 3.0 3.0 20. 5. 0. 0. HIGH");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string &l) { return l.rfind("WinPOS", 0) == 0; }),
              1);

    Type("STOre p.cmm WinPAGE /NoDate");
    lines = Lines("/work/p.cmm");
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "WinCLEAR");
    // Back to front: the lower window is written first, so it is behind again.
    EXPECT_EQ(lines[2], "WinPOS 1.0 1.0 20. 5. 0. 0. LOW");
}

// A script that holds the layout or the page and also the top window, run
// again and again, gives back the same windows each time: the top window is
// not written a second time.
TEST_F(StoreWindows, TopWindowStoredWithItsPageReplaysOnce)
{
    for (const char *items : {"Win WinPAGE WinTOP", "WinPAGE WinTOP", "Win WinTOP", "WinTOP WinPAGE"}) {
        SCOPED_TRACE(items);
        WIN_CloseAll();
        WIN_ResetPages();
        Type("AREA");
        ASSERT_EQ(Key(), "");
        HostShowsWindowsInPlace();
        const std::vector<Shape> before = Shapes();
        for (int round = 1; round <= 3; ++round) {
            Type(std::string("STOre w.cmm ") + items + " /NoDate");
            ASSERT_EQ(Key(), "");
            Replay(Lines("/work/w.cmm"));
            EXPECT_EQ(WIN_Count(), 1) << "round " << round;
            EXPECT_EQ(Shapes(), before) << "round " << round;
        }
    }
    // Alone, WinTOP still writes the top window.
    Type("STOre t.cmm WinTOP /NoDate");
    const std::vector<std::string> lines = Lines("/work/t.cmm");
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.size() >= 4 && l.substr(l.size() - 4) == "AREA"; }),
              1);
}

} // namespace
