// Value operations of the elements the dialog language makes: what each
// element shows (get) and how it takes a value from the host or reacts to
// a click (set), with the element's action. Texts from the host are
// outside input: every one is cut to the slot it goes into.
#include "core/dialogs/action_record.h"
#include "core/dialogs/dlg.h"
#include "core/dialogs/dlg_internal.h"

#include "core/interp/cbf.h"
#include "core/interp/err.h"
#include "core/interp/str.h"
#include "core/script/scm.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// As the first character of a pulldown or combo box parameter, it makes PulldownSet run the action
// without storing anything.
constexpr char kSoh = '\x01';

DlgElementState *State(const ElementRecord *e)
{
    return DLG_StateOf(e);
}

bool Disabled(const ElementRecord *e)
{
    const DlgElementState *s = State(e);
    return s != nullptr && s->disabled != 0;
}

// Packs two flags into one number, given both as the answer and through state: bit 0 is the low
// bit of the value, bit 1 is set while the element is disabled. A checkbox that is on and disabled
// gives 1 | 2 = 3. An element without state gives 0.
int ByteState(const ElementRecord *e, int *state)
{
    const DlgElementState *s = State(e);
    int answer = (s != nullptr ? (s->value & 1) : 0) | (Disabled(e) ? 2 : 0);
    if (state != nullptr)
        *state = answer;
    return answer;
}

// Copies a text into the buffer (WIN_TEXT_BUFFER bytes); its length.
int GetText(const char *text, char *buffer, int *state, bool disabled)
{
    // A null text reads as an empty one, so an element without a value slot can be asked too. The
    // state is 2 for disabled and 0 otherwise; unlike ByteState it carries no value bit.
    size_t n = STR_CopyBounded(buffer, text != nullptr ? text : "", WIN_TEXT_BUFFER);
    if (state != nullptr)
        *state = disabled ? 2 : 0;
    return int(n);
}

// Stores a text into a slot of capacity characters (and its terminator).
void Store(char *slot, size_t capacity, const char *text)
{
    // The slot must have capacity + 1 bytes, as the terminator goes behind the last character
    // kept. With capacity 3, "ABCDE" is stored as "ABC". The copy is a memmove because the text
    // may overlap the slot.
    size_t n = STR_LengthBounded(text, capacity);
    std::memmove(slot, text, n);
    slot[n] = '\0';
}

// The definition the set operations work on: the current window's, made
// the addressed dialog.
void AddressCurrentWindow()
{
    // If the current window shows no dialog, the addressed definition stays what it was.
    if (DialogDefinition *d = DLG_WindowDefinition(WIN_Current))
        DLG_SetAddressed(d);
}

} // namespace

// ---- Helpers shared in the folder -----------------------------------------------------

// The one source of a value slot's size: the parser makes the slot this many
// characters and a terminator long, and every writer (DIALOG.Set, values from
// the host, new option lists) cuts what it stores to it. A multi-selection
// list's slot holds as much as its option list may: any selection of it.
size_t DLG_ValueSlotCapacity(uint32_t kind)
{
    switch (kind) {
    case DLG_K_LISTBOX:
    case DLG_K_DLISTBOX:
        return 256;
    case DLG_K_MLISTBOX:
        return DLG_LIST_MAX;
    case DLG_K_PULLDOWN:
    case DLG_K_DYNPULLDOWN:
    case DLG_K_COMBOBOX:
    case DLG_K_DEFCOMBOBOX:
    case DLG_K_DYNCOMBOBOX:
    case DLG_K_DYNDEFCOMBOBOX:
    case DLG_K_HOTCOMBOBOX:
    case DLG_K_DEFHOTCOMBOBOX:
    case DLG_K_DYNHOTCOMBOBOX:
    case DLG_K_DYNDEFHOTCOMBOBOX:
        return 255;
    default:
        // Zero means that the kind has no value slot; DLG_ValueSlot turns it into a null pointer.
        return 0;
    }
}

// The value slot lies in the same storage as the element's text, directly behind it: e->mask is
// the text's capacity, then comes its terminator. With a mask of 10 the text takes bytes 0 to 10
// and the slot starts at byte 11. Any change to this layout must be made together with the code
// that reserves the storage.
char *DLG_ValueSlot(const ElementRecord *e)
{
    if (e->text == nullptr || DLG_ValueSlotCapacity(e->kind) == 0)
        return nullptr;
    return const_cast<char *>(e->text) + e->mask + 1;
}

// The action record starts at the rest bytes of the state. Ask this only for kinds that keep an
// action there: a bar keeps its end value in rest[0], as DLG_BarValue shows.
const uint8_t *DLG_ActionOf(const ElementRecord *e)
{
    DlgElementState *s = State(e);
    if (s == nullptr)
        return nullptr;
    return s->rest;
}

const char *DLG_LabelOf(const ElementRecord *e)
{
    const DlgElementState *s = State(e);
    return s != nullptr ? s->label : nullptr;
}

// Finds the owner by address: the element must lie inside a definition's element array. The
// current window's definition is tried first, then the three registers, and the first match wins.
// Null means that none of them holds the element.
DialogDefinition *DLG_DefinitionOf(const ElementRecord *e)
{
    for (DialogDefinition *d : {DLG_WindowDefinition(WIN_Current), DLG_Addressed(), DLG_Current(),
                                DLG_LoadedProgram()})
        if (d != nullptr && e >= d->elements && e < d->elements + d->elementCount)
            return d;
    return nullptr;
}

// Replaces each '*' of the command by the value: "PRINT *" with the value "ON" becomes "PRINT ON".
// Stars inside the value are not expanded again. The result is built apart from out, so command or
// value may point into the output buffer.
void DLG_ExpandStar(char *out, const char *command, const char *value)
{
    std::string s;
    size_t valueLength = std::strlen(value);
    for (const char *p = command; *p != '\0'; ++p) {
        if (*p == '*')
            s.append(value, valueLength);
        else
            s.push_back(*p);
        // Checked after each step, and equality already counts as too long, because the terminator
        // needs the last byte of the buffer.
        if (s.size() >= size_t(WIN_TEXT_BUFFER))
            ERR_Abort("#cbf_linetoolong");
    }
    std::memcpy(out, s.c_str(), s.size() + 1);
}

// Either runs the action or prepares it for the caller. A command is only written to the buffer,
// and the answer 1 says that there is one to execute. A block of script lines is started here; the
// buffer is then emptied and the answer is blockAnswer, so the caller finds no command text in
// either case. Without an action the answer is 0 and the buffer is left untouched.
int DLG_RunAction(const uint8_t *action, char *buffer, const char *result, const char *expansion, bool blockAnswer)
{
    ActionRecord record = ActionRecord::Get(action);
    if (record.kind == ActionRecord::kNone)
        return 0;
    if (record.kind == ActionRecord::kBlock) {
        SCM_RunScriptText(record.text, record.lines, record.length, nullptr, nullptr);
        // The result is for blocks only; a command gets its value through the expansion of '*'. A
        // null result leaves the frame's result alone.
        if (result != nullptr)
            SCM_SetFrameResult(result);
        buffer[0] = '\0';
        return blockAnswer ? 1 : 0;
    }
    const char *command = record.text;
    // A null expansion means that stars in the command are copied as they stand.
    if (expansion != nullptr)
        DLG_ExpandStar(buffer, command, expansion);
    else
        STR_CopyBounded(buffer, command, WIN_TEXT_BUFFER);
    return 1;
}

// Chooseboxes form a group by the part of their label up to and including the first dot. For "A.1"
// the group length is 2, so "A.2" is switched off while "AB.1" is not touched. A label without a
// dot changes nothing.
void DLG_SelectChoice(const ElementRecord *e)
{
    const char *label = DLG_LabelOf(e);
    const char *dot = label != nullptr ? std::strchr(label, '.') : nullptr;
    if (dot == nullptr)
        return;
    size_t group = size_t(dot - label) + 1;
    DialogDefinition *d = DLG_Addressed();
    // The addressed definition is preferred only if the element really lies in it; otherwise the
    // owner is searched for, so that another dialog's group is not cleared.
    if (d == nullptr || !(e >= d->elements && e < d->elements + d->elementCount))
        d = DLG_DefinitionOf(e);
    if (d != nullptr)
        for (uint32_t i = 0; i < d->elementCount; ++i) {
            const ElementRecord *other = &d->elements[i];
            const char *l = DLG_LabelOf(other);
            // A label that is not null proves that the element has state, so State(other) can be
            // used without a further check.
            if (other->kind == DLG_K_CHOOSEBOX && l != nullptr && std::strncmp(l, label, group) == 0)
                State(other)->value = 0;
        }
    State(e)->value = 1;
}

// ---- The operations ---------------------------------------------------------------------

int DLG_ButtonValue(const ElementRecord *e, char *text, int *state, const char *parameter)
{
    if (parameter == nullptr)
        return ByteState(e, state);
    AddressCurrentWindow();
    // The button's own value is reported, not changed. It reaches a block as its result; a
    // command's stars are not expanded.
    const char *onOff = State(e)->value != 0 ? "ON" : "OFF";
    return DLG_RunAction(DLG_ActionOf(e), text, onOff, nullptr, true);
}

int DLG_CheckboxValue(const ElementRecord *e, char *text, int *state, const char *parameter)
{
    if (parameter == nullptr)
        return ByteState(e, state);
    AddressCurrentWindow();
    DlgElementState *s = State(e);
    // Toggled before the action runs, so the action sees the new state: from 0 the value becomes 1
    // and both the result and '*' are "ON".
    s->value = s->value != 0 ? 0 : 1;
    const char *onOff = s->value != 0 ? "ON" : "OFF";
    return DLG_RunAction(DLG_ActionOf(e), text, onOff, onOff, true);
}

int DLG_ChooseboxValue(const ElementRecord *e, char *text, int *state, const char *parameter)
{
    if (parameter == nullptr)
        return ByteState(e, state);
    AddressCurrentWindow();
    // Selecting does not toggle: a click on the choice already set leaves it set, and the action
    // runs again.
    DLG_SelectChoice(e);
    return DLG_RunAction(DLG_ActionOf(e), text, nullptr, nullptr, true);
}

int DLG_PutValueText(char *text, const std::string &value)
{
    // Without a buffer the full length is returned, not cut to WIN_TEXT_BUFFER.
    if (text == nullptr)
        return int(value.size());
    return int(STR_CopyBounded(text, value.c_str(), WIN_TEXT_BUFFER));
}

int DLG_EditValue(const ElementRecord *e, char *text, int *state, const char *parameter)
{
    if (parameter == nullptr)
        return GetText(e->text, text, state, Disabled(e));
    AddressCurrentWindow();
    std::string value = parameter;
    // Stored before the action runs, which then gets the text as it was cut: with a mask of 4,
    // "HELLO" is kept as "HELL", and the result and '*' are "HELL" too.
    Store(const_cast<char *>(e->text), e->mask, value.c_str());
    return DLG_RunAction(DLG_ActionOf(e), text, e->text, e->text, false);
}

int DLG_ListValue(const ElementRecord *e, char *text, int *state, const char *parameter)
{
    char *slot = DLG_ValueSlot(e);
    if (parameter == nullptr)
        return GetText(slot, text, state, Disabled(e));
    AddressCurrentWindow();
    // A leading comma is the request to run the action with the value already stored. Any other
    // parameter is only stored, without an action.
    if (parameter[0] == ',') {
        // The copy keeps the value as it was before the action: DLG_RunAction still needs the
        // result after it has called the script.
        std::string value = slot;
        return DLG_RunAction(DLG_ActionOf(e), text, value.c_str(), value.c_str(), false);
    }
    Store(slot, DLG_ValueSlotCapacity(e->kind), parameter);
    return 0;
}

int DLG_DlistValue(const ElementRecord *e, char *text, int *state, const char *parameter)
{
    if (parameter == nullptr || parameter[0] == ',')
        return DLG_ListValue(e, text, state, parameter);
    AddressCurrentWindow();
    char *slot = DLG_ValueSlot(e);
    // The comma tells the two uses apart: "B" selects a value, "A,B,C" replaces the options. A
    // leading comma was already handed to DLG_ListValue above.
    if (std::strchr(parameter, ',') == nullptr) {
        Store(slot, DLG_ValueSlotCapacity(e->kind), parameter);
        return 0;
    }
    // A new option list: it may reach into the value slot only as far as
    // the text slot goes, and the value is emptied.
    std::string list = parameter;
    Store(const_cast<char *>(e->text), e->mask, list.c_str());
    slot[0] = '\0';
    return 0;
}

namespace {

int PulldownSet(const ElementRecord *e, char *text, const char *parameter, size_t keep)
{
    AddressCurrentWindow();
    char *slot = DLG_ValueSlot(e);
    // A block gets the parameter as it came, while '*' in a command gets what the slot holds.
    // After a parameter that begins with kSoh these differ, since the slot keeps its earlier
    // value.
    std::string result = parameter;
    if (parameter[0] != kSoh)
        Store(slot, keep, parameter);
    std::string value = slot;
    return DLG_RunAction(DLG_ActionOf(e), text, result.c_str(), value.c_str(), false);
}

} // namespace

int DLG_PulldownValue(const ElementRecord *e, char *text, int *state, const char *parameter)
{
    if (parameter == nullptr)
        return GetText(DLG_ValueSlot(e), text, state, Disabled(e));
    // The limit must not exceed what DLG_ValueSlotCapacity gives for these kinds, as Store writes
    // a terminator behind it.
    return PulldownSet(e, text, parameter, 255);
}

int DLG_ComboValue(const ElementRecord *e, char *text, int *state, const char *parameter)
{
    if (parameter == nullptr)
        return GetText(DLG_ValueSlot(e), text, state, Disabled(e));
    // Refused before PulldownSet is called, so the slot keeps its value and no action runs.
    if (std::strlen(parameter) > 255) {
        ERR_Report("#cbf_linetoolong");
        return 0;
    }
    return PulldownSet(e, text, parameter, 254);
}

// Gives two numbers at once: the start is the return value, the end lies in the low byte of state.
// A bar from 20 to 80 returns 20 with state 80. If it is disabled or has no state, the start is 0
// and state is 3 << 8 = 768. A bar takes no value from outside.
int DLG_BarValue(const ElementRecord *e, char * /*text*/, int *state, const char *parameter)
{
    if (parameter != nullptr)
        return 0;
    const DlgElementState *s = State(e);
    bool off = s == nullptr || s->disabled != 0;
    uint8_t start = off ? 0 : s->value;
    uint8_t end = off ? 0 : s->rest[0];
    if (state != nullptr)
        *state = end | (off ? 3 << 8 : 0);
    return start;
}

int DLG_InfoTextValue(const ElementRecord *e, char *text, int *state, const char *parameter)
{
    if (parameter != nullptr)
        return 0;
    return GetText(e->text, text, state, Disabled(e));
}

int DLG_TextValue(const ElementRecord *e, char *text, int *state, const char *parameter)
{
    if (parameter != nullptr)
        return 0;
    // This kind does not report being disabled: state is 0 whatever the element's state says.
    return GetText(e->text, text, state, false);
}
