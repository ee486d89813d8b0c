// ComPare: two files byte by byte, letters without regard to case unless
// /CASE; /IgnoreSpace skips blanks, tabs and line ends, /IgnoreCRLF line
// ends alone. The first difference goes to the status line with the two
// bytes, its offset, line and column, sets FOUND() and becomes the
// synchronised position of the file views.
#include "core/interp/com.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/file_internal.h"
#include "core/interp/fileview.h"
#include "core/interp/str.h"
#include "core/values/func.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Bytes read from each file per request; a break is looked for after each.
constexpr int64_t kComparePiece = 65536;
constexpr size_t kStatusMax = 256;
constexpr int kProgressScale = 200;
constexpr const char *kProgressText = "Comparing...";

struct CompareOptions {
    bool caseSensitive = false;
    bool ignoreSpace = false;
    bool ignoreLineEnds = false;
};
CompareOptions g_options;

void OptCase(uint64_t) { g_options.caseSensitive = true; }
void OptIgnoreSpace(uint64_t) { g_options.ignoreSpace = true; }
void OptIgnoreLineEnds(uint64_t) { g_options.ignoreLineEnds = true; }

CmdEntry g_compareOptions[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "C", .longName = "CASE", .display = "  Case   ", .handler = OptCase,
     .helpKey = "@(=):cp"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "IS", .longName = "IGNORESPACE", .display = "IgnoreSpace",
     .handler = OptIgnoreSpace, .helpKey = "@(=):cp"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "ICRLF", .longName = "IGNORECRLF", .display = "IgnoreCRLF",
     .handler = OptIgnoreLineEnds, .helpKey = "@(=):cp"},
    {},
};

// An input file read in pieces through a direct stream; closed when it goes
// out of scope.
class Input {
public:
    // The stream itself never unwinds (its close runs in the destructor):
    // its errors are raised here.
    explicit Input(const char *path) : stream_(FILE_Open(path, FILE_READ | FILE_DIRECT)), buffer_(size_t(kComparePiece))
    {
        if (stream_ == -1)
            COM_RaiseFileError(path);
    }
    ~Input() { FILE_Close(stream_); }
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;

    FileHandle Stream() const { return stream_; }
    int64_t Size() const { return FILE_Size64(stream_); }
    // The next piece: its byte count (0 at the end).
    int64_t Fill()
    {
        base_ += have_;
        have_ = 0;
        const int64_t n = FILE_Read(stream_, buffer_.data(), kComparePiece);
        if (n < 0)
            COM_RaiseFileError(FILE_StreamName(stream_));
        have_ = n;
        at_ = 0;
        return have_;
    }
    const uint8_t *Data() const { return buffer_.data(); }
    // Byte by byte, for the modes that skip characters: the byte or -1 at
    // the end; Offset() is the position of the byte Next() returns next.
    int Peek()
    {
        if (at_ == have_) {
            if (ended_)
                return -1;
            if (Fill() == 0) {
                ended_ = true;
                return -1;
            }
        }
        return buffer_[size_t(at_)];
    }
    void Advance() { ++at_; }
    int64_t Offset() const { return base_ + at_; }
    int64_t Base() const { return base_; }

private:
    FileHandle stream_;
    std::vector<uint8_t> buffer_;
    int64_t base_ = 0, have_ = 0, at_ = 0;
    bool ended_ = false;
};

uint8_t Fold(uint8_t c, bool caseSensitive)
{
    return caseSensitive ? c : uint8_t(STR_UpperChar(char(c)));
}

// Where two files first differ: the offset in the first file and the two
// bytes there (-1: that file ended).
struct Difference {
    bool found = false;
    int64_t offset = 0;
    int a = -1, b = -1;
};

// Shows the progress and looks for a break: true when the user broke off.
bool ProgressAndBreak(int64_t done, int64_t reference)
{
    if (reference != 0)
        DSP_SetProgress(int(std::min<int64_t>(done, reference) * kProgressScale / reference), kProgressText);
    return WIN_CheckBreak() != 0;
}

// Position by position; false when interrupted.
bool CompareBlocks(Input &a, Input &b, int64_t reference, Difference *d)
{
    for (;;) {
        const int64_t na = a.Fill(), nb = b.Fill();
        const int64_t n = std::min(na, nb);
        const uint8_t *pa = a.Data(), *pb = b.Data();
        // Equal bytes are equal in any case: only a byte that differs as it
        // stands is folded.
        if (std::memcmp(pa, pb, size_t(n)) != 0) {
            for (int64_t i = 0; i < n; ++i) {
                if (pa[i] == pb[i] || Fold(pa[i], g_options.caseSensitive) == Fold(pb[i], g_options.caseSensitive))
                    continue;
                *d = {.found = true, .offset = a.Base() + i, .a = pa[i], .b = pb[i]};
                return true;
            }
        }
        if (na != nb) {
            *d = {.found = true, .offset = a.Base() + n, .a = n < na ? pa[n] : -1, .b = n < nb ? pb[n] : -1};
            return true;
        }
        if (na < kComparePiece)
            return true;
        if (ProgressAndBreak(a.Base() + na, reference))
            return false;
    }
}

bool Skipped(int c)
{
    if (c == '\r' || c == '\n')
        return true;
    return g_options.ignoreSpace && (c == ' ' || c == '\t');
}

// Each file with its own position, skipping what the options say; false
// when interrupted.
bool CompareSkipping(Input &a, Input &b, int64_t reference, Difference *d)
{
    int64_t lastBase = 0;
    for (;;) {
        int ca, cb;
        while ((ca = a.Peek()) >= 0 && Skipped(ca))
            a.Advance();
        while ((cb = b.Peek()) >= 0 && Skipped(cb))
            b.Advance();
        if (ca < 0 && cb < 0)
            return true;
        if (ca < 0 || cb < 0 || Fold(uint8_t(ca), g_options.caseSensitive) != Fold(uint8_t(cb), g_options.caseSensitive)) {
            *d = {.found = true, .offset = a.Offset(), .a = ca, .b = cb};
            return true;
        }
        a.Advance();
        b.Advance();
        if (a.Base() != lastBase) {
            lastBase = a.Base();
            if (ProgressAndBreak(lastBase, reference))
                return false;
        }
    }
}

// Line (1-based: line ends before the offset + 1) and column (1-based) of an
// offset of the file, counting the host's line-end character.
void LineAndColumn(FileHandle stream, int64_t offset, int64_t *line, int64_t *column)
{
    const char lineEnd = FILE_TextLineEnd();
    FILE_Seek64(stream, 0);
    std::vector<uint8_t> piece(static_cast<size_t>(kComparePiece));
    int64_t position = 0, count = 0, lineStart = 0;
    while (position < offset) {
        const int64_t n = FILE_Read(stream, piece.data(), std::min(kComparePiece, offset - position));
        if (n < 0)
            COM_RaiseFileError(FILE_StreamName(stream));
        if (n == 0)
            break;
        for (int64_t i = 0; i < n; ++i) {
            if (piece[size_t(i)] == uint8_t(lineEnd)) {
                ++count;
                lineStart = position + i + 1;
            }
        }
        position += n;
    }
    *line = count + 1;
    *column = offset - lineStart + 1;
}

void AppendByte(char *out, int c)
{
    char text[8];
    if (c < 0)
        STR_CopyBounded(text, "EOF", sizeof text);
    else
        std::snprintf(text, sizeof text, "%02X", unsigned(c) & 0xFFu);
    STR_AppendBounded(out, text, kStatusMax);
}

} // namespace

void COM_CmdCompare(uint64_t)
{
    g_options = CompareOptions{};
    char first[FILE_PATH_MAX], second[FILE_PATH_MAX];
    CBF_ParseFileName(first, 1);
    CBF_ParseFileName(second, 0x801);
    CBF_ParseOption(g_compareOptions);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    FUNC_SetFoundCount(0);
    Input a(first), b(second);
    DSP_SetProgress(0, kProgressText);
    const int64_t reference = std::min(a.Size(), b.Size());
    Difference d;
    const bool completed = g_options.ignoreSpace || g_options.ignoreLineEnds ? CompareSkipping(a, b, reference, &d)
                                                                             : CompareBlocks(a, b, reference, &d);
    if (!completed) {
        WIN_ShowInterrupted();
        return;
    }
    char status[kStatusMax] = "";
    if (!d.found) {
        STR_CopyBounded(status, "no difference found ", sizeof status);
        MSG_Status(status);
        if (FILEVIEW_Sync().publisher == nullptr)
            WIN_ClearAllMarks();
        return;
    }
    int64_t line = 0, column = 0;
    LineAndColumn(a.Stream(), d.offset, &line, &column);
    STR_CopyBounded(status, "difference ", sizeof status);
    AppendByte(status, d.a);
    STR_AppendBounded(status, "/", sizeof status);
    AppendByte(status, d.b);
    char where[128];
    std::snprintf(where, sizeof where, " found  at offset %lld. line %lld. column %lld.", static_cast<long long>(d.offset),
                  static_cast<long long>(line), static_cast<long long>(column));
    STR_AppendBounded(status, where, sizeof status);
    FUNC_SetFoundCount(1);
    FILEVIEW_SetSyncFile("");
    FILEVIEW_SetSyncPosition(line - 1, column - 1);
    FILEVIEW_SetSyncOffset(d.offset);
    MSG_Status(status);
}
