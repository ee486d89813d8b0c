// Decoding a packed or gzip file into another file, for callers outside the
// UNPACK and UNZIP commands. The result is written beside its target and
// takes its place only when complete; without a destination it replaces
// the source. Failures are reported, never raised: the result is -1.
#include "core/interp/file.h"

#include "core/interp/err.h"
#include "core/windows/win.h"
#include "tools/fcmd.h"
#include "tools/pack.h"
#include "tools/unzip.h"

namespace {

using Decoder = int (*)(const CodecSource &source, const CodecSink &sink);

int DecodeFileTo(const char *source, const char *destination, Decoder decode, const char *formatKey)
{
    const FileHandle in = FILE_Open(source, FILE_READ);
    if (in == -1)
        return -1;
    struct Guard {
        FileHandle stream;
        ~Guard() { FILE_Close(stream); }
    } closeInput{in};
    FileReplace out;
    if (out.Open(destination != nullptr && destination[0] != '\0' ? destination : source, 0) == -1)
        return -1;
    FcmdFileSource from{.stream = in};
    FcmdFileSink to{.stream = out.Stream()};
    const int status = decode(from.Source(), to.Sink());
    if (from.failed || to.failed) {
        out.Abandon();
        FILE_ReportError(0, from.failed ? source : out.TargetName());
        return -1;
    }
    if (status != CODEC_OK) {
        out.Abandon();
        if (formatKey != nullptr)
            MSG_ShowError(formatKey);
        return -1;
    }
    closeInput.stream = -1;
    if (FILE_Close(in) != 0)
        return -1;
    return out.Commit(0);
}

} // namespace

int FILE_UnpackFileTo(const char *source, const char *destination)
{
    return DecodeFileTo(
        source, destination,
        [](const CodecSource &from, const CodecSink &to) { return PACK_Unpack(from, to, nullptr); }, nullptr);
}

int FILE_UnzipFileTo(const char *source, const char *destination)
{
    WIN_ShowBusy();
    return DecodeFileTo(
        source, destination,
        [](const CodecSource &from, const CodecSink &to) { return UNZIP_Decode(from, to, nullptr, 0); },
        "#com_unzipf");
}
