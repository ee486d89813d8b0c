// Any bytes as a pattern program of both copies: the first byte picks the
// time scale, the rest becomes a text as the loader reads a file. A program
// that compiles must fit its copy's memory, with times that never go back
// and steps at least one time scale apart, and its entries lay out in the
// copy's bytes; one that fails must leave the program held before as it
// was. Each line also goes through the editor's line check. Refusals are
// fine; a crash, a hang or a sanitizer report is not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "fuzz/fake_host_start.h"
#include "instruments/analyzer/tim.h"
#include "instruments/pattern/pat.h"
#include "tests/fakehost/fake_host.h"
#include "tools/edit.h"

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

void CheckProgram(int copy, const PatProgram &p, int64_t timescale)
{
    const PatCopy &c = PAT_Copies[copy];
    Check(!p.entries.empty() && p.entries.size() <= size_t(c.capacity));
    for (size_t i = 1; i < p.entries.size(); ++i)
        Check(p.entries[i].time > p.entries[i - 1].time && p.entries[i].time - p.entries[i - 1].time >= uint64_t(timescale));
    for (const PatEntry &e : p.entries)
        Check(e.flags <= 0xFF && (copy == PAT_STIMULUS || e.word <= 0xFFFF));
    Check(p.endTime >= p.entries.back().time);
    Check(PAT_EntryBytes(copy, p.entries).size() == p.entries.size() * c.entrySize);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fakehost::FakeHost *host = [] {
        auto *h = StartAnalyzerFakeHost();
        PAT_InitCopy(PAT_STIMULUS);
        return h;
    }();
    (void)host;
    if (size < 1 || size > 16 * 1024)
        return 0;
    const int64_t timescale = 1 + int64_t(data[0]) * 97;
    std::string text;
    if (!EDIT_TextFromFileBytes(std::vector<uint8_t>(data + 1, data + size), text).empty())
        return 0;
    for (int copy : {PAT_ANALYZER, PAT_STIMULUS}) {
        PatProgram program;
        if (PAT_CompileTrapped(copy, text.c_str(), text.size(), timescale, &program))
            CheckProgram(copy, program, timescale);
        // Through the copy's memory: a failure keeps what was held.
        const int32_t before = PAT_EntryCount(copy);
        const PatEntry last = before > 0 ? PAT_Entry(copy, before - 1) : PatEntry{};
        if (!PAT_CompileFile(copy, text.c_str(), text.size(), "f.pat")) {
            Check(PAT_EntryCount(copy) == before);
            if (before > 0) {
                const PatEntry now = PAT_Entry(copy, before - 1);
                Check(now.time == last.time && now.word == last.word && now.code == last.code &&
                      now.flags == last.flags);
            }
        }
        size_t start = 0;
        for (int lines = 0; start < text.size() && lines < 64; ++lines) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            PAT_CheckLine(copy, (text.substr(start, end - start) + " \n").c_str());
            start = end + 1;
        }
    }
    ERR_TrapNesting = 0;
    return 0;
}
