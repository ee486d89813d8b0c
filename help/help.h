// HELP_: the help archive, context help and message texts.
#pragma once

// Opens the help archive "help.kv7" and its indexes at start-up.
void HELP_Init();
