// The breakpoint dialogs. The edit dialog keeps no pointer into the list,
// only the breakpoint's id, and turns each change into a PBREAK line that
// runs with /DIALOG and refills it. The list window keeps a non-owning copy
// of the list's item pointers; any command, dialog or script may free a
// record in between, so the copy is taken again whenever the list revision
// moved before a row is drawn or a selected breakpoint is used.
#include "core/script/pbreak_dialogs.h"

#include "core/dialogs/dlg.h"
#include "core/dialogs/dlg_element.h"
#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/file.h"
#include "core/interp/str.h"
#include "core/script/scm_internal.h"
#include "core/windows/dsp.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

// Element ids (the selection field of each record).
enum : uint32_t {
    kLineField = 0,
    kFileField = 1,
    kCountField = 2,
};
// Numbering restarts at 0 for buttons and again for check boxes, because each kind has its own
// callback. kBrowseButton and kAnyFileBox are both 0 and never meet.
enum : uint32_t {
    kBrowseButton = 0,
    kOkButton = 1,
    kAddButton = 2,
    kDeleteButton = 3,
    kCancelButton = 4,
};
enum : uint32_t {
    kAnyFileBox = 0,
    kDisabledBox = 1,
    kTemporaryBox = 2,
};

// Element states of a query.
constexpr int kEnabled = 0;
// Used as a bit as well as a value: a check box or choice ORs it with its checked bit 1, so 3
// means checked and greyed.
constexpr int kGreyed = 2;

// Element masks: mask 2 holds the counter field.
constexpr uint32_t kMaskMain = 1;
// The main bit 1 together with the counter bit 2, so the main elements stay visible when the
// counter appears.
constexpr uint32_t kMaskWithCounter = 3;

// Edit dialog window: elements, fine units; list window: a table.
constexpr uint32_t kEditWindowFlags = 0x10004;
constexpr uint32_t kListWindowFlags = 0x4409;

constexpr int kEditIcon = 109;
constexpr int kListIcon = 107;

const char kEditHelp[] = "@(=):pbreak.s";
const char kListHelp[] = "@(=):pbreak.l";
const char kUserMenu[] = "EMU:PBREAK.L";
const char kNotANumber[] = "@(=)##PAR_110";
const char kNoRows[] = "Failed to create breakpointlist";

// Glyphs of the list.
constexpr uint32_t kGlyphCount = 133;
constexpr uint32_t kGlyphActive = 20;
constexpr uint32_t kGlyphInactive = 21;
// Serves twice: in the line column it marks a line that moved, and in the count column it follows
// the slash.
constexpr char kGlyphMoved = char(149);

// Row attribute of the quick slot.
constexpr uint32_t kQuickRowAttr = 0x400000;

// Pending bits of the list's poll.
constexpr uint32_t kPendingAll = DLG_PENDING_REFETCH | DLG_PENDING_COLUMNS | DLG_PENDING_RESORT;
// Redraw with a tooltip refresh.
constexpr uint32_t kRedrawWithTooltip = 0x100002;

// The low byte has to be exactly 1. A quick slot cleared to flags 0 fails, and so does a record
// with another bit set in that byte. The higher bits, such as disabled or count, do not matter
// here.
bool Valid(uint32_t flags)
{
    return (flags & 0xFF) == 1;
}

// Gives the form that PBREAK_CheckNumberText also produces, with a trailing dot: 12 becomes "12.".
// The commands and the list cells both use it.
std::string Decimal(uint32_t n)
{
    return std::to_string(n) + ".";
}

// Tests the pointer before the kind, so callers can put it first in a condition that then reads
// the current frame.
bool ScriptLoaded()
{
    return SCM_CurrentFrame != nullptr && SCM_CurrentFrame->kind != SCM_K_GLOBAL;
}

bool AllBreakpointsOff()
{
    return PBREAK_GetSetupFlag(0) != 0;
}

// A file the commands can name: not empty and not an embedded script.
bool UsableFile(const char *file)
{
    // An opening parenthesis marks an embedded script, which the list shows as "(embedded)" and
    // which cannot be written into a command.
    return file[0] != '\0' && file[0] != '(';
}

// Quotes only a name that contains a space: "my file" is quoted, a.s goes out bare.
std::string QuotedFile(const char *file)
{
    return std::strchr(file, ' ') != nullptr ? "\"" + std::string(file) + "\"" : std::string(file);
}

// Breakpoints off in the current frame hide its file's breakpoints and
// every AnyFile one.
bool DisabledByStack(const ScriptBreakpoint *bp)
{
    const ScriptFrame *f = SCM_CurrentFrame;
    if (f == nullptr || f->breakpointsOff == 0)
        return false;
    // AnyFile is decided before the path is looked at. A breakpoint with neither AnyFile nor a
    // file is not counted as disabled by the stack.
    if (bp->flags & PBREAK_F_ANYFILE)
        return true;
    return (bp->flags & PBREAK_F_FILE) && FILE_ComparePaths(bp->file, f->fileName) == 0;
}

// Removes a breakpoint the way the list and the edit dialog's Delete do:
// the quick slot is only cleared.
void RemoveBreakpoint(ScriptBreakpoint *bp)
{
    for (uint32_t i = 0; i < PBREAK_List.count; ++i) {
        if (PBREAK_List.items[i] != bp)
            continue;
        // Index 0 is the quick slot, and its record has to stay in place because row numbers are
        // worked out from it. Flags 0 make it invalid, which hides its row. Only the state
        // revision moves here, so list windows redraw but do not copy the list again.
        if (i == 0) {
            bp->id = 0;
            bp->flags = 0;
            bp->boundLine = nullptr;
            ++PBREAK_StateRevision;
        } else {
            // The list revision has to move with the erase: it is what tells each list window that
            // its copied pointers are out of date.
            PTRVEC_EraseRange(&PBREAK_List, i, 1);
            ++PBREAK_ListRevision;
        }
        return;
    }
}

// Looks the record up afresh for each use and skips null entries. The result holds only until the
// next command or removal.
ScriptBreakpoint *FindById(uint32_t id)
{
    for (uint32_t i = 0; i < PBREAK_List.count; ++i) {
        ScriptBreakpoint *bp = PBREAK_At(i);
        if (bp != nullptr && bp->id == id)
            return bp;
    }
    return nullptr;
}

// The revision has to move with the flag, since the list's poll compares it to notice a change
// that left the list itself alone.
void SetDisabled(ScriptBreakpoint *bp, bool disabled)
{
    bp->flags = disabled ? bp->flags | PBREAK_F_DISABLED : bp->flags & ~PBREAK_F_DISABLED;
    ++PBREAK_StateRevision;
}

// ---- Element list of the edit dialog ----------------------------------------------

uint32_t Abs(int32_t v)
{
    // A plain position: the value is cut to the value bits, so the relative mark stays clear.
    return uint32_t(v) & DLG_VALUE_MASK;
}
// A negative offset is kept as the low bits of its two's complement, with the relative mark added
// above them, so Rel(-8) steps back by 8 units.
uint32_t Rel(int32_t v)
{
    return DLG_PLACE_RELATIVE | (uint32_t(v) & DLG_VALUE_MASK);
}
// A box extent that encloses what was placed before it.
constexpr uint32_t kEnclose = DLG_PLACE_MASK;

constexpr auto Element = DLG_PlacedElement;

// Holds 19 elements and an empty record that ends the list, which fills the array exactly. A new
// element needs a larger array.
struct EditElements {
    ElementRecord records[20];
    EditElements()
    {
        const DlgValueOp edit = DLG_EditElementCb, button = DLG_ButtonElementCb, check = DLG_CheckElementCb;
        // The order of the records is part of the layout: a relative position counts from what was
        // placed before, and a box encloses what precedes it. Moving or inserting a record shifts
        // those after it, and setFields reaches the pulldown by its index 11. The two records with
        // mask 2 are the counter field and its box.
        ElementRecord *r = records;
        *r++ = Element(1, DLG_K_PLAIN_FIELD, Abs(3), Abs(4), 19, 7, edit, kLineField, 32, nullptr);
        *r++ = Element(1, DLG_K_BOX, Abs(1), Rel(-8), kEnclose, kEnclose, nullptr, 0, 0, "line");
        *r++ = Element(1, DLG_K_PLAIN_FIELD, Rel(3), Rel(-8), 60, 4, edit, kFileField, 1044, nullptr);
        *r++ = Element(1, DLG_K_PLAIN_BUTTON, Rel(0), Rel(-4), 6, 4, button, kBrowseButton, 0, "...");
        *r++ = Element(1, DLG_K_BOX, Rel(-68), Rel(-8), kEnclose, kEnclose, nullptr, 0, 0, "filename");
        *r++ = Element(1, DLG_K_VAR_CHOICE, Abs(4), Rel(3), 23, 4, DLG_ChooseElementCb, 0, 1, "Program");
        *r++ = Element(1, DLG_K_BOX, Rel(-23), Rel(-8), kEnclose, 20, nullptr, 0, 0, "type");
        *r++ = Element(1, DLG_K_VAR_CHECKBOX, Rel(4), Rel(-16), 21, 4, check, kAnyFileBox, PBREAK_F_ANYFILE, "AnyFile");
        *r++ = Element(1, DLG_K_VAR_CHECKBOX, Rel(-21), Rel(0), 21, 4, check, kDisabledBox, PBREAK_F_DISABLED,
                       "DISabled");
        *r++ = Element(1, DLG_K_VAR_CHECKBOX, Rel(-21), Rel(0), 21, 4, check, kTemporaryBox, PBREAK_F_TEMPORARY,
                       "TeMPorary");
        *r++ = Element(1, DLG_K_BOX, Rel(-23), Rel(-16), 38, 20, nullptr, 0, 0, "options");
        *r++ = Element(1, DLG_K_PULLDOWN, Rel(4), Rel(-16), 21, 4, DLG_ListElementCb, 0, 10, "stop,Count");
        *r++ = Element(1, DLG_K_BOX, Rel(-23), Rel(-8), kEnclose, 20, nullptr, 0, 0, "action");
        *r++ = Element(2, DLG_K_PLAIN_FIELD, Rel(-23), Rel(-8), 21, 4, edit, kCountField, 32, nullptr);
        *r++ = Element(2, DLG_K_BOX, Rel(-23), Rel(-8), kEnclose, kEnclose, nullptr, 0, 0, "counter");
        *r++ = Element(1, DLG_K_PLAIN_BUTTON, Abs(3), Rel(0), 21, 4, button, kOkButton, 0, "Ok");
        *r++ = Element(1, DLG_K_PLAIN_BUTTON, Rel(4), Rel(-4), 19, 4, button, kAddButton, 0, "Add");
        *r++ = Element(1, DLG_K_PLAIN_BUTTON, Rel(4), Rel(-4), 19, 4, button, kDeleteButton, 0, "Delete");
        *r++ = Element(1, DLG_K_PLAIN_BUTTON, Rel(4), Rel(-4), 19, 4, button, kCancelButton, 0, "Cancel");
        *r = ElementRecord{};
    }
};

// Copies text into the element callback's buffer; its length.
int PutText(char *text, const char *value)
{
    // Without a buffer only the length is wanted, so nothing is copied.
    if (text == nullptr)
        return int(std::strlen(value));
    return int(STR_CopyBounded(text, value, WIN_TEXT_BUFFER));
}

} // namespace

const ElementRecord *PBREAK_EditDialogElements()
{
    // Built on the first call and kept until the program ends. Dialogs hold a pointer to these
    // records, so they must not be temporary.
    static const EditElements elements;
    return elements.records;
}

// Brings typed text into normal form: leading blanks and zeros go, and a single dot may follow the
// digits. " 007" gives "7.", "00" gives "0", "0." stays "0.", and empty or blank text gives an
// empty result and counts as good. "12a", "." and "7 " are refused, and out then keeps its old
// content.
bool PBREAK_CheckNumberText(const char *text, std::string &out)
{
    const char *p = text != nullptr ? text : "";
    while (STR_IsBlank(*p))
        ++p;
    if (*p == '\0') {
        out.clear();
        return true;
    }
    // Remembers that zeros were skipped, so that "0" can be told from text with no digits at all.
    bool zero = false;
    while (*p == '0') {
        zero = true;
        ++p;
    }
    std::string digits;
    while (*p >= '0' && *p <= '9')
        digits += *p++;
    const bool dot = *p == '.';
    if (dot)
        ++p;
    // Anything left after the optional dot refuses the text, a trailing blank included.
    if (*p != '\0' || (digits.empty() && !zero))
        return false;
    // Zero keeps the dot only if it was typed, while other numbers get one in either case.
    if (digits.empty())
        out = dot ? "0." : "0";
    else
        out = digits + ".";
    return true;
}

// ---- Edit dialog ------------------------------------------------------------------

CPBreakEditDlg::CPBreakEditDlg()
    : choice(new (std::nothrow) DlgChoiceList(this))
{
    // A constructor cannot report failure, so the result of the allocation is left in ok and init
    // refuses to go on when it is 0.
    ok = choice != nullptr ? 1 : 0;
}

CPBreakEditDlg::~CPBreakEditDlg()
{
    // The choice list is given back through its own free method. It can be null when its
    // allocation failed.
    if (choice != nullptr)
        choice->free();
}

bool CPBreakEditDlg::init(void *arg, WinRecord *w)
{
    if (!ok || !CDialogBase::init(arg, w))
        return false;
    setTag(PBREAK_EDIT_TAG);
    setElementList(PBREAK_EditDialogElements());
    setElementMask(kMaskMain);
    setIcon(kEditIcon);
    setHelpKey(kEditHelp);
    // setFields copies the texts into the dialog's own buffers, so the parameters need to live
    // only through this call.
    if (arg != nullptr)
        setFields(*static_cast<const PbreakDialogParams *>(arg));
    return true;
}

// The counter shows only for an existing breakpoint that counts. A new one has no counter field,
// because the PBREAK.S line it is built into carries no count. Call this after each change of
// editing or of the count flag.
void CPBreakEditDlg::updateMask()
{
    setElementMask(editing && (flags & PBREAK_F_COUNT) ? kMaskWithCounter : kMaskMain);
}

void CPBreakEditDlg::setFields(const PbreakDialogParams &p)
{
    editing = p.id != 0 ? 1 : 0;
    id = p.id;
    flags = p.flags;
    STR_CopyBounded(lineText, p.line != 0 ? Decimal(p.line).c_str() : "", sizeof lineText);
    STR_CopyBounded(fileText, p.file != nullptr ? p.file : "", sizeof fileText);
    // The count is shown only when the flag is set and the number is not negative: 5 with the flag
    // becomes "5.". Otherwise the old text must go, since formatCommand sends any count text it
    // finds.
    if (p.count >= 0 && (flags & PBREAK_F_COUNT)) {
        STR_CopyBounded(countText, Decimal(uint32_t(p.count)).c_str(), sizeof countText);
        updateMask();
    } else {
        countText[0] = '\0';
        setElementMask(kMaskMain);
    }
    if (choice != nullptr) {
        // The hook takes a writable text, so the option is built in a local buffer. Both words
        // have to match the pulldown's "stop,Count".
        char option[8];
        std::strcpy(option, (flags & PBREAK_F_COUNT) ? "Count" : "stop");
        // Index 11 is the pulldown in the element list and must follow any change to that order.
        const ElementRecord *pulldown = &PBREAK_EditDialogElements()[11];
        choice->hook(0, pulldown, option, nullptr);
    }
    if (window != nullptr)
        window->updateFlags |= WIN_UPD_CONTENT;
}

// Depends on editing, so it has to run after setFields, and it does nothing until there is a
// window. The text is stored in the window record first and the title is set from there.
void CPBreakEditDlg::updateTitle()
{
    WinRecord *w = window;
    if (w == nullptr)
        return;
    if (editing)
        STR_CopyBounded(w->headerCommand, "Change Breakpoint", sizeof w->headerCommand);
    else
        WIN_SetHeaderCommand(w);
    DSP_SetWindowTitle(w, w->headerCommand);
}

// Builds the command from the current fields. The edit form is PBREAK.EDIT with id, line, count,
// file and options; the other form is PBREAK.S, which has no place for a count or /TMP. Parameters
// left out are held open by commas, so the later ones keep their position.
std::string CPBreakEditDlg::formatCommand(bool editForm, bool dialogRequest, const char *file) const
{
    // A given file replaces the field for this one command and leaves fileText as it was. The
    // browse button passes "*" this way.
    const char *f = file != nullptr ? file : fileText;
    const bool usableFile = UsableFile(f);
    const bool line = lineText[0] != '\0';
    std::string s;
    // With id 3, line "12.", no count and file a.s the parts add up to "PBREAK.EDIT 3. 12.,,a.s".
    // With count "5." it becomes "PBREAK.EDIT 3. 12. 5. a.s". With no line, count or file it is
    // "PBREAK.EDIT 3.,,,".
    if (editForm) {
        s = "PBREAK.EDIT " + Decimal(id);
        s += line ? " " + std::string(lineText) : std::string(",");
        // A counting breakpoint with an empty counter field sends "0.", so the command still has a
        // count.
        const char *count = countText[0] != '\0' ? countText : (flags & PBREAK_F_COUNT) ? "0." : nullptr;
        if (count != nullptr)
            s += (line ? " " : ",") + std::string(count);
        else
            s += ",";
        if (usableFile)
            s += (count != nullptr ? " " : ",") + QuotedFile(f);
        else
            s += ",";
        // Tells whether the last thing written was a real parameter. After one, the next word
        // needs a blank; after a left-out file it needs a comma. The first option sets it, so
        // later options are parted by blanks.
        bool before = usableFile;
        static const struct {
            uint32_t flag;
            const char *word;
        } kOptions[] = {
            {PBREAK_F_ANYFILE, "/AF"},
            {PBREAK_F_DISABLED, "/DIS"},
            {PBREAK_F_COUNT, "/C"},
            {PBREAK_F_TEMPORARY, "/TMP"},
        };
        for (const auto &o : kOptions) {
            if ((flags & o.flag) == 0)
                continue;
            s += before ? " " : ",";
            s += o.word;
            before = true;
        }
        if (dialogRequest)
            s += std::string(before ? " " : ",") + "/DIALOG";
        return s;
    }
    // With line "12." and file a.s this gives "PBREAK.S 12. a.s", with the file alone "PBREAK.S
    // ,a.s", with the line alone "PBREAK.S 12.,," and with neither "PBREAK.S ,,".
    s = "PBREAK.S " + (line ? std::string(lineText) : std::string(","));
    if (!usableFile)
        s += line ? ",," : ",";
    else
        s += (line ? " " : "") + QuotedFile(f);
    if (flags & PBREAK_F_ANYFILE)
        s += " /AF";
    if (flags & PBREAK_F_DISABLED)
        s += " /DIS";
    if (flags & PBREAK_F_COUNT)
        s += " /C";
    if (dialogRequest)
        s += " /DIALOG";
    return s;
}

// The result 1 tells of a command in the text buffer; the change paths that leave no command there
// return 0.
int CPBreakEditDlg::putCommand(char *text, const std::string &command)
{
    PutText(text, command.c_str());
    return 1;
}

// Op 1 asks for the text and state of a field; any other op brings a new value. A change is stored
// in the dialog first and then turned into a command, so the command already contains it.
int CPBreakEditDlg::onEditElement(int op, uint32_t elementId, const ElementRecord *, char *text, int *state,
                                  const char *value)
{
    switch (elementId) {
    case kLineField:
    case kCountField: {
        char *field = elementId == kLineField ? lineText : countText;
        if (op == 1) {
            // Only the counter sets its state here. The line field leaves the state as the caller
            // passed it.
            if (elementId == kCountField)
                *state = editing && (flags & PBREAK_F_COUNT) ? kEnabled : kGreyed;
            return PutText(text, field);
        }
        // The text is checked before the field is written, so a refused entry raises its error
        // while the old number is still in place.
        std::string normal;
        if (!PBREAK_CheckNumberText(value, normal))
            ERR_Abort(kNotANumber);
        STR_CopyBounded(field, normal.c_str(), PBREAK_NUMBER_TEXT_SIZE);
        // A counter change uses the edit form in any case, because that form alone has room for a
        // count.
        return putCommand(text, formatCommand(elementId == kCountField || editing, true));
    }
    case kFileField: {
        if (op == 1) {
            *state = (flags & PBREAK_F_ANYFILE) ? kGreyed : kEnabled;
            return PutText(text, fileText);
        }
        // Leading blanks are skipped and the wildcards ? and * are dropped, so "  a*.s" is stored
        // as "a.s". Blanks inside or at the end remain, and formatCommand quotes such a name.
        const char *p = value != nullptr ? value : "";
        while (STR_IsBlank(*p))
            ++p;
        // The test n + 1 keeps one byte free for the final zero; a longer name is cut.
        size_t n = 0;
        for (; *p != '\0' && n + 1 < sizeof fileText; ++p)
            if (*p != '?' && *p != '*')
                fileText[n++] = *p;
        fileText[n] = '\0';
        return putCommand(text, formatCommand(editing, true));
    }
    default:
        if (op == 1)
            *state = kGreyed;
        return 0;
    }
}

int CPBreakEditDlg::onButtonElement(int op, uint32_t elementId, const ElementRecord *, char *text, int *state,
                                    const char *)
{
    const bool anyFile = (flags & PBREAK_F_ANYFILE) != 0;
    // AnyFile counts as a position of its own, so a breakpoint without line and file can still be
    // added or confirmed when that flag is set.
    const bool hasPosition = lineText[0] != '\0' || fileText[0] != '\0' || anyFile;
    if (op == 1) {
        // Ok and Add exclude each other: the first needs an existing breakpoint, the second a new
        // one. A button with an unknown id stays greyed.
        int s = kGreyed;
        switch (elementId) {
        case kBrowseButton: s = anyFile ? kGreyed : kEnabled; break;
        case kOkButton: s = editing && hasPosition ? kEnabled : kGreyed; break;
        case kAddButton: s = !editing && hasPosition ? kEnabled : kGreyed; break;
        case kDeleteButton: s = editing ? kEnabled : kGreyed; break;
        case kCancelButton: s = kEnabled; break;
        default: break;
        }
        *state = s;
        return s;
    }
    switch (elementId) {
    case kBrowseButton:
        // The "*" goes only into the command and fileText is kept, so the name is still there
        // until the dialog is filled again.
        return putCommand(text, formatCommand(editing, true, "*"));
    case kOkButton:
    case kAddButton: {
        // Ok sends the edit form and Add the set form, both without /DIALOG, because this command
        // is to change the breakpoint and not to refill the dialog.
        const std::string command = formatCommand(elementId == kOkButton, false);
        // Kept in a local because closing the window deletes this object, after which no member
        // may be read.
        WinRecord *w = window;
        int done = 0;
        {
            // The inner block ends the scope before WIN_Close runs, so the scope does not outlast
            // the window it was made for.
            WinCurrentScope scope(w);
            done = WIN_ExecInWindowMode(command.c_str());
        }
        // A refused or failing command leaves the dialog open.
        if (done != 0 && w != nullptr)
            WIN_Close(w);   // deletes this object
        return 0;
    }
    case kDeleteButton: {
        // The breakpoint may have been removed while the dialog was open. Then nothing happens and
        // the dialog stays; otherwise the record is removed directly, without a command.
        ScriptBreakpoint *bp = FindById(id);
        if (bp == nullptr)
            return 0;
        RemoveBreakpoint(bp);
        if (window != nullptr)
            WIN_Close(window);
        return 0;
    }
    case kCancelButton:
        if (window != nullptr)
            WIN_Close(window);
        return 0;
    default:
        return 0;
    }
}

int CPBreakEditDlg::onCheckElement(int op, uint32_t elementId, const ElementRecord *, char *text, int *state,
                                   const char *)
{
    // Translates the box into the flag it stands for. 0 means an unknown box, which is shown
    // greyed and ignored on a click.
    const uint32_t flag = elementId == kAnyFileBox    ? uint32_t(PBREAK_F_ANYFILE)
                          : elementId == kDisabledBox ? uint32_t(PBREAK_F_DISABLED)
                          : elementId == kTemporaryBox ? uint32_t(PBREAK_F_TEMPORARY)
                                                       : 0u;
    if (flag == 0) {
        if (op == 1)
            *state = kGreyed;
        return op == 1 ? kGreyed : 0;
    }
    const int checked = (flags & flag) ? 1 : 0;
    if (op == 1) {
        int s = checked;
        // Disabling needs a line or a file to act on; AnyFile alone does not free the box, unlike
        // the Ok and Add buttons. ORing keeps the checked bit, so a set but locked box gives 3.
        if (elementId == kDisabledBox && lineText[0] == '\0' && fileText[0] == '\0')
            s |= kGreyed;
        if (elementId == kTemporaryBox)
            s |= kGreyed;
        *state = s;
        return s;
    }
    // A click flips the flag and the passed value is not looked at.
    flags ^= flag;
    // AnyFile runs a command at once. The disabled flag just stays in the dialog and goes out with
    // the next command that formatCommand builds.
    if (elementId == kAnyFileBox)
        return putCommand(text, formatCommand(editing, true));
    return 0;
}

// There is one type to choose, so the choice is shown greyed in either case and serves as a
// display: 3 for a valid breakpoint and 2 for one that is not. Clicks change nothing.
int CPBreakEditDlg::onChooseElement(int op, uint32_t, const ElementRecord *, char *, int *state, const char *)
{
    if (op != 1)
        return 0;
    const int s = kGreyed | (Valid(flags) ? 1 : 0);
    *state = s;
    return s;
}

int CPBreakEditDlg::onListElement(int op, uint32_t, const ElementRecord *e, char *text, int *state,
                                  const char *value)
{
    if (choice == nullptr) {
        if (op == 1)
            *state = kGreyed;
        return 0;
    }
    if (op == 1)
        return choice->hook(1, e, text, state);
    // The hook wants a writable text, while the value is const, so it works on a bounded copy.
    char option[16];
    STR_CopyBounded(option, value != nullptr ? value : "", sizeof option);
    // A result of 0 means that no option was taken, and flags and counter stay as they are.
    if (choice->hook(0, e, option, nullptr) == 0)
        return 0;
    // The index follows "stop,Count": 0 is stop, 1 is Count. Stop must empty the counter text too,
    // because formatCommand sends a count whenever that text is not empty, even with the flag off.
    if (choice->selected == 0) {
        flags &= ~PBREAK_F_COUNT;
        countText[0] = '\0';
    } else {
        flags |= PBREAK_F_COUNT;
    }
    updateMask();
    return 0;
}

// Supplies two read-only texts, the id and the flags. Id 3 with flags 0x11 gives "3" and "0x11",
// and a breakpoint without an id gives "unknown".
int CPBreakEditDlg::onTextElement5(int op, uint32_t elementId, const ElementRecord *, char *text, int *,
                                   const char *)
{
    if (op != 1)
        return 0;
    if (elementId == 0)
        return PutText(text, id != 0 ? std::to_string(id).c_str() : "unknown");
    if (elementId == 1) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%x", unsigned(flags));
        return PutText(text, hex);
    }
    return 0;
}

// One edit window serves all callers. An open one is refilled, brought to its page and raised,
// which discards what was typed but not yet confirmed; otherwise a new one is created.
void PBREAK_OpenEditDialog(uint32_t id, uint32_t flags, uint32_t line, const char *file, int32_t count)
{
    const PbreakDialogParams p{.flags = flags, .line = line, .file = file, .count = count, .id = id};
    if (WinRecord *w = WIN_FindByTag(PBREAK_EDIT_TAG)) {
        // The tag finds the window, but the cast decides. If its dialog is of another class, the
        // code goes on and creates a new window.
        if (auto *dlg = dynamic_cast<CPBreakEditDlg *>(DLG_DialogOf(w))) {
            dlg->setFields(p);
            if (w->page != WIN_CurrentPage())
                WIN_SelectPage(w->page, true);
            WIN_BringToFront(w);
            dlg->updateTitle();
            return;
        }
    }
    // The smart pointer deletes the object on the early return below. The plain pointer is kept
    // because open takes the ownership away and the title is set afterwards.
    auto dlg = std::make_unique<CPBreakEditDlg>();
    CPBreakEditDlg *d = dlg.get();
    if (!d->create(kEditWindowFlags, 0, 1, 0, 0, const_cast<PbreakDialogParams *>(&p)))
        return;
    // The object has been handed over at this point. When open fails, d must not be used any more.
    if (!CDialogBase::open(std::move(dlg)))
        return;
    d->updateTitle();
}

// ---- List dialog ------------------------------------------------------------------

namespace {

// The colours of the row at which the loaded script stands.
DlgColorTable CurrentRowColours()
{
    // Starts from a copy of the normal colours and replaces a few entries, so the rest of the row
    // looks like its neighbours.
    DlgColorTable t = DLG_BuiltinColors;
    t.attr[DLG_COL_ROW_TEXT] = 0x0200;
    t.attr[DLG_COL_EMPTY_SEP] = 0x0600;
    t.attr[DLG_COL_CELL_SEP] = 0x0600;
    t.attr[17] = 0x1C00;
    t.attr[19] = 0x0200;
    return t;
}

const DlgColorTable &CurrentRowTable()
{
    // Static because setColorTable is given its address, which has to stay good after this call
    // returns.
    static const DlgColorTable table = CurrentRowColours();
    return table;
}

// A press on a row header or a data cell (the press of the header area or
// the last hit of the data area).
bool OnRow(const DlgHit &h)
{
    return h.kind == DLG_HIT_ROW_HEADER || h.kind == DLG_HIT_CELL;
}

// An unchecked cast: it holds as long as the vector is filled from a list of breakpoints.
ScriptBreakpoint *Bp(PtrVecItem *item)
{
    return static_cast<ScriptBreakpoint *>(item);
}

bool HasLine(const ScriptBreakpoint *b)
{
    return (b->flags & PBREAK_F_LINE) != 0;
}

bool HasFile(const ScriptBreakpoint *b)
{
    return (b->flags & PBREAK_F_FILE) != 0;
}

// Breakpoints without line first; then line, setLine, id.
bool LineAscending(const ScriptBreakpoint *a, const ScriptBreakpoint *b)
{
    if (HasLine(a) != HasLine(b))
        return !HasLine(a);
    if (HasLine(a)) {
        if (a->line != b->line)
            return a->line < b->line;
        if (a->setLine != b->setLine)
            return a->setLine < b->setLine;
    }
    return a->id < b->id;
}

// The exact mirror of LineAscending, the place of breakpoints without a line included: 9, 5, then
// those without a line.
bool LineDescending(const ScriptBreakpoint *a, const ScriptBreakpoint *b)
{
    if (HasLine(a) != HasLine(b))
        return HasLine(a);
    if (HasLine(a)) {
        if (a->line != b->line)
            return a->line > b->line;
        if (a->setLine != b->setLine)
            return a->setLine > b->setLine;
    }
    return a->id > b->id;
}

// The direction turns only the file part round. Within one file the lines ascend either way, so a
// descending sort gives b.s 3, b.s 9, a.s 1 and then the breakpoints without a file.
bool FileOrder(const ScriptBreakpoint *a, const ScriptBreakpoint *b, bool ascending)
{
    if (HasFile(a) != HasFile(b))
        return ascending ? !HasFile(a) : HasFile(a);
    if (HasFile(a)) {
        const int c = FILE_ComparePaths(a->file, b->file);
        if (c != 0)
            return ascending ? c < 0 : c > 0;
    }
    return LineAscending(a, b);
}

} // namespace

// The empty entry at the end is needed, because the button bar is given the table without a count.
const CmdEntry PBREAK_ListButtons[] = {
    {.kindFlags = 0x40C, .shortName = "PBREAK.Delete", .display = "[:removeall]Delete All"},
    {.kindFlags = 0x40C, .shortName = "PBREAK.DISable", .display = "[:off]Disable All"},
    {.kindFlags = 0x40C, .shortName = "PBREAK.ENable", .display = "[:on]Enable All"},
    {.kindFlags = 0x00C, .shortName = "STOre * PBREAK", .display = "[:esave]Store.."},
    {.kindFlags = 0x00C, .shortName = "::DO *", .display = "[:eload]Load.."},
    {.kindFlags = 0x00C, .shortName = "WR.WE.PBREAK.Set", .display = "[:pbreakset]Set..."},
    {},
};

// Sets up a walk over rows from up to but not including to. Both pointers stay null when there is
// nothing to show, which atEnd takes as the end.
void CPBreakListDlg::CBreakListDocIterator::begin(int32_t from, int32_t to)
{
    current = from;
    endRow = to;
    position = end = nullptr;
    const PtrVector *rows = owner->rows.get();
    if (rows == nullptr || rows->count == 0 || from < 0)
        return;
    // An empty quick slot has no row, so rows start one record later: with the slot empty, row 2
    // is items[3], and with it in use items[2].
    const uint32_t skip = (Bp(rows->items[0])->flags & PBREAK_F_VALID) == 0 ? 1 : 0;
    end = rows->items + rows->count;
    position = std::min(rows->items + from + skip, end);
}

void CPBreakListDlg::CBreakListDocIterator::next()
{
    // The row number goes on counting after the data has run out, while the position stops at the
    // end.
    ++current;
    if (position != nullptr && position < end)
        ++position;
}

bool CPBreakListDlg::CBreakListDocIterator::atEnd() const
{
    // Two limits apply: the rows asked for and the records that exist. The first one reached ends
    // the walk.
    return current >= endRow || position == nullptr || position >= end;
}

ScriptBreakpoint *CPBreakListDlg::CBreakListDocIterator::breakpoint() const
{
    return atEnd() ? nullptr : Bp(*position);
}

CPBreakListDlg::CPBreakListDlg()
    : iterator(new (std::nothrow) CBreakListDocIterator(this))
{
    ok = iterator != nullptr ? 1 : 0;
}

CPBreakListDlg::~CPBreakListDlg()
{
    // The window may still point into the menu that is about to be destroyed, so the pointer is
    // taken back first. A table set by someone else is left alone.
    if (window != nullptr && rowMenu != nullptr && window->popupTable == rowMenu->items())
        window->popupTable = nullptr;
    if (rows != nullptr) {
        // The records belong to the list. The flag has to be 0 before the vector is destroyed, or
        // the breakpoints would go with it.
        rows->ownsElements = 0;
        PTRVEC_Destroy(rows.get());
    }
}

// The basis for turning rows into indexes: getRowCount, rowBreakpoint and refreshRows all ask
// here, and the iterator makes the same test. A missing or empty copy counts as an empty slot.
bool CPBreakListDlg::quickSlotEmpty() const
{
    return rows == nullptr || rows->count == 0 || (Bp(rows->items[0])->flags & PBREAK_F_VALID) == 0;
}

int32_t CPBreakListDlg::getRowCount(uint32_t)
{
    refreshRows();
    if (rows == nullptr || rows->count == 0)
        return 0;
    // With four records and an empty quick slot there are three rows. The slot is read from the
    // live record, so clearing it changes the count without a new copy.
    return int32_t(rows->count) - (quickSlotEmpty() ? 1 : 0);
}

bool CPBreakListDlg::init(void *arg, WinRecord *w)
{
    if (!ok || !CDialogBase::init(arg, w))
        return false;
    columns.reset(new (std::nothrow) CWinTab());
    if (columns == nullptr)
        return false;
    // The position in this table is the data index that drawCell switches on, and sortRows knows
    // line and file as 1 and 2. Reordering the entries means changing both. The id column starts
    // with width 0 and has 5 as its default.
    static const struct {
        const char *title;
        uint32_t width;
        bool sortable;
        uint32_t defaultWidth;
    } kColumns[] = {
        {"type", 8, false, 8}, {"line", 9, true, 9}, {"file", 25, true, 25}, {"action", 9, false, 9},
        {"count", 9, false, 9}, {"mode", 19, false, 19}, {"id", 0, false, 5},
    };
    uint32_t index = 0;
    for (const auto &c : kColumns) {
        if (!columns->add(c.title, c.width, index, c.defaultWidth, c.sortable ? CWT_SORTABLE : 0,
                          DLG_ALIGN_LEFT | CWT_IN_MENU | CWT_SHOW_ALL, 0))
            return false;
        ++index;
    }
    rowMenu.reset(new (std::nothrow) DlgPopupMenu(PBREAK_ROW_MENU_ID));
    if (rowMenu == nullptr)
        return false;
    // A failed item makes init fail as a whole. Disable and Enable are both added; onContextMenu
    // hides one of them according to the selected breakpoint.
    DlgPopupMenu &m = *rowMenu;
    if (!m.addTitle("Breakpoint") || !m.addItem(PBREAK_MENU_CHANGE, true, "Change...", "[:pbreakset]", false) ||
        !m.addItem(PBREAK_MENU_DELETE, true, "Delete", "[:remove]", false) ||
        !m.addItem(PBREAK_MENU_DISABLE, true, "Disable", "[:pbreakgray]", true) ||
        !m.addItem(PBREAK_MENU_ENABLE, true, "Enable", "[:pbreakred]", true) || !m.addSeparator() ||
        !m.addItem(PBREAK_MENU_SHOW, false, "Show in list", "[:plist]", false))
        return false;
    buttonBar.reset(new (std::nothrow) DlgButtonBar(this));
    if (buttonBar == nullptr)
        return false;
    buttonBar->setTable(PBREAK_ListButtons, false);
    enableSelection(true, false);
    setDraggable(true);
    setIcon(kListIcon);
    setHelpKey(kListHelp);
    setMenuName(kUserMenu);
    return true;
}

// Takes the item pointers again from the list in list order, so any sorting is lost and the
// callers sort afterwards. The vector is created on first use.
bool CPBreakListDlg::copyRows()
{
    if (rows == nullptr) {
        rows.reset(new (std::nothrow) PtrVector(PTRVEC_EMPTY));
        if (rows == nullptr) {
            MSG_ShowError(kNoRows);
            return false;
        }
    }
    rows->ownsElements = 1;
    // Without a source there is nothing to copy, and this counts as success.
    const int copied = source != nullptr ? PTRVEC_Assign(rows.get(), source) : 1;
    // Goes back to 0 before the result is looked at, so the failure path also leaves a vector that
    // does not own the breakpoints.
    rows->ownsElements = 0;
    // Recorded even when the copy failed. Otherwise each following refresh would try again and
    // show the same error until the list changed.
    listSeen = PBREAK_ListRevision;
    if (copied == 0 || rows->ok == 0) {
        MSG_ShowError(kNoRows);
        return false;
    }
    return true;
}

// The pointer is kept for later copies, so the list has to outlive this window.
bool CPBreakListDlg::attachList(PtrVector *list)
{
    source = list;
    return copyRows();
}

// Sorts the copy and leaves the list itself in its own order. Recopy matters only without a sort
// direction, where a new copy is the way back to list order.
void CPBreakListDlg::sortRows(bool recopy)
{
    pendingUpdates &= ~DLG_PENDING_RESORT;
    if (rows == nullptr)
        return;
    if (sortDir == 0) {
        if (recopy)
            copyRows();
        return;
    }
    // Only line and file can be sorted. Fewer than two records leave nothing to do, and the test
    // also keeps the start at items + 1 within the vector.
    if ((sortColumn != 1 && sortColumn != 2) || rows->count < 2)
        return;
    // The quick slot is left out of the sort and stays at index 0, where the row arithmetic
    // expects it.
    PtrVecItem **first = rows->items + 1, **last = rows->items + rows->count;
    const bool ascending = sortDir > 0;
    if (sortColumn == 1)
        std::stable_sort(first, last, [ascending](PtrVecItem *a, PtrVecItem *b) {
            return ascending ? LineAscending(Bp(a), Bp(b)) : LineDescending(Bp(a), Bp(b));
        });
    else
        std::stable_sort(first, last,
                         [ascending](PtrVecItem *a, PtrVecItem *b) { return FileOrder(Bp(a), Bp(b), ascending); });
}

// Compares revisions and does nothing when the copy is current, so it is cheap enough to stand
// before each use of a row. True means that the list had moved and the window was marked for
// redrawing.
bool CPBreakListDlg::refreshRows()
{
    if (source == nullptr || listSeen == PBREAK_ListRevision)
        return false;
    if (copyRows())
        sortRows(false);
    // Selection and events count rows by this field until the next draw.
    const int32_t n = rows != nullptr && rows->count != 0 ? int32_t(rows->count) - (quickSlotEmpty() ? 1 : 0) : 0;
    rowCount = n;
    invalidate(nullptr, kRedrawWithTooltip);
    return true;
}

// Turns a row into a record and gives null for a row outside the list. It does not refresh, so the
// caller has to do that first.
ScriptBreakpoint *CPBreakListDlg::rowBreakpoint(int32_t row) const
{
    if (rows == nullptr || row < 0)
        return nullptr;
    const uint32_t index = uint32_t(row) + (quickSlotEmpty() ? 1 : 0);
    return index < rows->count ? Bp(rows->items[index]) : nullptr;
}

// The way for commands to reach a breakpoint: it refreshes, then takes the first selected row.
// Null means no selection or a row that is gone. Fetch it again after anything that may change the
// list.
ScriptBreakpoint *CPBreakListDlg::selectedBreakpoint()
{
    refreshRows();
    if ((selFlags & DLG_SEL_EXISTS) == 0 || selFirst == DLG_NONE)
        return nullptr;
    return rowBreakpoint(selFirst);
}

bool CPBreakListDlg::createIterator(CDocIteratorBase *&out, int32_t from, int32_t to)
{
    refreshRows();
    // The one iterator is restarted for each walk, so a second walk ends the first. The dialog
    // keeps the ownership and the caller just borrows it.
    iterator->begin(from, to);
    out = iterator.get();
    return true;
}

bool CPBreakListDlg::afterDrawRows(CDocIteratorBase &)
{
    // The last row drawn may have left the colours of the current script line set; what is drawn
    // next must not inherit them.
    setColorTable(&DLG_BuiltinColors, false);
    return true;
}

// Runs before the cells of a row and leaves two results for them: rowTextAttr for the text and
// typeCell for the marker. Rows past the last breakpoint get plain colours and the result false.
bool CPBreakListDlg::getRowAttributes(CDocIteratorBase &it, uint32_t &attr)
{
    if (CDialogBase::getRowAttributes(it, attr))
        return true;
    const ScriptBreakpoint *bp = static_cast<CBreakListDocIterator &>(it).breakpoint();
    if (bp == nullptr) {
        rowTextAttr = palette().attr[DLG_COL_ROW_TEXT];
        typeCell = palette().attr[DLG_COL_ROW_MARKER];
        return false;
    }
    // Back to normal first, since the row before may have switched to the colours of the current
    // line.
    setColorTable(&DLG_BuiltinColors, false);
    const uint32_t f = bp->flags;
    // A breakpoint counts as active only when nothing turns it off: the global switch, its own
    // flags or the current frame. The row then gets the current-line colours if the script stands
    // on the line it is bound to. ScriptLoaded comes first in that test because it rules out a
    // null frame.
    if (!AllBreakpointsOff() && (f & (PBREAK_F_DISABLED | PBREAK_F_NOTEXEC)) == 0 && !DisabledByStack(bp)) {
        const ScriptFrame *frame = SCM_CurrentFrame;
        if (ScriptLoaded() && frame->breakpointsOff == 0 && Valid(f) && bp->boundLine != nullptr &&
            bp->boundLine == frame->current)
            setColorTable(&CurrentRowTable(), false);
        // Read only after the colour table has been chosen, or the row would get the colours of
        // the other table.
        const DlgColorTable &c = palette();
        rowTextAttr = c.attr[DLG_COL_ROW_TEXT];
        if (!Valid(f))
            typeCell = c.attr[DLG_COL_ROW_MARKER];
        else
            typeCell = c.attr[DLG_COL_TYPE_GLYPH] | ((f & PBREAK_F_COUNT) ? kGlyphCount : kGlyphActive);
    } else {
        // Inactive rows share one glyph, counting or not, and take a different text colour.
        const DlgColorTable &c = palette();
        rowTextAttr = c.attr[DLG_COL_EMPTY_SEP];
        typeCell = c.attr[DLG_COL_TYPE_GLYPH] | kGlyphInactive;
    }
    attr = (f & PBREAK_F_QUICK) ? kQuickRowAttr : 0;
    return true;
}

void CPBreakListDlg::drawRowMarker(CDocIteratorBase &, int, uint32_t attr)
{
    WIN_PutCell(typeCell | attr);
}

bool CPBreakListDlg::drawCell(CDocIteratorBase &it, int width, int, uint32_t dataIndex, uint32_t attr)
{
    const ScriptBreakpoint *bp = static_cast<CBreakListDocIterator &>(it).breakpoint();
    if (width < 1 || dataIndex > 6 || bp == nullptr)
        return false;
    const uint32_t f = bp->flags;
    const bool valid = Valid(f);
    std::string text;
    switch (dataIndex) {
    case 0:
        if (valid)
            text = "Program";
        break;
    case 1:
        if (valid && HasLine(bp)) {
            // The mark appears when an AnyFile breakpoint sits on another line than the one it was
            // set at: set at 10 and now at 12 shows the mark and "12.". A blank takes its place
            // otherwise, so the numbers stay aligned.
            text = (f & PBREAK_F_ANYFILE) && bp->line != bp->setLine ? std::string(1, kGlyphMoved) : " ";
            text += Decimal(bp->line);
        } else if (valid) {
            text = " *";
        }
        break;
    case 2:
        if (valid)
            text = !HasFile(bp) ? "*" : bp->file[0] == '(' ? "(embedded)" : bp->file;
        break;
    case 3:
        if (valid)
            text = (f & PBREAK_F_COUNT) ? "Count" : "stop";
        break;
    case 4:
        // A count of 3 shows as "3./" followed by the glyph.
        if (f & PBREAK_F_COUNT)
            text = Decimal(bp->count) + "/" + kGlyphMoved;
        break;
    case 5:
        // One word has to do, so the order is the priority: the system switch hides the stack, the
        // stack hides the breakpoint's own disabled flag, and temporary and old mode show only
        // when nothing disables it.
        if (AllBreakpointsOff() || (f & PBREAK_F_NOTEXEC))
            text = "disabled by system";
        else if (DisabledByStack(bp))
            text = "disabled by stack";
        else if (f & PBREAK_F_DISABLED)
            text = "disabled";
        else if (f & PBREAK_F_TEMPORARY)
            text = "temporary";
        else if (f & PBREAK_F_QUICK)
            text = "old mode";
        break;
    case 6:
        text = Decimal(bp->id);
        break;
    default:
        break;
    }
    WIN_SetAttr(rowTextAttr | attr);
    printField(text.c_str(), width, DLG_ALIGN_LEFT);
    return true;
}

void CPBreakListDlg::endRow(CDocIteratorBase &, uint32_t attr)
{
    WIN_SetAttr(rowTextAttr | attr);
    WIN_ClearToEol(DLG_GLYPH_BLANK | WIN_Out.attr);
}

// Describes the first selected breakpoint. A record that is not valid gives an empty text, and
// then no tooltip is set.
bool CPBreakListDlg::updateTooltip()
{
    const ScriptBreakpoint *bp = selectedBreakpoint();
    if (bp == nullptr || window == nullptr)
        return false;
    const std::string text = PBREAK_DescribeBreakpoint(bp);
    if (!text.empty()) {
        // With row headers shown the column start is moved left by their width, so the tooltip's
        // range covers them too.
        const int shown = showsRowHeaders() ? window->view.shownCols : 0;
        WIN_SetTooltip(window, text.c_str(), 0, 255, selFirst, -shown, selLast);
    }
    return false;
}

void CPBreakListDlg::selectRange(int code, int32_t from, int32_t to)
{
    CDialogBase::selectRange(code, from, to);
    // The tooltip describes the old selection and has to go when the selection changes; onRelease
    // asks for a new one.
    WIN_ClearTooltip();
}

int CPBreakListDlg::onRelease(bool inHeaders)
{
    const int r = CDialogBase::onRelease(inHeaders);
    // Only a flag is set here, so the new tooltip comes with the next window update and not while
    // the mouse button is down.
    if (window != nullptr)
        window->updateFlags |= DLG_UPD_TOOLTIP;
    return r;
}

int CPBreakListDlg::onDoubleClick(int, int flag)
{
    // Either the press or the last hit has to be on a row. A double click elsewhere must not
    // switch the selected breakpoint.
    if (flag != 1 || (!OnRow(press) && !OnRow(hit)))
        return 0;
    ScriptBreakpoint *bp = selectedBreakpoint();
    if (bp == nullptr)
        return 0;
    SetDisabled(bp, (bp->flags & PBREAK_F_DISABLED) == 0);
    return 1;
}

bool CPBreakListDlg::getDragText(bool)
{
    char *buffer = DLG_DragBuffer();
    // Emptied first, so that no text from an earlier drag remains when nothing is selected.
    buffer[0] = '\0';
    const ScriptBreakpoint *bp = selectedBreakpoint();
    if (bp == nullptr)
        return false;
    STR_CopyBounded(buffer, PBREAK_FormatSetCommand(bp).c_str(), WIN_TEXT_BUFFER);
    return buffer[0] != '\0';
}

bool CPBreakListDlg::onMenuCommand(uint32_t popupId, uint32_t command)
{
    if (popupId != PBREAK_ROW_MENU_ID)
        return CDialogBase::onMenuCommand(popupId, command);
    // Fetched now and not when the menu opened, since the breakpoint may have been removed in
    // between.
    ScriptBreakpoint *bp = selectedBreakpoint();
    if (bp == nullptr)
        return false;
    switch (command) {
    case PBREAK_MENU_CHANGE:
        PBREAK_OpenEditDialog(bp->id, bp->flags, bp->line, bp->file, int32_t(bp->count));
        return true;
    case PBREAK_MENU_DISABLE:
    case PBREAK_MENU_ENABLE:
        SetDisabled(bp, command == PBREAK_MENU_DISABLE);
        return true;
    case PBREAK_MENU_DELETE:
        RemoveBreakpoint(bp);
        // Clearing the quick slot does not move the list revision, so refreshRows would not notice
        // the lost row and the count is taken again here. From the removal on, bp is not used any
        // more.
        rowCount = std::max(0, getRowCount(0));
        return true;
    case PBREAK_MENU_SHOW: {
        if (!HasLine(bp))
            return true;
        const std::string line = "PLIST " + Decimal(bp->line);
        // PLIST runs with the list window as the current one. The old window is put back only if
        // the command left that setting alone; a window it chose itself stays current.
        WinRecord *before = WIN_Current;
        WIN_Current = window;
        WIN_ExecInWindowMode(line.c_str());
        if (WIN_Current == window)
            WIN_Current = before;
        return true;
    }
    default:
        return false;
    }
}

bool CPBreakListDlg::onContextMenu(int code)
{
    if (CDialogBase::onContextMenu(code))
        return true;
    WinRecord *w = window;
    if (w == nullptr)
        return false;
    // For other events the row menu is withdrawn, so it cannot come up outside the rows.
    if (code != WIN_EV_CONTEXT_MENU && code != WIN_EV_HEADER_CONTEXT_MENU) {
        w->popupTable = nullptr;
        return false;
    }
    if (!OnRow(press) && !OnRow(hit))
        return false;
    const ScriptBreakpoint *bp = selectedBreakpoint();
    if (bp == nullptr)
        return false;
    const bool disabled = (bp->flags & PBREAK_F_DISABLED) != 0;
    // Exactly one of the two items is visible, the one that would change the breakpoint's state.
    rowMenu->setHidden(PBREAK_MENU_DISABLE, disabled);
    rowMenu->setHidden(PBREAK_MENU_ENABLE, !disabled);
    const bool sameFile = (bp->flags & PBREAK_F_ANYFILE) ||
                          (HasFile(bp) && FILE_ComparePaths(bp->file, SCM_CurrentFrame->fileName) == 0);
    rowMenu->setGreyed(PBREAK_MENU_SHOW, ScriptLoaded() && HasLine(bp) && sameFile);
    w->popupTable = rowMenu->items();
    return true;
}

int CPBreakListDlg::onCommandEvent(int code)
{
    if (code != WIN_EV_DELETE)
        return 0;
    ScriptBreakpoint *bp = selectedBreakpoint();
    if (bp == nullptr)
        return 0;
    // The row number is saved because the selection is set anew after the removal. Deleting row 2
    // of 5 selects row 2 of the remaining 4, so repeated deletes work downwards; deleting the last
    // row drops the selection.
    const int32_t row = selFirst;
    RemoveBreakpoint(bp);
    // The quick slot is only cleared: its row goes without a list change.
    rowCount = std::max(0, getRowCount(0));
    if (row < rowCount)
        selectRange(WIN_EV_DELETE, row, row);
    else
        dropSelection();
    return 0;
}

// Moves from the first selected row and leaves a single row selected: with rows 2 to 5 selected,
// up gives row 1.
int CPBreakListDlg::onSpecialKey(int code)
{
    if (selectedBreakpoint() == nullptr)
        return 0;
    if (code == WIN_EV_KEY_DOWN && selFirst < rowCount)
        selectRange(code, selFirst + 1, selFirst + 1);
    else if (code == WIN_EV_KEY_UP && selFirst >= 1)
        selectRange(code, selFirst - 1, selFirst - 1);
    return 0;
}

int CPBreakListDlg::onEnableCommand(bool enable)
{
    ScriptBreakpoint *bp = selectedBreakpoint();
    if (bp == nullptr)
        return 0;
    SetDisabled(bp, !enable);
    return 1;
}

// Answers 1 even when nothing is selected, in which case no dialog opens.
int CPBreakListDlg::onOpenCommand()
{
    if (ScriptBreakpoint *bp = selectedBreakpoint())
        PBREAK_OpenEditDialog(bp->id, bp->flags, bp->line, bp->file, int32_t(bp->count));
    return 1;
}

int CPBreakListDlg::draw()
{
    // Has to come before the base class draws, because drawing reads the records through the
    // copied pointers.
    refreshRows();
    return CDialogBase::draw();
}

int CPBreakListDlg::onEvent(int code)
{
    // Every event may use the selected breakpoint: the rows first.
    refreshRows();
    return CDialogBase::onEvent(code);
}

// Notes what changed, lets the base class poll, then does the pending work in the order copy,
// sort.
void CPBreakListDlg::poll()
{
    bool changed = false;
    // One kind of change is handled in each pass, the list first; the others keep their old
    // revision and are found by a later poll. listSeen is not set here because copyRows does that.
    // A moved position needs a new sort, a changed state just a redraw.
    if (PBREAK_ListRevision != listSeen) {
        pendingUpdates |= DLG_PENDING_REFETCH | DLG_PENDING_RESORT;
        changed = true;
    } else if (PBREAK_PositionRevision != positionSeen) {
        pendingUpdates |= DLG_PENDING_RESORT;
        positionSeen = PBREAK_PositionRevision;
        changed = true;
    } else if (PBREAK_StateRevision != stateSeen) {
        stateSeen = PBREAK_StateRevision;
        changed = true;
    }
    if (changed)
        invalidate(nullptr, kRedrawWithTooltip);
    CDialogBase::poll();
    // The copy has to come before the sort, as it brings the rows back into list order.
    if (pendingUpdates & DLG_PENDING_REFETCH)
        copyRows();
    if (pendingUpdates & DLG_PENDING_RESORT) {
        // After a change of the columns the sort state is read again. Recopy is then true, so that
        // switching the sort off restores the list order.
        if ((pendingUpdates & DLG_PENDING_COLUMNS) && columns != nullptr) {
            columns->getSortState(sortColumn, sortDir);
            sortRows(true);
        } else {
            sortRows(false);
        }
    }
    pendingUpdates &= ~kPendingAll;
}

std::string PBREAK_DescribeBreakpoint(const ScriptBreakpoint *bp)
{
    const uint32_t f = bp->flags;
    if (!Valid(f))
        return {};
    std::string s = " Program breakpoint ";
    if (f & PBREAK_F_LINE) {
        s += "\n    hit at line " + Decimal(bp->line);
        if (bp->line != bp->setLine)
            s += " (set at line " + Decimal(bp->setLine) + ")";
    } else {
        s += "\n    hit at first executable line";
    }
    s += " ";
    if (!(f & PBREAK_F_FILE))
        s += "\n    in any file";
    else if (bp->file[0] == '(')
        s += "\n    in embedded file";
    else
        s += "\n    in file: \"" + std::string(bp->file) + "\"";
    s += " ";
    const bool allOff = AllBreakpointsOff();
    const bool byStack = DisabledByStack(bp);
    const uint32_t modeFlags =
        PBREAK_F_NOTEXEC | PBREAK_F_DISABLED | PBREAK_F_TEMPORARY | PBREAK_F_QUICK | PBREAK_F_COUNT;
    // A plain active breakpoint ends here and gets no mode section.
    if (!allOff && (f & modeFlags) == 0 && !byStack)
        return s;
    // Lists each mode that applies, unlike the mode column, which has room for one.
    s += "\n  Mode: ";
    if (f & PBREAK_F_COUNT)
        s += "\n    counting hits ";
    if (f & PBREAK_F_TEMPORARY)
        s += "\n    temporary ";
    if (f & PBREAK_F_QUICK)
        s += "\n    old compatibility mode ";
    if (allOff || (f & PBREAK_F_NOTEXEC))
        s += "\n    disabled by system ";
    if (byStack)
        s += "\n    disabled by stack ";
    if (f & PBREAK_F_DISABLED)
        s += "\n    disabled ";
    return s;
}

void PBREAK_OpenListDialog()
{
    auto dlg = std::make_unique<CPBreakListDlg>();
    CPBreakListDlg *d = dlg.get();
    if (!d->create(kListWindowFlags, 2, 2, 2, 1, nullptr))
        return;
    // A failure here deletes the object, and its destructor closes the
    // window that was created but not opened.
    if (!d->attachList(&PBREAK_List))
        return;
    // Puts the first copy in order before the window is opened. After open has taken the object, d
    // is not used again.
    d->sortRows(false);
    CDialogBase::open(std::move(dlg));
}
