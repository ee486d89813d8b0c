// The installed menus: one base block and up to 49 addition blocks merged
// record by record into the base block's lists; removing the contribution
// of one text again; the MENU commands and the text MENU.AddMenu and
// MENU.AddTool accumulate.
#include "core/dialogs/menu.h"
#include "core/dialogs/menu_memo.h"

#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/str.h"
#include "core/values/par.h"
#include "tools/edit.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What the AddMenu text installed, kept so that the next AddMenu or AddTool
// installs only its own lines. The text holds nothing but items, tools and
// the headers around them (no directive: no argument broke a line), so
// removing its contribution and merging it whole again gives what merging
// the lines it grew by on top gives, as long as nothing else changed the
// menus since (the set's generation is the same).
struct AddedText {
    bool ready = false;             // the fast way may be taken
    int slot = -1;                  // the slot of the text's block
    uint64_t generation = 0;        // of the set when the text was installed last
    MenuAppendPoint end;            // where the text's next line is parsed on
    std::vector<MenuNode *> pieces; // blocks of the lines installed on top, slot's too
    bool plain = true;              // no argument since the text began held a line break
};

// The address ranges of the block being removed: its own and, for the
// AddMenu text's slot, the pieces installed on top; sorted by start.
struct Range {
    uintptr_t start, end;
};

struct MenuSet {
    MenuNode *slots[MENU_MAX_BLOCKS] = {};
    DeviceModule *mode = nullptr;
    std::string addText;            // the AddMenu text; starts as "ADD\n"
    MenuParseMemo addParse;         // its last parse, which the next one goes on from
    AddedText added;
    uint64_t generation = 0;        // counts every change of the installed lists
    std::vector<Range> removing;
};
MenuSet g_set;

constexpr const char *kAddMenuName = "().men";
constexpr const char *kDefaultFile = "kv7.men";

bool InRange(const void *p)
{
    const auto b = reinterpret_cast<uintptr_t>(p);
    const auto &r = g_set.removing;
    auto after = std::upper_bound(r.begin(), r.end(), b, [](uintptr_t x, const Range &range) { return x < range.start; });
    return after != r.begin() && b < std::prev(after)->end;
}

Range RangeOf(const MenuNode *block)
{
    return {reinterpret_cast<uintptr_t>(block), reinterpret_cast<uintptr_t>(block[0].next)};
}

// Text of a label up to its end or its first ',': icon part and '&' dropped.
const char *SkipIcon(const char *s)
{
    if (s[0] == '[') {
        const char *close = std::strchr(s, ']');
        if (close != nullptr)
            return close + 1;
    }
    return s;
}

MenuNode *g_loaded = nullptr;

struct LoadRequest {
    std::string text, name;
    MenuParseMemo *memo;   // null: parse from the start
};

void LoadTrapped(uint64_t arg)
{
    auto *req = reinterpret_cast<const LoadRequest *>(static_cast<uintptr_t>(arg));
    g_loaded = req->memo != nullptr ? MENU_ParseTextFrom(req->text.c_str(), req->text.size(), req->name.c_str(), *req->memo)
                                    : MENU_ParseText(req->text.c_str(), req->text.size(), req->name.c_str());
}

void FreeSlot(int i)
{
    ++g_set.generation;
    // The popup shown last may point into the block.
    MENU_ForgetPopup();
    MENU_FreeBlock(g_set.slots[i]);
    g_set.slots[i] = nullptr;
    if (i == g_set.added.slot) {
        for (MenuNode *piece : g_set.added.pieces)
            MENU_FreeBlock(piece);
        g_set.added.pieces.clear();
        g_set.added.slot = -1;
        g_set.added.ready = false;
    }
}

} // namespace

bool MENU_LabelsMatch(const char *a, const char *b)
{
    if (a == nullptr || b == nullptr)
        return false;
    a = SkipIcon(a);
    b = SkipIcon(b);
    for (;;) {
        while (*a == '&')
            ++a;
        while (*b == '&')
            ++b;
        bool endA = *a == '\0' || *a == ',', endB = *b == '\0' || *b == ',';
        if (endA || endB)
            return endA && endB;
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b)))
            return false;
        ++a;
        ++b;
    }
}

bool MENU_NodesMatch(const MenuNode *installed, const MenuNode *other)
{
    uint32_t k = installed->kind, o = other->kind & MENU_KIND_MASK;
    if (k & 4) {
        if (o != 0 && (o & 4) == 0)
            return false;
    } else if (k & 2) {
        if (o != 0 && (o & 2) == 0)
            return false;
    } else if ((k & MENU_KIND_MASK) != o) {
        return false;
    }
    return MENU_LabelsMatch(installed->text, other->text);
}

namespace {

MenuNode *FindMatch(MenuNode *list, uint32_t probeKind, const char *name)
{
    MenuNode probe{};
    probe.kind = probeKind;
    probe.text = name;
    for (MenuNode *n = list; n != nullptr; n = n->next)
        if (n->kind != MENU_K_DIRECTIVE && MENU_NodesMatch(n, &probe))
            return n;
    return nullptr;
}

// Links TRANSLATE children of a top-level record into its translate list.
void LinkTranslates(MenuNode *top)
{
    if ((top->kind & (1 | 4)) == 0)
        return;
    for (MenuNode *c = MENU_Children(top); c != nullptr; c = c->next)
        if (c->kind == MENU_K_DIRECTIVE && c->id == MENU_D_TRANSLATE) {
            c->action = top->action;
            top->action = c;
        }
}

// Inserts r in front of the first ADDHERE mark, else at the end.
MenuNode *InsertAtMark(MenuNode *head, MenuNode *r)
{
    MenuNode **link = &head;
    while (*link != nullptr && !((*link)->kind == MENU_K_DIRECTIVE && (*link)->id == MENU_D_ADDHERE))
        link = &(*link)->next;
    r->next = *link;
    *link = r;
    return head;
}

MenuNode *Unlink(MenuNode *head, MenuNode *victim)
{
    MenuNode **link = &head;
    while (*link != nullptr && *link != victim)
        link = &(*link)->next;
    if (*link != nullptr)
        *link = victim->next;
    return head;
}

MenuNode *Append(MenuNode *head, MenuNode *r)
{
    r->next = nullptr;
    if (head == nullptr)
        return r;
    MenuNode *t = head;
    while (t->next != nullptr)
        t = t->next;
    t->next = r;
    return head;
}

MenuNode *InsertBefore(MenuNode *head, MenuNode *at, MenuNode *r)
{
    MenuNode **link = &head;
    while (*link != nullptr && *link != at)
        link = &(*link)->next;
    r->next = *link;
    *link = r;
    return head;
}

} // namespace

// The merge of an added list into an installed one. The top-level merge
// never changes the base block's head (records are only appended or merged
// there), so the caller ignores the result at depth 0.
namespace {

// Where the record inserted last went: records added at one mark keep their
// order, so the next one for the same list goes right behind it. Any other
// change of a list during the merge clears the hint; a merge starts without,
// unless nothing changed the lists since the merge that left it (the lines
// the AddMenu text grows by, merged one command after the other).
struct InsertHint {
    MenuNode *head = nullptr;     // the list's head after that insertion
    MenuNode **link = nullptr;    // the next field of the record inserted
    MenuNode *expected = nullptr; // what that field held then
};
InsertHint g_hint;
uint64_t g_hintGeneration = 0;    // of the set when the last merge ended

} // namespace

MenuNode *MENU_MergeList(MenuNode *top, MenuNode *installed, MenuNode *added, int depth)
{
    if (depth == 0) {
        if (g_hintGeneration != g_set.generation)
            g_hint = InsertHint{};
        ++g_set.generation;
    }
    for (MenuNode *r = added; r != nullptr;) {
        MenuNode *next = r->next;
        if (r->kind == MENU_K_DIRECTIVE && r->id != MENU_D_TRANSLATE && r->id != MENU_D_ADDHERE)
            g_hint = InsertHint{};
        if (r->kind == MENU_K_DIRECTIVE && r->id != MENU_D_ADDHERE && r->id != MENU_D_TRANSLATE) {
            uint32_t code = r->id;
            const char *name = r->text;
            if (code == MENU_D_DELETE) {
                if (name == nullptr) {
                    installed = nullptr;
                } else {
                    MenuNode *hit = FindMatch(installed, MENU_K_ITEM, name);
                    if (hit != nullptr)
                        installed = Unlink(installed, hit);
                }
                r = next;
                continue;
            }
            if (next == nullptr)
                break;
            MenuNode *f = next;
            MenuNode *after = f->next;
            bool placed = false;
            if (code == MENU_D_REPLACE && MENU_IsItem(f)) {
                MenuNode *hit = FindMatch(installed, MENU_K_ITEM, name != nullptr ? name : f->text);
                if (hit != nullptr) {
                    installed = InsertBefore(installed, hit, f);
                    installed = Unlink(installed, hit);
                    placed = true;
                }
            } else if (code == MENU_D_BEFORE) {
                if (name == nullptr) {
                    f->next = installed;
                    installed = f;
                    placed = true;
                } else if (MenuNode *hit = FindMatch(installed, 0, name)) {
                    installed = InsertBefore(installed, hit, f);
                    placed = true;
                }
            } else if (code == MENU_D_AFTER) {
                if (name == nullptr) {
                    installed = Append(installed, f);
                    placed = true;
                } else if (MenuNode *hit = FindMatch(installed, 0, name)) {
                    f->next = hit->next;
                    hit->next = f;
                    placed = true;
                }
            }
            if (placed) {
                if (depth == 0 && code != MENU_D_REPLACE)
                    LinkTranslates(f);
                r = after;
                continue;
            }
            r = f; // treated as a plain record below
            next = after;
        }
        if ((r->kind & (1 | 4)) != 0 && r->kind != MENU_K_DIRECTIVE) {
            MenuNode *hit = nullptr;
            for (MenuNode *n = installed; n != nullptr; n = n->next)
                if (n->kind != MENU_K_DIRECTIVE && MENU_NodesMatch(n, r)) {
                    hit = n;
                    break;
                }
            if (hit != nullptr) {
                MenuNode *t = depth == 0 ? hit : top;
                hit->children = MENU_MergeList(t, MENU_Children(hit), MENU_Children(r), depth + 1);
                r = next;
                continue;
            }
        }
        if (r->kind == MENU_K_DIRECTIVE && r->id == MENU_D_TRANSLATE) {
            if (top != nullptr) {
                r->action = top->action;
                top->action = r;
            }
            r = next;
            continue;
        }
        if (installed != nullptr && g_hint.head == installed && *g_hint.link == g_hint.expected) {
            r->next = *g_hint.link;
            *g_hint.link = r;
        } else {
            installed = InsertAtMark(installed, r);
        }
        // A new mark becomes the first mark for the records behind it.
        if (r->kind == MENU_K_DIRECTIVE && r->id == MENU_D_ADDHERE)
            g_hint = InsertHint{};
        else
            g_hint = InsertHint{installed, &r->next, r->next};
        if (depth == 0)
            LinkTranslates(r);
        r = next;
    }
    if (depth == 0)
        g_hintGeneration = g_set.generation;
    return installed;
}

namespace {

MenuNode *UnlinkRange(MenuNode *top, MenuNode *list)
{
    MenuNode **link = &list;
    while (*link != nullptr) {
        MenuNode *n = *link;
        if (InRange(n)) {
            *link = n->next;
            continue;
        }
        if ((n->kind & (1 | 4)) != 0 && n->kind != MENU_K_DIRECTIVE)
            n->children = UnlinkRange(top, MENU_Children(n));
        link = &n->next;
    }
    return list;
}

void CleanTranslates(MenuNode *top)
{
    MenuNode **link = reinterpret_cast<MenuNode **>(&top->action);
    while (*link != nullptr) {
        if (InRange(*link))
            *link = static_cast<MenuNode *>((*link)->action);
        else
            link = reinterpret_cast<MenuNode **>(&(*link)->action);
    }
}

} // namespace

MenuNode *MENU_UnlinkRange(MenuNode *top, MenuNode *list)
{
    ++g_set.generation;
    return UnlinkRange(top, list);
}

void MENU_RemoveFile(const char *name)
{
    g_hint = InsertHint{};
    int slot = -1;
    for (int i = 0; i < MENU_MAX_BLOCKS && slot < 0; ++i)
        if (g_set.slots[i] != nullptr && FILE_ComparePaths(g_set.slots[i][0].text, name) == 0)
            slot = i;
    if (slot < 0)
        return;
    MenuNode *block = g_set.slots[slot];
    g_set.removing.assign(1, RangeOf(block));
    if (slot == g_set.added.slot)
        for (const MenuNode *piece : g_set.added.pieces)
            g_set.removing.push_back(RangeOf(piece));
    std::sort(g_set.removing.begin(), g_set.removing.end(),
              [](const Range &a, const Range &b) { return a.start < b.start; });
    if (slot != 0 && g_set.slots[0] != nullptr) {
        // Record 1, the head, belongs to the base block and stays.
        for (MenuNode *n = &g_set.slots[0][1]; n != nullptr; n = n->next) {
            while (n->next != nullptr && InRange(n->next))
                n->next = n->next->next;
            if ((n->kind & (1 | 4)) != 0) {
                n->children = UnlinkRange(n, MENU_Children(n));
                CleanTranslates(n);
            }
        }
    }
    g_set.removing.clear();
    FreeSlot(slot);
}

namespace {

int LoadText(const char *text, size_t length, const char *name, MenuParseMemo *memo)
{
    ++g_set.generation;
    g_loaded = nullptr;
    LoadRequest req{std::string(text, length), name, memo};
    auto trap = [](uint64_t arg) {
        try {
            LoadTrapped(arg);
        } catch (const ErrUnwind &e) {
            ERR_Report(e.key.c_str());
            throw;
        }
    };
    const int ok = CBF_CallWithErrorTrap(trap, uint64_t(reinterpret_cast<uintptr_t>(&req)));
    MenuNode *block = g_loaded;
    g_loaded = nullptr;
    if (block == nullptr) {
        if (g_set.slots[0] != nullptr)
            MENU_RemoveFile(name);
        return ok;
    }
    if (!MENU_ParsedAdd() || g_set.slots[0] == nullptr) {
        for (int i = 0; i < MENU_MAX_BLOCKS; ++i)
            if (g_set.slots[i] != nullptr)
                FreeSlot(i);
        g_set.mode = DEVMOD_Current();
        g_set.slots[0] = block;
        return 1;
    }
    MENU_RemoveFile(name);
    int free = -1;
    for (int i = 0; i < MENU_MAX_BLOCKS && free < 0; ++i)
        if (g_set.slots[i] == nullptr)
            free = i;
    if (free < 0) {
        MENU_FreeBlock(block);
        ERR_Report("#menu_tmmenus");
        return 1;
    }
    if (free == 0) {
        // The addition replaced the base text itself: it becomes the base.
        g_set.slots[0] = block;
        return 1;
    }
    MENU_MergeList(nullptr, &g_set.slots[0][1], &block[1], 0);
    g_set.slots[free] = block;
    return 1;
}

} // namespace

int MENU_LoadText(const char *text, size_t length, const char *name)
{
    return LoadText(text, length, name, nullptr);
}

MenuNode *MENU_TopList()
{
    return g_set.slots[0] != nullptr ? &g_set.slots[0][1] : nullptr;
}

int MENU_InstalledBlocks()
{
    int n = 0;
    for (MenuNode *b : g_set.slots)
        n += b != nullptr ? 1 : 0;
    return n;
}

DeviceModule *MENU_CommandMode()
{
    return g_set.mode != nullptr ? g_set.mode : DEVMOD_Current();
}

MenuNode *MENU_FindNamedMenu(const char *name, uint32_t kind, MenuNode **translate)
{
    if (translate != nullptr)
        *translate = nullptr;
    for (MenuNode *n = MENU_TopList(); n != nullptr && n->kind != 0; n = n->next)
        if (n->kind == kind && n->text != nullptr && std::strcmp(n->text, name) == 0) {
            if (translate != nullptr)
                *translate = MENU_TranslateList(n);
            return MENU_Children(n);
        }
    return nullptr;
}

void MENU_DropAll()
{
    for (int i = 0; i < MENU_MAX_BLOCKS; ++i)
        if (g_set.slots[i] != nullptr)
            FreeSlot(i);
    g_set.addText.clear();
    g_set.addText.shrink_to_fit();
    g_set.addParse = MenuParseMemo{};
    g_set.added = AddedText{};
}

// ---- Loader callbacks ----------------------------------------------------------

namespace {

bool LoadCallback(const char *text, size_t length, const char *name)
{
    return MENU_LoadText(text, length, name) != 0;
}

bool CompileCallback(const char *text, size_t length, const char *name)
{
    bool ok = LoadCallback(text, length, name);
    if (g_set.slots[0] != nullptr)
        MENU_SendMenuUpdate();
    return ok;
}

void CompileEdited(const char *text, size_t length, const char *name)
{
    CompileCallback(text, length, name);
}

} // namespace

const EditFileKind MENU_FileKind = {
    .name = "MENU",
    .reserved0 = 0,
    .fileFlags = 0x4513,
    .windowTag = 0,
    .reserved1 = 0,
    .statementTable = MENU_StatementTable,
    .checkLine = MENU_CheckLine,
    .guideLine = MENU_CheckLastLine,
    .compileText = CompileEdited,
    .reserved2 = nullptr,
    .buttons = nullptr,
    .openHook = nullptr,
};

void MENU_LoadDefaultMenus()
{
    MENU_DropAll();
    EDIT_LoadProgramFile(EDIT_LOAD_DEFAULT, kDefaultFile, &MENU_FileKind, LoadCallback, 0, nullptr);
    if (g_set.slots[0] != nullptr)
        MENU_SendMenuUpdate();
}

// ---- Commands ------------------------------------------------------------------

namespace {

void CmdProgram(uint64_t)
{
    // The editor reads its file name and line itself (also while the line
    // is typed); only a line that runs opens it.
    EDIT_OpenEditor(&MENU_FileKind);
}

void CmdReProgram(uint64_t)
{
    EDIT_LoadProgramFile(EDIT_LOAD_ARGUMENT, kDefaultFile, &MENU_FileKind, CompileCallback, 1, nullptr);
}

std::string Quoted(const char *s)
{
    std::string q = "\"";
    for (; *s != '\0'; ++s) {
        if (*s == '"')
            q += '"';
        q += *s;
    }
    return q + "\"";
}

std::string ReadStringArg(const char *display)
{
    CBF_ParseValueHint(PAR_STRING, display);
    if (PAR_Result.type != PAR_STRING)
        return std::string();
    return std::string(PAR_Result.value.s, strnlen(PAR_Result.value.s, sizeof PAR_Result.value.s));
}

bool BreaksALine(const std::string &s)
{
    return s.find_first_of("\r\n") != std::string::npos;
}

// Installs the lines the AddMenu text just grew by on top of what the text
// installed before (see AddedText); false when that is not the same as
// loading the whole text again, which the caller then does.
bool InstallAppended(const std::string &lines)
{
    AddedText &a = g_set.added;
    if (!a.ready || !a.plain || a.generation != g_set.generation || a.slot <= 0 || g_set.slots[a.slot] == nullptr ||
        g_set.slots[0] == nullptr)
        return false;
    MenuAppendPoint end = a.end;
    MenuNode *piece = nullptr;
    try {
        piece = MENU_ParseAppended(lines.c_str(), lines.size(), kAddMenuName, end);
    } catch (const ErrUnwind &) {
        return false;
    }
    if (piece == nullptr)
        return false;
    for (const MenuNode *r = &piece[1]; r != piece[0].next; ++r)
        if (r->kind == MENU_K_DIRECTIVE) {
            MENU_FreeBlock(piece);
            return false;
        }
    a.pieces.push_back(piece);
    MENU_MergeList(nullptr, &g_set.slots[0][1], &piece[1], 0);
    a.end = end;
    a.generation = g_set.generation;
    return true;
}

// After the whole AddMenu text was loaded: whether the next lines may be
// installed on top.
void NoteAddTextLoaded()
{
    AddedText &a = g_set.added;
    a.ready = false;
    if (!a.plain || g_set.slots[0] == nullptr || !MENU_ParsedAdd())
        return;
    for (int i = 1; i < MENU_MAX_BLOCKS; ++i)
        if (g_set.slots[i] != nullptr && std::strcmp(g_set.slots[i][0].text, kAddMenuName) == 0) {
            a.ready = true;
            a.slot = i;
            a.generation = g_set.generation;
            a.end = MenuAppendPoint{int(std::count(g_set.addText.begin(), g_set.addText.end(), '\n')) + 1, true};
            return;
        }
}

void CmdAddMenu(uint64_t tool)
{
    std::string built;
    bool plain = true;
    if (tool != 0) {
        std::string tip = ReadStringArg("<tooltip_text>");
        std::string image = ReadStringArg("<image>");
        std::string command = ReadStringArg("<command>");
        built = "TOOLBAR\n(\nTOOLITEM " + Quoted(tip.c_str()) + " " + Quoted(image.c_str()) + " " +
                Quoted(command.c_str()) + "\n)\n";
        plain = !BreaksALine(tip) && !BreaksALine(image) && !BreaksALine(command);
    } else {
        std::string name = ReadStringArg("<name>");
        std::string command = ReadStringArg("<command>");
        built = "MENU\n(\nPOPUP \"User\"\n(\nMENUITEM " + Quoted(name.c_str()) + " " + Quoted(command.c_str()) +
                "\n)\n)\n";
        plain = !BreaksALine(name) && !BreaksALine(command);
    }
    if (built.size() >= MENU_ADDTEXT_LIMIT)
        CBF_RaiseValTooLarge();
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    CBF_CommitCommandLine(1);
    if (g_set.addText.empty())
        g_set.addText = "ADD\n";
    g_set.addText += built;
    g_set.added.plain = g_set.added.plain && plain;
    CBF_UseMainParseStack();
    struct Restore {
        ~Restore() { CBF_RestoreParseStack(); }
    } restore;
    if (!InstallAppended(built)) {
        // Only lines are appended to the text, so its parse goes on from the last.
        LoadText(g_set.addText.c_str(), g_set.addText.size(), kAddMenuName, &g_set.addParse);
        NoteAddTextLoaded();
    }
    if (g_set.slots[0] != nullptr)
        MENU_SendMenuUpdate();
}

void CmdDelete(uint64_t)
{
    char name[FILE_PATH_MAX] = {};
    int given = CBF_ParseFileName(name, 0x13 | 0x600);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    CBF_CommitCommandLine(1);
    if (given == 0 || name[0] == '\0')
        return;
    // The file must exist; its contribution is found by the name it was
    // loaded under.
    FileHandle f = given == 1 ? FILE_OpenInSearchPath(name, 0x81280000) : FILE_Open(name, 0x81280000);
    if (f == -1) {
        const char *key = FILE_LastErrorKey();
        ERR_Abort(key != nullptr && key[0] != '\0' ? key : "#FILE_ERRNFD");
    }
    FILE_Close(f);
    MENU_RemoveFile(name);
    MENU_SendMenuUpdate();
}

void CmdReset(uint64_t)
{
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    CBF_CommitCommandLine(1);
    MENU_LoadDefaultMenus();
}

CmdEntry g_menuSubTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "P", .longName = "PROGRAM", .display = " Program ", .arg = {.num = 0},
     .handler = CmdProgram, .helpKey = "@(=):menu.p"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "RP", .longName = "REPROGRAM", .display = "ReProgram",
     .arg = {.num = 0}, .handler = CmdReProgram, .helpKey = "@(=):menu.rp"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "AM", .longName = "ADDMENU", .display = " AddMenu ", .arg = {.num = 0},
     .handler = CmdAddMenu, .helpKey = "@(=):menu.am"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "AT", .longName = "ADDTOOL", .display = " AddTool ", .arg = {.num = 1},
     .handler = CmdAddMenu, .helpKey = "@(=):menu.at"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "D", .longName = "DELETE", .display = " Delete  ", .arg = {.num = 0},
     .handler = CmdDelete, .helpKey = "@(=):menu.d"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "RES", .longName = "RESET", .display = "  RESet  ", .arg = {.num = 0},
     .handler = CmdReset, .helpKey = "@(=):menu.res"},
    {},
};

} // namespace

CmdEntry MENU_CommandTable[] = {
    {.kindFlags = CMD_SUBTABLE, .shortName = "MENU", .display = "  MENU   ", .arg = {.table = g_menuSubTable},
     .handler = CBF_SubTableHandler, .helpKey = "@(=):menu"},
    {},
};
