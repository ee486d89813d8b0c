// The real core behind the real widgets: the core starts its window system
// against the frame, reports the screen size, and waits for input in its own
// message-loop wait, during which the keys a test types arrive.
#pragma once

#include "tests/screen/screen_fixture.h"

#include "core/interp/os.h"

#include <QTimer>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace screentest {

// The text the host holds for a window's cells, one line per row; cells
// never sent read as blanks.
inline std::vector<std::string> HostGridText(int index)
{
    std::vector<std::string> lines;
    const screen::ReadGrid *grid = SCREEN_Reader().FindGrid(index);
    for (int row = 0; grid && row < grid->rows; ++row) {
        std::string line;
        for (int col = 0; col < grid->cols; ++col) {
            const screen::ReadCell *cell = grid->Find(col, row);
            line += cell && cell->written && cell->ch >= ' ' ? char(cell->ch) : ' ';
        }
        lines.push_back(line);
    }
    return lines;
}

class CoreScreenTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        SCREEN_PostTap = nullptr;
        HOST_CoreWaiting = 0;
        // The core's window-system start, as at program start: capabilities,
        // command line and softkey state.
        WIN_Init();
        WIN_ResumeEventDispatch();
        BeforeScreenSizeRequest();
        // The start-up screen-size request (op 38) and its report.
        CoreSendsOps(Ops().B(38));
        WaitAsTheCore(0);
    }

    void TearDown() override
    {
        WIN_DeferEventDispatch();
        ScreenTest::TearDown();
    }

    // What a fixture sets up on the frame before the core asks its size.
    virtual void BeforeScreenSizeRequest() {}

    static void CoreSendsOps(const Ops &ops)
    {
        DSP_BeginPacket();
        for (uint8_t b : ops.bytes)
            DSP_PutByte(b);
        DSP_EndAndSend(DSP_OP_END);
    }

    // One wait of the core for input, with the screen update it sends
    // before it waits.
    static void WaitAsTheCore(uint32_t ms)
    {
        DSP_SendScreenUpdate();
        OS_WaitForInput(ms);
        DSP_SendScreenUpdate();
    }

    // Types a line and Enter while the core waits, the way a user does.
    static void TypeWhileTheCoreWaits(const QString &line)
    {
        QTimer::singleShot(0, screenqt::frame.edit, [line] {
            QTest::keyClicks(screenqt::frame.edit, line);
            QTest::keyClick(screenqt::frame.edit, Qt::Key_Return);
        });
        WaitAsTheCore(200);
    }

    // The windows the frame shows with their content, by index.
    static std::vector<int> LiveWindows()
    {
        std::vector<int> live;
        for (int i = 0; i < SCREEN_WINDOW_RECORDS; ++i)
            if (SCREEN_Windows[size_t(i)].live && screenqt::ChildContent(i))
                live.push_back(i);
        return live;
    }

    // Types the lines while the core waits, then lets the new window draw
    // for that many steps of the main loop; its index (-1 none opened).
    static int OpenWindow(std::initializer_list<const char *> lines, int passes)
    {
        return OpenBy(
            [&] {
                for (const char *line : lines)
                    TypeWhileTheCoreWaits(line);
            },
            passes);
    }

    // Runs open(), then lets the new window draw for that many steps of the
    // main loop; its index (-1 none opened).
    template <typename F>
    static int OpenBy(F open, int passes)
    {
        std::vector<int> before = LiveWindows();
        open();
        for (int pass = 0; pass < passes; ++pass) {
            WIN_UpdateScreenTick();
            WaitAsTheCore(20);
        }
        for (int i : LiveWindows())
            if (std::find(before.begin(), before.end(), i) == before.end())
                return i;
        return -1;
    }
};

} // namespace screentest
