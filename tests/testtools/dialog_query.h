// Looking at dialog windows the way the host does: the open windows of one
// tag, and an element's state and text as the host queries them.
#pragma once

#include "core/dialogs/dlg.h"
#include "core/windows/win.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testtools {

// The windows with that tag that are open, oldest first.
inline std::vector<WinRecord *> OpenWindowsTagged(uint32_t tag)
{
    std::vector<WinRecord *> found;
    for (int i = 0; i < WIN_Count(); ++i)
        if (WIN_ListAt(i)->tag == tag && WIN_ListAt(i)->lifeState == WIN_LIFE_OPEN)
            found.push_back(WIN_ListAt(i));
    return found;
}

// The only open window with that tag (nullptr for none or several).
inline WinRecord *OnlyWindowTagged(uint32_t tag)
{
    const std::vector<WinRecord *> all = OpenWindowsTagged(tag);
    return all.size() == 1 ? all[0] : nullptr;
}

// An element's query: its state and text (state -1: no window to ask).
struct ElementQuery {
    int state = -1;
    std::string text;
};

// Queries an element of the window `w` as the host does (nothing when `w`
// is nullptr).
inline ElementQuery QueryElement(WinRecord *w, const ElementRecord &e)
{
    ElementQuery q;
    if (w == nullptr)
        return q;
    WIN_Current = w;
    static char text[WIN_TEXT_BUFFER];
    text[0] = '\0';
    q.state = 0;
    e.value(&e, text, &q.state, nullptr);
    q.text = text;
    return q;
}

} // namespace testtools
