// The pattern generator's tests: the analyser module started present, the
// interpreter's top table with both modules' tables, the compiler's result
// and the key of the error that stopped it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/com.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "instruments/analyzer/tim.h"
#include "instruments/pattern/pat.h"
#include "instruments/stimulus/stg.h"
#include "tests/fakehost/fake_host.h"

namespace pattest {

struct Compiled {
    bool ok = false;
    std::string key; // the error's key when it failed
    int line = 0;    // the error's line
    PatProgram program;
};

class PatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        top_[0] = {.kindFlags = CMD_INCLUDE, .arg = {.table = DEVMOD_PrefixTable}};
        top_[1] = {.kindFlags = CMD_INCLUDE, .arg = {.table = TIM_Table()}};
        top_[2] = {.kindFlags = CMD_INCLUDE, .arg = {.table = COM_GeneralCommands}};
        top_[3] = {};
        host.Start();
        saved_ = BASE_Module.table;
        BASE_Module.table = top_;
        CBF_InitCommandLine();
        TIM_Start(true);
        PAT_InitCopy(PAT_STIMULUS);
    }
    void TearDown() override { BASE_Module.table = saved_; }

    Compiled Compile(int copy, const std::string &text, int64_t timescale = 0)
    {
        Compiled c;
        MSG_Clear();
        g_cbf.lastErrorKey[0] = '\0';
        c.ok = PAT_CompileTrapped(copy, text.c_str(), text.size(), timescale, &c.program);
        if (!c.ok) {
            c.key = CBF_LastErrorKey();
            c.line = PAT_ErrorLine();
        }
        return c;
    }

    // The key of the error a line raised ("" when it ran).
    std::string Run(const std::string &line)
    {
        MSG_Clear();
        g_cbf.errorFlag = false;
        g_cbf.lastErrorKey[0] = '\0';
        return CBF_ExecuteString(line.c_str()) ? "" : std::string(g_cbf.lastErrorKey);
    }

    // The key of an error raised or shown ("" when the line ran).
    std::string Key(const std::string &line)
    {
        std::string key = Run(line);
        if (key.empty())
            key = MSG_Text();
        return key.empty() || key[0] != '#' ? "" : key;
    }
    // A line typed on the command line: the message it leaves.
    std::string Type(const std::string &line)
    {
        MSG_Clear();
        CBF_SetTypedText(line.c_str(), -1);
        CBF_SubmitTypedLine();
        return MSG_Text();
    }

    fakehost::FakeHost host;
    CmdEntry top_[4];
    CmdEntry *saved_ = nullptr;
};

} // namespace pattest
