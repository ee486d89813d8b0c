// The key index that the message table and the link table share: one entry
// per table line (its key and the offset of the line), and a hash of slots
// probed with a fixed step. Only keys are held; a line is read from the
// archive when its key is asked for.
#include "help/help_internal.h"

#include "core/windows/win.h"

#include <algorithm>
#include <climits>
#include <cstring>

HelpIndex g_messageIndex = {.table = HELP_T_ERROR,
                            .slots = HELP_MESSAGE_SLOTS,
                            .step = HELP_MESSAGE_STEP,
                            .progressText = "Loading help error list...",
                            .lineMax = HELP_MESSAGE_LINE_MAX,
                            .slotTableName = HELP_MESSAGE_SLOT_TABLE,
                            .pool = {},
                            .entries = {},
                            .slotTable = {}};
HelpIndex g_linkIndex = {.table = HELP_T_LINKS,
                         .slots = HELP_LINK_SLOTS,
                         .step = HELP_LINK_STEP,
                         .progressText = "Loading tooltip list...",
                         .lineMax = HELP_MESSAGE_LINE_MAX,
                         .slotTableName = nullptr,
                         .pool = {},
                         .entries = {},
                         .slotTable = {}};

namespace {

constexpr int PROGRESS_EVERY = 256;

bool SameKey(const HelpIndex &index, int32_t entry, const char *key, size_t n)
{
    const HelpIndex::Entry &e = index.entries[size_t(entry)];
    return e.keyLength == n && std::memcmp(index.pool.data() + e.keyOffset, key, n) == 0;
}


// The number on a slot table's line: false when the line is not one.
bool ReadSlotLine(int64_t at, int64_t *value)
{
    char text[HELP_SLOT_LINE];
    if (HELP_SourceRead(at, text, int64_t(HELP_SLOT_LINE)) != int64_t(HELP_SLOT_LINE) ||
        text[HELP_SLOT_LINE - 1] != '\n')
        return false;
    size_t i = 0;
    while (i < HELP_SLOT_LINE - 1 && text[i] == ' ')
        ++i;
    bool negative = i < HELP_SLOT_LINE - 1 && text[i] == '-';
    i += negative ? 1 : 0;
    if (i == HELP_SLOT_LINE - 1)
        return false;
    int64_t v = 0;
    for (; i < HELP_SLOT_LINE - 1; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = negative ? -v : v;
    return true;
}

// Puts the archive's slot table of the index in use when it was written
// for the table as it is now: its header names the table's line count and
// size, and it has one line per slot.
bool UseSlotTable(HelpIndex &index, int32_t offset, int32_t size, int32_t lines)
{
    if (index.slotTableName == nullptr || index.slotsRefused)
        return false;
    const HelpArchiveEntry *found = nullptr;
    for (int i = 0; i < g_help.tableCount && size_t(i) < g_help.entries.size(); ++i)
        if (g_help.entries[size_t(i)].name == index.slotTableName)
            found = &g_help.entries[size_t(i)];
    const int64_t lineCount = int64_t(index.slots) + HELP_SLOT_HEADER_LINES;
    if (found == nullptr || found->lineCount != lineCount || found->size != lineCount * int64_t(HELP_SLOT_LINE) ||
        found->offset < 1 || int64_t(found->offset) + found->size > HELP_SourceSize())
        return false;
    int64_t countGiven = -1, sizeGiven = -1;
    if (!ReadSlotLine(found->offset, &countGiven) ||
        !ReadSlotLine(found->offset + int64_t(HELP_SLOT_LINE), &sizeGiven) || countGiven != lines ||
        sizeGiven != size)
        return false;
    index.slotsAt = found->offset + int64_t(HELP_SLOT_HEADER_LINES) * int64_t(HELP_SLOT_LINE);
    index.tableAt = offset;
    index.tableSize = size;
    return true;
}

// The offset within the table of the line a slot refers to: -1 for an
// empty slot, -2 when the slot's line is damaged.
int64_t SlotLineOffset(const HelpIndex &index, uint32_t slot)
{
    int64_t v = 0;
    if (!ReadSlotLine(index.slotsAt + int64_t(slot) * int64_t(HELP_SLOT_LINE), &v) || v < -1 ||
        v >= index.tableSize)
        return -2;
    return v;
}

// The lookup through the slot table: the slot of key, -1 when it is not
// there, -2 when the slot table turned out damaged.
int SlotTableFind(const HelpIndex &index, const char *key, size_t n, int *free)
{
    // A table key is shorter than HELP_FIELD_LIMIT, ends at its first quote
    // and never holds a line end.
    if (n >= HELP_FIELD_LIMIT || std::memchr(key, '"', n) != nullptr || std::memchr(key, '\n', n) != nullptr)
        return -1;
    char line[HELP_FIELD_LIMIT + 2];
    HelpProbe probe = HELP_ProbeFor(key, n, index.slots, index.step);
    for (int i = 0; i < HELP_PROBE_LIMIT; ++i) {
        uint32_t slot = probe.At(i);
        int64_t at = SlotLineOffset(index, slot);
        if (at == -2)
            return -2;
        if (at == -1) {
            if (free != nullptr)
                *free = int(slot);
            return -1;
        }
        // The line starts with the quoted key: '"', the key, '"'.
        int64_t want = std::min<int64_t>(int64_t(n) + 2, index.tableSize - at);
        if (HELP_SourceRead(index.tableAt + at, line, want) != want || line[0] != '"')
            return -2;
        if (want == int64_t(n) + 2 && line[n + 1] == '"' && std::memcmp(line + 1, key, n) == 0)
            return int(slot);
    }
    return -1;
}

} // namespace

void HELP_DropIndex(HelpIndex &index)
{
    index.pool = {};
    index.entries = {};
    index.slotTable = {};
    index.loaded = false;
    index.slotsAt = -1;
}

int HELP_IndexSlot(HelpIndex &index, const char *key, int *free)
{
    if (free != nullptr)
        *free = -1;
    size_t n = std::strlen(key);
    if (index.slotsAt >= 0) {
        int slot = SlotTableFind(index, key, n, free);
        if (slot != -2)
            return slot;
        // Damaged: the index is built from the table's lines, which report
        // what is wrong with them.
        index.slotsRefused = true;
        HELP_DropIndex(index);
        if (!HELP_LoadIndex(index))
            return -1;
    }
    if (index.slotTable.empty())
        return -1;
    HelpProbe probe = HELP_ProbeFor(key, n, index.slots, index.step);
    for (int i = 0; i < HELP_PROBE_LIMIT; ++i) {
        uint32_t slot = probe.At(i);
        int32_t entry = index.slotTable[slot];
        if (entry < 0) {
            if (free != nullptr)
                *free = int(slot);
            return -1;
        }
        if (SameKey(index, entry, key, n))
            return int(slot);
    }
    return -1;
}

int HELP_LoadIndex(HelpIndex &index)
{
    if (index.loaded && index.generation == g_help.generation)
        return 1;
    if (g_help.state != HELP_OPENED && g_help.state != HELP_READY)
        return 0;
    if (index.generation != g_help.generation)
        index.slotsRefused = false;
    HELP_DropIndex(index);
    if (!g_help.hasSource) {
        HELP_ReportNotLoaded();
        return 0;
    }
    int32_t offset = 0, size = 0, lines = 0;
    HELP_TableLocation(index.table, &offset, &size, &lines);
    if (UseSlotTable(index, offset, size, lines)) {
        index.loaded = true;
        index.generation = g_help.generation;
        return 1;
    }
    index.slotTable.assign(index.slots, -1);
    index.entries.reserve(size_t(lines));
    HelpLineReader reader(offset, int64_t(offset) + size);
    std::string line;
    for (int32_t i = 0; i < lines; ++i) {
        int64_t at = reader.Position();
        int got = reader.Next(&line, index.lineMax);
        if (got < 0) {
            HELP_DropIndex(index);
            return 0;
        }
        size_t close = line.find('"', 1);
        if (got == 0 || line.empty() || line[0] != '"' || close == std::string::npos ||
            close - 1 >= HELP_FIELD_LIMIT) {
            HELP_DropIndex(index);
            HELP_ReportNotLoaded();
            return 0;
        }
        std::string key = line.substr(1, close - 1);
        HelpIndex::Entry e{uint32_t(index.pool.size()), uint32_t(key.size()), at};
        index.pool.insert(index.pool.end(), key.begin(), key.end());
        int32_t entry = int32_t(index.entries.size());
        index.entries.push_back(e);
        // The same key again refers to the later line; a key that finds no
        // slot within the probe limit is not indexed.
        int free = -1;
        int slot = HELP_IndexSlot(index, key.c_str(), &free);
        if (slot >= 0)
            index.slotTable[size_t(slot)] = entry;
        else if (free >= 0)
            index.slotTable[size_t(free)] = entry;
        if ((i + 1) % PROGRESS_EVERY == 0) {
            WIN_ShowProgress(index.progressText, int(int64_t(i) * 200 / lines));
            if (HELP_PollBreak()) {
                WIN_ShowProgress("interrupted", 0);
                HELP_DropIndex(index);
                return 0;
            }
        }
    }
    index.loaded = true;
    index.generation = g_help.generation;
    return 1;
}

int HELP_IndexLine(const HelpIndex &index, int slot, char *line, size_t max)
{
    int64_t lineOffset = 0;
    if (index.slotsAt >= 0) {
        if (slot < 0 || uint32_t(slot) >= index.slots || max == 0)
            return -1;
        lineOffset = SlotLineOffset(index, uint32_t(slot));
        if (lineOffset < 0)
            return -1;
        lineOffset += index.tableAt;
    } else {
        if (slot < 0 || size_t(slot) >= index.slotTable.size() || index.slotTable[size_t(slot)] < 0 || max == 0)
            return -1;
        lineOffset = index.entries[size_t(index.slotTable[size_t(slot)])].lineOffset;
    }
    // Most lines are short: a first read of a few hundred bytes, the rest
    // up to max bytes only when no line end came. A longer line is cut.
    constexpr int64_t FIRST_READ = 384;
    int64_t want = std::min<int64_t>(FIRST_READ, int64_t(max - 1));
    int64_t got = HELP_SourceRead(lineOffset, line, want);
    if (got <= 0)
        return -1;
    const void *lf = std::memchr(line, '\n', size_t(got));
    if (lf == nullptr && got == want && want < int64_t(max - 1)) {
        int64_t more = HELP_SourceRead(lineOffset + got, line + got, int64_t(max - 1) - got);
        if (more < 0)
            return -1;
        got += more;
        lf = std::memchr(line, '\n', size_t(got));
    }
    size_t n = size_t(got);
    if (lf != nullptr)
        n = size_t(static_cast<const char *>(lf) - line);
    if (n > 0 && line[n - 1] == '\r')
        --n;
    line[n] = '\0';
    return int(n);
}

bool HelpFieldScanner::Quote(char c)
{
    if (ok && *p == c) {
        ++p;
        return true;
    }
    ok = false;
    return false;
}

bool HelpFieldScanner::Text(char *out)
{
    // "%254[^\"]": one to 254 characters up to a quote.
    if (!ok)
        return false;
    size_t n = std::min(std::strcspn(p, "\""), HELP_FIELD_SCAN_MAX);
    if (n == 0)
        return ok = false;
    std::memcpy(out, p, n);
    out[n] = '\0';
    p += n;
    return true;
}

bool HelpFieldScanner::Number(int *out)
{
    // "%d": blanks, an optional sign, at least one digit.
    if (!ok)
        return false;
    const char *q = p;
    while (*q == ' ' || (*q >= '\t' && *q <= '\r'))
        ++q;
    bool negative = *q == '-';
    if (*q == '-' || *q == '+')
        ++q;
    if (*q < '0' || *q > '9')
        return ok = false;
    int64_t v = 0;
    for (; *q >= '0' && *q <= '9'; ++q)
        if (v < int64_t(1) << 40)
            v = v * 10 + (*q - '0');
    v = negative ? -v : v;
    *out = int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    p = q;
    return true;
}

bool HelpFieldScanner::Separator()
{
    return Quote('"') && Quote(',') && Quote('"');
}
