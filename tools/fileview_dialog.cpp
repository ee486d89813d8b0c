// The find dialog of the file views: a small element window opened from the
// "Find..." button of a DUMP or TYPE window or of the bitmap editor. Its
// fields and buttons build FIND lines on the view's file and run them; the
// view follows what they find while the dialog is open.
//
//     +--------------------------------------------+
//     | [text of the pattern                     ] |
//     |  Hex [0x41 0x42                          ] |
//     | (o) Up  ( ) Down    [ ] Case Ignore        |
//     |                                            |
//     | [Find Next][Find First][  Clear  ][ Cancel ]|
//     +--------------------------------------------+
#include "tools/fileview.h"
#include "tools/fileview_internal.h"

#include "core/dialogs/bitmap_edit.h"
#include "core/dialogs/dlg.h"
#include "core/dialogs/dlg_base.h"
#include "core/dialogs/dlg_element.h"
#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/windows/win.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

// A child window of element records in half columns and quarter lines.
constexpr uint32_t kDialogFlags = 0x10084;
constexpr int kFindIcon = 46;
constexpr int32_t kCols = 44, kRows = 7;
constexpr uint32_t kTextChars = FILEVIEW_PATTERN_MAX;
// A byte shows as five characters, such as "0x41 ", so 255 bytes need 1275.
constexpr uint32_t kHexChars = 5 * FILEVIEW_PATTERN_MAX;
constexpr int kGreyed = 2;
// Track value of a view the dialog made track.
constexpr int kTrackByDialog = 2;

// The identifiers by which the element handlers of FindDialog tell their elements apart.
enum : uint32_t {
    kText = 0,
    kHex = 1,
    kUp = 2,
    kDown = 3,
    kCaseIgnore = 4,
    kFindNext = 5,
    kFindFirst = 6,
    kClear = 7,
    kCancel = 8,
};

struct Elements {
    // One record more than there are elements: the empty one at the end closes the list.
    ElementRecord records[FILEVIEW_FIND_DIALOG_ELEMENTS + 1];
    Elements()
    {
        const DlgValueOp edit = DLG_EditElementCb, button = DLG_ButtonElementCb, choose = DLG_ChooseElementCb,
                         check = DLG_CheckElementCb;
        // The "Hex" label carries identifier 0 like the text field, but has no callback, so the
        // two never get mixed up.
        ElementRecord *r = records;
        *r++ = DLG_Element(DLG_K_PLAIN_FIELD, 1, 1, 87, 4, edit, kText, kTextChars, nullptr);
        *r++ = DLG_Element(DLG_K_PLAIN_TEXT, 1, 6, 9, 9, nullptr, 0, 0, " Hex");
        *r++ = DLG_Element(DLG_K_PLAIN_FIELD, 11, 6, 87, 9, edit, kHex, kHexChars, nullptr);
        *r++ = DLG_Element(DLG_K_VAR_CHOICE, 1, 12, 17, 15, choose, kUp, 1, "  Up  ");
        *r++ = DLG_Element(DLG_K_VAR_CHOICE, 19, 12, 35, 15, choose, kDown, 0, " Down ");
        *r++ = DLG_Element(DLG_K_VAR_CHECKBOX, 41, 12, 69, 15, check, kCaseIgnore, 1, "Case Ignore");
        *r++ = DLG_Element(DLG_K_PLAIN_BUTTON, 1, 20, 21, 23, button, kFindNext, 0, "Find Next");
        *r++ = DLG_Element(DLG_K_PLAIN_BUTTON, 23, 20, 43, 23, button, kFindFirst, 0, "Find First");
        *r++ = DLG_Element(DLG_K_PLAIN_BUTTON, 45, 20, 65, 23, button, kClear, 0, "  Clear  ");
        *r++ = DLG_Element(DLG_K_PLAIN_BUTTON, 67, 20, 87, 23, button, kCancel, 0, " Cancel ");
        *r = ElementRecord{};
    }
};

// The file window the dialog serves, looked up again at each use: the view
// may close before its dialog does.
bool TargetOf(WinRecord *w, FileViewRef *ref)
{
    if (w == nullptr)
        return false;
    // The reference receives the track value and name as they are now; a later change of the view
    // shows only after another lookup.
    if (FileViewFile *f = FILEVIEW_ViewFileOf(w)) {
        FILEVIEW_InitFileRef(ref, f->track, f->name);
        return true;
    }
    if (BitmapEditState *s = BMPEDIT_State(w)) {
        FILEVIEW_InitFileRef(ref, int(s->track), s->fileName);
        return true;
    }
    return false;
}

// The window must not be null; callers have passed it through TargetOf first. The redraw is
// requested in either case.
void SetTrack(WinRecord *w, int track)
{
    if (FileViewFile *f = FILEVIEW_ViewFileOf(w))
        f->track = track;
    else if (BitmapEditState *s = BMPEDIT_State(w))
        s->track = uint32_t(track);
    w->updateFlags |= WIN_UPD_CONTENT;
}

// Returns 1 with the command placed in text, or 0 with text untouched when there is nothing to
// run.
int PutCommand(char *text, const std::string &command)
{
    if (command.empty())
        return 0;
    DLG_PutValueText(text, command);
    return 1;
}

void CloseDialogs()
{
    // Searched afresh each round, because a closed window's record must not be used to find the
    // next one.
    while (WinRecord *w = WIN_FindByTag(FILEVIEW_FIND_DIALOG_TAG))
        WIN_Close(w);
}

class FindDialog final : public CDialogBase {
public:
    bool init(void *arg, WinRecord *w) override
    {
        if (!CDialogBase::init(arg, w))
            return false;
        // The argument is the view that FILEVIEW_OpenFindDialog passed to create; it is
        // dereferenced below and must not be null.
        WinRecord *parent = static_cast<WinRecord *>(arg);
        setTag(FILEVIEW_FIND_DIALOG_TAG);
        setIcon(kFindIcon);
        setElementList(FILEVIEW_FindDialogElements());
        w->contentWidth = kCols;
        w->contentHeight = kRows;
        STR_CopyBounded(w->name, "Find", sizeof w->name);
        STR_CopyBounded(w->headerCommand, "Find", sizeof w->headerCommand);
        // The handlers and onClose reach the view through this link, and so does
        // FILEVIEW_OpenFindDialog when the dialog is the current window.
        w->parent = parent;
        parent->child = w;
        return true;
    }

    void onClose() override
    {
        // A view the dialog made track lets go again.
        WinRecord *parent = window != nullptr ? window->parent : nullptr;
        FileViewRef ref;
        // Only the value 2 is taken back, so a track setting that came from elsewhere survives. A
        // parent that is no longer open is left alone.
        if (parent != nullptr && parent->lifeState == WIN_LIFE_OPEN && TargetOf(parent, &ref) &&
            ref.track == kTrackByDialog)
            SetTrack(parent, 0);
    }

    // Op 1 asks for what the field shows; any other op brings an entry, which becomes a command
    // line in text. The other element handlers divide their work in the same way.
    int onEditElement(int op, uint32_t id, const ElementRecord *, char *text, int *state, const char *value) override
    {
        FileViewSearch &s = FILEVIEW_SearchState();
        if (op == 1) {
            if (id == kHex)
                return DLG_PutValueText(text, FILEVIEW_PatternHex(s));
            std::string shown;
            // A pattern entered in hexadecimal, such as 0x01, may have no text form; the text
            // field is then greyed while the hexadecimal field still shows it.
            if (!FILEVIEW_PatternText(s, &shown)) {
                *state = kGreyed;
                return DLG_PutValueText(text, "non displayable characters");
            }
            return DLG_PutValueText(text, shown);
        }
        const std::string entry = value != nullptr ? value : "";
        // Emptying the text field drops the pattern without running a command. The last match goes
        // with it, so that a new pattern does not start from an old hit. An empty hexadecimal
        // entry is not handled here and goes on to run.
        if (id == kText && entry.empty()) {
            s.length = 0;
            s.lastMatch = -1;
            refresh();
            return 0;
        }
        return run(id == kText ? FileViewFindAction::Text : FileViewFindAction::Hex, entry, text);
    }

    int onChooseElement(int op, uint32_t id, const ElementRecord *, char *text, int *state, const char *) override
    {
        // Both buttons show the one flag back: when it is false, Up compares unequal and gives 0,
        // Down compares equal and gives 1, so exactly one is on.
        const bool up = id == kUp;
        if (op == 1) {
            *state = FILEVIEW_SearchState().back == up ? 1 : 0;
            return *state;
        }
        // The direction travels as the action; the flag itself is not changed here.
        return run(up ? FileViewFindAction::Up : FileViewFindAction::Down, "", text);
    }

    int onCheckElement(int op, uint32_t, const ElementRecord *, char *text, int *state, const char *) override
    {
        FileViewSearch &s = FILEVIEW_SearchState();
        if (op == 1) {
            *state = s.noCase ? 1 : 0;
            return *state;
        }
        // Toggled before the line is built, because the command takes its " /NC" from this flag.
        s.noCase = !s.noCase;
        return run(FileViewFindAction::CaseIgnore, "", text);
    }

    int onButtonElement(int op, uint32_t id, const ElementRecord *, char *text, int *state, const char *) override
    {
        FileViewSearch &s = FILEVIEW_SearchState();
        // Without a pattern there is nothing to find, so both find buttons are greyed; Clear and
        // Cancel stay usable.
        if (op == 1) {
            *state = (id == kFindNext || id == kFindFirst) && s.length <= 0 ? kGreyed : 0;
            return *state;
        }
        switch (id) {
        case kFindNext: return run(FileViewFindAction::FindNext, "", text);
        case kFindFirst: return run(FileViewFindAction::FindFirst, "", text);
        // Goes further than an empty text entry: the direction and the case flag return to their
        // defaults as well.
        case kClear:
            s.length = 0;
            s.back = false;
            s.noCase = false;
            s.lastMatch = -1;
            refresh();
            return 0;
        case kCancel:
            if (window != nullptr)
                WIN_Close(window); // deletes this object
            // The object is gone after the close, so no member may be touched from here on.
            return 0;
        default: return 0;
        }
    }

private:
    // The line of the action on the view's file.
    int run(FileViewFindAction action, const std::string &entry, char *text)
    {
        FileViewRef ref;
        // Without a file window behind the dialog, the action does nothing and returns 0.
        if (window == nullptr || !TargetOf(window->parent, &ref))
            return 0;
        std::string command;
        if (!FILEVIEW_FindDialogCommand(action, ref.file, entry.c_str(), &command))
            ERR_Abort("##file_errsyntax");
        // One action can change what several elements show, so the whole window is redrawn rather
        // than the element used.
        refresh();
        return PutCommand(text, command);
    }

    void refresh()
    {
        if (window != nullptr)
            window->updateFlags |= WIN_UPD_CONTENT;
    }
};

} // namespace

const ElementRecord *FILEVIEW_FindDialogElements()
{
    // Built at the first call and kept until the program ends, so the pointer given to
    // setElementList stays valid for every dialog.
    static const Elements elements;
    return elements.records;
}

bool FILEVIEW_OpenFindDialog()
{
    WinRecord *view = WIN_Current;
    // Opened again from the dialog itself: it belongs to the same view.
    if (view != nullptr && view->tag == FILEVIEW_FIND_DIALOG_TAG)
        view = view->parent;
    FileViewRef ref;
    // Checked before anything is changed: a window of another kind leaves open dialogs and the
    // search state as they were.
    if (!TargetOf(view, &ref)) {
        MSG_ShowError("FIND window not displayable!");
        return false;
    }
    CloseDialogs();
    // The dialog's "FIND ," lines search the view's file from the
    // synchronised offset.
    FileViewSearch &s = FILEVIEW_SearchState();
    STR_CopyBounded(s.file, ref.file, sizeof s.file);
    // Drops a range left by an earlier search, so the whole file is covered. The pattern and its
    // flags are kept, and the new dialog shows them.
    s.low = 0;
    s.high = -1;
    const bool made = ref.track == 0;
    if (made)
        SetTrack(view, kTrackByDialog);
    auto dlg = std::make_unique<FindDialog>();
    // The view passed to create arrives in init as its argument. Open takes over the object, so
    // dlg is empty afterwards; if create fails, open is not called and dlg still frees the dialog.
    if (dlg->create(kDialogFlags, 0, 0, 0, 0, view) && CDialogBase::open(std::move(dlg)))
        return true;
    // With no dialog left to undo the tracking, it is undone here, after a fresh lookup and only
    // if the value is still the dialog's.
    if (made && TargetOf(view, &ref) && ref.track == kTrackByDialog)
        SetTrack(view, 0);
    return false;
}
