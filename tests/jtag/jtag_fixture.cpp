/*
 * Gives the player tests a known state to start from and a recorder in place of the real services.
 * SetUp empties Log, points JAM_Services at functions that only write into it and sets options and
 * hooks to fixed values; TearDown puts the core services back and clears the limits a test may
 * have set. Between the two, Play and PlayJam run one program each, clearing the exports first and
 * holding the pins open just for the run. Exports and Log can therefore be read after the call.
 */
#include "tests/jtag/jtag_fixture.h"

namespace jtagtest {

ServiceLog Log;

namespace {
uint32_t Ticks()
{
    // Returns the time before the step: at 1000 with 250 a call, the readings are 1000, 1250,
    // 1500.
    uint32_t now = Log.ticks;
    Log.ticks += Log.ticksPerCall;
    return now;
}
void Refresh() { ++Log.refreshes; }
void Sleep(uint32_t ms) { Log.sleepsMs.push_back(ms); }
void Busy(int64_t us) { Log.busyWaitsUs.push_back(us); }
void Fatal(const char *text) { Log.fatals.push_back(text); }
void Progress(const char *text, int) { Log.progress.push_back(text); }
void Notice(const char *text) { Log.notices.push_back(text); }
} // namespace

const JamServices RecordingServices = {
    .ticks = Ticks,
    .refresh = Refresh,
    .sleepMs = Sleep,
    .waitMicroseconds = Busy,
    .showFatal = Fatal,
    .showProgress = Progress,
    .notice = Notice,
};

void JtagTest::SetUp()
{
    Log = ServiceLog{};
    JAM_Services = &RecordingServices;
    JamOptionsCurrent = JamOptions{};
    JamOptionsCurrent.outAddress = 0x100;
    JamOptionsCurrent.inAddress = 0x100;
    JAM_FinishOptions();
    JAM_UserBreakHook = nullptr;
    JAM_ClearExports();
    JAM_FlushSteps();
    LINK_TargetBusHooks = TargetBusHooks{};
}

void JtagTest::TearDown()
{
    JAM_FlushSteps();
    LINK_TargetBusHooks = TargetBusHooks{};
    JAM_Services = &JAM_CoreServices;
    JAM_UserBreakHook = nullptr;
    JAM_TestAllocCap = 0;
    JAM_TestStepBudget = 0;
    JBC_TestInstructionBudget = 0;
    JamWaitTckRate = 0;
}

RunResult JtagTest::Play(const std::vector<uint8_t> &file, const char *action,
                         const std::vector<std::string> &defines, bool reset)
{
    // A heap copy of exactly the file's size, so that a memory checker can catch a read past its
    // end.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[file.size()]);
    std::copy(file.begin(), file.end(), exact.get());
    std::vector<const char *> list;
    for (const std::string &d : defines)
        list.push_back(d.c_str());
    list.push_back(nullptr);
    // Values a run is not expected to give, so a test can tell a result that was written from one
    // left alone.
    RunResult r{-1, -12345, -12345, -1};
    JAM_ClearExports();
    JAM_PinsOpen();
    r.status = JBC_Execute(exact.get(), file.size(), workspace.empty() ? nullptr : workspace.data(),
                           uint32_t(workspace.size()), action, list.data(), reset, &r.errorPosition,
                           &r.exitCode, &r.format);
    JAM_PinsClose();
    return r;
}

JamResult JtagTest::PlayJam(const std::string &text, const char *action, const std::vector<std::string> &defines,
                            bool reset)
{
    std::unique_ptr<uint8_t[]> exact(new uint8_t[text.size() + 16]);
    std::copy(text.begin(), text.end(), exact.get());
    // The padding is not part of the length passed on. A reader that runs past the text meets
    // 0xFF, which ends a program text.
    std::fill(exact.get() + text.size(), exact.get() + text.size() + 16, uint8_t(0xFF));
    std::vector<const char *> list;
    for (const std::string &d : defines)
        list.push_back(d.c_str());
    list.push_back(nullptr);
    JamResult r{-1, -12345, -12345, -1};
    JAM_ClearExports();
    JAM_PinsOpen();
    r.status = JAM_Execute(exact.get(), text.size(), workspace.empty() ? nullptr : workspace.data(),
                           uint32_t(workspace.size()), action, list.data(), reset, &r.errorLine, &r.exitCode,
                           &r.version);
    JAM_PinsClose();
    return r;
}

std::vector<int> TmsFrom(const jtagsim::Chain &chain, size_t first)
{
    std::vector<int> out;
    for (size_t i = first; i < chain.steps.size(); ++i)
        out.push_back(chain.steps[i].tms);
    return out;
}

} // namespace jtagtest
