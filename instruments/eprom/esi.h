// ESI_: the EPROM simulator's command mode: its eXception table (reset and
// NMI outputs of the emulation modules).
#pragma once

#include <string>
#include <vector>

#include "core/interp/cbf.h"

// The eXception table. RESetPOL, NMIPOL and NMIBREAK are not offered but
// found when typed (STOre writes them); RESDTR, RESRTS, NMIDTR, NMIRTS,
// the pulses and the widths are hidden.
extern CmdEntry ESI_ExceptionTable[];
// The rows of the exception state window.
std::vector<std::string> ESI_ExceptionStateText();
// The lines STOre writes for eXception: RESet, the two polarities and
// NMIBREAK, then an empty line.
std::vector<std::string> ESI_ExceptionStoreText();
void ESI_ExceptionStoreLines();
