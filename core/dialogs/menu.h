// MENU_: installed menus, toolbars and their events.
#pragma once

// Runs a recent-commands entry for event codes 0x4180 to 0x41FF; 1 when taken.
int MENU_RunRecentCommandEvent();
// Executes the menu or toolbar item of event codes 0x4200 to 0x4FFF; 1 when taken.
int MENU_HandleMenuEvent();
// Reads the default menu file and sends the menus and toolbars to the host.
void MENU_LoadDefaultMenus();
