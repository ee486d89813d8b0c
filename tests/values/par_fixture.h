// A fixture that reads expressions through the standard parameter entry
// from the command buffer, as command handlers do, and reports the value or
// the key and column of the error raised.
#pragma once

#include "tests/fakehost/fake_host.h"

#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/err.h"
#include "core/values/par.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace partest {

// Every value type and Empty.
constexpr uint32_t kAnyType = PAR_ANY_VALUE | PAR_EMPTY;

struct Outcome {
    uint32_t type = 0;  // type bit, 0 after an error
    std::string key;    // key raised ("" when none, or a silent unwind)
    int column = -1;    // error column (cursor after success)
    bool unwound = false;
};

class ParTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CBF_InitCommandLine();
        MSG_Clear();
        PAR_RadixMode = PAR_RADIX_HEX;
    }
    void TearDown() override
    {
        PAR_RadixMode = PAR_RADIX_HEX;
        ERR_TrapNesting = 0;
        g_cbf.execFlag = CBF_EXEC_LINE;
    }

    // Reads one value at column 0 of the command buffer; guided: while the
    // line is only parsed for guidance.
    Outcome Read(const std::string &text, uint32_t mask = kAnyType, uint32_t flags = 0, bool guided = false)
    {
        Outcome out;
        std::memset(g_cbf.cmdBuf, 0, sizeof g_cbf.cmdBuf);
        std::memcpy(g_cbf.cmdBuf, text.data(), std::min(text.size(), sizeof g_cbf.cmdBuf - 1));
        g_cbf.line = g_cbf.cmdBuf;
        g_cbf.cursor = 0;
        g_cbf.execFlag = guided ? CBF_EXEC_PARSE : CBF_EXEC_LINE;
        g_cbf.source = CBF_SRC_CHECK;
        try {
            out.type = PAR_StdParameter(mask, flags);
            out.column = g_cbf.cursor;
        } catch (const ErrUnwind &e) {
            out.unwound = true;
            out.key = e.key;
            out.column = e.column;
        }
        g_cbf.execFlag = CBF_EXEC_LINE;
        return out;
    }

    // The syntax-check pass alone: its type set, or 0 after an error.
    uint32_t SyntaxSet(const std::string &text)
    {
        std::memset(g_cbf.cmdBuf, 0, sizeof g_cbf.cmdBuf);
        std::memcpy(g_cbf.cmdBuf, text.data(), std::min(text.size(), sizeof g_cbf.cmdBuf - 1));
        g_cbf.line = g_cbf.cmdBuf;
        g_cbf.cursor = 0;
        g_cbf.execFlag = CBF_EXEC_LINE;
        g_cbf.source = CBF_SRC_CHECK;
        try {
            PAR_SyntaxCheck(g_cbf.cmdBuf, 0);
            return PAR_Result.f_types;
        } catch (const ErrUnwind &) {
            return 0;
        }
    }

    fakehost::FakeHost host;
};

inline std::string ParKey(int number)
{
    char key[PAR_KEY_SIZE];
    PAR_ErrorKey(key, uint32_t(number));
    return key;
}

} // namespace partest
