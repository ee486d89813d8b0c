// The breakpoint hit test through the line index gives the same stops, hit
// counts and removals as the walk over the whole list: random scripts and
// random breakpoint sets, each run twice from the same seed (once per
// method) over every record of the script, with breakpoints added, deleted,
// enabled and disabled between the tests.
#include "tests/script/script_fixture.h"

#include "core/script/pbreak.h"
#include "core/script/scm_internal.h"

#include <random>
#include <string>
#include <vector>

using namespace scripttest;

namespace {

std::string RandomScript(std::mt19937 &rng)
{
    std::string text;
    int depth = 0;
    const int lines = int(rng() % 40) + 1;
    for (int i = 0; i < lines; ++i) {
        switch (rng() % 7) {
        case 0: text += "; comment\n"; break;
        case 1: text += "\n"; break;
        case 2: text += "PRINT \\\n  1\n"; break;
        case 3:
            text += "IF 1==1\n(\n";
            ++depth;
            break;
        case 4:
            if (depth > 0) {
                text += ")\n";
                --depth;
            }
            break;
        default: text += "PRINT 2\n"; break;
        }
    }
    for (; depth > 0; --depth)
        text += ")\n";
    return text;
}

// One random breakpoint, in the script's file, another file or any file.
void AddRandom(std::mt19937 &rng, ScriptFrame *frame, uint32_t lines)
{
    static const uint32_t kExtras[] = {0, 0, PBREAK_F_COUNT, PBREAK_F_TEMPORARY, PBREAK_F_DISABLED,
                                       PBREAK_F_PASSONCE};
    uint32_t flags = PBREAK_AT_LINE | kExtras[rng() % 6];
    const char *file = nullptr;
    switch (rng() % 4) {
    case 0: flags |= PBREAK_F_FILE; file = frame->fileName; break;
    case 1: flags |= PBREAK_F_FILE; file = "other.cmm"; break;
    case 2: flags |= PBREAK_F_ANYFILE | PBREAK_F_FILE; file = "any.cmm"; break;
    default: break;
    }
    if (rng() % 8 == 0)
        flags |= PBREAK_F_QUICK;
    PBREAK_Add(frame, flags, 1 + rng() % (lines + 2), file);
}

// What one run saw: the answers and, after each, every breakpoint's state.
std::vector<std::string> Play(uint32_t seed, bool (*test)(ScriptFrame *))
{
    std::mt19937 rng(seed);
    PBREAK_Reset();
    SCM_StepMode = 0;
    ScriptFrame *frame = SCM_CurrentFrame;
    const uint32_t lines = frame->lineCount;
    const int count = int(rng() % 12);
    for (int i = 0; i < count; ++i)
        AddRandom(rng, frame, lines);
    PBREAK_BindFrame(frame);
    std::vector<std::string> seen;
    for (int pass = 0; pass < 3; ++pass) {
        for (uint32_t i = 0; i <= lines; ++i) {
            switch (rng() % 16) {
            case 0: AddRandom(rng, frame, lines); break;
            case 1: PBREAK_Delete(PBREAK_AT_LINE, 1 + rng() % (lines + 1), nullptr); break;
            case 2: PBREAK_EnableDisable(rng() % 2 == 0, PBREAK_AT_LINE, 1 + rng() % (lines + 1), nullptr); break;
            case 3: SCM_StepMode = SCM_StepMode == 0 ? 1 : 0; break;
            case 4: PBREAK_BindFrame(frame); break;
            default: break;
            }
            frame->current = &frame->lines[i];
            std::string state = test(frame) ? "stop" : "go";
            for (uint32_t k = 0; k < PBREAK_List.count; ++k) {
                const ScriptBreakpoint *bp = PBREAK_At(k);
                state += " " + std::to_string(bp->id) + ":" + std::to_string(bp->flags) + ":" +
                         std::to_string(bp->count);
            }
            seen.push_back(state + " rev " + std::to_string(PBREAK_StateRevision));
        }
    }
    return seen;
}

TEST_F(ScriptTest, HitIndexGivesTheStopsOfTheListWalk)
{
    std::mt19937 scripts(20261218);
    int stops = 0;
    for (int round = 0; round < 150; ++round) {
        SCM_Init();
        const std::string text = RandomScript(scripts);
        PutFile("h.cmm", text);
        SCM_StepMode = 1;
        Type("DO h.cmm");
        ASSERT_EQ(SCM_FrameIndex(SCM_CurrentFrame), 1) << text;
        LineRecord *saved = SCM_CurrentFrame->current;
        const uint32_t seed = scripts();
        const uint32_t revision = PBREAK_StateRevision;
        const std::vector<std::string> walk = Play(seed, PBREAK_HitTestWalk);
        PBREAK_StateRevision = revision;
        const std::vector<std::string> indexed = Play(seed, PBREAK_HitTest);
        ASSERT_EQ(indexed, walk) << "round " << round << ", script:\n" << text;
        for (const std::string &s : walk)
            stops += s.rfind("stop", 0) == 0 ? 1 : 0;
        SCM_CurrentFrame->current = saved;
        PBREAK_Reset();
        SCM_StepMode = 0;
        Type("ENDDO");
    }
    // The random sets stop somewhere, so the comparison covers stops.
    EXPECT_GT(stops, 50);
}

} // namespace
