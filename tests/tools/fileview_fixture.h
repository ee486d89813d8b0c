// The fixture of the file-view tests on the fake host: the file-command
// fixture with LF lines under /work, no view tracking another and no FIND
// match counted yet.
#pragma once

#include "tests/tools/fcmd_fixture.h"

#include "core/dialogs/dlg.h"
#include "core/interp/file.h"
#include "core/interp/fileview.h"
#include "core/values/func.h"
#include "core/windows/win.h"
#include "tools/fileview.h"

class FileViewCommandTest : public FileCommandTest {
protected:
    void SetUp() override
    {
        FileCommandTest::SetUp();
        FILE_SetConventions(FILE_EOL_LF, '/', false);
        FILE_SetDirectory(FILE_DIR_WORKING, "/work");
        FILEVIEW_SetSyncFile("");
        FILEVIEW_ClearSyncOffset();
        FILEVIEW_ClearSyncPosition();
        FUNC_SetFoundCount(0);
    }

    // Opens a view with the command line and draws it with a data area of
    // cols x rows; the new window.
    WinRecord *OpenView(const std::string &line, int cols, int rows)
    {
        EXPECT_EQ(Run(line), "") << line;
        WinRecord *w = WIN_Current;
        if (w != nullptr)
            DrawView(w, cols, rows);
        return w;
    }
    static void DrawView(WinRecord *w, int cols, int rows)
    {
        w->view.visCols = w->view.shownCols + cols;
        w->view.visRows = w->view.shownRows + rows;
        WIN_AllocBuffer(w, cols, rows);
        WIN_Current = w;
        w->cb.draw(w);
    }
    // The view's toolbar element with that text.
    static const ElementRecord &Tool(const WinRecord *w, const char *text)
    {
        static const ElementRecord none{};
        for (int i = 0; w->elements[i].classWord != 0; ++i)
            if (std::string(w->elements[i].text) == text)
                return w->elements[i];
        ADD_FAILURE() << "no element " << text;
        return none;
    }
};
