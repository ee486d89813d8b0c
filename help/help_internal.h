// State and helpers shared by the files of help/.
// Sources: help_archive.cpp, help_index.cpp, help_keys.cpp.
#pragma once

#include "help/help.h"

#include <cstdint>
#include <string>
#include <vector>

// Location of one required table.
struct HelpTableLoc {
    bool set = false;
    int32_t offset = 0;
    int32_t size = 0;
    int32_t lineCount = 0;
};

// The single state of the help core.
struct HelpCore {
    HelpSource source;
    bool hasSource = false;
    std::string path;
    HelpState state = HELP_UNLOADED;
    std::vector<HelpArchiveEntry> entries;
    int tableCount = 0;
    HelpTableLoc tables[HELP_TABLE_COUNT];
    char lineEnd = '\n';
    HelpDate date;
    bool outdated = false;
    std::vector<HelpManual> manuals;
    std::vector<int> outdatedManuals;
    bool updateCheck = false;
    bool notAvailable = false;
    bool contentsLoaded = false;
    bool diagnostics = false;
    int view = 1;
    // Grows with every directory read: indexes built from an older read are
    // rebuilt before they are used again.
    uint32_t generation = 0;
};

extern HelpCore g_help;

// Reads up to n bytes of the archive at offset; the count or -1.
int64_t HELP_SourceRead(int64_t offset, void *buffer, int64_t n);
int64_t HELP_SourceSize();

// Reads lines of the archive one after another from an offset, through a
// buffer, never past limit.
class HelpLineReader {
public:
    HelpLineReader(int64_t offset, int64_t limit) : pos_(offset), limit_(limit) {}
    // Reads the next line without its line end; at most max characters are
    // kept in line (the rest of a longer line is consumed). 1 for a line,
    // 0 at the end, -1 on a read error. *full gets the line's whole length.
    int Next(std::string *line, size_t max, size_t *full = nullptr);
    // Offset of the next line.
    int64_t Position() const { return pos_ - int64_t(have_) + int64_t(at_); }

private:
    int Fill();
    int64_t pos_;          // source offset just after the buffered bytes
    int64_t limit_;
    std::vector<char> buffer_;
    size_t at_ = 0, have_ = 0;
    size_t lastChunk_ = 0; // bytes the last read asked for (0: none yet)
};

// The shared key index of the message and link tables: keys in one pool, the
// offset of each line, and a hash of slots probed with a fixed step.
struct HelpIndex {
    HelpTable table;
    uint32_t slots;
    uint32_t step;
    const char *progressText;
    size_t lineMax;
    struct Entry {
        uint32_t keyOffset;
        uint32_t keyLength;
        int64_t lineOffset;
    };
    // The archive's slot table of this index (null: it has none): while
    // it is in use (slotsAt >= 0) keys are looked up through it, reading a
    // slot and a line at a time, and pool, entries and slotTable stay empty.
    const char *slotTableName;
    std::vector<char> pool;
    std::vector<Entry> entries;
    std::vector<int32_t> slotTable;
    bool loaded = false;
    uint32_t generation = 0;
    int64_t slotsAt = -1;     // archive offset of slot 0's line
    int64_t tableAt = 0;      // archive offset of the table the slots point into
    int64_t tableSize = 0;
    bool slotsRefused = false;  // found damaged: built from the lines instead
};

extern HelpIndex g_messageIndex;
extern HelpIndex g_linkIndex;

// Drops an index (also when the archive changed or closed).
void HELP_DropIndex(HelpIndex &index);
// Builds an index from its table; 1 when loaded. A malformed line reports
// the not-loaded texts.
int HELP_LoadIndex(HelpIndex &index);
// The slot whose entry holds key, or -1; *free gets the first empty slot
// visited (-1 when all probed slots were taken).
// A damaged slot table is dropped for the index built from the table.
int HELP_IndexSlot(HelpIndex &index, const char *key, int *free = nullptr);
// Reads the line of a slot's entry into line (max bytes with the
// terminator; a longer line is cut): its length, or -1 on failure.
int HELP_IndexLine(const HelpIndex &index, int slot, char *line, size_t max);

// Reads the fields of a table line the way the table formats scan them
// ("\"%254[^\"]\",\"%d\",..."): each step fails, and every later one with
// it, at the first character that does not fit; fields read so far keep
// their values, the rest their defaults.
struct HelpFieldScanner {
    const char *p;
    bool ok = true;
    bool Quote(char c);
    // A quoted field's text, 1 to 254 characters, into out (255 bytes).
    bool Text(char *out);
    bool Number(int *out);
    // '"', ',', '"' between two fields.
    bool Separator();
};

// Reads the directory again when the file changed on disk (the state
// goes back to Opened); false when the archive is gone or unusable now.
bool HELP_ReloadIfChanged();

// Prints a text into area 0.
void HELP_PrintArea(const char *text);
// The page a context-help popup names, opened when its link is followed.
void HELP_RememberPopupPage(int manual, const std::string &fileName, const std::string &destination);
// True when a break was requested (polled every 256 lines of a load).
bool HELP_PollBreak();

// A term for the block scan of the full-text search: its bytes in upper
// and in lower case (twice the same when letter case counts).
struct HelpScanPattern {
    std::string upper, lower;
};
HelpScanPattern HELP_PrepareScan(const char *pattern, size_t length, bool caseSensitive);
// The leftmost start q in [from, limit) of the pattern within the n bytes
// of text (the pattern may run past limit), -1 when there is none: the
// occurrence a Horspool scan from "from" finds when it starts below limit.
int64_t HELP_ScanFrom(const HelpScanPattern &p, const char *text, size_t from, size_t limit, size_t n);
// How members are scanned (tests): 0 with one Horspool scan per term and a
// comparison sort, the way the faster scans are checked; else the line
// scan (all terms in one pass) where the terms allow it, and the block
// scan over blocks of this many bytes where they do not. HELP_ClearSearch
// sets the usual size.
void HELP_SetSearchBlock(size_t bytes);
// Whether the processor has the 256-bit vector instructions the scans use
// when they can (asked once).
bool HELP_HaveAvx2();
// Threads and parts of a member for the line scan (tests): the member is
// split at line starts into parts, which the threads take in turn; 0 and
// 0 choose them by the member's size.
void HELP_SetSearchThreads(int threads, int parts);
// The help prefix of the current target module ("" when none).
const char *HELP_ModulePrefix();
