// The help archive. Not present yet: the system runs without help.
#include "help/help.h"

void HELP_Init() {}
