// HIST_: the command history (one buffer of variable-length records), the
// argument histories (HLL, ADDRESS, RANGE, TraceFIND) and the list of recent
// commands that opened files.
//
// Command history buffer: size x HIST_RECORD_BYTES + HIST_EXTRA_BYTES bytes
// of records laid one after another, wrapping to the start:
//
//   +0  i64 newer   offset of the next newer record, -1 for the newest
//   +8  i64 older   offset of the next older record, -1 for the oldest
//   +16 u32 length  of the text
//   +20 text and its terminator
//
// A record takes (length + 31) rounded down to a multiple of 8 bytes.
// Sources: com_history.cpp, history.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Argument-history kinds.
enum : int {
    HIST_HLL = 0,
    HIST_ADDRESS = 1,
    HIST_RANGE = 2,
    HIST_TRACEFIND = 3,
    HIST_ARG_KINDS = 4,
};
// The history argument a placeholder carries (its argument word): 0 none,
// else the kind + 1.
enum : int {
    HIST_ARG_NONE = 0,
    HIST_ARG_HLL = 1,
    HIST_ARG_ADDRESS = 2,
    HIST_ARG_RANGE = 3,
};

constexpr size_t HIST_RECORD_BYTES = 288;
constexpr size_t HIST_EXTRA_BYTES = 4248;
constexpr int HIST_SIZE_DEFAULT = 10;
constexpr int HIST_SIZE_MAX = 100000;
constexpr int HIST_ARG_ENTRIES = 10;
// Argument and recent-command texts have fewer characters than this.
constexpr size_t HIST_TEXT_LIMIT = 257;
constexpr size_t HIST_FILTER_MAX = 256;
constexpr int HIST_FILE_SIZE_DEFAULT = 10;
constexpr int HIST_FILE_SIZE_MAX = 30;
constexpr size_t HIST_RECENT_DIR_BYTES = 1044;
constexpr size_t HIST_RECENT_TAG_BYTES = 32;

// Frees the old buffer and makes a new command history of size records'
// worth; argument histories and recent commands are emptied (the recent list
// keeps its size).
void HIST_Init(int size);
// The HISTory.SIZE value and the buffer's capacity in bytes.
int HIST_Size();
size_t HIST_Capacity();
// Adds a command line and resets the recall cursor. Lines equal to the newest
// one and lines larger than the buffer allows are dropped.
void HIST_AddCommand(const char *line);
// Removes the newest command record when its text is line.
void HIST_DropNewestCommand(const char *line);
// The command record age steps back from the newest (0), skipping empty
// records; null past the oldest.
const char *HIST_CommandAt(int age);
// Number of non-empty command records.
int HIST_CommandCount();
// Visits every record from the oldest to the newest with its byte offset and
// the bytes it takes (white-box checks and the writers).
void HIST_ForEachRecord(void (*fn)(size_t offset, size_t bytes, const char *text, void *ctx), void *ctx);

// Recall with the cursor keys. The first older recall takes typed (the line as
// it stands) as the filter: only lines containing it, letters in either case,
// are recalled; blanks alone filter nothing. Older: the next older match; when
// none is left null on the first recall, "" on later ones. Newer: the next
// newer match; "" past the newest (the recall ends); null when no recall is
// under way. Both give null without a history.
const char *HIST_RecallOlder(const char *typed);
const char *HIST_RecallNewer();
void HIST_RecallReset();
// Offset of the filter in the record found last (the history window's mark).
int HIST_MatchOffset();
// The age (0 newest) of the record at the recall cursor, -1 when no recall
// is under way; the length of the recall's filter (0: none).
int HIST_RecallAge();
size_t HIST_FilterLength();

// Adds to an argument history; length -1 reads up to the terminator.
void HIST_AddArgument(int kind, const char *text, int length = -1);
// The entry index places back from the newest (0); null when that slot is
// empty or kind is outside 0..3.
const char *HIST_GetArgument(int kind, int index);

// Recent commands (the host's recent-files menu).
void HIST_AddRecent(const char *tag, const char *command, const char *directory);
// Runs entry n (0 = newest): changes to its directory when it differs, then
// runs its command as a typed line. Nothing for an index outside the list.
void HIST_RunRecent(int n);
// Writes the list newest first as zero-terminated lines ("[tag]command" and
// " (dir)" when dir is not the current one); an empty text ends it. Returns
// the bytes written.
size_t HIST_ListRecent(std::string &out);
// Visits the non-empty recent entries from the oldest slot on.
void HIST_ForEachRecent(void (*fn)(const char *tag, const char *command, const char *directory));
// HISTory.SIZE.FILE: keeps the newest entries that fit, in order.
void HIST_SetRecentSize(int size);
int HIST_RecentSize();
// Set when the recent list changed; the screen update clears it after
// sending the menu again.
extern bool HIST_RecentChanged;
// The kind tag a command sets while it opens a file; the commit adds the
// line to the recent list when it is set.
void HIST_SetRecentTag(const char *tag);
void HIST_CommitRecent(const char *command, const char *directory);

// Empties every history (tests, start-up).
void HIST_Clear();

// The HISTory command group.
struct CmdEntry;
extern CmdEntry HIST_Table[];
