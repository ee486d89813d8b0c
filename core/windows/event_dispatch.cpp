// Input dispatch: the current event of the queue goes to the command line,
// a window, the window list or the host-dialog answer. Handlers read their
// payload from the pending words and drop it before they act.
#include "core/windows/win.h"

#include "core/dialogs/menu.h"
#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/history.h"
#include "core/interp/host.h"
#include "core/interp/os.h"
#include "core/interp/str.h"
#include "core/windows/dsp.h"
#include "help/help.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

uint32_t WIN_BurstEnd = 0;
char WIN_InputText[WIN_TEXT_BUFFER];
char WIN_DropText[WIN_TEXT_BUFFER];
char WIN_FindText[WIN_FIND_TEXT];
char WIN_ReplaceText[WIN_FIND_TEXT];
bool WIN_UserInputSeen = false;
int WIN_LastCommandKind = -1;
uint32_t WIN_OrderGeneration = 0;
WinRecord *WIN_DropTarget = nullptr;
WinFramePlacement WIN_FramePlacement;
int (*WIN_RunScriptTextHook)(const char *text, int start, int length) = nullptr;

namespace {

// Bytes of the command-line text buffer the host may fill.
constexpr int kCommandTextMax = 4198;
// A message older than this is cleared by the next input.
constexpr uint32_t kMessageAgeMs = 1000;
// Interactive burst after each dispatch, in which remote-API events go first.
constexpr uint32_t kBurstMs = 500;
// The 0x6225 kind that runs a script text.
constexpr int kScriptTextKind = 8;
// The host's colour-chooser answer: {u8 index, u32 red, u32 green, u32 blue},
// 13 bytes (the event pads the text to an even length).
constexpr int kColourAnswerBytes = 13;

// The pending word i after the current event.
uint16_t Word(int i)
{
    return WIN_EventQueue.words[2 + i];
}

int16_t Signed(int i)
{
    return int16_t(Word(i));
}

// Payload words of the current event (its length without the code word).
int PayloadWords()
{
    int len = WIN_EventLength(&WIN_EventQueue.words[1]);
    return len > 0 ? len - 1 : 0;
}

// Copies an n-byte text that starts at pending word i, limited to the buffer.
void UnpackAt(char *target, int i, int n, int capacity)
{
    int available = std::max(0, WIN_EventQueue.count - 2 - i) * 2;
    n = std::clamp(n, 0, std::min(capacity - 1, available));
    WIN_UnpackEventString(target, &WIN_EventQueue.words[2 + i], n);
}

// The text of a drop or find event: a differing text clears the alternative
// clipboard copy.
void TakeDropText(int i, int n)
{
    UnpackAt(WIN_DropText, i, n, WIN_TEXT_BUFFER);
    if (std::strcmp(WIN_DropText, DSP_ClipboardText()) != 0)
        DSP_ClearAlternativeClipboard();
}

// --- Command line (0x6202) ---------------------------------------------------

void SubmitTyped()
{
    CBF_SubmitTypedLine();
}

void CommandLineEvent()
{
    int n = Word(0);
    int cursor = Word(1) & 0x0FFF;
    int kindWord = Word(2);
    int kind = kindWord & 0x7FFF;
    CBF_MakeCommandLineOwner();
    MSG_ClearIf(MSG_TYPE_INFO);
    static char text[WIN_TEXT_BUFFER];
    if (kind == 5 || kind == 6)
        UnpackAt(WIN_DropText, 3, std::min(n, kCommandTextMax), WIN_TEXT_BUFFER);
    else
        UnpackAt(text, 3, std::min(n, kCommandTextMax), WIN_TEXT_BUFFER);
    WIN_DropEventWords(PayloadWords());
    WIN_PendingGlobalFlags |= 0x4000;

    switch (kind) {
    case 0:
    case 4:
        if (kind == 0)
            HIST_RecallReset();
        if (text[0] == '\0' && (WIN_PrefillActive() && (kind == 4 || WIN_OverlayPending()))) {
            WIN_RestoreCommandLine();
            WIN_Selection.handler = nullptr;
            WIN_CancelOverlay();
        }
        {
            const bool replacing = WIN_OverlayPending();
            CBF_SetTypedText(text, cursor + CBF_PromptLength());
            SubmitTyped();
            if (replacing)
                WIN_FinishReplacement();
        }
        break;
    case 1:
        MSG_ClearIf(0x1);
        WIN_ForgetRowCaches();
        WIN_ClearAllMarks();
        CBF_SetTypedText(text, cursor + CBF_PromptLength());
        SubmitTyped();
        if (!CBF_ErrorFlag() && WIN_PrefillActive()) {
            WIN_RestoreCommandLine();
            WIN_Selection.handler = nullptr;
        }
        break;
    case 2:
    case 3: {
        // The recalled line replaces the text; with nothing to recall the
        // line stays as typed.
        const char *line = kind == 2 ? HIST_RecallOlder(text) : HIST_RecallNewer();
        CBF_SetTypedText(text, cursor + CBF_PromptLength());
        if (line != nullptr)
            CBF_SetCommandText(line);
        break;
    }
    case 5:
        CBF_DropOnCommandLine(WIN_DropText, true);
        break;
    case 7:
    case 8:
    {
        // A press right after another one cycles the candidates, unless the
        // line was edited in between (the host does not report edits). The
        // line is parsed as typed so that the word at the cursor has its
        // context.
        const bool continued = (WIN_LastCommandKind == 7 || WIN_LastCommandKind == 8) &&
                               std::strcmp(text, CBF_TypedText()) == 0;
        CBF_SetCommandText(text);
        CBF_CompleteWord(kind - 7, continued ? 1 : 0);
        break;
    }
    case 6: {
        std::string joined = std::string(CBF_TypedText()) + WIN_DropText;
        CBF_SetTypedText(joined.c_str(), -1);
        CBF_UpdateCommandLine();
        break;
    }
    default:
        if (kind >= 256) {
            CBF_InputRecord *cl = CBF_CommandLineRecord();
            if (CBF_ExecuteSoftkey(kind - 256, cl->slots, cl->slotCount) == 2 && WIN_PrefillActive()) {
                WIN_RestoreCommandLine();
                WIN_Selection.handler = nullptr;
            }
        }
        break;
    }
    if (kindWord & 0x8000)
        MSG_ShowWarning("Too much data entered in command line.");
    WIN_LastCommandKind = kind;
}

// --- Window events ------------------------------------------------------------

void CloseRequest()
{
    WinRecord *w = WIN_BySlot(Word(0));
    WIN_DropEventWords(PayloadWords());
    if (w == nullptr)
        return;
    if (w->cb.windowHook == nullptr || w->cb.windowHook(w) != 0)
        WIN_Close(w);
    WIN_Current = nullptr;
}

void ScrollEvent()
{
    int slot = Word(0), code = Word(1);
    int value = Signed(2);
    WIN_DropEventWords(PayloadWords());
    // A fast thumb drag arrives as a run of events: only the last value counts.
    if (code == 49 || code == 50) {
        while (Word(0) == 0x6204 && Word(1) == slot && Word(2) == code) {
            value = Signed(3);
            WIN_DropEventWords(4);
        }
    }
    CBF_MakeCommandLineOwner();
    WIN_ScrollBarEvent(slot, code, value);
}

void HeaderSplit()
{
    int slot = Word(0), which = Word(1), value = Signed(2);
    WIN_DropEventWords(PayloadWords());
    WIN_SetHeaderSplit(slot, which, value);
}

void SoftkeyPage()
{
    CBF_SetSoftkeyPage(WIN_CurrentEvent() == 0x6206 ? Word(2) : Word(0));
    CBF_MakeCommandLineOwner();
    CBF_RefreshPrompt();
    CBF_SetCursorToEnd();
    CBF_UpdateCommandLine();
}

void SystemMenu()
{
    int slot = Word(0), action = Signed(1);
    WIN_DropEventWords(PayloadWords());
    WIN_SystemMenuAction(slot, action);
}

// Items of a window's button row carry this bit; without it an element-list
// window's item is an element.
constexpr int kButtonRowBit = 0x8000;
// The row's status button (id 1023) stands for the first trailing entry
// that has an argument.
constexpr int kStatusButtonItem = 0xFF;
// The trailing entries of a button table (status fields and bars).
constexpr uint32_t kTrailingEntry = 16;

// Runs a button of the window's own table: its callback with its argument,
// else its command text as typed in the window.
void RunOwnButton(WinRecord *w, const CmdEntry *e)
{
    MSG_ClearIf(1);
    WIN_Current = w;
    if (e->handler != nullptr) {
        e->handler(CBF_ArgValue(e));
        return;
    }
    if (e->shortName != nullptr)
        WIN_ExecInWindowMode(e->shortName);
}

// What button `n` of a window's row stands for: an entry of its own table
// or one of the user's BUTTONS items.
struct RowButton {
    const CmdEntry *own = nullptr;
    MenuNode *user = nullptr;
};

// Button `n` of the window's row: the buttons of its own table are counted
// as the row was sent (hidden ones are not shown and not counted), the user's
// BUTTONS entries after them (directives not counted).
RowButton FindRowButton(WinRecord *w, int n)
{
    const CmdEntry *e = w->buttonTable;
    if (n == kStatusButtonItem) {
        for (; e != nullptr && e->kindFlags != 0 && e->kindFlags != kTrailingEntry; ++e) {
        }
        for (; e != nullptr && e->kindFlags == kTrailingEntry; ++e)
            if (e->arg.num != 0)
                return {.own = e};
        return {};
    }
    for (; e != nullptr && e->kindFlags != 0 && e->kindFlags != kTrailingEntry; ++e) {
        if (e->kindFlags & CMD_F_HIDDEN)
            continue;
        if (n-- == 0)
            return {.own = e};
    }
    for (MenuNode *node = MENU_FindWindowButtons(w, nullptr); node != nullptr && node->kind != 0; node = node->next) {
        if (node->kind == MENU_K_DIRECTIVE)
            continue;
        if (n-- == 0)
            return {.user = node};
    }
    return {};
}

void RunWindowButton(WinRecord *w, int n)
{
    const RowButton b = FindRowButton(w, n);
    if (b.own != nullptr) {
        RunOwnButton(w, b.own);
    } else if (b.user != nullptr) {
        WIN_Current = w;
        MENU_ExecuteItem(b.user);
    }
}

void WindowButton()
{
    WinRecord *w = WIN_BySlot(Word(0));
    int item = Word(1);
    WIN_DropEventWords(PayloadWords());
    if (w == nullptr)
        return;
    if (w->elements != nullptr && (item & kButtonRowBit) == 0) {
        w->updateFlags |= WIN_UPD_PARTS;
        w->elementIndex = item;
        WIN_Current = w;
        w->cb.event(w, WIN_EV_ELEMENT_CLICK);
        return;
    }
    RunWindowButton(w, item & ~kButtonRowBit);
}

void MouseEvent()
{
    int slot = Word(0), action = Word(1), x = Signed(2), y = Signed(3);
    WIN_DropEventWords(PayloadWords());
    WIN_HandleMouse(slot, action, x, y);
}

void HostDialogResult()
{
    // {kind << 8 | n, 0, data}: the answer word or the text follows the zero word.
    int kind = Word(0) >> 8;
    int n = Word(0) & 0xFF;
    uint16_t answer = Word(2);
    UnpackAt(WIN_InputText, 2, n, WIN_TEXT_BUFFER);
    WIN_DropEventWords(PayloadWords());
    DSP_SyncWithHost();
    void (*callback)(int) = DSP_TakeDialogCallback();
    switch (kind) {
    case 1:
    case 2:
    case 8:
    case 11:
    case 18:
        FILE_DialogResult(WIN_InputText);
        break;
    case 3:
    case 6:
    case 7:
    case 9:
        // Help on a question with a topic: the topic opens and the question
        // is asked again.
        if (const char *key = DSP_HostBoxHelpKey(); key != nullptr && answer == DSP_DIALOG_HELP &&
                                                    (kind == 3 || kind == 6)) {
            const std::string topic = key;
            HELP_ResolveHelpKey(2, 0, topic.c_str());
            if (DSP_AskHostBoxAgain())
                break;
        }
        DSP_HostBoxAnswered();
        if (callback != nullptr)
            callback(answer);
        break;
    case 10:
        if (WIN_InputText[0] != '\0')
            ERR_ShowFatal(WIN_InputText);
        if (callback != nullptr)
            callback(WIN_InputText[0] == '\0' ? 1 : 0);
        break;
    case 4:
        if (n >= kColourAnswerBytes) {
            const auto *b = reinterpret_cast<const uint8_t *>(WIN_InputText);
            SETUP_HostColour(b[0], HOST_GetU32(b + 1), HOST_GetU32(b + 5), HOST_GetU32(b + 9));
        }
        break;
    case 5:
        // The print dialog's answer bytes stay in the input text.
        if (callback != nullptr)
            callback(n);
        break;
    default:
        break;
    }
}

void TextEntered()
{
    WinRecord *w = WIN_BySlot(Word(0));
    UnpackAt(WIN_InputText, 2, Word(1), WIN_TEXT_BUFFER);
    WIN_DropEventWords(PayloadWords());
    WIN_PendingGlobalFlags |= 0x4000;
    if (w == nullptr)
        return;
    WIN_Current = w;
    w->cb.event(w, 115);
}

void WindowOrder()
{
    int count = Word(0);
    int named = 0;
    std::vector<WinRecord *> order;
    for (int r = 0; r < count; ++r) {
        int at = 1 + 8 * r;
        WinRecord *w = WIN_BySlot(Word(at));
        if (w == nullptr)
            continue;
        ++named;
        w->pixelX = Signed(at + 2);
        w->pixelY = Signed(at + 3);
        w->view.posX = w->pixelX / std::max(1, DSP_CellWidth[0]);
        w->view.posY = w->pixelY / std::max(1, DSP_CellHeight[0]);
        order.push_back(w);
    }
    WIN_DropEventWords(PayloadWords());
    if (named == count && count == WIN_Count())
        WIN_SetListOrder(order.data(), count);
    WIN_SortWindowList();
    ++WIN_OrderGeneration;
}

void WindowInputLine()
{
    WinRecord *w = WIN_BySlot(Word(0));
    int n = Word(1), column = Word(2), kind = Word(3), value = Signed(4);
    if (kind != 4)
        UnpackAt(WIN_InputText, 5, n, WIN_TEXT_BUFFER);
    WIN_DropEventWords(PayloadWords());
    if (w == nullptr)
        return;
    WIN_Current = w;
    // An editor's control says where its caret is before its soft button
    // or its line is acted on.
    if ((kind == 2 || kind == 3) && w->cb.inputLine != nullptr)
        w->cb.inputLine(w, WIN_InputText, column, kind, value);
    if (kind == 1 && w->elements != nullptr) {
        w->updateFlags |= WIN_UPD_PARTS;
        w->elementIndex = value;
        w->cb.event(w, WIN_EV_ELEMENT_CLICK);
        return;
    }
    // A button of the window's soft-button row (kind 4, or 3 from an
    // editor window) runs that slot of the window's softkey table: a button
    // entry runs as it stands, other entries through the window's line.
    if ((kind == 3 || kind == 4) && w->inputRecord != nullptr) {
        CBF_InputRecord *in = w->inputRecord;
        const int count = std::clamp(in->slotCount, 0, CBF_SOFTKEY_SLOTS);
        // The page the row shows (the screen update fills it the same way).
        CBF_FillSoftkeyPage(in->publishedTop, in->publishedBase, in->slots, count);
        CmdEntry *e = value >= 0 && value < count ? in->slots[value] : nullptr;
        if (e != nullptr && e->kindFlags == CMD_BUTTON) {
            MSG_ClearIf(1);
            if (e->handler != nullptr)
                e->handler(CBF_ArgValue(e));
            else if (e->shortName != nullptr)
                WIN_ExecInWindowMode(e->shortName);
        } else if (e != nullptr) {
            CBF_UseWindowParseStack(in);
            CBF_ExecuteSoftkey(value, in->slots, count);
        }
        WIN_ForgetRowCaches();
        return;
    }
    WIN_CallInputOwner(w);
}

// The resize was applied on arrival; an element-list window would lay its
// dialog out again here.
void WindowResized() {}

void FindAndView()
{
    WinRecord *w = WIN_BySlot(Word(0));
    int kind = Word(1) & 0xFF;
    int lengths = Word(2);
    if (kind == 7) {
        if (lengths >= 1 && lengths <= kCommandTextMax)
            TakeDropText(3, lengths);
    } else if ((lengths & 0xFF) != 0) {
        int f = lengths & 0xFF, r = lengths >> 8;
        static char both[2 * WIN_FIND_TEXT + 2];
        UnpackAt(both, 3, f + r, int(sizeof both));
        STR_CopyBounded(WIN_FindText, both, size_t(f) + 1);
        STR_CopyBounded(WIN_ReplaceText, both + f, size_t(r) + 1);
    }
    WIN_DropEventWords(PayloadWords());
    if (w == nullptr)
        return;
    WIN_Current = w;
    // Flags: 256 upwards, 512 match case, 2048 the host searched its edit
    // control already, 4096 and found the text there.
    const int flags = Word(1);
    switch (kind) {
    case 4: WIN_SaveView(); break;
    case 5: WIN_RestoreView(); break;
    case 8: WIN_RestoreOpenedView(w); break;
    case 9: WIN_RestoreSelectionView(w); break;
    case 7: break; // a paste: the drop text above
    default:
        // Find, and Replace and Replace all too: the core finds, and the
        // window kinds' own code does any replacing.
        WIN_FindRequest((flags >> 8) & 1, (flags & 0x200) != 0, (flags & 0x800) != 0, (flags >> 12) & 1);
        break;
    }
}

// The frame was closed: a quit as typed, its quit script run again.
void QuitRequest()
{
    COM_ClearQuitDoMark();
    COM_Quit(0);
}

void Resynchronise()
{
    DSP_SyncWithHost();
    DSP_ResetDisplay();
    DSP_SyncWithHost();
    WIN_RedrawAll();
}

void TextDropped()
{
    int slotWord = Word(0);
    WinRecord *w = WIN_BySlot(slotWord & 0x7FFF);
    int x = Signed(1), y = Signed(2), n = Word(3);
    TakeDropText(4, n);
    WIN_DropEventWords(PayloadWords());
    if (w == nullptr)
        return;
    WIN_PointAtPixel(w, x, y);
    WIN_DropTarget = w;
    WIN_Current = w;
    w->cb.event(w, (slotWord & 0x8000) ? 118 : 106);
}

void FramePlacement()
{
    WIN_FramePlacement.state = Word(0);
    for (int i = 0; i < 4; ++i)
        WIN_FramePlacement.values[i] = Signed(1 + i);
    WIN_DropEventWords(PayloadWords());
}

void ClearMarks()
{
    WIN_ClearAllMarks();
}

void ColumnBorder()
{
    int slot = Word(0), column = Word(1), position = Signed(2);
    WIN_DropEventWords(PayloadWords());
    WIN_SetColumnWidth(slot, column, position);
}

void FatalText()
{
    UnpackAt(WIN_InputText, 1, Word(0) & 0xFF, WIN_TEXT_BUFFER);
    WIN_DropEventWords(PayloadWords());
    ERR_ShowFatal(WIN_InputText);
}

void ScriptText()
{
    int start = Word(1), kind = Word(2);
    uint64_t handle = 0;
    for (int i = 0; i < 4; ++i)
        handle |= uint64_t(Word(3 + i)) << (16 * i);
    WIN_DropEventWords(PayloadWords());
    if (kind != kScriptTextKind)
        return;
    const std::string *text = WIN_FindScriptText(handle);
    if (text == nullptr || WIN_RunScriptTextHook == nullptr)
        return;
    // The text and its length come from the core's own table, never from
    // the event.
    struct Call {
        const std::string *text;
        int start;
    } call{text, start};
    CBF_CallWithErrorTrap(
        [](uint64_t arg) {
            const Call *c = reinterpret_cast<const Call *>(arg);
            WIN_RunScriptTextHook(c->text->c_str(), c->start, int(c->text->size()));
        },
        reinterpret_cast<uint64_t>(&call));
}

// Context help in the host's command-selection mode: an identifier from
// 0x4200 on names a menu or toolbar item, those below it the fixed parts of
// the main window and the commands of its menus.
void ElementHelp()
{
    const uint16_t element = Word(0);
    WIN_DropEventWords(PayloadWords());
    if (element < 0x4200) {
        HELP_AreaHelp(element);
        return;
    }
    HELP_ItemHelp(MENU_FindItemById(element - 0x4200u));
}

// Help on what the user picked in a window (slot -1: the command line):
// softkeys from item 256 on, elements of an element-list window, else the
// buttons of its row, found as a press on them would find them.
void PickHelp()
{
    const int slot = Signed(0);
    const int item = Word(1);
    WIN_DropEventWords(PayloadWords());
    WinRecord *w = slot == -1 ? nullptr : WIN_BySlot(slot);
    if (slot != -1 && w == nullptr)
        return;
    if ((item & kButtonRowBit) == 0 && item >= 256) {
        CBF_InputRecord *in = w == nullptr ? CBF_CommandLineRecord() : w->inputRecord;
        if (in == nullptr)
            return;
        const int count = std::clamp(in->slotCount, 0, CBF_SOFTKEY_SLOTS);
        const int index = item - 256;
        CmdEntry *e = index < count ? in->slots[index] : nullptr;
        if (e == nullptr)
            return;
        const uint32_t kind = CBF_Kind(e);
        if (kind == CMD_INCLUDE || kind == CMD_OTHER || kind == CMD_PREVIOUS) {
            // A level of further softkeys opens; the pick goes on there.
            if (w != nullptr)
                CBF_UseWindowParseStack(in);
            CBF_ExecuteSoftkey(index, in->slots, count);
            DSP_EnterPickMode();
            return;
        }
        HELP_ContextHelp(e);
        return;
    }
    if (w == nullptr)
        return;
    if (w->elements != nullptr && (item & kButtonRowBit) == 0) {
        HELP_ElementHelp(w, WIN_ElementAtIndex(w, item));
        return;
    }
    int n = item & ~kButtonRowBit;
    for (const CmdEntry *e = w->buttonTable; e != nullptr && e->kindFlags != 0; ++e)
        if (n-- == 0) {
            HELP_EntryHelp(e);
            return;
        }
    for (MenuNode *node = MENU_FindWindowButtons(w, nullptr); node != nullptr && node->kind != 0; node = node->next) {
        if (node->kind == MENU_K_DIRECTIVE)
            continue;
        if (n-- == 0) {
            HELP_ItemHelp(node);
            return;
        }
    }
}

void MessageHelp()
{
    WIN_DropEventWords(PayloadWords());
    HELP_MessageLineHelp();
}

void FollowHelpPopup()
{
    WIN_DropEventWords(PayloadWords());
    HELP_FollowPopup();
}

// A click on the status line: the mode's field callbacks or the pages menu.
void StatusFieldClick()
{
    const int code = Word(0);
    WIN_DropEventWords(PayloadWords());
    DEVMOD_StatusFieldEvent(code);
}

enum class After { End, TakeNextWindowEvent };

struct EventHandler {
    uint16_t code;
    void (*handle)();
    After after;
};

const EventHandler kHandlers[] = {
    {.code = 0x6202, .handle = CommandLineEvent, .after = After::End},
    {.code = 0x6203, .handle = CloseRequest, .after = After::End},
    {.code = 0x6204, .handle = ScrollEvent, .after = After::End},
    {.code = 0x6205, .handle = HeaderSplit, .after = After::End},
    {.code = 0x6206, .handle = SoftkeyPage, .after = After::TakeNextWindowEvent},
    {.code = 0x6208, .handle = SystemMenu, .after = After::End},
    {.code = 0x620A, .handle = WindowButton, .after = After::End},
    {.code = 0x620B, .handle = MouseEvent, .after = After::End},
    {.code = 0x620C, .handle = HostDialogResult, .after = After::End},
    {.code = 0x620E, .handle = TextEntered, .after = After::End},
    {.code = 0x6210, .handle = WindowOrder, .after = After::End},
    {.code = 0x6211, .handle = WindowInputLine, .after = After::End},
    {.code = 0x6212, .handle = WindowResized, .after = After::TakeNextWindowEvent},
    {.code = 0x6213, .handle = FindAndView, .after = After::End},
    {.code = 0x6214, .handle = MessageHelp, .after = After::End},
    {.code = 0x6215, .handle = QuitRequest, .after = After::End},
    {.code = 0x6217, .handle = Resynchronise, .after = After::End},
    {.code = 0x6218, .handle = TextDropped, .after = After::End},
    {.code = 0x621A, .handle = FramePlacement, .after = After::End},
    {.code = 0x621B, .handle = ClearMarks, .after = After::End},
    {.code = 0x621C, .handle = ElementHelp, .after = After::End},
    {.code = 0x621D, .handle = PickHelp, .after = After::End},
    {.code = 0x621E, .handle = FollowHelpPopup, .after = After::End},
    {.code = 0x6221, .handle = ColumnBorder, .after = After::End},
    {.code = 0x6222, .handle = FatalText, .after = After::End},
    {.code = 0x6223, .handle = StatusFieldClick, .after = After::End},
    {.code = 0x6224, .handle = SoftkeyPage, .after = After::TakeNextWindowEvent},
    {.code = 0x6225, .handle = ScriptText, .after = After::End},
};

const EventHandler *FindHandler(uint16_t code)
{
    for (const auto &h : kHandlers)
        if (h.code == code)
            return &h;
    return nullptr;
}

// Events that leave the message line as it is.
bool KeepsMessage(uint16_t code)
{
    return code == 0x6201 || code == 0x6210 || code == 0x6214 || code == 0x621A;
}

} // namespace

int WIN_DispatchEvent()
{
    CBF_MakeCommandLineOwner();
    WIN_BurstEnd = OS_GetTicks() + kBurstMs;
    uint16_t code = WIN_CurrentEvent();
    if (code != WIN_EV_NONE) {
        WIN_UserInputSeen = true;
        if (!KeepsMessage(code) && OS_GetTicks() - MSG_Line.shownTick > kMessageAgeMs)
            MSG_ClearIf(0x50);
    }
    if (code >= WIN_EV_FIRST_WINDOW && code <= WIN_EV_LAST_WINDOW) {
        for (;;) {
            const EventHandler *h = FindHandler(WIN_CurrentEvent());
            if (h == nullptr)
                return 0; // an unused code: the main loop's own handling
            // An event whose payload is not all there (a length word that
            // names more than the queue holds) is dropped with what came.
            int pending = WIN_EventQueue.count - 2;
            if (PayloadWords() > pending) {
                WIN_DropEventWords(pending);
                return 1;
            }

            int payload = PayloadWords();
            h->handle();
            if (h->after == After::End)
                return 1;
            // The handler left its payload: drop it and go on with the next
            // window event of the burst.
            if (WIN_DropAndTakeIfWindowEvent(payload, WIN_EV_FIRST_WINDOW, WIN_EV_LAST_WINDOW) == 0)
                return 1;
        }
    }
    if (code >= 0x4100 && code <= 0x4115) {
        WIN_SelectPageEvent(code - 0x4100);
        return 1;
    }
    return 0;
}

void WIN_UnpackEventString(char *target, const uint16_t *words, int n)
{
    for (int i = 0; i < n; ++i)
        target[i] = char((words[i / 2] >> (8 * (i % 2))) & 0xFF);
    target[std::max(n, 0)] = '\0';
}

int WIN_ExecInWindowMode(const char *text)
{
    if (WIN_Current == nullptr)
        return 0;
    WIN_Current->updateFlags |= WIN_UPD_CONTENT;
    if (std::strlen(CBF_Prompt()) + std::strlen(text) >= WIN_TEXT_BUFFER) {
        CBF_ReportLineTooLong();
        return 0;
    }
    return CBF_ExecuteString(text);
}

bool WIN_IsStopButton(int slot, int item)
{
    if ((item & kButtonRowBit) == 0)
        return false;
    WinRecord *w = WIN_BySlot(slot);
    if (w == nullptr)
        return false;
    const RowButton b = FindRowButton(w, item & ~kButtonRowBit);
    return b.own != nullptr && b.own->shortName != nullptr && std::strcmp(b.own->shortName, "STOP") == 0;
}

// --- Script texts the host may ask to run (event 0x6225) -------------------------

namespace {

struct ScriptTextSlot {
    std::string text;
    uint32_t generation = 0;
    bool used = false;
};

std::vector<ScriptTextSlot> g_scriptTexts;

} // namespace

uint64_t WIN_RegisterScriptText(const char *text)
{
    size_t i = 0;
    while (i < g_scriptTexts.size() && g_scriptTexts[i].used)
        ++i;
    if (i == g_scriptTexts.size())
        g_scriptTexts.emplace_back();
    ScriptTextSlot &slot = g_scriptTexts[i];
    slot.text = text;
    slot.used = true;
    ++slot.generation;
    return uint64_t(slot.generation) << 32 | uint64_t(i + 1);
}

void WIN_ReleaseScriptText(uint64_t handle)
{
    size_t i = size_t(handle & 0xFFFFFFFFu);
    if (i == 0 || i > g_scriptTexts.size())
        return;
    ScriptTextSlot &slot = g_scriptTexts[i - 1];
    if (slot.used && slot.generation == uint32_t(handle >> 32)) {
        slot.used = false;
        slot.text.clear();
    }
}

const std::string *WIN_FindScriptText(uint64_t handle)
{
    size_t i = size_t(handle & 0xFFFFFFFFu);
    if (i == 0 || i > g_scriptTexts.size())
        return nullptr;
    const ScriptTextSlot &slot = g_scriptTexts[i - 1];
    if (!slot.used || slot.generation != uint32_t(handle >> 32))
        return nullptr;
    return &slot.text;
}
