// The Eval command and the EVAL functions: a typed line evaluates an
// expression, and scripts read the stored result back.
#include "core/interp/com.h"

#include "core/interp/cbf.h"
#include "core/interp/str.h"
#include "core/values/par.h"

#include <cstring>

namespace {

uint64_t g_evalValue = 0;
uint32_t g_evalType = 0;
char g_evalText[COM_EVAL_STRING_MAX + 1] = "";

void FnEval(ParValue *result, const ParValue *const *) { result->i = int64_t(g_evalValue); }
void FnEvalType(ParValue *result, const ParValue *const *) { result->i = g_evalType; }

void FnEvalString(ParValue *result, const ParValue *const *)
{
    // A text too long for a value leaves no terminator: the result store
    // refuses it.
    size_t n = std::strlen(g_evalText) + 1;
    std::memcpy(result->s, g_evalText, n < PAR_VALUE_SIZE ? n : PAR_VALUE_SIZE);
}

} // namespace

const FuncTableEntry COM_EvalFunctionGroup[] = {
    {.flags = PAR_FN_LISTED, .name = "EVAL", .impl = FnEval, .resultType = PAR_T_HEX},
    {.flags = PAR_FN_LISTED, .name = "EVAL.STRing", .impl = FnEvalString, .resultType = PAR_T_STRING},
    {.flags = PAR_FN_LISTED, .name = "EVAL.TYPE", .impl = FnEvalType, .resultType = PAR_T_HEX},
    {},
};

void COM_SetEvalValue(uint64_t value, uint32_t typeMask)
{
    g_evalValue = value;
    g_evalType = typeMask;
    g_evalText[0] = '\0';
}

void COM_SetEvalString(const char *text, uint32_t typeMask)
{
    STR_CopyBounded(g_evalText, text, sizeof g_evalText);
    g_evalValue = 0;
    g_evalType = typeMask;
}

uint32_t COM_GetEvalType() { return g_evalType; }
uint64_t COM_GetEvalValue() { return g_evalValue; }
const char *COM_GetEvalString() { return g_evalText; }

void COM_CmdEval(uint64_t)
{
    uint32_t type = CBF_ParseValue(PAR_ANY_VALUE | PAR_EMPTY);
    // The text must be copied before anything else reads a value.
    if (type == PAR_STRING) {
        char text[PAR_VALUE_SIZE];
        std::memcpy(text, PAR_Result.value.s, PAR_Result.length);
        CBF_EndOfCommand();
        if (CBF_IsExecuting())
            COM_SetEvalString(text, type);
        return;
    }
    const bool number = (type & (PAR_BOOLEAN | PAR_BINARY | PAR_HEX | PAR_INTEGER | PAR_ASCII)) != 0;
    const uint64_t value = number ? uint64_t(PAR_Result.value.i) : 0;
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        COM_SetEvalValue(value, type);
}
