// Saving an edit buffer. The old file is never truncated first: the text is
// written into a new file beside it, which takes its place only once it is
// complete, so a full disk or a failing write leaves the file as it was and
// the buffer still marked as edited.
#include "tools/edit.h"

#include "core/interp/err.h"
#include "core/interp/file.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// The CR LF form goes out in pieces of this size.
constexpr size_t kWriteChunk = size_t(1) << 20;

bool WriteAll(FileHandle stream, const char *data, size_t n)
{
    return n == 0 || FILE_Write(stream, data, int64_t(n)) == int64_t(n);
}

// The text with each LF written as CR LF again, line by line into a piece
// that goes out when it is full.
bool WriteCrLf(FileHandle stream, const char *text, size_t n)
{
    std::string out;
    out.reserve(kWriteChunk + 2);
    for (size_t from = 0; from < n;) {
        const void *lf = std::memchr(text + from, '\n', n - from);
        const size_t to = lf != nullptr ? size_t(static_cast<const char *>(lf) - text) : n;
        // A long line goes out in pieces of its own.
        for (size_t at = from; at < to;) {
            const size_t k = std::min(to - at, kWriteChunk - std::min(out.size(), kWriteChunk));
            out.append(text + at, k);
            at += k;
            if (out.size() >= kWriteChunk) {
                if (!WriteAll(stream, out.data(), out.size()))
                    return false;
                out.clear();
            }
        }
        if (lf == nullptr)
            break;
        out += "\r\n";
        from = to + 1;
        if (out.size() >= kWriteChunk) {
            if (!WriteAll(stream, out.data(), out.size()))
                return false;
            out.clear();
        }
    }
    return WriteAll(stream, out.data(), out.size());
}

} // namespace

int EDIT_SaveBuffer(EditBuffer *b)
{
    if (b->name[0] == '\0' || b->name[0] == '(')
        return 0;
    if (b->readOnly != 0)
        ERR_Abort("#edit_readonly");
    // The backup is a copy taken first: the file itself stays in place
    // until the new one replaces it.
    if (FILE_BackupIfEnabled(b->name) == 0) {
        FILE_ReportError(0, b->name);
        return 0;
    }
    FileReplace out;
    // Unbuffered: the text goes from the buffer to the host in large pieces.
    const FileHandle stream = out.Open(b->name, FILE_DIRECT);
    if (stream == -1)
        return 0;
    const char *text = b->text != nullptr ? b->text : "";
    const size_t n = size_t(b->length);
    const bool written = b->crlf ? WriteCrLf(stream, text, n) : WriteAll(stream, text, n);
    if (!written) {
        out.Abandon();
        FILE_ReportError(0, b->name);
        return 0;
    }
    if (out.Commit(0) != 1)
        return 0;
    b->state &= ~uint32_t(EB_EDITED);
    const FileHandle check = FILE_Open(b->name, FILE_READ);
    if (check != -1) {
        b->modTime = FILE_ChangeStamp(check);
        FILE_Close(check);
    }
    const std::string status = std::string("file ") + b->name + " saved.";
    MSG_Status(status.c_str());
    return 1;
}
