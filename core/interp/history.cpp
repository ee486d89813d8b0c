// The command history buffer, recall with a filter, the argument rings and
// the recent-commands list.
//
// The command history keeps its records in one buffer that is reused in a
// circle: a new record goes behind the newest one, or to the start when it
// does not fit there, and the oldest records that lie in its way are given
// up. Links are byte offsets into the buffer, so a record can be checked
// against the buffer's bounds.
#include "core/interp/history.h"

#include "core/interp/cbf.h"
#include "core/interp/file.h"
#include "core/interp/str.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// Holds three separate stores: command records linked by offsets in one circular buffer, a ring of
// strings per argument kind, and a ring of recent commands with tag and directory. HIST_Init must
// run before commands can be kept; it plants an empty record, so newest and oldest are valid
// offsets from then on. A recall walks the links from a cursor, with the filter taken at its first
// step, and ends when a command is added or dropped. Both rings remove an equal older entry before
// writing, so a repeated text moves to the newest place.
constexpr int64_t kNone = -1;
// Record layout: newer link at byte 0, older link at 8, 32-bit text length at 16, then the text
// from byte 20 with a terminating zero.
constexpr size_t kHeader = 20;
// The empty record placed at the very end when every record is given up.
constexpr size_t kTailRecord = 24;

struct History {
    std::vector<uint8_t> buffer;
    // The number of commands asked for at HIST_Init, not bytes; HIST_Clear uses it again.
    int size = 0;
    int64_t newest = kNone;
    int64_t oldest = kNone;
    // Counts records with text only; the empty placeholder records are left out.
    int count = 0;
    // The record that recall stands on; kNone means that no recall is running and that the next
    // HIST_RecallOlder takes a new filter.
    int64_t cursor = kNone;
    std::string filter;
    int matchOffset = -1;
};
History g_hist;

struct ArgRing {
    std::array<std::string, HIST_ARG_ENTRIES> slots;
    // The slot written next, which is also the oldest entry once the ring is full.
    int next = 0;
};
std::array<ArgRing, HIST_ARG_KINDS> g_args;

struct Recent {
    std::string command;
    std::string directory;
    std::string tag;
};
std::vector<Recent> g_recent(HIST_FILE_SIZE_DEFAULT);
int g_recentNext = 0;
std::string g_recentTag;

// Leaves room for header, text and terminator and rounds to a multiple of 8. A length of 0 gives
// 24, the size of kTailRecord; lengths 1 to 8 give 32 and length 9 gives 40.
size_t RecordBytes(size_t length) { return (length + 31) & ~size_t(7); }

int64_t Get64(int64_t at, size_t field)
{
    int64_t v;
    std::memcpy(&v, g_hist.buffer.data() + at + field, sizeof v);
    return v;
}
void Set64(int64_t at, size_t field, int64_t v) { std::memcpy(g_hist.buffer.data() + at + field, &v, sizeof v); }
int64_t Newer(int64_t at) { return Get64(at, 0); }
int64_t Older(int64_t at) { return Get64(at, 8); }
void SetNewer(int64_t at, int64_t v) { Set64(at, 0, v); }
void SetOlder(int64_t at, int64_t v) { Set64(at, 8, v); }
uint32_t Length(int64_t at)
{
    uint32_t v;
    std::memcpy(&v, g_hist.buffer.data() + at + 16, sizeof v);
    return v;
}
const char *Text(int64_t at) { return reinterpret_cast<const char *>(g_hist.buffer.data() + at + kHeader); }
// The offset just behind the record, where the next one goes if it fits.
int64_t End(int64_t at) { return at + int64_t(RecordBytes(Length(at))); }

// Leaves both links alone, so callers may set them before or after. The added zero lets Text() be
// used as a C string.
void WriteRecord(int64_t at, const char *text, uint32_t length)
{
    std::memcpy(g_hist.buffer.data() + at + 16, &length, sizeof length);
    std::memcpy(g_hist.buffer.data() + at + kHeader, text, length);
    g_hist.buffer[size_t(at) + kHeader + length] = 0;
}

// Gives up the oldest record; its newer neighbour becomes the oldest.
void DropOldest()
{
    // Needs a newer neighbour: callers test Newer(h.oldest) first, as otherwise the link would be
    // written at offset -1.
    History &h = g_hist;
    if (Length(h.oldest) > 0)
        --h.count;
    h.oldest = Newer(h.oldest);
    SetOlder(h.oldest, kNone);
}

// Finds the filter anywhere in the text, ignoring case, and notes where the first hit starts:
// "load" in "Data.LOAD" sets matchOffset to 5. Without a hit the former offset stays.
bool Matches(int64_t at)
{
    History &h = g_hist;
    if (h.filter.empty()) {
        h.matchOffset = 0;
        return true;
    }
    const char *t = Text(at);
    const char *e = t + Length(at);
    auto same = [](char a, char b) { return STR_UpperChar(a) == STR_UpperChar(b); };
    const char *m = std::search(t, e, h.filter.begin(), h.filter.end(), same);
    if (m == e)
        return false;
    h.matchOffset = int(m - t);
    return true;
}

void ClearRings()
{
    for (ArgRing &r : g_args)
        r = ArgRing{};
    for (Recent &r : g_recent)
        r = Recent{};
    g_recentNext = 0;
}

// Moves the entries older than the one at `found` one slot towards the
// newer end over it; the slot written next is then free for the text.
template <typename T> void CloseGap(std::vector<T *> slotsNewestFirst, size_t found)
{
    // With A B C D from newest to oldest and found at B, the slots become A C D D; the caller then
    // overwrites the last one.
    for (size_t i = found; i + 1 < slotsNewestFirst.size(); ++i)
        *slotsNewestFirst[i] = *slotsNewestFirst[i + 1];
}

} // namespace

// Raised when the recent list gets an entry or a new size.
bool HIST_RecentChanged = false;

void HIST_Init(int size)
{
    History &h = g_hist;
    h = History{};
    h.size = size;
    h.buffer.assign(size_t(size) * HIST_RECORD_BYTES + HIST_EXTRA_BYTES, 0);
    // The empty record at offset 0 spares the other functions a case for a list without records;
    // they test only whether the buffer exists.
    h.newest = h.oldest = 0;
    SetNewer(0, kNone);
    SetOlder(0, kNone);
    WriteRecord(0, "", 0);
    ClearRings();
}

int HIST_Size() { return g_hist.size; }
size_t HIST_Capacity() { return g_hist.buffer.size(); }

void HIST_AddCommand(const char *text)
{
    History &h = g_hist;
    h.cursor = kNone;
    if (h.buffer.empty() || text == nullptr)
        return;
    const size_t length = std::strlen(text);
    // A command equal to the newest one is not stored again, though the recall has already been
    // ended above.
    if (length == Length(h.newest) && std::memcmp(Text(h.newest), text, length) == 0)
        return;
    const int64_t bytes = int64_t(RecordBytes(length));
    const int64_t capacity = int64_t(h.buffer.size());
    // Keeps the last 24 bytes out of reach, so that a record written at offset 0 cannot overlap
    // the empty record at the buffer's end.
    if (bytes > capacity - int64_t(kTailRecord))
        return;
    int64_t at = End(h.newest);
    int64_t olderOfNew = h.newest;
    if (at + bytes <= capacity) {
        // Only records in front of the write position are given up, and the test on Newer spares
        // the newest one. A 10-character newest record at 200 ends at 240; a 5-character command
        // then needs 32 bytes, so oldest records starting from 240 to 272 go.
        while (h.oldest >= at && h.oldest <= at + bytes && Newer(h.oldest) != kNone)
            DropOldest();
    } else {
        at = 0;
        if (h.newest >= bytes) {
            // Records behind the newest one are older than those at the start, so they must go
            // first; only then does the oldest offset tell what lies in the first bytes.
            while (h.oldest > h.newest && Newer(h.oldest) != kNone)
                DropOldest();
            while (h.oldest < bytes && Newer(h.oldest) != kNone)
                DropOldest();
        } else {
            // The newest record lies where the new one goes: start afresh
            // behind an empty record at the buffer's end.
            const int64_t tail = capacity - int64_t(kTailRecord);
            SetNewer(tail, kNone);
            SetOlder(tail, kNone);
            WriteRecord(tail, "", 0);
            h.oldest = tail;
            h.count = 0;
            olderOfNew = tail;
        }
    }
    SetNewer(at, kNone);
    SetOlder(at, olderOfNew);
    // Linking from the older side makes the record reachable by walks towards newer ones; without
    // it HIST_ForEachRecord would stop one short.
    SetNewer(olderOfNew, at);
    SetOlder(h.oldest, kNone);
    WriteRecord(at, text, uint32_t(length));
    h.newest = at;
    if (length > 0)
        ++h.count;
}

// Acts only when the newest text equals the line exactly, case included. The freed space is
// reused, as the next command goes behind the record that is now the newest.
void HIST_DropNewestCommand(const char *line)
{
    History &h = g_hist;
    h.cursor = kNone;
    if (h.buffer.empty() || line == nullptr || std::strcmp(Text(h.newest), line) != 0)
        return;
    if (Length(h.newest) > 0)
        --h.count;
    int64_t older = Older(h.newest);
    // The last remaining record is emptied rather than removed, which keeps newest and oldest
    // valid.
    if (older == kNone) {
        WriteRecord(h.newest, "", 0);
        return;
    }
    SetNewer(older, kNone);
    h.newest = older;
}

// Age 0 is the newest command, and empty records use up no age. The text lies in the history
// buffer, so a later HIST_AddCommand may overwrite it.
const char *HIST_CommandAt(int age)
{
    History &h = g_hist;
    if (h.buffer.empty() || age < 0)
        return nullptr;
    for (int64_t r = h.newest; r != kNone; r = Older(r)) {
        if (Length(r) == 0)
            continue;
        if (age-- == 0)
            return Text(r);
    }
    return nullptr;
}

int HIST_CommandCount() { return g_hist.count; }

// Gives the age in the numbering of HIST_CommandAt, or -1 when no recall runs or it stands on an
// empty record.
int HIST_RecallAge()
{
    History &h = g_hist;
    if (h.buffer.empty() || h.cursor == kNone)
        return -1;
    int age = 0;
    for (int64_t r = h.newest; r != kNone; r = Older(r)) {
        if (r == h.cursor)
            return Length(r) == 0 ? -1 : age;
        if (Length(r) != 0)
            ++age;
    }
    return -1;
}

size_t HIST_FilterLength() { return g_hist.cursor == kNone ? 0 : g_hist.filter.size(); }

// Goes from oldest to newest and includes empty records. The callback must not change the history,
// because the link to the next record is read after it returns.
void HIST_ForEachRecord(void (*fn)(size_t, size_t, const char *, void *), void *ctx)
{
    if (g_hist.buffer.empty())
        return;
    for (int64_t r = g_hist.oldest; r != kNone; r = Newer(r))
        fn(size_t(r), RecordBytes(Length(r)), Text(r), ctx);
}

// ---- Recall -----------------------------------------------------------------

void HIST_RecallReset() { g_hist.cursor = kNone; }
int HIST_MatchOffset() { return g_hist.matchOffset; }

const char *HIST_RecallOlder(const char *typed)
{
    History &h = g_hist;
    // Only empty records: nothing to recall, the line stays.
    if (h.buffer.empty() || h.count == 0)
        return nullptr;
    const bool first = h.cursor == kNone;
    int64_t r;
    if (first) {
        // The typed text counts only at the first step; later steps keep this filter, whatever the
        // line shows by then. A filter of blanks alone is dropped, so every command matches.
        h.filter = typed != nullptr ? std::string(typed).substr(0, HIST_FILTER_MAX) : std::string();
        if (h.filter.find_first_not_of(" \t") == std::string::npos)
            h.filter.clear();
        r = h.newest;
    } else {
        r = Older(h.cursor);
    }
    for (; r != kNone; r = Older(r)) {
        h.cursor = r;
        if (Length(r) > 0 && Matches(r))
            return Text(r);
    }
    // Nothing older: the recall stays at the oldest record.
    h.cursor = h.oldest;
    // Null tells the caller to leave the typed line alone; an empty string means that a running
    // recall found nothing older.
    return first ? nullptr : "";
}

const char *HIST_RecallNewer()
{
    History &h = g_hist;
    if (h.buffer.empty() || h.count == 0 || h.cursor == kNone)
        return nullptr;
    for (int64_t r = Newer(h.cursor); r != kNone; r = Newer(r)) {
        h.cursor = r;
        if (Length(r) > 0 && Matches(r))
            return Text(r);
    }
    // Stepping past the newest match ends the recall, so the next HIST_RecallOlder starts again
    // from the newest record with a fresh filter.
    h.cursor = kNone;
    return "";
}

// ---- Argument histories -----------------------------------------------------

void HIST_AddArgument(int kind, const char *text, int length)
{
    if (kind < 0 || kind >= HIST_ARG_KINDS || text == nullptr)
        return;
    // A negative length means zero-terminated text. Trailing blanks are cut before the comparison,
    // so "a.c " and "a.c" are one entry.
    size_t n = length < 0 ? std::strlen(text) : size_t(length);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t'))
        --n;
    if (n >= HIST_TEXT_LIMIT)
        return;
    std::string value(text, n);
    ArgRing &ring = g_args[size_t(kind)];
    std::vector<std::string *> newestFirst;
    for (int i = 0; i < HIST_ARG_ENTRIES; ++i)
        newestFirst.push_back(&ring.slots[size_t((ring.next - 1 - i + 2 * HIST_ARG_ENTRIES) % HIST_ARG_ENTRIES)]);
    // newestFirst.back() is the slot written next (the oldest entry).
    for (size_t i = 0; i + 1 < newestFirst.size(); ++i)
        if (*newestFirst[i] == value) {
            CloseGap(newestFirst, i);
            break;
        }
    ring.slots[size_t(ring.next)] = value;
    ring.next = (ring.next + 1) % HIST_ARG_ENTRIES;
}

const char *HIST_GetArgument(int kind, int index)
{
    if (kind < 0 || kind >= HIST_ARG_KINDS || index < 0 || index >= HIST_ARG_ENTRIES)
        return nullptr;
    const ArgRing &ring = g_args[size_t(kind)];
    // Index 0 is the newest. The added multiple of the ring size keeps the dividend from going
    // negative: with next at 0, index 0 reads the last slot.
    const std::string &s = ring.slots[size_t((ring.next - index - 1 + 2 * HIST_ARG_ENTRIES) % HIST_ARG_ENTRIES)];
    return s.empty() ? nullptr : s.c_str();
}

// ---- Recent commands ----------------------------------------------------------

int HIST_RecentSize() { return int(g_recent.size()); }

// The remainder of a negative number is negative in C++, hence the second step: size 10, next 3
// and n 5 give -3, then slot 7. Larger n wrap around, so callers limit n.
static Recent &RecentAt(int n)
{
    const int size = int(g_recent.size());
    return g_recent[size_t(((g_recentNext - 1 - n) % size + size) % size)];
}

void HIST_AddRecent(const char *tag, const char *command, const char *directory)
{
    if (g_recent.empty() || command == nullptr || std::strlen(command) >= HIST_TEXT_LIMIT)
        return;
    Recent entry{command, directory != nullptr ? directory : "", tag != nullptr ? tag : ""};
    // Directory and tag are cut before the comparison below, so an overlong one still equals its
    // stored form. An overlong command is refused instead.
    if (entry.directory.size() >= HIST_RECENT_DIR_BYTES)
        entry.directory.resize(HIST_RECENT_DIR_BYTES - 1);
    if (entry.tag.size() >= HIST_RECENT_TAG_BYTES)
        entry.tag.resize(HIST_RECENT_TAG_BYTES - 1);
    const int size = int(g_recent.size());
    std::vector<Recent *> newestFirst;
    for (int i = 0; i < size; ++i)
        newestFirst.push_back(&RecentAt(i));
    for (size_t i = 0; i + 1 < newestFirst.size(); ++i) {
        const Recent &r = *newestFirst[i];
        if (r.command == entry.command && r.directory == entry.directory && r.tag == entry.tag) {
            CloseGap(newestFirst, i);
            break;
        }
    }
    g_recent[size_t(g_recentNext)] = entry;
    g_recentNext = (g_recentNext + 1) % size;
    HIST_RecentChanged = true;
}

// Runs from oldest to newest with the arguments in the order of HIST_AddRecent, so feeding them
// back in turn rebuilds the same order.
void HIST_ForEachRecent(void (*fn)(const char *, const char *, const char *))
{
    for (int i = int(g_recent.size()) - 1; i >= 0; --i) {
        const Recent &r = RecentAt(i);
        if (!r.command.empty())
            fn(r.tag.c_str(), r.command.c_str(), r.directory.c_str());
    }
}

void HIST_SetRecentSize(int size)
{
    if (size < 1 || size > HIST_FILE_SIZE_MAX || size == int(g_recent.size()))
        return;
    std::vector<Recent> kept;
    // Copies the newest entries, oldest first, before the ring is wiped. Going from 10 to 4 keeps
    // the newest four in slots 0 to 3 and writes next to slot 0; going from 10 to 20 writes next
    // to slot 10.
    for (int i = std::min(size, int(g_recent.size())) - 1; i >= 0; --i)
        kept.push_back(RecentAt(i));
    g_recent.assign(size_t(size), Recent{});
    for (size_t i = 0; i < kept.size(); ++i)
        g_recent[i] = kept[i];
    g_recentNext = int(kept.size()) % size;
    HIST_RecentChanged = true;
}

// Builds zero-terminated items, newest first, closed by one more zero; use the returned size, as
// the string contains zeros. An empty list returns 1. The directory is shown only where it differs
// from the working directory.
size_t HIST_ListRecent(std::string &out)
{
    out.clear();
    const char *current = FILE_Directory(FILE_DIR_WORKING);
    for (int i = 0; i < int(g_recent.size()); ++i) {
        const Recent &r = RecentAt(i);
        if (r.command.empty())
            continue;
        out += "[" + r.tag + "]" + r.command;
        if (current == nullptr || r.directory != current)
            out += " (" + r.directory + ")";
        out += '\0';
    }
    out += '\0';
    return out.size();
}

void HIST_RunRecent(int n)
{
    if (n < 0 || n >= int(g_recent.size()))
        return;
    // Taken as a copy, because the slot could change while the line runs if that line adds a
    // recent command or resizes the ring.
    const Recent r = RecentAt(n);
    if (r.command.empty())
        return;
    const char *current = FILE_Directory(FILE_DIR_WORKING);
    // The change of directory comes first, so that relative names in the command refer to the
    // directory stored with it.
    if (current == nullptr || r.directory != current)
        FILE_ChangeDir(r.directory.c_str(), FILE_ABORT_MASK);
    CBF_ExecuteRecalledLine(r.command.c_str());
}

void HIST_SetRecentTag(const char *tag) { g_recentTag = tag != nullptr ? tag : ""; }

// Stores only after HIST_SetRecentTag gave a tag that is not empty, and uses that tag up, even if
// HIST_AddRecent refuses the command; one tag covers at most one entry.
void HIST_CommitRecent(const char *command, const char *directory)
{
    if (g_recentTag.empty())
        return;
    HIST_AddRecent(g_recentTag.c_str(), command, directory);
    g_recentTag.clear();
}

// Also empties the argument rings and the recent commands, while the recent ring keeps its size.
void HIST_Clear() { HIST_Init(g_hist.size > 0 ? g_hist.size : HIST_SIZE_DEFAULT); }
