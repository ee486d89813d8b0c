// The parameter fixture with the window system started: tests open plain
// windows of text and read them through functions and host events.
#pragma once

#include "tests/values/par_fixture.h"

#include "core/windows/win.h"

#include <initializer_list>

namespace partest {

class WindowParTest : public ParTest {
protected:
    void SetUp() override
    {
        ParTest::SetUp();
        WIN_Init();
    }
    void TearDown() override
    {
        WIN_CloseAll();
        ParTest::TearDown();
    }

    // Opens a window of cols by rows cells holding `text` one line a row
    // from its first data cell.
    static WinRecord *OpenTextWindow(int cols, int rows, std::initializer_list<const char *> text = {})
    {
        WIN_SetDefaultBufferSize(cols, rows);
        WinRecord *w = WIN_Create(WIN_CF_EXT, 0, 0, 0, 0, 0);
        w->contentWidth = cols;
        w->contentHeight = rows;
        WIN_OpenWindow();
        int r = 0;
        for (const char *line : text) {
            for (int c = 0; line[c] != '\0'; ++c)
                w->Cell(c + w->fixedCols, r + w->fixedRows) = uint8_t(line[c]);
            ++r;
        }
        return w;
    }
};

} // namespace partest
