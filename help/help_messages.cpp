// Message texts: the key or literal stored in the message line becomes a
// row of cells with the level's prefix, the message parameters inserted at
// the placeholders of the text, and, for syntax errors, a marker under the
// error column. The texts are lines of the "_error." table, found through
// the message index.
#include "help/help_internal.h"

#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/windows/dsp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t MARKER = 0x1E;
constexpr size_t LITERAL_MAX = 349;
constexpr size_t MESSAGE_READ_MAX = 1400;
constexpr size_t KEY_BUFFER = 256;
constexpr const char *INVALID_INDEX = "(invalid index)";

struct LevelStyle {
    const char *prefix;
    uint32_t text;
    uint32_t parameter;
};

LevelStyle StyleOf(int level)
{
    switch (level) {
    case 1:
        return {"Error: ", 0x8500, 0x8700};
    case 2:
        return {"Warning: ", 0x8D00, 0x8F00};
    default:
        return {"", 0x8500, 0x8700};
    }
}

bool g_translating = false;

// A row of cells being built, never more than its limit.
struct CellRow {
    uint32_t scratch[HELP_MESSAGE_CELLS];
    // A row without a marker is built in the message line itself; one with
    // a marker in the scratch row, as it moves when placed.
    uint32_t *cells = scratch;
    int count = 0;
    void Begin(bool mark)
    {
        cells = mark ? scratch : MSG_Line.cells;
        count = 0;
    }
    void Put(char c, uint32_t attribute)
    {
        if (count < HELP_MESSAGE_CELLS)
            cells[count++] = uint8_t(c) | attribute;
    }
    // n characters of text (a run without placeholders).
    void Put(const char *text, size_t n, uint32_t attribute)
    {
        n = std::min(n, size_t(HELP_MESSAGE_CELLS - count));
        uint32_t *out = cells + count;
        for (size_t i = 0; i < n; ++i)
            out[i] = uint8_t(text[i]) | attribute;
        count += int(n);
    }
    void Put(const char *text, uint32_t attribute) { Put(text, std::strlen(text), attribute); }
    // n cells made before.
    void PutCells(const uint32_t *from, size_t n)
    {
        n = std::min(n, size_t(HELP_MESSAGE_CELLS - count));
        std::memcpy(cells + count, from, n * sizeof *from);
        count += int(n);
    }
};

CellRow g_row;

// A text of the help core shown in the fatal form: error colour, the fatal
// help topic. The stored key stays, so that redraws and HELP.MESSAGE() still
// name the message.
void ShowFatalCells(const char *text)
{
    g_row.Begin(false);
    g_row.Put(text, MSG_ATTR_ERROR);
    HELP_SetMessageLineCells(g_row.cells, g_row.count, MSG_ATTR_ERROR, false);
    STR_CopyBounded(MSG_Line.helpTopic, "@(=)_win_fatalerror", sizeof MSG_Line.helpTopic);
}

void ShowFatalCellsF(const char *format, const char *argument)
{
    char text[600];
    std::snprintf(text, sizeof text, format, argument);
    ShowFatalCells(text);
}

// Fields of one "_error." line, with the defaults of absent fields.
struct MessageFields {
    char key[HELP_FIELD_SCAN_MAX + 1];
    int manual;
    char destination[HELP_FIELD_SCAN_MAX + 1];
    char text[HELP_FIELD_SCAN_MAX + 1];
    int order[HELP_ORDER_COUNT];
    // The defaults of fields a line does not give.
    void Reset()
    {
        key[0] = destination[0] = text[0] = '\0';
        manual = -1;
        for (int i = 0; i < HELP_ORDER_COUNT; ++i)
            order[i] = i;
    }
};

void ParseMessageLine(const char *line, MessageFields *f)
{
    HelpFieldScanner s{line};
    s.Quote('"') && s.Text(f->key) && s.Separator() && s.Number(&f->manual) && s.Separator() &&
        s.Text(f->destination) && s.Separator() && s.Text(f->text) && s.Separator();
    for (int i = 0; i < HELP_ORDER_COUNT && s.ok; ++i)
        if (i == 0 || s.Quote(','))
            s.Number(&f->order[i]);
}

// The last messages read: repeated messages (redraws, a message in a loop,
// a few messages in turn) are neither hashed nor read and scanned again.
// Each entry belongs to one directory read; a new message takes the entries
// in turn.
constexpr int CACHE_ENTRIES = 16;
// The text of a message cut where the parameters go: runs of the text and
// the parameters (by number) in the order they are shown.
struct MessageSegment {
    uint16_t at;      // a run: its offset in the text (and in the run cells)
    uint16_t length;  // its length; 0 for a parameter
    int parameter;    // the parameter shown, 0 to 9 (a run: -1)
};

void SplitMessageText(const MessageFields &f, std::vector<MessageSegment> &segments);

struct MessageCache {
    char key[KEY_BUFFER] = "";
    size_t keyLength = 0;
    int slot = -1;
    uint32_t generation = 0;
    MessageFields fields{};
    std::vector<MessageSegment> segments;
    // The text's characters as cells of the attribute they were last shown
    // in, for the runs to be copied whole.
    uint32_t cells[HELP_FIELD_SCAN_MAX + 1] = {};
    uint32_t cellAttribute = 0;
    bool cellsMade = false;
    // The stored text that was last normalised to this key ("" = none),
    // and whether it asked for the error column's marker.
    char stored[KEY_BUFFER] = "";
    size_t storedLength = 0;
    bool syntax = false;
    bool Holds(const char *k, size_t n) const
    {
        return slot >= 0 && generation == g_help.generation && keyLength == n && std::memcmp(key, k, n) == 0;
    }
};
// Every member has a constant initial value: the table is laid out by the
// linker, not built (and its pages touched) at start.
MessageCache g_cache[CACHE_ENTRIES];
int g_cacheLast = 0; // the entry of the last message, asked first
int g_cacheNext = 0; // the entry a new message takes

// The entry that holds the key, or null.
MessageCache *CachedMessage(const char *key, size_t n)
{
    if (g_cache[g_cacheLast].Holds(key, n))
        return &g_cache[g_cacheLast];
    for (int i = 0; i < CACHE_ENTRIES; ++i)
        if (g_cache[i].Holds(key, n)) {
            g_cacheLast = i;
            return &g_cache[i];
        }
    return nullptr;
}

// Cuts the text once for every later showing: each placeholder <...> is
// replaced by the parameter its order entry names.
void SplitMessageText(const MessageFields &f, std::vector<MessageSegment> &segments)
{
    segments.clear();
    auto run = [&](const char *p, size_t n) {
        if (n == 0)
            return;
        uint16_t at = uint16_t(p - f.text);
        // Runs side by side (text around a literal "<>") are one.
        if (!segments.empty() && segments.back().parameter < 0 &&
            segments.back().at + segments.back().length == at)
            segments.back().length = uint16_t(segments.back().length + n);
        else
            segments.push_back({.at = at, .length = uint16_t(n), .parameter = -1});
    };
    int placeholder = 0;
    for (const char *p = f.text; *p != '\0';) {
        if (*p != '<' || p[1] == '>') {
            // A run of text up to the next '<' that may open a placeholder.
            const char *end = p + (*p == '<' ? 2 : 0);
            while (*end != '\0' && *end != '<')
                ++end;
            run(p, size_t(end - p));
            p = end;
            continue;
        }
        const char *close = std::strchr(p, '>');
        if (close == nullptr) {
            run(p, std::strlen(p));
            break;
        }
        int k = f.order[placeholder++];
        // An order entry outside the ten parameters shows nothing.
        if (k >= 0 && k < HELP_ORDER_COUNT)
            segments.push_back({.at = 0, .length = 0, .parameter = k});
        p = close + 1;
        if (placeholder == HELP_ORDER_COUNT)
            break;  // the rest of the text after the tenth is not shown
    }
}

// The cells of a found message: prefix, then the runs of its text and the
// parameters between them.
void BuildMessageCells(MessageCache &m, const LevelStyle &style, bool mark)
{
    if (!m.cellsMade || m.cellAttribute != style.text) {
        for (size_t i = 0; i < sizeof m.fields.text && m.fields.text[i] != '\0'; ++i)
            m.cells[i] = uint8_t(m.fields.text[i]) | style.text;
        m.cellAttribute = style.text;
        m.cellsMade = true;
    }
    g_row.Begin(mark);
    if (style.prefix[0] != '\0')
        g_row.Put(style.prefix, style.text);
    for (const MessageSegment &s : m.segments) {
        if (s.parameter < 0)
            g_row.PutCells(m.cells + s.at, s.length);
        else
            g_row.Put(MSG_Parameter(s.parameter), style.parameter);
    }
}

void OpenManualPage(const MessageFields &f)
{
    if (g_help.state == HELP_READY && f.manual >= 0 && f.manual < HELP_ManualCount())
        HELP_OpenManualAtDestination(f.manual, f.destination);
}

} // namespace

int HELP_MessageLineWidth()
{
    return std::clamp(DSP_ScreenColumns, 1, MSG_MAX_CELLS);
}

int HELP_SetMessageLineCells(const uint32_t *cells, int count, uint32_t attribute, bool mark)
{
    uint32_t *line = MSG_Line.cells;
    const int W = HELP_MessageLineWidth();
    const int64_t c = MSG_Line.errColumn;
    count = std::clamp(count, 0, HELP_MESSAGE_CELLS);
    if (cells == line) {
        if (!mark) {
            // Built in place: only the rest of the line is blanked.
            if (count < W)
                std::fill(line + count, line + W, ' ' | attribute);
            MSG_Line.cellCount = count;
            return 1;
        }
        std::memmove(g_row.scratch, line, size_t(count) * sizeof *line);
        cells = g_row.scratch;
    }
    std::fill(line, line + W, ' ' | attribute);
    // Every write lands inside the buffer, whatever the column and count.
    auto put = [&](int64_t column, uint32_t cell) {
        if (column >= 0 && column < MSG_MAX_CELLS)
            line[column] = cell;
    };
    auto copy = [&](int64_t column, int from, int n) {
        int64_t first = std::max<int64_t>(column, 0);
        int64_t last = std::min<int64_t>(column + n, MSG_MAX_CELLS);
        if (first < last)
            std::memmove(line + first, cells + from + (first - column), size_t(last - first) * sizeof *line);
    };
    int64_t length = count;
    if (!mark) {
        copy(0, 0, count);
    } else if (c >= 1 && c + 2 + count < W) {
        put(c, MARKER | attribute);
        copy(c + 2, 0, count);
        length = c + 2 + count;
    } else if (c >= count + 2) {
        int64_t marker = std::min<int64_t>(c, W - 1);
        copy(std::min<int64_t>(c, W) - count - 2, 0, count);
        put(marker, MARKER | attribute);
        length = marker + 1;
    } else if (c >= 2 && c < W - 2) {
        int first = int(c) - 1;
        int rest = count - first;
        copy(0, 0, first);
        put(c, MARKER | attribute);
        if (rest > 0) {
            copy(c + 2, first, rest);
            length = count + 3;
        } else {
            length = c + 2;
        }
    } else {
        copy(0, 0, count);
    }
    MSG_Line.cellCount = int(std::clamp<int64_t>(std::max<int64_t>(length, 0), 0, MSG_MAX_CELLS));
    return 1;
}

void HELP_RenderLiteralMessage(const char *text, int level, bool syntax)
{
    char plain[LITERAL_MAX + 1];
    size_t n = 0;
    auto append = [&](const char *s) {
        for (; *s != '\0' && n < LITERAL_MAX; ++s)
            plain[n++] = *s;
    };
    for (const char *p = text; *p != '\0' && n < LITERAL_MAX;) {
        char b = *p++;
        if (b == 1 || b == 3)
            continue;
        if (b != 12) {
            plain[n++] = b;
            continue;
        }
        if (*p == '\0')
            break;
        char d = *p++;
        if (d >= '0' && d <= '9')
            append(MSG_Parameter(d - '0'));
        else if (LITERAL_MAX - n >= std::strlen(INVALID_INDEX))
            append(INVALID_INDEX);
        while (*p != '\0' && *p != 3)
            ++p;
    }
    plain[n] = '\0';
    LevelStyle style = StyleOf(level);
    g_row.Begin(syntax);
    g_row.Put(style.prefix, style.text);
    g_row.Put(plain, style.text);
    HELP_SetMessageLineCells(g_row.cells, g_row.count, style.text, syntax);
}

int HELP_LoadMessageIndex()
{
    return HELP_LoadIndex(g_messageIndex);
}

int HELP_FindMessageSlot(const char *key)
{
    return HELP_IndexSlot(g_messageIndex, key);
}

int HELP_LookupMessage(int level, int mode, const char *key, bool syntax)
{
    if (g_help.state != HELP_OPENED && g_help.state != HELP_READY) {
        ShowFatalCellsF("error occurred, id='%s'", key);
        return 0;
    }
    if (!HELP_ReloadIfChanged())
        return 0;
    if (!g_help.tables[HELP_T_ERROR].set) {
        ShowFatalCells("warning file 'help.kv7' not available or invalid!");
        return 0;
    }
    if (!HELP_LoadMessageIndex())
        return 0;
    const size_t keyLength = std::strlen(key);
    if (keyLength <= 1) {
        ShowFatalCellsF("Invalid Warning/Error: %s", key);
        return 0;
    }
    LevelStyle style = StyleOf(level);
    MessageCache *cached = CachedMessage(key, keyLength);
    int slot = cached != nullptr ? cached->slot : HELP_FindMessageSlot(key);
    if (!g_messageIndex.loaded)
        return 0;  // a damaged slot table, and the table's lines failed too
    if (slot >= 0) {
        if (cached == nullptr) {
            char line[MESSAGE_READ_MAX];
            if (HELP_IndexLine(g_messageIndex, slot, line, sizeof line) < 0) {
                ShowFatalCells("file help.kv7 could not be read");
                return 0;
            }
            cached = &g_cache[g_cacheNext];
            g_cacheLast = g_cacheNext;
            g_cacheNext = (g_cacheNext + 1) % CACHE_ENTRIES;
            cached->slot = -1;
            cached->storedLength = 0;
            cached->fields.Reset();
            ParseMessageLine(line, &cached->fields);
            SplitMessageText(cached->fields, cached->segments);
            cached->cellsMade = false;
            STR_CopyBounded(cached->key, key, sizeof cached->key);
            cached->keyLength = std::strlen(cached->key);
            cached->slot = slot;
            cached->generation = g_help.generation;
        }
        const MessageFields &f = cached->fields;
        if (mode == 0) {
            BuildMessageCells(*cached, style, syntax);
            HELP_SetMessageLineCells(g_row.cells, g_row.count, style.text, syntax);
        } else {
            OpenManualPage(f);
        }
        if (g_help.diagnostics) {
            char text[600];
            std::snprintf(text, sizeof text, "Warning/Error message found for: '%s' (index:%s)", key, f.destination);
            HELP_PrintArea(text);
        }
        return 1;
    }
    char text[600];
    std::snprintf(text, sizeof text, level == 2 ? "warning occurred, id='%s'" : "error occurred, id='%s'", key);
    uint32_t attribute = level == 2 ? MSG_ATTR_WARNING : MSG_ATTR_ERROR;
    g_row.Begin(syntax);
    g_row.Put(text, attribute);
    HELP_SetMessageLineCells(g_row.cells, g_row.count, attribute, syntax);
    if (g_help.diagnostics) {
        std::snprintf(text, sizeof text, "Warning/Error message NOT found for: '%s'", key);
        HELP_PrintArea(text);
    }
    return 0;
}

void HELP_TranslateMessage(int level)
{
    if (g_translating) {
        g_translating = false;
        ShowFatalCells("fatal error: recursive error looping");
        return;
    }
    const char *stored = MSG_Line.text;
    if (stored[0] == '!') {
        HELP_RenderLiteralMessage(stored[1] != '\0' ? stored + 2 : stored + 1, level, stored[1] == '#');
        // The line's help key says there is nothing to look up; the text
        // itself stays for redraws.
        STR_CopyBounded(MSG_Line.helpTopic, "@(=)_noinfo", sizeof MSG_Line.helpTopic);
        return;
    }
    g_translating = true;
    struct Leave {
        ~Leave() { g_translating = false; }
    } leave;
    // A text translated before needs no normalising: its entry keeps the
    // key it gave.
    const size_t storedLength = std::strlen(stored);
    if (storedLength != 0 && storedLength < KEY_BUFFER) {
        for (int i = 0, at = g_cacheLast; i < CACHE_ENTRIES; ++i, at = (at + 1) % CACHE_ENTRIES) {
            const MessageCache &m = g_cache[at];
            if (m.storedLength == storedLength && m.slot >= 0 && m.generation == g_help.generation &&
                std::memcmp(m.stored, stored, storedLength) == 0) {
                // A copy: the lookup may give the entry to another message.
                char key[KEY_BUFFER];
                std::memcpy(key, m.key, m.keyLength + 1);
                HELP_LookupMessage(level, 0, key, m.syntax);
                return;
            }
        }
    }
    char key[KEY_BUFFER];
    bool syntax = false;
    HELP_NormalizeMessageText(key, sizeof key, stored[0] != '\0' ? stored : "@(=)_noinfo", &syntax);
    if (HELP_LookupMessage(level, 0, key, syntax) == 1 && storedLength != 0 && storedLength < KEY_BUFFER) {
        // The entry of the message just shown remembers the text.
        MessageCache &m = g_cache[g_cacheLast];
        if (m.Holds(key, std::strlen(key))) {
            std::memcpy(m.stored, stored, storedLength + 1);
            m.storedLength = storedLength;
            m.syntax = syntax;
        }
    }
}
