// Leaving the program.
#include "core/interp/com.h"

#include "core/interp/host.h"

int COM_AbortProgram(int exitCode)
{
    HOST_QuitProgram(exitCode);
}
