/*
 * Runs one short script with an assignment and an IF/ELSE and prints the outcome for reading,
 * without checking it.
 */
#include "tests/script/script_fixture.h"
#include "core/script/scm_internal.h"

using namespace scripttest;

TEST_F(ScriptTest, Smoke)
{
    Outcome o = Run("PRINT \"hello\"\n&a=1+2\nPRINT &a\nIF &a==3\n  PRINT \"yes\"\nELSE\n  PRINT \"no\"\n");
    for (auto &l : o.lines) printf("LINE [%s]\n", l.c_str());
    printf("msg [%s] arg [%s] line %d col %d run %d depth %d\n", o.message.c_str(), o.argument.c_str(), o.line, o.column, o.running, o.depth);
}
