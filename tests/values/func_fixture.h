// A fixture for the function groups: ParTest with readers of one result
// (text, number or key) and the file layer set up on the fake host.
#pragma once

#include "tests/values/par_fixture.h"

#include "core/interp/file.h"
#include "core/interp/host.h"

#include <string>

namespace partest {

class FuncFixture : public ParTest {
protected:
    // The String result of text ("<key>" after an error, which also fails).
    std::string Str(const std::string &text)
    {
        Outcome o = Read(text);
        EXPECT_EQ(o.key, "") << text;
        return o.type == PAR_STRING ? PAR_Result.value.s : "<" + o.key + ">";
    }
    int64_t Num(const std::string &text)
    {
        Outcome o = Read(text);
        EXPECT_EQ(o.key, "") << text;
        return PAR_Result.value.i;
    }
    std::string Key(const std::string &text) { return Read(text).key; }

    // The file layer with Linux conventions, /work current and /tmp.
    void UseFileLayer()
    {
        HOST_AllocRequestBuffers();
        FILE_InitLayer();
        FILE_SetConventions(FILE_EOL_LF, '/', false);
        FILE_SetDirectory(FILE_DIR_WORKING, "/work");
        FILE_SetDirectory(FILE_DIR_TMP, "/tmp");
    }
};

} // namespace partest
