// The byte source of the program: the archive read through the core file
// layer.
#include "help/help.h"

#include "core/interp/file.h"

bool HELP_OpenFileSource(const char *path, HelpSource *out)
{
    // The file layer opens and closes files but cannot read them yet: the
    // archive counts as not found until it can.
    (void)path;
    (void)out;
    return false;
}
