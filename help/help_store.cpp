// The help groups of settings scripts. The help window keeps no settings
// of its own yet and the PDF viewer's set-up is not there, so both groups
// write no line; STOre already offers their items.
#include "help/help.h"

void HELP_StoreSettings() {}

void HELP_StorePdfViewer() {}
