// The hidden diagnostic command table: service commands without display
// texts or help keys, included into the top-level table but never offered.
#include "link/diag.h"

#include "jtag/jam.h"

CmdEntry DIAG_CommandTable[] = {
    {.kindFlags = CMD_COMMAND | CMD_F_NOOFFER, .longName = "LOADJAM", .arg = {.num = 0}, .handler = JAM_LoadCommand},
    {.kindFlags = CMD_COMMAND | CMD_F_NOOFFER, .longName = "LOADJBC", .arg = {.num = 1}, .handler = JAM_LoadCommand},
    {},
};
