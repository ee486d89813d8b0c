// The options of Data.LOAD.<format> and Data.SAVE.<format>: each format
// group offers its own option words after the file name, and LOAD also
// the simulator's VERIFY and NOVERIFY. What a word sets is collected in
// ImageOptions, which the format takes when the command runs.
#include "instruments/eprom/esi.h"

#include "core/interp/cbf.h"
#include "core/values/par.h"
#include "instruments/loaders/img.h"

namespace {

ImageOptions *g_options = nullptr;

ImageOptions &Options()
{
    static ImageOptions spare;
    return g_options != nullptr ? *g_options : spare;
}

// An empty value keeps what the format had.
void OffsetOption(uint64_t)
{
    if (CBF_ParseNumber("<offset> ") == PAR_EMPTY)
        return;
    Options().hasOffset = true;
    Options().offset = uint64_t(PAR_Result.value.i);
}

void RecordLengthOption(uint64_t)
{
    if (CBF_ParseNumber("<length> ") == PAR_EMPTY)
        return;
    // Out of range raises when the format takes it (0 too small, above its
    // longest record too large); a value past 32 bits is too large anyway.
    const uint64_t value = uint64_t(PAR_Result.value.i);
    Options().hasRecordLength = true;
    Options().recordLength = value > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(value);
}

void ZipOption(uint64_t) { Options().zip = true; }
void AppendOption(uint64_t) { Options().append = true; }
void CombineOption(uint64_t on) { Options().combine = int(on); }
void AddressUnitOption(uint64_t bytes) { Options().addressUnit = uint32_t(bytes); }
void ExtendedOption(uint64_t kind) { Options().extendedKind = int(kind); }

void VerifyOption(uint64_t on)
{
    if (CBF_IsExecuting())
        ESI_SetLoadVerify(on != 0);
}

constexpr uint32_t kOption = CMD_SUBCOMMAND;

// The simulator's own load options, offered after every format's.
CmdEntry g_verify[] = {
    {.kindFlags = kOption, .shortName = "V", .longName = "VERIFY", .display = " Verify  ", .arg = {.num = 1}, .handler = VerifyOption, .helpKey = "@(=)esi:d.load"},
    {.kindFlags = kOption, .shortName = "NV", .longName = "NOVERIFY", .display = "NoVerify ", .arg = {.num = 0}, .handler = VerifyOption, .helpKey = "@(=)esi:d.load"},
    {},
};

#define KV7_OFFSET(help)                                                                                              \
    {.kindFlags = kOption, .shortName = "OFFSET", .longName = "SKIP", .display = " OFFSET  ", .handler = OffsetOption, \
     .helpKey = help}
#define KV7_RECORDLEN(help)                                                                                           \
    {.kindFlags = kOption, .shortName = "RECORDLEN", .display = "RECORDLEN", .handler = RecordLengthOption,            \
     .helpKey = help}
#define KV7_APPEND(help)                                                                                              \
    {.kindFlags = kOption, .shortName = "A", .longName = "APPEND", .display = " APPEND  ", .handler = AppendOption,    \
     .helpKey = help}
#define KV7_VERIFY {.kindFlags = CMD_INCLUDE, .arg = {.table = g_verify}}

CmdEntry g_binaryLoad[] = {
    KV7_OFFSET("@(=)esi:d.load"),
    {.kindFlags = kOption, .shortName = "UNZIP", .display = "  UNZIP  ", .handler = ZipOption, .helpKey = "@(=)esi:d.load"},
    KV7_VERIFY,
    {},
};
CmdEntry g_binarySave[] = {
    {.kindFlags = kOption, .shortName = "ZIP", .display = "   ZIP   ", .handler = ZipOption, .helpKey = "@(=)esi:d.save"},
    KV7_APPEND("@(=)esi:d.save"),
    {},
};
CmdEntry g_offsetLoad[] = {
    KV7_OFFSET("@(=)esi:d.load"),
    KV7_VERIFY,
    {},
};
CmdEntry g_offsetSave[] = {
    KV7_OFFSET("@(=)esi:d.save"),
    {},
};
CmdEntry g_none[] = {
    {},
};

#define KV7_INTEL_WORDS(help)                                                                                          \
    KV7_OFFSET(help),                                                                                                  \
        {.kindFlags = kOption, .shortName = "NOCOMBINE", .display = "NOCOMBINE", .arg = {.num = 0},                    \
         .handler = CombineOption, .helpKey = help},                                                                   \
        {.kindFlags = kOption, .shortName = "COMBINE", .display = " COMBINE ", .arg = {.num = 1},                      \
         .handler = CombineOption, .helpKey = help},                                                                   \
        {.kindFlags = kOption, .shortName = "ADDR16", .display = " ADDR16  ", .arg = {.num = 2},                       \
         .handler = AddressUnitOption, .helpKey = help},                                                               \
        {.kindFlags = kOption, .shortName = "ADDR24", .display = " ADDR24  ", .arg = {.num = 3},                       \
         .handler = AddressUnitOption, .helpKey = help},                                                               \
        {.kindFlags = kOption, .shortName = "ADDR32", .display = " ADDR32  ", .arg = {.num = 4},                       \
         .handler = AddressUnitOption, .helpKey = help},                                                               \
        {.kindFlags = kOption, .shortName = "TYPE4", .display = "  TYPE4  ", .arg = {.num = 1},                        \
         .handler = ExtendedOption, .helpKey = help},                                                                  \
        {.kindFlags = kOption, .shortName = "TYPE5", .display = "  TYPE5  ", .arg = {.num = 2},                        \
         .handler = ExtendedOption, .helpKey = help},                                                                  \
        KV7_RECORDLEN(help)

CmdEntry g_intelLoad[] = {
    KV7_INTEL_WORDS("@(=)esi:d.load"),
    KV7_VERIFY,
    {},
};
CmdEntry g_intelSave[] = {
    KV7_INTEL_WORDS("@(=)esi:d.save"),
    {},
};
CmdEntry g_recordLoad[] = {
    KV7_OFFSET("@(=)esi:d.load"),
    KV7_RECORDLEN("@(=)esi:d.load"),
    KV7_APPEND("@(=)esi:d.load"),
    KV7_VERIFY,
    {},
};
CmdEntry g_recordSave[] = {
    KV7_OFFSET("@(=)esi:d.save"),
    KV7_RECORDLEN("@(=)esi:d.save"),
    KV7_APPEND("@(=)esi:d.save"),
    {},
};

#undef KV7_OFFSET
#undef KV7_RECORDLEN
#undef KV7_APPEND
#undef KV7_VERIFY
#undef KV7_INTEL_WORDS

bool IsOneOf(const ImageFormat *format, std::initializer_list<const ImageFormat *> formats)
{
    for (const ImageFormat *f : formats)
        if (format == f)
            return true;
    return false;
}

struct Group {
    CmdEntry *table;
    bool window;   // an address or range may follow the file name
    bool oneWord;  // one word of the table, then only the context's options
};

Group GroupOf(const ImageFormat *format, bool save)
{
    if (format == &IMG_Binary)
        return {save ? g_binarySave : g_binaryLoad, true, false};
    if (format == &IMG_PureHex)
        return {save ? g_none : g_offsetLoad, true, false};
    if (format == &IMG_IntelHex)
        return {save ? g_intelSave : g_intelLoad, save, false};
    if (IsOneOf(format, {&IMG_S1Record, &IMG_S2Record, &IMG_S3Record, &IMG_S4Record, &IMG_TekHex}))
        return {save ? g_recordSave : g_recordLoad, save, false};
    return {save ? g_offsetSave : g_offsetLoad, true, true};
}

} // namespace

void ESI_ReadImageOptions(const ImageFormat *format, bool save, ImageOptions &options)
{
    struct Collect {
        explicit Collect(ImageOptions &o) { g_options = &o; }
        ~Collect() { g_options = nullptr; }
    } collect(options);
    if (!save)
        ESI_SetLoadVerify(false);
    if (format == nullptr) {
        // The automatic forms: only the simulator's own options.
        if (!save)
            CBF_ParseOptions(g_verify);
        return;
    }
    const Group group = GroupOf(format, save);
    if (group.window)
        options.window = MAP_ParseAddressArgument(MAP_ARG_LOAD_SETUP);
    if (group.oneWord)
        CBF_ParseOption(group.table);
    else
        CBF_ParseOptions(group.table);
    if (!save)
        CBF_ParseOptions(g_verify);
}
