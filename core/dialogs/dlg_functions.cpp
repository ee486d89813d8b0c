// Elements by label, and the functions that read them: DIALOG.BOOLEAN,
// DIALOG.EXIST, DIALOG.STRing and DIALOG.STRing2.
#include "core/dialogs/dlg.h"
#include "core/dialogs/dlg_internal.h"

#include "core/interp/str.h"
#include "core/values/par.h"
#include "core/windows/win.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

// Characters of the window name in front of a ':'.
constexpr size_t kWindowNameMax = 256;

bool IsKind(uint32_t kind, std::initializer_list<uint32_t> kinds)
{
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

} // namespace

// Splits the text at its first ':', so "W1:OK" looks for OK in window W1, and "W1:A:B" for the
// label "A:B". Text without a colon searches the addressed dialog. The result points into the
// dialog's own element array; null stands for no text, no dialog or no such label.
const ElementRecord *DLG_FindElementByLabel(const char *text)
{
    if (text == nullptr)
        return nullptr;
    DialogDefinition *d = nullptr;
    const char *label = text;
    if (const char *colon = std::strchr(text, ':')) {
        std::string window(text, std::min(size_t(colon - text), kWindowNameMax));
        // The condition on d ends the search at the first window that has a dialog and exactly
        // this name, case included. When none matches, d stays null and the addressed dialog is
        // not tried instead.
        for (int i = 0; i < WIN_Count() && d == nullptr; ++i) {
            WinRecord *w = WIN_ListAt(i);
            if (w != nullptr && w->dialog != nullptr && window == w->name) {
                // This outlasts the call: the named window stays current even if the label is then
                // not found.
                WIN_Current = w;
                d = w->dialog;
            }
        }
        label = colon + 1;
    } else {
        d = DLG_Addressed();
    }
    if (d == nullptr)
        return nullptr;
    // Only the argument is folded to upper case; stored labels are compared as they stand. With
    // duplicate labels the first in element order wins.
    std::string upper = label;
    for (char &c : upper)
        c = STR_UpperChar(c);
    for (uint32_t i = 0; i < d->elementCount; ++i) {
        const char *l = DLG_LabelOf(&d->elements[i]);
        if (l != nullptr && upper == l)
            return &d->elements[i];
    }
    return nullptr;
}

namespace {

// Callers use the result without a null test, so they rely on the error calls not returning.
const ElementRecord *Require(const ParValue *arg)
{
    if (!DLG_FindCurrent())
        PAR_FunctionSyntaxError("#com_noadlg");
    const ElementRecord *e = DLG_FindElementByLabel(arg->s);
    if (e == nullptr)
        PAR_FunctionSyntaxError("#com_dlglabnf");
    return e;
}

void SetString(ParValue *r, const char *text)
{
    // The terminator goes in after at most PAR_STRING_MAX characters, so longer text is cut.
    size_t n = STR_LengthBounded(text, PAR_STRING_MAX);
    std::memcpy(r->s, text, n);
    r->s[n] = '\0';
}

void FnBoolean(ParValue *r, const ParValue *const *a)
{
    const ElementRecord *e = Require(a[0]);
    if (!IsKind(e->kind, {DLG_K_CHECKBOX, DLG_K_CHOOSEBOX}))
        PAR_FunctionSyntaxError("#com_dlglabne");
    const DlgElementState *s = DLG_StateOf(e);
    r->i = s != nullptr && s->value != 0 ? 1 : 0;
}

// Unlike the other functions, a missing dialog or label gives 0 here and no error.
void FnExist(ParValue *r, const ParValue *const *a)
{
    r->i = DLG_FindCurrent() && DLG_FindElementByLabel(a[0]->s) != nullptr ? 1 : 0;
}

void FnString(ParValue *r, const ParValue *const *a)
{
    const ElementRecord *e = Require(a[0]);
    uint32_t k = e->kind;
    if (IsKind(k, {16, 17, 22, 24, 28, 29, 30, 40, 41})) {
        SetString(r, e->text);
        return;
    }
    // These kinds answer with their value slot, the kinds above with the element's own text.
    if (IsKind(k, {19, 20, 31, 32, 33, 34, 36, 38, 39, 42, 43, 44, 45})) {
        SetString(r, DLG_ValueSlot(e));
        return;
    }
    PAR_FunctionSyntaxError("#com_dlglabne");
}

void FnString2(ParValue *r, const ParValue *const *a)
{
    const ElementRecord *e = Require(a[0]);
    uint32_t k = e->kind;
    // Kinds 19 and 31 also pass in FnString, but here they yield e->text instead of the value
    // slot.
    bool fits = IsKind(k, {16, 19, 20, 22, 36}) || (k >= 28 && k <= 34) || (k >= 38 && k <= 45);
    if (!fits)
        PAR_FunctionSyntaxError("#com_dlglabne");
    SetString(r, e->text);
    // Turns \x01 separators into commas in the result's copy, leaving the element's text
    // unchanged: "a\x01b" becomes "a,b".
    for (char *p = r->s; *p != '\0'; ++p)
        if (*p == '\x01')
            *p = ',';
}

} // namespace

const FuncTableEntry DLG_FunctionGroup[] = {
    {.flags = PAR_FN_LISTED, .name = "DIALOG.BOOLEAN", .impl = FnBoolean, .resultType = PAR_T_BOOLEAN,
     .argCount = 1, .rawTextMask = 1, .argTypes = {PAR_T_STRING}},
    {.flags = PAR_FN_LISTED, .name = "DIALOG.EXIST", .impl = FnExist, .resultType = PAR_T_BOOLEAN, .argCount = 1,
     .rawTextMask = 1, .argTypes = {PAR_T_STRING}},
    {.flags = PAR_FN_LISTED, .name = "DIALOG.STRing", .impl = FnString, .resultType = PAR_T_STRING, .argCount = 1,
     .rawTextMask = 1, .argTypes = {PAR_T_STRING}},
    {.flags = PAR_FN_LISTED, .name = "DIALOG.STRing2", .impl = FnString2, .resultType = PAR_T_STRING,
     .argCount = 1, .rawTextMask = 1, .argTypes = {PAR_T_STRING}},
    {},
};
