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
                            .pool = {},
                            .entries = {},
                            .slotTable = {}};
HelpIndex g_linkIndex = {.table = HELP_T_LINKS,
                         .slots = HELP_LINK_SLOTS,
                         .step = HELP_LINK_STEP,
                         .progressText = "Loading tooltip list...",
                         .lineMax = HELP_MESSAGE_LINE_MAX,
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

} // namespace

void HELP_DropIndex(HelpIndex &index)
{
    index.pool = {};
    index.entries = {};
    index.slotTable = {};
    index.loaded = false;
}

int HELP_IndexSlot(const HelpIndex &index, const char *key, int *free)
{
    if (free != nullptr)
        *free = -1;
    if (index.slotTable.empty())
        return -1;
    size_t n = std::strlen(key);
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
    HELP_DropIndex(index);
    if (!g_help.hasSource) {
        HELP_ReportNotLoaded();
        return 0;
    }
    int32_t offset = 0, size = 0, lines = 0;
    HELP_TableLocation(index.table, &offset, &size, &lines);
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
    if (slot < 0 || size_t(slot) >= index.slotTable.size() || index.slotTable[size_t(slot)] < 0 || max == 0)
        return -1;
    const HelpIndex::Entry &e = index.entries[size_t(index.slotTable[size_t(slot)])];
    // Most lines are short: a first read of a few hundred bytes, the rest
    // up to max bytes only when no line end came. A longer line is cut.
    constexpr int64_t FIRST_READ = 384;
    int64_t want = std::min<int64_t>(FIRST_READ, int64_t(max - 1));
    int64_t got = HELP_SourceRead(e.lineOffset, line, want);
    if (got <= 0)
        return -1;
    const void *lf = std::memchr(line, '\n', size_t(got));
    if (lf == nullptr && got == want && want < int64_t(max - 1)) {
        int64_t more = HELP_SourceRead(e.lineOffset + got, line + got, int64_t(max - 1) - got);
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
