// The fixture of the file-view tests on the fake host: the file-command
// fixture with LF lines under /work, no view tracking another and no FIND
// match counted yet.
#pragma once

#include "tests/tools/fcmd_fixture.h"

#include "core/interp/file.h"
#include "core/interp/fileview.h"
#include "core/values/func.h"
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
};
