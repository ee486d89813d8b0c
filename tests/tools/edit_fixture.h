// The fixture of the editor-window tests on the fake host: the file-command
// fixture with LF lines under /work, no editor buffers, no screen unless a
// test starts one, and every window closed afterwards.
#pragma once

#include "tests/tools/fcmd_fixture.h"

#include "core/interp/file.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "tools/edit.h"

class EditorTest : public FileCommandTest {
protected:
    void SetUp() override
    {
        FileCommandTest::SetUp();
        FILE_SetConventions(FILE_EOL_LF, '/', false);
        FILE_SetDirectory(FILE_DIR_WORKING, "/work");
        EDIT_FreeAllBuffers();
        DSP_HostProtocolVersion = 0; // no screen unless a test starts one
    }
    void TearDown() override
    {
        WIN_CloseAll();
        EDIT_FreeAllBuffers();
        DSP_HostProtocolVersion = 0;
        FileCommandTest::TearDown();
    }

    // The first editor window in the window list.
    static WinRecord *Editor()
    {
        for (int i = 0; i < WIN_Count(); ++i)
            if (EDIT_IsEditorWindow(WIN_ListAt(i)))
                return WIN_ListAt(i);
        return nullptr;
    }
    static int EditorCount()
    {
        int n = 0;
        for (int i = 0; i < WIN_Count(); ++i)
            n += EDIT_IsEditorWindow(WIN_ListAt(i));
        return n;
    }
};
