// STORE_: settings scripts. So far the header comment that every settings
// script, LOG file and saved history starts with.
#pragma once

#include "core/interp/file.h"

// "// <instance id> <date and time>" and an empty line, into stream.
void STORE_WriteHeader(FileHandle stream);
