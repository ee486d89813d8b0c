// Window names as function arguments: a window by its name, the topmost
// window for an empty name, WinTOP or TOP; and the count of the windows of
// a window page.
#include "core/values/func.h"

#include "core/interp/str.h"
#include "core/windows/win.h"

#include <cstring>

namespace {

// WinTOP in its long or short form, any case, or TOP.
bool IsTopWord(const char *name)
{
    char upper[8] = {};
    const size_t n = std::strlen(name);
    if (n >= sizeof upper)
        return false;
    for (size_t i = 0; i < n; ++i)
        upper[i] = STR_UpperChar(name[i]);
    return std::strcmp(upper, "WINTOP") == 0 || std::strcmp(upper, "WTOP") == 0 || std::strcmp(upper, "TOP") == 0;
}

} // namespace

WinRecord *FCT_FindWindowByName(const char *name, bool mustExist)
{
    if (name == nullptr || name[0] == '\0' || IsTopWord(name)) {
        WinRecord *top = WIN_Count() > 0 ? WIN_ListAt(0) : nullptr;
        if (top == nullptr && mustExist)
            PAR_FunctionSyntaxError("#com_nowindow");
        return top;
    }
    for (int i = 0; i < WIN_Count(); ++i)
        if (WinRecord *w = WIN_ListAt(i); w != nullptr && std::strcmp(w->name, name) == 0)
            return w;
    if (mustExist)
        PAR_FunctionSyntaxErrorWithArgN("##FCT_WINDOWNAMENOTFOUND", name, 0);
    return nullptr;
}

int WPAGE_CountWindowsOnPage(int page)
{
    int n = 0;
    for (int i = 0; i < WIN_Count(); ++i)
        if (WinRecord *w = WIN_ListAt(i); w != nullptr && w->page == page)
            ++n;
    return n;
}
