// What the JTAG tests share: services that record instead of reaching the
// host, a fixture that resets the run settings, and a player call.
#pragma once

#include "jtag/jbc.h"
#include "link/link.h"
#include "tests/jtag/sim_target.h"
#include "tests/testtools/jbc_asm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace jtagtest {

// Everything the run did outside the pins.
struct ServiceLog {
    std::vector<std::string> notices, progress, fatals;
    std::vector<uint32_t> sleepsMs;
    std::vector<int64_t> busyWaitsUs;
    uint32_t ticks = 0;
    uint32_t ticksPerCall = 0;  // the clock moves on by this much per reading
    int refreshes = 0;
};
extern ServiceLog Log;
extern const JamServices RecordingServices;

struct RunResult {
    int status;
    int32_t exitCode;
    int32_t errorPosition;
    int format;
};

struct JamResult {
    int status;
    int32_t exitCode;
    int32_t errorLine;
    int version;
};

class JtagTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Plays a file (copied to a block of exactly its size, so that a read
    // past it is caught by the sanitizers).
    RunResult Play(const std::vector<uint8_t> &file, const char *action = nullptr,
                   const std::vector<std::string> &defines = {}, bool reset = true);
    RunResult Play(const std::string &listing, const char *action = nullptr,
                   const std::vector<std::string> &defines = {}, bool reset = true)
    {
        return Play(jbcasm::Assemble(listing), action, defines, reset);
    }

    // Plays a .jam program text (copied to a block of exactly its size and
    // the 16 end bytes).
    JamResult PlayJam(const std::string &text, const char *action = nullptr,
                      const std::vector<std::string> &defines = {}, bool reset = true);

    std::vector<uint8_t> workspace;  // used by Play and PlayJam when not empty
};

// The TMS levels of the chain's steps from index first on.
std::vector<int> TmsFrom(const jtagsim::Chain &chain, size_t first = 0);

} // namespace jtagtest
