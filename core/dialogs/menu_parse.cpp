// The menu language: one statement a line, bodies in parentheses on lines of
// their own, comments from ";" or "//". A text is parsed twice: the first
// pass counts records and string bytes, the second fills one block of that
// size. Conditions (IF, ELSE IF, ENABLE) are evaluated in the first pass only
// and the second pass replays their values, so a value that changes between
// the passes (a clock, a random number) can never make the fill pass build
// other records than the count pass made room for.
#include "core/dialogs/action_record.h"
#include "core/dialogs/def_reader.h"
#include "core/dialogs/menu.h"
#include "core/dialogs/menu_memo.h"

#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/mem.h"
#include "core/interp/str.h"
#include "core/values/par.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

enum Pass : int { kCheck = 0, kCount = 1, kFill = 2 };

// Pending-header states: byte 1 names the header in the end-of-text report,
// bit 0 marks the three top-level headers.
enum : uint32_t {
    kHdrNone = 0,
    kHdrToolbar = 0x101,
    kHdrButtons = 0x201,
    kHdrMenu = 0x301,
    kHdrPopup = 0x402,
};
const char *const kHeaderNames[8] = {"A block", "TOOLBAR", "BUTTON", "MENU", "POPUP", "A block", "A block", "A block"};

// The reader holds the text and the reading position.
struct MenuParseState : DefReader {
    int pass = kCount;

    // The block being counted or filled.
    size_t count = 1;             // records made; record 0 is the file record
    size_t strBytes = 0;
    MenuNode *records = nullptr;
    char *strings = nullptr;
    size_t strOff = 0;
    MenuNode scratch{};

    // Lists.
    MenuNode *last = nullptr;       // receives the next record through next
    MenuNode *waiting = nullptr;    // receives the next record through children
    MenuNode *enclosing = nullptr;  // header of the innermost open body
    const char *help = nullptr;
    uint32_t pendingHeader = kHdrNone;
    int level = 0;
    MenuNode *parents[MENU_MAX_NESTING] = {};
    const char *helps[MENU_MAX_NESTING] = {};
    int openBlocks = 0;
    int elseToSkip = 0;

    // Pending settings.
    bool pendingDisable = false;
    uint32_t pendingWidth = 0;
    bool pendingDefault = false, pendingTearoff = false;
    bool add = false;

    // Condition values of the count pass, replayed by the fill pass.
    std::vector<bool> conditions;
    size_t nextCondition = 0;
    // Something read depended on when the text was parsed (a condition, a
    // name taking the command mode's prefix): the parse is not kept.
    bool dependsOnState = false;
};

MenuParseState g_mp;
bool g_lastAdd = false;
int g_errorLine = 0;

// ---- Errors ----------------------------------------------------------------

[[noreturn]] void Raise(const char *key)
{
    g_errorLine = g_mp.line;
    throw ErrUnwind{key, -1, key[0] == '#' && key[1] == '#'};
}

// ---- Reading -----------------------------------------------------------------

void RequireLineEnd()
{
    g_mp.SkipBlanks();
    if (!g_mp.AtLineEnd())
        Raise("##cbf_nomorearg");
}

// A double-quoted string; a doubled quote stands for one, a line end inside
// is part of the text.
std::string ReadQuoted()
{
    g_mp.SkipBlanks();
    std::string s;
    if (g_mp.ReadQuoted(s) != DefReader::Quoted::Read)
        Raise("##cbf_serror");
    return s;
}

// A quoted string unless the line ends here; false when none was there.
bool ReadOptionalQuoted(std::string &out)
{
    g_mp.SkipBlanks();
    out.clear();
    if (g_mp.AtLineEnd())
        return false;
    out = ReadQuoted();
    return true;
}

// The condition of IF, ELSE IF and ENABLE: the rest of the line as one
// Boolean expression, evaluated in the count pass and replayed in the fill.
bool ReadCondition()
{
    g_mp.SkipBlanks();
    size_t start = g_mp.pos;
    g_mp.SkipToLineEnd();
    if (g_mp.pass == kFill) {
        if (g_mp.nextCondition < g_mp.conditions.size())
            return g_mp.conditions[g_mp.nextCondition++];
        return false;
    }
    std::string expr(g_mp.text + start, g_mp.pos - start);
    if (expr.find_first_not_of(" \t") == std::string::npos)
        Raise("##cbf_morearg");
    if (CBF_EvaluateText(expr.c_str(), PAR_BOOLEAN, 0x200) == 0) {
        const char *key = CBF_LastErrorKey();
        Raise(key != nullptr && key[0] != '\0' ? key : "##cbf_serror");
    }
    bool value = PAR_Result.value.i != 0;
    g_mp.dependsOnState = true;
    if (g_mp.pass == kCount)
        g_mp.conditions.push_back(value);
    return value;
}

// A block's body, and whether it was an image ("[" ... "]").
struct Block : DefReader::Body {
    bool image = false;
};

// The block that follows the statement line: "(" (or, when image is
// allowed, "[") on the next line, up to its matching closing line.
Block ReadBlock(bool imageAllowed)
{
    g_mp.NextLine();
    g_mp.SkipBlanks();
    Block b;
    int open = g_mp.BracketLength(g_mp.pos);
    if (open == 0 && g_mp.Peek() == '[') {
        if (!imageAllowed)
            Raise("##menu_blkop2nex");
        b.image = true;
        open = 1;
    }
    if (open == 0)
        Raise("#openmissing");
    g_mp.pos += size_t(open);
    g_mp.SkipBlanks();
    if (g_mp.AtComment())
        g_mp.SkipToLineEnd();
    if (g_mp.AtTextEnd())
        Raise("#closemissing");
    if (!g_mp.AtLineEnd())
        Raise("##cbf_nomorearg");
    g_mp.NextLine();
    if (g_mp.ReadBody(b.image ? '[' : '(', b.image ? ']' : ')', b))
        return b;
    g_mp.pos = b.start;
    g_mp.line = b.firstLine;
    Raise(b.image ? "##menu_blkcl2mis" : "##menu_blkcl1mis");
}

// ---- Records -----------------------------------------------------------------

// Room for a string in the block: counted in the count pass, copied in the
// fill pass; null in the other passes.
const char *PutString(const void *data, size_t n)
{
    if (g_mp.pass == kCount) {
        g_mp.strBytes += n;
        return nullptr;
    }
    if (g_mp.pass != kFill)
        return nullptr;
    char *at = g_mp.strings + g_mp.strOff;
    std::memcpy(at, data, n);
    g_mp.strOff += n;
    return at;
}
const char *PutText(const std::string &s) { return PutString(s.c_str(), s.size() + 1); }

// The action of an item: its block, or its command line (packed only in
// the passes that keep strings).
const char *PutBlockAction(const Block &b)
{
    if (g_mp.pass != kCount && g_mp.pass != kFill)
        return nullptr;
    std::string rec = ActionRecord::Put(ActionRecord::kBlock, std::string_view(g_mp.text + b.start, b.length));
    return PutString(rec.data(), rec.size());
}
const char *PutCommandAction(const std::string &command)
{
    if (g_mp.pass != kCount && g_mp.pass != kFill)
        return nullptr;
    std::string rec = ActionRecord::Put(ActionRecord::kCommand, command);
    return PutString(rec.data(), rec.size());
}

// The image of a "[" block: a line end and the block's text.
const char *PutImageBlock(const Block &b)
{
    std::string s = "\n";
    s.append(g_mp.text + b.start, b.length);
    return PutText(s);
}

// Moves over the statement line's end and makes the next record, linked
// behind the last one or as the first child of a waiting parent.
MenuNode *MakeRecord(uint32_t kind)
{
    MenuNode *r = &g_mp.scratch;
    if (g_mp.pass == kFill) {
        r = &g_mp.records[g_mp.count];
        if (g_mp.last != nullptr)
            g_mp.last->next = r;
        if (g_mp.waiting != nullptr)
            g_mp.waiting->children = r;
    } else {
        g_mp.scratch = MenuNode{};
    }
    r->kind = kind;
    r->help = g_mp.help;
    g_mp.last = r;
    g_mp.waiting = nullptr;
    ++g_mp.count;
    return r;
}

// The common checks of a record statement after its arguments: nothing more
// on the line; false in the check pass; no header waiting for its body.
bool BeginRecord()
{
    RequireLineEnd();
    if (g_mp.pass == kCheck)
        return false;
    if (g_mp.pendingHeader != kHdrNone) {
        g_mp.pos = g_mp.lineStart;
        Raise("##menu_blkop1ex");
    }
    return true;
}

void RequireEnclosing(const char *key)
{
    if (g_mp.enclosing == nullptr)
        Raise(key);
}
uint32_t EnclosingKind() { return g_mp.enclosing != nullptr ? g_mp.enclosing->kind : 0; }
bool InFill() { return g_mp.pass == kFill; }

// A MENU or BUTTONS name: the current mode's help prefix in front unless it
// holds a colon, upper-cased.
std::string WindowName(const std::string &name)
{
    std::string s = name;
    if (s.find(':') == std::string::npos) {
        g_mp.dependsOnState = true;
        const DeviceModule *m = DEVMOD_Current();
        if (m != nullptr && m->helpPrefix != nullptr)
            s = m->helpPrefix + s;
    }
    for (char &c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

uint32_t TakeDisable()
{
    bool off = g_mp.pendingDisable;
    g_mp.pendingDisable = false;
    return off ? uint32_t(MENU_F_DISABLED) : 0u;
}

bool IsStop(const std::string &s) { return STR_EqualNoCase(s, "STOP"); }

// ---- Statements ----------------------------------------------------------------

void TopHeader(uint32_t kind, uint32_t header, const std::string *name)
{
    if (!BeginRecord())
        return;
    if (g_mp.enclosing != nullptr)
        Raise("##menu_nesterr");
    g_mp.NextLine();
    uint32_t flags = kind == MENU_K_MENU ? TakeDisable() : 0;
    MenuNode *r = MakeRecord(kind | flags);
    r->text = PutText(name != nullptr ? *name : std::string());
    g_mp.pendingHeader = header;
}

void StmtMenu(uint64_t)
{
    std::string name;
    bool given = ReadOptionalQuoted(name);
    std::string full = given ? WindowName(name) : std::string();
    TopHeader(MENU_K_MENU, kHdrMenu, &full);
}

void StmtToolbar(uint64_t)
{
    TopHeader(MENU_K_TOOLBAR, kHdrToolbar, nullptr);
}

void StmtButtons(uint64_t)
{
    std::string name;
    bool given = ReadOptionalQuoted(name);
    std::string full = given && !name.empty() ? WindowName(name) : std::string();
    TopHeader(MENU_K_BUTTONS, kHdrButtons, &full);
}

void StmtPopup(uint64_t)
{
    std::string name = ReadQuoted();
    if (!BeginRecord())
        return;
    RequireEnclosing("##menu_missmenu");
    uint32_t k = EnclosingKind();
    if (InFill() && k != MENU_K_MENU && (k & 4) == 0)
        Raise("##menu_invtype1");
    g_mp.NextLine();
    uint32_t kind = MENU_K_POPUP | (g_mp.pendingDefault ? 1u : 0u) | (g_mp.pendingTearoff ? 2u : 0u);
    g_mp.pendingDefault = g_mp.pendingTearoff = false;
    kind |= TakeDisable();
    MenuNode *r = MakeRecord(kind);
    r->text = PutText(name);
    g_mp.pendingHeader = kHdrPopup;
}

void StmtMenuItem(uint64_t)
{
    std::string label = ReadQuoted();
    std::string command;
    bool hasCommand = ReadOptionalQuoted(command);
    if (!BeginRecord())
        return;
    RequireEnclosing("##menu_missmenu");
    uint32_t k = EnclosingKind();
    if (InFill() && k != MENU_K_MENU && k != MENU_K_BUTTONS && (k & 4) == 0)
        Raise("##menu_invtype1");
    Block block;
    if (!hasCommand)
        block = ReadBlock(false);
    g_mp.NextLine();
    uint32_t kind = g_mp.pendingDefault ? MENU_K_DEFAULT_ITEM : MENU_K_ITEM;
    g_mp.pendingDefault = false;
    kind |= TakeDisable() | g_mp.pendingWidth;
    g_mp.pendingWidth = 0;
    MenuNode *r = MakeRecord(kind);
    r->text = PutText(label);
    r->action = const_cast<char *>(hasCommand ? PutCommandAction(command) : PutBlockAction(block));
    if (hasCommand && IsStop(command))
        r->id = MENU_STOP_ID;
}

void StmtToolItem(uint64_t)
{
    std::string tooltip = ReadQuoted();
    std::string image, command;
    ReadOptionalQuoted(image) && ReadOptionalQuoted(command);
    if (!BeginRecord())
        return;
    RequireEnclosing("##menu_nesterr");
    if (InFill() && EnclosingKind() != MENU_K_TOOLBAR)
        Raise("##menu_invtype3");
    // Non-empty strings are taken in order; what is missing comes from
    // blocks: "[" supplies the image, "(" the command.
    std::string given[2];
    int n = 0;
    for (const std::string *s : {&image, &command})
        if (!s->empty())
            given[n++] = *s;
    Block imageBlock, commandBlock;
    bool haveImageBlock = false, haveCommandBlock = false;
    std::string imageText, commandText;
    if (n == 2) {
        imageText = given[0];
        commandText = given[1];
    } else {
        int blocks = n == 1 ? 1 : 2;
        for (int i = 0; i < blocks; ++i) {
            size_t blockLine = g_mp.pos;
            Block b = ReadBlock(true);
            // A second block of the same kind is an error: the other one was expected.
            bool &have = b.image ? haveImageBlock : haveCommandBlock;
            if (have) {
                g_mp.pos = blockLine;
                g_mp.line = b.firstLine - 1;
                Raise(b.image ? "##menu_tiprgexp" : "##menu_tibmpexp");
            }
            have = true;
            (b.image ? imageBlock : commandBlock) = b;
        }
        if (n == 1)
            (haveImageBlock ? commandText : imageText) = given[0];
    }
    g_mp.NextLine();
    g_mp.pendingDisable = false;
    MenuNode *r = MakeRecord(MENU_K_ITEM);
    r->text = PutText(tooltip);
    const char *action = haveCommandBlock ? PutBlockAction(commandBlock) : PutCommandAction(commandText);
    r->action = const_cast<char *>(action);
    if (!haveCommandBlock && IsStop(commandText))
        r->id = MENU_STOP_ID;
    const char *img = haveImageBlock ? PutImageBlock(imageBlock) : PutText(imageText);
    r->children = const_cast<char *>(img);
}

void StmtSeparator(uint64_t)
{
    if (!BeginRecord())
        return;
    RequireEnclosing("##menu_missmenu");
    uint32_t k = EnclosingKind();
    if (InFill() && k != MENU_K_MENU && k != MENU_K_TOOLBAR && (k & 4) == 0)
        Raise("##menu_invtype2");
    g_mp.NextLine();
    MakeRecord(MENU_K_SEPARATOR);
}

void StmtPosition(uint64_t code)
{
    std::string name;
    bool given = code != MENU_D_ADDHERE && ReadOptionalQuoted(name);
    if (!BeginRecord())
        return;
    RequireEnclosing("##menu_missmenu");
    g_mp.NextLine();
    MenuNode *r = MakeRecord(MENU_K_DIRECTIVE);
    r->id = uint32_t(code);
    if (given && !name.empty())
        r->text = PutText(name);
}

void StmtTranslate(uint64_t)
{
    std::string from = ReadQuoted();
    std::string to = ReadQuoted();
    if (!BeginRecord())
        return;
    RequireEnclosing("##menu_missmenu");
    g_mp.NextLine();
    MenuNode *r = MakeRecord(MENU_K_DIRECTIVE);
    r->id = MENU_D_TRANSLATE;
    if (!from.empty()) {
        std::string both = from;
        both.push_back('\0');
        both += to;
        r->text = PutString(both.c_str(), both.size() + 1);
    }
}

// Statements that only set something pending share the record checks.
bool BeginSetting()
{
    if (!BeginRecord())
        return false;
    g_mp.NextLine();
    return true;
}

void StmtHelp(uint64_t)
{
    std::string name;
    ReadOptionalQuoted(name);
    if (!BeginSetting())
        return;
    g_mp.help = name.empty() ? nullptr : PutText(name);
}

void StmtAdd(uint64_t)
{
    if (BeginSetting())
        g_mp.add = true;
}
void StmtDefault(uint64_t)
{
    if (BeginSetting())
        g_mp.pendingDefault = true;
}
void StmtTearoff(uint64_t)
{
    if (BeginSetting())
        g_mp.pendingTearoff = true;
}

void StmtEnable(uint64_t)
{
    if (g_mp.pass != kCheck && EnclosingKind() == MENU_K_TOOLBAR)
        Raise("##menu_invtype1");
    bool value = ReadCondition();
    if (!BeginSetting())
        return;
    g_mp.pendingDisable = !value;
}

CmdEntry g_widthWords[] = {
    {.kindFlags = CMD_KEYWORD, .shortName = "SMALLEST", .arg = {.num = MENU_F_SMALLEST}, .helpKey = "@(=)_MENU_WIDTH"},
    {.kindFlags = CMD_KEYWORD, .shortName = "SMALLER", .arg = {.num = MENU_F_SMALLER}, .helpKey = "@(=)_MENU_WIDTH"},
    {.kindFlags = CMD_KEYWORD, .shortName = "NORMAL", .arg = {.num = 0}, .helpKey = "@(=)_MENU_WIDTH"},
    {.kindFlags = CMD_KEYWORD, .shortName = "WIDER", .arg = {.num = MENU_F_WIDER}, .helpKey = "@(=)_MENU_WIDTH"},
    {.kindFlags = CMD_KEYWORD, .shortName = "WIDEST", .arg = {.num = MENU_F_WIDEST}, .helpKey = "@(=)_MENU_WIDTH"},
    {},
};

std::string ReadWord()
{
    g_mp.SkipBlanks();
    std::string w;
    while (!g_mp.AtLineEnd() && !STR_IsBlank(g_mp.Peek()))
        w += STR_UpperChar(g_mp.text[g_mp.pos++]);
    return w;
}

void StmtWidth(uint64_t)
{
    std::string w = ReadWord();
    const CmdEntry *hit = nullptr;
    for (const CmdEntry *e = g_widthWords; e->kindFlags != 0; ++e)
        if (w == e->shortName)
            hit = e;
    if (hit == nullptr)
        Raise(w.empty() ? "##cbf_morearg" : "##cbf_invval");
    if (BeginSetting())
        g_mp.pendingWidth = uint32_t(hit->arg.num);
}

void PushLevel(MenuNode *parent)
{
    if (g_mp.level >= MENU_MAX_NESTING)
        Raise("##menu_nestov");
    g_mp.parents[g_mp.level] = parent;
    g_mp.helps[g_mp.level] = parent != nullptr ? g_mp.help : nullptr;
    ++g_mp.level;
}

void StmtBlockOpen(uint64_t)
{
    g_mp.SkipBlanks();
    if (g_mp.AtComment())
        g_mp.SkipToLineEnd();
    RequireLineEnd();
    if (g_mp.pass == kCheck)
        return;
    if (g_mp.level >= MENU_MAX_NESTING)
        Raise("##menu_nestov");
    if (g_mp.pendingHeader == kHdrNone)
        Raise("##menu_blkop1nex");
    g_mp.pendingHeader = kHdrNone;
    MenuNode *header = g_mp.last;
    g_mp.enclosing = header;
    g_mp.waiting = header;
    PushLevel(header);
    g_mp.help = nullptr;
    g_mp.last = nullptr;
    ++g_mp.openBlocks;
    g_mp.NextLine();
}

void StmtBlockClose(uint64_t)
{
    RequireLineEnd();
    if (g_mp.pass == kCheck)
        return;
    if (g_mp.level == 0)
        Raise("##menu_noendr");
    --g_mp.level;
    --g_mp.openBlocks;
    MenuNode *parent = g_mp.parents[g_mp.level];
    if (parent != nullptr) {
        g_mp.last = parent;
        g_mp.waiting = nullptr;
    }
    g_mp.help = g_mp.helps[g_mp.level];
    g_mp.enclosing = nullptr;
    for (int i = g_mp.level - 1; i >= 0; --i)
        if (g_mp.parents[i] != nullptr) {
            g_mp.enclosing = g_mp.parents[i];
            break;
        }
    g_mp.NextLine();
}

void StmtImageBracket(uint64_t closing)
{
    if (g_mp.pass != kCheck)
        Raise(closing != 0 ? "##menu_blkcl2nex" : "##menu_blkop2nex");
    g_mp.SkipToLineEnd();
}

void StmtComment(uint64_t)
{
    g_mp.SkipToLineEnd();
    g_mp.NextLine();
}

// Whether the line at the position continues an IF construct: "ELSE",
// "ELSE IF" or "ELSEIF"; the position of the condition for the latter two.
enum ElseForm { kNoElse, kElse, kElseIf };
ElseForm ElseAt(size_t at, size_t *condition)
{
    at = g_mp.SkipBlanksAt(at);
    size_t p = g_mp.WordAt(at, "ELSEIF");
    if (p != std::string::npos) {
        *condition = p;
        return kElseIf;
    }
    p = g_mp.WordAt(at, "ELSE");
    if (p == std::string::npos)
        return kNoElse;
    size_t q = g_mp.WordAt(g_mp.SkipBlanksAt(p), "IF");
    if (q != std::string::npos) {
        *condition = q;
        return kElseIf;
    }
    *condition = p;
    return kElse;
}

void StmtIf(uint64_t)
{
    if (g_mp.pass != kCheck && g_mp.pendingHeader != kHdrNone)
        Raise("##menu_blkop1ex");
    bool chosenFound = false;
    Block chosen;
    int chosenLine = 0;
    int elsesAfter = 0;
    bool final = false;
    for (;;) {
        bool cond = final ? true : ReadCondition();
        RequireLineEnd();
        if (g_mp.pass == kCheck)
            return;
        Block b = ReadBlock(false);
        g_mp.NextLine();
        if (!chosenFound && cond) {
            chosenFound = true;
            chosen = b;
            chosenLine = b.firstLine;
        }
        if (final)
            break;
        size_t condAt = 0;
        ElseForm form = ElseAt(g_mp.pos, &condAt);
        if (form == kNoElse)
            break;
        if (chosenFound) {
            // Count the ELSE lines behind the chosen block: the ELSE
            // statements met after it skip their blocks. Their conditions
            // are not evaluated, as their blocks are never parsed.
            size_t more = condAt;
            ElseForm next = form;
            while (next != kNoElse) {
                ++elsesAfter;
                g_mp.pos = more;
                g_mp.SkipToLineEnd();
                ReadBlock(false);
                g_mp.NextLine();
                if (next == kElse)
                    break;
                next = ElseAt(g_mp.pos, &more);
            }
            break;
        }
        g_mp.pos = condAt;
        if (form == kElse)
            final = true;
    }
    if (!chosenFound)
        return;
    // Parse on inside the chosen block; its ")" pops the level pushed here.
    g_mp.elseToSkip += elsesAfter;
    g_mp.pos = chosen.start;
    g_mp.lineStart = chosen.start;
    g_mp.line = chosenLine;
    if (g_mp.level >= MENU_MAX_NESTING)
        Raise("##menu_nestov");
    g_mp.parents[g_mp.level] = nullptr;
    g_mp.helps[g_mp.level] = nullptr;
    ++g_mp.level;
    ++g_mp.openBlocks;
}

void StmtElse(uint64_t elseIf)
{
    // The condition of a skipped branch is read over, not evaluated.
    g_mp.SkipBlanks();
    size_t afterIf = g_mp.WordAt(g_mp.pos, "IF");
    if (elseIf != 0 || afterIf != std::string::npos) {
        if (elseIf == 0)
            g_mp.pos = afterIf;
        g_mp.SkipBlanks();
        if (g_mp.AtLineEnd())
            Raise("##cbf_morearg");
        g_mp.SkipToLineEnd();
    }
    RequireLineEnd();
    if (g_mp.pass == kCheck)
        return;
    if (g_mp.pendingHeader != kHdrNone && (g_mp.pendingHeader & 1) != 0)
        Raise("##menu_blkop1ex");
    if (g_mp.elseToSkip <= 0)
        Raise("##menu_invelse");
    --g_mp.elseToSkip;
    ReadBlock(false);
    g_mp.NextLine();
}

} // namespace

CmdEntry MENU_StatementTable[] = {
    {.kindFlags = CMD_COMMAND, .shortName = "MENU", .handler = StmtMenu, .helpKey = "@(=)_MENU_MENU"},
    {.kindFlags = CMD_COMMAND, .shortName = "MENUITEM", .handler = StmtMenuItem, .helpKey = "@(=)_MENU_MENUITEM"},
    {.kindFlags = CMD_COMMAND, .shortName = "POPUP", .handler = StmtPopup, .helpKey = "@(=)_MENU_POPUP"},
    {.kindFlags = CMD_COMMAND, .shortName = "SEPARATOR", .handler = StmtSeparator, .helpKey = "@(=)_MENU_SEPARATOR"},
    {.kindFlags = CMD_COMMAND, .shortName = "TOOLBAR", .handler = StmtToolbar, .helpKey = "@(=)_MENU_TOOLBAR"},
    {.kindFlags = CMD_COMMAND, .shortName = "TOOLITEM", .handler = StmtToolItem, .helpKey = "@(=)_MENU_TOOLITEM"},
    {.kindFlags = CMD_COMMAND, .shortName = "BUTTONS", .handler = StmtButtons, .helpKey = "@(=)_MENU_BUTTONS"},
    {.kindFlags = CMD_COMMAND, .shortName = "REPLACE", .arg = {.num = MENU_D_REPLACE}, .handler = StmtPosition,
     .helpKey = "@(=)_MENU_REPLACE"},
    {.kindFlags = CMD_COMMAND, .shortName = "ADDHERE", .arg = {.num = MENU_D_ADDHERE}, .handler = StmtPosition,
     .helpKey = "@(=)_MENU_ADDHERE"},
    {.kindFlags = CMD_COMMAND, .shortName = "DELETE", .arg = {.num = MENU_D_DELETE}, .handler = StmtPosition,
     .helpKey = "@(=)_MENU_DELETE"},
    {.kindFlags = CMD_COMMAND, .shortName = "BEFORE", .arg = {.num = MENU_D_BEFORE}, .handler = StmtPosition,
     .helpKey = "@(=)_MENU_BEFORE"},
    {.kindFlags = CMD_COMMAND, .shortName = "AFTER", .arg = {.num = MENU_D_AFTER}, .handler = StmtPosition,
     .helpKey = "@(=)_MENU_AFTER"},
    {.kindFlags = CMD_COMMAND, .shortName = "ADD", .handler = StmtAdd, .helpKey = "@(=)_MENU_ADD"},
    {.kindFlags = CMD_COMMAND, .shortName = "DEFAULT", .handler = StmtDefault, .helpKey = "@(=)_MENU_DEFAULT"},
    {.kindFlags = CMD_COMMAND, .shortName = "TEAROFF", .handler = StmtTearoff, .helpKey = "@(=)_MENU_TEAROFF"},
    {.kindFlags = CMD_COMMAND, .shortName = "HELP", .handler = StmtHelp, .helpKey = "@(=)_MENU_HELP"},
    {.kindFlags = CMD_COMMAND, .shortName = "TRANSLATE", .handler = StmtTranslate, .helpKey = "@(=)_MENU_TRANSLATE"},
    {.kindFlags = CMD_COMMAND, .shortName = "ENABLE", .handler = StmtEnable, .helpKey = "@(=)_MENU_ENABLE"},
    {.kindFlags = CMD_COMMAND, .shortName = "WIDTH", .handler = StmtWidth, .helpKey = "@(=)_MENU_WIDTH"},
    {.kindFlags = CMD_COMMAND, .shortName = "IF", .handler = StmtIf, .helpKey = "@(=)_MENU_IF"},
    {.kindFlags = CMD_COMMAND, .shortName = "ELSE", .arg = {.num = 0}, .handler = StmtElse, .helpKey = "@(=)_MENU_ELSE"},
    {.kindFlags = CMD_COMMAND, .shortName = "ELSEIF", .arg = {.num = 1}, .handler = StmtElse,
     .helpKey = "@(=)_MENU_ELSE"},
    {.kindFlags = CMD_PUNCT, .shortName = "(", .handler = StmtBlockOpen},
    {.kindFlags = CMD_PUNCT, .shortName = "(&", .handler = StmtBlockOpen},
    {.kindFlags = CMD_PUNCT, .shortName = "(&+", .handler = StmtBlockOpen},
    {.kindFlags = CMD_PUNCT, .shortName = "(&-", .handler = StmtBlockOpen},
    {.kindFlags = CMD_PUNCT, .shortName = ")", .handler = StmtBlockClose},
    {.kindFlags = CMD_PUNCT, .shortName = "//", .handler = StmtComment},
    {.kindFlags = CMD_PUNCT, .shortName = ";", .handler = StmtComment},
    {.kindFlags = CMD_PUNCT, .shortName = "[", .arg = {.num = 0}, .handler = StmtImageBracket},
    {.kindFlags = CMD_PUNCT, .shortName = "]", .arg = {.num = 1}, .handler = StmtImageBracket},
    {},
};

namespace {

// The statement word at the position: a bracket word, or letters up to a
// blank, a quote or the line end; upper-cased.
// The statement word at the position: a bracket word, or the characters up
// to a blank, a quote or the line end, upper-cased. Statement words are
// short: a longer word is read over and matches nothing.
struct Word {
    char text[16] = {};
    size_t length = 0;
};

Word StatementWord()
{
    Word w;
    int bracket = g_mp.BracketLength(g_mp.pos);
    char c = g_mp.Peek();
    if (bracket == 0 && (c == ')' || c == '[' || c == ']'))
        bracket = 1;
    if (bracket > 0) {
        std::memcpy(w.text, g_mp.text + g_mp.pos, size_t(bracket));
        w.length = size_t(bracket);
        g_mp.pos += size_t(bracket);
        return w;
    }
    const char *t = g_mp.text;
    size_t p = g_mp.pos;
    while (p < g_mp.end && t[p] != '\n' && t[p] != '\r' && t[p] != ' ' && t[p] != '\t' && t[p] != '"') {
        if (w.length < sizeof w.text - 1)
            w.text[w.length] = STR_UpperChar(t[p]);
        ++w.length;
        ++p;
    }
    // A carriage return that does not end the line belongs to the word.
    while (p < g_mp.end && t[p] == '\r' && !(p + 1 < g_mp.end && t[p + 1] == '\n')) {
        ++w.length;
        ++p;
    }
    g_mp.pos = p;
    if (w.length >= sizeof w.text)
        w.text[0] = '\0';
    return w;
}

const CmdEntry *FindStatement(const Word &word)
{
    if (word.length == 0 || word.length >= sizeof word.text)
        return nullptr;
    // The candidates by first character, each row with its name's length,
    // made once from the statement table: a new statement needs no edit here.
    struct Candidate {
        const CmdEntry *entry = nullptr;
        size_t length = 0;
    };
    static const std::array<std::vector<Candidate>, 128> index = [] {
        std::array<std::vector<Candidate>, 128> x;
        for (const CmdEntry *e = MENU_StatementTable; e->kindFlags != 0; ++e)
            x[uint8_t(e->shortName[0]) & 127].push_back({.entry = e, .length = std::strlen(e->shortName)});
        return x;
    }();
    const auto c = uint8_t(word.text[0]);
    if (c >= 128)
        return nullptr;
    for (const Candidate &k : index[c]) {
        if (k.length != word.length)
            continue;
        const char *name = k.entry->shortName;
        size_t i = 1;
        while (i < word.length && word.text[i] == name[i])
            ++i;
        if (i == word.length)
            return k.entry;
    }
    return nullptr;
}

void ResetPass(int pass)
{
    std::vector<bool> conditions = std::move(g_mp.conditions);
    const bool dependsOnState = g_mp.dependsOnState;
    MenuNode *records = g_mp.records;
    char *strings = g_mp.strings;
    const char *text = g_mp.text;
    size_t end = g_mp.end;
    g_mp = MenuParseState{};
    g_mp.conditions = std::move(conditions);
    g_mp.dependsOnState = dependsOnState;
    g_mp.records = records;
    g_mp.strings = strings;
    g_mp.text = text;
    g_mp.end = end;
    g_mp.pass = pass;
}

// A record's pointers as places in its block (MenuParseMemo) and back. A
// parsed block's pointers all lead into its own records or, behind them,
// its strings.
template <typename F> void EachPointer(MenuNode &r, F &&f)
{
    f(r.text);
    f(r.action);
    f(r.children);
    f(r.help);
    f(r.next);
}

MenuNode EncodeRecord(MenuNode r, const MenuNode *block, const char *strings)
{
    const auto base = reinterpret_cast<uintptr_t>(block), str = reinterpret_cast<uintptr_t>(strings);
    EachPointer(r, [&](auto &field) {
        using Pointer = std::remove_reference_t<decltype(field)>;
        const auto p = reinterpret_cast<uintptr_t>(field);
        if (p != 0)
            field = reinterpret_cast<Pointer>(p < str ? p - base : MENU_MEMO_STRING | (p - str));
    });
    return r;
}

// Writes the memo's records and strings into a new block.
void DecodeRecords(const MenuParseMemo &m, MenuNode *block, char *strings)
{
    const auto base = reinterpret_cast<uintptr_t>(block), str = reinterpret_cast<uintptr_t>(strings);
    for (size_t i = 0; i < m.records.size(); ++i) {
        MenuNode r = m.records[i];
        EachPointer(r, [&](auto &field) {
            using Pointer = std::remove_reference_t<decltype(field)>;
            const auto e = reinterpret_cast<uintptr_t>(field);
            if (e != 0)
                field = reinterpret_cast<Pointer>((e & MENU_MEMO_STRING) != 0 ? str + (e & ~MENU_MEMO_STRING) : base + e);
        });
        block[i] = r;
    }
    std::memcpy(strings, m.strings.data(), m.strings.size());
}

// Starts a pass: from the text's start, or (from non-null) behind the text
// of an earlier parse, with its records and strings in place in the fill.
void ParsePass(int pass, const char *name, const MenuParseMemo *from)
{
    ResetPass(pass);
    if (pass == kFill) {
        size_t n = std::strlen(name) + 1;
        std::memcpy(g_mp.strings, name, n);
        g_mp.records[0].text = g_mp.strings;
        g_mp.strOff = n;
    }
    if (from != nullptr) {
        g_mp.pos = g_mp.lineStart = from->text.size();
        g_mp.line = from->line;
        g_mp.count = from->records.size();
        g_mp.add = from->add;
        if (pass == kFill) {
            DecodeRecords(*from, g_mp.records, g_mp.strings);
            g_mp.strOff = from->strings.size();
            g_mp.last = from->last >= 0 ? &g_mp.records[from->last] : nullptr;
        } else {
            g_mp.strBytes = from->strings.size() - (std::strlen(name) + 1);
            g_mp.last = from->last >= 0 ? &g_mp.scratch : nullptr;
        }
    }
    while (!g_mp.AtTextEnd()) {
        g_mp.lineStart = g_mp.pos;
        if (g_mp.PassEmptyRest())
            continue;
        size_t wordStart = g_mp.pos;
        const Word word = StatementWord();
        const CmdEntry *hit = FindStatement(word);
        if (hit == nullptr) {
            g_mp.pos = wordStart;
            Raise("##cbf_invcomm");
        }
        hit->handler(hit->arg.num);
    }
    if (g_mp.pendingHeader != kHdrNone && pass == kFill) {
        std::string text = "!#";
        text += kHeaderNames[(g_mp.pendingHeader >> 8) & 7];
        text += " body (...) is missing!";
        CBF_ReportMessage(text.c_str());
    }
    if (g_mp.level > 0)
        Raise("#closemissing");
    if (pass == kFill)
        g_mp.records[0].next = &g_mp.records[g_mp.count];
}

} // namespace

namespace {

// The parser's state before a count pass over the text: nothing recorded
// yet, no block to fill.
void StartCounting(const char *text, size_t length)
{
    g_mp.conditions.clear();
    g_mp.dependsOnState = false;
    g_mp.records = nullptr;
    g_mp.strings = nullptr;
    g_mp.text = text;
    g_mp.end = length;
}

MenuNode *ParseText(const char *text, size_t length, const char *name, const MenuParseMemo *from)
{
    g_errorLine = 0;
    StartCounting(text, length);
    ParsePass(kCount, name, from);
    g_lastAdd = g_mp.add;
    size_t count = g_mp.count;
    if (count == 1)
        return nullptr;
    size_t strBytes = g_mp.strBytes + std::strlen(name) + 1;
    size_t bytes = (count + 1) * sizeof(MenuNode) + strBytes + 65;
    auto *block = static_cast<MenuNode *>(std::calloc(1, bytes));
    if (block == nullptr) {
        MEM_ReportOutOfMemory();
        return nullptr;
    }
    // A failing fill pass frees the block on its way out.
    struct Owner {
        MenuNode *p;
        ~Owner() { std::free(p); }
    } owner{block};
    g_mp.records = block;
    g_mp.strings = reinterpret_cast<char *>(block + count + 1);
    ParsePass(kFill, name, from);
    g_mp.records[count].kind = 0;
    g_mp.records[count].next = nullptr;
    owner.p = nullptr;
    return block;
}

// Whether the fill pass just done ended where a text appended to this one
// is parsed as if the whole were parsed: at a line start between top-level
// statements, nothing pending, nothing read that depends on when.
bool AtRestingPoint(const char *text, size_t length)
{
    const MenuParseState &m = g_mp;
    return length > 0 && text[length - 1] == '\n' && m.pos == m.end && m.level == 0 && m.openBlocks == 0 &&
           m.elseToSkip == 0 && m.pendingHeader == kHdrNone && !m.pendingDisable && m.pendingWidth == 0 &&
           !m.pendingDefault && !m.pendingTearoff && m.help == nullptr && m.enclosing == nullptr &&
           m.waiting == nullptr && m.conditions.empty() && !m.dependsOnState;
}

} // namespace

MenuNode *MENU_ParseText(const char *text, size_t length, const char *name)
{
    MenuNode *block = ParseText(text, length, name, nullptr);
    g_mp.records = nullptr;
    g_mp.strings = nullptr;
    return block;
}

MenuNode *MENU_ParseTextFrom(const char *text, size_t length, const char *name, MenuParseMemo &memo)
{
    const bool resume = !memo.records.empty() && memo.name == name && length >= memo.text.size() &&
                        std::memcmp(text, memo.text.data(), memo.text.size()) == 0;
    struct Clear {
        ~Clear()
        {
            g_mp.records = nullptr;
            g_mp.strings = nullptr;
        }
    } clear;
    MenuNode *block = ParseText(text, length, name, resume ? &memo : nullptr);
    if (block == nullptr || !AtRestingPoint(text, length))
        return block;
    // Kept: what the text appended made. Of the records before, only the
    // one its first top-level record follows (its next) and the file record
    // (the end of the records) changed.
    size_t from = 0;
    if (resume) {
        from = memo.records.size();
        memo.records[0] = EncodeRecord(block[0], block, g_mp.strings);
        if (memo.last >= 0)
            memo.records[size_t(memo.last)] = EncodeRecord(block[memo.last], block, g_mp.strings);
        memo.text.append(text + memo.text.size(), length - memo.text.size());
        memo.strings.append(g_mp.strings + memo.strings.size(), g_mp.strOff - memo.strings.size());
    } else {
        memo.records.clear();
        memo.name = name;
        memo.text.assign(text, length);
        memo.strings.assign(g_mp.strings, g_mp.strOff);
    }
    memo.records.resize(g_mp.count);
    for (size_t i = from; i < g_mp.count; ++i)
        memo.records[i] = EncodeRecord(block[i], block, g_mp.strings);
    memo.line = g_mp.line;
    memo.last = g_mp.last != nullptr ? long(g_mp.last - block) : -1;
    memo.add = g_mp.add;
    return block;
}

MenuNode *MENU_ParseAppended(const char *text, size_t length, const char *name, MenuAppendPoint &at)
{
    // The parse starts as one resumed behind a text that made only its file
    // record: the appended records become records 1, 2, ... of their block.
    MenuParseMemo from;
    from.name = name;
    from.strings.assign(name, std::strlen(name) + 1);
    MenuNode file{};
    file.text = reinterpret_cast<const char *>(MENU_MEMO_STRING);
    from.records.push_back(file);
    from.line = at.line;
    from.add = at.add;
    struct Clear {
        ~Clear()
        {
            g_mp.records = nullptr;
            g_mp.strings = nullptr;
        }
    } clear;
    const int errorLine = g_errorLine;
    const bool lastAdd = g_lastAdd;
    // The count pass reads the text once without reporting anything; only a
    // text that ends at a resting point again is filled in.
    StartCounting(text, length);
    try {
        ParsePass(kCount, name, &from);
    } catch (const ErrUnwind &) {
        g_errorLine = errorLine;
        return nullptr;
    }
    if (g_mp.count == 1 || !AtRestingPoint(text, length))
        return nullptr;
    MenuNode *block = ParseText(text, length, name, &from);
    g_lastAdd = lastAdd;
    if (block != nullptr)
        at = MenuAppendPoint{g_mp.line, g_mp.add};
    return block;
}

void MENU_FreeBlock(MenuNode *block)
{
    std::free(block);
}

bool MENU_ParsedAdd()
{
    return g_lastAdd;
}

int MENU_ErrorLine()
{
    return g_errorLine;
}

namespace {

int CheckOne(const std::string &line)
{
    g_mp = MenuParseState{};
    g_mp.pass = kCheck;
    g_mp.text = line.c_str();
    g_mp.end = line.size();
    try {
        g_mp.SkipBlanks();
        if (g_mp.AtLineEnd() || g_mp.AtComment())
            return 1;
        const Word word = StatementWord();
        if (const CmdEntry *e = FindStatement(word)) {
            e->handler(e->arg.num);
            return 1;
        }
        Raise("##cbf_invcomm");
    } catch (const ErrUnwind &e) {
        CBF_ReportMessage(e.key.c_str());
        return 0;
    }
}

} // namespace

int MENU_CheckLine(const char *line)
{
    return CheckOne(line != nullptr ? line : "");
}

int MENU_CheckLastLine(const char *line)
{
    std::string s = line != nullptr ? line : "";
    s += " \n";
    return CheckOne(s);
}
