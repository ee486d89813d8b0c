// File and directory commands of the top-level table: DIR and LS, CD
// (ChDir, also as a prefix: CD.DO dir/s.cmm runs s.cmm in dir) and PWD,
// PATH, DEL and RM, REN and MV, MKDIR, RMDIR and COPY. ComPare lives in
// com_file_compare.cpp.
//
// Every handler reads all of its arguments and requires the end of the
// command before it acts, so a line that is only being typed never touches
// a file; file operations pass the whole abort mask, so every failure
// unwinds with the file layer's message key.
#include "core/interp/com.h"

#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/str.h"
#include "core/values/par.h"
#include "core/windows/win.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Longest DIR path word as typed.
constexpr size_t kDirWordMax = 511;
// File arguments: a required name, a second required name (offered with the
// second kind of dialog).
constexpr uint32_t kFileRequired = 1;
constexpr uint32_t kFileSecond = 0x801;

// ---- DIR and LS -------------------------------------------------------------------

struct DirOptions {
    bool withSearchPath = false;
    int depth = -1; // -1 this directory only, 0 the whole tree, n levels
};
DirOptions g_dirOptions;

void OptSearchPath(uint64_t) { g_dirOptions.withSearchPath = true; }

void OptRecursive(uint64_t)
{
    g_dirOptions.depth = 0;
    if (CBF_ParseNumber(" <depth> ") != PAR_EMPTY)
        g_dirOptions.depth = int(PAR_Result.value.i < 0 ? 0 : PAR_Result.value.i);
}

CmdEntry g_dirOptionTable[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "PATH", .display = "  PATH   ", .handler = OptSearchPath,
     .helpKey = "@(=):dir"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "R", .longName = "RECURSIVE", .display = "Recursive",
     .handler = OptRecursive, .helpKey = "@(=):dir"},
    {},
};

// True when the word at the parse position is '/' and an option of table:
// then it is no path. Paths on this host start with '/' too, so "/R" is the
// option and "/tmp" a directory.
bool OptionWordFollows(CmdEntry *table)
{
    const char *at = CBF_Line() + CBF_Cursor();
    if (at[0] != '/')
        return false;
    size_t n = 1;
    while (at[n] != '\0' && at[n] != ' ' && at[n] != '\t' && at[n] != '/')
        ++n;
    std::string word(at + 1, n - 1);
    for (char &c : word)
        c = STR_UpperChar(c);
    for (CmdEntry *e = table; e->kindFlags != 0; ++e) {
        if (CBF_Kind(e) != CMD_SUBCOMMAND)
            continue;
        if ((e->shortName != nullptr && word == e->shortName) || (e->longName != nullptr && word == e->longName))
            return true;
    }
    return false;
}

} // namespace

void COM_RaiseFileError(const char *name)
{
    FILE_ReportError(FILE_ABORT_MASK, name);
    ERR_Abort("#FILE_ERRPHYSICAL"); // a failure that left no error code
}

void COM_CmdDir(uint64_t)
{
    g_dirOptions = DirOptions{};
    char word[kDirWordMax + 1] = "";
    CBF_SkipBlanks();
    const int argStart = CBF_Cursor();
    if (!OptionWordFollows(g_dirOptionTable)) {
        CBF_StringExtras extras{};
        extras.frameValue = uint64_t(reinterpret_cast<uintptr_t>(CBF_CompleteDirArg));
        CBF_ParseString("<dir>", word, sizeof word, CBF_STR_QUOTES | CBF_STR_FRAMEVALUE, &extras);
    }
    char path[FILE_PATH_MAX];
    if (int failed = FILE_ResolvePathChecked(path, word); failed != 0) {
        const size_t length = std::strlen(word);
        CBF_SetCursor(argStart + int(size_t(failed - 1) < length ? size_t(failed - 1) : length));
        CBF_RaiseError("##FILE_SYNTAX");
    }
    CBF_ParseOptions(g_dirOptionTable);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    FILE_ListDirectory(path, g_dirOptions.withSearchPath, g_dirOptions.depth, nullptr);
}

// ---- CD, PWD --------------------------------------------------------------------------

void OSCMD_ChDir(uint64_t)
{
    // CD.<command>: the command runs with the change-directory request set;
    // the file-name reader changes to its file's directory.
    if (CBF_WordEnding() == CBF_END_DOT || CBF_WordEnding() == CBF_END_COLON) {
        if (CBF_IsExecuting())
            g_cbf.cdPrefix = true;
        CBF_ExecuteCommand(nullptr);
        return;
    }
    char dir[FILE_PATH_MAX];
    const int given = CBF_ParseDirectory(dir);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    if (given != 0)
        FILE_ChangeDir(dir, FILE_ABORT_MASK);
    MSG_Status(FILE_Directory(FILE_DIR_WORKING));
}

// ---- PATH ---------------------------------------------------------------------------------

void COM_CmdPath(uint64_t)
{
    if (CBF_IsExecuting())
        OSCMD_ShowPath();
    char dir[FILE_PATH_MAX];
    bool first = true, add = true;
    while (CBF_ParseDirectory(dir) != 0) {
        const bool executing = CBF_IsExecuting();
        if (first) {
            first = false;
            const bool plus = std::strcmp(dir, "+") == 0, minus = std::strcmp(dir, "-") == 0;
            if (plus || minus) {
                add = plus;
                continue;
            }
            if (executing)
                FILE_ClearSearchPath();
        }
        if (executing)
            COM_AddSearchPath(dir, !add);
    }
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    if (first)
        FILE_ClearSearchPath();
    OSCMD_ShowPath();
}

// ---- DEL, REN, MKDIR, RMDIR ---------------------------------------------------------

void COM_CmdDelete(uint64_t)
{
    char name[FILE_PATH_MAX];
    CBF_ParseFileName(name, kFileRequired);
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        FILE_Remove(name, FILE_ABORT_MASK);
}

void COM_CmdRename(uint64_t)
{
    char from[FILE_PATH_MAX], to[FILE_PATH_MAX];
    CBF_ParseFileName(from, kFileRequired);
    CBF_ParseFileName(to, kFileSecond);
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        FILE_Rename(from, to, FILE_ABORT_MASK);
}

void COM_CmdMakeDir(uint64_t)
{
    char dir[FILE_PATH_MAX];
    CBF_ParseFileName(dir, kFileRequired);
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        FILE_MakeDir(dir, FILE_ABORT_MASK);
}

void COM_CmdRemoveDir(uint64_t)
{
    char dir[FILE_PATH_MAX];
    CBF_ParseFileName(dir, kFileRequired);
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        FILE_RemoveDir(dir, FILE_ABORT_MASK);
}

// ---- COPY -----------------------------------------------------------------------------------

namespace {

// A stream closed when it goes out of scope (an unwinding command).
struct StreamGuard {
    FileHandle stream = -1;
    ~StreamGuard()
    {
        if (stream != -1)
            FILE_Close(stream);
    }
    // Closes now; the close's result (errors reported with the open flags).
    int Close()
    {
        FileHandle s = stream;
        stream = -1;
        return FILE_Close(s);
    }
};

} // namespace

void COM_CmdCopy(uint64_t)
{
    char from[FILE_PATH_MAX], to[FILE_PATH_MAX];
    CBF_ParseFileName(from, kFileRequired);
    CBF_ParseFileName(to, kFileSecond);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    WIN_ShowBusy();
    // The source stream never unwinds (the guard closes it while the
    // command unwinds): its errors are raised here.
    StreamGuard source{FILE_Open(from, FILE_READ | FILE_DIRECT)};
    if (source.stream == -1)
        COM_RaiseFileError(from);
    // The copy is written beside the destination and takes its place only
    // when complete: a failure leaves an existing destination as it was, and
    // a copy onto the source itself leaves the source whole.
    FileReplace output;
    output.Open(to, FILE_DIRECT | FILE_ABORT_MASK);
    // The host moves the bytes from file to file; a piece at a time, so
    // that a break is seen between pieces.
    for (;;) {
        bool toFailed = false;
        const int64_t n = FILE_CopyDirect(source.stream, output.Stream(), COM_COPY_PIECE, &toFailed);
        if (n < 0)
            COM_RaiseFileError(toFailed ? output.TargetName() : from);
        if (n < COM_COPY_PIECE)
            break;
        if (WIN_CheckBreak()) {
            output.Abandon();
            WIN_ShowInterrupted();
            return;
        }
    }
    if (source.Close() != 0)
        COM_RaiseFileError(from);
    output.Commit(FILE_ABORT_MASK);
}
