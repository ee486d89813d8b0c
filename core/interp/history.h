// HIST_: the command history and the argument histories (HLL, ADDRESS, RANGE).
#pragma once

// History kinds.
enum : int {
    HIST_COMMAND = 0,
    HIST_HLL = 1,
    HIST_ADDRESS = 2,
    HIST_RANGE = 3,
};

void HIST_AddCommand(const char *line);
// Removes the newest command entry when it is line.
void HIST_DropNewestCommand(const char *line);
void HIST_AddArgument(int kind, const char *text);
// The entry age steps back from the newest (0); null when there is none.
const char *HIST_GetArgument(int kind, int age);
// Empties every history.
void HIST_Clear();
