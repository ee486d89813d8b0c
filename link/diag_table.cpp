// The hidden diagnostic command table: service commands without display
// texts or help keys, included into the top-level table but never offered.
#include "link/diag.h"

#include "jtag/jam.h"

CmdEntry DIAG_CommandTable[] = {
    {.kindFlags = CMD_COMMAND, .longName = "LOADJAM", .arg = {.num = 0}, .handler = JAM_LoadCommand},
    {.kindFlags = CMD_COMMAND, .longName = "LOADJBC", .arg = {.num = 1}, .handler = JAM_LoadCommand},
    {},
};
