// UNARchive: unpacks an "!<arch>" archive into a directory, lists what it
// unpacks, or lists its table of contents. The archive is read through the
// core file layer; every member is written through a FileReplace output, so
// a member that fails leaves a file of its name as it was.
#include "tools/fcmd.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"
#include "tools/unar.h"

#include <cstring>

namespace {

// The file layer behind UnarOps.
struct UnarFiles {
    // Borrowed from the FcmdInput in FCMD_Unar, which closes it; nothing here does.
    FileHandle archive = -1;
    const char *directory = "";
    FileReplace member;
    std::string failedName; // the file whose error stands ("" = none)
};

// The context is the UnarFiles of the running command, set by FCMD_Unar in its copy of kOps.
UnarFiles &Files(void *context)
{
    return *static_cast<UnarFiles *>(context);
}

// Compares text only, so both paths must already be in the same resolved form. With the directory
// "/tmp/out", "/tmp/out/a" is inside, while "/tmp/outer" and "/tmp/out/" are not.
bool InsideDirectory(const char *path, const char *directory)
{
    // Separators at the end do not count ("/" itself becomes "").
    size_t length = std::strlen(directory);
    while (length > 0 && (directory[length - 1] == '/' || directory[length - 1] == '\\'))
        --length;
    // The order matters: equal text over length characters proves that path reaches path[length],
    // and only a separator there makes path[length + 1] readable. For a length of 0 the path just
    // has to begin with a separator.
    return std::strncmp(path, directory, length) == 0 && (path[length] == '/' || path[length] == '\\') &&
           path[length + 1] != '\0';
}

const UnarOps kOps = {
    .read = [](void *context, uint8_t *data, size_t size) -> long {
        UnarFiles &f = Files(context);
        int64_t n = FILE_Read(f.archive, data, int64_t(size));
        // Only a negative count is a file error; a short count or 0 goes back to the reader
        // without a failed name.
        if (n < 0)
            f.failedName = FILE_StreamName(f.archive);
        return long(n);
    },
    .skip = [](void *context, uint64_t size) {
        UnarFiles &f = Files(context);
        // The skip is relative to the current position and moves the stream without reading the
        // bytes.
        int64_t target = FILE_Tell64(f.archive) + int64_t(size);
        if (FILE_Seek64(f.archive, target) < 0) {
            f.failedName = FILE_StreamName(f.archive);
            return false;
        }
        return true;
    },
    .resolve = [](void *context, const char *name, std::string &output) {
        UnarFiles &f = Files(context);
        char resolved[FILE_PATH_MAX];
        // A refused name sets no failedName, since no file operation went wrong and there is no
        // file error to report.
        if (FILE_ResolvePathIn(resolved, name, f.directory) != 0 || !InsideDirectory(resolved, f.directory))
            return false;
        output = resolved;
        return true;
    },
    .create = [](void *context, const std::string &output) {
        UnarFiles &f = Files(context);
        // Members are written in pieces of 16 KiB: no cache between.
        if (f.member.Open(output.c_str(), FILE_DIRECT) == -1) {
            f.failedName = output;
            return false;
        }
        return true;
    },
    .write = [](void *context, const uint8_t *data, size_t size) {
        UnarFiles &f = Files(context);
        if (FILE_Write(f.member.Stream(), data, int64_t(size)) != int64_t(size)) {
            f.failedName = f.member.TargetName();
            return false;
        }
        return true;
    },
    .finish = [](void *context, bool complete) {
        UnarFiles &f = Files(context);
        // Giving up a member counts as success here: the cause was noted where it arose, and
        // failedName must keep it.
        if (!complete) {
            f.member.Abandon();
            return true;
        }
        // Copied before Commit, so that the report does not depend on what Commit leaves in the
        // member.
        std::string name = f.member.TargetName();
        // No abort mask is passed, so a failure comes back as a value other than 1 and the command
        // reports it after the run.
        if (f.member.Commit(0) != 1) {
            f.failedName = name;
            return false;
        }
        return true;
    },
    .list = [](void *, const std::string &text) { WIN_TextListPrintf("%s", text.c_str()); },
    .step = [](void *, uint64_t position, uint64_t total) {
        if (total != 0)
            DSP_SetProgress(int(position > total ? 200 : position * 200 / total), "Unarchiving ...");
        // The break is checked even when the total is 0 and no progress is drawn.
        if (WIN_CheckBreak() == 0)
            return false;
        WIN_ShowInterrupted();
        return true;
    },
    .context = nullptr,
};

} // namespace

// The three modes share one handler, and the number in arg tells it which one was chosen.
CmdEntry FCMD_UnarTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .longName = "EXTRACT", .display = "extract", .arg = {.num = UNAR_EXTRACT},
     .handler = FCMD_Unar, .helpKey = "@(=):unar."},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "S", .longName = "SHOW", .display = "Show", .arg = {.num = UNAR_SHOW},
     .handler = FCMD_Unar, .helpKey = "@(=):unar.s"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "T", .longName = "TABLE", .display = "Table",
     .arg = {.num = UNAR_TABLE}, .handler = FCMD_Unar, .helpKey = "@(=):unar.t"},
    {},
};

void FCMD_Unar(uint64_t modeArg)
{
    // A number that is neither SHOW nor TABLE means extraction.
    UnarMode mode = modeArg == UNAR_SHOW ? UNAR_SHOW : modeArg == UNAR_TABLE ? UNAR_TABLE : UNAR_EXTRACT;
    char archive[FILE_PATH_MAX];
    char directory[FILE_PATH_MAX];
    CBF_ParseFileName(archive, 1);
    directory[0] = '\0';
    // A table writes no members, so it takes no directory argument.
    if (mode != UNAR_TABLE)
        CBF_ParseDirectoryIn(directory, FILE_Directory(FILE_DIR_WORKING));
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // An empty directory, as a table leaves it, becomes the working directory.
    if (directory[0] == '\0')
        STR_CopyBounded(directory, FILE_Directory(FILE_DIR_WORKING), sizeof directory);

    if (mode != UNAR_EXTRACT)
        WIN_TextListBegin();
    FcmdInput input(archive);
    UnarFiles files;
    files.archive = input.Stream();
    files.directory = directory;
    // kOps is constant and shared; the context and the list callback differ from run to run, so
    // they are set in a copy.
    UnarOps ops = kOps;
    ops.context = &files;
    if (mode == UNAR_EXTRACT)
        ops.list = nullptr;
    WIN_ShowBusy();
    WIN_ShowProgress("Unarchiving ...", 0);
    int64_t size = input.Size();
    std::string message;
    int result = UNAR_Process(ops, mode, archive, size < 0 ? 0 : uint64_t(size), message);
    // Closed before the result is judged. failedName holds its own copy of the name and stays
    // valid.
    input.Close();
    // The first cause found wins: the message of UNAR_Process, then the file named in failedName.
    // With neither, the command ends without a text of its own, as after a break, which the step
    // callback has already shown.
    if (result == 0) {
        if (!message.empty())
            ERR_Abort(message.c_str());
        if (!files.failedName.empty())
            FILE_ReportError(FILE_ABORT_MASK, files.failedName.c_str());
        ERR_AbortCommand();
    }
    if (mode != UNAR_EXTRACT)
        WIN_TextListShow();
}
