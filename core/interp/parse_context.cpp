// The parse-context stack and where parsing stops while the user types, the
// published context, and the softkey bar: filling it from the top frame and
// acting on a pressed softkey.
#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/com.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/history.h"
#include "core/interp/str.h"
#include "core/windows/win.h"
#include "core/windows/dsp.h"

#include <cstring>
#include <string>

// Empty softkey slots point to this one shared object instead of null. CBF_ExecuteSoftkey
// recognises it by address, so a copy of it would not count as blank there.
CmdEntry CBF_BlankEntry = {.kindFlags = CMD_F_LOCKED, .shortName = "", .longName = "", .display = ""};
// CBF_FillSoftkeyPage puts this entry in the last slot and sets its lock anew on each fill, so the
// lock state belongs to the page filled last.
CmdEntry CBF_PreviousEntry = {
    .kindFlags = CMD_PREVIOUS, .display = "previous ", .helpKey = "@(=)_cbf_previous"};
// The entry has no table of its own: PageFiller::Place points arg.table at the rest of the list
// when a page overflows, and a press on it offers that table.
CmdEntry CBF_OtherEntry = {.kindFlags = CMD_OTHER, .display = "  other  ", .helpKey = "@(=)_cbf_other"};

// ---------------------------------------------------------------------------
// Frames.

ParseFrame *CBF_StackBase() { return g_cbf.base; }
ParseFrame *CBF_StackTop() { return g_cbf.top; }
ParseFrame *CBF_PublishedBase() { return CBF_CommandLineRecord()->publishedBase; }
ParseFrame *CBF_PublishedTop() { return CBF_CommandLineRecord()->publishedTop; }

static bool StackFull()
{
    // PushFrame increments top before it writes, so the last frame of the array is usable but must
    // not be top when a push starts. With 10 frames, top at index 9 is full.
    return g_cbf.top - g_cbf.base >= CBF_PARSE_STACK_FRAMES - 1;
}

void CbfResetStack()
{
    // The bottom frame always exists and offers CBF_OkTable from column 0. It is written through
    // p.base, so a caller that switches stacks must set base first.
    CbfParser &p = g_cbf;
    p.top = p.base;
    *p.top = ParseFrame{CBF_OkTable, nullptr, 0, 0, CBF_OPEN};
}

int CbfCloseTop(int end)
{
    // Only the first close counts: a frame already closed at 6 stays at 6 when called with 9, and
    // 6 is returned. Callers use the result as the true end of the frame.
    ParseFrame *top = g_cbf.top;
    if (top->end == CBF_OPEN)
        top->end = uint16_t(end);
    return top->end;
}

// Pushes a frame that starts at column start; the caller checked the room.
static void PushFrame(CmdEntry *table, uint64_t value, int start)
{
    *++g_cbf.top = ParseFrame{table, nullptr, value, int16_t(start), CBF_OPEN};
}

void CbfPushRaw(CmdEntry *table, uint64_t value, int start)
{
    // Unlike the CBF_PushContext family, this neither closes the frame below nor stops at the end
    // of the typed text; the start column is the caller's choice.
    if (StackFull())
        ERR_Abort("#cbf_stackov");
    PushFrame(table, value, start);
}

void CbfPopFrame()
{
    // The bottom frame is never popped, so top always points to a valid frame; surplus pops do
    // nothing.
    if (g_cbf.top > g_cbf.base)
        --g_cbf.top;
}

void CBF_PushTable(CmdEntry *table)
{
    CBF_PushContext(table, 0);
}

void CBF_PushContext(CmdEntry *table, uint64_t value)
{
    // Without a table there is no new context, so the stop at the typed end is skipped as well and
    // parsing goes on.
    if (table == nullptr)
        return;
    // A full stack fails the command as a syntax error here; the other
    // pushes abort it.
    if (StackFull())
        CBF_RaiseError("#cbf_stackov");
    // The old frame ends where the new one starts, unless CBF_RecordMatch closed it earlier; then
    // it keeps its earlier end. The stop must follow the push, because it publishes the stack and
    // the new table has to be on top by then.
    CbfCloseTop(g_cbf.cursor);
    PushFrame(table, value, g_cbf.cursor);
    CBF_StopAtTypedEnd();
}

void CBF_PushContextAtEnd(CmdEntry *table, uint64_t value)
{
    if (table == nullptr)
        return;
    if (StackFull())
        ERR_Abort("#cbf_stackov");
    // The argument is evaluated before the push, so it closes the old top. An open frame that
    // starts at 7 is closed empty at 7 and the new one starts at 7; a frame from 3 to 6 puts the
    // new one at 6.
    PushFrame(table, value, CbfCloseTop(g_cbf.top->start));
}

void CBF_PushTableAtEnd(CmdEntry *table)
{
    CBF_PushContextAtEnd(table, 0);
}

void CBF_RecordMatch(CmdEntry *entry)
{
    // Stores the matched entry in the top frame and closes that frame at the cursor. The help key
    // follows the latest command-like match that has one, so a subcommand without a key keeps the
    // key of its command.
    CbfParser &p = g_cbf;
    p.top->entry = entry;
    uint32_t kind = CBF_Kind(entry);
    if ((kind == CMD_COMMAND || kind == CMD_SUBCOMMAND || kind == CMD_MODEPREFIX || kind == CMD_PREFIX ||
         kind == CMD_SUBTABLE) &&
        entry->helpKey != nullptr)
        p.helpKey = entry->helpKey;
    // commandStart is negative until the first command or subtable matches. Later matches on the
    // same line therefore leave the start column and the copied device prompt alone.
    if ((kind == CMD_COMMAND || kind == CMD_SUBTABLE) && p.commandStart < 0) {
        p.commandStart = p.tokenStart;
        if (DeviceModule *m = DEVMOD_Current())
            STR_CopyBounded(p.commandPrompt, m->prompt, sizeof p.commandPrompt);
    }
    CbfCloseTop(p.cursor);
}

void CBF_UnwindToTrap()
{
    // The context must be published before the throw, since nothing after it runs; the published
    // frames are what the softkey bar and the word replacement work from.
    CBF_SaveParseContext();
    throw ErrUnwind{"", -1, false};
}

void CBF_StopAtTypedEnd()
{
    // Acts only while parsing without execution and only at the end of the text; in that case it
    // does not return to the caller.
    if (CbfParsing() && CbfAtEnd())
        CBF_UnwindToTrap();
}

void CBF_EndOfCommandCheck()
{
    // Surplus text is an error in either mode. At the end of the text a parse-only run unwinds
    // here, while an executing run notes readToEnd and returns so that the command can do its
    // work.
    if (!CbfAtEnd())
        CBF_RaiseError("##cbf_nomorearg");
    if (CbfParsing())
        CBF_UnwindToTrap();
    g_cbf.readToEnd = true;
}

void CBF_SaveParseContext()
{
    // Publishes pointers into the live stack, not a copy: a later push or reset on the same frames
    // changes what the owner's published context shows. Without an owner nothing is published.
    CbfParser &p = g_cbf;
    if (p.owner == nullptr)
        return;
    p.owner->publishedBase = p.base;
    p.owner->publishedTop = p.top;
    if (p.owner == CBF_CommandLineRecord())
        p.skState |= CBF_SK_DIRTY | CBF_SK_PAGECHANGED;
    else
        p.owner->redraw = true;
}

void CBF_UseMainParseStack()
{
    // Remembers the stack in use for CBF_RestoreParseStack, then switches to the command line's
    // frames. A saved outer stack takes precedence and is used up by this call.
    CbfParser &p = g_cbf;
    if (p.outerSaved) {
        p.rememberedBase = p.outerBase;
        p.rememberedTop = p.outerTop;
        p.outerSaved = false;
    } else {
        p.rememberedBase = p.base;
        p.rememberedTop = p.top;
    }
    ParseFrame *frames = g_cmdLineStack.frames;
    // When coming from another stack, parsing resumes at the command line's published top, or at
    // its bottom frame if nothing was published. If the command line's stack is already in use,
    // top stays as it is.
    if (p.base != frames) {
        p.base = frames;
        p.top = CBF_CommandLineRecord()->publishedTop ? CBF_CommandLineRecord()->publishedTop : frames;
    }
    // With no owner, CBF_SaveParseContext does nothing, so work on this stack does not overwrite a
    // published context.
    p.owner = nullptr;
}

void CBF_MakeCommandLineOwner()
{
    // The owner must be set after the switch, because CBF_UseMainParseStack clears it.
    CBF_UseMainParseStack();
    g_cbf.owner = CBF_CommandLineRecord();
}

void CBF_RestoreParseStack()
{
    // Undoes only the stack switch, and only while the command line's frames are active; the owner
    // stays what it is now.
    CbfParser &p = g_cbf;
    if (p.base == g_cmdLineStack.frames && p.rememberedBase != nullptr) {
        p.base = p.rememberedBase;
        p.top = p.rememberedTop;
    }
}

void CBF_UseWindowParseStack(CBF_InputRecord *window)
{
    CbfParser &p = g_cbf;
    p.owner = window;
    // base has to change before the reset, which would otherwise rewrite the bottom frame of the
    // previous stack.
    p.base = window->stack->frames;
    CbfResetStack();
}

void CBF_ResetParseStack()
{
    CbfResetStack();
}

// ---------------------------------------------------------------------------
// Softkey state.

void CBF_SetSoftkeysOn(bool on)
{
    // Switching on publishes the context first; with the command line as owner that also marks the
    // page for a refill. Either direction leaves the bar dirty so that it is redrawn.
    CbfParser &p = g_cbf;
    if (on) {
        p.skState |= CBF_SK_ON;
        CBF_SaveParseContext();
    } else {
        p.skState &= ~CBF_SK_ON;
    }
    p.skState |= CBF_SK_DIRTY;
}

bool CBF_SoftkeysOn() { return g_cbf.skState & CBF_SK_ON; }
bool CBF_SoftkeyPageChanged() { return g_cbf.skState & CBF_SK_PAGECHANGED; }
bool CBF_SoftkeysDirty() { return g_cbf.skState & CBF_SK_DIRTY; }
int CBF_SoftkeyPage() { return g_cbf.skVisible; }

void CBF_SetSoftkeyPage(int visible)
{
    // visible is a number of slots, limited to 0 to skSlotCount: with 8 slots, 12 becomes 8 and -1
    // becomes 0. Only a real change asks for a refill, but a redraw is always requested.
    CbfParser &p = g_cbf;
    if (visible < 0)
        visible = 0;
    if (visible > p.skSlotCount)
        visible = p.skSlotCount;
    if (visible != p.skVisible) {
        p.skVisible = visible;
        p.skState |= CBF_SK_PAGECHANGED;
    }
    p.skState |= CBF_SK_DIRTY;
}

void CBF_MarkSoftkeyPageChanged(bool on)
{
    // A changed page implies a redraw, so setting the mark also sets dirty. Clearing it leaves
    // dirty alone, as the bar may still have to be drawn.
    if (on)
        g_cbf.skState |= CBF_SK_PAGECHANGED | CBF_SK_DIRTY;
    else
        g_cbf.skState &= ~CBF_SK_PAGECHANGED;
}

void CBF_MarkSoftkeysDirty(bool on)
{
    if (on)
        g_cbf.skState |= CBF_SK_DIRTY;
    else
        g_cbf.skState &= ~CBF_SK_DIRTY;
}

void CBF_ClearSoftkeySlots(CmdEntry **slots, int n)
{
    for (int i = 0; i < n; ++i)
        slots[i] = &CBF_BlankEntry;
}

void CBF_InitSoftkeys(int slots)
{
    CbfParser &p = g_cbf;
    p.skState = CBF_SK_DIRTY | CBF_SK_ON;
    p.skVisible = 0;
    // The count is limited to 0 to CBF_SOFTKEY_SLOTS, while the whole slot array is blanked below
    // whatever the count is, so no slot is left unset.
    p.skSlotCount = slots < CBF_SOFTKEY_SLOTS ? (slots < 0 ? 0 : slots) : CBF_SOFTKEY_SLOTS;
    CBF_InputRecord *cl = CBF_CommandLineRecord();
    cl->slotCount = p.skSlotCount;
    CBF_ClearSoftkeySlots(cl->slots, CBF_SOFTKEY_SLOTS);
    CBF_SetCursorToEnd();
    CBF_UpdateCommandLine();
}

// ---------------------------------------------------------------------------
// Filling the bar.

namespace {

// Collects the entries of one page in slots 0 to n - 2; slot n - 1 is left for "previous ". n must
// be at least 2, since Place writes to slot n - 2. Once full is set, both Place and the walks
// stop.
struct PageFiller {
    CmdEntry **slots;
    int n;
    int used = 0;
    bool full = false;

    void Place(CmdEntry *e)
    {
        if (full)
            return;
        // With n = 8, seven entries fill slots 0 to 6. An eighth finds used at 7, so slot 6 turns
        // into "  other  " and its former entry becomes the first one of the continued list.
        if (used == n - 1) {
            // Slots 0 to n-2 are taken and more is to come: the last of them
            // becomes "  other  ", which continues the list with its entry.
            CBF_OtherEntry.arg.table = slots[n - 2];
            slots[n - 2] = &CBF_OtherEntry;
            full = true;
            return;
        }
        slots[used++] = e;
    }

    void Walk(CmdEntry *table, int depth)
    {
        // The depth limit ends the recursion when included tables nest too deeply or include each
        // other.
        if (table == nullptr || depth > CBF_MAX_TABLE_DEPTH)
            return;
        CmdEntry *start = table;
        for (CmdEntry *e = table; !full && (e = CBF_FollowChain(e, &start, &depth)) != nullptr; ++e) {
            if (e->kindFlags & (CMD_F_HIDDEN | CMD_F_NOOFFER))
                continue;
            bool hasText = e->display != nullptr && e->display[0] != '\0';
            // An include without a text is expanded in place, so its entries appear among those of
            // this table. One with a text becomes a key of its own, and CBF_ExecuteSoftkey opens
            // its table on a press.
            if (CBF_Kind(e) == CMD_INCLUDE && !hasText) {
                Walk(e->arg.table, depth + 1);
                continue;
            }
            if (!hasText)
                continue;
            // A table may bring its own "  other  " include. It always goes to slot n - 2, with
            // blanks filling the gap, and ends the page: with n = 8 and three entries placed,
            // slots 3 to 5 are blank and slot 6 gets it.
            if (CBF_Kind(e) == CMD_INCLUDE && std::strcmp(e->display, CBF_OtherEntry.display) == 0 && n >= 2) {
                while (used < n - 2)
                    slots[used++] = &CBF_BlankEntry;
                slots[n - 2] = e;
                used = n - 1;
                full = true;
                return;
            }
            Place(e);
        }
    }
};

} // namespace

void CBF_FillSoftkeyPage(const ParseFrame *frame, const ParseFrame *base, CmdEntry **slots, int n)
{
    if (n <= 0 || slots == nullptr)
        return;
    CBF_ClearSoftkeySlots(slots, n);
    if (n == 1) {
        slots[0] = &CBF_PreviousEntry;
        return;
    }
    PageFiller f{slots, n};
    if (frame != nullptr)
        f.Walk(frame->table, 0);
    for (int i = f.used; i < n - 1; ++i)
        if (slots[i] != &CBF_OtherEntry)
            slots[i] = &CBF_BlankEntry;
    // Locked under the same condition in which CBF_GoBack refuses to drop a frame: fewer than two
    // frames above the bottom one.
    bool lowest = frame == nullptr || base == nullptr || frame - base <= 1;
    CBF_SetEntryLocked(&CBF_PreviousEntry, lowest);
    slots[n - 1] = &CBF_PreviousEntry;
}

void CBF_RefreshSoftkeyBar()
{
    CbfParser &p = g_cbf;
    CBF_InputRecord *cl = CBF_CommandLineRecord();
    // Works from the published frames, not the live stack, so a parse in progress does not show
    // through. The page mark is cleared only after the fill, and dirty then tells the drawing side
    // that the slots are new.
    if (!(p.skState & CBF_SK_PAGECHANGED))
        return;
    CBF_FillSoftkeyPage(cl->publishedTop, cl->publishedBase, cl->slots, p.skVisible);
    p.skState &= ~CBF_SK_PAGECHANGED;
    p.skState |= CBF_SK_DIRTY;
}

// ---------------------------------------------------------------------------
// Softkey actions.

static CBF_InputRecord *Owner()
{
    return g_cbf.owner;
}

static int RerunOwner(int arg)
{
    // An owner without a rerun operation gives 0, the same as a rerun that reports 0, so callers
    // need no check of their own.
    CBF_InputRecord *o = Owner();
    if (o == nullptr || o->ops == nullptr || o->ops->rerun == nullptr)
        return 0;
    return o->ops->rerun(o, arg);
}

void CBF_GoBack()
{
    CbfParser &p = g_cbf;
    CBF_InputRecord *o = Owner();
    if (o == nullptr)
        return;
    ParseFrame *top = o->publishedTop ? o->publishedTop : p.top;
    ParseFrame *base = o->publishedBase ? o->publishedBase : p.base;
    int cursor = (o == CBF_CommandLineRecord()) ? p.typedCursor : p.cursor;
    // Going back has two stages: a cursor beyond the start of the top frame first returns to that
    // start and the frame stays. Only a further call, with the cursor already there, drops the
    // frame.
    if (cursor > top->start && top->start >= 1) {
        o->ops->setCursor(o, uint32_t(top->start));
        CBF_SaveParseContext();
        CBF_UpdateCommandLine();
        return;
    }
    if (top - base < 2)
        return;
    ParseFrame dropped = *top;
    --top;
    p.top = top;
    p.base = base;
    if (top->start >= 0)
        o->ops->setCursor(o, uint32_t(top->start));
    // A dropped frame that covered text, such as 4 to 9, calls for a new parse. An open one, as
    // OfferTable pushes, or an empty one from 7 to 7 covered none.
    if (dropped.end != CBF_OPEN && dropped.end != uint16_t(dropped.start))
        RerunOwner(0);
    o->publishedTop = top;
    o->publishedBase = base;
    CBF_SaveParseContext();
    if (o == CBF_CommandLineRecord())
        p.skState |= CBF_SK_DIRTY | CBF_SK_PAGECHANGED;
}

void CBF_ReplaceCurrentWord(const char *text)
{
    CbfParser &p = g_cbf;
    CBF_InputRecord *o = Owner();
    if (text == nullptr || text[0] == '\0' || o == nullptr)
        return;
    {
        // Parses the text again without executing it, so that the frames searched below match the
        // current text. The block restores execFlag before the edit.
        ScopedRestore<int> exec(p.execFlag, CBF_EXEC_PARSE);
        p.source = CBF_SRC_CHECK;
        RerunOwner(0);
    }
    int cursor = (o == CBF_CommandLineRecord()) ? p.typedCursor : p.cursor;
    uint32_t start = 0;
    uint32_t end = 0xFFFFFFFFu;
    ParseFrame *base = o->publishedBase ? o->publishedBase : p.base;
    ParseFrame *top = o->publishedTop ? o->publishedTop : p.top;
    // Takes the first frame that is open or ends after the cursor. With frames 0 to 4 and 5 to 9
    // and the cursor at 6, columns 5 to 9 are replaced. If no frame qualifies, the initial range
    // covers the whole text.
    for (ParseFrame *f = base; f <= top; ++f) {
        if (f->end != CBF_OPEN && int(f->end) <= cursor)
            continue;
        // For a subtable name that ends one column past the cursor the range is empty: with the
        // cursor at 5 and the end at 6, the text goes in at 5 and the name is kept.
        if (f->end != CBF_OPEN && int(f->end) == cursor + 1 && f->entry != nullptr &&
            CBF_Kind(f->entry) == CMD_SUBTABLE) {
            start = uint32_t(cursor);
            end = uint32_t(cursor);
        } else {
            start = uint32_t(f->start < 0 ? 0 : f->start);
            end = f->end == CBF_OPEN ? 0xFFFFFFFFu : f->end;
        }
        break;
    }
    o->ops->replaceText(o, start, end, text);
    p.source = CBF_SRC_TEXT;
    o->ops->setCursor(o, start + uint32_t(std::strlen(text)));
}

// The text a softkey inserts for its entry.
static std::string SoftkeyText(const CmdEntry *e)
{
    auto trimmed = [](const char *s) {
        std::string t = s ? s : "";
        t.resize(std::strlen(STR_Trim(t.data())));
        return t;
    };
    uint32_t kind = CBF_Kind(e);
    // An entry without extra flags inserts its display text. With flags, the display text is used
    // only if it equals the entry name apart from case; otherwise the name goes in.
    bool plain = (e->kindFlags & ~CMD_KIND_MASK) == 0;
    std::string text;
    if (plain && (kind == CMD_COMMAND || kind == CMD_SUBCOMMAND || kind == CMD_PREFIX ||
                  kind == CMD_BLANKKEYWORD || kind == CMD_SUBTABLE || kind == CMD_KEYWORD)) {
        text = trimmed(e->display);
        if (text.empty())
            text = CBF_EntryName(e);
    } else if (kind == CMD_INCLUDE || kind == CMD_PUNCT) {
        text = CBF_EntryName(e);
    } else if (kind == CMD_PLACEHOLDER) {
        text.clear();
    } else {
        std::string shown = trimmed(e->display);
        std::string n = CBF_EntryName(e);
        text = STR_EqualNoCase(shown, n) ? shown : n;
    }
    // The suffix lets typing continue at once: a blank after commands and keywords, "::" after a
    // mode prefix, "." where a further name follows. Other kinds get none.
    switch (kind) {
    case CMD_COMMAND:
    case CMD_SUBCOMMAND:
    case CMD_BLANKKEYWORD:
    case CMD_KEYWORD:
        text += ' ';
        break;
    case CMD_MODEPREFIX:
        text += "::";
        break;
    case CMD_PREFIX:
    case CMD_SUBTABLE:
        text += '.';
        break;
    default:
        break;
    }
    return text;
}

void CBF_InsertSoftkeyText(CmdEntry *entry)
{
    CbfParser &p = g_cbf;
    std::string text = SoftkeyText(entry);
    bool placeholder = CBF_Kind(entry) == CMD_PLACEHOLDER;
    if (placeholder) {
        // Repeated presses of the same placeholder step through its history, and one of another
        // kind starts again at 0. Kind 0 has no history, so the text stays empty and
        // CBF_ReplaceCurrentWord changes nothing.
        int kind = int(CBF_ArgValue(entry));
        if (kind != p.histKind)
            p.histFetched = 0;
        if (kind != 0) {
            const char *h = kind == OSCMD_HISTORY_ARG ? OSCMD_HistoryAt(p.histFetched)
                                                      : HIST_GetArgument(kind - 1, p.histFetched);
            if (h != nullptr) {
                text = h;
                ++p.histFetched;
            }
        }
    }
    CBF_ReplaceCurrentWord(text.c_str());
    p.source = CBF_SRC_TYPED;
    {
        // This second parse sees the inserted text, so the published context and the softkeys move
        // on to what may follow it.
        ScopedRestore<int> exec(p.execFlag, CBF_EXEC_PARSE);
        RerunOwner(0);
    }
    p.fullRefresh = true;
    // A re-parse restarts the history count; a placeholder keeps its own.
    if (placeholder) {
        p.histKind = int(CBF_ArgValue(entry));
    } else {
        p.histKind = -1;
        p.histFetched = 0;
    }
}

// "  other  " and an include with a text offer their table on top of the
// context the owner's last parse published.
static void OfferTable(CmdEntry *table)
{
    CbfParser &p = g_cbf;
    CBF_InputRecord *o = Owner();
    // Returns to the published frames first, since the live stack may have been switched or
    // changed since the last parse. Publishing again after the push makes the bar show the offered
    // table.
    if (o != nullptr && o->publishedTop != nullptr) {
        p.base = o->publishedBase;
        p.top = o->publishedTop;
    }
    CBF_PushContextAtEnd(table, 0);
    CBF_SaveParseContext();
}

int CBF_ExecuteSoftkey(int index, CmdEntry **slots, int n)
{
    // Returns 0 when nothing was run, 1 when the key acted, and 2 when the command line was run
    // with a nonzero result; a window's ok operation supplies its own result.
    CbfParser &p = g_cbf;
    if (index < 0 || index >= n)
        return 0;
    CmdEntry *e = slots[index];
    // A slot never filled (nothing shown there) runs nothing.
    if (e == nullptr)
        return 0;
    uint32_t kind = CBF_Kind(e);
    if (e == &CBF_BlankEntry || kind == CMD_END)
        return 0;
    // Tested before the lock, so a locked "previous " key still reaches CBF_GoBack, which can move
    // the cursor to the start of the frame even where no frame may be dropped.
    if (kind == CMD_PREVIOUS) {
        CBF_GoBack();
        return 1;
    }
    if (kind == CMD_OTHER) {
        if (e->arg.table == nullptr)
            return 0;
        OfferTable(e->arg.table);
        return 1;
    }
    if (e->kindFlags & (CMD_F_HIDDEN | CMD_F_LOCKED))
        return 0;
    // The whole kindFlags word is compared here and for the two kinds below, so an entry with any
    // extra flag falls through and is inserted as text.
    if (e->kindFlags == CMD_INCLUDE && e->arg.table != nullptr) {
        OfferTable(e->arg.table);
        return 1;
    }
    if (e->kindFlags == CMD_OK) {
        CBF_InputRecord *o = Owner();
        if (o != nullptr && o != CBF_CommandLineRecord())
            return (o->ops && o->ops->ok) ? o->ops->ok(o) : 0;
        if (o == CBF_CommandLineRecord()) {
            p.execFlag = CBF_EXEC_LINE;
            p.source = CBF_SRC_TYPED;
            int r = RerunOwner(1);
            if (r) {
                p.typedCursor = p.promptLen;
                CBF_UpdateCommandLine();
                return 2;
            }
            return 1;
        }
        return 0;
    }
    if (e->kindFlags == CMD_BUTTON) {
        // A handler takes precedence; without one the short name is executed as a command string.
        if (e->handler != nullptr) {
            e->handler(CBF_ArgValue(e));
        } else if (e->shortName != nullptr) {
            CBF_ExecuteStringEx(e->shortName, 0);
        }
        return 1;
    }
    CBF_InsertSoftkeyText(e);
    CBF_UpdateCommandLine();
    return 1;
}

// ---------------------------------------------------------------------------
// The command line as input owner.

void CBF_SetCursorToEnd()
{
    CbfParser &p = g_cbf;
    size_t len = std::strlen(p.typed);
    p.typedCursor = p.promptLen + int(len);
    // Leaves room for a blank after the last word: with a prompt of 2 columns, "abc" and "abc "
    // both put the cursor at 6. The cast keeps characters above 0x7F from comparing as negative.
    if (len > 0 && uint8_t(p.typed[len - 1]) > ' ')
        ++p.typedCursor;
}

void CBF_UpdateCommandLine()
{
    CbfParser &p = g_cbf;
    // While a window owns the input, the command line's display is left untouched.
    if (p.owner == CBF_CommandLineRecord())
        DSP_SetCommandLine(p.prompt, p.typed, p.typedCursor);
}

void CBF_SetCommandText(const char *text)
{
    CbfParser &p = g_cbf;
    // The text may start with a prompt, which is skipped. The line is only parsed here, not
    // executed; CBF_SubmitTypedLine runs it.
    CBF_SetTypedText(CbfSkipPrompt(text), -1);
    {
        ScopedRestore<int> exec(p.execFlag, CBF_EXEC_PARSE);
        p.source = CBF_SRC_TYPED;
        RerunOwner(0);
    }
    CBF_UpdateCommandLine();
}

void CBF_SubmitTypedLine()
{
    CbfParser &p = g_cbf;
    p.execFlag = CBF_EXEC_LINE;
    p.source = CBF_SRC_TYPED;
    CBF_InputRecord *cl = CBF_CommandLineRecord();
    // Calls the command line's own rerun, not RerunOwner, so the typed line is run even while a
    // window owns the input. On a nonzero result the cursor returns to the first column after the
    // prompt.
    int r = cl->ops->rerun(cl, 1);
    if (r) {
        p.typedCursor = p.promptLen;
        if (p.owner == cl)
            CBF_UpdateCommandLine();
    }
}
