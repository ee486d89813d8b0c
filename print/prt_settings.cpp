// The PRinTer settings window. Its elements read the print state whenever
// the window is drawn; what the user changes becomes a PRinTer command line
// that the window runs, so the commands stay the only writers of the state.
#include "print/prt_settings.h"
#include "print/prt.h"
#include "print/prt_types.h"

#include "core/dialogs/dlg.h"
#include "core/dialogs/dlg_element.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/str.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

#include <cstring>
#include <string>

namespace {

// Element states of a query.
constexpr int kEnabled = 0;
constexpr int kChecked = 1;
// Combined with kChecked by OR: a choice that is both active and greyed has state 3.
constexpr int kGreyed = 2;

// Window: an element list, reusable.
constexpr uint32_t kWindowFlags = 0x80004;
constexpr int kIcon = 106;
const char kHelp[] = "@(=):prt";

// Lengths of the list texts: all rows of a kind, the selected row, a file
// row as the file-type list keeps it.
constexpr size_t kListTextMax = 1500;
// Longer texts are cut, not left out, unlike the rows of the whole list.
constexpr size_t kSelectedTextMax = 50;
constexpr size_t kFileRowTextMax = 64;

// Element ids: the kind for the choices and lists, the control otherwise.
enum : uint32_t {
    kIdFileName = 0,
    kIdBrowse = 1,
    kIdAppend = 2,
    kIdCloseFile = 3,
};
// Class of the elements shown only while a file is open.
constexpr uint32_t kClassAlways = 1;
// updateMask switches between two element masks, so these elements appear and vanish as a file
// opens and closes.
constexpr uint32_t kClassOpen = 4;

// The default extension of print files (rows 3 on).
const char kPrintFileExtension[] = ".lst";

constexpr auto Element = DLG_PlacedElement;

// Returns 1 to say that the text holds a command to run; the handlers return 0 when there is
// nothing to do.
int PutCommand(char *text, const std::string &command)
{
    DLG_PutValueText(text, command);
    return 1;
}

std::string FirstWord(const char *text)
{
    // A null text counts as empty. This recovers the name from a list text, where the name stands
    // first: "abc  (*.txt)" gives "abc". It relies on row names without blanks.
    const char *p = text != nullptr ? text : "";
    while (STR_IsBlank(*p))
        ++p;
    std::string word;
    while (*p != '\0' && !STR_IsBlank(*p))
        word += *p++;
    return word;
}

bool FileOpen()
{
    return PRT_State.stream != -1;
}

int ActiveKind()
{
    return PRT_KindOfTarget(PRT_State.target);
}

bool SameRow(const PrintTypeRow &a, const PrintTypeRow &b)
{
    // Compared by content, because the type lists are built anew on each rebuild and a row has no
    // lasting address. Extension and description do not count.
    return a.output == b.output && a.codeWord == b.codeWord && std::strcmp(a.name, b.name) == 0 &&
           std::strcmp(a.alias, b.alias) == 0;
}

// A file name as one argument: quoted when it holds a blank.
std::string FileArgument(const std::string &name)
{
    return name.find(' ') != std::string::npos ? "\"" + name + "\"" : name;
}

// The command a choice runs, with the row name of a pick.
std::string ChoiceCommand(int kind)
{
    // The printer and clipboard commands end in a blank so that onListElement can append the
    // picked name directly.
    switch (kind) {
    case PRT_KIND_PRINTER: return "PRT ";
    case PRT_KIND_CLIPBOARD: return "PRT.CB ";
    case PRT_KIND_AREA: return "PRT.A";
    default: return PRT_State.append ? "PRT.FILE ,/Append" : "PRT.FILE ";
    }
}

} // namespace

std::string PRT_RowListText(const char *name, const char *extension, const char *description)
{
    // Name "abc", extension ".txt" and description "plain" give "abc  (*.txt)  (plain)". Empty or
    // null parts are left out, but the name itself must not be null.
    std::string text = name;
    if (extension != nullptr && extension[0] != '\0')
        text += std::string("  (*") + extension + ")";
    if (description != nullptr && description[0] != '\0')
        text += std::string("  (") + description + ")";
    return text;
}

CPrtSettingsDlg::CPrtSettingsDlg()
{
    const DlgValueOp choose = DLG_ChooseElementCb, list = DLG_ListElementCb, edit = DLG_EditElementCb,
                     button = DLG_ButtonElementCb, check = DLG_CheckElementCb;
    // The ids of the choices and lists are print kinds, which the handlers use directly as index
    // or kind. The list texts start empty and are filled in by rebuildTexts.
    ElementRecord *r = records;
    r[PRT_EL_PRINTER] = Element(kClassAlways, DLG_K_VAR_CHOICE, 2, 1, 14, 1, choose, PRT_KIND_PRINTER, 1, "printer");
    r[PRT_EL_PRINTER_LIST] = Element(kClassAlways, DLG_K_PULLDOWN, 16, 1, 70, 1, list, PRT_KIND_PRINTER, 10, "");
    r[PRT_EL_SEPARATOR_1] = Element(kClassAlways, DLG_K_LINE, 1, 3, 72, 3, nullptr, 0, 0, "");
    r[PRT_EL_CLIPBOARD] =
        Element(kClassAlways, DLG_K_VAR_CHOICE, 2, 4, 14, 4, choose, PRT_KIND_CLIPBOARD, 1, "ClipBoard");
    r[PRT_EL_CLIPBOARD_LIST] = Element(kClassAlways, DLG_K_PULLDOWN, 16, 4, 70, 4, list, PRT_KIND_CLIPBOARD, 10, "");
    r[PRT_EL_SEPARATOR_2] = Element(kClassAlways, DLG_K_LINE, 1, 6, 72, 6, nullptr, 0, 0, "");
    r[PRT_EL_FILE] = Element(kClassAlways, DLG_K_VAR_CHOICE, 2, 7, 14, 7, choose, PRT_KIND_FILE, 1, "FILE");
    r[PRT_EL_FILE_NAME] = Element(kClassAlways, DLG_K_PLAIN_FIELD, 16, 7, 58, 7, edit, kIdFileName,
                                  uint32_t(PRT_FILE_NAME_MAX + 1), nullptr);
    r[PRT_EL_BROWSE] =
        Element(kClassAlways, DLG_K_PLAIN_BUTTON, 60, 7, 70, 7, button, kIdBrowse, 0, "[:foldersearch]browse");
    r[PRT_EL_OPENED] = Element(kClassOpen, DLG_K_PLAIN_TEXT, 2, 9, 14, 9, nullptr, 0, 0, "(opened)");
    r[PRT_EL_FILE_LIST] = Element(kClassAlways, DLG_K_PULLDOWN, 16, 9, 70, 9, list, PRT_KIND_FILE, 10, "");
    r[PRT_EL_APPEND] = Element(kClassAlways, DLG_K_VAR_CHECKBOX, 16, 11, 30, 11, check, kIdAppend, 1, "Append");
    r[PRT_EL_CLOSE_FILE] =
        Element(kClassOpen, DLG_K_PLAIN_BUTTON, 56, 11, 70, 11, button, kIdCloseFile, 0, "close file");
    r[PRT_EL_SEPARATOR_3] = Element(kClassAlways, DLG_K_LINE, 1, 13, 72, 13, nullptr, 0, 0, "");
    r[PRT_EL_AREA] = Element(kClassAlways, DLG_K_VAR_CHOICE, 2, 14, 14, 14, choose, PRT_KIND_AREA, 1, "Area");
    // The zeroed record ends the list, which is passed on without a count.
    r[PRT_EL_COUNT] = ElementRecord{};
}

bool CPrtSettingsDlg::init(void *arg, WinRecord *w)
{
    if (!CDialogBase::init(arg, w))
        return false;
    // PRT_SettingsDialog finds the open window by this tag.
    setTag(PRT_SETTINGS_TAG);
    rebuildTexts();
    setElementList(records);
    setElementMask(FileOpen() ? PRT_SETTINGS_MASK_OPEN : PRT_SETTINGS_MASK);
    setIcon(kIcon);
    setHelpKey(kHelp);
    return true;
}

void CPrtSettingsDlg::rebuildTexts()
{
    // Starts over, because the position in this list must equal the row number in the file type
    // list.
    fileRowTexts.clear();
    for (int kind = PRT_KIND_PRINTER; kind <= PRT_KIND_AREA; ++kind) {
        const std::vector<PrintTypeRow> list = PRT_BuildTypeList(PrintKind(kind));
        std::string all, selected;
        // A row with output 0 ends the list early.
        for (size_t i = 0; i < list.size() && list[i].output != 0; ++i) {
            const PrintTypeRow &row = list[i];
            const std::string text = PRT_RowListText(row.name, row.extension, row.description);
            // Rows that no longer fit are left out whole.
            const size_t joined = all.size() + (all.empty() ? 0 : 1) + text.size();
            if (joined <= kListTextMax)
                all += (all.empty() ? "" : ",") + text;
            // File rows can share a name, so the selected one is known by its index; the other
            // kinds compare the row's content.
            const bool isSelected = kind == PRT_KIND_FILE ? int(i) == PRT_State.fileRowIndex
                                                          : SameRow(row, PRT_State.selected[kind]);
            if (isSelected && selected.empty())
                selected = text.substr(0, kSelectedTextMax);
            // Added even if the row did not fit the list text, or the later indexes would shift.
            if (kind == PRT_KIND_FILE)
                fileRowTexts.push_back(text.substr(0, kFileRowTextMax));
        }
        if (kind == PRT_KIND_PRINTER)
            hasPrinters = !list.empty() && list[0].output != 0;
        listText[kind] = all;
        selectedText[kind] = selected;
    }
    // The records point into the member strings. Assigning to those can move their buffers, so the
    // pointers must be set again after each rebuild.
    records[PRT_EL_PRINTER_LIST].text = listText[PRT_KIND_PRINTER].c_str();
    records[PRT_EL_CLIPBOARD_LIST].text = listText[PRT_KIND_CLIPBOARD].c_str();
    records[PRT_EL_FILE_LIST].text = listText[PRT_KIND_FILE].c_str();
    // The host gets the new texts with the list.
    setElementList(records);
}

void CPrtSettingsDlg::updateMask()
{
    setElementMask(FileOpen() ? PRT_SETTINGS_MASK_OPEN : PRT_SETTINGS_MASK);
}

int CPrtSettingsDlg::draw()
{
    // The flag is cleared here and not in poll: cleared any earlier, the window would be drawn
    // with the old texts.
    if (PRT_State.changed != 0) {
        rebuildTexts();
        PRT_State.changed = 0;
    }
    // Done on each draw, since whether a file is open is read from the stream and not from the
    // change flag.
    updateMask();
    return CDialogBase::draw();
}

void CPrtSettingsDlg::poll()
{
    // A changed setting draws the window again.
    if (window != nullptr && PRT_State.changed != 0)
        window->updateFlags |= WIN_UPD_CONTENT;
}

int CPrtSettingsDlg::onChooseElement(int op, uint32_t id, const ElementRecord *, char *text, int *state,
                                     const char *)
{
    const int kind = int(id);
    // Op 1 asks for the state; otherwise the handler puts a command into the text. The other
    // handlers follow the same scheme.
    if (op == 1) {
        int s = ActiveKind() == kind ? kChecked : kEnabled;
        if (kind == PRT_KIND_PRINTER && !hasPrinters)
            s |= kGreyed;
        *state = s;
        return s;
    }
    if (kind == PRT_KIND_PRINTER) {
        if (!hasPrinters)
            return 0;
        // Choosing the printer names the selected one; if no row is selected, the command is "PRT
        // " without a name.
        return PutCommand(text, "PRT " + FirstWord(selectedText[PRT_KIND_PRINTER].c_str()));
    }
    return PutCommand(text, ChoiceCommand(kind));
}

int CPrtSettingsDlg::onListElement(int op, uint32_t id, const ElementRecord *, char *text, int *state,
                                   const char *value)
{
    const int kind = int(id);
    // The file type cannot change while a file is open; the clipboard list is not greyed at all.
    const bool greyed = (kind == PRT_KIND_PRINTER && !hasPrinters) || (kind == PRT_KIND_FILE && FileOpen());
    if (op == 1) {
        *state = greyed ? kGreyed : kEnabled;
        return DLG_PutValueText(text, selectedText[kind]);
    }
    // The same condition is tested again for the action, so a pick from a greyed list runs
    // nothing.
    if (greyed)
        return 0;
    const std::string name = FirstWord(value);
    if (name.empty())
        return 0;
    if (kind != PRT_KIND_FILE)
        return PutCommand(text, ChoiceCommand(kind) + name);
    // The export rows share their names with plain rows: the row is the
    // one whose whole text was picked.
    int row = -1;
    // The whole text is compared, so it must match the stored, possibly cut form. If two texts are
    // equal, the first row wins; without a match no command runs.
    const std::string picked = value != nullptr ? value : "";
    for (size_t i = 0; i < fileRowTexts.size(); ++i)
        if (fileRowTexts[i] == picked) {
            row = int(i);
            break;
        }
    if (row < 0)
        return 0;
    // Rows before this index are the export formats, which have a command of their own and take
    // the append option at once. Plain rows just set the file type.
    if (row < PRT_FIRST_PLAIN_FILE_ROW)
        return PutCommand(text, "PRT.EXPORT." + name + (PRT_State.append ? " ,/Append" : ""));
    return PutCommand(text, "PRT.FT " + name);
}

int CPrtSettingsDlg::onEditElement(int op, uint32_t id, const ElementRecord *, char *text, int *state,
                                   const char *value)
{
    // An unknown id is shown greyed and does nothing.
    if (id != kIdFileName) {
        if (op == 1)
            *state = kGreyed;
        return 0;
    }
    if (op == 1) {
        // While a file is open the field names it.
        *state = FileOpen() ? kGreyed : kEnabled;
        // The open file has its own name in the state, which can be shown while the field is
        // locked.
        return DLG_PutValueText(text, FileOpen() ? PRT_State.streamName : PRT_State.fileName);
    }
    if (FileOpen())
        return 0;
    // Blanks are cut at both ends but kept inside, where they lead to quotes. An entry of blanks
    // alone runs nothing.
    const char *p = value != nullptr ? value : "";
    while (STR_IsBlank(*p))
        ++p;
    std::string name = p;
    while (!name.empty() && STR_IsBlank(name.back()))
        name.pop_back();
    if (name.empty())
        return 0;
    return PutCommand(text, "PRT.FILE " + FileArgument(name) + (PRT_State.append ? " /Append" : ""));
}

int CPrtSettingsDlg::onButtonElement(int op, uint32_t id, const ElementRecord *, char *text, int *state,
                                     const char *)
{
    if (op == 1) {
        // Browse and close exclude each other: one needs no open file, the other needs one.
        int s = kEnabled;
        if (id == kIdBrowse && FileOpen())
            s = kGreyed;
        if (id == kIdCloseFile && !FileOpen())
            s = kGreyed;
        *state = s;
        return s;
    }
    if (id == kIdBrowse) {
        if (FileOpen())
            return 0;
        const int row = PRT_State.fileRowIndex;
        // The pattern follows the selected export format's extension; plain rows, or no row, use
        // the default. With append on this gives "PRT.FILE *.lst /Append".
        std::string extension = kPrintFileExtension;
        if (row >= 0 && row < PRT_FIRST_PLAIN_FILE_ROW)
            extension = PRT_State.selected[PRT_KIND_FILE].extension;
        return PutCommand(text, "PRT.FILE *" + extension + (PRT_State.append ? " /Append" : ""));
    }
    if (id == kIdCloseFile)
        return FileOpen() ? PutCommand(text, "PRT.CLOSE") : 0;
    return 0;
}

int CPrtSettingsDlg::onCheckElement(int op, uint32_t id, const ElementRecord *, char *text, int *state,
                                    const char *)
{
    if (id != kIdAppend) {
        if (op == 1)
            *state = kGreyed;
        return 0;
    }
    if (op == 1) {
        // While a file is open the box still shows the setting but cannot be changed; with append
        // on that is state 3.
        int s = PRT_State.append ? kChecked : kEnabled;
        if (FileOpen())
            s |= kGreyed;
        *state = s;
        return s;
    }
    // The setting is not flipped here. The command carries the opposite of the current one: with
    // append on it goes without the option, with append off it includes it.
    if (FileOpen())
        return 0;
    // The option decides; the current file name stays.
    return PutCommand(text, PRT_State.append ? "PRT.FILE " : "PRT.FILE ,/Append");
}

CPrtSettingsDlg *PRT_SettingsDialog()
{
    WinRecord *w = WIN_FindByTag(PRT_SETTINGS_TAG);
    // Null when no window has the tag, and also when the tagged window belongs to another kind of
    // dialog.
    return w != nullptr ? dynamic_cast<CPrtSettingsDlg *>(DLG_DialogOf(w)) : nullptr;
}

void PRT_OpenSettingsWindow()
{
    MSG_Clear();
    // There is at most one settings window: an open one is refreshed, brought to its page and to
    // the front, and no second one is created.
    if (CPrtSettingsDlg *open = PRT_SettingsDialog()) {
        WinRecord *w = open->window;
        // Done before the redraw is requested, so the texts are current even if the change flag is
        // not set.
        open->rebuildTexts();
        open->updateMask();
        if (w->page != WIN_CurrentPage())
            WIN_SelectPage(w->page, true);
        WIN_BringToFront(w);
        w->updateFlags |= WIN_UPD_CONTENT;
        return;
    }
    auto dlg = std::make_unique<CPrtSettingsDlg>();
    // If creation fails, the dialog is destroyed with the pointer on return.
    if (!dlg->create(kWindowFlags, 0, 0, 0, 0, nullptr))
        return;
    // Ownership passes to the dialog base here; dlg must not be used afterwards.
    CDialogBase::open(std::move(dlg));
}

void PRT_SettingsOpenStateChanged()
{
    CPrtSettingsDlg *d = PRT_SettingsDialog();
    if (d == nullptr)
        return;
    // Sets the mask at once and asks for a redraw without touching the change flag, so the list
    // texts are not rebuilt for this. Without a settings window the call does nothing.
    d->updateMask();
    if (d->window != nullptr)
        d->window->updateFlags |= WIN_UPD_CONTENT;
}
