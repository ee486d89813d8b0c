// Backups before a file is rewritten: the old file is renamed to its name
// with the BAK type's extension.
#include "core/interp/com.h"
#include "core/interp/file.h"
#include "core/interp/str.h"

namespace {

constexpr int kBakType = 9;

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
    if (FILE_GetInfo(path, 0) < 0)
        return 1;
    FILE_Remove(backup, 0);
    // A failed rename is reported to the caller: rewriting the file now
    // would lose the very contents the backup should have kept.
    return FILE_Rename(path, backup, 0) == 1 ? 1 : 0;
}

int FILE_BackupIfEnabled(const char *path)
{
    return SETUP_BakFile ? FILE_Backup(path) : 1;
}
