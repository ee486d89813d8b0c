// The analyser's commands through the interpreter against the fake host:
// the module's table behind the mode prefixes, the module started present
// (or absent), message keys and error columns of each line.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/com.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "instruments/analyzer/tim.h"
#include "tests/fakehost/fake_host.h"

namespace timtest {

class TimTest : public ::testing::Test {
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
    }
    void TearDown() override
    {
        TIM_CloseFile();
        BASE_Module.table = saved_;
    }
    // The key of the error a line raised ("" when it ran).
    std::string Run(const std::string &line)
    {
        MSG_Clear();
        g_cbf.errorFlag = false;
        g_cbf.lastErrorKey[0] = '\0';
        return CBF_ExecuteString(line.c_str()) ? "" : std::string(g_cbf.lastErrorKey);
    }
    // The key of an error shown as a message, else the message line.
    std::string RunShown(const std::string &line)
    {
        std::string key = Run(line);
        return key.empty() ? std::string(MSG_Text()) : key;
    }
    // A line typed on the command line: its message and the column the
    // message marks (-1 none).
    std::string Type(const std::string &line, int *column)
    {
        MSG_Clear();
        CBF_SetTypedText(line.c_str(), -1);
        CBF_SubmitTypedLine();
        *column = MSG_Line.errColumn < 0 ? -1 : MSG_Line.errColumn - CBF_PromptLength();
        return MSG_Text();
    }
    // The key of an error raised or shown ("" when the line ran, whatever
    // notice it showed).
    std::string Key(const std::string &line)
    {
        std::string key = RunShown(line);
        return key.empty() || key[0] != '#' ? "" : key;
    }

    fakehost::FakeHost host;
    CmdEntry top_[4];
    CmdEntry *saved_ = nullptr;
};

} // namespace timtest
