// The stimulus generator's windows end to end: the built kv7 runs a script
// against kv7sim's stimulus generator and prints the input and output
// views, the get window, the pulse window and the counter window as text,
// once before and once after the commands that change them; IN() reads the
// analog loop in volts.
#include "sim/sim_udp.h"
#include "tests/e2e/emu_sim.h"
#include "tests/e2e/scratch_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace e2etest;

// Text without its trailing blanks: a printed row ends at the last column
// the window wrote.
std::string Trimmed(std::string text)
{
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The printed rows of a window, each cut to its first `width` characters.
std::vector<std::string> Rows(const std::string &path, size_t width)
{
    std::istringstream in(ReadAll(path));
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);)
        rows.push_back(Trimmed(line.substr(0, width)));
    return rows;
}

std::vector<std::string> Trimmed(std::vector<std::string> rows)
{
    for (std::string &row : rows)
        row = Trimmed(row);
    return rows;
}

TEST(StimulusViewsEndToEnd, WindowsShowWhatTheCommandsChanged)
{
    ScratchDir dir("kv7stgv");
    ASSERT_FALSE(dir.path.empty());
    SimUdpServer server(StgSim());
    ASSERT_NO_FATAL_FAILURE(RunScriptAgainstSim(server, dir.path, "stimulus_views.cmm", 5));

    // O1 at 2.5 V is level 129 and O3 at 4.98 V level 256, cut to 255; both
    // loop back to I1 and I3 and read as code * 10 / 514 volts.
    EXPECT_EQ(ReadAll(dir.path + "/report.txt"), "I1 2.509727626459143934\nI3 4.961089494163424263\nI0 0.0\n");

    // The views' left part: label, volts and the input mode (the first row
    // printed is the empty command row, the second the scale's header).
    const struct {
        const char *file;
        std::vector<std::string> rows;
    } views[] = {
        {"in0.txt",
         {"", "input       volts       ", "   I0     0.00V         ", "   I1     0.00V         ",
          "   I2     0.00V         ", "   I3     0.00V         ", "   I4     0.00V         ",
          "   I5     0.00V         ", "   I6     0.00V         ", "   I7     0.00V         "}},
        {"in1.txt",
         {"", "input       volts       ", "   I0     0.00V         ", "   I1     2.51V         ",
          "   I2     0.00V (diff)  ", "   I3     4.96V         ", "   I4     0.00V         ",
          "   I5     0.00V         ", "   I6     0.00V         ", "   I7     0.00V         "}},
        {"out0.txt",
         {"", "output      volts       ", "   O0     0.00V         ", "   O1     0.00V         ",
          "   O2     0.00V         ", "   O3     0.00V         "}},
        {"out1.txt",
         {"", "output      volts       ", "   O0     0.00V         ", "   O1     2.51V         ",
          "   O2     0.00V         ", "   O3     4.96V         "}},
    };
    for (const auto &v : views)
        EXPECT_EQ(Rows(dir.path + "/" + v.file, 24), Trimmed(v.rows)) << v.file;

    // The other windows, row by row where the commands changed them.
    const struct {
        const char *file;
        size_t row;
        const char *text;
    } rows[] = {
        // The get window reads port A back as it drives it: 0x5A.
        {"get0.txt", 1, "A  00              B  00"},
        {"get1.txt", 1, "A  5A              B  00"},
        {"get0.txt", 3, "[ ]    A1"},
        {"get1.txt", 3, "[x]    A1"},
        {"get1.txt", 2, "[ ]    A0"},
        {"get1.txt", 8, "[x]    A6"},
        {"get1.txt", 9, "[ ]    A7"},
        {"get0.txt", 20, "AB        0000                        ABCD      00000000"},
        {"get1.txt", 20, "AB        005A                        ABCD      0000005A"},
        // The pulse window: pin, polarity, width and period.
        {"pulse0.txt", 1, "pin:                pol:  -"},
        {"pulse1.txt", 1, "pin:       C0       pol:  +"},
        {"pulse0.txt", 3, "width:  10.000us"},
        {"pulse1.txt", 3, "width:  20.000us"},
        {"pulse0.txt", 5, "period: OFF     "},
        {"pulse1.txt", 5, "period: 200.000us"},
        // The counter window: the mode marked, the gate of an event mode,
        // the counter pin as the input's owner.
        {"count0.txt", 3, "mode: [Frequency]  Period"},
        {"count1.txt", 3, "mode:  Frequency   Period"},
        {"count1.txt", 4, "       EventLow   [EventHigh]  EventHOld"},
        {"count0.txt", 6, "gate: 1.000s       (*20)"},
        {"count1.txt", 6, "gate: 0.           (*1)"},
        {"count0.txt", 8, "input: MODRAIL "},
        {"count1.txt", 8, "input: C0      "},
    };
    for (const auto &r : rows) {
        const std::vector<std::string> printed = Rows(dir.path + "/" + r.file, std::string(r.text).size());
        ASSERT_GT(printed.size(), r.row) << r.file;
        EXPECT_EQ(printed[r.row], Trimmed(r.text)) << r.file << " row " << r.row;
    }
}

} // namespace
