// Replace on success: an output that is written as a new file beside its
// target and put in the target's place by one request to the file system
// driver only when it is complete. The driver passes the target's
// permission bits and owner to the new file and renames it over the target
// (over the file at its end when the target is a symbolic link), so a
// reader of the target sees the old file or the new one, never a part.
#include "core/interp/file.h"
#include "core/interp/file_internal.h"

#include "core/interp/str.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr char kNewExtension[] = ".$$$";

// The replaces whose new file is open. Two targets of one stem in one
// folder ("a.txt" and its backup "a.bak") share the new file's name: the
// second may not remove the first one's new file while it is written.
std::vector<const FileReplace *> g_openReplaces;

bool NewNameInUse(const char *temp)
{
    return std::any_of(g_openReplaces.begin(), g_openReplaces.end(),
                       [temp](const FileReplace *r) { return std::strcmp(r->NewName(), temp) == 0; });
}

void Forget(const FileReplace *r)
{
    g_openReplaces.erase(std::remove(g_openReplaces.begin(), g_openReplaces.end(), r), g_openReplaces.end());
}

} // namespace

int FILE_ReplaceName(char *out, const char *target)
{
    if (int failed = FILE_ResolvePath(out, target); failed != 0)
        return failed;
    const char *extension = FILE_FindExtension(out);
    if (extension != nullptr && std::strcmp(extension, kNewExtension) != 0)
        out[extension - out] = '\0';
    size_t length = std::strlen(out);
    if (length + sizeof kNewExtension > FILE_PATH_MAX)
        return int(std::strlen(target)) + 1;
    std::memcpy(out + length, kNewExtension, sizeof kNewExtension);
    return 0;
}

FileReplace::~FileReplace()
{
    Abandon();
}

FileHandle FileReplace::Open(const char *target, uint32_t flags)
{
    Abandon();
    if (!FILE_ResolveOrReport(target_, target, flags))
        return -1;
    if (FILE_ReplaceName(temp_, target_) != 0) {
        FILE_SetError(FILE_ERR_SYNTAX, flags, target);
        return -1;
    }
    // The new file is made by this command alone, so that it has the mode
    // of a new file: an old one of that name (left by a crash) is removed
    // first. The stream itself never unwinds, so that a failure on it
    // always removes the new file first; its errors are reported with flags
    // here and by Commit, naming the target: the new file is ours and gone
    // once the error is shown.
    if (NewNameInUse(temp_)) {
        FILE_SetError(FILE_ERR_EXISTS, flags, temp_);
        return -1;
    }
    uint32_t mode = (flags & FILE_DIRECT) | FILE_WRITE | FILE_CREATE | FILE_TRUNCATE | FILE_EXCLUSIVE;
    stream_ = FILE_Open(temp_, mode);
    if (stream_ == -1 && FILE_LastError() == FILE_ERR_EXISTS && FILE_Remove(temp_, 0) == 1)
        stream_ = FILE_Open(temp_, mode);
    open_ = stream_ != -1;
    if (!open_)
        FILE_ReportError(flags, target_);
    else
        g_openReplaces.push_back(this);
    return stream_;
}

int FileReplace::Commit(uint32_t flags, const char *modeFrom)
{
    if (!open_)
        return -1;
    open_ = false;
    Forget(this);
    FileHandle stream = stream_;
    stream_ = -1;
    if (FILE_Close(stream) != 0) {
        uint32_t error = FILE_LastError();
        FILE_Remove(temp_, 0);
        FILE_SetError(error, flags, target_);
        return -1;
    }
    const size_t fromLength = std::strlen(temp_) + 1, toLength = std::strlen(target_) + 1;
    const size_t likeLength = modeFrom != nullptr ? STR_LengthBounded(modeFrom, FILE_PATH_MAX - 1) + 1 : 0;
    uint8_t payload[3 * FILE_PATH_MAX];
    std::memcpy(payload, temp_, fromLength);
    std::memcpy(payload + fromLength, target_, toLength);
    if (likeLength != 0) {
        std::memcpy(payload + fromLength + toLength, modeFrom, likeLength - 1);
        payload[fromLength + toLength + likeLength - 1] = 0;
    }
    if (uint32_t error =
            FILE_ReplyError(FILE_SendRequest(FILE_REQ_REPLACE, payload, fromLength + toLength + likeLength));
        error != 0) {
        FILE_Remove(temp_, 0);
        FILE_SetError(error, flags, target_);
        return -1;
    }
    return 1;
}

void FileReplace::Abandon()
{
    if (!open_)
        return;
    open_ = false;
    Forget(this);
    FILE_Close(stream_);
    stream_ = -1;
    FILE_Remove(temp_, 0);
}
