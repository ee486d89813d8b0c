// The Goto and Find dialogs of the record list and timing windows: small
// element windows opened from the windows' buttons, one at a time, as
// children of the window that opened them. Their fields and buttons build
// the GOTO and FIND lines (TIM_GotoCommandText, TIM_FindCommandText) and run
// them in the window's command mode; while one is open its window follows
// the track position even when tracking is off.
#include "instruments/analyzer/tim.h"

#include <cstdint>
#include <memory>
#include <string>

#include "core/dialogs/dlg.h"
#include "core/dialogs/dlg_base.h"
#include "core/dialogs/dlg_element.h"
#include "core/interp/str.h"
#include "core/windows/win.h"

namespace {

// Child windows of an element list in half columns and quarter lines.
constexpr uint32_t kDialogFlags = 0x10084;
constexpr int kFindIcon = 46, kGotoIcon = 59;
constexpr int32_t kFindCols = 44, kFindRows = 5;
constexpr int32_t kGotoCols = 31, kGotoRows = 7;
constexpr uint32_t kFindInputChars = 255, kGotoInputChars = 40;

constexpr int kGreyed = 2;

// Element ids (the selection field of each record).
enum : uint32_t {
    kFindInput = 0,
    kFindUp = 1,
    kFindDown = 2,
    kFindNext = 3,
    kFindFirst = 4,
    kFindClearButton = 5,
    kFindCancel = 6,
};
enum : uint32_t {
    kGotoInput = 0,
    kGotoButton = 1,
    kGotoFirstValue = 10, // + the index in TIM_GotoButtons()
};

// One line of elements is four quarter lines; a cell two half columns.
struct FindElements {
    ElementRecord records[TIM_FIND_DIALOG_ELEMENTS + 1];
    FindElements()
    {
        const DlgValueOp edit = DLG_EditElementCb, button = DLG_ButtonElementCb, choose = DLG_ChooseElementCb;
        ElementRecord *r = records;
        *r++ = DLG_Element(DLG_K_PLAIN_FIELD, 1, 1, 61, 4, edit, kFindInput, kFindInputChars, nullptr);
        *r++ = DLG_Element(DLG_K_PLAIN_TEXT, 63, 1, 86, 4, nullptr, 0, 0, " Expert Find");
        *r++ = DLG_Element(DLG_K_VAR_CHOICE, 1, 7, 17, 10, choose, kFindUp, 1, "  Up  ");
        *r++ = DLG_Element(DLG_K_VAR_CHOICE, 19, 7, 35, 10, choose, kFindDown, 0, " Down ");
        *r++ = DLG_Element(DLG_K_PLAIN_BUTTON, 1, 13, 21, 16, button, kFindNext, 0, "Find Next");
        *r++ = DLG_Element(DLG_K_PLAIN_BUTTON, 23, 13, 43, 16, button, kFindFirst, 0, "Find First");
        *r++ = DLG_Element(DLG_K_PLAIN_BUTTON, 45, 13, 65, 16, button, kFindClearButton, 0, "  Clear  ");
        *r++ = DLG_Element(DLG_K_PLAIN_BUTTON, 67, 13, 86, 16, button, kFindCancel, 0, " Cancel  ");
        *r = ElementRecord{};
    }
};

struct GotoElements {
    ElementRecord records[TIM_GOTO_DIALOG_ELEMENTS + 1];
    GotoElements()
    {
        const DlgValueOp edit = DLG_EditElementCb, button = DLG_ButtonElementCb;
        ElementRecord *r = records;
        *r++ = DLG_Element(DLG_K_PLAIN_FIELD, 1, 1, 41, 4, edit, kGotoInput, kGotoInputChars, nullptr);
        *r++ = DLG_Element(DLG_K_PLAIN_BUTTON, 43, 1, 60, 4, button, kGotoButton, 0, "  Goto   ");
        *r++ = DLG_Element(DLG_K_PLAIN_TEXT, 1, 7, 20, 10, nullptr, 0, 0, " Time");
        const TimGotoButton *b = TIM_GotoButtons();
        for (uint32_t i = 0; i < uint32_t(TIM_GOTO_BUTTONS); ++i) {
            const uint32_t left = 1 + (i % 3) * 20, top = 13 + (i / 3) * 6;
            *r++ = DLG_Element(DLG_K_PLAIN_BUTTON, left, top, left + 18, top + 3, button, kGotoFirstValue + i, 0,
                           b[i].label);
        }
        *r = ElementRecord{};
    }
};

// The command line an element leaves for its caller to run (answer 1).
int PutCommand(char *text, const std::string &command)
{
    DLG_PutValueText(text, command);
    return 1;
}

// The window a new dialog belongs to: the current one, or when that is a
// dialog (which is closed before the new one opens) the dialog's window.
WinRecord *ParentWindow()
{
    WinRecord *w = WIN_Current;
    return w != nullptr && w->tag == TIM_DIALOG_TAG ? w->parent : w;
}

void CloseDialogs()
{
    while (WinRecord *w = WIN_FindByTag(TIM_DIALOG_TAG))
        WIN_Close(w);
}

// What both dialogs share: the parent window, its tracking while the
// dialog is open, the title, the content size and the mode of the lines.
class TimDialog : public CDialogBase {
public:
    struct Setup {
        WinRecord *parent;
        TimDialogMode mode;
        const char *title;
        int icon;
        int32_t cols, rows;
        const ElementRecord *elements;
    };

    bool init(void *arg, WinRecord *w) override
    {
        if (!CDialogBase::init(arg, w))
            return false;
        const Setup &s = *static_cast<const Setup *>(arg);
        mode = s.mode;
        setTag(TIM_DIALOG_TAG);
        setIcon(s.icon);
        setElementList(s.elements);
        w->contentWidth = s.cols;
        w->contentHeight = s.rows;
        STR_CopyBounded(w->name, s.title, sizeof w->name);
        STR_CopyBounded(w->headerCommand, s.title, sizeof w->headerCommand);
        // A child of the window it was opened from: it takes that window's
        // command mode and closes with it.
        if (s.parent != nullptr) {
            w->parent = s.parent;
            s.parent->child = w;
        }
        return true;
    }

    void onClose() override
    {
        if (window != nullptr && window->parent != nullptr)
            TIM_DialogTracking(window->parent, false);
    }

    void closeSelf()
    {
        if (window != nullptr)
            WIN_Close(window); // deletes this object
    }

    TimDialogMode mode;
};

class TimFindDialog final : public TimDialog {
public:
    int onEditElement(int op, uint32_t id, const ElementRecord *, char *text, int *state, const char *value) override
    {
        if (id != kFindInput) {
            if (op == 1)
                *state = kGreyed;
            return 0;
        }
        const TimFindState &f = TIM_FindState();
        if (op == 1)
            return DLG_PutValueText(text, f.text);
        const std::string input = value != nullptr ? value : "";
        if (input == f.text)
            return 0;
        return PutCommand(text, TIM_FindCommandText(mode, TIM_FIND_LINE_COMPILE, input, f.back));
    }

    int onChooseElement(int op, uint32_t id, const ElementRecord *, char *text, int *state, const char *) override
    {
        const bool up = id == kFindUp;
        if (op == 1) {
            *state = TIM_FindState().back == up ? 1 : 0;
            return *state;
        }
        return PutCommand(text, TIM_FindCommandText(mode, TIM_FIND_LINE_DIRECTION, "", up));
    }

    int onButtonElement(int op, uint32_t id, const ElementRecord *, char *text, int *state, const char *) override
    {
        const TimFindState &f = TIM_FindState();
        if (op == 1) {
            *state = (id == kFindNext || id == kFindFirst) && f.text.empty() ? kGreyed : 0;
            return *state;
        }
        switch (id) {
        case kFindNext: return PutCommand(text, TIM_FindCommandText(mode, TIM_FIND_LINE_NEXT, "", f.back));
        case kFindFirst: return PutCommand(text, TIM_FindCommandText(mode, TIM_FIND_LINE_FIRST, "", f.back));
        case kFindClearButton:
            TIM_FindClear();
            if (window != nullptr)
                window->updateFlags |= WIN_UPD_CONTENT;
            return 0;
        case kFindCancel: closeSelf(); return 0;
        default: return 0;
        }
    }
};

class TimGotoDialog final : public TimDialog {
public:
    int onEditElement(int op, uint32_t id, const ElementRecord *, char *text, int *state, const char *value) override
    {
        if (id != kGotoInput) {
            if (op == 1)
                *state = kGreyed;
            return 0;
        }
        if (op == 1)
            return DLG_PutValueText(text, "");
        const std::string input = value != nullptr ? value : "";
        if (input.empty())
            return 0;
        return PutCommand(text, TIM_GotoCommandText(mode, input));
    }

    int onButtonElement(int op, uint32_t id, const ElementRecord *, char *text, int *state, const char *) override
    {
        if (op == 1) {
            *state = 0;
            return 0;
        }
        if (id < kGotoFirstValue || id >= kGotoFirstValue + uint32_t(TIM_GOTO_BUTTONS))
            return 0; // the Goto button: the field's input runs the line
        return PutCommand(text, TIM_GotoCommandText(mode, TIM_GotoButtons()[id - kGotoFirstValue].value));
    }
};

void Open(std::unique_ptr<TimDialog> dlg, const TimDialog::Setup &s)
{
    TimDialog *d = dlg.get();
    if (!d->create(kDialogFlags, 0, 0, 0, 0, const_cast<TimDialog::Setup *>(&s)))
        return;
    if (!CDialogBase::open(std::move(dlg)))
        return;
    if (s.parent != nullptr)
        TIM_DialogTracking(s.parent, true);
}

} // namespace

const ElementRecord *TIM_FindDialogElements()
{
    static const FindElements elements;
    return elements.records;
}

const ElementRecord *TIM_GotoDialogElements()
{
    static const GotoElements elements;
    return elements.records;
}

void TIM_DialogTracking(WinRecord *w, bool on)
{
    if (TimTimingView *v = TIM_TimingViewOf(w)) {
        TIM_ViewDialogTracking(*v, on);
        if (v->flags != 0)
            w->updateFlags |= WIN_UPD_CONTENT;
    } else if (TIM_IsListWindow(w)) {
        TIM_ListDialogTracking(w, on);
    }
}

void TIM_OpenFindDialog(const TimSampleSource &source)
{
    WinRecord *parent = ParentWindow();
    CloseDialogs();
    const TimDialogMode mode = TIM_DialogModeOf(source);
    const TimDialog::Setup s{.parent = parent,
                             .mode = mode,
                             .title = mode.letter == 'P' ? "Pattern Find" : "Analyzer Find",
                             .icon = kFindIcon,
                             .cols = kFindCols,
                             .rows = kFindRows,
                             .elements = TIM_FindDialogElements()};
    Open(std::make_unique<TimFindDialog>(), s);
}

void TIM_OpenGotoDialog(bool pattern, bool file)
{
    WinRecord *parent = ParentWindow();
    CloseDialogs();
    const TimDialog::Setup s{.parent = parent,
                             .mode = {.letter = pattern ? 'P' : 'A', .file = file},
                             .title = "Analyzer Goto",
                             .icon = kGotoIcon,
                             .cols = kGotoCols,
                             .rows = kGotoRows,
                             .elements = TIM_GotoDialogElements()};
    Open(std::make_unique<TimGotoDialog>(), s);
}
