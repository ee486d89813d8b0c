// QUIT: the exit code reaches the host, and files written through script
// channels are complete when the program ends.
#include "tests/script/script_fixture.h"

#include "core/script/scm_internal.h"

#include <string>

using namespace scripttest;

TEST_F(ScriptTest, QuitEndsWithItsExitCodeAndLosesNoOutput)
{
    const struct {
        const char *script;
        int code;
        const char *file;
    } rows[] = {
        {"QUIT\n", 0, "<none>"},
        {"QUIT 3.\n", 3, "<none>"},
        {"&c=0x2A\nQUIT &c\n", 42, "<none>"},
        {"OPEN #1 out.txt /Create\nWRITE #1 \"unclosed\"\nQUIT 5.\n", 5, "unclosed\n"},
        {"(\n  IF 1==1\n  (\n    QUIT 6.\n  )\n)\n", 6, "<none>"},
    };
    for (const auto &r : rows) {
        SCM_Init();
        host.files.erase(host.workingDir + "/out.txt");
        int code = -1;
        try {
            Run(r.script);
        } catch (const fakehost::FakeHostExit &e) {
            code = e.code;
        }
        EXPECT_EQ(code, r.code) << r.script;
        EXPECT_EQ(File("out.txt"), r.file) << r.script;
    }
}

TEST_F(ScriptTest, QuitTypedEndsTheProgram)
{
    int code = -1;
    try {
        Type("QUIT 9.");
    } catch (const fakehost::FakeHostExit &e) {
        code = e.code;
    }
    EXPECT_EQ(code, 9);
}
