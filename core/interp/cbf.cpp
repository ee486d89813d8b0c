// Command-line execution and error traps.
#include "core/interp/cbf.h"

#include "core/interp/err.h"

int CBF_CallWithErrorTrap(void (*fn)(uint64_t), uint64_t arg)
{
    ++ERR_TrapNesting;
    try {
        fn(arg);
    } catch (const ErrUnwind &) {
        --ERR_TrapNesting;
        return 0;
    }
    --ERR_TrapNesting;
    return 1;
}

// The command tables come with the interpreter; until then no command exists.
int CBF_ExecuteString(const char *text)
{
    (void)text;
    return CBF_CallWithErrorTrap([](uint64_t) { ERR_Abort("##cbf_invcomm"); }, 0);
}

void CBF_CommitCommandLine(int flag)
{
    (void)flag;
}

void CBF_RefreshPrompt()
{
}

void CBF_SelectModuleTarget()
{
}

void CBF_ClearSilentPrefix()
{
}
