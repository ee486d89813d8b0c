// The built-in editor's picture: the line-number gutter and the text rows as
// cells, the status line, and the scrolling that keeps the cursor in view.
// Pure functions of the editor state, so that a test reads the cells the
// window would show.
#include "tools/edit_lines.h"

#include "tools/edit.h"

#include <algorithm>
#include <cstdio>

namespace {

// Line numbers are right-aligned in columns 8..13; a longer one grows left
// into the blanks (column 0 stays blank).
constexpr int kNumberLast = 13;
constexpr int kNumberMaxDigits = 13;

void PutGutter(std::vector<EditCell> &row, int64_t number)
{
    row.assign(EDIT_GUTTER_COLUMNS, EditCell{' ', EDIT_ATTR_GUTTER});
    if (number > 0) {
        char digits[24];
        const int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(number));
        const int shown = std::min(n, kNumberMaxDigits);
        for (int i = 0; i < shown; ++i)
            row[size_t(kNumberLast + 1 - shown + i)].ch = uint8_t(digits[n - shown + i]);
    }
    row[EDIT_GUTTER_COLUMNS - 1].ch = EDIT_GLYPH_SEPARATOR;
}

} // namespace

int EDIT_DrawRows(const EditorState *e, const EditView &view, std::vector<std::vector<EditCell>> &gutter,
                  std::vector<std::vector<EditCell>> &text)
{
    gutter.assign(size_t(std::max(view.rows, 0)), {});
    text.assign(size_t(std::max(view.rows, 0)), {});
    const uint32_t tab = e->tabWidth > 0 ? e->tabWidth : 1;
    for (int r = 0; r < view.rows; ++r) {
        const uint64_t l = uint64_t(view.topLine) + uint64_t(r);
        std::vector<EditCell> &cells = text[size_t(r)];
        if (l >= e->lines.size()) {
            PutGutter(gutter[size_t(r)], 0);
            cells.assign(size_t(std::max(view.columns, 0)), EditCell{' ', EDIT_ATTR_BELOW});
            continue;
        }
        PutGutter(gutter[size_t(r)], int64_t(l) + 1);
        const bool cursorRow = l == e->cursorLine;
        const uint32_t attr = cursorRow ? EDIT_ATTR_CURSOR_LINE : EDIT_ATTR_TEXT;
        cells.assign(size_t(std::max(view.columns, 0)), EditCell{' ', attr});
        // The line with tabs expanded, from the left column on.
        const EditLine &line = e->lines[size_t(l)];
        const char *p = line.data();
        uint32_t col = 0;
        for (uint32_t i = 0; i < line.length; ++i) {
            const uint32_t next = p[i] == '\t' ? (col / tab + 1) * tab : col + 1;
            for (uint32_t c = col; c < next; ++c) {
                const int64_t x = int64_t(c) - view.leftColumn;
                if (x >= 0 && x < view.columns)
                    cells[size_t(x)].ch = p[i] == '\t' ? uint8_t(' ') : uint8_t(p[i]);
            }
            col = next;
            if (int64_t(col) - view.leftColumn >= view.columns)
                break;
        }
        if (cursorRow) {
            const int64_t x = int64_t(EDIT_DisplayColumn(e, line, e->cursorColumn)) - view.leftColumn;
            if (x >= 0 && x < view.columns)
                cells[size_t(x)].attr |= EDIT_ATTR_CURSOR_CELL;
        }
    }
    return uint64_t(view.topLine) + uint64_t(std::max(view.rows, 0)) >= e->lines.size() ? 1 : 2;
}

void EDIT_KeepCursorVisible(const EditorState *e, EditView &view)
{
    if (view.rows > 0) {
        if (int64_t(e->cursorLine) < view.topLine)
            view.topLine = e->cursorLine;
        else if (int64_t(e->cursorLine) >= view.topLine + view.rows)
            view.topLine = int64_t(e->cursorLine) - view.rows + 1;
    }
    const int64_t col = EDIT_DisplayColumn(e, e->lines[e->cursorLine], e->cursorColumn);
    if (view.columns > 0 && col >= view.leftColumn + view.columns)
        view.leftColumn = col - view.columns + 1;
    // Never to the right of the column before the cursor.
    if (view.leftColumn > std::max<int64_t>(col - 1, 0))
        view.leftColumn = std::max<int64_t>(col - 1, 0);
}

std::string EDIT_StatusText(const EditBuffer *b, const EditFileKind *kind, const EditorState *e, bool replaced,
                            int hostColumn)
{
    if (replaced || b == nullptr)
        return "not loaded";
    std::string s = std::string("file: ") + b->name + "  |  mode: " + kind->name;
    if (b->state & EB_EDITED)
        s += "  (EDITED)";
    if ((b->state & EB_DRAFT) && kind->compileText != nullptr)
        s += "  (DRAFT)";
    char where[64];
    if (e == nullptr && hostColumn != EDIT_STATUS_FIRST_POSITION) {
        // The host's control: its line is not known here, its column is.
        if (hostColumn < 0)
            return s;
        std::snprintf(where, sizeof where, "  |  col:%5u", unsigned(hostColumn) + 1);
        return s + where;
    }
    const uint32_t col = e != nullptr ? EDIT_DisplayColumn(e, e->lines[e->cursorLine], e->cursorColumn) : 0;
    std::snprintf(where, sizeof where, "  |  line:%5u  |  col:%5u", e != nullptr ? e->cursorLine + 1 : 1u, col + 1);
    return s + where;
}
