// The EDIT commands (open, list, save, reload, close and drop buffers), the
// EDIT.List window, the changed-on-disk check and the save questions asked
// before the program quits or a window closes.
#include "tools/edit.h"
#include "tools/edit_lines.h"

#include "core/interp/cbf.h"
#include "core/interp/com.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/hooks.h"
#include "core/interp/host.h"
#include "core/interp/str.h"
#include "core/values/par.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The tag of the editor's question boxes: "EDIT", first character highest.
constexpr uint32_t kQuestionTag = 0x45444954;
constexpr int kSaveQuestionKind = 3;
constexpr int kReloadQuestionKind = 6;
// The help topics of the save question and of the reload question.
constexpr const char *kSaveQuestionTopic = "@(=)_EDIT_ABORT";
constexpr const char *kReloadQuestionTopic = "@(=)_EDIT_CONS";
// Answers of a question box.
constexpr int kAnswerCancel = 1;
constexpr int kAnswerFirst = 2;  // "  Quit   "
constexpr int kAnswerSecond = 3; // "  Save   " or " Reload  "
// The longest command line an external editor may be given.
constexpr size_t kExternLineMax = 1351;

// An empty name marks a free slot, so such slots are passed over before the path comparison. The
// first slot that compares equal wins; nullptr means that no buffer holds the file, and the
// callers must deal with it.
EditBuffer *FindByName(const char *name)
{
    for (int i = 0; i < EDIT_BUFFERS; ++i) {
        EditBuffer *b = EDIT_Buffer(i);
        if (b->name[0] != '\0' && FILE_ComparePaths(b->name, name) == 0)
            return b;
    }
    return nullptr;
}

std::string Quoted(const char *name)
{
    std::string q;
    if (!EDIT_QuoteFileName(name, q))
        ERR_Abort("##file_errsyntax");
    return q;
}

// The change stamp of a file by name, 0 when it does not open.
uint64_t FileTime(const char *name)
{
    const FileHandle stream = FILE_Open(name, FILE_READ);
    if (stream == -1)
        return 0;
    const uint64_t t = FILE_ChangeStamp(stream);
    FILE_Close(stream);
    return t;
}

// ---- The questions ----------------------------------------------------------------------

enum class Asking { None, Quit, Abort, Close, Reload };
// The one question that may be waiting for its answer. It keeps the buffer's name and not a
// pointer, because the slot may hold something else by the time the answer comes. The window is
// set for Close alone, and pseudo marks a name that begins with "(".
struct Question {
    Asking why = Asking::None;
    std::string name;
    WinRecord *window = nullptr;
    bool pseudo = false;
} g_question;

void Answer(int answer) { EDIT_AnswerQuestion(answer); }

void Ask(Asking why, const EditBuffer *b, WinRecord *w)
{
    // The record must be filled before the dialog opens, since EDIT_QuestionHelpKey in the call
    // below reads g_question.why to choose the help topic.
    g_question = Question{why, b->name, w, b->name[0] == '('};
    std::string text = std::string("The text in the file\n") + b->name;
    if (why == Asking::Reload)
        text += "  \nwas changed by another editor.\n\nDo you want to reload the file ?";
    else
        text += "  \nhas changed.\n\nDo you want to save the changes ?";
    WIN_AskViaHostDialog(text.c_str(), Answer, why == Asking::Reload ? kReloadQuestionKind : kSaveQuestionKind,
                         EDIT_QuestionHelpKey());
}

// Without a screen nobody could answer: each changed buffer is named on
// standard error and the program goes on.
bool Headless() { return DSP_HostProtocolVersion == 0; }

// EB_KEEP is set when the user chose to abort without saving; it silences the question for that
// buffer although EB_EDITED still stands. Unlike the loop that saves all buffers, this test lets
// names beginning with "(" through, so they are asked about too.
bool Unsaved(const EditBuffer *b)
{
    return b->name[0] != '\0' && (b->state & EB_EDITED) != 0 && (b->state & EB_KEEP) == 0;
}

// ---- Commands --------------------------------------------------------------------------

void ReadOptionalName(char *name, uint32_t flags)
{
    CBF_ParseFileName(name, CBF_FILE_OPTIONAL | flags | (EDIT_TextKind.fileFlags & 0xFF));
}

void SaveOne(EditBuffer *b, const char *typed)
{
    if (EDIT_SaveBuffer(b) != 1)
        ERR_Abort((std::string("!!Failed to save file ") + typed).c_str());
}

// Writes the text under the new name through a copy of the buffer record, so that a failed save
// leaves the name, stamp and state of the real buffer as they were. The buffer takes over the
// results once EDIT_SaveBuffer has returned 1. A window on the buffer is then closed and opened
// again.
void SaveAs(EditBuffer *b, const char *newName)
{
    if (std::strlen(newName) >= EDIT_NAME_SIZE)
        ERR_Abort("#edit_namelen");
    const std::string failed = std::string("!!Failed to save file as ") + newName;
    // Two buffers of one name would be two texts of one file.
    if (EditBuffer *other = FindByName(newName); other != nullptr && other != b)
        ERR_Abort(failed.c_str());
    EditBuffer copy = *b;
    STR_CopyBounded(copy.name, newName, sizeof copy.name);
    copy.readOnly = 0;
    const int saved = EDIT_SaveBuffer(&copy);
    if (saved != 1)
        ERR_Abort(failed.c_str());
    STR_CopyBounded(b->name, newName, sizeof b->name);
    b->modTime = copy.modTime;
    b->readOnly = 0;
    b->state = copy.state;
    WinRecord *holder = b->holder;
    if (holder == nullptr)
        return;
    // The window is opened again on the new name with its own command word.
    const size_t prompt = std::min<size_t>(size_t(std::max(holder->cmdPrefixLen, 0)), std::strlen(holder->headerCommand));
    // Takes the command word alone from the window's header. With a prefix length of 3 and the
    // header "B::edit old.txt", the text after the prefix is "edit old.txt" and the cut at the
    // blank leaves "edit". The clamping above turns a negative prefix into 0 and one that is too
    // long into an empty word, which becomes "EDIT".
    std::string command = holder->headerCommand + prompt;
    const size_t blank = command.find_first_of(" \t");
    if (blank != std::string::npos)
        command.resize(blank);
    if (command.empty())
        command = "EDIT";
    command += " " + Quoted(newName);
    WIN_Close(holder);
    CBF_ExecuteString(command.c_str());
}

// Without a name each buffer that stands for a file is saved; with one name that buffer is saved,
// and with a second name it is saved under that one. The arguments are parsed in full before
// CBF_IsExecuting is asked, so a pass that does not execute leaves the buffers alone.
void CmdSave(uint64_t)
{
    char name[FILE_PATH_MAX], newName[FILE_PATH_MAX];
    ReadOptionalName(name, 0);
    ReadOptionalName(newName, CBF_FILE_SECOND);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    WIN_ShowBusy();
    if (name[0] == '\0') {
        for (int i = 0; i < EDIT_BUFFERS; ++i) {
            EditBuffer *b = EDIT_Buffer(i);
            if (b->name[0] == '\0' || b->name[0] == '(')
                continue;
            EDIT_CommitPending(b);
            // A result of 1 means a reload question is now open. The loop stops there, since
            // g_question has room for one question, and the buffers after this one stay unsaved
            // until the command is given again.
            if (EDIT_CheckChangedOnDisk(b) != 0)
                return;
            EDIT_SaveBuffer(b);
        }
        return;
    }
    EditBuffer *b = FindByName(name);
    if (b == nullptr)
        ERR_Abort("#edit_notfnd");
    // The editor's pending changes have to reach the buffer before the disk check and the save, or
    // the file would be written without the latest keys.
    EDIT_CommitPending(b);
    if (EDIT_CheckChangedOnDisk(b) != 0)
        return;
    if (newName[0] == '\0')
        SaveOne(b, name);
    else
        SaveAs(b, newName);
}

// EDIT.CLOSE saves what was changed (after the changed-on-disk check) and
// drops the buffer; EDIT.QUIT drops it without saving.
void CloseBuffer(EditBuffer *b, bool save)
{
    EDIT_CommitPending(b);
    if (save && (b->state & EB_EDITED) != 0 && b->name[0] != '(') {
        if (b->readOnly != 0)
            ERR_Abort("#edit_readonly");
        if (EDIT_CheckChangedOnDisk(b) != 0)
            return;
        if (EDIT_SaveBuffer(b) != 1)
            ERR_Report((std::string("!!Failed to save file ") + b->name).c_str());
    }
    EDIT_DropBuffer(b);
}

// Shared body of CLOSE and QUIT. A name that matches no buffer is passed over without an error,
// unlike in SAVE and LOAD. With no name the loop goes through the occupied slots, including names
// that begin with "(".
void CloseOrQuit(bool save)
{
    char name[FILE_PATH_MAX];
    ReadOptionalName(name, 0);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    if (save)
        WIN_ShowBusy();
    if (name[0] != '\0') {
        if (EditBuffer *b = FindByName(name); b != nullptr)
            CloseBuffer(b, save);
        return;
    }
    for (int i = 0; i < EDIT_BUFFERS; ++i)
        if (EDIT_Buffer(i)->name[0] != '\0')
            CloseBuffer(EDIT_Buffer(i), save);
}

void CmdClose(uint64_t) { CloseOrQuit(true); }
void CmdQuit(uint64_t) { CloseOrQuit(false); }

// The holder is noted before EDIT_ReleaseHolder, and the release comes before the read because an
// editor's lines can point straight into the buffer's text. The window is refilled last, from the
// new text.
void Reload(EditBuffer *b)
{
    WinRecord *holder = b->holder;
    EDIT_ReleaseHolder(b);
    EDIT_ReadFile(b);
    ++b->version;
    if (holder != nullptr)
        EDIT_RefillWindow(holder);
}

void CmdLoad(uint64_t)
{
    char name[FILE_PATH_MAX];
    ReadOptionalName(name, 0);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    WIN_ShowBusy();
    if (name[0] != '\0') {
        EditBuffer *b = FindByName(name);
        if (b == nullptr)
            ERR_Abort("#edit_notfnd");
        Reload(b);
        return;
    }
    for (int i = 0; i < EDIT_BUFFERS; ++i)
        if (EDIT_Buffer(i)->name[0] != '\0' && EDIT_Buffer(i)->name[0] != '(')
            Reload(EDIT_Buffer(i));
}

void CmdOpen(uint64_t) { EDIT_OpenEditor(&EDIT_TextKind); }

void CmdExtern(uint64_t)
{
    char name[FILE_PATH_MAX];
    CBF_ParseFileName(name, EDIT_TextKind.fileFlags & ~uint32_t(0x4000));
    const uint32_t type = CBF_ParseNumber(" <line>  ");
    const int64_t line = (type & (PAR_HEX | PAR_INTEGER)) != 0 ? PAR_Result.value.i : 0;
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    if (SETUP_EditExtCommand.empty()) {
        CORE_Call(&CoreHooks::notifyEditRequest, static_cast<const char *>(name), uint32_t(line));
        return;
    }
    std::string command;
    if (!EDIT_ExpandExternCommand(SETUP_EditExtCommand, name, line, command))
        ERR_Abort("#cbf_linetoolong");
    OSCMD_Run(command.c_str(), 0);
}

void CmdFile(uint64_t)
{
    // The choice is made before any argument is read, because CmdExtern parses the rest of the
    // line itself.
    if (SETUP_EditExt)
        CmdExtern(0);
    else
        EDIT_OpenEditor(&EDIT_TextKind);
}

// ---- EDIT.List --------------------------------------------------------------------------

constexpr uint32_t kListFlags = 0x80009;
constexpr int kListIcon = 11;
// The low 16 bits are a column's width with its separator, and -1 ends the list. 30 + 11 + 11 + 20
// gives the 72 of kListWidth; less one separator each, the texts are 29, 10, 10 and 19 wide, and
// EDIT_ListRowText must build its rows to these same widths.
constexpr int32_t kListColumns[] = {30, int32_t(0x80000000u | 11), int32_t(0x80000000u | 11), 20, -1};
constexpr int kListWidth = 72;
int g_listClicked = -1;
WinRecord *g_listWindow = nullptr;

std::string Fit(const std::string &text, size_t width)
{
    std::string s = text.substr(0, width);
    s.resize(width, ' ');
    return s;
}

// Centres a number in 10 columns, an odd blank going to the right: 123 gets (10 - 3) / 2 = 3
// blanks before it and 4 after. Ten digits or more are returned as they are.
std::string Centred(uint64_t value)
{
    char digits[24];
    std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(value));
    const size_t n = std::strlen(digits);
    if (n >= 10)
        return digits;
    const size_t left = (10 - n) / 2;
    return std::string(left, ' ') + digits + std::string(10 - n - left, ' ');
}

int ListDraw(WinRecord *w)
{
    WIN_SelectRegion(WIN_REGION_HEADER);
    WIN_GotoXY(0, 0);
    WIN_SetAttr(0);
    WIN_PutString(Fit("file", 29).c_str());
    WIN_PrintSeparator();
    WIN_PutString("   size   ");
    WIN_PrintSeparator();
    WIN_PutString("   open   ");
    WIN_PrintSeparator();
    WIN_PutString(Fit(" edit", 19).c_str());
    WIN_PrintSeparator();
    WIN_SelectRegion(WIN_REGION_DATA);
    const int rows = std::max(0, w->view.visRows - w->view.shownRows);
    for (int r = 0; r < rows; ++r) {
        const int index = w->view.scrollY + r;
        if (index >= EDIT_BUFFERS)
            break;
        WIN_GotoXY(0, index);
        const std::string line = EDIT_ListRowText(index);
        // The fields of the row, the separators between them.
        size_t at = 0;
        for (int c = 0; c < 4; ++c) {
            const size_t width = size_t(kListColumns[c] & 0xFFFF) - 1;
            WIN_PutString(line.substr(at, width).c_str());
            WIN_PrintSeparator();
            at += width;
        }
        WIN_ClearToEol(' ');
    }
    if (WIN_Selection.window == w && g_listClicked >= 0)
        WIN_SetHighlight(w, 0, kListWidth - 1, g_listClicked);
    else
        WIN_ClearHighlight(w);
    WIN_SetVScrollBar(EDIT_BUFFERS, w->view.scrollY, rows);
    return 1;
}

int ListEvent(WinRecord *w, int code)
{
    switch (code) {
    case 1:
    case 112:
    case 114:
        WIN_Current = nullptr;
        return 0;
    case 2:
        // Converts the row under the pointer to a buffer index: with pointer row 5, one fixed row
        // and a scroll offset of 10 the result is 14. Case 4 later opens the buffer at this index.
        g_listClicked = WIN_Selection.pointerRow - w->fixedRows + w->view.scrollY;
        WIN_TakeSelection(w);
        w->updateFlags |= WIN_UPD_CONTENT;
        return 1;
    case 4: {
        const EditBuffer *b = EDIT_Buffer(g_listClicked);
        std::string q;
        if (b == nullptr || b->name[0] == '\0' || !EDIT_QuoteFileName(b->name, q)) {
            WIN_ErrorBeep();
            return 1;
        }
        CBF_ExecuteString(("::edit " + q).c_str());
        return 1;
    }
    case 118: {
        // A file dropped on the list opens in the editor; a name the
        // command could not read back is refused.
        std::string q;
        if (WIN_DropText[0] == '\0' || !EDIT_QuoteFileName(WIN_DropText, q)) {
            WIN_ErrorBeep();
            return 1;
        }
        CBF_ExecuteString(("::edit " + q).c_str());
        return 1;
    }
    default:
        return 0;
    }
}

void ListPoll(WinRecord *w) { w->updateFlags |= WIN_UPD_POLL; }

void ListClose(WinRecord *w)
{
    if (g_listWindow == w)
        g_listWindow = nullptr;
}

// There is one list window at a time. A remembered window is brought to the front if it is still
// in the window list; if it has gone, the pointer is forgotten and a new window is made.
void CmdList(uint64_t)
{
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    if (g_listWindow != nullptr) {
        for (int i = 0; i < WIN_Count(); ++i)
            if (WIN_ListAt(i) == g_listWindow) {
                WIN_BringToFront(g_listWindow);
                return;
            }
        g_listWindow = nullptr;
    }
    WinRecord *w = WIN_Create(kListFlags, 0, 2, 0, 1, 0);
    if (w == nullptr)
        return;
    w->tabStops = kListColumns;
    w->contentWidth = kListWidth;
    w->contentHeight = EDIT_BUFFERS;
    w->cb.poll = ListPoll;
    w->cb.draw = ListDraw;
    w->cb.event = ListEvent;
    w->cb.close = ListClose;
    w->iconNumber = kListIcon;
    w->helpKey = "@(=):edit.l";
    g_listWindow = w;
    g_listClicked = -1;
    WIN_OpenWindow();
}

} // namespace

// ---- Shared with the windows -----------------------------------------------------------

CmdEntry EDIT_CommandTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .longName = "FILE", .display = "  file   ", .handler = CmdFile,
     .helpKey = "@(=):edit."},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "EXT", .longName = "EXTERN", .display = " EXTern  ",
     .handler = CmdExtern, .helpKey = "@(=):edit.ext"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "OPEN", .display = "  OPEN   ", .handler = CmdOpen,
     .helpKey = "@(=):edit.open"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "CLOSE", .display = "  CLOSE  ", .handler = CmdClose,
     .helpKey = "@(=):edit.close"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "QUIT", .display = "  QUIT   ", .handler = CmdQuit,
     .helpKey = "@(=):edit.quit"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "SAVE", .display = "  SAVE   ", .handler = CmdSave,
     .helpKey = "@(=):edit.save"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "LOAD", .display = "  LOAD   ", .handler = CmdLoad,
     .helpKey = "@(=):edit.load"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "L", .longName = "LIST", .display = "  List   ", .handler = CmdList,
     .helpKey = "@(=):edit.l"},
    {},
};

std::string EDIT_ListRowText(int index)
{
    EditBuffer *b = EDIT_Buffer(index);
    if (b == nullptr || b->name[0] == '\0')
        return std::string(29 + 10 + 10 + 19, ' ');
    // The size of the text as the window holds it.
    EDIT_CommitPending(b);
    std::string state;
    if (b->state & EB_EDITED)
        state += " EDITED";
    if (b->saveMode == 2)
        state += " AUTOSAVE";
    else if (b->saveMode == 0)
        state += " NOSAVE";
    if (b->holder != nullptr)
        state += " INUSE";
    // The states are cut at 19 columns: " EDITED AUTOSAVE INUSE" has 22 characters and shows as "
    // EDITED AUTOSAVE IN".
    return Fit(b->name, 29) + Centred(b->length) + Centred(b->openCount) + Fit(state, 19);
}

bool EDIT_ExpandExternCommand(const std::string &templ, const std::string &file, int64_t line, std::string &out)
{
    // The template's words, double quotes grouping; "*" and "#" replaced
    // inside each word, and each word quoted so that the command-line
    // splitter gives back exactly these words: no shell ever sees them.
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : templ) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
            continue;
        }
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        word += c;
        inWord = true;
    }
    if (inWord)
        words.push_back(word);
    const std::string number = std::to_string(line);
    out.clear();
    for (const std::string &w : words) {
        std::string expanded;
        // Each template character is replaced once and the inserted text is not scanned again, so
        // a file name containing "#" or "*" stays whole.
        for (char c : w) {
            if (c == '*')
                expanded += file;
            else if (c == '#')
                expanded += number;
            else
                expanded += c;
        }
        // The loop variable is unsigned so that bytes from 128 up are not taken for control
        // characters. A double quote inside a word would end its quoting early.
        for (unsigned char c : expanded)
            if (c == '"' || c < ' ')
                return false;
        if (!out.empty())
            out += ' ';
        out += '"' + expanded + '"';
    }
    return out.size() <= kExternLineMax;
}

// Returns 1 when a reload question was put up and the caller must leave off, 0 when it may go on.
// Any difference counts, including an older stamp and the 0 of a file that does not open.
int EDIT_CheckChangedOnDisk(EditBuffer *b)
{
    if (b == nullptr || b->name[0] == '\0' || b->name[0] == '(')
        return 0;
    const uint64_t t = FileTime(b->name);
    if (t == b->modTime)
        return 0;
    // The new stamp is noted before the question is asked, so one change on disk leads to one
    // question. After the "Quit" answer the next save finds equal stamps and goes through.
    b->modTime = t;
    if (Headless())
        return 0;
    Ask(Asking::Reload, b, nullptr);
    return 1;
}

// Returns 1 when a question is open and the caller must wait. One buffer is asked about at a time;
// the answer then runs QUIT or ABORT again.
int EDIT_AskSaveOnQuit(int quitting)
{
    for (int i = 0; i < EDIT_BUFFERS; ++i) {
        EditBuffer *b = EDIT_Buffer(i);
        if (b->name[0] == '\0')
            continue;
        EDIT_CommitPending(b);
    }
    if (Headless()) {
        for (int i = 0; i < EDIT_BUFFERS; ++i)
            if (const EditBuffer *b = EDIT_Buffer(i); Unsaved(b))
                HOST_ConsoleLine(true, (std::string("changes not saved: ") + b->name).c_str());
        return 0;
    }
    for (int i = 0; i < EDIT_BUFFERS; ++i) {
        EditBuffer *b = EDIT_Buffer(i);
        if (Unsaved(b)) {
            Ask(quitting ? Asking::Quit : Asking::Abort, b, nullptr);
            return 1;
        }
    }
    return 0;
}

int EDIT_AskSaveOnClose(EditBuffer *b, WinRecord *w)
{
    EDIT_CommitPending(b);
    if (!Unsaved(b) || Headless())
        return 0;
    // Another window on the buffer keeps the changes.
    if (b->openCount > 1)
        return 0;
    Ask(Asking::Close, b, w);
    return 1;
}

void EDIT_AnswerQuestion(int answer)
{
    // The question is copied and cleared before any command runs, because EDIT.SAVE below can put
    // up a reload question of its own, and clearing later would wipe that out.
    const Question q = g_question;
    g_question = Question{};
    if (q.why == Asking::None || answer == kAnswerCancel || (answer != kAnswerFirst && answer != kAnswerSecond))
        return;
    std::string name;
    if (!EDIT_QuoteFileName(q.name, name))
        return;
    if (q.why == Asking::Reload) {
        if (answer == kAnswerSecond)
            CBF_ExecuteString(("::EDIT.LOAD " + name).c_str());
        return;
    }
    // A buffer whose name begins with "(" is not treated as a file, so "*" is passed as the second
    // name of EDIT.SAVE. The interrupted quit or close is not resumed on this path.
    if (answer == kAnswerSecond && q.pseudo) {
        CBF_ExecuteString(("::EDIT.SAVE " + name + " *").c_str());
        return;
    }
    EditBuffer *b = FindByName(q.name.c_str());
    if (answer == kAnswerFirst) {
        // On ABORT the buffer stays and is marked EB_KEEP, so that the ABORT sent below is not
        // held up by the same buffer; on QUIT and on the closing of a window the buffer is dropped
        // instead.
        if (q.why == Asking::Abort) {
            if (b != nullptr)
                b->state |= EB_KEEP;
        } else if (q.why == Asking::Quit || q.why == Asking::Close) {
            CBF_ExecuteString(("::EDIT.QUIT " + name).c_str());
        }
    } else {
        CBF_ExecuteString(("::EDIT.SAVE " + name).c_str());
    }
    switch (q.why) {
    case Asking::Quit:
        CBF_ExecuteString("::QUIT");
        break;
    case Asking::Abort:
        CBF_ExecuteString("::ABORT");
        break;
    case Asking::Close:
        // The commands above may already have closed the window, so its pointer is looked up in
        // the window list before use.
        for (int i = 0; i < WIN_Count(); ++i)
            if (WIN_ListAt(i) == q.window) {
                WIN_Close(q.window);
                break;
            }
        break;
    default:
        break;
    }
}

uint32_t EDIT_QuestionTag() { return kQuestionTag; }

const char *EDIT_QuestionHelpKey()
{
    switch (g_question.why) {
    case Asking::None: return "";
    case Asking::Reload: return kReloadQuestionTopic;
    default: return kSaveQuestionTopic;
    }
}
