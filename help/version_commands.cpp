// The VERSION commands (text windows with the software, hardware and
// environment reports) and the VERSION functions of the expression
// language.
#include "help/version.h"

#include "core/interp/cbf.h"
#include "core/interp/devmod.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/str.h"
#include "core/values/par.h"
#include "core/windows/win.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using Args = const ParValue *const *;

// Events the device modules answer with their part of a report.
enum : int {
    kEventSoftwareDetailed = -7,
    kEventSoftware = -4,
    kEventHardware = -3,
    kEventHardwareDetailed = -2,
};
// The report's separator: a line of range-bar glyphs.
constexpr size_t kSeparatorCells = 72;
constexpr char kSeparatorGlyph = 5;
// Width of an environment key with its ':' and blanks.
constexpr int kEnvKeyWidth = 12;

// Collects the report between Begin and Show: the program's own lines come first, then the
// separator. The device modules add their part last, while the list is still open.
void SoftwareReport(bool detailed)
{
    WIN_TextListBegin();
    WIN_TextListPrintf("KAVRIX7%s\n", "");
    WIN_TextListPrintf("   %s\n", VERSION_ReleaseTextWithBits().c_str());
    WIN_TextListPrintf("   Software Version: %s\n", VERSION_SoftwareVersionText().c_str());
    WIN_TextListPrintf("   Build: %s", VERSION_BuildText(true).c_str());
    // The parentheses matter: they select count and character, giving 72 copies of the glyph. With
    // braces both numbers would be taken as characters and the string would be two characters
    // long.
    WIN_TextListAddLine(std::string(kSeparatorCells, kSeparatorGlyph).c_str());
    DEVMOD_Notify(detailed ? kEventSoftwareDetailed : kEventSoftware);
    WIN_TextListShow();
}

// The program adds no line of its own here; what the window lists comes from the modules answering
// the event.
void HardwareReport(bool detailed)
{
    WIN_TextListBegin();
    DEVMOD_Notify(detailed ? kEventHardwareDetailed : kEventHardware);
    WIN_TextListShow();
}

// The argument is the .arg number of the command's table row: 0 from SOFTWARE, 1 from SOFTWARE2.
void CmdSoftware(uint64_t detailed)
{
    // Comes before the executing test, so the end of the command is handled even when the line is
    // not being executed.
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        SoftwareReport(detailed != 0);
}

void CmdHardware(uint64_t detailed)
{
    CBF_EndOfCommand();
    if (CBF_IsExecuting())
        HardwareReport(detailed != 0);
}

// The environment keys in table order.
constexpr const char *kEnvKeys[] = {"OS",     "ID",     "SYS",       "TMP",  "WORKING", "HELP",
                                    "HELPIDX", "HOME",   "CONFIG",    "EXE",  "STARTUP", "AUTOSTORE",
                                    "UAD",    "LIBC",   "QT",        "SYSFCC", "SYSFCCCPU", "COREFCC"};

// Lists the keys in table order and leaves out those with an empty value, so the number of lines
// varies from host to host.
void CmdEnvironment(uint64_t)
{
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    WIN_TextListBegin();
    for (const char *key : kEnvKeys) {
        std::string value = VERSION_EnvironmentValue(key);
        if (value.empty())
            continue;
        std::string line = std::string(key) + ":";
        // Pads the key so that the values line up, but resize would also cut. The longest keys,
        // such as AUTOSTORE, take 10 characters with the colon and keep two blanks; a key of 12
        // characters would lose its colon.
        line.resize(size_t(kEnvKeyWidth), ' ');
        WIN_TextListAddLine((line + value).c_str());
    }
    WIN_TextListShow();
}

// ---- Functions ----------------------------------------------------------------

const VersionInfo *Own()
{
    return VERSION_Record(VERSION_SRC_SIGHTDESK);
}

// The bound is one more than PAR_STRING_MAX to leave room for the terminator in the result's
// string buffer.
void Text(ParValue *r, const std::string &text)
{
    STR_CopyBounded(r->s, text.c_str(), PAR_STRING_MAX + 1);
}

void FnBuild(ParValue *r, Args) { r->i = int64_t(Own()->lastChangedRev); }
void FnBuildBase(ParValue *r, Args) { r->i = int64_t(Own()->baseRevision); }
// While an expression is only being checked the answer is 0 and the records are not consulted; &&
// binds tighter than the conditional operator.
void FnAmbiguous(ParValue *r, Args) { r->i = !PAR_Checking() && VERSION_IsAmbiguous() ? 1 : 0; }

// Year first, so March 2024 gives "2024/03", while the VERSION window shows month first. Two int
// values of up to 11 characters, the slash and the terminator need 24 bytes at most, which fits
// the buffer.
void FnDate(ParValue *r, Args)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04i/%02i", int(Own()->releaseYear), int(Own()->releaseMonth));
    Text(r, text);
}

void FnSoftware(ParValue *r, Args) { Text(r, VERSION_SoftwareVersionText()); }

struct SourceRow {
    const char *keyword;
    int source;
};
// Searched from the top and the first match wins, so the order decides when two records carry the
// same project name.
constexpr SourceRow kSources[] = {
    {"SIGHTDESK", VERSION_SRC_SIGHTDESK},
    {"FCC", VERSION_SRC_FCC},
    {"HOST", VERSION_SRC_HOST},
    {"FCCCPU", VERSION_SRC_FCCCPU},
};

// Compares whole words without regard to case: "fcc" matches "FCC" but not "FCCCPU", whose length
// differs. The first word must be terminated; the second may fill its bSize bytes without a
// terminator.
bool SameWord(const char *a, const char *b, size_t bSize)
{
    size_t n = STR_LengthBounded(b, bSize);
    if (std::strlen(a) != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (STR_UpperChar(a[i]) != STR_UpperChar(b[i]))
            return false;
    return true;
}

// Finds the record by keyword or by the project name stored in it, then looks up the field named
// by the second argument. The source word is tested during checking too, the field only on
// evaluation.
void FnSoftware2(ParValue *r, Args a)
{
    // Cleared first so that the checking path, which returns early, leaves an empty string and not
    // old content.
    r->s[0] = '\0';
    const char *word = a[0]->s;
    const VersionInfo *record = nullptr;
    for (const SourceRow &row : kSources) {
        const VersionInfo *candidate = VERSION_Record(row.source);
        // An empty project name is skipped, otherwise an empty source word would match a record
        // without a name.
        if (SameWord(word, row.keyword, std::strlen(row.keyword)) ||
            (candidate->project[0] != '\0' && SameWord(word, candidate->project, sizeof candidate->project))) {
            record = candidate;
            break;
        }
    }
    if (record == nullptr)
        PAR_FunctionSyntaxErrorWithArgN("##CBF_INVKEYWORDWITHARG", word, 0);
    if (PAR_Checking())
        return;
    Text(r, VERSION_FieldValue(record, a[1]->s, true));
}

void FnEnvironment(ParValue *r, Args a)
{
    r->s[0] = '\0';
    if (!PAR_Checking())
        Text(r, VERSION_EnvironmentValue(a[0]->s));
}

void FnRepo(ParValue *r, Args)
{
    // The warning is tied to evaluation so that the checking pass does not raise it as well; the
    // result is filled in both cases.
    if (!PAR_Checking())
        MSG_ShowWarning("Function VERSION.REPO() outdated. Please use VERSION.SOFTWARE2(Sightdesk,RepoURL)");
    // The length is bounded by the field's size, as the text in the record may fill it without a
    // terminator.
    Text(r, std::string(Own()->repoUrl, STR_LengthBounded(Own()->repoUrl, sizeof Own()->repoUrl)));
}

void FnRev(ParValue *r, Args)
{
    if (!PAR_Checking())
        MSG_ShowWarning("Function VERSION.REV() outdated. Please use VERSION.SOFTWARE2(Sightdesk,Revision)");
    Text(r, std::string(Own()->revision, STR_LengthBounded(Own()->revision, sizeof Own()->revision)));
}

constexpr uint8_t kListed = PAR_FN_LISTED;
constexpr uint32_t B = PAR_T_BOOLEAN, I = PAR_T_INTEGER, S = PAR_T_STRING;

} // namespace

// Several names share one routine, so a change to FnBuild affects both VERSION.BUILD and
// SOFTWARE.BUILD. New rows go before the empty one that closes the table.
const FuncTableEntry VERSION_FunctionGroup[] = {
    {.flags = kListed, .name = "VERSION.BUILD", .impl = FnBuild, .resultType = I},
    {.flags = kListed, .name = "SOFTWARE.BUILD", .impl = FnBuild, .resultType = I},
    {.flags = kListed, .name = "VERSION.BUILD.BASE", .impl = FnBuildBase, .resultType = I},
    {.flags = kListed, .name = "SOFTWARE.BUILD.BASE", .impl = FnBuildBase, .resultType = I},
    {.flags = kListed, .name = "VERSION.BUILD.AMBIGUOUS", .impl = FnAmbiguous, .resultType = B},
    {.flags = kListed, .name = "VERSION.DATE", .impl = FnDate, .resultType = S},
    {.flags = kListed, .name = "VERSION.SOFTWARE", .impl = FnSoftware, .resultType = S},
    {.flags = kListed, .name = "SOFTWARE.VERSION", .impl = FnSoftware, .resultType = S},
    {.flags = kListed, .name = "VERSION.SOFTWARE2", .impl = FnSoftware2, .resultType = S, .argCount = 2,
     .rawTextMask = 3, .argTypes = {S, S}},
    {.flags = kListed, .name = "VERSION.ENVironment", .impl = FnEnvironment, .resultType = S, .argCount = 1,
     .rawTextMask = 1, .argTypes = {S}},
    {.flags = kListed, .name = "VERSION.REPO", .impl = FnRepo, .resultType = S},
    {.flags = kListed, .name = "VERSION.REV", .impl = FnRev, .resultType = S},
    {},
};

// The plain and the "2" commands share a handler and differ in .arg, which selects the detailed
// report. The rows flagged CMD_F_NOOFFER have no display text.
CmdEntry VERSION_CommandTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "VIEW", .display = "  view   ", .handler = VERSION_CmdView,
     .helpKey = "@(=):version"},
    {.kindFlags = CMD_SUBCOMMAND | CMD_F_NOOFFER, .shortName = "VIEW0", .handler = VERSION_CmdView,
     .helpKey = "@(=):version"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "SOFTWARE", .display = "SOFTWARE ", .arg = {.num = 0},
     .handler = CmdSoftware, .helpKey = "@(=):version.software"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "HARDWARE", .display = "HARDWARE ", .arg = {.num = 0},
     .handler = CmdHardware, .helpKey = "@(=):version.hardware"},
    {.kindFlags = CMD_SUBCOMMAND | CMD_F_NOOFFER, .shortName = "SOFTWARE2", .arg = {.num = 1},
     .handler = CmdSoftware, .helpKey = "@(=):version.software"},
    {.kindFlags = CMD_SUBCOMMAND | CMD_F_NOOFFER, .shortName = "HARDWARE2", .arg = {.num = 1},
     .handler = CmdHardware, .helpKey = "@(=):version.hardware"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "ENV", .longName = "ENVIRONMENT", .display = "ENVironment",
     .handler = CmdEnvironment, .helpKey = "@(=):version.environment"},
    {},
};
