// The byte source of the program: the archive read through a stream of the
// core file layer, whose block cache serves the line-by-line reads of the
// indexes.
#include "help/help.h"

#include "core/interp/file.h"

namespace {

FileHandle Stream(void *ctx)
{
    return reinterpret_cast<FileHandle>(ctx);
}

const HelpSourceOps kFileOps = {
    .size = [](void *ctx) -> int64_t { return FILE_Size64(Stream(ctx)); },
    .read = [](void *ctx, int64_t offset, void *buffer, int64_t n) -> int64_t {
        int64_t size = FILE_Size64(Stream(ctx));
        if (offset < 0 || n < 0 || size < 0)
            return -1;
        if (offset >= size)
            return 0;
        if (FILE_Seek64(Stream(ctx), offset) != offset)
            return -1;
        return FILE_Read(Stream(ctx), buffer, n);
    },
    .changed = [](void *ctx) -> int { return FILE_HasChanged(Stream(ctx)); },
    .reload = [](void *ctx) -> int { return FILE_Reload(Stream(ctx)); },
    .lineEnd = [](void *ctx) -> char { return FILE_LineEndChar(Stream(ctx)); },
    .close = [](void *ctx) { FILE_Close(Stream(ctx)); },
};

} // namespace

bool HELP_OpenFileSource(const char *path, HelpSource *out)
{
    // Read an existing file; a failure aborts nothing and shows nothing.
    FileHandle stream = FILE_Open(path, FILE_READ);
    if (stream == -1 || stream == 0)
        return false;
    *out = HelpSource{&kFileOps, reinterpret_cast<void *>(stream)};
    return true;
}
