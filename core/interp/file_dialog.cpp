// The host's file dialogs: a file or directory argument with '*' or '?'
// opens one instead of failing, and the command runs again with the chosen
// name; FILE_OpenFileDialog asks for a name on behalf of a caller.
#include "core/interp/file.h"

#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/err.h"
#include "core/interp/history.h"
#include "core/interp/str.h"
#include "core/script/scm.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

#include <cstring>
#include <string>

namespace {

// Longest command line the dialog keeps and rebuilds.
constexpr size_t kLineMax = FILE_LINE_MAX;

struct DialogState {
    bool pending = false;
    std::string line;                  // the command line, prompt included
    int argument = -1;                 // column of the file argument in it
    int fileType = 0;
    int source = CBF_SRC_TYPED;
    bool resumeScript = false;
    void (*callback)(const char *name) = nullptr;
};
DialogState g_dialog;

// The answer arrives as a text event; the callback of DSP_HostDialog is not
// used for file dialogs.
void NoAnswer(int) {}

// The extension of a name without its dot, or "".
std::string ExtensionOf(const char *name)
{
    const char *dot = FILE_FindExtension(name);
    return dot != nullptr ? dot + 1 : "";
}

// The default extension of a file type without its dot.
std::string TypeExtension(int fileType)
{
    return ExtensionOf(FILE_TypePattern(fileType));
}

void StopScriptForDialog()
{
    // A waiting script is not running and stays as it is.
    g_dialog.resumeScript = SCM_Running != 0;
    if (g_dialog.resumeScript)
        SCM_StopRunning();
}

// Without a screen no dialog could answer: the pattern is an error.
void RefuseHeadless(const char *pattern)
{
    if (DSP_HostProtocolVersion != 0)
        return;
    const std::string text = std::string("!#no file dialog without a screen: ") + pattern;
    ERR_Abort(text.c_str());
}

[[noreturn]] void AbandonCommand()
{
    // Unwound to the main loop like an error, but nothing is reported.
    throw ErrUnwind{"", -1, false};
}

} // namespace

int FILE_DialogKind(uint32_t flags)
{
    if (flags & CBF_FILE_DIALOG_SAVE)
        return 2;
    if (flags & CBF_FILE_DIALOG_BROWSE)
        return 18;
    if (flags & CBF_FILE_DIALOG_OTHER)
        return 11;
    return 1;
}

void FILE_ArgumentDialog(const char *pattern, int argumentColumn, int fileType, int kind)
{
    RefuseHeadless(pattern);
    const char *line = CBF_Line();
    g_dialog = DialogState{};
    g_dialog.line.assign(line, strnlen(line, kLineMax));
    g_dialog.argument = argumentColumn;
    g_dialog.fileType = fileType;
    g_dialog.source = CBF_Source();
    g_dialog.pending = true;
    CBF_SetCommandState(CBF_STATE_LOG_AS_COMMENT);
    CBF_CommitCommandLine(1);
    const char *title = WIN_Pending.hasCommands ? WIN_Pending.commands.c_str() : g_dialog.line.c_str();
    const std::string titleText = title;
    WIN_ClearPendingOptions();
    StopScriptForDialog();
    DSP_HostDialog(pattern, TypeExtension(fileType).c_str(), ExtensionOf(pattern).c_str(), titleText.c_str(), kind,
                   NoAnswer);
    AbandonCommand();
}

void FILE_OpenFileDialog(const char *name, const char *title, int fileType, int kind,
                         void (*callback)(const char *name))
{
    if (callback == nullptr)
        return;
    const char *defaultTitle = kind == 1 || kind == 11 ? "Open File" : kind == 2 ? "Save File" : kind == 18 ? "Browse Files"
                                                                                                      : nullptr;
    if (defaultTitle == nullptr)
        return;
    if (name == nullptr || name[0] == '\0')
        name = FILE_TypePattern(fileType);
    RefuseHeadless(name != nullptr ? name : "");
    g_dialog = DialogState{};
    g_dialog.pending = true;
    g_dialog.callback = callback;
    g_dialog.fileType = fileType;
    StopScriptForDialog();
    DSP_HostDialog(name != nullptr ? name : "", TypeExtension(fileType).c_str(),
                   ExtensionOf(name != nullptr ? name : "").c_str(),
                   title != nullptr && title[0] != '\0' ? title : defaultTitle, kind, NoAnswer);
}

std::string FILE_InsertDialogName(const std::string &line, int argument, const char *name, int fileType)
{
    if (argument < 0 || size_t(argument) > line.size())
        return line;
    // The argument's word runs to the next blank or TAB outside double quotes.
    size_t end = size_t(argument);
    bool quoted = false;
    for (; end < line.size(); ++end) {
        const char c = line[end];
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == ' ' || c == '\t'))
            break;
    }
    std::string chosen = name;
    // The reader would add the type's extension to a name without one: a
    // final '.' says there is none.
    const char *extension = FILE_TypeExtension(fileType);
    if (extension != nullptr && extension[0] != '\0' && FILE_FindExtension(name) == nullptr)
        chosen += '.';
    if (chosen.find(' ') != std::string::npos)
        chosen = '"' + chosen + '"';
    return line.substr(0, size_t(argument)) + chosen + line.substr(end);
}

void FILE_DialogResult(const char *name)
{
    if (!g_dialog.pending)
        return;
    DialogState d = std::move(g_dialog);
    g_dialog = DialogState{};
    if (d.resumeScript)
        SCM_Resume();
    if (d.callback != nullptr) {
        d.callback(name);
        return;
    }
    if (name == nullptr || name[0] == '\0')
        return;
    const std::string line = FILE_InsertDialogName(d.line, d.argument, name, d.fileType);
    if (line.size() > kLineMax)
        ERR_Abort("#cbf_linetoolong");
    CBF_ExecuteRecalledLine(line.c_str());
}

bool FILE_DialogPending()
{
    return g_dialog.pending;
}
