// Argument readers of file and directory names, and the command-state word
// that a handler sets to keep its line out of the LOG file, the log area and
// the command history (a line that carries a pass phrase).
#include "core/interp/cbf.h"
#include "core/interp/cbf_internal.h"
#include "core/interp/file.h"
#include "core/interp/str.h"

#include <cstring>

namespace {

// Longest file or directory argument as typed.
constexpr size_t NAME_ARG_MAX = 511;

// Reads one name argument under the placeholder: the text as typed (quotes
// group blanks and are removed), "" when none is given (nothing or ',').
// The frame completes names with complete; a typed name is kept in the
// history buffer when there is one. Returns the column where the argument
// starts.
int ReadName(const char *display, char *raw, CBF_CompletionFn complete, char *history = nullptr)
{
    CBF_SkipBlanks();
    int argStart = g_cbf.cursor;
    CBF_StringExtras extras{};
    extras.frameValue = uint64_t(reinterpret_cast<uintptr_t>(complete));
    extras.history = history;
    const uint32_t flags = CBF_STR_QUOTES | CBF_STR_FRAMEVALUE | (history != nullptr ? CBF_STR_HISTORY : 0u);
    CBF_ParseString(display, raw, NAME_ARG_MAX + 1, flags, &extras);
    if (std::strcmp(raw, ",") == 0)
        raw[0] = '\0';
    return argStart;
}

// Resolves raw against base into out; a bad path raises "##file_errsyntax"
// at the character that failed.
void ResolveOrRaise(char *out, const char *raw, const char *base, int argStart)
{
    if (int failed = FILE_ResolvePathIn(out, raw, base); failed != 0) {
        size_t length = std::strlen(raw);
        g_cbf.cursor = argStart + int(size_t(failed - 1) < length ? size_t(failed - 1) : length);
        CBF_RaiseError("##file_errsyntax");
    }
}

bool HasDirectoryPart(const char *raw)
{
    return std::strchr(raw, '/') != nullptr || std::strchr(raw, '\\') != nullptr ||
           (FILE_Conventions().separator != 0 && std::strchr(raw, FILE_Conventions().separator) != nullptr);
}

} // namespace

int CBF_ParseFileName(char *buffer, uint32_t flags)
{
    char raw[NAME_ARG_MAX + 1];
    int argStart = ReadName("<file>", raw, CBF_CompleteFileArg, CBF_FileTypeLastName(int(flags & 0xFF)));
    buffer[0] = '\0';
    if (raw[0] == '\0') {
        switch (flags & CBF_FILE_MISSING_MASK) {
        case CBF_FILE_DEFAULT_NAME:
            STR_CopyBounded(raw, "kv7", sizeof raw);
            break;
        case CBF_FILE_OPTIONAL:
            return 0;
        default:
            g_cbf.cursor = argStart;
            CBF_RaiseError("##cbf_morearg");
        }
    }
    if (raw[0] == '(') {
        STR_CopyBounded(buffer, raw, FILE_PATH_MAX);
        return 1;
    }
    // A name with wildcards asks the user for the file.
    if ((flags & CBF_FILE_WILDCARDS) == 0 && CBF_IsExecuting() && std::strpbrk(raw, "*?") != nullptr)
        FILE_ArgumentDialog(raw, argStart, int(flags & 0xFF), FILE_DialogKind(flags));
    // A name ending in '.' means "no extension": the dots go. A name
    // without an extension gets the type's.
    size_t length = std::strlen(raw);
    const bool endsInDot = length > 1 && raw[length - 1] == '.' && raw[length - 2] != '.' && raw[length - 2] != '/';
    while (length > 1 && raw[length - 1] == '.' && raw[length - 2] != '.' && raw[length - 2] != '/')
        raw[--length] = '\0';
    if (!endsInDot && FILE_FindExtension(raw) == nullptr) {
        const char *extension = FILE_TypeExtension(int(flags & 0xFF));
        if (length + std::strlen(extension) > NAME_ARG_MAX) {
            g_cbf.cursor = argStart;
            CBF_RaiseError("##cbf_toolongspec");
        }
        STR_AppendBounded(raw, extension, sizeof raw);
    }
    if (flags & CBF_FILE_UNRESOLVED)
        STR_CopyBounded(buffer, raw, FILE_PATH_MAX);
    else
        ResolveOrRaise(buffer, raw, FILE_Directory(FILE_DIR_WORKING), argStart);
    CBF_ApplyCdPrefix(buffer, FILE_PATH_MAX);
    return HasDirectoryPart(raw) ? 2 : 1;
}

void CBF_ApplyCdPrefix(char *name, size_t size)
{
    if (!g_cbf.cdPrefix || !CBF_IsExecuting() || name[0] == '\0' || name[0] == '(')
        return;
    g_cbf.cdPrefix = false;
    // The name is made absolute first: it must still name the file from
    // the new directory.
    char resolved[FILE_PATH_MAX];
    if (FILE_ResolvePath(resolved, name) != 0)
        return;
    STR_CopyBounded(name, resolved, size);
    char dir[FILE_PATH_MAX], file[FILE_PATH_MAX];
    FILE_SplitPath(resolved, dir, sizeof dir, file, sizeof file);
    if (dir[0] != '\0')
        FILE_ChangeDir(dir, FILE_ABORT_MASK);
}

int CBF_ParseDirectoryIn(char *buffer, const char *base)
{
    char raw[NAME_ARG_MAX + 1];
    int argStart = ReadName("<dir>", raw, CBF_CompleteDirArg);
    buffer[0] = '\0';
    if (raw[0] == '\0')
        return 0;
    for (const char *word : {"+", "++", "-", "--"}) {
        if (std::strcmp(raw, word) == 0) {
            STR_CopyBounded(buffer, raw, FILE_PATH_MAX);
            return 1;
        }
    }
    if (CBF_IsExecuting() && std::strpbrk(raw, "*?") != nullptr)
        FILE_ArgumentDialog(raw, argStart, 0, 8);
    ResolveOrRaise(buffer, raw, base, argStart);
    return 1;
}

int CBF_ParseDirectory(char *buffer)
{
    return CBF_ParseDirectoryIn(buffer, FILE_Directory(FILE_DIR_WORKING));
}

void CBF_SetCommandState(int bits)
{
    g_cbf.cmdState |= bits;
}

int CBF_CommandState()
{
    return g_cbf.cmdState;
}
