// DIAG_: the hidden diagnostic command table. No listing, softkey or
// completion offers its commands; they are found when typed.
// Sources: diag_table.cpp.
#pragma once

#include "core/interp/cbf.h"

// Included into the top-level table. So far it holds LOADJAM and LOADJBC.
extern CmdEntry DIAG_CommandTable[];
