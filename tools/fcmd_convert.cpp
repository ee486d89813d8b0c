// ZIP, UNZIP, PACK and UNPACK: a source, an optional destination (without
// one the result replaces the source), one engine run between them.
#include "tools/fcmd.h"

#include "core/interp/err.h"
#include "core/interp/host.h"
#include "core/windows/win.h"
#include "tools/pack.h"
#include "tools/unzip.h"
#include "tools/zip.h"

namespace {

int g_zipLevel = ZIP_DEFAULT_LEVEL;

void SetZipLevel(uint64_t level)
{
    g_zipLevel = int(level);
}

CmdEntry g_zipOptions[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "1", .display = "    1    ", .arg = {.num = 1}, .handler = SetZipLevel},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "2", .display = "    2    ", .arg = {.num = 2}, .handler = SetZipLevel},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "3", .display = "    3    ", .arg = {.num = 3}, .handler = SetZipLevel},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "4", .display = "    4    ", .arg = {.num = 4}, .handler = SetZipLevel},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "5", .display = "    5    ", .arg = {.num = 5}, .handler = SetZipLevel},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "6", .display = "    6    ", .arg = {.num = 6}, .handler = SetZipLevel},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "7", .display = "    7    ", .arg = {.num = 7}, .handler = SetZipLevel},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "8", .display = "    8    ", .arg = {.num = 8}, .handler = SetZipLevel},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "9", .display = "    9    ", .arg = {.num = 9}, .handler = SetZipLevel},
    {},
};

// Whether a level option ("/1" to "/9" as a word of its own) stands at the
// parse position: then no destination was given. On a host whose paths use
// '/', "/9" would otherwise read as a file name.
bool LevelOptionFollows()
{
    const char *at = CBF_Line() + CBF_Cursor();
    return at[0] == '/' && at[1] >= '1' && at[1] <= '9' && (at[2] == '\0' || at[2] == ' ' || at[2] == '\t');
}

// The source and the optional destination of a conversion.
struct Names {
    char source[FILE_PATH_MAX];
    char destination[FILE_PATH_MAX];
    const char *Output() const { return destination[0] != '\0' ? destination : source; }
};

void ReadNames(Names &names, bool levelOption)
{
    CBF_ParseFileName(names.source, 1);
    names.destination[0] = '\0';
    if (!(levelOption && LevelOptionFollows()))
        CBF_ParseFileName(names.destination, 0xA01);
}

// One engine run from the source to the output.
using Engine = int (*)(const CodecSource &source, const CodecSink &sink, const CodecProgress *progress,
                       uint64_t size);

struct ConversionRow {
    const char *text;      // progress text
    const char *formatKey; // key of input that is no file of the format
    bool zip;              // a level option, and a directory source refused
    Engine engine;
};

const ConversionRow kConversions[] = {
    {.text = "Zipping...", .formatKey = "#com_zipf", .zip = true,
     .engine = [](const CodecSource &source, const CodecSink &sink, const CodecProgress *progress, uint64_t size) {
         return ZIP_Compress(source, sink, g_zipLevel, progress, size);
     }},
    {.text = "Unzipping...", .formatKey = "#com_unzipf", .zip = false,
     .engine = [](const CodecSource &source, const CodecSink &sink, const CodecProgress *progress, uint64_t size) {
         return UNZIP_Decode(source, sink, progress, size);
     }},
    // The header keeps the size modulo 2^32, and so does UNPACK's check.
    {.text = "Packing...", .formatKey = "#com_unpackf", .zip = false,
     .engine = [](const CodecSource &source, const CodecSink &sink, const CodecProgress *progress, uint64_t size) {
         return PACK_Pack(source, sink, uint32_t(size), progress, PACK_SEGMENT_SIZE, HOST_UsableProcessors() >= 2);
     }},
    {.text = "Unpacking...", .formatKey = "#com_unpackf", .zip = false,
     .engine = [](const CodecSource &source, const CodecSink &sink, const CodecProgress *progress, uint64_t) {
         return PACK_Unpack(source, sink, progress);
     }},
};

} // namespace

void FCMD_Convert(uint64_t command)
{
    const ConversionRow &row = kConversions[command < std::size(kConversions) ? command : 0];
    Names names;
    g_zipLevel = ZIP_DEFAULT_LEVEL;
    ReadNames(names, row.zip);
    if (row.zip)
        CBF_ParseOption(g_zipOptions);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    if (row.zip && FILE_IsDirectory(names.source))
        FILE_SetError(FILE_ERR_IS_DIR, FILE_ABORT_MASK, names.source);

    FcmdInput input(names.source);
    FileReplace output;
    output.Open(names.Output(), FILE_ABORT_MASK);
    WIN_ShowProgress(row.text, 0);
    WIN_ShowBusy();
    FcmdFileSource source{.stream = input.Stream()};
    FcmdFileSink sink{.stream = output.Stream()};
    FcmdProgress progress{.text = row.text};
    CodecProgress hook = progress.Progress();
    int64_t size = input.Size();
    int status = row.engine(source.Source(), sink.Sink(), &hook, size < 0 ? 0 : uint64_t(size));
    FCMD_Finish(status, input, output, source, sink, progress, row.formatKey);
}
