// PEDIT: the script editor. The editor itself is the program editor of the
// tools; the script engine gives it its file kind and three buttons of its
// own, Do, Save+Do and Debug, that run the edited text. An error in one of
// these actions ends only that action: the editor stays open with the text.
#include "core/script/scm_internal.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/values/par.h"
#include "core/windows/win.h"
#include "tools/edit.h"

#include <string>

namespace {

// File-type word: script files (type 5, "*.cmm"), flags 0x4500 above; the
// default-name bits 0x300 are set anew by every PEDIT.
constexpr uint32_t kScriptFileWord = 0x4505;
constexpr uint32_t kDefaultNameBits = 0x300;
constexpr uint32_t kDefaultIsScript = 0x300;  // the current script's file
constexpr uint32_t kDefaultIsKv7 = 0x100;     // kv7.cmm

CmdEntry g_noStatements[] = {{}};

void SaveButton(uint64_t) { EDIT_SaveCurrentWindow(); }

void PeditDoButton(uint64_t) { SCM_PeditDo(); }
void PeditSaveDoButton(uint64_t) { SCM_PeditSaveDo(); }
void PeditDebugButton(uint64_t) { SCM_PeditDebug(); }

// The editor and the listing it brought up for Debug are each other's
// partner; both are checked against the window list before use.
struct Partners {
    WinRecord *editor = nullptr;
    WinRecord *listing = nullptr;
} g_partners;

bool WindowExists(const WinRecord *w)
{
    for (int i = 0; w != nullptr && i < WIN_Count(); ++i)
        if (WIN_ListAt(i) == w)
            return true;
    return false;
}

// The text the button runs, taken once before the trap.
struct EditedText {
    const char *text = nullptr;
    size_t length = 0;
    std::string name;
};

void RunEdited(uint64_t arg)
{
    const EditedText *e = reinterpret_cast<const EditedText *>(static_cast<uintptr_t>(arg));
    SCM_RunTextAsFile(e->text, e->length, e->name.c_str());
}

void RunDo(uint64_t arg)
{
    const std::string *name = reinterpret_cast<const std::string *>(static_cast<uintptr_t>(arg));
    std::string quoted;
    if (EDIT_QuoteFileName(*name, quoted))
        CBF_ExecuteString(("do " + quoted).c_str());
}

bool TakeText(EditedText *e)
{
    const char *name = "";
    e->length = EDIT_GetCurrentText(&e->text, &name);
    e->name = name;
    return e->text != nullptr;
}

} // namespace

CmdEntry SCM_PeditButtons[] = {
    {.kindFlags = 0x00C, .display = "[:esave]Save", .handler = SaveButton},
    {.kindFlags = 0x40C, .display = "[:esaveas]Save As...", .handler = EDIT_SaveAsButton},
    {.kindFlags = 0x80C, .display = "[:esaveclose]Save+Close", .handler = EDIT_SaveCloseButton},
    {.kindFlags = 0x80C, .display = "[:equitclose]Quit+Close", .handler = EDIT_QuitCloseButton},
    {.kindFlags = 0x40C, .display = "[:esavedo]Save+Do", .handler = PeditSaveDoButton},
    {.kindFlags = 0x00C, .display = "[:pgo]Do", .handler = PeditDoButton},
    {.kindFlags = 0x40C, .display = "[:pstep]Debug", .handler = PeditDebugButton},
    {},
};

EditFileKind SCM_ScriptFileKind = {
    .name = "SCRIPTUM",
    .reserved0 = 0,
    .fileFlags = kScriptFileWord,
    .windowTag = SCM_TAG_EDITOR,
    .reserved1 = 0,
    .statementTable = g_noStatements,
    .checkLine = nullptr,
    .guideLine = nullptr,
    .compileText = nullptr,
    .reserved2 = nullptr,
    .buttons = SCM_PeditButtons,
    .openHook = nullptr,
};

// PEDIT [<file> [<line>]]: the script editor, with the current script (or
// kv7.cmm) as its default file; the editor reads the arguments.
void SCM_PeditCommand(uint64_t)
{
    const bool loaded = SCM_CurrentFrame != &SCM_Frames[0];
    SCM_ScriptFileKind.fileFlags =
        (SCM_ScriptFileKind.fileFlags & ~kDefaultNameBits) | (loaded ? kDefaultIsScript : kDefaultIsKv7);
    EDIT_OpenEditor(&SCM_ScriptFileKind);
}

void SCM_PeditSaveDo()
{
    std::string name = EDIT_SaveCurrentWindow();
    if (!name.empty())
        CBF_CallWithErrorTrap(RunDo, reinterpret_cast<uintptr_t>(&name));
}

void SCM_PeditDo()
{
    EditedText e;
    if (!TakeText(&e))
        return;
    CBF_CallWithErrorTrap(RunEdited, reinterpret_cast<uintptr_t>(&e));
}

void SCM_PeditDebug()
{
    WinRecord *editor = WIN_Current;
    EditedText e;
    if (!TakeText(&e))
        return;
    SCM_StepMode = 1;
    SCM_StepTarget = nullptr;
    if (!CBF_CallWithErrorTrap(RunEdited, reinterpret_cast<uintptr_t>(&e)))
        return;
    if (g_partners.editor == editor && WindowExists(editor) && WindowExists(g_partners.listing) &&
        g_partners.listing->tag == SCM_TAG_LISTING) {
        WIN_BringToFront(g_partners.listing);
        return;
    }
    if (WinRecord *listing = WIN_FindByTag(SCM_TAG_LISTING); listing != nullptr) {
        WIN_BringToFront(listing);
        return;
    }
    CBF_ExecuteString("WR.WE.PLIST");
    if (WIN_Current != nullptr && WIN_Current->tag == SCM_TAG_LISTING)
        g_partners = {editor, WIN_Current};
}

WinRecord *SCM_PeditPartner(const WinRecord *editor)
{
    if (g_partners.editor == editor && WindowExists(g_partners.listing))
        return g_partners.listing;
    return nullptr;
}
