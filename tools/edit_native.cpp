// The caret line of a native editor window as its input owner. The host
// reports the line under the caret with every move, soft-button press and
// Enter; the core keeps that line and column, publishes the word at the
// caret as the place where the kind's statement words fit, and so fills the
// window's soft-button row. A soft button replaces the word at the caret
// with its own text at the host and moves the caret behind it. Enter checks
// the line with the kind's line check: an error shows on the message line
// as a typed command's would.
#include "tools/edit_native.h"

#include "core/interp/cbf.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "tools/edit.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace {

struct NativeLine {
    WinRecord *window = nullptr;
    const EditFileKind *kind = nullptr;
    ParseStack stack{};
    CBF_InputRecord record{};
    std::string line;
    int column = -1;
};

std::map<const WinRecord *, std::unique_ptr<NativeLine>> g_lines;

NativeLine *OfRecord(const CBF_InputRecord *owner)
{
    for (auto &[w, nl] : g_lines)
        if (&nl->record == owner)
            return nl.get();
    return nullptr;
}

NativeLine *OfWindow(const WinRecord *w)
{
    auto it = g_lines.find(w);
    return it != g_lines.end() ? it->second.get() : nullptr;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The place a soft button's word goes: the word the caret stands in or
// behind, with the blank after it (the inserted text brings its own).
void Publish(NativeLine &nl)
{
    const int length = int(nl.line.size());
    const int at = std::clamp(nl.column, 0, length);
    int start = at, end = at;
    while (start > 0 && !Blank(nl.line[size_t(start - 1)]))
        --start;
    while (end < length && !Blank(nl.line[size_t(end)]))
        ++end;
    ParseFrame &f = nl.stack.frames[0];
    f.table = EDIT_NativeLineTable(nl.kind);
    f.entry = nullptr;
    f.value = 0;
    f.start = int16_t(start);
    f.end = uint16_t(end + 1);
    nl.record.publishedBase = &f;
    nl.record.publishedTop = &f;
    nl.record.redraw = true;
    nl.window->buttonBarChanged = true;
}

int Rerun(CBF_InputRecord *owner, int)
{
    NativeLine *nl = OfRecord(owner);
    if (nl == nullptr)
        return 0;
    Publish(*nl);
    // The parser's cursor is where the word at the caret is looked for.
    CBF_SetCursor(std::clamp(nl->column, 0, int(nl->line.size())));
    return 1;
}

void ReplaceText(CBF_InputRecord *owner, uint32_t start, uint32_t end, const char *text)
{
    NativeLine *nl = OfRecord(owner);
    if (nl == nullptr || text == nullptr)
        return;
    const size_t length = nl->line.size();
    const size_t from = std::min<size_t>(start, length);
    const size_t to = std::clamp<size_t>(end, from, length);
    std::string line = nl->line.substr(0, from) + text + nl->line.substr(to);
    // The host's line report holds at most this much; the rest is cut.
    if (line.size() > size_t(EDIT_NATIVE_LINE_MAX))
        line.resize(size_t(EDIT_NATIVE_LINE_MAX));
    nl->line = line;
    DSP_ReplaceEditorLine(nl->window, nl->line.c_str());
}

void SetCursor(CBF_InputRecord *owner, uint32_t column)
{
    NativeLine *nl = OfRecord(owner);
    if (nl == nullptr)
        return;
    nl->column = int(std::min<size_t>(column, nl->line.size()));
    // Line 0 is the caret's own line; columns count from 1 there.
    DSP_SetEditorCursor(nl->window, 0, uint16_t(nl->column + 1), false);
}

const InputOwnerOps kOps = {
    .rerun = Rerun,
    .replaceText = ReplaceText,
    .setCursor = SetCursor,
    .ok = nullptr,
};

int CountEntries(const CmdEntry *table)
{
    int n = 0;
    while (table != nullptr && table[n].kindFlags != 0)
        ++n;
    return n;
}

// The host's report: the line, its caret column; Enter (argument 1 of a
// cursor report) checks the line.
void TakeReport(WinRecord *w, const char *text, int column, int kind, int value)
{
    NativeLine *nl = OfWindow(w);
    if (nl == nullptr)
        return;
    nl->line.assign(text != nullptr ? text : "");
    if (nl->line.size() > size_t(EDIT_NATIVE_LINE_MAX))
        nl->line.resize(size_t(EDIT_NATIVE_LINE_MAX));
    nl->column = std::clamp(column, 0, int(nl->line.size()));
    Publish(*nl);
    if (kind == 2 && value == 1 && nl->kind->checkLine != nullptr) {
        // As a typed command's error: on the message line, with its help.
        CBF_MakeCommandLineOwner();
        nl->kind->checkLine(nl->line.c_str());
    }
}

// A statement list whose words carry no softkey text of their own (the
// menu language's) is offered as a copy that shows each word's name.
CmdEntry *Offered(CmdEntry *table)
{
    static std::map<const CmdEntry *, std::vector<CmdEntry>> copies;
    static std::deque<std::string> names;
    const int n = CountEntries(table);
    bool named = true;
    for (int i = 0; i < n && named; ++i)
        named = table[i].display != nullptr && table[i].display[0] != '\0';
    if (named)
        return table;
    std::vector<CmdEntry> &copy = copies[table];
    if (copy.empty()) {
        copy.assign(table, table + n + 1);
        for (int i = 0; i < n; ++i)
            if ((copy[size_t(i)].display == nullptr || copy[size_t(i)].display[0] == '\0') &&
                copy[size_t(i)].shortName != nullptr)
                copy[size_t(i)].display = names.emplace_back(copy[size_t(i)].shortName).c_str();
    }
    return copy.data();
}

} // namespace

CmdEntry *EDIT_NativeLineTable(const EditFileKind *kind)
{
    if (kind != nullptr && CountEntries(kind->statementTable) > 0)
        return Offered(kind->statementTable);
    return CBF_TopLevelTable();
}

void EDIT_AttachNativeLine(WinRecord *w, const EditFileKind *kind)
{
    if (w == nullptr || kind == nullptr)
        return;
    auto nl = std::make_unique<NativeLine>();
    nl->window = w;
    nl->kind = kind;
    nl->record.ops = &kOps;
    nl->record.stack = &nl->stack;
    // A statement list offers all its words and the way back; the command
    // language as many as the command line shows.
    CmdEntry *table = EDIT_NativeLineTable(kind);
    int slots = table != CBF_TopLevelTable() ? CountEntries(table) + 1 : CBF_CommandLineRecord()->slotCount;
    if (slots <= 1)
        slots = CBF_SOFTKEY_SLOTS;
    nl->record.slotCount = std::min(slots, CBF_SOFTKEY_SLOTS);
    Publish(*nl);
    w->inputRecord = &nl->record;
    w->cb.inputLine = TakeReport;
    g_lines[w] = std::move(nl);
}

void EDIT_DetachNativeLine(WinRecord *w)
{
    auto it = g_lines.find(w);
    if (it == g_lines.end())
        return;
    if (w->inputRecord == &it->second->record)
        w->inputRecord = nullptr;
    w->cb.inputLine = nullptr;
    g_lines.erase(it);
}

int EDIT_NativeColumn(const WinRecord *w)
{
    const NativeLine *nl = OfWindow(w);
    return nl != nullptr ? nl->column : -1;
}

std::string EDIT_NativeLineText(const WinRecord *w)
{
    const NativeLine *nl = OfWindow(w);
    return nl != nullptr ? nl->line : std::string();
}
