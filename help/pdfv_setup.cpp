// Choosing the PDF viewer: the SETUP.PDFViewer commands, the preferences
// that keep the choice, the start-up steps that tell the host's viewer
// link which viewer to use, and the STOre lines of these settings.
#include "help/pdfv_setup.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/os.h"
#include "core/interp/store.h"
#include "core/interp/str.h"
#include "core/windows/dsp.h"
#include "help/prefs.h"

#include <cstring>
#include <string>

namespace {

// Turns the viewer commands and the stored preferences into calls of DSP_PdfViewerCommand: code 0
// for the default viewer, 1 for a program, 2 to 4 for its templates. The command handlers also run
// while a line is being typed, so they parse first and change settings only once CBF_IsExecuting
// is true. A permanent change is written to the preferences and sent to the host, a temporary one
// is only sent. This flag tells the two apart: SETUP_CmdPdfViewer clears it at the start of each
// command and CmdTemporary sets it before the subcommand runs. At start-up the preferences come
// first, then detection.
bool g_temporary = false;

const KnownPdfViewer kKnown[] = {
    {"FIREFOX", "\"file://%1\"", "\"file://%1#%3\"", "\"file://%1\""},
    {"CHROME", "\"file://%1\"", "\"file://%1#%3\"", "\"file://%1\""},
    {"CHROMIUM", "\"file://%1\"", "\"file://%1#%3\"", "\"file://%1\""},
    {"ACRORD32", "/n /A \"page=1\" \"%1\"", "/n /A \"nameddest=%3\" \"%1\"", "/p \"%1\""},
    {"ACROBAT", "/n /A \"page=1\" \"%1\"", "/n /A \"nameddest=%3\" \"%1\"", "/p \"%1\""},
    {"SUMATRAPDF", "\"%1\" -page 1 -reuse-instance", "\"%1\" -nameddest %3 -reuse-instance", "\"%1\" -print-dialog"},
    {"PDFXCVIEW", "/A \"page=1\" \"%1\"", "/A \"nameddest=%3\" \"%1\"", "/print:showui=yes \"%1\""},
    {"FOXIT", "\"%1\"", "/n /A \"nameddest=%3\" \"%1\"", "/p \"%1\""},
    {"IEXPLORE", "\"file://%1\"", "\"file://%1#%3\"", "\"file://%1\""},
    {"EVINCE", "\"%1\"", "\"%1\" -n %3", "\"%1\""},
    {"OKULAR", "\"%1\"", "\"%1#%3\"", "\"%1\""},
    {"ICEWEASEL", "\"file://%1\"", "\"file://%1#%3\"", "\"file://%1\""},
};

// The order open, named, print is shared with Template, with the argument of CmdTemplate and with
// the host codes, where index i is sent as 2 + i. Changing it in one place would mix up the
// templates.
const char *const kTemplateKeys[3] = {SETUP_PDFV_KEY_OPEN, SETUP_PDFV_KEY_NAMED, SETUP_PDFV_KEY_PRINT};

std::string Pref(const char *key)
{
    char buffer[SETUP_PDFV_PATH_MAX + 2] = {};
    // A failed read gives the same empty text as an empty value; callers that need the difference
    // ask PrefExists.
    if (PrefGetString(key, buffer, int32_t(sizeof buffer), "") != PREF_OK)
        return std::string();
    return buffer;
}

void StorePref(const char *key, const std::string &value)
{
    // An empty value removes the key, so SETUP_PdfvApplyPrefs finds no such template and sends
    // none.
    if (value.empty())
        PrefDelete(key);
    else
        PrefSetString(key, PREF_KIND_USER, value.c_str());
}

const char *Template(const KnownPdfViewer *row, int which)
{
    return which == 0 ? row->open : which == 1 ? row->named : row->print;
}

// Sends a program and, when a row is given, its templates to the host.
void SendViewer(const std::string &path, const KnownPdfViewer *row)
{
    // The program goes first, then its templates. Without a row the host keeps the templates it
    // has.
    DSP_PdfViewerCommand(1, path.c_str());
    if (row == nullptr)
        return;
    for (int i = 0; i < 3; ++i)
        if (Template(row, i)[0] != '\0')
            DSP_PdfViewerCommand(2 + i, Template(row, i));
}

// The command's notice while it is being typed.
void Notice(const char *text, const char *temporaryText)
{
    // Shown only during typing; the executing pass stays silent.
    if (CBF_IsExecuting())
        return;
    MSG_Show(g_temporary && temporaryText != nullptr ? temporaryText : text, MSG_TYPE_INFO);
}

void CmdState(uint64_t)
{
    Notice("Open a dialog window showing the PDF viewer settings", nullptr);
    CBF_EndOfCommand();
    // The window must not open while the command is still being typed.
    if (CBF_IsExecuting())
        SETUP_PdfvOpenWindow();
}

// DETect (at least its first three letters) in front of the cursor:
// consumed, true.
bool ReadDetect()
{
    CBF_SkipBlanks();
    const char *p = CBF_Line() + CBF_Cursor();
    size_t n = 0;
    std::string word;
    // A quote ends the word, so a quoted "detect" gives length 0 here and is read as a file name
    // instead.
    while (p[n] != '\0' && !STR_IsBlank(p[n]) && p[n] != '"')
        word += STR_UpperChar(p[n++]);
    // Accepts 3 to 6 letters that begin DETECT, in either case: "det" and "Detec" match, "de" and
    // "detector" do not.
    if (n < 3 || n > 6 || std::string("DETECT").compare(0, n, word) != 0)
        return false;
    // The cursor moves past the word only on a match; otherwise the word is left for
    // CBF_ParseString.
    CBF_SetCursor(CBF_Cursor() + int(n));
    return true;
}

void CmdExecutable(uint64_t)
{
    Notice("Set or detect PDF viewer executable", "Set or detect temporary PDF viewer executable");
    char path[SETUP_PDFV_PATH_MAX + 1] = {};
    // The keyword has to be tried before the file name, since the string parser would take it as a
    // name.
    bool detect = ReadDetect();
    if (!detect)
        CBF_ParseString(" <file>  ", path, sizeof path, CBF_STR_QUOTES);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // When no associated program is found, the settings stay as they were.
    if (detect && !SETUP_PdfvAssociatedProgram(path, sizeof path)) {
        CBF_ReportMessage("#setup_pdfvdetfail");
        return;
    }
    std::string program = SETUP_PdfvTrim(path);
    const KnownPdfViewer *row = nullptr;
    if (detect) {
        row = SETUP_PdfvFindKnownViewer(program.c_str());
        // An unknown program is reported but still used; only the templates are left unchanged.
        if (row == nullptr)
            CBF_ReportMessage("#setup_pdfvpresfail");
    }
    if (g_temporary) {
        SendViewer(program, row);
        return;
    }
    // An empty name deletes the key, so the call of SETUP_PdfvApplyPrefs below goes back to the
    // default viewer.
    StorePref(SETUP_PDFV_KEY_EXE, program);
    if (row != nullptr)
        for (int i = 0; i < 3; ++i)
            StorePref(kTemplateKeys[i], Template(row, i));
    // Sends what has just been stored, so that the host and the preferences agree.
    SETUP_PdfvApplyPrefs();
}

// OPEN.DOCument, OPEN.NamedDest and PRinT: the rest of the line is the
// template.
void CmdTemplate(uint64_t which)
{
    static const char *const texts[3][2] = {
        {"Set PDF viewer parameters to open a PDF document",
         "Set temporary PDF viewer parameters to open a PDF document"},
        {"Set PDF viewer parameters to open and goto a named destination",
         "Set temporary PDF viewer parameters to open and goto a named destination"},
        {"Set PDF viewer parameters to print a PDF document",
         "Set temporary PDF viewer parameters to print a PDF document"},
    };
    // Guards the two arrays of three entries that are indexed with this value.
    if (which > 2)
        return;
    Notice(texts[which][0], texts[which][1]);
    // A dot after the command word would start a further subcommand, but a template is expected
    // here.
    if (CBF_WordEnding() == CBF_END_DOT)
        CBF_RaiseError("##cbf_serror");
    const char *line = CBF_Line();
    int at = CBF_Cursor();
    // The rest of the line is taken as it stands, because a template has quotes, slashes and "%"
    // of its own. The cursor is then set to the line's end, so that CBF_EndOfCommand finds nothing
    // left over.
    std::string rest = line + at;
    CBF_SetCursor(at + int(rest.size()));
    std::string text = SETUP_PdfvTrim(rest.c_str());
    if (text.size() > SETUP_PDFV_TEMPLATE_MAX)
        CBF_RaiseError("##cbf_valtoolarge");
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // Sent directly and not through SETUP_PdfvApplyPrefs, which passes on stored values only and
    // would miss a temporary template.
    DSP_PdfViewerCommand(2 + int(which), text.c_str());
    if (!g_temporary)
        StorePref(kTemplateKeys[which], text);
}

void CmdReset(uint64_t)
{
    MSG_Show(g_temporary ? "Reset PDF viewer parameters temporary" : "Reset PDF viewer parameters", MSG_TYPE_INFO);
    CBF_EndOfCommand();
    if (!CBF_IsExecuting())
        return;
    // The temporary reset leaves the preferences alone; the next SETUP_PdfvApplyPrefs brings the
    // stored viewer back.
    if (g_temporary) {
        DSP_PdfViewerCommand(0, "");
        return;
    }
    PrefDelete(SETUP_PDFV_KEY_EXE);
    for (const char *key : kTemplateKeys)
        PrefDelete(key);
    // With the keys gone this finds no program and sends code 0.
    SETUP_PdfvApplyPrefs();
}

// The number in each row is the template index that CmdTemplate receives. An empty row closes the
// table, as no length is passed along with it.
CmdEntry g_openTable[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "DOC", .longName = "DOCUMENT", .display = "DOCument",
     .arg = {.num = 0}, .handler = CmdTemplate, .helpKey = "@(=):setup.pdfv.open.doc"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "ND", .longName = "NAMEDDEST", .display = "NamedDest",
     .arg = {.num = 1}, .handler = CmdTemplate, .helpKey = "@(=):setup.pdfv.open.nd"},
    {},
};

// Same handlers and indexes as in g_openTable; only the help keys differ. The handlers learn from
// g_temporary that they were reached through TEMPorary.
CmdEntry g_tempOpenTable[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "DOC", .longName = "DOCUMENT", .display = "DOCument",
     .arg = {.num = 0}, .handler = CmdTemplate, .helpKey = "@(=):setup.pdfv.temp.open.doc"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "ND", .longName = "NAMEDDEST", .display = "NamedDest",
     .arg = {.num = 1}, .handler = CmdTemplate, .helpKey = "@(=):setup.pdfv.temp.open.nd"},
    {},
};

CmdEntry g_tempTable[] = {
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "EXE", .longName = "EXECUTABLE", .display = "EXEcutable",
     .handler = CmdExecutable, .helpKey = "@(=):setup.pdfv.temp.exe"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "OPEN", .display = "  OPEN   ", .arg = {.table = g_tempOpenTable},
     .handler = CBF_SubTableHandler, .helpKey = "@(=):setup.pdfv.temp.open"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "PRT", .longName = "PRINT", .display = "  PRinT  ", .arg = {.num = 2},
     .handler = CmdTemplate, .helpKey = "@(=):setup.pdfv.temp.prt"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "RES", .longName = "RESET", .display = "  RESet  ",
     .handler = CmdReset, .helpKey = "@(=):setup.pdfv.temp.res"},
    {},
};

void CmdTemporary(uint64_t table)
{
    if (!CBF_IsExecuting())
        MSG_Show("All following settings are only temporary and not stored!", MSG_TYPE_INFO);
    // Set during typing as well, so that Notice picks the temporary wording, and before the table
    // is searched, because the subcommand reads the flag.
    g_temporary = true;
    CBF_SubTableHandler(table);
}

// The TEMPorary row goes through CmdTemporary instead of CBF_SubTableHandler; without that step
// its subcommands would be stored like permanent ones.
CmdEntry g_pdfvTable[] = {
    CBF_OK_ROW,
    {.kindFlags = CMD_SUBCOMMAND | CMD_F_NOOFFER, .shortName = "STATE", .display = "  state  ", .handler = CmdState,
     .helpKey = "@(=):setup.pdfv."},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "EXE", .longName = "EXECUTABLE", .display = "EXEcutable",
     .handler = CmdExecutable, .helpKey = "@(=):setup.pdfv.exe"},
    {.kindFlags = CMD_SUBTABLE, .shortName = "OPEN", .display = "  OPEN   ", .arg = {.table = g_openTable},
     .handler = CBF_SubTableHandler, .helpKey = "@(=):setup.pdfv.open"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "PRT", .longName = "PRINT", .display = "  PRinT  ", .arg = {.num = 2},
     .handler = CmdTemplate, .helpKey = "@(=):setup.pdfv.prt"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "RES", .longName = "RESET", .display = "  RESet  ", .handler = CmdReset,
     .helpKey = "@(=):setup.pdfv.res"},
    {.kindFlags = CMD_SUBCOMMAND, .shortName = "TEMP", .longName = "TEMPORARY", .display = "TEMPorary",
     .arg = {.table = g_tempTable}, .handler = CmdTemporary, .helpKey = "@(=):setup.pdfv.temp"},
    {},
};

} // namespace

// Null gives an empty text. Line ends are removed only at the back, blanks on both sides: "  a b
// \r\n" becomes "a b".
std::string SETUP_PdfvTrim(const char *text)
{
    std::string s = text != nullptr ? text : "";
    size_t a = 0;
    while (a < s.size() && STR_IsBlank(s[a]))
        ++a;
    size_t b = s.size();
    while (b > a && (STR_IsBlank(s[b - 1]) || s[b - 1] == '\n' || s[b - 1] == '\r'))
        --b;
    return s.substr(a, b - a);
}

const KnownPdfViewer *SETUP_PdfvKnownViewers(int *count)
{
    *count = int(sizeof kKnown / sizeof kKnown[0]);
    // The rows are static and remain owned by this table; callers must not free them.
    return kKnown;
}

// A name counts anywhere in the path, folder names included, and the earliest matching row wins.
// Null is returned for a null path or when no name occurs.
const KnownPdfViewer *SETUP_PdfvFindKnownViewer(const char *path)
{
    if (path == nullptr)
        return nullptr;
    std::string upper;
    for (const char *p = path; *p != '\0'; ++p)
        upper += STR_UpperChar(*p);
    for (const KnownPdfViewer &row : kKnown)
        if (upper.find(row.name) != std::string::npos)
            return &row;
    return nullptr;
}

// The size must be at least 1, because the first and last bytes are written without a check. A
// result of blanks only counts as not found.
bool SETUP_PdfvAssociatedProgram(char *buffer, size_t size)
{
    buffer[0] = '\0';
    if (OS_FindAssociatedProgram("pdf", buffer, size) == 0)
        return false;
    buffer[size - 1] = '\0';
    return !SETUP_PdfvTrim(buffer).empty();
}

int SETUP_PdfvApplyPrefs()
{
    std::string program = Pref(SETUP_PDFV_KEY_EXE);
    if (!program.empty()) {
        DSP_PdfViewerCommand(1, program.c_str());
        // Only templates with a stored key are sent; for the others the host keeps what it has.
        for (int i = 0; i < 3; ++i)
            if (PrefExists(kTemplateKeys[i]))
                DSP_PdfViewerCommand(2 + i, Pref(kTemplateKeys[i]).c_str());
        return 1;
    }
    DSP_PdfViewerCommand(0, "");
    int answer = DSP_PdfViewerQuery();
    // 1 and 2 are the answers PDFV_Configure gives when it detects a viewer. The result 0 tells
    // SETUP_PdfvStartup to look further.
    return answer == 1 || answer == 2 ? 1 : 0;
}

int SETUP_PdfvDetectAssociated()
{
    char buffer[SETUP_PDFV_PATH_MAX + 1];
    if (!SETUP_PdfvAssociatedProgram(buffer, sizeof buffer))
        return 0;
    std::string program = SETUP_PdfvTrim(buffer);
    const KnownPdfViewer *row = SETUP_PdfvFindKnownViewer(program.c_str());
    // Unlike the DETect command, this gives up on an unknown program, as there would be no
    // templates to send with it. Nothing is stored in either case.
    if (row == nullptr)
        return 0;
    SendViewer(program, row);
    return 1;
}

// Detection runs only when there is neither a stored program nor a viewer on the host's side, so
// it cannot replace the user's choice.
void SETUP_PdfvStartup()
{
    if (SETUP_PdfvApplyPrefs() == 0)
        SETUP_PdfvDetectAssociated();
}

std::string SETUP_PdfvQuotedProgram(const std::string &path)
{
    std::string p = SETUP_PdfvTrim(path.c_str());
    // One pair of outer quotes is removed first, so that a path already quoted is not quoted
    // twice. "/opt/v" loses its quotes, while /opt/my viewer gains a pair.
    if (p.size() >= 2 && p.front() == '"' && p.back() == '"')
        p = p.substr(1, p.size() - 2);
    if (p.find(' ') != std::string::npos)
        p = "\"" + p + "\"";
    return p;
}

void SETUP_PdfvStore()
{
    // The lines take their values from the preferences but use the TEMP commands, so running them
    // again changes the session and not the stored settings.
    STORE_WriteLine("// PDF viewer temporary settings");
    std::string program = SETUP_PdfvQuotedProgram(Pref(SETUP_PDFV_KEY_EXE));
    STORE_WriteLine(program.empty() ? "SETUP.PDFViewer.TEMP.EXEcutable"
                                    : ("SETUP.PDFViewer.TEMP.EXEcutable " + program).c_str());
    STORE_WriteLine(("SETUP.PDFViewer.TEMP.OPEN.DOCument  " + Pref(SETUP_PDFV_KEY_OPEN)).c_str());
    STORE_WriteLine(("SETUP.PDFViewer.TEMP.OPEN.NamedDest " + Pref(SETUP_PDFV_KEY_NAMED)).c_str());
    STORE_WriteLine(("SETUP.PDFViewer.TEMP.PRinT " + Pref(SETUP_PDFV_KEY_PRINT)).c_str());
    STORE_WriteEmptyLine();
}

void SETUP_CmdPdfViewer(uint64_t)
{
    // Cleared on each entry, so that a TEMPorary from an earlier command does not carry over to
    // this one.
    g_temporary = false;
    CBF_SubTableHandler(reinterpret_cast<uintptr_t>(g_pdfvTable));
}

CmdEntry *SETUP_PdfvTable()
{
    return g_pdfvTable;
}

bool SETUP_PdfvTemporary()
{
    // After a TEMPorary command this stays true until the next SETUP.PDFViewer command begins.
    return g_temporary;
}
