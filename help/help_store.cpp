// The help groups of settings scripts: the HELP item writes the bookmarks
// and the update switch; the PDF viewer's set-up has no lines yet.
#include "help/help.h"

void HELP_StoreSettings()
{
    HELP_StoreBookmarks();
}

void HELP_StorePdfViewer() {}
