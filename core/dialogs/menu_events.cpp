// Menu events. No menu is installed yet, so no item takes an event.
#include "core/dialogs/menu.h"

int MENU_RunRecentCommandEvent()
{
    return 0;
}

int MENU_HandleMenuEvent()
{
    return 0;
}

void MENU_LoadDefaultMenus() {}
