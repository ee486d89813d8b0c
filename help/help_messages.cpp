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

// The last message read: repeated messages (redraws, a message in a loop)
// are neither hashed nor read and scanned again. It belongs to one
// directory read.
struct MessageCache {
    char key[KEY_BUFFER] = "";
    int slot = -1;
    uint32_t generation = 0;
    MessageFields fields;
};
MessageCache g_cache;

// The cells of a found message: prefix, then the text with each placeholder
// <...> replaced by the parameter its order entry names.
void BuildMessageCells(const MessageFields &f, const LevelStyle &style, bool mark)
{
    g_row.Begin(mark);
    g_row.Put(style.prefix, style.text);
    int placeholder = 0;
    for (const char *p = f.text; *p != '\0';) {
        if (*p != '<' || p[1] == '>') {
            // A run of text up to the next '<' that may open a placeholder.
            const char *run = p + (*p == '<' ? 2 : 0);
            while (*run != '\0' && *run != '<')
                ++run;
            g_row.Put(p, size_t(run - p), style.text);
            p = run;
            continue;
        }
        const char *close = std::strchr(p, '>');
        if (close == nullptr) {
            g_row.Put(p, style.text);
            break;
        }
        int k = f.order[placeholder++];
        // An order entry outside the ten parameters shows nothing.
        if (k >= 0 && k < HELP_ORDER_COUNT)
            g_row.Put(MSG_Parameter(k), style.parameter);
        p = close + 1;
        if (placeholder == HELP_ORDER_COUNT)
            break;  // the rest of the text after the tenth is not shown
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
    if (std::strlen(key) <= 1) {
        ShowFatalCellsF("Invalid Warning/Error: %s", key);
        return 0;
    }
    LevelStyle style = StyleOf(level);
    bool cached = g_cache.slot >= 0 && g_cache.generation == g_help.generation && std::strcmp(g_cache.key, key) == 0;
    int slot = cached ? g_cache.slot : HELP_FindMessageSlot(key);
    if (slot >= 0) {
        if (!cached) {
            char line[MESSAGE_READ_MAX];
            if (HELP_IndexLine(g_messageIndex, slot, line, sizeof line) < 0) {
                ShowFatalCells("file help.kv7 could not be read");
                return 0;
            }
            g_cache.slot = -1;
            g_cache.fields.Reset();
            ParseMessageLine(line, &g_cache.fields);
            STR_CopyBounded(g_cache.key, key, sizeof g_cache.key);
            g_cache.slot = slot;
            g_cache.generation = g_help.generation;
        }
        const MessageFields &f = g_cache.fields;
        if (mode == 0) {
            BuildMessageCells(f, style, syntax);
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
    char key[KEY_BUFFER];
    bool syntax = false;
    HELP_NormalizeMessageText(key, sizeof key, stored[0] != '\0' ? stored : "@(=)_noinfo", &syntax);
    HELP_LookupMessage(level, 0, key, syntax);
}
