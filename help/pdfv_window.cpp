// The PDF viewer's settings window (SETUP.PDFViewer.STATE): the program
// path with its detection and test, the three templates (shown only while
// a program is set) with their tests, preset and clear, and Ok, Cancel and
// RESet. The window edits its own copy; Ok stores it as preferences.
#include "help/pdfv_window.h"

#include "core/dialogs/dlg.h"
#include "core/dialogs/dlg_base.h"
#include "core/dialogs/dlg_element.h"
#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/str.h"
#include "core/windows/win.h"
#include "help/help.h"
#include "help/help_internal.h"
#include "help/pdfv_setup.h"
#include "help/prefs.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Lets the user edit the viewer's program path and its templates in a dialog that works on a copy
// of the preferences. PDFV_LoadSettings fills the copy, edits and buttons change it, and
// PDFV_Evaluate then derives the element mask and the known-viewer row on which the display and
// the button states rest. Ok writes the copy back and hands the viewer to the host, while Cancel
// drops it. The steps are free functions on a PdfvSettings, so they also work without a window.
// g_window points at the open dialog for the print confirmation and for PDFV_OpenSettings.
constexpr uint32_t kWindowFlags = DLG_CF_ELEMENTS;
// SETUP_PdfvOpenWindow finds an earlier window by this tag and closes it, so init must set the
// same value.
constexpr uint32_t kTag = 0x50444656;  // "PDFV"

// Element ids.
enum : uint32_t {
    // PDFV_ButtonEnabled takes these ids as plain int and the header lists the numbers for its
    // callers, so a changed value has to be changed there too.
    kPathField = 0,
    kBrowse = 1,
    kDetect = 2,
    kTestProgram = 3,
    kOpenField = 10,
    kNamedField = 11,
    kPrintField = 12,
    kTestOpen = 13,
    kTestNamed = 14,
    kTestPrint = 15,
    kPreset = 20,
    kClear = 21,
    kOk = 30,
    kCancel = 31,
    kReset = 32,
};

// The class given first to each element matches a bit of maskA. Class 1 is bit 0, which
// PDFV_Evaluate sets on every run; class 2 is bit 1, set while a path exists, which is how the
// templates come and go.
struct Elements {
    // The constructor places 25 elements and one closing record, so 26 of the 40 are in use. Add
    // does not check the bound.
    ElementRecord records[40];
    int count = 0;

    void Add(uint32_t cls, uint32_t kind, uint32_t col, uint32_t row, uint32_t width, DlgValueOp op, uint32_t id,
             uint32_t value, const char *text, const char *help = nullptr)
    {
        ElementRecord &r = records[count++];
        // The right column is inclusive: a button at column 61 with width 12 covers 61 to 72,
        // which leaves 73 free before the next one at 74.
        r = DLG_PlacedElement(cls, kind, col, row, col + width - 1, row, op, id, value, text);
        // Set after the assignment above, which replaces the whole record and would wipe an
        // earlier help key.
        r.helpKey = help;
    }
    void Text(uint32_t cls, uint32_t col, uint32_t row, const char *text)
    {
        Add(cls, DLG_K_PLAIN_TEXT, col, row, uint32_t(std::strlen(text)), nullptr, 0, 0, text);
    }
    void Button(uint32_t cls, uint32_t col, uint32_t row, uint32_t id, const char *text)
    {
        Add(cls, DLG_K_PLAIN_BUTTON, col, row, 12, DLG_ButtonElementCb, id, 0, text);
    }
    void Field(uint32_t cls, uint32_t col, uint32_t row, uint32_t id, uint32_t capacity, const char *help = nullptr)
    {
        // For a field the value slot carries its capacity with room for the final NUL: 1044 for
        // the path, 257 for a template.
        Add(cls, DLG_K_PLAIN_FIELD, col, row, 60, DLG_EditElementCb, id, capacity, nullptr, help);
    }

    Elements()
    {
        Text(1, 0, 0, "Set or detect PDF viewer executable");
        Field(1, 0, 1, kPathField, uint32_t(SETUP_PDFV_PATH_MAX + 1), "@(=):setup.pdfv");
        Button(1, 61, 1, kBrowse, "[:foldersearch]browse");
        Button(1, 74, 1, kDetect, "[:btnsearch]DETect");
        Button(1, 87, 1, kTestProgram, "[:btngo]test");
        Text(1, 100, 1, "EXEcutable");
        const struct {
            uint32_t field, test;
            const char *text, *label;
        } templates[3] = {
            {kOpenField, kTestOpen, "Set PDF viewer parameters to open a PDF document", "OPEN.DOCument"},
            {kNamedField, kTestNamed, "Set PDF viewer parameters to open and goto a named destination",
             "OPEN.NamedDest"},
            {kPrintField, kTestPrint, "Set PDF viewer parameters to print a PDF document", "PRinT"},
        };
        // Three template blocks of three rows start at 3, 6 and 9, which leaves row at 12 for
        // preset and clear. The three-line placeholder text takes 13 to 15, and Ok, Cancel and
        // RESet follow at 17.
        uint32_t row = 3;
        for (const auto &t : templates) {
            Text(2, 0, row, t.text);
            Field(2, 0, row + 1, t.field, uint32_t(SETUP_PDFV_TEMPLATE_MAX + 1));
            Button(2, 87, row + 1, t.test, "[:btngo]test");
            Text(2, 100, row + 1, t.label);
            row += 3;
        }
        Button(2, 0, row, kPreset, "[:btnon]preset");
        Button(2, 13, row, kClear, "[:btnoff]clear");
        Text(2, 0, row + 1, "%1 : PDF file to open\n%2 : Function selector\n%3 : Named destination");
        Text(2, 100, row + 1, "placeholder parameters");
        row += 5;
        Button(1, 0, row, kOk, "[:btnok]Ok");
        Button(1, 13, row, kCancel, "[:btncancel]Cancel");
        Button(1, 26, row, kReset, "[:trash]RESet");
        // setElementList gets no count, so a default record marks the end of the list.
        records[count] = ElementRecord{};
    }
};

const Elements &TheElements()
{
    // Built on first use and kept for the whole run, because a dialog holds a pointer into the
    // records rather than a copy.
    static const Elements elements;
    return elements;
}

std::string PrefText(const char *key)
{
    char buffer[SETUP_PDFV_PATH_MAX + 2] = {};
    // With "" as fallback, a missing key and one of another type both come back as a code other
    // than PREF_OK, and so as an empty string.
    if (PrefGetString(key, buffer, int32_t(sizeof buffer), "") != PREF_OK)
        return std::string();
    return buffer;
}

class PdfvWindow;
// Does not own the window. It is null when none is open, so each user has to test it.
PdfvWindow *g_window = nullptr;

class PdfvWindow : public CDialogBase {
public:
    PdfvSettings settings;

    ~PdfvWindow() override
    {
        // The test matters when a window is replaced: an old one destroyed late must not clear the
        // pointer to its successor.
        if (g_window == this)
            g_window = nullptr;
    }

    bool init(void *arg, WinRecord *w) override
    {
        if (!CDialogBase::init(arg, w))
            return false;
        setTag(kTag);
        setElementList(TheElements().records);
        setHelpKey("@(=):setup.pdfv.");
        // Loading also evaluates, so maskA is already valid when it is passed on in the next step.
        PDFV_LoadSettings(settings);
        setElementMask(settings.maskA);
        return true;
    }

    // Runs after each edit of the copy. The mask has to be derived again before the redraw,
    // otherwise the template elements would appear or vanish one step late.
    void changed()
    {
        ++settings.changes;
        PDFV_Evaluate(settings);
        setElementMask(settings.maskA);
        invalidate(nullptr, WIN_UPD_PARTS);
    }

    std::string &field(uint32_t id)
    {
        switch (id) {
        case kOpenField: return settings.open;
        case kNamedField: return settings.named;
        case kPrintField: return settings.print;
        default: return settings.path;
        }
    }

    int onEditElement(int op, uint32_t id, const ElementRecord *, char *text, int *state, const char *value) override
    {
        // Operation 1 asks for the text to show; the rest of the method takes a new value in.
        if (op == 1) {
            *state = 0;
            return DLG_PutValueText(text, field(id));
        }
        std::string v = SETUP_PdfvTrim(value);
        // The path goes through PDFV_SetPath because a new program makes the old templates void. A
        // template is cut to 256 characters, one less than its field's capacity.
        if (id == kPathField)
            PDFV_SetPath(settings, v);
        else
            field(id) = v.substr(0, SETUP_PDFV_TEMPLATE_MAX);
        changed();
        return 0;
    }

    int onButtonElement(int op, uint32_t id, const ElementRecord *, char *text, int *state, const char *) override
    {
        // Operation 1 asks for the state: 0 for an enabled button, 2 for a disabled one.
        if (op == 1) {
            *state = PDFV_ButtonEnabled(settings, int(id)) ? 0 : 2;
            return *state;
        }
        // Checked again on the press itself, so a button whose condition no longer holds does
        // nothing.
        if (!PDFV_ButtonEnabled(settings, int(id)))
            return 0;
        switch (id) {
        case kDetect: PDFV_DetectIntoSettings(settings); break;
        // The tests hand their command line back through text and leave the settings alone, so
        // they return without changed().
        case kTestProgram: return DLG_PutValueText(text, PDFV_TestCommand(settings, 0));
        case kTestOpen: return DLG_PutValueText(text, PDFV_TestCommand(settings, 1));
        case kTestNamed: return DLG_PutValueText(text, PDFV_TestCommand(settings, 2));
        case kTestPrint:
            // Printing has to be confirmed first, and the answer arrives in PrintAnswer. That
            // callback gets just the answer, hence its way to the settings through g_window.
            WIN_AskViaHostDialog("Do you really want\nto print the file now?", PrintAnswer, 0);
            return 0;
        case kPreset:
            if (settings.known != nullptr) {
                settings.open = settings.known->open;
                settings.named = settings.known->named;
                settings.print = settings.known->print;
            }
            break;
        case kClear: settings.open.clear(), settings.named.clear(), settings.print.clear(); break;
        case kOk:
            // Storing comes first because SETUP_PdfvApplyPrefs works from the stored preferences.
            // When it returns 0, the program associated with PDF files is the last resort.
            PDFV_StoreSettings(settings);
            if (SETUP_PdfvApplyPrefs() == 0)
                SETUP_PdfvDetectAssociated();
            // Returns at once, since changed() would work on a window that has just been closed.
            WIN_Close(window);
            return 0;
        case kCancel: WIN_Close(window); return 0;
        case kReset:
            // Empties the copy alone; the preferences stay until Ok, where empty values delete
            // their keys.
            settings.path.clear();
            settings.open.clear(), settings.named.clear(), settings.print.clear();
            break;
        default: return 0;
        }
        changed();
        return 0;
    }

    static void PrintAnswer(int answer)
    {
        // The window may have been closed while the question was open, so its pointer is tested
        // along with the answer.
        if (answer <= 0 || g_window == nullptr)
            return;
        std::string line = PDFV_TestCommand(g_window->settings, 3);
        if (!line.empty())
            CBF_ExecuteString(line.c_str());
    }

    void poll() override
    {
        // Picks up changes counted since the last poll. The counter is cleared first, so one batch
        // of changes costs one evaluation.
        if (settings.changes != 0) {
            settings.changes = 0;
            PDFV_Evaluate(settings);
            setElementMask(settings.maskA);
            invalidate(nullptr, WIN_UPD_PARTS);
        }
        CDialogBase::poll();
    }

    void onClose() override
    {
        if (g_window == this)
            g_window = nullptr;
    }
};

const char *const kTestNames[4] = {"Test EXEcutable", "Test OPEN.DOCument", "Test OPEN.NamedDest", "Test PRinT"};

} // namespace

void PDFV_LoadSettings(PdfvSettings &s)
{
    s = PdfvSettings{};
    s.lastExamined = std::string(1, '\1');
    s.path = PrefText(SETUP_PDFV_KEY_EXE);
    s.open = PrefText(SETUP_PDFV_KEY_OPEN);
    s.named = PrefText(SETUP_PDFV_KEY_NAMED);
    s.print = PrefText(SETUP_PDFV_KEY_PRINT);
    PDFV_Evaluate(s);
}

void PDFV_Evaluate(PdfvSettings &s)
{
    s.maskA = 1;
    s.stateB = 0;
    if (!s.path.empty()) {
        s.maskA |= 2;
        // The known viewer is looked up again just when the path differs from the last one
        // examined. As PDFV_SetPath leaves known as it was, an evaluation must follow it before
        // the preset is used.
        if (s.path != s.lastExamined) {
            s.lastExamined = s.path;
            s.known = SETUP_PdfvFindKnownViewer(s.path.c_str());
        }
        if (s.known != nullptr)
            s.stateB |= 1;
    } else {
        // Forgetting the last path as well makes the same path, entered again later, look up its
        // row anew.
        s.known = nullptr;
        s.lastExamined.clear();
    }
    if (!s.open.empty() || !s.named.empty() || !s.print.empty())
        s.stateB |= 2;
}

void PDFV_SetPath(PdfvSettings &s, const std::string &path)
{
    // An unchanged path keeps its templates, so confirming the field without an edit loses
    // nothing.
    if (path == s.path)
        return;
    s.path = path.substr(0, SETUP_PDFV_PATH_MAX);
    s.open.clear();
    s.named.clear();
    s.print.clear();
}

void PDFV_DetectIntoSettings(PdfvSettings &s)
{
    char buffer[SETUP_PDFV_PATH_MAX + 1];
    // On failure the settings stay as they were.
    if (!SETUP_PdfvAssociatedProgram(buffer, sizeof buffer)) {
        MSG_ShowWarning("#setup_pdfvdetfail");
        return;
    }
    PDFV_SetPath(s, SETUP_PdfvTrim(buffer));
    const KnownPdfViewer *row = SETUP_PdfvFindKnownViewer(s.path.c_str());
    // An unknown program is still taken as the path; if it differs from the old one, its templates
    // are now empty and left to the user.
    if (row == nullptr) {
        MSG_ShowWarning("#setup_pdfvpresfail");
    } else {
        s.open = row->open;
        s.named = row->named;
        s.print = row->print;
    }
    PDFV_Evaluate(s);
}

bool PDFV_ButtonEnabled(const PdfvSettings &s, int id)
{
    switch (id) {
    case kTestProgram:
    case kReset: return !s.path.empty();
    case kTestOpen: return !s.path.empty() && !s.open.empty();
    case kTestNamed: return !s.path.empty() && !s.named.empty();
    case kTestPrint: return !s.path.empty() && !s.print.empty();
    case kPreset: return s.known != nullptr;
    case kClear: return !s.open.empty() || !s.named.empty() || !s.print.empty();
    case kBrowse: return false;
    // DETect, Ok and Cancel come here; they need no path or template.
    default: return true;
    }
}

void PDFV_StoreSettings(const PdfvSettings &s)
{
    const std::pair<const char *, const std::string *> values[4] = {
        {SETUP_PDFV_KEY_EXE, &s.path},
        {SETUP_PDFV_KEY_OPEN, &s.open},
        {SETUP_PDFV_KEY_NAMED, &s.named},
        {SETUP_PDFV_KEY_PRINT, &s.print},
    };
    for (const auto &[key, value] : values) {
        // Deleting a key that was never set returns an error code, which is ignored here. With a
        // path and no templates, one key is set and three are deleted.
        if (value->empty())
            PrefDelete(key);
        else
            PrefSetString(key, PREF_KIND_USER, value->c_str());
    }
}

std::string PDFV_ExpandTemplate(const std::string &text, int function, const std::string &document,
                                const std::string &destination)
{
    static const char kLetters[] = "?ONP";
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' at the very end has no selector and is copied as it is.
        if (text[i] != '%' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        // The selector is consumed here, and inserted text is not scanned again, so a '%' within
        // the document path stays literal. With function 1 and document "a.pdf", "%2 %1 %9"
        // becomes "O a.pdf %9".
        char c = text[++i];
        switch (c) {
        case '1': out += document; break;
        case '2': out += kLetters[function & 3]; break;
        case '3': out += destination; break;
        case '4': out += "window"; break;
        default:
            out += '%';
            out += c;
            break;
        }
    }
    return out;
}

std::string PDFV_TestCommand(const PdfvSettings &s, int function)
{
    // This range check also protects the index into kTestNames further down.
    if (s.path.empty() || function < 0 || function > 3)
        return std::string();
    std::string line = "OS " + SETUP_PdfvQuotedProgram(s.path);
    if (function > 0) {
        const std::string &t = function == 1 ? s.open : function == 2 ? s.named : s.print;
        std::string document = HELP_Directory();
        if (!document.empty() && document.back() != '/')
            document += '/';
        document += PDFV_TEST_DOCUMENT;
        line += " " + PDFV_ExpandTemplate(t, function, document, PDFV_TEST_DESTINATION);
    }
    if (g_help.diagnostics) {
        char text[2400];
        // The printed copy is cut to the buffer; the returned line keeps its full length.
        std::snprintf(text, sizeof text, "%s: '%s'", kTestNames[function], line.c_str());
        HELP_PrintArea(text);
    }
    return line;
}

const ElementRecord *PDFV_WindowElements()
{
    return TheElements().records;
}

PdfvSettings *PDFV_OpenSettings()
{
    return g_window != nullptr ? &g_window->settings : nullptr;
}

void SETUP_PdfvOpenWindow()
{
    if (WinRecord *old = WIN_FindByTag(kTag))
        WIN_Close(old);
    auto dlg = std::make_unique<PdfvWindow>();
    // Kept because dlg is empty once it has been moved into open.
    PdfvWindow *d = dlg.get();
    if (!d->create(kWindowFlags, 0, 1, 0, 0, nullptr))
        return;
    // Set before open, so the pointer is already valid for whatever runs while the window opens,
    // and taken back when opening fails.
    g_window = d;
    if (!CDialogBase::open(std::move(dlg)))
        g_window = nullptr;
}
