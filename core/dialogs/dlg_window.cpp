// Dialog definitions at run time: the registers that hold them (the parse
// just made, the loaded program, the dialog commands address, the UPDATE
// that is due), the windows that show them, CLOSE and UPDATE.
//
// A definition is held by counted references: each register and each
// window that shows it holds one, and the last release frees the block. So a
// register can never point at a block a closed window freed, and a parse
// that nobody installed or showed is freed when the next parse replaces it.
#include "core/dialogs/action_record.h"
#include "core/dialogs/dlg.h"
#include "core/dialogs/dlg_internal.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/os.h"
#include "core/interp/str.h"
#include "core/script/pbreak.h"
#include "core/script/scm.h"
#include "core/windows/win.h"
#include "tools/edit.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

// Each field owns one reference to what it points to. Change them through Assign only; a plain
// assignment would leave the counts wrong.
struct Registers {
    DialogDefinition *current = nullptr;
    DialogDefinition *loaded = nullptr;
    DialogDefinition *addressed = nullptr;
    DialogDefinition *pending = nullptr;
};
Registers g_reg;
// Blocks allocated and not yet freed: raised in DLG_AllocateDefinition, lowered when the last
// reference goes.
int g_live = 0;

void Assign(DialogDefinition *&slot, DialogDefinition *d)
{
    if (slot == d)
        return;
    // The new definition is held and the register switched before the old one is released, so the
    // register does not point to a freed block at any moment.
    DialogDefinition *old = slot;
    slot = d != nullptr ? DLG_Hold(d) : nullptr;
    DLG_Release(old);
}

constexpr const char *kDefaultFile = "kv7.dlg";

} // namespace

// The total is in bytes and must include the DialogDefinition itself, which is built at the start
// of the block; whatever follows it starts as zeros. Null means no memory, and nothing is counted
// then. Give the block back through DLG_Release, not with delete.
DialogDefinition *DLG_AllocateDefinition(size_t total)
{
    void *block = ::operator new(total, std::nothrow);
    if (block == nullptr)
        return nullptr;
    std::memset(block, 0, total);
    ++g_live;
    return new (block) DialogDefinition;
}

DialogDefinition *DLG_Hold(DialogDefinition *d)
{
    if (d != nullptr)
        ++d->references;
    return d;
}

void DLG_Release(DialogDefinition *d)
{
    if (d == nullptr || --d->references != 0)
        return;
    // The object was built by placement new in a raw block, so the destructor and the freeing are
    // two separate steps.
    d->~DialogDefinition();
    ::operator delete(static_cast<void *>(d));
    --g_live;
}

int DLG_LiveDefinitions()
{
    return g_live;
}

uint32_t DLG_NowMs()
{
    return OS_GetTicks();
}

DialogDefinition *DLG_Current() { return g_reg.current; }
DialogDefinition *DLG_LoadedProgram() { return g_reg.loaded; }
DialogDefinition *DLG_Addressed() { return g_reg.addressed; }
DialogDefinition *DLG_PendingUpdate() { return g_reg.pending; }
void DLG_SetCurrent(DialogDefinition *d) { Assign(g_reg.current, d); }
void DLG_SetAddressed(DialogDefinition *d) { Assign(g_reg.addressed, d); }

DialogDefinition *DLG_WindowDefinition(const WinRecord *w)
{
    return w != nullptr ? w->dialog : nullptr;
}

// Gives up the registers' references only. A definition that a window still shows lives on until
// DLG_WindowClosed releases it.
void DLG_DropAll()
{
    Assign(g_reg.pending, nullptr);
    Assign(g_reg.addressed, nullptr);
    Assign(g_reg.loaded, nullptr);
    Assign(g_reg.current, nullptr);
}

// ---- Loading ------------------------------------------------------------------------

void DLG_InstallProgram()
{
    // A loaded program that is still shown in a window is not replaced; the new parse then stays
    // in the current register only.
    if (g_reg.loaded != nullptr && g_reg.loaded->openWindows != 0)
        return;
    // An update still waiting belongs to the program about to be replaced. Its own reference would
    // keep that program alive and let the update run, so it is dropped first.
    if (g_reg.pending == g_reg.loaded)
        Assign(g_reg.pending, nullptr);
    Assign(g_reg.loaded, g_reg.current);
    Assign(g_reg.addressed, g_reg.current);
}

void DLG_LoadProgram(bool reuse)
{
    // Reuse counts only if a program is loaded; otherwise this is an ordinary load.
    uint32_t mode = reuse && g_reg.loaded != nullptr ? EDIT_LOAD_NAMED_ONLY : EDIT_LOAD_ARGUMENT;
    bool executing = CBF_IsExecuting();
    int result = EDIT_LoadProgramFile(mode, kDefaultFile, &DLG_FileKind, DLG_ParseDefinition, 1, nullptr);
    switch (result) {
    case EDIT_LOADED_NOTHING:
        // No new parse was made, so a running command goes on with the program already loaded.
        if (executing && g_reg.loaded != nullptr)
            Assign(g_reg.current, g_reg.loaded);
        break;
    case EDIT_LOADED_FILE:
        // With reuse, a file that was named becomes the current definition only, and the loaded
        // program keeps its place.
        if (mode == EDIT_LOAD_ARGUMENT)
            DLG_InstallProgram();
        break;
    case EDIT_LOADED_DEFAULT:
    case EDIT_LOADED_BLOCK:
    case EDIT_LOADED_NO_DEFAULT:
        DLG_InstallProgram();
        break;
    case EDIT_LOADED_ERROR:
        // The parse showed its error; the command fails like any other
        // (ON ERROR runs, the script halts) without showing it twice.
        ERR_Abort(nullptr);
    default:
        break;
    }
}

// Ties the dialog language to the shared program loader and editor: DLG_LoadProgram passes this
// record along with DLG_ParseDefinition.
const EditFileKind DLG_FileKind = {
    .name = "DIALOG",
    .reserved0 = 0,
    .fileFlags = 0x4514,
    .windowTag = 0,
    .reserved1 = 0,
    .statementTable = DLG_StatementTable,
    .checkLine = DLG_CheckLine,
    .guideLine = DLG_CheckEnteredLine,
    .compileText = DLG_CompileEdited,
    .reserved2 = nullptr,
    .buttons = nullptr,
    .openHook = nullptr,
};

// ---- Windows ----------------------------------------------------------------------

bool DLG_FindCurrent()
{
    if (g_reg.addressed != nullptr)
        return true;
    for (int i = 0; i < WIN_Count(); ++i) {
        WinRecord *w = WIN_ListAt(i);
        if (w != nullptr && w->dialog != nullptr) {
            WIN_Current = w;
            Assign(g_reg.addressed, w->dialog);
            return true;
        }
    }
    return false;
}

namespace {

// Binds the current window to the current definition.
void Attach(WinRecord *w, DialogDefinition *d)
{
    // Remembered for closing: DLG_WindowClosed clears the registers only for a dialog that was not
    // the loaded program when its window was opened.
    w->dialogProgram = d == g_reg.loaded;
    // The window's own reference, which DLG_WindowClosed releases. The window's elements point
    // into the definition, so they are valid only as long as it is held. The openWindows count is
    // kept apart, because registers hold references too.
    w->dialog = DLG_Hold(d);
    ++d->openWindows;
    // With several windows on one definition, this is the one attached last.
    d->window = w;
    w->elements = d->elements;
    w->elementMask = 0xFFFFFFFFu;
    w->elementsChanged = true;
    w->cb.close = DLG_WindowClosed;
    w->cb.windowHook = DLG_CloseRequest;
    w->tag = DLG_WINDOW_TAG;
}

void SetIcon(WinRecord *w, const DialogDefinition *d)
{
    if (d->icon == nullptr)
        return;
    w->iconNumber = 255;
    STR_CopyBounded(w->iconName, d->icon, sizeof w->iconName);
}

void SetName(WinRecord *w, const DialogDefinition *d)
{
    if (d->name != nullptr)
        STR_CopyBounded(w->name, d->name, sizeof w->name);
}

} // namespace

WinRecord *DLG_OpenWindow()
{
    DialogDefinition *d = g_reg.current;
    if (d == nullptr)
        return nullptr;
    WinRecord *w = WIN_Create(DLG_WF_WINDOW, 0, 0, 0, 0, 0);
    if (w == nullptr)
        return nullptr;
    // Nothing is held before this point, so the early returns above have nothing to release. The
    // elements must be attached before WIN_MeasureElements can work on them.
    Attach(w, d);
    w->cb.draw = DLG_DrawDialogWindow;
    w->cb.event = WIN_HandleElementClick;
    w->helpKey = "@(=):dialog";
    STR_CopyBounded(w->headerCommand, d->title != nullptr ? d->title : "Dialog", sizeof w->headerCommand);
    WIN_MeasureElements(w);
    SetIcon(w, d);
    SetName(w, d);
    WIN_OpenWindow();
    return w;
}

namespace {

// A dialog bound to an area view keeps the view's own draw and close
// callbacks and runs the dialog's around them.
struct AreaDialog {
    WinRecord *window;
    int (*draw)(WinRecord *w);
    void (*close)(WinRecord *w);
};
// One entry for each open area dialog, added in DLG_OpenAreaWindow and removed in AreaDialogClose.
std::vector<AreaDialog> g_areaDialogs;

// The pointer leads into the vector and is good only until an entry is added or erased.
AreaDialog *FindAreaDialog(const WinRecord *w)
{
    for (AreaDialog &a : g_areaDialogs)
        if (a.window == w)
            return &a;
    return nullptr;
}

int AreaDialogDraw(WinRecord *w)
{
    int result = DLG_DrawDialogWindow(w);
    AreaDialog *a = FindAreaDialog(w);
    // The view draws after the dialog, and its result replaces the dialog's.
    if (a != nullptr && a->draw != nullptr)
        result = a->draw(w);
    return result;
}

void AreaDialogClose(WinRecord *w)
{
    DLG_WindowClosed(w);
    AreaDialog *a = FindAreaDialog(w);
    if (a == nullptr)
        return;
    // Taken out before the erase, which makes the entry invalid. The entry is gone before the
    // view's close runs, so no saved callbacks remain for a window that is no longer there.
    void (*close)(WinRecord *) = a->close;
    g_areaDialogs.erase(g_areaDialogs.begin() + (a - g_areaDialogs.data()));
    if (close != nullptr)
        close(w);
}

} // namespace

WinRecord *DLG_OpenAreaWindow(int area)
{
    DialogDefinition *d = g_reg.current;
    if (d == nullptr)
        return nullptr;
    WinRecord *w = WIN_Create(DLG_WF_AREA, 0, 1, 0, 0, 0);
    if (w == nullptr)
        return nullptr;
    Attach(w, d);
    WIN_AreaInitView(area, w);
    // The order matters: the view has been set up, its callbacks are saved, and only then are they
    // replaced. Saved later, AreaDialogDraw would find itself as the view's draw and call itself
    // without end.
    g_areaDialogs.push_back({w, w->cb.draw, w->cb.close});
    w->cb.draw = AreaDialogDraw;
    w->cb.close = AreaDialogClose;
    // Set again although Attach did so, because the view was initialised in between.
    w->cb.windowHook = DLG_CloseRequest;
    if (d->title != nullptr)
        STR_CopyBounded(w->headerCommand, d->title, sizeof w->headerCommand);
    WIN_MeasureElements(w);
    w->elementRows = w->contentHeight;
    SetIcon(w, d);
    SetName(w, d);
    WIN_OpenWindow();
    return w;
}

namespace {

// Runs an action of the definition (CLOSE, a command UPDATE) with the
// definition addressed.
void RunDefinitionAction(DialogDefinition *d, const uint8_t *action, void (*done)(void *))
{
    // Addressed first, so that dialog commands in the action work on this definition.
    Assign(g_reg.addressed, d);
    ActionRecord record = ActionRecord::Get(action);
    if (record.kind == ActionRecord::kBlock) {
        SCM_RunScriptText(record.text, record.lines, record.length, done, done != nullptr ? d : nullptr);
        // The completion callback lets this reference go.
        if (done != nullptr)
            DLG_Hold(d);
        return;
    }
    WIN_ExecInWindowMode(record.text);
}

} // namespace

// Answers 1 if the dialog has no CLOSE action. Otherwise the action runs in place of the closing
// and the answer is 0.
int DLG_CloseRequest(WinRecord *w)
{
    DialogDefinition *d = w != nullptr ? w->dialog : nullptr;
    if (d == nullptr || d->closeAction == nullptr)
        return 1;
    RunDefinitionAction(d, d->closeAction, nullptr);
    return 0;
}

void DLG_WindowClosed(WinRecord *w)
{
    DialogDefinition *d = w != nullptr ? w->dialog : nullptr;
    if (d == nullptr)
        return;
    // Cleared first, so a second call for the same window returns early and cannot release the
    // reference twice.
    w->dialog = nullptr;
    w->elements = nullptr;
    if (d->openWindows > 0)
        --d->openWindows;
    if (d->window == w)
        d->window = nullptr;
    // The registers may give up their references here, but the window's own is still held, so d
    // stays valid down to the release at the end.
    if (!w->dialogProgram && d->openWindows == 0) {
        // Nobody can address it any more: let the registers go.
        if (g_reg.addressed == d)
            Assign(g_reg.addressed, nullptr);
        if (g_reg.pending == d)
            Assign(g_reg.pending, nullptr);
        // A definition that has meanwhile become the loaded program stays current.
        if (g_reg.current == d && g_reg.loaded != d)
            Assign(g_reg.current, nullptr);
    }
    DLG_Release(d);
}

int DLG_DrawDialogWindow(WinRecord *w)
{
    DialogDefinition *d = w->dialog;
    // Drawing only notes that an update is due; DLG_RunPendingAction runs it later. There is room
    // for one at a time: while another is pending or this one still runs, nothing is noted, and a
    // later draw tries again.
    if (d != nullptr && d->updateAction != nullptr && d->updateRunning == 0 && g_reg.pending == nullptr &&
        OS_TimeReached(d->updateDue)) {
        bool command = ActionRecord::Get(d->updateAction).kind != ActionRecord::kBlock;
        // A command update is held back while the halt state is not 0; a block is noted all the
        // same.
        if (!(command && PBREAK_GetHaltState() != 0))
            Assign(g_reg.pending, d);
    }
    return DLG_UpdateWindow(w);
}

void DLG_UpdateDone(void *definition)
{
    auto *d = static_cast<DialogDefinition *>(definition);
    if (d == nullptr)
        return;
    if (d->openWindows != 0) {
        d->updateRunning = 0;
        // The interval counts from the end of the action, not from its start: done at 5000 with an
        // interval of 1000, the next update is due at 6000.
        d->updateDue = DLG_NowMs() + d->updateInterval;
    }
    DLG_Release(d);
}

namespace {

void RunUpdate(uint64_t arg)
{
    auto *d = reinterpret_cast<DialogDefinition *>(static_cast<uintptr_t>(arg));
    // Stays set for a block after this function returns, until DLG_UpdateDone clears it, so that
    // draws in the meantime do not start the update again.
    d->updateRunning = 1;
    if (ActionRecord::Get(d->updateAction).kind == ActionRecord::kBlock) {
        RunDefinitionAction(d, d->updateAction, DLG_UpdateDone);
        PBREAK_StepIfHalted();
        return;
    }
    // The action is not null here: only DLG_DrawDialogWindow fills the pending register, after
    // checking it. A command has finished when this call returns, so the next update is set right
    // below, without the callback.
    CBF_ExecuteString(ActionRecord::Get(d->updateAction).text);
    d->updateRunning = 0;
    d->updateDue = DLG_NowMs() + d->updateInterval;
}

} // namespace

void DLG_RunPendingAction()
{
    DialogDefinition *d = g_reg.pending;
    if (d == nullptr)
        return;
    // The pending register's reference is given up before the action runs, and the action may
    // close the dialog's window. This reference keeps d valid for the lines after the call.
    DLG_Hold(d);
    Assign(g_reg.addressed, d);
    Assign(g_reg.pending, nullptr);
    // An error leaves RunUpdate before it can reset the running mark. Without the reset here the
    // mark would stay set, and DLG_DrawDialogWindow would not note another update for this dialog.
    if (CBF_CallWithErrorTrap(RunUpdate, uint64_t(reinterpret_cast<uintptr_t>(d))) == 0) {
        d->updateRunning = 0;
        d->updateDue = DLG_NowMs() + d->updateInterval;
    }
    DLG_Release(d);
}
