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
    {.kindFlags = kOption, .shortName = "V", .longName = "VERIFY", .display = " Verify  ", .arg = {.num = 1},
     .handler = VerifyOption, .helpKey = "@(=)esi:d.load"},
    {.kindFlags = kOption, .shortName = "NV", .longName = "NOVERIFY", .display = "NoVerify ", .arg = {.num = 0},
     .handler = VerifyOption, .helpKey = "@(=)esi:d.load"},
    {},
};

// One option word; a null long name when it has none.
constexpr CmdEntry Word(const char *shortName, const char *longName, const char *display, CmdHandler handler,
                        const char *help, uint64_t arg = 0)
{
    return {.kindFlags = kOption, .shortName = shortName, .longName = longName, .display = display,
            .arg = {.num = arg}, .handler = handler, .helpKey = help};
}

constexpr const char *kLoadHelp = "@(=)esi:d.load";
constexpr const char *kSaveHelp = "@(=)esi:d.save";

constexpr CmdEntry Offset(const char *help) { return Word("OFFSET", "SKIP", " OFFSET  ", OffsetOption, help); }
constexpr CmdEntry RecordLength(const char *help)
{
    return Word("RECORDLEN", nullptr, "RECORDLEN", RecordLengthOption, help);
}
constexpr CmdEntry Append(const char *help) { return Word("A", "APPEND", " APPEND  ", AppendOption, help); }
// Last entry of every load table: the simulator's own options.
constexpr CmdEntry Verify() { return {.kindFlags = CMD_INCLUDE, .arg = {.table = g_verify}}; }

CmdEntry g_binaryLoad[] = {
    Offset(kLoadHelp),
    Word("UNZIP", nullptr, "  UNZIP  ", ZipOption, kLoadHelp),
    Verify(),
    {},
};
CmdEntry g_binarySave[] = {
    Word("ZIP", nullptr, "   ZIP   ", ZipOption, kSaveHelp),
    Append(kSaveHelp),
    {},
};
CmdEntry g_offsetLoad[] = {
    Offset(kLoadHelp),
    Verify(),
    {},
};
CmdEntry g_offsetSave[] = {
    Offset(kSaveHelp),
    {},
};
CmdEntry g_none[] = {
    {},
};
CmdEntry g_intelLoad[] = {
    Offset(kLoadHelp),
    Word("NOCOMBINE", nullptr, "NOCOMBINE", CombineOption, kLoadHelp, 0),
    Word("COMBINE", nullptr, " COMBINE ", CombineOption, kLoadHelp, 1),
    Word("ADDR16", nullptr, " ADDR16  ", AddressUnitOption, kLoadHelp, 2),
    Word("ADDR24", nullptr, " ADDR24  ", AddressUnitOption, kLoadHelp, 3),
    Word("ADDR32", nullptr, " ADDR32  ", AddressUnitOption, kLoadHelp, 4),
    Word("TYPE4", nullptr, "  TYPE4  ", ExtendedOption, kLoadHelp, 1),
    Word("TYPE5", nullptr, "  TYPE5  ", ExtendedOption, kLoadHelp, 2),
    RecordLength(kLoadHelp),
    Verify(),
    {},
};
CmdEntry g_intelSave[] = {
    Offset(kSaveHelp),
    Word("NOCOMBINE", nullptr, "NOCOMBINE", CombineOption, kSaveHelp, 0),
    Word("COMBINE", nullptr, " COMBINE ", CombineOption, kSaveHelp, 1),
    Word("ADDR16", nullptr, " ADDR16  ", AddressUnitOption, kSaveHelp, 2),
    Word("ADDR24", nullptr, " ADDR24  ", AddressUnitOption, kSaveHelp, 3),
    Word("ADDR32", nullptr, " ADDR32  ", AddressUnitOption, kSaveHelp, 4),
    Word("TYPE4", nullptr, "  TYPE4  ", ExtendedOption, kSaveHelp, 1),
    Word("TYPE5", nullptr, "  TYPE5  ", ExtendedOption, kSaveHelp, 2),
    RecordLength(kSaveHelp),
    {},
};
CmdEntry g_recordLoad[] = {
    Offset(kLoadHelp),
    RecordLength(kLoadHelp),
    Append(kLoadHelp),
    Verify(),
    {},
};
CmdEntry g_recordSave[] = {
    Offset(kSaveHelp),
    RecordLength(kSaveHelp),
    Append(kSaveHelp),
    {},
};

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
