// SCreenShot in a script: the script halts while the host takes the
// picture, and goes on with TRUE() or FALSE() as its result.
#include "tests/script/script_fixture.h"

#include "core/script/scm.h"

#include <string>
#include <vector>

using namespace scripttest;

TEST_F(ScriptTest, ScreenshotHaltsTheScriptUntilTheHostAnswers)
{
    const struct {
        std::vector<uint16_t> answer;
        const char *result;
    } rows[] = {
        {{0x620C, 0x0A00, 0}, "TRUE()"},
        {{0x620C, 0x0A03, 0, 'b' | 'a' << 8, 'd'}, "FALSE()"},
    };
    for (const auto &r : rows) {
        SCM_Init();
        Outcome before = Run("SCreenShot shot.bmp\nENTRY &r\nPRINT \"&r\"\n", "", 20);
        EXPECT_TRUE(before.lines.empty()) << r.result << ": nothing runs before the answer";
        EXPECT_EQ(SCM_Running, 0);
        host.PostEvent(r.answer);
        Outcome after = Steps(50);
        EXPECT_EQ(after.lines, std::vector<std::string>{r.result});
        EXPECT_FALSE(after.running);
    }
}
