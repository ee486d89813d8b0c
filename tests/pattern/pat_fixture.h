// The pattern generator's tests: the analyser's fixture (the module started
// present, the interpreter's top table with its tables) with a pattern copy
// set up, the compiler's result and the key of the error that stopped it.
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
#include "tests/analyzer/tim_fixture.h"
#include "tests/fakehost/fake_host.h"

namespace pattest {

struct Compiled {
    bool ok = false;
    std::string key; // the error's key when it failed
    int line = 0;    // the error's line
    PatProgram program;
};

class PatTest : public timtest::TimTest {
protected:
    void SetUp() override
    {
        TimTest::SetUp();
        PAT_InitCopy(PAT_STIMULUS);
    }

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

    // A line typed on the command line: the message it leaves.
    std::string Type(const std::string &line)
    {
        int column = -1;
        return TimTest::Type(line, &column);
    }
};

} // namespace pattest
