// The adaptors between the core file layer and the codec engines, and what
// the file commands share: opening the input, and the keys of the engines'
// statuses.
#include "tools/fcmd.h"

#include "core/interp/err.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

// Each adaptor gives an engine a callback and its own address as the context, so it must stay in
// place until the engine returns. The callbacks raise no error themselves: they set failed or
// interrupted in their object and tell the engine through the return value. FCMD_Finish then reads
// those flags before the engine's status, and commits the output only when none of them reports
// trouble.
CodecSource FcmdFileSource::Source()
{
    return {.read = [](void *context, uint8_t *data, size_t size) -> long {
                auto *self = static_cast<FcmdFileSource *>(context);
                int64_t n = FILE_Read(self->stream, data, int64_t(size));
                if (n < 0)
                    self->failed = true;
                return long(n);
            },
            .context = this};
}

CodecSink FcmdFileSink::Sink()
{
    return {.write = [](void *context, const uint8_t *data, size_t size) {
                auto *self = static_cast<FcmdFileSink *>(context);
                // A short write counts as a failure too, and the flag stays set, so later calls
                // also return false.
                if (FILE_Write(self->stream, data, int64_t(size)) != int64_t(size))
                    self->failed = true;
                return !self->failed;
            },
            .context = this};
}

CodecProgress FcmdProgress::Progress()
{
    return {.step = [](void *context, uint64_t done, uint64_t total) {
                auto *self = static_cast<FcmdProgress *>(context);
                // The bar runs from 0 to 200: 30 of 40 bytes give 150. A total of 0 draws nothing
                // and is never divided by.
                if (total != 0)
                    DSP_SetProgress(int(done > total ? 200 : done * 200 / total), self->text);
                if (WIN_CheckBreak() != 0)
                    self->interrupted = true;
                return self->interrupted;
            },
            .context = this};
}

FcmdInput::FcmdInput(const char *path) : name_(path)
{
    // The stream itself never unwinds: an engine that reads it stops
    // cleanly and the command reports the error afterwards.
    stream_ = FILE_Open(path, FILE_READ);
    if (stream_ == -1)
        FILE_ReportError(FILE_ABORT_MASK, path);
}

FcmdInput::~FcmdInput()
{
    Close();
}

void FcmdInput::Close()
{
    if (stream_ != -1)
        FILE_Close(stream_);
    // The destructor closes again after FCMD_Finish has; -1 makes that second call do nothing.
    stream_ = -1;
}

namespace {

[[noreturn]] void RaiseFileError(const char *name)
{
    FILE_ReportError(FILE_ABORT_MASK, name);
    ERR_Abort("#FILE_ERRPHYSICAL"); // a failure without an error code
}

} // namespace

void FCMD_Finish(int status, FcmdInput &input, FileReplace &output, const FcmdFileSource &source,
                 const FcmdFileSink &sink, const FcmdProgress &progress, const char *formatKey)
{
    if (progress.interrupted) {
        output.Abandon();
        WIN_ShowInterrupted();
        return;
    }
    // File errors go before the status, which would only tell how the engine took the broken
    // stream.
    if (source.failed)
        RaiseFileError(input.Name());
    if (sink.failed)
        RaiseFileError(output.TargetName());
    if (status != CODEC_OK) {
        const char *key = FCMD_StatusKey(status);
        ERR_Abort(key[0] != '\0' ? key : formatKey);
    }
    // Without a destination the output's target is the source itself, so the input is closed
    // before Commit replaces it.
    input.Close();
    output.Commit(FILE_ABORT_MASK);
}

const char *FCMD_StatusKey(int status)
{
    switch (status) {
    case CODEC_BAD_MAGIC:
        return "#crypt_invmagic";
    case CODEC_WRONG_KEY:
        return "#crypt_wrongkey";
    case CODEC_WEAK_KEY:
        return "#crypt_weakkey";
    case CODEC_TOO_LARGE:
        return "#FILE_ERRTOLARGE";
    case CODEC_SHORT_INPUT:
        return "#FILE_ERREOF";
    default:
        return "";
    }
}
