// FCMD_: the file commands over the codec engines (ZIP, UNZIP, PACK,
// UNPACK, ENCRYPT, DECRYPT, ENCRYPTDO, ENCRYPTPER, UNARchive) and the
// adaptors that hand the core file layer's streams to the engines.
//
// Every command writes through a FileReplace output: the result appears
// under its name only when it is complete, and a command without a
// destination replaces its source that way. Stream errors are reported with
// the file layer's message key after the engine has stopped, so an engine
// never unwinds half-way.
// Sources: fcmd_cipher.cpp, fcmd_convert.cpp, fcmd_stream.cpp, fcmd_unar.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "core/interp/cbf.h"
#include "core/interp/file.h"
#include "tools/codec.h"

// A stream of the file layer as an engine's source; `failed` is set when a
// read failed.
struct FcmdFileSource {
    FileHandle stream = -1;
    bool failed = false;
    CodecSource Source();
};

// A stream of the file layer as an engine's sink; `failed` is set when a
// write failed.
struct FcmdFileSink {
    FileHandle stream = -1;
    bool failed = false;
    CodecSink Sink();
};

// The progress value (done x 200 / total) with the command's text, and the
// user's break; `interrupted` is set when the user broke off.
struct FcmdProgress {
    const char *text = "";
    bool interrupted = false;
    CodecProgress Progress();
};

// An input file opened for reading, closed when it goes out of scope. Open
// errors unwind with the file layer's message.
class FcmdInput {
public:
    explicit FcmdInput(const char *path);
    ~FcmdInput();
    FcmdInput(const FcmdInput &) = delete;
    FcmdInput &operator=(const FcmdInput &) = delete;
    FileHandle Stream() const { return stream_; }
    const char *Name() const { return name_.c_str(); }
    int64_t Size() const { return FILE_Size64(stream_); }
    void Close();

private:
    FileHandle stream_ = -1;
    std::string name_;
};

// Ends a command after its engine returned `status`: a break shows
// "interrupted" and drops the output; a read or write error on the two
// streams unwinds with the file layer's message; any other failure unwinds
// with FCMD_StatusKey, or `formatKey` for CODEC_FORMAT_ERROR and a bare -1.
// On success the input is closed and the output takes its place.
void FCMD_Finish(int status, FcmdInput &input, FileReplace &output, const FcmdFileSource &source,
                 const FcmdFileSink &sink, const FcmdProgress &progress, const char *formatKey);

// The message key of an engine status that is no file error ("" for
// CODEC_OK and the file statuses).
const char *FCMD_StatusKey(int status);

// Command handlers of the top-level table.
// ZIP, UNZIP, PACK and UNPACK by their argument.
void FCMD_Convert(uint64_t command);
enum : uint64_t { FCMD_ZIP = 0, FCMD_UNZIP = 1, FCMD_PACK = 2, FCMD_UNPACK = 3 };
// The argument chooses the command: 0 ENCRYPT, 1 DECRYPT, 2 ENCRYPTDO,
// 3 ENCRYPTPER.
void FCMD_Cipher(uint64_t command);
enum : uint64_t { FCMD_ENCRYPT = 0, FCMD_DECRYPT = 1, FCMD_ENCRYPTDO = 2, FCMD_ENCRYPTPER = 3 };
// UNARchive with its mode (UnarMode).
void FCMD_Unar(uint64_t mode);
// The sub-table of UNARchive: extract (the default), Show, Table.
extern CmdEntry FCMD_UnarTable[];
