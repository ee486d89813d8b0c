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
// Recall through the command history with the cursor keys. The first older
// recall takes typed (the command line as it stands) as the filter: only
// lines that contain it, letters in either case, are recalled; blanks alone
// filter nothing. Older: the next older match; when none is left null on the
// first recall, "" on later ones. Newer: the next newer match; "" past the
// newest (the recall ends); null when no recall is under way. Both give null
// when the history is empty.
const char *HIST_RecallOlder(const char *typed);
const char *HIST_RecallNewer();
// The next recall starts again from the newest line.
void HIST_RecallReset();
// Empties every history.
void HIST_Clear();
