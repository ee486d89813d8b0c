// Backups before a file is rewritten: the old file is renamed to its name
// with the BAK type's extension.
#include "core/interp/com.h"
#include "core/interp/file.h"
#include "core/interp/str.h"

namespace {

constexpr int kBakType = 9;

} // namespace

int FILE_Backup(const char *path)
{
    const char *extension = FILE_TypeExtension(kBakType);
    if (extension == nullptr || extension[0] == '\0')
        return 1;
    if (FILE_GetInfo(path, 0) < 0)
        return 1;
    char backup[FILE_PATH_MAX];
    STR_CopyBounded(backup, path, sizeof backup);
    FILE_SetExtension(backup, extension);
    FILE_Remove(backup, 0);
    // A failed rename is reported to the caller: rewriting the file now
    // would lose the very contents the backup should have kept.
    return FILE_Rename(path, backup, 0) == 1 ? 1 : 0;
}

int FILE_BackupIfEnabled(const char *path)
{
    return SETUP_BakFile ? FILE_Backup(path) : 1;
}
