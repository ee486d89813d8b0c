// Backups before a file is rewritten: the old contents are copied to the
// file's name with the BAK type's extension. The file itself stays where it
// is, so that its rewrite (which opens it for writing and truncates it)
// keeps its permission bits, its owner and the links that lead to it; the
// copy is written through the safe replace and takes the old file's bits
// and owner, so that a backup of a private file is private as well.
#include "core/interp/com.h"
#include "core/interp/file.h"
#include "core/interp/file_internal.h"
#include "core/interp/str.h"

namespace {

constexpr int kBakType = 9;

// A read stream closed on every way out.
struct Source {
    FileHandle stream = -1;
    ~Source()
    {
        if (stream != -1)
            FILE_Close(stream);
    }
};

} // namespace

bool FILE_BackupName(char *out, const char *path)
{
    const char *extension = FILE_TypeExtension(kBakType);
    if (extension == nullptr || extension[0] == '\0')
        return false;
    STR_CopyBounded(out, path, FILE_PATH_MAX);
    FILE_SetExtension(out, extension);
    return true;
}

int FILE_Backup(const char *path)
{
    char backup[FILE_PATH_MAX];
    if (!FILE_BackupName(backup, path))
        return 1;
    // Nothing to keep: no file, or a folder (which the rewrite refuses).
    if (FILE_GetInfo(path, 0) < 0 || (FILE_LastInfo().attributes & 1) != 0)
        return 1;
    char resolved[FILE_PATH_MAX];
    if (!FILE_ResolveOrReport(resolved, path, 0))
        return 0;
    // No step unwinds: a failure is the caller's to report (the last file
    // error), and the file is then not rewritten, as its contents are not
    // kept.
    Source source{FILE_Open(resolved, FILE_READ | FILE_DIRECT)};
    if (source.stream == -1)
        return 0;
    FileReplace copy;
    if (copy.Open(backup, FILE_DIRECT) == -1)
        return 0;
    for (;;) {
        bool toFailed = false;
        const int64_t n = FILE_CopyDirect(source.stream, copy.Stream(), COM_COPY_PIECE, &toFailed);
        if (n < 0)
            return 0;
        if (n < COM_COPY_PIECE)
            break;
    }
    const FileHandle stream = source.stream;
    source.stream = -1;
    if (FILE_Close(stream) != 0)
        return 0;
    return copy.Commit(0, resolved) == 1 ? 1 : 0;
}

int FILE_BackupIfEnabled(const char *path)
{
    return SETUP_BakFile ? FILE_Backup(path) : 1;
}
