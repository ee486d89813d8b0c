// The functions that report the frames: __FILE__, __LINE__, SCRIPTUM.CALLER.
#include "tests/script/script_fixture.h"

#include "core/script/scm_internal.h"

#include <string>

using namespace scripttest;

TEST_F(ScriptTest, FrameFunctions)
{
    PutFile("sub/dir.cmm", "GOSUB up\nPRINT OS.PPF()\n(\n  PRINT OS.PPF()\n)\nENDDO\n");
    PutFile("other/dir.cmm", "(\n  PRINT OS.PPF()\n)\n");
    PutFile("inner.cmm", "PRINT __FILE__()\nPRINT SCRIPTUM.CALLER.FILE(1.) \" \" SCRIPTUM.CALLER.LINE(1.)\n"
                         "PRINT \"[\"+SCRIPTUM.CALLER.FILE(5.)+\"]\" SCRIPTUM.CALLER.LINE(-1.)\n");
    const std::vector<Case> cases = {
        {.name = "__LINE__ names the line after the statement",
         .script = "PRINT __LINE__()\n\n(\n  PRINT __LINE__()\n)\n",
         .lines = {"2", "5"}},
        {.name = "a subroutine has its script's file name",
         .script = "GOSUB sub\nENDDO\nsub:\n  PRINT __FILE__() \" \" SCRIPTUM.CALLER.FILE(0.)\n  PRINT SCRIPTUM.CALLER.LINE(1.)\n"
                   "  RETURN\n",
         .lines = {"t.cmm t.cmm", "1"}},
        {.name = "the caller of a called script",
         .script = "; one\nDO inner.cmm\n",
         .lines = {"inner.cmm", "t.cmm 2", "[]0"}},
        // Frames of one script share its directory text; the file layer is
        // given another when a pop reaches a frame of another script, also
        // a subroutine of the calling script called from a called one.
        {.name = "the script directory across blocks, subroutines and called scripts in other folders",
         .script = "PRINT OS.PPF()\n(\n  PRINT OS.PPF()\n)\nDO sub/dir.cmm\nDO other/dir.cmm\nPRINT OS.PPF()\nENDDO\n"
                   "up:\n  (\n    PRINT \"up\"\n  )\n  PRINT \"[\"+OS.PPF()+\"]\"\n  RETURN\n",
         .lines = {"", "", "up", "[]", "sub", "sub", "other", ""}},
    };
    for (const Case &c : cases)
        Check(c);
}
